/*
 * Loads bitmaps, icons and cursors, draws them on the current drawing device, and runs drawing
 * callbacks through a screen-sized buffer. The drawing functions ask draw_device for their target,
 * so drawing is redirected by exchanging current_draw_dc: begin_bitmap_drawing does it for a
 * caller's bitmap and draw_offscreen for the buffer. Each exchange keeps the old value and must be
 * undone in reverse order, after release_drawing_objects and before the memory context is deleted.
 * Jobs use the buffer only once create_offscreen_buffer has succeeded; until then their callbacks
 * draw straight onto the device.
 */
#include "shell/drawing/bitmaps.h"

#include <cstdlib>
#include <vector>
#include "framework/core/message_box.h"
#include "framework/ui/drawing/offscreen.h"
#include "platform/gfx/gfx.h"
#include "platform/win/dialogs/message_box.h"
#include "platform/win/input/cursors.h"
#include "platform/win/resources/module_res.h"
#include "platform/win/win.h"
#include "shell/windows/child_windows.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/fonts.h"
#include "shell/windows/message_boxes.h"
#include "shell/drawing/palettes.h"
#include "shell/drawing/scaling.h"
#include "shell/start/shell_state.h"
#include "shell/start/texts.h"

namespace gfx = plat::gfx;
namespace pw = plat::win;
using gfx::DcId;
using gfx::GdiId;

uint32_t label_colors[2] = {0x000000, 0xFFFFFF};
// Starts at 1 because create_offscreen_buffer does nothing at 0; until a buffer exists,
// draw_offscreen's own test of gBuffer keeps jobs off it.
int16_t offscreen_enabled = 1;

namespace {

constexpr int32_t kFirstSystemNumber = 30001;  // numbers from here on name the system's pictures
constexpr uint32_t kLightGrey = 0xC0C0C0;      // the transparent colour of masked bitmaps
constexpr int16_t kCurrentColourBrush = 261;
constexpr int16_t kWindowBrush = 278;
constexpr uint16_t kMarkerBitmap = 1071;
constexpr int kLabelWidth = 9, kLabelHeight = 7;
constexpr int16_t kLabelFont = 161;            // the small font, 9 pixels high, 4 wide
constexpr int16_t kLabelFontHeight = 9, kLabelFontWidth = 4;
constexpr int32_t kBufferTooSmallText = 10245;

plat::ModuleRef program_module_ref() { return plat::ModuleRef{uint32_t(program_instance)}; }

// A memory context with a bitmap selected, freed (bitmap put back) at the end of its scope.
class BitmapContext {
public:
    BitmapContext(DcId like, GdiId bitmap) : dc_(gfx::dc_memory(like))
    {
        if (dc_ && bitmap)
            old_ = gfx::select(dc_, bitmap);
    }
    ~BitmapContext()
    {
        if (!dc_)
            return;
        // The bitmap has to leave the context before the context goes: GDI does not delete a
        // bitmap that is still selected, and the callers delete theirs right after this scope.
        if (old_)
            gfx::select(dc_, old_);
        gfx::dc_delete(dc_);
    }
    BitmapContext(const BitmapContext&) = delete;
    BitmapContext& operator=(const BitmapContext&) = delete;

    // Null both when the context could not be made and when the bitmap could not be selected, so
    // callers need a single test before they copy.
    DcId dc() const { return old_ ? dc_ : DcId{}; }

private:
    DcId dc_;
    GdiId old_;
};

// The device, or a display context for as long as this lives when there is none.
class DeviceOrDisplay {
public:
    DeviceOrDisplay() : dc_(draw_device())
    {
        if (!dc_) {
            dc_ = gfx::dc_display();
            own_ = true;
        }
    }
    ~DeviceOrDisplay()
    {
        // Only a display context made here is deleted; a context that came from draw_device
        // belongs to others.
        if (own_ && dc_)
            gfx::dc_delete(dc_);
    }
    DeviceOrDisplay(const DeviceOrDisplay&) = delete;
    DeviceOrDisplay& operator=(const DeviceOrDisplay&) = delete;

