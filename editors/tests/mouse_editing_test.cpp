// Mouse editing in the part editors, by scripted state and presses without a held button:
// the ruler's range and locate, the eraser (with the gap closed in insert mode, and undone),
// Shift and Ctrl clicks on list rows, value drags, the hover readouts and MIDI input that
// changes the selected notes.

#include <vector>
#include "editors/functions/event_edits.h"
#include "editors/parteditor/editor_panes.h"
#include "editors/parteditor/editor_toolbar.h"
#include "editors/parteditor/list_rows.h"
#include "editors/parteditor/mouse_editing.h"
#include "shell/commands/clipboards.h"
#include "editors/tests/mouse_editing_fixture.h"
#include "realtime/keld32/keld32.h"
#include "realtime/keld32/time_record.h"
#include "sequencer/engine_steps.h"
#include "sequencer/transport.h"
#include "shell/dialogs/snap_grid.h"
#include "shell/windows/keys.h"
#include "shell/windows/pointer.h"
#include "song/model/midi_input_queue.h"

namespace {

using namespace arrtest;

TEST_F(MouseEditingTest, ARulerRangeLoopsOnlyFromTheLeastLengthAndMarksItsKind)
{
    open_with_notes(kKeyEditorWindow, 1);
    const int32_t least = get_snap_ticks(10);
    ASSERT_EQ(least, 96);
    // Range, whether the slot loops, the edit-mode bits.
    const struct { int32_t start, end; bool loops; int16_t mode; } cases[] = {
        {384, 384 + 95, false, 4}, {384, 384 + 96, true, 4}, {768, 768, false, 2}, {900, 300, true, 4}};
    for (const auto& c : cases) {
        set_ruler_range(e, c.start, c.end);
        EXPECT_EQ((slot_play_range_mask.load() & (1u << slot)) != 0, c.loops) << c.start << " " << c.end;
        EXPECT_EQ((e->toolbar.flags & kToolbarLoop) != 0, c.loops);
        EXPECT_EQ(e->toolbar.flags & kToolbarEditModeMask, c.mode);
        EXPECT_EQ(e->toolbar.playStart, std::min(c.start, c.end));
        EXPECT_EQ(slot_play_ranges[slot].end, std::max(c.start, c.end));
    }
    close();
}

TEST_F(MouseEditingTest, ARulerClickMovesTheLineToTheSnappedPosition)
{
    open_with_notes(kKeyEditorWindow, 1);
    e->toolbar.lengthIndex = 15;   // a snap length
    const int32_t grid = length_for_index(15);
    ASSERT_EQ(grid, 96);
    e->ticksPerPixel = 4;
    double_click_state = 1;
    editor_mouse = {int16_t(e->eventRect.left + 176 / 4), e->rulerRect.top, 1, 0, 0};
    pw::set_cursor_pos(pw::client_to_screen(window->window, pw::Point{editor_mouse.x, int16_t(editor_mouse.y + 2)}));
    set_follow_hook(nullptr, nullptr);   // the transport here does not move: keep the line where the click left it
    static std::vector<int32_t> shown;
    shown.clear();
    const auto kept_show = transport_link.show_position;
    transport_link.show_position = [](int32_t p) { shown.push_back(p); };
    ruler_click(e);
    transport_link.show_position = kept_show;
    EXPECT_EQ(e->positionLine, 2 * grid);   // 176 ticks and a quarter grid: the grid point at 192
    EXPECT_EQ(e->stepPosition, 2 * grid);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), 2 * grid) << "the transport panel shows the position the drag is at";
    close();
}

TEST_F(MouseEditingTest, TheEraserDeletesAndInInsertModeClosesTheGapAndUndoBringsItBack)
{
    for (bool insert : {false, true}) {
        std::vector<EventNode*> notes = open_with_notes(kKeyEditorWindow, 4);
        e->toolbar.snapIndex = 10;   // 96 ticks
        e->toolbar.flags = int16_t(insert ? e->toolbar.flags | kToolbarInsertMode : e->toolbar.flags & ~kToolbarInsertMode);
        e->snapshotPending = 1;
        press_at(notes[1]);
        erase_event_at(e, editor_mouse.x, editor_mouse.y);
        finish_erasing(e);
        EXPECT_EQ(positions(), insert ? (std::vector<int32_t>{0, 96, 192}) : (std::vector<int32_t>{0, 192, 288})) << insert;
        ASSERT_NE(undo_event_edits(), 0u);
        EXPECT_EQ(positions(), (std::vector<int32_t>{0, 96, 192, 288})) << insert;
        close();
    }
}

TEST_F(MouseEditingTest, InInsertModeANoteAtTheSamePositionKeepsTheGap)
{
    std::vector<EventNode*> notes = open_with_notes(kKeyEditorWindow, 3);
    add_event(slot, 96, 0x90, 50, 100, 48);   // a chord note after the one erased
    e->toolbar.snapIndex = 10;
    e->toolbar.flags = int16_t(e->toolbar.flags | kToolbarInsertMode);
    press_at(notes[1]);
    erase_event_at(e, editor_mouse.x, editor_mouse.y);
    finish_erasing(e);
    EXPECT_EQ(positions(), (std::vector<int32_t>{0, 96, 192}));
    close();
}

