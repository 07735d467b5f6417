// The program: starts the host display (an SDL2 window, or the headless desktop with
// --headless or without a display) once it is the only instance, and runs the shell.
// Files named on the command line by host paths become the program's Windows paths.

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>
#include "audio/tracks/arrangement_audio.h"
#include "audio/recording/audio_recording.h"
#include "audio/tracks/channel_records.h"
#include "audio/tracks/channel_usage.h"
#include "audio/tracks/track_channel_services.h"
#include "editors/audio_track_class.h"
#include "sequencer/midi_input.h"
#include "song/model/edit_slot_loading.h"
#include "audio/commands/audio_file_commands.h"
#include "audio/audio_data_layer.h"
#include "audio/system/audio_engine_calls.h"
#include "audio/audio_links.h"
#include "audio/commands/offline_processing.h"
#include "audio/audio_system_links.h"
#include "audio/tracks/audio_events.h"
#include "audio/system/audio_open.h"
#include "audio/system/audio_system.h"
#include "mixer/effect_host.h"
#include "mixer/effect_host_links.h"
#include "audio/system/audio_timer.h"
#include "audio/audio_installation.h"
#include "audio/windows/audio_window_routines.h"
#include "audio/commands/slice_import.h"
#include "audio/commands/track_file_import.h"
#include "audio/commands/track_import.h"
#include "audio/pool/audio_records.h"
#include "audio/tracks/play_lists.h"
#include "audio/system/tick_conversion.h"
#include "audio/tracks/envelope_players.h"
#include "devices/gm_device.h"
#include "devices/soundfont_device.h"
#include "devices/studio.h"
#include "devices/transport_device.h"
#include "sequencer/transport_entries.h"
#include "framework/app/alert.h"
#include "framework/app/html_browser.h"
#include "framework/core/locks.h"
#include "framework/core/string.h"
#include "framework/ui/values/value.h"
#include "mixer/mixer_entries.h"
#include "mixer/mixer_device.h"
#include "editors/midi_track_class.h"
#include "mixer/windows/mixer_windows.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/base/system.h"
#include "platform/com/installed_servers.h"
#include "platform/registry/registry.h"
#include "platform/win/host/backend.h"
#include "editors/arrangement/arrangement_undo.h"
#include "editors/arrangement/shared_associations.h"
#include "editors/arrangement/shared_transfer.h"
#include "audio/pool/pool_file.h"
#include "audio/windows/pool_commands.h"
#include "audio/windows/pool_window.h"
#include "audio/pool/audio_pool.h"
#include "audio/pool/shared_files.h"
#include "editors/arrangement_audio_drop.h"
#include "editors/arrangement_waveforms.h"
#include "editors/arrangement_commands.h"
#include "editors/arrangement_selection.h"
#include "editors/arrangement_view.h"
#include "song/model/arrangements.h"
#include "song/model/records.h"
#include "editors/part_drawing.h"
#include "shell/windows/pointer.h"
#include "editors/arrangement_layout.h"
#include "editors/arrangement_selection.h"
#include "editors/arrangement_view.h"
#include "editors/arrangement_window.h"
#include "editors/tempo/mastertrack_window.h"
#include "song/time/tempo_map_building.h"
#include "editors/editor_links.h"
#include "editors/functions/edit_functions.h"
#include "editors/functions/record_slots.h"
#include "editors/parteditor/editor_resources.h"
#include "editors/parteditor/editor_neighbours.h"
#include "editors/parteditor/part_editor.h"
#include "realtime/keld32/keld32.h"
#include "realtime/keld32/time_record.h"
#include "editors/track_classes.h"
#include "editors/track_list.h"
#include "editors/arrangement_ruler.h"
#include "sequencer/audition.h"
#include "sequencer/engine_startup.h"
#include "sequencer/part_data_ops.h"
#include "sequencer/part_dissolve.h"
#include "sequencer/part_edits.h"
#include "mixer/instruments/synth_device.h"
#include "sequencer/locate_cycle.h"
#include "sequencer/midi_output.h"
#include "sequencer/sequencer_link.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/transport.h"
#include "platform/win/host/test_control.h"
#include "shell/commands/clipboards.h"
#include "sequencer/transport_keys.h"
#include "shell/devices/device_registry.h"
#include "shell/commands/file_menu.h"
#include "shell/dialogs/click_settings.h"
#include "shell/dialogs/gm_mixer.h"
#include "shell/dialogs/gm_mixer_lists.h"
#include "song/files/song_chunks.h"
#include "song/model/gm_setup.h"
#include "audio/system/audio_setup.h"
#include "audio/system/click_generator.h"
#include "shell/dialogs/sync_setup.h"
#include "shell/dialogs/part_background.h"
#include "shell/start/settings_store.h"
#include "audio/system/time_converter.h"
#include "sequencer/port_services.h"
#include "shell/windows/keys.h"
#include "shell/windows/pointer.h"
#include "shell/windows/child_windows.h"
#include "shell/commands/main_commands.h"
#include "shell/start/main_loop.h"
#include "shell/windows/message_boxes.h"
#include "shell/devices/midi_ports.h"
#include "score/score_startup.h"
#include "shell/start/pending_services.h"
#include "shell/start/shell_state.h"
#include "shell/start/startup.h"
#include "shell/start/system_services.h"
#include "shell/dialogs/time_ruler.h"
#include "shell/devices/transport_window.h"
#include "song/files/arrangement_section.h"
#include "song/files/midi_import.h"
#include "song/files/song_file.h"
#include "song/time/tempo_map.h"

