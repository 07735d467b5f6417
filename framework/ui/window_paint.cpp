/*
 * Paints a toolkit window in answer to a system paint request, or redraws a given area directly,
 * filling the background before the window draws its content. paint_window may first settle the
 * focus of the front document window, then runs one begin/end paint cycle under gPainting;
 * paint_window_area uses neither the flag nor the cycle. The screen device makers answer null, and
 * the scheme helpers allow for a scheme that is not there.
 */
#include "framework/ui/window_paint.h"

#include "framework/core/controller.h"
#include "framework/ui/desktop.h"
#include "framework/ui/draw_port.h"
#include "framework/ui/scheme.h"
#include "framework/ui/window.h"
#include "platform/gfx/objects.h"
#include "platform/win/paint.h"

namespace win = plat::win;

namespace {

// One paint at a time: the paint record and the region kept for its duration.
win::PaintInfo gPaintRecord;
bool gPainting = false;

bool isFrontDocument(UWindow& window)
{
    return gDesktop != nullptr && gDesktop->getFrontDocWindow() == &window;
}

void fillBackground(UWindow& window, const URect& rect)
{
    UDrawPort port(&window);
    port.setBrush(window.getBackground());
    port.fillRect(rect);
}

}  // namespace

UBrush scheme_background_brush()
{
    return the_scheme != nullptr ? UBrush(the_scheme->brush(12)) : UBrush();
}

void scheme_reload_colors()
{
    if (the_scheme != nullptr)
        the_scheme->reloadColors();
}

UDrawDevice* make_window_screen(UWindow*)
{
    return nullptr;
}

UDrawDevice* make_desktop_screen(UDesktop*)
{
    return nullptr;
}

bool paint_window(UWindow& window, bool)
{
    // Runs before the refusal below, so the focus is settled even when this call then paints
    // nothing.
    if (!window.isDrawn() && (window.getStyle() & UWindow::kNoFirstFocus) == 0 &&
        isFrontDocument(window)) {
        if (window.getFocusView() == nullptr)
            window.setFocusView(window.firstFocusable());
        if (the_controller != nullptr)
            the_controller->setFocusView(&window);
    }
    // A nested call must be refused: it would overwrite the shared paint record before end_paint
    // has used it.
    if (window.isDeferredDraw() || !window.getHWND() || gPainting)
        return false;
    gPainting = true;
    // The bound device is set aside so that the window has none while it draws here; the caller's
    // binding is put back at the end.
    UDrawDevice* aside = window.boundDrawDevice();
    window.bindDrawDevice(nullptr);
    const plat::gfx::GdiId region = plat::gfx::rgn_rect({0, 0, 0, 0});
    win::update_rgn(window.getHWND(), region, false);
    win::begin_paint(window.getHWND(), &gPaintRecord);
    URect rect;
    rect.setFromRECT(gPaintRecord.paint);
    // An empty rectangle skips the drawing but still goes on to end_paint, which must pair with
    // begin_paint.
    if (!rect.isEmpty()) {
        fillBackground(window, rect);
        window.drawAll(rect);
    }
    win::end_paint(window.getHWND(), gPaintRecord);
    plat::gfx::object_delete(region);
    window.bindDrawDevice(aside);
    gPainting = false;
    return true;
}

void paint_window_area(UWindow& window, const URect& area)
{
    fillBackground(window, area);
    window.drawAll(area);
}
