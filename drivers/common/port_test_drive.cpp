/*
 * Runs the port tests for the driver core and turns their codes into dialogs. The detection is one
 * blocking call with a test object of its own. The sync measurement lives in g_syncTest between
 * calls: startSyncTest creates and publishes it, syncTestStep advances it from the switch thread
 * and posts a message at its end, and finishSyncTest judges and deletes it. Whoever deletes the
 * object must first have stopped that thread.
 */
#include "drivers/common/port_test_drive.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "drivers/common/driver_core.h"
#include "drivers/common/language_texts.h"
#include "drivers/common/port_test.h"
#include "platform/win/dialogs/message_box.h"
#include "platform/win/types.h"
#include "platform/win/windows/message.h"

namespace {

constexpr uint32_t kModeMeasure = 0x1000, kModeLoop = 0x2000;

// The measurement running now; the buffer-switch thread reads it, the dialog's thread sets
// and clears it (after stopping that thread).
std::atomic<PortTest*> g_syncTest{nullptr};

// The length is bounded by the array, so a name that fills all 64 bytes without a terminator is
// still read correctly.
std::string deviceOf(const WavePortSettings& s) {
    return std::string(s.aliasName, strnlen(s.aliasName, sizeof s.aliasName));
}

// A failure with the test's details: the port and the codes the test holds.
void reportWithDetails(LanguageTexts& texts, DriverCore& core, uint32_t owner, PortTest& test, uint32_t code) {
    // The codes are stored in the test even when no texts are ready and no dialog appears.
    test.runError = code;
    test.reportSystemError = uint32_t(test.systemError);
    if (texts.ready())
        showPortError(texts, core, plat::win::WinId{owner}, deviceOf(test.report).c_str(), code,
                      uint32_t(test.systemError));
}

void interruptStreaming(DriverCore& core) {
    // An interruption is counted only when streaming really ran.
    if (!core.hasState(kStateStreaming)) return;
    ++core.testInterruptions;
    core.stop(true);
}

}  // namespace

int32_t detectPortBufferSize(DriverCore& core, LanguageTexts& texts, uint32_t owner, WavePortSettings& port,
                             int32_t rate, PortTestDisplay* display) {
    interruptStreaming(core);
    std::unique_ptr<PortTest> test(new (std::nothrow) PortTest(core.engine, display));
    if (!test) return -1;
    int32_t answer = -1;
    if (const uint32_t e = test->openPort(&port, kModeMeasure, rate); e != 0) {
        test->openError = e;
        reportWithDetails(texts, core, owner, *test, e);
    } else {
        int32_t frames = 0;
        const uint32_t r = test->detectBufferSize(owner, &frames);
        // The record is changed only on full success. After Escape a size is given out too, but it
        // is dropped here, and a rate outside kRateTable leaves the answer at -1.
        if (r == 0) {
            const int slot = rateSlot(rate);
            if (slot >= 0) {
                port.bufferFrames[slot] = frames;
                // Only the low word is compared: 0xFE620702 & 0xFFFF = 0x702.
                answer = 0;
            }
        } else if ((r & 0xFFFF) == kPortTestEscapeReason) {
            if (texts.ready()) showError(texts, core, plat::win::WinId{owner}, r, 0);
        } else {
            reportWithDetails(texts, core, owner, *test, r);
        }
    }
    test->closePort();
    return answer;
}

int32_t startSyncTest(DriverCore& core, LanguageTexts& texts, uint32_t notifyWindow, uint32_t notifyMessage,
                      int32_t positionMode, WavePortSettings& port, int32_t seconds, int32_t rate,
                      PortTestDisplay* display) {
    if (core.hasState(kStateMeasuring) || g_syncTest.load()) return -1;
    // Set before the switch thread starts, because syncTestStep reads them there.
    core.notifyWindow = notifyWindow;
    core.notifyMessage = notifyMessage;
    interruptStreaming(core);
    auto* test = new (std::nothrow) PortTest(core.engine, display);
    if (!test) return -1;
    if (const uint32_t e = test->openPort(&port, kModeLoop, rate); e != 0) {
        test->openError = e;
        reportWithDetails(texts, core, notifyWindow, *test, e);
        delete test;
        return -1;
    }
    // Published before the thread starts, so that its first step can find the test. On failure the
    // pointer is cleared before the object is deleted.
    g_syncTest.store(test);
    core.measurementStep = syncTestStep;
    if (const uint32_t e = core.startSwitchThread(); e != 0) {
        g_syncTest.store(nullptr);
        reportWithDetails(texts, core, notifyWindow, *test, e);
        delete test;
        return -1;
    }
    if (const int32_t r = test->startSync(positionMode, seconds); r != 0) {
        // The thread may be inside syncTick, so it has to stop before the test is deleted.
        core.stopSwitchThread();
        g_syncTest.store(nullptr);
        reportWithDetails(texts, core, notifyWindow, *test, uint32_t(r));
        delete test;
        return -1;
    }
    // Two bits with different lives: kStateMeasuring falls when syncTestStep sees the end,
    // kStateMeasurePending stays until finishSyncTest has a verdict to give.
    core.setState(kStateMeasurePending | kStateMeasuring);
    return 0;
}

void syncTestStep(DriverCore& core) {
    PortTest* test = g_syncTest.load();
    if (!test) return;
    // Both -1 and -2 end the measurement. The test stays allocated, since deleting it is left to
    // the dialog's thread; a further step would post the message again.
    if (test->syncTick() < 0) {
        core.clearState(kStateMeasuring);
        if (core.notifyWindow)
            plat::win::post_message(plat::win::WinId{core.notifyWindow}, core.notifyMessage, 0, 0);
    }
}

int32_t finishSyncTest(DriverCore& core, LanguageTexts& texts, uint32_t window) {
    const bool pending = core.hasState(kStateMeasurePending);
    if (pending) core.clearState(kStateMeasuring | kStateMeasurePending);
    // Nothing below may run while the thread can still step the test.
    core.stopSwitchThread();
    PortTest* test = g_syncTest.load();
    if (pending && test) {
        // The verdict comes before closePort, because finishSync still sends commands to the open
        // sync port. The codes for the report stay in the test after closing.
        const uint32_t verdict = test->finishSync();
        test->closePort();
        if (verdict != 0) {
            reportWithDetails(texts, core, window, *test, verdict);
        } else {
            plat::win::message_box(plat::win::WinId{window}, texts.text(44), "DRAV Multimedia Driver", 0);
        }
        g_syncTest.store(nullptr);
        delete test;
    }
    return 0;
}

// Stays true after the time is over, until finishSyncTest has deleted the test.
bool syncTestRunning() { return g_syncTest.load() != nullptr; }
