#pragma once
// The services the shell's start-up, main loop and window layer call that other units own:
// the application object and controller, the window procedures, keys and pointer services,
// memory and system services, the crash log, the edition library, the module interface, the
// window geometry, boxes, settings and help (all built beside the shell), and the later
// subsystems (sequencer, track classes, editors, audio side, studio, score editor, menus,
// drawing, dialogs, song files).
//
// Each is declared here under the name its owner gives it; pending_services.cpp holds the
// least form of each that is not built yet: it does what start-up and shut-down need of it
// (often nothing) and answers success. A unit that is built replaces its entry here by its
// own. Every least form is a seam: nothing else of the shell stands in for these services.

#include <cstdint>
#include <string>
#include <vector>
#include "framework/ui/windows/classic_window.h"
#include "platform/base/export.h"
#include "platform/gfx/types.h"
#include "platform/win/types.h"
#include "shell/commands/file_menu.h"

// The least forms note their calls here, in order, so that the start-up and shut-down
// sequences can be followed.
void note_service(const char* name);
const std::vector<std::string>& service_trace();
void clear_service_trace();

// ---- Application object and controller, window procedures, keys, pointer: built
// (shell/start/application.h, shell/windows/window_procs.h, shell/windows/keys.h, shell/windows/pointer.h)

// ---- Memory and system services, crash log, edition library, module interface: built
// (services/memory.h, shell/start/system_services.h, shell/start/crash_log.h, shell/start/edition_link.h,
// shell/start/modules.h)

// ---- Window geometry and titles, message boxes, settings, help, the transport window's
// place: built (shell/windows/window_geometry.h, shell/windows/message_boxes.h, shell/start/settings_store.h,
// shell/start/help.h, shell/devices/transport_window.h)

// ---- Snap grid and time converters, number, note and position texts: built
// (shell/dialogs/snap_grid.h, shell/dialogs/number_text.h)

// ---- Device registry, MIDI port lists, instrument support: built (shell/devices/device_registry.h,
// shell/devices/midi_ports.h)

// ---- Sequencer, transport, port names
// The sequencer sits above the shell: the program fills these entries from the sequencer
// library before the start-up runs; until then each is a least form that answers success.
// The transport functions below call the transport's entries; they are the shell's own (not
// exported), so that the sequencer's functions of the same names are the only ones the
// process sees.
struct SequencerEntries {
    int16_t (*alloc_tables)();
    void (*free_tables)();
    void (*start)();
    int16_t (*stop)();
    int16_t (*transport_create)();
    int16_t (*transport_destroy)();
    void (*transport_stop)();
    int16_t (*any_arrangement_changed)();
    void (*clear_arrangement_changed)();
    uint32_t (*set_arrangement_changed)(int16_t slot);  // the set of changed slots after it
};
extern SequencerEntries sequencer_entries;
int16_t sequencer_alloc_tables();
void sequencer_free_tables();
void sequencer_start();
int16_t sequencer_stop();
// Inside the shell library only (CMake defines shell_EXPORTS for its sources): code of other
// targets that includes this header sees the plain declarations, which are the sequencer's.
#ifdef shell_EXPORTS
#define LUMISEL_SHELL_LOCAL __attribute__((visibility("hidden")))
#else
#define LUMISEL_SHELL_LOCAL
#endif
LUMISEL_SHELL_LOCAL int16_t transport_create();
LUMISEL_SHELL_LOCAL int16_t transport_destroy();
LUMISEL_SHELL_LOCAL void transport_stop();
void create_port_names_block();
void release_port_names_block();
LUMISEL_SHELL_LOCAL int16_t any_arrangement_changed();
LUMISEL_SHELL_LOCAL void clear_arrangement_changed();
// The transport window, when it exists (shell/devices/transport_window.cpp).
plat::win::WinId transport_window();
void enable_transport_window(bool on);

