#pragma once
// Files and the file system with the classic semantics, over the host's POSIX calls.
// Every path is a Windows path, mapped to the host as platform/base/paths.h describes;
// every failing call sets the last error and answers false, a null handle, -1 or
// kInvalidAttributes.
//
// Handles (FileRef, FindRef) are 32-bit generation-tagged ids; a closed or stale one is
// refused with InvalidHandle. Sharing is enforced between the opens of this process, as
// the classic system enforced it between all opens: a file is known by device and inode,
// and an open is refused with SharingViolation when its access is not shared by an earlier
// open or its share mode does not allow an earlier open's access. Opens without read,
// write or delete access neither conflict nor restrict. Deleting or renaming a file needs
// every open of it to share deletion.
//
// Attributes are derived from the host: Directory for folders, Archive for files,
// ReadOnly when no write permission bit is set (checked by this layer, so it holds for
// every user), Hidden for names that start with '.', Normal when nothing else applies.
// The read-only attribute of a folder is not stored (setting it is ignored), because a
// folder without write permission could not take new files on the host.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plat::fs {

struct FileRef {
    uint32_t v = 0;
    explicit operator bool() const { return v != 0; }
    friend bool operator==(FileRef, FileRef) = default;
};

struct FindRef {
    uint32_t v = 0;
    explicit operator bool() const { return v != 0; }
    friend bool operator==(FindRef, FindRef) = default;
};

// Access, share and flag bits keep the classic numbers.
enum : uint32_t {
    AccessRead = 0x80000000,
    AccessWrite = 0x40000000,
    AccessDelete = 0x00010000,
};
enum : uint32_t {
    ShareRead = 0x1,
    ShareWrite = 0x2,
    ShareDelete = 0x4,
};
enum class Disposition : uint32_t {
    CreateNew = 1,         // FileExists when it exists
    CreateAlways = 2,      // an existing file is emptied
    OpenExisting = 3,      // FileNotFound when it is missing
    OpenAlways = 4,
    TruncateExisting = 5,  // needs write access
};
enum : uint32_t {
    AttrReadOnly = 0x01,
    AttrHidden = 0x02,
    AttrSystem = 0x04,
    AttrDirectory = 0x10,
    AttrArchive = 0x20,
    AttrNormal = 0x80,
    FlagWriteThrough = 0x80000000,    // each write reaches the disk (O_DSYNC)
    FlagNoBuffering = 0x20000000,     // bypass the host cache when the host allows it
    FlagRandomAccess = 0x10000000,    // access-pattern hints for the host
    FlagSequentialScan = 0x08000000,
};
inline constexpr uint32_t kInvalidAttributes = 0xFFFFFFFF;

// Opens or creates a file. `flags` holds the Flag* hints and, for a new file, AttrReadOnly.
// On success the last error is AlreadyExists when CreateAlways or OpenAlways found the
// file, Success otherwise. Folders are refused with AccessDenied, and so are write access,
// CreateAlways and TruncateExisting on a read-only file. An open with no access bits can
// ask for sizes, times and information only.
FileRef file_open(std::string_view path, uint32_t access, uint32_t share, Disposition disposition,
                  uint32_t flags = 0);
// Reads up to `bytes`; `done` gets the count (0 at the end of the file, which is success).
bool file_read(FileRef file, void* buffer, uint32_t bytes, uint32_t* done);
// Writes `bytes`; `done` gets the count written, also when the disk filled up (DiskFull).
bool file_write(FileRef file, const void* buffer, uint32_t bytes, uint32_t* done);
// Origin 0 from the start, 1 from the current position, 2 from the end. A position before
// the start is refused with NegativeSeek; positions past the end are allowed.
bool file_seek(FileRef file, int64_t distance, int origin, uint64_t* position = nullptr);
bool file_size(FileRef file, uint64_t* bytes);
// Ends the file at the current position: truncates it or extends it with zeros.
bool file_set_end(FileRef file);
bool file_flush(FileRef file);
bool file_close(FileRef file);

// File times: 100-ns units since 1601-01-01 UTC (see platform/base/system.h for conversions).
struct FileTimes {
    uint64_t created = 0;   // the host's status-change time, the nearest it keeps
    uint64_t accessed = 0;
    uint64_t written = 0;
};
bool file_times(FileRef file, FileTimes* times);

struct FileInfo {
    uint32_t attributes = 0;
    FileTimes times;
    uint32_t volume_serial = 0;  // the host device number
    uint64_t size = 0;           // bytes
    uint32_t links = 0;
    uint64_t index = 0;          // the host inode number
};
bool file_info(FileRef file, FileInfo* info);

// ---- by name ----

