#pragma once
// Coordinate scaling of the classic drawing layer: one global scale and origin that map the
// coordinates callers draw with onto device pixels (printer pixels while printing, zoomed
// pages in the score editor). device = logical x numerator / denominator + origin offset.
// While scaling is inactive the drawing primitives skip all of this; they read the flag
// straight from the state, and the score editor clears and sets it around drawing that must
// stay unscaled. User-interface thread only.
//
// Also the small integer ratio helpers that the classic layer shares.

#include <cstdint>
#include "song/model/classic_geometry.h"

// A scale or any ratio: x numerator, x denominator, y numerator, y denominator.
struct ScaleRatio {
    int16_t x_num;
    int16_t x_den;
    int16_t y_num;
    int16_t y_den;

    friend bool operator==(const ScaleRatio&, const ScaleRatio&) = default;
};

constexpr int kScaleStackEntries = 12;
constexpr int kScaleStackTop = kScaleStackEntries - 1;  // depth stays within 0..11

struct ScalingState {
    ScalingState()
    {
        for (ScaleRatio& entry : scale_stack) entry = ScaleRatio{1, 1, 1, 1};
    }

    ScaleRatio scale{1, 1, 1, 1};
    ClassicPoint offset{0, 0};       // device pixels added after scaling
    ClassicPoint base_origin{0, 0};  // device offset of the logical origin (0, 0)
    // 0 exactly when both scales are 1:1 and the offset is (0, 0), as recomputed by
    // set_scale, set_origin and move_origin; callers may also clear and set it.
    int16_t scaling_active = 0;
    // Saved scales; a pop that finds nothing pushed restores entry 0, the identity until
    // something is pushed there.
    ScaleRatio scale_stack[kScaleStackEntries];
    int16_t scale_depth = 0;
    ClassicPoint origin_stack[kScaleStackEntries] = {};  // logical units
    int16_t origin_depth = 0;
};

// The one instance; it starts as the identity.
ScalingState& scaling_state();

// Integer helpers. Their 16-bit results wrap when the exact value does not fit.
// a x b / c rounded to the nearest integer, halves away from zero; 0 when c is 0.
int16_t mul_div_round(int16_t a, int16_t b, int16_t c);
// The 32-bit product a x b divided by c, truncated toward zero; 0 when c is 0.
int16_t mul_div16(int16_t a, int16_t b, int16_t c);
// a x b / c truncated toward zero; the product is taken in 64 bits so it cannot overflow,
// and a divisor 0 answers 0.
int32_t mul_div32(int32_t a, int32_t b, int32_t c);
// Greatest common divisor of the magnitudes; with one of them 0 the other's magnitude
// (32768 comes back as -32768).
int16_t gcd16(int16_t a, int16_t b);
// Divides each direction's numerator and denominator by their greatest common divisor; a
// pair with a zero member stays as it is.
void reduce_ratio(ScaleRatio& ratio);
// Multiplies each member of ratio by the same member of factor.
void multiply_ratio(const ScaleRatio& factor, ScaleRatio& ratio);
// x := x * x_num / x_den, y likewise, rounded as mul_div_round.
void ratio_point(ClassicPoint& point, const ScaleRatio& ratio);
// The same with numerator and denominator exchanged.
void ratio_point_inverse(ClassicPoint& point, const ScaleRatio& ratio);
// Left and right through the inverse x ratio, top and bottom through the inverse y ratio.
void ratio_rect_inverse(ClassicRect& rect, const ScaleRatio& ratio);

// Scale.
// Both scales 1:1 and scaling inactive; the origins are left as they are.
void reset_scaling();
int16_t scale_x(int16_t v);
int16_t scale_y(int16_t v);
// Logical to device: scaled, then moved by the origin offset.
void scale_point(ClassicPoint& point);
void scale_points(ClassicPoint* points, int n);
void scale_rect(ClassicRect& rect);
// Device sizes back to logical ones through the current scale; no offset.
void unscale_point(ClassicPoint& point);
void unscale_rect(ClassicRect& rect);
void get_scale(ScaleRatio& ratio);
void set_scale(const ScaleRatio& ratio);
void push_scale();
void pop_scale();

// Origin.
// The logical point that the origin offset corresponds to.
void get_origin(ClassicPoint& point);
// Puts the logical point at the base origin: offset := base origin + point scaled.
void set_origin(const ClassicPoint& point);
void move_origin(int16_t dx, int16_t dy);
// Moves the base origin to -point ((0, 0) for none) and keeps the logical origin.
void set_base_origin(const ClassicPoint* point);
void push_origin();
void pop_origin();
