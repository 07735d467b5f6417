#pragma once
// The shell values and window-layer operations that the event services (keys, pointer,
// window procedures, the application seam) use and that the program start-up, the child
// windows and the language texts own and define. Declared here so that the event services
// build on their own; the start-up's headers take their place.

#include <cstdint>
#include "framework/ui/windows/classic_window.h"
#include "platform/win/types.h"

// ---- program start-up and main loop

extern int16_t modal_state;            // a menu, message box or text entry is up, or in the background
extern int16_t interaction_suspended;  // clicks are not dispatched, the cursor is left alone
extern int16_t ticks_suppressed;       // the frame timer skips the window tick
extern int16_t current_message;        // id of the last message taken from the queue
extern int16_t app_active;             // set and cleared by WM_ACTIVATEAPP
extern plat::win::WinId frame_window;
extern plat::win::WinId mdi_client;
// The deferred-call runner slot (null until the audio side installs it).
extern void (*deferred_call_runner)();
// Painting deferred to one window: the paint of every other document window is skipped and
// the last skipped one remembered, to be invalidated when deferred painting ends.
extern plat::win::WinId deferred_paint_window;
extern plat::win::WinId skipped_paint_window;
// One step of the main loop: takes and dispatches one message inside the exception frame;
// 0 on the request to quit.
int16_t main_loop_step();

// ---- child windows and window events

// The window handle of a record waiting to be bound to the window being created.
inline constexpr plat::win::WinId kWaitingWindow{0xFFFFFFFFu};
// Heads of the three window lists, front window first.
extern ChildWindow* document_windows;
extern ChildWindow* modeless_dialogs;
extern ChildWindow* modal_dialogs;
// The window whose event is handled, or whose message was recorded last.
extern plat::win::WinId current_event_window;
// The mouse position handed to the tick event, client coordinates.
extern int16_t tick_mouse_x;
extern int16_t tick_mouse_y;

ChildWindow* find_window(plat::win::WinId window);
ChildWindow* find_window_of_type(int32_t mask);
int16_t send_window_event(ChildWindow* window, int16_t event);
void show_window_front(ChildWindow* window);
int16_t activate_window(ChildWindow* window);
int16_t deactivate_window(ChildWindow* window);
// WM_SYSCOMMAND and the frame's commands 1 to 100 for a document window: the close codes,
// the default size, the maximise bookkeeping; 0 for commands it leaves to the system.
intptr_t window_command(ChildWindow* window, uintptr_t command);
// The close request that close_wind posts (close code 1025, 1026 or 1027), as the window
// command runs it: the question for 1027, then the close.
intptr_t close_request(ChildWindow* window, int16_t code);
// Asks the dialog with the close event (0x402) and destroys it; 0 when it refused.
int16_t destroy_dialog_window(ChildWindow* dialog);
void push_draw_target();
void pop_draw_target();
void set_draw_target(plat::win::WinId window);
void release_draw_target(plat::win::WinId window);

// ---- language texts

struct TextBlock;
TextBlock* load_text_block(int32_t first);
const char* block_text(const TextBlock* block, int32_t n);
void free_text_block(TextBlock* block);
const char* common_text(int32_t n);
