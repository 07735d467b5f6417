/*
 * Checks the value display, the text entry and the popup menu in two ways. Controls made on the
 * stack are drawn to an off-screen surface and their pixels compared, mostly with those of a
 * second control that serves as the reference. Controls placed in the frame are driven by scripted
 * mouse and key events, after which the tests look at the control, the listener's record and the
 * focus. For the popup the whole sequence is queued before the pump starts, and a replaced window
 * procedure looks at the menu while it is open.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "plugins/kit/tests/control_fixture.h"
#include "plugins/kit/toolkit/plug_popup_menu.h"
#include "plugins/kit/toolkit/plug_text_edit.h"
#include "plugins/kit/toolkit/plug_value_display.h"

namespace gfx = plat::gfx;
namespace win = plat::win;
using kittest::ControlTest;
using kittest::Step;
using testing::ElementsAre;

namespace {

class PlugTextControls : public ControlTest {
protected:
    // The pixels of rect on a surface, row by row.
    static std::vector<uint32_t> pixels(PlugOffscreen* s, const PlugRect& r) {
        std::vector<uint32_t> out;
        // Right and bottom are included, so a rectangle from 10 to 90 and 10 to 30 gives 81 x 21
        // pixels.
        for (int y = r.top; y <= r.bottom; ++y)
            for (int x = r.left; x <= r.right; ++x) out.push_back(surfacePixel(s->surfaceBitmap(), x, y));
        return out;
    }
    // Takes over the surface that the fixture's helper returns, so that it is freed at the end of
    // the caller's expression or scope.
    static std::unique_ptr<PlugOffscreen> drawn(PlugView* v) { return std::unique_ptr<PlugOffscreen>(drawOffscreen(v)); }
    static constexpr PlugRect kBox{10, 10, 90, 30};
    void key(uint16_t vk) {
        win::script_key(soon(), vk, true);
        win::script_key(soon(2), vk, false);
        ASSERT_TRUE(win::pump_until_idle());
    }
};

// A global, because the text callback is a plain function that gets no pointer of the caller's. It
// is read when the control draws, so it must be set before that and not just before the callback
// is installed.
const char* g_expected = "";
void expectedText(float, char* text) { std::strcpy(text, g_expected); }

TEST_F(PlugTextControls, ValueDisplayPrintsTwoDecimals) {
    const struct {
        float value;
        const char* text;
    } cases[] = {{0.5f, "0.50"}, {12.345f, "12.35"}, {-1.0f, "-1.00"}, {3.0f, "3.00"}};
    for (const auto& c : cases) {
        // Both displays share box and style. Since text cannot be read back from a surface, equal
        // pixels stand for equal text.
        PlugValueDisplay plain(kBox, nullptr, 0), reference(kBox, nullptr, 0);
        plain.setValue(c.value);
        g_expected = c.text;
        reference.setValueToText(expectedText);
        EXPECT_EQ(pixels(drawn(&plain).get(), kBox), pixels(drawn(&reference).get(), kBox)) << c.text;
        // Changes what the installed callback prints, without touching the control. The pictures
        // must now differ, which proves that the comparison can fail at all.
        g_expected = "0.5";
        EXPECT_NE(pixels(drawn(&plain).get(), kBox), pixels(drawn(&reference).get(), kBox)) << c.text;
    }
}

TEST_F(PlugTextControls, StylesHideTextOrEverything) {
    PlugValueDisplay hidden(kBox, nullptr, kPlugNoDraw);
    hidden.setValue(7.0f);
    auto s = drawn(&hidden);
    // Nothing is drawn, so the surface stays zero over all 81 x 21 pixels, and the control stays
    // dirty because it never got to draw itself.
    EXPECT_EQ(pixels(s.get(), kBox), std::vector<uint32_t>(size_t(81 * 21), 0u));
    EXPECT_TRUE(hidden.isDirty());

    PlugValueDisplay noText(kBox, nullptr, kPlugNoText | kPlugBorder);
    noText.setBackColor(kPlugBlue);
    noText.setFrameColor(kPlugYellow);
    noText.setValue(7.0f);
    auto t = drawn(&noText);
    // White is the colour the text would have, so no white pixel means no text.
    for (uint32_t p : pixels(t.get(), kBox)) EXPECT_NE(p, 0xFFFFFFu);
    // Left and top edges take the back colour, right and bottom ones the frame colour. The
    // inverted style below swaps the two.
    const struct {
        int x, y;
        uint32_t want;
    } border[] = {{10, 20, 0x0000FF}, {50, 10, 0x0000FF}, {90, 20, 0xFFFF00}, {50, 30, 0xFFFF00}, {50, 20, 0x0000FF}};
    for (const auto& c : border) EXPECT_EQ(surfacePixel(t->surfaceBitmap(), c.x, c.y), c.want) << c.x << "," << c.y;
    PlugValueDisplay inverted(kBox, nullptr, kPlugNoText | kPlugBorderInverted);
    inverted.setBackColor(kPlugBlue);
    inverted.setFrameColor(kPlugYellow);
    auto u = drawn(&inverted);
    EXPECT_EQ(surfacePixel(u->surfaceBitmap(), 10, 20), 0xFFFF00u);
    EXPECT_EQ(surfacePixel(u->surfaceBitmap(), 90, 20), 0x0000FFu);
}

TEST_F(PlugTextControls, ShadowLiesOnePixelRightAndDownInRed) {
    PlugValueDisplay shadowed(kBox, nullptr, kPlugShadowText), plain(kBox, nullptr, 0);
    shadowed.setValue(8.0f);
    plain.setValue(8.0f);
    // The plain display tells where the text lies, so the shadow can be checked against it pixel
    // by pixel.
    auto s = drawn(&shadowed), p = drawn(&plain);
    int red = 0;
    for (int y = kBox.top; y < kBox.bottom; ++y)
        for (int x = kBox.left; x < kBox.right; ++x) {
            const uint32_t here = surfacePixel(s->surfaceBitmap(), x, y);
            // The text is on top of its shadow: where the plain display is white, this one must be
            // white too.
            if (surfacePixel(p->surfaceBitmap(), x, y) == 0xFFFFFFu) {
                EXPECT_EQ(here, 0xFFFFFFu);
            }
            if (here == 0xFF0000u) {
                ++red;
                // Each red pixel needs a text pixel one step up and to the left, which is what
                // places the shadow.
                EXPECT_EQ(surfacePixel(p->surfaceBitmap(), x - 1, y - 1), 0xFFFFFFu) << x << "," << y;
            }
        }
    // Without this the loop would also pass if no shadow were drawn.
    EXPECT_GT(red, 0);
    shadowed.setDirty(false);
    // Red is the colour already in use, so setting it changes nothing; a different colour makes
    // the control dirty.
    shadowed.setShadowColor(kPlugRed);
    EXPECT_FALSE(shadowed.isDirty());
    shadowed.setShadowColor(kPlugGreen);
    EXPECT_TRUE(shadowed.isDirty());
}

TEST_F(PlugTextControls, TypedTextEndsWithEnterAndTellsOnlyAChange) {
    auto* edit = place(new PlugTextEdit(kBox, &listener, 3, "", nullptr, 0));
    clickAt(50, 20);
    ASSERT_TRUE(edit->editWindow());
    EXPECT_EQ(frame->getFocusView(), edit);
    // The frame's focus view and the system's keyboard focus are separate things, and typing needs
    // both to be at the entry.
    EXPECT_EQ(win::focus_window(), edit->editWindow());
    win::script_text(soon(), "abc");
    ASSERT_TRUE(win::pump_until_idle());
    key(win::Vk::Return);
    EXPECT_FALSE(edit->editWindow());
    EXPECT_EQ(frame->getFocusView(), nullptr);
    char text[kPlugTextSize];
    edit->getText(text);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(listener.values.size(), 1u);
    EXPECT_FALSE(edit->isDirty());

    clickAt(50, 20);
    ASSERT_TRUE(edit->editWindow());
    // Made dirty by hand, so that a clean flag after Enter proves a redraw even though the
    // unchanged text is not reported.
    edit->setDirty(true);
    key(win::Vk::Return);
    EXPECT_EQ(listener.values.size(), 1u);
    EXPECT_FALSE(edit->isDirty());  // redrawn all the same
}

TEST_F(PlugTextControls, EntryKeepsAtMost255CharactersAndEndsOnAClickElsewhere) {
    auto* edit = place(new PlugTextEdit(kBox, &listener, 3, "start", nullptr, 0));
    clickAt(50, 20);
    ASSERT_TRUE(edit->editWindow());
    EXPECT_EQ(win::window_text(edit->editWindow()), "start");
    // The box's width() is 80, but its right edge counts as part of it, so the entry window is 81
    // pixels wide.
    EXPECT_EQ(win::window_rect(edit->editWindow()).width(), kBox.width() + 1);
    // Puts 300 characters into the window directly, so the cut to 255 is seen when the entry ends.
    win::set_window_text(edit->editWindow(), std::string(300, 'x'));
    // Lies outside the box, which ends the entry and takes over its text just as Enter does.
    clickAt(200, 200);
    EXPECT_FALSE(edit->editWindow());
    char text[kPlugTextSize];
    edit->getText(text);
    EXPECT_EQ(std::string(text), std::string(255, 'x'));
    EXPECT_EQ(listener.values.size(), 1u);
    edit->setDirty(false);
    // The text is a row of x at this point, so this is a change. Setting the same text again or
    // passing null leaves the control clean.
    edit->setText("start");
    EXPECT_TRUE(edit->isDirty());
    edit->setDirty(false);
    edit->setText("start");
    edit->setText(nullptr);
    EXPECT_FALSE(edit->isDirty());
}

TEST_F(PlugTextControls, PopupChoosesByIndexAndSkipsSeparators) {
    auto* popup = place(new PlugPopupMenu(kBox, &listener, 4, nullptr, nullptr, kPlugPopupCheckCurrent));
    popup->addEntry("One");
    popup->addEntry("-");
    popup->addEntry("Three");
    EXPECT_EQ(popup->getCurrent(), 0);
    // Index 1 is the separator and 3 is past the end; both are refused.
    EXPECT_FALSE(popup->setCurrent(1));
    EXPECT_FALSE(popup->setCurrent(3));
    // The rows run in order on one popup, so `told` is a running total and each row starts from
    // the entry chosen before. Two presses of Down go from One over the separator to Three, whose
    // index 2 still counts the separator. Escape leaves both value and total alone.
    const struct {
        std::vector<uint16_t> keys;
        float value;
        int32_t current;
        size_t told;
    } cases[] = {
        {{win::Vk::Down, win::Vk::Down, win::Vk::Return}, 2.0f, 2, 1},
        {{win::Vk::Down, win::Vk::Down, win::Vk::Return}, 2.0f, 2, 2},  // the same entry again still tells
        {{win::Vk::Escape}, 2.0f, 2, 2},
        {{win::Vk::Down, win::Vk::Return}, 0.0f, 0, 3},
    };
    for (const auto& c : cases) {
        // Click and keys are queued before the pump, because an open menu handles messages in a
        // loop of its own and the test gets control back after it has closed.
        uint32_t at = soon();
        win::script_click(at, {kittest::kHostX + 50, kittest::kHostY + 20});
        for (uint16_t k : c.keys) {
            at += 30;
            win::script_key(at, k, true);
            win::script_key(at + 5, k, false);
        }
        ASSERT_TRUE(win::pump_until_idle());
        EXPECT_EQ(popup->getValue(), c.value);
        EXPECT_EQ(popup->getCurrent(), c.current);
        EXPECT_EQ(listener.values.size(), c.told);
        EXPECT_EQ(frame->getFocusView(), nullptr);
    }
}

// What the frame window saw of the popup while it was open.
struct MenuSeen {
    // The procedure that was replaced; the messages are passed on to it.
    win::WndProc previous = nullptr;
    std::vector<uint32_t> states;  // per item, at WM_INITMENUPOPUP
    win::MenuId menu;
    win::Rect firstItem;           // screen rectangle of the first item, while shown
};
// Global because a window procedure gets no pointer of the test's.
MenuSeen g_seen;

intptr_t watchMenu(win::WinId w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    if (msg == win::Msg::InitMenuPopup) {
        // For this message the first parameter carries the menu's handle.
        const win::MenuId menu{uint32_t(wp)};
        g_seen.menu = menu;
        g_seen.states.clear();
        for (int i = 0; i < win::get_menu_item_count(menu); ++i)
            g_seen.states.push_back(win::get_menu_state(menu, uint32_t(i), win::Mf::ByPosition));
    }
    // The rectangle can be had only while the menu is on the screen, so it is asked for at
    // messages sent during that time. The first one found is kept.
    if ((msg == win::Msg::EnterIdle || msg == win::Msg::MenuSelect) && g_seen.firstItem.empty()) {
        win::Rect r;
        if (win::get_menu_item_rect({}, g_seen.menu, 0, &r)) g_seen.firstItem = r;
    }
    // Passed on in all cases, so the frame behaves as it would without the watcher.
    return win::call_window_proc(g_seen.previous, w, msg, wp, lp);
}

TEST_F(PlugTextControls, PopupOpensBelowOrAboveAndChecksTheCurrentEntry) {
    g_seen = {};
    g_seen.previous = win::set_window_proc(frame->systemWindow(), watchMenu);
    // The box runs from 10 to 30, so the menu's top is at 30 when it opens below the box and at 10
    // when it opens over its top.
    const struct {
        int32_t style;
        bool checked;
        int y;  // where the menu's top lies, frame coordinates
    } cases[] = {{kPlugPopupCheckCurrent, true, 30}, {kPlugPopupAtTop, false, 10}};
    int x = 10;
    for (const auto& c : cases) {
        auto* popup = place(new PlugPopupMenu({x, 10, x + 80, 30}, &listener, 4, nullptr, nullptr, c.style));
        popup->addEntry("One");
        popup->addEntry("-");
        popup->addEntry("Three");
        popup->setCurrent(2);
        // Forgets what the last popup left, which would otherwise satisfy the checks below even if
        // no menu opened.
        g_seen.states.clear();
        g_seen.firstItem = {};
        // Released away from the menu: a release over an item would choose it.
        uint32_t at = soon();
        win::script_move(at, {kittest::kHostX + x + 40, kittest::kHostY + 20});
        win::script_button(at + 1, 1, true);
        win::script_move(at + 10, {kittest::kHostX + 500, kittest::kHostY + 250});
        win::script_button(at + 20, 1, false);
        win::script_key(at + 40, win::Vk::Escape, true);
        win::script_key(at + 45, win::Vk::Escape, false);
        ASSERT_TRUE(win::pump_until_idle());
        ASSERT_EQ(g_seen.states.size(), 3u) << c.style;
        EXPECT_TRUE(g_seen.states[1] & win::Mf::Separator);
        EXPECT_EQ((g_seen.states[2] & win::Mf::Checked) != 0, c.checked) << c.style;
        EXPECT_FALSE(g_seen.states[0] & win::Mf::Checked);
        ASSERT_FALSE(g_seen.firstItem.empty()) << c.style;
        // The menu's first item lies just inside the menu's frame at the point it was opened at.
        EXPECT_GE(g_seen.firstItem.left - (kittest::kHostX + x), 0);
        // Up to 4 pixels are allowed for the menu's own border.
        EXPECT_LE(g_seen.firstItem.left - (kittest::kHostX + x), 4);
        EXPECT_GE(g_seen.firstItem.top - (kittest::kHostY + c.y), 0) << c.style;
        EXPECT_LE(g_seen.firstItem.top - (kittest::kHostY + c.y), 4) << c.style;
        EXPECT_EQ(popup->getCurrent(), 2);
        x += 100;
    }
    // Both menus were closed with Escape, and neither setting the current entry nor cancelling is
    // reported.
    EXPECT_TRUE(listener.values.empty());
}

TEST_F(PlugTextControls, PopupEntriesKeepTheCurrentOneInPlace) {
    PlugPopupMenu popup(kBox, nullptr, 0, nullptr, nullptr, 0);
    for (int i = 0; i < PlugPopupMenu::kMaxEntries; ++i) ASSERT_TRUE(popup.addEntry(std::to_string(i).c_str()));
    EXPECT_FALSE(popup.addEntry("one too many"));
    EXPECT_EQ(popup.entryCount(), PlugPopupMenu::kMaxEntries);
    popup.removeAllEntries();
    EXPECT_EQ(popup.getCurrent(), -1);

    char text[kPlugTextSize];
    popup.addEntry("a");
    popup.addEntry("b");
    // Inserting in front moves "a" from index 0 to 1, and the current index follows it, so the
    // choice stays on the same entry.
    ASSERT_TRUE(popup.addEntry("front", 0));
    EXPECT_EQ(popup.getCurrent(text), 1);
    EXPECT_STREQ(text, "a");
    // An index past the end appends, and a null text is stored as an empty one. The list is now
    // front, a, b and the empty entry at index 3.
    popup.addEntry(nullptr, 99);
    ASSERT_TRUE(popup.getEntry(3, text));
    EXPECT_STREQ(text, "");
    EXPECT_FALSE(popup.getEntry(4, text));
    // Removing an entry before the current one moves its index back from 1 to 0, again keeping
    // "a".
    EXPECT_TRUE(popup.removeEntry(0));
    EXPECT_EQ(popup.getCurrent(text), 0);
    EXPECT_STREQ(text, "a");
    EXPECT_FALSE(popup.removeEntry(7));

    PlugPopupMenu single(kBox, nullptr, 0, nullptr, nullptr, 0), empty(kBox, nullptr, 0, nullptr, nullptr, 0);
    single.addEntry("only");
    EXPECT_TRUE(single.removeEntry(0));
    // With its last entry gone the popup has no current one, and it must look just like a popup
    // that never had entries.
    EXPECT_EQ(single.getCurrent(), -1);
    EXPECT_EQ(pixels(drawn(&single).get(), kBox), pixels(drawn(&empty).get(), kBox));
}

}  // namespace
