/*
 * Supplies the root class's default behaviour and the counted lifetime of FShared. Identity, order
 * and hash come from the object's address, while the archive, preparation and message operations
 * are neutral answers for descendants to override. Change notification goes through the global
 * dependency table; while there is none, registrations answer false and changes are dropped.
 */
#include "framework/core/object.h"

#include <ostream>
#include "framework/core/class_registry.h"
#include "framework/core/dependencies.h"

FClass* CmObject::staticClassRecord()
{
    // Written by hand because the declaring macros require a base class. As a local static the
    // record is ready even when another source file's initialiser asks for it first.
    static FClass record(cmClassName, nullptr, nullptr, cmInstanceSize(sizeof(CmObject)), 0);
    return &record;
}

namespace {
[[maybe_unused]] FClass* const cmRootRegistration = CmObject::staticClassRecord();
}

FClass* CmObject::classRecord() const
{
    return staticClassRecord();
}

bool CmObject::isA(const char* name) const
{
    return cmNameEquals(name, cmClassName);
}

const char* CmObject::className() const
{
    return cmClassName;
}

bool CmObject::isKindOf(const char* name) const
{
    return cmNameEquals(name, cmClassName);
}

CmObject::~CmObject() = default;

bool CmObject::isEqual(const CmObject* other) const
{
    return other == this;
}

int32_t CmObject::compare(const CmObject* other) const
{
    // Compared as unsigned integers, so a null other counts as 0 and sorts below every object.
    const auto self = reinterpret_cast<uintptr_t>(this);
    const auto that = reinterpret_cast<uintptr_t>(other);
    if (that == self)
        return 0;
    return that < self ? 1 : -1;
}

int32_t CmObject::hash(int32_t modulus) const
{
    // The low 32 bits of the address as a signed number, remainder with the sign of the
    // dividend. Widened so that the most negative value modulo -1 cannot overflow; a
    // modulus of 0 has no remainder and answers 0.
    if (modulus == 0)
        return 0;
    // Low bits 0xFFFFFFF0 become -16, and modulo 7 that gives -2, so a caller using the result as
    // an index must allow for negative values.
    const auto address = int32_t(uint32_t(reinterpret_cast<uintptr_t>(this)));
    return int32_t(int64_t(address) % int64_t(modulus));
}

std::ostream& CmObject::printOn(std::ostream& stream) const
{
    return stream << "Object - " << className() << std::endl;
}

void CmObject::release()
{
    // The object must come from new, and the caller must not use it afterwards.
    delete this;
}

void CmObject::addRef() {}

int32_t CmObject::refCount() const
{
    return 1;
}

bool CmObject::addDependent(CmObject* dependent)
{
    return gDependencies != nullptr && gDependencies->add(this, dependent);
}

bool CmObject::removeDependent(CmObject* dependent)
{
    return gDependencies != nullptr && gDependencies->remove(this, dependent);
}

void CmObject::changed(int32_t code)
{
    // When notify answers true this object is used again, so it must still exist after its
    // dependents have been told.
    if (gDependencies != nullptr && gDependencies->notify(this, code))
        afterChanged();
}

void CmObject::changedLater(int32_t code)
{
    if (gDependencies != nullptr)
        gDependencies->changedLater(this, code);
}

void CmObject::afterChanged() {}

void CmObject::update(CmObject*, int32_t) {}

bool CmObject::read(FArchive&)
{
    return true;
}

bool CmObject::write(FArchive&)
{
    return true;
}

bool CmObject::initialize()
{
    return true;
}

bool CmObject::isRunning() const
{
    return true;
}

int32_t CmObject::handleMessage(FMessage&)
{
    return 0;
}

CM_DEFINE_CLASS(FShared, 0);

FShared::FShared() : refCount_(1) {}

FShared::FShared(const FShared& other) : CmObject(other), refCount_(1) {}

FShared& FShared::operator=(const FShared& other)
{
    // The count belongs to the holders of this object; taking over the other's would make their
    // releases reach 0 too early or not at all.
    CmObject::operator=(other);
    return *this;
}

FShared::~FShared() = default;

void FShared::release()
{
    // Deletion happens exactly on reaching 0: from 2 the first release leaves 1, and the second
    // deletes. No member may be touched after that.
    refCount_ = int16_t(refCount_ - 1);
    if (refCount_ == 0)
        delete this;
}

void FShared::addRef()
{
    refCount_ = int16_t(refCount_ + 1);
}

int32_t FShared::refCount() const
{
    return refCount_;
}