namespace {

std::vector<std::string_view> g_options;

bool start_display()
{
    plat::win::SdlConfig config;
    config.title = kProductName;
    return plat::win::start_backend(g_options, config) != plat::win::BackendKind::None;
}

// The file arguments as one command line, each quoted when it holds a blank.
std::string file_command_line(int argc, char** argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--headless")
            continue;
        std::string text(arg);
        std::error_code error;
        if (std::filesystem::exists(text, error)) {
            if (const auto windows = plat::fs::host_to_windows(std::filesystem::absolute(text, error).string()))
                text = *windows;
        }
        if (!line.empty())
            line += ' ';
        line += text.find_first_of(" \t") != std::string::npos ? '"' + text + '"' : text;
    }
    return line;
}

void locate_transport(int32_t position) { goto_position(&position); }

void stop_transport_when_running()
{
    if (is_running() != 0 || is_recording() != 0)
        transport_stop();
}

// The song's master-track switch flipped, and the transport's tempo track made to agree.
void toggle_master_track()
{
    if (is_recording() != 0)
        return;
    master_track_switch = master_track_switch != 0 ? 0 : 1;
    if ((transport_state.tempoTrack != 0) != (master_track_switch != 0))
        toggle_tempo_track();
}

// The follow-song callback an editor registered with the transport (menu command 502).
static bool run_follow_hook(int32_t position)
{
    if (transport_state.followHook == nullptr)
        return false;
    transport_state.followHook(position, transport_state.followContext);
    return true;
}

// What the File menu uses of the sequencer, the arrangement window and the internal clipboards.
// The mixer's automation, the MIDI edit functions, the part background picture and the audio
// importers have no unit in the program yet: their entries stay empty.
void install_file_menu_entries()
{
    file_menu_links.locate = locate_transport;
    file_menu_links.stop_transport = stop_transport_when_running;
    file_menu_links.toggle_master_track = toggle_master_track;
    file_menu_links.clip_clear = [](int16_t clipboard) { clip_clear(clipboard); };
    midi_import_link.clip_clear = [](int16_t clipboard) { clip_clear(clipboard); };
    // Over the entries the sequencer set before (the style panel's).
    MainCommandLinks links = main_command_links();
    links.recording = is_recording;
    links.audio_device_command = [](int16_t id) { send_audio_menu_command(id); };
    links.audio_system_on = []() -> int16_t { return audio_system != nullptr && audio_system->audioOn ? 1 : 0; };
    links.run_follow_hook = run_follow_hook;
    links.open_arrangement_window = [](int16_t slot) { return open_arrangement(slot, 0); };
    set_main_command_links(links);
    // The click: its record applied with the song's settings, the click volume in the audio
    // system's setup, and the synchronisation applied again after each change.
    file_menu_links.apply_click_settings = apply_click_settings;
    // The part background: a picture file opened or dropped, the setting read at the start,
    // and the arrangement window's full redraw of its part area.
    file_menu_links.load_part_background = load_part_background;
    SettingsLink settings;
    settings.load_part_background = load_part_background;
    set_settings_link(settings);
    part_background_links().request_arrange_redraw = [] { arrangementRedrawFlags |= kArrangeRedrawParts; };
    click_links().set_audio_click = set_audio_click;
    click_links().click_volume = []() -> int32_t { return audio_setup != nullptr ? audio_setup->clickVolume : 0; };
    click_links().set_click_volume = [](int32_t volume) {
        if (audio_setup != nullptr)
            audio_setup->setClickVolume(volume);
    };
    file_menu_links.clear_arrangement_redraw = [] { arrangementRedrawFlags = 0; };
    file_menu_links.redraw_arrangement_window = [] {
        arrangementRedrawFlags |= kArrangeRedrawParts | kArrangeRedrawTrackList | kArrangeRedrawRuler | kArrangeRedrawInspector;
    };
}

// The shell's start-up registers the track classes and loads the arrangement window's
// resources; the song writer takes each arrangement's view image from its window.
void install_arrangement_entries()
{
    arrangement_entries.register_track_classes = register_builtin_track_classes;
    arrangement_entries.end_track_classes = free_track_class_icons;
    arrangement_entries.load_bitmaps = load_arrangement_resources;
    arrangement_entries.free_bitmaps = free_arrangement_resources;
    arrangement_entries.load_colours = set_ruler_colours;
    // A device mixer track of the audio mixer opens the channel mixer; without the audio
    // system there is no mixer device and nothing opens.
    midi_class_links.open_audio_mixer_window = [] {
        if (mixer_device != nullptr)
            mixer_device->openEditor(kChannelMixerWindow);
    };
    editor_links.time_service = [](int32_t code, int32_t argument) { return TM(code, argument); };
    editor_links.set_tempo_mode = set_tempo_mode;
    // A newly installed tempo map reaches the real-time side at once (fixed tempo with the
    // master track off).
    tempo_install_link.set_tempo_mode = [](int16_t mode, const TempoMapRecord* map) {
        set_tempo_mode(mode != 0 ? reinterpret_cast<intptr_t>(map) : 0);
    };
    editor_links.save_song = save_current_song;
    arrangement_section_link.update_window_layout = [](int16_t slot) { build_view_image(slot); };
}

// A song's tempo, locators and cycle are song data: a loaded song hands them to the
// extension, and a saved one takes the tempo from it.
void install_song_file_entries()
{
    song_file_link.set_tempo = [](int32_t tempo) { TM(26, tempo); };
    song_file_link.tempo = [] { return time_record_now().tempo; };
    song_file_link.set_locators = [](int32_t left, int32_t right) { TM(5, left, right); };
    song_file_link.set_cycle = [](bool on) { TM(7, on ? 1 : 0); };
}

// ---- What the sequencer and the shell's MIDI relay ask of each other

