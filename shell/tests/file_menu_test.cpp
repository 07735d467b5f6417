// The File menu's operations over the real song files on a drive mapped to a temporary folder:
// the program's whole life importing a generated MIDI file by menu command and scripted file
// dialog, saving it as a song and opening the song from the command line at the next start
// (compared through songdump); opening by name; files that do not load or cannot be written.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <deque>
#include <fstream>
#include <sstream>
#include "platform/base/clock.h"
#include "platform/base/files.h"
#include "platform/registry/registry.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/dialogs/file_dialog.h"
#include "platform/win/controls/list_controls.h"
#include "platform/win/host/headless.h"
#include "platform/win/windows/hook.h"
#include "shell/commands/file_menu.h"
#include "shell/dialogs/file_selector.h"
#include "shell/commands/main_commands.h"
#include "shell/start/settings_store.h"
#include "shell/tests/shell_fixture.h"
#include "song/files/arrangement_section.h"
#include "song/model/arrangements.h"
#include "song/files/file_stream.h"
#include "song/files/part_files.h"
#include "song/files/song_chunks.h"
#include "song/model/record_pool.h"
#include "song/files/song_file.h"
#include "song/model/edit_slots.h"
#include "song/time/tempo_map.h"
#include "song/tests/midi_file_writer.h"

namespace file_menu_tests {

using namespace shellstart;

// The paths the next file dialogs get typed into them, one per dialog (an empty one cancels).
std::deque<std::string> g_typed;
pw::WinId g_last_dialog;
std::string g_start_name;  // the name field of the last dialog as it came up
std::vector<std::string> g_types;  // its type box's entries, the chosen one marked "*"
char g_type_digit = 0;             // Alt and this digit choose a type before the typing
int g_arrangement_windows = 0;

intptr_t type_into_dialogs(int, uintptr_t, intptr_t lp)
{
    const auto* m = reinterpret_cast<const pw::Message*>(lp);
    if (g_typed.empty() || !m->win)
        return 0;
    const pw::WinId dlg = pw::ancestor(m->win, pw::Ga::Root);
    if (dlg == g_last_dialog || !pw::dlg_item(dlg, pw::FileDlgId::FileList) || !pw::is_visible(dlg))
        return 0;
    g_last_dialog = dlg;
    g_start_name = pw::window_text(pw::dlg_item(dlg, pw::FileDlgId::Name));
    g_types.clear();
    const pw::WinId types = pw::dlg_item(dlg, pw::FileDlgId::TypeCombo);
    const int count = int(pw::send_message(types, pw::Cb::GetCount, 0, 0));
    const int chosen = int(pw::send_message(types, pw::Cb::GetCurSel, 0, 0));
    for (int i = 0; i < count; ++i) {
        char text[128] = {};
        pw::send_message(types, pw::Cb::GetLbText, uintptr_t(i), reinterpret_cast<intptr_t>(text));
        g_types.push_back(std::string(i == chosen ? "*" : "") + text);
    }
    const std::string text = g_typed.front();
    g_typed.pop_front();
    uint32_t at = plat::clock_ms() + 10;
    if (g_type_digit != 0) {
        pw::script_key(at, pw::Vk::Menu, true);
        pw::script_key(at + 1, uint16_t(g_type_digit), true);
        pw::script_key(at + 2, uint16_t(g_type_digit), false);
        pw::script_key(at + 3, pw::Vk::Menu, false);
        g_type_digit = 0;
        at += 20;
    }
    if (text.empty()) {  // cancels
        pw::script_key(at, pw::Vk::Escape, true);
        pw::script_key(at + 1, pw::Vk::Escape, false);
        return 0;
    }
    pw::script_text(at, text);
    const uint32_t after = at + 10 + 3 * uint32_t(text.size());
    pw::script_key(after, pw::Vk::Return, true);
    pw::script_key(after + 1, pw::Vk::Return, false);
    return 0;
}

int16_t arrangement_handler(ChildWindow* w, int16_t event)
{
    if (event == kEventOpen)
        std::snprintf(w->title, sizeof w->title, "Arrangement window");
    return 1;
}

ChildWindow* open_test_arrangement_window(int16_t)
{
    ++g_arrangement_windows;
    return create_child_window(arrangement_handler, 0xAF, kTypeArrangement, nullptr, ChildWindow::kDocument);
}

// The script of a program life: a list of steps, each run once the one before has done what
// it waited for and no dialog is up.
struct Step {
    bool (*ready)();   // null: at once
    void (*run)();
};
std::vector<Step> g_steps;
size_t g_next_step = 0;

void run_script(pw::WinId, uint32_t, uintptr_t, uint32_t)
{
    if (modal_state != 0 || g_next_step >= g_steps.size())
        return;
    const Step& step = g_steps[g_next_step];
    if (step.ready != nullptr && !step.ready())
        return;
    ++g_next_step;
    step.run();
}

void post_command(int16_t id)
{
    pw::post_message(frame_window, pw::Msg::Command, uintptr_t(uint16_t(id)), 0);
}

int16_t song_tables() { return init_song_memory(); }
// A process's end forgets the song; here the next life must find the tables empty.
void free_song_tables()
{
    clear_song();
    current_arrangement = -1;
    free_song_memory();
}

class FileMenu : public ProgramFolder {
protected:
    void SetUp() override
    {
        ProgramFolder::SetUp();
        start_folder_ = plat::fs::current_directory();
        ASSERT_TRUE(plat::reg::use_memory_store());
        pw::reset_file_dialog_position();
        drive_ = folder_ / "drive";
        fs::create_directories(drive_ / "in");
        fs::create_directories(drive_ / "out");
        ASSERT_TRUE(plat::fs::map_drive('T', drive_.string()));
        saved_entries_ = sequencer_entries;
        sequencer_entries.alloc_tables = song_tables;
        sequencer_entries.free_tables = free_song_tables;
        // The real-time extension is not started here: the synchronisation is not applied.
        MainCommandLinks links;
        links.open_arrangement_window = open_test_arrangement_window;
        links.apply_sync_setup = [] {};
        set_main_command_links(links);
        hook_ = pw::set_hook(pw::HookKind::MsgFilter, type_into_dialogs);
        g_typed.clear();
        g_last_dialog = {};
        g_arrangement_windows = 0;
        g_steps.clear();
        g_next_step = 0;
        song_name.clear();
        last_loaded_song.clear();
        file_menu_links = {};
    }
    void TearDown() override
    {
        pw::unhook(hook_);
        set_main_command_links({});
        sequencer_entries = saved_entries_;
        file_menu_links = {};
        song_name.clear();
        last_loaded_song.clear();
        plat::fs::unmap_drive('T');
        plat::fs::set_current_directory(start_folder_);
        ProgramFolder::TearDown();
    }

