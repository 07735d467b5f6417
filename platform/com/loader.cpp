/*
 * Hands out class factories and objects by class id, loading server modules on demand.
 * class_object_locked() looks first among the classes registered in the process, then at the
 * built-in shell link, and last in the registry, whose InprocServer32 value names the module that
 * server_of() loads and caches. The tables are shared by all threads under one lock, while
 * initialize() counts per thread; get_class_object() and create_instance() refuse a thread whose
 * count is 0.
 */
#include "platform/com/loader.h"

#include <algorithm>
#include <vector>

#include "platform/base/module.h"
#include "platform/base/sync.h"
#include "platform/com/shell_link.h"
#include "platform/registry/registry.h"

namespace plat::com {

namespace {

struct Server {
    ModuleRef module;
    GetClassObjectEntry get_class_object = nullptr;
    CanUnloadNowEntry can_unload_now = nullptr;  // none: never unloaded
};

// Each entry of either vector owns one reference, to its module or its factory, which is given
// back when the entry is erased.
struct Runtime {
    CriticalSection lock{"com loader"};
    std::vector<Server> servers;
    std::vector<std::pair<Guid, IClassFactory*>> classes;
};

// Never destroyed: objects may be released from static destructors at exit.
Runtime& runtime() {
    static Runtime* r = new Runtime;
    return *r;
}

thread_local int t_initialized = 0;

// The default value of CLSID\{id}\InprocServer32, without quotes around it.
HResult server_path(const Guid& clsid, std::string* path) {
    // Each failure here, from a missing key to an empty path, is answered as kClassNotRegistered.
    reg::KeyRef key;
    if (reg::open(reg::classes_root, "CLSID\\" + format_guid(clsid) + "\\InprocServer32", reg::Access::Read, &key) !=
        Error::Success)
        return kClassNotRegistered;
    reg::Type type = reg::Type::None;
    uint32_t size = 0;
    std::string text;
    Error e = reg::query(key, "", &type, nullptr, &size);
    if (e == Error::Success && type == reg::Type::Text) {
        text.resize(size);
        e = reg::query(key, "", &type, text.data(), &size);
        text.resize(size);
    }
    reg::close(key);
    if (e != Error::Success || type != reg::Type::Text) return kClassNotRegistered;
    while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.pop_back();
    // Trailing nulls and spaces had to go first, or the last character might not be the closing
    // quote.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    if (text.empty()) return kClassNotRegistered;
    *path = std::move(text);
    return kOk;
}

// The cached server of the module at `path`, loading it on first use.
HResult server_of(Runtime& rt, const std::string& path, Server* out) {
    ModuleStatus st = ModuleStatus::Ok;
    // Loads even when the module is cached, because entries are compared by module and not by
    // path; the extra reference is given back below.
    const ModuleRef m = load_module(path, LoadAs::Code, {}, &st);
    if (!m) return from_module_status(st);
    for (const Server& s : rt.servers)
        if (s.module == m) {
            free_module(m);  // the cache holds one reference
            *out = s;
            return kOk;
        }
    Server s;
    s.module = m;
    s.get_class_object = reinterpret_cast<GetClassObjectEntry>(module_symbol(m, kGetClassObjectName));
    s.can_unload_now = reinterpret_cast<CanUnloadNowEntry>(module_symbol(m, kCanUnloadNowName));
    if (!s.get_class_object) {
        free_module(m);
        return kProcNotFound;
    }
    rt.servers.push_back(s);
    *out = s;
    return kOk;
}

HResult class_object_locked(Runtime& rt, const Guid& clsid, const Guid& iid, void** out) {
    for (const auto& [id, factory] : rt.classes)
        if (id == clsid) return factory->QueryInterface(iid, out);
    if (clsid == kClsidShellLink) return shell_link_factory().QueryInterface(iid, out);
    std::string path;
    HResult r = server_path(clsid, &path);
    if (failed(r)) return r;
    Server server;
    r = server_of(rt, path, &server);
    if (failed(r)) return r;
    r = server.get_class_object(clsid, iid, out);
    // Callers get success with a pointer or failure with null: a server that reports success
    // without an object is answered as kUnexpected.
    if (failed(r)) *out = nullptr;
    else if (!*out) r = kUnexpected;
    return r;
}

}  // namespace

// The count before the call decides: 0 gives kOk, 1 or more gives kFalse.
HResult initialize() { return t_initialized++ == 0 ? kOk : kFalse; }

// A surplus call is ignored, so the count cannot fall below 0 and swallow a later initialize().
void uninitialize() {
    if (t_initialized > 0) --t_initialized;
}

bool initialized() { return t_initialized > 0; }

HResult get_class_object(const Guid& clsid, const Guid& iid, void** out) {
    if (!out) return kPointer;
    *out = nullptr;
    if (!initialized()) return kNotInitialized;
    Runtime& rt = runtime();
    CriticalSection::Guard g(rt.lock);
    return class_object_locked(rt, clsid, iid, out);
}

HResult create_instance(const Guid& clsid, IUnknown* outer, const Guid& iid, void** out) {
    if (!out) return kPointer;
    *out = nullptr;
    if (!initialized()) return kNotInitialized;
    Runtime& rt = runtime();
    CriticalSection::Guard g(rt.lock);
    void* object = nullptr;
    HResult r = class_object_locked(rt, clsid, kIidClassFactory, &object);
    if (failed(r)) return r;
    auto* factory = static_cast<IClassFactory*>(object);
    // Still under the loader lock, so free_unused_libraries() on another thread cannot unload the
    // module before the object exists.
    r = factory->CreateInstance(outer, iid, out);
    factory->Release();
    if (failed(r)) *out = nullptr;
    else if (!*out) r = kUnexpected;
    return r;
}

void free_unused_libraries() {
    Runtime& rt = runtime();
    CriticalSection::Guard g(rt.lock);
    // A server's answer may reach back into this layer, so walk a copy.
    const std::vector<Server> servers = rt.servers;
    for (const Server& s : servers) {
        const auto still = [&](const Server& x) { return x.module == s.module; };
        // An earlier can_unload_now() may have led to a nested call that freed this server
        // already; its entry point must not be called then.
        if (std::none_of(rt.servers.begin(), rt.servers.end(), still)) continue;
        if (!s.can_unload_now || s.can_unload_now() != kOk) continue;
        std::erase_if(rt.servers, still);
        free_module(s.module);
    }
}

HResult register_class(const Guid& clsid, IClassFactory* factory) {
    if (!factory) return kPointer;
    Runtime& rt = runtime();
    CriticalSection::Guard g(rt.lock);
    // A second registration of the same id is refused and the first factory stays.
    for (const auto& c : rt.classes)
        if (c.first == clsid) return kInvalidArg;
    factory->AddRef();
    rt.classes.emplace_back(clsid, factory);
    return kOk;
}

HResult revoke_class(const Guid& clsid) {
    Runtime& rt = runtime();
    CriticalSection::Guard g(rt.lock);
    for (auto it = rt.classes.begin(); it != rt.classes.end(); ++it)
        if (it->first == clsid) {
            IClassFactory* factory = it->second;
            // Erased before Release(), which may run the factory's own code, so that a lookup from
            // there cannot find a factory that is going away.
            rt.classes.erase(it);
            factory->Release();
            return kOk;
        }
    return kInvalidArg;
}

}  // namespace plat::com
