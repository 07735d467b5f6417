// The port tests as the driver core runs them, over the wave engine and in-process devices on
// the virtual clock: the buffer-size detection of one port and the sync measurement started,
// stepped by the buffer-switch thread and judged; failures reach the error dialogs.

#include "drivers/common/port_test_drive.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/common/driver_core.h"
#include "drivers/common/language_texts.h"
#include "drivers/common/port_test.h"
#include "drivers/common/tests/fake_wave_engine.h"
#include "drivers/wave/mme_engine.h"
#include "platform/base/clock.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/media/wave/wave.h"
#include "platform/win/codes.h"
#include "platform/win/dialogs/message_box.h"
#include "platform/win/host/headless.h"
#include "platform/win/windows/desktop.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/window.h"

// Allocations counted on threads that ask for it: the buffer-switch thread while it runs a
// measurement step.
namespace {
// Per thread, so that allocations made by the test's own thread meanwhile are not counted.
thread_local bool t_countAllocations = false;
// Atomic because the switch thread counts while the test's thread reads.
std::atomic<int> g_allocations{0};
std::atomic<int> g_steps{0};
}  // namespace

namespace {
// Asks for at least one byte, since operator new must return a usable pointer even for size 0.
// Failure is reported as null, which the throwing forms turn into bad_alloc.
void* countedAllocation(std::size_t n) noexcept {
    if (t_countAllocations) g_allocations.fetch_add(1);
    return std::malloc(n ? n : 1);
}
}  // namespace

