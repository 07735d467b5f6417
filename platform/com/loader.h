#pragma once
// The COM loader: objects created by class id from in-process server modules found through
// the registry, and classes the process registers itself.
//
// Finding a class: first the classes registered in the process (register_class), then the
// classes the platform serves itself (the shell link, platform/com/shell_link.h), then the
// registry: classes root "CLSID\{id}\InprocServer32", whose default value is the server
// module's path. The module is loaded through the module layer once and kept in a cache (one
// reference per module, however many classes and objects it serves) until
// free_unused_libraries finds that its DllCanUnloadNow answers kOk; a module without that
// entry stays loaded. Aggregation is the server's business: the outer object is handed on.
//
// Threads: initialize and uninitialize keep a count per thread; creating objects needs a
// count above zero on the calling thread (kNotInitialized otherwise). One lock serialises
// the cache, the server entries it calls and the creation of objects, so that no module is
// unloaded between handing out its factory and that factory's use. A module's attach or
// detach entry must not create objects (the module lock is held there).

#include "platform/com/guid.h"
#include "platform/com/result.h"
#include "platform/com/unknown.h"

namespace plat::com {

// kOk for the thread's first call, kFalse for every further one.
HResult initialize();
// Undoes one initialize; nothing when the thread has none left.
void uninitialize();
bool initialized();

// The class object (normally the factory) of `clsid`, asked for `iid`.
// kClassNotRegistered when neither the process nor the registry knows the class (or its key
// has no server path), kModuleNotFound when the path names no loadable module,
// kBadExeFormat, kDllInitFailed when the module's entry refuses, kProcNotFound when it has
// no DllGetClassObject; otherwise the server's own answer.
HResult get_class_object(const Guid& clsid, const Guid& iid, void** out);
// A new object of `clsid` asked for `iid`, through its factory; `outer` for aggregation.
// The failures of get_class_object, then the factory's answer.
HResult create_instance(const Guid& clsid, IUnknown* outer, const Guid& iid, void** out);
// Asks every cached server module whether it can be unloaded and frees those that answer kOk.
void free_unused_libraries();

// A class served by the process itself. The factory gets a reference, dropped by
// revoke_class. kInvalidArg when the class is registered already, kPointer without factory.
HResult register_class(const Guid& clsid, IClassFactory* factory);
HResult revoke_class(const Guid& clsid);

}  // namespace plat::com
