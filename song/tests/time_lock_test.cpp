/*
 * Checks that parts locked to time keep their places in time while the tempo map beneath them
 * changes. Locking stores a time record behind each event, and the start time and time span in the
 * part; re-timing later turns these back into ticks with the map then in force. The order in the
 * tests is therefore lock first, then replace the map, then re-time, since replacing the map moves
 * nothing by itself. Further cases cover shared streams, running out of blocks, events held in
 * edit slots and the timer resolution.
 */
#include <gtest/gtest.h>

#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "time_lock_fixture.h"


TEST_F(TimeLockTest, TimeRecordsHoldTheTimeAndTheTimeLengthOfAPosition)
{
    // 120 bpm, 24 fps: a quarter lasts half a second, 960 units.
    PackedEvent r{};
    // The span lies in these two bytes, lowest first, so 0x11 and 0x22 read as 0x2211. Presetting
    // them shows that set_time_record writes just the time.
    r.position[0] = 0x11;
    r.position[1] = 0x22;
    set_time_record(&r, 384);
    EXPECT_EQ(r.data1, kContinuationMark);
    EXPECT_EQ(time_record_time(r), 960);
    EXPECT_EQ(time_record_span(r), 0x2211) << "the length bytes are left as they are";
    // Start and length are both converted at 2.5 units a tick: 768 ticks give 1920.
    set_time_span_record(&r, 384, 768);
    EXPECT_EQ(time_record_span(r), 1920);
    EXPECT_EQ(time_record_ticks(&r), 384);
    int32_t length = 0;
    EXPECT_EQ(time_record_note(&r, &length), 384);
    EXPECT_EQ(length, 768);
    // a time above 0xFFFFF0 counts as 0 for a note
    r.position[2] = r.status = r.data2 = 0xFF;
    EXPECT_EQ(time_record_note(&r, &length), 0);
}

TEST_F(TimeLockTest, WritingATimeRecordAtALinkSlotChainsABlock)
{
    PackedEvent* first = new_packed_stream(kPurposePartData);
    PackedEvent* at = first;
    // Each call returns the place for the next record; after a full block that is the link slot.
    for (int i = 0; i < kEventsPerBlock; ++i) at = write_time_record(at, i);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->data1, kForwardLinkMark) << "the 33rd record goes to a new block";
    PackedEvent* next = write_time_span_record(at, 384, 384);
    ASSERT_NE(next, nullptr);
    EXPECT_NE(block_of_payload(first)->forward, nullptr);
    // The slot itself now holds the link, so the record is reached by stepping on from the last
    // one of the first block.
    PackedEvent* placed = packed_next(first + kEventsPerBlock - 1);
    EXPECT_EQ(time_record_time(*placed), 960);
    EXPECT_EQ(time_record_span(*placed), 960);
    free_packed_data(block_of_payload(first));
}

// Locks and unlocks a part and compares its records with the ones before: unlocking has to restore
// the stream exactly, and repeating either step returns 0 and does nothing.
TEST_F(TimeLockTest, LockingAddsTimeRecordsAndUnlockingTakesThemOut)
{
    TrackRecord* p = note_part(0, 1536, {{0, 384}, {384, 192}});
    const std::vector<std::vector<int32_t>> plain = records_of(p->data);
    ASSERT_EQ(lock_part_time(p, kLockPart), 1);
    EXPECT_TRUE(is_time_locked(p));
    EXPECT_EQ(p->state, 3840) << "the start time of bar 2";
    // The span is kept in steps of 32 units: 1536 ticks last 3840 units, stored as 120.
    EXPECT_EQ(p->time_span, 3840 / 32);
    auto locked = records_of(p->data);
    // Two notes of an event and a note record each, plus one time record per note.
    ASSERT_EQ(locked.size(), 6u);
    PackedEvent* t = packed_next(nth_event(p->data, 1));
    // Event times count from the start of the song, not of the part: 3840 for the part plus 960
    // for the event.
    EXPECT_EQ(time_record_time(*t), 3840 + 960);
    EXPECT_EQ(time_record_span(*t), 480);
    EXPECT_EQ(lock_part_time(p, kLockPart), 0) << "already locked";
    ASSERT_EQ(lock_part_time(p, kUnlockPart), 1);
    EXPECT_FALSE(is_time_locked(p));
    EXPECT_EQ(records_of(p->data), plain);
    EXPECT_EQ(lock_part_time(p, kUnlockPart), 0);
}

