// Menu tracking under scripted input: the messages to the owner in their classic order,
// commands posted or returned, keys, mnemonics, sub-menus on hover, owner-drawn items, the
// menu bar, the system menu and the look of an open menu.

#include <deque>

#include "platform/gfx/gfx.h"
#include "platform/win/controls/button.h"
#include "platform/win/menus/menu.h"
#include "platform/win/tests/fixture.h"

namespace wintest {
namespace {

using namespace plat::win;

// menu_messages keeps a message only if it passes here, or if it is the tracking's own SetCursor,
// which needs a test of its lParam as well. EnterIdle, NextMenu, MeasureItem and DrawItem are not
// listed, so tests that care about them use count, the raw trace entries or extra_ instead.
bool is_menu_message(uint32_t m) {
    switch (m) {
    case Msg::EnterMenuLoop:
    case Msg::ExitMenuLoop:
    case Msg::InitMenu:
    case Msg::InitMenuPopup:
    case Msg::MenuSelect:
    case Msg::MenuChar:
    case Msg::Command:
    case Msg::SysCommand:
    case kMsgUninitMenuPopup: return true;
    default: return false;
    }
}

// One traced message without its window. The defaulted comparison includes posted, so a command
// that is sent where it should be posted makes the tests fail even when its parameters match. The
// tests fill it by position: message, wParam, lParam, posted.
struct Seen {
    uint32_t msg;
    uintptr_t wp;
    intptr_t lp;
    bool posted;
    friend bool operator==(const Seen&, const Seen&) = default;
};

// Gives one line per message, for the failure text of comparisons of whole sequences.
std::string show(const std::vector<Seen>& v) {
    std::string s;
    for (const Seen& e : v)
        s += message_name(e.msg) + " wp=" + std::to_string(e.wp) + " lp=" + std::to_string(e.lp) +
             (e.posted ? " posted" : "") + "\n";
    return s;
}

// Menu tracking is modal: track_popup_menu returns only after the menu has ended. Whatever a test
// wants to do while the menu is open is therefore queued with then() beforehand and run from the
// owner's message handler, inside the tracking loop.
class MenuTrackTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        owner_ = top("Owner", 100, 100, 400, 300);
        on(owner_, [this](WinId w, uint32_t msg, uintptr_t wp, intptr_t lp) -> std::optional<intptr_t> {
            // EnterIdle tells the owner that the open menu is waiting for input. A step runs only
            // when the script has no input left, so the input of one step has been used up before
            // the next step looks at the result. One EnterIdle runs one step at most.
            if (msg == Msg::EnterIdle && !steps_.empty() && script_pending() == 0) {
                // The step is taken off the queue before it runs, so an EnterIdle that arrives
                // during the step cannot start it a second time.
                auto f = std::move(steps_.front());
                steps_.pop_front();
                f();
                return 0;
            }
            // Messages that run no step go to the test's own handler, if there is one. That
            // includes an EnterIdle that comes while input is pending or after the last step.
            if (extra_) return extra_(w, msg, wp, lp);
            return std::nullopt;
        });
        // The messages of window creation are worked off here, before a test starts its trace.
        ASSERT_TRUE(pump_until_idle());
        // The separator takes up a position as well: Open is 0, the separator 1, Save 2 and Print
        // 3. An item that a test appends gets position 4.
        popup_ = create_popup_menu();
        append_menu(popup_, Mf::String, 101, "&Open\tCtrl+O");
        append_menu(popup_, Mf::Separator, 0);
        append_menu(popup_, Mf::String, 102, "&Save");
        append_menu(popup_, Mf::String | Mf::Grayed, 103, "&Print");
    }

