#pragma once
// The list editor's rows: one row per shown event (not masked, its kind listed in the type
// filter), text columns in the list column, a time bar per row in the event area and a value
// bar in the value column. The list kind's operation table, the row navigation the rest of
// the editor uses, the follow marker, editing a cell in place, and the mirror of audio events
// in the record list. Row 0 on screen is PartEditor::firstRow among the shown events of the
// main entry; the main entry's firstVisible is that event. User-interface thread only.

#include <cstdint>
#include "editors/parteditor/part_editor.h"
#include "shell/drawing/fonts.h"
#include "song/model/classic_geometry.h"
#include "song/model/records.h"

// An entry of the cell editor's value tables.
struct ListValueEntry {
    uint8_t status;            // channel messages without their channel
    int16_t minimum, maximum;
    int16_t kind;              // value entry kind
};
extern const ListValueEntry kFirstDataValues[16];
extern const ListValueEntry kSecondDataValues[20];

// Parts of a row.
constexpr int16_t kRowTimeBar = 1;
constexpr int16_t kRowColumns = 4;
constexpr int16_t kRowValueBar = 8;
constexpr int16_t kRowAtY = 0x8000;     // draw_list_row: y is given

bool list_row_shown(PartEditor* editor, const EventNode* event);
int16_t list_event_y(PartEditor* editor, const EventNode* event);
int16_t list_row_y(PartEditor* editor, int32_t index);
int16_t list_row_value(PartEditor* editor, int16_t screen_row);
bool list_event_rect(PartEditor* editor, const EventNode* event, ClassicRect* out);
void draw_list_row(PartEditor* editor, EventNode* event, int16_t parts, int16_t y);
void draw_list_grid(PartEditor* editor, const ClassicRect* area, int16_t parts);
// Direction 1 up, 2 down: the rows moved.
int16_t scroll_list_rows(PartEditor* editor, int16_t n, int16_t direction);
EditorKindOps list_kind_operations();

// The main entry's first visible event, kept in step with the first row.
EventNode* first_visible_row(PartEditor* editor);
// Makes the event row firstRow (and the main entry's first visible event).
void set_first_visible(PartEditor* editor, EventNode* event);
int32_t list_row_index(PartEditor* editor, const EventNode* event);
int32_t count_list_rows(PartEditor* editor);
EventNode* list_event_at_row(PartEditor* editor, int32_t n);
EventNode* move_list_rows(PartEditor* editor, EventNode* event, int32_t n);
int32_t list_rows_between(PartEditor* editor, EventNode* a, EventNode* b);
EventNode* list_page_for(PartEditor* editor, EventNode* event, int32_t n);
EventNode* list_hit_row(PartEditor* editor, EditorSlotEntry* entry, int16_t x, int16_t y, int16_t* left, int16_t* top,
                        int16_t* width);
bool mark_follow_row(PartEditor* editor, EventNode* event, bool on);
// Every visible row through the kind's draw operation, the rest of the columns emptied.
void draw_list_rows(PartEditor* editor, bool touched_only, const ClassicRect* area);
// The cell under x (column code from the list header); 1 when a cell was edited.
int16_t edit_list_cell(PartEditor* editor, EventNode* event, const ClassicRect* cell, const ClassicRect* row, int16_t x);
// How the cell being entered is drawn: short columns (below 13 units) in the small font at
// the row top, wider ones in the medium font 3 pixels lower; units x 8 wide, column 5 12 more.
struct ListCellLook {
    FontRecord font;
    ClassicRect rect;
};
ListCellLook list_cell_look(int16_t column, int16_t left, int16_t row_top, int16_t row_height);
// The cell of the event's row in that column, in the selected colours when the event is.
void draw_list_cell(PartEditor* editor, EventNode* event, int16_t column);
// The column a typed cell entry moves on to (controllers 6 and 7 in turn, a note of a part
// without hanger from 7 to 12); 0 when the entry ends there.
int16_t next_cell_column(const EventNode* event, int16_t column);
const ListValueEntry* find_value_entry(uint8_t status, const ListValueEntry* table, int count);
// The value a value bar shows.
int16_t list_bar_value(const EventNode* event);

// The record list's twins of audio events.
EventNode* find_record_twin(EventNode* event);
bool move_event_to_position(EventNode* event, int32_t position);
bool copy_to_record_list(EventNode* event);
void drop_from_record_list(EventNode* event);
void take_recorded_into_slots(uint32_t slot_mask);
void install_record_list_mirror();
