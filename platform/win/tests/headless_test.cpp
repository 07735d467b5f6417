// The headless backend and the desktop: the script timeline, the pump loops, screen files,
// cursors, screen changes, own device contexts and system classes.

#include <filesystem>
#include <unistd.h>

#include "platform/gfx/gfx.h"
#include "platform/win/tests/fixture.h"

namespace wintest {
namespace {

using namespace plat::win;

// Checks the emulated desktop from the outside: a test builds a window, pumps the message loop
// until it is idle so that painting and queued input are done, and then reads back pixels,
// metrics, cursors or class data. Scripted input waits on a timeline and reaches the window
// procedure through that loop. Screen size, monitor count and registered classes belong to the
// desktop and not to a window. The last test and the monitor test show what reset_desktop drops
// and what outlives it.
class HeadlessTest : public DesktopTest {};

TEST_F(HeadlessTest, ScriptEventsOfOneTimeKeepTheirOrderAndComeAtTheirTime) {
    const WinId w = top("W", 100, 100, 300, 200);
    ASSERT_TRUE(pump_until_idle());
    std::vector<std::pair<uintptr_t, uint32_t>> keys;  // (key, time)
    on(w, [&](WinId, uint32_t msg, uintptr_t wp, intptr_t) -> std::optional<intptr_t> {
        if (msg == Msg::KeyDown) keys.push_back({wp, message_time()});
        return std::nullopt;
    });
    // The three keys are scripted out of time order: C is added first but lies 20 ms later, so it
    // must come last, while A and B share a time and keep the order of the calls.
    const uint32_t t = soon(50);
    script_key(t + 20, 'C', true);
    script_key(t, 'A', true);
    script_key(t, 'B', true);
    EXPECT_EQ(script_pending(), 3u);
    ASSERT_TRUE(pump_until_idle());
    using P = std::pair<uintptr_t, uint32_t>;
    EXPECT_EQ(keys, (std::vector<P>{{'A', t}, {'B', t}, {'C', t + 20}}));
    EXPECT_EQ(script_pending(), 0u);
    // pump_for runs the loop for its time, timers included.
    int ticks = 0;
    on(w, [&](WinId, uint32_t msg, uintptr_t, intptr_t) -> std::optional<intptr_t> {
        if (msg == Msg::Timer) ++ticks;
        return std::nullopt;
    });
    // In 100 ms a 40 ms timer fires at 40 and 80; the next tick would fall at 120, which gives the
    // count of 2 below.
    set_timer(w, 1, 40);
    const uint32_t start = plat::clock_ms();
    pump_for(100);
    EXPECT_GE(plat::clock_ms() - start, 100u);
    EXPECT_EQ(ticks, 2);
    // This key is never pumped, so script_clear has to drop an event that still waits.
    script_key(soon(), 'D', true);
    script_clear();
    EXPECT_EQ(script_pending(), 0u);
}

TEST_F(HeadlessTest, FlashingShowsTheOtherCaptionLook) {
    const WinId w = top("W", 100, 100, 300, 200);
    ASSERT_TRUE(pump_until_idle());
    // The point lies in the caption bar of the window, which starts at (100, 100), right of the
    // title text and left of the buttons.
    const auto caption = [] { return plat::gfx::screen_surface().rgb(200, 110); };
    EXPECT_EQ(caption(), 0x000080u);
    // The result tells how the caption looked before the call: true when it was active, false when
    // it already had the other look.
    EXPECT_TRUE(flash_window(w, true));
    EXPECT_EQ(caption(), 0x808080u);
    EXPECT_FALSE(flash_window(w, true));
    EXPECT_EQ(caption(), 0x000080u);
    flash_window(w, true);
    // Passing false does not toggle: it puts back the look that belongs to the window's real
    // state.
    EXPECT_FALSE(flash_window(w, false));
    EXPECT_EQ(caption(), 0x000080u);
}

TEST_F(HeadlessTest, TheScreenSavesAsPng) {
    top("W", 100, 100, 300, 200);
    ASSERT_TRUE(pump_until_idle());
    // The process id in the name keeps test runs at the same time from sharing a directory.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("win_headless_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "screen.png").string();
    ASSERT_TRUE(save_screen_png(file));
    const auto back = plat::gfx::png_load(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width(), 1024);
    EXPECT_EQ(back->height(), 768);
    EXPECT_EQ(back->rgb(0, 0), 0x008080u);
    EXPECT_EQ(back->rgb(200, 200), 0xFFFFFFu);
    EXPECT_EQ(back->rgb(200, 110), 0x000080u);  // the active caption
    std::filesystem::remove_all(dir);
    // The directory has just been removed, so the save fails because no folder exists for the
    // file; it must report this and not create one.
    EXPECT_FALSE(save_screen_png((dir / "missing" / "screen.png").string()));
}

TEST_F(HeadlessTest, CursorsFollowTheClassAndTheFrame) {
    ClassInfo c;
    c.name = "WithCursor";
    c.proc = test_proc;
    c.cursor = plat::gfx::IconId{0x4242};
    ASSERT_NE(register_class(c), 0);
    set_system_cursor(Idc::SizeWe, plat::gfx::IconId{0x4343});
    top("C", 100, 100, 300, 200, Style::OverlappedWindow | Style::Visible, "WithCursor");
    ASSERT_TRUE(pump_until_idle());
    ASSERT_TRUE(set_cursor_pos({200, 200}));
    ASSERT_TRUE(pump_until_idle());
    EXPECT_EQ(cursor_pos(), (Point{200, 200}));
    EXPECT_EQ(current_cursor().v, 0x4242u);
    // The window spans x 100 to 400 with the right edge excluded, so 399 is its last column and
    // takes the SizeWe cursor instead of the class cursor.
    set_cursor_pos({399, 200});  // the right sizing border
    ASSERT_TRUE(pump_until_idle());
    EXPECT_EQ(current_cursor().v, 0x4343u);
    set_cursor_pos({5000, -5});
    ASSERT_TRUE(pump_until_idle());
    EXPECT_EQ(cursor_pos(), (Point{1023, 0}));  // kept on the screen
}

TEST_F(HeadlessTest, ANewScreenSizeChangesMetricsAndTheDesktop) {
    const WinId w = top("W", 100, 100, 300, 200);
    ASSERT_TRUE(configure_screen(800, 600, 32));
    EXPECT_EQ(metric(Metric::CxScreen), 800);
    EXPECT_EQ(window_rect(desktop_window()), (Rect{0, 0, 800, 600}));
    ASSERT_TRUE(pump_until_idle());
    EXPECT_EQ(plat::gfx::screen_surface().rgb(700, 500), 0x008080u);
    EXPECT_EQ(plat::gfx::screen_surface().rgb(200, 200), 0xFFFFFFu);
    show_window(w, Show::Maximize);
    // Maximised, the window hangs over the screen by its 4 pixel frame on each side: 800 + 4 and
    // 600 + 4.
    EXPECT_EQ(window_rect(w), (Rect{-4, -4, 804, 604}));
    EXPECT_FALSE(configure_screen(0, 600, 32));
}

TEST_F(HeadlessTest, TheMonitorCountIsSetForTestsAndResetWithTheDesktop) {
    EXPECT_EQ(metric(Metric::CMonitors), 1);
    set_monitor_count(2);
    EXPECT_EQ(metric(Metric::CMonitors), 2);
    EXPECT_EQ(metric(Metric::CxVirtualScreen), metric(Metric::CxScreen));  // one emulated screen
    // Zero is no real count here; it brings back the default of one monitor.
    set_monitor_count(0);
    EXPECT_EQ(metric(Metric::CMonitors), 1);
    set_monitor_count(3);
    reset_desktop();
    EXPECT_EQ(metric(Metric::CMonitors), 1);
}

TEST_F(HeadlessTest, AnOwnDeviceContextKeepsItsState) {
    ClassInfo c;
    c.name = "OwnDc";
    c.proc = test_proc;
    c.style = ClassStyle::OwnDc;
    ASSERT_NE(register_class(c), 0);
    const WinId w = top("O", 100, 100, 300, 200, Style::OverlappedWindow | Style::Visible, "OwnDc");
    const plat::gfx::DcId dc = get_dc(w);
    plat::gfx::set_text_color(dc, plat::gfx::rgb(1, 2, 3));
    // Releasing an own context does not give it up: the next get_dc and begin_paint answer the
    // same id, with the text colour still set.
    EXPECT_TRUE(release_dc(w, dc));
    EXPECT_EQ(get_dc(w), dc);
    EXPECT_EQ(plat::gfx::text_color(dc), plat::gfx::rgb(1, 2, 3));
    invalidate_rect(w, nullptr, false);
    PaintInfo pi;
    EXPECT_EQ(begin_paint(w, &pi), dc);
    end_paint(w, pi);
    destroy_window(w);
    EXPECT_EQ(plat::gfx::dc_kind(dc), plat::gfx::ObjKind::None);  // gone with its window
}

TEST_F(HeadlessTest, SystemClassesSurviveTheReset) {
    // System classes last as long as the process: a fresh name for every run of the test.
    static int run = 0;
    const std::string name = "SystemThing" + std::to_string(run++);
    ClassInfo c;
    c.name = name;
    c.proc = test_proc;
    ASSERT_NE(register_system_class(c), 0);
    EXPECT_EQ(register_system_class(c), 0);
    ClassInfo mine = c;
    // Class names are looked up per instance, so the same name can be registered again under
    // instance 5 although a second system class is refused.
    mine.instance = 5;
    ASSERT_NE(register_class(mine), 0);  // an instance's own class of the name comes first
    ClassInfo got;
    ASSERT_TRUE(class_info(name, 5, &got));
    EXPECT_EQ(got.instance, 5u);
    reset_desktop();
    // The reset drops the class of instance 5, so the same lookup now falls back to the system
    // class, whose instance is 0.
    ASSERT_TRUE(class_info(name, 5, &got));
    EXPECT_EQ(got.instance, 0u);
    EXPECT_FALSE(unregister_class(name, 0));
}

}  // namespace
}  // namespace wintest
