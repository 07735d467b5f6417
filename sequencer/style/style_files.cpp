/*
 * Converts the style player's settings and style sets between memory and their file images, and
 * loads arrangement files into the style slots. The image functions touch memory only; the file
 * functions around them check sizes, do the reading and writing and reduce the outcome to a
 * number. An arrangement load detaches the slot's players, replaces the arrangement, records its
 * path and name, marks multi-channel parts and restarts the players. A style set stores slots and
 * paths rather than music, so loading one runs that arrangement load for its entries.
 */
#include "sequencer/style/style_files.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "sequencer/style/chord_events.h"
#include "sequencer/style/style_parts.h"
#include "sequencer/style/style_player.h"
#include "sequencer/style/style_song_section.h"
#include "framework/core/locks.h"
#include "sequencer/engine_startup.h"
#include "sequencer/transport.h"
#include "song/files/file_stream.h"
#include "song/model/edit_slots.h"
#include "song/files/part_files.h"
#include "services/files.h"
#include "song/model/arrangements.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"

StyleProgramTable style_program_table{};

namespace {

constexpr int kFileReadOnly = 0;

// Little-endian: 01 02 00 00 reads as 513. The top byte is made unsigned before its shift because
// 0x80 or more would not fit a signed int.
uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Settings whose range the players rely on.
bool settings_in_range(const StyleState& s)
{
    // Bit 7 of trackScale is masked off before the test, so 0x85 is judged as scale 5.
    return s.chordMode <= 6 && s.switchTiming <= 2 && s.patternSelect >= 0 && s.patternSelect <= 4 &&
           s.scaleList < kScaleLists && s.degreeScale < kScaleCount && s.degreeRoot <= 12 &&
           s.firstControlKey < 128 && s.chordZoneWidth < 128 && s.endControls <= 1 && s.patternControls <= 8 &&
           s.muteControls <= 8 && (s.selectorSource == 0 || s.selectorSource == 1) &&
           (s.trackScale & 0x7F) < kScaleCount;
}

// Falls back to the built-in table and also stores that choice in style_state, so later users of
// the pointer find the same table.
StyleProgramTable& table_in_use()
{
    if (style_state.programTable == nullptr) style_state.programTable = &style_program_table;
    return *style_state.programTable;
}

// The size is checked before the buffer grows, so an oversized file costs no memory. A read that
// returns fewer bytes than the file size counts as failure.
bool read_whole(const char* path, std::vector<uint8_t>& out, int32_t limit)
{
    const int32_t size = file_size(path);
    if (size <= 0 || size > limit) return false;
    const int fd = file_open(path, kFileReadOnly);
    if (fd < 0) return false;
    out.resize(static_cast<size_t>(size));
    const int got = file_read(fd, size, out.data());
    file_close(fd);
    return got == size;
}

}  // namespace

// The settings are decoded twice: first into a copy that is range-checked, then into the real
// state. A refused image therefore leaves both table and state as they were. The copy starts from
// the current state, so fields the decoder does not set keep their present values in the check.
// Bytes beyond the fixed size are ignored.
bool read_style_settings_image(const uint8_t* data, size_t size, StyleProgramTable& table, StyleState& s)
{
    if (data == nullptr || size < static_cast<size_t>(kStyleSettingsFileBytes)) return false;
    StyleState settings = s;
    decode_style_settings(settings, data + kStyleProgramTableBytes, false);
    if (!settings_in_range(settings)) return false;
    std::memcpy(table.records, data, kStyleProgramTableBytes);
    decode_style_settings(s, data + kStyleProgramTableBytes, false);
    return true;
}

// Uses the layout the reader expects: the program table first, the settings directly after it.
void write_style_settings_image(const StyleProgramTable& table, const StyleState& s,
                                uint8_t out[kStyleSettingsFileBytes])
{
    std::memcpy(out, table.records, kStyleProgramTableBytes);
    encode_style_settings(s, out + kStyleProgramTableBytes, false);
}

