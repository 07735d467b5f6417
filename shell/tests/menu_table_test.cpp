// The main menu of a running Lumisel on the headless desktop, entry by entry: every entry the
// edition has, with its text and shortcut, and what choosing it (and pressing its shortcut)
// reaches: a window command for the front window, a shell operation, the owner of the command
// or the least form standing in for it.

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <tuple>
#include "platform/win/input/input.h"
#include "realtime/keld32/keld32.h"
#include "realtime/keld32/records.h"
#include "platform/win/menus/menu.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/windows/hook.h"
#include "shell/dialogs/sync_setup.h"
#include "shell/devices/device_registry.h"
#include "shell/start/help.h"
#include "shell/commands/main_commands.h"
#include "shell/commands/main_menu.h"
#include "shell/devices/midi_ports.h"
#include "shell/start/system_services.h"
#include "shell/tests/shell_fixture.h"
#include "shell/devices/transport_window.h"
#include "song/files/song_file.h"

namespace menu_table_tests {

using namespace shellstart;

using Observed = std::vector<std::string>;

struct Row {
    int16_t id;
    std::string text;
    Observed reached;     // what choosing the entry does
    uint16_t key = 0;     // its shortcut: a virtual key, with Ctrl unless it is a function key
};

struct MenuRun {
    std::map<int16_t, std::string> entries;  // the menu as shown: id → text
    std::map<int16_t, Observed> chosen;      // id → what choosing it did
    std::map<int16_t, Observed> pressed;     // id → the calls its shortcut made
    std::map<int16_t, Observed> chosen_calls; // id → the calls choosing it made, a second time
    std::map<int16_t, bool> accelerated;     // id → the shortcut was an accelerator
    std::vector<int16_t> greyed;             // the entries greyed as the menu is shown
    const char* making = "";
    Observed log;
    std::string windows_folder;
    bool scripted = false;                   // the script ran: the timer fires on
};
MenuRun* g_run = nullptr;

void note(const std::string& what) { g_run->log.push_back(what); }

// A template dialog that a command opens is noted by its caption and closed as with Cancel.
intptr_t close_dialogs(int code, uintptr_t, intptr_t lp)
{
    const auto* m = reinterpret_cast<const pw::Message*>(lp);
    if (code != pw::Msgf::DialogBox || g_run == nullptr || m == nullptr || !m->win)
        return 0;
    const pw::WinId dlg = pw::ancestor(m->win, pw::Ga::Root);
    if (!pw::is_visible(dlg))
        return 0;
    note("dialog " + pw::window_text(dlg));
    pw::end_dialog(dlg, 2);
    return 0;
}

int16_t window_handler(ChildWindow* w, int16_t event)
{
    if (event == kEventOpen)
        std::snprintf(w->title, sizeof w->title, "Song %s", g_run->making);
    if (event == kEventCommand)
        note("window command " + std::to_string(w->args[0]) + (w->args[1] != 0 ? " " + std::to_string(w->args[1]) : ""));
    return 1;
}

int32_t audio_device_handler(DeviceMessage* message)
{
    note("device " + std::to_string(message->code) + " " + std::to_string(arg16(*message, 0)));
    return 0;
}

// The state a command may change, described so that two snapshots can be compared: the check
// marks, the options, the document windows by title with their places, and the front one.
Observed snapshot()
{
    Observed s;
    for (const auto& [id, text] : g_run->entries) {
        const uint32_t state = pw::get_menu_state(hMenuInit, uint32_t(id), pw::Mf::ByCommand);
        if (state != pw::kNotFound && (state & pw::Mf::Checked) != 0)
            s.push_back("checked " + std::to_string(id));
    }
    s.push_back("follow " + std::to_string(follow_song_switch));
    s.push_back("suspend " + std::to_string(background_suspend));
    s.push_back("option 551 " + std::to_string(option_551));
    s.push_back("clock output " + std::to_string(sync_setup_record().clock_out_on));
    s.push_back("layout " + std::to_string(window_choice));
    s.push_back("transport shown " + std::to_string(transport_shown));
    s.push_back(std::string("front ") + (document_windows != nullptr ? document_windows->title : "none"));
    for (ChildWindow* w = document_windows; w != nullptr; w = w->next) {
        const pw::Rect r = pw::window_rect(w->window);
        s.push_back(std::string("window ") + w->title);
        s.push_back(std::string(w->title) + " at " + std::to_string(r.left) + "," + std::to_string(r.top) + " " +
                    std::to_string(r.width()) + "x" + std::to_string(r.height()));
    }
    return s;
}

// What a command did: its calls, the services it reached, the state it changed and the
// messages it posted (taken off the queue, so that no window closes).
// What a command did, sorted; with calls_only, only its calls and the services it reached.
template <typename Act>
Observed observe(Act act, bool calls_only = false)
{
    for (ChildWindow* w = document_windows; w != nullptr; w = w->next)
        pw::move_window(w->window, 7, 9, 200, 150, false);
    const Observed before = snapshot();
    g_run->log.clear();
    clear_service_trace();
    act();
    Observed seen = g_run->log;
    for (const std::string& s : service_trace())
        seen.push_back("service " + s);
    if (calls_only) {
        std::sort(seen.begin(), seen.end());
        return seen;
    }
    const Observed after = snapshot();
    const auto in = [](const Observed& list, const std::string& s) { return std::find(list.begin(), list.end(), s) != list.end(); };
    for (const std::string& s : after) {
        if (in(before, s))
            continue;
        const size_t at = s.find(" at ");
        seen.push_back(at != std::string::npos ? s.substr(0, at) + " moved" : s);
    }
    for (const std::string& s : before) {
        if (in(after, s))
            continue;
        if (s.rfind("checked ", 0) == 0)
            seen.push_back("unchecked " + s.substr(8));
        else if (s.rfind("window ", 0) == 0)
            seen.push_back(s.substr(7) + " closed");
    }
    pw::Message posted;
    if (pw::peek_message(posted, frame_window, pw::Msg::Close, pw::Msg::Close, pw::Pm::Remove))
        seen.push_back("frame close");
    for (ChildWindow* w = document_windows; w != nullptr; w = w->next)
        if (pw::peek_message(posted, w->window, kPostedCloseMessage, kPostedCloseMessage, pw::Pm::Remove))
            seen.push_back(std::string("close request ") + w->title);
    std::sort(seen.begin(), seen.end());
    return seen;
}

void collect_entries(pw::MenuId menu)
{
    for (int i = 0; i < pw::get_menu_item_count(menu); ++i) {
        if (const pw::MenuId sub = pw::get_sub_menu(menu, i)) {
            collect_entries(sub);
            continue;
        }
        const uint32_t id = pw::get_menu_item_id(menu, i);
        if (id == 0 || id == pw::kNotFound)
            continue;
        std::string text;
        pw::get_menu_string(menu, uint32_t(i), &text, pw::Mf::ByPosition);
        g_run->entries[int16_t(id)] = text;
    }
}

ChildWindow* make_window(const char* name, int32_t type)
{
    g_run->making = name;
    return create_child_window(window_handler, 0xAF, type, nullptr, ChildWindow::kDocument);
}

const std::vector<Row>& table();

// The script, run from the first tick of the program's loop: two song windows, a device for
// the audio commands, two recent files and a named arrangement entry; then every entry of the
// menu is chosen, and every shortcut pressed, in the table's order.
void script(pw::WinId, uint32_t, uintptr_t, uint32_t)
{
    if (g_run == nullptr || g_run->scripted)
        return;
    g_run->scripted = true;
    MenuRun& run = *g_run;
    // A is no editor; B, in front, is one (a new arrangement closes it).
    make_window("A", 0x40);
    make_window("B", 2);
    DeviceRecord device{};
    device.key = 6;
    std::strcpy(device.name, "ORB");
    device.handler = audio_device_handler;
    create_device(device);
    midi_port_links.apply_port_settings = [] { note("midi reset"); };
    SystemServicesLink services;
    services.open_in_browser = [](const char* address) { note(std::string("browser ") + address); };
    set_system_services_link(services);
    set_help_viewer([](pw::WinId, const char*, uint32_t command, uintptr_t) { note("help " + std::to_string(command)); });
    // The MIDI reset waits on the real-time extension's clock: a client of it keeps it going.
    MemClient client{};
    std::strcpy(client.name, "MENU");
    const int16_t client_key = int16_t(MEM(0, &client));
    TM(51, 1);
    add_recent_file(false, (run.windows_folder + "b.mid").c_str());
    add_recent_file(false, (run.windows_folder + "a.all").c_str());
    collect_entries(hMenuInit);
    for (const auto& [id, text] : run.entries)
        if ((pw::get_menu_state(hMenuInit, uint32_t(id), pw::Mf::ByCommand) & pw::Mf::Grayed) != 0)
            run.greyed.push_back(id);

    uint8_t keys[256] = {};
    for (const Row& row : table()) {
        const auto choose = [&] { pw::send_message(frame_window, pw::Msg::Command, uint16_t(row.id), 0); };
        run.chosen[row.id] = observe(choose);
        if (row.key != 0)
            run.chosen_calls[row.id] = observe(choose, true);
        if (row.key == 0)
            continue;
        const bool function_key = row.key >= pw::Vk::F1 && row.key <= pw::Vk::F1 + 23;
        keys[pw::Vk::Control] = function_key ? 0 : 0x80;
        pw::set_keyboard_state(keys);
        pw::Message press{frame_window, pw::Msg::KeyDown, row.key, 0, 0, {}};
        run.pressed[row.id] =
            observe([&] { run.accelerated[row.id] = translate_main_accelerator(frame_window, press); }, true);
        keys[pw::Vk::Control] = 0;
        pw::set_keyboard_state(keys);
    }
    MEM(1, int(client_key));
    set_help_viewer(nullptr);
    set_system_services_link({});
    reset_midi_port_links();
    pw::post_message(frame_window, pw::Msg::Close, 0, 0);
}

// Every entry of the menu this edition shows. Ids 224 and 225 are not in it (the edition
// deletes them); the web submenu's entries are the edition's.
const std::vector<Row>& table()
{
    const auto window_command = [](int code) { return Observed{"window command " + std::to_string(code)}; };
    const auto service = [](const char* name) { return Observed{std::string("service ") + name}; };
    const auto device = [](int id) { return Observed{"device 268 " + std::to_string(id)}; };
    // Made anew at each call: the recent files' rows name the running test's folder.
    static std::vector<Row> rows;
    rows = {
        // File
        {102, "&Open...\tCtrl+O", {"open_file"}, 'O'},
        {103, "&Close", {"close request Song B"}},
        {104, "&Save\tCtrl+S", {"save 104"}, 'S'},
        {105, "Save &As...", {"save 105"}},
        {106, "&Revert", {"revert_song"}},
        {120, "&Import MIDI File...", {"import_midi_file"}},
        {127, "Import &Audio File...", service("import_loop_file")},
        {128, "Import &Track...", service("import_track_file")},
        {110, "Export A&rrangement...", {"save 110"}},
        {121, "Export &Part...", {"save 121"}},
        {107, "Page Set&up...", window_command(70)},
        {108, "&Print...", window_command(71)},
        {199, "E&xit", {"frame close"}},
        {180, "&1 " + g_run->windows_folder + "a.all", {"path " + g_run->windows_folder + "a.all", "load_by_type 2"}},
        {181, "&2 " + g_run->windows_folder + "b.mid", {"path " + g_run->windows_folder + "b.mid", "midi into free slot"}},
        // Edit
        {201, "Can't Undo\tCtrl+Z", window_command(1), 'Z'},
        {202, "Cu&t\tCtrl+X", window_command(2), 'X'},
        {203, "&Copy\tCtrl+C", window_command(3), 'C'},
        {204, "&Paste\tCtrl+V", window_command(4), 'V'},
        {205, "&Delete", window_command(5)},
        {206, "Select &All\tCtrl+A", window_command(38), 'A'},
        // Structure
        {301, "&Add Track", window_command(31)},
        {311, "&New Part", window_command(19)},
        {312, "&Repeat...", window_command(44)},
        {313, "&Whole Parts Function", window_command(43)},
        {314, "&Mixdown", window_command(17)},
        {421, "Apply &Play Parameters", service("apply_play_parameters")},
        // Functions
        {401, "&Quantize", window_command(6)},
        {406, "&Undo Quantize", window_command(7)},
        // Transpose... opens the selected track's transpose entry; the Logical Editor is not there.
        {413, "&Transpose...", window_command(110)},
        {414, "&Logical Editor...", {}},
        // Panels: the editors need selected tracks, which the least form of the track classes
        // never has
        {208, "&List Editor\tCtrl+G", service("count_selected_tracks"), 'G'},
        {210, "&Edit\tCtrl+E", service("selected_track_class"), 'E'},
        {211, "&Score\tCtrl+R", service("count_selected_tracks"), 'R'},
        {213, "&Drum Editor", {}},   // greyed, as the windows below that are not there yet
        {217, "MIDI Mixer\bCtrl+Y", {"midi mixer window"}, 'Y'},
        {220, "Mas&ter Track\tCtrl+M", service("open_mastertrack_editor"), 'M'},
        {122, "Audio &Events", service("open_audio_event_window")},
        {8000, "Audio &Mixer...", device(8000)},
        {226, "St&yle Player...", service("open_style_panel")},
        {123, "Open &Video...", {"video 1"}},
        {124, "Close Video", {"video 2"}},
        {221, "Video &Settings...", {"video 4"}},
        {222, "Open Video", {"video 3"}},
        {223, "Show Video Toolbar", {"video 5"}},
        // Audio
        {125, "Audio &Setup...", device(125)},
        {126, "Audio &System...", {}},
        {8020, "Audio &Hardware...", device(8020)},
        {8011, "&Wave Editor...", device(8011)},
        {8015, "&Monitor...", device(8015)},
        {8016, "&Channels...", device(8016)},
        {8018, "&Effects...", device(8018)},
        {8027, "&Routing...", device(8027)},
        {8013, "ORB Send Effects", device(8013)},
        {8023, "&DirectX PlugIns...", device(8023)},
        {8024, "&Operators...", device(8024)},
        {8008, "&Pool...", device(8008)},
        // Window
        {801, "&Cascade", {"Song A moved", "Song B moved"}},
        {802, "&Tile", {"Song A moved", "Song B moved"}},
        {819, "Tile &Horizontally", {"Song A moved", "Song B moved"}},
        {821, "Tile &Editors", {"Song B moved"}},
        {822, "Tile Editors Hori&zontally", {"Song B moved"}},
        {820, "Show T&ransport", {"transport shown 0"}},
        {823, "&Centre Transport", {"transport shown 1"}},
        // The first slot holds the start's new arrangement; the other entries are greyed
        // place-holders, which stand for no slot.
        {803, "Arrangement", {"service arrangement_window_handler"}},
        {804, "Arrangement 2", {}}, {805, "Arrangement 3", {}}, {806, "Arrangement 4", {}},
        {807, "Arrangement 5", {}}, {808, "Arrangement 6", {}}, {809, "Arrangement 7", {}},
        {810, "Arrangement 8", {}}, {811, "Arrangement 9", {}}, {812, "Arrangement 10", {}},
        {813, "Arrangement 11", {}}, {814, "Arrangement 12", {}}, {815, "Arrangement 13", {}},
        {816, "Arrangement 14", {}}, {817, "Arrangement 15", {}}, {818, "Arrangement 16", {}},
        {4501, "Song A", {"front Song A"}},
        {4502, "Song B", {"front Song B"}},
        // Options
        {501, "Part &Background Picture...", {"dialog Part Background Picture"}},
        {502, "&Follow Song", {"follow 0", "unchecked 502"}},
        {505, "&Suspend in Background", {"checked 505", "suspend 0"}},
        {507, "Window Layout &2", {"checked 507", "layout 1", "unchecked 506"}},
        {508, "Window Layout &3", {"checked 508", "layout 2", "unchecked 507"}},
        {506, "Window &Layout 1", {"checked 506", "layout 0", "unchecked 508"}},
        {514, "&Metronome...", {"dialog Metronome"}},
        {515, "&Synchronization...", {"dialog Synchronization"}},
        {520, "MIDI &Reset", {"midi reset"}},
        {551, "&Part Colours", {"checked 551", "option 551 1"}},
        {552, "MIDI &Clock Output", {"checked 552", "clock output 1"}},
        {553, "&Cycle Follows Selection", {}},
        {554, "&Auto Quantize", {}},
        // Help, with the edition's web submenu
        {901, "&Contents\tF1", {"help 1"}, pw::Vk::F1},
        {902, "&Quick Start", {"help 11"}},
        {903, "&Keyboard", {"help 3"}},
        {951, "Product &News", {"browser "}},
        {953, "Korvanell &Service", {"browser "}},
        {954, "Korvanell &Online Shop", {"browser "}},
        {955, "Email Re&quest", {"browser "}},
        {956, "&Knowledge Base", {"browser "}},
        {950, "Korvanell &Home Page", {"browser "}},
        {999, "&About Lumora...", {"dialog "}},
        // File again: a new arrangement closes the editors
        {101, "&New\tCtrl+N", {"Song B closed", "checked 804", "front Song A", "service arrangement_window_handler"}, 'N'},
        {111, "New from &Default", {"checked 807", "service arrangement_window_handler"}},
    };
    return rows;
}

class MenuTable : public ProgramFolder {
protected:
    void SetUp() override
    {
        ProgramFolder::SetUp();
        // The program starts with an empty song and its own options.
        clear_song();
        current_arrangement = -1;
        instance_ = program_instance;
        options_ = {follow_song_switch, background_suspend, option_551, window_choice, video_window_open};
        clock_out_on_ = sync_setup_record().clock_out_on;
        run_.windows_folder = windows_folder_;
        g_run = &run_;
        std::ofstream(folder_ / "a.all") << "x";
        std::ofstream(folder_ / "b.mid") << "x";
        std::ofstream(folder_ / "lumisel.hlp") << "x";
        // The File menu's operations that ask for a file, and what the recent files load.
        MainCommandLinks links;
        links.open_file = [] { note("open_file"); };
        links.save_file = [](int16_t id) { note("save " + std::to_string(id)); };
        links.revert_song = [] { note("revert_song"); };
        links.import_midi_file = [] { note("import_midi_file"); };
        links.set_song_path = [](const char* path) { note(std::string("path ") + path); };
        links.load_by_type = [](int16_t type) -> int16_t {
            note("load_by_type " + std::to_string(type));
            return 1;
        };
        links.import_midi_into_free_slot = [] { note("midi into free slot"); };
        // The video monitor's own commands open its file selector: its calls are noted here.
        links.video_command = [](int16_t code) { note("video " + std::to_string(code)); };
        // The General MIDI device's window, which the program links.
        links.open_midi_mixer_window = [] { note("midi mixer window"); };
        set_main_command_links(links);
        hook_ = pw::set_hook(pw::HookKind::MsgFilter, close_dialogs);
    }
    void TearDown() override
    {
        pw::unhook(hook_);
        set_main_command_links({});
        // The run set the program's instance; the tests after this one make their windows
        // without it.
        program_instance = instance_;
        clear_song();
        current_arrangement = -1;
        sync_setup_record().clock_out_on = clock_out_on_;
        std::tie(follow_song_switch, background_suspend, option_551, window_choice, video_window_open) =
            std::tuple_cat(options_);
        g_run = nullptr;
        ProgramFolder::TearDown();
    }
    plat::VirtualClockScope clock_;
    MenuRun run_;
    std::tuple<int16_t, int16_t, int16_t, int16_t, int16_t> options_;
    uint8_t clock_out_on_ = 0;
    decltype(program_instance) instance_{};
    pw::HookId hook_{};
};

TEST_F(MenuTable, EveryEntryShowsItsShortcutAndReachesItsHandler)
{
    pw::set_timer({}, 0, 100, script);
    ASSERT_EQ(WinMain(plat::program_module().v, ""), 0);

    // The web entries' addresses are the edition's: only that they reached the browser counts.
    // A file selector is noted by its title.
    for (auto& [id, seen] : run_.chosen)
        for (std::string& s : seen)
            if (s.rfind("browser ", 0) == 0 && s.size() > 8)
                s = "browser ";
            else if (s.rfind("dialog ", 0) == 0 && s.find(" - [") != std::string::npos)
                s.erase(s.find(" - ["));   // a file selector's folder is the machine's
    std::map<int16_t, std::string> shown = run_.entries;
    for (const Row& row : table()) {
        EXPECT_EQ(shown[row.id], row.text) << "entry " << row.id;
        shown.erase(row.id);
        Observed reached = row.reached;
        std::sort(reached.begin(), reached.end());
        EXPECT_EQ(run_.chosen[row.id], reached) << "entry " << row.id;
        if (row.key != 0) {
            EXPECT_TRUE(run_.accelerated[row.id]) << "shortcut of " << row.id;
            EXPECT_EQ(run_.pressed[row.id], run_.chosen_calls[row.id]) << "shortcut of " << row.id;
            EXPECT_FALSE(run_.pressed[row.id].empty()) << "shortcut of " << row.id;
        }
    }
    EXPECT_TRUE(shown.empty()) << "entries the table lacks, the first: " << shown.begin()->first;
    for (int16_t id : kMissingEntries)
        EXPECT_NE(std::find(run_.greyed.begin(), run_.greyed.end(), id), run_.greyed.end()) << "entry " << id << " not greyed";
}

}  // namespace menu_table_tests
