// The buffer-size detection and sync test dialogs over the wave engine and in-process devices
// on the virtual clock, their bars, and the window and byte utilities the driver's dialogs
// share.

#include "drivers/common/test_dialogs.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/common/driver_core.h"
#include "drivers/common/language_texts.h"
#include "drivers/common/port_test_drive.h"
#include "drivers/common/tests/fake_wave_engine.h"
#include "drivers/wave/mme_engine.h"
#include "platform/base/clock.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/objects.h"
#include "platform/gfx/types.h"
#include "platform/media/wave/wave.h"
#include "platform/win/codes.h"
#include "platform/win/controls/button.h"
#include "platform/win/controls/trackbar.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/dialogs/message_box.h"
#include "platform/win/host/headless.h"
#include "platform/win/windows/desktop.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/timer.h"
#include "platform/win/windows/window.h"

namespace test_dialogs_test {

namespace pw = plat::wave;
namespace win = plat::win;
namespace gfx = plat::gfx;

// Makes a 16-bit stereo and mono device. The block size sets how much the device buffers by
// itself, and 0 means it has no buffering of its own.
pw::test::VirtualDevice device(const char* name, uint32_t blockBytes) {
    pw::test::VirtualDevice d;
    d.caps.name = name;
    d.caps.formats = pw::Fmt::k4S16 | pw::Fmt::k4M16;
    d.block_bytes = blockBytes;
    return d;
}

// Runs the dialogs against the real engine code and one virtual output. The dialogs are modal, so
// a test cannot act while one is open; responders installed here are called with the dialog's
// window, log what it shows and close it where needed.
class DetectionDialogTest : public ::testing::Test {
protected:
    // The order matters: the headless desktop comes before any window, the devices before
    // WE_initialise, and the module before the texts read from it.
    void SetUp() override {
        ASSERT_TRUE(win::start_headless());
        pw::test::set_devices(pw::Dir::Out, {device("Out A", 8192)});
        pw::test::set_devices(pw::Dir::In, {});
        ASSERT_EQ(WE_initialise(), 0);
        core.engine = mmeEngine();
        // A path that cannot be converted becomes "?", so the load fails and the ASSERT below
        // stops the test there.
        module = plat::load_module(plat::fs::host_to_windows(DRAVMME_MODULE).value_or("?"), plat::LoadAs::Data);
        ASSERT_TRUE(module);
        ASSERT_EQ(texts.create(module, nullptr, true), 0u);
        port = fake::portRecord("Out A", false, 2, 1024);
        port.waveDeviceId = 0;
        port.format.bitsPerSample = 16;
        port.bufferCount = 4;
        // Gives each rate of the table an entry of its own, so the port does not depend on a
        // capability probe.
        for (int i = 0; i < kRateCount; ++i) port.capabilities[i] = {1, kRateTable[i]};
        // Logs the dialog number and its code text, then posts OK. Posting leaves the click in the
        // queue until the responder has returned, and without it the modal dialog would wait for a
        // user.
        setErrorDialogResponder([this](win::WinId dlg, int number) {
            shown.push_back(std::to_string(number) + " " + win::window_text(win::dlg_item(dlg, kItemCode)));
            win::post_message(dlg, win::Msg::Command, win::Id::Ok, 0);
        });
        // Logs the number and device name without closing anything, since the detection dialog
        // ends by itself.
        setTestDialogResponder([this](win::WinId dlg, int number) {
            shown.push_back(std::to_string(number) + " " + win::window_text(win::dlg_item(dlg, kDetectionItemDevice)));
        });
        setDetectionSizeWatcher([this](int32_t size, double fraction) { sizes.emplace_back(size, fraction); });
    }
    // The hooks live outside the fixture and capture it, so they are removed first; a later dialog
    // would otherwise call into a destroyed object. The texts go before the module they came from,
    // and ports are closed before the engine shuts down.
    void TearDown() override {
        setDetectionSizeWatcher({});
        setTestDialogResponder({});
        setErrorDialogResponder({});
        core.engine->WE_closePort(-1, 0);
        texts.destroy();
        if (module) plat::free_module(module);
        WE_shutdown();
        pw::test::set_devices(pw::Dir::Out, {});
        win::reset_desktop();
    }

