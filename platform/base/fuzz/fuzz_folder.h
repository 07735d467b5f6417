#pragma once
// The folder through which a fuzz target hands its input to a reader of files: one folder of
// this process ("lumisel-fuzz-PID"), made at the first use under the caller's temporary folder
// (TMPDIR), else in the host's memory file system when it has one, else in /tmp. The folder
// and what it holds go when the run ends; a target removes what it wrote after each input.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>
#include "platform/base/paths.h"

namespace fuzz_folder {

// Removes a folder and everything below it.
inline void remove_tree(const std::string& host)
{
    if (DIR* dir = opendir(host.c_str())) {
        while (const dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            const std::string path = host + "/" + name;
            struct stat st {};
            if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                remove_tree(path);
            else
                unlink(path.c_str());
        }
        closedir(dir);
    }
    rmdir(host.c_str());
}

// Set before the folder's first use by a target whose reader writes its files out at once
// (renames over a file, syncs): the folder then goes to the host's memory file system, when it
// has one, whatever TMPDIR says, since a disk would make each input wait for the writes.
inline bool& memory_wanted()
{
    static bool wanted = false;
    return wanted;
}

// The temporary folder of the environment (TMPDIR), else the host's memory file system when
// it has one, else /tmp; no separator at the end.
inline std::string base()
{
    const bool shm = access("/dev/shm", W_OK | X_OK) == 0;
    const char* tmp = std::getenv("TMPDIR");
    std::string b = memory_wanted() && shm ? "/dev/shm" : tmp != nullptr && tmp[0] == '/' ? tmp : shm ? "/dev/shm" : "/tmp";
    while (b.size() > 1 && b.back() == '/') b.pop_back();
    return b;
}

struct Folder {
    std::string host;     // no separator at the end
    std::string windows;  // with '\' at the end

    Folder()
    {
        host = base() + "/lumisel-fuzz-" + std::to_string(getpid());
        remove_tree(host);  // of an earlier process of this number that crashed
        if (mkdir(host.c_str(), 0700) != 0) std::abort();
        windows = plat::fs::host_to_windows(host).value_or(std::string()) + "\\";
        if (windows.size() < 4) std::abort();
    }
    ~Folder() { remove_tree(host); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
};

inline const Folder& folder()
{
    static const Folder f;
    return f;
}

// The host and the Windows path of a name in the process's folder.
inline std::string host_path(const std::string& name) { return folder().host + "/" + name; }
inline std::string windows_path(const std::string& name) { return folder().windows + name; }

// Writes the bytes as the named file of the folder.
inline void put(const std::string& name, const uint8_t* data, size_t size)
{
    const int fd = open(host_path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += size_t(n);
    }
    close(fd);
}

// The whole file in one read; nothing when there is no such file.
inline std::vector<uint8_t> get(const std::string& name)
{
    const int fd = open(host_path(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st {};
    std::vector<uint8_t> bytes;
    if (fstat(fd, &st) == 0) bytes.resize(size_t(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    close(fd);
    bytes.resize(done);
    return bytes;
}

inline void remove(const std::string& name) { unlink(host_path(name).c_str()); }

}  // namespace fuzz_folder
