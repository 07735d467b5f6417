/*
 * Moves rectangles of pixels between surfaces, with raster operations, mirroring, stretching and
 * format conversion. The public calls lock the shared mutex, look up their DCs and shift points
 * into surface coordinates; the blit and pattern calls then meet in blit_surface. That normalizes
 * signs, clips, maps destination positions to source positions, and takes the first fast path that
 * fits before falling back to a row-by-row loop. scroll_dc does its own copying through a snapshot
 * and region arithmetic. Position maps and row buffers belong to the thread and are reused, so
 * their contents last only until the next transfer.
 */
#include "platform/gfx/blit.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <tuple>
#include <unordered_map>

#include "platform/gfx/internal.h"

namespace plat::gfx {

using namespace detail;

namespace {

// Turns source pixel values into destination pixel values.
class Converter {
public:
    // Picks the conversion once per transfer, and the order of the tests matters. Equal formats
    // pass values through. A 1-bit source without its own table takes the destination DC's text
    // colour for 0 and background colour for 1. With a source DC and a 1-bit destination, pixels
    // equal to the source DC's background become 1 and others 0. Without a source DC, as for DIBs,
    // that rule is off and colours go through dst.value_of.
    Converter(const Surface& src, Dc* src_dc, const Surface& dst, Dc& dst_dc) : dst_(dst) {
        if (src.bpp() == dst.bpp() && (src.bpp() == 32 || (src.bpp() == 1 && !src.mono_uses_table()) ||
                                       (src.bpp() == 8 && src.colors() == dst.colors()))) {
            kind_ = Kind::Direct;
            return;
        }
        const bool to_mono = dst.bpp() == 1 && src_dc;
        const uint32_t bk = to_mono ? rgb_of(*src_dc, src_dc->st.bk) : 0;
        if (src.bpp() <= 8) {
            kind_ = Kind::Lut;
            const int n = 1 << src.bpp();
            lut_.resize(size_t(n));
            if (src.bpp() == 1 && !src.mono_uses_table()) {
                lut_[0] = value_of(dst_dc, dst_dc.st.text);
                lut_[1] = value_of(dst_dc, dst_dc.st.bk);
                return;
            }
            for (int i = 0; i < n; ++i) {
                const uint32_t rgb = src.rgb_of(uint32_t(i));
                // For a 1-bit destination with a source DC, an entry whose colour equals bk maps
                // to 1 even if other entries share that colour.
                lut_[size_t(i)] = to_mono ? (rgb == bk ? 1u : 0u) : dst.value_of(rgb);
            }
            return;
        }
        if (to_mono) {
            kind_ = Kind::Compare;
            key_ = bk;
            return;
        }
        kind_ = Kind::Nearest;
    }

    bool direct() const { return kind_ == Kind::Direct; }
    // The two colours of a 1-bit source.
    bool two_colors(uint32_t* c0, uint32_t* c1) const {
        // Fails for a 1-bit source that converts directly, since no table was built; the outputs
        // are then left untouched.
        if (kind_ != Kind::Lut || lut_.size() != 2) return false;
        *c0 = lut_[0];
        *c1 = lut_[1];
        return true;
    }

