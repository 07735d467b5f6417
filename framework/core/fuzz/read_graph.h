#pragma once
// For the fuzz targets of the archive readers: gives back what a read handed out the way its
// caller must. Containers read in mode 0 and pairs never release what they hold; the caller
// does. Here every container and pair reachable from an object is emptied first and every
// reference they held is released after, so that cycles of shared objects are freed as well
// and the leak checker reports only what the readers themselves lose.

#include <set>
#include <vector>
#include "framework/core/association.h"
#include "framework/core/container.h"

// Empties every container and pair reachable from `object` (the object included) and
// releases the references they held; the object itself stays with its holder.
inline void releaseInside(CmObject* object)
{
    std::set<CmObject*> seen;
    std::vector<CmObject*> todo{object};
    std::vector<CmContainer*> containers;
    std::vector<CmObject*> held;
    while (!todo.empty()) {
        CmObject* next = todo.back();
        todo.pop_back();
        if (next == nullptr || !seen.insert(next).second)
            continue;
        if (auto* pair = dynamic_cast<CmAssociation*>(next)) {
            for (CmObject* part : {pair->getKey(), pair->getValue()}) {
                if (part != nullptr)
                    held.push_back(part);
                todo.push_back(part);
            }
            continue;
        }
        auto* container = dynamic_cast<CmContainer*>(next);
        if (container == nullptr)
            continue;
        containers.push_back(container);
        CmIteratorRef it(container->makeIterator());
        while (it && !it->isDone()) {
            CmObject* element = it->next();
            auto* pair = dynamic_cast<CmAssociation*>(element);
            // a dictionary's own pairs go with its removeAll
            if (pair == nullptr || pair->madeBy() != container)
                held.push_back(element);
            todo.push_back(element);
        }
    }
    for (CmContainer* container : containers) {
        container->setOwnsObjects(false);
        container->removeAll();
    }
    for (CmObject* reference : held)
        reference->release();
}

// The same, then the caller's own reference to the object.
inline void releaseAll(CmObject* object)
{
    if (object == nullptr)
        return;
    releaseInside(object);
    object->release();
}
