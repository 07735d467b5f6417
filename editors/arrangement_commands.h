#pragma once
// The arrangement window's command codes and keys: edit commands, track and part commands,
// snap and quantise settings, selection moves, the Edit menu's state.
//
// What the commands and the selection ask of units that have no code in the program yet
// goes through editor_links where the other arrangement units ask the same (arrangement
// edits, clipboards, record slots, renaming, devices, warnings), and through
// arrangement_command_links for the rest (arrangement undo, the MIDI functions, the
// sequencer's part data operations, the track inspector, the audio side). Every entry is set: an entry whose owner exists calls
// it, the others do the least harmless thing (nothing, or the answer that stops the
// command). The owners replace their entries when they start up; tests replace entries to
// see what the commands call.

#include <cstdint>
#include "editors/editor_links.h"
#include "editors/functions/event_filter.h"
#include "song/model/classic_geometry.h"

struct ArrangementView;
struct TrackRecord;
struct TrackRef;

// Internal key codes the window handles.
constexpr int16_t kKeyBackspace = 9102;
constexpr int16_t kKeyDown = 9105;
constexpr int16_t kKeyLeft = 9107;
constexpr int16_t kKeyRight = 9109;
constexpr int16_t kKeyHome = 9110;
constexpr int16_t kKeyUp = 9111;
constexpr int16_t kKeyNextRecordSlot = 9115;


struct ArrangementCommandLinks {
    // Arrangement undo and the internal clipboards (0 the undo entry, 1 parts).
    void (*arrangement_undo)(ArrangementView* view);
    void (*cut_parts)(ArrangementView* view);
    void (*copy_parts)(ArrangementView* view);
    void (*paste_parts)(ArrangementView* view, int32_t position);
    void (*selection_menu_command)(int16_t id);        // menu ids 230..299
    bool (*delete_question_off)();                     // the switch that skips "delete the track?"
    // MIDI functions over the selected parts, through the arrangement's default record.
    int16_t (*apply_midi_function_to_parts)(int16_t function, EditFunctionParams* params);
    int16_t (*midi_target_slot)();                     // the functions' target edit slot, -1 unset
    int16_t (*make_temporary_edit_slot)(TrackRecord* source, int32_t value);  // -1 none
    void (*release_temporary_edit_slot)(int16_t slot);
    uint8_t (*midi_length_setting)();                  // ticks of MIDI function 22
    // The sequencer's part data operations.
    void (*mixdown_to_part)(TrackRecord* track);
    void (*dissolve_part)(TrackRecord* track);
    void (*new_part_between_locators)(TrackRecord* track);
    void (*run_repeat_dialog)();
    int16_t (*rebuild_players)();
    // The transport's solo mode and tempo-track switch.
    bool (*solo_mode)();
    bool (*tempo_track_on)();
    // The track inspector.
    void (*edit_transpose_by_key)(ArrangementView* view);
    void (*edit_velocity_by_key)(ArrangementView* view);
    // The audio side and the devices.
    void (*flush_audio_song_changes)();
    // An audio part's events split at a position into the part and the new one behind it,
    // resized after its length changed, and the audio under the mouse played while a button
    // is held (not while the song runs).
    void (*split_audio_events)(TrackRecord* part, int32_t position);
    void (*resize_audio_events)(TrackRecord* part, int32_t position, int32_t old_length);
    void (*scrub_audio_part)(TrackRecord* part, int32_t position);
    bool (*any_audio_channel_busy)();
    bool (*audio_undo_pending)();
    int16_t (*count_selected_audio_references)(ArrangementView* view);
    void (*delete_selected_audio_parts_for_good)(ArrangementView* view);
    void (*delete_audio_track_parts_for_good)(TrackRecord* record, int16_t tidy);
    // The song model.
    void (*bake_play_parameters)();
    // The track defaults a new track takes at record offsets 76, 77, 47 and 48.
    void (*track_defaults)(uint8_t bytes[4]);
    // The shell: boxes, the text popup, keys, cursor; defaults call the shell's own. Texts go
    // by number as show_arrangement_warning takes them; a question has the answers of track
    // texts 1089 and 1090 and gets 0 for the first.
    int16_t (*ask)(int32_t text);
    void (*edit_text)(char* buffer, const ClassicRect* rect, int16_t max_length);
    void (*beep)();
    int16_t (*modifiers)();                             // 1 Ctrl, 2 Alt, 4 Shift
    void (*wait_cursor)(bool on);
    // Drawing in the arrangement window; the defaults draw only while the window is open.
    // clip: null clears the clip.
    void (*clip)(ArrangementView* view, const ClassicRect* rect);
    void (*draw_single_part)(ArrangementView* view, TrackRecord* part);
    void (*redraw_track_row)(TrackRef* ref);
    void (*redraw_mute_cell)(TrackRef* ref);
    void (*run_redraw)(ArrangementView* view);
};
extern ArrangementCommandLinks arrangement_command_links;
// Puts every entry back to its default.
void reset_arrangement_command_links();

// args: the window's 16-word event argument block (word 0 the code, word 1 the parameter).
int16_t arrangement_command(ArrangementView* view, const int16_t* args);
int16_t arrangement_key(ArrangementView* view);
// mode 1 enables the entries, 0 disables them.
void update_arrangement_edit_menu(ArrangementView* view, int16_t mode);
int16_t run_arrangement_midi_function(int16_t function);
int16_t add_arrangement_track(ArrangementView* view);
void delete_arrangement_selection(ArrangementView* view);
void new_part_on_selected_track(ArrangementView* view);
int16_t select_neighbour_track(ArrangementView* view, int16_t direction);
void select_previous_part(ArrangementView* view);
void select_next_part(ArrangementView* view);
int16_t scroll_to_row(ArrangementView* view, int16_t row);
void go_to_track_end(ArrangementView* view);
void clear_selected_track(ArrangementView* view);
void merge_selected_track_parts(ArrangementView* view);
int16_t apply_play_parameters();
