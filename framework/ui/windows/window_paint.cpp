#include "framework/ui/windows/window_paint.h"

#include <new>
#include "framework/core/controller.h"
#include "framework/ui/windows/desktop.h"
#include "framework/ui/drawing/offscreen.h"
#include "framework/ui/drawing/physical_draw_device.h"
#include "framework/ui/drawing/screen.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/windows/window.h"
#include "platform/gfx/objects.h"
#include "platform/win/painting/paint.h"

namespace win = plat::win;

namespace {

// One paint at a time, and the region kept for its duration.
bool gPainting = false;
plat::gfx::GdiId gPaintRegion;  // the update region while a paint is under way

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

UDrawDevice* make_window_screen(UWindow* window)
{
    // Without a system window a screen would take the context of the whole display.
    if (window == nullptr || !window->getHWND())
        return nullptr;
    return new (std::nothrow) UScreen(window, plat::gfx::DcId{});
}

UDrawDevice* make_desktop_screen(UDesktop* desktop)
{
    return desktop != nullptr ? new (std::nothrow) UScreen(desktop) : nullptr;
}

bool paint_window(UWindow& window, bool useOffscreen)
{
    if (!window.isDrawn() && (window.getStyle() & UWindow::kNoFirstFocus) == 0 &&
        isFrontDocument(window)) {
        if (window.getFocusView() == nullptr)
            window.setFocusView(window.firstFocusable());
        if (the_controller != nullptr)
            the_controller->setFocusView(&window);
    }
    const win::WinId hwnd = window.getHWND();
    if (!hwnd || gPainting)
        return false;
    win::PaintInfo record;
    if (window.isDeferredDraw()) {
        // Nothing is drawn; the update is taken off all the same, or the system would ask
        // again at once and for ever. The window draws whole when the deferral ends.
        win::begin_paint(hwnd, &record);
        win::end_paint(hwnd, record);
        return false;
    }
    gPainting = true;
    UDrawDevice* aside = window.boundDrawDevice();
    window.bindDrawDevice(nullptr);
    gPaintRegion = plat::gfx::rgn_rect({0, 0, 0, 0});
    win::update_rgn(hwnd, gPaintRegion, false);
    const plat::gfx::DcId dc = win::begin_paint(hwnd, &record);
    // The screen binds itself to the window for the paint.
    auto* screen = new (std::nothrow) UScreen(&window, dc);
    URect rect;
    rect.setFromRECT(record.paint);
    if (screen != nullptr && !rect.isEmpty()) {
        screen->setClipRect(rect);
        UOffscreen* offscreen = nullptr;
        if (useOffscreen) {
            // An offscreen that initialises becomes the window's device until it goes.
            offscreen = new (std::nothrow) UOffscreen(&window, rect);
            if (offscreen != nullptr && !offscreen->initialize()) {
                offscreen->release();
                offscreen = nullptr;
            }
        }
        fillBackground(window, rect);
        window.drawAll(rect);
        if (offscreen != nullptr) {
            offscreen->copyTo(screen);
            offscreen->release();
        }
    }
    if (screen != nullptr)
        screen->release();
    win::end_paint(hwnd, record);
    plat::gfx::object_delete(gPaintRegion);
    gPaintRegion = plat::gfx::GdiId{};
    window.bindDrawDevice(aside);
    if (auto* physical = dynamic_cast<UPhysicalDrawDevice*>(aside))
        physical->forgetSelectedClip();
    gPainting = false;
    return true;
}

plat::gfx::GdiId paint_update_region()
{
    return gPainting ? gPaintRegion : plat::gfx::GdiId{};
}

void paint_window_area(UWindow& window, const URect& area)
{
    // One port over the whole paint, so that the tree draws on the same screen device.
    UDrawPort port(&window);
    port.setClipRect(area);
    port.setBrush(window.getBackground());
    port.fillRect(area);
    window.drawAll(area);
}
