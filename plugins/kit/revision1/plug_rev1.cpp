/*
 * Shows a plug-in editor's views in a child window and turns mouse presses into control values.
 * Window messages reach windowProc, which finds the frame through the window's user data and lets
 * it pass the work to its views in the order they were added. A control is dirty while its value
 * differs from the drawn one, and drawing makes the two equal. Dirty controls are redrawn by the
 * timer and also by the button poll of a drag, so the picture keeps up while the tracking loop
 * holds the thread.
 */
#include "plugins/kit/revision1/plug_rev1.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/gfx/gfx.h"
#include "platform/win/resources/module_res.h"
#include "platform/win/win.h"
#include "plugins/kit/orb_plugin.h"
#include "plugins/kit/toolkit/plug_bitmap.h"
#include "plugins/kit/toolkit/plug_draw_context.h"
#include "plugins/kit/toolkit/plug_frame.h"
#include "plugins/kit/toolkit/plug_knob.h"

namespace gfx = plat::gfx;
namespace win = plat::win;

namespace rev1 {

namespace {
constexpr uint32_t kRedrawTimer = 1;
constexpr uint32_t kRedrawPeriod = 50;  // ms
}  // namespace

PlugBitmap::PlugBitmap(int32_t resourceNumber) {
    // Only the low 16 bits name the resource, so 0x10001 loads number 1.
    bitmap = win::load_bitmap(orb_library_module(), plat::res::ResName(uint16_t(resourceNumber & 0xFFFF)));
    if (bitmap) {
        const gfx::Size s = gfx::bitmap_size(bitmap);
        width_ = s.cx;
        height_ = s.cy;
    }
}

PlugBitmap::~PlugBitmap() {
    mask.clear();
    if (bitmap) gfx::object_delete(bitmap);
}

void PlugBitmap::draw(PlugDrawContext* context, const PlugRect& rect, PlugPoint offset) {
    if (bitmap && context) plug_blit_bitmap(context->device(), bitmap, rect, offset);
}

// The mask is handed over by address and belongs to this object, so what the blit stores there can
// serve later draws.
void PlugBitmap::drawTransparent(PlugDrawContext* context, const PlugRect& rect, PlugPoint offset) {
    if (bitmap && context) plug_blit_transparent(context->device(), bitmap, &mask, width_, height_, rect, offset);
}

PlugDrawContext::PlugDrawContext(PlugFrame* frame, gfx::DcId device, win::WinId window)
    : device_(device), window_(window), frame_(frame) {}

PlugDrawContext::~PlugDrawContext() {
    // The device's own brush and font go back first: a selected object cannot be deleted.
    if (oldBrush) gfx::select(device_, oldBrush);
    if (oldFont) gfx::select(device_, oldFont);
    for (gfx::GdiId made : {brush, font})
        if (made) gfx::object_delete(made);
}

// Selects a new object that the context owns from then on. The first call keeps the device's own
// object in `original`; later calls leave that alone and delete the previous made one, which is
// possible only after the new one has replaced it in the device. A null object changes nothing, so
// a failed creation keeps the old brush or font.
void PlugDrawContext::choose(gfx::GdiId made, gfx::GdiId& slot, gfx::GdiId& original) {
    if (!made) return;
    const gfx::GdiId previous = gfx::select(device_, made);
    if (!original) original = previous;
    if (slot) gfx::object_delete(slot);
    slot = made;
}

void PlugDrawContext::fillRect(const PlugRect& rect) {
    // Without a fill colour set, the brush already selected in the device fills the rectangle.
    gfx::fill_rect(device_, rect.toGfx(), brush ? brush : gfx::current_object(device_, gfx::ObjKind::Brush));
}

void PlugDrawContext::setFillColor(PlugColor color) {
    // The background colour follows the fill colour, so opaque text gets a box of the same colour.
    gfx::set_bk_color(device_, color.colorRef());
    choose(gfx::brush_solid(color.colorRef()), brush, oldBrush);
}

void PlugDrawContext::setFontColor(PlugColor color) { gfx::set_text_color(device_, color.colorRef()); }

void PlugDrawContext::setFont(int32_t fontId) {
    const struct {
        int32_t size, weight;
    } fonts[] = {{13, 700}, {13, 400}, {10, 400}};
    if (fontId < 0 || fontId > 2) {
        // The system font is a stock object and must not be kept in `font`, which the destructor
        // deletes. It is selected first because the old font cannot be deleted while the device
        // still uses it.
        const gfx::GdiId previous = gfx::select(device_, gfx::stock(gfx::Stock::SystemFont));
        if (!oldFont) oldFont = previous;
        if (font) gfx::object_delete(font);
        font = {};
        fontSize_ = 0;
        return;
    }
    choose(gfx::font_create(plug_font_desc({"Arial", fonts[fontId].size, fonts[fontId].weight, 0x22}, fonts[fontId].size)),
           font, oldFont);
    fontSize_ = fonts[fontId].size;
}

void PlugDrawContext::drawString(const char* text, const PlugRect& rect, bool opaque) {
    const std::string_view s = text ? text : "";
    gfx::Size extent;
    gfx::text_extent(device_, s, &extent);
    gfx::set_bk_mode(device_, opaque ? gfx::BkMode::Opaque : gfx::BkMode::Transparent);
    const uint32_t align = gfx::set_text_align(device_, gfx::ta::Baseline);
    // A text 24 wide in a rectangle 40 wide starts 8 to the right of its left edge; a text wider
    // than the rectangle sticks out on both sides.
    gfx::text_out(device_, rect.left + (rect.width() - extent.cx) / 2, rect.bottom + (rect.height() - extent.cy) / 2, s);
    gfx::set_text_align(device_, align);
    gfx::set_bk_mode(device_, gfx::BkMode::Transparent);
}

int32_t PlugDrawContext::getMouseButtons() {
    if (frame_) frame_->redrawIfDirty(this);
    // The high bit of the asynchronous key state means that the button is down now, so a tracking
    // loop sees the release without handling any message.
    auto held = [](uint16_t vk) { return (win::async_key_state(vk) & 0x8000) != 0; };
    return (held(win::Vk::LButton) ? kPlugLeftButton : 0) | (held(win::Vk::MButton) ? kPlugMiddleButton : 0) |
           (held(win::Vk::RButton) ? kPlugRightButton : 0);
}

void PlugDrawContext::getMouseLocation(PlugPoint& point) {
    gfx::Point p = win::cursor_pos();
    // Without a window the point stays in screen coordinates.
    if (window_) p = win::screen_to_client(window_, p);
    point = {p.x, p.y};
}

void PlugControl::redrawIfDirty(PlugDrawContext* context) {
    if (drawnValue != value) {
        draw(context);
        // Set after draw, because some controls limit their value while drawing, and also for a
        // draw that does not mark itself as drawn.
        drawnValue = value;
    }
}

// During a drag the button poll redraws the control and so makes the values equal, which means
// that a mouse held still does not call the listener again and again.
void PlugControl::tellIfChanged() {
    if (listener && value != drawnValue) listener->valueChanged(this);
}

// Each failed step returns early and leaves childWindow null, while classHeld records whether the
// destructor has a class to release.
PlugFrame::PlugFrame(const PlugRect& size, void* parent) : PlugView(size), parentWindow(plug_window_of(parent)) {
    if (!parentWindow) return;
    classHeld = plug_acquire_frame_class(windowProc, false);
    if (!classHeld) return;
    win::CreateInfo info;
    info.class_name = plug_frame_class_name();
    info.title = "Window";
    info.style = win::Style::Child | win::Style::Visible;
    info.x = size.left;
    info.y = size.top;
    info.width = size.width();
    info.height = size.height();
    info.parent = parentWindow;
    info.instance = orb_library_module().v;
    childWindow = win::create_window(info);
    if (!childWindow) return;
    // Set once the window exists, so messages sent during its creation find no frame and get only
    // the default handling.
    win::set_window_long_ptr(childWindow, win::Gwl::UserData, reinterpret_cast<intptr_t>(this));
    win::set_timer(childWindow, kRedrawTimer, kRedrawPeriod);
}

PlugFrame::~PlugFrame() {
    if (childWindow) {
        // The timer and the pointer go before the window does, so messages sent while it is
        // destroyed no longer reach this frame. The class is released after that, since a class
        // cannot be unregistered while one of its windows exists.
        win::kill_timer(childWindow, kRedrawTimer);
        win::set_window_long_ptr(childWindow, win::Gwl::UserData, 0);
        win::destroy_window(childWindow);
    }
    if (classHeld) plug_release_frame_class();
    // The frame owns the views still in its list; the background is left to its owner.
    for (PlugView* view : views) delete view;
}

intptr_t PlugFrame::windowProc(win::WinId w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    auto* frame = reinterpret_cast<PlugFrame*>(win::window_long_ptr(w, win::Gwl::UserData));
    if (frame) {
        switch (msg) {
        case win::Msg::Paint: plug_frame_paint<PlugDrawContext>(frame, w); break;
        case win::Msg::Timer: {
            const gfx::DcId dc = win::get_dc(w);
            {
                // The inner scope ends the context before release_dc, because its destructor still
                // selects the old objects into the device.
                PlugDrawContext context(frame, dc, w);
                frame->redrawIfDirty(&context);
            }
            win::release_dc(w, dc);
            break;
        }
        case win::Msg::LButtonDown:
        case win::Msg::RButtonDown: plug_frame_press<PlugDrawContext>(frame, w, lp); break;
        default: break;
        }
    }
    return win::default_window_proc(w, msg, wp, lp);
}

void PlugFrame::draw(PlugDrawContext* context) {
    if (background) background->draw(context, {0, 0, background->width(), background->height()});
    for (PlugView* view : views) view->draw(context);
}

void PlugFrame::mouse(PlugDrawContext* context, PlugPoint where) {
    // A copy: a view's click may redraw, but never changes the list.
    const std::vector<PlugView*> hit = views;
    for (PlugView* view : hit)
        if (view->getViewSize().pointInside(where)) view->mouse(context, where);
}

void PlugFrame::redrawIfDirty(PlugDrawContext* context) {
    for (PlugView* view : views) view->redrawIfDirty(context);
}

// From here on the frame deletes the view, so it must come from new and be added only once.
bool PlugFrame::addView(PlugView* view) {
    if (!view) return false;
    views.push_back(view);
    return true;
}

// Takes the view out without deleting it, so the caller owns it again. The answer is true even if
// the view was not in the list.
bool PlugFrame::removeView(PlugView* view) {
    views.erase(std::remove(views.begin(), views.end(), view), views.end());
    return true;
}

void PlugValueDisplay::draw(PlugDrawContext* context) {
    char text[32];
    std::snprintf(text, sizeof text, "%2.2f", double(value));
    context->setFillColor(backColor);
    context->fillRect(size);
    context->setFontColor(fontColor);
    context->setFont(fontId);
    context->drawString(text, size);
    drawn();
}

PlugKnob::PlugKnob(const PlugRect& size, PlugControlListener* listener, int32_t tag, PlugBitmap* background,
                   PlugBitmap* handle, PlugPoint backgroundOffset)
    : PlugControl(size, listener, tag), inset(handle ? handle->width() / 2 : 5), background(background),
      handle(handle), offset(backgroundOffset) {}

void PlugKnob::valueToPoint(PlugPoint& point) const {
    point = plug_knob_value_to_point(value, vmin, vmax, size.width() / 2.0 - inset, inset);
}

float PlugKnob::valueFromPoint(PlugPoint p) const {
    return plug_knob_value_from_point(p, vmin, vmax, size.width() / 2.0 - inset, inset);
}

void PlugKnob::draw(PlugDrawContext* context) {
    if (background) background->draw(context, size, offset);
    if (handle) {
        PlugPoint p;
        valueToPoint(p);
        // The point counts from the view's corner and marks the middle of the handle, so the inset
        // is taken off to reach its top left corner.
        const int32_t left = size.left + p.x - inset, top = size.top + p.y - inset;
        handle->drawTransparent(context, {left, top, left + handle->width(), top + handle->height()});
    }
    drawn();
}

void PlugKnob::mouse(PlugDrawContext* context, PlugPoint where) {
    track(context, where, [&](PlugPoint p) { return valueFromPoint({p.x + inset - size.left, p.y + inset - size.top}); });
}

}  // namespace rev1
