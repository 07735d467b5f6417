// Feeds bytes as a song file to load_song, over a song in memory. A refused file must leave
// that song as it was (our writer gives the same bytes for it) and the file untouched. A
// loaded one is saved, loaded and saved again, and once more: the last two files, both of our
// writer's songs, must be the same. The chunk section has a drum-map owner and a registered
// handler, so the chunks go to their owners. Errors are fine; crashes, leaks and hangs are not.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "fuzz_files.h"
#include "song/files/arrangement_section.h"
#include "song/model/event_block.h"
#include "song/files/record_converters.h"
#include "song/model/record_pool.h"
#include "song/files/song_chunks.h"
#include "song/files/song_file.h"

namespace {

using song_fuzz::get;
using song_fuzz::put;

const std::string input = song_fuzz::file_name("in", "all");
const std::string output = song_fuzz::file_name("out", "all");

uint8_t drum_map[kDrumMapSize];
std::vector<uint8_t> handler_record;

int qz_size(int16_t* mode, int16_t* count, int32_t* size)
{
    *mode = 0;
    *count = handler_record.empty() ? 0 : 1;
    *size = int32_t(handler_record.size());
    return 0;
}
int qz_write(int16_t, uint8_t* buffer, int32_t size)
{
    std::memcpy(buffer, handler_record.data(), std::min<size_t>(size_t(size), handler_record.size()));
    return 1;
}
int qz_read(int16_t, int16_t, uint8_t* buffer, int32_t size)
{
    handler_record.assign(buffer, buffer + std::min(size, 4096));
    return 1;
}
ChunkHandler qz_handler{chunk_tag("QZ01"), 1, qz_size, qz_write, qz_read};

std::vector<uint8_t> save()
{
    song_fuzz::name_song_file(output);
    if (save_song() != 1) std::abort();
    return get(output);
}

int16_t load(const std::vector<uint8_t>& bytes)
{
    put(input, bytes.data(), bytes.size());
    song_fuzz::name_song_file(input);
    return load_song(true);
}

// A small song of our own in memory: one arrangement with a track and a part.
void make_song()
{
    new_arrangement(0);
    TrackRecord* head = arrangement_table.heads[0];
    auto* track = static_cast<TrackRecord*>(pool_alloc(track_pool));
    *track = track_template;
    track->next = head->next;
    track->prev = head;
    track->part_back = track->part_next = nullptr;
    track->data = nullptr;
    track->last_block = nullptr;
    track->extensions = nullptr;
    track->track_class = kTrackClassMidi;
    head->next->prev = track;
    head->next = track;
    std::memset(drum_map, 0x11, sizeof drum_map);
    handler_record.assign({'k', 'e', 'p', 't'});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        song_fuzz::quiet_song_file_shell();
        song_chunk_owners.drum_map = drum_map;
        register_chunk_handler(&qz_handler);
        ready = true;
    }
    init_block_manager();
    reset_song_settings();
    make_song();
    const std::vector<uint8_t> before = save();
    static bool checked = false;
    if (!checked) {
        // the files reach the loader: our own song loads
        if (load(before) != 1 || save() != before) std::abort();
        checked = true;
    }
    const std::vector<uint8_t> bytes(data, data + size);
    if (load(bytes) == 1) {
        const std::vector<uint8_t> first = save();
        if (load(first) != 1) std::abort();
        const std::vector<uint8_t> second = save();
        if (load(second) != 1) std::abort();
        if (save() != second) std::abort();
    } else {
        if (save() != before) std::abort();      // the song changed
        if (get(input) != bytes) std::abort();  // the file changed
    }
    for (int16_t s = 0; s < kArrangements; ++s) release_arrangement(s);
    for (ArrangementGroup& g : arrangement_groups) g = ArrangementGroup{};
    free_program_names();
    free_song_memory();
    song_fuzz::remove(input);
    song_fuzz::remove(output);
    return 0;
}
