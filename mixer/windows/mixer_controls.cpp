/*
 * Binds the mixer strips' text fields, input switches, meters and set choice to values and to the
 * mixer device. A text field reads its text from its value each time it paints, over a piece of
 * the strip's bitmap, and leaves drawing to the base text edit while an edit runs. A finished name
 * edit may go on to the device to rename a channel pair. The input switch nests a bus menu and
 * passes presses with Ctrl down to it. The meter press and the set choice use the global
 * mixer_device and accept it being null.
 */
#include "mixer/windows/mixer_controls.h"

#include <new>
#include "devices/mixer_set.h"
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/ui/drawing/bitmap.h"
#include "framework/ui/drawing/color.h"
#include "framework/ui/drawing/draw_port.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/values/value.h"
#include "mixer/mixer_channel.h"
#include "mixer/mixer_device.h"
#include "mixer/mixer_sets.h"
#include "mixer/windows/mixer_menus.h"

CM_DEFINE_CLASS(ORBTextEdit, 0);
CM_DEFINE_CLASS(ORBChannelNameEdit, 0);
CM_DEFINE_CLASS(ORBInputControl, 0);
CM_DEFINE_CLASS(ORBMeterControl, 0);
CM_DEFINE_CLASS(OrbMixerSetValue, 0);

namespace {

constexpr int32_t kInputSwitchStyle = 0x8001;   // toggles at the press
constexpr int32_t kBusMenuFont = 3;
constexpr int32_t kCtrl = 4;

}  // namespace

// ---- ORBTextEdit

ORBTextEdit::ORBTextEdit() = default;

ORBTextEdit::ORBTextEdit(const URect& frame, UValue* value, UBitmap* background, const UPoint& bitmapOffset)
    : UTextEdit(frame, 0, value, nullptr, 0), background_(background), bitmapOffset_(bitmapOffset)
{
    setAlignment(0);
    if (background_ != nullptr) background_->addRef();
}

ORBTextEdit::ORBTextEdit(const ORBTextEdit& other)
    : UTextEdit(other), background_(other.background_), bitmapOffset_(other.bitmapOffset_)
{
    // The copy takes a reference of its own, which its destructor gives back. editing_ is not
    // copied, so a copy starts outside an edit.
    if (background_ != nullptr) background_->addRef();
}

ORBTextEdit::~ORBTextEdit()
{
    if (background_ != nullptr) background_->release();
}

bool ORBTextEdit::draw(const URect& rect)
{
    // editing_ is true only inside focusGained(), so this branch serves repaints that arrive while
    // the base class runs the edit.
    if (editing_) return UTextEdit::draw(rect);
    CmString text;
    getValue()->getText(text);
    setDisplayText(text.getText());
    UDrawPort port(this);
    port.setFont(getFont());
    port.drawStringInRect(text.getText(), getLocalBounds(), 1, 0);
    return true;
}

bool ORBTextEdit::refresh(const URect&)
{
    if (!isShown()) return false;
    UView* window = getWindow();
    if (window != nullptr && window->isDeferredDraw()) return invalidate(getLocalBounds());
    if (background_ != nullptr) {
        URect source(getLocalBounds());
        // With bitmapOffset_ (100, 40) the field's corner (0, 0) takes its pixel from (100, 40) of
        // the bitmap, so the copied piece lines up with the strip's picture.
        source.offset(bitmapOffset_.x, bitmapOffset_.y);
        UDrawPort port(this);
        port.drawBitmap(*background_, source, getLocalBounds(), UDrawDevice::kBitmapOpaque);
    }
    return draw(getLocalBounds());
}

bool ORBTextEdit::drawContent(const URect&)
{
    return false;
}

void ORBTextEdit::focusGained()
{
    editing_ = true;
    UTextEdit::focusGained();
    editing_ = false;
}

// ---- ORBChannelNameEdit

ORBChannelNameEdit::ORBChannelNameEdit() = default;

ORBChannelNameEdit::ORBChannelNameEdit(const URect& frame, UValue* value, UBitmap* background,
                                       const UPoint& bitmapOffset, ORBChannel* channel)
    : ORBTextEdit(frame, value, background, bitmapOffset), channel_(channel)
{
}

ORBChannelNameEdit::ORBChannelNameEdit(const ORBChannelNameEdit& other)
    : ORBTextEdit(other), channel_(other.channel_)
{
}

void ORBChannelNameEdit::focusGained()
{
    commitText();
}

