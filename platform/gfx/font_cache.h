#pragma once
// Inside the font layer: a logical font resolved to a face file at a pixel size, its text
// metrics, and the glyph cache it shares with every font of the same face, size and style.
// Glyphs are rendered bilevel once and kept; strings are bytes, so a cache holds at most 256.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/text.h"

namespace plat::gfx::detail {

struct Dc;
struct FontObj;

struct GlyphBitmap {
    int advance = 0; // pixels to the next character's origin
    int left = 0;    // from the origin to the first column
    int top = 0;     // from the base line up to the first row
    int width = 0;
    int rows = 0;
    int pitch = 0;   // bytes per row, most significant bit leftmost
    std::vector<uint8_t> bits;
    bool on(int x, int y) const { return bits[size_t(y) * size_t(pitch) + size_t(x >> 3)] >> (7 - (x & 7)) & 1; }
};

class GlyphCache;

class FontInstance {
public:
    FontInstance(std::shared_ptr<GlyphCache> cache, const TextMetrics& tm) : cache_(std::move(cache)), tm_(tm) {}
    const TextMetrics& metrics() const { return tm_; }
    const GlyphBitmap& glyph(uint8_t c);
    int advance(uint8_t c) { return glyph(c).advance; }

    int underline_pos = 0;   // pixels below the base line (positive: down)
    int underline_thick = 1; // pixels
    int strike_pos = 0;      // pixels above the base line
    int strike_thick = 1;
    std::string face;        // family actually used

private:
    std::shared_ptr<GlyphCache> cache_; // null when no font file could be found
    TextMetrics tm_;
};

// The resolved font of a font object, or of the DC's selected one (made on first use).
FontInstance& font_instance(FontObj& font);
FontInstance& font_instance(Dc& dc);

} // namespace plat::gfx::detail
