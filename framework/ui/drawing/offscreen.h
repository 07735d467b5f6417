#pragma once
// UOffscreen: the draw device on a memory device context: either on the shared screen-sized
// bitmap, in window coordinates, from which a view's area is copied to its window afterwards
// (flicker-free redrawing), or on a given bitmap to build a picture.
//
// The shared bitmap is made once at start-up by the classic window layer when offscreen
// drawing is enabled (createSharedBitmap); without it every view offscreen fails to
// initialise and callers draw directly on the window. Only one offscreen can draw into the
// shared bitmap at a time: a bitmap is selected into one context only.

#include "framework/ui/drawing/physical_draw_device.h"
#include "framework/ui/geometry/rect.h"
#include "platform/gfx/types.h"

class UBitmap;
class UView;

class UOffscreen : public UPhysicalDrawDevice {
    CM_DECLARE_CLASS(UOffscreen, UPhysicalDrawDevice)
public:
    // No owner, empty area, no bitmap, no context.
    UOffscreen();
    // For the rectangle (local coordinates) of the view: the area is the rectangle moved by
    // the view's offset in its window; initialize makes the context.
    UOffscreen(UView* view, const URect& rect);
    // Draws into the bitmap (not counted: the caller keeps it alive): area 0, 0, width,
    // height, a memory context compatible with the document area's with the bitmap selected.
    explicit UOffscreen(UBitmap* bitmap);
    // The area and the bitmap pointer; the copy has no context and no registration of its own
    // (initialize makes them), so that each context is deleted once.
    UOffscreen(const UOffscreen& other);
    // Deletes the context (not the bitmap selected into it) and gives the view's
    // registration back.
    ~UOffscreen() override;

    // True at once when there is a context; false without shared bitmap or when it cannot be
    // selected; otherwise a memory context with the shared bitmap, registered as the owner's
    // draw device.
    bool initialize() override;
    // The area from this context to the same coordinates of the target's; false without
    // target, true without drawing for an empty area.
    bool copyTo(UPhysicalDrawDevice* target);

    const URect& getArea() const { return area_; }
    UBitmap* getBitmap() const { return bitmap_; }

    // The shared bitmap: compatible with the display, as large as the screen, filled with the
    // system window colour. False when it cannot be made (then there is none).
    static bool createSharedBitmap();
    static void destroySharedBitmap();
    static plat::gfx::GdiId sharedBitmap();

private:
    // A memory context compatible with the document area's client context.
    static plat::gfx::DcId makeMemoryContext();

    URect area_;                  // window coordinates, or the bitmap's bounds
    UBitmap* bitmap_;             // not counted; null for a view's offscreen
};
