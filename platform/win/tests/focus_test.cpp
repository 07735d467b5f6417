// Activation, focus and capture.

#include <atomic>

#include "platform/base/sync.h"
#include "platform/base/thread.h"
#include "platform/win/tests/fixture.h"

namespace wintest {
namespace {

using namespace plat::win;

// Checks how activation, keyboard focus and mouse capture move between windows, and which messages
// report each move. Every test starts with two overlapped windows that don't overlap each other on
// screen; b_ is created last and so is the active one. The tests then change the state by direct
// calls, scripted mouse input or injected host events. They compare the state queries with what
// the windows were told, read from a message trace or from handlers installed with on().
class FocusTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        a_ = top("A", 50, 50, 200, 150);
        b_ = top("B", 400, 100, 200, 150);
        ASSERT_TRUE(pump_until_idle());
        ASSERT_EQ(active_window(), b_);
    }
    WinId a_, b_;
};

TEST_F(FocusTest, TheMouseActivateAnswerDecidesActivationAndTheButtonMessage) {
    struct Case {
        intptr_t answer;
        bool activates, delivers;
    };
    const Case cases[] = {
        {Ma::Activate, true, true},
        {Ma::ActivateAndEat, true, false},
        {Ma::NoActivate, false, true},
        {Ma::NoActivateAndEat, false, false},
    };
    for (const Case& c : cases) {
        // The rounds share one desktop, and an activating answer leaves a_ active. Starting again
        // from b_ means that a_ being active afterwards can only come from this round's click.
        set_active_window(b_);
        ASSERT_TRUE(pump_until_idle());
        int downs = 0;
        on(a_, [&](WinId, uint32_t msg, uintptr_t, intptr_t) -> std::optional<intptr_t> {
            if (msg == Msg::MouseActivate) return c.answer;
            if (msg == Msg::LButtonDown) ++downs;
            return std::nullopt;
        });
        // The point lies in a_ (x 50 to 250, y 50 to 200) and clear of b_, which starts at x 400.
        script_click(soon(), {150, 120});
        ASSERT_TRUE(pump_until_idle());
        EXPECT_EQ(active_window() == a_, c.activates) << c.answer;
        EXPECT_EQ(downs, c.delivers ? 1 : 0) << c.answer;
    }
}

TEST_F(FocusTest, SettingTheFocusActivatesTheTopLevelWindowFirst) {
    const WinId kid = child(a_, 10, 10, 50, 50);
    MessageTrace trace;
    // The activation focuses a first, so a is the focus that set_focus replaces.
    EXPECT_EQ(set_focus(kid), a_);
    EXPECT_EQ(active_window(), a_);
    EXPECT_EQ(focus_window(), kid);
    std::vector<std::pair<uint32_t, uint32_t>> focus_msgs;  // (message, window)
    // Activation sends other messages too, so only the focus pair is kept, with its order intact.
    for (const TraceEntry& e : trace.entries())
        if (e.msg == Msg::SetFocus || e.msg == Msg::KillFocus) focus_msgs.push_back({e.msg, e.win.v});
    using P = std::pair<uint32_t, uint32_t>;
    // Two full handovers: activating a_ moves the focus from b_ to a_, then the call itself moves
    // it from a_ to kid.
    EXPECT_EQ(focus_msgs, (std::vector<P>{{Msg::KillFocus, b_.v}, {Msg::SetFocus, a_.v},
                                          {Msg::KillFocus, a_.v}, {Msg::SetFocus, kid.v}}));
    // Hiding the focused child gives the focus to its parent; destroying it too.
    show_window(kid, Show::Hide);
    EXPECT_EQ(focus_window(), a_);
    const WinId kid2 = child(a_, 70, 10, 50, 50);
    set_focus(kid2);
    destroy_window(kid2);
    EXPECT_EQ(focus_window(), a_);
    EXPECT_EQ(set_focus({}), a_);
    EXPECT_FALSE(focus_window());
}

TEST_F(FocusTest, DeactivatingLeavesNoActiveWindowAndTellsTheApplication) {
    MessageTrace trace;
    EXPECT_EQ(set_active_window({}), b_);
    EXPECT_FALSE(active_window());
    EXPECT_FALSE(focus_window());
    std::vector<uint32_t> b_msgs;
    std::vector<uint32_t> a_msgs;
    // Whatever isn't for b_ lands in a_msgs, so a message to some third window would also fail the
    // check below.
    for (const TraceEntry& e : trace.entries()) (e.win == b_ ? b_msgs : a_msgs).push_back(e.msg);
    EXPECT_EQ(b_msgs, (std::vector<uint32_t>{Msg::NcActivate, Msg::Activate, Msg::ActivateApp, Msg::KillFocus}));
    // a_ was not active, yet it still hears that the application lost activation.
    EXPECT_EQ(a_msgs, (std::vector<uint32_t>{Msg::ActivateApp}));
}

