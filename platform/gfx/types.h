#pragma once
// Basic values of the drawing layer: points, sizes, half-open rectangles, colour references
// and the 32-bit handles of device contexts, drawing objects and icons.
//
// Rectangles are half-open, as the platform sees them: (0, 0, 10, 10) covers the pixels
// 0..9 in both directions. A colour reference is 0x00BBGGRR (red in the low byte); the high
// byte 0x01 marks a palette index in the low 16 bits, 0x02 an RGB value matched against the
// selected palette. A handle is index:24 | generation:8 and is never 0, so 0 means "none".

#include <algorithm>
#include <cstdint>

namespace plat::gfx {

struct Point {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    int32_t cx = 0;
    int32_t cy = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;  // exclusive
    int32_t bottom = 0; // exclusive

    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
    bool contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

inline Rect intersect(const Rect& a, const Rect& b) {
    Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    return r.empty() ? Rect{} : r;
}

// Smallest rectangle covering both; an empty operand does not count.
inline Rect unite(const Rect& a, const Rect& b) {
    if (a.empty()) return b.empty() ? Rect{} : b;
    if (b.empty()) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

inline Rect offset(const Rect& r, int32_t dx, int32_t dy) {
    return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// The same rectangle with left <= right and top <= bottom.
inline Rect normalized(const Rect& r) {
    return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
            std::max(r.top, r.bottom)};
}

using ColorRef = uint32_t; // 0x00BBGGRR, or a palette form (see above)

constexpr ColorRef rgb(uint8_t r, uint8_t g, uint8_t b) {
    return ColorRef(r) | ColorRef(g) << 8 | ColorRef(b) << 16;
}
constexpr ColorRef palette_index(uint16_t i) { return 0x01000000u | i; }
constexpr ColorRef palette_rgb(uint8_t r, uint8_t g, uint8_t b) { return 0x02000000u | rgb(r, g, b); }
constexpr uint8_t red_of(ColorRef c) { return uint8_t(c); }
constexpr uint8_t green_of(ColorRef c) { return uint8_t(c >> 8); }
constexpr uint8_t blue_of(ColorRef c) { return uint8_t(c >> 16); }
constexpr ColorRef kColorInvalid = 0xFFFFFFFFu; // answer of a pixel query outside the clip

// A 32-bit pixel of a surface is 0x00RRGGBB (bytes B, G, R, 0 in memory), the reverse
// channel order of a colour reference.
constexpr uint32_t pixel_of(ColorRef c) { return (c & 0xFFu) << 16 | (c & 0xFF00u) | (c >> 16 & 0xFFu); }
constexpr ColorRef color_of_pixel(uint32_t p) { return pixel_of(p & 0xFFFFFFu); }

template <class Tag> struct Handle {
    uint32_t v = 0;
    explicit operator bool() const { return v != 0; }
    friend bool operator==(const Handle&, const Handle&) = default;
};
using GdiId = Handle<struct GdiTag>;   // pens, brushes, fonts, bitmaps, palettes, regions
using DcId = Handle<struct DcTag>;     // device contexts
using IconId = Handle<struct IconTag>; // icons and cursors

} // namespace plat::gfx
