// The in-place text popup on the headless desktop with scripted keys: typed text is taken,
// Escape keeps the old text, the maximum length holds, an empty entry answers 0, Tab and a
// lost focus accept, the placement is cut at the screen and is one line high, Num Lock is
// switched for the entry and a second popup is refused while one is up.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include "platform/base/clock.h"
#include "platform/win/win.h"
#include "services/files.h"
#include "shell/windows/child_windows.h"
#include "shell/dialogs/dialog_items.h"
#include "shell/dialogs/dialogs.h"
#include "shell/windows/event_links.h"
#include "shell/start/main_loop.h"
#include "shell/start/shell_state.h"
#include "shell/start/startup.h"
#include "shell/dialogs/text_popup.h"
#include "shell/drawing/fonts.h"
#include "shell/tests/dialogs/dialog_desktop.h"
#include "shell/start/texts.h"

namespace {

namespace pw = plat::win;

// What a timer saw while the popup was up.
struct Seen {
    pw::Rect popup{};
    TextExtent line{};   // "\xC4g" in the font current while the popup was up
    bool num_lock = false;
    bool open = false;
    int16_t modal = 0;
    std::string second_buffer;
};
Seen g_seen;

class TextPopupTest : public DialogDesktopTest {
protected:
    void SetUp() override
    {
        DialogDesktopTest::SetUp();
        g_seen = Seen{};
        current_draw_window = mdi_client;
    }
    void TearDown() override
    {
        current_draw_window = {};
        DialogDesktopTest::TearDown();
    }
};

uint32_t soon(uint32_t ms) { return plat::clock_ms() + ms; }

void script_press(uint32_t at, uint16_t vk)
{
    pw::script_key(at, vk, true);
    pw::script_key(at + 2, vk, false);
}

// Types the text, then presses the key that ends the entry.
void script_entry(const char* text, uint16_t end_key)
{
    if (text != nullptr)
        pw::script_text(soon(5), text);
    script_press(soon(20), end_key);
}

TEST_F(TextPopupTest, EnterTakesTheTypedTextAndEscapeKeepsTheOldOne)
{
    const int16_t area[4] = {10, 10, 110, 24};
    char buffer[13] = "Old name";
    script_entry("New name", pw::Vk::Return);
    edit_text_popup(buffer, area, 12);
    EXPECT_STREQ(buffer, "New name");

    script_entry("Other", pw::Vk::Escape);
    edit_text_popup(buffer, area, 12);
    EXPECT_STREQ(buffer, "New name");
    EXPECT_FALSE(text_popup_open());
    EXPECT_EQ(text_entry_running, 0);
    EXPECT_EQ(modal_state, 0);
}

TEST_F(TextPopupTest, TheMaximumLengthLimitsTheTextAndEndsTheBuffer)
{
    const int16_t area[4] = {10, 10, 110, 24};
    // The byte at the maximum length is cleared before the entry starts.
    char buffer[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    script_entry(nullptr, pw::Vk::Escape);
    edit_text_popup(buffer, area, 4);
    EXPECT_STREQ(buffer, "abcd");

    script_entry("123456789", pw::Vk::Return);
    edit_text_popup(buffer, area, 4);
    EXPECT_STREQ(buffer, "1234");
    EXPECT_EQ(buffer[5], 'f');
}

TEST_F(TextPopupTest, TheExtendedFormAnswersZeroForAnEmptyTextAndMinusOneForTab)
{
    const int16_t area[4] = {10, 10, 110, 24};
    char buffer[9] = "Name";
    pw::script_key(soon(5), pw::Vk::Delete, true);
    pw::script_key(soon(6), pw::Vk::Delete, false);
    script_press(soon(20), pw::Vk::Return);
    EXPECT_EQ(edit_text_popup_ex(buffer, 8, area, false), 0);
    EXPECT_STREQ(buffer, "");

    script_entry("Tabbed", pw::Vk::Tab);
    EXPECT_EQ(edit_text_popup_ex(buffer, 8, area, true), -1);
    EXPECT_STREQ(buffer, "Tabbed");

    script_entry("Entered", pw::Vk::Return);
    EXPECT_EQ(edit_text_popup_ex(buffer, 8, area, false), 1);
    EXPECT_STREQ(buffer, "Entered");
    EXPECT_EQ(ticks_suppressed, 0);
}

// Another program taking the focus (a click outside) closes the popup.
void take_focus_away(pw::WinId, uint32_t, uintptr_t id, uint32_t)
{
    pw::kill_timer({}, id);
    pw::set_focus({});
}

TEST_F(TextPopupTest, LosingTheFocusAcceptsTheTypedText)
{
    const int16_t area[4] = {10, 10, 110, 24};
    char buffer[13] = "Old";
    pw::script_text(soon(5), "Clicked");
    pw::set_timer({}, 0, 30, take_focus_away);
    script_press(soon(300), pw::Vk::Escape);   // ends a popup that failed to close
    EXPECT_EQ(edit_text_popup_ex(buffer, 12, area, false), -1);
    EXPECT_STREQ(buffer, "Clicked");
    pw::script_clear();
}

// While the popup is up: its place, Num Lock, the open flag, and a second request.
void look_at_popup(pw::WinId, uint32_t, uintptr_t id, uint32_t)
{
    pw::kill_timer({}, id);
    const pw::WinId edit = pw::focus_window();
    g_seen.popup = pw::window_rect(pw::parent(edit));
    if (ChildWindow* dialog = find_window(pw::parent(edit)); dialog != nullptr) {
        push_and_draw_to(dialog);
        text_extent("\xC4g", g_seen.line);
        pop_draw_target();
    }
    g_seen.num_lock = (pw::key_state(pw::Vk::NumLock) & 1) != 0;
    g_seen.open = text_popup_open();
    g_seen.modal = modal_state;
    char second[9] = "Second";
    const int16_t area[4] = {0, 0, 50, 10};
    edit_text_popup(second, area, 8);
    g_seen.second_buffer = second;
    script_press(soon(5), pw::Vk::Escape);
}

TEST_F(TextPopupTest, WhileUpThePopupIsCutAtTheScreenAndRefusesASecondOne)
{
    uint8_t keys[256];
    pw::keyboard_state(keys);
    keys[pw::Vk::NumLock] = 0;
    pw::set_keyboard_state(keys);
    current_draw_window = {};   // the desktop: client and screen coordinates agree
    const int16_t area[4] = {int16_t(screen_metrics.width - 40), 20, int16_t(screen_metrics.width + 200),
                             int16_t(screen_metrics.height + 50)};
    char buffer[9] = "Kept";
    pw::set_timer({}, 0, 5, look_at_popup);
    edit_text_popup(buffer, area, 8);
    EXPECT_STREQ(buffer, "Kept");
    EXPECT_TRUE(g_seen.open);
    EXPECT_EQ(g_seen.modal, 1);
    EXPECT_TRUE(g_seen.num_lock);
    EXPECT_EQ(pw::key_state(pw::Vk::NumLock) & 1, 0);
    EXPECT_EQ(g_seen.second_buffer, "Second");
    EXPECT_EQ(g_seen.popup.left, screen_metrics.width - 41);
    EXPECT_EQ(g_seen.popup.top, 19);
    // Width: right - left + 24 with the right edge cut at the screen's last column.
    EXPECT_EQ(g_seen.popup.width(), (screen_metrics.width - 1) - (screen_metrics.width - 40) + 24);
    // Height: one line of the font and 4 pixels, so that it lies over the row it edits only.
    ASSERT_NE(g_seen.line.height, g_seen.line.width);
    EXPECT_EQ(g_seen.popup.height(), g_seen.line.height + 4);
}

}  // namespace
