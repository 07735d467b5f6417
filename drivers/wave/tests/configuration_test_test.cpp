/*
 * Runs the driver's configuration test, its prompts and the setup simulation against a fake wave
 * engine, a virtual clock and headless windows. The fixture builds the driver from prepared
 * services; responders then act as the user, reading fields and posting clicks while a dialog is
 * up. Return values, collected message texts, elapsed clock time and the driver's state are
 * compared afterwards. Options and port records go into the services before make, and handlers are
 * installed before the run they answer.
 */
#include "drivers/wave/configuration_test.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/common/driver_core.h"
#include "drivers/common/language_texts.h"
#include "drivers/common/tests/fake_wave_engine.h"
#include "drivers/wave/dravmme_driver.h"
#include "drivers/wave/setup_dialogs.h"
#include "drivers/wave/setup_panel.h"
#include "drivers/wave/tests/test_services.h"
#include "platform/base/clock.h"
#include "platform/base/paths.h"
#include "platform/base/thread.h"
#include "platform/base/module.h"
#include "platform/win/codes.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/host/headless.h"
#include "platform/win/windows/desktop.h"
#include "platform/win/windows/message.h"
#include "platform/win/windows/window.h"

namespace configuration_test_test {

namespace pw = plat::win;

constexpr int32_t kFrames = 441;   // 10 ms at 44.1 kHz

// The click is queued rather than handled on the spot, so a responder can line up several and
// return; they arrive in the order posted.
void post(pw::WinId dlg, int id) { pw::post_message(dlg, pw::Msg::Command, uintptr_t(id), 0); }

// The cases sit on both sides of the limit. 441 samples count as 10.5 ms, so 18 and 3 are 7.5 away
// and agree, while 19 and 2 are 8.5 away and do not. The limit does not grow with the step: 4410
// samples count as 100.5 ms, and 92 is already too far.
TEST(SyncStep, APositionStepAgreesWithTheTimeWithinEightMs) {
    struct Case {
        uint32_t samples;
        int32_t ms;
        bool inSync;
    };
    // 441 samples at 44.1 kHz are 10 ms (10.5 with the rounding).
    for (const Case c : {Case{441, 10, true}, {441, 18, true}, {441, 19, false}, {441, 3, true}, {441, 2, false},
                         {0, 8, true}, {0, 9, false}, {4410, 100, true}, {4410, 92, false}}) {
        SCOPED_TRACE(std::to_string(c.samples) + " samples in " + std::to_string(c.ms) + " ms");
        // The last argument is the length of one sample in milliseconds at 44.1 kHz.
        EXPECT_EQ(stepInSync(c.samples, c.ms, 1000.0 / 44100), c.inSync);
    }
}

// Holds what a run needs and what it leaves behind: messages collects the texts of the message
// boxes, shown the numbers of the test's dialogs. Each test gets a fresh fixture, but a test that
// loops over cases has to clear these itself.
class ConfigurationTestRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pw::start_headless());
        // An untranslatable path becomes "?", so the failure shows up in the assertion below
        // instead of in a later dialog without texts.
        services.texts = plat::load_module(plat::fs::host_to_windows(DRAVMME_MODULE).value_or("?"), plat::LoadAs::Data);
        ASSERT_TRUE(services.texts);
        services.outputs = {fake::portRecord("Out A", false, 2, kFrames, true)};
        services.inputs = {fake::portRecord("In A", true, 2, kFrames)};
        // The services refer to the same object that runTest drives and whose counters the tests
        // read.
        services.realTest = &test;
        // Every message box of the test is read and closed.
        setErrorDialogResponder([this](pw::WinId dlg, int number) {
            // The dialog number leads the text, so a single comparison checks both which box
            // appeared and what it said; expected strings therefore begin with numbers such as
            // "145 ".
            messages.push_back(std::to_string(number) + " " + pw::window_text(pw::dlg_item(dlg, kItemMessage)));
            post(dlg, pw::Id::Ok);
        });
    }
    // This also runs after a fatal failure in SetUp, hence the checks for a driver and a module.
    // The responders go first because they refer to the fixture, and the driver is released before
    // the text module is freed.
    void TearDown() override {
        setConfigurationTestResponder({});
        setErrorDialogResponder({});
        if (driver) driver->Release();
        if (services.texts) plat::free_module(services.texts);
        pw::reset_desktop();
    }
    // Options and ports have to be in the services before this call, since the driver is created
    // and initialised from them here.
    DravMmeDriver& make() {
        com::IUnknown* inner = nullptr;
        EXPECT_EQ(DravMmeDriver::create(nullptr, &inner, services), com::kOk);
        void* p = nullptr;
        EXPECT_EQ(inner->QueryInterface(kClsidDravMme, &p), com::kOk);
        // The void pointer is read as the DravDriver base first and only then cast down, so that
        // the compiler can adjust the address if the base does not lie at the start of the object.
        driver = static_cast<DravMmeDriver*>(static_cast<DravDriver*>(p));
        EXPECT_EQ(driver->initialise(0), 1);
        return *driver;
    }
    // The caller's sequence: prepare, run when prepared, release.
    int32_t runTest(int32_t showFailure, int32_t stopAtFirstLoss) {
        // A failed prepare skips the run and becomes the verdict itself, but release is still
        // called and must return 0. The test length is 30000 ms.
        int32_t verdict = test.prepare(driver, 30000);
        if (verdict == 0) verdict = test.run(0, driver, showFailure, stopAtFirstLoss);
        EXPECT_EQ(test.release(driver), 0);
        return verdict;
    }
    // Each dialog number's handler, called once the dialog is up.
    void answer(std::map<int, std::function<void(pw::WinId)>> handlers) {
        // Replaces the handlers of an earlier call. The map is copied into the responder, but
        // handlers that capture a test's locals by reference still need those locals alive while
        // dialogs can appear. Every dialog is recorded in shown, with or without a handler.
        setConfigurationTestResponder([this, handlers](pw::WinId dlg, int number) {
            shown.push_back(number);
            auto h = handlers.find(number);
            if (h != handlers.end()) h->second(dlg);
        });
    }
    std::string item(pw::WinId dlg, int id) { return pw::window_text(pw::dlg_item(dlg, id)); }

    // Declared first, so the virtual clock is in place before the members below are built and is
    // removed after they are gone.
    plat::VirtualClockScope clock{0, 1000};
    fake::Scope fakeEngine;
    fake::Engine& engine = fakeEngine.engine;
    TestServices services;
    ConfigurationTest test;
    DravMmeDriver* driver = nullptr;
    std::vector<std::string> messages;
    std::vector<int> shown;
};

