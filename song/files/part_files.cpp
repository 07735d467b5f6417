// Part files and arrangement files: the arrangement file is one arrangement section through
// the song files' stream; the part file is read whole into loose records first and only then
// put into the slot, on the tracks found or made for the parts.

#include "song/files/part_files.h"

#include <algorithm>
#include <array>
#include <cstring>
#include "song/model/arrangement_link.h"
#include "song/files/arrangement_section.h"
#include "song/model/arrangements.h"
#include "song/files/byte_order.h"
#include "song/model/event_block.h"
#include "song/files/file_stream.h"
#include "song/model/parts.h"
#include "song/files/record_converters.h"
#include "song/files/song_file.h"

PartFileLink part_file_link{};

void reset_part_file_link() { part_file_link = PartFileLink{}; }

namespace {

namespace t = track_image;

void part_wait_cursor(bool waiting)
{
    if (part_file_link.wait_cursor != nullptr) part_file_link.wait_cursor(waiting);
}

void clear_first_clipboard()
{
    if (arrangement_section_link.clear_clipboard != nullptr) arrangement_section_link.clear_clipboard();
}

// Reads count bytes and converts them; false when the stream came short or failed.
bool read_stored(StoredRecord type, void* buffer, int32_t count, PackedEventState& state)
{
    if (read_file_stream(buffer, count) != count || file_stream_ok() == 0) return false;
    convert_record(type, static_cast<uint8_t*>(buffer), count, state);
    return true;
}

EventBlock* add_block(EventBlock* last)
{
    EventBlock* b = last == nullptr ? alloc_event_blocks(kPurposePartData) : next_event_block(last);
    if (b == &dummy_block) {
        if (last != nullptr) last->forward = nullptr;
        return nullptr;
    }
    clear_block_payload(b);
    b->forward = nullptr;
    return b;
}

// The count data blocks of a part. The data ends with the first block that holds an end
// record; blocks after it are read over, and data without one gets an end block, so that
// every walker of the part finds its end. False (nothing kept) on a read failure, a damaged
// block or a lack of memory.
bool read_part_data(TrackRecord* part, int32_t count, PackedEventState& state)
{
    EventBlock* first = nullptr;
    EventBlock* last = nullptr;
    auto fail = [&] {
        if (first != nullptr) free_block_chain(first);
        return false;
    };
    for (int32_t i = 0; i < count; ++i) {
        if (last != nullptr && block_has_end_record(last) != 0) {
            uint8_t surplus[kPayloadBytes];
            if (!read_stored(StoredRecord::EventBlock, surplus, kPayloadBytes, state)) return fail();
            continue;
        }
        EventBlock* b = add_block(last);
        if (b == nullptr) return fail();
        if (first == nullptr) first = b;
        last = b;
        if (!read_stored(StoredRecord::EventBlock, b->payload, kPayloadBytes, state)) return fail();
        if (payload_holds_link_mark(b)) {
            fail_file_stream();  // damaged data is a read failure: it is told when the stream closes
            return fail();
        }
    }
    if (last == nullptr || block_has_end_record(last) == 0) {
        EventBlock* b = add_block(last);
        if (b == nullptr) return fail();
        if (first == nullptr) first = b;
        last = b;
        set_packed_position(*reinterpret_cast<PackedEvent*>(b->payload), kEndOfPart);
    }
    part->data = reinterpret_cast<PackedEvent*>(first->payload);
    part->last_block = last;
    return true;
}

struct ImportedPart {
    TrackRecord* record;
    int16_t source;  // track number in the file
};

struct PartFileHeader {
    uint16_t count = 0;
    int16_t audio_flag = 0;
    int16_t version = 0;
    int32_t origin = 0;
};

// One part record with what follows it, as a loose record; null when reading has to stop.
TrackRecord* read_part(const PartFileHeader& h, int32_t insertion, int16_t slot, int16_t& source)
{
    TrackRecord* r = alloc_track();
    if (r == nullptr) return nullptr;
    r->next = r->prev = r->part_back = r->part_next = nullptr;
    r->data = nullptr;
    r->last_block = nullptr;
    r->extensions = nullptr;
    uint8_t image[t::kBytes] = {};
    PackedEventState state;
    const int32_t size = h.version == kPartFileOldVersion ? t::kOldBytes : t::kBytes;
    bool ok = read_stored(StoredRecord::TrackRecord, image, size, state);
    if (ok) {
        track_from_image(image, size, *r);  // an old record keeps the template beyond its 70 bytes
        if (h.version != kPartFileOldVersion && le32(image + t::extensions) != 0) ok = read_track_extensions(r);
    }
    if (!ok) {
        free_part(r);
        return nullptr;
    }
    if (h.version == kPartFileOldVersion)
        upgrade_old_track_record(r);
    // the difference may leave the int32 range: the start stays between the sentinels
    r->start = clamp_position(int64_t(r->start) + insertion - h.origin);
    r->undo_flags = 0;
    r->undo_link.undo_start = 0;
    r->flags &= uint8_t(~(kRecordSelected | kRecordInEditSlot | kRecordStopped | kRecordSharesData));
    r->flags69 &= uint8_t(~kRecordCopyClear);
    r->flags94 &= uint8_t(~0x80);
    r->colour = 0;
    if (le32(image + t::part_next) != PartFileMarker) r->track_number &= 0x7F;
    source = r->track_number;
    if (h.version != kPartFileOldVersion && arrangement_section_link.port_of_identifier != nullptr) {
        const int16_t port = arrangement_section_link.port_of_identifier(int32_t(le32(image + t::undo_link)));
        if (port >= 0) r->port = uint8_t(port);
    }
    // every part of the file carries its own data; a group of the file's song means nothing
    // here, and no edit slot holds the new record yet
    r->flags &= uint8_t(~kRecordGroupPart);
    r->edit_slot = kNoEditSlot;
    r->arrangement = uint8_t(slot);
    if (!read_part_data(r, le16(image + t::group), state)) {
        free_part(r);
        return nullptr;
    }
    r->group = -1;
    return r;
}

// The first track of the slot without parts that is no style-player track.
TrackRecord* first_free_track(int16_t slot)
{
    for (int16_t n = 0; TrackRecord* track = get_track(n, slot); ++n)
        if (track->part_next == nullptr && track->track_class != kTrackClassStylePlayer && !is_hidden_record(track))
            return track;
    return nullptr;
}

int16_t visible_tracks(int16_t slot) { return int16_t(count_tracks(slot) + 1); }

// The track that takes the first part of a source track number.
TrackRecord* target_track(TrackRecord* part, int16_t slot)
{
    const bool audio = is_audio_record(part);
    TrackRecord* track = audio && part_file_link.find_audio_track != nullptr ? part_file_link.find_audio_track(part, slot) : nullptr;
    if (track == nullptr) track = first_free_track(slot);
    if (track != nullptr && track->part_next == nullptr) {
        track->track_class = part->track_class;
        // an audio track's channel is the one the audio data assigns; -1 stays "none" (255)
        if (audio) {
            track->channel = int8_t(part_file_link.assign_audio_channel != nullptr ? part_file_link.assign_audio_channel(track) : -1);
            // the part takes its track's stereo bit: a track made from another record keeps none of its own
            track->flags75 = uint8_t((track->flags75 & ~kRecordStereo) | (part->flags75 & kRecordStereo));
        } else
            track->channel = part->channel;
        track->port = part->port;
        track->device = part->device;
        track->pan = part->pan;
        std::memcpy(track->name, part->name, kTrackNameBytes);
        track->name[kTrackNameBytes - 1] = 0;
    }
    return track != nullptr ? track : get_track(0, slot);
}

// Puts the parts that were read into the slot. The parts are the slot's or freed afterwards.
void insert_parts(int16_t slot, bool groove, const PartFileHeader& h, std::vector<ImportedPart>& parts, int32_t audio_parts)
{
    if (head_of_arrangement(slot) == nullptr &&
        (create_arrangement(slot) != 1 || new_track(&track_template, slot, 0) == nullptr)) {
        for (ImportedPart& p : parts) free_part(p.record);
        return;
    }
    for_each_arrangement_part(slot, [](TrackRecord* p) { p->flags &= uint8_t(~kRecordSelected); });

    // one more entry for the numbers beyond the map: they all land on one track
    std::array<int16_t, kTrackNumberMapEntries + 1> map;
    map.fill(-1);
    auto entry = [](int16_t source) { return source >= 0 && source < kTrackNumberMapEntries ? source : kTrackNumberMapEntries; };
    std::array<bool, kTrackNumberMapEntries + 1> used{};
    int16_t distinct = 0;
    for (const ImportedPart& p : parts)
        if (!used[entry(p.source)]) {
            used[entry(p.source)] = true;
            ++distinct;
        }
    int16_t first_created = -1;
    while (!parts.empty() && count_empty_tracks(slot) < distinct && visible_tracks(slot) < kMaxTracks) {
        TrackRecord* made = new_track(parts.front().record, slot, visible_tracks(slot));
        if (made == nullptr) break;
        made->track_class = kTrackClassNone;
        made->state = 0;  // a part's word there is its time-locked start, no track state
        if (first_created < 0) first_created = made->track_number;
    }

    bool audio_failed = false;
    for (ImportedPart& p : parts) {
        TrackRecord* part = p.record;
        int16_t& mapped = map[entry(p.source)];
        if (mapped < 0) {
            TrackRecord* track = target_track(part, slot);
            mapped = track != nullptr ? track->track_number : 0;
        }
        part->track_number = groove ? 0 : mapped;
        const int8_t bank_lsb = part->bank_lsb;
        const int8_t bank_msb = part->bank_msb;
        if (is_audio_record(part)) {
            TrackRecord* track = get_track(part->track_number, slot);
            if (track != nullptr) part->channel = track->channel;
            const bool placed = (part_file_link.register_audio_part == nullptr ||
                                 part_file_link.register_audio_part(part, slot, track)) &&
                                (part_file_link.check_audio_part == nullptr || part_file_link.check_audio_part(part));
            if (!placed) {
                free_part(part);
                if (!audio_failed && part_file_link.queue_warning != nullptr) part_file_link.queue_warning(kTextAudioPartsNotImported);
                audio_failed = true;
                continue;
            }
        }
        part->arrangement = uint8_t(slot);
        if (set_part_track(part, slot, part->track_number, part->start) != 1) {
            free_part(part);
            continue;
        }
        if (groove) {
            part->bank_lsb = bank_lsb;
            part->bank_msb = bank_msb;
        }
        part->flags |= kRecordSelected;
    }
    parts.clear();
    if (audio_parts > 0 && h.audio_flag < 0 && part_file_link.read_audio_data != nullptr) part_file_link.read_audio_data(slot);
    if (!audio_failed && first_created >= 0)
        for (int16_t n = int16_t(visible_tracks(slot) - 1); n >= first_created; --n) {
            TrackRecord* track = get_track(n, slot);
            if (track != nullptr && track->part_next == nullptr) delete_part(track, slot);
        }
}

// The blocks of a part's data up to the one with its end record, as the reader takes them;
// 0 without data.
int32_t data_blocks(const TrackRecord* part)
{
    int32_t n = 0;
    for (const EventBlock* b = part->data != nullptr ? block_of_payload(part->data) : nullptr; b != nullptr && b != &dummy_block;
         b = b->forward) {
        ++n;
        if (block_has_end_record(b) != 0) break;
    }
    return n;
}

int32_t extension_records(const TrackRecord* r)
{
    int32_t n = 0;
    for (const TrackExtension* e = r->extensions; e != nullptr; e = e->next) ++n;
    return n;
}

// The parts a part file carries: parts with data of their own or shared, no group parts.
std::vector<TrackRecord*> carried_parts(const std::vector<TrackRecord*>& parts)
{
    std::vector<TrackRecord*> carried;
    for (TrackRecord* p : parts)
        if (p != nullptr && p->data != nullptr && !is_group_record(p) && carried.size() < 0xFFFF) carried.push_back(p);
    return carried;
}

}  // namespace

