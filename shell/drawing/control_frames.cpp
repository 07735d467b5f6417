// The bevel routines of the classic layer.

#include "shell/drawing/control_frames.h"

#include <cstring>
#include "platform/gfx/constants.h"
#include "platform/gfx/draw.h"
#include "shell/drawing/bitmaps.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/fonts.h"
#include "shell/start/pending_services.h"

namespace pg = plat::gfx;

namespace {

// The plain font, used for fields and check boxes and for buttons with kButtonControlFont; other
// buttons take the bold one below.
FontRecord g_frame_control_font{kFontDialog, 13, 5};
FontRecord g_frame_bold_font{kFontDialogBold, 13, 5};

// The system edge around a rectangle: an inclusive one gains a pixel on the right and
// bottom; the button face's rectangle is already in the system's form (the owner-draw
// rectangle), whose fill is the same rectangle less one pixel.
void system_edge(const ClassicRect& rect, bool sunken, bool soft, bool inclusive = true)
{
    if (!draw_device())
        return;
    // The edge is drawn on the device directly, past the drawing helpers, so the rectangle must be
    // transformed here first.
    const ClassicRect t = transformed_rect(rect);
    // System rectangles exclude their right and bottom: an inclusive right of 99 becomes 100.
    const int32_t more = inclusive ? 1 : 0;
    pg::Rect r{t.left, t.top, int32_t(t.right) + more, int32_t(t.bottom) + more};
    pg::draw_edge(draw_device(), &r, sunken ? pg::bdr::Sunken : pg::bdr::Raised,
                  pg::bf::Rect | (soft ? pg::bf::Soft : 0u));
}

// The text left-aligned at x and vertically centred in the span top..bottom, clipped to
// the area; the clip of the caller comes back (none when it had none).
void draw_clipped_left(const char* text, const ClassicRect& area)
{
    push_clip();
    set_clip_rect(area);
    draw_text_aligned(area, text, 8);
    pop_clip();
}

}  // namespace

// Draws a frame two pixels thick inside r, whose right and bottom are exclusive. Pen a draws the
// outer top and left, b the inner top and left, c the inner bottom and right, d the outer bottom
// and right. For 0, 0, 10, 10 pen a runs along row and column 0 up to 8, while d takes row and
// column 9 in full, including the corners (9, 0) and (0, 9).
void draw_bevel_frame(ClassicRect r, int16_t pen_a, int16_t pen_b, int16_t pen_c, int16_t pen_d)
{
    select_pen(pen_a);
    draw_vline(r.left, r.top, int16_t(r.bottom - 2));
    draw_hline(int16_t(r.left + 1), r.top, int16_t(r.right - 2));
    select_pen(pen_b);
    draw_vline(int16_t(r.left + 1), int16_t(r.top + 1), int16_t(r.bottom - 3));
    draw_hline(int16_t(r.left + 2), int16_t(r.top + 1), int16_t(r.right - 3));
    select_pen(pen_c);
    draw_vline(int16_t(r.right - 2), int16_t(r.top + 1), int16_t(r.bottom - 2));
    draw_hline(int16_t(r.left + 1), int16_t(r.bottom - 2), int16_t(r.right - 2));
    select_pen(pen_d);
    draw_vline(int16_t(r.right - 1), r.top, int16_t(r.bottom - 1));
    draw_hline(r.left, int16_t(r.bottom - 1), int16_t(r.right - 1));
}

// The raised frame below uses the same four pens in reverse order, which swaps the lit and the
// shaded sides.
void draw_sunken_frame(ClassicRect rect) { draw_bevel_frame(rect, kPenShadow, kPenDefaultBlack, kPenFace, kPenHighlight); }

void draw_raised_frame(ClassicRect rect) { draw_bevel_frame(rect, kPenHighlight, kPenFace, kPenDefaultBlack, kPenShadow); }

// The second line lies one pixel lower and starts one pixel further right, but both end at x2 - 1.
// For x1 10, y 5, x2 20 they run from 10 to 19 on row 5 and from 11 to 19 on row 6.
void draw_hline_pair(int16_t x1, int16_t y, int16_t x2, int16_t pen_a, int16_t pen_b)
{
    select_pen(pen_a);
    draw_hline(x1, y, int16_t(x2 - 1));
    select_pen(pen_b);
    draw_hline(int16_t(x1 + 1), int16_t(y + 1), int16_t(x2 - 1));
}

