#pragma once
// An array of object pointers (CmArray) under the container protocol, and its iterator.
//
// The elements stand in slots 0..count-1 of one contiguous block, in order, with no gaps; the
// slots from count to the capacity hold null. The container's size field holds the capacity,
// so size() answers the number of slots and count() the number of elements. When an add or
// an insert finds the block full it grows by the growth step; a growth step of 0 makes a
// fixed-size array whose adds fail when it is full. A block that cannot be allocated leaves
// the array as it was (at construction: capacity 0). Invariant: 0 <= count <= capacity.
//
// The array's own searches ask the element (element.isEqual(argument)); only indexOf keeps
// the protocol's order (argument.isEqual(element)).

#include <cstdint>
#include <memory>
#include "framework/core/container.h"

class CmArray : public CmContainer {
    CM_DECLARE_CLASS(CmArray, CmContainer)
public:
    // Capacity 0 and growth step 0: every add fails until the capacity is set.
    CmArray();
    // A capacity of 0 or less makes no block; a negative growth step counts as 0.
    CmArray(int32_t capacity, int32_t growthStep);
    // The source's growth step and capacity, then its elements by the source's mode.
    CmArray(const CmArray& other);
    // A fixed-size array just large enough for the source's elements.
    explicit CmArray(const CmContainer& other);
    // When not the same: empties this array, takes the source's growth step and capacity in a
    // new block, then copies the elements by the source's mode.
    CmArray& operator=(const CmArray& other);
    ~CmArray() override;

    int32_t count() const override;
    int32_t getCount() const { return count_; }
    bool isEmpty() const override;
    bool add(CmObject* element) override;
    // Removes the slot that holds the iterator's current element (the same pointer).
    bool removeAtIterator(CmIterator& iterator) override;
    bool removeEqual(const CmObject* element) override;
    bool removeAt(int32_t index) override;
    void removeAll() override;
    CmObject* at(int32_t index) const override;
    CmObject* find(const CmObject* element) const override;
    bool contains(const CmObject* element) const override;
    bool containsPtr(const CmObject* element) const override;
    int32_t countEqual(const CmObject* element) const override;
    CmIterator* makeIterator() const override;
    // The growth step as a 32-bit integer, then the container's archive form.
    bool write(FArchive& archive) override;
    // The growth step (a negative one counts as 0), then the container's form. The block
    // grows as the elements arrive, so a fixed-size array (growth step 0) comes back with
    // all its elements and a capacity of just that many.
    bool read(FArchive& archive) override;

    int32_t growthStep() const { return growthStep_; }
    // 0 empties the array and frees the block. Otherwise a new block of n slots keeps the
    // first min(count, n) elements and drops the rest by the mode. False, with nothing
    // changed, for a negative n or a block that cannot be allocated.
    bool setCapacity(int32_t n);
    // index 0..count: the elements from index on move up by one slot.
    bool insertAt(int32_t index, CmObject* element);
    // index 0..count-1: the old element is dropped by the mode, the new one stored.
    bool replaceAt(int32_t index, CmObject* element);
    // -1 when none, when empty or for null.
    int32_t indexOfEqual(const CmObject* element) const;
    int32_t indexOfPtr(const CmObject* element) const;
    int32_t indexOfIterator(const CmIterator& iterator) const;
    // Ascending by element.compare(other); equal elements end in no defined order.
    void sort();

private:
    friend class CmArrayIterator;

    // The first index whose element passes the test; -1 when none.
    template <class Test>
    int32_t firstIndex(Test test) const;
    // One growth step when the block is full; false when it cannot grow.
    bool makeRoom();
    // Takes the element out of its slot, closes the gap and answers it; not released.
    CmObject* takeOut(int32_t index);

    int32_t growthStep_;                // slots added when full; 0 = fixed size
    int32_t count_;                     // elements in slots 0..count-1
    std::unique_ptr<CmObject*[]> slots_; // capacity slots; null when the capacity is 0
};

// Walks an array by index, 0 at construction. Outside 0..count-1 it is done and its next,
// previous and current answer null without moving.
class CmArrayIterator : public CmIterator {
public:
    explicit CmArrayIterator(const CmArray* array);

    bool atEnd() const override;
    CmObject* advance() override;
    CmObject* previous() override;
    CmObject* current() const override;
    void first() override;
    void last() override;

private:
    CmObject* step(int32_t direction);

    const CmArray* array_;
    int32_t index_;
};
