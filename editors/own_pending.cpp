// Bodies of the window's own units while they are being written (replaced unit by unit).

#include "editors/arrangement_layout.h"
#include "editors/arrangement_window.h"
#include "editors/part_drawing.h"
#include "editors/track_classes.h"

// ---- arrangement_window.h

int16_t arrangement_window_handler(ChildWindow*, int16_t) { return 0; }
ArrangementView* get_arrangement_view(int16_t) { return nullptr; }
ArrangementView* set_score_block(int16_t, uint8_t*) { return nullptr; }
uint8_t* get_score_block(int16_t) { return nullptr; }
int16_t load_view_image(int16_t, const uint8_t*) { return 0; }
const uint8_t* build_view_image(int16_t) { return nullptr; }
void copy_arrangement_name(int16_t, char*) {}
int16_t any_arrangement_open() { return 0; }
int16_t first_free_arrangement_slot() { return 0; }
void run_arrangement_redraw(ArrangementView*) {}
int16_t open_arrangement_view(ChildWindow*) { return 0; }
void set_arrangement_title(ChildWindow*, int16_t) {}
void activate_arrangement_window(ChildWindow*) {}
void deactivate_arrangement_window(ArrangementView*) {}
int16_t close_arrangement_window(ChildWindow*) { return 0; }
ArrangementView* activate_next_arrangement(ArrangementView*) { return nullptr; }
void free_arrangement_view(ArrangementView*) {}
void paint_arrangement(ArrangementView*, const ClassicRect*) {}
void arrangement_tick(ArrangementView*) {}
void store_solo_state(ArrangementView*) {}
void apply_view_transport_settings(ArrangementView*) {}
void apply_arrangement_time_settings(int32_t, int16_t) {}
void store_record_slots(int16_t) {}
void restore_record_slots(int16_t) {}
ChildWindow* open_arrangement(int16_t, int16_t) { return nullptr; }

// ---- track_classes.h

void register_builtin_track_classes() {}
int16_t register_track_class(TrackClassHandler) { return 0; }
void free_track_class_icons() {}
int16_t track_class_of(const TrackRecord*) { return 0; }
intptr_t track_class_call(TrackRef*, int16_t, void*) { return 0; }
uintptr_t track_class_icon(int16_t) { return 0; }
int16_t list_track_classes(const char**, int16_t*) { return 0; }
int16_t track_class_menu_position(const TrackRecord*) { return 0; }
int16_t change_track_class(TrackRef*, int16_t) { return 0; }
intptr_t open_track_class_editor(TrackRecord*) { return 0; }
intptr_t none_track_class(TrackRef*, int16_t, void*) { return 0; }
intptr_t midi_track_class(TrackRef*, int16_t, void*) { return 0; }
intptr_t device_mixer_track_class(TrackRef*, int16_t, void*) { return 0; }

// ---- part_drawing.h

void draw_part_area(ArrangementView*, const ClassicRect*) {}
void draw_track_parts(ArrangementView*, TrackRecord*) {}
int16_t draw_part_box(ArrangementView*, TrackRecord*, int16_t) { return 0; }
void draw_part_contents(ArrangementView*, TrackRecord*, ClassicRect*) {}
void draw_part_name(ArrangementView*, TrackRecord*, ClassicRect*) {}
void redraw_track_row(ArrangementView*, int16_t) {}
int16_t part_overlap_cut(ArrangementView*, TrackRecord*, ClassicRect*) { return 0; }
void reset_part_name_font() {}
void forget_part_colour_brush() {}

// ---- arrangement_layout.h

void layout_arrangement_window(ChildWindow*) {}
void toggle_inspector(ArrangementView*) {}
int16_t update_visible_range(ArrangementView*) { return 0; }
int16_t update_last_row(ArrangementView*) { return 0; }
int16_t scroll_to_tick(ArrangementView*, int32_t) { return 0; }
int16_t set_first_row(ArrangementView*, int16_t) { return 0; }
void keep_tick_visible(ArrangementView*, int32_t) {}
void follow_position_view() {}
int16_t zoom_time(ArrangementView*, int16_t) { return 0; }
int16_t zoom_rows(ArrangementView*, int16_t) { return 0; }
void update_time_ranges(ArrangementView*) {}
void update_row_range(ArrangementView*) {}
int16_t visible_rows_per_mille(const ArrangementView*) { return 0; }
void drag_list_divider(ArrangementView*) {}
void init_arrangement_scrollers(ArrangementView*) {}
void arrangement_scroller_click(ArrangementView*, Scroller*) {}
TrackClassHandler trackClassTable[kTrackClassSlots];
int16_t partDisplayWord = kPartDisplayPlain;
uint8_t partContentMask = 0xFF;
