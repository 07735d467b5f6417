#pragma once
// Tempo map of an arrangement and the conversion between musical positions and real time.
//
// A map is a stream of 8-byte records in event blocks of purpose 7, 24 to a block, in
// ascending position: tempo records and time-signature records, then the end record. The
// slot after a block's 24th record is the block's forward link; a record is told from a link
// by its second 16-bit word (0x7FFF only in the end record), which is why no record position
// may have all ones in its low 16 bits. The map starts with the tempo and the signature in
// force at position 0, and the first tempo segment starts at time 0.
//
// Positions are ticks (384 per quarter, 1536 per 4/4 bar); times are subframes (80 per frame
// at the real-time extension's frame rate). A stretch of ticks at one tempo lasts
// ticks x K / tempo time units, where the tempo is bpm x 1000 and K comes with the time
// record (300000 at 24 frames per second).
//
// A TempoWalker steps through the map segment by segment (a segment runs from one tempo
// record to the next; signatures do not split it) and keeps each segment's start and end in
// ticks and in time. The division remainders are carried from segment to segment, so that a
// long map does not lose a unit per segment. A TempoSegmentCache keeps five walkers on
// recently used segments, so that neighbouring conversions do not walk the map; a miss moves
// a copy of the nearest earlier cached segment forward. The cache also keeps the starts of
// all segments, taken in one walk when it is installed, so that moving forward is a binary
// search rather than a walk through the records: the walker it gives is the one the walk
// would have reached.
//
// Everything here runs on the main thread and only reads the map; the map of the current
// arrangement is replaced only by its installer, after which walkers and caches on the old
// map must be set up again.

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int32_t kTicksPerQuarter = 384;   // 1536 per 4/4 bar
constexpr int32_t kTicksPerWhole = 1536;    // a bar of n/d is n x 1536 / d ticks
constexpr int32_t kSubframesPerFrame = 80;
constexpr int32_t kMapEndPosition = 0x7FFFFFFF;  // position of the end record
constexpr int32_t kEndless = 0x7FFFFFFF;         // end ticks and time of the last segment
constexpr int32_t kRealTimeBit = static_cast<int32_t>(0x80000000u); // a value that is a time
constexpr int kMapRecordsPerBlock = 24;
constexpr int32_t kDefaultTempo = 120000;   // bpm x 1000
constexpr int16_t kDefaultSignature = 0x0404; // numerator x 256 + denominator

constexpr uint8_t kMapAnyKind = 0;
constexpr uint8_t kMapTempo = 1;
constexpr uint8_t kMapSignature = 2;

// One record of a tempo map (8 bytes, little-endian, the same image in memory and in the
// block images of the song file).
struct TempoMapRecord {
    int32_t position;   // @0 ticks; kMapEndPosition in the end record
    uint8_t value[3];   // @4 tempo: 24-bit bpm x 1000; signature: [0] denominator, [1] numerator
    uint8_t kind;       // @7 kMapTempo or kMapSignature
};
static_assert(sizeof(TempoMapRecord) == 8);
static_assert(offsetof(TempoMapRecord, value) == 4);
static_assert(offsetof(TempoMapRecord, kind) == 7);

// The fields of the real-time extension's time record that the conversions read and write,
// and its services that they call. The real-time extension lies above the song model, so the
// program connects this record to it at start-up: the services become the extension's and
// refresh copies the extension's current fields in, which the conversions do before they
// read them. Until then, and in tests, the defaults stand in: 24 frames per second, 120 bpm,
// the map in use, and services that convert and write texts over the current arrangement's
// map.
struct SongTimeRecord {
    int32_t K;                   // time = ticks x K / tempo
    int32_t song_tempo;          // bpm x 1000, the fixed tempo when the map is not in use
    int16_t tempo_map_in_use;    // the extension plays the map
    int16_t frames_per_second;   // 24, 25 or 30
    int32_t smpte_offset;        // subframes added to every time text
    int16_t bar_display_offset;  // added to the bar numbers of bar texts
    char time_separator;         // between hours, minutes, seconds, frames and subframes
    char bar_separator;          // between bar, beat and tick
    int32_t last_converted_time; // subframes, the time of the last time text before the offset
    int16_t frames;              // frames of the last time text
    int16_t subframes;           // subframes of the last time text, 0..79
    // The conversion table: ticks to time and back; 0 for a negative argument.
    int32_t (*ticks_to_time)(int32_t ticks);
    int32_t (*time_to_ticks)(int32_t time);
    // Time text (11 characters "hh:mm:ss:ff" and a terminator) of a value: with kRealTimeBit
    // a time, else ticks. Answers the time before the offset.
    int32_t (*time_text)(int32_t value, char* text);
    // Bar text (11 characters "bbbb.bb.ttt" and a terminator) of a value: ticks, or with
    // kRealTimeBit a time. Answers the position in ticks.
    int32_t (*bar_text)(int32_t value, char* text);
    // Copies the extension's current fields into the record; null for the stand-ins.
    void (*refresh)(SongTimeRecord* time);
};
extern SongTimeRecord song_time;
// Puts the time record back to the defaults (and the stand-ins).
void reset_song_time();
// Takes the extension's current fields into song_time when it is connected.
void refresh_song_time();

