// The record slots: which part a record slot binds to, when a track cannot get one, how the
// active entry moves on release, and that reopening and a position jump rebind the slots.

#include "editors/functions/edit_slot_lists.h"
#include "editors/functions/record_slots.h"
#include "sequencer/editor_playback.h"
#include "sequencer/midi_input.h"
#include "sequencer/punch.h"
#include "sequencer/transport.h"
#include "song/tests/arrangement_fixture.h"

namespace {

// Gives tracks edit slots to record into and checks the table that ties them together, where
// entries 0 to 3 each hold a slot and a track number, or -1 for none. create_editor_list takes a
// position, a track and, last, an entry; it fills the entry and returns the slot, which
// release_record_track later gives back. The table, masks, input state and transport block are
// globals, so SetUp puts them in a known state before the arrangement is built and TearDown frees
// the slots before it goes.
class RecordSlotsTest : public ArrangementTest {
protected:
    void SetUp() override
    {
        ArrangementTest::SetUp();
        reset_record_link();
        record_setup_mask = editor_list_slot_mask = 0;
        audio_record_slot_open = 0;
        input_state.multiRecord = 0;
        input_state.currentRecordSlot = 0;
        saved_record_slot = kNothingSaved;
        // The whole transport block is copied, so a test may change its locators and flags freely
        // and TearDown restores them in one step.
        kept_block = live_transport_block();
        live_transport_block() = TransportBlock{};
        ASSERT_EQ(create_arrangement(0), 1);
        current_arrangement = 0;
        track = add_track(0, kTrackClassMidi, "Keys");
        // The parts cover 0 to 1535 and 3072 to 4607; the gap between them serves as a position
        // with no part under it.
        first = add_part(0, 0, 0, 1536);
        second = add_part(0, 0, 3072, 1536);
    }
    void TearDown() override
    {
        for (int16_t s = 0; s < kEditSlots; ++s)
            free_edit_slot(s);
        input_state.currentRecordSlot = 0;
        input_state.multiRecord = 0;
        saved_record_slot = kNothingSaved;
        live_transport_block() = kept_block;
        ArrangementTest::TearDown();
    }
    // The number is not checked, so a test must rule out the -1 of a failed create_editor_list
    // before it calls this.
    static EditSlotRecord& slot(int16_t n) { return *edit_slot_table.slots[n]; }

