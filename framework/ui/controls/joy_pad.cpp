/*
 * Implements a two-axis pad whose handle position shows two values, and a variant that draws it
 * with bitmaps. The axis values are separate from the value every control has; the pad holds a
 * reference to each and is a dependent of both. A drag writes the values, their notifications
 * reach update(), and refresh() moves the handle. The place last drawn is kept in lastX_ and
 * lastY_, so that refresh() can erase just the old handle. The variant replaces only the two
 * drawing steps, drawBackground and drawHandle, and the handle size.
 */
#include "framework/ui/controls/joy_pad.h"

#include <cmath>
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/ui/controls/bitmap_refs.h"
#include "framework/ui/drawing/bitmap.h"
#include "framework/ui/drawing/brush.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/values/value.h"

namespace {

constexpr int32_t kPadHandleSize = 16;   // pixels
constexpr int32_t kPadFrameMargin = 2;   // pixels of the framed style's border
constexpr int32_t kPadFaceBrush = 12;    // scheme brush of the button face
constexpr int32_t kPadHandleBrush = 0;
constexpr int32_t kPadFrameKind = 6;     // sunken face
constexpr int32_t kPadHandleKind = 3;    // raised face
constexpr uint32_t kPadSharedBackground = 0x100;  // view flag: the panel shows the background

// The touch or the release: the value sent as it stands.
void sendPadValue(UValue* value)
{
    value->setValueByUser(value->getValue());
}

}  // namespace

// ---- UJoyPad

CM_DEFINE_CLASS(UJoyPad, 0);

UJoyPad::UJoyPad()
    : style_(0), handleSize_(kPadHandleSize), lastX_(0.0f), lastY_(0.0f), xValue_(nullptr), yValue_(nullptr)
{
}

// The null given to the base makes it create its own 0..100 value, which does not drive the
// handle.
UJoyPad::UJoyPad(const URect& frame, UValue* xValue, UValue* yValue, int style)
    : UControl(frame, nullptr, static_cast<UValue*>(nullptr)),
      style_(style),
      handleSize_(kPadHandleSize),
      lastX_(0.0f),
      lastY_(0.0f),
      xValue_(nullptr),
      yValue_(nullptr)
{
    bindValues(xValue, yValue);
    UJoyPad::initialize();
}

UJoyPad::UJoyPad(const UJoyPad& other)
    : UControl(other),
      style_(other.style_),
      handleSize_(other.handleSize_),
      lastX_(other.lastX_),
      lastY_(other.lastY_),
      xValue_(nullptr),
      yValue_(nullptr)
{
    bindValues(other.xValue_, other.yValue_);
}

UJoyPad::~UJoyPad()
{
    // Mirrors bindValues: either axis may be null, and one value used for both axes is released
    // twice, as it was retained twice.
    for (UValue* value : {xValue_, yValue_}) {
        if (value != nullptr) {
            value->removeDependent(this);
            value->release();
        }
    }
}

void UJoyPad::bindValues(UValue* xValue, UValue* yValue)
{
    xValue_ = xValue;
    yValue_ = yValue;
    for (UValue* value : {xValue_, yValue_}) {
        if (value != nullptr) {
            value->addRef();
            value->addDependent(this);
        }
    }
}

bool UJoyPad::initialize()
{
    handleSize_ = kPadHandleSize;
    boundsFromFrame();
    setWantsFocus(true);
    return true;
}

void UJoyPad::boundsFromFrame()
{
    // A framed pad of 100 by 80 gets bounds 2,2 to 98,78, leaving the border outside the area
    // where the handle travels.
    const int32_t b = (style_ & kFramed) != 0 ? kPadFrameMargin : 0;
    setBounds(URect(b, b, getFrame().width() - b, getFrame().height() - b));
}

int32_t UJoyPad::getHandleSize() const
{
    return handleSize_;
}

void UJoyPad::setHandleSize(int32_t size)
{
    handleSize_ = size;
}

