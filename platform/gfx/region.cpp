/*
 * Builds, queries and combines pixel sets stored as sorted bands of x edges. The builders produce
 * rows or strips from top to bottom and hand them to push_band, which merges equal neighbours, so
 * each result comes out in the one form that equality and is_rect rely on. They then call
 * update_box, because the bounding box is kept beside the bands and the queries use it to reject
 * early. Boolean operations cut the rows into strips where neither operand changes and sweep the x
 * edges of each strip once.
 */
#include "platform/gfx/region.h"

#include <algorithm>

namespace plat::gfx {

namespace {

// Every operator yields false for a pixel outside both operands; the sweep starts from that state,
// and combined skips rows that neither region covers.
bool keep(RgnOp op, bool a, bool b) {
    switch (op) {
    case RgnOp::And: return a && b;
    case RgnOp::Or: return a || b;
    case RgnOp::Xor: return a != b;
    case RgnOp::Diff: return a && !b;
    default: return a;
    }
}

// Boolean combination of two sorted interval lists.
Edges combine_intervals(const Edges* a, const Edges* b, RgnOp op) {
    // Stands in for an operand that has no band on these rows, so one loop serves both cases.
    static const Edges none;
    const Edges& xa = a ? *a : none;
    const Edges& xb = b ? *b : none;
    Edges out;
    size_t ia = 0, ib = 0;
    bool in_a = false, in_b = false, inside = false;
    while (ia < xa.size() || ib < xb.size()) {
        int32_t x;
        if (ib >= xb.size() || (ia < xa.size() && xa[ia] <= xb[ib])) x = xa[ia];
        else x = xb[ib];
        // All edges at x are consumed from both lists before the state is judged. For Or of [0, 5)
        // and [5, 9), a turns off and b turns on at 5, the result stays inside, and the output is
        // 0, 9.
        while (ia < xa.size() && xa[ia] == x) {
            in_a = !in_a;
            ++ia;
        }
        while (ib < xb.size() && xb[ib] == x) {
            in_b = !in_b;
            ++ib;
        }
        const bool now = keep(op, in_a, in_b);
        if (now != inside) {
            // at an edge shared with the previous interval the two merge; an interval
            // that would end where it starts is dropped
            if (!out.empty() && out.back() == x) out.pop_back();
            else out.push_back(x);
            inside = now;
        }
    }
    return out;
}

} // namespace

Region::Region(const Rect& r) {
    const Rect n = normalized(r);
    if (n.empty()) return;
    Edges xs;
    xs.push_back(n.left);
    xs.push_back(n.right);
    bands_.push_back({n.top, n.bottom, std::move(xs)});
    box_ = n;
}

Region Region::from_spans(std::vector<Span> spans) {
    // Ordering by row, then by start, lets the loop below compare a span with the last interval
    // only.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
        return a.y != b.y ? a.y < b.y : a.x0 < b.x0;
    });
    Region r;
    size_t i = 0;
    while (i < spans.size()) {
        const int32_t y = spans[i].y;
        Edges xs;
        for (; i < spans.size() && spans[i].y == y; ++i) {
            const Span& s = spans[i];
            if (s.x1 <= s.x0) continue;
            // The <= also joins touching spans: [0, 4) and [4, 7) give [0, 7). The max keeps the
            // longer end when a span lies within the last one.
            if (!xs.empty() && s.x0 <= xs.back()) xs.back() = std::max(xs.back(), s.x1);
            else {
                xs.push_back(s.x0);
                xs.push_back(s.x1);
            }
        }
        if (!xs.empty()) r.push_band(y, y + 1, std::move(xs));
    }
    r.update_box();
    return r;
}

// Appends only, so callers must pass bands in row order without overlap. Rows 3 and 4 with equal
// edges become one band 3..5. The box is left stale until update_box runs.
void Region::push_band(int32_t top, int32_t bottom, Edges&& xs) {
    if (xs.empty() || top >= bottom) return;
    if (!bands_.empty() && bands_.back().bottom == top && bands_.back().xs == xs) {
        bands_.back().bottom = bottom;
        return;
    }
    bands_.push_back({top, bottom, std::move(xs)});
}

void Region::update_box() {
    if (bands_.empty()) {
        box_ = {};
        return;
    }
    // Top and bottom follow from the band order, but the outermost x edges may be in any band.
    int32_t l = bands_.front().xs.front(), r = bands_.front().xs.back();
    for (const Band& b : bands_) {
        l = std::min(l, b.xs.front());
        r = std::max(r, b.xs.back());
    }
    box_ = {l, bands_.front().top, r, bands_.back().bottom};
}

RgnType Region::type() const {
    if (bands_.empty()) return RgnType::Null;
    return is_rect() ? RgnType::Simple : RgnType::Complex;
}

