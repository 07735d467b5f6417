/*
 * Turns the steps of a long task into a bar whose value notifies only when the whole percentage
 * changes. A step enters through the value's setValue, which either stores it silently or passes
 * it on to the notified setting and then, if switched on, calls the controller's hook. Drawing and
 * the caption work the percentage out again from the current value and range instead of reading
 * the stored one, so both clamp it to 0..100 themselves.
 */
#include "framework/ui/controls/progress_bar.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/ui/drawing/brush.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/drawing/scheme.h"

namespace {

constexpr int kProgressBarSystemColour = 17;
constexpr int32_t kProgressBackgroundColour = 8;  // the scheme's colours and fonts
constexpr int32_t kProgressTextColour = 9;
constexpr int32_t kProgressBarFont = 4;
constexpr int32_t kProgressBevelInset = 2;

void callProgressBarRefreshHook()
{
    if (the_controller != nullptr)
        the_controller->refreshHook();
}

}  // namespace

// ---- UProgressIntValue

CM_DEFINE_CLASS(UProgressIntValue, 0);

UProgressIntValue::UProgressIntValue(bool refresh) : UIntValue(0, 1), percent_(0), refresh_(refresh) {}

UProgressIntValue::UProgressIntValue(const UProgressIntValue& other)
    : UIntValue(other), percent_(other.percent_), refresh_(other.refresh_)
{
}

UProgressIntValue::~UProgressIntValue() = default;

int32_t UProgressIntValue::percentOf(int64_t value, int64_t min, int64_t max)
{
    if (max == min)
        return 0;
    // The product needs 64 bits: in 32 it would overflow once the distance from the minimum passes
    // about 21 million. Value 50 in 0..200 gives 25. Above the maximum the result exceeds 100, so
    // callers that draw clamp it.
    const int64_t p = (value - min) * 100 / (max - min);
    return p < 0 ? 0 : int32_t(std::min<int64_t>(p, INT32_MAX));
}

void UProgressIntValue::setValue(int32_t value)
{
    const int32_t p = percentOf(value, min_, max_);
    if (p == percent_) {
        // The base setter is bypassed, so no dependent hears of this step: in 0..100000, going
        // from 1000 to 1999 stays at 1 and redraws nothing.
        value_ = value;
        return;
    }
    // Stored before the base call, so a dependent that asks for the percentage while being told
    // already gets the new one.
    percent_ = p;
    UIntValue::setValue(value);
    if (refresh_)
        callProgressBarRefreshHook();
}

// ---- UProgressBar

CM_DEFINE_CLASS(UProgressBar, 0);

UProgressBar::UProgressBar() : UControl(URect(), nullptr, new UProgressIntValue(true)), flags_(0), text_(nullptr)
{
    getValue()->release();  // the control keeps its own reference
}

UProgressBar::UProgressBar(const URect& frame, int flags)
    : UControl(frame, nullptr, new UProgressIntValue((flags & kNoRefresh) == 0)), flags_(flags), text_(nullptr)
{
    getValue()->release();
    initialize();
}

// The text is duplicated, as each bar releases its own; if that allocation fails the copy has no
// text.
UProgressBar::UProgressBar(const UProgressBar& other)
    : UControl(other),
      barColor_(other.barColor_),
      backgroundColor_(other.backgroundColor_),
      font_(other.font_),
      flags_(other.flags_),
      text_(other.text_ != nullptr ? new (std::nothrow) CmString(*other.text_) : nullptr)
{
}

UProgressBar::~UProgressBar()
{
    if (text_ != nullptr)
        text_->release();
}

bool UProgressBar::initialize()
{
    const UScheme& scheme = control_scheme();
    barColor_ = UColor(kProgressBarSystemColour);
    backgroundColor_ = scheme.colour(kProgressBackgroundColour);
    font_ = scheme.font(kProgressBarFont);
    // The text colour lives in the font, so a later setFont replaces it as well.
    font_.setColor(scheme.colour(kProgressTextColour));
    boundsFromFrame();
    return true;
}

UProgressIntValue* UProgressBar::progressValue() const
{
    return dynamic_cast<UProgressIntValue*>(getValue());
}

