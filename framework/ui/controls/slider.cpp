/*
 * Draws a value-bound fader and turns mouse presses into new values. For painting, the value's
 * normalised position goes through knobRect to a rectangle, and draw or refresh hands the pieces
 * to the virtual drawTrack and drawKnob. A press runs the other way: offsetAt turns the pointer
 * into a value offset, which mouseDown clamps and sends with setValueByUser. drawnPosition_ ties
 * the painting together, as refresh erases the knob at the place it records. UBitmapSlider
 * replaces just the two drawing hooks and the knob length.
 */
#include "framework/ui/controls/slider.h"

#include <cmath>
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/ui/controls/bitmap_refs.h"
#include "framework/ui/drawing/bitmap.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/values/value.h"
#include "platform/win/input/input.h"

// ---- USlider

CM_DEFINE_CLASS(USlider, 0);

USlider::USlider() : style_(0), knobSize_(kKnobLength), resetPosition_(0), drawnPosition_(0.0f) {}

USlider::USlider(const URect& frame, int style, int start, int min, int max)
    : UControl(frame, nullptr, start, min, max),
      style_(style),
      knobSize_(kKnobLength),
      resetPosition_(0),
      drawnPosition_(0.0f)
{
    // Inside this constructor the call reaches USlider::initialize even for a UBitmapSlider, whose
    // own constructor sets the picture's knob length afterwards.
    initialize();
}

USlider::USlider(const URect& frame, int style, UValue* value)
    : UControl(frame, nullptr, value),
      style_(style),
      knobSize_(kKnobLength),
      resetPosition_(0),
      drawnPosition_(0.0f)
{
    initialize();
}

USlider::USlider(const USlider& other) = default;

USlider::~USlider() = default;

bool USlider::initialize()
{
    // Either bit is enough, and 0x2 is also an orientation: style 1 is vertical with a 16-pixel
    // knob, style 2 vertical with 10, style 4 horizontal with 10.
    knobSize_ = (style_ & kShortKnob) != 0 ? kShortKnobLength : kKnobLength;
    drawnPosition_ = 0.0f;
    boundsFromFrame();
    setWantsFocus(true);
    // Half the range is added to the minimum, rounded down: 0..127 gives 63, 10..20 gives 15.
    resetPosition_ = getMin() + (getMax() - getMin()) / 2;
    return true;
}

void USlider::boundsFromFrame()
{
    const int32_t m = (style_ & kFramed) != 0 ? kFrameMargin : 0;
    // A framed slider of 100 by 20 gets the bounds (2, 2, 98, 18), which leaves the margin free
    // for the bevel.
    setBounds(URect(m, m, getFrame().width() - m, getFrame().height() - m));
}

bool USlider::isVertical() const
{
    const int32_t orientation = style_ & kOrientationMask;
    return orientation == 1 || orientation == 2;
}

int32_t USlider::getKnobSize() const
{
    return knobSize_;
}

void USlider::setKnobSize(int32_t size)
{
    knobSize_ = size;
}

void USlider::setResetPosition(int32_t position)
{
    // An absolute value, not an offset from the minimum. initialize overwrites it with the middle,
    // so it has to be set after that.
    resetPosition_ = position;
}

void USlider::knobRect(URect& out, float position)
{
    const int32_t w = getWidth(), h = getHeight(), k = knobSize_;
    if (isVertical()) {
        const float t = float(h - k);
        // Subtracting from the travel puts the minimum at the bottom: with h 116 and k 16 the
        // travel is 100, so position 0.25 gives top 75 and position 1 gives top 0.
        const int32_t top = int32_t(std::floor(t - position * t));
        out = URect(0, top, w, top + k);
    } else {
        const float t = float(w - k);
        const int32_t left = int32_t(std::floor(position * t));
        out = URect(left, 0, left + k, h);
    }
}

bool USlider::draw(const URect& rect)
{
    UDrawPort port(this);
    const float position = getValue()->getNormalized();
    // False marks a full draw; refresh passes true. The bitmap slider's drawTrack depends on the
    // difference.
    drawTrack(port, rect, false);
    URect knob;
    knobRect(knob, position);
    drawKnob(port, knob, false);
    drawnPosition_ = position;
    return true;
}

