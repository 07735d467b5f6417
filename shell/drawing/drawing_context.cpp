/*
 * Draws for the rest of the program on the device context that current_draw_dc names, and keeps
 * the pen, brush, clip region and colours in use in one shared state. Most drawing calls take
 * inclusive 16-bit coordinates, pass them through the scaling when it is active, and widen
 * rectangles to the platform's half-open form last. Selecting a pen or brush first releases the
 * one before it, so the device's own object is saved once and put back by the release. Releases
 * must therefore run while the device that received the selection is still current.
 */
#include "shell/drawing/drawing_context.h"

#include <algorithm>
#include "shell/dialogs/printing.h"
#include "song/files/song_chunks.h"
#include "platform/gfx/gfx.h"
#include "platform/win/win.h"
#include "shell/drawing/bitmaps.h"
#include "shell/windows/child_windows.h"
#include "shell/drawing/fonts.h"
#include "shell/windows/message_boxes.h"
#include "shell/drawing/palettes.h"
#include "shell/start/pending_services.h"
#include "shell/drawing/scaling.h"
#include "shell/start/texts.h"
#include "song/model/rect_helpers.h"

namespace pg = plat::gfx;
namespace pw = plat::win;

namespace {

// The one state behind every function here, also handed out by draw_state(). Its point_buffer is
// scratch space shared by the outline and polygon calls, so its contents last only until the next
// of them.
DrawState g_state;

bool scaling_on() { return scaling_is_active(); }
ClassicRect transformed(ClassicRect r) { return transformed_rect(r); }
ClassicPoint transformed(ClassicPoint p) { return transformed_point(p); }

// The inclusive rectangle in the platform's half-open form.
pg::Rect to_system(const ClassicRect& r)
{
    // Columns 10 to 19 become 10 to 20, which is ten pixels wide, and a rectangle with left equal
    // to right still covers one column. The sum is taken in 32 bits, so an edge at 32767 does not
    // wrap.
    return pg::Rect{r.left, r.top, int32_t(r.right) + 1, int32_t(r.bottom) + 1};
}

pg::Point to_system(const ClassicPoint& p) { return pg::Point{p.x, p.y}; }

// Fills ask the device for its brush instead of reading g_state.brush, so they still work with the
// device's own brush after a release or a failed creation.
pg::GdiId device_brush() { return pg::current_object(draw_device(), pg::ObjKind::Brush); }

pg::GdiId made_pen(pg::PenStyle style, uint32_t color)
{
    // The template records pens that are created; the stock pens of select_pen leave it as it was.
    g_state.pen_template = PenTemplate{int32_t(style), 1, color};
    return pg::pen_create(style, 1, color);
}

// Selects a new pen, keeping the displaced one when none is kept yet; a null pen (a failed
// creation) changes nothing on the device.
void take_pen(pg::GdiId pen, bool owned)
{
    // Overwrites the kept handle without deleting it, so callers run release_pen first.
    g_state.pen = pen;
    // A null handle is never marked as owned, so the next release has nothing to delete.
    g_state.pen_owned = owned && bool(pen);
    if (!pen)
        return;
    const pg::GdiId displaced = pg::select(draw_device(), pen);
    if (!g_state.saved_pen)
        g_state.saved_pen = displaced;
}

pg::GdiId sys_brush(pg::SysColor index) { return pg::sys_color_brush(int(index)); }

pg::GdiId solid_brush(uint32_t color, bool set_current)
{
    // With set_current the fixed colour also becomes the current one, which later calls of
    // select_pen(18) and select_brush(261) pick up.
    if (set_current)
        g_state.current_color = color;
    return pg::brush_solid(color);
}

uint32_t sys(pg::SysColor index) { return pg::sys_color(int(index)); }

// The device's clip box as an inclusive rectangle in the caller's coordinates; false when
// the device gives none.
bool read_clip_box(ClassicRect& out)
{
    pg::Rect box;
    // Only an error counts as having no box. An empty clip passes: a box of 0, 0, 0, 0 comes out
    // as 0, 0, -1, -1, whose left lies beyond its right, and so meets no rectangle.
    if (pg::clip_box(draw_device(), &box) == pg::RgnType::Error)
        return false;
    out = ClassicRect{int16_t(box.left), int16_t(box.top), int16_t(box.right - 1), int16_t(box.bottom - 1)};
    return true;
}

// Device coordinates back to the caller's: the origin offset off, then the scale undone.
void untransform(ClassicRect& r)
{
    if (!scaling_on())
        return;
    const ClassicPoint offset = scaling_state().offset;
    shift_rect(r, int16_t(-offset.x), int16_t(-offset.y));
    unscale_rect(r);
}

void replace_clip_region(pg::GdiId region)
{
    // Takes ownership of the new region, which may be null, and deletes the one held before.
    // Callers select the new region on the device first, so the old one is no longer being
    // selected when it goes.
    if (g_state.clip_region)
        pg::object_delete(g_state.clip_region);
    g_state.clip_region = region;
}

void keep_last_clip(const pg::Rect& r)
{
    // Kept in device coordinates and half-open, so clip_visible_part takes 1 off the right and
    // bottom when it falls back on these values.
    g_state.last_clip[0] = r.left;
    g_state.last_clip[1] = r.top;
    g_state.last_clip[2] = r.right;
    g_state.last_clip[3] = r.bottom;
}

// Hands n points of the buffer to a polyline.
void polyline_buffer(int n)
{
    pg::polyline(draw_device(), std::span<const pg::Point>(g_state.point_buffer, size_t(n)));
}

plat::win::WinId front_document_window()
{
    // An empty list gives the null window id, which callers must expect.
    return document_windows != nullptr ? document_windows->window : plat::win::WinId{};
}

}  // namespace

