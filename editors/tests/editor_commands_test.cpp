// The part editor's commands and keys on the headless frame: walking the selection, the step
// keys that delete or insert at the step position, the select-all, delete and undo commands,
// the keys that close the window; Delete and the selection it leaves, Cut, Copy and Paste at
// the song position cursor (nothing outside the part), Undo of each, and the notes the key
// editor draws.

#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <vector>
#include "editors/functions/event_columns.h"
#include "editors/functions/event_edits.h"
#include "editors/parteditor/editor_commands.h"
#include "editors/parteditor/editor_drawing.h"
#include "editors/parteditor/editor_geometry.h"
#include "editors/parteditor/editor_selection.h"
#include "editors/parteditor/editor_toolbar.h"
#include "editors/parteditor/list_rows.h"
#include "editors/parteditor/position_field.h"
#include "shell/windows/window_procs.h"
#include "editors/tests/mouse_editing_fixture.h"
#include "sequencer/record_lists.h"

namespace {

using namespace arrtest;

// Drives the part editor by keys, commands, toolbar changes and wheel turns, and judges the
// outcome by the slot's event list. EditorCommands sends window events to a window on a part with
// four notes, so the way through the window procedure is tested too. EditorCommandsTest calls the
// command and drawing functions directly on the editor that open_with_notes prepares. Edits change
// the list in place and leave their step in clip register 0, which Undo swaps with the list.
// Closing the window releases the slot, so a test that opens several windows has to fill a slot
// again for each.
class EditorCommands : public PartEditorTest {
protected:
    void SetUp() override
    {
        PartEditorTest::SetUp();
        add_track(0, "Keys");
        part = part_with_notes(0, 0, 1536 * 4, "Riff", {});
        load();
    }
    // The part in an edit slot with four notes; the last editor of the slot releases it.
    void load()
    {
        slot = load_part_for_edit(part);
        ASSERT_GE(slot, 0);
        // Four different pitches, so a list of pitches is enough to tell which notes are left or
        // selected.
        for (auto [position, pitch] : {std::pair{0, 60}, {384, 62}, {768, 64}, {1152, 65}})
            add_event(slot, position, 0x90, uint8_t(pitch), 100, 96);
    }
    ChildWindow* open(int16_t kind)
    {
        ChildWindow* w = open_on({slot}, kind);
        EXPECT_NE(w, nullptr);
        return w;
    }
    // Gives one entry per visible event: continuation nodes and hidden events are left out. All
    // bits of want must be set, and with 0 each visible event counts.
    std::vector<uint8_t> pitches(uint16_t want = 0) const
    {
        std::vector<uint8_t> out;
        for (EventNode* n = get_edit_list(slot)->next; n->next != nullptr; n = n->next)
            if (!is_continuation_node(n) && (n->flags & kNodeHidden) == 0 && (n->flags & want) == want)
                out.push_back(n->data1);
        return out;
    }
    std::vector<int32_t> positions() const
    {
        std::vector<int32_t> out;
        for (EventNode* n = get_edit_list(slot)->next; n->next != nullptr; n = n->next)
            if (!is_continuation_node(n) && (n->flags & kNodeHidden) == 0)
                out.push_back(n->position);
        return out;
    }
    // The key code travels in the window's first argument. The answer is 1 for a key the editor
    // used and 0 for one it did not.
    static int16_t key(ChildWindow* w, int16_t code)
    {
        w->args[0] = code;
        return send_window_event(w, kEventKey);
    }
    static int16_t command(ChildWindow* w, int16_t code, int16_t value = 0)
    {
        // The arguments belong to the window and still hold what the last event left there, so
        // they are cleared before the code and value go in.
        for (int16_t& a : w->args)
            a = 0;
        w->args[0] = code;
        w->args[1] = value;
        return send_window_event(w, kEventCommand);
    }
    TrackRecord* part = nullptr;
    int16_t slot = -1;
};

TEST_F(EditorCommands, TheWalkKeysStepTheSelectionByKindAndTheShiftedOnesExtendIt)
{
    struct Case {
        int16_t kind, back, forward, extend_forward, other_kind_key;
    };
    // The key editor walks with left and right, the list editor with up and down. The last entry
    // is a key of the other pair, which this kind has to refuse.
    for (const Case& c : {Case{kKeyEditorWindow, kEditorKeyLeft, kEditorKeyRight, kEditorKeyShiftRight, kEditorKeyDown},
                          Case{kListEditorWindow, kEditorKeyUp, kEditorKeyDown, kEditorKeyShiftDown, kEditorKeyRight}}) {
        ChildWindow* w = open(c.kind);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(key(w, c.forward), 1);
        EXPECT_EQ(pitches(kNodeSelected), std::vector<uint8_t>{60}) << "nothing selected: the first event";
        key(w, c.forward);
        EXPECT_EQ(pitches(kNodeSelected), std::vector<uint8_t>{62}) << "alone";
        key(w, c.extend_forward);
        EXPECT_EQ(pitches(kNodeSelected), (std::vector<uint8_t>{62, 64})) << "extended";
        // The selection is 62 and 64 here. Walking back starts from its first event, so it lands
        // on 60 and the extension is gone.
        key(w, c.back);
        EXPECT_EQ(pitches(kNodeSelected), std::vector<uint8_t>{60}) << "before the first selected";
        EXPECT_EQ(key(w, c.other_kind_key), 0) << "the other kind's walk key is not this kind's";
        // The close releases the slot with its list, so the next kind needs a newly loaded one,
        // which also starts without a selection.
        close_document_window(w, kCloseDrop);
        load();
    }
}

TEST_F(EditorCommands, BackspaceTakesTheStepBeforeThePositionLineAndDoesNothingAtTheFirstPosition)
{
    ChildWindow* w = open(kKeyEditorWindow);
    ASSERT_NE(w, nullptr);
    PartEditor* e = editor_of(w);
    // Taken from the toolbar's length setting, so the positions below follow whatever step is the
    // default.
    const int32_t step = length_for_index(e->toolbar.lengthIndex);
    ASSERT_GT(step, 0);
    // The step position alone blocks the key here: the position line stands at 768, with notes
    // before it.
    e->stepPosition = e->firstPosition;
    e->positionLine = 768;
    key(w, kEditorKeyBackspace);
    EXPECT_EQ(pitches().size(), 4u) << "at the first position nothing goes";

    // The notes at 384 and 768, a step apart, the line on the later one.
    for (EventNode* n = get_edit_list(slot)->next; n->next != nullptr; n = n->next)
        if (n->position == 384)
            n->position = 768 - step;
    e->stepPosition = e->positionLine = 768;
    key(w, kEditorKeyBackspace);
    // The note moved to 768 - step goes. The one at 768 starts on the line, outside the step
    // before it, and stays.
    EXPECT_EQ(pitches(), (std::vector<uint8_t>{60, 64, 65}));
    EXPECT_EQ(e->positionLine, 768 - step);
    EXPECT_EQ(e->stepPosition, 768 - step);

    e->toolbar.flags = int16_t(e->toolbar.flags | kToolbarInsertMode);
    // The line is now one step past note 64 at 768, so the deleted step begins with that note.
    e->positionLine = 768 + step;
    e->stepPosition = 768 + step;
    key(w, kEditorKeyBackspace);
    EXPECT_EQ(pitches(), (std::vector<uint8_t>{60, 65}));
    EXPECT_EQ(positions(), (std::vector<int32_t>{0, 1152 - step})) << "insert mode closes the gap";
    close_document_window(w, kCloseDrop);
}

TEST_F(EditorCommands, SelectAllThenDeleteAndUndoGiveTheEventsBackAndNameTheStep)
{
    ChildWindow* w = open(kListEditorWindow);
    ASSERT_NE(w, nullptr);
    PartEditor* e = editor_of(w);
    command(w, kEditorCommandSelectAll);
    EXPECT_EQ(pitches(kNodeSelected), (std::vector<uint8_t>{60, 62, 64, 65}));
    EXPECT_NE(e->toolbar.flags & kToolbarSeveralSelected, 0);
    command(w, kEditorCommandDelete);
    EXPECT_TRUE(pitches().empty());
    EXPECT_EQ(e->undoName, 1);
    command(w, kEditorCommandUndo);
    EXPECT_EQ(pitches(), (std::vector<uint8_t>{60, 62, 64, 65}));
    EXPECT_EQ(e->undoState, 1) << "the next undo is a redo";
    // There is a single step that swaps the two states, so a second undo takes the events out
    // again and the state returns to 0.
    command(w, kEditorCommandUndo);
    EXPECT_TRUE(pitches().empty());
    EXPECT_EQ(e->undoState, 0);
    close_document_window(w, kCloseDrop);
}

TEST_F(EditorCommands, CopyAndPasteAtThePositionLineOnlyInsideThePart)
{
    ChildWindow* w = open(kKeyEditorWindow);
    ASSERT_NE(w, nullptr);
    PartEditor* e = editor_of(w);
    for (EventNode* n = get_edit_list(slot)->next; n->next != nullptr; n = n->next)
        if (n->data1 == 62)
            n->flags |= kNodeSelected;
    command(w, kEditorCommandCopy);
    // The part is four bars of 1536 long, so this position lies far past its end.
    e->positionLine = 1536 * 8;
    command(w, kEditorCommandPaste);
    EXPECT_EQ(pitches().size(), 4u) << "outside the part";
    // Inside the part the copied note, taken from 384, lands exactly on the line. The original
    // stays, as this was a copy.
    e->positionLine = 1536;
    command(w, kEditorCommandPaste);
    EXPECT_EQ(positions(), (std::vector<int32_t>{0, 384, 768, 1152, 1536}));
    close_document_window(w, kCloseDrop);
}

TEST_F(EditorCommands, TheGotoChoicesSwitchToTheNextOrPreviousPartAndShowTheCurrentEvent)
{
    add_track(0, "Bass");
    const int16_t other = load_part_for_edit(part_with_notes(1, 0, 1536 * 4, "Low", {{96, 40}}));
    ASSERT_GE(other, 0);
    ChildWindow* w = open_on({slot, other}, kKeyEditorWindow);
    ASSERT_NE(w, nullptr);
    PartEditor* e = editor_of(w);
    make_entry_current(e, &e->entries[0]);
    // the bar's value, the slot of the current part afterwards
    const struct { int16_t value; int16_t slot; } steps[] = {
        {2, slot},     // no part before the first
        {1, other},
        {1, other},    // none after the last
        {2, slot},
    };
    for (const auto& c : steps) {
        // The toolbar hands the chosen value over in hoveredRow. The bar change uses it up and
        // leaves -1 behind.
        e->toolbar.hoveredRow = c.value;
        apply_bar_change(e, kBarPartSwitch);
        EXPECT_EQ(e->mainEntry->slot, c.slot) << c.value;
        EXPECT_EQ(e->part, e->mainEntry->part);
        EXPECT_EQ(e->toolbar.hoveredRow, -1);
    }
    // an event chosen from the popup that is not shown gives way to the next shown one
    EventNode* first = get_edit_list(slot)->next;
    first->flags |= kNodeHidden;
    // hoveredRow is still -1 from the last step, so the same bar change now takes the current
    // event as the choice and not a part switch.
    e->toolbar.currentList = first;
    apply_bar_change(e, kBarPartSwitch);
    EXPECT_EQ(e->toolbar.currentList, first->next);
    EXPECT_EQ(e->mainEntry->slot, slot) << "an event choice switches no part";
    first->flags = uint16_t(first->flags & ~kNodeHidden);
    close_document_window(w, kCloseDrop);
}

// With the shell's close question on, as in the program: the keys' own closes ask nothing.
TEST_F(EditorCommands, ReturnKeepsAndEscapeDropsTheEdits)
{
    close_without_question = 0;
    TrackRecord* riff = part_with_notes(0, 1536 * 4, 1536, "Riff", {{0, 60}});
    for (int16_t kind : {kListEditorWindow, kKeyEditorWindow}) {
        for (int16_t k : {kEditorKeyEscape, kEditorKeyReturn}) {
            // Read anew in each round, since Return writes the edit back. The pitch starts at 60:
            // the list editor's Escape leaves it, its Return makes it 61, and the key editor's
            // Return makes it 62.
            const int before = first_pitch_after_reload(riff);
            const int16_t riff_slot = load_part_for_edit(riff);
            ASSERT_GE(riff_slot, 0);
            ChildWindow* w = open_on({riff_slot}, kind);
            ASSERT_NE(w, nullptr);
            // Changes only the list in the edit slot. The part's own data stays as it was until
            // the close keeps or drops the edit.
            get_edit_list(riff_slot)->next->data1 = uint8_t(before + 1);
            shown_boxes().clear();
            EXPECT_EQ(key(w, k), 1);
            ASSERT_TRUE(pw::pump_until_idle());
            // The message is built only when the check fails, so an empty list of boxes is not
            // indexed.
            EXPECT_TRUE(shown_boxes().empty()) << shown_boxes()[0].text;
            EXPECT_EQ(document_windows, nullptr);
            // The slot is free again after either key; the two differ only in what the part holds.
            EXPECT_EQ(edit_slot_table.in_use[riff_slot], 0);
            EXPECT_EQ(first_pitch_after_reload(riff), k == kEditorKeyReturn ? before + 1 : before) << kind << " " << k;
        }
    }
}

// Works on the editor itself: the commands go straight to part_editor_command and not through a
// window event.
class EditorCommandsTest : public MouseEditingTest {
protected:
    // One entry per node in list order, with hidden events and continuation nodes counted too.
    std::vector<bool> selected() const
    {
        std::vector<bool> out;
        for (EventNode* n = get_edit_list(slot)->next; n->next != nullptr; n = n->next)
            out.push_back((n->flags & kNodeSelected) != 0);
        return out;
    }
    void select(std::initializer_list<int> which, const std::vector<EventNode*>& notes)
    {
        for (int i : which)
            select_event(e, notes[size_t(i)], kSelectToggle);
    }
    int16_t edit_command(int16_t code)
    {
        // Only the code is given; the other arguments are zero. In the tests below 1 undoes, 2
        // cuts and 5 deletes.
        const int16_t args[16] = {code};
        return part_editor_command(e, args);
    }
};

TEST_F(EditorCommandsTest, DeleteSelectsTheNeighbourUnlessItWasSelectedTooAndUndoBringsThemBack)
{
    // the selected notes, what stays, and which of them is selected afterwards
    const struct { std::initializer_list<int> chosen; std::vector<int32_t> left; std::vector<bool> after; } cases[] = {
        {{0}, {96, 192, 288}, {true, false, false}},     // the first of the list: the one after it
        {{2}, {0, 96, 288}, {false, true, false}},       // else the one before it
        {{0, 1}, {192, 288}, {false, false}},            // the neighbour was selected too: none
    };
    for (const auto& c : cases) {
        // The notes lie 96 apart, at 0, 96, 192 and 288. Each case gets a new window, so no
        // selection or undo step carries over from the case before.
        std::vector<EventNode*> notes = open_with_notes(kKeyEditorWindow, 4);
        select(c.chosen, notes);
        EXPECT_EQ(edit_command(5), 1);
        EXPECT_EQ(positions(), c.left);
        EXPECT_EQ(selected(), c.after);
        EXPECT_EQ(e->undoName, 1);
        edit_command(1);
        EXPECT_EQ(positions(), (std::vector<int32_t>{0, 96, 192, 288}));
        close();
    }
}

// At namespace scope because the drawEvent replacements are lambdas without captures. A test
// clears it before the drawing it wants to look at.
std::vector<int32_t> g_drawn;

TEST_F(EditorCommandsTest, ANoteWithoutItsNoteOffIsNotDrawn)
{
    std::vector<EventNode*> notes = open_with_notes(kKeyEditorWindow, 3);
    notes[1]->flags = uint16_t(notes[1]->flags & ~kNodeHasLength);   // no note-off paired with it
    e->ops.drawEvent = [](PartEditor*, EventNode* n) { g_drawn.push_back(n->position); };
    g_drawn.clear();
    // Wide enough for all three notes, so only the missing flag can keep one of them from being
    // drawn.
    const EditorRange all{0, 1536 * 4, 0, 127};
    draw_slot_notes(e, e->mainEntry, &all, false);
    EXPECT_EQ(g_drawn, (std::vector<int32_t>{192, 0}));   // drawn from the latest back
    close();
}

TEST_F(EditorCommandsTest, RecordedNotesAreDrawnOnceTheirNoteOffCameAndHiddenOnesLeave)
{
    std::vector<EventNode*> notes = open_with_notes(kKeyEditorWindow, 4);
    // One bar of 1536 holds all the notes, the last of which is at 288.
    e->visibleLength = 1536;
    select_event(e, notes[3], kSelectTouch);
    EXPECT_EQ(edit_command(5), 1);    // an undo step of an edit before the recording
    // since the last drawing: two notes and an event hidden for removal came from recording
    notes[0]->flags |= kRecordedEvent;
    notes[1]->flags |= kRecordedEvent;
    notes[1]->length = kOpenLength;   // its note-off has not come
    notes[2]->flags |= kRecordedEvent | kNodeHidden;
    e->ops.drawEvent = [](PartEditor*, EventNode* n) { g_drawn.push_back(n->position); };
    g_drawn.clear();

    // One call deals with all flagged events: the finished note is drawn and loses its flag, the
    // hidden one is unlinked, and the open one waits. The answer is 0 as long as a note is open.
    EXPECT_EQ(show_recorded_events(e), 0) << "a note was left open";
    EXPECT_EQ(positions(), (std::vector<int32_t>{0, 96})) << "the hidden recorded event left the list";
    EXPECT_EQ(notes[0]->flags & kRecordedEvent, 0);
    EXPECT_NE(notes[1]->flags & kRecordedEvent, 0) << "kept for the next tick";
    EXPECT_NE(std::find(g_drawn.begin(), g_drawn.end(), 0), g_drawn.end());
    EXPECT_EQ(std::find(g_drawn.begin(), g_drawn.end(), 96), g_drawn.end()) << "the open note is not drawn";
    // The list has changed underneath the step of the earlier delete, so undoing it would no
    // longer fit.
    EXPECT_EQ(clip_kind(0), 0) << "the undo step of the edit before is gone";

    notes[1]->length = 48;            // the note-off came
    g_drawn.clear();
    // The flag that was kept brings the note up again in this call. It has a length now, so it is
    // drawn and the answer turns to 1.
    EXPECT_EQ(show_recorded_events(e), 1);
    EXPECT_EQ(notes[1]->flags & kRecordedEvent, 0);
    EXPECT_NE(std::find(g_drawn.begin(), g_drawn.end(), 96), g_drawn.end());
    close();
}

TEST_F(EditorCommandsTest, WithoutFrameDrawingRecordedNotesAreNotDrawnButHiddenOnesStillGo)
{
    std::vector<EventNode*> notes = open_with_notes(kKeyEditorWindow, 3);
    e->flags = int16_t(e->flags & ~kEditorTimeBars);
    e->ops.drawEvent = [](PartEditor*, EventNode* n) { g_drawn.push_back(n->position); };
    for (bool frames : {false, true}) {
        e->flags = int16_t(frames ? e->flags | kEditorTimeBars : e->flags & ~kEditorTimeBars);
        // The call takes the flag away, so the note has to be marked again in each round.
        notes[0]->flags |= kRecordedEvent;
        g_drawn.clear();
        EXPECT_EQ(show_recorded_events(e), 1);
        EXPECT_EQ(std::find(g_drawn.begin(), g_drawn.end(), 0) != g_drawn.end(), frames) << "flag 0x2 draws it";
        // Without frame drawing the note still counts as dealt with; otherwise it would come up
        // again at each tick.
        EXPECT_EQ(notes[0]->flags & kRecordedEvent, 0) << frames;
    }
    e->flags = int16_t(e->flags & ~kEditorTimeBars);
    notes[1]->flags |= kRecordedEvent | kNodeHidden;
    EXPECT_EQ(show_recorded_events(e), 1);
    EXPECT_EQ(positions(), (std::vector<int32_t>{0, 192})) << "a hidden one leaves the list all the same";
    close();
}

TEST_F(EditorCommandsTest, TheListWalksAPageOfVisibleRowsLessOneAndPutsTheEventAQuarterIntoTheView)
{
    std::vector<EventNode*> notes = open_with_notes(kListEditorWindow, 80);
    // One row less than the view holds, so a row of the old page stays visible: with 20 rows, row
    // 19 moves from the bottom to the top.
    const int32_t page = e->visibleRows - 1;
    ASSERT_GT(page, 2);
    size_t off = 0;   // the first row below the area
    // A negative row position means that the event is outside the list area.
    while (off < notes.size() && event_row_y(e, notes[off]) >= 0)
        ++off;
    ASSERT_LT(off + size_t(page), notes.size());
    // the row above it selected: walking on pages down by visibleRows - 1
    select_event(e, notes[off - 1], kSelectTouch);
    select_adjacent_event(e, true, false);
    EXPECT_NE(notes[off]->flags & kNodeSelected, 0);
    // The walk went one row below the view, and the list moved on by a whole page instead of a
    // single row.
    EXPECT_EQ(e->firstRow, page);
    // from the new first row backwards: a page up, not before row 0
    select_event(e, notes[size_t(page)], kSelectTouch);
    // The selected event is the first row of the view, so the one before it is out of sight. A
    // page back from there is row 0 again.
    select_adjacent_event(e, false, false);
    EXPECT_EQ(e->firstRow, 0);

    // an event past the view's end comes a quarter of the view from the left edge
    e->displayStart = 0;
    refresh_shown_ranges(e);
    // Lies past the view's end and also past the last of the 80 notes, at 79 * 96 = 7584, so the
    // new event is the last of the list and the next one after the selected note.
    const int32_t far = std::max(e->visibleLength + 1536, 96 * 80);
    ASSERT_LT(far, e->lastPosition);
    EventNode* last = add_event(slot, far, 0x90, 70, 100, 48);
    refresh_shown_ranges(e);
    select_event(e, notes.back(), kSelectTouch);
    select_adjacent_event(e, true, false);
    ASSERT_NE(last->flags & kNodeSelected, 0);
    const int32_t quarter = e->visibleLength / 4;
    EXPECT_GE(far - e->displayStart, quarter);
    // The start of the view is rounded down to a beat of 384, which adds less than one beat to the
    // distance. With a quarter of 800 and the event at 7680, the start 6880 becomes 6528 and the
    // distance 1152, still below 1184.
    EXPECT_LT(far - e->displayStart, quarter + 384) << "on the beat at or before a quarter of the view";
    close();
}

TEST_F(EditorCommandsTest, PositionsAsBarsOrTimeSwitchTheListsFirstTwoColumns)
{
    open_with_notes(kListEditorWindow, 1);
    // The columns are a string of bytes ending in zero, so strlen gives their number. The first
    // two are left out because the display change replaces them.
    const std::vector<uint8_t> rest(e->listColumns + 2, e->listColumns + std::strlen(reinterpret_cast<char*>(e->listColumns)));
    // bar flag, the first two columns, the selected column before and after
    const struct { bool bars; uint8_t first, second; int16_t selected, now; } cases[] = {
        {false, kEventColumnStartTime, kEventColumnEndTime, kEventColumnLength, kEventColumnEndTime},
        {true, kEventColumnStartBar, kEventColumnLength, kEventColumnEndTime, kEventColumnLength},
        {false, kEventColumnStartTime, kEventColumnEndTime, kEventColumnData1, kEventColumnData1},
        {true, kEventColumnStartBar, kEventColumnLength, kEventColumnData2, kEventColumnData2},
    };
    // The cases run one after another in the same window, so each display is entered from the
    // other one.
    for (const auto& c : cases) {
        set_toolbar_flag(e, 7, kToolbarBars, c.bars);
        // A selected second column passes the selection to the kind that replaces it: Length
        // becomes EndTime and the other way round. The selection on a data column is not touched.
        e->selectedColumn = c.selected;
        apply_bar_change(e, kBarPositionDisplay);
        EXPECT_EQ(e->listColumns[0], c.first) << c.bars;
        EXPECT_EQ(e->listColumns[1], c.second) << c.bars;
        EXPECT_EQ(std::vector<uint8_t>(e->listColumns + 2, e->listColumns + 2 + rest.size()), rest) << "the others stay";
        EXPECT_EQ(e->positionField.mode, c.bars ? 1 : 2);
        EXPECT_EQ(e->selectedColumn, c.now) << c.bars;
    }
    close();
}

TEST_F(EditorCommandsTest, AnInfoLineEditCarriesOneFieldAtATimeToTheEvent)
{
    // what the copy changed, the note's position, length, pitch and velocity afterwards
    struct Case {
        const char* what;
        void (*change)(EventNode*);
        int32_t position;
        uint16_t length;
        uint8_t pitch, velocity;
    };
    // Some cases change two fields to show which one wins: position goes before pitch, length
    // before velocity and pitch before velocity. The losing change is dropped, so the first case
    // keeps pitch 60.
    const Case cases[] = {
        {"position first", [](EventNode* c) { c->position = 200, c->data1 = 70; }, 200, 48, 60, 100},
        {"longer", [](EventNode* c) { c->length = 90, c->data2 = 20; }, 0, 90, 60, 100},
        {"shorter", [](EventNode* c) { c->length = 10; }, 0, 10, 60, 100},
        {"pitch", [](EventNode* c) { c->data1 = 72, c->data2 = 20; }, 0, 48, 72, 100},
        {"velocity", [](EventNode* c) { c->data2 = 20; }, 0, 48, 60, 20},
    };
    for (const Case& c : cases) {
        std::vector<EventNode*> notes = open_with_notes(kKeyEditorWindow, 3);
        // The edit is made on a copy, and the fields in which it differs from the real note tell
        // what was changed.
        EventNode copy = *notes[0];
        c.change(&copy);
        // Opens the undo step for the edit, as no toolbar call surrounds it here.
        begin_event_undo();
        apply_info_line_edit(e, &copy, notes[0]);
        EXPECT_EQ(notes[0]->position, c.position) << c.what;
        EXPECT_EQ(notes[0]->length, c.length) << c.what;
        EXPECT_EQ(notes[0]->data1, c.pitch) << c.what;
        EXPECT_EQ(notes[0]->data2, c.velocity) << c.what;
        // The note moved to 200 has passed those at 96 and 192, so it has to be last in the list.
        if (c.position != 0)
            EXPECT_EQ(positions(), (std::vector<int32_t>{96, 192, 200})) << "sorted again";
        if (c.pitch != 60)
            EXPECT_EQ(e->toolbar.insertPitch, c.pitch) << "the current pitch";
        close();
    }
}

TEST_F(EditorCommandsTest, TheInfoLineEditsTheCurrentNoteInOneUndoStep)
{
    std::vector<EventNode*> notes = open_with_notes(kKeyEditorWindow, 2);
    e->toolbar.flags = int16_t(e->toolbar.flags | kToolbarTall);
    e->toolbar.currentList = notes[1];
    ClassicRect line;
    ASSERT_TRUE(toolbar_element_rect(e, kBarEditEvent, &line));
    // one wheel turn up over the pitch field
    const int16_t x = int16_t(line.left + info_value_offset(kEventColumnData1) + 2);
    pw::script_move(plat::clock_ms() + 2, screen(x, int16_t(line.top + 5)));
    ASSERT_TRUE(pw::pump_until_idle());
    // The toolbar function is called without a mouse event before it, so the editor's own mouse
    // position has to be set as well as the scripted cursor.
    editor_mouse.x = x;
    // Button 2 with the wheel bit is one turn up, which raises the value by one.
    mouse_button_code = int16_t(2 | kWheelButton);
    set_click_state(ClickState::Single);
    apply_bar_change(e, kBarEditEvent);
    // Both are global state, and left as they are they would look like a button still in use to
    // the code that runs next.
    mouse_button_code = 0;
    set_click_state(ClickState::Undecided);
    // The second note has pitch 61, and one turn makes it 62.
    EXPECT_EQ(notes[1]->data1, 62);
    EXPECT_EQ(positions(), (std::vector<int32_t>{0, 96})) << "the copy that took the entry is gone";
    EXPECT_EQ(e->undoName, 16);
    EXPECT_EQ(edit_command(1), 1);
    EXPECT_EQ(notes[1]->data1, 61);
    close();
}

TEST_F(EditorCommandsTest, ANewPositionTypedIntoTheListSortsTheEventAgainAndKeepsItsRowOnScreen)
{
    std::vector<EventNode*> notes = open_with_notes(kListEditorWindow, 30);
    // Note 5 becomes the top row, so note 8, at 8 * 96 = 768, is on row 3.
    set_first_visible(e, notes[5]);
    EventNode* n = notes[8];                 // on screen row 3
    const int16_t y = list_event_y(e, n);
    ASSERT_GE(y, 0);
    const ClassicRect row{e->columnRect.left, y, e->columnRect.right, int16_t(y + e->rowHeight)};
    const int16_t left = int16_t(e->headerX + 8 + column_offset(e->listColumns, kEventColumnWidths, kEventColumnStartBar));
    // The bar position is one column with several fields, so the x position within the cell
    // decides which of them the wheel changes.
    const int16_t beats = int16_t(left + 45);  // the beats of the bar position
    // one wheel turn up: a beat later
    pw::script_move(plat::clock_ms() + 2, screen(beats, int16_t(y + 2)));
    ASSERT_TRUE(pw::pump_until_idle());
    mouse_button_code = int16_t(2 | kWheelButton);
    set_click_state(ClickState::Single);
    EXPECT_EQ(edit_list_cell(e, n, &row, &row, beats), 1);
    mouse_button_code = 0;
    set_click_state(ClickState::Undecided);
    EXPECT_EQ(n->position, 768 + 384);
    // The new position 1152 is also that of note 12. Notes 9 to 12 move up a row each, and the
    // edited event goes behind them to row 12.
    EXPECT_EQ(list_row_index(e, n), 12) << "sorted behind the events it passed and the one at its new position";
    // The first row went from 5 to 9, so the event is still where the user was editing it.
    EXPECT_EQ(list_row_index(e, n) - e->firstRow, 3) << "still on screen row 3";
    EXPECT_EQ(list_event_y(e, n), y);
    close();
}

TEST_F(EditorCommandsTest, PasteGoesToTheCursorOnlyInsideThePart)
{
    std::vector<EventNode*> notes = open_with_notes(kKeyEditorWindow, 2);
    select({1}, notes);
    EXPECT_EQ(edit_command(2), 1);   // Cut
    EXPECT_EQ(positions(), (std::vector<int32_t>{0}));
    EXPECT_EQ(e->undoName, 3);
    e->positionLine = 1536 * 8 + 10;        // past the part's end
    // The refused paste answers 0 and leaves the list alone, and the cut note stays available for
    // the next try.
    EXPECT_EQ(paste_at_cursor(e), 0);
    EXPECT_EQ(positions(), (std::vector<int32_t>{0}));
    e->positionLine = 768;
    EXPECT_EQ(paste_at_cursor(e), 1);
    EXPECT_EQ(positions(), (std::vector<int32_t>{0, 768}));
    EXPECT_EQ(get_edit_list(slot)->next->next->data1, 61) << "the cut note comes back at the cursor";
    // Takes back the paste alone; the cut before it stays done, so only the note at 0 is left.
    edit_command(1);
    EXPECT_EQ(positions(), (std::vector<int32_t>{0}));
    close();
}

TEST_F(EditorCommandsTest, UndoOfAnotherSlotsEditLeavesTheEditorAlone)
{
    open_with_notes(kKeyEditorWindow, 2);
    add_track(0, "Other");
    const int16_t other = load_part_for_edit(part_with_notes(1, 0, 1536, "Other", {}));
    ASSERT_GE(other, 0);
    add_event(other, 48, 0x90, 40, 100, 48);
    begin_event_undo();
    delete_event_undoable(get_edit_list(other)->next);
    const int16_t state = e->undoState;
    // The undo works on the slot the edit was made in. The answer 0 says that this editor's slot
    // was not concerned, so its undo state must not flip.
    EXPECT_EQ(undo_last_edit(e), 0);
    EXPECT_EQ(e->undoState, state);
    EXPECT_EQ(get_edit_list(other)->next->position, 48) << "the undo itself ran";
    EXPECT_EQ(positions(), (std::vector<int32_t>{0, 96}));
    commit_event_undo();
    clip_clear(0);
    // No window was opened on this slot, so the test has to release it itself.
    release_edit_slot(other);
    close();
}

}  // namespace

namespace {

class TransportNoticeTest : public EditorCommandsTest {};

TEST_F(TransportNoticeTest, TheTransportsStopAndLocateNoticesLeaveTheToolbarAlone)
{
    open_with_notes(kKeyEditorWindow, 2);
    // Any value but -1 would do: it shows whether a code resets the row.
    e->toolbar.hoveredRow = 4;
    for (int16_t code : {int16_t(61), int16_t(62)}) {
        EXPECT_EQ(edit_command(code), 0) << code;
        EXPECT_EQ(e->toolbar.hoveredRow, 4) << code;
    }
    // Another code the toolbar does not know still resets the shown row.
    edit_command(63);
    EXPECT_EQ(e->toolbar.hoveredRow, -1);
}

}  // namespace
