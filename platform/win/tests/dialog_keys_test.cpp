// The keyboard interface of dialogs: what each key does for each kind of focus control.

#include <optional>

#include "platform/win/windows/beep.h"
#include "platform/win/controls/edit.h"
#include "platform/win/tests/dialog_fixture.h"

namespace wintest {
namespace {

using namespace plat::win;
namespace res = plat::res;

// Presses scripted keys against real dialogs, then checks where the focus is, which command ids
// the dialog got and what the focus control saw. Most controls are of the fixture's class, which
// answers WM_GETDLGCODE with a code chosen per id and logs its messages. Keys are scripted for
// moments of the virtual clock and take effect only when a loop runs, so a test scripts first,
// pumps next and looks last. The command list and the control log are shared statics, so they have
// to be emptied before the step they are meant to judge.
std::vector<uintptr_t>& commands() {
    static std::vector<uintptr_t> v;
    return v;
}

// Keeps only the control id from the low word of wParam. The 1 for WM_INITDIALOG lets the dialog
// manager place the focus itself, and the 0 for the rest leaves each message to the default
// handling.
intptr_t recording_proc(WinId, uint32_t msg, uintptr_t wp, intptr_t) {
    if (msg == Msg::Command) commands().push_back(low_word(wp));
    return msg == Msg::InitDialog ? 1 : 0;
}

// The numbers do not give the tab order. That is the order of the add_control calls in make: 101,
// 106, 107, 102, 103, 104, 105.
enum : uint16_t { kFocus = 101, kSix = 106, kSeven = 107, kBeta = 102, kGamma = 103, kFour = 104, kDelta = 105 };

class DialogKeys : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        commands().clear();
        // Beeps are counted across tests, so the count has to start from zero for the test that
        // expects exactly one.
        clear_beeps();
    }

    // The dialog of the key table: one group of three (the middle one without tab stop, the
    // last disabled), a label and the control it names, a disabled tab stop, another group.
    WinId make(intptr_t focus_code) {
        // The codes are set before the controls exist, so a question asked during creation already
        // gets the chosen answer. Beta answers as a label and Gamma as a control that can select
        // its text.
        ctl_codes()[kFocus] = focus_code;
        ctl_codes()[kBeta] = Dlgc::Static;
        ctl_codes()[kGamma] = Dlgc::HasSetSel;
        res::DialogTemplate t = make_template(Style::Popup | Style::Visible, 200, 120);
        // The Group style opens a group that runs to the next control with that style: one, six
        // and seven; then Beta, Gamma and four; then Delta alone.
        add_control(t, kCtlClass, "one", kFocus, Style::TabStop | Style::Group, 4, 4);
        add_control(t, kCtlClass, "six", kSix, 0, 4, 18);
        add_control(t, kCtlClass, "seven", kSeven, Style::Disabled, 4, 32);
        add_control(t, kCtlClass, "&Beta", kBeta, Style::Group, 60, 4);
        add_control(t, kCtlClass, "&Gamma", kGamma, Style::TabStop, 60, 18);
        add_control(t, kCtlClass, "four", kFour, Style::TabStop | Style::Disabled, 60, 32);
        add_control(t, kCtlClass, "&Delta", kDelta, Style::TabStop | Style::Group, 60, 46);
        const WinId dlg = create_dialog_indirect({}, t, {}, recording_proc, 0);
        // The key table assumes that this control has the focus at the start, so a wrong start is
        // reported here.
        EXPECT_EQ(focus_window(), dlg_item(dlg, kFocus));
        // Drops what creation logged, so that the log holds only what the keys cause.
        ctl_log().clear();
        return dlg;
    }

    static int focus_id() { return dlg_ctrl_id(focus_window()); }
};

struct KeyCase {
    const char* what;
    intptr_t code;                   // WM_GETDLGCODE of the focus control
    std::vector<uint16_t> keys;      // pressed in turn; Shift and Alt stay down until the end
    int focus;                       // the focus afterwards
    std::vector<uintptr_t> command;  // WM_COMMAND ids the dialog got
    uint32_t to_control;             // a message the focus control must have got (0: none of its keys)
};

