// Feeds bytes as an arrangement file through load_arrangement_file: into the current song slot,
// which holds an arrangement, and into a style slot. A refused file must leave the slot as it
// was (our writer gives the same bytes for it). A loaded one is written as an arrangement
// file, loaded into another slot and written again, twice into that slot: the last two files must match.
// Errors are fine; crashes, leaks and hangs are not.

#include <cstdint>
#include <cstdlib>
#include <vector>
#include "fuzz_files.h"
#include "song/model/arrangement_link.h"
#include "song/files/arrangement_section.h"
#include "song/model/arrangements.h"
#include "song/model/event_block.h"
#include "song/files/file_stream.h"
#include "song/files/part_files.h"
#include "song/model/record_pool.h"

namespace {

using song_fuzz::get;
using song_fuzz::put;

const std::string input = song_fuzz::file_name("in", "arr");
const std::string output = song_fuzz::file_name("out", "arr");

std::vector<uint8_t> write_file(int16_t slot)
{
    song_fuzz::name_song_file(output);
    if (write_arrangement_file(slot) != 1) std::abort();
    return get(output);
}

int16_t load(const std::vector<uint8_t>& bytes, int16_t slot)
{
    put(input, bytes.data(), bytes.size());
    song_fuzz::name_song_file(input);
    return load_arrangement_file(slot);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        song_fuzz::quiet_song_file_shell();
        ready = true;
    }
    init_block_manager();
    if (create_arrangement(0) != 1) std::abort();
    TrackRecord source = track_template;
    source.track_class = kTrackClassMidi;
    new_track(&source, 0, 0);
    current_arrangement = 0;
    const std::vector<uint8_t> before = write_file(0);
    const std::vector<uint8_t> bytes(data, data + size);
    if (load(bytes, 0) == 1) {
        const std::vector<uint8_t> first = write_file(0);
        if (load(first, 1) != 1) std::abort();
        const std::vector<uint8_t> second = write_file(1);
        // into the same slot: the section stores the slot in every record
        if (load(second, 1) != 1) std::abort();
        if (write_file(1) != second) std::abort();
    } else if (write_file(0) != before) {
        std::abort();  // a refused file changed the slot
    }
    load(bytes, 20);
    current_arrangement = -1;
    for (int16_t s = 0; s < kArrangements; ++s) release_arrangement(s);
    for (ArrangementGroup& g : arrangement_groups) g = ArrangementGroup{};
    free_song_memory();
    song_fuzz::remove(input);
    song_fuzz::remove(output);
    return 0;
}