    TransportBlock kept_block{};
    TrackRecord* track = nullptr;
    TrackRecord* first = nullptr;
    TrackRecord* second = nullptr;
};

TEST_F(RecordSlotsTest, ARecordSlotBindsToThePartUnderThePositionOrElseToTheTrack)
{
    const int16_t s = create_editor_list(3100, 0, 0, 0);
    ASSERT_GE(s, 0);
    EXPECT_EQ(slot_record_part(slot(s)), second);
    EXPECT_EQ(slot(s).head.part, second);
    EXPECT_EQ(slot_record_track(slot(s)), track);
    EXPECT_EQ(second->edit_slot, s);
    EXPECT_EQ(slot_record_state.record_slots[0], s);
    EXPECT_EQ(slot_record_state.record_tracks[0], 0);
    EXPECT_NE(record_setup_mask & (1u << s), 0u);

    ASSERT_EQ(release_record_track(0), 1);
    EXPECT_EQ(edit_slot_table.in_use[s], 0);
    EXPECT_EQ(record_setup_mask & (1u << s), 0u);

    // 2000 lies in the gap, so the track's own record takes the place of a part, in the list head
    // as well.
    const int16_t gap = create_editor_list(2000, 0, 0, 0);
    ASSERT_GE(gap, 0);
    EXPECT_EQ(slot_record_part(slot(gap)), track);
    EXPECT_EQ(slot(gap).head.part, track);
}

TEST_F(RecordSlotsTest, ATrackWithAPartOpenInAnEditorGetsNoRecordSlot)
{
    // The flag is on the second part while the position asked for is over the first: one open part
    // anywhere on the track is enough to refuse it.
    second->flags |= kRecordInEditSlot;
    EXPECT_EQ(create_editor_list(0, 0, 0, 0), -1);
    EXPECT_EQ(slot_record_state.record_slots[0], -1);
    EXPECT_EQ(slots_in_use(), 0);
    // Cleared so that the next two refusals come from their arguments alone.
    second->flags &= uint8_t(~kRecordInEditSlot);
    EXPECT_EQ(create_editor_list(0, 5, 0, 0), -1);   // no such track
    EXPECT_EQ(create_editor_list(0, 0, 0, 4), -1);   // no such entry
    EXPECT_EQ(create_editor_list(0, -1, 0, 0), 0);
}

TEST_F(RecordSlotsTest, ReleasingTheActiveEntryMakesTheFirstEntryWithATrackActive)
{
    add_track(0, kTrackClassMidi, "Bass");
    add_track(0, kTrackClassMidi, "Pad");
    input_state.multiRecord = 1;
    ASSERT_GE(create_editor_list(0, 1, 0, 1), 0);
    ASSERT_GE(create_editor_list(0, 0, 0, 2), 0);   // track number 0 counts as used
    ASSERT_GE(create_editor_list(0, 2, 0, 3), 0);
    input_state.currentRecordSlot = 1;
    ASSERT_EQ(release_record_track(1), 1);
    // Entry 0 is empty and passed over, and entry 2 is chosen although its track number is 0. An
    // empty entry is known by -1, so a test for zero would wrongly skip to entry 3.
    EXPECT_EQ(input_state.currentRecordSlot, 2);
    EXPECT_EQ(slot_record_state.record_tracks[1], -1);
    EXPECT_EQ(slot_record_state.record_slots[1], -1);
    EXPECT_EQ(release_record_track(1), 0);   // no entry holds it any more
}

TEST_F(RecordSlotsTest, AnUnstoredRecordingOrARunningTakeKeepsTheSlot)
{
    const int16_t s = create_editor_list(0, 0, 0, 0);
    ASSERT_GE(s, 0);
    slot_record_state.slot_take_mask.set(size_t(s));
    EXPECT_EQ(release_record_track(0), 0);
    // Reopening reports success here even though it leaves the slot with the unstored take as it
    // was.
    EXPECT_EQ(reopen_record_tracks(), 1);
    EXPECT_EQ(slot_record_state.record_slots[0], s);
    // The mask must be clear again, or the refusal below would not show that the running take
    // alone holds the slot.
    slot_record_state.slot_take_mask.reset(size_t(s));

    live_transport_block().recordFlags = kRecordingNow;
    EXPECT_EQ(is_recording_slot(s), 1);
    EXPECT_EQ(release_record_track(0), 0);
    EXPECT_NE(edit_slot_table.in_use[s], 0);
    live_transport_block().recordFlags = 0;
    EXPECT_EQ(is_recording_slot(s), 0);
    EXPECT_EQ(release_record_track(0), 1);
}

TEST_F(RecordSlotsTest, ReopeningBindsTheSlotsAtTheLeftLocatorAndAJumpRebindsThem)
{
    ASSERT_GE(create_editor_list(0, 0, 0, 0), 0);
    live_transport_block().left = 3500;
    ASSERT_EQ(reopen_record_tracks(), 1);
    // The number is read from the table again, since reopening releases and binds slots anew and
    // need not return the earlier one.
    const int16_t s = slot_record_state.record_slots[0];
    ASSERT_GE(s, 0);
    EXPECT_EQ(slot_record_part(slot(s)), second);

    ASSERT_EQ(rebind_record_slots(100), 1);
    EXPECT_EQ(slot_record_part(slot(s)), first);
    EXPECT_EQ(slot(s).head.part, first);
    // Unlike a new binding at 2000, which falls back to the track, a jump into the gap leaves the
    // slot on the part it had.
    ASSERT_EQ(rebind_record_slots(2000), 1);   // no part there: the binding stays
    EXPECT_EQ(slot_record_part(slot(s)), first);

    saved_record_slot = 7;   // an editor lends its slot: neither step touches the table
    EXPECT_EQ(reopen_record_tracks(), 0);
    EXPECT_EQ(rebind_record_slots(3500), 0);
    EXPECT_EQ(slot_record_part(slot(s)), first);
}

TEST_F(RecordSlotsTest, AnEditorLendsItsSlotAsEntryZeroAndKeepsIt)
{
    int16_t own = 0;
    ASSERT_NE(alloc_edit_slot(&own), nullptr);
    slot(own).head.part = first;
    live_transport_block().left = 999;
    EXPECT_EQ(create_editor_list(0, int16_t(kEditorSlotBit | own), 3, 2), own);
    // The track argument carries the editor's slot number marked with kEditorSlotBit. The track
    // comes from the part in that slot's list head, and the entry asked for, 2, is ignored in
    // favour of 0.
    EXPECT_EQ(slot_record_state.record_slots[0], own);
    EXPECT_EQ(slot_record_state.record_tracks[0], 0);
    EXPECT_EQ(slot_record_part(slot(own)), first);
    EXPECT_EQ(slot_record_state.record_slots[2], -1);
    ASSERT_EQ(release_record_track(0), 1);
    EXPECT_NE(edit_slot_table.in_use[own], 0);   // the editor's slot is not freed

    slot(own).head.part->arrangement = 17;   // a style arrangement's part records nowhere
    EXPECT_EQ(create_editor_list(0, int16_t(kEditorSlotBit | own), 0, 0), -1);
    slot(own).head.part->arrangement = 0;
}

TEST_F(RecordSlotsTest, AudioTracksShareOneRecordSlotWithMultiRecordOn)
{
    TrackRecord* a = add_track(0, kTrackClassAudio, "Voice");
    TrackRecord* b = add_track(0, kTrackClassAudio, "Choir");
    input_state.multiRecord = 1;
    const int16_t s = create_editor_list(0, a->track_number, 0, 0);
    ASSERT_GE(s, 0);
    EXPECT_EQ(audio_record_slot_open, 1);
    EXPECT_NE(slot(s).state & kSlotSpecialClass, 0);
    EXPECT_EQ(find_shared_record_slot(b), s);
    EXPECT_EQ(create_editor_list(0, b->track_number, 0, 1), s);
    // Sharing is for audio tracks with multi-record on; a MIDI track finds nothing, and neither
    // does the second audio track once the switch is off.
    EXPECT_EQ(find_shared_record_slot(track), -1);
    input_state.multiRecord = 0;
    EXPECT_EQ(find_shared_record_slot(b), -1);
    ASSERT_EQ(release_record_track(a->track_number), 1);
    EXPECT_EQ(audio_record_slot_open, 0);
}

TEST(SlotClassFlags, FollowTheTrackClassTheTrackFlagAndOwnership)
{
    struct Case {
        uint8_t track_class;
        uint8_t flags;
        uint16_t expected;
    };
    const Case cases[] = {
        {kTrackClassMidi, 0, 0},
        {kTrackClassAudio, 0, kSlotSpecialClass},
        {kTrackClassDeviceMixer, 0, kSlotSpecialClass},
        {kTrackClassChord, 0, kSlotSpecialClass},
        {9, 0, kSlotSpecialClass},
        {kTrackClassStylePlayer, 0, kSlotNotRecordable},
        {kTrackClassGroup, 0, kSlotNotRecordable},
        {kTrackClassMidi, 0x80, kSlotNotRecordable},
    };
    reset_record_link();
    for (const Case& c : cases) {
        TrackRecord t{};
        t.track_class = c.track_class;
        t.flags = c.flags;
        EditSlotRecord slot{};
        // Both flags start set, so the call must clear those that do not apply as well as set the
        // one that does.
        slot.state = kSlotSpecialClass | kSlotNotRecordable;
        set_slot_class_flags(&t, &slot);
        EXPECT_EQ(slot.state, c.expected) << int(c.track_class);
    }
    // With an owner callback that answers 0, a plain MIDI track, which gave no flags above,
    // becomes not recordable.
    record_link.is_track_owner = [](TrackRecord*) -> int16_t { return 0; };
    TrackRecord t{};
    t.track_class = kTrackClassMidi;
    EditSlotRecord slot{};
    set_slot_class_flags(&t, &slot);
    EXPECT_EQ(slot.state, kSlotNotRecordable);
    // The callback is global and would otherwise stay in force for later tests.
    reset_record_link();
}

}  // namespace
