/*
 * Checks the converter class both directly and through the shared tick functions: tempo changes,
 * bar counting, subframe rates, transport notifications and the cycle window. The fixture copies
 * the global time record before a test and puts it back afterwards, so a test may change the frame
 * type, locators and position. A test that needs a map calls use_tempo_map first; signatures are
 * then appended to that map in place.
 */
#include "audio/tests/audio_fixture.h"

#include <string>
#include <vector>

#include "realtime/keld32/time_record.h"
#include "sequencer/locate_cycle.h"

namespace {

class SongSampleTime : public AudioTest {
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        saved_ = time_record();
    }
    void TearDown() override
    {
        time_record() = saved_;
        AudioTest::TearDown();
    }
    // Signature changes written after the tempo map's records: (position, numerator, denominator).
    static void add_signatures(const std::vector<std::array<int32_t, 3>>& signatures)
    {
        auto* r = reinterpret_cast<TempoMapRecord*>(arrangement_table.tempo_maps[0]);
        while (r->position != kMapEndPosition) ++r;
        // The first signature overwrites the end record, so it is copied here and written again
        // behind the last one. The map must already have its end record, or the search above would
        // not stop.
        const TempoMapRecord end = *r;
        // The value bytes hold the denominator first, then the numerator; positionToBar reads them
        // back as the low and high byte of one word.
        for (const auto& [position, numerator, denominator] : signatures)
            *r++ = TempoMapRecord{position, {static_cast<uint8_t>(denominator), static_cast<uint8_t>(numerator), 0}, kMapSignature};
        *r = end;
    }
    TmTimeRecord saved_{};
};

TEST_F(SongSampleTime, TicksAndSamplesConvertBothWaysAcrossATempoChange)
{
    use_tempo_map({{0, 120000}, {1536, 60000}});
    for (const int32_t rate : {44100, 48000, 96000}) {
        SCOPED_TRACE(rate);
        const int32_t atChange = ticks_to_samples(1536, rate);
        // The margin fits the highest rate: at 96000 Hz the two half sub-ticks add 1.56 and 3.12
        // samples, which makes 192004.
        EXPECT_NEAR(atChange, 2 * rate, 5) << "four quarters at 120 bpm, and the half sub-tick each stretch adds";
        EXPECT_EQ(ticks_to_samples(1536 + 384, rate) - atChange, rate) << "a quarter at 60 bpm";
        for (const int32_t ticks : {0, 1, 383, 1535, 1536, 1537, 1920, 100000})
            EXPECT_EQ(samples_to_ticks(ticks_to_samples(ticks, rate), rate), ticks) << ticks;
    }
}

TEST_F(SongSampleTime, AConverterWalksTheMapAndReportsTheTempo)
{
    ATimeConverter c(44100);
    EXPECT_EQ(c.positionToSamples(15360), 22050) << "22050.7 truncated, at the fixed 120 bpm";
    // The cache filled above belongs to the fixed tempo without a map, so the next conversion
    // starts again without a call to dropCache.
    use_tempo_map({{0, 120000}, {1536, 60000}});
    int32_t tempo = 0, corrected = -1;
    EXPECT_EQ(c.samplesToPosition(88202 + 44100, &corrected, &tempo) / 40, 1536 + 384);
    EXPECT_EQ(tempo, 60000);
    EXPECT_EQ(corrected, 88202 + 44100);
    EXPECT_EQ(c.samplesToPosition(-5, &corrected, &tempo), 0);
    EXPECT_EQ(corrected, 0);

    c.setSampleRate(0);
    EXPECT_EQ(c.sampleRate(), 44100.0) << "a rate of 0 changes nothing";
    c.setSampleRate(48000);
    EXPECT_EQ(c.positionToSamples(15360), 24000);
}

