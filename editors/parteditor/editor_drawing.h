#pragma once
// Drawing of what the list and key editors share: the frame with the column headers and the
// scrollers, the grid of the event area and the lane, the ruler with its beat and bar numbers
// (or time) and the loop range, the notes of every part with the current one on top, and the
// song position cursor, drawn exclusive-or so that drawing it twice removes it. Every routine
// that draws into the event area removes the cursor first and restores it afterwards.
// User-interface thread only.

#include <cstdint>
#include "editors/parteditor/editor_geometry.h"
#include "editors/parteditor/part_editor.h"

// Areas of draw_grid and the redraw entry points.
constexpr int16_t kDrawEvents = 0x1, kDrawLane = 0x2, kDrawList = 0x4, kDrawValues = 0x8, kDrawRuler = 0x10;
constexpr int16_t kDrawWhole = 31;

void draw_editor_frame(PartEditor* editor);
// The x offset of a column (8 pixels a width unit, one unit between columns), -1 when the
// code is not listed; and the code of the column under x (between left and right), else -1.
int16_t column_offset(const uint8_t* codes, const int16_t* widths, int16_t code);
int16_t list_column_at(const uint8_t* codes, const int16_t* widths, int16_t left, int16_t right, int16_t x);
void draw_grid(PartEditor* editor, int16_t flags);
void draw_position_cursor(PartEditor* editor, int32_t position, int16_t follow);
// The follow hook of the active editor: the cursor and the step position go to the position.
void follow_editor_position(int32_t position, void* editor);
void redraw_locator_area(PartEditor* editor, int32_t position);
void redraw_editor_areas(PartEditor* editor, int16_t flags);
void redraw_editor(PartEditor* editor, int16_t flags);
void redraw_whole_editor(PartEditor* editor);
void redraw_event(PartEditor* editor, EventNode* event, const ClassicRect* area);
// The events around an event's rectangle, where the area meets it.
void redraw_event_rect(PartEditor* editor, ClassicRect rect, const ClassicRect* area);
void redraw_event_row(PartEditor* editor, EventNode* event, int16_t how, const ClassicRect* area);
void redraw_list_rows(PartEditor* editor, int16_t what);
// The events inside the area (null: the event area); touched_only draws only the events an
// edit marked (flag 0x1), for the notices that repaint them.
void draw_editor_events(PartEditor* editor, int16_t flags, const ClassicRect* area, bool touched_only);
void draw_slot_notes(PartEditor* editor, EditorSlotEntry* entry, const EditorRange* range, bool touched_only);
