#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/api/engine_state.h"
#include "engine/strip/input_meters.h"
#include "engine/api/orbdll.h"
#include "engine/disk/recorder.h"
#include "engine/master/click.h"
#include "engine/disk/memory_blocks.h"
#include "engine/driver/driver_host.h"
#include "engine/master/master_processor.h"
#include "engine/master/vector_unit.h"
#include "engine/strip/track_manager.h"
#include "engine/tests/fake_engine_parts.h"
#include "engine/threads/engine_threads.h"

namespace {

using engine_test::callIndex;
using engine_test::fakeParts;

int32_t fakeFeeder(int32_t, int32_t, int32_t) { return 0; }

// The open and close sequences over stand-ins of the driver host and the engine objects.
class EngineOpen : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset() {
        SM_close();
        useDefaultReference();   // not a record of an ended test
        engine_test::resetFakeParts();
        smEngine.pendingErrors.store(0);
        smEngine.reportedErrors.store(0);
        smEngine.activityGlitch.store(0);
        smEngine.keptSampleRate = -1;
        smEngine.keptClockSource = -1;
        smEngine.keptFeeder = nullptr;
        smEngine.keptReference = nullptr;
        smEngine.keptTimeTest = false;
        smEngine.keptMonoMain = false;
        smEngine.clickMade = false;
        smEngine.driverSuspended = false;
        smEngine.blockSize = 0;
        smEngine.sampleRate = kSmDefaultSampleRate;
        smEngine.sampleRateF = kSmDefaultSampleRate;
        smEngine.recordEnable.clearAll();
        smEngine.inputMeters.clearAll();
        std::strcpy(smEngine.driverName, kSmDefaultDriverName);
    }

    static uint32_t errors() {
        int32_t queueError = 0;
        return static_cast<uint32_t>(SM_error(&queueError));
    }

    static bool before(const std::string& a, const std::string& b) {
        const int32_t ia = callIndex(a), ib = callIndex(b);
        return ia >= 0 && ib >= 0 && ia < ib;
    }
};

TEST_F(EngineOpen, NullRecordOpensEightChannelsWith64BuffersOf0x8000Bytes) {
    engine_test::fakeWorkingDriver(kSmDefaultDriverName, 256, 44100);
    ASSERT_EQ(SM_open(nullptr), 1);
    EXPECT_TRUE(engineIsOpen());
    EXPECT_TRUE(smEngine.driverLoaded);
    EXPECT_EQ(SM_getNumChannels(), 8);
    ASSERT_NE(smEngine.trackManager, nullptr);
    EXPECT_EQ(smEngine.trackManager->fileBuffers, 64);
    EXPECT_EQ(smEngine.trackManager->bufferBytes, 0x8000);
    EXPECT_EQ(SM_getBlockSize(), 256);
    EXPECT_EQ(errors(), 0u);
    EXPECT_EQ(smEngine.bufferPeriod, 5805);   // 256 samples at 44.1 kHz
}

TEST_F(EngineOpen, TheEngineUsesTheSettledValuesWithAtLeastSixFileBuffers) {
    engine_test::fakeWorkingDriver(kSmDefaultDriverName);
    struct Case { int16_t channels, fileBuffers; int32_t bytes; int32_t usedChannels, usedBuffers, usedBytes; int16_t writtenBuffers; };
    const Case cases[] = {
        {16, 0, 1000, 16, 128, 512, 128},
        {16, 3, 0x8000, 16, 6, 0x8000, 3},
        {16, 48, 0xC000, 16, 48, 0xC000, 48},
        {0, 48, 0xC000, 0, 0, 0, 48},   // no channels: an empty track manager
    };
    for (const Case& c : cases) {
        SmOpenRecord r{};
        r.channels = c.channels;
        r.fileBuffers = c.fileBuffers;
        r.bufferBytes = c.bytes;
        ASSERT_EQ(SM_open(&r), 1);
        ASSERT_NE(smEngine.trackManager, nullptr);
        EXPECT_EQ(SM_getNumChannels(), c.usedChannels) << c.channels << "/" << c.fileBuffers;
        EXPECT_EQ(smEngine.trackManager->fileBuffers, c.usedBuffers) << c.channels << "/" << c.fileBuffers;
        EXPECT_EQ(smEngine.trackManager->bufferBytes, c.usedBytes) << c.channels << "/" << c.fileBuffers;
        const int16_t written = r.fileBuffers;
        EXPECT_EQ(written, c.writtenBuffers) << c.channels << "/" << c.fileBuffers;
    }
}

