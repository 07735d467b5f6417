/*
 * Draws lines, polygons, curves, rectangles, regions, edges and single pixels on a device
 * context's surface. The public functions take the module lock, directly or through the function
 * they hand on to, look up their ids, move logical coordinates onto the surface and then paint
 * through the DC's target; the helpers count on that lock being held. Closed shapes are in general
 * worked out as a fill region plus an Outline of lit and gap pixels, which paint_shape lays down
 * so that brush and pen do not share a pixel. Thin lines and polygons with a thin undashed pen
 * skip the regions and write rows or pixels directly. The DC carries the current position and dash
 * position from one line_to to the next, while the other outlines start their dashes from zero.
 */
#include "platform/gfx/draw.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "platform/gfx/internal.h"
#include "platform/gfx/shapes.h"

namespace plat::gfx {

using namespace detail;

namespace {

// Dash patterns of width-1 pens: run lengths in pixels, on and off alternately.
std::span<const int> dash_runs(PenStyle s) {
    // The tables are static because the function hands out spans over them. A style that isn't
    // listed, solid and null included, gives an empty span, which callers read as "no dashes".
    static constexpr int dash[] = {18, 6};
    static constexpr int dot[] = {3, 3};
    static constexpr int dash_dot[] = {9, 6, 3, 6};
    static constexpr int dash_dot_dot[] = {9, 3, 3, 3, 3, 3};
    static constexpr int alternate[] = {1, 1};
    switch (s) {
    case PenStyle::Dash: return dash;
    case PenStyle::Dot: return dot;
    case PenStyle::DashDot: return dash_dot;
    case PenStyle::DashDotDot: return dash_dot_dot;
    case PenStyle::Alternate: return alternate;
    default: return {};
    }
}

// Reduces pos to one period and walks the runs until it falls inside one; even-numbered runs are
// lit. With {9, 6, 3, 6} the period is 24, so pos 40 becomes 16, passes 9 and 6, and lands at 1 in
// the third run, which is lit. The runs must not be empty, since the period would then be a zero
// divisor, and pos is expected not to be negative.
bool dash_on(std::span<const int> runs, int32_t pos) {
    int period = 0;
    for (int r : runs) period += r;
    int p = int(pos % period);
    for (size_t i = 0; i < runs.size(); ++i) {
        if (p < runs[i]) return i % 2 == 0;
        p -= runs[i];
    }
    return true;
}

// Only pens up to one pixel wide are dashed; a wider pen with a dash style draws solid.
bool styled(const PenObj& p) { return p.width <= 1 && !dash_runs(p.style).empty(); }

// The pen's pixels split into those of the dashes and those of the gaps.
struct Outline {
    // Pixels in the pen's colour. A path that crosses itself can put one pixel in both sets, so
    // callers that paint both take on away from off first.
    Region on;
    // Gap pixels. They get the background colour in opaque mode and stay untouched otherwise, and
    // in both cases the brush keeps out of them.
    Region off;
};

// A thin or thick path through surface points; segments leave out their end pixel.
Outline path_outline(const PenObj& pen, std::span<const Point> pts, bool closed, int32_t* style_pos) {
    Outline out;
    const size_t n = pts.size();
    // A closed path has one more segment, from the last point back to the first, which the modulo
    // below provides. With 4 points that makes 4 segments closed and 3 open.
    const size_t segs = closed ? n : (n > 0 ? n - 1 : 0);
    if (pen.style == PenStyle::Null || n == 0) return out;
    if (pen.width > 1) {
        for (size_t i = 0; i < segs; ++i)
            out.on = out.on.combined(thick_line(pts[i], pts[(i + 1) % n], pen.width), RgnOp::Or);
        // A single point has no open segment, yet a thick pen still leaves its dot there.
        if (n == 1 || segs == 0) out.on = thick_line(pts[0], pts[0], pen.width);
        return out;
    }
    const std::span<const int> runs = dash_runs(pen.style);
    std::vector<Span> on, off;
    for (size_t i = 0; i < segs; ++i) {
        const Point a = pts[i], b = pts[(i + 1) % n];
        int32_t len = 0;
        // No bound is passed, so the whole path is collected whatever the clip is; clipping
        // happens when the region is painted. The index k counts pixels within this segment, and
        // adding len to *style_pos afterwards lets the dashes run on unbroken round the corners.
        line_points(a, b, nullptr, [&](int32_t x, int32_t y, int32_t k) {
            const bool lit = runs.empty() || dash_on(runs, *style_pos + k);
            (lit ? on : off).push_back({y, x, x + 1});
            len = k + 1;
        });
        *style_pos += len;
    }
    out.on = Region::from_spans(std::move(on));
    out.off = Region::from_spans(std::move(off));
    return out;
}

// A closed outline made of pixels in no particular order (ellipses and the like): dashes
// follow the direction from the centre, counter-clockwise from the right.
Outline styled_ring(const PenObj& pen, const Region& ring, const Rect& box) {
    Outline out;
    if (!styled(pen)) {
        out.on = ring;
        return out;
    }
    // A ring has no drawing order, so its pixels are sorted by angle and the place in that order
    // serves as the dash position. Each pixel comes up once, so on and off cannot overlap here.
    std::vector<std::pair<double, Point>> px;
    for (const Region::Band& b : ring.bands())
        for (int32_t y = b.top; y < b.bottom; ++y)
            for (size_t i = 0; i < b.xs.size(); i += 2)
                for (int32_t x = b.xs[i]; x < b.xs[i + 1]; ++x) px.push_back({radial_angle(box, {x, y}), {x, y}});
    std::sort(px.begin(), px.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Span> on, off;
    const std::span<const int> runs = dash_runs(pen.style);
    for (size_t i = 0; i < px.size(); ++i)
        (dash_on(runs, int32_t(i)) ? on : off).push_back({px[i].second.y, px[i].second.x, px[i].second.x + 1});
    out.on = Region::from_spans(std::move(on));
    out.off = Region::from_spans(std::move(off));
    return out;
}

// Paints a shape: the fill in the brush where the outline is not, then the outline.
void paint_shape(Dc& dc, const Region& fill, const Outline& outline) {
    const Target t = target_of(dc);
    const int rop2 = int(dc.st.rop2);
    // The brush leaves out lit and gap pixels alike. This matters for raster operations that read
    // the destination, because a pixel painted by brush and then pen would combine twice.
    const Region both = outline.on.combined(outline.off, RgnOp::Or);
    paint_region(t, both.empty() ? fill : fill.combined(both, RgnOp::Diff), brush_ink(dc, nullptr), rop2);
    if (!outline.off.empty() && dc.st.bk_mode == BkMode::Opaque)
        paint_region(t, outline.off, solid_ink(value_of(dc, dc.st.bk)), rop2);
    paint_region(t, outline.on, pen_ink(dc), rop2);
}

// A polygon with a thin undashed pen (or none) straight onto the surface, row by row: the
// pixels paint_shape gives for its fill and path_outline's outline (the brush where the
// outline is not, then the pen), without building regions. The two sets never share a pixel,
// so painting them in another order changes nothing. Called under the module's lock, so the
// scratch buffers are the caller's alone.
void thin_outlined_polygon(Dc& dc, std::span<const Point> sp, std::span<const int> rings) {
    // Kept static so their capacity is reused from call to call; each buffer is cleared, resized
    // or assigned before it is read.
    static std::vector<Span> runs, by_row, fill;
    static std::vector<int32_t> row_start, cursor;
    static std::vector<PointF> corners;
    const PenObj& pen = pen_of(dc);
    // The outline as runs of pixels on a row: a path along a row extends the run it is on,
    // which is kept at hand until the path leaves it.
    runs.clear();
    if (pen.style != PenStyle::Null) {
        // The run stays open across segments and rings, and is pushed only when a pixel does not
        // touch it. A level segment from (2,5) to (6,5) yields pixels 2 to 5 and so the single run
        // [2,6) on row 5. Walking leftwards grows x0 down instead, and pixels already covered are
        // dropped.
        Span run{};
        bool open = false;
        size_t base = 0;
        for (int c : rings) {
            for (int i = 0; i < c; ++i)
                line_points(sp[base + size_t(i)], sp[base + (i + 1 == c ? 0 : size_t(i) + 1)], nullptr,
                            [&run, &open](int32_t x, int32_t y, int32_t) {
                                if (open && run.y == y) {
                                    if (x == run.x1) {
                                        ++run.x1;
                                        return;
                                    }
                                    if (x == run.x0 - 1) {
                                        --run.x0;
                                        return;
                                    }
                                    if (x >= run.x0 && x < run.x1) return;
                                }
                                if (open) runs.push_back(run);
                                run = {y, x, x + 1};
                                open = true;
                            });
            base += size_t(c);
        }
        if (open) runs.push_back(run);
    }
    // The runs by row (ylo + r), each row sorted by x and merged where they touch.
    int32_t ylo = 0, rows = 0;
    if (!runs.empty()) {
        int32_t yhi = runs[0].y;
        ylo = yhi;
        for (const Span& s : runs) {
            ylo = std::min(ylo, s.y);
            yhi = std::max(yhi, s.y);
        }
        rows = yhi - ylo + 1;
    }
    row_start.assign(size_t(rows) + 1, 0);
    // A counting sort by row. Counts go in one slot late, so the running sum turns them into start
    // positions: runs on rows 5, 6, 5 give {0, 2, 1} and then {0, 2, 3}, so row 5 starts at 0 and
    // row 6 at 2. The cursor copy is used up as write positions while row_start stays intact.
    for (const Span& s : runs) ++row_start[size_t(s.y - ylo) + 1];
    for (int32_t r = 0; r < rows; ++r) row_start[size_t(r) + 1] += row_start[size_t(r)];
    by_row.resize(runs.size());
    cursor.assign(row_start.begin(), row_start.end());
    for (const Span& s : runs) by_row[size_t(cursor[size_t(s.y - ylo)]++)] = s;
    for (int32_t r = 0; r < rows; ++r) {
        Span* first = by_row.data() + row_start[size_t(r)];
        Span* last = by_row.data() + row_start[size_t(r) + 1];
        for (Span* i = first + 1; i < last; ++i)  // rows hold a few runs: insertion sort
            for (Span* j = i; j > first && j->x0 < (j - 1)->x0; --j) std::swap(*j, *(j - 1));
        Span* out = first;
        for (Span* i = first + 1; i < last; ++i) {
            if (i->x0 <= out->x1) out->x1 = std::max(out->x1, i->x1);
            else *++out = *i;
        }
        cursor[size_t(r)] = int32_t(out + 1 - by_row.data());  // the row's end after the merge
    }

    corners.clear();
    for (const Point& p : sp) corners.push_back({double(p.x), double(p.y)});
    fill.clear();
    // The walk further down takes these spans in a single pass, so it relies on them coming
    // ordered by row and, within a row, by x.
    polygon_spans(std::span<const PointF>(corners), rings, dc.st.fill, fill);
    if (fill.empty() && rows == 0) return;

    const Target t = target_of(dc);
    const int rop2 = int(dc.st.rop2);
    const Ink brush = brush_ink(dc, nullptr);
    const Ink ink = rows > 0 ? pen_ink(dc) : Ink{};
    // A solid copy onto 32-bit pixels through no clip or a rectangular one (the usual case)
    // goes straight into the row: the pixels and drawn bounds paint_span gives.
    Surface& surface = *t.surface;
    Rect box{0, 0, surface.width(), surface.height()};
    // A target without a clip is limited by the surface alone.
    if (t.clip) box = intersect(box, t.clip->box());
    const bool rect_clip = surface.bpp() == 32 && rop2 == 13 && (!t.clip || t.clip->is_rect());
    const auto direct = [rect_clip](const Ink& i) { return rect_clip && !i.null && !i.patterned(); };
    const bool brush_direct = direct(brush), ink_direct = direct(ink);
    const auto put = [&](int32_t y, int32_t a, int32_t e, const Ink& i, bool straight) {
        // Patterned or null inks, other raster operations, other depths and clips that aren't
        // rectangles take the general route.
        if (!straight) {
            paint_span(t, y, a, e, i, rop2);
            return;
        }
        if (y < 0 || y >= surface.height()) return;
        a = std::max(a, 0);
        e = std::min(e, surface.width());
        if (a >= e) return;
        // The drawn bounds are noted after cutting the span to the surface but before cutting it
        // to the clip box, so moving this call below the next test would change what is reported.
        note_drawn(t, {a, y, e, y + 1});
        if (y < box.top || y >= box.bottom) return;
        a = std::max(a, box.left);
        e = std::min(e, box.right);
        if (a >= e) return;
        uint32_t* d = surface.row32(y) + a;
        if (e - a <= 8) {  // most spans of a thin shape: no call
            for (int32_t k = 0; k < e - a; ++k) d[k] = i.solid;
            return;
        }
        fill32(d, e - a, i.solid);
    };
    // A solid pen and brush of one value: every pixel of either gets the same, so each row's
    // union goes out in as few spans as it has.
    const bool same = rows > 0 && !brush.null && !ink.null && !brush.patterned() && !ink.patterned() &&
                      brush.solid == ink.solid;
    // With no outline rows the fill can't be empty, because the early return above has dealt with
    // that, so front and back are valid here.
    int32_t top = rows > 0 ? ylo : fill.front().y, bottom = rows > 0 ? ylo + rows - 1 : fill.back().y;
    if (!fill.empty()) {
        top = std::min(top, fill.front().y);
        bottom = std::max(bottom, fill.back().y);
    }
    size_t f = 0;
    for (int32_t y = top; y <= bottom; ++y) {
        const int32_t r = y - ylo;
        const Span* os = nullptr;
        const Span* oe = nullptr;
        if (r >= 0 && r < rows) {
            os = by_row.data() + row_start[size_t(r)];
            oe = by_row.data() + cursor[size_t(r)];
        }
        // Spans f0 up to f are the fill of row y. The index only moves forward, which works
        // because top is no lower down than the first fill row.
        const size_t f0 = f;
        while (f < fill.size() && fill[f].y == y) ++f;
        if (same) {
            // The fill's spans and the outline's runs, both sorted by x, merged.
            const Span* o = os;
            size_t k = f0;
            int32_t a = 0, e = 0;
            bool open = false;
            while (k < f || o != oe) {
                // Takes whichever span starts further left, the fill's on a tie. Spans that
                // overlap or touch join the open one: fill [3,9) with runs [2,4) and [8,10) goes
                // out as the single span [2,10), so each pixel is still painted once.
                const Span& s = (o == oe || (k < f && fill[k].x0 <= o->x0)) ? fill[k++] : *o++;
                if (open && s.x0 <= e) {
                    e = std::max(e, s.x1);
                    continue;
                }
                if (open) put(y, a, e, brush, brush_direct);
                a = s.x0;
                e = s.x1;
                open = true;
            }
            if (open) put(y, a, e, brush, brush_direct);
            continue;
        }
        // Paints the fill minus the outline, with x as the first column not yet dealt with. For
        // fill [3,10) and runs [2,4) and [9,11), the first run moves x to 4, the brush gets [4,9),
        // and the second run moves x to 11, past the end, so nothing is left over.
        for (size_t k = f0; k < f; ++k) {
            int32_t x = fill[k].x0;
            for (const Span* o = os; o != oe && o->x0 < fill[k].x1; ++o) {
                if (o->x1 <= x) continue;
                if (x < o->x0) put(y, x, o->x0, brush, brush_direct);
                x = o->x1;
            }
            if (x < fill[k].x1) put(y, x, fill[k].x1, brush, brush_direct);
        }
        for (const Span* o = os; o != oe; ++o) put(y, o->x0, o->x1, ink, ink_direct);
    }
}

// A thin line straight onto the surface, pixel by pixel.
void thin_line_direct(Dc& dc, Point a, Point b, int32_t* style_pos) {
    const PenObj& pen = pen_of(dc);
    const Target t = target_of(dc);
    const Region& clip = *t.clip;
    // Even when nothing is visible the dash position moves on by the segment's pixel count, the
    // longer of its two extents. The dashes of the next segment therefore do not depend on how
    // much of this one was clipped.
    if (clip.empty()) {
        *style_pos += std::max(std::abs(b.x - a.x), std::abs(b.y - a.y));
        return;
    }
    const Rect box = clip.box();
    const bool rect = clip.is_rect();
    Surface& s = *t.surface;
    const uint32_t pv = value_of(dc, pen.color);
    const uint32_t bv = value_of(dc, dc.st.bk);
    const bool opaque = dc.st.bk_mode == BkMode::Opaque;
    const int rop2 = int(dc.st.rop2);
    const uint32_t mask = s.value_mask();
    const std::span<const int> runs = dash_runs(pen.style);
    if (runs.empty() && (a.y == b.y || a.x == b.x)) {
        // A solid level or plumb line is one span, or one column: the same pixels as the
        // walk below, from a up to b without b.
        const bool level = a.y == b.y;
        const int64_t from = level ? a.x : a.y, to = level ? b.x : b.y;
        // Turns either direction into a half-open range that holds the start and leaves out the
        // end. From 10 to 4 gives [5,11), which is pixels 5 to 10; from 4 to 10 gives [4,10).
        // Equal ends give an empty range. The 64-bit type keeps the + 1 from overflowing at the
        // edge of the coordinate range.
        int64_t lo = from < to ? from : to + 1, hi = from < to ? to : from + 1;
        lo = std::max<int64_t>(lo, level ? box.left : box.top);
        hi = std::min<int64_t>(hi, level ? box.right : box.bottom);
        if (lo < hi) {
            // Only the extent along the line has been cut to the clip box; the row or column
            // itself, and a clip of several rectangles, are left to the paint call, which gets the
            // full target.
            const Ink ink = solid_ink(pv & mask);
            if (level) paint_span(t, a.y, int(lo), int(hi), ink, rop2);
            else paint_column(t, a.x, int(lo), int(hi), ink, rop2);
        }
        *style_pos += std::max(std::abs(b.x - a.x), std::abs(b.y - a.y));
        return;
    }
    // The starting phase is held fixed during the walk and k is added to it. For the dashes to
    // stay in place, k has to count from a even when the walk skips pixels outside the box.
    const int32_t base = *style_pos;
    // One rectangle round the whole segment, cut to the clip box, is noted instead of one per
    // pixel. It may be larger than what is painted, since it also takes in the gaps and the end
    // pixel.
    note_drawn(t, intersect({std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1, std::max(a.y, b.y) + 1}, box));
    // The bound limits only the major axis; the minor one is checked per pixel.
    line_points(a, b, &box, [&](int32_t x, int32_t y, int32_t k) {
        // For a rectangular clip four comparisons replace the region lookup.
        if (!rect ? !clip.contains({x, y})
                  : (x < box.left || x >= box.right || y < box.top || y >= box.bottom))
            return;
        uint32_t v = pv;
        if (!runs.empty() && !dash_on(runs, base + k)) {
            if (!opaque) return;
            v = bv;
        }
        // The raster operation combines the new value with the pixel already there, and the mask
        // keeps the result to the bits this surface stores.
        s.set_raw(x, y, rop2_apply(rop2, v, s.raw(x, y)) & mask);
    });
    *style_pos += std::max(std::abs(b.x - a.x), std::abs(b.y - a.y));
}

// Draws one segment given in logical coordinates. A null pen draws nothing, and neither a null nor
// a thick pen moves *style_pos; only thin lines advance it.
void draw_segment(Dc& dc, Point a, Point b, int32_t* style_pos) {
    const PenObj& pen = pen_of(dc);
    if (pen.style == PenStyle::Null) return;
    const Point sa = to_surface(dc, a), sb = to_surface(dc, b);
    if (pen.width > 1) {
        paint_region(target_of(dc), thick_line(sa, sb, pen.width), pen_ink(dc), int(dc.st.rop2));
        return;
    }
    thin_line_direct(dc, sa, sb, style_pos);
}

// Shifts all the points by one offset read once, which is enough since a logical unit is one pixel
// and no scaling is involved.
std::vector<Point> to_surface(const Dc& dc, std::span<const Point> pts) {
    const Point o = surface_offset(dc);
    std::vector<Point> out(pts.size());
    for (size_t i = 0; i < pts.size(); ++i) out[i] = {pts[i].x + o.x, pts[i].y + o.y};
    return out;
}

void draw_polyline(Dc& dc, std::span<const Point> pts) {
    const PenObj& pen = pen_of(dc);
    // The dashes start afresh for each polyline and run on through its corners; the DC's own dash
    // position is not touched.
    int32_t pos = 0;
    if (pen.width > 1) {
        // one region, so joins are painted once
        const std::vector<Point> sp = to_surface(dc, pts);
        paint_region(target_of(dc), path_outline(pen, sp, false, &pos).on, pen_ink(dc), int(dc.st.rop2));
        return;
    }
    // The segments leave out their end pixel, so a joint is painted once, by the segment that
    // starts there, and the last point of the polyline stays unpainted.
    for (size_t i = 0; i + 1 < pts.size(); ++i) draw_segment(dc, pts[i], pts[i + 1], &pos);
}

// The box on the surface; with a null pen the fill leaves out one more column and row.
Rect shape_box(Dc& dc, const Rect& r, bool* null_pen) {
    *null_pen = pen_of(dc).style == PenStyle::Null;
    // Normalizing first lets callers give the corners in any order. A box {0,0,10,10} covers
    // columns 0 to 9 with a pen and 0 to 8 with the null pen, so a shape one pixel wide vanishes
    // with the null pen.
    Rect b = to_surface(dc, normalized(r));
    if (*null_pen) {
        b.right -= 1;
        b.bottom -= 1;
    }
    return b;
}

enum class ArcKind { Arc, Pie, Chord };

// Shared body of arc, pie and chord. It cuts the part between two angles out of the ellipse's ring
// and, for pie and chord, out of its interior, then adds the straight edges to the outline. An
// empty box counts as success with nothing drawn.
bool draw_arc(DcId id, Rect r, Point start, Point end, ArcKind kind) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    if (!dc) return false;
    bool null_pen;
    const Rect box = shape_box(*dc, r, &null_pen);
    // The start and end angles are measured in the box before the null pen shrinks it, so the
    // choice of pen does not shift them.
    const Rect full_box = to_surface(*dc, normalized(r));
    if (box.empty()) return true;
    const PenObj& pen = pen_of(*dc);
    double s = radial_angle(full_box, to_surface(*dc, start));
    double e = radial_angle(full_box, to_surface(*dc, end));
    // Swapping the ends reduces the clockwise case to the other direction, so the code below deals
    // with a single sense of sweep.
    if (dc->st.arc_dir == ArcDirection::Clockwise) std::swap(s, e);
    Region ring, interior;
    ellipse_parts(box, pen.width, &ring, &interior);
    if (kind == ArcKind::Arc && null_pen) return true;
    Outline outline;
    if (!null_pen) outline = styled_ring(pen, sweep_part(ring, box, s, e), box);
    // An arc has no fill, so it paints its gaps and lit pixels itself without involving the brush.
    if (kind == ArcKind::Arc) {
        const Target t = target_of(*dc);
        if (!outline.off.empty() && dc->st.bk_mode == BkMode::Opaque)
            paint_region(t, outline.off, solid_ink(value_of(*dc, dc->st.bk)), int(dc->st.rop2));
        paint_region(t, outline.on, pen_ink(*dc), int(dc->st.rop2));
        return true;
    }
    Region fill;
    // Without a pen there is no ring to cover the rim, so the fill has to come from the whole
    // ellipse instead of the part inside the ring.
    if (null_pen) interior = ellipse_region(box);
    if (kind == ArcKind::Pie) fill = interior.combined(sector_region(box, s, e), RgnOp::And);
    else fill = interior.combined(segment_region(box, s, e), RgnOp::And);
    if (!null_pen) {
        const Point ps = ellipse_point(box, s), pe = ellipse_point(box, e);
        // The - 1 is there because right and bottom lie outside the box: for {0,0,10,10} the
        // centre is (9 / 2, 9 / 2), that is (4,4).
        const Point c{(box.left + box.right - 1) / 2, (box.top + box.bottom - 1) / 2};
        auto line = [&](Point a, Point b) {
            return pen.width > 1 ? thick_line(a, b, pen.width) : thin_line(a, b, true);
        };
        Region lines = kind == ArcKind::Pie ? line(c, ps) : line(ps, pe);
        // Equal angles put both radii on the same line, so one is enough. The radii and the chord
        // edge are drawn without dashes even when the curve is dashed.
        if (kind == ArcKind::Pie && s != e) lines = lines.combined(line(c, pe), RgnOp::Or);
        // Where a straight edge meets a gap of the dashed curve the gap wins, which keeps on and
        // off free of shared pixels for paint_shape.
        outline.on = outline.on.combined(lines.combined(outline.off, RgnOp::Diff), RgnOp::Or);
    }
    paint_shape(*dc, fill, outline);
    return true;
}

// Band by band of the clip: a band's parts within the rectangle are found once for all its rows.
void paint_rect(Dc& dc, const Rect& sr, const Ink& ink, int rop2) {
    const Target t = target_of(dc);
    const Rect r = intersect(sr, t.clip->box());
    if (r.empty()) return;
    // The spans below are already cut to the clip, so this target carries none and paint_span need
    // not test them again. It still passes on drawn, so the bounds are recorded as usual.
    const Target inside{t.surface, nullptr, t.drawn};
    for (const Region::Band& b : t.clip->bands()) {
        const int top = std::max(b.top, r.top), bottom = std::min(b.bottom, r.bottom);
        for (int y = top; y < bottom; ++y)
            for (size_t i = 0; i < b.xs.size(); i += 2) {
                // The band's xs hold pairs of left and right edges, right excluded, and each pair
                // is cut to the rectangle's columns.
                const int a = std::max(b.xs[i], r.left), e = std::min(b.xs[i + 1], r.right);
                if (a < e) paint_span(inside, y, a, e, ink, rop2);
            }
    }
}

// Works on a copy, because the caller passes the region object's own region, which has to stay in
// logical coordinates for later use.
Region logical_region(Dc& dc, const Region& rgn) {
    Region r = rgn;
    const Point o = surface_offset(dc);
    r.offset(o.x, o.y);
    return r;
}

} // namespace

// The current position moves to p even if the pen is null or the line is clipped away. The dash
// position lives in the DC, so a run of line_to calls draws one continuous dash pattern.
bool line_to(DcId id, Point p) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    if (!dc) return false;
    const Point a = dc->st.cp;
    dc->st.cp = p;
    draw_segment(*dc, a, p, &dc->style_pos);
    return true;
}

