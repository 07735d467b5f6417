/*
 * Provides file, folder and search operations with Windows rules on top of POSIX calls. A path is
 * resolved to a host path first; an open then becomes an OpenFile in a process-wide table, and
 * later calls find it through the number in their FileRef. Share modes are kept by comparing the
 * entries of that table, so they bind only opens made through it. Searches are finished lists in a
 * second table, and the crt_ functions map small integers onto FileRefs. A failure shows in the
 * return value, with the reason in the thread's last error.
 */
#include "platform/base/files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/base/error.h"
#include "platform/base/memory.h"
#include "platform/base/paths.h"
#include "platform/base/system.h"

namespace plat::fs {

namespace {

// One open of a file. Reads and writes run outside the table lock on a shared reference,
// so a close from another thread only drops the table's reference; the descriptor is
// closed when the last user lets go.
struct OpenFile {
    // Owned by this object; -1 means there is nothing to close.
    int fd = -1;
    // Access and share mode stay as requested at the open: later opens are compared with both, and
    // reads and writes are checked against the access.
    uint32_t access = 0;
    uint32_t share = 0;
    // Device and inode identify the file itself, so opens through different names or hard links
    // are still recognised as the same file.
    dev_t dev = 0;
    ino_t ino = 0;
    std::string name;  // host name, for the attributes
    // True while O_DIRECT is set on the descriptor. It is atomic because reads and writes run
    // without the table lock and may clear it from two threads.
    std::atomic<bool> direct{false};
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};
using FilePtr = std::shared_ptr<OpenFile>;

// The list is complete when the search is stored; next is the index of the entry that find_next
// hands out, starting at 1 because find_first returns entry 0 itself.
struct Search {
    std::vector<FindData> entries;
    std::size_t next = 0;
};

// Appending is remembered here because file_open has no such mode; crt_write acts on it before
// each write.
struct CrtFile {
    FileRef file;
    bool append = false;
};

struct Tables {
    std::mutex lock;  // files and searches
    HandleTable<FilePtr> files;
    HandleTable<Search> searches;
    std::mutex crt_lock;
    std::map<int, CrtFile> crt;
};

// Built on first use, which C++ makes thread-safe, so calls from other static initialisers find
// the tables ready.
Tables& tables() {
    static Tables t;
    return t;
}

// Returns false so that a bool function can record the error and fail in one statement; functions
// with another result type call it and then return their own empty value.
bool fail(Error e) {
    set_last_error(e);
    return false;
}

// Has to follow the failed call directly, because another library call in between could change
// errno.
bool fail_errno() { return fail(error_from_errno(errno)); }

// Hands out a copy of the shared pointer, which keeps the descriptor open after the lock is
// released. It takes the table lock itself, and std::mutex is not recursive, so it must not be
// called with that lock held; the same goes for stat_open.
FilePtr lookup(FileRef f) {
    Tables& t = tables();
    std::lock_guard g(t.lock);
    if (FilePtr* p = t.files.get(f.v)) return *p;
    fail(Error::InvalidHandle);
    return nullptr;
}

// An open file and its status; null with the last error set.
FilePtr stat_open(FileRef f, struct stat& st) {
    FilePtr file = lookup(f);
    if (file && fstat(file->fd, &st) != 0) {
        fail_errno();
        return nullptr;
    }
    return file;
}

// Counts in units of 100 nanoseconds, so half a second (500,000,000 ns) adds 5,000,000. The sum is
// signed because host times before 1970 are negative; a result below zero becomes 0 instead of
// wrapping to a huge unsigned number.
uint64_t file_time_of(const timespec& ts) {
    const int64_t units = static_cast<int64_t>(ts.tv_sec) * static_cast<int64_t>(sys::kFileTimeUnitsPerSecond) +
                          ts.tv_nsec / 100 + static_cast<int64_t>(sys::kUnixEpochFileTime);
    return units < 0 ? 0 : static_cast<uint64_t>(units);
}

// The first field takes st_ctim, the time of the last inode change, which a chmod moves too.
FileTimes times_of(const struct stat& st) { return {file_time_of(st.st_ctim), file_time_of(st.st_atim), file_time_of(st.st_mtim)}; }

// Looks at the mode bits only: 0444 is read-only, 0644 is not, whoever the caller is.
bool read_only(const struct stat& st) { return (st.st_mode & 0222) == 0; }

// AttrNormal stands alone, only when no other bit applies. A regular file named ".profile" with
// mode 0444 gives archive, read-only and hidden together.
uint32_t attributes_of(const struct stat& st, std::string_view host_name) {
    uint32_t a = 0;
    if (S_ISDIR(st.st_mode)) a |= AttrDirectory;
    else if (S_ISREG(st.st_mode)) a |= AttrArchive;
    if (read_only(st)) a |= AttrReadOnly;
    // A leading dot marks a hidden name. The folder entries "." and ".." are exempt, and an empty
    // name, passed for a root, skips the test.
    if (!host_name.empty() && host_name[0] == '.' && host_name != "." && host_name != "..") a |= AttrHidden;
    return a ? a : AttrNormal;
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is returned.
std::string base_name(const std::string& host) { return host.substr(host.rfind('/') + 1); }

// "/a/b" gives "/a", and "/a" gives "/". Repeated calls therefore end at "/", which is what stops
// the loop in disk_free_space.
std::string parent_of(const std::string& host) {
    const std::size_t cut = host.rfind('/');
    return cut == 0 || cut == std::string::npos ? std::string("/") : host.substr(0, cut);
}

// The folder must not be empty, since back() reads its last character. The test keeps "/" and "x"
// from becoming "//x".
std::string host_join(const std::string& folder, std::string_view name) {
    return folder.back() == '/' ? folder + std::string(name) : folder + "/" + std::string(name);
}

// An open with none of these bits is for information only and takes no part in sharing conflicts.
constexpr uint32_t kDataAccess = AccessRead | AccessWrite | AccessDelete;

// Whether an open's access is refused by another open's share mode.
bool refused(uint32_t access, uint32_t share) {
    return ((access & AccessRead) && !(share & ShareRead)) || ((access & AccessWrite) && !(share & ShareWrite)) ||
           ((access & AccessDelete) && !(share & ShareDelete));
}

// With the table lock held: whether an open of the file does not share deletion.
bool delete_refused_locked(Tables& t, const struct stat& st) {
    // Matching by device and inode finds the file under another name too. Opens without data
    // access do not stand in the way of a deletion.
    bool found = false;
    t.files.for_each([&](uint32_t, FilePtr& f) {
        if (f->dev == st.st_dev && f->ino == st.st_ino && (f->access & kDataAccess) && !(f->share & ShareDelete))
            found = true;
    });
    return found;
}

// The status of a resolved path, a last link followed or not: the look-up's when it took one
// that serves, none when the look-up found nothing (errno ENOENT), else the host's.
bool status_of(const ResolvedPath& r, struct stat& st, bool follow) {
    // A saved status that describes a link cannot answer a call that follows links, so that case
    // goes on to ask the host.
    if (r.status && !(follow && S_ISLNK(r.status->st_mode))) {
        st = *r.status;
        return true;
    }
    if (!r.exists) {
        // stat_path chooses its code from errno, which must therefore be set even though no host
        // call was made.
        errno = ENOENT;
        return false;
    }
    return (follow ? ::stat(r.host.c_str(), &st) : ::lstat(r.host.c_str(), &st)) == 0;
}

// The status of an existing path, or false with PathNotFound / FileNotFound. Without
// `follow` a link is the link itself; with it a dangling link still counts as existing.
bool stat_path(const ResolvedPath& r, struct stat& st, bool follow) {
    if (!r.parent_exists) return fail(Error::PathNotFound);
    if (follow && status_of(r, st, true)) return true;
    if (status_of(r, st, false)) return true;
    // errno comes from the second, non-following attempt; ENOTDIR means that a part above the last
    // name is not a folder.
    return fail(errno == ENOTDIR ? Error::PathNotFound : Error::FileNotFound);
}

// A read that the host refused because of the no-buffering alignment is repeated with
// the cache: true when the descriptor was switched back just now.
bool drop_direct(OpenFile& f) {
    // The exchange lets one caller do the switch. A later EINVAL on the same file finds false and
    // is reported, so the retry in file_read and file_write cannot go on forever.
    if (!f.direct.exchange(false)) return false;
    const int flags = fcntl(f.fd, F_GETFL);
    return flags >= 0 && fcntl(f.fd, F_SETFL, flags & ~O_DIRECT) == 0;
}

// Copies a file's contents, permission bits and times into a target opened with `how`.
bool copy_contents(std::string_view from, std::string_view to, Disposition how) {
    const FileRef src = file_open(from, AccessRead, ShareRead, Disposition::OpenExisting, FlagSequentialScan);
    if (!src) return false;
    // Share mode 0 also covers a copy of a file onto itself: the source is already open for
    // reading, so this open fails with SharingViolation before anything is emptied.
    const FileRef dst = file_open(to, AccessWrite, 0, how, FlagSequentialScan);
    if (!dst) {
        // Saved first because file_close may store a code of its own.
        const Error e = last_error();
        file_close(src);
        return fail(e);
    }
    constexpr uint32_t kBlock = 128 * 1024;  // bytes per copy step
    std::vector<char> buffer(kBlock);
    bool ok = true;
    for (;;) {
        uint32_t got = 0;
        uint32_t put = 0;
        ok = file_read(src, buffer.data(), kBlock, &got);
        // A successful read of 0 bytes is the end of the file, so ok stays true and the copy
        // counts as complete.
        if (!ok || got == 0) break;
        ok = file_write(dst, buffer.data(), got, &put);
        if (!ok) break;
    }
    // The metadata goes on last, through the descriptors: a later write would move the
    // modification time again, and a read-only mode set now does not disturb the writing already
    // done. Failures of these two calls do not fail the copy.
    const FilePtr s = lookup(src);
    const FilePtr d = lookup(dst);
    struct stat st {};
    if (ok && s && d && fstat(s->fd, &st) == 0) {
        const timespec times[2] = {st.st_atim, st.st_mtim};
        fchmod(d->fd, st.st_mode & 07777);
        futimens(d->fd, times);
    }
    const Error e = last_error();
    file_close(src);
    file_close(dst);
    if (ok) return true;
    // a partial copy is not left behind
    if (const auto r = resolve_path(to)) ::unlink(r->host.c_str());
    return fail(e);
}

// '*' any run, '?' one character, letters without regard to case.
bool glob(std::string_view pattern, std::string_view name) {
    // star is the position of the last '*' and mark the place in the name where its run ends. On a
    // mismatch the run grows by one character and matching resumes after the star. With "*ab" and
    // "aab", the 'b' fails on the second 'a', mark moves to 1, and "ab" then matches the rest.
    // Going back to the last star is enough, since an earlier one can gain nothing by growing.
    std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || ansi_upper(pattern[p]) == ansi_upper(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The name is used up, so what remains of the pattern must have been stars: "ab*" matches
    // "ab", "ab?" does not.
    return p == pattern.size();
}

bool name_matches(std::string_view pattern, std::string_view name) {
    if (glob(pattern, name)) return true;
    // the classic rule that lets "x.*" match "x" and so "*.*" match every name
    return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
           glob(pattern.substr(0, pattern.size() - 2), name);
}

// name is the text given to the caller, while host_name is the spelling on disk that decides the
// hidden bit. Folders report size 0 because their st_size depends on the host file system.
FindData find_data(const struct stat& st, std::string name, std::string_view host_name) {
    FindData d;
    d.attributes = attributes_of(st, host_name);
    d.times = times_of(st);
    d.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    d.name = std::move(name);
    return d;
}

// Folding once per entry saves repeating it in each comparison of the sort.
std::string sort_key(std::string_view name) {
    std::string key(name);
    std::transform(key.begin(), key.end(), key.begin(), ansi_upper);
    return key;
}

}  // namespace

// The order of steps matters: refusals that the status can settle come first, then the host open,
// the sharing check, the emptying, and last the table entry. A success also sets the last error,
// to AlreadyExists when CreateAlways or OpenAlways found the file, so a caller can tell it from a
// new one.
FileRef file_open(std::string_view path, uint32_t access, uint32_t share, Disposition disposition, uint32_t flags) {
    const auto how = static_cast<uint32_t>(disposition);
    // The enum can hold any number after a cast, so its range is checked here. TruncateExisting
    // needs write access.
    if (how < 1 || how > 5 || (disposition == Disposition::TruncateExisting && !(access & AccessWrite))) {
        fail(Error::InvalidParameter);
        return {};
    }
    const auto r = resolve_path(path);
    if (!r) return {};
    if (!r->parent_exists) {
        fail(Error::PathNotFound);
        return {};
    }
    struct stat st {};
    // Links are followed, so a dangling link counts as not existing here.
    const bool existed = status_of(*r, st, true);
    const bool truncate =
        existed && (disposition == Disposition::CreateAlways || disposition == Disposition::TruncateExisting);
    // The first rule that applies wins: CreateNew on an existing folder gives AccessDenied, not
    // FileExists.
    Error refusal = Error::Success;
    if (existed && S_ISDIR(st.st_mode)) refusal = Error::AccessDenied;
    else if (existed && disposition == Disposition::CreateNew) refusal = Error::FileExists;
    else if (!existed && (disposition == Disposition::OpenExisting || disposition == Disposition::TruncateExisting))
        refusal = Error::FileNotFound;
    else if (existed && read_only(st) && ((access & AccessWrite) || truncate)) refusal = Error::AccessDenied;
    if (refusal != Error::Success) {
        fail(refusal);
        return {};
    }

    // O_CLOEXEC keeps the descriptor out of programs started later. An open with neither read nor
    // write access gets O_RDONLY, yet file_read still refuses it by the recorded access.
    int oflags = O_CLOEXEC;
    if ((access & AccessRead) && (access & AccessWrite)) oflags |= O_RDWR;
    else if (access & AccessWrite) oflags |= O_WRONLY;
    else oflags |= O_RDONLY;
    // O_EXCL lets the host settle a race: if the file appears after the status check, the open
    // fails with EEXIST, reported as FileExists.
    if (disposition == Disposition::CreateNew) oflags |= O_CREAT | O_EXCL;
    else if (disposition == Disposition::CreateAlways || disposition == Disposition::OpenAlways) oflags |= O_CREAT;
    if (flags & FlagWriteThrough) oflags |= O_DSYNC;
    // The mode matters only when this call creates the file, and the umask is taken off it. A file
    // created as 0444 can still be written through this first descriptor.
    const mode_t mode = (flags & AttrReadOnly) ? 0444 : 0666;
    int fd = ::open(r->host.c_str(), oflags, mode);
    // an open for information only may still have it when reading is not permitted
    if (fd < 0 && errno == EACCES && !(access & (AccessRead | AccessWrite)) && !(oflags & O_CREAT))
        fd = ::open(r->host.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) {
        fail_errno();
        return {};
    }
    // From here the OpenFile owns the descriptor, so the early returns below close it without a
    // call of their own.
    auto file = std::make_shared<OpenFile>();
    file->fd = fd;
    file->access = access;
    file->share = share;
    file->name = base_name(r->host);
    // Asked again through the descriptor, because the file may have been created just now or
    // replaced since the first look.
    struct stat now {};
    if (fstat(fd, &now) != 0) {
        fail_errno();
        return {};
    }
    file->dev = now.st_dev;
    file->ino = now.st_ino;
    // Hosts that cannot bypass their cache (tmpfs) refuse the flag; the file is then buffered.
    if (flags & FlagNoBuffering) {
        const int fl = fcntl(fd, F_GETFL);
        file->direct = fl >= 0 && fcntl(fd, F_SETFL, fl | O_DIRECT) == 0;
    }
    if (flags & FlagSequentialScan) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (flags & FlagRandomAccess) posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);

    Tables& t = tables();
    // Held from the sharing check until the entry is added; otherwise two conflicting opens could
    // both pass before either is listed.
    std::lock_guard g(t.lock);
    bool conflict = false;
    // Sharing is tested both ways: the new access against the other's share mode, and the other's
    // access against the new one. If a reader shares only reading, a second open for writing is
    // refused even when it shares everything itself.
    t.files.for_each([&](uint32_t, FilePtr& other) {
        if (other->dev == file->dev && other->ino == file->ino && (access & kDataAccess) &&
            (other->access & kDataAccess) && (refused(access, other->share) || refused(other->access, share)))
            conflict = true;
    });
    if (conflict) {
        fail(Error::SharingViolation);
        return {};
    }
    // emptied only now, so that a refused open leaves the contents alone
    if (truncate && ((access & AccessWrite) ? ftruncate(fd, 0) : ::truncate(r->host.c_str(), 0)) != 0) {
        fail_errno();
        return {};
    }
    // Id 0 means that the table took no entry; it is also the value of an empty FileRef.
    const uint32_t id = t.files.add(file);
    if (id == 0) {
        fail(Error::TooManyOpenFiles);
        return {};
    }
    const bool found =
        existed && (disposition == Disposition::CreateAlways || disposition == Disposition::OpenAlways);
    set_last_error(found ? Error::AlreadyExists : Error::Success);
    return FileRef{id};
}

// Loops because the host may deliver less than asked. Reaching the end is a success with a smaller
// count: 150 bytes asked of a 100-byte file give true and 100, and the next call gives true and 0.
bool file_read(FileRef f, void* buffer, uint32_t bytes, uint32_t* done) {
    if (done) *done = 0;
    const FilePtr file = lookup(f);
    if (!file) return false;
    if (!(file->access & AccessRead)) return fail(Error::AccessDenied);
    if (bytes > 0 && buffer == nullptr) return fail(Error::InvalidParameter);
    uint32_t total = 0;
    while (total < bytes) {
        const ssize_t n = ::read(file->fd, static_cast<char*>(buffer) + total, bytes - total);
        // An interrupted call is repeated. EINVAL is repeated only if direct access was switched
        // off just now, since otherwise the same call would fail again.
        if (n < 0 && (errno == EINTR || (errno == EINVAL && drop_direct(*file)))) continue;
        if (n < 0) {
            if (done) *done = total;
            return fail_errno();
        }
        if (n == 0) break;
        total += static_cast<uint32_t>(n);
    }
    if (done) *done = total;
    return true;
}

bool file_write(FileRef f, const void* buffer, uint32_t bytes, uint32_t* done) {
    if (done) *done = 0;
    const FilePtr file = lookup(f);
    if (!file) return false;
    if (!(file->access & AccessWrite)) return fail(Error::AccessDenied);
    if (bytes > 0 && buffer == nullptr) return fail(Error::InvalidParameter);
    uint32_t total = 0;
    while (total < bytes) {
        const ssize_t n = ::write(file->fd, static_cast<const char*>(buffer) + total, bytes - total);
        if (n < 0 && (errno == EINTR || (errno == EINVAL && drop_direct(*file)))) continue;
        if (n <= 0) {
            // The bytes already written are reported even on failure; crt_write uses this count to
            // tell a partial write from none.
            if (done) *done = total;
            // A write that accepts nothing would otherwise keep the loop running without progress.
            return n == 0 ? fail(Error::DiskFull) : fail_errno();
        }
        total += static_cast<uint32_t>(n);
    }
    if (done) *done = total;
    return true;
}

// The origin is 0 for the start, 1 for the current position and 2 for the end. The target is
// worked out before the descriptor moves, so a refused seek leaves the position alone: in a
// 10-byte file, -12 from the end gives -2 and NegativeSeek.
bool file_seek(FileRef f, int64_t distance, int origin, uint64_t* position) {
    const FilePtr file = lookup(f);
    if (!file) return false;
    if (origin < 0 || origin > 2) return fail(Error::InvalidParameter);
    int64_t base = 0;
    if (origin == 1) {
        const off_t cur = lseek(file->fd, 0, SEEK_CUR);
        if (cur < 0) return fail_errno();
        base = cur;
    } else if (origin == 2) {
        struct stat st {};
        if (!stat_open(f, st)) return false;
        base = st.st_size;
    }
    // Only a positive distance can overflow, because base is never negative.
    if (distance > 0 && base > INT64_MAX - distance) return fail(Error::InvalidParameter);
    const int64_t target = base + distance;
    if (target < 0) return fail(Error::NegativeSeek);
    // A target past the end is accepted; the file grows only with a later write or file_set_end.
    if (lseek(file->fd, target, SEEK_SET) < 0) return fail_errno();
    if (position) *position = static_cast<uint64_t>(target);
    return true;
}

bool file_size(FileRef f, uint64_t* bytes) {
    struct stat st {};
    if (!stat_open(f, st)) return false;
    if (bytes) *bytes = static_cast<uint64_t>(st.st_size);
    return true;
}

// Cuts or extends the file to the current position: after a seek to 4096 in a 100-byte file it
// becomes 4096 bytes long, the new part reading as zeros.
bool file_set_end(FileRef f) {
    const FilePtr file = lookup(f);
    if (!file) return false;
    if (!(file->access & AccessWrite)) return fail(Error::AccessDenied);
    const off_t at = lseek(file->fd, 0, SEEK_CUR);
    if (at < 0 || ftruncate(file->fd, at) != 0) return fail_errno();
    return true;
}

bool file_flush(FileRef f) {
    const FilePtr file = lookup(f);
    if (!file) return false;
    if (!(file->access & AccessWrite)) return fail(Error::AccessDenied);
    if (fsync(file->fd) != 0) return fail_errno();
    return true;
}

// Removing the entry ends its part in the sharing checks at once, even while another thread is
// still reading through its own reference.
bool file_close(FileRef f) {
    Tables& t = tables();
    std::lock_guard g(t.lock);
    if (!t.files.take(f.v)) return fail(Error::InvalidHandle);
    return true;
}

bool file_times(FileRef f, FileTimes* times) {
    struct stat st {};
    if (!stat_open(f, st)) return false;
    if (times) *times = times_of(st);
    return true;
}

bool file_info(FileRef f, FileInfo* info) {
    struct stat st {};
    const FilePtr file = stat_open(f, st);
    if (!file) return false;
    if (info) {
        // A descriptor has no name, so the hidden bit follows the name at the time of the open,
        // even after a rename.
        info->attributes = attributes_of(st, file->name);
        info->times = times_of(st);
        // The volume serial and the index carry the same device and inode that the sharing checks
        // compare, with the device cut to 32 bits.
        info->volume_serial = static_cast<uint32_t>(st.st_dev);
        info->size = static_cast<uint64_t>(st.st_size);
        info->links = static_cast<uint32_t>(st.st_nlink);
        info->index = st.st_ino;
    }
    return true;
}

bool remove_file(std::string_view path) {
    const auto r = resolve_path(path);
    if (!r) return false;
    struct stat st {};
    // Links are not followed: the link itself is removed, a dangling one included, and its target
    // stays.
    if (!stat_path(*r, st, false)) return false;
    // On the host, unlink depends on the folder's permissions and not on the file's mode, so the
    // read-only rule has to be kept here.
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && read_only(st))) return fail(Error::AccessDenied);
    Tables& t = tables();
    // The lock spans the check and the unlink, so that no open can enter the table between them.
    std::lock_guard g(t.lock);
    if (delete_refused_locked(t, st)) return fail(Error::SharingViolation);
    if (::unlink(r->host.c_str()) != 0) return fail_errno();
    return true;
}