TEST_F(EngineOpen, OpenBuildsTheEngineInOrderAndCloseTakesItDown) {
    engine_test::fakeWorkingDriver(kSmDefaultDriverName);
    ASSERT_EQ(SM_open(nullptr), 1);
    const char* order[] = {"create DRAV Multimedia Driver", "initialise DRAV Multimedia Driver",
                           "startStreaming"};
    for (size_t i = 0; i + 1 < std::size(order); ++i) EXPECT_TRUE(before(order[i], order[i + 1])) << order[i];
    ASSERT_NE(smEngine.master, nullptr);
    ASSERT_NE(smEngine.recorder, nullptr);
    EXPECT_EQ(smEngine.recorder->count, 8);   // a record channel per audio channel
    EXPECT_NE(smEngine.paramFeeder, nullptr);
    EXPECT_FALSE(smEngine.master->active.load());   // silent until the host sets the process mode
    ASSERT_NE(smEngine.trackManager, nullptr);       // its channels routed to the main pair
    EXPECT_EQ(smEngine.trackManager->channels[7]->strip.outputRight, smEngine.master->mainBus->buffers[1]);
    EXPECT_TRUE(engineThreadsExist());
    EXPECT_FALSE(engineThreadsStopping());

    engine_test::fakeDrivers.log.clear();
    SM_close();
    EXPECT_FALSE(engineThreadsExist());
    EXPECT_TRUE(engineThreadsStopping());
    EXPECT_FALSE(engineIsOpen());
    EXPECT_FALSE(smEngine.driverLoaded);
    const char* closing[] = {"stopStreaming", "releaseBuffers", "release DRAV Multimedia Driver"};
    for (size_t i = 0; i + 1 < std::size(closing); ++i) EXPECT_TRUE(before(closing[i], closing[i + 1])) << closing[i];
    EXPECT_EQ(smEngine.recorder, nullptr);
    EXPECT_EQ(engine_test::fakeDrivers.liveObjects, 0);
    EXPECT_EQ(smEngine.master, nullptr);
    EXPECT_EQ(smEngine.paramFeeder, nullptr);
    EXPECT_EQ(blockCount(), 0);
    // The name of the driver then loaded is the one the next open tries first.
    EXPECT_STREQ(smEngine.driverName, kSmDefaultDriverName);
}

TEST_F(EngineOpen, WithoutTheCurrentDriverEachRegisteredOneIsTriedInListOrder) {
    engine_test::announceFakeDrivers({"Alpha", "Beta", "Gamma"});
    engine_test::fakeDrivers.specs["Alpha"].creatable = false;
    ASSERT_EQ(SM_open(nullptr), 1);
    EXPECT_TRUE(before("create Alpha", "create Beta"));
    EXPECT_EQ(callIndex("create Gamma"), -1);
    EXPECT_STREQ(smEngine.driverName, "Beta");
    // Alpha's failed switch left its text; the open reports what was pending at its end only.
    EXPECT_EQ(errors(), 0u);

    SM_close();
    EXPECT_STREQ(smEngine.driverName, "Beta");
}

TEST_F(EngineOpen, ARegistryWithoutAWorkingDriverFailsTheOpenWith0x4300) {
    struct Case { std::vector<std::string> registered; const char* what; };
    const Case cases[] = {{{}, "no registered driver"}, {{"Alpha", "Beta"}, "none loads"}};
    for (const Case& c : cases) {
        engine_test::resetFakeParts();
        engine_test::announceFakeDrivers(c.registered);
        for (const std::string& name : c.registered) engine_test::fakeDrivers.specs[name].creatable = false;
        SmOpenRecord r{};
        r.channels = 16;
        r.fileBuffers = 0;
        EXPECT_EQ(SM_open(&r), 0) << c.what;
        const int16_t fileBuffers = r.fileBuffers;
        EXPECT_EQ(fileBuffers, 0) << c.what << ": the record is left as it was";
        EXPECT_EQ(errors(), 0x4300u) << c.what;
        EXPECT_EQ(callIndex("masterCreate"), -1) << c.what;
        SM_close();
    }
}

