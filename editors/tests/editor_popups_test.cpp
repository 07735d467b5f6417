// The grid and quantise popups over the shell's popup menus under scripted clicks: their
// entries in three columns and the index each entry stands for.

#include <gtest/gtest.h>

#include <string>
#include "editors/arrangement_view.h"
#include "editors/track_list.h"
#include "editors/parteditor/editor_resources.h"
#include "shell/dialogs/snap_grid.h"
#include "shell/tests/popup_fixture.h"

namespace {

using namespace popuptest;

class QuantisePopup : public PopupTest {
protected:
    // The index the popup answers when its entry is clicked (0: dismissed).
    int16_t choose(uint32_t entry)
    {
        then([entry] {
            const MenuId menu = open_menu();
            EXPECT_EQ(pw::get_menu_item_count(menu), kSnapEntries);
            if (entry == 0)
                escape();
            else
                click(centre(entry_rect(menu, entry)));
        });
        return quantise_popup(10, 10);
    }
};

TEST_F(QuantisePopup, EachEntryGivesItsSnapIndexAndTheFirstTwoBothGiveOne)
{
    struct Case {
        uint32_t entry;
        int16_t index;
    } cases[] = {{1, 1}, {2, 1}, {3, 2}, {4, 3}, {11, 10}, {24, 23}, {0, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(choose(c.entry), c.index) << "entry " << c.entry;
}

TEST_F(QuantisePopup, EachGridEntryGivesItsGridIndex)
{
    // Entry (1-based) and the index; 0 dismisses the popup.
    const struct { uint32_t entry; int16_t index; const char* text; } cases[] = {
        {1, 0, nullptr}, {2, 0, nullptr}, {3, 1, nullptr}, {4, 2, "2pp"}, {9, 7, "7pp"},
        {10, 8, "64T"}, {21, 19, "8."}, {30, 28, "1."}, {0, -2, nullptr}};
    for (const auto& c : cases) {
        then([&c] {
            const MenuId menu = open_menu();
            EXPECT_EQ(pw::get_menu_item_count(menu), 30);
            if (c.text != nullptr) {
                std::string text;
                pw::get_menu_string(menu, c.entry, &text, pw::Mf::ByCommand);
                EXPECT_EQ(text, c.text);
            }
            if (c.entry == 0)
                escape();
            else
                click(centre(entry_rect(menu, c.entry)));
        });
        EXPECT_EQ(grid_popup(10, 10), c.index) << "entry " << c.entry;
    }
}

TEST_F(QuantisePopup, TheEntriesStandInThreeColumnsUnderTheirSnapNames)
{
    then([] {
        const MenuId menu = open_menu();
        // Eight rows, laid out row by row: entry 4 is the second row of the first column, and
        // the second column starts with entry 2.
        EXPECT_EQ(pw::get_menu_item_id(menu, 1), 4u);
        EXPECT_EQ(pw::get_menu_item_id(menu, 8), 2u);
        std::string text;
        pw::get_menu_string(menu, 4, &text, pw::Mf::ByCommand);
        EXPECT_EQ(text, "64T") << "the snap name without its leading blank";
        escape();
    });
    EXPECT_EQ(quantise_popup(10, 10), -1);
}

TEST_F(QuantisePopup, TheInfoLinesQuantiseFieldTakesTheChosenIndex)
{
    reset_track_list_links();
    ChildWindow window{};
    window.window = frame_window;
    window.width = 300;
    window.height = 200;
    ArrangementView view{};
    view.window = &window;
    view.infoRect = {-1, -1, 301, 16};
    view.quantiseIndex = 10;
    window.args[0] = int16_t(view.infoRect.left + 320);  // inside the quantise field
    then([] { click(centre(entry_rect(open_menu(), 5))); });
    info_line_mouse_down(&view);
    EXPECT_EQ(view.quantiseIndex, 4);
    then([] { escape(); });
    info_line_mouse_down(&view);
    EXPECT_EQ(view.quantiseIndex, 4) << "a dismissed popup keeps the value";
}

}  // namespace
