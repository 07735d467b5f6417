#include <vector>

#include "platform/media/midi/midi.h"
#include "realtime/keld32/devices.h"
#include "realtime/keld32/mmc.h"
#include "realtime/keld32/tests/keld_fixture.h"

namespace {

using keld_test::KeldTest;
namespace mt = plat::midi::test;
using Bytes = std::vector<uint8_t>;

const Bytes kReset{0xF0, 0x7F, 0x7F, 0x06, 0x0D, 0xF7};
const Bytes kRecordMode{0xF0, 0x7F, 0x7F, 0x06, 0x40, 0x03, 0x4C, 0x01, 0x01, 0xF7};
const Bytes kGeneratorSetup{0xF0, 0x7F, 0x7F, 0x06, 0x40, 0x05, 0x5C, 0x03, 0x00, 0x01, 0x00, 0xF7};
const Bytes kChaseOn{0xF0, 0x7F, 0x7F, 0x06, 0x4B, 0x01, 0x02, 0xF7};
const Bytes kChaseOff{0xF0, 0x7F, 0x7F, 0x06, 0x4B, 0x01, 0x00, 0xF7};
const Bytes kDeferredPlay{0xF0, 0x7F, 0x7F, 0x06, 0x03, 0xF7};
const Bytes kStop{0xF0, 0x7F, 0x7F, 0x06, 0x01, 0xF7};
const Bytes kStrobe{0xF0, 0x7F, 0x7F, 0x06, 0x06, 0xF7};
const Bytes kExit{0xF0, 0x7F, 0x7F, 0x06, 0x07, 0xF7};
Bytes time_standard(uint8_t tt) { return {0xF0, 0x7F, 0x7F, 0x06, 0x40, 0x03, 0x45, 0x01, tt, 0xF7}; }

// A tape machine on output device 0, its time code coming in on input device 0.
class MmcTest : public KeldTest {
protected:
    void SetUp() override
    {
        KeldTest::SetUp();
        plat::midi::OutCaps out;
        out.name = "Tape";
        plat::midi::InCaps in;
        in.name = "Tape Code";
        keld::forget_midi_devices();
        mt::set_devices({out}, {in});
        keld::list_midi_devices();
        ASSERT_EQ(keld::device_driver_count(), 2);
        outSlot_ = keld::device_driver(0)->slot;
        inSlot_ = keld::device_driver(1)->slot;
        mmc_ = keld::mmc_driver();
    }
    void TearDown() override
    {
        if (keld::mmc_state().active) enable(0);
        keld::forget_midi_devices();
        KeldTest::TearDown();
    }
    // Chooses the machine as the time-code sync source, or none.
    intptr_t enable(int16_t on, int16_t inPort = 0) { return TM(25, -1, on != 0 ? mmc_->slot : 0, 0, 0, 0, inSlot_, inPort, outSlot_, 0); }
    // The messages sent to the machine since the last call.
    std::vector<Bytes> sent()
    {
        run_ms(3);
        std::vector<Bytes> out;
        for (auto& s : mt::captured(0)) out.push_back(s.bytes);
        mt::clear_captured(0);
        return out;
    }
    IomPort* time_code_input() { return &keld::device_driver(1)->ports[0]; }
    static void notify(int32_t item, int32_t value) { MEM(2, 0, 124, item, value); }

