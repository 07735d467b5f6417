#pragma once
// Where containers come from: a plain LRES file (a language module), the ELF section ".lres"
// of a module file read without loading the module, or the same section of a module that is
// already mapped into the process.
//
// A module file is read through its ELF64 section headers only: the header, the section
// table, the section-name table and the .lres bytes; nothing is mapped or run. A mapped
// module's section is found from its file's section headers and its load address, checked to
// lie inside one of its loaded segments, and used in place (valid while the module stays
// loaded); a section that is not loaded is read from the file instead.

#include <string>

#include "platform/res/lres.h"
#include "platform/res/version_info.h"

namespace plat::res {

inline constexpr const char* kSectionName = ".lres";

// A plain LRES file or an ELF64 module file. FileNotFound, ReadFailed, NotResourceFile (any
// other content), NoResources (a module without the section), Damaged.
Status open_resource_file(const std::string& path, Container* out);

// The module mapped at `address` (any address inside it, e.g. one of its functions); the main
// program included. NotFound when no loaded module holds the address.
Status open_loaded_module(const void* address, Container* out);
// The module of a handle that the dynamic loader returned.
Status open_module_handle(void* dl_handle, Container* out);

// The version record of a module or language module file, without loading it.
Status read_version_info(const std::string& path, VersionInfo* out);

}  // namespace plat::res
