#include "framework/ui/physical_draw_device.h"

#include "framework/core/class_registry.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/objects.h"

namespace gfx = plat::gfx;

namespace {

constexpr gfx::ColorRef kWhite = gfx::rgb(255, 255, 255);

gfx::Rect toGfx(const URect& rect)
{
    return gfx::Rect{rect.left, rect.top, rect.right, rect.bottom};
}

}  // namespace

CM_DEFINE_CLASS(UPhysicalDrawDevice, 0);

UPhysicalDrawDevice::UPhysicalDrawDevice()
    : dc_{},
      owner_(nullptr),
      position_(0, 0),
      clip_(-kClipLimit, -kClipLimit, kClipLimit, kClipLimit),
      brushColor_(kWhite),
      backgroundColor_(kWhite),
      clipSelected_(false),
      selectedBrushColor_(gfx::kColorInvalid),
      createdBrush_{},
      previousBrush_{}
{
}

UPhysicalDrawDevice::UPhysicalDrawDevice(const UPhysicalDrawDevice& other)
    : UPhysicalDrawDevice()
{
    dc_ = other.dc_;
    owner_ = other.owner_;
}

UPhysicalDrawDevice::~UPhysicalDrawDevice()
{
    deselectObjects();
}

void UPhysicalDrawDevice::setHDC(gfx::DcId dc)
{
    deselectObjects();
    dc_ = dc;
    clipSelected_ = false;
}

void UPhysicalDrawDevice::resetState()
{
    brushColor_ = kWhite;
    backgroundColor_ = kWhite;
    position_.set(0, 0);
    clip_.set(-kClipLimit, -kClipLimit, kClipLimit, kClipLimit);
    clipSelected_ = false;
    selectedBrushColor_ = gfx::kColorInvalid;
}

bool UPhysicalDrawDevice::selectClip()
{
    if (dc_ && (!clipSelected_ || selectedClip_ != clip_)) {
        const gfx::GdiId region = gfx::rgn_rect(toGfx(clip_));
        if (region) {
            gfx::select_clip_rgn(dc_, region);
            gfx::object_delete(region);
            selectedClip_ = clip_;
            clipSelected_ = true;
        }
    }
    return !clip_.isEmpty();
}

bool UPhysicalDrawDevice::selectBrush()
{
    if (dc_ && selectedBrushColor_ != brushColor_) {
        const gfx::GdiId brush = gfx::brush_solid(brushColor_);
        if (brush) {
            const gfx::GdiId previous = gfx::select(dc_, brush);
            if (!previousBrush_)
                previousBrush_ = previous;
            if (createdBrush_)
                gfx::object_delete(createdBrush_);
            createdBrush_ = brush;
            selectedBrushColor_ = brushColor_;
        }
    }
    return selectClip();
}

void UPhysicalDrawDevice::deselectObjects()
{
    if (dc_ && previousBrush_)
        gfx::select(dc_, previousBrush_);
    if (createdBrush_)
        gfx::object_delete(createdBrush_);
    createdBrush_ = {};
    previousBrush_ = {};
    selectedBrushColor_ = gfx::kColorInvalid;
}

bool UPhysicalDrawDevice::fillWith(const URect& rect, gfx::ColorRef color)
{
    if (!dc_)
        return false;
    const gfx::ColorRef kept = brushColor_;
    brushColor_ = color;
    const bool drawable = selectBrush();
    brushColor_ = kept;
    return drawable && gfx::fill_rect(dc_, toGfx(rect), createdBrush_);
}

bool UPhysicalDrawDevice::fillRect(const URect& rect)
{
    return fillWith(rect, brushColor_);
}

bool UPhysicalDrawDevice::eraseRect(const URect& rect)
{
    return fillWith(rect, backgroundColor_);
}

bool UPhysicalDrawDevice::setClipRect(const URect& rect)
{
    clip_ = rect;
    return !clip_.isEmpty();
}

bool UPhysicalDrawDevice::getClipRect(URect& out)
{
    out = clip_;
    return !out.isEmpty();
}