    // Time in these tests is virtual, so dialogs and timers need not wait in real time. As the
    // first member it is destroyed last and outlives the other members.
    plat::VirtualClockScope clock{1000, 1000};
    DriverCore core;
    LanguageTexts texts;
    plat::ModuleRef module;
    WavePortSettings port{};
    // One log for the error dialogs, test dialogs and, in the derived fixture, message boxes, so a
    // comparison also checks their order.
    std::vector<std::string> shown;
    std::vector<std::pair<int32_t, double>> sizes;
};

TEST_F(DetectionDialogTest, DetectsOnceVisibleShowsTheSizesTriedAndKeepsTheSizeFound) {
    // Starts at a value that is neither success nor failure, so the 0 below must have been written
    // by the call.
    int32_t found = 5;
    EXPECT_EQ(runDetectionDialog(core, texts, 0, port, 44100, &found), 1);
    EXPECT_EQ(found, 0);
    // Converts frames to whole milliseconds; 4410 frames would give 100. The device's own block of
    // 8192 bytes is 2048 stereo 16-bit frames, or about 46 ms, so the accepted range lies well
    // above one block.
    const int32_t ms = port.bufferFrames[3] * 1000 / 44100;
    EXPECT_GE(ms, 90) << port.bufferFrames[3];
    EXPECT_LE(ms, 190) << port.bufferFrames[3];
    EXPECT_EQ(port.bufferFrames[4], 1024);   // other rates keep theirs
    EXPECT_EQ(shown, std::vector<std::string>{"128 Out A"});
    // The search tried rising sizes and the bar followed them.
    ASSERT_GE(sizes.size(), 2u);
    EXPECT_LT(sizes.front().first, sizes.back().first);
    for (const auto& [size, fraction] : sizes) {
        EXPECT_GT(fraction, 0.0) << size;
        EXPECT_LE(fraction, 1.0) << size;
    }
}

TEST_F(DetectionDialogTest, AnAbortedOrFailedDetectionKeepsThePortsSize) {
    // The key press and release are scheduled on the virtual clock before the call, as
    // runDetectionDialog does not return until the dialog has closed.
    win::script_key(plat::clock_ms() + 30, win::Vk::Escape, true);
    win::script_key(plat::clock_ms() + 40, win::Vk::Escape, false);
    int32_t found = 0;
    // The return value is 1 after an abort as well; whether a size was found is told through the
    // last argument.
    EXPECT_EQ(runDetectionDialog(core, texts, 0, port, 44100, &found), 1);
    EXPECT_EQ(found, -1);
    EXPECT_EQ(port.bufferFrames[3], 1024);
    EXPECT_EQ(shown, (std::vector<std::string>{"128 Out A", "118 FE6-2-0702"}));

    shown.clear();
    // A mono format makes the measurement itself fail. That is reported by a different error
    // dialog and code than the abort above, and the port's size again stays at 1024.
    port.format.channels = 1;   // cannot be measured
    EXPECT_EQ(runDetectionDialog(core, texts, 0, port, 44100, &found), 1);
    EXPECT_EQ(found, -1);
    EXPECT_EQ(port.bufferFrames[3], 1024);
    EXPECT_EQ(shown, (std::vector<std::string>{"128 Out A", "117 FE6-1-0010"}));
}

// ---- the sync test dialog

void post(win::WinId dlg, int id) { win::post_message(dlg, win::Msg::Command, uintptr_t(id), 0); }
// Posts the message straight to the control, so no mouse position is involved.
void doubleClick(win::WinId dlg, int item) { win::post_message(win::dlg_item(dlg, item), win::Msg::LButtonDblClk, 0, 0); }
// Sends the dialog what a trackbar sends its parent: the scroll code in the first parameter and
// the control's handle in the second. The thumb position in the upper half stays 0, which is
// enough for page steps.
void trackbarStep(win::WinId dlg, uint16_t code) {
    win::post_message(dlg, win::Msg::HScroll, code, intptr_t(win::dlg_item(dlg, kSyncItemPeriod).v));
}
std::string item(win::WinId dlg, int id) { return win::window_text(win::dlg_item(dlg, id)); }

// Runs `tick` every 50 ms of the dialog's message loop (a thread timer).
std::function<void()> g_tick;
// A timer callback is a plain function and cannot capture anything, so it reaches the test's
// lambda through the global. An empty g_tick is skipped.
void tickProc(win::WinId, uint32_t, uintptr_t, uint32_t) {
    if (g_tick) g_tick();
}

// Adds what the sync test needs: answers to message boxes, handlers chosen by dialog number, and a
// timer that lets a test act while the modal dialog runs.
class SyncTestDialogTest : public DetectionDialogTest {
protected:
    void SetUp() override {
        DetectionDialogTest::SetUp();
        // The verdict appears in a message box; it is logged and answered with OK so that the
        // dialog's loop can go on.
        win::set_message_box_responder([this](const win::MessageBoxRequest& r) {
            shown.push_back(r.caption + ": " + r.text);
            return win::Id::Ok;
        });
    }
    // The tick and some responders refer to local variables of the test body, which are gone by
    // now, so the timer and hooks are removed before anything else runs. A sync test still open is
    // finished while the engine and texts exist.
    void TearDown() override {
        if (timer) win::kill_timer({}, timer);
        g_tick = {};
        win::set_message_box_responder({});
        finishSyncTest(core, texts, 0);
        DetectionDialogTest::TearDown();
    }
    // Each dialog number's handler, called once the dialog is filled.
    void answer(std::map<int, std::function<void(win::WinId)>> handlers) {
        setTestDialogResponder([handlers](win::WinId dlg, int number) {
            if (auto h = handlers.find(number); h != handlers.end()) h->second(dlg);
        });
    }
    // Sets a timer without a window and keeps the id it returns for TearDown. Only one id is
    // remembered, so a test should call this once.
    void every50ms(std::function<void()> tick) {
        g_tick = std::move(tick);
        timer = win::set_timer({}, 0, 50, tickProc);
    }
    uintptr_t timer = 0;
};

TEST(SyncTestPeriod, PageStepsStayWithinTheRangeAndTheThumbSetsIt) {
    struct Case {
        int32_t period;
        uint16_t code;
        int32_t thumb, expected;
    };
    // A page step is 10 seconds and the result stays within 1 to 300: 5 - 10 gives 1, and 295 + 10
    // gives 300. The other codes take the thumb value, so 400 becomes 300, except EndTrack, which
    // keeps the period as it was.
    const Case cases[] = {
        {5, win::Tb::PageUp, 0, 1},          {295, win::Tb::PageDown, 0, 300},  {30, win::Tb::PageUp, 0, 20},
        {30, win::Tb::PageDown, 0, 40},      {30, win::Tb::ThumbTrack, 117, 117}, {30, win::Tb::ThumbPosition, 400, 300},
        {30, win::Tb::LineDown, 31, 31},     {30, win::Tb::Top, 1, 1},          {30, win::Tb::EndTrack, 99, 30},
    };
    for (const Case& c : cases)
        EXPECT_EQ(syncTestPeriodAfter(c.period, c.code, c.thumb), c.expected) << c.period << " code " << c.code;
}

TEST_F(SyncTestDialogTest, OpensWithThePortAndTheMethodOfTheSyncChoice) {
    // Even choices select the sample position method and odd ones the DMA block method. The same
    // parity picks how the dialog is closed, so both return values are covered: OK gives 1 and
    // Cancel 0.
    for (int32_t choice : {0, 1, 2, 3}) {
        SCOPED_TRACE(choice);
        std::vector<std::string> texts_;
        int checked = 0;
        // Starts as true, so the check below passes only if the handler ran and found the button
        // disabled.
        bool applyEnabled = true;
        intptr_t position = 0, low = 0, high = 0;
        answer({{kDialogSyncTest, [&](win::WinId dlg) {
                     // The texts are copied while the dialog is open, because its controls no
                     // longer exist once runSyncTestDialog has returned.
                     texts_ = {item(dlg, kSyncItemDevice),    item(dlg, kSyncItemSyncLost),  item(dlg, kSyncItemBufferLost),
                               item(dlg, kSyncItemPeriodMin), item(dlg, kSyncItemPeriodMax), item(dlg, kSyncItemPeriodText),
                               item(dlg, kSyncItemStart)};
                     // Yields 0 if neither method is checked, which matches no expected value.
                     checked = win::is_dlg_button_checked(dlg, kSyncItemSamplePosition) ? kSyncItemSamplePosition
                               : win::is_dlg_button_checked(dlg, kSyncItemDmaBlock)     ? kSyncItemDmaBlock
                                                                                       : 0;
                     applyEnabled = win::is_enabled(win::dlg_item(dlg, kSyncItemApply));
                     position = win::send_dlg_item_message(dlg, kSyncItemPeriod, win::Tbm::GetPos, 0, 0);
                     low = win::send_dlg_item_message(dlg, kSyncItemPeriod, win::Tbm::GetRangeMin, 0, 0);
                     high = win::send_dlg_item_message(dlg, kSyncItemPeriod, win::Tbm::GetRangeMax, 0, 0);
                     post(dlg, choice % 2 ? win::Id::Cancel : win::Id::Ok);
                 }}});
        EXPECT_EQ(runSyncTestDialog(core, texts, 0, choice, port, 44100), choice % 2 ? 0 : 1);
        EXPECT_EQ(texts_, (std::vector<std::string>{"Out A", "0", "0", "min. 1 sec", "max. 300 sec", "30 sec", "Start"}));
        EXPECT_EQ(checked, choice % 2 ? kSyncItemDmaBlock : kSyncItemSamplePosition);
        EXPECT_FALSE(applyEnabled);
        EXPECT_EQ((std::vector<intptr_t>{position, low, high}), (std::vector<intptr_t>{30, 1, 300}));
    }
}

TEST_F(SyncTestDialogTest, EditedBufferValuesAreKeptOnlyWhenApplied) {
    int appliedCalls = 0;
    auto applied = [&] { ++appliedCalls; };
    // Lets the handlers of the editors reach the dialog underneath them.
    win::WinId syncDlg;
    std::vector<std::string> seen;
    bool applyEnabled = false;
    int32_t sizeInDialog = 0;
    // Edited and not applied: undone at the close. Escape in an editor restores its value.
    answer({
        {kDialogSyncTest, [&](win::WinId dlg) {
             syncDlg = dlg;
             // Opens the size editor, whose handler then takes the next step. The whole scenario
             // runs as such a chain inside one call of runSyncTestDialog.
             doubleClick(dlg, kSyncItemBufferSize);
         }},
        {kSyncEditorBufferSize, [&](win::WinId editor) {
             seen.push_back(item(editor, kSyncEditorBufferSizeField));
             // The field corrects itself as soon as the text is set: 20000 reads back as 16384.
             // The valid 1000 that follows is what OK takes over.
             win::set_dlg_item_text(editor, kSyncEditorBufferSizeField, "20000");
             seen.push_back(item(editor, kSyncEditorBufferSizeField));
             win::set_dlg_item_text(editor, kSyncEditorBufferSizeField, "1000");
             post(editor, win::Id::Ok);
             // Posted after the editor's OK, so the size editor is closed first and the count
             // editor opens next.
             doubleClick(syncDlg, kSyncItemBufferCount);
         }},
        {kSyncEditorBufferCount, [&](win::WinId editor) {
             applyEnabled = win::is_enabled(win::dlg_item(syncDlg, kSyncItemApply));
             // The editor's value is already in the port at this point, before Apply; closing the
             // dialog has to put the old one back.
             sizeInDialog = port.bufferFrames[3];
             seen.push_back(item(editor, kSyncEditorBufferCountField));
             win::set_dlg_item_text(editor, kSyncEditorBufferCountField, "17");
             seen.push_back(item(editor, kSyncEditorBufferCountField));
             // Cancel drops the typed count, and the OK posted to the dialog then closes it
             // without Apply.
             post(editor, win::Id::Cancel);
             post(syncDlg, win::Id::Ok);
         }},
    });
    // The dialog returns 1 because it was left with OK, even though the edits were undone and the
    // callback was not called.
    EXPECT_EQ(runSyncTestDialog(core, texts, 0, 0, port, 44100, applied), 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"1024", "16384", "4", "16"})) << "typed values out of range are replaced";
    EXPECT_TRUE(applyEnabled);
    EXPECT_EQ(sizeInDialog, 1000) << "a test started now would use it";
    EXPECT_EQ(port.bufferFrames[3], 1024);
    EXPECT_EQ(port.bufferCount, 4);
    EXPECT_EQ(appliedCalls, 0);

    // Applied and then OK: kept, and the apply is told. Enter keeps a size raised to 512 and a
    // count raised to 3.
    answer({
        {kDialogSyncTest, [&](win::WinId dlg) {
             syncDlg = dlg;
             doubleClick(dlg, kSyncItemBufferSize);
         }},
        {kSyncEditorBufferSize, [&](win::WinId editor) {
             // 100 is accepted in the field while typing and is raised to the minimum of 512 when
             // OK is pressed.
             win::set_dlg_item_text(editor, kSyncEditorBufferSizeField, "100");
             post(editor, win::Id::Ok);
             doubleClick(syncDlg, kSyncItemBufferCount);
         }},
        {kSyncEditorBufferCount, [&](win::WinId editor) {
             win::set_dlg_item_text(editor, kSyncEditorBufferCountField, "2");
             post(editor, win::Id::Ok);
             // Apply has to be queued before OK, since closing without it would restore the old
             // values as in the first run.
             post(syncDlg, kSyncItemApply);
             post(syncDlg, win::Id::Ok);
         }},
    });
    EXPECT_EQ(runSyncTestDialog(core, texts, 0, 0, port, 44100, applied), 1);
    EXPECT_EQ(port.bufferFrames[3], 512);
    EXPECT_EQ(port.bufferCount, 3);
    EXPECT_EQ(port.bufferFrames[4], 1024) << "other rates keep theirs";
    EXPECT_EQ(appliedCalls, 1);
}

