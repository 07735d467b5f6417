// The program's whole life on the headless desktop and the virtual clock: start-up in order,
// the 40 ms tick reaching the windows and the controller's idle pass, a window made,
// activated and closed with its events, quit, shut-down in order and the exit code; the
// start-ups that stop; an exception escaping a handler.

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include "engine/api/orbdll.h"
#include "framework/core/controller.h"
#include "shell/dialogs/about_box.h"
#include "shell/drawing/bitmaps.h"
#include "shell/start/crash_log.h"
#include "platform/win/menus/mdi.h"
#include "platform/win/menus/menu.h"
#include "shell/tests/shell_fixture.h"
#include "shell/commands/file_menu.h"
#include "shell/commands/main_commands.h"
#include "song/files/file_stream.h"
#include "song/time/tempo_map.h"
#include "song/files/song_file.h"

namespace {

using namespace shellstart;

struct Seen {
    std::vector<std::string> events;  // "<window> <event>", ticks left out
    int ticks_a = 0;
    int ticks_b = 0;
    int idle_passes = 0;
    int ticks_at_idle_check = 0;
    bool splash_gone = false;          // the start-up splash closed with its picture
    ChildWindow* a = nullptr;
    ChildWindow* b = nullptr;
    int step = 0;
    bool throw_on_click = false;
    const char* making = "";   // the name of the window being made
    bool buffer_while_running = false;
    int depth_after_exception = -1;
    int arrangement_windows = 0;  // how often the File menu asked for an arrangement window
    int16_t arrangement_slot = -1;
    bool time_record_connected = false;  // the song model's time record followed the extension
};
Seen* g_seen = nullptr;

const char* name_of(ChildWindow* w)
{
    return w == g_seen->a ? "A" : w == g_seen->b ? "B" : g_seen->making;
}

int16_t test_handler(ChildWindow* w, int16_t event)
{
    if (event == kEventTick) {
        g_seen->time_record_connected = song_time.refresh != nullptr;
        (w == g_seen->a ? g_seen->ticks_a : g_seen->ticks_b)++;
        return 1;
    }
    if (event == kEventOpen) {
        std::snprintf(w->title, sizeof w->title, "Window %d", int(g_seen->events.size()));
        w->style = int16_t(w->style | ChildWindow::kSizeGrip);
    }
    if (event == kEventMouseDown && g_seen->throw_on_click)
        throw std::runtime_error("handler failed on purpose");
    if (event == kEventPaint || event == kEventMoved)
        return 1;
    std::string entry = std::string(name_of(w)) + " " + std::to_string(event);
    if (event == kEventClose)
        entry += " " + std::to_string(w->args[0]);
    g_seen->events.push_back(entry);
    return 1;
}

void make_window_a()
{
    g_seen->making = "A";
    g_seen->a = create_child_window(test_handler, 0xAF, kTypeArrangement, nullptr, ChildWindow::kDocument);
}

// The arrangement window the File menu's operations open: window A.
ChildWindow* open_window_a(int16_t slot)
{
    ++g_seen->arrangement_windows;
    g_seen->arrangement_slot = slot;
    make_window_a();
    return g_seen->a;
}

void supply_arrangement_window()
{
    MainCommandLinks links;
    links.open_arrangement_window = open_window_a;
    set_main_command_links(links);
}

// The script of the test, one step per 100 ms of the thread timer.
void script_step(pw::WinId, uint32_t, uintptr_t, uint32_t)
{
    Seen& s = *g_seen;
    switch (s.step++) {
    case 0:
        s.ticks_at_idle_check = s.ticks_a;
        s.buffer_while_running = bool(offscreen_buffer());
        s.splash_gone = about_palette_exists() == 0;
        break;
    case 1: {
        g_seen->events.push_back("make B");
        g_seen->making = "B";
        g_seen->b = create_child_window(test_handler, 0xAF, 2, nullptr, ChildWindow::kDocument);
        break;
    }
    case 2:
        g_seen->events.push_back("front A");
        show_window_front(s.a);
        break;
    case 3:
        g_seen->events.push_back("close B");
        close_wind(s.b, kCloseClose);
        break;
    case 4:
        g_seen->events.push_back("quit");
        pw::post_message(frame_window, pw::Msg::Close, 0, 0);
        break;
    default:
        break;
    }
}

class IdleCounter : public CmObject {
public:
    CmObject* clone() const override { return new IdleCounter(); }
};

class Life : public ProgramFolder {
protected:
    void SetUp() override
    {
        ProgramFolder::SetUp();
        g_seen = &seen_;
        offscreen_enabled = 1;  // as a fresh process has it; a run's shut-down clears it
        controller_ = std::make_unique<UController>();
        controller_->setHooks({nullptr, [](CmObject&) { ++g_seen->idle_passes; }, nullptr});
        controller_->addIdleClient(&idle_client_);
    }
    void TearDown() override
    {
        set_main_command_links({});
        // The test windows free no arrangement when they close: the song goes with the test.
        clear_song();
        controller_->removeIdleClient(&idle_client_);
        controller_.reset();
        g_seen = nullptr;
        ProgramFolder::TearDown();
    }

