#pragma once
// The root of every class registered by name (CmObject) and the root with a reference count
// (FShared), with the macros through which every class declares and defines its class record.
//
// Every object answers 24 virtual operations, declared below in their fixed order: the class
// record and type tests by name, clone, destruction, identity compare and hash, printing,
// reference counting, dependents and change notification, archive read and write, a second
// preparation step and message handling.
//
// Ownership: a new object belongs to its creator. A plain CmObject descendant counts as one
// holder: release deletes it at once, addRef does nothing, refCount answers 1. An FShared
// counts its holders in a signed 16-bit field that starts at 1 (at most 32767 holders) and
// deletes itself when release brings the count to 0. Copies start with a count of 1;
// assignment never copies the count. Counts are not synchronised: they are used on the
// user-interface thread only.
//
// Registering a class X whose direct base is B (B is CmObject or a registered class):
//
//   // x.h
//   class X : public B {
//       CM_DECLARE_CLASS(X, B)            // first in the class body; what follows is private
//   public:
//       X();                              // public default constructor: the record's factory
//       X(const X& other);                // clone copy-constructs
//       ~X() override;
//   };
//
//   // x.cpp
//   #include "framework/core/class_registry.h"
//   CM_DEFINE_CLASS(X, 0);                // 0 is the archive version of the class
//
// An abstract class (or one that must not be created by name) uses CM_DECLARE_ABSTRACT_CLASS
// and CM_DEFINE_ABSTRACT_CLASS instead: its record has no factory and the macros leave clone
// to the class (pure, or written by hand). The define macro registers the record before the
// main routine runs; mismatched or missing halves fail to compile or to link.

#include <cstdint>
#include <cstring>
#include <iosfwd>

class FClass;
class FArchive;
class FMessage;

// Exact byte-wise equality of two class names; a null name equals nothing.
inline bool cmNameEquals(const char* a, const char* b)
{
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

class CmObject {
public:
    using ClassSelf = CmObject;
    static constexpr const char* cmClassName = "CmObject";
    static FClass* staticClassRecord();

    CmObject() = default;
    CmObject(const CmObject&) {}                               // the root state is not copied
    CmObject& operator=(const CmObject&) { return *this; }     // nor assigned

    virtual FClass* classRecord() const;
    virtual bool isA(const char* name) const;
    virtual const char* className() const;
    virtual bool isKindOf(const char* name) const;
    virtual CmObject* clone() const = 0;
    virtual ~CmObject();

    // Identity: equal only to itself; ordered and hashed by address.
    virtual bool isEqual(const CmObject* other) const;
    virtual int32_t compare(const CmObject* other) const;
    virtual int32_t hash(int32_t modulus) const;
    virtual std::ostream& printOn(std::ostream& stream) const;

    virtual void release();
    virtual void addRef();
    virtual int32_t refCount() const;

    // Dependents live in the global dependency table, not in the object; an object that may
    // still be registered there must be taken out by its owner before it is destroyed.
    virtual bool addDependent(CmObject* dependent);
    virtual bool removeDependent(CmObject* dependent);
    virtual void changed(int32_t code);
    virtual void changedLater(int32_t code);
    virtual void afterChanged();
    virtual void update(CmObject* subject, int32_t code);

    virtual bool read(FArchive& archive);
    virtual bool write(FArchive& archive);
    virtual bool initialize();
    virtual bool isRunning() const;
    // 0 not handled, 1 handled or yes, -1 no.
    virtual int32_t handleMessage(FMessage& message);
};

#define CM_DECLARE_ABSTRACT_CLASS(X, B)                                                        \
public:                                                                                        \
    using ClassSelf = X;                                                                       \
    using ClassBase = B;                                                                       \
    static constexpr const char* cmClassName = #X;                                             \
    static FClass* staticClassRecord();                                                        \
    FClass* classRecord() const override;                                                      \
    bool isA(const char* name) const override;                                                 \
    const char* className() const override;                                                    \
    bool isKindOf(const char* name) const override;                                            \
                                                                                               \
private:

#define CM_DECLARE_CLASS(X, B)                                                                 \
    CM_DECLARE_ABSTRACT_CLASS(X, B)                                                            \
public:                                                                                        \
    CmObject* clone() const override;                                                          \
                                                                                               \
private:

class FShared : public CmObject {
    CM_DECLARE_CLASS(FShared, CmObject)
public:
    FShared();
    FShared(const FShared& other);
    FShared& operator=(const FShared& other);
    ~FShared() override;

    void release() override;
    void addRef() override;
    int32_t refCount() const override;

private:
    int16_t refCount_;  // holders; 1 after construction
};
