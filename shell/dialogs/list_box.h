#pragma once
// The list box of classic windows and dialogs: a scrolling list of equal-height rows that its
// owner draws through callbacks, with an optional column header and an optional vertical
// scroll bar. It lives in a classic child window (drawing into it) or inside a control of a
// classic dialog (control_id, drawing into that control). The list keeps only geometry, the
// visible range, the row count and an enabled state; the rows' content and selection live
// with the owner, which it asks whether a row is selected, to draw a row, to change a row's
// selection and what a click means. A column layout divides each row and the header into
// columns with widths, an order and titles, and forwards drawing and clicks to per-column
// callbacks. Rectangles are inclusive. User-interface thread only.

#include <cstdint>
#include "shell/dialogs/scrollers.h"
#include "song/model/classic_geometry.h"

struct ChildWindow;
struct ListRecord;
struct ColumnHolder;

// A cell is (column, row).
struct ListCell {
    int16_t column = 0;
    int16_t row = 0;
    friend bool operator==(const ListCell&, const ListCell&) = default;
};

// A press as the list hands it to its owner.
struct ListClick {
    int16_t x = 0, y = 0;
    int16_t one = 1;
    int16_t modifiers = 0;  // kListExtend extends the selection
    int16_t button = 0;     // the window layer's mouse-button code
};

// The owner's callbacks, in this order.
struct ListCallbacks {
    void (*created)(ListRecord* list) = nullptr;
    // state 1: selected.
    void (*draw_row)(int16_t state, const ClassicRect* row, ListCell cell, ListRecord* list) = nullptr;
    void (*draw_row_state)(int16_t state, const ClassicRect* row, ListCell cell, ListRecord* list) = nullptr;
    int16_t (*is_selected)(ListCell cell, ListRecord* list) = nullptr;
    // A click the owner handles itself; 0 ends the tracking.
    int16_t (*click)(const ListClick* click, const ClassicRect* row, ListCell cell, ListRecord* list) = nullptr;
    // Change the row's selection; 0: refused.
    int16_t (*set_selected)(int16_t state, ListCell cell, ListRecord* list) = nullptr;
    int16_t row_width = 0;
    int16_t row_height = 16;
    int16_t has_scroll_bar = 0;
};

// A header title: a text, or a setup text number put in its place at the first drawing.
struct ColumnTitle {
    const char* text = nullptr;
    int16_t number = 0;
};

// The owner's columns.
struct ColumnDescriptor {
    // cell: the column number and the row (-1 for a header cell).
    void (*draw_cell)(int16_t state, ClassicRect* rect, ListCell* cell, ColumnDescriptor* columns) = nullptr;
    void (*prepare_cell)(int16_t state, ClassicRect* rect, ListCell* cell, ColumnDescriptor* columns) = nullptr;
    int16_t (*click_cell)(ClassicPoint point, const ClassicRect* rect, ListCell cell, ColumnHolder* holder) = nullptr;
    int16_t count = 0;
    const int16_t* order = nullptr;   // column numbers in display order
    const int16_t* widths = nullptr;  // by column number
    ColumnTitle* titles = nullptr;    // by column number; null: the draw-cell callback draws the header
};

struct ColumnHolder {
    ColumnDescriptor* columns = nullptr;
    int16_t selected_column = 0;
};

// Flags.
inline constexpr int16_t kListNeverSelected = 0x20;  // rows are never drawn selected
inline constexpr int16_t kListDisplayOnly = 0x40;    // no selection; clicks go straight to the owner
inline constexpr int16_t kListSingle = 0x80;         // single selection
// The modifier bit that extends the selection (Shift).
inline constexpr int16_t kListExtend = 4;
// The auto-update bit.
inline constexpr uint8_t kListAutoUpdate = 0x80;
inline constexpr int16_t kListScrollBarWidth = 16;
// Scroll bar states.
inline constexpr int16_t kListBarEnabled = 6;
inline constexpr int16_t kListBarDisabled = 2;

