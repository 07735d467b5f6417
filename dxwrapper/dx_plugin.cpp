// The plug-in object: the entry's build, the GraphHost, programs and chunks.

#include "dxwrapper/dx_plugin.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "dxwrapper/dx_com_server.h"
#include "dxwrapper/dx_errors.h"
#include "dxwrapper/dx_page_editor.h"
#include "platform/com/loader.h"
#include "platform/media/filters/filter_graph.h"
#include "platform/registry/registry.h"

using namespace plat::com;
namespace reg = plat::reg;

namespace {

GraphHost* g_host = nullptr;
// Kept outside the GraphHost, so that a host deleted and made again does not register the server
// twice.
bool g_registered = false;

// A list node for a plug-in that was built successfully. g_plugins counts the nodes, and at zero
// the GraphHost may go.
struct PluginNode {
    PluginNode* prev;
    PluginNode* next;
    DxFilterPlugin* plugin;
};
PluginNode* g_first = nullptr;
PluginNode* g_last = nullptr;
int g_plugins = 0;

bool add_node(DxFilterPlugin* p)
{
    auto* n = new (std::nothrow) PluginNode{g_last, nullptr, p};
    if (n == nullptr) return false;
    (g_last != nullptr ? g_last->next : g_first) = n;
    g_last = n;
    ++g_plugins;
    return true;
}

// A plug-in that is not in the list is passed over. Release() and dx_release_all_plugins() rely on
// this: they unlink first, and the destructor's own call then finds nothing.
void remove_node(DxFilterPlugin* p)
{
    for (PluginNode* n = g_first; n != nullptr; n = n->next) {
        if (n->plugin != p) continue;
        (n->prev != nullptr ? n->prev->next : g_first) = n->next;
        (n->next != nullptr ? n->next->prev : g_last) = n->prev;
        delete n;
        --g_plugins;
        return;
    }
}

}  // namespace

GraphHost* dx_graph_host() { return g_host; }
int dx_live_plugins() { return g_plugins; }

GraphHost* dx_make_graph_host()
{
    if (g_host != nullptr) return g_host;
    auto* h = new (std::nothrow) GraphHost;
    if (h == nullptr) {
        dx_show_error(kDxErrGraphMemory);
        return nullptr;
    }
    const HResult c = initialize();
    h->comInitialized = c == kOk || c == kFalse;
    // As int32_t the failure codes are negative, 0xFF001000 becoming -16773120, and the test for a
    // failed host looks for that. The cast back to uint32_t restores the code for the box, since a
    // sign-extended negative number would match no message.
    if (!h->comInitialized) h->status = int32_t(kDxErrComInit);
    if (h->status == 0) {
        void* g = nullptr;
        if (failed(create_instance(pf::kClsidFilterGraph, nullptr, pf::kIidGraphBuilder, &g)))
            h->status = int32_t(kDxErrGraphCreate);
        else
            h->graph = static_cast<pf::IGraphBuilder*>(g);
        if (h->graph != nullptr) h->graph->AddRef();  // the host holds two references
    }
    if (h->status < 0) {
        // A failed host is not kept: the next entry call tries again.
        dx_show_error(uint32_t(h->status));
        if (h->comInitialized) uninitialize();
        delete h;
        return nullptr;
    }
    g_host = h;
    return h;
}

void dx_release_all_plugins()
{
    while (g_first != nullptr) {
        DxFilterPlugin* p = g_first->plugin;
        remove_node(p);
        p->setDestroying();
        delete p;
    }
}

void dx_delete_graph_host()
{
    if (g_host == nullptr) return;
    GraphHost* h = g_host;
    // Marked as building, so that the plug-ins released here do not delete it again.
    h->building = true;
    dx_release_all_plugins();
    // Cleared only after the plug-ins are gone, because closing their editors still needs
    // dx_graph_host() to unlink the hook records.
    g_host = nullptr;
    if (h->graph != nullptr) {
        h->graph->Release();
        h->graph->Release();
    }
    if (h->comInitialized) uninitialize();
    delete h;
}

