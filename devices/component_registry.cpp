/*
 * Builds records that compare by name and a registry whose lists own what they hold, and tracks
 * the registry constructed last in one file-level pointer. Both registry constructors set that
 * pointer. The static instance at the end runs this at start-up, so current() needs no set-up
 * call.
 */
#include "devices/component_registry.h"

#include "framework/core/class_registry.h"

CM_DEFINE_CLASS(PComponentClass, 0);
CM_DEFINE_CLASS(PViewClass, 0);
CM_DEFINE_CLASS(PComponentRegistry, 0);

namespace {

// Constant initialization happens before constructors of static objects run, so the program
// registry's assignment to this pointer is not overwritten afterwards.
PComponentRegistry* gCurrentComponentRegistry = nullptr;

}  // namespace

PComponentClass::PComponentClass() = default;

PComponentClass::PComponentClass(const char* name, int32_t value, int32_t order)
    : order_(order), name_(name), value_(value)
{
}

PComponentClass::PComponentClass(const PComponentClass& other)
    : FShared(other), order_(other.order_), name_(other.name_), value_(other.value_)
{
}

int32_t PComponentClass::compare(const CmObject* other) const
{
    // This test makes the cast below valid; null and objects of other classes fall back to the
    // base comparison.
    if (other == nullptr || !other->isKindOf("PComponentClass"))
        return FShared::compare(other);
    // This local is the text comparison's result, unrelated to the order_ field: "Gate" against
    // "Delay" is positive and gives 1.
    const int32_t order = name_.compare(static_cast<const PComponentClass*>(other)->name_);
    return order == 0 ? 0 : order > 0 ? 1 : -1;
}

PViewClass::PViewClass() = default;

PViewClass::PViewClass(const char* name, int32_t size, const char* viewName, int32_t flags)
    : viewName_(viewName), name_(name), size_(size), flags_(flags)
{
}

PViewClass::PViewClass(const PViewClass& other)
    : FShared(other), viewName_(other.viewName_), name_(other.name_), size_(other.size_), flags_(other.flags_)
{
}

PComponentRegistry::PComponentRegistry() : GModel("")
{
    for (CmLinkedList& list : lists_)
        list.setOwnsObjects(true);
    gCurrentComponentRegistry = this;
}

PComponentRegistry::PComponentRegistry(const PComponentRegistry& other) : GModel(other)
{
    for (int32_t i = 0; i < kLists; ++i) {
        lists_[i].setOwnsObjects(true);
        lists_[i].addAll(other.lists_[i]);
    }
    gCurrentComponentRegistry = this;
}

PComponentRegistry::~PComponentRegistry()
{
    // A registry made later may have taken over, and destroying an older one must not clear its
    // pointer.
    if (gCurrentComponentRegistry == this)
        gCurrentComponentRegistry = nullptr;
}

PComponentRegistry* PComponentRegistry::current() { return gCurrentComponentRegistry; }

namespace {

// The program's registry, from start-up to shutdown.
PComponentRegistry gProgramRegistry;

}  // namespace
