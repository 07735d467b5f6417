// The chunk section: the handler table, the reader with its built-in kinds and dispatch by
// tag, and the writer that mirrors it.

#include "song/files/song_chunks.h"

#include <algorithm>
#include <cstring>
#include <new>
#include "song/files/byte_order.h"
#include "song/files/file_stream.h"
#include "services/memory.h"
#include "song/files/record_converters.h"

// Loads and saves the chunk section of song-side files, a run of tagged chunks whose 10-byte
// header gives tag, record count and record size. read_song_chunks passes each header to
// read_chunk, which picks a built-in reader or dispatch_song_chunk for the registered handlers;
// write_song_chunks mirrors this by file kind and closes with an end tag. Both sides reach the
// program's data through song_chunk_owners, so its pointers and callbacks must be set before
// either runs. Whoever takes a chunk must consume exactly its body, because the next header is
// read from wherever the stream then stands.
ChunkHandler* chunk_handler_table[kChunkHandlerSlots] = {};
// Index of the handler whose records dispatch_song_chunk is handing out; -1 outside its read
// callbacks, which makes current_chunk_handler answer null.
int16_t current_chunk_handler_slot = -1;
// A null data pointer in here means that nobody holds that data: its reader still consumes the
// chunk's bytes but stores nothing, and its writer leaves the chunk out.
SongChunkOwners song_chunk_owners;
MarkerService marker_service;

void reset_song_chunk_owners() { song_chunk_owners = SongChunkOwners{}; }

int16_t chunk_tag_version(uint32_t tag)
{
    // The last two tag characters are the version as decimal digits, the last one in the lowest
    // byte: "D102" gives 10 * 0 + 2 = 2. The digits are not checked, so other characters give
    // meaningless numbers.
    return int16_t(10 * (int((tag >> 8) & 0xFF) - '0') + (int(tag & 0xFF) - '0'));
}

// ---- the table ----

int16_t register_chunk_handler(ChunkHandler* handler)
{
    // The whole table is searched for the handler or its tag before a slot is taken, since
    // unregistering leaves gaps and a match may sit behind one. Answers 1 when already present, 0
    // when added, -1 when the table is full.
    for (ChunkHandler* h : chunk_handler_table)
        if (h != nullptr && (h == handler || h->tag == handler->tag)) return 1;
    for (ChunkHandler*& h : chunk_handler_table)
        if (h == nullptr) {
            h = handler;
            return 0;
        }
    return -1;
}

int16_t unregister_chunk_handler(ChunkHandler* handler)
{
    // An equal tag is enough for a match, so a different handler object with the same tag also
    // removes the entry. The slot becomes a gap that the next registration may fill; the other
    // handlers keep their slots.
    for (ChunkHandler*& h : chunk_handler_table)
        if (h != nullptr && (h == handler || h->tag == handler->tag)) {
            h = nullptr;
            return 0;
        }
    return -1;
}

ChunkHandler* current_chunk_handler()
{
    return current_chunk_handler_slot < 0 ? nullptr : chunk_handler_table[current_chunk_handler_slot];
}

