// Stand-ins for the arrangement functions whose units are not built yet: each does nothing
// harmful and answers the neutral value, so that the units built so far link and run. A unit
// that is built deletes its entries here.

#include "editors/arrangement_ruler.h"
#include "editors/arrangement_view.h"
#include "editors/track_list.h"

// ---- arrangement_ruler.h

void draw_position_line(ArrangementView*) {}
void draw_left_locator_line(ArrangementView*) {}
void draw_right_locator_line(ArrangementView*) {}
void draw_cursor_lines(ArrangementView*) {}
void update_left_locator_line(ArrangementView*) {}
void update_right_locator_line(ArrangementView*) {}
void draw_ruler(ArrangementView*) {}
void draw_bar_numbers(int16_t, const ClassicRect*, int32_t, int16_t) {}
void ruler_mouse_down(ArrangementView*) {}
void drag_ruler_marker(ArrangementView*, int32_t*, CursorLineDrawer, int16_t) {}
void arrangement_follow_position(int32_t, ArrangementView*) {}
void set_ruler_colours() {}

// ---- track_list.h

void draw_track_list(ArrangementView*, const ClassicRect*) {}
void draw_track_row(TrackRef*) {}
void draw_track_cell(TrackRef*, int16_t) {}
void redraw_track_cell(TrackRef*, int16_t, TrackCellAction) {}
void redraw_mute_cell(TrackRef*) {}
void redraw_record_cell(TrackRef*) {}
void redraw_channel_cell(TrackRef*) {}
void redraw_output_cell(TrackRef*) {}
void redraw_name_cell(TrackRef*) {}
void redraw_class_icon_cell(TrackRef*) {}
TrackListColumn* column_at(const ArrangementView*, int16_t) { return nullptr; }
TrackListColumn* column_rect(const TrackRef*, int16_t, ClassicRect*) { return nullptr; }
int16_t visible_columns_width() { return 0; }
void list_body_rect(const ArrangementView*, ClassicRect*) {}
int16_t load_arrangement_resources() { return 1; }
int16_t free_arrangement_resources() { return 1; }
int16_t text_baseline(const ClassicRect* rect)
{
    const int h = rect->bottom - rect->top;
    return int16_t(rect->top + h / 2 + 3 + (h > 14 ? 3 : 0) + (h == 14 ? 2 : 0));
}
int16_t track_row_visible(const TrackRef*) { return 0; }
void track_list_mouse_down(ArrangementView*) {}
void draw_activity_meter(TrackRef*) {}
int16_t decay_activity(int16_t, int16_t*, int16_t*) { return 0; }
void draw_info_line(ArrangementView*) {}
void info_line_mouse_down(ArrangementView*) {}
void show_arrangement_mouse_position(ArrangementView*, int16_t) {}
void redraw_solo_button(ArrangementView*) {}
void redraw_snap_field(ArrangementView*) {}
void redraw_quantise_field(ArrangementView*) {}
void redraw_colour_button(ArrangementView*) {}

uint8_t trackActivityLevels[kActivityRows];