TEST_F(SyncTestDialogTest, ATestRunsForThePeriodAndShowsItsVerdict) {
    // A device without buffering of its own returns every buffer on time.
    pw::test::set_devices(pw::Dir::Out, {device("Out A", 0)});
    win::WinId syncDlg;
    std::vector<std::string> during, after;
    bool controlsEnabled = true;
    answer({{kDialogSyncTest, [&](win::WinId dlg) {
                 syncDlg = dlg;
                 // Shortens the test to one second: the last step would reach 0 and is held at the
                 // minimum of 1.
                 for (int i = 0; i < 3; ++i) trackbarStep(dlg, win::Tb::PageUp);   // 30, 20, 10, 1
                 post(dlg, kSyncItemStart);
             }}});
    bool verdictSeen = false;
    // Takes the place of the fixture's responder to look at the dialog at the moment of the
    // verdict, when the button still reads "Stop" and the trackbar is disabled.
    win::set_message_box_responder([&](const win::MessageBoxRequest& r) {
        shown.push_back(r.caption + ": " + r.text);
        during = {item(syncDlg, kSyncItemStart), item(syncDlg, kSyncItemPeriodText)};
        controlsEnabled = win::is_enabled(win::dlg_item(syncDlg, kSyncItemPeriod));
        verdictSeen = true;
        return win::Id::Ok;
    });
    every50ms([&] {
        // Waits for the verdict and then runs once: filling the after list makes later ticks
        // return here. Reading on a tick instead of in the responder lets the dialog return to its
        // idle state first.
        if (!verdictSeen || !after.empty()) return;
        after = {item(syncDlg, kSyncItemStart), item(syncDlg, kSyncItemSyncLost), item(syncDlg, kSyncItemBufferLost)};
        after.push_back(win::is_enabled(win::dlg_item(syncDlg, kSyncItemPeriod)) ? "enabled" : "disabled");
        post(syncDlg, win::Id::Ok);
    });
    // Sync choice 1 runs the test with the DMA block method.
    EXPECT_EQ(runSyncTestDialog(core, texts, 0, 1, port, 44100), 1);
    EXPECT_EQ(shown, std::vector<std::string>{"DRAV Multimedia Driver: Synchronization Test was successful."});
    EXPECT_EQ(during, (std::vector<std::string>{"Stop", "1 sec"}));
    EXPECT_FALSE(controlsEnabled);
    EXPECT_EQ(after, (std::vector<std::string>{"Start", "0", "0", "enabled"}));
    EXPECT_FALSE(syncTestRunning());
}