// The upright counterpart: the second line is one pixel to the right and starts one pixel lower,
// and both end at y2 - 1.
void draw_vline_pair(int16_t x, int16_t y1, int16_t y2, int16_t pen_a, int16_t pen_b)
{
    select_pen(pen_a);
    draw_vline(x, y1, int16_t(y2 - 1));
    select_pen(pen_b);
    draw_vline(int16_t(x + 1), int16_t(y1 + 1), int16_t(y2 - 1));
}

// This and the four below differ only in direction and second pen; the first line is in the shadow
// colour in each of them.
void draw_light_hline2(int16_t x1, int16_t y, int16_t x2) { draw_hline_pair(x1, y, x2, kPenShadow, kPenWhite); }
void draw_dark_hline2(int16_t x1, int16_t y, int16_t x2) { draw_hline_pair(x1, y, x2, kPenShadow, kPenDefaultBlack); }
void draw_dark_vline2(int16_t x, int16_t y1, int16_t y2) { draw_vline_pair(x, y1, y2, kPenShadow, kPenDefaultBlack); }
void draw_etched_hline(int16_t x1, int16_t y, int16_t x2) { draw_hline_pair(x1, y, x2, kPenShadow, kPenHighlight); }
void draw_etched_vline(int16_t x, int16_t y1, int16_t y2) { draw_vline_pair(x, y1, y2, kPenShadow, kPenHighlight); }

// The rectangle is inclusive here, unlike the one draw_button_face passes on, so the edge reaches
// one pixel further right and down.
void draw_edge3d(ClassicRect rect, bool sunken) { system_edge(rect, sunken, true); }

void draw_thin_sunken_edge(ClassicRect r)
{
    select_pen(kPenShadow);
    draw_hline(r.left, r.top, int16_t(r.right - 2));
    draw_vline(r.left, r.top, int16_t(r.bottom - 2));
    select_pen(kPenWhite);
    draw_vline(int16_t(r.right - 1), r.top, int16_t(r.bottom - 1));
    draw_hline(r.left, int16_t(r.bottom - 1), int16_t(r.right - 1));
    // The white lines also cover the top right and bottom left corners, where light and shadow
    // meet. Both single pixels are put back to the window colour, so these fills must come last.
    fill_rect_window(classic_rect(r.right - 1, r.top, r.right - 1, r.top));
    fill_rect_window(classic_rect(r.left, r.bottom - 1, r.left, r.bottom - 1));
}

// The look follows from the flags: kButtonUp gives a raised button, kButtonUp with kButtonPressed
// a sunken one, and kButtonOn alone a sunken one with the patterned face. Disabled buttons are
// never patterned, and are raised unless pressed.
void draw_button_face(ClassicRect r, const char* caption, int32_t state)
{
    set_draw_mode(0);
    select_font((state & kButtonControlFont) != 0 ? &g_frame_control_font : &g_frame_bold_font);
    const bool up_or_disabled = (state & (kButtonUp | kButtonDisabled)) != 0;
    const bool patterned = (state & kButtonOn) != 0 && !up_or_disabled;
    // The fill takes inclusive corners while r excludes its right and bottom, hence the - 1. The
    // edge comes afterwards, as the fill would cover it.
    fill_rect_face(classic_rect(r.left, r.top, r.right - 1, r.bottom - 1), patterned);
    const bool sunken = (state & kButtonPressed) != 0 || !up_or_disabled;
    system_edge(r, sunken, (state & kButtonHardEdge) == 0, false);
    if (caption == nullptr || caption[0] == 0)
        return;
    const ClassicRect area = classic_rect(r.left + 1, r.top + 2, r.right - 2, r.bottom - 2);
    ClassicRect visible = area;
    // Works on a copy, used just to find out whether any of the caption can be seen; the text is
    // still laid out in the full area.
    if (!clip_visible_part(visible))
        return;
    if ((state & kButtonDisabled) != 0)
        set_draw_mode(6);
    else
        set_button_text_colors((state & kButtonOn) != 0);
    TextExtent size;
    text_extent(caption, size);
    // A caption too wide for its area is set at the left, one pixel in, so that its beginning
    // stays readable. For a button from 0 to 60 the area runs from 1 to 58, so this starts above a
    // width of 57.
    if (size.width > area.right - area.left)
        draw_text_aligned(classic_rect(area.left + 1, area.top, area.right, area.bottom), caption, 8);
    else
        draw_text_aligned(area, caption, 10);
    // The draw mode is shared drawing state and is put back for whatever is drawn next. The early
    // returns above leave before it is changed.
    set_draw_mode(0);
}

