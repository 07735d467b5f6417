#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "drivers/common/driver_core.h"
#include "drivers/common/tests/fake_wave_engine.h"
#include "platform/base/clock.h"

namespace {

constexpr uint64_t kQuantumNs = 1000;  // 1 us per clock query, so polling adds no visible time

struct Notice {
    int direction, port, stage;
    uint32_t code;
};

class RecordingNotices final : public CoreNotices {
public:
    void showPortError(int direction, int port, int stage, uint32_t code, uint32_t) override {
        shown.push_back({direction, port, stage, code});
    }
    bool warnMissingDirection(uint32_t code) override {
        warned.push_back(code);
        return true;
    }
    void warnNoRealtime() override { ++realtimeWarnings; }
    int realtimeWarnings = 0;
    std::vector<Notice> shown;
    std::vector<uint32_t> warned;
};

// What the host saw, written on the buffer-switch thread and read after it has ended.
struct HostLog {
    std::vector<int> halves;
    std::vector<uint32_t> times;
    std::vector<int32_t> messages, values;
    std::vector<std::pair<int, int>> inputFirstBytes;  // channel 0 and 1 of each input half
    DriverCore* core = nullptr;
    uint8_t next = 1;
};
HostLog* g_host = nullptr;

void onHalf(int32_t half, int32_t direct) {
    EXPECT_EQ(direct, 1);
    g_host->halves.push_back(half);
    g_host->times.push_back(plat::clock_ms());
    // Every output channel half gets the number of this call in all its bytes.
    for (auto& d : g_host->core->outputs)
        for (int c = 0; c < d->activeCount && d->halves[half]; ++c)
            std::memset(d->halves[half][c].address, g_host->next, d->halves[half][c].bytes);
    ++g_host->next;
    for (auto& d : g_host->core->inputs)
        if (d->activeCount >= 2 && d->halves[half])
            g_host->inputFirstBytes.emplace_back(d->halves[half][0].address[0], d->halves[half][1].address[0]);
}

int32_t onMessage(int32_t selector, int32_t value, void*, double*) {
    g_host->messages.push_back(selector);
    g_host->values.push_back(value);
    return 0;
}

DravCallbacks g_callbacks{onHalf, nullptr, onMessage, nullptr};

class CoreTest : public ::testing::Test {
protected:
    CoreTest() {
        g_host = &host;
        host.core = &core;
        core.engine = &fake::kEngine;
        core.notices = &notices;
        core.outputList = &outputList;
        core.inputList = &inputList;
    }
    ~CoreTest() override { g_host = nullptr; }

    void setPorts(std::vector<WavePortSettings> out, std::vector<WavePortSettings> in) {
        outputRecords = std::move(out);
        inputRecords = std::move(in);
        outputList = {0, 2, uint16_t(outputRecords.size()), 0, 0, outputRecords.data()};
        inputList = {0, 1, uint16_t(inputRecords.size()), 0, 0, inputRecords.data()};
    }

    // Opens, prepares every channel of every port and builds the tables.
    void prepare(int32_t rate = 44100) {
        ASSERT_EQ(core.createDescriptors(nullptr, rate), 0u);
        ASSERT_EQ(core.openPorts(rate), 0u);
        frames = core.bufferGeometry();
        core.setTiming(frames, rate);
        std::vector<int32_t> outs, ins;
        for (int c = 0; c < core.outputChannels; ++c) outs.push_back(c);
        for (int c = 0; c < core.inputChannels; ++c) ins.push_back(c);
        ASSERT_GE(core.prepareDirection(true, ins.data(), int(ins.size()), kPortTakesPart), 0);
        ASSERT_GE(core.prepareDirection(false, outs.data(), int(outs.size()), kPortTakesPart), 0);
        ASSERT_TRUE(core.buildChannelTables(frames, &g_callbacks));
    }

    void closeAll() {
        if (core.hasState(kStateStreaming)) core.stop(true);
        core.unprepareDirection(true);
        core.unprepareDirection(false);
        core.freeChannelTables();
        core.closePorts();
        core.deleteDescriptors();
    }

