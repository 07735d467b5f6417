#pragma once
// A set of pixels kept as horizontal bands: each band covers the rows top..bottom-1 and
// holds the same sorted, disjoint, non-touching x intervals [x0, x1) on every row.
// Bands are sorted, do not overlap, and two touching bands never hold equal intervals
// (they are merged), so two equal pixel sets have equal representations.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/gfx/constants.h"
#include "platform/gfx/types.h"

namespace plat::gfx {

struct Span {
    int32_t y;
    int32_t x0; // first pixel
    int32_t x1; // one past the last pixel
};

class Region {
public:
    struct Band {
        int32_t top;
        int32_t bottom;           // exclusive
        std::vector<int32_t> xs;  // x0, x1, x0, x1, ...
        friend bool operator==(const Band&, const Band&) = default;
    };

    Region() = default;
    explicit Region(const Rect& r);
    // From spans in any order; overlapping and touching spans merge.
    static Region from_spans(std::vector<Span> spans);

    bool empty() const { return bands_.empty(); }
    Rect box() const { return box_; }
    RgnType type() const;
    bool contains(Point p) const;
    bool intersects(const Rect& r) const;
    void offset(int32_t dx, int32_t dy);
    // And, Or, Xor, Diff; Copy answers this region.
    Region combined(const Region& other, RgnOp op) const;
    // The part inside r; walks only the bands r spans, without building a second region.
    Region intersected(const Rect& r) const;
    std::vector<Rect> rects() const;
    const std::vector<Band>& bands() const { return bands_; }
    // The band that holds row y, or null.
    const Band* band_at(int32_t y) const;
    bool is_rect() const { return bands_.size() == 1 && bands_[0].xs.size() == 2; }

    friend bool operator==(const Region& a, const Region& b) { return a.bands_ == b.bands_; }

private:
    void push_band(int32_t top, int32_t bottom, std::vector<int32_t>&& xs);
    void update_box();

    std::vector<Band> bands_;
    Rect box_;
};

// Calls f(x0, x1) for every part of [x0, x1) on row y that the region holds.
template <class F> void for_each_part(const Region& rgn, int32_t y, int32_t x0, int32_t x1, F&& f) {
    const Region::Band* b = rgn.band_at(y);
    if (!b) return;
    const std::vector<int32_t>& xs = b->xs;
    for (size_t i = 0; i < xs.size(); i += 2) {
        if (xs[i] >= x1) break;
        const int32_t a = xs[i] > x0 ? xs[i] : x0;
        const int32_t e = xs[i + 1] < x1 ? xs[i + 1] : x1;
        if (a < e) f(a, e);
    }
}

} // namespace plat::gfx