    DcId dc() const { return dc_; }

private:
    DcId dc_;
    bool own_ = false;
};

// The devices that begin_bitmap_drawing replaced, innermost last.
struct BitmapDrawing {
    uintptr_t previous_device;
    DcId memory;
    GdiId displaced;
};
std::vector<BitmapDrawing>& bitmap_drawings()
{
    // A stack, because a bitmap may be drawn while another one is being drawn; each
    // end_bitmap_drawing undoes the latest begin_bitmap_drawing.
    static std::vector<BitmapDrawing> stack;
    return stack;
}

GdiId gBuffer;

gfx::Size size_of(GdiId bitmap) { return bitmap ? gfx::bitmap_size(bitmap) : gfx::Size{0, 0}; }

void scaled_position(int16_t& x, int16_t& y)
{
    if (scaling_state().scaling_active == 0)
        return;
    ClassicPoint p{x, y};
    scale_point(p);
    x = p.x;
    y = p.y;
}

// Copies a bitmap onto the device at device position x, y with a raster operation, at its
// own size or stretched.
void copy_bitmap(GdiId bitmap, int x, int y, int width, int height, bool stretched, uint32_t rop)
{
    const DcId device = draw_device();
    if (!device || !bitmap)
        return;
    const gfx::Size own = size_of(bitmap);
    BitmapContext source(device, bitmap);
    if (!source.dc())
        return;
    // Width and height count only when stretched; the plain copy takes the bitmap's own size,
    // which is why draw_bitmap can pass 0 for both.
    if (stretched)
        gfx::stretch_blt(device, x, y, width, height, source.dc(), 0, 0, own.cx, own.cy, rop);
    else
        gfx::bit_blt(device, x, y, own.cx, own.cy, source.dc(), 0, 0, rop);
}

// The transparent drawing at device position x, y; width and height 0: own size.
void masked_at(GdiId bitmap, int x, int y, int width, int height, bool inverted)
{
    const DcId device = draw_device();
    if (!device || !bitmap)
        return;
    const gfx::Size own = size_of(bitmap);
    // One zero is enough to fall back to the bitmap's own size in both directions.
    const bool stretched = width != 0 && height != 0;
    const GdiId mask = gfx::bitmap_create(own.cx, own.cy, 1);
    const GdiId colour = gfx::bitmap_compatible(device, own.cx, own.cy);
    {
        BitmapContext source(device, bitmap);
        BitmapContext mask_dc(device, mask);
        BitmapContext colour_dc(device, colour);
        if (source.dc() && mask_dc.dc() && colour_dc.dc()) {
            gfx::bit_blt(colour_dc.dc(), 0, 0, own.cx, own.cy, source.dc(), 0, 0,
                         inverted ? gfx::rop::NotSrcCopy : gfx::rop::SrcCopy);
            // When a monochrome bitmap is copied to a colour device, its 1 bits take the
            // background colour and its 0 bits the text colour. White and black here turn the mask
            // into "keep" and "clear" for the AND below.
            gfx::set_bk_color(device, 0xFFFFFF);
            gfx::set_text_color(device, 0x000000);
            // Into the monochrome mask, light grey pixels become 1 and all others 0.
            const uint32_t source_background = gfx::set_bk_color(source.dc(), kLightGrey);
            gfx::bit_blt(mask_dc.dc(), 0, 0, own.cx, own.cy, source.dc(), 0, 0, gfx::rop::SrcCopy);
            // Transparent pixels of the colour image become black; the others keep their
            // colour, or take the highlight text colour's tint when inverted.
            gfx::set_bk_color(colour_dc.dc(), 0x000000);
            // The same expansion with other colours: mask 1 (transparent) becomes black and mask 0
            // becomes the text colour, so the AND with white leaves an opaque pixel as it is.
            gfx::set_text_color(colour_dc.dc(),
                                inverted ? gfx::sys_color(int(gfx::SysColor::HighlightText)) : 0xFFFFFF);
            gfx::bit_blt(colour_dc.dc(), 0, 0, own.cx, own.cy, mask_dc.dc(), 0, 0, gfx::rop::SrcAnd);
            const int w = stretched ? width : own.cx, h = stretched ? height : own.cy;
            // The AND must come before the OR, as it cuts the hole that the OR fills. A light grey
            // pixel ANDs the target with 0xFFFFFF and ORs 0, so the target stays; a pixel 0x0000FF
            // ANDs with 0 and ORs 0x0000FF, so it replaces the target.
            if (stretched) {
                gfx::stretch_blt(device, x, y, w, h, mask_dc.dc(), 0, 0, own.cx, own.cy, gfx::rop::SrcAnd);
                gfx::stretch_blt(device, x, y, w, h, colour_dc.dc(), 0, 0, own.cx, own.cy, gfx::rop::SrcPaint);
            } else {
                gfx::bit_blt(device, x, y, w, h, mask_dc.dc(), 0, 0, gfx::rop::SrcAnd);
                gfx::bit_blt(device, x, y, w, h, colour_dc.dc(), 0, 0, gfx::rop::SrcPaint);
            }
            gfx::set_bk_color(source.dc(), source_background);
        }
    }
    // Deleted only here, after the inner block has ended and its contexts have let go of both
    // bitmaps.
    delete_gdi_object(mask);
    delete_gdi_object(colour);
}

// Draws by the device's line raster operation, stretched or at the bitmap's own size.
void draw_by_mode(GdiId bitmap, int x, int y, int width, int height, bool stretched)
{
    const DcId device = draw_device();
    if (!device || !bitmap)
        return;
    // Bitmap copies do not obey the device's line raster operation by themselves, so it is read
    // here and turned into the matching way of copying.
    switch (gfx::rop2(device)) {
    case gfx::Rop2::Not:
        return masked_at(bitmap, x, y, stretched ? width : 0, stretched ? height : 0, true);
    case gfx::Rop2::MaskPen:
        return masked_at(bitmap, x, y, stretched ? width : 0, stretched ? height : 0, false);
    case gfx::Rop2::NotXorPen:
        return copy_bitmap(bitmap, x, y, width, height, stretched, gfx::rop::SrcXnorDst);
    case gfx::Rop2::MergeNotPen:
        return copy_bitmap(bitmap, x, y, width, height, stretched, gfx::rop::MergePaint);
    default:
        return copy_bitmap(bitmap, x, y, width, height, stretched, gfx::rop::SrcCopy);
    }
}

// The screen as the buffer covers it.
gfx::Size offscreen_screen_size()
{
    // The buffer's own size wins over the screen metrics, so areas are checked against, and fills
    // cover, the bitmap that really exists.
    if (gBuffer)
        return gfx::bitmap_size(gBuffer);
    return gfx::Size{screen_metrics.width, screen_metrics.height};
}

// Colours the current device's whole bitmap: invert it, then XOR the brush of the colour.
void invert_and_tint(DcId dc, int width, int height, uint32_t colour)
{
    // A pixel p ends as NOT p XOR colour. With colour 0xFFFFFF each pixel comes back unchanged,
    // and with any colour a pixel that already has it ends white. The brush is selected on the
    // current device, so dc must be that device, as it is after begin_bitmap_drawing.
    set_current_color(colour);
    select_brush(kCurrentColourBrush);
    gfx::pat_blt(dc, 0, 0, width, height, gfx::rop::DstInvert);
    gfx::pat_blt(dc, 0, 0, width, height, gfx::rop::PatInvert);
}

// Fills the current device's whole bitmap with a colour through brush 261.
void fill_with(DcId dc, int width, int height, uint32_t colour)
{
    set_current_color(colour);
    select_brush(kCurrentColourBrush);
    gfx::pat_blt(dc, 0, 0, width, height, gfx::rop::PatCopy);
}

void draw_buffered_job(OffscreenJob* job)
{
    // The job's callback has one fixed form, so the real function travels in payload[0] and its
    // arguments in payload[1] and payload[2]; its answer goes back through the job.
    const auto function = reinterpret_cast<BufferedDrawing>(job->payload[0]);
    job->result = function(job->payload[1], job->payload[2]);
}

void draw_overlay_job(OffscreenJob* job)
{
    const auto function = reinterpret_cast<OverlayDrawing>(job->payload[0]);
    // The function gets the address of the job's own area, valid only while the job runs.
    job->result = function(job->payload[1], job->payload[2], &job->area);
}

}  // namespace