    // Not const because Nearest remembers each distinct colour it has looked up, which spares
    // repeated value_of calls in images with few colours. The cache lasts as long as the
    // converter, that is for one transfer.
    uint32_t operator()(uint32_t v) {
        switch (kind_) {
        case Kind::Direct: return v;
        case Kind::Lut: return lut_[v];
        case Kind::Compare: return v == key_ ? 1u : 0u;
        case Kind::Nearest: {
            auto it = cache_.find(v);
            return it != cache_.end() ? it->second : (cache_[v] = dst_.value_of(v));
        }
        }
        return v;
    }

private:
    enum class Kind { Direct, Lut, Compare, Nearest };
    const Surface& dst_;
    Kind kind_ = Kind::Direct;
    std::vector<uint32_t> lut_;
    uint32_t key_ = 0;
    std::unordered_map<uint32_t, uint32_t> cache_;
};

// Converted source pixels at the given columns of one source row.
void fetch(const Surface& src, int sy, const int* cols, int n, Converter& conv, uint32_t* out) {
    // The columns are not checked here: the caller must pass only positions inside the row, which
    // blit_surface ensures through valid_range.
    switch (src.bpp()) {
    case 32: {
        const uint32_t* r = src.row32(sy);
        // The top byte is cleared so that Compare can match against a plain RGB key and the
        // Nearest cache does not hold one colour under several keys.
        for (int i = 0; i < n; ++i) out[i] = conv(r[cols[i]] & 0xFFFFFFu);
        return;
    }
    case 8: {
        const uint8_t* r = src.row(sy);
        for (int i = 0; i < n; ++i) out[i] = conv(r[cols[i]]);
        return;
    }
    default: {
        const uint8_t* r = src.row(sy);
        for (int i = 0; i < n; ++i) {
            const int x = cols[i];
            // The leftmost pixel is the highest bit: column 10 is in byte 1, shifted right by 5.
            out[i] = conv((r[x >> 3] >> (7 - (x & 7))) & 1u);
        }
    }
    }
}

// Source positions for destination positions 0..n-1: nearest pixel, mirrored when asked; in
// one of two buffers of the thread (which: 0 columns, 1 rows), kept from one transfer to the next.
const std::vector<int>& position_map(int which, int n, int src_start, int src_len, bool flip) {
    // The returned reference is overwritten by the next call with the same which on this thread,
    // so columns and rows need separate slots to be in use together.
    thread_local std::vector<int> maps[2];
    std::vector<int>& m = maps[which];
    m.resize(static_cast<size_t>(n));
    if (n == src_len && !flip) {
        for (int i = 0; i < n; ++i) m[size_t(i)] = src_start + i;
        return m;
    }
    for (int i = 0; i < n; ++i) {
        // Samples at the middle of each destination pixel: 4 source pixels onto 2 give 1 and 3,
        // and 2 onto 4 give 0, 0, 1, 1. The result stays below src_len, and the 64-bit product
        // keeps large sizes from overflowing.
        int j = int((2 * int64_t(i) + 1) * src_len / (2 * int64_t(n)));
        if (flip) j = src_len - 1 - j;
        m[size_t(i)] = src_start + j;
    }
    return m;
}

// First and one-past-last index whose mapped position lies in [0, limit).
std::pair<int, int> valid_range(const std::vector<int>& m, int limit) {
    // Trims from both ends: {-1, 0, 1, 2} with limit 2 gives {1, 3}. If nothing is valid both ends
    // meet, which callers see as an empty range.
    int a = 0, b = int(m.size());
    // maps are monotonic, so the valid indices are one run
    while (a < b && (m[size_t(a)] < 0 || m[size_t(a)] >= limit)) ++a;
    while (b > a && (m[size_t(b - 1)] < 0 || m[size_t(b - 1)] >= limit)) --b;
    return {a, b};
}

// Buffers only grow and are not cleared, so they hold values from earlier transfers until written.
// A larger request for the same slot may move its storage and invalidate older pointers.
std::vector<uint32_t>& buffer(int which, size_t n) {
    thread_local std::vector<uint32_t> bufs[4];
    if (bufs[which].size() < n) bufs[which].resize(n);
    return bufs[which];
}

// A copy of part of a surface, for transfers whose source and destination overlap.
std::unique_ptr<Surface> snapshot(const Surface& s, const Rect& r) {
    // The copy's (0, 0) is the top-left corner of r, so callers must shift their source
    // coordinates by it. Null means the surface could not be created.
    std::unique_ptr<Surface> c = Surface::create(r.width(), r.height(), s.bpp(), false, s.colors());
    if (!c) return nullptr;
    // Without this a copied 1-bit surface could be converted by different rules than the original.
    c->set_mono_uses_table(s.mono_uses_table());
    std::vector<uint32_t> row(size_t(r.width()));
    for (int y = 0; y < r.height(); ++y) {
        load_row(s, r.top + y, r.left, r.width(), row.data());
        store_row(*c, y, 0, r.width(), row.data());
    }
    return c;
}

// A monochrome mask ANDed into colour pixels, held back so that a colour source ORed over
// the same pixels next (the usual masked drawing) does both in one pass. It keeps its own copy
// of the mask bits, so that later changes to the mask do not reach it.
class HeldMaskAnd final : public Deferred {
public:
    // Copies whole bytes and keeps the bit offset instead of shifting the mask. With mx 13 and
    // width 10, x0_ is 5, each row takes (5 + 10 + 7) / 8 = 2 bytes, and copying starts at byte 1.
    HeldMaskAnd(const Surface& mask, int mx, int my, const Rect& r, uint32_t c0, uint32_t c1, uint32_t value_mask)
        : rect(r), c0_(c0), c1_(c1), mask_(value_mask), x0_(mx & 7),
          row_bytes_((size_t(x0_) + size_t(r.width()) + 7) / 8),
          bits_(std::make_unique_for_overwrite<uint8_t[]>(row_bytes_ * size_t(r.height()))) {
        for (int k = 0; k < r.height(); ++k)
            std::memcpy(bits_.get() + row_bytes_ * size_t(k), mask.row(my + k) + (mx >> 3), row_bytes_);
    }

