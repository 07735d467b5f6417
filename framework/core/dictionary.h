#pragma once
// Keyed containers of CmAssociation pairs under the container protocol: CmBTreeDictionary, a
// B-tree of pairs in ascending key order (keys matched with compare), and CmDictionary, a
// doubly linked list of pairs in the order of adding (keys matched with isEqual). Keys are
// unique within a dictionary; values may be null.
//
// Elements are the pairs. The finders and removeEqual take a key, not a pair. The ownership
// mode covers keys and values as well as the pairs:
//   - storing a pair (add, addPair, copies) retains its key and value in mode 2;
//   - removeEqual and removeAll release the pair, its key and its value in modes 1 and 2;
//   - removeAt and removeAtIterator drop only the pair: its key and value stay as they were.
// Pairs are plain objects, so dropping one in modes 1 and 2 deletes it. A pair that the
// dictionary made itself (addPair, and the copies of modes 0 and 2) is deleted when dropped
// in mode 0 too; a pair offered through add in mode 0 stays the caller's. Keys and values
// are never deleted in mode 0: their holder keeps them.
//
// Copies (copyFrom, addAll, copy construction, assignment, clone) add every pair of the
// source: in mode 1 a clone of it (so with cloned key and value), in modes 0 and 2 a new pair
// of the same key and value made by this dictionary, so that two dictionaries never share a
// pair that each of them might delete.
//
// The inherited list and tree operations outside the container protocol (prepend, insertAt,
// replaceAt, insertAfter, remove, removeFirst, ...) treat the pairs as plain elements and
// bypass these rules; the dictionary's own operations skip held elements that are not pairs.

#include <cstdint>
#include "framework/core/association.h"
#include "framework/core/btree.h"
#include "framework/core/dlinked_list.h"

class CmBTreeDictionary : public CmBTree {
    CM_DECLARE_CLASS(CmBTreeDictionary, CmBTree)
public:
    // An empty dictionary of order 3 (orders below 3 are taken as 3).
    CmBTreeDictionary();
    explicit CmBTreeDictionary(int32_t order);
    // The source's order, then its mode and pairs.
    CmBTreeDictionary(const CmBTreeDictionary& other);
    CmBTreeDictionary& operator=(const CmBTreeDictionary& other);
    ~CmBTreeDictionary() override;

    // Only a pair with a key that no held key compares equal to; false otherwise, leaving
    // the offered pair to the caller.
    bool add(CmObject* element) override;
    bool removeAtIterator(CmIterator& iterator) override;
    bool removeEqual(const CmObject* key) override;
    bool removeAt(int32_t index) override;
    void removeAll() override;
    // The held key that compares equal to key, or null.
    CmObject* find(const CmObject* key) const override;
    bool contains(const CmObject* key) const override;
    int32_t countEqual(const CmObject* key) const override;
    void copyFrom(const CmContainer& source) override;
    // Adds copies of the other container's pairs by this dictionary's mode; always true.
    bool addAll(const CmContainer& other);
    // The container's archive form. The pairs read are this dictionary's own (madeBy); a
    // pair it refuses (not a pair, or a key already held) is dropped with its key and value.
    bool read(FArchive& archive) override;

    // Makes and adds the pair (key, value); false, with nothing kept, for a null or held key.
    bool addPair(CmObject* key, CmObject* value);
    // Puts value in the key's pair (the old one released, the new one retained, per mode);
    // false when the key is not held.
    bool setValue(const CmObject* key, CmObject* value);
    // The value of the key's pair, or null.
    CmObject* valueFor(const CmObject* key) const;
    CmAssociation* associationFor(const CmObject* key) const;
};

class CmDictionary : public CmDLinkedList {
    CM_DECLARE_CLASS(CmDictionary, CmDLinkedList)
public:
    CmDictionary();
    CmDictionary(const CmDictionary& other);
    CmDictionary& operator=(const CmDictionary& other);
    ~CmDictionary() override;

    // Appends a pair whose key no held key isEqual; false otherwise, leaving the offered
    // pair to the caller.
    bool add(CmObject* element) override;
    bool removeAtIterator(CmIterator& iterator) override;
    bool removeEqual(const CmObject* key) override;
    bool removeAt(int32_t index) override;
    void removeAll() override;
    // The held key k with k.isEqual(key), or null.
    CmObject* find(const CmObject* key) const override;
    bool contains(const CmObject* key) const override;
    int32_t countEqual(const CmObject* key) const override;
    void copyFrom(const CmContainer& source) override;
    bool addAll(const CmContainer& other);
    // As the tree dictionary's.
    bool read(FArchive& archive) override;

    bool addPair(CmObject* key, CmObject* value);
    bool setValue(const CmObject* key, CmObject* value);
    CmObject* valueFor(const CmObject* key) const;
    CmAssociation* associationFor(const CmObject* key) const;
    // The key of the first pair, in the order of adding, whose value v is set and
    // v.isEqual(value); null when none or for null.
    CmObject* keyForValue(const CmObject* value) const;
};
