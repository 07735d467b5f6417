// The "LISTBOX" and "COMBOBOX" classes as a dialog template names them: the classic messages
// and the notifications their parent gets.
#include <gtest/gtest.h>

#include <vector>

#include "platform/win/controls/list_controls.h"
#include "platform/win/tests/dialog_fixture.h"
#include "platform/win/win.h"

namespace {

using namespace plat::win;
using namespace wintest;

// Filled by note_proc and emptied by make() before the dialog exists, so a test sees what arrived
// since its own dialog was created.
std::vector<std::pair<int, int>> g_notes;   // (control id, notification)

intptr_t note_proc(WinId, uint32_t msg, uintptr_t wp, intptr_t)
{
    // Msg::Command packs two values into wp: the control id in the low 16 bits and the
    // notification in the high 16. A new choice in the combo box arrives as (Cbn::SelChange << 16)
    // | 10 and is stored as {10, Cbn::SelChange}.
    if (msg == Msg::Command) g_notes.emplace_back(static_cast<int>(wp & 0xFFFF), static_cast<int>(wp >> 16));
    return msg == Msg::InitDialog ? 1 : 0;
}

class ListControls : public DialogTest {
protected:
    // Builds a dialog with combo box 10 above list box 20. The failure check is an EXPECT because
    // ASSERT macros can't be used in a function that returns a value.
    WinId make()
    {
        g_notes.clear();
        plat::res::DialogTemplate t = make_template(Style::Popup | Style::Caption, 160, 100);
        add_control(t, plat::res::ResName(uint16_t{plat::res::ControlClass::ComboBox}), "", 10, 0x3 | Style::TabStop, 4, 4, 80,
                    60);
        add_control(t, plat::res::ResName(uint16_t{plat::res::ControlClass::ListBox}), "", 20, Style::TabStop, 4, 30, 80, 50);
        const WinId dlg = create_dialog_indirect({}, t, {}, note_proc, 0);
        EXPECT_TRUE(dlg);
        return dlg;
    }
};

TEST_F(ListControls, TheComboBoxKeepsTextsAndTellsItsParentOfANewChoice)
{
    const WinId dlg = make();
    ASSERT_EQ(class_name(dlg_item(dlg, 10)), kComboBoxClass);
    for (const char* rate : {"44100", "48000", "96000"}) send_dlg_item_message(dlg, 10, Cb::AddString, 0, reinterpret_cast<intptr_t>(rate));
    EXPECT_EQ(send_dlg_item_message(dlg, 10, Cb::GetCount, 0, 0), 3);
    // Adding entries selects none of them, and -1 stands for no choice.
    EXPECT_EQ(send_dlg_item_message(dlg, 10, Cb::GetCurSel, 0, 0), -1);
    send_dlg_item_message(dlg, 10, Cb::SetCurSel, 1, 0);
    EXPECT_TRUE(g_notes.empty()) << "setting the choice tells nobody";
    char text[16] = {};
    // The result is the text's length without its terminator: 5 for "48000", so 6 of the 16 bytes
    // are used.
    EXPECT_EQ(send_dlg_item_message(dlg, 10, Cb::GetLbText, 1, reinterpret_cast<intptr_t>(text)), 5);
    EXPECT_STREQ(text, "48000");
    // The closed box's Down key takes the next entry and tells the dialog.
    set_focus(dlg_item(dlg, 10));
    // The key is only scripted here; run_dialog_for takes it in the dialog's own loop. The choice
    // moves from 1 to 2, and exactly one notification must follow.
    key_at(soon(), Vk::Down);
    run_dialog_for(dlg, 100);
    EXPECT_EQ(send_dlg_item_message(dlg, 10, Cb::GetCurSel, 0, 0), 2);
    EXPECT_EQ(g_notes, (std::vector<std::pair<int, int>>{{10, Cbn::SelChange}}));
    destroy_window(dlg);
}

TEST_F(ListControls, TheListBoxShowsPlainTextsWithTheClassicMessages)
{
    const WinId dlg = make();
    const WinId list = dlg_item(dlg, 20);
    ASSERT_EQ(class_name(list), kListBoxClass);
    // Lb::AddString answers the index of the new entry, hence 0 and then 1.
    EXPECT_EQ(send_dlg_item_message(dlg, 20, Lb::AddString, 0, reinterpret_cast<intptr_t>("Wave Driver")), 0);
    EXPECT_EQ(send_dlg_item_message(dlg, 20, Lb::AddString, 0, reinterpret_cast<intptr_t>("Loop Driver")), 1);
    EXPECT_EQ(send_dlg_item_message(dlg, 20, Lb::GetCount, 0, 0), 2);
    EXPECT_EQ(send_dlg_item_message(dlg, 20, Lb::SetCurSel, 1, 0), 1);
    EXPECT_EQ(send_dlg_item_message(dlg, 20, Lb::GetCurSel, 0, 0), 1);
    EXPECT_EQ(send_dlg_item_message(dlg, 20, Lb::GetTextLen, 1, 0), 11);
    // Two entries have the indices 0 and 1, so 2 is the first one out of range.
    EXPECT_EQ(send_dlg_item_message(dlg, 20, Lb::GetTextLen, 2, 0), -1) << "no such entry";
    EXPECT_EQ(file_list_items(list)[0].folder, false);
    // Emptying the list must drop the selection as well; otherwise index 1 would outlive its
    // entry.
    send_dlg_item_message(dlg, 20, Lb::ResetContent, 0, 0);
    EXPECT_EQ(send_dlg_item_message(dlg, 20, Lb::GetCount, 0, 0), 0);
    EXPECT_EQ(send_dlg_item_message(dlg, 20, Lb::GetCurSel, 0, 0), -1);
    destroy_window(dlg);
}

struct DrawnEntry {
    uint32_t type, id, item, state;
    Rect rect;
    // Comparing whole vectors of entries needs this; it takes in the four numbers and the
    // rectangle.
    friend bool operator==(const DrawnEntry&, const DrawnEntry&) = default;
};
std::vector<DrawnEntry> g_drawn;

intptr_t drawing_proc(WinId, uint32_t msg, uintptr_t, intptr_t lp)
{
    if (msg == Msg::DrawItem) {
        const auto* d = reinterpret_cast<const DrawItemStruct*>(lp);
        // Masking the state with Ods::Selected keeps other state bits, such as focus, out of the
        // comparison.
        g_drawn.push_back({d->ctl_type, d->ctl_id, d->item_id, d->item_state & Ods::Selected, d->item_rect});
        return 1;
    }
    return msg == Msg::InitDialog ? 1 : 0;
}

TEST_F(ListControls, AnOwnerDrawnListBoxLetsItsParentDrawEachVisibleEntry)
{
    // Style::Visible matters here, unlike in make(): the test depends on the list really being
    // painted.
    plat::res::DialogTemplate t = make_template(Style::Popup | Style::Caption | Style::Visible, 160, 100);
    // Three entries of 16 pixels each, two of which fit.
    add_control(t, plat::res::ResName(uint16_t{plat::res::ControlClass::ListBox}), "", 20, Lbs::OwnerDrawFixed, 4, 4, 80,
                20);
    const WinId dlg = create_dialog_indirect({}, t, {}, drawing_proc, 0);
    ASSERT_TRUE(dlg);
    const WinId list = dlg_item(dlg, 20);
    for (const char* port : {"Out A", "Out B", "Out C"}) send_message(list, Lb::AddString, 0, reinterpret_cast<intptr_t>(port));
    send_message(list, Lb::SetCurSel, 1, 0);
    // Three entries need 3 * 16 = 48 pixels, so a lower client area proves that the third can't
    // fit whole.
    ASSERT_LT(client_rect(list).bottom, 48);
    // Drops what was drawn while the list was created, filled and given its selection, leaving the
    // one full repaint below to be compared.
    g_drawn.clear();
    invalidate_rect(list, nullptr, true);
    run_dialog_for(dlg, 50);
    const int width = client_rect(list).right;
    // Entries come from the top down, each 16 high and as wide as the client area. Entry 2 would
    // start at y = 32 and must not be asked for.
    EXPECT_EQ(g_drawn, (std::vector<DrawnEntry>{{Odt::ListBox, 20, 0, 0, {0, 0, width, 16}},
                                                {Odt::ListBox, 20, 1, Ods::Selected, {0, 16, width, 32}}}));
    EXPECT_EQ(send_message(list, Lb::GetItemHeight, 0, 0), 16);
    EXPECT_EQ(send_message(list, Lb::GetTopIndex, 0, 0), 0);
    destroy_window(dlg);
}

} // namespace
