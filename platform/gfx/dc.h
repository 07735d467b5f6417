#pragma once
// Device contexts: where drawing goes and the state it is drawn with.
//
// Kinds: the display DC covers the whole emulated screen; an area DC covers a rectangle of
// the screen (a window's client or whole area) with its own origin and a visible region
// that the window system keeps; a memory DC draws on the bitmap selected into it (a 1 by 1
// monochrome bitmap until one is selected).
// Coordinates: one logical unit is one pixel; device = logical - window origin + viewport
// origin, relative to the DC's origin on its surface. Clip regions are in device
// coordinates, clip rectangles in logical ones. Drawing is limited to the surface, the
// area, the visible region and the clip region together.
// The brush origin is a position on the surface (the screen for screen DCs), so patterns
// line up across windows.
// The screen: 1024 x 768 at 32 bits and 96 dots per inch by default; an 8-bit mode with a
// system palette serves palette tests.

#include <span>
#include <utility>

#include "platform/gfx/constants.h"
#include "platform/gfx/region.h"
#include "platform/gfx/types.h"

namespace plat::gfx {

class Surface;

// Replaces the screen by a blank one (32 or 8 bits, each side 1..32767), with the system
// palette a new display mode has; DCs over the screen stay valid and draw on the new one.
bool screen_configure(int width, int height, int bpp);
Surface& screen_surface();

DcId dc_display();
// area on the screen; visible (screen coordinates, copied) limits drawing further, null:
// the whole area.
DcId dc_for_area(Rect area, GdiId visible = {});
bool dc_set_area(DcId dc, Rect area, GdiId visible = {});
// The same with the visible region as a value (screen coordinates), for the window system.
DcId dc_for_area(Rect area, const Region& visible);
bool dc_set_area(DcId dc, Rect area, const Region& visible);
DcId dc_memory(DcId compatible = {});
// Puts back what was selected, frees the DC's own state and ends it.
bool dc_delete(DcId dc);
ObjKind dc_kind(DcId dc); // Dc, MemDc or None
int dc_caps(DcId dc, Cap cap);
// Gives a DC capabilities of its own (a printer page surface: its resolution, page and
// printable area); the others stay the screen's.
bool dc_set_caps(DcId dc, std::span<const std::pair<Cap, int>> caps);
// The surface the DC draws on (tests, screenshots).
const Surface* dc_surface(DcId dc);
// The DC's area on its surface.
Rect dc_area(DcId dc);
// The bounds, on the screen, of what was drawn through the DC since the last call (empty when
// nothing was), which clears them: the window system compares only those pixels with what it
// presented.
Rect dc_take_drawn(DcId dc);

// Selects a pen, brush, font or bitmap and answers the previous one (null on failure: a
// bitmap already selected elsewhere, a bitmap into a screen DC). A region sets the clip
// (a copy) and answers the region.
GdiId select(DcId dc, GdiId obj);
GdiId current_object(DcId dc, ObjKind kind);

// Answers the new save level (1 for the first save), 0 on failure.
int save_dc(DcId dc);
// A positive level restores that save, a negative one counts back from the latest.
bool restore_dc(DcId dc, int level);

Rop2 set_rop2(DcId dc, Rop2 mode); // answers the previous one; 0 on failure
Rop2 rop2(DcId dc);
BkMode set_bk_mode(DcId dc, BkMode mode);
BkMode bk_mode(DcId dc);
ColorRef set_bk_color(DcId dc, ColorRef c); // kColorInvalid on failure
ColorRef bk_color(DcId dc);
ColorRef set_text_color(DcId dc, ColorRef c);
ColorRef text_color(DcId dc);
uint32_t set_text_align(DcId dc, uint32_t align); // ta:: flags
uint32_t text_align(DcId dc);
FillMode set_poly_fill_mode(DcId dc, FillMode mode);
StretchMode set_stretch_mode(DcId dc, StretchMode mode);
ArcDirection set_arc_direction(DcId dc, ArcDirection dir);
bool set_brush_origin(DcId dc, Point org, Point* old = nullptr);
Point brush_origin(DcId dc);

int set_map_mode(DcId dc, int mode); // only kMapModeText; answers the previous one
bool set_window_origin(DcId dc, Point org, Point* old = nullptr);
bool set_viewport_origin(DcId dc, Point org, Point* old = nullptr);
bool offset_window_origin(DcId dc, int dx, int dy, Point* old = nullptr);
bool offset_viewport_origin(DcId dc, int dx, int dy, Point* old = nullptr);
Point window_origin(DcId dc);
Point viewport_origin(DcId dc);
bool lp_to_dp(DcId dc, std::span<Point> pts);
bool dp_to_lp(DcId dc, std::span<Point> pts);

bool move_to(DcId dc, Point p, Point* old = nullptr);
Point current_position(DcId dc);

// Clipping. Answers the type of the resulting clip (Error on failure).
RgnType select_clip_rgn(DcId dc, GdiId rgn); // null removes the clip region
RgnType ext_select_clip_rgn(DcId dc, GdiId rgn, RgnOp op);
RgnType intersect_clip_rect(DcId dc, Rect r);
RgnType exclude_clip_rect(DcId dc, Rect r);
RgnType offset_clip_rgn(DcId dc, int dx, int dy);
// Bounds of what can be drawn, logical coordinates.
RgnType clip_box(DcId dc, Rect* out);
// Copies the clip region into rgn: 1 when there is one, 0 when there is none, -1 on error.
int clip_rgn(DcId dc, GdiId rgn);
bool pt_visible(DcId dc, Point p);
bool rect_visible(DcId dc, Rect r);

} // namespace plat::gfx
