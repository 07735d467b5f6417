#pragma once
// The shell's program-wide values: what the start-up reads about the platform, the frame and
// its document area, the flags the window layer shares (a menu or box is up, a window is being
// made or closed, ticks are off), and the seven hook slots through which the window layer
// calls the shell's own sequences. The program title lives with the framework's message
// boxes (program_title, set_program_title), which caption every box with it.
// User-interface thread only.

#include <cstdint>
#include <string>
#include "platform/base/export.h"
#include "platform/win/types.h"

struct TmTimeRecord;

// The product name that the program title starts with.
inline constexpr const char* kProductName = "Lumora";

// On NT the major version number; on the 9x kind 95 below minor 10, else 98.
extern int16_t windows_version;
// Exported for loadable modules: non-zero on NT; the real-time extension's time record.
LUMISEL_EXPORT_C int winNT;
LUMISEL_EXPORT_C TmTimeRecord* glbtm;

extern plat::win::WinId frame_window;
extern plat::win::WinId mdi_client;
extern uintptr_t program_instance;
// The command-line text kept for the start-up sequence (null when none).
extern char* command_line_file;
extern int16_t audio_off_at_start;   // Shift was held at start: audio stays off
extern int16_t app_active;           // WM_ACTIVATEAPP's last wParam
extern int16_t modal_state;          // a menu, box or text entry is up, or the program is in the background
extern int16_t interaction_suspended;// a window is being made or closed, a menu is tracked
extern int16_t ticks_suppressed;     // the frame timer skips the window tick
extern int16_t current_message;      // id of the last message taken from the queue
extern int16_t shutting_down;        // the shut-down has begun
extern int16_t printing;             // a print job runs
extern int16_t text_entry_running;   // the in-place text entry is up
extern int16_t drag_full_windows;    // windows are dragged with their contents

// The hook slots, filled once before the message loop starts.
struct ShellHooks {
    int16_t (*startup)();
    int16_t (*command)(int16_t message, int16_t id, plat::win::WinId frame);
    void (*after_activate)();
    void (*after_create)(plat::win::WinId window);
    // Called when a classic dialog's run has ended and its record is freed; null: none.
    void (*after_dialog)();
    void (*resume)();
    void (*suspend)();
    void (*shutdown)();
};
extern ShellHooks shell_hooks;

// The deferred-call runner of the frame tick (installed by the audio side's start), or null.
extern void (*deferred_call_runner)();

// Screen figures of update_screen_metrics.
struct ScreenMetrics {
    int16_t width, height;               // the screen (all monitors when more than one)
    int16_t max_client_width, max_client_height;   // largest client size of a child window
    int16_t default_width, default_height;         // default size of a new child window
    int16_t screen_cx, screen_cy, screen_cy_less_118, menu_height, caption_height;
    int16_t side_bar_width;              // two thirds of the caption height
    int16_t monitors;
};
extern ScreenMetrics screen_metrics;
// The size of a maximised child: the frame's client size less the frame borders.
extern int16_t maximised_child_width, maximised_child_height;

// The window layer's, the loop's and the texts' operations, which the event services use
// beside these values.
#include "shell/windows/child_windows.h"
#include "shell/start/main_loop.h"
#include "shell/start/texts.h"

// The window handle of a record waiting to be bound to the window being created.
inline constexpr plat::win::WinId kWaitingWindow = ChildWindow::kPendingWindow;
