/*
 * Forwards drawing calls to a real device after mapping coordinates from a view's system into the
 * device's. Opening a port fetches the device, saves its clip and narrows it to the visible part
 * of the view; the destructor undoes this in reverse and, for an offscreen, copies the picture out
 * first. The transform, the port's clip and the saved clip are shared by nearly all of this, so
 * the transform must be right before a clip is set. Without a device, drawing calls do nothing.
 */
#include "framework/ui/drawing/draw_port.h"

#include <new>
#include "framework/core/class_registry.h"
#include "framework/ui/drawing/brush.h"
#include "framework/ui/windows/desktop.h"
#include "framework/ui/drawing/font.h"
#include "framework/ui/drawing/offscreen.h"
#include "framework/ui/drawing/physical_draw_device.h"
#include "framework/ui/geometry/polygon.h"
#include "framework/ui/drawing/screen.h"
#include "framework/ui/views/view.h"
#include "framework/ui/windows/window.h"

CM_DEFINE_CLASS(UDrawPort, 0);

UDrawPort::UDrawPort()
    : view_(nullptr), frameOrigin_(false), ownsOffscreen_(false), device_(nullptr)
{
}

UDrawPort::UDrawPort(UView* view) : UDrawPort()
{
    // The reference that getDrawDevice() returns belongs to the port, and the destructor releases
    // it.
    view_ = view;
    if (view_ != nullptr)
        device_ = view_->getDrawDevice();
    open();
}

UDrawPort::UDrawPort(UView* view, UDrawDevice* device) : UDrawPort()
{
    view_ = view;
    // The caller's reference is used up either way: kept in device_ on success, released at once
    // on failure.
    if (device != nullptr) {
        if (device->initialize()) {
            device_ = device;
            ownsOffscreen_ = true;
        } else {
            device->release();
        }
    }
    // Reached with a null device as well as a failed one. ownsOffscreen_ is still false here, so
    // the destructor copies nothing out.
    if (device_ == nullptr && view_ != nullptr)
        device_ = view_->getDrawDevice();
    open();
}

UDrawPort::UDrawPort(UDesktop* desktop) : UDrawPort()
{
    view_ = desktop;
    if (desktop == nullptr)
        return;
    device_ = new (std::nothrow) UScreen(desktop);
    savedDeviceClip_ = desktop->getBounds();
    // clip_ has to be filled before setClipRect(), which cuts its argument to clip_; with an empty
    // clip_ nothing could be drawn.
    clip_ = savedDeviceClip_;
    setClipRect(clip_);
}

UDrawPort::UDrawPort(const UDrawPort& other)
    : UDrawDevice(other),
      view_(other.view_),
      frameOrigin_(other.frameOrigin_),
      ownsOffscreen_(other.ownsOffscreen_),
      savedDeviceClip_(other.savedDeviceClip_),
      clip_(other.clip_),
      transform_(other.transform_),
      device_(other.device_)
{
    if (device_ != nullptr)
        device_->addRef();
}

UDrawPort::~UDrawPort()
{
    if (device_ == nullptr)
        return;
    // The release stays last, because restoring the clip and copying the picture out both still
    // use the device.
    device_->setClipRect(savedDeviceClip_);
    if (ownsOffscreen_)
        copyOffscreenOut();
    device_->release();
}

void UDrawPort::copyOffscreenOut()
{
    auto* offscreen = dynamic_cast<UOffscreen*>(device_);
    if (offscreen == nullptr || view_ == nullptr)
        return;
    UView* parent = view_->getParent();
    // Either branch yields a reference that this method owns, hence the single release at the end.
    UDrawDevice* target = parent != nullptr ? parent->getDrawDevice()
                                            : new (std::nothrow) UScreen(view_, {});
    if (target == nullptr)
        return;
    if (auto* physical = dynamic_cast<UPhysicalDrawDevice*>(target)) {
        // The saved clip is in device coordinates, so it goes to the target unmapped. It must be
        // set and selected before copyTo() draws, or the picture could cover pixels outside it.
        physical->setClipRect(savedDeviceClip_);
        physical->selectClip();
        offscreen->copyTo(physical);
    }
    target->release();
}

void UDrawPort::open()
{
    if (view_ == nullptr)
        return;
    UPoint origin(0, 0);
    // Computed even without a device, so getOffset() still answers for the view.
    transform_ = UTransform2D(view_->getWindowOffset(origin));
    if (device_ == nullptr)
        return;
    // Read before anything below changes the device's clip, because this is the value the
    // destructor puts back.
    device_->getClipRect(savedDeviceClip_);
    // A device that others hold too may carry their drawing state; start from the defaults.
    if (device_->refCount() > 1) {
        if (auto* physical = dynamic_cast<UPhysicalDrawDevice*>(device_))
            physical->reset();
    }
    clipToVisible();
}

