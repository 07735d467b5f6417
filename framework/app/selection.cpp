/*
 * Keeps a viewer's selected objects in a linked list and tells dependents when it changes. The
 * list's adding and removing methods update objects_, bring size_ into line and end in announce(),
 * which posts a deferred change if the switch is on. size_ is a separate count, so code that
 * touches objects_ must adjust it too.
 */
#include "framework/app/selection.h"

#include "framework/core/class_registry.h"

CM_DEFINE_ABSTRACT_CLASS(GSelection, 0);
CM_DEFINE_CLASS(GSelectionList, 0);

GSelection::GSelection(GViewer* viewer) : viewer_(viewer)
{
    ownershipMode_ = 0;
    size_ = 0;
    flags_ |= kNotifies;
}

GSelection::GSelection(const GSelection& other) : CmContainer(other), viewer_(other.viewer_), flags_(other.flags_) {}

bool GSelection::removeAtIndex(int32_t)
{
    return false;
}

// Changes made while the switch is off are not queued; the single immediate changed(1) on
// switching on stands for them all. Setting the same state again tells nobody.
void GSelection::setNotify(bool on)
{
    if (notifies() == on)
        return;
    setNotifyFlag(on);
    if (on)
        changed(1);
}

void GSelection::setNotifyFlag(bool on)
{
    flags_ = on ? (flags_ | kNotifies) : (flags_ & ~kNotifies);
}

void GSelection::announce()
{
    if (notifies())
        changedLater(1);
}

GSelectionList::GSelectionList() : GSelectionList(nullptr) {}

GSelectionList::GSelectionList(GViewer* viewer) : GSelection(viewer) {}

GSelectionList::GSelectionList(const GSelectionList& other) : GSelection(other)
{
    CmIteratorRef it(other.objects_.makeIterator());
    // Fills objects_ directly instead of through add(), so copying announces nothing.
    while (it && !it->isDone())
        objects_.add(it->next());
    size_ = objects_.size();
}

GSelectionList::~GSelectionList()
{
    // Clears the list without announce(), so no deferred change is posted for a selection that is
    // going away.
    objects_.removeAll();
    size_ = 0;
}

bool GSelectionList::add(CmObject* object)
{
    // A duplicate leaves here, before the count and the announcement.
    if (contains(object))
        return false;
    const bool added = objects_.add(object);
    if (added)
        ++size_;
    announce();
    return added;
}

bool GSelectionList::removed(bool done)
{
    if (done)
        --size_;
    announce();
    return done;
}

bool GSelectionList::removeAt(CmIterator& iterator)
{
    return removed(objects_.removeAtIterator(iterator));
}

bool GSelectionList::remove(const CmObject* object)
{
    return removed(objects_.removeEqual(object));
}

void GSelectionList::removeAll()
{
    objects_.removeAll();
    size_ = 0;
    announce();
}

bool GSelectionList::contains(const CmObject* object) const
{
    return objects_.contains(object);
}

CmIterator* GSelectionList::makeIterator() const
{
    return objects_.makeIterator();
}
