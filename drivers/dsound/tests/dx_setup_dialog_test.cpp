/*
 * Checks the DirectSound setup in three layers: the plain functions that limit typed values, the
 * DxSetupState that switches and reorders ports, and the whole dialog run headless through
 * runSetupDialog. Port records built by port() sit in a Lists object, which the code under test
 * edits in place, so the results are read back from the same records. In the dialog tests a
 * responder is called for a dialog with its number, logs that number and runs the step stored for
 * it. A step mostly posts messages or injects input, which the dialog handles after the step has
 * returned. Registry, locale, desktop and responder are shared by the process, so the fixture sets
 * them up and puts them back.
 */
#include "drivers/dsound/dx_setup_dialog.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "drivers/common/test_dialogs.h"
#include "drivers/dsound/dx_driver.h"
#include "drivers/dsound/tests/dsound_fixture.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/base/system.h"
#include "platform/registry/registry.h"
#include "platform/win/codes.h"
#include "platform/win/controls/list_controls.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/host/headless.h"
#include "platform/win/input/input.h"
#include "platform/win/windows/desktop.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/system_parameters.h"
#include "platform/win/windows/window.h"

namespace dravdx::testing {
namespace dx_setup_test {

namespace pw = plat::win;

// Both names start out equal, so a test that edits the alias can still identify the port by
// deviceName. Names too long for the record are cut by snprintf. The 3000 frames in 2 buffers give
// the 6000 frames on which the offset limits below rest.
DravPortRecord port(const char* name, uint16_t active, uint16_t flags = 6) {
    DravPortRecord r{};
    std::snprintf(r.deviceName, sizeof r.deviceName, "%s", name);
    std::snprintf(r.aliasName, sizeof r.aliasName, "%s", name);
    r.kind = kKindDsOutput;
    r.deviceFlags = flags;
    r.active = active;
    r.channelsInUse = r.maxChannels = 2;
    r.bufferCount = 2;
    r.bufferFrames = 3000;
    return r;
}

// Four lists as the driver hands them: list 2 the DirectSound outputs.
struct Lists {
    // Only list 2 gets records; the other three stay as PortList leaves them. An empty vector
    // gives a count of 0. The index operator does no range check, so an index must stay below the
    // number of outputs passed here.
    explicit Lists(std::vector<DravPortRecord> outputs) {
        all[2].kind = kKindDsOutput;
        all[2].count = static_cast<uint16_t>(outputs.size());
        all[2].records = new DravPortRecord[outputs.size()];
        for (size_t i = 0; i < outputs.size(); ++i) all[2].records[i] = outputs[i];
    }
    DravPortRecord& operator[](int i) { return all[2].records[i]; }
    PortList all[4];
};

TEST(DxSetupCells, TheBufferSizeAndOffsetFieldsKeepTheirRanges) {
    struct Size {
        const char* typed;
        bool leaving;
        int32_t kept;
        bool replaced;
    };
    // The upper limit applies while typing: 20000 becomes 16384 at once. The lower limit waits
    // until the field is left, because 300 may be the start of 3000; on leaving, 300 and the empty
    // text both become 512.
    for (const Size c : {Size{"20000", false, 16384, true}, Size{"300", false, 300, false}, Size{"300", true, 512, true},
                         Size{"", false, 0, false}, Size{"", true, 512, true}, Size{"4096", true, 4096, false}}) {
        SCOPED_TRACE(std::string(c.typed) + (c.leaving ? " leaving" : " typing"));
        // Starts as the opposite of the expected answer, so the check fails if the function leaves
        // the flag unwritten.
        bool replaced = !c.replaced;
        EXPECT_EQ(acceptedDxBufferSize(c.typed, c.leaving, &replaced), c.kept);
        EXPECT_EQ(replaced, c.replaced);
    }
    const DravPortRecord p = port("Speakers", 1);   // 3000 frames, 2 buffers
    struct Offset {
        const char* typed;
        bool input;
        int32_t kept;
    };
    // The limit is one whole set of buffers, 3000 * 2 = 6000 frames. An output may go down to
    // -6000 but an input only to -3000, one buffer; the input's upper limit is 6000. In "ab12x9"
    // the leading letters are skipped and reading ends at the x, which gives 12. A lone minus sign
    // counts as 0.
    for (const Offset c : {Offset{"-99999", false, -6000}, Offset{"-99999", true, -3000}, Offset{"99999", true, 6000},
                           Offset{"ab12x9", false, 12}, Offset{"-", false, 0}, Offset{"", false, 0}, Offset{"-250", false, -250}}) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(acceptedDxOffset(c.typed, p, c.input, nullptr), c.kept);
    }
    EXPECT_TRUE(dxBufferSizeEditable(port("Real", 1, 6)));
    EXPECT_FALSE(dxBufferSizeEditable(port("Emulated", 1, 1)));
    // The help file is looked for beside the module: what follows the last backslash is replaced.
    // A module name without a folder gives a help name without one.
    EXPECT_EQ(dxHelpPath("C:\\Lumisel\\dravdx.dll"), "C:\\Lumisel\\dssetup.hlp");
    EXPECT_EQ(dxHelpPath("dravdx.dll"), "dssetup.hlp");
}

// The shared dialog routines the setup leans on: the file version of "dsound.dll" and of a
// file without one, and which drawing an owner-drawn row's record asks for.
TEST(DxSetupCells, FileVersionsAndRowDrawing) {
    // Text and numbers start with values that are neither empty nor zero, so the later checks
    // prove that a failed read clears all three.
    std::string text = "stale";
    uint32_t high = 7, low = 7;
    ASSERT_TRUE(readFileVersion(plat::fs::host_to_windows(DSOUND_MODULE).value_or("?"), &text, &high, &low));
    EXPECT_FALSE(text.empty());
    // The high half of the version holds major and minor as two 16-bit words, so the mask picks
    // out the minor one.
    EXPECT_GE(high & 0xFFFF, 5u) << "minor version 5 or above";
    // The process id in the name keeps test runs going on at the same time from sharing the file.
    const std::string plain = (std::filesystem::temp_directory_path() / ("dx-no-version-" + std::to_string(getpid()) + ".txt")).string();
    std::FILE* f = std::fopen(plain.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("no version here", f);
    std::fclose(f);
    EXPECT_FALSE(readFileVersion(plat::fs::host_to_windows(plain).value_or("?"), &text, &high, &low));
    EXPECT_EQ(text, "");
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(low, 0u);
    std::remove(plain.c_str());

    struct Case {
        uint32_t row, action;
        const char* drawn;
    };
    // A whole redraw calls the first callback and a selection change the second. A focus change
    // calls neither, and nor does row -1, the item number Windows uses for an empty list.
    for (const Case c : {Case{0, pw::Oda::DrawEntire, "row"}, Case{1, pw::Oda::Select, "selection"},
                         Case{1, pw::Oda::Focus, ""}, Case{uint32_t(-1), pw::Oda::DrawEntire, ""}}) {
        pw::DrawItemStruct item;
        item.item_id = c.row;
        item.item_action = c.action;
        std::string drawn;
        drawListItem(item, [&](const pw::DrawItemStruct&) { drawn = "row"; },
                     [&](const pw::DrawItemStruct&) { drawn = "selection"; });
        EXPECT_EQ(drawn, c.drawn) << "row " << int(c.row) << ", action " << c.action;
    }
}

// Follows one pair of ports through switching and moving. Each step builds on the one before: by
// the time the rows move, Speakers is off and Headphones on.
TEST(DxSetupState, TheListPairSwitchingOrderAndSyncReference) {
    Lists lists({port("Speakers", 1), port("Headphones", 0)});
    uint32_t options = 0x1;
    DxSetupState s;
    s.open(lists.all, &options);
    EXPECT_EQ(s.outputList, &lists.all[2]);
    EXPECT_EQ(lists.all[2].inUse, 1);
    EXPECT_EQ(lists.all[0].inUse, 0);
    ASSERT_TRUE(s.fillFromOutputs());
    s.markSyncReference();
    EXPECT_EQ(lists[0].syncReference, 1);

    // Switching reports false when it refuses. Port 0 cannot go off while it is the only active
    // one; once port 1 is on, the same call succeeds.
    EXPECT_FALSE(s.switchPort(0)) << "the only active port, the sync reference, stays on";
    EXPECT_EQ(lists[0].active, 1);
    EXPECT_TRUE(s.switchPort(1));
    EXPECT_TRUE(s.switchPort(0)) << "with two active ports it goes off";
    // The reference is brought up to date by this call, so it has to be repeated after a switch
    // before the flags are read.
    s.markSyncReference();
    EXPECT_EQ(lists[0].active, 0);
    EXPECT_EQ(lists[1].syncReference, 1) << "the other one became the sync reference";

    s.selectRow(0);
    EXPECT_FALSE(s.moveUp()) << "the top row stays";
    EXPECT_STREQ(lists[0].deviceName, "Speakers");
    // The selection follows the record, from row 0 to row 1. Row 1 is the last of two, so the
    // second move down is refused.
    EXPECT_TRUE(s.moveDown());
    EXPECT_STREQ(lists[1].deviceName, "Speakers");
    EXPECT_EQ(s.currentRow, 1) << "the moved row stays selected";
    EXPECT_FALSE(s.moveDown());

    uint32_t none = 0x1;
    PortList empty[4];
    DxSetupState without;
    without.open(empty, &none);
    EXPECT_EQ(without.outputList, &empty[0]) << "bit 0x1 counts as clear without list 2";
    EXPECT_FALSE(without.fillFromOutputs());
}

// The list cell gets the short mark in front of the name, the line below the list gets the long
// one after it. The second port's name already holds "Emulated", so the long mark is left out;
// being inactive, it has no sync reference text either.
TEST(DxSetupState, AnEmulatedDeviceIsMarkedInTheListAndBelowIt) {
    Lists lists({port("Primary Sound Driver", 1, kDeviceEmulated), port("Emulated Card", 0, kDeviceEmulated)});
    uint32_t options = 0x1;
    DxSetupState s;
    s.open(lists.all, &options);
    ASSERT_TRUE(s.fillFromOutputs());
    s.markSyncReference();
    EXPECT_EQ(s.nameCell(0, "<E> "), "<E> Primary Sound Driver");
    EXPECT_EQ(s.selectedLine(" (emulated)", "(Sync Reference)"), "Primary Sound Driver (emulated) (Sync Reference)");
    s.selectRow(1);
    EXPECT_EQ(s.selectedLine(" (emulated)", "(Sync Reference)"), "Emulated Card") << "its name says so already";
}

// The dialog itself, headless, over the driver module's templates and texts.
class DxSetupDialogTest : public DsoundTest {
protected:
    // The order matters: the registry content and the locale are in place before a driver exists,
    // and the module is loaded before makeDriver hands it to DxDriver::create. A failed ASSERT in
    // a helper only leaves that helper, hence the wrapper around makeDriver.
    void SetUp() override {
        DsoundTest::SetUp();
        ASSERT_TRUE(plat::reg::use_memory_store(R"(lumisel-registry 1
[LocalMachine\SOFTWARE\DRAV\DRAV DirectX]
"CLSID" text "{6C3A1D52-8E47-4B19-9A2E-5D710BC438F6}"
"Description" text "DRAV DirectX Driver"
[LocalMachine\Software\Classes\CLSID\{6C3A1D52-8E47-4B19-9A2E-5D710BC438F6}\InprocServer32]
"" text "c:\\lumisel\\dravdx.dll"
end
)"));
        pw::reset_system_parameters();
        plat::sys::set_locale_override(0x409);
        module = plat::load_module(plat::fs::host_to_windows(DRAVDX_MODULE).value_or("?"), plat::LoadAs::Data);
        ASSERT_TRUE(module);
        ASSERT_TRUE(pw::start_headless());
        ASSERT_NO_FATAL_FAILURE(makeDriver());
        // The number is logged before the step runs, so shown keeps the order in which dialogs
        // opened. A dialog without a step is logged and otherwise left alone.
        setDxSetupResponder([this](pw::WinId dlg, int number) {
            shown.push_back(number);
            if (auto f = steps.find(number); f != steps.end()) f->second(dlg);
        });
    }
    // The responder goes first because it holds a pointer to this fixture. The driver is released
    // before the module it was created with is freed.
    void TearDown() override {
        setDxSetupResponder({});
        if (driver) driver->Release();
        pw::reset_desktop();
        plat::free_module(module);
        plat::sys::set_locale_override(std::nullopt);
        DsoundTest::TearDown();
    }
    // Can be called again in a test: the previous driver is released first, and the pointer is
    // cleared so that a failed ASSERT leaves nothing for TearDown to release twice.
    void makeDriver() {
        if (driver) driver->Release();
        driver = nullptr;
        com::IUnknown* inner = nullptr;
        ASSERT_EQ(DxDriver::create(nullptr, &inner, module), com::kOk);
        void* asked = nullptr;
        ASSERT_EQ(inner->QueryInterface(kClsidDravDx, &asked), com::kOk);
        // A void pointer carries no type, so it is first read as the DravDriver interface and only
        // then cast down to DxDriver. Casting straight to DxDriver would skip any pointer
        // adjustment between the two.
        driver = static_cast<DxDriver*>(static_cast<DravDriver*>(asked));
        ASSERT_EQ(driver->initialise(0), 1);
    }
    // Packs the message as Windows does for a command: the control id in the low 16 bits, the
    // notification code above it. The message is posted, not sent, so a step can queue several in
    // order and return before the first is handled.
    static void post(pw::WinId dlg, int id, int code = 0) {
        pw::post_message(dlg, pw::Msg::Command, uintptr_t(id) | uintptr_t(code) << 16, 0);
    }
    // A cell is found by the cursor: the column comes from the middle of the header control, the
    // row from the list's top edge. With rows 16 high, row 1 would be at top + 16 + 4, just inside
    // the row. The cursor must not move again before the click is handled.
    static void pointAt(pw::WinId dlg, int header, int row = 0) {
        const pw::Rect l = pw::window_rect(pw::dlg_item(dlg, kDxItemList));
        const pw::Rect h = pw::window_rect(pw::dlg_item(dlg, header));
        const int height = int(pw::send_dlg_item_message(dlg, kDxItemList, pw::Lb::GetItemHeight, 0, 0));
        pw::set_cursor_pos({(h.left + h.right) / 2, l.top + row * height + 4});
    }
    // Reads the texts straight from the list control, so it shows what the dialog displays and not
    // what the records hold. GetText has no length limit, so row texts must stay under 128 bytes
    // with their ending zero.
    static std::vector<std::string> rows(pw::WinId dlg) {
        std::vector<std::string> r;
        const intptr_t n = pw::send_dlg_item_message(dlg, kDxItemList, pw::Lb::GetCount, 0, 0);
        for (intptr_t i = 0; i < n; ++i) {
            char t[128] = {};
            pw::send_dlg_item_message(dlg, kDxItemList, pw::Lb::GetText, uintptr_t(i), reinterpret_cast<intptr_t>(t));
            r.emplace_back(t);
        }
        return r;
    }
    plat::ModuleRef module;
    DxDriver* driver = nullptr;
    std::vector<int> shown;
    // Keyed by dialog number. The steps capture locals of the test by reference, which holds
    // because they run inside runSetupDialog while those locals still exist.
    std::map<int, std::function<void(pw::WinId)>> steps;
};

TEST_F(DxSetupDialogTest, ItEditsACellMovesAPortAndSwitchesItOn) {
    Lists lists({port("Speakers", 1), port("Headphones", 0)});
    uint32_t options = 0x1;
    std::string title, line;
    std::vector<std::string> before, typed;
    pw::WinId setup;
    steps[kDxDialogSetup] = [&](pw::WinId dlg) {
        // Kept because the editor's step has to post to the setup dialog as well.
        setup = dlg;
        title = pw::window_text(dlg);
        line = pw::dlg_item_text(dlg, kDxItemSelected);
        before = rows(dlg);
        pointAt(dlg, 1027);   // row 0's buffer size
        post(dlg, kDxItemList, pw::Lbn::DblClk);
    };
    steps[kDxEditorBufferSize] = [&](pw::WinId editor) {
        typed.push_back(pw::dlg_item_text(editor, kDxFieldBufferSize));
        pw::set_dlg_item_text(editor, kDxFieldBufferSize, "20000");
        typed.push_back(pw::dlg_item_text(editor, kDxFieldBufferSize));
        pw::set_dlg_item_text(editor, kDxFieldBufferSize, "300");
        post(editor, pw::Id::Ok);
        // Then: the second port switched on with a click in its on/off column, moved up, OK.
        // (The cursor is placed now, for the posted click.)
        pw::post_message(pw::dlg_item(setup, kDxItemList), pw::Lb::SetCurSel, 1, 0);
        pointAt(setup, 1029, 1);
        post(setup, kDxItemList, pw::Lbn::SelChange);
        // The move works on the selected row, so it is queued after the selection of row 1. OK
        // comes last, because it ends the dialog.
        post(setup, kDxItemMoveUp);
        post(setup, pw::Id::Ok);
    };
    EXPECT_EQ(runSetupDialog(*driver, module, 0, lists.all, &options), 1);
    // Exactly two dialogs: the click in the on/off column switched the port without opening an
    // editor.
    EXPECT_EQ(shown, (std::vector<int>{kDxDialogSetup, kDxEditorBufferSize}));
    // Only the start of the title is compared, since the DirectX version after it depends on the
    // libraries found.
    EXPECT_EQ(title.rfind("DRAV Direct Sound Setup   -  Version 1.2  -  DirectX Version ", 0), 0u) << title;
    EXPECT_EQ(line, "Speakers (Sync Reference)");
    EXPECT_EQ(before, (std::vector<std::string>{"Speakers", "Headphones"}));
    EXPECT_EQ(typed, (std::vector<std::string>{"3000", "16384"})) << "20000 is replaced at once";
    EXPECT_STREQ(lists[0].deviceName, "Headphones");
    EXPECT_EQ(lists[0].active, 1) << "switched on";
    EXPECT_STREQ(lists[1].deviceName, "Speakers");
    // The edit was made in row 0 but is read from row 1: the whole record moved when Headphones
    // went up.
    EXPECT_EQ(lists[1].bufferFrames, 512u) << "300 is raised once the field is left";
    EXPECT_EQ(lists[1].active, 1);
    EXPECT_EQ(lists[0].syncReference, 1) << "the first active port";
}

// Runs the dialog twice, first with an edit that is cancelled and then without ports. The result
// is 0 for Cancel and 1 for OK, even when there was nothing to edit.
TEST_F(DxSetupDialogTest, CancelledEditsAreUndoneAndAnEmptyListDisablesTheGroup) {
    Lists lists({port("Speakers", 1)});
    uint32_t options = 0x1;
    pw::WinId setup;
    steps[kDxDialogSetup] = [&](pw::WinId dlg) {
        setup = dlg;
        pointAt(dlg, 1043);
        post(dlg, kDxItemList, pw::Lbn::DblClk);
    };
    steps[kDxEditorAlias] = [&](pw::WinId editor) {
        pw::set_dlg_item_text(editor, kDxFieldAlias, "Monitors");
        post(editor, pw::Id::Cancel);
        post(setup, pw::Id::Cancel);
    };
    EXPECT_EQ(runSetupDialog(*driver, module, 0, lists.all, &options), 0);
    EXPECT_STREQ(lists[0].aliasName, "Speakers") << "the name as it was";

    PortList none[4];
    // Each flag starts as the opposite of what is expected, so a step that never ran would fail
    // the checks.
    bool enabled = true, moveUp = true, ok = false;
    // The old step would otherwise double-click into a list that now has no rows.
    steps.clear();
    steps[kDxDialogSetup] = [&](pw::WinId dlg) {
        enabled = pw::is_enabled(pw::dlg_item(dlg, kDxItemList));
        moveUp = pw::is_enabled(pw::dlg_item(dlg, kDxItemMoveUp));
        ok = pw::is_enabled(pw::dlg_item(dlg, pw::Id::Ok));
        post(dlg, pw::Id::Ok);
    };
    EXPECT_EQ(runSetupDialog(*driver, module, 0, none, &options), 1);
    EXPECT_FALSE(enabled);
    EXPECT_FALSE(moveUp);
    EXPECT_TRUE(ok);
}

// A click outside an editor ends it with OK; a click inside goes to its field. With the
// editor still open, the typed X lands in the field; the Escapes then leave the setup (and,
// were the click lost, would cancel the editor first).
TEST_F(DxSetupDialogTest, AClickOutsideAnEditorKeepsItsValue) {
    Lists lists({port("Speakers", 1)});
    uint32_t options = 0x1;
    std::string field;
    steps[kDxDialogSetup] = [&](pw::WinId dlg) {
        pointAt(dlg, 1043);
        post(dlg, kDxItemList, pw::Lbn::DblClk);
    };
    steps[kDxEditorAlias] = [&](pw::WinId editor) {
        pw::set_dlg_item_text(editor, kDxFieldAlias, "Monitors");
        const pw::Rect e = pw::window_rect(editor);
        // Goes in as pointer input instead of a message to a chosen window, so the position
        // decides who gets the click.
        auto click = [](pw::Point at) {
            pw::InputEvent press;
            press.pos = at;
            pw::inject_input(press);   // the move there
            press.kind = pw::InputKind::ButtonDown;
            pw::inject_input(press);
            press.kind = pw::InputKind::ButtonUp;
            pw::inject_input(press);
        };
        // Two pixels from the right edge is still inside the editor and past the end of
        // "Monitors", so the X that follows is appended.
        click({e.right - 2, (e.top + e.bottom) / 2});   // inside, after the text
        pw::InputEvent x;
        x.kind = pw::InputKind::Char;
        x.ch = 'X';
        pw::inject_input(x);
        click({e.right + 40, e.bottom + 30});   // outside, over the setup dialog
        for (int i = 0; i < 2; ++i) {
            pw::InputEvent esc;
            esc.kind = pw::InputKind::KeyDown;
            esc.vk = pw::Vk::Escape;
            pw::inject_input(esc);
            esc.kind = pw::InputKind::KeyUp;
            pw::inject_input(esc);
        }
    };
    // The setup itself is left by Escape and returns 0, yet the alias stays: once an editor has
    // accepted a value, cancelling the setup does not take it back.
    EXPECT_EQ(runSetupDialog(*driver, module, 0, lists.all, &options), 0);
    EXPECT_STREQ(lists[0].aliasName, "MonitorsX") << "kept by the click outside";
    EXPECT_EQ(shown, (std::vector<int>{kDxDialogSetup, kDxEditorAlias}));
}

TEST_F(DxSetupDialogTest, AGermanUserGetsTheGermanDialog) {
    plat::sys::set_locale_override(0x407);
    // The driver from SetUp was initialised under the English locale, so a new one is made after
    // the change to 0x407, German.
    ASSERT_NO_FATAL_FAILURE(makeDriver());
    Lists lists({port("Lautsprecher", 1)});
    uint32_t options = 0x1;
    std::string title, group;
    steps[kDxDialogSetup] = [&](pw::WinId dlg) {
        title = pw::window_text(dlg);
        group = pw::dlg_item_text(dlg, kDxItemGroup);
        post(dlg, pw::Id::Cancel);
    };
    EXPECT_EQ(runSetupDialog(*driver, module, 0, lists.all, &options), 0);
    EXPECT_EQ(title.rfind("DRAV Direct Sound Einstellungen", 0), 0u) << title;
    // The byte FC is the u with two dots in the Western Windows code page, one byte where UTF-8
    // would need two. The escape ends by itself before the s, which is no hex digit.
    EXPECT_EQ(group, "Direct Sound Ausgangsanschl\xFCsse") << "in the Windows code page";
}

}  // namespace dx_setup_test
}  // namespace dravdx::testing
