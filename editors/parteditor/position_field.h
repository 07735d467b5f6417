#pragma once
// Position fields and the info line's value entry. A position field shows a position as bars
// or as time and opens the value entry over itself when clicked; the info line shows the
// fields position, length, data1, data2, data3 and channel of one event, each editable in
// place with an undo copy of the event kept first.

#include <cstdint>
#include "editors/parteditor/part_editor.h"
#include "shell/dialogs/value_entry.h"
#include "song/model/classic_geometry.h"
#include "song/model/records.h"

void draw_position_field(const PositionField* field);
// The same, clipped to the field.
void redraw_position_field(const PositionField* field);
// The value entry over the field: 1 when opened, 0 for modes other than 1 and 2.
int16_t enter_position(PositionField* field, int16_t x);

// The info-line field code under x (1, 5, 7, 8, 9, 10), 0 beyond the last field.
int16_t info_field_at(const ClassicRect* line, int16_t x);
// The x offset of a field's value from the line's left edge.
int16_t info_value_offset(int16_t code);
// Edits the field under the mouse x for the event; after each accepted value the line is
// redrawn and callback runs. Answers the field code, 0 when none.
int16_t enter_info_field(EventNode* event, const ClassicRect* line, int16_t x, void (*callback)(void*),
                         void* argument);

// Moves the event in its slot's list (and player) to its sorted place, behind the events of
// the same position; true when it moved.
bool resort_edited_event(EventNode* event, int16_t slot);

// A value entry over rect for the target, in steps of 1 between minimum and maximum, with
// changed(user, text) after each stored change.
ValueEntry entry_over(const ClassicRect& rect, void* target, int16_t kind, int32_t minimum, int32_t maximum,
                      ValueChanged changed, intptr_t user);
