// Opening the part editors from the arrangement's selection, or from the record slots while
// recording, and closing the editors of a slot.

#include <gtest/gtest.h>
#include "editors/arrangement_commands.h"
#include "editors/editor_opening.h"
#include "editors/tests/part_editor_fixture.h"

namespace arrtest {
namespace {

// Opens editors with open_part_editor and reads the outcome from the document window list, the
// slot masks and the edit slot table. A window's subtype is a mask with one bit for each slot it
// edits, so the tests compare bits rather than parts. The modifier keys come from the static shift
// through a replaced link. Opening and closing post work to the message queue, so it is pumped
// before editors are counted.
class EditorOpening : public PartEditorTest {
protected:
    void SetUp() override
    {
        PartEditorTest::SetUp();
        reset_arrangement_command_links();
        arrangement_command_links.modifiers = []() -> int16_t { return shift; };
        shift = 0;
    }
    void TearDown() override
    {
        // Recording state and transport are global; left set, they would make the next test open
        // from the record slots.
        slot_record_state = SlotRecordState{};
        live_transport_block() = TransportBlock{};
        reset_arrangement_command_links();
        PartEditorTest::TearDown();
    }
    static int editor_count()
    {
        int n = 0;
        for (ChildWindow* w = document_windows; w != nullptr; w = w->next)
            n += (w->type & kEditorWindowKinds) != 0;
        return n;
    }
    static ChildWindow* front_editor()
    {
        // The first window in the list with an editor kind bit is taken as the front one, so a
        // newly opened editor is found before older ones.
        for (ChildWindow* w = document_windows; w != nullptr; w = w->next)
            if ((w->type & kEditorWindowKinds) != 0)
                return w;
        return nullptr;
    }
    // Static because the modifiers link is a lambda without captures, which cannot reach a member
    // of the fixture object.
    static inline int16_t shift = 0;
};

TEST_F(EditorOpening, EverySelectedPartGoesIntoOneKeyEditorWithItsSlotsInTheMask)
{
    add_track(0, "Keys");
    add_track(0, "Bass");
    TrackRecord* a = part_with_notes(0, 0, 1536, "A", {{0, 60}});
    TrackRecord* a2 = part_with_notes(0, 3072, 1536, "A2", {{0, 61}});
    TrackRecord* b = part_with_notes(1, 0, 1536, "B", {{0, 62}});
    for (TrackRecord* p : {a, a2, b})
        p->flags |= kRecordSelected;
    ASSERT_EQ(open_part_editor(part_editor_proc, kKeyEditorWindow), 1);
    ChildWindow* w = front_editor();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->type, kKeyEditorWindow);
    ASSERT_NE(a->edit_slot, kNoEditSlot);
    EXPECT_EQ(a2->edit_slot, a->edit_slot) << "the parts of one track share its slot";
    ASSERT_NE(a->edit_slot, b->edit_slot);
    // Three parts but two bits, since a and a2 lie on the same track.
    EXPECT_EQ(uint32_t(w->subtype), (1u << a->edit_slot) | (1u << b->edit_slot));
    EXPECT_EQ(part_editor_mask(), uint32_t(w->subtype));
}

TEST_F(EditorOpening, SelectedPartsBeyondSixteenSlotsAreNotLeftLoaded)
{
    // One selected part on each of 17 tracks needs 17 slots, one more than an editor's mask takes
    // here.
    for (int16_t t = 0; t < 17; ++t) {
        add_track(0, "T");
        part_with_notes(t, 0, 1536, "P", {{0, 60}})->flags |= kRecordSelected;
    }
    ASSERT_EQ(open_part_editor(part_editor_proc, kKeyEditorWindow), 1);
    int in_use = 0;
    // Counts the slots in the table, not just the mask: a seventeenth part loaded and then left
    // out of the editor would show up here.
    for (int16_t s = 0; s < kPlayerSlots; ++s)
        in_use += edit_slot_table.in_use[s] != 0;
    EXPECT_EQ(in_use, 16);
    EXPECT_EQ(__builtin_popcount(uint32_t(front_editor()->subtype)), 16);
}

TEST_F(EditorOpening, ASecondEditorOnThePartClosesTheFirstUnlessShiftIsHeld)
{
    add_track(0, "Keys");
    TrackRecord* a = part_with_notes(0, 0, 1536, "A", {{0, 60}});
    a->flags |= kRecordSelected;
    ASSERT_EQ(open_part_editor(part_editor_proc, kListEditorWindow), 1);
    ASSERT_EQ(open_part_editor(part_editor_proc, kKeyEditorWindow), 1);
    // The first editor is gone for certain only after the queue has run empty, so the count waits
    // for that.
    ASSERT_TRUE(pw::pump_until_idle());
    EXPECT_EQ(editor_count(), 1);
    EXPECT_EQ(front_editor()->type, kKeyEditorWindow);

    // With Shift reported as held, the key editor stays open beside the new list editor on the
    // same slot.
    shift = 4;
    ASSERT_EQ(open_part_editor(part_editor_proc, kListEditorWindow), 1);
    ASSERT_TRUE(pw::pump_until_idle());
    EXPECT_EQ(editor_count(), 2);

    // Both editors hold this slot, so one call with its bit closes the two of them.
    close_part_editors(1u << a->edit_slot, kCloseKeep);
    ASSERT_TRUE(pw::pump_until_idle());
    EXPECT_EQ(editor_count(), 0);
}

TEST_F(EditorOpening, ATrackAloneOpensWholeInOneSlotAndNothingSelectedWarns)
{
    TrackRecord* track = add_track(0, "Keys");
    part_with_notes(0, 0, 1536, "A", {{0, 60}});
    part_with_notes(0, 3072, 1536, "B", {{0, 62}});
    // Clears the flag on the parts as well as the track, since either would count as a selection.
    for (TrackRecord* p = track->part_next; p != nullptr; p = p->part_next)
        p->flags &= uint8_t(~kRecordSelected);
    track->flags &= uint8_t(~kRecordSelected);
    // Emptied first, so that the one box counted below comes from this call.
    shown_boxes().clear();
    EXPECT_EQ(open_part_editor(part_editor_proc, kListEditorWindow), 0);
    EXPECT_EQ(shown_boxes().size(), 1u) << "nothing to edit";
    EXPECT_EQ(editor_count(), 0);

    track->flags |= kRecordSelected;
    ASSERT_EQ(open_part_editor(part_editor_proc, kListEditorWindow), 1);
    const uint32_t mask = uint32_t(front_editor()->subtype);
    EXPECT_EQ(__builtin_popcount(mask), 1);
    int events = 0;
    // The mask has a single bit, so its trailing zero count is the slot number. The walk starts
    // after the head and stops at the tail, the node without a next.
    for (EventNode* e = get_edit_list(int16_t(__builtin_ctz(mask)))->next; e->next != nullptr; e = e->next)
        ++events;
    EXPECT_EQ(events, 2) << "both parts of the track";
}

TEST_F(EditorOpening, WhileRecordingTheEditorTakesTheRecordSlots)
{
    add_track(0, "Keys");
    TrackRecord* a = part_with_notes(0, 0, 1536, "A", {{0, 60}});
    a->flags |= kRecordSelected;
    int16_t s1 = 0, s2 = 0;
    ASSERT_NE(alloc_edit_slot(&s1), nullptr);
    ASSERT_NE(alloc_edit_slot(&s2), nullptr);
    // The slots are entered in crossed order and not side by side; the mask must hold both bits
    // all the same.
    slot_record_state.record_slots[0] = s2;
    slot_record_state.record_slots[2] = s1;
    live_transport_block().recordFlags |= kRecordingNow;
    // Guards the set-up: if recording were not seen, the editor would open from the selected part
    // and the test would prove nothing.
    ASSERT_NE(is_recording(), 0);
    ASSERT_EQ(open_part_editor(part_editor_proc, kKeyEditorWindow), 1);
    EXPECT_EQ(uint32_t(front_editor()->subtype), (1u << s1) | (1u << s2));
    EXPECT_EQ(a->edit_slot, kNoEditSlot) << "nothing is loaded from the selection";
}

}  // namespace
}  // namespace arrtest
