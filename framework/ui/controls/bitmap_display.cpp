#include "framework/ui/controls/bitmap_display.h"

#include <algorithm>
#include "framework/core/class_registry.h"
#include "framework/ui/drawing/bitmap.h"
#include "framework/ui/drawing/draw_port.h"

CM_DEFINE_CLASS(UBitmapDisplay, 0);

UBitmapDisplay::UBitmapDisplay() : strip_(nullptr) {}

UBitmapDisplay::UBitmapDisplay(const URect& frame, UValue* value, UBitmap* strip)
    : UControl(frame, nullptr, value), strip_(strip)
{
}

UBitmapDisplay::UBitmapDisplay(const UBitmapDisplay& other) = default;

UBitmapDisplay::~UBitmapDisplay() = default;

bool UBitmapDisplay::draw(const URect&)
{
    if (strip_ == nullptr)
        return true;
    // A range turned upside down (max below min) counts as one frame, and a value outside
    // the range shows the nearest frame, so that nothing is read outside the strip.
    const int32_t frames = std::max(getMax() - getMin() + 1, 1);
    const int32_t f = strip_->getHeight() / frames;
    const int32_t top = std::clamp(getCurrent() - getMin(), 0, frames - 1) * f;
    const int32_t w = getWidth(), h = getHeight();
    UDrawPort port(this);
    port.drawBitmap(*strip_, URect(0, top, w, top + h), URect(w, h), UBitmap::kModeOpaque);
    return true;
}

bool UBitmapDisplay::refresh(const URect&)
{
    return isShown() && draw(getLocalBounds());
}