TEST_F(SyncTestDialogTest, LostBuffersAreCountedAndLeavingStopsTheTest) {
    pw::test::set_devices(pw::Dir::Out, {device("Out A", 0)});
    // The query returns a pointer to the engine's own flag, so writing 1 through it stands in for
    // a real loss on the device.
    auto* underrun = static_cast<int32_t*>(core.engine->WE_query(WE_UNDERRUN_FLAG, 0, 0));
    ASSERT_NE(underrun, nullptr);
    win::WinId syncDlg;
    answer({{kDialogSyncTest, [&](win::WinId dlg) {
                 syncDlg = dlg;
                 post(dlg, kSyncItemStart);
             }}});
    int ticks = 0;
    std::string lostShown;
    every50ms([&] {
        ++ticks;
        // The fourth tick comes after about 200 ms, when the test has been started and is far from
        // its 30 second end.
        if (ticks == 4) *underrun = 1;   // the device lost a buffer
        // The counter is polled because the dialog updates it some time after the flag is set.
        // Once it shows 1, the dialog is cancelled with the test still running.
        if (ticks > 4 && lostShown.empty() && item(syncDlg, kSyncItemBufferLost) == "1") {
            lostShown = "1";
            post(syncDlg, win::Id::Cancel);   // left while the test runs
        }
        // A way out after 200 ticks, or 10 seconds of virtual time: if the loss were never shown,
        // the test would fail on the empty text instead of running on.
        if (ticks == 200) post(syncDlg, win::Id::Cancel);
    });
    // Cancel returns 0, yet the lost buffer is still reported, and leaving must also stop the test
    // and clear its driver states.
    EXPECT_EQ(runSyncTestDialog(core, texts, 0, 0, port, 44100), 0);
    EXPECT_EQ(lostShown, "1");
    EXPECT_FALSE(syncTestRunning());
    EXPECT_FALSE(core.hasState(kStateSwitchThread | kStateMeasuring));
    EXPECT_EQ(shown, std::vector<std::string>{"117 FE6-2-0700"}) << "judged when the dialog is left";
    EXPECT_EQ(port.bufferFrames[3], 1024);
}

