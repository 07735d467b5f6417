/*
 * Takes the program from process entry to exit. WinMain installs the crash log around shell_main,
 * which checks for a running instance, sets up the shared state, window classes, frame and timer,
 * then fills the hook slots and runs the message loop. The song side is built and torn down by
 * startup_sequence and shutdown_sequence, which are reached through those slots, as are the
 * suspend and resume handlers. The early exits of shell_main undo just what has been set up by
 * then, so a new step there needs its counterpart in the exits after it.
 */
#include "shell/start/startup.h"
#include "shell/dialogs/about_box.h"
#include "shell/dialogs/printing.h"
#include "shell/dialogs/dialog_items.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include "framework/core/message_box.h"
#include "platform/base/clock.h"
#include "platform/base/system.h"
#include "platform/gfx/constants.h"
#include "platform/media/midi/midi.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/dialogs/message_box.h"
#include "platform/win/input/cursors.h"
#include "platform/win/resources/module_res.h"
#include "platform/win/win.h"
#include "platform/win/windows/single_instance.h"
#include "services/files.h"
#include "services/memory.h"
#include "shell/start/application.h"
#include "shell/drawing/bitmaps.h"
#include "shell/windows/child_windows.h"
#include "shell/start/crash_log.h"
#include "shell/devices/device_registry.h"
#include "shell/drawing/drawing_context.h"
#include "shell/start/edition_link.h"
#include "shell/windows/event_links.h"
#include "shell/dialogs/file_selector.h"
#include "shell/drawing/fonts.h"
#include "shell/start/help.h"
#include "shell/commands/main_commands.h"
#include "shell/start/main_loop.h"
#include "shell/commands/main_menu.h"
#include "shell/windows/message_boxes.h"
#include "shell/devices/midi_ports.h"
#include "shell/start/modules.h"
#include "shell/drawing/colour_palettes.h"
#include "shell/drawing/palettes.h"
#include "shell/commands/file_menu.h"
#include "shell/start/pending_services.h"
#include "shell/windows/pointer.h"
#include "shell/start/settings_store.h"
#include "shell/start/shell_state.h"
#include "shell/dialogs/snap_grid.h"
#include "shell/dialogs/tool_popups.h"
#include "shell/start/system_services.h"
#include "shell/start/texts.h"
#include "shell/devices/transport_window.h"
#include "shell/windows/window_geometry.h"
#include "shell/windows/window_procs.h"
#include "song/files/record_converters.h"
#include "song/time/tempo_map.h"

namespace pw = plat::win;
using pw::WinId;

namespace {

constexpr const char* kValueClass = "ValueClass";
constexpr uint16_t kProgramIcon = 1;
constexpr uint16_t kMoveCursor = 114;

// Null when the instance name is empty or once release_instance(true) has run. Owned here.
pw::SingleInstance* g_instance = nullptr;
// Set while the hook's body runs, so that a nested call returns at once.
bool g_in_suspend_hook = false;
bool g_in_resume_hook = false;
int16_t g_modal_before_suspend = 0;
plat::gfx::IconId g_arrow_cursor;
plat::gfx::IconId g_move_cursor;
plat::gfx::IconId g_wait_cursor;
// Which classes are registered, by index into kClassNames; unregister_window_classes touches no
// others.
bool g_classes[3] = {};
std::string g_title;  // the program title as the crash log and the modules read it
bool (*g_display_starter)() = nullptr;
// An empty name turns the single-instance check off.
std::string g_instance_name = kInstanceMutex;

// Same order as the classes array in register_window_classes, since g_classes is indexed by both.
const char* const kClassNames[3] = {kFrameClass, kChildClass, kValueClass};

// The event services' entries for help, the warning box and window sizing.
void install_window_services()
{
    install_geometry_links();
    // Starts from the links already set and replaces four of them, so the other entries keep their
    // values.
    ShellEventLinks links = shell_event_links();
    links.show_help = show_help;
    links.show_warning = show_warning;
    links.help_allowed = edkit32sch;
    links.help_popup = help_popup;
    set_shell_event_links(links);
}

// With close false the name is given up but the object stays, and a later shell_main acquires with
// it again instead of making a new one. A call after a closing one does nothing.
void release_instance(bool close)
{
    if (g_instance == nullptr)
        return;
    g_instance->release();
    if (close) {
        delete g_instance;
        g_instance = nullptr;
    }
}

void read_windows_version()
{
    const plat::sys::OsInfo os = plat::sys::os_info();
    winNT = os.kind == plat::sys::OsKind::Nt ? 1 : 0;
    if (winNT != 0)
        windows_version = int16_t(os.major);
    else
        windows_version = os.minor < 10 ? 95 : 98;
}

}  // namespace

