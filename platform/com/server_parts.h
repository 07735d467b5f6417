#pragma once
// Parts that every in-process server of this system shares: the class factory's interface
// answers and server locks, and the enumerators' Next over a source of items.

#include <atomic>
#include <cstdint>

#include "platform/com/unknown.h"

namespace plat::com {

// A class factory's QueryInterface and LockServer over the module's lock count; the server
// gives the references (AddRef, Release) and CreateInstance.
class ClassFactoryParts : public IClassFactory {
public:
    HResult QueryInterface(const Guid& iid, void** out) override
    {
        if (out == nullptr) return kPointer;
        if (iid != kIidUnknown && iid != kIidClassFactory) {
            *out = nullptr;
            return kNoInterface;
        }
        *out = static_cast<IClassFactory*>(this);
        AddRef();
        return kOk;
    }
    HResult LockServer(int lock) override
    {
        if (lock != 0)
            ++locks_;
        else
            --locks_;
        return kOk;
    }

protected:
    explicit ClassFactoryParts(std::atomic<int32_t>& locks) : locks_(locks) {}
    ~ClassFactoryParts() = default;

private:
    std::atomic<int32_t>& locks_;
};

// An enumerator's Next: up to `count` items from `take` (which answers false once the source
// has no more), with the argument rules every enumerator keeps (no array: E_POINTER; no count
// of fetched items while more than one is asked for: E_INVALIDARG) and S_FALSE for a short
// answer.
template <class Item, class Take>
HResult enum_next(uint32_t count, Item* items, uint32_t* fetched, Take take)
{
    if (items == nullptr) return kPointer;
    if (fetched == nullptr && count != 1) return kInvalidArg;
    uint32_t n = 0;
    while (n < count && take(items[n])) ++n;
    if (fetched != nullptr) *fetched = n;
    return n == count ? kOk : kFalse;
}

}  // namespace plat::com