void UDrawPort::clipToVisible()
{
    if (frameOrigin_)
        view_->getVisibleFrame(clip_);
    else
        view_->getVisibleRect(clip_);
    // The saved clip is brought into port coordinates before the cut. With offset 20,10 a saved
    // clip of 0,0,200,100 becomes -20,-10,180,90; a visible area of 0,0,300,50 is then cut to
    // 0,0,180,50, which setClipRect() maps to 20,10,200,60 on the device.
    URect inForce(savedDeviceClip_);
    inForce.offset(-transform_.offsetX, -transform_.offsetY);
    clip_.intersectWith(inForce);
    setClipRect(clip_);
}

void UDrawPort::resync()
{
    if (view_ == nullptr)
        return;
    UPoint origin(0, 0);
    // Building the transform afresh also drops any scale or frame origin that was in force, so
    // frameOrigin_ is cleared to match.
    transform_ = UTransform2D(view_->getWindowOffset(origin));
    frameOrigin_ = false;
    if (device_ != nullptr)
        device_->release();
    // May be null if the view has left its window; setClipRect() below then does nothing.
    device_ = view_->getDrawDevice();
    view_->getVisibleRect(clip_);
    setClipRect(clip_);
}

UPoint UDrawPort::mapped(const UPoint& point) const
{
    // mapPoint() changes its argument, so the work is done on a copy and the caller's point stays
    // as it was.
    UPoint copy(point);
    return transform_.mapPoint(copy);
}

URect UDrawPort::mapped(const URect& rect) const
{
    URect copy(rect);
    return transform_.mapRect(copy);
}

void UDrawPort::lineTo(const UPoint& point)
{
    if (device_ != nullptr)
        device_->lineTo(mapped(point));
}

void UDrawPort::moveTo(const UPoint& point)
{
    if (device_ != nullptr)
        device_->moveTo(mapped(point));
}

void UDrawPort::moveBy(const UPoint& distance)
{
    if (device_ == nullptr)
        return;
    // A distance is scaled but not shifted: with offset 20,10 and scale 2,2, moving by 5,0 moves
    // the device position by 10,0.
    UPoint scaled(distance);
    device_->moveBy(transform_.scaleDistance(scaled));
}

void UDrawPort::polyline(int32_t* coordinates, int32_t count)
{
    if (device_ == nullptr || coordinates == nullptr)
        return;
    // Takes the array as x, y pairs; with offset 20,10 the values 1,2,3,4 become 21,12,23,14. An
    // odd last value has no partner and stays unmapped.
    for (int32_t i = 0; i + 1 < count; i += 2) {
        UPoint point(coordinates[i], coordinates[i + 1]);
        transform_.mapPoint(point);
        coordinates[i] = point.x;
        coordinates[i + 1] = point.y;
    }
    device_->polyline(coordinates, count);
}

void UDrawPort::eraseRect(const URect& rect)
{
    if (device_ == nullptr)
        return;
    auto* window = view_ != nullptr ? dynamic_cast<UWindow*>(view_->getWindow()) : nullptr;
    if (window == nullptr) {
        device_->eraseRect(mapped(rect));
        return;
    }
    // Erasing is a fill with the window's background brush, which remains the device's brush
    // afterwards. The rectangle is passed on unmapped because fillRect() maps it.
    device_->setBrush(window->getBackground());
    fillRect(rect);
}

void UDrawPort::frameRect(const URect& rect)
{
    if (device_ != nullptr)
        device_->frameRect(mapped(rect));
}

void UDrawPort::fillRect(const URect& rect)
{
    if (device_ != nullptr)
        device_->fillRect(mapped(rect));
}

void UDrawPort::invertRect(const URect& rect)
{
    if (device_ != nullptr)
        device_->invertRect(mapped(rect));
}

void UDrawPort::frameOval(const URect& rect)
{
    if (device_ != nullptr)
        device_->frameOval(mapped(rect));
}

void UDrawPort::paintRect(const URect& rect)
{
    if (device_ != nullptr)
        device_->paintRect(mapped(rect));
}

void UDrawPort::framePolygon(const UPolygon& polygon)
{
    if (device_ == nullptr)
        return;
    // offset() moves the points in place, so the caller's polygon is copied first.
    UPolygon copy(polygon);
    copy.offset(transform_.offsetX, transform_.offsetY);
    device_->framePolygon(copy);
}

void UDrawPort::fillPolygon(const UPolygon& polygon)
{
    if (device_ == nullptr)
        return;
    UPolygon copy(polygon);
    copy.offset(transform_.offsetX, transform_.offsetY);
    device_->fillPolygon(copy);
}

void UDrawPort::setPenColor(int32_t index)
{
    if (device_ != nullptr)
        device_->setPenColor(index);
}

void UDrawPort::setPen(const UPen& pen)
{
    if (device_ != nullptr)
        device_->setPen(pen);
}

void UDrawPort::setFillColor(int32_t index)
{
    if (device_ != nullptr)
        device_->setFillColor(index);
}