    // Each life on a fresh desktop, as a new process would have it.
    int run_program(const char* command_line)
    {
        if (lives_++ > 0) {
            pw::unhook(hook_);
            pw::reset_desktop();
            forget_all_windows();
            frame_window = {};
            mdi_client = {};
            EXPECT_TRUE(pw::start_headless());
            hook_ = pw::set_hook(pw::HookKind::MsgFilter, type_into_dialogs);
        }
        g_next_step = 0;
        pw::set_timer({}, 0, 100, run_script);
        return WinMain(plat::program_module().v, command_line);
    }

    void write_file(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        std::ofstream out(drive_ / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::string read_file(const std::string& name) const
    {
        std::ifstream in(drive_ / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // songdump's event lines of a file on the drive, each without its arrangement column, of
    // the one arrangement given.
    std::vector<std::string> dumped_events(const std::string& name, int arrangement) const
    {
        const std::string command = std::string(LUMISEL_BIN_DIR) + "/songdump --events '" + (drive_ / name).string() + "'";
        FILE* pipe = popen(command.c_str(), "r");
        EXPECT_NE(pipe, nullptr);
        std::vector<std::string> lines;
        if (pipe == nullptr)
            return lines;
        std::string text;
        char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            text.append(buffer, n);
        EXPECT_EQ(pclose(pipe), 0) << command;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            const size_t tab = line.find('\t');
            if (tab != std::string::npos && line.substr(0, tab) == std::to_string(arrangement))
                lines.push_back(line.substr(tab + 1));
        }
        return lines;
    }

    int lives_ = 0;
    std::string start_folder_;
    fs::path drive_;
    SequencerEntries saved_entries_{};
    pw::HookId hook_;
    plat::VirtualClockScope clock_;
};

TEST_F(FileMenu, AnImportedMidiFileSavedAsASongComesBackFromTheCommandLine)
{
    MidiFileRecipe recipe;
    recipe.events_per_track = 60;
    write_file("in/tune.mid", generate_midi_file(recipe, 7));

    // First life: File > Import MIDI File into a new arrangement (the first answer, "No", to
    // the question whether it goes into the current one), then File > Save As, then quit.
    g_steps = {
        {nullptr,
         [] {
             g_typed = {"T:\\in\\tune.mid"};
             post_command(120);
         }},
        {[] { return arrangement_table.heads[1] != nullptr; },
         [] {
             g_typed = {"T:\\out\\tune.all"};
             post_command(105);
         }},
        {[] { return song_name == "T:\\out\\tune.all"; }, [] { pw::post_message(frame_window, pw::Msg::Close, 0, 0); }},
    };
    ASSERT_EQ(run_program(""), 0);
    ASSERT_EQ(g_next_step, 3u) << "the script stopped";
    EXPECT_TRUE(box_shown("Import into the current arrangement?"));
    EXPECT_TRUE(fs::exists(drive_ / "out" / "tune.all"));

    // Second life: the song from the command line; Save As a second file from what is in memory.
    bool loaded = false;
    static bool* seen = nullptr;
    seen = &loaded;
    g_steps = {
        {nullptr,
         [] {
             *seen = song_name == "T:\\out\\tune.all" && arrangement_table.heads[1] != nullptr;
             g_typed = {"T:\\out\\again.all"};
             post_command(105);
         }},
        {[] { return song_name == "T:\\out\\again.all"; }, [] { pw::post_message(frame_window, pw::Msg::Close, 0, 0); }},
    };
    shown_boxes().clear();
    ASSERT_EQ(run_program("T:\\out\\tune.all"), 0);
    EXPECT_TRUE(shown_boxes().empty()) << shown_boxes()[0].text;
    ASSERT_EQ(g_next_step, 2u) << "the script stopped";
    EXPECT_TRUE(loaded) << "the command line's song was not what the start opened";

    const std::vector<std::string> imported = dumped_events("in/tune.mid", 0);
    ASSERT_GT(imported.size(), 100u);
    EXPECT_EQ(dumped_events("out/tune.all", 1), imported);
    EXPECT_EQ(dumped_events("out/again.all", 1), imported);
}

}  // namespace file_menu_tests

namespace file_menu_tests {

// The operations called directly, over the song memory, the language module's texts and the
// song files' boxes as the start-up sets them up (no frame: the arrangement window is counted).
class FileOperations : public FileMenu {
protected:
    void SetUp() override
    {
        FileMenu::SetUp();
        MainCommandLinks links;
        links.open_arrangement_window = [](int16_t slot) -> ChildWindow* {
            ++g_arrangement_windows;
            window_slots().push_back(slot);
            return nullptr;
        };
        links.apply_sync_setup = [] {};
        set_main_command_links(links);
        window_slots().clear();
        ASSERT_EQ(load_language_module(), 1);
        ASSERT_EQ(init_song_memory(), 1);
        ASSERT_EQ(alloc_arrangement_paths(), 1);
    }
    void TearDown() override
    {
        std::free(remembered_folders);
        remembered_folders = nullptr;
        remembered_folder_count = 0;
        free_arrangement_paths();
        free_song_tables();
        FileMenu::TearDown();
    }
    static std::vector<int16_t>& window_slots()
    {
        static std::vector<int16_t> slots;
        return slots;
    }

    // A song of one imported MIDI file, saved as T:\out\song.all.
    void make_song()
    {
        MidiFileRecipe recipe;
        recipe.events_per_track = 40;
        write_file("in/tune.mid", generate_midi_file(recipe, 3));
        ASSERT_EQ(open_by_name("T:\\in\\tune.mid", nullptr), 1);
        ASSERT_NE(arrangement_table.heads[0], nullptr);
        char path[] = "T:\\out\\song.all";
        song_name = path;
        save_file(104);
        ASSERT_EQ(song_name, path);
        ASSERT_TRUE(fs::exists(drive_ / "out" / "song.all"));
        shown_boxes().clear();
    }
    // The song in memory as its file: the bytes a save writes now.
    std::string song_in_memory()
    {
        const std::string kept = song_name;
        set_song_path("T:\\out\\snapshot.all");
        EXPECT_EQ(save_song(), 1);
        set_song_path("");
        return read_file("out/snapshot.all");
    }
    static void set_song_path(const char* path)
    {
        std::strncpy(song_file_path, path, kSongPathLength);
        song_file_path[kSongPathLength] = 0;
    }
};

TEST_F(FileOperations, TheSongMessagesAreTheLanguageModulesTexts)
{
    // The song model's messages (its warnings, the style file commands' titles) load through
    // the loader the start-up installs over the song model's empty link.
    EXPECT_STREQ(get_message_text(15504), "The file could not be read.");
    EXPECT_STREQ(get_message_text(15564), "Load Style");
}

TEST_F(FileOperations, FilesThatDoNotLoadShowTheirMessageAndLoseNothing)
{
    make_song();
    const std::string before = song_in_memory();
    const std::vector<uint8_t> garbage = {'n', 'o', 't', ' ', 'a', ' ', 's', 'o', 'n', 'g', 0, 1, 2, 3, 0xFF, 0xFE};
    for (const char* name : {"in/bad.all", "in/bad.mid", "in/bad.arr"})
        write_file(name, garbage);
    const std::string whole = read_file("out/song.all");
    write_file("in/cut.all", std::vector<uint8_t>(whole.begin(), whole.begin() + long(whole.size() / 2)));
    struct Case {
        const char* name;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"T:\\in\\missing.all", {"Could not open\nT:\\in\\missing.all"}},
        {"T:\\in\\missing.arr", {"Could not open\nT:\\in\\missing.arr", "There is no free arrangement slot."}},
        {"T:\\in\\missing.mid", {"Could not open\nT:\\in\\missing.mid"}},
        {"T:\\in\\bad.all", {"The file could not be read."}},
        {"T:\\in\\bad.arr", {"The file could not be read.", "There is no free arrangement slot."}},
        {"T:\\in\\bad.mid", {"The file is not a MIDI file."}},
        {"T:\\in\\cut.all", {"The file could not be read."}},
    };
    for (const Case& c : cases) {
        shown_boxes().clear();
        open_by_name(c.name, nullptr);
        std::vector<std::string> shown;
        for (const Box& b : shown_boxes())
            shown.push_back(b.text);
        EXPECT_EQ(shown, c.messages) << c.name;
        EXPECT_EQ(song_name, "T:\\out\\song.all") << c.name;
        EXPECT_TRUE(song_in_memory() == before) << c.name << ": the song in memory changed";
    }
    for (const char* name : {"in/bad.all", "in/bad.mid", "in/bad.arr"})
        EXPECT_TRUE(read_file(name) == std::string(garbage.begin(), garbage.end())) << name;
}

}  // namespace file_menu_tests

namespace file_menu_tests {

TEST_F(FileOperations, ASaveThatRunsOutOfRoomShowsItsMessageAndKeepsTheFileAndTheName)
{
    make_song();
    const std::string kept = read_file("out/song.all");
    ASSERT_GT(kept.size(), 2000u);
    // Writes past half the song's size fail as on a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = rlim_t(kept.size() / 2);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    save_file(104);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    std::signal(SIGXFSZ, SIG_DFL);

    ASSERT_EQ(shown_boxes().size(), 1u);
    EXPECT_EQ(shown_boxes()[0].text, "The file could not be written.");
    EXPECT_EQ(song_name, "T:\\out\\song.all");
    EXPECT_TRUE(read_file("out/song.all") == kept);
    // The temporary file of the failed write is gone.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(drive_ / "out"))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"song.all"});
}

TEST_F(FileOperations, ASaveOntoALinkToTheFullDeviceWritesAWholeFileInItsPlace)
{
    // The song is written to a temporary file beside the target, which takes the target's
    // name when it is whole: the link is replaced, the device is never written.
    make_song();
    fs::create_symlink("/dev/full", drive_ / "out" / "full.all");
    song_name = "T:\\out\\full.all";
    save_file(104);
    EXPECT_TRUE(shown_boxes().empty());
    EXPECT_FALSE(fs::is_symlink(drive_ / "out" / "full.all"));
    EXPECT_TRUE(read_file("out/full.all") == read_file("out/song.all"));
}

TEST_F(FileOperations, ASaveIntoAFolderThatTakesNoFileShowsItsMessage)
{
    // The folder of the name is a file: no file can be made in it, whoever runs the program
    // (a folder's rights would not stop root). The file in its place keeps its bytes.
    make_song();
    std::ofstream(drive_ / "out" / "locked", std::ios::binary) << "keep";
    song_name = "T:\\out\\locked\\song.all";
    save_file(104);
    ASSERT_EQ(shown_boxes().size(), 1u);
    EXPECT_EQ(shown_boxes()[0].text, "Could not open\nT:\\out\\locked\\song.all");
    EXPECT_EQ(read_file("out/locked"), "keep");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(drive_ / "out"))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"locked", "song.all"}));
}

}  // namespace file_menu_tests