    // Runs the program with the script's timer, as main would.
    int run_program(const char* command_line = "")
    {
        supply_arrangement_window();
        pw::set_timer({}, 0, 100, script_step);
        return WinMain(plat::program_module().v, command_line);
    }

    static std::vector<std::string> trace_from(const std::string& first)
    {
        const std::vector<std::string>& t = service_trace();
        auto it = std::find(t.begin(), t.end(), first);
        return {it, t.end()};
    }

    plat::VirtualClockScope clock_;
    Seen seen_;
    IdleCounter idle_client_;
    std::unique_ptr<UController> controller_;
};

TEST_F(Life, RunsFromStartUpThroughWindowsToAnOrderlyShutDown)
{
    const uint32_t start = plat::clock_ms();
    EXPECT_EQ(run_program(), 0);
    EXPECT_LT(plat::clock_ms() - start, 2000u);

    const std::vector<std::string> startup(service_trace().begin(),
                                           std::find(service_trace().begin(), service_trace().end(), "load_default_files") + 1);
    EXPECT_EQ(startup, (std::vector<std::string>{
                           "alloc_arrangement_paths", "update_printer_setup",
                           "sequencer_alloc_tables",
                           "sequencer_start", "register_track_classes",
                           "create_strip_bitmap", "create_colour_palettes",
                           "load_arrangement_bitmaps", "transport_create",
                           "studio_activate_devices", "audio_start",
                           "load_editor_resources", "score_startup",
                           "create_port_names_block",
                           "load_default_files"}));
    // Without a default song the start makes a new arrangement in the first slot.
    EXPECT_EQ(seen_.arrangement_windows, 1);
    EXPECT_EQ(seen_.arrangement_slot, 0);
    EXPECT_TRUE(seen_.time_record_connected);
    EXPECT_EQ(song_time.refresh, nullptr) << "the shut-down took the time record back";
    EXPECT_EQ(trace_from("clear_audio_song"),
              (std::vector<std::string>{
                  "clear_audio_song", "transport_stop", "free_printer_state", "audio_shutdown", "studio_deactivate_devices",
                  "score_shutdown", "close_mastertrack_editor", "free_arrangement_bitmaps", "end_track_classes",
                  "transport_destroy", "delete_colour_palettes",
                  "free_strip_bitmap", "free_arrangement_paths",
                  "sequencer_stop", "sequencer_free_tables", "free_editor_resources",
                  "release_port_names_block"}));

    // The first window: open, resize, activate at its creation; deactivated when B came and
    // activated again when brought to the front; B closed with its code; A, an arrangement
    // window, closed by the quit with its question.
    EXPECT_EQ(seen_.events, (std::vector<std::string>{
                                "A 0", "A 3", "A 2", "make B", "B 0", "A 9", "B 3", "B 2", "front A", "B 9",
                                "A 2", "close B", "B 1 1026", "A 2", "quit", "A 1 1027"}));
    EXPECT_GT(seen_.ticks_at_idle_check, 0);
    EXPECT_TRUE(seen_.splash_gone);
    EXPECT_GT(seen_.ticks_a, seen_.ticks_at_idle_check);
    EXPECT_GT(seen_.ticks_b, 0);
    EXPECT_GE(seen_.idle_passes, seen_.ticks_a);
    EXPECT_EQ(document_windows, nullptr);
    EXPECT_FALSE(frame_window);
    EXPECT_TRUE(shown_boxes().empty());
    // The off-screen buffer lives from the start of drawing to its end.
    EXPECT_TRUE(seen_.buffer_while_running);
    EXPECT_FALSE(offscreen_buffer());
}

TEST_F(Life, TicksComeEveryFortyMilliseconds)
{
    // Only the program's loop reads the virtual clock here: the real-time extension's timer
    // thread would take its time too.
    sequencer_entries.start = [] {};
    sequencer_entries.stop = []() -> int16_t { return 1; };
    supply_arrangement_window();
    // Without the extension started, the synchronisation is not applied.
    MainCommandLinks links = main_command_links();
    links.apply_sync_setup = [] {};
    set_main_command_links(links);
    // Quit after one second.
    pw::set_timer({}, 0, 1000, [](pw::WinId, uint32_t, uintptr_t, uint32_t) {
        pw::post_message(frame_window, pw::Msg::Close, 0, 0);
    });
    EXPECT_EQ(WinMain(plat::program_module().v, ""), 0);
    // 25 ticks in a second, less the few a window's creation holds back.
    EXPECT_GE(seen_.ticks_a, 22);
    EXPECT_LE(seen_.ticks_a, 25);
}

TEST_F(Life, MissingEditionLibraryStopsTheStartAtOnce)
{
    plat::register_system_module(kEditionLibraryName, "");
    EXPECT_EQ(run_program(), 0);
    EXPECT_EQ(seen_.a, nullptr);
    EXPECT_TRUE(shown_boxes().empty());
    EXPECT_TRUE(service_trace().empty());
}

TEST_F(Life, MissingVideoModuleShowsItsBoxAndUndoesTheStartInOrder)
{
    fs::remove(folder_ / "clipview.dll");
    EXPECT_EQ(run_program(), 0);
    ASSERT_EQ(shown_boxes().size(), 1u);
    EXPECT_EQ(shown_boxes()[0].text, windows_folder_ +
                                   "clipview.dll\nwas not found. The video monitor module belongs beside the "
                                   "program; please reinstall.");
    EXPECT_EQ(trace_from("register_track_classes"),
              (std::vector<std::string>{"register_track_classes", "end_track_classes", "sequencer_stop",
                                        "free_printer_state"}));
    EXPECT_FALSE(offscreen_buffer());
    EXPECT_EQ(seen_.a, nullptr);
}

TEST_F(Life, MissingLanguageModuleWarnsAndEnds)
{
    fs::remove(folder_ / "lumiseleng");
    EXPECT_EQ(run_program(), 0);
    ASSERT_EQ(shown_boxes().size(), 1u);
    EXPECT_EQ(shown_boxes()[0].text,
              "Could not load\r\n" + windows_folder_ + "lumiseleng\r\nPlease reinstall your Lumora version.\n");
    EXPECT_TRUE(service_trace().empty() ||
                std::count(service_trace().begin(), service_trace().end(), "start_application") == 0);
}

// A handler that throws on a click: the report is written, the box shown, and the loop goes
// on (the window keeps getting ticks and the quit still ends the program in order).
TEST_F(Life, AnExceptionInAHandlerIsReportedAndTheLoopGoesOn)
{
    seen_.throw_on_click = true;
    supply_arrangement_window();
    pw::set_timer({}, 0, 300, [](pw::WinId, uint32_t, uintptr_t, uint32_t) {
        Seen& s = *g_seen;
        if (s.step++ == 0) {
            const pw::Rect r = pw::window_rect(s.a->window);
            pw::script_click(plat::clock_ms() + 5, {r.left + r.width() / 2, r.top + r.height() / 2});
            s.ticks_at_idle_check = s.ticks_a;
        } else if (s.step == 2) {
            s.depth_after_exception = draw_target_depth();
        } else if (s.step == 3) {
            pw::post_message(frame_window, pw::Msg::Close, 0, 0);
        }
    });
    EXPECT_EQ(WinMain(plat::program_module().v, ""), 0);
    ASSERT_EQ(shown_boxes().size(), 1u);
    EXPECT_NE(shown_boxes()[0].text.find("Lumora met an unexpected error"), std::string::npos);
    EXPECT_NE(shown_boxes()[0].text.find(crash_log_path), std::string::npos);
    EXPECT_EQ(shown_boxes()[0].caption, "Lumora");
    std::ifstream log(folder_ / "lumisel.LOG");
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("handler failed on purpose"), std::string::npos);
    EXPECT_GT(seen_.ticks_a, seen_.ticks_at_idle_check + 10);
    EXPECT_EQ(seen_.depth_after_exception, 0) << "the drawing targets of the failed event are given back";
    ASSERT_FALSE(service_trace().empty());
    EXPECT_EQ(service_trace().back(), "release_port_names_block") << "the shut-down ran to its end";
}