    // The menu messages of the owner, from a trace.
    std::vector<Seen> menu_messages(const MessageTrace& trace) const {
        std::vector<Seen> out;
        // The tracking's own WM_SETCURSOR names no mouse message; those of mouse input do.
        for (const TraceEntry& e : trace.entries())
            if (e.win == owner_ && (is_menu_message(e.msg) || (e.msg == Msg::SetCursor && high_word(static_cast<uintptr_t>(e.lp)) == 0)))
                out.push_back({e.msg, e.wp, e.lp, e.posted});
        return out;
    }
    // Counts sent and posted messages alike, over all windows if w is null. Unlike menu_messages
    // it does not filter by kind, so it also finds EnterIdle or mouse messages.
    size_t count(const MessageTrace& trace, uint32_t msg, WinId w = {}) const {
        size_t n = 0;
        for (const TraceEntry& e : trace.entries())
            if (e.msg == msg && (!w || e.win == w)) ++n;
        return n;
    }
    // The centre of an item of an open popup (null window) or of the owner's bar.
    static Point centre(MenuId m, int pos, WinId bar_of = {}) {
        // The position counts separators. A popup has item rectangles while it is open, which is
        // why tests ask for them inside a step; those of the bar can be asked for before any
        // tracking starts.
        Rect r;
        EXPECT_TRUE(get_menu_item_rect(bar_of, m, pos, &r));
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // Actions run while the menu waits, one each time the scripted input is used up.
    void then(std::function<void()> f) { steps_.push_back(std::move(f)); }
    // The keys are spaced 5 apart with the release 1 after the press. Three keys starting at t are
    // pressed at t, t+5 and t+10 and released at t+1, t+6 and t+11, so no two of them overlap.
    static void keys(std::initializer_list<uint16_t> vks) {
        uint32_t t = soon(5);
        for (uint16_t vk : vks) {
            script_key(t, vk, true);
            script_key(t + 1, vk, false);
            t += 5;
        }
    }

    WinId owner_;
    MenuId popup_;
    // Run first in, first out. A step still in here after the menu has ended never ran, and
    // neither did the checks in it.
    std::deque<std::function<void()>> steps_;
    // Set by tests that must answer or observe messages to the owner. An empty optional means it
    // has no answer; a value is the result of the message.
    Handler extra_;
};

TEST_F(MenuTrackTest, AClickChoosesAndTheOwnerHearsTheClassicSequence) {
    MessageTrace trace;
    // Queued before the call below, since nothing after that call runs until the menu has closed.
    // The rectangles are looked up when the step runs and the popup is on screen.
    then([&] {
        script_move(soon(5), centre(popup_, 0));
        script_move(soon(10), centre(popup_, 2));
        script_click(soon(20), centre(popup_, 2));
    });
    // Without Tpm::ReturnCmd the result is 1 for success, not the command. The command is posted,
    // so the queue has to be pumped before the trace contains it.
    EXPECT_EQ(track_popup_menu(popup_, Tpm::LeftAlign, 200, 200, owner_), 1);
    ASSERT_TRUE(pump_until_idle());
    // MenuSelect packs the item into the low word and the flags into the high word. MouseSelect is
    // there because the pointer made the selection; the keyboard tests further down expect it to
    // be missing.
    const uint32_t hilite = Mf::Hilite | Mf::MouseSelect;
    // The 1 in EnterMenuLoop and ExitMenuLoop marks a popup menu, where the bar gives 0. The
    // command comes last, after ExitMenuLoop, so the owner handles it when the menu is completely
    // gone.
    const std::vector<Seen> want = {
        {Msg::EnterMenuLoop, 1, 0, false},
        {Msg::SetCursor, owner_.v, static_cast<intptr_t>(make_long(Ht::Caption, 0)), false},
        {Msg::InitMenu, popup_.v, 0, false},
        {Msg::InitMenuPopup, popup_.v, 0, false},
        {Msg::MenuSelect, make_long(101, hilite), static_cast<intptr_t>(popup_.v), false},
        {Msg::MenuSelect, make_long(102, hilite), static_cast<intptr_t>(popup_.v), false},
        {kMsgUninitMenuPopup, popup_.v, 0, false},
        {Msg::MenuSelect, kMenuClosed, 0, false},
        {Msg::ExitMenuLoop, 1, 0, false},
        {Msg::Command, 102, 0, true},
    };
    EXPECT_EQ(menu_messages(trace), want) << show(menu_messages(trace));
    // Checked apart from the sequence, with a lower bound, because the number of idle notices
    // depends on how often the menu runs out of input.
    EXPECT_GE(count(trace, Msg::EnterIdle, owner_), 1u);
    EXPECT_FALSE(find_window(kMenuClass, ""));  // the popup window is gone
    EXPECT_FALSE(capture_window());
}

TEST_F(MenuTrackTest, KeysMoveOverSeparatorsAndReturnTheCommand) {
    MessageTrace trace;
    keys({Vk::Down, Vk::Down, Vk::Return});  // no WM_ENTERIDLE without notifications
    // Nothing is highlighted at first. The first Down goes to position 0, the second passes the
    // separator at 1 and stops at 2, which is command 102.
    EXPECT_EQ(track_popup_menu(popup_, Tpm::ReturnCmd | Tpm::NoNotify, 200, 200, owner_), 102);
    ASSERT_TRUE(pump_until_idle());
    // Nothing posted with Tpm::ReturnCmd, and no notifications with Tpm::NoNotify.
    EXPECT_EQ(count(trace, Msg::Command), 0u);
    EXPECT_EQ(count(trace, Msg::InitMenu), 0u);
    EXPECT_EQ(count(trace, Msg::MenuSelect), 0u);
    EXPECT_EQ(count(trace, Msg::EnterMenuLoop), 1u);

    // Up wraps to the last item; a grayed item is highlighted but not chosen; Escape ends.
    then([] { keys({Vk::Up, Vk::Return}); });
    // This step can run only if the menu is still open after Return on the grayed Print item, so
    // reaching the result 0 through Escape shows that Return did not choose it.
    then([] { keys({Vk::Escape}); });
    EXPECT_EQ(track_popup_menu(popup_, Tpm::ReturnCmd, 200, 200, owner_), 0);
}

// As a popup list of a modal dialog opens its menu: on the press, owned by the frame that the
// dialog disables, with the entry it shows under the pointer.
TEST_F(MenuTrackTest, APressedOpenMenuOfADisabledOwnerLetsThatPressGoAndTakesTheNextClick) {
    const WinId dialog = top("Dialog", 150, 150, 200, 100);
    ASSERT_TRUE(pump_until_idle());
    enable_window(owner_, false);
    // Static, so that the handler below can use it without capturing a local. A static keeps its
    // value when the test is repeated in one process, hence the separate reset. The start value -1
    // tells a menu that never opened from one that returned 0.
    static intptr_t chosen = -1;
    chosen = -1;
    // The menu is tracked from within the handler of the press, so the button is still down when
    // the popup appears and its release arrives during tracking.
    on(dialog, [this](WinId, uint32_t msg, uintptr_t, intptr_t) -> std::optional<intptr_t> {
        if (msg != Msg::LButtonDown) return std::nullopt;
        // With the press at 250,200 the popup is placed at 240,194, which puts its first item
        // under the pointer. A release that counted as a choice would return 101 instead of 102.
        const Point at = cursor_pos();
        // The first item's middle lands under the pointer.
        chosen = track_popup_menu(popup_, Tpm::ReturnCmd, at.x - 10, at.y - 6, owner_);
        return 0;
    });
    // The step still runs through owner_, which is the window named in the track call. Being
    // disabled keeps input from a window, not the EnterIdle that the menu sends to it.
    then([this] { script_click(soon(5), centre(popup_, 2)); });
    script_click(soon(5), {250, 200}, 1, 50);
    ASSERT_TRUE(pump_until_idle());
    EXPECT_EQ(chosen, 102) << "the release of the opening press chose, or the click did not reach the menu";
    EXPECT_FALSE(find_window(kMenuClass, ""));
    enable_window(owner_, true);
}

TEST_F(MenuTrackTest, TheDismissingClickIsSwallowed) {
    const WinId other = top("Other", 600, 100, 200, 200);
    ASSERT_TRUE(pump_until_idle());
    MessageTrace trace;
    // The point lies inside the other window and outside the menu. The click has to end the menu,
    // yet the window under it must see neither the button message nor the activation query.
    then([&] { script_click(soon(5), {700, 200}); });
    EXPECT_EQ(track_popup_menu(popup_, Tpm::ReturnCmd, 200, 200, owner_), 0);
    ASSERT_TRUE(pump_until_idle());
    EXPECT_EQ(count(trace, Msg::LButtonDown, other), 0u);
    EXPECT_EQ(count(trace, Msg::MouseActivate, other), 0u);
    const std::vector<Seen> got = menu_messages(trace);
    // Guards the index below: with fewer than two entries the unsigned subtraction would wrap
    // around.
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[got.size() - 2], (Seen{Msg::MenuSelect, kMenuClosed, 0, false}));
    EXPECT_EQ(got.back(), (Seen{Msg::ExitMenuLoop, 1, 0, false}));
}

