/*
 * Converts between a value and a direction around a circle, and draws the result. indicatorPoint
 * turns the value into a point and valueAtPoint turns a point back into a value; both measure
 * around (radius, radius), so a change to one needs the same change in the other. A press runs its
 * own event loop, which feeds pointer places through valueAtPoint and sends what they select. The
 * last drawn indicator point is shared by erasing and drawing: erase first, because drawing
 * overwrites it.
 */
#include "framework/ui/controls/knob.h"

#include <cmath>
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/ui/controls/bitmap_refs.h"
#include "framework/ui/drawing/bitmap.h"
#include "framework/ui/drawing/color.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/values/value.h"
#include "platform/win/input/input.h"

namespace {

constexpr int32_t kKnobOutlinePen = 5;  // the scheme's window-frame pen
constexpr int32_t kKnobFaceBrush = 0;   // the scheme's button-face brush
constexpr int32_t kIndicatorShadow = 8; // mid grey of the standard colour table
constexpr uint32_t kPanelDrawsBackground = 0x100;

// The sweep starts at 225 degrees clockwise from twelve o'clock and runs 270 degrees.
constexpr float kSweepStart = 3.9269907f;
constexpr double kSweep = 4.71238898038469;
constexpr double kPi = 3.14159265358979323846;

}  // namespace

// ---- UKnob

CM_DEFINE_CLASS(UKnob, 0);

UKnob::UKnob() : radius_(0), lastIndicator_(-1, -1), defaultValue_(0), style_(0) {}

UKnob::UKnob(const URect& frame, int style, int start, int min, int max)
    : UControl(frame, nullptr, start, min, max),
      radius_(frame.width() / 2),
      lastIndicator_(-1, -1),
      defaultValue_(0),
      style_(int16_t(style))
{
    takeDefaults();
}

UKnob::UKnob(const URect& frame, int style, UValue* value)
    : UControl(frame, nullptr, value),
      radius_(frame.width() / 2),
      lastIndicator_(-1, -1),
      defaultValue_(0),
      style_(int16_t(style))
{
    takeDefaults();
}

UKnob::UKnob(const UKnob& other) = default;

UKnob::~UKnob() = default;

void UKnob::takeDefaults()
{
    const int32_t min = getMin();
    // Rounds towards the minimum: -64..63 gives -64 + 127 / 2 = -1. A later change of the range
    // does not move this default.
    defaultValue_ = min + (getMax() - min) / 2;
}

void UKnob::indicatorPoint(UPoint& out) const
{
    const int32_t min = getMin();
    const int32_t range = getMax() - min;
    if (range == 0) {
        out = UPoint(0, 0);
        return;
    }
    const float angle = kSweepStart + float(getCurrent() - min) * float(kSweep / double(range));
    const float r = float(radius_);
    // Angles run clockwise from twelve o'clock and y grows downwards, so the sine moves right and
    // the cosine up. With radius 20 and the range 0..100, value 0 lies at 225 degrees and gives
    // (5, 34); value 100 lies at 495 degrees, the same as 135, and gives (34, 34).
    out = UPoint(int32_t(r + r * std::sin(angle)), int32_t(r - r * std::cos(angle)));
}

// Works with t, the fraction of a full turn counted counterclockwise from three o'clock: straight
// up is 0.25, left 0.5, straight down 0.75.
int32_t UKnob::valueAtPoint(const UPoint& point) const
{
    const int32_t min = getMin();
    const int32_t max = getMax();
    const double range = double(max - min);
    const double dx = double(point.x - radius_);
    const double dy = double(radius_ - point.y);
    double a;
    // A point level with the centre would divide by zero, so it gets its angle directly; the exact
    // centre counts as left.
    if (dy == 0.0)
        a = dx > 0.0 ? -kPi / 2.0 : kPi / 2.0;
    else
        a = -std::atan(dx / dy);
    a += kPi / 2.0;
    // The arctangent covers only half a turn; points below the centre need the other half added.
    if (dy < 0.0)
        a += kPi;
    const double t = a / (2.0 * kPi);
    // Strictly between the two ends of the sweep lies the dead zone; exactly below the centre, at
    // t = 0.75, the maximum wins.
    if (t > 0.625 && t < 0.875)
        return t < 0.75 ? min : max;
    // g is the fraction of a turn back from the maximum's end, 0 there and 0.75 at the minimum's;
    // the factor 4/3 stretches it to 0..1. In 0..100, straight up has g = 0.375 and gives 50;
    // three o'clock has g = 0.125 and gives 83 after truncation.
    const double g = t >= 0.875 ? t - 0.875 : t + 0.125;
    return min + int32_t(std::trunc(range - range * g * 1.3333333333333333));
}

bool UKnob::draw(const URect&)
{
    UDrawPort port(this);
    UPoint point;
    indicatorPoint(point);
    drawBody(port, false);
    drawIndicator(port, point, false);
    return true;
}

bool UKnob::refresh(const URect& rect)
{
    if (!isShown())
        return true;
    if (isDeferredDraw())
        return invalidate(rect), true;
    UDrawPort port(this);
    UPoint point;
    indicatorPoint(point);
    eraseIndicator(port);
    drawIndicator(port, point, true);
    return true;
}

