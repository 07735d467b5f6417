/*
 * Checks the tempo map of an arrangement: creation from a template, growth over chained event
 * blocks, conversion to and from list nodes, and the search for the bar that holds a position.
 * node_to_map_record writes one record and returns the place for the next, so a map is built by
 * passing that result on, and it is read by walking from the first record to the end record. Tests
 * that need an empty pool set the allocator's budget to 0, draw blocks until dummy_block comes
 * back, and then clear out_of_memory before the call they examine.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>
#include "song/time/bar_position.h"
#include "tempo_map_fixture.h"

namespace {

TEST_F(TempoMapTest, ANewMapHoldsTheDefaultTempoAndSignature)
{
    ASSERT_EQ(create_tempo_map(3), 1);
    const uint8_t* payload = arrangement_table.tempo_maps[3];
    EXPECT_EQ(std::memcmp(payload, kDefaultTempoMap, kDefaultMapBytes), 0);
    EXPECT_EQ(block_of_payload(const_cast<uint8_t*>(payload))->purpose & kPurposeMask, kPurposeTempoMap);
    ASSERT_NE(first_tempo_of(3), nullptr);
    EXPECT_EQ(tempo_value(first_tempo_of(3)), 120000);
    ASSERT_NE(first_signature_of(3), nullptr);
    EXPECT_EQ(signature_value(first_signature_of(3)), 0x0404);
    EXPECT_EQ(next_map_record(first_signature_of(3), kMapAnyKind), nullptr);
    EXPECT_EQ(free_tempo_map(3), 1);
    // With the table entry null, the second free has no map to give back and answers 0.
    arrangement_table.tempo_maps[3] = nullptr;
    EXPECT_EQ(free_tempo_map(3), 0);
    EXPECT_EQ(create_tempo_map(-1), 0);
    EXPECT_EQ(create_tempo_map(kArrangements), 0);

    // the default-song loader's template takes the default's place
    uint8_t loaded[kDefaultMapBytes];
    std::memcpy(loaded, kDefaultTempoMap, sizeof loaded);
    // Byte 4 follows the position and is the lowest byte of the first tempo, so 0x01D4C0 (120000)
    // becomes 0x01D460.
    loaded[4] = 0x60;  // 0x01D460: 119904
    set_tempo_map_template(loaded);
    ASSERT_EQ(create_tempo_map(3), 1);
    EXPECT_EQ(tempo_value(first_tempo_of(3)), 0x01D460);
    set_tempo_map_template(nullptr);
    free_tempo_map(3);
    arrangement_table.tempo_maps[3] = nullptr;
}

TEST_F(TempoMapTest, NoBlockForANewMapAnswersZeroAndSetsTheFlag)
{
    FailingAllocator::budget = 0;
    while (alloc_event_blocks(kPurposePartData) != &dummy_block) {
    }
    // Cleared after the draining, so a non-zero value below can only come from create_tempo_map.
    out_of_memory = 0;
    EXPECT_EQ(create_tempo_map(2), 0);
    EXPECT_NE(out_of_memory, 0);
    EXPECT_EQ(arrangement_table.tempo_maps[2], nullptr);
}

TEST_F(TempoMapTest, FreeingAMapGivesBackEveryBlock)
{
    std::vector<MapEntry> entries;
    for (int32_t k = 0; k < 60; ++k)
        entries.push_back({k * 100, kMapTempo, 120000});
    buildFrom(entries.begin(), entries.end());
    // 60 tempo records and the end record take 24 + 24 + 13 places, hence three blocks.
    EXPECT_EQ(stream_length(block_of_payload(map())), 3);
    const int32_t before = count_free_blocks(block_manager, nullptr);
    EXPECT_EQ(free_tempo_map(0), 1);
    EXPECT_EQ(count_free_blocks(block_manager, nullptr), before + 3);
}

TEST_F(TempoMapTest, TheBuilderChainsBlocksAndKeepsPositionsFromReadingAsLinks)
{
    std::vector<MapEntry> entries{{0, kMapTempo, 120000}, {0, kMapSignature, 0x0404}};
    // These positions have 0xFFFF in their low 16 bits, and 65535 is stored as 65534. Odd k gives
    // a tempo, even k a 3/4 signature.
    for (int32_t k = 1; k <= 50; ++k)
        entries.push_back({k * 65536 - 1, k % 2 != 0 ? kMapTempo : kMapSignature, k % 2 != 0 ? 60000 + k : 0x0304});
    buildFrom(entries.begin(), entries.end());

    std::vector<int32_t> positions;
    const TempoMapRecord* r = map();
    // The end record answers itself instead of null, so the walk has to test is_end_record; the
    // guard keeps a broken chain from looping forever.
    for (int guard = 0; guard < 100 && !is_end_record(r); ++guard) {
        positions.push_back(r->position);
        r = next_record(r);
        ASSERT_NE(r, nullptr);
    }
    EXPECT_EQ(next_record(r), r) << "the end record answers itself";
    ASSERT_EQ(positions.size(), entries.size());
    for (size_t i = 2; i < entries.size(); ++i)
        EXPECT_EQ(positions[i], entries[i].position - 1) << "65535, 131071, ... go one tick earlier";

    int tempos = 0;
    for (const TempoMapRecord* t = first_map_record(map(), kMapTempo); t != nullptr; t = next_map_record(t, kMapTempo))
        ++tempos;
    // One tempo at position 0 and 25 more for the odd k from 1 to 49.
    EXPECT_EQ(tempos, 26);
    EXPECT_EQ(tempo_value(next_map_record(first_map_record(map(), kMapTempo), kMapTempo)), 60001);
}

TEST_F(TempoMapTest, OtherNodesLeaveThePlaceForTheNextRecord)
{
    build({});
    TempoMapRecord* place = map();
    EventNode node{};
    // A null next marks the tail of a list, so the node points to itself to pass as an ordinary
    // event.
    node.next = &node;
    node.status = 0x90;
    node.position = 10;
    EXPECT_EQ(node_to_map_record(&node, place), place);
    node.status = kMapSignature;
    // The numerator is the high byte and the denominator the low byte: 6/8 is stored as 8, then 6.
    node.value = 0x0608;
    TempoMapRecord* next = node_to_map_record(&node, place);
    EXPECT_EQ(next, place + 1);
    EXPECT_EQ(place->position, 10);
    EXPECT_EQ(place->value[0], 8);
    EXPECT_EQ(place->value[1], 6);
    EXPECT_EQ(place->kind, kMapSignature);
}

TEST_F(TempoMapTest, RecordsAndListNodesConvertBothWays)
{
    build({{96, kMapTempo, 0x0ABCDE}, {0, kMapSignature, 0x0C08}});
    for (const TempoMapRecord* r = map(); !is_end_record(r); r = next_record(r)) {
        EventNode node{};
        // Leftovers in the node, to show that the conversion clears both fields.
        node.data1 = 5;
        node.flags = 0x40;
        map_record_to_node(r, &node);
        EXPECT_EQ(node.position, r->position);
        EXPECT_EQ(node.status, r->kind);
        EXPECT_EQ(node.data1, 0);
        EXPECT_EQ(node.flags, 0);
        node.next = &node;
        TempoMapRecord copy[2] = {};  // the builder looks at the place after the record
        EXPECT_EQ(node_to_map_record(&node, copy), copy + 1);
        EXPECT_EQ(std::memcmp(copy, r, sizeof copy[0]), 0);
    }
    EventNode tempo{};
    map_record_to_node(map(), &tempo);
    EXPECT_EQ(node_tempo(tempo), 0x0ABCDE);
    EXPECT_EQ(uint16_t(tempo.value), 0xBCDE);
    EXPECT_EQ(tempo.aux, 0x0A);

    TempoMapRecord r{0, {0, 0, 0}, kMapTempo};
    // Three bytes hold the tempo, so the top byte 0x12 is dropped and must not spill into kind.
    set_tempo_value(&r, 0x12345678);
    EXPECT_EQ(r.value[0], 0x78);
    EXPECT_EQ(r.value[1], 0x56);
    EXPECT_EQ(r.value[2], 0x34);
    EXPECT_EQ(r.kind, kMapTempo);
    EXPECT_EQ(tempo_value(&r), 0x345678);
}

// One lookup in ticks with the expected start of the bar, its number counted from 0, and the
// numerator in force there.
struct BarCase {
    int32_t position;
    int32_t start;
    int16_t bar;
    int16_t numerator;
};

void check_bars(const std::vector<BarCase>& cases)
{
    for (const BarCase& c : cases) {
        SCOPED_TRACE(c.position);
        int16_t numerator = 0;
        int16_t denominator = 0;
        int16_t bar = 0;
        EXPECT_EQ(position_to_bar(0, c.position, &numerator, &denominator, &bar), c.start);
        EXPECT_EQ(bar, c.bar);
        EXPECT_EQ(numerator, c.numerator);
        EXPECT_EQ(denominator, 4);
    }
}

TEST_F(TempoMapTest, FindsTheBarThatHoldsAPosition)
{
    ASSERT_EQ(create_tempo_map(0), 1);
    // A 4/4 bar has 1536 ticks. Before zero the search rounds downwards: -1 and -1536 lie in bar
    // -1, and -1537 already belongs to bar -2.
    check_bars({{0, 0, 0, 4}, {3071, 1536, 1, 4}, {-1, -1536, -1, 4}, {-1536, -1536, -1, 4}, {-1537, -3072, -2, 4}});

    build({{0, kMapTempo, 120000}, {0, kMapSignature, 0x0404}, {3072, kMapSignature, 0x0304}});
    // A 3/4 bar has 1152 ticks, so bar 2 runs from 3072 to 4223. Bar numbers count on across the
    // change of signature.
    check_bars({{3071, 1536, 1, 4}, {3072, 3072, 2, 3}, {4223, 3072, 2, 3}, {4224, 4224, 3, 3}});

    int16_t numerator = 7;
    // Without an arrangement the outputs stay untouched, which the 7 shows. Null output pointers
    // are accepted.
    EXPECT_EQ(position_to_bar(-1, 5000, &numerator, nullptr, nullptr), kNoArrangementBar);
    EXPECT_EQ(numerator, 7);
    // an arrangement without a map counts in 4/4
    EXPECT_EQ(position_to_bar(5, 3100, &numerator, nullptr, nullptr), 3072);
    EXPECT_EQ(numerator, 4);
}

}  // namespace

namespace {

TEST_F(TempoMapTest, ABuilderThatRunsOutOfBlocksWritesIntoTheDummyAndTheMapStaysWalkable)
{
    ASSERT_EQ(create_tempo_map(0), 1);
    FailingAllocator::budget = 0;
    while (alloc_event_blocks(kPurposePartData) != &dummy_block) {
    }
    out_of_memory = 0;
    TempoMapRecord* place = map();
    for (int32_t k = 0; k < 60; ++k) {
        EventNode node{};
        node.next = &node;
        node.position = k * 10;
        node.status = kMapTempo;
        set_node_tempo(node, 100000 + k);
        // Once the map's block is full, the returned place lies in the dummy block, so the loop
        // can go on writing without touching the map.
        place = node_to_map_record(&node, place);
    }
    EventNode tail{};
    node_to_map_record(&tail, place);
    EXPECT_NE(out_of_memory, 0);
    EXPECT_EQ(stream_length(block_of_payload(map())), 1);

    int count = 0;
    for (const TempoMapRecord* r = map(); r != nullptr; r = next_map_record(r, kMapTempo))
        ++count;
    EXPECT_EQ(count, kMapRecordsPerBlock);
    // the last record reached starts the last segment
    EXPECT_EQ(default_ticks_to_time(nullptr, 1000),
              default_ticks_to_time(nullptr, 230) + int32_t(int64_t(1000 - 230) * 300000 / 100023));
}

}  // namespace
