// The engine opened on the real wave driver module over in-process wave devices, on the
// virtual clock: the module registered and its ports preset as a set-up leaves them, SM_open
// finding it through the registry, the driver streaming, and what the master makes of a
// known signal reaching the device's WAV sink bit for bit, mixed on the driver's thread and
// on the mixing thread; then stop and close giving everything back. A take recorded from the
// in-process input is played back on its track into the sink.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>
#include <xmmintrin.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "drivers/wave/tests/wave_test_bench.h"
#include "engine/api/engine_state.h"
#include "engine/api/orbdll.h"
#include "engine/disk/memory_blocks.h"
#include "engine/driver/driver_host.h"
#include "engine/master/master_processor.h"
#include "engine/master/vector_unit.h"
#include "engine/strip/mix_kernels.h"
#include "engine/strip/track_manager.h"
#include "engine/tests/alloc_counter.h"
#include "engine/tests/disk_fixtures.h"
#include "engine/tests/fake_engine_parts.h"
#include "engine/threads/engine_threads.h"
#include "platform/base/clock.h"
#include "platform/base/paths.h"
#include "platform/com/loader.h"
#include "platform/com/registration.h"
#include "platform/media/wave/wave.h"
#include "platform/win/dialogs/message_box.h"
#include "platform/win/host/headless.h"
#include "platform/win/windows/desktop.h"

