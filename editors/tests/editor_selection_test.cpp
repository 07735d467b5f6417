// Part editor selection on the headless frame: clicks and Shift-clicks on notes, rubber bands
// large and too small, a click on another part's note making that part current, the toolbar's
// several-selected flag, and hidden events that leave their lists only when the step ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>
#include "editors/parteditor/editor_geometry.h"
#include "editors/parteditor/editor_selection.h"
#include "editors/tests/part_editor_fixture.h"
#include "platform/win/host/headless.h"
#include "shell/windows/pointer.h"
#include "song/model/event_list.h"

namespace {

using namespace arrtest;

// Drives selection in a real key editor window holding two slots, sa with three notes and sb with
// one. SetUp opens it, scrolls the rows to the notes and makes sa's entry current, so each test
// starts from part a. click and band turn notes and points into arrow_press calls, with the drag
// of a band scripted beforehand. The results are read from the flags of the nodes in the slot's
// list, in list order, and from the toolbar.
class EditorSelectionTest : public PartEditorTest {
protected:
    void SetUp() override
    {
        PartEditorTest::SetUp();
        add_track(0, "One");
        add_track(0, "Two");
        a = part_with_notes(0, 0, 3072, "Alpha", {{0, 60}, {384, 62}, {768, 64}});
        b = part_with_notes(1, 1536, 3072, "Beta", {{0, 66}});
        sa = load_part_for_edit(a);
        sb = load_part_for_edit(b);
        window = open_on({sa, sb}, kKeyEditorWindow);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(pw::pump_until_idle());
        e = editor_of(window);
        e->firstRow = 72;
        // A new firstRow counts only after this refresh; rect_of expects the clicked note to be
        // among the shown rows.
        refresh_shown_ranges(e);
        make_entry_current(e, entry_of(sa));
    }
    void TearDown() override
    {
        pw::script_clear();
        close_document_window(window, kCloseDrop);
        PartEditorTest::TearDown();
    }
    // Answers null for a slot the editor does not hold.
    EditorSlotEntry* entry_of(int16_t slot)
    {
        for (int i = 0; i < e->entryCount; ++i)
            if (e->entries[i].slot == slot)
                return &e->entries[i];
        return nullptr;
    }
    std::vector<EventNode*> notes(int16_t slot)
    {
        std::vector<EventNode*> out;
        // Walks from the head to the tail and leaves out continuation nodes, so indexes match the
        // notes given to part_with_notes.
        for (EventNode* n = get_edit_list(slot)->next; n->next != nullptr; n = n->next)
            if (!is_continuation_node(n))
                out.push_back(n);
        return out;
    }
    std::vector<bool> selected(int16_t slot)
    {
        std::vector<bool> out;
        for (EventNode* n : notes(slot))
            out.push_back((n->flags & kNodeSelected) != 0);
        return out;
    }
    ClassicRect rect_of(EventNode* n)
    {
        ClassicRect r{};
        // Fails the test if the note is not shown, since a click on an empty rectangle would
        // select nothing.
        EXPECT_TRUE(e->ops.eventRect(e, n, &r));
        return r;
    }
    void click(EventNode* n, int16_t modifiers)
    {
        const ClassicRect r = rect_of(n);
        // One pixel inside the top left corner. The shared pointer and the arguments of
        // arrow_press have to name the same point.
        shared_mouse_x = int16_t(r.left + 1), shared_mouse_y = int16_t(r.top + 1);
        arrow_press(e, shared_mouse_x, shared_mouse_y, modifiers);
    }
    // A band dragged from one client point to another, with the editor's window current.
    void band(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t modifiers)
    {
        // Scripted moves use screen coordinates, while arrow_press and the shared pointer use
        // client ones.
        const auto screen = [this](int16_t x, int16_t y) { return pw::client_to_screen(window->window, pw::Point{x, y}); };
        current_event_window = window->window;
        pw::set_cursor_pos(screen(x1, y1));
        shared_mouse_x = x1, shared_mouse_y = y1;
        const uint32_t t = plat::clock_ms();
        // The script has to be queued before arrow_press, which follows the drag until the button
        // goes up. The times rise from t + 1 to t + 100 so that press, move and release arrive in
        // order.
        pw::script_button(t + 1, 1, true);
        pw::script_move(t + 50, screen(x2, y2));
        pw::script_button(t + 100, 1, false);
        push_and_draw_to(window);
        arrow_press(e, x1, y1, modifiers);
        pop_draw_target();
        // Runs whatever arrow_press left of the script, so that no button or move reaches the next
        // band.
        while (pw::script_pending() != 0)
            ASSERT_TRUE(pw::pump_until_idle());
        current_event_window = {};
    }

