// Bezier curves of the classic drawing layer (curves.h).

#include "shell/drawing/curves.h"

#include <algorithm>
#include <cmath>
#include <span>
#include "platform/gfx/draw.h"
#include "platform/gfx/gfx.h"
#include "shell/drawing/scaling.h"

namespace pg = plat::gfx;

namespace {

constexpr int32_t kFixed = 512;  // the fixed-point factor, a shift by 9

// a + i (b - a) / n, truncating toward zero; the product can pass 32 bits for far points.
int32_t lerp(int32_t a, int32_t b, int32_t i, int32_t n) { return a + int32_t(int64_t{i} * (int64_t{b} - a) / n); }
// The same for n <= 64, where the points are int16 times 512: |i (b - a)| < 2^31, and the
// quotient comes from a product with 1 / n. That product lies within 2^-20 of the exact
// quotient, while a quotient that is not whole lies at least 1 / n from the next whole
// number, so it truncates alike; a whole quotient may come out one short, which the remainder
// shows (it is then n or -n).
struct ShortLerp {
    int32_t n;
    double inverse;
    int32_t operator()(int32_t a, int32_t b, int32_t i) const
    {
        const int32_t num = i * (b - a);
        int32_t q = int32_t(double(num) * inverse);
        const int32_t rest = num - q * n;
        q += int32_t(rest >= n) - int32_t(rest <= -n);
        return a + q;
    }
};

ClassicPolygon scratch;

}  // namespace

int16_t bezier_points(ClassicPoint* out, const CurvePoints& p, int16_t n)
{
    if (n < 1) n = 1;
    out[0] = p[0];
    out[n] = p[1];
    int32_t x[4], y[4];
    for (int k = 0; k < 4; ++k) {
        x[k] = int32_t{p[k].x} * kFixed;
        y[k] = int32_t{p[k].y} * kFixed;
    }
    const auto steps = [&](auto mix) {
        for (int32_t i = 1; i < n; ++i) {
            int32_t ax = mix(x[0], x[2], i), bx = mix(x[2], x[3], i), cx = mix(x[3], x[1], i);
            int32_t ay = mix(y[0], y[2], i), by = mix(y[2], y[3], i), cy = mix(y[3], y[1], i);
            ax = mix(ax, bx, i);
            bx = mix(bx, cx, i);
            ay = mix(ay, by, i);
            by = mix(by, cy, i);
            out[i] = ClassicPoint{int16_t(mix(ax, bx, i) / kFixed), int16_t(mix(ay, by, i) / kFixed)};
        }
    };
    if (n <= 64)
        steps(ShortLerp{n, 1.0 / n});
    else
        steps([n](int32_t a, int32_t b, int32_t i) { return lerp(a, b, i, n); });
    return int16_t(n + 1);
}

bool offset_curve(CurvePoints& q, const CurvePoints& p, int16_t tx, int16_t ty)
{
    q[0] = p[1];
    q[1] = p[0];
    q[2] = p[3];
    q[3] = p[2];
    const int16_t dx = int16_t(p[1].x - p[0].x);
    const int16_t dy = int16_t(p[1].y - p[0].y);
    if (int32_t{dx} + dy == 0) return false;
    const double length = double(dx) * dx + double(dy) * dy;
    int32_t ox = int32_t(std::sqrt(4.0 * tx * tx * double(dy) * dy / length));
    int32_t oy = int32_t(std::sqrt(4.0 * ty * ty * double(dx) * dx / length));
    if (int16_t(int32_t{dx} * dy) < 0) ox = -ox;
    if (int16_t(-int32_t{dx} * dy) < 0) oy = -oy;
    if (ox == 0 && oy == 0) return false;
    q[3].x = int16_t(q[3].x + ox);
    q[3].y = int16_t(q[3].y + oy);
    return true;
}

bool build_thick_curve(ClassicPolygon& poly, const CurvePoints& p, int16_t n, int16_t tx, int16_t ty)
{
    n = std::clamp<int16_t>(n, 1, kCurveMaxSteps);
    poly.count = bezier_points(poly.points, p, n);
    CurvePoints q;
    if (!offset_curve(q, p, tx, ty)) return false;
    bezier_points(poly.points + n + 1, q, n);
    poly.count = int16_t(2 * n + 2);
    return true;
}

void bezier_bounds(ClassicRect& out, const CurvePoints& p)
{
    out = ClassicRect{p[0].x, p[0].y, p[0].x, p[0].y};
    for (int k = 1; k < 4; ++k) {
        out.left = std::min(out.left, p[k].x);
        out.top = std::min(out.top, p[k].y);
        out.right = std::max(out.right, p[k].x);
        out.bottom = std::max(out.bottom, p[k].y);
    }
}

void fill_polygon_points(const ClassicPolygon& poly)
{
    DrawState& s = draw_state();
    const int n = std::clamp<int>(poly.count, 0, kPointBufferSize);
    for (int i = 0; i < n; ++i) s.point_buffer[i] = pg::Point{poly.points[i].x, poly.points[i].y};
    pg::set_poly_fill_mode(draw_device(), pg::FillMode::Winding);
    pg::polygon(draw_device(), std::span<const pg::Point>(s.point_buffer, size_t(n)));
}

void polyline_points(const ClassicPoint* points, int16_t count)
{
    DrawState& s = draw_state();
    const int n = std::clamp<int>(count, 0, kPointBufferSize);
    for (int i = 0; i < n; ++i) s.point_buffer[i] = pg::Point{points[i].x, points[i].y};
    pg::polyline(draw_device(), std::span<const pg::Point>(s.point_buffer, size_t(n)));
}

int16_t curve_steps(int16_t tx, int16_t ty)
{
    return int16_t(std::clamp<int64_t>(int64_t{tx} * ty * 5, kCurveMinSteps, kCurveMaxSteps));
}

void draw_curve(const CurvePoints& points, int16_t thickness)
{
    ClassicRect bounds;
    bezier_bounds(bounds, points);
    if (!clip_visible_part(bounds)) return;
    const bool scaled = scaling_is_active();
    const int16_t tx = std::max<int16_t>(scaled ? scale_x(thickness) : thickness, 1);
    const int16_t ty = std::max<int16_t>(scaled ? scale_y(thickness) : thickness, 1);
    const int16_t n = curve_steps(tx, ty);
    CurvePoints p;
    for (int k = 0; k < 4; ++k) p[k] = transformed_point(points[k]);
    if (thickness != 0) {
        build_thick_curve(scratch, p, n, tx, ty);
        fill_polygon_points(scratch);
    } else {
        scratch.count = bezier_points(scratch.points, p, n);
        polyline_points(scratch.points, scratch.count);
    }
}
