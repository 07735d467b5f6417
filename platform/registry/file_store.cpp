/*
 * Keeps an in-memory tree in step with a text file that several processes share. A refresh
 * compares the file's stat data with what was last loaded and, on a difference, reads and parses
 * the file; the outcome is a new tree, an empty one after a damaged file was moved away, or a
 * state in which changes are refused. A change runs as begin_change, edits to the tree, commit,
 * end_change, with the lock held throughout. The held descriptor and the recorded identity are
 * replaced together, and they decide whether the next refresh reads again.
 */
#include "platform/registry/file_store.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/registry/store_text.h"

namespace plat::reg {

namespace {

constexpr int kMaxSetAside = 100000;  // numbered names tried before giving up

int64_t ns(const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

// A bare name gives ".", "/a" gives "/" and "/a/b" gives "/a".
std::string parent_folder(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// mkdir -p; true when the folder exists afterwards.
bool make_folders(const std::string& folder) {
    struct stat st;
    if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    // The recursion ends at "/" or ".", which are their own parents.
    if (folder != parent_folder(folder) && !make_folders(parent_folder(folder))) return false;
    // Another process may make the folder between the stat and the mkdir, so EEXIST counts as
    // success.
    return mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST;
}

// A write may take fewer bytes than asked for, so it goes on from where the last one stopped. On
// failure errno is left for the caller.
bool write_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

bool read_all(int fd, std::string& out) {
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buf, size_t(n));
    }
}

// Gives the file a new, unused name beside it without ever replacing another file.
bool move_aside(const std::string& path, std::string& new_path, int& err) {
    for (int n = 1; n <= kMaxSetAside; ++n) {
        new_path = path + ".damaged-" + std::to_string(n);
        // link fails when the new name exists, so it claims the name without a gap between test
        // and use. Until the unlink the file has both names, and no moment leaves it without one.
        if (link(path.c_str(), new_path.c_str()) == 0) {
            if (::unlink(path.c_str()) == 0) return true;
            // Saved first, since the unlink that undoes the new name may change errno.
            err = errno;
            ::unlink(new_path.c_str());
            return false;
        }
        if (errno == EEXIST) continue;
        // file systems without hard links: a rename that refuses to replace
        if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, new_path.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno == EEXIST) continue;
        err = errno;
        return false;
    }
    err = EEXIST;
    return false;
}

}  // namespace

FileStore::FileStore(std::string path) : path_(std::move(path)) {}

FileStore::~FileStore() {
    if (held_fd_ >= 0) ::close(held_fd_);
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

FileStore::Identity FileStore::identity_of(const struct stat& st) {
    Identity id;
    id.exists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtime_ns = ns(st.st_mtim);
    id.ctime_ns = ns(st.st_ctim);
    return id;
}

// A missing file is a valid state: an identity that doesn't exist, with err 0. Other failures give
// the same identity with err set, so callers must look at both.
FileStore::Identity FileStore::current_identity(int* err) const {
    struct stat st;
    *err = 0;
    if (stat(path_.c_str(), &st) == 0) return identity_of(st);
    if (errno != ENOENT) *err = errno;
    return Identity{};
}

void FileStore::refresh(Tree& tree) {
    int err = 0;
    Identity now = current_identity(&err);
    // a file that cannot even be looked at is reported once, not on every call
    if (now == loaded_ && (err == 0 || refused_)) return;
    // A read only looks; the lock is taken so that a damaged file is judged and set aside by
    // one process at a time. Without a lock (say, a read-only folder) the read goes on alone.
    bool take = !locked_;
    // begin_change calls this with the lock already held and needs it until end_change, so only a
    // lock taken here is released here.
    if (take) lock();
    load(tree);
    if (take) unlock();
}

void FileStore::load(Tree& tree) {
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        Tree empty;
        adopt(tree, empty);
        hold(-1, Identity{});
        refused_ = false;
        return;
    }
    std::string text;
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !read_all(fd, text)) {
        // The reason is read at once, because the stat in current_identity may overwrite errno.
        std::string reason = std::strerror(errno);
        int err = 0;
        refuse(fd, current_identity(&err),
               "The settings store " + path_ + " cannot be read (" + reason +
                   "); changes to settings are refused until it can be read.");
        Tree empty;
        adopt(tree, empty);
        return;
    }
    // The identity is that of the opened descriptor, taken before the read. If the path is given a
    // newer file meanwhile, the next refresh sees a difference and loads that one.
    Identity id = identity_of(st);
    Tree fresh;
    TextProblem problem;
    if (!parse_store(text, fresh, problem)) {
        set_aside(tree, fd, id, "line " + std::to_string(problem.line) + ": " + problem.what);
        return;
    }
    adopt(tree, fresh);
    hold(fd, id);
    refused_ = false;
}

