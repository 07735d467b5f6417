#pragma once
// UDrawDevice: the abstract interface through which the toolkit draws. Concrete devices draw
// on a device context; a view never draws on one directly but through a short-lived draw port
// that maps its own coordinates into the device's.
//
// Device coordinates are signed 32-bit pixels, x to the right, y downward. Rectangles passed to
// a drawing operation are half-open: the pixels filled run from left to right - 1 and from top
// to bottom - 1. Colour indices name entries of the system colour table. Devices are reference
// counted; whoever stores one holds a reference. No operation reports failure: a device that
// cannot draw (no context, empty clip) leaves the pixels alone.
//
// A device starts with: position 0,0; clip -30000, -30000, 30000, 30000; pen entry 0, solid,
// width 1, mode 0; brush entry 1, mode 0, no pattern; the default font description.

#include <cstdint>
#include "framework/core/object.h"
#include "framework/ui/geometry/point.h"
#include "framework/ui/geometry/rect.h"

class UBitmap;
class UBrush;
class UFont;
class UPen;
class UPolygon;

// The measures of the selected font, pixels.
struct UFontMetrics {
    int32_t height = 0;   // full character cell
    int32_t ascent = 0;   // above the baseline, without the internal leading
    int32_t descent = 0;  // below the baseline
    int32_t leading = 0;  // external leading between lines
};

class UDrawDevice : public FShared {
    CM_DECLARE_ABSTRACT_CLASS(UDrawDevice, FShared)
public:
    // Bitmap drawing modes: transparent at the destination's corner, or an opaque copy.
    static constexpr int32_t kBitmapTransparent = 3;
    static constexpr int32_t kBitmapOpaque = 4;
    // Text alignment codes of drawStringInRect.
    static constexpr int32_t kAlignLeft = 0x1;
    static constexpr int32_t kAlignRight = 0x2;
    static constexpr int32_t kAlignTop = 0x100;
    static constexpr int32_t kAlignBottom = 0x200;

    UDrawDevice();
    UDrawDevice(const UDrawDevice& other);
    ~UDrawDevice() override;

    // A line with the current pen from the current position to the point, which becomes the
    // current position. A solid pen leaves the end pixel of a slanted line unset and paints both
    // ends of a thin horizontal or vertical one; a dotted pen sets every second pixel.
    virtual void lineTo(const UPoint& point) = 0;
    virtual void moveTo(const UPoint& point) = 0;
    // Adds the distance to the current position.
    virtual void moveBy(const UPoint& distance) = 0;
    // count integers in groups of four (x1, y1, x2, y2): count / 4 separate segments; the
    // current position is neither used nor changed.
    virtual void polyline(int32_t* coordinates, int32_t count) = 0;
    // Fills with the background.
    virtual void eraseRect(const URect& rect) = 0;
    // Outlines along left, top, right - 1 and bottom - 1 with the current pen.
    virtual void frameRect(const URect& rect) = 0;
    // Fills with the current brush, tiling its pattern bitmap from the top-left corner.
    virtual void fillRect(const URect& rect) = 0;
    // Sets the brush to entry 0 in mode 2 (not-xor), then fills as fillRect does; the brush
    // keeps these settings.
    virtual void invertRect(const URect& rect) = 0;
    // Outlines the ellipse inscribed in the rectangle.
    virtual void frameOval(const URect& rect) = 0;
    // Fills with the brush's colour; the pattern is not used.
    virtual void paintRect(const URect& rect) = 0;
    // Lines from the first point through each following one; not closed.
    virtual void framePolygon(const UPolygon& polygon) = 0;
    // Fills outline included in the brush's colour; nothing when a coordinate lies outside
    // -32000..32000. The pen is a solid 1-pixel pen in mode 0 of its old colour afterwards.
    virtual void fillPolygon(const UPolygon& polygon) = 0;
    // A solid 1-pixel pen in mode 0 of the entry.
    virtual void setPenColor(int32_t index) = 0;
    virtual void setPen(const UPen& pen) = 0;
    // A brush of the entry in mode 0 without pattern.
    virtual void setFillColor(int32_t index) = 0;
    virtual void setBrush(const UBrush& brush) = 0;
    virtual void setFont(const UFont& font) = 0;
    // Left edge at x, baseline at y, in the font's colour; nothing when x lies outside
    // -32768..32767.
    virtual void drawString(const char* text, const UPoint& point) = 0;
    // Placed in the rectangle by the alignment code; cut only at the clip.
    virtual void drawStringInRect(const char* text, const URect& rect, int32_t alignment,
                                  int32_t margin) = 0;
    // The code's bytes, low byte first, up to the first zero byte.
    virtual void drawChar(int32_t character, const UPoint& point) = 0;
    virtual int32_t stringWidth(const char* text) = 0;
    // 0, 0, text width, font height.
    virtual void getStringRect(const char* text, URect& out) = 0;
    virtual void getFontMetrics(UFontMetrics& out) = 0;
    // The source part of the bitmap into the destination by the bitmap's own drawing.
    virtual void drawBitmap(UBitmap& bitmap, const URect& source, const URect& destination,
                            int32_t mode) = 0;
    // The whole bitmap at the point, unscaled.
    virtual void drawBitmapAt(UBitmap& bitmap, const UPoint& point, int32_t mode) = 0;
    // Moves the pixels inside the rectangle by the distance and has the uncovered part
    // redrawn at once.
    virtual void scrollRect(const URect& rect, const UPoint& distance) = 0;
    // No later drawing changes pixels outside the rectangle.
    virtual void setClipRect(const URect& rect) = 0;
    virtual void getClipRect(URect& out) = 0;

    // The names the view toolkit's own drawing code uses for two of the operations above.
    void fillRectNotXor(const URect& rect) { invertRect(rect); }
    void stringRect(const char* text, URect& out) { getStringRect(text, out); }

    // Measures on the shared measuring device (an offscreen on a 100 x 100 bitmap) with the
    // font set on it, so that text can be measured without a window: getStringRect,
    // getFontMetrics and stringWidth of that device.
    static void textBounds(const UFont& font, const char* text, URect& out);
    static void fontMetrics(const UFont& font, UFontMetrics& out);
    static int32_t textWidth(const UFont& font, const char* text);
    // The start-up and shut-down steps "UDrawDevice": make the measuring device (made on
    // first use as well, so measuring works before start-up); release it and its bitmap.
    static bool makeMeasuringDevice();
    static bool releaseMeasuringDevice();
};