namespace {

constexpr uint32_t kEndSettings = chunk_tag("S000");
constexpr uint32_t kEndOther = chunk_tag("D000");

bool read_header(SongChunkHeader& header)
{
    uint8_t bytes[kSongChunkHeaderSize];
    if (read_file_stream(bytes, kSongChunkHeaderSize) != kSongChunkHeaderSize) return false;
    // Conversion has to come before the copies, which expect machine order. The fields are copied
    // one by one because the stored header is packed: tag at 0, count at 4, size at 6.
    convert_record(StoredRecord::ChunkHeader, bytes, kSongChunkHeaderSize);
    std::memcpy(&header.tag, bytes, 4);
    std::memcpy(&header.count, bytes + 4, 2);
    std::memcpy(&header.size, bytes + 6, 4);
    return true;
}

// Consumes count bytes through the work buffer; false when the file ended first.
bool skip_bytes(int64_t count, uint8_t* work, int32_t work_size = kChunkWorkBufferSize)
{
    // A count of 0 or less reads nothing and succeeds, so callers can pass the remainder of a
    // record without testing it.
    while (count > 0) {
        const int32_t piece = int32_t(std::min<int64_t>(count, work_size));
        if (read_file_stream(work, piece) != piece) return false;
        count -= piece;
    }
    return true;
}

// A negative count is taken as 0, and the product is formed in 64 bits because 32767 records of a
// large size do not fit in 32.
int64_t body_size(const SongChunkHeader& h) { return int64_t(std::max<int16_t>(h.count, 0)) * h.size; }

// Reads one record of size bytes: its first bytes, at most want, into target, the rest
// skipped. The bytes kept; -1 when the file ended inside the record.
int32_t read_record_prefix(uint8_t* target, int32_t want, int32_t size, uint8_t* work)
{
    // With want 48 and size 60, 48 bytes are kept and 12 skipped; with want 60 and size 48, 48 are
    // kept and nothing is skipped. Callers must use the answer, not want, as the number of valid
    // bytes in target.
    const int32_t kept = std::min(want, size);
    if (kept > 0 && read_file_stream(target, kept) != kept) return -1;
    if (!skip_bytes(int64_t(size) - kept, work)) return -1;
    return kept;
}

// Bytes that a chunk puts into a target, applied only when the whole chunk was read. Bytes
// a short record did not give keep the target's earlier contents.
struct Overlay {
    explicit Overlay(int32_t size) : bytes(size_t(std::max(size, 0))), given(bytes.size()) {}
    void put(int32_t offset, const uint8_t* source, int32_t count)
    {
        if (offset >= 0 && count > 0 && size_t(offset) < bytes.size()) {
            // Clips to the end of the target: 20 bytes put at offset 90 of a 100-byte overlay
            // store 10. Bytes put twice keep the later value.
            const size_t n = std::min(size_t(count), bytes.size() - size_t(offset));
            std::memcpy(bytes.data() + offset, source, n);
            std::memset(given.data() + offset, 1, n);
        }
        any = any || count > 0;
    }
    // run by run of given bytes
    void apply(uint8_t* target) const
    {
        const uint8_t* const flags = given.data();
        const size_t size = given.size();
        size_t at = 0;
        while (at < size) {
            // Finds the next given byte, then the first one not given after it, and copies what
            // lies between. With bytes 0-3 and 8-11 given, two copies of 4 bytes are made and 4-7
            // of the target stay as they were.
            const auto* start = static_cast<const uint8_t*>(std::memchr(flags + at, 1, size - at));
            if (start == nullptr) break;
            at = size_t(start - flags);
            const auto* stop = static_cast<const uint8_t*>(std::memchr(start, 0, size - at));
            const size_t end = stop != nullptr ? size_t(stop - flags) : size;
            std::memcpy(target + at, bytes.data() + at, end - at);
            at = end;
        }
    }
    // Must stay declared before given: members are initialised in declaration order, and the
    // constructor sizes given from bytes.size().
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> given;  // 1 where a record gave the byte
    bool any = false;
};

// Ports are identified in the file by this sum of their name's characters modulo 256, for example
// "AB" gives 65 + 66 = 131. Different names can share a sum, which find_port settles by taking the
// first port.
uint8_t checksum(const std::string& name)
{
    uint8_t sum = 0;
    for (char c : name) sum = uint8_t(sum + uint8_t(c));
    return sum;
}

// The first byte is widened to unsigned before its shift, since shifting a value of 128 or more by
// 24 would not fit a signed int.
int32_t be32(const uint8_t* p) { return int32_t(uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]); }
void put_be32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}

// ---- built-in kinds ----

// "D100": the whole map or single entries; version 2 or lower resets first and rebuilds.
void read_drum_map(const SongChunkHeader& h, int16_t version, uint8_t* work)
{
    SongChunkOwners& o = song_chunk_owners;
    Overlay map(kDrumMapSize);
    uint8_t record[kDrumMapSize];
    for (int16_t i = 0; i < h.count; ++i) {
        // The record size tells the two forms apart: above 48 bytes a record is the whole map,
        // otherwise record i is entry i and lands at i * kDrumEntrySize. Entry records past the
        // last entry are read but not stored.
        const int32_t want = h.size > 48 ? kDrumMapSize : kDrumEntrySize;
        const int32_t kept = read_record_prefix(record, want, h.size, work);
        if (kept < 0) return;
        if (h.size > 48) map.put(0, record, kept);
        else if (i < kDrumEntries) map.put(i * kDrumEntrySize, record, kept);
    }
    if (o.drum_map == nullptr) return;
    // The reset must come before the overlay is applied, or it would wipe what was just loaded.
    // After it, bytes the chunk did not give hold the reset values; for later versions they keep
    // the present map's values.
    if (version <= 2 && o.reset_drum_map != nullptr) o.reset_drum_map();
    map.apply(o.drum_map);
    if (version <= 2) {
        // The lookup is rebuilt only after the new map is in place, because it is to reflect the
        // loaded contents.
        if (o.rebuild_drum_lookup != nullptr) o.rebuild_drum_lookup();
        if (o.drum_flags != nullptr) *o.drum_flags |= kDrumMapLoadedFlag;
    }
}

