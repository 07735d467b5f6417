#pragma once
// The edition library's exports as the program calls them. The library lies beside the
// program as "edkit32.dll"; the shell loads it by name at start-up and takes these entries
// from it (shell/start/edition_link.h), so that a missing library stops the start with an answer
// instead of a loader error.

#include <cstdint>

extern "C" {
using Edkit32me = long (*)(long id, char* text);          // 1 keeps the main-menu entry
using Edkit32nac = long (*)();                            // audio channels
using EditionSwitch = bool (*)();                         // the true/false switches
using Edkit32gpn = void (*)(char* out);                   // additional help file name
using Edkit32gwmu = char* (*)(int id);                    // a web entry's address
using Edkit32bwm = void (*)(void* menu, unsigned long position); // menu: a MenuId's value
using Edkit32bsm = void* (*)(char** names, unsigned long* ids, unsigned long count);
}

// The library's file name, as the program loads it.
inline constexpr const char* kEditionLibraryName = "EDKIT32.DLL";

// Text numbers of the library's string table.
inline constexpr int kWebMenuTitleText = 1;
inline constexpr int kMidiMixerEntryText = 14;
// The resources the shell takes from the library.
inline constexpr int kAudioSetupDialog = 1607;
inline constexpr int kAboutPicture = 1061;