int16_t load_arrangement_file(int16_t slot)
{
    const bool opened_by_caller = slot == -1;
    if (opened_by_caller) slot = current_arrangement;
    if (slot < 0 || slot >= kArrangements) {
        if (opened_by_caller) close_song_file();
        return 0;
    }
    const bool running = arrangement_link.clock_running();
    if (!opened_by_caller && open_song_file(false, 0) != 1) return 0;
    const bool current = slot == current_arrangement;
    // the timer thread plays the current slot's lists: they are replaced with the clock stopped
    if (current && running) arrangement_link.stop_clock();
    part_wait_cursor(true);
    int16_t loaded = 0;
    if (open_file_stream(0) == 1)
        loaded = read_arrangement(slot, slot < kSongArrangements ? kArrangementFileKind : kStyleArrangementKind);
    else if (file_stream_ok() != 0)
        show_song_file_message(kMessageReadFailed);  // an empty file
    close_file_stream();
    close_song_file();
    if (loaded != 1) {
        if (current && running) arrangement_link.continue_clock();
        part_wait_cursor(false);
        return 0;
    }
    renumber_tracks(slot);
    if (song_file_link.finish_arrangement != nullptr) song_file_link.finish_arrangement(slot);
    convert_class2_tracks(slot);
    if (part_file_link.rebuild_slot_players != nullptr) part_file_link.rebuild_slot_players(slot);
    if (current) {
        arrangement_link.set_tempo_mode(arrangement_table.tempo_maps[slot], 0);
        arrangement_link.locate(arrangement_link.song_position());
        if (arrangement_link.cycle_on() && part_file_link.send_locators != nullptr) part_file_link.send_locators();
        if (running) arrangement_link.continue_clock();
    }
    part_wait_cursor(false);
    return 1;
}