void USlider::drawTrack(UDrawDevice& port, const URect& rect, bool)
{
    UScheme& scheme = control_scheme();
    const int32_t w = getWidth(), h = getHeight(), k = knobSize_;
    port.setBrush(scheme.brush(12));
    port.fillRect(rect);
    port.setClipRect(rect);
    // The groove is computed for the whole slider and the clip cuts it to rect, so a repainted
    // strip joins up with its surroundings. For a horizontal 100 by 20 slider with knob 16 the
    // inset is 8 and 9: a groove 2 pixels thick from x 8 to 92, where the knob's middle stands at
    // either end.
    URect groove(w, h);
    if (isVertical())
        groove.inset(w / 2 - 1, k / 2);
    else
        groove.inset(k / 2, h / 2 - 1);
    scheme.drawThinBevel(port, groove, 0);
    // The same port draws the knob next; with the clip still at rect, a knob reaching beyond the
    // strip would be cut off.
    port.setClipRect(URect(w, h));
}

void USlider::drawKnob(UDrawDevice& port, const URect& rect, bool)
{
    UScheme& scheme = control_scheme();
    port.setBrush(scheme.brush(0));
    port.fillRect(rect);
    scheme.drawFrame(port, rect, UScheme::kRaisedFace, nullptr);
}

bool USlider::refresh(const URect& rect)
{
    if (!isShown())
        return true;
    // drawnPosition_ stays untouched here, because the screen still shows the old knob until draw
    // runs and records the new place.
    if (isDeferredDraw())
        return invalidate(rect);
    const float position = getValue()->getNormalized();
    URect old, now;
    knobRect(old, drawnPosition_);
    knobRect(now, position);
    if (old != now) {
        // Forward is right or down. A knob going from 20..36 to 25..41 leaves only 20..25 to
        // repaint. The overlap test matters: for a jump to 60..76 the trimming would stretch the
        // strip to 20..60. Going backward, the whole old rectangle is repainted.
        const bool forward = isVertical() ? now.top > old.top : now.left > old.left;
        if (forward && old.intersects(now)) {
            // Only the strip that the knob left needs the track again.
            if (isVertical())
                old.bottom = now.top;
            else
                old.right = now.left;
        }
        if (!old.isEmpty()) {
            UDrawPort port(this);
            // The track goes first, since on a backward move its strip can overlap the knob's new
            // place.
            drawTrack(port, old, true);
            drawKnob(port, now, true);
        }
    }
    drawnPosition_ = position;
    return true;
}

bool USlider::drawContent(const URect&)
{
    if ((style_ & kFramed) != 0)
        drawFrameBevel(isFocusView());
    return true;
}

void USlider::showFocus(bool focused)
{
    if ((style_ & kFramed) == 0)
        return;
    UDrawPort port(this);
    // The bevel lies in the margin outside the bounds, so drawing has to start from the frame's
    // corner.
    port.setOriginToFrame();
    control_scheme().drawSunkenBevel(port, getFrameSize(), focused);
}

void USlider::drawFrameBevel(bool focused)
{
    UDrawPort port(this);
    port.setOriginToFrame();
    UScheme& scheme = control_scheme();
    port.setBrush(scheme.brush(12));
    // The fill covers the knob's area too, so track and knob must be painted after it. showFocus
    // redraws the bevel without the fill and leaves them standing.
    port.fillRect(getFrameSize());
    scheme.drawSunkenBevel(port, getFrameSize(), focused);
}

int32_t USlider::offsetAt(const UPoint& p, int32_t grab, int32_t travel, int32_t range) const
{
    // The vertical case rounds down and the horizontal one to the nearest step: a quarter of the
    // travel with range 127 is 31.75, which gives 31 here and int(64.5) / 2 = 32 below. A pointer
    // past either end gives an offset outside the range, which mouseDown clamps.
    if (isVertical())
        return (travel - (p.y - grab)) * range / travel;
    const double doubled = double(p.x - grab) / double(travel) * 2.0 * double(range) + 1.0;
    return int32_t(doubled) / 2;
}

