#pragma once
// The video monitor's window: a modeless module dialog of the program's classic window layer
// that holds the player's picture, follows the song position on every frame tick, moves by
// dragging anywhere in it and offers the module's commands on its right-button menu; the
// commands and the settings dialog that act on it. Module code: the program's exports only.

#include <cstdint>

#include "platform/win/menus/menu.h"

struct ModuleRecord;

namespace videomonitor {

// What the window takes of the module's entries unit (clipview.cpp).
struct ModuleSide {
    ModuleRecord* record = nullptr;
    const char* (*text)(int16_t number) = nullptr;
    void (*update_menus)() = nullptr;
    void (*run_command)(int16_t command) = nullptr;
    plat::win::MenuId popup;
    const char* const* size_texts = nullptr;   // "200%", "100%", "50%", "25%"
};
void set_module_side(const ModuleSide& side);

// Command 1 (ask) and the program's open request (not asking unless the stored file is gone).
void open_video_window(bool ask);
// Command 2: the window closes, which closes the video and forgets its file.
void close_video_window();
// Command 3.
void toggle_window_shown();
// Command 4.
void video_settings_dialog();
// Command 5.
void toggle_title_bar();
// Command 6: the first free sound-track name beside the song's audio files, nothing more.
void find_sound_track_name();
// Command 7: a wave file and the video file to make with it, both folders remembered, nothing
// more.
void ask_for_new_sound_track();
// term_module: the window procedure put back and the window closed.
void end_video_window();

bool video_is_open();
bool video_window_shown();

}  // namespace videomonitor