bool polyline(DcId id, std::span<const Point> pts) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    if (!dc) return false;
    if (pts.size() < 2) return fail(Error::InvalidParameter);
    draw_polyline(*dc, pts);
    return true;
}

bool poly_polyline(DcId id, std::span<const Point> pts, std::span<const uint32_t> counts) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    if (!dc) return false;
    size_t total = 0;
    // All counts are checked before anything is drawn, so a bad one leaves the surface untouched.
    // Points beyond the total are ignored.
    for (uint32_t c : counts) {
        if (c < 2) return fail(Error::InvalidParameter);
        total += c;
    }
    if (total > pts.size()) return fail(Error::InvalidParameter);
    size_t base = 0;
    for (uint32_t c : counts) {
        draw_polyline(*dc, pts.subspan(base, c));
        base += c;
    }
    return true;
}

bool poly_polygon(DcId id, std::span<const Point> pts, std::span<const int> counts) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    if (!dc) return false;
    const int one = int(pts.size());
    // No counts means one ring of all the points. The local one has to outlive rings, which only
    // refers to it.
    const std::span<const int> rings = counts.empty() ? std::span<const int>(&one, 1) : counts;
    size_t total = 0;
    for (int c : rings) {
        if (c < 2) return fail(Error::InvalidParameter);
        total += size_t(c);
    }
    if (total > pts.size()) return fail(Error::InvalidParameter);
    const std::vector<Point> sp = to_surface(*dc, pts);
    const PenObj& pen = pen_of(*dc);
    // This test also lets the usual null pen through, for which thin_outlined_polygon paints the
    // fill alone. Thick and dashed pens go on to the region route.
    if (pen.width <= 1 && dash_runs(pen.style).empty()) {
        thin_outlined_polygon(*dc, sp, rings);
        return true;
    }
    const Region fill = polygon_region(std::span<const Point>(sp), counts, dc->st.fill);
    Outline outline;
    size_t base = 0;
    for (int c : rings) {
        // Each ring starts its dashes from zero.
        int32_t pos = 0;
        Outline part = path_outline(pen, std::span<const Point>(sp).subspan(base, size_t(c)), true, &pos);
        outline.on = outline.on.combined(part.on, RgnOp::Or);
        outline.off = outline.off.combined(part.off, RgnOp::Or);
        base += size_t(c);
    }
    // Where one ring's gap falls on another ring's lit pixel, the lit pixel wins. The subtraction
    // has to wait until all rings are in.
    outline.off = outline.off.combined(outline.on, RgnOp::Diff);
    paint_shape(*dc, fill, outline);
    return true;
}