void read_drum_settings(const SongChunkHeader& h, int16_t version, uint8_t* work)
{
    SongChunkOwners& o = song_chunk_owners;
    // Only version 0 of these settings is understood. Other versions are skipped whole, so that
    // the stream stands at the next header.
    if (version != 0) {
        skip_bytes(body_size(h), work);
        return;
    }
    Overlay settings(kDrumSettingsSize);
    uint8_t record[kDrumSettingsSize];
    for (int16_t i = 0; i < h.count; ++i) {
        const int32_t kept = read_record_prefix(record, kDrumSettingsSize, h.size, work);
        if (kept < 0) return;
        // Each record starts at offset 0, so with several records the later ones win, byte by
        // byte, as far as they reach.
        settings.put(0, record, kept);
    }
    if (o.drum_settings == nullptr || h.count <= 0) return;
    settings.apply(o.drum_settings);
    if (o.drum_flags != nullptr) *o.drum_flags |= kDrumMapLoadedFlag;
}

struct PortEntry {
    uint8_t checksum;
    uint32_t mask;
};

// The entries a record gave: 16 at most, only whole ones.
std::vector<PortEntry> port_entries(const uint8_t* record, int32_t kept, bool wide)
{
    std::vector<PortEntry> entries;
    const int32_t width = wide ? 8 : 2;
    // An entry counts only if all its bytes were kept: 20 bytes of 8-byte entries give 2 entries,
    // and the last 4 bytes are dropped.
    for (int e = 0; e < kMidiPorts && (e + 1) * width <= kept; ++e) {
        const uint8_t* p = record + e * width;
        if (wide) entries.push_back({uint8_t(be32(p)), uint32_t(be32(p + 4))});
        else entries.push_back({p[1], p[0]});  // big-endian word: high byte mask, low checksum
    }
    return entries;
}

// Callers must have checked that next_port and port_name are set. The walk starts at -1 and ends
// at a negative port; the guard stops it after 4096 steps if the port chain never ends. Answers
// the first port with this sum, or -1.
int16_t find_port(uint8_t sum, bool output)
{
    const SongChunkOwners& o = song_chunk_owners;
    int guard = 0;
    for (int16_t p = o.next_port(-1); p >= 0 && guard < 4096; p = o.next_port(p), ++guard)
        if (checksum(o.port_name(p, output)) == sum) return p;
    return -1;
}

void apply_port_record(int record, const std::vector<PortEntry>& entries, bool wide)
{
    SongChunkOwners& o = song_chunk_owners;
    const bool output = record == 1;
    // Inputs start with all but the clock enabled, and the loop below only clears bits, so an
    // input that the file does not name stays enabled. Outputs have no such start value and are
    // set one by one.
    if (!output && o.input_mask != nullptr) *o.input_mask = kAllInputsButClock;
    int bit = 0;  // "M600": runs on across the ports found
    for (const PortEntry& entry : entries) {
        const int16_t port = find_port(entry.checksum, output);
        if (port < 0) continue;
        const int16_t subs = o.sub_ports(port, output);
        for (int16_t j = 0; j < subs; ++j) {
            // In the wide form one 32-bit numbering runs through the ports: if the first has 2
            // sub-ports and the second 3, they use bits 0-1 and 2-4. In the narrow form each port
            // has its own 8-bit mask starting at bit 0.
            const int b = wide ? bit + j : j;
            // The range test comes first so that the shift never reaches the width of the mask; a
            // sub-port beyond it counts as not set.
            const bool set = b < (wide ? 32 : 8) && ((entry.mask >> b) & 1) != 0;
            if (output) {
                if (o.set_output_inactive != nullptr) o.set_output_inactive(port, j, !set);
            } else if (!set && o.input_mask_bit != nullptr && o.input_mask != nullptr) {
                const int32_t m = o.input_mask_bit(port, j);
                // The answers -1 and -2 name no mask bits of their own. Clearing with them would
                // wipe nearly the whole input mask, hence the test above.
                if (m != -1 && m != -2) *o.input_mask &= ~uint32_t(m);
            }
        }
        if (wide) bit += std::max<int16_t>(subs, 0);
    }
}

