#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "engine/api/engine_state.h"
#include "engine/api/orbdll.h"
#include "engine/disk/memory_blocks.h"
#include "engine/master/vector_unit.h"
#include "engine/tests/fake_engine_parts.h"
#include "platform/base/clock.h"

namespace {

// A driver that is made but does not initialise: the open settles its record, then fails.
void failingDriver() {
    // The name matches the one reset() puts into smEngine.driverName, so the open finds this
    // driver as its current one.
    engine_test::fakeWorkingDriver(kSmDefaultDriverName);
    engine_test::fakeDrivers.specs[kSmDefaultDriverName].initialises = false;
}

// Every test starts from a closed engine with no errors and the settings as at load.
class EngineInterface : public ::testing::Test {
protected:
    // gtest makes a new fixture for each test, but smEngine is a global that outlives it.
    // Resetting on both sides keeps out the state of earlier tests and leaves none for later ones.
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    // The order matters: the engine is closed first and the fields are set afterwards, so whatever
    // the close itself raises or keeps is overwritten too. A new smEngine field that a test
    // changes and a close does not restore has to be added here.
    static void reset() {
        engine_test::resetFakeParts();
        SM_close();
        // Repeated because the close runs against the fakes and may leave traces in them.
        engine_test::resetFakeParts();
        smEngine.pendingErrors.store(0);
        smEngine.reportedErrors.store(0);
        smEngine.timeStamp.store(-1);
        smEngine.outOfMemory.store(false);
        // Tests install records that live on their own stack, and a kept record is installed again
        // by a later open, so a pointer left here would dangle.
        smEngine.keptReference = nullptr;
        smEngine.reference = nullptr;
        smEngine.hostClock = nullptr;
        smEngine.startClockTarget = nullptr;   // not into a record of an ended test
        smEngine.startPositionTarget = nullptr;
        smEngine.driverWindow = 0;
        smEngine.readMode = 0;
        smEngine.writeOption = 0;
        smEngine.blockSize = 0;
        smEngine.blocksPerHalf = 1;
        smEngine.sampleRate = kSmDefaultSampleRate;
        smEngine.sampleRateF = kSmDefaultSampleRate;
        smEngine.keptTimeTest = false;
        // -1 stands for nothing kept, so a later open does not ask the driver for an earlier
        // test's rate or clock source.
        smEngine.keptSampleRate = -1;
        smEngine.keptClockSource = -1;
        smEngine.keptFeeder = nullptr;
        smEngine.keptMonoMain = false;
        smEngine.clickMade = false;
        smEngine.driverSuspended = false;
        smEngine.inputLatency = 0;
        smEngine.outputLatency = 0;
        smEngine.recordEnable.clearAll();
        smEngine.inputMeters.clearAll();
        std::strcpy(smEngine.driverName, kSmDefaultDriverName);
    }