void relay_real_time_message(int16_t message, int32_t a, int32_t b) { realtime_notification(message, a, b); }

void hold_device_outputs(int16_t on)
{
    if (on != 0)
        suspend_device_outputs();
    else
        resume_device_outputs();
}

void hand_tempo_mode(intptr_t map) { set_tempo_mode(map); }

// The relay runs on the extension's timer thread too: the transport words it changes are
// changed in one atomic step each, so that a change the user-interface thread makes at the
// same time is not lost. The clock's start and stop set the playing and stopped bits; the
// recording bit stays the record control's, since a locate while recording stops and starts
// the clock within the take.
void change_transport_display(uint16_t set, uint16_t clear)
{
    const auto keep = uint16_t(kStatusRecording);
    std::atomic_ref<int16_t> status(transport_state.status);
    int16_t old = status.load();
    while (!status.compare_exchange_weak(old, int16_t((old | (set & ~keep)) & ~(clear & ~keep)))) {
    }
}

void mark_transport_changed(uint16_t bits) { std::atomic_ref<uint16_t>(transport_state.panelRefresh).fetch_or(bits); }

// The synchronisation: the song's switch, the driver's time code in the audio system, the
// arrangement views' offsets and the transport's changed word; the transport's sync switch,
// the MIDI reset and the port renumbering apply it again.
void install_sync_links()
{
    sync_links().sync_switch = [] { return transport_state.sync; };
    sync_links().set_timecode_read = [](bool on) {
        if (audio_setup != nullptr)
            audio_setup->setTimeCodeRead(on);
    };
    sync_links().set_timecode_offset = [](int32_t subframes) {
        if (audio_setup != nullptr)
            audio_setup->setTimeCodeOffset(
                subframes_to_samples(subframes, int32_t(audio_system != nullptr ? audio_system->rate : kAudioDefaultRate)));
    };
    sync_links().view_offset = [](int16_t which, bool active) -> int32_t* {
        ArrangementView* view = active ? (activeView != nullptr && activeView->window != nullptr ? activeView : nullptr)
                                       : get_arrangement_view(current_arrangement);
        if (view == nullptr)
            return nullptr;
        return which == 0 ? &view->timeOffset : &view->displayTickOffset;
    };
    sync_links().set_transport_changed = mark_transport_changed;
    transport_link.apply_sync_settings = [] { apply_sync_sources(transport_state.sync); };
    midi_port_links.apply_sync_settings = [] {
        apply_sync_setup();
        apply_click_settings();
    };
    port_service_links.sync_output_port = [] { return &song_settings.click[kClickPort]; };
    port_service_links.apply_sync_settings = apply_click_settings;
}

// The General MIDI mixer plays its channel messages through the sequencer; a song's "GM10"
// chunk is sent to the module once read; the song's port mapping moves its output; the track
// list names programs and offers its chooser on the mixer's port.
void install_gm_mixer_links()
{
    gm_mixer_links().play_single_event = play_single_event;
    song_chunk_owners.gm_setup = &gm_setup_record;
    song_chunk_owners.gm_setup_read = send_gm_mixer_settings;
    port_service_links.get_midi_setup_port = [] { return int16_t(get_gm_mixer_output()); };
    port_service_links.set_midi_setup_port = [](int16_t port) { set_gm_mixer_output(uint8_t(port)); };
    midi_class_links.is_gm_port = is_gm_mixer_port;
    midi_class_links.gm_program_name = [](int16_t program) { return gm_program_name(program); };
    midi_class_links.choose_gm_program = choose_gm_program;
}

void get_transport_locators(int32_t* left, int32_t* right)
{
    const TransportBlock& block = live_transport_block();
    *left = block.left;
    *right = block.right;
}

// The extension has the locators already (they come from its own notification). Cycle on
// gives the extension a cycle of at least kMinimumCycle ticks while the right locator keeps
// its value: that widened range coming back leaves the right locator alone.
void keep_transport_locators(int32_t left, int32_t right)
{
    TransportBlock& block = live_transport_block();
    if (left == block.left && right == left + kMinimumCycle && block.right >= left && block.right < right)
        return;
    block.left = left;
    block.right = right;
}

void set_transport_cycle_flag(int16_t on)
{
    TransportBlock& block = live_transport_block();
    block.modeFlags = int16_t(on != 0 ? block.modeFlags | kModeCycle : block.modeFlags & ~kModeCycle);
}

int16_t modal_dialog_running() { return transport_link.modal_dialog_open(); }

// A tempo change into the record FIFO: status 20 with the tempo's 24 bits in bytes 1 to 3.
void record_tempo_event(int32_t position, int32_t tempo)
{
    push_record_fifo(uint32_t(kTempoRecordStatus) | (uint32_t(tempo) & 0xFFFFFFu) << 8, 0, position);
}

// The sequencer's real-time messages go to the shell's relay, which keeps the sequencer's
// transport words; the transport holds the devices' outputs and switches the tempo map
// through the shell; the position cursors register their follow hook with the transport;
// the keys the transport window takes go to the transport's key commands.
// The relay's entries without a sequencer unit (pre-start switch, thru mode, transport mode
// value, the kept copies of frame type, tempo-map switch and sync ports, tempo recording)
// keep their defaults.
// For a test that waits in vain ("why"): whether the transport plays and its clock runs.
void transport_state_note(char* text, int size)
{
    const TmTimeRecord& r = time_record_now();
    const int16_t status = transport_state.status;
    if ((status & (kStatusPlaying | kStatusRecording)) == 0 && r.running == 0)
        return;
    std::snprintf(text, size_t(size), "the transport: status 0x%X, permission 0x%X, clock %s at %d",
                  unsigned(uint16_t(status)), unsigned(transport_state.permission), r.running != 0 ? "runs" : "stands",
                  int(r.position));
}

