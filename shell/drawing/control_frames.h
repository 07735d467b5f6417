#pragma once
// The bevel routines of the classic layer: two-pixel frames of four pens, pairs of one-pixel
// lines, soft 3-D edges, the button face with its caption, the popup field's frame with its
// arrow button, and three common control looks for windows that are not dialogs. They draw
// with the pens, brushes and fonts of the drawing state (shell/drawing/drawing_context.h) into the
// current target; rectangles are inclusive. User-interface thread only.

#include <cstdint>
#include "song/model/classic_geometry.h"

// Pens of the index table that the frames name beside those of drawing_context.h.
inline constexpr int16_t kPenFace = 3;
inline constexpr int16_t kPenDefaultBlack = -1;

// The button state bits these routines read (the dialog item bits).
inline constexpr int32_t kButtonUp = 0x1;
inline constexpr int32_t kButtonPressed = 0x2;
inline constexpr int32_t kButtonOn = 0x4;
inline constexpr int32_t kButtonDisabled = 0x8;
inline constexpr int32_t kButtonControlFont = 0x40;
inline constexpr int32_t kButtonHardEdge = 0x400;

// The kinds of draw_control_frame.
inline constexpr int16_t kFramePopupField = 1;
inline constexpr int16_t kFrameTextField = 2;
inline constexpr int16_t kFrameCheckBox = 50;

// The program's bitmaps of the arrow button and the check mark.
inline constexpr int16_t kBitmapArrow = 1024;
inline constexpr int16_t kBitmapArrowPressed = 1025;
inline constexpr int16_t kBitmapCheck = 1028;
inline constexpr int16_t kBitmapCheckDisabled = 1068;
// The width of a popup field's arrow area.
inline constexpr int16_t kArrowWidth = 14;

// A rectangle from int coordinates.
inline ClassicRect classic_rect(int l, int t, int r, int b)
{
    return ClassicRect{int16_t(l), int16_t(t), int16_t(r), int16_t(b)};
}

void draw_bevel_frame(ClassicRect rect, int16_t pen_a, int16_t pen_b, int16_t pen_c, int16_t pen_d);
void draw_sunken_frame(ClassicRect rect);
void draw_raised_frame(ClassicRect rect);
void draw_hline_pair(int16_t x1, int16_t y, int16_t x2, int16_t pen_a, int16_t pen_b);
void draw_vline_pair(int16_t x, int16_t y1, int16_t y2, int16_t pen_a, int16_t pen_b);
void draw_light_hline2(int16_t x1, int16_t y, int16_t x2);
void draw_dark_hline2(int16_t x1, int16_t y, int16_t x2);
void draw_dark_vline2(int16_t x, int16_t y1, int16_t y2);
void draw_etched_hline(int16_t x1, int16_t y, int16_t x2);
void draw_etched_vline(int16_t x, int16_t y1, int16_t y2);
// The system's soft edge on all four sides around the rectangle.
void draw_edge3d(ClassicRect rect, bool sunken);
void draw_thin_sunken_edge(ClassicRect rect);
void draw_button_face(ClassicRect rect, const char* caption, int32_t state);
void draw_popup_frame(ClassicRect rect, bool arrow, bool pressed);
// Kinds 1 (popup field), 2 (text field) and 50 (check box); other kinds draw nothing.
void draw_control_frame(ClassicRect rect, const char* text, int16_t kind, int32_t state);

// The program bitmap of that number drawn with its light grey transparent, stretched to
// width x height (0: its own size); nothing when it is missing.
void draw_program_bitmap(int16_t number, int16_t x, int16_t y, int16_t width = 0, int16_t height = 0);
