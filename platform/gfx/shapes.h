#pragma once
// Pixel rules of lines and shapes, as sets of pixels.
//
// Thin lines leave out their end pixel. Along the major axis every position gets one pixel;
// the minor coordinate is the exact one rounded to the nearest pixel, and a tie (the line
// passes exactly between two pixels) goes to the smaller coordinate, so a line and its
// reverse light the same pixels apart from their ends.
// Filled shapes take the pixels whose centres lie inside; boxes are half-open, so the right
// and bottom edges stay out. Outlines lie inside the box: a pixel of the shape belongs to a
// pen of width w when the shape shrunk by w - 1 does not hold it together with its four
// neighbours.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/gfx/region.h"

namespace plat::gfx {

struct PointF {
    double x;
    double y;
};

// Calls f(x, y, i) for the pixels of a thin line from a to b without b, where i counts
// positions along the major axis from a. With a bound, only the positions whose major
// coordinate lies inside it are visited.
template <class F> void line_points(Point a, Point b, const Rect* bound, F&& f) {
    const int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
    const int64_t adx = std::llabs(dx), ady = std::llabs(dy);
    const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    const bool xmajor = adx >= ady;
    const int64_t major = xmajor ? adx : ady, minor = xmajor ? ady : adx;
    if (major == 0) return;
    const int64_t m0 = xmajor ? a.x : a.y;
    const int sm = xmajor ? sx : sy;
    const int sn = xmajor ? sy : sx;
    int64_t i0 = 0, i1 = major;
    if (bound) {
        const int64_t lo = xmajor ? bound->left : bound->top, hi = xmajor ? bound->right : bound->bottom;
        // positions i with lo <= m0 + sm*i < hi
        int64_t a0, a1;
        if (sm > 0) {
            a0 = lo - m0;
            a1 = hi - m0;
        } else {
            a0 = m0 - hi + 1;
            a1 = m0 - lo + 1;
        }
        i0 = a0 > 0 ? a0 : 0;
        i1 = a1 < major ? a1 : major;
        if (i0 >= i1) return;
    }
    // minor offset of position i: i*minor/major rounded, a tie toward the smaller coordinate
    const int64_t two_major = 2 * major;
    int64_t num = 2 * i0 * minor + (sn > 0 ? major - 1 : major);
    // From the start num < two_major: no division (a 64-bit one costs more than a short line).
    int64_t q = i0 == 0 ? 0 : num / two_major;
    int64_t rem = i0 == 0 ? num : num % two_major;
    const int64_t n0 = xmajor ? a.y : a.x;
    for (int64_t i = i0; i < i1; ++i) {
        const int64_t m = m0 + sm * i;
        const int64_t n = n0 + sn * q;
        if (xmajor) f(int32_t(m), int32_t(n), int32_t(i));
        else f(int32_t(n), int32_t(m), int32_t(i));
        rem += 2 * minor;
        if (rem >= two_major) {
            ++q;
            rem -= two_major;
        }
    }
}

// Filled polygons; each ring is closed. counts gives the ring sizes (empty: one ring).
// polygon_spans appends the rows' spans in order of y, then x; they never overlap.
void polygon_spans(std::span<const PointF> pts, std::span<const int> counts, FillMode mode, std::vector<Span>& out);
Region polygon_region(std::span<const PointF> pts, std::span<const int> counts, FillMode mode);
Region polygon_region(std::span<const Point> pts, std::span<const int> counts, FillMode mode);

Region ellipse_region(const Rect& box);
Region round_rect_region(const Rect& box, int corner_w, int corner_h);
// Outline of pen width w and the interior left inside it.
void ellipse_parts(const Rect& box, int w, Region* outline, Region* interior);
void round_rect_parts(const Rect& box, int corner_w, int corner_h, int w, Region* outline, Region* interior);

// A line of pen width w > 1 with round ends, both ends included.
Region thick_line(Point a, Point b, int w);

// The pixels of a thin line, ends included when asked.
Region thin_line(Point a, Point b, bool with_end);

// Angles of elliptic arcs: radians, counter-clockwise on the screen, 0 pointing right.
double radial_angle(const Rect& box, Point p);
// Whether angle t lies in the sweep counter-clockwise from s to e; s == e is the whole turn.
bool in_sweep(double t, double s, double e);
// The pixels of a region whose direction from the box centre lies in the sweep.
Region sweep_part(const Region& rgn, const Rect& box, double s, double e);
// Pixel of the ellipse outline in the direction of angle t.
Point ellipse_point(const Rect& box, double t);
// The pie sector (centre and sweep) and chord segment (sweep and chord) of the box ellipse.
Region sector_region(const Rect& box, double s, double e);
Region segment_region(const Rect& box, double s, double e);

} // namespace plat::gfx