bool UKnob::mouseDown(const UPoint& point)
{
    // The nested event loop may close the window or rebind the value meanwhile.
    addRef();
    UValue* value = getValue();
    // Held apart from the knob, which may be on another value after the loop: the unlock and the
    // last send must reach the value that was locked.
    value->addRef();
    if ((UController::modifierKeys() & kCtrlKey) != 0) {
        if (value->getValue() != defaultValue_)
            value->setValueByUser(defaultValue_);
    } else {
        value->lock();
        value->setValueByUser(value->getValue());
        UPoint last(-1, -1);
        int32_t sent = value->getValue();
        // The press point counts first, so that a click without movement sets the value
        // under it even when the release is the next event.
        UPoint p(point);
        bool released = false;
        for (;;) {
            if (p != last) {
                last = p;
                const int32_t selected = valueAtPoint(p);
                // Many pointer places select the same value; only a change is sent.
                if (selected != sent) {
                    value->setValueByUser(selected);
                    sent = selected;
                }
            }
            if (released)
                break;
            // A busy program may take the press after the moves and the release came in:
            // the drag then ends where the button came up, not where it went down.
            if (getMouseButtons() == 0) {
                // The release place comes in screen coordinates. Setting released and continuing
                // gives this point one more pass through the evaluation above before the loop
                // ends.
                const plat::win::Point up = plat::win::release_pos();
                p.set(up.x, up.y);
                screenToLocal(p);
                released = true;
                continue;
            }
            // Without a controller, or when it stops processing events, the drag ends here too,
            // and the value is still unlocked below.
            if (the_controller == nullptr || !the_controller->processNextEvent())
                break;
            p = getMouseLocal();
        }
        value->unlock();
        value->setValueByUser(value->getValue());
    }
    value->release();
    // May destroy the knob, so no member is touched after it.
    release();
    return true;
}

void UKnob::drawBody(UDrawDevice& port, bool)
{
    UScheme& scheme = control_scheme();
    URect rect(getWidth(), getHeight());
    port.setPen(scheme.pen(kKnobOutlinePen));
    port.frameOval(rect);
    rect.inset(1, 1);
    port.setBrush(scheme.brush(kKnobFaceBrush));
    port.paintRect(rect);
}

void UKnob::eraseIndicator(UDrawDevice& port)
{
    drawBody(port, true);
}

void UKnob::drawIndicator(UDrawDevice& port, const UPoint& point, bool)
{
    drawLineIndicator(port, point);
}

void UKnob::drawLineIndicator(UDrawDevice& port, const UPoint& point)
{
    const UPoint centre(getWidth() / 2, getHeight() / 2);
    port.setPenColor(kIndicatorShadow);
    port.moveTo(UPoint(point.x - 1, point.y));
    port.lineTo(UPoint(centre.x - 1, centre.y));
    port.setPenColor(USystemColorTable::kWhite);
    port.moveTo(UPoint(point.x, point.y - 1));
    port.lineTo(UPoint(centre.x, centre.y - 1));
    lastIndicator_ = UPoint(point.x, point.y - 1);
}

// ---- UBitmapKnob

CM_DEFINE_CLASS(UBitmapKnob, 0);

UBitmapKnob::UBitmapKnob() : indicator_(nullptr), background_(nullptr) {}

UBitmapKnob::UBitmapKnob(const URect& frame, int style, UValue* value, UBitmap* indicator,
                         UBitmap* background, const UPoint& backgroundOffset)
    : UKnob(frame, style, value),
      indicator_(indicator),
      background_(background),
      backgroundOffset_(backgroundOffset)
{
    fitIndicator();
}

UBitmapKnob::UBitmapKnob(const URect& frame, int style, int start, int min, int max,
                         UBitmap* indicator, UBitmap* background, const UPoint& backgroundOffset)
    : UKnob(frame, style, start, min, max),
      indicator_(indicator),
      background_(background),
      backgroundOffset_(backgroundOffset)
{
    fitIndicator();
}

UBitmapKnob::UBitmapKnob(const UBitmapKnob& other)
    : UKnob(other),
      indicator_(other.indicator_),
      background_(other.background_),
      backgroundOffset_(other.backgroundOffset_)
{
    retain_bitmap(background_);
}

UBitmapKnob::~UBitmapKnob()
{
    release_bitmap(background_);
}

void UBitmapKnob::fitIndicator()
{
    retain_bitmap(background_);
    // A frame 40 wide and an indicator 8 wide give radius 16: the picture's left edge then runs
    // from 0 to 32 and its right edge ends at 40.
    if (indicator_ != nullptr)
        setRadius((getFrame().width() - indicator_->getWidth()) / 2);
}

void UBitmapKnob::drawBody(UDrawDevice& port, bool partial)
{
    // A partial draw copies the background even with the flag set, because the old indicator has
    // to be covered.
    if (((getFlags() & kPanelDrawsBackground) != 0 && !partial) || background_ == nullptr)
        return;
    const URect face(getWidth(), getHeight());
    URect source(face);
    source.offset(backgroundOffset_);
    port.drawBitmap(*background_, source, face, UBitmap::kModeOpaque);
}

void UBitmapKnob::eraseIndicator(UDrawDevice& port)
{
    const UPoint& last = getLastIndicatorPoint();
    if (indicator_ == nullptr || last.x == -1) {
        drawBody(port, true);
        return;
    }
    if (background_ == nullptr)
        return;
    const URect covered(last.x, last.y, last.x + indicator_->getWidth() + 1,
                        last.y + indicator_->getHeight() + 1);
    URect source(covered);
    source.offset(backgroundOffset_);
    port.drawBitmap(*background_, source, covered, UBitmap::kModeOpaque);
}

void UBitmapKnob::drawIndicator(UDrawDevice& port, const UPoint& point, bool)
{
    if (indicator_ == nullptr) {
        drawLineIndicator(port, point);
        return;
    }
    port.drawBitmapAt(*indicator_, point, UBitmap::kModeTransparent);
    setLastIndicatorPoint(point);
}