void UJoyPad::handleRect(URect& out, float nx, float ny)
{
    // Travel is the pad's size less the handle's. With width 116, handle 16 and nx 0.5 the left
    // edge is 100 * 0.5 = 50 and the right edge 50 + 17 = 67; drawHandle later insets this by one
    // pixel on each side.
    const auto left = static_cast<int32_t>(static_cast<float>(getWidth() - handleSize_) * nx);
    const auto top = static_cast<int32_t>(static_cast<float>(getHeight() - handleSize_) * ny);
    out.set(left, top, left + handleSize_ + 1, top + handleSize_ + 1);
}

void UJoyPad::currentPlace(float& nx, float& ny) const
{
    nx = xValue_ != nullptr ? xValue_->getNormalized() : 0.0f;
    ny = yValue_ != nullptr ? yValue_->getNormalized() : 0.0f;
}

bool UJoyPad::draw(const URect& rect)
{
    UDrawPort port(this);
    float nx = 0.0f;
    float ny = 0.0f;
    currentPlace(nx, ny);
    drawBackground(port, rect, false);
    URect handle;
    handleRect(handle, nx, ny);
    drawHandle(port, handle, false);
    // Remembered for refresh(), which erases the handle at this place.
    lastX_ = nx;
    lastY_ = ny;
    return true;
}

bool UJoyPad::drawContent(const URect&)
{
    if ((style_ & kFramed) == 0)
        return true;
    UDrawPort port(this);
    // The border lies outside the bounds, so it can be reached only in frame coordinates.
    port.useFrameCoordinates();
    UScheme& scheme = control_scheme();
    port.setBrush(scheme.brush(kPadFaceBrush));
    port.fillRect(getFrameSize());
    scheme.drawFrame(port, getFrameSize(), kPadFrameKind, nullptr);
    return true;
}

bool UJoyPad::refresh(const URect& rect)
{
    if (!isShown())
        return true;
    if (isDeferredDraw()) {
        invalidate(rect);
        return true;
    }
    float nx = 0.0f;
    float ny = 0.0f;
    currentPlace(nx, ny);
    URect before;
    URect after;
    handleRect(before, lastX_, lastY_);
    handleRect(after, nx, ny);
    // Compares pixels, not values: a change too small to shift the handle draws nothing. The old
    // place may stay in lastX_ and lastY_, since it still gives the rectangle on screen.
    if (before == after)
        return true;
    UDrawPort port(this);
    // The background must come first, because the old and new handle rectangles can overlap.
    drawBackground(port, before, true);
    drawHandle(port, after, true);
    lastX_ = nx;
    lastY_ = ny;
    return true;
}

void UJoyPad::update(CmObject* subject, int32_t code)
{
    // The base acts on its own value only; changes of the two axis values are picked up below.
    UControl::update(subject, code);
    if (subject != nullptr && (subject == xValue_ || subject == yValue_))
        refresh(getLocalBounds());
}

void UJoyPad::drawBackground(UDrawDevice& port, const URect& rect, bool)
{
    port.setBrush(UBrush(control_scheme().colour(kPadFaceBrush)));
    port.fillRect(rect);
}

void UJoyPad::drawHandle(UDrawDevice& port, const URect& rect, bool)
{
    UScheme& scheme = control_scheme();
    port.setBrush(scheme.brush(kPadHandleBrush));
    URect face(rect);
    face.inset(1, 1);
    port.fillRect(face);
    scheme.drawFrame(port, face, kPadHandleKind, nullptr);
}