// Tries a host rename first and falls back to copy and delete for a regular file that crosses file
// systems. Links are moved as links in the rename.
bool move_file(std::string_view from, std::string_view to, uint32_t flags) {
    const auto src = resolve_path(from);
    if (!src) return false;
    const auto dst = resolve_path(to);
    if (!dst) return false;
    struct stat s {};
    if (!stat_path(*src, s, false)) return false;
    if (src->is_root) return fail(Error::AccessDenied);
    if (!dst->parent_exists) return fail(Error::PathNotFound);
    std::string target = dst->host;
    struct stat d {};
    const bool target_exists = status_of(*dst, d, false);
    // Comparing names as well as inodes keeps two differently named hard links of one file from
    // being taken for a change of case.
    const bool same = target_exists && d.st_dev == s.st_dev && d.st_ino == s.st_ino && equal_no_case(src->windows, dst->windows);
    if (same) {
        // the same name in other letter case: the new case is the one given
        target = host_join(parent_of(target), ansi_to_utf8(dst->windows.substr(dst->windows.rfind('\\') + 1)));
    } else if (target_exists) {
        if (!(flags & MoveReplaceExisting)) return fail(Error::AlreadyExists);
        // These limits hold even with MoveReplaceExisting. The host's rename would replace a
        // read-only file, or an empty folder with another folder.
        if (S_ISDIR(d.st_mode) || S_ISDIR(s.st_mode) || (S_ISREG(d.st_mode) && read_only(d))) return fail(Error::AccessDenied);
    }
    {
        // This scope ends before the copy below, because copy_contents opens files and file_open
        // takes the same lock.
        Tables& t = tables();
        std::lock_guard g(t.lock);
        if (delete_refused_locked(t, s) || (target_exists && !same && delete_refused_locked(t, d)))
            return fail(Error::SharingViolation);
        if (::rename(src->host.c_str(), target.c_str()) == 0) return true;
        // Only a regular file goes on to the copy; a folder or link that would cross file systems
        // fails with NotSameDevice.
        if (errno != EXDEV || !S_ISREG(s.st_mode)) return fail_errno();
    }
    // another host file system: copy, then remove the source
    const Disposition how = target_exists ? Disposition::CreateAlways : Disposition::CreateNew;
    if (!copy_contents(src->windows, dst->windows, how)) return false;
    Tables& t = tables();
    std::lock_guard g(t.lock);
    // Checked again because the lock was free during the copy and another thread may have opened
    // the source.
    if (delete_refused_locked(t, s)) return fail(Error::SharingViolation);
    if (::unlink(src->host.c_str()) != 0) return fail_errno();
    return true;
}