namespace file_menu_tests {

TEST_F(FileOperations, NamesOpenByTheirExtensionInAnyCaseAndWithQuotes)
{
    make_song();
    std::free(remembered_folders);
    remembered_folders = nullptr;
    remembered_folder_count = 0;
    fs::create_directories(drive_ / "drop");
    fs::copy_file(drive_ / "out" / "song.all", drive_ / "drop" / "Two Song.ALL");
    EXPECT_EQ(open_by_name("\"T:\\drop\\Two Song.ALL\"", nullptr), 1);
    EXPECT_EQ(song_name, "T:\\drop\\Two Song.ALL");
    EXPECT_EQ(last_loaded_song, "T:\\drop\\Two Song.ALL");
    EXPECT_STREQ(get_ext_directory("all"), "T:\\drop");

    // Part files only where the edition offers them (here no edition library is loaded);
    // unknown names are not handled.
    EXPECT_EQ(open_by_name("T:\\drop\\x.prt", nullptr), 0);
    EXPECT_EQ(open_by_name("T:\\drop\\notes.txt", nullptr), 0);

    // The picture: handled only when the loader took it, which stores the setting.
    EXPECT_EQ(open_by_name("T:\\drop\\back.bmp", nullptr), 0);
    file_menu_links.load_part_background = [](const char* file, int16_t) -> int16_t {
        return std::strcmp(file, "T:\\drop\\back.bmp") == 0 ? 1 : 0;
    };
    EXPECT_EQ(open_by_name("T:\\drop\\back.bmp", nullptr), 1);
    char stored[kPartBackgroundSize] = {};
    settings_io(kSettingsPartBackground, 0, 0, stored);
    EXPECT_STREQ(stored, "T:\\drop\\back.bmp");
    EXPECT_STREQ(get_ext_directory("bmp"), "T:\\drop");
}

TEST_F(FileOperations, AudioFilesAreHandledWhenTheirImporterTakesThePath)
{
    static std::vector<std::string> calls;
    calls.clear();
    // Without the audio units every audio name is refused and the path left empty.
    for (const char* name : {"T:\\a\\x.wav", "T:\\a\\x.aif", "T:\\a\\x.slx", "T:\\a\\x.trk"}) {
        EXPECT_EQ(open_by_name(name, nullptr), 0) << name;
        EXPECT_STREQ(audio_import_path, "") << name;
    }
    file_menu_links.import_audio_file = [](ChildWindow*) {
        calls.push_back(std::string("audio ") + audio_import_path);
        if (std::strstr(audio_import_path, "take") != nullptr)
            audio_import_path[0] = 0;
    };
    file_menu_links.import_loop_file = [](ChildWindow*, int16_t from_window) -> int16_t {
        calls.push_back(std::string("loop ") + audio_import_path + " " + std::to_string(from_window));
        audio_import_path[0] = 0;
        return 1;
    };
    file_menu_links.import_track_file = [](ChildWindow*, int16_t from_window) -> int16_t {
        calls.push_back(std::string("track ") + audio_import_path + " " + std::to_string(from_window));
        audio_import_path[0] = 0;
        return 1;
    };
    EXPECT_EQ(open_by_name("T:\\a\\take.WAV", nullptr), 1);
    EXPECT_EQ(open_by_name("T:\\a\\keep.aif", nullptr), 0);
    EXPECT_STREQ(audio_import_path, "");
    EXPECT_EQ(open_by_name("T:\\b\\x.slx", nullptr), 1);
    // The track import runs, but the name counts as not handled.
    EXPECT_EQ(open_by_name("T:\\c\\x.trk", nullptr), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"audio T:\\a\\take.WAV", "audio T:\\a\\keep.aif", "loop T:\\b\\x.slx 1",
                                               "track T:\\c\\x.trk 1"}));
    EXPECT_STREQ(get_ext_directory("wav"), "T:\\a");
    EXPECT_EQ(get_ext_directory("aif"), nullptr);
    EXPECT_STREQ(get_ext_directory("slx"), "T:\\b");
    EXPECT_EQ(get_ext_directory("trk"), nullptr);
}

}  // namespace file_menu_tests