namespace engine_on_dravmme {

namespace pw = plat::wave;
namespace com = plat::com;

// The preset ports: three buffers of 512 frames, 11.6 ms at 44.1 kHz; the driver's buffer
// and the engine's block are the same size, so one block per half. The table of port shapes
// presets other sizes and rates.
constexpr int32_t kFrames = 512;
constexpr uint32_t kBufferMs = 12;
constexpr size_t kWavHeaderBytes = 44;

// Frame n of the known signal on the master's main pair: past full scale at both ends, and
// never converting to 0, so that the sink shows where it begins and ends.
float knownSample(int32_t channel, int32_t frame) {
    if (channel == 0) return (static_cast<float>((frame * 7) % 1201) - 600.5f) / 500.0f;
    return (static_cast<float>((frame * 11) % 1401) - 700.5f) / 580.0f;
}

// The host's external process: block k of the signal into master buses 0 and 1, a note of
// the thread it ran on, and that thread's heap allocations from the second block on (the
// rest of a half's road, driver and engine, runs between two blocks).
struct SignalHost {
    std::atomic<int32_t> blocks{0};
    char firstThread[16] = {};                 // written before blocks becomes 1
    std::atomic<bool> otherThread{false};
    std::atomic<bool> denormalsKept{false};    // a block ran without flush-to-zero
    uint64_t allocationsAtSecond = 0;
    std::atomic<uint64_t> allocationsSinceSecond{0};
    std::atomic<uint32_t> slowBlockMs{0};      // the next block takes this long
    std::atomic<bool> inSlowBlock{false};
    std::atomic<int32_t> outputsAfterSlowBlock{-1};   // used outputs when the slow block ended
    int32_t blockFrames = kFrames;             // the engine's block size
    float* (*masterBuffer)(int32_t index) = SM_getMasterBuffer;   // the engine's export
} signalHost;

void putKnownSignal() {
    SignalHost& h = signalHost;
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    const int32_t k = h.blocks.load();
    if (k == 0) std::memcpy(h.firstThread, name, sizeof name);
    else if (std::strcmp(name, h.firstThread) != 0) h.otherThread.store(true);
    if ((_mm_getcsr() & 0x8040) != 0x8040) h.denormalsKept.store(true);   // flush to zero, denormals are zero
    if (k == 1) h.allocationsAtSecond = engine_test::threadAllocations();
    if (k > 1) h.allocationsSinceSecond.store(engine_test::threadAllocations() - h.allocationsAtSecond);
    float* left = h.masterBuffer(0);
    float* right = h.masterBuffer(1);
    for (int32_t i = 0; i < h.blockFrames; ++i) {
        left[i] = knownSample(0, k * h.blockFrames + i);
        right[i] = knownSample(1, k * h.blockFrames + i);
    }
    if (const uint32_t ms = h.slowBlockMs.exchange(0)) {
        h.inSlowBlock.store(true);
        plat::sleep_ms(ms);
        h.outputsAfterSlowBlock.store(smUsedOutputs);
        h.inSlowBlock.store(false);
    }
    h.blocks.store(k + 1);
}

// A source on the master's track link: channels 0 and 1 (a stereo pair routed to the main
// pair) each mix one channel of the known signal through their strip's kernel; the others stay
// silent. Counts the blocks and the driver thread's allocations from the second block on.
struct PairSource {
    std::atomic<int32_t> blocks{0};
    uint64_t allocationsAtSecond = 0;
    std::atomic<uint64_t> allocationsSinceSecond{0};
    float input[2][kFrames];
} pairSource;

void mixPairBlock(int32_t channel) {
    if (channel > 1) return;
    PairSource& p = pairSource;
    const int32_t k = p.blocks.load();
    if (channel == 0 && k == 1) p.allocationsAtSecond = engine_test::threadAllocations();
    if (channel == 0 && k > 1) p.allocationsSinceSecond.store(engine_test::threadAllocations() - p.allocationsAtSecond);
    SmChannelStrip& strip = smEngine.trackManager->channels[channel]->strip;
    for (int32_t i = 0; i < kFrames; ++i) p.input[channel][i] = knownSample(channel, k * kFrames + i);
    strip.kernelFloat(&strip, strip.outputLeft->samples, p.input[channel], kFrames, strip.outputRight->samples);
    strip.markOutputs();
    if (channel == 1) p.blocks.store(k + 1);
}

// The reference of that mix: each channel of the signal with the alternating offset (plus on
// the last frame of a block), at gain 1 on its own side and 0 on the other.
float pairReference(int32_t channel, int32_t frame, int32_t frames) {
    const float x = knownSample(channel, frame);
    const float v = (frames - 1 - frame % frames) % 2 == 0 ? x + 1e-9f : x - 1e-9f;
    return v * 1.0f + 0.0f;
}

// What a driver that leaves the mix to the engine's thread would call: every half non-direct.
void relayAsNonDirect(int32_t half, int32_t) { onBufferHalf(half, 0); }

// The 16-bit frames after the header, left and right interleaved.
std::vector<int16_t> sinkSamples(const std::vector<uint8_t>& wav) {
    std::vector<int16_t> samples;
    for (size_t at = kWavHeaderBytes; at + 1 < wav.size(); at += 2)
        samples.push_back(static_cast<int16_t>(wav[at] | wav[at + 1] << 8));
    return samples;
}

// The first `blocks` blocks of `frames` each of the signal as the output conversion makes them
// for the port pair 0 and 1, interleaved as the device plays them.
std::vector<int16_t> convertedSignal(int32_t blocks, int32_t frames, const SmPortFormat& format, float scaleLeft,
                                     float scaleRight, float (*sample)(int32_t, int32_t, int32_t) = nullptr) {
    std::vector<int16_t> stream;
    std::vector<float> left(frames), right(frames);
    std::vector<int16_t> outLeft(frames), outRight(frames);
    float peaks[2] = {};
    const SmPairScales scales{scaleLeft, scaleRight, &peaks[0], &peaks[1]};
    for (int32_t k = 0; k < blocks; ++k) {
        for (int32_t i = 0; i < frames; ++i) {
            left[i] = sample != nullptr ? sample(0, k * frames + i, frames) : knownSample(0, k * frames + i);
            right[i] = sample != nullptr ? sample(1, k * frames + i, frames) : knownSample(1, k * frames + i);
        }
        convertWithFormat(format, false, vectorUnit.load(), left.data(), right.data(), outLeft.data(), outRight.data(),
                          frames, scales);
        for (int32_t i = 0; i < frames; ++i) {
            stream.push_back(outLeft[i]);
            stream.push_back(outRight[i]);
        }
    }
    return stream;
}

// The sink holds silence, then the converted signal from its first frame on, without a gap
// or a changed bit, then silence again; the signal begins with a driver half of `halfFrames`.
// `frames` gets the signal's length in the sink.
::testing::AssertionResult sinkHoldsTheSignal(const std::vector<int16_t>& sink, const std::vector<int16_t>& expected,
                                              int32_t halfFrames, int32_t* frames) {
    const size_t total = sink.size() / 2;
    auto silent = [&](size_t f) { return sink[2 * f] == 0 && sink[2 * f + 1] == 0; };
    size_t start = 0;
    while (start < total && silent(start)) ++start;
    size_t end = start;
    while (end < total && !silent(end)) ++end;
    for (size_t f = end; f < total; ++f)
        if (!silent(f)) return ::testing::AssertionFailure() << "sound again at frame " << f << " after silence at " << end;
    if (start % halfFrames != 0) return ::testing::AssertionFailure() << "the signal begins inside a buffer, at frame " << start;
    const size_t length = end - start;
    if (2 * length > expected.size())
        return ::testing::AssertionFailure() << length << " frames played, only " << expected.size() / 2 << " mixed";
    for (size_t f = 0; f < 2 * length; ++f)
        if (sink[2 * start + f] != expected[f])
            return ::testing::AssertionFailure() << "frame " << f / 2 << " of the signal, channel " << f % 2 << ": "
                                                 << sink[2 * start + f] << " played, " << expected[f] << " mixed";
    *frames = static_cast<int32_t>(length);
    return ::testing::AssertionSuccess();
}

class EngineOnDravMme : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        runtime_ = useOwnRuntimeFolder("engine-dravmme");
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(runtime_); }

    EngineOnDravMme() {
        SM_close();
        engine_test::resetFakeParts();   // a memory registry with an empty software\DRAV
        smEngine.activityGlitch.store(0);
        signalHost.blocks = 0;
        signalHost.firstThread[0] = '\0';
        signalHost.otherThread = false;
        signalHost.denormalsKept = false;
        signalHost.allocationsSinceSecond = 0;
        signalHost.slowBlockMs = 0;
        signalHost.outputsAfterSlowBlock = -1;
        signalHost.masterBuffer = SM_getMasterBuffer;
        signalHost.blockFrames = kFrames;
        com::initialize();
        sink_ = runtime_ / "played.wav";
        sinkRight_ = runtime_ / "played-right.wav";
        useDevices(false);
        plat::win::set_message_box_responder([this](const plat::win::MessageBoxRequest& r) {
            boxes.push_back(r.text);
            return 1;
        });
        plat::win::start_headless();
    }
    ~EngineOnDravMme() override {
        SM_close();
        smEngine.keptSampleRate = -1;
        smEngine.keptMonoMain = false;
        plat::win::set_message_box_responder({});
        pw::test::set_devices(pw::Dir::Out, {});
        pw::test::set_devices(pw::Dir::In, {});
        com::free_unused_libraries();
        com::uninitialize();
        engine_test::resetFakeParts();
        plat::win::reset_desktop();
    }

    void SetUp() override { ASSERT_NO_FATAL_FAILURE(presetDriver(kFrames, 44100)); }

    // One stereo output device, or two mono ones (left, right), each with a WAV sink; one input.
    void useDevices(bool mono) {
        std::filesystem::remove(sink_);
        std::filesystem::remove(sinkRight_);
        mono_ = mono;
        std::vector<pw::test::VirtualDevice> outs;
        for (int32_t n = 0; n < (mono ? 2 : 1); ++n) {
            auto out = virtualWaveDevice(n == 0 ? "Out A" : "Out B", static_cast<uint16_t>(1 + n));
            out.sink_path = (n == 0 ? sink_ : sinkRight_).string();
            if (mono) {
                out.max_channels = 1;
                out.caps.channels = 1;
                out.caps.formats = pw::Fmt::k4M16;
            }
            outs.push_back(out);
        }
        pw::test::set_devices(pw::Dir::Out, outs);
        pw::test::set_devices(pw::Dir::In, {virtualWaveDevice("In A", 3)});
    }

    // Registers the module and presets its ports as a set-up leaves them: three buffers of
    // `frames` at `rate`.
    void presetDriver(int32_t frames, uint32_t rate) {
        const std::string module = plat::fs::host_to_windows(DRAVMME_MODULE).value_or("?");
        ASSERT_EQ(com::register_server(module), com::kOk);
        ASSERT_EQ(presetWavePorts(3, frames), "");
        WaveSettingsStore store;
        ASSERT_EQ(store.openDriverKey(plat::reg::local_machine, kClsidDravMme), 0);
        ASSERT_EQ(store.writeDword(nullptr, "SampleRate", rate), 0);
        halfFrames_ = frames;
        rate_ = rate;
        bufferMs_ = static_cast<uint32_t>((static_cast<int64_t>(frames) * 1000 + rate - 1) / rate);
    }

    static std::string driverError() {
        char text[kSmDriverErrorBytes] = {};
        return SM_getDRAVError(text);
    }
    static uint32_t errors() {
        int32_t queueError = 0;
        return static_cast<uint32_t>(SM_error(&queueError));
    }
    void advanceBuffers(uint32_t buffers) {
        clock->advance(buffers * bufferMs_);
        clock->settle();
    }

    // Opens the engine on the driver, lets it stream silence, then makes the master active
    // with the known signal and lets `buffers` buffers play; the driver is stopped at the end.
    void openAndPlay(bool nonDirect, uint32_t buffers) {
        const uint32_t rateBit = smEngine.sampleRate != static_cast<int32_t>(rate_) ? kSmErrorRateChanged : 0u;
        ASSERT_EQ(SM_open(nullptr), 1) << driverError();
        ASSERT_TRUE(smDriverHost.running);
        if (nonDirect) {
            // The switch thread is ended by the stop, so the record is changed while no half runs.
            ASSERT_EQ(stopDriver(), 1);
            smDriverCallbacks.bufferHalfReady = relayAsNonDirect;
            ASSERT_EQ(startDriver(), 1) << driverError();
        }
        SM_setExternalProcess(putKnownSignal);
        advanceBuffers(8);
        EXPECT_EQ(signalHost.blocks.load(), 0) << "an inactive master mixes nothing";
        EXPECT_EQ(SM_setAudioProcess(0, 0), nullptr);
        advanceBuffers(buffers);
        ASSERT_EQ(stopDriver(), 1);
        const int32_t blocks = signalHost.blocks.load();
        advanceBuffers(8);
        EXPECT_EQ(signalHost.blocks.load(), blocks) << "halves after the stop";
        EXPECT_EQ(smEngine.activityGlitch.load(), 0) << "a half was dropped";
        EXPECT_EQ(signalHost.allocationsSinceSecond.load(), 0u) << "allocations on the audio thread";
        EXPECT_FALSE(signalHost.denormalsKept.load()) << "mixed without flush-to-zero";
        EXPECT_EQ(errors(), rateBit) << "the engine took the driver's rate";
        format_ = outputPortFormat(0);
        scaleLeft_ = smEngine.master->portScale[0];
        scaleRight_ = smEngine.master->portScale[1];
    }

    // The samples of the sink, left and right interleaved (from the two sinks of mono ports).
    std::vector<int16_t> playedSamples() const {
        auto closedSink = [](const std::filesystem::path& path) {
            const std::vector<uint8_t> wav = readWholeFile(path);
            const uint32_t dataBytes =
                wav.size() > kWavHeaderBytes ? wav[40] | wav[41] << 8 | wav[42] << 16 | uint32_t(wav[43]) << 24 : 0;
            EXPECT_GT(wav.size(), kWavHeaderBytes) << path;
            EXPECT_EQ(dataBytes, wav.size() - kWavHeaderBytes) << "the device was not closed: " << path;
            return sinkSamples(wav);
        };
        const std::vector<int16_t> first = closedSink(sink_);
        if (!mono_) return first;
        const std::vector<int16_t> right = closedSink(sinkRight_);
        std::vector<int16_t> both;
        for (size_t f = 0; f < std::min(first.size(), right.size()); ++f) {
            both.push_back(first[f]);
            both.push_back(right[f]);
        }
        return both;
    }

    // The signal in the sink after the close, against what the conversion makes of it.
    void checkSink(int32_t* frames) {
        const std::vector<int16_t> expected =
            convertedSignal(signalHost.blocks.load(), signalHost.blockFrames, format_, scaleLeft_, scaleRight_);
        ASSERT_TRUE(sinkHoldsTheSignal(playedSamples(), expected, halfFrames_, frames));
    }

    plat::VirtualClockScope clock{0, 1000};
    std::filesystem::path sink_, sinkRight_;
    bool mono_ = false;
    int32_t halfFrames_ = kFrames;
    uint32_t bufferMs_ = kBufferMs;
    uint32_t rate_ = 44100;   // the rate the driver was preset to
    std::vector<std::string> boxes;
    SmPortFormat format_;
    float scaleLeft_ = 0.0f, scaleRight_ = 0.0f;
    static inline std::filesystem::path runtime_;
};

