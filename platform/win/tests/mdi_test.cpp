// The MDI client, frame and child procedures: activation order, maximising carried over,
// tiling and cascading, the window menu and the system accelerators.

#include "platform/win/menus/mdi.h"
#include "platform/win/tests/fixture.h"

namespace wintest {
namespace {

using namespace plat::win;

// def_frame_proc needs the MDI client's handle with each message, and frame_proc has no other way
// to get it. It stays empty until the client exists, since the frame is created first.
WinId g_client;

// This and child_proc add nothing of their own, so what the tests observe is the behaviour of the
// default procedures.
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
            // A class background given as a system colour is the colour's index plus one, which
            // keeps colour 0 apart from "no brush".
            c.background = plat::gfx::GdiId{static_cast<uint32_t>(plat::gfx::SysColor::Window) + 1};
            ASSERT_NE(register_class(c), 0);
        }
        window_menu_ = create_popup_menu();
        // The one entry the program itself puts in the menu. The client adds a separator and the
        // children after it, so the item counts in the tests start from 1.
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
        // The messages of the frame's own creation reach frame_proc before there is a client, so
        // it must see an empty handle rather than an old one.
        g_client = {};
        frame_ = create_window(f);
        ASSERT_TRUE(frame_);
        ASSERT_TRUE(set_menu(frame_, bar_));
        // Names the menu that lists the children and the id of the first child: they are numbered
        // 100, 101 and so on. The record is passed by pointer and has to live until create_window
        // returns.
        ClientCreateStruct ccs{window_menu_, 100};
        CreateInfo c;
        c.class_name = kMdiClientClass;
        c.style = Style::Child | Style::Visible | Style::ClipChildren;
        c.ex_style = ExStyle::ClientEdge;
        c.parent = frame_;
        c.x = 0;
        c.y = 0;
        // The client edge takes 2 pixels on each side, so 400 x 300 leaves the 396 x 296 that the
        // tiling test works with.
        c.width = 400;
        c.height = 300;
        c.param = &ccs;
        client_ = create_window(c);
        ASSERT_TRUE(client_);
        // From here on the frame's default procedure can pass commands and activation on to the
        // client.
        g_client = client_;
        set_active_window(frame_);
        // Works off the messages of the set-up, so that a test starts with an empty queue.
        ASSERT_TRUE(pump_until_idle());
    }
    void TearDown() override {
        // Cleared before the base class tears down, so that messages still reaching the frame no
        // longer name this client.
        g_client = {};
        DesktopTest::TearDown();
    }
    // Creates a child the way a program does, through the client. Position and size are left to
    // the client, and the message's result is the new window's handle. The new child becomes the
    // active one.
    WinId doc(const char* title, uint32_t style = 0) {
        MdiCreateStruct m;
        m.class_name = "MdiDoc";
        m.title = title;
        m.x = m.y = m.cx = m.cy = kUseDefault;
        m.style = style;
        return WinId{static_cast<uint32_t>(send_message(client_, Msg::MdiCreate, 0, reinterpret_cast<intptr_t>(&m)))};
    }
    // The message's result is the active child, or an empty handle if there is none. With a
    // pointer in lp it also reports whether that child is maximised.
    WinId active(bool* maxed = nullptr) {
        return WinId{static_cast<uint32_t>(send_message(client_, Msg::MdiGetActive, 0, reinterpret_cast<intptr_t>(maxed)))};
    }
    // Parent client coordinates of a child.
    Rect place(WinId w) {
        const Rect r = window_rect(w);
        // Only the top left corner needs converting; the size is the same in both coordinate
        // systems.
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
    // The first child gets the first id named in ClientCreateStruct.
    EXPECT_EQ(window_long(a, Gwl::Id), 100);
    // Started after both children exist, so it holds the messages of this one change and none from
    // their creation.
    MessageTrace trace;
    send_message(client_, Msg::MdiActivate, a.v, 0);
    std::vector<TraceEntry> got;
    // The frame is let through the filter on purpose: were it deactivated or activated again, its
    // Msg::NcActivate would make more than four entries.
    for (const TraceEntry& e : trace.entries())
        if ((e.msg == Msg::NcActivate || e.msg == Msg::MdiActivate) && (e.win == a || e.win == b || e.win == frame_))
            got.push_back(e);
    ASSERT_EQ(got.size(), 4u) << describe(got);
    EXPECT_EQ(got[0].win, b);
    EXPECT_EQ(got[0].msg, Msg::NcActivate);
    // A zero wp asks for the inactive caption. The loser b is told this before a hears anything.
    EXPECT_EQ(got[0].wp, 0u);
    EXPECT_EQ(got[1].win, b);
    EXPECT_EQ(got[1].msg, Msg::MdiActivate);
    // Both children get the same pair, the loser in wp and the winner in lp, so each can tell its
    // part by comparing the handles with its own.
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
    // The active child is the client's affair: the frame remains the active top-level window,
    // while focus goes to the child.
    EXPECT_EQ(active_window(), frame_);
    EXPECT_EQ(focus_window(), a);
    EXPECT_EQ(z_order(client_).front(), a);
}

