/*
 * Drives the wave input and output ports against virtual devices, with time moved by a virtual
 * clock instead of real waits. The fixture installs one speaker device and one recording device,
 * and preparePort takes a port through open, allocate, resetBlocks, resetState and prepare in that
 * order. From there a test arms and starts the port, advances the clock and checks the header
 * ring, the ready flags of the blocks, the block manager's queue and the result codes. The ports
 * share the fixture's block manager and its slow-query flag, so a test can read there what a port
 * reported.
 */
#include "drivers/dsound/wave_ports.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "drivers/dsound/block_manager.h"
#include "platform/base/clock.h"

namespace dravdx::testing {
namespace wave_port_test {

namespace wave = plat::wave;

// 44.1 kHz stereo 16-bit; blocks of 441 frames (1764 bytes, 10 ms), four of them.
constexpr uint32_t kFrames = 441;
constexpr uint32_t kBlockBytes = kFrames * 4;
constexpr uint16_t kBlocks = 4;

wave::test::VirtualDevice virtualDevice(const char* name) {
    wave::test::VirtualDevice d;
    d.caps.name = name;
    d.caps.formats = wave::Fmt::k4S16;
    d.rates = {44100};
    return d;
}

// n * 7 alone repeats after 256 bytes; the slow term n / 251 breaks that, so data shifted by 256
// bytes is noticed: micByte(0) is 0, but micByte(256) is 1792 + 1, cut to 1.
uint8_t micByte(uint64_t n) { return static_cast<uint8_t>(n * 7 + n / 251); }

class WavePortTest : public ::testing::Test {
protected:
    void SetUp() override {
        wave::test::set_devices(wave::Dir::Out, {virtualDevice("Speakers")});
        auto mic = virtualDevice("Line In");
        // The pattern depends on the offset into the recording, not on the buffer, so block b must
        // begin with micByte(b * kBlockBytes).
        mic.source = [](void* data, uint32_t bytes, uint64_t offset) {
            for (uint32_t i = 0; i < bytes; ++i) static_cast<uint8_t*>(data)[i] = micByte(offset + i);
        };
        wave::test::set_devices(wave::Dir::In, {mic});
        ASSERT_EQ(bm.init(32), 0);
    }
    DravPortRecord recordOf(uint16_t kind) const {
        DravPortRecord r{};
        r.kind = kind;
        r.deviceIndex = 0;
        r.maxChannels = r.channelsInUse = 2;
        r.format = PortFormat{2, 44100, 16};
        r.bufferCount = kBlocks;
        r.bufferFrames = kFrames;
        r.active = 1;
        return r;
    }
    // Open, allocate, reset and prepare (not armed).
    void preparePort(WavePort& port, uint16_t syncMode = 2) {
        port.blockManager = &bm;
        port.slowPosition = &slow;
        // A non-null marker that is not a real event: the check after open can pass only if open
        // itself writes null through the pointer.
        plat::Event* event = reinterpret_cast<plat::Event*>(1);
        ASSERT_EQ(port.open(0, 0, 44100, syncMode, &event), 0u);
        EXPECT_EQ(event, nullptr) << "a wave port has no wake-up event";
        port.channelMask = 0b11;
        ASSERT_EQ(port.allocate(0), 0u);
        ASSERT_EQ(port.resetBlocks(), 0u);
        // For an output this marks the blocks full and ready; without it arm could find the first
        // block not ready and refuse with reason 0x23.
        ASSERT_EQ(port.resetState(), 0u);
        ASSERT_EQ(port.prepare(), 0u);
    }
    void advance(uint32_t ms) {
        clock_->advance(ms);
        clock_->settle();
    }
    // Counts by popping until the queue reports a failure, so it empties the queue: a second call
    // sees only what was pushed since. The entries must be 0, the port's index.
    uint32_t queued(uint16_t kind) {
        uint32_t n = 0;
        for (uint16_t entry = 0; bm.queue(&entry, kind, kQueuePop) == 0; ++n) EXPECT_EQ(entry, 0);
        return n;
    }
    plat::VirtualClockScope clock_{1000};
    BlockManager bm;
    std::atomic<uint16_t> slow{0};
};

TEST_F(WavePortTest, AnOutputPlaysItsBlocksAndIsStarvedWhenTheLastComesBack) {
    const auto sink = std::filesystem::temp_directory_path() / ("dravdx_wave_" + std::to_string(getpid()) + ".wav");
    auto speakers = virtualDevice("Speakers");
    speakers.sink_path = sink.string();
    wave::test::set_devices(wave::Dir::Out, {speakers});
    const DravPortRecord record = recordOf(kKindWaveOutput);
    WaveOutPort port(&record);
    ASSERT_NO_FATAL_FAILURE(preparePort(port));
    // An output counts its four blocks plus one more: 5 * 441 = 2205 frames.
    EXPECT_EQ(port.latencyFrames, (kBlocks + 1) * kFrames);
    // A byte value of its own for each block, 0x10 to 0x13, shows in the sink file whether the
    // blocks were played in order.
    for (uint16_t b = 0; b < kBlocks; ++b) std::memset(port.stream->blocks[b].data, 0x10 + b, kBlockBytes);

    ASSERT_EQ(port.arm(1), 0u);
    EXPECT_EQ(port.headerRing.pending, kBlocks) << "arm queues one buffer a header";
    advance(20);
    EXPECT_EQ(port.headerRing.pending, kBlocks) << "the device stays paused until it is started";
    ASSERT_EQ(port.start(1), 0u);
    // The result is 0 although nothing is queued: bufferReady drops the reason 0x21 that queueNext
    // gives for a full ring.
    EXPECT_EQ(port.bufferReady(0), 0u);
    EXPECT_EQ(port.headerRing.pending, kBlocks) << "a fifth buffer finds every header queued";

    // Four buffers of 10 ms need 40 ms, so after 45 ms the last one has come back with nothing
    // queued behind it.
    advance(45);
    EXPECT_EQ(port.headerRing.pending, 0);
    EXPECT_EQ(port.starved.load(), 1) << "the last pending header came back";
    EXPECT_EQ(bm.starved.load(), 1);
    EXPECT_EQ(queued(kKindWaveOutput), kBlocks);
    for (uint16_t b = 0; b < kBlocks; ++b) EXPECT_EQ(port.stream->blocks[b].ready, 0u) << "free for the next fill";
    uint32_t position = 0;
    double time = 0;
    ASSERT_EQ(port.readPosition(2, &position, &time), 0u);
    EXPECT_EQ(position, 3 * kFrames) << "the first buffer only starts the clock";
    // The low 16 bits hold the reason; the operation byte above them is masked off.
    EXPECT_EQ(port.blockDone(&port, nullptr) & 0xFFFF, 0x22u) << "no header pending";
    EXPECT_EQ(port.close(), 0u);

    // Room for the 44-byte WAV header, the four blocks and 16 bytes more, so that a file that is
    // too long fails the size check instead of being cut to fit.
    std::vector<uint8_t> file(44 + kBlocks * kBlockBytes + 16);
    std::FILE* f = std::fopen(sink.c_str(), "rb");
    ASSERT_TRUE(f);
    file.resize(std::fread(file.data(), 1, file.size(), f));
    std::fclose(f);
    std::filesystem::remove(sink);
    ASSERT_EQ(file.size(), 44 + kBlocks * kBlockBytes);
    for (uint16_t b = 0; b < kBlocks; ++b) {
        EXPECT_EQ(file[44 + b * kBlockBytes], 0x10 + b);
        EXPECT_EQ(file[44 + (b + 1) * kBlockBytes - 1], 0x10 + b);
    }
}

TEST_F(WavePortTest, AnInputFillsItsBlocksWithTheRecordingAndQueuesItself) {
    const DravPortRecord record = recordOf(kKindWaveInput);
    WaveInPort port(&record);
    ASSERT_NO_FATAL_FAILURE(preparePort(port));
    EXPECT_EQ(port.latencyFrames, kFrames);
    // Prepared is not enough to start: the recording buffers are handed to the device by arm.
    EXPECT_EQ(port.start(1) & 0xFFFF, uint32_t(kRNotArmed));
    ASSERT_EQ(port.arm(0), 0u);
    ASSERT_EQ(port.start(1), 0u);
    // 25 ms hold two whole buffers of 10 ms; the third is half full and must not be reported yet.
    advance(25);
    ASSERT_EQ(queued(kKindWaveInput), 2u);
    for (uint16_t b = 0; b < 2; ++b) {
        const BlockDescriptor& block = port.stream->blocks[b];
        EXPECT_EQ(block.ready, 1u);
        ASSERT_EQ(block.filledBytes, kBlockBytes);
        // A step of 97 bytes looks at 19 places in each block of 1764, at both even and odd
        // offsets.
        for (uint32_t i = 0; i < kBlockBytes; i += 97)
            ASSERT_EQ(block.data[i], micByte(uint64_t{b} * kBlockBytes + i)) << "block " << b << " byte " << i;
    }
    EXPECT_EQ(port.headerRing.pending, 2) << "the other two are still at the device";
    EXPECT_EQ(port.stop(), 0u);
    EXPECT_EQ(port.stop() & 0xFFFF, uint32_t(kRNotRunning));
    EXPECT_EQ(port.unprepare(), 0u);
    // unprepare closes the device as well, which stop leaves open for an input.
    EXPECT_EQ(port.device(), nullptr);
    EXPECT_EQ(port.unprepare() & 0xFFFF, uint32_t(kRNotPrepared));
}

TEST_F(WavePortTest, ABlockThatIsNotReadyEndsTheArmOnlyOnTheFirstAttempt) {
    const DravPortRecord record = recordOf(kKindWaveOutput);
    WaveOutPort port(&record);
    ASSERT_NO_FATAL_FAILURE(preparePort(port));
    for (uint16_t b = 0; b < kBlocks; ++b) port.stream->blocks[b].ready = 0;
    // The code is the output base 0xFE800000 with the arm byte 0x87 in bits 16 to 23 and the
    // reason 0x23, block not ready, in the low half.
    EXPECT_EQ(port.arm(1), 0xFE870023u);
    EXPECT_FALSE(port.has(kPortArmed));
    port.stream->blocks[0].ready = 1;
    // The first attempt queues block 0; the next three find block 1 not ready, which no longer
    // ends the arm, so one header is pending.
    EXPECT_EQ(port.arm(1), 0u) << "the later attempts' refusals are ignored";
    EXPECT_EQ(port.headerRing.pending, 1);
    EXPECT_TRUE(port.has(kPortArmed));

    // A buffer the device hands back without the done flag is not one that came back.
    wave::Header early{};
    early.user = 0;
    // arrived() returns at the missing done flag before it reaches completeBlock, so the pending
    // count stays as it was.
    WavePort::deviceCallback(nullptr, wave::Msg::OutDone, &port, &early);
    EXPECT_EQ(port.headerRing.pending, 1);
    EXPECT_EQ(port.close(), 0u);
}

TEST_F(WavePortTest, RefusalsOfTheCommonStateRules) {
    const DravPortRecord record = recordOf(kKindWaveOutput);
    WaveOutPort port(&record);
    uint32_t position = 7;
    double time = 7;
    EXPECT_EQ(port.allocate(0), 0xFE820004u) << "not open";
    ASSERT_NO_FATAL_FAILURE(preparePort(port));
    EXPECT_EQ(port.open(0, 0, 44100, 2, nullptr), 0xFE810003u);
    // Both values were set to 7 before: a port that is not running still clears them before it
    // refuses.
    EXPECT_EQ(port.readPosition(2, &position, &time), 0xFE8B000Au);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(time, 0);
    ASSERT_EQ(port.arm(1), 0u);
    ASSERT_EQ(port.start(1), 0u);
    // Selector 4 has neither bit 0 (ask the device) nor bit 1 (take the published pair), hence the
    // reason 0x2B.
    EXPECT_EQ(port.readPosition(4, &position, &time), 0xFE8B002Bu);
    EXPECT_EQ(port.readPosition(2, nullptr, &time), 0xFE8B0002u);
    EXPECT_EQ(port.allocate(0), 0xFE820009u);
    EXPECT_EQ(port.prepare(), 0xFE850009u);
    PortFormat mono{1, 44100, 16}, odd{2, 12345, 16}, stereo{2, 22050, 16};
    EXPECT_EQ(port.format(2, &stereo), 0xFE8A0009u) << "running";
    EXPECT_EQ(port.close(), 0u) << "a running port is stopped, unprepared and released";
    EXPECT_FALSE(port.has(kPortRunning | kPortPrepared | kPortAllocated | kPortOpen));
    EXPECT_EQ(bm.outputStream(0), nullptr);

    // The closed port can be opened again, here without a place for the event.
    ASSERT_EQ(port.open(0, 0, 0, 2, nullptr), 0u);
    EXPECT_EQ(port.portFormat.rate, 44100u) << "rate 0 opens at 44100";
    EXPECT_EQ(port.format(2, &mono) & 0xFFFF, 0x10u);
    EXPECT_EQ(port.format(2, &odd) & 0xFFFF, 0x11u);
    // Selector 1 asks the device itself, while selector 2 above checks the port's own limits and
    // rate table.
    EXPECT_EQ(port.format(1, &stereo) & 0xFFFF, uint32_t(kRFormat)) << "the device takes 44.1 kHz only";
    EXPECT_TRUE(port.rateSupported(44100));
    EXPECT_FALSE(port.rateSupported(22050));
    EXPECT_EQ(port.rateTable[8].rate, 0xFFFFFFFFu);
    EXPECT_EQ(port.format(7, &stereo) & 0xFFFF, uint32_t(kRBadArgument));
}

TEST_F(WavePortTest, TheDevicePositionIsCutToWholeBuffersAndASlowQueryIsFlagged) {
    clock_->set_quantum_ns(1);
    const DravPortRecord record = recordOf(kKindWaveOutput);
    WaveOutPort port(&record);
    ASSERT_NO_FATAL_FAILURE(preparePort(port, 1));
    ASSERT_EQ(port.arm(1), 0u);
    ASSERT_EQ(port.start(1), 0u);
    advance(25);
    // The device's own byte count, at 4 bytes a frame: about 1102 frames after 25 ms, inside the
    // third buffer.
    wave::Time raw{wave::TimeType::Bytes, 0};
    ASSERT_EQ(port.device()->position(raw), wave::Mm::Ok);
    const uint32_t rawFrames = raw.value / 4;
    ASSERT_GT(rawFrames, 2 * kFrames);
    ASSERT_LT(rawFrames, 3 * kFrames);
    uint32_t position = 0;
    double time = 0;
    ASSERT_EQ(port.readPosition(1, &position, &time), 0u);
    EXPECT_EQ(position, 2 * kFrames);
    // Rounding down to 882 frames drops about 220 of them, so the time stamp must lie about 5 ms
    // before the present time.
    EXPECT_NEAR(time, clock_->now_ms() - (rawFrames - 2 * kFrames) * 1000.0 / 44100, 1.0);
    EXPECT_EQ(slow.load(), 0);
    const double first = time;
    advance(2);
    // At about 27 ms the device is still inside the same buffer, so readPosition publishes nothing
    // new.
    ASSERT_EQ(port.readPosition(1, &position, &time), 0u);
    EXPECT_EQ(position, 2 * kFrames);
    EXPECT_EQ(time, first) << "the same buffer keeps its time stamp";

    clock_->set_quantum_ns(11'000'000);   // every look at the clock takes longer than a buffer
    // The clock is read before and after the query, and 11 ms between the two readings exceed the
    // buffer's 10 ms.
    ASSERT_EQ(port.readPosition(1, &position, &time), 0u);
    EXPECT_EQ(slow.load(), 1);
    clock_->set_quantum_ns(1);
    EXPECT_EQ(port.close(), 0u);
}

TEST_F(WavePortTest, TheBufferTimingTestMeasuresTheFirstBuffersOrGivesUp) {
    clock_->set_quantum_ns(1);   // only the waits move the time
    const DravPortRecord record = recordOf(kKindWaveOutput);
    {
        WaveOutPort port(&record);
        // detectBufferSize does not set this flag itself. Without it the arrivals would complete
        // blocks and leave no times in the headers.
        port.set(kPortTimingTest);
        port.blockManager = &bm;
        ASSERT_EQ(port.open(0, 0, 44100, 2, nullptr), 0u);
        port.channelMask = 0b11;
        ASSERT_EQ(port.allocate(0), 0u);
        DetectionRecord detection{static_cast<int32_t>(kBlockBytes), {}};
        ASSERT_EQ(port.detectBufferSize(&detection, 0), 0u);
        EXPECT_GE(detection.results[0], 10) << "the first buffer takes 10 ms";
        EXPECT_LE(detection.results[0], 11);
        // The second result is the time between the first two arrivals, not the time since the
        // arm.
        EXPECT_GE(detection.results[1], 10);
        EXPECT_FALSE(port.has(kPortPrepared | kPortRunning));
        for (uint16_t b = 0; b < kBlocks; ++b) EXPECT_EQ(port.stream->blocks[b].ready, 1u) << "no block completed";
        EXPECT_EQ(port.close(), 0u);
    }
    // A stalled device gives no buffer back, so the measurement has to end by its own limit of
    // 2000 ms, with reason 0x16.
    wave::test::stall(wave::Dir::Out, 0, true);
    WaveOutPort port(&record);
    port.set(kPortTimingTest);
    port.blockManager = &bm;
    ASSERT_EQ(port.open(0, 0, 44100, 2, nullptr), 0u);
    port.channelMask = 0b11;
    ASSERT_EQ(port.allocate(0), 0u);
    DetectionRecord detection{static_cast<int32_t>(kBlockBytes), {}};
    const uint32_t begin = plat::clock_ms();
    EXPECT_EQ(port.detectBufferSize(&detection, 0), 0xFE8C0016u);
    EXPECT_GE(plat::clock_ms() - begin, 2000u);
    EXPECT_EQ(port.close(), 0u);
    wave::test::stall(wave::Dir::Out, 0, false);
}

}  // namespace wave_port_test
}  // namespace dravdx::testing
