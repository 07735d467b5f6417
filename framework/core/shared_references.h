#pragma once
// Dropping the references that other holders took on the shared objects of a list, so that
// emptying the list (which releases each element once) destroys every one of them. The
// arrangement's drag and sharing associations use it before they clear their lists.

#include "framework/core/container.h"

// Called on each element before its extra references go, to cut links that must not be
// followed when the element is destroyed (an association's data pointer, say).
using CmForgetLinks = void (*)(CmObject* element);

// For each element of the list from its head: forget (when given), then release while the
// element's reference count is 2 or more, leaving it with the list's one reference. Elements
// that are not counted (a count of 1) are left alone.
void cm_release_extra_references(const CmContainer& list, CmForgetLinks forget);
