#include "platform/gfx/shapes.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

namespace plat::gfx {

namespace {

constexpr double kTurn = 2 * std::numbers::pi;

struct Edge {
    double ytop, ybottom; // the edge covers ytop <= y < ybottom
    double x_at_top;
    double slope; // dx per dy
    int dir;      // +1 downwards, -1 upwards
};

// Row spans of a convex shape: for row y, pixels [x0, x1); false when the row is empty.
using RowSpan = std::function<bool(int32_t y, int32_t* x0, int32_t* x1)>;

bool ellipse_row(const Rect& b, int32_t y, int32_t* x0, int32_t* x1) {
    const int64_t w = int64_t(b.right) - b.left, h = int64_t(b.bottom) - b.top;
    if (w <= 0 || h <= 0) return false;
    // doubled coordinates: pixel centre 2y+1 against the centre top+bottom
    const int64_t num = 2 * int64_t(y) + 1 - (int64_t(b.top) + b.bottom);
    const int64_t rest = h * h - num * num;
    if (rest < 0) return false;
    const double half = double(w) * std::sqrt(double(rest)) / double(h);
    const double sum = double(int64_t(b.left) + b.right);
    const int32_t first = int32_t(std::ceil((sum - half - 1) / 2));
    const int32_t last = int32_t(std::floor((sum + half - 1) / 2));
    if (last < first) return false;
    *x0 = first;
    *x1 = last + 1;
    return true;
}

bool round_rect_row(const Rect& b, int cw, int ch, int32_t y, int32_t* x0, int32_t* x1) {
    if (b.empty() || y < b.top || y >= b.bottom) return false;
    cw = std::min(cw, b.width());
    ch = std::min(ch, b.height());
    if (cw <= 1 || ch <= 1) {
        *x0 = b.left;
        *x1 = b.right;
        return true;
    }
    // rows of the top and bottom corner halves take the corner ellipse's span
    const int64_t y2 = 2 * int64_t(y) + 1;
    int32_t yy;
    if (y2 < 2 * int64_t(b.top) + ch) yy = y;
    else if (y2 > 2 * int64_t(b.bottom) - ch) yy = b.top + (b.bottom - 1 - y);
    else {
        *x0 = b.left;
        *x1 = b.right;
        return true;
    }
    int32_t e0, e1;
    if (!ellipse_row({b.left, b.top, b.left + cw, b.top + ch}, yy, &e0, &e1)) return false;
    *x0 = e0;
    *x1 = b.left + b.right - e0; // mirrored about the box's vertical centre
    return true;
}

Region rows_region(const Rect& box, const RowSpan& span) {
    std::vector<Span> spans;
    for (int32_t y = box.top; y < box.bottom; ++y) {
        int32_t a, e;
        if (span(y, &a, &e)) spans.push_back({y, a, e});
    }
    return Region::from_spans(std::move(spans));
}

// Outline and interior of a convex shape; inner is the shape shrunk by w - 1.
void convex_parts(const Rect& box, const RowSpan& outer, const RowSpan& inner, Region* outline, Region* interior) {
    std::vector<Span> in_spans, out_spans;
    for (int32_t y = box.top; y < box.bottom; ++y) {
        int32_t a, e;
        if (!outer(y, &a, &e)) continue;
        int32_t i0 = 0, i1 = 0, u0, u1, d0, d1;
        if (inner(y, &i0, &i1) && inner(y - 1, &u0, &u1) && inner(y + 1, &d0, &d1)) {
            i0 = std::max({i0 + 1, u0, d0});
            i1 = std::min({i1 - 1, u1, d1});
        } else {
            i1 = i0;
        }
        if (i0 < i1) {
            in_spans.push_back({y, i0, i1});
            out_spans.push_back({y, a, i0});
            out_spans.push_back({y, i1, e});
        } else {
            out_spans.push_back({y, a, e});
        }
    }
    if (outline) *outline = Region::from_spans(std::move(out_spans));
    if (interior) *interior = Region::from_spans(std::move(in_spans));
}

Rect inset(const Rect& r, int n) { return {r.left + n, r.top + n, r.right - n, r.bottom - n}; }

Rect disc_box(Point p, int w) { return {p.x - w / 2, p.y - w / 2, p.x - w / 2 + w, p.y - w / 2 + w}; }

double norm_angle(double a) {
    a = std::fmod(a, kTurn);
    return a < 0 ? a + kTurn : a;
}

// Points along an ellipse enlarged well beyond the box, so that the straight edges
// between them stay outside the real ellipse.
void add_outer_arc(std::vector<PointF>* pts, const Rect& box, double s, double e) {
    const double cx = (double(box.left) + box.right) / 2, cy = (double(box.top) + box.bottom) / 2;
    const double r = std::max(box.width(), box.height()) * 2.0 + 4;
    double sweep = norm_angle(e - s);
    if (sweep == 0) sweep = kTurn;
    const int steps = std::max(2, int(std::ceil(sweep / (kTurn / 90))));
    for (int i = 0; i <= steps; ++i) {
        const double t = s + sweep * i / steps;
        pts->push_back({cx + r * std::cos(t), cy - r * std::sin(t)});
    }
}

// Point of the exact ellipse (continuous coordinates) in the direction of angle t.
PointF ellipse_pointf(const Rect& box, double t) {
    const double cx = (double(box.left) + box.right) / 2, cy = (double(box.top) + box.bottom) / 2;
    const double a = box.width() / 2.0, b = box.height() / 2.0;
    const double p = std::atan2(a * std::sin(t), b * std::cos(t));
    return {cx + a * std::cos(p), cy - b * std::sin(p)};
}

// A crossing of a row: its x, the edge's direction and the first pixel whose centre lies at
// or right of it.
struct Crossing {
    double x;
    int dir;
    int32_t px;
};

// Scratch kept from call to call: a polygon is drawn far more often than it is large.
struct PolygonScratch {
    std::vector<Edge> edges;
    std::vector<Crossing> xs;
    std::vector<Edge> active;
    std::vector<uint32_t> first_row;
    std::vector<std::pair<uint32_t, uint32_t>> entries, sorted;  // (row from y0, edge)
};

// polygon_spans with its scratch passed in: a thread_local's address is looked up again
// wherever the compiler needs it, a call each time (so no copy of this function may take
// the scratch as a constant either).
[[gnu::noipa]] void polygon_spans_with(PolygonScratch& own, std::span<const PointF> pts, std::span<const int> counts,
                                          FillMode mode, std::vector<Span>& spans) {
    auto& [edges, xs, active, first_row, entries, sorted] = own;
    edges.clear();
    active.clear();
    double ymin = 1e300, ymax = -1e300;
    const int one = int(pts.size());
    std::span<const int> rings = counts.empty() ? std::span<const int>(&one, 1) : counts;
    size_t base = 0;
    for (int n : rings) {
        if (n < 0 || base + size_t(n) > pts.size()) break;
        for (int i = 0; i < n; ++i) {
            const PointF& p = pts[base + size_t(i)];
            const PointF& q = pts[base + (i + 1 == n ? 0 : size_t(i) + 1)];
            if (p.y == q.y) continue;
            const bool down = q.y > p.y;
            const PointF& top = down ? p : q;
            const PointF& bot = down ? q : p;
            edges.push_back({top.y, bot.y, top.x, (bot.x - top.x) / (bot.y - top.y), down ? 1 : -1});
            ymin = std::min(ymin, top.y);
            ymax = std::max(ymax, bot.y);
        }
        base += size_t(n);
    }
    if (edges.empty()) return;

    // Each edge joins the rows at the first pixel centre it reaches; an edge that reaches none
    // (it starts and ends between two centres) adds nothing to any row and is left out. The
    // edges are ordered by that row (counted into place unless the rows are far more than the
    // edges); each row sorts its own crossings.
    const int32_t y0 = int32_t(std::floor(ymin - 0.5)), y1 = int32_t(std::ceil(ymax));
    entries.clear();
    for (size_t i = 0; i < edges.size(); ++i) {
        const Edge& e = edges[i];
        int64_t r = int64_t(std::ceil(e.ytop - 0.5));
        while (double(r - 1) + 0.5 >= e.ytop) --r;
        while (double(r) + 0.5 < e.ytop) ++r;
        if (double(r) + 0.5 >= e.ybottom || r > y1) continue;
        entries.push_back({uint32_t(r - y0), uint32_t(i)});
    }
    if (entries.empty()) return;
    // By row: counted into place when the rows are not many more than the edges.
    const size_t rows = size_t(int64_t(y1) - y0 + 1);
    if (rows <= 4 * edges.size() + 4096) {
        first_row.assign(rows + 1, 0);
        for (const auto& en : entries) ++first_row[en.first + 1];
        for (size_t r = 0; r < rows; ++r) first_row[r + 1] += first_row[r];
        sorted.resize(entries.size());
        for (const auto& en : entries) sorted[first_row[en.first]++] = en;
        entries.swap(sorted);
    } else {
        std::sort(entries.begin(), entries.end());
    }

    // The rows from the first edge's on; past the last edge's end no row has a crossing.
    size_t next = 0;
    for (int32_t y = y0 + int32_t(entries.front().first); y <= y1; ++y) {
        const double yc = y + 0.5;
        const uint32_t row = uint32_t(int64_t(y) - y0);
        while (next < entries.size() && entries[next].first <= row) active.push_back(edges[entries[next++].second]);
        if (active.empty()) {
            if (next == entries.size()) break;
            y = y0 + int32_t(entries[next].first) - 1;  // no edge spans the rows up to the next one's
            continue;
        }
        // The edges that end above this row's centre leave (the others keep their order); each
        // one left crosses the row.
        xs.resize(active.size());
        size_t kept = 0;
        for (size_t i = 0; i < active.size(); ++i) {
            const Edge& e = active[i];
            if (e.ybottom <= yc) continue;
            if (kept != i) active[kept] = e;
            ++kept;
        }
        active.resize(kept);
        size_t n = 0;
        for (const Edge& e : active) {
            if (e.ytop > yc) continue;
            const double x = e.x_at_top + (yc - e.ytop) * e.slope;
            // pixels whose centres x + 0.5 lie at or right of x
            xs[n++] = {x, e.dir, int32_t(std::ceil(x - 0.5))};
        }
        const auto before = [](const Crossing& a, const Crossing& b) { return a.x < b.x || (!(b.x < a.x) && a.dir < b.dir); };
        for (size_t i = 1; i < n; ++i)  // a row crosses a few edges: insertion sort
            for (size_t j = i; j > 0 && before(xs[j], xs[j - 1]); --j) std::swap(xs[j], xs[j - 1]);
        int winding = 0;
        for (size_t i = 0; i + 1 < n; ++i) {
            winding = mode == FillMode::Winding ? winding + xs[i].dir : (winding ^ 1);
            if (winding == 0) continue;
            // pixels whose centres lie in [xa, xb)
            const int32_t a = xs[i].px, e = xs[i + 1].px;
            if (a < e) spans.push_back({y, a, e});
        }
    }
}

} // namespace

void polygon_spans(std::span<const PointF> pts, std::span<const int> counts, FillMode mode, std::vector<Span>& spans) {
    thread_local PolygonScratch scratch;
    polygon_spans_with(scratch, pts, counts, mode, spans);
}

Region polygon_region(std::span<const PointF> pts, std::span<const int> counts, FillMode mode) {
    std::vector<Span> spans;
    polygon_spans(pts, counts, mode, spans);
    return Region::from_spans(std::move(spans));
}

Region polygon_region(std::span<const Point> pts, std::span<const int> counts, FillMode mode) {
    std::vector<PointF> f;
    f.reserve(pts.size());
    for (const Point& p : pts) f.push_back({double(p.x), double(p.y)});
    return polygon_region(std::span<const PointF>(f), counts, mode);
}

Region ellipse_region(const Rect& box0) {
    const Rect box = normalized(box0);
    return rows_region(box, [&](int32_t y, int32_t* a, int32_t* e) { return ellipse_row(box, y, a, e); });
}

Region round_rect_region(const Rect& box0, int cw, int ch) {
    const Rect box = normalized(box0);
    return rows_region(box, [&](int32_t y, int32_t* a, int32_t* e) { return round_rect_row(box, cw, ch, y, a, e); });
}

void ellipse_parts(const Rect& box0, int w, Region* outline, Region* interior) {
    const Rect box = normalized(box0);
    const Rect in = inset(box, std::max(0, w - 1));
    convex_parts(
        box, [&](int32_t y, int32_t* a, int32_t* e) { return ellipse_row(box, y, a, e); },
        [&](int32_t y, int32_t* a, int32_t* e) { return ellipse_row(in, y, a, e); }, outline, interior);
}

void round_rect_parts(const Rect& box0, int cw, int ch, int w, Region* outline, Region* interior) {
    const Rect box = normalized(box0);
    const int k = std::max(0, w - 1);
    const Rect in = inset(box, k);
    convex_parts(
        box, [&](int32_t y, int32_t* a, int32_t* e) { return round_rect_row(box, cw, ch, y, a, e); },
        [&](int32_t y, int32_t* a, int32_t* e) { return round_rect_row(in, cw - 2 * k, ch - 2 * k, y, a, e); },
        outline, interior);
}

Region thick_line(Point a, Point b, int w) {
    Region r = ellipse_region(disc_box(a, w));
    if (a == b) return r;
    r = r.combined(ellipse_region(disc_box(b, w)), RgnOp::Or);
    const double c = (w % 2) ? 0.5 : 0.0;
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    const double len = std::hypot(dx, dy);
    const double nx = -dy / len * w / 2, ny = dx / len * w / 2;
    const PointF quad[4] = {{a.x + c + nx, a.y + c + ny},
                            {b.x + c + nx, b.y + c + ny},
                            {b.x + c - nx, b.y + c - ny},
                            {a.x + c - nx, a.y + c - ny}};
    return r.combined(polygon_region(std::span<const PointF>(quad), {}, FillMode::Winding), RgnOp::Or);
}

Region thin_line(Point a, Point b, bool with_end) {
    std::vector<Span> spans;
    line_points(a, b, nullptr, [&](int32_t x, int32_t y, int32_t) { spans.push_back({y, x, x + 1}); });
    if (with_end) spans.push_back({b.y, b.x, b.x + 1});
    return Region::from_spans(std::move(spans));
}

double radial_angle(const Rect& box, Point p) {
    const double cx = (double(box.left) + box.right) / 2, cy = (double(box.top) + box.bottom) / 2;
    const double dx = p.x - cx, dy = cy - p.y;
    if (dx == 0 && dy == 0) return 0;
    return norm_angle(std::atan2(dy, dx));
}

bool in_sweep(double t, double s, double e) {
    const double sweep = norm_angle(e - s);
    if (sweep == 0) return true;
    return norm_angle(t - s) <= sweep;
}

Region sweep_part(const Region& rgn, const Rect& box, double s, double e) {
    const double cx = (double(box.left) + box.right) / 2, cy = (double(box.top) + box.bottom) / 2;
    std::vector<Span> spans;
    for (const Region::Band& band : rgn.bands())
        for (int32_t y = band.top; y < band.bottom; ++y)
            for (size_t i = 0; i < band.xs.size(); i += 2)
                for (int32_t x = band.xs[i]; x < band.xs[i + 1]; ++x) {
                    const double t = norm_angle(std::atan2(cy - (y + 0.5), (x + 0.5) - cx));
                    if (in_sweep(t, s, e)) spans.push_back({y, x, x + 1});
                }
    return Region::from_spans(std::move(spans));
}

Point ellipse_point(const Rect& box, double t) {
    const PointF p = ellipse_pointf(box, t);
    // the pixel holding the point, kept inside the half-open box
    int32_t x = int32_t(std::floor(p.x)), y = int32_t(std::floor(p.y));
    x = std::clamp(x, box.left, std::max(box.left, box.right - 1));
    y = std::clamp(y, box.top, std::max(box.top, box.bottom - 1));
    return {x, y};
}

Region sector_region(const Rect& box, double s, double e) {
    std::vector<PointF> pts;
    pts.push_back({(double(box.left) + box.right) / 2, (double(box.top) + box.bottom) / 2});
    add_outer_arc(&pts, box, s, e);
    return polygon_region(std::span<const PointF>(pts), {}, FillMode::Winding);
}

Region segment_region(const Rect& box, double s, double e) {
    std::vector<PointF> pts;
    pts.push_back(ellipse_pointf(box, s));
    add_outer_arc(&pts, box, s, e);
    pts.push_back(ellipse_pointf(box, e));
    return polygon_region(std::span<const PointF>(pts), {}, FillMode::Winding);
}

} // namespace plat::gfx