bool polygon(DcId id, std::span<const Point> pts) { return poly_polygon(id, pts, {}); }

bool rectangle(DcId id, Rect r) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    if (!dc) return false;
    bool null_pen;
    const Rect box = shape_box(*dc, r, &null_pen);
    if (box.empty()) return true;
    if (null_pen) {
        paint_shape(*dc, Region(box), {});
        return true;
    }
    const PenObj& pen = pen_of(*dc);
    const int w = pen.width;
    // The pen's width lies wholly inside the box: {0,0,10,10} with width 2 leaves {2,2,8,8} for
    // the brush. If the pen uses up the box, the interior is an empty region.
    const Rect in{box.left + w, box.top + w, box.right - w, box.bottom - w};
    const Region inner = in.empty() ? Region() : Region(in);
    Outline outline;
    if (styled(pen)) {
        // The corners run clockwise from the top left and sit on the last pixels inside the box,
        // hence the - 1. Sharing one dash position carries the pattern round all four sides.
        const Point ring[4] = {{box.left, box.top}, {box.right - 1, box.top}, {box.right - 1, box.bottom - 1},
                               {box.left, box.bottom - 1}};
        int32_t pos = 0;
        outline = path_outline(pen, ring, true, &pos);
        outline.off = outline.off.combined(outline.on, RgnOp::Diff);
        if (box.width() == 1 || box.height() == 1) outline.on = Region(box); // a line without gaps
    } else {
        outline.on = Region(box).combined(inner, RgnOp::Diff);
    }
    paint_shape(*dc, inner, outline);
    return true;
}

