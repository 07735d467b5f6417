// Time conversions per frame type, SMPTE time both ways, and the time, bar, tempo and
// signature texts with their parsers.

#include "realtime/keld32/tests/keld_fixture.h"
#include "realtime/keld32/timing.h"

namespace {

using namespace keld_test;

// The time record is shared with later tests, so TearDown puts back what these tests change in it:
// frame type 1 (25 fps), no display offset, and bar texts padded with zeros.
class TimeConversionTest : public KeldTest {
protected:
    void TearDown() override
    {
        TM(24, 1);
        rec().displayOffset = 0;
        rec().barTextBlanks = 0;
        KeldTest::TearDown();
    }
    // Gives the text a TM service writes for a value. The service's return value is dropped, so
    // tests that check it call TM with a buffer of their own.
    std::string text(int code, int32_t value)
    {
        char buffer[16]{};
        TM(code, value, buffer);
        return buffer;
    }
};

struct SmpteCase {
    int16_t type;
    int32_t time;
    int16_t h, m, s, f, sf;
};

TEST_F(TimeConversionTest, SmpteTimeBothWaysForEveryFrameType)
{
    // Times are in subframes, 80 to a frame: 400 + 7 is frame 5, subframe 7. Ten drop-frame
    // minutes hold 18000 - 9 * 2 = 17982 frames, hence 1438560.
    const SmpteCase cases[] = {
        {0, 6912000 + 115200 + 1920 + 400 + 7, 1, 1, 1, 5, 7},
        {1, 7200000 + 120000 + 2000 + 400 + 7, 1, 1, 1, 5, 7},
        {2, 8640000 + 144000 + 2400 + 400 + 7, 1, 1, 1, 5, 7},
        {3, 1800 * 80, 0, 1, 0, 2, 0},          // drop-frame: frames 0 and 1 are skipped
        {3, 1438560, 0, 10, 0, 0, 0},           // but not at every tenth minute
        {3, 8631360, 1, 0, 0, 0, 0},            // a drop-frame hour is 107892 frames
        {4, 8640000 + 144000 + 2400 + 400 + 7, 1, 1, 1, 5, 7},
        {5, 1800 * 80, 0, 1, 0, 2, 0},
    };
    for (const SmpteCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " time " << c.time);
        ASSERT_EQ(TM(24, c.type), 0);
        // The first field is set for the drop-frame types 3 and 5. The way back takes no type
        // argument, so it depends on the TM(24) call above.
        keld::SmpteFields f{static_cast<int16_t>(c.type == 3 || c.type == 5), c.type, 0, 0, 0, 0, 0};
        keld::time_to_smpte(c.time, &f);
        EXPECT_EQ(f.hours, c.h);
        EXPECT_EQ(f.minutes, c.m);
        EXPECT_EQ(f.seconds, c.s);
        EXPECT_EQ(f.frames, c.f);
        EXPECT_EQ(f.subframes, c.sf);
        EXPECT_EQ(keld::smpte_to_time(c.h, c.m, c.s, c.f, c.sf), c.time);
    }
}

TEST_F(TimeConversionTest, FrameTypesSetTheirConstantsAndTheTempoConversions)
{
    // 384 ticks are one beat, half a second at 120 bpm: 1000 of the 2000 subframes a second at 25
    // fps, and 960 of 1920 at 24 fps.
    EXPECT_EQ(keld::ticks_to_time(384), 1000);   // 25 fps, 120 bpm
    ASSERT_EQ(TM(24, 0), 0);
    EXPECT_EQ(int32_t{rec().tempoDivisor}, 300000);
    EXPECT_EQ(rec().subframesPerSecond, 1920);
    EXPECT_EQ(keld::ticks_to_time(384), 960);
    EXPECT_EQ(keld::ms_to_subframes(1000), 1920);
    EXPECT_EQ(keld::subframes_to_ms(1920), 1000);
    ASSERT_EQ(TM(24, 5), 0);
    EXPECT_EQ(int32_t{rec().tempoDivisor}, 374625);
    EXPECT_EQ(rec().dropFrameBits & 1, 1);
    EXPECT_EQ(int32_t{rec().fps4800000}, 143856000);
    EXPECT_EQ(keld::ms_to_subframes(1000), 2402);
    EXPECT_EQ(keld::subframes_to_ms(2400), 999);
    EXPECT_EQ(TM(24, 6), -1);
    // Emptied here so that the check below sees only what setting the same type again would send.
    notices().clear();
    EXPECT_EQ(TM(24, 5), 0);   // the type already set: nothing happens
    EXPECT_TRUE(notices().empty());
    ASSERT_EQ(TM(24, 2), 0);
    EXPECT_EQ(rec().dropFrameBits & 1, 0);
    ASSERT_FALSE(notices().empty());
    EXPECT_EQ(notices().back().code, 24);
    EXPECT_EQ(keld::ticks_to_time(-5), 0);
    EXPECT_EQ(keld::time_to_ticks(-5), 0);
}