// Children made with the MDI child style by create_window (not MdiCreate) over one another:
// the one below never draws over the one above, neither its frame (an inactive caption as it
// loses the activation) nor its client area.
TEST_F(MdiTest, AChildBelowAnotherNeverDrawsOverIt) {
    // Both windows get the same rectangle, so wherever the lower one could draw, the upper one
    // covers it.
    WinId made[2];
    for (WinId& w : made) {
        CreateInfo ci;
        ci.class_name = "MdiDoc";
        ci.ex_style = ExStyle::MdiChild;
        ci.style = Style::Child | Style::OverlappedWindow | Style::Visible;
        ci.parent = client_;
        ci.x = 10;
        ci.y = 10;
        ci.width = 200;
        ci.height = 150;
        w = create_window(ci);
        ASSERT_TRUE(w);
        // Activating each one as it is made leaves made[1] on top, which the check of the z-order
        // below confirms.
        send_message(client_, Msg::MdiActivate, w.v, 0);
    }
    ASSERT_TRUE(pump_until_idle());
    const WinId below = made[0], above = made[1];
    ASSERT_EQ(z_order(client_).front(), above);
    const Rect r = window_rect(above);
    // Reads the screen under the upper window at every third pixel in both directions: 50 rows of
    // 67 samples for 200 x 150. Even a narrow strip of the red fill would hit some of them.
    const auto shot = [&] {
        std::vector<uint32_t> px;
        for (int y = r.top; y < r.bottom; y += 3)
            for (int x = r.left; x < r.right; x += 3) px.push_back(plat::gfx::screen_surface().rgb(x, y));
        return px;
    };
    // Taken before the lower window is asked to draw, as the picture that has to survive.
    const std::vector<uint32_t> shown = shot();
    // Rdw::UpdateNow paints frame and background before the call returns, so the later shot can't
    // miss it.
    redraw_window(below, nullptr, {}, Rdw::Invalidate | Rdw::Frame | Rdw::Erase | Rdw::UpdateNow);
    const plat::gfx::GdiId red = plat::gfx::brush_solid(plat::gfx::rgb(255, 0, 0));
    // The first pass draws through the DC of the whole window, caption and border included, the
    // second through the client area's.
    for (const bool whole : {true, false}) {
        const plat::gfx::DcId dc = whole ? get_window_dc(below) : get_dc(below);
        // The rectangle is larger than the 200 x 150 window, so nothing but the DC's clipping
        // keeps the red off the upper child.
        plat::gfx::fill_rect(dc, {0, 0, 400, 400}, red);
        release_dc(below, dc);
    }
    // Deleted after both DCs are released, when no DC uses the brush any more.
    plat::gfx::object_delete(red);
    EXPECT_EQ(shot(), shown);
}

TEST_F(MdiTest, MaximisingCarriesOverToTheNextChild) {
    const WinId a = doc("A");
    const WinId b = doc("B");
    send_message(client_, Msg::MdiMaximize, b.v, 0);
    bool maxed = false;
    EXPECT_EQ(active(&maxed), b);
    EXPECT_TRUE(maxed);
    EXPECT_TRUE(is_zoomed(b));
    // While a child is maximised, the frame's title carries the child's title in brackets.
    EXPECT_EQ(window_text(frame_), "Frame - [B]");
    // The maximised child's client area fills the MDI client.
    const Rect cr = client_rect(b);
    // The client area is compared, not the window rectangle: the maximised child's own border lies
    // outside what the client shows.
    EXPECT_EQ(cr.width(), client_rect(client_).width());
    EXPECT_EQ(cr.height(), client_rect(client_).height());

    // With no window named in wp the step starts from the active child. The state moves along with
    // it: b is restored as a becomes maximised.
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
    // Called for its out parameter alone, which must now turn false.
    active(&maxed);
    EXPECT_FALSE(maxed);
    EXPECT_EQ(window_text(frame_), "Frame");
}

