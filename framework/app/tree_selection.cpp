/*
 * Keeps a viewer's selected entries in a linked list and lets general code walk the objects behind
 * them. The add and remove methods bring size_ into line with the list and then announce the
 * change, so code that edits the list directly has to do both itself. Since a caller may hold
 * either an entry or its object, lookups compare both, while the removal of one element ends in
 * removeNode, which takes the entry itself.
 */
#include "framework/app/tree_selection.h"

#include "framework/app/tree.h"
#include "framework/core/class_registry.h"

CM_DEFINE_CLASS(GTreeSelection, 0);

namespace {

// The cast is unchecked, so the list may hold nothing but GTreeEntry pointers.
CmObject* objectOfEntry(CmObject* element)
{
    return element != nullptr ? static_cast<GTreeEntry*>(element)->object() : nullptr;
}

// Over a selection's entry list: the objects of the entries that have one.
class GTreeSelectionIterator : public CmIterator {
public:
    GTreeSelectionIterator(const GTreeSelection* owner, const CmLinkedList& entries)
        : CmIterator(owner), inner_(entries.makeIterator())
    {
        // Moves off leading entries without an object, so that a null from current() means the
        // end.
        first();
    }
    ~GTreeSelectionIterator() override { delete inner_; }

    // Answers the object it stood on and then steps back, as advance does forwards; entries
    // without an object are passed over in both directions.
    CmObject* previous() override
    {
        CmObject* object = current();
        if (!innerDone())
            inner_->previous();
        while (!innerDone() && objectOfEntry(inner_->current()) == nullptr)
            inner_->previous();
        return object;
    }
    CmObject* current() const override { return innerDone() ? nullptr : objectOfEntry(inner_->current()); }
    void first() override
    {
        if (inner_ == nullptr)
            return;
        inner_->first();
        skipForward();
    }
    void last() override
    {
        if (inner_ == nullptr)
            return;
        inner_->last();
        while (!innerDone() && objectOfEntry(inner_->current()) == nullptr)
            inner_->previous();
    }

protected:
    bool atEnd() const override { return innerDone(); }
    CmObject* advance() override
    {
        CmObject* object = current();
        if (!innerDone())
            inner_->next();
        skipForward();
        return object;
    }

private:
    bool innerDone() const { return inner_ == nullptr || inner_->isDone(); }
    void skipForward()
    {
        while (!innerDone() && objectOfEntry(inner_->current()) == nullptr)
            inner_->next();
    }

    CmIterator* inner_;
};

}  // namespace

GTreeSelection::GTreeSelection() : GTreeSelection(nullptr) {}

GTreeSelection::GTreeSelection(GViewer* viewer) : GSelection(viewer) {}

GTreeSelection::GTreeSelection(const GTreeSelection& other) : GSelection(other)
{
    entries_.appendAll(other.entries_);
    // The count is taken from the copied list so that the two agree.
    size_ = entries_.size();
}

GTreeSelection::~GTreeSelection()
{
    entries_.removeAll();
    size_ = 0;
}

GTreeEntry* GTreeSelection::firstEntry() const { return static_cast<GTreeEntry*>(entries_.first()); }
GTreeEntry* GTreeSelection::lastEntry() const { return static_cast<GTreeEntry*>(entries_.last()); }

bool GTreeSelection::add(CmObject* entry)
{
    if (entry == nullptr || contains(entry) || !entries_.append(entry))
        return false;
    ++size_;
    changed(1);
    return true;
}

bool GTreeSelection::removeNode(const CmObject* entry)
{
    if (entry == nullptr || !entries_.remove(const_cast<CmObject*>(entry)))
        return false;
    --size_;
    changedLater(1);
    return true;
}

bool GTreeSelection::remove(const CmObject* entry)
{
    return removeNode(entry);
}

// The iterator may come from makeIterator and yield objects, so the entry is looked up by either
// pointer. The search ends with the first removal, since the list being walked has then changed.
bool GTreeSelection::removeAt(CmIterator& iterator)
{
    CmObject* element = iterator.current();
    if (element == nullptr)
        return false;
    CmIteratorRef it(entries_.makeIterator());
    while (it && !it->isDone()) {
        CmObject* entry = it->next();
        if (entry == element || objectOfEntry(entry) == element)
            return removeNode(entry);
    }
    return false;
}

void GTreeSelection::removeAll()
{
    // Clearing an empty selection announces nothing.
    if (size_ < 1)
        return;
    entries_.removeAll();
    size_ = 0;
    changedLater(1);
}

bool GTreeSelection::contains(const CmObject* pointer) const
{
    if (pointer == nullptr)
        return false;
    CmIteratorRef it(entries_.makeIterator());
    while (it && !it->isDone()) {
        CmObject* entry = it->next();
        if (entry == pointer || objectOfEntry(entry) == pointer)
            return true;
    }
    return false;
}

CmIterator* GTreeSelection::makeIterator() const
{
    return new GTreeSelectionIterator(this, entries_);
}
