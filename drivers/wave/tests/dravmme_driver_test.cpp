/*
 * Exercises the wave driver through its host-facing interface against a fake engine, recording
 * services and a virtual clock, so no sound device is opened and no real time has to pass. A
 * typical test fills the services with port records and settings, makes the driver, calls
 * initialise, and in some cases goes on to allocate buffers and stream. The outcome is judged from
 * three sides: the results the driver returns, what the host callbacks recorded, and the boxes,
 * settings writes and self-test runs the services recorded. The callbacks find the running test's
 * record through one global pointer that the fixture sets and clears.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/wave/dravmme_driver.h"
#include "drivers/wave/tests/test_services.h"
#include "platform/base/clock.h"
#include "platform/win/codes.h"
#include "platform/win/host/headless.h"
#include "platform/win/windows/desktop.h"
#include "platform/win/windows/message.h"

namespace {

constexpr uint64_t kQuantumNs = 1000;

// The host's side of a stream: what the callbacks were told, and what they need to fill the output
// halves. A test that wants sound written sets infos, outputs and frames before it starts; with
// outputs left at 0 the half callback only counts calls and infos may stay null.
struct Host {
    std::vector<int> halves;
    std::vector<int32_t> messages;
    // Not owned: it points at the test's own array, into which allocateBuffers puts the half
    // pointers.
    DravBufferInfo* infos = nullptr;
    int outputs = 0;
    int32_t frames = 0;
    // The fill byte of the next half, 1 for the first call, so written sound can be told from
    // silence. It wraps to 0 after 255.
    uint8_t next = 1;
};
// The callbacks take no context argument, so they can reach the test's record only through a
// global. It is valid for the fixture's lifetime, which limits the tests to one host at a time.
Host* g_host = nullptr;

// Fills the given half of each output entry with one byte value. A sample has 16 bits, hence two
// bytes per frame: 441 frames make 882 bytes. The first call writes 1 everywhere, the second 2, so
// a played byte tells which call produced it.
void onHalf(int32_t half, int32_t) {
    g_host->halves.push_back(half);
    for (int i = 0; i < g_host->outputs; ++i)
        std::memset(g_host->infos[i].halves[half], g_host->next, size_t(g_host->frames) * 2);
    // Raised after the loop, so that all channels of one call share the same value.
    ++g_host->next;
}
// Answers 0 to each selector and keeps it, which lets a test check both that a reset was requested
// and that nothing else was sent.
int32_t onMessage(int32_t selector, int32_t, void*, double*) {
    g_host->messages.push_back(selector);
    return 0;
}
// Lives at namespace scope, so the address handed to allocateBuffers outlasts every driver. The
// second and fourth callbacks stay null; these tests run without them.
DravCallbacks g_callbacks{onHalf, nullptr, onMessage, nullptr};

class DriverTest : public ::testing::Test {
protected:
    DriverTest() { g_host = &host; }
    ~DriverTest() override {
        // The driver goes first, while the host record, services, engine and clock still exist,
        // since members are destroyed only after this body. A test that releases the driver itself
        // must set the pointer to null or make another one, or this would release it twice.
        if (driver) driver->Release();
        g_host = nullptr;
    }

    // Creates the object without an outer unknown and asks it for the driver interface, whose id
    // is the class id itself. The pointer kept before is overwritten, so a test that calls this
    // again has to release the former driver first.
    DravDriver* make() {
        com::IUnknown* inner = nullptr;
        EXPECT_EQ(DravMmeDriver::create(nullptr, &inner, services), com::kOk);
        void* p = nullptr;
        EXPECT_EQ(inner->QueryInterface(kClsidDravMme, &p), com::kOk);
        driver = static_cast<DravDriver*>(p);
        return driver;
    }

    // Reads the driver's last error into a buffer of the size the interface prescribes; the
    // conversion to a string relies on the text being null-terminated.
    std::string errorText() {
        char text[kDravErrorTextBytes];
        driver->readErrorText(text);
        return text;
    }

    // Members are built in this order and destroyed in reverse, so the clock is in place before
    // the engine and the services, and outlives both.
    plat::VirtualClockScope clock{0, kQuantumNs};
    fake::Scope fakeEngine;
    // Bound to the scope above it, so it has to be declared after it.
    fake::Engine& engine = fakeEngine.engine;
    TestServices services;
    Host host;
    DravDriver* driver = nullptr;
};

// Three kinds of answer before initialise: queries about ports report that nothing is open,
// operations that need a state report that they are not possible, and the clock source, name and
// output-ready calls work already.
TEST_F(DriverTest, BeforeInitialiseOnlyTheStatelessOperationsAnswer) {
    make();
    int32_t in = 0, out = 0;
    EXPECT_EQ(driver->countChannels(&in, &out), DRAV_NOT_OPEN);
    EXPECT_EQ(driver->readBufferSizes(&in, &in, &in, &in), DRAV_NOT_OPEN);
    DravChannelInfo info{};
    EXPECT_EQ(driver->describeChannel(&info), DRAV_NOT_OPEN);
    EXPECT_EQ(driver->startStreaming(), DRAV_NOT_POSSIBLE);
    EXPECT_EQ(driver->stopStreaming(), DRAV_NOT_POSSIBLE);
    EXPECT_EQ(driver->releaseBuffers(), DRAV_NOT_POSSIBLE);
    EXPECT_EQ(driver->openSetupPanel(), DRAV_NOT_POSSIBLE);
    EXPECT_EQ(driver->driverVersion(), 0);
    EXPECT_EQ(driver->extendedCall(DRAV_EXT_INPUT_MONITOR, nullptr), 0);
    EXPECT_EQ(driver->signalOutputReady(), DRAV_OK);

    DravClockSource sources[32];
    // Goes in as the room in the array and comes back as the number of entries filled, here 32 and
    // then 1.
    int32_t count = 32;
    EXPECT_EQ(driver->listClockSources(sources, &count), DRAV_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(sources[0].isCurrent, 1);
    EXPECT_STREQ(sources[0].name, "Internal");
    EXPECT_EQ(driver->selectClockSource(0), DRAV_OK);
    EXPECT_EQ(driver->selectClockSource(1), DRAV_INVALID_PARAMETER);

    char name[kDravNameBytes];
    driver->readDriverName(name);
    EXPECT_STREQ(name, "DRAV Multimedia Driver");
}

// Two failures that come before any port is opened. The error code is printed by hex digits:
// 0xFE310301 splits into FE, 3, 1 and 0301 and reads FE3-1-0301.
TEST_F(DriverTest, WithoutAPortOrADriverKeyInitialiseFailsAndSaysWhy) {
    make();
    EXPECT_EQ(driver->initialise(0), 0);
    EXPECT_EQ(errorText(), "DRAV MME Driver:\nNo error info available !\nErrorcode: FE2-2-0600");
    // Ends the first driver before make() replaces the pointer, so the second starts without the
    // first one's error.
    driver->Release();
    services.outputs = {fake::portRecord("out", false)};
    services.keyError = 0xFE310301;  // no key of the driver's class id
    make();
    EXPECT_EQ(driver->initialise(0), 0);
    EXPECT_EQ(engine.openCalls, 0);
    EXPECT_EQ(errorText(), "DRAV MME Driver:\nNo error info available !\nErrorcode: FE3-1-0301");
}

// The version check comes before the ports: there is one box and one error text, and the engine
// has seen no open call.
TEST_F(DriverTest, AnotherEngineVersionFailsAfterAMessageBox) {
    services.outputs = {fake::portRecord("out", false)};
    engine.version = 0x01120111;
    make();
    EXPECT_EQ(driver->initialise(0), 0);
    EXPECT_EQ(services.boxes.size(), 1u);
    EXPECT_NE(errorText().find("FE1-2-0605"), std::string::npos);
    EXPECT_EQ(engine.openCalls, 0);
}

// Output channels are numbered across the ports: two of the first and four of the second give 6,
// so channel 5 is the fourth of "Quad", 5 - 2 + 1. Channel 1 of the two-channel port carries the
// bare port name. With no input port the driver still reports two inputs, and describes input
// channels beyond that count too, such as 5.
TEST_F(DriverTest, OpenWithOutputsOnlyReportsTwoInputsNamedByNumber) {
    services.outputs = {fake::portRecord("Speakers", false, 2, 4410, true), fake::portRecord("Quad", false, 4)};
    make();
    ASSERT_EQ(driver->initialise(0), 1) << errorText();
    EXPECT_EQ(driver->driverVersion(), 0x00010001);
    int32_t in = 0, out = 0;
    ASSERT_EQ(driver->countChannels(&in, &out), DRAV_OK);
    EXPECT_EQ(in, 2);
    EXPECT_EQ(out, 6);

    struct Case {
        int32_t channel, isInput;
        DravResult result;
        const char* name;
    } cases[] = {
        {0, 1, DRAV_OK, "Channel - 1"}, {5, 1, DRAV_OK, "Channel - 6"}, {-1, 1, DRAV_INVALID_PARAMETER, ""},
        {1, 0, DRAV_OK, "Speakers"},    {2, 0, DRAV_OK, "Quad - 1"},    {5, 0, DRAV_OK, "Quad - 4"},
        {6, 0, DRAV_INVALID_PARAMETER, ""},
    };
    for (const Case& c : cases) {
        DravChannelInfo info{};
        info.channel = c.channel;
        info.isInput = c.isInput;
        EXPECT_EQ(driver->describeChannel(&info), c.result) << c.channel << " " << c.isInput;
        // A refused query promises nothing about the other fields, so they are compared for
        // accepted channels only.
        if (c.result != DRAV_OK) continue;
        EXPECT_STREQ(info.name, c.name);
        EXPECT_EQ(info.type, DravInt16LSB);
        EXPECT_EQ(info.isActive, 1);
        EXPECT_EQ(info.group, 0);
    }

    int32_t minimum, maximum, preferred, granularity;
    ASSERT_EQ(driver->readBufferSizes(&minimum, &maximum, &preferred, &granularity), DRAV_OK);
    // Smallest, largest and preferred size are all the 4410 frames of the first port's record,
    // which leaves the host no choice of size.
    EXPECT_EQ(minimum, 4410);
    EXPECT_EQ(maximum, 4410);
    EXPECT_EQ(preferred, 4410);
    EXPECT_EQ(granularity, 512);
    double rate = 0;
    EXPECT_EQ(driver->readSampleRate(&rate), DRAV_OK);
    EXPECT_EQ(rate, 44100.0);
    // A fraction does not make a rate fail: 48000.9 is accepted like 48000.
    EXPECT_EQ(driver->supportsSampleRate(48000.9), DRAV_OK);
    EXPECT_EQ(driver->supportsSampleRate(96000), DRAV_RATE_REFUSED);
}

// The stored 96000 is not taken by the port, so both the rate told to the host and the rate the
// engine's port was opened with must be 44100.
TEST_F(DriverTest, UnacceptedStoredRateFallsBackToTheFirstRateEveryPortTakes) {
    services.outputs = {fake::portRecord("out", false)};
    services.config.rate = 96000;
    make();
    ASSERT_EQ(driver->initialise(0), 1);
    double rate = 0;
    driver->readSampleRate(&rate);
    EXPECT_EQ(rate, 44100.0);
    EXPECT_EQ(engine.outputs[0]->rate, 44100);
}

// One buffer of 4410 frames counts for the input and six, 26460 frames, for the output. The start
// delay of 15 ms is 661.5 frames at 44.1 kHz, cut to 661. In full duplex it is added to or taken
// from the input, 5071 or 3749, or added to the output, 27121, depending on the options.
TEST_F(DriverTest, LatenciesCountTheStartDelayOnTheSideThatStartsLater) {
    struct Case {
        int32_t options, startDelay, input, output;
    } cases[] = {
        {0, 0, 4410, 6 * 4410},                                   // no delay
        {kOptFullDuplex, 15, 4410 + 661, 6 * 4410},               // 15 ms at 44.1 kHz = 661 frames
        {kOptFullDuplex | kOptOutputsFirst, 15, 4410 - 661, 6 * 4410},
        {kOptFullDuplex | kOptInputsReference, 15, 4410, 6 * 4410 + 661},
        {0, 15, 4410, 6 * 4410},                                  // half duplex: none
    };
    for (const Case& c : cases) {
        // Ports and settings are filled in before make(), and each case gets a new driver, so that
        // no case sees the options of the one before.
        services.outputs = {fake::portRecord("out", false, 2, 4410, true)};
        services.inputs = {fake::portRecord("in", true, 2, 4410, true)};
        services.config.options = c.options;
        services.config.startDelay = c.startDelay;
        make();
        ASSERT_EQ(driver->initialise(0), 1);
        int32_t in = 0, out = 0;
        ASSERT_EQ(driver->readLatencies(&in, &out), DRAV_OK);
        EXPECT_EQ(in, c.input) << c.options;
        EXPECT_EQ(out, c.output) << c.options;
        driver->Release();
        // Keeps the fixture's destructor from releasing the last case's driver again.
        driver = nullptr;
    }
}

// One full life of a stream: refused start, buffers, start, some virtual time, release. In the end
// the bytes the engine played are compared with the bytes the callback wrote.
TEST_F(DriverTest, StreamsWhatTheHostWritesAndReleasesEverything) {
    services.outputs = {fake::portRecord("out", false, 2, 441, true)};
    make();
    ASSERT_EQ(driver->initialise(0), 1);
    int32_t frames, unused;
    ASSERT_EQ(driver->readBufferSizes(&unused, &unused, &frames, &unused), DRAV_OK);
    DravBufferInfo infos[2] = {{0, 0, {}}, {0, 1, {}}};
    // The callback follows this pointer to the halves, so it has to be in place before streaming
    // starts.
    host.infos = infos;
    host.outputs = 2;
    host.frames = frames;
    EXPECT_EQ(driver->startStreaming(), DRAV_NOT_POSSIBLE);  // no buffers yet
    // Filled with -1 so that the zeros expected below must have been written by the driver.
    int32_t position[2] = {-1, -1}, stamp[2] = {-1, -1};
    ASSERT_EQ(driver->allocateBuffers(infos, 2, frames, &g_callbacks), DRAV_OK);
    // A second allocation is refused as long as the first has not been released.
    EXPECT_EQ(driver->allocateBuffers(infos, 2, frames, &g_callbacks), DRAV_NOT_POSSIBLE);
    // Each channel's two halves lie back to back, channel after channel.
    EXPECT_EQ(static_cast<uint8_t*>(infos[0].halves[1]), static_cast<uint8_t*>(infos[0].halves[0]) + frames * 2);
    // With 441 frames a half takes 882 bytes, so the second channel begins 1764 bytes after the
    // first.
    EXPECT_EQ(static_cast<uint8_t*>(infos[1].halves[0]), static_cast<uint8_t*>(infos[0].halves[1]) + frames * 2);
    EXPECT_EQ(driver->readSamplePosition(position, stamp), DRAV_OK);
    EXPECT_EQ(position[0], 0);
    EXPECT_EQ(position[1], 0);
    EXPECT_EQ(stamp[1], 0);

    ASSERT_EQ(driver->startStreaming(), DRAV_OK);
    EXPECT_EQ(driver->startStreaming(), DRAV_NOT_POSSIBLE);
    clock->advance(205);
    EXPECT_EQ(driver->readSamplePosition(position, stamp), DRAV_OK);
    // The position moves in whole buffers, so it is a multiple of 441 and cannot be compared with
    // the exact time that has passed.
    EXPECT_EQ(position[1] % frames, 0);
    EXPECT_GT(position[1], 0);
    // Both values come as a high and a low 32-bit word. The low word goes through uint32_t first,
    // because a negative int32_t would be sign-extended and overwrite the high word. The stamp is
    // in nanoseconds but counts whole milliseconds.
    const uint64_t ns = (uint64_t(uint32_t(stamp[0])) << 32) | uint32_t(stamp[1]);
    EXPECT_EQ(ns % 1000000, 0u);
    EXPECT_GT(ns, 0u);

    EXPECT_EQ(driver->releaseBuffers(), DRAV_OK);  // stops first
    // Proves that releaseBuffers also ended the stream: there is nothing left to stop, nor to
    // release a second time.
    EXPECT_EQ(driver->stopStreaming(), DRAV_NOT_POSSIBLE);
    EXPECT_EQ(driver->releaseBuffers(), DRAV_NOT_POSSIBLE);
    EXPECT_FALSE(engine.outputs[0]->hasBuffers);

    // Makes sure enough halves were written for the loop below to have buffers to compare; without
    // it a silent stream could pass.
    ASSERT_GE(host.halves.size(), 15u);
    // Half k written at call k is played as buffer k + 6; each frame carries channel 0 then 1.
    const std::vector<uint8_t>& played = engine.outputs[0]->played;
    // Two channels of two bytes each make 4 bytes per frame, 1764 per buffer.
    const size_t bufferBytes = size_t(frames) * 4;
    // Starts at 7, the first buffer that carries the host's data: there the byte must be 7 - 6 =
    // 1. Offset 3 is the high byte of channel 1 in the first frame. The expected value is cut to 8
    // bits because the fill byte wraps in the same way.
    for (size_t b = 7; b < played.size() / bufferBytes; ++b)
        EXPECT_EQ(played[b * bufferBytes + 3], uint8_t(b - 6)) << b;
}

// Each refusal has its own reason: the same channel twice, channel 2 on a port that has 0 and 1,
// and one input entry more than the limit.
TEST_F(DriverTest, AllocateRefusesEntriesThatWouldReachPastTheBlock) {
    services.outputs = {fake::portRecord("out", false, 2, 441, true)};
    make();
    ASSERT_EQ(driver->initialise(0), 1);
    DravBufferInfo twice[2] = {{0, 1, {}}, {0, 1, {}}};
    EXPECT_EQ(driver->allocateBuffers(twice, 2, 441, &g_callbacks), DRAV_INVALID_PARAMETER);
    DravBufferInfo beyond[1] = {{0, 2, {}}};
    EXPECT_EQ(driver->allocateBuffers(beyond, 1, 441, &g_callbacks), DRAV_INVALID_PARAMETER);
    std::vector<DravBufferInfo> many(kMaxInputEntries + 1, DravBufferInfo{1, 0, {}});
    // The channels are made distinct so that the number of entries is the reason for the refusal
    // and not a duplicate.
    for (size_t i = 0; i < many.size(); ++i) many[i].channel = int32_t(i);
    EXPECT_EQ(driver->allocateBuffers(many.data(), int32_t(many.size()), 441, &g_callbacks), DRAV_INVALID_PARAMETER);
    // Inputs without an input port get a private block.
    DravBufferInfo mixed[3] = {{1, 0, {}}, {1, 1, {}}, {0, 0, {}}};
    // Succeeding here also shows that the refused calls left no buffers behind, since a second
    // allocation would not be possible.
    ASSERT_EQ(driver->allocateBuffers(mixed, 3, 441, &g_callbacks), DRAV_OK);
    EXPECT_EQ(static_cast<uint8_t*>(mixed[1].halves[0]), static_cast<uint8_t*>(mixed[0].halves[1]) + 441 * 2);
    EXPECT_NE(mixed[2].halves[0], nullptr);
}

// Three requests with three effects: the current rate writes nothing, a rate the port does not
// take is refused, and a new rate is stored and reported at once. As buffers exist by then, the
// host is asked for exactly one reset.
TEST_F(DriverTest, ChangingTheRateStoresItAndAsksForAResetWhenBuffersExist) {
    services.outputs = {fake::portRecord("out", false, 2, 441, true)};
    make();
    ASSERT_EQ(driver->initialise(0), 1);
    EXPECT_EQ(services.written, std::vector<std::string>{"alert 0"});  // written back at every open
    // Drops what initialise wrote, so the next checks see the writes of the rate changes alone.
    services.written.clear();
    EXPECT_EQ(driver->changeSampleRate(44100), DRAV_OK);
    EXPECT_TRUE(services.written.empty());
    EXPECT_EQ(driver->changeSampleRate(96000), DRAV_RATE_REFUSED);
    DravBufferInfo infos[1] = {{0, 0, {}}};
    ASSERT_EQ(driver->allocateBuffers(infos, 1, 441, &g_callbacks), DRAV_OK);
    EXPECT_EQ(driver->changeSampleRate(48000), DRAV_OK);
    EXPECT_EQ(host.messages, std::vector<int32_t>{DRAV_MSG_RESET_REQUEST});
    EXPECT_EQ(services.written, (std::vector<std::string>{"options 0 48000", "sync test 0 once"}));
    double rate = 0;
    driver->readSampleRate(&rate);
    EXPECT_EQ(rate, 48000.0);
}

// The cases run one after another on the same open driver, so the first three must leave the setup
// as it was for the last one to count as the change. Setup answer 4 cancels, 5 accepts and 6 goes
// to the advanced panel, from which the setup panel comes back.
TEST_F(DriverTest, SetupPanelAppliesOnlyAChangedSetupAndThenAsksForAReset) {
    services.outputs = {fake::portRecord("out", false, 2, 441, true)};
    make();
    ASSERT_EQ(driver->initialise(0), 1);
    DravBufferInfo infos[1] = {{0, 0, {}}};
    ASSERT_EQ(driver->allocateBuffers(infos, 1, 441, &g_callbacks), DRAV_OK);
    services.editOutput = true;

    struct Case {
        const char* what;
        std::vector<int32_t> setup, advanced;
        bool edit;
        std::vector<std::string> written;
        size_t resets;
    } cases[] = {
        {"cannot be shown", {}, {}, true, {}, 0},
        {"cancel", {4}, {}, true, {}, 0},
        {"ok unchanged", {5}, {}, false, {"options 0 44100", "ports out"}, 0},
        {"advanced cancels a pass, then ok", {6, 5}, {0}, true,
         {"options 0 44100", "ports out", "options 0 44100", "sync test 2048", "sync test 2048 once"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        services.setupAnswers = c.setup;
        services.advancedAnswers = c.advanced;
        services.editOutput = c.edit;
        services.written.clear();
        host.messages.clear();
        // The panel call reports success even when it was cancelled or could not be shown.
        EXPECT_EQ(driver->openSetupPanel(), DRAV_OK);
        EXPECT_EQ(services.written, c.written);
        EXPECT_EQ(host.messages.size(), c.resets);
    }
    // declined: the setup is marked untested, with the warning
    EXPECT_EQ(services.test.promptKinds, std::vector<int32_t>{SelfTest::kChanged});
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].rfind("Warning: \n\nThe current configuration has not been tested.", 0), 0u);
}

// The counterpart to declining: the prompt is answered with yes, the test runs and passes, and so
// no warning box appears.
TEST_F(DriverTest, SetupPanelTestsTheNewSetupWhenThePersonSaysYes) {
    services.outputs = {fake::portRecord("out", false, 2, 441, true)};
    make();
    ASSERT_EQ(driver->initialise(0), 1);
    DravBufferInfo infos[1] = {{0, 0, {}}};
    ASSERT_EQ(driver->allocateBuffers(infos, 1, 441, &g_callbacks), DRAV_OK);
    services.setupAnswers = {5};
    services.editOutput = true;
    services.test.promptAnswer = 1;
    // Comes back in decimal as "alert 12" in the list of writes.
    services.test.alertAfterPrompt = 0xC;   // "show this alert next time" unticked
    services.setupRate = 48000;              // stored now, taken at the next open
    services.written.clear();
    EXPECT_EQ(driver->openSetupPanel(), DRAV_OK);
    ASSERT_EQ(services.test.runs.size(), 1u);
    // A test after a change of setup shows its failure and runs on after a loss, unlike the one
    // for a new setup at the first start.
    EXPECT_EQ(services.test.runs[0].showFailure, 1);
    EXPECT_EQ(services.test.runs[0].stopAtFirstLoss, 0);
    EXPECT_EQ(services.test.released, 1);
    // The passed test clears the untested mark; the host still hears the reset request.
    EXPECT_EQ(services.written, (std::vector<std::string>{"options 0 48000", "ports out", "alert 12", "sync test 0",
                                                         "options 32 48000", "sync test 0 once"}));
    EXPECT_EQ(host.messages, std::vector<int32_t>{DRAV_MSG_RESET_REQUEST});
    EXPECT_TRUE(services.boxes.empty());
}

// The setup status the configuration gave decides the prompt; its answer whether the test
// runs, and the test's verdict what "Sync Test" holds.
TEST_F(DriverTest, FirstStartPromptsByTheSetupStatusAndTestsWhenConfirmed) {
    // The columns from status to verdict are what the case puts in; the rest is what must come
    // out. A verdict of 0 is a pass and -1 a failure.
    struct Case {
        const char* what;
        int32_t status, alert, answer, verdict;
        std::vector<int32_t> prompts;
        int runs, showFailure, stopAtFirstLoss;
        std::vector<std::string> written;
        bool warned;
    } cases[] = {
        {"tested", 0, 0, 1, 0, {}, 0, 0, 0, {"alert 0"}, false},
        {"new, skipped", kSetupNew, 0, 0, 0, {SelfTest::kFirstStart}, 0, 0, 0, {"alert 0"}, true},
        {"new, passed", kSetupNew, 0, 1, 0, {SelfTest::kFirstStart}, 1, 0, 1,
         {"alert 0", "sync test 4096", "options 0 44100"}, false},
        {"card changed, declined", kSetupChanged, 0, 0, 0, {SelfTest::kCardChanged}, 0, 0, 0,
         {"alert 0", "sync test 2048"}, true},
        {"card changed, passed", kSetupChanged, 0, 1, 0, {SelfTest::kCardChanged}, 1, 1, 0,
         {"alert 0", "sync test 8192", "options 0 44100"}, false},
        {"untested, not to be asked", kSetupUntested, 0x8, 1, 0, {}, 0, 0, 0, {"alert 8"}, false},
        {"untested, failed again", kSetupUntested, 0, 1, -1, {SelfTest::kUntested}, 1, 1, 0,
         {"alert 0", "sync test 2048", "options 0 44100"}, false},
        {"untested, passed", kSetupUntested, 0, 1, 0, {SelfTest::kUntested}, 1, 1, 0,
         {"alert 0", "sync test 0", "options 0 44100"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A separate set of services for each case, so prompts, runs and writes start empty. This
        // is why the driver is created by hand here: make() would pass the fixture's services.
        TestServices s;
        s.outputs = {fake::portRecord("out", false, 2, 441, true)};
        s.config.setupStatus = c.status;
        s.config.alert = c.alert;
        s.test.promptAnswer = c.answer;
        // With no verdict queued a run passes, so only failures have to be listed.
        if (c.verdict) s.test.verdicts = {c.verdict};
        com::IUnknown* inner = nullptr;
        ASSERT_EQ(DravMmeDriver::create(nullptr, &inner, s), com::kOk);
        void* p = nullptr;
        ASSERT_EQ(inner->QueryInterface(kClsidDravMme, &p), com::kOk);
        auto* d = static_cast<DravDriver*>(p);
        // Opening succeeds in each case, whether the test was skipped, declined, passed or failed.
        EXPECT_EQ(d->initialise(0), 1);
        EXPECT_EQ(s.test.promptKinds, c.prompts);
        // Stops the test on a wrong count, so that runs[0] below is not read from an empty list.
        ASSERT_EQ(s.test.runs.size(), size_t(c.runs));
        if (c.runs) {
            EXPECT_EQ(s.test.runs[0].showFailure, c.showFailure);
            EXPECT_EQ(s.test.runs[0].stopAtFirstLoss, c.stopAtFirstLoss);
            EXPECT_EQ(s.test.released, 1);
        }
        EXPECT_EQ(s.written, c.written);
        EXPECT_EQ(s.boxes.size(), c.warned ? 1u : 0u);
        int32_t in = 0, out = 0;
        EXPECT_EQ(d->countChannels(&in, &out), DRAV_OK);   // open after the test
        // The driver has to go before the case's services, which end with this pass of the loop.
        d->Release();
    }
}

TEST_F(DriverTest, AFailedFirstTestTriesOtherSizesAndThePositionSourceThenGivesUp) {
    services.outputs = {fake::portRecord("out", false, 2, 1024, true)};
    services.config.setupStatus = kSetupNew;
    services.test.promptAnswer = 1;
    services.detectedFrames = 2048;
    // One failure for each of the five tries, since a run without a queued verdict would pass and
    // end the search.
    services.test.verdicts = {-1, -1, -1, -1, -1};
    make();
    EXPECT_EQ(driver->initialise(0), 1);
    // The first test, 4096 frames, the detected 2048, the first size with the other position
    // source, the detected size with it; each without failure report and stopping at a loss.
    std::vector<int32_t> frames;
    for (auto& r : services.test.runs) {
        frames.push_back(r.frames);
        EXPECT_EQ(r.showFailure, 0);
        EXPECT_EQ(r.stopAtFirstLoss, 1);
    }
    EXPECT_EQ(frames, (std::vector<int32_t>{1024, 4096, 2048, 1024, 2048}));
    EXPECT_EQ(services.test.released, 5);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].rfind("After performing the complete range of tests", 0), 0u);
    // The first size and the option word of before are back.
    int32_t least, most, preferred, step;
    // The tries went through other sizes, so the preferred size shows that the port was put back
    // to its first 1024 frames.
    ASSERT_EQ(driver->readBufferSizes(&least, &most, &preferred, &step), DRAV_OK);
    EXPECT_EQ(preferred, 1024);
    EXPECT_EQ(services.written.back(), "options 0 44100");
    EXPECT_EQ(std::count(services.written.begin(), services.written.end(), "preset custom"), 1);
    EXPECT_EQ(std::count(services.written.begin(), services.written.end(), "options 16 44100"), 3);
}

// Verdicts are used up in order, one per run: 0 ends the search as passed, -2 as aborted. When the
// first size is already 4096, the next try is 5512 instead. A detected size of 0 drops that step,
// so the first size with the other position source follows at once.
TEST_F(DriverTest, AFailedFirstTestStopsAtTheFirstSizeThatPasses) {
    struct Case {
        const char* what;
        int32_t first, detected;
        std::vector<int32_t> verdicts, frames;
    } cases[] = {
        {"the fixed size passes", 4096, 2048, {-1, 0}, {4096, 5512}},
        {"no size detected, the other position source passes", 1024, 0, {-1, -1, 0}, {1024, 4096, 1024}},
        {"an aborted test ends the tries", 1024, 2048, {-1, -2}, {1024, 4096}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestServices s;
        s.outputs = {fake::portRecord("out", false, 2, uint32_t(c.first), true)};
        s.config.setupStatus = kSetupNew;
        s.test.promptAnswer = 1;
        s.detectedFrames = c.detected;
        s.test.verdicts = c.verdicts;
        com::IUnknown* inner = nullptr;
        ASSERT_EQ(DravMmeDriver::create(nullptr, &inner, s), com::kOk);
        void* p = nullptr;
        ASSERT_EQ(inner->QueryInterface(kClsidDravMme, &p), com::kOk);
        auto* d = static_cast<DravDriver*>(p);
        EXPECT_EQ(d->initialise(0), 1);
        std::vector<int32_t> frames;
        for (auto& r : s.test.runs) frames.push_back(r.frames);
        EXPECT_EQ(frames, c.frames);
        // The box about the complete range of tests belongs to a search that ran out of tries;
        // neither a pass nor an abort shows it.
        EXPECT_TRUE(s.boxes.empty());
        d->Release();
    }
}

// The failure is found on one thread and shown on another, so the test advances the clock and then
// pumps this thread's messages by hand. The posted message needs a desktop, hence the headless
// start.
TEST_F(DriverTest, FailuresOfRunningPortsAreShownOnTheOpeningThread) {
    ASSERT_TRUE(plat::win::start_headless());
    services.outputs = {fake::portRecord("a", false, 2, 441, true), fake::portRecord("b", false, 2, 441)};
    services.config.options = kOptRealtimeAlerts;
    make();
    ASSERT_EQ(driver->initialise(0), 1);
    // Output channel 2 is the first channel of port "b", so both ports take part in the stream.
    DravBufferInfo infos[2] = {{0, 0, {}}, {0, 2, {}}};
    ASSERT_EQ(driver->allocateBuffers(infos, 2, 441, &g_callbacks), DRAV_OK);
    ASSERT_EQ(driver->startStreaming(), DRAV_OK);
    engine.outputs[1]->stall = true;
    clock->advance(3000);
    // Lets the other threads finish their work for the time advanced, so that the empty list is a
    // result and not a race.
    clock->settle();
    EXPECT_TRUE(services.boxes.empty());  // the message thread only posted the failure
    plat::win::Message m;
    while (plat::win::peek_message(m, {}, 0, 0, plat::win::Pm::Remove)) plat::win::dispatch_message(m);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].rfind("Device: b\nErrorcode: FE7-D-0013", 0), 0u) << services.boxes[0];

    // A failure still waiting when the driver closes is dropped with the window.
    engine.outputs[0]->stall = true;
    clock->advance(10000);
    clock->settle();
    // Proves that the second failure really was noticed before the release; otherwise an unchanged
    // number of boxes would say nothing.
    EXPECT_TRUE(static_cast<DravMmeDriver*>(driver)->core().outputs[0]->flags.load() & kPortLost);
    driver->Release();
    driver = nullptr;
    while (plat::win::peek_message(m, {}, 0, 0, plat::win::Pm::Remove)) plat::win::dispatch_message(m);
    EXPECT_EQ(services.boxes.size(), 1u);
    // The desktop is shared by the process, so it is cleared for the tests that follow.
    plat::win::reset_desktop();
}

}  // namespace