// Folders give AccessDenied, and so do read-only files.
bool remove_file(std::string_view path);
enum : uint32_t {
    MoveReplaceExisting = 0x1,
    MoveCopyAllowed = 0x2,   // accepted: files are always copied between host file systems
    MoveWriteThrough = 0x8,  // accepted
};
// Moves or renames a file or folder. An existing target fails with AlreadyExists unless
// MoveReplaceExisting is given (a folder or read-only target is never replaced). A target
// that names the source in other letter case renames it to that case.
bool move_file(std::string_view from, std::string_view to, uint32_t flags = 0);
// Copies contents, the read-only attribute and the written time. With fail_if_exists an
// existing target fails with FileExists; a read-only target is never overwritten.
bool copy_file(std::string_view from, std::string_view to, bool fail_if_exists);
// AlreadyExists when the name exists, PathNotFound when the folder above is missing,
// FilenameTooLong above 248 characters (room for an 8.3 name below it).
bool create_folder(std::string_view path);
// DirNotEmpty when it holds anything; SharingViolation for the current directory.
bool remove_folder(std::string_view path);
// kInvalidAttributes (FileNotFound or PathNotFound) when the path does not exist.
uint32_t attributes(std::string_view path);
// Only AttrReadOnly has an effect (on files); the call succeeds for any existing path, so
// setting AttrNormal tests existence.
bool set_attributes(std::string_view path, uint32_t attributes);
bool exists(std::string_view path);
bool is_folder(std::string_view path);

// ---- folder listing ----

struct FindData {
    uint32_t attributes = 0;
    FileTimes times;
    uint64_t size = 0;  // bytes; 0 for folders
    std::string name;   // as stored on disk, in CP1252
};
// Lists the names in a folder that match a pattern of '*' (any run) and '?' (one
// character), without regard to case; a pattern ending in ".*" also matches names without
// that dot, so "*.*" matches every name. Below a drive root "." and ".." come first when
// the pattern matches them; the other names follow sorted without regard to case (then by
// byte). The listing is taken when the search starts. FileNotFound when nothing matches,
// PathNotFound when the folder does not exist.
FindRef find_first(std::string_view pattern, FindData* data);
// NoMoreFiles after the last name.
bool find_next(FindRef search, FindData* data);
bool find_close(FindRef search);

// ---- disks and temporary files ----

struct DiskSpace {
    uint64_t free_to_caller = 0;  // bytes
    uint64_t total = 0;           // bytes
    uint64_t total_free = 0;      // bytes
    uint32_t bytes_per_sector = 512;
    uint32_t sectors_per_cluster = 0;
    uint32_t free_clusters = 0;   // capped at 0xFFFFFFFF
    uint32_t total_clusters = 0;  // capped at 0xFFFFFFFF
};
// The space of the host file system that holds the path (or the nearest folder above it
// that exists, so a drive letter's root and a name about to be created both work).
bool disk_free_space(std::string_view path, DiskSpace* space);
// The host's $TMPDIR (or /tmp) as a Windows path with the trailing backslash; empty when
// no mapped drive holds it.
std::string temp_folder();
// folder\ + the first three characters of prefix + the unique number in hex + ".tmp". Only
// the low 16 bits of `unique` count. When they are 0 a free number is chosen and the file
// is created empty; otherwise the name is only made. `used` gets the number.
std::optional<std::string> temp_file_name(std::string_view folder, std::string_view prefix, uint32_t unique,
                                          uint32_t* used = nullptr);

// ---- run-time-library descriptors over the same files ----

// Open flags and permissions with the classic numbers. Every descriptor is binary; the
// text flag is accepted and changes nothing. Descriptors share reading and writing.
enum : int {
    CrtReadOnly = 0x0000,
    CrtWriteOnly = 0x0001,
    CrtReadWrite = 0x0002,
    CrtAppend = 0x0008,
    CrtCreate = 0x0100,
    CrtTruncate = 0x0200,
    CrtExclusive = 0x0400,
    CrtText = 0x4000,
    CrtBinary = 0x8000,
};
enum : int {
    CrtPermWrite = 0x0080,
    CrtPermRead = 0x0100,
};
// A descriptor (3 and up, the lowest free) or -1.
int crt_open(std::string_view path, int oflag, int pmode = CrtPermRead | CrtPermWrite);
int crt_read(int fd, void* buffer, uint32_t bytes);         // count or -1
int crt_write(int fd, const void* buffer, uint32_t bytes);  // count or -1
int64_t crt_lseek(int fd, int64_t offset, int origin);      // new position or -1
int crt_close(int fd);                                      // 0 or -1
int crt_unlink(std::string_view path);                      // 0 or -1
int crt_rename(std::string_view from, std::string_view to); // 0 or -1; never replaces

}  // namespace plat::fs
