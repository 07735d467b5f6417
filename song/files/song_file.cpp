// The song file, the settings file and the drum-map and mix files: reading into a fresh song
// that replaces the one in memory only when the whole file checked out, and the writer that
// mirrors it.

#include "song/files/song_file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include "song/files/arrangement_section.h"
#include "song/files/byte_order.h"
#include "song/model/event_block.h"
#include "song/files/file_stream.h"
#include "song/files/record_converters.h"
#include "song/model/record_pool.h"
#include "song/model/rt_lock.h"
#include "song/files/song_chunks.h"
#include "song/time/tempo_map.h"

namespace {

namespace so = song_options;
namespace tb = transport_block;
namespace th = thru_record;

SongSettings initial_song_settings()
{
    SongSettings settings{};
    uint8_t* m = settings.options;
    put16(m + so::flags, so::kReadAsOne);
    m[so::master_track] = 1;  // a new song plays its tempo map
    m[so::recording_setting] = 1;
    m[24] = m[25] = 1;
    m[so::frame_option] = 2;
    put32(m + so::tempo, 120000);
    put16(settings.thru + th::version, uint16_t(th::kCurrentVersion));
    put32(settings.thru + th::defaults, th::kDefaultLong);
    put16(settings.thru + th::defaults + 4, th::kDefaultShort);
    settings.sync[7] = 1;  // the synchronisation's frame type: 25 fps
    // The click: on, a two-bar count-in, no audio click (its beat and bar values 120 and 65),
    // the MIDI click on channel 10 of the first output, note 37 at velocity 64 on every beat.
    static constexpr uint8_t kFirstClick[14] = {1, 1, 2, 0, 120, 65, 1, 9, 0, 37, 64, 37, 64, 2};
    static_assert(sizeof kFirstClick <= kClickSettingsBytes);
    std::memcpy(settings.click, kFirstClick, sizeof kFirstClick);
    return settings;
}

}  // namespace

SongSettings song_settings = initial_song_settings();
SongFileLink song_file_link{};
int32_t last_song_message = 0;

void reset_song_file_link() { song_file_link = SongFileLink{}; }
void reset_song_settings() { song_settings = initial_song_settings(); }

namespace {

// The most bytes a style section may bring; a larger one is taken for damage.
constexpr size_t kLargestStyleSection = 64u << 20;

void deliver_song_message(int32_t number)
{
    if (song_file_link.message != nullptr)
        song_file_link.message(number);
    else
        show_song_file_message(number);
}

void show_song_message(int32_t number)
{
    last_song_message = number;
    if (!song_message_held(deliver_song_message, number)) deliver_song_message(number);
}

void song_wait_cursor(bool waiting)
{
    if (song_file_link.wait_cursor != nullptr) song_file_link.wait_cursor(waiting);
}

int32_t song_be32(const uint8_t* p) { return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]); }
void put_song_be32(uint8_t* p, int32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(uint32_t(v) >> (24 - 8 * i));
}

bool song_get_raw(void* buffer, int32_t count)
{
    return read_file_stream(buffer, count) == count && file_stream_ok() != 0;
}

bool song_get(StoredRecord type, void* buffer, int32_t count)
{
    if (!song_get_raw(buffer, count)) return false;
    convert_record(type, static_cast<uint8_t*>(buffer), count);
    return true;
}

// Reads count bytes, or as many as the file still has, without failing the stream at its end.
int32_t song_peek(uint8_t* buffer, int32_t count)
{
    const int16_t ok = file_stream.ok;
    const int32_t got = read_file_stream(buffer, count);
    if (got < count) file_stream.ok = ok;
    return got;
}

void song_step_back(int32_t count)
{
    if (count > 0) unread_file_stream(count);
}

// Everything a read produced, before it replaces what is in memory.
struct Incoming {
    SongSettings settings;
    std::vector<uint8_t> early_chunks;  // versions 1235 to 1536
    std::vector<uint8_t> chunks;
    std::vector<uint8_t> style;
    ProgramNameTable names;
    bool names_read = false;
    bool arrangement_settings_taken = false;  // option byte 28 was 'U'
    bool time_settings_taken = false;         // option byte 43 was 'U' and word 48 not 0
    bool shell_twin = false;
    bool make_grooves = false;
    bool direct_chunks = false;  // the chunks went to their owners while they were read
    bool has_score_record = false;
    uint8_t score_record[kScoreSettingsBytes] = {};  // as stored
};
Incoming* incoming = nullptr;

