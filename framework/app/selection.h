#pragma once
// The objects the user has picked in one viewer: a container of plain references that tells
// its dependents of every change (code 1, deferred), unless told not to.

#include <cstdint>
#include "framework/core/container.h"
#include "framework/core/linked_list.h"

class GViewer;

class GSelection : public CmContainer {
    CM_DECLARE_ABSTRACT_CLASS(GSelection, CmContainer)
public:
    // A plain set of objects.
    static constexpr int32_t kPlainSet = 1;
    // A range whose objects the owning viewer makes on request.
    static constexpr int32_t kRange = 2;
    static constexpr uint32_t kNotifies = 0x1;

    // Empty, in mode 0 (references only), with notification on.
    explicit GSelection(GViewer* viewer);
    GSelection(const GSelection& other);

    virtual bool removeAt(CmIterator& iterator) = 0;
    virtual bool remove(const CmObject* object) = 0;
    // Removal by position is not offered: false, nothing changes.
    virtual bool removeAtIndex(int32_t index);
    virtual int32_t getKind() const = 0;
    // Turning it on tells the dependents at once (code 1), so that they catch up.
    virtual void setNotify(bool on);

    bool notifies() const { return (flags_ & kNotifies) != 0; }
    // Sets or clears the switch without telling anyone.
    void setNotifyFlag(bool on);
    GViewer* getViewer() const { return viewer_; }

    // The container's operations under the selection's names.
    bool removeAtIterator(CmIterator& iterator) override { return removeAt(iterator); }
    bool removeEqual(const CmObject* object) override { return remove(object); }
    bool removeAt(int32_t index) override { return removeAtIndex(index); }

protected:
    // Posts the deferred change when the switch is on.
    void announce();

    GViewer* viewer_;  // not counted
    uint32_t flags_ = 0;
};

// The selection as a linked list, in the order of adding; it neither owns nor retains.
class GSelectionList : public GSelection {
    CM_DECLARE_CLASS(GSelectionList, GSelection)
public:
    GSelectionList();
    explicit GSelectionList(GViewer* viewer);
    // The same viewer, switch and objects (shared references).
    GSelectionList(const GSelectionList& other);
    ~GSelectionList() override;

    // False for an object already selected or null; nothing changes then.
    bool add(CmObject* object) override;
    using GSelection::removeAt;
    bool removeAt(CmIterator& iterator) override;
    bool remove(const CmObject* object) override;
    void removeAll() override;
    bool contains(const CmObject* object) const override;
    CmIterator* makeIterator() const override;
    int32_t getKind() const override { return kPlainSet; }

private:
    // After a removal by the list: the count follows, and the change is told.
    bool removed(bool done);

    CmLinkedList objects_;
};
