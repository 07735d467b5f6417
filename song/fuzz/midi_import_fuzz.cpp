// Feeds bytes as a Standard MIDI File through the import, once into a new arrangement and
// once into the current one that already holds a part, then walks what landed: every part's
// packed data and the tempo map. A refused file must leave the song as it was. The bytes
// also go through the import's long-event packing, from the file stream and from memory. Errors are
// fine; crashes, leaks and hangs are not.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>
#include <algorithm>
#include "platform/base/files.h"
#include "platform/base/fuzz/fuzz_folder.h"
#include "platform/base/fuzz/host_memory_figures.h"
#include "platform/base/paths.h"
#include "song/model/arrangements.h"
#include "song/time/bar_position.h"
#include "song/model/edit_slots.h"
#include "song/model/event_block.h"
#include "song/files/file_stream.h"
#include "services/memory.h"
#include "song/files/midi_import.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"
#include "song/model/record_pool.h"
#include "song/time/tempo_map.h"

namespace {

std::string host_folder() { return fuzz_folder::base(); }

const std::string name = "lumisel-midi-fuzz-" + std::to_string(getpid()) + ".mid";

int32_t walk(int16_t arrangement)
{
    int32_t sum = 0;
    for (TrackRecord* p = first_part(arrangement); p != nullptr && p->next != nullptr; p = p->next)
        for (PackedEvent* r = p->data; r != nullptr && !is_end_record(*r); r = packed_next(r)) sum += r->status;
    const auto* map = reinterpret_cast<const TempoMapRecord*>(arrangement_table.tempo_maps[arrangement]);
    for (const TempoMapRecord* r = map; r != nullptr && !is_end_record(r); r = next_record(r)) sum += r->position;
    return sum;
}

// The bytes packed as a long event, from the file stream and from memory: both give the
// same records, and reading them back gives the bytes and the end byte.
void pack_round_trip(const uint8_t* data, size_t size)
{
    const auto count = static_cast<int32_t>(std::min<size_t>(size, 40000));
    PackedEvent* from_file = new_packed_stream(kPurposePartData);
    PackedEvent* from_memory = new_packed_stream(kPurposePartData);
    if (from_file == nullptr || from_memory == nullptr || open_file_stream_on_bytes(data, count) != 1) {
        if (from_file != nullptr) free_packed_data(block_of_payload(from_file));
        if (from_memory != nullptr) free_packed_data(block_of_payload(from_memory));
        close_file_stream();
        return;
    }
    int32_t total = -1;
    const bool file_ok = pack_file_sysex(from_file, 7, count, nullptr, &total, 0xF0, kSysexEnd) != nullptr;
    close_file_stream();
    const bool memory_ok = pack_file_sysex(from_memory, 7, count, data, nullptr, 0xF0, kSysexEnd) != nullptr;
    if (file_ok && memory_ok) {
        if (total != count) std::abort();
        if (packed_position(*from_file) != 7 || from_file->status != 0xF0 || from_file->data2 != 12) std::abort();
        std::vector<uint8_t> back;
        PackedEvent* m = packed_next(from_memory);
        for (PackedEvent* r = packed_next(from_file); r != nullptr && is_continuation(*r); r = packed_next(r)) {
            if (m == nullptr || std::memcmp(r, m, sizeof *r) != 0) std::abort();
            const auto* b = reinterpret_cast<const uint8_t*>(r);
            back.insert(back.end(), b + 1, b + 6);
            m = packed_next(m);
        }
        if (back.size() < size_t(count) + 1 || std::memcmp(back.data(), data, size_t(count)) != 0 ||
            back[size_t(count)] != kSysexEnd)
            std::abort();
    }
    free_packed_data(block_of_payload(from_file));
    free_packed_data(block_of_payload(from_memory));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool once = [] {
        set_song_file_shell({[](int n) { return std::to_string(n); }, [](int n) { return std::to_string(n); },
                             [](const char*) {}, [](const char*, const char*, const char*) { return 1; },
                             [](const char*) { return int32_t{0x7FFFFFFF}; }});
        return true;
    }();
    (void)once;
    std::ofstream(host_folder() + "/" + name, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    static const std::string windows = *plat::fs::host_to_windows(host_folder() + "/" + name);
    std::strcpy(song_file_path, windows.c_str());

    init_song_memory();
    pack_round_trip(data, size);
    current_arrangement = -1;
    if (read_midi_file(1) == 0 && head_of_arrangement(1) != nullptr) std::abort();
    if (head_of_arrangement(1) != nullptr) walk(1);

    // into the current arrangement, which holds one part already
    create_arrangement(0);
    current_arrangement = 0;
    TrackRecord* part = alloc_track();
    *part = track_template;
    part->next = part->prev = part->part_back = part->part_next = nullptr;
    part->data = new_packed_stream(kPurposePartData);
    part->length = 1536;
    if (part->data != nullptr && set_part_track(part, 0, 0, 0)) {
        const int32_t before = walk(0);
        if (read_midi_file(0) == 0 && walk(0) != before) std::abort();
    }
    for (int16_t s = 0; s < kEditSlots; ++s) free_edit_slot(s);
    Mfree(audio_arrangement);
    audio_arrangement = nullptr;
    free_song_memory();
    for (auto& head : arrangement_table.heads) head = nullptr;
    for (auto& map : arrangement_table.tempo_maps) map = nullptr;
    current_arrangement = -1;
    std::remove((host_folder() + "/" + name).c_str());
    return 0;
}