struct ListRecord {
    ClassicRect rows_area{};
    ChildWindow* window = nullptr;
    int16_t inset[2] = {0, 0};  // horizontal, vertical
    int16_t row_width = 0;
    int16_t row_height = 16;
    // first column, top row (first visible), last column, bottom row (one past the last visible)
    int16_t visible[4] = {0, 0, 0, 0};
    int16_t has_scroll_bar = 0;
    int16_t short_scroll_bar = 0;
    int16_t flags = 0;
    int16_t enabled = 0;
    uint8_t auto_update = 0;
    ListCell anchor{};
    int16_t current_row = -1;
    const ListCallbacks* callbacks = nullptr;
    ColumnHolder* column_holder = nullptr;  // the record's own holder below
    // first column, first row, last column, end row (one past the last row)
    int16_t content[4] = {0, 0, 0, 0};
    Scroller scroll_bar{};
    int16_t scroll_state = kListBarDisabled;
    int16_t control_id = 0;  // the hosting dialog control, 0: the list draws in its window
    ColumnHolder holder{};
    ClassicRect frame{};
    int16_t header_height = 0;
    bool allocated = false;  // made by list_init_record
};

// Index names of the visible and content ranges.
inline constexpr int kListTop = 1, kListBottom = 3;
inline constexpr int kListFirst = 1, kListEnd = 3;

int16_t list_create(ListRecord* list, const ClassicRect& frame, int16_t header_height, const ListCallbacks* callbacks,
                    ColumnDescriptor* columns, ChildWindow* window);
// The record (allocated when null is given), or null when memory is missing.
ListRecord* list_init_record(ListRecord* list, const ClassicRect& rows_area, const ListCallbacks* callbacks,
                             ChildWindow* window);
// Destroys the scroll bar's control and frees a record list_init_record allocated.
void list_dispose(ListRecord* list);
void list_set_frame(ListRecord* list, const ClassicRect& frame);
void list_layout(int16_t width, int16_t height, ListRecord* list, int16_t x, int16_t y);
// The row where the rows were inserted.
int16_t list_insert_rows(int16_t count, int16_t at, ListRecord* list);
// count 0: all rows.
void list_delete_rows(int16_t count, int16_t at, ListRecord* list);
void list_set_auto_update(int16_t flag, ListRecord* list);
void list_set_enabled(int16_t flag, ListRecord* list);
void list_scroll_by(int16_t delta, ListRecord* list, int16_t redraw_scroll_bar);
void list_redraw_rows(ListRecord* list, int16_t first, int16_t last);
void list_draw(const ClassicRect& clip, ListRecord* list);
void list_draw_with_header(const ClassicRect& clip, ListRecord* list);
// 1 handled, 0 not (a double click on the anchor row also answers 1).
int16_t list_mouse_down(ClassicPoint point, int16_t modifiers, ListRecord* list);
// The row's selection state afterwards.
int16_t list_set_row_state(int16_t state, ListCell cell, ListRecord* list);
// exclusive: the rows outside from..to get the other state.
void list_select_range(ListRecord* list, ListCell from, ListCell to, int16_t state, int16_t exclusive);
// For a list that fills its window: activate, deactivate, resize, moved, paint and mouse down.
int16_t list_event(ListRecord* list, int16_t event);
int16_t list_visible_rows(const ListRecord* list);
// 1 when the click lies on a row of the visible range.
int16_t cell_at_point(const ListClick* click, ListCell* cell, const ListRecord* list);
// The rectangle of a visible row.
ClassicRect list_row_rect(const ListRecord* list, int16_t row);

int16_t column_offset(const ColumnDescriptor* columns, int16_t n);
void column_rect(const ColumnDescriptor* columns, ClassicRect* rect, int16_t n);
void draw_column_header(const ClassicRect& header, ColumnHolder* holder);
int16_t column_click(ClassicPoint point, const ClassicRect* rect, ListCell cell, ColumnHolder* holder);
// Ready-made row callbacks that split a row into the list's columns.
void draw_row_cells(int16_t state, const ClassicRect* row, ListCell cell, ListRecord* list);
void draw_row_cells_state(int16_t state, const ClassicRect* row, ListCell cell, ListRecord* list);
int16_t row_cell_click(const ListClick* click, const ClassicRect* row, ListCell cell, ListRecord* list);
