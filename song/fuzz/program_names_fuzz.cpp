// Feeds a settings block through the program name reader as the song reader does: the bytes
// become a file, the file is read through the song file stream, then the table is checked.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include "platform/base/files.h"
#include "platform/base/fuzz/fuzz_folder.h"
#include "platform/base/paths.h"
#include "song/files/file_stream.h"
#include "song/files/record_converters.h"

namespace {

std::string no_text(int) { return std::string(); }
void no_warning(const char*) {}
int give_up(const char*, const char*, const char*) { return 1; }
int32_t plenty(const char*) { return 0x7FFFFFFF; }

struct Place {
    std::string host;
    std::string windows;
    Place()
    {
        const std::string name = "lumisel-names-fuzz-" + std::to_string(getpid());
        host = fuzz_folder::base() + "/" + name;
        windows = *plat::fs::host_to_windows(host);
        set_song_file_shell({no_text, no_text, no_warning, give_up, plenty});
        init_program_names();
    }
    ~Place() { std::remove(host.c_str()); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Place place;
    FILE* f = std::fopen(place.host.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    std::snprintf(song_file_path, sizeof song_file_path, "%s", place.windows.c_str());
    if (open_song_file(false, 0) == 1) {
        if (open_file_stream(0) == 1) read_program_names();
        close_file_stream();
        close_song_file();
    }
    // Free entries have both keys free; the used ones are sorted between them.
    for (int i = 0; i + 1 < kProgramNames; ++i) {
        const ProgramNameEntry& a = program_names->entries[i];
        const ProgramNameEntry& b = program_names->entries[i + 1];
        if (a.key1 == kFreeProgramKey || b.key1 == kFreeProgramKey) continue;
        if (strncmp(a.name, b.name, kProgramNameChars) > 0) std::abort();
    }
    return 0;
}
