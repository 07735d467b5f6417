#pragma once
// What arrangements, tracks, parts and groups ask of the layers above the song model: the
// sequencer's players and transport state, the editors' windows, undo and drag associations,
// the audio code, the devices and the tempo-track editor. Those layers fill this record at
// start-up; until they do (and in tests) every entry is a harmless stand-in: the clock
// stands at position 0, nothing plays or records, no window is open, every question gets
// its first answer and a port passes its check unchanged.

#include <cstdint>
#include "song/model/records.h"
#include "song/model/master_track.h"
#include "song/time/time_lock.h"

struct GroupNode;
// The arrangement section's own (song/files/arrangement_section.h).
void release_section_extras(int16_t slot);

// Codes of the drag association reports.
constexpr int16_t kAssociationArrangement = 1;
constexpr int16_t kAssociationPart = 2;
constexpr int16_t kAssociationDataChanged = 4;
constexpr int16_t kAssociationMoved = 8;
constexpr int16_t kAssociationTrack = 32;

// What the arrangement window is asked to redraw.
enum ArrangementRedraw : int16_t {
    kRedrawTracksAndParts = 1,
    kRedrawGroups = 2,
    kRedrawMuteColumn = 4,
    kRedrawTrack = 8, // one track (the record given)
};

// Kinds handed to the sequencer's place_part_data.
constexpr int16_t kPlaceMerge = static_cast<int16_t>(0x8011);
constexpr int16_t kPlaceReplace = static_cast<int16_t>(0x8009);

struct ArrangementLink {
    // Real-time extension and transport.
    bool (*clock_running)() = [] { return false; };
    void (*stop_clock)() = [] {};                       // time service 1
    void (*continue_clock)() = [] {};                   // time service 2
    void (*locate)(int32_t ticks) = [](int32_t) {};     // time service 3
    int32_t (*song_position)() = [] { return int32_t{0}; };   // time record, ticks
    int32_t (*play_position)() = [] { return int32_t{0}; };   // sequencer, ticks
    int32_t (*left_locator)() = [] { return int32_t{0}; };
    int32_t (*right_locator)() = [] { return int32_t{0}; };
    bool (*cycle_on)() = [] { return false; };
    bool (*in_timer_task)() = [] { return false; };
    bool (*midi_recording)() = [] { return false; };
    bool (*records_mute_changes)() = [] { return false; }; // the setting that records them
    bool (*merge_recording)() = [] { return false; };      // bit 4 of the record mode word
    bool (*plays_arrangements)() = [] { return false; };
    // The real-time extension's tempo mode: an arrangement's map, or kTempoModeDeleted.
    void (*set_tempo_mode)(const uint8_t* map, int16_t code) = [](const uint8_t*, int16_t) {};

    // Sequencer.
    uint8_t (*check_port)(uint8_t port) = [](uint8_t port) { return port; };
    void (*flush_record_list)() = [] {};
    void (*forget_arrangement_recording)(int16_t arrangement) = [](int16_t) {};
    void (*stop_track_recording)(int16_t track_number) = [](int16_t) {};
    void (*send_record_event)(const uint8_t event[4], int32_t position) = [](const uint8_t*, int32_t) {};
    void (*move_port_record_map)(int16_t record_track, int16_t from, int16_t to) = [](int16_t, int16_t, int16_t) {};
    void (*set_style_part_mute)(TrackRecord* track, bool on) = [](TrackRecord*, bool) {};
    // The track numbers inside the arrangement's track-mute events follow a moved track.
    void (*renumber_track_mutes)(int16_t arrangement, int16_t old_track, int16_t new_track) = [](int16_t, int16_t,
                                                                                                  int16_t) {};
    TrackRecord* (*arrangement_next_part)() = [] { return static_cast<TrackRecord*>(nullptr); };
    void (*set_arrangement_next_part)(TrackRecord* part) = [](TrackRecord*) {};
    TrackRecord* (*cycle_player_part)() = [] { return static_cast<TrackRecord*>(nullptr); };
    void (*stop_part_player)(TrackRecord* part) = [](TrackRecord*) {};
    void (*stop_group_player)(TrackRecord* part, TrackRecord* group_part) = [](TrackRecord*, TrackRecord*) {};
    void (*remove_part_players)(TrackRecord* part, TrackRecord* group_part) = [](TrackRecord*, TrackRecord*) {};
    void (*remove_group_players)(TrackRecord* group_part) = [](TrackRecord*) {};
    void (*remove_member_player)(GroupNode* member) = [](GroupNode*) {};
    void (*start_part_player)(TrackRecord* part, int32_t position, TrackRecord* group_part) =
        [](TrackRecord*, int32_t, TrackRecord*) {};
    bool (*group_player_running)(TrackRecord* group_part) = [](TrackRecord*) { return false; };
    void (*start_group_player)(TrackRecord* group_part, int32_t position) = [](TrackRecord*, int32_t) {};
    // While the clock runs: no player plays the part (for that group part).
    bool (*part_not_playing)(TrackRecord* part, TrackRecord* group_part) = [](TrackRecord*, TrackRecord*) {
        return false;
    };
    void (*mark_cycle_players)(TrackRecord* part) = [](TrackRecord*) {};
    void (*rebuild_cycle_players)() = [] {};
    void (*update_midi_thru)() = [] {};
    void (*mute_slot_player)(int16_t slot) = [](int16_t) {};
    // Moves the slot's player to the play position (its loop start when it loops),
    // re-chases and unmutes it.
    void (*position_slot_player)(int16_t slot) = [](int16_t) {};
    // Puts packed data on a track; 1 placed, 0 not: the data is the callee's either way.
    // Null in this record: the song model places it as a new part of its own
    // (place_as_new_part).
    int16_t (*place_part_data)(int32_t start, int32_t length, int16_t track, int16_t arrangement, PackedEvent* data,
                               int16_t kind, int16_t lead) = nullptr;

