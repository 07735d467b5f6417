// Feeds bytes as the default song files: the input is cut at each "DEF|" into the contents of
// "def.all", "def.arr", "def.set" and "def.drm" (an empty piece: no such file), written into a
// folder of this process that stands for the program folder, and load_default_files reads
// them. Without a song that loads, arrangements can only come from "def.arr", and a loader
// that answers 0 leaves no arrangement current. Errors are fine; crashes, leaks and hangs are not.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "fuzz_files.h"
#include "song/files/arrangement_section.h"
#include "song/files/default_files.h"
#include "song/model/event_block.h"
#include "song/files/record_converters.h"
#include "song/model/record_pool.h"
#include "song/files/song_chunks.h"
#include "song/files/song_file.h"

namespace {

const std::string folder = "defaults";
const char* const names[] = {kDefaultSongFile, kDefaultArrangementFile, kDefaultSettingsFile, kDefaultDrumMapFile};
uint8_t drum_map[kDrumMapSize];

std::string program_folder() { return song_fuzz::windows_path(folder) + "\\"; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        song_fuzz::quiet_song_file_shell();
        song_chunk_owners.drum_map = drum_map;
        default_files_link.program_folder = program_folder;
        // in the process's folder, which goes with what it holds when the run ends
        mkdir((song_fuzz::host_folder() + "/" + folder).c_str(), 0700);
        ready = true;
    }
    init_block_manager();
    reset_song_settings();
    static const char separator[] = "DEF|";
    const uint8_t* at = data;
    const uint8_t* const end = data + size;
    bool arrangement_file = false;
    for (int i = 0; i < 4; ++i) {
        const uint8_t* cut = i < 3 ? std::search(at, end, separator, separator + 4) : end;
        const std::string path = folder + "/" + names[i];
        if (cut > at) {
            song_fuzz::put(path, at, size_t(cut - at));
            arrangement_file = arrangement_file || i == 1;
        } else {
            unlink((song_fuzz::host_folder() + "/" + path).c_str());
        }
        at = cut < end ? cut + 4 : end;
    }
    current_arrangement = -1;
    if (load_default_files() == 0) {
        if (current_arrangement != -1) std::abort();
        if (!arrangement_file)
            for (TrackRecord* head : arrangement_table.heads)
                if (head != nullptr) std::abort();  // an arrangement out of nothing
    }
    if ((song_load_progress & kLoadingDefaultFiles) != 0) std::abort();
    current_arrangement = -1;
    for (int16_t s = 0; s < kArrangements; ++s) release_arrangement(s);
    for (ArrangementGroup& g : arrangement_groups) g = ArrangementGroup{};
    free_program_names();
    free_song_memory();
    return 0;
}
