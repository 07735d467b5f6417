#pragma once
// GTreeSelection: the selection of a tree viewer. It keeps the selected tree entries in the
// order they were added (plain pointers: the tree owns them), while code that sees only a
// GSelection (clipboard, drag and copy code) iterates over the objects those entries stand
// for. Additions are announced at once, removals deferred. User-interface thread only.

#include <cstdint>
#include "framework/app/selection.h"
#include "framework/core/linked_list.h"

class GTreeEntry;

class GTreeSelection : public GSelection {
    CM_DECLARE_CLASS(GTreeSelection, GSelection)
public:
    GTreeSelection();
    explicit GTreeSelection(GViewer* viewer);
    // The same viewer and entries.
    GTreeSelection(const GTreeSelection& other);
    ~GTreeSelection() override;

    // An entry; false for null or one already selected.
    bool add(CmObject* entry) override;
    using GSelection::removeAt;
    // The first entry that is, or whose object is, the iterator's current element.
    bool removeAt(CmIterator& iterator) override;
    // Only this very entry pointer.
    bool remove(const CmObject* entry) override;
    void removeAll() override;
    // A selected entry or the object of one.
    bool contains(const CmObject* pointer) const override;
    // Yields the objects of the selected entries, skipping entries without one.
    CmIterator* makeIterator() const override;
    int32_t getKind() const override { return kPlainSet; }

    // Earliest added first.
    CmLinkedList& entries() { return entries_; }
    const CmLinkedList& entries() const { return entries_; }
    GTreeEntry* firstEntry() const;
    GTreeEntry* lastEntry() const;

private:
    bool removeNode(const CmObject* entry);

    CmLinkedList entries_;  // GTreeEntry pointers, mode 0
};