TEST_F(MenuTrackTest, SubMenusOpenAfterTheDelayAndEscapeClosesOneLevel) {
    const MenuId more = create_popup_menu();
    append_menu(more, Mf::String, 201, "&First");
    append_menu(more, Mf::String, 202, "S&econd");
    // For a popup item the id argument carries the handle of the sub-menu. The item gets position
    // 4.
    append_menu(popup_, Mf::Popup, more.v, "&More");
    MessageTrace trace;
    uint32_t hover_at = 0;
    size_t popups_before = 0;
    then([&] {
        hover_at = soon(5);
        script_move(hover_at, centre(popup_, 4));
    });
    then([&] {
        const Point c = centre(popup_, 4);
        // The move by one pixel stays on the same item. It keeps the script pending until 100 ms
        // before the delay ends, so the next step runs within that last stretch. With a delay of
        // 400, for example, it would come at hover_at + 300.
        script_move(hover_at + kMenuShowDelay - 100, {c.x + 1, c.y});
    });
    then([&] {
        // Still closed shortly before the delay ends.
        popups_before = count(trace, Msg::InitMenuPopup);
        EXPECT_LT(plat::clock_ms(), hover_at + kMenuShowDelay);
    });
    // The step before scripted no input, so this one runs at the next idle notice, which has to
    // come after the sub-menu opened. The two InitMenuPopup messages are the parent's and the
    // sub-menu's.
    then([&] {
        EXPECT_GE(plat::clock_ms(), hover_at + kMenuShowDelay);
        EXPECT_EQ(count(trace, Msg::InitMenuPopup), 2u);
        keys({Vk::Escape});
    });
    then([&] {
        EXPECT_EQ(count(trace, kMsgUninitMenuPopup), 1u);  // the sub-menu only
        // Right opens the sub-menu with its first item highlighted, so a single Down reaches 202.
        // If it opened with nothing highlighted, the result would be 201.
        keys({Vk::Right, Vk::Down, Vk::Return});          // the keys open it again
    });
    EXPECT_EQ(track_popup_menu(popup_, Tpm::ReturnCmd, 200, 200, owner_), 202);
    EXPECT_EQ(popups_before, 1u);
    std::vector<Seen> opens;
    for (const Seen& s : menu_messages(trace))
        if (s.msg == Msg::InitMenuPopup) opens.push_back(s);
    // One for the parent, one for the sub-menu opened by hovering and one for the same sub-menu
    // opened by key.
    ASSERT_EQ(opens.size(), 3u);
    EXPECT_EQ(opens[1], (Seen{Msg::InitMenuPopup, more.v, 4, false}));  // its position in the parent
    // Hovering a sub-menu item announces it by position with Mf::Popup.
    bool announced = false;
    for (const Seen& s : menu_messages(trace))
        if (s.msg == Msg::MenuSelect && s.wp == make_long(4, Mf::Popup | Mf::Hilite | Mf::MouseSelect)) announced = true;
    EXPECT_TRUE(announced);
}

