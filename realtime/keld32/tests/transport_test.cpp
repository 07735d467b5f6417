// Transport: play, stop, continue, locate, wind, cycle, count-in, tempo and tempo map, and
// the MIDI clock bytes that go with them, on the virtual clock at 25 fps and 120 bpm.

#include "realtime/keld32/tests/keld_fixture.h"
#include "realtime/keld32/timing.h"

namespace {

using namespace keld_test;

TempoMapRecord tempo_record(int32_t position, int32_t tempo)
{
    return {position, {static_cast<uint8_t>(tempo), static_cast<uint8_t>(tempo >> 8), static_cast<uint8_t>(tempo >> 16)},
            kMapTempo};
}
TempoMapRecord signature_record(int32_t position, uint8_t numerator, uint8_t denominator)
{
    return {position, {denominator, numerator, 0}, kMapSignature};
}
constexpr TempoMapRecord kEnd{kMapEndPosition, {0, 0, 0}, 0};

// A driver of the test whose two outputs keep what is sent to them.
struct CaptureDriver {
    IomDriver driver{};
    IomPort ports[2]{};
    uint8_t in[2][64]{};
    uint8_t out[2][256]{};
    CaptureDriver()
    {
        driver.ports = ports;
        driver.id = 77;
        driver.hasPorts = 1;
        driver.inputs = 2;
        driver.outputs = 2;
        std::strcpy(driver.name, "Capture");
        for (int i = 0; i < 2; ++i) {
            ports[i].inStart = in[i];
            ports[i].inEnd = in[i] + sizeof in[i];
            ports[i].outStart = out[i];
            ports[i].outEnd = out[i] + sizeof out[i];
        }
    }
    std::vector<uint8_t> take(int port)
    {
        std::vector<uint8_t> bytes;
        for (int32_t b; (b = keld::next_output_byte(&ports[port])) >= 0;) bytes.push_back(static_cast<uint8_t>(b));
        return bytes;
    }
};

class TransportTest : public KeldTest {
protected:
    void TearDown() override
    {
        TM(1);
        TM(29, 0, 0, 0);
        TM(27, -2);
        TM(7, 0);
        if (capture_registered_) IOM(27, &capture_.driver);
        KeldTest::TearDown();
    }
    int16_t capture_slot()
    {
        if (!capture_registered_) {
            EXPECT_EQ(IOM(20, &capture_.driver), 0);
            capture_registered_ = true;
        }
        return capture_.driver.slot;
    }
    CaptureDriver capture_;
    bool capture_registered_ = false;
};

TEST_F(TransportTest, PlayStopAndContinueMoveTimeAndPositionAtTheTempo)
{
    ASSERT_EQ(TM(0), 0);
    EXPECT_EQ(TM(0), -1);   // already running
    run_ms(1000);
    TM(1);
    // One second at 25 fps is 2000 subframes; at 120 bpm, 768 ticks.
    EXPECT_NEAR(rec().time, 2000, 4);
    EXPECT_NEAR(rec().position, 768, 2);
    EXPECT_EQ(TM(35, 8, 1), rec().time | kRealTimeBit);
    const int32_t stopped = rec().position;
    run_ms(200);
    EXPECT_EQ(rec().position, stopped);
    ASSERT_EQ(TM(2), 0);
    run_ms(500);
    TM(1);
    EXPECT_NEAR(rec().position, stopped + 384, 2);
    // Going to marker 8 locates by its time.
    const int32_t marker = static_cast<int32_t>(TM(35, 8, 1));
    TM(3, 0);
    ASSERT_EQ(TM(35, 8, 0), 0);
    EXPECT_NEAR(rec().time, marker & 0x7FFFFFFF, 2);   // by way of the position in ticks
    EXPECT_EQ(rec().running, 0);
}

TEST_F(TransportTest, LocateWhileRunningLeavesTheClockStoppedAndWindsStopAtZero)
{
    TM(0);
    run_ms(100);
    TM(3, 3072);
    EXPECT_EQ(rec().running, 0);
    EXPECT_EQ(rec().position, 3072);
    EXPECT_EQ(rec().time, 8000);   // 3072 ticks at 120 bpm and 25 fps
    EXPECT_EQ(rec().barIndex, 2);
    TM(9, 0);
    EXPECT_EQ(rec().position, 3072 + 384);
    TM(3, kRealTimeBit | 3000);
    EXPECT_EQ(rec().time, 3000);
    TM(10, kRealTimeBit | 5000);
    EXPECT_EQ(rec().time, 0);
    EXPECT_EQ(rec().position, 0);
    TM(10, 100);
    EXPECT_EQ(rec().position, 0);
    EXPECT_EQ(TM(34, 1, 0), -1);
    EXPECT_EQ(TM(35, 9, 1), -1);
}

TEST_F(TransportTest, CycleJumpsBackToTheLeftLocatorAndKeepsTheSongTimeTotal)
{
    TM(5, 384, 1536);
    TM(7, 1);
    TM(3, 1536);
    TM(2);   // at the right locator: starts one tick after it
    EXPECT_EQ(rec().position, 1537);
    TM(1);
    TM(3, 384);
    TM(2);
    run_ms(2500);   // 1920 ticks: more than one cycle of 1152
    TM(1);
    EXPECT_GE(rec().position, 384);
    EXPECT_LE(rec().position, 1536);
    // The accumulator grows by the cycle's length in time (3000) at every jump, so that song
    // time keeps its total: time within the cycle plus the accumulator.
    EXPECT_GE(int32_t{rec().cycleSyncTime}, 3000);
    EXPECT_NEAR(rec().time + rec().cycleSyncTime, 1000 + 5000, 12);
}

TEST_F(TransportTest, ASameLeftLocatorDoesNotRebuildTheSnapshot)
{
    static int g_locator_calls = 0;
    g_locator_calls = 0;
    TmTask task{};
    task.locators = [](int32_t, int32_t) { ++g_locator_calls; };
    task.priority = 1;
    task.divider = 1;
    const auto id = TM(32, &task, 3);
    TM(7, 1);
    const int built = g_locator_calls;
    TM(5, 768, 3072);
    EXPECT_EQ(g_locator_calls, built + 1);
    TM(5, 768, 4608);
    EXPECT_EQ(g_locator_calls, built + 1);
    TM(5, 0, 4608);
    EXPECT_EQ(g_locator_calls, built + 2);
    TM(33, static_cast<int>(id));
}

TEST_F(TransportTest, CountInPlaysItsBarsAtTheWorkingTempoThenStarts)
{
    TM(3, 0);
    ASSERT_EQ(TM(8, 0, 0, 0), 0);   // no bars: play starts at the first idle tick
    run_ms(3);   // the lower library's clock word runs up to a millisecond behind
    EXPECT_EQ(rec().running, 1);
    EXPECT_EQ(TM(8, 0, 1, 0), -1);   // refused while running
    TM(1);
    TM(3, 0);
    notices().clear();
    ASSERT_EQ(TM(8, 240000, 1, 0x0304), 0);   // one bar of 3/4 at 240 bpm: 0.75 s
    ASSERT_FALSE(notices().empty());
    EXPECT_EQ(notices()[0].code, 8);
    EXPECT_EQ(notices()[0].b, 0x03040001);
    run_ms(700);
    EXPECT_EQ(rec().running, 0);
    run_ms(100);
    EXPECT_EQ(rec().running, 1);
}

TEST_F(TransportTest, TheTempoMapChangesTempoAndSignatureOnTheWay)
{
    // 120 bpm, then 60 bpm at bar 2; 4/4, then 7/8 at bar 3.
    TempoMapRecord map[] = {tempo_record(0, 120000), signature_record(0, 4, 4), tempo_record(1536, 60000),
                            signature_record(3072, 7, 8), kEnd};
    ASSERT_EQ(TM(27, map), 0);
    EXPECT_EQ(keld::ticks_to_time(1536), 4000);
    EXPECT_EQ(keld::ticks_to_time(3072), 4000 + 8000);
    EXPECT_EQ(keld::time_to_ticks(12000), 3072);
    EXPECT_EQ(keld::time_to_ticks(6000), 1536 + 384);
    // Continued from the cache, a conversion gives the walk's result.
    keld::empty_conversion_cache();
    const int32_t fresh = keld::ticks_to_time(5000);
    keld::ticks_to_time(2000);
    EXPECT_EQ(keld::ticks_to_time(5000), fresh);
    TM(3, 3072 + 10);
    EXPECT_EQ(rec().numerator, 7);
    EXPECT_EQ(rec().ticksPerBeat, 192);
    EXPECT_EQ(rec().tempo, 60000);
    // Playing across the records applies them.
    TM(3, 1536 - 192);
    TM(2);
    run_ms(5000);   // 192 ticks at 120 bpm, then 1824 at 60
    TM(1);
    EXPECT_NEAR(rec().position, 1536 + 1824, 4);
    EXPECT_EQ(rec().tempo, 60000);
    EXPECT_EQ(rec().numerator, 7);
    EXPECT_EQ(rec().denominator, 8);
    // The fixed tempo again.
    ASSERT_EQ(TM(27, 0), 0);
    EXPECT_EQ(rec().tempoMapActive, 0);
    TM(26, 120000);
    EXPECT_EQ(keld::ticks_to_time(3072), 8000);
    EXPECT_EQ(TM(26, 0), -1);
    EXPECT_EQ(TM(26, 1000001), -1);
}

TEST_F(TransportTest, MidiClockOutputSendsStartClocksPointerAndStop)
{
    const int16_t slot = capture_slot();
    EXPECT_EQ(TM(29, slot, 5, 1), -2);
    ASSERT_EQ(TM(29, slot, 0, 1), 0);
    capture_.take(0);
    TM(0);
    run_ms(125);   // a quarter note at 120 bpm is 500 ms: 6 clocks in 125 ms
    TM(1);
    std::vector<uint8_t> sent = capture_.take(0);
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent.front(), 0xFA);
    EXPECT_EQ(sent.back(), 0xFC);
    const auto clocks = std::count(sent.begin(), sent.end(), 0xF8);
    EXPECT_GE(clocks, 6);
    EXPECT_LE(clocks, 7);
    TM(3, 1000);   // rounded down to 960: pointer 10
    sent = capture_.take(0);
    EXPECT_EQ(sent, (std::vector<uint8_t>{0xF2, 10, 0}));
    EXPECT_EQ(rec().position, 960);
    TM(2);
    TM(1);
    sent = capture_.take(0);
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent.front(), 0xFB);
    EXPECT_EQ(sent.back(), 0xFC);
}

}  // namespace
