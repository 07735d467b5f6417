/*
 * Checks how the time-code reader turns a driver's code into a position, a lock and error flags.
 * Most tests bypass the driver: readingOn points the reader at the fixture's record, and each call
 * of half writes a position and flags there and runs one update. The first and last tests go
 * through a fake driver instead, to cover switching reading on and off and the path from driver
 * callbacks to the reader. Time is counted in halves of 1024 samples at 44100 Hz, so one second
 * runs out during the 44th half.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "drivers/common/drav_driver.h"
#include "engine/api/engine_state.h"
#include "engine/api/orbdll.h"
#include "engine/driver/driver_host.h"
#include "engine/driver/time_code.h"
#include "engine/master/master_processor.h"
#include "engine/tests/fake_engine_parts.h"

namespace {

using engine_test::fakeDrivers;

// As the fake driver's extended answer this makes SM_setDRAVTimeCodeRead(…, 1) succeed; an answer
// of 0 makes it return 0.
constexpr int32_t kYes = 0x3F4847A0;

// The reader over a fake driver "Fake" of 1024 frames per half at 44.1 kHz, fed from `code`.
class TimeCode : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    // Also called between the cases of a loop, so that no lock, run length or pending error
    // carries over. The driver and engine are closed before the fake parts they use are reset.
    void reset() {
        closeDriver();
        SM_close();
        engine_test::resetFakeParts();
        smEngine.sampleRate = 44100;
        smEngine.pendingErrors.store(0);
        code = DravTimeCode{};
    }
    void loadDriver(int32_t extendedAnswer) {
        engine_test::announceFakeDrivers({"Fake"});
        fakeDrivers.specs["Fake"].preferred = 1024;
        fakeDrivers.specs["Fake"].extendedAnswer = extendedAnswer;
        ASSERT_EQ(switchDriver("Fake", nullptr, 0), 1);
        ASSERT_EQ(smDriverHost.framesPerHalf, 1024);
    }
    // Counts the log entries for one selector: 1 goes with switching reading on, 2 with switching
    // it off.
    static int32_t extendedCalls(int32_t selector) {
        const std::string entry = "extendedCall " + std::to_string(selector);
        return static_cast<int32_t>(std::count(fakeDrivers.log.begin(), fakeDrivers.log.end(), entry));
    }
    // Reading on with `offset`, as if the driver said yes, without a driver.
    void readingOn(int32_t offset) {
        smTimeCode.enabled = true;
        smTimeCode.offset = offset;
        smDriverHost.framesPerHalf = 1024;
        setTimeCodePointer(&code);
    }
    // One half whose code stands at `position` with `flags`.
    void half(int64_t position, uint32_t flags = 0x1) {
        // The record holds the position as two unsigned words: 2^32 + 7 becomes high 1, low 7.
        code.positionHigh = static_cast<uint32_t>(position >> 32);
        code.positionLow = static_cast<uint32_t>(position);
        code.flags = flags;
        updateTimeCode();
    }
    // Reads and clears in one step, so each check sees only the errors raised since the one
    // before.
    static uint32_t takeErrors() { return smEngine.pendingErrors.exchange(0); }

    DravTimeCode code{};
};

TEST_F(TimeCode, SwitchingAsksTheDriverAndKeepsAPositiveOffsetEvenWhenRefused) {
    loadDriver(0);
    EXPECT_EQ(SM_setDRAVTimeCodeRead(500, 1), 0);
    EXPECT_EQ(extendedCalls(1), 1);
    EXPECT_FALSE(timeCodeReadingOn());
    EXPECT_EQ(smTimeCode.offset, 500);
    // Off while off: nothing to ask; a negative or zero offset keeps the stored one.
    EXPECT_EQ(SM_setDRAVTimeCodeRead(-1, 0), 1);
    EXPECT_EQ(SM_setDRAVTimeCodeRead(0, 0), 1);
    EXPECT_EQ(extendedCalls(2), 0);
    EXPECT_EQ(smTimeCode.offset, 500);

    fakeDrivers.specs["Fake"].extendedAnswer = kYes;
    EXPECT_EQ(SM_setDRAVTimeCodeRead(700, 1), 1);
    EXPECT_TRUE(timeCodeReadingOn());
    EXPECT_EQ(SM_setDRAVTimeCodeRead(0, 1), 1);
    // Two requests, the refused one and the accepted one; switching on while already on does not
    // ask the driver again.
    EXPECT_EQ(extendedCalls(1), 2);
    EXPECT_EQ(smTimeCode.offset, 700);

    // Switching off resets the lock; reopening the driver switches reading off.
    smTimeCode.locked = true;
    smTimeCode.runLength = 5000;
    EXPECT_EQ(SM_setDRAVTimeCodeRead(0, 0), 1);
    EXPECT_FALSE(timeCodeReadingOn());
    EXPECT_FALSE(smTimeCode.locked);
    EXPECT_EQ(smTimeCode.runLength, 0);
    EXPECT_EQ(smTimeCode.freewheel, 44100);
    ASSERT_EQ(SM_setDRAVTimeCodeRead(0, 1), 1);
    closeDriver();
    ASSERT_EQ(switchDriver("Fake", nullptr, 0), 1);
    EXPECT_FALSE(timeCodeReadingOn());
    // One of these belongs to the explicit switch-off above, the other to closing and reopening
    // the driver with reading on.
    EXPECT_EQ(extendedCalls(2), 2);
}

TEST_F(TimeCode, PositionIsTheDriversSamplesLessTheOffsetOnlyWhileValid) {
    struct Case { int64_t position; uint32_t flags; int32_t offset; int32_t expected; };
    const Case cases[] = {
        {5000, 0x1, 0, 5000},
        {5000, 0x1, 1200, 3800},
        {5000, 0x2, 1200, 0},           // comparable but not valid: no offset either
        {5000, 0x0, 1200, 0},
        {5000, 0x10, 300, 0},
        {(int64_t{1} << 32) + 7, 0x1, 0, 7},   // both words; the answer keeps the low 32 bits
        {100, 0x1, 1000, -900},
    };
    // For the valid cases the offset is simply subtracted: 5000 - 1200 = 3800, and 100 - 1000 =
    // -900 shows that the result may go negative.
    for (const Case& c : cases) {
        reset();
        readingOn(c.offset);
        half(c.position, c.flags);
        EXPECT_EQ(SM_getDRAVTimeCode(), c.expected) << c.position << " flags " << c.flags;
    }
    // The position is taken once per half: a changed record shows at the next update.
    reset();
    readingOn(0);
    half(5000);
    code.positionLow = 9000;
    EXPECT_EQ(SM_getDRAVTimeCode(), 5000);
    updateTimeCode();
    EXPECT_EQ(SM_getDRAVTimeCode(), 9000);
}

TEST_F(TimeCode, ACodeAdvancingOneHalfPerHalfLocksOnThe24thSuchHalfWhenNotBelowZero) {
    struct Case { int32_t offset; int64_t start; bool locks; };
    // At the 24th step the code has moved 24 * 1024 = 24576 samples. Starting from 30000 that is
    // 54576: less 20000 it is 34576 and may lock, less 100000 it is -45424 and may not.
    const Case cases[] = {{0, 10000, true}, {20000, 30000, true}, {100000, 30000, false}};
    for (const Case& c : cases) {
        reset();
        readingOn(c.offset);
        half(c.start);   // the first value is not in step with anything
        takeErrors();
        for (int32_t n = 1; n <= 23; ++n) half(c.start + 1024 * n);
        EXPECT_FALSE(smTimeCode.locked);
        EXPECT_EQ(takeErrors(), 0u);
        half(c.start + 1024 * 24);
        EXPECT_EQ(smTimeCode.locked, c.locks) << c.offset;
        EXPECT_EQ(takeErrors(), c.locks ? static_cast<uint32_t>(kSmErrorTimeCodeLocked) : 0u);
        if (!c.locks) EXPECT_EQ(smTimeCode.runLength, 23 * 1024);   // the step taken back
    }
    // A jump restarts the run.
    reset();
    readingOn(0);
    half(0);
    for (int32_t n = 1; n <= 20; ++n) half(1024 * n);
    // One sample too far is enough to break step, and the run then counts from this new position.
    half(1024 * 20 + 1);
    EXPECT_EQ(smTimeCode.runLength, 0);
    for (int32_t n = 1; n <= 23; ++n) half(1024 * 20 + 1 + 1024 * n);
    EXPECT_FALSE(smTimeCode.locked);
    half(1024 * 20 + 1 + 1024 * 24);
    EXPECT_TRUE(smTimeCode.locked);
}

TEST_F(TimeCode, OneSecondWithoutNewCodeSetsLostOnceAndTheNextValueClearsIt) {
    struct Case { uint32_t flags; bool counts; };
    const Case cases[] = {{0x1, true}, {0x10, true}, {0x11, true}, {0x2, false}, {0x0, false}};
    for (const Case& c : cases) {
        reset();
        readingOn(0);
        half(5000);
        takeErrors();
        // 43 halves are 44032 samples, the 44th passes 44100.
        for (int32_t n = 0; n < 43; ++n) half(5000, c.flags);
        EXPECT_FALSE(smTimeCode.lost);
        half(5000, c.flags);
        EXPECT_EQ(smTimeCode.lost, c.counts) << c.flags;
        EXPECT_EQ(takeErrors(), c.counts ? static_cast<uint32_t>(kSmErrorTimeCodeSilent) : 0u) << c.flags;
        // The error is raised on the change to lost, not on each silent half after it.
        for (int32_t n = 0; n < 100; ++n) half(5000, c.flags);
        EXPECT_EQ(takeErrors(), 0u) << c.flags;
        half(6000);
        EXPECT_FALSE(smTimeCode.lost);
        EXPECT_EQ(smTimeCode.lossCounter, 0u);
    }
}

TEST_F(TimeCode, ALockFreewheelsOneSecondThroughMissingOrJumpingCode) {
    // Leaves a fresh lock whose last code is start + 24 * 1024, with the lock's own error flag
    // already taken.
    auto lockAt = [this](int64_t start) {
        reset();
        readingOn(0);
        for (int32_t n = 0; n <= 24; ++n) half(start + 1024 * n);
        ASSERT_TRUE(smTimeCode.locked);
        takeErrors();
    };
    const int64_t end = 10000 + 1024 * 24;
    struct Case { const char* name; bool jump; };
    for (const Case c : {Case{"missing", false}, Case{"jumping", true}}) {
        lockAt(10000);
        // Neither kind of code is in step: "missing" repeats the last value, "jumping" moves by 3
        // samples instead of 1024.
        for (int32_t n = 1; n <= 43; ++n) half(c.jump ? 3 * n : end);
        EXPECT_TRUE(smTimeCode.locked) << c.name;
        // While freewheeling the reader advances by itself, one half at a time: 34576 + 43 * 1024
        // = 78608. That leaves 44100 - 44032 = 68 samples of budget, too few for the next half.
        EXPECT_EQ(smTimeCode.lastPosition, static_cast<double>(end + 43 * 1024)) << c.name;
        half(c.jump ? 999999 : end);
        EXPECT_FALSE(smTimeCode.locked) << c.name;
        // Equality with one flag also requires that the silence error is not raised alongside it.
        EXPECT_EQ(takeErrors(), static_cast<uint32_t>(kSmErrorTimeCodeLost)) << c.name;
        EXPECT_EQ(smTimeCode.freewheel, 44100);
        EXPECT_EQ(smTimeCode.runLength, 0);
    }
    // Code back in step restores the budget.
    lockAt(10000);
    for (int32_t n = 1; n <= 40; ++n) half(end);
    // 40 halves have used 40960 samples of the budget. This code stands exactly where freewheeling
    // would put the 41st half, so it counts as in step.
    half(end + 41 * 1024);
    EXPECT_EQ(smTimeCode.freewheel, 44100);
    EXPECT_TRUE(smTimeCode.locked);
}

TEST_F(TimeCode, TimedHalvesFeedTheReaderThroughTheMasterAndUntimedOnesNever) {
    loadDriver(kYes);
    ASSERT_NE(createMaster(), nullptr);
    ASSERT_EQ(SM_setDRAVTimeCodeRead(0, 1), 1);
    ASSERT_EQ(startDriver(), 1);
    masterSetActive(smEngine.master, true);
    // 60 halves are 61440 samples, more than a second, so the silence error would show if untimed
    // halves reached the reader.
    for (int32_t n = 0; n < 60; ++n) fakeDrivers.callbacks.bufferHalfReady(n & 1, 1);
    EXPECT_EQ(smTimeCode.timeCode, nullptr);
    EXPECT_EQ(takeErrors() & (kSmErrorTimeCodeLocked | kSmErrorTimeCodeSilent), 0u);
    DravTimeInfo info{};
    info.timeCode.flags = 0x1;
    // The first half sets the starting value and the next 24 are in step, just enough to lock at
    // 50000 + 24576 = 74576.
    for (int32_t n = 0; n <= 24; ++n) {
        info.positionLow = static_cast<uint32_t>(1024 * n);
        info.timeCode.positionLow = static_cast<uint32_t>(50000 + 1024 * n);
        fakeDrivers.callbacks.bufferHalfReadyTimed(&info, n & 1, 1);
    }
    EXPECT_EQ(smTimeCode.timeCode, &info.timeCode);
    EXPECT_TRUE(smTimeCode.locked);
    EXPECT_EQ(SM_getDRAVTimeCode(), 50000 + 1024 * 24);
    // The driver stops before the master that its halves feed is destroyed.
    stopDriver();
    destroyMaster(smEngine.master);
}

}  // namespace
