// Least forms of the services that pending_services.h names (see there). Each does what the
// start-up, the loop and the window layer need of it and nothing more.

#include "shell/start/pending_services.h"
#include "song/files/default_files.h"
#include "song/model/records.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>
#include "framework/core/controller.h"
#include "framework/core/dependencies.h"
#include "framework/core/message_box.h"
#include "platform/base/files.h"
#include "platform/base/paths.h"
#include "platform/base/system.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/objects.h"
#include "platform/gfx/surface.h"
#include "platform/res/accelerators.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/dialogs/message_box.h"
#include "platform/win/input/accelerator.h"
#include "platform/win/input/dropfiles.h"
#include "platform/win/menus/mdi.h"
#include "platform/win/menus/menu.h"
#include "platform/win/win.h"
#include "services/memory.h"
#include "shell/windows/child_windows.h"
#include "shell/commands/main_commands.h"
#include "shell/dialogs/click_settings.h"
#include "shell/dialogs/gm_mixer.h"
#include "shell/dialogs/sync_setup.h"
#include "shell/devices/device_registry.h"
#include "shell/drawing/drawing_context.h"
#include "shell/start/help.h"
#include "shell/start/main_loop.h"
#include "shell/windows/message_boxes.h"
#include "shell/drawing/palettes.h"
#include "shell/start/shell_state.h"
#include "shell/start/texts.h"
#include "shell/devices/transport_window.h"
#include "shell/windows/window_geometry.h"
#include "song/model/event_block.h"

namespace pw = plat::win;
using pw::WinId;

// The zero lasts only until read_shell_settings runs, which puts in the stored "AudioSuspend"
// number, or 1 when none is stored; store_shell_settings writes the flag back.
int16_t background_suspend = 0;
int16_t close_without_question = 0;

namespace {


// Holds the names in call order, repeats included; only clear_service_trace empties it.
std::vector<std::string> g_trace;

}  // namespace

// The text is copied into the list, so the caller's pointer need not outlive the call, but it must
// not be null.
void note_service(const char* name) { g_trace.emplace_back(name); }
// Returns the live list, not a copy: a later note changes it and can invalidate iterators taken
// from it.
const std::vector<std::string>& service_trace() { return g_trace; }
void clear_service_trace() { g_trace.clear(); }

// ---- Sequencer, transport, port names

namespace {
int16_t sequencer_tables_ready() { return 1; }
void sequencer_no_tables() {}
void sequencer_not_started() {}
int16_t sequencer_stopped() { return 1; }
int16_t sequencer_no_transport() { return 1; }
void sequencer_no_stop() {}
int16_t sequencer_nothing_changed() { return 0; }
void sequencer_nothing_to_clear() {}
uint32_t sequencer_nothing_marked(int16_t) { return 0; }
}  // namespace

// The values are matched to the fields of SequencerEntries by position, so a new field needs its
// function at the same place here; sequencer_no_transport serves both creating and destroying.
// Every entry starts filled, and the functions below call them without a null test, so whoever
// replaces an entry must not set it to null.
SequencerEntries sequencer_entries{sequencer_tables_ready, sequencer_no_tables, sequencer_not_started, sequencer_stopped,
                                   sequencer_no_transport, sequencer_no_transport, sequencer_no_stop, sequencer_nothing_changed,
                                   sequencer_nothing_to_clear, sequencer_nothing_marked};

int16_t sequencer_alloc_tables()
{
    // The note comes before the forwarded call, so that anything the entry itself notes follows it
    // in the trace. The other forwarding functions keep this order too.
    note_service("sequencer_alloc_tables");
    return sequencer_entries.alloc_tables();
}
void sequencer_free_tables()
{
    note_service("sequencer_free_tables");
    sequencer_entries.free_tables();
}
void sequencer_start()
{
    note_service("sequencer_start");
    sequencer_entries.start();
}
int16_t sequencer_stop()
{
    note_service("sequencer_stop");
    return sequencer_entries.stop();
}
int16_t transport_create()
{
    note_service("transport_create");
    return sequencer_entries.transport_create();
}
int16_t transport_destroy()
{
    note_service("transport_destroy");
    return sequencer_entries.transport_destroy();
}
void transport_stop()
{
    note_service("transport_stop");
    sequencer_entries.transport_stop();
}
void create_port_names_block()
{
    note_service("create_port_names_block");
}
void release_port_names_block()
{
    note_service("release_port_names_block");
}
// This query and the clearing below leave no note, so they do not show up in the trace.
int16_t any_arrangement_changed() { return sequencer_entries.any_arrangement_changed(); }
void clear_arrangement_changed() { sequencer_entries.clear_arrangement_changed(); }

