/*
 * Keeps a device context supplied with a pen, a brush, text settings and a font, and draws with
 * whatever is selected at the time. attach records the objects the device came with; after that
 * each setter makes a new object, selects it and only then deletes the one it replaces, because
 * Windows does not allow a selected object to be deleted. detach undoes this, so the device must
 * still exist when its context is destroyed. The offscreen surface follows the same path over a
 * memory device: open it, put a bitmap into it, draw with the inherited calls, then copy the
 * result out.
 */
#include "plugins/kit/toolkit/plug_draw_context.h"

#include <cstring>

#include "platform/base/error.h"
#include "platform/gfx/gfx.h"
#include "platform/win/win.h"
#include "plugins/kit/toolkit/plug_bitmap.h"
#include "plugins/kit/toolkit/plug_frame.h"

namespace gfx = plat::gfx;
namespace win = plat::win;

namespace {
constexpr uint8_t kSwissVariable = 0x22;      // variable pitch, Swiss family
constexpr uint8_t kDecorativeDefault = 0x50;  // default pitch, decorative family
}  // namespace

const PlugFontEntry fontTable[kPlugFontCount] = {
    {"Arial", 12, 700, kSwissVariable}, {"Arial", 18, 400, kSwissVariable},      {"Arial", 14, 400, kSwissVariable},
    {"Arial", 12, 400, kSwissVariable}, {"Arial", 11, 400, kSwissVariable},      {"Small Fonts", 9, 400, kSwissVariable},
    {"Symbol", 13, 400, kDecorativeDefault},
};

gfx::FontDesc plug_font_desc(const PlugFontEntry& entry, int32_t size) {
    // By the Windows convention a negative height means character height without the internal
    // leading, so size 12 is passed as -12.
    gfx::FontDesc desc = gfx::font_desc(entry.face, -size, entry.weight);
    desc.charset = 0;         // ANSI
    desc.out_precision = 1;   // string
    desc.clip_precision = 2;  // stroke
    desc.quality = 0;
    desc.pitch_and_family = entry.pitchAndFamily;
    return desc;
}

PlugDrawContext::PlugDrawContext(PlugFrame* frame, gfx::DcId device, win::WinId window)
    : window_(window), frame_(frame) {
    if (device) attach(device);
}

void PlugDrawContext::attach(gfx::DcId device) {
    device_ = device;
    // The device's own objects have to be read before makePen and setFillColor select new ones, or
    // detach would have nothing to put back. No font is selected here: the device's font stays in
    // use until setFont is called.
    oldBrush = gfx::current_object(device, gfx::ObjKind::Brush);
    oldPen = gfx::current_object(device, gfx::ObjKind::Pen);
    oldFont = gfx::current_object(device, gfx::ObjKind::Font);
    gfx::set_bk_mode(device, gfx::BkMode::Transparent);
    makePen();
    setFillColor(fillColor_);
    setFontColor(fontColor_);
}

PlugDrawContext::~PlugDrawContext() { detach(); }

void PlugDrawContext::detach() {
    // Makes a second call harmless: PlugOffscreen detaches in its own destructor, and the base
    // destructor then finds no device.
    if (!device_) return;
    // Puts the old objects back first, since the context's own can be deleted only once they are
    // no longer selected.
    for (gfx::GdiId old : {oldBrush, oldPen, oldFont})
        if (old) gfx::select(device_, old);
    for (gfx::GdiId made : {brush, pen, font})
        if (made) gfx::object_delete(made);
    brush = pen = font = oldBrush = oldPen = oldFont = {};
    device_ = {};
}

void PlugDrawContext::makePen() {
    const gfx::GdiId made =
        gfx::pen_create(lineStyle_ == 1 ? gfx::PenStyle::Dot : gfx::PenStyle::Solid, lineWidth_, frameColor_.colorRef());
    // The new pen displaces the old one before that is deleted. When no pen could be made, the
    // previous one stays selected and owned.
    if (!made) return;
    gfx::select(device_, made);
    if (pen) gfx::object_delete(pen);
    pen = made;
}