TEST_F(EngineOpen, AFailedStepUndoesTheOpenAndReportsItsBits) {
    // The blocks of an open engine: the master's, then the track manager and its eight tracks,
    // then the input meters with their 64 monitor nodes and the automation feeder with its two
    // queues (68 blocks, left out of the count below).
    engine_test::fakeWorkingDriver(kSmDefaultDriverName);
    ASSERT_EQ(SM_open(nullptr), 1);
    const int32_t blocks = blockCount() - 68;
    SM_close();
    struct Case { int32_t failAfter; bool devices; uint32_t bits; const char* what; };
    const Case cases[] = {
        {blocks - 9, true, 0x2000u, "no room for the track manager"},
        {blocks - 5, true, 0x2000u, "no room for its fifth track"},
        {-1, false, 0x4300u, "the driver does not start"},
    };
    for (const Case& c : cases) {
        engine_test::resetFakeParts();
        engine_test::fakeWorkingDriver(kSmDefaultDriverName);
        if (c.failAfter >= 0) blockFailNext(1, c.failAfter);
        if (!c.devices) engine_test::fakeDrivers.specs[kSmDefaultDriverName].startAnswer = DRAV_NOT_POSSIBLE;
        EXPECT_EQ(SM_open(nullptr), 0) << c.what;
        EXPECT_FALSE(engineIsOpen()) << c.what;
        EXPECT_EQ(errors(), c.bits) << c.what;
        EXPECT_FALSE(smEngine.outOfMemory.load()) << c.what;
        EXPECT_TRUE(engineThreadsStopping()) << c.what;
        EXPECT_FALSE(engineThreadsExist()) << c.what;
        EXPECT_EQ(smEngine.trackManager, nullptr) << c.what;
        EXPECT_EQ(smEngine.master, nullptr) << c.what;
        EXPECT_EQ(blockCount(), 0) << c.what;
        // The driver list outlives a failed open; only the close gives it back.
        EXPECT_NE(smEngine.driverList, nullptr) << c.what;
        SM_close();
        EXPECT_EQ(smEngine.recorder, nullptr) << c.what;
        EXPECT_EQ(engine_test::fakeDrivers.liveObjects, 0) << c.what;
    }
}

TEST_F(EngineOpen, ReopeningClosesFirstAndGivesTheKeptSettingsBack) {
    engine_test::fakeWorkingDriver(kSmDefaultDriverName, 256, 48000);
    ASSERT_EQ(SM_open(nullptr), 1);
    SmReferenceRecord host{};
    SM_set_reference(&host);
    SM_install_feeder(fakeFeeder);
    EXPECT_EQ(SM_setClockSource(2), 1);
    EXPECT_EQ(SM_makeClick(nullptr, nullptr, 6144, 6144), 1);
    EXPECT_EQ(SM_enableInputVu(1, 1), 1);
    SM_SetTimetest(1);

    engine_test::fakeDrivers.log.clear();
    ASSERT_EQ(SM_open(nullptr), 1);
    EXPECT_TRUE(before("release DRAV Multimedia Driver", "initialise DRAV Multimedia Driver"));   // the first engine closed
    ASSERT_NE(smEngine.trackManager, nullptr);
    EXPECT_EQ(smEngine.trackManager->channels[0]->feeder, &fakeFeeder);
    EXPECT_EQ(smEngine.sampleRate, 48000);
    EXPECT_NE(engine_test::logIndex("selectClockSource 2"), -1);
    // The click is made again, for the rate the new engine runs at (a 26-sample period at 48 kHz).
    SmClick* click = smClick.load();
    ASSERT_NE(click, nullptr);
    EXPECT_EQ(click->firstLength, 3000);
    EXPECT_LT(click->firstSound[12], 0.0f);   // 0 at 44.1 kHz, where the period is 24
    EXPECT_EQ(click->firstSound[13], 0.0f);
    EXPECT_GT(click->firstSound[26], 0.0f);
    ASSERT_NE(smEngine.meters, nullptr);
    EXPECT_TRUE(smEngine.meters->meteredChannels.test(1)) << "the input meter is given back";
    EXPECT_EQ(smEngine.reference, &host);
    ASSERT_NE(smEngine.master, nullptr);
    EXPECT_TRUE(smEngine.master->timeTest);
    EXPECT_FALSE(smEngine.master->monoMain.load());

    // A mono main pair is given back to the next engine.
    setMonoMain(true);
    ASSERT_EQ(SM_open(nullptr), 1);
    EXPECT_TRUE(smEngine.master->monoMain.load());
}

