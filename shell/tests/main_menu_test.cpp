// The main menu on a headless desktop: commands by menu command and by accelerator reaching
// their handlers, the entries' states following the program's state, the recent-file list,
// the window entries, the instrument submenu and the edition's entries.

#include <cstring>
#include <fstream>
#include "platform/registry/registry.h"
#include "realtime/keld32/keld32.h"
#include "realtime/keld32/records.h"
#include "platform/win/input/input.h"
#include "platform/win/menus/menu.h"
#include "shell/dialogs/sync_setup.h"
#include "shell/start/edition_link.h"
#include "shell/commands/main_commands.h"
#include "shell/commands/main_menu.h"
#include "shell/commands/menus.h"
#include "shell/devices/midi_ports.h"
#include "shell/start/settings_store.h"
#include "shell/start/system_services.h"
#include "shell/tests/shell_fixture.h"

namespace main_menu_tests {

using namespace shellstart;

// The recording links append one line here for each handler they stand for, in call order. Tests
// clear it before a command, so comparing the whole vector catches missing, repeated and stray
// calls alike.
std::vector<std::string> g_calls;
int16_t g_track_class = 1;  // the class of the first selected part or track
void note(const std::string& what) { g_calls.push_back(what); }

class MainMenu : public ProgramFolder {
protected:
    void SetUp() override
    {
        ProgramFolder::SetUp();
        // The registry is switched to a memory store before anything is loaded, so that settings
        // the tests store do not reach the real one.
        ASSERT_TRUE(plat::reg::use_memory_store());
        g_calls.clear();
        // The edition library is loaded before the menu is built, because build_main_menu decides
        // by it which entries to keep.
        ASSERT_EQ(load_edition_library(), 1);
        ASSERT_EQ(load_language_module(), 1);
        ASSERT_TRUE(register_window_classes());
        update_screen_metrics(false);
        pw::CreateInfo info;
        info.class_name = kFrameClass;
        info.instance = program_instance;
        info.style = pw::Style::OverlappedWindow | pw::Style::Visible;
        ASSERT_TRUE(pw::create_window(info));
        ASSERT_EQ(build_main_menu(), 1);
        shell_hooks.command = main_command_hook;
        // The links are set after the menu is built, so what g_calls holds in a test comes from
        // the commands the test chooses.
        set_main_command_links(recording_links());
        // The reset's re-applied port settings show that command 520 ran it; its clock
        // services need a client of the real-time extension.
        midi_port_links.apply_port_settings = [] { note("midi reset"); };
        std::strcpy(client_.name, "MENU");
        // The key is kept because TearDown needs it to give the client up again. It must be
        // positive for the test to go on.
        client_key_ = int16_t(MEM(0, &client_));
        ASSERT_GT(client_key_, 0);
        TM(51, 1);
    }
    void TearDown() override
    {
        // Empty links go in first, so nothing the remaining steps set off can be noted as a call
        // of the test.
        set_main_command_links({});
        reset_midi_port_links();
        MEM(1, int(client_key_));
        // The menu is dropped while the edition library it was built with is still loaded.
        forget_main_menu();
        // The options the commands flipped are program-wide.
        follow_song_switch = 1;
        background_suspend = option_551 = window_choice = video_window_open = 0;
        sync_setup_record().clock_out_on = 0;
        free_edition_library();
        // A key left down by an accelerator test would turn later key messages into commands, so
        // all 256 keys are released here, even when a test stopped early.
        uint8_t keys[256] = {};
        pw::set_keyboard_state(keys);
        unregister_window_classes();
        ProgramFolder::TearDown();
    }

    // Command 520's reset waits 120 periods of 16 ms: on the virtual clock, not in real time.
    plat::VirtualClockScope clock_;
    MemClient client_{};
    int16_t client_key_ = 0;