// The chunk section as stored, without handing any chunk to its owner: read with every owner
// and handler out of the way, so that it is walked exactly as it will be when applied. False
// when the file ended first or a damaged header left the rest of the section unfound.
bool take_song_chunks(std::vector<uint8_t>& bytes)
{
    const SongChunkOwners owners = song_chunk_owners;
    reset_song_chunk_owners();
    ChunkHandler* handlers[kChunkHandlerSlots];
    std::copy(std::begin(chunk_handler_table), std::end(chunk_handler_table), handlers);
    std::fill(std::begin(chunk_handler_table), std::end(chunk_handler_table), nullptr);
    bytes.clear();
    record_file_stream(&bytes);
    const int16_t read = read_song_chunks();
    record_file_stream(nullptr);
    song_chunk_owners = owners;
    std::copy(std::begin(handlers), std::end(handlers), chunk_handler_table);
    if (read != 1 || file_stream_ok() == 0 || bytes.size() < size_t(kSongChunkHeaderSize)) return false;
    uint8_t last[kSongChunkHeaderSize];
    std::memcpy(last, bytes.data() + bytes.size() - kSongChunkHeaderSize, kSongChunkHeaderSize);
    convert_record(StoredRecord::ChunkHeader, last, kSongChunkHeaderSize);
    uint32_t tag;
    std::memcpy(&tag, last, 4);
    return tag == chunk_tag("S000") || tag == chunk_tag("D000");
}

// Hands a chunk section that was taken to the owners of its chunks. The file's stream must be
// closed: the section is read through the stream from memory.
void apply_taken_chunks(const std::vector<uint8_t>& bytes)
{
    if (bytes.empty()) return;
    if (open_file_stream_on_bytes(bytes.data(), int32_t(bytes.size())) == 1) read_song_chunks();
    close_file_stream();
}

// The stored song options into the settings, by the rules of their owners.
void take_song_options(Incoming& in, const uint8_t* stored)
{
    uint8_t* m = in.settings.options;
    uint16_t flags = le16(stored + so::flags);
    flags = uint16_t((flags & ~so::kReadAsZero) | so::kReadAsOne);
    const uint16_t track_classes = std::min<uint16_t>((flags & so::kTrackClassBits) >> 2, 2);
    flags = uint16_t((flags & ~so::kTrackClassBits) | track_classes << 2);
    put16(m + so::flags, flags);
    in.shell_twin = (flags & so::kShellSwitch) != 0;
    m[so::master_track] = stored[so::master_track];
    m[so::transport_switch] = stored[so::transport_switch];
    put16(m + 4, 0);
    m[so::track_class_setting] = stored[so::track_class_setting];
    m[so::arrangement_offset] = stored[so::arrangement_offset];
    put16(m + so::arrangement_setting, std::min<uint16_t>(le16(stored + so::arrangement_setting), 255));
    std::memset(m + 10, 0, 4);
    m[so::recording_setting] = 1;
    m[so::editor_setting] = stored[so::editor_setting];
    m[so::stop_behaviour] = stored[so::stop_behaviour];
    m[so::track_mute] = stored[so::track_mute];
    put32(m + so::tempo, le32(stored + so::tempo));
    m[so::written_settings] = m[so::written_settings + 1] = 0;
    m[24] = m[25] = 1;
    m[26] = 0;
    m[so::frame_option] = stored[so::frame_option];
    if (stored[so::arrangement_mark] == so::kValidMark) {
        const int count = std::min<int>(stored[so::arrangement_count], so::kArrangementSettings);
        std::memcpy(m + so::arrangement_settings, stored + so::arrangement_settings, size_t(count));
        m[so::arrangement_mark] = so::kValidMark;
        m[so::arrangement_count] = so::kArrangementSettings;
        const uint8_t mode = stored[so::song_mode];
        if (mode <= 3) m[so::song_mode] = mode == 3 ? 4 : mode;  // the model's mode 4 is stored as 3
        in.arrangement_settings_taken = true;
    }
    if (stored[so::edit_mark] == so::kValidMark) {
        std::memcpy(m + so::edit_settings, stored + so::edit_settings, 3);
        m[so::edit_mark] = so::kValidMark;
        if (le16(stored + so::time_setting) != 0) {
            put16(m + so::time_setting, le16(stored + so::time_setting));
            put16(m + so::second_time_setting, le16(stored + so::second_time_setting));
            in.time_settings_taken = true;
        }
    }
    m[47] = 0;
    std::memset(m + 52, 0, kSongOptionsBytes - 52);
}

