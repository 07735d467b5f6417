// Recorded data placed into the parts of a track: mixed, replacing, extending, joining,
// new parts in the gaps and on new tracks, and the take finisher going through it.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include "../../song/tests/time_lock_fixture.h"
#include "sequencer/part_edits.h"
#include "sequencer/part_placing.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/takes.h"

namespace {

// Lays packed notes over a stretch of a track with place_part_data and compares the resulting
// parts by start, length and song position. The first fixture supplies the helpers: notes packs
// the data to place, song_positions reads the outcome back, expect_chains_sound checks the links,
// and use_up_blocks provokes a memory failure. The second fixture builds a recording by hand in an
// edit slot and in recorder_state, then lets take_to_part carry it to the same placer. Data handed
// to the placer becomes the placer's own, so the tests do not free it.
constexpr uint16_t kMix = kPlaceKindMix | kPlaceMixEvents;
constexpr uint16_t kReplace = kPlaceKindMix | kPlaceReplaceEvents;

class PartPlacingTest : public TimeLockTest {
protected:
    void SetUp() override
    {
        // The base fixture has to be set up before the track can be looked up; the pointer is
        // fetched afresh for each test.
        TimeLockTest::SetUp();
        track = get_track(0, 0);
    }
    // Positions count from the start of the placed range, not of the song: notes({0, 100}) placed
    // at 2000 sounds at 2000 and 2100. The stream takes event blocks, so a test that exhausts
    // memory must call this first.
    static PackedEvent* notes(std::initializer_list<int32_t> positions, uint8_t pitch = 70)
    {
        std::vector<TestEvent> events;
        for (int32_t at : positions) events.push_back({at, 0x90, pitch, 100});
        return make_data(events);
    }
    // Song positions of every note of the track, part by part.
    std::vector<std::vector<int32_t>> song_positions() const
    {
        std::vector<std::vector<int32_t>> out;
        for (TrackRecord* p : track_parts(track)) {
            out.emplace_back();
            // Event positions are relative to their part, so adding the start makes results
            // comparable even when a part was extended to the left. A part without events still
            // contributes an empty list.
            for (const TestEvent& e : events_of(p->data)) out.back().push_back(p->start + e.position);
        }
        return out;
    }
    // Both chains hold the parts in start order and link back to each other.
    static void expect_chains_sound(int16_t arrangement)
    {
        // The lowest value lets the first part pass whatever its start is; equal starts are
        // allowed after that.
        int32_t last = INT32_MIN;
        for (TrackRecord* p : chain_parts(arrangement)) {
            EXPECT_LE(last, p->start);
            last = p->start;
            // This reads through next without a null check, so the last part too must be followed
            // by a record in the arrangement's chain.
            EXPECT_EQ(p->next->prev, p);
        }
        for (int16_t t = 0; t < count_tracks(arrangement); ++t) {
            TrackRecord* back = get_track(t, arrangement);
            for (TrackRecord* p = back->part_next; p != nullptr; p = p->part_next) {
                EXPECT_EQ(p->part_back, back);
                // The walk begins at the track record itself, which is no part and has no
                // part_back; its start says nothing about order and is left out of the comparison.
                if (back->part_back != nullptr) { EXPECT_LE(back->start, p->start); }
                back = p;
            }
        }
    }
    // Every block of the manager taken, but spare ones given back; no new chunk comes.
    static void use_up_blocks(int spare = 0)
    {
        // The spare streams are taken while memory can still grow and given back after the
        // draining, so exactly their blocks are free afterwards. The drained blocks are not
        // returned here.
        std::vector<PackedEvent*> kept;
        for (int i = 0; i < spare; ++i) kept.push_back(new_packed_stream(kPurposePartData));
        // With no budget the manager cannot fetch another chunk, so the loop below ends when
        // alloc_event_blocks answers with dummy_block.
        FailingAllocator::budget = 0;
        while (alloc_event_blocks(kPurposeFixed) != &dummy_block) {
        }
        // Clears whatever the deliberate draining left in the flag, so that the test starts
        // without an error pending.
        out_of_memory = 0;
        for (PackedEvent* d : kept) free_packed_data(block_of_payload(d));
    }
    TrackRecord* track = nullptr;
};

TEST_F(PartPlacingTest, DataInsideOnePartIsMixedOrReplacesOnlyThere)
{
    struct Case {
        uint16_t mode;
        std::vector<int32_t> want; // song positions in the part afterwards
    };
    // The part's own notes lie at 1536, 2136 and 3500, and the placed range is 2000 to 2500.
    // Replacing therefore drops 2136 alone, while 1536 and 3500 lie outside the range and survive
    // both modes.
    for (const Case& c : {Case{kMix, {1536, 2000, 2100, 2136, 3500}}, Case{kReplace, {1536, 2000, 2100, 3500}}}) {
        TrackRecord* p = add_part(0, 0, 1536, 3072, {{0, 0x90, 60, 100}, {600, 0x90, 61, 100}, {1964, 0x90, 62, 100}});
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(place_part_data(2000, 500, 0, nullptr, 0, 0, notes({0, 100}), c.mode, 0), 1);
        ASSERT_EQ(track_parts(track).size(), 1u) << c.mode;
        EXPECT_EQ(p->start, 1536);
        EXPECT_EQ(p->length, 3072);
        EXPECT_EQ(song_positions()[0], c.want) << c.mode;
        EXPECT_EQ(p->lead_offset, 0);
        // The next case adds the same part again and expects a single one on the track.
        ASSERT_EQ(delete_part(p, 0), 1);
    }
}

TEST_F(PartPlacingTest, DataOverManyPartsMakesPartsBeforeBetweenAndAfterAndLosesNothing)
{
    TrackRecord* first = add_part(0, 0, 1536, 1536, {{10, 0x90, 60, 100}});
    TrackRecord* second = add_part(0, 0, 4608, 1536, {{20, 0x90, 60, 100}});
    // It spans 3000 to 4536 and so overlaps the gap at 3072 in time; the gap must still be filled,
    // because gaps are judged per track. It also sits among the made parts in the arrangement's
    // chain, whose order is checked at the end.
    add_part(0, 1, 3000, 1536); // another track's part stays where it is
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(place_part_data(0, 7680, 0, nullptr, 0, 0, notes({100, 2000, 3500, 5000, 7000}), kMix, 0), 1);
    auto parts = track_parts(track);
    ASSERT_EQ(parts.size(), 5u);
    EXPECT_EQ(parts[1], first);
    EXPECT_EQ(parts[3], second);
    std::vector<std::pair<int32_t, int32_t>> spans;
    for (TrackRecord* p : parts) spans.emplace_back(p->start, p->length);
    EXPECT_EQ(spans, (std::vector<std::pair<int32_t, int32_t>>{
                         {0, 1536}, {1536, 1536}, {3072, 1536}, {4608, 1536}, {6144, 1536}}));
    EXPECT_EQ(song_positions(), (std::vector<std::vector<int32_t>>{
                                    {100}, {1546, 2000}, {3500}, {4628, 5000}, {7000}}));
    // Comparing two truth values tests both directions: a made part must carry kUndoAdded, and the
    // two older parts must not.
    for (TrackRecord* p : parts)
        EXPECT_EQ(p->undo_flags == kUndoAdded, p != first && p != second) << "only the made parts are new for undo";
    expect_chains_sound(0);
}

TEST_F(PartPlacingTest, AGapWithoutEventsGetsNoPart)
{
    add_part(0, 0, 0, 1536);
    add_part(0, 0, 3072, 1536);
    // The gap from 1536 to 3072 receives neither note: 100 falls in the first part and 3200 in the
    // second. The expected 0 and 3072 are the notes add_part puts at a part's start when no events
    // are given.
    ASSERT_EQ(place_part_data(0, 4608, 0, nullptr, 0, 0, notes({100, 3200}), kMix, 0), 1);
    EXPECT_EQ(track_parts(track).size(), 2u);
    EXPECT_EQ(song_positions(), (std::vector<std::vector<int32_t>>{{0, 100}, {3072, 3200}}));
}

TEST_F(PartPlacingTest, APartStartingWhereTheTakeDoesIsExtendedByItsLead)
{
    TrackRecord* p = add_part(0, 0, 1536, 1536, {{0, 0x90, 60, 100}});
    // The take starts a bar earlier, its events from 384 ticks before the part.
    ASSERT_EQ(place_part_data(1152, 1920, 384, nullptr, 0, 0, notes({0, 500}), kMix, 0), 1);
    ASSERT_EQ(track_parts(track).size(), 1u);
    EXPECT_EQ(p->start, 1152);
    EXPECT_EQ(p->length, 1920);
    EXPECT_EQ(p->lead_offset, 384);
    // The old note stays at 1536 in the song although its part now begins at 1152, so its position
    // inside the part grew from 0 to 384. The placed notes count from 1152, giving 1152 and 1652.
    EXPECT_EQ(song_positions()[0], (std::vector<int32_t>{1152, 1536, 1652}));
    expect_chains_sound(0);
}

TEST_F(PartPlacingTest, AnExtendedPartWhoseDataAnotherPartSharesGetsItsOwnCopy)
{
    TrackRecord* p = add_part(0, 0, 1536, 1536, {{0, 0x90, 60, 100}});
    TrackRecord* ghost = add_part(0, 0, 6144, 1536, {});
    // The ghost's own stream loses its last owner when the pointer is replaced, so it is kept here
    // and freed by hand at the end.
    PackedEvent* shared = ghost->data;
    ghost->data = p->data;   // a ghost copy plays the same events
    ASSERT_EQ(place_part_data(1152, 1920, 384, nullptr, 0, 0, notes({0, 500}), kMix, 0), 1);
    EXPECT_EQ(p->start, 1152);
    // Extending to the left shifts the stored events by 384; done in the shared stream, that would
    // move the ghost's note as well.
    EXPECT_NE(p->data, ghost->data);
    ASSERT_EQ(events_of(ghost->data).size(), 1u);
    EXPECT_EQ(events_of(ghost->data)[0].position, 0);   // the ghost's events did not move
    EXPECT_EQ(song_positions()[0], (std::vector<int32_t>{1152, 1536, 1652}));
    free_packed_data(block_of_payload(shared));
    expect_chains_sound(0);
}

TEST_F(PartPlacingTest, JoiningMakesOnePartOfTheOverlappedOnes)
{
    TrackRecord* p = add_part(0, 0, 0, 1536, {{10, 0x90, 60, 100}});
    add_part(0, 0, 1536, 1536, {{20, 0x90, 61, 100}});
    // The range 1000 to 2000 touches both parts, so they merge into one from 0 to 3072. The second
    // part's note keeps its place in the song: 1536 + 20 = 1556.
    ASSERT_EQ(place_part_data(1000, 1000, 0, nullptr, 0, 0, notes({0}),
                              kPlaceKindJoin | kPlaceMixEvents, 0), 1);
    ASSERT_EQ(track_parts(track).size(), 1u);
    EXPECT_EQ(p->length, 3072);
    EXPECT_EQ(song_positions()[0], (std::vector<int32_t>{10, 1000, 1556}));
    expect_chains_sound(0);
}

TEST_F(PartPlacingTest, TheUndoRecordersHearOfJoinedAwayAndNewParts)
{
    // Static storage lets the captureless lambdas reach the lists; it also outlives a run of the
    // test, hence the clearing.
    static std::vector<int32_t> removed, added;
    removed.clear();
    added.clear();
    part_edit_undo.remove = [](TrackRecord* part) -> int16_t {
        // The start is noted before the deletion, since the record must not be read after it.
        removed.push_back(part->start);
        return delete_part(part, part->arrangement);
    };
    part_edit_undo.mark_added = [](TrackRecord* part) -> int16_t {
        added.push_back(part->start);
        return 1;
    };
    add_part(0, 0, 0, 1536, {{10, 0x90, 60, 100}});
    add_part(0, 0, 1536, 1536, {{20, 0x90, 61, 100}});
    EXPECT_EQ(place_part_data(1000, 1000, 0, nullptr, 0, 0, notes({0}), kPlaceKindJoin | kPlaceMixEvents, 0), 1);
    // The range lies beyond the joined part's end at 3072, so a new part is made, and it is the
    // one addition reported. The join reports just the removal of the part at 1536, because the
    // first part lives on.
    EXPECT_EQ(place_part_data(5000, 500, 0, nullptr, 0, 0, notes({0}), kMix, 0), 1);
    reset_part_edit_undo();
    EXPECT_EQ(removed, std::vector<int32_t>{1536});
    EXPECT_EQ(added, std::vector<int32_t>{5000});
}

TEST_F(PartPlacingTest, NewPartsKeepOnlyShortOffsetsAndANewTrackGetsItsName)
{
    struct Case {
        int32_t pre;
        int16_t want;
    };
    // The last argument becomes the new part's lead_offset below 768; from 768 on, 0 is stored
    // instead. Multiplying it by 8 merely gives each case its own place in the song.
    for (const Case& c : {Case{100, 100}, Case{767, 767}, Case{768, 0}, Case{2000, 0}}) {
        ASSERT_EQ(place_part_data(c.pre * 8, 1536, 0, nullptr, 0, 0, notes({0}), kMix, c.pre), 1);
        TrackRecord* made = find_part_at(c.pre * 8, 0, 0);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->lead_offset, c.want) << c.pre;
        EXPECT_EQ(made->flags & (kRecordWorkMark | kRecordSelected), kRecordWorkMark | kRecordSelected);
        EXPECT_EQ(made->undo_flags, kUndoAdded);
        ASSERT_EQ(delete_part(made, 0), 1);
    }
    // Makes sure the placement below has to create the track instead of finding one.
    ASSERT_EQ(get_track(3, 0), nullptr);
    ASSERT_EQ(place_part_data(0, 1536, 0, nullptr, 3, 0, notes({5}), kMix, 0), 1);
    TrackRecord* made = get_track(3, 0);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->name, text(kTextNewTrackName).c_str());
    ASSERT_EQ(track_parts(made).size(), 1u);
    EXPECT_EQ(events_of(track_parts(made)[0]->data)[0].position, 5);
    expect_chains_sound(0);
}

