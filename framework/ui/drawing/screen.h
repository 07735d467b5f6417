#pragma once
// UScreen: the draw device on a window's client area, or on the whole display for the
// desktop. It registers itself as the draw device of its view, which counts as its first
// reference, and gives the registration back when it is destroyed (to the device the view had
// before, if any: ports open temporary screens on views that already have one). A device
// context obtained by the screen is returned exactly once: given back to the owner's window,
// or deleted for the desktop's display context.

#include "framework/ui/drawing/physical_draw_device.h"
#include "platform/gfx/types.h"

class UDesktop;
class UView;

class UScreen : public UPhysicalDrawDevice {
    CM_DECLARE_CLASS(UScreen, UPhysicalDrawDevice)
public:
    // No view and no context (the class factory's device; the toolkit does not use it).
    UScreen();
    // With a context given, the device uses it and does not own it; without one, it takes
    // the client context of the view's system window (the view must be a window) and owns it.
    UScreen(UView* view, plat::gfx::DcId dc);
    // The context of the whole display, owned; owner and draw device of the desktop.
    explicit UScreen(UDesktop* desktop);
    // The context, owner and drawing state, not registered with the view and never owning the
    // context, so that the context is returned once.
    UScreen(const UScreen& other);
    ~UScreen() override;

    bool ownsDC() const { return ownsDC_; }

private:
    bool ownsDC_;                 // obtained here, returned by the destructor
};
