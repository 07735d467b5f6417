/*
 * Draws small arrow buttons and runs a press on them in a loop that lasts until the mouse buttons
 * are up. mouseDown chooses the loop: a pair of buttons steps the value repeatedly, a single
 * button holds it at the maximum and then returns it to the minimum. Drawing and hit testing of a
 * pair both take their rectangles from halves, so they agree. Both loops flush deferred changes
 * while they wait.
 */
#include "framework/ui/controls/up_down_box.h"

#include <algorithm>
#include "framework/core/class_registry.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/values/value.h"

namespace {

constexpr int32_t kFaceBrush = 0;
constexpr int32_t kUpDownArrowPen = 17;  // the system button-text colour

void flushChanges()
{
    if (the_controller != nullptr)
        the_controller->flushChanges();
}

}  // namespace

CM_DEFINE_CLASS(UUpDownBox, 0);

UUpDownBox::UUpDownBox() : kind_(kStacked) {}

UUpDownBox::UUpDownBox(const URect& frame, int kind, UValue* value)
    : UControl(frame, nullptr, value), kind_(kind)
{
    boundsFromFrame();
}

UUpDownBox::UUpDownBox(const UUpDownBox& other) = default;

UUpDownBox::~UUpDownBox() = default;

void UUpDownBox::halves(URect& first, URect& second) const
{
    const int32_t w = getWidth();
    const int32_t h = getHeight();
    if (kind_ == kStacked) {
        // The second button takes the odd pixel: a height of 15 gives 0 to 7 and 7 to 15.
        first.set(0, 0, w, h / 2);
        second.set(0, h / 2, w, h);
    } else {
        first.set(0, 0, w / 2, h);
        second.set(w / 2, 0, w, h);
    }
}

bool UUpDownBox::draw(const URect&)
{
    UScheme& scheme = control_scheme();
    UDrawPort port(this);
    if (isSingle()) {
        const URect button(getLocalBounds());
        port.setBrush(scheme.brush(kFaceBrush));
        port.fillRect(button);
        scheme.drawFrame(port, button,
                         getCurrent() != 0 ? UScheme::kFlatFrame : UScheme::kButtonFace, nullptr);
        port.setPen(scheme.pen(kUpDownArrowPen));
        draw_control_arrow(port, button, kind_ == kSingleUp);
        return true;
    }
    URect first, second;
    halves(first, second);
    for (const URect* button : {&first, &second}) {
        port.setBrush(scheme.brush(kFaceBrush));
        port.fillRect(*button);
        scheme.drawFrame(port, *button, UScheme::kButtonFace, nullptr);
    }
    if (kind_ == kStacked) {
        port.setPen(scheme.pen(kUpDownArrowPen));
        draw_control_arrow(port, first, true);
        draw_control_arrow(port, second, false);
    }
    return true;
}

UUpDownBox::Direction UUpDownBox::directionAt(const UPoint& point, URect& pressed) const
{
    URect first, second;
    halves(first, second);
    if (first.contains(point)) {
        pressed = first;
        return kind_ == kStacked ? kUp : kDown;
    }
    if (second.contains(point)) {
        pressed = second;
        return kind_ == kStacked ? kDown : kUp;
    }
    // Off both buttons, pressed is left as the caller passed it.
    return kNone;
}

UPoint UUpDownBox::pointer()
{
    UPoint p;
    UController::mouseLocation(p);
    return screenToLocal(p);
}

bool UUpDownBox::mouseDown(const UPoint& point)
{
    // The box may lose its last other holder while it runs the press.
    addRef();
    if (isSingle())
        pressSingleButton();
    else
        pressTwoButtons(point);
    release();
    return true;
}

void UUpDownBox::pressTwoButtons(const UPoint& point)
{
    uint32_t delay = kFirstDelayMs;
    // Due immediately, so the first pass of the loop steps without waiting.
    uint32_t nextStep = UController::tickCount();
    UPoint p = point;
    URect shown;  // the button drawn pressed
    for (;;) {
        URect pressed;
        const Direction direction = directionAt(p, pressed);
        // The sunken border is drawn when the pointer reaches a button other than the one last
        // drawn, not on each pass.
        if (direction != kNone && pressed != shown) {
            UDrawPort port(this);
            control_scheme().drawFrame(port, pressed, UScheme::kSunkenBorder, nullptr);
            shown = pressed;
        }
        const uint32_t now = UController::tickCount();
        // The signed difference survives the wrap of the tick counter: with nextStep at 0xFFFFFFF0
        // and now at 0x10 it is 32, so the step is due, where a plain comparison would say it is
        // not.
        if (int32_t(now - nextStep) >= 0) {
            if (direction == kUp)
                stepUp();
            else if (direction == kDown)
                stepDown();
            nextStep = now + delay;
            // The delays run 500, 480 and so on to 60, then stay at 50. As delay never falls below
            // 50, the unsigned subtraction cannot wrap. The schedule also advances while the
            // pointer is off the buttons.
            delay = std::max(kShortestDelayMs, delay - kDelayStepMs);
        }
        flushChanges();
        // Tested after the step, so even a click released at once steps the value one time.
        if (UController::heldMouseButtons() == 0)
            break;
        p = pointer();
    }
    // The loop drew only sunken borders; the full redraw shows the buttons raised again.
    invalidate(getLocalBounds());
}

void UUpDownBox::pressSingleButton()
{
    {
        // The inner block closes this port before the value change below can lead to a redraw,
        // which opens a port of its own.
        UDrawPort port(this);
        control_scheme().drawFrame(port, getLocalBounds(), UScheme::kSunkenBorder, nullptr);
    }
    UValue* value = getValue();
    value->setValueByUser(value->getMax());
    // After the loop the value is asked for again, so the minimum goes to whichever value is bound
    // by then.
    while (UController::heldMouseButtons() != 0)
        flushChanges();
    // The value's change redraws the button raised.
    getValue()->setValueByUser(getValue()->getMin());
}

void UUpDownBox::stepDown()
{
    getValue()->decrement();
}

void UUpDownBox::stepUp()
{
    getValue()->increment();
}
