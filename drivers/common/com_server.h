#pragma once
// The COM in-process server of a DRAV driver module: the class table, the class factory, the
// non-delegating unknown that lets a driver object be aggregated, the module-wide object and
// lock counts, and the registry entries through which hosts find the driver.
//
// Each driver module has its own copy of this state (the library is linked into each module),
// so the counts are per module, as DllCanUnloadNow needs.

#include <atomic>
#include <cstdint>
#include <string>

#include "drivers/common/drav_driver.h"
#include "platform/com/unknown.h"
#include "platform/registry/registry.h"

namespace com = plat::com;

// Creates a driver object for `outer` (null: not aggregated) and answers its inner unknown.
using DriverCreateFunction = com::HResult (*)(com::IUnknown* outer, com::IUnknown** inner);

struct DriverClassEntry {
    const wchar_t* name;
    const com::Guid* clsid;
    DriverCreateFunction create;
    void (*startupHook)(int attach);  // null: none
};

// Live driver objects and the factory's LockServer balance of this module.
extern std::atomic<int32_t> g_driverObjects;
extern int32_t g_serverLocks;

// Runs every entry's start-up hook with 1 (attach) or 0 (detach).
void runStartupHooks(const DriverClassEntry* table, int count, int attach);

// DllGetClassObject over a class table (without the older build's forwarding).
com::HResult driverGetClassObject(const DriverClassEntry* table, int count, const com::Guid& clsid,
                                  const com::Guid& iid, void** out);
// kFalse while a server lock or a driver object is alive, else kOk.
com::HResult driverCanUnloadNow();

class DravClassFactory final : public com::IClassFactory {
public:
    explicit DravClassFactory(const DriverClassEntry* entry) : entry_(entry) {}
    com::HResult QueryInterface(const com::Guid& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    com::HResult CreateInstance(com::IUnknown* outer, const com::Guid& iid, void** out) override;
    com::HResult LockServer(int lock) override;

private:
    ~DravClassFactory() = default;
    const DriverClassEntry* entry_;
    uint32_t refs_ = 0;  // one client thread per factory: not interlocked
};

// The non-delegating unknown inside each driver object. Its owner's DravDriver table
// delegates its three IUnknown operations to controlling(). Counting the object in and out
// of g_driverObjects is done here, by construction and destruction.
class DriverInnerUnknown final : public com::IUnknown {
public:
    DriverInnerUnknown(DravDriver* driver, const com::Guid& clsid, com::IUnknown* outer,
                       void (*destroy)(DravDriver*));
    ~DriverInnerUnknown();
    DriverInnerUnknown(const DriverInnerUnknown&) = delete;
    DriverInnerUnknown& operator=(const DriverInnerUnknown&) = delete;

    com::HResult QueryInterface(const com::Guid& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    com::IUnknown* controlling() const { return controlling_; }

private:
    DravDriver* driver_;
    const com::Guid clsid_;
    com::IUnknown* controlling_;
    void (*destroy_)(DravDriver*);
    std::atomic<int32_t> refs_{0};
};

// The class id's text form in braces, upper-case hex: kOk, or kOutOfMemory when no text
// could be made.
com::HResult StringFromCLSID(const com::Guid& clsid, std::string* text);

// The registry entries through which hosts find a driver: HKCR "CLSID\{id}" with its
// InprocServer32 path, and HKLM "SOFTWARE\DRAV\<short name>" with the class id.
struct DravDriverRegistry {
    // How an existing driver key is treated: the wave driver keeps it and asks for a new
    // self-test; the DirectSound driver deletes it with its settings and writes it anew.
    enum class ExistingKey { KeepAndRetest, Replace };
    // DllRegisterServer: 0, or -101 (module not found), -102 (no path), -103 and -104 (class
    // id text) before anything is written. Single registry writes are not reported.
    static int32_t registerDriver(const com::Guid& clsid, const char* moduleName, const char* shortName,
                                  const char* description, const char* threadingModel,
                                  ExistingKey existing = ExistingKey::KeepAndRetest);
    // DllUnregisterServer: 0, or -101 to -104 as above. The wave driver's presets go too.
    static int32_t unregisterDriver(const com::Guid& clsid, const char* moduleName, const char* shortName,
                                    ExistingKey existing = ExistingKey::KeepAndRetest);
    // Deletes `path` below `root` with every subkey, children first; 0 when at least one key
    // was deleted, else -1.
    static int32_t deleteKeyTree(plat::reg::KeyRef root, const std::string& path);
};
