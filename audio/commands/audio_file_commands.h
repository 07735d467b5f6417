#pragma once
// The audio file commands of the audio menus and the pool window's device menus. The menus
// queue a command code 26735..26778 as an output event (target 1, kind 1 or, delivered at
// once, kind 0x8001); every device of the registry listens with device_menu_hook, which
// carries the command out for that device and its pool window. Main thread only.

#include <cstdint>

#include "audio/files/audio_range_copy.h"

struct ChildWindow;
struct DeferredEvent;
struct DeviceRecord;
struct TrackRecord;
struct AudioFileRecord;

constexpr int16_t kFirstFileCommand = 26735;
constexpr int16_t kLastFileCommand = 26778;
constexpr uint16_t kFileMenuEvent = 1;         // event kinds
constexpr uint16_t kFileMenuCall = 2;
constexpr uint32_t kFileMenuTarget = 1;

constexpr int16_t kTextNoUnusedFiles = 20892;
constexpr int16_t kTextRemoveUnusedFiles = 20680;
constexpr int16_t kTextRemoveFilesYes = 20681;
constexpr int16_t kTextRemoveNo = 20682;
constexpr int16_t kTextRemoveUnusedSegments = 20765;
constexpr int16_t kTextYes = 20704;
constexpr int16_t kTextNothingSelected = 20762;
constexpr int16_t kTextBuildOverviews = 20756;
constexpr int16_t kTextBuildOverviewsYes = 20757;
constexpr int16_t kTextAudioSuspendOff = 20770;
constexpr int16_t kTextPartNotAudio = 20771;
constexpr int16_t kTextNothingSelectedInPool = 20773;
constexpr int16_t kCommonTextNotAvailable = 18;
constexpr int16_t kPoolNotification = 11237;
constexpr int16_t kPoolCommandNewSegment = 31460;
constexpr int32_t kPoolAndEventWindows = 0x3000;
constexpr int32_t kPoolNotifiedWindows = 0x3002;

// What the commands need of the windows, the shell and the units that come later.
struct AudioFileCommandLinks {
    // A question with two answer texts: 0 for the first answer (stand-in: the second).
    int16_t (*ask)(int16_t text, int16_t first, int16_t second) = [](int16_t, int16_t, int16_t) { return int16_t{1}; };
    bool (*ctrl_held)() = [] { return false; };
    bool (*alt_held)() = [] { return false; };
    void (*wait_cursor)(bool on) = [](bool) {};
    // The audio menu's check marks (item 7 the overview option, 6 the second option).
    void (*check_audio_menu_item)(int16_t item, bool on) = [](int16_t, bool) {};
    // Overviews of every device's files built: missing ones, with stale too the outdated
    // ones; the number built (stand-in: none).
    int16_t (*build_missing_overviews)(bool stale_too) = [](bool) { return int16_t{0}; };
    void (*set_arrangement_redraw)() = [] {};
    const char* (*common_text)(int16_t number) = [](int16_t) { return ""; };
    // The pool window's own operations: a recount of its panes, its undo name, a pool
    // command run in it (stand-ins: nothing; 0).
    void (*recount_pool_panes)(ChildWindow* window) = [](ChildWindow*) {};
    void (*set_pool_undo_name)(ChildWindow* window, int16_t index) = [](ChildWindow*, int16_t) {};
    int16_t (*pool_command)(ChildWindow* window, int16_t code) = [](ChildWindow*, int16_t) { return int16_t{0}; };
    // Importing audio files for a device, making a file usable in the engine, saving a copy
    // of a file's audio (the audio file copy's), the external wave editor (stand-ins:
    // refused, 0).
    void (*import_audio_files)(int16_t key) = [](int16_t) {};
    int16_t (*ensure_audio_file_open)(AudioFileRecord* file) = [](AudioFileRecord*) { return int16_t{0}; };
    int16_t (*save_audio_file_copy)(AudioFileRecord* file) = [](AudioFileRecord* file) {
        return ::save_audio_file_copy(file) != nullptr ? int16_t{1} : int16_t{0};
    };
    int16_t (*open_in_wave_editor)(void* entry, int16_t mode) = [](void*, int16_t) { return int16_t{0}; };
    // The shell's audio-suspend option (setting "AudioSuspend").
    bool (*audio_suspend_on)() = [] { return true; };
    // The first selected part of the current arrangement, or null.
    TrackRecord* (*first_selected_part)() = nullptr;
};
extern AudioFileCommandLinks audio_file_command_links;
void reset_audio_file_command_links();

// Adds the device's hook to the output-event listeners: 1, or 0 without memory.
int16_t register_device_menu_hook(DeviceRecord* device);
void device_menu_hook(const DeferredEvent* event, void* device);
// The command for the device; codes outside 26735..26778 are ignored. 1 when it was carried
// out, 0 when it was refused or ignored.
int16_t audio_file_menu_command(DeviceRecord* device, int16_t code, const char* text);
int16_t edit_in_wave_editor();
// The first selected entry of the device's pool in display order (a file, or a segment of a
// listed file), or null.
void* first_selected_pool_entry(int16_t key);
