/*
 * Draws a value's text over a piece of a shared bitmap and lets the user pick another setting with
 * the mouse. A click in the plain menu builds a popup by stepping the value itself through its
 * range, tracks it, and then either sets the chosen tag or puts the old setting back. The port
 * menu inherits the drawing but replaces the click with the program's port chooser.
 */
#include "devices/gm_menus.h"

#include "devices/gm_values.h"
#include "framework/core/class_registry.h"
#include "framework/core/string.h"
#include "framework/ui/controls/bitmap_refs.h"
#include "framework/ui/drawing/bitmap.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/menus/menu.h"
#include "framework/ui/values/value.h"
#include "shell/devices/midi_ports.h"

CM_DEFINE_CLASS(UBitmapOptionMenu, 0);
CM_DEFINE_CLASS(GMDeviceMenu, 0);

namespace {

constexpr int16_t kReturnIds = 1;
constexpr int16_t kNoPortChosen = 255;

}  // namespace

UBitmapOptionMenu::UBitmapOptionMenu() = default;

UBitmapOptionMenu::UBitmapOptionMenu(const URect& frame, UValue* value, UBitmap* background,
                                     const UPoint& backgroundPoint, int32_t alignment)
    : UControl(frame, "", value), background_(background), backgroundPoint_(backgroundPoint), alignment_(alignment)
{
    // Each constructor that takes over a bitmap adds a reference, which the destructor gives back.
    retain_bitmap(background_);
}

UBitmapOptionMenu::UBitmapOptionMenu(const UBitmapOptionMenu& other)
    : UControl(other), background_(other.background_), font_(other.font_), backgroundPoint_(other.backgroundPoint_),
      alignment_(other.alignment_)
{
    retain_bitmap(background_);
}

UBitmapOptionMenu::~UBitmapOptionMenu()
{
    release_bitmap(background_);
}

void UBitmapOptionMenu::setFont(const UFont& font)
{
    font_ = font;
}

bool UBitmapOptionMenu::draw(const URect&)
{
    CmString text;
    if (getValue() != nullptr)
        getValue()->getText(text);
    UDrawPort port(this);
    port.setFont(font_);
    port.drawStringInRect(text.getText(), URect(getWidth(), getHeight()), alignment_, 0);
    return true;
}

// The background must be copied before the text, as it wipes the text drawn earlier. For a frame
// of 38 by 11 with the point (17, 80), the source runs from (17, 80) to (55, 91).
bool UBitmapOptionMenu::refresh(const URect& rect)
{
    if (!isShown())
        return true;
    if (isDeferredDraw())
        return invalidate(rect), true;
    if (background_ != nullptr) {
        UDrawPort port(this);
        const URect face(getWidth(), getHeight());
        URect source(face);
        source.offset(backgroundPoint_);
        port.drawBitmap(*background_, source, face, UBitmap::kModeOpaque);
    }
    return draw(rect);
}

UPoint UBitmapOptionMenu::screenCorner()
{
    UPoint corner(0, 0);
    localToScreen(corner);
    return corner;
}

UMenu* UBitmapOptionMenu::makePopup()
{
    UValue* value = getValue();
    if (value == nullptr)
        return nullptr;
    const int32_t kept = value->getValue();
    auto* popup = new UMenu("No title");
    auto* grouped = value->isKindOf("UGroupedIntValue") ? static_cast<UGroupedIntValue*>(value) : nullptr;
    UMenu* run = nullptr;
    int32_t runGroup = -1;
    // Closes the open submenu, if there is one; it is also called after the loop, or the last
    // group would be lost.
    const auto endRun = [&] {
        if (run != nullptr)
            popup->addSubmenu(run);
        run = nullptr;
        runGroup = -1;
    };
    // The value is the only source of the texts, so it is really changed for each setting.
    // Notification stays off until the old setting is back, so dependents do not see the scan.
    value->setNotify(false);
    CmString text;
    // The 64-bit counter can pass the largest 32-bit maximum without overflowing, so the loop
    // ends.
    for (int64_t v = value->getMin(); v <= value->getMax(); ++v) {
        value->setValue(int32_t(v));
        value->getText(text);
        if (text.length() == 0)
            continue;
        const int32_t group = grouped != nullptr ? grouped->group() : -1;
        // Programs 0 to 7 are group 0, so program 8 with group 1 closes the first submenu and
        // opens the next.
        if (group != runGroup)
            endRun();
        if (group < 0) {
            popup->addItem(text.getText(), int32_t(v));
            continue;
        }
        if (run == nullptr) {
            CmString title;
            grouped->groupName(title);
            run = new UMenu(title.getText());
            runGroup = group;
        }
        run->addItem(text.getText(), int32_t(v));
    }
    endRun();
    value->setValue(kept);
    value->setNotify(true);
    return popup;
}

bool UBitmapOptionMenu::mouseDown(const UPoint&)
{
    UValue* value = getValue();
    if (value == nullptr)
        return true;
    // Tracking runs while the user decides, so the control and the value are held until the method
    // is done with them.
    addRef();
    value->addRef();
    const int32_t kept = value->getValue();
    UMenu* popup = makePopup();
    const int32_t id = popup->track(screenCorner(), 0, kReturnIds);
    // A negative id means that nothing was chosen. The item comes from the popup, so its tag is
    // read before the popup is released.
    const UMenuItem* chosen = id >= 0 ? popup->findItemById(id) : nullptr;
    if (chosen != nullptr)
        value->setValueByUser(chosen->getTag());
    else
        value->setValue(kept);
    popup->release();
    value->release();
    release();
    return true;
}

GMDeviceMenu::GMDeviceMenu(const URect& frame, UValue* value, UBitmap* background, const UPoint& backgroundPoint)
    : UBitmapOptionMenu(frame, value, background, backgroundPoint, 1)
{
}

bool GMDeviceMenu::mouseDown(const UPoint&)
{
    UValue* value = getValue();
    if (value == nullptr)
        return true;
    const UPoint at = screenCorner();
    const int16_t port = choose_output_port(int16_t(value->getValue()), int16_t(at.x), int16_t(at.y));
    // A negative result or 255 leaves the value untouched.
    if (port >= 0 && port < kNoPortChosen)
        value->setValueByUser(port);
    return true;
}
