#pragma once
// The registry's file: one text file (store_text.h) shared by every process that uses it.
//
// Invariants:
// - The file is never changed in place. A change writes the whole tree to "<file>.tmp",
//   syncs it and renames it over the file, so a crash or a kill at any moment leaves either
//   the old or the new store, never a damaged one.
// - Every change is a read-modify-write under an exclusive flock on "<file>.lock": the file is
//   re-read first when another process replaced it, so no process's change is lost.
// - The tree is re-read whenever the file differs (device, inode, size, modification and
//   change time) from the one last read or written. The last file stays open, so its inode
//   number cannot be handed to a newer file while we compare against it.
// - A file that cannot be parsed is set aside as "<file>.damaged-<n>" (never overwritten,
//   never deleted) and the store starts empty; when it cannot be set aside, or cannot be
//   read at all, every change is refused until the file is mended or removed.
// Not thread-safe: the registry holds its mutex around every call.

#include <cstdint>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/base/error.h"
#include "platform/registry/tree.h"

namespace plat::reg {

class FileStore {
public:
    explicit FileStore(std::string path);
    ~FileStore();
    FileStore(const FileStore&) = delete;
    FileStore& operator=(const FileStore&) = delete;

    const std::string& path() const { return path_; }

    // Brings the tree up to date with the file when the file changed since the last read.
    void refresh(Tree& tree);

    // A change: begin takes the lock and refreshes (RegistryCorrupt while changes are
    // refused); commit writes the tree through; end releases the lock. A failed commit
    // re-reads the file into the tree, so the tree matches what is stored.
    Error begin_change(Tree& tree);
    Error commit(Tree& tree);
    void end_change();
    // The times commit wrote the file.
    uint64_t writes() const { return writes_; }

    // Messages for the user about the file (damage, set-aside, refusal), oldest first;
    // taking them clears the list.
    std::vector<std::string> take_messages();

private:
    struct Identity {
        bool exists = false;
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        int64_t mtime_ns = 0;
        int64_t ctime_ns = 0;
        bool operator==(const Identity&) const = default;
    };

    static Identity identity_of(const struct stat& st);
    Identity current_identity(int* err) const;
    void load(Tree& tree);
    void set_aside(Tree& tree, int fd, const Identity& id, const std::string& problem);
    void refuse(int fd, const Identity& id, const std::string& message);
    void hold(int fd, const Identity& id);
    void report(std::string message);
    Error lock();
    void unlock();

    std::string path_;
    int lock_fd_ = -1;
    bool locked_ = false;
    int held_fd_ = -1;    // the file last read or written
    Identity loaded_;     // its identity; exists = false when there was no file
    bool refused_ = false;
    std::vector<std::string> messages_;
    uint64_t writes_ = 0;
};

}  // namespace plat::reg
