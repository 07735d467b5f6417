#pragma once
// What the arrangement units (window, track classes, commands, selection, track list) ask of
// services that have no unit in the program yet: the internal clipboards and undo, the
// arrangement edits, the record slots, renaming in place, the part editors, the devices, the
// audio side, the mixer windows. One record serves all of them. The program fills what
// exists; an entry left null does nothing and answers the neutral value (0, null, false),
// and the entries with a default do the least harmless thing. Tests replace entries to see
// what the units call.

#include <cstddef>
#include <cstdint>
#include "editors/record_renaming.h"
#include "song/model/classic_geometry.h"

struct TrackRecord;
struct TrackRef;
struct ArrangementView;

// The request of an undoable arrangement edit.
struct ArrangementEditRequest {
    TrackRecord* part;
    TrackRecord* second;      // a second part (combine)
    TrackRecord* track;
    TrackRecord* records[2];  // records[0]: the track a group part is placed on
    int16_t group;            // the group whose part is placed
    int16_t row;              // target row
    int32_t position;         // ticks
    int16_t slot;             // arrangement slot
    int16_t value;            // copy flag or quantise value
    int16_t newUndo;          // 1: the edit opens a new undo entry
};
// arrangement_edit kinds used here.
constexpr int16_t kEditDeletePart = 1;
constexpr int16_t kEditCopyPart = 3;      // value: 1 copies the data, 0 shares it
constexpr int16_t kEditGlue = 5;          // with Alt: the part and all after it become one
constexpr int16_t kEditDeleteTrack = 6;
constexpr int16_t kEditMoveTrack = 7;

// A warning box with a text by number: track texts, audio file texts from 20481, audio
// system texts from 24577.
void show_arrangement_warning(int32_t text);

// The multi-record mode's next record slot (editors/midi_track_class.h).
int16_t next_record_slot(ArrangementView* view);

// The undoable arrangement edits (editors/arrangement/arrangement_edits.h).
int16_t arrangement_edit(int16_t type, ArrangementEditRequest* command);

struct EditorLinks {
    // The real-time extension's time services (TM 1 stop, TM 26 tempo, TM 43 time offset).
    intptr_t (*time_service)(int32_t code, int32_t argument) = nullptr;
    // The shell's tempo mode: an arrangement's tempo map, or -2 for none.
    intptr_t (*set_tempo_mode)(intptr_t mode) = nullptr;
    // Undoable arrangement edits (the request's new-undo flag opens the undo entry); 1 done.
    int16_t (*arrangement_edit)(int16_t kind, ArrangementEditRequest* request) = ::arrangement_edit;
    // clip_register of kind 2 with the arrangement undo handlers as internal clipboard 0.
    void (*register_arrangement_undo)() = nullptr;
    // Record slots: release all, release the one holding a track, step to the next one, give
    // a slot to a track (create_editor_list); the multi-record mode, the track numbers of its
    // four slots (-1 free) and the current slot.
    void (*release_record_slots)() = nullptr;
    void (*release_record_slot)(int16_t track_number) = [](int16_t) {};
    int16_t (*next_record_slot)(ArrangementView* view) = ::next_record_slot;
    int16_t (*create_editor_list)(int32_t position, int16_t track, int16_t slot, int16_t record_slot) = nullptr;
    bool (*multi_record_mode)() = [] { return false; };
    int16_t (*record_slot_track)(int16_t record_slot) = nullptr;
    int16_t* current_record_slot = nullptr;
    // Renames a track or part in place over the cell.
    void (*rename_record)(TrackRef* ref, const ClassicRect* cell) = ::rename_record;
    // A warning by text number (default: the shell's warning box).
    void (*show_warning)(int32_t text) = show_arrangement_warning;
    // The mixer and effect windows, the devices, the group channels.
    void (*close_channel_windows)() = nullptr;
    void (*notify_devices_song_changed)() = [] {};
    void (*order_group_channels)(int16_t slot) = nullptr;
    // The song model's event-block compaction and a save of the song (1 saved).
    void (*compact_event_blocks)() = nullptr;
    int16_t (*save_song)() = nullptr;
    // A time-locked track back to musical positions.
    void (*clear_track_time_lock)(TrackRecord* track) = nullptr;
    // The channel text of an audio track (null: the channel number).
    void (*audio_channel_text)(const TrackRecord* track, char* text, size_t size) = nullptr;
    // The picture of an audio part's events (draw_part_waveforms, editors/arrangement_waveforms.h;
    // none where no audio system runs).
    void (*draw_audio_part)(const ClassicRect* box, TrackRecord* part, int16_t ticks_per_pixel, int32_t left_tick,
                            int32_t right_tick) = nullptr;
    // The audio side's track activity: the meter level of the audio channels playing now.
    void (*update_track_activity)() = nullptr;
};
extern EditorLinks editor_links;