int16_t write_arrangement_file(int16_t slot)
{
    if (slot < 0 || slot >= kArrangements || arrangement_table.heads[slot] == nullptr) return 0;
    if (open_song_file(true, 0) != 1) return 0;
    if (open_file_stream(1) != 1) {
        close_file_stream();
        close_song_file();
        return 0;
    }
    write_arrangement(slot, slot < kSongArrangements ? kArrangementFileKind : kStyleArrangementKind);
    const int16_t ok = close_file_stream();
    close_song_file();
    return ok == 1 ? 1 : 0;
}

int16_t import_part_file(int16_t slot, int16_t mode)
{
    const bool groove = mode == kGrooveImportMode;
    if (slot < 0) slot = 0;
    if (slot >= kArrangements) return 0;
    bool readable = true;
    if (!groove) {
        if (open_song_file(false, 0) != 1) return 0;
        if (open_file_stream(0) != 1) {
            if (file_stream_ok() != 0) show_song_file_message(kMessageReadFailed);  // an empty file
            readable = false;
        }
        clear_first_clipboard();
        part_wait_cursor(true);
    }
    PartFileHeader h;
    uint8_t header[kPartFileHeaderBytes];
    PackedEventState state;
    readable = readable && read_stored(StoredRecord::PartFileHeader, header, kPartFileHeaderBytes, state);
    if (readable) h = {le16(header), int16_t(le16(header + 2)), int16_t(le16(header + 4)), int32_t(le32(header + 6))};
    clear_first_clipboard();
    const int32_t insertion = groove ? 0 : arrangement_link.left_locator();
    const bool known = h.version == kPartFileOldVersion || h.version == kPartFileMiddleVersion || h.version == kPartFileVersion;
    if (readable && known) {
        std::vector<ImportedPart> parts;
        int32_t audio_parts = 0;
        bool complete = true;
        for (int32_t i = 0; i < h.count && complete; ++i) {
            int16_t source = 0;
            TrackRecord* r = read_part(h, insertion, slot, source);
            complete = r != nullptr;
            if (!complete) break;
            if (is_audio_record(r)) ++audio_parts;
            parts.push_back({r, source});
        }
        if (complete) {
            insert_parts(slot, groove, h, parts, audio_parts);
        } else {
            // nothing of a file that stopped short goes into the song
            for (ImportedPart& p : parts) free_part(p.record);
        }
    }
    if (!groove) {
        close_file_stream();
        close_song_file();
        part_wait_cursor(false);
    }
    renumber_tracks(slot);
    if (!groove) {
        if (part_file_link.redraw_arrangement != nullptr) part_file_link.redraw_arrangement(slot);
        if (part_file_link.setup_recording != nullptr) part_file_link.setup_recording(current_arrangement);
        if (part_file_link.rebuild_players != nullptr) part_file_link.rebuild_players();
    }
    return 1;
}

