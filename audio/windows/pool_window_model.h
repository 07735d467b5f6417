#pragma once
// The pool window's model: its user record, the column positions at a row height, the
// pane rectangles, the rows in display order (files, and beneath an expanded file its
// segments), selection over them, the codes of clicks in the list and the marks of a
// segment's range bar. The list never caches entries: every call walks the pool again.
// User-interface thread only.

#include <cstdint>

#include "audio/audio_links.h"
#include "audio/windows/audio_window_geometry.h"
#include "song/model/classic_geometry.h"

struct ChildWindow;
struct DeviceRecord;
struct Pane;

// Pool flags, in the window's record while it is open and in the device between openings.
constexpr uint16_t kPoolRebuild = 0x0080;
constexpr uint16_t kPoolMaximised = 0x0400;
constexpr uint16_t kPoolWaveformFrames = 0x0800;
constexpr uint16_t kPoolHeader = 0x1000;
constexpr uint16_t kPoolDetailed = 0x2000;
constexpr uint16_t kPoolTimeSmpte = 0x4000;
constexpr uint16_t kPoolTimeBars = 0x8000;
constexpr uint16_t kPoolDefaultFlags = 0x3800;

constexpr int16_t kPoolMinRowHeight = 14;
constexpr int16_t kPoolMaxRowHeight = 25;
constexpr int16_t kPoolPaneCount = 5;
constexpr int16_t kPoolColumnCount = 9;
constexpr int16_t kPoolListOffset = 2;       // the list's x offset of every column start

using PoolCommand = int16_t (*)(ChildWindow* window, int16_t code);

struct PoolWindowRecord {
    AudioWindowHead head;            // the segment the window works on
    uint16_t flags;                  // kPool...
    Pane* panes;                     // toolbar, list, list twin, scroll bar, header
    void* current_entry;             // the file or segment the last click or command concerns
    DeviceRecord* device;
    int16_t undo_state;              // 0 after an edit, 1 after an undo
    int16_t undo_name;
    ClassicRect pane_rects[kPoolPaneCount];
    int16_t first_row;
    int16_t visible_rows;
    int16_t row_count;
    int16_t row_height;              // also the list font's size
    PoolCommand command;
    int16_t close_word;
    int16_t columns[2 * kPoolColumnCount + 2];   // file starts, list right, segment starts, list right
};

// Column positions at a row height (clamped to 14..25).
struct PoolColumnPositions {
    int16_t file[8];                 // F0..F7
    int16_t segment[9];              // S0..S8
};
PoolColumnPositions pool_column_positions(int16_t row_height, bool japanese);
// The list's table of column starts (list x offset added) with the list's right edge after
// each kind's nine starts.
void build_pool_column_table(PoolWindowRecord* window, bool japanese);
// The column under a list x (relative to the list's left) for a file or a segment row, or -1.
int16_t pool_column_at(const PoolWindowRecord* window, bool segment, int16_t x);

// Time format of segment positions: 0 samples, 1 SMPTE time, 2 bars and beats.
int16_t pool_time_format(const PoolWindowRecord* window);
void pool_set_time_format(PoolWindowRecord* window, int16_t format);
void pool_cycle_time_format(PoolWindowRecord* window);

// The five pane rectangles from the window's client rectangle.
void pool_pane_rects(const ClassicRect& client, bool header, ClassicRect rects[kPoolPaneCount]);
// Visible rows from the list's height; the first row clamped to the row count.
void pool_recount_rows(PoolWindowRecord* window);

// Rows in display order. Entries are files or segments of the window's device.
int16_t pool_device_key(const PoolWindowRecord* window);
void* pool_first_entry(const PoolWindowRecord* window);
void* pool_next_entry(const PoolWindowRecord* window, void* entry);
void* pool_previous_entry(const PoolWindowRecord* window, void* entry);
void* pool_first_selected(const PoolWindowRecord* window);
void* pool_last_selected(const PoolWindowRecord* window);
// 0 files and segments, 1 files only, 2 segments only; expanded or not.
int16_t pool_count_selected(const PoolWindowRecord* window, int16_t which);
int16_t pool_select_all(PoolWindowRecord* window);
// Clears the selection of every file and segment of the device; each entry that changed is
// handed to the callback (for its row to be redrawn). Answers the number of segments cleared.
int16_t pool_deselect_all(PoolWindowRecord* window, void (*changed)(PoolWindowRecord* window, void* entry));
// The row number of an entry in display order, or -1.
int16_t pool_entry_row(const PoolWindowRecord* window, const void* entry);
// The first visible row that shows the entry, or -1 when it already shows (or is not listed).
int16_t pool_row_to_show(const PoolWindowRecord* window, const void* entry);
// Expands or collapses a file; with all, every file of the device follows the opposite of the
// file's state.
void pool_expand_file(PoolWindowRecord* window, void* entry, bool all);

// What a click in the list asks the mouse, in the order the codes need it.
struct PoolClickProbe {
    bool ctrl_or_right;
    bool (*double_click)();
    bool (*drag_started)();
    bool (*mouse_held)();
};
int16_t pool_click_code(const PoolWindowRecord* window, const void* entry, int16_t x, const PoolClickProbe& probe);

// A name of more than 24 characters as its first 18 and "..."; a format text of more than 8 as
// its first 6 and "...". The buffers hold at least 32 characters.
void pool_display_name(const char* name, char* out);
void pool_format_text(const char* text, char* out);

// A segment's marks in its range bar: the bar's rectangle and the x of the start and end
// marks. 0 when no bar is drawn (narrower than 3 pixels, an empty file or segment).
struct PoolRangeMarks {
    ClassicRect bar;
    int16_t start_x;
    int16_t end_x;
};
int16_t pool_range_marks(const ClassicRect& cell, int16_t list_right, int32_t file_length, int32_t start,
                         int32_t end, PoolRangeMarks* marks);
