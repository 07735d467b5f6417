/*
 * Implements a pair that stands for its key: equality, ordering and hashing are passed on to the
 * key and leave the value out. Other objects go through asPair first, so null or an object of
 * another kind fails the comparison instead of being cast. Copying clones both objects through
 * cloneOrNull, while plain construction, setValue and read just store pointers. write and read
 * share one order, key before value.
 */
#include "framework/core/association.h"

#include <ostream>
#include "framework/core/archive.h"
#include "framework/core/class_registry.h"

CM_DEFINE_CLASS(CmAssociation, 0);

namespace {

CmObject* cloneOrNull(const CmObject* object)
{
    return object != nullptr ? object->clone() : nullptr;
}

const CmAssociation* asPair(const CmObject* object)
{
    return object != nullptr && object->isKindOf("CmAssociation")
               ? static_cast<const CmAssociation*>(object)
               : nullptr;
}

}  // namespace

CmAssociation::CmAssociation() : CmAssociation(nullptr, nullptr) {}

CmAssociation::CmAssociation(CmObject* key, CmObject* value)
    : key_(key), value_(value), madeBy_(nullptr)
{
}

CmAssociation::CmAssociation(const CmAssociation& other)
    : CmObject(other), key_(cloneOrNull(other.key_)), value_(cloneOrNull(other.value_)),
      madeBy_(nullptr)
{
}

CmAssociation& CmAssociation::operator=(const CmAssociation& other)
{
    // Without this test a self-assignment would replace both pointers with clones of themselves,
    // and a holder that reaches the originals through the pair would lose them.
    if (this != &other) {
        key_ = cloneOrNull(other.key_);
        value_ = cloneOrNull(other.value_);
    }
    return *this;
}

CmAssociation::~CmAssociation() = default;

bool CmAssociation::isEqual(const CmObject* other) const
{
    const CmAssociation* pair = asPair(other);
    return pair != nullptr && key_ != nullptr && pair->key_ != nullptr &&
           key_->isEqual(pair->key_);
}

int32_t CmAssociation::compare(const CmObject* other) const
{
    const CmAssociation* pair = asPair(other);
    if (pair == nullptr || key_ == nullptr)
        return -1;
    if (pair->key_ == nullptr)
        return 1;
    return key_->compare(pair->key_);
}

int32_t CmAssociation::hash(int32_t modulus) const
{
    return key_ != nullptr ? key_->hash(modulus) : CmObject::hash(modulus);
}

std::ostream& CmAssociation::printOn(std::ostream& stream) const
{
    if (key_ == nullptr || value_ == nullptr)
        return stream;
    stream << " (";
    key_->printOn(stream);
    stream << ", ";
    value_->printOn(stream);
    return stream << ")";
}

CmObject* CmAssociation::setValue(CmObject* value)
{
    CmObject* previous = value_;
    value_ = value;
    return previous;
}

bool CmAssociation::write(FArchive& archive)
{
    return archive.writeObjectRef(key_) && archive.writeObjectRef(value_) &&
           archive.hasError() == 0;
}

bool CmAssociation::read(FArchive& archive)
{
    CmObject* key = archive.readObjectRef("CmObject");
    // The value is read only once there is a key. Since a null value is allowed, a failed value
    // shows only in the archive's error state, which is why the test below asks for it. The
    // members are set last, after both reads.
    CmObject* value = key != nullptr ? archive.readObjectRef("CmObject") : nullptr;
    if (key == nullptr || archive.hasError() != 0) {
        archive.releaseAfterRead(value);
        archive.releaseAfterRead(key);
        return false;
    }
    key_ = key;
    value_ = value;
    return true;
}
