/*
 * Wraps the run-time library's descriptor calls and the system's disk and folder queries in
 * functions with plain answers. File sizes and free space pass through one clamp to fit a signed
 * 32-bit result, and texts through one bounded copy. Free space is asked for the root cut from a
 * path, by the newer system entry or, where that is lacking, from the cluster figures. The only
 * state is the optional replacement for the program file's name, which the queries of that file
 * and its folder share.
 */
#include "services/files.h"

#include <climits>
#include <optional>
#include <string>
#include "platform/base/files.h"
#include "platform/base/kernel_exports.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/base/system.h"

namespace {

std::optional<std::string> program_file_override;

// Cuts a long text to size - 1 characters so that the closing zero fits: size 4 turns "abcdef"
// into "abc". A size of 0 or less writes nothing.
void copy_out(char* buffer, int size, const std::string& text)
{
    if (buffer == nullptr || size <= 0) return;
    const std::size_t n = text.size() < static_cast<std::size_t>(size - 1) ? text.size() : static_cast<std::size_t>(size - 1);
    text.copy(buffer, n);
    buffer[n] = 0;
}

int32_t capped(uint64_t bytes) { return bytes > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(bytes); }

// "X:\" of "X:\...", or "\\server\share\" of "\\server\share\...", at most 260 characters;
// empty when the path has neither.
std::string root_of(const char* path)
{
    const std::string p = path;
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (p.size() >= 3 && letter(p[0]) && p[1] == ':' && p[2] == '\\') return p.substr(0, 3);
    if (p.size() > 2 && p[0] == '\\' && p[1] == '\\') {
        const std::size_t server = p.find('\\', 2);
        if (server == std::string::npos || server == 2) return "";
        const std::size_t share = p.find('\\', server + 1);
        // The result keeps the backslash after the share, so "\\srv\data\a.mid" (server 5, share
        // 10) gives the 11 characters "\\srv\data\", while "\\srv\data" alone gives none.
        if (share == std::string::npos || share == server + 1 || share + 1 > 260) return "";
        return p.substr(0, share + 1);
    }
    return "";
}

} // namespace

int file_open(const char* path, int mode)
{
    int flags = plat::fs::CrtBinary;
    int permission = plat::fs::CrtPermRead;
    // Any mode other than 1 or 2 opens for reading. Mode 1 does not truncate, so a shorter rewrite
    // leaves the old tail in place; file_create empties the file.
    if (mode == 1) {
        flags |= plat::fs::CrtWriteOnly;
        permission = plat::fs::CrtPermWrite;
    } else if (mode == 2) {
        flags |= plat::fs::CrtReadWrite;
        permission = plat::fs::CrtPermRead | plat::fs::CrtPermWrite;
    }
    return plat::fs::crt_open(path, flags, permission);
}

int file_create(const char* path)
{
    return plat::fs::crt_open(path, plat::fs::CrtCreate | plat::fs::CrtTruncate | plat::fs::CrtReadWrite | plat::fs::CrtBinary,
                              plat::fs::CrtPermRead | plat::fs::CrtPermWrite);
}

int file_read(int descriptor, int32_t count, void* buffer)
{
    // A negative count must stop here, because the cast would turn -1 into 4294967295 bytes.
    return count < 0 ? -1 : plat::fs::crt_read(descriptor, buffer, static_cast<uint32_t>(count));
}

int file_write(int descriptor, int32_t count, const void* buffer)
{
    return count < 0 ? -1 : plat::fs::crt_write(descriptor, buffer, static_cast<uint32_t>(count));
}

void file_close(int descriptor) { plat::fs::crt_close(descriptor); }
int file_delete(const char* path) { return plat::fs::crt_unlink(path); }
int file_rename(int, const char* old_path, const char* new_path) { return plat::fs::crt_rename(old_path, new_path); }

int32_t file_size(const char* path)
{
    const plat::fs::FileRef f = plat::fs::file_open(path, plat::fs::AccessRead, plat::fs::ShareRead,
                                                    plat::fs::Disposition::OpenExisting);
    if (!f) return 0;
    uint64_t bytes = 0;
    const bool ok = plat::fs::file_size(f, &bytes);
    plat::fs::file_close(f);
    // An answer of 0 can mean an empty file as well as a failed open or size query.
    return ok ? capped(bytes) : 0;
}

