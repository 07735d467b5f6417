#pragma once
// Lines, shapes and fills with the classic pixel rules (see shapes.h): lines leave out their
// end pixel; rectangles, ellipses and the other shapes keep the pen inside the box and leave
// out the box's right and bottom edges; with the null pen their fill leaves out one more
// column and row, as the classic system's did. Outlines use the selected pen, fills the selected
// brush, both with the DC's binary raster operation, each pixel once. Fills of rectangles
// and regions with a given brush copy the brush whatever the raster operation. Coordinates
// are logical. All answer false for a stale handle.

#include <span>

#include "platform/gfx/constants.h"
#include "platform/gfx/types.h"

namespace plat::gfx {

bool line_to(DcId dc, Point p);
bool polyline(DcId dc, std::span<const Point> pts);
bool poly_polyline(DcId dc, std::span<const Point> pts, std::span<const uint32_t> counts);
bool polygon(DcId dc, std::span<const Point> pts);
bool poly_polygon(DcId dc, std::span<const Point> pts, std::span<const int> counts);

bool rectangle(DcId dc, Rect r);
bool round_rect(DcId dc, Rect r, int corner_w, int corner_h);
bool ellipse(DcId dc, Rect r);
// Elliptic arcs in the DC's arc direction from the radial through start to the radial
// through end; start equal to end is the whole ellipse.
bool arc(DcId dc, Rect r, Point start, Point end);
bool pie(DcId dc, Rect r, Point start, Point end);
bool chord(DcId dc, Rect r, Point start, Point end);

bool fill_rect(DcId dc, Rect r, GdiId brush);
bool frame_rect(DcId dc, Rect r, GdiId brush);
bool invert_rect(DcId dc, Rect r);

// Answers the colour set (the nearest the surface shows), kColorInvalid outside the clip.
ColorRef set_pixel(DcId dc, Point p, ColorRef color);
ColorRef get_pixel(DcId dc, Point p);

// Regions in logical coordinates.
bool paint_rgn(DcId dc, GdiId rgn);                // selected brush, binary operation
bool fill_rgn(DcId dc, GdiId rgn, GdiId brush);    // brush copied
bool frame_rgn(DcId dc, GdiId rgn, GdiId brush, int w, int h);
bool invert_rgn(DcId dc, GdiId rgn);

// The dotted focus rectangle: every other pixel of the border inverted, those whose
// device x + y is even; drawing it again restores what was there.
bool focus_rect(DcId dc, Rect r);

// 3-D edges (bdr:: kinds, bf:: flags) in the 3-D colours of the scheme; with bf::Adjust
// the rectangle becomes the part inside the drawn edges.
bool draw_edge(DcId dc, Rect* r, uint32_t edge, uint32_t flags);

} // namespace plat::gfx
