#pragma once
// The default song files beside the program: "def.all", a whole song, or else "def.arr" (the
// first arrangement), "def.set" (the song settings) and "def.drm" (the drum map). The
// start-up sequence reads them into the empty song when no file was named to open. Each may
// be missing, and a missing one is skipped without a word: the model's built-in state stays.
// The program installs none of them; they are the user's own.
//
// Main thread only; the files go through the song files' context and stream.

#include <cstdint>
#include <string>

inline constexpr char kDefaultSongFile[] = "def.all";
inline constexpr char kDefaultArrangementFile[] = "def.arr";
inline constexpr char kDefaultSettingsFile[] = "def.set";
inline constexpr char kDefaultDrumMapFile[] = "def.drm";

// The song loader's progress word; its top bit is set while the default files load.
extern uint16_t song_load_progress;
inline constexpr uint16_t kLoadingDefaultFiles = 0x8000;

// What the loader asks of the layers above; null entries take the defaults (the platform's
// program folder) or do nothing.
struct DefaultFilesLink {
    std::string (*program_folder)();         // with its trailing backslash
    void (*set_song_name)(const char* path); // the file menu's path of the current song
};
extern DefaultFilesLink default_files_link;
void reset_default_files_link();

// Cuts path (kSongPathLength + 1 characters) after its last '\' or ':', or to nothing when it
// has neither, and appends name. A result longer than the path may be leaves it empty, so
// that no other file than the one named is opened.
void replace_file_name(char* path, const char* name);
// 1 when "def.all" or "def.arr" was loaded, else 0.
int16_t load_default_files();
