// The scale mapping: the zoom tables in both modes, zoom and origin changes and what they
// report, the converters (only for values above 0, the mode deciding which unit is linear),
// the fixed scale, the right edge, and a TempoSegmentCache installed into the mapping.

#include <gtest/gtest.h>

#include <vector>
#include "shell/drawing/scale_mapping.h"
#include "shell/dialogs/snap_grid.h"

namespace mappingtest {

// Converters that note what they were given: 5 offset units per 2 ticks up to 1000 ticks
// (2500 units), then 5 per tick, so that a conversion through the wrong unit shows.
std::vector<int32_t> g_calls;
int32_t bent_to_offset(void*, int32_t ticks)
{
    g_calls.push_back(ticks);
    return ticks <= 1000 ? ticks * 5 / 2 : 2500 + (ticks - 1000) * 5;
}
int32_t bent_to_position(void*, int32_t offset)
{
    g_calls.push_back(offset);
    return offset <= 2500 ? offset * 2 / 5 : 1000 + (offset - 2500) / 5;
}

class ScaleMappingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_calls.clear();
        scale_mapping_init(&m_, 0, &frame_, &right_, kLinearInTicks, 8);
        scale_mapping_set_converters(&m_, bent_to_offset, bent_to_position, &m_.converters);
    }
    ClassicRect frame_{100, 10, 499, 50};
    int16_t right_ = 499;
    ScaleMapping m_{};
};

TEST_F(ScaleMappingTest, EachZoomStepOfEitherTableGivesItsPixelsPerUnit)
{
    struct Case {
        int16_t zoom;
        int32_t units;  // ticks (mode 0) or offset units (mode 1) for 10 pixels
    };
    for (const Case& c : {Case{0, 0}, Case{7, 5}, Case{8, 10}, Case{20, 3840}, Case{23, 15360}}) {
        scale_mapping_set_zoom(&m_, c.zoom);
        EXPECT_EQ(x_to_position(&m_, 110), c.units) << c.zoom;
    }
    // A quarter per pixel: 3839 ticks are still left of the tenth pixel.
    scale_mapping_set_zoom(&m_, 20);
    EXPECT_EQ(position_to_x(&m_, 3840), 110);
    EXPECT_EQ(position_to_x(&m_, 3839), 109);
    EXPECT_EQ(scale_mapping_scale(&m_).denominator, 384);

    scale_mapping_set_mode(&m_, kLinearInOffset);
    for (const Case& c : {Case{1, 0}, Case{11, 100}, Case{18, 4800}, Case{23, 100000}}) {
        scale_mapping_set_zoom(&m_, c.zoom);
        EXPECT_EQ(x_to_offset(&m_, 110), c.units) << c.zoom;
    }
}

TEST_F(ScaleMappingTest, ZoomAndOriginReportWhetherTheyChangedAndStayInRange)
{
    EXPECT_TRUE(scale_mapping_set_zoom(&m_, 12));
    EXPECT_FALSE(scale_mapping_set_zoom(&m_, 12));
    EXPECT_TRUE(scale_mapping_set_zoom(&m_, 0));
    EXPECT_TRUE(scale_mapping_set_zoom(&m_, 0)) << "index 0 is always applied again";
    EXPECT_TRUE(scale_mapping_set_zoom(&m_, 99));
    EXPECT_EQ(scale_mapping_zoom(&m_), 23);
    EXPECT_FALSE(scale_mapping_set_zoom(&m_, 23));
    EXPECT_TRUE(scale_mapping_set_zoom(&m_, -4));
    EXPECT_EQ(scale_mapping_zoom(&m_), 0);

    EXPECT_TRUE(scale_mapping_set_origin(&m_, 400));
    EXPECT_EQ(m_.origin_offset, 1000);
    EXPECT_FALSE(scale_mapping_set_origin(&m_, 400));
    EXPECT_TRUE(scale_mapping_set_origin(&m_, -30));
    EXPECT_EQ(scale_mapping_origin(&m_), 0);
    EXPECT_EQ(m_.origin_offset, 0);
    EXPECT_FALSE(scale_mapping_set_origin(&m_, -1));
}

