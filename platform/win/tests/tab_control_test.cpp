// The tab control and the call-window-procedure hooks of every thread.

#include <gtest/gtest.h>

#include <thread>

#include "platform/win/controls/tab_control.h"
#include "platform/win/tests/fixture.h"

using namespace wintest;
namespace w = plat::win;

namespace {

class TabControlTest : public DesktopTest {
protected:
    // Creates a 300 x 120 tab control in the parent and inserts the titles in order, at indexes 0,
    // 1 and so on. The first one ends up selected without a SetCurSel.
    WinId makeTabs(WinId parent, std::initializer_list<const char*> titles)
    {
        CreateInfo ci;
        ci.class_name = w::kTabControlClass;
        ci.style = w::Style::Child | w::Style::Visible;
        ci.x = 0;
        ci.y = 0;
        ci.width = 300;
        ci.height = 120;
        ci.parent = parent;
        // This id comes back as id_from in the notifications, where the click test checks it.
        ci.id_or_menu = 7;
        const WinId tab = w::create_window(ci);
        int i = 0;
        for (const char* t : titles) {
            w::TcItem item;
            item.mask = w::Tcif::Text;
            // The text member is a plain char pointer, hence the cast; on insertion it is input.
            item.text = const_cast<char*>(t);
            w::send_message(tab, w::Tcm::InsertItem, uintptr_t(i++), reinterpret_cast<intptr_t>(&item));
        }
        return tab;
    }
};

// The hook is a plain function with no context argument, so its record and its handle live at
// namespace scope. The second thread appends here too, and the test joins it before reading.
std::vector<w::CallWndProcInfo> g_cwp_seen;
w::HookId g_cwp_hook;
// Copies the record behind lp, so the test can inspect it after the hook has returned, then hands
// the call on to the next hook.
intptr_t record_cwp_hook(int code, uintptr_t wp, intptr_t lp)
{
    g_cwp_seen.push_back(*reinterpret_cast<const w::CallWndProcInfo*>(lp));
    return w::call_next_hook(g_cwp_hook, code, wp, lp);
}

}  // namespace

TEST_F(TabControlTest, AClickOnAnotherTabAsksTheParentAndSelectsIt)
{
    const WinId parent = top("p", 10, 10, 400, 300);
    std::vector<int32_t> codes;
    // Captured by reference: the test changes the parent's answer between clicks without
    // installing another handler.
    intptr_t refuse = 0;
    on(parent, [&](WinId, uint32_t msg, uintptr_t, intptr_t lp) -> std::optional<intptr_t> {
        if (msg != w::Msg::Notify) return std::nullopt;
        const auto* h = reinterpret_cast<const w::NotifyHeader*>(lp);
        codes.push_back(h->code);
        EXPECT_EQ(h->id_from, 7u);
        return h->code == w::Tcn::SelChanging ? refuse : 0;
    });
    const WinId tab = makeTabs(parent, {"One", "Two"});
    EXPECT_EQ(w::send_message(tab, w::Tcm::GetItemCount, 0, 0), 2);
    EXPECT_EQ(w::send_message(tab, w::Tcm::GetCurSel, 0, 0), 0);
    Rect second{};
    ASSERT_EQ(w::send_message(tab, w::Tcm::GetItemRect, 1, reinterpret_cast<intptr_t>(&second)), 1);
    // Three pixels inside the second tab's corner, packed the way mouse messages carry a point in
    // lp.
    const intptr_t at = w::pack_point({second.left + 3, second.top + 3});
    // The selected tab: nothing.
    Rect first{};
    w::send_message(tab, w::Tcm::GetItemRect, 0, reinterpret_cast<intptr_t>(&first));
    w::send_message(tab, w::Msg::LButtonDown, 0, w::pack_point({first.left + 3, first.top + 3}));
    EXPECT_TRUE(codes.empty());
    // A nonzero answer to SelChanging vetoes the change: SelChange does not follow and tab 0 stays
    // selected.
    refuse = 1;
    w::send_message(tab, w::Msg::LButtonDown, 0, at);
    EXPECT_EQ(codes, (std::vector<int32_t>{w::Tcn::SelChanging}));
    EXPECT_EQ(w::send_message(tab, w::Tcm::GetCurSel, 0, 0), 0);
    // With 0 the same click goes through, SelChanging before the switch and SelChange as the
    // second code.
    refuse = 0;
    codes.clear();
    w::send_message(tab, w::Msg::LButtonDown, 0, at);
    EXPECT_EQ(codes, (std::vector<int32_t>{w::Tcn::SelChanging, w::Tcn::SelChange}));
    EXPECT_EQ(w::send_message(tab, w::Tcm::GetCurSel, 0, 0), 1);
    // Selecting by message tells nobody; the display area lies inside the frame below the tabs.
    codes.clear();
    // SetCurSel answers the index selected before, here 1, and -1 for an index past the last tab.
    EXPECT_EQ(w::send_message(tab, w::Tcm::SetCurSel, 0, 0), 1);
    EXPECT_EQ(w::send_message(tab, w::Tcm::SetCurSel, 5, 0), -1);
    EXPECT_TRUE(codes.empty());
    Rect r{0, 0, 100, 50};
    // With wp 1 a display area grows to the control's rectangle: 2 pixels on each side and
    // kTabHeight more on top, so 0..100 across becomes -2..102. With wp 0 the same amounts come
    // off again.
    w::send_message(tab, w::Tcm::AdjustRect, 1, reinterpret_cast<intptr_t>(&r));
    EXPECT_EQ(r, (Rect{-2, -2 - w::kTabHeight, 102, 52}));
    w::send_message(tab, w::Tcm::AdjustRect, 0, reinterpret_cast<intptr_t>(&r));
    EXPECT_EQ(r, (Rect{0, 0, 100, 50}));
    w::send_message(tab, w::Tcm::DeleteAllItems, 0, 0);
    EXPECT_EQ(w::send_message(tab, w::Tcm::GetCurSel, 0, 0), -1);
}