// ---- Resources

GdiId load_bitmap(int16_t number)
{
    // The cast turns a number above 32767, which arrives here as negative, back into its unsigned
    // value: -1 becomes 65535.
    return pw::load_bitmap(program_module_ref(), plat::res::ResName(uint16_t(number)));
}

GdiId load_bitmap_by_name(const char* name)
{
    if (name == nullptr)
        return {};
    // The end pointer tells "no digits" from a number: "#123" stops at once and goes on to
    // resource_name_of, while "30001" is caught by the test below.
    char* end = nullptr;
    const long number = std::strtol(name, &end, 10);
    if (end != name && number >= kFirstSystemNumber) {
        // The platform has no predefined bitmaps: the system's pictures are drawn by its
        // controls themselves, so such a number loads nothing.
        return {};
    }
    return pw::load_bitmap(program_module_ref(), pw::resource_name_of(name));
}

GdiId load_language_bitmap(int16_t number)
{
    const plat::ModuleRef module = language_module();
    // Without a language module the answer is null; the program's own bitmaps are not tried
    // instead.
    if (!module)
        return {};
    return pw::load_bitmap(module, plat::res::ResName(uint16_t(number)));
}

gfx::IconId load_program_icon(int16_t number)
{
    return pw::load_icon_resource(program_module_ref(), plat::res::ResName(uint16_t(number)));
}

