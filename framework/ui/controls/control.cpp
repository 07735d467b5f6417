/*
 * Ties a view to one counted value and supplies the helpers for controls that wrap a system child
 * window. The constructors and setValue obtain a reference first and hand it to bind(), which
 * stores the value and registers the control as a dependent; unbind() undoes both. Changes come
 * back through update(), which redraws, while wheel messages go the other way and write the value.
 * The getters and setters for range, tag and enabled state pass straight through, so controls
 * sharing a value share these too.
 */
#include "framework/ui/controls/control.h"

#include <new>
#include <ostream>
#include "framework/core/class_registry.h"
#include "framework/core/dependencies.h"
#include "framework/core/id_generator.h"
#include "framework/core/message.h"
#include "framework/ui/drawing/draw_device.h"
#include "framework/ui/values/int_value.h"
#include "framework/ui/drawing/scheme.h"
#include "framework/ui/windows/window.h"
#include "framework/ui/windows/window_proc.h"
#include "platform/gfx/gfx.h"
#include "platform/win/codes.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/window.h"
#include "platform/win/windows/window_pos.h"

namespace win = plat::win;

namespace {

// A fresh default value for a control: 0..100 at 0.
UValue* defaultValue()
{
    return new UIntValue(0, 100);
}

}  // namespace

UScheme& control_scheme()
{
    // Built on the first call and then shared by later callers while no scheme is current.
    static UScheme fallback;
    return the_scheme != nullptr ? *the_scheme : fallback;
}

namespace {

void line(UDrawDevice& port, int32_t x1, int32_t y, int32_t x2)
{
    port.moveTo(UPoint(x1, y));
    port.lineTo(UPoint(x2, y));
}

}  // namespace

void draw_control_arrow(UDrawDevice& port, const URect& button, bool up)
{
    // lineTo leaves out its end point, so cx to cx + 1 is one pixel. For a 16 by 16 button at 0,0
    // the centre is 7,8: the upward arrow covers x 7 in row 7, x 6 to 8 in row 8 and x 5 to 9 in
    // row 9.
    const int32_t cx = button.left + button.width() / 2 - 1;
    const int32_t cy = button.top + button.height() / 2;
    if (up) {
        line(port, cx, cy - 1, cx + 1);
        line(port, cx - 1, cy, cx + 2);
        line(port, cx - 2, cy + 1, cx + 3);
    } else {
        line(port, cx - 2, cy - 1, cx + 3);
        line(port, cx - 1, cy, cx + 2);
        line(port, cx, cy + 1, cx + 1);
    }
}

CM_DEFINE_CLASS(UControl, 0);

UControl::UControl() : value_(nullptr)
{
    bind(defaultValue());
}

UControl::UControl(const URect& frame, const char* name, int start, int min, int max)
    : UView(frame, name), value_(nullptr)
{
    UValue* value = new UIntValue(min, max);
    // Set before bind(), while the control is not yet a dependent and so is not told of it.
    value->setValue(start);
    bind(value);
}

UControl::UControl(const URect& frame, const char* name, UValue* value)
    : UView(frame, name), value_(nullptr)
{
    if (value != nullptr)
        value->addRef();
    else
        value = defaultValue();
    bind(value);
}

UControl::UControl(const UControl& other) : UView(other), value_(nullptr)
{
    other.value_->addRef();
    bind(other.value_);
}

UControl::~UControl()
{
    unbind();
}

// Takes over a reference the caller already owns: a new value brings its first one, an existing
// value needs addRef() beforehand. The previous value_ is overwritten without release, so it must
// have been left already.
void UControl::bind(UValue* value)
{
    value_ = value;
    value_->addDependent(this);
}

void UControl::unbind()
{
    UValue* old = value_;
    // Cleared first, so that an update arriving during the calls below finds null and returns. The
    // dependent is removed before the release, which may destroy the value.
    value_ = nullptr;
    old->removeDependent(this);
    old->release();
}

std::ostream& UControl::printOn(std::ostream& stream) const
{
    UView::printOn(stream);
    value_->printOn(stream);
    return stream << '\n';
}

void UControl::setValue(UValue* value)
{
    if (value == value_)
        return;
    // The new reference is taken before the old value is let go, in case the old one was what kept
    // the new one alive.
    if (value != nullptr)
        value->addRef();
    else
        value = defaultValue();
    unbind();
    bind(value);
    if (isAttached())
        update(value_, UValue::kChanged);
}

