#pragma once
// The style player's file commands, one entry for the panel (the style record's
// fileCommandFn): style arrangements (*.arr) in and out of the style slots, style set files
// (*.stx), and the style settings (DEF.XET next to the program, *.xet). Each command asks for
// its file through the file selectors and reports what went wrong in a warning box.
// User-interface thread only.

#include <cstdint>

#include "sequencer/style/style_state.h"

// Numbered texts of the song message block.
constexpr int32_t kTextChooseStyleSettings = 15553;   // selector title: an *.xet file to load
constexpr int32_t kTextSaveStyleSettings = 15554;     // selector title: an *.xet file to save
constexpr int32_t kTextSongSlotNotStyle = 15555;      // a song slot given to a save to its own file
constexpr int32_t kTextReplaceStyleFile = 15556;      // question before the style's file is replaced
constexpr int32_t kTextSaveStyleAs = 15557;           // selector title: an *.arr file to save
constexpr int32_t kTextStyleFileNotOpened = 15558;    // the *.arr file could not be opened
constexpr int32_t kTextChooseStyle = 15564;           // selector title: an *.arr file to load
constexpr int32_t kTextChooseStyleSet = 15565;        // selector title: an *.stx file to load
constexpr int32_t kTextSaveStyleSet = 15566;          // selector title: an *.stx file to save
constexpr int32_t kTextReplaceButton = 15460, kTextCancelButton = 15465;
constexpr int32_t kTextStyleFileWriteFailed = 15505;

// The record the panel hands over: its first field is the program table the settings
// commands read into (null: the table in use).
struct StyleTableHolder {
    StyleProgramTable* table;
};

// Commands: action 0 loads, 1 saves the style set, 2 saves a style to its own file and 3 (or
// more) saves it under a chosen name. The selector is the style slot (-1 the first free one),
// 1 for the style set; from kStyleSettingsSelector on the settings: action 0 with an even
// selector loads DEF.XET, with an odd one a chosen *.xet file; other actions save an *.xet.
constexpr int16_t kStyleSetSelector = 1;
constexpr int16_t kStyleSettingsSelector = 256;
constexpr int16_t kStyleSaveToOwnFile = 2, kStyleSaveAs = 3;
int16_t style_file_command(int16_t action, int16_t selector, void* holder);

// The commands themselves, each with its dialogs.
// Chooses an *.arr file and loads it into the slot (-1 as for style_load_slot; the transport
// stops first when the slot is the current style's while running): the slot, or -1.
int16_t load_style_arrangement(int16_t slot);
// 1 written; 0 refused, cancelled or not written (after a warning).
int16_t save_style_arrangement(int16_t slot, int16_t action);
// 0 nothing to save or cancelled, 1 written.
int16_t save_style_set();
// The number of style arrangements loaded from a chosen *.stx file.
int16_t load_style_set();

// The file selectors the commands use: a path (at least 260 bytes) in and out, the pattern
// ("*.arr") and the title; the choice, or 0 when cancelled. The shell's selectors unless a
// test puts its own.
struct StyleFileSelectors {
    int16_t (*open)(char* path, const char* pattern, const char* title);
    int16_t (*save)(char* path, const char* pattern, const char* title);
};
extern StyleFileSelectors style_file_selectors;