TEST_F(PartPlacingTest, OutOfMemoryFailsAndThePartKeepsItsData)
{
    TrackRecord* p = add_part(0, 0, 0, 1536, {{10, 0x90, 60, 100}});
    PackedEvent* kept = p->data;
    // Packed before the blocks run out, since the stream needs blocks itself.
    PackedEvent* data = notes({100, 2000});
    use_up_blocks();
    EXPECT_EQ(place_part_data(0, 3072, 0, nullptr, 0, 0, data, kMix, 0), 0);
    // The same pointer shows that the old stream is not given up before its replacement exists.
    // The gap after 1536, where the note at 2000 would go, gets no part either.
    EXPECT_EQ(p->data, kept);
    EXPECT_EQ(song_positions(), std::vector<std::vector<int32_t>>{{10}});
}

// The take finisher through the placer: a take merged into the part it falls on, and a
// cycle take whose laps were kept as the slot's run.
class TakePlacingTest : public PartPlacingTest {
protected:
    void SetUp() override
    {
        PartPlacingTest::SetUp();
        recorder_state = RecorderState{};
        reset_take_link();
        // Installed after the link is reset, so that take_to_part reaches the real placer.
        install_part_placing();
        arrangement_link.left_locator = [] { return int32_t{1536}; };
        arrangement_link.right_locator = [] { return int32_t{6144}; };
    }
    void TearDown() override
    {
        for (int16_t s : slot_record_state.record_slots)
            if (s >= 0 && edit_slot_table.in_use[s] != 0) {
                free_slot_long_data(s);
                free_event_list_nodes(get_edit_list(s));
                free_edit_slot(s);
            }
        recorder_state = RecorderState{};
        PartPlacingTest::TearDown();
    }
    void record(std::initializer_list<int32_t> positions, int32_t range_start)
    {
        int16_t slot = 0;
        ASSERT_NE(alloc_edit_slot(&slot), nullptr);
        set_slot_range_start(*get_edit_list(slot), range_start);
        // Positions here are song positions. Each node goes in before the tail, so the list keeps
        // the caller's order and the positions must be given ascending.
        for (int32_t at : positions) {
            EventNode* n = new_event_node();
            std::memset(static_cast<void*>(n), 0, sizeof *n);
            n->position = at;
            n->status = 0x90;
            n->data1 = 64;
            n->data2 = 90;
            n->flags = kNodeHasLength;
            n->length = 96;
            n->part = track;
            insert_event_before(get_list_tail(slot), n);
        }
        // Index 0 ties the slot to its target track and is the number the tests pass to
        // take_to_part.
        slot_record_state.record_slots[0] = slot;
        recorder_state.record_target[0] = track;
    }
};

