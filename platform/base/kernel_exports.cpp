/*
 * Adapts the file layer's disk query to the two pointer-output signatures and lists both functions
 * by exported name. Each entry asks disk_of for one DiskSpace and copies its fields out.
 * kernel_exports stores the addresses as untyped pointers, so a caller has to cast each one back
 * to the alias in the header that matches its name.
 */
#include "platform/base/kernel_exports.h"

#include "platform/base/error.h"
#include "platform/base/files.h"

namespace plat::sys {

namespace {

// The disk of the path; a null path is the current directory's, as the classic call had it.
bool disk_of(const char* path, fs::DiskSpace* space) {
    return fs::disk_free_space(path != nullptr ? path : ".", space);
}

}  // namespace

int32_t disk_free_space_ex_entry(const char* path, uint64_t* free_to_caller, uint64_t* total_bytes,
                                 uint64_t* free_bytes) {
    fs::DiskSpace space;
    // Nothing is written before the query succeeds, so on failure the caller's variables keep
    // their values.
    if (!disk_of(path, &space)) return 0;
    if (free_to_caller) *free_to_caller = space.free_to_caller;
    if (total_bytes) *total_bytes = space.total;
    if (free_bytes) *free_bytes = space.total_free;
    return 1;
}

int32_t disk_free_space_entry(const char* path, uint32_t* sectors_per_cluster, uint32_t* bytes_per_sector,
                              uint32_t* free_clusters, uint32_t* total_clusters) {
    fs::DiskSpace space;
    if (!disk_of(path, &space)) return 0;
    if (sectors_per_cluster) *sectors_per_cluster = space.sectors_per_cluster;
    if (bytes_per_sector) *bytes_per_sector = space.bytes_per_sector;
    if (free_clusters) *free_clusters = space.free_clusters;
    if (total_clusters) *total_clusters = space.total_clusters;
    return 1;
}

const std::map<std::string, void*>& kernel_exports() {
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::map<std::string, void*> exports{
        {"GetDiskFreeSpaceExA", reinterpret_cast<void*>(&disk_free_space_ex_entry)},
        {"GetDiskFreeSpaceA", reinterpret_cast<void*>(&disk_free_space_entry)},
    };
    return exports;
}

}  // namespace plat::sys