int32_t disk_free_space(const char* path)
{
    const std::string root = root_of(path);
    if (root.empty()) return 0;
    // The newer entry is looked up by name, as on systems that may lack it.
    const plat::ModuleRef kernel = plat::load_module(plat::sys::kKernelModuleName);
    auto entry = kernel ? reinterpret_cast<plat::sys::DiskFreeSpaceExEntry>(plat::module_symbol(kernel, "GetDiskFreeSpaceExA"))
                        : nullptr;
    int32_t answer;
    if (entry != nullptr) {
        uint64_t free_to_caller = 0;
        answer = entry(root.c_str(), &free_to_caller, nullptr, nullptr) != 0 ? capped(free_to_caller) : 0;
    } else {
        answer = disk_free_space_old(root.c_str());
    }
    // The module is released only after the call, since the entry's code lies inside it.
    if (kernel) plat::free_module(kernel);
    return answer;
}

int32_t disk_free_space_old(const char* root)
{
    uint32_t sectors = 0, bytes = 0, free_clusters = 0, total = 0;
    if (plat::sys::disk_free_space_entry(root, &sectors, &bytes, &free_clusters, &total) == 0) return 0;
    if (sectors == 0xFFFF || sectors == 0 || bytes == 0 || free_clusters == 0) return 0;
    // The first factor is widened so that the whole product is 64-bit: 2,000,000 clusters x 8 x
    // 512 is 8,192,000,000 bytes, which is then capped.
    return capped(uint64_t{free_clusters} * sectors * bytes);
}

int disk_info(DiskInfo* record, int drive)
{
    *record = DiskInfo{};
    const char root[4] = {static_cast<char>('a' + drive), ':', '\\', 0};
    uint32_t sectors = 0, bytes = 0, free_clusters = 0, total = 0;
    // The range test comes first, so a root built from a bad drive number never reaches the
    // system. The record was cleared above, so on failure its figures are all zero although the
    // answer is still 1.
    if (drive >= 0 && drive < 26 && plat::sys::disk_free_space_entry(root, &sectors, &bytes, &free_clusters, &total) != 0) {
        record->free_clusters = static_cast<int32_t>(free_clusters > INT32_MAX ? INT32_MAX : free_clusters);
        record->total_clusters = static_cast<int32_t>(total > INT32_MAX ? INT32_MAX : total);
        record->bytes_per_sector = static_cast<int32_t>(bytes);
        record->sectors_per_cluster = static_cast<int32_t>(sectors);
    }
    return 1;
}

// The run-time library's folders are already in the ANSI code page on this system, so the
// conversion from the OEM code page has nothing to do.
int current_folder_ansi(char* buffer, int drive)
{
    const std::string current = plat::fs::current_directory();
    std::string folder;
    // Drive 3 stands for C. If the current folder is on C, that folder is the answer; otherwise it
    // is "C:\", provided the drive has a root. The buffer must hold kPathBufferSize characters.
    if (drive == 0 || (drive >= 1 && drive <= 26 && !current.empty() &&
                       plat::fs::ansi_upper(current[0]) == static_cast<char>('A' + drive - 1))) {
        folder = current;
    } else if (drive >= 1 && drive <= 26 && plat::fs::drive_host_root(static_cast<char>('A' + drive - 1))) {
        folder = std::string(1, static_cast<char>('A' + drive - 1)) + ":\\";
    } else {
        return -1;
    }
    copy_out(buffer, kPathBufferSize, folder);
    return 0;
}

void module_file_name(char* buffer, int size)
{
    copy_out(buffer, size, program_file_override ? *program_file_override : plat::sys::module_file_name());
}

char* get_program_folder(char* buffer, int size)
{
    const std::string path = program_file_override ? *program_file_override : plat::sys::module_file_name();
    const std::size_t slash = path.find_last_of('\\');
    // The cut after the last backslash turns "C:\Seq\app.exe" into "C:\Seq\". A null buffer also
    // answers null.
    if (slash == std::string::npos || buffer == nullptr) return nullptr;
    copy_out(buffer, size, path.substr(0, slash + 1));
    return buffer;
}

void system_folder(char* buffer, int size) { copy_out(buffer, size, plat::system_folder()); }

void set_program_file_name(const char* path)
{
    // The text is copied, so the caller's buffer need not outlive the call.
    if (path != nullptr) program_file_override = path;
    else program_file_override.reset();
}