// The options as the writer stores them (machine order; the caller converts).
void build_song_options(uint8_t* out)
{
    const uint8_t* m = song_settings.options;
    std::memcpy(out, m, kSongOptionsBytes);
    put16(out + 4, 0);
    std::memset(out + 10, 0, 4);
    if (song_file_link.tempo != nullptr) put32(out + so::tempo, uint32_t(song_file_link.tempo()));
    out[24] = out[25] = 1;
    out[26] = 0;
    out[so::master_track] = master_track_switch != 0 ? 1 : 0;
    out[so::frame_option] = song_file_link.frame_option != nullptr && song_file_link.frame_option() ? 1 : 2;
    out[so::arrangement_mark] = so::kValidMark;
    out[so::arrangement_count] = so::kArrangementSettings;
    std::memset(out + so::arrangement_settings + so::kArrangementSettings, 0,
                size_t(so::song_mode - so::arrangement_settings - so::kArrangementSettings));
    out[so::song_mode] = m[so::song_mode] == 4 ? 3 : m[so::song_mode];
    out[so::edit_mark] = so::kValidMark;
    out[47] = 0;
    std::memset(out + 52, 0, kSongOptionsBytes - 52);
}

// The thru record's upgrades by its version, and the version it is kept at.
void upgrade_thru_record(Incoming& in)
{
    // below 262 the defaults come first (version 263), below 264 the groove parts are made
    // (264); the defaults are set in every case, and the record ends at the current version
    uint8_t* t = in.settings.thru;
    const int16_t version = int16_t(le16(t + th::version));
    put32(t + th::defaults, th::kDefaultLong);
    put16(t + th::defaults + 4, th::kDefaultShort);
    in.make_grooves = version < th::kGroovesMadeVersion;
    put16(t + th::version, uint16_t(th::kCurrentVersion));
}

// The song in memory, set aside while a new one is read into the emptied tables.
struct ParkedSong {
    TrackRecord* heads[kArrangements] = {};
    uint8_t* tempo_maps[kArrangements] = {};
    uint8_t* companions[kArrangements] = {};
    TrackRecord* extra_records[kSongArrangements] = {};
    ArrangementExtras extras[kArrangements];
    ArrangementGroup groups[kGroups];
    int16_t stereo_pair_conversion = 0;
};

void swap_parked_song(ParkedSong& parked)
{
    const int16_t lock = enter_rt_lock();
    for (int s = 0; s < kArrangements; ++s) {
        std::swap(parked.heads[s], arrangement_table.heads[s]);
        std::swap(parked.tempo_maps[s], arrangement_table.tempo_maps[s]);
        std::swap(parked.companions[s], arrangement_table.companions[s]);
        std::swap(parked.extras[s], arrangement_extras[s]);
        if (s < kSongArrangements) std::swap(parked.extra_records[s], arrangement_table.extra_records[s]);
    }
    for (int g = 0; g < kGroups; ++g) std::swap(parked.groups[g], arrangement_groups[g]);
    std::swap(parked.stereo_pair_conversion, stereo_pair_conversion);
    leave_rt_lock(lock);
}

void release_song_arrangements()
{
    const int16_t lock = enter_rt_lock();
    for (int16_t s = 0; s < kArrangements; ++s) release_arrangement(s);
    for (ArrangementGroup& g : arrangement_groups) g = ArrangementGroup{};
    leave_rt_lock(lock);
}

