#pragma once
// The files through which the song fuzz targets hand their input to the song files' stream:
// written and read here by their host paths, opened by the stream by their Windows paths.
// They live in a folder of this process ("lumisel-fuzz-PID"), made at the first use under
// the caller's temporary folder (TMPDIR), else in the host's memory file system when it has
// one, else in /tmp. Each save there renames over the former file, which a disk file system
// writes out at once, and a folder of its own keeps the case-insensitive look-ups of new names
// to this process's few files. The folder and what it holds go when the run ends.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "platform/base/memory.h"
#include "platform/base/paths.h"
#include "song/files/file_stream.h"

namespace song_fuzz {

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

struct Folder {
    std::string host;     // no separator at the end
    std::string windows;  // with '\' at the end

    Folder()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string base = tmp != nullptr && tmp[0] == '/' ? tmp : access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : "/tmp";
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        host = base + "/lumisel-fuzz-" + std::to_string(getpid());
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

// The host path of the process's folder.
inline const std::string& host_folder() { return folder().host; }

// A file name in the process's folder: "STEM.EXTENSION". Short stems keep the paths short,
// which the file layer walks character by character several times for each file operation.
inline std::string file_name(const char* stem, const char* extension) { return std::string(stem) + "." + extension; }

inline void put(const std::string& name, const uint8_t* data, size_t size)
{
    const int fd = open((host_folder() + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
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
    const int fd = open((host_folder() + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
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

// What a target wrote is removed after each input, so that no run leaves files behind.
inline void remove(const std::string& name) { unlink((host_folder() + "/" + name).c_str()); }

// The Windows path of a name in the process's folder.
inline std::string windows_path(const std::string& name) { return folder().windows + name; }

// song_file_path names the file for the stream.
inline void name_song_file(const std::string& name)
{
    const std::string& windows = folder().windows;
    std::memcpy(song_file_path, windows.data(), windows.size());
    std::strcpy(song_file_path + windows.size(), name.c_str());
}

// No texts, no boxes, the second answer to every question and all the disk space there is;
// the memory figures stay the host's at the start, since asking the host costs two reads of
// /proc on each allocation. The process's folder is made here, before the first input.
inline void quiet_song_file_shell()
{
    plat::mem::set_memory_status_override(plat::mem::memory_status());
    folder();
    set_song_file_shell({[](int) { return std::string(); }, [](int) { return std::string(); }, [](const char*) {},
                         [](const char*, const char*, const char*) { return 1; },
                         [](const char*) { return int32_t(0x7FFFFFFF); }});
}

}  // namespace song_fuzz
