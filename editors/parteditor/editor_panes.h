#pragma once
// The part editor's panes: their sizes from the window size and the two per-mille splits,
// the time and row scrollers with their zoom parts, the first row kept in range, the
// repaint of an update rectangle and the cursor over each pane.

#include <cstdint>
#include "editors/parteditor/part_editor.h"

struct ChildWindow;

// Row heights in pixels by row zoom step: list editor, key editor.
constexpr int16_t kRowHeightsList[2] = {10, 17};
constexpr int16_t kRowHeightsKey[4] = {3, 4, 5, 6};

int16_t editor_toolbar_height(const PartEditor* editor);
int16_t header_columns_width(const PartEditor* editor);
// Pane sizes, visible rows, rectangles and the visible length.
void layout_editor_panes(PartEditor* editor);
void layout_part_editor_sizes(PartEditor* editor);
// After a resize: sizes, rectangles, visible length, first row, scrollers.
void relayout_part_editor(PartEditor* editor);
void clamp_first_row(PartEditor* editor);
int32_t first_row_value(const PartEditor* editor);
void init_editor_scrollers(PartEditor* editor);
void update_editor_scrollers(PartEditor* editor, bool time, bool rows);
// Whether the point lies on the divider above the controller lane, or on the list kind's
// divider right of the list column; dragging them sets the lane and width splits.
bool on_lane_divider(const PartEditor* editor, int16_t x, int16_t y);
bool on_list_divider(const PartEditor* editor, int16_t x, int16_t y);
void drag_lane_split(PartEditor* editor);
void drag_time_split(PartEditor* editor);
// A press on a scroller: its zoom parts zoom, the others scroll. Left button only.
void time_scroller_click(PartEditor* editor);
void row_scroller_click(PartEditor* editor);
int32_t scroll_time_to(Scroller* scroller);
int32_t scroll_rows_to(Scroller* scroller);
void set_time_zoom(PartEditor* editor, int16_t step);
void set_row_zoom(PartEditor* editor, int16_t step);
void paint_part_editor(const ClassicRect* update, ChildWindow* window);
void set_editor_cursor(PartEditor* editor, int16_t force);
// What a notice repaints: 1 the whole window; the others only their panes, each through the
// shell's area repaint clipped to the pane.
void repaint_for_notice(PartEditor* editor, int16_t notice);