// Makes the GraphHost on demand, asks the host for its version, then builds the plug-in named by
// the 16 id bytes. The plug-in joins the list only after build() succeeds. When the build fails
// and no other plug-in lives, the GraphHost goes too, so a later call starts afresh.
OrbPluginRecord* dx_filterhost_main(OrbHostCallback host, const uint8_t* classId)
{
    if (classId == nullptr) return nullptr;
    if (g_host == nullptr) {
        if (!g_registered) {
            dx_register_server();
            g_registered = true;
        }
        if (dx_make_graph_host() == nullptr) return nullptr;
    }
    if (host == nullptr || host(nullptr, hostOpVersion, 0, 0, nullptr, 0.0f) == 0) {
        if (g_plugins == 0) dx_delete_graph_host();
        return nullptr;
    }
    Guid clsid;
    std::memcpy(&clsid, classId, sizeof clsid);
    // While this is set, the destructor of a plug-in that failed to build leaves the GraphHost
    // alone. With g_plugins at 0 it would otherwise delete it, and the code below still writes to
    // g_host.
    g_host->building = true;
    uint32_t status = 0;
    DxFilterPlugin* plugin = nullptr;
    // The filter's registry name.
    char key[64];
    std::snprintf(key, sizeof key, "CLSID\\{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", (unsigned long)clsid.data1,
                  clsid.data2, clsid.data3, clsid.data4[0], clsid.data4[1], clsid.data4[2], clsid.data4[3], clsid.data4[4],
                  clsid.data4[5], clsid.data4[6], clsid.data4[7]);
    char name[261] = {};
    reg::KeyRef k;
    if (reg::open(reg::classes_root, key, reg::Access::Read, &k) == plat::Error::Success) {
        uint32_t size = sizeof name - 1;
        reg::Type type{};
        if (reg::query(k, "", &type, name, &size) != plat::Error::Success || type != reg::Type::Text) name[0] = 0;
        name[sizeof name - 1] = 0;
        reg::close(k);
    }
    if (name[0] != 0) {
        plugin = new (std::nothrow) DxFilterPlugin(host, clsid);
        if (plugin == nullptr) {
            status = kDxErrFilterMemory;
            dx_show_error(status);
        } else {
            // This reference keeps paired AddRef and Release calls made during the build from
            // bringing the count to zero, which would delete the object.
            plugin->AddRef();
            status = plugin->build(name);
            if (status != 0) {
                dx_show_error(status);
                plugin->setDestroying();
                delete plugin;
                plugin = nullptr;
            } else if (!add_node(plugin)) {
                status = kDxErrFilterMemory;
                plugin->setDestroying();
                delete plugin;
                plugin = nullptr;
                dx_show_error(status);
            }
        }
    }
    g_host->building = false;
    if (plugin != nullptr) {
        g_host->status = 0;
        return plugin->getRecord();
    }
    g_host->status = int32_t(status);
    if (status == 0) dx_show_error(kDxErrNotLoaded);
    if (g_plugins == 0) dx_delete_graph_host();
    return nullptr;
}

// ---- FilterProgramBank

FilterProgramBank::FilterProgramBank(pf::IBaseFilter* filter, int programs) : count_(programs)
{
    // A filter without IPersistStream gets a bank that has names but no states. When the size
    // query fails, last_ keeps that result and build() gives up. A state of more than 16777216
    // bytes is not taken.
    void* p = nullptr;
    if (filter != nullptr && succeeded(filter->QueryInterface(pf::kIidPersistStream, &p))) {
        persist_ = static_cast<pf::IPersistStream*>(p);
        uint64_t size = 0;
        last_ = persist_->GetSizeMax(&size);
        if (succeeded(last_) && size > 0 && size <= (1u << 24)) size_ = uint32_t(size);
    }
    if (size_ > 0) {
        states_ = new (std::nothrow) uint8_t[size_t(count_) * size_]();
        if (states_ == nullptr) {
            last_ = kOutOfMemory;
            return;
        }
        for (int i = 0; i < count_ && succeeded(last_); ++i) last_ = capture(i);
    }
    names_ = new (std::nothrow) char[size_t(count_) * kNameSize]();
    if (names_ == nullptr) last_ = kOutOfMemory;
}

FilterProgramBank::~FilterProgramBank()
{
    if (persist_ != nullptr) persist_->Release();
    delete[] states_;
    delete[] names_;
}

HResult FilterProgramBank::capture(int i)
{
    if (persist_ == nullptr || size_ == 0 || i < 0 || i >= count_) return last_ = kFalse;
    FixedMemoryStream s(size_);
    if (!s.ok()) return last_ = kOutOfMemory;
    last_ = persist_->Save(&s, 1);
    // Copied only after a successful Save, so a failure leaves the stored program as it was.
    if (succeeded(last_)) std::memcpy(state(i), s.data(), size_);
    return last_;
}