// These replace the global operators for the whole test program, so allocations inside the driver
// and the standard library are counted too.
void* operator new(std::size_t n) {
    if (void* p = countedAllocation(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    if (void* p = countedAllocation(n)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return countedAllocation(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return countedAllocation(n); }
// Memory from the operators above comes from malloc, so each matching delete has to use free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace port_test_drive_test {

namespace pw = plat::wave;
namespace win = plat::win;

// A block size makes the device take data in portions: 8192 bytes are 2048 frames of 16-bit
// stereo, about 46 ms at 44100 Hz. With 0 it has no buffering of its own.
pw::test::VirtualDevice device(const char* name, uint32_t blockBytes = 0) {
    pw::test::VirtualDevice d;
    d.caps.name = name;
    d.caps.formats = pw::Fmt::k4S16 | pw::Fmt::k4M16;
    d.block_bytes = blockBytes;
    return d;
}

// Stands in for the core's measurement step. The flag is set just around the real step, so other
// work of the switch thread does not count.
void countedStep(DriverCore& core) {
    g_steps.fetch_add(1);
    t_countAllocations = true;
    syncTestStep(core);
    t_countAllocations = false;
}

// Sets up a headless desktop, the wave engine with one output and a port record that refers to it.
// Error dialogs and message boxes are answered automatically and noted in shown, where the tests
// look for them.
class PortTestDrive : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(win::start_headless());
        pw::test::set_devices(pw::Dir::Out, {device("Out A", 8192)});
        pw::test::set_devices(pw::Dir::In, {});
        ASSERT_EQ(WE_initialise(), 0);
        core.engine = mmeEngine();
        module = plat::load_module(plat::fs::host_to_windows(DRAVMME_MODULE).value_or("?"), plat::LoadAs::Data);
        ASSERT_TRUE(module);
        ASSERT_EQ(texts.create(module, nullptr, true), 0u);
        port = fake::portRecord("Out A", false, 2, 1024);
        // Device 0 is the only output that SetUp installs.
        port.waveDeviceId = 0;
        port.format.bitsPerSample = 16;
        port.bufferCount = 4;
        for (int i = 0; i < kRateCount; ++i) port.capabilities[i] = {1, kRateTable[i]};
        // Notes the dialog's number and code, as in "118 FE6-2-0702", and then closes it, as
        // nobody else would. OK is posted rather than sent, so it is handled only after the
        // responder has returned.
        setErrorDialogResponder([this](win::WinId dlg, int number) {
            shown.push_back(std::to_string(number) + " " + win::window_text(win::dlg_item(dlg, kItemCode)));
            win::post_message(dlg, win::Msg::Command, win::Id::Ok, 0);
        });
        win::set_message_box_responder([this](const win::MessageBoxRequest& r) {
            shown.push_back(r.caption + ": " + r.text);
            return win::Id::Ok;
        });
    }
    // Also cleans up after a test that stopped halfway. The measurement ends first, while the
    // responders can still answer a message; they hold this fixture's address and are removed
    // next. The texts are destroyed before the module they were created from.
    void TearDown() override {
        finishSyncTest(core, texts, 0);
        setErrorDialogResponder({});
        win::set_message_box_responder({});
        core.engine->WE_closePort(-1, 0);
        texts.destroy();
        if (module) plat::free_module(module);
        WE_shutdown();
        pw::test::set_devices(pw::Dir::Out, {});
        win::reset_desktop();
    }
    // Waits (virtually) until the measurement's end was seen by the buffer-switch thread.
    bool waitForEnd(uint32_t ms) {
        for (uint32_t waited = 0; waited < ms; waited += 100) {
            if (!core.hasState(kStateMeasuring)) return true;
            // Only this moves time on; the state is looked at again after each 100 ms and once
            // more after the last step.
            clock->advance(100);
        }
        return !core.hasState(kStateMeasuring);
    }

    // Declared first, so it is constructed before the core and destroyed after it, and the other
    // members live entirely on virtual time.
    plat::VirtualClockScope clock{1000, 1000};
    DriverCore core;
    LanguageTexts texts;
    plat::ModuleRef module;
    WavePortSettings port{};
    std::vector<std::string> shown;
};

TEST_F(PortTestDrive, DetectionWritesARecommendedSizeForTheRate) {
    ASSERT_EQ(detectPortBufferSize(core, texts, 0, port, 44100), 0);
    const int32_t frames = port.bufferFrames[3];
    // Whole milliseconds, rounded down: 4096 frames give 92. The initial 1024 frames would give
    // 23, so an unchanged size fails the range check.
    const int32_t ms = frames * 1000 / 44100;
    EXPECT_GE(ms, 90) << frames;
    EXPECT_LE(ms, 190) << frames;
    EXPECT_EQ(port.bufferFrames[4], 1024);   // other rates keep theirs
    EXPECT_TRUE(shown.empty());
}

TEST_F(PortTestDrive, EscapeAbortsTheDetectionWithoutWritingASize) {
    // Press and release are scheduled ahead on the virtual clock, so they arrive while the
    // detection is running.
    win::script_key(plat::clock_ms() + 30, win::Vk::Escape, true);
    win::script_key(plat::clock_ms() + 40, win::Vk::Escape, false);
    EXPECT_EQ(detectPortBufferSize(core, texts, 0, port, 44100), -1);
    EXPECT_EQ(port.bufferFrames[3], 1024);
    EXPECT_EQ(shown, std::vector<std::string>{"118 FE6-2-0702"});
}

TEST_F(PortTestDrive, APortThatCannotBeMeasuredIsReportedAndKeepsItsSize) {
    // The device does offer 16-bit mono at 44.1 kHz, yet both the detection and the sync test
    // refuse a port with one channel and report the same code.
    port.format.channels = 1;
    EXPECT_EQ(detectPortBufferSize(core, texts, 0, port, 44100), -1);
    EXPECT_EQ(port.bufferFrames[3], 1024);
    EXPECT_EQ(startSyncTest(core, texts, 0, kSyncTestNotifyMessage, 1, port, 2, 44100), -1);
    EXPECT_FALSE(syncTestRunning());
    EXPECT_EQ(shown, (std::vector<std::string>{"117 FE6-1-0010", "117 FE6-1-0010"}));
}

// Follows one measurement through its states: started, stepped by the switch thread, ended there
// and finally judged by finishSyncTest.
TEST_F(PortTestDrive, ASyncTestRunsItsTimeOnTheSwitchThreadAndIsJudgedAtTheEnd) {
    // A device without buffering of its own returns every buffer on time.
    pw::test::set_devices(pw::Dir::Out, {device("Out A")});
    ASSERT_EQ(startSyncTest(core, texts, 0, kSyncTestNotifyMessage, 1, port, 2, 44100), 0);
    core.measurementStep = countedStep;
    EXPECT_TRUE(core.hasState(kStateMeasurePending | kStateMeasuring));
    // A second one while it runs is refused and changes nothing.
    EXPECT_EQ(startSyncTest(core, texts, 0, kSyncTestNotifyMessage, 1, port, 2, 44100), -1);
    EXPECT_TRUE(syncTestRunning());
    // The test lasts 2 s, so a limit of 4 s leaves room without hiding a measurement that never
    // ends.
    ASSERT_TRUE(waitForEnd(4000));
    // The switch thread clears only the measuring state. The pending one remains until
    // finishSyncTest has judged the result.
    EXPECT_TRUE(core.hasState(kStateMeasurePending));
    // An interval of 10 ms gives 200 steps in 2 s; the check asks for just over half of that.
    EXPECT_GT(g_steps.load(), 100);       // 2 s of steps, at most every 10 ms
    EXPECT_EQ(g_allocations.load(), 0);   // and they allocate nothing
    EXPECT_EQ(finishSyncTest(core, texts, 0), 0);
    EXPECT_FALSE(syncTestRunning());
    EXPECT_FALSE(core.hasState(kStateMeasurePending | kStateMeasuring | kStateSwitchThread));
    EXPECT_EQ(shown, std::vector<std::string>{"DRAV Multimedia Driver: Synchronization Test was successful."});
}

// Finishing is allowed without a measurement: it stops the thread, returns 0 and shows no verdict.
TEST_F(PortTestDrive, FinishingWithoutATestOnlyStopsTheSwitchThread) {
    ASSERT_EQ(core.startSwitchThread(), 0u);
    EXPECT_EQ(finishSyncTest(core, texts, 0), 0);
    EXPECT_FALSE(core.hasState(kStateSwitchThread));
    EXPECT_TRUE(shown.empty());
}

}  // namespace port_test_drive_test