DrawState& draw_state() { return g_state; }

bool scaling_is_active() { return scaling_state().scaling_active != 0; }

ClassicPoint transformed_point(ClassicPoint point)
{
    if (scaling_is_active())
        scale_point(point);
    return point;
}

ClassicRect transformed_rect(ClassicRect rect)
{
    if (scaling_is_active())
        scale_rect(rect);
    return rect;
}

// Read afresh on each call, so a change of current_draw_dc takes effect at once, including for a
// release that is still due.
pg::DcId draw_device() { return pg::DcId{uint32_t(current_draw_dc)}; }

// ---- Colours

void set_current_color(uint32_t color) { g_state.current_color = color; }

// The text colour doubles as the current colour, so pens and brushes made from the current colour
// afterwards match the text.
void set_textcolor(uint32_t text, uint32_t background)
{
    g_state.current_color = text;
    pg::set_text_color(draw_device(), text);
    pg::set_bk_color(draw_device(), background);
}

void set_list_text_colors(bool selected)
{
    if (selected)
        set_textcolor(sys(pg::SysColor::HighlightText), sys(pg::SysColor::Highlight));
    else
        set_textcolor(sys(pg::SysColor::WindowText), sys(pg::SysColor::Window));
}

void set_menu_text_colors(bool selected)
{
    if (selected)
        set_textcolor(sys(pg::SysColor::HighlightText), sys(pg::SysColor::Highlight));
    else
        set_textcolor(sys(pg::SysColor::MenuText), sys(pg::SysColor::Menu));
}

void set_button_text_colors(bool transparent)
{
    // The transparent branch leaves the device's background colour alone; the other branch sets
    // both colours and leaves the background mode as it stands.
    if (transparent) {
        pg::set_bk_mode(draw_device(), pg::BkMode::Transparent);
        g_state.current_color = sys(pg::SysColor::BtnText);
        pg::set_text_color(draw_device(), g_state.current_color);
    } else {
        set_textcolor(sys(pg::SysColor::BtnText), sys(pg::SysColor::BtnFace));
    }
}

void set_back_color(uint32_t color) { pg::set_bk_color(draw_device(), color); }

void set_bk_mode(int32_t mode) { pg::set_bk_mode(draw_device(), pg::BkMode(mode)); }

uint32_t sys_color(int16_t index) { return pg::sys_color(index); }

int16_t current_color_brightness()
{
    // Red sits in the low byte. The result is a weighted sum and not a value up to 255: white
    // gives 255 + 510 / 3 = 425, pure red 255, pure green 1275 / 4 / 3 = 106 and pure blue 63.
    const uint32_t c = g_state.current_color;
    const int r = int(c & 0xFF), g = int(c >> 8 & 0xFF), b = int(c >> 16 & 0xFF);
    return int16_t(r + ((5 * g + 3 * b) / 4) / 3);
}

void push_text_color()
{
    // Deeper nesting than the stack holds keeps the colours saved so far.
    if (g_state.text_color_top + 1 >= kTextColorStackEntries)
        return;
    // The index is raised before the write, so text_color_top names the newest entry and a
    // negative value means the stack is empty. Only the device's text colour is saved;
    // current_color is not part of it.
    g_state.text_color_stack[++g_state.text_color_top] = pg::text_color(draw_device());
}

void pop_text_color()
{
    // A pop with nothing saved leaves the device's colour unchanged.
    if (g_state.text_color_top < 0)
        return;
    uint32_t& entry = g_state.text_color_stack[g_state.text_color_top--];
    pg::set_text_color(draw_device(), entry);
    entry = 0;
}

// ---- Pens and brushes

void release_pen()
{
    // The saved pen goes back before the delete, because the system does not delete a pen that is
    // still selected. A second call in a row finds nothing saved or owned and does nothing.
    if (g_state.saved_pen) {
        pg::select(draw_device(), g_state.saved_pen);
        g_state.saved_pen = {};
    }
    if (g_state.pen_owned) {
        pg::object_delete(g_state.pen);
        g_state.pen_owned = false;
    }
    g_state.pen = {};
}

