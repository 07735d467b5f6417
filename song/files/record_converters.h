#pragma once
// Record converters: the song-side files store every multi-byte number big-endian, while
// the records are used in memory in machine order. Each stored record type has a converter
// that reverses exactly the 16-bit and 32-bit fields of that type (texts and single bytes
// are never touched, fields not listed stay as the writing machine left them). Reading
// converts the bytes read in place; writing converts a copy, never the live record. Only the
// fields that lie wholly inside the bytes read are converted.
//
// Records with pointers (the track record) have a second step: their 96-byte machine-order
// image is turned into the in-memory record and back (track_from_image, track_to_image).
// Stored pointer fields carry no meaning beyond "not 0": the writer stores 1 for a set
// pointer and 0 for null.

#include <cstdint>
#include "song/model/records.h"

// Completes a 70-byte track record of an older song or part file (format 12): the fields the
// old record lacks get their defaults, and its class comes from the old group and mixer bits.
TrackRecord* upgrade_old_track_record(TrackRecord* record);

enum class StoredRecord : uint8_t {
    ArrangementHeader,   // 24
    TrackRecord,         // 96 (70 in old files)
    TrackExtension,      // 96, or a track record when its word at 8 is not 1
    EventBlock,          // 192, packed events
    GroupRecord,         // 16
    GroupName,           // 14
    TempoMapBlock,       // 192
    ArrangementCompanion, // 192
    WindowState,         // 202
    RawBlock,            // any, unchanged
    BigEndianLongs,      // any, every 4-byte word
    BigEndianShorts,     // any, every 2-byte word
    PartFileHeader,      // 10
    SongHeader,          // 72
    ChunkHeader,         // 10
    SyncRecord,          // 22
    SongOptions,         // 66
    ScoreLayout,         // any multiple of 24
    TransportBlock,      // 58
    ThruBlock,           // 52
    PageRecord,          // 18
    ScoreWordGroups,     // any
    ScoreSettings,       // at least 142
    PoolChunkHeader,     // 16
    PoolRecordA,         // at least 124
    PoolRecordB,         // at least 36
    PoolRecordC,         // at least 16
    PoolRecordD,         // at least 48
    PoolRecordE,         // at least 64
    PairTable,           // 192
    ChainedRecords,      // any
    ShortHeader,         // at most 12
    StyleEntries,        // 3072
    StyleTail,           // 28
    StyleSectionHead,    // 10
    ScoreHandlerRecord,  // convert only
};
constexpr int kStoredRecordTypes = static_cast<int>(StoredRecord::ScoreHandlerRecord) + 1;

// The stored size of a type; 0 for types of any size.
int32_t stored_record_size(StoredRecord type);
const char* stored_record_name(StoredRecord type);

// The state of the packed-event converter: the status nibble of the last event and the
// number of its continuations so far. It carries on from one block to the next of the same
// part and is reset when a track record is read.
struct PackedEventState {
    uint8_t status_nibble = 0;
    uint8_t continuations = 0;
};

// Reading: the count bytes in buffer, as stored, become machine order. Without a state the
// packed-event converter starts afresh.
void convert_record(StoredRecord type, uint8_t* buffer, int32_t count, PackedEventState& state);
void convert_record(StoredRecord type, uint8_t* buffer, int32_t count);
// Writing: out receives the stored form of the count machine-order bytes of record.
void encode_record(StoredRecord type, const uint8_t* record, uint8_t* out, int32_t count,
                   PackedEventState& state);
void encode_record(StoredRecord type, const uint8_t* record, uint8_t* out, int32_t count);