// ---- Track classes, editors
// The arrangement window's library sits above the shell: the program fills these entries
// before the start-up runs; an empty entry does nothing and answers success.
struct ArrangementEntries {
    void (*register_track_classes)() = nullptr;
    void (*end_track_classes)() = nullptr;
    int16_t (*load_bitmaps)() = nullptr;
    int16_t (*free_bitmaps)() = nullptr;
    void (*load_colours)() = nullptr;
    int16_t (*load_editor_resources)() = nullptr;
    void (*free_editor_resources)() = nullptr;
    void (*close_mastertrack_editor)() = nullptr;
};
extern ArrangementEntries arrangement_entries;
void register_track_classes();
void end_track_classes();
void create_strip_bitmap();
void free_strip_bitmap();
int16_t load_arrangement_bitmaps();
int16_t free_arrangement_bitmaps();
int16_t load_editor_resources();
void free_editor_resources();
void close_mastertrack_editor();
void load_arrangement_colours();

// ---- Audio side, audio system, studio, score editor
// The audio system sits above the shell: the program fills these entries from the audio
// library before the start-up runs. Empty entries leave audio off: no engine is opened.
struct AudioEntries {
    int16_t (*start)() = nullptr;        // makes the audio system, which opens the engine
    bool (*engine_open)() = nullptr;
    void (*suspend)() = nullptr;         // the application went to the background
    void (*resume)() = nullptr;
    void (*shutdown)() = nullptr;        // the audio data layer goes, before the device records
    void (*clear_song)() = nullptr;      // the audio side of a song on New, Revert and Close
};
extern AudioEntries audio_entries;
int16_t audio_start();
// The audio system goes with the device records (device_registry_links.audio_device_cleanup).
void audio_shutdown();
bool audio_engine_open();   // whether audio_start opened the engine
void clear_audio_song();
void forget_remembered_window(ChildWindow* window);
void suspend_audio_driver();
void resume_audio_driver();
// The studio sits above the shell: the program fills these entries from the device model.
// Activating starts the studio (with the setup kept from the last run); deactivating stops
// it, keeps its setup for the next run, then clears it.
struct StudioEntries {
    void (*start)() = nullptr;
    void (*stop)() = nullptr;
    void (*clear)() = nullptr;
};
extern StudioEntries studio_entries;
void studio_activate_devices();
void studio_deactivate_devices();
// The score editor's start-up (after the editor resources) and shut-down, filled by the
// program with score_startup and score_shutdown.
struct ScoreEntries {
    void (*startup)() = nullptr;
    void (*shutdown)() = nullptr;
};
extern ScoreEntries score_entries;
void start_score_editor();
void stop_score_editor();

// ---- Menus, drawing, dialogs (the main menu and its commands: shell/commands/main_menu.h,
// shell/commands/main_commands.h)
// The Window menu's entries of the child windows (shell/commands/main_menu.h).
void add_window_menu_entry(ChildWindow* window);
void remove_window_menu_entry(ChildWindow* window);
void set_window_menu_title(ChildWindow* window);
// The background-suspend flag (menu item 505).
extern int16_t background_suspend;
// The song model's flag that closes windows without the question.
extern int16_t close_without_question;

// ---- Part background: what the drawing state's end calls of it (the printer setup:
// shell/dialogs/printing.h)
#include "shell/dialogs/part_background.h"

// ---- Value entry, popup menus, the text popup, faders and knobs, number texts:
// what the dialog items start and draw through them (the value entry: shell/dialogs/value_entry.h)
// The text popup: built (shell/dialogs/text_popup.h); faders and knobs: shell/dialogs/faders.h.

// ---- The changed mark: what the dialogs use of it (the MIDI input queue they read is the
// song model's, song/model/midi_input_queue.h). Marks the current arrangement changed in the
// sequencer's set, so that closing asks to save it; nothing without a current arrangement.
void mark_arrangement_changed();

// ---- Song files (the File menu's operations, the song file choice and opening by name:
// shell/commands/file_menu.h, included above)
void load_startup_default_files();

// ---- The main commands' owners (shell/commands/main_commands.h): their least forms fill the links
// left null; the audio importers' stand in when the File menu's importers are missing.
struct MainCommandLinks;
void fill_pending_command_links(MainCommandLinks& links);
void import_loop_file_unlinked();
void import_track_file_unlinked();
int16_t any_arrangement_loaded();
void compact_blocks();
