#pragma once
// The track list at the left of the part area (its columns, rows and clicks), the track
// activity meters and the info line above the ruler.

#include <atomic>
#include <cstdint>
#include "editors/track_classes.h"
#include "platform/gfx/types.h"
#include "sequencer/playback.h"
#include "song/model/classic_geometry.h"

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

constexpr int kTrackListColumns = 9;
constexpr uint16_t kHiddenColumn = 0x8000;
constexpr uint8_t kColumnOrderEnd = 0xFF;
// The column table, indexed by key, and the display order of the keys (ended by 0xFF).
extern TrackListColumn trackListColumns[kTrackListColumns];
extern uint8_t trackListOrder[kTrackListColumns + 1];
// Column keys.
constexpr int16_t kColumnMeter = 0;
constexpr int16_t kColumnIcon = 1;
constexpr int16_t kColumnMute = 2;
constexpr int16_t kColumnRecord = 4;
constexpr int16_t kColumnName = 5;
constexpr int16_t kColumnChannel = 7;
constexpr int16_t kColumnOutput = 8;

constexpr int kActivityRows = 64;
// One byte per track row: bit 7 idle, bits 0..3 output level, bits 4..6 input level. The
// players write it on the timer thread (the sequencer's meter), the window decays it.
inline std::atomic<uint8_t> (&trackActivityLevels)[kMeterTracks] = activity_meter;
// Every row idle (when an arrangement window is deactivated).
void set_activity_idle();
// The song setting that shows the activity meters (1 on).
extern int16_t activityMeterSwitch;

// The cursors of the arrangement window (entries 1..8 are the mouse tools' cursors), loaded
// by load_arrangement_resources.
constexpr int kArrangementCursors = 16;
extern plat::gfx::IconId arrangementCursors[kArrangementCursors];

// What the track list and the info line ask of units that are not the arrangement
// window's, beyond what editor_links serves (arrangement edits, renaming, the multi-record
// mode, warnings): the quantise popup. Null entries do nothing and answer the neutral value;
// the defaults are set.
struct TrackListLinks {
    // The quantise popup at a point: an index 1..23, else -1 (default: the part editors' popup;
    // null: -1).
    int16_t (*quantise_popup)(int16_t x, int16_t y);
};
extern TrackListLinks track_list_links;
void reset_track_list_links();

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
void drag_track(TrackRef* ref);
void draw_activity_meter(TrackRef* ref);
// While it stands, the view's meters (draw_activity_meter) are drawn through one drawing target
// rather than one each, taken at the first meter that draws and given back at its end.
class ActivityMeterBatch {
public:
    explicit ActivityMeterBatch(ArrangementView* view);
    ~ActivityMeterBatch();
    ActivityMeterBatch(const ActivityMeterBatch&) = delete;
    ActivityMeterBatch& operator=(const ActivityMeterBatch&) = delete;
};
int16_t decay_activity(int16_t row, int16_t* output_level, int16_t* input_level);
void draw_info_line(ArrangementView* view);
void info_line_mouse_down(ArrangementView* view);
void show_arrangement_mouse_position(ArrangementView* view, int16_t x);
void redraw_solo_button(ArrangementView* view);
void redraw_snap_field(ArrangementView* view);
void redraw_quantise_field(ArrangementView* view);
void redraw_colour_button(ArrangementView* view);