// The settings that were read become the song's, and their owners are told.
void apply_song_settings(Incoming& in)
{
    const SongFileLink& l = song_file_link;
    song_settings = in.settings;
    const uint8_t* m = song_settings.options;
    master_track_switch = m[so::master_track] != 0 ? 1 : 0;
    if (l.set_sync_word != nullptr) l.set_sync_word(int32_t(le32(song_settings.sync + 14)));
    if (in.shell_twin && l.set_saved_shell_switch != nullptr) l.set_saved_shell_switch();
    if (in.arrangement_settings_taken && current_arrangement >= 0 && current_arrangement < kSongArrangements &&
        l.show_locators != nullptr)
        l.show_locators();
    if (in.time_settings_taken && l.set_time_settings != nullptr)
        l.set_time_settings(int16_t(le16(m + so::time_setting)), int16_t(le16(m + so::second_time_setting)),
                            (le16(m + so::flags) & so::kTimeRecordSwitch) != 0);
    if (in.names_read && (program_names != nullptr || init_program_names() != 0)) *program_names = in.names;
    const int32_t tempo = int32_t(le32(m + so::tempo));
    if (m[so::master_track] == 0 && tempo > kLowestSongTempo && tempo < kHighestSongTempo && l.set_tempo != nullptr)
        l.set_tempo(tempo);
    if (l.refresh_windows != nullptr) l.refresh_windows();
    apply_taken_chunks(in.chunks);
    if (in.make_grooves && l.make_groove_parts != nullptr) l.make_groove_parts(song_settings.grooves);
    const uint8_t* t = song_settings.transport;
    if (l.set_locators != nullptr) l.set_locators(int32_t(le32(t + tb::left_locator)), int32_t(le32(t + tb::right_locator)));
    if (l.set_cycle != nullptr) l.set_cycle((le16(t + tb::flags) & tb::kCycleOn) != 0);
    if (in.has_score_record && l.read_score_record != nullptr) l.read_score_record(in.score_record);
}

// Opens the file's stream for a read or write; false (stream and file closed) when it failed.
bool open_song_stream(int16_t mode)
{
    if (open_file_stream(mode) == 1) return true;
    if (mode == 0 && file_stream_ok() != 0) show_song_message(kMessageSongReadFailed);  // an empty file
    close_file_stream();
    close_song_file();
    return false;
}

// The rest of the file after the arrangements: the style section when it begins with its mark.
bool read_song_style(Incoming& in)
{
    uint8_t mark = 0;
    if (song_peek(&mark, 1) != 1) return true;
    if (mark != kStyleSectionMark) {
        song_step_back(1);
        return true;
    }
    in.style.assign(1, mark);
    uint8_t piece[4096];
    for (;;) {
        const int32_t got = song_peek(piece, int32_t(sizeof piece));
        in.style.insert(in.style.end(), piece, piece + got);
        if (in.style.size() > kLargestStyleSection) return false;
        if (got < int32_t(sizeof piece)) return true;
    }
}

uint16_t song_blocks_needed()
{
    int32_t blocks = 0;
    for (int16_t s = 0; s < kSongArrangements; ++s) {
        if (arrangement_table.heads[s] == nullptr) continue;
        SectionHeader h;
        estimate_arrangement_size(s, kSongArrangementKind, &h);
        blocks += h.part_blocks + h.tempo_blocks + h.kept_blocks + 2;  // the companion and a score block
    }
    return uint16_t(std::min(blocks, 0xFFFF));
}

}  // namespace

void read_song_options()
{
    if (incoming == nullptr) return;
    Incoming& in = *incoming;
    SongSettings& s = in.settings;
    uint8_t reserved[kReservedOptionBytes];
    uint8_t stored[kSongOptionsBytes];
    if (!song_get_raw(s.click, kClickSettingsBytes) || !song_get(StoredRecord::SyncRecord, s.sync, kSyncRecordBytes) ||
        !song_get_raw(reserved, kReservedOptionBytes) || !song_get(StoredRecord::SongOptions, stored, kSongOptionsBytes))
        return;
    take_song_options(in, stored);
    // the program names are read into the table and moved out of it again: the names in use
    // change only when the whole file checked out
    if (program_names == nullptr && init_program_names() == 0) {
        fail_file_stream();
        return;
    }
    const ProgramNameTable in_use = *program_names;
    in.names_read = read_program_names() == 1;
    in.names = *program_names;
    *program_names = in_use;
    if (!in.names_read) fail_file_stream();
}

