#pragma once
// The track list at the left of the part area (its columns, rows and clicks), the track
// activity meters and the info line above the ruler.

#include <cstdint>
#include "editors/track_classes.h"
#include "song/classic_geometry.h"

struct ArrangementView;

struct TrackListColumn;
using TrackCellAction = void (*)(TrackRef* ref, TrackListColumn* column, ClassicRect* cell);
struct TrackListColumn {
    uint16_t key;            // bit 15 marks a hidden column
    int16_t header;          // track text id, the text at start-up
    int16_t width;
    TrackCellAction draw;
    TrackCellAction click;
};

constexpr int kActivityRows = 64;
// One byte per track row: bit 7 idle, bits 0..3 output level, bits 4..6 input level.
extern uint8_t trackActivityLevels[kActivityRows];

void draw_track_list(ArrangementView* view, const ClassicRect* rect);
void draw_track_row(TrackRef* ref);
void draw_track_cell(TrackRef* ref, int16_t key);
void redraw_track_cell(TrackRef* ref, int16_t key, TrackCellAction draw);
void redraw_mute_cell(TrackRef* ref);
void redraw_record_cell(TrackRef* ref);
void redraw_channel_cell(TrackRef* ref);
void redraw_output_cell(TrackRef* ref);
void redraw_name_cell(TrackRef* ref);
void redraw_class_icon_cell(TrackRef* ref);
TrackListColumn* column_at(const ArrangementView* view, int16_t x);
TrackListColumn* column_rect(const TrackRef* ref, int16_t key, ClassicRect* rect);
int16_t visible_columns_width();
void list_body_rect(const ArrangementView* view, ClassicRect* rect);
int16_t load_arrangement_resources();
int16_t free_arrangement_resources();
int16_t text_baseline(const ClassicRect* rect);
int16_t track_row_visible(const TrackRef* ref);
void track_list_mouse_down(ArrangementView* view);
void draw_activity_meter(TrackRef* ref);
int16_t decay_activity(int16_t row, int16_t* output_level, int16_t* input_level);
void draw_info_line(ArrangementView* view);
void info_line_mouse_down(ArrangementView* view);
void show_arrangement_mouse_position(ArrangementView* view, int16_t x);
void redraw_solo_button(ArrangementView* view);
void redraw_snap_field(ArrangementView* view);
void redraw_quantise_field(ArrangementView* view);
void redraw_colour_button(ArrangementView* view);
