#pragma once
// The pointer, keyboard and drop services of the classic layer. It runs no drag loop of its
// own: a handler that follows the mouse polls the buttons and the position in a loop, and
// every poll keeps the program alive (deferred calls, framework notifications, the shared
// mouse position). Here too: the classic double-click and drag tests, the 16 ms clock, the
// wait and arrow cursors, the record of the message being handled, the menu tracking state,
// files dropped on the frame, and the keyboard hook that decides for every key whether a
// focused control or the program's own key handling gets it. User-interface thread only.
//
// Button bits of the polls: 1 the primary button, 2 the secondary one; with swapped buttons
// the physical right button gives 1 and the left one 2.

#include <cstdint>
#include "framework/ui/windows/classic_window.h"
#include "platform/gfx/types.h"
#include "platform/win/types.h"

// The last position read by update_mouse_pos, client coordinates of the current event window.
extern int16_t shared_mouse_x;
extern int16_t shared_mouse_y;
extern int16_t last_buttons;        // the last non-zero button bits of a poll
extern int16_t buttons_swapped;     // read at start-up
// -1 undecided (every press sets it), 1 single, 2 double.
extern int16_t double_click_state;
extern int16_t click_count;
extern plat::gfx::IconId client_cursor;
// The message being handled (its window is the current event window).
extern uintptr_t recorded_wparam;
extern intptr_t recorded_lparam;
// Bit 24 of the last key message the keyboard hook saw: 0x100 or 0.
extern int16_t extended_key_flag;
// Set at start-up: framework windows take the keys they handle themselves.
extern int32_t framework_key_test;

// ---- polling
// Makes the framework's idle step (its drag and tracking loops) poll as poll_step does.
void install_pointer_polls();
// Runs the deferred calls, yields, delivers the deferred changes, updates the shared mouse
// position and reads the buttons; 1 while one is held.
int16_t poll_step(int16_t drain);
int16_t mouse_held();
int16_t poll_mouse_buttons2();
// The held buttons; with drain and Alt held, the waiting key and mouse messages are dropped.
int16_t read_buttons(int16_t drain);
void wait_mouse_release();
// The 16 ms clock, and a busy wait of n of its periods.
uint32_t tick_16ms();
void delay_ticks(int16_t n);
// pair[0] = y, pair[1] = x in client coordinates of the current event window (or of the front
// document window); 0 with (0, 0) while interaction is suspended or without a window.
int16_t read_mouse_pos(int16_t pair[2]);
// The same for where a mouse button last came up.
int16_t read_release_pos(int16_t pair[2]);
void get_mouse_pos(int16_t* x, int16_t* y);
void update_mouse_pos();
// rect: left, top, right, bottom, edges included.
bool mouse_in_rect(const int16_t rect[4]);
// pair[0] = x, pair[1] = y in the window's client coordinates.
void cursor_in_window(plat::win::WinId window, int16_t pair[2]);

// ---- click and drag tests
int16_t check_double_click();
// start: x in the high 16 bits, y in the low 16 bits.
int16_t drag_started(int32_t start);
int16_t next_click_count();
// The framework's value entry sets the state of its click.
void set_click_state(ClickState state);

// ---- cursors
void set_wait_cursor();
void begin_wait();
void set_arrow_cursor();
void end_wait();
void set_cursor_in_client(plat::gfx::IconId cursor);
void set_focus(plat::win::WinId window);
plat::win::WinId get_focus();

// ---- messages and menus
void record_message(plat::win::WinId window, uintptr_t wParam, intptr_t lParam);
// WM_MENUSELECT: menu is the menu handle of the message (0 when the menu closes).
void menu_select(plat::win::WinId window, uintptr_t wParam, intptr_t menu);
// The open event of a dialog as it starts: -1 accepted, 1 refused (state 0x80 set).
int16_t dialog_open_event(plat::win::WinId window, uintptr_t wParam, intptr_t lParam,
                          ChildWindow* child);
void draw_size_box(ChildWindow* window);

// ---- dropped files
void drop_files(uintptr_t drop);
// The classic window under a point of the MDI client, or null.
ChildWindow* window_at_drop_point(plat::win::Point point);

// ---- keyboard
void install_keyboard_hook();
bool remove_keyboard_hook();
intptr_t keyboard_hook(int code, uintptr_t virtualKey, intptr_t keyData);
int16_t keyboard_focus_test();