TEST_F(SongSampleTime, BarsCountOnlyTheBarsBeforeASignatureChange)
{
    use_tempo_map({{0, 120000}});
    add_signatures({{0, 4, 4}, {3072, 3, 4}});
    ATimeConverter c(44100);
    struct Case {
        int32_t ticks, bars, numerator, remainderTicks;
    };
    // A 4/4 bar is 1536 ticks and a 3/4 bar 1152. Tick 3071 is still in the second 4/4 bar, 1535
    // ticks in. The last case lies past two 4/4 bars and one 3/4 bar, so it gives 3 bars and 10
    // ticks.
    for (const Case k : {Case{0, 0, 4, 0}, Case{1535, 0, 4, 1535}, Case{3071, 1, 4, 1535}, Case{3072, 2, 3, 0},
                         Case{3072 + 1152 + 10, 3, 3, 10}}) {
        int32_t numerator = 0, denominator = 0, remainder = 0;
        EXPECT_EQ(c.positionToBar(k.ticks * 40, &numerator, &denominator, &remainder), k.bars) << k.ticks;
        EXPECT_EQ(numerator, k.numerator) << k.ticks;
        EXPECT_EQ(denominator, 4);
        EXPECT_EQ(remainder, k.remainderTicks * 40) << k.ticks;
    }
}

TEST_F(SongSampleTime, SubframesFollowTheFrameType)
{
    struct Case {
        int16_t frameType;
        int32_t samples, rate, subframes;
    };
    for (const Case c : {Case{0, 44100, 44100, 1920}, Case{4, 44100, 44100, 2398}, Case{1, 1920, 48000, 80},
                         Case{2, 48000, 48000, 2400}, Case{0, 0, 44100, 0}}) {
        time_record().frameType = c.frameType;
        EXPECT_EQ(samples_to_subframes(c.samples, c.rate), c.subframes) << c.frameType;
        // At 2397.6 subframes per second one second rounds to 2398, which converts back to about
        // 44107 samples, so this case has no exact way back.
        if (c.frameType != 4) {
            EXPECT_EQ(subframes_to_samples(c.subframes, c.rate), c.samples) << c.frameType;
        }
    }
    struct Ms {
        int16_t frameType;
        int32_t ms, subframes;
    };
    // These conversions truncate: 101 x 24 / 10 is 242.4, so 242, and 1000 ms give 2400 x 1000 /
    // 1001 = 2397.6, so 2397.
    for (const Ms m : {Ms{1, 100, 200}, Ms{0, 100, 192}, Ms{3, 101, 242}, Ms{5, 1000, 2397}}) {
        time_record().frameType = m.frameType;
        EXPECT_EQ(ms_to_subframes(m.ms), m.subframes) << m.frameType;
    }
}

// Notifications reach every converter; the cycle window follows the time record.
TEST_F(SongSampleTime, NotificationsReachEveryConverterInTheList)
{
    // Static because the callback is a plain function pointer, so its lambda cannot capture a
    // local; it is cleared in case the test runs again in one process.
    static std::vector<int32_t> seen;
    seen.clear();
    auto* first = new ATimeConverter(44100);
    ATimeConverter second(44100);
    second.setCallback([](int32_t code, int32_t, int32_t) { seen.push_back(code); });
    delete first;
    notify_time_converters(27, 0, 0);
    EXPECT_EQ(seen, (std::vector<int32_t>{27})) << "the second converter still hears after the first went";

    TmTimeRecord& r = time_record();
    r.cycleOn = 1;
    r.position = 10;
    r.rightLocator = 1536;
    cycle_state.startSamples = 1000;
    cycle_state.lengthSamples = 88200;
    second.notify(0, 0, 0);
    EXPECT_TRUE(second.cycling()) << "a start forces the window";
    EXPECT_EQ(second.cycleStart(), 1000);
    EXPECT_EQ(second.cycleEnd(), 89200);
    second.notify(1, 0, 0);
    EXPECT_FALSE(second.cycling());
    r.position = 2000;
    second.notify(0, 0, 0);
    EXPECT_FALSE(second.cycling()) << "past the right locator";

    r.position = 10;
    second.notify(0, 0, 0);
    second.setCycleAware(true);
    cycle_state.passCount = 2;
    int32_t corrected = 0;
    second.samplesToPosition(2 * 88200 + 22050, &corrected);
    EXPECT_EQ(corrected, 22050) << "completed cycles are taken off";
    // This class saves the time record but not the cycle state, so the test resets it by hand.
    cycle_state = CycleState{};
}

} // namespace