TEST_F(FocusTest, TheHostFocusDeactivatesAndReactivates) {
    InputEvent ev;
    ev.kind = InputKind::HostFocus;
    ev.focused = false;
    // No pump follows, so the change has to be complete when inject_input returns.
    inject_input(ev);
    EXPECT_FALSE(active_window());
    EXPECT_FALSE(foreground_window());
    ev.focused = true;
    inject_input(ev);
    EXPECT_EQ(active_window(), b_);
    EXPECT_EQ(foreground_window(), b_);
    EXPECT_EQ(focus_window(), b_);
}

TEST_F(FocusTest, ActivationAcrossThreadsSendsActivateAppToBothThreads) {
    std::atomic<uint32_t> worker_win{0};
    // -1 stands for no message yet, which keeps it apart from a wp of 0, a deactivation.
    std::atomic<intptr_t> worker_got_app{-1};
    std::atomic<intptr_t> worker_app_lp{0};
    plat::Event made{true, false};
    auto worker = plat::Thread::create("activate worker", [&] {
        CreateInfo ci;
        ci.class_name = kClass;
        ci.style = Style::OverlappedWindow;
        ci.x = 300;
        ci.y = 300;
        ci.width = ci.height = 100;
        // Installed before create_window because the window's id, the key for on(), isn't known
        // yet.
        on_next([&](WinId, uint32_t msg, uintptr_t wp, intptr_t lp) -> std::optional<intptr_t> {
            if (msg == Msg::ActivateApp) {
                worker_got_app = static_cast<intptr_t>(wp);
                worker_app_lp = lp;
            }
            return std::nullopt;
        });
        worker_win = create_window(ci).v;
        made.set();
        Message m;
        while (get_message(m) > 0) dispatch_message(m);
        return 0;
    });
    // Waits until worker_win is stored. a_ and b_ have no handlers yet, so a message reaching
    // either one first would take the handler meant for the worker's window.
    made.wait(plat::kInfinite);
    std::vector<std::pair<uint32_t, uintptr_t>> app;
    for (WinId w : {a_, b_})
        on(w, [&, w](WinId, uint32_t msg, uintptr_t wp, intptr_t) -> std::optional<intptr_t> {
            if (msg == Msg::ActivateApp) app.push_back({w.v, wp});
            return std::nullopt;
        });
    const WinId ww{worker_win.load()};
    EXPECT_TRUE(set_foreground_window(ww));
    EXPECT_EQ(active_window(), ww);
    using P = std::pair<uint32_t, uintptr_t>;
    // The window losing activation is told first, then the other window of its thread, both with
    // wp 0.
    EXPECT_EQ(app, (std::vector<P>{{b_.v, 0}, {a_.v, 0}}));
    EXPECT_EQ(worker_got_app.load(), 1);
    // For the window being activated, lp names the thread that lost activation, here the test's
    // own.
    EXPECT_EQ(static_cast<uint32_t>(worker_app_lp.load()), static_cast<uint32_t>(current_thread_id()));
    // Quit makes get_message return 0 and ends the worker's loop; without it join would never
    // return.
    post_thread_message(window_thread(ww), Msg::Quit, 0, 0);
    worker->join();
}

TEST_F(FocusTest, TheCaptureWindowGetsTheMouseEverywhere) {
    std::vector<Message> got;
    on(a_, [&](WinId w, uint32_t msg, uintptr_t wp, intptr_t lp) -> std::optional<intptr_t> {
        // CaptureChanged is recorded as well, so the count of three below also shows that a_ kept
        // the capture throughout.
        if (msg == Msg::MouseMove || msg == Msg::LButtonDown || msg == Msg::CaptureChanged)
            got.push_back({w, msg, wp, lp, 0, {}});
        return std::nullopt;
    });
    EXPECT_FALSE(set_capture(a_));
    EXPECT_EQ(capture_window(), a_);
    // Over b's client area, and over the bare desktop: a gets client coordinates.
    const uint32_t t = soon();
    script_move(t, {450, 200});
    script_button(t + 2, 1, true);
    script_move(t + 4, {900, 700});
    ASSERT_TRUE(pump_until_idle());
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].id, Msg::MouseMove);
    // The client area of a_ begins at (54, 73), inside its frame at (50, 50), so screen (450, 200)
    // becomes (396, 127).
    EXPECT_EQ(point_of(got[0].lp), (Point{450 - 54, 200 - 73}));
    EXPECT_EQ(got[1].id, Msg::LButtonDown);
    EXPECT_EQ(active_window(), b_);  // captured presses do not activate
    EXPECT_EQ(point_of(got[2].lp), (Point{900 - 54, 700 - 73}));
    // Another window taking the capture tells a.
    got.clear();
    // The count is checked without pumping, so a_ must be told before set_capture returns.
    EXPECT_EQ(set_capture(b_), a_);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, Msg::CaptureChanged);
    EXPECT_EQ(static_cast<uint32_t>(got[0].lp), b_.v);
    EXPECT_TRUE(release_capture());
    EXPECT_FALSE(capture_window());
    // Lets go of the button still held from the scripted press.
    script_button(soon(), 1, false);
    ASSERT_TRUE(pump_until_idle());
}

}  // namespace
}  // namespace wintest
