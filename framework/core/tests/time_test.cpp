/*
 * Exercises CmTime, which holds a moment as an unsigned 32-bit count of universal seconds since
 * the start of 1901 and converts it to and from local time. Tests that depend on the zone first
 * set TZ through the fixture, then compare against seconds worked out from CmDate alone by utc().
 * Daylight saving is expected on the class's own switch dates, even where the zone string names
 * others. The print options are shared by all streams, so the fixture resets them after each test.
 */
#include "framework/core/time.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>
#include "framework/core/class_registry.h"
#include "framework/core/memory_stream.h"
#include "framework/core/string.h"

namespace {

// Sets TZ for the test's span and puts the old value back; the print options go back to
// their defaults.
class CmTimeTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The options belong to the classes and not to a stream, so sending them to a throwaway
        // stream resets them everywhere.
        std::ostringstream reset;
        reset << CmTime::noDate << CmTime::hour12 << CmDate::textual;
        if (hadZone_)
            setenv("TZ", oldZone_.c_str(), 1);
        else
            unsetenv("TZ");
        // The C library keeps its own reading of TZ and takes up a change after tzset.
        tzset();
    }

    void useZone(const char* zone)
    {
        // Just the first call saves the old value; a second one in the same test would otherwise
        // save the zone set by the first.
        if (!saved_) {
            const char* old = std::getenv("TZ");
            hadZone_ = old != nullptr;
            // Copied into a string, because the pointer from getenv may no longer hold the old
            // text after setenv.
            oldZone_ = old != nullptr ? old : "";
            saved_ = true;
        }
        setenv("TZ", zone, 1);
        tzset();
    }

    static std::string printed(const CmTime& time)
    {
        // A new stream is enough, since options set through another stream apply here too.
        std::ostringstream out;
        time.printOn(out);
        return out.str();
    }

private:
    bool saved_ = false;
    // Tells a TZ that was unset from one set to empty text, as oldZone_ is empty in both cases.
    bool hadZone_ = false;
    std::string oldZone_;
};

// Universal seconds since 1901 of a universal date and time.
uint32_t utc(int day, int month, int year, int hour, int minute, int second)
{
    // Whole days since the reference day, in unsigned seconds, plus the time of day: 2 January
    // 1901 at 1:00:00 gives 86400 + 3600 = 90000.
    return (CmDate(day, month, year).julianDay() - CmDate::kReferenceDay) * 86400u +
           uint32_t(hour * 3600 + minute * 60 + second);
}

// The string names the second Sunday of March and the first of November, while the class switches
// in April and October for recent years. A conversion that relied on the zone's dates would
// therefore fail.
constexpr const char* kEastern = "EST5EDT,M3.2.0,M11.1.0";  // 5 hours west, keeps daylight
// Added to local standard time to reach universal time; daylight time needs one hour less.
constexpr uint32_t kEasternOffset = 5 * 3600;

TEST_F(CmTimeTest, ReachesBothEndsOfItsRange)
{
    useZone("UTC0");
    const CmTime first(0u);
    EXPECT_EQ(first.date().julianDay(), CmDate(1, 1, 1901).julianDay());
    EXPECT_EQ(first.hour(), 0);
    EXPECT_EQ(first.minute(), 0);
    EXPECT_EQ(first.second(), 0);

    // The highest count, 4294967295, is 49710 whole days and 23295 seconds, which is 6:28:15 on 6
    // February 2037.
    const CmTime last(0xFFFFFFFFu);
    EXPECT_EQ(last.date().julianDay(), CmDate(6, 2, 2037).julianDay());
    EXPECT_EQ(last.hour(), 6);
    EXPECT_EQ(last.minute(), 28);
    EXPECT_EQ(last.second(), 15);

    // The same two ends, converted in the other direction.
    EXPECT_EQ(CmTime(CmDate(1, 1, 1901), 0, 0, 0).seconds(), 0u);
    EXPECT_EQ(CmTime(CmDate(6, 2, 2037), 6, 28, 15).seconds(), 0xFFFFFFFFu);
    // One second more wraps round to the start.
    EXPECT_EQ(CmTime(CmDate(6, 2, 2037), 6, 28, 16).seconds(), 0u);
}