bool copy_file(std::string_view from, std::string_view to, bool fail_if_exists) {
    return copy_contents(from, to, fail_if_exists ? Disposition::CreateNew : Disposition::CreateAlways);
}

bool create_folder(std::string_view path) {
    constexpr std::size_t kMaxFolderPath = kMaxPath - 12;  // characters; leaves room for an 8.3 name below
    const auto r = resolve_path(path);
    if (!r) return false;
    // The limit counts the resolved Windows path, neither the argument as typed nor the host path.
    if (r->windows.size() > kMaxFolderPath) return fail(Error::FilenameTooLong);
    if (r->is_root || r->exists) return fail(Error::AlreadyExists);
    if (!r->parent_exists) return fail(Error::PathNotFound);
    // Another program may create the folder after the look-up. EEXIST is translated here because
    // error_from_errno would make it FileExists.
    if (::mkdir(r->host.c_str(), 0777) != 0) return fail(errno == EEXIST ? Error::AlreadyExists : error_from_errno(errno));
    return true;
}

bool remove_folder(std::string_view path) {
    const auto r = resolve_path(path);
    if (!r) return false;
    struct stat st {};
    if (!stat_path(*r, st, false)) return false;
    // The status is that of the path itself, so a link to a folder is refused too.
    if (!S_ISDIR(st.st_mode)) return fail(Error::Directory);
    if (r->is_root) return fail(Error::AccessDenied);
    // The host would let an empty current directory be removed. The comparison by device and inode
    // also catches it under another spelling.
    struct stat cwd {};
    const auto here = resolve_path(current_directory());
    if (here && ::stat(here->host.c_str(), &cwd) == 0 && cwd.st_dev == st.st_dev && cwd.st_ino == st.st_ino)
        return fail(Error::SharingViolation);
    // POSIX allows either EEXIST or ENOTEMPTY for a folder that still has entries; both become
    // DirNotEmpty.
    if (::rmdir(r->host.c_str()) != 0) return fail(errno == EEXIST ? Error::DirNotEmpty : error_from_errno(errno));
    return true;
}