TEST_F(DialogKeys, EachKeyForEachKindOfFocusControl) {
    const uint32_t none = 0;
    // The results follow from the layout in make. Tab from 101 passes 106, 107 and 102 and stops
    // at 103. Up from 101 wraps to the end of its group, passes the disabled 107 and stops at 106.
    // Shift+Tab wraps to 105.
    const KeyCase cases[] = {
        {"Tab skips controls without tab stop and disabled ones", 0, {Vk::Tab}, kGamma, {}, none},
        {"Shift+Tab wraps to the last tab stop", 0, {Vk::Shift, Vk::Tab}, kDelta, {}, none},
        {"a control that wants Tab keeps it", Dlgc::WantTab, {Vk::Tab}, kFocus, {}, Msg::KeyDown},
        {"Down moves within the group", 0, {Vk::Down}, kSix, {}, none},
        {"Up wraps within the group past the disabled one", 0, {Vk::Up}, kSix, {}, none},
        {"a control that wants arrows keeps them", Dlgc::WantArrows, {Vk::Right}, kFocus, {}, Msg::KeyDown},
        {"Enter without default button is IDOK", 0, {Vk::Return}, kFocus, {Id::Ok}, none},
        {"Escape is IDCANCEL", 0, {Vk::Escape}, kFocus, {Id::Cancel}, none},
        {"a control that wants all keys keeps Enter", Dlgc::WantAllKeys, {Vk::Return}, kFocus, {}, Msg::KeyDown},
        {"... and Escape", Dlgc::WantMessage, {Vk::Escape}, kFocus, {}, Msg::KeyDown},
        {"... and Tab", Dlgc::WantAllKeys, {Vk::Tab}, kFocus, {}, Msg::KeyDown},
        {"a letter goes to its mnemonic", 0, {'G'}, kGamma, {}, none},
        {"a label's mnemonic goes to the control after it", 0, {'B'}, kGamma, {}, none},
        {"a control that wants characters keeps letters", Dlgc::WantChars, {'D'}, kFocus, {}, Msg::Char},
        {"Alt+letter goes to the mnemonic anyway", Dlgc::WantChars, {Vk::Menu, 'D'}, kDelta, {}, none},
        {"a letter without mnemonic goes to the control", 0, {'Z'}, kFocus, {}, Msg::Char},
    };
    for (const KeyCase& k : cases) {
        commands().clear();
        // A fresh dialog for each row, destroyed at its end, so no focus or key state of the
        // dialog carries over.
        const WinId dlg = make(k.code);
        // Keys are 5 ms apart. For Shift+Tab, Shift goes down at t, Tab goes down at t+5 and up at
        // t+6, and Shift comes up at t+10, so it is held over the whole Tab press.
        uint32_t t = soon();
        std::vector<uint16_t> held;
        for (uint16_t vk : k.keys) {
            if (vk == Vk::Shift || vk == Vk::Menu) {
                script_key(t, vk, true);
                held.push_back(vk);
            } else {
                key_at(t, vk);
            }
            t += 5;
        }
        for (uint16_t vk : held) script_key(t++, vk, false);
        run_dialog_for(dlg, 40);
        EXPECT_EQ(focus_id(), k.focus) << k.what;
        EXPECT_EQ(commands(), k.command) << k.what;
        // Key-downs of letters and modifiers always reach the control; only their meaning differs.
        const uint16_t key = k.keys.back();
        // Consulted only by rows whose expected message is none: true if the focus control got a
        // character or the key-down of the last key, unless that key is a letter.
        bool keys_reached = false;
        for (const CtlLog& l : ctl_log())
            if (l.id == kFocus && (l.msg == Msg::Char || (l.msg == Msg::KeyDown && l.wp == key && !(key >= 'A' && key <= 'Z'))))
                keys_reached = true;
        // A row that names a message demands it in the log; a row with none demands that the key
        // was used up before it reached the control.
        if (k.to_control) EXPECT_TRUE(ctl_got(kFocus, k.to_control)) << k.what;
        else EXPECT_FALSE(keys_reached) << k.what;
        destroy_window(dlg);
    }
}

