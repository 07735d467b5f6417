#pragma once
// Block transfers: any of the 256 ternary raster operations over the brush pattern, a
// source DC's pixels and the destination.
//
// Between formats: a colour source into a monochrome destination gives 1 where the pixel
// equals the source DC's background colour and 0 elsewhere; a monochrome source into
// colour gives the destination DC's text colour for 0 and its background colour for 1
// (a monochrome DIB source shows its own two colours instead); 8 and 32 bits convert
// through the colour tables. Pixels whose source lies outside the source surface are left
// alone. Stretching takes the nearest source pixel in every stretch mode; a negative width
// or height mirrors. Coordinates are logical.

#include <span>

#include "platform/gfx/constants.h"
#include "platform/gfx/types.h"

namespace plat::gfx {

struct DibInfo;

bool bit_blt(DcId dst, int x, int y, int w, int h, DcId src, int sx, int sy, uint32_t rop);
bool stretch_blt(DcId dst, int x, int y, int w, int h, DcId src, int sx, int sy, int sw, int sh, uint32_t rop);
// Operations that use no source.
bool pat_blt(DcId dc, int x, int y, int w, int h, uint32_t rop);
// A rectangle of a DIB onto the DC; sx, sy count from the DIB's first row in memory (the
// bottom-left corner of a bottom-up DIB, the top-left of a top-down one). Answers the rows
// of the DIB (0 on failure).
int stretch_dib_bits(DcId dc, int x, int y, int w, int h, int sx, int sy, int sw, int sh,
                     std::span<const uint8_t> bits, const DibInfo& info, DibUsage usage, uint32_t rop);

// Moves the pixels of scroll (null: the DC's whole area) by dx, dy, inside clip (null: no
// further limit). The part of the clipped scroll area that received no pixels (uncovered,
// or whose source was not visible) goes to update_rgn and update, when given, in logical
// coordinates.
bool scroll_dc(DcId dc, int dx, int dy, const Rect* scroll, const Rect* clip, GdiId update_rgn, Rect* update);

} // namespace plat::gfx
