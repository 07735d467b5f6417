/*
 * Drives a master processor half by half against a fake driver and checks what reaches the ports.
 * The global rig stands in for the driver and the units around the master: the links built by
 * rigLinks log step names, count calls and add known levels to the main pair. Tests call
 * masterHalfReady as the driver would; true mixes the half within the call, false leaves it
 * pending for processHalf or the host routine, unless the master mixes on the driver's thread. The
 * fixture sets the engine's sizes and the links before it makes the master.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <atomic>
#include <vector>
#include <xmmintrin.h>

#include "engine/api/engine_state.h"
#include "engine/api/orbdll.h"
#include "engine/disk/memory_blocks.h"
#include "engine/master/master_processor.h"
#include "engine/tests/alloc_counter.h"
#include "platform/base/clock.h"

namespace {

constexpr int32_t kFrames = 8;      // block size
constexpr int32_t kBlocks = 2;      // blocks per half
constexpr int32_t kPorts = 4;

// A driver with four output ports, the units around the master as loggers, two channels
// that add a constant each into the main pair.
struct Rig {
    // Room for two sub-blocks of eight frames at up to 4 bytes a sample. The 16-bit format uses
    // the first 32 of a port's 64 bytes.
    uint8_t port[kPorts][kBlocks * kFrames * 4];
    SmPortFormat format{16, 0, false, false};
    const char* log[256];
    int32_t logged = 0;
    int32_t ready = 0;
    int32_t produced = 0;
    int64_t skipped = 0;
    int64_t skippedAtFirstProduce = -1;
    int32_t delayed = 0;
    double stamp = 0.0;
    double anchorTime = -1.0;
    int32_t anchorPos = -1;
};
Rig rig;

// Keeps the pointer and not a copy, so the text has to outlive the test, as string literals do.
// Names past the 256th are dropped.
void note(const char* what) {
    if (rig.logged < 256) rig.log[rig.logged++] = what;
}

SmMasterLinks rigLinks() {
    SmMasterLinks l;
    l.outputPortCount = [] { return kPorts; };
    l.portFormat = [](int32_t) { return rig.format; };
    l.outputBuffer = [](int32_t p, int32_t s) -> void* {
        return rig.port[p] + s * kFrames * rig.format.bytesPerSample();
    };
    l.signalOutputReady = [] { ++rig.ready; };
    l.halfTimeStamp = [] { return rig.stamp; };
    l.anchorSongPosition = [](double t, int32_t p) {
        rig.anchorTime = t;
        rig.anchorPos = p;
    };
    l.skipChannels = [](int32_t n, int32_t) { rig.skipped += n; };
    l.delayChannels = [](int32_t n) { rig.delayed += n; };
    l.channelCount = [] { return 2; };
    // Adds to the bus instead of assigning, so the level shows that both channels ran once in a
    // block: left 0.125 + 0.25 = 0.375, right 0.5 + 0.5 = 1.0.
    l.trackProduceBlock = [](int32_t c) {
        if (rig.produced++ == 0) rig.skippedAtFirstProduce = rig.skipped;
        note(c == 0 ? "track0" : "track1");
        SmBufferSet* main = smEngine.master->mainBus;
        for (int32_t i = 0; i < kFrames; ++i) {
            main->buffers[0]->samples[i] += 0.125f * static_cast<float>(c + 1);
            main->buffers[1]->samples[i] += 0.5f;
        }
    };
    l.recorderTakeInput = [] { note("recorder"); };
    l.inputMetersTake = [] { note("meters"); };
    l.feederAdvance = [](int32_t) { note("feeder"); };
    l.processSubmixers = [](int32_t, int32_t, int32_t) { note("submixers"); };
    l.runSendEffects = [](SmBufferSet* const*, SmBufferSet*, int32_t) { note("sends"); };
    // A null answer leaves the main pair as the one to output: the first test finds its 0.375 and
    // 1.0 at the ports with this link in place.
    l.runMasterInserts = [](SmBufferSet*, int32_t) -> SmBufferSet* {
        note("inserts");
        return nullptr;
    };
    l.mixClick = [](float*, float*, int32_t) { note("click"); };
    return l;
}

class Master : public ::testing::Test {
protected:
    void SetUp() override {
        rig = Rig{};
        // 0xAA tells bytes that were not written from silence, which is zero.
        std::memset(rig.port, 0xAA, sizeof rig.port);
        smEngine.blockSize = kFrames;
        smEngine.blocksPerHalf = kBlocks;
        smEngine.sampleRateF = 44100.0;
        smEngine.outputLatency = 0;
        smEngine.offline = false;
        smEngine.pendingErrors.store(0);
        smEngine.outOfMemory.store(false);
        masterLinks = rigLinks();
        master = createMaster();
        ASSERT_NE(master, nullptr);
        masterLinks = rigLinks();   // the rig's steps in place of the master effects it made
    }
    // The block count is checked after destroyMaster, where anything but zero means that engine
    // memory was not given back.
    void TearDown() override {
        destroyMaster(master);
        masterLinks = SmMasterLinks{};
        smEngine.blockSize = 0;
        smEngine.blocksPerHalf = 1;
        smEngine.outOfMemory.store(false);
        smEngine.pendingErrors.store(0);
        EXPECT_EQ(blockCount(), 0);
    }

    // Frames count from the start of the half, so frame 8 is the first of the second sub-block.
    int16_t sample16(int32_t port, int32_t frame) const {
        int16_t v;
        std::memcpy(&v, rig.port[port] + 2 * frame, 2);
        return v;
    }
    std::vector<std::string> logged() const { return {rig.log, rig.log + rig.logged}; }

    SmMasterProcessor* master = nullptr;
};

TEST_F(Master, BlocksRunTheirStepsInOrderAndEndInTheDriversFormat) {
    master->preChannelsProc = [] { note("pre"); };
    master->processList[0] = [] { note("process"); };
    master->processCount = 1;
    master->ownTransport.running = 1;
    master->setActive(true);
    master->masterHalfReady(true);

    const std::vector<std::string> block = {"recorder", "meters", "pre",   "feeder", "track0", "track1",
                                            "process",  "submixers", "sends", "inserts", "click"};
    std::vector<std::string> expected = block;
    expected.insert(expected.end(), block.begin(), block.end());
    EXPECT_EQ(logged(), expected);
    EXPECT_EQ(rig.ready, 1);
    // 0.375 and 1.0 at unity: 805269504 >> 16 and 0x7FFE in every frame of both blocks.
    for (int32_t f = 0; f < kBlocks * kFrames; ++f) {
        EXPECT_EQ(sample16(0, f), 12287) << f;
        EXPECT_EQ(sample16(1, f), 0x7FFE) << f;
        EXPECT_EQ(sample16(2, f), 0) << f;   // the second pair's bus is silent
    }
    // The bus has to be silent again after the half, or the next block's channels would add to old
    // samples.
    for (int32_t i = 0; i < kFrames; ++i)
        EXPECT_EQ(master->mainBus->buffers[0]->samples[i] + master->mainBus->buffers[1]->samples[i], 0.0f);
    // The meter keeps the fraction the port loses: 2147385344 / 65536 is 32766.5, while the 16-bit
    // sample is cut to 32766.
    EXPECT_EQ(master->outputPeak(1), 32766.5f);
    EXPECT_EQ(master->outputPeak(1), 0.0f);   // read resets the meter
    EXPECT_EQ(master->pendingHalves.load(), 0);
    EXPECT_EQ(master->processedPos.load(), kBlocks * kFrames);

    // With an external process the graph replaces submixers, send effects and inserts.
    rig.logged = 0;
    master->externalProcess = [] { note("external"); };
    master->masterHalfReady(true);
    // Entries 0 to 5 are the steps up to track1 as before, so the three from 6 on show external
    // standing where submixers, sends and inserts were.
    EXPECT_EQ(std::vector<std::string>(rig.log + 6, rig.log + 9),
              (std::vector<std::string>{"process", "external", "click"}));
    EXPECT_EQ(sample16(0, 0), 12287);
}

TEST_F(Master, AnInactiveMasterAnswersEveryHalfWithSilence) {
    master->masterHalfReady(true);
    EXPECT_EQ(rig.produced, 0);
    EXPECT_EQ(rig.ready, 1);
    for (int32_t p = 0; p < kPorts; ++p)
        for (int32_t f = 0; f < kBlocks * kFrames; ++f) EXPECT_EQ(sample16(p, f), 0) << p;
    // The host's process mode makes it active: -2 mixes on the driver's thread, 1 hands
    // out the routine, which mixes the pending half.
    smEngine.master = master;
    // Two channels times two blocks make four calls per half, so produced goes to 4 in this mode
    // and to 8 once the routine runs. The half announced in between has to stay pending until the
    // routine is called.
    EXPECT_EQ(SM_setAudioProcess(-2, 0), nullptr);
    EXPECT_TRUE(master->mixOnDriverThread);
    master->masterHalfReady(false);
    EXPECT_EQ(rig.produced, 2 * kBlocks);
    SmHostProcedure routine = SM_setAudioProcess(1, 0);
    ASSERT_NE(routine, nullptr);
    master->masterHalfReady(false);
    EXPECT_EQ(rig.produced, 2 * kBlocks);
    routine();
    EXPECT_EQ(rig.produced, 4 * kBlocks);
    routine();   // nothing pending: no block
    EXPECT_EQ(rig.produced, 4 * kBlocks);
}

TEST_F(Master, TheRoutineHandedOutMixesWithDenormalsFlushedAndGivesTheHostsStateBack) {
    static unsigned seen;
    seen = 0;
    masterLinks.recorderTakeInput = [] { seen = _mm_getcsr(); };
    smEngine.master = master;
    SmHostProcedure routine = SM_setAudioProcess(1, 0);
    ASSERT_NE(routine, nullptr);
    master->masterHalfReady(false);
    const unsigned host = _mm_getcsr();
    // Rounding toward zero is not the default, so a routine that reset the register to its
    // defaults, instead of restoring what it found, would fail the last check.
    const unsigned plain = (host & ~0x8040u) | 0x6000u;   // no flushing, rounding toward zero
    _mm_setcsr(plain);
    routine();
    const unsigned after = _mm_getcsr();
    _mm_setcsr(host);
    EXPECT_EQ(rig.produced, 2 * kBlocks);
    EXPECT_EQ(seen & 0x8040u, 0x8040u);   // flush to zero, denormals are zero
    EXPECT_EQ(after & ~0x3Fu, plain & ~0x3Fu);   // the exception flags aside, as the host had it
}

TEST_F(Master, ALateHalfStartsOneAndAHalfSecondsOfSilenceAndTheChannelsCatchUp) {
    const int32_t half = kBlocks * kFrames;
    // 1.5 seconds are 66150 samples or 4134.375 halves of 16, which rounds to 4134.
    const int32_t silent = static_cast<int32_t>(std::nearbyint(1.5 * 44100.0 / half));   // S
    master->setActive(true);
    master->masterHalfReady(false);   // the mixing thread never gets to this one
    EXPECT_EQ(rig.produced, 0);

    engine_test::AllocationScope scope;
    int32_t silentHalves = 0;
    // The first masterHalfReady in the loop finds the earlier half still pending, which starts the
    // silence; processHalf then mixes nothing for 4134 halves. The one extra round is for the half
    // that mixes again, where the break ends the loop.
    for (int32_t h = 0; h < silent + 1; ++h) {
        const int32_t before = rig.produced;
        master->masterHalfReady(false);
        master->processHalf();   // the mixing thread, late
        if (rig.produced == before) ++silentHalves;
        else break;
    }
    EXPECT_EQ(scope.heap(), 0u);
    EXPECT_EQ(scope.engineBlocks(), 0);
    EXPECT_EQ(silentHalves, silent);
    EXPECT_EQ(rig.produced, 2 * kBlocks);
    // 4136 x 16 = 66176 samples: one half for each masterHalfReady so far, counting the one before
    // the loop and the one that mixes. The channels have to be moved on before they produce, or
    // they would resume behind the driver.
    EXPECT_EQ(rig.skippedAtFirstProduce, static_cast<int64_t>(silent + 2) * half);
    EXPECT_EQ(smEngine.activityGlitch.exchange(0), 1);
    EXPECT_FALSE(master->skipMode.load());
}

TEST_F(Master, TheOperatorGraphMixesThroughTheMasterBuffersInPlaceOfTheEnginesSteps) {
    smEngine.master = master;
    SM_setExternalProcess([] {
        note("graph");
        // A graph that moves send bus 0 into the main pair's left buffer.
        float* send = SM_getSendBuffer(0);
        float* left = SM_getMasterBuffer(0);
        for (int32_t i = 0; i < kFrames; ++i) left[i] += send[i];
    });
    EXPECT_EQ(SM_getMasterBuffer(1), master->mainBus->buffers[1]->samples);
    EXPECT_EQ(SM_getMasterBuffer(3), master->outputBus[1]->buffers[1]->samples);
    EXPECT_EQ(SM_getMasterBuffer(kPorts), SM_getMasterBuffer(0));   // no external bus: modulo
    EXPECT_EQ(SM_getMasterBuffer(-1), nullptr);
    EXPECT_EQ(SM_getSendBuffer(8), nullptr);
    // Assigned and not added, so the two channels together leave 0.5. The graph does add, so the
    // same 0x3FFF at the start of the second block shows that the main pair was zeroed in between.
    masterLinks.trackProduceBlock = [](int32_t) { SM_getSendBuffer(0)[0] = 0.5f; };
    master->setActive(true);
    master->masterHalfReady(true);
    EXPECT_EQ(logged(), (std::vector<std::string>{"recorder", "meters", "graph", "click", "recorder", "meters",
                                                  "graph", "click"}));
    EXPECT_EQ(sample16(0, 0), 0x3FFF);   // 0.5 x 2147385344 >> 16
    EXPECT_EQ(sample16(0, kFrames), 0x3FFF);
    EXPECT_EQ(sample16(0, 1), 0);
}

TEST_F(Master, TheTimeTestAveragesTheHalvesInGroupsOf16AfterAFirstGroupOfOne) {
    plat::VirtualClockScope clock(0, 1);
    // A channel takes 1 ms of virtual time, so a half costs 4 ms, counted as 4000 microseconds,
    // without real waiting.
    masterLinks.trackProduceBlock = [](int32_t) { plat::VirtualClock::instance().advance(1); };
    masterSetTimeTest(master, true);
    master->setActive(true);
    master->masterHalfReady(true);   // 2 blocks x 2 channels: 4 ms
    // The first group holds a single half but is still divided by 16: 4000 >> 4 = 250. A full
    // group sums to 16 x 4000 = 64000, and the same shift gives 4000.
    EXPECT_EQ(master->halfLoad[0], 4000 >> 4);
    for (int32_t h = 0; h < 15; ++h) master->masterHalfReady(true);
    EXPECT_EQ(master->halfLoad[1], 4000 >> 4);   // the second group is not complete yet
    master->masterHalfReady(true);
    EXPECT_EQ(master->halfLoad[0], 4000);
    EXPECT_EQ(master->halfLoad[1], 4000);
}

TEST_F(Master, AMonitorPairGoesToTheFirstSubBlockOfPortsZeroAndOne) {
    int16_t monitorL[kFrames], monitorR[kFrames];
    for (int32_t i = 0; i < kFrames; ++i) {
        monitorL[i] = static_cast<int16_t>(100 + i);
        monitorR[i] = static_cast<int16_t>(-100 - i);
    }
    master->setActive(true);
    master->monitorLeft = monitorL;
    master->monitorRight = monitorR;
    master->masterHalfReady(true);
    // The monitor pair takes the place of the mix for one half: no channel is produced, and the
    // pointer is null again afterwards. Ports 2 and 3 get silence meanwhile.
    EXPECT_EQ(rig.produced, 0);
    EXPECT_EQ(rig.ready, 1);
    EXPECT_EQ(master->monitorLeft.load(), nullptr);
    for (int32_t i = 0; i < kFrames; ++i) {
        EXPECT_EQ(sample16(0, i), 100 + i);
        EXPECT_EQ(sample16(1, i), -100 - i);
        EXPECT_EQ(rig.port[0][2 * (kFrames + i)], 0xAA);   // the second sub-block is not written
        EXPECT_EQ(sample16(2, i), 0);
        EXPECT_EQ(sample16(3, kFrames + i), 0);
    }
}

// Clearing the monitor pair answers only once the half copying it is done: whoever clears it
// may then release the samples.
std::atomic<bool> clearerStarted{false}, clearerDone{false}, doneWhileCopying{false};
std::thread clearer;

TEST_F(Master, ClearingTheMonitorPairWaitsForTheHalfCopyingIt) {
    int16_t monitorL[kFrames] = {1}, monitorR[kFrames] = {2};
    clearerStarted = clearerDone = doneWhileCopying = false;
    master->setActive(true);
    master->setMonitorPair(monitorL, monitorR);
    masterLinks.outputBuffer = [](int32_t p, int32_t s) -> void* {
        // joinable turns true with the first request for port 0, so later requests do not start a
        // second thread.
        if (p == 0 && !clearer.joinable()) {
            // Inside the copy: the pair is cleared from another thread, which must wait.
            clearer = std::thread([] {
                clearerStarted = true;
                smEngine.master->clearMonitorPair();
                clearerDone = true;
            });
            while (!clearerStarted) std::this_thread::yield();
            // Gives a clear that fails to wait the time to finish and be caught. The loop has a
            // fixed end because waiting here for clearerDone would lock up: the clear is waiting
            // for this very copy.
            for (int32_t i = 0; i < 5000; ++i) std::this_thread::yield();
            doneWhileCopying = clearerDone.load();
        }
        return rig.port[p] + s * kFrames * rig.format.bytesPerSample();
    };
    master->masterHalfReady(true);
    // Joining a thread that was not started throws, so that is ruled out first. The results are
    // read after the join, when the clearing thread has made its last write.
    ASSERT_TRUE(clearer.joinable());
    clearer.join();
    EXPECT_FALSE(doneWhileCopying);
    EXPECT_TRUE(clearerDone);
    EXPECT_EQ(master->monitorLeft.load(), nullptr);
    EXPECT_EQ(master->monitorCopies.load(), 0);
    EXPECT_EQ(sample16(0, 0), 1);
    EXPECT_EQ(sample16(1, 0), 2);
}

TEST_F(Master, ATimedStartMovesTheChannelsToTheDriversClock) {
    master->setActive(true);
    master->ownTransport.located = 1000;
    smEngine.outputLatency = 100;
    master->setStartTime(2e9);
    rig.stamp = 2e9 + 1e6;   // 44.1 samples later
    master->masterHalfReady(false);
    // Times are in nanoseconds, so 1e6 is 1 ms and moves the position 44 whole samples on from
    // 1000. The channels move 44 + 100 = 144, as the output latency is added, while the anchor
    // keeps the located 1000.
    EXPECT_EQ(master->ownTransport.current, 1044);
    EXPECT_EQ(rig.skipped, 144);
    EXPECT_EQ(master->ownTransport.running, 1);
    EXPECT_EQ(rig.anchorPos, 1000);
    EXPECT_FALSE(master->startPending);

    // A start before the driver's clock reaches it puts silence in front of the channels.
    master->setStartTime(3e9);
    rig.stamp = 3e9 - 1e7;   // 441 samples early
    master->masterHalfReady(false);
    // 441 samples early less the latency of 100 leaves 341 samples of silence.
    EXPECT_EQ(rig.delayed, 341);
}

TEST_F(Master, AStartFollowingTimeCodeIsDroppedAfterAJumpOfMoreThan200000Samples) {
    static double timeCode = 0.0;
    static int32_t resets = 0;
    resets = 0;
    masterLinks.timeCodeReading = [] { return true; };
    masterLinks.timeCodePosition = [] { return timeCode; };
    masterLinks.resetTimeCodeLock = [] { ++resets; };
    master->setActive(true);
    master->ownTransport.located = 1000;
    master->ownTransport.current = 500;

    // With time code being read the target is its position, here 201001. That is 200001 past the
    // located 1000, one more than is followed, so the start is dropped and the position moves on
    // by a plain half, from 500 to 516.
    timeCode = 1000.0 + 200001.0;
    master->setStartTime(1e9);
    master->masterHalfReady(false);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(master->ownTransport.running, 0);
    EXPECT_EQ(master->ownTransport.current, 500 + kBlocks * kFrames);   // as without a start
    EXPECT_EQ(rig.skipped, 0);

    // A jump of 2000.5 is within the limit. The channels move 3000 - 1000 = 2000 samples, measured
    // from the located position and not from the current 516.
    timeCode = 1000.0 + 2000.5;   // nearest even: 3000
    master->setStartTime(1e9);
    master->masterHalfReady(false);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(master->ownTransport.current, 3000);
    EXPECT_EQ(master->ownTransport.running, 1);
    EXPECT_EQ(rig.skipped, 2000);
    EXPECT_EQ(rig.anchorPos, 3000);
}

TEST_F(Master, SkipModeBeginningDuringAChannelMovesTheRestOnAndEndsTheBlock) {
    masterLinks.trackProduceBlock = [](int32_t c) {
        ++rig.produced;
        note(c == 0 ? "track0" : "track1");
        // The flag takes effect between channels: channel 1 is moved on by 8 samples instead of
        // being produced, and no second recorder entry appears because the next block is not
        // begun.
        smEngine.master->skipMode.store(true);   // the driver's thread found the mix late
    };
    master->setActive(true);
    master->masterHalfReady(true);
    EXPECT_EQ(logged(), (std::vector<std::string>{"recorder", "meters", "track0"}));
    EXPECT_EQ(rig.skipped, kFrames);   // channel 1 onwards by one block
    EXPECT_EQ(rig.ready, 0);           // a half in skip mode signals nothing after the mix
}

TEST_F(Master, GainsSetTheirPairAndOnlyTheMainPairHasMonoScales) {
    const float mono = master->monoScaleLeft;
    EXPECT_EQ(mono, 1073741824.0f);
    // Either port of a pair selects it: 3 sets ports 2 and 3 and leaves the mono scales alone,
    // whereas 1 further down sets ports 0 and 1 together with the mono scales.
    master->setOutputGains(3, 1.0f, 0.5f);
    EXPECT_EQ(master->portGain[2], 1.0f);
    EXPECT_EQ(master->portGain[3], 0.5f);
    // The product is formed in double and then rounded to float. Floats just below 2^31 lie 128
    // apart, so at unity 2147385345 becomes 2147385344, the factor behind the sample values in the
    // other tests.
    EXPECT_EQ(master->portScale[3], static_cast<float>(0.5 * 2147385345.0));
    EXPECT_EQ(master->monoScaleLeft, mono);
    master->setOutputGains(1, 0.5f, 0.25f);
    EXPECT_EQ(master->portScale[0], static_cast<float>(0.5 * 2147385345.0));
    EXPECT_EQ(master->monoScaleRight, static_cast<float>(0.25 * 1073741823.0));

    // Mono main: both ports carry (left x 0.5 + right x 0.25) x 2^30.
    master->setOutputGains(0, 1.0f, 1.0f);
    master->monoMain.store(true);
    master->setActive(true);
    master->masterHalfReady(true);
    EXPECT_EQ(sample16(0, 0), sample16(1, 0));
    EXPECT_EQ(sample16(0, 0), 22528);   // (0.375 + 1.0) x 2^30 >> 16
    EXPECT_EQ(master->portPeak[0], master->portPeak[1]);
}

TEST_F(Master, ARebuildWithoutMemoryLeavesTheMasterHalted) {
    destroyMaster(master);
    blockFailNext(1, 3);   // the master, its work and split blocks, then the spare buffer
    master = createMaster();
    // Running out of memory for the buffers does not make createMaster return null: the master
    // exists but is halted, so TearDown can destroy it as usual.
    ASSERT_NE(master, nullptr);
    EXPECT_TRUE(master->halted.load());
    EXPECT_NE(smEngine.pendingErrors.load() & kSmErrorOutOfMemory, 0u);
    master->setActive(true);
    master->masterHalfReady(true);
    // A halted master still signals the driver, even though it writes nothing to the ports.
    EXPECT_EQ(rig.ready, 1);
    EXPECT_EQ(rig.produced, 0);
    EXPECT_EQ(rig.port[0][0], 0xAA);   // not even silence is written

    blockFailNext(0);
    EXPECT_TRUE(master->rebuildBuffers());
    EXPECT_FALSE(master->halted.load());   // a failed rebuild's halt does not outlive a good one
}

}  // namespace