void select_pen(int16_t index)
{
    release_pen();
    using pg::PenStyle;
    using pg::SysColor;
    // The system colour pens are created anew at each call, so they follow a changed colour
    // scheme. They are all one device pixel wide whatever the scaling, and the next release
    // deletes them.
    switch (index) {
    case 0:
        take_pen(pg::stock(pg::Stock::WhitePen), false);
        return;
    case 1:
        take_pen(made_pen(PenStyle::Solid, sys(SysColor::DkShadow3D)), true);
        return;
    case 2: case 7: case 10: case 11: case 12: case 13:
        take_pen(made_pen(PenStyle::Solid, sys(SysColor::BtnShadow)), true);
        return;
    case 3:
        take_pen(made_pen(PenStyle::Solid, sys(SysColor::BtnFace)), true);
        return;
    case 4: case 6:
        take_pen(made_pen(PenStyle::Solid, sys(SysColor::BtnHighlight)), true);
        return;
    case 15: case 17:
        take_pen(made_pen(PenStyle::Dot, 0), true);
        return;
    case 16:
        take_pen(made_pen(PenStyle::Dash, 0), true);
        return;
    case 18:
        // Takes the current colour as it is now; changing it later does not recolour this pen.
        take_pen(made_pen(PenStyle::Solid, g_state.current_color), true);
        return;
    case 19:
        take_pen(made_pen(PenStyle::Solid, sys(SysColor::Highlight)), true);
        return;
    case 20:
        take_pen(made_pen(PenStyle::Solid, sys(SysColor::ActiveCaption)), true);
        return;
    // Every index without a case lands here, for example -1, 5, 8, 9 and 14, and gets the black
    // stock pen, which is not owned.
    default:
        take_pen(pg::stock(pg::Stock::BlackPen), false);
        return;
    }
}

void select_solid_pen(uint32_t color, int32_t width)
{
    // The width is passed on unscaled, so a caller that wants it to follow the zoom must scale it
    // beforehand.
    release_pen();
    g_state.pen_template = PenTemplate{int32_t(pg::PenStyle::Solid), width, color};
    take_pen(pg::pen_create(pg::PenStyle::Solid, width, color), true);
}

void set_pixel(int16_t x, int16_t y)
{
    // Takes its colour from the pen selected on the device, and draws nothing when that pen gives
    // no information. The position is in device pixels: unlike draw_line, no scaling is applied.
    pg::LogPen pen;
    const pg::GdiId current = pg::current_object(draw_device(), pg::ObjKind::Pen);
    if (!pg::pen_info(current, &pen))
        return;
    pg::set_pixel(draw_device(), pg::Point{x, y}, pen.color);
}

void release_brush()
{
    // Works as release_pen does: the saved brush is selected first so that the owned one is free
    // to be deleted.
    if (g_state.saved_brush) {
        pg::select(draw_device(), g_state.saved_brush);
        g_state.saved_brush = {};
    }
    if (g_state.brush_owned) {
        pg::object_delete(g_state.brush);
        g_state.brush_owned = false;
    }
    g_state.brush = {};
}

void select_made_brush(pg::GdiId brush, bool owned)
{
    // Releasing first means the brush displaced below is the device's own and not one of ours.
    // When the new brush is null, the device is left with its own brush.
    release_brush();
    g_state.brush = brush;
    g_state.brush_owned = owned && bool(brush);
    if (!brush)
        return;
    const pg::GdiId displaced = pg::select(draw_device(), brush);
    if (!g_state.saved_brush)
        g_state.saved_brush = displaced;
}

void select_brush(int16_t index)
{
    using pg::SysColor;
    pg::GdiId brush;
    bool owned = true;
    // Indexes 0 to 255 are grey levels: 192 makes a brush of red, green and blue 192 each. The
    // current colour stays unchanged.
    if (index >= 0 && index <= 255) {
        const uint8_t grey = uint8_t(index & 0xFF);
        brush = pg::brush_solid(pg::rgb(grey, grey, grey));
    } else {
        switch (index) {
        case 256:
            brush = pg::stock(pg::Stock::WhiteBrush);
            owned = false;
            g_state.current_color = 0xFFFFFF;
            break;
        case 257:
            brush = pg::stock(pg::Stock::LtGrayBrush);
            owned = false;
            g_state.current_color = 0xC0C0C0;
            break;
        case 258:
            brush = pg::stock(pg::Stock::GrayBrush);
            owned = false;
            break;
        case 259:
            brush = pg::stock(pg::Stock::DkGrayBrush);
            owned = false;
            g_state.current_color = 0x808080;
            break;
        // Uses the current colour, whereas 262 to 268 replace it with their own. Colours have blue
        // in the high byte and red in the low one, so 0x0000FF is red and 0x00FFFF is yellow.
        case 261: brush = solid_brush(g_state.current_color, false); break;
        case 262: brush = solid_brush(0x0000FF, true); break;
        case 263: brush = solid_brush(0x000080, true); break;
        case 264: brush = solid_brush(0x00FF00, true); break;
        case 265: brush = solid_brush(0x008000, true); break;
        case 266: brush = solid_brush(0x00FFFF, true); break;
        case 267: brush = solid_brush(0x008080, true); break;
        case 268: brush = solid_brush(0x808000, true); break;
        // The system colour brushes from here to 276, and 278, leave the current colour as it was.
        case 269: case 278: brush = sys_brush(SysColor::Window); break;
        case 270: brush = sys_brush(SysColor::BtnHighlight); break;
        case 271: brush = sys_brush(SysColor::BtnFace); break;
        case 272: brush = sys_brush(SysColor::BtnShadow); break;
        case 273: brush = sys_brush(SysColor::DkShadow3D); break;
        case 274: brush = sys_brush(SysColor::Highlight); break;
        case 275: brush = sys_brush(SysColor::Menu); break;
        case 276: brush = sys_brush(SysColor::ScrollBar); break;
        case 277: brush = make_dither_brush(); break;
        // Covers 260, negative indexes and those above 278: a black brush, with black as the
        // current colour too.
        default:
            brush = pg::stock(pg::Stock::BlackBrush);
            owned = false;
            g_state.current_color = 0;
            break;
        }
    }
    // System colour brushes count as owned: deleting them does nothing.
    select_made_brush(brush, owned);
}

