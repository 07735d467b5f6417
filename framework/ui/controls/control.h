#pragma once
// UControl: the base of every interactive element of the toolkit, a view bound to one value.
//
// Invariant: the control holds one reference to its value and is one of its dependents from
// construction to destruction; rebinding first leaves the old value (dependent removed,
// reference released). Every change of the value, made by this control, by another control
// on the same value or by the program, reaches the control as update(value, 1) on the next
// flush of the deferred changes and redraws it. A value that is destroyed while the control
// still points at it (update code 2) is replaced by a fresh 0..100 integer value, so the
// control never draws from a dead value.
//
// Controls that wrap a system child window (buttons, check boxes, scroll bars) make it when
// they are attached to a window, number it with nextControlId and register themselves as its
// object, so that the shared window procedure hands them the child's commands and scrolls.
// User-interface thread only.

#include <cstdint>
#include <iosfwd>
#include "framework/ui/views/view.h"
#include "platform/gfx/types.h"
#include "platform/win/types.h"

class UScheme;
class UValue;

class UControl : public UView {
    CM_DECLARE_CLASS(UControl, UView)
public:
    // The mouse wheel moves a numeric value by this fraction of its range per notch.
    static constexpr float kWheelStep = 0.03f;

    // Invisible, empty frame, bound to a new UIntValue 0..100 (the class factory).
    UControl();
    // Bound to a new UIntValue (min, max) set to start; the control holds its only reference.
    UControl(const URect& frame, const char* name, int start, int min, int max);
    // Bound to the value, on which it takes a reference; null: a new UIntValue 0..100.
    UControl(const URect& frame, const char* name, UValue* value);
    // The view part, bound to the same value: one more reference and one more dependent.
    UControl(const UControl& other);
    // Leaves the value's dependents and releases it.
    ~UControl() override;

    // The view's printout, then the value's, then a line end.
    std::ostream& printOn(std::ostream& stream) const override;
    // From the bound value only: 1 redraws the control, 2 rebinds it to a fresh value.
    void update(CmObject* subject, int32_t code) override;
    // The wheel moves a numeric value; every message answers 1, so none travels on to the
    // parents.
    int32_t handleMessage(FMessage& message) override;
    // Drops the value's queued notifications (the control is drawn whole anyway), then
    // attaches the subviews.
    bool attachToWindow(UView* parent) override;

    // Binds another value (null: a new UIntValue 0..100); the same value changes nothing.
    // An attached control redraws.
    virtual void setValue(UValue* value);
    // Marks the control as its window's default control; nothing here.
    virtual void setDefault(bool isDefault);
    // The value's operations.
    virtual void setCurrent(int32_t current);
    virtual int32_t getCurrent() const;
    virtual int32_t getMin() const;
    virtual void setMin(int32_t min);
    virtual int32_t getMax() const;
    virtual void setMax(int32_t max);
    virtual int32_t clamp(int32_t number) const;
    virtual void setValueEnabled(bool enabled);
    virtual bool isValueEnabled() const;
    virtual void setOwner(CmObject* owner, int32_t tag);
    virtual void setTag(int32_t tag);
    virtual int32_t getTag() const;

    // The bound value; no reference is added.
    UValue* getValue() const { return value_; }
    // The next number of the program-wide control ids: 10, 11, 12, ...
    static int32_t nextControlId();

protected:
    // A system child control of the class at the view's place in its window, numbered with
    // nextControlId and registered with this control as its object; null when the view is
    // in no window with a system window.
    plat::win::WinId createSystemControl(const char* className, uint32_t style, const char* text);
    // Moves the system control to the view's current place and size in its window.
    void placeSystemControl(plat::win::WinId control, bool repaint);
    // Destroys the system control (when it still exists) and forgets it, and deletes the
    // font made for it when one is given.
    static void destroySystemControl(plat::win::WinId& control, plat::gfx::GdiId* font = nullptr);
    // A platform font of the scheme's font 1, sent to the control without redraw; the caller
    // deletes it.
    static plat::gfx::GdiId giveSchemeFont(plat::win::WinId control);

private:
    void bind(UValue* value);
    void unbind();

    UValue* value_;  // one reference; never null
};

class UDrawDevice;

// The current scheme, or a default one while none is current.
UScheme& control_scheme();
// The arrow of a small button in the current pen, centred on the button: lines of 5, 3 and 1
// pixels pointing down, or of 1, 3 and 5 pointing up.
void draw_control_arrow(UDrawDevice& port, const URect& button, bool up);
