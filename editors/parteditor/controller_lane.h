#pragma once
// The key editor's controller lane: below the notes, the values of one kind of event as bars
// over time (a controller, pitch bend, channel pressure, the current pitch's polyphonic
// pressure, program change or note velocity). Values are 15-bit, 0..0x7FFF: the MIDI value
// shifted left by 8 (bend keeps its 14 bits). The lane draws, the user chooses its kind,
// selects bars with a band, draws values freehand or along a line and erases them; after an
// edit of a controller lane the redundant events of the edited range are removed. The list
// editor has no lane. User-interface thread only.

#include <cstdint>
#include "editors/parteditor/part_editor.h"

constexpr int16_t kLaneCodeBend = 128;
constexpr int16_t kLaneCodePressure = 129;
constexpr int16_t kLaneCodePolyPressure = 130;
constexpr int16_t kLaneCodeProgram = 131;
constexpr int16_t kLaneCodeVelocity = 132;
constexpr int16_t kLaneCodeNotes = 133;     // presence only: the parts hold notes

// The event's 15-bit lane value.
int16_t lane_value(const EventNode* event);
// Sets the event's value from a 15-bit value as its kind stores it; 1 when it was changed.
int16_t set_lane_value(EventNode* event, int16_t value);
// Marks the lane codes the editor's events have and answers the first (0 when none).
int16_t scan_lane_codes(PartEditor* editor);
// The value at a distance above the lane bottom in a lane of the height.
int16_t lane_value_at_y(int16_t height, int16_t distance);
// The bar of a lane event; 0 when the event is not in the lane.
int16_t lane_bar_rect(PartEditor* editor, ClassicRect* out, EventNode* event);
// The shown lane event after or before n (null: none); both skip hidden events and
// continuation nodes.
EventNode* next_lane_event(PartEditor* editor, EventNode* n);
EventNode* prev_lane_event(PartEditor* editor, EventNode* n);
// The bars of the lane, when it is shown and flags has bit 0x2.
void draw_lane(PartEditor* editor, int16_t flags);
// The lane drawn anew in the columns of the event's bar: grid and every bar there.
void redraw_lane_column(PartEditor* editor, EventNode* event);
// Sets the values of the shown lane events from the earlier end to the later one along the
// line between their values, each recorded for undo first.
void set_values_along_line(PartEditor* editor, EventNode* a, EventNode* b, int16_t value_a, int16_t value_b,
                           int32_t position_a, int32_t position_b);
// After a lane edit of a controller, bend, pressure or program lane: the events of the
// scheduled range that repeat the value before them and those hidden by the eraser go.
void dedupe_lane_events(PartEditor* editor);
// Schedules that clean-up for the editor's current slot over a range.
void schedule_lane_cleanup(PartEditor* editor, int32_t from, int32_t to);
// A press in the lane, by the tool.
void lane_mouse_down(PartEditor* editor);
// The readout under the lane's label: a 15-bit value as the lane's kind shows it (bend
// centred on 0, programs from 1), empty for a negative one.
constexpr int kLaneReadoutText = 8;
void lane_readout_text(int16_t code, int16_t value, char* out);
// Shows the value when it differs from the one shown (always while the lane is repainted).
void draw_lane_readout(PartEditor* editor, int16_t value, bool repaint);
// The readout follows the mouse: the value under it in the lane, else none.
void show_lane_value_at(PartEditor* editor, int16_t x, int16_t y);
// The lane kind popup (double click in the lane's label).
void choose_lane_code(PartEditor* editor);
// Sets the lane kind: the insert status and the display filter follow and the lane repaints.
void set_lane_code(PartEditor* editor, int16_t code);