void install_sequencer_shell_links()
{
    plat::win::add_state_note(transport_state_note);
    sequencer_link.handle_real_time_message = relay_real_time_message;
    transport_link.suspend_device_outputs = hold_device_outputs;
    transport_link.set_tempo_mode = hand_tempo_mode;
    MidiPortLinks& ports = midi_port_links;
    ports.change_transport_display = change_transport_display;
    ports.request_transport_update = post_transport_request;
    ports.mark_transport_changed = mark_transport_changed;
    ports.get_locators = get_transport_locators;
    ports.set_locators = keep_transport_locators;
    ports.set_cycle_flag = set_transport_cycle_flag;
    ports.recording = is_recording;
    ports.modal_dialog_running = modal_dialog_running;
    ports.record_tempo_event = record_tempo_event;
    position_cursor_links.set_follow_hook = set_follow_hook;
    TransportWindowLink keys;
    keys.numbered_memory = [](int16_t memory) { locator_memory_key(memory); };
    keys.transport_key = [](ChildWindow* window) { return transport_key_command(window, shared_key_code); };
    keys.second_key = [](ChildWindow* window) { return window_key_command(window, shared_key_code); };
    set_transport_window_link(keys);
}

// What the system services use of the program: the modifier poll for a started program, the
// web launcher for addresses, the warning box and the compaction under the wait cursor. The
// audio system's animation option has no unit yet: the switches follow the transport. The
// framework's questions are asked through the toolkit's alert.
void install_system_services()
{
    set_question_handler(alert_question);
    SystemServicesLink services;
    services.modifier_held = [] { return poll_modifier_keys() != 0; };
    services.open_in_browser = open_web_page;
    services.show_warning = show_warning;
    services.compact_with_wait_cursor = compact_with_wait_cursor;
    set_system_services_link(services);
}

// Audio parts in the arrangement: their waveforms, the audition under the mouse, deleting
// them with their unused files, and drops of pool entries onto the window's tracks.
void install_arrangement_audio()
{
    editor_links.draw_audio_part = [](const ClassicRect* box, TrackRecord* part, int16_t ticks_per_pixel,
                                      int32_t left_tick, int32_t right_tick) {
        draw_part_waveforms(box, part, ticks_per_pixel, left_tick, right_tick);
    };
    ArrangementCommandLinks& c = arrangement_command_links;
    c.scrub_audio_part = audition_part_audio;
    c.audio_undo_pending = [] { return pool_has_undo() != 0; };
    c.count_selected_audio_references = [](ArrangementView* view) -> int16_t {
        int16_t count = 0;
        for_each_arrangement_part(view->slot, [&](TrackRecord* p) {
            if ((p->flags & kRecordSelected) == 0 || p->track_class != kTrackClassAudio) return;
            for (PackedEvent* r = next_audio_event_record(nullptr, p); r != nullptr; r = next_audio_event_record(r, p))
                if (find_event_segment(r, p) != nullptr) ++count;
        });
        return count;
    };
    c.delete_selected_audio_parts_for_good = [](ArrangementView* view) { delete_selected_audio_parts(view); };
    c.delete_audio_track_parts_for_good = [](TrackRecord* track, int16_t tidy) { delete_audio_part(track, tidy); };
    ArrangementAudioLinks& a = arrangement_audio_links;
    a.get_visible_track = get_visible_track;
    a.is_track_owner = is_track_owner;
    a.part_lock_test = [](TrackRecord* part) { return track_is_locked(part); };
    a.is_running = [] { return is_running() != 0; };
    a.mouse_held = [] { return mouse_held() != 0; };
    // Every device listens for the audio file commands the menus queue.
    device_registry_links.register_device_notification = [](DeviceRecord* device) { register_device_menu_hook(device); };
    // The devices' pool windows.
    device_registry_links.open_device_window = [](int16_t key) { return open_pool_window(key, 0); };
    audio_links.mark_pool_windows_changed = mark_pool_windows_changed;
    audio_file_command_links.recount_pool_panes = recount_pool_panes;
    audio_file_command_links.set_pool_undo_name = set_pool_undo_name;
    audio_file_command_links.pool_command = run_pool_command;
    pool_window_links.pool_command = pool_command;
    // The pool's undo names are the editors' own; its redraw requests reach the arrangement.
    // The audio menu's pool commands reach the audio devices at once.
    audio_system_links.pool_command = send_pool_command_to_devices;
    pool_command_links.undo_name = undo_name_text;
    pool_command_links.set_arrangement_redraw = [](int16_t bits) { arrangementRedrawFlags |= uint8_t(bits); };
    pool_command_links.drop_on_arrangement = [](ChildWindow* target, AudioSegment* segment, ClassicPoint mouse,
                                                int16_t key) -> int16_t {
        if (target == nullptr || target->handler != arrangement_window_handler || target->user == nullptr) return 0;
        return drop_pool_entry_at(static_cast<ArrangementView*>(target->user), segment, mouse.y, mouse.x, key);
    };
    a.take_stereo_partner = take_pool_stereo_partner;
}

// The audio data: its links into the song model and the device registry, the nodes of the
// audio event list for the sequencer's list, the song-change calls of the transport and the
// arrangement window's flush and split of audio edits.
// The mouse in the arrangement view's window.
void mouse_at(void* view, int16_t* x, int16_t* y)
{
    int16_t pair[2] = {};
    cursor_in_window(static_cast<ArrangementView*>(view)->window->window, pair);
    *x = pair[0];
    *y = pair[1];
}