TEST(DetectionBar, FollowsTheSizesInStepsOfItsRange) {
    struct Step {
        int32_t size;
        double fraction;
        int32_t base;
    };
    // The bar covers 16384 frames at a time. Passing the end shows a full bar and moves the base
    // up: 16385 gives 1.0 with base 16384, and 24576 then gives (24576 - 16384) / 16384 = 0.5. A
    // size below the base, such as 100, also shows a full bar and leaves the base alone.
    const Step steps[] = {
        {0, 0.0, 0},        {8192, 0.5, 0},     {16384, 1.0, 0},   {16385, 1.0, 16384},
        {24576, 0.5, 16384}, {100, 1.0, 16384}, {40000, 1.0, 32768}, {36864, 0.25, 32768},
    };
    // Carried from step to step, so the order of the table matters.
    int32_t base = 0;
    for (const Step& s : steps) {
        EXPECT_DOUBLE_EQ(detectionBarFraction(s.size, &base), s.fraction) << s.size;
        EXPECT_EQ(base, s.base) << s.size;
    }
}

TEST(BarMeterDrawing, RedForTheFractionWhiteForTheRestInsideTheEdge) {
    const gfx::DcId dc = gfx::dc_memory();
    const gfx::GdiId bitmap = gfx::bitmap_create(104, 14, 32);
    ASSERT_TRUE(dc);
    ASSERT_TRUE(bitmap);
    // The bitmap that was selected before is kept, because a bitmap should not be deleted while it
    // is still selected into a device context.
    const gfx::GdiId old = gfx::select(dc, bitmap);
    BarMeter bar;
    bar.white = gfx::brush_solid(gfx::rgb(255, 255, 255));
    bar.red = gfx::brush_solid(gfx::rgb(255, 0, 0));
    bar.client = {0, 0, 104, 14};
    // The inner rectangle is 100 pixels wide, so a fraction of 0.25 colours 25 of them: x 2 to 26
    // are red and 27 is the first white one. Its right edge is exclusive, which makes 101 the last
    // pixel inside.
    bar.inner = {2, 2, 102, 12};
    bar.fraction = 0.25;
    bar.draw(dc);
    EXPECT_EQ(gfx::get_pixel(dc, {2, 6}), gfx::rgb(255, 0, 0));
    EXPECT_EQ(gfx::get_pixel(dc, {26, 6}), gfx::rgb(255, 0, 0));
    EXPECT_EQ(gfx::get_pixel(dc, {27, 6}), gfx::rgb(255, 255, 255));
    EXPECT_EQ(gfx::get_pixel(dc, {101, 6}), gfx::rgb(255, 255, 255));
    EXPECT_NE(gfx::get_pixel(dc, {0, 6}), gfx::rgb(255, 255, 255));   // the sunken edge
    bar.fraction = 3;   // clipped to the inner rectangle
    bar.draw(dc);
    EXPECT_EQ(gfx::get_pixel(dc, {101, 6}), gfx::rgb(255, 0, 0));
    // The pixel beyond the inner rectangle must stay free of red, so an oversized fraction does
    // not paint over the edge.
    EXPECT_NE(gfx::get_pixel(dc, {103, 6}), gfx::rgb(255, 0, 0));
    bar.destroy();
    gfx::select(dc, old);
    gfx::object_delete(bitmap);
    gfx::dc_delete(dc);
}

