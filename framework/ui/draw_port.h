#pragma once
// UDrawPort: a short-lived draw device that a view opens for one drawing pass. It takes
// coordinates in the view's content coordinates, shifts them by the view's offset in its
// window and passes them to the real device of the view's window.
//
// Invariant: while a port lives, the device's clip is the port's clip (the part of the view
// that its ancestors leave visible) or a part of it that a caller set, in device coordinates;
// the clip the device had before is put back when the port ends. A port on a view in no window
// has no device and draws nothing.

#include "framework/ui/draw_device.h"
#include "framework/ui/point.h"
#include "framework/ui/rect.h"

class UView;

class UDrawPort : public UDrawDevice {
    CM_DECLARE_CLASS(UDrawPort, UDrawDevice)
public:
    // An empty port with no view and no device.
    UDrawPort();
    // Opens a port on the view for drawing into the view's window.
    explicit UDrawPort(UView* view);
    // Takes its own reference to the device.
    UDrawPort(const UDrawPort& other);
    UDrawPort& operator=(const UDrawPort&) = delete;
    // Puts the saved clip back on the device and releases it.
    ~UDrawPort() override;

    UView* getView() const { return view_; }
    // No reference is added.
    UDrawDevice* getDevice() const { return device_; }
    // The shift from the port's coordinates to the device's, pixels.
    const UPoint& getOffset() const { return offset_; }
    // The visible part of the view in the port's coordinates.
    const URect& getClip() const { return clip_; }

    bool fillRect(const URect& rect) override;
    bool eraseRect(const URect& rect) override;
    // Cut to the port's clip, then mapped.
    bool setClipRect(const URect& rect) override;
    // The device's clip mapped back into the port's coordinates; empty without a device.
    bool getClipRect(URect& out) override;

private:
    URect toDevice(const URect& rect) const;

    UView* view_;             // not counted: a port lives for one pass
    URect savedDeviceClip_;   // device coordinates
    URect clip_;              // port coordinates
    UPoint offset_;           // pixels added to port coordinates
    UDrawDevice* device_;     // counted; null when the view is in no window
};