namespace {

// A rounded closed shape in the box of r: with the null pen only its filled region, else its
// pen ring (styled as the pen draws) around its interior.
template <class Filled, class Parts>
bool draw_rounded_shape(DcId id, Rect r, Filled filled, Parts parts) {
    // The callbacks run with the lock held and receive the box in surface coordinates, already
    // shrunk for a null pen.
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    if (!dc) return false;
    bool null_pen;
    const Rect box = shape_box(*dc, r, &null_pen);
    if (box.empty()) return true;
    if (null_pen) {
        paint_shape(*dc, filled(box), {});
        return true;
    }
    const PenObj& pen = pen_of(*dc);
    Region ring, interior;
    parts(box, pen.width, &ring, &interior);
    paint_shape(*dc, interior, styled_ring(pen, ring, box));
    return true;
}

}  // namespace

// The corner sizes go through unconverted, since logical units are pixels.
bool round_rect(DcId id, Rect r, int cw, int ch) {
    return draw_rounded_shape(
        id, r, [&](Rect box) { return round_rect_region(box, cw, ch); },
        [&](Rect box, int w, Region* ring, Region* interior) { round_rect_parts(box, cw, ch, w, ring, interior); });
}

bool ellipse(DcId id, Rect r) {
    return draw_rounded_shape(
        id, r, [](Rect box) { return ellipse_region(box); },
        [](Rect box, int w, Region* ring, Region* interior) { ellipse_parts(box, w, ring, interior); });
}

