#pragma once
// What the part editor uses of its neighbours, in the simple forms the editors answer here:
// the other share of the editors (the opener that loads the selection into edit slots, pane
// rectangles, coordinates, drawing, scrolling, notices, the selection count and the lane
// set-up), the kind operation tables, the arrangement command of the toolbar and the step
// note. Each does the least that keeps the editor whole.

#include <cstdint>
#include "editors/parteditor/editor_drawing.h"
#include "editors/parteditor/editor_geometry.h"
#include "editors/parteditor/part_editor.h"
#include "editors/parteditor/editor_notices.h"
#include "framework/ui/windows/classic_window.h"
#include "platform/gfx/types.h"

// Per edit slot: the editors showing it.
extern int16_t slot_editor_count[kEditSlots];
// Set while a part editor is the active window; the part it edits.
extern int16_t part_editor_active;
extern TrackRecord* current_editor_part;
// The Edit menu's shared undo state.
extern int16_t edit_menu_undo_state;

// The selection questions of the Edit menu: selected parts and tracks whose class bit
// (1 << class) is in the mask, and the class of the first selected part or track (0 none).
int16_t count_selected_classes(int16_t class_mask);
int16_t selected_class();

// Starts the cursor at the position over the arrangement's tempo map.
void editor_meter_start(EditorMeter* cursor, int32_t position, int16_t arrangement);
// Moves the cursor forward to the position; a cursor not started yet, or a position before
// its bar, is started again.
void editor_meter_seek(EditorMeter* cursor, int32_t position);
EditorKindOps kind_operations(uint8_t kind);
// After an outside change of the editor's lists (a function run from the arrangement, a merged
// take): the slots' ranges and parts, the lane kinds, the filter, the rows and scroll ranges
// follow, and the editor is drawn again. False while a take is still to be merged: the tick
// tries again.
bool rebuild_after_outside_change(PartEditor* editor);
// The arrangement command the toolbar's element 23 runs.
void run_arrangement_command(int16_t command, int16_t argument);
// The step note goes in at the step position.
int16_t insert_step_note(PartEditor* editor);

// Fills the links the Edit menu and the shell's start-up reach the editors by.
void install_part_editor_links();
