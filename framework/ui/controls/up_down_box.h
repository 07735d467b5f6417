#pragma once
// UUpDownBox: small arrow buttons that step an integer value, with auto-repeat while a button
// is held. Kind 0: two buttons stacked (upper up, lower down); 1: side by side (left down,
// right up), drawn without arrows; 2: one button with an up arrow; any other kind: one button
// with a down arrow. A single button is a momentary push button: its value is at the maximum
// while it is held and back at the minimum after.
//
// Held two-button boxes step at the press, after 500 ms, then 20 ms sooner each time down to
// every 50 ms; moving onto the other button reverses the direction without resetting the
// delay. Every step is a user change (the owner is told at once) and the deferred changes
// are flushed while the button is held, so displays of the value follow.

#include <cstdint>
#include "framework/ui/controls/control.h"

class UUpDownBox : public UControl {
    CM_DECLARE_CLASS(UUpDownBox, UControl)
public:
    enum Kind : int32_t { kStacked = 0, kSideBySide = 1, kSingleUp = 2, kSingleDown = 3 };
    static constexpr uint32_t kFirstDelayMs = 500;
    static constexpr uint32_t kDelayStepMs = 20;
    static constexpr uint32_t kShortestDelayMs = 50;

    UUpDownBox();
    // A null value gives the box a new 0..100 integer value.
    UUpDownBox(const URect& frame, int kind, UValue* value);
    UUpDownBox(const UUpDownBox& other);
    ~UUpDownBox() override;

    // The buttons raised (a single button pressed while the value is not 0), with arrows.
    bool draw(const URect& rect) override;
    // Runs the press until every mouse button is released; true.
    bool mouseDown(const UPoint& point) override;
    // The value's decrement and increment: user changes.
    virtual void stepDown();
    virtual void stepUp();

    int32_t getKind() const { return kind_; }

private:
    enum Direction { kNone, kUp, kDown };
    bool isSingle() const { return kind_ >= kSingleUp; }
    // The two button halves of a two-button kind, first the one tested first.
    void halves(URect& first, URect& second) const;
    // The button under the point (its rectangle in pressed) and the direction it steps.
    Direction directionAt(const UPoint& point, URect& pressed) const;
    void pressTwoButtons(const UPoint& point);
    void pressSingleButton();
    // The pointer in local coordinates.
    UPoint pointer();

    int32_t kind_;
};
