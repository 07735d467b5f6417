/*
 * Converts stored song records between the file's big-endian order and machine order, moves track
 * records between their fixed byte image and TrackRecord, and keeps the program name table.
 * Reading fills a buffer from the shared file stream and converts the bytes that arrived; writing
 * converts a copy, so the caller's record stays in machine order. Both directions meet in
 * transform, which takes its field offsets from the layouts table or calls a routine for types
 * whose fields depend on their contents. Event blocks depend on what came before them, so a track
 * record and the blocks after it must pass in file order with the same PackedEventState. The name
 * functions share one table that must be set up by init_program_names or read_program_names before
 * names can be stored.
 */
#include "song/files/record_converters.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "song/files/byte_order.h"
#include "song/model/event_block.h"
#include "song/files/file_stream.h"
#include "services/memory.h"
#include "song/model/sequencer_link.h"

// Null until init_program_names allocates it and again after free_program_names; the functions
// below test for that before they use it.
ProgramNameTable* program_names = nullptr;

namespace {

// Swapping bytes is its own inverse, so most types ignore the direction. It matters where a stored
// value steers the conversion and has to be seen in machine order, and where bytes are cleared on
// reading only.
enum class Direction { Read, Write };

// Fields of a type: reversed 32-bit and swapped 16-bit offsets (ended by -1), repeated every
// `stride` bytes when stride is not 0.
struct Layout {
    const char* name;
    // Record length in bytes; 0 marks types of varying length, whose extent comes from the
    // caller's count alone.
    int32_t size;
    int16_t longs[48];
    int16_t shorts[48];
    // With a stride the offsets are relative to each repetition: the style entries, 3072 bytes at
    // stride 24, are 128 entries with words at 16 and 22 of each.
    int16_t stride;
};

// Each offset list needs this end mark. The unused rest of the array is zero, so a list without it
// would go on swapping the field at offset 0.
constexpr int16_t E = -1;

// Indexed by StoredRecord. Types whose rules go beyond fixed offsets list no fields here.
const Layout layouts[kStoredRecordTypes] = {
    {"arrangement header", 24, {E}, {0, 2, 4, 6, E}, 0},
    {"track record", 96, {12, 20, 24, 70, 84, E}, {28, 30, 36, 40, 78, 90, E}, 0},
    {"track extension record", 96, {E}, {E}, 0},
    {"event block", 192, {E}, {E}, 0},
    {"group record", 16, {8, E}, {12, 14, E}, 0},
    {"group name record", 14, {0, E}, {E}, 0},
    {"tempo map block", 192, {E}, {E}, 0},
    {"arrangement companion", 192,
     {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  48,  52,  56,  60,  64,
      68,  72,  76,  80,  84,  88,  92,  96,  100, 104, 108, 112, 116, 120, 124, 128, 132,
      136, 140, 144, 148, 152, 156, 178, 182, E},
     {190, E}, 0},
    {"window state", 202, {16, 24, 178, 184, E},
     {28, 30, 32, 52, 54, 64, 74, 78, 80, 168, 170, 182, 200, E}, 0},
    {"raw block", 0, {E}, {E}, 0},
    {"big-endian longs", 0, {E}, {E}, 0},
    {"big-endian shorts", 0, {E}, {E}, 0},
    {"part file header", 10, {6, E}, {0, 2, 4, E}, 0},
    {"song header", 72, {E}, {0, 68, 70, E}, 0},
    {"chunk header", 10, {0, 6, E}, {4, E}, 0},
    {"synchronisation record", 22, {8, 14, 18, E}, {E}, 0},
    {"song options", 66, {10, 18, E}, {0, 4, 8, 48, 50, E}, 0},
    {"score layout records", 0, {0, 12, 16, E}, {4, 6, 8, 10, 20, 22, E}, 24},
    {"transport block", 58, {0, 4, 8, 16, 20, 28, 32, 36, 40, 44, 52, E}, {12, 14, 24, 48, 50, 56, E}, 0},
    {"thru block", 52, {36, E}, {2, 6, 8, 10, 14, 16, 18, 20, 26, 32, 34, 40, 42, 44, 46, 48, 50, E}, 0},
    {"page record", 18, {E}, {0, 2, 4, 6, 8, 10, 12, 16, E}, 0},
    {"score word groups", 0, {E}, {0, E}, 4},
    {"score settings", 142, {E},
     {6,  8,  16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38, 40, 42, 44, 46, 48, 50,
      52, 54, 56, 58, 60, 62, 64, 66, 68, 70, 72, 74, 76, 78, 80, 82, 84, 86, 88, 106,
      108, 110, 112, 118, E}, 0},
    {"pool chunk header", 16, {0, 4, 8, 12, E}, {E}, 0},
    {"pool record A", 124, {26, 104, 118, E},
     {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 34, 36, 38, 108, 110, 112, 114, 116, 122, E}, 0},
    {"pool record B", 36, {E}, {32, 34, E}, 0},
    {"pool record C", 16, {4, 8, 12, E}, {0, 2, E}, 0},
    {"pool record D", 48, {0, 24, 28, 34, 44, E}, {22, E}, 0},
    {"pool record E", 64, {8, 22, 26, 30, 56, 60, E}, {18, 20, 34, E}, 0},
    {"pair table", 192, {E}, {E}, 0},
    {"chained records", 0, {E}, {E}, 0},
    {"short header", 12, {E}, {E}, 0},
    {"style entries", 3072, {E}, {16, 22, E}, 24},
    {"style tail", 28, {E}, {4, 24, E}, 0},
    {"style section head", 10, {6, E}, {4, E}, 0},
    {"score handler record", 56, {E}, {2, 4, 26, 30, 32, 34, 38, 54, E}, 0},
};

// Works on single bytes, so the field may lie at an odd or unaligned address.
void swap16_at(uint8_t* p)
{
    const uint8_t t = p[0];
    p[0] = p[1];
    p[1] = t;
}

// Exchanges the outer and the inner pair: 12 34 56 78 becomes 78 56 34 12. Several long fields sit
// at offsets that are not multiples of four, such as 70 in the track record, hence the byte
// access.
void swap32_at(uint8_t* p)
{
    uint8_t t = p[0];
    p[0] = p[3];
    p[3] = t;
    t = p[1];
    p[1] = p[2];
    p[2] = t;
}

// The listed fields of one record at base that lie inside `count` bytes.
void swap_fields(const Layout& l, uint8_t* base, int32_t count)
{
    // A field cut off by a short record stays as it is. With count 26 of a track record the long
    // at 20 is swapped (it ends at 24), the one at 24 is not (it would end at 28).
    for (const int16_t* o = l.longs; *o != E; ++o)
        if (*o + 4 <= count) swap32_at(base + *o);
    for (const int16_t* o = l.shorts; *o != E; ++o)
        if (*o + 2 <= count) swap16_at(base + *o);
}

// Bytes after the last whole word are left alone: count 10 at width 4 swaps the words at 0 and 4
// and leaves bytes 8 and 9.
void swap_every_word(uint8_t* bytes, int32_t count, int width)
{
    for (int32_t at = 0; at + width <= count; at += width) width == 4 ? swap32_at(bytes + at) : swap16_at(bytes + at);
}

// The packed events of one block: the state says what the continuation records hold.
void swap_packed_events(uint8_t* bytes, int32_t count, PackedEventState& state)
{
    for (int32_t at = 0; at + kPackedEventBytes <= count; at += kPackedEventBytes) {
        uint8_t* r = bytes + at;
        // A clear top bit in byte 0 opens a new event, a set one continues the last. Neither this
        // byte nor the status in byte 4 of an opening record is moved by the swaps, so both
        // directions decide alike.
        if ((r[0] & 0x80) == 0) {
            // The high nibble is kept for the continuations, which do not carry it themselves: a
            // byte 4 of 0x93 leaves 9. It stays in the caller's state because an event may
            // continue in the next block.
            state.status_nibble = static_cast<uint8_t>(r[4] >> 4);
            state.continuations = 0;
            std::swap(r[1], r[3]); // the 24-bit position is stored most significant byte first
            continue;
        }
        // The counter stops at 255. If it wrapped to 0, a long run of continuations would come
        // round to 1 and 2 again and have the wrong bytes swapped.
        if (state.continuations < 255) ++state.continuations;
        // For nibble 8 the first two continuations hold a word at 2, and the second one also a
        // word at 4; later ones hold bytes only. For nibble 9 just the first continuation has a
        // word, at 2.
        if (state.status_nibble == 8) {
            if (state.continuations <= 2) swap16_at(r + 2);
            if (state.continuations == 2) swap16_at(r + 4);
        } else if (state.status_nibble == 9 && state.continuations == 1) {
            swap16_at(r + 2);
        }
    }
}

// Extension records and plain track records can both arrive here; the word at 8 tells them apart,
// 1 meaning extension. When reading it is still big-endian (00 01), when writing it is in machine
// order (01 00), so it is tested differently to give the same choice both ways.
void swap_track_extension(uint8_t* bytes, int32_t count, Direction dir)
{
    const bool extension = count >= 10 && (dir == Direction::Read ? (bytes[8] << 8 | bytes[9]) == 1
                                                                   : (bytes[8] | bytes[9] << 8) == 1);
    if (!extension) {
        swap_fields(layouts[static_cast<int>(StoredRecord::TrackRecord)], bytes, count);
        return;
    }
    // The deciding word is swapped here because neither of the two layouts below lists it.
    swap16_at(bytes + 8);
    // The signed byte at 45 chooses which words the extension holds.
    static const Layout low{"", 96, {E}, {18, 22, E}, 0};
    static const Layout high{"", 96, {E}, {26, 30, 32, 36, E}, 0};
    // Byte 45 is a single byte and reads the same in both directions. A value of 3 picks the words
    // at 26, 30, 32 and 36; 0, 0xFF (-1) or a record too short to contain the byte picks those at
    // 18 and 22.
    swap_fields(count <= 45 || static_cast<int8_t>(bytes[45]) <= 0 ? low : high, bytes, count);
}

// Walks a chain of 12-byte headers, each three longs of which the third is the number of bytes
// that follow. Those bytes are skipped unconverted: a header at 0 with length 20 puts the next one
// at 32.
void swap_chained(uint8_t* bytes, int32_t count, Direction dir)
{
    int32_t at = 0;
    while (at + 4 <= count) {
        uint8_t* r = bytes + at;
        for (int o = 0; o <= 8; o += 4)
            if (at + o + 4 <= count) swap32_at(r + o);
        // Without a whole header there is no length to step by, so the walk ends after swapping
        // the longs that fit.
        if (at + 12 > count) break;
        // The length word in machine order: after the swap when reading, before it when writing.
        uint8_t word[4];
        std::memcpy(word, r + 8, 4);
        if (dir == Direction::Write) swap32_at(word);
        const uint32_t length = word[0] | word[1] << 8 | word[2] << 16 | static_cast<uint32_t>(word[3]) << 24;
        // A zero length ends the chain. The unsigned comparison also stops on values that would
        // turn negative in the cast below and move the walk backwards; a smaller length that still
        // overshoots ends the loop at its condition.
        if (length == 0 || length > static_cast<uint32_t>(count)) break;
        at += 12 + static_cast<int32_t>(length);
    }
}

// Converts count bytes in place. Fixed-size types with their own case are limited to their layout
// size, so surplus bytes stay unconverted; types without a case fall through to the table.
void transform(StoredRecord type, uint8_t* bytes, int32_t count, PackedEventState& state, Direction dir)
{
    if (count <= 0) return;
    const Layout& l = layouts[static_cast<int>(type)];
    switch (type) {
    case StoredRecord::RawBlock:
        return;
    case StoredRecord::TrackRecord:
        // Reading only: the first four bytes are dropped whatever the file holds, while a write
        // passes on what the image contains.
        if (dir == Direction::Read && count >= 4) std::memset(bytes, 0, 4);
        // A track record begins a new run of events, so a status left over from the previous track
        // must not reach its first block.
        state = PackedEventState{};
        swap_fields(l, bytes, count);
        return;
    case StoredRecord::TrackExtension:
        swap_track_extension(bytes, std::min(count, l.size), dir);
        return;
    case StoredRecord::EventBlock:
        swap_packed_events(bytes, std::min(count, l.size), state);
        return;
    case StoredRecord::TempoMapBlock:
    case StoredRecord::PairTable:
        swap_every_word(bytes, std::min(count, l.size), 4);
        return;
    case StoredRecord::BigEndianLongs:
        swap_every_word(bytes, count, 4);
        return;
    case StoredRecord::BigEndianShorts:
        swap_every_word(bytes, count, 2);
        return;
    case StoredRecord::ChainedRecords:
        swap_chained(bytes, count, dir);
        return;
    case StoredRecord::ShortHeader:
        // The header is six words in both directions. Anything beyond byte 12 is zeroed, which on
        // writing affects the copy that goes to the file.
        swap_every_word(bytes, std::min(count, 12), 2);
        if (count > 12) std::memset(bytes + 12, 0, static_cast<size_t>(count - 12));
        return;
    default:
        break;
    }
    if (l.stride != 0) {
        const int32_t limit = l.size != 0 ? std::min(count, l.size) : count;
        // The last repetition may be cut short; it is given only the bytes that remain, so no swap
        // reaches past the limit.
        for (int32_t at = 0; at < limit; at += l.stride) swap_fields(l, bytes + at, std::min<int32_t>(l.stride, limit - at));
    } else {
        swap_fields(l, bytes, count);
    }
    // These bytes are not taken from the file: they start at 0 after a load, yet are written out
    // as they stand.
    if (dir == Direction::Read) {
        if (type == StoredRecord::ThruBlock) bytes[0] = 0;
        if (type == StoredRecord::ScoreSettings && count > 141) bytes[141] = 0;
    }
}

// A pointer goes into the image as 1 or 0, never as an address. track_from_image turns it back
// into null whichever it was.
void put_pointer(uint8_t* p, const void* pointer) { put32(p, pointer != nullptr ? 1u : 0u); }

// Name bytes compared as terminated texts of at most 8 characters.
int compare_names(const ProgramNameEntry& a, const ProgramNameEntry& b)
{
    for (int i = 0; i < kProgramNameChars; ++i) {
        // Compared unsigned, so characters above 127 sort after the ASCII ones instead of before
        // them.
        const auto ca = static_cast<uint8_t>(a.name[i]);
        const auto cb = static_cast<uint8_t>(b.name[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
    return 0;
}

// The first key alone marks an entry as free; find_program refuses that key value so that a search
// cannot return a free entry.
bool used(const ProgramNameEntry& e) { return e.key1 != kFreeProgramKey; }

ProgramNameEntry* find_program(uint8_t key1, uint8_t key2)
{
    if (program_names == nullptr || key1 == kFreeProgramKey) return nullptr;
    for (ProgramNameEntry& e : program_names->entries)
        if (e.key1 == key1 && e.key2 == key2) return &e;
    return nullptr;
}

} // namespace

// Returns 0 for types of varying length, so the result cannot serve as a read count without a
// check.
int32_t stored_record_size(StoredRecord type) { return layouts[static_cast<int>(type)].size; }
const char* stored_record_name(StoredRecord type) { return layouts[static_cast<int>(type)].name; }

void convert_record(StoredRecord type, uint8_t* buffer, int32_t count, PackedEventState& state)
{
    transform(type, buffer, count, state, Direction::Read);
}

// Starts with no event in progress. Successive event blocks of one track need the overload with a
// state, or an event running across the block border loses its status.
void convert_record(StoredRecord type, uint8_t* buffer, int32_t count)
{
    PackedEventState fresh;
    convert_record(type, buffer, count, fresh);
}

// The record is copied before it is converted and stays unchanged, unless out is the same buffer,
// which the memmove allows. A count of 0 or less leaves out untouched.
void encode_record(StoredRecord type, const uint8_t* record, uint8_t* out, int32_t count, PackedEventState& state)
{
    if (count <= 0) return;
    std::memmove(out, record, static_cast<size_t>(count));
    transform(type, out, count, state, Direction::Write);
}

void encode_record(StoredRecord type, const uint8_t* record, uint8_t* out, int32_t count)
{
    PackedEventState fresh;
    encode_record(type, record, out, count, fresh);
}

// Converts the bytes that arrived, not the bytes asked for. The result is 1 even after a short
// read, so a caller that must know has to ask the stream; the part of the buffer that was not
// filled keeps its old contents.
int16_t read_record(StoredRecord type, void* buffer, int32_t count, PackedEventState& state)
{
    if (count <= 0) return 1;
    const int32_t got = read_file_stream(buffer, count);
    convert_record(type, static_cast<uint8_t*>(buffer), got, state);
    return 1;
}

int16_t read_record(StoredRecord type, void* buffer, int32_t count)
{
    PackedEventState fresh;
    return read_record(type, buffer, count, fresh);
}

// Hands the stream a converted copy, since the record is usually still in use by the song. The
// result is 1 in each case and says nothing about whether the stream took the bytes.
int16_t write_record(StoredRecord type, const void* record, int32_t count, PackedEventState& state)
{
    if (count <= 0) return 1;
    // most records are small: their copy stays on the stack, a save makes no allocation per record
    constexpr int32_t kSmallRecord = 512;
    uint8_t small[kSmallRecord];
    std::vector<uint8_t> large(count > kSmallRecord ? static_cast<size_t>(count) : 0);
    uint8_t* copy = count > kSmallRecord ? large.data() : small;
    encode_record(type, static_cast<const uint8_t*>(record), copy, count, state);
    write_file_stream(copy, count);
    return 1;
}

int16_t write_record(StoredRecord type, const void* record, int32_t count)
{
    PackedEventState fresh;
    return write_record(type, record, count, fresh);
}

// The count is in bytes: 8 reads two longs.
int16_t read_be_longs(void* buffer, int32_t count) { return read_record(StoredRecord::BigEndianLongs, buffer, count); }
int16_t read_be_shorts(void* buffer, int32_t count) { return read_record(StoredRecord::BigEndianShorts, buffer, count); }

int16_t read_track_record(TrackRecord& record, int32_t count, PackedEventState& state)
{
    uint8_t image[track_image::kBytes] = {};
    // The count may come from a file, so it is held to the size of the local image. Bytes of a
    // longer stored record remain in the stream, and the caller has to skip them.
    count = std::clamp<int32_t>(count, 0, track_image::kBytes);
    const int32_t got = read_file_stream(image, count);
    convert_record(StoredRecord::TrackRecord, image, got, state);
    // Passing the bytes received rather than those requested keeps fields the file did not supply
    // at the values the caller gave the record.
    track_from_image(image, got, record);
    return 1;
}

int16_t write_track_record(const TrackRecord& record, PackedEventState& state)
{
    uint8_t image[track_image::kBytes];
    track_to_image(record, image);
    return write_record(StoredRecord::TrackRecord, image, track_image::kBytes, state);
}

// Here n counts words, not bytes, unlike the counts of the record functions.
void swap_shorts(void* words, int32_t n)
{
    auto* p = static_cast<uint8_t*>(words);
    for (int32_t i = 0; i < n; ++i) swap16_at(p + 2 * i);
}

void swap_long(void* value) { swap32_at(static_cast<uint8_t*>(value)); }

// Fills the record from an image already in machine order. A field is taken only when it lies
// wholly inside count, otherwise the record keeps its value: at count 70 the long at offset 70
// would end at 74 and is left. Callers reading short records should therefore set defaults first.
void track_from_image(const uint8_t* image, int32_t count, TrackRecord& r)
{
    namespace t = track_image;
    auto in = [&](int offset, int width) { return offset + width <= count; };
    // Stored pointers mean nothing in this run, so each link becomes null and the caller has to
    // join the record to its list and data again.
    if (in(t::next, 4)) r.next = nullptr;
    if (in(t::prev, 4)) r.prev = nullptr;
    if (in(t::part_back, 4)) r.part_back = nullptr;
    if (in(t::part_next, 4)) r.part_next = nullptr;
    if (in(t::data, 4)) r.data = nullptr;
    if (in(t::start, 4)) r.start = static_cast<int32_t>(le32(image + t::start));
    if (in(t::length, 4)) r.length = static_cast<int32_t>(le32(image + t::length));
    if (in(t::lead_offset, 2)) r.lead_offset = static_cast<int16_t>(le16(image + t::lead_offset));
    if (in(t::group, 2)) r.group = static_cast<int16_t>(le16(image + t::group));
    if (in(t::last_block, 4)) r.last_block = nullptr;
    if (in(t::saved_track, 2)) r.saved_track = le16(image + t::saved_track);
    if (in(t::track_number, 2)) r.track_number = static_cast<int16_t>(le16(image + t::track_number));
    if (in(t::delay, 2)) r.delay = static_cast<int16_t>(le16(image + t::delay));
    // The order here is the byte order of the image from length_comp on, and must stay the same as
    // the array in track_to_image; exchanging two entries in one place would silently exchange two
    // settings in songs.
    uint8_t* bytes[] = {&r.length_comp,
                        &r.edit_slot,
                        reinterpret_cast<uint8_t*>(&r.velocity_shift),
                        &r.velocity_comp,
                        &r.setting_46,
                        &r.setting_47,
                        &r.setting_48,
                        reinterpret_cast<uint8_t*>(&r.channel),
                        &r.port,
                        reinterpret_cast<uint8_t*>(&r.transpose),
                        &r.arrangement,
                        &r.flags};
    for (int i = 0; i < 12; ++i)
        if (in(t::length_comp + i, 1)) *bytes[i] = image[t::length_comp + i];
    for (int i = 0; i < kTrackNameBytes; ++i)
        if (in(t::name + i, 1)) r.name[i] = static_cast<char>(image[t::name + i]);
    int8_t* signed_bytes[] = {&r.program, &r.volume, &r.end_program, &r.end_volume, &r.pan};
    for (int i = 0; i < 5; ++i)
        if (in(t::program + i, 1)) *signed_bytes[i] = static_cast<int8_t>(image[t::program + i]);
    if (in(t::flags69, 1)) r.flags69 = image[t::flags69];
    if (in(t::undo_link, 4)) {
        // Cleared as a pointer first, so that no upper half of an old address remains beside the
        // 32-bit start stored next.
        r.undo_link.undo_record = nullptr;
        r.undo_link.undo_start = static_cast<int32_t>(le32(image + t::undo_link));
    }
    // The last 22 bytes are taken together or not at all: a record that ends inside them leaves
    // all of these fields, extensions included, as they were.
    if (!in(t::undo_flags, 22)) return;
    r.undo_flags = image[t::undo_flags];
    r.flags75 = image[t::flags75];
    r.setting_76 = image[t::setting_76];
    r.setting_77 = image[t::setting_77];
    r.device = static_cast<int16_t>(le16(image + t::device));
    // The extension records are read separately, and whoever reads them attaches them here.
    r.extensions = nullptr;
    r.state = static_cast<int32_t>(le32(image + t::state));
    r.flags88 = image[t::flags88];
    r.track_class = image[t::track_class];
    r.time_span = le16(image + t::time_span);
    r.bank_lsb = static_cast<int8_t>(image[t::bank_lsb]);
    r.bank_msb = static_cast<int8_t>(image[t::bank_msb]);
    r.flags94 = image[t::flags94];
    r.colour = image[t::colour];
}

// The inverse of track_from_image, producing the full image in machine order; write_track_record
// then has it swapped for the file.
void track_to_image(const TrackRecord& r, uint8_t* image)
{
    namespace t = track_image;
    // Cleared first so that a byte no field covers reaches the file as 0 and not as leftover stack
    // contents.
    std::memset(image, 0, t::kBytes);
    put_pointer(image + t::next, r.next);
    put_pointer(image + t::prev, r.prev);
    put_pointer(image + t::part_back, r.part_back);
    put_pointer(image + t::part_next, r.part_next);
    put_pointer(image + t::data, r.data);
    put32(image + t::start, static_cast<uint32_t>(r.start));
    put32(image + t::length, static_cast<uint32_t>(r.length));
    put16(image + t::lead_offset, static_cast<uint16_t>(r.lead_offset));
    put16(image + t::group, static_cast<uint16_t>(r.group));
    put_pointer(image + t::last_block, r.last_block);
    put16(image + t::saved_track, r.saved_track);
    put16(image + t::track_number, static_cast<uint16_t>(r.track_number));
    put16(image + t::delay, static_cast<uint16_t>(r.delay));
    const uint8_t bytes[] = {r.length_comp, r.edit_slot, static_cast<uint8_t>(r.velocity_shift), r.velocity_comp,
                             r.setting_46,  r.setting_47, r.setting_48, static_cast<uint8_t>(r.channel),
                             r.port,        static_cast<uint8_t>(r.transpose), r.arrangement, r.flags};
    std::memcpy(image + t::length_comp, bytes, sizeof bytes);
    std::memcpy(image + t::name, r.name, kTrackNameBytes);
    const int8_t signed_bytes[] = {r.program, r.volume, r.end_program, r.end_volume, r.pan};
    std::memcpy(image + t::program, signed_bytes, sizeof signed_bytes);
    image[t::flags69] = r.flags69;
    std::memcpy(image + t::undo_link, &r.undo_link, 4); // a pointer's low half carries no meaning
    image[t::undo_flags] = r.undo_flags;
    image[t::flags75] = r.flags75;
    image[t::setting_76] = r.setting_76;
    image[t::setting_77] = r.setting_77;
    put16(image + t::device, static_cast<uint16_t>(r.device));
    put_pointer(image + t::extensions, r.extensions);
    put32(image + t::state, static_cast<uint32_t>(r.state));
    image[t::flags88] = r.flags88;
    image[t::track_class] = r.track_class;
    put16(image + t::time_span, r.time_span);
    image[t::bank_lsb] = static_cast<uint8_t>(r.bank_lsb);
    image[t::bank_msb] = static_cast<uint8_t>(r.bank_msb);
    image[t::flags94] = r.flags94;
    image[t::colour] = r.colour;
}

void clear_program_names()
{
    if (program_names == nullptr) return;
    for (ProgramNameEntry& e : program_names->entries) {
        e = ProgramNameEntry{};
        // Both keys are set, because a search looks at the first one while write_program_names
        // skips an entry when either is free.
        e.key1 = e.key2 = kFreeProgramKey;
    }
}

// May be called again: an existing table is kept and only emptied, so the pointer stays the same.
// Returns 0 only when the allocation fails.
int16_t init_program_names()
{
    if (program_names == nullptr) {
        program_names = static_cast<ProgramNameTable*>(Malloc(sizeof(ProgramNameTable)));
        if (program_names == nullptr) return 0;
    }
    clear_program_names();
    return 1;
}

void free_program_names()
{
    Mfree(program_names);
    // Null makes later calls see that there is no table and lets init_program_names allocate a new
    // one.
    program_names = nullptr;
}

void sort_program_names()
{
    if (program_names == nullptr) return;
    // Free entries stay where they are: each run of used entries between them is sorted on
    // its own, names that compare equal keeping their order.
    ProgramNameEntry* const begin = program_names->entries;
    ProgramNameEntry* const end = begin + kProgramNames;
    // With entries D, B, free, C, A the first pass sorts D and B, the second C and A, giving B, D,
    // free, A, C. Once no used entry is left, run and stop both reach the end and the loop
    // finishes.
    for (ProgramNameEntry* run = begin; run != end;) {
        run = std::find_if(run, end, used);
        ProgramNameEntry* const stop = std::find_if_not(run, end, used);
        std::stable_sort(run, stop, [](const ProgramNameEntry& a, const ProgramNameEntry& b) { return compare_names(a, b) < 0; });
        run = stop;
    }
}

// The caller's buffer needs kProgramNameChars + 1 bytes. It is made an empty text first, so it can
// be shown even when the result is 0.
int16_t get_program_name(uint8_t key1, uint8_t key2, char* out)
{
    out[0] = 0;
    const ProgramNameEntry* e = find_program(key1, key2);
    if (e == nullptr) return 0;
    std::memcpy(out, e->name, kProgramNameChars);
    out[kProgramNameChars] = 0;
    out[strnlen(out, kProgramNameChars)] = 0;
    return 1;
}

// Renames the entry with this key pair or takes the first free one. Returns 0 without a table, for
// the free key, or when a new pair finds the table full. The sort at the end moves entries, so
// indexes and pointers obtained earlier may then mean another program.
int16_t set_program_name(uint8_t key1, uint8_t key2, const char* name)
{
    if (program_names == nullptr || key1 == kFreeProgramKey) return 0;
    ProgramNameEntry* e = find_program(key1, key2);
    if (e == nullptr) {
        for (ProgramNameEntry& f : program_names->entries) {
            if (!used(f)) {
                e = &f;
                break;
            }
        }
        if (e == nullptr) return 0;
        e->key1 = key1;
        e->key2 = key2;
    }
    // The whole field is cleared first: a shorter name must leave nothing of the old one behind,
    // and a name that fills the field has no terminator, which is why readers limit its length.
    std::memset(e->name, 0, kProgramNameChars);
    std::memcpy(e->name, name, strnlen(name, kProgramNameChars));
    sort_program_names();
    return 1;
}

void delete_program_name(uint8_t key1, uint8_t key2)
{
    // Leaves a gap and does not sort, so the other entries keep their indexes. The name bytes
    // remain until the entry is used again.
    if (ProgramNameEntry* e = find_program(key1, key2)) e->key1 = e->key2 = kFreeProgramKey;
}

// Returns an index into the table, or -1 when there is no table, no name, or no valid choice. The
// index holds only until the table is next sorted.
int16_t choose_program_name(int16_t x, int16_t y, uint8_t key1, uint8_t key2)
{
    if (program_names == nullptr) return -1;
    std::vector<std::string> items;
    std::vector<int16_t> index_of_item;
    // The first item is preselected when the given key pair has no entry.
    int16_t preselected = 0;
    for (int16_t i = 0; i < kProgramNames; ++i) {
        const ProgramNameEntry& e = program_names->entries[i];
        if (!used(e)) continue;
        if (e.key1 == key1 && e.key2 == key2) preselected = static_cast<int16_t>(items.size());
        items.emplace_back(e.name, strnlen(e.name, kProgramNameChars));
        // The menu leaves out free entries, so item numbers and table indexes differ: with entries
        // 0, 2 and 5 in use, item 1 is entry 2.
        index_of_item.push_back(i);
    }
    if (items.empty()) return -1;
    const int16_t chosen = song_link.popup_menu(x, y, items, preselected);
    if (chosen < 0 || chosen >= static_cast<int16_t>(items.size())) return -1;
    return index_of_item[static_cast<size_t>(chosen)];
}

int16_t write_program_names()
{
    if (program_names != nullptr) {
        for (const ProgramNameEntry& e : program_names->entries)
            if (e.key1 != kFreeProgramKey && e.key2 != kFreeProgramKey) write_file_stream(&e, sizeof e);
    }
    // The end record is written even without a table, so the reader finds a valid empty list. It
    // is padded to the size of an entry because read_program_names reads in units of that size.
    uint8_t end[sizeof(ProgramNameEntry)] = {};
    std::memcpy(end, kProgramNamesEnd, sizeof kProgramNamesEnd);
    write_file_stream(end, sizeof end);
    return 1;
}

// Replaces the whole table: the old names are gone before the first record is read. Returns 1 only
// when the end record was found; on 0 after a broken stream the entries read so far stay, sorted.
int16_t read_program_names()
{
    if (program_names == nullptr && !init_program_names()) return 0;
    clear_program_names();
    int stored = 0;
    for (;;) {
        ProgramNameEntry record;
        // A damaged file without the end record ends at the stream's end, not in a loop.
        if (read_file_stream(&record, sizeof record) != static_cast<int32_t>(sizeof record) || !file_stream_ok())
            break;
        if (std::memcmp(&record, kProgramNamesEnd, sizeof kProgramNamesEnd) == 0) {
            sort_program_names();
            return 1;
        }
        // Entries beyond the table's capacity are read and dropped, so that the stream still
        // advances past the end record to whatever follows.
        if (stored < kProgramNames) program_names->entries[stored++] = record;
    }
    sort_program_names();
    return 0;
}

// Changes the record in place and returns the same pointer. Fields without a usable old value get
// defaults, then the track class is derived from old flags, the first match winning: group part,
// then mixer bit, then the pan byte.
TrackRecord* upgrade_old_track_record(TrackRecord* r)
{
    constexpr uint8_t kOldMixerBit = 0x80;   // byte 69 of a format-12 record: a device mixer track
    r->lead_offset = 0;
    r->flags94 = 0;
    r->bank_lsb = -1;
    r->bank_msb = -1;
    r->setting_76 = 0x81;
    r->track_class = kTrackClassMidi;
    if ((r->flags & kRecordGroupPart) != 0) {
        r->track_class = kTrackClassGroup;
    } else if ((r->flags69 & kOldMixerBit) != 0) {
        r->track_class = kTrackClassDeviceMixer;
        // The bit has been turned into the track class and is removed, so that it is not carried
        // on in flags69.
        r->flags69 &= uint8_t(~kOldMixerBit);
        r->pan = 0;
    } else if ((uint8_t(r->pan) & 0x80) != 0) {
        r->flags69 &= uint8_t(~kOldMixerBit);
    } else {
        r->track_class = kTrackClassDrum;
    }
    return r;
}