// Whether the map's tempos apply; when 0, every segment runs at the time record's song tempo.
extern int16_t master_track_switch;

// The current arrangement's map, or null.
const TempoMapRecord* current_tempo_map();

// Record access.
int32_t tempo_value(const TempoMapRecord* record);    // bytes 4..6
int16_t signature_value(const TempoMapRecord* record); // bytes 4..5
bool is_link_record(const TempoMapRecord* record);
bool is_end_record(const TempoMapRecord* record);

// The block whose link slot the record is (the slot after its 24th record), and the first
// record of the block it links to (null at the chain's end).
struct EventBlock;
EventBlock* block_of_link(const TempoMapRecord* link);
const TempoMapRecord* follow_link(const TempoMapRecord* link);

// Navigation. Null records give null.
// The next record of the kind (kMapAnyKind for any) after the record, following block links;
// null at the end record.
const TempoMapRecord* next_map_record(const TempoMapRecord* record, uint8_t kind);
// The first record of the kind in the map's first block, without following links; null
// when there is none.
const TempoMapRecord* first_map_record(const TempoMapRecord* map, uint8_t kind);
const TempoMapRecord* first_signature_record(const TempoMapRecord* map);
// The last signature record at or before the position, starting from a signature record.
const TempoMapRecord* signature_at(const TempoMapRecord* signature, int32_t position);
// numerator x 1536 / denominator; a signature with a zero part counts as 4/4.
int32_t bar_length_ticks(const TempoMapRecord* signature);
// The 1-based bar that holds the position, counted through the signatures from the first.
int16_t bar_number_at(const TempoMapRecord* first_signature, int32_t position);
bool is_odd_bar(const TempoMapRecord* first_signature, int32_t position);
// The start of the bar that holds the position, with bars counted from 0 at position 0 and
// restarting at each signature; before 0 the first signature's bars count back from -1.
// signature gets the signature in force (null when there is none: then bars are 4/4), bar
// the 0-based bar number. Null outputs are not written.
int32_t locate_bar(const TempoMapRecord* first_signature, int32_t position, const TempoMapRecord** signature,
                   int32_t* bar);
// The inverse: the start of a 0-based bar, and the signature in force there.
int32_t bar_start(const TempoMapRecord* first_signature, int32_t bar, const TempoMapRecord** signature);

// Makes a damaged map (one read from a file) safe to walk: positions whose low 16 bits are
// all ones move one tick earlier, so that no record reads as a link, and positions that fall
// below their predecessor are raised to it. Answers the number of records changed.
int32_t repair_tempo_map(TempoMapRecord* map);

// Arithmetic. ticks x K / tempo, truncated; with a carry, the remainder is added to it and
// each time the carry reaches the tempo, the carry loses the tempo and the result gains one.
int32_t ticks_to_time_carry(int32_t ticks, int32_t tempo, int32_t K, int32_t* carry);
// a x b / c, plus one when the remainder exceeds c / 2; 0 for c = 0.
int32_t mul_div_nearest(int32_t a, int32_t b, int32_t c);

struct TempoWalker;
// Answers 0 to stop the walk.
using TempoWalkCallback = int16_t (*)(TempoWalker* walker);

constexpr int16_t kWalkAllSegments = 0x1; // hand also segments that end before the lower bound

struct TempoWalker {
    int16_t flags;                   // kWalkAllSegments
    const TempoMapRecord* map;       // first record of the map
    const TempoMapRecord* current;   // tempo record that starts the segment; null: not set up
    const TempoMapRecord* next;      // tempo record that ends it; null in the last segment
    int32_t start_ticks;             // position of current, kEndless when none
    int32_t end_ticks;               // position of next, kEndless in the last segment
    int32_t start_time;              // subframes
    int32_t end_time;                // subframes, kEndless in the last segment
    int32_t tempo;                   // bpm x 1000 after the master-track rule and the scale
    int32_t lower_bound;             // ticks, first of the range a walk covers
    int32_t upper_bound;             // ticks, end of that range (exclusive)
    int32_t clipped_start;           // max(start_ticks, lower_bound), set before each callback
    int32_t clipped_end;             // min(end_ticks, upper_bound), set before each callback
    int32_t carry;                   // division remainder carried into the segment
    int32_t K;                       // from the time record
    intptr_t user;                   // target of a seek, or the callback's context
    const TempoMapRecord* first_signature;
    int16_t scale_numerator;         // 0: no scaling; else tempo x numerator / denominator
    int16_t scale_denominator;
    int32_t end_carry;               // the carry at the segment's end, taken on when advancing
};