TEST_F(MenuTrackTest, MnemonicsChooseAndTheOwnerAnswersTheOthers) {
    then([] { script_text(soon(5), "s"); });
    EXPECT_EQ(track_popup_menu(popup_, Tpm::ReturnCmd, 200, 200, owner_), 102);

    MessageTrace trace;
    extra_ = [&](WinId, uint32_t msg, uintptr_t, intptr_t) -> std::optional<intptr_t> {
        // The answer holds an item position in its low word and the action in its high word.
        // Position 0 with Execute chooses Open, so the call returns 101 although no item has the
        // mnemonic z.
        if (msg == Msg::MenuChar) return static_cast<intptr_t>(make_long(0, Mnc::Execute));
        return std::nullopt;
    };
    then([] { script_text(soon(5), "z"); });
    EXPECT_EQ(track_popup_menu(popup_, Tpm::ReturnCmd, 200, 200, owner_), 101);
    std::vector<Seen> chars;
    for (const Seen& s : menu_messages(trace))
        if (s.msg == Msg::MenuChar) chars.push_back(s);
    ASSERT_EQ(chars.size(), 1u);
    // The high word tells which kind of menu asks: Mf::Popup for a popup, 0 for the bar, as the
    // bar's own test expects.
    EXPECT_EQ(chars[0], (Seen{Msg::MenuChar, make_long('z', Mf::Popup), static_cast<intptr_t>(popup_.v), false}));
}

TEST_F(MenuTrackTest, OwnerDrawnItemsAreMeasuredAndDrawnByTheOwner) {
    const MenuId m = create_popup_menu();
    append_menu(m, Mf::OwnerDraw, 301, {}, {}, 0x5150);
    append_menu(m, Mf::OwnerDraw | Mf::Checked, 302, {}, {}, 0x5151);
    std::vector<DrawItemStruct> draws;
    int measured = 0;
    // Both messages are answered with 1, and their structs are used only during the message. The
    // draw struct is copied into the list because the pointer in lp need not outlive the message.
    extra_ = [&](WinId, uint32_t msg, uintptr_t, intptr_t lp) -> std::optional<intptr_t> {
        if (msg == Msg::MeasureItem) {
            auto* mis = reinterpret_cast<MeasureItemStruct*>(lp);
            EXPECT_EQ(mis->ctl_type, Odt::Menu);
            EXPECT_EQ(mis->item_data, mis->item_id == 301 ? 0x5150u : 0x5151u);
            mis->item_width = 80;
            mis->item_height = 24;
            ++measured;
            return 1;
        }
        if (msg == Msg::DrawItem) {
            draws.push_back(*reinterpret_cast<DrawItemStruct*>(lp));
            return 1;
        }
        return std::nullopt;
    };
    then([&] {
        // By the time the menu waits, both items have been measured, once each. The rectangle must
        // then have exactly the size the owner gave.
        EXPECT_EQ(measured, 2);
        Rect r;
        ASSERT_TRUE(get_menu_item_rect({}, m, 1, &r));
        EXPECT_EQ(r.height(), 24);
        EXPECT_EQ(r.width(), 80);
        // Drops the first painting, so the checks after tracking see only what is drawn from the
        // Down key on.
        draws.clear();
        keys({Vk::Down});
    });
    then([] { keys({Vk::Escape}); });
    EXPECT_EQ(track_popup_menu(m, Tpm::ReturnCmd, 200, 200, owner_), 0);
    ASSERT_FALSE(draws.empty());
    bool selected_first = false;
    for (const DrawItemStruct& d : draws) {
        EXPECT_EQ(d.ctl_type, Odt::Menu);
        // For menu items the window field of the struct carries the menu handle.
        EXPECT_EQ(d.item_win.v, m.v);
        if (d.item_id == 301 && (d.item_state & Ods::Selected)) {
            selected_first = true;
            EXPECT_EQ(d.item_data, 0x5150u);
        }
        if (d.item_id == 302) {
            // Only the first item gets highlighted, so this one must stay checked and unselected.
            // The mask leaves other state bits out of the comparison.
            EXPECT_EQ(d.item_state & (Ods::Checked | Ods::Selected), Ods::Checked);
        }
    }
    EXPECT_TRUE(selected_first);
}

