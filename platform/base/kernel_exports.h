#pragma once
// The system module "KERNEL32" that the module layer has built in: entries that the program
// looks up by name at run time (load_module, then module_symbol) instead of linking them, so
// that it can fall back when an older system lacks one. They keep the classic argument
// forms and answer from the host through the file layer.

#include <cstdint>
#include <map>
#include <string>

namespace plat::sys {

// The module's bare name; "kernel32.dll" and other letter cases name it too.
inline constexpr const char* kKernelModuleName = "KERNEL32";

// "GetDiskFreeSpaceExA": the bytes free to the caller, the total bytes and the free bytes
// of the disk that holds the path (a folder or a name in one); null outputs are left out.
// Nonzero on success; 0 with the last error set.
using DiskFreeSpaceExEntry = int32_t (*)(const char* path, uint64_t* free_to_caller, uint64_t* total_bytes,
                                         uint64_t* free_bytes);
// "GetDiskFreeSpaceA": the same disk in clusters, each figure capped at 32 bits.
using DiskFreeSpaceEntry = int32_t (*)(const char* path, uint32_t* sectors_per_cluster, uint32_t* bytes_per_sector,
                                       uint32_t* free_clusters, uint32_t* total_clusters);

int32_t disk_free_space_ex_entry(const char* path, uint64_t* free_to_caller, uint64_t* total_bytes,
                                 uint64_t* free_bytes);
int32_t disk_free_space_entry(const char* path, uint32_t* sectors_per_cluster, uint32_t* bytes_per_sector,
                              uint32_t* free_clusters, uint32_t* total_clusters);

// Every entry of the module by its exported name.
const std::map<std::string, void*>& kernel_exports();

}  // namespace plat::sys