TEST_F(CmTimeTest, WithoutDaylightSavingLocalTimeIsTheOffsetAlone)
{
    useZone("EST5");
    const CmTime summer(CmDate(4, 7, 2000), 12, 0, 0);
    // The zone has no daylight time, so the class's summer rule must stay out of use even in July.
    EXPECT_FALSE(summer.isDST());
    EXPECT_EQ(summer.seconds(), utc(4, 7, 2000, 12, 0, 0) + kEasternOffset);
    EXPECT_EQ(summer.hour(), 12);

    // Late evening west of Greenwich is already the next day in universal time.
    const CmTime evening(CmDate(31, 12, 1999), 23, 30, 0);
    // 23:30 plus 5 hours is 4:30 on 1 January 2000. Dividing by 86400 gives the universal day,
    // while date() below must still answer the local one.
    EXPECT_EQ(evening.seconds() / 86400 + CmDate::kReferenceDay, CmDate(1, 1, 2000).julianDay());
    EXPECT_EQ(evening.date().julianDay(), CmDate(31, 12, 1999).julianDay());
    EXPECT_EQ(evening.hour(), 23);
    EXPECT_EQ(evening.minute(), 30);
}

TEST_F(CmTimeTest, EastOfGreenwichConvertsThroughTheWrappedOffset)
{
    useZone("CET-1CEST,M3.5.0,M10.5.0/3");
    const CmTime justAfterMidnight(CmDate(15, 1, 2000), 0, 30, 0);
    // The offset is minus one hour, which an unsigned value holds wrapped; adding it still takes
    // away 3600 seconds, so 0:30 becomes 23:30 of the day before.
    EXPECT_EQ(justAfterMidnight.seconds(), utc(14, 1, 2000, 23, 30, 0));
    EXPECT_EQ(justAfterMidnight.date().julianDay(), CmDate(15, 1, 2000).julianDay());
    EXPECT_EQ(justAfterMidnight.hour(), 0);
    // Summer follows the class's own rule in every zone.
    const CmTime summer(CmDate(4, 7, 2000), 12, 0, 0);
    EXPECT_TRUE(summer.isDST());
    // One hour for the zone and one for daylight saving: 12:00 local is 10:00 universal.
    EXPECT_EQ(summer.seconds(), utc(4, 7, 2000, 10, 0, 0));
    EXPECT_EQ(summer.hour(), 12);
}

struct SwitchCase {
    int year;
    int beginDay, beginMonth;  // at 2:00 standard time
    // 1:00 standard time is 2:00 on a clock still showing daylight time.
    int endDay;                // of October, at 1:00 standard time
};

TEST_F(CmTimeTest, SwitchesDaylightSavingOnItsOwnDates)
{
    useZone(kEastern);
    // For the later years the start is the Sunday from 31 March to 6 April, and the end is the
    // last Sunday of October that falls before the 31st.
    const SwitchCase cases[] = {
        {1974, 6, 1, 27},   // January start
        {1975, 23, 2, 26},  // February start
        {1978, 23, 4, 29},  // 30 April is a Sunday and is not taken
        {1986, 27, 4, 26},
        {2000, 2, 4, 29},
        {2002, 31, 3, 27},  // 31 March is a Sunday and is taken
        {2004, 4, 4, 24},   // 31 October is a Sunday and is not taken
        {2020, 5, 4, 25},   // the rule stays the same after 2006
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.year);
        // 2:00 standard time plus 5 hours is 7:00 universal; the end below is 6:00 universal.
        const uint32_t begin = utc(c.beginDay, c.beginMonth, c.year, 2, 0, 0) + kEasternOffset;
        const uint32_t end = utc(c.endDay, 10, c.year, 1, 0, 0) + kEasternOffset;
        EXPECT_EQ(CmTime::beginDST(c.year).seconds(), begin);
        EXPECT_EQ(CmTime::endDST(c.year).seconds(), end);
        // The span includes its first second and excludes its last: begin is already daylight
        // time, end no longer is.
        EXPECT_FALSE(CmTime(begin - 1).isDST());
        EXPECT_TRUE(CmTime(begin).isDST());
        EXPECT_TRUE(CmTime(end - 1).isDST());
        EXPECT_FALSE(CmTime(end).isDST());
        // The clock goes from 1:59:59 to 3:00:00, so no moment shows hour 2 on this day.
        EXPECT_EQ(CmTime(begin).hour(), 3);
        EXPECT_EQ(CmTime(begin - 1).hour(), 1);
    }
    // A small year counts from 1900, so 2 means 1902.
    EXPECT_EQ(CmTime::beginDST(2).seconds(), CmTime::beginDST(1902).seconds());
}