    // Each test takes a fresh set and may replace or add single links before installing it. The
    // value-returning links answer just enough for the commands to go ahead, such as 1 from
    // load_by_type and 0 as the current arrangement.
    static MainCommandLinks recording_links()
    {
        MainCommandLinks l;
        l.open_file = [] { note("open_file"); };
        l.save_file = [](int16_t id) { note("save " + std::to_string(id)); };
        l.revert_song = [] { note("revert_song"); };
        l.load_by_type = [](int16_t type) -> int16_t {
            note("load_by_type " + std::to_string(type));
            return 1;
        };
        l.set_song_path = [](const char* path) { note(std::string("path ") + path); };
        l.import_midi_file = [] { note("import_midi_file"); };
        l.import_midi_into_free_slot = [] { note("midi into free slot"); };
        l.open_audio_event_window = [] { note("audio_event_window"); };
        l.audio_device_command = [](int16_t id) { note("audio_device " + std::to_string(id)); };
        l.audio_system_on = []() -> int16_t { return 1; };
        l.audio_system_command_126 = [] { note("audio_system 126"); };
        l.import_loop_file = [] { note("import_loop_file"); };
        l.import_track_file = [] { note("import_track_file"); };
        l.video_command = [](int16_t code) { note("video " + std::to_string(code)); };
        // The mask picks track classes. Saying yes to 30 and 2 and no to the rest lets command 210
        // go ahead, while command 211, which asks with mask 6, finds no track.
        l.count_selected_tracks = [](int16_t mask) -> int16_t { return mask == 30 || mask == 2 ? 1 : 0; };
        l.open_editor = [](int16_t type) { note("editor " + std::to_string(type)); };
        l.current_arrangement = []() -> int16_t { return 0; };
        l.selected_track_class = []() -> int16_t { return g_track_class; };
        l.open_class_editor = [](int16_t c) { note("class editor " + std::to_string(c)); };
        l.open_mastertrack_editor = [] { note("mastertrack"); };
        l.apply_play_parameters = [] { note("play parameters"); };
        l.open_midi_mixer_window = [] { note("midi mixer window"); };
        l.open_template_dialog = [](int16_t id, int32_t) { note("dialog " + std::to_string(id)); };
        l.part_background_dialog = [] { note("part background"); };
        l.apply_sync_setup = [] { note("sync setup"); };
        l.about_box = [] { note("about"); };
        return l;
    }

    static std::string text_of(int16_t id)
    {
        std::string text;
        pw::get_menu_string(hMenuInit, uint32_t(id), &text, pw::Mf::ByCommand);
        return text;
    }
    // Entries are looked up by command id, so the answer does not depend on where in the menu they
    // stand or how deep.
    static bool exists(int16_t id) { return pw::get_menu_state(hMenuInit, uint32_t(id), pw::Mf::ByCommand) != pw::kNotFound; }
    static bool greyed(int16_t id)
    {
        return (pw::get_menu_state(hMenuInit, uint32_t(id), pw::Mf::ByCommand) & pw::Mf::Grayed) != 0;
    }
    static bool checked(int16_t id)
    {
        return (pw::get_menu_state(hMenuInit, uint32_t(id), pw::Mf::ByCommand) & pw::Mf::Checked) != 0;
    }
    // What a click on a menu entry sends the frame.
    static void choose(int16_t id) { pw::send_message(frame_window, pw::Msg::Command, uint16_t(id), 0); }