void read_port_activation(const SongChunkHeader& h, bool wide, uint8_t* work)
{
    const SongChunkOwners& o = song_chunk_owners;
    const int32_t want = kMidiPorts * (wide ? 8 : 2);
    uint8_t records[2][kMidiPorts * 8];
    // -1 marks a record the chunk did not hold, which is then not applied at all; a record of 0
    // bytes is applied with no entries and, for inputs, still resets the mask.
    int32_t kept[2] = {-1, -1};
    for (int16_t i = 0; i < h.count; ++i) {
        uint8_t spare[kMidiPorts * 8];
        // Record 0 is for inputs and record 1 for outputs; further ones go to spare only to move
        // the stream on. Nothing is applied before all records are read, so a file that ends early
        // changes no port.
        const int32_t k = read_record_prefix(i < 2 ? records[i] : spare, want, h.size, work);
        if (k < 0) return;
        if (i < 2) kept[i] = k;
    }
    if (o.next_port == nullptr || o.port_name == nullptr || o.sub_ports == nullptr) return;
    for (int r = 0; r < 2; ++r)
        if (kept[r] >= 0) apply_port_record(r, port_entries(records[r], kept[r], wide), wide);
}

// "C100": a word, 16 palette entries, then what is left of the record.
void read_colours(const SongChunkHeader& h, uint8_t* work)
{
    SongChunkOwners& o = song_chunk_owners;
    uint8_t record[2 + kVelocityColoursSize];
    const int32_t kept = read_record_prefix(record, int32_t(sizeof record), std::max(h.size, 0), work);
    if (kept < 0 || o.velocity_colours == nullptr) return;
    Overlay colours(kVelocityColoursSize);
    // The colours follow the leading word, which is not used. A record of 2 bytes or less makes
    // the count 0 or negative, which put ignores, so the present colours stay.
    colours.put(0, record + 2, kept - 2);
    colours.apply(o.velocity_colours);
    if (o.update_event_palette != nullptr) o.update_event_palette();
}

// One record straight into a target of target_size bytes, the rest of the record skipped.
bool read_one_into(uint8_t* target, int32_t target_size, int32_t size, uint8_t* work)
{
    // The record goes through a buffer of its own, so a file that ends inside it leaves target
    // untouched. With a null target the bytes are still consumed, but the answer is false.
    std::vector<uint8_t> record(size_t(std::max(std::min(target_size, size), 0)));
    const int32_t kept = read_record_prefix(record.data(), int32_t(record.size()), std::max(size, 0), work);
    if (kept < 0 || target == nullptr) return false;
    if (kept > 0) std::memcpy(target, record.data(), size_t(kept));
    return true;
}

void read_gm_settings(const SongChunkHeader& h, uint8_t* work)
{
    SongChunkOwners& o = song_chunk_owners;
    if (read_one_into(reinterpret_cast<uint8_t*>(o.gm_setup), int32_t(sizeof(GMSetupRecord)), h.size, work) &&
        o.gm_setup_read != nullptr)
        o.gm_setup_read();
}

void read_fonts(const SongChunkHeader& h, uint8_t* work)
{
    SongChunkOwners& o = song_chunk_owners;
    std::vector<uint8_t> entries;
    for (int16_t i = 0; i < h.count; ++i) {
        // Zeroed for each record, so that the fields a short record lacks are 0 and not those of
        // the entry before.
        uint8_t entry[kFontEntrySize] = {};
        if (read_record_prefix(entry, kFontEntrySize, h.size, work) < 0) return;
        // The leading word is stored high byte first and is turned round here;
        // write_settings_chunks does the reverse. The other bytes of the entry pass unchanged.
        put16(entry, uint16_t(entry[0] << 8 | entry[1]));
        // Records of the first kFixedFonts fonts are read but not kept. The remaining entries
        // therefore start at index 0 of the vector, and kFixedFonts is added back when they are
        // set.
        if (i >= kFixedFonts) entries.insert(entries.end(), entry, entry + kFontEntrySize);
    }
    if (o.remake_fonts == nullptr || h.count < 0) return;
    // The font list is remade for the stored count, fixed fonts included, before single fonts are
    // set, because set_font addresses the entries by their index in that list.
    o.remake_fonts(h.count);
    if (o.set_font == nullptr) return;
    for (size_t e = 0; e * kFontEntrySize < entries.size(); ++e)
        o.set_font(int16_t(e + kFixedFonts), entries.data() + e * kFontEntrySize);
}

