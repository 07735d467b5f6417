#pragma once
// UDrawDevice: the abstract interface through which the toolkit draws. Concrete devices draw
// on a device context; a view never draws on one directly but through a short-lived draw port
// that maps its own coordinates into the device's.
//
// Rectangles passed to a drawing operation are half-open: the pixels filled run from left to
// right - 1 and from top to bottom - 1. Devices are reference counted; whoever stores one holds
// a reference.

#include "framework/core/object.h"
#include "framework/ui/rect.h"

class UDrawDevice : public FShared {
    CM_DECLARE_ABSTRACT_CLASS(UDrawDevice, FShared)
public:
    UDrawDevice();
    UDrawDevice(const UDrawDevice& other);
    ~UDrawDevice() override;

    // Fills the rectangle with the current brush.
    virtual bool fillRect(const URect& rect) = 0;
    // Fills the rectangle with the background brush of the window being drawn.
    virtual bool eraseRect(const URect& rect) = 0;
    // The clip rectangle, in device coordinates.
    virtual bool setClipRect(const URect& rect) = 0;
    virtual bool getClipRect(URect& out) = 0;
};