TEST_F(EngineOpen, CloseDestroysAMasterMadeWhileClosedBeforeItFreesTheEngineBlocks) {
    smEngine.blockSize = 64;
    ASSERT_NE(createMaster(), nullptr);
    ASSERT_GT(blockCount(), 0);
    SM_close();
    EXPECT_EQ(smEngine.master, nullptr);
    EXPECT_EQ(blockCount(), 0);
}

TEST_F(EngineOpen, CloseKeepsOnlyAPlausibleSampleRate) {
    struct Case { int32_t rate, kept; };
    // A driver rate below 5000 opens at 44100; 100000 opens but is not taken: the engine keeps its own.
    for (const Case c : {Case{48000, 48000}, Case{5001, 5001}, Case{99999, 99999}, Case{4000, 44100}, Case{100000, 44100}}) {
        engine_test::resetFakeParts();
        engine_test::fakeWorkingDriver(kSmDefaultDriverName, 256, c.rate);
        ASSERT_EQ(SM_open(nullptr), 1);
        SM_close();
        EXPECT_EQ(smEngine.keptSampleRate, c.kept) << c.rate;
        // The driver comes back at another rate: the kept one is asked of it again.
        engine_test::fakeDrivers.specs[kSmDefaultDriverName].rate = 22050;
        engine_test::fakeDrivers.log.clear();
        ASSERT_EQ(SM_open(nullptr), 1);
        EXPECT_EQ(callIndex("changeSampleRate " + std::to_string(c.kept)) != -1, c.kept != -1) << c.rate;
        EXPECT_EQ(smEngine.sampleRate, c.kept != -1 ? c.kept : 22050) << c.rate;
        SM_close();
    }
}

TEST_F(EngineOpen, DriverSwitchKeepsTheLoadedDriverAsFallback) {
    engine_test::announceFakeDrivers({"Alpha", "Beta"});
    EXPECT_EQ(SM_setDRAVDriver("Alpha", 7), 1);   // works while closed
    EXPECT_TRUE(smEngine.driverLoaded);
    EXPECT_STREQ(smEngine.driverName, "Alpha");
    engine_test::fakeDrivers.log.clear();
    EXPECT_EQ(SM_setDRAVDriver("Alpha", 7), 1);   // already loaded: nothing switched
    EXPECT_EQ(callIndex("create Alpha"), -1);
    EXPECT_EQ(SM_setDRAVDriver("Beta", 7), 1);
    EXPECT_TRUE(before("release Alpha", "create Beta"));
    EXPECT_STREQ(smEngine.driverName, "Beta");
    // A name that is not listed: the loaded driver is made again and stays current.
    EXPECT_EQ(SM_setDRAVDriver("Missing", 7), 0);
    EXPECT_STREQ(smEngine.driverName, "Beta");
    char current[32] = {};
    EXPECT_EQ(SM_getCurrentDRAVDriverName(current), 1);
    EXPECT_STREQ(current, "Beta");
    char text[124] = {};
    EXPECT_STREQ(SM_getDRAVError(text), "The DRAV Driver Missing could not be loaded.");
    EXPECT_EQ(errors(), 0u);
    engine_test::fakeDrivers.log.clear();
    EXPECT_EQ(SM_resetDRAVDriver(), 1);
    EXPECT_TRUE(before("release Beta", "create Beta"));
    engine_test::fakeDrivers.specs["Beta"].extendedAnswer = 40;
    EXPECT_EQ(SM_issueDravCommand(4, nullptr), 40);   // passed to the loaded driver
    EXPECT_NE(callIndex("extendedCall 4"), -1);

    // A driver loaded before the first open is used without searching.
    engine_test::fakeDrivers.log.clear();
    ASSERT_EQ(SM_open(nullptr), 1);
    EXPECT_EQ(callIndex("create Beta"), -1);
    EXPECT_NE(callIndex("startStreaming"), -1);
}

