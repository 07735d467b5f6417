// Following and sending MIDI time code and MIDI clock, fed through the input parser of the
// extension's internal input and captured at a test driver's output, on the virtual clock.

#include <algorithm>
#include <random>

#include "realtime/keld32/tests/keld_fixture.h"
#include "realtime/keld32/timing.h"

namespace {

using namespace keld_test;

struct SyncCapture {
    IomDriver driver{};
    IomPort ports[1]{};
    uint8_t in[64]{};
    uint8_t out[1024]{};
    SyncCapture()
    {
        driver.ports = ports;
        driver.id = 78;
        driver.hasPorts = 1;
        driver.inputs = 1;
        driver.outputs = 1;
        std::strcpy(driver.name, "Sync capture");
        ports[0].inStart = in;
        ports[0].inEnd = in + sizeof in;
        ports[0].outStart = out;
        ports[0].outEnd = out + sizeof out;
    }
    std::vector<uint8_t> take()
    {
        std::vector<uint8_t> bytes;
        for (int32_t b; (b = keld::next_output_byte(&ports[0])) >= 0;) bytes.push_back(static_cast<uint8_t>(b));
        return bytes;
    }
};

class SyncTest : public KeldTest {
protected:
    void SetUp() override
    {
        KeldTest::SetUp();
        auto* keld = reinterpret_cast<IomDriver*>(IOM(23, -1, "KELD"));
        ASSERT_NE(keld, nullptr);
        slot_ = keld->slot;
        port_ = &keld->ports[0];
        feed(0xF7);   // ends whatever an earlier test left open on the shared input
    }
    void TearDown() override
    {
        TM(25, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        TM(28, 0, 0, 0);
        TM(1);
        run_ms(2);
        rec().followTimecodeRate = 0;
        rec().prerollMs = 500;
        TM(24, 1);
        if (capture_registered_) IOM(27, &capture_.driver);
        KeldTest::TearDown();
    }
    void follow_timecode() { ASSERT_EQ(TM(25, -1, 3, 0, 0, 0, slot_, 0, 0, 0), 0); }
    void follow_clock() { ASSERT_EQ(TM(25, 4, -1, 0, slot_, 0, 0, 0, 0, 0), 0); }
    void feed(uint8_t b)
    {
        rec().inputStamp = static_cast<int32_t>(plat::clock_ms());
        keld::feed_input_byte(port_, b);
    }
    // One frame pair of quarter frames for a frame number, 10 ms apart (25 fps); the hours
    // byte carries the rate bits.
    void frame_pair(int32_t frame, int fps = 25, uint8_t rate = 1)
    {
        const int32_t f = frame % fps, s = frame / fps % 60, m = frame / fps / 60 % 60, h = frame / fps / 3600;
        const uint8_t fields[4] = {static_cast<uint8_t>(f), static_cast<uint8_t>(s), static_cast<uint8_t>(m),
                                   static_cast<uint8_t>(h | rate << 5)};
        for (int piece = 0; piece < 8; ++piece) {
            const uint8_t v = fields[piece >> 1];
            feed(0xF1);
            feed(static_cast<uint8_t>(piece << 4 | ((piece & 1) == 0 ? v & 15 : v >> 4)));
            run_ms(10);
        }
    }
    int16_t capture_slot()
    {
        if (!capture_registered_) {
            EXPECT_EQ(IOM(20, &capture_.driver), 0);
            capture_registered_ = true;
        }
        return capture_.driver.slot;
    }
    int16_t slot_ = 0;
    IomPort* port_ = nullptr;
    SyncCapture capture_;
    bool capture_registered_ = false;
};

TEST_F(SyncTest, TimeCodeIsDetectedLockedChasedAndFollowedUntilItStops)
{
    // Refusals leave the choice cleared: a slot that is no time-code source, a missing input.
    EXPECT_EQ(TM(25, -1, 4, 0, 0, 0, slot_, 0, 0, 0), -1);
    EXPECT_EQ(TM(25, -1, 3, 0, 0, 0, slot_, 9, 0, 0), -1);
    EXPECT_EQ(rec().timecodeSyncSlot, 0);
    follow_timecode();
    EXPECT_EQ(rec().timecodeSyncSlot, 3);
    EXPECT_EQ(port_->timecodeReceiver, 1);
    int32_t frame = 250;   // 00:00:10:00
    for (int pair = 0; pair < 6; ++pair, frame += 2) frame_pair(frame);
    EXPECT_EQ(rec().timecodeRateCount, -2);   // the rate was detected
    EXPECT_EQ(rec().timecodeFrameType, 1);
    EXPECT_EQ(rec().lockedToTimecode, 1);
    // The extension located ahead of the incoming time: lead 500, preroll and 200 ms 1400.
    // The lock came with the end of the fifth pair (its time and the 160 of its pieces).
    EXPECT_EQ(rec().chaseLocateTime, (frame - 4) * 80 + 160 + 1900);
    EXPECT_EQ(rec().running, 0);
    for (int pair = 0; pair < 15; ++pair, frame += 2) frame_pair(frame);
    ASSERT_EQ(rec().running, 1);   // the chase start has come
    const int32_t before = rec().time;
    for (int pair = 0; pair < 12; ++pair, frame += 2) frame_pair(frame);
    EXPECT_NEAR(rec().time - before, 12 * 160, 40);
    EXPECT_EQ(rec().lockedToTimecode, 1);
    // Song time runs the preroll ahead of the incoming time.
    EXPECT_NEAR(rec().time, frame * 80 + 1000, 200);
    // No more time code: after the drop-out limit the sync is lost and the transport stops.
    run_ms(1200);
    EXPECT_EQ(rec().running, 0);
    EXPECT_EQ(rec().lockedToTimecode, 0);
}

TEST_F(SyncTest, OutOfOrderPiecesAndAStandingMasterAndADropFrameRate)
{
    follow_timecode();
    frame_pair(100);
    feed(0xF1);
    feed(0x10);
    feed(0xF1);
    feed(0x30);   // piece 3 after piece 1
    EXPECT_EQ(rec().timecodeDiscontinuity, 1);
    EXPECT_EQ(rec().ignoreNextFrame, 1);
    // The master stands still for 16 frame pairs: locate to the standing time.
    for (int i = 0; i < 18; ++i) frame_pair(500);
    run_ms(2);
    EXPECT_EQ(rec().timecodeStandsStill, 1);
    EXPECT_EQ(rec().time, 500 * 80);
    EXPECT_EQ(rec().running, 0);
    // 30 drop-frame code while the type is 25 and the rate is followed.
    rec().followTimecodeRate = 1;
    for (int32_t frame = 3000; frame < 3012; frame += 2) frame_pair(frame, 30, 2);
    EXPECT_EQ(rec().frameType, 3);
}

TEST_F(SyncTest, GarbageAndAbsurdClockRatesNeverHangTheTimer)
{
    follow_timecode();
    follow_clock();
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 500; ++i) feed(static_cast<uint8_t>(random()));
        run_ms(3);
    }
    // A thousand clocks in a millisecond after a start.
    feed(0xFA);
    run_ms(2);
    for (int i = 0; i < 1000; ++i) feed(0xF8);
    run_ms(1);
    for (int i = 0; i < 200; ++i) {
        feed(0xF8);
        run_ms(1);
    }
    EXPECT_LE(rec().tempo, 1000000);
    EXPECT_GE(rec().tempo, 1);
    feed(0xFC);
    run_ms(2);
    EXPECT_EQ(rec().running, 0);
    EXPECT_EQ(rec().followingClock, 0);
    // The transport still works.
    TM(25, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    TM(26, 120000);
    TM(0);
    run_ms(100);
    TM(1);
    EXPECT_NEAR(rec().position, 77, 2);
}

TEST_F(SyncTest, MidiClockSetsTheTempoAndHoldsThePositionBehindTheClocks)
{
    follow_clock();
    TM(3, 3000);
    feed(0xFA);
    run_ms(3);   // the lower library's clock word runs up to a millisecond behind
    EXPECT_EQ(rec().position, 0);   // the start located to 0
    int clocks = 0;
    // 48 clocks a second: 12 clocks in 250 ms (ten of 21 ms and two of 20 ms).
    auto send = [&](int count, const int* gaps, int gapCount) {
        for (int i = 0; i < count; ++i) {
            feed(0xF8);
            ++clocks;
            run_ms(static_cast<uint32_t>(gaps[i % gapCount]));
            EXPECT_LE(rec().position, clocks * 16);
        }
    };
    const int slow[12] = {21, 21, 21, 21, 21, 20, 21, 21, 21, 21, 21, 20};
    rec().tempo = 60000;
    send(13, slow, 12);
    EXPECT_EQ(rec().followingClock, 1);
    EXPECT_EQ(rec().tempo, 120000);
    const int fast[12] = {10, 11, 10, 11, 10, 11, 10, 11, 10, 11, 10, 10};
    send(36, fast, 12);
    EXPECT_EQ(rec().tempo, 240000);
    EXPECT_GE(rec().position, clocks * 16 - 40);
    feed(0xFC);
    run_ms(1);
    EXPECT_EQ(rec().running, 0);
    // A song position pointer of 4 with no preroll locates to 384.
    rec().prerollMs = 0;
    feed(0xF2);
    feed(4);
    feed(0);
    run_ms(1);
    EXPECT_EQ(rec().position, 384);
}

TEST_F(SyncTest, TimeCodeOutputSendsAFullMessageAndQuarterFramesWithTheRateBits)
{
    const int16_t slot = capture_slot();
    EXPECT_EQ(TM(28, slot, 3, 1), -2);
    ASSERT_EQ(TM(24, 3), 0);
    ASSERT_EQ(TM(28, slot, 0, 1), 0);
    capture_.take();
    TM(3, kRealTimeBit | 1800 * 80);   // 00:01:00:02 in drop-frame numbering
    EXPECT_EQ(capture_.take(), (std::vector<uint8_t>{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x40, 1, 0, 2, 0xF7}));
    TM(3, kRealTimeBit | 1800 * 80);   // the same time again: no second message
    EXPECT_TRUE(capture_.take().empty());
    TM(2);
    run_ms(100);   // 12 quarter frames at 30 fps
    TM(1);
    const std::vector<uint8_t> sent = capture_.take();
    std::vector<uint8_t> pieces;
    for (size_t i = 0; i + 1 < sent.size(); ++i)
        if (sent[i] == 0xF1) pieces.push_back(sent[i + 1]);
    ASSERT_GE(pieces.size(), 8u);
    const auto seven = std::find_if(pieces.begin(), pieces.end(), [](uint8_t d) { return d >> 4 == 7; });
    ASSERT_NE(seven, pieces.end());
    EXPECT_EQ(*seven & 0x06, 4);   // 30 drop-frame
    for (size_t i = 1; i < pieces.size(); ++i) EXPECT_EQ(pieces[i] >> 4, ((pieces[i - 1] >> 4) + 1) & 7);
}

}  // namespace