void select_pattern_brush(pg::GdiId bitmap)
{
    // Without a bitmap the brush already selected stays in use; releasing it first would lose it.
    if (!bitmap)
        return;
    select_made_brush(pg::brush_pattern(bitmap), true);
}

void align_brush_origin(pw::WinId window)
{
    // Pattern brushes are tiled from the brush origin. Tying it to the window's screen position
    // keeps the pattern in step with that window wherever it stands; the brush is then unrealized
    // so that the system sets it up again with the new origin.
    const pg::Point origin = pw::client_to_screen(window, pg::Point{0, 1});
    pg::set_brush_origin(draw_device(), origin);
    pg::unrealize_object(pg::current_object(draw_device(), pg::ObjKind::Brush));
}

// ---- Raster modes

void set_draw_mode(int32_t mode)
{
    // The number is kept even when it is outside 0 to 6, while the device changes only for those
    // seven.
    g_state.draw_mode = mode;
    const pg::DcId dc = draw_device();
    struct ModeRow {
        pg::BkMode background;
        pg::Rop2 line;  // Nop here: the line operation stays as it is
    };
    // The mode is the row index. Rows 2 and 3 are reversible: Not flips the pixels and NotXorPen
    // combines them with the pen, so drawing the same line a second time restores what was there.
    static constexpr ModeRow kModes[] = {
        {pg::BkMode::Opaque, pg::Rop2::CopyPen},       {pg::BkMode::Transparent, pg::Rop2::MaskPen},
        {pg::BkMode::Transparent, pg::Rop2::Not},      {pg::BkMode::Opaque, pg::Rop2::NotXorPen},
        {pg::BkMode::Opaque, pg::Rop2::MergeNotPen},   {pg::BkMode::Transparent, pg::Rop2::Nop},
        {pg::BkMode::Transparent, pg::Rop2::Nop},
    };
    if (mode < 0 || mode > 6)
        return;
    pg::set_bk_mode(dc, kModes[mode].background);
    if (kModes[mode].line != pg::Rop2::Nop)
        pg::set_rop2(dc, kModes[mode].line);
}

// ---- Lines, shapes and fills

void draw_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2)
{
    const ClassicPoint a = transformed(ClassicPoint{x1, y1});
    const ClassicPoint b = transformed(ClassicPoint{x2, y2});
    // The system's line stops short of its end point: from (3, 5) to (7, 5) it paints columns 3 to
    // 6. Use draw_hline or draw_vline when the last pixel must be included.
    pg::move_to(draw_device(), to_system(a));
    pg::line_to(draw_device(), to_system(b));
}

void draw_hline(int16_t x1, int16_t y, int16_t x2)
{
    // The extra pixel below closes the span only from left to right. Unswapped, a line from 7 to 3
    // would run to 4 and paint just 7, 6 and 5.
    if (x1 > x2)
        std::swap(x1, x2);
    const ClassicPoint a = transformed(ClassicPoint{x1, y});
    const ClassicPoint b = transformed(ClassicPoint{x2, y});
    pg::move_to(draw_device(), to_system(a));
    // The 1 is added after the scaling, so it is one device pixel at any zoom. Columns 3 to 7 are
    // drawn up to 8, which gives five pixels.
    pg::line_to(draw_device(), pg::Point{int32_t(b.x) + 1, a.y});
}

void draw_vline(int16_t x, int16_t y1, int16_t y2)
{
    if (y1 > y2)
        std::swap(y1, y2);
    const ClassicPoint a = transformed(ClassicPoint{x, y1});
    const ClassicPoint b = transformed(ClassicPoint{x, y2});
    pg::move_to(draw_device(), to_system(a));
    pg::line_to(draw_device(), pg::Point{a.x, int32_t(b.y) + 1});
}

// Paints a row one pixel high with the brush instead of the pen. The coordinates are device pixels
// and skip the scaling, unlike those of draw_hline.
void fill_hspan(int16_t x1, int16_t y, int16_t x2)
{
    pg::fill_rect(draw_device(), to_system(ClassicRect{x1, y, x2, y}), device_brush());
}

// The upright counterpart of fill_hspan, likewise in device pixels.
void fill_vspan(int16_t x, int16_t y1, int16_t y2)
{
    pg::fill_rect(draw_device(), to_system(ClassicRect{x, y1, x, y2}), device_brush());
}