TEST_F(TimeConversionTest, TimeAndBarTextsAndTheirParsers)
{
    // kRealTimeBit marks a value as subframes; without it the value is ticks. So 2000 is one
    // second, and 60 beats of 384 ticks are 30 seconds.
    EXPECT_EQ(text(16, kRealTimeBit | 2000), "00:00:01:00");
    EXPECT_EQ(text(16, 384 * 60), "00:00:30:00");
    rec().displayOffset = -2000;
    EXPECT_EQ(text(16, 0), "-0:00:01:00");
    rec().displayOffset = -7200000 * 11;
    EXPECT_EQ(text(16, 0), "-11:00:00:0");   // hours of two digits push the text right
    rec().displayOffset = 0;
    EXPECT_EQ(text(18, 0), "0001.01.000");
    // Bars and beats count from 1 and ticks from 0. A 4/4 bar is 1536 ticks, so this is bar 2,
    // beat 2, tick 5.
    EXPECT_EQ(text(18, 1536 + 384 + 5), "0002.02.005");
    EXPECT_EQ(TM(18, kRealTimeBit | 1000, nullptr), -1);
    char buffer[16]{};
    EXPECT_EQ(TM(18, kRealTimeBit | 1000, buffer), 384);   // a time converts to ticks first
    rec().barTextBlanks = 1;
    EXPECT_EQ(text(18, 0), "   1. 1.  0");
    rec().barTextBlanks = 0;
    EXPECT_EQ(TM(20, buffer), 120000);
    EXPECT_STREQ(buffer, "120.000");
    TM(21, buffer);
    EXPECT_STREQ(buffer, "04/04");
    TM(3, 3072 + 384 + 7);
    TM(19, buffer);
    EXPECT_STREQ(buffer, "0003.02.007");
    // 61 seconds and 120 subframes: one whole frame, with the 40 left over not shown in the text.
    TM(3, kRealTimeBit | (2000 * 61 + 120));   // the header's SMPTE bytes follow a locate
    TM(17, buffer);
    EXPECT_STREQ(buffer, "00:01:01:01");

    EXPECT_EQ(TM(22, "01:00:00:00"), 7200000);
    EXPECT_EQ(TM(22, "1:60:00:00"), 14400000);   // minutes up to 60
    EXPECT_EQ(TM(22, "00:00:01:00:40"), 2040);
    EXPECT_EQ(TM(22, "00:00:01:00:99"), 2000);   // bad subframes count as 0
    EXPECT_EQ(TM(22, "25:00:00:00"), -1);
    EXPECT_EQ(TM(22, "00:00:00:26"), -1);
    EXPECT_EQ(TM(22, "00:00"), -1);
    EXPECT_EQ(TM(23, "1.1.0"), 0);
    EXPECT_EQ(TM(23, "3.1.0"), 3072);
    EXPECT_EQ(TM(23, "2.2.5"), 1536 + 384 + 5);
    // The signature limits the beat: 4/4 has no fifth. Bar 0 and tick 384, a whole beat, are
    // refused as well.
    EXPECT_EQ(TM(23, "2.5.0"), -1);
    EXPECT_EQ(TM(23, "0.1.0"), -1);
    EXPECT_EQ(TM(23, "1.1.384"), -1);
    // A text round trip.
    EXPECT_EQ(TM(23, text(18, 5000).c_str()), 5000);
    // 123440 is exactly 1543 frames. The text carries no subframes, so only a whole number of
    // frames comes back unchanged.
    EXPECT_EQ(TM(22, text(16, kRealTimeBit | 123440).c_str()), 123440);
}

}  // namespace