void FileStore::set_aside(Tree& tree, int fd, const Identity& id, const std::string& problem) {
    Tree empty;
    adopt(tree, empty);
    std::string moved_to;
    int err = 0;
    if (move_aside(path_, moved_to, err)) {
        ::close(fd);
        // The path is empty now, and recording "no file" makes the next refresh find nothing new.
        hold(-1, Identity{});
        refused_ = false;
        report("The settings store " + path_ + " is damaged (" + problem + "); it was set aside as " + moved_to +
               " and a new one was started.");
        return;
    }
    refuse(fd, id,
           "The settings store " + path_ + " is damaged (" + problem + ") and could not be set aside (" +
               std::strerror(err) + "); changes to settings are refused until it is mended or removed.");
}

// Recording the identity of the refused file keeps later refreshes from loading and reporting it
// again until it changes.
void FileStore::refuse(int fd, const Identity& id, const std::string& message) {
    hold(fd, id);
    refused_ = true;
    report(message);
}

// Takes over the descriptor and closes the one held before; callers must not close fd afterwards.
void FileStore::hold(int fd, const Identity& id) {
    if (held_fd_ >= 0 && held_fd_ != fd) ::close(held_fd_);
    held_fd_ = fd;
    loaded_ = id;
}

void FileStore::report(std::string message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    messages_.push_back(std::move(message));
}

// The lock is on a file of its own because commit replaces the store by a rename: a lock on the
// old inode would not hold off a process that opens the new one.
Error FileStore::lock() {
    if (lock_fd_ < 0) {
        std::string lock_path = path_ + ".lock";
        lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (lock_fd_ < 0) return error_from_errno(errno);
    }
    while (flock(lock_fd_, LOCK_EX) != 0)
        if (errno != EINTR) return error_from_errno(errno);
    locked_ = true;
    return Error::Success;
}

void FileStore::unlock() {
    if (!locked_) return;
    flock(lock_fd_, LOCK_UN);
    locked_ = false;
}

// May return an error with the lock held, as it does for a refused store, so end_change must
// follow in every case. The folder comes first because the lock file lies in it.
Error FileStore::begin_change(Tree& tree) {
    if (!make_folders(parent_folder(path_))) return error_from_errno(errno);
    if (Error e = lock(); e != Error::Success) return e;
    refresh(tree);
    return refused_ ? Error::RegistryCorrupt : Error::Success;
}

void FileStore::end_change() { unlock(); }

Error FileStore::commit(Tree& tree) {
    std::string tmp = path_ + ".tmp";
    std::string text = format_store(tree);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    struct stat st;
    // The order matters: the bytes are synced before the rename gives them the store's name, and
    // fstat comes last because a rename can alter the change time that the identity includes.
    bool ok = fd >= 0 && write_all(fd, text) && fsync(fd) == 0 && rename(tmp.c_str(), path_.c_str()) == 0 &&
              fstat(fd, &st) == 0;
    if (!ok) {
        Error e = error_from_errno(errno);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(tmp.c_str());
        }
        // memory goes back to what the file holds
        load(tree);
        return e;
    }
    // the rename is only durable once the folder is synced; a file system that cannot sync
    // a folder still has the complete file in place
    int dir = ::open(parent_folder(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        ::close(dir);
    }
    // The new file's identity is recorded, so the next refresh doesn't read back what was just
    // written.
    hold(fd, identity_of(st));
    ++writes_;
    return Error::Success;
}

std::vector<std::string> FileStore::take_messages() { return std::exchange(messages_, {}); }

}  // namespace plat::reg