void tempo_walker_init(TempoWalker* walker, const SongTimeRecord* time, intptr_t user);
void tempo_walker_init_scaled(TempoWalker* walker, const SongTimeRecord* time, intptr_t user, int16_t numerator,
                              int16_t denominator);
// Computes the current segment's tempo and end time; nothing when not set up.
void tempo_walker_compute(TempoWalker* walker);
void tempo_walker_walk(TempoWalker* walker, TempoWalkCallback callback);
// Moves the walker to the segment that holds the ticks (the last segment holds every
// position from its start on); a walker not set up is set up first.
void tempo_walker_seek_ticks(TempoWalker* walker, int32_t ticks);
void tempo_walker_seek_time(TempoWalker* walker, int32_t time);

// Converters of a scale mapping: the mapping embeds this record, hands it to both converters
// as their context and keeps the cache installed in it.
struct TempoSegmentCache;
using ScaleConverter = int32_t (*)(void* context, int32_t value);
struct ScaleConverters {
    void* context = nullptr;
    ScaleConverter position_to_offset = nullptr;  // ticks to time
    ScaleConverter offset_to_position = nullptr;  // time to ticks
    TempoSegmentCache* cache = nullptr;
};
// The default converters: the time record's conversion table.
int32_t default_ticks_to_time(void* context, int32_t ticks);
int32_t default_time_to_ticks(void* context, int32_t time);

constexpr int kCachedSegments = 5;

// The state of a walker at the start of one segment, and what computing it gave when the
// cache was installed.
struct TempoSegmentStart {
    const TempoMapRecord* current;
    const TempoMapRecord* next;
    int32_t start_ticks;
    int32_t start_time;
    int32_t carry;
    int32_t tempo;
    int32_t end_time;
    int32_t end_carry;
};

struct TempoSegmentCache {
    // The mapping's converters the cache replaced (normally ppq_to_smpte and smpte_to_ppq),
    // put back on release and asked when the tempo map is not in use.
    ScaleConverters replaced;
    TempoWalker base;                        // on the map's first segment
    TempoWalker entries[kCachedSegments];    // valid while current is set
    int16_t order[kCachedSegments];          // entry numbers, most recent first
    ScaleConverters* mapping;
    // Every segment from the base walker's on, in map order; empty when the starts do not
    // ascend (a damaged map), and then a miss walks. Their start ticks and times stand also
    // alone, for the searches.
    std::vector<TempoSegmentStart> starts;
    std::vector<int32_t> start_ticks;
    std::vector<int32_t> start_times;
    // The tempo source the starts were computed with: the master track switch and, with it
    // off, the song tempo. While both are the same, a segment is taken as it was computed.
    int16_t indexed_master_switch = 0;
    int32_t indexed_song_tempo = 0;
};

// Clears the entries and sets the base walker up: a copy of the template when it is given
// and set up, else a fresh walker with the scale ratio (0 for none); installs the cached
// converters in the mapping.
void install_segment_cache(TempoSegmentCache* cache, ScaleConverters* mapping, const TempoWalker* template_walker,
                           int16_t numerator, int16_t denominator);
// Puts back the converters the cache replaced and lets the segment starts go.
void release_segment_cache(TempoSegmentCache* cache);
int32_t cached_ticks_to_time(void* mapping, int32_t ticks);
int32_t cached_time_to_ticks(void* mapping, int32_t time);
// The entry whose segment holds the ticks (or the time), or -1; candidate gets the entry with
// the greatest start at or before them (the first of equals), or -1.
int16_t cache_find_by_ticks(const TempoSegmentCache* cache, int32_t ticks, int16_t* candidate);
int16_t cache_find_by_time(const TempoSegmentCache* cache, int32_t time, int16_t* candidate);
void cache_touch(TempoSegmentCache* cache, int16_t entry);
int16_t cache_least_recent(const TempoSegmentCache* cache);

// Position texts. The text receives 15 bytes, the short text 7.
constexpr int kPositionFormats = 6; // 0 bars, 1 SMPTE with subframes, 2 milliseconds,
                                    // 3 frames, 4 feet and frames, 5 feet, frames, quarters
constexpr int kPositionTextBytes = 15;
constexpr int kShortTextBytes = 7;
// Format 0 takes ticks, formats 1..5 a time; -1 is no position (the placeholder, or with
// placeholder false two empty texts).
void position_text(int16_t format, int32_t value, char* text, char* short_text, bool placeholder);
// The time ruler's variant: dashes for -1, no zero fill, and two blanks after the milliseconds.
void ruler_position_text(int16_t format, int32_t value, char* text, char* short_text);
// The value a position text stands for: ticks for format 0, a time for formats 1..5, -1 for
// a placeholder or a text that is not of the format. Times come back at the format's
// resolution.
int32_t position_from_text(int16_t format, const char* text);
// Every blank after the first non-blank becomes '0'; answers the length.
int32_t zero_fill_blanks(char* text);
// width blanks with the signed decimal number ending at width, then a terminating zero; a
// number wider than the field keeps its last digits.
void right_align_number(int32_t value, char* text, int width);