int16_t read_style_settings_file(const char* path)
{
    std::vector<uint8_t> image;
    // Files over 65536 bytes are refused unread.
    if (path == nullptr || !read_whole(path, image, 1 << 16)) return 0;
    return read_style_settings_image(image.data(), image.size(), table_in_use(), style_state) ? 1 : 0;
}

int16_t write_style_settings_file(const char* path)
{
    uint8_t image[kStyleSettingsFileBytes];
    write_style_settings_image(table_in_use(), style_state, image);
    const int fd = path != nullptr ? file_create(path) : -1;
    if (fd < 0) return 0;
    const int put = file_write(fd, sizeof image, image);
    file_close(fd);
    return put == static_cast<int>(sizeof image) ? 1 : 0;
}

// Returns 1 in every case, so a caller cannot tell from the result whether settings were loaded.
int16_t load_default_style_settings()
{
    char folder[512];
    if (get_program_folder(folder, sizeof folder) == nullptr) return 1;
    std::string path = folder;
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '\\';
    path += kDefaultStyleFile;
    // A missing file is the normal case; one that is there but refused is reported.
    if (read_style_settings_file(path.c_str()) == 0 && file_size(path.c_str()) > 0)
        if (const char* text = get_message_text(kTextStyleSectionDamaged)) show_message(text);
    return 1;
}

// Each record holds 20 head bytes, the marker at 20, the record count at 24, the slot at 28 and
// the remaining data from 30. The count is taken from the first record only. Reading ends at that
// count, at the maximum, at the end of the data or at the first bad marker or slot, and the
// entries before that point are kept.
int16_t read_style_set_image(const uint8_t* data, size_t size, StyleSetEntry out[kStyleSetMaxRecords])
{
    if (data == nullptr || size < static_cast<size_t>(kStyleSetRecordBytes)) return 0;
    if (size > static_cast<size_t>(kStyleSetMaxRecords * kStyleSetRecordBytes))
        size = kStyleSetMaxRecords * kStyleSetRecordBytes;
    if (get32(data + 20) != kStyleSetMarker) return 0;
    const uint32_t count = get32(data + 24);
    int16_t taken = 0;
    for (uint32_t i = 0; i < count && i < static_cast<uint32_t>(kStyleSetMaxRecords); ++i) {
        const uint8_t* r = data + i * kStyleSetRecordBytes;
        // The size test must come first, since it keeps the marker read inside the data.
        if ((i + 1) * kStyleSetRecordBytes > size || get32(r + 20) != kStyleSetMarker) break;
        const auto slot = static_cast<int16_t>(r[28] | r[29] << 8);
        if (slot < kFirstStyleSlot || slot > kLastStyleSlot) break;
        StyleSetEntry& e = out[taken++];
        e.slot = slot;
        // Bytes 20 to 29 stay zero in the entry: marker, count and slot are produced afresh when a
        // set is written.
        std::memset(e.head, 0, sizeof e.head);
        std::memcpy(e.head, r, 20);
        std::memcpy(e.head + 30, r + 30, kStyleSetRecordBytes - 30);
        e.head[30 + kStylePathChars - 1] = '\0';   // a path always ends inside its field
    }
    return taken;
}

// The head is copied whole and bytes 20 to 29 are then overwritten, so the entry's slot field
// decides and not what its head holds there. Every record carries the total count. Returns the
// number of bytes to write.
int32_t write_style_set_image(const StyleSetEntry* entries, int16_t count,
                              uint8_t out[kStyleSetMaxRecords * kStyleSetRecordBytes])
{
    if (count > kStyleSetMaxRecords) count = kStyleSetMaxRecords;
    for (int16_t i = 0; i < count; ++i) {
        uint8_t* r = out + i * kStyleSetRecordBytes;
        std::memcpy(r, entries[i].head, kStyleSetRecordBytes);
        put32(r + 20, kStyleSetMarker);
        put32(r + 24, static_cast<uint32_t>(count));
        r[28] = static_cast<uint8_t>(entries[i].slot);
        r[29] = static_cast<uint8_t>(entries[i].slot >> 8);
    }
    return count * kStyleSetRecordBytes;
}

// A variable so that the stop can be replaced; null skips it.
void (*style_load_stop_transport)() = transport_stop;

