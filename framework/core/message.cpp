/*
 * Builds messages that carry an integer id and a list of attributes, each keyed by a number
 * computed from its name. The names themselves are not kept: message_name_id runs both when an
 * attribute is added and when it is looked up, so changing its arithmetic changes every key. The
 * message owns its attributes, while an attribute deletes its object only if it was added as
 * owned.
 */
#include "framework/core/message.h"

#include <new>
#include "framework/core/class_registry.h"

int32_t message_name_id(const char* name)
{
    uint32_t id = 0;  // unsigned, so that the arithmetic wraps without overflow
    if (name == nullptr)
        return 0;
    // "A" gives 65 + 5000 = 5065, and "AB" gives 66 + 5065 * 4 + 5000 = 25326. The signed char
    // cast keeps ids the same on platforms where plain char is unsigned. An empty name gives 0, as
    // null does.
    for (const char* c = name; *c != '\0'; ++c)
        id = uint32_t(int32_t(static_cast<signed char>(*c))) + id * 4u + 5000u;
    return int32_t(id);
}

CM_DEFINE_CLASS(FMessageAttribute, 0);

FMessageAttribute::FMessageAttribute(int32_t key)
    : key_(key), intValue_(0), object_(nullptr), holdsObject_(false), owned_(false)
{
}

FMessageAttribute::FMessageAttribute(int32_t key, int32_t value)
    : key_(key), intValue_(value), object_(nullptr), holdsObject_(false), owned_(false)
{
}

// A null object still counts as an object attribute, but is never marked as owned.
FMessageAttribute::FMessageAttribute(int32_t key, CmObject* object, bool owned)
    : key_(key), intValue_(0), object_(object), holdsObject_(true), owned_(owned && object != nullptr)
{
}

// An owned object is cloned, an unowned one shared. owned_ reads the new object_, so object_ must
// be declared before it; a clone that comes back null is not owned.
FMessageAttribute::FMessageAttribute(const FMessageAttribute& other)
    : CmObject(other),
      key_(other.key_),
      intValue_(other.intValue_),
      object_(other.owned_ ? other.object_->clone() : other.object_),
      holdsObject_(other.holdsObject_),
      owned_(other.owned_ && object_ != nullptr)
{
}

FMessageAttribute::~FMessageAttribute()
{
    if (owned_)
        delete object_;
}

CM_DEFINE_CLASS(FMessage, 0);

FMessage::FMessage() : FMessage(int32_t(0)) {}

FMessage::FMessage(int32_t id) : id_(id)
{
    attributes_.setOwnsObjects(true);
}

FMessage::FMessage(const char* name) : FMessage(message_name_id(name)) {}

// The owning list's copy clones every attribute.
FMessage::FMessage(const FMessage& other) : FShared(other), id_(other.id_), attributes_(other.attributes_)
{
}

FMessage& FMessage::operator=(const FMessage& other)
{
    FShared::operator=(other);
    id_ = other.id_;
    attributes_ = other.attributes_;
    return *this;
}

FMessage::~FMessage() = default;

bool FMessage::isNamed(const char* name) const
{
    return id_ == message_name_id(name);
}

bool FMessage::hasId(int32_t number) const
{
    return id_ == number;
}

bool FMessage::addInt(const char* name, int32_t value)
{
    return append(new (std::nothrow) FMessageAttribute(message_name_id(name), value));
}

bool FMessage::addObject(const char* name, CmObject* object, bool owned)
{
    return append(new (std::nothrow) FMessageAttribute(message_name_id(name), object, owned));
}

bool FMessage::append(FMessageAttribute* attribute)
{
    // Null means that the attribute could not be allocated; an object meant for it then stays with
    // the caller.
    if (attribute == nullptr)
        return false;
    if (attributes_.append(attribute))
        return true;
    attribute->owned_ = false;  // the caller keeps an object it could not hand over
    delete attribute;
    return false;
}

const FMessageAttribute* FMessage::attributeNamed(const char* name) const
{
    const int32_t key = message_name_id(name);
    CmIteratorRef it(attributes_.makeIterator());
    if (!it)
        return nullptr;
    // The walk stops at the first match, so adding a name again does not replace the earlier
    // attribute.
    while (!it->isDone()) {
        const auto* attribute = static_cast<const FMessageAttribute*>(it->next());
        if (attribute->key() == key)
            return attribute;
    }
    return nullptr;
}

int32_t FMessage::getInt(const char* name) const
{
    const FMessageAttribute* attribute = attributeNamed(name);
    // An object attribute also answers 0, since its constructor sets intValue_ to 0.
    return attribute != nullptr ? attribute->intValue() : 0;
}

CmObject* FMessage::getObject(const char* name) const
{
    const FMessageAttribute* attribute = attributeNamed(name);
    return attribute != nullptr ? attribute->object() : nullptr;
}
