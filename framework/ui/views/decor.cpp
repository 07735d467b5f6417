/*
 * Runs the base view's press and release handling but reports both events as unclaimed.
 */
#include "framework/ui/views/decor.h"

#include "framework/core/class_registry.h"

CM_DEFINE_CLASS(UDecor, 0);

UDecor::UDecor() : UDecor(URect(), nullptr) {}

UDecor::UDecor(const URect& frame, const char* name) : UView(frame, name) {}

UDecor::UDecor(const UDecor& other) = default;

UDecor::~UDecor() = default;

bool UDecor::mouseDown(const UPoint& point)
{
    // Called only for its effects; passing its result on could claim the press.
    UView::mouseDown(point);
    return false;
}

bool UDecor::mouseUp(const UPoint& point)
{
    UView::mouseUp(point);
    return false;
}
