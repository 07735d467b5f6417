// The MDI client, frame and child procedures: activation order, maximising carried over,
// tiling and cascading, the window menu and the system accelerators.

#include "platform/win/mdi.h"
#include "platform/win/tests/fixture.h"

namespace wintest {
namespace {

using namespace plat::win;

WinId g_client;

intptr_t frame_proc(WinId w, uint32_t msg, uintptr_t wp, intptr_t lp) { return def_frame_proc(w, g_client, msg, wp, lp); }
intptr_t child_proc(WinId w, uint32_t msg, uintptr_t wp, intptr_t lp) { return def_mdi_child_proc(w, msg, wp, lp); }

class MdiTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        const std::pair<const char*, WndProc> classes[] = {{"MdiFrame", frame_proc}, {"MdiDoc", child_proc}};
        for (const auto& [name, proc] : classes) {
            ClassInfo c;
            c.name = name;
            c.proc = proc;
            c.background = plat::gfx::GdiId{static_cast<uint32_t>(plat::gfx::SysColor::Window) + 1};
            ASSERT_NE(register_class(c), 0);
        }
        window_menu_ = create_popup_menu();
        append_menu(window_menu_, Mf::String, 50, "&Tile");
        bar_ = create_menu();
        append_menu(bar_, Mf::Popup, window_menu_.v, "&Window");
        CreateInfo f;
        f.class_name = "MdiFrame";
        f.title = "Frame";
        f.style = Style::OverlappedWindow | Style::Visible;
        f.x = 0;
        f.y = 0;
        f.width = 640;
        f.height = 480;
        g_client = {};
        frame_ = create_window(f);
        ASSERT_TRUE(frame_);
        ASSERT_TRUE(set_menu(frame_, bar_));
        ClientCreateStruct ccs{window_menu_, 100};
        CreateInfo c;
        c.class_name = kMdiClientClass;
        c.style = Style::Child | Style::Visible | Style::ClipChildren;
        c.ex_style = ExStyle::ClientEdge;
        c.parent = frame_;
        c.x = 0;
        c.y = 0;
        c.width = 400;
        c.height = 300;
        c.param = &ccs;
        client_ = create_window(c);
        ASSERT_TRUE(client_);
        g_client = client_;
        set_active_window(frame_);
        ASSERT_TRUE(pump_until_idle());
    }
    void TearDown() override {
        g_client = {};
        DesktopTest::TearDown();
    }
    WinId doc(const char* title, uint32_t style = 0) {
        MdiCreateStruct m;
        m.class_name = "MdiDoc";
        m.title = title;
        m.x = m.y = m.cx = m.cy = kUseDefault;
        m.style = style;
        return WinId{static_cast<uint32_t>(send_message(client_, Msg::MdiCreate, 0, reinterpret_cast<intptr_t>(&m)))};
    }
    WinId active(bool* maxed = nullptr) {
        return WinId{static_cast<uint32_t>(send_message(client_, Msg::MdiGetActive, 0, reinterpret_cast<intptr_t>(maxed)))};
    }
    // Parent client coordinates of a child.
    Rect place(WinId w) {
        const Rect r = window_rect(w);
        const Point tl = screen_to_client(client_, {r.left, r.top});
        return {tl.x, tl.y, tl.x + r.width(), tl.y + r.height()};
    }
    WinId frame_, client_;
    MenuId bar_, window_menu_;
};

TEST_F(MdiTest, ActivationGoesLoserFirstAndTheFrameStaysActive) {
    const WinId a = doc("A");
    const WinId b = doc("B");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(active(), b);
    EXPECT_EQ(window_long(a, Gwl::Id), 100);
    MessageTrace trace;
    send_message(client_, Msg::MdiActivate, a.v, 0);
    std::vector<TraceEntry> got;
    for (const TraceEntry& e : trace.entries())
        if ((e.msg == Msg::NcActivate || e.msg == Msg::MdiActivate) && (e.win == a || e.win == b || e.win == frame_))
            got.push_back(e);
    ASSERT_EQ(got.size(), 4u) << describe(got);
    EXPECT_EQ(got[0].win, b);
    EXPECT_EQ(got[0].msg, Msg::NcActivate);
    EXPECT_EQ(got[0].wp, 0u);
    EXPECT_EQ(got[1].win, b);
    EXPECT_EQ(got[1].msg, Msg::MdiActivate);
    EXPECT_EQ(got[1].wp, b.v);
    EXPECT_EQ(got[1].lp, static_cast<intptr_t>(a.v));
    EXPECT_EQ(got[2].win, a);
    EXPECT_EQ(got[2].msg, Msg::NcActivate);
    EXPECT_EQ(got[2].wp, 1u);
    EXPECT_EQ(got[3].win, a);
    EXPECT_EQ(got[3].msg, Msg::MdiActivate);
    EXPECT_EQ(got[3].wp, b.v);
    EXPECT_EQ(got[3].lp, static_cast<intptr_t>(a.v));
    EXPECT_EQ(active(), a);
    EXPECT_EQ(active_window(), frame_);
    EXPECT_EQ(focus_window(), a);
    EXPECT_EQ(z_order(client_).front(), a);
}