TEST_F(MdiTest, TileAndCascadeRectangles) {
    const WinId a = doc("A");
    const WinId b = doc("B");
    const WinId c = doc("C");
    const WinId d = doc("D");
    // Disabled so that MdiTile::SkipDisabled has a window to pass over, one in the middle of the
    // z-order d, c, b, a.
    enable_window(b, false);
    const Rect cr = client_rect(client_);  // 396 x 296 inside the client edge
    ASSERT_EQ(cr, (Rect{0, 0, 396, 296}));
    // The step from one cascaded window to the next, equal across and down: enough to leave the
    // caption of the window behind in view.
    const int s = metric(Metric::CyCaption) + metric(Metric::CyFrame);
    struct Case {
        uint32_t msg;
        uintptr_t how;
        std::vector<std::pair<WinId, Rect>> want;
    };
    // With b left out, three windows share the area. Tiling halves it into 198 and 148 pixels.
    // Cascading takes two steps for three windows, so each is 396 - 2 * s wide, and d, starting at
    // 2 * s, ends exactly at 396.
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
        // Taken anew for each case, since the check is that this arrangement didn't move b.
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
    // 300 x 200, away from the client's corner, so results computed from the client rectangle
    // instead would show.
    const Rect area{10, 20, 310, 220};
    const Rect c_before = place(c);
    // A top-level window, so it isn't a child of the client even though it is in the list below.
    const WinId foreign = top("Other", 0, 0, 150, 150);
    const Rect foreign_before = window_rect(foreign);
    // Only the listed children of the parent, in the list's order; the disabled one only
    // without the flag; a window of another parent is left alone.
    const WinId listed[] = {b, a, c, foreign};
    // The result counts the windows placed: b and a, but neither the disabled c nor the foreign
    // one. Two columns share 300 pixels, so b spans 10 to 160 and a 160 to 310. The order is the
    // list's, whatever the z-order.
    EXPECT_EQ(tile_windows(client_, MdiTile::Vertical | MdiTile::SkipDisabled, &area, listed), 2);
    EXPECT_EQ(place(b), (Rect{10, 20, 160, 220}));
    EXPECT_EQ(place(a), (Rect{160, 20, 310, 220}));
    EXPECT_EQ(place(c), c_before);
    EXPECT_EQ(window_rect(foreign), foreign_before);

    // Two windows take one step, so both are 300 - s by 200 - s, and the inner one ends at the
    // area's far corner, (310, 220).
    const int s = metric(Metric::CyCaption) + metric(Metric::CyFrame);
    const WinId pair[] = {a, b};
    EXPECT_EQ(cascade_windows(client_, MdiTile::SkipDisabled, &area, pair), 2);
    // The first of the list on top, furthest in; the last one at the area's corner.
    EXPECT_EQ(place(b), (Rect{10, 20, 10 + 300 - s, 20 + 200 - s}));
    EXPECT_EQ(place(a), (Rect{10 + s, 20 + s, 10 + 300, 20 + 200}));
    // Null area: the parent's client rectangle.
    const WinId all[] = {a, b, c};
    // Without the flag c counts too, hence 3. The first in the list starts at the top of the
    // client rectangle.
    EXPECT_EQ(tile_windows(client_, MdiTile::Horizontal, nullptr, all), 3);
    EXPECT_EQ(place(a).top, 0);
    // With an empty parent handle none of the three is placed.
    EXPECT_EQ(tile_windows(WinId{}, MdiTile::Horizontal, nullptr, all), 0);
}

TEST_F(MdiTest, TheWindowMenuListsTheChildren) {
    const WinId a = doc("Alpha");
    const WinId b = doc("Beta");
    std::string text;
    // The program's entry, the separator and the two children.
    ASSERT_EQ(get_menu_item_count(window_menu_), 4);
    EXPECT_EQ(get_menu_state(window_menu_, 1, Mf::ByPosition), Mf::Separator);
    // A child's entry has the child's own id as its command, and its number in the text doubles as
    // the mnemonic.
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
    // With the last child gone the separator goes too, leaving the program's own entry.
    EXPECT_EQ(get_menu_item_count(window_menu_), 1);
    EXPECT_FALSE(active());
    // b was maximised when it was destroyed, so its name has to leave the title as well.
    EXPECT_EQ(window_text(frame_), "Frame");
}

