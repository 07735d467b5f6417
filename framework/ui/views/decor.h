#pragma once
// UDecor: the base of the views that only decorate (frames, labels, pictures). A decoration
// offers presses and releases to its subviews as any view does but never claims a click
// itself, so the press goes on to the views below it.

#include "framework/ui/views/view.h"

class UDecor : public UView {
    CM_DECLARE_CLASS(UDecor, UView)
public:
    // The class factory's decoration: the rectangle 0,0,0,0 and no name.
    UDecor();
    UDecor(const URect& frame, const char* name);
    UDecor(const UDecor& other);
    ~UDecor() override;

    // The subviews are asked; the answer is false whatever they did.
    bool mouseDown(const UPoint& point) override;
    bool mouseUp(const UPoint& point) override;
};