// A negative slot asks for the first empty style slot. When all are taken the answer is the first
// style slot, whose arrangement the load then replaces. Any other number outside the style slots
// gives -1.
int16_t style_load_slot(int16_t slot)
{
    if (slot < 0) {
        for (int16_t s = kFirstStyleSlot; s <= kLastStyleSlot; ++s)
            if (arrangement_table.heads[s] == nullptr) return s;
        return kFirstStyleSlot;
    }
    return slot >= kFirstStyleSlot && slot <= kLastStyleSlot ? slot : int16_t(-1);
}

void stop_for_style_load(int16_t slot)
{
    // The style players read the slot's parts: a new arrangement there waits for the stop.
    if (slot >= kFirstStyleSlot && slot == style_state.styleSlot && is_running() != 0 &&
        style_load_stop_transport != nullptr)
        style_load_stop_transport();
}

// Remembers the slot's path and derives the arrangement's name from it, which is kept in the last
// record of the slot's list. An empty slot takes the path but has no record to name.
void take_style_file_path(int16_t slot, const char* path)
{
    if (slot < 0 || slot >= kArrangements || path == nullptr) return;
    std::strncpy(style_file_paths[slot], path, kStylePathChars - 1);
    style_file_paths[slot][kStylePathChars - 1] = '\0';
    TrackRecord* end = arrangement_table.heads[slot];
    while (end != nullptr && end->next != nullptr) end = end->next;
    if (end == nullptr) return;
    // The file's name: after the last '\\' or ':', up to the last '.'.
    const char* name = style_file_paths[slot];
    // The scan ends with name behind the last separator, so the search for a dot cannot hit one in
    // a folder name: C:\A.B\ROCK.ARR gives ROCK.
    for (const char* c = name; *c != '\0'; ++c)
        if (*c == '\\' || *c == ':') name = c + 1;
    size_t length = std::strlen(name);
    if (const char* dot = std::strrchr(name, '.')) length = static_cast<size_t>(dot - name);
    // A long name is cut to leave room for the terminating zero.
    length = std::min(length, sizeof end->name - 1);
    std::memset(end->name, 0, sizeof end->name);
    std::memcpy(end->name, name, length);
}

// The path is checked before the slot is chosen and the transport stopped, so a bad path disturbs
// nothing.
int16_t load_style_arrangement(int16_t slot, const char* path)
{
    if (path == nullptr || std::strlen(path) > static_cast<size_t>(kSongPathLength)) return -1;
    slot = style_load_slot(slot);
    if (slot < 0) return -1;
    stop_for_style_load(slot);
    return load_style_arrangement_file(slot, path);
}

// Expects a slot already settled and a transport already stopped by the caller; unlike the
// function above it accepts no negative slot. Returns the slot, or -1, and restarts the players
// even after a failed load.
int16_t load_style_arrangement_file(int16_t slot, const char* path)
{
    if (path == nullptr || std::strlen(path) > static_cast<size_t>(kSongPathLength)) return -1;
    if (slot < kFirstStyleSlot || slot > kLastStyleSlot) return -1;
    std::strcpy(song_file_path, path);
    // The style players read the slot's parts: they go before the old arrangement is freed
    // and start again on whatever the slot holds afterwards.
    detach_style_slot_players(slot);
    const bool loaded = load_arrangement_file(slot) == 1 && arrangement_table.heads[slot] != nullptr;
    if (loaded) {
        take_style_file_path(slot, path);
        mark_multichannel_parts(arrangement_table.heads[slot]);
    }
    restart_style_slot_players(slot);
    return loaded ? slot : int16_t(-1);
}