void draw_rect_outline(const ClassicRect& rect)
{
    const ClassicRect r = transformed(rect);
    pg::Point* p = g_state.point_buffer;
    // The corners are pixels on the border itself, so no 1 is added to right and bottom. The fifth
    // point returns to the first, which closes the outline although a polyline omits its last
    // pixel.
    p[0] = {r.left, r.top};
    p[1] = {r.right, r.top};
    p[2] = {r.right, r.bottom};
    p[3] = {r.left, r.bottom};
    p[4] = {r.left, r.top};
    polyline_buffer(5);
}

void draw_rounded_outline(const ClassicRect& r)
{
    // Each side stops one unit before the corners, which leaves the four corner pixels blank: for
    // 0, 0, 9, 9 the top runs from 1 to 8. The reversed ends of the lower and left sides are put
    // in order by the line functions.
    draw_hline(int16_t(r.left + 1), r.top, int16_t(r.right - 1));
    draw_vline(r.right, int16_t(r.top + 1), int16_t(r.bottom - 1));
    draw_hline(int16_t(r.right - 1), r.bottom, int16_t(r.left + 1));
    draw_vline(r.left, int16_t(r.bottom - 1), int16_t(r.top + 1));
}

void draw_etched_frame(const ClassicRect& r)
{
    // Two outlines one pixel apart make the groove. For 0, 0, 9, 9 the shadow outline covers 0 to
    // 8 both ways, with light lines at 1 inside its top and left and at 9 outside its bottom and
    // right. The shadow pen stays selected afterwards.
    select_pen(kPenHighlight);
    draw_vline(int16_t(r.left + 1), int16_t(r.top + 1), int16_t(r.bottom - 2));
    draw_hline(int16_t(r.left + 1), int16_t(r.top + 1), int16_t(r.right - 2));
    draw_vline(r.right, r.top, r.bottom);
    draw_hline(r.left, r.bottom, r.right);
    select_pen(kPenShadow);
    draw_vline(int16_t(r.right - 1), r.top, int16_t(r.bottom - 1));
    draw_hline(r.left, int16_t(r.bottom - 1), int16_t(r.right - 1));
    draw_vline(r.left, r.top, int16_t(r.bottom - 1));
    draw_hline(r.left, r.top, int16_t(r.right - 1));
}

// The system draws this by exclusive or, so a second call with the same rectangle removes it.
void draw_focus_rect(const ClassicRect& rect) { pg::focus_rect(draw_device(), to_system(transformed(rect))); }

// The current pen draws the border and the current brush fills the inside.
void draw_rectangle(const ClassicRect& rect) { pg::rectangle(draw_device(), to_system(transformed(rect))); }

void draw_ellipse(const ClassicPoint& centre, int16_t rx, int16_t ry)
{
    const ClassicPoint c = transformed(centre);
    if (scaling_on()) {
        rx = scale_x(rx);
        ry = scale_y(ry);
    }
    // The box is half-open and gets no extra pixel: centre 10 with radius 5 gives 5 to 15, which
    // covers columns 5 to 14.
    pg::ellipse(draw_device(), pg::Rect{c.x - rx, c.y - ry, c.x + rx, c.y + ry});
}

void draw_polygon(const ClassicPolygon& poly)
{
    // Points beyond the buffer's size are dropped and a negative count becomes 0, so the buffer
    // cannot be overrun.
    const int n = std::clamp<int>(poly.count, 0, kPointBufferSize);
    for (int i = 0; i < n; ++i)
        g_state.point_buffer[i] = to_system(transformed(poly.points[i]));
    pg::set_poly_fill_mode(draw_device(), pg::FillMode::Winding);
    pg::polygon(draw_device(), std::span<const pg::Point>(g_state.point_buffer, size_t(n)));
}

// Takes device coordinates, unlike draw_polygon, and fills through a region, so the brush paints
// the area and no pen outline is added.
void paint_polygon_region(const ClassicPoint* points, int16_t count)
{
    if (points == nullptr)
        return;
    const int n = std::clamp<int>(count, 0, kPointBufferSize);
    for (int i = 0; i < n; ++i)
        g_state.point_buffer[i] = to_system(points[i]);
    const pg::GdiId region =
        pg::rgn_polygon(std::span<const pg::Point>(g_state.point_buffer, size_t(n)), pg::FillMode::Winding);
    if (!region)
        return;
    pg::paint_rgn(draw_device(), region);
    pg::object_delete(region);
}

void fill_rect(const ClassicRect& rect)
{
    pg::fill_rect(draw_device(), to_system(transformed(rect)), device_brush());
}

void fill_rect_inset(const ClassicRect& rect)
{
    // The inset is made before the scaling, so the margin grows and shrinks with the zoom.
    ClassicRect r = rect;
    inset_rect(r, 1);
    fill_rect(r);
}

void invert_rect(const ClassicRect& rect) { pg::invert_rect(draw_device(), to_system(transformed(rect))); }

