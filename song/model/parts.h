#pragma once
// Parts: placing, moving, copying, pasting and deleting the records that carry a track's
// events, and the playback hooks that keep the sequencer's players in step.
//
// A part sits in two chains at once: the arrangement chain, sorted by start across all
// tracks, and the part chain of its track. Several parts may share one packed stream: the
// first of them in chain order owns it (no kRecordSharesData), the others carry the bit, and
// the stream is freed only when its last user goes and no drag association holds it.
//
// The timer thread walks the arrangement chain and the arrangement player's next-part
// pointer, so every link, unlink and change of that pointer happens under the real-time
// lock. Positions that the moves compute are kept inside the range a start may take, so a
// large shift cannot wrap around.

#include <cstdint>
#include "song/model/records.h"

struct GroupNode;

// Message texts of the song message block: the question asked when a part lands on itself.
constexpr int32_t kTextCopyOntoItself = 15511;
constexpr int32_t kTextCopyAnswerGo = 15460;
constexpr int32_t kTextCopyAnswerCancel = 15459;

constexpr uint8_t kFlags94Freeze = 0x40;      // chosen for freezing
constexpr uint8_t kFlags69HoldRelease = 0x40; // parts sharing its data lose their held mark
constexpr int32_t kPlayMargin = 8;            // ticks before a part's end where no chase starts

inline bool is_group_record(const TrackRecord* r) { return (r->flags & kRecordGroupPart) != 0; }
inline bool is_time_locked(const TrackRecord* r) { return (r->flags88 & kRecordTimeLocked) != 0; }
inline bool is_audio_record(const TrackRecord* r) { return r->track_class == kTrackClassAudio; }
// start <= position < start + length, without overflow.
bool part_covers(const TrackRecord* part, int32_t position);
// A start or position kept inside the range between the two sentinels.
int32_t clamp_position(int64_t ticks);

int16_t link_part(TrackRecord* before, TrackRecord* after, TrackRecord* part);
void unlink_part(TrackRecord* part);
int16_t set_part_track(TrackRecord* part, int16_t arrangement, int16_t track, int32_t position);
TrackRecord* find_part_at(int32_t position, int16_t track, int16_t arrangement);
int16_t move_part(TrackRecord* part, int16_t track, int16_t arrangement, int32_t position);
TrackRecord* copy_part(TrackRecord* part, int16_t shared);
TrackRecord* copy_part_to(TrackRecord* part, int16_t track, int16_t arrangement, int32_t position, int16_t mode);
// The stand-in of the sequencer's place_part_data: the data becomes a new part of its own on
// the track, a copy of source placed at start. 1, or 0 when no record could be had.
int16_t place_as_new_part(TrackRecord* source, int32_t start, int16_t track, int16_t arrangement, PackedEvent* data);
int16_t paste_part_data(TrackRecord* part, int16_t track, int16_t arrangement, int32_t position);
int16_t delete_part(TrackRecord* record, int16_t arrangement);
void free_part(TrackRecord* part);
int16_t count_part_copies(int16_t arrangement, const PackedEvent* data);
int16_t replace_part_data(TrackRecord* part, PackedEvent* data);
int16_t copy_shared_fields(TrackRecord* part);
TrackRecord* shared_data_owner(TrackRecord* part);
int16_t insert_time(int32_t from, int32_t amount, int16_t arrangement);
int16_t shift_track_parts(TrackRecord* first, int32_t amount);

// Playback hooks.
void stop_part_playback(TrackRecord* part);
void detach_part_player(TrackRecord* part, TrackRecord* group_part);
void restart_part_playback(TrackRecord* part);
void restart_group_member(TrackRecord* member, TrackRecord* group_part, GroupNode* node);
void sync_part_player(TrackRecord* part);
void refresh_thru_at_part(TrackRecord* part);
int16_t part_in_playing_group(TrackRecord* part);
void resync_arrangement_player(int16_t arrangement);

// Edit-slot support.
void retarget_slot_parts(TrackRecord* part);
TrackRecord* find_recording_part(TrackRecord* first, int16_t slot, int32_t position);
int16_t shift_slot_events(int16_t to_slot, int16_t from_slot, int32_t amount);
