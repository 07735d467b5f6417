#pragma once
// Arrangements and their tracks. An arrangement is one chain of track and part records
// between a head and a tail sentinel: the tracks first (records without part_back), then
// the parts sorted by start across all tracks; each track also heads the chain of its own
// parts (part_next / part_back). Tracks are numbered by their place in the chain (hidden
// undo records included), so that renumber_tracks after every change keeps track_number
// equal to the index that get_track counts.
//
// Besides making, selecting and deleting arrangements and their tracks, this unit keeps
// the mute state of tracks and runs the repair passes of song loading. Everything runs on
// the main thread; the arrangement player's next-part pointer is only changed under the
// real-time lock (song/model/parts.h).

#include <cstdint>
#include "song/model/records.h"

// Message texts of the song message block.
constexpr int32_t kTextExtensionOnPart = 15508;
constexpr int32_t kTextSplitMidiTrack = 15513;
constexpr int32_t kTextSplitDrumTrack = 15514;
constexpr int32_t kTextSplitMixerTrack = 15515;
constexpr int32_t kTextPartsMovedToTracks = 15516;

constexpr int kMaxTracks = 64;              // tracks 0..63
constexpr int kAudioArrangementBytes = 130;
constexpr uint8_t kRecordMuteEvent = 0x10;  // first byte of a recorded mute change

// Companion bytes read by apply_track_states (little-endian 32-bit masks).
constexpr int kCompanionStateMasks = 4;     // ten masks for tracks 0-31, then ten for 32-63
constexpr int kCompanionMuteMaskLow = 178;  // tracks 0-31
constexpr int kCompanionMuteMaskHigh = 182; // tracks 32-63
constexpr int32_t kTrackStateWindowFlag = 0x8000;

// The audio code's object of the current arrangement (null before the first), and the
// arrangement selected last (-1 none).
extern void* audio_arrangement;
extern int16_t last_selected_arrangement;

// Hidden records (undo backups and the new copies that stand in for them) are skipped by
// the walks that count and show tracks.
inline bool is_hidden_record(const TrackRecord* r) { return (r->undo_flags & (kUndoRemoved | kUndoCopy)) != 0; }
// Parts lead back to their track through part_back and carry data (group parts excepted);
// tracks and sentinels have neither. A part that a damaged file left without its track
// still reads as a part, so the track walks stop at it.
inline bool is_part_record(const TrackRecord* r) { return r->part_back != nullptr || r->data != nullptr; }
inline bool is_track_record(const TrackRecord* r) { return !is_part_record(r) && r->next != nullptr; }
// The head sentinel of an arrangement, or null for a missing or out-of-range one.
TrackRecord* head_of_arrangement(int16_t arrangement);

TrackRecord* first_part(int16_t arrangement);
// The arrangement's file name in its companion record (12 bytes, the last always 0), or null
// for a slot without a companion.
constexpr int kCompanionFileName = 160;
constexpr int kCompanionFileNameBytes = 12;
char* arrangement_file_name(int16_t arrangement);
// Calls f for every part of the arrangement in chain order; f may take its part out.
template <class F>
void for_each_arrangement_part(int16_t arrangement, F f)
{
    for (TrackRecord* p = first_part(arrangement); p != nullptr && p->next != nullptr;) {
        TrackRecord* next = p->next;
        f(p);
        p = next;
    }
}

TrackRecord* alloc_track();
int16_t create_arrangement(int16_t index);
int16_t delete_arrangement(int16_t index);
int16_t select_arrangement(int16_t index);
TrackRecord* new_track(TrackRecord* source, int16_t arrangement, int16_t index);
void free_track_record(TrackRecord* record);
TrackRecord* get_track(int16_t index, int16_t arrangement);
int16_t count_tracks(int16_t arrangement);
int16_t count_tracks_of_class(int16_t arrangement, uint8_t track_class);
int16_t count_empty_tracks(int16_t arrangement);
TrackRecord* first_part(int16_t arrangement);
int16_t renumber_tracks(int16_t arrangement);
int16_t move_track(TrackRecord* track, int16_t to);
// After a structural change (a part split, moved or made): the arrangements of the two records
// (either may be null) are numbered again in chain order and their window redraws its tracks
// and parts. The operations that insert parts keep both chains in start order. 1.
int16_t tidy_arrangement(TrackRecord* record, TrackRecord* other);
void clear_track_flags(int16_t arrangement, uint8_t mask);
TrackRecord* set_track_mute_bit(bool on, int16_t arrangement, int16_t track);
int16_t is_track_muted(int16_t arrangement, int16_t track);
int16_t track_mute_state(int16_t arrangement, int16_t track);
void set_part_mute(TrackRecord* track, bool on);
int16_t set_track_mute(bool on, int16_t arrangement, int16_t track);
int16_t mute_all_tracks(int16_t arrangement, bool on);
int16_t apply_track_states(int16_t arrangement);
int16_t choose_part_track(TrackRecord* part, int16_t arrangement, int16_t index);
TrackRecord* find_matching_track(TrackRecord* part, int16_t arrangement);
TrackRecord* find_track_of_class(TrackRecord* part, TrackRecord* near);
void split_mixed_tracks(int16_t arrangement);
void drop_redundant_settings(int16_t arrangement);
void convert_mixer_parts(int16_t arrangement);
TrackExtension* add_track_extension(TrackRecord* track);
int16_t record_track_index(int16_t track_number);