TEST_F(MdiTest, SystemAcceleratorsCycleAndClose) {
    const WinId a = doc("A");
    const WinId b = doc("B");
    const WinId c = doc("C");
    // Scripts one key combination, each event a tick after the last, and runs a program's message
    // loop until the script and the queue are both empty. Held keys go down before the main key
    // and come up after it.
    const auto run_keys = [&](std::initializer_list<uint16_t> hold, uint16_t vk) {
        uint32_t t = soon(5);
        for (uint16_t h : hold) script_key(t++, h, true);
        script_key(t++, vk, true);
        script_key(t++, vk, false);
        for (uint16_t h : hold) script_key(t++, h, false);
        Message m;
        while (script_pending() > 0 || peek_message(m, {}, 0, 0, Pm::NoRemove)) {
            // get_message answers 0 for a quit message and less on an error; both end the loop.
            if (get_message(m) <= 0) break;
            // The accelerators get the message first. One they have taken must not be dispatched
            // as well, or the child would also receive the key.
            if (!translate_mdi_sys_accel(client_, m)) {
                translate_message(m);
                dispatch_message(m);
            }
        }
    };
    EXPECT_EQ(active(), c);
    // The function keys have consecutive codes, so F1 + 5 is F6.
    run_keys({Vk::Control}, Vk::F1 + 5);  // Ctrl+F6: the next one below
    EXPECT_EQ(active(), b);
    // The step before put c at the bottom, so going backwards brings back c rather than a.
    run_keys({Vk::Control, Vk::Shift}, Vk::F1 + 5);  // back to the bottom one
    EXPECT_EQ(active(), c);
    run_keys({Vk::Control}, Vk::Tab);
    // Remembered because the next combination closes this child, after which the client must have
    // another active one.
    const WinId before = active();
    EXPECT_NE(before, c);
    run_keys({Vk::Control}, Vk::F4);
    EXPECT_FALSE(is_window(before));
    EXPECT_TRUE(active());
    // A message that isn't a key is refused, so the loop would dispatch it as usual.
    EXPECT_FALSE(translate_mdi_sys_accel(client_, Message{}));
    (void)a;
}

// Input scripted ahead: the menu and dialog loops take it as the clock reaches each event.
void press(uint32_t at, std::initializer_list<uint16_t> vks) {
    // Each key is down for one tick and the next follows 10 after it: from 50, two keys give the
    // events 50, 51, 60 and 61.
    for (uint16_t vk : vks) {
        script_key(at, vk, true);
        script_key(at + 1, vk, false);
        at += 10;
    }
}

