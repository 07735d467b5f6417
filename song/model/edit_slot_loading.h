#pragma once
// Loading parts into edit slots, committing the edited lists back into the parts and
// releasing them unchanged. A part held by a slot carries kRecordInEditSlot, so that a second
// request answers the same slot and nothing else rewrites it. The sequencer, the editors and
// the question boxes lie above the song model and reach it through slot_loading_link.

#include <bitset>
#include <cstdint>
#include "song/model/records.h"

constexpr int32_t kTextPoolExhausted = 15461; // song message texts
constexpr int32_t kTextSharedData = 15462;
constexpr int32_t kTextLengthenParts = 15463;
constexpr int32_t kSetupTextFirstAnswer = 4471;
constexpr int32_t kSetupTextSecondAnswer = 4249;
constexpr uint16_t kRecordStateRecording = 0x8000;
constexpr uint16_t kRecordStateTakesWait = 0x0004;
constexpr uint16_t kSequencerPendingTake = 0x0020;
constexpr uint16_t kSongStatusBlocksOut = 0x0008;

// The sequencer's slot state that loading and committing keep.
struct SlotRecordState {
    int16_t record_slots[4] = {-1, -1, -1, -1};
    int16_t record_tracks[4] = {-1, -1, -1, -1};
    uint16_t record_state = 0;
    bool keep_record_slots = false;
    std::bitset<kEditSlots> slot_changed_mask;
    std::bitset<kEditSlots> slot_take_mask;
    std::bitset<kEditSlots> slot_new_part_mask; // by slot number
    uint16_t sequencer_status = 0;
    uint16_t song_status = 0;
    int8_t batch_quiet = 0;
};
extern SlotRecordState slot_record_state;

struct SlotLoadingLink {
    bool (*user_owns_track)(const TrackRecord* part);
    void (*mute_slot_player)(int16_t slot);
    void (*open_slot_playback)(int16_t slot);
    void (*reposition_slot_player)(int16_t slot);
    void (*stop_part_players)(const TrackRecord* part);
    void (*restart_part_playback)(TrackRecord* part); // re-chase
    void (*rebuild_players)();
    void (*track_notes_off)(int16_t slot);            // the held notes of the record track
    void (*mark_for_redraw)(TrackRecord* part);
    void (*show_warning)(const char* text);
    // The chosen answer: 0 the first button (setup text 4471), 1 the second (4249).
    int16_t (*ask_setup_question)(const char* text);
    bool (*editors_open)();
    void (*detach_editor_slot)(int16_t slot);         // when it is the current editor's slot
    void (*tidy_record_slots)();
    void (*open_undo_edit)();
    void (*merge_take)(int16_t slot);
    int16_t (*link_part)(TrackRecord* part);          // into its arrangement; 0 failed
    void (*set_part_track)(TrackRecord* part, int16_t track_number);
    void (*delete_track)(TrackRecord* track);
    void (*free_part_record)(TrackRecord* part);
    void (*part_stops_sharing)(TrackRecord* part);    // drag associations, arrangement redraw
};
extern SlotLoadingLink slot_loading_link;
void reset_slot_loading_link();

int16_t load_part_for_edit(TrackRecord* part);
int16_t load_track_for_edit(int16_t arrangement, int16_t track_number);
int16_t unpack_parts_to_slot(TrackRecord* first, int32_t from, int32_t to, int32_t base, int16_t* slot, bool several);
int16_t commit_edit_slot(int16_t slot);
int16_t release_edit_slot(int16_t slot);
constexpr int16_t kKeepPlayers = static_cast<int16_t>(0x8000);
int16_t extend_parts_for_slot(int16_t slot, int16_t* answer);
int16_t record_slot_of_track(int16_t track_number);
void release_idle_record_slots();
void close_record_long_data();

// The track record that holds a part (the part's chain leads back to it).
TrackRecord* track_of_part(TrackRecord* part);