// ---- Track classes, editors

ArrangementEntries arrangement_entries;

void register_track_classes()
{
    note_service("register_track_classes");
    // Unlike the sequencer's entries, these start out null, so each one is tested just before its
    // call.
    if (arrangement_entries.register_track_classes != nullptr)
        arrangement_entries.register_track_classes();
}
void end_track_classes()
{
    note_service("end_track_classes");
    if (arrangement_entries.end_track_classes != nullptr)
        arrangement_entries.end_track_classes();
}
void create_strip_bitmap()
{
    note_service("create_strip_bitmap");
}
void free_strip_bitmap()
{
    note_service("free_strip_bitmap");
}
int16_t load_arrangement_bitmaps()
{
    note_service("load_arrangement_bitmaps");
    // With no entry the answer is 1, so a start-up without the arrangement library counts the
    // bitmaps as loaded. The cast gives both branches the same type.
    return arrangement_entries.load_bitmaps != nullptr ? arrangement_entries.load_bitmaps() : int16_t(1);
}
int16_t free_arrangement_bitmaps()
{
    note_service("free_arrangement_bitmaps");
    return arrangement_entries.free_bitmaps != nullptr ? arrangement_entries.free_bitmaps() : int16_t(1);
}
int16_t load_editor_resources()
{
    note_service("load_editor_resources");
    return arrangement_entries.load_editor_resources != nullptr ? arrangement_entries.load_editor_resources() : int16_t(1);
}
void free_editor_resources()
{
    note_service("free_editor_resources");
    if (arrangement_entries.free_editor_resources != nullptr)
        arrangement_entries.free_editor_resources();
}
void close_mastertrack_editor()
{
    note_service("close_mastertrack_editor");
    if (arrangement_entries.close_mastertrack_editor != nullptr)
        arrangement_entries.close_mastertrack_editor();
}
void load_arrangement_colours()
{
    // Runs without a note, unlike its neighbours, so a trace does not tell whether the colours
    // were loaded.
    if (arrangement_entries.load_colours != nullptr)
        arrangement_entries.load_colours();
}

// ---- Audio side, audio system, studio, score editor

AudioEntries audio_entries;

int16_t audio_start()
{
    note_service("audio_start");
    // The runner is set before the start entry is called, so it is already in place while audio
    // starts. It is also set when there is no entry or when starting fails; audio_shutdown takes
    // it out again.
    deferred_call_runner = run_deferred_calls;
    return audio_entries.start != nullptr ? audio_entries.start() : int16_t(1);
}
void audio_shutdown()
{
    note_service("audio_shutdown");
    if (audio_entries.shutdown != nullptr)
        audio_entries.shutdown();
    // The shutdown entry has finished by now, so calls it deferred itself are cleared as well. The
    // device records go last, because the audio data layer has to go before them.
    deferred_call_runner = nullptr;
    clear_deferred_calls();
    free_devices();
}
// A missing entry answers false through the short circuit, which matches audio being off.
bool audio_engine_open() { return audio_entries.engine_open != nullptr && audio_entries.engine_open(); }
void clear_audio_song()
{
    note_service("clear_audio_song");
    if (audio_entries.clear_song != nullptr)
        audio_entries.clear_song();
}
// Does nothing with the window; the cast only keeps the compiler from warning about an unused
// parameter.
void forget_remembered_window(ChildWindow* window) { (void)window; }
void suspend_audio_driver()
{
    if (audio_entries.suspend != nullptr)
        audio_entries.suspend();
}
void resume_audio_driver()
{
    if (audio_entries.resume != nullptr)
        audio_entries.resume();
}
StudioEntries studio_entries;

