/*
 * Registers the library's classes in the registry, removes them again and hands out class
 * factories for the engine filters. One class table drives both registration and removal, while a
 * separate factory table decides what can be created, so a class can be registered and still have
 * no factory. A request goes from dx_get_class_object to a factory bound to one table entry, whose
 * CreateInstance calls that entry's create function. The factories share one lock counter, which
 * counts together with the live objects when COM asks whether the library can be unloaded.
 */
#include "dxwrapper/dx_com_server.h"

#include <new>

#include "dxwrapper/dx_engine_filters.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/com/server_parts.h"
#include "platform/registry/registry.h"

using namespace plat::com;
namespace reg = plat::reg;

const DxRegisteredClass kDxClasses[kDxRegisteredClasses] = {
    {&kClsidPluginWrapper, "ORB Filterhost PlugIn Wrapper", "ORBFHPluginWrapp"},
    {&kClsidPluginInterface, "ORB Filterhost PlugInInterface", "ORBFHPluginInterface"},
    {&kClsidEngineOutput, "ORB Filterhost Output", "ORBFHEngineOutput"},
    {&kClsidEngineInput, "ORB Filterhost Input", "ORBFHEngineInput"},
    {&kIidEngineOutputPrivate, "ORB Filterhost Output Interface", "ORBFHIEngineOutput"},
    {&kIidEngineInputPrivate, "ORB Filterhost Input Interface", "ORBFHIEngineInput"},
};

namespace {

std::atomic<int32_t> g_locks{0};

using CreateFunction = DxObject* (*)(IUnknown* outer, HResult* result);
struct FactoryEntry {
    const char* name;
    const Guid* clsid;
    CreateFunction create;
};
const FactoryEntry kFactoryTable[] = {
    {"ORBEngineOutput", &kClsidEngineOutput, dx_create_engine_output},
    {"ORBEngineInput", &kClsidEngineInput, dx_create_engine_input},
};

class DxClassFactory final : public DxObject, public plat::com::ClassFactoryParts {
public:
    explicit DxClassFactory(const FactoryEntry* entry) : DxObject("DxClassFactory"), ClassFactoryParts(g_locks), entry_(entry) {}
    uint32_t AddRef() override { return nonDelegatingAddRef(); }
    uint32_t Release() override { return nonDelegatingRelease(); }
    HResult CreateInstance(IUnknown* outer, const Guid& iid, void** out) override
    {
        if (out == nullptr) return kPointer;
        *out = nullptr;
        // COM lets an aggregating outer object ask only for IUnknown at creation, because it needs
        // the inner object's own non-delegating IUnknown.
        if (outer != nullptr && iid != kIidUnknown) return kNoInterface;
        HResult result = kOk;
        DxObject* object = entry_->create(outer, &result);
        if (object == nullptr) return failed(result) ? result : kOutOfMemory;
        // Construction can succeed in memory and still report an error through result; no
        // reference has been handed out yet, so the object is deleted directly.
        if (failed(result)) {
            delete object;
            return result;
        }
        // This temporary reference holds the object during the query. If the query succeeds, the
        // caller's reference outlives the release below; if it fails, that release gives the
        // object up.
        object->nonDelegatingAddRef();
        const HResult r = object->nonDelegatingQueryInterface(iid, out);
        object->nonDelegatingRelease();
        return r;
    }

private:
    // Points into kFactoryTable, which lives as long as the module, so the factory does not own
    // it.
    const FactoryEntry* entry_;
};

void set_text(reg::KeyRef parent, const std::string& path, const char* name, const std::string& value)
{
    reg::KeyRef key;
    if (reg::create(parent, path, reg::Access::ReadWrite, &key) != plat::Error::Success) return;
    // The size includes the terminating zero, so "Apartment" is written as 10 bytes.
    reg::set(key, name, reg::Type::Text, value.c_str(), uint32_t(value.size() + 1));
    reg::close(key);
}

}  // namespace

int32_t dx_server_locks() { return g_locks.load(); }

std::string dx_library_path()
{
    // The address of a function in this library identifies the library's own module, not the host
    // program that loaded it.
    const plat::ModuleRef m = plat::module_of_address(reinterpret_cast<const void*>(&dx_library_path));
    // The loader answers the module's Windows path.
    std::optional<std::string> found = plat::module_path(m);
    if (!found) return {};
    std::string path = *found;
    if (path.size() > 512) path.resize(512);
    return path;
}