    // A file in the test folder; its Windows path.
    std::string make_file(const std::string& name)
    {
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete on disk before its path is returned. The folder is the same one in both
        // notations.
        std::ofstream(folder_ / name) << "x";
        return windows_folder_ + name;
    }
};

TEST_F(MainMenu, MenuCommandsReachTheirHandlers)
{
    // The id in a call shows which value the handler was given. Several commands share one handler
    // and differ by it: 104, 105, 110 and 121 all save, and 123, 124 and 221 to 223 become video
    // codes 1, 2, 4, 3 and 5.
    const struct {
        int16_t id;
        std::string call;
    } table[] = {
        {102, "open_file"}, {104, "save 104"}, {105, "save 105"}, {110, "save 110"}, {121, "save 121"},
        {106, "revert_song"}, {120, "import_midi_file"}, {122, "audio_event_window"}, {123, "video 1"},
        {124, "video 2"}, {221, "video 4"}, {222, "video 3"}, {223, "video 5"}, {125, "audio_device 125"},
        {127, "import_loop_file"}, {128, "import_track_file"}, {208, "editor 2"},
        {210, "editor 32"}, {217, "midi mixer window"}, {220, "mastertrack"}, {421, "play parameters"},
        {501, "part background"}, {514, "dialog 1005"}, {515, "dialog 1024"}, {520, "midi reset"},
        {552, "sync setup"}, {999, "about"}, {8015, "audio_device 8015"}, {8201, "audio_device 8201"},
    };
    for (const auto& row : table) {
        g_calls.clear();
        // The message is sent and not posted, so the handler has finished by the time this returns
        // and its calls can be compared at once.
        choose(row.id);
        EXPECT_EQ(g_calls, std::vector<std::string>{row.call}) << "command " << row.id;
    }
    // 211 needs selected MIDI or drum tracks (class mask 6): none here. The entries of windows
    // not there yet do nothing.
    for (int16_t id : {int16_t(211), int16_t(213), int16_t(414), int16_t(126)}) {
        g_calls.clear();
        // Command 126 has a recording link too, but with audio_system_on answering 1 it must not
        // be called.
        choose(id);
        EXPECT_TRUE(g_calls.empty()) << "command " << id;
    }
    // 210 on a track of another class opens that class's editor; nothing without a selection.
    for (const auto& [track_class, expected] : std::vector<std::pair<int16_t, std::vector<std::string>>>{
             {3, {"class editor 3"}}, {0, {}}}) {
        // The link reads this variable at each call, so the class can change between commands
        // without installing new links. The table above ran with class 1, where 210 opened editor
        // 32.
        g_track_class = track_class;
        g_calls.clear();
        choose(210);
        EXPECT_EQ(g_calls, expected) << "class " << track_class;
    }
    g_track_class = 1;
}

TEST_F(MainMenu, ExitAndCloseReachTheFrameAndTheFrontWindow)
{
    // Exit posts the frame's close; Close posts the front window's close request.
    ChildWindow front;
    pw::CreateInfo info;
    info.class_name = "STATIC";
    front.window = pw::create_window(info);
    front.kind = 1;
    // The front window is the head of this list, and a local object serves as one. It has to be
    // taken off again before the object goes out of scope, or the list would point at dead
    // storage.
    document_windows = &front;
    choose(103);
    pw::Message posted;
    // The close is posted, so it has to be fetched from the queue; nothing has acted on it yet.
    ASSERT_TRUE(pw::peek_message(posted, front.window, 0, 0, pw::Pm::Remove));
    EXPECT_EQ(posted.id, kPostedCloseMessage);
    EXPECT_EQ(posted.wp, uintptr_t(kCloseClose));
    document_windows = nullptr;
    choose(199);
    // The filter takes just the close message, so others waiting for the frame do not matter.
    // Removing it also keeps the frame from being closed later on.
    ASSERT_TRUE(pw::peek_message(posted, frame_window, pw::Msg::Close, pw::Msg::Close, pw::Pm::Remove));
    EXPECT_EQ(posted.id, pw::Msg::Close);
}

// What the dispatcher received and answered, in order.
struct Dispatched {
    int16_t message;
    int16_t id;
    int16_t answer;
};
std::vector<Dispatched> g_dispatched;

int16_t recording_dispatcher(int16_t message, int16_t id, pw::WinId frame)
{
    // The real dispatcher runs first, so its answer can be recorded with the call and the command
    // still has its normal effect.
    const int16_t answer = main_command_hook(message, id, frame);
    g_dispatched.push_back({message, id, answer});
    return answer;
}

// The ids the dispatcher acts on and then passes on to the frame (web links, the window list,
// the audio device's entries, the instruments).
bool passed_on(uint32_t id)
{
    // For these ids the dispatcher answers 0, meaning that the frame is to handle the message as
    // well; an ordinary command answers 1.
    return (id >= 950 && id <= 970) || (id >= 4501 && id <= 4999) || (id >= 8000 && id <= 8027) ||
           (id >= 8201 && id <= 8208) || (id >= 8300 && id <= 8316);
}

TEST_F(MainMenu, EveryEntryOfTheMenuReachesTheDispatcher)
{
    // Each command entry of the bar, chosen, reaches the dispatcher once as a menu command and
    // is handled there, or acted on and passed on when it belongs to the passed-on ranges.
    std::vector<uint32_t> ids;
    // The ids are gathered before any is chosen, since commands can add, remove or rename entries
    // while the menu would be walked.
    for (int i = 0; i < pw::get_menu_item_count(hMenuInit); ++i) {
        const pw::MenuId sub = pw::get_sub_menu(hMenuInit, i);
        // A separator has id 0 and an entry that opens a submenu has no id of its own, so both are
        // left out. The walk goes one level below the bar and does not enter submenus further
        // down.
        for (int j = 0; j < pw::get_menu_item_count(sub); ++j)
            if (const uint32_t id = pw::get_menu_item_id(sub, j); id != 0 && id != pw::kNotFound)
                ids.push_back(id);
    }
    ASSERT_FALSE(ids.empty());
    shell_hooks.command = recording_dispatcher;
    for (uint32_t id : ids) {
        if (id == 199)
            continue;  // Exit closes the frame
        g_dispatched.clear();
        choose(int16_t(id));
        // This stops the test when the count is wrong, because the checks after it read the first
        // element.
        ASSERT_EQ(g_dispatched.size(), 1u) << "command " << id;
        EXPECT_EQ(g_dispatched[0].message, 1001) << "command " << id;
        EXPECT_EQ(uint32_t(g_dispatched[0].id), id);
        EXPECT_EQ(g_dispatched[0].answer, passed_on(id) ? 0 : 1) << "command " << id;
    }
    shell_hooks.command = main_command_hook;
}

TEST_F(MainMenu, AcceleratorsSendTheirCommands)
{
    uint8_t keys[256] = {};
    // The high bit marks a key as held down in the Windows keyboard state. Ctrl comes from this
    // table, not from the key message, which carries the letter alone.
    keys[pw::Vk::Control] = 0x80;
    pw::set_keyboard_state(keys);
    for (const auto& [key, call] : std::vector<std::pair<int, std::string>>{{'O', "open_file"}, {'S', "save 104"}, {'M', "mastertrack"}}) {
        g_calls.clear();
        pw::Message msg{frame_window, pw::Msg::KeyDown, uintptr_t(key), 0, 0, {}};
        // The command runs inside this call, so its effect is already in g_calls on the next line.
        EXPECT_TRUE(translate_main_accelerator(frame_window, msg));
        EXPECT_EQ(g_calls, std::vector<std::string>{call});
    }
    keys[pw::Vk::Control] = 0;
    pw::set_keyboard_state(keys);
    pw::Message plain{frame_window, pw::Msg::KeyDown, uintptr_t('O'), 0, 0, {}};
    EXPECT_FALSE(translate_main_accelerator(frame_window, plain)) << "O without Ctrl";
}

TEST_F(MainMenu, OptionsFlipTheirFlagsAndCheckMarks)
{
    const int16_t follow = follow_song_switch;
    // The starting value is not assumed: the first choice has to change it and the second has to
    // bring it back.
    choose(502);
    EXPECT_NE(follow_song_switch, follow);
    EXPECT_EQ(checked(502), follow_song_switch != 0);
    choose(502);
    EXPECT_EQ(follow_song_switch, follow);

    background_suspend = 0;
    choose(505);
    EXPECT_EQ(background_suspend, 1);
    EXPECT_FALSE(checked(505)) << "checked while the flag is off";
    choose(505);
    EXPECT_TRUE(checked(505));

    // The entries 506 to 508 are alternatives over one variable: choosing one moves the check mark
    // from the one before. 507 stands for the value 1 and 506 for 0.
    choose(507);
    EXPECT_EQ(window_choice, 1);
    EXPECT_TRUE(checked(507));
    EXPECT_FALSE(checked(506));
    choose(508);
    EXPECT_FALSE(checked(507));
    EXPECT_TRUE(checked(508));

    // Both this byte and the file flag of the video test are static so that a link without
    // captures can hand them out.
    static uint8_t settings_byte;
    settings_byte = 0x01;   // the menu flips it
    MainCommandLinks links = recording_links();
    links.arrangement_settings_byte = []() -> uint8_t* { return &settings_byte; };
    set_main_command_links(links);
    choose(554);
    // Only the top bit is flipped: 0x01 becomes 0x81, and the lowest bit, which belongs to other
    // settings, survives.
    EXPECT_EQ(settings_byte, 0x81);
    EXPECT_TRUE(checked(554));

    option_551 = 1;
    sync_setup_record().clock_out_on = 0;
    window_choice = 0;
    // The variables were written directly and no command was chosen, so the check marks are out of
    // date until this call brings all of them in line.
    restore_menu_checks();
    EXPECT_TRUE(checked(551));
    EXPECT_FALSE(checked(552));
    EXPECT_TRUE(checked(506));
    EXPECT_TRUE(checked(554));
    option_551 = 0;
    background_suspend = 0;
}

TEST_F(MainMenu, EntriesFollowTheFrontWindowsType)
{
    // With the window list empty no type can match, so the entries tied to a document window are
    // grey.
    update_menu_state();
    for (int16_t id : {110, 105, 103, 122, 121, 301, 206, 210, 213, 220, 8018, 821})
        EXPECT_TRUE(greyed(id)) << id << " without a document window";

    ChildWindow editor;
    // The types are single bits and an entry's mask names the types it works with. For 210, 0x202F
    // & 0x20 is not zero, so it is enabled; for 301, 1 & 0x20 is zero.
    editor.type = 0x20;  // a MIDI editor
    editor.kind = 1;
    document_windows = &editor;
    update_menu_state();
    EXPECT_FALSE(greyed(105));
    EXPECT_FALSE(greyed(210)) << "0x202F has 0x20";
    EXPECT_TRUE(greyed(301)) << "mask 1 is the arrangement's";
    EXPECT_TRUE(greyed(413)) << "Transpose... is the arrangement's";

    // A framework document window in front of a classic one: only the mask-1 entries grey.
    ChildWindow framework;
    // The kind 0x81 marks the framework window. For such a window in front, the state comes from
    // the classic window next in the list, the MIDI editor with type 0x20, while arrangement-only
    // entries stay grey.
    framework.kind = 0x81;
    framework.next = &editor;
    document_windows = &framework;
    update_menu_state();
    EXPECT_TRUE(greyed(301));
    EXPECT_TRUE(greyed(121));
    EXPECT_FALSE(greyed(210));
    EXPECT_FALSE(greyed(110));
    for (int16_t id : kMissingEntries)
        EXPECT_TRUE(greyed(id)) << id << " has no window yet";
    // With nothing classic behind it, everything in the table greys.
    framework.next = nullptr;
    update_menu_state();
    EXPECT_TRUE(greyed(110));
    // The list still points at this test's local windows and must let go of them before they are
    // destroyed.
    document_windows = nullptr;
}

TEST_F(MainMenu, EditStateAndUndoText)
{
    // All the bits are switched on first, so that the next call has something to switch off. Bit 0
    // belongs to entry 201, bit 1 to 202 and so on: 0x05 enables 201 and 203 and greys 202 and
    // 204.
    set_edit_menu_state(0x1F, nullptr);
    set_edit_menu_state(0x05, "Delete Notes");
    EXPECT_FALSE(greyed(201));
    EXPECT_TRUE(greyed(202));
    EXPECT_FALSE(greyed(203));
    EXPECT_TRUE(greyed(204));
    EXPECT_EQ(text_of(205), "Delete Notes");

    // A null name keeps the one already in the entry and changes the verb alone: 1 is undo, 2 is
    // redo and 3 is nothing to undo. Thus Quantize, given once, survives the switch to redo and
    // back.
    set_undo_menu_text(nullptr, 2);
    EXPECT_EQ(text_of(201), "&Redo\tCtrl+Z") << "only the first word is replaced";
    set_undo_menu_text("Quantize", 1);
    EXPECT_EQ(text_of(201), "&Undo Quantize\tCtrl+Z");
    set_undo_menu_text(nullptr, 2);
    EXPECT_EQ(text_of(201), "&Redo Quantize\tCtrl+Z");
    set_undo_menu_text(nullptr, 1);
    EXPECT_EQ(text_of(201), "&Undo Quantize\tCtrl+Z");
    set_undo_menu_text(nullptr, 3);
    EXPECT_EQ(text_of(201), "Can't Undo\tCtrl+Z");
    EXPECT_TRUE(greyed(201));
    // Leaving state 3 enables the entry again, and bit 0 of the edit bits must agree with it.
    set_undo_menu_text(nullptr, 1);
    EXPECT_FALSE(greyed(201));
    EXPECT_EQ(edit_menu_bits() & 1, 1);
}

TEST_F(MainMenu, TheRecentFileList)
{
    EXPECT_EQ(recent_file_count(), 0);
    for (int i = 1; i <= 3; ++i)
        add_recent_file(false, ("C:\\songs\\song" + std::to_string(i) + ".all").c_str());
    // With false as the first argument the newest path goes to the top, index 0. Index and command
    // id run together: entry 180 shows index 0 with the digit 1 in front.
    EXPECT_STREQ(recent_file(0), "C:\\songs\\song3.all");
    EXPECT_EQ(text_of(180), "&1 C:\\songs\\song3.all");
    // The third moves to the top; the first two shift down.
    add_recent_file(false, "c:\\SONGS\\SONG1.ALL");
    // Paths are compared without regard to case, so this counts as the song already listed and the
    // list stays at three. The spelling given last is the one kept.
    EXPECT_STREQ(recent_file(0), "c:\\SONGS\\SONG1.ALL");
    EXPECT_STREQ(recent_file(1), "C:\\songs\\song3.all");
    EXPECT_STREQ(recent_file(2), "C:\\songs\\song2.all");
    EXPECT_EQ(recent_file_count(), 3);
    EXPECT_EQ(text_of(182), "&3 C:\\songs\\song2.all");
    // Up to eight; a ninth drops the oldest.
    for (int i = 4; i <= 9; ++i)
        add_recent_file(false, ("C:\\songs\\song" + std::to_string(i) + ".all").c_str());
    // Three entries and six new ones make nine, so the oldest, song2, drops out. Ids 180 to 187
    // are then in use, which leaves 188 without an entry.
    EXPECT_EQ(recent_file_count(), 8);
    EXPECT_STREQ(recent_file(0), "C:\\songs\\song9.all");
    EXPECT_STREQ(recent_file(7), "C:\\songs\\song3.all");
    EXPECT_FALSE(exists(188));
    // A long path is shortened in the middle to 61 characters.
    const std::string long_path = "C:\\" + std::string(100, 'a') + "\\end.arr";
    add_recent_file(false, long_path.c_str());
    // The three extra characters are the ampersand, the digit and the space. Just the menu text is
    // shortened; the list keeps the whole path of 111 characters, as the comparison after
    // rebuilding shows.
    EXPECT_EQ(text_of(180).size(), 3u + 61u);
    EXPECT_NE(text_of(180).find("..."), std::string::npos);
    // Empty and null paths are ignored and must not push an older file out of the full list.
    add_recent_file(false, "");
    add_recent_file(false, nullptr);
    EXPECT_EQ(recent_file_count(), 8);

    // Stored as settings group 3 and read back at the next menu building.
    store_recent_files();
    // Storing has to come before this, because rebuilding the menu fills the list from the
    // settings and not from memory.
    forget_main_menu();
    ASSERT_EQ(build_main_menu(), 1);
    EXPECT_EQ(recent_file_count(), 8);
    EXPECT_EQ(std::string(recent_file(0)), long_path);
    EXPECT_STREQ(recent_file(7), "c:\\SONGS\\SONG1.ALL");
}

TEST_F(MainMenu, ADamagedStoredEntryIsSkipped)
{
    RecentFilesRecord stored = {};
    std::strcpy(stored.names[0], "C:\\a.all");
    std::strcpy(stored.names[1], "C:\\b\x01\x02.all");
    std::strcpy(stored.names[2], "\x1b[2J");
    std::strcpy(stored.names[3], "C:\\d.arr");
    // The record is written straight to the settings, past add_recent_file, so the check on
    // reading is what has to catch the control characters.
    settings_io(kSettingsRecentFiles, 1, 0, &stored);
    forget_main_menu();
    ASSERT_EQ(build_main_menu(), 1);
    // The names after a skipped one move up: the fourth stored name ends at index 1, without a gap
    // in the menu.
    ASSERT_EQ(recent_file_count(), 2);
    EXPECT_STREQ(recent_file(0), "C:\\a.all");
    EXPECT_STREQ(recent_file(1), "C:\\d.arr");
}

TEST_F(MainMenu, OpeningARecentFile)
{
    const std::string song = make_file("tune.ARR");
    const std::string midi = make_file("tune.mid");
    // With true as the first argument entries are added at the end, so the ids follow the order
    // here: 180 is the song, 181 the MIDI file and 182 the missing one.
    add_recent_file(true, song.c_str());
    add_recent_file(true, midi.c_str());
    add_recent_file(true, "C:\\gone\\missing.all");
    // The extension is matched in any case, so .ARR is loaded as type 4. The path is set before
    // the load, and the recorded order checks that.
    choose(180);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"path " + song, "load_by_type 4"}));
    g_calls.clear();
    choose(181);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"path " + midi, "midi into free slot"}));
    g_calls.clear();
    // A file that cannot be opened: a warning, and its entry goes.
    choose(182);
    EXPECT_TRUE(g_calls.empty());
    // The warning is recorded by the fixture instead of waiting for a user, so one box in the list
    // is the whole evidence of it.
    EXPECT_EQ(shown_boxes().size(), 1u);
    EXPECT_EQ(recent_file_count(), 2);
    EXPECT_FALSE(exists(182));
    // Nothing while recording.
    MainCommandLinks links = recording_links();
    // The standard links leave this one unset; here it answers that recording is going on, which
    // has to stop the command before the path is set.
    links.recording = []() -> int16_t { return 1; };
    set_main_command_links(links);
    choose(180);
    EXPECT_TRUE(g_calls.empty());
    // Removing the first moves the second up.
    remove_recent_file(180);
    EXPECT_EQ(recent_file_count(), 1);
    // That the MIDI file is the one left also shows that opening a recent file did not reorder the
    // list.
    EXPECT_EQ(text_of(180), "&1 " + midi);
}