void read_page_settings(const SongChunkHeader& h, int16_t version, uint8_t* work)
{
    SongChunkOwners& o = song_chunk_owners;
    uint8_t page[kPageRecordSize];
    int32_t kept = -1;
    for (int16_t i = 0; i < h.count; ++i) {
        uint8_t record[kPageRecordSize];
        const int32_t k = read_record_prefix(record, kPageRecordSize, h.size, work);
        if (k < 0) return;
        // Only the first record of a version 0 chunk is used. For any other version kept stays -1,
        // and the page setup ends up with its defaults.
        if (i == 0 && version == 0) {
            std::memcpy(page, record, size_t(k));
            kept = k;
        }
    }
    if (o.page_setup == nullptr) return;
    // The defaults go in first, so that a short record overwrites only its own part and the fields
    // behind it have defined values.
    if (o.page_setup_defaults != nullptr) o.page_setup_defaults(o.page_setup);
    if (kept > 0) {
        convert_record(StoredRecord::PageRecord, page, kept);
        std::memcpy(o.page_setup, page, size_t(kept));
    }
    if (o.update_printer_setup != nullptr) o.update_printer_setup(1);
}

// The stored form of the score blocks: the shortcut table's character words, the
// preferences' words; the drum notation map is all bytes.
const StoredRecord score_block_layout[4] = {StoredRecord::RawBlock, StoredRecord::ScoreWordGroups,
                                            StoredRecord::ScoreSettings, StoredRecord::RawBlock};

void read_score_block(const SongChunkHeader& h, int16_t block, uint8_t* work)
{
    SongChunkOwners& o = song_chunk_owners;
    int32_t length = 0;
    uint8_t* target = o.score_block != nullptr ? o.score_block(block, &length) : nullptr;
    std::vector<uint8_t> first(size_t(std::max(std::min(length, h.size), 0)));
    int32_t kept = -1;
    for (int16_t i = 0; i < h.count; ++i) {
        // Records after the first are read with a want of 0, which skips them whole. The first is
        // cut to the smaller of the block's length and the record size.
        const int32_t k = read_record_prefix(first.data(), i == 0 ? int32_t(first.size()) : 0, h.size, work);
        if (k < 0) return;
        if (i == 0) kept = k;
    }
    if (kept < 0 || target == nullptr) return;
    convert_record(score_block_layout[block], first.data(), kept);
    // target was fetched before this call, so the reset has to work on the block in place and must
    // not move it. It runs only once a record has been read, so an empty or cut-off chunk leaves
    // the block alone.
    if (o.reset_score_block != nullptr) o.reset_score_block(block);
    if (kept > 0) std::memcpy(target, first.data(), size_t(kept));
}

// Hands a chunk to a reader that takes its bytes from the stream itself; skips it when
// nobody reads it.
void read_by_owner(void (*reader)(int32_t), const SongChunkHeader& h, uint8_t* work)
{
    if (h.size == 0) return;
    // The reader is told only the record size and must take that many bytes from the stream
    // itself. This fits the single-record chunks that write_bytes_chunk writes.
    if (reader != nullptr) reader(h.size);
    else skip_bytes(body_size(h), work);
}

void read_chunk(const SongChunkHeader& h, uint8_t* work)
{
    SongChunkOwners& o = song_chunk_owners;
    // The built-in kinds are tested before the handler table, so a registered handler for one of
    // them is not asked, apart from "A300" when the audio reader declines it.
    const int16_t version = chunk_tag_version(h.tag);
    const uint32_t kind = chunk_kind(h.tag);
    if (kind == chunk_tag("D100")) read_drum_map(h, version, work);
    else if (kind == chunk_tag("D200")) read_drum_settings(h, version, work);
    else if (kind == chunk_tag("M100")) read_port_activation(h, false, work);
    else if (kind == chunk_tag("M600")) read_port_activation(h, true, work);
    else if (kind == chunk_tag("C100")) read_colours(h, work);
    else if (kind == chunk_tag("GM10")) read_gm_settings(h, work);
    else if (kind == chunk_tag("F100")) read_fonts(h, work);
    else if (kind == chunk_tag("P200") || kind == chunk_tag("S800")) read_page_settings(h, version, work);
    else if (kind == chunk_tag("N100")) read_score_block(h, 1, work);
    else if (kind == chunk_tag("N200")) read_score_block(h, 2, work);
    else if (kind == chunk_tag("N300")) read_score_block(h, 3, work);
    else if (kind == chunk_tag("A100")) {
        // An audio reader that answers false must not have taken any bytes, because the next
        // reader or the skip starts from the beginning of the body.
        if (o.read_audio_chunk != nullptr && o.read_audio_chunk(h, version)) return;
        if (version <= 1 && o.read_old_audio_chunk != nullptr && o.read_old_audio_chunk(h, version)) return;
        skip_bytes(body_size(h), work);
    } else if (kind == chunk_tag("A300")) {
        if (o.read_audio_chunk == nullptr || !o.read_audio_chunk(h, version))
            dispatch_song_chunk(h, work, kChunkWorkBufferSize);
    } else if (kind == chunk_tag("B100")) {
        if (o.read_audio_chunk == nullptr || !o.read_audio_chunk(h, version)) skip_bytes(body_size(h), work);
    } else if (kind == chunk_tag("GR00")) read_by_owner(o.read_groove_parts, h, work);
    else if (kind == chunk_tag("FX00")) read_by_owner(o.read_send_effects, h, work);
    else if (kind == chunk_tag("FI00")) read_by_owner(o.read_audio_inputs, h, work);
    else dispatch_song_chunk(h, work, kChunkWorkBufferSize);
}