int16_t read_song_settings()
{
    if (incoming == nullptr) {
        // on its own, on a stream its caller opened: the chunks go to their owners as they are
        // read, and the rest of the block is applied once it all arrived
        auto in = std::make_unique<Incoming>();
        in->settings = song_settings;
        in->direct_chunks = true;
        incoming = in.get();
        const int16_t read = read_song_settings();
        incoming = nullptr;
        if (read == 1) apply_song_settings(*in);
        return read;
    }
    Incoming& in = *incoming;
    SongSettings& s = in.settings;
    read_song_options();
    if (file_stream_ok() == 0) return 0;
    if (in.direct_chunks) {
        if (read_song_chunks() != 1 || file_stream_ok() == 0) return 0;
    } else if (!take_song_chunks(in.chunks)) {
        return 0;
    }
    uint8_t transport[kStoredTransportBytes];
    if (!song_get(StoredRecord::TransportBlock, transport, kStoredTransportBytes)) return 0;
    // the transport's state and positions stay as they are
    uint8_t live[kTransportBytes];
    std::memcpy(live, s.transport, kTransportBytes);
    std::memcpy(s.transport, transport, kStoredTransportBytes);
    std::memcpy(s.transport + tb::state_flags, live + tb::state_flags, 2);
    std::memcpy(s.transport + tb::play_position, live + tb::play_position, 4);
    std::memcpy(s.transport + tb::song_position, live + tb::song_position, 4);
    std::memcpy(s.transport + tb::kept_word, live + tb::kept_word, 4);
    std::memcpy(s.transport + tb::unstored_word, live + tb::unstored_word, 2);
    put16(s.transport + tb::flags, uint16_t(le16(s.transport + tb::flags) & ~tb::kClearedOnReading));
    if (!song_get(StoredRecord::BigEndianLongs, s.transport_modes, int32_t(sizeof s.transport_modes)) ||
        !song_get_raw(s.record_slots, kRecordSlotBytes) || !song_get_raw(s.thru_notes, kThruNotesBytes) ||
        !song_get_raw(s.reserved, kReservedSettingsBytes) || !song_get_raw(s.thru_controllers, kThruControllersBytes) ||
        !song_get_raw(s.thru_map, kThruMapBytes) || !song_get(StoredRecord::ThruBlock, s.thru, kThruBlockBytes) ||
        !song_get_raw(s.grooves, kGrooveDefinitionBytes))
        return 0;
    s.thru[0] = s.thru[1] = 0;
    put32(s.thru + th::cleared_word, 0);
    upgrade_thru_record(in);
    // the score window record is there only when it begins with one of its marks; otherwise
    // nothing of what follows is taken
    uint8_t* score = in.score_record;
    const int32_t got = song_peek(score, kScoreSettingsBytes);
    const uint32_t mark = got >= 4 ? uint32_t(song_be32(score)) : 0;
    if (got == kScoreSettingsBytes && (mark == kScoreSettingsMarks[0] || mark == kScoreSettingsMarks[1]))
        in.has_score_record = true;
    else
        song_step_back(got);
    return 1;
}

int16_t read_song_header()
{
    if (incoming == nullptr) return 0;
    Incoming& in = *incoming;
    uint8_t words[8];
    if (!song_get_raw(words, 8)) return 0;
    const int32_t length = song_be32(words);
    const int32_t version = song_be32(words + 4);
    if (length < 0 || length > kLongestSongHeader) {
        show_song_message(kMessageSongReadFailed);  // not a song file
        return 0;
    }
    uint8_t* header = in.settings.header;
    std::memset(header, 0, kSongHeaderBytes);
    const int32_t kept = std::min(length, kSongHeaderBytes);
    uint8_t surplus[kLongestSongHeader];
    if (!song_get_raw(header, kept) || !song_get_raw(surplus, length - kept)) return 0;
    convert_record(StoredRecord::SongHeader, header, kept);
    if (int8_t(header[kSongHeaderCheckByte]) >= int8_t(kSongHeaderCheckLimit)) {
        show_song_message(kMessageSongHeaderRefused);
        return 0;
    }
    if (int32_t(le16(header + kSongHeaderBlocksWord)) > estimate_free_blocks() - kKeptFreeBlocks) {
        show_song_message(kMessageSongNeedsBlocks);
        return 0;
    }
    if (version >= kEarlyChunksFirstVersion && version <= kEarlyChunksLastVersion && !take_song_chunks(in.early_chunks))
        return 0;
    stereo_pair_conversion = 0;
    return read_song_settings();
}