// Gathers the occupied style slots in ascending order, taking each path from style_file_paths.
// With no occupied slot no file is created, and a short write gives 0.
int16_t save_style_set(const char* path)
{
    StyleSetEntry entries[kStyleSetMaxRecords]{};
    int16_t n = 0;
    for (int16_t slot = kFirstStyleSlot; slot <= kLastStyleSlot && n < kStyleSetMaxRecords; ++slot) {
        if (arrangement_table.heads[slot] == nullptr) continue;
        entries[n].slot = slot;
        std::memcpy(entries[n].head + 30, style_file_paths[slot], kStylePathChars);
        ++n;
    }
    if (n == 0 || path == nullptr) return 0;
    uint8_t image[kStyleSetMaxRecords * kStyleSetRecordBytes];
    const int32_t bytes = write_style_set_image(entries, n, image);
    const int fd = file_create(path);
    if (fd < 0) return 0;
    const int put = file_write(fd, bytes, image);
    file_close(fd);
    return put == bytes ? 1 : 0;
}

// Returns -1 if the file cannot be read or has no valid entry, otherwise how many arrangements
// were loaded, which may be 0. One failed arrangement does not end the loop, but running out of
// memory does.
int16_t load_style_set(const char* path)
{
    std::vector<uint8_t> image;
    if (path == nullptr || !read_whole(path, image, 1 << 20)) return -1;
    StyleSetEntry entries[kStyleSetMaxRecords];
    const int16_t n = read_style_set_image(image.data(), image.size(), entries);
    if (n == 0) return -1;
    int16_t loaded = 0;
    for (int16_t i = 0; i < n && out_of_memory.load() == 0; ++i) {
        const char* file = reinterpret_cast<const char*>(entries[i].head + 30);
        // An entry without a path is skipped, and a load counts only if it ended in the slot the
        // set names.
        if (file[0] != '\0' && load_style_arrangement(entries[i].slot, file) == entries[i].slot) ++loaded;
    }
    return loaded;
}

// Finds parts whose notes use several channels and marks the part, its track and the list head. A
// track's old mark is cleared when the walk meets it, so this relies on tracks standing before
// their parts in the list; a track met later would lose the new mark.
int16_t mark_multichannel_parts(TrackRecord* first)
{
    if (first == nullptr) return 1;
    TrackRecord* head = first;
    head->state = 0;
    // The walk stops short of the last record, which closes the list.
    for (TrackRecord* r = head->next; r != nullptr && r->next != nullptr; r = r->next) {
        if (!is_part_record(r)) {
            r->state = 0;
            r->flags75 = static_cast<uint8_t>(r->flags75 & ~kStyleMultiChannel);
            // A key range that starts below 24 or above 84, or ends below 36, leads to fixed
            // values for the two fields.
            if (style_key_low(*r) < 24 || style_key_low(*r) > 84 || style_key_high(*r) < 36) {
                r->edit_slot = 24;
                r->setting_48 = 96;
            }
            continue;
        }
        r->program = r->end_program = r->bank_lsb = r->bank_msb = -1;
        uint16_t channels = 0;
        // Collects one bit per channel from note-on and note-off events. Continuation records are
        // skipped because they belong to the event before them.
        for (PackedEvent* e = r->data; e != nullptr && !is_end_record(*e); e = next_packed_event(e))
            if (!is_continuation(*e) && e->status >= 0x80 && e->status <= 0x9F) channels |= 1u << (e->status & 0x0F);
        // Counts channels upward from the lowest without a gap: bits for channels 0, 1, 2 and 5
        // (0x27) give 3, while channels 1 and 2 alone give 0.
        int n = 0;
        while (n < 16 && (channels >> n & 1) != 0) ++n;
        if (n < 2) {
            r->flags75 = static_cast<uint8_t>(r->flags75 & ~kStyleMultiChannel);
            continue;
        }
        r->flags75 |= kStyleMultiChannel;
        // A marked part keeps its channel count here, whereas its track and the head get
        // kMultiChannelMark in the same field.
        r->state = n;
        // Follows part_back to the first record that is not a part; a part with no such link is
        // its own owner and is not marked twice.
        TrackRecord* owner = r;
        while (owner->part_back != nullptr && is_part_record(owner)) owner = owner->part_back;
        if (owner != r) {
            owner->flags75 |= kStyleMultiChannel;
            owner->state = kMultiChannelMark;
        }
        head->flags75 |= kStyleMultiChannel;
        head->state = kMultiChannelMark;
    }
    return 1;
}
