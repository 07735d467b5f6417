#include "framework/ui/views/sprite.h"

#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/drawing/physical_draw_device.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/blit.h"
#include "platform/gfx/constants.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/objects.h"

namespace gfx = plat::gfx;

namespace {

gfx::DcId contextOf(UDrawPort& port)
{
    auto* device = dynamic_cast<UPhysicalDrawDevice*>(port.getDevice());
    return device != nullptr ? device->getHDC() : gfx::DcId{};
}

}  // namespace

USprite::USprite(const URect& rect, USpriteDrawFunction draw, const UPoint& mouse,
                 intptr_t userValue)
    : rect_(rect),
      draw_(draw),
      mouse_(mouse),
      userValue_(userValue),
      port_(nullptr),
      saveDc_{},
      saveBitmap_{},
      oldBitmap_{}
{
}

USprite::~USprite()
{
    hide();
}

bool USprite::show(UDrawPort& port, const URect& clip)
{
    hide();
    if (!contextOf(port))
        return false;
    port_ = &port;
    clip_ = clip;
    if (!saveAndDraw()) {
        port_ = nullptr;
        return false;
    }
    return true;
}

bool USprite::saveAndDraw()
{
    const gfx::DcId dc = contextOf(*port_);
    // The saved area: the sprite cut to the clip, in device coordinates.
    URect area(rect_);
    area.intersectWith(clip_);
    area.offset(port_->getOffset());
    saved_ = area;
    if (!area.isEmpty()) {
        saveDc_ = gfx::dc_memory(dc);
        saveBitmap_ = gfx::bitmap_compatible(dc, area.width(), area.height());
        if (!saveDc_ || !saveBitmap_) {
            restore();
            return false;
        }
        oldBitmap_ = gfx::select(saveDc_, saveBitmap_);
        gfx::bit_blt(saveDc_, 0, 0, area.width(), area.height(), dc, area.left, area.top,
                     gfx::rop::SrcCopy);
    }
    port_->setClipRect(clip_);
    if (draw_ != nullptr)
        draw_(*port_, *this);
    return true;
}

void USprite::restore()
{
    if (saveDc_ && saveBitmap_ && port_ != nullptr) {
        gfx::bit_blt(contextOf(*port_), saved_.left, saved_.top, saved_.width(), saved_.height(),
                     saveDc_, 0, 0, gfx::rop::SrcCopy);
    }
    if (saveDc_) {
        if (oldBitmap_)
            gfx::select(saveDc_, oldBitmap_);
        gfx::dc_delete(saveDc_);
    }
    if (saveBitmap_)
        gfx::object_delete(saveBitmap_);
    saveDc_ = {};
    saveBitmap_ = {};
    oldBitmap_ = {};
}

bool USprite::moveTo(const UPoint& mouse)
{
    if (mouse == mouse_)
        return true;
    rect_.offset(mouse.x - mouse_.x, mouse.y - mouse_.y);
    mouse_ = mouse;
    if (port_ == nullptr)
        return true;
    restore();
    return saveAndDraw();
}

void USprite::hide()
{
    if (port_ == nullptr)
        return;
    restore();
    port_ = nullptr;
}
