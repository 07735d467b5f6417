#pragma once
// Messages (FMessage): small shared objects that carry an id and a list of named attributes
// to any object's handleMessage, so that menus, key commands, the wheel and actions reach
// views, windows and handlers without knowing their classes.
//
// Ids are signed 32-bit numbers: either a number the sender picks, or the id that
// message_name_id computes from a name. Names are never stored, so two names stand for the
// same message or attribute exactly when their ids are equal. An attribute holds either an
// integer or an object pointer and says which; reading an attribute as the other kind answers
// 0 or null, never a pointer made from an integer.
//
// Ownership: a message owns its attributes. An object attribute normally leaves the object
// to the sender; an owned one deletes the object (through its virtual destructor) with the
// attribute, and a copy of an owned attribute owns a clone of the object, so that no object
// is deleted twice.

#include <cstdint>
#include "framework/core/linked_list.h"
#include "framework/core/object.h"

// 0 for the empty name (and for null); otherwise, over the name's bytes taken as signed
// 8-bit values, id = byte + id * 4 + 5000, wrapping in 32 bits.
int32_t message_name_id(const char* name);

class FMessageAttribute : public CmObject {
    CM_DECLARE_CLASS(FMessageAttribute, CmObject)
public:
    // An integer attribute of value 0.
    explicit FMessageAttribute(int32_t key = 0);
    FMessageAttribute(int32_t key, int32_t value);
    // With owned true the attribute deletes the object when it is destroyed.
    FMessageAttribute(int32_t key, CmObject* object, bool owned);
    // Key, value and flag; an owned object is cloned for the copy (which holds nothing and
    // owns nothing when the clone cannot be made).
    FMessageAttribute(const FMessageAttribute& other);
    FMessageAttribute& operator=(const FMessageAttribute&) = delete;
    ~FMessageAttribute() override;

    int32_t key() const { return key_; }
    bool holdsObject() const { return holdsObject_; }
    bool owned() const { return owned_; }
    // The integer; 0 for an object attribute.
    int32_t intValue() const { return holdsObject_ ? 0 : intValue_; }
    // The object; null for an integer attribute.
    CmObject* object() const { return holdsObject_ ? object_ : nullptr; }

private:
    friend class FMessage;  // gives an object back when the attribute cannot be stored

    int32_t key_;          // message_name_id of the attribute's name
    int32_t intValue_;     // integer attributes
    CmObject* object_;     // object attributes; owned when owned_
    bool holdsObject_;
    bool owned_;
};

class FMessage : public FShared {
    CM_DECLARE_CLASS(FMessage, FShared)
public:
    // A message with id 0.
    FMessage();
    explicit FMessage(int32_t id);
    // The id is message_name_id(name).
    explicit FMessage(const char* name);
    // The id and clones of every attribute, in order.
    FMessage(const FMessage& other);
    FMessage& operator=(const FMessage& other);
    // Destroys every attribute.
    ~FMessage() override;

    int32_t id() const { return id_; }
    bool isNamed(const char* name) const;
    bool hasId(int32_t number) const;

    // Append an attribute; false, with the message unchanged and the object left to the
    // caller, when memory runs out.
    bool addInt(const char* name, int32_t value);
    bool addObject(const char* name, CmObject* object, bool owned = false);
    // The first attribute of that name decides: its value, or 0 (null) when there is none
    // or it is of the other kind.
    int32_t getInt(const char* name) const;
    CmObject* getObject(const char* name) const;

    // The attributes in the order added.
    const CmLinkedList& attributes() const { return attributes_; }

private:
    bool append(FMessageAttribute* attribute);
    const FMessageAttribute* attributeNamed(const char* name) const;

    int32_t id_;
    CmLinkedList attributes_;  // FMessageAttribute objects, owned (mode 1)
};
