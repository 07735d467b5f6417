/*
 * Drives the driver host through a whole life on a fake driver: choosing and opening it, starting
 * it, taking its buffer halves and messages, and closing it. A test describes the fake first, then
 * loads it, adds a watched master where halves are to be counted, and starts it. Halves then enter
 * through the callbacks the host gave the driver, mostly on a thread made for the purpose, and
 * their effects are read from the host, the engine state and the fake's log. Nearly all of that
 * state is global, so the fixture resets it before and after each test, and some tests reset it
 * between cases too.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include <xmmintrin.h>

#include "engine/api/engine_state.h"
#include "engine/api/orbdll.h"
#include "engine/driver/driver_host.h"
#include "engine/driver/time_code.h"
#include "engine/strip/track_manager.h"
#include "engine/master/master_processor.h"
#include "engine/tests/alloc_counter.h"
#include "engine/tests/fake_engine_parts.h"
#include "platform/base/clock.h"
#include "platform/base/thread.h"

namespace {

// A track manager without channels whose transport runs from a located position, for the scope of a test.
struct RunningTransport {
    // Sets the words directly instead of starting playback, so the transport counts as running
    // while nothing advances it.
    explicit RunningTransport(int32_t located) : manager(trackManagerCreate(0, 0, 0)) {
        manager->words.located = located;
        manager->words.running = 1;
    }
    // A test's locals end before TearDown, so the manager is gone before the fixture closes the
    // engine.
    ~RunningTransport() { trackManagerDelete(manager); }
    // Owned by this struct; a copy would delete the same manager twice.
    SmTrackManager* manager;
};

using engine_test::fakeDrivers;
using engine_test::fakeParts;

// What the master did with the halves the host handed it: woken the mixing thread (halves
// to mix there) or signalled output ready (direct halves), each on a thread with denormals
// flushed to zero or not.
struct HalfWatch {
    int32_t wakes = 0;
    int32_t ready = 0;
    int32_t flushed = 0;
};
// Global because the links that count into it are lambdas without captures. The driver thread
// writes plain integers here, and the test reads them after joining that thread.
HalfWatch watch;

// 0x8000 is the SSE flush-to-zero bit and 0x0040 the denormals-are-zero bit; a half counts when
// both are set. The register belongs to the calling thread, so this must run on the thread that
// does the work.
void noteFlush() {
    if ((_mm_getcsr() & 0x8040) == 0x8040) ++watch.flushed;
}

// The driver host over one fake driver "Fake", with a master to hand the halves to.
class DriverHost : public ::testing::Test {
protected:
    // The reset also runs before the first load, so closing has to work when no driver or master
    // exists.
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    // Takes the pieces down from the outside in: the driver first, so no more halves come, then
    // the master, then the engine. The links go back to their defaults and the fakes are reset
    // after that, once nothing uses them. The block size is zeroed because the open test reads 0
    // as proof that a refused driver left it alone.
    static void reset() {
        closeDriver();
        destroyMaster(smEngine.master);   // before the close frees every engine block
        SM_close();
        masterLinks = SmMasterLinks{};
        watch = HalfWatch{};
        engine_test::resetFakeParts();
        smEngine.pendingErrors.store(0);
        smEngine.reportedErrors.store(0);
        smEngine.blockSize = 0;
        smEngine.activityGlitch.store(0);
    }

    // A reference to the live record: set it before load() for what the open reads, or between
    // halves for what each callback reads, such as the position.
    static engine_test::FakeDriverSpec& fake(const std::string& name = "Fake") { return fakeDrivers.specs[name]; }
    static void announce(const std::vector<std::string>& names = {"Fake"}) { engine_test::announceFakeDrivers(names); }
    // Returns 1 when the named driver itself opened. A fallback that opened in its place still
    // gives 0.
    static int32_t load(const char* name = "Fake", const char* fallback = nullptr) {
        return switchDriver(name, fallback, 0);
    }
    // A real master over the host's links, with the links it signals through watched.
    static SmMasterProcessor* watchMaster() {
        // Replaces links that the next reset() puts back. The output-ready link still calls the
        // host's own function after counting, so the fake driver sees the signal too.
        SmMasterProcessor* master = createMaster();
        masterLinks.wakeMixingThread = [] {
            ++watch.wakes;
            noteFlush();
        };
        masterLinks.signalOutputReady = [] {
            ++watch.ready;
            noteFlush();
            signalOutputReadyIfSupported();
        };
        return master;
    }
    // -1 for no master keeps that case apart from a master that was handed nothing.
    static int32_t halvesHanded() { return smEngine.master != nullptr ? smEngine.master->halfCount : -1; }
    // Reads and clears in one step, so each check sees the bits raised since the check before.
    static uint32_t takeErrors() { return smEngine.pendingErrors.exchange(0); }
    static int32_t takeGlitch() { return smEngine.activityGlitch.exchange(0); }

    // Runs `body` on a thread of its own, as the driver's callbacks come.
    static void onDriverThread(const std::function<void()>& body) {
        auto thread = plat::Thread::create("drav test", [&] {
            body();
            return 0;
        });
        ASSERT_NE(thread, nullptr);
        thread->join();
    }

    // `entry` counts within one direction: the counter moves on matching buffers alone, because &&
    // skips the rest for the others. So driverHalf(false, 1, 1) is the second half of the second
    // output, wherever the inputs stand in the list. Too high an entry gives null.
    static uint8_t* driverHalf(bool input, int32_t entry, int32_t half) {
        int32_t n = 0;
        for (const DravBufferInfo& b : fakeDrivers.buffers)
            if ((b.isInput != 0) == input && n++ == entry) return static_cast<uint8_t*>(b.halves[half]);
        return nullptr;
    }
};

TEST_F(DriverHost, AHalfAbove1024FramesIsCutIntoEqualBlocks) {
    // The rows follow one rule: as many blocks as the half holds whole 1024s, but at least one.
    // 2000 holds one and stays whole; 3000 holds two and gives 2 x 1500; 4100 holds four and gives
    // 4 x 1025.
    struct Case { int32_t preferred, block, subBlocks; };
    const Case cases[] = {{512, 512, 1},   {1024, 1024, 1}, {1100, 1100, 1}, {1536, 1536, 1}, {2000, 2000, 1},
                          {2048, 1024, 2}, {2304, 1152, 2}, {2560, 1280, 2}, {3000, 1500, 2}, {3072, 1024, 3},
                          {6144, 1024, 6}, {4100, 1025, 4}};
    for (const Case& c : cases) {
        const SmBlockSplit s = splitDriverBuffer(c.preferred);
        EXPECT_EQ(s.blockSize, c.block) << c.preferred;
        EXPECT_EQ(s.subBlocks, c.subBlocks) << c.preferred;
    }
    announce();
    fake().preferred = 3000;
    ASSERT_EQ(load(), 1);
    EXPECT_EQ(smEngine.blockSize, 1500);
    EXPECT_EQ(smEngine.blocksPerHalf, 2);
    EXPECT_EQ(smDriverHost.framesPerHalf, 3000);
    // The driver is still asked for whole halves of 3000 frames, for two inputs and two outputs;
    // the cut into blocks is the engine's own.
    EXPECT_NE(engine_test::logIndex("allocateBuffers 4 x 3000"), -1);
}

TEST_F(DriverHost, OpenSettlesPortsRateAndLatenciesOrRefusesTheDriver) {
    // `set` changes the fake before the load. The fields after `opens` count for drivers that
    // open; refused rows leave them at 0.
    struct Case {
        const char* what;
        std::function<void(engine_test::FakeDriverSpec&)> set;
        bool opens;
        int32_t usedInputs;
        double rate;
        int32_t inputLatency, outputLatency;
    };
    // A single input is left unused, but a single output refuses the driver. Rates of 0, 4000 and
    // 192000 are replaced by 44100 rather than refused, while a failed rate read does refuse.
    const Case cases[] = {
        {"defaults", [](auto&) {}, true, 2, 44100.0, 256, 512},
        {"one input", [](auto& s) { s.inputs = 1; }, true, 0, 44100.0, 256, 512},
        {"latencies given", [](auto& s) { s.inputLatency = 100; s.outputLatency = 300; }, true, 2, 44100.0, 100, 300},
        {"48 kHz", [](auto& s) { s.rate = 48000.0; }, true, 2, 48000.0, 256, 512},
        {"rate 0", [](auto& s) { s.rate = 0.0; }, true, 2, 44100.0, 256, 512},
        {"rate 4000", [](auto& s) { s.rate = 4000.0; }, true, 2, 44100.0, 256, 512},
        {"rate 192000", [](auto& s) { s.rate = 192000.0; }, true, 2, 44100.0, 256, 512},
        {"one output", [](auto& s) { s.outputs = 1; }, false, 0, 0, 0, 0},
        {"channel count fails", [](auto& s) { s.channelsAnswer = -997; }, false, 0, 0, 0, 0},
        {"sizes fail", [](auto& s) { s.sizesAnswer = -997; }, false, 0, 0, 0, 0},
        {"rate read fails", [](auto& s) { s.rateAnswer = -997; }, false, 0, 0, 0, 0},
        {"buffers refused", [](auto& s) { s.allocateAnswer = -994; }, false, 0, 0, 0, 0},
        {"channel not described", [](auto& s) { s.describeAnswer = -998; }, false, 0, 0, 0, 0},
        {"input type 3", [](auto& s) { s.inputType = 3; }, false, 0, 0, 0, 0},
        {"output type 12", [](auto& s) { s.outputType = 12; }, false, 0, 0, 0, 0},
        {"output type 28", [](auto& s) { s.outputType = 28; }, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Every row starts from a closed host and a fresh fake; the row's change comes last, since
        // the reset would wipe it.
        reset();
        announce();
        c.set(fake());
        EXPECT_EQ(load(), c.opens ? 1 : 0) << c.what;
        EXPECT_EQ(smDriverHost.loaded, c.opens) << c.what;
        // Refusals after initialise add no bits of their own; a rate other than the engine's
        // (44100) is a rate change.
        const uint32_t rateBit = c.opens && c.rate != 44100.0 ? kSmErrorRateChanged : 0u;
        EXPECT_EQ(takeErrors(), rateBit) << c.what;
        if (!c.opens) {
            EXPECT_EQ(smEngine.blockSize, 0) << c.what;
            EXPECT_EQ(fakeDrivers.liveObjects, 0) << c.what << ": the driver is released";
            continue;
        }
        EXPECT_EQ(smUsedInputs, c.usedInputs) << c.what;
        EXPECT_EQ(smUsedOutputs, 2) << c.what;
        EXPECT_EQ(smEngine.sampleRateF, c.rate) << c.what;
        EXPECT_EQ(smEngine.inputLatency, c.inputLatency) << c.what;
        EXPECT_EQ(smEngine.outputLatency, c.outputLatency) << c.what;
        EXPECT_EQ(smDriverInfo.hostVersion, 3) << c.what;
        EXPECT_STREQ(smDriverInfo.name, "fake Fake") << c.what;
        // One buffer for each port in use: four by default, and two when the lone input is left
        // out.
        EXPECT_EQ(fakeDrivers.buffers.size(), static_cast<size_t>(c.usedInputs + 2)) << c.what;
        EXPECT_NE(engine_test::logIndex("extendedCall 3"), -1) << c.what << ": the monitoring probe";
    }
}

TEST_F(DriverHost, FailuresToInitialiseOrStartKeepTheDriversText) {
    announce({"Fake", "Other"});
    fake().initialises = false;
    fake().errorText = "no device";
    EXPECT_EQ(load(), 0);
    // A driver that cannot initialise raises the error bit, unlike the refusals after that step,
    // which raise none.
    EXPECT_EQ(takeErrors(), static_cast<uint32_t>(kSmErrorDriver));
    char text[kSmDriverErrorBytes];
    driverErrorText(text);
    EXPECT_STREQ(text, "no device");

    fake("Other").startAnswer = DRAV_NOT_POSSIBLE;
    EXPECT_EQ(openForBlockSize(), 0);   // nothing current any more
    ASSERT_EQ(load("Other"), 1);
    EXPECT_EQ(startDriver(), 0);
    EXPECT_EQ(takeErrors(), static_cast<uint32_t>(kSmErrorDriver));
    driverErrorText(text);
    EXPECT_STREQ(text, "The DRAV driver could not be Started!");
    // A refused start leaves the driver loaded and its buffers in place, just not running.
    EXPECT_TRUE(smDriverHost.loaded);
    EXPECT_FALSE(smDriverHost.running);
}

TEST_F(DriverHost, AFailedDriverFallsBackAndKeepsItsOwnRecord) {
    announce({"Alpha", "Beta", "Gamma"});
    ASSERT_EQ(load("Alpha"), 1);
    fake("Beta").initialises = false;
    fake("Beta").errorText = "Beta is broken";
    // The result speaks for Beta alone: it is 0 although Alpha opened in its place.
    EXPECT_EQ(load("Beta", "Alpha"), 0);
    EXPECT_TRUE(smDriverHost.loaded);
    EXPECT_NE(currentDravDriver(), nullptr);
    // The record keeps the failure for the user to read, so it does not describe the driver now in
    // use. The current driver's name has to come from SM_getCurrentDRAVDriverName.
    EXPECT_STREQ(smDriverInfo.name, "No DRAV Driver");   // the failed driver's record
    EXPECT_STREQ(smDriverInfo.errorText, "Beta is broken");
    char current[32];
    EXPECT_EQ(SM_getCurrentDRAVDriverName(current), 1);
    EXPECT_STREQ(current, "Alpha");
    EXPECT_EQ(takeErrors(), static_cast<uint32_t>(kSmErrorDriver));

    // The fallback fails too: 0x300.
    fake("Gamma").initialises = false;
    EXPECT_EQ(load("Beta", "Gamma"), 0);
    EXPECT_EQ(takeErrors() & kSmErrorSwitchFailed, static_cast<uint32_t>(kSmErrorSwitchFailed));
    EXPECT_FALSE(smDriverHost.loaded);

    // A driver that cannot be made: the previous one is made again and opened.
    ASSERT_EQ(load("Alpha"), 1);
    // Unlike a failed initialise, this driver never comes into being. No fallback is named, and
    // the host goes back to Alpha by itself.
    fake("Beta").creatable = false;
    EXPECT_EQ(load("Beta"), 0);
    EXPECT_TRUE(smDriverHost.loaded);
    EXPECT_STREQ(smDriverInfo.errorText, "The DRAV Driver Beta could not be loaded.");
}

TEST_F(DriverHost, DriverMessagesAnswerAsTheHostSupportsThem) {
    // For selector 1 the answer depends on the value: 4 and 9 get 0, the others listed get 1.
    // Selector 3 alone raises a bit. Selector 5 is left to the hold tests, because it takes the
    // engine lock.
    struct Case { int32_t selector, value, answer; uint32_t bits; };
    const Case cases[] = {{1, 2, 1, 0},  {1, 3, 1, 0}, {1, 5, 1, 0}, {1, 6, 1, 0}, {1, 7, 1, 0}, {1, 8, 1, 0},
                          {1, 10, 1, 0}, {1, 4, 0, 0}, {1, 9, 0, 0}, {2, 0, 2, 0}, {3, 0, 1, kSmErrorDriverReset},
                          {6, 0, 0, 0},  {7, 0, 1, 0}, {8, 0, 1, 0}, {4, 0, 0, 0}, {99, 0, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(onDriverMessage(c.selector, c.value, nullptr, nullptr), c.answer) << c.selector << "/" << c.value;
        EXPECT_EQ(takeErrors(), c.bits) << c.selector;
    }
    onRateChanged(48000.0);
    EXPECT_EQ(takeErrors(), static_cast<uint32_t>(kSmErrorRateChanged));
}

TEST_F(DriverHost, HalvesReachTheMasterOnTheDriversThreadAndGapsAreMarked) {
    plat::VirtualClockScope clock;
    announce();
    fake().outputReadyAnswer = 0;
    fake().position = 1000;
    ASSERT_EQ(load(), 1);
    ASSERT_NE(watchMaster(), nullptr);
    ASSERT_EQ(startDriver(), 1);
    EXPECT_TRUE(smDriverHost.outputReadySupported);
    const DravCallbacks cb = fakeDrivers.callbacks;
    ASSERT_EQ(cb.bufferHalfReady, &onBufferHalf);
    // Zeroed after the start, so that calls made while the host finds out whether the driver
    // supports the signal are not counted with the halves.
    fakeDrivers.outputReadyCalls = 0;
    onDriverThread([&] {
        for (int32_t i = 0; i < 4; ++i) {
            // One half further each time: 1000, 1256, 1512, 1768. The first of them sets the base,
            // so a driver may start at any position.
            fake().position = 1000 + 256 * i;
            cb.bufferHalfReady(i % 2, i == 3 ? 1 : 0);
        }
    });
    // The master is not active: it answers every half with silence and output ready at once.
    EXPECT_EQ(halvesHanded(), 4);
    EXPECT_EQ(watch.wakes, 0);
    EXPECT_EQ(watch.ready, 4);
    EXPECT_EQ(watch.flushed, 4);             // the driver's thread did not have it set
    // Holds the flag of the latest half: the fourth call alone passed 1.
    EXPECT_TRUE(smDriverHost.direct);
    EXPECT_EQ(fakeDrivers.outputReadyCalls, 4);
    EXPECT_EQ(takeErrors(), 0u);
    EXPECT_EQ(takeGlitch(), 0);
    EXPECT_EQ(smDriverHost.lastSamplePosition.load(), 1000.0 + 768);

    // A position that does not move on by one half marks every such half.
    onDriverThread([&] {
        cb.bufferHalfReady(0, 0);   // same position again
        EXPECT_EQ(takeErrors(), static_cast<uint32_t>(kSmErrorHalfOutOfStep));
        EXPECT_EQ(takeGlitch(), 1);
        fake().position += 100;
        cb.bufferHalfReady(1, 0);
        EXPECT_EQ(takeErrors(), static_cast<uint32_t>(kSmErrorHalfOutOfStep));
        EXPECT_EQ(takeGlitch(), 1);
        // The comparison is with the half just before, not with the first one: after 1768 and
        // 1868, position 2124 is exactly 256 on and passes, so one gap is not reported again.
        fake().position += 256;
        cb.bufferHalfReady(0, 0);
        EXPECT_EQ(takeErrors(), 0u);
        EXPECT_EQ(takeGlitch(), 0);
    });
    // Going back while the transport runs moves the song-position anchor.
    RunningTransport transport(5000);
    smDriverHost.anchorSongPosition = 200.0;
    fake().position = 10;
    onDriverThread([&] { cb.bufferHalfReady(1, 0); });
    // With numbers: the song stands at 5000 + 256 = 5256, which is 5056 past the anchor at 200.
    // The driver is at 10, so the offset becomes 10 - 5056 = -5046, and position minus offset goes
    // on from 5056.
    EXPECT_EQ(smDriverHost.positionOffset, 10.0 - ((256 + 5000.0) - 200.0));
}

TEST_F(DriverHost, InputsAreCopiedEachHalfAndConvertedOnFirstUse) {
    announce();
    fake().inputType = DravInt16MSB;
    fake().preferred = 2048;   // two blocks of 1024 per half
    ASSERT_EQ(load(), 1);
    ASSERT_EQ(startDriver(), 1);
    // Second input, second half: the same half that the callback below announces.
    uint8_t* in = driverHalf(true, 1, 1);
    ASSERT_NE(in, nullptr);
    in[0] = 0x12;
    in[1] = 0x34;
    in[2048 * 2 - 2] = 0xAB;   // the last sample of the half
    in[2048 * 2 - 1] = 0xCD;
    uint8_t* converted = nullptr;
    {
        // The half's road allocates nothing: engine buffers exist from the open on.
        engine_test::AllocationScope allocations;
        // The half has to arrive before the buffer is asked for, because the callback copies the
        // input and the first request converts it. Both run inside the scope, so neither may
        // allocate.
        fakeDrivers.callbacks.bufferHalfReady(1, 0);
        converted = inputBufferForPort(1);
        EXPECT_EQ(allocations.heap(), 0u);
        EXPECT_EQ(allocations.engineBlocks(), 0);
    }
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(converted[0], 0x34);
    EXPECT_EQ(converted[1], 0x12);
    // This sample lies in the second block although the first is current: the first request
    // converts the whole half.
    EXPECT_EQ(converted[2048 * 2 - 2], 0xCD);
    EXPECT_EQ(inputBufferForPort(1), converted);   // converted once only
    // Swapping the same bytes again would put 0x12 back in front.
    EXPECT_EQ(converted[0], 0x34);
    // Channels 1, 3, ... read input 1; the other half of it is not converted yet.
    EXPECT_EQ(inputBufferForChannel(3), converted);
    // The second block starts 1024 frames of 2 bytes further on, at byte 2048, in input and output
    // alike. Outputs point straight into the driver's own half, and their byte count covers the
    // whole half, not one block.
    smSubBlockIndex.store(1);
    EXPECT_EQ(inputBufferForPort(1), converted + 1024 * 2);
    EXPECT_EQ(outputBuffer(1), driverHalf(false, 1, 1) + 1024 * 2);
    EXPECT_EQ(outputBytesPerHalf(0), 2048 * 2);
    EXPECT_EQ(outputBuffer(2), nullptr);   // not in use
    // The index is global and reset() does not set it, so the test puts it back.
    smSubBlockIndex.store(0);
}

TEST_F(DriverHost, EveryBlockOfAHalfReadsAndWritesItsOwnPartOfTheBuffers) {
    struct Seen {
        uint8_t* port;
        uint8_t* channel;
        uint8_t* output;
    };
    // Static so that the hook below, which captures nothing, can reach it; it is emptied for each
    // buffer size.
    static std::vector<Seen> seen;
    for (const int32_t preferred : {2048, 4096}) {
        SCOPED_TRACE(preferred);
        reset();
        announce();
        fake().preferred = preferred;
        ASSERT_EQ(load(), 1);
        ASSERT_EQ(smEngine.blocksPerHalf, preferred / 1024);
        SmMasterProcessor* master = watchMaster();
        ASSERT_NE(master, nullptr);
        // An inactive master would answer with silence and mix nothing.
        master->setActive(true);
        seen.clear();
        master->preChannelsProc = [] { seen.push_back({inputBufferForPort(0), inputBufferForChannel(1), outputBuffer(1)}); };
        ASSERT_EQ(startDriver(), 1);
        // The second argument asks for a direct half, mixed on the driver's thread, so every block
        // has been noted by the time the join returns.
        onDriverThread([&] { fakeDrivers.callbacks.bufferHalfReady(1, 1); });
        ASSERT_EQ(static_cast<int32_t>(seen.size()), smEngine.blocksPerHalf);
        for (size_t s = 0; s < seen.size(); ++s) {
            // With 4096 frames there are four blocks, and the last one starts at byte 3 * 1024 * 2
            // = 6144.
            const size_t offset = s * 1024 * 2;   // 16-bit samples
            EXPECT_EQ(seen[s].port, smInputChannels[0].engineInput[1] + offset) << s;
            EXPECT_EQ(seen[s].channel, smInputChannels[1].engineInput[1] + offset) << s;
            EXPECT_EQ(seen[s].output, driverHalf(false, 1, 1) + offset) << s;
        }
        // The index returns to 0 after the last block, or the next half would start in the wrong
        // part.
        EXPECT_EQ(smSubBlockIndex.load(), 0);
    }
}

TEST_F(DriverHost, AHoldAskedForWhileTheEngineLockIsTakenWaitsForALaterHalfNotForTheLock) {
    plat::VirtualClockScope clock;
    announce();
    ASSERT_EQ(load(), 1);
    ASSERT_NE(watchMaster(), nullptr);
    ASSERT_EQ(startDriver(), 1);
    const DravCallbacks cb = fakeDrivers.callbacks;
    // The periodic thread in its pass: the engine lock taken until it is let go (or 2 s).
    plat::Event taken(true, false, "taken"), letGo(true, false, "let go");
    std::atomic<bool> holding{false};
    auto periodic = plat::Thread::create("periodic", [&] {
        smEngineLock.lock();
        holding.store(true);
        taken.set();
        letGo.wait(2000);
        // Cleared before the unlock: a callback that had waited for the lock would find false
        // here, and the test would notice.
        holding.store(false);
        smEngineLock.unlock();
        return 0;
    });
    ASSERT_NE(periodic, nullptr);
    // Without this wait the message could arrive before the lock is taken, and the hold would be
    // granted at once.
    taken.wait(plat::kInfinite);
    bool answeredAtOnce = false;
    onDriverThread([&] {
        // Message 5 asks for a hold. It is answered with 1 even though the lock is busy; the
        // request stays pending for a later half.
        EXPECT_EQ(cb.driverMessage(5, 0, nullptr, nullptr), 1);
        answeredAtOnce = holding.load();
        cb.bufferHalfReady(0, 0);   // the lock is still taken: this half is mixed as usual
    });
    EXPECT_TRUE(answeredAtOnce) << "the hold waited for the engine lock";
    EXPECT_FALSE(smDriverHost.held.load());
    EXPECT_EQ(halvesHanded(), 1);
    letGo.set();
    ASSERT_TRUE(periodic->join());
    // A pattern other than silence, so that the zero read below shows the half was cleared.
    std::memset(driverHalf(false, 0, 1), 0x55, 256 * 2);
    onDriverThread([&] { cb.bufferHalfReady(1, 0); });   // the lock is free: the hold is taken now
    EXPECT_TRUE(smDriverHost.held.load());
    // The host keeps the lock between callbacks. Each callback here has a thread of its own, so
    // the lock is taken on one thread and given back on another.
    EXPECT_EQ(smEngineLock.depth(), 1);
    EXPECT_EQ(halvesHanded(), 1);
    EXPECT_EQ(driverHalf(false, 0, 1)[0], 0);
    // Its 750 ms count from when it was taken.
    plat::sleep_ms(700);
    // 700 ms is inside the limit, so the hold stays; 100 ms more makes 800, and the next half ends
    // it. Nothing but an arriving half checks the time here.
    onDriverThread([&] { cb.bufferHalfReady(0, 0); });
    EXPECT_TRUE(smDriverHost.held.load());
    plat::sleep_ms(100);
    onDriverThread([&] { cb.bufferHalfReady(1, 0); });
    EXPECT_FALSE(smDriverHost.held.load());
    EXPECT_EQ(smEngineLock.depth(), 0);
    EXPECT_EQ(takeErrors(), static_cast<uint32_t>(kSmErrorDriverHeld));
}

TEST_F(DriverHost, AHoldSilencesTheOutputUntilTheBufferThreadReleasesItAfter750Ms) {
    plat::VirtualClockScope clock;
    announce();
    ASSERT_EQ(load(), 1);
    ASSERT_NE(watchMaster(), nullptr);
    ASSERT_EQ(startDriver(), 1);
    const DravCallbacks cb = fakeDrivers.callbacks;
    std::memset(driverHalf(false, 0, 0), 0x55, 256 * 2);
    onDriverThread([&] {
        EXPECT_EQ(cb.driverMessage(5, 0, nullptr, nullptr), 1);
        EXPECT_EQ(cb.driverMessage(5, 0, nullptr, nullptr), 1);   // still held: not taken twice
    });
    // A depth of 1 after two requests: a second level would never be given back, as the release
    // undoes one.
    EXPECT_EQ(smEngineLock.depth(), 1);
    EXPECT_TRUE(smDriverHost.held.load());
    EXPECT_EQ(takeGlitch(), 1);
    onDriverThread([&] { cb.bufferHalfReady(0, 0); });
    // Each silenced half marks a glitch of its own, besides the one marked when the hold began.
    EXPECT_EQ(takeGlitch(), 1);
    EXPECT_EQ(driverHalf(false, 0, 0)[0], 0);
    EXPECT_EQ(driverHalf(false, 0, 0)[256 * 2 - 1], 0);
    EXPECT_EQ(halvesHanded(), 0);
    EXPECT_EQ(takeErrors(), 0u);

    plat::sleep_ms(800);
    onDriverThread([&] { cb.bufferHalfReady(1, 0); });   // past the deadline: released, still silent
    EXPECT_EQ(smEngineLock.depth(), 0);
    EXPECT_FALSE(smDriverHost.held.load());
    EXPECT_EQ(halvesHanded(), 0);
    // The bit comes with the release and not while the hold lasts, so it reports a hold that ran
    // out of time.
    EXPECT_EQ(takeErrors(), static_cast<uint32_t>(kSmErrorDriverHeld));
    EXPECT_EQ(takeGlitch(), 1);
    onDriverThread([&] { cb.bufferHalfReady(0, 0); });
    EXPECT_EQ(halvesHanded(), 1);
    // A hold that no half gives back ends with the driver.
    onDriverThread([&] { cb.driverMessage(5, 0, nullptr, nullptr); });
    EXPECT_EQ(smEngineLock.depth(), 1);
    // Closing has to give the lock back itself, as no more halves will come to do it; otherwise
    // the next thread to want the lock would wait for good.
    closeDriver();
    EXPECT_EQ(smEngineLock.depth(), 0);
    EXPECT_FALSE(smDriverHost.held.load());
}

TEST_F(DriverHost, TimedHalvesTakeTheirPositionFromTheDriversRecord) {
    announce();
    ASSERT_EQ(load(), 1);
    ASSERT_NE(watchMaster(), nullptr);
    ASSERT_EQ(startDriver(), 1);
    smTimeCode.enabled = true;
    DravTimeInfo info{};
    // Time stamp and position each come as two 32-bit words: high 1 and low 5 make 4294967296 + 5.
    info.timeStampHigh = 1;
    info.timeStampLow = 5;
    info.positionHigh = 0;
    info.positionLow = 4000;
    EXPECT_EQ(fakeDrivers.callbacks.bufferHalfReadyTimed(&info, 0, 0), &info);
    // The host keeps a pointer into the driver's record, not a copy, so the time code is good for
    // as long as the record is.
    EXPECT_EQ(smTimeCode.timeCode, &info.timeCode);
    EXPECT_EQ(smDriverHost.lastTimeStamp.load(), 4294967296.0 + 5);
    EXPECT_EQ(smDriverHost.lastSamplePosition.load(), 4000.0);
    // A jump back without the transport running, and one with it: glitch only, no 0x1.
    info.positionLow = 100;
    onBufferHalfTimed(&info, 1, 0);
    EXPECT_EQ(takeGlitch(), 0);
    RunningTransport transport(0);
    info.positionLow = 50;
    onBufferHalfTimed(&info, 0, 0);
    EXPECT_EQ(takeGlitch(), 1);
    EXPECT_EQ(takeErrors(), 0u);
    // All three timed halves were handed on: a jump is marked but never costs a half.
    EXPECT_EQ(halvesHanded(), 3);
}

TEST_F(DriverHost, TheEngineOpensAndClosesTheDriverThroughTheHost) {
    // Uses the default driver's name, since an open without a record names no driver.
    engine_test::fakeWorkingDriver(kSmDefaultDriverName, 512, 48000);
    ASSERT_EQ(SM_open(nullptr), 1);
    EXPECT_TRUE(smDriverHost.running);
    EXPECT_EQ(SM_getBlockSize(), 512);
    EXPECT_EQ(smEngine.sampleRate, 48000);
    SM_close();
    EXPECT_FALSE(smDriverHost.loaded);
    // The close has released the driver object and its buffers. TearDown then closes once more,
    // which must do no harm.
    EXPECT_EQ(fakeDrivers.liveObjects, 0);
    EXPECT_TRUE(fakeDrivers.buffers.empty());
}

}  // namespace