void draw_icon(gfx::IconId icon, int16_t x, int16_t y, bool on_pattern)
{
    const DcId device = draw_device();
    if (!device || !icon)
        return;
    // Either branch makes a new brush for this call, so it is deleted at the end together with the
    // picture.
    const GdiId brush =
        on_pattern ? make_dither_brush() : gfx::brush_solid(gfx::sys_color(int(gfx::SysColor::BtnFace)));
    const int size = gfx::kIconSize;
    const GdiId picture = gfx::bitmap_compatible(device, size, size);
    {
        BitmapContext memory(device, picture);
        if (memory.dc()) {
            // The pattern lines up with the target's, as if drawn there.
            const gfx::Point origin = gfx::brush_origin(device);
            // Pixel 0 of the picture lands on x of the target, so the origin moves back by x and
            // y: with a target origin of 0 and x = 3 it is -3, and the pattern starts in the phase
            // it has at target column 3.
            gfx::set_brush_origin(memory.dc(), gfx::Point{origin.x - x, origin.y - y});
            gfx::fill_rect(memory.dc(), gfx::Rect{0, 0, size, size}, brush);
            gfx::icon_draw(memory.dc(), 0, 0, icon, 0, 0, gfx::di::Normal | gfx::di::DefaultSize);
            gfx::bit_blt(device, x, y, size, size, memory.dc(), 0, 0, gfx::rop::SrcCopy);
        }
    }
    delete_gdi_object(picture);
    delete_gdi_object(brush);
}

gfx::IconId load_cursor(int32_t number)
{
    gfx::IconId cursor;
    // Numbers of 0 or less and numbers above 0xFFFF match neither branch and leave the cursor
    // null, which ends in the arrow. Without the upper limit the cast would wrap, so that 65537
    // would ask for cursor 1.
    if (number > 0 && number < kFirstSystemNumber)
        cursor = pw::load_cursor_resource(program_module_ref(), plat::res::ResName(uint16_t(number)));
    else if (number >= kFirstSystemNumber && number <= 0xFFFF)
        cursor = pw::load_cursor({}, uint16_t(number));
    return cursor ? cursor : pw::load_cursor({}, pw::Idc::Arrow);
}

void set_cursor(gfx::IconId cursor)
{
    if (interaction_suspended != 0)
        return;
    pw::set_cursor(cursor);
}

void delete_gdi_object(GdiId handle)
{
    // Null is accepted, so the failure paths can pass on whatever they did or did not manage to
    // create.
    if (handle)
        gfx::object_delete(handle);
}

void bitmap_size(GdiId bitmap, int16_t out[2])
{
    const gfx::Size size = size_of(bitmap);
    out[0] = int16_t(size.cx);
    out[1] = int16_t(size.cy);
}

// ---- Drawing bitmaps