namespace file_menu_tests {

TEST_F(FileOperations, NewNamesTheFirstFreeSlotOrLoadsTheDefaultArrangement)
{
    for (int16_t slot = 0; slot < 3; ++slot)
        ASSERT_EQ(new_arrangement(slot), 1);
    static std::vector<int32_t> located;
    located.clear();
    file_menu_links.locate = [](int32_t position) { located.push_back(position); };
    new_arrangement();
    ASSERT_NE(arrangement_table.heads[3], nullptr);
    // Common text 9, a space and the slot counted from 1, as far as the companion's name
    // field holds it (11 characters).
    EXPECT_STREQ(arrangement_file_name(3), std::string("Arrangement 4").substr(0, 11).c_str());
    EXPECT_EQ(window_slots(), std::vector<int16_t>{3});
    EXPECT_EQ(current_arrangement, 3);
    // No window opened here, so the transport is not located.
    EXPECT_TRUE(located.empty());

    // With "DEF.ARR" in the program folder New loads it into the next free slot.
    TrackRecord* track = new_track(&track_template, 3, 0);
    ASSERT_NE(track, nullptr);
    std::strcpy(track->name, "Kept");
    set_song_path((windows_folder_ + "DEF.ARR").c_str());
    ASSERT_EQ(write_arrangement_file(3), 1);
    new_arrangement();
    ASSERT_NE(arrangement_table.heads[4], nullptr);
    ASSERT_NE(get_track(0, 4), nullptr);
    EXPECT_STREQ(get_track(0, 4)->name, "Kept");
    EXPECT_STREQ(arrangement_file_name(4), "DEF.ARR");
    EXPECT_EQ(window_slots(), (std::vector<int16_t>{3, 4}));
}

TEST_F(FileOperations, ALoadedSongReopensItsSavedWindowsAndMakesTheSavedFrontOneCurrent)
{
    for (int16_t slot : {0, 2, 5, 7})
        ASSERT_EQ(new_arrangement(slot), 1);
    const auto set_flags = [](int16_t slot, uint16_t flags) {
        arrangement_extras[slot].has_layout = true;
        arrangement_extras[slot].layout[246] = uint8_t(flags);
        arrangement_extras[slot].layout[247] = uint8_t(flags >> 8);
    };
    set_flags(0, 0x0C);   // open (and being opened: that bit goes)
    set_flags(2, 0x18);   // the front window
    set_flags(5, 0x00);   // closed
    set_flags(7, 0x08);   // open
    song_name = "T:\\songs\\three.all";
    show_loaded_song();
    EXPECT_EQ(window_slots(), (std::vector<int16_t>{0, 7, 2}));
    EXPECT_EQ(current_arrangement, 2);
    EXPECT_EQ(arrangement_extras[0].layout[246], 0x08);
    EXPECT_EQ(arrangement_extras[2].layout[246], 0x18);
    // Unnamed slots get common text 9.
    EXPECT_STREQ(arrangement_file_name(5), "Arrangement");

    // Without a saved front window the first slot with an arrangement becomes the front one.
    window_slots().clear();
    for (int16_t slot : {0, 2, 5, 7})
        set_flags(slot, 0);
    show_loaded_song();
    EXPECT_EQ(window_slots(), std::vector<int16_t>{0});
    EXPECT_EQ(current_arrangement, 0);
}

TEST_F(FileOperations, AMidiImportIntoAFreeSlotSwitchesTheMasterTrackOnThroughTheTransport)
{
    MidiFileRecipe recipe;
    recipe.events_per_track = 20;
    write_file("in/tune.mid", generate_midi_file(recipe, 11));
    static int toggles = 0;
    toggles = 0;
    file_menu_links.toggle_master_track = [] {
        ++toggles;
        master_track_switch = master_track_switch != 0 ? 0 : 1;
    };
    master_track_switch = 0;
    set_song_path("T:\\in\\tune.mid");
    ASSERT_EQ(finish_midi_import(0, false), 1);
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(master_track_switch, 1);
    EXPECT_STREQ(arrangement_file_name(0), "tune.mid");
    EXPECT_EQ(window_slots(), std::vector<int16_t>{0});
}

TEST_F(FileOperations, RevertAsksFirstAndReloadsTheSavedSong)
{
    revert_song();  // no song name: nothing, not even the question
    EXPECT_TRUE(shown_boxes().empty());
    make_song();
    ASSERT_EQ(open_by_name("T:\\out\\song.all", nullptr), 1);
    const std::string saved = song_in_memory();
    ASSERT_EQ(new_arrangement(3), 1);
    ASSERT_FALSE(song_in_memory() == saved);
    box_answer() = pw::Id::No;  // the second answer: nothing happens
    revert_song();
    EXPECT_EQ(shown_boxes().size(), 1u);
    EXPECT_NE(arrangement_table.heads[3], nullptr);
    box_answer() = 0;
    revert_song();
    EXPECT_EQ(arrangement_table.heads[3], nullptr);
    EXPECT_TRUE(song_in_memory() == saved);
    EXPECT_EQ(song_name, "T:\\out\\song.all");
}

TEST_F(FileOperations, ApplyingTheSongSettingsResetsThePerRunValues)
{
    uint16_t drum_flags = 0;
    song_chunk_owners.drum_flags = &drum_flags;
    std::memset(song_settings.record_slots, 7, sizeof song_settings.record_slots);
    for (int32_t& mode : song_settings.transport_modes)
        mode = 9;
    song_settings.thru[50] = song_settings.thru[51] = 0x55;
    song_settings.options[song_options::track_class_setting] = 0xFE;
    song_settings.options[song_options::arrangement_setting] = 3;
    apply_song_settings();
    song_chunk_owners.drum_flags = nullptr;
    EXPECT_EQ(std::vector<uint8_t>(song_settings.record_slots, song_settings.record_slots + 4), std::vector<uint8_t>(4, 0));
    for (int32_t mode : song_settings.transport_modes)
        EXPECT_EQ(mode, 1);
    EXPECT_EQ(song_settings.thru[50] | song_settings.thru[51], 0);
    EXPECT_EQ(song_settings.options[song_options::track_class_setting], 0);
    EXPECT_EQ(song_settings.options[song_options::arrangement_setting], 0);
    EXPECT_EQ(drum_flags, 0xFFFF);
}

}  // namespace file_menu_tests