plat::gfx::IconId move_cursor() { return g_move_cursor; }


// Takes effect only when set before shell_main gets to it. A starter that answers false ends the
// program with exit code 1.
void set_host_display_starter(bool (*starter)()) { g_display_starter = starter; }

// Must be called before shell_main, which uses the name both to acquire the instance and to hand
// the command line over.
void set_instance_name(const std::string& name) { g_instance_name = name; }

int WinMain(uintptr_t instance, const char* command_line)
{
    std::srand(plat::clock_ms());
    read_windows_version();
    char program[kCrashPathLength + 1];
    module_file_name(program, sizeof program);
    // Installed before shell_main so that the whole start-up is covered; the title is added later,
    // in init_shell_state, once it is known.
    install_crash_log_for(program);
    const int code = shell_main(instance, command_line);
    remove_crash_log();
    return code;
}

// All or nothing: when the second class fails, the first is unregistered again and the answer is
// false. Needs program_instance to be set, as the icon and all three classes belong to it.
bool register_window_classes()
{
    const plat::ModuleRef program{uint32_t(program_instance)};
    pw::ClassInfo classes[3];
    classes[0].name = kFrameClass;
    classes[0].proc = frame_window_proc;
    classes[0].icon = pw::load_icon_resource(program, plat::res::ResName(kProgramIcon));
    classes[1].name = kChildClass;
    classes[1].proc = child_window_proc;
    classes[1].style = pw::ClassStyle::ByteAlignClient | pw::ClassStyle::ByteAlignWindow;
    classes[1].icon = classes[0].icon;
    classes[2].name = kValueClass;
    classes[2].proc = value_control_proc;
    // A global class can be used by the other modules of the process too, not just by the one that
    // registered it.
    classes[2].style = pw::ClassStyle::GlobalClass;
    classes[2].cursor = pw::system_cursor(pw::Idc::Arrow);
    // A value control that draws an icon (a knob) leaves the icon's transparent corners to
    // the erase: the dialog's face, not what lay on the screen before.
    classes[2].background = plat::gfx::GdiId{uint32_t(plat::gfx::SysColor::BtnFace) + 1};
    for (int i = 0; i < 3; ++i) {
        classes[i].instance = program_instance;
        if (pw::register_class(classes[i]) == 0) {
            unregister_window_classes();
            return false;
        }
        // Marked only after success, so the clean-up above skips the class that failed.
        g_classes[i] = true;
    }
    return true;
}

void unregister_window_classes()
{
    for (int i = 0; i < 3; ++i) {
        if (g_classes[i])
            pw::unregister_class(kClassNames[i], program_instance);
        g_classes[i] = false;
    }
}

// Answers what load_language_module gave; 0 means that the start must stop, and then the title
// copy, module links, window services and settings have not been set up.
int16_t init_shell_state()
{
    buttons_swapped = int16_t(pw::metric(pw::Metric::SwapButton) != 0);
    set_program_title(kProductName);
    g_arrow_cursor = load_cursor(pw::Idc::Arrow);
    g_move_cursor = load_cursor(kMoveCursor);
    g_wait_cursor = load_cursor(pw::Idc::Wait);
    const int16_t loaded = load_language_module();
    if (loaded == 0)
        return 0;
    // The modules get a pointer into this string through program_title below, so changing g_title
    // later would leave them with a stale pointer.
    g_title = program_title();
    set_crash_log_title(g_title.c_str());
    ModuleShell modules;
    modules.program_title = [] { return g_title.c_str(); };
    modules.shell_text = [](int number) { return std::string(shell_text(number)); };
    modules.load_versioned_library = [](const char* path) { return load_versioned_library(path, true, false); };
    modules.show_warning = show_warning;
    modules.repaint_windows_of_type = [](int16_t type) { redraw_windows_of_type(type, 0, nullptr); };
    modules.wait_cursor = set_wait_cursor;
    modules.arrow_cursor = set_arrow_cursor;
    modules.video_settings_changed = update_video_items;
    set_module_shell(modules);
    install_window_services();
    // Comes after the language module has loaded; exit_shell_state relies on this order when it
    // decides whether to store the settings.
    read_shell_settings();
    modal_state = 0;
    text_entry_running = 0;
    g_in_suspend_hook = false;
    g_in_resume_hook = false;
    framework_key_test = 1;
    load_arrangement_colours();
    drag_full_windows = int16_t(pw::drag_full_windows());
    return loaded;
}