void draw_bitmap(GdiId bitmap, int16_t x, int16_t y)
{
    if (!bitmap)
        return;
    // Only the position is changed, in this function's own copies of x and y.
    scaled_position(x, y);
    draw_by_mode(bitmap, x, y, 0, 0, false);
}

void draw_bitmap_stretched(GdiId bitmap, int16_t x, int16_t y, int16_t width, int16_t height)
{
    if (!bitmap)
        return;
    draw_by_mode(bitmap, x, y, width, height, true);
}

void draw_bitmap_centered(const ClassicRect& rect, GdiId bitmap, int16_t width, int16_t height)
{
    if (width == 0 || height == 0) {
        const gfx::Size own = size_of(bitmap);
        width = int16_t(own.cx);
        height = int16_t(own.cy);
    }
    // A given width and height serve only to find the position, since draw_bitmap draws at the
    // bitmap's own size. From left 10 to right 50 with width 16, x is (60 - 16) / 2 = 22, which
    // draw_bitmap then scales when scaling is active.
    draw_bitmap(bitmap, int16_t((rect.left + rect.right - width) / 2), int16_t((rect.top + rect.bottom - height) / 2));
}

void draw_bitmap_masked(GdiId bitmap, int16_t x, int16_t y, int16_t width, int16_t height, bool inverted)
{
    if (!bitmap)
        return;
    scaled_position(x, y);
    masked_at(bitmap, x, y, width, height, inverted);
}

// ---- Bitmaps made at run time

GdiId create_bitmap_for_rect(const ClassicRect& rect, bool mono)
{
    // Right and bottom are exclusive here, unlike in the off-screen jobs, where the copy includes
    // them.
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (mono)
        return gfx::bitmap_create(width, height, 1);
    // Needed only while the bitmap is created; a display context made for it is gone on return,
    // and the bitmap stays with the caller.
    DeviceOrDisplay like;
    return like.dc() ? gfx::bitmap_compatible(like.dc(), width, height) : GdiId{};
}

DcId begin_bitmap_drawing(GdiId bitmap)
{
    // The drawing objects are released while the old device is still current, before anything is
    // exchanged.
    if (draw_device())
        release_drawing_objects();
    DcId memory;
    {
        DeviceOrDisplay like;
        memory = gfx::dc_memory(like.dc());
    }
    if (!memory)
        return {};
    const GdiId displaced = bitmap ? gfx::select(memory, bitmap) : GdiId{};
    // The old device has to be saved before the next line overwrites it. A null bitmap is pushed
    // as well, with nothing to put back, so a begin that returned a context needs its end in that
    // case too.
    bitmap_drawings().push_back({current_draw_dc, memory, displaced});
    current_draw_dc = memory.v;
    return memory;
}

void end_bitmap_drawing()
{
    std::vector<BitmapDrawing>& stack = bitmap_drawings();
    // An end without a begin changes nothing. A begin that returned null pushed nothing either, so
    // calling end after it would undo the enclosing pair instead.
    if (stack.empty())
        return;
    const BitmapDrawing drawing = stack.back();
    stack.pop_back();
    // Must run while the memory context is still the current device and still exists; after that
    // the bitmap is taken out, so the caller is free to select or delete it.
    release_drawing_objects();
    if (drawing.displaced)
        gfx::select(drawing.memory, drawing.displaced);
    gfx::dc_delete(drawing.memory);
    current_draw_dc = drawing.previous_device;
}

