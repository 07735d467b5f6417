/*
 * Runs the setup dialogs and the setup panel on a headless desktop, with an in-memory registry, a
 * virtual clock and a fake engine. A responder is called when a dialog is up; it reads the
 * controls and posts the messages a user's clicks would cause, and the dialog's modal loop takes
 * them once the responder has returned. Nested dialogs share that one queue, so the order of
 * posting decides which loop gets which message. Afterwards the tests compare the returned answer,
 * the options and rate, and the port copies the dialogs worked on.
 */
#include "drivers/wave/setup_dialogs.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/common/language_texts.h"
#include "drivers/common/test_dialogs.h"
#include "drivers/common/tests/fake_wave_engine.h"
#include "drivers/wave/dravmme_driver.h"
#include "drivers/wave/port_configuration.h"
#include "drivers/wave/setup_panel.h"
#include "drivers/wave/tests/test_services.h"
#include "platform/base/files.h"
#include "platform/base/paths.h"
#include "platform/base/module.h"
#include "platform/base/system.h"
#include "platform/base/clock.h"
#include "platform/registry/registry.h"
#include "platform/win/controls/list_controls.h"
#include "platform/win/codes.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/host/headless.h"
#include "platform/win/input/input.h"
#include "platform/win/win.h"
#include "platform/win/windows/desktop.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/window.h"

namespace setup_dialogs_test {

namespace pw = plat::win;
namespace reg = plat::reg;

// Key headings use single backslashes, while quoted texts double them for the registry's text
// format.
constexpr const char* kRegistered = R"(lumisel-registry 1
[LocalMachine\SOFTWARE\DRAV\DRAV Multimedia]
"CLSID" text "{E3186861-3A74-11D1-AEF8-0080AD153287}"
[LocalMachine\Software\Classes\CLSID\{E3186861-3A74-11D1-AEF8-0080AD153287}\InprocServer32]
"" text "c:\\lumisel\\dravmme.dll"
end
)";

constexpr uint64_t kQuantumNs = 1000;

// A path that cannot be converted gives "?" and no exception, so the problem surfaces at the
// module check in SetUp.
std::string modulePath() { return plat::fs::host_to_windows(DRAVMME_MODULE).value_or("?"); }

// Packs a command as Windows does: control id in the low word, notification code in the high word,
// and the control's handle as the second parameter. Id 1031 with code 2 gives 0x20407. It is
// posted, not sent, so the handler finishes before the dialog acts on it.
void post(pw::WinId dlg, int id, int code = 0) {
    pw::post_message(dlg, pw::Msg::Command, uintptr_t(id) | (uintptr_t(code) << 16),
                     intptr_t(pw::dlg_item(dlg, id).v));
}