// Also serves the early exits of shell_main, where destroy_frame is false because there is no
// frame yet. It then keeps the instance object as well.
void exit_shell_state(bool destroy_frame)
{
    if (destroy_frame && frame_window)
        pw::destroy_window(frame_window);
    remove_keyboard_hook();
    // Without a language module init_shell_state returned before reading the settings, and storing
    // now would overwrite the saved values with the initial ones.
    if (language_module())
        store_shell_settings();
    release_language_texts();
    set_module_shell(ModuleShell{});
    install_classic_layer(false);
    release_instance(destroy_frame);
}

// Answers the loop's exit code, 1 when the display starter fails, and 0 for the other early ends,
// including a hand-over to the running instance.
int shell_main(uintptr_t instance, const char* command_line)
{
    const char* line = command_line != nullptr ? command_line : "";
    if (!g_instance_name.empty()) {
        if (g_instance == nullptr)
            g_instance = new pw::SingleInstance();
        if (g_instance->acquire(g_instance_name) == plat::Error::AlreadyExists) {
            // The running instance opens the file, or comes forward for an empty text.
            pw::hand_over(g_instance_name, line);
            release_instance(true);
            return 0;
        }
    }

    // Runs after the instance check, so a second start that only hands over its file never starts
    // a display. Nothing but the instance has been set up here, so it is all that is released.
    if (g_display_starter != nullptr && !g_display_starter()) {
        release_instance(true);
        return 1;
    }
    // The high bit says that the key is down now. The low bit, a press since an earlier query, is
    // masked out: 0x0001 gives 0, 0x8001 gives 1.
    audio_off_at_start = int16_t((pw::async_key_state(pw::Vk::Shift) & 0x8000) != 0);
    program_instance = instance;

    if (init_shell_state() == 0) {
        exit_shell_state(false);
        return 0;
    }
    if (display_color_count() < 256) {
        const std::string text = program_title() + shell_text(10295);
        pw::message_box({}, text, program_title(), pw::Mb::IconError | pw::Mb::SystemModal);
        exit_shell_state(false);
        return 0;
    }
    set_wait_cursor();
    if (!register_window_classes()) {
        exit_shell_state(false);
        return 0;
    }
    install_classic_layer(true);
    install_dialog_item_links();

    update_screen_metrics(false);
    pw::CreateInfo info;
    info.ex_style = pw::ExStyle::ContextHelp | pw::ExStyle::WindowEdge | pw::ExStyle::AcceptFiles;
    info.class_name = kFrameClass;
    info.title = program_title();
    // The style lacks the visible bit, so the frame stays hidden until its stored place has been
    // read and show_window is called below.
    info.style = pw::Style::OverlappedWindow | pw::Style::ClipChildren;
    info.x = 0;
    info.y = 0;
    info.instance = instance;
    const WinId frame = pw::create_window(info);
    if (!frame) {
        unregister_window_classes();
        exit_shell_state(false);
        return 0;
    }
    frame_window = frame;
    set_program_window(frame.v);
    // Serving starts only now because handed-over files are delivered to the frame, which has to
    // exist first.
    if (g_instance != nullptr && g_instance->held())
        g_instance->serve(kFrameClass, kHandOverMessage);

    // Tries again for as long as the user answers Retry; any other answer destroys the frame and
    // ends the program with 0.
    while (pw::set_timer(frame, kFrameTimer, kFrameTickMs) == 0) {
        const int answer = pw::message_box(frame, shell_text(10244), program_title(),
                                           pw::Mb::RetryCancel | pw::Mb::IconExclamation);
        if (answer != pw::Id::Retry) {
            exit_shell_state(true);
            return 0;
        }
    }

    const pw::Rect r = pw::window_rect(frame);
    // Filled with the frame's present rectangle first, because settings_io leaves the caller's
    // value in place for each setting that is missing or out of range.
    WindowPlaceRecord place{int16_t(r.left), int16_t(r.top), int16_t(r.width()), int16_t(r.height())};
    const int16_t state = settings_io(kSettingsFrame, 0, intptr_t(frame.v), &place);
    // -1 stands for a maximised frame; other answers are passed on as the show command itself.
    pw::show_window(frame, state == -1 ? pw::Show::ShowMaximized : state);
    settings_io(kSettingsPartBackground, 0, 0, nullptr);
    pw::update_window(frame);

    // Keeps the text for open_startup_song, which runs much later, from the startup sequence.
    keep_command_line_file(line);

    int exit_code = 0;
    if (start_application(instance) != 0) {
        // The slots have to be filled before the loop runs. When start_application fails, loop and
        // hooks are skipped, but the teardown below still runs.
        install_shell_hooks();
        exit_code = run_main_loop();
    }
    end_application();
    exit_shell_state(true);
    forget_all_windows();
    // Emptied last, so the slots are still filled while exit_shell_state destroys the frame.
    shell_hooks = {};
    return exit_code;
}

