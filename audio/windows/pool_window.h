#pragma once
// The pool window of an audio device: a document window listing the device's files and,
// beneath each expanded file, its segments, over the pane kit (toolbar, list, list twin,
// scroll bar, column header). One window per device; the device keeps the window's flags,
// first row, row height and place between openings. Clicks, keys and commands become command
// codes for the window's dispatcher. Main thread only, driven by window events and the frame
// timer.

#include <cstdint>

#include "audio/windows/pool_window_model.h"

struct ChildWindow;
struct AudioFileRecord;

constexpr int16_t kTextNoArrangement = 20508;
constexpr int16_t kTextPoolTitle = 20660;
constexpr int16_t kTextNoFormat = 20571;
constexpr int16_t kTextBitDepth = 21042;

// What the window asks of the units around it (stand-ins in their comments).
struct PoolWindowLinks {
    // The pool commands: the window's dispatcher (stand-in: nothing done, 1).
    int16_t (*pool_command)(ChildWindow* window, int16_t code) = [](ChildWindow*, int16_t) { return int16_t{1}; };
    // The device's format text of a file into 256 characters: 1, or 0 when it has none
    // (stand-in: none).
    int16_t (*file_format_text)(AudioFileRecord* file, char* text) = [](AudioFileRecord*, char*) { return int16_t{0}; };
    // Date and time of day of a modification time (stand-ins: no text).
    void (*file_date_text)(uint32_t time, char* text) = [](uint32_t, char* text) { text[0] = 0; };
    void (*file_time_text)(uint32_t time, char* text) = [](uint32_t, char* text) { text[0] = 0; };
    // The shell's East-Asian font mode (stand-in: off).
    bool (*japanese)() = [] { return false; };
};
extern PoolWindowLinks pool_window_links;
void reset_pool_window_links();

// Opens the device's pool window: null without a current arrangement (after the warning), a
// missing device or memory.
ChildWindow* open_pool_window(int16_t key, int16_t flag);
int16_t pool_window_handler(ChildWindow* window, int16_t event);
// The open event for the device's key: the record, the panes and the place kept by the
// device; 0 refuses the window.
int16_t open_pool_window_record(ChildWindow* window, int16_t key);
// Draws toolbar, list, header and scroll bar on the current drawing target.
void paint_pool_window(PoolWindowRecord* window);
// Every open pool window of the device rebuilds at its next tick.
void mark_pool_windows_changed(int16_t key);
PoolWindowRecord* pool_record(ChildWindow* window);
// Redraws every row, or the entry's row.
void draw_pool_list(PoolWindowRecord* window);
void draw_pool_row(PoolWindowRecord* window, void* entry);
// The entry's row rectangle (the list for none); whether it is at least partly in the list.
bool pool_row_rect(const PoolWindowRecord* window, const void* entry, ClassicRect* rect);
// The toolbar's elements (0 the whole bar, 1..6 strips and buttons) and the code of a click
// at a point (0 for none).
ClassicRect pool_toolbar_rect(const PoolWindowRecord* window, int16_t element);
int16_t pool_toolbar_code(const PoolWindowRecord* window, ClassicPoint point);
// The code of a key (0 when the key is not the window's).
int16_t pool_key_code(int16_t key, bool shift, bool alt);

// Scrolls the list so that the entry's row shows: 1 when it scrolled.
int16_t pool_ensure_visible(PoolWindowRecord* window, void* entry);
// Command 10 with the notification code and the entry (argument 2 on) to every window of the
// notified types except this one.
constexpr int32_t kPoolNotifiedMask = 0x102002;
void pool_notify_windows(ChildWindow* window, int16_t code, void* entry);

// The window's own operations for the audio file commands: its rows recounted and its panes
// re-laid with the list redrawn, its undo name index kept, a command run by its dispatcher.
void recount_pool_panes(ChildWindow* window);
void set_pool_undo_name(ChildWindow* window, int16_t index);
int16_t run_pool_command(ChildWindow* window, int16_t code);
