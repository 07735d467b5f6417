// The dialog manager: creation from templates, dialog units, the dialog procedure protocol,
// modal loops, the default button, item helpers and context help.

#include <optional>

#include "platform/base/module.h"
#include "platform/gfx/gfx.h"
#include "platform/win/windows/beep.h"
#include "platform/win/tests/dialog_fixture.h"

namespace wintest {
namespace {

using namespace plat::win;
namespace res = plat::res;

// A dialog procedure whose behaviour each test sets.
std::function<std::optional<intptr_t>(WinId, uint32_t, uintptr_t, intptr_t)>& dlg_behaviour() {
    // One function shared by all tests of the file. While it is empty, test_dlg_proc gives its
    // plain answers.
    static std::function<std::optional<intptr_t>(WinId, uint32_t, uintptr_t, intptr_t)> f;
    return f;
}
// A plain function that forwards to the lambda of the moment, so that behaviours can capture
// locals of a test. A lambda that returns nullopt has only watched the message: WM_INITDIALOG then
// gets 1 and everything else 0.
intptr_t test_dlg_proc(WinId d, uint32_t msg, uintptr_t wp, intptr_t lp) {
    if (dlg_behaviour())
        if (auto r = dlg_behaviour()(d, msg, wp, lp)) return *r;
    return msg == Msg::InitDialog ? 1 : 0;
}

class DialogManager : public DialogTest {
protected:
    void TearDown() override {
        // Emptied before the base class tears down, because the lambdas refer to locals of the
        // test that are already gone; a message sent during teardown must not run them.
        dlg_behaviour() = nullptr;
        DialogTest::TearDown();
    }
};

TEST_F(DialogManager, CreatesControlsInTemplateOrderBeforeInitDialogAndFocusesTheFirstTabStop) {
    res::DialogTemplate t = make_template(Style::Popup | Style::Caption | Style::Visible, 120, 60);
    // The first control has no tab stop, so the focus has to skip it.
    add_control(t, kCtlClass, "label", 10, 0);
    add_control(t, kCtlClass, "first", 11, Style::TabStop);
    add_control(t, kCtlClass, "second", 12, Style::TabStop);
    WinId init_wp;
    intptr_t init_lp = 0;
    std::vector<WinId> children_at_init;
    dlg_behaviour() = [&](WinId d, uint32_t msg, uintptr_t wp, intptr_t lp) -> std::optional<intptr_t> {
        if (msg != Msg::InitDialog) return std::nullopt;
        // wParam of WM_INITDIALOG names the control that is about to get the focus, and lParam
        // carries the creation parameter unchanged.
        init_wp = WinId{static_cast<uint32_t>(wp)};
        init_lp = lp;
        children_at_init = z_order(d);
        // Returning 1 accepts that control; the dialog manager then sets the focus itself.
        return 1;
    };
    MessageTrace trace;
    const WinId dlg = create_dialog_indirect({}, t, {}, test_dlg_proc, 0x5150);
    ASSERT_TRUE(dlg);
    EXPECT_EQ(class_name(dlg), kDialogClass);
    const WinId first = dlg_item(dlg, 11);
    // z-order is the template order, which is also the tab order.
    EXPECT_EQ(z_order(dlg), (std::vector<WinId>{dlg_item(dlg, 10), first, dlg_item(dlg, 12)}));
    EXPECT_EQ(children_at_init, z_order(dlg));
    EXPECT_EQ(init_wp, first);
    EXPECT_EQ(init_lp, 0x5150);
    EXPECT_EQ(focus_window(), first);
    EXPECT_TRUE(is_visible(dlg));

    // The order of the main steps: the dialog's font, each control with its font, then
    // WM_INITDIALOG, then the focus.
    const auto font = static_cast<uintptr_t>(send_message(dlg, Msg::GetFont, 0, 0));
    // A zero font would make the filter below pick WM_SETFONT messages that carry no font at all.
    ASSERT_NE(font, 0u);
    std::vector<std::pair<uint32_t, uint32_t>> steps;  // (window, message)
    for (const TraceEntry& e : trace.entries())
        if ((e.msg == Msg::SetFont && e.wp == font) || e.msg == Msg::Create || e.msg == Msg::InitDialog ||
            e.msg == Msg::SetFocus)
            steps.emplace_back(e.win.v, e.msg);
    const uint32_t d = dlg.v, c0 = dlg_item(dlg, 10).v, c1 = first.v, c2 = dlg_item(dlg, 12).v;
    const std::vector<std::pair<uint32_t, uint32_t>> want{
        {d, Msg::Create},   {d, Msg::SetFont},  {c0, Msg::Create},     {c0, Msg::SetFont}, {c1, Msg::Create},
        {c1, Msg::SetFont}, {c2, Msg::Create},  {c2, Msg::SetFont},    {d, Msg::InitDialog}, {c1, Msg::SetFocus}};
    // Compares the whole sequence, so an extra, lost or swapped step fails as well as a wrong one.
    EXPECT_EQ(steps, want) << describe(trace.entries());
    destroy_window(dlg);
}

TEST_F(DialogManager, MapsDialogUnitsThroughTheFontsBaseUnits) {
    struct Case {
        const char* face;
        uint16_t points;
        res::BaseUnits units;
    };
    // The first two faces give the same units. The last row has point size 0, so make_template
    // leaves out DS_SETFONT and the dialog falls back to the units of 8 by 16.
    const Case cases[] = {{"MS Sans Serif", 8, {6, 13}}, {"Helv", 8, {6, 13}}, {"System", 10, {8, 16}}, {"", 0, {8, 16}}};
    for (const Case& k : cases) {
        res::DialogTemplate t = make_template(Style::Popup | Style::Caption, 200, 80, k.face, k.points);
        add_control(t, kCtlClass, "", 1, 0, 7, 9, 50, 14);
        const WinId dlg = create_dialog_indirect({}, t, {}, nullptr, 0);
        ASSERT_TRUE(dlg) << k.face;
        EXPECT_EQ(dialog_units_of(dlg), k.units) << k.face;
        // The expected rectangle comes from the template code, so rounding is the same on both
        // sides and the test judges only where the window ends up.
        const res::DialogRect want = res::control_rect_pixels(t.controls[0], k.units);
        const WinId c = dlg_item(dlg, 1);
        // The control has no border, so its client origin is also its top left corner.
        const Point at = screen_to_client(dlg, client_to_screen(c, {0, 0}));
        EXPECT_EQ(at, (Point{want.left, want.top})) << k.face;
        EXPECT_EQ(client_rect(c), (Rect{0, 0, want.right - want.left, want.bottom - want.top})) << k.face;
        // The template gives the size of the client area, with the caption and frame added outside
        // it. Four horizontal and eight vertical units make one base unit: 200 by 80 at 6 by 13 is
        // 300 by 130 pixels.
        EXPECT_EQ(client_rect(dlg), (Rect{0, 0, 200 * k.units.x / 4, 80 * k.units.y / 8})) << k.face;
        // Chosen as one and two base units in each direction, so the result is exact: at 6 by 13
        // it becomes (6, 13, 12, 26).
        Rect r{4, 8, 8, 16};
        ASSERT_TRUE(map_dialog_rect(dlg, &r));
        EXPECT_EQ(r, (Rect{k.units.x, k.units.y, 2 * k.units.x, 2 * k.units.y})) << k.face;
        // Only a dialog with its own font sends WM_SETFONT.
        EXPECT_EQ(send_message(dlg, Msg::GetFont, 0, 0) != 0, k.points != 0) << k.face;
        destroy_window(dlg);
    }
    EXPECT_EQ(dialog_base_units(), make_long(8, 16));
    // The template position is relative to the owner's client area.
    const WinId owner = top("Owner", 100, 50, 300, 200);
    res::DialogTemplate t = make_template(Style::Popup, 40, 16);
    const WinId dlg = create_dialog_indirect({}, t, owner, nullptr, 0);
    const Point origin = client_to_screen(owner, {0, 0});
    // The template sits at (10, 10) in units of 6 by 13: 10 * 6 / 4 is 15, and 10 * 13 / 8 is 16
    // after rounding down.
    EXPECT_EQ(window_rect(dlg).left, origin.x + 15);
    EXPECT_EQ(window_rect(dlg).top, origin.y + 16);
}

TEST_F(DialogManager, LoadsTemplatesByNumberFromAModulesResources) {
    res::DialogTemplate en = make_template(Style::Popup | Style::Caption, 100, 40);
    en.title = "English";
    res::DialogTemplate de = en;
    de.title = "Deutsch";
    res::Builder b;
    // Both templates have the same number and differ only in language and title, so the title
    // tells which one was loaded.
    ASSERT_TRUE(b.add(res::ResType::Dialog, uint16_t{1607}, 0x0409, *res::encode_dialog(en)));
    ASSERT_TRUE(b.add(res::ResType::Dialog, uint16_t{1607}, 0x0407, *res::encode_dialog(de)));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(b.build(&bytes));
    plat::test::VirtualModule vm;
    vm.name = "dlgres.dll";
    // The resources are packed to bytes and parsed again, so the dialog is read from the binary
    // form and no file is needed.
    ASSERT_EQ(res::Container::from_bytes(bytes, &vm.resources), res::Status::Ok);
    // The module is moved into the registry, so vm must not be used after this line.
    ASSERT_TRUE(plat::test::register_virtual_module(std::move(vm)));
    const plat::ModuleRef m = plat::load_module("dlgres.dll");
    ASSERT_TRUE(m);

    const WinId german = create_dialog(m, uint16_t{1607}, {}, nullptr, 0, 0x0407);
    ASSERT_TRUE(german);
    EXPECT_EQ(window_text(german), "Deutsch");
    const WinId english = create_dialog(m, uint16_t{1607}, {}, nullptr, 0, 0x0409);
    EXPECT_EQ(window_text(english), "English");

    // The modal form, by number too.
    dlg_behaviour() = [&](WinId d, uint32_t msg, uintptr_t, intptr_t) -> std::optional<intptr_t> {
        // The length of the title becomes the result of the modal call: "Deutsch" gives 7.
        if (msg == Msg::InitDialog) end_dialog(d, static_cast<intptr_t>(window_text(d).size()));
        return std::nullopt;
    };
    EXPECT_EQ(dialog_box(m, uint16_t{1607}, {}, test_dlg_proc, 0, 0x0407), 7);

    // Reset first, so that an error left by an earlier call cannot be taken for the one expected
    // here.
    plat::set_last_error(plat::Error::Success);
    EXPECT_FALSE(create_dialog(m, uint16_t{1608}, {}, nullptr, 0));
    EXPECT_EQ(plat::last_error(), plat::Error::ResourceDataNotFound);
    // A modal call reports failure as -1, because 0 can be the result of a dialog; the modeless
    // call returns a null window instead.
    EXPECT_EQ(dialog_box(m, uint16_t{1608}, {}, nullptr, 0), -1);
    // The reference is given back before the module's registration is removed.
    plat::free_module(m);
    plat::test::unregister_virtual_module("dlgres.dll");
}

TEST_F(DialogManager, AControlOfAnUnknownClassFailsTheWholeCreation) {
    res::DialogTemplate t = make_template(Style::Popup | Style::Visible, 100, 40);
    // A good control comes first, so the failure strikes when part of the dialog has already been
    // built.
    add_control(t, kCtlClass, "fine", 1, 0);
    add_control(t, "NoSuchClass", "broken", 2, 0);
    bool init = false;
    dlg_behaviour() = [&](WinId, uint32_t msg, uintptr_t, intptr_t) -> std::optional<intptr_t> {
        if (msg == Msg::InitDialog) init = true;
        return std::nullopt;
    };
    EXPECT_FALSE(create_dialog_indirect({}, t, {}, test_dlg_proc, 0));
    EXPECT_EQ(plat::last_error(), WinError::CannotFindClass);
    // The half-built dialog window must be gone too, not just missing from the return value.
    EXPECT_FALSE(find_window(kDialogClass, ""));
    EXPECT_FALSE(init);
    // The modal form fails in the same way, with -1, and does not enter its loop.
    EXPECT_EQ(dialog_box_indirect({}, t, {}, test_dlg_proc, 0), -1);
    EXPECT_EQ(plat::last_error(), WinError::CannotFindClass);
    // DS_NOFAILCREATE leaves the control out instead.
    t.style |= Ds::NoFailCreate;
    const WinId dlg = create_dialog_indirect({}, t, {}, test_dlg_proc, 0);
    ASSERT_TRUE(dlg);
    // The control before the bad one is kept, and the dialog itself is usable.
    EXPECT_TRUE(dlg_item(dlg, 1));
    EXPECT_FALSE(dlg_item(dlg, 2));
}

TEST_F(DialogManager, NamesClassesByAtomOrByTheProgramsOwnName) {
    ClassInfo value;
    value.name = "ValueClass";
    value.proc = ctl_proc;
    value.style = ClassStyle::GlobalClass;
    // The class belongs to another instance than the null one the dialog is created with; the
    // global class style is what lets it be found.
    value.instance = 0x77;
    ASSERT_NE(register_class(value), 0);
    res::DialogTemplate t = make_template(Style::Popup, 100, 40);
    add_control(t, res::ControlClass::Button, "OK", 1, Bs::DefPushButton);
    add_control(t, res::ControlClass::Static, "Label", 2, Ss::Left);
    add_control(t, "ValueClass", "", 3, 0);
    // Spelled in another case on purpose: class names are compared without regard to case.
    add_control(t, "valueclass", "", 4, 0);
    const WinId dlg = create_dialog_indirect({}, t, {}, nullptr, 0);
    ASSERT_TRUE(dlg);
    EXPECT_EQ(class_name(dlg_item(dlg, 1)), "BUTTON");
    EXPECT_EQ(class_name(dlg_item(dlg, 2)), "STATIC");
    EXPECT_EQ(class_name(dlg_item(dlg, 3)), "ValueClass");
    EXPECT_TRUE(dlg_item(dlg, 4));
    // Controls are children without parent notification.
    EXPECT_TRUE(window_style(dlg_item(dlg, 3)) & Style::Child);
    EXPECT_TRUE(window_ex_style(dlg_item(dlg, 3)) & ExStyle::NoParentNotify);
    EXPECT_EQ(dlg_ctrl_id(dlg_item(dlg, 3)), 3);
    // The default push button of the template becomes the default id.
    EXPECT_EQ(send_message(dlg, Dm::GetDefId, 0, 0), static_cast<intptr_t>(make_long(1, kDcHasDefId)));
}

TEST_F(DialogManager, TheDialogProcedureAnswersThroughMsgResultOrDirectly) {
    const plat::gfx::GdiId brush = plat::gfx::brush_solid(plat::gfx::rgb(1, 2, 3));
    dlg_behaviour() = [&](WinId d, uint32_t msg, uintptr_t, intptr_t) -> std::optional<intptr_t> {
        switch (msg) {
        // For ordinary messages the return value only says whether the message was handled; the
        // real answer goes through the MsgResult slot.
        case Msg::User + 1: set_window_long_ptr(d, Dwl::MsgResult, 42); return 1;
        // Stores the same 42 but returns 0, so the slot is ignored and the default answer 0 comes
        // back.
        case Msg::User + 2: set_window_long_ptr(d, Dwl::MsgResult, 42); return 0;  // not handled
        // Colour messages are an exception: the return value is itself the answer, here the brush.
        case Msg::CtlColorDlg: return static_cast<intptr_t>(brush.v);
        case Msg::Close: return 1;  // handled: the dialog stays
        default: return std::nullopt;
        }
    };
    res::DialogTemplate t = make_template(Style::Popup, 100, 40);
    const WinId dlg = create_dialog_indirect({}, t, {}, test_dlg_proc, 0);
    ASSERT_TRUE(dlg);
    EXPECT_EQ(send_message(dlg, Msg::User + 1, 0, 0), 42);
    EXPECT_EQ(send_message(dlg, Msg::User + 2, 0, 0), 0);
    EXPECT_EQ(send_message(dlg, Msg::CtlColorDlg, 0, dlg.v), static_cast<intptr_t>(brush.v));
    // The User slot belongs to the program, so the dialog manager has to leave the value as it was
    // set.
    set_window_long_ptr(dlg, Dwl::User, 99);
    EXPECT_EQ(window_long_ptr(dlg, Dwl::User), 99);
    send_message(dlg, Msg::Close, 0, 0);
    EXPECT_TRUE(is_window(dlg));
    // Unhandled, WM_CLOSE of a dialog is a click on Cancel, never a destruction.
    std::vector<uintptr_t> commands;
    dlg_behaviour() = [&](WinId, uint32_t msg, uintptr_t wp, intptr_t) -> std::optional<intptr_t> {
        // Records the whole wParam, so comparing with the bare id below also checks that the high
        // word, the notification code, is 0 as for a click.
        if (msg == Msg::Command) commands.push_back(wp);
        return std::nullopt;
    };
    send_message(dlg, Msg::SysCommand, Sc::Close, 0);
    EXPECT_TRUE(is_window(dlg));
    EXPECT_EQ(commands, std::vector<uintptr_t>{Id::Cancel});
    destroy_window(dlg);
    // Deleted only after the dialog that answers with it has been destroyed.
    plat::gfx::object_delete(brush);
}

class ModalDialog : public DialogManager {
protected:
    // The style leaves out Visible, so showing the dialog is up to the modal call. One of the
    // tests below depends on this.
    static res::DialogTemplate modal_template() {
        res::DialogTemplate t = make_template(Style::Popup | Style::Caption | Style::SysMenu | Ds::ModalFrame, 120, 50);
        add_control(t, res::ControlClass::Button, "OK", Id::Ok, Bs::DefPushButton | Style::TabStop, 10, 30, 40, 14);
        add_control(t, res::ControlClass::Button, "Cancel", Id::Cancel, Style::TabStop, 60, 30, 40, 14);
        return t;
    }
};

// A frame whose timer keeps firing inside the modal loop and ends the dialog at its third tick.
TEST_F(ModalDialog, DisablesTheOwnerRunsItsTimerAndEndsWithTheResult) {
    const WinId frame = top("Frame", 50, 50, 400, 300);
    // Passed as the owner although it is a child window, so the modal call has to climb to the
    // frame and disable that.
    const WinId mdi_like = child(frame, 0, 0, 300, 200, 1);
    int ticks = 0;
    bool owner_enabled_inside = true;
    std::vector<std::pair<uintptr_t, intptr_t>> idle;
    WinId dialog;
    // The timer belongs to the frame, so its ticks arrive only if the modal loop also dispatches
    // messages of windows outside the dialog.
    on(frame, [&](WinId, uint32_t msg, uintptr_t wp, intptr_t lp) -> std::optional<intptr_t> {
        if (msg == Msg::Timer && wp == 1) {
            // Turns false at the first tick that finds the frame disabled, and stays false.
            owner_enabled_inside = owner_enabled_inside && is_enabled(frame);
            // Ends the dialog from outside its own procedure; the loop has to notice this after
            // the message has been dispatched.
            if (++ticks == 3) end_dialog(dialog, 7);
            return 0;
        }
        if (msg == Msg::EnterIdle) idle.emplace_back(wp, lp);
        return std::nullopt;
    });
    ASSERT_TRUE(set_timer(frame, 1, 40));
    std::vector<int> filter_codes;
    // The hook procedure cannot capture, so it reaches the local vector through this static
    // pointer.
    static std::vector<int>* codes = nullptr;
    codes = &filter_codes;
    const HookId hook = set_hook(HookKind::MsgFilter, [](int code, uintptr_t, intptr_t) -> intptr_t {
        codes->push_back(code);
        return 0;
    });
    WinId owner_seen;
    dlg_behaviour() = [&](WinId d, uint32_t msg, uintptr_t, intptr_t) -> std::optional<intptr_t> {
        if (msg == Msg::InitDialog) {
            // Stored here because the modal call returns only when the dialog is over, and the
            // timer needs the handle before that.
            dialog = d;
            owner_seen = get_window(d, Gw::Owner);
        }
        return std::nullopt;
    };
    const uint32_t start = plat::clock_ms();
    EXPECT_EQ(dialog_box_indirect({}, modal_template(), mdi_like, test_dlg_proc, 0), 7);
    // Three ticks of 40 ms make 120 ms on the virtual clock.
    EXPECT_GE(plat::clock_ms() - start, 120u);
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(owner_enabled_inside);
    EXPECT_TRUE(is_enabled(frame));
    EXPECT_FALSE(is_window(dialog));
    EXPECT_EQ(owner_seen, frame) << "a child owner stands for its top-level window";
    ASSERT_FALSE(idle.empty());
    // While the loop has nothing to do the owner gets WM_ENTERIDLE with the kind of loop in wParam
    // and the dialog in lParam.
    EXPECT_EQ(idle.front(), (std::pair<uintptr_t, intptr_t>{Msgf::DialogBox, dialog.v}));
    ASSERT_FALSE(filter_codes.empty());
    EXPECT_EQ(filter_codes.front(), Msgf::DialogBox);
    // Removed before the test returns, as the static pointer refers to a local vector.
    unhook(hook);
}

TEST_F(ModalDialog, ButtonsEnterEscapeAndTheCloseBoxEndTheLoop) {
    struct Case {
        const char* what;
        // Called from WM_INITDIALOG, the one moment when the dialog exists and the modal call has
        // not yet begun to wait.
        std::function<void(WinId dlg)> input;
        intptr_t result;
    };
    const Case cases[] = {
        {"Enter", [](WinId) { key_at(soon(), Vk::Return); }, Id::Ok},
        {"Escape", [](WinId) { key_at(soon(), Vk::Escape); }, Id::Cancel},
        {"click on Cancel",
         [](WinId d) {
             // The button's place is already final at this point, although the dialog has not been
             // shown yet.
             const Rect r = window_rect(dlg_item(d, Id::Cancel));
             script_click(soon(), {r.left + 5, r.top + 5});
         },
         Id::Cancel},
        {"close box", [](WinId d) { post_message(d, Msg::SysCommand, Sc::Close, 0); }, Id::Cancel},
    };
    // The keyboard hooks see the keys the modal loop takes.
    static int hooked_keys;
    // Reset because a static keeps its value when the test is run again in the same process.
    hooked_keys = 0;
    const HookId hook = set_hook(HookKind::Keyboard, [](int code, uintptr_t, intptr_t) -> intptr_t {
        if (code == Hc::Action) ++hooked_keys;
        return 0;
    });
    for (const Case& k : cases) {
        // Set anew in each round, since it refers to the current row; ending the dialog with the
        // command id makes that id the result.
        dlg_behaviour() = [&](WinId d, uint32_t msg, uintptr_t wp, intptr_t) -> std::optional<intptr_t> {
            if (msg == Msg::InitDialog) k.input(d);
            if (msg == Msg::Command && (low_word(wp) == Id::Ok || low_word(wp) == Id::Cancel)) {
                end_dialog(d, low_word(wp));
                return 1;
            }
            return std::nullopt;
        };
        const WinId owner = top("Owner", 0, 0, 500, 400);
        EXPECT_EQ(dialog_box_indirect({}, modal_template(), owner, test_dlg_proc, 0), k.result) << k.what;
        EXPECT_TRUE(is_enabled(owner)) << k.what;
        // The owner has to be enabled again before the dialog goes, or the activation could pass
        // to some other window.
        EXPECT_EQ(active_window(), owner) << k.what;
        destroy_window(owner);
    }
    // Only the first two rows use keys, at two messages each; the click and the close box add
    // none.
    EXPECT_EQ(hooked_keys, 4) << "Enter and Escape, each down and up";
    unhook(hook);
}

TEST_F(ModalDialog, TheQuitMessageEndsTheLoopAndStaysPosted) {
    const WinId owner = top("Owner", 0, 0, 500, 400);
    dlg_behaviour() = [&](WinId, uint32_t msg, uintptr_t, intptr_t) -> std::optional<intptr_t> {
        // Posted before the loop starts, so the quit message is waiting when the loop first looks.
        if (msg == Msg::InitDialog) post_quit_message(3);
        return std::nullopt;
    };
    // The result is 0 because nobody called end_dialog; the exit code 3 is not used as the result.
    EXPECT_EQ(dialog_box_indirect({}, modal_template(), owner, test_dlg_proc, 0), 0);
    EXPECT_TRUE(is_enabled(owner));
    EXPECT_FALSE(find_window(kDialogClass, ""));
    Message m;
    // The loop took the quit message to see it and has to post it again with the same code, so
    // that the program's outer loop ends as well.
    ASSERT_TRUE(peek_message(m, {}, 0, 0, Pm::Remove));
    EXPECT_EQ(m.id, Msg::Quit);
    EXPECT_EQ(m.wp, 3u);
}

TEST_F(ModalDialog, EndingInsideInitDialogNeverShowsTheDialog) {
    const WinId owner = top("Owner", 0, 0, 500, 400);
    bool shown = false;
    dlg_behaviour() = [&](WinId d, uint32_t msg, uintptr_t wp, intptr_t) -> std::optional<intptr_t> {
        if (msg == Msg::InitDialog) end_dialog(d, 20);
        // wParam of WM_SHOWWINDOW is nonzero when a window is being shown, so hiding does not
        // count.
        if (msg == Msg::ShowWindow && wp) shown = true;
        return std::nullopt;
    };
    // The result given during WM_INITDIALOG must survive until the call returns, although the loop
    // has nothing left to run.
    EXPECT_EQ(dialog_box_indirect({}, modal_template(), owner, test_dlg_proc, 0), 20);
    EXPECT_FALSE(shown);
    EXPECT_TRUE(is_enabled(owner));
}

TEST_F(DialogManager, TheDefaultPushButtonFollowsTheFocus) {
    res::DialogTemplate t = make_template(Style::Popup | Style::Visible, 160, 60);
    add_control(t, kCtlClass, "", 5, Style::TabStop, 4, 4, 60, 12);
    add_control(t, res::ControlClass::Button, "OK", Id::Ok, Bs::DefPushButton | Style::TabStop, 4, 30, 40, 14);
    add_control(t, res::ControlClass::Button, "Cancel", Id::Cancel, Bs::PushButton | Style::TabStop, 50, 30, 40, 14);
    add_control(t, res::ControlClass::Button, "Apply", 3, Bs::PushButton | Style::TabStop, 100, 30, 40, 14);
    const WinId dlg = create_dialog_indirect({}, t, {}, nullptr, 0);
    ASSERT_TRUE(dlg);
    const auto type = [&](int id) { return window_style(dlg_item(dlg, id)) & Bs::TypeMask; };
    // The button types in the order OK, Cancel, Apply, so each check below shows where the default
    // look is and that it is there only once.
    const auto defaults = [&] { return std::vector<uint32_t>{type(Id::Ok), type(Id::Cancel), type(3)}; };
    EXPECT_EQ(focus_window(), dlg_item(dlg, 5));
    EXPECT_EQ(send_message(dlg, Dm::GetDefId, 0, 0), static_cast<intptr_t>(make_long(Id::Ok, kDcHasDefId)));
    EXPECT_EQ(defaults(), (std::vector<uint32_t>{Bs::DefPushButton, Bs::PushButton, Bs::PushButton}));

    // Tab onto Cancel: it shows as default while it has the focus.
    key_at(soon(), Vk::Tab);
    key_at(soon(5), Vk::Tab);
    run_dialog_for(dlg, 20);
    EXPECT_EQ(focus_window(), dlg_item(dlg, Id::Cancel));
    EXPECT_EQ(defaults(), (std::vector<uint32_t>{Bs::PushButton, Bs::DefPushButton, Bs::PushButton}));
    // A click on Apply moves it there.
    const Rect apply = window_rect(dlg_item(dlg, 3));
    // A few pixels inside the button, away from its edge.
    script_click(soon(), {apply.left + 4, apply.top + 4});
    run_dialog_for(dlg, 40);
    EXPECT_EQ(focus_window(), dlg_item(dlg, 3));
    EXPECT_EQ(defaults(), (std::vector<uint32_t>{Bs::PushButton, Bs::PushButton, Bs::DefPushButton}));
    // Back on a control that is no push button, the default id's button is default again.
    key_at(soon(), Vk::Tab);
    run_dialog_for(dlg, 20);
    EXPECT_EQ(focus_window(), dlg_item(dlg, 5));
    EXPECT_EQ(defaults(), (std::vector<uint32_t>{Bs::DefPushButton, Bs::PushButton, Bs::PushButton}));
    // DM_SETDEFID changes the id and the look.
    send_message(dlg, Dm::SetDefId, Id::Cancel, 0);
    EXPECT_EQ(send_message(dlg, Dm::GetDefId, 0, 0), static_cast<intptr_t>(make_long(Id::Cancel, kDcHasDefId)));
    EXPECT_EQ(defaults(), (std::vector<uint32_t>{Bs::PushButton, Bs::DefPushButton, Bs::PushButton}));
    // WM_NEXTDLGCTL by handle and by direction.
    send_message(dlg, Dm::NextDlgCtl, dlg_item(dlg, 3).v, 1);
    EXPECT_EQ(focus_window(), dlg_item(dlg, 3));
    // With lParam zero, wParam is a direction: nonzero goes to the previous tab stop, zero to the
    // next one.
    send_message(dlg, Dm::NextDlgCtl, 1, 0);
    EXPECT_EQ(focus_window(), dlg_item(dlg, Id::Cancel));
    send_message(dlg, Dm::NextDlgCtl, 0, 0);
    EXPECT_EQ(focus_window(), dlg_item(dlg, 3));
}

TEST_F(DialogManager, FocusComesBackToTheControlThatHadItWhenTheDialogIsActivatedAgain) {
    res::DialogTemplate t = make_template(Style::Popup | Style::Visible, 100, 40);
    add_control(t, kCtlClass, "", 1, Style::TabStop);
    add_control(t, kCtlClass, "", 2, Style::TabStop);
    const WinId dlg = create_dialog_indirect({}, t, {}, nullptr, 0);
    // The second control is used so that falling back to the first tab stop would be noticed.
    dlg_set_focus(dlg, dlg_item(dlg, 2));
    const WinId other = top("Other", 300, 300, 200, 100);
    set_active_window(other);
    // The focus has really left the dialog, so the check at the end is about getting it back.
    EXPECT_EQ(focus_window(), other);
    set_active_window(dlg);
    EXPECT_EQ(focus_window(), dlg_item(dlg, 2));
}

TEST_F(DialogManager, ItemHelpersReadAndWriteTextNumbersAndChecks) {
    res::DialogTemplate t = make_template(Style::Popup, 200, 80);
    add_control(t, kCtlClass, "", 1, 0);
    add_control(t, res::ControlClass::Button, "A", 10, Bs::AutoRadioButton | Style::Group);
    add_control(t, res::ControlClass::Button, "B", 11, Bs::AutoRadioButton);
    add_control(t, res::ControlClass::Button, "C", 12, Bs::AutoRadioButton);
    add_control(t, res::ControlClass::Button, "Check", 20, Bs::AutoCheckBox);
    const WinId dlg = create_dialog_indirect({}, t, {}, nullptr, 0);
    ASSERT_TRUE(dlg);

    struct IntCase {
        const char* text;
        bool is_signed;
        bool ok;
        int64_t value;
    };
    // Unsigned values run up to 4294967295 and signed ones from -2147483648 to 2147483647; one
    // step beyond gives 0 with ok false. Blanks around the number are accepted, while a plus sign,
    // letters after the digits, a lone minus, an empty text and a minus in unsigned mode are
    // refused.
    const IntCase ints[] = {
        {"42", false, true, 42},         {"  42  ", false, true, 42},       {"-42", true, true, -42},
        {"-42", false, false, 0},        {"4294967295", false, true, 4294967295LL},
        {"4294967296", false, false, 0}, {"2147483647", true, true, 2147483647},
        {"2147483648", true, false, 0},  {"-2147483648", true, true, -2147483648LL},
        {"12ab", false, false, 0},       {"", false, false, 0},             {"-", true, false, 0},
        {"+5", true, false, 0},
    };
    for (const IntCase& k : ints) {
        ASSERT_TRUE(set_dlg_item_text(dlg, 1, k.text));
        // Starts as the opposite of the expected value, so a call that never writes it fails the
        // check.
        bool ok = !k.ok;
        EXPECT_EQ(dlg_item_int(dlg, 1, &ok, k.is_signed), k.value) << k.text;
        EXPECT_EQ(ok, k.ok) << k.text;
    }
    ASSERT_TRUE(set_dlg_item_int(dlg, 1, -7, true));
    EXPECT_EQ(dlg_item_text(dlg, 1), "-7");
    // As an unsigned number -1 is written as 4294967295, the largest 32-bit value.
    ASSERT_TRUE(set_dlg_item_int(dlg, 1, -1, false));
    EXPECT_EQ(dlg_item_text(dlg, 1), "4294967295");
    bool ok = true;
    // A missing control reads like a text that is no number: 0, with ok turned from true to false.
    EXPECT_EQ(dlg_item_int(dlg, 99, &ok, true), 0);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(set_dlg_item_text(dlg, 99, "x"));

    // The text is still 4294967295 from above, which has 10 characters.
    EXPECT_EQ(send_dlg_item_message(dlg, 1, Msg::GetTextLength, 0, 0), 10);
    // Checks button 11 and clears the others from 10 to 12.
    ASSERT_TRUE(check_radio_button(dlg, 10, 12, 11));
    EXPECT_EQ((std::vector<int>{is_dlg_button_checked(dlg, 10), is_dlg_button_checked(dlg, 11),
                                is_dlg_button_checked(dlg, 12)}),
              (std::vector<int>{0, 1, 0}));
    ASSERT_TRUE(check_dlg_button(dlg, 20, 1));
    EXPECT_EQ(is_dlg_button_checked(dlg, 20), 1);
    ASSERT_TRUE(check_dlg_button(dlg, 20, 0));
    EXPECT_EQ(is_dlg_button_checked(dlg, 20), 0);
    EXPECT_FALSE(check_dlg_button(dlg, 99, 1));
}

class ContextHelp : public DialogManager {
protected:
    void SetUp() override {
        DialogManager::SetUp();
        dlg_behaviour() = [this](WinId, uint32_t msg, uintptr_t, intptr_t lp) -> std::optional<intptr_t> {
            if (msg == Msg::Help) {
                // Copied at once, because lParam points to a structure that need not outlive the
                // message.
                helps.push_back(*reinterpret_cast<const HelpInfo*>(lp));
                // Taken while the message is being handled, to show whether the mode has already
                // given the cursor back.
                cursor_at_help = current_cursor();
            }
            return std::nullopt;
        };
        res::DialogTemplate t = make_template(Style::Popup | Style::Caption | Style::SysMenu | Style::Visible, 160, 80);
        // This extended style is what puts the help button in the caption.
        t.ex_style = ExStyle::ContextHelp;
        add_control(t, kCtlClass, "", 5, Style::TabStop, 10, 10, 60, 14);
        // Disabled on purpose, as such a control gets no clicks of its own.
        add_control(t, kCtlClass, "", 6, Style::TabStop | Style::Disabled, 10, 40, 60, 14);
        dlg = create_dialog_indirect({}, t, {}, test_dlg_proc, 0);
        ASSERT_TRUE(dlg);
    }
    Point help_button() const {
        // The button is part of the frame and not a window, so its place comes from the frame
        // layout; 3 pixels inwards is safely within it.
        const Rect w = window_rect(dlg);
        const NcLayout l = nc_layout(w, window_style(dlg), window_ex_style(dlg), false);
        EXPECT_FALSE(l.help.empty());
        return {l.help.left + 3, l.help.top + 3};
    }

