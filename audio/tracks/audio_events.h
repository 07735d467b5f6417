#pragma once
// Audio events in parts, and the song's audio event list.
//
// An audio part (track class 4) keeps its audio events in the packed stream of a MIDI part.
// An event is a main record (byte 0 the channel byte: bits 0-5 the channel, bit 6 a carried
// mark; bytes 1-3 the position from the part start; byte 4 status 0x90; byte 5 the segment id
// bits 8-14), on a time-locked part a time record (the part start's real time), and a
// continuation record (byte 0: 0x80, bit 0 stereo, bits 1-5 the channel the event was made
// on; byte 1 the id bits 0-7; bytes 2-3 the length field, carried; byte 4 bits 0-3 the time
// offset bits 8-11 and bits 4-7 the channel word bits 6-9; byte 5 the time offset bits 0-7).
// A block link may fall between any two of the records. Events name segments only by id:
// ids 0 to 16000 are valid, and an id without a registered segment is a missing segment.
//
// The audio event list is edit list -2: one node per audio event of the current arrangement,
// sorted by position (a node added at a taken position goes after those there). Every change
// of an audio part removes its nodes and adds them again, setting audio_list_changed, which
// apply_audio_event_changes turns into a device notification and a recount of uses. The timer
// thread reads the list, so every change of its links is made under the real-time lock.
// Main thread only otherwise.

#include <cstdint>

struct AudioSegment;
struct EventNode;
struct PackedEvent;
struct TrackRecord;

constexpr uint8_t kAudioStatus = 0x90;
constexpr int32_t kLongestMeasuredSegment = 3840000;   // ticks
constexpr int32_t kLatestAudioEventEnd = 15358464;     // 9999 bars of 1536 ticks
constexpr int32_t kShortestCutSegment = 4048;          // samples
constexpr uint8_t kUndoLeftOfSplit = 0x20;             // TrackRecord::undo_flags

// The audio event list's edit list number.
constexpr int16_t AudioEventList = -2;

extern int16_t audio_list_changed;

// Walking and reading.
PackedEvent* find_packed_event_by_status(PackedEvent* record, uint8_t status);
// The next audio event of a part's stream after `main` (or its first with null).
PackedEvent* next_audio_event_record(PackedEvent* main, const TrackRecord* part);
PackedEvent* audio_continuation(PackedEvent* main, const TrackRecord* part);
int16_t get_event_segment_id(PackedEvent* main, const TrackRecord* part);
void set_event_segment_id(PackedEvent* main, int16_t id, const TrackRecord* part);
AudioSegment* find_event_segment(PackedEvent* main, const TrackRecord* part);
int16_t is_valid_segment_id(int16_t id);
void unpack_audio_event(EventNode* node, PackedEvent* main, const TrackRecord* part);
int32_t audio_event_end(const TrackRecord* part, const PackedEvent* main);

// The segment id of an audio event list node, and its segment: the registered one or a
// shared zeroed segment that callers must not change (never null).
int16_t node_segment_id(const EventNode* node);
AudioSegment* get_event_segment(const EventNode* node);
bool is_empty_segment(const AudioSegment* segment);

// Use counts and the list.
void recount_audio_uses();
void apply_audio_event_changes();
void count_part_segment_uses(TrackRecord* part, int16_t delta);
int16_t release_unused_part_segments(TrackRecord* part);
void check_audio_parts(int16_t mode);
int16_t rebuild_audio_event_list(int16_t arrangement);
void add_part_audio_events(TrackRecord* part);
void remove_part_audio_events(TrackRecord* part);
int16_t add_part_to_audio_event_list(TrackRecord* part, int32_t offset);
// Inserts a node by position, after the nodes already at that position.
void insert_audio_list_node(EventNode* node);

// Edits.
int16_t set_part_event_channels(TrackRecord* part, const TrackRecord* track);
int16_t mark_stereo_audio_events(int16_t arrangement);
int16_t remove_orphan_audio_events(TrackRecord* part);
int16_t unshare_part_segments(TrackRecord* part);
int16_t cut_audio_events_at(TrackRecord* part, int32_t position, int32_t part_length);
AudioSegment* segment_ending_at(AudioSegment* segment, int32_t ticks, int32_t start);
AudioSegment* segment_starting_at(AudioSegment* segment, int32_t ticks, int32_t start);
PackedEvent* cut_audio_event_range(PackedEvent* first, PackedEvent* write, TrackRecord* part, int32_t from, int32_t to);
int16_t split_audio_part(TrackRecord* part, int32_t position);
PackedEvent* pack_audio_event_range(PackedEvent* write, int32_t from, int32_t to);
// Writes one audio list node as its main and continuation records at `position` from the
// part start; the position behind them, or null after a refused block.
PackedEvent* pack_audio_node(PackedEvent* write, const EventNode* node, int32_t position);
struct QuantizeSettings {
    int32_t grid;     // ticks
};
int16_t quantize_audio_events(const QuantizeSettings* settings, int16_t slot, int16_t mode);
void clear_audio_list_marks(uint16_t bits);
