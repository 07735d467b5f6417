// Stand-ins for the arrangement functions whose units are not built yet: each does nothing
// harmful and answers the neutral value, so that the units built so far link and run. A unit
// that is built deletes its entries here.

#include "editors/arrangement_commands.h"
#include "editors/arrangement_ruler.h"
#include "editors/arrangement_selection.h"
#include "editors/arrangement_view.h"
#include "editors/track_list.h"

// ---- arrangement_selection.h

int16_t get_current_slot() { return current_arrangement; }
// Null comes back for every slot and row, because the arguments are not looked at. A caller has to
// test the answer before following it.
TrackRecord* get_visible_track(int16_t, int16_t) { return nullptr; }
TrackRecord* visible_track_clamped(const ArrangementView*, int16_t) { return nullptr; }
TrackRecord* first_selected_part(int16_t) { return nullptr; }
TrackRecord* first_selected_track(int16_t) { return nullptr; }
TrackRecord* current_record(int16_t) { return nullptr; }
// A loop bounded by this count runs zero times, so the null answers of the track lookups are not
// reached through it.
int16_t count_visible_tracks(int16_t) { return 0; }
int16_t count_tracks_with(int16_t, int16_t) { return 0; }
int32_t arrangement_end(int16_t) { return 0; }
int32_t track_end(const TrackRecord*) { return 0; }
// The five results are left unwritten: a caller reads back what its variables held before, so it
// must set them ahead of the call.
void get_selection_bounds(int16_t, int16_t*, int32_t*, int32_t*, int16_t*, int16_t*) {}
// The answer is 0 for every signature, so it must not be used as a divisor.
int32_t signature_bar_length(uint16_t) { return 0; }
int16_t track_is_locked(const TrackRecord*) { return 0; }
// With 0 for every part, propagate_record_name still copies names but does not reach its
// draw_single_part call.
int16_t part_visible(const ArrangementView*, const TrackRecord*) { return 0; }
// The reference is not read, so the selection state of its record stays as it was.
void select_part(TrackRef*) {}
void deselect_part(TrackRef*) {}
void select_track(TrackRef*) {}
void deselect_track(TrackRef*) {}
void select_track_row(ArrangementView*, int16_t) {}
void select_track_parts(ArrangementView*, int16_t) {}
// The function passed in is not called, so anything a caller expects its callback to collect keeps
// its starting value.
TrackRecord* for_each_part(ArrangementView*, TrackRefFunction) { return nullptr; }
TrackRecord* for_each_track(ArrangementView*, TrackRefFunction) { return nullptr; }
// Neither the record nor the function is used, and the third argument therefore reaches no record.
void apply_to_track_parts(TrackRecord*, RecordFunction, int32_t) {}
void apply_to_all_records(TrackRecord*, RecordFunction, int32_t) {}
void apply_to_selected_parts(TrackRecord*, RecordFunction, int32_t) {}
int16_t deselect_other_classes(int16_t, int16_t) { return 0; }
int16_t audio_track_switch_refused(const TrackRecord*) { return 0; }
int16_t refuse_group_or_hidden(const TrackRecord*) { return 0; }
int32_t snap_to_grid(const ArrangementView*, int32_t) { return 0; }
// The record setters from here on write nothing and answer null even for a valid record, so the
// result cannot stand in for the record passed in.
TrackRecord* set_record_channel(TrackRecord*, int32_t) { return nullptr; }
TrackRecord* set_record_output(TrackRecord*, int32_t) { return nullptr; }
TrackRecord* set_record_volume(TrackRecord*, int32_t) { return nullptr; }
TrackRecord* set_record_device(TrackRecord*, int32_t) { return nullptr; }
TrackRecord* set_record_program(TrackRecord*, int32_t) { return nullptr; }
TrackRecord* set_record_bank(TrackRecord*, int32_t) { return nullptr; }
TrackRecord* set_record_transpose(TrackRecord*, int32_t) { return nullptr; }
TrackRecord* set_record_delay(TrackRecord*, int32_t) { return nullptr; }
TrackRecord* set_record_velocity(TrackRecord*, int32_t) { return nullptr; }

// ---- arrangement_commands.h

int16_t arrangement_command(ArrangementView*, const int16_t*) { return 0; }
int16_t arrangement_key(ArrangementView*) { return 0; }
void update_arrangement_edit_menu(ArrangementView*, int16_t) {}
int16_t run_arrangement_midi_function(int16_t) { return 0; }
int16_t add_arrangement_track(ArrangementView*) { return 0; }
// The records of the arrangement stay in place, since the view is not read.
void delete_arrangement_selection(ArrangementView*) {}
void new_part_on_selected_track(ArrangementView*) {}
int16_t select_neighbour_track(ArrangementView*, int16_t) { return 0; }
void select_previous_part(ArrangementView*) {}
void select_next_part(ArrangementView*) {}
int16_t scroll_to_row(ArrangementView*, int16_t) { return 0; }
void go_to_track_end(ArrangementView*) {}
void clear_selected_track(ArrangementView*) {}
void merge_selected_track_parts(ArrangementView*) {}
int16_t apply_play_parameters() { return 0; }

// ---- arrangement_layout.h: the follow switch the ruler reads (defined there once the
// layout's unit has it)

int16_t arrangementFollow = 1;