GdiId make_label_bitmap(const char* text)
{
    GdiId bitmap;
    {
        DeviceOrDisplay like;
        if (like.dc())
            bitmap = gfx::bitmap_compatible(like.dc(), kLabelWidth, kLabelHeight);
    }
    if (!bitmap)
        return {};
    const DcId dc = begin_bitmap_drawing(bitmap);
    if (!dc) {
        // Nothing was pushed when begin_bitmap_drawing fails, so only the bitmap has to be cleaned
        // up.
        delete_gdi_object(bitmap);
        return {};
    }
    FontRecord label_font{kLabelFont, kLabelFontHeight, kLabelFontWidth};
    // The font must be selected before text_extent measures, or the text would be centred by
    // another font's widths.
    select_font(&label_font);
    fill_with(dc, kLabelWidth, kLabelHeight, label_colors[0]);
    if (text != nullptr) {
        set_textcolor(label_colors[1], label_colors[0]);
        gfx::set_text_align(dc, gfx::ta::Left | gfx::ta::Top);
        gfx::set_bk_mode(dc, gfx::BkMode::Transparent);
        TextExtent extent{};
        text_extent(text, extent);
        // A 9 pixel font on 7 rows starts at -1, which cuts one row at the top and one at the
        // bottom. A text 4 wide starts at (9 - 4) / 2 = 2; one 12 wide starts at -1 and is cut at
        // both sides.
        text_out(ClassicPoint{int16_t((kLabelWidth - extent.width) / 2), -1}, text, false);
    }
    // Text pixels already have label_colors[1] and end white, while the fill ends as NOT (fill XOR
    // text): with 0x000000 and 0xFFFFFF that is black again.
    invert_and_tint(dc, kLabelWidth, kLabelHeight, label_colors[1]);
    end_bitmap_drawing();
    return bitmap;
}

GdiId make_marker_bitmap()
{
    const GdiId marker = load_bitmap(int16_t(kMarkerBitmap));
    if (!marker)
        return {};
    const gfx::Size size = size_of(marker);
    GdiId bitmap;
    {
        // Made like the display, whatever device is current at the moment.
        const DcId display = gfx::dc_display();
        if (display) {
            bitmap = gfx::bitmap_compatible(display, size.cx, size.cy);
            gfx::dc_delete(display);
        }
    }
    const DcId dc = bitmap ? begin_bitmap_drawing(bitmap) : DcId{};
    if (!dc) {
        delete_gdi_object(bitmap);
        delete_gdi_object(marker);
        return {};
    }
    {
        BitmapContext source(dc, marker);
        fill_with(dc, size.cx, size.cy, label_colors[0]);
        // For a black marker pixel the XOR keeps the fill, and the tint below makes it NOT (fill
        // XOR text colour). White pixels are inverted here too, but the final OR with the marker
        // makes them white whatever the label colours are.
        if (source.dc())
            gfx::bit_blt(dc, 0, 0, size.cx, size.cy, source.dc(), 0, 0, gfx::rop::SrcInvert);
        invert_and_tint(dc, size.cx, size.cy, label_colors[1]);
        release_drawing_objects();
        if (source.dc())
            gfx::bit_blt(dc, 0, 0, size.cx, size.cy, source.dc(), 0, 0, gfx::rop::SrcPaint);
    }
    // The marker's context ended with the block above, so the marker can be deleted below.
    end_bitmap_drawing();
    delete_gdi_object(marker);
    return bitmap;
}

// ---- Off-screen drawing

int16_t draw_buffered(const ClassicRect* area, GdiId palette, BufferedDrawing function, intptr_t a, intptr_t b)
{
    if (function == nullptr)
        return 0;
    const gfx::Size screen = offscreen_screen_size();
    const ClassicRect whole{0, 0, int16_t(screen.cx), int16_t(screen.cy)};
    const ClassicRect r = area != nullptr ? *area : whole;
    // Right and bottom are the last pixels inside the area, because draw_offscreen copies right -
    // left + 1 columns: on a screen 1024 wide, 1023 passes and 1024 does not.
    const bool inside = r.left >= 0 && r.top >= 0 && r.right <= screen.cx - 1 && r.bottom <= screen.cy - 1;
    if (offscreen_enabled == 0 || !inside)
        return function(a, b);
    // Zeroed, so there is no clip, and the result stays 0 when draw_offscreen returns before it
    // calls the function.
    OffscreenJob job{};
    job.draw = draw_buffered_job;
    job.area = r;
    job.raster_operation = int32_t(gfx::rop::SrcCopy);
    job.fill_brush = kWindowBrush;
    job.background_colour = kKeepBackground;
    job.palette = palette;
    job.payload[0] = reinterpret_cast<intptr_t>(function);
    job.payload[1] = a;
    job.payload[2] = b;
    draw_offscreen(&job);
    return job.result;
}