// Audio files onto tracks: File > Import Audio File... and files dropped on a window; the
// arrangement window answers where the file goes.
void install_audio_import()
{
    MainCommandLinks links = main_command_links();
    links.import_loop_file = import_to_selected_track;
    set_main_command_links(links);
    file_menu_links.import_audio_file = import_dropped_audio;
    // File > Import Track... and dropped track files: rendered and placed as an audio part.
    file_menu_links.import_track_file = import_track_file_command;
    // Loop-slice files dropped on a window: one audio event per slice.
    file_menu_links.import_loop_file = import_slice_file_command;
    track_import_links.open_arrangement_view = []() -> void* {
        ArrangementView* view = current_arrangement_view();
        return view != nullptr && view->window != nullptr ? view : nullptr;
    };
    track_import_links.first_selected_track = [] { return first_selected_track(current_arrangement); };
    track_import_links.is_track_owner = [](TrackRecord* track) -> int16_t { return is_track_owner(track) ? 1 : 0; };
    track_import_links.view_of_window = [](ChildWindow* window) -> void* {
        ArrangementView* view = current_arrangement_view();
        return view != nullptr && view->window == window ? view : nullptr;
    };
    track_import_links.track_under_mouse = [](void* view) -> TrackRecord* {
        int16_t x = 0, y = 0;
        mouse_at(view, &x, &y);
        return get_visible_track(y_to_track_row(static_cast<ArrangementView*>(view), y), current_arrangement);
    };
    track_import_links.mouse_position = [](void* view) -> int32_t {
        int16_t x = 0, y = 0;
        mouse_at(view, &x, &y);
        auto* v = static_cast<ArrangementView*>(view);
        return snap_to_grid(v, std::max<int32_t>(0, x_to_tick(v, x)));
    };
    track_import_links.redraw_arrangement = [](void*) {
        arrangementRedrawFlags |= kArrangeRedrawParts;
    };
    track_import_links.redraw_pool_window = [](ChildWindow* window) { redraw_windows_of_type(window->type, 0, nullptr); };
}

void install_audio_data()
{
    install_audio_data_links();
    install_audio_import();
    // the audio controls' shared bitmaps are the editor bar's
    shell_bitmap = bar_bitmap;
    editor_links.update_track_activity = update_track_activity;
    record_list_nodes = {new_audio_list_node, free_audio_list_node};
    transport_link.notify_devices_song_changed = notify_devices_song_changed;
    transport_link.hold_song_notifications = hold_song_notifications;
    transport_link.release_song_notifications = release_song_notifications;
    transport_link.update_audio_event_positions = [](int16_t) { refresh_audio_event_offsets(); };
    arrangement_command_links.flush_audio_song_changes = apply_audio_event_changes;
    arrangement_command_links.split_audio_events = [](TrackRecord* part, int32_t position) {
        split_audio_part(part, position);
    };
    install_arrangement_audio();
    // The audio menu's processing commands and the Undo of their runs.
    audio_system_links.segment_operation = [](int32_t operation) { process_selection(int16_t(operation)); };
    audio_edit_undo_hook = [] { undo_offline_processing(); };
    offline_links.part_rect = [](TrackRecord* part, ClassicRect* rect) -> int16_t {
        ArrangementView* view = current_arrangement_view();
        return view != nullptr && part_box_rect_clipped(view, part, rect) != 0 ? int16_t{1} : int16_t{0};
    };
}

// The part data operations: the MIDI import's channel and gap splits, the style track's mute,
// the track-mute events of a moved track, the doubling of old songs' ticks; the part edits
// and dissolve: the audio events of a cut, a split and a new length through the audio side;
// dissolve through the arrangement's undo, owner check and wait cursor.
void install_part_data_links()
{
    install_part_data_ops();
    install_import_splits();
    part_edit_links.cut_part_audio_events = cut_audio_event_range;
    // The audio side finds the new piece by its mark as the one added at the position.
    part_edit_links.split_part_audio_events = [](TrackRecord* part, TrackRecord*, int32_t position) {
        split_audio_part(part, position);
    };
    part_edit_links.set_audio_length = [](TrackRecord* part, int32_t) {
        remove_part_audio_events(part);
        add_part_audio_events(part);
    };
    dissolve_links.begin_undo = [](const char* name) { begin_arrangement_undo(name); };
    dissolve_links.wait_cursor = [](bool on) {
        if (on) begin_wait();
    };
    dissolve_links.owns_track = [](const TrackRecord* track) { return is_track_owner(track); };
    dissolve_links.refresh_audio_channels = [] { refresh_audio_channel_usage(); };
    arrangement_command_links.dissolve_part = [](TrackRecord* track) {
        if (::dissolve_part(track) == 1) arrangementRedrawFlags |= 0x23;
    };
}

