/*
 * Allocates pixel blocks in three depths and reads, writes and converts single pixels in them. The
 * layout is settled once at creation, as a top-row pointer and a signed stride, so later code
 * addresses top-down and bottom-up blocks alike. Pixel access goes through row(), which first
 * applies a held-back write.
 */
#include "platform/gfx/surface.h"

#include <cstdlib>
#include <cstring>

namespace plat::gfx {

// Rounds the bits up to whole 32-bit words: 33 pixels of 1 bit give 64 / 32 = 2 words, 8 bytes.
size_t stride_for(int width, int bpp) { return ((size_t(width) * size_t(bpp) + 31) / 32) * 4; }

const std::shared_ptr<ColorTable>& mono_table() {
    static const std::shared_ptr<ColorTable> table = std::make_shared<ColorTable>(ColorTable{0x000000, 0xFFFFFF});
    return table;
}

std::unique_ptr<Surface> Surface::create(int width, int height, int bpp, bool bottom_up,
                                         std::shared_ptr<ColorTable> colors) {
    if (width < 1 || height < 1 || width > 32767 || height > 32767) return nullptr;
    if (bpp != 1 && bpp != 8 && bpp != 32) return nullptr;
    std::unique_ptr<Surface> s(new Surface());
    s->width_ = width;
    s->height_ = height;
    s->bpp_ = bpp;
    const size_t stride = stride_for(width, bpp);
    // The size is rounded up to a multiple of the alignment, as aligned_alloc expects: 10 x 10 at
    // 8 bits needs 120 bytes and takes 128.
    const size_t bytes = (stride * size_t(height) + 63) / 64 * 64;
    s->storage_ = static_cast<uint8_t*>(std::aligned_alloc(64, bytes));
    if (!s->storage_) return nullptr;
    std::memset(s->storage_, 0, bytes);
    if (bottom_up) {
        s->stride_ = -ptrdiff_t(stride);
        s->row0_ = s->storage_ + stride * size_t(height - 1);
    } else {
        s->stride_ = ptrdiff_t(stride);
        s->row0_ = s->storage_;
    }
    if (bpp == 8) {
        if (!colors) {
            colors = std::make_shared<ColorTable>(256);
            for (uint32_t i = 0; i < 256; ++i) (*colors)[i] = i << 16 | i << 8 | i;
        }
        s->colors_ = std::move(colors);
    } else if (bpp == 1) {
        s->colors_ = colors ? std::move(colors) : mono_table();
    }
    return s;
}

Surface::~Surface() {
    deferred_.reset(); // nobody can see those pixels any more
    std::free(storage_);
}

bool Surface::defer(std::unique_ptr<Deferred> d) {
    // An earlier write lands even when the new one is refused; a refused d is destroyed unapplied,
    // so the caller must then draw it itself.
    settle();
    if (shared_) return false;
    deferred_ = std::move(d);
    return true;
}

void Surface::settle_now() const {
    // Emptied before apply runs, because apply reaches the pixels through row(), which would
    // otherwise settle again without end.
    std::unique_ptr<Deferred> d = std::move(deferred_);
    // the pixels are this surface's own; only what is held back was const here
    d->apply(const_cast<Surface&>(*this));
}

std::unique_ptr<Surface> Surface::clone() const {
    std::unique_ptr<Surface> c = create(width_, height_, bpp_, false, colors_);
    if (!c) return nullptr;
    // Row by row, since the source may be bottom-up while the copy is top-down.
    for (int y = 0; y < height_; ++y) std::memcpy(c->row(y), row(y), row_bytes());
    c->mono_uses_table_ = mono_uses_table_;
    return c;
}

uint32_t Surface::raw(int x, int y) const {
    switch (bpp_) {
    case 32: return row32(y)[x] & 0xFFFFFFu;
    case 8: return row(y)[x];
    // For x = 10 this takes byte 1 and shifts by 5.
    default: return (row(y)[x >> 3] >> (7 - (x & 7))) & 1u;
    }
}

void Surface::set_raw(int x, int y, uint32_t v) {
    switch (bpp_) {
    case 32: row32(y)[x] = v & 0xFFFFFFu; break;
    case 8: row(y)[x] = uint8_t(v); break;
    default: {
        uint8_t& b = row(y)[x >> 3];
        const uint8_t bit = uint8_t(0x80u >> (x & 7));
        b = (v & 1) ? uint8_t(b | bit) : uint8_t(b & ~bit);
    }
    }
}

uint32_t Surface::rgb_of(uint32_t value) const {
    if (bpp_ == 32) return value & 0xFFFFFFu;
    const ColorTable& t = *colors_;
    // An index past the table's end reads as black.
    return value < t.size() ? t[value] & 0xFFFFFFu : 0;
}

int nearest_index(const ColorTable& table, uint32_t rgb) {
    const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
    int best = 0;
    // Above the largest possible distance, 3 * 255 * 255 = 195075, so the first entry always
    // replaces it; an empty table yields 0.
    int best_d = 1 << 30;
    for (size_t i = 0; i < table.size(); ++i) {
        const uint32_t c = table[i];
        const int dr = int(c >> 16 & 0xFF) - r, dg = int(c >> 8 & 0xFF) - g, db = int(c & 0xFF) - b;
        const int d = dr * dr + dg * dg + db * db;
        if (d < best_d) {
            best_d = d;
            best = int(i);
            if (d == 0) break;
        }
    }
    return best;
}

uint32_t Surface::value_of(uint32_t rgb) const {
    if (bpp_ == 32) return rgb & 0xFFFFFFu;
    return uint32_t(nearest_index(*colors_, rgb & 0xFFFFFFu));
}

} // namespace plat::gfx
