/*
 * Builds small tempo maps and checks that ticks, subframe times, bar numbers and display texts
 * convert into one another with the exact rounding expected. Several cases run a position both
 * through the uncached conversions and through a TempoSegmentCache, whose functions are reached by
 * way of the ScaleConverters that install_segment_cache fills in. The cache has to agree with the
 * map in whatever order positions arrive, apart from one unit at a tempo change. The last cases
 * write broken records straight into the map's blocks and require that conversions still come to
 * an end, before or after repair_tempo_map.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>
#include "song/time/tempo_map.h"
#include "tempo_map_fixture.h"

namespace {

// 120 bpm and 4/4 at 0, 3/4 at 3072, 60 bpm at 4224, 2/4 at 5376, 240 bpm at 6528. At K
// 300000 a tick lasts 2.5, 5 and 1.25 time units in the three tempo segments.
const std::initializer_list<MapEntry> kChanges = {
    {0, kMapTempo, 120000},    {0, kMapSignature, 0x0404},    {3072, kMapSignature, 0x0304},
    {4224, kMapTempo, 60000},  {5376, kMapSignature, 0x0204}, {6528, kMapTempo, 240000},
};

// One position in each of its units. Times add up segment by segment: tick 5000 is 4224 ticks at
// 2.5 units plus 776 at 5, so 10560 + 3880 = 14440.
struct Conversion {
    int32_t ticks;
    // A frame has 80 subframes, so a second is 24 * 80 = 1920 units and 3840 reads as two seconds.
    int32_t time;          // subframes at 24 frames per second
    int16_t bar;           // 1-based, bar_number_at
    int32_t bar_start;     // position_to_bar
    int16_t numerator;
    const char* bars;      // format 0
    const char* ms;        // format 2
};

// The rows lie on the change points, just before one and well past the last. Tick 3071 lasts
// 7677.5 units and is kept as 7677; back again, 7677 / 2.5 = 3070.8 has to give 3071, so the two
// directions cannot both cut off the fraction. In the last row (100001 - 5376) / 768 = 123 whole
// 2/4 bars after bar 5 give bar 128, which starts at 99840 and leaves 161 ticks.
const Conversion kConversions[] = {
    {0, 0, 1, 0, 4, "      1. 1.  0", " 0:00:00:000"},
    {1536, 3840, 2, 1536, 4, "      2. 1.  0", " 0:00:02:000"},
    {3071, 7677, 2, 1536, 4, "      2. 4.383", " 0:00:03:998"},
    {3072, 7680, 3, 3072, 3, "      3. 1.  0", " 0:00:04:000"},
    {4224, 10560, 4, 4224, 3, "      4. 1.  0", " 0:00:05:500"},
    {5000, 14440, 4, 4224, 3, "      4. 3.  8", " 0:00:07:520"},
    {5376, 16320, 5, 5376, 2, "      5. 1.  0", " 0:00:08:500"},
    {6528, 22080, 6, 6144, 2, "      6. 2.  0", " 0:00:11:500"},
    {7000, 22670, 7, 6912, 2, "      7. 1. 88", " 0:00:11:807"},
    {100001, 138921, 128, 99840, 2, "    128. 1.161", " 0:01:12:354"},
};

// Formats into local buffers of the full sizes and returns copies, so the results outlive the
// arrays. The final true asks for the placeholder text when there is no position. A null
// short_text means that the brief form is not wanted.
std::string text_of(int16_t format, int32_t value, std::string* short_text = nullptr)
{
    char text[kPositionTextBytes];
    char brief[kShortTextBytes];
    position_text(format, value, text, brief, true);
    if (short_text != nullptr)
        *short_text = brief;
    return text;
}

int valid_entries(const TempoSegmentCache& cache)
{
    int n = 0;
    // A null current marks an entry that holds no segment; the comparison adds 0 or 1.
    for (const TempoWalker& w : cache.entries)
        n += w.current != nullptr;
    return n;
}

// Takes each row through both directions of the uncached conversion, the bar functions and two
// text formats. The time column feeds the way back, so a row fails if either direction rounds
// differently.
TEST_F(TempoMapTest, ConvertsTicksTimesAndBarsAcrossTempoAndSignatureChanges)
{
    build(kChanges);
    const TempoMapRecord* first = first_signature_record(map());
    for (const Conversion& c : kConversions) {
        SCOPED_TRACE(c.ticks);
        EXPECT_EQ(default_ticks_to_time(nullptr, c.ticks), c.time);
        EXPECT_EQ(default_time_to_ticks(nullptr, c.time), c.ticks);
        EXPECT_EQ(bar_number_at(first, c.ticks), c.bar);
        int16_t numerator = 0;
        int16_t denominator = 0;
        int16_t bar = 0;
        EXPECT_EQ(position_to_bar(0, c.ticks, &numerator, &denominator, &bar), c.bar_start);
        // position_to_bar counts bars from 0, while bar_number_at counts them from 1.
        EXPECT_EQ(bar, c.bar - 1);
        EXPECT_EQ(numerator, c.numerator);
        EXPECT_EQ(denominator, 4);
        EXPECT_EQ(text_of(0, c.ticks), c.bars);
        EXPECT_EQ(text_of(2, c.time), c.ms);
        EXPECT_EQ(is_odd_bar(first, c.ticks), c.bar % 2 == 1);
    }
}

// The first pass runs in table order and the three after it in shuffled orders, so entries are
// reused, replaced and sought both forwards and backwards. The fixed seed makes a failing order
// repeatable.
TEST_F(TempoMapTest, TheCacheAnswersAsTheMapInAnyOrderOfConversions)
{
    build(kChanges);
    TempoSegmentCache cache;
    ScaleConverters mapping{};
    install_segment_cache(&cache, &mapping, nullptr, 0, 0);
    ASSERT_EQ(mapping.position_to_offset, &cached_ticks_to_time);
    // The converters are handed their own address as context; the cached functions find the cache
    // through it.
    ASSERT_EQ(mapping.context, &mapping);
    std::vector<Conversion> order(std::begin(kConversions), std::end(kConversions));
    std::mt19937 random(7);
    for (int pass = 0; pass < 4; ++pass) {
        for (const Conversion& c : order) {
            SCOPED_TRACE(c.ticks);
            EXPECT_EQ(mapping.position_to_offset(mapping.context, c.ticks), c.time);
            EXPECT_EQ(mapping.offset_to_position(mapping.context, c.time), c.ticks);
        }
        std::shuffle(order.begin(), order.end(), random);
    }
    // Ten positions spread over three tempo segments must not fill more entries than the cache
    // has.
    EXPECT_LE(valid_entries(cache), kCachedSegments);
    // A position before the start is held at time 0 instead of giving a negative time.
    EXPECT_EQ(cached_ticks_to_time(&mapping, -5), 0);
    EXPECT_EQ(cached_time_to_ticks(&mapping, 0), 0);

    // Releasing has to put the uncached functions back and clear the cache pointer; otherwise the
    // converters would go on using a cache that ends with this scope.
    release_segment_cache(&cache);
    EXPECT_EQ(mapping.position_to_offset, &default_ticks_to_time);
    EXPECT_EQ(mapping.offset_to_position, &default_time_to_ticks);
    EXPECT_EQ(mapping.cache, nullptr);
}

// At tempo 100000 a tick lasts 300000 / 100000 = 3 units with no remainder, so both directions
// must be exact at any distance. The positions jump back and forth, yet lie in one segment and so
// share one entry.
TEST_F(TempoMapTest, ASingleTempoConvertsLinearlyFromTimeZeroWithOneEntry)
{
    build({{0, kMapTempo, 100000}, {0, kMapSignature, 0x0404}});
    TempoSegmentCache cache;
    ScaleConverters mapping{};
    install_segment_cache(&cache, &mapping, nullptr, 0, 0);
    for (int32_t ticks : {1, 1000, 77, 5000000, 384}) {
        EXPECT_EQ(cached_ticks_to_time(&mapping, ticks), int32_t(int64_t(ticks) * 3));
        EXPECT_EQ(cached_time_to_ticks(&mapping, ticks * 3), ticks);
    }
    EXPECT_EQ(valid_entries(cache), 1);
}

// Tempo 90000 with segments of 1000 ticks: each lasts 3333 units and leaves a third of a unit.
const std::initializer_list<MapEntry> kCarried = {
    {0, kMapTempo, 90000},    {0, kMapSignature, 0x0404}, {1000, kMapTempo, 90000},
    {2000, kMapTempo, 90000}, {3000, kMapTempo, 90000},
};

// A segment of 1000 ticks lasts 300000000 / 90000 = 3333 units with a remainder of 30000. Two
// segments carry 60000, and the third brings the sum to 90000, a whole unit more. Without the
// carry, long maps would drift by a unit every three segments.
TEST_F(TempoMapTest, RemaindersCarriedOverThreeSegmentsAddAUnit)
{
    int32_t carry = 0;
    EXPECT_EQ(ticks_to_time_carry(1000, 90000, 300000, &carry), 3333);
    EXPECT_EQ(ticks_to_time_carry(1000, 90000, 300000, &carry), 3333);
    EXPECT_EQ(carry, 60000);
    EXPECT_EQ(ticks_to_time_carry(1000, 90000, 300000, &carry), 3334);
    EXPECT_EQ(carry, 0);
    // With no carry to read or write the remainder is dropped, so the call stands alone and gives
    // 3333 again.
    EXPECT_EQ(ticks_to_time_carry(1000, 90000, 300000, nullptr), 3333);

    build(kCarried);
    EXPECT_EQ(default_ticks_to_time(nullptr, 2000), 6666);
    EXPECT_EQ(default_ticks_to_time(nullptr, 3000), 10000);  // not 3 x 3333

    // the cache fills its entries by copying and seeking forward; the carry counts once
    TempoSegmentCache cache;
    ScaleConverters mapping{};
    install_segment_cache(&cache, &mapping, nullptr, 0, 0);
    // One position in each of the four segments, in rising order, makes the cache fill an entry
    // for each. The check after the loop then asks for the start of the last segment, whose stored
    // time must contain the carried unit.
    for (int32_t ticks : {500, 1500, 2500, 3500})
        cached_ticks_to_time(&mapping, ticks);
    EXPECT_EQ(cached_ticks_to_time(&mapping, 3000), 10000);
}

// A change position belongs to two segments, and the answer depends on which entry the cache finds
// first. From the segment before, it is 6666 + 3333 = 9999, because the carry is not added inside
// a segment; the start of the next one, with the carry, is 10000. Callers must allow for this one
// unit.
TEST_F(TempoMapTest, APositionOnATempoChangeAgreesWithinAUnitFromEitherSide)
{
    build(kCarried);
    TempoSegmentCache cache;
    ScaleConverters mapping{};
    install_segment_cache(&cache, &mapping, nullptr, 0, 0);
    // Loads the segment from 2000 to 3000, so that the next call is answered from its end.
    cached_ticks_to_time(&mapping, 2500);
    const int32_t fromBefore = cached_ticks_to_time(&mapping, 3000);  // the segment that ends there
    EXPECT_EQ(fromBefore, 9999);
    // Installing again empties the cache, so the same position is now sought in the map.
    install_segment_cache(&cache, &mapping, nullptr, 0, 0);
    const int32_t fromAfter = cached_ticks_to_time(&mapping, 3000);   // sought: the next one's start
    EXPECT_EQ(fromAfter, 10000);
    EXPECT_NEAR(fromBefore, fromAfter, 1);
}

// A hundred segments that each leave a third of a unit would lose about 33 units by the end if
// remainders were dropped at the segment borders or at the links between blocks.
TEST_F(TempoMapTest, ALongMapOverManyBlocksLosesNoUnitsWhenWalkedPieceByPiece)
{
    std::vector<MapEntry> entries{{0, kMapSignature, 0x0404}};
    for (int32_t k = 0; k < 100; ++k)
        entries.push_back({k * 1000, kMapTempo, 90000});
    buildFrom(entries.begin(), entries.end());
    // Makes sure that the map really spans several blocks; in a single block the walk would cross
    // no links.
    ASSERT_GE(stream_length(block_of_payload(map())), 5);
    TempoSegmentCache cache;
    ScaleConverters mapping{};
    install_segment_cache(&cache, &mapping, nullptr, 0, 0);
    for (int32_t ticks = 1; ticks < 100000; ticks += 337) {
        const int64_t start = ticks / 1000 * 1000;
        // Since the tempo is the same throughout, the time of the segment start is one division of
        // the whole distance, and the rest is cut off separately, as the cache does. Tick 1349
        // gives 3333 + 1163 = 4496. The 64-bit start keeps the products from overflowing: 99000 *
        // 300000 is far above the int32 range.
        const int32_t exact = int32_t(start * 300000 / 90000 + (ticks - start) * 300000 / 90000);
        ASSERT_EQ(cached_ticks_to_time(&mapping, ticks), exact) << ticks;
        // Units are cut off on the way to time, so the way back may miss by one tick.
        ASSERT_NEAR(cached_time_to_ticks(&mapping, exact), ticks, 1) << ticks;
    }
}

TEST_F(TempoMapTest, TheCacheKeepsItsUseOrder)
{
    TempoSegmentCache cache{};
    // Without converters only the cache itself is set up, which is enough to test its order.
    install_segment_cache(&cache, nullptr, nullptr, 0, 0);
    EXPECT_EQ(cache_least_recent(&cache), 4);
    // Touching moves an entry to the front and shifts the ones before it back: 0 1 2 3 4 becomes 3
    // 0 1 2 4, then 1 3 0 2 4.
    cache_touch(&cache, 3);
    cache_touch(&cache, 1);
    const int16_t expected[] = {1, 3, 0, 2, 4};
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), cache.order));
    cache_touch(&cache, 9);  // not in the order: takes the last place's turn
    // Entry 4 has dropped out of the last place, which leaves 2 as the next to be replaced.
    EXPECT_EQ(cache.order[0], 9);
    EXPECT_EQ(cache_least_recent(&cache), 2);
}

struct Segment {
    int32_t clipped_start;
    int32_t clipped_end;
    int32_t start_time;
};
// The callback receives just the walker, so its results and its stopping point are kept outside
// it. Tests must clear walked and set stop_at before a walk.
std::vector<Segment> walked;
int16_t stop_at = -1;
int16_t collect(TempoWalker* w)
{
    walked.push_back({w->clipped_start, w->clipped_end, w->start_time});
    // Returning 0 ends the walk. A stop_at of -1 matches no count reached here, so the walk then
    // runs to its end.
    return int16_t(walked.size()) == stop_at ? 0 : 1;
}

// Walks part of the map, then the whole map with an early stop, and last checks how a seek behaves
// at the end of the map.
TEST_F(TempoMapTest, AWalkHandsTheSegmentsOfItsRangeClipped)
{
    build(kChanges);
    TempoWalker w;
    tempo_walker_init(&w, &song_time, 0);
    w.lower_bound = 5000;
    w.upper_bound = 7000;
    walked.clear();
    stop_at = -1;
    tempo_walker_walk(&w, collect);
    ASSERT_EQ(walked.size(), 2u);
    EXPECT_EQ(walked[0].clipped_start, 5000);
    EXPECT_EQ(walked[0].clipped_end, 6528);
    // Only the clipped fields follow the range: the start time still belongs to tick 4224, where
    // the segment begins, not to 5000.
    EXPECT_EQ(walked[0].start_time, 10560);
    EXPECT_EQ(walked[1].clipped_start, 6528);
    EXPECT_EQ(walked[1].clipped_end, 7000);
    // A walk that runs out of range leaves no current segment, unlike one that the callback stops.
    EXPECT_EQ(w.current, nullptr);

    // every segment, and a stop that leaves the walker on its segment
    tempo_walker_init(&w, &song_time, 0);
    // With this flag the segment from 0 to 4224 is handed over too, although it ends before the
    // lower bound.
    w.flags = kWalkAllSegments;
    w.lower_bound = 5000;
    w.upper_bound = 7000;
    walked.clear();
    stop_at = 2;
    tempo_walker_walk(&w, collect);
    ASSERT_EQ(walked.size(), 2u);
    EXPECT_EQ(walked[0].clipped_end, 4224);
    EXPECT_EQ(w.start_ticks, 4224);
    // The segment starts at 10560 and lasts 2304 ticks at 5 units, 11520, so it ends at 22080.
    EXPECT_EQ(w.end_time, 22080);

    // a seek to the last position stays on the last segment
    tempo_walker_seek_ticks(&w, kEndless);
    EXPECT_NE(w.current, nullptr);
    EXPECT_EQ(w.start_ticks, 6528);
    EXPECT_EQ(w.end_ticks, kEndless);
    tempo_walker_seek_time(&w, 10560);
    EXPECT_EQ(w.start_ticks, 6528) << "seeks only move forward";
}

TEST_F(TempoMapTest, TheScaleRatioAndTheMasterTrackSwitchChangeTheTempo)
{
    build(kChanges);
    TempoWalker w;
    // A ratio of 1 to 2 halves the tempo from 120000 to 60000, so each time comes out doubled.
    tempo_walker_init_scaled(&w, &song_time, 0, 1, 2);
    EXPECT_EQ(w.tempo, 60000);
    EXPECT_EQ(w.end_time, 2 * 10560);
    TempoSegmentCache cache;
    ScaleConverters mapping{};
    install_segment_cache(&cache, &mapping, &w, 0, 0);  // from the template walker
    EXPECT_EQ(cached_ticks_to_time(&mapping, 5000), 2 * 14440);

    // With the switch off the map is passed over and the song's own tempo holds throughout: 7000
    // ticks at 300000 / 150000 = 2 units make 14000.
    master_track_switch = 0;
    song_time.song_tempo = 150000;
    tempo_walker_init(&w, &song_time, 0);
    tempo_walker_seek_ticks(&w, 7000);
    EXPECT_EQ(w.tempo, 150000);
    EXPECT_EQ(default_ticks_to_time(nullptr, 7000), 14000);

    // with the map not in use the cache hands over to the time record's conversions
    master_track_switch = 1;
    // The switch is on again here, so the unused map alone must lead to the same linear result.
    song_time.tempo_map_in_use = 0;
    install_segment_cache(&cache, &mapping, nullptr, 0, 0);
    EXPECT_EQ(cached_ticks_to_time(&mapping, 7000), 14000);
    EXPECT_EQ(cached_time_to_ticks(&mapping, 14000), 7000);
}

// The high byte of a signature is the numerator and the low byte the denominator: 0x0608 is 6/8,
// six eighths of 192 ticks or 1152, and 0x0310 is 3/16, three times 96 or 288.
TEST_F(TempoMapTest, SignaturesSetTheBarLength)
{
    build({{0, kMapTempo, 120000}, {0, kMapSignature, 0x0608}, {2304, kMapSignature, 0x0310}});
    const TempoMapRecord* first = first_signature_record(map());
    EXPECT_EQ(bar_length_ticks(first), 1152);
    const TempoMapRecord* later = next_map_record(first, kMapSignature);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(bar_length_ticks(later), 288);
    EXPECT_EQ(signature_at(first, 2303), first);
    // A signature holds from its own position on, so tick 2304 already belongs to the later
    // record.
    EXPECT_EQ(signature_at(first, 2304), later);
    // Two bars of 1152 ticks end at 2304, where bar 3 starts; 288 ticks on is bar 4.
    EXPECT_EQ(bar_number_at(first, 2304 + 288), 4);
    // Before the start the division cuts towards zero: -1 still counts as bar 1, and only a full
    // bar back gives bar 0.
    EXPECT_EQ(bar_number_at(first, -1), 1);
    EXPECT_EQ(bar_number_at(first, -1152), 0);
    EXPECT_FALSE(is_odd_bar(first, -1152));
    // In C++ -1 % 2 is -1, so a test for a remainder of exactly 1 would take bar -1 for even.
    EXPECT_TRUE(is_odd_bar(first, -2304));  // bar -1

    build({{0, kMapTempo, 120000}, {0, kMapSignature, 0x0404}, {3072, kMapSignature, 0x0304}});
    // The new build replaces the map, so the first record is fetched again instead of using the
    // old pointer.
    EXPECT_EQ(bar_number_at(first_signature_record(map()), 4224), 4);
    EXPECT_EQ(bar_length_ticks(nullptr), 1536);
    EXPECT_EQ(next_map_record(nullptr, kMapAnyKind), nullptr);
    EXPECT_EQ(first_signature_record(nullptr), nullptr);
}

struct TextCase {
    int16_t format;
    int32_t value;
    const char* text;
    const char* short_text;
};

// Frame counts split differently by format: in format 4 a foot has 40 frames, so 41 is 1'01; in
// format 5 it has 16, so 17 is 1'01, and the last digit counts steps of 20 subframes. 100 frames
// and 79 subframes make 6'04:3.
TEST_F(TempoMapTest, WritesTheSixPositionFormats)
{
    build(kChanges);
    const TextCase cases[] = {
        {0, 3071, "      2. 4.383", "   2"},
        {1, 1400, " 0:00:00:17:40", "00"},       // 17 frames and 40 subframes
        {1, 7148485, " 1:02:03:04:05", "03"},
        {2, 1400, " 0:00:00:729", "00"},
        {3, 41 * 80, "            41", "   41"},
        {4, 41 * 80, "          1'01", "     1"},
        {5, 1400, "        1'01:2", "   1'0"},
        {5, 100 * 80 + 79, "        6'04:3", "   6'0"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + " " + std::to_string(c.value));
        std::string brief;
        EXPECT_EQ(text_of(c.format, c.value, &brief), c.text);
        EXPECT_EQ(brief, c.short_text);
    }

    // the SMPTE offset shows in the times, not in the frame counts
    song_time.smpte_offset = 3600 * 24 * 80;
    EXPECT_EQ(text_of(1, 0), " 1:00:00:00:00");
    EXPECT_EQ(text_of(3, 80), "             1");
}

// A negative position has no text of its own: the last argument chooses between a placeholder of
// equal signs and empty strings, and the ruler writes dashes instead.
TEST_F(TempoMapTest, NoPositionGivesThePlaceholderOrNothing)
{
    const char* placeholders[] = {"   ====.==.===", "==:==:==:==:==", "==:==:==:===  ",
                                  "        ======", "     ======'==", "   ======'==:="};
    const char* dashes[] = {"   ----.--.---", "--:--:--:--:--", "--:--:--:---  ",
                            "        ------", "     ------'--", "   ------'--:-"};
    for (int16_t format = 0; format < kPositionFormats; ++format) {
        // Both buffers start with a character, so a call that leaves them untouched cannot pass
        // for an empty result.
        char text[kPositionTextBytes] = "x";
        char brief[kShortTextBytes] = "x";
        position_text(format, -1, text, brief, true);
        EXPECT_STREQ(text, placeholders[format]);
        EXPECT_STREQ(brief, "==");
        // Read the placeholder back before the next call overwrites it.
        EXPECT_EQ(position_from_text(format, text), -1);
        position_text(format, -1, text, brief, false);
        EXPECT_STREQ(text, "");
        EXPECT_STREQ(brief, "");
        ruler_position_text(format, -1, text, brief);
        EXPECT_STREQ(text, dashes[format]);
        EXPECT_STREQ(brief, "--");
    }
}

// The ruler shows blanks where position_text puts zeros. Two trailing blanks bring the
// milliseconds to 14 characters, the width of the frame format.
TEST_F(TempoMapTest, TheRulerKeepsTheBlanksAndPadsTheMilliseconds)
{
    char text[kPositionTextBytes];
    char brief[kShortTextBytes];
    ruler_position_text(1, 1400, text, brief);
    EXPECT_STREQ(text, " 0: 0: 0:17:40");
    EXPECT_STREQ(brief, " 0");
    ruler_position_text(2, 1400, text, brief);
    EXPECT_STREQ(text, " 0: 0: 0:729  ");
    ruler_position_text(5, 1400, text, brief);
    EXPECT_STREQ(text, "        1' 1:2");
    ruler_position_text(3, 41 * 80, text, brief);
    EXPECT_STREQ(text, "            41");
}

// Writes each value, reads the text back and writes it again. The text must be the same, and the
// number may lose only what its format cannot show.
TEST_F(TempoMapTest, ReadsEachFormatBackToTheValueAtItsResolution)
{
    build(kChanges);
    // Both offsets are set, so a reader that does not undo what the writer applied fails the check
    // of the number.
    song_time.smpte_offset = 80 * 24 * 61;
    song_time.bar_display_offset = -1;
    for (int32_t value : {0, 1, 79, 80, 1400, 3071, 3840, 22670, 138921, 7148485}) {
        for (int16_t format = 0; format < kPositionFormats; ++format) {
            SCOPED_TRACE(std::to_string(format) + " " + std::to_string(value));
            const std::string text = text_of(format, value);
            const int32_t back = position_from_text(format, text.c_str());
            EXPECT_EQ(text_of(format, back), text);
            const int32_t frames = value / 80 * 80;
            // Formats 3 and 4 drop the subframes: 1400 comes back as 17 * 80 = 1360. Format 5
            // keeps steps of 20, so 79 comes back as 60. Format 2 compares back with itself here,
            // because a millisecond is 1.92 units and several values share one text; the tolerance
            // below checks it.
            const int32_t expected[] = {value, value, back, frames, frames, frames + value % 80 / 20 * 20};
            EXPECT_EQ(back, expected[format]);
            if (format == 2) {
                EXPECT_NEAR(back, value, 2);
            }
        }
    }
    // An incomplete time, an empty text and a format outside the range read as no position.
    EXPECT_EQ(position_from_text(1, "12:00"), -1);
    EXPECT_EQ(position_from_text(3, ""), -1);
    EXPECT_EQ(position_from_text(7, "1"), -1);
}

TEST_F(TempoMapTest, HelpersFillBlanksAndAlignNumbers)
{
    char text[16] = "  1 2 ";
    // Leading blanks stay and the later ones become zeros. The result of 6 is the length of the
    // text, not the two characters replaced.
    EXPECT_EQ(zero_fill_blanks(text), 6);
    EXPECT_STREQ(text, "  1020");
    right_align_number(-42, text, 6);
    EXPECT_STREQ(text, "   -42");
    // A number too wide for its field loses its leading digits; the field never grows.
    right_align_number(1234567, text, 4);
    EXPECT_STREQ(text, "4567");
    // Rounds up only when the remainder is above half the divisor, in whole numbers: an exact half
    // as in 7 / 2 goes down. A divisor of 0 gives 0 instead of a fault.
    EXPECT_EQ(mul_div_nearest(7, 1, 2), 3);   // remainder 1 is not above 1
    EXPECT_EQ(mul_div_nearest(8, 1, 3), 3);   // remainder 2 is above 1
    EXPECT_EQ(mul_div_nearest(5, 5, 0), 0);
}

// Records written straight into the blocks, as a damaged file would leave them.
void put(TempoMapRecord* r, int32_t position, uint8_t kind, int32_t value)
{
    r->position = position;
    r->kind = kind;
    // The value takes three bytes, lowest first: 120000 is 0x01D4C0 and is stored as C0, D4, 01.
    r->value[0] = uint8_t(value);
    r->value[1] = uint8_t(value >> 8);
    r->value[2] = uint8_t(value >> 16);
}

// Sends positions up to the largest int32 through the conversions, bar functions and text formats.
// Only the cached times are compared; the other calls merely have to return.
void convert_everywhere(ScaleConverters* mapping)
{
    const TempoMapRecord* first = first_signature_record(current_tempo_map());
    int32_t lastTime = 0;
    // Keep this list ascending, since each time is compared with the one before. As that starts at
    // 0, a time that overflowed into the negative would fail as well.
    for (int32_t ticks : {0, 1, 500, 999, 1000, 65534, 65535, 70000, 1 << 20, 0x7FFFFFFE, 0x7FFFFFFF}) {
        const int32_t time = cached_ticks_to_time(mapping, ticks);
        EXPECT_GE(time, lastTime) << ticks;
        lastTime = time;
        cached_time_to_ticks(mapping, time);
        default_ticks_to_time(nullptr, ticks);
        default_time_to_ticks(nullptr, ticks);
        bar_number_at(first, ticks);
        int16_t n;
        int16_t d;
        int16_t bar;
        position_to_bar(0, ticks, &n, &d, &bar);
        for (int16_t format = 0; format < kPositionFormats; ++format)
            text_of(format, ticks);
    }
}

// Fills two blocks with bad records, converts through them unrepaired, then repairs them and
// checks the rules that the repair must establish: rising positions, no accidental link marks and
// no lost records.
TEST_F(TempoMapTest, ADamagedOrUnorderedMapIsRepairedAndNeverHangs)
{
    build({});
    TempoMapRecord* records = map();
    EventBlock* second = next_event_block(block_of_payload(records));
    ASSERT_NE(second, &dummy_block);
    auto* more = reinterpret_cast<TempoMapRecord*>(second->payload);
    put(&records[0], 0, kMapTempo, 0);              // a tempo of 0
    put(&records[1], 0, kMapSignature, 0);          // a signature of 0/0
    put(&records[2], 5000, kMapTempo, 120000);
    put(&records[3], 1000, kMapTempo, 90000);       // out of order
    put(&records[4], 2000, kMapSignature, 0x0304);
    for (int i = 5; i < kMapRecordsPerBlock; ++i)
        put(&records[i], 70000 - i, uint8_t(i % 4), 0xFFFFFF);
    // With no end record, a walk can stop only because the chain of blocks ends. The first tempo
    // here is 0 again.
    for (int i = 0; i < kMapRecordsPerBlock; ++i)   // no end record anywhere
        put(&more[i], 80000 + i, kMapTempo, 1000 * i);

    // out of order and unrepaired: the cache walks instead of searching its starts
    {
        TempoSegmentCache cache;
        ScaleConverters mapping{};
        install_segment_cache(&cache, &mapping, nullptr, 0, 0);
        // A search needs sorted starts, so for this map the cache must leave the list empty and
        // still give the same times as the uncached conversion.
        EXPECT_TRUE(cache.starts.empty());
        for (int32_t ticks : {1, 999, 3000, 6000, 1 << 20}) {
            EXPECT_EQ(cached_ticks_to_time(&mapping, ticks), default_ticks_to_time(nullptr, ticks)) << ticks;
            cached_time_to_ticks(&mapping, ticks);
        }
    }

    put(&records[4], 0x1FFFF, kMapSignature, 0x0304); // would read as a link
    EXPECT_GT(repair_tempo_map(records), 0);
    // One tick less is enough to stop the position from reading as a link. The records behind it
    // then have to be raised to at least 0x1FFFE, since the loop below finds them in rising order.
    EXPECT_EQ(records[4].position, 0x1FFFE);
    int32_t previous = records[0].position;
    int count = 0;
    for (const TempoMapRecord* r = records; r != nullptr; r = next_map_record(r, kMapAnyKind), ++count) {
        EXPECT_FALSE(is_link_record(r));
        EXPECT_GE(r->position, previous);
        previous = r->position;
    }
    // Repairing changes records in place and neither drops nor adds any.
    EXPECT_EQ(count, 2 * kMapRecordsPerBlock);
    // A second run finds nothing to do, so a repaired map is stable.
    EXPECT_EQ(repair_tempo_map(records), 0);

    TempoSegmentCache cache;
    ScaleConverters mapping{};
    install_segment_cache(&cache, &mapping, nullptr, 0, 0);
    convert_everywhere(&mapping);
}

// Overwrites both blocks with random bytes, links and end marks included, and passes simply by
// finishing. The fixed seed repeats the same maps on each run.
TEST_F(TempoMapTest, RandomMapsNeverCrashOrHang)
{
    std::mt19937 random(21);
    for (int round = 0; round < 50; ++round) {
        build({});
        TempoMapRecord* records = map();
        EventBlock* second = next_event_block(block_of_payload(records));
        auto* bytes = reinterpret_cast<uint8_t*>(records);
        for (int i = 0; i < kPayloadBytes; ++i) {
            bytes[i] = uint8_t(random());
            second->payload[i] = uint8_t(random());
        }
        repair_tempo_map(records);
        TempoSegmentCache cache;
        ScaleConverters mapping{};
        install_segment_cache(&cache, &mapping, nullptr, int16_t(random() % 3), int16_t(random() % 3));
        const TempoMapRecord* first = first_signature_record(records);
        for (int k = 0; k < 20; ++k) {
            const auto value = int32_t(random());
            cached_ticks_to_time(&mapping, value);
            cached_time_to_ticks(&mapping, value);
            bar_number_at(first, value);
            // Clearing the sign bit keeps the value at 0 or above, so a real text is formatted and
            // not the placeholder.
            text_of(int16_t(k % kPositionFormats), value & 0x7FFFFFFF);
        }
    }
}

}  // namespace
