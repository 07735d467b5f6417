#pragma once
// The files through which the song fuzz targets hand their input to the song files' stream:
// written and read here by their host paths, opened by the stream by their Windows paths.
// They live in the process's fuzz folder (platform/base/fuzz/fuzz_folder.h). Each save there
// renames over the former file, which a disk file system writes out at once, and a folder of
// its own keeps the case-insensitive look-ups of new names to this process's few files.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include "platform/base/fuzz/fuzz_folder.h"
#include "platform/base/memory.h"
#include "platform/base/paths.h"
#include "song/files/file_stream.h"

namespace song_fuzz {

using fuzz_folder::folder;
using fuzz_folder::get;
using fuzz_folder::put;
using fuzz_folder::remove;
using fuzz_folder::windows_path;

// The host path of the process's folder.
inline const std::string& host_folder() { return folder().host; }

// A file name in the process's folder: "STEM.EXTENSION". Short stems keep the paths short,
// which the file layer walks character by character several times for each file operation.
inline std::string file_name(const char* stem, const char* extension) { return std::string(stem) + "." + extension; }

// song_file_path names the file for the stream.
inline void name_song_file(const std::string& name)
{
    const std::string& windows = folder().windows;
    std::memcpy(song_file_path, windows.data(), windows.size());
    std::strcpy(song_file_path + windows.size(), name.c_str());
}

// No texts, no boxes, the second answer to every question and all the disk space there is;
// the memory figures stay the host's at the start, since asking the host costs two reads of
// /proc on each allocation. The process's folder is made here, before the first input, in
// memory: the stream's saves rename over their files, which a disk writes out at once.
inline void quiet_song_file_shell()
{
    plat::mem::set_memory_status_override(plat::mem::memory_status());
    fuzz_folder::memory_wanted() = true;
    folder();
    set_song_file_shell({[](int) { return std::string(); }, [](int) { return std::string(); }, [](const char*) {},
                         [](const char*, const char*, const char*) { return 1; },
                         [](const char*) { return int32_t(0x7FFFFFFF); }});
}

}  // namespace song_fuzz
