#pragma once
// The temporary file through which the song fuzz targets hand their input to the song files'
// stream: written and read here in the host's temporary folder, opened by the stream under the
// platform's temporary folder, which is the same place (the memory file system, when the
// caller names none and the host has one). One file per process and target, removed after
// each input.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>
#include "platform/base/files.h"
#include "platform/base/memory.h"
#include "song/files/file_stream.h"

namespace song_fuzz {

inline std::string host_folder()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
}

// A file name of this process: "lumisel-STEM-PID.EXTENSION".
inline std::string file_name(const char* stem, const char* extension)
{
    return std::string("lumisel-") + stem + "-" + std::to_string(getpid()) + "." + extension;
}

inline void put(const std::string& name, const uint8_t* data, size_t size)
{
    std::ofstream out(host_folder() + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

// The whole file in one read (byte by byte, the stream's iterators cost more than the run).
inline std::vector<uint8_t> get(const std::string& name)
{
    std::ifstream in(host_folder() + "/" + name, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    std::vector<uint8_t> bytes(size_t(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

// What a target wrote is removed after each input, so that no run leaves files behind.
inline void remove(const std::string& name)
{
    std::remove((host_folder() + "/" + name).c_str());
}

// song_file_path names the file for the stream.
inline void name_song_file(const std::string& name)
{
    std::strcpy(song_file_path, (plat::fs::temp_folder() + name).c_str());
}

// No texts, no boxes, the second answer to every question and all the disk space there is;
// the memory figures stay the host's at the start, since asking the host costs two reads of
// /proc on each allocation.
inline void quiet_song_file_shell()
{
    plat::mem::set_memory_status_override(plat::mem::memory_status());
    // Without a temporary folder of the caller's, the files go to the host's memory file
    // system when it has one: each save renames over the former file, which a disk file
    // system writes out at once.
    if (std::getenv("TMPDIR") == nullptr && access("/dev/shm", W_OK | X_OK) == 0)
        setenv("TMPDIR", "/dev/shm", 0);
    set_song_file_shell({[](int) { return std::string(); }, [](int) { return std::string(); }, [](const char*) {},
                         [](const char*, const char*, const char*) { return 1; },
                         [](const char*) { return int32_t(0x7FFFFFFF); }});
}

}  // namespace song_fuzz
