#pragma once
// UDrawPort: a short-lived draw device that a view opens for one drawing pass. It takes
// coordinates in the view's content coordinates, maps them through its transform (the view's
// offset in its window, scale 1,1 unless scaleBy changes it) and passes them to the real device
// of the view's window.
//
// Invariant: while a port lives, the device's clip is the port's clip (the part of the view
// that its ancestors leave visible, cut to the clip in force when it opened) or a part of it
// that a caller set, in device coordinates; the clip the device had before is put back when the
// port ends, so ports nest. A port on a view in no window has no device and draws nothing; its
// queries answer 0 and empty rectangles.

#include "framework/ui/drawing/draw_device.h"
#include "framework/ui/geometry/point.h"
#include "framework/ui/geometry/rect.h"
#include "framework/ui/geometry/transform_2d.h"

class UDesktop;
class UView;

class UDrawPort : public UDrawDevice {
    CM_DECLARE_CLASS(UDrawPort, UDrawDevice)
public:
    // An empty port with no view and no device.
    UDrawPort();
    // Opens a port on the view for drawing into the view's window.
    explicit UDrawPort(UView* view);
    // Opens a port on the view that draws into the device, an offscreen made for the view;
    // takes over the caller's reference. A device that does not initialise is released at
    // once and the port draws on the view's window instead. When the port ends it copies the
    // offscreen's picture to the screen.
    UDrawPort(UView* view, UDrawDevice* device);
    // Draws on the whole display through a new screen device of the desktop, without offset,
    // clipped to the desktop's bounds.
    explicit UDrawPort(UDesktop* desktop);
    // Takes its own reference to the device.
    UDrawPort(const UDrawPort& other);
    UDrawPort& operator=(const UDrawPort&) = delete;
    // Puts the saved clip back on the device, copies an offscreen's picture out, and
    // releases the device.
    ~UDrawPort() override;

    UView* getView() const { return view_; }
    // No reference is added.
    UDrawDevice* getDevice() const { return device_; }
    // The shift from the port's coordinates to the device's, pixels.
    UPoint getOffset() const { return UPoint(transform_.offsetX, transform_.offsetY); }
    // The visible part of the view in the port's coordinates.
    const URect& getClip() const { return clip_; }
    bool isOriginAtFrame() const { return frameOrigin_; }
    bool ownsOffscreen() const { return ownsOffscreen_; }

    // After the view moved: the transform, the device and the clip follow the view again.
    void resync();

    void lineTo(const UPoint& point) override;
    void moveTo(const UPoint& point) override;
    void moveBy(const UPoint& distance) override;
    // Maps the caller's array in place: it holds device coordinates afterwards.
    void polyline(int32_t* coordinates, int32_t count) override;
    void eraseRect(const URect& rect) override;
    void frameRect(const URect& rect) override;
    void fillRect(const URect& rect) override;
    void invertRect(const URect& rect) override;
    void frameOval(const URect& rect) override;
    void paintRect(const URect& rect) override;
    // A copy shifted by the offset; polygons are not scaled.
    void framePolygon(const UPolygon& polygon) override;
    void fillPolygon(const UPolygon& polygon) override;
    void setPenColor(int32_t index) override;
    void setPen(const UPen& pen) override;
    void setFillColor(int32_t index) override;
    void setBrush(const UBrush& brush) override;
    // A copy whose size is multiplied by scaleY.
    void setFont(const UFont& font) override;
    void drawString(const char* text, const UPoint& point) override;
    void drawStringInRect(const char* text, const URect& rect, int32_t alignment,
                          int32_t margin) override;
    void drawChar(int32_t character, const UPoint& point) override;
    int32_t stringWidth(const char* text) override;
    void getStringRect(const char* text, URect& out) override;
    void getFontMetrics(UFontMetrics& out) override;
    // The source rectangle is in bitmap pixels and passes unchanged.
    void drawBitmap(UBitmap& bitmap, const URect& source, const URect& destination,
                    int32_t mode) override;
    void drawBitmapAt(UBitmap& bitmap, const UPoint& point, int32_t mode) override;
    // The distance passes unchanged.
    void scrollRect(const URect& rect, const UPoint& distance) override;
    // Cut to the port's clip, then mapped.
    void setClipRect(const URect& rect) override;
    // The device's clip mapped back into the port's coordinates; empty without a device.
    void getClipRect(URect& out) override;

    // Undoes useFrameCoordinates; nothing when it is not in force.
    virtual void restoreBoundsOrigin();
    // Local 0,0 at the view's frame corner whatever its scroll position; the clip becomes
    // the visible frame area. Nothing when already in force.
    virtual void useFrameCoordinates();
    // The same, under the name the controls call.
    void setOriginToFrame() { useFrameCoordinates(); }
    virtual UTransform2D& getTransform();
    // Multiplies the factors.
    virtual void scaleBy(const UPoint& factors);
    virtual void getScale(UPoint& out);
    // Puts the device's font (or brush) state into its context now, for callers that draw on
    // that context themselves.
    virtual void selectFontOnDevice();
    virtual void selectBrushOnDevice();

private:
    // Steps shared by the constructors: the transform, the device's saved clip and the clip.
    void open();
    // The visible area (content or frame) cut to the saved clip, set on the device.
    void clipToVisible();
    // The offscreen's area to the screen through the parent's device, or a new screen on a
    // view without parent, clipped to the saved clip.
    void copyOffscreenOut();
    UPoint mapped(const UPoint& point) const;
    URect mapped(const URect& rect) const;

    UView* view_;             // not counted: a port lives for one pass
    bool frameOrigin_;        // useFrameCoordinates in force
    bool ownsOffscreen_;      // the device is an offscreen copied out at the end
    URect savedDeviceClip_;   // device coordinates
    URect clip_;              // port coordinates
    UTransform2D transform_;
    UDrawDevice* device_;     // counted; null when the view is in no window
};
