/*
 * Passes each drawing operation to the installed link or, when that entry is null, to a direct
 * form working on the current device. The direct forms share one DirectSelection record, which
 * holds the brush, font and clip region they own and what the brush and font displaced. A new
 * brush or font first puts back and deletes the previous one, and release_picture_objects does the
 * same at the end. Push and pop move clip regions between the record and its stack.
 */
#include "shell/picture_links.h"

#include <vector>
#include "platform/gfx/gfx.h"
#include "platform/win/win.h"
#include "shell/child_windows.h"
#include "shell/palettes.h"

namespace gfx = plat::gfx;
namespace pw = plat::win;

namespace {

PictureDrawingLinks gPictureLinks{};

// The direct forms' own selections: what they put into the device and what it displaced.
struct DirectSelection {
    // The saved id is what the device held before; it stays null when the brush was taken without
    // a device, and then nothing is put back.
    gfx::GdiId brush, saved_brush;
    gfx::GdiId font, saved_font;
    uint32_t current_colour = 0;
    gfx::GdiId clip;                     // the region of the last clip call, or none
    std::vector<gfx::GdiId> clip_stack;  // saved clip regions (null: none was set)
};

DirectSelection& direct()
{
    static DirectSelection s;
    return s;
}

// A push at this depth is ignored, so the stack holds at most 32 regions.
constexpr size_t kDirectClipDepth = 32;

// Indexes 0 to 255 are greys, so 128 gives rgb(128, 128, 128); like the system colours they leave
// the current colour alone. 256, 257, 259 and the default case set it for a later 261: 257
// followed by 261 gives a solid 0xC0C0C0 brush. 260, negative and other unlisted numbers end in
// black.
gfx::GdiId brush_of_index(int16_t index)
{
    DirectSelection& s = direct();
    if (index >= 0 && index <= 255)
        return gfx::brush_solid(gfx::rgb(uint8_t(index), uint8_t(index), uint8_t(index)));
    switch (index) {
    case 256: s.current_colour = 0xFFFFFF; return gfx::stock(gfx::Stock::WhiteBrush);
    case 257: s.current_colour = 0xC0C0C0; return gfx::stock(gfx::Stock::LtGrayBrush);
    case 258: return gfx::stock(gfx::Stock::GrayBrush);
    case 259: s.current_colour = 0x808080; return gfx::stock(gfx::Stock::DkGrayBrush);
    case 261: return gfx::brush_solid(s.current_colour);
    case 269:
    case 278: return gfx::sys_color_brush(int(gfx::SysColor::Window));
    case 270: return gfx::sys_color_brush(int(gfx::SysColor::BtnHighlight));
    case 271: return gfx::sys_color_brush(int(gfx::SysColor::BtnFace));
    case 272: return gfx::sys_color_brush(int(gfx::SysColor::BtnShadow));
    case 273: return gfx::sys_color_brush(int(gfx::SysColor::DkShadow3D));
    case 274: return gfx::sys_color_brush(int(gfx::SysColor::Highlight));
    case 275: return gfx::sys_color_brush(int(gfx::SysColor::Menu));
    case 276: return gfx::sys_color_brush(int(gfx::SysColor::ScrollBar));
    case 277: return make_dither_brush();
    default: s.current_colour = 0; return gfx::stock(gfx::Stock::BlackBrush);
    }
}

// The old brush returns to the device before the owned one is deleted, because GDI does not delete
// an object that is still selected. Both ids are cleared, so a second call does nothing.
void direct_release_brush()
{
    DirectSelection& s = direct();
    const gfx::DcId dc = picture_device();
    if (s.saved_brush && dc)
        gfx::select(dc, s.saved_brush);
    s.saved_brush = {};
    if (s.brush)
        gfx::object_delete(s.brush);
    s.brush = {};
}

// Takes ownership of the brush. Releasing first makes select hand back the device's own brush, not
// the previous owned one, as the one to restore.
void direct_select_owned_brush(gfx::GdiId brush)
{
    direct_release_brush();
    DirectSelection& s = direct();
    const gfx::DcId dc = picture_device();
    s.brush = brush;
    if (dc && brush)
        s.saved_brush = gfx::select(dc, brush);
}

void direct_release_font()
{
    DirectSelection& s = direct();
    const gfx::DcId dc = picture_device();
    if (s.saved_font && dc)
        gfx::select(dc, s.saved_font);
    s.saved_font = {};
    if (s.font)
        gfx::object_delete(s.font);
    s.font = {};
}

void direct_release()
{
    direct_release_brush();
    direct_release_font();
    DirectSelection& s = direct();
    if (s.clip)
        gfx::object_delete(s.clip);
    s.clip = {};
    restore_palette();
}

// Takes ownership of the region and keeps its id, so that picture_push_clip can save it. The old
// region is deleted once the new one is selected.
void direct_set_clip(gfx::GdiId region)
{
    DirectSelection& s = direct();
    if (const gfx::DcId dc = picture_device())
        gfx::select_clip_rgn(dc, region);
    if (s.clip)
        gfx::object_delete(s.clip);
    s.clip = region;
}

}  // namespace

void set_picture_drawing_links(const PictureDrawingLinks& links)
{
    gPictureLinks = links;
}