TEST_F(MainMenu, WindowEntriesAndArrangementEntries)
{
    ChildWindow a, b, arrangement;
    std::strcpy(a.title, "List - Piano");
    std::strcpy(b.title, "Score");
    std::strcpy(arrangement.title, "Arrangement 1");
    arrangement.type = kTypeArrangement;
    a.next = &b;
    document_windows = &a;
    add_window_list_entry(&a);
    add_window_list_entry(&b);
    add_window_list_entry(&arrangement);
    EXPECT_EQ(a.windowMenuId, 4501);
    EXPECT_EQ(b.windowMenuId, 4502);
    // An arrangement gets no entry among the window entries and keeps the id 0; it has its own
    // entries, tested further down.
    EXPECT_EQ(arrangement.windowMenuId, 0);
    EXPECT_EQ(text_of(4502), "Score");
    std::strcpy(b.title, "Score - Bass");
    rename_window_list_entry(&b);
    EXPECT_EQ(text_of(4502), "Score - Bass");
    remove_window_list_entry(&b);
    EXPECT_FALSE(exists(4502));
    document_windows = &a;
    a.next = nullptr;
    ChildWindow c;
    std::strcpy(c.title, "Drums");
    add_window_list_entry(&c);
    // Ids are handed out from 4501 upwards, and removing the window with the highest one frees it,
    // so the next window gets 4502 again and not 4503.
    EXPECT_EQ(c.windowMenuId, 4502) << "the last id handed out came back";
    remove_window_list_entry(&c);
    const pw::MenuId window_menu = pw::get_sub_menu(hMenuInit, 6);
    const int with_entries = pw::get_menu_item_count(window_menu);
    // The window list is emptied before the last entry goes, which lets the separator be removed
    // along with it. Two items vanish, and the numbering starts again at 4501.
    document_windows = nullptr;
    remove_window_list_entry(&a);
    EXPECT_EQ(pw::get_menu_item_count(window_menu), with_entries - 2) << "the entry and its separator";
    ChildWindow d;
    std::strcpy(d.title, "Again");
    add_window_list_entry(&d);
    EXPECT_EQ(d.windowMenuId, 4501);
    remove_window_list_entry(&d);

    // Arrangement entries.
    set_window_menu_entry(2, "ARRANGE3.ARR.BAK");
    // Slot numbers count from 0, so slot 2 is entry 805 and carries the default name Arrangement
    // 3. Of the name given, the first 12 characters are shown here, the length of an 8.3 file
    // name.
    EXPECT_EQ(text_of(805), "ARRANGE3.ARR");
    EXPECT_FALSE(greyed(805));
    EXPECT_EQ(window_menu_slot(2), 2);
    name_window_menu_entry(2, "Verse");
    EXPECT_EQ(text_of(805), "Verse");
    check_window_menu_entry(2, true);
    EXPECT_TRUE(checked(805));
    // Clearing undoes everything at once: the default name returns, the entry is greyed and
    // unchecked, and the slot is reported as -1.
    clear_window_menu_entry(2);
    EXPECT_EQ(text_of(805), "Arrangement 3");
    EXPECT_TRUE(greyed(805));
    EXPECT_FALSE(checked(805));
    EXPECT_EQ(window_menu_slot(2), -1);
    choose(805);  // a placeholder opens nothing
}