bool arc(DcId id, Rect r, Point start, Point end) { return draw_arc(id, r, start, end, ArcKind::Arc); }
bool pie(DcId id, Rect r, Point start, Point end) { return draw_arc(id, r, start, end, ArcKind::Pie); }
bool chord(DcId id, Rect r, Point start, Point end) { return draw_arc(id, r, start, end, ArcKind::Chord); }

// Copies the given brush over the rectangle whatever raster operation the DC has set. The
// rectangle is not normalized, unlike in rectangle.
bool fill_rect(DcId id, Rect r, GdiId brush) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    const BrushObj* b = find_brush(brush);
    if (!dc || !b) return false;
    paint_rect(*dc, to_surface(*dc, r), brush_ink(*dc, b), int(Rop2::CopyPen));
    return true;
}

bool frame_rect(DcId id, Rect r, GdiId brush) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    const BrushObj* b = find_brush(brush);
    if (!dc || !b) return false;
    const Rect s = to_surface(*dc, r);
    if (s.empty()) return true;
    // The frame is one pixel thick and lies inside the rectangle: {0,0,10,10} loses {1,1,9,9}.
    const Region frame = Region(s).combined(Region({s.left + 1, s.top + 1, s.right - 1, s.bottom - 1}), RgnOp::Diff);
    paint_region(target_of(*dc), frame, brush_ink(*dc, b), int(Rop2::CopyPen));
    return true;
}

