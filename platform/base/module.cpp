/*
 * Loads modules by Windows-style name and hands out 32-bit handles to them, backed by slots in one
 * process-wide table. A name goes through locate, which settles on a virtual module, an object
 * already in the process or a file on disk; load_code or load_data then shares a matching slot or
 * fills a new one. Later calls turn the handle back into its slot with slot_of, which refuses
 * stale handles, and read symbols, resources or paths from there. Public calls that touch the
 * table hold the loader lock, also while a module's entry runs, and some of them call each other,
 * so that lock has to admit its own thread again. Version records use the same lookup but load
 * nothing.
 */
#include "platform/base/module.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/base/error.h"
#include "platform/base/kernel_exports.h"
#include "platform/base/paths.h"
#include "platform/base/sync.h"
#include "platform/base/system.h"
#include "platform/res/module_resources.h"
#include "platform/res/ordinal_table.h"

namespace plat {

namespace {

// Code was opened by load_code and has its entry run. Data holds only resources. Virtual is backed
// by a registered or built-in VirtualModule instead of a file. Linked is a slot made for an object
// the dynamic linker had already mapped; its entry is not run and freeing it unloads nothing.
enum class Kind { Code, Data, Virtual, Linked };

using VirtualPtr = std::shared_ptr<const test::VirtualModule>;

// Device and inode together identify a file whatever path led to it, so two spellings, a symbolic
// link or a hard link of one library compare equal and share a slot.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId&) const = default;
};

// One loaded module. Slots are reused: release_slot puts every field back to its default except
// the index and the generation, so a field added here needs a default that means "not loaded".
struct Slot {
    uint32_t index = 0;      // slot number, from 1
    uint8_t generation = 1;  // 1..127
    bool used = false;
    bool closing = false;    // the detach entry is running; new loads do not share this slot
    Kind kind = Kind::Code;
    // Load count. Linked slots start at 0 because no load_module call made them; the other kinds
    // start at 1 and are released when the count returns to 0.
    int refs = 0;
    void* dl = nullptr;                      // Code and Linked
    const struct link_map* map = nullptr;    // Code and Linked
    std::optional<FileId> file;              // Code and Data loaded from a file
    std::string host;
    std::string windows;
    std::string key;                         // base-name key, see base_key
    VirtualPtr virt;                         // Virtual, and Data over a virtual module
    // Set at the first attempt, whether or not it worked, so a module without resources is not
    // searched again on each call.
    bool resources_read = false;
    res::Status resources_status = res::Status::NoResources;
    res::Container resources;
    bool ordinals_read = false;
    std::vector<res::OrdinalEntry> ordinals;
};

struct Alias {
    std::string name;
    std::string path;
};

// The state behind every handle. Helpers that take a Loader& expect the caller to hold its lock.
struct Loader {
    CriticalSection lock{"module loader"};
    // Held by pointer so that a Slot* stays valid when the vector grows, which can happen while a
    // module's entry loads further modules.
    std::vector<std::unique_ptr<Slot>> slots;  // slot number n lives at index n - 1
    std::vector<uint32_t> free_slots;
    // Registered virtual modules are tried before the aliases and win over everything; the
    // built-in ones are tried after the aliases, so an alias can replace them.
    std::vector<VirtualPtr> virtuals;
    std::vector<VirtualPtr> builtins;          // the system modules the platform has built in
    std::vector<Alias> aliases;
    std::string system_folder;                 // "" = the default
    // The dynamic linker's objects (path, "" for the program) with their base-name keys, as
    // they were when its add and remove counters last had these values.
    unsigned long long linked_adds = ~0ull, linked_subs = ~0ull;
    std::vector<std::pair<std::string, std::string>> linked;
};

// Never destroyed: modules may still be freed from static destructors at exit.
Loader& loader() {
    // The initializer runs once even when several threads arrive together, and the kernel module
    // is in place before any lookup can see the loader.
    static Loader* l = [] {
        auto* made = new Loader;
        test::VirtualModule kernel;
        kernel.name = sys::kKernelModuleName;
        kernel.symbols = sys::kernel_exports();
        made->builtins.push_back(std::make_shared<const test::VirtualModule>(std::move(kernel)));
        return made;
    }();
    return *l;
}

// Per thread, so a failed load on one thread does not overwrite the text another thread is about
// to read.
thread_local std::string t_detail;

// Several statuses share one error code, for example LoadFailed and Damaged both give InvalidData,
// so the status tells a caller more than the last error does.
Error error_of(ModuleStatus s) {
    switch (s) {
    case ModuleStatus::Ok: return Error::Success;
    case ModuleStatus::NotFound: return Error::ModNotFound;
    case ModuleStatus::InvalidHandle: return Error::InvalidHandle;
    case ModuleStatus::Refused: return Error::DllInitFailed;
    case ModuleStatus::SymbolNotFound:
    case ModuleStatus::OrdinalNotFound: return Error::ProcNotFound;
    case ModuleStatus::DataOnly: return Error::NotSupported;
    case ModuleStatus::BadFormat: return Error::BadExeFormat;
    case ModuleStatus::NoResources: return Error::ResourceDataNotFound;
    case ModuleStatus::NoVersion: return Error::ResourceTypeNotFound;
    case ModuleStatus::LoadFailed:
    case ModuleStatus::Damaged: return Error::InvalidData;
    }
    return Error::InvalidData;
}

// Reports a failure: the status to the caller, its error as the last error (or `why` when the
// file layer already said more precisely what was wrong).
template <class T>
T fail(ModuleStatus s, ModuleStatus* out, T nothing, Error why = Error::Success) {
    // The status pointer is optional; the last error is set in either case.
    if (out) *out = s;
    set_last_error(why != Error::Success ? why : error_of(s));
    return nothing;
}

// Leaves the last error as it was, so callers must judge success by the handle or the status and
// not by the last error.
void succeed(ModuleStatus* out) {
    if (out) *out = ModuleStatus::Ok;
}

// FileNotFound is about the file and becomes NotFound, while the resource layer's own NotFound is
// about an entry inside it and becomes NoResources.
ModuleStatus from_res(res::Status s) {
    switch (s) {
    case res::Status::Ok: return ModuleStatus::Ok;
    case res::Status::FileNotFound: return ModuleStatus::NotFound;
    case res::Status::ReadFailed: return ModuleStatus::LoadFailed;
    case res::Status::NotResourceFile: return ModuleStatus::BadFormat;
    case res::Status::NoResources:
    case res::Status::NotFound: return ModuleStatus::NoResources;
    case res::Status::Damaged: return ModuleStatus::Damaged;
    case res::Status::NoVersion: return ModuleStatus::NoVersion;
    }
    return ModuleStatus::Damaged;
}

// ---- names ----

bool is_bare(std::string_view name) { return name.find_first_of("\\/:") == std::string_view::npos; }

std::string_view base_of(std::string_view path) {
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool ends_with_no_case(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && fs::equal_no_case(s.substr(s.size() - tail.size()), tail);
}
bool starts_with_no_case(std::string_view s, std::string_view head) {
    return s.size() >= head.size() && fs::equal_no_case(s.substr(0, head.size()), head);
}

// The part of a file name that identifies a module: "KELDM32" for "libKELDM32.so",
// "keldm32.dll", "KELDM32." and "KELDM32".
std::string base_key(std::string_view file) {
    std::string_view b = base_of(file);
    // More than 6 characters means at least one is left between "lib" and ".so": "libKELDM32.so"
    // has 13, so 7 are kept from position 3, while "lib.so" stays whole.
    if (b.size() > 6 && starts_with_no_case(b, "lib") && ends_with_no_case(b, ".so"))
        return std::string(b.substr(3, b.size() - 6));
    if (b.size() > 4 && ends_with_no_case(b, ".dll")) b.remove_suffix(4);
    else if (!b.empty() && b.back() == '.') b.remove_suffix(1);
    return std::string(b);
}

// The file names tried in a folder for a bare name.
std::vector<std::string> candidate_files(std::string_view name) {
    // "FOO" gives FOO.dll then libFOO.so, "FOO.dll" gives the same two, "FOO." gives only FOO, and
    // "foo.drv" gives only itself. The name must not be empty, since its last character is read;
    // locate turns empty names away first.
    const std::string key = base_key(name);
    std::vector<std::string> out;
    if (name.back() == '.') out.push_back(key);
    else if (name.find('.') == std::string_view::npos) out.push_back(key + ".dll");
    else out.push_back(std::string(name));
    if (name.find('.') == std::string_view::npos || ends_with_no_case(name, ".dll")) out.push_back("lib" + key + ".so");
    return out;
}

// Keeps the trailing backslash, so a file name can be appended directly; a path without one gives
// "".
std::string folder_of(const std::string& windows_path) {
    const size_t cut = windows_path.rfind('\\');
    return cut == std::string::npos ? std::string() : windows_path.substr(0, cut + 1);
}

std::string system_folder_locked(Loader& l) {
    return l.system_folder.empty() ? sys::program_folder() + "system\\" : l.system_folder;
}

// ---- handles ----

ModuleRef ref_of(const Slot* s) { return s ? ModuleRef{uint32_t(s->generation) << 24 | s->index} : ModuleRef{}; }

// Splits a handle into its slot number and generation: 0x02000005 is slot 5 in generation 2. A
// slot whose detach entry is running is still returned, so that entry can use its own handle;
// callers that must not touch such a slot check closing themselves.
Slot* slot_of(Loader& l, ModuleRef m) {
    // Generations stop at 127, so no handle made here has the top bit set.
    if (m.v & 0x80000000u) return nullptr;
    const uint32_t index = m.v & 0xFFFFFF;
    if (index == 0 || index > l.slots.size()) return nullptr;
    Slot* s = l.slots[index - 1].get();
    return s->used && s->generation == (m.v >> 24) ? s : nullptr;
}

// Takes the most recently freed slot first; release_slot has already cleared it and moved its
// generation on. Null means that every slot number is in use.
Slot* new_slot(Loader& l) {
    if (!l.free_slots.empty()) {
        Slot* s = l.slots[l.free_slots.back() - 1].get();
        l.free_slots.pop_back();
        s->used = true;
        return s;
    }
    // The slot number must fit in the low 24 bits of a handle.
    if (l.slots.size() >= 0xFFFFFF) return nullptr;
    l.slots.push_back(std::make_unique<Slot>());
    Slot* s = l.slots.back().get();
    s->index = static_cast<uint32_t>(l.slots.size());
    s->used = true;
    return s;
}

// Makes old handles to the slot stale and offers it for reuse. It does not close the library, so
// the caller must keep a copy of dl and call dlclose itself.
void release_slot(Loader& l, Slot* s) {
    const uint32_t index = s->index;
    // Counts 1, 2 and so on to 127 and then back to 1: 126 % 127 + 1 is 127, and 127 % 127 + 1 is
    // 1. Zero never comes up, so a handle of generation 0 matches no slot.
    const uint8_t next = static_cast<uint8_t>(s->generation % 127 + 1);
    *s = Slot{};
    s->index = index;
    s->generation = next;
    l.free_slots.push_back(index);
}

template <class Pred>
Slot* find_slot(Loader& l, Pred pred) {
    // Slots that are closing are passed over, so a load made during a detach gets a slot of its
    // own and not one about to be released.
    for (auto& s : l.slots)
        if (s->used && !s->closing && pred(*s)) return s.get();
    return nullptr;
}

std::optional<FileId> file_id(const std::string& host) {
    struct stat st{};
    // stat follows symbolic links, so the identity is that of the target. Folders and devices give
    // nothing, which resolve_file reports as AccessDenied.
    if (::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

std::string host_executable() {
    char buf[4096];
    // readlink adds no terminating zero, so the string is built from the returned length; a
    // failure gives an empty name.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Windows path of a host file: with the case found on disk, through the drive map.
std::string windows_of(const std::string& host) {
    // realpath allocates its result, which is freed here. When it fails, the path is mapped as it
    // was given.
    char* real = realpath(host.c_str(), nullptr);
    const std::string resolved = real ? real : host;
    std::free(real);
    return fs::host_to_windows(resolved).value_or(std::string());
}

// A handle for a library the dynamic linker loaded: `dl` is a reference of our own to it
// (kept by a new slot, dropped when the library has one already).
Slot* linked_slot(Loader& l, void* dl) {
    struct link_map* map = nullptr;
    // A null dl is accepted, so callers can pass the result of dlopen straight in and test only
    // the returned slot.
    if (!dl || dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || !map) {
        if (dl) dlclose(dl);
        return nullptr;
    }
    // The link map identifies a mapped object, whatever name it was opened by. The slot found may
    // also be a Code slot; its load count is not raised.
    if (Slot* s = find_slot(l, [&](const Slot& x) { return x.map == map; })) {
        dlclose(dl);
        return s;
    }
    Slot* s = new_slot(l);
    if (!s) {
        dlclose(dl);
        return nullptr;
    }
    // The load count stays 0 and the slot owns dl from here on. Linked slots are not released, so
    // their handles stay valid for the life of the process.
    s->kind = Kind::Linked;
    s->dl = dl;
    s->map = map;
    // The dynamic linker gives the main program an empty name, so its path has to come from
    // elsewhere.
    const bool program = !map->l_name || !map->l_name[0];
    s->host = program ? host_executable() : std::string(map->l_name);
    s->windows = program ? sys::module_file_name() : windows_of(s->host);
    s->key = base_key(s->host);
    s->file = file_id(s->host);
    return s;
}

Slot* program_slot(Loader& l) { return linked_slot(l, dlopen(nullptr, RTLD_NOW)); }

// Names of every object the dynamic linker has mapped; "" for the program.
int collect_name(struct dl_phdr_info* info, size_t, void* data) {
    static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name ? info->dlpi_name : "");
    // Zero tells dl_iterate_phdr to go on to the next object.
    return 0;
}

// The linker's counters of objects added and removed; left at ~0 where it does not keep them.
int linker_counters(struct dl_phdr_info* info, size_t size, void* data) {
    auto* counters = static_cast<std::pair<unsigned long long, unsigned long long>*>(data);
    // A C library with a shorter dl_phdr_info passes a smaller size; the counters are read only if
    // the structure reaches far enough to hold them.
    if (size >= offsetof(struct dl_phdr_info, dlpi_subs) + sizeof info->dlpi_subs)
        *counters = {info->dlpi_adds, info->dlpi_subs};
    return 1;   // every entry holds the same counters
}

// The linker's objects with their keys; walked again only when an object came or went.
void linked_objects(Loader& l) {
    std::pair<unsigned long long, unsigned long long> counters{~0ull, ~0ull};
    dl_iterate_phdr(linker_counters, &counters);
    // Both counters have to match, because one library removed and another added would leave the
    // number of objects unchanged. Where no counters are kept, the value ~0 forces a fresh walk
    // each time.
    if (counters.first != ~0ull && counters.first == l.linked_adds && counters.second == l.linked_subs) return;
    std::vector<std::string> names;
    dl_iterate_phdr(collect_name, &names);
    l.linked.clear();
    for (std::string& n : names) {
        std::string key = base_key(n.empty() ? host_executable() : n);
        l.linked.emplace_back(std::move(n), std::move(key));
    }
    l.linked_adds = counters.first;
    l.linked_subs = counters.second;
}

// Finds a module already in the process by base name: first among the slots, then among the
// linker's objects, which get a Linked slot on the way. Data slots do not count, since they have
// no code to share.
Slot* loaded_by_key(Loader& l, const std::string& key) {
    if (Slot* s = find_slot(l, [&](const Slot& x) { return x.kind != Kind::Data && fs::equal_no_case(x.key, key); }))
        return s;
    linked_objects(l);
    for (size_t i = 0; i < l.linked.size(); ++i) {
        if (!fs::equal_no_case(l.linked[i].second, key)) continue;
        const std::string n = l.linked[i].first;   // its own copy: the list may be walked again meanwhile
        // RTLD_NOLOAD yields a handle only if the object is still mapped. If it has gone since the
        // walk, linked_slot gets null and the search goes on.
        if (Slot* s = linked_slot(l, n.empty() ? dlopen(nullptr, RTLD_NOW) : dlopen(n.c_str(), RTLD_NOW | RTLD_NOLOAD)))
            return s;
    }
    return nullptr;
}

// ---- finding a name ----

VirtualPtr virtual_for(Loader& l, std::string_view name) {
    // Bare names match only modules registered under a bare name, and paths only those registered
    // under a path, so a virtual "FOO" does not hide a file asked for by its full path.
    if (is_bare(name)) {
        const std::string key = base_key(name);
        for (const VirtualPtr& v : l.virtuals)
            if (is_bare(v->name) && fs::equal_no_case(base_key(v->name), key)) return v;
        return nullptr;
    }
    const auto full = fs::full_path(name);
    if (!full) return nullptr;
    for (const VirtualPtr& v : l.virtuals)
        if (!is_bare(v->name) && fs::equal_no_case(fs::full_path(v->name).value_or(""), *full)) return v;
    return nullptr;
}

// A virtual module's file name: its path, or the system folder + its bare name.
std::string virtual_path(Loader& l, const test::VirtualModule& v) {
    return is_bare(v.name) ? system_folder_locked(l) + v.name : fs::full_path(v.name).value_or("");
}

// The outcome of a lookup. On success either virt or loaded is set, or host, windows and id
// describe a file; the loaders test them in that order.
struct Found {
    VirtualPtr virt;
    Slot* loaded = nullptr;  // a module of that base name already in the process
    std::string host;
    std::string windows;
    FileId id;
};

// False with the last error set: the file layer's for a bad path, FileNotFound, or
// AccessDenied for a folder.
bool resolve_file(std::string_view windows_path, Found* out) {
    const auto r = fs::resolve_path(windows_path);
    // resolve_path has set the last error, which locate passes on for names with a path.
    if (!r) return false;
    if (!r->exists) {
        set_last_error(Error::FileNotFound);
        return false;
    }
    const auto id = file_id(r->host);
    if (!id) {
        set_last_error(Error::AccessDenied);
        return false;
    }
    out->host = r->host;
    out->windows = windows_of(r->host);
    // A resolved path that lies outside the drive map has no Windows form, so the one resolve_path
    // worked out is kept.
    if (out->windows.empty()) out->windows = r->windows;
    out->id = *id;
    return true;
}

// Turns a name into a Found without loading anything new. The order decides which module wins:
// registered virtual modules, the alias, virtual modules under the alias's path, built-in modules,
// objects already in the process, then files in the search folders. A name with a path skips the
// steps for bare names.
ModuleStatus locate(Loader& l, std::string_view name, ModuleRef loader_ref, Found* out, Error* why) {
    *why = Error::Success;
    if (name.empty()) {
        *why = Error::InvalidParameter;
        return ModuleStatus::NotFound;
    }
    std::string target(name);
    if ((out->virt = virtual_for(l, target))) return ModuleStatus::Ok;
    if (is_bare(target)) {
        const std::string key = base_key(target);
        // The key is that of the original name, so an alias leading to another bare name is
        // followed one step only. register_system_module keeps one alias per key, so at most one
        // entry matches.
        for (const Alias& a : l.aliases)
            if (fs::equal_no_case(base_key(a.name), key)) target = a.path;
        if (!is_bare(target) && (out->virt = virtual_for(l, target))) return ModuleStatus::Ok;
    }
    if (is_bare(target)) {
        for (const VirtualPtr& b : l.builtins)
            if (fs::equal_no_case(base_key(b->name), base_key(target))) {
                out->virt = b;
                return ModuleStatus::Ok;
            }
        // Comes before the folders, so asking for "keldm32" again gives the module in use even if
        // another file of that name lies in a search folder.
        if ((out->loaded = loaded_by_key(l, base_key(target)))) return ModuleStatus::Ok;
        std::vector<std::string> folders{sys::program_folder()};
        // The folder of the module that asks is searched second, after the program's and before
        // the system folder. A null or stale handle simply adds no folder.
        if (Slot* s = slot_of(l, loader_ref); s && !s->windows.empty()) folders.push_back(folder_of(s->windows));
        folders.push_back(system_folder_locked(l));
        for (const std::string& folder : folders) {
            if (folder.empty()) continue;
            for (const std::string& file : candidate_files(target))
                if (resolve_file(folder + file, out)) return ModuleStatus::Ok;
        }
        // Each miss in a folder has set the last error, but why is still Success, so fail
        // overwrites it with ModNotFound.
        return ModuleStatus::NotFound;
    }
    if (resolve_file(target, out)) return ModuleStatus::Ok;
    // Read straight after resolve_file, before another call can change it. The fallback keeps why
    // from being Success, which fail would take as "no better reason".
    const Error e = last_error();
    *why = e == Error::Success ? Error::FileNotFound : e;
    return ModuleStatus::NotFound;
}

// Checked before dlopen so that a file of another format is reported as BadFormat and not as a
// general load failure. A file that cannot be opened or has fewer than 4 bytes is not ELF either.
bool is_elf(const std::string& host) {
    FILE* f = std::fopen(host.c_str(), "rb");
    if (!f) return false;
    unsigned char magic[4] = {};
    const size_t n = std::fread(magic, 1, 4, f);
    std::fclose(f);
    return n == 4 && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

// An export of the module itself: dlsym also answers names of the module's dependencies.
void* own_symbol(const Slot& s, const char* name) {
    if (!s.dl) return nullptr;
    void* p = dlsym(s.dl, name);
    if (!p) return nullptr;
    Dl_info info{};
    struct link_map* owner = nullptr;
    // dladdr1 gives the link map of the object that holds the address. If that differs from the
    // slot's own, the symbol belongs to a dependency and counts as missing.
    if (dladdr1(p, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0 || owner != s.map) return nullptr;
    return p;
}

// A module without an entry answers 1, which load_code takes as consent; only 0 refuses a load.
// Data and Linked slots do not have their entry called.
int run_entry(Slot* s, int reason) {
    const ModuleRef self = ref_of(s);
    if (s->kind == Kind::Virtual) return s->virt->entry ? s->virt->entry(self, reason) : 1;
    if (s->kind != Kind::Code) return 1;
    auto entry = reinterpret_cast<ModuleEntry>(own_symbol(*s, kModuleEntryName));
    return entry ? entry(module_entry_arg(self), reason) : 1;
}

// Reads a module's resources at first use and keeps them in the slot. Data slots arrive already
// filled by load_data. The returned pointer leads into the slot, so it must not be used after the
// lock is let go; module_resources copies the container.
const res::Container* resources_of(Slot* s, res::Status* status) {
    if (!s->resources_read) {
        s->resources_read = true;
        if (s->kind == Kind::Code || s->kind == Kind::Linked) {
            s->resources_status = s->dl ? res::open_module_handle(s->dl, &s->resources) : res::Status::NoResources;
        } else if (s->kind == Kind::Virtual) {
            s->resources = s->virt->resources;
            s->resources_status = s->resources.empty() ? res::Status::NoResources : res::Status::Ok;
        }
    }
    *status = s->resources_status;
    return s->resources_status == res::Status::Ok ? &s->resources : nullptr;
}

ModuleRef load_code(Loader& l, const Found& f, ModuleStatus* status) {
    if (f.loaded) {
        // For a Linked slot the count only balances later free_module calls; reaching 0 does not
        // unload it.
        ++f.loaded->refs;
        succeed(status);
        return ref_of(f.loaded);
    }
    if (f.virt) {
        // Compares the registration object and not the name: after a name is registered anew, a
        // load gets a new slot while the old one keeps the earlier module.
        if (Slot* s = find_slot(l, [&](const Slot& x) { return x.kind == Kind::Virtual && x.virt == f.virt; })) {
            ++s->refs;
            succeed(status);
            return ref_of(s);
        }
        Slot* s = new_slot(l);
        if (!s) return fail(ModuleStatus::LoadFailed, status, ModuleRef{}, Error::NotEnoughMemory);
        s->kind = Kind::Virtual;
        s->refs = 1;
        s->virt = f.virt;
        s->windows = virtual_path(l, *f.virt);
        s->key = base_key(f.virt->name);
        // The slot is filled before the entry runs, because the entry receives its own handle and
        // may query it. A refused module gets no detach call; its slot is released at once and the
        // handle it saw goes stale.
        if (run_entry(s, kModuleAttach) == 0) {
            release_slot(l, s);
            return fail(ModuleStatus::Refused, status, ModuleRef{});
        }
        succeed(status);
        return ref_of(s);
    }
    // Finding the file by identity first avoids opening it again. Data slots are left out, so code
    // and data copies of one file can exist side by side.
    if (Slot* s = find_slot(l, [&](const Slot& x) { return x.kind == Kind::Code && x.file == f.id; })) {
        ++s->refs;
        succeed(status);
        return ref_of(s);
    }
    if (!is_elf(f.host)) return fail(ModuleStatus::BadFormat, status, ModuleRef{});
    // RTLD_NOW makes an unresolved function fail the load here and not at its first call;
    // RTLD_LOCAL keeps the module's symbols out of the lookup of libraries loaded later.
    void* dl = dlopen(f.host.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        const char* why = dlerror();
        t_detail = why ? why : "";
        return fail(ModuleStatus::LoadFailed, status, ModuleRef{});
    }
    struct link_map* map = nullptr;
    if (dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || !map) {
        dlclose(dl);
        t_detail = "no link map";
        return fail(ModuleStatus::LoadFailed, status, ModuleRef{});
    }
    // The same object under another name, or a library the dynamic linker had mapped already.
    if (Slot* s = find_slot(l, [&](const Slot& x) { return x.map == map; })) {
        // The slot holds a reference of its own, so the one just taken is given back. If the slot
        // is Linked it stays so, and the entry is not called.
        dlclose(dl);
        ++s->refs;
        succeed(status);
        return ref_of(s);
    }
    Slot* s = new_slot(l);
    if (!s) {
        dlclose(dl);
        return fail(ModuleStatus::LoadFailed, status, ModuleRef{}, Error::NotEnoughMemory);
    }
    s->kind = Kind::Code;
    s->refs = 1;
    s->dl = dl;
    s->map = map;
    s->file = f.id;
    s->host = f.host;
    s->windows = f.windows;
    s->key = base_key(f.host);
    if (run_entry(s, kModuleAttach) == 0) {
        // The local dl is still needed after this, since releasing the slot clears the copy in it.
        release_slot(l, s);
        dlclose(dl);
        return fail(ModuleStatus::Refused, status, ModuleRef{});
    }
    succeed(status);
    return ref_of(s);
}

ModuleRef load_data(Loader& l, const Found& f, ModuleStatus* status) {
    // A code load of the same module first, else an earlier data load.
    const auto same = [&](Kind kind) {
        return find_slot(l, [&](const Slot& x) { return x.kind == kind && (f.virt ? x.virt == f.virt : x.file == f.id); });
    };
    Slot* shared = f.loaded;
    // Sharing runs one way: a data load reuses a code slot, which can serve the same resources,
    // but a code load does not reuse a data slot.
    if (!shared) shared = same(f.virt ? Kind::Virtual : Kind::Code);
    if (!shared) shared = same(Kind::Data);
    if (shared) {
        ++shared->refs;
        succeed(status);
        return ref_of(shared);
    }
    res::Container c;
    res::Status rs = res::Status::NoResources;
    if (f.virt) {
        c = f.virt->resources;
        rs = c.empty() ? res::Status::NoResources : res::Status::Ok;
    } else {
        rs = res::open_resource_file(f.host, &c);
    }
    // Resources are read before a slot is taken, so a file without usable ones fails with nothing
    // to undo.
    if (rs != res::Status::Ok) return fail(from_res(rs), status, ModuleRef{});
    Slot* s = new_slot(l);
    if (!s) return fail(ModuleStatus::LoadFailed, status, ModuleRef{}, Error::NotEnoughMemory);
    s->kind = Kind::Data;
    s->refs = 1;
    s->virt = f.virt;
    if (!f.virt) s->file = f.id;
    s->host = f.host;
    s->windows = f.virt ? virtual_path(l, *f.virt) : f.windows;
    s->key = base_key(f.virt ? f.virt->name : f.host);
    // Tells resources_of that the container is already in place, so it returns this one without
    // looking for a library.
    s->resources_read = true;
    s->resources_status = res::Status::Ok;
    s->resources = std::move(c);
    succeed(status);
    return ref_of(s);
}

}  // namespace

const char* module_status_text(ModuleStatus s) {
    switch (s) {
    case ModuleStatus::Ok: return "The module was loaded.";
    case ModuleStatus::NotFound: return "The module could not be found.";
    case ModuleStatus::BadFormat: return "The file is not a module of this machine.";
    case ModuleStatus::LoadFailed: return "The module could not be loaded.";
    case ModuleStatus::Refused: return "The module's entry refused the load.";
    case ModuleStatus::InvalidHandle: return "The module handle is not valid.";
    case ModuleStatus::SymbolNotFound: return "The module has no entry of that name.";
    case ModuleStatus::OrdinalNotFound: return "The module has no entry of that ordinal.";
    case ModuleStatus::DataOnly: return "The module was loaded as data only; it has no code.";
    case ModuleStatus::NoResources: return "The module has no resources.";
    case ModuleStatus::NoVersion: return "The module has no version record.";
    case ModuleStatus::Damaged: return "The module's resources are damaged.";
    }
    return "Unknown module status.";
}

// The text belongs to the calling thread's latest load_module, which clears it at the start. It
// stays empty when the load failed before reaching dlopen.
std::string module_error_detail() { return t_detail; }

ModuleRef load_module(std::string_view name, LoadAs as, ModuleRef loader_ref, ModuleStatus* status) {
    Loader& l = loader();
    // Held until the module's entry has returned, so other threads wait for the whole load, and an
    // entry that waits for a thread which itself needs the loader would deadlock.
    CriticalSection::Guard g(l.lock);
    t_detail.clear();
    Found f;
    Error why = Error::Success;
    const ModuleStatus st = locate(l, name, loader_ref, &f, &why);
    if (st != ModuleStatus::Ok) return fail(st, status, ModuleRef{}, why);
    if (as == LoadAs::Data) return load_data(l, f, status);
    return load_code(l, f, status);
}

bool free_module(ModuleRef m) {
    Loader& l = loader();
    CriticalSection::Guard g(l.lock);
    Slot* s = slot_of(l, m);
    // A detach entry that frees its own handle is refused here; otherwise the count would fall
    // below 0 and the entry would run a second time.
    if (!s || s->closing) return fail(ModuleStatus::InvalidHandle, nullptr, false);
    if (s->kind == Kind::Linked) {
        // Stops at 0, so surplus frees do no harm and the slot stays.
        if (s->refs > 0) --s->refs;
        return true;
    }
    if (--s->refs > 0) return true;
    // Set before the entry runs, so that a load made from inside it cannot share this slot.
    s->closing = true;
    run_entry(s, kModuleDetach);
    // Order matters: the entry needs the library mapped, release_slot wipes the slot's dl, and
    // dlclose comes last so that the library's destructors already find the handle stale.
    void* dl = s->kind == Kind::Code ? s->dl : nullptr;
    release_slot(l, s);
    if (dl) dlclose(dl);
    return true;
}

void* module_symbol(ModuleRef m, std::string_view name, ModuleStatus* status) {
    Loader& l = loader();
    CriticalSection::Guard g(l.lock);
    Slot* s = slot_of(l, m);
    if (!s) return fail(ModuleStatus::InvalidHandle, status, nullptr);
    if (s->kind == Kind::Data) return fail(ModuleStatus::DataOnly, status, nullptr);
    void* p = nullptr;
    if (s->kind == Kind::Virtual) {
        const auto it = s->virt->symbols.find(std::string(name));
        p = it == s->virt->symbols.end() ? nullptr : it->second;
    } else {
        // dlsym needs a terminating zero, which a string_view does not promise, hence the copy.
        p = own_symbol(*s, std::string(name).c_str());
    }
    if (!p) return fail(ModuleStatus::SymbolNotFound, status, nullptr);
    succeed(status);
    return p;
}

// Virtual modules carry their own ordinal map. For the others the ordinal is turned into a name
// through a table in the module's resources, and that name is then looked up as in module_symbol.
void* module_symbol_by_ordinal(ModuleRef m, uint16_t ordinal, ModuleStatus* status) {
    Loader& l = loader();
    CriticalSection::Guard g(l.lock);
    Slot* s = slot_of(l, m);
    if (!s) return fail(ModuleStatus::InvalidHandle, status, nullptr);
    if (s->kind == Kind::Data) return fail(ModuleStatus::DataOnly, status, nullptr);
    void* p = nullptr;
    if (s->kind == Kind::Virtual) {
        const auto it = s->virt->ordinals.find(ordinal);
        p = it == s->virt->ordinals.end() ? nullptr : it->second;
    } else {
        if (!s->ordinals_read) {
            // Set before reading, so a missing or unreadable table is remembered as empty and
            // later calls fail without reading it again.
            s->ordinals_read = true;
            res::Status rs;
            if (const res::Container* c = resources_of(s, &rs))
                s->ordinals = res::load_ordinals(*c).value_or(std::vector<res::OrdinalEntry>{});
        }
        if (const std::string* name = res::symbol_of_ordinal(s->ordinals, ordinal)) p = own_symbol(*s, name->c_str());
    }
    if (!p) return fail(ModuleStatus::OrdinalNotFound, status, nullptr);
    succeed(status);
    return p;
}

// The handle comes without a load count; freeing it has no effect on the program.
ModuleRef program_module() {
    Loader& l = loader();
    CriticalSection::Guard g(l.lock);
    return ref_of(program_slot(l));
}

ModuleRef module_of_address(const void* address) {
    Dl_info info{};
    struct link_map* map = nullptr;
    if (!address || dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || !map) {
        set_last_error(Error::InvalidParameter);
        return {};
    }
    Loader& l = loader();
    CriticalSection::Guard g(l.lock);
    // A slot that already exists is used without another dlopen. Data and Virtual slots have no
    // link map, so an address cannot match them.
    if (Slot* s = find_slot(l, [&](const Slot& x) { return x.map == map; })) return ref_of(s);
    const bool program = !map->l_name || !map->l_name[0];
    return ref_of(linked_slot(l, program ? dlopen(nullptr, RTLD_NOW) : dlopen(map->l_name, RTLD_NOW | RTLD_NOLOAD)));
}

// Answers for modules already in the process and raises no load count, so the caller must not pair
// it with free_module.
ModuleRef find_loaded_module(std::string_view name) {
    Loader& l = loader();
    CriticalSection::Guard g(l.lock);
    if (name.empty()) return fail(ModuleStatus::NotFound, nullptr, ModuleRef{}, Error::InvalidParameter);
    Slot* s = nullptr;
    if (is_bare(name)) {
        s = loaded_by_key(l, base_key(name));
    } else if (VirtualPtr v = virtual_for(l, name)) {
        // A path registered as virtual but not loaded ends as not found; a real file at the same
        // path is not considered.
        s = find_slot(l, [&](const Slot& x) { return x.kind == Kind::Virtual && x.virt == v; });
    } else if (Found f; resolve_file(name, &f)) {
        s = find_slot(l, [&](const Slot& x) { return x.kind != Kind::Data && x.file == f.id; });
        if (!s) s = linked_slot(l, dlopen(f.host.c_str(), RTLD_NOW | RTLD_NOLOAD));
    }
    // Replaces whatever error resolve_file left, so each miss for a non-empty name reads as
    // ModNotFound.
    if (!s) return fail(ModuleStatus::NotFound, nullptr, ModuleRef{});
    return ref_of(s);
}

std::optional<std::string> module_path(ModuleRef m) {
    Loader& l = loader();
    CriticalSection::Guard g(l.lock);
    const Slot* s = slot_of(l, m);
    if (!s) return fail(ModuleStatus::InvalidHandle, nullptr, std::optional<std::string>{});
    // A loaded module can lack a Windows path when its host file lies outside the drive map; the
    // handle is valid, so the error is a different one.
    if (s->windows.empty()) {
        set_last_error(Error::PathNotFound);
        return std::nullopt;
    }
    return s->windows;
}

// Gives a copy, so the caller may keep the resources after the module is freed. On failure *out is
// left alone.
ModuleStatus module_resources(ModuleRef m, res::Container* out) {
    Loader& l = loader();
    CriticalSection::Guard g(l.lock);
    Slot* s = slot_of(l, m);
    if (!s) return fail(ModuleStatus::InvalidHandle, nullptr, ModuleStatus::InvalidHandle);
    res::Status rs;
    const res::Container* c = resources_of(s, &rs);
    if (!c) {
        const ModuleStatus st = from_res(rs);
        return fail(st, nullptr, st);
    }
    *out = *c;
    return ModuleStatus::Ok;
}

std::string system_folder() {
    Loader& l = loader();
    CriticalSection::Guard g(l.lock);
    return system_folder_locked(l);
}

void set_system_folder(std::string_view windows_folder) {
    Loader& l = loader();
    CriticalSection::Guard g(l.lock);
    l.system_folder = windows_folder;
    // Callers append file names directly, so "C:\\SYS" is stored as "C:\\SYS\\". An empty folder
    // stays empty and brings back the default.
    if (!l.system_folder.empty() && l.system_folder.back() != '\\') l.system_folder += '\\';
}

bool register_system_module(std::string_view name, std::string_view windows_path) {
    if (name.empty() || !is_bare(name)) {
        set_last_error(Error::InvalidParameter);
        return false;
    }
    Loader& l = loader();
    CriticalSection::Guard g(l.lock);
    const std::string key = base_key(name);
    // Names are compared by key, so registering "keldm32.dll" replaces an alias for "KELDM32".
    // With an empty path this removal is the whole effect, and the answer is true even if there
    // was none.
    std::erase_if(l.aliases, [&](const Alias& a) { return fs::equal_no_case(base_key(a.name), key); });
    if (!windows_path.empty()) l.aliases.push_back({std::string(name), std::string(windows_path)});
    return true;
}

namespace test {

bool register_virtual_module(VirtualModule module) {
    if (module.name.empty() || (!is_bare(module.name) && !fs::full_path(module.name))) {
        set_last_error(Error::InvalidParameter);
        return false;
    }
    Loader& l = loader();
    CriticalSection::Guard g(l.lock);
    // Takes the loader lock a second time on this thread. It must come before the move below,
    // since it reads the name from the module.
    unregister_virtual_module(module.name);
    l.virtuals.push_back(std::make_shared<const VirtualModule>(std::move(module)));
    return true;
}

bool unregister_virtual_module(std::string_view name) {
    Loader& l = loader();
    CriticalSection::Guard g(l.lock);
    const bool bare = is_bare(name);
    const std::string key = bare ? base_key(name) : fs::full_path(name).value_or("");
    const auto before = l.virtuals.size();
    // Only the registration goes. Slots already loaded hold their own reference to the module and
    // keep working until freed.
    std::erase_if(l.virtuals, [&](const VirtualPtr& v) {
        return is_bare(v->name) == bare &&
               fs::equal_no_case(bare ? base_key(v->name) : fs::full_path(v->name).value_or(""), key);
    });
    return l.virtuals.size() != before;
}

}  // namespace test

// ---- version records ----

VersionRecord VersionRecord::from_info(res::VersionInfo info) {
    VersionRecord r;
    r.fixed_.file_ms = info.file_ms;
    r.fixed_.file_ls = info.file_ls;
    r.fixed_.product_ms = info.product_ms;
    r.fixed_.product_ls = info.product_ls;
    r.fixed_.flags_mask = info.flags_mask;
    r.fixed_.flags = info.flags;
    r.fixed_.os = info.os;
    r.fixed_.type = info.type;
    r.fixed_.subtype = info.subtype;
    // The high half goes first: 0x040904E4 becomes the pair 0x0409, 0x04E4. This has to happen
    // before info is moved away below.
    for (uint32_t t : info.translations)
        r.translations_.push_back(Translation{static_cast<uint16_t>(t >> 16), static_cast<uint16_t>(t & 0xFFFF)});
    r.info_ = std::move(info);
    return r;
}

// Reads the version of a module without loading it. A module already in the process is read
// through its slot; the lock is held over both steps, so the slot cannot be released in between.
ModuleStatus VersionRecord::read(std::string_view name, VersionRecord* out, ModuleRef loader_ref) {
    Loader& l = loader();
    CriticalSection::Guard g(l.lock);
    Found f;
    Error why = Error::Success;
    ModuleStatus st = locate(l, name, loader_ref, &f, &why);
    if (st != ModuleStatus::Ok) return fail(st, nullptr, st, why);
    if (f.loaded) return of_module(ref_of(f.loaded), out);
    res::VersionInfo info;
    res::Status rs;
    if (f.virt) rs = f.virt->resources.empty() ? res::Status::NoResources : res::load_version(f.virt->resources, &info);
    else rs = res::read_version_info(f.host, &info);
    if (rs != res::Status::Ok) {
        st = from_res(rs);
        return fail(st, nullptr, st);
    }
    *out = from_info(std::move(info));
    return ModuleStatus::Ok;
}

// On failure the last error is set and *out keeps what it held.
ModuleStatus VersionRecord::of_module(ModuleRef m, VersionRecord* out) {
    res::Container c;
    ModuleStatus st = module_resources(m, &c);
    if (st != ModuleStatus::Ok) return st;
    res::VersionInfo info;
    const res::Status rs = res::load_version(c, &info);
    if (rs != res::Status::Ok) {
        st = from_res(rs);
        return fail(st, nullptr, st);
    }
    *out = from_info(std::move(info));
    return ModuleStatus::Ok;
}

// The pointers given back lead into this record, so they last only as long as it does and is not
// assigned to. When the answer is false, neither output is written.
bool VersionRecord::query(std::string_view sub_block, const void** data, uint32_t* bytes) const {
    if (sub_block == "\\") {
        *data = &fixed_;
        *bytes = sizeof fixed_;
        return true;
    }
    if (fs::equal_no_case(sub_block, "\\VarFileInfo\\Translation")) {
        if (translations_.empty()) return false;
        *data = translations_.data();
        *bytes = static_cast<uint32_t>(translations_.size() * sizeof(Translation));
        return true;
    }
    // Any other path is looked up among the record's strings. The byte count includes the
    // terminating zero, so "1.0" is reported as 4.
    const std::string* s = info_.query(sub_block);
    if (!s) return false;
    *data = s->c_str();
    *bytes = static_cast<uint32_t>(s->size() + 1);
    return true;
}

}  // namespace plat
