#pragma once
// The least forms of what the part editor uses of neighbours that are not built yet: the
// other share of the editors (the opener that loads the selection into edit slots, the
// editor resources, pane rectangles, coordinates, drawing, scrolling, notices, the selection
// count and the lane set-up), the kind operation tables, the toolbar, and the editor's key
// and command handling reduced to Return, Escape and Undo. Each does the least that keeps the
// editor whole: nothing here edits events.

#include <cstdint>
#include "editors/parteditor/part_editor.h"
#include "framework/ui/windows/classic_window.h"
#include "platform/gfx/types.h"

// Per edit slot: the editors showing it.
extern int16_t slot_editor_count[kEditSlots];
// Set while a part editor is the active window; the part it edits.
extern int16_t part_editor_active;
extern TrackRecord* current_editor_part;
// The Edit menu's shared undo state.
extern int16_t edit_menu_undo_state;

// Start-up and shut-down of the editor resources: the kinds' defaults, the cursor table and
// the editor texts.
int16_t init_part_editors();
void free_part_editors();
plat::gfx::IconId editor_cursor(int16_t index);

// Loads the current arrangement's selection into edit slots and opens an editor window of
// the window kind (2 list, 32 key) on them.
ChildWindow* open_editor_window(ClassicHandler handler, int16_t kind);
// The selection questions of the Edit menu: selected parts and tracks whose class bit
// (1 << class) is in the mask, and the class of the first selected part or track (0 none).
int16_t count_selected_classes(int16_t class_mask);
int16_t selected_class();
// Drops the editor's references; the slots no editor shows any more are committed into
// their parts (commit 1) or dropped.
void release_editor_slots(PartEditor* editor, int16_t commit);

void meter_start(MeterCursor* cursor, int32_t position, int16_t arrangement);
EditorKindOps kind_operations(uint8_t kind);
void set_up_lane(PartEditor* editor);
void refresh_visible_ranges(PartEditor* editor);
bool count_selection(PartEditor* editor);
// Enables the Edit menu's entries from the editor's selection and the event clipboards:
// undo while an undo copy is kept, cut, copy and delete with a selection, paste with events
// on the clipboard.
void update_editor_edit_menu(PartEditor* editor);
void layout_editor_rects(PartEditor* editor);
int16_t editor_tick_to_x(const PartEditor* editor, int32_t ticks);
void toggle_position_line(PartEditor* editor, int32_t position, bool follow);
bool rebuild_after_outside_change(PartEditor* editor);
void send_editor_notice(PartEditor* editor, int16_t code);
void redraw_editor(PartEditor* editor, int16_t code);
void scroll_editor_time(PartEditor* editor, int32_t amount, int16_t direction);
void scroll_editor_rows(PartEditor* editor, int16_t amount, int16_t direction);
void draw_fixed_parts(const ClassicRect* area, PartEditor* editor);
void draw_grid_and_ruler(PartEditor* editor, int16_t parts);
// Draws every shown event of the editor's slots by kind operation 7.
void draw_editor_events(PartEditor* editor, int16_t parts, bool touched_only);
// The hover tracker at a point of the window: the key kind's hovered key (the pitch under the
// event area or the keyboard column, -1 elsewhere) and the point the cursor follows.
void track_hover(int16_t x, int16_t y, PartEditor* editor);
int16_t part_editor_key(PartEditor* editor, int16_t key);
void part_editor_command(PartEditor* editor, const int16_t* args);

// Fills the links the Edit menu and the shell's start-up reach the editors by.
void install_part_editor_links();
