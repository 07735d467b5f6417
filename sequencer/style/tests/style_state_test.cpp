// The style record's image for the thru block, its settings block, and the live scale snap.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "realtime/thru/thru_rules.h"
#include "sequencer/style/harmony.h"
#include "sequencer/style/style_state.h"

namespace style_state_test {

// style_state is global, so it is reset before and after each test.
class StyleStateImage : public ::testing::Test {
protected:
    void SetUp() override { reset_style_state(); }
    void TearDown() override { reset_style_state(); }
};

TEST_F(StyleStateImage, FieldsSitAtTheirOffsets)
{
    StyleState& s = style_state;
    s.on = 1;
    s.chordMode = 4;
    // Both bytes differ, so the byte order shows in the image: 2 at offset 4 and 1 at offset 5.
    s.patternSelect = 0x0102;
    s.chordZoneLow = 36;
    s.chordGrid = 2;
    s.selectorSource = 0x0304;
    s.trackScale = 0x85;
    s.detectedScale = 7;
    s.trackScaleRoot = 9;
    s.detectedRoot = 12;
    s.captureOn = 1;
    s.styleSlot = 17;
    s.emptyPart.length = 1536;
    s.patternCount = 8;
    s.selectorRange = 6;
    s.enabled = 1;
    s.fillReturn = 3;
    uint8_t image[kStyleStateBytes];
    // The fill makes a byte that the encoder skips show up as 0xEE, so the zeros expected for the
    // addresses must really have been written.
    std::memset(image, 0xEE, sizeof image);
    encode_style_state(s, image);
    struct Field {
        int offset, value;
    };
    const Field bytes[] = {{0, 1},  {1, 4},  {4, 2},  {5, 1},  {7, 36},  {9, 52},  {10, 69}, {14, 2},
                           {17, 36}, {18, 1}, {19, 8}, {21, 24}, {23, 1}, {24, 4},  {25, 3},  {27, 0x85},
                           {29, 7}, {31, 9}, {33, 12}, {36, 1}, {38, 0xFF}, {39, 0xFF}, {40, 17}, {41, 0},
                           {170, 8}, {174, 6}, {184, 1}, {186, 3}};
    for (const Field& f : bytes) EXPECT_EQ(image[f.offset], f.value) << "offset " << f.offset;
    for (int i = 42; i < 74; ++i) EXPECT_EQ(image[i], 0) << "addresses are written as zeros, offset " << i;
    EXPECT_EQ(image[74 + 24] | image[74 + 25] << 8, 1536) << "the empty part's length";
}

TEST_F(StyleStateImage, SettingsBlockRoundTripsInBothByteOrders)
{
    StyleState s;
    s.chordMode = 5;
    s.patternSelect = 0x1234;
    // -2 is 0xFFFE, so its first byte is 0xFF in big-endian and 0xFE in little-endian order.
    s.selectorSource = -2;
    s.revoice = 1;
    s.chordZoneWidth = 18;
    for (bool big : {false, true}) {
        uint8_t block[kStyleSettingsBytes];
        encode_style_settings(s, block, big);
        EXPECT_EQ(block[4], big ? 0x12 : 0x34);
        EXPECT_EQ(block[24], big ? 0xFF : 0xFE);
        StyleState back;
        // A marker outside the settings block: decoding must leave it at 3.
        back.detectedScale = 3;
        decode_style_settings(back, block, big);
        uint8_t again[kStyleSettingsBytes];
        encode_style_settings(back, again, big);
        // Comparing the re-encoded block covers the fields that are not checked one by one.
        EXPECT_EQ(std::memcmp(block, again, sizeof block), 0);
        EXPECT_EQ(back.patternSelect, 0x1234);
        EXPECT_EQ(back.selectorSource, -2);
        EXPECT_EQ(back.detectedScale, 3) << "only the 28 settings bytes are read";
    }
}

TEST_F(StyleStateImage, ScaleMasksRepeatEveryTwelveBits)
{
    for (uint32_t m : scaleMasks) {
        // A 32-bit mask holds the 12-bit scale twice and its low eight bits a third time.
        EXPECT_EQ(m >> 12 & 0xFFF, m & 0xFFF);
        EXPECT_EQ(m >> 24, m & 0xFF);
        EXPECT_NE(m & 1, 0u) << "every scale holds its root";
    }
    // 0xAB5 has bits 0, 2, 4, 5, 7, 9 and 11 set, the major scale.
    EXPECT_EQ(scaleMasks[0] & 0xFFF, 0xAB5u);
}

TEST_F(StyleStateImage, LiveNotesSnapToTheStyleScale)
{
    install_style_snap();
    uint8_t image[kStyleStateBytes];
    // Row: active, status kept, data 1 through operation 10.
    const uint8_t row[thru::kRowBytes] = {1, 0xFF, 0, 10, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0};
    thru::SnapTables tables{};
    auto snap = [&](uint8_t status, uint8_t note, uint8_t velocity) {
        // Status is in the low byte, then note, then velocity; the snapped note is read back from
        // bits 8 to 14.
        uint32_t m = status | note << 8 | velocity << 16;
        thru::apply_transform_row(m, row, status & 0xF0, &tables, image);
        return static_cast<int>(m >> 8 & 0x7F);
    };
    style_state.chordMode = 1;
    style_state.trackScale = 4;   // pentatonic from the chord track
    // The transform reads the image, not style_state, so each change to the state has to be
    // encoded again before the next snap.
    encode_style_state(style_state, image);
    EXPECT_EQ(snap(0x90, 71, 100), 69);
    style_state.chordMode = 2;
    style_state.detectedScale = 0;
    style_state.detectedRoot = 12;
    encode_style_state(style_state, image);
    EXPECT_EQ(snap(0x90, 61, 100), 62);
    // 71 belongs to the major scale now in force and would stay 71. Its note-on went out as 69
    // under the pentatonic scale, so the note-off must be 69 or that note would hang.
    EXPECT_EQ(snap(0x80, 71, 0), 69) << "the note-off takes the scale its note-on had";
    // The snap function and scale source are global to the thru code and are taken out again for
    // the tests that follow.
    thru::set_snap_function(nullptr);
    thru::set_scale_source(nullptr);
}

}  // namespace style_state_test
