#pragma once
// Drawing objects behind 32-bit handles: pens, brushes, regions, the stock objects and the
// system colours with their brushes. Fonts, bitmaps and palettes have headers of their own.
//
// Every object lives until it is deleted. Deleting an object that a device context holds
// (selected now or kept by a saved state) is refused and changes nothing; deleting a stock
// object or a system colour brush succeeds and does nothing. A stale or wrong handle makes
// a call fail with the last error InvalidHandle.

#include <span>
#include <vector>

#include "platform/gfx/constants.h"
#include "platform/gfx/region.h"
#include "platform/gfx/types.h"

namespace plat::gfx {

struct LogPen {
    PenStyle style = PenStyle::Solid;
    int32_t width = 1; // pixels; 0 counts as 1
    ColorRef color = 0;
};

struct LogBrush {
    BrushStyle style = BrushStyle::Solid;
    ColorRef color = 0;
    HatchStyle hatch = HatchStyle::Horizontal;
};

GdiId stock(Stock which);
bool object_delete(GdiId obj);
ObjKind object_kind(GdiId obj); // None for a stale handle
// Lets the next use realign a brush to the brush origin, or remap a palette entirely.
bool unrealize_object(GdiId obj);

// Pens. A width above 1 draws solid with round ends (both ends drawn), whatever the style;
// the styles draw their dashes only at width 1 (gaps in the background colour when the
// background mode is opaque). An inside-frame pen draws like a solid one: every shape keeps
// its pen inside the box.
GdiId pen_create(PenStyle style, int width, ColorRef color);
GdiId pen_create(const LogPen& pen);
bool pen_info(GdiId pen, LogPen* out);

// Brushes. A hatch paints its lines in the brush colour and its background in the DC's
// background colour when the background mode is opaque. A pattern brush copies the bitmap
// (any size; 8 x 8 classically); a monochrome pattern takes the DC's text colour for 0 bits
// and its background colour for 1 bits.
GdiId brush_solid(ColorRef color);
GdiId brush_hatch(HatchStyle hatch, ColorRef color);
GdiId brush_pattern(GdiId bitmap);
GdiId brush_create(const LogBrush& brush);
bool brush_info(GdiId brush, LogBrush* out);

// The classic colour scheme, indices 0..30; an index out of range answers 0.
ColorRef sys_color(int index);
// One brush per index, owned by the layer; null for an index out of range.
GdiId sys_color_brush(int index);
// Replaces entries of the scheme; the index brushes follow.
bool set_sys_colors(std::span<const int> indices, std::span<const ColorRef> colors);

// Regions. Rectangles are normalised; shapes take the pixels of the filled shape.
GdiId rgn_rect(Rect r);
GdiId rgn_round_rect(Rect r, int corner_w, int corner_h);
GdiId rgn_ellipse(Rect r);
GdiId rgn_polygon(std::span<const Point> pts, FillMode mode);
GdiId rgn_poly_polygon(std::span<const Point> pts, std::span<const int> counts, FillMode mode);
// dst := a op b (b is ignored for Copy); dst may be a or b. Answers the type of dst.
RgnType rgn_combine(GdiId dst, GdiId a, GdiId b, RgnOp op);
RgnType rgn_offset(GdiId rgn, int dx, int dy);
bool rgn_set_rect(GdiId rgn, Rect r);
bool rgn_contains(GdiId rgn, Point p);
bool rgn_rect_in(GdiId rgn, Rect r);
RgnType rgn_box(GdiId rgn, Rect* box);
bool rgn_equal(GdiId a, GdiId b);
std::vector<Rect> rgn_rects(GdiId rgn);
// Region objects and Region values, for callers that compute with the values (the window
// system keeps visible and update regions as values).
bool rgn_get(GdiId rgn, Region* out);
bool rgn_assign(GdiId rgn, const Region& value);
GdiId rgn_from(const Region& value);

} // namespace plat::gfx