    plat::VirtualClockScope clock{0, kQuantumNs};
    fake::Scope fakeEngine;
    fake::Engine& engine = fakeEngine.engine;
    HostLog host;
    RecordingNotices notices;
    std::vector<WavePortSettings> outputRecords, inputRecords;
    PortList outputList{}, inputList{};
    DriverCore core;
    int32_t frames = 0;
};

TEST(WavePortDescriptor, CopiesOnlyTheActiveChannelsOfEachWidth) {
    for (uint16_t bits : {16, 24, 32}) {
        SCOPED_TRACE(bits);
        const uint32_t width = bits / 8, channels = 6, framesPerBuffer = 4;
        WavePortSettings s = fake::portRecord("six", false, channels, framesPerBuffer);
        s.format.bitsPerSample = bits;
        WavePortDescriptor d;
        d.create(0, s, 44100);
        d.channelMask = 0b101010;  // channels 1, 3 and 5
        d.activeCount = 3;
        std::vector<uint8_t> wave(framesPerBuffer * channels * width, 0xEE);
        WaveBufferItem item{};
        item.bytesPerFrame = channels * width;
        item.frames = framesPerBuffer;
        item.hostData = wave.data();
        WaveBufferList list{};
        list.hostItems = &item;
        d.bufferList = &list;
        std::vector<uint8_t> host(3 * framesPerBuffer * width);
        for (size_t i = 0; i < host.size(); ++i) host[i] = uint8_t(i);
        ChannelEntry entries[3];
        for (int c = 0; c < 3; ++c) entries[c] = {framesPerBuffer * width, framesPerBuffer, host.data() + c * framesPerBuffer * width};
        d.halves[0] = entries;

        d.copyHalf(0, 0);  // output: scatter into channels 1, 3, 5
        EXPECT_EQ(item.state.load(), 1u);
        for (uint32_t f = 0; f < framesPerBuffer; ++f)
            for (uint32_t ch = 0; ch < channels; ++ch)
                for (uint32_t b = 0; b < width; ++b) {
                    const uint8_t got = wave[(f * channels + ch) * width + b];
                    if (ch % 2 == 0) {
                        EXPECT_EQ(got, 0xEE);
                    } else {
                        EXPECT_EQ(got, host[(ch / 2) * framesPerBuffer * width + f * width + b]);
                    }
                }

        s.directionFlags = 1;  // the same port as input gathers the same bytes back
        WavePortDescriptor in;
        in.create(0, s, 44100);
        in.channelMask = d.channelMask;
        in.activeCount = 3;
        in.bufferList = &list;
        std::vector<uint8_t> back(host.size(), 0);
        for (int c = 0; c < 3; ++c) entries[c].address = back.data() + c * framesPerBuffer * width;
        in.halves[0] = entries;
        in.copyHalf(0, 0);
        EXPECT_EQ(back, host);
        EXPECT_EQ(item.state.load(), 0u);

        // Halves longer than the wave buffer take only the buffer's frames.
        const std::vector<uint8_t> before = wave;
        ChannelEntry longer[3];
        std::vector<uint8_t> big(3 * 2 * framesPerBuffer * width, 0x11);
        for (int c = 0; c < 3; ++c) longer[c] = {2 * framesPerBuffer * width, 2 * framesPerBuffer, big.data() + c * 2 * framesPerBuffer * width};
        d.halves[1] = longer;
        d.copyHalf(0, 1);
        EXPECT_EQ(wave.size(), before.size());
        EXPECT_EQ(wave[(framesPerBuffer * channels - 1) * width], 0x11);  // last frame, channel 5
    }
}

TEST(WavePortDescriptor, TakesTheBufferOfItsRateAndCountsItsLatency) {
    WavePortSettings s = fake::portRecord("two", false);
    for (int i = 0; i < kRateCount + 1; ++i) s.bufferFrames[i] = 1000 + i;
    s.latencyOffset = -7;
    struct Case {
        bool input;
        int32_t rate;
        uint32_t frames, latency;
    } cases[] = {
        {false, 44100, 1003, 6 * 1003 - 7},   // (count + 1) buffers for an output
        {true, 48000, 1004, 1004 - 7},        // one buffer for an input
        {false, 8000, 1000, 6 * 1000 - 7},    // outside the table: the first entry
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        s.directionFlags = c.input ? 1 : 2;
        WavePortDescriptor d;
        d.create(3, s, c.rate);
        EXPECT_EQ(d.errorBase, c.input ? 0xFE800000u : 0xFE700000u);
        EXPECT_EQ(d.framesPerBuffer, c.frames);
        EXPECT_EQ(d.latencyFrames, c.latency);
        const WavePortParams p = d.params();
        EXPECT_EQ(p.framesPerBuffer, c.frames);
        EXPECT_EQ(p.bufferCount, 5u);
        EXPECT_EQ(int32_t(p.latencyOffset), -7);
        EXPECT_EQ(p.directionFlags, s.directionFlags);
    }
    // Rates are supported only by an opened port, at its own width, and only rates of the table.
    WavePortDescriptor d;
    d.create(0, s, 44100);
    EXPECT_FALSE(d.rateSupported(44100));
    d.flags |= kPortOpened;
    EXPECT_TRUE(d.rateSupported(44100));
    EXPECT_TRUE(d.rateSupported(48000));
    EXPECT_FALSE(d.rateSupported(96000));
    EXPECT_FALSE(d.rateSupported(8000));
    d.format.bitsPerSample = 24;
    EXPECT_FALSE(d.rateSupported(44100));
    EXPECT_EQ(d.formatTable[kRateCount].rate, -1);
}

TEST(FailureRing, PopsInOrderAndLosesEverythingAfterAFullTurn) {
    DriverCore core;
    EXPECT_EQ(core.ringPop(), 0);
    core.ringPush(0x10003);
    core.ringPush(0x20001);
    EXPECT_EQ(core.ringPop(), 0x10003);
    EXPECT_EQ(core.ringPop(), 0x20001);
    EXPECT_EQ(core.ringPop(), 0);
    for (int i = 1; i <= kRingSize; ++i) core.ringPush(0x20000 + i);
    EXPECT_EQ(core.ringPop(), 0);  // 64 pushes not taken look like an empty ring
}

TEST(PositionFilter, CountedPositionsAdvanceByOneBufferWhileInTheWindow) {
    DriverCore core;
    core.setTiming(4410, 44100);  // 100 ms per buffer; windows 25 and 75 ms
    int32_t p = 1000;
    uint32_t t = 5000;
    core.filter(&p, &t);  // anchors
    EXPECT_EQ(p, 1000);
    // Readings half a period off the anchor's phase advance by exactly one buffer each.
    const int32_t raw[] = {5400, 9800, 14300};
    const uint32_t times[] = {5150, 5250, 5350};
    for (int i = 0; i < 3; ++i) {
        int32_t rp = raw[i];
        uint32_t rt = times[i];
        core.filter(&rp, &rt);
        EXPECT_EQ(rp, 1000 + 4410 * (i + 1));
        EXPECT_EQ(rt, 5000u + 100u * (i + 1));
    }
    // A reading in phase with the anchor (outside the window) re-anchors on it.
    int32_t rp = 30000;
    uint32_t rt = 5400;
    core.filter(&rp, &rt);
    EXPECT_EQ(rp, 30000);
}

TEST(PositionFilter, DriftBeyondTheThresholdMovesTheTimeUntilTwentyReadings) {
    DriverCore core;
    core.setTiming(441, 44100);  // 10 ms per buffer
    core.captureWindow = 0;      // every reading re-anchors: only the drift stage acts
    int32_t p = 0;
    uint32_t t = 0;
    core.filter(&p, &t);
    // Positions say 10 ms passed, the clock says 20: each step is -10 ms.
    int moved = 0;
    for (int i = 1; i <= 25; ++i) {
        p = 441 * i;
        t = 20u * i;
        const uint32_t raw = t;
        core.filter(&p, &t);
        if (t != raw) ++moved;
    }
    EXPECT_EQ(moved, 20);  // corrected for 20 readings, then stage 2 rests until a restart
}


TEST_F(CoreTest, CallsBackOneBufferApartAndPlaysWhatTheHostWroteInOrder) {
    setPorts({fake::portRecord("out", false, 2, 4410, true)}, {});
    prepare();
    ASSERT_EQ(frames, 4410);
    ASSERT_EQ(core.start(true), 0);
    EXPECT_TRUE(core.hasState(kStateStreaming | kStateSwitchThread));
    clock->advance(1050);
    core.stop(true);
    EXPECT_FALSE(core.hasState(kStateSwitchThread));

    ASSERT_GE(host.halves.size(), 9u);
    for (size_t i = 0; i < host.halves.size(); ++i) EXPECT_EQ(host.halves[i], int(i % 2)) << i;
    // Woken by the completion signal: one buffer duration apart, not on the 10 ms poll.
    for (size_t i = 1; i < host.times.size(); ++i) EXPECT_NEAR(double(host.times[i] - host.times[i - 1]), 100.0, 1.0);
    EXPECT_EQ(core.switchCount(), host.halves.size());

    // Five buffers of silence were queued at the start, and each half is copied out before the
    // host fills it: the half written at call k is played as buffer k + 6.
    const std::vector<uint8_t>& played = engine.outputs[0]->played;
    const size_t bufferBytes = 4410 * 4;
    ASSERT_GE(played.size(), 9 * bufferBytes);
    for (size_t b = 0; b < played.size() / bufferBytes; ++b) {
        const uint8_t expected = b < 7 ? 0 : uint8_t(b - 6);
        EXPECT_EQ(played[b * bufferBytes], expected) << b;
        EXPECT_EQ(played[(b + 1) * bufferBytes - 1], expected) << b;
    }
    closeAll();
}

TEST_F(CoreTest, WithDevicePositionsTheAnswerIsTheCountedMultipleOfTheBufferAndTheTimeMovesWithIt) {
    setPorts({fake::portRecord("out", false, 2, 480, true)}, {});
    prepare(48000);
    ASSERT_EQ(frames, 480);
    ASSERT_EQ(core.start(true), 0);
    clock->advance(105);   // 10 ms buffers
    core.stop(true);
    const int32_t counted = int32_t(core.switchCount()) * 480;
    ASSERT_GE(counted, 5 * 480);
    core.options = kOptDevicePositions;
    // A device position off the count moves the time by the difference, truncated: 48 frames
    // are 1 ms. The steps stay below the drift threshold, so the second stage keeps them.
    struct Case { int32_t raw; uint32_t time; };
    for (const Case c : {Case{counted, 1000}, Case{counted - 96, 1002}, Case{counted + 48, 999},
                         Case{counted - 100, 1002}, Case{counted + 96, 998}}) {
        int32_t p = c.raw;
        uint32_t t = 1000;
        core.filter(&p, &t);
        EXPECT_EQ(p, counted) << c.raw;
        EXPECT_EQ(t, c.time) << c.raw;
    }
    closeAll();
}

TEST_F(CoreTest, TheStartRecordHasNoStartDelayUntilTheSettingsGiveOne) {
    setPorts({fake::portRecord("out", false, 2, 480, true)}, {});
    prepare(48000);
    struct Case { int32_t setting, options, delay; };
    for (const Case c : {Case{-1, 0, 0}, Case{20, 0, 20}, Case{20, kOptStartDelayOff, 0}}) {
        if (c.setting >= 0) core.startDelay = c.setting;   // -1: as constructed
        core.options = c.options;
        ASSERT_EQ(core.start(true), 0);
        core.stop(true);
        EXPECT_EQ(engine.startDelay, c.delay) << c.setting << " " << c.options;
    }
    closeAll();
}

TEST_F(CoreTest, InputHalvesCarryTheRecordedBuffersChannelByChannel) {
    setPorts({}, {fake::portRecord("in", true, 2, 441, true)});
    prepare();
    ASSERT_EQ(core.start(true), 0);
    clock->advance(55);
    core.stop(true);
    // Recorded buffer k holds byte k + i at offset i; a 16-bit stereo frame is 4 bytes, so
    // channel 0 starts with k and channel 1 with k + 2.
    ASSERT_GE(host.inputFirstBytes.size(), 4u);
    for (size_t k = 0; k < host.inputFirstBytes.size(); ++k) {
        EXPECT_EQ(host.inputFirstBytes[k].first, int(k)) << k;
        EXPECT_EQ(host.inputFirstBytes[k].second, int(k + 2)) << k;
    }
    closeAll();
}

TEST_F(CoreTest, WatchdogMarksAStalledPortLostAndTheOthersStream) {
    setPorts({fake::portRecord("a", false, 2, 4410, true), fake::portRecord("b", false)}, {});
    core.options = kOptRealtimeAlerts;
    prepare();
    ASSERT_EQ(core.startMessageThread(), 0u);
    ASSERT_EQ(core.start(true), 0);
    clock->advance(1000);
    engine.outputs[1]->stall = true;
    const size_t before = host.halves.size();
    // After the stall the ports wait for each other until the watchdog gives up on "b": at the
    // first check more than 8 s after the last one that saw it done.
    clock->advance(10000);
    clock->settle();
    EXPECT_TRUE(core.outputs[1]->flags.load() & kPortLost);
    EXPECT_FALSE(core.outputs[1]->flags.load() & kPortRunning);
    EXPECT_TRUE(core.outputs[0]->flags.load() & kPortRunning);
    const size_t stalled = host.halves.size();
    clock->advance(1000);
    core.stop(true);
    EXPECT_GT(host.halves.size(), stalled + 8);  // "a" streams on alone
    EXPECT_GE(stalled, before);
    ASSERT_EQ(notices.shown.size(), 1u);
    EXPECT_EQ(notices.shown[0].direction, 2);
    EXPECT_EQ(notices.shown[0].port, 1);
    EXPECT_EQ(notices.shown[0].stage, kStageRunning);
    EXPECT_EQ(notices.shown[0].code, kOutputErrorBase | kLostReason);
    EXPECT_EQ(engine.errors[1].stage[kStageRunning].failedMask, 0b10u);
    core.stopMessageThread();

    // A fresh start takes the lost port back.
    ASSERT_EQ(core.start(true), 0);
    EXPECT_FALSE(core.outputs[1]->flags.load() & kPortLost);
    core.stop(true);
    closeAll();
}

// The thread sleeps while no buffer comes, but for the watchdog's checks, when the engine wakes
// it for each returned buffer; an engine that does not is looked at every 10 ms.
TEST_F(CoreTest, TheSwitchThreadWakesForReturnedBuffersOnlyWhenTheEngineSignalsThem) {
    WaveEngine silent = fake::kEngine;
    silent.signalCompletion = nullptr;
    for (const WaveEngine* e : {&fake::kEngine, static_cast<const WaveEngine*>(&silent)}) {
        const bool signals = e == &fake::kEngine;
        SCOPED_TRACE(signals ? "signalling engine" : "polled engine");
        core.engine = e;
        setPorts({fake::portRecord("a", false, 2, 441, true)}, {});
        prepare();
        ASSERT_EQ(core.start(true), 0);
        clock->advance(200);   // 10 ms buffers
        clock->settle();
        const uint32_t streamed = core.switchCount();
        EXPECT_GE(streamed, 10u);
        engine.outputs[0]->stall = true;
        clock->advance(100);   // the half under way still completes
        clock->settle();
        const uint32_t wakes = core.switchWakes();
        clock->advance(3000);
        clock->settle();
        const uint32_t stalledWakes = core.switchWakes() - wakes;
        if (signals)
            EXPECT_LE(stalledWakes, 8u);   // a watchdog check every 500 ms
        else
            EXPECT_GE(stalledWakes, 250u);
        // Either way the watchdog finds the port that stopped.
        clock->advance(7000);
        clock->settle();
        EXPECT_TRUE(core.outputs[0]->flags.load() & kPortLost);
        core.stop(true);
        engine.outputs[0]->stall = false;
        closeAll();
    }
}

TEST_F(CoreTest, TheWatchdogKeepsTheDevicesCountsAndShowsADeviceThatDoesNotKeepTimeOnce) {
    setPorts({fake::portRecord("a", false, 2, 441, true), fake::portRecord("b", false, 2, 441)}, {});
    core.options = kOptRealtimeAlerts;
    prepare();
    ASSERT_EQ(core.startMessageThread(), 0u);
    ASSERT_EQ(core.start(true), 0);
    WePortHealth& b = engine.outputs[1]->health;
    b.underruns.store(3);
    b.recoveries.store(2);
    b.unpaced.store(1);
    clock->advance(3000);   // several watchdog checks
    clock->settle();
    b.underruns.store(4);
    clock->advance(1000);
    clock->settle();
    core.stop(true);
    EXPECT_EQ(core.outputs[1]->deviceUnderruns.load(), 4u);
    EXPECT_EQ(core.outputs[1]->deviceRecoveries.load(), 2u);
    EXPECT_EQ(core.outputs[0]->deviceUnderruns.load(), 0u);
    ASSERT_EQ(notices.shown.size(), 1u);   // once, though every check finds it
    EXPECT_EQ(notices.shown[0].port, 1);
    EXPECT_EQ(notices.shown[0].stage, kStageRunning);
    EXPECT_EQ(notices.shown[0].code, kOutputErrorBase | kUnpacedReason);
    EXPECT_TRUE(core.outputs[1]->flags.load() & kPortUnpacedShown);
    core.stopMessageThread();
    closeAll();
}

TEST_F(CoreTest, APortThatNeverDeliversIsLostAtTheFirstCheckAfterTwoSeconds) {
    setPorts({fake::portRecord("a", false, 2, 441, true)}, {fake::portRecord("mute", true, 2, 441)});
    prepare();
    ASSERT_EQ(core.start(true), 0);
    engine.inputs[0]->stall = true;
    clock->advance(1900);
    EXPECT_FALSE(core.inputs[0]->flags.load() & kPortLost);
    clock->advance(1000);
    clock->settle();
    EXPECT_TRUE(core.inputs[0]->flags.load() & kPortLost);
    EXPECT_EQ(core.ringPop(), (1 << 16) + 0);
    core.stop(true);
    closeAll();
}

TEST_F(CoreTest, AnUnderrunRestartsThePortsWithOneResyncMessage) {
    setPorts({fake::portRecord("out", false, 2, 4410, true)}, {});
    prepare();
    engine.underrunAfter = 3;
    ASSERT_EQ(core.start(true), 0);
    clock->advance(1000);
    core.stop(true);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], DRAV_MSG_RESYNC);
    EXPECT_EQ(engine.startCalls, 2);
    // The switch count started again from 0 at the restart.
    EXPECT_LT(core.switchCount(), host.halves.size());
    EXPECT_GT(core.switchCount(), 0u);
    closeAll();
}