TEST_F(CmTimeTest, ConvertsLocalTimesAroundTheSwitch)
{
    useZone(kEastern);
    // 2 April 2000: 1:59:59 is still standard time, 3:00 is daylight time.
    const CmTime before(CmDate(2, 4, 2000), 1, 59, 59);
    EXPECT_FALSE(before.isDST());
    EXPECT_EQ(before.seconds(), utc(2, 4, 2000, 6, 59, 59));
    const CmTime after(CmDate(2, 4, 2000), 3, 0, 0);
    EXPECT_TRUE(after.isDST());
    // Daylight time is 4 hours behind, so 3:00 is 7:00 universal, one second after the moment
    // tested above.
    EXPECT_EQ(after.seconds(), utc(2, 4, 2000, 7, 0, 0));
    EXPECT_EQ(after.hour(), 3);
    EXPECT_EQ(after.date().julianDay(), CmDate(2, 4, 2000).julianDay());

    // Mid-March 2020 is standard time by this rule, whatever the host's zone says.
    const CmTime march(CmDate(20, 3, 2020), 12, 0, 0);
    EXPECT_FALSE(march.isDST());
    EXPECT_EQ(march.seconds(), utc(20, 3, 2020, 17, 0, 0));
    EXPECT_EQ(march.hour(), 12);
}

TEST_F(CmTimeTest, PrintsInTwelveAndTwentyFourHourForms)
{
    useZone("UTC0");
    // The hour has no leading zero. In the 12-hour form midnight prints as 0 and noon as 12, and
    // the 24-hour form ends with a space where am or pm would stand.
    const struct {
        int hour, minute, second;
        const char* twelve;
        const char* twentyFour;
    } cases[] = {
        {13, 5, 9, "1:05:09 pm", "13:05:09 "},
        {0, 10, 0, "0:10:00 am", "0:10:00 "},
        {12, 0, 0, "12:00:00 pm", "12:00:00 "},
        {11, 59, 59, "11:59:59 am", "11:59:59 "},
        {23, 0, 1, "11:00:01 pm", "23:00:01 "},
    };
    for (const auto& c : cases) {
        const CmTime time(CmDate(29, 2, 2000), c.hour, c.minute, c.second);
        std::ostringstream out;
        out << CmTime::hour12;
        EXPECT_EQ(printed(time), c.twelve);
        out << CmTime::hour24;
        EXPECT_EQ(printed(time), c.twentyFour);
        // Leaves the 12-hour form set for the checks after the loop, which expect pm.
        out << CmTime::hour12;
    }

    const CmTime time(CmDate(29, 2, 2000), 13, 5, 9);
    std::ostringstream out;
    out << CmTime::printDate;
    time.printOn(out);
    // The options write nothing themselves, so they can be mixed with the separators. Each lasts
    // until changed: the third piece drops the date but stays in the 24-hour form.
    out << CmTime::hour24 << CmDate::numeric << '|';
    time.printOn(out);
    out << CmTime::noDate << '|';
    time.printOn(out);
    EXPECT_EQ(out.str(), "February 29, 2000 1:05:09 pm|2/29/0 13:05:09 |13:05:09 ");
}

TEST_F(CmTimeTest, FormatsInTheLocaleTimeFormat)
{
    useZone(kEastern);
    CmString text;
    // In July this zone is on daylight time, so the format must show the local hour 13, not 12
    // (standard) or 18 and later from a wrong shift.
    const CmTime afternoon(CmDate(4, 7, 2000), 13, 5, 9);
    afternoon.formatLocal(text, true);
    EXPECT_STREQ(text.getText(), "1:05:09 PM");
    // Without seconds the text is shorter; each call replaces what the string held before.
    afternoon.formatLocal(text, false);
    EXPECT_STREQ(text.getText(), "1:05 PM");
    // Here the midnight hour is written as 12, unlike the 0 that printOn gives.
    CmTime(CmDate(15, 1, 2000), 0, 10, 0).formatLocal(text, true);
    EXPECT_STREQ(text.getText(), "12:10:00 AM");
}

