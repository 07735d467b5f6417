#pragma once
// The one door of the MIDI edit functions: a function code (1..62), a parameter record and an
// edit slot. The part editors and the score editor call apply_midi_function on their own
// slot; the arrangement calls apply_function_to_selection, which opens each selected part as
// a temporary list, runs the function and packs the result back, as one undo step.
//
// Every function mutes the slot's player while it rearranges the list and ends with
// finish_slot_edit; deletions in a list that is being recorded into are only marks.
// User-interface thread only.

#include <cstdint>
#include "editors/functions/event_filter.h"
#include "song/model/records.h"

constexpr int16_t kFunctionCodes = 62;
constexpr int32_t kTextFunctionUndo = 15493;   // the Undo item's name for a selection run
constexpr uint16_t kNodeDeletedRecording = kNodeScoreAttribute; // with kNodeHidden
constexpr uint16_t kEditorsRedrawFunctions = 0x200;

void show_message_warning(int32_t text);

// What the functions use of the sequencer, the recorder, the devices, the shell and the
// neighbours of the other editors share; every entry has a harmless default.
struct EditFunctionLinks {
    int16_t (*modifiers)() = [] { return int16_t{0}; };             // 1 Ctrl, 2 Alt, 4 Shift
    // The audio-event quantise of audio parts and the record list (codes 1 and 11).
    void (*audio_quantize)(EditFunctionParams* params, int16_t slot, int16_t code) = [](EditFunctionParams*, int16_t,
                                                                                       int16_t) {};
    bool (*multi_record)() = [] { return false; };
    int32_t (*record_start)() = [] { return int32_t{0}; };       // ticks where the recording began
    // The 128 held-key marks of the recorder, or null.
    const uint8_t* (*held_keys)() = [] { return static_cast<const uint8_t*>(nullptr); };
    // The mixer device of a device-mixer event's part: parameter identity and index.
    bool (*mixer_parameter)(const EventNode* event, int32_t* identity, int32_t* index) = [](const EventNode*, int32_t*,
                                                                                          int32_t*) { return false; };
    // The drum-map conversions and the sequencer's harmony functions (codes 58, 59, 61, 62).
    void (*drum_note_conversion)(int16_t slot) = [](int16_t) {};
    void (*drum_instrument_conversion)(int16_t slot, int16_t direction) = [](int16_t, int16_t) {};
    void (*chord_analysis)(int16_t slot) = [](int16_t) {};
    void (*reference_fit)(int16_t slot, EditFunctionParams* params) = [](int16_t, EditFunctionParams*) {};
    // Undo recording of the selection runs (suspended around a groove drop's question).
    bool (*undo_recording)() = [] { return true; };
    void (*redraw_editors)(uint16_t bits) = [](uint16_t) {};
    bool (*editor_windows_open)() = [] { return false; };
    void (*rebuild_players)() = [] {};
    void (*devices_song_changed)() = [] {};
    void (*reopen_record_slots)() = [] {};
    void (*show_warning)(int32_t text) = show_message_warning; // a song message text by number
};
extern EditFunctionLinks edit_function_links;
void reset_edit_function_links();

// The settings the dispatcher reads besides the record: the iterative quantise's window
// (ticks) and strength (percent), and the switch that lets match quantise copy velocities.
extern uint8_t iterative_quantize_window;
extern int8_t iterative_quantize_strength;
extern bool groove_velocity_switch;

int16_t apply_midi_function(int16_t code, EditFunctionParams* params, int16_t slot);
int16_t apply_function_to_selection(int16_t code, EditFunctionParams* params);
int16_t delete_event_in_slot(EventNode* event, int16_t slot, bool backup);
int16_t insert_events_in_slot(EventNode* before, EventNode* events, int16_t slot, bool backup);

int16_t apply_delete_function(int16_t slot, int16_t kind);
int16_t thin_controllers(int16_t slot, EditFunctionParams* params);
int16_t delete_repeated_values(int16_t slot);
int16_t quantize_marked_top(int16_t slot, EditFunctionParams* params);

// Fills the links through which the arrangement, the song files, the sequencer and the shell
// reach the edit functions, the grooves and the arrangement undo, and theirs to them.
void install_edit_function_links();

// The mute that every function starts with, and the slot's part.
void mute_slot(int16_t slot);
TrackRecord* slot_part(int16_t slot);
// The list packed into fresh part data for part (its span), or nullptr when memory ran out.
PackedEvent* pack_part_list(EventNode* head, TrackRecord* part);
