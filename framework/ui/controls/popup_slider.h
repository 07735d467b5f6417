#pragma once
// UPopupSlider: a small dialog-framed popup window holding a vertical slider on a value,
// placed so that a point (where the pointer was pressed) lies on the slider's centre line at
// the knob's position for the value: at the lower end of the track for the minimum, at the
// upper end for the maximum. trackMouse hands the held press to the slider, which drags the
// value until the button is released. A value with tag 1 telling the popup of a change
// (the popup as its owner or dependent) closes it after its own dependents heard code 2.
// User-interface thread only.

#include "framework/ui/windows/popup_window.h"

class USlider;
class UValue;

class UPopupSlider : public UPopupWindow {
    CM_DECLARE_CLASS(UPopupSlider, UPopupWindow)
public:
    static constexpr int32_t kWidth = 30;
    static constexpr int32_t kHeight = 200;
    static constexpr int32_t kMargin = 3;
    static constexpr int32_t kCloseTag = 1;

    UPopupSlider();
    // At the screen point, on the value, with the title.
    UPopupSlider(const UPoint& point, UValue* value, const char* title);
    UPopupSlider(const UPopupSlider& other);
    ~UPopupSlider() override;

    // A value of tag 1: the popup's dependents hear code 2 at once and the popup closes.
    void update(CmObject* subject, int32_t code) override;

    // The slider's drag from the pointer's height (x 0 in the slider), until the buttons are
    // released.
    void trackMouse();

    USlider* getSlider() const { return slider_; }

private:
    USlider* slider_ = nullptr;  // a subview
};