// A shared arrangement's audio files are the pool's; a file leaving the pool takes its
// sharing ids and its association with it.
void install_sharing_audio_link()
{
    SharingAudioLink& l = sharing_audio_link;
    l.copy_file_record = [](const void* f, uint8_t* image) { file_to_image(*static_cast<const AudioFileRecord*>(f), image); };
    l.file_name = [](const void* f, char* buffer, int size) {
        std::snprintf(buffer, size_t(size), "%s", static_cast<const AudioFileRecord*>(f)->name);
    };
    l.file_count = shared_file_count;
    l.file_at = [](int32_t index) -> const void* { return shared_file_at(index); };
    l.file_used = [](const void* f, int16_t arrangement) {
        return shared_file_used(static_cast<const AudioFileRecord*>(f), arrangement);
    };
    l.file_ready = [](const void* f) { return shared_file_ready(static_cast<const AudioFileRecord*>(f)); };
    l.file_path = [](const void* f, char* buffer, int size) {
        shared_file_path(static_cast<const AudioFileRecord*>(f), buffer, size);
    };
    l.file_ids = [](const void* f, int32_t* owner, int32_t* second) {
        shared_file_ids(static_cast<const AudioFileRecord*>(f), owner, second);
    };
    l.set_file_ids = [](const void* f, int32_t owner, int32_t second) {
        set_shared_file_ids(static_cast<const AudioFileRecord*>(f), owner, second);
    };
    l.open_received = [](const void* f, const char* path) {
        return open_received_file(static_cast<AudioFileRecord*>(const_cast<void*>(f)), path);
    };
    l.song_changed = notify_devices_song_changed;
    // The engine lets go of every file it holds while the module copies one, and the device
    // outputs go on afterwards.
    l.release_engine_files = [] { audio_engine.SM_releaseFile(); };
    l.resume_outputs = resume_device_outputs;
    sharing_file_link.reload_audio_events = reload_part_audio_events;
    sharing_file_link.refresh_audio_part = refresh_locked_audio_part;
    audio_links.notify_association = [](int16_t kind, void* record) {
        shared_file_removed(kind, record);
        if (kind == kAssociationAudioFile)
            notify_association_change(kReportAudioFile, kReportRemoved, nullptr, reinterpret_cast<intptr_t>(record));
    };
}

// The drivers beside the program (the wave driver and the DirectSound driver), registered in the
// user's registry when they are not there yet (a fresh home, a moved installation), as the
// set-up would have done: the engine's driver list then finds them. A registered one is left
// alone, since registering the wave driver again asks it for a new self-test.
void register_bundled_drivers()
{
    std::vector<std::string> failures;
    const std::vector<std::string> bundled = {"dravmme.dll", "dravdx.dll"};
    for (const std::string& module : plat::com::register_missing_servers(plat::sys::program_folder(), bundled, &failures))
        std::fprintf(stderr, "lumisel: registered the driver %s for this user\n", module.c_str());
    for (const std::string& failure : failures)
        std::fprintf(stderr, "lumisel: %s\n", failure.c_str());
}

// The sequencer's MIDI delay follows the engine's rate and output latency (read again at every
// open and driver reset); the song clock then runs that far ahead of what is heard, so that
// the instruments get their notes before the block that plays them.
void refresh_audio_timing()
{
    uint32_t rate = 0;
    int32_t input = 0, output = 0;
    if (audio_engine_is_open()) {
        audio_engine.SM_getSampleRates(&rate);
        audio_engine.SM_getLatencies(&input, &output);
    }
    audio_timing = AudioTiming{static_cast<int32_t>(rate), rate > 0 ? output : 0};
    update_midi_delay();
}

// The audio system: made at start (the engine opens unless Shift was held or LUMISEL_AUDIO is
// "off"), gone with the
// device records; the MIDI port setup reloads its driver, the song reader counts its
// channels, and the sequencer places the mixer automation in the engine's samples.
void install_audio_system()
{
    // LUMISEL_AUDIO=off keeps audio off as Shift held at start does (machines without sound).
    audio_links.open_audio_system = [] {
        const char* audio = std::getenv("LUMISEL_AUDIO");
        if (audio != nullptr && std::string_view(audio) == "off")
            audio_off_at_start = 1;
        register_bundled_drivers();
        const int16_t started = start_audio_system();
        // The plug-in host lists the plug-ins, probing only new or changed libraries.
        effect_host_create(nullptr);
        // The loaded instruments become MIDI output ports.
        create_synth_device();
        refresh_audio_timing();
        return started;
    };
    audio_links.set_channel_stereo = [](int32_t channel, bool on) { set_channel_stereo(channel, on); };
    install_mixer_links();
    audio_entries.clear_song = clear_audio_song_data;
    audio_entries.engine_open = audio_engine_is_open;
    audio_entries.suspend = suspend_audio_system;
    audio_entries.resume = resume_audio_system;
    device_registry_links.audio_device_cleanup = [] {
        destroy_audio_system();
        effect_host_free();
        destroy_synth_device();
    };
    install_effect_host_links();
    midi_port_links.reset_audio_driver = [] {
        reset_audio_driver();
        refresh_audio_timing();
    };
    // The engine starts, and its heard position is followed, a MIDI delay after the song clock.
    audio_system_links.audio_offset_ms = [] { return time_record().prerollMs; };
    arrangement_section_link.audio_channel_count = audio_channel_count;
    sequencer_link.position_to_engine_samples = ticks_to_samples_now;
    sequencer_link.SM_locateParamFeeder = [](int32_t position) { audio_engine.SM_locateParamFeeder(position); };
    sequencer_link.audio_engine_plays = [] {
        return static_cast<int16_t>(audio_system != nullptr && audio_system->running.load() ? 1 : 0);
    };
}

// The audio track class and audio recording reach the audio side's channel records, usage
// table and arming, and read the sequencer's modes, selection and transport. The class reads
// channel state as follows-the-transport 0x04, record-enabled 0x08, busy 0x20, active 0x100
// and record-enabled by hand 0x800: an armed channel follows the transport, its record switch
// is its input monitoring, it is busy while it records and active once its record file is
// prepared.
int32_t audio_class_channel_state(int16_t key, int16_t n)
{
    const AudioChannelRecord* r = find_device_channel(key, n);
    if (r == nullptr)
        return -1;
    int32_t state = 0;
    if ((r->flags & kChannelArmed) != 0)
        state |= kAudioChannelFollows;
    if (channel_record_switch(key, n) == 1)
        state |= kAudioChannelRecording;
    if ((r->flags & kChannelRecording) != 0)
        state |= kAudioChannelBusy;
    if ((r->flags & kChannelRecordFile) != 0)
        state |= kAudioChannelActive;
    if (channel_switched_by_hand(key, n) != 0)
        state |= kAudioChannelByHand;
    return state;
}