TEST_F(MenuTrackTest, PopupsAlignAndBreakIntoColumns) {
    // Aligned to the right and bottom of the point.
    then([&] {
        const WinId w = find_window(kMenuClass, "");
        ASSERT_TRUE(w);
        const Rect r = window_rect(w);
        // With these alignment flags the point 500,400 is the bottom right corner of the popup
        // window instead of its top left.
        EXPECT_EQ(r.right, 500);
        EXPECT_EQ(r.bottom, 400);
        keys({Vk::Escape});
    });
    EXPECT_EQ(track_popup_menu(popup_, Tpm::RightAlign | Tpm::BottomAlign | Tpm::ReturnCmd, 500, 400, owner_), 0);

    // Too many items for the screen height start a new column, as Mf::MenuBreak does.
    const MenuId tall = create_popup_menu();
    // Fills positions 0 to 59 with commands 1000 to 1059; the item appended next, with its own
    // break, is position 60.
    for (int i = 0; i < 60; ++i) append_menu(tall, Mf::String, 1000 + i, "Item " + std::to_string(i));
    append_menu(tall, Mf::String | Mf::MenuBreak, 2000, "Own column");
    then([&] {
        Rect first, r;
        ASSERT_TRUE(get_menu_item_rect({}, tall, 0, &first));
        int breaks = 0;
        for (int i = 1; i < 61; ++i) {
            ASSERT_TRUE(get_menu_item_rect({}, tall, i, &r));
            EXPECT_LE(r.bottom, metric(Metric::CyScreen));
            // An item with the same top as the first one starts a new column, and that column must
            // lie to the right of the first.
            if (r.top == first.top) {
                ++breaks;
                EXPECT_GT(r.left, first.right - 1) << i;
            }
        }
        EXPECT_EQ(breaks, 2);  // the screen's break and the item's own
        ASSERT_TRUE(get_menu_item_rect({}, tall, 60, &r));
        EXPECT_EQ(r.top, first.top);
        // The reverse lookup, from a point just inside the item back to its position.
        EXPECT_EQ(menu_item_from_point({}, tall, {r.left + 2, r.top + 2}), 60);
        keys({Vk::Escape});
    });
    EXPECT_EQ(track_popup_menu(tall, Tpm::ReturnCmd, 0, 0, owner_), 0);
}

// Adds a menu bar to the owner: File at position 0, Edit at 1 and the plain command Now at 2. Bar
// menus are started by scripted clicks or keys, so their whole tracking runs inside
// pump_until_idle, and the queued steps work as they do for popups.
class MenuBarTest : public MenuTrackTest {
protected:
    void SetUp() override {
        MenuTrackTest::SetUp();
        bar_ = create_menu();
        file_ = create_popup_menu();
        edit_ = create_popup_menu();
        append_menu(file_, Mf::String, 101, "&Open");
        append_menu(file_, Mf::String, 102, "E&xit");
        append_menu(edit_, Mf::String, 201, "Cu&t\tCtrl+X");
        append_menu(edit_, Mf::String | Mf::Checked, 202, "&Copy\tCtrl+C");
        append_menu(edit_, Mf::Separator, 0);
        append_menu(edit_, Mf::String | Mf::Grayed, 203, "&Paste\tCtrl+V");
        append_menu(bar_, Mf::Popup, file_.v, "&File");
        append_menu(bar_, Mf::Popup, edit_.v, "&Edit");
        append_menu(bar_, Mf::String, 300, "&Now");
        ASSERT_TRUE(set_menu(owner_, bar_));
        // Scripted keys go to the active window, so the owner has to be active for the keyboard
        // tests.
        set_active_window(owner_);
        ASSERT_TRUE(pump_until_idle());
    }
    // Works on the result of menu_messages and keeps its order, so a message kind that is filtered
    // out there gives an empty list here, whatever the trace holds.
    std::vector<Seen> of(const MessageTrace& trace, uint32_t msg) const {
        std::vector<Seen> out;
        for (const Seen& s : menu_messages(trace))
            if (s.msg == msg) out.push_back(s);
        return out;
    }
    MenuId bar_, file_, edit_;
};

TEST_F(MenuBarTest, AClickOnTheBarOpensThePopupAndAClickThereChooses) {
    MessageTrace trace;
    then([&] { script_click(soon(5), centre(file_, 1)); });
    script_click(soon(5), centre(bar_, 0, owner_));
    ASSERT_TRUE(pump_until_idle());
    const std::vector<Seen> want_start = {
        {Msg::SysCommand, Sc::MouseMenu | Ht::Menu, 0, false},
        {Msg::EnterMenuLoop, 0, 0, false},
        {Msg::SetCursor, owner_.v, static_cast<intptr_t>(make_long(Ht::Caption, 0)), false},
        {Msg::InitMenu, bar_.v, 0, false},
        {Msg::MenuSelect, make_long(0, Mf::Popup | Mf::Hilite | Mf::MouseSelect), static_cast<intptr_t>(bar_.v), false},
        {Msg::InitMenuPopup, file_.v, 0, false},
    };
    std::vector<Seen> got = menu_messages(trace);
    // A system command made by the mouse carries the pointer position in lParam. It is cleared so
    // that the comparison does not depend on pixels.
    for (Seen& s : got)
        if (s.msg == Msg::SysCommand && !s.posted) s.lp = 0;
    ASSERT_GE(got.size(), want_start.size()) << show(got);
    // Compares the beginning only. The selections between opening the popup and the choice are
    // left open, and the last message is checked by itself below.
    EXPECT_EQ(std::vector<Seen>(got.begin(), got.begin() + static_cast<long>(want_start.size())), want_start)
        << show(got);
    EXPECT_EQ(got.back(), (Seen{Msg::Command, 102, 0, true})) << show(got);
    // A bar item without a popup is a command of its own.
    MessageTrace again;
    script_click(soon(5), centre(bar_, 2, owner_));
    ASSERT_TRUE(pump_until_idle());
    EXPECT_EQ(menu_messages(again).back(), (Seen{Msg::Command, 300, 0, true}));
}

