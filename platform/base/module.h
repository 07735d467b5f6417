#pragma once
// Modules: loadable libraries found by Windows file name, reference-counted handles to them,
// their entries by name and by ordinal, their resources and version records.
//
// Finding a name. A path (anything with '\', '/' or ':') is resolved through the file layer,
// with its case-insensitive lookup. A bare name ("EDKIT32.DLL", "KELDM32") is looked up in
// this order: a test virtual module of that name; the stand-in registered for that system
// module name; a system module the platform has built in ("KERNEL32", whose entries
// platform/base/kernel_exports.h lists); a module of that base name already in the process;
// then the files of the program folder, the folder of the loading module (when the caller
// gives one) and the system folder. A bare name without extension means name.dll
// ("KELDM32" is KELDM32.dll); a trailing dot means no extension. In each folder name.dll is tried before libname.so, so
// linked libraries of ours answer to their classic names.
//
// Base names. find_loaded_module compares base names without regard to case, with ".dll"
// dropped and "lib" + ".so" dropped: "KELDM32", "keldm32.dll" and "libKELDM32.so" are one
// name.
//
// Loading. A code load maps the file (RTLD_NOW | RTLD_LOCAL) and runs the module's exported
// entry, lumisel_module_entry, with kModuleAttach; an answer of 0 refuses the load (the file
// is unmapped again, ModuleStatus::Refused); there are no calls for threads. A data load
// reads only the resource container, of a plain LRES file (a language module) or of a
// module's ".lres" section, and runs nothing. Loading a file that is loaded already (the same file, by whatever name or path)
// shares its handle and counts one more reference; a data load of a file loaded as code
// shares the code handle. The last free runs the entry with kModuleDetach and unmaps the
// file. Entries run under the loader's lock, so an entry may load and free other modules but
// must not wait for another thread that does.
//
// Symbols. Only the module's own exports answer: a name that the dynamic linker would find
// in one of the module's dependencies is not the module's. Ordinals come from the ordinal
// table in the module's resources.
//
// Libraries in the process that this loader did not load (the program, linked libraries)
// get a handle when they are asked for by address or base name; that handle stays valid for
// the life of the process, and loads and frees of it only count.
//
// Handles are 32-bit ids: bits 0-23 a slot, bits 24-30 a generation that changes whenever the
// slot is reused, bit 31 clear, so a freed handle is refused (InvalidHandle) and a "%08x" text
// of a handle stays 8 digits. Every call may run on any thread; failures set the last error.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/res/lres.h"
#include "platform/res/version_info.h"

