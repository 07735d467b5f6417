#pragma once
// What the palette, bitmap and off-screen routines use of the classic drawing state and of
// the fonts: putting the drawing objects back, brushes by index, the current colour, the text
// colours, the clip stack, validation and a text in a font record. The drawing target (the
// device and the current window) is the window layer's (current_draw_dc, current_draw_window).
//
// Each entry may be null; a null entry is served here directly on the device by the
// platform's drawing calls, with a small selection record of its own (one owned brush, one
// owned font) that release_picture_objects puts back. The drawing context installs its own
// operations once it stands, so that every selection goes through one drawing state.
// User-interface thread only.

#include <cstdint>
#include "platform/gfx/types.h"
#include "song/classic_geometry.h"

struct PictureDrawingLinks {
    // Puts the device's own pen, brush, font and palette back and deletes the owned ones.
    void (*release_drawing_objects)();
    // Selects the brush of an index (260 black, 261 the current colour, 278 the window colour).
    void (*select_brush)(int16_t index);
    // Releases the current brush and selects this one as owned.
    void (*select_owned_brush)(plat::gfx::GdiId brush);
    void (*set_current_color)(uint32_t colour);
    uint32_t (*current_color)();
    // The device's text and background colour; the current colour becomes the text colour.
    void (*set_textcolor)(uint32_t text, uint32_t background);
    void (*push_clip)();
    void (*pop_clip)();
    void (*clear_clip)();
    void (*set_clip_rect)(const ClassicRect& rect);
    // Validates the rectangle (null: the client area) of the current window.
    void (*validate_window_rect)(const ClassicRect* rect);
    // Selects the font of a font record (number, height, width); false when none was made.
    bool (*select_font)(int16_t number, int16_t height, int16_t width);
    // The width of a text in the selected font, and the text with its cell's top left at x, y.
    int16_t (*text_width)(const char* text);
    void (*draw_text_at)(int16_t x, int16_t y, const char* text);
};

// Installs the entries; a record of nulls brings the direct forms back.
void set_picture_drawing_links(const PictureDrawingLinks& links);

// The current drawing device, or null.
plat::gfx::DcId picture_device();

// The operations through the links (or their direct forms).
void release_picture_objects();
void picture_select_brush(int16_t index);
void picture_select_owned_brush(plat::gfx::GdiId brush);
void picture_set_current_color(uint32_t colour);
uint32_t picture_current_color();
void picture_set_textcolor(uint32_t text, uint32_t background);
void picture_push_clip();
void picture_pop_clip();
void picture_clear_clip();
void picture_set_clip_rect(const ClassicRect& rect);
void picture_validate_window_rect(const ClassicRect* rect);
bool picture_select_font(int16_t number, int16_t height, int16_t width);
int16_t picture_text_width(const char* text);
void picture_draw_text_at(int16_t x, int16_t y, const char* text);
