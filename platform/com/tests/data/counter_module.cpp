// The loader tests' server module. Built twice: as lmcounter.dll, and with
// LMCOUNTER_REFUSE as lmrefuse.dll, whose entry refuses every load.

#include <atomic>
#include <new>

#include "platform/base/export.h"
#include "platform/base/module.h"
#include "platform/com/tests/data/counter_module.h"
#include "platform/registry/registry.h"

namespace com = plat::com;
namespace reg = plat::reg;
using counter_module::ICounter;

// Default visibility on purpose: g++ makes this static a unique symbol unless told not to,
// and a module holding one is never really unloaded.
LUMISEL_EXPORT inline int& bump_counter() {
    // Starts at 0 in a freshly mapped module, so the first lmcounter_bump answers 1; a higher
    // answer shows that an earlier copy is still in place.
    static int n = 0;
    return n;
}

namespace {

int g_attaches = 0;
// Points to an int of the watching test, because the module's own variables cannot be read after
// it is unloaded. That int must outlive the module or be replaced through lmcounter_watch.
int* g_detaches = nullptr;
plat::ModuleRef g_self;
// DllCanUnloadNow answers kOk only while both counts are zero. Factories are not counted, so
// whoever keeps one across a possible unload needs LockServer.
std::atomic<int> g_objects{0};
std::atomic<int> g_locks{0};

class Counter final : public ICounter {
public:
    // The constructor and the private destructor keep g_objects equal to the number of living
    // counters; only Release can delete one.
    Counter() { ++g_objects; }

    com::HResult QueryInterface(const com::Guid& iid, void** out) override {
        if (!out) return com::kPointer;
        if (iid != com::kIidUnknown && iid != counter_module::kIidCounter) {
            *out = nullptr;
            return com::kNoInterface;
        }
        AddRef();
        *out = static_cast<ICounter*>(this);
        return com::kOk;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        const uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    // Answers the running total, not the sum of one call: Add(2) and then Add(3) give 2 and 5.
    int32_t Add(int32_t n) override { return total_ += n; }

private:
    ~Counter() { --g_objects; }
    std::atomic<uint32_t> refs_{1};
    int32_t total_ = 0;
};

class Factory final : public com::IClassFactory {
public:
    com::HResult QueryInterface(const com::Guid& iid, void** out) override {
        if (!out) return com::kPointer;
        if (iid != com::kIidUnknown && iid != com::kIidClassFactory) {
            *out = nullptr;
            return com::kNoInterface;
        }
        AddRef();
        *out = static_cast<com::IClassFactory*>(this);
        return com::kOk;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        const uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    com::HResult CreateInstance(com::IUnknown* outer, const com::Guid& iid, void** out) override {
        if (!out) return com::kPointer;
        *out = nullptr;
        if (outer) return com::kClassNoAggregation;
        auto* c = new (std::nothrow) Counter;
        if (!c) return com::kOutOfMemory;
        const com::HResult r = c->QueryInterface(iid, out);
        // The counter starts with one reference and a successful query adds the caller's. This
        // Release leaves just that one, or deletes the counter when the interface was refused,
        // which also takes g_objects back down.
        c->Release();
        return r;
    }
    com::HResult LockServer(int lock) override {
        // Any nonzero argument adds one lock and zero takes one away, so calls must come in pairs
        // for the module to become unloadable.
        g_locks += lock ? 1 : -1;
        return com::kOk;
    }

private:
    ~Factory() = default;
    std::atomic<uint32_t> refs_{1};
};

std::string clsid_key() { return "CLSID\\" + com::format_guid(counter_module::kClsidCounter); }

bool set_text(reg::KeyRef key, const char* name, const std::string& text) {
    // The size passed is that of the text without its terminating zero.
    return reg::set(key, name, reg::Type::Text, text.data(), static_cast<uint32_t>(text.size())) == plat::Error::Success;
}

}  // namespace

LUMISEL_EXPORT_C int lumisel_module_entry(void* module, int reason) {
#ifdef LMCOUNTER_REFUSE
    // Answering 0 to the attach refuses the load; in this build neither g_self nor g_attaches is
    // touched.
    if (reason == plat::kModuleAttach) return 0;
#endif
    if (reason == plat::kModuleAttach) {
        // Kept so that lmcounter_self can tell a test which module reference the entry was given.
        g_self = plat::module_from_entry_arg(module);
        ++g_attaches;
    } else if (reason == plat::kModuleDetach && g_detaches) {
        // Counts in the test's variable, and only once lmcounter_watch has set one.
        ++*g_detaches;
    }
    return 1;
}

LUMISEL_EXPORT_C int lmcounter_bump() { return ++bump_counter(); }
LUMISEL_EXPORT_C int lmcounter_attaches() { return g_attaches; }
LUMISEL_EXPORT_C void lmcounter_watch(int* detaches) { g_detaches = detaches; }
LUMISEL_EXPORT_C uint32_t lmcounter_self() { return g_self.v; }

LUMISEL_PLUGIN_ENTRY(int, lmcounter_main, (int x)) { return x + 1000; }

LUMISEL_EXPORT_C com::HResult DllGetClassObject(const com::Guid& clsid, const com::Guid& iid, void** out) {
    if (!out) return com::kPointer;
    *out = nullptr;
    if (clsid != counter_module::kClsidCounter) return com::kClassNotAvailable;
    if (iid != com::kIidUnknown && iid != com::kIidClassFactory) return com::kNoInterface;
    // Each call makes a new factory whose initial reference passes to the caller. The interface
    // was checked above, so no QueryInterface is needed and the count stays at 1.
    auto* f = new (std::nothrow) Factory;
    if (!f) return com::kOutOfMemory;
    *out = static_cast<com::IClassFactory*>(f);
    return com::kOk;
}

LUMISEL_EXPORT_C com::HResult DllCanUnloadNow() { return g_objects == 0 && g_locks == 0 ? com::kOk : com::kFalse; }

LUMISEL_EXPORT_C com::HResult DllRegisterServer() {
    // Looks the module up by the address of its own code, so the path registered is that of the
    // loaded module, wherever it lies.
    const auto path = plat::module_path(plat::module_of_address(reinterpret_cast<const void*>(&DllRegisterServer)));
    if (!path) return com::kSelfRegClass;
    reg::KeyRef cls, server;
    if (reg::create(reg::classes_root, clsid_key(), reg::Access::ReadWrite, &cls) != plat::Error::Success)
        return com::kSelfRegClass;
    // Once a step fails, ok skips the steps after it, but both keys are still closed. Values
    // written before the failure stay in the registry.
    bool ok = set_text(cls, "", counter_module::kDescription);
    ok = ok && reg::create(cls, "InprocServer32", reg::Access::ReadWrite, &server) == plat::Error::Success;
    ok = ok && set_text(server, "", *path) && set_text(server, "ThreadingModel", "Apartment");
    reg::close(server);
    reg::close(cls);
    return ok ? com::kOk : com::kSelfRegClass;
}

LUMISEL_EXPORT_C com::HResult DllUnregisterServer() {
    // The subkey goes first so that the class key no longer contains it when its own turn comes.
    // The second delete is tried even if the first fails.
    const plat::Error inner = reg::delete_key(reg::classes_root, clsid_key() + "\\InprocServer32");
    const plat::Error outer = reg::delete_key(reg::classes_root, clsid_key());
    // A key that is already missing counts as removed, so unregistering twice succeeds both times.
    const auto gone = [](plat::Error e) { return e == plat::Error::Success || e == plat::Error::FileNotFound; };
    return gone(inner) && gone(outer) ? com::kOk : com::kSelfRegClass;
}
