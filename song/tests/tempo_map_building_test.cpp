/*
 * Checks the round trip between a tempo map and an edit slot, the installing of a map built from a
 * slot, the merging of a part's tempo changes and the alignment of signatures to bars. Most tests
 * build a map for arrangement 0, turn it into slot nodes or add nodes by hand, run one operation
 * and compare the map or slot as a list of MapEntry. Hooks in the install and song links record
 * mode switches, conversions and status bits. Those records and the pending map are globals, so
 * they are reset around each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>
#include "song/time/tempo_map_building.h"
#include "tempo_map_fixture.h"

namespace {

// Receives the install hooks' calls. The members are static because the hooks are plain functions
// with no object to write to.
struct Recorded {
    static inline std::vector<int16_t> modes;
    static inline int converted = 0;
    static inline int32_t values_seen[4];
    static inline int32_t time_values[4];
    static void set_mode(int16_t mode, const TempoMapRecord*) { modes.push_back(mode); }
    // Copies the time values at the moment of the call, so a test can tell what the conversion saw
    // from what is there after the install.
    static void convert(int16_t) { converted++; std::copy(time_values, time_values + 4, values_seen); }
};

// Read and written by the song link's lambdas, which capture nothing and so need variables that
// outlive SetUp.
bool in_timer = false;
uint16_t status_bits = 0;

class TempoMapBuildingTest : public TempoMapTest {
protected:
    void SetUp() override
    {
        TempoMapTest::SetUp();
        reset_tempo_install_link();
        Recorded::modes.clear();
        Recorded::converted = 0;
        tempo_install_link.set_tempo_mode = Recorded::set_mode;
        tempo_install_link.convert_time_locked = Recorded::convert;
        in_timer = false;
        status_bits = 0;
        song_link.in_timer_task = [] { return in_timer; };
        song_link.set_status_bits = [](uint16_t bits) { status_bits |= bits; };
    }
    void TearDown() override
    {
        // A map still parked when a test ends is in no arrangement, so its block chain is freed
        // here, before the base fixture takes down the song memory.
        if (pending_tempo_map != nullptr)
            free_block_chain(block_of_payload(pending_tempo_map));
        pending_tempo_map = nullptr;
        pending_tempo_arrangement = -1;
        time_locked_follow_map = 0;
        reset_tempo_install_link();
        for (int16_t s = 0; s < kEditSlots; ++s)
            free_edit_slot(s);
        TempoMapTest::TearDown();
    }
    static std::vector<MapEntry> records()
    {
        std::vector<MapEntry> out;
        // The end record is not part of the result, so expected lists leave it out.
        for (const TempoMapRecord* r = map(); r != nullptr && !is_end_record(r); r = next_record(r))
            out.push_back({r->position, r->kind, r->kind == kMapTempo ? tempo_value(r) : signature_value(r)});
        return out;
    }
    static std::vector<MapEntry> slot_nodes(int16_t slot)
    {
        std::vector<MapEntry> out;
        // Only the tail sentinel has no next node, so the walk stops before it.
        for (EventNode* n = get_edit_list(slot)->next; n->next != nullptr; n = n->next)
            out.push_back({n->position, n->status, n->status == kMapTempo ? node_tempo(*n) : n->value});
        return out;
    }
    static EventNode* add_node(int16_t slot, int32_t position, uint8_t status, int32_t value)
    {
        EventNode* n = new_event_node();
        std::memset(static_cast<void*>(n), 0, sizeof *n);
        n->position = position;
        n->status = status;
        if (status == kMapTempo)
            set_node_tempo(*n, value);
        else if (status == kPartTempoEvent) {
            // The tempo is split over three bytes, lowest first: 95000 is 0x017318, stored as
            // 0x18, 0x73, 0x01.
            n->data1 = uint8_t(value);
            n->data2 = uint8_t(value >> 8);
            n->data3 = uint8_t(value >> 16);
        } else
            n->value = int16_t(value);
        // Searching from position + 1 puts the new node behind those already at the same position,
        // so a signature added at 0 after a tempo at 0 stays second.
        insert_node_before(find_event_at(get_list_tail(slot), position + 1), n);
        return n;
    }
};

bool same(const std::vector<MapEntry>& a, const std::vector<MapEntry>& b)
{
    // Comparing sizes first keeps the loop from indexing past the end of b.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].position != b[i].position || a[i].kind != b[i].kind || a[i].value != b[i].value) return false;
    return true;
}

TEST_F(TempoMapBuildingTest, MapToSlotAndBackKeepsEveryRecordAcrossBlocks)
{
    std::vector<MapEntry> entries{{0, kMapTempo, 120000}, {0, kMapSignature, 0x0304}};
    // An ASSERT inside a helper only leaves the helper; this macro also ends the test, so nothing
    // below runs on a half-built map.
    ASSERT_NO_FATAL_FAILURE(build({entries[0], entries[1]}));
    int16_t slot = tempo_map_to_slot(0);
    ASSERT_GE(slot, kPlayerSlots);
    EXPECT_TRUE(same(slot_nodes(slot), entries));
    // The slot survives the install, so the test has to free it itself.
    EXPECT_EQ(install_tempo_map(slot, 0), 1);
    EXPECT_TRUE(same(records(), entries));
    free_edit_slot(slot);

    // 40 records need two blocks, and come back in order through the link
    for (int i = 1; i < 40; ++i)
        entries.push_back({i * 768, kMapTempo, 60000 + i * 1000});
    ASSERT_NO_FATAL_FAILURE(buildFrom(entries.begin(), entries.end()));
    slot = tempo_map_to_slot(0);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(slot_nodes(slot).size(), entries.size());
    // a node of another kind is not written into the map
    add_node(slot, 100, 0x90, 0);
    EXPECT_EQ(install_tempo_map(slot, 0), 1);
    EXPECT_TRUE(same(records(), entries));
    // A forward link shows that the map really spans more than one block; otherwise the comparison
    // above would not have tested the crossing.
    EXPECT_NE(block_of_payload(map())->forward, nullptr);
    EXPECT_EQ(Recorded::modes, (std::vector<int16_t>{1, 1}));  // master track on: no switch back
}

TEST_F(TempoMapBuildingTest, InstallSwitchesToFixedTempoAndConvertsTimeLockedTracks)
{
    ASSERT_NO_FATAL_FAILURE(build({{0, kMapTempo, 100000}, {0, kMapSignature, 0x0404}}));
    // With the master track off, the install switches to mode 1 and then back to 0, which is the
    // {1, 0} expected below.
    master_track_switch = 0;
    time_locked_follow_map = 1;
    const int32_t values[4] = {1, 2, 3, 4};
    std::copy(values, values + 4, Recorded::time_values);
    tempo_install_link.time_values = Recorded::time_values;
    const int16_t slot = tempo_map_to_slot(0);
    EXPECT_EQ(install_tempo_map(slot, int16_t(0 | kDeferWhileMasterTrack)), 1);  // deferral needs the master track
    EXPECT_EQ(Recorded::modes, (std::vector<int16_t>{1, 0}));
    EXPECT_EQ(Recorded::converted, 1);
    // The conversion must run with the time values at zero, and the originals 1 to 4 must be back
    // afterwards. The two checks below would fail if they were not restored.
    EXPECT_EQ(Recorded::values_seen[0] | Recorded::values_seen[3], 0);
    EXPECT_EQ(Recorded::time_values[0], 1);
    EXPECT_EQ(Recorded::time_values[3], 4);
    EXPECT_EQ(pending_tempo_map, nullptr);
}

TEST_F(TempoMapBuildingTest, InstallIsParkedWhileTheTaskRunsOrTheMasterTrackPlays)
{
    ASSERT_NO_FATAL_FAILURE(build({{0, kMapTempo, 100000}, {0, kMapSignature, 0x0404}}));
    uint8_t* old = arrangement_table.tempo_maps[0];
    int16_t slot = tempo_map_to_slot(0);
    // A different tempo in the slot tells the new map (90000) from the one in place (100000).
    set_node_tempo(*get_edit_list(slot)->next, 90000);

    in_timer = true;
    // Parking counts as success: the result is 1 even though the arrangement keeps its old map
    // until the pending one is installed.
    EXPECT_EQ(install_tempo_map(slot, 0), 1);
    EXPECT_EQ(arrangement_table.tempo_maps[0], old);
    EXPECT_EQ(tempo_value(map()), 100000);
    ASSERT_NE(pending_tempo_map, nullptr);
    EXPECT_EQ(status_bits & kStatusTempoMapPending, kStatusTempoMapPending);
    EXPECT_TRUE(Recorded::modes.empty());

    // a second parked map replaces the first without leaking it
    in_timer = false;
    // The slot's nodes already exist, so any change in the count comes from the maps: the second
    // parked map takes as many blocks as the first gives back.
    const int32_t free_before = available_blocks();
    EXPECT_EQ(install_tempo_map(slot, int16_t(0 | kDeferWhileMasterTrack)), 1);
    EXPECT_EQ(available_blocks(), free_before);
    EXPECT_EQ(arrangement_table.tempo_maps[0], old);

    // Installs although the master track is still on, since the deferral applies only to the first
    // attempt. A second call finds nothing parked and returns 0.
    EXPECT_EQ(install_pending_tempo_map(), 1);
    EXPECT_EQ(pending_tempo_map, nullptr);
    EXPECT_EQ(tempo_value(map()), 90000);
    EXPECT_EQ(install_pending_tempo_map(), 0);
}

TEST_F(TempoMapBuildingTest, RunningOutOfBlocksLeavesTheDefaultMap)
{
    ASSERT_NO_FATAL_FAILURE(build({{0, kMapTempo, 100000}, {0, kMapSignature, 0x0304}}));
    const int16_t slot = tempo_map_to_slot(0);
    // These bring the slot to 31 records, more than the single block left free below can hold.
    // They are added now because nodes may need new memory, which is refused later.
    for (int i = 1; i < 30; ++i) add_node(slot, i * 100, kMapTempo, 70000);
    // use up every block but one
    FailingAllocator::budget = 0;
    std::vector<EventBlock*> held;
    // With the budget at 0 no new memory comes in, so the loop drains the free blocks until the
    // manager answers with dummy_block, its sign of failure.
    for (EventBlock* b = alloc_event_blocks(kPurposePartData); b != &dummy_block; b = alloc_event_blocks(kPurposePartData))
        held.push_back(b);
    // Draining the pool may itself raise the flag; clearing it makes the later check speak for the
    // install alone.
    out_of_memory = 0;
    free_event_block(held.back());
    held.pop_back();

    EXPECT_EQ(install_tempo_map(slot, 0), 0);
    EXPECT_NE(out_of_memory, 0);
    ASSERT_NE(map(), nullptr);
    EXPECT_TRUE(same(records(), {{0, kMapTempo, kDefaultTempo}, {0, kMapSignature, kDefaultSignature}}));
    for (EventBlock* b : held) free_event_block(b);
}

TEST_F(TempoMapBuildingTest, MapToSlotFailsCleanlyWithoutNodes)
{
    ASSERT_NO_FATAL_FAILURE(build({{0, kMapTempo, 100000}, {0, kMapSignature, 0x0304}}));
    EXPECT_EQ(tempo_map_to_slot(-1), -1);
    // The map was built from nodes on the stack, so no event node has been taken from the pool yet
    // and the first request must fail.
    FailingAllocator::budget = 0;
    // the node pool cannot be made: no slot stays in use
    std::vector<EventBlock*> held;
    for (EventBlock* b = alloc_event_blocks(kPurposePartData); b != &dummy_block; b = alloc_event_blocks(kPurposePartData))
        held.push_back(b);
    EXPECT_EQ(tempo_map_to_slot(0), -1);
    // The failed call has to give back the slot it took, or each failure would use up one more.
    EXPECT_EQ(slots_in_use(), 0);
    for (EventBlock* b : held) free_event_block(b);
}

TEST_F(TempoMapBuildingTest, PartTempoChangesMergeIntoTheCurrentMap)
{
    ASSERT_NO_FATAL_FAILURE(build({{0, kMapTempo, 100000},
                                   {0, kMapSignature, 0x0404},
                                   {1536, kMapTempo, 110000},
                                   {3072, kMapTempo, 130000},
                                   {9000, kMapTempo, 140000}}));
    int16_t part_slot = 1;
    ASSERT_NE(alloc_edit_slot(&part_slot), nullptr);
    add_node(part_slot, 0, kPartTempoEvent, 95000);
    add_node(part_slot, 200, 0x90, 60);
    add_node(part_slot, 2000, kPartTempoEvent, 125000);
    EventNode* taken = add_node(part_slot, 2500, kPartTempoEvent, 50000);
    taken->flags = kMergedTempoFlag;  // already merged: left alone
    add_node(part_slot, 8000, kPartTempoEvent, 150000);  // beyond to

    // Map tempos inside 1000 to 4000 (1536 and 3072) give way to the part's change at 2000, while
    // 9000 lies outside and stays. The part's tempo at 0 is taken although it is before the range,
    // and replaces the map's first tempo.
    EXPECT_EQ(merge_part_tempo_events(get_edit_list(part_slot), 1000, 4000), 0);
    EXPECT_TRUE(same(records(), {{0, kMapTempo, 95000},
                                 {0, kMapSignature, 0x0404},
                                 {2000, kMapTempo, 125000},
                                 {9000, kMapTempo, 140000}}));
    // the merged changes left the part; the others stayed
    std::vector<int32_t> left;
    for (EventNode* n = get_edit_list(part_slot)->next; n->next != nullptr; n = n->next) left.push_back(n->position);
    EXPECT_EQ(left, (std::vector<int32_t>{200, 2500, 8000}));
    // Only the part's own slot remains, so any slot used for the merge has been released.
    EXPECT_EQ(slots_in_use(), 1);

    // a list without tempo changes leaves the map alone
    uint8_t* before = arrangement_table.tempo_maps[0];
    int16_t plain = 1;
    alloc_edit_slot(&plain);
    add_node(plain, 10, 0x90, 60);
    EXPECT_EQ(merge_part_tempo_events(get_edit_list(plain), 0, 100000), 0);
    // The same pointer, not just equal records, shows that no new map was installed.
    EXPECT_EQ(arrangement_table.tempo_maps[0], before);
}

TEST_F(TempoMapBuildingTest, PositionZeroTempoWithoutAFirstTempoBecomesTheFirstRecord)
{
    // This map opens with a signature and has no tempo at 0. The merged tempo must go in ahead of
    // that signature. The signature at 100 lies inside the merged range but stays, because only
    // tempos are replaced.
    ASSERT_NO_FATAL_FAILURE(build({{0, kMapSignature, 0x0404}, {100, kMapSignature, 0x0304}, {768, kMapTempo, 90000}}));
    int16_t part_slot = 1;
    alloc_edit_slot(&part_slot);
    add_node(part_slot, 0, kPartTempoEvent, 95000);
    merge_part_tempo_events(get_edit_list(part_slot), 0, 500);
    EXPECT_TRUE(same(records(), {{0, kMapTempo, 95000},
                                 {0, kMapSignature, 0x0404},
                                 {100, kMapSignature, 0x0304},
                                 {768, kMapTempo, 90000}}));
}

TEST_F(TempoMapBuildingTest, SignaturesAlignToWholeBarsOfThePreviousSignature)
{
    int16_t slot = 1;
    alloc_edit_slot(&slot);
    // An empty slot is the case with nothing to align, and returns 0.
    EXPECT_EQ(align_signatures_to_bars(slot), 0);
    add_node(slot, 0, kMapTempo, 120000);
    add_node(slot, 0, kMapSignature, 0x0404);
    add_node(slot, 1800, kMapTempo, 100000);
    add_node(slot, 2000, kMapSignature, 0x0304);   // 4/4 bars: to 1536, before the tempo at 1800
    add_node(slot, 2700, kMapSignature, 0x0500);   // no denominator: skipped
    add_node(slot, 4000, kMapSignature, 0x0708);   // 3/4 bars of 1152 from 1536: to 3840
    add_node(slot, 5000, kMapSignature, 0x0208);   // 7/8 bars of 1344 from 3840: to 3840
    // Positions round down to a bar line counted from the last valid signature: 4000 is 2464 past
    // 1536, two whole bars of 1152, giving 1536 + 2304 = 3840. The entry at 2700 keeps its place
    // and does not become the reference. At 5000 only 1160 of 1344 ticks have passed, so that
    // signature falls back to 3840, behind the one already there.
    EXPECT_EQ(align_signatures_to_bars(slot), 1);
    EXPECT_TRUE(same(slot_nodes(slot), {{0, kMapTempo, 120000},
                                        {0, kMapSignature, 0x0404},
                                        {1536, kMapSignature, 0x0304},
                                        {1800, kMapTempo, 100000},
                                        {2700, kMapSignature, 0x0500},
                                        {3840, kMapSignature, 0x0708},
                                        {3840, kMapSignature, 0x0208}}));
}

}  // namespace
