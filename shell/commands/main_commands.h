#pragma once
// The main command dispatcher: every menu command and accelerator of the frame (ids 101 to
// 8999) either runs an operation here, calls the subsystem that owns it through the command
// links, or becomes a command event for the front document window. Ids it does not handle
// (and some it does) go on to the frame's default procedure.

#include <cstdint>
#include "framework/ui/windows/classic_window.h"
#include "platform/win/types.h"

// The owners of the commands that live above the shell. A null entry takes what the shell
// carries out itself (the video monitor module, the audio device of the device registry, the
// song's current arrangement, the File menu's operations), else the least form of the owner
// in shell/start/pending_services.h.
struct MainCommandLinks {
    // Song files
    void (*open_file)() = nullptr;                      // 102, asks for the file
    void (*save_file)(int16_t id) = nullptr;            // 104, 105, 110, 121
    void (*revert_song)() = nullptr;                    // 106
    int16_t (*load_by_type)(int16_t type) = nullptr;    // loads the song file path by its type
    void (*set_song_path)(const char* path) = nullptr;  // the song file path
    void (*clear_song_name)() = nullptr;                // name and path of the song
    void (*import_midi_file)() = nullptr;               // 120, asks for the file
    // Imports the song file path as a Standard MIDI File into a free arrangement slot.
    void (*import_midi_into_free_slot)() = nullptr;
    int16_t (*recording)() = nullptr;                   // 1 while recording
    // Audio side
    void (*open_audio_event_window)() = nullptr;        // 122
    void (*audio_device_command)(int16_t id) = nullptr; // device message 268 with the id
    int16_t (*audio_system_on)() = nullptr;
    void (*audio_system_command_126)() = nullptr;
    void (*import_loop_file)() = nullptr;               // 127
    void (*import_track_file)() = nullptr;              // 128
    // The name of instrument slot 0..3 (null or empty when the slot has none).
    const char* (*instrument_name)(int16_t slot) = nullptr;
    void (*open_instrument_editor)(int16_t slot) = nullptr;
    // Video monitor: its process function with the menu code, and whether a file is set.
    void (*video_command)(int16_t code) = nullptr;
    int16_t (*video_file_set)() = nullptr;
    int16_t (*video_toolbar_shown)() = nullptr;
    // Track classes and editors
    int16_t (*count_selected_tracks)(int16_t class_mask) = nullptr;
    void (*open_editor)(int16_t type) = nullptr;
    // 210: the track class of the current arrangement's first selected part, else of its
    // first selected track (0: none), and that class's own editor.
    int16_t (*selected_track_class)() = nullptr;
    void (*open_class_editor)(int16_t track_class) = nullptr;
    void (*open_mastertrack_editor)() = nullptr;        // 220
    void (*apply_play_parameters)() = nullptr;          // 421
    void (*open_midi_mixer_window)() = nullptr;         // 217 with the framework's mixer
    void (*open_template_dialog)(int16_t id, int32_t type) = nullptr;  // 217, 514, 515
    void (*part_background_dialog)() = nullptr;         // 501
    void (*apply_sync_setup)() = nullptr;               // 552
    // The current arrangement's settings (null or -1 without one).
    int16_t (*current_arrangement)() = nullptr;
    uint16_t* (*arrangement_flag_word)() = nullptr;      // 553
    uint8_t* (*arrangement_settings_byte)() = nullptr;   // 554, bit 0x80
    void (*select_arrangement)(int16_t slot) = nullptr;
    ChildWindow* (*open_arrangement_window)(int16_t slot) = nullptr;
    // The follow-song callback an editor registered, called with the song position; false
    // when none is registered.
    bool (*run_follow_hook)(int32_t position) = nullptr;
    void (*show_framework_window)(ChildWindow* window) = nullptr;  // the controller's showWindow
    void (*about_box)() = nullptr;                                 // 999
    void (*open_style_panel)() = nullptr;                          // 226
};
void set_main_command_links(const MainCommandLinks& links);
const MainCommandLinks& main_command_links();
// Device message 268 with the command id to the audio device of the registry (none: nothing).
void audio_device_command(int16_t id);

// The frame's command hook (message 1001).
int16_t dispatch_command(int16_t message, int16_t id, plat::win::WinId frame);
// The least-form name the start-up's hook calls.
int16_t main_command(int16_t message, int16_t id, plat::win::WinId frame);

// Program-run options the menu toggles.
extern int16_t option_551;
extern int16_t window_choice;      // 0..2 for 506..508

// Small routines for the score editor.
void* score_alloc(int32_t n);
int16_t score_free(void* block);
void** score_alloc_handle(int32_t n);
int16_t score_free_handle(void** handle);
int16_t score_resize_handle(void** handle, int32_t n);
int16_t always_false();