bool invert_rect(DcId id, Rect r) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    if (!dc) return false;
    // The Not operation looks only at the destination, so the ink's value has no effect. Doing the
    // same inversion twice restores the pixels.
    paint_rect(*dc, to_surface(*dc, r), solid_ink(0), int(Rop2::Not));
    return true;
}

// Stores the colour directly, without the DC's raster operation, and answers the colour that the
// stored value stands for on this surface, which can differ from the one asked for when there is a
// palette. A point outside the clip answers kColorInvalid and changes nothing.
ColorRef set_pixel(DcId id, Point p, ColorRef color) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    if (!dc) return kColorInvalid;
    const Point s = to_surface(*dc, p);
    if (!clip_of(*dc).contains(s)) return kColorInvalid;
    Surface& surf = surface_of(*dc);
    const uint32_t v = value_of(*dc, color);
    surf.set_raw(s.x, s.y, v);
    note_drawn(*dc, {s.x, s.y, s.x + 1, s.y + 1});
    return color_of_pixel(surf.rgb_of(v));
}

ColorRef get_pixel(DcId id, Point p) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    if (!dc) return kColorInvalid;
    const Point s = to_surface(*dc, p);
    // Pixels outside the clip can't be read either, so kColorInvalid does not by itself mean a bad
    // DC.
    if (!clip_of(*dc).contains(s)) return kColorInvalid;
    return color_of_pixel(surface_of(*dc).rgb(s.x, s.y));
}