// Time records depend on where a part starts, so two parts at different positions cannot go on
// sharing one stream once either is locked.
TEST_F(TimeLockTest, LockingASharingPartGivesItItsOwnStream)
{
    TrackRecord* a = note_part(0, 0, {{0, 384}});
    TrackRecord* b = copy_part_to(a, 1, 0, 3072, 1);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->data, a->data);
    PackedEvent* shared = a->data;
    ASSERT_EQ(lock_part_time(b, kLockPart), 1);
    EXPECT_NE(b->data, shared);
    EXPECT_EQ(a->data, shared);
    EXPECT_EQ(b->flags & kRecordSharesData, 0);
    // The other part still uses the old blocks, so they must not be freed yet.
    EXPECT_NE(block_of_payload(shared)->purpose & kBlockInUse, 0);
    // locking the owner leaves the old data to nobody: it is freed
    ASSERT_EQ(lock_part_time(a, kLockPart), 1);
    EXPECT_EQ(block_of_payload(shared)->purpose & kBlockInUse, 0);
}

// Locking builds a new stream before it gives up the old one; a failure halfway must leave the
// part as it was and return the blocks already taken.
TEST_F(TimeLockTest, LockingFailsWithoutChangeWhenBlocksRunOut)
{
    std::vector<std::pair<int32_t, int32_t>> notes;
    for (int i = 0; i < 12; ++i) notes.emplace_back(i * 96, 96);
    TrackRecord* p = note_part(0, 0, notes);
    PackedEvent* old = p->data;
    const auto before = records_of(old);
    // One block left: the 36 records of the locked data need two.
    FailingAllocator::budget = 0;
    EventBlock* last = nullptr;
    // Takes blocks until the manager hands out dummy_block, its sign that none are left, and
    // remembers the last real one so that exactly one can be given back.
    for (EventBlock* b; (b = alloc_event_blocks(kPurposeFixed)) != &dummy_block;) last = b;
    ASSERT_NE(last, nullptr);
    free_event_block(last);
    // Cleared after the draining, so that the later check sees the failure of the lock itself.
    out_of_memory = 0;
    const int32_t free_before = block_manager.free_count;
    EXPECT_EQ(lock_part_time(p, kLockPart), 0);
    EXPECT_NE(out_of_memory, 0);
    EXPECT_FALSE(is_time_locked(p));
    EXPECT_EQ(p->data, old);
    EXPECT_EQ(records_of(p->data), before);
    EXPECT_EQ(block_manager.free_count, free_before) << "the new stream was freed";
}

// At 60 bpm a tick lasts 5 units instead of 2.5. The start time 3840 becomes tick 768, and the
// second event at 4800 becomes 960, which is 192 from the start of the part.
TEST_F(TimeLockTest, ATempoChangeMovesLockedPartsToTheirTimes)
{
    TrackRecord* locked = note_part(0, 1536, {{0, 384}, {384, 384}});
    TrackRecord* plain = note_part(1, 1536, {{0, 384}});
    TrackRecord* held = note_part(1, 3072, {{0, 384}});
    ASSERT_EQ(lock_part_time(locked, kLockPart), 1);
    ASSERT_EQ(lock_part_time(held, kLockPart), 1);
    // Marks the part as held in a slot by hand, without loading it.
    held->flags |= kRecordInEditSlot;
    set_tempo(60000);
    retime_locked_parts(0);
    EXPECT_EQ(locked->start, 768);
    EXPECT_EQ(plain->start, 1536);
    EXPECT_EQ(held->start, 3072) << "a part held in an edit slot is left to its slot";
    held->flags &= static_cast<uint8_t>(~kRecordInEditSlot);
    EXPECT_EQ(packed_position(*nth_event(locked->data, 1)), 192);
    EXPECT_EQ(note_length(nth_event(locked->data, 0)), 192);
    EXPECT_EQ(locked->length, 768);
    // The mark is cleared again, so the next run does not pass over the part.
    EXPECT_EQ(locked->flags69 & kRecordShiftDone, 0);
    // back at 120 bpm everything is where it was
    set_tempo(120000);
    retime_locked_parts(0);
    EXPECT_EQ(locked->start, 1536);
    EXPECT_EQ(packed_position(*nth_event(locked->data, 1)), 384);
    EXPECT_EQ(note_length(nth_event(locked->data, 0)), 384);
}

TEST_F(TimeLockTest, AMovedLockedPartKeepsTheTimeDistancesOfItsEvents)
{
    TrackRecord* p = note_part(0, 1536, {{0, 384}, {384, 384}});
    ASSERT_EQ(lock_part_time(p, kLockPart), 1);
    // a map with 60 bpm from bar 3 on: the same time distance takes fewer ticks there
    set_tempo(120000);
    // Fetched after set_tempo, which puts a new map in place of the old one.
    auto* map = reinterpret_cast<TempoMapRecord*>(arrangement_table.tempo_maps[0]);
    EventNode t60{};
    t60.next = &t60;
    t60.position = 3072;
    t60.status = kMapTempo;
    set_node_tempo(t60, 60000);
    EventNode tail{};
    // The map holds a tempo, a signature and an end record; the new tempo takes the end's place at
    // index 2 and a new end follows it.
    node_to_map_record(&tail, node_to_map_record(&t60, map + 2));
    ASSERT_EQ(move_part(p, 0, 0, 3072), 1);
    EXPECT_EQ(insert_time(0, 0, 0), 1); // nothing moves; locked parts are re-timed by their caller
    EXPECT_EQ(retime_locked_part(p, kRetimeAfterMove), 1);
    EXPECT_EQ(p->state, 7680);
    // The second event lay 960 units after the start; at 5 units a tick that is 192 ticks.
    EXPECT_EQ(packed_position(*nth_event(p->data, 1)), 192) << "half a second at 60 bpm";
    EXPECT_EQ(note_length(nth_event(p->data, 0)), 192);
    // mode 1 only takes the new start time
    ASSERT_EQ(move_part(p, 0, 0, 1536), 1);
    EXPECT_EQ(retime_locked_part(p, 1), 1);
    EXPECT_EQ(p->state, 3840);
    // The events keep their 192 ticks although the part is back in the 120 bpm stretch.
    EXPECT_EQ(packed_position(*nth_event(p->data, 1)), 192);
    TrackRecord* plain = note_part(1, 0, {{0, 384}});
    EXPECT_EQ(retime_locked_part(plain, kRetimeAfterMove), 0);
}

