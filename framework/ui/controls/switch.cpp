/*
 * Paints buttons from a strip of bitmap frames and turns clicks into value changes. mouseDown
 * holds the switch and its value, lets track follow the pointer unless the mode acts at once, and
 * then act sends the values that the kind calls for. The hilite flag links the parts: track and
 * act set it, and draw reads it together with the value to choose a frame. The derived switches
 * paint the strip through USwitch::draw first and lay their icon or text over it.
 */
#include "framework/ui/controls/switch.h"

#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/ui/controls/bitmap_refs.h"
#include "framework/ui/drawing/bitmap.h"
#include "framework/ui/drawing/color.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/values/value.h"

namespace {

// Frames of the strip: two for a push button, four for the other kinds.
int32_t frameCount(int32_t kind)
{
    // initialize sizes the switch with this count and draw finds its frame with it, so both must
    // use the same one. A strip 80 high has frames of 40 for a push button and 20 otherwise.
    return kind == USwitch::kPushButton ? 2 : 4;
}

}  // namespace

UFont switch_text_font()
{
    UFont font(control_scheme().font(6));
    font.setColor(UColor(0));
    return font;
}

void draw_switch_text(UDrawDevice& port, UView& view, UFont& font, const CmString& text)
{
    // Keeps the strip's frame visible behind the letters.
    font.setBackgroundMode(UFont::kTransparent);
    port.setFont(font);
    port.drawStringInRect(text.getText(), view.getLocalBounds(), 0, 0);
}

// ---- USwitch

CM_DEFINE_CLASS(USwitch, 0);

USwitch::USwitch() : mode_(kPushButton), strip_(nullptr), holdsStrip_(false) {}

USwitch::USwitch(const URect& frame, UBitmap* strip, int mode)
    : USwitch(frame, nullptr, strip, mode)
{
}

USwitch::USwitch(const URect& frame, UValue* value, UBitmap* strip, int mode)
    : UControl(frame, nullptr, value), mode_(USwitchMode(mode)), strip_(strip), holdsStrip_(false)
{
    if (value == nullptr) {
        UValue* twoState = new UValue;
        setValue(twoState);
        // Drops the reference from creation, which leaves the switch as the only holder; it must
        // come after setValue.
        twoState->release();
    }
    initialize();
}

USwitch::USwitch(const USwitch& other)
    : UControl(other), mode_(other.mode_), strip_(other.strip_), holdsStrip_(other.holdsStrip_)
{
    // The flag is copied along with the pointer, so a reference is taken here exactly when the
    // copy's destructor will release one.
    if (holdsStrip_)
        retain_bitmap(strip_);
}

USwitch::~USwitch()
{
    if (holdsStrip_)
        release_bitmap(strip_);
}

bool USwitch::initialize()
{
    // The flag keeps a second initialize from counting the strip twice.
    if (!holdsStrip_) {
        retain_bitmap(strip_);
        holdsStrip_ = true;
    }
    URect frame(getFrame());
    // A strip of 40 by 80 gives a push button of 40 by 40 and a toggle of 40 by 20. Without a
    // strip the switch shrinks to nothing.
    if (strip_ != nullptr) {
        frame.setWidth(strip_->getWidth());
        frame.setHeight(strip_->getHeight() / frameCount(getKind()));
    } else {
        frame.setWidth(0);
        frame.setHeight(0);
    }
    // The new frame must be stored before boundsFromFrame derives the bounds from it.
    setFrameField(frame);
    boundsFromFrame();
    return true;
}

