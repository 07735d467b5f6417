#pragma once
// Exports of loadable modules. Modules are built with hidden visibility (lumisel_module), so
// a symbol is reachable through module_symbol only when it is marked here.
//
//   LUMISEL_EXPORT_C int lumisel_module_entry(void* module, int reason) { ... }
//   LUMISEL_EXPORT_C plat::com::HResult DllCanUnloadNow() { ... }
//
// A plug-in's entry is the C symbol "main". C++ reserves that name for the program's own
// entry, so the function takes another name in the source and gets "main" as its assembler
// name; the module's own symbol is what the loader finds, even in a program that exports its
// own main:
//
//   LUMISEL_PLUGIN_ENTRY(OrbPluginRecord*, orb_main, (OrbHostCallback host)) { ... }

#define LUMISEL_EXPORT __attribute__((visibility("default")))
#define LUMISEL_EXPORT_C extern "C" LUMISEL_EXPORT

// Gives a declared function the symbol name `text`; goes after the declarator.
#define LUMISEL_SYMBOL_NAME(text) __asm__(text)

// Declares `name` with the exported symbol "main", then opens its definition.
#define LUMISEL_PLUGIN_ENTRY(result, name, params)                          \
    LUMISEL_EXPORT_C result name params LUMISEL_SYMBOL_NAME("main");        \
    extern "C" result name params