void ORBChannelNameEdit::commitText()
{
    // The text is taken before the edit because the value holds the new one afterwards; without
    // the comparison, just entering and leaving the field would rename the pair.
    CmString before;
    getValue()->getText(before);
    ORBTextEdit::focusGained();
    if (channel_ == nullptr || !channel_->isStereo()) return;
    CmString after;
    getValue()->getText(after);
    if (!after.differs(before)) return;
    auto* device = dynamic_cast<ORBMixerDevice*>(channel_->getDevice());
    if (device == nullptr) return;
    // Clearing the lowest bit finds the first channel of the pair from either side: 6 and 7 both
    // give 6, so "Kick" names 6 "Kick L" and 7 "Kick R".
    const int32_t even = channel_->getNumber() & ~1;
    CmString left(after);
    left.append(" L");
    CmString right(after);
    right.append(" R");
    device->setChannelName(even, left.getText());
    device->setChannelName(even + 1, right.getText());
}

// ---- ORBInputControl

ORBInputControl::ORBInputControl() = default;

ORBInputControl::ORBInputControl(const URect& frame, UBitmap* bitmap, UValue* switchValue, UValue* busValue)
    : USwitch(frame, switchValue, bitmap, kInputSwitchStyle)
{
    // The menu is a subview 4 units narrower and 2 lower than the switch. If it cannot be
    // allocated the switch still works, and busMenu() returns null.
    auto* menu = new (std::nothrow)
        ORBMenuControl(URect(0, 0, getWidth() - 4, getHeight() - 2), busValue, bitmap, UPoint(0, 0), 1);
    if (menu == nullptr) return;
    UFont font = the_scheme != nullptr ? the_scheme->font(kBusMenuFont) : UFont();
    font.setColor(UColor(0));
    menu->setFont(font);
    menu->setNoDoubleClick(true);
    // On failure no parent has taken the menu over, so the reference from new is given back here.
    if (!addSubview(menu)) menu->release();
}

ORBInputControl::ORBInputControl(const ORBInputControl& other) : USwitch(other) {}

ORBMenuControl* ORBInputControl::busMenu() const
{
    // The menu is looked up among the subviews rather than kept in a member, so there is no
    // pointer that a copy of the control would have to correct.
    for (UView* v = getFirstSubview(); v != nullptr; v = subviewAfter(v))
        if (v->isKindOf("ORBMenuControl")) return static_cast<ORBMenuControl*>(v);
    return nullptr;
}

bool ORBInputControl::draw(const URect& rect)
{
    // The order matters: the switch picture covers the whole control, so the subviews with the bus
    // name must be painted after it.
    USwitch::draw(rect);
    UView::draw(rect);
    return true;
}

bool ORBInputControl::mouseDown(const UPoint& point)
{
    if ((UController::modifierKeys() & kCtrl) == 0) return USwitch::mouseDown(point);
    // The menu runs its own loop inside the nested mouseDown(), and what it triggers may drop this
    // control; the reference keeps it alive for the refresh below.
    addRef();
    UPoint at(point);
    if (UView* sub = findSubviewAt(at, false)) {
        UPoint local(point);
        sub->parentToLocal(local);
        sub->mouseDown(local);
    }
    refresh(getLocalBounds());
    release();
    return true;
}

// ---- ORBMeterControl

ORBMeterControl::ORBMeterControl() = default;

ORBMeterControl::ORBMeterControl(const URect& frame, UValue* levelValue, UValue* peakValue, int32_t orientation,
                                 UBitmap* meterBitmap, UBitmap* background, const UPoint& offset)
    : UBitmapScale(frame, levelValue, peakValue, orientation, meterBitmap, background, offset)
{
}

ORBMeterControl::ORBMeterControl(const ORBMeterControl& other) : UBitmapScale(other) {}

bool ORBMeterControl::mouseDown(const UPoint&)
{
    // A press alternates the parameter: 0 becomes 1, and any other number becomes 0. Without a
    // device the press still counts as handled.
    if (mixer_device == nullptr) return true;
    // A user change: the device hears the values it owns only so, and clears the peak marks
    // when the parameter becomes 0.
    if (UValue* reset = mixer_device->getParameter(kPeakHoldId)) reset->setValueByUser(reset->getValue() != 0 ? 0 : 1);
    return true;
}

// ---- OrbMixerSetValue

OrbMixerSetValue::OrbMixerSetValue()
    : UIntValue(0, mixer_device != nullptr && mixer_device->mixerSets().count() > 0
                       ? mixer_device->mixerSets().count() - 1
                       : 0)
{
}

OrbMixerSetValue::OrbMixerSetValue(const OrbMixerSetValue& other) : UIntValue(other) {}

void OrbMixerSetValue::getText(CmString& out) const
{
    // The range was fixed at construction: three sets give 0 to 2, none gives 0 to 0. The lookup
    // runs at each call, so a null set must be expected here.
    const PMixerSet* set = mixer_device != nullptr ? mixer_device->mixerSets().setAt(getValue()) : nullptr;
    out.assign(set != nullptr ? set->getName() : "???");
}