void UControl::update(CmObject* subject, int32_t code)
{
    if (subject != value_ || value_ == nullptr)
        return;
    if (code == UValue::kGoingAway) {
        // The value is dying: leave it without releasing it.
        value_->removeDependent(this);
        bind(defaultValue());
    } else if (code != UValue::kChanged) {
        return;
    }
    refresh(getLocalBounds());
}

int32_t UControl::handleMessage(FMessage& message)
{
    if (value_->getKind() == kValueKindNumeric && message.isNamed("Wheel")) {
        const int32_t distance = message.getInt("Distance");
        // For example, a distance of 2 at position 0.5 gives 0.5 + 2 * 0.03 = 0.56; results past
        // either end stop at 0 or 1.
        float x = value_->getNormalized() + float(distance) * kWheelStep;
        if (x > 1.0f)
            x = 1.0f;
        if (x < 0.0f)
            x = 0.0f;
        value_->setNormalized(x);
        // setNormalized turns the position into a number of the value's range; that number is then
        // sent again as a user change.
        value_->setValueByUser(value_->getValue());
    }
    return 1;
}

bool UControl::attachToWindow(UView* parent)
{
    if (gDependencies != nullptr)
        gDependencies->purge(value_);
    return UView::attachToWindow(parent);
}

void UControl::setDefault(bool) {}

void UControl::setCurrent(int32_t current)
{
    value_->setValue(current);
}

int32_t UControl::getCurrent() const
{
    return value_->getValue();
}

int32_t UControl::getMin() const
{
    return value_->getMin();
}

void UControl::setMin(int32_t min)
{
    value_->setMin(min);
}

int32_t UControl::getMax() const
{
    return value_->getMax();
}

void UControl::setMax(int32_t max)
{
    value_->setMax(max);
}

int32_t UControl::clamp(int32_t number) const
{
    return value_->clamp(number);
}

void UControl::setValueEnabled(bool enabled)
{
    value_->setEnabled(enabled);
}

bool UControl::isValueEnabled() const
{
    return value_->isEnabled();
}

void UControl::setOwner(CmObject* owner, int32_t tag)
{
    value_->setOwner(owner, tag);
}

void UControl::setTag(int32_t tag)
{
    value_->setTag(tag);
}

int32_t UControl::getTag() const
{
    return value_->getTag();
}

int32_t UControl::nextControlId()
{
    return control_ids().nextId();
}

// ---- system child controls

win::WinId UControl::createSystemControl(const char* className, uint32_t style, const char* text)
{
    auto* window = dynamic_cast<UWindow*>(getWindow());
    if (window == nullptr || !window->getHWND())
        return win::WinId{};
    UPoint origin(0, 0);
    // The child's parent is the window, not this view, so its place must be given in window
    // coordinates.
    getWindowOffset(origin);
    win::CreateInfo info;
    info.class_name = className;
    info.title = text != nullptr ? text : "";
    info.style = style;
    info.x = origin.x;
    info.y = origin.y;
    info.width = getWidth();
    info.height = getHeight();
    info.parent = window->getHWND();
    info.id_or_menu = uintptr_t(nextControlId());
    info.instance = the_controller != nullptr ? the_controller->instanceHandle() : 0;
    const win::WinId control = win::create_window(info);
    // The link is made after creation, so messages the system sends while creating the child come
    // before it.
    set_control_object(control, this);
    return control;
}

void UControl::placeSystemControl(win::WinId control, bool repaint)
{
    if (!control)
        return;
    UPoint origin(0, 0);
    getWindowOffset(origin);
    win::move_window(control, origin.x, origin.y, getWidth(), getHeight(), repaint);
}

void UControl::destroySystemControl(win::WinId& control, plat::gfx::GdiId* font)
{
    if (control) {
        // Unlinked first, so that messages sent during the destruction no longer find this
        // control. The window may already be gone, since the system destroys children along with
        // their parent.
        set_control_object(control, nullptr);
        if (win::is_window(control))
            win::destroy_window(control);
        control = win::WinId{};
    }
    // The font goes after the window that was drawing with it.
    if (font != nullptr && *font) {
        plat::gfx::object_delete(*font);
        *font = plat::gfx::GdiId{};
    }
}

plat::gfx::GdiId UControl::giveSchemeFont(win::WinId control)
{
    const plat::gfx::GdiId font = control_scheme().font(1).createFont();
    // The system control uses the font without owning it, so the returned handle must outlive that
    // use.
    if (control && font)
        win::send_message(control, win::Msg::SetFont, uintptr_t(font.v), 0);
    return font;
}