void draw_program_bitmap(int16_t number, int16_t x, int16_t y, int16_t width, int16_t height)
{
    // The bitmap is loaded for this one drawing and deleted right after it. If it cannot be
    // loaded, nothing is drawn.
    const plat::gfx::GdiId bitmap = load_bitmap(number);
    if (!bitmap)
        return;
    draw_bitmap_masked(bitmap, x, y, width, height, false);
    delete_gdi_object(bitmap);
}

void draw_popup_frame(ClassicRect r, bool arrow, bool pressed)
{
    if (arrow) {
        // The face goes under the arrow right up to the edge of r, so the sunken frame at the end
        // must follow to draw its border over it.
        fill_rect_face_plain(classic_rect(r.right - kArrowWidth, r.top, r.right, r.bottom));
        draw_program_bitmap(pressed ? kBitmapArrowPressed : kBitmapArrow, int16_t(r.right - 16), int16_t(r.top + 2),
                            kArrowWidth, int16_t(r.bottom - r.top - 4));
        // The arrow box spans right - 16 .. right - 3 and top + 2 .. bottom - 3.
        draw_bevel_frame(classic_rect(r.right - 16, r.top + 2, r.right - 2, r.bottom - 2), kPenFace, kPenHighlight, kPenShadow,
                         kPenDefaultBlack);
    }
    draw_sunken_frame(r);
}

// Each kind paints its background first, then the text or mark, and the frame after the
// background, so that the fill cannot cover it. A kind not listed draws nothing.
void draw_control_frame(ClassicRect rect, const char* text, int16_t kind, int32_t state)
{
    const bool disabled = (state & kButtonDisabled) != 0;
    switch (kind) {
    case kFramePopupField: {
        ClassicRect r = rect;
        inset_rect(r, 1);
        const int arrow_left = r.right - kArrowWidth;
        // Compares the whole state, not one bit: with exactly kButtonPressed the field and its
        // text stay as they are on screen, and only the arrow and the frame are drawn again.
        if (text != nullptr && state != kButtonPressed) {
            fill_rect_window(classic_rect(r.left, r.top, arrow_left - 1, r.bottom));
            select_font(&g_frame_control_font);
            set_list_text_colors(false);
            draw_clipped_left(text, classic_rect(r.left + 4, r.top + 2, r.right - 15, r.bottom - 2));
        }
        fill_rect_face_plain(classic_rect(arrow_left, r.top, r.right, r.bottom));
        draw_popup_frame(r, true, (state & kButtonPressed) != 0);
        return;
    }
    case kFrameTextField: {
        // Fills just the inside of the two-pixel frame. For 0, 0, 100, 20 that is 2 to 97 across
        // and 2 to 17 down, as the corners are inclusive.
        fill_rect_window(classic_rect(rect.left + 2, rect.top + 2, rect.right - 3, rect.bottom - 3));
        if (text != nullptr) {
            ClassicRect inner = rect;
            inset_rect(inner, 1);
            select_font(&g_frame_control_font);
            set_list_text_colors(false);
            if (disabled)
                set_draw_mode(6);
            draw_text_aligned(inner, text, 10);
            // Mode 6 is meant for the disabled text alone, so it is undone before the frame is
            // drawn.
            set_draw_mode(0);
        }
        if ((state & kButtonPressed) != 0)
            draw_raised_frame(rect);
        else
            draw_sunken_frame(rect);
        return;
    }
    case kFrameCheckBox: {
        // A pressed check box has no look of its own: what is on the screen stays.
        if ((state & kButtonPressed) != 0)
            return;
        // The box is 13 pixels square at the top left of rect, whatever the size of rect. Inside
        // its frame 9 by 9 pixels remain for the check mark.
        const ClassicRect box = classic_rect(rect.left, rect.top, rect.left + 13, rect.top + 13);
        fill_rect_window(classic_rect(box.left + 2, box.top + 2, box.right - 3, box.bottom - 3));
        if ((state & kButtonOn) != 0)
            draw_program_bitmap(disabled ? kBitmapCheckDisabled : kBitmapCheck, int16_t(box.left + 3), int16_t(box.top + 2));
        draw_sunken_frame(box);
        if (text != nullptr) {
            select_font(&g_frame_control_font);
            set_list_text_colors(false);
            if (disabled)
                set_draw_mode(6);
            // The label starts 5 pixels after the box, at rect.left + 18, and is set to the height
            // of the box, not of rect.
            draw_text_aligned(classic_rect(box.right + 5, box.top, rect.right, box.bottom - 1), text, 8);
            set_draw_mode(0);
        }
        return;
    }
    default:
        return;
    }
}
