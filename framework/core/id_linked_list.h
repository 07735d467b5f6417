#pragma once
// The intrusive doubly linked list (CmIDLinkedList): its elements are CmIDLinks, which carry
// their own next and previous pointers, so the list allocates nothing and unlinks in
// constant time. Event queues and tree entries derive from these two classes.
//
// A link is in at most one list at a time. Each link knows the list that holds it, so the
// list refuses a link that some list holds already (which would otherwise tie the two
// chains together), and removal answers false for a link it does not hold instead of
// corrupting another list. A link destroyed while a list holds it takes itself out of that
// list, unreleased.
//
// Invariant: first and last are both null exactly when the size is 0; every held link's
// list is this list; the first link's previous and the last link's next are null.
//
// The protocol's finders (find, contains, countEqual) do not search this list: they answer
// null, false and 0. findEqual, containsEqual and countEqualLinks are the searches, by
// link.isEqual(argument).
//
// Copying (copy construction, assignment, copyFrom): links that some list holds cannot stand
// in the copy as well. In mode 1 the copy holds clones, as in every container; in mode 2 it
// holds clones too, each kept through the one reference its creation gave; in mode 0 such
// links are left out, because clones there would belong to nobody. Links that no list
// holds are stored as they are in modes 0 and 2.

#include <cstdint>
#include "framework/core/linked_list.h"

class CmIDLinkedList;

class CmIDLink : public CmObject {
    CM_DECLARE_CLASS(CmIDLink, CmObject)
public:
    CmIDLink();
    // Copies both link pointers; the copy is in no list until it is added, which sets them.
    CmIDLink(const CmIDLink& other);
    // Leaves the link pointers and the membership of this link as they are.
    CmIDLink& operator=(const CmIDLink& other);
    ~CmIDLink() override;

    CmIDLink* next() const { return next_; }
    CmIDLink* previous() const { return previous_; }
    // The list that holds this link, or null.
    const CmIDLinkedList* list() const { return list_; }

private:
    friend class CmIDLinkedList;

    CmIDLink* next_;
    CmIDLink* previous_;
    CmIDLinkedList* list_;  // the holding list; null when in none
};

class CmIDLinkedList : public CmContainer {
    CM_DECLARE_CLASS(CmIDLinkedList, CmContainer)
public:
    CmIDLinkedList();
    CmIDLinkedList(const CmIDLinkedList& other);
    // Empty in mode 0, then copyFrom(source).
    explicit CmIDLinkedList(const CmContainer& source);
    CmIDLinkedList& operator=(const CmIDLinkedList& other);
    ~CmIDLinkedList() override;

    // Appends; only a CmIDLink (or subclass) that no list holds is accepted.
    bool add(CmObject* element) override;
    // Unlinks the iterator's current link.
    bool removeAtIterator(CmIterator& iterator) override;
    // Unlinks findEqual(element).
    bool removeEqual(const CmObject* element) override;
    bool removeAt(int32_t index) override;
    // Releases each link per mode; the links' own next and previous are left as they were.
    void removeAll() override;
    CmObject* at(int32_t index) const override;
    CmObject* find(const CmObject* element) const override;
    bool contains(const CmObject* element) const override;
    int32_t countEqual(const CmObject* element) const override;
    CmIterator* makeIterator() const override;
    // Takes the source's mode, then adds the source's elements by the copying rule above.
    void copyFrom(const CmContainer& source) override;

    // The storing operations refuse null and links that a list holds already.
    bool append(CmIDLink* link);
    bool prepend(CmIDLink* link);
    // index 0..size: 0 prepends, size appends, otherwise before the link at index.
    bool insertAt(int32_t index, CmIDLink* link);
    // Ascending by link.compare(held), by the same rule as CmLinkedList::insertSorted.
    bool insertSorted(CmIDLink* link);
    // index 0..size-1: link takes the old link's place in the chain, then the old one is
    // released per mode (its own next and previous cleared).
    bool replaceAt(int32_t index, CmIDLink* link);
    // After (before) the given link, which must be held by this list.
    bool insertAfter(CmIDLink* held, CmIDLink* link);
    bool insertBefore(CmIDLink* held, CmIDLink* link);
    // After (before) the iterator's current link, which must be held by this list; the
    // iterator stays on the same link.
    bool insertAfter(const CmIterator& iterator, CmIDLink* link);
    bool insertBefore(const CmIterator& iterator, CmIDLink* link);
    // Position of the first link e with e.isEqual(element); -1 when none or for null.
    int32_t indexOfEqual(const CmObject* element) const;
    // Position of the iterator's current link; -1 when this list does not hold it.
    int32_t indexOfIterator(const CmIterator& iterator) const;
    // Unlink the first (last) link and hand it back unreleased, its own next and previous
    // left as they were; null when empty.
    CmIDLink* removeFirst();
    CmIDLink* removeLast();
    // Unlinks a held link, clears its next and previous and releases it per mode; false
    // when this list does not hold it.
    bool remove(CmIDLink* link);
    CmIDLink* first() const { return first_; }
    CmIDLink* last() const { return last_; }
    // The searches by link.isEqual(element): null, false or 0 for null.
    CmIDLink* findEqual(const CmObject* element) const;
    bool containsEqual(const CmObject* element) const;
    int32_t countEqualLinks(const CmObject* element) const;

private:
    friend class CmIDLink;
    friend class CmIDLinkedListIterator;

    // Puts a free link between two neighbouring held links (either may be null at an end).
    bool linkBetween(CmIDLink* before, CmIDLink* after, CmIDLink* link, bool retain);
    // Takes a held link out of the chain without releasing it or touching its pointers.
    void detach(CmIDLink* link);
    // The object as a link held by this list, or null.
    CmIDLink* heldLink(CmObject* object) const;
    CmIDLink* linkAt(int32_t index) const;

    CmIDLink* first_;
    CmIDLink* last_;
};

class CmIDLinkedListIterator : public CmListIterator {
public:
    explicit CmIDLinkedListIterator(const CmIDLinkedList* list);

    CmObject* advance() override;
    CmObject* previous() override;
    CmObject* current() const override;
    void first() override;
    void last() override;

private:
    CmIDLink* link() const;
    const CmIDLinkedList* list() const;
};
