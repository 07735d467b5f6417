// The wave ports and the MME engine over in-process wave devices on the virtual clock:
// 44.1 kHz 16-bit stereo, 441 frames (10 ms) a buffer.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "drivers/wave/mme_engine.h"
#include "drivers/wave/wave_port.h"
#include "platform/base/clock.h"
#include "platform/media/wave/wave.h"

namespace mme_test {

namespace pw = plat::wave;

constexpr uint32_t kFrames = 441;
// A stereo frame of 16-bit samples takes 4 bytes, so a buffer is 441 * 4 = 1764 bytes.
constexpr uint32_t kBufferBytes = kFrames * 4;

pw::test::VirtualDevice virtualDevice(const char* name) {
    pw::test::VirtualDevice d;
    d.caps.name = name;
    d.caps.formats = pw::Fmt::k4S16 | pw::Fmt::k4M16;
    return d;
}

// Direction 1 is input and 2 is output, the same values the engine calls take as their direction
// argument. The default of three buffers gives a queue of 30 ms.
WavePortParams params(bool input, uint16_t device, uint16_t bufferCount = 3) {
    WavePortParams p{};
    p.waveDeviceId = device;
    p.directionFlags = input ? 1 : 2;
    p.deviceChannels = 2;
    p.active = 1;
    p.sampleRate = 44100;
    p.bitsPerSample = 16;
    p.formatChannels = 2;
    p.framesPerBuffer = kFrames;
    p.bufferCount = bufferCount;
    return p;
}

// Masks of the rate table: 16 bits at 44.1 and 48 kHz.
int16_t g_masks[9] = {0, 0, 0, 1, 1, 0, 0, 0, 0};

// The flag belongs to the engine and not to a port, so tests that drive a WaveOutPort or
// WaveInPort directly read it here as well.
int32_t underrunFlag() { return *static_cast<int32_t*>(mmeEngine()->WE_query(WE_UNDERRUN_FLAG, 0, 0)); }

// Each test gets three outputs, two inputs and a freshly initialised engine. Ports are either
// built directly as objects or opened through the engine by index and direction.
class MmeTest : public ::testing::Test {
protected:
    MmeTest() {
        pw::test::set_devices(pw::Dir::Out, {virtualDevice("Out A"), virtualDevice("Out B"), virtualDevice("Out C")});
        pw::test::set_devices(pw::Dir::In, {virtualDevice("In A"), virtualDevice("In B")});
        // EXPECT is used because ASSERT returns from the function, which a constructor does not
        // allow.
        EXPECT_EQ(WE_initialise(), 0);
    }
    ~MmeTest() override {
        e->WE_command(WE_CLOSE, 0, nullptr);
        // The sync port has index -1 and lies outside the tables that WE_OPEN sizes, so it is
        // closed by a call of its own.
        e->WE_closePort(-1, 0);
        WE_shutdown();
        pw::test::set_devices(pw::Dir::Out, {});   // later tests find no device of ours
        pw::test::set_devices(pw::Dir::In, {});
    }

    // Opens tables and ports with buffers: `in` inputs and `out` outputs on devices 0, 1, ...
    void openPorts(uint16_t in, uint16_t out, uint16_t bufferCount = 3) {
        // The high half carries the number of inputs and the low half the number of outputs: one
        // input and two outputs give 0x00010002.
        ASSERT_EQ(e->WE_command(WE_OPEN, in << 16 | out, nullptr), 0);
        for (uint16_t i = 0; i < in; ++i) {
            WavePortParams p = params(true, i, bufferCount);
            int32_t sys = 0;
            ASSERT_EQ(e->WE_openPort(i, &p, &sys, g_masks, 44100), 0);
            ASSERT_EQ(e->WE_allocateBuffers(i, 1, kFrames, bufferCount), 0);
        }
        for (uint16_t i = 0; i < out; ++i) {
            WavePortParams p = params(false, i, bufferCount);
            int32_t sys = 0;
            ASSERT_EQ(e->WE_openPort(i, &p, &sys, g_masks, 44100), 0);
            ASSERT_EQ(e->WE_allocateBuffers(i, 2, kFrames, bufferCount), 0);
        }
    }