namespace plat {

struct ModuleRef {
    uint32_t v = 0;
    explicit operator bool() const { return v != 0; }
    friend bool operator==(ModuleRef, ModuleRef) = default;
};

enum class ModuleStatus {
    Ok,
    NotFound,         // no such file, or a name or path the file layer refuses
    BadFormat,        // neither a module of this machine nor, for data, a resource file
    LoadFailed,       // the dynamic linker refused it (module_error_detail says why)
    Refused,          // the module's entry answered 0 at attach
    InvalidHandle,    // never issued, or freed
    SymbolNotFound,   // the module exports no such name
    OrdinalNotFound,  // no such ordinal in the module's ordinal table, or no table
    DataOnly,         // a data load has no code
    NoResources,      // the module carries no resource container
    NoVersion,        // resources, but no version record
    Damaged,          // the resources cannot be read
};
const char* module_status_text(ModuleStatus s);
// What the dynamic linker said about the calling thread's last failed load ("" when nothing).
std::string module_error_detail();

enum class LoadAs { Code, Data };

// The entry a module may export, as the C symbol kModuleEntryName.
inline constexpr int kModuleDetach = 0;
inline constexpr int kModuleAttach = 1;
inline constexpr const char* kModuleEntryName = "lumisel_module_entry";
using ModuleEntry = int (*)(void* module, int reason);
// The entry's `module` argument carries the module's handle.
inline void* module_entry_arg(ModuleRef m) { return reinterpret_cast<void*>(static_cast<uintptr_t>(m.v)); }
inline ModuleRef module_from_entry_arg(void* module) {
    return ModuleRef{static_cast<uint32_t>(reinterpret_cast<uintptr_t>(module))};
}

// Loads `name` as described above. `loader` is the module on whose behalf the load happens
// (its folder is searched for bare names). Null on failure, with the reason in `*status`.
ModuleRef load_module(std::string_view name, LoadAs as = LoadAs::Code, ModuleRef loader = {},
                      ModuleStatus* status = nullptr);
// Drops one reference; false for a handle that is not valid.
bool free_module(ModuleRef m);

void* module_symbol(ModuleRef m, std::string_view name, ModuleStatus* status = nullptr);
void* module_symbol_by_ordinal(ModuleRef m, uint16_t ordinal, ModuleStatus* status = nullptr);

// The program, the module that holds an address (null when none does), a loaded module by
// base name (null when none is).
ModuleRef program_module();
ModuleRef module_of_address(const void* address);
ModuleRef find_loaded_module(std::string_view name);

// The module's file as a full Windows path.
std::optional<std::string> module_path(ModuleRef m);
// The module's resources; a code module's are read in place and valid while it stays loaded.
ModuleStatus module_resources(ModuleRef m, res::Container* out);

// The folder of our stand-ins for system modules, a Windows path with its trailing backslash:
// the program folder's "system\" unless set.
std::string system_folder();
void set_system_folder(std::string_view windows_folder);
// The stand-in for a system module name ("quartz.dll" -> a path of ours). An empty path
// removes the name. False for an empty or not bare name.
bool register_system_module(std::string_view name, std::string_view windows_path);

namespace test {

// A module that exists only in the process's tables, for tests that need a library without
// building one. Its name is bare (found for bare names, as any module is) or a full Windows
// path (found for that path, shadowing any file there). Its file name is that path, or the
// system folder + the bare name.
struct VirtualModule {
    std::string name;
    std::map<std::string, void*> symbols;
    std::map<uint16_t, void*> ordinals;
    std::function<int(ModuleRef self, int reason)> entry;  // none: attach always succeeds
    res::Container resources;
};
// Replaces a registration of the same name; modules loaded from the old one keep it until freed.
bool register_virtual_module(VirtualModule module);
bool unregister_virtual_module(std::string_view name);

}  // namespace test

// ---- Version records, in the classic query shape ----

// The fixed part, 13 words as the classic record has them.
struct FixedFileInfo {
    uint32_t signature = 0xFEEF04BD;
    uint32_t struct_version = 0x00010000;
    uint32_t file_ms = 0, file_ls = 0;        // major << 16 | minor, third << 16 | fourth
    uint32_t product_ms = 0, product_ls = 0;
    uint32_t flags_mask = 0, flags = 0;
    uint32_t os = 0, type = 0, subtype = 0;
    uint32_t date_ms = 0, date_ls = 0;        // never set
};
static_assert(sizeof(FixedFileInfo) == 52);

// One entry of "\VarFileInfo\Translation", laid out as there: language, then code page.
struct Translation {
    uint16_t language = 0;
    uint16_t code_page = 0;
};
static_assert(sizeof(Translation) == 4);

class VersionRecord {
public:
    // The record of a module or language module file, found as load_module finds `name`,
    // without loading it (a virtual module answers from its resources).
    static ModuleStatus read(std::string_view name, VersionRecord* out, ModuleRef loader = {});
    // The record of a loaded module.
    static ModuleStatus of_module(ModuleRef m, VersionRecord* out);
    static VersionRecord from_info(res::VersionInfo info);

    // "\" gives the FixedFileInfo; "\VarFileInfo\Translation" the Translation list;
    // "\StringFileInfo\<language><code page>\<Name>" (8 hex digits, e.g. "040904E4") a text of
    // `*bytes` bytes, its terminating zero included. Path parts compare without regard to
    // case. False, with nothing set, for anything else. The data lives as long as the record.
    bool query(std::string_view sub_block, const void** data, uint32_t* bytes) const;

    const FixedFileInfo& fixed() const { return fixed_; }
    const std::vector<Translation>& translations() const { return translations_; }
    // A text by query path, or null.
    const std::string* text(std::string_view sub_block) const { return info_.query(sub_block); }
    const res::VersionInfo& info() const { return info_; }

private:
    res::VersionInfo info_;
    FixedFileInfo fixed_;
    std::vector<Translation> translations_;
};

}  // namespace plat