TEST_F(CoreTest, StopAndCloseReleaseEveryBufferAndThePorts) {
    setPorts({fake::portRecord("out", false, 2, 441, true)}, {fake::portRecord("in", true, 2, 441)});
    prepare();
    ASSERT_EQ(core.start(true), 0);
    clock->advance(100);
    core.stop(true);
    EXPECT_FALSE(core.hasState(kStateStreaming | kStateSwitchThread));
    for (auto& d : core.outputs) EXPECT_FALSE(d->flags.load() & kPortRunning);
    core.unprepareDirection(true);
    core.unprepareDirection(false);
    EXPECT_FALSE(engine.outputs[0]->hasBuffers);
    EXPECT_FALSE(engine.inputs[0]->hasBuffers);
    core.freeChannelTables();
    EXPECT_EQ(core.channelBlock(), nullptr);
    core.closePorts();
    EXPECT_EQ(engine.closeCalls, 1);
    EXPECT_FALSE(core.hasState(kStateInputsOpened | kStateOutputsOpened));
}

TEST_F(CoreTest, OpenFailuresAreShownAtOnceAndTheOtherPortsOpen) {
    setPorts({fake::portRecord("ok", false), fake::portRecord("refused", false)}, {});
    engine.refuseOpenOutput = 1;
    ASSERT_EQ(core.createDescriptors(nullptr, 44100), 0u);
    EXPECT_EQ(core.openPorts(44100), 0u);
    EXPECT_TRUE(core.outputs[0]->flags.load() & kPortOpened);
    EXPECT_FALSE(core.outputs[1]->flags.load() & kPortOpened);
    ASSERT_EQ(notices.shown.size(), 1u);
    EXPECT_EQ(notices.shown[0].stage, kStageOpenPort);
    EXPECT_EQ(engine.errors[1].stage[0].failedMask, 0b10u);
    EXPECT_EQ(engine.errors[1].stage[0].systemError[1], 4u);
    core.closePorts();

    setPorts({fake::portRecord("refused", false), fake::portRecord("refused too", false)}, {});
    engine.refuseOpenOutput = 0;
    outputRecords[1].active = 0;
    ASSERT_EQ(core.createDescriptors(nullptr, 44100), 0u);
    EXPECT_EQ(core.openPorts(44100), kErrNoPortOpened);
    core.closePorts();
}

