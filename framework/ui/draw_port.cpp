/*
 * Maps a view's drawing onto the device of its window. The constructor finds the shift and the
 * visible part, narrows the device's clip to it and remembers the old clip; the drawing calls then
 * shift each rectangle and pass it on, and the destructor undoes the clip. Without a device these
 * calls return false.
 */
#include "framework/ui/draw_port.h"

#include "framework/core/class_registry.h"
#include "framework/ui/physical_draw_device.h"
#include "framework/ui/view.h"

CM_DEFINE_CLASS(UDrawPort, 0);

UDrawPort::UDrawPort() : view_(nullptr), device_(nullptr) {}

UDrawPort::UDrawPort(UView* view) : view_(view), device_(nullptr)
{
    if (view == nullptr)
        return;
    UPoint origin(0, 0);
    offset_ = view->getWindowOffset(origin);
    device_ = view->getDrawDevice();
    if (device_ == nullptr)
        return;
    device_->getClipRect(savedDeviceClip_);
    // A device that others hold too may carry their drawing state; start from the defaults.
    if (device_->refCount() > 1) {
        if (auto* physical = dynamic_cast<UPhysicalDrawDevice*>(device_))
            physical->resetState();
    }
    // The device's clip is brought into port coordinates before the two are cut. With offset
    // (30,20), a device clip of (0,0,100,100) becomes (-30,-20,70,80); a visible part of
    // (0,0,200,50) leaves (0,0,70,50), set on the device as (30,20,100,70).
    view->getVisibleRect(clip_);
    URect inForce(savedDeviceClip_);
    inForce.offset(-offset_.x, -offset_.y);
    clip_.intersectWith(inForce);
    device_->setClipRect(toDevice(clip_));
}

UDrawPort::UDrawPort(const UDrawPort& other)
    : UDrawDevice(other),
      view_(other.view_),
      savedDeviceClip_(other.savedDeviceClip_),
      clip_(other.clip_),
      offset_(other.offset_),
      device_(other.device_)
{
    if (device_ != nullptr)
        device_->addRef();
}

UDrawPort::~UDrawPort()
{
    if (device_ == nullptr)
        return;
    device_->setClipRect(savedDeviceClip_);
    device_->release();
}

URect UDrawPort::toDevice(const URect& rect) const
{
    URect mapped(rect);
    mapped.offset(offset_);
    return mapped;
}

bool UDrawPort::fillRect(const URect& rect)
{
    return device_ != nullptr && device_->fillRect(toDevice(rect));
}

bool UDrawPort::eraseRect(const URect& rect)
{
    return device_ != nullptr && device_->eraseRect(toDevice(rect));
}

bool UDrawPort::setClipRect(const URect& rect)
{
    if (device_ == nullptr)
        return false;
    URect cut(rect);
    // clip_ itself stays unchanged, so a later call may widen the clip again, up to the visible
    // part.
    cut.intersectWith(clip_);
    return device_->setClipRect(toDevice(cut));
}

bool UDrawPort::getClipRect(URect& out)
{
    if (device_ == nullptr) {
        out.set(0, 0, 0, 0);
        return false;
    }
    const bool got = device_->getClipRect(out);
    out.offset(-offset_.x, -offset_.y);
    return got;
}