TEST_F(MouseEditingTest, ShiftClicksExtendAndShrinkTheRowRangeFromTheNearerEnd)
{
    std::vector<EventNode*> rows = open_with_notes(kListEditorWindow, 10);
    const auto selected = [&rows] {
        std::vector<int> out;
        for (size_t i = 0; i < rows.size(); ++i)
            if ((rows[i]->flags & kNodeSelected) != 0)
                out.push_back(int(i));
        return out;
    };
    for (int i = 3; i <= 6; ++i)
        rows[size_t(i)]->flags |= kNodeSelected;
    // Clicked row, modifiers, the selection afterwards.
    const struct { int row; int16_t modifiers; std::vector<int> after; } clicks[] = {
        {1, kModShift, {1, 2, 3, 4, 5, 6}},   // above every selected row
        {8, kModShift, {1, 2, 3, 4, 5, 6, 7, 8}},
        {6, kModShift, {1, 2, 3, 4, 5, 6}},   // nearer the last: from after it
        {3, kModShift, {3, 4, 5, 6}},         // nearer the first: up to it
        {5, kModCtrl, {3, 4, 6}},
        {5, kModCtrl, {3, 4, 5, 6}},
    };
    for (const auto& c : clicks) {
        click_list_row(e, rows[size_t(c.row)], c.modifiers);
        EXPECT_EQ(selected(), c.after) << c.row;
    }
    for (EventNode* n : rows)
        n->flags = uint16_t(n->flags & ~kNodeSelected);
    click_list_row(e, rows[4], kModShift);   // no selection: the row alone
    EXPECT_EQ(selected(), std::vector<int>{4});
    close();
}

TEST_F(MouseEditingTest, ValueDragsGiveTheFullRangeAndAnExactMiddleBend)
{
    open_with_notes(kListEditorWindow, 1);
    const int16_t right = e->valueRect.right;
    const struct { int16_t x; uint8_t status; int16_t value; } cases[] = {
        {right, 0xB0, 0},           {right, 0xE0, 0},           {int16_t(right + 5), 0x90, 0},
        {int16_t(right - 32), 0xB0, 32767}, {int16_t(right - 40), 0xE0, 32767}, {int16_t(right - 32), 0x90, 32767},
        {int16_t(right - 16), 0xE0, 16384}, {int16_t(right - 16), 0xB0, 16383}};
    for (const auto& c : cases)
        EXPECT_EQ(value_for_drag(e, c.x, c.status), c.value) << c.x - right << " " << int(c.status);
    // A drag over a controller's row stores the value through the setter.
    EventNode* controller = add_event(slot, 0, 0xB0, 7, 0);
    refresh_shown_ranges(e);
    const int16_t y = list_event_y(e, controller);
    ASSERT_GE(y, 0);
    editor_mouse = {int16_t(right - 32), int16_t(y + 1), 1, 0, 0};
    value_column_drag(e);
    EXPECT_EQ(controller->data2, 127);
    close();
}

TEST_F(MouseEditingTest, TheHoverShowsTheSnappedPositionAndThePitch)
{
    open_with_notes(kKeyEditorWindow, 1);
    e->toolbar.lengthIndex = 15;
    const int32_t grid = length_for_index(15);
    const int16_t y = int16_t(e->ops.rowOfIndex(e, 72) + 1);
    track_hover(int16_t(e->eventRect.left + grid / e->ticksPerPixel + 1), y, e);
    EXPECT_EQ(e->toolbar.mousePosition, grid);
    EXPECT_EQ(e->hoveredKey, 72);
    EXPECT_EQ(e->toolbar.hoveredRow, 72);
    track_hover(int16_t(e->toolbar.rect.left + 3), int16_t(e->toolbar.rect.top + 3), e);
    EXPECT_EQ(e->toolbar.mousePosition, INT32_MAX);
    EXPECT_EQ(e->hoveredKey, -1);
    close();
}

TEST_F(MouseEditingTest, TakePitchChangesTheSelectedNoteAndMovesOnToTheNext)
{
    std::vector<EventNode*> notes = open_with_notes(kKeyEditorWindow, 3);
    notes[0]->flags |= kNodeSelected;
    e->active = 1;
    e->toolbar.flags = int16_t((e->toolbar.flags | kToolbarMidiInput | kToolbarTakePitch | kToolbarTakeRelease) &
                               ~(kToolbarStepInput | kToolbarTakeVelocity));
    uint8_t held[128] = {};
    uint8_t* kept = input_key_table;
    input_key_table = held;
    reset_midi_input_queue();
    // A note-off first is handled; later ones are skipped.
    for (uint32_t m : {0x00203C80u, 0x00644890u, 0x00104880u, 0x00504A90u})
        ASSERT_TRUE(push_midi_input(m, 0, 0));
    editor_midi_input(e);
    EXPECT_EQ(notes[0]->data1, 0x48);
    EXPECT_EQ(notes[1]->data1, 0x4A);     // the next note, selected or not
    EXPECT_EQ(notes[0]->data3, 64);       // its note-off was skipped
    EXPECT_EQ(notes[2]->data1, 62);
    EXPECT_NE(notes[2]->flags & kNodeSelected, 0);   // the target moved on to it
    EXPECT_EQ(pop_midi_input(), 0u);
    input_key_table = kept;
    close();
}

}  // namespace