uint32_t attributes(std::string_view path) {
    const auto r = resolve_path(path);
    if (!r) return kInvalidAttributes;
    struct stat st {};
    if (!stat_path(*r, st, true)) return kInvalidAttributes;
    // A root passes an empty name, so a dot in the name of the host folder behind it cannot make
    // the root hidden.
    return attributes_of(st, r->is_root ? std::string() : base_name(r->host));
}

// Only the read-only bit is stored, as mode bits. Other attributes are accepted without effect,
// and so is a call on anything but a regular file.
bool set_attributes(std::string_view path, uint32_t attrs) {
    const auto r = resolve_path(path);
    if (!r) return false;
    struct stat st {};
    if (!stat_path(*r, st, true)) return false;
    if (!S_ISREG(st.st_mode)) return true;
    mode_t mode = st.st_mode & 07777;
    // Setting the bit turns 0664 into 0444; clearing it gives write permission back to the owner
    // only, so the result is 0644.
    if (attrs & AttrReadOnly) mode &= static_cast<mode_t>(~0222);
    else if (read_only(st)) mode |= S_IWUSR;
    // An unchanged mode skips chmod, which would fail for a caller who does not own the file.
    if (mode != (st.st_mode & 07777) && ::chmod(r->host.c_str(), mode) != 0) return fail_errno();
    return true;
}

