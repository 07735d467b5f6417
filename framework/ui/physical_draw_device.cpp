/*
 * Fills rectangles on a device context and keeps the context's brush and clip in step with state
 * held in the device. The fills go through fillWith, which calls selectBrush, which in turn calls
 * selectClip; both compare the wanted state with the cached one before touching the context. Cache
 * and brush belong to one context, so setHDC and the destructor go through deselectObjects. Moves
 * and lines just track the position.
 */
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

// Delegating leaves the cache and both brush handles empty, so a copy does not delete a brush made
// by the device it was copied from.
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
    // Must run before dc_ changes, because it puts the previous brush back into the old context.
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
    // createdBrush_ is kept; the next selectBrush sees a differing colour, selects a new brush and
    // then deletes the kept one.
    selectedBrushColor_ = gfx::kColorInvalid;
}

bool UPhysicalDrawDevice::selectClip()
{
    // clipSelected_ is tested first because selectedClip_ means nothing until a clip has been
    // selected.
    if (dc_ && (!clipSelected_ || selectedClip_ != clip_)) {
        const gfx::GdiId region = gfx::rgn_rect(toGfx(clip_));
        if (region) {
            gfx::select_clip_rgn(dc_, region);
            gfx::object_delete(region);
            // Recorded only once a region was made, so a failed attempt is repeated by the next
            // call.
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
            // Kept from the first selection only. If the context held A and the device selects B
            // and then C, the second select returns B, but deselectObjects needs A.
            if (!previousBrush_)
                previousBrush_ = previous;
            // Deleted after the new brush has taken its place, so that it is no longer in the
            // context.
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
    // selectBrush reads brushColor_, so the fill colour is lent to it for the call and then put
    // back; eraseRect thus leaves the brush colour as it was.
    const gfx::ColorRef kept = brushColor_;
    brushColor_ = color;
    const bool drawable = selectBrush();
    brushColor_ = kept;
    return drawable && gfx::fill_rect(dc_, toGfx(rect), createdBrush_);
}

void UPhysicalDrawDevice::fillRect(const URect& rect)
{
    fillWith(rect, brushColor_);
}

void UPhysicalDrawDevice::eraseRect(const URect& rect)
{
    fillWith(rect, backgroundColor_);
}

void UPhysicalDrawDevice::setClipRect(const URect& rect)
{
    clip_ = rect;
}

void UPhysicalDrawDevice::getClipRect(URect& out)
{
    out = clip_;
}

bool UPhysicalDrawDevice::selectFont()
{
    return selectClip();
}

void UPhysicalDrawDevice::lineTo(const UPoint& point) { position_ = point; }
void UPhysicalDrawDevice::moveTo(const UPoint& point) { position_ = point; }
void UPhysicalDrawDevice::moveBy(const UPoint& distance) { position_ += distance; }
void UPhysicalDrawDevice::polyline(int32_t*, int32_t) {}
void UPhysicalDrawDevice::frameRect(const URect&) {}
void UPhysicalDrawDevice::fillRectNotXor(const URect&) {}
void UPhysicalDrawDevice::frameOval(const URect&) {}
void UPhysicalDrawDevice::paintRect(const URect& rect) { fillWith(rect, brushColor_); }
void UPhysicalDrawDevice::framePolygon(const UPolygon&) {}
void UPhysicalDrawDevice::fillPolygon(const UPolygon&) {}
void UPhysicalDrawDevice::setPenColor(int32_t) {}
void UPhysicalDrawDevice::setPen(const UPen&) {}
void UPhysicalDrawDevice::setFillColor(int32_t) {}
void UPhysicalDrawDevice::setBrush(const UBrush&) {}
void UPhysicalDrawDevice::setFont(const UFont&) {}
void UPhysicalDrawDevice::drawString(const char*, const UPoint&) {}
void UPhysicalDrawDevice::drawStringInRect(const char*, const URect&, int32_t, int32_t) {}
void UPhysicalDrawDevice::drawChar(int32_t, const UPoint&) {}
int32_t UPhysicalDrawDevice::stringWidth(const char*) { return 0; }
void UPhysicalDrawDevice::stringRect(const char*, URect& out) { out.set(0, 0, 0, 0); }
void UPhysicalDrawDevice::getFontMetrics(UFontMetrics& out) { out = UFontMetrics{}; }
void UPhysicalDrawDevice::drawBitmap(UBitmap&, const URect&, const URect&, int32_t) {}
void UPhysicalDrawDevice::drawBitmapAt(UBitmap&, const UPoint&, int32_t) {}
void UPhysicalDrawDevice::scrollRect(const URect&, const UPoint&) {}