namespace file_menu_tests {

TEST_F(FileOperations, ExportsStartWithTheCurrentArrangementsNameAndWriteItsFileOrItsSelectedParts)
{
    // An arrangement loaded from "mix.arr" is the current one.
    ASSERT_EQ(new_arrangement(0), 1);
    ASSERT_NE(new_track(&track_template, 0, 0), nullptr);
    set_song_path("T:\\in\\mix.arr");
    ASSERT_EQ(write_arrangement_file(0), 1);
    release_arrangement(0);
    ASSERT_EQ(open_by_name("T:\\in\\mix.arr", nullptr), 1);
    ASSERT_EQ(current_arrangement, 0);
    ASSERT_STREQ(arrangement_file_name(0), "mix.arr");

    g_typed = {"T:\\out\\copy.arr"};
    save_file(110);
    EXPECT_EQ(g_start_name, "mix.arr");
    EXPECT_TRUE(fs::exists(drive_ / "out" / "copy.arr"));
    EXPECT_STREQ(arrangement_paths[0], "T:\\out\\copy.arr");

    // Export Part writes the parts the arrangement window has selected; without any, nothing.
    save_file(121);
    MidiFileRecipe recipe;
    recipe.events_per_track = 10;
    write_file("in/tune.mid", generate_midi_file(recipe, 5));
    set_song_path("T:\\in\\tune.mid");
    ASSERT_EQ(finish_midi_import(1, false), 1);
    static TrackRecord* chosen = nullptr;
    chosen = first_part(1);
    ASSERT_NE(chosen, nullptr);
    file_menu_links.selected_parts = [](TrackRecord** parts, int16_t room) -> int16_t {
        if (room < 1)
            return 0;
        parts[0] = chosen;
        return 1;
    };
    g_last_dialog = {};
    g_typed = {"T:\\out\\one.prt"};
    save_file(121);
    ASSERT_TRUE(fs::exists(drive_ / "out" / "one.prt"));
    // The part file brings the part back.
    release_arrangement(1);
    ASSERT_EQ(new_arrangement(1), 1);
    set_song_path("T:\\out\\one.prt");
    ASSERT_EQ(import_part_file(1, 0), 1);
    EXPECT_NE(first_part(1), nullptr);
}

}  // namespace file_menu_tests