// A missing path leaves its reason as the last error, so a plain test changes that value.
bool exists(std::string_view path) { return attributes(path) != kInvalidAttributes; }

bool is_folder(std::string_view path) {
    const uint32_t a = attributes(path);
    return a != kInvalidAttributes && (a & AttrDirectory);
}

// Reads the whole folder before returning, so files added or removed later do not disturb the
// search. The table lock is taken only to store the finished list.
FindRef find_first(std::string_view pattern, FindData* data) {
    if (pattern.size() >= kMaxPath) {
        fail(Error::FilenameTooLong);
        return {};
    }
    // The separator stays with the folder, so that "C:\*" looks in "C:\" and not in "C:".
    // "C:*.txt" looks in "C:", and a bare "*.txt" in ".".
    std::string folder = ".";
    std::string_view name = pattern;
    const std::size_t cut = pattern.find_last_of("\\/");
    if (cut != std::string_view::npos) {
        folder = std::string(pattern.substr(0, cut + 1));
        name = pattern.substr(cut + 1);
    } else if (pattern.size() >= 2 && pattern[1] == ':') {
        folder = std::string(pattern.substr(0, 2));
        name = pattern.substr(2);
    }
    if (name.empty()) {
        fail(Error::FileNotFound);
        return {};
    }
    for (char c : name) {
        // '*' and '?' are missing from this set because they are wildcards here; temp_file_name
        // rejects them.
        if (static_cast<unsigned char>(c) < 0x20 || std::strchr("<>:\"|", c) != nullptr) {
            fail(Error::InvalidName);
            return {};
        }
    }
    const auto r = resolve_path(folder);
    if (!r) return {};
    struct stat st {};
    if (!r->exists || ::stat(r->host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        fail(Error::PathNotFound);
        return {};
    }
    DIR* dir = opendir(r->host.c_str());
    if (dir == nullptr) {
        fail_errno();
        return {};
    }
    struct Entry {
        std::string key;
        std::string host_name;
        FindData data;
    };
    std::vector<Entry> found;
    while (const dirent* e = readdir(dir)) {
        const std::string_view host_name = e->d_name;
        // These two come at a position the host chooses, so they are skipped here and put in front
        // after the sort.
        if (host_name == "." || host_name == "..") continue;
        std::string ansi = utf8_to_ansi(host_name);
        if (!name_matches(name, ansi)) continue;
        const std::string full = host_join(r->host, host_name);
        struct stat es {};
        // A dangling link fails the first call and is listed with its own status.
        if (::stat(full.c_str(), &es) != 0 && ::lstat(full.c_str(), &es) != 0) continue;  // gone meanwhile
        std::string key = sort_key(ansi);
        found.push_back({std::move(key), std::string(host_name), find_data(es, std::move(ansi), host_name)});
    }
    closedir(dir);
    // readdir promises no order. Names that differ only in case are ordered by their exact text,
    // and host names that convert to the same ANSI text by the host spelling, so equal contents
    // give an equal list.
    std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) {
        if (a.key != b.key) return a.key < b.key;
        if (a.data.name != b.data.name) return a.data.name < b.data.name;
        return a.host_name < b.host_name;
    });
    Search search;
    // A root lists no "." or "..". Elsewhere they must match the pattern like other names: "*"
    // shows them, "*.txt" does not.
    if (!r->is_root) {
        for (const char* dot : {".", ".."}) {
            struct stat ds {};
            if (name_matches(name, dot) && ::stat(host_join(r->host, dot).c_str(), &ds) == 0)
                search.entries.push_back(find_data(ds, dot, dot));
        }
    }
    for (auto& e : found) search.entries.push_back(std::move(e.data));
    if (search.entries.empty()) {
        fail(Error::FileNotFound);
        return {};
    }
    if (data) *data = search.entries[0];
    search.next = 1;
    Tables& t = tables();
    std::lock_guard g(t.lock);
    const uint32_t id = t.searches.add(std::move(search));
    if (id == 0) fail(Error::TooManyOpenFiles);
    return FindRef{id};
}

