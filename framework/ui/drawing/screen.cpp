/*
 * Opens a draw device on a window or the whole display and returns its device context at the end.
 * The constructors set the owner, obtain or adopt a context, then bind to the owner; the
 * destructor works from the same owner to choose how to return it. ownsDC_ carries that duty
 * between them.
 */
#include "framework/ui/drawing/screen.h"

#include "framework/core/class_registry.h"
#include "framework/ui/windows/desktop.h"
#include "framework/ui/views/view.h"
#include "framework/ui/windows/window.h"
#include "platform/gfx/dc.h"
#include "platform/win/painting/paint.h"

namespace gfx = plat::gfx;

namespace {

plat::win::WinId systemWindowOf(UView* view)
{
    auto* window = view != nullptr ? dynamic_cast<UWindow*>(view->getWindow()) : nullptr;
    return window != nullptr ? window->getHWND() : plat::win::WinId{};
}

}  // namespace

CM_DEFINE_CLASS(UScreen, 0);

UScreen::UScreen() : ownsDC_(false) {}

UScreen::UScreen(UView* view, gfx::DcId dc) : UScreen()
{
    // The owner is set even when no context is found, because the destructor and bindToOwner
    // depend on it.
    setOwner(view);
    if (dc) {
        setHDC(dc);
    } else if (view != nullptr) {
        auto* window = dynamic_cast<UWindow*>(view);
        const gfx::DcId client =
            window != nullptr ? plat::win::get_dc(window->getHWND()) : gfx::DcId{};
        if (client) {
            setHDC(client);
            // Set after a context was really obtained, so the destructor has nothing to return
            // otherwise.
            ownsDC_ = true;
        }
    }
    bindToOwner();
}

UScreen::UScreen(UDesktop* desktop) : UScreen()
{
    setOwner(desktop);
    const gfx::DcId display = gfx::dc_display();
    if (display) {
        setHDC(display);
        ownsDC_ = true;
    }
    bindToOwner();
}

UScreen::UScreen(const UScreen& other)
    : UPhysicalDrawDevice(other), ownsDC_(false)
{
}

UScreen::~UScreen()
{
    // Runs while the context is still held; the owner is read before unbindFromOwner for the same
    // reason of order.
    releaseObjects();
    UView* owner = getOwner();
    if (ownsDC_) {
        const gfx::DcId dc = getHDC();
        // A display context was created and must be deleted, while a window's context is released
        // to its window.
        if (owner != nullptr && owner->isKindOf("UDesktop")) {
            gfx::dc_delete(dc);
        } else {
            const plat::win::WinId window = systemWindowOf(owner);
            if (window)
                plat::win::release_dc(window, dc);
        }
        ownsDC_ = false;
    }
    unbindFromOwner();
}
