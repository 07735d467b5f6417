#pragma once
// The classic layer's drawing state and primitives: one implicit state (the device of the
// current drawing target and what this layer selected into it), colours, pens and brushes by
// index, raster modes, lines, shapes and fills, the clip region and its stack, the rectangle
// and point helpers, invalidation and scrolling, and the release of everything selected.
//
// Rectangles are ClassicRects with inclusive right and bottom: they gain one pixel on those
// edges when they go to the platform and lose it when they come back. While the coordinate
// scaling is active (shell/drawing/scaling.h) the primitives transform what they are given; set_pixel,
// fill_hspan, fill_vspan and paint_polygon_region never do.
// The device and the current window are the drawing target of the window layer
// (current_draw_dc and current_draw_window, shell/windows/child_windows.h). User-interface thread only.

#include <cstddef>
#include <cstdint>
#include "platform/base/export.h"
#include "platform/gfx/types.h"
#include "platform/win/types.h"
#include "song/model/classic_geometry.h"

inline constexpr int kClipStackEntries = 32;
inline constexpr int kTextColorStackEntries = 32;
inline constexpr int kPointBufferSize = 128;

// Pens and brushes of the index tables that callers name.
inline constexpr int16_t kPenWhite = 0;
inline constexpr int16_t kPenShadow = 2;
inline constexpr int16_t kPenHighlight = 4;
inline constexpr int16_t kPenBlack = 5;
inline constexpr int16_t kPenCurrentColor = 18;
inline constexpr int16_t kBrushWhite = 256;
inline constexpr int16_t kBrushLightGrey = 257;
inline constexpr int16_t kBrushBlack = 260;
inline constexpr int16_t kBrushCurrentColor = 261;
inline constexpr int16_t kBrushWindow = 269;
inline constexpr int16_t kBrushFace = 271;
inline constexpr int16_t kBrushHighlight = 274;
inline constexpr int16_t kBrushFacePattern = 277;
inline constexpr int16_t kBrushWindow2 = 278;

// A colour reference naming entry i of the selected palette.
constexpr uint32_t palette_color(uint16_t i) { return 0x01000000u | i; }

struct PenTemplate {
    int32_t style;   // a plat::gfx::PenStyle value
    int32_t width;
    uint32_t color;  // COLORREF
};

struct DrawState {
    uint32_t current_color = 0;
    PenTemplate pen_template{0, 1, 0};
    plat::gfx::GdiId pen;
    bool pen_owned = false;
    plat::gfx::GdiId saved_pen;     // the device's pen before this layer selected one
    plat::gfx::GdiId brush;
    bool brush_owned = false;
    plat::gfx::GdiId saved_brush;
    int32_t draw_mode = -1;         // -1: none since the last release
    plat::gfx::GdiId clip_region;   // the region this layer made for the current clip
    // The (transformed) rectangle of the last clip call in the platform's form (right and
    // bottom one past), so that it reads like a clip box; all 0 after clear_clip.
    int32_t last_clip[4] = {0, 0, 0, 0};
    plat::gfx::GdiId clip_stack[kClipStackEntries];
    int16_t clip_top = -1;
    plat::gfx::Point point_buffer[kPointBufferSize];
    uint32_t text_color_stack[kTextColorStackEntries] = {};
    int16_t text_color_top = -1;
};

// The one instance.
DrawState& draw_state();
// The device of the current drawing target (null when nothing is drawn).
plat::gfx::DcId draw_device();

// Whether the coordinate scaling is active, and what the primitives make of a point or
// rectangle under it (scaled, then moved by the origin offset; unchanged when inactive).
bool scaling_is_active();
ClassicPoint transformed_point(ClassicPoint point);
ClassicRect transformed_rect(ClassicRect rect);

// A polygon record: a count, then (from byte 10) that many points.
struct ClassicPolygon {
    int16_t count;
    int16_t reserved[4];
    ClassicPoint points[kPointBufferSize];
};
static_assert(offsetof(ClassicPolygon, points) == 10);

// ---- Colours

void set_current_color(uint32_t color);
// Exported to modules: current colour and text colour := text; background colour := background.
LUMISEL_EXPORT_C void set_textcolor(uint32_t text, uint32_t background);
void set_list_text_colors(bool selected);
void set_menu_text_colors(bool selected);
void set_button_text_colors(bool transparent);
void set_back_color(uint32_t color);
// A plat::gfx::BkMode value.
void set_bk_mode(int32_t mode);
uint32_t sys_color(int16_t index);
// R + ((5 G + 3 B) div 4) div 3 of the current colour.
int16_t current_color_brightness();
void push_text_color();
void pop_text_color();