    // Carries out the AND by itself (0x88 is source AND destination), for when no matching OR
    // absorbs it.
    void apply(Surface& s) override {
        for (int k = 0; k < rect.height(); ++k)
            rop3_mono_row(0x88, mask_row(k), x0_, rect.width(), c0_, c1_, s.row32(rect.top + k) + rect.left, mask_);
    }
    // Row k of the area (at d), the mask ANDed in and then the pixels at src ORed over it.
    void apply_with_or(uint32_t* d, int k, const uint32_t* src) const {
        and_or_mono_row(mask_row(k), x0_, rect.width(), c0_, c1_, src, d, mask_);
    }

    const Rect rect; // surface coordinates

private:
    const uint8_t* mask_row(int k) const { return bits_.get() + row_bytes_ * size_t(k); }

    // Declaration order matters: row_bytes_ is initialized from x0_, and bits_ from row_bytes_.
    uint32_t c0_, c1_, mask_;
    int x0_; // the first pixel's bit in the first byte of each row
    size_t row_bytes_;
    std::unique_ptr<uint8_t[]> bits_; // every byte is copied in
};

// A plain copy between 32-bit surfaces at one size, band by band of the clip and part by part
// of each band, every part as one block of rows. (ox, oy) is the source position of the
// destination's (0, 0).
void copy_clipped(Surface& ds, const Surface& src, const Region& clip, const Rect& area, int ox, int oy) {
    // Strides are in bytes while the row pointers step in 32-bit pixels, hence the division by 4.
    const ptrdiff_t dstep = ds.stride() / 4, sstep = src.stride() / 4;
    for (const Region::Band& b : clip.bands()) {
        const int top = std::max(b.top, area.top), bottom = std::min(b.bottom, area.bottom);
        if (top >= bottom) continue;
        uint32_t* d = ds.row32(top);
        const uint32_t* s = src.row32(top + oy);
        for (size_t i = 0; i < b.xs.size(); i += 2) {
            // xs holds left and right edges in pairs, the right one exclusive. Edges {0, 10, 20,
            // 30} with an area from 5 to 25 give the parts 5..10 and 20..25.
            const int a = std::max(b.xs[i], area.left), e = std::min(b.xs[i + 1], area.right);
            if (a < e) copy32_rows(d + a, dstep, s + (a + ox), sstep, e - a, bottom - top);
        }
    }
}

} // namespace

namespace detail {

// Takes surface coordinates and relies on the caller to hold the lock. Having nothing to draw
// counts as success; false means a needed source is missing or a snapshot could not be made.
bool blit_surface(Dc& dst, int x, int y, int w, int h, const Surface* src, Dc* src_dc, int sx, int sy, int sw,
                  int sh, uint32_t rop) {
    const uint8_t t = rop::table_of(rop);
    const bool need_src = rop::uses_source(t);
    const bool need_pat = rop::uses_pattern(t);
    if (need_src && !src) return fail(Error::InvalidParameter);
    if (!need_src) {
        // Copying the signed sizes makes the flips below cancel, so a negative size without a
        // source does not count as a stretch.
        sw = w;
        sh = h;
    }
    if (w == 0 || h == 0 || sw == 0 || sh == 0) return true;
    bool flip_x = false, flip_y = false;
    // A negative size extends left of x: x 20 with width -5 becomes x 15 with width 5. Mirroring
    // is toggled, so negative widths on both sides cancel out.
    if (w < 0) { x += w; w = -w; flip_x = !flip_x; }
    if (h < 0) { y += h; h = -h; flip_y = !flip_y; }
    if (sw < 0) { sx += sw; sw = -sw; flip_x = !flip_x; }
    if (sh < 0) { sy += sh; sh = -sh; flip_y = !flip_y; }

    Surface& ds = surface_of(dst);
    const Region& clip = clip_of(dst);
    const Rect drect = intersect({x, y, x + w, y + h}, clip.box());
    if (drect.empty()) return true;
    // Noted before the source limits are applied, so this area can be larger than the pixels
    // finally changed.
    note_drawn(dst, drect);

    std::unique_ptr<Surface> snap;
    const bool stretch = sw != w || sh != h || flip_x || flip_y;
    // Drawing from a surface onto itself could read pixels already overwritten, so an overlapping
    // source is copied first and sx, sy are rebased to the copy. Parts outside the surface stay
    // outside the copy and are still cut off by valid_range.
    if (need_src && src == &ds) {
        const Rect sr = intersect({sx, sy, sx + sw, sy + sh}, {0, 0, src->width(), src->height()});
        if (!intersect(sr, drect).empty()) {
            snap = snapshot(*src, sr);
            if (!snap) return fail(Error::NotEnoughMemory);
            src = snap.get();
            sx -= sr.left;
            sy -= sr.top;
        }
    }

    // The maps cover the full unclipped size, so they are indexed by destination position minus x
    // or y.
    const std::vector<int>& cols = position_map(0, w, sx, sw, flip_x);
    const std::vector<int>& rows = position_map(1, h, sy, sh, flip_y);
    int c0 = 0, c1 = w, r0 = 0, r1 = h;
    if (need_src) {
        std::tie(c0, c1) = valid_range(cols, src->width());
        std::tie(r0, r1) = valid_range(rows, src->height());
    }
    // Destination pixels with no source pixel behind them are left alone: with x 10 and sx -3 at
    // equal size, c0 is 3 and drawing starts at 13.
    const int xa = std::max(drect.left, x + c0), xb = std::min(drect.right, x + c1);
    const int ya = std::max(drect.top, y + r0), yb = std::min(drect.bottom, y + r1);
    if (xa >= xb || ya >= yb) return true;

    Ink pat;
    if (need_pat) {
        pat = brush_ink(dst, nullptr);
        if (pat.null) return true;
        pat.mask.clear(); // transfers paint a hatch's background too
    }
    std::optional<Converter> conv;
    if (need_src) conv.emplace(*src, src_dc, ds, dst);
    const bool fast_src = need_src && conv->direct() && ds.bpp() == 32 && !stretch;
    uint32_t mono0 = 0, mono1 = 0;
    const bool fast_mono = need_src && !stretch && src->bpp() == 1 && conv->two_colors(&mono0, &mono1);
    const uint32_t mask = ds.value_mask();
    const int width = xb - xa;
    uint32_t* sbuf = buffer(0, size_t(width)).data();
    uint32_t* pbuf = buffer(1, size_t(width)).data();
    uint32_t* dbuf = buffer(2, size_t(width)).data();
    // A solid colour does not depend on position, so one fill serves every part of every row.
    if (need_pat && !pat.patterned()) std::fill(pbuf, pbuf + width, pat.solid);

    // A mask ANDed in on a memory bitmap waits for what comes next; a colour source ORed over
    // the same area then does both in one pass.
    const bool whole_rect = clip.is_rect() && !stretch && !need_pat && ds.bpp() == 32;
    // Restricted to memory bitmaps that are not the screen and do not share their pixels, because
    // anyone reading the bits directly would miss an AND that is still pending. If defer declines,
    // the transfer continues below as usual.
    if (whole_rect && t == 0x88 && fast_mono && dst.kind == DcKind::Memory && &ds != state().screen.get() &&
        !ds.pixels_shared()) {
        if (ds.defer(std::make_unique<HeldMaskAnd>(*src, cols[size_t(xa - x)], rows[size_t(ya - y)],
                                                   Rect{xa, ya, xb, yb}, mono0, mono1, mask)))
            return true;
    }
    if (whole_rect && t == 0xEE && fast_src)
        if (auto* held = dynamic_cast<HeldMaskAnd*>(ds.deferred());
            held && held->rect == Rect{xa, ya, xb, yb}) {
            // Taking ownership keeps held alive through the loop and stops the AND from being
            // applied a second time later.
            std::unique_ptr<Deferred> taken = ds.take_deferred();
            for (int yy = ya; yy < yb; ++yy)
                held->apply_with_or(ds.row32(yy) + xa, yy - ya, src->row32(rows[size_t(yy - y)]) + cols[size_t(xa - x)]);
            return true;
        }

    // whole rows of two surfaces of one width with rows back to back: one block move
    if (fast_src && t == 0xCC && clip.is_rect() && xa == 0 && xb == ds.width() && cols[size_t(xa - x)] == 0 &&
        src->width() == ds.width() && ds.stride() > 0 && src->stride() == ds.stride() &&
        size_t(ds.stride()) == size_t(ds.width()) * 4) {
        std::memmove(ds.row32(ya), src->row32(rows[size_t(ya - y)]), size_t(yb - ya) * size_t(ds.stride()));
        return true;
    }
    if (fast_src && t == 0xCC) {
        // The offsets turn a destination position into a source one, using sx and sy as rebased
        // for any snapshot.
        copy_clipped(ds, *src, clip, Rect{xa, ya, xb, yb}, sx - x, sy - y);
        return true;
    }
    if (need_src && !need_pat && !stretch && src->bpp() == 1 && ds.bpp() == 1 && conv->direct()) {
        // one bit to one bit (a mask inverted or copied): eight pixels a byte at a time
        for (int yy = ya; yy < yb; ++yy) {
            const uint8_t* srow = src->row(rows[size_t(yy - y)]);
            uint8_t* drow = ds.row(yy);
            for_each_part(clip, yy, xa, xb,
                          [&](int32_t a, int32_t e) { rop3_bits_row(t, srow, cols[size_t(a - x)], drow, a, e - a); });
        }
        return true;
    }
    for (int yy = ya; yy < yb; ++yy) {
        const int srow = rows[size_t(yy - y)];
        for_each_part(clip, yy, xa, xb, [&](int32_t a, int32_t e) {
            const int n = e - a;
            const uint32_t* S = nullptr;
            if (need_src) {
                if (fast_src) {
                    S = src->row32(srow) + cols[size_t(a - x)];
                } else if (fast_mono) {
                    // A true result means the part is already drawn, and the return leaves only
                    // the lambda for this part. Otherwise the bits are expanded to full values for
                    // the general path.
                    if (ds.bpp() == 32 && !need_pat &&
                        rop3_mono_row(t, src->row(srow), cols[size_t(a - x)], n, mono0, mono1, ds.row32(yy) + a, mask))
                        return;
                    expand_mono(src->row(srow), cols[size_t(a - x)], n, mono0, mono1, sbuf);
                    S = sbuf;
                } else {
                    fetch(*src, srow, cols.data() + (a - x), n, *conv, sbuf);
                    S = sbuf;
                }
            }
            const uint32_t* P = nullptr;
            if (need_pat) {
                // The pattern is sampled at surface coordinates, so it lines up across separate
                // clip parts.
                if (pat.patterned())
                    for (int i = 0; i < n; ++i) pbuf[i] = pat.at(a + i, yy);
                P = pbuf;
            }
            if (ds.bpp() == 32) {
                rop3_row(t, P, S, ds.row32(yy) + a, n, mask);
            } else {
                // These four codes (source copy, pattern copy, all zeros, all ones) ignore the
                // destination, so reading it first would be wasted work. Other codes need the old
                // pixels in dbuf, which is also where the result is built.
                if (t != 0xCC && t != 0xF0 && t != 0x00 && t != 0xFF) load_row(ds, yy, a, n, dbuf);
                rop3_row(t, P, S, dbuf, n, mask);
                store_row(ds, yy, a, n, dbuf);
            }
        });
    }
    return true;
}

} // namespace detail

bool bit_blt(DcId dst, int x, int y, int w, int h, DcId src, int sx, int sy, uint32_t rop) {
    return stretch_blt(dst, x, y, w, h, src, sx, sy, w, h, rop);
}

bool stretch_blt(DcId dst, int x, int y, int w, int h, DcId src, int sx, int sy, int sw, int sh, uint32_t rop) {
    Lock lock(mutex());
    Dc* d = find_dc(dst);
    if (!d) return false;
    const bool need_src = rop::uses_source(rop::table_of(rop));
    Dc* s = nullptr;
    // The source handle is looked up only when the operation reads a source, so it may be invalid
    // for pattern or fill codes.
    if (need_src && !(s = find_dc(src))) return false;
    const Point dp = to_surface(*d, Point{x, y});
    if (!s) return blit_surface(*d, dp.x, dp.y, w, h, nullptr, nullptr, 0, 0, w, h, rop);
    const Point sp = to_surface(*s, Point{sx, sy});
    return blit_surface(*d, dp.x, dp.y, w, h, &surface_of(*s), s, sp.x, sp.y, sw, sh, rop);
}

bool pat_blt(DcId dc, int x, int y, int w, int h, uint32_t rop) {
    Lock lock(mutex());
    Dc* d = find_dc(dc);
    if (!d) return false;
    // There is no source here to read, so codes that need one are refused before anything is
    // drawn.
    if (rop::uses_source(rop::table_of(rop))) return fail(Error::InvalidParameter);
    const Point dp = to_surface(*d, Point{x, y});
    return blit_surface(*d, dp.x, dp.y, w, h, nullptr, nullptr, 0, 0, w, h, rop);
}

int stretch_dib_bits(DcId dc, int x, int y, int w, int h, int sx, int sy, int sw, int sh,
                     std::span<const uint8_t> bits, const DibInfo& info, DibUsage usage, uint32_t rop) {
    Lock lock(mutex());
    Dc* d = find_dc(dc);
    if (!d) return 0;
    std::unique_ptr<Surface> src = surface_from_dib(info, bits, usage, d);
    if (!src) return 0;
    // the surface is top-down; a bottom-up DIB counts its rows from the bottom
    const int top = info.header.height > 0 ? src->height() - sy - sh : sy;
    // For a bottom-up DIB of height 10, sy 2 and sh 3 give top 5, that is rows 5 to 7 of the
    // surface.
    const Point dp = to_surface(*d, Point{x, y});
    if (!blit_surface(*d, dp.x, dp.y, w, h, src.get(), nullptr, sx, top, sw, sh, rop)) return 0;
    // Answers the height of the whole DIB, not the number of rows drawn, even when clipping hides
    // everything.
    return src->height();
}

bool scroll_dc(DcId dc, int dx, int dy, const Rect* scroll, const Rect* clip, GdiId update_rgn, Rect* update) {
    Lock lock(mutex());
    Dc* d = find_dc(dc);
    if (!d) return false;
    RegionObj* out_rgn = nullptr;
    // Checked before pixels move, so a bad region handle leaves the surface untouched.
    if (update_rgn && !(out_rgn = find_region(update_rgn))) return false;
    Surface& s = surface_of(*d);
    const Region& visible = clip_of(*d);
    const Rect sr = scroll ? to_surface(*d, normalized(*scroll)) : area_of(*d);
    Region allowed = visible.intersected(sr);
    if (clip) allowed = allowed.intersected(to_surface(*d, normalized(*clip)));
    // Starts again from the visible scroll area without clip, because clip limits where pixels may
    // land, not where they come from. With 0..100 visible and dx -10, moved is -10..90, done is
    // 0..90 and 90..100 is left uncovered.
    Region moved = visible.intersected(sr);
    moved.offset(dx, dy);
    const Region done = moved.combined(allowed, RgnOp::And);

    if (!done.empty()) {
        note_drawn(*d, done.box());
        Rect from = done.box();
        from = offset(from, -dx, -dy);
        std::unique_ptr<Surface> snap = snapshot(s, from);
        if (!snap) return fail(Error::NotEnoughMemory);
        std::vector<uint32_t> row(size_t(from.width()));
        for (const Region::Band& b : done.bands())
            for (int yy = b.top; yy < b.bottom; ++yy)
                for (size_t i = 0; i < b.xs.size(); i += 2) {
                    const int a = b.xs[i], n = b.xs[i + 1] - a;
                    // Undoes the scroll and then the snapshot's origin: with dx -10 and from.left
                    // 10, destination column 0 reads snapshot column 0.
                    load_row(*snap, yy - dy - from.top, a - dx - from.left, n, row.data());
                    store_row(s, yy, a, n, row.data());
                }
    }
    Region uncovered = allowed.combined(done, RgnOp::Diff);
    const Point o = surface_offset(*d);
    // Regions were computed in surface coordinates; the caller gets them back in the DC's own.
    uncovered.offset(-o.x, -o.y);
    if (out_rgn) out_rgn->rgn = uncovered;
    if (update) *update = uncovered.box();
    return true;
}

} // namespace plat::gfx