namespace file_menu_tests {

// A MIDI file typed into Open's name field while the songs' filter is shown keeps its name
// and reaches the import, as a dropped one does.
TEST_F(FileOperations, OpenTakesATypedMidiFileToTheImport)
{
    MidiFileRecipe recipe;
    recipe.events_per_track = 30;
    write_file("in/tune.mid", generate_midi_file(recipe, 5));
    g_typed = {"T:\\in\\tune.mid"};
    open_file();
    ASSERT_NE(arrangement_table.heads[0], nullptr);
    EXPECT_STREQ(arrangement_file_name(0), "tune.mid");
    EXPECT_TRUE(shown_boxes().empty()) << shown_boxes()[0].text;
}

TEST_F(FileOperations, OpenOffersTheTypesByTheSongsStateAndLoadsByTheChosenOne)
{
    ASSERT_EQ(new_arrangement(0), 1);
    set_song_path("T:\\in\\one.arr");
    ASSERT_EQ(write_arrangement_file(0), 1);
    release_arrangement(0);
    current_arrangement = -1;

    // No arrangement open: the songs' filter is chosen, whatever was chosen last.
    open_type_choice = kArrangementFileType;
    g_type_digit = '2';
    g_typed = {"T:\\in\\one.arr"};
    open_file();
    EXPECT_EQ(g_types, (std::vector<std::string>{"*Songs (*.all)", "Arrangements (*.arr)", "Songs, Arrangements"}));
    EXPECT_EQ(open_type_choice, kArrangementFileType);
    EXPECT_EQ(open_filter_index, 2);
    ASSERT_NE(arrangement_table.heads[0], nullptr);
    EXPECT_EQ(window_slots(), std::vector<int16_t>{0});

    // With an arrangement open the last choice stays; cancelled: nothing is loaded.
    g_last_dialog = {};
    g_typed = {""};
    open_file();
    EXPECT_EQ(g_types, (std::vector<std::string>{"Songs (*.all)", "*Arrangements (*.arr)", "Songs, Arrangements"}));
    EXPECT_EQ(arrangement_table.heads[1], nullptr);
}

}  // namespace file_menu_tests