TEST(WindowUtilities, CentreAndMoveKeepTheSize) {
    ASSERT_TRUE(win::start_headless());
    // Makes plain popup windows without a parent, so their rectangles are in screen coordinates.
    auto make = [](int x, int y, int w, int h) {
        win::CreateInfo c;
        c.class_name = "Static";
        c.style = win::Style::Popup | win::Style::Visible;
        c.x = x, c.y = y, c.width = w, c.height = h;
        return win::create_window(c);
    };
    const win::WinId over = make(100, 50, 400, 300), window = make(0, 0, 100, 60);
    ASSERT_TRUE(over);
    ASSERT_TRUE(window);
    // The last argument shifts the window down from the centre: left becomes 100 + 150 = 250 and
    // top 50 + 120 + 7 = 177.
    centreWindow(over, window, 7);
    win::Rect r = win::window_rect(window);
    EXPECT_EQ(r.left, 100 + (400 - 100) / 2);
    EXPECT_EQ(r.top, 50 + (300 - 60) / 2 + 7);
    EXPECT_EQ(r.right - r.left, 100);
    EXPECT_EQ(r.bottom - r.top, 60);
    moveWindowTo(window, 13, 17);
    r = win::window_rect(window);
    // With the size kept at 100 by 60, the right edge is 13 + 100 = 113 and the bottom 17 + 60 =
    // 77.
    EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}), (std::vector<int>{13, 17, 113, 77}));
    win::destroy_window(window);
    win::destroy_window(over);
    win::reset_desktop();
}