// ---- Pens and brushes

void select_pen(int16_t index);
void select_solid_pen(uint32_t color, int32_t width);
// One pixel in the colour of the current pen (never transformed).
void set_pixel(int16_t x, int16_t y);
void select_brush(int16_t index);
void select_pattern_brush(plat::gfx::GdiId bitmap);
void align_brush_origin(plat::win::WinId window);
// For the palette and bitmap code: puts the device's own pen or brush back and deletes an
// owned one; selects a brush made elsewhere (owned: deleted on release).
void release_pen();
void release_brush();
void select_made_brush(plat::gfx::GdiId brush, bool owned);

// ---- Raster modes

void set_draw_mode(int32_t mode);

// ---- Lines, shapes and fills

void draw_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void draw_hline(int16_t x1, int16_t y, int16_t x2);
void draw_vline(int16_t x, int16_t y1, int16_t y2);
void fill_hspan(int16_t x1, int16_t y, int16_t x2);
void fill_vspan(int16_t x, int16_t y1, int16_t y2);
void draw_rect_outline(const ClassicRect& rect);
void draw_rounded_outline(const ClassicRect& rect);
void draw_etched_frame(const ClassicRect& rect);
void draw_focus_rect(const ClassicRect& rect);
void draw_rectangle(const ClassicRect& rect);
void draw_ellipse(const ClassicPoint& centre, int16_t rx, int16_t ry);
// At most kPointBufferSize points are drawn.
void draw_polygon(const ClassicPolygon& poly);
void paint_polygon_region(const ClassicPoint* points, int16_t count);

void fill_rect(const ClassicRect& rect);
void fill_rect_inset(const ClassicRect& rect);
void invert_rect(const ClassicRect& rect);
void fill_rect_black(const ClassicRect& rect);
void fill_rect_window(const ClassicRect& rect);
void fill_rect_face(const ClassicRect& rect, bool pattern);
void fill_rect_face_plain(const ClassicRect& rect);
void fill_rect_selectable(const ClassicRect& rect, bool selected);
void fill_rect_selectable2(const ClassicRect& rect, bool selected = false);
void fill_window_inset(const ClassicRect& rect);

// ---- Clipping

void set_clip_rect(const ClassicRect& rect);
void set_clip_ellipse(const ClassicRect& rect);
void clear_clip();
void get_clip_rect(ClassicRect& out);
bool clip_visible_part(ClassicRect& rect);
void push_clip();
void pop_clip();

// ---- Rectangle and point helpers (no drawing, no transformation)

bool intersect_rect(const ClassicRect& a, ClassicRect& b);
void union_rect(const ClassicRect& a, ClassicRect& b);
void inset_rect(ClassicRect& r, int16_t n);
void shift_rect(ClassicRect& r, int16_t dx, int16_t dy);
void center_rect_in(const ClassicRect& outer, ClassicRect& r);
void keep_rect_inside(const ClassicRect& outer, ClassicRect& r);
bool rect_contains(const ClassicRect& outer, const ClassicRect& r);
bool rect_equal(const ClassicRect& a, const ClassicRect& b);
bool rect_is_degenerate(const ClassicRect& r);
void clear_rect(ClassicRect& r);
bool point_in_rect(int16_t x, int16_t y, const ClassicRect& r);
// out: left, top, width, height.
void rect_to_xywh(const ClassicRect& r, int16_t out[4]);
// r: left, top, width, height.
void xywh_to_rect(const int16_t r[4], ClassicRect& out);
void ellipse_of_rect(const ClassicRect& r, ClassicPoint& radii, ClassicPoint& centre);
bool spans_overlap(int16_t a1, int16_t a2, int16_t b1, int16_t b2);

// ---- Window coordinates

void screen_to_client_rect(ClassicRect& r);
void map_window_point(plat::win::WinId from, plat::win::WinId to, ClassicPoint& point);
void map_window_rect(plat::win::WinId from, plat::win::WinId to, ClassicRect& r);
void client_to_screen_front(ClassicPoint& point);
// yx[0] is y, yx[1] is x.
void client_to_screen_yx(int16_t yx[2]);

// ---- Invalidation and scrolling (null: the whole client area)

void invalidate_front_rect(const ClassicRect* rect);
void validate_window_rect(const ClassicRect* rect);
void scroll_dc_rect(const ClassicRect& rect, int16_t dx, int16_t dy);
void scroll_window_area(plat::win::WinId window, const ClassicRect& rect, int16_t dx, int16_t dy);

// ---- Release and lifetime

void release_drawing_objects();
int16_t init_drawing();
void exit_drawing();
