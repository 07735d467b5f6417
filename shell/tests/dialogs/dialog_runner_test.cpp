// Template dialogs on the headless desktop with scripted input: run modally (Return and the
// default button, the close box, an item callback that ends the run, nested runs and their
// callbacks, a missing template, the first look), as a module's dialog, and modelessly.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>
#include "platform/base/clock.h"
#include "platform/base/paths.h"
#include "platform/win/controls/button.h"
#include "platform/win/tests/fixture.h"
#include "platform/win/win.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/dialogs/message_box.h"
#include "services/files.h"
#include "shell/windows/child_windows.h"
#include "shell/dialogs/dialog_items.h"
#include "shell/dialogs/dialogs.h"
#include "shell/windows/event_links.h"
#include "shell/start/main_loop.h"
#include "shell/start/module_record.h"
#include "shell/start/pending_services.h"
#include "shell/start/shell_state.h"
#include "shell/start/startup.h"
#include "shell/start/texts.h"
#include "shell/tests/dialogs/dialog_desktop.h"
#include "song/model/records.h"

namespace {

namespace pw = plat::win;

// The modeless test names this same template as the string "#1300", so the two must change
// together.
constexpr int16_t kTestDialog = 1300;

class DialogRunnerTest : public DialogDesktopTest {
protected:
    void SetUp() override
    {
        DialogDesktopTest::SetUp();
        // The log is static and outlives a test object, so lines left by an earlier test in the
        // same process would break the exact comparisons.
        g_log.clear();
    }

public:
    // Public because use_modeless_callbacks is a free function outside the fixture, and its close
    // callback cannot reach the protected log itself.
    static void log(const std::string& line) { g_log.push_back(line); }

protected:
    // The dialog callbacks are lambdas that capture nothing, so they have no test object to write
    // to; a static member is within their reach.
    static std::vector<std::string> g_log;
};
std::vector<std::string> DialogRunnerTest::g_log;

// Builds a fresh table per call, because tests change flags and texts and a dialog can change the
// values. Positions are not ids: items[2] is the check box with id 10. Cancel carries the default
// flag here, so Return answers 2 until a test moves the flag.
std::vector<DialogItem> test_items()
{
    return {
        {1, kItemPushButton, "OK", kItemUp, 0},
        {2, kItemPushButton, "Cancel", kItemUp | kItemDefault, 0},
        {10, kItemCheckBox, "Loop", kItemUp, 0},
        {20, kItemTextToggle, "Solo", kItemUp, 0},
    };
}

// Presses a key a little later in virtual time.
void script_key_press(uint16_t vk)
{
    // Both times count from the clock at the call: at 100 ms the press is due at 105 and the
    // release at 110. A callback can thus return before its key arrives.
    pw::script_key(plat::clock_ms() + 5, vk, true);
    pw::script_key(plat::clock_ms() + 10, vk, false);
}

TEST_F(DialogRunnerTest, ReturnClosesWithTheDefaultButtonAndEscapeWithCancel)
{
    std::vector<DialogItem> items = test_items();
    auto open = [](ChildWindow*) -> int16_t {
        script_key_press(pw::Vk::Return);
        return 1;
    };
    // The answer 2 shows that Return takes the button flagged in the table; a fixed answer of OK
    // would give 1.
    EXPECT_EQ(run_dialog(kTestDialog, items.data(), int16_t(items.size()), open, nullptr, nullptr, nullptr, nullptr), 2);
    // A default button id of 10 or more is not taken: Return closes with 1.
    items[1].flags = kItemUp;
    // Cancel has just lost the flag, so id 30 is now the sole default. Adding an entry may move
    // the vector's storage, which is why data() and size() are read again for the next run.
    items.push_back({30, kItemPushButton, "Other", kItemUp | kItemDefault, 0});
    EXPECT_EQ(run_dialog(kTestDialog, items.data(), int16_t(items.size()), open, nullptr, nullptr, nullptr, nullptr), 1);
    auto escape = [](ChildWindow*) -> int16_t {
        script_key_press(pw::Vk::Escape);
        return 1;
    };
    // Escape still answers 2 although Cancel is no longer the default and item 30 is, so it does
    // not depend on the default flag.
    EXPECT_EQ(run_dialog(kTestDialog, items.data(), int16_t(items.size()), escape, nullptr, nullptr, nullptr, nullptr), 2);
    // After three runs the runner must be back at rest: no nesting, no_modal at 1 and an empty
    // list of modal dialogs.
    EXPECT_EQ(dialog_runner().depth, 0);
    EXPECT_EQ(dialog_runner().no_modal, 1);
    EXPECT_EQ(modal_dialogs, nullptr);
}

// Nothing in the fixture clears this list, so the test that uses it does so first.
std::vector<int16_t> g_marked;  // the slots the sequencer was asked to mark changed

TEST_F(DialogRunnerTest, AConfirmedDialogMarksTheFrontWindowAndTheCurrentArrangementChanged)
{
    // The entries are global and are copied whole to be put back at the end. The checks in between
    // are EXPECTs, which go on after a failure, so the restoring lines are still reached.
    const SequencerEntries kept_entries = sequencer_entries;
    // Records the slot it is called with. The returned bit, 1u << 3 = 8 for slot 3, is not checked
    // here.
    sequencer_entries.set_arrangement_changed = [](int16_t slot) -> uint32_t {
        g_marked.push_back(slot);
        return 1u << slot;
    };
    g_marked.clear();
    // Zeroed, so the kChanged bit starts clear and a set bit after the second run comes from that
    // run.
    ChildWindow front{};
    document_windows = &front;
    const int16_t kept_current = current_arrangement;
    current_arrangement = 3;
    std::vector<DialogItem> items = test_items();
    items[0].flags = kItemUp | kItemDefault;  // Return confirms with OK
    items[1].flags = kItemUp;
    auto escape = [](ChildWindow*) -> int16_t {
        script_key_press(pw::Vk::Escape);
        return 1;
    };
    auto confirm = [](ChildWindow*) -> int16_t {
        script_key_press(pw::Vk::Return);
        return 1;
    };
    // The cancelled run has to come first, while the list is empty and the bit clear; after a
    // confirmed run these checks could not tell who had made the marks.
    EXPECT_EQ(run_dialog(kTestDialog, items.data(), int16_t(items.size()), escape, nullptr, nullptr, nullptr, nullptr), 2);
    EXPECT_TRUE(g_marked.empty()) << "a cancelled dialog changes nothing";
    EXPECT_EQ(front.state & ChildWindow::kChanged, 0);
    EXPECT_EQ(run_dialog(kTestDialog, items.data(), int16_t(items.size()), confirm, nullptr, nullptr, nullptr, nullptr), 1);
    // Exactly one entry: the current arrangement, 3, is marked once for one confirmed dialog.
    EXPECT_EQ(g_marked, std::vector<int16_t>{3});
    EXPECT_NE(front.state & ChildWindow::kChanged, 0);
    // front is a local and is gone before TearDown runs, so the global pointer to it must be
    // cleared here.
    document_windows = nullptr;
    current_arrangement = kept_current;
    sequencer_entries = kept_entries;
}

TEST_F(DialogRunnerTest, TheCloseBoxAnswersCancelWhenTheTableHasIt)
{
    // The close is requested from the open callback, so the run must also honour a close that
    // comes before it handles any input.
    auto close_box = [](ChildWindow* w) -> int16_t {
        close_dialog_window(w);
        return 1;
    };
    std::vector<DialogItem> items = test_items();
    EXPECT_EQ(run_dialog(kTestDialog, items.data(), int16_t(items.size()), close_box, nullptr, nullptr, nullptr, nullptr),
              2);
    // This table has neither id 1 nor id 2. The answer 1 is therefore a fallback and not the id of
    // an item in the table.
    std::vector<DialogItem> without = {{10, kItemCheckBox, "Loop", kItemUp, 0}, {20, kItemTextToggle, "Solo", kItemUp, 0}};
    EXPECT_EQ(
        run_dialog(kTestDialog, without.data(), int16_t(without.size()), close_box, nullptr, nullptr, nullptr, nullptr),
        1);
}

TEST_F(DialogRunnerTest, AnItemCallbackThatAnswersZeroEndsTheRunWithItsId)
{
    std::vector<DialogItem> items = test_items();
    auto open = [](ChildWindow* w) -> int16_t {
        // Posted rather than sent, so the command waits in the queue and is handled after this
        // callback has returned. The number 20 is the item id.
        pw::post_message(w->window, pw::Msg::Command, 20, 0);
        return 1;
    };
    auto item = [](ChildWindow* w, int16_t id) -> int16_t {
        // Reading item 10 while item 20 is handled shows that the dialog's window and its controls
        // still exist during the callback that ends the run.
        g_log.push_back("item " + std::to_string(id) + " text " + pw::window_text(item_window(w, 10)));
        return id == 20 ? 0 : 1;
    };
    auto close = [](ChildWindow*) { g_log.push_back("close"); };
    // The answer 0 for item 20 ends the run and its id becomes the result; a callback that answers
    // 1 keeps the dialog open.
    EXPECT_EQ(run_dialog(kTestDialog, items.data(), int16_t(items.size()), open, close, item, nullptr, nullptr), 20);
    // The close callback comes after the item callback that ended the run, and runs once.
    EXPECT_EQ(g_log, (std::vector<std::string>{"item 20 text Loop", "close"}));
}

TEST_F(DialogRunnerTest, NestedRunsPutTheOuterCallbacksBack)
{
    // Static so that the lambdas, which capture nothing, can reach the table and the callback
    // pointer from inside the nested run.
    static std::vector<DialogItem> items = test_items();
    static DialogItemCallback outer_item = nullptr;
    auto open = [](ChildWindow* w) -> int16_t {
        pw::post_message(w->window, pw::Msg::Command, 20, 0);
        return 1;
    };
    outer_item = [](ChildWindow*, int16_t id) -> int16_t {
        auto inner_open = [](ChildWindow* w) -> int16_t {
            close_dialog_window(w);
            return 1;
        };
        // The inner run passes no item callback, so the outer one is out of place while it lasts.
        // It closes itself at open and answers 2 because the table has Cancel.
        const int16_t inner = run_dialog(kTestDialog, items.data(), int16_t(items.size()), inner_open, nullptr, nullptr,
                                         nullptr, nullptr);
        // Back in the outer run the depth must be 1 again and the runner must hold this very
        // callback, or the line ends in "lost".
        g_log.push_back("inner " + std::to_string(inner) + " depth " + std::to_string(dialog_runner().depth) +
                        (dialog_runner().callbacks.item == outer_item ? " outer" : " lost"));
        return id == 20 ? 0 : 1;
    };
    // The window layer's after-dialog hook follows the end of each run, inner and outer.
    const ShellHooks saved = shell_hooks;
    // Logs the depth as the hook sees it, which shows that the runner has already counted the
    // finished run out: 1 after the inner run, 0 after the outer.
    shell_hooks.after_dialog = [] { g_log.push_back("after depth " + std::to_string(dialog_runner().depth)); };
    EXPECT_EQ(run_dialog(kTestDialog, items.data(), int16_t(items.size()), open, nullptr, outer_item, nullptr, nullptr), 20);
    shell_hooks = saved;
    // The inner run's hook fires before run_dialog returns, so its line precedes the "inner" line.
    // Then the item callback answers 0, the outer run ends and the hook logs depth 0.
    EXPECT_EQ(g_log, (std::vector<std::string>{"after depth 1", "inner 2 depth 1 outer", "after depth 0"}));
    // No callback may stay installed after the outermost run, or a later dialog could reach
    // functions meant for this one.
    EXPECT_EQ(dialog_runner().callbacks.item, nullptr);
    EXPECT_EQ(dialog_runner().callbacks.open, nullptr);
}

TEST_F(DialogRunnerTest, SpaceOnAFocusedCheckBoxIsItsItemEvent)
{
    std::vector<DialogItem> items = test_items();
    // Once the dialog is up (item 20 posted at open), the check box takes the focus and the
    // space bar is pressed.
    auto open = [](ChildWindow* w) -> int16_t {
        pw::post_message(w->window, pw::Msg::Command, 20, 0);
        return 1;
    };
    auto item = [](ChildWindow* w, int16_t id) -> int16_t {
        if (id == 20) {
            // Item 20 serves as the signal that the dialog is up. Answering 1 afterwards keeps the
            // run going, so the scripted space can still arrive.
            focus_item(w, 10);
            script_key_press(pw::Vk::Space);
            return 1;
        }
        g_log.push_back("item " + std::to_string(id));
        // The toggle is made by this callback. The value starts at 0, so "on 1" also shows that it
        // was flipped once; a second flip would bring it back to 0.
        if (id == 10)
            g_log.push_back("on " + std::to_string(ToggleButton(w, id)));
        return id == 10 ? 0 : 1;
    };
    EXPECT_EQ(run_dialog(kTestDialog, items.data(), int16_t(items.size()), open, nullptr, item, nullptr, nullptr), 10);
    EXPECT_EQ(g_log, (std::vector<std::string>{"item 10", "on 1"}));
}

TEST_F(DialogRunnerTest, TabMovesToTheNextItemAndSpacePressesIt)
{
    std::vector<DialogItem> items = test_items();
    auto open = [](ChildWindow* w) -> int16_t {
        pw::post_message(w->window, pw::Msg::Command, 20, 0);
        return 1;
    };
    auto item = [](ChildWindow* w, int16_t id) -> int16_t {
        if (id == 20) {
            focus_item(w, 2);
            // The Tab key is released at 10 ms and the space pressed at 20 ms, so the focus has
            // moved before the space arrives. Were it still on Cancel, the space would press that
            // button and the answer would not be 10.
            pw::script_key(plat::clock_ms() + 5, pw::Vk::Tab, true);
            pw::script_key(plat::clock_ms() + 10, pw::Vk::Tab, false);
            pw::script_key(plat::clock_ms() + 20, pw::Vk::Space, true);
            pw::script_key(plat::clock_ms() + 25, pw::Vk::Space, false);
        }
        return id == 10 ? 0 : 1;
    };
    // From Cancel the Tab key reaches the check box, whose item event ends the run.
    EXPECT_EQ(run_dialog(kTestDialog, items.data(), int16_t(items.size()), open, nullptr, item, nullptr, nullptr), 10);
}

TEST_F(DialogRunnerTest, AMissingTemplateAnswersMinusOne)
{
    std::vector<DialogItem> items = test_items();
    // No item has a negative id, so -1 cannot be taken for a button. The message box does not
    // block the test, because the responder set in SetUp answers it.
    EXPECT_EQ(run_dialog(1399, items.data(), int16_t(items.size()), nullptr, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(g_boxes, (std::vector<std::string>{common_text(37)}));
    // A run that fails to open must leave the runner as it found it, with no entry in the modal
    // list and the depth back at 0.
    EXPECT_EQ(modal_dialogs, nullptr);
    EXPECT_EQ(dialog_runner().depth, 0);
}

TEST_F(DialogRunnerTest, FirstLook)
{
    std::vector<DialogItem> items = test_items();
    auto open = [](ChildWindow* w) -> int16_t {
        pw::post_message(w->window, pw::Msg::Command, 20, 0);
        return 1;
    };
    auto item = [](ChildWindow* w, int16_t) -> int16_t {
        // Painting is forced first, since the picture is taken from the screen. It is taken inside
        // the callback because the dialog's window is there only while the run lasts.
        pw::update_window(w->window);
        wintest::expect_golden(pw::window_rect(w->window), "test_dialog_first_look.png");
        return 0;
    };
    EXPECT_EQ(run_dialog(kTestDialog, items.data(), int16_t(items.size()), open, nullptr, item, nullptr, nullptr), 20);
}


TEST_F(DialogRunnerTest, AModuleDialogTakesItsTemplateAndItsTextsFromTheModule)
{
    // Static so that the open callback can compare its address without a capture.
    static ModuleRecord module{};
    // The language module serves as the module's resources, so the same template number is found
    // through the record.
    module.resourceInstance = language_module();
    module.textFunction = [](int16_t n) -> const char* { return n == 4130 ? "From the module" : nullptr; };
    std::vector<DialogItem> items = test_items();
    // The text field carries a number in place of a string. It is looked up when the dialog is
    // built, and the dialog's module decides where: 4130 gives the module's text here and the
    // setup text in the plain run below.
    items[2].text = item_number(4130);
    auto open = [](ChildWindow* w) -> int16_t {
        g_log.push_back(pw::window_text(item_window(w, 10)));
        // The module must be known in both places, on the window and in the runner, by the time
        // the open callback runs.
        g_log.push_back(w->module == &module && dialog_runner().current_module == &module ? "module" : "no module");
        pw::post_message(w->window, pw::Msg::Command, 20, 0);
        return 1;
    };
    auto item = [](ChildWindow*, int16_t id) -> int16_t { return id == 20 ? 0 : 1; };
    const plat::ModuleRef instance_before = dialog_runner().resource_instance;
    EXPECT_EQ(do_module_modal(kTestDialog, items.data(), int16_t(items.size()), open, nullptr, item, nullptr, nullptr,
                              &module),
              20);
    EXPECT_EQ(g_log, (std::vector<std::string>{"From the module", "module"}));
    // The module and its resource instance apply to this run alone; if they stayed, the next
    // dialog of the program would take its template and texts from the module.
    EXPECT_EQ(dialog_runner().current_module, nullptr);
    EXPECT_EQ(dialog_runner().resource_instance, instance_before);
    // The same number in a dialog of the program is the setup text.
    g_log.clear();
    auto plain_open = [](ChildWindow* w) -> int16_t {
        g_log.push_back(pw::window_text(item_window(w, 10)));
        close_dialog_window(w);
        return 1;
    };
    EXPECT_EQ(run_dialog(kTestDialog, items.data(), int16_t(items.size()), plain_open, nullptr, nullptr, nullptr, nullptr),
              2);
    EXPECT_EQ(g_log, (std::vector<std::string>{setup_text(4130)}));
    // Without a module record the call answers -1, as it does for a missing template.
    EXPECT_EQ(do_module_modal(kTestDialog, items.data(), int16_t(items.size()), nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr),
              -1);
}

// Each owner drawing records whether its item was disabled as it drew.
std::vector<std::string> g_drawn;
// Its address is stored as a number in the item's last field, so the compiler cannot check the
// signature there. The flag is read at the moment of drawing, which reveals a paint that comes
// before the flag changes.
void record_drawing(ChildWindow* w, pw::DrawItemStruct* request)
{
    const DialogItem* item = find_dialog_item(w, int16_t(request->ctl_id));
    g_drawn.push_back(std::to_string(request->ctl_id) + ((item->flags & kItemDisabled) != 0 ? " disabled" : " enabled"));
}

TEST_F(DialogRunnerTest, AnItemEnabledOrDisabledIsDrawnAtOnceInItsNewState)
{
    // Item 10 is an owner-drawn button, item 20 a value control.
    std::vector<DialogItem> items = {
        {10, kItemOwnerDrawn, nullptr, kItemUp, reinterpret_cast<intptr_t>(&record_drawing)},
        {20, kItemOwnerDrawn, nullptr, kItemUp, reinterpret_cast<intptr_t>(&record_drawing)},
        {30, kItemPushButton, "Go", kItemUp, 0},
    };
    auto open = [](ChildWindow* w) -> int16_t {
        pw::post_message(w->window, pw::Msg::Command, 30, 0);
        return 1;
    };
    auto item = [](ChildWindow* w, int16_t id) -> int16_t {
        if (id != 30)
            return 1;
        // The first painting is finished here, so that the lists gathered below hold only drawings
        // that follow enable_item.
        pw::update_window(w->window);
        // The items start enabled, so disabling comes first and both passes make a real change.
        for (const bool enable : {false, true}) {
            g_drawn.clear();
            enable_item(w, 10, enable);
            enable_item(w, 20, enable);
            pw::update_window(w->window);
            const std::string state = enable ? " enabled" : " disabled";
            // Item 20 is changed last, so its drawing is expected last. This gives one line a
            // pass; the two loops below add lines only when something is wrong.
            g_log.push_back(g_drawn.empty() ? "not drawn" : g_drawn.back());
            for (const int16_t drawn : {10, 20})
                if (std::find(g_drawn.begin(), g_drawn.end(), std::to_string(drawn) + state) == g_drawn.end())
                    g_log.push_back(std::to_string(drawn) + " not drawn" + state);
            // A drawing in the old state fails even if a correct one followed it, since the item
            // would have been shown wrongly for a moment.
            for (const std::string& d : g_drawn)
                if (d.find(state) == std::string::npos)
                    g_log.push_back("drawn in its old state: " + d);
        }
        return 0;
    };
    EXPECT_EQ(run_dialog(1301, items.data(), int16_t(items.size()), open, nullptr, item, nullptr, nullptr), 30);
    // One line for each pass and nothing more; a missing drawing or one in the old state would
    // show up as an extra line.
    EXPECT_EQ(g_log, (std::vector<std::string>{"20 disabled", "20 enabled"}));
}

// The callbacks a modeless dialog's items reach (the runner's set, cleared by every modal run).
void use_modeless_callbacks()
{
    // Set directly in the runner, because the call that opens the modeless dialog is given no item
    // or close callback.
    dialog_runner().callbacks.item = [](ChildWindow* w, int16_t id) -> int16_t {
        if (id == 10)
            ToggleButton(w, id);
        return 1;
    };
    dialog_runner().callbacks.close = [](ChildWindow*) { DialogRunnerTest::log("close"); };
}

TEST_F(DialogRunnerTest, AModelessDialogStaysUsableBesideModalRunsAndClosesByItsButton)
{
    // Static because the panel goes on using the table: if an ASSERT leaves the test early, the
    // panel is still open when TearDown runs. The table is filled again on entry, so values from
    // an earlier run do not carry over.
    static std::vector<DialogItem> items;
    items = test_items();   // the panel's clicks change the items' values
    use_modeless_callbacks();
    const int16_t args[16] = {};
    ChildWindow* panel = open_shell_dialog(dialog_event_handler, ChildWindow::kSecondDialogProc | ChildWindow::kEnabledWithAll,
                                           0x400, args, ChildWindow::kTemplateDialog, "#1300", items.data(),
                                           int16_t(items.size()));
    // An ASSERT, since the lines below read through the pointer.
    ASSERT_NE(panel, nullptr);
    // A modeless dialog has no loop of its own, so the test must pump the messages after opening
    // it and after posting each command.
    ASSERT_TRUE(pw::pump_until_idle());
    static pw::WinId panel_window;
    panel_window = panel->window;
    EXPECT_TRUE(pw::is_enabled(panel_window));
    EXPECT_EQ(pw::window_text(item_window(panel, 10)), "Loop");
    // A click on the check box reaches the item callback, which toggles it.
    pw::post_message(panel_window, pw::Msg::Command, 10, 0);
    ASSERT_TRUE(pw::pump_until_idle());
    // The item started at 0 and one click toggled it to 1.
    EXPECT_EQ(get_value(panel, 10), 1);

    // A modal dialog holds it back while it runs, and gives it back.
    auto open = [](ChildWindow* w) -> int16_t {
        g_log.push_back(pw::is_enabled(panel_window) ? "panel enabled" : "panel held");
        close_dialog_window(w);
        return 1;
    };
    // A table of its own, so the modal run cannot disturb the values the open panel keeps in its
    // items.
    std::vector<DialogItem> modal_items = test_items();
    EXPECT_EQ(run_dialog(kTestDialog, modal_items.data(), int16_t(modal_items.size()), open, nullptr, nullptr, nullptr,
                         nullptr),
              2);
    EXPECT_TRUE(pw::is_enabled(panel_window));
    // The panel was only held back: it is enabled again and still in the list of modeless dialogs.
    EXPECT_EQ(modeless_dialogs, panel);

    // Its OK button ends it: the window layer destroys it and its close callback runs once.
    use_modeless_callbacks();
    // The item callback answers 1 for this id, yet the panel closes: for the OK button the
    // callback's answer does not keep the dialog open.
    pw::post_message(panel_window, pw::Msg::Command, 1, 0);
    ASSERT_TRUE(pw::pump_until_idle());
    EXPECT_EQ(modeless_dialogs, nullptr);
    // The modal run had no close callback, so the single "close" belongs to the panel.
    EXPECT_EQ(g_log, (std::vector<std::string>{"panel held", "close"}));
    // The count of suspensions must return to 0, or modeless dialogs opened later could stay held
    // back.
    EXPECT_EQ(dialog_runner().modeless_suspended, 0);
}

}  // namespace
