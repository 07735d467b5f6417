// The main command dispatcher (see main_commands.h).

#include "shell/commands/main_commands.h"
#include "shell/dialogs/about_box.h"
#include "shell/dialogs/sync_setup.h"
#include "shell/commands/file_menu.h"

#include <algorithm>
#include <cstring>
#include <string>
#include "framework/core/message_box.h"
#include "platform/base/files.h"
#include "platform/base/system.h"
#include "platform/win/menus/mdi.h"
#include "platform/win/win.h"
#include "realtime/keld32/time_record.h"
#include "services/files.h"
#include "services/memory.h"
#include "framework/core/controller.h"
#include "shell/windows/child_windows.h"
#include "shell/devices/device_registry.h"
#include "shell/start/edition_link.h"
#include "shell/start/help.h"
#include "shell/commands/main_menu.h"
#include "shell/commands/menus.h"
#include "shell/devices/midi_ports.h"
#include "shell/start/modules.h"
#include "shell/start/pending_services.h"
#include "shell/start/shell_state.h"
#include "shell/start/system_services.h"
#include "shell/devices/transport_window.h"
#include "shell/windows/window_geometry.h"
#include "song/model/arrangements.h"
#include "song/model/records.h"

namespace pw = plat::win;

// This and window_choice hold the state behind the check marks of 551 and 506 to 508;
// restore_menu_checks sets the marks again from them, so a toggle must change the variable as well
// as the mark.
int16_t option_551 = 0;
int16_t window_choice = 0;