    // The record is value-initialised, so fields not passed in, the reserved bytes among them,
    // start at zero.
    static SmOpenRecord record(int16_t channels, int16_t fileBuffers, int32_t bufferBytes, int32_t window = 0) {
        SmOpenRecord r{};
        r.channels = channels;
        r.fileBuffers = fileBuffers;
        r.bufferBytes = bufferBytes;
        r.window = window;
        return r;
    }
};

TEST_F(EngineInterface, OpenWithoutAnyDriverFailsWithNoDriverBitsReportedOnce) {
    SmOpenRecord r = record(16, 48, 0xC000, 0x1234);
    EXPECT_EQ(SM_open(&r), 0);
    EXPECT_FALSE(engineIsOpen());
    // The window is taken over even though the open fails.
    EXPECT_EQ(smEngine.driverWindow, 0x1234);
    // 77 is a marker: only a write by SM_error can turn it into the 0 expected below.
    int32_t queueError = 77;
    EXPECT_EQ(static_cast<uint32_t>(SM_error(&queueError)), 0x4300u);
    EXPECT_EQ(queueError, 0);   // no disk queue
    // The call above took the reported word with it, so a second call finds nothing.
    EXPECT_EQ(SM_error(&queueError), 0);
    // The host's retry with the smaller request fails the same way.
    SmOpenRecord retry = record(4, 16, 0x4000);
    EXPECT_EQ(SM_open(&retry), 0);
    EXPECT_EQ(static_cast<uint32_t>(SM_error(&queueError)), 0x4300u);
    EXPECT_EQ(SM_open(nullptr), 0);
    EXPECT_EQ(static_cast<uint32_t>(SM_error(&queueError)), 0x4300u);
}

TEST_F(EngineInterface, OpenSettlesTheRecordAndWritesItBack) {
    // The first three fields are the request, the wb fields what the open writes back. Bytes are
    // cut down to a multiple of 512: 0xC1FF becomes 0xC000. A byte count of zero or less becomes
    // 0x8000, and a buffer count of zero or less becomes eight per channel, so 16 channels give
    // 128. With no channels these defaults are not filled in, which is why the all-zero row stays
    // zero.
    struct Case { int16_t channels, fileBuffers; int32_t bufferBytes; int16_t wbChannels, wbFileBuffers; int32_t wbBytes; };
    const Case cases[] = {
        {16, 0, 1000, 16, 128, 512},         // buffers from channels, bytes to whole sectors
        {16, 3, 0x8000, 16, 3, 0x8000},      // 3 is written back; the engine raises it to 6
        {16, 48, 0, 16, 48, 0x8000},
        {16, 48, -7, 16, 48, 0x8000},
        {16, -1, 0xC1FF, 16, 128, 0xC000},
        {4, 16, 0x7FFFFFFF, 4, 16, 0x7FFFFE00},
        {2, 8, 100, 2, 8, 512},              // below one sector: one sector, never 0 bytes
        {100, 8, 4096, 64, 8, 4096},         // more channels than slots: clamped
        {-3, 8, 4096, 0, 8, 4096},           // no channels: the other fields are not used
        {0, 0, 0, 0, 0, 0},
    };
    // A driver must be there to load: an open that finds none leaves the record as it was, and
    // there would be nothing to compare.
    failingDriver();
    for (const Case& c : cases) {
        SmOpenRecord r = record(c.channels, c.fileBuffers, c.bufferBytes);
        // The pattern shows whether the write-back touches the reserved bytes; indexes 0 and 49
        // are checked below.
        std::memset(r.reserved, 0xCC, sizeof r.reserved);
        EXPECT_EQ(SM_open(&r), 0);
        // Copies: the packed fields may not be bound to references.
        const int16_t channels = r.channels, fileBuffers = r.fileBuffers;
        const int32_t bufferBytes = r.bufferBytes;
        EXPECT_EQ(channels, c.wbChannels) << c.channels << "/" << c.fileBuffers << "/" << c.bufferBytes;
        EXPECT_EQ(fileBuffers, c.wbFileBuffers) << c.channels << "/" << c.fileBuffers << "/" << c.bufferBytes;
        EXPECT_EQ(bufferBytes, c.wbBytes) << c.channels << "/" << c.fileBuffers << "/" << c.bufferBytes;
        EXPECT_EQ(r.reserved[0], 0xCC);
        EXPECT_EQ(r.reserved[49], 0xCC);
    }
}

TEST_F(EngineInterface, OpenRestartsTheTimeStampAndTheReferenceRecord) {
    int32_t hostClock = 5;
    SmReferenceRecord host{};
    host.hostClock = &hostClock;
    SM_set_reference(&host);
    // Gives the open a value it has to replace with -1.
    SM_setTimeStamp(1234);
    failingDriver();
    SmOpenRecord r = record(8, 0, 0);
    SM_open(&r);
    EXPECT_EQ(smEngine.timeStamp.load(), -1);
    // The engine writes into its own record again; the host's stays kept for the next open.
    EXPECT_EQ(smEngine.reference, &smEngine.defaultReference);
    EXPECT_EQ(smEngine.startPositionTarget, &smEngine.defaultReference.publishedPosition);
    // Reading 0 and not 5 proves that the clock pointer has moved off the host's word.
    EXPECT_EQ(*smEngine.hostClock, 0);
    EXPECT_EQ(smEngine.keptReference, &host);
}

// Raised bits wait in the pending word. mergePendingErrors moves them to the reported word and
// returns just the bits it moved, while the reported word gathers them until SM_error takes it.
TEST_F(EngineInterface, ErrorsMoveFromPendingToReportedAndAreHandedOutOnce) {
    int32_t queueError = 0;
    engineRaise(kSmErrorDiskRequest | kSmErrorDiskRead);
    EXPECT_EQ(mergePendingErrors(), 0x10010u);        // what a transport call returns
    engineRaise(kSmErrorSegmentPoolEmpty);
    EXPECT_EQ(mergePendingErrors(), 0x8u);
    EXPECT_EQ(mergePendingErrors(), 0u);              // nothing new: a transport call shows 0
    engineRaise(kSmErrorDriverHeld);
    // SM_error merges first, so the bit raised just above is included although no merge ran for
    // it: the whole word is 0x11018.
    EXPECT_EQ(static_cast<uint32_t>(SM_error(&queueError)), 0x10010u | 0x8u | 0x1000u);
    EXPECT_EQ(SM_error(&queueError), 0);
    engineRaise(kSmErrorDriverReset);
    EXPECT_EQ(static_cast<uint32_t>(SM_error(nullptr)), 0x800u);   // no queue word to write
}

TEST_F(EngineInterface, AFailedOpenReplacesTheReportedWordAndDropsOlderPendingBits) {
    int32_t queueError = 0;
    engineRaise(kSmErrorHalfOutOfStep);
    mergePendingErrors();                             // reported: 0x1
    engineRaise(kSmErrorSegmentPoolEmpty);            // pending: 0x8, cleared by the open
    EXPECT_EQ(SM_open(nullptr), 0);
    // Neither older bit survives; had both been kept, the word would be 0x4309.
    EXPECT_EQ(static_cast<uint32_t>(SM_error(&queueError)), 0x4300u);
}

// The period is blockSize * blocksPerHalf / sampleRateF in whole microseconds, rounded to nearest.
TEST_F(EngineInterface, BufferPeriodFollowsRateBlockSizeAndHalves) {
    smEngine.sampleRateF = 48000.0;
    smEngine.blockSize = 256;
    smEngine.blocksPerHalf = 2;
    updateBufferPeriod();
    EXPECT_EQ(smEngine.bufferPeriod, 10667);   // 512 samples at 48 kHz: 10666.67 us
    // The reciprocal is taken from the rounded period, not from 10666.67.
    EXPECT_DOUBLE_EQ(smEngine.bufferPeriodRecip, 1.0 / 10667);
    smEngine.blockSize = 0;
    updateBufferPeriod();
    EXPECT_EQ(smEngine.bufferPeriod, 0);
    // An empty block gives 0 here instead of a division by zero.
    EXPECT_EQ(smEngine.bufferPeriodRecip, 0.0);

    // A pending rate change makes SM_error work the period out again.
    smEngine.sampleRateF = 44100.0;
    smEngine.blockSize = 441;
    smEngine.blocksPerHalf = 1;
    engineRaise(kSmErrorRateChanged);
    int32_t queueError = 0;
    EXPECT_EQ(static_cast<uint32_t>(SM_error(&queueError)), 0x8000u);
    // 441 samples at 44.1 kHz last 10 ms. The period was 0 after the step above, so this value can
    // only come from SM_error.
    EXPECT_EQ(smEngine.bufferPeriod, 10000);
}

TEST_F(EngineInterface, CloseGivesEveryEngineBlockBack) {
    // The returned pointers are dropped on purpose: the blocks belong to the engine, and SM_close
    // is what frees them.
    engineAlloc(64);
    engineAlloc(10000);
    EXPECT_GE(blockCount(), 2);
    SM_close();
    EXPECT_EQ(blockCount(), 0);
    EXPECT_FALSE(smEngine.driverLoaded);
    EXPECT_STREQ(smEngine.driverName, "DRAV Multimedia Driver");   // no driver was loaded
}

TEST_F(EngineInterface, OpenDecidesTheVectorUnit) {
    // Starts from the opposite of the detected answer, so the check passes only if the open stores
    // the flag. It does so even when it then fails for want of a driver.
    vectorUnit.store(!detectVectorUnit());
    SM_open(nullptr);
    EXPECT_EQ(vectorUnit.load(), detectVectorUnit());
}

TEST_F(EngineInterface, SomeCallsWorkWhileClosed) {
    // Two calls in a row must give rising values below, which a real millisecond clock could not
    // promise.
    plat::VirtualClockScope clock;
    const double before = SM_getNanoSeconds();
    const double after = SM_getNanoSeconds();
    EXPECT_EQ(std::fmod(before, 1e6), 0.0);   // the millisecond clock in nanoseconds
    EXPECT_GT(after, before);

    SM_setTimeStamp(4410);
    EXPECT_EQ(smEngine.timeStamp.load(), 4410);
    SM_setTimeStamp(-1);
    EXPECT_EQ(smEngine.timeStamp.load(), -1);

    EXPECT_EQ(SM_enableMultiprocessing(1), -1);
    EXPECT_EQ(SM_getBlockSize(), 0);
    // With nothing to resume the call reports success, unlike the driver calls below that need a
    // driver.
    EXPECT_EQ(SM_resumeDRAVDriver(), 1);                 // not suspended
    EXPECT_EQ(SM_issueDravCommand(3, nullptr), -1000);   // no driver loaded
    EXPECT_EQ(SM_setDRAVDriver("DRAV Multimedia Driver", 0x99), 0);   // no driver registered
    // The window is stored although the switch failed.
    EXPECT_EQ(smEngine.driverWindow, 0x99);
    EXPECT_EQ(SM_setDRAVDriver(nullptr, 1), 0);
    EXPECT_EQ(SM_resetDRAVDriver(), 0);
    // The junk text shows that a failing call still writes an empty name and does not leave the
    // buffer alone.
    char name[32] = "junk";
    EXPECT_EQ(SM_getCurrentDRAVDriverName(name), 0);
    EXPECT_STREQ(name, "");
    char buffer[32];
    char* names[1] = {buffer};
    EXPECT_EQ(SM_getDRAVDriverNames(names, 1), 0);
    char text[124] = "junk";
    EXPECT_EQ(SM_getDRAVError(text), text);
    EXPECT_STREQ(text, "The DRAV Driver DRAV Multimedia Driver could not be loaded.");   // the driver host's text
    SM_SetTimetest(1);
    // With no master to receive it the flag is just kept; the next successful open passes it on.
    EXPECT_TRUE(smEngine.keptTimeTest);
}

TEST_F(EngineInterface, FileCacheOptionsTakeOnlyValuesInRange) {
    struct Case { int32_t mode, option, readMode, writeOption; };
    // The steps build on each other. A mode from 0 to 2 and an option of 0 or 1 are taken, and any
    // other value leaves that setting as it was. Each is judged alone: {-1, 0} keeps mode 2 but
    // sets the option to 0. The call returns 1 either way.
    const Case steps[] = {{2, 1, 2, 1}, {3, -1, 2, 1}, {-1, 0, 2, 0}, {0, 2, 0, 0}, {1, 1, 1, 1}};
    for (const Case& c : steps) {
        EXPECT_EQ(SM_setFileCacheOptions(c.mode, c.option), 1);
        EXPECT_EQ(smEngine.readMode, c.readMode) << c.mode;
        EXPECT_EQ(smEngine.writeOption, c.writeOption) << c.option;
    }
    SM_open(nullptr);
    SM_close();
    EXPECT_EQ(smEngine.readMode, 1);   // the settings survive a close
}

TEST_F(EngineInterface, SetReferenceInstallsAndKeepsTheHostRecord) {
    int32_t clockA = 100, clockB = 200;
    SmReferenceRecord a{}, b{};
    a.hostClock = &clockA;
    SM_set_reference(nullptr);
    // The reference is already null after reset(), so this shows only that a null record is
    // accepted and installs nothing.
    EXPECT_EQ(smEngine.reference, nullptr);
    SM_set_reference(&a);
    EXPECT_EQ(smEngine.reference, &a);
    EXPECT_EQ(smEngine.keptReference, &a);
    EXPECT_EQ(smEngine.hostClock, &clockA);
    // The targets are addresses inside the host's record, not copies, so the record has to outlive
    // its installation.
    EXPECT_EQ(smEngine.startClockTarget, &a.clockAtPosition);
    EXPECT_EQ(smEngine.startPositionTarget, &a.publishedPosition);
    // A record without a clock keeps reading the previous clock word.
    SM_set_reference(&b);
    EXPECT_EQ(smEngine.reference, &b);
    EXPECT_EQ(smEngine.hostClock, &clockA);
    EXPECT_EQ(smEngine.startPositionTarget, &b.publishedPosition);
    b.hostClock = &clockB;
    // The engine holds its own copy of the clock pointer, so a changed hostClock takes effect only
    // when the record is set again.
    SM_set_reference(&b);
    EXPECT_EQ(smEngine.hostClock, &clockB);
}

TEST_F(EngineInterface, CallsNeedingAnOpenEngineRefuseWhileClosed) {
    int32_t in = 11, out = 12;
    // The table holds the calls that refuse with an int32_t 0; those with another return type or
    // refusal value are checked after it. std::function is needed because the SM_getLatencies
    // entry captures in and out.
    const std::pair<const char*, std::function<int32_t()>> calls[] = {
        {"SM_start", [] { return SM_start(); }},
        {"SM_startAt", [] { return SM_startAt(1e9); }},
        {"SM_firstReadsReady", [] { return SM_firstReadsReady(); }},
        {"SM_stop", [] { return SM_stop(); }},
        {"SM_posit", [] { return SM_posit(1000); }},
        {"SM_getPosition", [] { return SM_getPosition(); }},
        {"SM_record", [] { return SM_record(1, 0xFFFFFFFF); }},
        {"SM_record_enable", [] { return SM_record_enable(1, 0); }},
        {"SM_monitor", [] { return SM_monitor(1, 0); }},
        {"SM_addChannels", [] { return SM_addChannels(4); }},
        {"SM_getNumChannels", [] { return SM_getNumChannels(); }},
        {"SM_setAudioPriority", [] { return SM_setAudioPriority(2); }},
        {"SM_install_feeder", [] { return SM_install_feeder(nullptr); }},
        {"SM_enableInputVu", [] { return SM_enableInputVu(0, 1); }},
        {"SM_makeClick", [] { return SM_makeClick(nullptr, nullptr, 6144, 6144); }},
        {"SM_setClockSource", [] { return SM_setClockSource(0); }},
        {"SM_setSampleRate", [] { return SM_setSampleRate(48000); }},
        {"SM_suspendDRAVDriver", [] { return SM_suspendDRAVDriver(); }},
        {"SM_callDRAVControlPanel", [] { return SM_callDRAVControlPanel(); }},
        {"SM_getLatencies", [&] { return SM_getLatencies(&in, &out); }},
        {"SM_setInsert", [] { return SM_setInsert(0, 0, nullptr); }},
        {"SM_get_vu", [] { return SM_get_vu(0); }},
        {"SM_set_recfile", [] { return SM_set_recfile("C:\\rec.wav", 0, 0); }},
        {"SM_scrubFeedStart", [] { return SM_scrubFeedStart(0, 0, nullptr); }},
        {"SM_processOffline", [] { return SM_processOffline(nullptr); }},
    };
    for (const auto& [name, call] : calls) EXPECT_EQ(call(), 0) << name;
    EXPECT_EQ(in, 11);   // nothing written
    EXPECT_EQ(out, 12);
    EXPECT_FALSE(smEngine.clickMade);
    // The refused record calls, one of them with all mask bits set, must not leave channels
    // enabled for a later open.
    EXPECT_FALSE(smEngine.recordEnable.any());

    EXPECT_EQ(SM_setAudioProcess(1, 0), nullptr);
    EXPECT_EQ(SM_getMasterBuffer(0), nullptr);
    EXPECT_EQ(SM_addExternalBus(nullptr), nullptr);
    EXPECT_EQ(SM_samplePosAtNanoSeconds(1e9), 0.0);
    EXPECT_EQ(SM_getOutputPort(0), -1);
    EXPECT_EQ(SM_getInputPort(0), -1);

    // The call clears the first word; the second is a guard that must keep its bits.
    uint32_t masks[2] = {0xFFFFFFFF, 0xFFFFFFFF};
    SM_recordTracks(1, masks);
    EXPECT_EQ(masks[0], 0u);
    EXPECT_EQ(masks[1], 0xFFFFFFFFu);

    char path[260];
    // Filled without a terminator, so the path can compare equal to the empty string only if the
    // call writes one. Unlike SM_getLatencies above, this refusal does clear its outputs.
    std::memset(path, 'x', sizeof path);
    int32_t startOffset = 99;
    EXPECT_EQ(SM_get_recfile(path, &startOffset, 0), 0);
    EXPECT_STREQ(path, "");
    EXPECT_EQ(startOffset, 0);

    // Starting at 1 makes the zeros written by the closed engine visible.
    float audioLoad = 1.0f, diskLoad = 1.0f;
    EXPECT_EQ(SM_GetActivity(&audioLoad, &diskLoad), 0);
    EXPECT_EQ(audioLoad, 0.0f);
    EXPECT_EQ(diskLoad, 0.0f);
}

}  // namespace