// The audio mixer's parameter of a channel, none without the mixer.
UValue* audio_mixer_parameter(int16_t channel, int16_t id)
{
    return mixer_device != nullptr ? mixer_device->channelParameter(id, channel, 0) : nullptr;
}

TrackRecord* selected_audio_track()
{
    TrackRecord* track = first_selected_track(current_arrangement);
    return track != nullptr && (track->track_class & trackClassIds) == kTrackClassAudio ? track : nullptr;
}

void install_audio_track_links()
{
    AudioClassLinks& l = audio_class_links;
    l.count_device_channels = count_device_channels;
    l.channel_state = audio_class_channel_state;
    l.channel_name = [](int16_t key, int16_t n, char* text, size_t size) {
        audio_channel_name(find_device_channel(key, n), text, size);
    };
    l.activate_channel = [](int16_t key, int16_t n) {
        if (const AudioChannelRecord* r = find_device_channel(key, n))
            activate_audio_channel(r->slot, nullptr);
    };
    l.update_armed_channels = update_device_armed_channels;
    l.any_channel_busy = any_recording_channel;
    l.record_pending = audio_record_pending;
    l.refresh_usage = [] { refresh_audio_channel_usage(); };
    l.usage_allows_channel = [](const TrackRecord* track, int16_t channel, bool stereo) -> int16_t {
        return current_channel_usage == nullptr ? int16_t(1) : channel_allows(current_channel_usage, track, channel, stereo);
    };
    l.propose_free_channel = [](TrackRecord* track, bool stereo) -> int16_t {
        return current_channel_usage == nullptr ? int16_t(-1) : assign_free_channel(current_channel_usage, track, stereo);
    };
    l.can_use_stereo_pair = [](const TrackRecord* track) -> int16_t {
        return current_channel_usage == nullptr ? int16_t(0) : can_use_stereo_pair(current_channel_usage, track);
    };
    l.is_pair_first = [](int16_t channel) -> int16_t {
        return current_channel_usage != nullptr && channel >= 0 && channel < kUsageChannels &&
                       (current_channel_usage->entries[channel] & kUsagePairFirst) != 0
                   ? int16_t(1)
                   : int16_t(0);
    };
    l.channel_shown = [](const TrackRecord* track, int16_t channel) -> int16_t {
        return current_channel_usage == nullptr || channel_offered(current_channel_usage, track, channel) ? 1 : 0;
    };
    l.choose_channel = [](TrackRecord* track, int16_t x, int16_t y) -> int16_t {
        choose_audio_channel(current_channel_usage, track, ClassicRect{x, y, x, y});
        return track->channel;
    };
    l.channel_text = [](const TrackRecord* track, char* text, size_t size) {
        char made[64] = {};
        track_channel_text(current_channel_usage, track, made, false);
        std::snprintf(text, size, "%s", made);
    };
    l.set_channel_stereo = [](int16_t channel, bool stereo) { set_channel_stereo(channel, stereo); };
    l.send_audio_device_command = [](int16_t command) { send_audio_menu_command(command); };
    l.sync_mixer_stereo = sync_mixer_stereo_channels;
    l.set_pair_pan = [](const TrackRecord* track, bool stereo) {
        if (track->channel >= 0)
            set_stereo_pair_pan(track->channel & ~1, stereo ? 1 : 0);
    };
    l.flip_channel_record = flip_channel_record_switch;
    l.clear_channel_by_hand = clear_channel_by_hand;
    l.choose_channel_path = [](int16_t key, int16_t n) { choose_audio_channel_path(find_device_channel(key, n)); };
    l.device_channels_pending = any_armed_channels;
    l.active_channels = device_armed_set;
    l.set_channel_usage = [](TrackRecord* track) {
        if (current_channel_usage != nullptr && track->channel >= 0)
            set_track_stereo(current_channel_usage, track, track->channel, (track->flags75 & kTrackStereo) != 0);
    };
    l.channel_events = audio_channel_events;
    l.move_part_events = [](TrackRecord* part, int16_t channel) -> int16_t {
        bool failed = false;
        move_audio_channel_events(part, -1, channel, &failed);
        return failed ? 1 : 0;
    };
    l.move_track_events = [](TrackRecord* track, int16_t from, int16_t to) { move_audio_channel_events(track, from, to); };
    l.part_has_audio = part_has_audio_events;
    l.audio_pool_command = send_pool_windows_command;
    l.mixer_exists = [] { return mixer_device != nullptr; };
    l.mixer_parameter = [](int16_t channel, int16_t id) -> int32_t {
        const UValue* v = audio_mixer_parameter(channel, id);
        return v != nullptr ? v->getValue() : 0;
    };
    l.set_mixer_parameter = [](int16_t channel, int16_t id, int32_t value) {
        if (UValue* v = audio_mixer_parameter(channel, id))
            v->setValueByUser(value);
    };
    l.mixer_parameter_range = [](int16_t channel, int16_t id, int32_t* minimum, int32_t* maximum) {
        if (const UValue* v = audio_mixer_parameter(channel, id)) {
            *minimum = v->getMin();
            *maximum = v->getMax();
        }
    };
    // The text of another value is read with the value set to it for a moment, unannounced.
    l.mixer_value_text = [](int16_t channel, int16_t id, int32_t value, char* text, size_t size) {
        text[0] = 0;
        UValue* v = audio_mixer_parameter(channel, id);
        if (v == nullptr || size == 0)
            return;
        const int32_t kept = v->getValue();
        CmString made;
        if (value == kept) {
            v->getText(made);
        } else {
            v->setNotify(false);
            v->setValue(value);
            v->getText(made);
            v->setValue(kept);
            v->setNotify(true);
        }
        std::snprintf(text, size, "%s", made.getText());
    };
    channel_input_active = audio_track_input_activity;

    // Every audio track's channel mask starts anew when the audio system is set up, opened or
    // closed: the channels it named may be gone. A track read from a song takes the first
    // device when its own is missing.
    audio_links.audio_setup_changed = [] {
        clear_all_audio_channel_masks();
        audio_system_links.set_audio_menu_marks();
    };
    audio_entries.start = [] {
        const int16_t started = audio_startup();
        clear_all_audio_channel_masks();
        return started;
    };
    audio_entries.shutdown = [] {
        clear_all_audio_channel_masks();
        audio_data_shutdown();
    };
    arrangement_section_link.prepare_audio_track = [](TrackRecord& track) { ensure_audio_track_device(&track); };

    AudioRecordLinks& r = audio_record_links;
    r.multi_track_mode = [] { return int16_t(input_state.multiRecord != 0 ? 1 : 0); };
    r.selected_audio_track = selected_audio_track;
    r.set_arrangement_redraw = [](uint16_t flags) { arrangementRedrawFlags |= uint8_t(flags); };
    r.clock_running = [] { return int16_t((transport_state.status & kStatusPlaying) != 0 ? 1 : 0); };
    r.punch_in_on = [] { return int16_t((live_transport_block().modeFlags & kModePunchIn) != 0 ? 1 : 0); };
    r.record_slot_track = [](int16_t slot) -> TrackRecord* {
        if (slot < 0 || slot >= 4 || slot_record_state.record_tracks[slot] < 0)
            return nullptr;
        return get_track(slot_record_state.record_tracks[slot], current_arrangement);
    };
    r.snap_mode = [] { return int16_t(activeView != nullptr ? activeView->snapMode : 1); };
}