TEST_F(MenuBarTest, OnceOpenTheBarOpensWhatTheMouseMovesOver) {
    MessageTrace trace;
    then([&] { script_move(soon(5), centre(bar_, 1, owner_)); });
    // The first Escape closes the Edit popup, the second leaves the bar. Tracking would otherwise
    // go on and the pump below would not come to rest.
    then([] { keys({Vk::Escape, Vk::Escape}); });
    script_click(soon(5), centre(bar_, 0, owner_));
    ASSERT_TRUE(pump_until_idle());
    const std::vector<Seen> opens = of(trace, Msg::InitMenuPopup);
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[1], (Seen{Msg::InitMenuPopup, edit_.v, 1, false}));
    // The File popup closed when the mouse moved on to Edit, the Edit popup at the first Escape.
    EXPECT_EQ(of(trace, kMsgUninitMenuPopup).size(), 2u);
    EXPECT_FALSE(find_window(kMenuClass, ""));
}

TEST_F(MenuTrackTest, BitmapItemsShowTheirBitmapAndTheRightButtonChoosesWhenAsked) {
    std::vector<uint8_t> bits(20 * 10 * 4);
    // Four bytes a pixel, with red in the third. get_pixel returns a colour with red in its lowest
    // byte, so the same pixel reads as 0x0000FF below.
    for (size_t i = 0; i < bits.size(); i += 4) bits[i + 2] = 0xFF;  // red, as B G R x
    const plat::gfx::GdiId bmp = plat::gfx::bitmap_create(20, 10, 32, bits);
    ASSERT_TRUE(bmp);
    const MenuId m = create_popup_menu();
    append_menu(m, Mf::Bitmap, 401, {}, bmp);
    append_menu(m, Mf::String, 402, "&Text");
    then([&] {
        Rect r;
        ASSERT_TRUE(get_menu_item_rect({}, m, 0, &r));
        EXPECT_EQ(r.height(), 10);
        const plat::gfx::DcId dc = get_dc({});
        int red = 0;
        for (int x = r.left; x < r.right; ++x)
            if (plat::gfx::get_pixel(dc, {x, r.top + 5}) == 0x0000FFu) ++red;
        release_dc({}, dc);
        // Scans one row through the middle of the item. Exactly 20 red pixels mean that the bitmap
        // was drawn once and at its own width, even if the item is wider.
        EXPECT_EQ(red, 20);
        script_click(soon(5), centre(m, 0), 2);  // the right button
    });
    EXPECT_EQ(track_popup_menu(m, Tpm::RightButton | Tpm::ReturnCmd, 200, 200, owner_), 401);
    // The item refers to this bitmap while the menu is open, so it is deleted only after tracking
    // has returned.
    plat::gfx::object_delete(bmp);
}

TEST_F(MenuBarTest, F10HighlightsTheFirstItemAndTheArrowsWalkTheBar) {
    MessageTrace trace;
    // F10 has highlighted File without opening it. Right moves to Edit, still closed, and Down
    // opens the Edit popup, which is the first entry in opens.
    then([] { keys({Vk::Right, Vk::Down}); });
    then([] { keys({Vk::Left}); });  // the neighbour's popup opens in its place
    then([] { keys({Vk::Right, Vk::Down, Vk::Return}); });
    keys({Vk::F10});
    ASSERT_TRUE(pump_until_idle());
    const std::vector<Seen> selects = of(trace, Msg::MenuSelect);
    ASSERT_GE(selects.size(), 2u);
    EXPECT_EQ(selects[0], (Seen{Msg::MenuSelect, make_long(0, Mf::Popup | Mf::Hilite), static_cast<intptr_t>(bar_.v), false}));
    EXPECT_EQ(selects[1], (Seen{Msg::MenuSelect, make_long(1, Mf::Popup | Mf::Hilite), static_cast<intptr_t>(bar_.v), false}));
    const std::vector<Seen> opens = of(trace, Msg::InitMenuPopup);
    ASSERT_EQ(opens.size(), 3u) << show(menu_messages(trace));
    EXPECT_EQ(opens[0], (Seen{Msg::InitMenuPopup, edit_.v, 1, false}));
    EXPECT_EQ(opens[1], (Seen{Msg::InitMenuPopup, file_.v, 0, false}));
    EXPECT_EQ(opens[2], (Seen{Msg::InitMenuPopup, edit_.v, 1, false}));
    // Down went from Cut to Copy; Enter chose it.
    EXPECT_EQ(menu_messages(trace).back(), (Seen{Msg::Command, 202, 0, true}));
}

