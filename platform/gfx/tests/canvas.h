#pragma once
// A memory DC over a fresh bitmap for pixel tests, with helpers to read what was drawn.

#include <set>
#include <string>
#include <utility>

#include "platform/gfx/gfx.h"

namespace gfx_test {

using plat::gfx::ColorRef;
using plat::gfx::DcId;
using plat::gfx::GdiId;
using plat::gfx::Rect;
using plat::gfx::rgb;

constexpr ColorRef kWhite = rgb(255, 255, 255);
constexpr ColorRef kBlack = rgb(0, 0, 0);
constexpr ColorRef kRed = rgb(255, 0, 0);
constexpr ColorRef kGreen = rgb(0, 255, 0);
constexpr ColorRef kBlue = rgb(0, 0, 255);
constexpr ColorRef kYellowish = rgb(255, 255, 200);

using PixelSet = std::set<std::pair<int, int>>; // (x, y)

class Canvas {
public:
    Canvas(int w, int h, int bpp = 32, ColorRef fill = kWhite) : w_(w), h_(h) {
        dc_ = plat::gfx::dc_memory();
        bmp_ = plat::gfx::bitmap_create(w, h, bpp);
        old_ = plat::gfx::select(dc_, bmp_);
        clear(fill);
    }
    ~Canvas() {
        plat::gfx::select(dc_, old_);
        plat::gfx::dc_delete(dc_);
        plat::gfx::object_delete(bmp_);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    DcId dc() const { return dc_; }
    GdiId bitmap() const { return bmp_; }
    int width() const { return w_; }
    int height() const { return h_; }

    void clear(ColorRef c) {
        const GdiId b = plat::gfx::brush_solid(c);
        plat::gfx::fill_rect(dc_, {0, 0, w_, h_}, b);
        plat::gfx::object_delete(b);
    }
    // The colour at a pixel, read from the bitmap whatever the DC's clip.
    ColorRef at(int x, int y) const {
        return plat::gfx::color_of_pixel(plat::gfx::bitmap_surface(bmp_)->rgb(x, y));
    }
    PixelSet pixels(ColorRef c) const {
        PixelSet out;
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x)
                if (at(x, y) == c) out.insert({x, y});
        return out;
    }
    PixelSet not_pixels(ColorRef c) const {
        PixelSet out;
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x)
                if (at(x, y) != c) out.insert({x, y});
        return out;
    }
    // Rows of '.' for white and '#' for anything else, for failure messages.
    std::string ascii() const {
        std::string s = "\n";
        for (int y = 0; y < h_; ++y) {
            for (int x = 0; x < w_; ++x) s += at(x, y) == kWhite ? '.' : '#';
            s += '\n';
        }
        return s;
    }

private:
    int w_, h_;
    DcId dc_;
    GdiId bmp_, old_;
};

inline Rect bounds(const PixelSet& s) {
    if (s.empty()) return {};
    Rect r{s.begin()->first, s.begin()->second, s.begin()->first + 1, s.begin()->second + 1};
    for (auto [x, y] : s) r = plat::gfx::unite(r, {x, y, x + 1, y + 1});
    return r;
}

// Mirror images of a pixel set about the centre of a box.
inline PixelSet mirrored(const PixelSet& s, const Rect& box, bool horizontal) {
    PixelSet out;
    for (auto [x, y] : s)
        out.insert(horizontal ? std::pair{box.left + box.right - 1 - x, y}
                              : std::pair{x, box.top + box.bottom - 1 - y});
    return out;
}

} // namespace gfx_test
