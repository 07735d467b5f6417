// Feeds bytes as an arrangement section through the song file stream: read into a song slot,
// and when that succeeds, written, read into another slot and written again, which must give
// the same bytes. A failed read must leave the slot as it was. Errors are fine; crashes,
// leaks and hangs are not.

#include <cstdint>
#include <cstdlib>
#include <vector>
#include "fuzz_files.h"
#include "song/files/arrangement_section.h"
#include "song/model/event_block.h"
#include "song/files/file_stream.h"
#include "song/model/record_pool.h"

namespace {

using song_fuzz::get;
using song_fuzz::put;

const std::string name = song_fuzz::file_name("section", "arr");

int16_t read_slot(int16_t slot, int16_t kind)
{
    song_fuzz::name_song_file(name);
    if (open_song_file(false, 0) != 1) return -1;
    int16_t r = -2;
    if (open_file_stream(0) == 1) r = read_arrangement(slot, kind);
    close_file_stream();
    close_song_file();
    return r;
}

std::vector<uint8_t> write_slot(int16_t slot, int16_t kind)
{
    song_fuzz::name_song_file(name);
    if (open_song_file(true, kNoSpaceCheck) != 1) std::abort();
    if (open_file_stream(1) != 1) std::abort();
    write_arrangement(slot, kind);
    close_file_stream();
    close_song_file();
    return get(name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool shell_set = false;
    if (!shell_set) {
        song_fuzz::quiet_song_file_shell();
        shell_set = true;
    }
    init_block_manager();
    new_arrangement(0);
    const std::vector<uint8_t> empty = write_slot(0, kSongArrangementKind);
    put(name, data, size);
    const int16_t kind = size > 17 ? int16_t(data[17] & 1) : 0;  // song or arrangement file
    const int16_t result = read_slot(0, kind);
    if (result == 1) {
        const std::vector<uint8_t> first = write_slot(0, kSongArrangementKind);
        release_arrangement(0);
        put(name, first.data(), first.size());
        if (read_slot(0, kSongArrangementKind) != 1) std::abort();
        if (write_slot(0, kSongArrangementKind) != first) std::abort();
        put(name, data, size);
        read_slot(20, kStyleArrangementKind);
    } else if (write_slot(0, kSongArrangementKind) != empty) {
        std::abort();  // a refused section changed the slot
    }
    for (int16_t s = 0; s < kArrangements; ++s) release_arrangement(s);
    for (ArrangementGroup& g : arrangement_groups) g = ArrangementGroup{};
    free_song_memory();
    song_fuzz::remove(name);
    return 0;
}