void PlugDrawContext::moveTo(PlugPoint point) { gfx::move_to(device_, {point.x, point.y}); }
void PlugDrawContext::lineTo(PlugPoint point) { gfx::line_to(device_, {point.x, point.y}); }

void PlugDrawContext::drawRect(const PlugRect& r) {
    // Five points, because a polyline does not close itself. For {0, 0, 10, 10} the lines run
    // along 0 and 10 on both axes.
    const gfx::Point corners[] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}, {r.left, r.top}};
    gfx::polyline(device_, corners);
}

void PlugDrawContext::fillRect(const PlugRect& r) {
    const gfx::GdiId previous = gfx::select(device_, gfx::stock(gfx::Stock::NullPen));
    // Paints with the brush setFillColor selected. For {0, 0, 10, 10} it covers pixels 1 to 9 each
    // way, leaving the outline of drawRect untouched.
    gfx::fill_rect(device_, {r.left + 1, r.top + 1, r.right, r.bottom}, gfx::current_object(device_, gfx::ObjKind::Brush));
    gfx::select(device_, previous);
}

void PlugDrawContext::setLineStyle(int32_t style) {
    lineStyle_ = style;
    makePen();
}

void PlugDrawContext::setLineWidth(int32_t width) {
    lineWidth_ = width;
    makePen();
}

void PlugDrawContext::setFrameColor(PlugColor color) {
    frameColor_ = color;
    makePen();
}

int32_t PlugDrawContext::setFillColor(PlugColor color) {
    // The background colour goes with the fill colour because opaque text in drawString is painted
    // over it.
    gfx::set_bk_color(device_, color.colorRef());
    const gfx::GdiId made = gfx::brush_solid(color.colorRef());
    if (!made) return int32_t(plat::last_error());
    fillColor_ = color;
    gfx::select(device_, made);
    if (brush) gfx::object_delete(brush);
    brush = made;
    return 0;
}

void PlugDrawContext::setFontColor(PlugColor color) {
    fontColor_ = color;
    gfx::set_text_color(device_, color.colorRef());
}

void PlugDrawContext::setFont(int32_t fontId, int32_t size) {
    if (fontId < 0 || fontId >= kPlugFontCount) fontId = 0;
    const PlugFontEntry& entry = fontTable[fontId];
    if (size == 0) size = entry.size;
    const gfx::GdiId made = gfx::font_create(plug_font_desc(entry, size));
    if (!made) return;
    gfx::select(device_, made);
    if (font) gfx::object_delete(font);
    font = made;
    // Records the size really used, after the table default: setFont(1) stores 18. A font that
    // cannot be made leaves both the old font and the old size in place.
    fontSize_ = size;
}

void PlugDrawContext::drawString(const char* text, const PlugRect& rect, bool opaque, int32_t alignment) {
    // The mode is switched for this one call and put back to transparent at the end, the state
    // attach sets up.
    gfx::set_bk_mode(device_, opaque ? gfx::BkMode::Opaque : gfx::BkMode::Transparent);
    gfx::Rect box = rect.toGfx();
    uint32_t format = gfx::dt::SingleLine | gfx::dt::VCenter;
    if (alignment == 1) format |= gfx::dt::Center;
    else if (alignment == 2) format |= gfx::dt::Right;
    else box.left += 1;
    gfx::draw_text(device_, text ? text : "", &box, format);
    gfx::set_bk_mode(device_, gfx::BkMode::Transparent);
}

