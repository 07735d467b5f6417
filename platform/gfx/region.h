#pragma once
// A set of pixels kept as horizontal bands: each band covers the rows top..bottom-1 and
// holds the same sorted, disjoint, non-touching x intervals [x0, x1) on every row.
// Bands are sorted, do not overlap, and two touching bands never hold equal intervals
// (they are merged), so two equal pixel sets have equal representations.

#include <algorithm>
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

// The x edges of a band: the first two intervals live inside, so the bands of rectangles and
// of simple clips need no memory of their own.
class Edges {
public:
    Edges() = default;
    Edges(const Edges&) = default;
    Edges& operator=(const Edges&) = default;
    Edges(Edges&& o) noexcept { take(o); }
    Edges& operator=(Edges&& o) noexcept {
        if (this != &o) take(o);
        return *this;
    }
    size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    const int32_t* begin() const { return data(); }
    const int32_t* end() const { return data() + n_; }
    int32_t* begin() { return data(); }
    int32_t* end() { return data() + n_; }
    int32_t operator[](size_t i) const { return data()[i]; }
    int32_t front() const { return data()[0]; }
    int32_t back() const { return data()[n_ - 1]; }
    int32_t& back() { return data()[n_ - 1]; }
    void push_back(int32_t x) {
        if (big_.empty() && n_ < kInline) {
            small_[n_++] = x;
            return;
        }
        if (big_.empty()) big_.assign(small_, small_ + n_);
        big_.push_back(x);
        ++n_;
    }
    void pop_back() {
        if (!big_.empty()) big_.pop_back();
        --n_;
        if (big_.empty() || n_ > kInline) return;
        std::copy(big_.begin(), big_.end(), small_);
        big_.clear();
    }
    friend bool operator==(const Edges& a, const Edges& b) {
        return a.n_ == b.n_ && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    static constexpr size_t kInline = 4;
    void take(Edges& o) {
        n_ = o.n_;
        std::copy(o.small_, o.small_ + kInline, small_);
        big_ = std::move(o.big_);
        o.big_.clear();
        o.n_ = 0;
    }
    const int32_t* data() const { return big_.empty() ? small_ : big_.data(); }
    int32_t* data() { return big_.empty() ? small_ : big_.data(); }
    size_t n_ = 0;
    int32_t small_[kInline] = {};
    std::vector<int32_t> big_; // all the edges once there are more than fit inside
};

class Region {
public:
    struct Band {
        int32_t top;
        int32_t bottom; // exclusive
        Edges xs;       // x0, x1, x0, x1, ...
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
    void push_band(int32_t top, int32_t bottom, Edges&& xs);
    void update_box();

    std::vector<Band> bands_;
    Rect box_;
};

// Calls f(x0, x1) for every part of [x0, x1) on row y that the region holds.
template <class F> void for_each_part(const Region& rgn, int32_t y, int32_t x0, int32_t x1, F&& f) {
    if (rgn.is_rect()) {  // the common clip: no band to look up
        const Rect r = rgn.box();
        const int32_t a = x0 > r.left ? x0 : r.left;
        const int32_t e = x1 < r.right ? x1 : r.right;
        if (y >= r.top && y < r.bottom && a < e) f(a, e);
        return;
    }
    const Region::Band* b = rgn.band_at(y);
    if (!b) return;
    const Edges& xs = b->xs;
    for (size_t i = 0; i < xs.size(); i += 2) {
        if (xs[i] >= x1) break;
        const int32_t a = xs[i] > x0 ? xs[i] : x0;
        const int32_t e = xs[i + 1] < x1 ? xs[i + 1] : x1;
        if (a < e) f(a, e);
    }
}

} // namespace plat::gfx