TEST_F(ConfigurationTestRun, AGoodSetupPassesAfterThirtySecondsAndTheDialogShowsWhatIsTested) {
    services.config.options = kOptOutputsFirst;   // half duplex: only the outputs are tested
    make();
    std::map<int, std::string> fields;
    answer({{kDialogSelfTest, [&](pw::WinId dlg) {
                 // The fields are read inside the handler because the dialog no longer exists when
                 // runTest returns. Key 0, which is no item here, holds the window title.
                 for (int id : {1150, 1151, 1152, 1153, 1164, 1050, 1139, 1046, 1140, 1141, 1142, 1143})
                     fields[id] = item(dlg, id);
                 fields[0] = pw::window_text(dlg);
             }}});
    const uint32_t before = plat::clock_ms();
    EXPECT_EQ(runTest(1, 0), 0);
    const uint32_t took = plat::clock_ms() - before;
    // The clock has to show the full length of the test and less than one second on top.
    EXPECT_GE(took, 30000u);
    EXPECT_LT(took, 31000u);
    EXPECT_EQ(messages, std::vector<std::string>{"145 The test was successful.\nThe current DRAV-MME configuration appears to be ok."});
    EXPECT_EQ(fields[0], "DRAV Multimedia -  Audio-System-Test");
    EXPECT_EQ(fields[1150], "1");
    EXPECT_EQ(fields[1151], "1");
    EXPECT_EQ(fields[1164], "Outputs only");
    EXPECT_EQ(fields[1050], "Out A");
    EXPECT_EQ(fields[1139], std::to_string(kFrames));
    EXPECT_EQ(fields[1140], "44100");
    // The reference reads "DMA Block" because kOptDevicePositions is not set; the cancel test
    // below sets it and reads "Sample Position".
    EXPECT_EQ(fields[1141], "DMA Block");
    EXPECT_EQ(fields[1142], "0");
    // Half duplex leaves the inputs untouched, so their channel count stays 0 although the
    // services offer an input port.
    EXPECT_EQ(test.inputChannels(), 0);
    EXPECT_EQ(test.outputChannels(), 2);
    EXPECT_EQ(test.syncLost(), 0);
    EXPECT_GE(test.elapsedMs(), 29000);
    // The driver is left as the test found it: not streaming, no buffers, no self-test mark.
    EXPECT_FALSE(driver->core().hasState(kStateStreaming | kStateBuffers | kStateSelfTest));
}