TEST(ByteAndTextUtilities, FillAndCutStayInsideTheirCounts) {
    struct Fill {
        int32_t count;
        int filled;
    };
    // Zero and negative counts must write nothing, and 37 is a length that is no multiple of a
    // machine word.
    for (const Fill& f : {Fill{0, 0}, Fill{-3, 0}, Fill{5, 5}, Fill{16, 16}, Fill{37, 37}}) {
        uint8_t buffer[40] = {};
        fillBytes(buffer, 0xA5, f.count);
        // Counts the filled bytes from the start; the loop after it checks that the rest of the
        // buffer is still zero, so a write past the count would show.
        int filled = 0;
        while (filled < 40 && buffer[filled] == 0xA5) ++filled;
        EXPECT_EQ(filled, f.filled) << f.count;
        for (int i = filled; i < 40; ++i) EXPECT_EQ(buffer[i], 0) << f.count << " at " << i;
    }
    fillBytes(nullptr, 1, 8);   // nothing to fill

    // Eight bytes hold seven characters and the terminating null, so the ten digits are cut after
    // the 6.
    char cut[8];
    copyTextCut("0123456789", cut, sizeof cut);
    EXPECT_STREQ(cut, "0123456");
    copyTextCut("abc", cut, sizeof cut);
    EXPECT_STREQ(cut, "abc");
    copyTextCut(nullptr, cut, sizeof cut);   // no text: the buffer stays as it was
    EXPECT_STREQ(cut, "abc");
}

}  // namespace test_dialogs_test