// Through the song files' stream: reading converts only the fields inside the bytes it got
// (a short read leaves the rest of the buffer as it was, and the stream reports the failure
// when it closes); writing converts a copy. Both answer 1.
int16_t read_record(StoredRecord type, void* buffer, int32_t count, PackedEventState& state);
int16_t read_record(StoredRecord type, void* buffer, int32_t count);
int16_t write_record(StoredRecord type, const void* record, int32_t count, PackedEventState& state);
int16_t write_record(StoredRecord type, const void* record, int32_t count);
int16_t read_be_longs(void* buffer, int32_t count);
int16_t read_be_shorts(void* buffer, int32_t count);
// A stored track record (96 bytes, 70 in old files) into a record, resetting the state; and
// a record written as its image.
int16_t read_track_record(TrackRecord& record, int32_t count, PackedEventState& state);
int16_t write_track_record(const TrackRecord& record, PackedEventState& state);

void swap_shorts(void* words, int32_t n);
void swap_long(void* value);

// Offsets of the 96-byte track record image.
namespace track_image {
constexpr int kBytes = 96;
constexpr int kOldBytes = 70;
constexpr int next = 0, prev = 4, part_back = 8, part_next = 12, data = 16, start = 20,
              length = 24, lead_offset = 28, group = 30, last_block = 32, saved_track = 36,
              track_number = 38, delay = 40, length_comp = 42, edit_slot = 43,
              velocity_shift = 44, velocity_comp = 45, setting_46 = 46, setting_47 = 47,
              setting_48 = 48, channel = 49, port = 50, transpose = 51, arrangement = 52,
              flags = 53, name = 54, program = 64, volume = 65, end_program = 66,
              end_volume = 67, pan = 68, flags69 = 69, undo_link = 70, undo_flags = 74,
              flags75 = 75, setting_76 = 76, setting_77 = 77, device = 78, extensions = 80,
              state = 84, flags88 = 88, track_class = 89, time_span = 90, bank_lsb = 92,
              bank_msb = 93, flags94 = 94, colour = 95;
static_assert(name + kTrackNameBytes == program && undo_link + 4 == undo_flags &&
              extensions + 4 == state && state + 4 == flags88 && colour + 1 == kBytes,
              "the stored track record keeps its exact 96-byte layout");
static_assert(delay + 2 < kOldBytes && undo_link + 4 > kOldBytes, "old files end before undo_link");
} // namespace track_image

// Machine-order image <-> record. Pointer fields of the record come out null (the loaders
// link records themselves); the image's pointer words are 1 where the pointer is set.
// A short image (count below 96) fills only the fields inside it.
void track_from_image(const uint8_t* image, int32_t count, TrackRecord& record);
void track_to_image(const TrackRecord& record, uint8_t* image);

// The program name table: 256 entries of 12 bytes, kept for the program run.
constexpr int kProgramNames = 256;
constexpr uint8_t kFreeProgramKey = 127;
constexpr int kProgramNameChars = 8;
struct ProgramNameEntry {
    uint8_t key1;             // 127 = free entry
    uint8_t key2;             // 127 = free entry
    char name[kProgramNameChars]; // not necessarily terminated
    uint8_t unused[2];
};
static_assert(sizeof(ProgramNameEntry) == 12);
struct ProgramNameTable {
    ProgramNameEntry entries[kProgramNames];
};
static_assert(sizeof(ProgramNameTable) == 3072);
extern ProgramNameTable* program_names;
// The end record of a stored name list.
constexpr char kProgramNamesEnd[] = "Instr End";

int16_t init_program_names();
void free_program_names();
// out receives at most 8 characters and a terminating zero.
int16_t get_program_name(uint8_t key1, uint8_t key2, char* out);
int16_t set_program_name(uint8_t key1, uint8_t key2, const char* name);
void delete_program_name(uint8_t key1, uint8_t key2);
int16_t choose_program_name(int16_t x, int16_t y, uint8_t key1, uint8_t key2);
// Sorts the used entries between free ones by name; free entries keep their places.
void sort_program_names();
// Marks all entries free.
void clear_program_names();
// The used entries as 12-byte records in table order, then the end record "Instr End".
int16_t write_program_names();
// Replaces the table by the records up to the end record (at most 256 are kept, the rest is
// read over), then sorts. Stops at a stream failure. 1, or 0 when the stream failed.
int16_t read_program_names();
