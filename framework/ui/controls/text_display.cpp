/*
 * Shows a value's text in a box, with an optional bevel and label around it. initialize takes
 * brush and font from the scheme, settles an automatic box width and lets boundsFromFrame derive
 * the box that the drawing methods use. draw fills the box before the text, while refresh paints
 * the text alone and depends on the blanks and opaque background that drawValueText gives it.
 */
#include "framework/ui/controls/text_display.h"

#include <algorithm>
#include "framework/core/class_registry.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/values/string_value.h"

CM_DEFINE_CLASS(UTextDisplay, 0);

UTextDisplay::UTextDisplay() : alignment_(0), style_(0), boxWidth_(0) {}

UTextDisplay::UTextDisplay(const URect& frame, int style, UValue* value, const char* label,
                           int boxWidth)
    : UControl(frame, label, value), alignment_(0), style_(style), boxWidth_(boxWidth)
{
    if (value == nullptr) {
        // setValue takes a reference of the display's own, so the one from new is dropped only
        // afterwards; released first, the text value would be gone before it was bound.
        UValue* text = new UStringValue(nullptr);
        setValue(text);
        text->release();
    }
    // During construction this call reaches the display's own initialize and not an override, so a
    // subclass with its own version has to call it from its constructor.
    initialize();
}

UTextDisplay::UTextDisplay(const UTextDisplay& other) = default;

UTextDisplay::~UTextDisplay() = default;

bool UTextDisplay::initialize()
{
    UScheme& scheme = control_scheme();
    background_ = scheme.brush(8);
    font_ = scheme.font(4);
    font_.setColor(scheme.colour(9));
    // A labelled frame 90 wide gets a box of 70, one 300 wide gets 100. Once the stored width is
    // positive, another initialize leaves it alone.
    if (getName().length() > 0 && boxWidth_ < 0) {
        boxWidth_ = std::min(100, getFrame().width() - 20);
        alignment_ = 1;
    }
    boundsFromFrame();
    return true;
}

void UTextDisplay::boundsFromFrame()
{
    // With a frame 200 wide, a bevel of 2 and a box width of 100, the box runs from 2 to 102, or
    // from 98 to 198 with kBoxRight. The bevel is taken off first, so the box width does not
    // include it.
    URect box(getFrame().width(), getFrame().height());
    if ((style_ & kBevel) != 0)
        box.inset(control_scheme().metric(kBevelMetric));
    if (boxWidth_ > 0) {
        if ((style_ & kBoxRight) != 0)
            box.left = box.right - boxWidth_;
        else
            box.right = box.left + boxWidth_;
    }
    setBounds(box);
}

bool UTextDisplay::draw(const URect&)
{
    UDrawPort port(this);
    port.setBrush(background_);
    port.fillRect(getLocalBounds());
    drawValueText(port, getLocalBounds());
    return true;
}

bool UTextDisplay::drawContent(const URect&)
{
    if ((style_ & kBevel) == 0)
        return true;
    UScheme& scheme = control_scheme();
    UDrawPort port(this);
    // The bevel lies outside the bounds, hence the port is moved to the frame's origin; the
    // negative inset below undoes the one made in boundsFromFrame.
    port.setOriginToFrame();
    URect field(getBounds());
    field.inset(-scheme.metric(kBevelMetric));
    scheme.drawFrame(port, field, UScheme::kSunkenField, nullptr);
    drawLabel(port, (style_ & kBoxRight) != 0 ? field.left : field.right, 3);
    return true;
}

void UTextDisplay::drawLabel(UDrawDevice& port, int32_t anchor, int32_t margin)
{
    if (getName().length() == 0)
        return;
    UScheme& scheme = control_scheme();
    UFont font(scheme.font(1));
    font.setColor(scheme.colour(13));
    port.setFont(font);
    const char* label = getName().getText();
    const int32_t width = port.stringWidth(label);
    const bool boxRight = (style_ & kBoxRight) != 0;
    const int32_t left = boxRight ? anchor - width : anchor;
    port.drawStringInRect(label, URect(left, 0, left + width, getFrame().height()),
                          boxRight ? UDrawDevice::kAlignRight : UDrawDevice::kAlignLeft, margin);
}

bool UTextDisplay::refresh(const URect& rect)
{
    if (!isShown())
        return true;
    // With deferred drawing the area is only marked, and the text appears with the next draw;
    // otherwise it is painted right here.
    if (isDeferredDraw())
        return invalidate(rect);
    UDrawPort port(this);
    drawValueText(port, getLocalBounds());
    return true;
}

bool UTextDisplay::mouseDown(const UPoint& point)
{
    UValue* value = getValue();
    if (value->isEnabled()) {
        if (CmObject* owner = value->getOwner())
            owner->update(value, 1);
    }
    return UControl::mouseDown(point);
}

void UTextDisplay::drawValueText(UDrawDevice& port, const URect& rect)
{
    CmString text;
    getDisplayText(text);
    if (unit_.length() > 0) {
        text.append(" ");
        text.append(unit_);
    }
    // The cut comes after the unit is added, so the unit goes first: 199 characters with the unit
    // "ms" make 202, and both letters of the unit are lost. The blanks are added later and do not
    // count.
    if (text.length() > kMaxText)
        text.remove(kMaxText);
    const int32_t align = alignment_ & 3;
    CmString padded;
    // Alignment 1 gets its blanks behind the text, 2 in front, and 0 or 3 on both sides, which
    // covers the sides where a longer old text could still show.
    if ((alignment_ & 2) != 0 || align == 0)
        padded.appendFill(' ', kPadding);
    padded.append(text);
    if ((alignment_ & 1) != 0 || align == 0)
        padded.appendFill(' ', kPadding);
    font_.setBackgroundMode(UFont::kOpaque);
    port.setBrush(background_);
    port.setFont(font_);
    port.drawStringInRect(padded.getText(), rect, alignment_, boxWidth_ < 1 ? 0 : 3);
}

void UTextDisplay::setFont(const UFont& font)
{
    font_.assign(font);
}

void UTextDisplay::setAlignment(int alignment)
{
    alignment_ = alignment;
}

void UTextDisplay::setBackground(const UBrush& brush)
{
    background_ = brush;
}

void UTextDisplay::setStyle(int style)
{
    style_ = style;
}

int UTextDisplay::getStyle() const
{
    return style_;
}

void UTextDisplay::setBoxWidth(int width)
{
    boxWidth_ = std::min(width, getWidth());
}

void UTextDisplay::getDisplayText(CmString& out) const
{
    if (getValue()->isEnabled())
        getValue()->getText(out);
    else
        out.assign("");
}

void UTextDisplay::setDisplayText(const char* text)
{
    if (getValue()->isEnabled())
        getValue()->setText(text);
}

void UTextDisplay::setUnit(const char* unit)
{
    // A null unit clears it, and drawValueText then adds neither the blank nor a unit.
    unit_.assign(unit != nullptr ? unit : "");
}