int16_t draw_inverting_overlay(OverlayDrawing function, const ClassicRect* clip, int32_t fill_brush, intptr_t a,
                               intptr_t b)
{
    if (function == nullptr)
        return 0;
    const gfx::Size screen = offscreen_screen_size();
    OffscreenJob job{};
    job.draw = draw_overlay_job;
    job.area = ClassicRect{0, 0, int16_t(screen.cx), int16_t(screen.cy)};
    job.clip = clip;
    // XNOR with the target 0x112233 gives 0xEEDDCC for a black pixel and 0x112233 again for a
    // white one.
    job.raster_operation = int32_t(gfx::rop::SrcXnorDst);
    // Pixels the function leaves alone keep this fill, so the brush decides what happens to the
    // target there; a negative index leaves what the last job put into the buffer.
    job.fill_brush = fill_brush;
    job.background_colour = 0xFFFFFF;
    job.payload[0] = reinterpret_cast<intptr_t>(function);
    job.payload[1] = a;
    job.payload[2] = b;
    draw_offscreen(&job);
    return job.result;
}

void draw_offscreen(OffscreenJob* job)
{
    if (job == nullptr || job->draw == nullptr)
        return;
    const DcId device = draw_device();
    // Also the path of a nested job, as the flag is 0 while a job draws. The callback then runs on
    // the current device, and the job's fill, clip, palette and raster operation are not used.
    if (offscreen_enabled == 0 || !gBuffer) {
        job->draw(job);
        return;
    }
    if (!device)
        return;
    const DcId memory = gfx::dc_memory(device);
    const GdiId displaced = memory ? gfx::select(memory, gBuffer) : GdiId{};
    // Without the buffer selected there is nowhere to draw, so the callback is not called at all.
    if (!displaced) {
        if (memory)
            gfx::dc_delete(memory);
        return;
    }
    const gfx::Size screen = offscreen_screen_size();
    // The clip is saved while the target is current and popped after the target is current again;
    // clear_clip below is for the buffer, so the job can draw all of it.
    push_clip();
    release_drawing_objects();
    const uintptr_t target = current_draw_dc;
    current_draw_dc = memory.v;
    clear_clip();
    offscreen_enabled = 0;
    if (job->fill_brush >= 0) {
        select_brush(int16_t(job->fill_brush));
        gfx::pat_blt(memory, 0, 0, screen.cx, screen.cy, gfx::rop::PatCopy);
    }
    job->draw(job);
    offscreen_enabled = 1;
    // Objects the callback selected belong to the memory context, so they are released before the
    // target becomes current.
    release_drawing_objects();
    current_draw_dc = target;
    if (job->clip != nullptr)
        set_clip_rect(*job->clip);
    else
        clear_clip();
    if (job->background_colour != kKeepBackground)
        gfx::set_bk_color(device, job->background_colour);
    if (job->palette)
        realize_palette(job->palette);
    const ClassicRect& r = job->area;
    // Source and target use the same coordinates, so callbacks draw at screen positions without an
    // offset. Both edges are included: left 10 to right 19 copies 10 columns.
    gfx::bit_blt(device, r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1, memory, r.left, r.top,
                 uint32_t(job->raster_operation));
    pop_clip();
    gfx::select(memory, displaced);
    gfx::dc_delete(memory);
    validate_window_rect(&job->area);
}

void create_offscreen_buffer()
{
    if (offscreen_enabled == 0)
        return;
    if (UOffscreen::createSharedBitmap()) {
        // Only a copy of the handle: the toolkit owns the bitmap, so delete_offscreen_buffer goes
        // through destroySharedBitmap and not delete_gdi_object.
        gBuffer = UOffscreen::sharedBitmap();
        return;
    }
    show_warning_box(shell_text(kBufferTooSmallText));
    // After a failure the program goes on without the buffer: with the flag at 0, jobs draw
    // directly and a second call returns without another warning.
    offscreen_enabled = 0;
}

void delete_offscreen_buffer()
{
    // Turned off before the test, so drawing goes straight to the device from here on even when
    // there was no buffer to destroy.
    offscreen_enabled = 0;
    if (!gBuffer)
        return;
    UOffscreen::destroySharedBitmap();
    gBuffer = {};
}

GdiId offscreen_buffer() { return gBuffer; }