void write_song_options()
{
    write_file_stream(song_settings.click, kClickSettingsBytes);
    uint8_t sync[kSyncRecordBytes];
    std::memcpy(sync, song_settings.sync, kSyncRecordBytes);
    if (song_file_link.sync_word != nullptr) put32(sync + 14, uint32_t(song_file_link.sync_word()));
    write_record(StoredRecord::SyncRecord, sync, kSyncRecordBytes);
    const uint8_t reserved[kReservedOptionBytes] = {};
    write_file_stream(reserved, kReservedOptionBytes);
    uint8_t options[kSongOptionsBytes];
    build_song_options(options);
    write_record(StoredRecord::SongOptions, options, kSongOptionsBytes);
    write_program_names();
}

int16_t write_song_settings(int16_t chunk_file_kind)
{
    const SongSettings& s = song_settings;
    write_song_options();
    write_song_chunks(chunk_file_kind);
    write_record(StoredRecord::TransportBlock, s.transport, kStoredTransportBytes);
    write_record(StoredRecord::BigEndianLongs, s.transport_modes, int32_t(sizeof s.transport_modes));
    write_file_stream(s.record_slots, kRecordSlotBytes);
    write_file_stream(s.thru_notes, kThruNotesBytes);
    write_file_stream(s.reserved, kReservedSettingsBytes);
    write_file_stream(s.thru_controllers, kThruControllersBytes);
    write_file_stream(s.thru_map, kThruMapBytes);
    write_record(StoredRecord::ThruBlock, s.thru, kThruBlockBytes);
    write_file_stream(s.grooves, kGrooveDefinitionBytes);
    uint8_t score[kScoreSettingsBytes] = {};
    if (song_file_link.write_score_record != nullptr && song_file_link.write_score_record(score))
        write_file_stream(score, kScoreSettingsBytes);
    return 1;
}

void clear_song()
{
    release_song_arrangements();
    if (song_file_link.empty_pool != nullptr) song_file_link.empty_pool();
}

namespace {

int16_t read_song_file(bool open, bool check_only)
{
    if (open && open_song_file(false, 0) != 1) return 0;
    if (!open_song_stream(0)) return 0;
    song_wait_cursor(true);
    auto in = std::make_unique<Incoming>();
    in->settings = song_settings;
    incoming = in.get();
    // the song in memory steps aside: the new one is read into empty tables
    auto parked = std::make_unique<ParkedSong>();
    swap_parked_song(*parked);
    hold_song_messages();
    bool ok = read_song_header() == 1;
    uint8_t first_format = 0;
    int16_t first_slot = -1;
    for (int16_t slot = 0; ok && slot < kSongArrangements; ++slot) {
        last_arrangement_message = 0;
        ok = read_arrangement(slot, kSongArrangementKind) == 1;
        // a section refused without a message (a format the reader does not know)
        if (!ok && last_arrangement_message == 0 && file_stream_ok() != 0) show_song_message(kMessageSongReadFailed);
        if (ok && first_slot < 0 && last_arrangement_format != 0) {
            first_slot = slot;
            first_format = last_arrangement_format;
        }
    }
    ok = ok && read_song_style(*in);
    incoming = nullptr;
    ok = close_file_stream() == 1 && ok;
    close_song_file();
    if (!ok || check_only) {
        release_song_arrangements();
        swap_parked_song(*parked);
        song_wait_cursor(false);
        release_song_messages();
        return ok ? 1 : 0;
    }

    // the whole file checked out: the earlier song goes and the new one takes its place
    const SongFileLink& l = song_file_link;
    if (l.prepare_new_song != nullptr) l.prepare_new_song();
    swap_parked_song(*parked);
    clear_song();
    swap_parked_song(*parked);
    if (l.reset_port_names != nullptr) l.reset_port_names();
    apply_taken_chunks(in->early_chunks);
    apply_song_settings(*in);
    if (stereo_pair_conversion != 0 && first_slot >= 0) convert_stereo_pairs(first_slot, first_format);
    for (int16_t slot = 0; slot < kSongArrangements; ++slot) {
        if (arrangement_table.heads[slot] == nullptr) continue;
        if (l.finish_arrangement != nullptr) l.finish_arrangement(slot);
        convert_class2_tracks(slot);
    }
    if (!in->style.empty() && l.read_style_section != nullptr) l.read_style_section(in->style);
    if (l.apply_port_names != nullptr) l.apply_port_names();
    if (l.reset_port_names != nullptr) l.reset_port_names();
    if (l.finish_song != nullptr) l.finish_song();
    song_wait_cursor(false);
    release_song_messages();
    for (int i = 0; i < 16; ++i) keep_spare_blocks();
    return 1;
}

}  // namespace