TEST_F(Life, ShiftHeldAtTheStartKeepsAudioOff)
{
    for (const bool held : {false, true}) {
        pw::InputEvent shift;
        shift.kind = held ? pw::InputKind::KeyDown : pw::InputKind::KeyUp;
        shift.vk = pw::Vk::Shift;
        pw::inject_input(shift);
        pw::set_timer({}, 0, 100, [](pw::WinId, uint32_t, uintptr_t, uint32_t) {
            pw::post_message(frame_window, pw::Msg::Close, 0, 0);
        });
        EXPECT_EQ(WinMain(plat::program_module().v, ""), 0);
        EXPECT_EQ(audio_off_at_start, held ? 1 : 0);
    }
}

TEST_F(Life, AnEngineThatCannotOpenLeavesAudioOffQuietly)
{
    // Without the engine's master and track units the open is refused, with or without a
    // registered driver; the audio start still succeeds and nothing is left open.
    for (const int16_t off : {int16_t(0), int16_t(1)}) {
        audio_off_at_start = off;
        EXPECT_EQ(audio_start(), 1) << off;
        EXPECT_FALSE(audio_engine_open()) << off;
        EXPECT_EQ(SM_setAudioPriority(2), 0) << off << ": the engine is closed";
        audio_shutdown();
        EXPECT_FALSE(audio_engine_open()) << off;
    }
    audio_off_at_start = 0;
}