TEST_F(TimeLockTest, ALongLockedPartSaturatesItsTimeSpan)
{
    TrackRecord* p = note_part(0, 0, {{0, 384}});
    // 2080032 / 32 = 65001 already saturates, while the 65000 below is still stored as it is.
    p->length = 832013; // 2080032.5 units at 120 bpm
    update_part_time_span(p);
    EXPECT_EQ(p->time_span, kTimeSpanSaturated);
    p->length = 832000;
    update_part_time_span(p);
    EXPECT_EQ(p->time_span, 2080000 / 32);
}

// Unlocks through the track, whose own lock flag is set by hand and must be cleared along with
// those of its parts.
TEST_F(TimeLockTest, UnlockingATrackUnlocksItsParts)
{
    TrackRecord* a = note_part(0, 0, {{0, 384}});
    TrackRecord* b = note_part(0, 3072, {{0, 384}});
    ASSERT_EQ(lock_part_time(a, kLockPart), 1);
    ASSERT_EQ(lock_part_time(b, kLockPart), 1);
    TrackRecord* track = get_track(0, 0);
    track->flags88 |= kRecordTimeLocked;
    static int busy = 0;
    busy = 0;
    // On adds 1 and off adds 10, so 11 means exactly one of each. The variable is static because a
    // lambda used as a plain function pointer cannot capture, and it is reset for repeated runs.
    arrangement_link.set_busy_cursor = [](bool on) { busy += on ? 1 : 10; };
    EXPECT_EQ(unlock_track_parts(0, 0), 1);
    EXPECT_EQ(busy, 11);
    EXPECT_FALSE(is_time_locked(track));
    EXPECT_FALSE(is_time_locked(a));
    EXPECT_FALSE(is_time_locked(b));
    EXPECT_EQ(records_of(a->data).size(), 2u);
}

// Events in a slot have song positions, so 1536 here is the start of the part. They have to be
// turned into times before the map changes and back afterwards; 3840 units are then 768 ticks.
TEST_F(TimeLockTest, SlotsOfLockedPartsTurnIntoTimesAndBack)
{
    TrackRecord* p = note_part(0, 1536, {{0, 384}});
    ASSERT_EQ(lock_part_time(p, kLockPart), 1);
    const int16_t slot = load_part_for_edit(p);
    ASSERT_GE(slot, 0);
    ASSERT_LT(slot, kPlayerSlots);
    EventNode* note = get_edit_list(slot)->next;
    ASSERT_EQ(note->position, 1536);
    slots_to_time();
    EXPECT_EQ(note->position, 3840);
    EXPECT_EQ(note->length, 960);
    set_tempo(60000);
    slots_from_time();
    EXPECT_EQ(note->position, 768);
    EXPECT_EQ(note->length, 192);
    release_edit_slot(slot);
}

// Values above 2 are stored as step 4 and read back as 3. Rounding goes down to a multiple of the
// step, so 1023 becomes 1020, and with step 0 it stays as it is.
TEST_F(TimeLockTest, TimerResolutionIsStoredAsOneTwoOrFour)
{
    static int16_t step = -1;
    arrangement_link.set_timer_step = [](int16_t s) { step = s; };
    struct Case { uint16_t value; int16_t step; int16_t read; int32_t rounded; };
    for (Case c : {Case{0, 0, 0, 1023}, Case{1, 1, 1, 1023}, Case{2, 2, 2, 1022}, Case{3, 4, 3, 1020},
                   Case{7, 4, 3, 1020}}) {
        set_timer_resolution(c.value);
        EXPECT_EQ(step, c.step) << c.value;
        EXPECT_EQ(get_timer_resolution(), c.read) << c.value;
        EXPECT_EQ(round_to_timer_step(1023), c.rounded) << c.value;
    }
    // The resolution outlives the test, so it is set to 1 again for the ones that follow.
    set_timer_resolution(1);
}