// Leaves after_dialog alone; it keeps the null of the initial value, which means no call.
void install_shell_hooks()
{
    shell_hooks.startup = startup_sequence;
    shell_hooks.command = main_command_hook;
    shell_hooks.after_activate = after_activate_hook;
    shell_hooks.after_create = after_create_hook;
    shell_hooks.resume = resume_hook;
    shell_hooks.suspend = suspend_hook;
    shell_hooks.shutdown = shutdown_sequence;
}

// Answers 1 when the program is ready, or 0 after undoing the steps done so far. A new step that
// can fail must set undo to match what has been set up before it.
int16_t startup_sequence()
{
    // Step 1: without the edition library the program does not start.
    if (load_edition_library() == 0)
        return 0;
    // The undo steps that a failing step jumps into; they run from there on: W, X, Y, Z.
    enum Undo { kToZ = 1, kToY, kToX, kToW };
    // A higher value undoes more. If sequencer_alloc_tables fails, undo is 3 (kToX): the W block,
    // which needs 4, is skipped, then drawing is closed, the splash window goes and the common
    // release at the end runs.
    int16_t undo = 0;
    do {
        if (build_main_menu() == 0) {
            show_error_box(common_text(40));
            undo = kToZ;
            break;
        }
        setup_language_fonts();
        open_splash_window();
        set_wait_cursor();
        set_help_names();
        if (alloc_arrangement_paths() == 0 || init_program_names() == 0) {
            show_error_box(common_text(40));
            undo = kToY;
            break;
        }
        init_drawing();
        if (sequencer_alloc_tables() == 0) {
            undo = kToX;
            break;
        }
        sequencer_start();
        warn_once_without_realtime_timer();
        fetch_time_conversion_table();
        connect_song_time();
        register_track_classes();
        if (find_video_module() == 0) {
            undo = kToW;
            break;
        }
        create_strip_bitmap();
        load_tool_bitmaps();
        create_colour_palettes();
        load_remembered_folders();
        load_arrangement_bitmaps();
        transport_create();
        studio_activate_devices();
        audio_start();
        activate_devices();
        build_instrument_menu();
        if (load_editor_resources() == 0) {
            undo = kToW;
            break;
        }
        start_score_editor();
        apply_song_settings();
        start_instrument_support();
        create_port_names_block();
        // Neither case stops the start: with no MIDI output at all one warning appears, and with
        // outputs of which some did not open, the other.
        if (plat::midi::out_count() == 0)
            show_warning(common_text(30));
        else if (all_midi_devices_open() == 0)
            show_warning(common_text(28));
        restore_transport_window();
        close_splash_window();
        open_startup_song();
        // Last, so that a failed start never leaves the animations switched off; shutdown_sequence
        // restores them.
        disable_ui_animations(true);
        return 1;
    } while (false);
    if (undo >= kToW) {
        end_track_classes();
        sequencer_stop();
        reset_song_time();
    }
    if (undo >= kToX) {
        free_printer_state();
        exit_drawing();
    }
    if (undo >= kToY)
        close_splash_window();
    small_release_all();
    set_arrow_cursor();
    return 0;
}