TEST_F(EngineOpen, SuspendAndResumeStopAndStartTheDriverOnceAndKeepItsBuffers) {
    engine_test::fakeWorkingDriver(kSmDefaultDriverName);
    ASSERT_EQ(SM_open(nullptr), 1);
    auto count = [](const char* call) {
        return std::count(engine_test::fakeDrivers.log.begin(), engine_test::fakeDrivers.log.end(), call);
    };
    engine_test::fakeDrivers.log.clear();
    EXPECT_EQ(SM_suspendDRAVDriver(), 1);
    EXPECT_EQ(SM_suspendDRAVDriver(), 1);
    EXPECT_EQ(count("stopStreaming"), 1);
    EXPECT_FALSE(smDriverHost.running);
    EXPECT_EQ(SM_resumeDRAVDriver(), 1);
    EXPECT_EQ(SM_resumeDRAVDriver(), 1);
    EXPECT_EQ(count("startStreaming"), 1);
    EXPECT_EQ(count("releaseBuffers"), 0);
    EXPECT_TRUE(smDriverHost.running);
    EXPECT_TRUE(smEngine.master->active.load());   // a resumed driver plays again

    // A driver that was not running when suspended is not started by the resume.
    ASSERT_EQ(stopDriver(), 1);
    EXPECT_EQ(SM_suspendDRAVDriver(), 1);
    EXPECT_EQ(SM_resumeDRAVDriver(), 0);
    EXPECT_FALSE(smDriverHost.running);
}

TEST_F(EngineOpen, ActivityReportsAGlitchOfTheDriverHostOnce) {
    engine_test::fakeWorkingDriver(kSmDefaultDriverName);
    ASSERT_EQ(SM_open(nullptr), 1);
    float audioLoad = -1.0f, diskLoad = -1.0f;
    EXPECT_EQ(SM_GetActivity(&audioLoad, &diskLoad), 0);
    EXPECT_EQ(audioLoad, 0.0f);   // no half measured
    EXPECT_EQ(diskLoad, 0.0f);
    // The second half finds the driver's position where the first one left it: out of step.
    engine_test::fakeDrivers.callbacks.bufferHalfReady(0, 1);
    EXPECT_EQ(SM_GetActivity(&audioLoad, &diskLoad), 0);
    engine_test::fakeDrivers.callbacks.bufferHalfReady(1, 1);
    EXPECT_EQ(SM_GetActivity(&audioLoad, &diskLoad), 1);
    EXPECT_EQ(SM_GetActivity(&audioLoad, &diskLoad), 0);
}

TEST_F(EngineOpen, ChannelChecksUseTheTrackManagersCount) {
    engine_test::fakeWorkingDriver(kSmDefaultDriverName);
    SmOpenRecord r{};
    r.channels = 2;
    ASSERT_EQ(SM_open(&r), 1);
    struct Case { int32_t on, channel, result; };
    for (const Case c : {Case{1, 1, 1}, Case{1, 0, 1}, Case{1, 2, 0}, Case{1, -1, 0}, Case{0, 0, 1}})
        EXPECT_EQ(SM_record_enable(c.on, c.channel), c.result) << c.channel;
    EXPECT_FALSE(smEngine.recordEnable.test(0));
    EXPECT_TRUE(smEngine.recordEnable.test(1));
    SM_close();
    EXPECT_TRUE(smEngine.recordEnable.test(1));   // the set survives the close
}

TEST_F(EngineOpen, LatencyOverridesLeaveMinusOneValuesAlone) {
    engine_test::fakeWorkingDriver(kSmDefaultDriverName);
    ASSERT_EQ(SM_open(nullptr), 1);
    SM_setLatencies(100, 200);
    SM_setLatencies(-1, 300);
    int32_t in = 0, out = 0;
    EXPECT_EQ(SM_getLatencies(&in, &out), 300);
    EXPECT_EQ(in, 100);
    EXPECT_EQ(out, 300);
}

TEST_F(EngineOpen, ARefusedClockSourceIsNotKept) {
    engine_test::fakeWorkingDriver(kSmDefaultDriverName);
    ASSERT_EQ(SM_open(nullptr), 1);
    engine_test::fakeDrivers.specs[kSmDefaultDriverName].clockAnswer = -1;
    EXPECT_EQ(SM_setClockSource(3), 0);
    EXPECT_EQ(smEngine.keptClockSource, -1);
    engine_test::fakeDrivers.specs[kSmDefaultDriverName].clockAnswer = 0;
    EXPECT_EQ(SM_setClockSource(1), 1);
    EXPECT_EQ(smEngine.keptClockSource, 1);
}

}  // namespace

