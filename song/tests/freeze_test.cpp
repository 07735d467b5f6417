/*
 * Checks that freezing writes a part's play parameters into its packed events and sets those
 * parameters back to neutral. The tests build parts, set some parameters, call either the per-part
 * function or the command that works on the selection, and read the result back through events_of.
 * A note's length is kept in a continuation record behind its event, so two helpers walk or
 * rebuild the packed stream themselves. The command also depends on selection flags and on the
 * answer held in LinkRecorder, so both are set before the call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include "arrangement_fixture.h"
#include "song/model/freeze.h"
#include "song/time/time_lock.h"

class FreezeTest : public ArrangementTest {
protected:
    void SetUp() override
    {
        ArrangementTest::SetUp();
        // A fatal failure here keeps googletest from running the test body, so later code can
        // count on MIDI track 0 and audio track 1.
        ASSERT_EQ(create_arrangement(0), 1);
        ASSERT_EQ(select_arrangement(0), 1);
        add_track(0, kTrackClassMidi, "M0", 2);
        add_track(0, kTrackClassAudio, "A1");
    }
    // A MIDI part with no parameters set.
    static TrackRecord* plain_part(int32_t start, const std::vector<TestEvent>& events)
    {
        // Neutral is 0 for transpose, delay and the velocity and length settings, but -1 for
        // channel, program, volume, pan and bank, where 0 is a usable value.
        TrackRecord* p = add_part(0, 0, start, 1536, events);
        p->transpose = p->velocity_shift = 0;
        p->velocity_comp = p->length_comp = 0;
        p->delay = 0;
        p->flags &= static_cast<uint8_t>(~kRecordSelected);
        p->channel = -1;
        p->program = p->volume = p->pan = p->bank_lsb = p->bank_msb = -1;
        return p;
    }
    // The note record behind the nth event record.
    static int32_t note_length(PackedEvent* data, int n)
    {
        // n drops only on event records, because && skips the decrement for continuation records.
        // The record behind the chosen event is read as a low and a high byte, so 0xD0 and 0x07
        // give 2000; that event must have a note record directly behind it.
        for (PackedEvent* r = data; r != nullptr && !is_end_record(*r); r = packed_next(r))
            if (!is_continuation(*r) && n-- == 0) {
                PackedEvent* c = packed_next(r);
                return c->position[1] | (c->position[2] << 8);
            }
        return -1;
    }
    // Rebuilds the stream with a length record behind event n. events_of leaves continuation
    // records out, so any the part already had are lost; call this before locking the part.
    static void add_note_record(TrackRecord* p, int n, int32_t length)
    {
        std::vector<TestEvent> events = events_of(p->data);
        PackedEvent* first = new_packed_stream(kPurposePartData);
        PackedEvent* at = first;
        for (int i = 0; i < static_cast<int>(events.size()); ++i) {
            PackedEvent r{};
            r.data1 = events[i].data1;
            set_packed_position(r, events[i].position);
            r.status = events[i].status;
            r.data2 = events[i].data2;
            at = put_packed(at, r);
            if (i == n) {
                PackedEvent c{};
                c.data1 = kContinuationMark;
                c.position[1] = static_cast<uint8_t>(length);
                c.position[2] = static_cast<uint8_t>(length >> 8);
                at = put_packed(at, c);
            }
        }
        PackedEvent end{};
        set_end_record(end);
        put_packed(at, end);
        free_packed_data(block_of_payload(p->data));
        p->data = first;
        scan_part_end(p, false);
    }
};

TEST_F(FreezeTest, NotesTakeTransposeVelocityAndLength)
{
    struct Case { uint8_t comp; int8_t shift; int8_t transpose; uint8_t note; uint8_t velocity; uint8_t out_note; uint8_t out_velocity; };
    // In the second row 100 grows to 150, is cut to 127 and then loses 20, which gives 107;
    // cutting only at the end would give 127. In the fourth row note 120 + 12 = 132 wraps to 4,
    // and velocity 120 + 10 = 130 is cut to 127.
    for (Case c : {Case{5, 0, 0, 60, 100, 60, 127},    // 150 % caps at 127
                   Case{5, -20, 0, 60, 100, 60, 107},  // then the shift
                   Case{1, -40, 0, 60, 100, 60, 1},    // below 0 gives 1
                   Case{0, 10, 12, 120, 120, 4, 127},  // wraps at 128, caps after the shift
                   Case{9, 0, 0, 60, 100, 60, 100}}) { // an index out of the table counts 100 %
        TrackRecord* p = plain_part(0, {{0, 0x90, c.note, c.velocity}});
        add_note_record(p, 0, 1000);
        p->velocity_comp = c.comp;
        p->velocity_shift = c.shift;
        p->transpose = c.transpose;
        p->length_comp = 7; // 200 %
        ASSERT_EQ(freeze_part_play_parameters(p), 1);
        auto events = events_of(p->data);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].data1, c.out_note) << int(c.comp);
        EXPECT_EQ(events[0].data2, c.out_velocity) << int(c.comp);
        EXPECT_EQ(note_length(p->data, 0), 2000);
        EXPECT_EQ(p->velocity_comp, 0);
        EXPECT_EQ(p->velocity_shift, 0);
        EXPECT_EQ(p->transpose, 0);
        EXPECT_EQ(p->length_comp, 0);
        delete_part(p, 0);
    }
}

TEST_F(FreezeTest, ParametersBecomeEventsAtTheStartAndChannelAndDelayApply)
{
    TrackRecord* p = plain_part(0, {{0, 0xC3, 5, 0}, {30, 0xB3, 1, 64}, {100, 0xF0, 0, 0}});
    p->program = 9;
    p->channel = 4;
    p->volume = 90;
    p->pan = 20;
    p->bank_lsb = 3;
    p->bank_msb = 1;
    p->delay = -50;
    ASSERT_EQ(freeze_part_play_parameters(p), 1);
    // Three events become seven. Bank controllers 0 and 32 must come before the program change,
    // because MIDI applies a bank at the next program change. The channel replaces the low four
    // bits of a status, 0xB3 to 0xB4, but in 0xF0 those bits are no channel.
    const std::vector<TestEvent> want = {
        {0, 0xB4, 0, 1}, {0, 0xB4, 32, 3}, {0, 0xB4, 7, 90}, {0, 0xB4, 10, 20},
        {0, 0xC4, 9, 0},   // the program change that was there, now with the part's program
        {0, 0xB4, 1, 64},  // 30 moved by -50 stops at 0
        {50, 0xF0, 0, 0},  // system messages keep their status
    };
    auto got = events_of(p->data);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].position, want[i].position) << i;
        EXPECT_EQ(got[i].status, want[i].status) << i;
        EXPECT_EQ(got[i].data1, want[i].data1) << i;
        EXPECT_EQ(got[i].data2, want[i].data2) << i;
    }
    EXPECT_EQ(p->program, -1);
    EXPECT_EQ(p->volume, -1);
    EXPECT_EQ(p->pan, -1);
    EXPECT_EQ(p->bank_lsb, -1);
    EXPECT_EQ(p->delay, 0);
    EXPECT_EQ(p->channel, 4) << "the channel stays";
}

TEST_F(FreezeTest, AudioPartsOnlyMoveByTheirDelay)
{
    // On a MIDI part these settings would also alter status, note and program; here only the
    // position changes, 100 + 20 = 120.
    TrackRecord* a = add_part(0, 1, 0, 1536, {{100, 0x90, 60, 100}});
    a->delay = 20;
    a->transpose = 5;
    a->program = 3;
    a->volume = -1;
    a->channel = 1;
    ASSERT_EQ(freeze_part_play_parameters(a), 1);
    auto got = events_of(a->data);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].position, 120);
    EXPECT_EQ(got[0].status, 0x90);
    EXPECT_EQ(got[0].data1, 60);
    EXPECT_EQ(a->delay, 0);
    EXPECT_EQ(a->transpose, 5) << "audio parts keep their other settings";
}

TEST_F(FreezeTest, TheCommandFreezesSelectedPartsAndGivesSharersTheirOwnData)
{
    TrackRecord* a = plain_part(0, {{0, 0x90, 60, 100}});
    // The copy shares a's data, so transposing it in place would change a as well.
    TrackRecord* b = copy_part_to(a, 0, 0, 3072, 1);
    ASSERT_NE(b, nullptr);
    b->transpose = 2;
    b->flags |= kRecordSelected;
    PackedEvent* shared = a->data;
    LinkRecorder::answer = 1; // go on
    ASSERT_EQ(freeze_play_parameters(), 1);
    EXPECT_EQ(LinkRecorder::questions, std::vector<std::string>{text(kTextFreezeShared)});
    EXPECT_EQ(a->data, shared);
    EXPECT_EQ(events_of(a->data)[0].data1, 60);
    EXPECT_NE(b->data, shared);
    EXPECT_EQ(b->flags & kRecordSharesData, 0);
    EXPECT_EQ(events_of(b->data)[0].data1, 62);
    EXPECT_NE(block_of_payload(shared)->purpose & kBlockInUse, 0);
    // the first answer cancels
    LinkRecorder::questions.clear();
    // b is still selected, but it now has its own data and neutral parameters, so the question is
    // raised by c alone.
    TrackRecord* c = copy_part_to(a, 0, 0, 6144, 1);
    c->flags |= kRecordSelected;
    c->transpose = 1;
    LinkRecorder::answer = 0;
    EXPECT_EQ(freeze_play_parameters(), 0);
    EXPECT_EQ(c->data, shared);
    EXPECT_EQ(c->transpose, 1);
}

TEST_F(FreezeTest, WithoutSelectedPartsTheFirstSelectedTrackIsFrozen)
{
    TrackRecord* a = plain_part(0, {{0, 0x90, 60, 100}});
    TrackRecord* locked = plain_part(3072, {{0, 0x90, 60, 100}});
    a->transpose = 1;
    locked->transpose = 1;
    locked->flags88 |= kRecordTimeLocked;
    // get_track takes the track index before the arrangement, the reverse of add_part.
    TrackRecord* track = get_track(0, 0);
    track->flags &= static_cast<uint8_t>(~kRecordSelected);
    get_track(1, 0)->flags &= static_cast<uint8_t>(~kRecordSelected);
    EXPECT_EQ(freeze_play_parameters(), 0) << "nothing selected";
    track->flags |= kRecordSelected;
    track->transpose = 7;
    track->program = 4;
    ASSERT_EQ(freeze_play_parameters(), 1);
    EXPECT_EQ(track->transpose, 0);
    EXPECT_EQ(track->program, -1);
    // 60 + 1 = 61, not 68: the track's own transpose of 7 is cleared without being added to the
    // notes.
    EXPECT_EQ(events_of(a->data)[0].data1, 61);
    EXPECT_EQ(events_of(locked->data)[0].data1, 60) << "time-locked parts are left out";
    EXPECT_EQ(locked->transpose, 1);
}

TEST_F(FreezeTest, AnExhaustedPoolLeavesThePartAsItWas)
{
    std::vector<TestEvent> many;
    for (int i = 0; i < 40; ++i) many.push_back({i, 0x90, 60, 100});
    TrackRecord* p = plain_part(0, many);
    p->transpose = 3;
    PackedEvent* old = p->data;
    FailingAllocator::budget = 0;
    // Takes blocks until dummy_block signals failure, then gives one back, so that the freeze can
    // start a new stream and run out partway through the 40 events. out_of_memory is cleared so
    // that the later check sees only the freeze's own failure.
    EventBlock* last = nullptr;
    for (EventBlock* b; (b = alloc_event_blocks(kPurposeFixed)) != &dummy_block;) last = b;
    free_event_block(last);
    out_of_memory = 0;
    const int32_t free_before = block_manager.free_count;
    EXPECT_EQ(freeze_part_play_parameters(p), 0);
    EXPECT_NE(out_of_memory, 0);
    // The part keeps its old stream until the new one is complete, and the equal free count shows
    // that a partial stream is returned.
    EXPECT_EQ(p->data, old);
    EXPECT_EQ(p->transpose, 3);
    EXPECT_EQ(events_of(p->data)[0].data1, 60);
    EXPECT_EQ(block_manager.free_count, free_before);
}

TEST_F(FreezeTest, ALockedPartKeepsItsTimeRecordsWhenFrozenDirectly)
{
    TrackRecord* p = plain_part(0, {{0, 0x90, 60, 100}});
    add_note_record(p, 0, 400);
    ASSERT_EQ(lock_part_time(p, kLockPart), 1);
    // Locking puts the time record between the event and its length record. It is copied by value
    // because the freeze may replace the stream.
    const PackedEvent time_record = *packed_next(p->data);
    p->length_comp = 2; // 50 %
    ASSERT_EQ(freeze_part_play_parameters(p), 1);
    PackedEvent* t = packed_next(p->data);
    EXPECT_EQ(std::memcmp(t, &time_record, sizeof time_record), 0);
    PackedEvent* n = packed_next(t);
    EXPECT_EQ(n->position[1] | (n->position[2] << 8), 200);
}