Point centre_of(WinId bar_of, MenuId m, int pos) {
    // The rectangle comes in screen coordinates, so its centre can go to script_click as it is.
    Rect r;
    EXPECT_TRUE(get_menu_item_rect(bar_of, m, pos, &r));
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

TEST_F(MdiTest, AMaximisedChildPutsItsSystemMenuAndButtonsOnTheFrameBar) {
    const WinId a = doc("A");
    const WinId b = doc("B");
    ASSERT_EQ(get_menu_item_count(bar_), 1);
    send_message(client_, Msg::MdiMaximize, b.v, 0);
    // The child's system menu in front, the program's one menu, and three buttons: 1 + 1 + 3.
    ASSERT_EQ(get_menu_item_count(bar_), 5);
    EXPECT_EQ(get_sub_menu(bar_, 0), get_system_menu(b, false));
    EXPECT_EQ(get_sub_menu(bar_, 1), window_menu_);  // the program's menus move one place on
    const uint32_t buttons[] = {Sc::Minimize, Sc::Restore, Sc::Close};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(get_menu_item_id(bar_, 2 + i), buttons[i]);
    // The buttons sit at the right end of the bar, the close one last.
    Rect close, restore, bar_item;
    ASSERT_TRUE(get_menu_item_rect(frame_, bar_, 4, &close));
    ASSERT_TRUE(get_menu_item_rect(frame_, bar_, 3, &restore));
    ASSERT_TRUE(get_menu_item_rect(frame_, bar_, 1, &bar_item));
    // The bar ends inside the frame's border, and the buttons join up without a gap.
    EXPECT_EQ(close.right, window_rect(frame_).right - metric(Metric::CxFrame));
    EXPECT_EQ(restore.right, close.left);
    EXPECT_LT(bar_item.right, restore.left);

    // Maximising carries over: the next child's menu takes the place.
    send_message(client_, Msg::MdiNext, 0, 0);
    EXPECT_EQ(active(), a);
    // The count alone wouldn't show the change: it is 5 before and after, while the menu at
    // position 0 now belongs to a.
    EXPECT_EQ(get_sub_menu(bar_, 0), get_system_menu(a, false));
    EXPECT_EQ(get_menu_item_count(bar_), 5);

    // The buttons send the child its system commands.
    MessageTrace trace;
    // Position 3 is the restore button. Once the child is restored, its four items leave the bar
    // again.
    script_click(soon(), centre_of(frame_, bar_, 3));
    ASSERT_TRUE(pump_until_idle());
    EXPECT_FALSE(is_zoomed(a));
    EXPECT_EQ(get_menu_item_count(bar_), 1);
    // Collects the system commands a window has received since the trace began. It reads the trace
    // at each call, so a later result also contains the earlier commands.
    const auto sys_commands = [&](WinId w) {
        std::vector<uintptr_t> out;
        for (const TraceEntry& e : trace.entries())
            if (e.win == w && e.msg == Msg::SysCommand) out.push_back(e.wp);
        return out;
    };
    EXPECT_EQ(sys_commands(a), std::vector<uintptr_t>{Sc::Restore});
    // Maximised by message, not by a button, so it adds no system command to the list checked at
    // the end.
    send_message(client_, Msg::MdiMaximize, a.v, 0);
    script_click(soon(), centre_of(frame_, bar_, 2));
    ASSERT_TRUE(pump_until_idle());
    EXPECT_TRUE(is_iconic(a));
    EXPECT_EQ(get_menu_item_count(bar_), 1);
    // a is minimised now, so b is activated and maximised explicitly to get its buttons onto the
    // bar.
    send_message(client_, Msg::MdiActivate, b.v, 0);
    send_message(client_, Msg::MdiMaximize, b.v, 0);
    script_click(soon(), centre_of(frame_, bar_, 4));
    ASSERT_TRUE(pump_until_idle());
    EXPECT_FALSE(is_window(b));
    // Closing b by its button must leave the list for a as it was.
    EXPECT_EQ(sys_commands(a), (std::vector<uintptr_t>{Sc::Restore, Sc::Minimize}));
}

TEST_F(MdiTest, TheSystemMenuOnTheBarOpensWithTheChildsStateAndAltMinusReachesIt) {
    const WinId a = doc("A");
    send_message(client_, Msg::MdiMaximize, a.v, 0);
    const MenuId sys = get_system_menu(a, false);
    MessageTrace trace;
    script_click(soon(), centre_of(frame_, bar_, 0));
    // Set well after the click, so the menu is open by then. The first Escape closes the popup,
    // the second leaves the bar.
    press(soon(60), {Vk::Escape, Vk::Escape});
    ASSERT_TRUE(pump_until_idle());
    // These states are set as the menu opens: a maximised child can be restored, but neither moved
    // nor maximised again.
    EXPECT_EQ(get_menu_state(sys, Sc::Restore, Mf::ByCommand), Mf::Enabled);
    EXPECT_EQ(get_menu_state(sys, Sc::Move, Mf::ByCommand), Mf::Grayed);
    EXPECT_EQ(get_menu_state(sys, Sc::Maximize, Mf::ByCommand), Mf::Grayed);
    // Alt+minus opens the same menu; Down and Enter choose its first entry, Restore, which
    // the frame passes to the child.
    uint32_t t = soon();
    // Alt has to be down before the minus key and come up after it, or the key would arrive as a
    // plain minus.
    script_key(t, Vk::Menu, true);
    script_key(t + 1, 0xBD, true);  // the minus key
    script_key(t + 2, 0xBD, false);
    script_key(t + 3, Vk::Menu, false);
    // Return comes at t + 40, long after Alt is released at t + 3, when the menu is open to take
    // it.
    press(t + 40, {Vk::Return});
    ASSERT_TRUE(pump_until_idle());
    std::vector<std::pair<uint32_t, uintptr_t>> opened;
    for (const TraceEntry& e : trace.entries())
        if (e.msg == Msg::InitMenuPopup) opened.emplace_back(e.win.v, e.wp);
    // One entry for the click and one for Alt+minus. Both go to the frame, since the child's menu
    // is opened from the frame's bar.
    const std::vector<std::pair<uint32_t, uintptr_t>> want = {{frame_.v, sys.v}, {frame_.v, sys.v}};
    EXPECT_EQ(opened, want);
    EXPECT_FALSE(is_zoomed(a));
    EXPECT_EQ(get_menu_item_count(bar_), 1);
}

TEST_F(MdiTest, AMaximisedChildOnTheBarLooksClassic) {
    doc("Alpha");
    const WinId b = doc("Beta");
    send_message(client_, Msg::MdiMaximize, b.v, 0);
    // Painting has to finish before the picture is compared.
    ASSERT_TRUE(pump_until_idle());
    expect_golden({0, 0, 640, 80}, "mdi_maximised_bar.png");
}

TEST_F(MdiTest, MoreWindowsListsEveryChildAndActivatesTheChosenOne) {
    std::vector<WinId> kids;
    // The temporary string lives until the end of the full expression, so the title stays valid
    // throughout the synchronous call.
    for (int i = 0; i < 11; ++i) kids.push_back(doc(("Doc " + std::to_string(i)).c_str()));
    std::string text;
    // The ids run on from the listed children, so the entry after the last one listed is 100 +
    // kMdiMaxListed.
    get_menu_string(window_menu_, 100 + kMdiMaxListed, &text, Mf::ByCommand);
    EXPECT_EQ(text, "&More Windows...");
    EXPECT_EQ(active(), kids[10]);
    // The list starts on the active child: Up goes to the one before it.
    press(soon(), {Vk::Up, Vk::Return});
    // This call returns when the dialog has closed, which is why the keys are scripted before it;
    // scripted afterwards, they would come too late to close it.
    send_message(frame_, Msg::Command, 100 + kMdiMaxListed, 0);
    EXPECT_EQ(active(), kids[9]);
    // A minimised child comes back restored.
    show_window(kids[3], Show::Minimize);
    // Home gives a known start whatever child is active; three steps down from entry 0 reach entry
    // 3. The dialog lists the children in the order they were made, not by z-order.
    press(soon(), {Vk::Home, Vk::Down, Vk::Down, Vk::Down, Vk::Return});
    send_message(frame_, Msg::Command, 100 + kMdiMaxListed, 0);
    EXPECT_EQ(active(), kids[3]);
    EXPECT_FALSE(is_iconic(kids[3]));
    // Escape changes nothing.
    press(soon(), {Vk::Home, Vk::Escape});
    send_message(frame_, Msg::Command, 100 + kMdiMaxListed, 0);
    EXPECT_EQ(active(), kids[3]);
    EXPECT_FALSE(find_window("", "Select Window"));
}

TEST_F(MdiTest, TheKeysLeaveTheBarForTheChildsAndTheFramesSystemMenus) {
    const WinId a = doc("A");
    ASSERT_EQ(focus_window(), a);
    MessageTrace trace;
    // F10 on the bar; Left: the child's system menu; Left: the frame's; Right: back to the bar.
    press(soon(), {Vk::F10});
    // The two Escapes at the end close the popup and then leave the bar.
    press(soon(50), {Vk::Left, Vk::Left, Vk::Right, Vk::Escape, Vk::Escape});
    ASSERT_TRUE(pump_until_idle());
    std::vector<std::pair<uint32_t, uintptr_t>> asked, opened;
    for (const TraceEntry& e : trace.entries()) {
        if (e.msg == Msg::NextMenu) asked.emplace_back(e.win.v, e.wp);
        if (e.msg == Msg::InitMenuPopup) opened.emplace_back(e.win.v, e.wp);
    }
    // The window whose menu the key is about to leave is the one asked: the frame for its bar, the
    // child for its system menu, and the frame again for its own.
    const std::vector<std::pair<uint32_t, uintptr_t>> asked_want = {
        {frame_.v, Vk::Left}, {a.v, Vk::Left}, {frame_.v, Vk::Right}};
    EXPECT_EQ(asked, asked_want);
    // Each popup is announced to the window that owns it, so a hears of its own system menu here:
    // it isn't maximised, and its menu isn't on the bar.
    const std::vector<std::pair<uint32_t, uintptr_t>> opened_want = {
        {a.v, get_system_menu(a, false).v}, {frame_.v, get_system_menu(frame_, false).v}, {frame_.v, window_menu_.v}};
    EXPECT_EQ(opened, opened_want);
    // The menu loop holds the capture while it runs; nothing may hold it once the loop has ended.
    EXPECT_FALSE(capture_window());
}

}  // namespace
}  // namespace wintest