TEST_F(EngineOnDravMme, WhatTheMasterMixesReachesTheSinkBitForBitAndTheCloseGivesEverythingBack) {
    ASSERT_NO_FATAL_FAILURE(openAndPlay(false, 40));
    EXPECT_EQ(SM_getBlockSize(), kFrames);
    EXPECT_EQ(smEngine.blocksPerHalf, 1);
    EXPECT_EQ(smEngine.sampleRate, 44100);
    EXPECT_EQ(smUsedOutputs, 2);
    EXPECT_EQ(format_.containerBits, 16);
    EXPECT_FALSE(format_.bigEndian);
    EXPECT_EQ(scaleLeft_, 2147385344.0f);
    EXPECT_STREQ(signalHost.firstThread, "drav switch") << "the driver asks for direct processing";
    EXPECT_FALSE(signalHost.otherThread.load());
    EXPECT_GE(signalHost.blocks.load(), 36);

    SM_close();
    EXPECT_FALSE(engineIsOpen());
    EXPECT_FALSE(smDriverHost.loaded);
    EXPECT_EQ(currentDravDriver(), nullptr);
    EXPECT_EQ(smEngine.driverList, nullptr);
    EXPECT_EQ(smEngine.master, nullptr);
    EXPECT_FALSE(engineThreadsExist());
    EXPECT_EQ(blockCount(), 0);
    EXPECT_EQ(smUsedOutputs, 0);

    int32_t frames = 0;
    ASSERT_NO_FATAL_FAILURE(checkSink(&frames));
    // Every half mixed before the stop was played, but for those the stop caught on their way:
    // the three buffers queued in the device and the half the driver had not taken yet.
    EXPECT_GE(frames, (signalHost.blocks.load() - 4) * kFrames);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// A host starts, locates and stops routed stereo channels: the position counts the frames
// played, and the device receives the strips' mix bit for bit.
TEST_F(EngineOnDravMme, RoutedStereoChannelsStartLocateAndStopWithTheStripsMixOnTheDevice) {
    pairSource.blocks = 0;
    pairSource.allocationsSinceSecond = 0;
    ASSERT_EQ(SM_open(nullptr), 1) << driverError();
    ASSERT_EQ(SM_setStereo(1, 1), 1);
    ASSERT_EQ(SM_setChannelBus(0, 0), 1);
    ASSERT_EQ(SM_setChannelBus(1, 0), 1);
    SmTrackManager* m = smEngine.trackManager;
    m->channels[0]->strip.setParam(kStripGains, 1.0f, 0.0f, 0);
    m->channels[1]->strip.setParam(kStripGains, 0.0f, 1.0f, 0);
    masterLinks.trackProduceBlock = mixPairBlock;
    EXPECT_EQ(SM_setAudioProcess(0, 0), nullptr);
    const int32_t leadIn = smEngine.outputLatency + 2 * kFrames;

    EXPECT_EQ(SM_posit(0), 0);
    EXPECT_EQ(SM_start(), 0);
    const int32_t atStart = pairSource.blocks.load();
    advanceBuffers(86);   // about one second
    const int32_t played = pairSource.blocks.load() - atStart;
    EXPECT_NEAR(played, 44100 / kFrames, 2);
    EXPECT_EQ(SM_getPosition(), played * kFrames - leadIn);
    EXPECT_EQ(SM_get_samplepos(), played * kFrames - leadIn);

    EXPECT_EQ(SM_posit(88200), 0);   // while running: stops and locates
    EXPECT_EQ(SM_getPosition(), 88200);
    EXPECT_EQ(SM_start(), 88200);
    const int32_t atLocate = pairSource.blocks.load();
    advanceBuffers(10);
    EXPECT_EQ(SM_getPosition(), 88200 - leadIn + (pairSource.blocks.load() - atLocate) * kFrames);
    EXPECT_EQ(SM_stop(), 0);
    EXPECT_EQ(m->state.load(), kTransportStopped);
    EXPECT_EQ(SM_getPosition(), 88200);

    ASSERT_EQ(stopDriver(), 1);
    masterLinks.trackProduceBlock = nullptr;
    EXPECT_EQ(pairSource.allocationsSinceSecond.load(), 0u) << "allocations on the driver thread";
    EXPECT_EQ(smEngine.activityGlitch.load(), 0) << "a half was dropped";
    const SmPortFormat format = outputPortFormat(0);
    const std::vector<int16_t> expected = convertedSignal(pairSource.blocks.load(), kFrames, format,
                                                          smEngine.master->portScale[0], smEngine.master->portScale[1],
                                                          pairReference);
    SM_close();
    int32_t frames = 0;
    ASSERT_TRUE(sinkHoldsTheSignal(playedSamples(), expected, halfFrames_, &frames));
    EXPECT_GE(frames, (pairSource.blocks.load() - 4) * kFrames);
}

// Ports of two channels and of one, halves of one and of two engine blocks, both common rates:
// what the master mixes is what the devices play.
TEST_F(EngineOnDravMme, PairedAndMonoPortsPlayTheMastersOutputBitForBitAtBothRates) {
    struct Case { bool mono; int32_t frames; uint32_t rate; };
    for (const Case c : {Case{false, 512, 48000}, Case{true, 512, 44100}, Case{false, 1024, 44100},
                         Case{true, 1024, 48000}, Case{false, 2048, 48000}, Case{true, 2048, 44100}}) {
        SCOPED_TRACE(::testing::Message() << (c.mono ? "mono" : "paired") << ", " << c.frames << " frames, " << c.rate
                                          << " Hz");
        SM_close();
        engine_test::resetFakeParts();
        useDevices(c.mono);
        ASSERT_NO_FATAL_FAILURE(presetDriver(c.frames, c.rate));
        signalHost.blocks = 0;
        signalHost.blockFrames = std::min(c.frames, 1024);
        ASSERT_NO_FATAL_FAILURE(openAndPlay(false, 24));
        EXPECT_EQ(SM_getBlockSize(), signalHost.blockFrames);
        EXPECT_EQ(smEngine.blocksPerHalf, c.frames / signalHost.blockFrames);
        EXPECT_EQ(smEngine.sampleRate, static_cast<int32_t>(c.rate));
        EXPECT_EQ(smUsedOutputs, 2);
        SM_close();
        int32_t frames = 0;
        ASSERT_NO_FATAL_FAILURE(checkSink(&frames));
        // The sink is whole up to the stop, which drops the few halves still on their way
        // (the device's three queued buffers among them).
        EXPECT_GE(frames, signalHost.blocks.load() * signalHost.blockFrames - 5 * c.frames);
        EXPECT_GE(signalHost.blocks.load() * signalHost.blockFrames, 20 * c.frames);
    }
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(EngineOnDravMme, NonDirectHalvesAreMixedOnTheMixingThreadIntoTheSameOutput) {
    ASSERT_NO_FATAL_FAILURE(openAndPlay(false, 30));
    SM_close();
    int32_t directFrames = 0;
    ASSERT_NO_FATAL_FAILURE(checkSink(&directFrames));
    const std::vector<int16_t> direct = playedSamples();

    signalHost.blocks = 0;
    ASSERT_NO_FATAL_FAILURE(openAndPlay(true, 30));
    EXPECT_STREQ(signalHost.firstThread, "AudioProc");
    EXPECT_FALSE(signalHost.otherThread.load());
    SM_close();
    int32_t mixedFrames = 0;
    ASSERT_NO_FATAL_FAILURE(checkSink(&mixedFrames));
    EXPECT_GE(mixedFrames, 25 * kFrames);

    // Both sinks start with the signal at its first frame: the common stretch is the same.
    const std::vector<int16_t> mixed = playedSamples();
    auto firstSound = [](const std::vector<int16_t>& s) {
        size_t i = 0;
        while (i < s.size() && s[i] == 0) ++i;
        return i & ~size_t{1};
    };
    const size_t a = firstSound(direct), b = firstSound(mixed);
    const size_t common = 2 * static_cast<size_t>(std::min(directFrames, mixedFrames));
    ASSERT_GT(common, 0u);
    EXPECT_TRUE(std::equal(direct.begin() + a, direct.begin() + a + common, mixed.begin() + b));
}

TEST_F(EngineOnDravMme, OpenStartStopAndCloseInTheOrdersTheEngineAllowsAndRefuses) {
    // Closed: nothing to suspend or stop, no master to make active, and a close does nothing.
    SM_close();
    EXPECT_EQ(SM_suspendDRAVDriver(), 0);
    EXPECT_EQ(SM_setAudioProcess(0, 0), nullptr);
    EXPECT_EQ(stopDriver(), 1);

    // An open on an open engine closes it first: the module's object is made again.
    ASSERT_EQ(SM_open(nullptr), 1) << driverError();
    ASSERT_EQ(SM_open(nullptr), 1) << driverError();
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    SM_setExternalProcess(putKnownSignal);
    EXPECT_EQ(SM_setAudioProcess(0, 0), nullptr);
    advanceBuffers(10);
    EXPECT_GE(signalHost.blocks.load(), 6);

    // Suspended twice: the second has nothing to do; no half comes while suspended.
    EXPECT_EQ(SM_suspendDRAVDriver(), 1);
    EXPECT_EQ(SM_suspendDRAVDriver(), 1);
    EXPECT_FALSE(smDriverHost.running);
    const int32_t stoppedAt = signalHost.blocks.load();
    advanceBuffers(10);
    EXPECT_EQ(signalHost.blocks.load(), stoppedAt);

    // Resumed, twice: the driver streams again into the active master.
    EXPECT_EQ(SM_resumeDRAVDriver(), 1);
    EXPECT_EQ(SM_resumeDRAVDriver(), 1);
    advanceBuffers(10);
    EXPECT_GE(signalHost.blocks.load(), stoppedAt + 6);
    EXPECT_EQ(errors(), 0u);

    // Stopped underneath: a suspension then has nothing to resume.
    EXPECT_EQ(stopDriver(), 1);
    EXPECT_EQ(stopDriver(), 1);
    EXPECT_EQ(SM_suspendDRAVDriver(), 1);
    EXPECT_EQ(SM_resumeDRAVDriver(), 0);
    EXPECT_FALSE(smDriverHost.running);
    ASSERT_EQ(startDriver(), 1) << driverError();

    // A start while streaming is the driver's refusal: reported, and the stream goes on.
    EXPECT_EQ(startDriver(), 0);
    EXPECT_EQ(driverError(), "The DRAV driver could not be Started!");
    EXPECT_EQ(errors(), static_cast<uint32_t>(kSmErrorDriver));
    const int32_t before = signalHost.blocks.load();
    advanceBuffers(10);
    EXPECT_GE(signalHost.blocks.load(), before + 6);

    // Suspended, then closed twice; opened again on the same module, which streams at once,
    // so the resume that the suspension still waits for has nothing to start.
    EXPECT_EQ(SM_suspendDRAVDriver(), 1);
    SM_close();
    SM_close();
    EXPECT_EQ(blockCount(), 0);
    EXPECT_FALSE(smDriverHost.loaded);
    ASSERT_EQ(SM_open(nullptr), 1) << driverError();
    EXPECT_TRUE(smDriverHost.running);
    EXPECT_EQ(SM_resumeDRAVDriver(), 1);
    EXPECT_EQ(errors(), 0u);
    EXPECT_TRUE(smDriverHost.running);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(EngineOnDravMme, AClosePendingOnTheMixingThreadsHalfKeepsTheDriversBuffersTillItEnds) {
    ASSERT_EQ(SM_open(nullptr), 1) << driverError();
    ASSERT_EQ(stopDriver(), 1);
    smDriverCallbacks.bufferHalfReady = relayAsNonDirect;
    ASSERT_EQ(startDriver(), 1);
    SM_setExternalProcess(putKnownSignal);
    SM_setAudioProcess(0, 0);
    advanceBuffers(4);
    ASSERT_GT(signalHost.blocks.load(), 0);

    // The next block takes 30 ms on the mixing thread; the close comes in the middle of it.
    signalHost.slowBlockMs = 30;
    for (int i = 0; i < 100 && !signalHost.inSlowBlock.load(); ++i) clock->advance(1);
    ASSERT_TRUE(signalHost.inSlowBlock.load());
    SM_close();
    EXPECT_FALSE(signalHost.inSlowBlock.load());
    EXPECT_EQ(signalHost.outputsAfterSlowBlock.load(), 2) << "the buffers went while the half was mixed";
    EXPECT_EQ(smUsedOutputs, 0);
    EXPECT_EQ(blockCount(), 0);
}

// The built library, loaded as the program loads it, opens on the module through the same
// registry and plays the host's signal through its exports alone.
TEST_F(EngineOnDravMme, TheBuiltLibraryOpensOnTheDriverAndPlaysTheHostsSignal) {
    void* lib = dlopen(ORBDLL_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    struct Closer {
        void* lib;
        void (*close)();
        ~Closer() {
            if (close != nullptr) close();
            dlclose(lib);
        }
    } closer{lib, reinterpret_cast<void (*)()>(dlsym(lib, "SM_close"))};
    auto open = reinterpret_cast<int32_t (*)(SmOpenRecord*)>(dlsym(lib, "SM_open"));
    auto blockSize = reinterpret_cast<int32_t (*)()>(dlsym(lib, "SM_getBlockSize"));
    auto external = reinterpret_cast<void (*)(SmHostProcedure)>(dlsym(lib, "SM_setExternalProcess"));
    auto process = reinterpret_cast<SmHostProcedure (*)(int32_t, int32_t)>(dlsym(lib, "SM_setAudioProcess"));
    auto suspend = reinterpret_cast<int32_t (*)()>(dlsym(lib, "SM_suspendDRAVDriver"));
    auto error = reinterpret_cast<int32_t (*)(int32_t*)>(dlsym(lib, "SM_error"));
    signalHost.masterBuffer = reinterpret_cast<float* (*)(int32_t)>(dlsym(lib, "SM_getMasterBuffer"));
    ASSERT_TRUE(closer.close && open && blockSize && external && process && suspend && error && signalHost.masterBuffer);

    ASSERT_EQ(open(nullptr), 1);
    EXPECT_EQ(blockSize(), kFrames);
    external(putKnownSignal);
    EXPECT_EQ(process(0, 0), nullptr);
    advanceBuffers(30);
    EXPECT_EQ(suspend(), 1);
    int32_t queueError = 0;
    EXPECT_EQ(error(&queueError), 0);
    EXPECT_GE(signalHost.blocks.load(), 26);
    closer.close();
    closer.close = nullptr;

    // A 16-bit port at unity gain, as this driver's ports are.
    format_ = SmPortFormat{};
    scaleLeft_ = scaleRight_ = static_cast<float>(kSmPortScaleUnity);
    int32_t frames = 0;
    ASSERT_NO_FATAL_FAILURE(checkSink(&frames));
    EXPECT_GE(frames, (signalHost.blocks.load() - 4) * kFrames);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// 64 audio tracks stream from 64 files on disk through the disk queue and the read-ahead into
// the device: even channels at a small gain on the left, odd ones on the right. The files are
// sox tones kept away from 0 (a DC shift), where the kernels' anti-denormal offset of 1e-9 is
// below half a step of every sample's float, so the reference mix is exact: each channel's
// 16-bit sample by the kernel's scale and gain, summed in channel order, then the output
// conversion.
struct DiskReference {
    std::vector<engine_test::WavFile> files;
    std::atomic<int32_t> blocks{0};
    uint64_t allocationsAtSecond = 0;
    std::atomic<uint64_t> allocationsSinceSecond{0};
} diskReference;

constexpr float kTrackGain = 0.03f;

float diskMix(int32_t channel, int32_t frame, int32_t) {
    float sum = 0.0f;
    for (size_t c = channel; c < diskReference.files.size(); c += 2) {
        const engine_test::WavFile& w = diskReference.files[c];
        if (frame < w.frames) sum += static_cast<float>(w.sample(frame, 0)) * kSm16BitScale * kTrackGain;
    }
    return sum;
}

// The external process sees the strips' mix; it counts the blocks and the driver thread's
// allocations from the second block on.
void countDiskBlock() {
    DiskReference& d = diskReference;
    const int32_t k = d.blocks.load();
    if (k == 1) d.allocationsAtSecond = engine_test::threadAllocations();
    if (k > 1) d.allocationsSinceSecond.store(engine_test::threadAllocations() - d.allocationsAtSecond);
    d.blocks.store(k + 1);
}

TEST_F(EngineOnDravMme, SixtyFourTracksStreamFromDiskToTheDeviceBitForBit) {
    constexpr int32_t kTracks = 64;
    diskReference.files.clear();
    diskReference.blocks = 0;
    diskReference.allocationsSinceSecond = 0;
    std::vector<std::string> paths;
    for (int32_t c = 0; c < kTracks; ++c) {
        const std::filesystem::path host = runtime_ / ("track" + std::to_string(c) + ".wav");
        ASSERT_TRUE(engine_test::runSox("-n -r 44100 -b 16 -c 1 " + host.string() + " synth 5 sine " +
                                        std::to_string(200 + 37 * c) + " vol 0.02 dcshift 0.06"));
        diskReference.files.push_back(engine_test::readWav(host));
        ASSERT_TRUE(diskReference.files.back().ok);
        paths.push_back(engine_test::enginePath(host));
    }
    SmOpenRecord record{};
    record.channels = kTracks;
    ASSERT_EQ(SM_open(&record), 1) << driverError();
    SmTrackManager* m = smEngine.trackManager;
    for (int32_t c = 0; c < kTracks; ++c) {
        const engine_test::WavFile& w = diskReference.files[c];
        m->channels[c]->strip.setParam(kStripGains, c % 2 == 0 ? kTrackGain : 0.0f, c % 2 == 0 ? 0.0f : kTrackGain, 0);
        ASSERT_EQ(SM_add_segment(static_cast<int16_t>(c), paths[c].c_str(), 0, 0, w.frames, w.dataOffset, 2), 1);
    }
    SM_setExternalProcess(countDiskBlock);
    EXPECT_EQ(SM_setAudioProcess(0, 0), nullptr);
    SM_posit(0);
    advanceBuffers(4);
    SM_GetActivity(nullptr, nullptr);
    EXPECT_EQ(SM_start(), 0);
    advanceBuffers(172);   // about two seconds
    const int32_t position = SM_getPosition();
    for (int32_t c = 0; c < kTracks; ++c)
        EXPECT_GE(trackReadyEnd(*m->channels[c]), position + m->channels[c]->satisfiedSpan) << c;
    EXPECT_EQ(SM_GetActivity(nullptr, nullptr), 0) << "a half or the read-ahead came late";
    ASSERT_EQ(stopDriver(), 1);
    EXPECT_EQ(diskReference.allocationsSinceSecond.load(), 0u) << "allocations on the driver thread";
    EXPECT_EQ(errors(), 0u);
    const std::vector<int16_t> expected = convertedSignal(diskReference.blocks.load(), kFrames, outputPortFormat(0),
                                                          smEngine.master->portScale[0],
                                                          smEngine.master->portScale[1], diskMix);
    SM_close();
    int32_t frames = 0;
    ASSERT_TRUE(sinkHoldsTheSignal(playedSamples(), expected, halfFrames_, &frames));
    EXPECT_GE(frames, 2 * 44100 - 8 * kFrames);
}

}  // namespace engine_on_dravmme

namespace engine_on_dravmme {

// The in-process input's 16-bit frames: left and right kept away from 0 (where the strip's
// anti-denormal offset is below half a step of every sample's float), no two neighbours
// alike, left and right apart; the left repeats every 24576 frames.
int16_t inputLeft(uint64_t frame) { return static_cast<int16_t>(4096 + (frame * 7919) % 24576); }
int16_t inputRight(uint64_t frame) { return static_cast<int16_t>(-4096 - static_cast<int32_t>((frame * 7907) % 24576)); }

void fillInput(void* data, uint32_t bytes, uint64_t offset) {
    auto* out = static_cast<uint8_t*>(data);
    for (uint32_t at = 0; at + 3 < bytes; at += 4) {
        const uint64_t frame = (offset + at) / 4;
        const auto l = static_cast<uint16_t>(inputLeft(frame)), r = static_cast<uint16_t>(inputRight(frame));
        out[at] = l & 0xFF, out[at + 1] = l >> 8, out[at + 2] = r & 0xFF, out[at + 3] = r >> 8;
    }
}

// The recorded samples and, on their track, the mix the device must play: the left at unity
// gain, the right silent.
std::vector<int16_t> recordedSamples;
float recordedMix(int32_t channel, int32_t frame, int32_t) {
    if (channel != 0 || frame >= static_cast<int32_t>(recordedSamples.size())) return 0.0f;
    return static_cast<float>(recordedSamples[frame]) * kSm16BitScale * 1.0f;
}

// Two seconds of the device's input recorded by channel 0 into its file, which then holds the
// left input without a gap or a changed bit; played back on the channel's track, the device
// plays the file's samples through the strip and the output conversion bit for bit.
TEST_F(EngineOnDravMme, TwoSecondsRecordedFromTheInputPlayBackOnTheDeviceBitForBit) {
    auto in = virtualWaveDevice("In A", 3);
    in.source = fillInput;
    pw::test::set_devices(pw::Dir::In, {in});
    const std::filesystem::path host = runtime_ / "take.wav";
    const std::vector<uint8_t> header(kWavHeaderBytes, 0xA5);
    {
        std::FILE* f = std::fopen(host.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(header.data(), 1, header.size(), f), header.size());
        std::fclose(f);
    }
    const std::string path = engine_test::enginePath(host);
    constexpr int32_t kHeader = static_cast<int32_t>(kWavHeaderBytes);

    ASSERT_EQ(SM_open(nullptr), 1) << driverError();
    ASSERT_EQ(SM_set_recfile(path.c_str(), kHeader, 0), 1);
    ASSERT_EQ(SM_record_enable(1, 0), 1);
    EXPECT_EQ(SM_setAudioProcess(0, 0), nullptr);
    SM_posit(0);
    ASSERT_EQ(SM_start(), 0);
    advanceBuffers(8);
    EXPECT_EQ(SM_record(1, 0b1), 0b1);
    advanceBuffers(4);
    EXPECT_EQ(SM_isRecording(), 1);
    advanceBuffers(2 * 44100 / kFrames);
    EXPECT_EQ(SM_record(0, 0b1), 0);
    EXPECT_EQ(SM_stop(), 0);
    ASSERT_EQ(SM_record_enable(0, 0), 1);
    advanceBuffers(8);
    const int32_t bytes = SM_getRecordedBytes(0);
    EXPECT_GE(bytes, 2 * 2 * 44100);
    EXPECT_EQ(errors(), 0u);

    // The file: the host's header, then the left input from one frame on, unchanged.
    const std::vector<uint8_t> file = readWholeFile(host);
    ASSERT_EQ(file.size(), kWavHeaderBytes + static_cast<size_t>(bytes));
    EXPECT_TRUE(std::equal(header.begin(), header.end(), file.begin())) << "the header was overwritten";
    recordedSamples.clear();
    for (size_t at = kWavHeaderBytes; at + 1 < file.size(); at += 2)
        recordedSamples.push_back(static_cast<int16_t>(file[at] | file[at + 1] << 8));
    ASSERT_FALSE(recordedSamples.empty());
    uint64_t first = 0;
    while (first < 24576 && inputLeft(first) != recordedSamples[0]) ++first;
    ASSERT_LT(first, 24576u) << "the file does not begin with a left input sample";
    size_t mismatch = 0;
    while (mismatch < recordedSamples.size() && recordedSamples[mismatch] == inputLeft(first + mismatch)) ++mismatch;
    EXPECT_EQ(mismatch, recordedSamples.size()) << "the file leaves the input at its frame " << mismatch;

    // Played from song position 0 on the channel's track.
    const auto frames = static_cast<int32_t>(recordedSamples.size());
    SmTrackManager* m = smEngine.trackManager;
    m->channels[0]->strip.setParam(kStripGains, 1.0f, 0.0f, 0);
    ASSERT_EQ(SM_add_segment(0, path.c_str(), 0, 0, frames, kHeader, 2), 1);
    diskReference.blocks = 0;
    diskReference.allocationsSinceSecond = 0;
    SM_setExternalProcess(countDiskBlock);
    SM_posit(0);
    advanceBuffers(4);
    EXPECT_EQ(SM_start(), 0);
    advanceBuffers(2 * 44100 / kFrames + 16);
    EXPECT_EQ(SM_stop(), 0);
    ASSERT_EQ(stopDriver(), 1);
    EXPECT_EQ(diskReference.allocationsSinceSecond.load(), 0u) << "allocations on the driver thread";
    EXPECT_EQ(errors(), 0u);
    const std::vector<int16_t> expected = convertedSignal(diskReference.blocks.load(), kFrames, outputPortFormat(0),
                                                          smEngine.master->portScale[0],
                                                          smEngine.master->portScale[1], recordedMix);
    SM_close();
    int32_t played = 0;
    ASSERT_TRUE(sinkHoldsTheSignal(playedSamples(), expected, halfFrames_, &played));
    EXPECT_EQ(played, frames) << "the whole take, and nothing past it";
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

}  // namespace engine_on_dravmme