// Fixture that stands in for the driver's host: it provides the services, makes the driver on
// request and gives the dialogs their port lists.
class SetupDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        std::string problem;
        ASSERT_TRUE(reg::use_memory_store(kRegistered, &problem)) << problem;
        ASSERT_TRUE(pw::start_headless());
        services.texts = plat::load_module(modulePath(), plat::LoadAs::Data);
        ASSERT_TRUE(services.texts);
        // Two outputs and one input, with the second output switched off so that tests can switch
        // it on through the list.
        services.outputs = {fake::portRecord("Out A", false, 2, 1024), fake::portRecord("Out B", false, 2, 1024)};
        services.outputs[1].active = 0;
        services.inputs = {fake::portRecord("In A", true, 2, 1024)};
    }
    // The responders go first, because their lambdas refer to locals of a test that has ended. The
    // driver is released before the text module its services hold, and the locale override is
    // cleared so that it does not reach the next test.
    void TearDown() override {
        setSetupDialogResponder({});
        setSetupMenuResponder({});
        setTestDialogResponder({});
        if (driver) driver->Release();
        if (services.texts) plat::free_module(services.texts);
        pw::reset_desktop();
        plat::sys::set_locale_override(std::nullopt);
    }
    // Creates the driver as a COM object and keeps it in the fixture, where TearDown releases it.
    DravMmeDriver& make() {
        com::IUnknown* inner = nullptr;
        EXPECT_EQ(DravMmeDriver::create(nullptr, &inner, services), com::kOk);
        void* p = nullptr;
        EXPECT_EQ(inner->QueryInterface(kClsidDravMme, &p), com::kOk);
        // The void pointer holds the address of the DravDriver part, so it must be cast to that
        // type first. Going straight to DravMmeDriver would skip the adjustment between the two.
        driver = static_cast<DravMmeDriver*>(static_cast<DravDriver*>(p));
        EXPECT_EQ(driver->initialise(0), 1);
        return *driver;
    }
    // Working copies of the services' ports, as the panel hands them to the dialogs.
    void copies() {
        // The lists point into these vectors, so the vectors must not be resized while the lists
        // are in use. Edits made by a dialog land here and leave the services' own ports as they
        // were.
        out = services.outputs;
        in = services.inputs;
        lists[0] = {0, kDirOutput, uint16_t(out.size()), 0, 0, out.data()};
        lists[1] = {0, kDirInput, uint16_t(in.size()), 0, 0, in.data()};
    }
    // Each dialog number's handler, called once the dialog is up.
    void answer(std::map<int, std::function<void(pw::WinId)>> handlers) {
        // The handlers are copied into the responder because the map is a parameter that ends with
        // this call. What they capture by reference must still live while a dialog runs.
        setSetupDialogResponder([this, handlers](pw::WinId dlg, int number) {
            // Recorded before the handler runs, so a handler that looks at shown.size() already
            // counts its own dialog. Dialogs without a handler are recorded too.
            shown.push_back(number);
            auto h = handlers.find(number);
            if (h != handlers.end()) h->second(dlg);
        });
    }
    // Takes the count and get-text messages as arguments, so it serves list boxes and combo boxes
    // alike. An error count of -1 gives an empty result.
    static std::vector<std::string> rows(pw::WinId dlg, int id, uint32_t count, uint32_t get) {
        std::vector<std::string> r;
        const intptr_t n = pw::send_dlg_item_message(dlg, id, count, 0, 0);
        for (intptr_t i = 0; i < n; ++i) {
            char t[128] = {};
            pw::send_dlg_item_message(dlg, id, get, uintptr_t(i), reinterpret_cast<intptr_t>(t));
            r.emplace_back(t);
        }
        return r;
    }
    // The cursor over a column of a list (its header's centre), as a click would leave it.
    static void pointAt(pw::WinId dlg, int list, int header) {
        const pw::Rect l = pw::window_rect(pw::dlg_item(dlg, list));
        const pw::Rect h = pw::window_rect(pw::dlg_item(dlg, header));
        // The horizontal position picks the column; the vertical one is just inside the first row.
        // Tests that click in row 1 select that row by message first, since this position does not
        // name it.
        pw::set_cursor_pos({(h.left + h.right) / 2, l.top + 4});
    }

    // Members are destroyed in reverse order, so the virtual clock outlasts the engine and the
    // services declared after it.
    plat::VirtualClockScope clock{0, kQuantumNs};
    fake::Scope fakeEngine;
    TestServices services;
    // Null until make() is called, which TearDown checks before releasing.
    DravMmeDriver* driver = nullptr;
    std::vector<WavePortSettings> out, in;
    PortList lists[kPortListCount] = {};
    // Dialog numbers in the order they opened, which is how the tests prove the path taken through
    // nested dialogs.
    std::vector<int> shown;
};