    IomDriver* mmc_ = nullptr;
    int16_t outSlot_ = 0, inSlot_ = 0;
};

TEST_F(MmcTest, EnablingSetsTheMachineUpAndTakesTheTransport)
{
    EXPECT_EQ(enable(1, 5), -1);   // no such input
    EXPECT_FALSE(keld::mmc_state().active);
    EXPECT_EQ(enable(1), 0);
    EXPECT_TRUE(keld::mmc_state().active);
    EXPECT_EQ(time_code_input()->timecodeReceiver, 1);
    // Adding its task locates the clock where it stands, and so the machine (not below 0).
    const Bytes locateZero{0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, 0x20, 0, 0, 0, 0x00, 0xF7};
    EXPECT_EQ(sent(),
              (std::vector<Bytes>{kReset, kRecordMode, kGeneratorSetup, time_standard(0x20), locateZero, kChaseOn}));
    // Play and continue start the machine and leave the clock waiting for its time code.
    EXPECT_EQ(TM(0), 0);
    EXPECT_EQ(rec().running, 0);
    EXPECT_EQ(TM(2), 0);
    EXPECT_EQ(rec().running, 0);
    EXPECT_EQ(sent(), (std::vector<Bytes>{kDeferredPlay, kDeferredPlay}));
    TM(1);
    EXPECT_EQ(sent(), (std::vector<Bytes>{kStop}));
    EXPECT_EQ(enable(0), 0);
    EXPECT_FALSE(keld::mmc_state().active);
    EXPECT_EQ(time_code_input()->timecodeReceiver, 0);
    const auto off = sent();
    ASSERT_FALSE(off.empty());
    EXPECT_EQ(off.back(), kChaseOff);
    // The transport is the clock's own again.
    EXPECT_EQ(TM(0), 0);
    run_ms(20);
    EXPECT_NE(rec().running, 0);
    TM(1);
}

TEST_F(MmcTest, TheTimeStandardFollowsTheFrameType)
{
    ASSERT_EQ(enable(1), 0);
    sent();
    struct Case {
        int16_t type;
        uint8_t tt;
    };
    // The new type locates the clock again, which locates the machine (to 0, three seconds
    // before the song start) in the standard it has until the drivers are told the type.
    uint8_t before = 0x20;
    for (const Case c : {Case{3, 0x40}, Case{2, 0x60}, Case{1, 0x20}, Case{0, 0x00}}) {
        TM(24, c.type);
        const Bytes locateZero{0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, before, 0, 0, 0, 0x00, 0xF7};
        EXPECT_EQ(sent(), (std::vector<Bytes>{locateZero, time_standard(c.tt)})) << c.type;
        before = c.tt;
    }
}

TEST_F(MmcTest, ArmingATrackSendsItsByteAndBit)
{
    ASSERT_EQ(enable(1), 0);
    sent();
    struct Case {
        int32_t track;
        uint8_t byte, mask;
    };
    for (const Case c : {Case{0, 0, 0x20}, Case{1, 0, 0x40}, Case{2, 1, 0x01}, Case{8, 1, 0x40}, Case{9, 2, 0x01}}) {
        notify(2, c.track);
        notify(3, c.track);
        EXPECT_EQ(sent(), (std::vector<Bytes>{{0xF0, 0x7F, 0x7F, 0x06, 0x41, 0x04, 0x4F, c.byte, c.mask, c.mask, 0xF7},
                                              {0xF0, 0x7F, 0x7F, 0x06, 0x41, 0x04, 0x4F, c.byte, c.mask, 0x00, 0xF7}}))
            << c.track;
    }
}

TEST_F(MmcTest, LocatingTheClockLocatesTheMachineThreeSecondsEarlier)
{
    ASSERT_EQ(enable(1), 0);
    sent();
    TM(3, 0x80000000 | (2000 * 10));   // a time: 10 s at 25 fps
    const auto s = keld::mmc_state();
    EXPECT_EQ(s.locateDistance, 25 * 240);
    EXPECT_EQ(s.locateTarget[1], 0);
    EXPECT_EQ(s.locateTarget[2], 7);
    EXPECT_EQ(s.locateTarget[3], 0);
    const auto out = sent();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), (Bytes{0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, 0x20, 0, 7, 0, 0x00, 0xF7}));
}