// The cancel click is posted as soon as the dialog is up. It gives -2, distinct from the -1 of a
// failed test, and a message box still appears. With full duplex the input port's 2 channels are
// counted as well.
TEST_F(ConfigurationTestRun, CancelAbortsTheTestWithoutAVerdict) {
    services.config.options = kOptFullDuplex | kOptDevicePositions;
    make();
    std::string duplex, reference;
    answer({{kDialogSelfTest, [&](pw::WinId dlg) {
                 duplex = item(dlg, 1164);
                 reference = item(dlg, 1141);
                 post(dlg, 1137);
             }}});
    EXPECT_EQ(runTest(1, 0), -2);
    EXPECT_EQ(duplex, "Inputs and Outputs");
    EXPECT_EQ(reference, "Sample Position");
    EXPECT_EQ(test.inputChannels(), 2);
    ASSERT_EQ(messages.size(), 1u);
    // rfind with position 0 matches only at the start, so this checks the beginning of the text
    // and leaves the rest open.
    EXPECT_EQ(messages[0].rfind("145 The test was aborted.", 0), 0u) << messages[0];
    EXPECT_FALSE(driver->core().hasState(kStateStreaming | kStateBuffers | kStateSelfTest));
}

// Each case ends with -1; what differs is the message. A stalled device alone is reported as lost
// communication, but a port error recorded beforehand turns the same stall into the message about
// unreliable sync. With showFailure 0 the verdict stays and only the message is left out.
TEST_F(ConfigurationTestRun, LostDevicesLostBuffersAndPortErrorsFailTheTest) {
    const std::string lost = "145 The test was not successful.\nThe communication with the Audio Card has been lost.";
    const std::string unreliable = "145 The test was not successful.\nThe current setup did not produce reliable sync";
    struct Case {
        const char* name;
        bool stall, underrun, portError;
        int32_t showFailure;
        std::string message;   // the start of the one message shown; empty: none
    };
    const Case cases[] = {
        {"lost device", true, false, false, 1, lost},
        {"lost device with a port error", true, false, true, 1, unreliable},
        {"lost buffer", false, true, false, 1, unreliable},
        {"lost buffer, failure not shown", false, true, false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        // -1 switches the underrun off. The played count is set back as well, so that every case
        // counts from 0 and not from the buffers of the case before.
        engine.underrunAfter = c.underrun ? 20 : -1;
        engine.played = 0;
        services.config.options = kOptFullDuplex;
        make();
        // Recorded before the run starts, so the test meets an error that is already in the table.
        if (c.portError) recordPortError(driver->core().engine, 2, 0, 0xFE540102, 0, 4);
        answer({{kDialogSelfTest, [&](pw::WinId) { engine.outputs[0]->stall = c.stall; }}});
        const uint32_t before = plat::clock_ms();
        EXPECT_EQ(runTest(c.showFailure, 0), -1);
        if (c.stall) EXPECT_LT(plat::clock_ms() - before, 30000u);   // a lost device ends the test at once
        if (c.underrun) EXPECT_GE(test.buffersLost(), 1);
        if (c.message.empty()) {
            EXPECT_TRUE(messages.empty());
        } else {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].rfind(c.message, 0), 0u) << messages[0];
        }
        // Each case makes its own driver. Clearing the pointer keeps TearDown from releasing it a
        // second time, and emptying the engine's devices makes outputs[0] in the next case that
        // case's own device.
        driver->Release();
        driver = nullptr;
        engine.outputs.clear();
        engine.inputs.clear();
    }
}

// A refused start has its own verdict, -1000, and its own dialog, 153 instead of 145. The time
// limit of one second shows that the 30 seconds are not waited out, and the state check that
// nothing stays open behind the failure.
TEST_F(ConfigurationTestRun, AStartThatFailsEndsTheDialogAtOnceAsNotAllDevicesStarted) {
    services.config.options = kOptOutputsFirst;
    make();
    // The only port under test lost its buffers: the devices refuse the start.
    answer({{kDialogSelfTest, [&](pw::WinId) { engine.outputs[0]->hasBuffers = false; }}});
    const uint32_t before = plat::clock_ms();
    EXPECT_EQ(runTest(1, 0), -1000);
    EXPECT_LT(plat::clock_ms() - before, 1000u);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("153 Not all the selected devices", 0), 0u) << messages[0];
    EXPECT_FALSE(driver->core().hasState(kStateStreaming | kStateBuffers | kStateSelfTest));
}