TEST_F(MdiTest, MaximisingCarriesOverToTheNextChild) {
    const WinId a = doc("A");
    const WinId b = doc("B");
    send_message(client_, Msg::MdiMaximize, b.v, 0);
    bool maxed = false;
    EXPECT_EQ(active(&maxed), b);
    EXPECT_TRUE(maxed);
    EXPECT_TRUE(is_zoomed(b));
    EXPECT_EQ(window_text(frame_), "Frame - [B]");
    // The maximised child's client area fills the MDI client.
    const Rect cr = client_rect(b);
    EXPECT_EQ(cr.width(), client_rect(client_).width());
    EXPECT_EQ(cr.height(), client_rect(client_).height());

    send_message(client_, Msg::MdiNext, 0, 0);
    EXPECT_EQ(active(&maxed), a);
    EXPECT_TRUE(maxed);
    EXPECT_TRUE(is_zoomed(a));
    EXPECT_FALSE(is_zoomed(b));
    EXPECT_EQ(window_text(frame_), "Frame - [A]");
    // A new child comes maximised too.
    const WinId c = doc("C");
    EXPECT_TRUE(is_zoomed(c));
    EXPECT_FALSE(is_zoomed(a));
    EXPECT_EQ(window_text(frame_), "Frame - [C]");

    send_message(client_, Msg::MdiRestore, c.v, 0);
    EXPECT_FALSE(is_zoomed(c));
    active(&maxed);
    EXPECT_FALSE(maxed);
    EXPECT_EQ(window_text(frame_), "Frame");
}

TEST_F(MdiTest, TileAndCascadeRectangles) {
    const WinId a = doc("A");
    const WinId b = doc("B");
    const WinId c = doc("C");
    const WinId d = doc("D");
    enable_window(b, false);
    const Rect cr = client_rect(client_);  // 396 x 296 inside the client edge
    ASSERT_EQ(cr, (Rect{0, 0, 396, 296}));
    const int s = metric(Metric::CyCaption) + metric(Metric::CyFrame);
    struct Case {
        uint32_t msg;
        uintptr_t how;
        std::vector<std::pair<WinId, Rect>> want;
    };
    const Case cases[] = {
        // Vertical: two columns, the last one taking the odd window; z-order: d, c, a.
        {Msg::MdiTile, MdiTile::Vertical | MdiTile::SkipDisabled,
         {{d, {0, 0, 198, 296}}, {c, {198, 0, 396, 148}}, {a, {198, 148, 396, 296}}}},
        {Msg::MdiTile, MdiTile::Horizontal | MdiTile::SkipDisabled,
         {{d, {0, 0, 396, 148}}, {c, {0, 148, 198, 296}}, {a, {198, 148, 396, 296}}}},
        // Cascade: the bottom one first, the active one furthest in.
        {Msg::MdiCascade, MdiTile::SkipDisabled,
         {{a, {0, 0, 396 - 2 * s, 296 - 2 * s}},
          {c, {s, s, s + 396 - 2 * s, s + 296 - 2 * s}},
          {d, {2 * s, 2 * s, 2 * s + 396 - 2 * s, 2 * s + 296 - 2 * s}}}},
    };
    for (const Case& k : cases) {
        const Rect before = place(b);
        send_message(client_, k.msg, k.how, 0);
        for (const auto& [w, r] : k.want) EXPECT_EQ(place(w), r) << window_text(w) << " " << k.msg << " " << k.how;
        EXPECT_EQ(place(b), before);  // the disabled one stays
    }
    // Without the flag the disabled child takes part.
    send_message(client_, Msg::MdiTile, MdiTile::Horizontal, 0);
    EXPECT_EQ(place(b).width(), 198);
}