void fill_rect_black(const ClassicRect& rect)
{
    // The brush remains selected after the call, replacing the caller's choice; the same holds for
    // the other fills below that pick a brush.
    select_brush(kBrushBlack);
    fill_rect(rect);
}

void fill_rect_window(const ClassicRect& rect)
{
    select_brush(kBrushWindow);
    fill_rect(rect);
}

void fill_rect_face(const ClassicRect& rect, bool pattern)
{
    select_brush(pattern ? kBrushFacePattern : kBrushFace);
    fill_rect(rect);
}

void fill_rect_face_plain(const ClassicRect& rect) { fill_rect_face(rect, false); }

void fill_rect_selectable(const ClassicRect& rect, bool selected)
{
    select_brush(selected ? kBrushHighlight : kBrushWindow);
    fill_rect(rect);
}

void fill_rect_selectable2(const ClassicRect& rect, bool selected)
{
    select_brush(selected ? kBrushHighlight : kBrushWindow2);
    fill_rect(rect);
}

void fill_window_inset(const ClassicRect& rect)
{
    select_brush(kBrushWindow);
    fill_rect_inset(rect);
}

// ---- Clipping

void set_clip_rect(const ClassicRect& rect)
{
    const pg::Rect r = to_system(transformed(rect));
    const pg::GdiId region = pg::rgn_rect(r);
    // Replaces the device's clip altogether, so an earlier clip does not limit the new one.
    pg::select_clip_rgn(draw_device(), region);
    replace_clip_region(region);
    keep_last_clip(r);
}

void set_clip_ellipse(const ClassicRect& rect)
{
    const ClassicRect t = transformed(rect);
    const pg::Rect r{t.left, t.top, t.right, t.bottom};
    const pg::GdiId region = pg::rgn_ellipse(r);
    // Narrows the clip in force instead of replacing it, so drawing stays inside both shapes.
    pg::ext_select_clip_rgn(draw_device(), region, pg::RgnOp::And);
    replace_clip_region(region);
    keep_last_clip(r);
}

void clear_clip()
{
    // A large region stands in for having no clip, so anything outside 0 to 9999 is still cut off.
    const pg::GdiId region = pg::rgn_rect(pg::Rect{0, 0, 10000, 10000});
    pg::select_clip_rgn(draw_device(), region);
    replace_clip_region(region);
    keep_last_clip(pg::Rect{});
}

void get_clip_rect(ClassicRect& out)
{
    // On failure the answer is four zeros and is not converted back to the caller's coordinates.
    if (!read_clip_box(out)) {
        clear_rect(out);
        return;
    }
    untransform(out);
}

bool clip_visible_part(ClassicRect& rect)
{
    ClassicRect box;
    if (!read_clip_box(box)) {
        const int32_t* c = g_state.last_clip;
        box = ClassicRect{int16_t(c[0]), int16_t(c[1]), int16_t(c[2] - 1), int16_t(c[3] - 1)};
    }
    untransform(box);
    // The intersection is built in box, so a rectangle with no visible part comes back unchanged.
    // With a clip of columns 0 to 99, a rectangle from 90 to 120 is cut to 90 to 99.
    if (!intersect_rect(rect, box))
        return false;
    rect = box;
    return true;
}

void push_clip()
{
    if (g_state.clip_top + 1 >= kClipStackEntries) {
        show_warning(shell_text(10251));
        return;
    }
    // The device goes on clipping with the region; a later clip call must not delete it.
    g_state.clip_stack[++g_state.clip_top] = g_state.clip_region;
    // Ownership has moved to the stack; with the field empty, replace_clip_region finds nothing to
    // delete at the next clip call.
    g_state.clip_region = {};
}

void pop_clip()
{
    // A pop without a push only warns and leaves both the device and the held region alone.
    if (g_state.clip_top < 0) {
        show_warning(shell_text(10252));
        return;
    }
    pg::GdiId& entry = g_state.clip_stack[g_state.clip_top--];
    const pg::GdiId region = entry;
    entry = {};
    // No region at the push: the device had no clip of ours, so it gets none again (else it
    // would go on clipping with the inner region deleted here).
    pg::select_clip_rgn(draw_device(), region);
    // Deletes the region set since the push and takes back ownership of the saved one.
    replace_clip_region(region);
}

// ---- Rectangle and point helpers

bool intersect_rect(const ClassicRect& a, ClassicRect& b)
{
    // Overwrites b even when the answer is false. Edges are inclusive, so 0 to 5 and 5 to 9 do
    // meet, in the single column 5.
    b.left = std::max(a.left, b.left);
    b.top = std::max(a.top, b.top);
    b.right = std::min(a.right, b.right);
    b.bottom = std::min(a.bottom, b.bottom);
    return b.left <= b.right && b.top <= b.bottom;
}

void union_rect(const ClassicRect& a, ClassicRect& b) { rect_union(b, a); }

void inset_rect(ClassicRect& r, int16_t n)
{
    // A negative n enlarges the rectangle. Nothing stops the edges from crossing when it is
    // narrower than twice n.
    r.left = int16_t(r.left + n);
    r.top = int16_t(r.top + n);
    r.right = int16_t(r.right - n);
    r.bottom = int16_t(r.bottom - n);
}

