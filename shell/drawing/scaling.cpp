/*
 * Maps logical coordinates to device pixels and back through one global scale and origin, on top
 * of 16-bit ratio arithmetic. set_scale and the origin setters write the shared state and then
 * recompute the flag that tells whether scaling has an effect, while two independent stacks save
 * and restore scale and origin. The offset is held in device pixels, already scaled, so changing
 * the scale does not move it. Where both change, the scale therefore goes first and the origin
 * after it.
 */
#include "shell/drawing/scaling.h"

#include <cstdlib>

namespace {

ScalingState state;

int16_t wrap16(int32_t v) { return static_cast<int16_t>(v); }

void update_scaling_active()
{
    const ScaleRatio& s = state.scale;
    // Members are compared with each other, so 3:3 counts as unscaled just like 1:1.
    const bool identity = s.x_num == s.x_den && s.y_num == s.y_den && state.offset.x == 0 &&
                          state.offset.y == 0;
    state.scaling_active = identity ? 0 : 1;
}

// Push and pop of both stacks: a push at the top overwrites the top entry, a pop with
// nothing pushed restores entry 0.
int16_t push_slot(int16_t& depth)
{
    // The slot is the depth before the step: the first push writes entry 0 and leaves depth 1, and
    // its pop lowers the depth to 0 and reads entry 0 again.
    const int16_t slot = depth;
    if (depth < kScaleStackTop) ++depth;
    return slot;
}

int16_t pop_slot(int16_t& depth)
{
    if (depth > 0) --depth;
    return depth;
}

}  // namespace

ScalingState& scaling_state() { return state; }

int16_t mul_div_round(int16_t a, int16_t b, int16_t c)
{
    if (c == 0) return 0;
    const int32_t p = int32_t(a) * b;
    // Half the divisor is added to the magnitude and the sign is put back afterwards, so 7 / 2
    // gives (7 + 1) / 2 = 4 and -7 / 2 gives -4. The largest product, 2 to the 30th, leaves room
    // for the addition.
    const int32_t mag = (std::abs(p) + std::abs(int32_t(c)) / 2) / std::abs(int32_t(c));
    return wrap16((p < 0) != (c < 0) ? -mag : mag);
}

int16_t mul_div16(int16_t a, int16_t b, int16_t c)
{
    if (c == 0) return 0;
    return wrap16(int32_t(a) * b / c);
}

int32_t mul_div32(int32_t a, int32_t b, int32_t c)
{
    // a divisor 0 would end the program; the other helpers answer 0 for it too
    if (c == 0) return 0;
    return static_cast<int32_t>(int64_t(a) * b / c);
}

int16_t gcd16(int16_t a, int16_t b)
{
    // Euclid on the magnitudes: the same answer as repeated subtraction, without its endless
    // loop on a zero or negative operand
    int32_t x = std::abs(int32_t(a)), y = std::abs(int32_t(b));
    // For 48 and 36 the pair goes to (36, 12) and then (12, 0), which answers 12.
    while (y != 0) {
        const int32_t r = x % y;
        x = y;
        y = r;
    }
    return wrap16(x);
}

void reduce_ratio(ScaleRatio& ratio)
{
    auto reduce = [](int16_t& num, int16_t& den) {
        // Dividing would turn 0:6 into 0:1, and 0:0 would divide by zero.
        if (num == 0 || den == 0) return;
        const int16_t g = gcd16(num, den);
        num = wrap16(num / g);
        den = wrap16(den / g);
    };
    reduce(ratio.x_num, ratio.x_den);
    reduce(ratio.y_num, ratio.y_den);
}

void multiply_ratio(const ScaleRatio& factor, ScaleRatio& ratio)
{
    // Nothing is reduced here, so chained factors let the members grow until they wrap;
    // reduce_ratio between the steps keeps them small.
    ratio.x_num = wrap16(ratio.x_num * factor.x_num);
    ratio.x_den = wrap16(ratio.x_den * factor.x_den);
    ratio.y_num = wrap16(ratio.y_num * factor.y_num);
    ratio.y_den = wrap16(ratio.y_den * factor.y_den);
}

void ratio_point(ClassicPoint& point, const ScaleRatio& ratio)
{
    point.x = mul_div_round(point.x, ratio.x_num, ratio.x_den);
    point.y = mul_div_round(point.y, ratio.y_num, ratio.y_den);
}