HResult FilterProgramBank::apply(int i)
{
    if (persist_ == nullptr || size_ == 0 || i < 0 || i >= count_) return last_ = kFalse;
    FixedMemoryStream s(size_);
    if (!s.ok()) return last_ = kOutOfMemory;
    std::memcpy(s.data(), state(i), size_);
    return last_ = persist_->Load(&s);
}

void FilterProgramBank::setName(int i, const char* name)
{
    if (i < 0 || i >= count_ || names_ == nullptr || name == nullptr) return;
    char* slot = names_ + size_t(i) * kNameSize;
    // strncpy does not terminate a text that fills its limit, so the slot's last byte is zeroed
    // here and left out of the copy.
    std::memset(slot, 0, kNameSize);
    std::strncpy(slot, name, kNameSize - 1);
}

const char* FilterProgramBank::name(int i) const
{
    if (i < 0 || i >= count_ || names_ == nullptr) return "";
    return names_ + size_t(i) * kNameSize;
}

// ---- DxFilterPlugin: life, COM face, programs

DxFilterPlugin::DxFilterPlugin(OrbHostCallback host, const Guid& clsid) : OrbPlugin(host, kPrograms, 1), clsid_(clsid)
{
    setInputCount(2);
    setOutputCount(2);
    setUniqueId(kUniqueId);
}

// Returns 0 or the code to show. The bank and the editor both need filter_, so buildGraphObjects()
// comes first. A filter without property pages is no failure; the plug-in then simply has no
// editor. After a failure the object stays partly built, and the destructor clears up what exists.
uint32_t DxFilterPlugin::build(const char* registryName)
{
    char16_t wide[129];
    pf::wide_from_ansi(wide, 129, registryName);
    name_ = wide;
    ansiName_ = registryName;
    outChannels_ = inChannels_ = 2;
    const HResult c = initialize();
    comInitialized_ = c == kOk || c == kFalse;
    uint32_t status = buildGraphObjects();
    if (status != 0) return status;
    bank_ = new (std::nothrow) FilterProgramBank(filter_, kPrograms);
    if (bank_ == nullptr || failed(bank_->lastResult())) return kDxErrPropertyPages;
    pageEditor_ = PropertyPageEditor::create(this, filter_);
    if (pageEditor_ != nullptr) setEditor(pageEditor_);
    return probeFormats();
}

DxFilterPlugin::~DxFilterPlugin()
{
    // Keeps a Release() that reaches zero during the teardown from deleting the object again.
    // Further down, the editor is closed and deleted before the bank, because closing saves the
    // filter's state into it, and the bank drops its hold on the filter before the graph is torn
    // down.
    destroying_ = true;
    // Stopped first: running filters refuse to be disconnected.
    inProcess_ = false;
    suspend();
    if (pageEditor_ != nullptr) pageEditor_->close();
    setEditor(nullptr);  // deletes the editor
    pageEditor_ = nullptr;
    delete bank_;
    bank_ = nullptr;
    teardownGraph();
    if (allocatorObject_ != nullptr) {
        allocatorObject_->Decommit();
        allocatorObject_->Release();
    }
    delete sampleObject_;  // ours: it never returns to the allocator
    delete[] convert_;
    delete[] chunk_;
    remove_node(this);
    if (comInitialized_) uninitialize();
    // The last plug-in takes the GraphHost along, unless the entry is still building or
    // dx_delete_graph_host() is already running; both set the flag.
    if (g_plugins == 0 && g_host != nullptr && !g_host->building) dx_delete_graph_host();
}

// Besides IUnknown, the two private ids give out the engine filters themselves, with the reference
// counted on the filter and not on the plug-in.
HResult DxFilterPlugin::QueryInterface(const Guid& iid, void** out)
{
    if (out == nullptr) return kPointer;
    *out = nullptr;
    if (iid == kIidUnknown) {
        AddRef();
        *out = this;
        return kOk;
    }
    if (iid == kIidEngineOutputPrivate && outFilter_ != nullptr) {
        outFilter_->AddRef();
        *out = outFilter_;
        return kOk;
    }
    if (iid == kIidEngineInputPrivate && inFilter_ != nullptr) {
        inFilter_->AddRef();
        *out = inFilter_;
        return kOk;
    }
    return kNoInterface;
}

uint32_t DxFilterPlugin::AddRef() { return uint32_t(++comRefs_); }

uint32_t DxFilterPlugin::Release()
{
    const int32_t n = --comRefs_;
    if (n == 0 && !destroying_) {
        remove_node(this);
        delete this;
    }
    return uint32_t(n < 0 ? 0 : n);
}