    TrackRecord *a = nullptr, *b = nullptr;
    int16_t sa = -1, sb = -1;
    ChildWindow* window = nullptr;
    PartEditor* e = nullptr;
};

TEST_F(EditorSelectionTest, AClickSelectsANoteAloneAndShiftTogglesItAlone)
{
    const std::vector<EventNode*> n = notes(sa);
    // The note clicked, the modifiers, and the selection after.
    const struct { int index; int16_t modifiers; std::vector<bool> after; bool several; } steps[] = {
        {0, 0, {true, false, false}, false},
        {2, kModifierShift, {true, false, true}, true},
        {1, kModifierShift, {true, true, true}, true},
        {1, kModifierShift, {true, false, true}, true},   // Shift on a selected note: only that one goes
        {2, 0, {false, false, true}, false},              // a plain click on a selected note keeps it alone
    };
    // The steps build on each other: each starts from the selection the one before left.
    for (const auto& s : steps) {
        click(n[size_t(s.index)], s.modifiers);
        EXPECT_EQ(selected(sa), s.after) << s.index << " " << s.modifiers;
        EXPECT_EQ((e->toolbar.flags & kToolbarSeveralSelected) != 0, s.several) << s.index;
    }
    // The last step leaves n[2] alone, whose pitch of 64 also becomes the insert pitch.
    EXPECT_EQ(e->toolbar.currentList, n[2]) << "a single selected note fills the info line";
    EXPECT_EQ(e->toolbar.insertPitch, 64);
}

TEST_F(EditorSelectionTest, ABandSelectsWhatItMeetsAndOneOfFourPixelsOnlyClears)
{
    const std::vector<EventNode*> n = notes(sa);
    // Selects a note first, so that the small band has something to clear.
    click(n[2], 0);
    const ClassicRect first = rect_of(n[0]), second = rect_of(n[1]);
    const int16_t y = int16_t(e->eventRect.bottom - 3);   // below every note
    // Starts 2 pixels right of the first note and ends 4 further on, in the gap before the second.
    band(int16_t(first.right + 2), y, int16_t(first.right + 6), int16_t(y - 4), 0);
    EXPECT_EQ(selected(sa), (std::vector<bool>{false, false, false})) << "4 by 4 pixels: cleared only";
    // Starts above the higher of the two notes and reaches 2 pixels into the second: a band need
    // only meet a note, not enclose it.
    band(int16_t(first.left - 2), int16_t(std::min(first.top, second.top) - 2), int16_t(second.left + 2), y, 0);
    EXPECT_EQ(selected(sa), (std::vector<bool>{true, true, false}));
    EXPECT_NE(e->toolbar.flags & kToolbarSeveralSelected, 0);
    const ClassicRect third = rect_of(n[2]);
    band(int16_t(third.left - 1), int16_t(third.top - 1), int16_t(third.right + 1), int16_t(third.bottom + 20),
         kModifierShift);
    EXPECT_EQ(selected(sa), (std::vector<bool>{true, true, true})) << "Shift keeps the selection";
}

TEST_F(EditorSelectionTest, AClickOnAnotherPartsNoteMakesThatPartCurrent)
{
    ASSERT_EQ(e->part, a);
    // The note of pitch 66 lies above those of part a, so the rows are moved to bring it into view
    // before its rectangle is asked for.
    e->firstRow = 80;
    refresh_shown_ranges(e);
    EventNode* other = notes(sb)[0];
    click(other, 0);
    // One click changes the entry, the part, the title and the key list together; they must name
    // the same part.
    EXPECT_EQ(e->mainEntry->slot, sb);
    EXPECT_EQ(e->part, b);
    EXPECT_STREQ(window->title, "Beta");
    EXPECT_EQ(e->keyList.part, b);
    EXPECT_NE(other->flags & kNodeSelected, 0);
}

TEST_F(EditorSelectionTest, HiddenEventsLeaveTheirListsOnlyWhenTheStepEnds)
{
    std::vector<EventNode*> n = notes(sa);
    constexpr uint16_t kTouched = 0x1, kFromRecording = 0x2000;
    // Three cases: hidden and touched goes, the same with the recording bit stays, and touched
    // alone merely loses its mark.
    n[0]->flags |= kNodeHidden | kTouched;
    n[1]->flags |= kNodeHidden | kTouched | kFromRecording;
    n[2]->flags |= kTouched;
    // Both pointers name the node about to be removed, and have to be null afterwards or they
    // would point at a node no longer in the list.
    e->lastTouched = e->auditionedEvent = n[0];
    EXPECT_EQ(notes(sa).size(), 3u) << "hidden until the step ends";
    // Opens the step first, which clears snapshotPending, so the removal happens inside an open
    // step.
    open_edit_step(e);
    EXPECT_EQ(e->snapshotPending, 0);
    remove_marked_events(e);
    EXPECT_EQ(notes(sa), (std::vector<EventNode*>{n[1], n[2]})) << "a recorded one stays";
    EXPECT_EQ(n[2]->flags & kTouched, 0);
    EXPECT_EQ(e->lastTouched, nullptr);
    EXPECT_EQ(e->auditionedEvent, nullptr);
}

}  // namespace