TEST_F(ScaleMappingTest, TheModeDecidesWhichUnitIsLinearAndTheOtherGoesThroughItsConverter)
{
    scale_mapping_set_origin(&m_, 800);  // offset 2000
    // Mode 0, a pixel per tick: positions are placed directly, offsets through the position.
    EXPECT_EQ(x_to_position(&m_, 400), 1100);
    EXPECT_EQ(x_to_offset(&m_, 400), 3000);
    EXPECT_EQ(offset_to_x(&m_, 3000), 400);
    EXPECT_EQ(position_to_x(&m_, 1100), 400);
    // Left of the origin: a negative distance is converted, not clipped.
    EXPECT_EQ(position_to_x(&m_, 700), 0);
    EXPECT_EQ(x_to_position(&m_, 50), 750);

    // Mode 1, a pixel per offset unit: offsets are placed directly, positions through the offset.
    scale_mapping_set_mode(&m_, kLinearInOffset);
    EXPECT_EQ(scale_mapping_scale(&m_).numerator, 1);
    EXPECT_EQ(x_to_offset(&m_, 400), 2300);
    EXPECT_EQ(x_to_position(&m_, 400), 920);
    EXPECT_EQ(position_to_x(&m_, 1100), 100 + 3000 - 2000);
    EXPECT_EQ(offset_to_x(&m_, 2300), 400);
    EXPECT_EQ(scale_mapping_mode(&m_), kLinearInOffset);

    // Only two modes: any other value is the offset mode, so the conversions end.
    scale_mapping_set_mode(&m_, 7);
    EXPECT_EQ(scale_mapping_mode(&m_), kLinearInOffset);
    EXPECT_EQ(x_to_position(&m_, 400), 920);
}

TEST_F(ScaleMappingTest, ConvertersAreNotCalledForValuesAtOrBelowZero)
{
    g_calls.clear();
    EXPECT_EQ(position_to_offset(&m_, 0), 0);
    EXPECT_EQ(position_to_offset(&m_, -5), 0);
    EXPECT_EQ(offset_to_position(&m_, -1), 0);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(position_to_offset(&m_, 2), 5);
    EXPECT_EQ(g_calls, std::vector<int32_t>{2});

    // The defaults are the program's converters between song positions and time.
    scale_mapping_default_converters(&m_);
    EXPECT_EQ(m_.converters.context, &m_.converters);
    for (int32_t ticks : {1, 384, 1536, 99999})
        EXPECT_EQ(position_to_offset(&m_, ticks), ppq_to_smpte(ticks)) << ticks;
    EXPECT_EQ(offset_to_position(&m_, 2000), smpte_to_ppq(2000));
}

TEST_F(ScaleMappingTest, TheFixedScaleBypassesTheZoomTablesWhileItIsOn)
{
    scale_mapping_set_zoom(&m_, 10);
    scale_mapping_set_fixed_scale(&m_, 3, 7);
    EXPECT_EQ(scale_mapping_scale(&m_).denominator, 4) << "only remembered while off";
    scale_mapping_use_fixed_scale(&m_, true);
    EXPECT_EQ(scale_mapping_scale(&m_).numerator, 3);
    EXPECT_EQ(scale_mapping_scale(&m_).denominator, 7);
    EXPECT_EQ(x_to_position(&m_, 103), 7);
    EXPECT_TRUE(scale_mapping_set_zoom(&m_, 14));
    EXPECT_EQ(scale_mapping_scale(&m_).denominator, 7);
    scale_mapping_set_fixed_scale(&m_, 1, 9);
    EXPECT_EQ(scale_mapping_scale(&m_).denominator, 9);
    // Off: the zoom index chosen meanwhile applies at once, in the table of the mode.
    scale_mapping_use_fixed_scale(&m_, false);
    EXPECT_EQ(scale_mapping_scale(&m_).denominator, 16);
    scale_mapping_set_mode(&m_, kLinearInOffset);
    EXPECT_EQ(scale_mapping_scale(&m_).denominator, 40);
}

TEST_F(ScaleMappingTest, TheRightEdgeGivesTheVisibleSpanAndXStaysWithin16Bits)
{
    scale_mapping_set_zoom(&m_, 9);  // two ticks a pixel
    scale_mapping_set_origin(&m_, 1000);
    EXPECT_EQ(scale_mapping_right_position(&m_), 1798);
    EXPECT_EQ(scale_mapping_span(&m_), 798);
    right_ = 299;  // the owner keeps it current
    EXPECT_EQ(scale_mapping_span(&m_), 398);
    int16_t other = 149;
    scale_mapping_set_edge(&m_, &other);
    EXPECT_EQ(scale_mapping_span(&m_), 98);

    // Far positions are held at the 16-bit limits instead of wrapping back into view.
    scale_mapping_set_zoom(&m_, 0);
    EXPECT_EQ(position_to_x(&m_, 1000000), 32767);
    EXPECT_EQ(position_to_x(&m_, 0), -32768);
}

}  // namespace mappingtest