int16_t write_part_stream(const std::vector<TrackRecord*>& parts, int32_t origin)
{
    const std::vector<TrackRecord*> carried = carried_parts(parts);
    const bool audio = part_file_link.write_audio_data != nullptr &&
                       std::any_of(carried.begin(), carried.end(), [](const TrackRecord* p) { return is_audio_record(p); });
    uint8_t header[kPartFileHeaderBytes];
    put16(header, uint16_t(carried.size()));
    put16(header + 2, audio ? uint16_t(0xFFFF) : 0);
    put16(header + 4, uint16_t(kPartFileVersion));
    put32(header + 6, uint32_t(origin));
    write_record(StoredRecord::PartFileHeader, header, kPartFileHeaderBytes);
    for (const TrackRecord* p : carried) {
        const int32_t blocks = data_blocks(p);
        if (blocks > 0xFFFF) {
            fail_file_stream();  // the block count does not fit its field: no file rather than a wrong one
            return 0;
        }
        uint8_t image[t::kBytes];
        track_to_image(*p, image);
        put32(image + t::part_next, PartFileMarker);
        put16(image + t::group, uint16_t(blocks));
        const int32_t id = arrangement_section_link.port_identifier != nullptr ? arrangement_section_link.port_identifier(p->port) : 0;
        put32(image + t::undo_link, uint32_t(id));
        image[t::arrangement] = 0;  // the reader gives the parts to the slot they go into
        PackedEventState state;
        write_record(StoredRecord::TrackRecord, image, t::kBytes, state);
        write_track_extensions(p);
        const EventBlock* b = block_of_payload(p->data);
        for (int32_t i = 0; i < blocks; ++i, b = b->forward)
            write_record(StoredRecord::EventBlock, b->payload, kPayloadBytes, state);
    }
    if (audio) part_file_link.write_audio_data(carried);
    return file_stream_ok();
}

int16_t write_part_file(const std::vector<TrackRecord*>& parts, int32_t origin)
{
    int64_t needed = kPartFileHeaderBytes;
    for (const TrackRecord* p : carried_parts(parts))
        needed += int64_t(1 + extension_records(p)) * t::kBytes + int64_t(data_blocks(p)) * kPayloadBytes;
    if (open_song_file(true, int32_t(std::min<int64_t>(needed, kNoSpaceCheck - 1))) != 1) return 0;
    if (open_file_stream(1) != 1) {
        close_file_stream();
        close_song_file();
        return 0;
    }
    write_part_stream(parts, origin);
    const int16_t ok = close_file_stream();
    close_song_file();
    return ok == 1 ? 1 : 0;
}