TEST_F(TabControlTest, ACallWindowHookSeesSentMessagesOfEveryThreadUntilRemoved)
{
    EXPECT_FALSE(bool(w::set_hook(w::HookKind::CallWndProc, record_cwp_hook, 0)));       // only for all threads
    EXPECT_FALSE(bool(w::set_hook(w::HookKind::Keyboard, record_cwp_hook, w::kAllThreads)));
    g_cwp_seen.clear();
    g_cwp_hook = w::set_hook(w::HookKind::CallWndProc, record_cwp_hook, w::kAllThreads);
    ASSERT_TRUE(bool(g_cwp_hook));
    const WinId win = top("h", 10, 10, 100, 100);
    // Creating the window may already have sent messages through the hook, so the record starts
    // afresh.
    g_cwp_seen.clear();
    w::send_message(win, w::Msg::User + 5, 11, 22);
    // A window of another thread.
    std::thread other([] {
        CreateInfo ci;
        ci.class_name = kClass;
        ci.style = w::Style::OverlappedWindow;
        const WinId mine = w::create_window(ci);
        w::send_message(mine, w::Msg::User + 6, 1, 2);
        w::destroy_window(mine);
    });
    // The join comes before the loop, so g_cwp_seen is complete and no other thread appends to it
    // while it is read.
    other.join();
    bool ownSeen = false, otherSeen = false;
    // The messages are searched for, not compared as a list, because creating and destroying the
    // other window can add messages of their own.
    for (const auto& s : g_cwp_seen) {
        ownSeen = ownSeen || (s.win == win && s.msg == w::Msg::User + 5 && s.wp == 11 && s.lp == 22);
        otherSeen = otherSeen || s.msg == w::Msg::User + 6;
    }
    EXPECT_TRUE(ownSeen);
    EXPECT_TRUE(otherSeen);
    // Posted messages are not the hook's.
    g_cwp_seen.clear();
    w::post_message(win, w::Msg::User + 7, 0, 0);
    ASSERT_TRUE(w::pump_until_idle());
    for (const auto& s : g_cwp_seen) EXPECT_NE(s.msg, w::Msg::User + 7);
    EXPECT_TRUE(w::unhook(g_cwp_hook));
    g_cwp_seen.clear();
    // The same message that was recorded earlier now leaves the list empty.
    w::send_message(win, w::Msg::User + 5, 0, 0);
    EXPECT_TRUE(g_cwp_seen.empty());
}
