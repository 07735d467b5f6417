#pragma once
// Geometry of a part editor: where each area of the window lies, ticks to pixels and back,
// rows and pitches, the grid snapping of the mouse tools, and horizontal and vertical
// scrolling, including bringing an event into view. The pane sizes it starts from come from
// layout_editor_panes. User-interface thread only.

#include <cstdint>
#include "editors/parteditor/part_editor.h"

// A range of the view: positions (ticks) and rows (list kind: row indices; key kind: pitches).
struct EditorRange {
    int32_t from, to;
    int16_t rowFrom, rowTo;
};

// Areas of editor_area_union.
constexpr int16_t kAreaEvents = 0x1, kAreaLane = 0x2, kAreaList = 0x4, kAreaValues = 0x8, kAreaRuler = 0x10,
                  kAreaBar = 0x20, kAreaRowScroller = 0x40, kAreaTimeScroller = 0x80;
constexpr int16_t kScrollBack = 3, kScrollForward = 4;
constexpr int16_t kScrollUp = 1, kScrollDown = 2;

void layout_part_editor(PartEditor* editor);
int16_t editor_tick_to_x(const PartEditor* editor, int32_t ticks);
int32_t editor_x_to_tick(const PartEditor* editor, int16_t x);
// The event's x; its width (a note to its end, at least 5; other events 3) goes to width.
int16_t event_x_extent(const PartEditor* editor, const EventNode* event, int16_t* width);
// The same, with width 0 when the event lies wholly beside the event area.
int16_t event_x_extent_visible(const PartEditor* editor, const EventNode* event, int16_t* width);
// y of the event's row, -1 outside the event area.
int16_t event_row_y(PartEditor* editor, const EventNode* event);
int16_t row_at_y(PartEditor* editor, int16_t y);
// The positions and rows an area of the event area shows; 0 when both are single values.
int16_t visible_range(PartEditor* editor, EditorRange* range, const ClassicRect* area);
// The position snapped to the grid (ticks) in the bar and beat of a copy of the cursor.
int32_t editor_snap_to_grid(const EditorMeter* cursor, int32_t position, int32_t grid);
// Snap index variants: -1 triplet (back to straight from the triplet), -2 dotted (back from
// the dotted), 0 and more the same variant in that group, else the straight value.
int16_t snap_variant(int16_t index, int16_t request);
void editor_area_union(const PartEditor* editor, ClassicRect* out, int16_t areas);
// Each slot's first and last shown event from the view; clears the events remembered.
int16_t refresh_shown_ranges(PartEditor* editor);
// Both answer the pixel shift.
int16_t scroll_horizontally(PartEditor* editor, int32_t amount, int16_t direction);
int16_t scroll_vertically(PartEditor* editor, int16_t rows, int16_t direction);
void show_event(PartEditor* editor, EventNode* event);
EventNode* first_shown_after_change(PartEditor* editor, EventNode* event, int16_t rows);
// Whether the editor's window exists on the screen yet.
bool editor_has_window(const PartEditor* editor);
bool is_list_editor(const PartEditor* editor);
bool rects_meet(const ClassicRect& a, const ClassicRect& b);
// Key kind: y of a pitch's row.
int16_t key_pitch_y(const PartEditor* editor, int32_t pitch);