    // As a member the clock exists before the constructor body runs and outlives the destructor
    // body, so WE_initialise and WE_shutdown both see virtual time.
    plat::VirtualClockScope clock{1000, 1000};
    const WaveEngine* e = mmeEngine();
};

// ---- ports ----

TEST_F(MmeTest, PortOperationsRefuseOutOfOrderCallsWithTheirCodes) {
    WaveOutPort out(params(false, 0));
    WaveInPort in(params(true, 0));
    // The low half of a code tells which step is missing: 4 not initialised, 6 no buffers, 8 no
    // device, 0xA not started, 0xB not prepared. The steps are therefore initialise,
    // allocateBuffers, openDevice, prepare and start, in that order.
    EXPECT_EQ(uint32_t(out.allocateBuffers(0, kFrames, 3)), 0xFE820004u);   // not initialised
    ASSERT_EQ(out.initialise(0, 0), 0);
    EXPECT_EQ(out.portFormat().sampleRate, 44100u);                        // 0 stands for 44100
    // A second initialise without an uninitialise between them is refused with 3.
    EXPECT_EQ(uint32_t(out.initialise(0, 44100)), 0xFE810003u);
    EXPECT_EQ(uint32_t(out.openDevice()), 0xFE850006u);                    // no buffers
    EXPECT_EQ(uint32_t(out.prepare(0)), 0xFE870008u);                      // no device
    EXPECT_EQ(uint32_t(out.start(0)), 0xFE88000Bu);                        // not prepared
    EXPECT_EQ(uint32_t(out.stop()), 0xFE89000Au);
    EXPECT_EQ(uint32_t(out.queueNext(0)), 0xFE8E000Au);
    EXPECT_EQ(uint32_t(out.closeDevice()), 0xFE860008u);
    EXPECT_EQ(uint32_t(out.releaseBuffers()), 0xFE830006u);
    EXPECT_EQ(uint32_t(out.checkReady()), 0xFE840006u);
    EXPECT_EQ(uint32_t(out.measure(0, nullptr)), 0xFE8C0006u);
    // No buffer is outstanding, so a return has nothing to belong to and gets a code of its own,
    // 0x22.
    EXPECT_EQ(uint32_t(out.bufferDone(0, nullptr)), 0xFE8E0022u);
    EXPECT_EQ(out.reserved(), 0);
    EXPECT_EQ(out.uninitialise(), 0);
    EXPECT_EQ(uint32_t(out.uninitialise()), 0xFE8E0004u);

    ASSERT_EQ(in.initialise(1, 44100), 0);
    ASSERT_EQ(in.allocateBuffers(0, kFrames, 3), 0);
    EXPECT_EQ(in.checkReady(), 0);
    // The 7s show that a refused call still writes zeros to both results, so the caller never
    // reads stale values.
    int32_t frames = 7, time = 7;
    EXPECT_EQ(uint32_t(in.getPosition(&frames, &time)), 0xFE7B000Au);   // a stopped input
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(time, 0);
    EXPECT_EQ(uint32_t(in.getPosition(nullptr, &time)), 0xFE7B0002u);

    pw::test::refuse_open(pw::Dir::In, 0, true);
    // Input codes have a 7 where output codes have an 8: 0xFF75000C here is 0xFF85000C for an
    // output. The 0xFF prefix marks a refusal by the device, unlike the 0xFE of a call out of
    // order, and lastSystemError() then holds the device's reason.
    EXPECT_EQ(uint32_t(in.openDevice()), 0xFF75000Cu);
    EXPECT_EQ(in.lastSystemError(), uint32_t(pw::Mm::Allocated));
    pw::test::refuse_open(pw::Dir::In, 0, false);
}

TEST_F(MmeTest, FormatAsksTheDeviceOrAdoptsWhatTheTableAllows) {
    WaveOutPort out(params(false, 0));
    ASSERT_EQ(out.initialise(0, 44100), 0);
    RateWidths* table = out.formatTable();
    for (int r = 0; r < kRateCount; ++r) table[r] = {uint16_t(g_masks[r]), kRateTable[r]};
    // The row after the last rate has rate -1 and ends the table, so the table needs room for
    // kRateCount + 1 rows.
    table[kRateCount] = {0, -1};
    // Mode 1 asks the device and ignores the table: 48000 Hz at 24 bits passes although the table
    // allows only 16. Mode 2 goes by the table and the port's channels, so mono is refused on a
    // stereo port. Another mode, such as 3, gets the same code as a null format.
    struct Case {
        int32_t mode;
        uint16_t channels;
        uint32_t rate;
        uint16_t bits;
        uint32_t answer;
    } cases[] = {
        {2, 2, 8000, 16, 0xFE8A0011},    // not in the table
        {2, 2, 96000, 16, 0xFE8A0011},   // in the table, not at this width
        {2, 1, 48000, 16, 0xFE8A0010},
        {2, 3, 48000, 16, 0xFE8A0010},   // more than the device's
        {2, 2, 48000, 4, 0xFE8A0012},
        {3, 2, 48000, 16, 0xFE8A0002},
        {1, 2, 12345, 16, 0xFE8A000F},   // the device would not open with it
        {1, 2, 48000, 24, 0},
        {2, 2, 48000, 16, 0},
    };
    for (const Case& c : cases) {
        WaveFormat f{c.channels, 0, c.rate, c.bits, 0};
        EXPECT_EQ(uint32_t(out.format(c.mode, &f)), c.answer) << c.mode << " " << c.rate << " " << c.channels;
    }
    // The last case is an accepted mode 2 call, and it is the one that must leave 48000 in the
    // port.
    EXPECT_EQ(out.portFormat().sampleRate, 48000u);
    EXPECT_EQ(uint32_t(out.format(2, nullptr)), 0xFE8A0002u);
}

TEST_F(MmeTest, PausedOutputTakesEveryHeaderAndPlaysOnlyAfterTheRestart) {
    WaveOutPort out(params(false, 0));
    ASSERT_EQ(out.initialise(0, 44100), 0);
    ASSERT_EQ(out.allocateBuffers(0, kFrames, 3), 0);
    ASSERT_EQ(out.openDevice(), 0);
    // The 1 prepares the output paused: all three headers go to the device at once, but time
    // passing does not play them until start(1).
    ASSERT_EQ(out.prepare(1), 0);
    EXPECT_EQ(out.outstanding(), 3);
    for (uint16_t i = 0; i < 3; ++i) EXPECT_TRUE(pw::header_flags(out.headers()[i]) & pw::kInQueue) << i;
    clock->advance(50);
    EXPECT_EQ(out.returnedWord(), 0);   // paused: nothing played
    ASSERT_EQ(out.start(1), 0);
    // 15 ms after the restart the first 10 ms buffer is finished and the second is half played, so
    // exactly one has come back.
    clock->advance(15);
    clock->settle();
    EXPECT_EQ(out.returnedWord(), 1);
    EXPECT_EQ(out.completedFrames(), kFrames);
    EXPECT_EQ(out.bufferList()->hostItems[0].state.load(), 0u);   // played: may be filled
    EXPECT_EQ(out.bufferList()->hostItems[1].state.load(), 1u);
    EXPECT_EQ(underrunFlag(), 0);
    // 45 ms have now passed since the restart, more than the 30 ms that were queued. Nobody
    // refilled a buffer, so the queue has run dry.
    clock->advance(30);
    clock->settle();
    EXPECT_EQ(out.outstanding(), 0);
    EXPECT_EQ(underrunFlag(), 1);   // the last outstanding buffer came back
    // The teardown goes in reverse order: stop, close the device, then release the buffers.
    EXPECT_EQ(out.stop(), 0);
    EXPECT_EQ(out.closeDevice(), 0);
    EXPECT_EQ(out.releaseBuffers(), 0);
}

TEST_F(MmeTest, QueueingTakesOnlyAnItemTheCoreHasFilled) {
    WaveOutPort out(params(false, 0));
    ASSERT_EQ(out.initialise(0, 44100), 0);
    ASSERT_EQ(out.allocateBuffers(0, kFrames, 3), 0);
    ASSERT_EQ(out.openDevice(), 0);
    ASSERT_EQ(out.prepare(0), 0);
    ASSERT_EQ(out.start(0), 0);
    clock->advance(15);
    clock->settle();
    WaveBufferItem* items = out.bufferList()->hostItems;
    // One of the three buffers came back after 10 ms; the other two are still at the device.
    ASSERT_EQ(out.outstanding(), 2);
    ASSERT_EQ(items[0].state.load(), 0u);   // played, not filled again
    EXPECT_EQ(out.queueNext(0), 0);         // the answer hides the refusal
    EXPECT_EQ(out.outstanding(), 2);
    // The cursor stays on item 0 after a refusal, so the next call tries the same item again and
    // the playing order is kept.
    EXPECT_EQ(out.bufferList()->outputCursor, 0);
    // The test takes the core's part here: state 1 says the item holds new samples and may be
    // queued.
    items[0].state.store(1);
    EXPECT_EQ(out.queueNext(0), 0);
    EXPECT_EQ(out.outstanding(), 3);
    EXPECT_EQ(out.bufferList()->outputCursor, 1);
    EXPECT_TRUE(pw::header_flags(out.headers()[0]) & pw::kInQueue);
    // All three headers are at the device, so there is none to queue, and the call changes nothing
    // while still answering 0.
    EXPECT_EQ(out.queueNext(0), 0);         // every header is out
    EXPECT_EQ(out.outstanding(), 3);
    // Stopping an output brings back all its buffers at once; a stopped input keeps some until its
    // device is closed.
    EXPECT_EQ(out.stop(), 0);
    EXPECT_EQ(out.outstanding(), 0);
    EXPECT_EQ(out.closeDevice(), 0);
}

TEST_F(MmeTest, TheLastOutstandingBufferAnswersQueueEmptyAndSetsTheUnderrunFlag) {
    WaveInPort in(params(true, 0));
    ASSERT_EQ(in.initialise(0, 44100), 0);
    ASSERT_EQ(in.allocateBuffers(0, kFrames, 3), 0);
    ASSERT_EQ(in.openDevice(), 0);
    ASSERT_EQ(in.prepare(0), 0);   // three headers queued, the input not started
    // The test reports the returns by hand, with the return time as first argument. The input was
    // never started, so the device returns no buffer of its own and the count is exact.
    EXPECT_EQ(in.bufferDone(100, nullptr), 0);
    EXPECT_EQ(in.bufferDone(110, nullptr), 0);
    EXPECT_EQ(underrunFlag(), 0);
    // This return takes the outstanding count from 1 to 0. The buffer is still booked, as the
    // frame count and the time below show, but the answer is 0xFE7E0024 instead of 0.
    EXPECT_EQ(uint32_t(in.bufferDone(120, nullptr)), 0xFE7E0024u);
    EXPECT_EQ(underrunFlag(), 1);
    EXPECT_EQ(in.completedFrames(), 3 * kFrames);
    EXPECT_EQ(in.lastReturnTime(), 120u);
    EXPECT_EQ(in.bufferList()->hostItems[1].completionTime.load(), 110u);
    // For an input, state 1 means recorded data waits for the core, while for an output it means
    // filled data waits to be played.
    EXPECT_EQ(in.bufferList()->hostItems[2].state.load(), 1u);
    EXPECT_EQ(in.closeDevice(), 0);
}

TEST_F(MmeTest, StoppedInputKeepsItsBuffersUntilTheCloseResetsDrainsAndZeroesThem) {
    WaveInPort in(params(true, 0));
    pw::test::VirtualDevice dev = virtualDevice("In A");
    dev.source = [](void* data, uint32_t bytes, uint64_t) { std::memset(data, 0x5A, bytes); };
    // This replaces the fixture's inputs and must come before openDevice(). The source writes
    // 0x5A, not zero, so that the zeroing at the close can be told from a buffer that was never
    // recorded.
    pw::test::set_devices(pw::Dir::In, {dev});
    ASSERT_EQ(in.initialise(0, 44100), 0);
    ASSERT_EQ(in.allocateBuffers(0, kFrames, 3), 0);
    ASSERT_EQ(in.openDevice(), 0);
    ASSERT_EQ(in.prepare(0), 0);
    ASSERT_EQ(in.start(0), 0);
    clock->advance(15);
    clock->settle();
    ASSERT_EQ(in.bufferList()->hostItems[0].state.load(), 1u);   // recorded
    auto* data = static_cast<uint8_t*>(in.bufferList()->hostData);
    EXPECT_EQ(data[0], 0x5A);
    EXPECT_EQ(in.stop(), 0);
    uint16_t queued = 0;
    for (uint16_t i = 0; i < 3; ++i) queued += (pw::header_flags(in.headers()[i]) & pw::kInQueue) ? 1 : 0;
    // One buffer is full after 15 ms, and stopping a wave input may also hand back the partly
    // filled one. At least the third must therefore remain, and a fixed count would be too strict.
    EXPECT_GE(queued, 1);   // still at the device
    EXPECT_EQ(in.closeDevice(), 0);
    // Closing must leave each header out of the queue and unprepared, or the device could still
    // write into its memory.
    for (uint16_t i = 0; i < 3; ++i) EXPECT_EQ(pw::header_flags(in.headers()[i]) & (pw::kInQueue | pw::kPrepared), 0u);
    // The pointer stays valid because closeDevice() does not release the buffers. All 3 * 1764 =
    // 5292 bytes are checked, and the assertion stops at the first one that is not zero.
    for (uint32_t b = 0; b < 3 * kBufferBytes; ++b) ASSERT_EQ(data[b], 0) << b;
    EXPECT_EQ(in.outstanding(), 0);
}

// ---- engine ----

TEST_F(MmeTest, CommandsAndQueriesOutsideTheTableAnswerZeroOrNull) {
    EXPECT_EQ(e->WE_command(WE_VERSION, 0, nullptr), kWaveEngineVersion);
    EXPECT_EQ(e->WE_command(263, 0, nullptr), 0);
    EXPECT_EQ(e->WE_query(517, 0, 0), nullptr);
    // Without a port at index -1 the sync commands answer kSyncNoPort whatever mode is passed.
    for (int32_t code : {WE_SYNC_START, WE_SYNC_POSITION, WE_SYNC_STOP, WE_SYNC_RETURNED})
        EXPECT_EQ(e->WE_command(code, kSyncLoopMode, nullptr), kSyncNoPort) << code;
    // No inputs and three outputs: input 0 and output 3 below are both out of range, while outputs
    // 0 to 2 are valid.
    ASSERT_EQ(e->WE_command(WE_OPEN, 0 << 16 | 3, nullptr), 0);
    WavePortParams p = params(true, 0);
    int32_t sys = 0;
    EXPECT_EQ(e->WE_openPort(0, &p, &sys, g_masks, 44100), -1);   // no input table
    p = params(false, 0);
    EXPECT_EQ(e->WE_openPort(3, &p, &sys, g_masks, 44100), -1);
    ASSERT_EQ(e->WE_openPort(0, &p, &sys, g_masks, 44100), 0);
    EXPECT_EQ(e->WE_query(WE_BUFFER_LIST, 0, 2), nullptr);   // no buffers yet
    // Index 1 is within the table, but no port has been opened there, which is refused the same
    // way as a bad index.
    EXPECT_EQ(e->WE_allocateBuffers(1, 2, kFrames, 3), -1);
    ASSERT_EQ(e->WE_allocateBuffers(0, 2, kFrames, 3), 0);
    auto* list = static_cast<WaveBufferList*>(e->WE_query(WE_BUFFER_LIST, 0, 2));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(e->WE_query(WE_BUFFER_ITEMS, 0, 2), list->engineItems);
    EXPECT_EQ(e->WE_query(WE_BUFFER_DATA, 0, 2), list->engineData);
    EXPECT_EQ(list->bufferCount, 3u);
    EXPECT_EQ(list->bytesPerFrame, 4u);
    // The host side of all buffers is one block, so item 2 starts at 2 * 1764 = 3528 bytes.
    EXPECT_EQ(list->hostItems[2].hostData, static_cast<uint8_t*>(list->hostData) + 2 * kBufferBytes);
    auto* record = static_cast<WePositionRecord*>(e->WE_query(WE_POSITION_RECORD, 0, 0));
    // The record starts out as 2, 3, 4. The position test relies on 3 and 4 to see that nothing
    // has written to it.
    EXPECT_EQ(record->reserved, 2);
    EXPECT_EQ(record->position, 3);
    EXPECT_EQ(record->time, 4);
    EXPECT_EQ(e->WE_releaseBuffers(0, 2), 0);
    EXPECT_EQ(e->WE_releaseBuffers(2, 2), -1);
    EXPECT_EQ(e->WE_closePort(0, 2), 0);
}

TEST_F(MmeTest, OpeningAPortClearsOnlyItsOwnFailureWhileRunning) {
    // There are 34 outputs, so indexes 32 and 33 are real ports without an entry in the 32-bit
    // failure mask.
    ASSERT_EQ(e->WE_command(WE_OPEN, 34, nullptr), 0);
    auto* errors = static_cast<WavePortErrors*>(e->WE_query(WE_ERROR_TABLE, 0, 2));
    WaveStageErrors& running = errors->stage[5];
    // Outputs 1 and 2 are marked as failed while running, so clearing one can be seen to spare the
    // other.
    running.failedMask = 0b110;
    running.errorCode[1] = running.errorCode[2] = 0xFE7D0013;
    running.systemError[1] = 5;
    WavePortParams p = params(false, 0);
    int32_t sys = 0;
    // Index 33 is chosen because 33 mod 32 is 1: a shift that wrapped round would wipe the failure
    // of output 1.
    ASSERT_EQ(e->WE_openPort(33, &p, &sys, g_masks, 44100), 0);   // past the 32 entries
    EXPECT_EQ(running.failedMask, 0b110u);
    EXPECT_EQ(running.errorCode[1], 0xFE7D0013u);
    // Opening output 1 takes the mask from 0b110 to 0b100 and zeroes both of its codes; output 2
    // keeps its own.
    ASSERT_EQ(e->WE_openPort(1, &p, &sys, g_masks, 44100), 0);
    EXPECT_EQ(running.failedMask, 0b100u);
    EXPECT_EQ(running.errorCode[1], 0u);
    EXPECT_EQ(running.systemError[1], 0u);
    EXPECT_EQ(running.errorCode[2], 0xFE7D0013u);
    e->WE_closePort(1, 2);
    e->WE_closePort(33, 2);
}

TEST_F(MmeTest, AStartInWhichNoDeviceOpensAnswersThePhaseAndFillsTheBlocks) {
    openPorts(1, 2);
    for (uint32_t d = 0; d < 2; ++d) pw::test::refuse_open(pw::Dir::Out, d, true);
    pw::test::refuse_open(pw::Dir::In, 0, true);
    // The answer tells the phase in which the start gave up: 0xFE26 in a normal start, 0xFE24 when
    // the devices are opened ahead. The single failures land in stage 2 either way.
    struct Case {
        int32_t options;
        uint32_t answer;
        int stage;
    } cases[] = {{0, 0xFE26020B, 2}, {kOptOpenDevicesFirst, 0xFE24020B, 2}};
    for (const Case& c : cases) {
        // The first field is the delay. The last two are masks of the ports to start: 1 is input
        // 0, and 3 is outputs 0 and 1.
        WeStartRecord r{15, 0, 0, 1, 3};
        EXPECT_EQ(uint32_t(e->WE_start(c.options, &r)), c.answer);
        EXPECT_EQ(uint32_t(mmeLastStartError()), c.answer);
        auto* outErrors = static_cast<WavePortErrors*>(e->WE_query(WE_ERROR_TABLE, 0, 2));
        auto* inErrors = static_cast<WavePortErrors*>(e->WE_query(WE_ERROR_TABLE, 0, 1));
        EXPECT_EQ(outErrors->stage[c.stage].failedMask, 3u);
        // The table keeps each port's own code and the device's reason, which the single answer of
        // WE_start cannot carry.
        EXPECT_EQ(outErrors->stage[c.stage].errorCode[1], 0xFF85000Cu);
        EXPECT_EQ(outErrors->stage[c.stage].systemError[1], uint32_t(pw::Mm::Allocated));
        EXPECT_EQ(inErrors->stage[c.stage].failedMask, 1u);
        EXPECT_EQ(inErrors->stage[c.stage].errorCode[0], 0xFF75000Cu);
        // A failed start leaves no state bits behind, so the second case can start again without a
        // WE_stop.
        EXPECT_EQ(mmeEngineState(), 0u);
    }
    for (uint32_t d = 0; d < 2; ++d) pw::test::refuse_open(pw::Dir::Out, d, false);
    pw::test::refuse_open(pw::Dir::In, 0, false);
    EXPECT_EQ(e->WE_start(0, nullptr), int32_t(0xFE260001));
}

TEST_F(MmeTest, OnePortThatFailsLeavesTheOthersRunning) {
    openPorts(0, 2);
    pw::test::refuse_open(pw::Dir::Out, 1, true);
    WeStartRecord r{0, 0, 0, 0, 3};
    // One running port is enough for the answer 0. The caller learns of the failed output only
    // from startedOutputs and the error table.
    EXPECT_EQ(e->WE_start(0, &r), 0);
    EXPECT_EQ(r.startedOutputs, 1);
    auto* outErrors = static_cast<WavePortErrors*>(e->WE_query(WE_ERROR_TABLE, 0, 2));
    EXPECT_EQ(outErrors->stage[2].failedMask, 2u);
    // The bit for open output devices is set although output 1 did not open; it does not promise
    // that every device is open.
    EXPECT_EQ(mmeEngineState(), kMmeStarted | kMmeOutputsRunning | kMmeOutputDevicesOpen);
    EXPECT_EQ(e->WE_stop(), 0);
    EXPECT_EQ(mmeEngineState(), 0u);
    EXPECT_FALSE(mmePort(0, 2)->deviceOpen());
    pw::test::refuse_open(pw::Dir::Out, 1, false);
}

TEST_F(MmeTest, OpeningAheadPausesOutputsUntilEveryPortIsPreparedThenWaitsTheClampedDelay) {
    openPorts(1, 1);
    struct Case {
        int32_t delay;
        uint32_t least, most;
    } cases[] = {{80, 50, 52}, {-5, 0, 2}, {20, 20, 22}};
    // The delay is clamped to 0 to 50 ms: 80 becomes 50, -5 becomes 0, and 20 stays. Two
    // milliseconds of slack are allowed on top.
    for (const Case& c : cases) {
        WeStartRecord r{c.delay, 0, 0, 1, 1};
        // The time is read from the virtual clock, so the bounds do not depend on the speed of the
        // machine.
        const uint32_t before = plat::clock_ms();
        ASSERT_EQ(e->WE_start(kOptOpenDevicesFirst | kOptOutputsFirst, &r), 0);
        const uint32_t took = plat::clock_ms() - before;
        EXPECT_GE(took, c.least) << c.delay;
        EXPECT_LE(took, c.most) << c.delay;
        EXPECT_EQ(r.startedInputs, 1);
        EXPECT_EQ(r.startedOutputs, 1);
        EXPECT_EQ(mmeEngineState(), kMmeStarted | kMmeInputsRunning | kMmeOutputsRunning | kMmeOpenedAhead |
                                        kMmePreparedAhead | kMmeInputDevicesOpen | kMmeOutputDevicesOpen |
                                        kMmeInputsPrepared | kMmeOutputsPrepared);
        // The outputs played through the delay; the inputs started after it.
        clock->settle();
        // At 50 ms the formula gives 50 / 10 - 1 = 4, capped at 3 because no more buffers were
        // queued; at 20 ms it gives 1. Below 20 it is replaced by 0, since the unsigned
        // subtraction would wrap at a delay of 0.
        EXPECT_GE(mmePort(0, 2)->completedFrames(), (c.least >= 20 ? std::min(3u, c.least / 10 - 1) : 0u) * kFrames) << c.delay;  // 3 queued
        // The clock has not moved since the inputs started, so they cannot have completed a buffer
        // yet.
        EXPECT_EQ(mmePort(0, 1)->completedFrames(), 0u) << c.delay;
        ASSERT_EQ(e->WE_stop(), 0);
        EXPECT_EQ(mmeEngineState(), 0u);
    }
}

TEST_F(MmeTest, SetRateGivesEveryChangedPortItsRateBackWhenOneRefuses) {
    openPorts(2, 3);
    // Row 4 of the rate table is 48 kHz. The refusing port is the last output, so ports before it
    // can have taken the new rate and must give it back.
    mmePort(2, 2)->formatTable()[4].widthMask = 0;   // the third output cannot do 48 kHz
    EXPECT_EQ(e->WE_command(WE_SET_RATE, 48000, nullptr), -1);
    for (int32_t dir : {1, 2})
        for (int32_t i = 0; i < (dir == 1 ? 2 : 3); ++i) EXPECT_EQ(mmePort(i, dir)->portFormat().sampleRate, 44100u);
    // With the width restored the same command succeeds, so the failed attempt left the ports able
    // to change their rate.
    mmePort(2, 2)->formatTable()[4].widthMask = 1;
    EXPECT_EQ(e->WE_command(WE_SET_RATE, 48000, nullptr), 0);
    EXPECT_EQ(mmePort(1, 1)->portFormat().sampleRate, 48000u);
    EXPECT_EQ(mmePort(2, 2)->portFormat().sampleRate, 48000u);
}

TEST_F(MmeTest, PositionsComeFromTheReferencePortOnlyWithDevicePositions) {
    openPorts(1, 1);
    auto* record = static_cast<WePositionRecord*>(e->WE_query(WE_POSITION_RECORD, 0, 0));
    WeStartRecord r{0, 0, 0, 1, 1};
    ASSERT_EQ(e->WE_start(0, &r), 0);
    clock->advance(25);
    // This call is what updates the position record during a run, so each check of the record
    // follows one.
    e->WE_queueBuffers(0);
    EXPECT_EQ(record->position, 3);   // counted positions leave the record alone
    EXPECT_EQ(record->time, 4);
    ASSERT_EQ(e->WE_stop(), 0);

    // Inputs named the reference without an input to start: the outputs give the position.
    WeStartRecord outOnly{0, 0, 0, 0, 1};
    // With device positions chosen, an input would be the reference, but the input mask is 0, so
    // the engine has to turn to output 0.
    ASSERT_EQ(e->WE_start(kOptDevicePositions | kOptInputsReference, &outOnly), 0);
    clock->advance(25);
    clock->settle();
    e->WE_queueBuffers(0);
    // 25 ms hold two whole buffers, so at least 2 * 441 = 882 frames must have been played.
    EXPECT_GE(record->position, int32_t(2 * kFrames));
    EXPECT_GT(record->time, 1000);
    // A busy record is skipped.
    const int32_t seen = record->position;
    // The lock is a plain field shared through memory, hence the atomic_ref. While it is held the
    // engine skips the update and does not wait, so the position stays as it was although 25 ms
    // pass.
    std::atomic_ref<int16_t>(record->lock).store(1);
    clock->advance(25);
    e->WE_queueBuffers(0);
    EXPECT_EQ(record->position, seen);
    std::atomic_ref<int16_t>(record->lock).store(0);
    ASSERT_EQ(e->WE_stop(), 0);
}

TEST_F(MmeTest, SyncPortMeasuresItsFirstBuffersAndLoops) {
    WavePortParams p = params(false, 0, 4);
    int32_t sys = 0;
    ASSERT_EQ(e->WE_openPort(-1, &p, &sys, g_masks, 44100), 0);
    ASSERT_EQ(e->WE_allocateBuffers(-1, 2, kFrames, 4), 0);
    // The first entry passes in the buffer size in bytes, 1764; the measured times come back in
    // the next two.
    int32_t data[5] = {int32_t(kBufferBytes), 0, 0, 0, 0};
    ASSERT_EQ(e->WE_command(WE_SYNC_START, kSyncMeasureMode, data), 0);
    EXPECT_GE(data[1], 10);   // the first buffer took its 10 ms
    EXPECT_LE(data[1], 12);
    EXPECT_GE(data[2], 9);    // the second 10 ms later
    EXPECT_LE(data[2], 12);
    // A measurement closes its device itself when it ends, without a WE_SYNC_STOP.
    EXPECT_FALSE(mmePort(-1, 0)->deviceOpen());

    // A device that never returns its buffers fails the measurement after 2 s.
    pw::test::stall(pw::Dir::Out, 0, true);
    const uint32_t before = plat::clock_ms();
    // The 0xFE8C part is that of WaveOutPort::measure, which the port test saw refuse with
    // 0xFE8C0006. The 2 s pass on the virtual clock.
    EXPECT_EQ(uint32_t(e->WE_command(WE_SYNC_START, kSyncMeasureMode, data)), 0xFE8C0016u);
    EXPECT_GE(plat::clock_ms() - before, 2000u);
    pw::test::stall(pw::Dir::Out, 0, false);

    WavePortParams loop = params(true, 0, 4);
    // The measuring port was an output and the loop needs an input, so the sync port is closed
    // before index -1 is opened again.
    ASSERT_EQ(e->WE_closePort(-1, 0), 0);
    ASSERT_EQ(e->WE_openPort(-1, &loop, &sys, g_masks, 44100), 0);
    ASSERT_EQ(e->WE_allocateBuffers(-1, 1, kFrames, 4), 0);
    EXPECT_EQ(e->WE_command(WE_SYNC_START, 0x10, nullptr), kSyncBadMode);
    ASSERT_EQ(e->WE_command(WE_SYNC_START, kSyncLoopMode, nullptr), 0);
    EXPECT_EQ(e->WE_command(WE_SYNC_RETURNED, 0, nullptr), 0);
    auto* record = static_cast<WePositionRecord*>(e->WE_query(WE_POSITION_RECORD, 0, 0));
    // Ten steps of 10 ms are 100 ms, but the four buffers hold only 40 ms. The position can reach
    // 8 buffers only if returned buffers are queued again.
    for (int i = 0; i < 10; ++i) {
        clock->advance(10);
        clock->settle();
        // In this test -1 is the answer of a working loop, here and for WE_SYNC_STOP below, and
        // not a sign of failure.
        EXPECT_EQ(e->WE_command(WE_SYNC_POSITION, 0, nullptr), -1);
    }
    // At least eight buffers have come back by now, yet the answer is 1: it tells that buffers
    // were returned, not how many.
    EXPECT_EQ(e->WE_command(WE_SYNC_RETURNED, 0, nullptr), 1);
    EXPECT_GE(record->position, int32_t(8 * kFrames));   // completed frames: the loop kept going
    EXPECT_EQ(underrunFlag(), 0);
    EXPECT_EQ(e->WE_command(WE_SYNC_STOP, kSyncLoopMode, nullptr), -1);
    EXPECT_FALSE(mmePort(-1, 0)->deviceOpen());
}

TEST_F(MmeTest, EveryReturnedBufferWakesTheBufferSwitchThread) {
    openPorts(1, 1);
    // The callback is passed as a plain function pointer, so its lambda cannot capture and reaches
    // only statics. They outlive a run of the test, so the count is set back to 0 before use.
    static std::atomic<int> wakes{0};
    static int context;
    wakes = 0;
    // A call with the wrong context adds 100 and not 1, so it cannot pass for a correct wake.
    e->signalCompletion([](void* c) { wakes += c == &context ? 1 : 100; }, &context);
    WeStartRecord r{0, 0, 0, 1, 1};
    ASSERT_EQ(e->WE_start(0, &r), 0);
    clock->advance(25);
    clock->settle();
    // In 25 ms each of the two ports completes two 10 ms buffers, so there are 2 * 2 = 4 wakes.
    EXPECT_EQ(wakes.load(), 4);   // two buffers of each port
    // With the callback removed, the buffers due in the next 10 ms come back without a wake, so
    // the count stays at 4.
    e->signalCompletion(nullptr, nullptr);
    clock->advance(10);
    clock->settle();
    EXPECT_EQ(wakes.load(), 4);
    ASSERT_EQ(e->WE_stop(), 0);
}

}  // namespace mme_test