bool find_next(FindRef search, FindData* data) {
    Tables& t = tables();
    // Held while the entry is copied, because s points into the table and a find_close on another
    // thread could remove it.
    std::lock_guard g(t.lock);
    Search* s = t.searches.get(search.v);
    if (s == nullptr) return fail(Error::InvalidHandle);
    // NoMoreFiles is the normal end of a search, and repeated calls keep giving it.
    if (s->next >= s->entries.size()) return fail(Error::NoMoreFiles);
    if (data) *data = s->entries[s->next];
    ++s->next;
    return true;
}

bool find_close(FindRef search) {
    Tables& t = tables();
    std::lock_guard g(t.lock);
    if (!t.searches.take(search.v)) return fail(Error::InvalidHandle);
    return true;
}

bool disk_free_space(std::string_view path, DiskSpace* space) {
    const auto r = resolve_path(path);
    if (!r) return false;
    std::string host = r->host;
    struct statvfs v {};
    // A path that does not exist yet is answered by its nearest existing parent: if only "/a"
    // exists, "/a/b/c" is tried, then "/a/b", then "/a".
    while (statvfs(host.c_str(), &v) != 0) {
        if (host == "/" || (errno != ENOENT && errno != ENOTDIR)) return fail_errno();
        host = parent_of(host);
    }
    if (space) {
        // The block counts of statvfs are in units of f_frsize; f_bsize serves where the host
        // leaves that 0.
        const uint64_t unit = v.f_frsize ? v.f_frsize : v.f_bsize;
        // The cluster fields have 32 bits, so larger counts stop at 0xFFFFFFFF instead of
        // wrapping; the byte totals stay exact.
        const auto cap = [](uint64_t n) { return static_cast<uint32_t>(std::min<uint64_t>(n, 0xFFFFFFFF)); };
        space->free_to_caller = uint64_t{v.f_bavail} * unit;
        space->total = uint64_t{v.f_blocks} * unit;
        space->total_free = uint64_t{v.f_bfree} * unit;
        space->bytes_per_sector = 512;
        // A unit of 4096 gives 8 sectors per cluster, and 1 GiB free then counts as 262144
        // clusters. The minimum of 1 keeps the divisions below from dividing by zero.
        space->sectors_per_cluster = cap(std::max<uint64_t>(unit / 512, 1));
        space->free_clusters = cap(space->total_free / (uint64_t{space->sectors_per_cluster} * 512));
        space->total_clusters = cap(space->total / (uint64_t{space->sectors_per_cluster} * 512));
    }
    return true;
}

