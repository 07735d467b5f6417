#pragma once
// The general-purpose list of the class library (CmLinkedList): element pointers in small
// singly linked nodes, one node per element, following the container protocol of
// framework/core/container.h (ownership modes, iterators). Subviews, menus and the lists
// that CmContainer's searches hand out are CmLinkedLists; CmStack and CmQueue
// (framework/core/stack_queue.h) are views of it.
//
// Invariant: first and last are both null exactly when the size is 0; last's next is null.
// Appending and removing the first element take constant time; everything that needs a
// predecessor (removeLast, removal in the middle, an iterator's previous) walks from the
// front.
//
// Finders ask the element: find, contains, countEqual, removeEqual, insertAfter and
// insertBefore with a match, and indexOfEqual test element.isEqual(argument).

#include <cstdint>
#include "framework/core/container.h"

// The done test that the iterators of the lists share: the position is a node or a link,
// and the walk is done when there is none.
class CmListIterator : public CmIterator {
protected:
    CmListIterator(const CmContainer* container, void* position);

    bool atEnd() const override;
};

class CmLinkedList : public CmContainer {
    CM_DECLARE_CLASS(CmLinkedList, CmContainer)
public:
    struct Node {
        Node* next;         // null after the last node
        CmObject* element;  // never null
    };

    CmLinkedList();
    CmLinkedList(const CmLinkedList& other);
    // Empty in mode 0, then copyFrom(source): the source's mode and elements.
    explicit CmLinkedList(const CmContainer& source);
    CmLinkedList& operator=(const CmLinkedList& other);
    ~CmLinkedList() override;

    // Appends.
    bool add(CmObject* element) override;
    // Removes the first occurrence of the iterator's current element (by identity).
    bool removeAtIterator(CmIterator& iterator) override;
    bool removeEqual(const CmObject* element) override;
    // Removes the element at that very position, even when the same pointer stands earlier.
    bool removeAt(int32_t index) override;
    void removeAll() override;
    CmObject* at(int32_t index) const override;
    CmObject* find(const CmObject* element) const override;
    bool contains(const CmObject* element) const override;
    bool containsPtr(const CmObject* element) const override;
    int32_t countEqual(const CmObject* element) const override;
    CmIterator* makeIterator() const override;

    // The storing operations refuse null and answer false, leaving the list unchanged, when a
    // node cannot be allocated.
    bool append(CmObject* element);
    bool prepend(CmObject* element);
    // index 0..size: 0 prepends, size appends, otherwise before the element at index.
    bool insertAt(int32_t index, CmObject* element);
    // Ascending by element.compare(held): after the held elements it does not sort below,
    // except that an element equal to the first one (and below the last) goes in front.
    bool insertSorted(CmObject* element);
    // index 0..size-1: the old element is released per mode and element takes its place.
    bool replaceAt(int32_t index, CmObject* element);
    // After (before) the first element x with x.isEqual(match).
    bool insertAfter(const CmObject* match, CmObject* element);
    bool insertBefore(const CmObject* match, CmObject* element);
    // After (before) the first occurrence of the iterator's current element; the iterator
    // stays on the same element.
    bool insertAfter(const CmIterator& iterator, CmObject* element);
    bool insertBefore(const CmIterator& iterator, CmObject* element);
    // Position of the first element e with e.isEqual(element); -1 when none or for null.
    int32_t indexOfEqual(const CmObject* element) const;
    // Position of the iterator's current element (identity); -1 when none.
    int32_t indexOfIterator(const CmIterator& iterator) const;
    // Unlink the first (last) element and hand it to the caller unreleased; null when empty.
    CmObject* removeFirst();
    CmObject* removeLast();
    // Unlinks the first occurrence of this very pointer and releases it per mode.
    bool remove(CmObject* element);
    CmObject* first() const;
    CmObject* last() const;
    // Adds every element of other through add, never cloning, whatever the mode. True.
    bool appendAll(const CmContainer& other);

private:
    friend class CmLinkedListIterator;

    // Stores element after the node before (at the front when before is null).
    bool linkAfter(Node* before, CmObject* element);
    // Takes node out of the chain (before is its predecessor or null) and frees it; the
    // element is handed back unreleased.
    CmObject* unlink(Node* before, Node* node);
    bool removeNode(Node* before, Node* node);
    Node* nodeOf(const CmObject* element, Node** before) const;
    Node* nodeEqualTo(const CmObject* match, Node** before) const;

    Node* first_;
    Node* last_;
};

class CmLinkedListIterator : public CmListIterator {
public:
    explicit CmLinkedListIterator(const CmLinkedList* list);

    CmObject* advance() override;
    // Finds the node in front by walking from the first node.
    CmObject* previous() override;
    CmObject* current() const override;
    void first() override;
    void last() override;

private:
    const CmLinkedList::Node* node() const;
    const CmLinkedList* list() const;
};

// The position at which a new element goes in a list held in ascending order by
// element.compare(held): the size when it does not sort below the last element, 0 when it
// does not sort above the first, else the position of the first element it sorts below.
// -1 when no iterator can be made.
int32_t cmSortedPosition(const CmContainer& list, const CmObject* element);
