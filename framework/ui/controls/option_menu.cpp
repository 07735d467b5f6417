#include "framework/ui/controls/option_menu.h"

#include "framework/core/class_registry.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/values/value.h"
#include "framework/ui/windows/window.h"
#include "platform/win/menus/menu.h"

namespace win = plat::win;

namespace {

constexpr int32_t kArrowPen = 17;    // the system button-text colour

}  // namespace

CM_DEFINE_CLASS(UOptionMenu, 0);

UOptionMenu::UOptionMenu() = default;

UOptionMenu::UOptionMenu(const URect& frame, int style, UValue* value, const char* title,
                         int boxWidth)
    : UTextDisplay(frame, style, value, title, boxWidth)
{
    boundsFromFrame();
}

UOptionMenu::UOptionMenu(const UOptionMenu& other) = default;

UOptionMenu::~UOptionMenu() = default;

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
    if ((getStyle() & kTitleText) != 0)
        out.assign("");
    else
        UTextDisplay::getDisplayText(out);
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
    if (!value->isEnabled())
        return true;
    UPoint at(0, 0);
    localToScreen(at);
    if ((getStyle() & kBevel) != 0)
        at.y += getHeight();
    setFlag(kHilited, true);
    drawNow();

    value->addRef();
    const int32_t current = value->getValue();
    const int32_t min = value->getMin();
    const int32_t max = value->getMax();
    const win::MenuId menu = win::create_popup_menu();
    value->setNotify(false);
    CmString text;
    for (int64_t i = min; i <= max; ++i) {
        value->setValue(int32_t(i));
        value->getText(text);
        // Item i answers command i - min + 1; 0 is the dismissed popup.
        const uintptr_t command = uintptr_t(i - min + 1);
        if (text.equalsText("-"))
            win::append_menu(menu, win::Mf::Separator, command);
        else
            win::append_menu(menu, win::Mf::String, command, text.getText());
    }
    value->setValue(current);
    value->setNotify(true);
    win::WinId owner = the_controller != nullptr ? the_controller->frameWindowHandle() : win::WinId{};
    if (!owner) {
        if (auto* window = dynamic_cast<UWindow*>(getWindow()))
            owner = window->getHWND();
    }
    const intptr_t chosen = win::track_popup_menu(menu, win::Tpm::ReturnCmd, at.x, at.y, owner);
    win::destroy_menu(menu);
    if (chosen > 0)
        value->setValueByUser(int32_t(min + (chosen - 1)));
    value->release();

    setFlag(kHilited, false);
    drawNow();
    return true;
}

bool UOptionMenu::frameClicked(const UPoint& framePoint)
{
    URect button(getBounds());
    button.right += kArrowWidth;
    if (!button.contains(framePoint))
        return true;
    mouseDown(framePoint);
    return false;
}

void UOptionMenu::drawNow()
{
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
    if (value->getValue() == value->getMax())
        value->setValueByUser(value->getMin());
    else
        value->increment();
    return true;
}
