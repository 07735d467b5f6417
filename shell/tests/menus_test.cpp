// Menus of the classic layer: entries changed by command id and by position, popup menus laid
// out in columns with owner-drawn swatches and face names, opened at the mouse and tracked
// under scripted input, and the grouped popup.

#include <deque>
#include <functional>
#include <string>
#include <vector>
#include "platform/win/tests/fixture.h"
#include "services/memory.h"
#include "shell/commands/menus.h"
#include "shell/start/shell_state.h"
#include "shell/tests/popup_fixture.h"
#include "shell/windows/window_procs.h"

namespace menutest {
namespace {

using namespace popuptest;

// A popup call returns only when its menu has closed, so a test queues its steps with then()
// before the call and each step runs while the menu is up. Some step has to end the tracking with
// a click or escape(), or the call would not come back. Rectangles and states are read inside the
// steps, because the menu is gone afterwards.
class MenuTest : public PopupTest {
protected:
    // Where a client point of the drawing window lies on the screen.
    static pg::Point on_screen(int x, int y) { return {kLeft + x, kTop + y}; }
};

TEST_F(MenuTest, PopupInColumnsIsLaidOutRowByRowAndDrawsItsOwnerDrawnEntries)
{
    // The literal "\xDF" "Arial" is split because a hex escape takes every hex digit that follows;
    // written as one literal, the A would become part of the escape.
    const char* entries[] = {")Black", ")Maroon", "\xDF" "Arial", "!  Checked", "(Greyed", "(--- rule",
                             "Plain", ")Green", nullptr};
    // The columns are not an argument of popup_menu; it reads them from the shared popup_settings,
    // which have to be filled before each call.
    popup_settings.columns = 3;
    pw::Rect shown{};
    then([&] {
        const MenuId menu = open_menu();
        // Three rows of three: the array's rows go across the columns.
        std::vector<uint32_t> order;
        // The menu holds its items column by column, while ids number the array from 1. With three
        // rows, position 3 is the top of the second column and holds id 2, and position 1 is the
        // second row of the first column and holds id 4.
        for (int pos = 0; pos < pw::get_menu_item_count(menu); ++pos)
            order.push_back(pw::get_menu_item_id(menu, pos));
        EXPECT_EQ(order, (std::vector<uint32_t>{1, 4, 7, 2, 5, 8, 3, 6, 9}));
        // The rectangles confirm on the screen what the order of positions implies: ids 1, 2 and 3
        // share one row, and id 4 starts the next.
        EXPECT_EQ(entry_rect(menu, 1).top, entry_rect(menu, 2).top);
        EXPECT_EQ(entry_rect(menu, 2).top, entry_rect(menu, 3).top);
        EXPECT_LT(entry_rect(menu, 1).left, entry_rect(menu, 2).left);
        EXPECT_GT(entry_rect(menu, 4).top, entry_rect(menu, 1).top);
        // Marks: checked, greyed, separators (the "(---" entry and the empty slot).
        EXPECT_EQ(pw::get_menu_state(menu, 4, pw::Mf::ByCommand) & pw::Mf::Checked, pw::Mf::Checked);
        EXPECT_NE(pw::get_menu_state(menu, 5, pw::Mf::ByCommand) & pw::Mf::Grayed, 0u);
        EXPECT_NE(pw::get_menu_state(menu, 6, pw::Mf::ByCommand) & pw::Mf::Separator, 0u);
        // Only eight entries are passed, but three rows of three need nine slots, so the last slot
        // becomes a separator and still gets id 9.
        EXPECT_NE(pw::get_menu_state(menu, 9, pw::Mf::ByCommand) & pw::Mf::Separator, 0u);
        EXPECT_NE(pw::get_menu_state(menu, 1, pw::Mf::ByCommand) & pw::Mf::OwnerDraw, 0u);
        std::string text;
        // The stored text of "!  Checked" has lost the mark and both blanks after it.
        pw::get_menu_string(menu, 4, &text, pw::Mf::ByCommand);
        EXPECT_EQ(text, "Checked");
        // The rectangle is copied out here because the menu window no longer exists when
        // popup_menu returns.
        shown = open_menu_rect();
        wintest::expect_golden(shown, "popup_in_columns.png");
        escape();
    });
    // A popup closed without a choice answers -1, which keeps it apart from the ids, which start
    // at 1.
    EXPECT_EQ(popup_menu(entries, 8, 10, 20), -1);
    EXPECT_FALSE(pw::find_window(pw::kMenuClass, ""));
    // Without a current entry the menu opens just below the mouse.
    EXPECT_EQ(shown.left, kLeft + 10);
    // The point's y of 20 gives 21: the menu's top lies one pixel below the mouse, while its left
    // edge is at the mouse itself.
    EXPECT_EQ(shown.top, kTop + 21);
    // Every popup resets the settings; the dismissing click is swallowed.
    EXPECT_EQ(popup_settings.columns, 1);
    EXPECT_EQ(popup_settings.options, 1);
    EXPECT_EQ(activation_clicks, 1);
    EXPECT_EQ(modal_state, 0);
}

// Two steps are needed: the first scripts a mouse move on to entry 3, the second reads the pixels
// once the popup has handled that move and drawn the selection.
TEST_F(MenuTest, ASelectedSwatchIsDrawnOnTheSelectionColour)
{
    const char* entries[] = {"Plain", ")Black", ")Maroon"};
    uint32_t fill = 0, swatch = 0, plain_fill = 0;
    then([&] {
        const MenuId menu = open_menu();
        // The move is stamped 5 ms ahead, so it is still waiting when this step ends. Reading
        // colours here would find the entry not yet selected.
        pw::script_move(plat::clock_ms() + 5, centre(entry_rect(menu, 3)));
    });
    then([&] {
        const MenuId menu = open_menu();
        const pw::Rect r = entry_rect(menu, 3), other = entry_rect(menu, 2);
        // The surface's pixel is converted to the colour form of sys_color, so that the values can
        // be compared directly below.
        auto pixel = [](int x, int y) { return pg::color_of_pixel(pg::screen_surface().rgb(x, y)); };
        // Three pixels in from the right edge lies the bare background of the entry; nine pixels
        // in from the left lies inside its swatch. Both are taken at half height.
        fill = pixel(r.right - 3, (r.top + r.bottom) / 2);
        swatch = pixel(r.left + 9, (r.top + r.bottom) / 2);
        plain_fill = pixel(other.right - 3, (other.top + other.bottom) / 2);
        escape();
    });
    EXPECT_EQ(popup_menu(entries, 3, 10, 10), -1);
    EXPECT_EQ(fill, pg::sys_color(int(pg::SysColor::Highlight)));
    // Entry 2 is a swatch too but not selected, so its background must still be the menu colour.
    EXPECT_EQ(plain_fill, pg::sys_color(int(pg::SysColor::Menu)));
    EXPECT_EQ(swatch, 0x000080u);  // entry 1 of the default palette, the second swatch
}

TEST_F(MenuTest, AClickChoosesAnEntryOfThirtyInThreeColumns)
{
    std::vector<std::string> texts;
    for (int i = 0; i < 30; ++i)
        texts.push_back("Entry " + std::to_string(i + 1));
    // The pointers are collected only after all texts are in place. Growing the vector may move
    // the strings, and a c_str() taken earlier would then dangle.
    std::vector<const char*> entries;
    for (const std::string& t : texts)
        entries.push_back(t.c_str());
    popup_settings.columns = 3;
    int16_t modal_during = 0, state_during = 0;
    ChildWindow front;
    front.state = ChildWindow::kActive;
    // The list of document windows now points to a local object, so it has to be cleared before
    // this test ends.
    document_windows = &front;
    then([&] {
        state_during = front.state;
        const MenuId menu = open_menu();
        EXPECT_EQ(pw::get_menu_item_count(menu), 30);
        // Ten rows: entry 4 is the second row of the first column, entry 28 the tenth.
        EXPECT_EQ(pw::get_menu_item_id(menu, 1), 4u);
        EXPECT_EQ(pw::get_menu_item_id(menu, 9), 28u);
        // Position 10 is the top of the second column: ten rows fill positions 0 to 9, and the
        // first row runs 1, 2, 3 across.
        EXPECT_EQ(pw::get_menu_item_id(menu, 10), 2u);
        modal_during = modal_state;
        // Entry 14 is in the fifth row and second column, as 13 = 4 * 3 + 1.
        click(centre(entry_rect(menu, 14)));
    });
    EXPECT_EQ(popup_menu(entries.data(), 30, 5, 5), 14);
    // The modal state is 1 while the menu is tracked and must be back at 0 after the call, whether
    // an entry was chosen or not.
    EXPECT_EQ(modal_during, 1);
    EXPECT_EQ(activation_clicks, 0);  // only a dismissing click is swallowed
    // The front document window is not active while the menu is tracked, and is again after.
    document_windows = nullptr;
    EXPECT_EQ(state_during & ChildWindow::kActive, 0);
    EXPECT_EQ(front.state, ChildWindow::kActive);
    EXPECT_EQ(modal_state, 0);
}

TEST_F(MenuTest, BitmapEntriesTakeTheSizeOfTheirBitmaps)
{
    // The display context is needed only to make bitmaps of the screen's format, so it is deleted
    // before the popup opens.
    const pg::DcId screen = pg::dc_display();
    const pg::GdiId wide = pg::bitmap_compatible(screen, 40, 12), tall = pg::bitmap_compatible(screen, 16, 30);
    pg::dc_delete(screen);
    // With kPopupBitmapEntries the entry pointers are not texts: each carries the value of a
    // bitmap handle, and a null one stands for a separator.
    const char* entries[] = {reinterpret_cast<const char*>(uintptr_t(wide.v)), nullptr,
                             reinterpret_cast<const char*>(uintptr_t(tall.v))};
    popup_settings.options = kPopupBitmapEntries;
    then([&] {
        const MenuId menu = open_menu();
        // The rows follow the bitmaps' heights of 12 and 30 pixels, not the height of a text line.
        EXPECT_EQ(entry_rect(menu, 1).height(), 12);
        EXPECT_EQ(entry_rect(menu, 3).height(), 30);
        EXPECT_NE(pw::get_menu_state(menu, 2, pw::Mf::ByCommand) & pw::Mf::Separator, 0u);
        click(centre(entry_rect(menu, 3)));
    });
    EXPECT_EQ(popup_menu(entries, 3, 10, 10), 3);
    // The caller's bitmaps are kept.
    EXPECT_TRUE(pg::bitmap_size(wide).cx == 40 && pg::bitmap_size(tall).cy == 30);
    // The bitmaps stay the caller's, so the test has to delete them itself after the popup has
    // closed.
    pg::object_delete(wide);
    pg::object_delete(tall);
}

// These three form a set of memory hooks under which every allocation fails. no_release has
// nothing to give back, since no_memory never hands out a block.
void* no_memory(std::size_t) { return nullptr; }
void no_release(void*) {}
int64_t plenty() { return int64_t{1} << 30; }

TEST_F(MenuTest, WithoutMemoryForOwnerDrawnEntriesNothingOpensAndTheSettingsStay)
{
    // One owner-drawn entry is enough to make the popup need memory; the plain entry alone would
    // not show the failure.
    const char* entries[] = {"Plain", ")Swatch"};
    popup_settings.columns = 2;
    const MemoryHooks refusing{no_memory, no_release, plenty};
    const MemoryHooks* previous = set_memory_hooks(&refusing);
    const int16_t answer = popup_menu(entries, 2, 10, 10);
    // The former hooks return before the first check, so that later code can allocate again and
    // nothing keeps a pointer to the local set.
    set_memory_hooks(previous);
    // The answer 0 means that no menu opened, unlike the -1 of a menu that was opened and
    // dismissed.
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(popup_settings.columns, 2);
    EXPECT_EQ(modal_state, 0);
    EXPECT_FALSE(pw::find_window(pw::kMenuClass, ""));
    // The failed call left the two columns set, so they are reset here and do not reach the next
    // popup.
    reset_popup_settings();
}

TEST_F(MenuTest, AFullDrawingTargetStackIsLeftAsItWas)
{
    // Filling the stack to kDrawTargetDepth makes the push inside popup_menu the one that is
    // refused.
    while (draw_target_depth() < kDrawTargetDepth)
        push_draw_target();
    // The target is set after the pushes, so the check below can tell whether the popup gave back
    // the target that was current when it was called.
    set_draw_target(window_);
    const char* entries[] = {"One"};
    then([] { escape(); });
    EXPECT_EQ(popup_menu(entries, 1, 10, 10), -1);
    // The refused push is not matched by a pop that would take a caller's target.
    EXPECT_EQ(draw_target_depth(), kDrawTargetDepth);
    EXPECT_EQ(current_draw_window, window_);
    // The refusal is reported in one box and the menu still opens. This has to be an ASSERT,
    // because the next line reads the first element.
    ASSERT_EQ(shown_boxes().size(), 1u);
    EXPECT_EQ(shown_boxes()[0].text, "Too many nested drawing targets.");
    // The stack is emptied and the window selected again, so that the fixture's end finds the
    // usual drawing target.
    while (draw_target_depth() > 0)
        pop_draw_target();
    set_draw_target(window_);
}

TEST_F(MenuTest, TheCurrentEntryOpensUnderTheMouse)
{
    const char* entries[] = {"One", "Two", "Three", "Four", "Five", "Six"};
    // The request puts point, entries and settings into one structure: point (20, 90), six
    // entries, entry 5 current.
    const PopupRequest request{20, 90, 6, entries, 1, 5, 1};
    then([&] {
        const MenuId menu = open_menu();
        const pw::Rect five = entry_rect(menu, 5);
        // The mouse (one pixel below the point) lies in entry 5; one column is not moved sideways.
        const pg::Point mouse = on_screen(20, 91);
        EXPECT_LE(five.top, mouse.y);
        EXPECT_GT(five.bottom, mouse.y);
        EXPECT_EQ(open_menu_rect().left, mouse.x);
        // The click comes after the position checks because it closes the menu, and five was
        // measured while it was open.
        click(centre(five));
    });
    EXPECT_EQ(popup_menu_from_request(request), 5);
    // A request's current entry goes through the shared settings too, and is back at 0 after the
    // call.
    EXPECT_EQ(popup_settings.current_entry, 0);
}

TEST_F(MenuTest, InColumnsTheCurrentEntrysRowOpensAtTheMouseAndOtherColumnsShiftLeft)
{
    // 30 entries in 3 columns give 10 rows; swatches in the lower rows (taller than text rows)
    // make the popup owner-drawn.
    std::vector<std::string> texts;
    // The swatches fall on i = 20, 24 and 28, which are entries 21, 25 and 29 in the 7th, 9th and
    // 10th rows. The rows of the tested entries hold text only, so an offset that took all rows as
    // equally high would still have to fit these.
    for (int i = 0; i < 30; ++i)
        texts.push_back(i >= 18 && i % 4 == 0 ? ")Colour " + std::to_string(i) : "Line " + std::to_string(i + 1));
    std::vector<const char*> entries;
    for (const std::string& t : texts)
        entries.push_back(t.c_str());
    struct Case {
        int16_t current;
        bool first_column;  // (current - 1) mod 3 == 0: no move sideways
    };
    // Counting from 0, entry 4 is at row 1, column 0; entry 5 at row 1, column 1; entry 15 at row
    // 4, column 2; and entry 16 at row 5, column 0.
    for (const Case c : {Case{4, true}, Case{5, false}, Case{15, false}, Case{16, true}}) {
        SCOPED_TRACE(c.current);
        // Both settings are written on every pass because each popup resets them.
        popup_settings.columns = 3;
        popup_settings.current_entry = c.current;
        then([&] {
            const MenuId menu = open_menu();
            const pw::Rect entry = entry_rect(menu, uint32_t(c.current));
            const pg::Point mouse = on_screen(150, 120);
            EXPECT_EQ(entry_rect(menu, 13).top, entry_rect(menu, 15).top);  // row 5 across
            EXPECT_LE(entry.top, mouse.y + 1);
            EXPECT_GT(entry.bottom, mouse.y + 1);
            // For entries 5 and 15 the check asks only that the menu starts more than one entry
            // width to the left of the mouse; the exact distance is left open.
            if (c.first_column)
                EXPECT_EQ(open_menu_rect().left, mouse.x);
            else  // moved by its column and once more
                EXPECT_LT(open_menu_rect().left, mouse.x - (entry.right - entry.left));
            click(centre(entry));
        });
        EXPECT_EQ(popup_menu(entries.data(), 30, 150, 120), c.current);
        EXPECT_EQ(popup_settings.columns, 1);
    }
}

TEST_F(MenuTest, ATooTallListBreaksIntoColumnsAndDropsTheCurrentEntry)
{
    std::vector<std::string> texts;
    for (int i = 0; i < 60; ++i)
        texts.push_back("Line " + std::to_string(i + 1));
    std::vector<const char*> entries;
    for (const std::string& t : texts)
        entries.push_back(t.c_str());
    // Entry 50 would be opened under the mouse if the list fitted into one column.
    popup_settings.current_entry = 50;
    pw::Rect shown{};
    then([&] {
        const MenuId menu = open_menu();
        const pw::Rect first = entry_rect(menu, 1), last = entry_rect(menu, 60);
        // The columns setting is still 1 here; the break comes from the height of sixty lines
        // alone.
        EXPECT_GT(last.left, first.left);   // a further column
        shown = open_menu_rect();
        escape();
    });
    EXPECT_EQ(popup_menu(entries.data(), 60, 10, 10), -1);
    // The current entry is dropped: the menu opens below the mouse, not above it.
    EXPECT_EQ(shown.top, kTop + 11);
}

TEST_F(MenuTest, EntriesAreSetByCommandIdAndByPosition)
{
    const MenuId bar = pw::create_menu();
    const MenuId file = pw::create_popup_menu(), edit = pw::create_popup_menu();
    append_menu_entry(file, 101, false, "Open");
    append_menu_entry(edit, 201, false, "Undo");
    // A null text makes the entry a separator. It still takes a position, so Cut is at position 2
    // and Copy at position 3 of this menu.
    append_menu_entry(edit, 0, false, nullptr);
    append_menu_entry(edit, 202, false, "Cut");
    append_menu_entry(edit, 203, false, "Copy");
    // The true argument starts a new column at this entry, which shows as the MenuBarBreak state.
    append_menu_entry(edit, 204, true, "Paste");
    // For an entry that opens a submenu, the id argument carries the raw value of the submenu's
    // handle.
    pw::append_menu(bar, pw::Mf::Popup, file.v, "File");
    pw::append_menu(bar, pw::Mf::Popup, edit.v, "Edit");
    pw::append_menu(bar, pw::Mf::Popup, pw::create_popup_menu().v, "View");
    EXPECT_EQ(get_sub_menu(bar, int16_t(1)), edit);
    EXPECT_NE(pw::get_menu_state(edit, 1, pw::Mf::ByPosition) & pw::Mf::Separator, 0u);
    EXPECT_NE(pw::get_menu_state(edit, 204, pw::Mf::ByCommand) & pw::Mf::MenuBarBreak, 0u);

    // Text by id keeps the entry's state; reading it stops at 35 characters.
    check_menu_item(bar, 202, true);
    dis_menuitem(bar, 202, 1);
    // The id is searched through the bar's submenus, so the bar can be passed for an entry of
    // edit. The text has 41 characters, which lets the read below show its limit of 35.
    EXPECT_NE(set_menu_item_text(bar, 202, "Cut Everything That Is Selected Right Now"), 0);
    char buffer[64];
    get_menu_item_text(bar, 202, buffer);
    EXPECT_STREQ(buffer, "Cut Everything That Is Selected Rig");
    const uint32_t state = pw::get_menu_state(bar, 202, pw::Mf::ByCommand);
    EXPECT_NE(state & pw::Mf::Checked, 0u);
    EXPECT_NE(state & pw::Mf::Grayed, 0u);
    // An empty menu handle is refused with 0.
    EXPECT_EQ(set_menu_item_text(MenuId{}, 202, "x"), 0);
    check_menu_item(bar, 202, false);
    dis_menuitem(bar, 202, 0);
    EXPECT_EQ(pw::get_menu_state(bar, 202, pw::Mf::ByCommand) & (pw::Mf::Checked | pw::Mf::Grayed), 0u);

    // 0x8183: entry 3 of the bar's menu at position 1, or position 2 while a document window
    // is maximised; bit 0x80 clear does nothing.
    dis_menuitem(bar, int16_t(0x8183), 1);
    // In bits, 0x8183 is the top bit, which the plain ids above lack, then menu position 1, the
    // flag 0x80 and entry position 3, which is Copy.
    EXPECT_NE(pw::get_menu_state(edit, 3, pw::Mf::ByPosition) & pw::Mf::Grayed, 0u);
    dis_menuitem(bar, int16_t(0x8183), 0);
    ChildWindow maximised;
    maximised.state = ChildWindow::kMaximised;
    document_windows = &maximised;
    // With a maximised document window the 1 in 0x8181 means bar position 2, the empty View menu,
    // so the entry at position 1 of edit must stay as it was.
    dis_menuitem(bar, int16_t(0x8181), 1);
    // The link is cleared at once: the calls below count on unshifted positions, and the window is
    // a local object.
    document_windows = nullptr;
    EXPECT_EQ(pw::get_menu_state(edit, 1, pw::Mf::ByPosition) & pw::Mf::Grayed, 0u);
    EXPECT_EQ(dis_menuitem(bar, int16_t(0x8103), 1), 0);
    EXPECT_EQ(pw::get_menu_state(edit, 3, pw::Mf::ByPosition) & pw::Mf::Grayed, 0u);

    // Submenus by handle.
    EXPECT_EQ(dis_popupmenuitem(bar, edit, 1), 0);
    EXPECT_NE(pw::get_menu_state(bar, 1, pw::Mf::ByPosition) & pw::Mf::Grayed, 0u);
    const MenuId stray = pw::create_popup_menu();
    // A menu that is not on the bar is answered with -1 when greyed and with 0 when removed, and
    // the bar is left alone.
    EXPECT_EQ(dis_popupmenuitem(bar, stray, 1), -1);
    EXPECT_EQ(remove_submenu(bar, stray), 0);
    const MenuId tools = pw::create_popup_menu();
    insert_submenu(bar, 1, tools, "Tools", false);
    EXPECT_EQ(pw::get_sub_menu(bar, 1), tools);
    const MenuId sort = pw::create_popup_menu();
    // With true the place is given by command id: Sort goes in front of Copy (203), at position 3
    // of edit. With false, as for Tools, it is a position on the bar.
    insert_submenu(bar, 203, sort, "Sort", true);
    EXPECT_EQ(pw::get_sub_menu(edit, 3), sort);
    // Removing a submenu also destroys its handle, so tools must not be used again; Edit moves
    // back to position 1.
    EXPECT_EQ(remove_submenu(bar, tools), 1);
    EXPECT_FALSE(pw::is_menu(tools));
    EXPECT_EQ(pw::get_sub_menu(bar, 1), edit);

    // Separators, deleting by id and by position.
    insert_menu_separator(bar, 101);
    // The separator goes in front of the entry with the given id, so it takes position 0 and Open
    // moves to 1.
    EXPECT_NE(pw::get_menu_state(file, 0, pw::Mf::ByPosition) & pw::Mf::Separator, 0u);
    delete_menu_command(bar, 101);
    EXPECT_EQ(pw::get_menu_state(bar, 101, pw::Mf::ByCommand), pw::kNotFound);
    // Position 2 is View at this point, since Tools is gone again; File and Edit remain.
    delete_menu_position(bar, 2);
    EXPECT_EQ(pw::get_menu_item_count(bar), 2);
    ::destroy_menu(bar);
    EXPECT_FALSE(pw::is_menu(edit));
    // Destroying the bar took its submenus along, but stray was never attached and needs a call of
    // its own.
    pw::destroy_menu(stray);
}

TEST(MenuMarks, AreParsedFromTheFirstCharacter)
{
    struct Case {
        const char* text;
        const char* shown;
        bool greyed, checked;
    } cases[] = {
        {"(Off", "Off", true, false},
        {"!On", "On", false, true},
        {" Indented", "Indented", false, false},
        {"  Two", " Two", false, false},
        {"Plain", "Plain", false, false},
    };
    for (const Case& c : cases) {
        // Both flags start true, so a false result shows that the parser writes them even when
        // there is no mark.
        bool greyed = true, checked = true;
        // A single leading blank counts as an empty mark and is dropped; a second one belongs to
        // the text.
        EXPECT_STREQ(parse_menu_mark(c.text, &greyed, &checked), c.shown) << c.text;
        EXPECT_EQ(greyed, c.greyed) << c.text;
        EXPECT_EQ(checked, c.checked) << c.text;
    }
}

// Groups: "Strings" (2 entries), an empty "-" (a separator), "(Off" (greyed, no entries),
// "Plain" (no entries) and "Drums" (1 entry).
int16_t group_size(int16_t g) { return int16_t(g == 0 ? 2 : g == 4 ? 1 : 0); }
// The arrays are static, so the returned pointers stay valid while the menu is built. There is no
// range check: g has to be 0 to 4.
const char* group_title(int16_t g)
{
    static const char* titles[] = {"Strings", "-", "(Off", "Plain", "Drums"};
    return titles[g];
}
// The index runs through all groups in order: 0 and 1 belong to "Strings", 2 is the single entry
// of "Drums".
const char* entry_text(int16_t e)
{
    static const char* texts[] = {"Violin", "(Cello", "Kit"};
    return texts[e];
}

TEST_F(MenuTest, GroupedPopupNumbersEntriesAndTitlesInOrder)
{
    // Five groups with three entries in all, each described by a callback.
    const GroupedPopup groups{5, 3, group_size, group_title, entry_text};
    int16_t selection = 7;  // outside 0 .. 2: reset to 0
    then([&] {
        const MenuId top = open_menu();
        ASSERT_EQ(pw::get_menu_item_count(top), 5);
        const MenuId strings = pw::get_sub_menu(top, 0);
        EXPECT_EQ(pw::get_menu_item_id(strings, 0), 1u);
        EXPECT_EQ(pw::get_menu_item_id(strings, 1), 2u);
        EXPECT_NE(pw::get_menu_state(strings, 2, pw::Mf::ByCommand) & pw::Mf::Grayed, 0u);
        EXPECT_NE(pw::get_menu_state(top, 1, pw::Mf::ByPosition) & pw::Mf::Separator, 0u);
        EXPECT_NE(pw::get_menu_state(top, 4, pw::Mf::ByCommand) & pw::Mf::Grayed, 0u);
        // Ids are given in reading order to entries, separators and titles without entries: Violin
        // 1, Cello 2, the separator 3, Off 4, Plain 5, Kit 6. Titles that open a submenu take
        // none.
        EXPECT_EQ(pw::get_menu_item_id(top, 3), 5u);   // the separator used id 3
        EXPECT_EQ(pw::get_menu_item_id(pw::get_sub_menu(top, 4), 0), 6u);
        // Plain has no entries, so its title is itself a choice and answers its own id.
        click(centre(entry_rect(top, 5)));
    });
    EXPECT_EQ(grouped_popup_menu(10, 10, &selection, groups), 5);
    EXPECT_EQ(selection, 5);

    then([] { escape(); });
    selection = 1;
    EXPECT_EQ(grouped_popup_menu(10, 10, &selection, groups), 0);
    // A dismissed popup answers 0 and leaves the caller's selection untouched.
    EXPECT_EQ(selection, 1);
    EXPECT_EQ(modal_state, 0);

    // Without one of the callbacks the call answers 0 before any menu opens, which is why no step
    // is queued for it.
    const GroupedPopup missing{5, 3, group_size, nullptr, entry_text};
    EXPECT_EQ(grouped_popup_menu(10, 10, &selection, missing), 0);
}

}  // namespace
}  // namespace menutest