namespace {

constexpr int16_t kAudioDeviceKey = 6;
constexpr int16_t kAudioDeviceCommandMessage = 268;

// What the shell and the units below it carry out themselves for the entries left null.
void fill_built_links(MainCommandLinks& links)
{
    // An entry that already has a function keeps it, which is why the order of the fill calls in
    // with_defaults decides who owns a command.
    const auto fill = [](auto& entry, auto function) {
        if (entry == nullptr)
            entry = function;
    };
    fill(links.audio_device_command, &audio_device_command);
    fill(links.video_command, +[](int16_t code) { module_menu_command(code); });
    fill(links.video_file_set, +[]() -> int16_t { return video_file_set() ? 1 : 0; });
    fill(links.video_toolbar_shown, +[]() -> int16_t { return video_toolbar_shown() ? 1 : 0; });
    fill(links.current_arrangement, +[]() -> int16_t { return current_arrangement; });
    fill(links.select_arrangement, +[](int16_t slot) { select_arrangement(slot); });
    // The user field is taken as the framework's own window object; a window without one, or a
    // call before the controller exists, does nothing.
    fill(links.show_framework_window, +[](ChildWindow* window) {
        if (the_controller != nullptr && window->user != nullptr)
            the_controller->showWindow(static_cast<UWindow*>(window->user));
    });
    // The audio importers of the File menu's operations, for the selected audio track.
    fill(links.import_loop_file, +[] {
        // The importer is looked up when the command runs, not when the links are filled, so one
        // put into file_menu_links later is still found.
        if (file_menu_links.import_loop_file != nullptr)
            file_menu_links.import_loop_file(nullptr, 0);
        else
            import_loop_file_unlinked();
    });
    fill(links.import_track_file, +[] {
        if (file_menu_links.import_track_file != nullptr)
            file_menu_links.import_track_file(nullptr, 0);
        else
            import_track_file_unlinked();
    });
}

// Works on a copy and fills it from the strongest owner to the weakest: what the caller set stays,
// then come the File menu's operations, then the shell's own functions, and the pending forms
// last. Another order would let a weaker form take an entry first.
MainCommandLinks with_defaults(MainCommandLinks links)
{
    fill_file_menu_links(links);
    fill_built_links(links);
    fill_pending_command_links(links);
    return links;
}
// Filled with the defaults before any caller sets links. set_main_command_links replaces the whole
// table, so an entry set by an earlier call is lost unless the new table carries it again.
MainCommandLinks g_links = with_defaults({});

// Calls a link entry when it is set.
template <typename F, typename... A>
void call(F* f, A... a)
{
    // A result is dropped here, as with load_by_type in load_default_song; code that needs the
    // result must test and call the entry itself.
    if (f != nullptr)
        f(a...);
}

// Packs the command for the front document window. Codes 120 and 122 stand for whole ranges of
// menu ids, so the id travels along in args[1]: id 235 is sent as 120 with 235. For the other
// codes args[1] stays 0.
void send_window_command(int16_t command, int16_t id)
{
    int16_t args[16] = {};
    args[0] = command;
    if (command == 120 || command == 122)
        args[1] = id;
    send_command_front(args);
}

void pass_on(pw::WinId frame, int16_t id)
{
    pw::def_frame_proc(frame, mdi_client, pw::Msg::Command, uintptr_t(uint16_t(id)) << 16, 0);
}

// Without the link the count is 0, so commands that need a selected track do nothing. The calls
// below suggest one bit per track class: class 1 is counted with mask 2.
int16_t selected(int16_t class_mask)
{
    return g_links.count_selected_tracks != nullptr ? g_links.count_selected_tracks(class_mask) : 0;
}

// Slot 0 is a valid arrangement; a negative slot, or a missing link, means there is none.
bool arrangement_current()
{
    return g_links.current_arrangement != nullptr && g_links.current_arrangement() >= 0;
}

// Loads def.all from the program folder, or makes a new arrangement when that file cannot be
// opened. The folder comes from get_program_folder, with the platform's answer as the second
// choice.
void load_default_song()
{
    char folder[260] = {};
    std::string path = get_program_folder(folder, sizeof folder) != nullptr ? std::string(folder) : plat::sys::program_folder();
    if (!path.empty() && path.back() != '\\' && path.back() != '/')
        path += '\\';
    path += "def.all";
    // Opening is just a test that the file can be read. It is closed again at once, because
    // load_by_type gets no path and works from the one set_song_path stored, which therefore has
    // to come first.
    const int fd = plat::fs::crt_open(path, plat::fs::CrtReadOnly);
    if (fd >= 0) {
        plat::fs::crt_close(fd);
        call(g_links.set_song_path, path.c_str());
        call(g_links.load_by_type, int16_t(2));
    } else {
        new_arrangement();
    }
    // Done in both cases, so that the default song does not keep def.all as its name and a later
    // Save asks for a new one instead of writing over it.
    call(g_links.clear_song_name);
    set_frame_title(nullptr);
}

void toggle_follow()
{
    follow_song_switch = follow_song_switch != 0 ? 0 : 1;
    check_menu_item(hMenuInit, 502, follow_song_switch != 0);
    // Switching on runs the editor's hook at once with the current position, or 0 when there is no
    // glbtm, but not while a modal state is on.
    if (follow_song_switch != 0 && modal_state == 0 && g_links.run_follow_hook != nullptr)
        g_links.run_follow_hook(glbtm != nullptr ? glbtm->position : 0);
}

void video_command(int16_t id)
{
    const auto module = [](int16_t code) { call(g_links.video_command, code); };
    const bool file = g_links.video_file_set != nullptr && g_links.video_file_set() != 0;
    switch (id) {
    case 123:
        module(1);
        video_window_open = file ? 1 : 0;
        update_video_items();
        break;
    case 124:
        module(2);
        update_video_items();
        break;
    case 221:
        module(4);
        break;
    case 222:
        module(3);
        video_window_open = video_window_open != 0 ? 0 : 1;
        update_video_items();
        break;
    case 223: {
        module(5);
        // Asked after the module has handled code 5, so the text chosen for 223 fits the toolbar's
        // new state and not the one before the command.
        const bool shown = g_links.video_toolbar_shown != nullptr && g_links.video_toolbar_shown() != 0;
        set_menu_item_text(hMenuInit, 223, common_text(shown ? 81 : 82));
        pw::enable_menu_item(hMenuInit, 223, pw::Mf::ByCommand | (file ? pw::Mf::Enabled : pw::Mf::Grayed));
        break;
    }
    default:
        break;
    }
}

// The commands that are window commands: menu id → command code.
int16_t window_command_of(int16_t id)
{
    // Returns 0 for an id that is no window command, so 0 cannot serve as a command code.
    // dispatch_command asks here before its own switch; an id added here no longer reaches a case
    // there.
    switch (id) {
    case 107: return 70;
    case 108: return 71;
    // Five ids in a row map to codes 1 to 5, for example 203 to 3.
    case 201: case 202: case 203: case 204: case 205: return int16_t(id - 200);
    case 206: return 38;
    case 301: return 31;
    case 311: return 19;
    case 312: return 44;
    case 313: return 43;
    case 314: return 17;   // mixdown between the locators onto the selected track
    case 401: return 6;
    case 406: return 7;
    case 413: return 110;   // the selected track's transpose entry
    default: break;
    }
    // All ids of a range share one code; send_window_command adds the id so that the receiver can
    // tell them apart.
    if (id >= 230 && id <= 299)
        return 120;
    if (id >= 2000 && id <= 2999)
        return 122;
    return 0;
}

}  // namespace

