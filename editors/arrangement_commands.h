#pragma once
// The arrangement window's command codes and keys: edit commands, track and part commands,
// snap and quantise settings, selection moves, the Edit menu's state.

#include <cstdint>

struct ArrangementView;

// Internal key codes the window handles.
constexpr int16_t kKeyBackspace = 9102;
constexpr int16_t kKeyDown = 9105;
constexpr int16_t kKeyLeft = 9107;
constexpr int16_t kKeyRight = 9109;
constexpr int16_t kKeyHome = 9110;
constexpr int16_t kKeyUp = 9111;
constexpr int16_t kKeyNextRecordSlot = 9115;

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
