// The text style dialog run on the headless desktop: what it opens with (size clamped, the
// font's place in the font list, the frame kind), its toggles and frame kind menu, and what OK
// and Cancel leave in the record.

#include <string>
#include <vector>
#include "editors/tests/part_editor_fixture.h"
#include "platform/win/win.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/timer.h"
#include "platform/win/painting/paint.h"
#include "platform/win/windows/desktop.h"
#include "platform/win/tests/fixture.h"
#include "score/text_style_dialog.h"
#include "shell/dialogs/dialog_items.h"
#include "shell/dialogs/dialogs.h"
#include "shell/drawing/fonts.h"
#include "shell/windows/child_windows.h"

namespace arrtest {
namespace {

namespace pw = plat::win;

// What the dialog showed when it opened, and the items the test presses in it (ids, or for the
// frame kind menu 750 + the kind chosen), then 1 (OK) or 2 (Cancel).
struct Script {
    int16_t font = 0, size = 0, frame = 0, bold = 0;
    int16_t fontCount = 0;
    int16_t firstFontIndex = 0;   // the list place of font number 1 while the dialog runs
    std::vector<int16_t> presses;
};
Script script;

void run_script(pw::WinId, uint32_t, uintptr_t id, uint32_t)
{
    pw::kill_timer({}, id);
    ChildWindow* d = modal_dialogs;
    if (d == nullptr)
        return;
    script.font = get_value(d, 20);
    script.size = get_value(d, 30);
    script.frame = get_value(d, 75);
    script.bold = get_value(d, 40);
    script.fontCount = installed_fonts.count;
    script.firstFontIndex = installed_index_for_font(1, installed_fonts.count);
    for (const int16_t press : script.presses) {
        int16_t item = press;
        if (press > 750) {
            set_value(d, 75, int16_t(press - 750));
            item = 75;
        }
        pw::post_message(d->window, pw::Msg::Command, uintptr_t(item), 0);
    }
}

// The dialog as it shows a style (the shot), then Cancel.
plat::gfx::GdiId shot{};
int16_t shotToggles[4] = {};
void take_shot(pw::WinId, uint32_t, uintptr_t id, uint32_t)
{
    pw::kill_timer({}, id);
    ChildWindow* d = modal_dialogs;
    if (d == nullptr)
        return;
    for (int i = 0; i < 4; ++i)
        shotToggles[i] = get_value(d, int16_t(40 + 10 * i));
    pw::update_window(d->window);
    shot = pw::grab_screen(pw::window_rect(d->window));
    pw::post_message(d->window, pw::Msg::Command, 2, 0);
}

class TextStyleDialog : public PartEditorTest {
protected:
    void SetUp() override
    {
        PartEditorTest::SetUp();
        // As the program does at its start: the owner-drawn items draw through the dialog items.
        install_dialog_item_links();
    }
    int16_t run(TextStyleWords* record, std::vector<int16_t> presses)
    {
        script = Script{};
        script.presses = std::move(presses);
        pw::set_timer({}, 0, 10, run_script);
        return edit_text_style(record);
    }
};

TEST_F(TextStyleDialog, OpensWithinItsLimitsAndOkKeepsOnlyOneFrameKind)
{
    TextStyleWords record{0, 200, 0x4000};
    // Boxed, then framed: only the framed bit stays.
    ASSERT_EQ(run(&record, {753, 752, 1}), 1);
    EXPECT_EQ(script.size, 120) << "size 200 opens as 120";
    EXPECT_EQ(script.frame, 3) << "boxed";
    ASSERT_GT(script.fontCount, 0);
    EXPECT_EQ(script.font, script.firstFontIndex) << "font 0 opens as the first font";
    EXPECT_EQ(record.size, 120);
    EXPECT_EQ(uint16_t(record.style), 0x8000);
    EXPECT_GE(record.font, 1);
    EXPECT_EQ(installed_fonts.count, 0) << "the font list is released";

    // A framed and boxed record opens framed; the toggles flip their bits.
    record = TextStyleWords{record.font, 12, int16_t(0xC000 | 0x8)};
    ASSERT_EQ(run(&record, {40, 60, 70, 1}), 1);
    EXPECT_EQ(script.frame, 2);
    EXPECT_EQ(script.size, 12);
    EXPECT_EQ(uint16_t(record.style), 0x8000 | 0x1 | 0x40);
    EXPECT_EQ(record.size, 12);
}

TEST_F(TextStyleDialog, CancelLeavesTheRecordAsItWas)
{
    TextStyleWords record{4, 200, 0x4};
    EXPECT_EQ(run(&record, {40, 752, 2}), 0);
    EXPECT_EQ(script.size, 120);
    EXPECT_EQ(script.bold, 0);
    EXPECT_EQ(record.font, 4);
    EXPECT_EQ(record.size, 200);
    EXPECT_EQ(record.style, 0x4);
    EXPECT_EQ(installed_fonts.count, 0);
}

// Bold italic, framed, 24 points: the toggles, the frame kind and the sample show it.
TEST_F(TextStyleDialog, ShowsTheStyleAndItsSample)
{
    // The first installed face, whatever font numbers earlier tests gave the faces.
    ASSERT_GT(build_installed_font_list(), 0);
    const int16_t first = font_number_for_installed(1);
    free_installed_font_list();
    ASSERT_GT(first, 0);
    TextStyleWords record{first, 24, int16_t(0x8000 | 0x1 | 0x4)};
    shot = {};
    pw::set_timer({}, 0, 300, take_shot);
    EXPECT_EQ(edit_text_style(&record), 0);
    EXPECT_EQ(std::vector<int16_t>(shotToggles, shotToggles + 4), (std::vector<int16_t>{1, 1, 0, 0})) << "bold, italic";
    wintest::expect_golden_bitmap(shot, "text_style_dialog.png");
}

}  // namespace
}  // namespace arrtest
