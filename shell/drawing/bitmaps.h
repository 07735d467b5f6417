#pragma once
// Bitmaps, icons and cursors of the classic windows, bitmaps made at run time, and
// off-screen drawing. Bitmaps are device bitmaps; whoever loads or makes one owns it and
// deletes it with delete_gdi_object. Drawing follows the device's line raster operation
// that set_draw_mode chose (AND: light grey pixels transparent, invert: the same inverted,
// not-XOR, merge-not, else a plain copy).
//
// Off-screen drawing: complicated areas are drawn into one screen-sized buffer, the
// toolkit's shared bitmap, and copied to the target in one block, so nothing flickers.
// While a job draws, off-screen drawing is off, so nested jobs draw straight into the
// buffer. User-interface thread only.

#include <cstdint>
#include "platform/base/module.h"
#include "platform/gfx/types.h"
#include "song/model/classic_geometry.h"

// The label colours of the arrangement window, fill then text (COLORREF); the run-time
// bitmaps read them.
extern uint32_t label_colors[2];

// Resources.
plat::gfx::GdiId load_bitmap(int16_t number);
// A leading decimal number above 30000 names a predefined system bitmap; otherwise the
// program's bitmap of that name ("#123" names number 123). Null for a null name.
plat::gfx::GdiId load_bitmap_by_name(const char* name);
plat::gfx::GdiId load_language_bitmap(int16_t number);
plat::gfx::IconId load_program_icon(int16_t number);
// The icon at its default size at x, y over the checkerboard brush (on_pattern) or the
// button face, drawn off the screen and copied in one block.
void draw_icon(plat::gfx::IconId icon, int16_t x, int16_t y, bool on_pattern);
// Numbers below 30001 from the program's cursors, others the system's; the arrow when the
// cursor cannot be loaded.
plat::gfx::IconId load_cursor(int32_t number);
// Shows the cursor unless a window is being made or closed or a menu is tracked.
void set_cursor(plat::gfx::IconId cursor);
void delete_gdi_object(plat::gfx::GdiId handle);
// Width and height; (0, 0) for null.
void bitmap_size(plat::gfx::GdiId bitmap, int16_t out[2]);

// Drawing bitmaps on the current device. Positions go through the coordinate scaling when it
// is active; sizes are not scaled.
void draw_bitmap(plat::gfx::GdiId bitmap, int16_t x, int16_t y);
// Stretched into x, y, width, height without any transformation.
void draw_bitmap_stretched(plat::gfx::GdiId bitmap, int16_t x, int16_t y, int16_t width, int16_t height);
// Centred in the rectangle; width or height 0: the bitmap's own size.
void draw_bitmap_centered(const ClassicRect& rect, plat::gfx::GdiId bitmap, int16_t width, int16_t height);
// Light grey (0xC0C0C0) pixels transparent; width and height 0: own size, else stretched.
void draw_bitmap_masked(plat::gfx::GdiId bitmap, int16_t x, int16_t y, int16_t width, int16_t height,
                        bool inverted);

// Bitmaps made at run time.
// (right - left) x (bottom - top) pixels, monochrome or compatible with the device.
plat::gfx::GdiId create_bitmap_for_rect(const ClassicRect& rect, bool mono);
// Makes a memory context with the bitmap the drawing device; end_bitmap_drawing puts the
// previous device back. Pairs nest.
plat::gfx::DcId begin_bitmap_drawing(plat::gfx::GdiId bitmap);
void end_bitmap_drawing();
// A 9 x 7 label of a short text in the label colours.
plat::gfx::GdiId make_label_bitmap(const char* text);
// Bitmap 1071 coloured with the label colours.
plat::gfx::GdiId make_marker_bitmap();

// Off-screen drawing.
struct OffscreenJob {
    void (*draw)(OffscreenJob* job);   // draws into the buffer
    ClassicRect area;                  // copied to the target
    const ClassicRect* clip;           // clip of the final copy; null: none
    int32_t raster_operation;          // of the final copy
    int32_t fill_brush;                // brush index that fills the buffer first; negative: none
    uint32_t background_colour;        // set on the target before the copy; 0x7FFFFFFF: left
    plat::gfx::GdiId palette;          // realised on the target before the copy, or null
    intptr_t payload[3];               // for the drawing callback
    int16_t result;
};
inline constexpr uint32_t kKeepBackground = 0x7FFFFFFF;

// 1 while off-screen drawing is possible; 0 without buffer, after shut-down and while a job
// draws.
extern int16_t offscreen_enabled;

// The area (null: the whole screen) drawn by function(a, b) through the buffer, filled with
// the window colour first; straight onto the device when off-screen drawing is off or the
// area leaves the screen. Answers the function's answer.
using BufferedDrawing = int16_t (*)(intptr_t a, intptr_t b);
int16_t draw_buffered(const ClassicRect* area, plat::gfx::GdiId palette, BufferedDrawing function, intptr_t a,
                      intptr_t b);
// function(a, b, area) draws over the whole screen; its black pixels invert the target, its
// white ones leave it.
using OverlayDrawing = int16_t (*)(intptr_t a, intptr_t b, const ClassicRect* area);
int16_t draw_inverting_overlay(OverlayDrawing function, const ClassicRect* clip, int32_t fill_brush, intptr_t a,
                               intptr_t b);
void draw_offscreen(OffscreenJob* job);
void create_offscreen_buffer();
void delete_offscreen_buffer();
// The buffer, or null.
plat::gfx::GdiId offscreen_buffer();