TEST_F(ConfigurationTestRun, WithStopAtFirstLossTheFirstSyncLossEndsTheTestWithoutAMessage) {
    services.config.options = kOptOutputsFirst;
    make();
    // A second into the test the device stops for 200 ms and then goes on.
    std::unique_ptr<plat::Thread> hiccup;
    // The thread is started from the handler, so its second is counted from the moment the dialog
    // is up. Unlike the lost device above, this one recovers after 200 ms, so the test ends
    // because of the lost sync.
    answer({{kDialogSelfTest, [&](pw::WinId) {
                 hiccup = plat::Thread::create("hiccup", [this] {
                     plat::sleep_ms(1000);
                     engine.outputs[0]->stall = true;
                     plat::sleep_ms(200);
                     engine.outputs[0]->stall = false;
                     return 0;
                 });
             }}});
    const uint32_t before = plat::clock_ms();
    EXPECT_EQ(runTest(0, 1), -1);
    // The thread uses the fixture's engine, so it has to finish before the test returns and the
    // fixture goes away.
    hiccup->join();
    EXPECT_LT(plat::clock_ms() - before, 5000u);
    EXPECT_GE(test.syncLost(), 1);
    EXPECT_TRUE(messages.empty());
}

// A prompt answers 1 for Ok and 0 for button 2, except that the first-start prompt takes its
// answer from 1135 and 1136, where the later click counts. In kUntested, 1061 decides bit 0x8:
// with it 0x4 becomes 0xC, without it 0xC becomes 0x4. In kChanged it decides bit 0x4: 0xC without
// the click becomes 0x8, and 0x1 with it becomes 0xD, gaining 0x8 too. The other two kinds leave
// the word as it was.
TEST_F(ConfigurationTestRun, ThePromptsAnswerAndKeepTheAlertBits) {
    make();
    struct Case {
        int32_t kind;
        std::vector<int> clicks;   // posted in order; the last ends the prompt
        int32_t alertBefore, answer, alertAfter;
    };
    const Case cases[] = {
        {SelfTest::kFirstStart, {pw::Id::Ok}, 0, 1, 0},
        {SelfTest::kFirstStart, {1136, pw::Id::Ok}, 0, 0, 0},
        {SelfTest::kFirstStart, {1136, 1135, pw::Id::Ok}, 0, 1, 0},
        {SelfTest::kChanged, {1061, pw::Id::Ok}, 0x1, 1, 0xD},
        {SelfTest::kChanged, {2}, 0xC, 0, 0x8},
        {SelfTest::kUntested, {1061, 2}, 0x4, 0, 0xC},
        {SelfTest::kUntested, {pw::Id::Ok}, 0xC, 1, 0x4},
        {SelfTest::kCardChanged, {2}, 0x4, 0, 0x4},
        {SelfTest::kCardChanged, {pw::Id::Ok}, 0, 1, 0},
    };
    // Indexed by the prompt's kind; the leading 0 fills the slot that no kind in the table uses,
    // so the order must follow the kind values.
    const int numbers[] = {0, kDialogFirstStartPrompt, kDialogChangedPrompt, kDialogUntestedPrompt,
                           kDialogCardChangedPrompt};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " with " + std::to_string(c.clicks.size()) + " clicks");
        shown.clear();
        answer({{numbers[c.kind], [&](pw::WinId dlg) {
                     for (int id : c.clicks) post(dlg, id);
                 }}});
        int32_t alert = c.alertBefore;
        EXPECT_EQ(test.prompt(driver, c.kind, &alert), c.answer);
        EXPECT_EQ(alert, c.alertAfter);
        // Shows that the prompt for this kind appeared once and no other dialog with it.
        EXPECT_EQ(shown, std::vector<int>{numbers[c.kind]});
    }
}

// The setup under test differs from the driver's in its active ports, options and rate, so each of
// these would show if it were not put back.
TEST_F(ConfigurationTestRun, ASimulationTestsTheGivenSetupAndPutsTheDriversBack) {
    services.outputs.push_back(fake::portRecord("Out B", false, 2, kFrames));
    services.outputs[1].active = 0;
    make();
    const int32_t optionsBefore = driver->core().options.load();
    // These are copies, so switching on the second output changes only the setup passed to the
    // simulation.
    std::vector<WavePortSettings> out = services.outputs, in = services.inputs;
    out[1].active = 1;   // the setup under test has both outputs
    const PortList outputs{0, 2, uint16_t(out.size()), 0, 0, out.data()};
    const PortList inputs{0, 1, uint16_t(in.size()), 0, 0, in.data()};
    std::string ports;
    answer({{kDialogSelfTest, [&](pw::WinId dlg) { ports = item(dlg, 1151); }}});
    EXPECT_EQ(runSimulation(*driver, 0, inputs, outputs, kOptFullDuplex, 48000), 0);
    // Two output ports are tested although the driver has only one active, which proves that the
    // given lists were used.
    EXPECT_EQ(ports, "2");
    EXPECT_EQ(driver->portList(0).records[1].active, 0);
    EXPECT_EQ(driver->core().options.load(), optionsBefore);
    EXPECT_EQ(driver->rate(), 44100);
    EXPECT_TRUE(driver->core().hasState(kStateOpen));

    // Cancelled: -1, and still everything back.
    answer({{kDialogSelfTest, [&](pw::WinId dlg) { post(dlg, 1137); }}});
    // A cancelled simulation returns -1, where the test itself returned -2.
    EXPECT_EQ(runSimulation(*driver, 0, inputs, outputs, kOptFullDuplex, 48000), -1);
    EXPECT_EQ(driver->portList(0).records[1].active, 0);
}