TEST_F(MenuBarTest, AltAndALetterOpensThatItemOrAsksTheOwner) {
    MessageTrace trace;
    then([] { keys({Vk::Return}); });
    script_key(soon(5), Vk::Menu, true);
    script_key(soon(6), Vk::KeyA + ('E' - 'A'), true);
    script_key(soon(7), Vk::KeyA + ('E' - 'A'), false);
    script_key(soon(8), Vk::Menu, false);
    ASSERT_TRUE(pump_until_idle());
    const std::vector<Seen> keymenu = of(trace, Msg::SysCommand);
    ASSERT_FALSE(keymenu.empty());
    // The key pressed is the E key, but the system command carries the lower-case character.
    EXPECT_EQ(keymenu[0], (Seen{Msg::SysCommand, Sc::KeyMenu, 'e', false}));
    ASSERT_EQ(of(trace, Msg::InitMenuPopup).size(), 1u);
    EXPECT_EQ(of(trace, Msg::InitMenuPopup)[0], (Seen{Msg::InitMenuPopup, edit_.v, 1, false}));
    // The first item came highlighted: Enter chose it.
    EXPECT_EQ(menu_messages(trace).back(), (Seen{Msg::Command, 201, 0, true}));

    MessageTrace none;
    script_key(soon(5), Vk::Menu, true);
    script_key(soon(6), Vk::KeyA + ('Q' - 'A'), true);
    script_key(soon(7), Vk::KeyA + ('Q' - 'A'), false);
    script_key(soon(8), Vk::Menu, false);
    ASSERT_TRUE(pump_until_idle());
    const std::vector<Seen> chars = of(none, Msg::MenuChar);
    ASSERT_EQ(chars.size(), 1u);
    // No bar item has the mnemonic q and the owner gives no answer of its own, so the menu ends
    // without opening a popup and releases the capture.
    EXPECT_EQ(chars[0], (Seen{Msg::MenuChar, make_long('q', 0), static_cast<intptr_t>(bar_.v), false}));
    EXPECT_TRUE(of(none, Msg::InitMenuPopup).empty());
    EXPECT_FALSE(capture_window());

    // Alt pressed and released alone highlights the first bar item; Alt again leaves.
    MessageTrace alone;
    then([] { keys({Vk::Menu}); });
    keys({Vk::Menu});
    ASSERT_TRUE(pump_until_idle());
    const std::vector<Seen> loops = of(alone, Msg::EnterMenuLoop);
    // A single loop shows that the second Alt ended the menu rather than starting another one.
    ASSERT_EQ(loops.size(), 1u);
    const std::vector<Seen> selects = of(alone, Msg::MenuSelect);
    ASSERT_EQ(selects.size(), 2u);
    EXPECT_EQ(selects[0], (Seen{Msg::MenuSelect, make_long(0, Mf::Popup | Mf::Hilite), static_cast<intptr_t>(bar_.v), false}));
    EXPECT_EQ(selects[1], (Seen{Msg::MenuSelect, kMenuClosed, 0, false}));
    EXPECT_EQ(of(alone, Msg::Command).size(), 0u);
}

TEST_F(MenuBarTest, TheSystemMenuFollowsTheWindowState) {
    show_window(owner_, Show::Maximize);
    ASSERT_TRUE(pump_until_idle());
    MessageTrace trace;
    // With false this returns the window's current system menu, not a reset one, so its handle can
    // be compared with the one in the messages.
    const MenuId sys = get_system_menu(owner_, false);
    uint32_t states[5] = {};
    extra_ = [&](WinId, uint32_t msg, uintptr_t wp, intptr_t lp) -> std::optional<intptr_t> {
        if (msg == Msg::InitMenuPopup) {
            EXPECT_EQ(wp, sys.v);
            EXPECT_EQ(lp, static_cast<intptr_t>(make_long(0, 1)));  // the system-menu flag
            const uint32_t ids[] = {Sc::Restore, Sc::Move, Sc::Size, Sc::Minimize, Sc::Maximize};
            // The states are read while the owner handles InitMenuPopup, so they must already
            // match the maximised window before the popup is shown.
            for (int i = 0; i < 5; ++i) states[i] = get_menu_state(sys, ids[i], Mf::ByCommand);
        }
        if (msg == Msg::SysCommand && wp == Sc::Close) return 0;  // keep the window
        return std::nullopt;
    };
    then([] { script_text(soon(5), "c"); });
    script_key(soon(5), Vk::Menu, true);
    script_key(soon(6), Vk::Space, true);
    script_key(soon(7), Vk::Space, false);
    script_key(soon(8), Vk::Menu, false);
    ASSERT_TRUE(pump_until_idle());
    EXPECT_EQ(states[0], Mf::Enabled);  // restore
    EXPECT_EQ(states[1], Mf::Grayed);   // move
    EXPECT_EQ(states[2], Mf::Grayed);   // size
    EXPECT_EQ(states[3], Mf::Enabled);  // minimise
    EXPECT_EQ(states[4], Mf::Grayed);   // maximise
    EXPECT_EQ(menu_messages(trace).back(), (Seen{Msg::SysCommand, Sc::Close, 0, true}));

    // A click on the icon opens it too; an appended program entry comes back as its command.
    show_window(owner_, Show::Restore);
    append_menu(sys, Mf::String, 16, "&Program entry");
    ASSERT_TRUE(pump_until_idle());
    MessageTrace click;
    // Tracking is done with the first handler: the entries are now checked inside the step
    // instead.
    extra_ = nullptr;
    then([&] {
        EXPECT_EQ(get_menu_state(sys, Sc::Maximize, Mf::ByCommand), Mf::Enabled);
        EXPECT_EQ(get_menu_state(sys, Sc::Restore, Mf::ByCommand), Mf::Grayed);
        // The standard entries take positions 0 to 6, with the separator at 5 and Close at 6, so
        // the appended entry is at 7.
        script_click(soon(5), centre(sys, 7));
    });
    const Rect wr = window_rect(owner_);
    script_click(soon(5), {wr.left + 10, wr.top + 12});
    ASSERT_TRUE(pump_until_idle());
    // An entry of the system menu comes back as SysCommand, not Command. Its id 16 has the lowest
    // four bits clear, which Windows keeps for its own use in system commands.
    EXPECT_EQ(menu_messages(click).back(), (Seen{Msg::SysCommand, 16, 0, true}));
}

