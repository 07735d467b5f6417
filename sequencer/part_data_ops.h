#pragma once
// Small operations on stored part data that the song reader, the MIDI file import and the
// arrangement's commands call: doubling the time resolution of data read from older files,
// removing the events a predicate rejects, splitting a part where it falls silent for a bar,
// and keeping the track numbers of track-mute events right when a track moves. The walks
// follow block links and end at the end record, or where a damaged stream simply stops.
// User-interface thread.

#include <cstdint>
#include "song/model/records.h"

constexpr uint8_t kTrackMuteEvent = 16;     // data1: track number, data2: the mute state
constexpr uint8_t kDeadTrackMuteEvent = 40; // a track-mute event whose track was deleted
constexpr int32_t kWholeNoteTicks = 1536;

// Start, length and every event position times numerator / denominator; note lengths alike,
// and the 11-bit field of a note's continuation record and the part's delay doubled.
void scale_part_times(TrackRecord* part, int16_t numerator, int16_t denominator);
// Data read at half resolution: a part of its own data is scaled by 2; a group part or one
// sharing another's data only gets its start, length and delay doubled.
void double_part_resolution(TrackRecord* part);
// A song arrangement's twenty stored locator positions, and the member offsets (after the
// first member) of the groups it owns, doubled.
void double_arrangement_resolution(int16_t slot);

// Removes every event whose status the predicate rejects, with its continuation records;
// the blocks behind the new end are freed. 1.
using StatusPredicate = bool (*)(uint8_t status);
int16_t delete_part_events_if(TrackRecord* part, StatusPredicate keep);

// Splits the part wherever a bar or more holds nothing sounding, first dropping empty
// leading bars; the pieces after the first are split the same way. Empty pieces go. 1 done,
// 0 when there was no part or it was deleted for being empty.
int16_t split_part_at_gaps(TrackRecord* part);

// The track-mute events of the arrangement's MIDI parts follow a track moved from old_track
// to new_track (-1: deleted, their events become dead): the moved track's events name
// new_track; moving up, those naming the track after old_track up to new_track name one
// lower; moving down, those naming new_track up to the one below old_track name one higher,
// so that moving the track back restores every event. 1.
int16_t renumber_in_parts(int16_t arrangement, int16_t old_track, int16_t new_track);
// What one track-mute event becomes under that move.
void renumber_track_mute(PackedEvent* event, int16_t old_track, int16_t new_track);

using PartPredicate = bool (*)(const TrackRecord* part);
using EventPredicate = bool (*)(const PackedEvent* event);
using PartEventAction = void (*)(PackedEvent* event, TrackRecord* part, int32_t value1, int32_t value2);
// For every part of the arrangements in the bit set (bit i: arrangement i) that the part
// predicate accepts, the action on each event the event predicate accepts. 1.
int16_t for_each_part_event(uint16_t arrangements, int32_t value1, int32_t value2, PartPredicate part_ok,
                            PartEventAction action, EventPredicate event_ok);
// The first accepted event record from `first` on before the end, or null.
PackedEvent* find_event_if(PackedEvent* first, EventPredicate accept);

// A style track's voices (its extension records) muted with it or not. 1.
int16_t set_voice_mutes(TrackRecord* style_track, int16_t on);

// The song's track mute reaches the style voices, a moved track's new number the track-mute
// events, and the arrangement reader's data of half resolution the doubling, through their links.
void install_part_data_ops();
// The MIDI file import spreads a type-0 file over its channels (dissolve) and splits every
// imported part at its silent bars.
void install_import_splits();