    WinId dlg;
    std::vector<HelpInfo> helps;
    plat::gfx::IconId cursor_at_help;
};

TEST_F(ContextHelp, TheHelpButtonThenAClickOnAControlSendsWmHelp) {
    const plat::gfx::IconId help_cursor{0x4711};
    // A made-up id that no other cursor can have, so the comparison below cannot match by chance.
    set_system_cursor(kHelpCursor, help_cursor);
    ASSERT_TRUE(set_window_context_help_id(dlg_item(dlg, 6), 3456));
    script_click(soon(), help_button());
    // The click on the disabled control still asks for its help.
    const Rect c = window_rect(dlg_item(dlg, 6));
    // The second click comes 60 ms after soon, when the first has already started the help mode.
    script_click(soon(60), {c.left + 7, c.top + 5});
    run_dialog_for(dlg, 120);
    // Exactly one request: the click on the button itself must not ask for help.
    ASSERT_EQ(helps.size(), 1u);
    const HelpInfo& h = helps[0];
    EXPECT_EQ(h.size, sizeof(HelpInfo));
    EXPECT_EQ(h.context_type, HelpContext::Window);
    EXPECT_EQ(h.ctrl_id, 6);
    EXPECT_EQ(h.item, dlg_item(dlg, 6));
    EXPECT_EQ(h.context_id, 3456u);
    EXPECT_EQ(h.mouse, (Point{c.left + 7, c.top + 5}));
    EXPECT_NE(cursor_at_help, help_cursor) << "the help cursor goes when the mode ends";
    // The mode takes the mouse to catch a click anywhere, so a capture left behind would keep
    // other windows from getting theirs.
    EXPECT_FALSE(capture_window());
}

TEST_F(ContextHelp, EscapeOrAClickOutsideEndsTheModeWithoutHelp) {
    // Two rounds on one time line: the button and then Escape, an ordinary click on a control, the
    // button again, and a click at (900, 700) outside the dialog.
    script_click(soon(), help_button());
    key_at(soon(40), Vk::Escape);
    const Rect c = window_rect(dlg_item(dlg, 5));
    script_click(soon(80), {c.left + 3, c.top + 3});  // after the mode: an ordinary click
    script_click(soon(120), help_button());
    script_click(soon(160), {900, 700});
    run_dialog_for(dlg, 220);
    EXPECT_TRUE(helps.empty());
    EXPECT_FALSE(capture_window());
}

TEST_F(ContextHelp, F1AsksHelpForTheFocusControl) {
    EXPECT_EQ(focus_window(), dlg_item(dlg, 5));
    // Set apart from the focus control, because the request has to name that control but still
    // report where the pointer is.
    set_cursor_pos({500, 400});
    key_at(soon(), Vk::F1);
    run_dialog_for(dlg, 20);
    ASSERT_EQ(helps.size(), 1u);
    EXPECT_EQ(helps[0].ctrl_id, 5);
    EXPECT_EQ(helps[0].item, dlg_item(dlg, 5));
    EXPECT_EQ(helps[0].mouse, (Point{500, 400}));
}

}  // namespace
}  // namespace wintest
