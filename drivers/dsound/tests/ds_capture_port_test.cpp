/*
 * Tests the capture port on a virtual microphone whose bytes follow a known formula, with a
 * virtual clock moving the capture cursor. Each expected count follows from elapsed milliseconds
 * times 32 bytes. The fixture opens and starts a port, the tests advance the clock and call
 * bufferReady, and finished blocks are then found in the port's counters and in the block
 * manager's queue. The last test checks which calls each state refuses and that failures give back
 * the DirectSound reference.
 */
#include "drivers/dsound/ds_capture_port.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "drivers/dsound/block_manager.h"
#include "drivers/dsound/tests/dsound_fixture.h"

namespace dravdx::testing {
namespace {

// Byte n of what the scripted microphone records.
uint8_t micByte(uint64_t n) { return static_cast<uint8_t>(n * 13 + n / 256); }

// 8000 frames of 4 bytes a second (32 bytes a millisecond); blocks of 80 frames (320 bytes,
// 10 ms), two of them in the ring.
constexpr uint32_t kRate = 8000;
constexpr uint32_t kFrames = 80;
constexpr uint32_t kBlockBytes = kFrames * 4;

class DsCapturePortTest : public DsoundTest {
protected:
    void SetUp() override {
        DsoundTest::SetUp();
        clock_->set_quantum_ns(1);   // a query moves the clock by a nanosecond only
        ds::test::VirtualDevice mic;
        mic.description = "Microphone";
        mic.captureCaps.channels = 2;
        // given runs on across calls, so the recording is one unbroken stream and byte i of the
        // first block is micByte(i).
        mic.source = [this](uint8_t* bytes, uint32_t n) {
            for (uint32_t i = 0; i < n; ++i) bytes[i] = micByte(given++);
        };
        ds::test::set_devices({realDevice("Speakers")}, {mic});
        PortList list;
        ASSERT_EQ(DsEnumerator{}.enumeratePorts(kKindDsCapture, list, false), 1);
        // Copied because the list ends with SetUp, while the ports are built from the record
        // later.
        record = list.records[0];
        record.channelsInUse = 2;
        record.bufferCount = 2;
        record.bufferFrames = kFrames;
        record.active = 1;
        ASSERT_EQ(bm.init(32), 0);
    }
    // Open, allocate, prepare and start at 8 kHz.
    void startPort(DsCapturePort& port) {
        port.blockManager = &bm;
        // A made-up pointer that is never followed; it only proves that open writes null over it.
        plat::Event* event = reinterpret_cast<plat::Event*>(1);
        ASSERT_EQ(port.open(0, 0, kRate, 2, &event), 0u);
        EXPECT_EQ(event, nullptr) << "no wake-up event of its own";
        EXPECT_EQ(port.frames, kFrames) << "the record's frames kept";
        EXPECT_EQ(port.latencyFrames, 2 * kFrames);
        port.channelMask = 0b11;
        ASSERT_EQ(port.allocate(0), 0u);
        ASSERT_EQ(port.prepare(), 0u);
        ASSERT_EQ(port.arm(1), 0u);
        ASSERT_EQ(port.start(1), 0u);
    }
    // Pops until the queue is empty, so each call counts just the blocks queued since the last
    // one.
    uint32_t queued() {
        uint32_t n = 0;
        for (uint16_t entry = 0; bm.queue(&entry, kKindDsCapture, kQueuePop) == 0; ++n) EXPECT_EQ(entry, 0);
        return n;
    }
    DravPortRecord record{};
    BlockManager bm;
    uint64_t given = 0;
};

TEST_F(DsCapturePortTest, ABlockCompletesOnceTheCursorIsPastItAndTheRingHoldsTheRecording) {
    DsCapturePort port(&record);
    // A failed ASSERT in startPort leaves only that helper; this wrapper stops the test as well.
    ASSERT_NO_FATAL_FAILURE(startPort(port));
    EXPECT_EQ(port.detectBufferSize(nullptr, 0) & 0xFFFF, uint32_t(kRNotSupported));
    plat::VirtualClock::instance().advance(10);   // exactly one block
    // At 10 ms the cursor stands at byte 320, the block's end but not past it, so nothing is
    // counted yet.
    EXPECT_EQ(port.bufferReady(0), 1u);
    EXPECT_EQ(port.blocksCounted, 0u);
    EXPECT_EQ(queued(), 0u);
    plat::VirtualClock::instance().advance(1);    // one block and 32 bytes
    EXPECT_EQ(port.bufferReady(0), 1u);
    EXPECT_EQ(port.blocksCounted, 1u);
    // 11 ms are 352 bytes: one block of 320 and 32 left over.
    EXPECT_EQ(port.bytesAccumulated, 32u);
    EXPECT_EQ(queued(), 1u);
    EXPECT_EQ(port.dataArrived.load(), 1);
    uint32_t position = 0;
    double time = 0;
    ASSERT_EQ(port.readPosition(2, &position, &time), 0u);
    // The block's 80 frames plus 32 bytes at 4 a frame, which is 88.
    EXPECT_EQ(position, kFrames + 8);
    // The first block holds what the microphone gave.
    LockRequest lock;
    lock.offsetBase = kBlockBytes;
    lock.length = kBlockBytes;
    lock.blockNumber = 0;
    ASSERT_EQ(port.lockBlock(&lock), 0);
    ASSERT_EQ(lock.firstLength, kBlockBytes);
    for (uint32_t i = 0; i < kBlockBytes; ++i) ASSERT_EQ(static_cast<uint8_t*>(lock.first)[i], micByte(i)) << i;
    EXPECT_EQ(port.unlockBlock(&lock), 0);

    // Polled every 7 ms for 140 ms the cursor wraps the 20 ms ring again and again; every
    // block is counted once.
    for (int i = 0; i < 20; ++i) {
        // 7 ms are 224 bytes, less than a block, so no poll can pass more than one block end or
        // miss a wrap.
        plat::VirtualClock::instance().advance(7);
        port.bufferReady(0);
    }
    const uint32_t bytes = (11 + 140) * 32;
    // 151 ms are 4832 bytes, so (4832 - 1) / 320 gives 15 blocks with 32 bytes over. The - 1
    // leaves out a block that ends exactly at the cursor. The queue gives 14, as the first was
    // popped above.
    EXPECT_EQ(port.blocksCounted, (bytes - 1) / kBlockBytes);
    EXPECT_EQ(port.bytesAccumulated, bytes - port.blocksCounted * kBlockBytes);
    EXPECT_EQ(queued(), port.blocksCounted - 1);
    ASSERT_EQ(port.stop(), 0u);
    EXPECT_TRUE(port.has(kPortPrepared)) << "stop leaves the port prepared";
    EXPECT_EQ(port.readPosition(2, &position, &time) & 0xFFFF, uint32_t(kRNotRunning));
    EXPECT_EQ(port.start(1), 0u) << "a new start needs no new prepare";
    EXPECT_EQ(port.close(), 0u);
    EXPECT_FALSE(port.has(kPortOpen));
}

TEST_F(DsCapturePortTest, ACursorThatMovedBackCountsAsAWrapOfTheWholeRing) {
    DsCapturePort port(&record);
    ASSERT_NO_FATAL_FAILURE(startPort(port));
    plat::VirtualClock::instance().advance(5);   // the cursor at 160
    port.rawPosition = 600;                      // as if last seen near the ring's end
    port.bufferReady(0);
    // The cursor went from 600 back to 160, so the ring of 640 is added: 160 + 640 - 600 = 200
    // bytes.
    EXPECT_EQ(port.bytesAccumulated + port.blocksCounted * kBlockBytes, 160u + 640u - 600u);
    EXPECT_EQ(port.close(), 0u);
}

TEST_F(DsCapturePortTest, StatesAndFailures) {
    DsCapturePort port(&record);
    port.blockManager = &bm;
    // The low 16 bits of a result hold the reason and the high 16 bits tell where it arose, so
    // most checks mask one half.
    EXPECT_EQ(port.close() & 0xFFFF, uint32_t(kRNotOpen));
    EXPECT_EQ(port.prepare() & 0xFFFF, uint32_t(kRNotAllocated));
    EXPECT_EQ(port.allocate(0) & 0xFFFF, uint32_t(kRNotOpen));
    EXPECT_EQ(port.allocate(0) >> 16, 0xFE92u);
    plat::Event* event = nullptr;
    ASSERT_EQ(port.open(0, 0, kRate, 2, &event), 0u);
    EXPECT_EQ(port.open(0, 0, kRate, 2, &event) & 0xFFFF, uint32_t(kRAlreadyOpen));
    // The refused second open must not take another reference, or the single close below would not
    // bring the count to 0.
    EXPECT_EQ(directSoundUsers(), 1);
    EXPECT_EQ(port.start(0) & 0xFFFF, uint32_t(kRNotPrepared));
    EXPECT_TRUE(port.rateSupported(44100));
    PortFormat mono{1, 44100, 16};
    EXPECT_EQ(port.format(2, &mono) & 0xFFFF, uint32_t(kRFormat));
    EXPECT_EQ(port.format(7, &mono) & 0xFFFF, uint32_t(kRBadArgument));
    EXPECT_EQ(port.format(2, nullptr) & 0xFFFF, uint32_t(kRBadArgument));
    ASSERT_EQ(port.allocate(0), 0u);
    PortFormat faster{2, 22050, 16};
    // The format changes while the port is open and allocated, and the release that follows still
    // finds its allocation.
    ASSERT_EQ(port.format(2, &faster), 0u);
    EXPECT_EQ(port.waveFormat.samplesPerSec, 22050u) << "a new capture buffer of the new format";
    EXPECT_EQ(port.release(), 0u);
    EXPECT_EQ(port.release() & 0xFFFF, uint32_t(kRNotAllocated));
    EXPECT_EQ(port.close(), 0u);
    EXPECT_EQ(directSoundUsers(), 0);

    // A capture device that cannot be made: the library reference is given back.
    DravPortRecord missing = record;
    missing.deviceId = plat::com::Guid{9, 9, 9, {9}};
    DsCapturePort none(&missing);
    const uint32_t r = none.open(0, 0, kRate, 2, &event);
    // Only the high half is compared, as the low one varies with the system's error.
    EXPECT_EQ(r & 0xFFFF0000u, 0xFE910000u | kSystemErrorFlag);
    EXPECT_NE(none.lastSystemError, 0u);
    EXPECT_EQ(directSoundUsers(), 0);
}

}  // namespace
}  // namespace dravdx::testing
