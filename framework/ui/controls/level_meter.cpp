/*
 * Shows a value as a bar made of two pictures, split where the normalised value falls, with an
 * optional peak line on top. Drawing works everything out from the two values again, so no drawn
 * position is kept. The base class is given the main value; this class registers itself with the
 * peak and answers its messages in update, where a change leads through refresh to a full draw.
 */
#include "framework/ui/controls/level_meter.h"

#include "framework/core/class_registry.h"
#include "framework/ui/drawing/bitmap.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/values/value.h"

CM_DEFINE_CLASS(UBitmapScale, 0);

UBitmapScale::UBitmapScale() : lit_(nullptr), unlit_(nullptr), orientation_(0), peak_(nullptr) {}

UBitmapScale::UBitmapScale(const URect& frame, UValue* value, int orientation, UBitmap* lit,
                           UBitmap* unlit, const UPoint& unlitOffset)
    : UBitmapScale(frame, value, nullptr, orientation, lit, unlit, unlitOffset)
{
}

UBitmapScale::UBitmapScale(const URect& frame, UValue* value, UValue* peak, int orientation,
                           UBitmap* lit, UBitmap* unlit, const UPoint& unlitOffset)
    : UControl(frame, nullptr, value),
      lit_(lit),
      unlit_(unlit),
      unlitOffset_(unlitOffset),
      orientation_(orientation),
      peak_(peak)
{
    if (peak_ != nullptr)
        peak_->addDependent(this);
}

UBitmapScale::UBitmapScale(const UBitmapScale& other)
    : UControl(other),
      lit_(other.lit_),
      unlit_(other.unlit_),
      unlitOffset_(other.unlitOffset_),
      orientation_(other.orientation_),
      peak_(other.peak_)
{
    // Being a dependent belongs to the object, so the copy has to register itself.
    if (peak_ != nullptr)
        peak_->addDependent(this);
}

UBitmapScale::~UBitmapScale()
{
    if (peak_ != nullptr)
        peak_->removeDependent(this);
}

void UBitmapScale::update(CmObject* subject, int32_t code)
{
    UControl::update(subject, code);
    // The null test keeps a null subject from matching an absent peak.
    if (subject == nullptr || subject != peak_)
        return;
    if (code == UValue::kChanged) {
        refresh(getLocalBounds());
    } else if (code == UValue::kGoingAway) {
        peak_->removeDependent(this);
        // Forgotten here, so that draw and the destructor no longer reach the value.
        peak_ = nullptr;
    }
}

bool UBitmapScale::draw(const URect&)
{
    // The lit picture supplies the scale's size, so without it the unlit one is not drawn either.
    if (lit_ == nullptr)
        return true;
    const int32_t W = lit_->getWidth(), H = lit_->getHeight();
    const bool vertical = (orientation_ & kVertical) != 0;
    const float n = getValue()->getNormalized();
    UDrawPort port(this);
    URect lit, unlit;
    if (vertical) {
        // With H = 100 and n = 0.25 the lit part is 75..100 and the unlit part 0..75.
        lit = URect(0, int32_t(float(H) - n * float(H)), W, H);
        unlit = URect(0, 0, W, lit.top);
    } else {
        lit = URect(0, 0, int32_t(n * float(W)), H);
        unlit = URect(lit.right, 0, getWidth(), H);
    }
    if (!lit.isEmpty())
        port.drawBitmap(*lit_, lit, lit, UBitmap::kModeOpaque);
    if (!unlit.isEmpty() && unlit_ != nullptr) {
        URect source(unlit);
        source.offset(unlitOffset_);
        port.drawBitmap(*unlit_, source, unlit, UBitmap::kModeOpaque);
    }
    // A raw peak of 0 means no line, wherever 0 lies in its range.
    if (peak_ != nullptr && peak_->getValue() != 0) {
        const float m = peak_->getNormalized();
        URect line;
        if (vertical) {
            const int32_t top = int32_t(float(H) - m * float(H));
            line = URect(0, top, W, top + kPeakLine);
        } else {
            const int32_t right = int32_t(m * float(W));
            line = URect(right - kPeakLine, 0, right, H);
        }
        port.drawBitmap(*lit_, line, line, UBitmap::kModeOpaque);
    }
    return true;
}

bool UBitmapScale::refresh(const URect&)
{
    return isShown() && draw(getLocalBounds());
}