std::string temp_folder() {
    std::string host = "/tmp";
    struct stat st {};
    // TMPDIR counts only when it is an absolute path to an existing folder; otherwise "/tmp"
    // stays.
    if (const char* env = getenv("TMPDIR"); env && env[0] == '/' && ::stat(env, &st) == 0 && S_ISDIR(st.st_mode))
        host = env;
    std::string folder = host_to_windows(host).value_or(std::string());
    // The closing backslash lets a caller append a file name directly; an empty result stays
    // empty.
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    return folder;
}

std::optional<std::string> temp_file_name(std::string_view folder, std::string_view prefix, uint32_t unique,
                                          uint32_t* used) {
    // A name takes at most 3 prefix characters, 4 hex digits and 4 for ".tmp", which is 11, plus
    // the separator.
    constexpr std::size_t kNameRoom = 14;  // characters the name takes below the folder
    const auto r = resolve_path(folder);
    if (!r) return std::nullopt;
    struct stat st {};
    if (!r->exists || ::stat(r->host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        fail(Error::PathNotFound);
        return std::nullopt;
    }
    if (r->windows.size() > kMaxPath - kNameRoom) {
        fail(Error::FilenameTooLong);
        return std::nullopt;
    }
    const std::string_view head = prefix.substr(0, std::min<std::size_t>(prefix.size(), 3));
    for (char c : head) {
        if (static_cast<unsigned char>(c) < 0x20 || std::strchr("<>:\"|?*\\/", c) != nullptr) {
            fail(Error::InvalidName);
            return std::nullopt;
        }
    }
    const std::string base = r->windows.back() == '\\' ? r->windows : r->windows + "\\";
    const auto name_of = [&](uint32_t u) {
        // Both callers pass at most 0xFFFF, so four digits and the terminator fit.
        char hex[8];
        std::snprintf(hex, sizeof hex, "%X", u);
        return std::string(head) + hex + ".tmp";
    };
    // A number from the caller only forms a name: no file is created and none is looked for.
    // Prefix "report" with 0x1A2B gives "rep1A2B.tmp".
    if ((unique & 0xFFFF) != 0) {
        if (used) *used = unique & 0xFFFF;
        return base + name_of(unique & 0xFFFF);
    }
    // Numbers start from a per-process point so that parallel programs rarely collide;
    // the exclusive create settles any collision.
    static std::atomic<uint32_t> next{static_cast<uint32_t>(getpid()) * 7919u + static_cast<uint32_t>(time(nullptr))};
    const uint32_t start = next.fetch_add(1);
    for (uint32_t tries = 0; tries < 0xFFFF; ++tries) {
        // Maps the counter to 1 through 0xFFFF and never to 0, which as an argument means that a
        // number is to be chosen: 65534 gives 65535, and 65535 gives 1.
        const uint32_t u = (start + tries) % 0xFFFF + 1;
        const std::string name = name_of(u);
        const int fd = ::open(host_join(r->host, ansi_to_utf8(name)).c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        // Only a taken name is worth another number; other errors would most likely repeat, so
        // they end the search.
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            fail_errno();
            return std::nullopt;
        }
        ::close(fd);
        // The empty file stays on disk to reserve the name, and removing it is left to the caller.
        if (used) *used = u;
        return base + name;
    }
    fail(Error::FileExists);
    return std::nullopt;
}

namespace {

// Returns a copy, so crt_lock is free again before the file operation, which takes the other lock.
// If the file is closed in between, that operation finds the FileRef missing.
std::optional<CrtFile> crt_file(int fd) {
    Tables& t = tables();
    std::lock_guard g(t.crt_lock);
    const auto it = t.crt.find(fd);
    if (it == t.crt.end()) {
        fail(Error::InvalidHandle);
        return std::nullopt;
    }
    return it->second;
}

}  // namespace

int crt_open(std::string_view path, int oflag, int pmode) {
    const int mode = oflag & 3;
    if (mode == 3) {
        fail(Error::InvalidParameter);
        return -1;
    }
    const uint32_t access = mode == CrtReadOnly ? AccessRead : mode == CrtWriteOnly ? AccessWrite : AccessRead | AccessWrite;
    Disposition how = Disposition::OpenExisting;
    // CreateNew is tested first, so exclusive wins over truncate. The exclusive flag has no effect
    // without the create flag.
    if ((oflag & CrtCreate) && (oflag & CrtExclusive)) how = Disposition::CreateNew;
    else if ((oflag & CrtCreate) && (oflag & CrtTruncate)) how = Disposition::CreateAlways;
    else if (oflag & CrtCreate) how = Disposition::OpenAlways;
    else if (oflag & CrtTruncate) how = Disposition::TruncateExisting;
    // The permission argument counts only when creating; without the write permission the new file
    // becomes read-only.
    const uint32_t attrs = (oflag & CrtCreate) && !(pmode & CrtPermWrite) ? uint32_t{AttrReadOnly} : 0u;
    // Deletion is not shared, so remove_file and move_file refuse the file while it is open here.
    const FileRef f = file_open(path, access, ShareRead | ShareWrite, how, attrs);
    if (!f) return -1;
    Tables& t = tables();
    std::lock_guard g(t.crt_lock);
    // 0, 1 and 2 are by convention the standard streams, so numbering starts at 3 and takes the
    // lowest free number.
    int fd = 3;
    while (t.crt.count(fd)) ++fd;
    t.crt[fd] = CrtFile{f, (oflag & CrtAppend) != 0};
    return fd;
}

int crt_read(int fd, void* buffer, uint32_t bytes) {
    const auto c = crt_file(fd);
    uint32_t done = 0;
    // The request is capped because the count is returned as an int, where -1 means failure.
    if (!c || !file_read(c->file, buffer, std::min<uint32_t>(bytes, INT_MAX), &done)) return -1;
    return static_cast<int>(done);
}

int crt_write(int fd, const void* buffer, uint32_t bytes) {
    const auto c = crt_file(fd);
    uint32_t done = 0;
    // In append mode each write first moves to the current end, whatever seeks came before.
    if (!c || (c->append && !file_seek(c->file, 0, 2))) return -1;
    // A write that fails partway returns its count as a success; -1 is kept for the case that
    // nothing was written.
    if (!file_write(c->file, buffer, std::min<uint32_t>(bytes, INT_MAX), &done) && done == 0) return -1;
    return static_cast<int>(done);
}

int64_t crt_lseek(int fd, int64_t offset, int origin) {
    const auto c = crt_file(fd);
    uint64_t at = 0;
    if (!c || !file_seek(c->file, offset, origin, &at)) return -1;
    return static_cast<int64_t>(at);
}

int crt_close(int fd) {
    // The entry is erased under crt_lock, and the file is closed only after that scope ends, so
    // the two table locks are never held together.
    FileRef f;
    {
        Tables& t = tables();
        std::lock_guard g(t.crt_lock);
        const auto it = t.crt.find(fd);
        if (it == t.crt.end()) {
            fail(Error::InvalidHandle);
            return -1;
        }
        f = it->second.file;
        t.crt.erase(it);
    }
    return file_close(f) ? 0 : -1;
}

int crt_unlink(std::string_view path) { return remove_file(path) ? 0 : -1; }

// Without flags an existing target is not replaced, though a change of letter case in the same
// name still works.
int crt_rename(std::string_view from, std::string_view to) { return move_file(from, to, 0) ? 0 : -1; }

}  // namespace plat::fs
