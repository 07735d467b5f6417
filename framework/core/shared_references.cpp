#include "framework/core/shared_references.h"

void cm_release_extra_references(const CmContainer& list, CmForgetLinks forget)
{
    CmIteratorRef it(list.makeIterator());
    while (it && !it->isDone()) {
        CmObject* element = it->next();
        if (forget != nullptr)
            forget(element);
        // Each release leaves at least the list's reference, so the element stays alive.
        while (element->refCount() >= 2)
            element->release();
    }
}
