/*
 * Implements a pop-up choice field and a click-through toggle on top of a text display. The
 * choices come from a menu, where the value is the item's index and takes its range and text from
 * the menu, or from a plain value, whose texts are listed in a temporary menu at each press.
 * Presses on the box or the arrow beside it end in mouseDown, which tracks the menu and sends the
 * choice to the value. A menu's value keeps reading the menu, so it is detached before the control
 * releases that menu.
 */
#include "framework/ui/controls/option_menu.h"

#include <new>
#include "framework/core/class_registry.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/values/value.h"
#include "framework/ui/menus/menu.h"

namespace {

constexpr int32_t kArrowPen = 17;    // the system button-text colour

}  // namespace

// ---- UOptionMenuValue

UOptionMenuValue::UOptionMenuValue(UMenu* menu) : UIntValue(0, 1), menu_(menu)
{
    syncRange();
}

UOptionMenuValue::UOptionMenuValue(const UOptionMenuValue& other) = default;

UOptionMenuValue::~UOptionMenuValue() = default;

CmObject* UOptionMenuValue::clone() const
{
    return new (std::nothrow) UOptionMenuValue(*this);
}

void UOptionMenuValue::getText(CmString& out) const
{
    // The index can lie outside the menu, for instance when items were removed after the last
    // syncRange; the text is then empty.
    const UMenuItem* item = menu_ != nullptr && getValue() >= 0 && getValue() < menu_->getItemCount()
                                ? menu_->getItem(getValue())
                                : nullptr;
    if (item == nullptr)
        out.assign("");
    else if (item->getText().equalsText("~"))
        out.assign(" - ");
    else
        out.assign(item->getText());
}

void UOptionMenuValue::syncRange()
{
    // Three items give a maximum of 2. Items added later count only after the next call, which
    // mouseDown makes before it opens the menu.
    if (menu_ != nullptr)
        setMax(menu_->getItemCount() - 1);
}

// ---- UOptionMenu

CM_DEFINE_CLASS(UOptionMenu, 0);

UOptionMenu::UOptionMenu() = default;

UOptionMenu::UOptionMenu(const URect& frame, int style, UMenu* menu, const char* title, int boxWidth)
    : UTextDisplay(frame, style, nullptr, title, boxWidth)
{
    setMenu(menu);
    // A virtual call from the base constructor would not reach this class's version, so the
    // arrow's room is taken off here.
    boundsFromFrame();
}

UOptionMenu::UOptionMenu(const URect& frame, int style, UValue* value, const char* title,
                         int boxWidth)
    : UTextDisplay(frame, style, value, title, boxWidth)
{
    boundsFromFrame();
}

UOptionMenu::UOptionMenu(const UOptionMenu& other) : UTextDisplay(other), menu_(other.menu_) {}

UOptionMenu::~UOptionMenu()
{
    // The value may outlive the control: it no longer reads the menu.
    if (auto* value = dynamic_cast<UOptionMenuValue*>(getValue()); value != nullptr && value->getMenu() == menu_)
        value->setMenu(nullptr);
    if (ownsMenu_ && menu_ != nullptr)
        menu_->release();
}

void UOptionMenu::setMenu(UMenu* menu)
{
    // Made first: if this fails, the old value and menu stay as they were and the new menu is not
    // taken over.
    auto* value = new (std::nothrow) UOptionMenuValue(menu);
    if (value == nullptr)
        return;
    // Others may still hold the old value, which must not read a menu that is released below.
    if (auto* old = dynamic_cast<UOptionMenuValue*>(getValue()); old != nullptr && old->getMenu() == menu_)
        old->setMenu(nullptr);
    setValue(value);
    value->release();
    if (ownsMenu_ && menu_ != nullptr && menu_ != menu)
        menu_->release();
    menu_ = menu;
    // No reference is added: the caller's one passes to the control.
    ownsMenu_ = menu != nullptr;
}

void UOptionMenu::boundsFromFrame()
{
    UTextDisplay::boundsFromFrame();
    if ((getStyle() & kBevel) != 0) {
        URect box(getBounds());
        box.right -= kArrowWidth;
        setBounds(box);
    }
}

void UOptionMenu::getDisplayText(CmString& out) const
{
    if ((getStyle() & kTitleText) != 0) {
        if (menu_ != nullptr)
            out.assign(menu_->getTitle());
        else
            out.assign("");
    } else {
        UTextDisplay::getDisplayText(out);
    }
}