void set_main_command_links(const MainCommandLinks& links) { g_links = with_defaults(links); }

// The device is looked up on each call, so one registered later is found and no old pointer is
// kept. The id goes into the message as its first 16-bit argument.
void audio_device_command(int16_t id)
{
    DeviceMessage message{};
    message.device = find_device(kAudioDeviceKey);
    message.code = kAudioDeviceCommandMessage;
    put_arg16(message, 0, id);
    if (message.device != nullptr)
        send_device_message(&message);
}
const MainCommandLinks& main_command_links() { return g_links; }

// Tries the missing entries first, then the window commands, the single ids and last the id
// ranges. A result of 1 means the command ends here, even when a missing link or a failed
// condition made it do nothing; 0 means it also went to the frame's default procedure.
int16_t dispatch_command(int16_t message, int16_t id, pw::WinId frame)
{
    (void)message;
    // Entries without a window are swallowed before anything else, even if window_command_of has a
    // code for them.
    if (std::find(std::begin(kMissingEntries), std::end(kMissingEntries), id) != std::end(kMissingEntries))
        return 1;
    if (const int16_t command = window_command_of(id); command != 0) {
        send_window_command(command, id);
        return 1;
    }
    switch (id) {
    case 101: new_arrangement(); return 1;
    case 102: call(g_links.open_file); return 1;
    case 103:
        if (document_windows != nullptr)
            close_wind(document_windows, kCloseClose);  // what the system menu's Close gives
        return 1;
    case 104: case 105: case 110: case 121: call(g_links.save_file, id); return 1;
    case 106: call(g_links.revert_song); return 1;
    case 111: load_default_song(); return 1;
    case 120: call(g_links.import_midi_file); return 1;
    case 122: call(g_links.open_audio_event_window); return 1;
    case 123: case 124: case 221: case 222: case 223: video_command(id); return 1;
    case 125: call(g_links.audio_device_command, id); return 1;
    case 126:
        // Without the link the audio system counts as off and the command is dropped.
        if (g_links.audio_system_on != nullptr && g_links.audio_system_on() != 0)
            call(g_links.audio_system_command_126);
        return 1;
    case 127:
        if (edkit32srfi())
            call(g_links.import_loop_file);
        return 1;
    case 128:
        if (edkit32stfi())
            call(g_links.import_track_file);
        return 1;
    case 199: pw::post_message(frame, pw::Msg::Close, 0, 0); return 1;
    case 208:
        // Mask 30 sets bits 1 to 4, so one selected track of any of these classes is enough;
        // command 211 uses 6, which is bits 1 and 2.
        if (selected(30) > 0)
            call(g_links.open_editor, int16_t(2));
        return 1;
    case 210:
        if (arrangement_current()) {
            // Class 0 means nothing suitable is selected and opens nothing. Class 1 goes to editor
            // type 32 and needs a selected track of its own; the other classes go to the editor of
            // their class.
            const int16_t track_class = g_links.selected_track_class != nullptr ? g_links.selected_track_class() : 0;
            if (track_class == 1) {
                if (selected(2) > 0)
                    call(g_links.open_editor, int16_t(32));
            } else if (track_class != 0) {
                call(g_links.open_class_editor, track_class);
            }
        }
        return 1;
    case 211:
        if (selected(6) > 0)
            call(g_links.open_editor, int16_t(4));
        return 1;
    case 217:
        // The edition decides between the framework's mixer window and the template dialog.
        if (edkit32sngmp())
            call(g_links.open_midi_mixer_window);
        else
            call(g_links.open_template_dialog, int16_t(1139), int32_t(0x80));
        return 1;
    case 220: call(g_links.open_mastertrack_editor); return 1;
    case 226: call(g_links.open_style_panel); return 1;
    case 421: call(g_links.apply_play_parameters); return 1;
    case 501: call(g_links.part_background_dialog); return 1;
    case 502: toggle_follow(); return 1;
    case 505:
        background_suspend = background_suspend != 0 ? 0 : 1;
        // The mark shows the opposite of the variable: it is set while background_suspend is 0.
        check_menu_item(hMenuInit, 505, background_suspend == 0);
        return 1;
    case 506: case 507: case 508:
        // The three entries work like radio buttons: the loop marks the chosen one and clears the
        // other two. Choosing 507 leaves window_choice at 1.
        for (int16_t e = 506; e <= 508; ++e)
            check_menu_item(hMenuInit, e, e == id);
        window_choice = int16_t(id - 506);
        return 1;
    case 514: call(g_links.open_template_dialog, int16_t(1005), int32_t(0)); return 1;
    case 515: call(g_links.open_template_dialog, int16_t(1024), int32_t(0)); return 1;
    case 520: reset_midi(); return 1;
    case 551:
        option_551 = option_551 != 0 ? 0 : 1;
        check_menu_item(hMenuInit, 551, option_551 != 0);
        return 1;
    case 552:
        sync_setup_record().clock_out_on = sync_setup_record().clock_out_on != 0 ? 0 : 1;
        check_menu_item(hMenuInit, 552, sync_setup_record().clock_out_on != 0);
        // Comes after the switch has changed, so the owner applies the new value.
        call(g_links.apply_sync_setup);
        return 1;
    case 553:
        // The pointer leads to the arrangement's own word, so the toggle changes the arrangement
        // directly. Without an arrangement it is null and neither the word nor the mark changes.
        if (uint16_t* word = g_links.arrangement_flag_word != nullptr ? g_links.arrangement_flag_word() : nullptr) {
            *word = *word != 0 ? 0 : 1;
            check_menu_item(hMenuInit, 553, *word != 0);
        }
        return 1;
    case 554:
        // Flips bit 0x80 alone; the other bits of the byte belong to other settings and stay.
        if (uint8_t* byte = g_links.arrangement_settings_byte != nullptr ? g_links.arrangement_settings_byte() : nullptr) {
            *byte ^= 0x80;
            check_menu_item(hMenuInit, 554, (*byte & 0x80) != 0);
        }
        return 1;
    case 801: arrange_windows(pw::Msg::MdiCascade, 0); return 1;
    case 802: arrange_windows(pw::Msg::MdiTile, pw::MdiTile::Vertical); return 1;
    case 819: arrange_windows(pw::Msg::MdiTile, pw::MdiTile::Horizontal); return 1;
    case 820: show_hide_transport(-1); return 1;
    case 821: case 822: tile_windows_of_type(kTypeEditors, int16_t(id - 821)); return 1;
    case 823:
        center_window_handle(transport_window(), true);
        show_hide_transport(1);
        return 1;
    case 901: case 902: case 903: show_help(id); return 1;
    case 999:
        if (g_links.about_box != nullptr)
            g_links.about_box();
        else
            show_about_box();
        return 1;
    default:
        break;
    }
    if (id >= 180 && id <= 187) {
        open_recent_file(id);
        return 1;
    }
    if (id >= 803 && id <= 818) {
        // The callee counts entries from 1, so 803 becomes 1 and 818 becomes 16.
        open_window_menu_entry(int16_t(id - 802));
        return 1;
    }
    // Unlike the cases above, these ranges run their operation and then still go on to the default
    // procedure with result 0.
    if (id >= 950 && id <= 970)
        open_web_page(id);
    else if (id >= 4501 && id <= 4999)
        select_window_list_entry(id);
    else if ((id >= 8000 && id <= 8027) || (id >= 8201 && id <= 8208))
        call(g_links.audio_device_command, id);
    else if (id >= 8300 && id <= 8316)
        open_instrument(id);
    pass_on(frame, id);
    return 0;
}