// Two dialogs are nested here: the advanced options start the simulation, and its verdict appears
// in a message box on top. The marks have to survive although the advanced options are closed with
// Cancel.
TEST_F(ConfigurationTestRun, RunSimulationInTheAdvancedOptionsMarksTheDialogWord) {
    make();
    std::vector<WavePortSettings> out = services.outputs, in = services.inputs;
    // Only the first pair is filled; the remaining lists are zero and so have no ports.
    PortList lists[kPortListCount] = {{0, 2, uint16_t(out.size()), 0, 0, out.data()},
                                      {0, 1, uint16_t(in.size()), 0, 0, in.data()}};
    // Set by the first responder and used by the second, which can rely on it because the message
    // only follows a click in the advanced options.
    pw::WinId advanced;
    setSetupDialogResponder([&](pw::WinId dlg, int number) {
        if (number != kDialogAdvanced) return;
        advanced = dlg;
        EXPECT_TRUE(pw::is_enabled(pw::dlg_item(dlg, kItemSimulation)));
        post(dlg, kItemSimulation);
    });
    // The verdict's message closes, and so does the dialog after it.
    setErrorDialogResponder([&](pw::WinId dlg, int number) {
        messages.push_back(std::to_string(number) + " " + pw::window_text(pw::dlg_item(dlg, kItemMessage)));
        post(dlg, pw::Id::Ok);
        post(advanced, pw::Id::Cancel);
    });
    // Starts from 0 so that both marks found at the end come from this run.
    driver->core().dialogWord = 0;
    int32_t options = kOptFullDuplex, rate = 44100;
    EXPECT_EQ(runAdvancedOptions(*driver, lists, &options, &rate), 0);
    // This responder refers to locals of the test, and TearDown does not reset it.
    setSetupDialogResponder({});
    EXPECT_EQ(driver->core().dialogWord & (kDialogWordSimulationRun | kDialogWordSimulationPassed),
              kDialogWordSimulationRun | kDialogWordSimulationPassed);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("145 The test was successful.", 0), 0u) << messages[0];
}

TEST_F(ConfigurationTestRun, ARecordedPortErrorIsReportedOnceAndTakenOutOfTheTable) {
    make();
    std::vector<std::string> ports;
    // Port errors are shown with separate items for device and code, so these are read instead of
    // the message text.
    setErrorDialogResponder([&](pw::WinId dlg, int number) {
        ports.push_back(std::to_string(number) + " " + pw::window_text(pw::dlg_item(dlg, kItemDevice)) + " " +
                        pw::window_text(pw::dlg_item(dlg, kItemCode)));
        post(dlg, pw::Id::Ok);
    });
    const WaveEngine* e = driver->core().engine;
    recordPortError(e, 2, 0, 0xFE540102, 0x20, 3);
    const auto* table = static_cast<const WavePortErrors*>(e->WE_query(WE_ERROR_TABLE, 0, 2));
    // The error was recorded for port 0 at stage 3, which is bit 0 of that stage's mask.
    EXPECT_EQ(table->stage[3].failedMask, 1u);
    EXPECT_EQ(reportPortError(*driver, 2, 0, 3), 1);
    // Reporting clears both the mask bit and the code, so the same error is not found a second
    // time.
    EXPECT_EQ(table->stage[3].failedMask, 0u);
    EXPECT_EQ(table->stage[3].errorCode[0], 0u);
    ASSERT_EQ(ports.size(), 1u);
    // The code 0xFE540102 is shown in groups of its hexadecimal digits: FE5, 4 and 0102.
    EXPECT_EQ(ports[0].rfind("117 Out A FE5-4-0102", 0), 0u) << ports[0];
}

}  // namespace configuration_test_test