TEST_F(MdiTest, ListedTileAndCascadeUseTheGivenWindowsAndArea) {
    const WinId a = doc("A");
    const WinId b = doc("B");
    const WinId c = doc("C");
    enable_window(c, false);
    const Rect area{10, 20, 310, 220};
    const Rect c_before = place(c);
    const WinId foreign = top("Other", 0, 0, 150, 150);
    const Rect foreign_before = window_rect(foreign);
    // Only the listed children of the parent, in the list's order; the disabled one only
    // without the flag; a window of another parent is left alone.
    const WinId listed[] = {b, a, c, foreign};
    EXPECT_EQ(tile_windows(client_, MdiTile::Vertical | MdiTile::SkipDisabled, &area, listed), 2);
    EXPECT_EQ(place(b), (Rect{10, 20, 160, 220}));
    EXPECT_EQ(place(a), (Rect{160, 20, 310, 220}));
    EXPECT_EQ(place(c), c_before);
    EXPECT_EQ(window_rect(foreign), foreign_before);

    const int s = metric(Metric::CyCaption) + metric(Metric::CyFrame);
    const WinId pair[] = {a, b};
    EXPECT_EQ(cascade_windows(client_, MdiTile::SkipDisabled, &area, pair), 2);
    // The first of the list on top, furthest in; the last one at the area's corner.
    EXPECT_EQ(place(b), (Rect{10, 20, 10 + 300 - s, 20 + 200 - s}));
    EXPECT_EQ(place(a), (Rect{10 + s, 20 + s, 10 + 300, 20 + 200}));
    // Null area: the parent's client rectangle.
    const WinId all[] = {a, b, c};
    EXPECT_EQ(tile_windows(client_, MdiTile::Horizontal, nullptr, all), 3);
    EXPECT_EQ(place(a).top, 0);
    EXPECT_EQ(tile_windows(WinId{}, MdiTile::Horizontal, nullptr, all), 0);
}

TEST_F(MdiTest, TheWindowMenuListsTheChildren) {
    const WinId a = doc("Alpha");
    const WinId b = doc("Beta");
    std::string text;
    ASSERT_EQ(get_menu_item_count(window_menu_), 4);
    EXPECT_EQ(get_menu_state(window_menu_, 1, Mf::ByPosition), Mf::Separator);
    get_menu_string(window_menu_, 100, &text, Mf::ByCommand);
    EXPECT_EQ(text, "&1 Alpha");
    get_menu_string(window_menu_, 101, &text, Mf::ByCommand);
    EXPECT_EQ(text, "&2 Beta");
    EXPECT_EQ(get_menu_state(window_menu_, 101, Mf::ByCommand), Mf::Checked);
    // Choosing an entry activates that child.
    send_message(frame_, Msg::Command, 100, 0);
    EXPECT_EQ(active(), a);
    EXPECT_EQ(get_menu_state(window_menu_, 100, Mf::ByCommand), Mf::Checked);
    // The child's system commands come through the frame.
    send_message(frame_, Msg::Command, Sc::Maximize, 0);
    EXPECT_TRUE(is_zoomed(a));
    // Destroying renumbers the rest and activates the next.
    send_message(client_, Msg::MdiDestroy, a.v, 0);
    EXPECT_FALSE(is_window(a));
    EXPECT_EQ(active(), b);
    EXPECT_TRUE(is_zoomed(b));
    EXPECT_EQ(window_long(b, Gwl::Id), 100);
    get_menu_string(window_menu_, 100, &text, Mf::ByCommand);
    EXPECT_EQ(text, "&1 Beta");
    EXPECT_EQ(get_menu_item_count(window_menu_), 3);
    send_message(client_, Msg::MdiDestroy, b.v, 0);
    EXPECT_EQ(get_menu_item_count(window_menu_), 1);
    EXPECT_FALSE(active());
    EXPECT_EQ(window_text(frame_), "Frame");
}

TEST_F(MdiTest, SystemAcceleratorsCycleAndClose) {
    const WinId a = doc("A");
    const WinId b = doc("B");
    const WinId c = doc("C");
    const auto run_keys = [&](std::initializer_list<uint16_t> hold, uint16_t vk) {
        uint32_t t = soon(5);
        for (uint16_t h : hold) script_key(t++, h, true);
        script_key(t++, vk, true);
        script_key(t++, vk, false);
        for (uint16_t h : hold) script_key(t++, h, false);
        Message m;
        while (script_pending() > 0 || peek_message(m, {}, 0, 0, Pm::NoRemove)) {
            if (get_message(m) <= 0) break;
            if (!translate_mdi_sys_accel(client_, m)) {
                translate_message(m);
                dispatch_message(m);
            }
        }
    };
    EXPECT_EQ(active(), c);
    run_keys({Vk::Control}, Vk::F1 + 5);  // Ctrl+F6: the next one below
    EXPECT_EQ(active(), b);
    run_keys({Vk::Control, Vk::Shift}, Vk::F1 + 5);  // back to the bottom one
    EXPECT_EQ(active(), c);
    run_keys({Vk::Control}, Vk::Tab);
    const WinId before = active();
    EXPECT_NE(before, c);
    run_keys({Vk::Control}, Vk::F4);
    EXPECT_FALSE(is_window(before));
    EXPECT_TRUE(active());
    EXPECT_FALSE(translate_mdi_sys_accel(client_, Message{}));
    (void)a;
}

}  // namespace
}  // namespace wintest