void shift_rect(ClassicRect& r, int16_t dx, int16_t dy) { offset_rect(r, dx, dy); }

void center_rect_in(const ClassicRect& outer, ClassicRect& r)
{
    const int w_outer = outer.right - outer.left, h_outer = outer.bottom - outer.top;
    const int w = r.right - r.left, h = r.bottom - r.top;
    // The added 2 moves the result one pixel right of and below the exact middle. Centring 0 to 9
    // in 0 to 99 gives (99 - 9 + 2) / 2 = 46, so it lands on 46 to 55 with 46 pixels before it and
    // 44 after.
    const int left = outer.left + (w_outer - w + 2) / 2;
    const int top = outer.top + (h_outer - h + 2) / 2;
    shift_rect(r, int16_t(left - r.left), int16_t(top - r.top));
}

void keep_rect_inside(const ClassicRect& outer, ClassicRect& r)
{
    // A rectangle past the left or top is brought one pixel inside the edge, one past the right or
    // bottom flush with it: in 0 to 99, -5 to 4 becomes 1 to 10. Right and bottom are tested last,
    // so a rectangle that is too large ends flush there and sticks out at the left or top.
    if (r.left < outer.left)
        shift_rect(r, int16_t(outer.left + 1 - r.left), 0);
    if (r.top < outer.top)
        shift_rect(r, 0, int16_t(outer.top + 1 - r.top));
    if (r.bottom > outer.bottom)
        shift_rect(r, 0, int16_t(outer.bottom - r.bottom));
    if (r.right > outer.right)
        shift_rect(r, int16_t(outer.right - r.right), 0);
}

bool rect_contains(const ClassicRect& outer, const ClassicRect& r)
{
    return r.left >= outer.left && r.top >= outer.top && r.right <= outer.right && r.bottom <= outer.bottom;
}

bool rect_equal(const ClassicRect& a, const ClassicRect& b) { return a == b; }

// Tests for equal edges only: a rectangle one pixel wide or high counts as degenerate, while one
// with crossed edges does not.
bool rect_is_degenerate(const ClassicRect& r) { return r.left == r.right || r.top == r.bottom; }

void clear_rect(ClassicRect& r) { r = ClassicRect{0, 0, 0, 0}; }

bool point_in_rect(int16_t x, int16_t y, const ClassicRect& r)
{
    return r.left <= x && x <= r.right && r.top <= y && y <= r.bottom;
}

void rect_to_xywh(const ClassicRect& r, int16_t out[4])
{
    out[0] = r.left;
    out[1] = r.top;
    // Both edges belong to the rectangle, so 10 to 19 has a width of 10.
    out[2] = int16_t(r.right - r.left + 1);
    out[3] = int16_t(r.bottom - r.top + 1);
}

void xywh_to_rect(const int16_t r[4], ClassicRect& out)
{
    // The inverse of rect_to_xywh; a width of 0 puts the right edge one before the left.
    out = ClassicRect{r[0], r[1], int16_t(r[0] + r[2] - 1), int16_t(r[1] + r[3] - 1)};
}

void ellipse_of_rect(const ClassicRect& r, ClassicPoint& radii, ClassicPoint& centre)
{
    // Halves the pixel size, rounding down. Columns 0 to 9 give radius 5 and centre 5, for which
    // draw_ellipse, with scaling off, covers 0 to 9 again.
    radii = ClassicPoint{int16_t((r.right - r.left + 1) / 2), int16_t((r.bottom - r.top + 1) / 2)};
    centre = ClassicPoint{int16_t(r.left + radii.x), int16_t(r.top + radii.y)};
}

bool spans_overlap(int16_t a1, int16_t a2, int16_t b1, int16_t b2)
{
    // Spans that only share an end do not overlap, so 0 to 5 and 5 to 9 give false, unlike in
    // intersect_rect. Each span must have its lower end first.
    return std::max(a1, b1) < std::min(a2, b2);
}

// ---- Window coordinates

void screen_to_client_rect(ClassicRect& r)
{
    const pg::Point a = pw::screen_to_client(current_draw_window, pg::Point{r.left, r.top});
    const pg::Point b = pw::screen_to_client(current_draw_window, pg::Point{r.right, r.bottom});
    r = ClassicRect{int16_t(a.x), int16_t(a.y), int16_t(b.x), int16_t(b.y)};
}

void map_window_point(pw::WinId from, pw::WinId to, ClassicPoint& point)
{
    pg::Point p{point.x, point.y};
    pw::map_window_points(from, to, std::span<pg::Point>(&p, 1));
    point = ClassicPoint{int16_t(p.x), int16_t(p.y)};
}

void map_window_rect(pw::WinId from, pw::WinId to, ClassicRect& r)
{
    pg::Point p[2] = {{r.left, r.top}, {r.right, r.bottom}};
    pw::map_window_points(from, to, std::span<pg::Point>(p, 2));
    r = ClassicRect{int16_t(p[0].x), int16_t(p[0].y), int16_t(p[1].x), int16_t(p[1].y)};
}