TEST_F(MainMenu, TheEditionsEntries)
{
    // This edition keeps 101, 111, 127, 128, 902, 903, 8015 and 8027, has no video sync
    // entries and adds the web submenu before the About entry.
    for (int16_t id : {101, 111, 127, 128, 902, 903, 8015, 8027})
        EXPECT_TRUE(exists(id)) << id;
    EXPECT_FALSE(exists(224));
    EXPECT_FALSE(exists(225));
    EXPECT_TRUE(exists(950)) << "the web submenu";
    // Without the instrument switch no submenu is made.
    const pw::MenuId audio = pw::get_sub_menu(hMenuInit, 5);
    // The count is taken before the call, so an unchanged number proves that neither an empty
    // submenu nor a separator was added.
    const int entries = pw::get_menu_item_count(audio);
    build_instrument_menu();
    EXPECT_EQ(pw::get_menu_item_count(audio), entries);
    g_calls.clear();
    choose(8301);
    EXPECT_TRUE(g_calls.empty());

    // Without the library every gated entry goes.
    forget_main_menu();
    free_edition_library();
    ASSERT_EQ(build_main_menu(), 1);
    for (int16_t id : {101, 111, 127, 128, 902, 903, 8015, 8027})
        EXPECT_FALSE(exists(id)) << id;
    EXPECT_TRUE(exists(102));
    // Their commands do nothing without the switches.
    g_calls.clear();
    // choose sends the command even though the entry is gone from the menu, as a stray message
    // could, so the handlers have to check the switches themselves.
    choose(127);
    choose(128);
    EXPECT_TRUE(g_calls.empty());
}

