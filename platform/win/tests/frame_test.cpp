// The non-client area: metrics, hit-test codes, the caption and sizing drags, caption
// buttons and the system commands.

#include "platform/gfx/gfx.h"
#include "platform/win/tests/fixture.h"

namespace wintest {
namespace {

using namespace plat::win;

TEST(Frame, WindowRectanglesFollowTheClassicMetrics) {
    // The default screen: a test before this one may have left a desktop of another size.
    ASSERT_TRUE(start_headless());
    struct Case {
        uint32_t style, ex;
        bool menu;
        Rect window;  // for the client rectangle (0, 0, 100, 100)
    };
    const Case cases[] = {
        {Style::OverlappedWindow, 0, false, {-4, -23, 104, 104}},
        {Style::OverlappedWindow, 0, true, {-4, -42, 104, 104}},
        {Style::OverlappedWindow, ExStyle::ClientEdge, false, {-6, -25, 106, 106}},
        {Style::Caption | Style::SysMenu, 0, false, {-3, -22, 103, 103}},
        {Style::Popup | Style::Caption, ExStyle::ToolWindow, false, {-3, -19, 103, 103}},
        {Style::Popup | Style::Border, 0, false, {-1, -1, 101, 101}},
        {Style::Popup, ExStyle::DlgModalFrame, false, {-3, -3, 103, 103}},
        {Style::Child, ExStyle::ClientEdge, false, {-2, -2, 102, 102}},
        {Style::Child | Style::VScroll, 0, false, {0, 0, 100, 100}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(adjust_window_rect({0, 0, 100, 100}, c.style, c.ex, c.menu), c.window) << std::hex << c.style;
    EXPECT_EQ(metric(Metric::CxFrame), 4);
    EXPECT_EQ(metric(Metric::CyCaption), 19);
    EXPECT_EQ(metric(Metric::CyMenu), 19);
    EXPECT_EQ(metric(Metric::CxScreen), 1024);
    EXPECT_EQ(metric(Metric::CyMinTrack), 27);
    EXPECT_EQ(metric(Metric::CxMinimized), 160);
    EXPECT_EQ(metric(9999), 0);
}

class FrameTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        w_ = top("Frame", 100, 100, 300, 200);
        ASSERT_TRUE(pump_until_idle());
    }
    int hit(Point p, WinId w = {}) {
        return static_cast<int>(send_message(w ? w : w_, Msg::NcHitTest, 0, pack_point(p)));
    }
    // A press at `from`, a move to `to` and a release there, run to the end.
    void drag(Point from, Point to) {
        rest_cursor(from);
        const uint32_t t = soon();
        script_button(t, 1, true);
        script_move(t + 10, to);
        script_button(t + 20, 1, false);
        ASSERT_TRUE(pump_until_idle());
    }
    WinId w_;
};

TEST_F(FrameTest, HitTestCodesOverTheFrameParts) {
    struct Case {
        Point p;
        int code;
    };
    // The window covers (100, 100)-(400, 300): frame 4, caption bar 18 and its line, buttons
    // 16 x 14 with close at (378, 106), maximise at (360, 106), minimise at (344, 106).
    const Case cases[] = {
        {{100, 100}, Ht::TopLeft},    {{121, 100}, Ht::TopLeft},     {{122, 100}, Ht::Top},
        {{377, 100}, Ht::Top},        {{378, 100}, Ht::TopRight},    {{399, 100}, Ht::TopRight},
        {{103, 121}, Ht::TopLeft},    {{103, 122}, Ht::Left},        {{399, 200}, Ht::Right},
        {{100, 299}, Ht::BottomLeft}, {{250, 299}, Ht::Bottom},      {{399, 299}, Ht::BottomRight},
        {{396, 290}, Ht::BottomRight}, {{200, 104}, Ht::Caption},    {{200, 122}, Ht::Caption},
        {{110, 110}, Ht::SysMenu},    {{380, 110}, Ht::Close},       {{393, 119}, Ht::Close},
        {{377, 110}, Ht::Caption},    {{362, 110}, Ht::MaxButton},   {{350, 110}, Ht::MinButton},
        {{343, 110}, Ht::Caption},    {{380, 121}, Ht::Caption},     {{200, 123}, Ht::Client},
        {{395, 295}, Ht::Client},     {{99, 150}, Ht::Nowhere},      {{400, 150}, Ht::Nowhere},
    };
    for (const Case& c : cases) EXPECT_EQ(hit(c.p), c.code) << c.p.x << "," << c.p.y;
    // A maximised window has no sizing borders; a fixed frame has none either.
    show_window(w_, Show::Maximize);
    EXPECT_EQ(hit({0, -2}), Ht::Border);
    const WinId fixed = top("Fixed", 500, 400, 200, 100, Style::Caption | Style::SysMenu | Style::Visible);
    EXPECT_EQ(hit({501, 450}, fixed), Ht::Border);
    EXPECT_EQ(hit({503, 450}, fixed), Ht::Client);
    EXPECT_EQ(hit({600, 410}, fixed), Ht::Caption);
    const WinId scrolled = top("Scrolled", 500, 100, 200, 150,
                               Style::OverlappedWindow | Style::VScroll | Style::HScroll | Style::Visible);
    EXPECT_EQ(hit({690, 150}, scrolled), Ht::VScroll);
    EXPECT_EQ(hit({600, 240}, scrolled), Ht::HScroll);
    EXPECT_EQ(hit({690, 240}, scrolled), Ht::GrowBox);
    EXPECT_EQ(client_rect(scrolled), (Rect{0, 0, 200 - 8 - 16, 150 - 27 - 16}));
}

TEST_F(FrameTest, DraggingTheCaptionMovesTheWindow) {
    drag({200, 110}, {260, 90});
    EXPECT_EQ(window_rect(w_), (Rect{160, 80, 460, 280}));
    EXPECT_EQ(active_window(), w_);
    EXPECT_FALSE(capture_window());
}

TEST_F(FrameTest, EscapeEndsTheMoveWhereItBegan) {
    rest_cursor({200, 110});
    const uint32_t t = soon();
    script_button(t, 1, true);
    script_move(t + 10, {300, 200});
    script_key(t + 20, Vk::Escape, true);
    script_key(t + 21, Vk::Escape, false);
    script_button(t + 30, 1, false);
    ASSERT_TRUE(pump_until_idle());
    EXPECT_EQ(window_rect(w_), (Rect{100, 100, 400, 300}));
}

HookId g_escape_hook;

intptr_t swallow_escape(int code, uintptr_t vk, intptr_t lp) {
    if (vk == Vk::Escape) return 1;
    return call_next_hook(g_escape_hook, code, vk, lp);
}

TEST_F(FrameTest, TheKeyboardHookRunsInsideTheMoveLoop) {
    g_escape_hook = set_hook(HookKind::Keyboard, swallow_escape);
    rest_cursor({200, 110});
    const uint32_t t = soon();
    script_button(t, 1, true);
    script_move(t + 10, {300, 200});
    script_key(t + 20, Vk::Escape, true);
    script_button(t + 30, 1, false);
    ASSERT_TRUE(pump_until_idle());
    EXPECT_EQ(window_rect(w_), (Rect{200, 190, 500, 390}));  // the Escape never reached the loop
    unhook(g_escape_hook);
}

TEST_F(FrameTest, SizingBordersResizeWithinTheTrackingLimits) {
    std::vector<uint32_t> edges;
    on(w_, [&](WinId, uint32_t msg, uintptr_t wp, intptr_t lp) -> std::optional<intptr_t> {
        if (msg == Msg::Sizing) {
            edges.push_back(static_cast<uint32_t>(wp));
            // Sized by its right edge, the window keeps its width a multiple of 10.
            Rect* r = reinterpret_cast<Rect*>(lp);
            if (wp == Wmsz::Right) r->right = r->left + r->width() / 10 * 10;
        }
        return std::nullopt;
    });
    drag({399, 200}, {456, 230});
    EXPECT_EQ(window_rect(w_), (Rect{100, 100, 450, 300}));
    ASSERT_FALSE(edges.empty());
    EXPECT_EQ(edges[0], Wmsz::Right);
    // The bottom-left corner, dragged far right and down: the width stops at the minimum.
    drag({100, 299}, {900, 320});
    const Rect r = window_rect(w_);
    EXPECT_EQ(r.width(), metric(Metric::CxMinTrack));
    EXPECT_EQ(r.right, 450);
    EXPECT_EQ(r.bottom, 321);
}

bool g_outline_seen = false;
Rect g_during;
WinId g_outline_win;
constexpr uint32_t kTeal = 0x008080;  // the desktop colour as a screen pixel

// The first tick inside the loop looks at the screen (the second comes after the second move).
void check_outline(WinId, uint32_t, uintptr_t, uint32_t) {
    if (g_outline_seen) return;
    g_during = window_rect(g_outline_win);
    // A desktop pixel on the right edge of the outline at (160, 240)-(460, 440), inverted.
    g_outline_seen = plat::gfx::screen_surface().rgb(457, 300) == (0xFFFFFF ^ kTeal);
}

TEST_F(FrameTest, WithoutFullDragAnInvertedOutlineMovesAndTheWindowFollowsAtTheEnd) {
    set_drag_full_windows(false);
    g_outline_win = w_;
    g_outline_seen = false;
    const plat::gfx::Surface& s = plat::gfx::screen_surface();
    ASSERT_EQ(s.rgb(457, 300), kTeal);
    rest_cursor({200, 110});
    const uint32_t t = soon();
    script_button(t, 1, true);
    script_move(t + 10, {260, 250});
    script_move(t + 70, {200, 130});
    script_button(t + 100, 1, false);
    set_timer(w_, 1, 50, check_outline);
    ASSERT_TRUE(pump_until_idle());
    kill_timer(w_, 1);
    EXPECT_TRUE(g_outline_seen);
    EXPECT_EQ(g_during, (Rect{100, 100, 400, 300}));
    EXPECT_EQ(window_rect(w_), (Rect{100, 120, 400, 320}));
    EXPECT_EQ(s.rgb(457, 300), kTeal);  // inverting the first outline again took it away
    set_drag_full_windows(true);
}

TEST_F(FrameTest, CaptionButtonsActOnReleaseOverTheButton) {
    // Clicks more than the double-click time apart: a second quick press on a button would
    // be a double click, which the buttons do not take.
    const auto click = [](Point p) {
        plat::VirtualClock::instance().advance(double_click_time() + 1);
        script_click(soon(), p);
        ASSERT_TRUE(pump_until_idle());
    };
    // Pressed on maximise and released elsewhere: nothing.
    drag({362, 110}, {200, 110});
    EXPECT_FALSE(is_zoomed(w_));
    click({362, 110});
    EXPECT_TRUE(is_zoomed(w_));
    // The same place of the maximised window is its caption now; its restore button sits
    // at the right end of the screen.
    click({1024 + 4 - 2 - 16 - 2 - 8, 6});
    EXPECT_FALSE(is_zoomed(w_));
    click({350, 110});
    EXPECT_TRUE(is_iconic(w_));
    EXPECT_EQ(window_rect(w_), (Rect{0, 768 - 24, 160, 768}));
    EXPECT_EQ(client_rect(w_), (Rect{0, 0, 0, 0}));
    show_window(w_, Show::Restore);
    EXPECT_EQ(window_rect(w_), (Rect{100, 100, 400, 300}));
    click({380, 110});
    EXPECT_FALSE(is_window(w_));
}

TEST_F(FrameTest, DoubleClickOnTheCaptionMaximisesAndRestores) {
    script_click(soon(), {200, 110}, 1, 5);
    script_click(soon(100), {200, 110}, 1, 5);
    ASSERT_TRUE(pump_until_idle());
    EXPECT_TRUE(is_zoomed(w_));
    Placement p;
    ASSERT_TRUE(get_placement(w_, &p));
    EXPECT_EQ(p.show_cmd, static_cast<uint32_t>(Show::ShowMaximized));
    EXPECT_EQ(p.normal, (Rect{100, 100, 400, 300}));
    script_click(soon(), {200, 10}, 1, 5);
    script_click(soon(100), {200, 10}, 1, 5);
    ASSERT_TRUE(pump_until_idle());
    EXPECT_FALSE(is_zoomed(w_));
    EXPECT_EQ(window_rect(w_), (Rect{100, 100, 400, 300}));
}

TEST_F(FrameTest, AltF4ClosesAndMinimisingActivatesTheNext) {
    const WinId other = top("Other", 500, 400, 200, 100);
    ASSERT_TRUE(pump_until_idle());
    show_window(other, Show::Minimize);
    EXPECT_EQ(active_window(), w_);
    Placement p;
    ASSERT_TRUE(get_placement(other, &p));
    EXPECT_EQ(p.show_cmd, static_cast<uint32_t>(Show::ShowMinimized));
    EXPECT_EQ(p.normal, (Rect{500, 400, 700, 500}));
    // Setting a placement moves the restored rectangle.
    p.normal = {10, 10, 210, 110};
    p.show_cmd = Show::Restore;
    ASSERT_TRUE(set_placement(other, p));
    EXPECT_EQ(window_rect(other), (Rect{10, 10, 210, 110}));
    set_active_window(w_);
    const uint32_t t = soon();
    script_key(t, Vk::Menu, true);
    script_key(t + 1, Vk::F4, true);
    script_key(t + 2, Vk::F4, false);
    script_key(t + 3, Vk::Menu, false);
    ASSERT_TRUE(pump_until_idle());
    EXPECT_FALSE(is_window(w_));
    EXPECT_EQ(active_window(), other);
}

}  // namespace
}  // namespace wintest