TEST_F(CoreTest, DescriptorsNeedAnActivePortAndWarnAboutAMissingSide) {
    setPorts({}, {});
    EXPECT_EQ(core.createDescriptors(nullptr, 44100), kErrNoActivePort);
    setPorts({fake::portRecord("out", false)}, {});
    core.options = kOptFullDuplex;
    int32_t alert = 0;
    EXPECT_EQ(core.createDescriptors(&alert, 44100), 0u);
    EXPECT_EQ(notices.warned, std::vector<uint32_t>{kErrNoInputPort});
    EXPECT_EQ(alert, 0x1);  // the recorder chose not to be warned again
    EXPECT_EQ(core.createDescriptors(&alert, 44100), 0u);
    EXPECT_EQ(notices.warned.size(), 1u);
    EXPECT_EQ(core.outputChannels, 2);
    EXPECT_EQ(core.inputChannels, 0);
}

TEST_F(CoreTest, InTheSelfTestALostPortAndTheEndOfTheTimeGoToTheTestHost) {
    setPorts({fake::portRecord("a", false, 2, 441, true), fake::portRecord("b", false, 2, 441)}, {});
    prepare();
    core.setState(kStateSelfTest);
    core.selfTestEnd = 5000;
    ASSERT_EQ(core.start(true), 0);
    engine.outputs[1]->stall = true;
    clock->advance(3000);
    clock->settle();
    ASSERT_FALSE(host.messages.empty());
    EXPECT_EQ(host.messages[0], DRAV_MSG_DEVICE_LOST);
    EXPECT_EQ(host.values[0], (2 << 16) + 1);  // output port 1
    EXPECT_EQ(notices.shown.size(), 0u);  // nothing for the message thread in the test
    clock->advance(2100);
    core.stop(true);
    EXPECT_EQ(std::count(host.messages.begin(), host.messages.end(), DRAV_MSG_DEVICE_LOST), 1);
    EXPECT_GT(std::count(host.messages.begin(), host.messages.end(), DRAV_MSG_TEST_TIME_OVER), 1);  // on every pass
    closeAll();
}

