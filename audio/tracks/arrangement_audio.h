#pragma once
// Audio events as the arrangement sees them: an audio event list node's segment and file,
// giving a node a segment, placing a pool segment in an arrangement (a new audio event in a
// new audio part, on an existing or a new audio track, at a song position and a track row:
// the arrangement window's drop, editors/arrangement_audio_drop.h, turns the mouse into
// those), auditioning a part under the mouse, deleting
// audio parts with their unused files, and moving a track's audio events to another channel.
//
// The arrangement's track classes and the mixer lie above the audio library; what these
// operations need of them goes through arrangement_audio_links, which the program fills at
// start-up. Until then each entry does the least harmless thing its comment names.
// Main thread only; the audio event list's links change under the real-time lock.

#include <cstdint>

#include "song/model/classic_geometry.h"

struct AudioFileRecord;
struct AudioSegment;
struct EventNode;
struct TrackRecord;

constexpr int16_t kTextDropWrongDevice = 20503;
constexpr int16_t kTextDropNotAudioTrack = 20504;
constexpr int16_t kTextDropNoTrack = 20505;
constexpr int16_t kTextDeleteAudioForGood = 20509;
constexpr int16_t kTextDropChannelCount = 20896;
constexpr int16_t kMsgChangeEventChannel = 298;
constexpr int16_t kMsgAuditionRegion = 299;
constexpr uint16_t kNodeNewAudioEvent = 0x2000;
constexpr uint8_t kPartEventsOutsideList = 0x20;  // TrackRecord::flags: drawn light grey

struct ArrangementAudioLinks {
    // The visible track at a row of an arrangement slot (stand-in: the arrangement's track).
    TrackRecord* (*get_visible_track)(int16_t row, int16_t slot) = nullptr;
    bool (*is_track_owner)(const TrackRecord* track) = [](const TrackRecord*) { return true; };
    // The track class's stereo match of a file's channel count: 0 refused (stand-in: the
    // track's stereo flag follows the file).
    int16_t (*match_track_stereo)(TrackRecord* track, int16_t stereo) = nullptr;
    // The part lock test: negative or positive for a locked part, 0 free.
    int16_t (*part_lock_test)(TrackRecord* part) = [](TrackRecord*) { return int16_t{0}; };
    // The arrangement's internal clipboard 0 (its undo entry) emptied.
    void (*clear_undo_clipboard)() = [] {};
    // The slices of a segment that covers a slice file imported at a track and position
    // (stand-in: refused, 0).
    int16_t (*import_segment_slices)(AudioSegment* segment, TrackRecord* track, int32_t position) =
        [](AudioSegment*, TrackRecord*, int32_t) { return int16_t{0}; };
    bool (*is_slice_segment)(const AudioSegment* segment) = [](const AudioSegment*) { return false; };
    // The stereo partner a file was dragged with (an L/R pair), the link cleared; null.
    AudioFileRecord* (*take_stereo_partner)(AudioFileRecord* file) = [](AudioFileRecord*) {
        return static_cast<AudioFileRecord*>(nullptr);
    };
    // The pool's files marked for removal (kEntryPurge) removed with their segments, the edits
    // committed (stand-in: the pool's own removal and commit).
    void (*remove_flagged_files)() = nullptr;
    // The sequencer's clock runs, the mouse button is held.
    bool (*is_running)() = nullptr;
    bool (*mouse_held)() = nullptr;
};
extern ArrangementAudioLinks arrangement_audio_links;
void reset_arrangement_audio_links();

// Event accessors. The shared empty file record stands for the file of an id without segment.
int16_t event_node_segment_id(const EventNode* node);
AudioFileRecord* get_event_file(const EventNode* node);
bool is_empty_file(const AudioFileRecord* file);
EventNode* set_event_segment(EventNode* node, int16_t id);
int32_t event_segment_start(const EventNode* node);
int32_t event_segment_frames(const EventNode* node);
AudioSegment* store_event_offset(EventNode* node);
// 1 when an offset was set from the next grid line inside the event, else 0.
int16_t snap_event_offset(EventNode* node);
EventNode* first_event_of_segment(const AudioSegment* segment);
void insert_audio_event_node(EventNode* node, EventNode* added);

// A pool segment placed in an arrangement slot: its event at `position`, a new part from
// `start` (at most `position`), on the visible track at `row` or a new audio track there.
// placed 1 when an event was placed (the track and the new part; no part when the segment's
// slices were imported instead), 0 with a warning shown or nothing done.
struct SegmentDrop {
    int16_t placed;
    TrackRecord* track;
    TrackRecord* part;
};
SegmentDrop drop_segment_at(int16_t slot, AudioSegment* segment, int32_t position, int32_t start, int16_t row,
                            int16_t key);
// The segment's time offset in ticks at a position (0 for none).
int32_t drop_offset_ticks(const AudioSegment* segment, int32_t position);
// The length of the bar at a position of an arrangement in ticks (4/4 where the signature is
// unset); its numerator into *numerator when not null.
int32_t bar_ticks_at(int16_t arrangement, int32_t position, int16_t* numerator);
TrackRecord* new_drop_audio_track(int16_t arrangement, AudioSegment* segment, int16_t row, int16_t key);
TrackRecord* build_audio_part(TrackRecord* track, EventNode* first, int32_t start);

// Plays the part's audio from the position while the mouse button is held.
void audition_part_audio(TrackRecord* part, int32_t position);

// Deleting audio parts with their unused files.
int16_t delete_selected_audio_parts_in(int16_t slot);
// A part, or every audio part of a track: the number of files flagged; -1 for a part whose
// lock test answered negative.
int16_t delete_audio_part(TrackRecord* record, int16_t refresh);
void purge_deleted_audio_files();

// The number of events moved, or minus that number when the device refused one.
int16_t set_track_audio_channel(TrackRecord* track, int16_t old_channel, int16_t new_channel);
