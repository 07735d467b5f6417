#pragma once
// The program's life: the entry, the refusal of a second instance (which hands its file to
// the running one), the shell state (title, cursors, texts, settings), the window classes,
// the frame with its document area and its 40 ms timer, the application object, the start-up
// sequence that brings every subsystem up in a fixed order, the message loop, and the
// shut-down sequence that undoes the start-up:
//
//   entry -> single-instance test -> shell state -> frame -> application object
//         -> startup hook -> message loop -> (WM_CLOSE) -> shutdown hook -> frame destroyed
//         -> WM_QUIT -> application object destroyed -> exit_shell_state -> exit
//
// A failing start-up step shows its box and ends the program in order with exit code 0.
// User-interface thread only.

#include <cstdint>
#include <string>
#include "platform/base/module.h"
#include "platform/gfx/types.h"
#include "platform/win/types.h"

// The single-instance mutex; a second start hands its command-line file to the first.
inline constexpr const char* kInstanceMutex = "Lumora32";

// The name the single-instance test uses (default kInstanceMutex); empty: no test, for tests
// that run the program's life on the virtual clock.
void set_instance_name(const std::string& name);

// The program entry: seeds the random generator, reads the system version and runs the life.
int WinMain(uintptr_t instance, const char* command_line);
int shell_main(uintptr_t instance, const char* command_line);
int16_t init_shell_state();
void exit_shell_state(bool destroy_frame);
// Registers the three window classes; on a failure those registered are taken back.
bool register_window_classes();
void unregister_window_classes();

// The move cursor (resource 114) loaded with the shell state.
plat::gfx::IconId move_cursor();

int16_t startup_sequence();
void shutdown_sequence();
void open_startup_song();

// The hooks the window layer calls.
void after_activate_hook();
void after_create_hook(plat::win::WinId window);
void resume_hook();
void suspend_hook();
int16_t main_command_hook(int16_t message, int16_t id, plat::win::WinId frame);

// The program's display is started once the program knows it is the only instance, so that
// a second start shows nothing; null (tests) leaves the desktop as it is. A starter that
// answers false ends the program with exit code 1.
void set_host_display_starter(bool (*starter)());