void client_to_screen_front(ClassicPoint& point)
{
    const pg::Point p = pw::client_to_screen(front_document_window(), pg::Point{point.x, point.y});
    point = ClassicPoint{int16_t(p.x), int16_t(p.y)};
}

// The pair holds the vertical coordinate first, so it is swapped on the way in and again on the
// way out.
void client_to_screen_yx(int16_t yx[2])
{
    const pg::Point p = pw::client_to_screen(current_draw_window, pg::Point{yx[1], yx[0]});
    yx[0] = int16_t(p.y);
    yx[1] = int16_t(p.x);
}

// ---- Invalidation and scrolling

void invalidate_front_rect(const ClassicRect* rect)
{
    const pw::WinId front = front_document_window();
    if (!front || front == ChildWindow::kPendingWindow)
        return;
    // No rectangle means the whole client area. The false in both calls keeps the background from
    // being erased before the repaint.
    if (rect == nullptr) {
        pw::invalidate_rect(front, nullptr, false);
        return;
    }
    // The rectangle goes through the scaling in force now, so that scaling must be the front
    // window's.
    const pg::Rect r = to_system(transformed(*rect));
    pw::invalidate_rect(front, &r, false);
}

void validate_window_rect(const ClassicRect* rect)
{
    if (!pw::is_window(current_draw_window))
        return;
    if (rect == nullptr) {
        pw::validate_rect(current_draw_window, nullptr);
        return;
    }
    const pg::Rect r = to_system(transformed(*rect));
    pw::validate_rect(current_draw_window, &r);
}

namespace {

// A scroll distance is a size: scaled without the origin offset.
pg::Point scroll_distance(int16_t dx, int16_t dy)
{
    if (!scaling_on())
        return pg::Point{dx, dy};
    return pg::Point{scale_x(dx), scale_y(dy)};
}

}  // namespace

void scroll_dc_rect(const ClassicRect& rect, int16_t dx, int16_t dy)
{
    const pg::Rect r = to_system(transformed(rect));
    const pg::Point d = scroll_distance(dx, dy);
    // The same rectangle is both the area to scroll and the clip, so pixels moved past its edge
    // are lost and nothing outside changes. The uncovered strip is not reported; the caller has to
    // repaint it.
    pg::scroll_dc(draw_device(), d.x, d.y, &r, &r, {}, nullptr);
}

void scroll_window_area(pw::WinId window, const ClassicRect& rect, int16_t dx, int16_t dy)
{
    const pg::Rect r = to_system(transformed(rect));
    const pg::Point d = scroll_distance(dx, dy);
    // Works on the window's own device context, not on the current drawing target, and gives it
    // back as soon as the scroll is done.
    const pg::DcId dc = pw::get_dc(window);
    if (!dc)
        return;
    // Starts empty and receives the area the scroll lays bare. If it cannot be created, the scroll
    // still happens but no area is invalidated.
    const pg::GdiId uncovered = pg::rgn_rect(pg::Rect{});
    pg::scroll_dc(dc, d.x, d.y, &r, &r, uncovered, nullptr);
    pw::release_dc(window, dc);
    if (uncovered) {
        pw::invalidate_rgn(window, uncovered, true);
        pg::object_delete(uncovered);
    }
    // Has the uncovered area painted at once instead of when the window's next paint message comes
    // up.
    pw::update_window(window);
}

// ---- Release and lifetime

void release_drawing_objects()
{
    // Call this before the device context is given up or exchanged, since the saved pen and brush
    // go back to the current one. Regions on the clip stack are kept.
    release_pen();
    release_brush();
    release_font();
    if (g_state.clip_region) {
        pg::object_delete(g_state.clip_region);
        g_state.clip_region = {};
    }
    restore_palette();
    // No valid mode has this number, so it records that none is set; the device's own modes are
    // not changed here.
    g_state.draw_mode = -1;
}

int16_t init_drawing()
{
    // Resets the scaling before anything else here can depend on it. The result is always 1.
    reset_scaling();
    // songs carry the page setup; the printer follows one that was read
    song_chunk_owners.page_setup = &page_setup;
    song_chunk_owners.page_setup_defaults = page_setup_defaults;
    song_chunk_owners.update_printer_setup = update_printer_setup;
    update_printer_setup(1);
    create_offscreen_buffer();
    return 1;
}

void exit_drawing()
{
    delete_offscreen_buffer();
    // Unhooks what init_drawing installed, so that song files no longer reach the page setup after
    // this point.
    song_chunk_owners.page_setup = nullptr;
    song_chunk_owners.page_setup_defaults = nullptr;
    song_chunk_owners.update_printer_setup = nullptr;
    if (g_state.clip_region) {
        pg::object_delete(g_state.clip_region);
        g_state.clip_region = {};
    }
    // Regions still saved by pushes that no pop matched go too.
    for (; g_state.clip_top >= 0; --g_state.clip_top) {
        pg::GdiId& entry = g_state.clip_stack[g_state.clip_top];
        // An entry is null when its push was made with no clip region held.
        if (entry)
            pg::object_delete(entry);
        entry = {};
    }
    free_part_background();
}
