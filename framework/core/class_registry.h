#pragma once
// Class records (FClass) and the one registry that holds them in class-name order
// (FClassRegistry), with the macros that define a class's record and its class-specific
// operations (see framework/core/object.h for the declaring half and the pattern).
//
// Every registered class has one static record: name, base name, instance size, archive
// version and a factory (null for abstract classes). Records are constructed before the main
// routine runs; the first one makes the registry. The registry refers to the records and
// never owns, copies or frees them; a record's destructor leaves the registry alone. A
// record answers the type tests and clone for the class it describes, so the registry can
// find a class by name, create an instance of it and say whether it is a kind of another.
// Object-side kind tests need no registry: each class asks its base by a direct call.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <type_traits>
#include "framework/core/btree.h"

using FClassFactory = CmObject* (*)();

class FClass : public CmObject {
public:
    static FClass* staticClassRecord();

    // A registered record: inserts itself into the registry, making the registry first.
    FClass(const char* name, const char* baseName, FClassFactory factory, int16_t instanceSize,
           int16_t version);
    // A key record for look-ups: only the name is set; not registered.
    explicit FClass(const char* name);
    // An empty, unregistered record (what the factory of "FClass" makes).
    FClass();
    FClass(const FClass&) = delete;
    FClass& operator=(const FClass&) = delete;
    ~FClass() override;

    FClass* classRecord() const override;
    // These four answer for the described class, not for "FClass".
    bool isA(const char* name) const override;
    const char* className() const override;
    bool isKindOf(const char* name) const override;
    // A new default instance of the described class; null without a factory.
    CmObject* clone() const override;
    // Orders records by class name, byte-wise.
    int32_t compare(const CmObject* other) const override;

    const char* baseName() const { return baseName_; }
    int16_t instanceSize() const { return instanceSize_; }
    int16_t version() const { return version_; }
    FClassFactory factory() const { return factory_; }

private:
    const char* name_;          // not owned
    const char* baseName_;      // not owned; null for the root
    int16_t instanceSize_;      // bytes of one instance, for information
    int16_t version_;           // archive version
    mutable FClass* base_;      // base record, looked up by baseName on first need
    FClassFactory factory_;     // null for abstract classes
};

class FClassKindIterator;

// The global registry, reached through gClassRegistry: set by the constructor, cleared by the
// destructor. A B-tree of order 3 holding the records in mode 0, ordered by name; a second
// record of a name that is already registered goes after the first and is not found by name.
class FClassRegistry : public CmBTree {
    CM_DECLARE_ABSTRACT_CLASS(FClassRegistry, CmBTree)
public:
    FClassRegistry();
    FClassRegistry(const FClassRegistry&) = delete;
    FClassRegistry& operator=(const FClassRegistry&) = delete;
    ~FClassRegistry() override;

    // There is one registry: it is neither copied nor cloned (null).
    CmObject* clone() const override;

    // Only class records are stored.
    bool add(CmObject* element) override;
    // Removes the record that find answers for the argument.
    bool removeEqual(const CmObject* element) override;
    // The first registered record that compares equal to the key (same name), or null.
    CmObject* find(const CmObject* key) const override;

    // The record whose class name equals name, or null.
    FClass* find(const char* name) const;
    // A new default instance of the named class; null for unknown or abstract classes and
    // when the factory fails.
    CmObject* newInstance(const char* name) const;
    // A new iterator over the records whose class is a kind of className; the caller
    // deletes it.
    FClassKindIterator* makeKindIterator(const char* className) const;

private:
    friend class FClass;
    // Stores without the record test, which would need the record of "FClass" while that
    // record is itself being registered.
    bool insert(CmObject* element);
};

extern FClassRegistry* gClassRegistry;

// The registry's iterator restricted to records whose isKindOf(className) is true: first,
// last, next and previous move past the others.
class FClassKindIterator : public CmIterator {
public:
    FClassKindIterator(const FClassRegistry* registry, const char* className);
    ~FClassKindIterator() override;
    FClassKindIterator(const FClassKindIterator&) = delete;
    FClassKindIterator& operator=(const FClassKindIterator&) = delete;

    bool atEnd() const override;
    CmObject* advance() override;
    CmObject* previous() override;
    CmObject* current() const override;
    void first() override;
    void last() override;

private:
    void skipForward();
    void skipBackward();

    CmIterator* records_;   // owned; null when it could not be made
    std::string className_;
};

// Sizes above the 16-bit range are recorded as its maximum.
constexpr int16_t cmInstanceSize(std::size_t bytes)
{
    return bytes > std::size_t(std::numeric_limits<int16_t>::max())
               ? std::numeric_limits<int16_t>::max()
               : int16_t(bytes);
}

template <class T>
CmObject* cmMakeInstance()
{
    return new (std::nothrow) T();
}

#define CM_DEFINE_CLASS_RECORD_(X, version, factory)                                           \
    static_assert(std::is_same_v<X::ClassSelf, X>, #X " lacks its declare macro");             \
    static_assert(std::is_same_v<X::ClassBase::ClassSelf, X::ClassBase>,                      \
                  "the base named for " #X " is not a registered class");                      \
    static_assert(std::is_base_of_v<X::ClassBase, X>, #X " does not derive from its base");   \
    FClass* X::staticClassRecord()                                                             \
    {                                                                                          \
        static FClass record(X::cmClassName, X::ClassBase::cmClassName, factory,              \
                             cmInstanceSize(sizeof(X)), version);                             \
        return &record;                                                                        \
    }                                                                                          \
    FClass* X::classRecord() const { return staticClassRecord(); }                             \
    bool X::isA(const char* name) const { return cmNameEquals(name, cmClassName); }            \
    const char* X::className() const { return cmClassName; }                                   \
    bool X::isKindOf(const char* name) const                                                   \
    {                                                                                          \
        return cmNameEquals(name, cmClassName) || ClassBase::isKindOf(name);                   \
    }                                                                                          \
    namespace {                                                                                \
    [[maybe_unused]] FClass* const cmClassRegistration_##X = X::staticClassRecord();          \
    }

// Defines the record (with a factory that default-constructs X) and the class-specific
// operations declared by CM_DECLARE_CLASS; clone copy-constructs. Use it at the namespace
// where X is declared, followed by a semicolon.
#define CM_DEFINE_CLASS(X, version)                                                            \
    CM_DEFINE_CLASS_RECORD_(X, version, &cmMakeInstance<X>)                                    \
    CmObject* X::clone() const { return new (std::nothrow) X(*this); }                         \
    static_assert(true)

// The same for CM_DECLARE_ABSTRACT_CLASS: no factory, clone left to the class.
#define CM_DEFINE_ABSTRACT_CLASS(X, version)                                                   \
    CM_DEFINE_CLASS_RECORD_(X, version, nullptr)                                               \
    static_assert(true)
