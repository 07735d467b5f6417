#pragma once
// Mouse editing in the part editors: which pane a press goes to, the ruler (song position
// and the editor's loop range), the arrow, audition and eraser tools in the event area, key
// presses on the keyboard and row clicks in the list, value drags in the list's value column,
// the hover readouts, and MIDI input that changes the selected notes or feeds step input.
// User-interface thread only.

#include <cstdint>
#include "editors/parteditor/part_editor.h"

// The press being handled, as the window handler recorded it.
struct EditorMouse {
    int16_t x, y;
    int16_t button;           // 1 left, 2 right
    int16_t modifiers;        // 1 Ctrl, 2 Alt, 4 Shift
    int16_t origin;           // 2 when a toolbar action made the click
};
extern EditorMouse editor_mouse;

void part_editor_mouse_down(PartEditor* editor);
// The pointer in the editor's client coordinates (without a window: where the press was).
void read_editor_mouse(PartEditor* editor, int16_t* x, int16_t* y);
void ruler_click(PartEditor* editor);
// The ruler's range as a drag leaves it: the play range, the slots' loops (none below 96
// ticks), the transport and the edit-mode flags.
void set_ruler_range(PartEditor* editor, int32_t start, int32_t end);
void event_area_click(PartEditor* editor);
void column_click(PartEditor* editor);
void value_column_drag(PartEditor* editor);
void select_rows_between(PartEditor* editor, EventNode* from, EventNode* to);
void deselect_rows_between(PartEditor* editor, EventNode* from, EventNode* to, int16_t mode);
// The list row selection a Ctrl (toggle) or Shift (range) click on the row leaves.
void click_list_row(PartEditor* editor, EventNode* row, int16_t modifiers);
// Erases the event under the point (eraser tool, one step of its drag).
void erase_event_at(PartEditor* editor, int16_t x, int16_t y);
// After the eraser's drag: the erased events are deleted with undo.
void finish_erasing(PartEditor* editor);
// The 15-bit value a drag at x gives an event of the status.
int16_t value_for_drag(const PartEditor* editor, int16_t x, uint8_t status);
void track_hover(int16_t x, int16_t y, PartEditor* editor);
void editor_midi_input(PartEditor* editor);
