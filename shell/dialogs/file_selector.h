#pragma once
// The classic file selector over the platform's open and save dialogs, and the folders
// remembered per file extension.
//
// file_dialog builds the dialog's filter list from the caller's texts (each a description
// with its pattern in parentheses, or a shell text number), adds a combined entry for all
// types in the open modes, starts in the folder remembered for the first filter's extension
// and, after a choice, gives the chosen path the chosen type's extension and remembers its
// folder. Without filters it chooses a folder.
//
// The remembered folders are (extension, folder) pairs, loaded at start-up from the registry
// key "Directories" beside the settings key (one text value per extension) and written back
// at shut-down. The key is shared with the view framework's file selector, which stores its
// texts with a terminating zero: values are read with or without one.
// User-interface thread only.

#include <cstdint>
#include "platform/base/export.h"
#include "platform/win/dialogs/file_dialog.h"

inline constexpr const char* kDirectoriesKey = "Software\\Korvanell\\Lumora ORB\\Directories";
// The settings value of the enlarged selector (read and written only where the system's
// dialogs cannot be resized).
inline constexpr const char* kLargeOpenSave = "LargeOpenSave";

inline constexpr int kExtensionSize = 4;
inline constexpr int kFolderSize = 249;
inline constexpr int kSelectorPathSize = 260;

struct RememberedFolder {
    char extension[kExtensionSize];  // at most 3 characters, compared without regard to case
    char folder[kFolderSize];        // without its final backslash
};

// The table, from load_remembered_folders to save_remembered_folders.
extern RememberedFolder* remembered_folders;
extern int32_t remembered_folder_count;

// Selector settings.
extern int16_t selector_large_mode;         // the LargeOpenSave setting
extern int16_t selector_save_mode;          // 1 while a folder-mode run is under way
extern char selector_chosen_folder[kSelectorPathSize];
extern char last_song_name[kSelectorPathSize];
// The "Initial Directory" setting, updated after each choice.
extern char initial_directory[kSelectorPathSize];

// Modes (low byte); in mode 2 the high byte gives extra result room in 256-byte units.
enum SelectorMode : int16_t {
    kSelectFolder = 0,  // save mode: a folder, or with filters a file to save
    kSelectOpen = 1,
    kSelectSeveral = 2,
};

// path: in the start path or pattern, out the choice (at least 260 bytes; in mode 2 the
// result buffer's size). filters: text pointers or shell text numbers ended by null (the
// array must be writable: numbers are replaced by their texts, and a "*" pattern of the
// start path replaces the first entry); null chooses a folder. first_filter is 1-based.
// Answers 0 cancelled, -1 failure, else the chosen filter index or, with a type mask, the
// chosen type bit.
int16_t file_dialog(char* path, const char** filters, int16_t first_filter, int16_t type_mask, int16_t mode,
                    const char* title);

// The caller's panel for the next run: its hook (the child dialog's procedure, which passes
// what it does not take to default_selector_hook) and template number of the language module.
void set_selector_hook(plat::win::OfnHookProc hook);
void set_selector_template(int16_t template_number);
int16_t selector_template();
// The selector's own hook; every caller's hook calls it last.
intptr_t default_selector_hook(plat::win::WinId dialog, uint32_t message, uintptr_t wp, intptr_t lp);

// Exported for loadable modules.
// The folder remembered for an extension ("wav") or for a path's extension, or null.
LUMISEL_EXPORT_C const char* get_ext_directory(const char* path);
// Remembers the path's folder for the path's extension.
LUMISEL_EXPORT_C void set_ext_directory(const char* path);

void load_remembered_folders();
void save_remembered_folders();

// Splits at the last colon or backslash: folder up to and including it, name after it; either
// output may be null; sizes kSelectorPathSize. Answers the separator's index, -1 without one.
int split_path(char* folder, char* name, const char* path);
int16_t file_readable(const char* path);
int16_t has_extension(const char* path, const char* extension);
// The characters after the path's last ".", or null.
const char* extension_of(const char* path);