// ---- writing ----

void write_bytes_chunk(uint32_t tag, const std::vector<uint8_t>& bytes)
{
    // Without bytes not even a header is written, as read_by_owner ignores chunks of size 0.
    if (bytes.empty()) return;
    write_chunk_header(tag, 1, int32_t(bytes.size()));
    write_file_stream(bytes.data(), int32_t(bytes.size()));
}

void write_drum_chunks()
{
    const SongChunkOwners& o = song_chunk_owners;
    if (o.drum_map != nullptr) {
        // The version is merged into the last character: '0' is 0x30, so or-ing in 3 gives 0x33,
        // which is '3'. This holds for versions 0 to 9.
        write_chunk_header(chunk_tag("D100") | uint32_t(kDrumMapWriteVersion), 1, kDrumMapSize);
        write_file_stream(o.drum_map, kDrumMapSize);
    }
    if (o.drum_settings != nullptr) {
        write_chunk_header(chunk_tag("D200"), 1, kDrumSettingsSize);
        write_file_stream(o.drum_settings, kDrumSettingsSize);
    }
}

void write_port_activation()
{
    const SongChunkOwners& o = song_chunk_owners;
    if (o.next_port == nullptr || o.port_name == nullptr || o.sub_ports == nullptr) return;
    uint8_t records[2][kMidiPorts * 8] = {};
    for (int r = 0; r < 2; ++r) {
        const bool output = r == 1;
        int e = 0, bit = 0, guard = 0;
        for (int16_t p = o.next_port(-1); p >= 0 && e < kMidiPorts && guard < 4096; p = o.next_port(p), ++guard) {
            const uint8_t sum = checksum(o.port_name(p, output));
            // The reader knows a port only by its sum, and find_port answers the first match. A
            // later port with the same sum would overwrite the earlier one's setting, so it gets
            // neither an entry nor bits.
            if (find_port(sum, output) != p) continue;  // a reader would find the earlier port
            uint32_t mask = 0;
            const int16_t subs = o.sub_ports(p, output);
            for (int16_t j = 0; j < subs && bit + j < 32; ++j) {
                bool active = true;
                if (output && o.output_inactive != nullptr) active = !o.output_inactive(p, j);
                if (!output && o.input_mask_bit != nullptr && o.input_mask != nullptr) {
                    const int32_t m = o.input_mask_bit(p, j);
                    // Inputs without a mask bit of their own (-1 or -2) are stored as active; the
                    // reader leaves those alone. The others are active only if all the bits of m
                    // are set.
                    active = m == -1 || m == -2 || (*o.input_mask & uint32_t(m)) == uint32_t(m);
                }
                if (active) mask |= 1u << (bit + j);
            }
            put_be32(records[r] + e * 8, sum);
            put_be32(records[r] + e * 8 + 4, mask);
            // Moves on by the full number of sub-ports, also past bit 31, in step with the count
            // in apply_port_record. Changing one side alone would shift the masks of the later
            // ports.
            bit += std::max<int16_t>(subs, 0);
            ++e;
        }
    }
    write_chunk_header(chunk_tag("M600"), 2, kMidiPorts * 8);
    write_file_stream(records, int32_t(sizeof records));
}

void write_gm_setup(const SongChunkOwners& o)
{
    if (o.gm_setup == nullptr) return;
    write_chunk_header(chunk_tag("GM10"), 1, int32_t(sizeof(GMSetupRecord)));
    write_file_stream(o.gm_setup, int32_t(sizeof(GMSetupRecord)));
}

