#pragma once
// The pool window's dispatcher: every toolbar click, list click, key, menu command and
// notification of a pool window arrives here as a command code and is carried out on the
// window's device's pool: selection, removal and undo, renaming, new segments, range edits,
// drags into the arrangement, the pool and folder menus. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "song/model/classic_geometry.h"

struct ChildWindow;
struct AudioFileRecord;
struct AudioSegment;
struct PoolWindowRecord;

constexpr int16_t kPoolRemoved = 11235;
constexpr int16_t kPoolUsedEntryChanged = 11236;
constexpr int16_t kPoolChanged = 11237;
constexpr int16_t kPoolUnusedEntryChanged = 11243;

constexpr int16_t kUndoNameRemove = 1;
constexpr int16_t kUndoNameNewSegment = 7;
constexpr int16_t kUndoNameSegmentEdit = 16;

// Where the dispatcher meets the shell, the devices and the other windows.
struct PoolCommandLinks {
    // The device is offered the code first: 1 when it handled it (it may replace the entry).
    int16_t (*offer_pool_command)(ChildWindow* window, int16_t code, void** entry);
    int16_t (*modifiers)();                                    // kMod... bits
    // A question: 0 for the first answer.
    int16_t (*ask)(const char* text, const char* first, const char* second);
    // A popup menu: the chosen item from 1, else 0 or below.
    int16_t (*popup)(const char* const* items, int16_t count, int16_t x, int16_t y);
    // Edits the buffer (max_length + 1 bytes) in place over the rectangle.
    void (*edit_text)(char* buffer, const ClassicRect& rect, int16_t max_length);
    // The device renames the file on disk: above 0 when it did.
    int32_t (*rename_on_disk)(AudioFileRecord* file, const char* name);
    // The components of the file's path from the root down, at most 32 of at most 31
    // characters each.
    std::vector<std::string> (*path_components)(AudioFileRecord* file);
    // Starts a program from its argument words, without a shell: 0 when it started.
    int (*start_program)(const std::vector<std::string>& argv);
    // The host folder of a stored folder path (empty when it has none).
    std::string (*host_folder)(const std::string& folder);
    bool (*is_running)();
    const char* (*undo_name)(int16_t index);
    void (*set_edit_menu)(int16_t bits, const char* text);
    void (*set_undo_text)(const char* name, int16_t mode);
    const char* (*setup_text)(int16_t number);
    // The offline-processing undo toggle that runs ahead of the pool's undo.
    void (*offline_undo)();
    // A file usable in the engine (reopened after the question when missing): 1.
    int16_t (*ensure_file_open)(AudioFileRecord* file);
    int16_t (*build_overview)(AudioFileRecord* file);
    // Previews a segment from a frame, mode 0 from there, 1 the whole segment.
    void (*preview)(AudioSegment* segment, int32_t from, int16_t mode);
    // The drag of a row's rectangle: the window under its final top-left (null for none) and
    // the mouse there in that window's coordinates.
    ChildWindow* (*drag_rect)(const ClassicRect& rect, int32_t mode, ClassicPoint* mouse);
    // Drops the segment in an arrangement window at a point there: 1 when placed.
    int16_t (*drop_on_arrangement)(ChildWindow* target, AudioSegment* segment, ClassicPoint mouse, int16_t key);
    // Follows the mouse in a range bar until the release: each x (relative to the bar) is
    // handed to the callback.
    void (*track_range)(int32_t mode, const ClassicRect& bar, void (*moved)(int16_t x, void* user), void* user);
    // The mouse x in the window.
    int16_t (*mouse_x)();
    void (*set_arrangement_redraw)(int16_t bits);
    // Redraws every window of a type mask.
    void (*redraw_windows)(int32_t mask);
    // Sends a window command to every document window of a type mask except one.
    void (*command_windows)(int32_t mask, ChildWindow* except, int16_t code);
    // Reopens a file in the engine: 1 when it succeeded; the device's player around it.
    int16_t (*reopen_file)(AudioFileRecord* file);
    void (*suspend_player)(int16_t key);
    void (*resume_player)(int16_t key);
    int32_t (*min_frames)(int16_t key);
    // In-place entries of a frame count (decimal) and of SMPTE subframes over a rectangle,
    // between limits; the value is left as typed.
    void (*edit_frames)(int32_t* value, const ClassicRect& rect, int32_t minimum, int32_t maximum);
    void (*edit_subframes)(int32_t* value, const ClassicRect& rect, int32_t minimum, int32_t maximum);
};
extern PoolCommandLinks pool_command_links;
void reset_pool_command_links();

// A command of the audio file commands delivered to the audio devices at once.
void send_pool_command_to_devices(int32_t command);

// The dispatcher; 1 always (a refusal is shown, not returned).
int16_t pool_command(ChildWindow* window, int16_t code);
// Enables the Edit menu for the window; index -1 keeps the undo text, 0 clears it.
void pool_set_edit_menu(ChildWindow* window, int16_t index);

// Edits a segment's start (which 0) or end (1) in place by the window's time format: 1 when
// the value changed.
int16_t edit_segment_position(PoolWindowRecord* window, AudioSegment* segment, int16_t which);

// The stereo side a file's name marks: 1 L, 2 R, 0 none; with the length of the name up to
// the mark.
int16_t stereo_side(const char* name, int* prefix_length);
AudioFileRecord* find_stereo_partner(AudioFileRecord* file);
// The partner a dragged file was linked to, the link cleared; null.
AudioFileRecord* take_pool_stereo_partner(AudioFileRecord* file);

// The frame at an x in a range bar W pixels wide over a file of L frames.
int32_t range_bar_frame(int32_t x, int32_t width, int32_t length);
// The folder opener's words for the folder menu's components (empty when the list has 31 or
// more components: the menu then has no acting item).
std::vector<std::string> folder_opener_words(const std::vector<std::string>& components);