TEST_F(DialogKeys, KeyboardFocusMovesSelectTheWholeTextOfEditLikeControls) {
    const WinId dlg = make(0);
    key_at(soon(), Vk::Tab);
    run_dialog_for(dlg, 20);
    ASSERT_EQ(focus_id(), kGamma);
    // The loop overwrites the flag, so the last EM_SETSEL to Gamma decides; 0 and -1 are the range
    // that selects the whole text.
    bool select_all = false;
    for (const CtlLog& l : ctl_log())
        if (l.id == kGamma && l.msg == Em::SetSel) select_all = l.wp == 0 && l.lp == -1;
    EXPECT_TRUE(select_all);
    // Every key is asked about first, with the key in wParam and the message in lParam.
    bool asked = false;
    for (const CtlLog& l : ctl_log())
        if (l.id == kFocus && l.msg == Msg::GetDlgCode && l.wp == Vk::Tab) asked = l.about == Msg::KeyDown;
    EXPECT_TRUE(asked);
}

TEST_F(DialogKeys, EnterTakesTheDefaultButtonOrTheFocusedPushButton) {
    res::DialogTemplate t = make_template(Style::Popup | Style::Visible, 200, 60);
    add_control(t, kCtlClass, "", 50, Style::TabStop, 4, 4);
    add_control(t, res::ControlClass::Button, "&Save", 60, Bs::PushButton | Style::TabStop, 4, 30, 40, 14);
    add_control(t, res::ControlClass::Button, "Keep", 61, Bs::PushButton | Style::TabStop, 50, 30, 40, 14);
    add_control(t, res::ControlClass::Button, "&Check", 62, Bs::AutoCheckBox | Style::TabStop, 100, 30, 60, 14);
    const WinId dlg = create_dialog_indirect({}, t, {}, recording_proc, 0);
    ASSERT_TRUE(dlg);
    // No button of the template is a default push button, so the default id is set by message.
    send_message(dlg, Dm::SetDefId, 61, 0);
    key_at(soon(), Vk::Return);
    run_dialog_for(dlg, 20);
    EXPECT_EQ(commands(), std::vector<uintptr_t>{61});

    // A focused push button takes Enter itself.
    commands().clear();
    // The default id is still 61 here, so getting 60 shows that the focused button goes before it.
    dlg_set_focus(dlg, dlg_item(dlg, 60));
    key_at(soon(), Vk::Return);
    run_dialog_for(dlg, 20);
    EXPECT_EQ(commands(), std::vector<uintptr_t>{60});

    // A disabled default button beeps instead.
    commands().clear();
    dlg_set_focus(dlg, dlg_item(dlg, 50));
    enable_window(dlg_item(dlg, 61), false);
    key_at(soon(), Vk::Return);
    run_dialog_for(dlg, 20);
    EXPECT_TRUE(commands().empty());
    // Exactly one beep also shows that the two earlier presses of Enter, which found a usable
    // button, made none.
    EXPECT_EQ(beep_count(BeepType::Ok), 1u);

    // Mnemonics click push buttons and toggle check boxes.
    commands().clear();
    key_at(soon(), 'S');
    run_dialog_for(dlg, 20);
    EXPECT_EQ(commands(), std::vector<uintptr_t>{60});
    // Goes back to the plain control, so that the mnemonic has to move the focus to the check box.
    dlg_set_focus(dlg, dlg_item(dlg, 50));
    // Cleared after the focus change, so that only what the letter causes is counted.
    commands().clear();
    key_at(soon(), 'C');
    run_dialog_for(dlg, 20);
    EXPECT_EQ(focus_window(), dlg_item(dlg, 62));
    EXPECT_EQ(is_dlg_button_checked(dlg, 62), 1);
    EXPECT_EQ(commands(), std::vector<uintptr_t>{62});
}

