// The filter runtime of this system ("QUARTZ.DLL"): loading it brings the filter registry in
// line with the LADSPA plug-ins on the search path, and it serves the filter graph, the
// LADSPA filters (by the class ids the bridge registered) and their property page.

#include <atomic>
#include <cstring>
#include <string>
#include <new>

#include "platform/base/export.h"
#include "platform/base/module.h"
#include "platform/com/server_parts.h"
#include "platform/com/unknown.h"
#include "platform/media/filters/filter_graph.h"
#include "platform/media/filters/ladspa_bridge.h"
#include "platform/media/filters/ladspa_filter.h"
#include "platform/registry/registry.h"

using namespace plat::com;
namespace pf = plat::filters;

namespace {

// Serves class objects to COM and decides when the module may be unloaded. Being loaded writes the
// runtime's own classes to the registry and then syncs the plug-in entries. DllGetClassObject
// wraps the requested class id in a Factory, whose CreateInstance picks the maker for it. The
// counts of factories and locks here, with those of live graphs, filters and pages, hold the
// module in memory.
std::atomic<int> g_factories{0};
std::atomic<int32_t> g_locks{0};

class Factory final : public ClassFactoryParts {
public:
    explicit Factory(const Guid& clsid) : ClassFactoryParts(g_locks), clsid_(clsid) { ++g_factories; }
    ~Factory() { --g_factories; }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override
    {
        // The count is kept in a local because the object may be gone by the return.
        const uint32_t n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HResult CreateInstance(IUnknown* outer, const Guid& iid, void** out) override
    {
        if (out == nullptr) return kPointer;
        *out = nullptr;
        if (outer != nullptr) return kClassNoAggregation;
        if (clsid_ == pf::kClsidFilterGraph) return pf::create_filter_graph(iid, out);
        if (clsid_ == pf::kClsidLadspaPage) return pf::create_ladspa_page(iid, out);
        // Any other id is taken for a plug-in's, so an unknown class still gets a factory and
        // fails only here, with kClassNotRegistered.
        return pf::create_ladspa_filter(clsid_, iid, out);
    }

private:
    Guid clsid_;
    // Starts at zero, so whoever makes a factory must AddRef it before anything can Release it.
    std::atomic<uint32_t> refs_{0};
};

}  // namespace

// The runtime's own classes, served by this module.
static void register_runtime_classes()
{
    namespace reg = plat::reg;
    const struct { const Guid* id; const char* name; } classes[] = {
        {&pf::kClsidFilterGraph, "Filter Graph"}, {&pf::kClsidLadspaPage, "Filter Controls Page"}};
    reg::WriteBatch batch;
    for (const auto& c : classes) {
        const std::string key = "CLSID\\" + format_guid(*c.id);
        reg::KeyRef k;
        if (reg::create(reg::classes_root, key, reg::Access::ReadWrite, &k) == plat::Error::Success) {
            // Text sizes count the closing zero: "Filter Graph" is stored with 13 bytes, and
            // "Both" below with 5.
            reg::set(k, "", reg::Type::Text, c.name, uint32_t(std::strlen(c.name) + 1));
            reg::close(k);
        }
        if (reg::create(reg::classes_root, key + "\\InprocServer32", reg::Access::ReadWrite, &k) == plat::Error::Success) {
            reg::set(k, "", reg::Type::Text, pf::kFilterServer, uint32_t(std::strlen(pf::kFilterServer) + 1));
            reg::set(k, "ThreadingModel", reg::Type::Text, "Both", 5);
            reg::close(k);
        }
    }
}

LUMISEL_EXPORT_C int lumisel_module_entry(void*, int reason)
{
    // Only the attach touches the registry; for other reasons the entry does nothing and still
    // reports success.
    if (reason == plat::kModuleAttach) {
        register_runtime_classes();
        pf::sync_registry(pf::search_path());
    }
    return 1;
}

LUMISEL_EXPORT_C HResult DllGetClassObject(const Guid& clsid, const Guid& iid, void** out)
{
    if (out == nullptr) return kPointer;
    *out = nullptr;
    auto* f = new (std::nothrow) Factory(clsid);
    if (f == nullptr) return kOutOfMemory;
    // Raises the count from 0 to 1 for the QueryInterface call. If iid is refused, the Release
    // below brings it back to 0 and deletes the factory.
    f->AddRef();
    const HResult r = f->QueryInterface(iid, out);
    f->Release();
    return r;
}

LUMISEL_EXPORT_C HResult DllCanUnloadNow()
{
    // One live object or lock of any kind is enough to answer kFalse, since its code lies in this
    // module.
    return g_factories.load() > 0 || g_locks.load() > 0 || pf::live_filter_graphs() > 0 ||
                   pf::live_ladspa_objects() > 0 || pf::live_ladspa_pages() > 0
               ? kFalse
               : kOk;
}
