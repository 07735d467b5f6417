#pragma once
// The part editors' editing tools in the event area: the pencil (a note at the snapped point,
// dragging sets its length), the paint tool (a row of notes along a stroke), the arrow's drag
// that moves or (Alt) copies events, the nudge tools that move one snap, and the knife that
// cuts notes along a line (Ctrl: one note at the dragged point). Each works inside an edit
// step, so that Undo takes it back, and ends with a notice to the editors sharing its slots.
// User-interface thread only; list changes go through the song model's played-list
// operations, which are safe against the timer thread.

#include <cstdint>
#include "editors/parteditor/part_editor.h"
#include "shell/windows/drag_tracking.h"

// draw_notes modes.
constexpr int16_t kPaintNotes = 1;
constexpr int16_t kPencilNote = 2;
// move_events kinds.
constexpr int16_t kMoveDrag = 1;
constexpr int16_t kNudgeLeft = 5;
constexpr int16_t kNudgeRight = 6;

// The velocity of a new note by the modifier keys held: none 127, Ctrl 64, Shift 96, else 32.
uint8_t new_note_velocity();
// A new event of the editor's insert kind at position, inserted with undo before `before`;
// null when the pitch has bit 7 set, the kind makes none here, or memory ran out.
EventNode* new_event_at(PartEditor* editor, EventNode* before, int32_t position, int16_t pitch);
// Every event from the given one to the end of its list moves by ticks, with undo.
void shift_events(EventNode* event, int32_t ticks);
// The drag followed while the button is held, drawn in the editor's window when it has one.
void track_editor_drag(PartEditor* editor, DragRecord* drag);
// A line drawn from (x, y) inside the area while the button is held: the record holds its
// start and end (its limit is not kept).
DragRecord track_editor_line(PartEditor* editor, int16_t x, int16_t y, const ClassicRect& area);

void draw_notes(PartEditor* editor, int16_t mode);
void move_events(PartEditor* editor, int16_t kind);
void trim_with_knife(PartEditor* editor);
void trim_one_event(PartEditor* editor);
// Where a line from (x1, y1) to (x2, y2) crosses the rectangle's vertical middle inside the
// rectangle: 1 with the crossing x, 0 when it misses (a horizontal line crosses nothing).
int16_t knife_cross(const ClassicRect& rect, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t* x);
// The event-area tools by number: 3 pencil, 4 knife, 5 paint, 6 and 7 nudge; others nothing.
void run_tool_action(PartEditor* editor, int16_t tool);