TEST_F(MenuBarTest, PastTheEndsOfTheBarTheKeysAskForTheNextMenuAndReachTheSystemMenu) {
    MessageTrace trace;
    const MenuId sys = get_system_menu(owner_, false);
    std::vector<std::pair<uintptr_t, uint32_t>> asked;  // wParam and the menu left
    WinId other;
    // For the first two requests the struct is left as it came, and the default applies: from the
    // bar to the system menu and back. Filling in both the menu and the window redirects the
    // third.
    extra_ = [&](WinId, uint32_t msg, uintptr_t wp, intptr_t lp) -> std::optional<intptr_t> {
        if (msg != Msg::NextMenu) return std::nullopt;
        auto* next = reinterpret_cast<MdiNextMenu*>(lp);
        asked.emplace_back(wp, next->menu_in.v);
        // The third time the owner names another window's system menu.
        if (asked.size() == 3) {
            next->menu_next = get_system_menu(other, false);
            next->win_next = other;
        }
        return 0;
    };
    other = top("Other", 600, 100, 200, 150);
    const MenuId other_sys = get_system_menu(other, false);
    set_active_window(owner_);
    ASSERT_TRUE(pump_until_idle());
    // F10: File; Left leaves the bar for the system menu, Right comes back to the first item
    // with its popup open, Left again: the owner's choice; Enter there chooses "Close".
    then([] { keys({Vk::Left}); });
    then([] { keys({Vk::Right}); });
    then([] { keys({Vk::Left, Vk::Up, Vk::Return}); });  // the last two go to the other window
    keys({Vk::F10});
    ASSERT_TRUE(pump_until_idle());
    const std::vector<std::pair<uintptr_t, uint32_t>> want = {
        {Vk::Left, bar_.v}, {Vk::Right, sys.v}, {Vk::Left, bar_.v}};
    EXPECT_EQ(asked, want);
    // Taken from the raw entries, because menu_messages drops what is sent to windows other than
    // the owner.
    std::vector<std::pair<uint32_t, uintptr_t>> opened;  // window and menu of each WM_INITMENUPOPUP
    for (const TraceEntry& e : trace.entries())
        if (e.msg == Msg::InitMenuPopup) opened.emplace_back(e.win.v, e.wp);
    const std::vector<std::pair<uint32_t, uintptr_t>> opened_want = {
        {owner_.v, sys.v}, {owner_.v, file_.v}, {other.v, other_sys.v}};
    EXPECT_EQ(opened, opened_want);
    // The choice in the other window's system menu is its own system command.
    bool closed_other = false;
    for (const TraceEntry& e : trace.entries())
        if (e.win == other && e.msg == Msg::SysCommand && e.wp == Sc::Close && e.posted) closed_other = true;
    EXPECT_TRUE(closed_other);
    // The posted Close was handled during the pump above and destroyed the window.
    EXPECT_FALSE(is_window(other));
    EXPECT_FALSE(capture_window());
}

TEST_F(MenuBarTest, AnOpenMenuLooksClassic) {
    // The bar with Edit open and Copy highlighted: key texts, a check mark, a separator and a
    // grayed item; against a golden image made by this layer and checked by eye.
    then([] { keys({Vk::Down}); });
    then([&] {
        // The keys are merely scripted here and take effect after this step returns, so the menu
        // is still open while the image is compared.
        keys({Vk::Escape, Vk::Escape});  // first, so that a failure below still ends the menu
        const Rect area{90, 90, 420, 260};
        expect_golden(area, "menu_open.png");
    });
    script_key(soon(5), Vk::Menu, true);
    script_key(soon(6), Vk::KeyA + ('E' - 'A'), true);
    script_key(soon(7), Vk::KeyA + ('E' - 'A'), false);
    script_key(soon(8), Vk::Menu, false);
    ASSERT_TRUE(pump_until_idle());
    // The comparison sits in the last step. If the menu had not opened, that step would never run
    // and the test would pass without comparing anything.
    EXPECT_TRUE(steps_.empty());
}

}  // namespace
}  // namespace wintest