const Region::Band* Region::band_at(int32_t y) const {
    // Finds the first band ending below y. It may start below y too: with bands 0..2 and 5..8, row
    // 3 finds the second, whose top 5 rejects it.
    auto it = std::upper_bound(bands_.begin(), bands_.end(), y,
                               [](int32_t v, const Band& b) { return v < b.bottom; });
    if (it == bands_.end() || it->top > y) return nullptr;
    return &*it;
}

bool Region::contains(Point p) const {
    const Band* b = band_at(p.y);
    if (!b) return false;
    for (size_t i = 0; i < b->xs.size(); i += 2)
        if (p.x >= b->xs[i] && p.x < b->xs[i + 1]) return true;
    return false;
}

bool Region::intersects(const Rect& r0) const {
    const Rect r = normalized(r0);
    // The box only rules out; it also spans gaps, so a hit still needs the bands checked.
    if (r.empty() || intersect(r, box_).empty()) return false;
    for (const Band& b : bands_) {
        if (b.bottom <= r.top || b.top >= r.bottom) continue;
        for (size_t i = 0; i < b.xs.size(); i += 2)
            if (b.xs[i] < r.right && b.xs[i + 1] > r.left) return true;
    }
    return false;
}

// A uniform shift keeps order and merging intact, so nothing is rebuilt. Coordinates must stay
// within 32 bits.
void Region::offset(int32_t dx, int32_t dy) {
    for (Band& b : bands_) {
        b.top += dy;
        b.bottom += dy;
        for (int32_t& x : b.xs) x += dx;
    }
    if (!bands_.empty()) box_ = gfx::offset(box_, dx, dy);
}

Region Region::intersected(const Rect& r0) const {
    const Rect r = intersect(normalized(r0), box_);
    Region out;
    if (r.empty() || bands_.empty()) return out;
    // A rectangular region equals its box, so r, already clipped to that box, is the answer.
    if (is_rect()) return Region(r);
    auto it = std::upper_bound(bands_.begin(), bands_.end(), r.top,
                               [](int32_t v, const Band& b) { return v < b.bottom; });
    for (; it != bands_.end() && it->top < r.bottom; ++it) {
        Edges xs;
        const Edges& in = it->xs;
        for (size_t i = 0; i < in.size(); i += 2) {
            if (in[i] >= r.right) break;
            const int32_t a = std::max(in[i], r.left), e = std::min(in[i + 1], r.right);
            if (a < e) {
                xs.push_back(a);
                xs.push_back(e);
            }
        }
        // bands that differed only outside r become equal here and merge
        out.push_band(std::max(it->top, r.top), std::min(it->bottom, r.bottom), std::move(xs));
    }
    out.update_box();
    return out;
}

Region Region::combined(const Region& other, RgnOp op) const {
    if (op == RgnOp::Copy) return *this;
    // And is symmetric, so a rectangle on either side can act as the clip.
    if (op == RgnOp::And) {
        if (other.is_rect()) return intersected(other.box_);
        if (is_rect()) return other.intersected(box_);
    }
    std::vector<int32_t> ys;
    ys.reserve((bands_.size() + other.bands_.size()) * 2);
    for (const Band& b : bands_) {
        ys.push_back(b.top);
        ys.push_back(b.bottom);
    }
    for (const Band& b : other.bands_) {
        ys.push_back(b.top);
        ys.push_back(b.bottom);
    }
    // Bands 0..4 and 2..6 give cuts 0, 2, 4, 6, hence strips 0..2, 2..4 and 4..6.
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

    Region out;
    size_t ia = 0, ib = 0;
    for (size_t k = 0; k + 1 < ys.size(); ++k) {
        const int32_t y0 = ys[k], y1 = ys[k + 1];
        while (ia < bands_.size() && bands_[ia].bottom <= y0) ++ia;
        while (ib < other.bands_.size() && other.bands_[ib].bottom <= y0) ++ib;
        // A band that has started by y0 and not yet ended covers the whole strip, since its bottom
        // is itself a cut. Null means no pixels here.
        const Edges* xa =
            ia < bands_.size() && bands_[ia].top <= y0 ? &bands_[ia].xs : nullptr;
        const Edges* xb =
            ib < other.bands_.size() && other.bands_[ib].top <= y0 ? &other.bands_[ib].xs : nullptr;
        if (!xa && !xb) continue;
        out.push_band(y0, y1, combine_intervals(xa, xb, op));
    }
    out.update_box();
    return out;
}

std::vector<Rect> Region::rects() const {
    std::vector<Rect> out;
    for (const Band& b : bands_)
        for (size_t i = 0; i < b.xs.size(); i += 2) out.push_back({b.xs[i], b.top, b.xs[i + 1], b.bottom});
    return out;
}

} // namespace plat::gfx
