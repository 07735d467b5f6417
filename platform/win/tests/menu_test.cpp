// Menus as data: handles, building and changing items, loading from resources, the system
// menu's items and the layout of menu bars in the frame.

#include "platform/base/module.h"
#include "platform/gfx/gfx.h"
#include "platform/res/menu.h"
#include "platform/win/menus/menu.h"
#include "platform/win/menus/menu_layout.h"
#include "platform/win/tests/fixture.h"

namespace wintest {
namespace {

using namespace plat::win;

class MenuTest : public DesktopTest {
protected:
    // File (Open, Save, separator, Recent > (One, Two)), Edit (Cut).
    void build() {
        // Creates four separate menus and links them by handle. The tests rely on the ids: 1xx in
        // File, 2xx in Edit and 3xx in Recent, which is two levels below the bar.
        bar_ = create_menu();
        file_ = create_popup_menu();
        recent_ = create_popup_menu();
        edit_ = create_popup_menu();
        ASSERT_TRUE(append_menu(recent_, Mf::String, 301, "One"));
        ASSERT_TRUE(append_menu(recent_, Mf::String | Mf::Checked, 302, "Two"));
        ASSERT_TRUE(append_menu(file_, Mf::String, 101, "&Open...\tCtrl+O"));
        ASSERT_TRUE(append_menu(file_, Mf::String | Mf::Grayed, 102, "&Save"));
        ASSERT_TRUE(append_menu(file_, Mf::Separator, 0));
        // For a popup the id argument carries the handle of the sub-menu. From then on the
        // sub-menu belongs to the menu holding it and is destroyed along with it.
        ASSERT_TRUE(append_menu(file_, Mf::Popup, recent_.v, "&Recent"));
        ASSERT_TRUE(append_menu(edit_, Mf::String, 201, "Cu&t"));
        ASSERT_TRUE(append_menu(bar_, Mf::Popup, file_.v, "&File"));
        ASSERT_TRUE(append_menu(bar_, Mf::Popup, edit_.v, "&Edit"));
    }
    MenuId bar_, file_, recent_, edit_;
};

TEST_F(MenuTest, ItemsAnswerTheirIdsStatesAndTexts) {
    build();
    EXPECT_EQ(get_menu_item_count(bar_), 2);
    EXPECT_EQ(get_menu_item_count(file_), 4);
    // An unknown handle answers -1, which keeps it apart from an empty menu with its 0 items.
    EXPECT_EQ(get_menu_item_count(MenuId{12345}), -1);
    EXPECT_EQ(get_sub_menu(bar_, 0), file_);
    EXPECT_EQ(get_sub_menu(file_, 3), recent_);
    // A plain command has no sub-menu, so the handle is empty.
    EXPECT_FALSE(get_sub_menu(file_, 0));
    EXPECT_EQ(get_menu_item_id(file_, 1), 102u);
    EXPECT_EQ(get_menu_item_id(file_, 3), kNotFound);  // a popup
    EXPECT_EQ(get_menu_item_id(file_, 9), kNotFound);
    // A popup's state carries its item count in the high byte.
    EXPECT_EQ(get_menu_state(file_, 3, Mf::ByPosition), Mf::Popup | (2u << 8));
    EXPECT_EQ(get_menu_state(file_, 2, Mf::ByPosition), Mf::Separator);
    EXPECT_EQ(get_menu_state(bar_, 102, Mf::ByCommand), Mf::Grayed);  // found in a sub-menu
    EXPECT_EQ(get_menu_state(bar_, 302, Mf::ByCommand), Mf::Checked);  // two levels down
    EXPECT_EQ(get_menu_state(bar_, 999, Mf::ByCommand), kNotFound);
    std::string text;
    // 8 characters of label, the tab and 6 characters of keys make 15. The ampersand and the tab
    // count like any other character.
    EXPECT_EQ(get_menu_string(bar_, 101, &text, Mf::ByCommand), 15);
    EXPECT_EQ(text, "&Open...\tCtrl+O");
    EXPECT_EQ(get_menu_string(bar_, 1, &text, Mf::ByPosition), 5);
    EXPECT_EQ(text, "&Edit");
    // An id that isn't found gives length 0.
    EXPECT_EQ(get_menu_string(bar_, 999, &text, Mf::ByCommand), 0);
}

TEST_F(MenuTest, ATabOrABackspaceSplitsTheLabelFromTheKeys) {
    // Measures a popup with a single item. Each call makes and destroys its own menu, so no
    // earlier text can affect the size.
    const auto size_of = [](const char* text) {
        const MenuId popup = create_popup_menu();
        EXPECT_TRUE(append_menu(popup, Mf::String, 217, text));
        const Size size = menu_detail::layout_popup(popup, {});
        destroy_menu(popup);
        return std::pair{size.cx, size.cy};
    };
    const auto tab = size_of("&MIDI Mixer\tCtrl+Y");
    // The size must be identical, which holds only if the backspace also starts the key column
    // instead of being measured as part of the label.
    EXPECT_EQ(size_of("&MIDI Mixer\bCtrl+Y"), tab);
    EXPECT_NE(size_of("&MIDI Mixer\bCtrl+YY"), tab) << "the keys are measured";
    EXPECT_NE(size_of("&MIDI Mixer"), tab);
}

TEST_F(MenuTest, EnableAndCheckAnswerThePreviousState) {
    build();
    struct Case {
        uint32_t item, flags, want_before;
    };
    // By command through the sub-menus, and by position.
    const Case enables[] = {
        {102, Mf::Enabled, Mf::Grayed},    {102, Mf::Disabled, Mf::Enabled}, {102, Mf::Grayed, Mf::Disabled},
        {301, Mf::Grayed, Mf::Enabled},    {0, Mf::ByPosition | Mf::Grayed, Mf::Enabled},
        {999, Mf::Grayed, kNotFound},      {7, Mf::ByPosition | Mf::Grayed, kNotFound},
    };
    // The order of the rows matters: each call answers the state that the row before left. Item
    // 102 starts grayed and goes through enabled and disabled back to grayed.
    for (const Case& c : enables)
        EXPECT_EQ(enable_menu_item(c.flags & Mf::ByPosition ? file_ : bar_, c.item, c.flags), c.want_before)
            << c.item << " " << c.flags;
    // Open was grayed by position and 301 by id; both changes must have reached the items
    // themselves.
    EXPECT_EQ(get_menu_state(file_, 0, Mf::ByPosition), Mf::Grayed);
    EXPECT_EQ(get_menu_state(bar_, 301, Mf::ByCommand), Mf::Grayed);

    EXPECT_EQ(check_menu_item(bar_, 302, Mf::Unchecked), Mf::Checked);
    EXPECT_EQ(check_menu_item(bar_, 302, Mf::Checked), Mf::Unchecked);
    // Position 0 in Recent is item 301, grayed by the table above, so it now carries both flags.
    EXPECT_EQ(check_menu_item(recent_, 0, Mf::ByPosition | Mf::Checked), Mf::Unchecked);
    EXPECT_EQ(check_menu_item(bar_, 999, Mf::Checked), kNotFound);
    // A check leaves the enable state alone and the reverse.
    EXPECT_EQ(get_menu_state(bar_, 301, Mf::ByCommand), Mf::Grayed | Mf::Checked);

    // Radio items: one checked in the range, the others cleared.
    ASSERT_TRUE(check_menu_radio_item(recent_, 301, 302, 302, Mf::ByCommand));
    EXPECT_EQ(get_menu_state(recent_, 301, Mf::ByCommand) & Mf::Checked, 0u);
    MenuItemInfo info;
    // The mask names the fields to be filled in. Both are needed here, as the check is part of the
    // state and the round mark part of the type.
    info.mask = Miim::Type | Miim::State;
    ASSERT_TRUE(get_menu_item_info(recent_, 302, false, &info));
    EXPECT_EQ(info.state & Mfs::Checked, Mfs::Checked);
    EXPECT_EQ(info.type & Mft::RadioCheck, Mft::RadioCheck);
    // The item to check lies outside the range 301 to 302, so the call fails.
    EXPECT_FALSE(check_menu_radio_item(recent_, 301, 302, 999, Mf::ByCommand));
}

TEST_F(MenuTest, DeleteDestroysAPopupAndRemoveKeepsIt) {
    build();
    // Position 3 is the Recent popup. Removing takes the item out but leaves its menu alive, so
    // the same handle can be attached again below.
    ASSERT_TRUE(remove_menu(file_, 3, Mf::ByPosition));
    EXPECT_TRUE(is_menu(recent_));
    EXPECT_EQ(get_menu_item_count(file_), 3);
    EXPECT_EQ(get_menu_state(bar_, 301, Mf::ByCommand), kNotFound);  // no longer reachable
    ASSERT_TRUE(append_menu(file_, Mf::Popup, recent_.v, "&Recent"));
    // Deleting the same item takes the sub-menu with it.
    ASSERT_TRUE(delete_menu(file_, 3, Mf::ByPosition));
    EXPECT_FALSE(is_menu(recent_));
    // By command in a sub-menu.
    ASSERT_TRUE(delete_menu(bar_, 201, Mf::ByCommand));
    EXPECT_EQ(get_menu_item_count(edit_), 0);
    // The item went with the first call, so the same id is no longer found.
    EXPECT_FALSE(delete_menu(bar_, 201, Mf::ByCommand));
    EXPECT_FALSE(remove_menu(bar_, 5, Mf::ByPosition));
    // Destroying a bar destroys every popup below it.
    ASSERT_TRUE(destroy_menu(bar_));
    EXPECT_FALSE(is_menu(bar_));
    EXPECT_FALSE(is_menu(file_));
    EXPECT_FALSE(is_menu(edit_));
    // The handle is already dead, so a second destroy reports failure instead of doing anything.
    EXPECT_FALSE(destroy_menu(bar_));
}

TEST_F(MenuTest, InsertModifyAndItemInfo) {
    build();
    // Before an item found by command in a sub-menu, and by position; past the end appends.
    ASSERT_TRUE(insert_menu(bar_, 102, Mf::ByCommand | Mf::String, 150, "Save &As"));
    EXPECT_EQ(get_menu_item_id(file_, 1), 150u);
    // The insertion at the front moves the rest along: New, Open, Save As, Save, the separator and
    // Recent are now at positions 0 to 5. The later calls by position depend on this.
    ASSERT_TRUE(insert_menu(file_, 0, Mf::ByPosition | Mf::String, 100, "&New"));
    EXPECT_EQ(get_menu_item_id(file_, 0), 100u);
    ASSERT_TRUE(insert_menu(file_, 99, Mf::ByPosition | Mf::String, 199, "E&xit"));
    EXPECT_EQ(get_menu_item_id(file_, get_menu_item_count(file_) - 1), 199u);
    // A position past the end appends, but an id that isn't found is an error.
    EXPECT_FALSE(insert_menu(file_, 4242, Mf::ByCommand | Mf::String, 1, "x"));

    // Replaces id, text and state together, so the item must be looked up as 151 from here on.
    ASSERT_TRUE(modify_menu(bar_, 150, Mf::ByCommand | Mf::String | Mf::Checked, 151, "Save a &Copy"));
    std::string text;
    get_menu_string(bar_, 151, &text, Mf::ByCommand);
    EXPECT_EQ(text, "Save a &Copy");
    EXPECT_EQ(get_menu_state(bar_, 151, Mf::ByCommand), Mf::Checked);
    // Replacing a popup item by a command destroys the popup.
    ASSERT_TRUE(modify_menu(file_, 5, Mf::ByPosition | Mf::String, 160, "Plain"));
    EXPECT_FALSE(is_menu(recent_));

    // The item-info record, with owner-drawn items and their data.
    MenuItemInfo in;
    in.mask = Miim::Type | Miim::Id | Miim::Data | Miim::State;
    in.type = Mft::OwnerDraw;
    in.id = 500;
    in.data = 0xABCD;
    in.state = Mfs::Checked;
    // The third argument says how the second is meant: true for a position, false for an id.
    ASSERT_TRUE(insert_menu_item(edit_, 0, true, in));
    MenuItemInfo out;
    // Asks for the sub-menu too, which wasn't set on insertion and must come back empty.
    out.mask = Miim::Type | Miim::Id | Miim::Data | Miim::State | Miim::SubMenu;
    ASSERT_TRUE(get_menu_item_info(edit_, 0, true, &out));
    EXPECT_EQ(out.type, Mft::OwnerDraw);
    EXPECT_EQ(out.id, 500u);
    EXPECT_EQ(out.data, 0xABCDu);
    EXPECT_EQ(out.state, Mfs::Checked);
    EXPECT_FALSE(out.sub_menu);
    MenuItemInfo change;
    // With just the type in the mask, id 500 and the other fields of the item stay as they are.
    // The text goes along with the type.
    change.mask = Miim::Type;
    change.type = Mft::String;
    change.text = "Paste";
    // The id is searched for from the bar, though the item sits in the Edit menu.
    ASSERT_TRUE(set_menu_item_info(bar_, 500, false, change));
    get_menu_string(edit_, 0, &text, Mf::ByPosition);
    EXPECT_EQ(text, "Paste");
    EXPECT_FALSE(get_menu_item_info(edit_, 77, true, &out));

    // Default items: one per menu.
    ASSERT_TRUE(set_menu_default_item(file_, 100, false));
    // Position 2 holds the item changed to 151 above. Making it the default has to clear the flag
    // on item 100.
    ASSERT_TRUE(set_menu_default_item(file_, 2, true));
    EXPECT_EQ(get_menu_default_item(file_, false), 151u);
    EXPECT_EQ(get_menu_state(file_, 100, Mf::ByCommand) & Mf::Default, 0u);
}

TEST_F(MenuTest, APopupCannotHoldItselfOrItsParent) {
    build();
    // Each of the three must be refused: a menu inside itself, the bar below its own grandchild,
    // and a handle that names no menu.
    EXPECT_FALSE(append_menu(file_, Mf::Popup, file_.v, "Self"));
    EXPECT_FALSE(append_menu(recent_, Mf::Popup, bar_.v, "Loop"));
    EXPECT_FALSE(append_menu(file_, Mf::Popup, 0xDEAD, "Dead"));
    // A refused append leaves no half-made item behind.
    EXPECT_EQ(get_menu_item_count(recent_), 2);
    ASSERT_TRUE(destroy_menu(bar_));  // would not end with a cycle
}

TEST_F(MenuTest, LoadsFromAModulesResources) {
    plat::res::Menu tpl;
    // The fields are flags, id, text and children. The children are added before the item goes
    // into the template, because push_back stores a copy.
    plat::res::MenuItem file{plat::res::MenuFlag::Popup, 0, "&File", {}};
    file.children.push_back({0, 40001, "&Open", {}});
    file.children.push_back({plat::res::MenuFlag::Separator, 0, "", {}});
    file.children.push_back({plat::res::MenuFlag::Grayed, 40002, "E&xit", {}});
    tpl.items.push_back(file);
    tpl.items.push_back({0, 40010, "&Help", {}});
    plat::res::Builder b;
    // Takes the template the whole way a real module's menu goes: encoded, built into resource
    // bytes, read back as a container and attached to a module.
    ASSERT_TRUE(b.add(plat::res::ResType::Menu, "MAIN", 0, *plat::res::encode_menu(tpl)));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(b.build(&bytes));
    plat::test::VirtualModule vm;
    vm.name = "menures.dll";
    ASSERT_EQ(plat::res::Container::from_bytes(bytes, &vm.resources), plat::res::Status::Ok);
    // The module is moved into the registry, so vm isn't used after this.
    ASSERT_TRUE(plat::test::register_virtual_module(std::move(vm)));
    const plat::ModuleRef mod = plat::load_module("menures.dll");
    ASSERT_TRUE(mod);

    // Asks in small letters for the resource stored as "MAIN": names are matched without regard to
    // case.
    const MenuId m = load_menu(mod, "main");
    ASSERT_TRUE(m);
    EXPECT_EQ(get_menu_item_count(m), 2);
    const MenuId sub = get_sub_menu(m, 0);
    ASSERT_TRUE(sub);
    EXPECT_EQ(get_menu_item_count(sub), 3);
    EXPECT_EQ(get_menu_state(m, 40002, Mf::ByCommand), Mf::Grayed);
    EXPECT_EQ(get_menu_state(sub, 1, Mf::ByPosition), Mf::Separator);
    EXPECT_EQ(get_menu_item_id(m, 1), 40010u);
    // Reset first, so the error read below can only come from the failed load.
    plat::set_last_error(plat::Error::Success);
    EXPECT_FALSE(load_menu(mod, "OTHER"));
    EXPECT_EQ(plat::last_error(), plat::Error::ResourceDataNotFound);
    // Released in reverse order: the menu, then the reference to the module, then the module's
    // registration.
    destroy_menu(m);
    plat::free_module(mod);
    plat::test::unregister_virtual_module("menures.dll");
}

TEST_F(MenuTest, TheSystemMenuIsAPerWindowCopy) {
    const WinId a = top("A", 10, 10, 200, 150);
    const WinId b = top("B", 250, 10, 200, 150);
    const MenuId ma = get_system_menu(a, false);
    ASSERT_TRUE(ma);
    struct Want {
        uint32_t id;
        const char* text;
    };
    // An id of 0 marks the separator; the loop then checks the item's state instead of its id.
    const Want classic[] = {{Sc::Restore, "&Restore"}, {Sc::Move, "&Move"},        {Sc::Size, "&Size"},
                            {Sc::Minimize, "Mi&nimize"}, {Sc::Maximize, "Ma&ximize"}, {0, ""},
                            {Sc::Close, "&Close\tAlt+F4"}};
    ASSERT_EQ(get_menu_item_count(ma), 7);
    for (int i = 0; i < 7; ++i) {
        std::string text;
        get_menu_string(ma, static_cast<uint32_t>(i), &text, Mf::ByPosition);
        EXPECT_EQ(text, classic[i].text);
        if (classic[i].id) EXPECT_EQ(get_menu_item_id(ma, i), classic[i].id);
        else EXPECT_EQ(get_menu_state(ma, static_cast<uint32_t>(i), Mf::ByPosition), Mf::Separator);
    }
    EXPECT_EQ(get_system_menu(a, false), ma);  // the same copy again
    // Changes the copy belonging to a. That b still has 7 items shows the two don't share one
    // menu.
    ASSERT_TRUE(append_menu(ma, Mf::String, 16, "&Program command"));
    EXPECT_EQ(get_menu_item_count(get_system_menu(b, false)), 7);  // others keep theirs
    // Reverting destroys the changed copy and returns an empty handle; the next request makes a
    // fresh one with the 7 standard items.
    EXPECT_FALSE(get_system_menu(a, true));  // revert drops the copy
    EXPECT_FALSE(is_menu(ma));
    EXPECT_EQ(get_menu_item_count(get_system_menu(a, false)), 7);
    // No system menu without the style.
    EXPECT_FALSE(get_system_menu(top("Plain", 10, 200, 100, 80, Style::Popup | Style::Visible), false));
}

TEST_F(MenuTest, ABarThatWrapsGrowsTheFrame) {
    const WinId w = top("Bar", 20, 20, 400, 200);
    const Rect plain = client_rect(w);
    const MenuId bar = create_menu();
    for (int i = 0; i < 8; ++i) append_menu(bar, Mf::String, 10 + i, "&Window" + std::to_string(i));
    ASSERT_TRUE(set_menu(w, bar));
    EXPECT_EQ(get_menu(w), bar);
    ASSERT_TRUE(pump_until_idle());
    Rect first, last;
    ASSERT_TRUE(get_menu_item_rect(w, bar, 0, &first));
    ASSERT_TRUE(get_menu_item_rect(w, bar, 7, &last));
    // Rows are one menu height apart, so the distance between the first and last item gives their
    // number: a last item one height lower means 1 + 1 = 2 rows.
    const int rows = (last.top - first.top) / metric(Metric::CyMenu) + 1;
    EXPECT_GT(rows, 1);
    // The bar belongs to the frame, so each row is taken from the client area's height.
    EXPECT_EQ(client_rect(w).bottom, plain.bottom - rows * metric(Metric::CyMenu));
    // The screen place of the bar: below the caption.
    const Rect wr = window_rect(w);
    // The 4 here and below is the width of the window's border on each side; the bar starts inside
    // it.
    EXPECT_EQ(first.left, wr.left + 4);
    EXPECT_EQ(first.top, wr.top + 4 + metric(Metric::CyCaption));
    // A point just inside the last item's corner finds that item, although it is on a later row; a
    // point outside the window gives -1.
    EXPECT_EQ(menu_item_from_point(w, bar, {last.left + 2, last.top + 2}), 7);
    EXPECT_EQ(menu_item_from_point(w, bar, {wr.left - 5, wr.top}), -1);

    // A wider window needs one row only; a help item goes to the right end.
    set_window_pos(w, {}, 0, 0, 1000, 200, Swp::NoMove | Swp::NoZOrder);
    append_menu(bar, Mf::String | Mf::Help, 99, "&Help");
    // Needed after changing a bar that is already on a window: it brings the frame up to date with
    // the new item before the rectangles are read.
    draw_menu_bar(w);
    // The height of 200 less both borders, the caption and a single menu row.
    EXPECT_EQ(client_rect(w).bottom, 200 - 4 - 4 - metric(Metric::CyCaption) - metric(Metric::CyMenu));
    Rect help;
    ASSERT_TRUE(get_menu_item_rect(w, bar, 8, &help));
    EXPECT_EQ(help.right, window_rect(w).right - 4);
    // Taking the bar away gives the whole client back.
    ASSERT_TRUE(set_menu(w, {}));
    EXPECT_EQ(client_rect(w).bottom, 200 - 4 - 4 - metric(Metric::CyCaption));
    // A handle that names no menu is refused.
    EXPECT_FALSE(set_menu(w, MenuId{4242}));
}

}  // namespace
}  // namespace wintest
