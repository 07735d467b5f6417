#pragma once
// The frame window and the message loop. The frame is an MDI frame whose document area holds
// the classic child windows and the toolkit's windows; its procedure routes the system's
// messages to the rest of the shell. Its timer 1 ticks every 40 ms and runs, in this order,
// the deferred calls queued one tick earlier, the tick event of every classic window that is
// not minimised, and the controller's idle pass.
// The loop takes one message at a time inside an exception frame: an exception that escapes
// a handler is written to the crash log and shown, and the loop goes on with the next message.
// User-interface thread only; the deferred-call queue has no lock for that reason.

#include <cstdint>
#include "platform/win/types.h"

inline constexpr uintptr_t kFrameTimer = 1;
inline constexpr uint32_t kFrameTickMs = 40;
inline constexpr const char* kFrameClass = "LUMORA_FRAME";
inline constexpr uint32_t kHandOverMessage = 0x8000;  // WM_APP

// ---- Deferred calls

using DeferredCall = void (*)(int32_t argument);
inline constexpr int kDeferredCalls = 32;
// Appends the call to the filling array: 1, or 0 when it holds 32 already (the call is dropped).
int16_t queue_deferred_call(DeferredCall function, int32_t argument);
// Makes the calls of the running array from the last to the first, empties it and swaps the
// arrays; nothing when called again while running.
void run_deferred_calls();
// Drops every queued call (shut-down).
void clear_deferred_calls();

// ---- The loop

void install_shell_hooks();
int run_main_loop();
// One message inside the exception frame; 0 at WM_QUIT.
int16_t main_loop_step();
int16_t pump_one_message();
// The wParam of the WM_QUIT that ended the loop.
extern int main_loop_exit_code;

// ---- The frame

intptr_t frame_window_proc(plat::win::WinId win, uint32_t msg, uintptr_t wp, intptr_t lp);
void frame_timer_tick();
void app_activation_changed(bool activating);
// Recomputes the screen figures; with a new size (WM_DISPLAYCHANGE) also resets every
// document window's size limits and keeps classic windows on the screen.
void update_screen_metrics(bool new_size);
int16_t request_program_exit();
void save_frame_and_shut_down();
// Closes every document window with the quit code; with ask, each arrangement window puts
// its close question first (Save, Discard, Keep, Cancel), so that quitting or opening a song
// loses no work unasked. 1 when all closed.
int16_t close_all_windows(bool ask);
void close_all_dialogs();
// With a window: sets ticks_suppressed and makes it the deferred-painting window; with null,
// clears both and invalidates the remembered skipped window when it still exists.
void defer_painting(plat::win::WinId window);
inline void defer_painting(std::nullptr_t) { defer_painting(plat::win::WinId{}); }
extern plat::win::WinId deferred_paint_window;
extern plat::win::WinId skipped_paint_window;
void sleep_ms(uint32_t milliseconds);
void compact_with_wait_cursor();
int16_t keep_command_line_file(const char* text);
void free_command_line_file();
// Whether the start-up hook is running (dialogs opened then skip the arrow cursor).
bool startup_hook_running();