TEST_F(TakePlacingTest, ATakeOnAPartIsMixedIntoIt)
{
    TrackRecord* p = add_part(0, 0, 0, 6144, {{10, 0x90, 60, 100}});
    record({1600, 3000}, 1536);
    recorder_state.transport_flags = kTransportPunch;
    recorder_state.record_start = 1536;
    recorder_state.record_stop = 3072;
    ASSERT_EQ(take_to_part(0), 1);
    ASSERT_EQ(track_parts(track).size(), 1u);
    EXPECT_EQ(song_positions()[0], (std::vector<int32_t>{10, 1600, 3000}));
    EXPECT_EQ(p->length, 6144);
}

TEST_F(TakePlacingTest, CycleLapsKeptAsTheRunBecomeOnePartOverTheCycle)
{
    record({1536, 1700}, 1536);
    EventNode* lap = new_event_node();
    std::memset(static_cast<void*>(lap), 0, sizeof *lap);
    lap->position = 2000;
    lap->status = 0x90;
    lap->data1 = 65;
    lap->data2 = 80;
    lap->flags = kNodeHasLength;
    lap->length = 96;
    lap->part = track;
    // The run is handed over separately from the slot's list. The result holds just its note at
    // 2000, so the slot's notes at 1536 and 1700 are not placed when a run was kept.
    recorder_state.saved_run[0] = lap;
    recorder_state.cycle_passes[0] = 3;
    recorder_state.transport_flags = kTransportCycle;
    recorder_state.record_start = 1536;
    recorder_state.record_stop = 2500;
    ASSERT_EQ(take_to_part(0), 1);
    ASSERT_EQ(track_parts(track).size(), 1u);
    EXPECT_EQ(track_parts(track)[0]->start, 1536);
    // The part spans the locators, 1536 to 6144, even though recording stopped at 2500.
    EXPECT_EQ(track_parts(track)[0]->length, 6144 - 1536);
    EXPECT_EQ(song_positions()[0], std::vector<int32_t>{2000});
}

TEST_F(TakePlacingTest, AFailedPlacementFreesTheTakeOnce)
{
    add_part(0, 0, 0, 6144, {{10, 0x90, 60, 100}});
    record({1600}, 1536);
    recorder_state.record_start = 1536;
    recorder_state.record_stop = 3072;
    // The packing gets the one block left; the placer then finds none for the mixed data
    // and frees the take, which the finisher must not free again.
    use_up_blocks(1);
    const int32_t free_before = block_manager.free_count;
    EXPECT_EQ(take_to_part(0), 0);
    // A lost block would leave the count lower, and one freed twice would not leave it unchanged.
    EXPECT_EQ(block_manager.free_count, free_before) << "the take's block went back once";
    out_of_memory = 0;
    EXPECT_EQ(song_positions()[0], std::vector<int32_t>{10});
}

}  // namespace