// Runs the whole drag before returning, processing other events inside its loop until the button
// is up. Both axes must be bound, otherwise the click is refused.
bool UJoyPad::mouseDown(const UPoint& point)
{
    if (xValue_ == nullptr || yValue_ == nullptr)
        return false;
    // The values and the pad stay alive whatever the events of the loop do.
    addRef();
    // Local copies make sure that the objects retained and locked here are the ones unlocked and
    // released at the end.
    UValue* xValue = xValue_;
    UValue* yValue = yValue_;
    xValue->addRef();
    yValue->addRef();

    const int32_t half = handleSize_ / 2;
    const auto w = static_cast<float>(getWidth() - handleSize_);
    const auto h = static_cast<float>(getHeight() - handleSize_);
    const auto rx = static_cast<float>(xValue->getMax() - xValue->getMin());
    const auto ry = static_cast<float>(yValue->getMax() - yValue->getMin());
    // Held as offsets from the minimum, like fx and fy below, so a touch exactly at the current
    // place sends no extra change.
    auto lastX = static_cast<float>(xValue->getValue() - xValue->getMin());
    auto lastY = static_cast<float>(yValue->getValue() - yValue->getMin());

    xValue->lock();
    sendPadValue(xValue);
    yValue->lock();
    sendPadValue(yValue);

    UPoint p(point);
    for (;;) {
        // A pad no larger than its handle along an axis has no travel there: that value stays.
        if (w > 0.0f) {
            // Subtracting half the handle centres it under the pointer. With a travel of 100, a
            // handle of 16 and a range of 0..200, p.x = 58 gives (58 - 8) * 200 / 100 = 100.
            const float fx = static_cast<float>(p.x - half) * rx / w;
            if (fx != lastX) {
                xValue->setValueByUser(UValue::toInt(double(xValue->getMin()) + fx));
                lastX = fx;
            }
        }
        if (h > 0.0f) {
            const float fy = static_cast<float>(p.y - half) * ry / h;
            if (fy != lastY) {
                yValue->setValueByUser(UValue::toInt(double(yValue->getMin()) + fy));
                lastY = fy;
            }
        }
        // Tested after the point is applied, so a short click still moves the values. Without a
        // controller, or when no further event can be processed, the drag ends here.
        if (getMouseButtons() == 0 || the_controller == nullptr || !the_controller->processNextEvent())
            break;
        p = getMouseLocal();
    }

    xValue->unlock();
    yValue->unlock();
    sendPadValue(xValue);
    sendPadValue(yValue);
    xValue->release();
    yValue->release();
    // May drop the last reference to the pad, so no member may be touched after it.
    release();
    return true;
}

// ---- UBitmapJoyPad

CM_DEFINE_CLASS(UBitmapJoyPad, 0);

UBitmapJoyPad::UBitmapJoyPad() : handle_(nullptr), background_(nullptr) {}

UBitmapJoyPad::UBitmapJoyPad(const URect& frame, UValue* xValue, UValue* yValue, UBitmap* handle,
                             UBitmap* background, const UPoint& offset)
    : UJoyPad(frame, xValue, yValue, 0), handle_(handle), background_(background), offset_(offset)
{
    // The pad takes its own references, so the caller may release its pictures; the destructor
    // gives these back.
    retain_bitmap(handle_);
    retain_bitmap(background_);
    // The base constructor has already set the default size, so this has to follow it. The
    // picture's width serves for both axes, which suits a square handle.
    if (handle_ != nullptr)
        setHandleSizeField(handle_->getWidth());
}

UBitmapJoyPad::UBitmapJoyPad(const UBitmapJoyPad& other)
    : UJoyPad(other), handle_(other.handle_), background_(other.background_), offset_(other.offset_)
{
    retain_bitmap(handle_);
    retain_bitmap(background_);
}

UBitmapJoyPad::~UBitmapJoyPad()
{
    release_bitmap(handle_);
    release_bitmap(background_);
}

void UBitmapJoyPad::drawBackground(UDrawDevice& port, const URect& rect, bool partial)
{
    // On a full draw the panel already shows the background through the pad. A partial draw still
    // has to paint, because it covers the old handle.
    if ((getFlags() & kPadSharedBackground) != 0 && !partial)
        return;
    if (background_ == nullptr)
        return;
    URect source(rect);
    // Maps pad coordinates to picture coordinates: with an offset of 30,0, the strip at x 10 is
    // copied from x 40 of the picture.
    source.offset(offset_.x, offset_.y);
    port.drawBitmap(*background_, source, rect, UBitmap::kModeOpaque);
}

void UBitmapJoyPad::drawHandle(UDrawDevice& port, const URect& rect, bool)
{
    // Drawn from the rectangle's corner without the base's inset; the transparent mode lets the
    // background show around the handle's shape.
    if (handle_ != nullptr)
        port.drawBitmapAt(*handle_, UPoint(rect.left, rect.top), UBitmap::kModeTransparent);
}