TEST_F(SetupDialogs, TheBasicDialogShowsBothListsAndAnswersItsButtons) {
    DravMmeDriver& d = make();
    copies();
    struct Case {
        int button, answer;
    };
    // The three buttons end the dialog with different answers, which tell the caller whether to
    // keep the changes, drop them or go on to the advanced options.
    for (const Case c : {Case{pw::Id::Ok, 5}, Case{pw::Id::Cancel, 4}, Case{kItemAdvanced, 6}}) {
        SCOPED_TRACE(c.button);
        std::string title;
        std::vector<std::string> outputs, inputs;
        // Starts at -2 because a list without a selection answers -1; a handler that never ran can
        // then be told from an empty selection.
        int selected = -2;
        answer({{kDialogSetup, [&](pw::WinId dlg) {
                     title = pw::window_text(dlg);
                     outputs = rows(dlg, kItemOutputList, pw::Lb::GetCount, pw::Lb::GetText);
                     inputs = rows(dlg, kItemInputList, pw::Lb::GetCount, pw::Lb::GetText);
                     selected = int(pw::send_dlg_item_message(dlg, kItemOutputList, pw::Lb::GetCurSel, 0, 0));
                     post(dlg, c.button);
                 }}});
        // Goes in with full duplex, sample position and installed set. The dialog must return the
        // same word for each of the three buttons.
        int32_t options = kOptFullDuplex | kOptDevicePositions | kOptInstalled, rate = 44100;
        EXPECT_EQ(runSetupDialog(d, lists, &options, &rate), c.answer);
        EXPECT_EQ(title, "DRAV Multimedia Setup   -  Version 1.1.2.0");
        EXPECT_EQ(outputs, (std::vector<std::string>{"Out A", "Out B"}));
        EXPECT_EQ(inputs, std::vector<std::string>{"In A"});
        EXPECT_EQ(selected, 0);
        // "Start Input First" was on (0x4 clear) and stays so; the other bits stay.
        EXPECT_EQ(options, kOptFullDuplex | kOptDevicePositions | kOptInstalled);
        EXPECT_EQ(out[0].syncReference, 1) << "output, sample position";
    }
}

TEST_F(SetupDialogs, EveryLanguageHasTheDialogs) {
    for (uint32_t locale : {0x0407u, 0x040Cu, 0x0411u, 0x0409u}) {
        SCOPED_TRACE(locale);
        // Set before make(), so that the new driver picks its texts for this locale. The driver of
        // the previous round is released and its pointer cleared first, so it cannot be released
        // twice.
        plat::sys::set_locale_override(locale);
        if (driver) driver->Release();
        driver = nullptr;
        DravMmeDriver& d = make();
        copies();
        std::string caption;
        answer({{kDialogAdvanced, [&](pw::WinId dlg) {
                     caption = pw::window_text(dlg);
                     post(dlg, pw::Id::Cancel);
                 }}});
        int32_t options = 0, rate = 44100;
        EXPECT_EQ(runAdvancedOptions(d, lists, &options, &rate), 0);
        // The caption comes from the dialog and text 49 from the driver's table; equal strings
        // show that both chose the same language.
        EXPECT_EQ(caption, d.texts().text(49));
        // Cancelling gives 4 from the basic dialog, whereas the advanced one above gives 0.
        answer({{kDialogSetup, [](pw::WinId dlg) { post(dlg, pw::Id::Cancel); }}});
        EXPECT_EQ(runSetupDialog(d, lists, &options, &rate), 4);
    }
}