bool USwitch::draw(const URect&)
{
    if (strip_ == nullptr)
        return true;
    UDrawPort port(this);
    const int32_t kind = getKind();
    UValue* value = getValue();
    const bool atMaximum = value->getValue() == value->getMax();
    // A push button (and a kind of no known look) shows the maximum as pressed.
    const bool twoPositions = kind == kToggle || kind == kSetToMaximum;
    const bool on = twoPositions && atMaximum;
    const bool pressed = isHilited() || (!twoPositions && atMaximum);
    const int32_t f = strip_->getHeight() / frameCount(kind);
    // Pressed adds one frame and on adds two. For a toggle with frames 20 high, off is at 0, off
    // pressed at 20, on at 40 and on pressed at 60. A push button never counts as on, so it stays
    // within its two frames.
    const int32_t top = (int32_t(pressed) + 2 * int32_t(on)) * f;
    const int32_t w = getWidth(), h = getHeight();
    port.drawBitmap(*strip_, URect(0, top, w, top + h), URect(0, 0, w, h), UBitmap::kModeOpaque);
    return true;
}

bool USwitch::drawContent(const URect&)
{
    return true;
}

bool USwitch::refresh(const URect&)
{
    // Ignores the rectangle and goes through the virtual draw, so a derived switch gets its icon
    // or text back as well.
    return isShown() && draw(getLocalBounds());
}

bool USwitch::mouseDown(const UPoint&)
{
    if (!getValue()->isEnabled())
        return true;
    // The nested event loop may close the window or rebind the value meanwhile.
    addRef();
    UValue* value = getValue();
    value->addRef();
    // With kActAtPress the pointer is not tracked at all. Otherwise a release outside the switch
    // makes track return false, and the value is left alone.
    if ((mode_ & kActAtPress) != 0 || track())
        act();
    value->release();
    release();
    return true;
}

bool USwitch::track()
{
    setFlag(kHilited, true);
    redrawNow();
    uint32_t drawnFlags = getFlags();
    // If the button is already up, the loop does not run and the hilite set above stands, so a
    // very quick click still counts.
    while (getMouseButtons() != 0 && the_controller != nullptr && the_controller->processNextEvent()) {
        setFlag(kHilited, contentContains(getMouseLocal()));
        // Repaints only when a flag has changed, not for each event that passes through.
        if (getFlags() != drawnFlags) {
            redrawNow();
            drawnFlags = getFlags();
        }
    }
    const bool inside = isHilited();
    setFlag(kHilited, false);
    // After a release over the switch the pressed look stays on screen, since act follows and
    // repaints; otherwise nothing else would clear it.
    if (!inside)
        redrawNow();
    return inside;
}

void USwitch::act()
{
    UValue* value = getValue();
    switch (getKind()) {
    case kToggle: {
        const bool report = (mode_ & kReportPress) != 0;
        // The unchanged value is sent under the lock to report the press, and the final value is
        // sent again after the unlock to report the release.
        if (report) {
            value->lock();
            value->setValueByUser(value->getValue());
        }
        // Anything below the maximum goes up to it, including values in between; only the maximum
        // itself goes back to the minimum.
        value->setValueByUser(value->getValue() < value->getMax() ? value->getMax() : value->getMin());
        redrawNow();
        // Returns at once after a tracked click, where the button is normally up already; with
        // kActAtPress it lasts as long as the button is held.
        waitForRelease();
        if (report) {
            value->unlock();
            value->setValueByUser(value->getValue());
        }
        break;
    }
    case kSetToMaximum:
        value->setValueByUser(value->getMax());
        redrawNow();
        break;
    default:
        // track has cleared the hilite, so it is set again to show the button pressed while the
        // maximum is in force.
        setFlag(kHilited, true);
        redrawNow();
        value->lock();
        value->setValueByUser(value->getMax());
        waitForRelease();
        // The lock spans the hold: the maximum goes out locked, the minimum unlocked. The hilite
        // must be off before the last repaint, or the button would stay drawn as pressed.
        value->unlock();
        value->setValueByUser(value->getMin());
        setFlag(kHilited, false);
        redrawNow();
        break;
    }
}

void USwitch::waitForRelease()
{
    while (getMouseButtons() != 0 && the_controller != nullptr && the_controller->processNextEvent()) {
    }
}

void USwitch::setMode(USwitchMode mode)
{
    // The frame keeps its size; going between a push button and a four-frame kind refits it only
    // when initialize runs again.
    mode_ = mode;
}

USwitchMode USwitch::getMode() const
{
    return mode_;
}