bool USlider::mouseDown(const UPoint& point)
{
    // The nested event loop may close the window or rebind the value meanwhile.
    addRef();
    UValue* value = getValue();
    value->addRef();

    const int32_t min = getMin();
    const int32_t range = getMax() - min;
    const int32_t k = knobSize_;
    // Distance from the knob's leading edge to the pointer. A press beside a 16-pixel knob uses 8
    // when vertical and 7 when horizontal; a press on it uses the real distance, so the knob does
    // not jump.
    int32_t grab = k / 2;
    URect knob;
    knobRect(knob, value->getNormalized());
    int32_t travel;
    if (isVertical()) {
        travel = getHeight() - k;
        if (knob.contains(point))
            grab = point.y - knob.top;
    } else {
        travel = getWidth() - k;
        if (knob.contains(point))
            grab = point.x - knob.left;
        else
            grab -= 1;
    }

    if ((UController::modifierKeys() & kCtrlKey) != 0) {
        if (value->getValue() != resetPosition_)
            value->setValueByUser(resetPosition_);
    } else {
        const int32_t start = value->getValue() - min;
        int32_t last = start;
        value->lock();
        // Sends the unchanged value once, already locked, to report the press. The matching report
        // after the loop goes out unlocked.
        value->setValueByUser(value->getValue());
        UPoint p(point);
        bool released = false;
        for (;;) {
            // A slider no longer than its knob has no travel: the value stays.
            int32_t d = travel > 0 ? offsetAt(p, grab, travel, range) : start;
            // With start 50 and the pointer asking for 80, Shift gives 53; a difference under 10
            // stays at 50. The key is read on each pass, so pressing it in mid-drag pulls the knob
            // back towards the start.
            if ((UController::modifierKeys() & kShiftKey) != 0)
                d = (d - start) / 10 + start;
            // clamp works on absolute values, so the minimum is added for the call and taken off
            // again.
            d = value->clamp(min + d) - min;
            if (d != last) {
                value->setValueByUser(min + d);
                last = d;
            }
            // The extra pass for the release point has now been applied.
            if (released)
                break;
            // A busy program may take the press after the moves and the release came in:
            // the drag then ends where the button came up, not where it went down.
            if (getMouseButtons() == 0) {
                const plat::win::Point up = plat::win::release_pos();
                p.set(up.x, up.y);
                screenToLocal(p);
                released = true;
                continue;
            }
            if (the_controller == nullptr || !the_controller->processNextEvent())
                break;
            // Read after the event ran, so that the last move before the release counts.
            p = getMouseLocal();
        }
        value->unlock();
        value->setValueByUser(value->getValue());
    }
    // The slider's own reference goes last, and no member is touched after it, as that may be the
    // one keeping the object alive.
    value->release();
    release();
    return true;
}

// ---- UBitmapSlider

CM_DEFINE_CLASS(UBitmapSlider, 0);

namespace {

constexpr int32_t kSizingStyleBit = 0x100;

}  // namespace

UBitmapSlider::UBitmapSlider() : background_(nullptr), knob_(nullptr) {}

UBitmapSlider::UBitmapSlider(const URect& frame, int style, UValue* value, UBitmap* knob,
                             UBitmap* background, const UPoint& backgroundOffset)
    : USlider(frame, style & ~kSizingStyleBit, value),
      background_(background),
      backgroundOffset_(backgroundOffset),
      knob_(knob)
{
    // Has to follow the base constructor, whose initialize would otherwise put the style's knob
    // length back over the picture's.
    takePictures();
}

UBitmapSlider::UBitmapSlider(const URect& frame, int style, int start, int min, int max,
                             UBitmap* knob, UBitmap* background, const UPoint& backgroundOffset)
    : USlider(frame, style & ~kSizingStyleBit, start, min, max),
      background_(background),
      backgroundOffset_(backgroundOffset),
      knob_(knob)
{
    takePictures();
}

UBitmapSlider::UBitmapSlider(const UBitmapSlider& other)
    : USlider(other),
      background_(other.background_),
      backgroundOffset_(other.backgroundOffset_),
      knob_(other.knob_)
{
    // The copied pointers need references of their own, because each slider's destructor releases
    // both.
    retain_bitmap(background_);
    retain_bitmap(knob_);
}

UBitmapSlider::~UBitmapSlider()
{
    release_bitmap(background_);
    release_bitmap(knob_);
}

void UBitmapSlider::takePictures()
{
    if (knob_ != nullptr)
        setKnobSize(isVertical() ? knob_->getHeight() : knob_->getWidth());
    retain_bitmap(background_);
    retain_bitmap(knob_);
}

void UBitmapSlider::drawTrack(UDrawDevice& port, const URect& rect, bool refreshing)
{
    if (background_ == nullptr || ((getFlags() & UView::kKeepLeft) != 0 && !refreshing))
        return;
    // With offset (10, 5), the strip (20, 0, 36, 16) is taken from (30, 5, 46, 21) of the
    // background.
    URect source(rect);
    source.offset(backgroundOffset_);
    port.drawBitmap(*background_, source, rect, UBitmap::kModeOpaque);
}

void UBitmapSlider::drawKnob(UDrawDevice& port, const URect& rect, bool)
{
    // Without a knob picture nothing is drawn, yet the drag still works with the knob length from
    // the style.
    if (knob_ != nullptr)
        port.drawBitmapAt(*knob_, UPoint(rect.left, rect.top), UBitmap::kModeOpaque);
}