gfx::DcId picture_device()
{
    return gfx::DcId{uint32_t(current_draw_dc)};
}

void release_picture_objects()
{
    if (gPictureLinks.release_drawing_objects)
        return gPictureLinks.release_drawing_objects();
    direct_release();
}

void picture_select_brush(int16_t index)
{
    if (gPictureLinks.select_brush)
        return gPictureLinks.select_brush(index);
    direct_select_owned_brush(brush_of_index(index));
}

void picture_select_owned_brush(gfx::GdiId brush)
{
    if (gPictureLinks.select_owned_brush)
        return gPictureLinks.select_owned_brush(brush);
    direct_select_owned_brush(brush);
}

void picture_set_current_color(uint32_t colour)
{
    if (gPictureLinks.set_current_color)
        return gPictureLinks.set_current_color(colour);
    direct().current_colour = colour;
}

uint32_t picture_current_color()
{
    if (gPictureLinks.current_color)
        return gPictureLinks.current_color();
    return direct().current_colour;
}

void picture_set_textcolor(uint32_t text, uint32_t background)
{
    if (gPictureLinks.set_textcolor)
        return gPictureLinks.set_textcolor(text, background);
    // Kept even without a device, so brush index 261 paints in the text colour from now on.
    direct().current_colour = text;
    if (const gfx::DcId dc = picture_device()) {
        gfx::set_text_color(dc, text);
        gfx::set_bk_color(dc, background);
    }
}

void picture_push_clip()
{
    if (gPictureLinks.push_clip)
        return gPictureLinks.push_clip();
    DirectSelection& s = direct();
    if (s.clip_stack.size() >= kDirectClipDepth)
        return;
    // The device keeps clipping with the region; a later clip call no longer deletes it.
    s.clip_stack.push_back(s.clip);
    s.clip = {};
}

void picture_pop_clip()
{
    if (gPictureLinks.pop_clip)
        return gPictureLinks.pop_clip();
    DirectSelection& s = direct();
    if (s.clip_stack.empty())
        return;
    // The saved region moves from the stack back to the record, which owns it again and deletes it
    // at the next clip call or release.
    const gfx::GdiId saved = s.clip_stack.back();
    s.clip_stack.pop_back();
    const gfx::DcId dc = picture_device();
    if (saved && dc)
        gfx::select_clip_rgn(dc, saved);
    if (s.clip)
        gfx::object_delete(s.clip);
    s.clip = saved;
}

void picture_clear_clip()
{
    if (gPictureLinks.clear_clip)
        return gPictureLinks.clear_clip();
    // Clearing installs a large region rather than none: pixels 0 to 9999 each way can be drawn,
    // and it is owned and pushed like any other.
    direct_set_clip(gfx::rgn_rect(gfx::Rect{0, 0, 10000, 10000}));
}

void picture_set_clip_rect(const ClassicRect& rect)
{
    if (gPictureLinks.set_clip_rect)
        return gPictureLinks.set_clip_rect(rect);
    // ClassicRect includes its right and bottom edges while a GDI region leaves them out: left 10
    // and right 19 become 10 to 20, ten pixels.
    direct_set_clip(gfx::rgn_rect(gfx::Rect{rect.left, rect.top, rect.right + 1, rect.bottom + 1}));
}

void picture_validate_window_rect(const ClassicRect* rect)
{
    if (gPictureLinks.validate_window_rect)
        return gPictureLinks.validate_window_rect(rect);
    if (!current_draw_window || current_draw_window == ChildWindow::kPendingWindow)
        return;
    if (rect == nullptr) {
        pw::validate_rect(current_draw_window, nullptr);
        return;
    }
    const pw::Rect r{rect->left, rect->top, rect->right + 1, rect->bottom + 1};
    pw::validate_rect(current_draw_window, &r);
}

bool picture_select_font(int16_t number, int16_t height, int16_t width)
{
    if (gPictureLinks.select_font)
        return gPictureLinks.select_font(number, height, width);
    (void)number;  // the direct form knows only the small font of the labels
    // The old font goes first, so after a failure the device is back on the font it had before.
    // Without a device the font is still made and held, and the result is true.
    direct_release_font();
    gfx::FontDesc desc = gfx::font_desc("Small Fonts", height);
    desc.width = width;
    DirectSelection& s = direct();
    s.font = gfx::font_create(desc);
    if (!s.font)
        return false;
    if (const gfx::DcId dc = picture_device())
        s.saved_font = gfx::select(dc, s.font);
    return true;
}

int16_t picture_text_width(const char* text)
{
    if (gPictureLinks.text_width)
        return gPictureLinks.text_width(text);
    gfx::Size size{};
    const gfx::DcId dc = picture_device();
    // Null text, no device and a failed measurement all give width 0.
    if (text == nullptr || !dc || !gfx::text_extent(dc, text, &size))
        return 0;
    return int16_t(size.cx);
}

void picture_draw_text_at(int16_t x, int16_t y, const char* text)
{
    if (gPictureLinks.draw_text_at)
        return gPictureLinks.draw_text_at(x, y, text);
    if (const gfx::DcId dc = picture_device(); dc && text != nullptr)
        gfx::text_out(dc, x, y, text);
}