int16_t main_command(int16_t message, int16_t id, pw::WinId frame) { return dispatch_command(message, id, frame); }

void* score_alloc(int32_t n) { return Malloc(n); }
int16_t score_free(void* block)
{
    Mfree(block);
    return 1;
}
// A handle is a small cell that holds the block's address, so the block can move on a resize while
// the caller's handle stays the same. Free it with score_free_handle, which releases both parts.
void** score_alloc_handle(int32_t n)
{
    void** cell = static_cast<void**>(Malloc(int32_t(sizeof(void*))));
    if (cell == nullptr)
        return nullptr;
    *cell = Malloc(n);
    // Without its block the cell is of no use and is given back before the failure is reported.
    if (*cell == nullptr) {
        Mfree(cell);
        return nullptr;
    }
    return cell;
}
int16_t score_free_handle(void** handle)
{
    // The block goes first, since its address is stored in the cell. A null handle is accepted and
    // also gives 1.
    if (handle != nullptr) {
        Mfree(*handle);
        Mfree(handle);
    }
    return 1;
}
int16_t score_resize_handle(void** handle, int32_t n)
{
    if (handle == nullptr)
        return 0;
    // The block may move, so an address read from the handle earlier must be read again after a
    // success. On failure the handle keeps its old address and the result is 0.
    void* block = resize_block(*handle, n);
    if (block == nullptr)
        return 0;
    *handle = block;
    return 1;
}
int16_t always_false() { return 0; }