void UDrawPort::setBrush(const UBrush& brush)
{
    if (device_ != nullptr)
        device_->setBrush(brush);
}

void UDrawPort::setFont(const UFont& font)
{
    if (device_ == nullptr)
        return;
    UFont scaled(font);
    // Size 12 at scaleY 2 selects size 24. The product is taken unsigned so that an overflow wraps
    // instead of being undefined.
    if (transform_.scaleY != 1)
        scaled.setSize(int32_t(uint32_t(scaled.getSize()) * uint32_t(transform_.scaleY)));
    device_->setFont(scaled);
}

void UDrawPort::drawString(const char* text, const UPoint& point)
{
    if (device_ != nullptr)
        device_->drawString(text, mapped(point));
}

void UDrawPort::drawStringInRect(const char* text, const URect& rect, int32_t alignment,
                                 int32_t margin)
{
    if (device_ != nullptr)
        device_->drawStringInRect(text, mapped(rect), alignment, margin);
}

void UDrawPort::drawChar(int32_t character, const UPoint& point)
{
    if (device_ != nullptr)
        device_->drawChar(character, mapped(point));
}

int32_t UDrawPort::stringWidth(const char* text)
{
    return device_ != nullptr ? device_->stringWidth(text) : 0;
}

void UDrawPort::getStringRect(const char* text, URect& out)
{
    // The font on the device is already scaled, and the result is passed on in device pixels
    // without being mapped back.
    if (device_ != nullptr)
        device_->getStringRect(text, out);
    else
        out.set(0, 0, 0, 0);
}

void UDrawPort::getFontMetrics(UFontMetrics& out)
{
    if (device_ != nullptr)
        device_->getFontMetrics(out);
    else
        out = UFontMetrics{};
}

void UDrawPort::drawBitmap(UBitmap& bitmap, const URect& source, const URect& destination,
                           int32_t mode)
{
    if (device_ != nullptr)
        device_->drawBitmap(bitmap, source, mapped(destination), mode);
}

void UDrawPort::drawBitmapAt(UBitmap& bitmap, const UPoint& point, int32_t mode)
{
    if (device_ != nullptr)
        device_->drawBitmapAt(bitmap, mapped(point), mode);
}

void UDrawPort::scrollRect(const URect& rect, const UPoint& distance)
{
    if (device_ != nullptr)
        device_->scrollRect(mapped(rect), distance);
}

void UDrawPort::setClipRect(const URect& rect)
{
    if (device_ == nullptr)
        return;
    // Each call cuts against clip_, not against the rectangle of an earlier call, so a caller can
    // widen its clip again but never beyond clip_. With clip_ 0,0,100,100, asking for
    // 50,50,200,200 gives 50,50,100,100.
    URect cut(rect);
    cut.intersectWith(clip_);
    device_->setClipRect(transform_.mapRect(cut));
}

void UDrawPort::getClipRect(URect& out)
{
    if (device_ == nullptr) {
        out.set(0, 0, 0, 0);
        return;
    }
    device_->getClipRect(out);
    transform_.unmapRect(out);
}

void UDrawPort::restoreBoundsOrigin()
{
    if (!frameOrigin_ || view_ == nullptr)
        return;
    // Cleared before clipToVisible(), which chooses between the content and frame areas by this
    // flag.
    frameOrigin_ = false;
    const URect& bounds = view_->getBounds();
    transform_.translate(UPoint(bounds.left, bounds.top));
    if (device_ != nullptr)
        clipToVisible();
}

void UDrawPort::useFrameCoordinates()
{
    if (frameOrigin_ || view_ == nullptr)
        return;
    frameOrigin_ = true;
    const URect& bounds = view_->getBounds();
    // restoreBoundsOrigin() translates by the opposite amount, so the two cancel only if the
    // view's bounds do not change in between.
    transform_.translate(UPoint(-bounds.left, -bounds.top));
    if (device_ != nullptr)
        clipToVisible();
}

UTransform2D& UDrawPort::getTransform()
{
    // Callers get the live transform: a change affects later drawing at once, but clip_ and the
    // device's clip are not recomputed.
    return transform_;
}

void UDrawPort::scaleBy(const UPoint& factors)
{
    // The clip already on the device stays as it is; the new scale reaches it with the next
    // setClipRect().
    transform_.scale(factors);
}

void UDrawPort::getScale(UPoint& out)
{
    out.set(transform_.scaleX, transform_.scaleY);
}

void UDrawPort::selectFontOnDevice()
{
    // The cast gives null for a missing device or one of another kind, and the call then does
    // nothing.
    if (auto* physical = dynamic_cast<UPhysicalDrawDevice*>(device_))
        physical->selectFont();
}

void UDrawPort::selectBrushOnDevice()
{
    if (auto* physical = dynamic_cast<UPhysicalDrawDevice*>(device_))
        physical->selectBrush();
}