TEST_F(Life, ACommandLineSongThatDoesNotLoadLeavesTheStartAsWithoutOne)
{
    supply_arrangement_window();
    pw::set_timer({}, 0, 200, [](pw::WinId, uint32_t, uintptr_t, uint32_t) {
        pw::post_message(frame_window, pw::Msg::Close, 0, 0);
    });
    EXPECT_EQ(WinMain(plat::program_module().v, "\"C:\\songs\\my song.all\""), 0);
    // The file the start tried (its quotes taken off) is not there: its message, then the
    // start goes on as without a file and makes a new arrangement.
    EXPECT_TRUE(box_shown("Could not open\nC:\\songs\\my song.all"));
    EXPECT_EQ(seen_.arrangement_windows, 1);
    EXPECT_EQ(seen_.arrangement_slot, 0);
    EXPECT_TRUE(song_name.empty());
    EXPECT_EQ(command_line_file, nullptr);
}

TEST_F(Life, AStartWithoutAMidiOutputSaysSoOnceAndRuns)
{
    plat::midi::test::set_devices({}, {});
    EXPECT_EQ(run_program(), 0);
    ASSERT_EQ(shown_boxes().size(), 1u);
    EXPECT_EQ(shown_boxes()[0].text,
              "There is no MIDI output. The song can be edited; connect a MIDI device or synthesizer to hear it.");
    EXPECT_EQ(seen_.arrangement_windows, 1) << "the start goes on to its arrangement window";
    EXPECT_GT(seen_.ticks_a, 0);
}

}  // namespace

namespace {

using namespace shellstart;

struct Look {
    std::vector<std::string> menus;
    bool client_shown = false;
    pw::Rect frame;
    pw::Rect client;
    int16_t metrics_width = 0;
    pw::Rect frame_after_resize;
    std::string png;
};
Look* g_look = nullptr;

class Screen : public ProgramFolder {
protected:
    void SetUp() override
    {
        ProgramFolder::SetUp();
        g_look = &look_;
        look_.png = (fs::path(LUMISEL_BIN_DIR).parent_path() / "tests" / "shell_frame.png").string();
    }
    void TearDown() override
    {
        g_look = nullptr;
        ProgramFolder::TearDown();
    }
    plat::VirtualClockScope clock_;
    Look look_;
};

// The frame as a new user sees it: maximised, with its document area and the language
// module's menus; the screen then takes a new size and the frame follows.
TEST_F(Screen, TheFrameShowsItsDocumentAreaAndTheMenusOfTheLanguageModule)
{
    pw::set_timer({}, 0, 300, [](pw::WinId, uint32_t, uintptr_t, uint32_t) {
        static int step = 0;
        Look& l = *g_look;
        if (step == 0 || l.menus.empty()) {
            step = 1;
            const pw::MenuId bar = pw::get_menu(frame_window);
            for (int i = 0; i < pw::get_menu_item_count(bar); ++i) {
                std::string text;
                pw::get_menu_string(bar, uint32_t(i), &text, pw::Mf::ByPosition);
                l.menus.push_back(text);
            }
            l.client_shown = pw::is_visible(mdi_client) && pw::class_name(mdi_client) == pw::kMdiClientClass;
            l.frame = pw::window_rect(frame_window);
            l.client = pw::window_rect(mdi_client);
            pw::flush_screen();
            EXPECT_TRUE(pw::save_screen_png(l.png));
            pw::change_display_size(800, 600);
        } else {
            l.metrics_width = screen_metrics.screen_cx;
            l.frame_after_resize = pw::window_rect(frame_window);
            step = 0;
            pw::post_message(frame_window, pw::Msg::Close, 0, 0);
        }
    });
    EXPECT_EQ(WinMain(plat::program_module().v, ""), 0);
    EXPECT_EQ(look_.menus, (std::vector<std::string>{"&File", "&Edit", "&Structure", "&Functions", "&Panels", "&Audio",
                                                    "&Window", "&Options", "&Help"}));
    EXPECT_TRUE(look_.client_shown);
    EXPECT_GE(look_.frame.width(), 1024);
    EXPECT_GT(look_.client.top, look_.frame.top + screen_metrics.caption_height) << "below caption and menu bar";
    EXPECT_EQ(look_.metrics_width, 800);
    EXPECT_LE(look_.frame_after_resize.width(), 800 + 2 * pw::metric(pw::Metric::CxFrame));
    EXPECT_TRUE(fs::exists(look_.png));
}

}  // namespace
