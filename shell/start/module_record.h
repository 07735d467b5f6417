#pragma once
// What the program and its loadable modules share: the record the program keeps per module
// and hands to the module's init entry, and the program's exports that modules call. Both
// sides are built from this header; the exports have C names so that a module's imports
// resolve against the program when it is loaded.

#include <cstdint>
#include "platform/base/module.h"
#include "platform/win/menus/menu.h"

struct ModuleRecord;

extern "C" {
// The module's three entries, taken by ordinal 3, 4 and 5.
using ModuleInit = void* (*)(ModuleRecord* record); // non-null on success
using ModuleProcess = int16_t (*)(int16_t code, int16_t argument, void* pointer);
using ModuleTerm = int16_t (*)();                   // 0 refuses unloading
using ModuleTextFunction = const char* (*)(int16_t number);
}

inline constexpr uint16_t kModuleInitOrdinal = 3;
inline constexpr uint16_t kModuleProcessOrdinal = 4;
inline constexpr uint16_t kModuleTermOrdinal = 5;

// Codes of the process entry.
inline constexpr int16_t kModuleCommand = -1;   // argument: the module's menu command
inline constexpr int16_t kModuleOpenWindow = 1; // open or raise the module's window

inline constexpr int kModuleFileNameSize = 14;    // bytes, zero included
inline constexpr int kModuleDisplayNameSize = 32; // bytes, zero included

struct ModuleRecord {
    char fileName[kModuleFileNameSize];       // as found in the program folder
    char displayName[kModuleDisplayNameSize]; // from the module's version description
    int16_t windowKey;                        // set by the module's init (the video monitor: 10)
    int16_t menuBaseId;                       // command id of the first item of its submenu
    int16_t menuFlags;
    plat::win::MenuId subMenu;                // stays null: no submenu is added
    plat::ModuleRef instance;                 // while loaded
    plat::ModuleRef resourceInstance;         // set by init: where its dialogs and texts lie
    ModuleInit init;
    ModuleProcess process;
    ModuleTerm term;
    ModuleTextFunction textFunction;          // set by init: the module's own texts
};

inline constexpr int kClipviewPathSize = 261; // characters, zero included

// The program's exports for modules that this header's owner (the shell) provides.
extern "C" {
int16_t add_module_submenu(ModuleRecord* record, char** texts, int16_t count);

// The video monitor's settings, read and written in place by the module.
extern char clipviewFileName[kClipviewPathSize];
extern uint32_t clipviewVOffset_smpte; // an SMPTE value
extern uint32_t clipviewVOffset_ms;    // milliseconds
extern uint32_t clipviewShowtbar;      // 1: title bar shown
extern uint32_t clipviewFollow;        // non-zero: follows the song position
extern int16_t clipviewWindowLeft;     // pixels
extern int16_t clipviewWindowTop;      // pixels
extern double clipviewSizeFactor;      // 2.0, 1.0, 0.5 or 0.25

// The same set for a second video monitor module of the same interface.
extern char reelviewFileName[kClipviewPathSize];
extern uint32_t reelviewVOffset_smpte;
extern uint32_t reelviewVOffset_ms;
extern uint32_t reelviewShowtbar;
extern uint32_t reelviewFollow;
extern int16_t reelviewWindowLeft;
extern int16_t reelviewWindowTop;
extern double reelviewSizeFactor;
}

// Exports of the program that other units of the shell provide (the window layer, the
// menus, the question box, the remembered folders). A module that runs before they exist
// imports them weakly and tests them for null.
extern "C" {
extern int winNT;                     // non-zero on Windows NT
extern plat::win::MenuId hMenuInit;   // the main menu
extern plat::win::MenuId hEditMenu;   // its second submenu
int16_t dis_menuitem(plat::win::MenuId menu, int16_t id, int16_t grey);
int16_t dis_popupmenuitem(plat::win::MenuId menu, plat::win::MenuId sub_menu, int16_t grey);
int16_t decide_box(const char* text, const char* first_button, const char* second_button); // 0 first, 1 second
const char* get_ext_directory(const char* path);
void set_ext_directory(const char* path);
}
