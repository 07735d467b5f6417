/*
 * Checks how the bar and beat cursor turns ticks into bar, beat and rest. meter_start sets it on a
 * tempo map, meter_seek moves it on, and meter_next_signature finds the record where the meter
 * changes next. The expected numbers rest on 384 ticks to a quarter note, so a 4/4 bar has 1536,
 * and bars and beats count from 0. Maps are plain arrays closed by kEnd, or linked event blocks in
 * the last test.
 */
#include <gtest/gtest.h>

#include <vector>
#include "shell/drawing/bar_beat_cursor.h"
#include "song/model/event_block.h"
#include "song/time/tempo_map.h"

namespace {

// The record stores the denominator before the numerator, the reverse of the argument order.
TempoMapRecord signature(int32_t position, uint8_t numerator, uint8_t denominator)
{
    return {position, {denominator, numerator, 0}, kMapSignature};
}
TempoMapRecord tempo(int32_t position) { return {position, {0xC0, 0xD4, 0x01}, kMapTempo}; }
const TempoMapRecord kEnd{kMapEndPosition, {0, 0, 0}, 0};

struct Seek {
    int32_t tick;
    int16_t bar, beat, tick_in_beat;
    int32_t bar_start;
};

// One cursor serves all seeks of a map, so their ticks must ascend.
void expect_seeks(std::vector<TempoMapRecord> map, const std::vector<Seek>& seeks, const char* name)
{
    map.push_back(kEnd);
    BarBeatCursor c;
    meter_start(&c, 0, map.data());
    for (const Seek& s : seeks) {
        meter_seek(&c, s.tick);
        EXPECT_EQ(c.bar, s.bar) << name << " at " << s.tick;
        EXPECT_EQ(c.beat, s.beat) << name << " at " << s.tick;
        EXPECT_EQ(c.tick, s.tick_in_beat) << name << " at " << s.tick;
        EXPECT_EQ(c.bar_start, s.bar_start) << name << " at " << s.tick;
    }
}

// A 7/8 bar has 7 * 192 = 1344 ticks, so the one from 2304 ends at 3648. A 1/255 bar has 1536 /
// 255 = 6 whole ticks, which puts 4618 four ticks into the bar from 4614.
TEST(BarBeatCursor, AnswersBarBeatAndTickAcrossSignatureChanges)
{
    // 4000 is two bars (3072) and 928 more: two beats of 384 and 160 ticks.
    expect_seeks({tempo(0), signature(0, 4, 4)}, {{4000, 2, 2, 160, 3072}}, "4/4");
    // Four 3/4 bars of 1152 reach 4608, and one 4/4 bar more reaches 6144, the start of bar 5.
    expect_seeks({signature(0, 3, 4), tempo(0), signature(4608, 4, 4)}, {{6144, 5, 0, 0, 6144}}, "3/4 then 4/4");
    expect_seeks({signature(0, 6, 8)}, {{1344, 1, 1, 0, 1152}}, "6/8");
    // exactly on a change: the bar starts there
    expect_seeks({signature(0, 3, 4), signature(2304, 7, 8)}, {{2303, 1, 2, 383, 1152}, {2304, 2, 0, 0, 2304}, {3647, 2, 6, 191, 2304}, {3648, 3, 0, 0, 3648}},
                 "onto 7/8");
    // a change off the bar line counts only the whole bars before it
    expect_seeks({signature(0, 4, 4), signature(2000, 2, 4)}, {{2000, 1, 0, 0, 2000}, {2768, 2, 0, 0, 2768}}, "off the bar line");
    // a zero signature counts as the one before it, 4/4 when first
    expect_seeks({signature(0, 0, 4), signature(3072, 3, 0), signature(4608, 1, 255)},
                 {{1600, 1, 0, 64, 1536}, {4618, 4, 0, 4, 4614}, {4668, 13, 0, 0, 4668}, {4675, 14, 0, 1, 4674}},
                 "zero signatures");
}

TEST(BarBeatCursor, StartFindsTheFirstSignatureAndSeeksOnlyForward)
{
    std::vector<TempoMapRecord> map{tempo(0), tempo(100), signature(0, 2, 4), signature(768 * 4, 3, 4), kEnd};
    BarBeatCursor c;
    meter_start(&c, 1000, map.data());
    EXPECT_EQ(c.numerator, 2);
    EXPECT_EQ(c.denominator, 4);
    EXPECT_EQ(c.ticks_per_bar, 768);
    EXPECT_EQ(c.bar, 1);
    EXPECT_EQ(c.next_signature, &map[3]);
    // Four 2/4 bars of 768 end exactly at 3072, so the 3/4 record there counts as passed.
    meter_seek(&c, 3072);
    EXPECT_EQ(c.next_signature, &map[4]) << "the end record once every signature is passed";
    // The end record is its own successor, so asking again at the end stays put.
    EXPECT_EQ(meter_next_signature(&map[4]), &map[4]);
    // a seek before the bar start answers that bar at its start
    meter_seek(&c, 100);
    EXPECT_EQ(c.bar, 4);
    EXPECT_EQ(c.bar_start, 3072);
    EXPECT_EQ(c.beat, 0);
    EXPECT_EQ(c.tick, 0);

    meter_start(&c, 3000, nullptr);
    EXPECT_EQ(c.bar, 1);
    EXPECT_EQ(c.ticks_per_bar, 1536) << "no map counts in 4/4";
}

TEST(BarBeatCursor, NextSignatureFollowsBlockLinks)
{
    EventBlock* first = alloc_event_blocks(kPurposeTempoMap);
    EventBlock* second = alloc_event_blocks(kPurposeTempoMap);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    auto* a = reinterpret_cast<TempoMapRecord*>(first->payload);
    auto* b = reinterpret_cast<TempoMapRecord*>(second->payload);
    a[0] = signature(0, 4, 4);
    // Tempo records fill the rest of the first block, so the search has to cross the forward link
    // to find a signature.
    for (int i = 1; i < kMapRecordsPerBlock; ++i) a[i] = tempo(i * 10);
    first->forward = second;
    second->back = first;
    second->forward = nullptr;
    b[0] = tempo(400);
    b[1] = signature(1536 * 2, 5, 4);
    b[2] = kEnd;
    EXPECT_EQ(meter_next_signature(&a[0]), &b[1]);
    BarBeatCursor c;
    // The 5/4 part starts at 3072 as bar 2; 1920 ticks later bar 3 begins, and 385 is one beat and
    // one tick.
    meter_start(&c, 1536 * 2 + 1920 + 385, a);
    EXPECT_EQ(c.bar, 3);
    EXPECT_EQ(c.beat, 1);
    EXPECT_EQ(c.tick, 1);
    EXPECT_TRUE(is_end_record(meter_next_signature(&b[1])));
    // Unlinked first, so that each block is freed as a chain of its own.
    first->forward = nullptr;
    free_block_chain(first);
    free_block_chain(second);
}

}  // namespace
