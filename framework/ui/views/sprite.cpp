/*
 * Paints a movable picture over existing window content and can take it away again. show copies
 * the covered pixels into background_ and notes in saved_ which part of the bitmap is valid; hide
 * puts that part back and empties saved_. moveTo combines them as hide, shift, show. The draw
 * function runs only after a successful save, so its painting can be undone.
 */
#include "framework/ui/views/sprite.h"

#include "framework/core/class_registry.h"
#include "framework/ui/drawing/bitmap.h"
#include "framework/ui/drawing/draw_port.h"

CM_DEFINE_CLASS(USprite, 0);

USprite::USprite() : draw_(nullptr), shown_(0), background_(nullptr), userData_(0) {}

USprite::USprite(const URect& rect, USpriteDrawFunction draw, const UPoint& grab, int32_t userData)
    : draw_(draw),
      rect_(rect),
      grabOffset_(grab.x - rect.left, grab.y - rect.top),
      lastPoint_(0, 0),
      shown_(0),
      background_(nullptr),
      userData_(userData)
{
    makeBackground();
}

USprite::USprite(const USprite& other)
    : FShared(other),
      draw_(other.draw_),
      rect_(other.rect_),
      grabOffset_(other.grabOffset_),
      lastPoint_(other.lastPoint_),
      shown_(other.shown_),
      background_(nullptr),
      userData_(other.userData_)
{
    // A copy of a shown sprite counts as shown but has nothing saved, so hiding it only clears the
    // flag.
    makeBackground();
}

USprite::~USprite()
{
    if (background_ != nullptr)
        background_->release();
}

void USprite::makeBackground()
{
    if (background_ != nullptr)
        background_->release();
    background_ = new UBitmap(UPoint(rect_.width(), rect_.height()));
    // A bitmap without picture answers width 0.
    if (!background_->create() || background_->getWidth() == 0) {
        background_->release();
        background_ = nullptr;
    }
    saved_ = URect();
}

void USprite::setSize(const UPoint& size)
{
    if (size.x == rect_.width() && size.y == rect_.height())
        return;
    rect_.right = rect_.left + size.x;
    rect_.bottom = rect_.top + size.y;
    // The new bitmap holds no saved pixels, so change the size only while the sprite is hidden.
    makeBackground();
}

void USprite::show(UDrawPort& port, const URect& clip)
{
    // Set before the early returns, so that a sprite lying outside the clip is shown again by
    // moveTo once it comes back into view.
    shown_ = 1;
    saved_ = URect();
    if (background_ == nullptr)
        return;
    URect r(rect_);
    if (!r.intersectWith(clip))
        return;
    URect portClip;
    port.getClipRect(portClip);
    if (!r.intersectWith(portClip))
        return;
    UDrawDevice* device = port.getDevice();
    if (device == nullptr)
        return;
    URect place(r);
    // Converts to bitmap coordinates: with the sprite at 98 and the visible part starting at 100,
    // place starts at 2.
    place.offset(-rect_.left, -rect_.top);
    URect onDevice(r);
    port.getTransform().mapRect(onDevice);
    if (!background_->drawInto(*device, onDevice, UPoint(place.left, place.top)))
        return;
    saved_ = place;
    if (draw_ != nullptr) {
        // Confines the draw function to the saved pixels; anything painted outside them would stay
        // behind after hide.
        port.setClipRect(r);
        draw_(port, *this);
        port.setClipRect(portClip);
    }
}

void USprite::hide(UDrawPort& port)
{
    if (shown_ == 0)
        return;
    shown_ = 0;
    // Only what the last show saved goes back: the rest of the bitmap holds nothing of the
    // window.
    if (background_ == nullptr || saved_.isEmpty())
        return;
    URect destination(saved_);
    destination.offset(rect_.left, rect_.top);
    port.drawBitmap(*background_, saved_, destination, UBitmap::kModeOpaque);
    saved_ = URect();
}

void USprite::moveTo(UDrawPort& port, const UPoint& point)
{
    if (point == lastPoint_)
        return;
    const bool wasShown = shown_ != 0;
    // Must precede the change of rect_, from which hide works out where the saved pixels belong.
    if (wasShown)
        hide(port);
    lastPoint_ = point;
    const int32_t width = rect_.width();
    const int32_t height = rect_.height();
    rect_.left = point.x - grabOffset_.x;
    rect_.top = point.y - grabOffset_.y;
    rect_.right = rect_.left + width;
    rect_.bottom = rect_.top + height;
    if (wasShown)
        show(port, rect_);
}