void write_settings_chunks()
{
    const SongChunkOwners& o = song_chunk_owners;
    write_drum_chunks();
    write_port_activation();
    if (o.velocity_colours != nullptr) {
        uint8_t record[2 + kVelocityColoursSize] = {};
        std::memcpy(record + 2, o.velocity_colours, kVelocityColoursSize);
        // The first two bytes stay 0; they hold the place of the word that read_colours steps
        // over.
        write_chunk_header(chunk_tag("C100"), 1, int32_t(sizeof record));
        write_file_stream(record, int32_t(sizeof record));
    }
    write_gm_setup(o);
    if (o.font_count != nullptr && o.get_font != nullptr) {
        const int16_t count = o.font_count();
        // The header promises count records, so the loop below has to write an entry for each
        // font, including the fixed ones the reader drops.
        write_chunk_header(chunk_tag("F100"), count, kFontEntrySize);
        for (int16_t i = 0; i < count; ++i) {
            uint8_t entry[kFontEntrySize] = {};
            o.get_font(i, entry);
            const uint16_t first = le16(entry);
            entry[0] = uint8_t(first >> 8);
            entry[1] = uint8_t(first);
            write_file_stream(entry, kFontEntrySize);
        }
    }
    if (o.page_setup != nullptr) {
        write_chunk_header(chunk_tag("P200"), 1, kPageRecordSize);
        write_record(StoredRecord::PageRecord, reinterpret_cast<const uint8_t*>(o.page_setup), kPageRecordSize);
    }
    if (o.score_block != nullptr) {
        const uint32_t tags[4] = {0, chunk_tag("N100"), chunk_tag("N200"), chunk_tag("N300")};
        for (int16_t block = 1; block <= 3; ++block) {
            int32_t length = 0;
            const uint8_t* source = o.score_block(block, &length);
            if (source == nullptr || length <= 0) continue;
            write_chunk_header(tags[block], 1, length);
            write_record(score_block_layout[block], source, length);
        }
    }
    if (o.write_audio_chunks != nullptr) o.write_audio_chunks();
    if (o.write_groove_parts != nullptr) write_bytes_chunk(chunk_tag("GR00"), o.write_groove_parts());
}

void write_mix_chunks()
{
    const SongChunkOwners& o = song_chunk_owners;
    if (o.write_send_effects != nullptr) write_bytes_chunk(chunk_tag("FX00"), o.write_send_effects());
    if (o.write_audio_inputs != nullptr) write_bytes_chunk(chunk_tag("FI00"), o.write_audio_inputs());
}

void write_registered(uint8_t* work)
{
    for (ChunkHandler* handler : chunk_handler_table) {
        // A handler lacking either callback takes part in reading only.
        if (handler == nullptr || handler->size_callback == nullptr || handler->write_callback == nullptr) continue;
        int16_t mode = 0, count = 0;
        int32_t size = 0;
        handler->size_callback(&mode, &count, &size);
        // The same limit as in dispatch_song_chunk, so a body that loading would refuse is not
        // written. The product is formed in 64 bits to avoid overflow.
        if (size <= 0 || count <= 0 || int64_t(size) * count > kLargestChunkBody) continue;
        uint8_t* buffer = size > kChunkWorkBufferSize ? static_cast<uint8_t*>(Malloc(size)) : work;
        // Tested before the header goes out, so that no header is left in the file without its
        // body.
        if (buffer == nullptr) continue;
        write_chunk_header(handler->tag, count, size);
        for (int16_t i = 0; i < count; ++i) {
            // Clears what the previous record or handler left, so bytes the callback does not fill
            // are stored as 0. The record is written whatever the callback answers, which keeps
            // the body as long as the header says.
            std::memset(buffer, 0, size_t(size));
            handler->write_callback(i, buffer, size);
            write_file_stream(buffer, size);
        }
        if (buffer != work) Mfree(buffer);
    }
}

}  // namespace

int16_t dispatch_song_chunk(const SongChunkHeader& h, uint8_t* buffer, int32_t buffer_size)
{
    int16_t slot = -1;
    for (int16_t s = 0; s < kChunkHandlerSlots && slot < 0; ++s)
        if (chunk_handler_table[s] != nullptr && chunk_handler_table[s]->tag >> 16 == h.tag >> 16) slot = s;
    const int64_t total = body_size(h);
    if (slot < 0 || total > kLargestChunkBody || buffer_size <= 0) {
        if (buffer_size > 0)
            skip_bytes(total, buffer, buffer_size);
        return -1;
    }
    // The whole body is read before any record is given, so that a chunk cut short by the
    // end of the file changes nothing; it grows only with the bytes the file really holds.
    std::vector<uint8_t> body;
    try {
        while (int64_t(body.size()) < total) {
            const int32_t piece = int32_t(std::min<int64_t>(total - int64_t(body.size()), buffer_size));
            if (read_file_stream(buffer, piece) != piece) return -1;
            body.insert(body.end(), buffer, buffer + piece);
        }
    } catch (const std::bad_alloc&) {
        skip_bytes(total - int64_t(body.size()), buffer, buffer_size);
        return -1;
    }
    uint8_t* record = buffer;
    if (h.size > buffer_size) {
        record = static_cast<uint8_t*>(Malloc(h.size));
        // The body has already been taken from the stream, so giving up here still leaves it at
        // the next header.
        if (record == nullptr) return -1;
    }
    // Set only for the duration of the callbacks, so that they can ask current_chunk_handler which
    // handler is being served.
    current_chunk_handler_slot = slot;
    ChunkHandler* handler = chunk_handler_table[slot];
    const int16_t version = chunk_tag_version(h.tag);
    for (int16_t i = 0; i < h.count; ++i) {
        // Each record is copied out of body, so the callback may change its buffer freely. The
        // bytes are handed over as stored; byte order is the handler's concern.
        if (h.size > 0) std::memcpy(record, body.data() + size_t(i) * size_t(h.size), size_t(h.size));
        handler->read_callback(version, i, record, h.size);
    }
    current_chunk_handler_slot = -1;
    if (record != buffer) Mfree(record);
    return 0;
}