// An edition with instruments: every entry kept, the instrument switch on, and a submenu of
// the named slots.
namespace instrument_edition {
long me(long, char*) { return 1; }
long nac() { return 0; }
bool on() { return true; }
bool off() { return false; }
void gpn(char* out) { out[0] = 0; }
char* gwmu(int) { return nullptr; }
void bwm(void*, unsigned long) {}
// Makes the popup menu the shell asks its edition library for: one entry for each name that is not
// null, with the id at the same index, so a gap in the names leaves a gap in the ids. The menu's
// handle goes back as a plain pointer.
void* bsm(char** names, unsigned long* ids, unsigned long count)
{
    const pw::MenuId menu = pw::create_popup_menu();
    for (unsigned long i = 0; i < count; ++i)
        if (names[i] != nullptr)
            pw::append_menu(menu, pw::Mf::String, ids[i], names[i]);
    return reinterpret_cast<void*>(uintptr_t(menu.v));
}
}  // namespace instrument_edition

TEST_F(MainMenu, TheInstrumentSubmenu)
{
    namespace ie = instrument_edition;
    // SetUp has already loaded the ordinary library and built a menu from it. Both go first, so
    // that the load below finds the module registered here under the same name.
    forget_main_menu();
    free_edition_library();
    // Maps exported names to the functions above, so that load_edition_library can resolve them as
    // it would those of a real library.
    plat::test::VirtualModule edition;
    edition.name = kEditionLibraryName;
    for (const char* name : {"edkit32me"})
        edition.symbols[name] = reinterpret_cast<void*>(&ie::me);
    edition.symbols["edkit32nac"] = reinterpret_cast<void*>(&ie::nac);
    for (const char* name : {"edkit32rfc", "edkit32sus", "edkit32nais", "edkit32faib", "edkit32sch", "edkit32srfi",
                             "edkit32stfi", "edkit32ssap"})
        edition.symbols[name] = reinterpret_cast<void*>(&ie::on);
    // Every other switch is on; this one alone answers false.
    edition.symbols["edkit32sngmp"] = reinterpret_cast<void*>(&ie::off);
    edition.symbols["edkit32gpn"] = reinterpret_cast<void*>(&ie::gpn);
    edition.symbols["edkit32gwmu"] = reinterpret_cast<void*>(&ie::gwmu);
    edition.symbols["edkit32bwm"] = reinterpret_cast<void*>(&ie::bwm);
    edition.symbols["edkit32bsm"] = reinterpret_cast<void*>(&ie::bsm);
    plat::register_system_module(kEditionLibraryName, "");
    ASSERT_TRUE(plat::test::register_virtual_module(edition));
    ASSERT_EQ(load_edition_library(), 1);
    ASSERT_EQ(build_main_menu(), 1);
    EXPECT_TRUE(exists(224)) << "this edition keeps the video entries";

    static const char* names[4] = {"Strings", nullptr, "Organ", ""};
    static std::vector<int16_t> opened;
    opened.clear();
    MainCommandLinks links = recording_links();
    links.instrument_name = [](int16_t slot) { return names[slot]; };
    links.open_instrument_editor = [](int16_t slot) { opened.push_back(slot); };
    set_main_command_links(links);
    const pw::MenuId audio = pw::get_sub_menu(hMenuInit, 5);
    const int before = pw::get_menu_item_count(audio);
    build_instrument_menu();
    build_instrument_menu();  // the second replaces the first
    // Building twice adds one entry and not two, so the menu can be refreshed whenever the
    // instrument names change.
    ASSERT_EQ(pw::get_menu_item_count(audio), before + 1);
    int at = -1;
    // The submenu has no command id to look for, so it is found through its neighbour: the
    // position of entry 8016, less one.
    for (int i = 0; i < before + 1; ++i)
        if (pw::get_menu_item_id(audio, i) == 8016)
            at = i;
    // The neighbour must not be the first item, or the position before it would be negative.
    ASSERT_GT(at, 0);
    const pw::MenuId instruments = pw::get_sub_menu(audio, at - 1);
    ASSERT_TRUE(instruments) << "inserted before entry 8016";
    std::string title;
    pw::get_menu_string(audio, uint32_t(at - 1), &title, pw::Mf::ByPosition);
    EXPECT_EQ(title, "Virtual Instruments");
    ASSERT_EQ(pw::get_menu_item_count(instruments), 2);
    EXPECT_EQ(pw::get_menu_item_id(instruments, 0), 8300u);
    // The id is 8300 plus the slot number and not the place in the submenu. The second item is
    // slot 2, so it is 8302, and choosing it opens slot 2.
    EXPECT_EQ(pw::get_menu_item_id(instruments, 1), 8302u);
    choose(8302);
    EXPECT_EQ(opened, std::vector<int16_t>{2});
    // Menu and library are released before the module they came from is unregistered. TearDown
    // does both once more, so they have to bear being called twice.
    forget_main_menu();
    free_edition_library();
    plat::test::unregister_virtual_module(kEditionLibraryName);
}

