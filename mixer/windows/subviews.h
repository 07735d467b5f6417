#pragma once
// Adding a control to a mixer window's view: the view owns it from then on; a control the
// view refuses is released, and a control that could not be made (null) is passed on.

#include "framework/ui/views/view.h"

template <class C>
C* put(UView* parent, C* control)
{
    if (control == nullptr) return nullptr;
    if (!parent->addSubview(control)) {
        control->release();
        return nullptr;
    }
    return control;
}