bool UOptionMenu::drawContent(const URect&)
{
    if ((getStyle() & kBevel) == 0)
        return true;
    UScheme& scheme = control_scheme();
    UDrawPort port(this);
    port.setOriginToFrame();
    URect field(getBounds());
    field.right += 12;
    field.inset(-scheme.metric(kBevelMetric));
    scheme.drawFrame(port, field, UScheme::kSunkenField, nullptr);
    const bool boxRight = (getStyle() & kBoxRight) != 0;
    const int32_t anchor = boxRight ? field.left : field.right;

    // With bounds ending at x = 100 and a bevel metric of 2, the field ends at 114 and the arrow
    // box runs from 100 to 112, directly beside the text.
    URect arrow(field);
    arrow.inset(1);
    arrow.top += 1;
    arrow.right -= 1;
    arrow.left = arrow.right - 12;
    scheme.drawFrame(port, arrow, isHilited() ? UScheme::kFlatFrame : UScheme::kButtonFace, nullptr);
    port.setPen(scheme.pen(kArrowPen));
    draw_control_arrow(port, arrow, false);

    drawLabel(port, anchor, 0);
    return true;
}

bool UOptionMenu::mouseDown(const UPoint&)
{
    UValue* value = getValue();
    if (value == nullptr || !value->isEnabled())
        return true;
    UPoint at(0, 0);
    localToScreen(at);
    if ((getStyle() & kBevel) != 0)
        at.y += getHeight();
    setFlag(kHilited, true);
    drawNow();

    addRef();  // the chosen value may let the control go
    value->addRef();
    if (menu_ != nullptr) {
        if (auto* entries = dynamic_cast<UOptionMenuValue*>(value))
            entries->syncRange();
        UMenu* menu = menu_;
        // Kept alive while it is open, as a setMenu call made meanwhile would release the
        // control's reference.
        menu->addRef();
        const int32_t chosen = menu->track(at, 0, 0);
        menu->release();
        if (chosen >= 0)
            value->setValueByUser(chosen);
    } else {
        const int32_t chosen = trackValueTexts(*value, at);
        // The choice counts from the first text: in 10..14, choice 2 gives 12.
        if (chosen >= 0)
            value->setValueByUser(int32_t(int64_t(value->getMin()) + chosen));
    }
    value->release();

    setFlag(kHilited, false);
    drawNow();
    release();
    return true;
}

int32_t UOptionMenu::trackValueTexts(UValue& value, const UPoint& at)
{
    auto* menu = new (std::nothrow) UMenu("No title");
    if (menu == nullptr)
        return -1;
    const int32_t current = value.getValue();
    // The value itself is stepped through its range, because getText describes the value it holds
    // now; its dependents must not hear of these steps.
    value.setNotify(false);
    CmString text;
    // A 64-bit counter can pass a maximum of 2147483647; a 32-bit one could not, and the loop
    // would have no proper end.
    for (int64_t i = value.getMin(); i <= value.getMax(); ++i) {
        value.setValue(int32_t(i));
        value.getText(text);
        menu->addItem(text.getText(), 0, nullptr, nullptr, 0);
    }
    // Restored before notification is on again, so that the listing stays unseen by the
    // dependents.
    value.setValue(current);
    value.setNotify(true);
    const int32_t chosen = menu->track(at, 0, 0);
    menu->release();
    return chosen;
}

bool UOptionMenu::onArrowButton(const UPoint& framePoint) const
{
    URect button(getBounds());
    button.right += kArrowWidth;
    return button.contains(framePoint);
}

bool UOptionMenu::mouseDownInMargin(const UPoint& framePoint)
{
    if (onArrowButton(framePoint))
        mouseDown(framePoint);
    return true;
}

bool UOptionMenu::frameClicked(const UPoint& framePoint)
{
    if (!onArrowButton(framePoint))
        return true;
    mouseDownInMargin(framePoint);
    return false;
}

void UOptionMenu::drawNow()
{
    // Drawn through the parent with the full frame size, since the arrow lies outside the bounds.
    if (UView* parent = getParent(); parent != nullptr && isShown())
        parent->drawSubview(this, getFrameSize());
}

CM_DEFINE_CLASS(UOptionToggle, 0);

UOptionToggle::UOptionToggle() = default;

UOptionToggle::UOptionToggle(const URect& frame, int style, UValue* value, const char* title,
                             int boxWidth)
    : UTextDisplay(frame, style, value, title, boxWidth)
{
    if (value == nullptr) {
        UValue* twoState = new UValue;
        setValue(twoState);
        twoState->release();
    }
}

UOptionToggle::UOptionToggle(const UOptionToggle& other) = default;

UOptionToggle::~UOptionToggle() = default;

bool UOptionToggle::mouseDown(const UPoint&)
{
    UValue* value = getValue();
    // Wraps from the maximum to the minimum, so a value with more than two states is stepped
    // through in a circle.
    if (value->getValue() == value->getMax())
        value->setValueByUser(value->getMin());
    else
        value->increment();
    return true;
}
