#pragma once
// Popup menus under scripted input: a frame window (the popups' owner, as the program's frame)
// that runs the next scripted step whenever a menu waits with its input used up and hands
// owner-draw requests to the menus; helpers to find the open menu's entries and to click one
// or dismiss the menu.

#include <deque>
#include <functional>
#include "platform/win/tests/fixture.h"
#include "shell/commands/menus.h"
#include "shell/start/shell_state.h"
#include "shell/tests/drawing_fixture.h"
#include "shell/windows/window_procs.h"

namespace popuptest {

using namespace drawtest;
using pw::MenuId;

inline constexpr const char* kPopupFrameClass = "MenuTestFrame";

inline std::deque<std::function<void()>>& popup_steps()
{
    static std::deque<std::function<void()>> s;
    return s;
}

// The frame: runs the next scripted step whenever a menu waits with its input used up, and
// hands owner-draw requests to the menus as the program's frame does.
inline intptr_t popup_frame_proc(pw::WinId w, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    if (msg == pw::Msg::EnterIdle && !popup_steps().empty() && pw::script_pending() == 0) {
        auto step = std::move(popup_steps().front());
        popup_steps().pop_front();
        step();
        return 0;
    }
    if (msg == pw::Msg::MeasureItem || msg == pw::Msg::DrawItem)
        return owner_drawn_menu(msg, wp, lp);
    return pw::default_window_proc(w, msg, wp, lp);
}

class PopupTest : public DrawingTest {
protected:
    void SetUp() override
    {
        DrawingTest::SetUp();
        pw::ClassInfo c;
        c.name = kPopupFrameClass;
        c.proc = popup_frame_proc;
        ASSERT_NE(pw::register_class(c), 0);
        pw::CreateInfo info;
        info.class_name = kPopupFrameClass;
        info.style = pw::Style::OverlappedWindow | pw::Style::Visible;
        info.x = 300;
        info.y = 400;
        info.width = 300;
        info.height = 200;
        frame_window = pw::create_window(info);
        ASSERT_TRUE(frame_window);
        ASSERT_TRUE(pw::pump_until_idle());
        popup_steps().clear();
    }
    void TearDown() override
    {
        popup_steps().clear();
        pw::destroy_window(frame_window);
        frame_window = {};
        pw::unregister_class(kPopupFrameClass);
        activation_clicks = 0;
        DrawingTest::TearDown();
    }

    static void then(std::function<void()> f) { popup_steps().push_back(std::move(f)); }

    // The menu of the open popup window.
    static MenuId open_menu()
    {
        const pw::WinId popup = pw::find_window(pw::kMenuClass, "");
        EXPECT_TRUE(popup);
        return MenuId{uint32_t(pw::window_long(popup, 0))};
    }
    static pw::Rect open_menu_rect() { return pw::window_rect(pw::find_window(pw::kMenuClass, "")); }

    // The screen rectangle of the entry with an id in the open popup.
    static pw::Rect entry_rect(MenuId menu, uint32_t id)
    {
        pw::Rect r{};
        for (int pos = 0; pos < pw::get_menu_item_count(menu); ++pos) {
            if (pw::get_menu_item_id(menu, pos) == id) {
                EXPECT_TRUE(pw::get_menu_item_rect({}, menu, pos, &r));
            }
        }
        return r;
    }
    static pg::Point centre(const pw::Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

    static void click(pg::Point p)
    {
        const uint32_t t = plat::clock_ms();
        pw::script_move(t + 5, p);
        pw::script_click(t + 15, p);
    }
    static void escape()
    {
        const uint32_t t = plat::clock_ms();
        pw::script_key(t + 5, pw::Vk::Escape, true);
        pw::script_key(t + 6, pw::Vk::Escape, false);
    }
};

}  // namespace popuptest
