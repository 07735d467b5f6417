#pragma once
// Selection, hit testing and edit steps of the part editors: the event under the mouse (a
// touched event of another part makes that part current), selecting and toggling, the
// rubber band, the tool popup, the edit step that opens an undo step and names it, and the removal of the
// events an edit marked and hid. Flag changes of listed events are made under the real-time
// lock, since the timer thread plays the same lists. User-interface thread only.

#include <cstdint>
#include "editors/parteditor/part_editor.h"

// select_event modes.
constexpr int16_t kSelectToggle = 0x1;     // toggle, keep the others
constexpr int16_t kSelectTouch = 0x2;      // mark touched (flag 0x1)
// Mouse modifier bits.
constexpr int16_t kModifierCtrl = 0x1, kModifierAlt = 0x2, kModifierShift = 0x4;
// Rubber band areas.
constexpr int16_t kBandEvents = 1, kBandLane = 2;

EventNode* hit_event_in_slot(PartEditor* editor, EditorSlotEntry* entry, int16_t x, int16_t y, int16_t* left,
                             int16_t* top, int16_t* width, int32_t from, int32_t to);
// The event under the point; one of another part makes that part current.
EventNode* hit_event(PartEditor* editor, int16_t x, int16_t y, int16_t* left, int16_t* top, int16_t* width);
// Makes the entry's part the editor's current part.
void make_entry_current(PartEditor* editor, EditorSlotEntry* entry);
// Makes the part, one of the entry's slot, the editor's current part and the entry current.
void make_part_current(PartEditor* editor, EditorSlotEntry* entry, TrackRecord* part);
void select_event(PartEditor* editor, EventNode* event, int16_t mode);
// 1 when at most one shown note is selected (it then fills the toolbar's current event).
int16_t update_selection_summary(PartEditor* editor);
// Toolbar flag 8 while more than one event is selected.
void set_several_selected(PartEditor* editor);
void rubber_band_select(PartEditor* editor, int16_t area, int16_t modifiers);
// Selects (and marks touched) every unselected shown event whose rectangle meets the band;
// in the lane, as tall as the lane.
void select_in_band(PartEditor* editor, const ClassicRect* band, int16_t area);
// The arrow tool's press in the event area: a click selects (Shift toggles); in empty space
// a rubber band.
void arrow_press(PartEditor* editor, int16_t x, int16_t y, int16_t modifiers);
// The tool popup of a right press at x, y: the chosen tool becomes current and the cursor
// follows it.
void choose_tool(PartEditor* editor, int16_t x, int16_t y);
void open_edit_step(PartEditor* editor);
void forget_event(PartEditor* editor, EventNode* event);
void remove_marked_events(PartEditor* editor);
