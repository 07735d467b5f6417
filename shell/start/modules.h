#pragma once
// The module interface: finding, checking, loading, driving and unloading the program's
// loadable modules, the video monitor's settings (exported, and carried by the song in the
// chunk "J300"), and the program's exports for modules (shell/start/module_record.h).
//
// This build knows one module, the video monitor "clipview.dll" beside the program. It is
// accepted when its version description contains "Korvanell Module:" (its display name is
// the text two characters after the first colon) and loaded through the shell's
// version-checked loader, which refuses a product version other than the program's.

#include <cstdint>
#include <string>
#include "shell/start/module_record.h"

inline constexpr const char* kVideoModuleFile = "clipview.dll";
inline constexpr const char* kModulePrefix = "Korvanell Module:";
inline constexpr const char* kClipViewName = "Clip View Monitor";
inline constexpr const char* kAviMonitorName = "VOZ Arivizi";
inline constexpr int16_t kVideoWindowKey = 10;
inline constexpr int kMissingModuleText = 10264; // shell text after the searched path
inline constexpr int kMonitorsExcludeText = 10306; // shell text, formatted with the other's name
inline constexpr int kClipviewChunkSize = 288;    // bytes of the "J300" record

// The module table: this build holds one record, and the count of modules found.
inline constexpr int kModuleSlots = 1;
extern ModuleRecord module_table[kModuleSlots];
extern int16_t module_count;
// The resource instance of the module whose process entry runs; null otherwise.
extern plat::ModuleRef current_module_resource;

// What the module interface asks of the rest of the shell: the program title and texts,
// the version-checked loader, the warning box, repainting, the cursors and the menu. The
// shell fills it at start-up; every entry may stay null (no text, no box, no load).
struct ModuleShell {
    const char* (*program_title)() = nullptr;
    std::string (*shell_text)(int number) = nullptr;
    // Loads a module file only when its product version's major and minor numbers equal
    // the program's (after its own warning otherwise); null when it did not load.
    plat::ModuleRef (*load_versioned_library)(const char* path) = nullptr;
    void (*show_warning)(const char* text) = nullptr;        // the warning box, program title caption
    void (*repaint_windows_of_type)(int16_t type) = nullptr; // every child window of that type
    void (*wait_cursor)() = nullptr;
    void (*arrow_cursor)() = nullptr;
    void (*video_settings_changed)() = nullptr;              // sets the switch, refreshes the menu
};
void set_module_shell(const ModuleShell& shell);

// Resets the table to its initial record (shut-down, tests).
void reset_module_table();

// Start-up: registers the "J300" handler, finds "clipview.dll" in the program folder,
// checks and loads it. 1, or 0 after the error box (the start-up sequence stops).
int find_video_module();
// The version description's name of a module file: 1 with the name (at most 31
// characters), or 0 when the file is no module of this maker.
int module_description(const char* path, char* name);
int load_module(int index);
int unload_module(int index);
int16_t open_module_window(int16_t window_key, int16_t argument, void* pointer);
int16_t module_menu_command(int16_t command_id);
int module_loaded(const char* name);
int video_monitor_loaded();
int avi_monitor_loaded();
const char* module_display_name(int index);
void unload_video_monitors();
void* module_entry(const char* library_name, const char* entry_name);
bool video_file_set();
bool video_toolbar_shown();

// The "J300" chunk's callbacks (the song-chunk handler table).
int clipview_chunk_size(int16_t* mode, int16_t* count, int32_t* size);
int clipview_chunk_write(int16_t index, uint8_t* buffer, int32_t size);
int clipview_chunk_read(int16_t version, int16_t index, uint8_t* buffer, int32_t size);
