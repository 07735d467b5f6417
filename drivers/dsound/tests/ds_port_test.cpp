/*
 * Follows audio between the host's two half buffers and the blocks of a device, first through the
 * block manager alone and then through a complete output port. The block manager tests use a port
 * that locks plain memory, so a pass of processBlock can be checked sample by sample. The clock
 * test feeds buffer arrival times by hand. The output port tests run against virtual devices and
 * go through open, allocate, prepare, start, stop and close, checking that calls out of order are
 * refused. The halves the host was called for are gathered in one global list, which has to be
 * cleared before a test reads it.
 */
#include "drivers/dsound/ds_output_port.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "drivers/dsound/block_manager.h"
#include "drivers/dsound/tests/dsound_fixture.h"
#include "platform/base/sync.h"

namespace dravdx::testing {
namespace {

// The callbacks are plain function pointers and cannot carry a test's state, so the halves are
// recorded in a global, in the order of the calls.
std::vector<int32_t> g_halves;
void recordHalf(int32_t half, int32_t) { g_halves.push_back(half); }
const DravCallbacks kCallbacks{&recordHalf, nullptr, nullptr, nullptr};

// A fake port for the block manager: locks its own memory in place of a device buffer.
class MemoryPort final : public DravPort {
public:
    // The fill byte makes an untouched sample read 0x5555, which the tests look for to prove that
    // nothing was written there.
    explicit MemoryPort(uint32_t bytes) : DravPort(nullptr), memory(bytes, 0x55) {}
    std::vector<uint8_t> memory;
    bool failLock = false;
    uint32_t open(uint16_t, uintptr_t, int32_t, uint16_t, plat::Event**) override { return 0; }
    uint32_t close() override { return 0; }
    uint32_t prepare() override { return 0; }
    uint32_t unprepare() override { return 0; }
    uint32_t resetBlocks() override { return 0; }
    uint32_t arm(int32_t) override { return 0; }
    uint32_t start(int32_t) override { return 0; }
    uint32_t stop() override { return 0; }
    uint32_t allocate(uint16_t) override { return 0; }
    uint32_t release() override { return 0; }
    // Block n starts at n times offsetBase and is handed out in one piece, so the second part
    // stays empty. The memory has to cover the blocks of the stream, as no wrap takes place here.
    int32_t lockBlock(LockRequest* r) override {
        if (failLock) return -1;
        r->first = memory.data() + r->offsetBase * r->blockNumber;
        r->firstLength = r->length;
        r->second = nullptr;
        r->secondLength = 0;
        return 0;
    }
    int32_t unlockBlock(LockRequest*) override { return 0; }
    uint32_t format(uint16_t, PortFormat*) override { return 0; }
    uint32_t detectBufferSize(void*, int32_t) override { return 0; }
    uint32_t bufferFrames(const PortFormat*) override { return 0; }
    uint32_t setBufferFrames(int32_t, int32_t, uint16_t) override { return 0; }
    uint32_t bufferReady(int32_t) override { return 0; }
    uint32_t blockDone(DravPort*, HeaderRing::Header*) override { return 0; }
    uint32_t readPosition(uint16_t, uint32_t*, double*) override { return 0; }
    uint32_t resetState() override { return 0; }
    uint32_t transfer(uint16_t, HeaderRing::Header*) override { return 0; }
};

// One DirectSound output stream of `channels` with `mask` and one host output entry of
// `entryChannels` channels, `frames` frames per block.
struct OneOutput {
    BlockManager bm;
    MemoryPort port;
    HeaderRing::Header headers[2] = {};
    HeaderRing ring;
    // Builds the chain in the order it depends on: the manager is initialised, the stream
    // registered, its blocks bound to the port through the header ring, and the host's halves
    // created before the stream is activated. The port's memory is channels x 2 bytes x frames x 2
    // blocks, so 2 channels and 4 frames take 32 bytes. A hostFrames of 0 gives the host halves
    // the length of the device block.
    OneOutput(uint16_t channels, uint32_t mask, uint8_t entryChannels, uint32_t frames, uint32_t hostFrames = 0)
        : port(channels * 2 * frames * 2) {
        g_halves.clear();
        EXPECT_EQ(bm.init(32), 0);
        AllocateRequest r;
        r.portIndex = 0;
        r.kind = kKindDsOutput;
        r.channels = channels;
        r.channelMask = mask;
        r.blockCount = 2;
        r.blockFrames = frames;
        EXPECT_EQ(bm.registerStream(&r), 0);
        ring.count = 2;
        ring.headers = headers;
        EXPECT_EQ(BlockManager::bindHeaders(ring, *bm.outputStream(0), &port), 0u);
        AllocateRequest host;
        host.channels = entryChannels;
        host.blockCount = 2;
        host.blockFrames = hostFrames ? hostFrames : frames;
        EXPECT_EQ(bm.createHostBlockSet(host, 0, 1, &entryChannels), 0);
        bm.callbacks = &kCallbacks;
        bm.activate(0, kKindDsOutput);
    }
    // Host buffers hold one channel each, and the value names its own origin: base 1000, channel
    // 1, frame 3 gives 1000 + 100 + 3 = 1103. Blocks under 100 frames keep the channels' values
    // apart.
    void fillHost(uint16_t half, int16_t base) {
        for (uint16_t c = 0; c < bm.hostSet()->channels; ++c)
            for (uint32_t i = 0; i < bm.hostSet()->blockFrames; ++i)
                bm.hostChannelBuffer(half, c)[i] = static_cast<int16_t>(base + 100 * c + i);
    }
    // Device memory is interleaved, unlike the host's. Block 1, frame 2, channel 1 of a stereo
    // stream with 4 frames a block lies at byte (4 + 2) x 4 + 2 = 26.
    int16_t deviceSample(uint32_t block, uint32_t frame, uint16_t channel, uint16_t channels, uint32_t frames) const {
        int16_t v;
        std::memcpy(&v, port.memory.data() + (block * frames + frame) * channels * 2 + channel * 2, 2);
        return v;
    }
};

TEST(BlockManagerTest, EveryCompletedOutputBlockCallsTheHostForAlternatingHalves) {
    OneOutput o(2, 0b11, 2, 4);
    o.fillHost(0, 1000);
    o.fillHost(1, 2000);
    // Each notification completes one block; the blocks lie at block number x block length.
    for (int i = 0; i < 4; ++i) {
        // A pass marks the block it fills as ready, so by the third pass the ring has come round
        // and the mark must be taken off for the block to be filled again.
        o.bm.outputStream(0)->blocks[o.bm.outputStream(0)->fillIndex].ready = 0;   // the device played it
        EXPECT_EQ(o.bm.processBlock(0, kKindDsOutput), 0);
    }
    EXPECT_EQ(g_halves, (std::vector<int32_t>{0, 1, 0, 1}));
    // Half 0 went to device block 0 and half 1 to block 1. The callback refills nothing, so the
    // later passes wrote the same values again.
    EXPECT_EQ(o.deviceSample(0, 3, 0, 2, 4), 1003);
    EXPECT_EQ(o.deviceSample(0, 3, 1, 2, 4), 1103);
    EXPECT_EQ(o.deviceSample(1, 0, 0, 2, 4), 2000);
    EXPECT_EQ(o.deviceSample(1, 2, 1, 2, 4), 2102);
    EXPECT_EQ(o.bm.queue(nullptr, kKindDsOutput, kQueueCount), 0);
}

// A device block of 4 frames against host halves of 3: each pass fills its whole block,
// calling the host as each half runs out, and the frames follow the halves in order.
TEST(BlockManagerTest, ABlockLongerThanTheHostsHalfIsFilledWholeFromTheHalvesInTurn) {
    OneOutput o(2, 0b11, 2, 4, 3);
    int16_t next = 0;
    // The callback table takes a lambda without captures, so the function that needs the test's
    // locals is reached through a static.
    static std::function<void(int32_t)> refill;
    refill = [&](int32_t half) {
        for (uint32_t i = 0; i < 3; ++i, ++next) {
            o.bm.hostChannelBuffer(static_cast<uint16_t>(half), 0)[i] = next;
            o.bm.hostChannelBuffer(static_cast<uint16_t>(half), 1)[i] = static_cast<int16_t>(-next);
        }
    };
    static const DravCallbacks callbacks{[](int32_t half, int32_t) {
                                             g_halves.push_back(half);
                                             refill(half);
                                         },
                                         nullptr, nullptr, nullptr};
    o.bm.callbacks = &callbacks;
    // Both halves are filled up front, since the host is called for a half only after it has been
    // used up: half 0 starts with frames 0 to 2 and half 1 with 3 to 5.
    refill(0);
    refill(1);
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        PortStream& s = *o.bm.outputStream(0);
        // Read before the pass, because a pass that succeeds moves fillIndex on to the next block.
        const uint16_t block = s.fillIndex;
        s.blocks[block].ready = 0;   // the device played it
        o.bm.processBlock(0, kKindDsOutput);
        EXPECT_EQ(s.blocks[block].ready, 1u) << "the block is full";
        for (uint32_t f = 0; f < 4; ++f) {
            // Pass 0 takes 3 frames of half 0 and 1 of half 1, pass 1 takes 2 of half 1 and 2 of
            // half 0, and pass 2 takes 1 of half 0 and 3 of half 1. The device still has to see an
            // unbroken count, so pass 2 begins at 8.
            const int16_t want = static_cast<int16_t>(4 * pass + f);
            EXPECT_EQ(o.deviceSample(block, f, 0, 2, 4), want);
            EXPECT_EQ(o.deviceSample(block, f, 1, 2, 4), -want);
        }
    }
    // Twelve frames are four halves of three: the host was called for each as it ran out.
    EXPECT_EQ(g_halves, (std::vector<int32_t>{0, 1, 0, 1}));
    EXPECT_EQ(o.bm.queue(nullptr, kKindDsOutput, kQueueCount), 0) << "no port left waiting";
    // The static outlives the test, whereas the locals it refers to do not.
    refill = nullptr;
}

// The set bits of the mask pick the device channels that receive the host's channels in turn: with
// 0b101, host channel 0 goes to device channel 0 and host channel 1 to device channel 2.
TEST(BlockManagerTest, ChannelMaskSkipsDeviceChannels) {
    OneOutput o(3, 0b101, 2, 4);
    o.fillHost(0, 10);
    EXPECT_EQ(o.bm.processBlock(0, kKindDsOutput), 0);
    for (uint32_t f = 0; f < 4; ++f) {
        EXPECT_EQ(o.deviceSample(0, f, 0, 3, 4), int16_t(10 + f));
        EXPECT_EQ(o.deviceSample(0, f, 1, 3, 4), int16_t(0x5555)) << "channel 1 is not touched";
        EXPECT_EQ(o.deviceSample(0, f, 2, 3, 4), int16_t(110 + f));
    }
}

// A pass that cannot finish changes neither fillIndex nor the device memory and does not call the
// host. It puts the port in the queue instead, so the count is 1 after the failed lock and 2 after
// the unready half.
TEST(BlockManagerTest, LockFailureAndUnreadyHostHalfLeaveTheBlockForTheNextTurn) {
    OneOutput o(2, 0b11, 2, 4);
    o.port.failLock = true;
    EXPECT_EQ(o.bm.processBlock(0, kKindDsOutput), int32_t(0xFE440509));
    EXPECT_EQ(o.bm.queue(nullptr, kKindDsOutput, kQueueCount), 1);
    EXPECT_TRUE(g_halves.empty());
    o.port.failLock = false;
    o.bm.hostSet()->descriptors[0].ready = 0;   // the host has not filled half 0
    EXPECT_EQ(o.bm.processBlock(0, kKindDsOutput), int32_t(kBmMoreOutputs));
    EXPECT_EQ(o.bm.outputStream(0)->fillIndex, 0);
    EXPECT_EQ(o.deviceSample(0, 0, 0, 2, 4), int16_t(0x5555));
    EXPECT_EQ(o.bm.queue(nullptr, kKindDsOutput, kQueueCount), 2);
    // With the half ready again the same block is filled, and the host hears of half 0 once, as if
    // the earlier passes had not happened.
    o.bm.hostSet()->descriptors[0].ready = 1;
    EXPECT_EQ(o.bm.processBlock(0, kKindDsOutput), 0);
    EXPECT_EQ(g_halves, (std::vector<int32_t>{0}));
}

TEST(BlockManagerTest, QueuesRefuseWhenEmptyOrFull) {
    BlockManager bm;
    ASSERT_EQ(bm.init(4), 0);
    // Starts at a value other than the expected one, to show that a pop from an empty queue
    // overwrites the entry with 0xFFFF.
    uint16_t entry = 7;
    EXPECT_EQ(bm.queue(&entry, kKindOutput, kQueuePop), -1);
    EXPECT_EQ(entry, 0xFFFF);
    for (uint16_t i = 0; i < kQueueCapacity; ++i) {
        entry = i;
        ASSERT_EQ(bm.queue(&entry, kKindOutput, kQueuePush), 0);
    }
    // The push beyond the capacity is refused and leaves the count as it was. The pop below then
    // returns 0, the first entry pushed, so the queue works first in, first out.
    entry = 9999;
    EXPECT_EQ(bm.queue(&entry, kKindOutput, kQueuePush), -1);
    EXPECT_EQ(bm.queue(nullptr, kKindOutput, kQueueCount), kQueueCapacity);
    EXPECT_EQ(bm.queue(&entry, kKindOutput, kQueuePop), 0);
    EXPECT_EQ(entry, 0);
    // Inputs and outputs wait in separate queues: a full output queue leaves the input queue
    // empty.
    EXPECT_EQ(bm.queue(nullptr, kKindInput, kQueueCount), 0);
    bm.switchCount(1);
    bm.switchCount(1);
    bm.switchCount(1);
    EXPECT_EQ(bm.status.load(), 2);
    // Calling with 0 returns the switches counted so far, three here, and starts the count again.
    EXPECT_EQ(bm.switchCount(0), 3);
    EXPECT_EQ(bm.switchCount(0), 0);
}

TEST(BlockManagerTest, InputBlocksDeinterleaveIntoTheHostHalf) {
    BlockManager bm;
    ASSERT_EQ(bm.init(4), 0);
    g_halves.clear();
    AllocateRequest r;
    // The stream brings its own block memory, so no port is bound and the test writes to the
    // block's data directly.
    r.ownData = 1;
    r.kind = kKindWaveInput;
    r.channels = 2;
    // The mask takes the second device channel alone. The samples 0 to 5 form the frames (0,1),
    // (2,3) and (4,5), so the host's half gets 1, 3, 5.
    r.channelMask = 0b10;
    r.blockCount = 2;
    r.blockFrames = 3;
    ASSERT_EQ(bm.registerStream(&r), 0);
    AllocateRequest host;
    host.channels = 1;
    host.blockCount = 2;
    host.blockFrames = 3;
    const uint8_t per[1] = {1};
    ASSERT_EQ(bm.createHostBlockSet(host, 1, 0, per), 0);
    bm.callbacks = &kCallbacks;
    bm.activate(0, kKindWaveInput);
    BlockDescriptor& d = bm.inputStream(0)->blocks[0];
    auto* frames = reinterpret_cast<int16_t*>(d.data);
    for (int i = 0; i < 6; ++i) frames[i] = static_cast<int16_t>(i);
    EXPECT_EQ(bm.processBlock(0, kKindWaveInput), int32_t(kBmMoreInputs));   // the block holds no data yet
    d.ready = 1;
    // Three frames of 2 channels x 2 bytes are 12 bytes, a full block.
    d.filledBytes = 12;
    EXPECT_EQ(bm.processBlock(0, kKindWaveInput), 0);
    EXPECT_EQ(g_halves, (std::vector<int32_t>{0}));
    EXPECT_EQ(bm.hostChannelBuffer(0, 0)[0], 1);
    EXPECT_EQ(bm.hostChannelBuffer(0, 0)[2], 5);
}

TEST(PortClock, BufferArrivalsMoveThePositionAndSmoothLateOnes) {
    MemoryPort port(16);
    port.bytesPerFrame = 4;
    port.msPerSample = 1000.0 / 44100;
    port.bufferDurationMs = 10;
    // The first arrival merely starts the clock at position 0; later ones each add 441 frames.
    // Five arrivals therefore reach 4 x 441 = 1764 and leave arrivalCount at 4.
    port.firstBuffer = 1;
    struct Arrival {
        uint32_t now;
        uint32_t position;
        double time;
    };
    // 441 frames a buffer (10 ms); the fourth comes 8 ms late and is stamped when it was due.
    for (const Arrival a : {Arrival{1000, 0, 1000}, Arrival{1010, 441, 1010}, Arrival{1020, 882, 1020},
                            Arrival{1038, 1323, 1030}, Arrival{1040, 1764, 1040}}) {
        port.feedPositionClock(a.now, 441 * 4);
        const PositionPair p = port.readPositionPair();
        EXPECT_EQ(p.position, a.position) << a.now;
        EXPECT_DOUBLE_EQ(p.time, a.time) << a.now;
    }
    EXPECT_EQ(port.arrivalCount, 4u);
    // A clock that runs more than 20 ms behind the arrivals catches up in steps of 4 frames.
    const uint32_t before = port.sampleCounter;
    // This buffer was due at 1050 and comes 50 ms late, so the counter gains more than the
    // buffer's own 441 frames, the surplus being a multiple of 4.
    port.feedPositionClock(1100, 441 * 4);
    EXPECT_GT(port.sampleCounter, before + 441);
    EXPECT_EQ((port.sampleCounter - before - 441) % 4, 0u);
}

// ---- the output port ----

class DsOutputPortTest : public DsoundTest {
protected:
    // Takes the record from a real enumeration, so that it carries a valid identifier, and then
    // sets the fields a user of the port would choose. The index counts the usable devices, not
    // the ones that were scripted, and the strict comparison makes sure that the record exists.
    DravPortRecord recordOf(int index) {
        PortList list;
        EXPECT_GT(DsEnumerator{}.enumeratePorts(kKindDsOutput, list, false), index);
        DravPortRecord r = list.records[index];
        r.channelsInUse = 2;
        r.bufferCount = 2;
        r.active = 1;
        std::strcpy(r.aliasName, r.deviceName);
        return r;
    }
    // A member of the fixture, so that it outlives a port declared in a test body that points to
    // it.
    BlockManager bm;
    void SetUp() override {
        // Comes first, because it sets the library's folder and the default device that recordOf
        // enumerates.
        DsoundTest::SetUp();
        ASSERT_EQ(bm.init(32), 0);
        g_halves.clear();
    }
};

TEST_F(DsOutputPortTest, EmulatedDeviceMeasuresItsBufferFrames) {
    // The length of an emulated device's half is derived from its primary buffer: 7000 bytes / 4
    // bytes a frame / 2 halves = 875 frames. With 7001 bytes the division leaves a remainder, and
    // open refuses the device.
    ds::test::set_devices({emulatedDevice("Emu", 7000), emulatedDevice("Odd", 7001)});
    DravPortRecord r = recordOf(0);
    DsOutputPort port(&r);
    plat::Event* event = nullptr;
    ASSERT_EQ(port.open(0, 0, 44100, 2, &event), 0u);
    EXPECT_NE(event, nullptr);
    EXPECT_EQ(port.frames, 875u);
    EXPECT_EQ(port.record.bufferFrames, 875u);
    EXPECT_EQ(port.latencyFrames, 3u * 875u);
    // The measured length is fixed by the device, so a request for another one is refused and
    // changes nothing.
    EXPECT_EQ(port.setBufferFrames(0, 1024, 2), 0xFEAE0041u);
    EXPECT_EQ(port.frames, 875u);
    EXPECT_EQ(port.open(0, 0, 44100, 2, &event), 0xFEA10003u);
    EXPECT_EQ(port.close(), 0u);

    DravPortRecord odd = recordOf(1);
    DsOutputPort bad(&odd);
    EXPECT_EQ(bad.open(0, 0, 44100, 2, &event), 0xFEA10047u);
    // A failed open leaves neither the open state nor an event for the caller to wait on.
    EXPECT_FALSE(bad.has(kPortOpen));
    EXPECT_EQ(event, nullptr);
}

TEST_F(DsOutputPortTest, OpenFailuresGiveTheLibraryBack) {
    auto refusing = realDevice("Refusing");
    refusing.failing = {ds::test::Call::Create};
    ds::test::set_devices({realDevice("Good"), refusing});
    DravPortRecord good = recordOf(0);
    // A device that refuses creation is not listed by the enumeration, so its record is made from
    // the good one by exchanging the identifier.
    DravPortRecord r = good;
    r.deviceId = ds::device_guid("Refusing");
    DsOutputPort port(&r);
    EXPECT_EQ(port.open(0, 0, 44100, 2, nullptr), 0xFFA10000u);
    EXPECT_EQ(port.lastSystemError, uint32_t(ds::kGeneric));
    DsOutputPort none(nullptr);
    EXPECT_EQ(none.open(0, 0, 44100, 2, nullptr), 0xFEA10029u);
    // Set after recordOf, whose enumeration would fail with the library disabled. The fixture's
    // TearDown checks that none of these failed opens kept a reference.
    setDirectSoundDisabled(true);
    DsOutputPort disabled(&good);
    EXPECT_EQ(disabled.open(0, 0, 44100, 2, nullptr), 0xFEA10100u);
}

TEST_F(DsOutputPortTest, StateRulesAndRateTable) {
    DravPortRecord r = recordOf(0);
    r.bufferFrames = 512;
    DsOutputPort port(&r);
    port.blockManager = &bm;
    ASSERT_EQ(port.open(0, 0, 0, 2, nullptr), 0u);
    EXPECT_EQ(port.portFormat.rate, 44100u);   // a rate below 1 opens at 44100
    // Continuous 11025..48000: the rates above are refused; the table ends with its marker.
    std::vector<uint16_t> supported;
    for (int i = 0; i < 8; ++i) supported.push_back(port.rateTable[i].supported);
    EXPECT_EQ(supported, (std::vector<uint16_t>{1, 1, 1, 1, 1, 0, 0, 0}));
    EXPECT_EQ(port.rateTable[8].rate, 0xFFFFFFFFu);
    // Without allocated buffers there is nothing to prepare or reset, and both calls are refused.
    EXPECT_EQ(port.prepare(), 0xFEA50006u);
    EXPECT_EQ(port.resetBlocks(), 0xFEA40006u);
    port.channelMask = 0b11;
    ASSERT_EQ(port.allocate(0), 0u);
    // 512 frames x 4 bytes x 2 halves make a ring of 4096 bytes, whose second half begins at 2048.
    EXPECT_EQ(port.ringBytes, 512u * 4 * 2);
    EXPECT_EQ(port.halfPoint, 2048u);
    EXPECT_EQ(port.arm(1), 0xFEA70008u);
    ASSERT_EQ(port.prepare(), 0u);
    ASSERT_EQ(port.arm(1), 0u);
    EXPECT_TRUE(port.has(kPortArmed));
    ASSERT_EQ(port.start(1), 0u);
    // Allocation is refused while the port runs, and the buffer being played has to survive the
    // attempt.
    EXPECT_EQ(port.allocate(0), 0xFEA20009u);
    EXPECT_NE(port.buffer, nullptr);
    PortFormat f{2, 44100, 16};
    EXPECT_EQ(port.format(1, &f), 0xFEAA0009u);
    ASSERT_EQ(port.stop(), 0u);
    // Both start at 1, so the zeros checked below must have been written by the port even though
    // the call failed.
    uint32_t position = 1;
    double time = 1;
    EXPECT_EQ(port.readPosition(2, &position, &time), 0xFEAB000Au);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(time, 0.0);
    EXPECT_FALSE(port.has(kPortArmed));
    // Start works from the prepared state without another arm, as stop has cleared the armed flag
    // but not the preparation.
    ASSERT_EQ(port.start(1), 0u);
    EXPECT_EQ(port.close(), 0u);   // stops, unprepares and releases
    EXPECT_EQ(port.state.load(), 0u);
    // Closing also takes the port's stream out of the block manager.
    EXPECT_EQ(bm.findNode(0, kKindDsOutput), nullptr);
}

TEST_F(DsOutputPortTest, ACursorExactlyOnAHalfsStartIsNoNewHalf) {
    DravPortRecord r = recordOf(0);
    r.bufferFrames = 512;
    DsOutputPort port(&r);
    port.blockManager = &bm;
    ASSERT_EQ(port.open(0, 0, 44100, 2, nullptr), 0u);
    port.channelMask = 0b11;
    ASSERT_EQ(port.allocate(0), 0u);
    ASSERT_EQ(port.prepare(), 0u);
    clock_.clock().set_quantum_ns(1);   // the cursor stays where it was put
    struct Case {
        uint32_t cursor;
        uint16_t halfFlag;
        uint32_t halves;
    };
    const uint32_t half = port.halfPoint;
    // With halfFlag at 1 the port waits for the cursor to pass into the second half, with 0 into
    // the first. The boundary itself does not count: 2048 gives no new half, 2052 gives one. In
    // the last case the cursor is in the first half while the second is awaited, so again nothing
    // is counted.
    for (const Case c : {Case{half, 1, 0}, Case{half + 4, 1, 1}, Case{0, 0, 0}, Case{4, 0, 1}, Case{4, 1, 0}}) {
        SCOPED_TRACE(c.cursor);
        ASSERT_EQ(port.buffer->SetCurrentPosition(c.cursor), 0);
        ASSERT_EQ(port.start(1), 0u);
        // Set after start, so that bufferReady meets the case's value and not one left by start.
        port.halfFlag = c.halfFlag;
        EXPECT_EQ(port.bufferReady(0), 1u);
        EXPECT_EQ(port.halfCounter, c.halves);
        ASSERT_EQ(port.stop(), 0u);
    }
    EXPECT_EQ(port.bufferReady(0), 0u) << "a stopped port does nothing";
}

// Plays the host's halves through a port on the virtual clock and checks what the device
// played: after the first (silent) half, the host's halves sample for sample.
TEST_F(DsOutputPortTest, StreamsHostHalvesOnNotifications) {
    std::vector<int16_t> played;
    std::mutex playedMutex;
    auto device = realDevice("Speakers");
    // The sink runs on the device's thread, hence the lock. The count is in bytes, two for a
    // sample.
    device.sink = [&](const uint8_t* bytes, uint32_t count) {
        std::lock_guard<std::mutex> lock(playedMutex);
        const auto* s = reinterpret_cast<const int16_t*>(bytes);
        played.insert(played.end(), s, s + count / 2);
    };
    ds::test::set_devices({device});
    DravPortRecord r = recordOf(0);
    constexpr uint32_t kFrames = 441;
    r.bufferFrames = kFrames;
    DsOutputPort port(&r);
    port.blockManager = &bm;
    plat::Event* event = nullptr;
    ASSERT_EQ(port.open(0, 0, 44100, 2, &event), 0u);
    port.channelMask = 0b11;
    ASSERT_EQ(port.allocate(0), 0u);
    AllocateRequest host;
    host.channels = 2;
    host.blockCount = 2;
    host.blockFrames = kFrames;
    const uint8_t per[1] = {2};
    ASSERT_EQ(bm.createHostBlockSet(host, 0, 1, per), 0);
    int16_t next = 1;
    // The left channel counts frames without a break across the halves and the right one holds the
    // negative, so a lost, repeated or swapped frame shows up in the comparison at the end.
    auto fill = [&](uint16_t half) {
        for (uint32_t i = 0; i < kFrames; ++i) {
            bm.hostChannelBuffer(half, 0)[i] = next;
            bm.hostChannelBuffer(half, 1)[i] = static_cast<int16_t>(-next);
            ++next;
        }
    };
    fill(0);
    fill(1);
    static std::function<void(int32_t)> onHalf;
    onHalf = [&](int32_t half) {
        g_halves.push_back(half);
        fill(static_cast<uint16_t>(half));
    };
    static const DravCallbacks callbacks{[](int32_t half, int32_t) { onHalf(half); }, nullptr, nullptr, nullptr};
    bm.callbacks = &callbacks;
    bm.activate(0, kKindDsOutput);
    ASSERT_EQ(port.resetBlocks(), 0u);
    ASSERT_EQ(port.prepare(), 0u);
    ASSERT_EQ(port.arm(1), 0u);
    ASSERT_EQ(port.start(1), 0u);
    // Six halves are three turns of the ring. A wake need not bring a new half, so the loop counts
    // wakes separately and gives up after 100 instead of running on.
    for (int wakes = 0; g_halves.size() < 6 && wakes < 100; ++wakes) {
        ASSERT_EQ(event->wait(1000), plat::Wait::Signalled);
        port.bufferReady(0);
    }
    EXPECT_EQ(g_halves, (std::vector<int32_t>{0, 1, 0, 1, 0, 1}));
    uint32_t position = 0;
    double time = 0;
    ASSERT_EQ(port.readPosition(2, &position, &time), 0u);
    // Six halves of 441 frames put the position at 2646. The time is above 1000 because the
    // fixture's virtual clock starts there.
    EXPECT_EQ(position, kFrames * 6);
    EXPECT_GT(time, 1000.0);
    ASSERT_EQ(port.stop(), 0u);
    EXPECT_EQ(port.close(), 0u);
    std::lock_guard<std::mutex> lock(playedMutex);
    // The ring's first pass was silent; from the second on it holds the host's frames in order.
    ASSERT_GE(played.size(), 2u * kFrames * 5);
    // 4 x 441 samples are 2 x 441 stereo frames, the complete ring, which plays as silence before
    // the host's data is heard.
    for (uint32_t i = 0; i < kFrames * 4; ++i) ASSERT_EQ(played[i], 0) << i;
    for (uint32_t f = 0; f < kFrames * 3; ++f) {
        // Frame f of the host lies behind the 882 silent frames, so f = 0 is read at samples 1764
        // and 1765 and must be 1 and -1.
        ASSERT_EQ(played[2 * (2 * kFrames + f)], int16_t(f + 1)) << f;
        ASSERT_EQ(played[2 * (2 * kFrames + f) + 1], int16_t(-(f + 1))) << f;
    }
}

}  // namespace
}  // namespace dravdx::testing
