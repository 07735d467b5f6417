/*
 * Checks the integer scaling arithmetic, first in plain helper functions and then through the
 * global scaling state that maps page units onto device pixels. A coordinate is multiplied by its
 * axis ratio, rounded, and moved by an offset held in device pixels. Changing scale or origin also
 * updates a flag that tells whether any mapping is needed. Because all the state is shared, the
 * fixture replaces it with a fresh one around each of its tests.
 */
#include <gtest/gtest.h>

#include "shell/drawing/scaling.h"

namespace {

class Scaling : public ::testing::Test {
protected:
    void SetUp() override { scaling_state() = ScalingState{}; }
    void TearDown() override { scaling_state() = ScalingState{}; }

    // Turns the out parameter of get_origin into a value, so that it can stand inside a
    // comparison.
    static ClassicPoint origin()
    {
        ClassicPoint p;
        get_origin(p);
        return p;
    }
};

TEST(ScalingHelpers, MulDivRoundsOrTruncatesAndRefusesDivisorZero)
{
    // The same product and quotient is tried in both functions, one rounding halves away from zero
    // and one cutting toward zero. A zero divisor gives 0 in both. In the wrapping case 32769 -
    // 65536 leaves -32767.
    struct Case {
        int16_t a, b, c;
        int16_t rounded, truncated;
    } cases[] = {
        {7, 3, 2, 11, 10},         // 10.5: half away from zero
        {-7, 3, 2, -11, -10},
        {7, -3, -2, 11, 10},
        {7, 3, -2, -11, -10},
        {1, 600, 1440, 0, 0},      // 0.42
        {2, 600, 1440, 1, 0},      // 0.83
        {5, 1, 3, 2, 1},           // 1.67
        {4, 1, 3, 1, 1},           // 1.33
        {-32768, -32768, 32767, -32767, -32767},  // 32769 wraps to 16 bits
        {1000, 1000, 100, 10000, 10000},
        {7, 3, 0, 0, 0},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(mul_div_round(k.a, k.b, k.c), k.rounded) << k.a << "*" << k.b << "/" << k.c;
        EXPECT_EQ(mul_div16(k.a, k.b, k.c), k.truncated) << k.a << "*" << k.b << "/" << k.c;
    }

    // 100000 * 30000 is 3,000,000,000, more than a signed 32-bit value holds, so the product needs
    // a wider type before the division. The quotient 428571428.57 is cut, not rounded.
    EXPECT_EQ(mul_div32(100000, 30000, 7), 428571428);  // product past 32 bits
    EXPECT_EQ(mul_div32(-7, 3, 2), -10);
    EXPECT_EQ(mul_div32(7, 3, 0), 0);
}

TEST(ScalingHelpers, RatiosReduceMultiplyAndMapPoints)
{
    EXPECT_EQ(gcd16(600, 90), 30);
    EXPECT_EQ(gcd16(90, 600), 30);
    EXPECT_EQ(gcd16(-12, 18), 6);
    EXPECT_EQ(gcd16(0, 5), 5);
    EXPECT_EQ(gcd16(17, 17), 17);

    // The members are numerator and denominator for x, then the same for y. Each axis is reduced
    // by itself: 600/90 divides by 30 to 20/3.
    ScaleRatio r{600, 90, 600, 90};
    reduce_ratio(r);
    EXPECT_EQ(r, (ScaleRatio{20, 3, 20, 3}));
    // An axis with a zero numerator is left as it stands and does not become 0/1. The sign stays
    // in the numerator.
    ScaleRatio zero{0, 90, -4, 6};
    reduce_ratio(zero);
    EXPECT_EQ(zero, (ScaleRatio{0, 90, -2, 3}));

    ScaleRatio m{2, 3, 5, 7};
    // The product goes into the second argument and is not reduced: x becomes 2*3 over 3*4, which
    // stays 6/12.
    multiply_ratio(ScaleRatio{3, 4, 2, 1}, m);
    EXPECT_EQ(m, (ScaleRatio{6, 12, 10, 7}));

    const ScaleRatio half_third{1, 2, 1, 3};
    ClassicPoint p{11, 10};
    // 11/2 is 5.5 and rounds to 6, and 10/3 rounds to 3. The way back gives 12 and 9, so a round
    // trip may be off by the rounding.
    ratio_point(p, half_third);
    EXPECT_EQ(p, (ClassicPoint{6, 3}));
    ratio_point_inverse(p, half_third);
    EXPECT_EQ(p, (ClassicPoint{12, 9}));

    ClassicRect rect{1, 2, 3, 4};
    ratio_rect_inverse(rect, ScaleRatio{1, 10, 2, 1});
    EXPECT_EQ(rect, (ClassicRect{10, 1, 30, 2}));
}

TEST_F(Scaling, IdentityIsInactiveAndLeavesCoordinatesAlone)
{
    EXPECT_EQ(scaling_state().scaling_active, 0);
    ClassicRect r{-5, 3, 400, 300};
    scale_rect(r);
    EXPECT_EQ(r, (ClassicRect{-5, 3, 400, 300}));

    set_scale(ScaleRatio{3, 3, 2, 2});  // 1:1 however written
    EXPECT_EQ(scaling_state().scaling_active, 0);
    set_scale(ScaleRatio{1, 1, 1, 2});
    EXPECT_NE(scaling_state().scaling_active, 0);
    set_scale(ScaleRatio{1, 1, 1, 1});
    EXPECT_EQ(scaling_state().scaling_active, 0);

    // The flag depends on the offset as well as the ratio: at 1:1 a single unit of origin turns it
    // on, and taking that unit back turns it off.
    move_origin(0, 1);
    EXPECT_NE(scaling_state().scaling_active, 0);
    move_origin(0, -1);
    EXPECT_EQ(scaling_state().scaling_active, 0);

    set_scale(ScaleRatio{2, 1, 2, 1});
    move_origin(5, 5);
    reset_scaling();  // the origin stays, the flag goes off
    EXPECT_EQ(scaling_state().scaling_active, 0);
    EXPECT_EQ(scaling_state().offset, (ClassicPoint{10, 10}));
    ScaleRatio s;
    get_scale(s);
    EXPECT_EQ(s, (ScaleRatio{1, 1, 1, 1}));
}

TEST_F(Scaling, PageUnitsMapOntoDevicePixelsAndBack)
{
    // x shrinks by 600/1440 and y grows by 3. One unit of x is 0.42 pixels and rounds to 0, two
    // are 0.83 and round to 1.
    set_scale(ScaleRatio{600, 1440, 300, 100});
    EXPECT_EQ(scale_x(1440), 600);
    EXPECT_EQ(scale_x(1), 0);
    EXPECT_EQ(scale_x(2), 1);
    EXPECT_EQ(scale_y(-7), -21);

    set_origin(ClassicPoint{144, 2});  // offset (60, 6)
    EXPECT_EQ(scaling_state().offset, (ClassicPoint{60, 6}));

    ClassicPoint pts[2] = {{1440, 1}, {-1440, -1}};
    // The scale comes first and the offset after it: 1440 becomes 600 + 60, and -1440 becomes -600
    // + 60.
    scale_points(pts, 2);
    EXPECT_EQ(pts[0], (ClassicPoint{660, 9}));
    EXPECT_EQ(pts[1], (ClassicPoint{-540, 3}));

    ClassicRect r{0, 0, 2880, 10};
    scale_rect(r);
    EXPECT_EQ(r, (ClassicRect{60, 6, 1260, 36}));

    // back through the scale only, without the offset
    ClassicRect back{0, 0, 1200, 30};
    unscale_rect(back);
    EXPECT_EQ(back, (ClassicRect{0, 0, 2880, 10}));
    ClassicPoint p{600, 31};
    unscale_point(p);
    EXPECT_EQ(p, (ClassicPoint{1440, 10}));

    EXPECT_EQ(origin(), (ClassicPoint{144, 2}));
    // The step is scaled before it is added to the offset: 60 - 600 is -540. Read back through the
    // scale that is -1296, which equals 144 - 1440.
    move_origin(-1440, 0);
    EXPECT_EQ(scaling_state().offset, (ClassicPoint{-540, 6}));
    EXPECT_EQ(origin(), (ClassicPoint{-1296, 2}));
}

TEST_F(Scaling, BaseOriginMovesTheOffsetButKeepsTheLogicalOrigin)
{
    const ClassicPoint shift{100, 0};
    // The shift is stored negated and is part of the offset, but origin() takes it out again. At
    // 2:1 the origin 10 therefore gives 20 - 100 = -80, and a null base leaves 20.
    set_base_origin(&shift);
    EXPECT_EQ(scaling_state().offset, (ClassicPoint{-100, 0}));
    EXPECT_EQ(scaling_state().base_origin, (ClassicPoint{-100, 0}));
    EXPECT_EQ(origin(), (ClassicPoint{0, 0}));
    EXPECT_NE(scaling_state().scaling_active, 0);

    set_scale(ScaleRatio{2, 1, 2, 1});
    set_origin(ClassicPoint{10, 20});
    EXPECT_EQ(scaling_state().offset, (ClassicPoint{-80, 40}));
    set_base_origin(nullptr);
    EXPECT_EQ(scaling_state().offset, (ClassicPoint{20, 40}));
    EXPECT_EQ(origin(), (ClassicPoint{10, 20}));
}

TEST_F(Scaling, StacksKeepElevenLevels)
{
    // push level i with scale i+2 : 1 and origin (i, -i)
    for (int16_t i = 0; i < 13; ++i) {
        // Each level gets its own values, so that a pop from the wrong entry shows.
        set_scale(ScaleRatio{int16_t(i + 2), 1, 1, 1});
        set_origin(ClassicPoint{i, int16_t(-i)});
        push_origin();
        push_scale();
    }
    EXPECT_EQ(scaling_state().scale_depth, 11);
    EXPECT_EQ(scaling_state().origin_depth, 11);

    // entry 11 was overwritten by the later pushes, so the first pop finds level 10
    ScaleRatio s;
    for (int16_t level = 10; level >= 0; --level) {
        pop_scale();
        // Both pops come before origin() is read, because the offset is in device units of that
        // level's scale: level 10 has the scale 12:1 and the x offset 120, which gives 10.
        pop_origin();
        get_scale(s);
        EXPECT_EQ(s, (ScaleRatio{int16_t(level + 2), 1, 1, 1})) << level;
        EXPECT_EQ(origin(), (ClassicPoint{level, int16_t(-level)})) << level;
    }
    // popping with nothing pushed restores entry 0 again
    set_scale(ScaleRatio{9, 1, 9, 1});
    pop_scale();
    get_scale(s);
    EXPECT_EQ(s, (ScaleRatio{2, 1, 1, 1}));
    EXPECT_EQ(scaling_state().scale_depth, 0);
}

TEST_F(Scaling, APopBeforeAnyPushRestoresTheIdentity)
{
    set_scale(ScaleRatio{3, 1, 3, 1});
    move_origin(4, 4);
    // In a fresh state entry 0 holds 1:1 and a zero offset, so an unmatched pop is harmless here
    // and also turns the flag off.
    pop_scale();
    pop_origin();
    ScaleRatio s;
    get_scale(s);
    EXPECT_EQ(s, (ScaleRatio{1, 1, 1, 1}));
    EXPECT_EQ(scaling_state().offset, (ClassicPoint{0, 0}));
    EXPECT_EQ(scaling_state().scaling_active, 0);
}

}  // namespace
