#pragma once
// The shell's part of the memory, file and system services: starting other programs,
// opening web addresses, the warning with a number, switching the system's menu animations
// and screen saver off while the program plays (and back), the requested compaction of the
// event blocks, and the constant entries the rest of the program calls.
//
// The animation switches that were on are kept in the registry's settings key while they
// are off, with "NoSafeExit" set, so that a run that did not end cleanly gives them back
// at the next start.

#include <cstdint>

inline constexpr const char* kSettingsKey = "Software\\Korvanell\\Lumora ORB\\Settings";

// What these services ask of the rest of the program; every entry may stay null.
struct SystemServicesLink {
    bool (*keep_animations_off)() = nullptr;      // the audio system's option: off for the whole run
    bool (*modifier_held)() = nullptr;            // the shell's modifier poll
    void (*open_in_browser)(const char* address) = nullptr; // the framework's HTML browser object
    void (*show_warning)(const char* text) = nullptr;       // the warning box
    void (*compact_with_wait_cursor)() = nullptr;
};
void set_system_services_link(const SystemServicesLink& link);

// The saved system switches (1: was on before the program switched it off).
extern int16_t hot_tracking_was_on;
extern int16_t menu_animation_was_on;
extern int16_t combo_box_animation_was_on;
extern int16_t list_box_scrolling_was_on;
extern int16_t screen_saver_was_active;
extern int16_t screen_saver_switched_off;
extern int16_t compaction_requested;

// Starts a command line; 1 when it started. With a modifier held, the window two places
// above the bottom of the desktop's top-level windows comes to the top.
int start_program(const char* command_line);
// Opens an address in the default web browser; nothing for null or empty.
void open_address(const char* text);
// The warning box with the text followed by the number.
void warning_with_number(const char* text, int32_t number);

void disable_ui_animations(bool at_startup);
void restore_ui_animations(bool at_shutdown);
void transport_started(bool recording);
void transport_stopped();
void request_compaction();
void compact_if_requested();

// Constant entries.
void noop_hook();
int16_t zero_hook(int32_t, int32_t);
int32_t zero_stub();
intptr_t identity_stub(intptr_t value);
int32_t minus_one_stub();
// Whether the song model ran out of memory.
bool event_memory_full();
// The switch that the transport's key command toggles and menu item 502 shows.
extern int16_t follow_song_switch;
int16_t follow_switch();