// Follows one long session: a double click opens the buffer size editor, and the editor's handler
// queues its own OK followed by the steps meant for the dialog beneath it. Because the OK comes
// first, the editor's loop ends before it could take the rest.
TEST_F(SetupDialogs, AdvancedOptionsEditCellsSwitchPortsAndChooseSyncAndRate) {
    DravMmeDriver& d = make();
    copies();
    std::vector<std::string> rates, syncRows, whileTyped;
    std::string outputLine, editorStart;
    // Steps after a nested editor or question are posted once it has its own answer queued,
    // so that its modal loop does not take them.
    pw::WinId advancedDlg;
    answer({
        {kDialogAdvanced,
         [&](pw::WinId dlg) {
             // Kept outside the handler so that the editor's handler can address the dialog
             // underneath.
             advancedDlg = dlg;
             rates = rows(dlg, kItemRate, pw::Cb::GetCount, pw::Cb::GetLbText);
             syncRows = rows(dlg, kItemSync, pw::Cb::GetCount, pw::Cb::GetLbText);
             outputLine = pw::dlg_item_text(dlg, kItemOutputLine);
             // A double click on row 0's buffer size opens its editor.
             pointAt(dlg, kItemOutputList, 1027);
             post(dlg, kItemOutputList, pw::Lbn::DblClk);
         }},
        {kEditorBufferSize,
         [&](pw::WinId editor) {
             editorStart = pw::dlg_item_text(editor, 1031);
             // The field is checked on each change: 20000 is cut to 16384 at once, while an empty
             // field and 100 are left alone, since they may be numbers still being typed. The
             // lower limit is applied on OK.
             pw::set_dlg_item_text(editor, 1031, "20000");
             whileTyped.push_back(pw::dlg_item_text(editor, 1031));
             pw::set_dlg_item_text(editor, 1031, "");
             whileTyped.push_back(pw::dlg_item_text(editor, 1031));
             pw::set_dlg_item_text(editor, 1031, "100");
             whileTyped.push_back(pw::dlg_item_text(editor, 1031));
             post(editor, pw::Id::Ok);
             // A click in row 1's active box switches that port on.
             pw::post_message(pw::dlg_item(advancedDlg, kItemOutputList), pw::Lb::SetCurSel, 1, 0);
             // The cursor moves at once, although the click is still queued. That is fine here
             // because the double click has already opened the editor and no longer needs the old
             // position.
             pointAt(advancedDlg, kItemOutputList, 1029);
             post(advancedDlg, kItemOutputList, pw::Lbn::SelChange);
             // Input, DMA block; then 48 kHz.
             pw::post_message(pw::dlg_item(advancedDlg, kItemSync), pw::Cb::SetCurSel, 3, 0);
             post(advancedDlg, kItemSync, pw::Cbn::SelEndOk);
             // Row 1 of the rate list is 48000 Hz, as the list read on opening shows.
             pw::post_message(pw::dlg_item(advancedDlg, kItemRate), pw::Cb::SetCurSel, 1, 0);
             post(advancedDlg, kItemRate, pw::Cbn::SelEndOk);
             post(advancedDlg, pw::Id::Ok);
         }},
    });
    // Starts with the sample position bit alone. Choosing "Input - DMA Block" clears it and sets
    // the inputs-reference bit, which is the whole word expected at the end.
    int32_t options = kOptDevicePositions, rate = 44100;
    EXPECT_EQ(runAdvancedOptions(d, lists, &options, &rate), 1);
    EXPECT_EQ(shown, (std::vector<int>{kDialogAdvanced, kEditorBufferSize}));
    EXPECT_EQ(rates, (std::vector<std::string>{"44100 Hz", "48000 Hz"})) << "the rates the ports take";
    EXPECT_EQ(syncRows, (std::vector<std::string>{"Output - Sample Position", "Output - DMA Block",
                                                  "Input - Sample Position", "Input - DMA Block"}));
    EXPECT_EQ(outputLine, "Out A (Sync Reference)");
    EXPECT_EQ(editorStart, "1024");
    EXPECT_EQ(whileTyped, (std::vector<std::string>{"16384", "", "100"})) << "only a value out of range is replaced";
    // Entry 3 is the size in use at 44100, the rate at the time of the edit; the change to 48000
    // comes later in the queue.
    EXPECT_EQ(out[0].bufferFrames[3], 512) << "100 is raised to the smallest size";
    EXPECT_EQ(out[1].active, 1);
    // The reference mark is moved, not added: the output that carried it at the start must have
    // lost it.
    EXPECT_EQ(in[0].syncReference, 1);
    EXPECT_EQ(out[0].syncReference, 0);
    EXPECT_EQ(options, kOptInputsReference);
    EXPECT_EQ(rate, 48000);
}