    // Editors, arrangement window, undo, clipboards.
    void (*notify_association)(int16_t code, int16_t code2, TrackRecord* record) = [](int16_t, int16_t, TrackRecord*) {};
    bool (*association_holds_data)(const PackedEvent* data) = [](const PackedEvent*) { return false; };
    void (*redraw)(int16_t arrangement, int16_t what, TrackRecord* record) = [](int16_t, int16_t, TrackRecord*) {};
    void (*reset_template_reference)() = [] {};
    void (*empty_clipboards)() = [] {};
    bool (*editor_window_open)() = [] { return false; };
    void (*make_record_slot)(int16_t track_number) = [](int16_t) {};
    void (*refresh_record_slots)() = [] {};
    bool (*window_first_flag)(int16_t arrangement) = [](int16_t) { return false; };
    bool (*no_questions)() = [] { return false; };
    // The chosen answer to a question with two answers: 0 the first, 1 the second.
    int16_t (*ask)(const char* question, const char* first, const char* second) = [](const char*, const char*,
                                                                                      const char*) {
        return int16_t{0};
    };
    void (*show_warning)(const char* text) = [](const char*) {};
    void (*clear_undo_state)(TrackRecord* record) = [](TrackRecord* r) {
        r->undo_flags = 0;
        r->undo_link.undo_record = nullptr;
    };
    void (*mark_part_moved)(TrackRecord* part) = [](TrackRecord* p) {
        p->undo_link.undo_start = p->start;
        p->saved_track = static_cast<uint16_t>(p->track_number);
        p->undo_flags |= kUndoMoved;
    };
    void (*register_undo_data)(TrackRecord* copy, PackedEvent* data) = [](TrackRecord*, PackedEvent*) {};
    void (*set_last_copied_part)(TrackRecord* part) = [](TrackRecord*) {};
    void (*close_tempo_slot)() = [] { close_tempo_track_edit(tempo_track_edit); }; // its open slot
    void (*free_master_records)(int16_t arrangement) = ::free_master_track_records;
    void (*finish_arrangement)(int16_t arrangement) = [](int16_t) {}; // the song reader's last step
    // What the arrangement section keeps beside the tables (kept blocks, layout, score block).
    void (*release_section_data)(int16_t arrangement) = ::release_section_extras;
    // Time-locked parts (re-timing after a move or copy); answers 1 when re-timed.
    int16_t (*retime_locked_part)(TrackRecord* part, int16_t mode) = ::retime_locked_part;
    void (*set_busy_cursor)(bool on) = [](bool) {};
    // The arrangement's change flags (bit 0 changed, bits 1, 2 and 5 what the editors redo).
    void (*mark_arrangement_changed)(int16_t arrangement, uint16_t bits) = [](int16_t, uint16_t) {};
    void (*clear_arrangement_changed)(int16_t arrangement, uint16_t bits) = [](int16_t, uint16_t) {};
    // The first selected track of the arrangement window, or null. Null in this record: the
    // first track record with kRecordSelected.
    TrackRecord* (*first_selected_track)(int16_t arrangement) = nullptr;
    void (*open_undo_edit)(const char* name) = [](const char*) {};  // an arrangement edit for undo
    void (*keep_undo_copy)(TrackRecord* part) = [](TrackRecord*) {}; // of a part about to change
    void (*redraw_part)(TrackRecord* part) = [](TrackRecord*) {};
    // Both timer tasks' step fields (ticks per call).
    void (*set_timer_step)(int16_t ticks) = [](int16_t) {};

    // Audio code and devices.
    void* (*make_audio_arrangement)(int16_t arrangement) = nullptr; // null: a plain 130-byte object
    void (*destroy_audio_arrangement)(void* object) = nullptr;
    bool (*audio_system_active)() = [] { return false; };
    void (*audio_song_changed)() = [] {};
    void (*audio_rebuild_tracks)(int16_t arrangement) = [](int16_t) {};
    void (*audio_adapt_channel)(TrackRecord* part, const TrackRecord* track) = [](TrackRecord*, const TrackRecord*) {};
    void (*audio_add_events)(TrackRecord* part, TrackRecord* group_part) = [](TrackRecord*, TrackRecord*) {};
    void (*audio_remove_events)(TrackRecord* part) = [](TrackRecord*) {};
    void (*audio_refresh_events)(TrackRecord* part) = [](TrackRecord*) {};
    // Before and after the events of locked parts' edit slots turn into times for a tempo-map change.
    void (*audio_prepare_tempo_change)() = [] {};
    void (*audio_finish_tempo_change)() = [] {};
    void (*mixer_set_parameter)(int16_t device, uint8_t kind, uint8_t parameter, uint8_t value) =
        [](int16_t, uint8_t, uint8_t, uint8_t) {};
};

extern ArrangementLink arrangement_link;
// Puts every entry back to its stand-in.
void reset_arrangement_link();

constexpr int16_t kTempoModeDeleted = -2;