// The one-line text popup: Enter closes as control 1 and Escape as control 2, and the edit
// field starts with its whole text selected, so typing replaces it.
TEST_F(DialogKeys, AnEditFieldLeavesEnterAndEscapeToTheDialog) {
    // Static so that the procedure below can reach it without a capture; only a lambda without
    // captures converts to a plain function pointer.
    static std::string typed;
    const auto proc = [](WinId d, uint32_t msg, uintptr_t wp, intptr_t) -> intptr_t {
        if (msg == Msg::InitDialog) {
            set_dlg_item_text(d, 5555, "old name");
            return 1;
        }
        if (msg == Msg::Command && (low_word(wp) == Id::Ok || low_word(wp) == Id::Cancel)) {
            // The text is read before end_dialog, while the edit field certainly still exists, and
            // for both ids, so Escape reports what was typed as well.
            typed = dlg_item_text(d, 5555);
            end_dialog(d, low_word(wp));
            return 1;
        }
        return 0;
    };
    res::DialogTemplate t = make_template(Style::Popup | Style::Border, 80, 12, "Helv");
    add_control(t, res::ControlClass::Edit, "", 5555, Style::TabStop | Es::AutoHScroll, 0, 0, 80, 12);
    const WinId owner = top("Owner", 0, 0, 400, 300);

    // The input is scripted beforehand because the modal call does not return until the dialog
    // ends. The text is due before Enter.
    script_text(soon(20), "new");
    key_at(soon(40), Vk::Return);
    EXPECT_EQ(dialog_box_indirect({}, t, owner, proc, 0), Id::Ok);
    EXPECT_EQ(typed, "new");

    // The second dialog starts again with the old name, so getting just the new word shows the
    // selection was replaced this time too.
    script_text(soon(20), "other");
    key_at(soon(40), Vk::Escape);
    EXPECT_EQ(dialog_box_indirect({}, t, owner, proc, 0), Id::Cancel);
    EXPECT_EQ(typed, "other");
    EXPECT_TRUE(is_enabled(owner));
}

TEST_F(DialogKeys, MessagesOfOtherWindowsAreNotTheDialogs) {
    const WinId dlg = make(0);
    const WinId other = top("Other", 400, 400, 100, 100);
    // A message built by hand, with no key pressed, so that only its target window differs between
    // the calls.
    Message m{other, Msg::KeyDown, Vk::Return, 0, 0, {}};
    EXPECT_FALSE(is_dialog_message(dlg, m));
    m.win = dlg_item(dlg, kFocus);
    EXPECT_FALSE(is_dialog_message({}, m));
    EXPECT_TRUE(is_dialog_message(dlg, m));
    // A single command shows that the two refused calls had no effect and that the accepted one
    // turned Enter into IDOK.
    EXPECT_EQ(commands(), std::vector<uintptr_t>{Id::Ok});
}

TEST_F(DialogKeys, TabAndGroupNavigationAnswerTheNeighbours) {
    const WinId dlg = make(0);
    const WinId focus = dlg_item(dlg, kFocus), gamma = dlg_item(dlg, kGamma), delta = dlg_item(dlg, kDelta);
    // With a null start the search begins at an end of the dialog: forwards gives the first tab
    // stop, backwards the last.
    EXPECT_EQ(next_dlg_tab_item(dlg, {}, false), focus);
    EXPECT_EQ(next_dlg_tab_item(dlg, {}, true), delta);
    EXPECT_EQ(next_dlg_tab_item(dlg, focus, false), gamma);
    EXPECT_EQ(next_dlg_tab_item(dlg, delta, false), focus);
    // After Gamma comes four, which is disabled, so the search wraps to Beta, the start of the
    // group.
    EXPECT_EQ(next_dlg_group_item(dlg, gamma, false), dlg_item(dlg, kBeta));
    show_window(gamma, Show::Hide);
    EXPECT_EQ(next_dlg_tab_item(dlg, focus, false), delta) << "hidden controls are skipped";
    EXPECT_EQ(next_dlg_group_item(dlg, delta, false), delta) << "a group of one";
    // Gamma is hidden and four was disabled from the start, so disabling these two leaves no tab
    // stop; the search then ends with null instead of going round for ever.
    enable_window(focus, false);
    enable_window(delta, false);
    EXPECT_FALSE(next_dlg_tab_item(dlg, {}, false));
}

}  // namespace
}  // namespace wintest