// Opens the command-line file, else the default files, else a new arrangement, so that the user
// has something to work on.
void open_startup_song()
{
    // A file that did not load (missing, damaged, of no known kind) leaves the start as without
    // one: its message was shown, and the default song or a new arrangement follows.
    if (command_line_file != nullptr && open_by_name(command_line_file) != 0 && any_arrangement_loaded() != 0)
        return;
    load_startup_default_files();
    // Applied again although startup_sequence did so before, because the default files have been
    // loaded since.
    apply_song_settings();
    if (any_arrangement_loaded() != 0)
        show_loaded_song();
    else
        new_arrangement();
}

// Stops playback and audio first, then frees what startup_sequence built. Folders are saved before
// the arrangement paths are freed, and the edition library, loaded first, goes last.
void shutdown_sequence()
{
    set_wait_cursor();
    transport_stop();
    free_printer_state();
    restore_ui_animations(true);
    unload_module(0);
    audio_shutdown();
    studio_deactivate_devices();
    stop_score_editor();
    close_mastertrack_editor();
    free_arrangement_bitmaps();
    end_track_classes();
    transport_destroy();
    free_tool_bitmaps();
    delete_colour_palettes();
    save_remembered_folders();
    free_strip_bitmap();
    free_program_names();
    free_arrangement_paths();
    stop_instrument_support();
    store_recent_files();
    exit_drawing();
    sequencer_stop();
    reset_song_time();  // the song model's time record no longer follows the extension
    sequencer_free_tables();
    free_editor_resources();
    small_release_all();
    release_port_names_block();
    free_edition_library();
}

void after_activate_hook()
{
    update_menu_state();
    // Counterpart of after_create_hook: the transport is disabled when no arrangement window is
    // left and enabled when one exists. During shut-down it is left as it is.
    if (shutting_down == 0 && find_window_of_type(kTypeArrangement) == nullptr)
        enable_transport_window(false);
}

void after_create_hook(WinId window)
{
    (void)window;
    update_menu_state();
    if (find_window_of_type(kTypeArrangement) != nullptr && text_entry_running == 0)
        enable_transport_window(true);
}

// While suspended the program counts as modal and has no keyboard hook. Audio and MIDI are let go
// only when the background-suspend setting is on; otherwise they keep running.
void suspend_hook()
{
    if (g_in_suspend_hook)
        return;
    g_in_suspend_hook = true;
    // Saved before it is overwritten. Without the guard above, a nested call would save the 1 set
    // on the next line, and resuming would leave the program modal.
    g_modal_before_suspend = modal_state;
    modal_state = 1;
    remove_keyboard_hook();
    if (background_suspend != 0) {
        suspend_audio_driver();
        suspend_midi();
    }
    g_in_suspend_hook = false;
}

// Undoes suspend_hook in reverse order: MIDI before audio, then the keyboard hook, and the modal
// state last.
void resume_hook()
{
    if (g_in_resume_hook)
        return;
    g_in_resume_hook = true;
    if (background_suspend != 0) {
        resume_midi();
        resume_audio_driver();
    }
    install_keyboard_hook();
    if (about_palette_exists() != 0 && document_windows != nullptr)
        pw::invalidate_rect(document_windows->window, nullptr, true);
    // Puts back the value from before the suspension, not simply 0: with a box up it was 1 and
    // stays 1, without one it returns to 0.
    modal_state = g_modal_before_suspend;
    g_in_resume_hook = false;
}

int16_t main_command_hook(int16_t message, int16_t id, WinId frame)
{
    return dispatch_command(message, id, frame);
}
