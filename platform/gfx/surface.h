#pragma once
// A block of pixels that the drawing layer paints on: the screen, a device bitmap or the
// bits of a device-independent section.
//
// Formats: 32 bits per pixel, each pixel a 32-bit word 0x00RRGGBB (bytes B, G, R, 0 in
// memory; the high byte carries no meaning and is ignored when read); 8 bits, each pixel an
// index into a table of 256 colours; 1 bit, most significant bit leftmost, 0 and 1 indices
// into a table of two colours (black and white for masks). Rows are padded to 4 bytes.
// The stride is negative for bottom-up bits: row(0) is always the top row.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace plat::gfx {

using ColorTable = std::vector<uint32_t>; // 0x00RRGGBB per index

// Writing that a surface holds back until its pixels are next used (see Surface::defer), so
// that the transfer that follows can do both in one pass.
class Deferred {
public:
    virtual ~Deferred() = default;
    // Writes the held-back pixels; the surface holds nothing back any more when it is called.
    virtual void apply(class Surface& s) = 0;
};

class Surface {
public:
    // Zeroed pixels of 1, 8 or 32 bits; null for another depth or a size out of range
    // (each side 1..32767). An 8-bit surface gets the given table (or a grey ramp), a
    // 1-bit surface black and white.
    static std::unique_ptr<Surface> create(int width, int height, int bpp, bool bottom_up = false,
                                           std::shared_ptr<ColorTable> colors = nullptr);

    // A copy with its own pixels (top-down) and the same colour table.
    std::unique_ptr<Surface> clone() const;

    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    ~Surface();

    int width() const { return width_; }
    int height() const { return height_; }
    int bpp() const { return bpp_; }
    bool bottom_up() const { return stride_ < 0; }
    ptrdiff_t stride() const { return stride_; } // bytes from one row to the next one down
    size_t row_bytes() const { return size_t(stride_ < 0 ? -stride_ : stride_); }
    // Every way to the pixels first writes what is held back.
    uint8_t* row(int y) {
        settle();
        return row0_ + stride_ * y;
    }
    const uint8_t* row(int y) const {
        settle();
        return row0_ + stride_ * y;
    }
    uint32_t* row32(int y) { return reinterpret_cast<uint32_t*>(row(y)); }
    const uint32_t* row32(int y) const { return reinterpret_cast<const uint32_t*>(row(y)); }
    // The lowest address of the pixel block (the bottom row for bottom-up bits). Once the
    // address is asked for (a section's bits, which the program reads and writes directly),
    // the surface holds nothing back any more.
    uint8_t* bits() {
        settle();
        shared_ = true;
        return storage_;
    }
    const uint8_t* bits() const {
        settle();
        return storage_;
    }

    // Whether the pixels' address went out.
    bool pixels_shared() const { return shared_; }
    // Holds writing back until the pixels are next used (only where no address of them was
    // handed out: false, and nothing held, otherwise); what was held before is written first.
    bool defer(std::unique_ptr<Deferred> d);
    // What is held back (null when nothing is), for the transfer that takes it over.
    Deferred* deferred() const { return deferred_.get(); }
    std::unique_ptr<Deferred> take_deferred() { return std::move(deferred_); }
    // Writes what is held back.
    void settle() const {
        if (deferred_) [[unlikely]]
            settle_now();
    }
    size_t size_bytes() const { return row_bytes() * size_t(height_); }

    // Pixel value (colour word or index), no bounds check.
    uint32_t raw(int x, int y) const;
    void set_raw(int x, int y, uint32_t v);
    // The colour of a pixel as 0x00RRGGBB.
    uint32_t rgb(int x, int y) const { return rgb_of(raw(x, y)); }

    // Colour table of an 8- or 1-bit surface (null for 32 bits). Tables may be shared: the
    // screen and its compatible bitmaps share the system palette.
    const std::shared_ptr<ColorTable>& colors() const { return colors_; }
    void set_colors(std::shared_ptr<ColorTable> t) { colors_ = std::move(t); }
    uint32_t rgb_of(uint32_t value) const;
    // The pixel value that shows a colour best (0x00RRGGBB in).
    uint32_t value_of(uint32_t rgb) const;
    uint32_t value_mask() const { return bpp_ == 32 ? 0xFFFFFFu : bpp_ == 8 ? 0xFFu : 1u; }

    // Whether a 1-bit surface shows its own colour table when copied to colour (the
    // device-independent kind) rather than the target's text and background colours.
    bool mono_uses_table() const { return mono_uses_table_; }
    void set_mono_uses_table(bool v) { mono_uses_table_ = v; }

private:
    Surface() = default;
    void settle_now() const;

    int width_ = 0;
    int height_ = 0;
    int bpp_ = 0;
    ptrdiff_t stride_ = 0;
    uint8_t* row0_ = nullptr;
    uint8_t* storage_ = nullptr; // owned, 64-byte aligned
    std::shared_ptr<ColorTable> colors_;
    bool mono_uses_table_ = false;
    bool shared_ = false; // the pixels' address went out
    mutable std::unique_ptr<Deferred> deferred_;
};

// Bytes per row of a format, padded to 4 bytes.
size_t stride_for(int width, int bpp);

// Index of the table entry nearest to a colour (sum of squared channel differences; the
// first on a tie).
int nearest_index(const ColorTable& table, uint32_t rgb);

// The colour table that 1-bit masks use: black and white.
const std::shared_ptr<ColorTable>& mono_table();

} // namespace plat::gfx
