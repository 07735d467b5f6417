/*
 * Makes reference-counted display and primary-surface objects. create() hands out a Display, whose
 * CreateSurface hands out a PrimarySurface; the surface holds no reference to its display, so
 * either may be released first. Both take their counting and interface lookup from Counted, which
 * also keeps the total behind live_objects(). A non-null out pointer is cleared before the other
 * arguments are checked, so a failed call leaves null there.
 */
#include "platform/media/ddraw/ddraw.h"

#include <atomic>
#include <new>

namespace plat::ddraw {

namespace {

std::atomic<int> g_live{0};

template <class Interface>
class Counted : public Interface {
public:
    Counted() { ++g_live; }
    uint32_t AddRef() override { return ++refs_; }
    // The new count is kept in a local because the object may already be gone when it is returned.
    uint32_t Release() override {
        const uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HResult QueryInterface(const Guid& iid, void** out) override {
        if (!out) return com::kPointer;
        *out = nullptr;
        // Each derived class names its one extra interface through second(). Both ids yield the
        // same pointer, with a reference the caller must release.
        if (iid == com::kIidUnknown || iid == second()) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return kOk;
        }
        return com::kNoInterface;
    }

protected:
    virtual ~Counted() { --g_live; }
    virtual const Guid& second() const = 0;

private:
    std::atomic<uint32_t> refs_{1};
};

class PrimarySurface final : public Counted<Surface> {
    const Guid& second() const override { return kIidSurface3; }
};

class Display final : public Counted<DirectDraw> {
public:
    HResult SetCooperativeLevel(uintptr_t, uint32_t flags) override {
        return flags & kLevelNormal ? kOk : kInvalidParam;
    }
    HResult CreateSurface(const SurfaceDesc* desc, Surface** out, com::IUnknown* outer) override {
        if (!out) return kInvalidParam;
        *out = nullptr;
        if (!desc || desc->size != sizeof(SurfaceDesc) || outer) return kInvalidParam;
        // Only the primary surface is made.
        if (!(desc->flags & kDescCaps) || !(desc->caps & kCapsPrimarySurface)) return kNotImplemented;
        *out = new (std::nothrow) PrimarySurface;
        return *out ? kOk : kGeneric;
    }

private:
    const Guid& second() const override { return kIidDirectDraw2; }
};

}  // namespace

HResult create(const Guid* driver, DirectDraw** out, com::IUnknown* outer) {
    if (!out) return kInvalidParam;
    *out = nullptr;
    if (outer) return com::kClassNoAggregation;
    if (driver && !(*driver == Guid{})) return kInvalidParam;   // the primary display driver only
    *out = new (std::nothrow) Display;
    return *out ? kOk : kGeneric;
}

int live_objects() { return g_live.load(); }

}  // namespace plat::ddraw