int16_t load_song(bool open) { return read_song_file(open, false); }

int16_t check_song_file() { return read_song_file(true, true); }

int16_t save_song()
{
    if (open_song_file(true, 0) != 1) return 0;
    if (!open_song_stream(1)) return 0;
    song_wait_cursor(true);
    uint8_t words[8];
    put_song_be32(words, kSongHeaderBytes);
    put_song_be32(words + 4, kSongFileVersion);
    write_file_stream(words, 8);
    uint8_t header[kSongHeaderBytes];
    std::memcpy(header, song_settings.header, kSongHeaderBytes);
    if (int8_t(header[kSongHeaderCheckByte]) >= int8_t(kSongHeaderCheckLimit)) header[kSongHeaderCheckByte] = 0;
    put16(header + kSongHeaderBlocksWord, song_blocks_needed());
    write_record(StoredRecord::SongHeader, header, kSongHeaderBytes);
    write_song_settings(kChunkFileSettings);
    for (int16_t slot = 0; slot < kSongArrangements; ++slot)
        if (write_arrangement(slot, kSongArrangementKind) != 1) break;  // the stream has failed
    if (song_file_link.write_style_section != nullptr) {
        const std::vector<uint8_t> style = song_file_link.write_style_section();
        if (!style.empty() && style[0] == kStyleSectionMark) write_file_stream(style.data(), int32_t(style.size()));
    }
    const int16_t ok = close_file_stream();
    close_song_file();
    song_wait_cursor(false);
    return ok == 1 ? 1 : 0;
}

int16_t settings_file(int16_t mode, int16_t kind)
{
    const bool writing = mode == 1;
    // tempo-track and style-settings files carry nothing of ours: an empty write would only
    // replace such a file by nothing
    if (writing && kind != kSettingsFileKind && kind != kDrumMapFileKind && kind != kMixFileKind) return 1;
    if (open_song_file(writing, writing ? kSettingsFileSpace : 0) != 1) return 0;
    if (!open_song_stream(writing ? 1 : 0)) return 0;
    if (writing) {
        if (kind == kSettingsFileKind)
            write_song_settings(kChunkFileSettings);
        else if (kind == kDrumMapFileKind)
            write_song_chunks(kChunkFileDrumMap);
        else if (kind == kMixFileKind)
            write_song_chunks(kChunkFileMix);
        const int16_t ok = close_file_stream();
        close_song_file();
        return ok == 1 ? 1 : 0;
    }
    auto in = std::make_unique<Incoming>();
    in->settings = song_settings;
    bool ok = true;
    if (kind == kSettingsFileKind) {
        incoming = in.get();
        ok = read_song_settings() == 1;
        incoming = nullptr;
    } else if (kind == kDrumMapFileKind || kind == kMixFileKind) {
        ok = take_song_chunks(in->chunks);
    }
    ok = close_file_stream() == 1 && ok;
    close_song_file();
    if (!ok) return 0;
    if (kind == kSettingsFileKind) {
        const SongFileLink& l = song_file_link;
        if (l.reset_port_names != nullptr) l.reset_port_names();
        apply_song_settings(*in);
        if (l.apply_port_names != nullptr) l.apply_port_names();
    } else {
        apply_taken_chunks(in->chunks);
    }
    return 1;
}

uint8_t* get_transport_block() { return song_settings.transport; }
uint8_t* get_thru_record() { return song_settings.thru; }
std::atomic<int16_t>* get_out_of_memory_flag() { return &out_of_memory; }