// ---- UIconSwitch

CM_DEFINE_CLASS(UIconSwitch, 0);

UIconSwitch::UIconSwitch() : icon_(nullptr) {}

UIconSwitch::UIconSwitch(const URect& frame, UBitmap* strip, UBitmap* icon, int mode)
    : UIconSwitch(frame, strip, icon, mode, nullptr)
{
}

UIconSwitch::UIconSwitch(const URect& frame, UBitmap* strip, UBitmap* icon, int mode, UValue* value)
    : USwitch(frame, value, strip, mode), icon_(icon)
{
    retain_bitmap(icon_);
}

UIconSwitch::UIconSwitch(const UIconSwitch& other) : USwitch(other), icon_(other.icon_)
{
    retain_bitmap(icon_);
}

UIconSwitch::~UIconSwitch()
{
    release_bitmap(icon_);
}

bool UIconSwitch::draw(const URect& rect)
{
    USwitch::draw(rect);
    if (icon_ == nullptr || !getValue()->isEnabled())
        return true;
    UDrawPort port(this);
    // A 16 by 16 icon on a 40 by 20 switch lands at (12, 2). An icon larger than the switch gets a
    // negative corner and sticks out evenly on both sides.
    const UPoint corner((getWidth() - icon_->getWidth()) / 2, (getHeight() - icon_->getHeight()) / 2);
    port.drawBitmapAt(*icon_, corner, UBitmap::kModeTransparent);
    return true;
}

// ---- UTextSwitch

CM_DEFINE_CLASS(UTextSwitch, 0);

UTextSwitch::UTextSwitch() = default;

UTextSwitch::UTextSwitch(const URect& frame, UBitmap* strip, const char* text, int mode)
    : UTextSwitch(frame, strip, text, mode, nullptr)
{
}

// The base constructor, initialize included, finishes before font_ and text_ exist, so nothing
// reached from it may use them.
UTextSwitch::UTextSwitch(const URect& frame, UBitmap* strip, const char* text, int mode, UValue* value)
    : USwitch(frame, value, strip, mode), font_(switch_text_font()), text_(text)
{
}

UTextSwitch::UTextSwitch(const UTextSwitch& other) = default;

UTextSwitch::~UTextSwitch() = default;

bool UTextSwitch::draw(const URect& rect)
{
    USwitch::draw(rect);
    // With a disabled value the strip is shown without its text.
    if (!getValue()->isEnabled())
        return true;
    UDrawPort port(this);
    draw_switch_text(port, *this, font_, text_);
    return true;
}

// ---- UStateTextSwitch

CM_DEFINE_CLASS(UStateTextSwitch, 0);

UStateTextSwitch::UStateTextSwitch() = default;

UStateTextSwitch::UStateTextSwitch(const URect& frame, UBitmap* strip, const char* restText,
                                   const char* pressedText)
    : UStateTextSwitch(frame, strip, restText, pressedText, nullptr)
{
}

// The parameters take the rest text first, while the members hold the pressed one first; keep the
// pairs straight when changing either.
UStateTextSwitch::UStateTextSwitch(const URect& frame, UBitmap* strip, const char* restText,
                                   const char* pressedText, UValue* value)
    : USwitch(frame, value, strip, kPushButton),
      pressedFont_(switch_text_font()),
      restFont_(switch_text_font()),
      pressedText_(pressedText),
      restText_(restText)
{
}

UStateTextSwitch::UStateTextSwitch(const UStateTextSwitch& other) = default;

UStateTextSwitch::~UStateTextSwitch() = default;

bool UStateTextSwitch::draw(const URect& rect)
{
    USwitch::draw(rect);
    if (!getValue()->isEnabled())
        return true;
    UDrawPort port(this);
    // The hilite alone picks the text, while the strip also looks at the value: at the maximum
    // without the hilite, the pressed frame carries the rest text.
    if (isHilited())
        draw_switch_text(port, *this, pressedFont_, pressedText_);
    else
        draw_switch_text(port, *this, restFont_, restText_);
    return true;
}