namespace {

// The first 256 frames of a known signal on the main pair, past full scale at both ends.
// Frame n of a signal that passes full scale at both ends and differs per channel.
float knownSample(int32_t channel, int32_t frame) {
    return (static_cast<float>(frame % 601) - 300.0f) / (channel == 0 ? 230.0f : -177.0f);
}

// The engine's half on the driver's buffers, for ports of every width and halves from 64 to
// 2048 frames (two blocks per half) at both common rates: each block of each port is the
// master's conversion of that block, bit for bit.
TEST_F(EngineOpen, AnOpenEngineMixesADriversHalfIntoItsOutputsBitForBit) {
    struct Case { int32_t type, frames, rate; };
    const Case cases[] = {
        {DravInt16LSB, 64, 44100}, {DravInt24LSB, 64, 48000}, {DravInt32LSB, 64, 44100},
        {DravInt16LSB, 256, 48000}, {DravInt24LSB, 256, 44100}, {DravInt32LSB, 256, 48000},
        {DravInt16LSB, 1024, 44100}, {DravInt24LSB, 1024, 48000}, {DravInt32LSB, 1024, 44100},
        {DravInt16LSB, 2048, 48000}, {DravInt24LSB, 2048, 44100}, {DravInt32LSB, 2048, 48000},
    };
    static int32_t producedFrames;
    for (const Case c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << ", " << c.frames << " frames, " << c.rate << " Hz");
        engine_test::fakeWorkingDriver(kSmDefaultDriverName, c.frames, c.rate);
        engine_test::fakeDrivers.specs[kSmDefaultDriverName].outputType = c.type;
        smEngine.keptSampleRate = -1;   // each case opens at its driver's rate
        ASSERT_EQ(SM_open(nullptr), 1);
        SmMasterProcessor* master = smEngine.master;
        ASSERT_NE(master, nullptr);
        const int32_t block = smEngine.blockSize;
        ASSERT_EQ(block * smEngine.blocksPerHalf, c.frames);
        EXPECT_EQ(smEngine.sampleRate, c.rate);
        producedFrames = 0;
        masterLinks.channelCount = [] { return 1; };
        masterLinks.trackProduceBlock = [](int32_t) {
            SmBufferSet* main = smEngine.master->mainBus;
            for (int32_t i = 0; i < smEngine.blockSize; ++i)
                for (int32_t ch = 0; ch < 2; ++ch) main->buffers[ch]->samples[i] += knownSample(ch, producedFrames + i);
            producedFrames += smEngine.blockSize;
        };
        masterSetActive(master, true);
        onBufferHalf(0, 1);   // direct: mixed on the driver's thread
        EXPECT_EQ(producedFrames, c.frames);

        const SmPortFormat format = outputPortFormat(0);
        const size_t bytes = static_cast<size_t>(block) * format.bytesPerSample();
        std::vector<float> left(block), right(block);
        std::vector<uint8_t> expectedLeft(bytes), expectedRight(bytes);
        for (int32_t s = 0; s < smEngine.blocksPerHalf; ++s) {
            for (int32_t i = 0; i < block; ++i) {
                left[i] = knownSample(0, s * block + i);
                right[i] = knownSample(1, s * block + i);
            }
            float peaks[2] = {};
            const SmPairScales scales{master->portScale[0], master->portScale[1], &peaks[0], &peaks[1]};
            convertWithFormat(format, false, vectorUnit.load(), left.data(), right.data(), expectedLeft.data(),
                              expectedRight.data(), block, scales);
            ASSERT_NE(outputSubBlock(0, s), nullptr);
            EXPECT_EQ(std::memcmp(outputSubBlock(0, s), expectedLeft.data(), bytes), 0) << "block " << s;
            EXPECT_EQ(std::memcmp(outputSubBlock(1, s), expectedRight.data(), bytes), 0) << "block " << s;
        }
        EXPECT_EQ(format.containerBits, c.type == DravInt16LSB ? 16 : c.type == DravInt24LSB ? 24 : 32);
        // The signal's negative end is clipped to the format's least value.
        const uint8_t* first = outputSubBlock(0, 0);
        EXPECT_EQ(first[format.bytesPerSample() - 1], 0x80);
        SM_close();
        masterLinks.channelCount = nullptr;
        masterLinks.trackProduceBlock = nullptr;
        EXPECT_EQ(smEngine.master, nullptr);
        EXPECT_EQ(blockCount(), 0);
    }
}

}  // namespace
