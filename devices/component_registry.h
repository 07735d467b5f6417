#pragma once
// The component registry: a model with seven owning lists meant for records of component
// classes and view classes by name. One static registry is made at start-up and is the
// current one; nothing fills it yet.

#include <cstdint>
#include "framework/core/linked_list.h"
#include "framework/core/string.h"
#include "framework/ui/values/model.h"

// A component class record; records order themselves by name.
class PComponentClass : public FShared {
    CM_DECLARE_CLASS(PComponentClass, FShared)
public:
    // Order 1, no name, value 0.
    PComponentClass();
    PComponentClass(const char* name, int32_t value, int32_t order);
    PComponentClass(const PComponentClass& other);

    // By name, whole strings: 0 equal, 1 when this name sorts after the other's, else -1.
    int32_t compare(const CmObject* other) const override;

    const CmString& name() const { return name_; }
    int32_t value() const { return value_; }
    int32_t order() const { return order_; }

private:
    int32_t order_ = 1;
    CmString name_;
    int32_t value_ = 0;
};

class PViewClass : public FShared {
    CM_DECLARE_CLASS(PViewClass, FShared)
public:
    // No names, size 200, flags 0.
    PViewClass();
    PViewClass(const char* name, int32_t size, const char* viewName, int32_t flags);
    PViewClass(const PViewClass& other);

    const CmString& name() const { return name_; }
    const CmString& viewName() const { return viewName_; }
    int32_t size() const { return size_; }
    int32_t flags() const { return flags_; }

private:
    CmString viewName_;
    CmString name_;
    int32_t size_ = 200;
    int32_t flags_ = 0;
};

// Its class record names FShared as the base.
class PComponentRegistry : public GModel {
    CM_DECLARE_CLASS(PComponentRegistry, FShared)
public:
    static constexpr int32_t kLists = 7;

    // Becomes the current registry.
    PComponentRegistry();
    // Copies of every list's records; becomes the current registry too.
    PComponentRegistry(const PComponentRegistry& other);
    PComponentRegistry& operator=(const PComponentRegistry&) = delete;
    // No longer current.
    ~PComponentRegistry() override;

    // The current registry, or null.
    static PComponentRegistry* current();
    CmLinkedList& list(int32_t index) { return lists_[index]; }
    const CmLinkedList& list(int32_t index) const { return lists_[index]; }

private:
    CmLinkedList lists_[kLists];  // each owns its records
};
