#include "framework/ui/controls/popup_slider.h"

#include <cmath>
#include "framework/core/class_registry.h"
#include "framework/ui/controls/slider.h"
#include "framework/ui/values/value.h"

CM_DEFINE_CLASS(UPopupSlider, 0);

UPopupSlider::UPopupSlider() = default;

UPopupSlider::UPopupSlider(const UPoint& point, UValue* value, const char* title)
    : UPopupWindow(URect(0, 0, kWidth, kHeight), kDialogFrame, title)
{
    slider_ = new USlider(URect(kMargin, kMargin, kWidth - kMargin, kHeight - kMargin), 1, value);
    addSubview(slider_);
    const float f = slider_->getValue()->getNormalized();
    const float s = float(slider_->getHeight());
    // Where the knob's top lies for f, counted from the track's top.
    const int32_t y = int32_t(std::trunc(s - s * f));
    moveTo(UPoint(point.x - (kWidth - 2 * kMargin) / 2, point.y - (y + kMargin)));
}

// A copy is the window part: no system window and no slider of its own.
UPopupSlider::UPopupSlider(const UPopupSlider& other) : UPopupWindow(other) {}

UPopupSlider::~UPopupSlider() = default;

void UPopupSlider::update(CmObject* subject, int32_t code)
{
    auto* value = dynamic_cast<UValue*>(subject);
    if (value == nullptr || value->getTag() != kCloseTag) {
        UPopupWindow::update(subject, code);
        return;
    }
    changed(2);
    close();
    // A popup has no classic record for the close to end: it leaves the screen here.
    hide();
}

void UPopupSlider::trackMouse()
{
    if (slider_ == nullptr)
        return;
    UPoint p = slider_->getMouseLocal();
    p.x = 0;
    slider_->mouseDown(p);
}