void ratio_point_inverse(ClassicPoint& point, const ScaleRatio& ratio)
{
    // A numerator of 0 has no inverse; mul_div_round then answers 0 for the coordinate.
    point.x = mul_div_round(point.x, ratio.x_den, ratio.x_num);
    point.y = mul_div_round(point.y, ratio.y_den, ratio.y_num);
}

void ratio_rect_inverse(ClassicRect& rect, const ScaleRatio& ratio)
{
    rect.left = mul_div_round(rect.left, ratio.x_den, ratio.x_num);
    rect.right = mul_div_round(rect.right, ratio.x_den, ratio.x_num);
    rect.top = mul_div_round(rect.top, ratio.y_den, ratio.y_num);
    rect.bottom = mul_div_round(rect.bottom, ratio.y_den, ratio.y_num);
}

void reset_scaling()
{
    state.scale = ScaleRatio{1, 1, 1, 1};
    // Forced to 0 even with an offset left over; the next setter that recomputes the flag takes
    // that offset into account again.
    state.scaling_active = 0;
}

int16_t scale_x(int16_t v) { return mul_div_round(v, state.scale.x_num, state.scale.x_den); }

int16_t scale_y(int16_t v) { return mul_div_round(v, state.scale.y_num, state.scale.y_den); }

void scale_point(ClassicPoint& point)
{
    // At 3:2 with an offset of 10, x 5 becomes 7.5, rounded to 8, and then 18.
    point.x = wrap16(scale_x(point.x) + state.offset.x);
    point.y = wrap16(scale_y(point.y) + state.offset.y);
}

void scale_points(ClassicPoint* points, int n)
{
    for (int i = 0; i < n; ++i) scale_point(points[i]);
}

void scale_rect(ClassicRect& rect)
{
    // Each edge is rounded by itself, so rectangles that share an edge still share it afterwards,
    // though equal widths may come out a pixel apart.
    rect.top = wrap16(scale_y(rect.top) + state.offset.y);
    rect.bottom = wrap16(scale_y(rect.bottom) + state.offset.y);
    rect.left = wrap16(scale_x(rect.left) + state.offset.x);
    rect.right = wrap16(scale_x(rect.right) + state.offset.x);
}

void unscale_point(ClassicPoint& point) { ratio_point_inverse(point, state.scale); }

void unscale_rect(ClassicRect& rect) { ratio_rect_inverse(rect, state.scale); }

void get_scale(ScaleRatio& ratio) { ratio = state.scale; }

void set_scale(const ScaleRatio& ratio)
{
    state.scale = ratio;
    update_scaling_active();
}

void push_scale() { state.scale_stack[push_slot(state.scale_depth)] = state.scale; }

// Goes through set_scale so that the active flag follows the restored scale.
void pop_scale() { set_scale(state.scale_stack[pop_slot(state.scale_depth)]); }

void get_origin(ClassicPoint& point)
{
    // At 2:1 with base 5 and offset 25, the difference of 20 pixels unscales to a logical 10.
    point = ClassicPoint{wrap16(state.offset.x - state.base_origin.x),
                         wrap16(state.offset.y - state.base_origin.y)};
    unscale_point(point);
}

void set_origin(const ClassicPoint& point)
{
    state.offset.x = wrap16(state.base_origin.x + scale_x(point.x));
    state.offset.y = wrap16(state.base_origin.y + scale_y(point.y));
    update_scaling_active();
}

void move_origin(int16_t dx, int16_t dy)
{
    // The step is rounded before it is added: at 1:3, three moves by 1 add nothing, while one move
    // by 3 adds a pixel.
    state.offset.x = wrap16(state.offset.x + scale_x(dx));
    state.offset.y = wrap16(state.offset.y + scale_y(dy));
    update_scaling_active();
}

void set_base_origin(const ClassicPoint* point)
{
    ClassicPoint logical;
    // Read before the base changes, because get_origin subtracts the base from the offset.
    get_origin(logical);
    state.base_origin = point ? ClassicPoint{wrap16(-point->x), wrap16(-point->y)}
                              : ClassicPoint{0, 0};
    set_origin(logical);
}

void push_origin()
{
    ClassicPoint logical;
    get_origin(logical);
    // Saved in logical units, so a pop under another scale brings back the same logical point and
    // not the same pixels.
    state.origin_stack[push_slot(state.origin_depth)] = logical;
}

void pop_origin() { set_origin(state.origin_stack[pop_slot(state.origin_depth)]); }
