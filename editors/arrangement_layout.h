#pragma once
// The arrangement window's regions (info line, inspector, track list, ruler, part area, the
// two scroll bars with their zoom buttons, the side strip), the mapping of song time to x
// and of track rows to y, scrolling in time and in rows, zoom, and the automatic scrolling
// that keeps a position visible.

#include <cstdint>
#include "editors/arrangement_view.h"
#include "song/model/classic_geometry.h"

struct ChildWindow;
struct TrackRecord;
struct TrackRef;

// Ticks per pixel of the horizontal zoom steps.
extern const int16_t kZoomTicksPerPixel[kTimeZoomSteps];
constexpr int16_t kInspectorWidth = 81;
constexpr int16_t kSideStripWidth = 90;
// The song setting that reserves the side strip.
extern int16_t arrangementSideStrip;

// The number of tracks of an arrangement slot (the song model counts to the last index).
int16_t arrangement_track_count(int16_t slot);
void layout_arrangement_window(ChildWindow* window);
void toggle_inspector(ArrangementView* view);
int32_t x_to_tick(const ArrangementView* view, int16_t x);
int16_t y_to_track_row(const ArrangementView* view, int16_t y);
int16_t tick_to_x(const ArrangementView* view, int32_t tick);
int16_t update_visible_range(ArrangementView* view);
int16_t update_last_row(ArrangementView* view);
int16_t scroll_to_tick(ArrangementView* view, int32_t tick);
int16_t set_first_row(ArrangementView* view, int16_t row);
void keep_tick_visible(ArrangementView* view, int32_t tick);
void follow_position_view();
int16_t zoom_time(ArrangementView* view, int16_t delta);
int16_t zoom_rows(ArrangementView* view, int16_t delta);
void update_time_ranges(ArrangementView* view);
void update_row_range(ArrangementView* view);
int16_t visible_rows_per_mille(const ArrangementView* view);
void drag_list_divider(ArrangementView* view);
void row_rect(const TrackRef* ref, ClassicRect* rect);
int16_t part_box_rect(const ArrangementView* view, const TrackRecord* part, ClassicRect* rect);
int16_t part_box_rect_clipped(const ArrangementView* view, const TrackRecord* part, ClassicRect* rect);
void selection_box_rect(const ArrangementView* view, ClassicRect* rect, int16_t first_row, int16_t last_row,
                        int32_t start, int32_t end);
// Both scroll bars of a view made for its window (kinds, ranges, callbacks, zoom).
void init_arrangement_scrollers(ArrangementView* view);
// A click on one of the view's scroll bars (from the mouse-down dispatch).
void arrangement_scroller_click(ArrangementView* view, Scroller* scroller);
