#pragma once
// Geometry and colour records of the editor toolkit: rectangles and points in pixels of the
// frame window (origin top left, y down) and colours handed around as one 32-bit value with
// red in the low byte.

#include <algorithm>
#include <cstdint>

#include "platform/gfx/types.h"

// The toolkit build a library carries. KD-4 and Zeph carry an earlier one: the frame gives a
// click to the topmost view under it even when that view's mouse is off, the transparent flag
// is not drawn from, slider drags start on the handle only and keep their grab; Zeph's knobs
// also have no linear mode and its toggle buttons flip on any button.
enum class PlugToolkitBuild { kb3, kd4, zeph };

struct PlugPoint {
    int32_t x = 0;
    int32_t y = 0;
};
static_assert(sizeof(PlugPoint) == 8);

struct PlugRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    constexpr PlugRect() = default;
    constexpr PlugRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
        : left(left), top(top), right(right), bottom(bottom) {}
    // From two corners, each pair ordered so that left <= right and top <= bottom.
    PlugRect(PlugPoint a, PlugPoint b)
        : left(std::min(a.x, b.x)), top(std::min(a.y, b.y)), right(std::max(a.x, b.x)), bottom(std::max(a.y, b.y)) {}

    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    // Edges included: the toolkit's hit tests count the right and bottom edge as inside.
    bool pointInside(PlugPoint p) const { return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom; }
    PlugRect offsetBy(int32_t dx, int32_t dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    plat::gfx::Rect toGfx() const { return {left, top, right, bottom}; }
    friend bool operator==(const PlugRect&, const PlugRect&) = default;
};
static_assert(sizeof(PlugRect) == 16);

struct PlugColor {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t unused = 0;  // carried, never drawn

    // The colour value of the drawing layer: red | green << 8 | blue << 16.
    plat::gfx::ColorRef colorRef() const { return plat::gfx::rgb(red, green, blue); }
    // Red, green and blue alike; the fourth byte does not count.
    bool sameAs(const PlugColor& o) const { return red == o.red && green == o.green && blue == o.blue; }
};
static_assert(sizeof(PlugColor) == 4);

inline constexpr PlugColor kPlugBlack{0, 0, 0, 0};
inline constexpr PlugColor kPlugWhite{255, 255, 255, 0};
inline constexpr PlugColor kPlugGrey{127, 127, 127, 0};
inline constexpr PlugColor kPlugRed{255, 0, 0, 0};
inline constexpr PlugColor kPlugGreen{0, 255, 0, 0};
inline constexpr PlugColor kPlugBlue{0, 0, 255, 0};
inline constexpr PlugColor kPlugYellow{255, 255, 0, 0};
inline constexpr PlugColor kPlugMagenta{255, 0, 255, 0};
inline constexpr PlugColor kPlugCyan{0, 255, 255, 0};
// The colour that transparent bitmap drawing leaves out.
inline constexpr PlugColor kPlugKeyColor = kPlugWhite;