int32_t PlugDrawContext::getMouseButtons() {
    // The top bit of the key state means the key is down now; the other bits are masked off. Since
    // this asks for the current state and not for queued messages, the drag loops of the controls
    // can poll it. Left button with Shift gives 1 + 8 = 9.
    auto held = [](uint16_t vk) { return (win::async_key_state(vk) & 0x8000) != 0; };
    int32_t buttons = 0;
    if (held(win::Vk::LButton)) buttons |= kPlugLeftButton;
    if (held(win::Vk::MButton)) buttons |= kPlugMiddleButton;
    if (held(win::Vk::RButton)) buttons |= kPlugRightButton;
    if (held(win::Vk::Shift)) buttons |= kPlugShift;
    if (held(win::Vk::Control)) buttons |= kPlugControl;
    if (held(win::Vk::Menu)) buttons |= kPlugAlt;
    return buttons;
}

void PlugDrawContext::getMouseLocation(PlugPoint& point) {
    gfx::Point p = win::cursor_pos();
    // Without a window the point stays in screen coordinates.
    if (window_) p = win::screen_to_client(window_, p);
    point = {p.x, p.y};
}

PlugOffscreen::PlugOffscreen(PlugFrame* frame, int32_t width, int32_t height, PlugColor background)
    : PlugDrawContext(frame, {}, {}), height_(height), width_(width), background(background) {
    const win::WinId source = frame ? frame->systemWindow() : win::WinId{};
    const gfx::DcId windowDc = win::get_dc(source);
    openSurface(windowDc);
    // The bitmap is made from the window's device and not from the new memory device, which starts
    // with a monochrome bitmap and would yield a monochrome surface.
    memoryBitmap = gfx::bitmap_compatible(windowDc, width, height);
    win::release_dc(source, windowDc);
    ownsBitmap = true;
    if (memoryBitmap) oldBitmap = gfx::select(device_, memoryBitmap);
    setFillColor(background);
    setFrameColor(background);
    // fillRect leaves out row 0 and column 0, so the outline drawn next in the same colour is
    // needed to cover the whole surface.
    fillRect({0, 0, width, height});
    drawRect({0, 0, width, height});
}

PlugOffscreen::PlugOffscreen(PlugDrawContext* context, PlugBitmap* source)
    : PlugDrawContext(context ? context->frame() : nullptr, {}, {}), bitmap(source),
      height_(source ? source->height() : 20), width_(source ? source->width() : 20), background(kPlugBlack) {
    // The screen's device is fetched only when no context is given, and only then is it released
    // below; a context's device stays with its owner.
    const gfx::DcId screen = context ? gfx::DcId{} : win::get_dc({});
    const gfx::DcId compatible = context ? context->device() : screen;
    openSurface(compatible);
    memoryBitmap = gfx::bitmap_compatible(compatible, width_, height_);
    if (screen) win::release_dc({}, screen);
    ownsBitmap = true;
    if (memoryBitmap) oldBitmap = gfx::select(device_, memoryBitmap);
    if (bitmap) {
        // Held for the life of the surface and released in the destructor.
        bitmap->retain();
        bitmap->draw(this, {0, 0, width_, height_});
    } else {
        gfx::pat_blt(device_, 0, 0, width_, height_, gfx::rop::Blackness);
    }
}

void PlugOffscreen::openSurface(gfx::DcId compatible) { attach(gfx::dc_memory(compatible)); }

PlugOffscreen::~PlugOffscreen() {
    if (bitmap) bitmap->release();
    // detach clears device_, so the handle is kept here for the calls that follow. The order
    // matters: the surface bitmap is deselected, the pen, brush and font are restored while the
    // device exists, then the device goes, and the bitmap last.
    const gfx::DcId memory = device_;
    if (oldBitmap) gfx::select(memory, oldBitmap);
    detach();
    gfx::dc_delete(memory);
    if (ownsBitmap && memoryBitmap) gfx::object_delete(memoryBitmap);
}

void PlugOffscreen::copyTo(PlugDrawContext* destination, const PlugRect& destRect, PlugPoint srcOffset) {
    if (!destination) return;
    gfx::bit_blt(destination->device(), destRect.left, destRect.top, destRect.width(), destRect.height(), device_,
                 srcOffset.x, srcOffset.y, gfx::rop::SrcCopy);
}