// Uses the DC's own brush and raster operation, where fill_rgn takes a brush and copies.
bool paint_rgn(DcId id, GdiId rgn) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    const RegionObj* r = find_region(rgn);
    if (!dc || !r) return false;
    paint_region(target_of(*dc), logical_region(*dc, r->rgn), brush_ink(*dc, nullptr), int(dc->st.rop2));
    return true;
}

bool fill_rgn(DcId id, GdiId rgn, GdiId brush) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    const RegionObj* r = find_region(rgn);
    const BrushObj* b = find_brush(brush);
    if (!dc || !r || !b) return false;
    paint_region(target_of(*dc), logical_region(*dc, r->rgn), brush_ink(*dc, b), int(Rop2::CopyPen));
    return true;
}

bool frame_rgn(DcId id, GdiId rgn, GdiId brush, int w, int h) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    const RegionObj* r = find_region(rgn);
    const BrushObj* b = find_brush(brush);
    if (!dc || !r || !b) return false;
    if (w < 1 || h < 1) return fail(Error::InvalidParameter);
    const Region& full = r->rgn;
    // the pixels that stay inside after moving up to w across and h down in any direction
    Region eroded = full;
    // Every distance up to w is needed, not just w itself. Beside a hole one pixel wide at x = 5,
    // a shift of 2 alone would mark columns 3 and 7 and miss 4 and 6. A plain {0,0,10,10} with w 2
    // and h 1 erodes to {2,1,8,9}, leaving sides 2 thick and a top and bottom 1 thick.
    for (int k = 1; k <= w; ++k)
        for (int sign : {-1, 1}) {
            Region moved = full;
            moved.offset(sign * k, 0);
            eroded = eroded.combined(moved, RgnOp::And);
        }
    for (int k = 1; k <= h; ++k)
        for (int sign : {-1, 1}) {
            Region moved = full;
            moved.offset(0, sign * k);
            eroded = eroded.combined(moved, RgnOp::And);
        }
    paint_region(target_of(*dc), logical_region(*dc, full.combined(eroded, RgnOp::Diff)), brush_ink(*dc, b),
                 int(Rop2::CopyPen));
    return true;
}

bool invert_rgn(DcId id, GdiId rgn) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    const RegionObj* r = find_region(rgn);
    if (!dc || !r) return false;
    paint_region(target_of(*dc), logical_region(*dc, r->rgn), solid_ink(0), int(Rop2::Not));
    return true;
}

bool focus_rect(DcId id, Rect r) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    if (!dc) return false;
    const Rect s = to_surface(*dc, normalized(r));
    if (s.empty()) return true;
    const Rect a = area_of(*dc);
    std::vector<Span> dots;
    auto dot = [&](int x, int y) {
        // The checkerboard is counted from the DC area's corner, so the dots keep their place
        // relative to a window that moves. Inverting the same rectangle again under the same area
        // origin removes it.
        if (((x - a.left) + (y - a.top)) % 2 == 0) dots.push_back({y, x, x + 1});
    };
    for (int x = s.left; x < s.right; ++x) {
        dot(x, s.top);
        // The tests here and below keep a rectangle one pixel high or wide from listing the same
        // dots twice, and the side columns skip the corner rows already done.
        if (s.bottom - 1 > s.top) dot(x, s.bottom - 1);
    }
    for (int y = s.top + 1; y < s.bottom - 1; ++y) {
        dot(s.left, y);
        if (s.right - 1 > s.left) dot(s.right - 1, y);
    }
    paint_region(target_of(*dc), Region::from_spans(std::move(dots)), solid_ink(0), int(Rop2::Not));
    return true;
}