void dx_register_class(const DxRegisteredClass& c, const std::string& library_path)
{
    const std::string id = format_guid(*c.id);
    const std::string clsid = "CLSID\\" + id;
    // For ORBFHEngineInput this gives ORBFHEngineInput.1. The plain name points to it through
    // CurVer, and both names lead back to the class id through their CLSID subkeys.
    const std::string versioned = std::string(c.progId) + ".1";
    set_text(reg::classes_root, clsid, "", c.description);
    set_text(reg::classes_root, clsid + "\\InprocServer32", "", library_path);
    set_text(reg::classes_root, clsid + "\\InprocServer32", "ThreadingModel", "Apartment");
    set_text(reg::classes_root, clsid + "\\ProgID", "", versioned);
    set_text(reg::classes_root, clsid + "\\VersionIndependentProgID", "", c.progId);
    set_text(reg::classes_root, c.progId, "", c.description);
    set_text(reg::classes_root, std::string(c.progId) + "\\CLSID", "", id);
    set_text(reg::classes_root, std::string(c.progId) + "\\CurVer", "", versioned);
    set_text(reg::classes_root, versioned, "", c.description);
    set_text(reg::classes_root, versioned + "\\CLSID", "", id);
}

plat::Error dx_delete_key_tree(reg::KeyRef parent, const std::string& path)
{
    reg::KeyRef key;
    plat::Error e = reg::open(parent, path, reg::Access::ReadWrite, &key);
    if (e != plat::Error::Success) return e;
    for (;;) {
        std::string child;
        // The index stays 0 because each pass deletes the child it found and the next one moves
        // up. A failed deletion has to leave the function, or the loop would meet the same child
        // forever.
        if (reg::enum_subkey(key, 0, &child) != plat::Error::Success) break;
        e = dx_delete_key_tree(key, child);
        if (e != plat::Error::Success) {
            reg::close(key);
            return e;
        }
    }
    reg::close(key);
    return reg::delete_key(parent, path);
}

HResult dx_register_server(const std::string& library_path)
{
    const std::string path = library_path.empty() ? dx_library_path() : library_path;
    for (const DxRegisteredClass& c : kDxClasses) dx_register_class(c, path);
    return kOk;
}

HResult dx_unregister_server()
{
    for (const DxRegisteredClass& c : kDxClasses) {
        const std::string clsid = "CLSID\\" + format_guid(*c.id);
        reg::KeyRef local;
        // A LocalServer32 key means the same class id also has an out-of-process server. Then only
        // the InprocServer32 branch is removed, and the class id and its ProgIDs stay usable for
        // that server.
        if (reg::open(reg::classes_root, clsid + "\\LocalServer32", reg::Access::Read, &local) == plat::Error::Success) {
            reg::close(local);
            dx_delete_key_tree(reg::classes_root, clsid + "\\InprocServer32");
            continue;
        }
        dx_delete_key_tree(reg::classes_root, clsid);
        dx_delete_key_tree(reg::classes_root, c.progId);
        dx_delete_key_tree(reg::classes_root, std::string(c.progId) + ".1");
    }
    return kOk;
}

HResult dx_get_class_object(const Guid& clsid, const Guid& iid, void** out)
{
    if (out == nullptr) return kPointer;
    *out = nullptr;
    // The interface is checked before the class, so an unsupported iid answers kNoInterface even
    // for an unknown clsid.
    if (iid != kIidUnknown && iid != kIidClassFactory) return kNoInterface;
    for (const FactoryEntry& e : kFactoryTable) {
        if (*e.clsid != clsid) continue;
        auto* f = new (std::nothrow) DxClassFactory(&e);
        if (f == nullptr) return kOutOfMemory;
        // This reference belongs to the caller, who gives it up with Release.
        f->AddRef();
        *out = static_cast<IClassFactory*>(f);
        return kOk;
    }
    return kClassNotAvailable;
}

HResult dx_can_unload_now() { return g_locks.load() > 0 || dx_live_objects() > 0 ? kFalse : kOk; }