intptr_t DxFilterPlugin::dispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt)
{
    switch (opcode) {
    case plugOpSetProgram:
        if (value >= 0 && value < programCount) setProgram(value);
        return 0;
    case plugOpGetChunk: return ptr != nullptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
    case plugOpSetChunk: return setChunk(ptr, value, index != 0);
    default: return OrbPlugin::dispatch(opcode, index, value, ptr, opt);
    }
}

void DxFilterPlugin::close()
{
    suspend();
    if (pageEditor_ != nullptr) pageEditor_->close();
}

// With an editor the load goes through it, so that an active page is handed the filter again. The
// false means that no page is opened for this.
void DxFilterPlugin::applyProgram(int p)
{
    if (pageEditor_ != nullptr)
        pageEditor_->applyProgram(p, false);
    else if (bank_ != nullptr)
        bank_->apply(p);
}

void DxFilterPlugin::setProgram(int32_t program)
{
    // The filter holds the old program's live state, which the next load would overwrite.
    if (bank_ != nullptr) bank_->capture(curProgram);
    curProgram = program;
    applyProgram(program);
}

void DxFilterPlugin::setProgramName(char* text)
{
    if (bank_ != nullptr) bank_->setName(curProgram, text);
}

void DxFilterPlugin::getProgramName(char* text)
{
    const char* n = bank_ != nullptr ? bank_->name(curProgram) : "";
    // The caller's text needs room for kNameSize bytes, as strncpy fills the rest with zeros.
    std::strncpy(text, n, FilterProgramBank::kNameSize - 1);
    text[FilterProgramBank::kNameSize - 1] = 0;
}

// The chunk starts with the 16 bytes of the class id, followed by the current program's state or
// by all names and then all states. With a state of 100 bytes, a single program takes 116. The
// buffer belongs to the plug-in and stays valid until the next successful call or the destructor;
// a failed allocation keeps the old one. A result of 0 means that no data was given.
int32_t DxFilterPlugin::getChunk(void** data, bool isProgram)
{
    if (bank_ == nullptr || bank_->stateSize() == 0) return 0;
    const size_t s = bank_->stateSize(), n = size_t(bank_->count());
    bank_->capture(curProgram);
    const size_t size = isProgram ? 16 + s : 16 + n * FilterProgramBank::kNameSize + n * s;
    auto* buffer = new (std::nothrow) uint8_t[size];
    if (buffer == nullptr) return 0;
    delete[] chunk_;
    chunk_ = buffer;
    std::memcpy(buffer, &clsid_, 16);
    if (isProgram) {
        std::memcpy(buffer + 16, bank_->state(curProgram), s);
    } else {
        std::memcpy(buffer + 16, bank_->names(), n * FilterProgramBank::kNameSize);
        std::memcpy(buffer + 16 + n * FilterProgramBank::kNameSize, bank_->state(0), n * s);
    }
    *data = buffer;
    return int32_t(size);
}

// Takes a chunk only when its size matches the layout of getChunk() exactly. States also need the
// same class id, while a bank's names are taken even from another filter's chunk of equal size.
// After new states the current program goes through applyProgram(), as the bank alone does not
// change the filter. The result is 0 in all cases and does not tell success from refusal.
int32_t DxFilterPlugin::setChunk(void* data, int32_t size, bool isProgram)
{
    if (bank_ == nullptr || bank_->stateSize() == 0 || data == nullptr || size < 16) return 0;
    const size_t s = bank_->stateSize(), n = size_t(bank_->count());
    const auto* bytes = static_cast<const uint8_t*>(data);
    const bool sameFilter = std::memcmp(bytes, &clsid_, 16) == 0;
    bool took = false;
    if (isProgram) {
        if (size_t(size) == 16 + s && sameFilter) {
            std::memcpy(bank_->state(curProgram), bytes + 16, s);
            took = true;
        }
    } else if (size_t(size) == 16 + n * FilterProgramBank::kNameSize + n * s) {
        std::memcpy(bank_->names(), bytes + 16, n * FilterProgramBank::kNameSize);
        // Names stay terminated whatever the chunk held.
        for (size_t i = 0; i < n; ++i) bank_->names()[i * FilterProgramBank::kNameSize + FilterProgramBank::kNameSize - 1] = 0;
        if (sameFilter) {
            std::memcpy(bank_->state(0), bytes + 16 + n * FilterProgramBank::kNameSize, n * s);
            took = true;
        }
    }
    if (took) applyProgram(curProgram);
    return 0;
}

void DxFilterPlugin::setEditorForTest(PropertyPageEditor* e)
{
    pageEditor_ = e;
    setEditor(e);
}