TEST_F(SetupDialogs, TheSyncCheckOfTheSelectedPortKeepsWhatItAppliedAndMakesCustomCurrent) {
    DravMmeDriver& d = make();
    copies();
    // The inputs are passed before the outputs. Saving also makes "Studio" the current preset,
    // which the check while the sync dialog is up relies on.
    ASSERT_EQ(savePreset(lists[1], lists[0], 0, "Studio"), 0);
    pw::WinId advancedDlg, syncDlg;
    bool enabled = false;
    std::string device, presetDuring;
    answer({{kDialogAdvanced, [&](pw::WinId dlg) {
                 advancedDlg = dlg;
                 enabled = pw::is_enabled(pw::dlg_item(dlg, kItemSyncTest));
                 post(dlg, kItemSyncTest);
             }}});
    // The sync dialogs report to a responder of their own, so the advanced dialog is answered
    // above and these here. The double click posted to the size field leads to the second branch.
    setTestDialogResponder([&](pw::WinId dlg, int number) {
        if (number == kDialogSyncTest) {
            syncDlg = dlg;
            device = pw::window_text(pw::dlg_item(dlg, kSyncItemDevice));
            presetDuring = services.currentPresetName();
            pw::post_message(pw::dlg_item(dlg, kSyncItemBufferSize), pw::Msg::LButtonDblClk, 0, 0);
        } else if (number == kSyncEditorBufferSize) {
            pw::set_dlg_item_text(dlg, kSyncEditorBufferSizeField, "2048");
            // Four messages for three dialogs: OK closes the editor, Apply and OK go to the sync
            // dialog, and the last OK closes the advanced options. In another order a nested loop
            // would take a message meant for the dialog below it.
            post(dlg, pw::Id::Ok);
            post(syncDlg, kSyncItemApply);
            post(syncDlg, pw::Id::Ok);
            post(advancedDlg, pw::Id::Ok);
        }
    });
    services.realDialogs = true;   // the real preset store answers currentPresetName
    int32_t options = 0, rate = 44100;
    EXPECT_EQ(runAdvancedOptions(d, lists, &options, &rate), 1);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(device, "Out A") << "the first output is selected";
    EXPECT_EQ(presetDuring, "Studio");
    // Applying changes the size for the current rate and leaves the neighbouring entry at 1024.
    EXPECT_EQ(out[0].bufferFrames[3], 2048);
    EXPECT_EQ(out[0].bufferFrames[4], 1024);
    char current[kPresetNameBytes];
    EXPECT_EQ(readCurrentPresetName(current, sizeof current), 1);
    // "Studio" was still current while the sync dialog was open; the applied size no longer
    // matches it, so the current preset ends up as "Custom".
    EXPECT_STREQ(current, "Custom");
}

TEST_F(SetupDialogs, CardOptionsAndPresetsComeFromTheirMenus) {
    DravMmeDriver& d = make();
    copies();
    std::vector<std::vector<std::string>> menus;
    // Menus are answered by command number, with 0 for nothing chosen. The card options are
    // recognised by their four items and first text; the preset menu gets 0, so it is recorded
    // without changing the preset.
    setSetupMenuResponder([&](const std::vector<std::string>& items) -> uint32_t {
        menus.push_back(items);
        return items.size() == 4 && items[0] == "Full Duplex" ? 5000 : 0;
    });
    bool storeEnabled = false;
    pw::WinId advancedDlg;
    // The store button opens the name dialog, whose handler queues the remaining steps for the
    // dialog below. "Stage" is posted as a bare pointer, which works because a string literal
    // outlives the call; a local buffer would be gone when the message is handled.
    answer({
        {kDialogAdvanced,
         [&](pw::WinId dlg) {
             advancedDlg = dlg;
             storeEnabled = pw::is_enabled(pw::dlg_item(dlg, kItemStore));
             post(dlg, kItemCardOptions);
             post(dlg, kItemStore);
         }},
        {kDialogSaveName,
         [&](pw::WinId dlg) {
             // Typed once the field has the focus (which shows "Custom" in it).
             pw::post_message(pw::dlg_item(dlg, kItemSaveName), pw::Msg::SetText, 0,
                              reinterpret_cast<intptr_t>("Stage"));
             post(dlg, pw::Id::Ok);
             post(advancedDlg, kItemPresetButton);
             post(advancedDlg, pw::Id::Ok);
         }},
    });
    int32_t options = 0, rate = 44100;
    EXPECT_EQ(runAdvancedOptions(d, lists, &options, &rate), 1);
    EXPECT_TRUE(storeEnabled);
    // The options start at 0, so this bit can only come from the choice in the card options menu.
    EXPECT_EQ(options & kOptFullDuplex, kOptFullDuplex);
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_EQ(menus[1], (std::vector<std::string>{"Custom", "", "Stage"})) << "Custom, a separator, the stored preset";
    char current[kPresetNameBytes];
    readCurrentPresetName(current, sizeof current);
    EXPECT_STREQ(current, "Stage");
}

