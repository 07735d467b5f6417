#pragma once
// Doubly linked list of element pointers (CmDLinkedList), one node per element, following
// the container protocol of framework/core/container.h; the base of the dictionaries. A node
// knows both neighbours, so unlinking it and stepping back take constant time.
//
// Invariant: first and last are both null exactly when the size is 0; the first node's
// previous and the last node's next are null.
//
// Finders ask the element: find, contains, countEqual, removeEqual, insertAfter and
// insertBefore with a match, and indexOfEqual test element.isEqual(argument).

#include <cstdint>
#include "framework/core/linked_list.h"

class CmDLinkedList : public CmContainer {
    CM_DECLARE_CLASS(CmDLinkedList, CmContainer)
public:
    struct Node {
        Node* next;         // null after the last node
        CmObject* element;  // never null
        Node* previous;     // null before the first node
    };

    CmDLinkedList();
    CmDLinkedList(const CmDLinkedList& other);
    // Empty in mode 0, then copyFrom(source): the source's mode and elements.
    explicit CmDLinkedList(const CmContainer& source);
    CmDLinkedList& operator=(const CmDLinkedList& other);
    ~CmDLinkedList() override;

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
    int32_t countEqual(const CmObject* element) const override;
    CmIterator* makeIterator() const override;

    // The storing operations refuse null and answer false, leaving the list unchanged, when a
    // node cannot be allocated.
    bool append(CmObject* element);
    bool prepend(CmObject* element);
    // index 0..size-1 only: before the element at index. It cannot append, and it fails on
    // an empty list.
    bool insertAt(int32_t index, CmObject* element);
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

protected:
    Node* first_;
    Node* last_;

private:
    friend class CmDLinkedListIterator;

    // Stores element between two neighbouring nodes (either may be null at an end).
    bool linkBetween(Node* before, Node* after, CmObject* element);
    // Takes node out of the chain and frees it; the element is handed back unreleased.
    CmObject* unlink(Node* node);
    bool removeNode(Node* node);
    Node* nodeOf(const CmObject* element) const;
    Node* nodeEqualTo(const CmObject* match) const;
};

class CmDLinkedListIterator : public CmListIterator {
public:
    explicit CmDLinkedListIterator(const CmDLinkedList* list);

    CmObject* advance() override;
    CmObject* previous() override;
    CmObject* current() const override;
    void first() override;
    void last() override;

private:
    const CmDLinkedList::Node* node() const;
    const CmDLinkedList* list() const;
};