bool draw_edge(DcId id, Rect* rp, uint32_t edge, uint32_t flags) {
    Lock lock(mutex());
    Dc* dc = find_dc(id);
    if (!dc) return false;
    if (!rp) return fail(Error::InvalidParameter);
    const State& st = state();
    auto sys = [&](SysColor c) { return value_of(*dc, st.sys_colors[size_t(c)]); };
    const bool soft = flags & bf::Soft;
    struct Pair {
        bool drawn = false;
        uint32_t tl = 0, br = 0;
    } outer, inner;
    // For each ring raised is tested before sunken, so raised wins if both bits are set. The
    // colours are turned into surface values here and used as plain inks below.
    if (edge & bdr::RaisedOuter)
        outer = {true, sys(soft ? SysColor::BtnHighlight : SysColor::Light3D), sys(SysColor::DkShadow3D)};
    else if (edge & bdr::SunkenOuter)
        outer = {true, sys(soft ? SysColor::DkShadow3D : SysColor::BtnShadow), sys(SysColor::BtnHighlight)};
    if (edge & bdr::RaisedInner)
        inner = {true, sys(soft ? SysColor::Light3D : SysColor::BtnHighlight), sys(SysColor::BtnShadow)};
    else if (edge & bdr::SunkenInner)
        inner = {true, sys(soft ? SysColor::BtnShadow : SysColor::DkShadow3D), sys(SysColor::Light3D)};
    uint32_t face = sys(SysColor::BtnFace);
    // Mono and flat only replace colours; which rings are drawn still depends on edge. Mono wins
    // when both flags are given.
    if (flags & bf::Mono) {
        outer.tl = outer.br = sys(SysColor::WindowFrame);
        inner.tl = inner.br = face = sys(SysColor::Window);
    } else if (flags & bf::Flat) {
        outer.tl = outer.br = sys(SysColor::BtnShadow);
        inner.tl = inner.br = face;
    }
    const Target t = target_of(*dc);
    const int copy = int(Rop2::CopyPen);
    Rect s = to_surface(*dc, normalized(*rp));

    if (flags & bf::Diagonal) {
        // "/" diagonals take the top-left colours, "\" ones the bottom-right colours
        const bool rising = (flags & 0x1F) == bf::DiagonalEndTopRight || (flags & 0x1F) == bf::DiagonalEndBottomLeft;
        const bool to_left = (flags & 0x1F) == bf::DiagonalEndTopLeft || (flags & 0x1F) == bf::DiagonalEndBottomLeft;
        for (const Pair* p : {&outer, &inner}) {
            if (!p->drawn || s.empty()) continue;
            // Both ends are pixels inside the box, hence the - 1 on right and bottom. Moving
            // s.left by one afterwards sets the inner line a column to the right of the outer one.
            const Point a = rising ? Point{s.left, s.bottom - 1} : Point{s.left, s.top};
            const Point b = rising ? Point{s.right - 1, s.top} : Point{s.right - 1, s.bottom - 1};
            const Region line = to_left ? thin_line(b, a, true) : thin_line(a, b, true);
            paint_region(t, line.intersected(s), solid_ink(rising ? p->tl : p->br), copy);
            s.left += 1;
        }
        return true;
    }

    // The outer ring comes first, and the box then shrinks by one on each side that was asked for,
    // so the inner ring fits inside it. With both rings on all sides {0,0,10,10} leaves {2,2,8,8}
    // for the middle. A ring that isn't drawn takes no room.
    for (const Pair* p : {&outer, &inner}) {
        if (!p->drawn || s.empty()) continue;
        if (flags & bf::Top) paint_rect(*dc, {s.left, s.top, s.right, s.top + 1}, solid_ink(p->tl), copy);
        if (flags & bf::Left) paint_rect(*dc, {s.left, s.top, s.left + 1, s.bottom}, solid_ink(p->tl), copy);
        // Bottom and right come after top and left, so their colour wins at the top-right and
        // bottom-left corners that two sides share.
        if (flags & bf::Bottom) paint_rect(*dc, {s.left, s.bottom - 1, s.right, s.bottom}, solid_ink(p->br), copy);
        if (flags & bf::Right) paint_rect(*dc, {s.right - 1, s.top, s.right, s.bottom}, solid_ink(p->br), copy);
        if (flags & bf::Left) ++s.left;
        if (flags & bf::Top) ++s.top;
        if (flags & bf::Right) --s.right;
        if (flags & bf::Bottom) --s.bottom;
    }
    if ((flags & bf::Middle) && !s.empty()) paint_rect(*dc, s, solid_ink(face), copy);
    if (flags & bf::Adjust) {
        // The remaining box goes back to the caller in logical coordinates. If the edges used it
        // up, the answer is a rectangle of zero size at its left and top.
        const Point o = surface_offset(*dc);
        *rp = s.empty() ? Rect{s.left - o.x, s.top - o.y, s.left - o.x, s.top - o.y} : offset(s, -o.x, -o.y);
    }
    return true;
}

} // namespace plat::gfx