TEST_F(SetupDialogs, ThePanelRunsTheDialogsAndKeepsWhatTheyChanged) {
    DravMmeDriver& d = make();
    // The panel's second part needs the real preset store behind currentPresetName, so this is set
    // before anything is opened.
    services.realDialogs = true;
    // The basic dialog appears twice. The first time shown holds one entry and the handler goes to
    // the advanced options; the second time it presses OK.
    answer({
        {kDialogSetup,
         [&](pw::WinId dlg) { post(dlg, shown.size() == 1 ? kItemAdvanced : pw::Id::Ok); }},
        {kDialogAdvanced,
         [&](pw::WinId dlg) {
             // Sent, not posted: the row is selected before the handler returns, and the queued
             // notification then acts on row 1 in the column under the cursor, which switches "Out
             // B" on.
             pw::send_dlg_item_message(dlg, kItemOutputList, pw::Lb::SetCurSel, 1, 0);
             pointAt(dlg, kItemOutputList, 1029);
             post(dlg, kItemOutputList, pw::Lbn::SelChange);
             post(dlg, pw::Id::Ok);
         }},
    });
    services.written.clear();
    EXPECT_EQ(d.openSetupPanel(), DRAV_OK);
    EXPECT_EQ(shown, (std::vector<int>{kDialogSetup, kDialogAdvanced, kDialogSetup}));
    // One text per direction with a digit per port: both outputs active, then the single input.
    EXPECT_EQ(services.savedActive, (std::vector<std::string>{"11", "1"})) << "the switched port is stored";
    // Cancelled after "Custom" was chosen: nothing is stored and the preset of the start is
    // current again.
    copies();
    ASSERT_EQ(savePreset(lists[1], lists[0], 0, "Studio"), 0);
    shown.clear();
    // Emptied so that an entry after the cancelled run would prove that something was stored.
    services.savedActive.clear();
    std::string chosen;
    answer({{kDialogSetup, [&](pw::WinId dlg) {
                 post(dlg, kItemPresetButton);
                 post(dlg, pw::Id::Cancel);
             }}});
    setSetupMenuResponder([&](const std::vector<std::string>&) -> uint32_t {
        // Read before the choice is returned, so it still names the preset the panel started with.
        // The answer 1 then picks "Custom".
        chosen = services.currentPresetName();
        return 1;
    });
    EXPECT_EQ(d.openSetupPanel(), DRAV_OK);
    EXPECT_TRUE(services.savedActive.empty());
    EXPECT_EQ(chosen, "Studio");
    // The last thing written must be the return to "Studio", undoing the choice made before
    // Cancel.
    EXPECT_EQ(services.written.back(), "preset Studio");
    EXPECT_EQ(services.currentPresetName(), "Studio");

    // OK with Shift held in the advanced options finishes the panel at once.
    shown.clear();
    // If the basic dialog came back by mistake, its handler would cancel it, so the test would end
    // with a third entry in shown and not hang.
    answer({
        {kDialogSetup, [&](pw::WinId dlg) { post(dlg, shown.size() == 1 ? kItemAdvanced : pw::Id::Cancel); }},
        {kDialogAdvanced,
         [](pw::WinId) {
             // Shift has to be down while Return is handled, which a posted command cannot
             // express. The keys are therefore scripted in order, with Return pressed and released
             // inside the Shift press.
             pw::script_key(0, pw::Vk::Shift, true);
             pw::script_key(1, pw::Vk::Return, true);
             pw::script_key(2, pw::Vk::Return, false);
             pw::script_key(3, pw::Vk::Shift, false);
         }},
    });
    EXPECT_EQ(d.openSetupPanel(), DRAV_OK);
    EXPECT_EQ(shown, (std::vector<int>{kDialogSetup, kDialogAdvanced}));
}

}  // namespace setup_dialogs_test