TEST_F(CoreTest, DevicePositionsAreReadUnderTheLockWordAndABusyWordKeepsTheLastCopy) {
    setPorts({fake::portRecord("out", false)}, {});
    int32_t frames = 0;
    uint32_t ms = 0;
    core.options = kOptDevicePositions;
    EXPECT_EQ(core.position(&frames, &ms), -1);  // no engine record before the ports open
    ASSERT_EQ(core.createDescriptors(nullptr, 44100), 0u);
    ASSERT_EQ(core.openPorts(44100), 0u);
    engine.position = {0, 2, 1234, 5678};
    ASSERT_EQ(core.position(&frames, &ms), 0);
    EXPECT_EQ(frames, 1234);
    EXPECT_EQ(ms, 5678u);
    EXPECT_EQ(engine.position.lock, 0);  // given back
    engine.position = {1, 2, 9999, 9999};  // the engine holds it
    ASSERT_EQ(core.position(&frames, &ms), 0);
    EXPECT_EQ(frames, 1234);
    EXPECT_EQ(engine.position.lock, 1);
    core.closePorts();
}

TEST(MessageThread, EndsWhenAskedWithoutAnythingToShow) {
    plat::VirtualClockScope clock{0, kQuantumNs};
    RecordingNotices notices;
    DriverCore core;
    core.notices = &notices;
    for (int round = 0; round < 2; ++round) {   // and it can be started again
        ASSERT_EQ(core.startMessageThread(), 0u);
        core.ringPush(0x20000 + round);
        clock->advance(10);
        core.stopMessageThread();   // asked to end: stop flag, event, join
        // The wake-up that asked it to end showed nothing and left the entry in the ring.
        EXPECT_TRUE(notices.shown.empty()) << round;
        EXPECT_EQ(core.ringPop(), 0x20000 + round);
    }
}

}  // namespace