// The studio setup file: in $LUMISEL_HOME when set, else beside the program's settings store.
std::string studio_setup_path()
{
    if (const char* home = std::getenv("LUMISEL_HOME"); home != nullptr && *home != 0)
        return std::string(home) + "/studio.setup";
    return (std::filesystem::path(plat::reg::default_store_path()).parent_path() / "studio.setup").string();
}

// The studio starts with the setup of the last run (a damaged file gives one warning and an
// empty setup, and is kept aside) and keeps its setup for the next run when it stops.
void install_studio()
{
    studio_entries.start = [] {
        const std::string path = studio_setup_path();
        CmString error;
        if (std::filesystem::exists(path) && !PStudio::instance().loadSetup(path.c_str(), error)) {
            // The damaged file is kept aside, so that the setup written at exit does not take its place.
            const std::string kept = path + ".damaged";
            std::error_code moved;
            std::filesystem::rename(path, kept, moved);
            show_warning((std::string("The studio setup could not be read (") + error.getText() + "): " + path +
                          "\nThe studio starts with an empty setup" +
                          (moved ? std::string(".") : "; the file is kept as " + kept + ".")).c_str());
        }
        PStudio::instance().start();
    };
    studio_entries.stop = [] {
        PStudio::instance().stop();
        const std::string path = studio_setup_path();
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
        PStudio::instance().saveSetup(path.c_str());
    };
    // The transport device and its panel come with the sequencer's transport and go with it:
    // the panel's close disconnects the device and clears the studio (not the studio's stop).
    sequencer_entries.transport_create = [] {
        const int16_t made = transport_entries().create();
        transport_open();
        return made;
    };
    MainCommandLinks links = main_command_links();
    links.open_midi_mixer_window = [] {
        if (GMDevice* device = GMDevice::instance())
            device->openEditor(0);
    };
    set_main_command_links(links);
    // The shell's MIDI menus name the SoundFont synthesizers' banks and programs.
    midi_port_links.soundfont_device_count = sf_device_count;
    midi_port_links.soundfont_device_name = [](int16_t device, char* name) -> int16_t {
        return sf_device_name(device, name, 81);
    };
    midi_port_links.soundfont_bank_name = [](int16_t device, int16_t channel, int16_t bank, char* output) -> int16_t {
        return sf_bank_name(device, channel, bank, output);
    };
    midi_port_links.soundfont_preset_name = [](int16_t device, int16_t channel, int16_t bank, int16_t program,
                                               char* output) -> int16_t {
        return sf_program_name(device, channel, bank, program, output);
    };
    midi_port_links.load_soundfont = [](int16_t device) {
        for (int32_t position = 0; position < sf_device_list_count(); ++position)
            if (sf_device_at(position)->deviceNumber() == device)
                sf_open_panel(position);
    };
}

}  // namespace

int main(int argc, char** argv)
{
    plat::sys::set_command_line(argc, argv);
    g_options.assign(argv + 1, argv + argc);
    set_host_display_starter(start_display);
    install_sequencer_entries();
    install_sequencer_shell_links();
    install_file_menu_entries();
    install_sync_links();
    install_gm_mixer_links();
    install_mixer_windows();
    install_system_services();
    install_arrangement_entries();
    install_audio_data();
    install_part_data_links();
    install_sharing_audio_link();
    install_audio_system();
    install_audio_track_links();
    install_studio();
    install_record_slot_links();
    install_part_editor_links();
    install_score_editor();
    install_mastertrack_editor_links();
    install_edit_function_links();
    install_song_file_entries();
    const std::string line = file_command_line(argc, argv);
    const int code = WinMain(plat::program_module().v, line.c_str());
    destroy_association_list();
    plat::win::stop_backend();
    return code;
}