// Takes the fields in machine order and stores them big-endian. The caller must follow it with
// exactly count * size bytes.
void write_chunk_header(uint32_t tag, int16_t count, int32_t size)
{
    uint8_t bytes[kSongChunkHeaderSize];
    std::memcpy(bytes, &tag, 4);
    std::memcpy(bytes + 4, &count, 2);
    std::memcpy(bytes + 6, &size, 4);
    write_record(StoredRecord::ChunkHeader, bytes, kSongChunkHeaderSize);
}

int16_t read_song_chunks()
{
    // Work space shared by the readers for skipping and for records. The answer is 0 only if it
    // cannot be had; a file that ends early still gives 1.
    uint8_t* work = static_cast<uint8_t*>(Malloc(kChunkWorkBufferSize));
    if (work == nullptr) return 0;
    SongChunkHeader header{};
    while (file_stream_ok() == 1 && read_header(header)) {
        // Either end tag stops the reading, whichever file kind wrote it.
        if (header.tag == kEndSettings || header.tag == kEndOther) break;
        // A negative size leaves nothing after it to be found.
        if (header.size < 0 && header.count > 0) break;
        read_chunk(header, work);
    }
    Mfree(work);
    return 1;
}

int16_t write_song_chunks(int16_t file_kind)
{
    uint8_t* work = static_cast<uint8_t*>(Malloc(kChunkWorkBufferSize));
    if (file_kind == kChunkFileDrumMap) {
        write_drum_chunks();
    } else if (file_kind == kChunkFileMix) {
        const SongChunkOwners& o = song_chunk_owners;
        write_gm_setup(o);
        write_mix_chunks();
    } else {
        write_settings_chunks();
        write_mix_chunks();
        // Registered handlers need the work buffer; without it their chunks are left out, while
        // the built-in ones and the end tag are still written.
        if (work != nullptr) write_registered(work);
    }
    write_chunk_header(file_kind == kChunkFileSettings ? kEndSettings : kEndOther, 0, 0);
    Mfree(work);
    return 1;
}

// ---- the locator markers ----

namespace {

int marker_size(int16_t* mode, int16_t* count, int32_t* size)
{
    *mode = 0;
    *count = 1;
    *size = kLocatorMarkersSize;
    return 0;
}

int marker_write(int16_t, uint8_t* buffer, int32_t size)
{
    if (size != kLocatorMarkersSize) return 0;
    std::memset(buffer, 0, kLocatorMarkersSize);
    // Marker m sits at byte 4 * m: marker 2 at 8, marker 8 at 32. The words before marker 2 stay
    // 0, and marker_read uses the same places.
    for (int16_t m = 2; m <= 8; ++m) {
        const int32_t at = marker_service.get_marker != nullptr ? marker_service.get_marker(m) : 0;
        // Positions are capped at kLargestMarker; without a get_marker callback the words are 0.
        put32(buffer + 4 * m, uint32_t(std::min(at, kLargestMarker)));
    }
    return 1;
}

int marker_read(int16_t, int16_t, uint8_t* buffer, int32_t size)
{
    // A record of another size is refused whole, so no marker is set from a layout that does not
    // match.
    if (size != kLocatorMarkersSize || marker_service.set_marker == nullptr) return 0;
    for (int16_t m = 2; m <= 8; ++m) marker_service.set_marker(m, int32_t(le32(buffer + 4 * m)));
    return 1;
}

}  // namespace

ChunkHandler locator_marker_handler = {chunk_tag("K100"), 1, marker_size, marker_write, marker_read};

// Can be called again without harm: the table then already holds the handler and stays as it is.
void register_song_chunk_handlers() { register_chunk_handler(&locator_marker_handler); }