TEST_F(MmcTest, TheRecordStrobeGoesOutAtThePunchInWithinAFrame)
{
    rec().prerollMs = 0;
    ASSERT_EQ(enable(1), 0);
    // Left locator at bar 3 (four seconds at 120 bpm); the strobe leads by 30 ms.
    TM(5, 3072, 6144);
    const int32_t leftTime = keld::ticks_to_time(3072);
    notify(4, 1);   // punch-in enabled: pending
    auto state = keld::mmc_state();
    EXPECT_TRUE(state.punchInPending);
    EXPECT_EQ(state.strobeLead, 60);
    EXPECT_EQ(state.punchInTime, leftTime - 60);
    sent();
    // Let the clock run as the chase would (the machine's time code is not simulated here).
    auto* cell = static_cast<TransportHookFn*>(keld::service(kServiceTransportHook));
    const TransportHookFn hook = *cell;
    *cell = [](int32_t, int32_t) { return 1; };
    TM(0);
    *cell = hook;
    int32_t strobeAt = -1;
    for (int i = 0; i < 5000 && strobeAt < 0; ++i) {
        run_ms(1);
        for (auto& m : mt::captured(0))
            if (m.bytes == kStrobe) strobeAt = rec().time;
    }
    ASSERT_GE(strobeAt, 0) << rec().time << " running " << rec().running << " pending "
                           << keld::mmc_state().punchInPending << " in " << keld::mmc_state().punchInTime;
    EXPECT_GE(strobeAt, state.punchInTime);
    EXPECT_LT(strobeAt - state.punchInTime, 80);
    EXPECT_TRUE(keld::mmc_state().recording);
    EXPECT_FALSE(keld::mmc_state().punchInPending);
    mt::clear_captured(0);
    // Recording ends by the program's record command while running.
    notify(1, 0);
    EXPECT_EQ(sent(), (std::vector<Bytes>{kExit}));
    EXPECT_FALSE(keld::mmc_state().recording);
}

TEST_F(MmcTest, RecordWhileStoppedAndACycleJumpRelocateTheMachineAndPlay)
{
    ASSERT_EQ(enable(1), 0);
    TM(5, 3072, 6144);   // left locator at 4 s
    sent();
    // 4 s + the preroll of 0.5 s - the locate distance of 3 s: 0:00:01:12 at 25 fps.
    const Bytes locate{0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, 0x20, 0, 1, 12, 0x00, 0xF7};
    notify(1, 1);
    EXPECT_EQ(rec().position, 3072);   // the clock stands at the left locator
    EXPECT_EQ(rec().running, 0);
    auto state = keld::mmc_state();
    EXPECT_TRUE(state.armed);
    EXPECT_TRUE(state.punchInPending);
    notify(4, 0);   // punch-in off while armed: the armed take still punches in
    EXPECT_TRUE(keld::mmc_state().punchInPending);
    auto out = sent();
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(std::vector<Bytes>(out.end() - 3, out.end()), (std::vector<Bytes>{kStop, locate, kDeferredPlay}));
    // A cycle jump refuses the clock's own jump and sends the machine back to the left locator.
    auto hook = *static_cast<TransportHookFn*>(keld::service(kServiceTransportHook));
    EXPECT_EQ(hook(3, 3072), 0);
    EXPECT_EQ(sent(), (std::vector<Bytes>{kStop, locate, kDeferredPlay}));
    EXPECT_FALSE(keld::mmc_state().armed);
    EXPECT_EQ(hook(9, 0), -1);
}

TEST(MmcSmpte, DropFrameNumberingSkipsTwoNumbersEachMinuteButTheTenth)
{
    struct Case {
        int32_t frames;
        int16_t type;
        bool drop;
        keld::SmpteTime expected;
    };
    for (const Case c : {Case{1799, 3, true, {0, 0, 59, 29}}, Case{1800, 3, true, {0, 1, 0, 2}},
                         Case{17982, 3, true, {0, 10, 0, 0}}, Case{1800, 2, false, {0, 1, 0, 0}},
                         Case{25 * 3600, 1, false, {1, 0, 0, 0}}, Case{24 * 61 + 5, 0, false, {0, 1, 1, 5}},
                         Case{25 * 3600 * 25 + 26, 1, false, {1, 0, 1, 1}},   // past a day: hours wrap
                         Case{107892 * 24 + 1800, 3, true, {0, 1, 0, 2}}}) {
        const keld::SmpteTime s = keld::mmc_smpte_of(c.frames * 80, c.type, c.drop);
        EXPECT_EQ(s.hours, c.expected.hours) << c.frames;
        EXPECT_EQ(s.minutes, c.expected.minutes) << c.frames;
        EXPECT_EQ(s.seconds, c.expected.seconds) << c.frames;
        EXPECT_EQ(s.frames, c.expected.frames) << c.frames;
    }
}

}  // namespace
