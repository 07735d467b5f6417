#pragma once
// The interfaces every COM object and server share, and the entries a server module exports.
//
// Interfaces are abstract classes without a virtual destructor, so that their tables hold
// exactly the listed operations in this order, alike in every module built with our
// compiler. An object is destroyed by its own Release, never deleted through an interface.
//
// A server module exports, as C symbols:
//   HResult DllGetClassObject(const Guid& clsid, const Guid& iid, void** out);
//   HResult DllCanUnloadNow();      // kOk when no object and no server lock is alive
//   HResult DllRegisterServer();    // writes the module's classes into the registry
//   HResult DllUnregisterServer();

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/result.h"

namespace plat::com {

struct IUnknown {
    // The object's interface `iid` with a reference added; kNoInterface (out cleared)
    // when it has none, kPointer for a null out.
    virtual HResult QueryInterface(const Guid& iid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
    // A new object, asked for `iid`. `outer` is the controlling object when the new one is
    // to be aggregated; then only kIidUnknown may be asked for.
    virtual HResult CreateInstance(IUnknown* outer, const Guid& iid, void** out) = 0;
    // Nonzero adds a server lock (the module stays loaded), zero removes one.
    virtual HResult LockServer(int lock) = 0;

protected:
    ~IClassFactory() = default;
};

using GetClassObjectEntry = HResult (*)(const Guid& clsid, const Guid& iid, void** out);
using CanUnloadNowEntry = HResult (*)();
using RegisterServerEntry = HResult (*)();

inline constexpr const char* kGetClassObjectName = "DllGetClassObject";
inline constexpr const char* kCanUnloadNowName = "DllCanUnloadNow";
inline constexpr const char* kRegisterServerName = "DllRegisterServer";
inline constexpr const char* kUnregisterServerName = "DllUnregisterServer";

}  // namespace plat::com