TEST_F(MainMenu, VideoEntriesFollowTheVideoFile)
{
    static int16_t file = 0;
    MainCommandLinks links = recording_links();
    links.video_file_set = []() -> int16_t { return file; };
    links.video_toolbar_shown = []() -> int16_t { return 0; };
    set_main_command_links(links);
    file = 0;
    // The flag behind the link changes without any notice to the menu, so the entries follow it
    // only after this call or a video command.
    update_video_items();
    for (int16_t id : {124, 221, 222, 223})
        EXPECT_TRUE(greyed(id)) << id;
    EXPECT_EQ(text_of(222), "Open Video");
    file = 1;
    choose(123);
    EXPECT_FALSE(greyed(124));
    EXPECT_EQ(text_of(222), "Close Video");
    // The video links merely note their calls, so the switch back to the opening text comes from
    // the command handling itself.
    choose(222);
    EXPECT_EQ(text_of(222), "Open Video");
    choose(223);
    // The toolbar's text is taken from the link, which keeps answering 0 for not shown, so the
    // entry still offers to show it.
    EXPECT_EQ(text_of(223), "Show Video Toolbar");
    EXPECT_FALSE(greyed(223));
    video_window_open = 0;
}

TEST_F(MainMenu, ScoreEditorBlocks)
{
    // A handle is a pointer to the block's pointer. Resizing may move the block, and callers that
    // keep the handle and read through it each time are not affected.
    void** handle = score_alloc_handle(16);
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(*handle, nullptr);
    static_cast<char*>(*handle)[15] = 7;
    EXPECT_EQ(score_resize_handle(handle, 4096), 1);
    // The last byte of the old 16 is read through the handle again after growing to 4096, so this
    // checks that the whole content was carried over.
    EXPECT_EQ(static_cast<char*>(*handle)[15], 7);
    EXPECT_EQ(score_free_handle(handle), 1);
    // A null handle is answered with 0 and not followed, in contrast to the 1 of a successful
    // resize.
    EXPECT_EQ(score_resize_handle(nullptr, 8), 0);
    EXPECT_EQ(score_free(score_alloc(8)), 1);
    EXPECT_EQ(always_false(), 0);
}

}  // namespace main_menu_tests