void studio_activate_devices()
{
    note_service("studio_activate_devices");
    if (studio_entries.start != nullptr)
        studio_entries.start();
}
void studio_deactivate_devices()
{
    note_service("studio_deactivate_devices");
    // Stopping must come before clearing, since stopping keeps the setup for the next run and
    // clearing would leave nothing to keep. The two entries are tested separately, so one may be
    // filled without the other.
    if (studio_entries.stop != nullptr)
        studio_entries.stop();
    if (studio_entries.clear != nullptr)
        studio_entries.clear();
}
ScoreEntries score_entries;
void start_score_editor()
{
    // The trace carries the name of the program's function, "score_startup", not the name of this
    // one; a search of the trace has to use that text. Stopping likewise notes "score_shutdown".
    note_service("score_startup");
    if (score_entries.startup != nullptr)
        score_entries.startup();
}
void stop_score_editor()
{
    note_service("score_shutdown");
    if (score_entries.shutdown != nullptr)
        score_entries.shutdown();
}

// ---- Menus, drawing, dialogs



// ---- The changed mark

void mark_arrangement_changed()
{
    note_service("mark_arrangement_changed");
    // Slot 0 is a real arrangement, so only a negative number means that there is none. The note
    // above is made in either case, and the returned set of changed slots is not used.
    if (current_arrangement >= 0)
        sequencer_entries.set_arrangement_changed(current_arrangement);
}


// ---- Song files

// The song model's loader of "def.all", "def.arr", "def.set" and "def.drm"; a name of its own,
// so that the shell does not export a second definition of the song model's function.
void load_startup_default_files()
{
    // Noted under the name of the song model's function, not under this function's own name.
    note_service("load_default_files");
    load_default_files();
}
// Whether any of the song's arrangement slots holds an arrangement.
int16_t any_arrangement_loaded()
{
    // One filled slot is enough, so the search stops at the first head that is not null; 0 means
    // all slots are empty.
    for (int i = 0; i < kSongArrangements; ++i)
        if (arrangement_table.heads[i] != nullptr)
            return 1;
    return 0;
}
void compact_blocks() { tidy_blocks(); }

// ---- The main commands' owners above the shell: each least form notes that the command
// reached it and does nothing more (no editor, no window, no dialog; queries answer none)

void import_loop_file_unlinked() { note_service("import_loop_file"); }
void import_track_file_unlinked() { note_service("import_track_file"); }

void fill_pending_command_links(MainCommandLinks& links)
{
    // Takes the link by reference and sets it only while it is null, so links filled earlier keep
    // their functions and a second run changes nothing. The unary plus in the calls below turns a
    // lambda without captures into a plain function pointer.
    const auto fill = [](auto& entry, auto function) {
        if (entry == nullptr)
            entry = function;
    };
    fill(links.open_audio_event_window, +[] { note_service("open_audio_event_window"); });
    fill(links.audio_system_command_126, +[] { note_service("audio_system_command_126"); });
    fill(links.open_instrument_editor, +[](int16_t) { note_service("open_instrument_editor"); });
    // The return type is spelled out because a bare 0 would make the lambda return int, and its
    // pointer would then not fit the link. The answer 0 tells the caller that no track is
    // selected.
    fill(links.count_selected_tracks, +[](int16_t) -> int16_t {
        note_service("count_selected_tracks");
        return 0;
    });
    fill(links.open_editor, +[](int16_t) { note_service("open_editor"); });
    fill(links.selected_track_class, +[]() -> int16_t {
        note_service("selected_track_class");
        return 0;
    });
    fill(links.open_class_editor, +[](int16_t) { note_service("open_class_editor"); });
    fill(links.open_mastertrack_editor, +[] { note_service("open_mastertrack_editor"); });
    fill(links.open_style_panel, +[] { note_service("open_style_panel"); });
    fill(links.apply_play_parameters, +[] { note_service("apply_play_parameters"); });
    // Three dialog numbers open real dialogs and leave no note here; any other number is only
    // noted as "run_dialog". The second argument is ignored.
    fill(links.open_template_dialog, +[](int16_t id, int32_t) {
        if (id == kClickDialog) {
            click_dialog();
            return;
        }
        if (id == kSyncSetupDialog) {
            open_sync_setup();
            return;
        }
        if (id == kGmMixerDialog) {
            open_gm_mixer();
            return;
        }
        note_service("run_dialog");
    });
    // This link and the next receive working functions instead of forms that only note the call.
    fill(links.part_background_dialog, choose_part_background);
    fill(links.apply_sync_setup, apply_sync_setup);
    // Callers get null and must cope with having no window. The written return type is needed, as
    // nullptr alone would give the lambda a type that does not fit the link.
    fill(links.open_arrangement_window, +[](int16_t) -> ChildWindow* {
        note_service("arrangement_window_handler");
        return nullptr;
    });
}
