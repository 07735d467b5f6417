#pragma once
// The program's own settings in the registry of the local machine, under one key, read and
// written by number through settings_io, and the registry functions that other units use for
// the few values they keep under the same key themselves.
//
// The store never fails loudly: a value that is missing, of the wrong type or size, or out of
// its range leaves the caller's default in place, and a failed write is dropped. So a damaged
// store costs a setting, never the start of the program. User-interface thread only.

#include <cstdint>
#include "platform/win/types.h"
#include "shell/start/system_services.h"  // kSettingsKey, the key of these settings

// Registry value types the callers pass (classic numbers).
inline constexpr uint32_t kRegText = 1;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;

// All on the local machine; subkey is a full key path. 1 on success, else 0.
// Reads at most size bytes; the value's type is not checked.
int16_t registry_read(const char* subkey, const char* name, void* buffer, uint32_t size);
// Creates the key when missing and sets the value.
int16_t registry_write(const char* subkey, const char* name, const void* data, uint32_t size, uint32_t type);
int16_t registry_write_binary(const char* subkey, const char* name, const void* data, uint32_t size);
int16_t registry_write_dword(const char* subkey, const char* name, uint32_t number);
// Stored without the terminating zero.
int16_t registry_write_string(const char* subkey, const char* name, const char* text);
// 1 when the key exists and its number of values was read.
int16_t registry_value_count(const char* subkey, uint32_t* count);

// Settings codes of settings_io.
enum SettingsCode : int16_t {
    kSettingsFrame = 0,           // "FRAMEX" ... "FRAMEState"
    kSettingsTransport = 1,       // "TRANSPORTX", "TRANSPORTY", "TRANSPORTState"
    kSettingsRecentFiles = 3,     // "1" ... "8"
    kSettingsInitialFolder = 4,   // "Initial Directory"
    kSettingsPartBackground = 7,  // "Partbackground"
    kSettingsDarkRulers = 8,
    kSettingsWaveEditor = 11,
    kSettingsSegmentRange = 12,
    kSettingsAudioSuspend = 14,
    kSettingsEditorColour = 15,
    kSettingsNumLockOnEdit = 17,
    kSettingsBackgroundColour = 19,
};

// The window group's record: x, y, width, height (outer rectangle, parent coordinates).
// Stored states: 3 maximised, 2 minimised, 5 visible, 0 hidden.
struct WindowPlaceRecord {
    int16_t x, y, width, height;
};

// The recent-file record of code 3: the owner's count, then eight names.
inline constexpr int kRecentFiles = 8;
inline constexpr int kRecentNameSize = 261;
struct RecentFilesRecord {
    int16_t count;
    char names[kRecentFiles][kRecentNameSize];
};
static_assert(sizeof(RecentFilesRecord) == 2 + kRecentFiles * kRecentNameSize);

// Buffer sizes of the text codes (bytes, terminator included).
inline constexpr uint32_t kInitialFolderSize = 260;
inline constexpr uint32_t kPartBackgroundSize = 256;
inline constexpr uint32_t kWaveEditorSize = 256;

// direction 0 reads, any other writes. value: the window handle (codes 0 and 1), the number
// to store (numeric codes), the loader's argument (code 7). data: the caller's record or
// buffer (codes 0, 1, 3, 4, 7, 11). Codes not listed above do nothing and answer 0.
int16_t settings_io(int16_t code, int16_t direction, intptr_t value, void* data);

// Program-wide values of code 19: whether the arrangement uses its own background colour,
// and that colour (0x00BBGGRR).
extern int16_t use_background_colour;
extern uint32_t background_colour;

// The shell's settings read at start (codes 11, 12, 14, 8, 15) and stored at exit (12, 14,
// 8, 15), and where they are kept. The background-suspend flag is code 14.
extern char wave_editor_path[kWaveEditorSize];
extern int16_t segment_range_setting;
extern int16_t dark_rulers;
extern int16_t editor_colour_setting;
void read_shell_settings();
void store_shell_settings();

// The frame's place and show state (group 0) at the end of the run; its normal rectangle,
// so that a maximised frame comes back maximised over the same restored place.
void store_frame_place();

// What code 7 calls to load the picture it read: load_part_background(file, quiet) of the
// part background; null: no picture is loaded.
struct SettingsLink {
    int16_t (*load_part_background)(const char* file, int16_t quiet) = nullptr;
};
void set_settings_link(const SettingsLink& link);
