// Feeds bytes as a part file: imported into a song slot that holds tracks and parts, and from
// the middle of an open stream in groove mode. An import that took no part must leave the slot
// as it was (our section writer gives the same bytes for it). The parts an import took are
// written as a part file and imported into an empty slot, twice: the parts of the last two
// slots must have the same starts, lengths and data. Errors are fine; crashes, leaks and hangs are not.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "fuzz_files.h"
#include "song/model/arrangement_link.h"
#include "song/files/arrangement_section.h"
#include "song/model/arrangements.h"
#include "song/model/event_block.h"
#include "song/files/file_stream.h"
#include "song/files/part_files.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"
#include "song/model/record_pool.h"

namespace {

using song_fuzz::get;
using song_fuzz::put;

const std::string input = song_fuzz::file_name("in", "prt");
const std::string output = song_fuzz::file_name("out", "prt");
constexpr int32_t kLeftLocator = 3072;  // ticks; the files are written from there, so a round trip stays in place
const std::string section = song_fuzz::file_name("section", "arr");

std::vector<uint8_t> write_section(int16_t slot)
{
    song_fuzz::name_song_file(section);
    if (open_song_file(true, kNoSpaceCheck) != 1 || open_file_stream(1) != 1) std::abort();
    write_arrangement(slot, kSongArrangementKind);
    close_file_stream();
    close_song_file();
    return get(section);
}

std::vector<TrackRecord*> selected_parts(int16_t slot)
{
    std::vector<TrackRecord*> parts;
    for_each_arrangement_part(slot, [&](TrackRecord* p) {
        if ((p->flags & kRecordSelected) != 0) parts.push_back(p);
    });
    return parts;
}

std::vector<uint8_t> write_selected(int16_t slot)
{
    song_fuzz::name_song_file(output);
    if (write_part_file(selected_parts(slot), kLeftLocator) != 1) std::abort();
    return get(output);
}

void import_bytes(const std::vector<uint8_t>& bytes, int16_t slot)
{
    put(input, bytes.data(), bytes.size());
    song_fuzz::name_song_file(input);
    if (import_part_file(slot, 0) != 1) std::abort();
}

// A part file of our writer cut into its parts (record, extension records, blocks), each
// reduced to its start, length and data, in sorted order: parts of one start change places on
// every import (a part goes before those that start where it does), and with them the part
// that finds or makes a track first, whose settings the track and its later parts take.
std::vector<std::vector<uint8_t>> each_part(const std::vector<uint8_t>& file)
{
    std::vector<std::vector<uint8_t>> parts;
    size_t at = kPartFileHeaderBytes;
    auto word = [&](size_t offset) { return size_t(file[offset]) << 8 | file[offset + 1]; };
    while (at + 96 <= file.size()) {
        size_t end = at + 96;
        bool more = file[at + 80] != 0 || file[at + 81] != 0 || file[at + 82] != 0 || file[at + 83] != 0;
        while (more && end + 96 <= file.size()) {
            more = file[end] != 0 || file[end + 1] != 0 || file[end + 2] != 0 || file[end + 3] != 0;
            end += 96;
        }
        const size_t data = end;
        end = std::min(file.size(), end + word(at + 30) * size_t(kPayloadBytes));
        std::vector<uint8_t> part(file.begin() + long(at + 20), file.begin() + long(at + 28));
        part.insert(part.end(), file.begin() + long(data), file.begin() + long(end));
        parts.push_back(std::move(part));
        at = end;
    }
    std::sort(parts.begin(), parts.end());
    return parts;
}

// Two tracks and a part with a note, none of it selected.
void make_slot(int16_t slot)
{
    if (create_arrangement(slot) != 1) std::abort();
    TrackRecord source = track_template;
    source.track_class = kTrackClassMidi;
    TrackRecord* track = new_track(&source, slot, 0);
    new_track(&source, slot, 1);
    TrackRecord* part = alloc_track();
    if (track == nullptr || part == nullptr) std::abort();
    *part = *track;
    part->next = part->prev = part->part_back = part->part_next = nullptr;
    part->extensions = nullptr;
    part->start = 768;
    part->length = 1536;
    part->data = new_packed_stream(kPurposePartData);
    PackedEvent note{60, {0, 0, 0}, 0x90, 100};
    PackedEvent end{};
    set_end_record(end);
    put_packed(put_packed(part->data, note), end);
    part->last_block = block_of_payload(part->data);
    set_part_track(part, slot, 0, 768);
    renumber_tracks(slot);
    for (TrackRecord* r = arrangement_table.heads[slot]->next; r->next != nullptr; r = r->next)
        r->flags &= uint8_t(~kRecordSelected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        song_fuzz::quiet_song_file_shell();
        arrangement_link.left_locator = [] { return kLeftLocator; };
        ready = true;
    }
    init_block_manager();
    make_slot(0);
    const std::vector<uint8_t> before = write_section(0);
    const std::vector<uint8_t> bytes(data, data + size);
    import_bytes(bytes, 0);
    if (selected_parts(0).empty()) {
        if (write_section(0) != before) std::abort();  // an import that took nothing changed the slot
    } else {
        const std::vector<uint8_t> first = write_selected(0);
        import_bytes(first, 5);
        const std::vector<uint8_t> second = write_selected(5);
        import_bytes(second, 6);
        if (each_part(write_selected(6)) != each_part(second)) std::abort();
    }
    // groove mode: the stream belongs to the caller and stays open
    if (open_file_stream_on_bytes(data, int32_t(size)) == 1) {
        if (import_part_file(kGrooveArrangement, kGrooveImportMode) != 1 || file_stream.buffer == nullptr) std::abort();
        close_file_stream();
    }
    for (int16_t s = 0; s < kArrangements; ++s)
        if (arrangement_table.heads[s] != nullptr) delete_arrangement(s);
    for (int16_t s = 0; s < kArrangements; ++s) release_arrangement(s);
    free_song_memory();
    for (const std::string* file : {&input, &output, &section}) song_fuzz::remove(*file);
    return 0;
}