CmString UProgressBar::caption() const
{
    CmString out;
    if (text_ != nullptr)
        out.append(*text_);
    if ((flags_ & kNoPercent) == 0 && getMax() != getMin()) {
        // With the text "Load", 30 in 0..120 adds " (25 %)"; without a text it adds "25 %".
        const int32_t p = std::clamp(UProgressIntValue::percentOf(getCurrent(), getMin(), getMax()), 0, 100);
        char percent[32];
        std::snprintf(percent, sizeof percent, text_ != nullptr ? " (%d %%)" : "%d %%", int(p));
        out.append(percent);
    }
    return out;
}

bool UProgressBar::draw(const URect&)
{
    const int32_t min = getMin(), max = getMax();
    if (max == min)
        return true;
    UDrawPort port(this);
    const URect local = getLocalBounds();
    // A value stored beyond its range (the silent path of the progress value) still draws
    // inside the bar.
    const int32_t p = std::clamp(UProgressIntValue::percentOf(getCurrent(), min, max), 0, 100);
    // A bar 250 wide at 33 % splits at 82; the two fills meet there, so neither paints over the
    // other.
    const int32_t split = int32_t(int64_t(local.right) * p / 100);
    port.setBrush(UBrush(backgroundColor_));
    port.fillRect(URect(split, local.top, local.right, local.bottom));
    port.setBrush(UBrush(barColor_));
    port.fillRect(URect(local.left, local.top, split, local.bottom));
    const CmString text = caption();
    if (text.length() > 0) {
        font_.setStyle(0);
        port.setFont(font_);
        port.drawStringInRect(text.getText(), local, 0, 0);
    }
    return true;
}

bool UProgressBar::drawContent(const URect&)
{
    if ((flags_ & kBevel) != 0) {
        UDrawPort port(this);
        // The bevel lies outside the bounds, in the margin boundsFromFrame left, so it needs frame
        // coordinates.
        port.useFrameCoordinates();
        URect around(getBounds());
        around.inset(-kProgressBevelInset, -kProgressBevelInset);
        control_scheme().drawSunkenBevel(port, around, 0);
    }
    return true;
}

bool UProgressBar::refresh(const URect& rect)
{
    if (isShown())
        draw(rect);
    return true;
}

void UProgressBar::boundsFromFrame()
{
    URect bounds(getFrame().width(), getFrame().height());
    if ((flags_ & kBevel) != 0)
        bounds.inset(kProgressBevelInset, kProgressBevelInset);
    setBounds(bounds);
}

void UProgressBar::setFont(const UFont& font)
{
    font_ = font;
}

void UProgressBar::setText(const char* text)
{
    if (text == nullptr) {
        if (text_ != nullptr)
            text_->release();
        text_ = nullptr;
    } else if (text_ == nullptr) {
        text_ = new (std::nothrow) CmString(text);
    } else {
        // The existing string object is reused, so a pointer from getText stays valid here, while
        // removing the text releases it.
        text_->assign(text);
    }
    if (isAttached())
        refresh(getLocalBounds());
}

bool UProgressBar::applyRefreshSwitch()
{
    const bool on = (flags_ & kNoRefresh) == 0;
    if (UProgressIntValue* value = progressValue())
        value->setRefresh(on);
    return on;
}

bool UProgressBar::setFlags(int32_t flags)
{
    flags_ = flags;
    return applyRefreshSwitch();
}

bool UProgressBar::addFlags(int32_t flags)
{
    return setFlags(flags_ | flags);
}

bool UProgressBar::clearFlags(int32_t flags)
{
    // Going through setFlags keeps the value's switch in step: clearing 0x4 from 0x5 leaves 0x1
    // and turns the hook on.
    return setFlags(flags_ & ~flags);
}

void UProgressBar::setBarColor(const UColor& color)
{
    barColor_ = color;
}

void UProgressBar::setBackgroundColor(const UColor& color)
{
    backgroundColor_ = color;
}

void UProgressBar::setTextColor(const UColor& color)
{
    font_.setColor(color);
}