TEST_F(CmTimeTest, ComparesAndHashesBySeconds)
{
    const CmTime early(1u);
    // Read as a signed number this would be negative and sort before 1.
    const CmTime late(0x80000000u);  // later as an unsigned count
    const CmTime same(1u);
    EXPECT_TRUE(early.isEqual(&same));
    EXPECT_FALSE(early.isEqual(&late));
    EXPECT_EQ(early.compare(&same), 0);
    EXPECT_EQ(late.compare(&early), 1);
    EXPECT_EQ(early.compare(&late), -1);
    EXPECT_TRUE(early < late);
    EXPECT_FALSE(late < early);
    EXPECT_TRUE(late >= early);
    EXPECT_TRUE(early >= same);
    // 2147483648 % 1000 is 648; a signed reading would give a negative remainder.
    EXPECT_EQ(late.hash(1000), int32_t(0x80000000u % 1000));
    EXPECT_EQ(late.hash(0), 0);

    // Built from the same number as early, but of another class, so it must not count as equal.
    const CmDate date(1u);
    EXPECT_FALSE(early.isEqual(&date));
    EXPECT_NE(early.compare(&date), 0);
}

TEST_F(CmTimeTest, StoresItsSecondsOnAStream)
{
    FMemoryStream stream;
    ASSERT_TRUE(CmTime(0x01020304u).writeTo(stream));
    // Four bytes with the lowest first: 04, 03, 02, 01.
    ASSERT_EQ(stream.size(), 4);
    EXPECT_EQ(stream.data()[0], 0x04);
    EXPECT_EQ(stream.data()[3], 0x01);
    // Writing leaves the position at the end, so it has to go back before the value can be read.
    stream.rewind();
    // Starts from a different value, so the result can come from nowhere but the stream.
    CmTime read(9u);
    ASSERT_TRUE(read.readFrom(stream));
    EXPECT_EQ(read.seconds(), 0x01020304u);
    // The four bytes are used up; a failed read must leave the old value in place.
    EXPECT_FALSE(read.readFrom(stream));
    EXPECT_EQ(read.seconds(), 0x01020304u);
}

TEST_F(CmTimeTest, NowIsTheCurrentMoment)
{
    useZone("UTC0");
    // 25202 days of 86400 seconds, 17 of them leap days; it moves the Unix epoch to the start of
    // 1901.
    constexpr int64_t kFrom1901To1970 = 2177452800;  // seconds
    const int64_t expected = int64_t(std::time(nullptr)) + kFrom1901To1970;
    const CmTime now;
    // The clock is read twice, so a few seconds may pass between. As doubles the difference can be
    // negative, where unsigned counts would wrap.
    EXPECT_NEAR(double(now.seconds()), double(expected), 5.0);

    // Three numbers alone give a time of day on the current date.
    const CmTime today(10, 20, 30);
    EXPECT_EQ(today.date().julianDay(), CmDate().julianDay());
    EXPECT_EQ(today.hour(), 10);
    EXPECT_EQ(today.minute(), 20);
    EXPECT_EQ(today.second(), 30);
}

TEST_F(CmTimeTest, IsRegisteredByName)
{
    useZone("UTC0");
    FClass* record = gClassRegistry->find("CmTime");
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->baseName(), "CmObject");
    EXPECT_EQ(record->version(), 0);
    // This class derives straight from CmObject and is owned by a single holder here, so it is
    // deleted rather than released like a string.
    std::unique_ptr<CmObject> made(gClassRegistry->newInstance("CmTime"));
    ASSERT_NE(made, nullptr);
    // Must hold before the static_cast below, which does no check of its own.
    ASSERT_TRUE(made->isA("CmTime"));
    const CmTime now;
    // An object made by name goes through the default construction and so holds the current
    // moment.
    EXPECT_NEAR(double(static_cast<CmTime*>(made.get())->seconds()), double(now.seconds()), 5.0);

    const CmTime time(12345u);
    std::unique_ptr<CmObject> copy(time.clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy.get(), &time);
    EXPECT_TRUE(copy->isEqual(&time));
    EXPECT_TRUE(time.isKindOf("CmObject"));
    EXPECT_FALSE(time.isA("CmDate"));
}

}  // namespace
