#pragma once
// A (key, value) pair of object pointers (CmAssociation) that compares, equals and hashes by
// its key: the element of the dictionaries (framework/core/dictionary.h) and of any list of
// pairs, such as the messenger's queue of posted messages.
//
// A pair never owns its key or value: its destructor leaves them alone, and whoever holds
// the pair releases them (a dictionary per its ownership mode). A copy, however, holds clones
// of the source's key and value, which then belong to whoever holds the copy.

#include <cstdint>
#include <iosfwd>
#include "framework/core/object.h"

class CmContainer;

class CmAssociation : public CmObject {
    CM_DECLARE_CLASS(CmAssociation, CmObject)
public:
    // The empty pair: null key and value.
    CmAssociation();
    // Stores both pointers (null allowed).
    CmAssociation(CmObject* key, CmObject* value);
    // Key and value become clones of the source's; null stays null.
    CmAssociation(const CmAssociation& other);
    // The same, leaving the old key and value to their holders; nothing for itself.
    CmAssociation& operator=(const CmAssociation& other);
    ~CmAssociation() override;

    // True when other is a pair, this key is set and key.isEqual(other's key).
    bool isEqual(const CmObject* other) const override;
    // key.compare(other's key); -1 when other is not a pair or this key is null. A pair with
    // a null key sorts before every keyed pair (1 here), so no key is ever asked about null.
    int32_t compare(const CmObject* other) const override;
    // The key's hash; the pair's own for a null key.
    int32_t hash(int32_t modulus) const override;
    // " (key, value)" through their own printOn; nothing unless both are set.
    std::ostream& printOn(std::ostream& stream) const override;
    // The key's reference, then the value's; true when both were written.
    bool write(FArchive& archive) override;
    // Key and value through their references. True when a key was read (a value may be
    // null); otherwise what was read is released and the pair keeps its old pointers.
    bool read(FArchive& archive) override;

    CmObject* getKey() const { return key_; }
    CmObject* getValue() const { return value_; }
    // Stores value and answers the previous one.
    CmObject* setValue(CmObject* value);

    // The dictionary that made this pair itself (addPair); such a dictionary deletes the pair
    // when it drops it in mode 0, where nobody else would. Null for pairs made elsewhere;
    // never copied.
    const CmContainer* madeBy() const { return madeBy_; }
    void setMadeBy(const CmContainer* dictionary) { madeBy_ = dictionary; }

private:
    CmObject* key_;               // not owned
    CmObject* value_;             // not owned
    const CmContainer* madeBy_;   // not owned
};
