// The music glyph table read from resource bytes: byte order, the record that ends the
// table, short resources, the start-up normalisation, glyph numbers outside the table and
// the metrics' scale hook.

#include <gtest/gtest.h>
#include <vector>
#include "score/glyph_table.h"
#include "score/score_least.h"
#include "score/staff_metrics.h"
#include "score/staff_record.h"
#include "song/model/event_block.h"

namespace {

// The music font's character of each glyph, in glyph order.
constexpr int16_t kCodes[kGlyphCount] = {
    133, 33,  34,  35,  36,  37,  38,  39,  40,  41,  94,  42,  43,  44,  45,  46,  47,  48,  49,  50,  51,
    104, 52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  69,  70,  71,
    72,  73,  74,  75,  76,  77,  78,  95,  79,  80,  81,  82,  83,  84,  85,  86,  88,  87,  89,  90,  91,
    92,  93,  96,  97,  98,  99,  100, 101, 102, 103, 106, 105, 107, 108, 109, 134, 110, 111, 118, 112, 123,
    113, 114, 115, 116, 121, 129, 130, 131, 132, 119, 120, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144,
    145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159, 160, 161, 162, 124, 125, 126,
    32,  163, 164, 165, 166, 167, 168, 169, 170, 171, 172, 173, 174, 175, 176, 177, 178, 179, 180, 181, 182,
    185, 186, 187, 188, 189, 190, 191, 192, 193, 194, 195, 196, 197, 184, 183, 198, 199, 200, 201, 202, 122,
    128, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214};

// No left edge is listed: the loaded boxes are expected to start at 0.
struct Box {
    int16_t glyph, top, right, bottom;
};
// Some of the boxes the note and rest drawing relies on.
constexpr Box kBoxes[] = {{1, -24, 48, 24},   {3, -188, 76, 68},  {4, -144, 94, 146}, {6, -134, 75, 134},
                          {7, -48, 160, 48},  {8, -53, 112, 52},  {9, -48, 112, 48},  {13, -106, 103, 190},
                          {104, -34, 113, 34}, {105, -36, 82, 36}, {106, -34, 81, 34}, {126, 0, 0, 0}};

// Appends a value high byte first. The cast to unsigned makes the shift work on the bit pattern of
// a negative value: -24 is 0xFFE8 and gives 0xFF, 0xE8.
void put(std::vector<uint8_t>& bytes, int16_t v)
{
    bytes.push_back(uint8_t(uint16_t(v) >> 8));
    bytes.push_back(uint8_t(v & 0xFF));
}

// A resource of n records: the listed boxes, every other glyph a box of its own number.
std::vector<uint8_t> resource(int n = kGlyphCount)
{
    std::vector<uint8_t> bytes;
    for (int16_t g = 0; g < n; ++g) {
        // A box built from the glyph's own number shows up a record read from the wrong place:
        // glyph 99 gets top -99, right 100, bottom 99.
        Box box{g, int16_t(-g), int16_t(g + 1), g};
        for (const Box& b : kBoxes)
            if (b.glyph == g)
                box = b;
        // One record is five 16-bit values, the second of them zero here. kCodes is indexed by g,
        // so n must not exceed kGlyphCount.
        for (int16_t v : {kCodes[g], int16_t(0), box.top, box.right, box.bottom})
            put(bytes, v);
    }
    return bytes;
}

class GlyphTable : public ::testing::Test {
protected:
    void SetUp() override { init_block_manager(); }
    void TearDown() override
    {
        // The table and the metrics are let go while the block manager is still running, the
        // reverse of the set-up order.
        free_glyph_table();
        select_staff_metrics(nullptr);
        free_block_manager();
    }
    static ClassicRect box_of(int16_t glyph)
    {
        // The starting values differ from any expected box, so a field that the call leaves
        // unwritten is noticed.
        ClassicRect r{1, 2, 3, 4};
        EXPECT_EQ(get_glyph_box(glyph, &r), 1) << glyph;
        return r;
    }
};

TEST_F(GlyphTable, LoadsTheBigEndianRecordsAndNormalisesTheRightEdges)
{
    const std::vector<uint8_t> bytes = resource();
    ASSERT_EQ(load_glyph_table_from(bytes.data(), bytes.size()), 1);
    for (int16_t g = 0; g < kGlyphCount; ++g)
        EXPECT_EQ(glyphTable[g].code, kCodes[g]) << g;
    EXPECT_EQ(box_of(9), (ClassicRect{0, -48, 112, 48}));
    EXPECT_EQ(box_of(6), (ClassicRect{0, -134, 75, 134}));
    EXPECT_EQ(box_of(4), (ClassicRect{0, -144, 94, 146})) << "a negative top and a positive bottom";
    normalise_glyph_table();
    // Right edges go to the nearest multiple of 16: 76 becomes 80, 113 becomes 112 and 48 stays.
    for (int16_t g = 0; g < kGlyphCount; ++g)
        EXPECT_EQ(box_of(g).right % 16, 0) << g;
    EXPECT_EQ(box_of(3).right, 80);
    EXPECT_EQ(box_of(1).right, 48);
    EXPECT_EQ(box_of(6).right, 80);
    // Widths in pixels are the normalised right edge divided by 16: glyph 9 gives 112 / 16 = 7.
    EXPECT_EQ(blackHeadWidth, 7);
    EXPECT_EQ(smallBlackHeadWidth, 5);    // 81 -> 80
    EXPECT_EQ(box_of(kGlyphBlank), (ClassicRect{0, 0, 112, 0})) << "one black head wide";
    // Head width differences: the whole head (160) is 3 pixels wider, the small ones narrower.
    EXPECT_EQ(headWidthDifference[0], 3);
    // A difference is the head's normalised width in pixels less blackHeadWidth, so 160 / 16 - 7 =
    // 3 and 80 / 16 - 7 = -2.
    EXPECT_EQ(headWidthDifference[1], 0);
    EXPECT_EQ(headWidthDifference[2], 0);
    EXPECT_EQ(headWidthDifference[19], 0);   // 113 -> 112
    EXPECT_EQ(headWidthDifference[20], -2);  // 82 -> 80
    EXPECT_EQ(headWidthDifference[21], -2);
    EXPECT_EQ(headWidthDifference[23], 0) << "the blank head";
}

TEST_F(GlyphTable, GlyphsOutsideTheTableAndAMissingTableGiveNothing)
{
    ClassicRect r{1, 2, 3, 4};
    EXPECT_EQ(get_glyph_box(9, &r), 0) << "no table";
    EXPECT_EQ(draw_glyph(9, 10, 10), 0);
    const std::vector<uint8_t> bytes = resource();
    ASSERT_EQ(load_glyph_table_from(bytes.data(), bytes.size()), 1);
    // The last valid glyph is 180, so 181 is the first number past the table; the 16-bit extremes
    // are tried as well. A refused call must leave the caller's box untouched.
    for (int16_t g : {int16_t(-1), int16_t(181), int16_t(-32768), int16_t(32767)}) {
        EXPECT_EQ(get_glyph_box(g, &r), 0) << g;
        EXPECT_EQ(r, (ClassicRect{1, 2, 3, 4})) << g;
        EXPECT_EQ(draw_glyph(g, 10, 10), 0) << g;
    }
    EXPECT_EQ(get_glyph_box(180, &r), 1);
    // One byte less than a record is refused, and the table loaded before it is gone afterwards as
    // well.
    EXPECT_EQ(load_glyph_table_from(bytes.data(), kGlyphRecordBytes - 1), 0);
    EXPECT_EQ(glyphTable, nullptr) << "less than a record loads nothing";
}

TEST_F(GlyphTable, ACodeOfZeroOrAShortResourceEndsTheTable)
{
    std::vector<uint8_t> bytes = resource();
    // Only the high byte of the code changes, so the rest of the record stays valid and the code
    // alone ends the table.
    bytes[50 * kGlyphRecordBytes] = 0x80;    // glyph 50's code negative
    ASSERT_EQ(load_glyph_table_from(bytes.data(), bytes.size()), 1);
    EXPECT_EQ(glyphTable[49].code, kCodes[49]);
    for (int16_t g : {50, 51, 180})
        EXPECT_EQ(box_of(g), (ClassicRect{0, 0, 0, 0})) << g;
    // The normalisation stops at the end too and leaves the records after it alone.
    glyphTable[60].right = 33;
    // 33 is no multiple of 16 and would be rounded to 32, so finding it unchanged proves that the
    // pass ended before glyph 60.
    normalise_glyph_table();
    EXPECT_EQ(glyphTable[60].right, 33);
    EXPECT_EQ(box_of(3).right, 80);
    // A resource of 100 records and a piece of one: every glyph can still be asked for.
    std::vector<uint8_t> shortOne = resource(100);
    // Three bytes are less than a record, so the piece is dropped and glyph 100 reads as an empty
    // box.
    shortOne.insert(shortOne.end(), {0, 65, 0});
    ASSERT_EQ(load_glyph_table_from(shortOne.data(), shortOne.size()), 1);
    EXPECT_EQ(box_of(99).right, 100);
    EXPECT_EQ(box_of(100), (ClassicRect{0, 0, 0, 0}));
    EXPECT_EQ(box_of(180), (ClassicRect{0, 0, 0, 0}));
}

TEST_F(GlyphTable, TheScaleHookOfTheCurrentMetricsScalesTheBox)
{
    const std::vector<uint8_t> bytes = resource();
    ASSERT_EQ(load_glyph_table_from(bytes.data(), bytes.size()), 1);
    StaffMetrics half = defaultStaffMetrics;
    half.percent = 50;
    // The hook scales the values in place: at 50 percent, top -144, right 94 and bottom 146 become
    // -72, 47 and 73.
    half.scale = [](const StaffMetrics* m, int16_t* values, int16_t count) {
        for (int16_t i = 0; i < count; ++i)
            values[i] = int16_t(values[i] * m->percent / 100);
    };
    select_staff_metrics(&half);
    EXPECT_EQ(box_of(4), (ClassicRect{0, -72, 47, 73}));
    // The full-size box comes back without a reload, so scaling works on the copy handed out and
    // not on the table.
    select_staff_metrics(nullptr);
    EXPECT_EQ(box_of(4), (ClassicRect{0, -144, 94, 146}));
}

}  // namespace
