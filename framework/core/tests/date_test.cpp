/*
 * Checks the calendar arithmetic of CmDate, which keeps a day as its Julian day number and derives
 * day, month, year, weekday and names from it. Tables of known dates are converted both ways, and
 * dates that do not exist must collapse to number 0. Later tests step by days and weekdays,
 * compare and hash, print through a stream or the locale formats, and store the number in a memory
 * stream. Weekdays count from 1 for Monday to 7 for Sunday.
 */
#include "framework/core/date.h"

#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include "framework/core/class_registry.h"
#include "framework/core/memory_stream.h"
#include "framework/core/string.h"
#include "framework/core/time.h"

namespace {

// Prints on a new stream each time, so a numeric or textual setting made on another stream plays
// no part in the result.
std::string printed(const CmDate& date)
{
    std::ostringstream out;
    date.printOn(out);
    return out.str();
}

// The year is the number handed to the constructor and fullYear the one year() must answer; they
// differ for two-digit years, as 98 becomes 1998.
struct DateCase {
    int day, month, year;
    uint32_t julianDay;
    int fullYear, dayOfYear, weekday;
};

TEST(CmDate, ConvertsDatesToJulianDaysAndBack)
{
    const DateCase cases[] = {
        {1, 1, 1901, 2415386, 1901, 1, 2},     // the reference day, a Tuesday
        {1, 1, 1970, 2440588, 1970, 1, 4},     // Thursday
        {31, 12, 1999, 2451544, 1999, 365, 5},
        {1, 1, 2000, 2451545, 2000, 1, 6},     // Saturday
        {29, 2, 2000, 2451604, 2000, 60, 2},   // leap day of a century divisible by 400
        {1, 3, 2000, 2451605, 2000, 61, 3},
        {31, 12, 2000, 2451910, 2000, 366, 7},
        {28, 2, 1900, 2415079, 1900, 59, 3},
        {1, 3, 1900, 2415080, 1900, 60, 4},    // 1900 is no leap year
        {1, 3, 1600, 2305508, 1600, 61, 3},
        {6, 2, 2037, 2465096, 2037, 37, 5},    // the last day a time can reach
        {30, 4, 98, 2450934, 1998, 120, 4},    // two-digit year
    };
    for (const DateCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.day) + "." + std::to_string(c.month) + "." +
                     std::to_string(c.year));
        const CmDate date(c.day, c.month, c.year);
        EXPECT_EQ(date.julianDay(), c.julianDay);
        EXPECT_EQ(date.day(), c.day);
        EXPECT_EQ(date.month(), c.month);
        EXPECT_EQ(date.year(), c.fullYear);
        EXPECT_EQ(date.dayOfYear(), c.dayOfYear);
        EXPECT_EQ(date.weekday(), c.weekday);
        // Day of the year and year must lead to the same number, also for a two-digit year: day
        // 120 of 98 is April 30, 1998, since 31 + 28 + 31 + 30 = 120.
        EXPECT_EQ(CmDate(c.dayOfYear, c.year).julianDay(), c.julianDay);
    }
}

TEST(CmDate, DaysThatDoNotExistAreInvalid)
{
    // The rows break one rule each: February 29 in a common year, day 31 in a month of 30, a day
    // or month just outside its range. The last date lies before Julian day 0, which falls in 4713
    // BC, so no unsigned number can hold it.
    const int cases[][3] = {{29, 2, 1900}, {29, 2, 2001}, {31, 4, 2000}, {0, 1, 2000},
                            {32, 1, 2000}, {1, 0, 2000},  {1, 13, 2000}, {1, 1, -5000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c[0]) + "." + std::to_string(c[1]) + "." +
                     std::to_string(c[2]));
        const CmDate date(c[0], c[1], c[2]);
        EXPECT_FALSE(date.isValid());
        EXPECT_EQ(date.julianDay(), 0u);
        EXPECT_EQ(date.day(), 0);
        EXPECT_EQ(date.month(), 0);
        EXPECT_EQ(date.year(), 0);
        EXPECT_EQ(date.weekday(), 0);
        EXPECT_EQ(date.monthName(), nullptr);
        EXPECT_EQ(date.weekdayName(), nullptr);
    }
    // Printing an invalid date writes zeros, never a missing name.
    EXPECT_EQ(printed(CmDate(0u)), " 0, 0");
}

TEST(CmDate, ParsesNamesWholeAndIgnoringCase)
{
    EXPECT_EQ(CmDate::parseMonth("february"), 2);
    EXPECT_EQ(CmDate::parseMonth("DeCeMbEr"), 12);
    EXPECT_EQ(CmDate::parseMonth("Feb"), 0);
    EXPECT_EQ(CmDate::parseMonth("Februaryx"), 0);
    EXPECT_EQ(CmDate::parseMonth(""), 0);
    EXPECT_EQ(CmDate::parseMonth(nullptr), 0);
    EXPECT_EQ(CmDate::parseWeekday("monday"), 1);
    EXPECT_EQ(CmDate::parseWeekday("SUNDAY"), 7);
    EXPECT_EQ(CmDate::parseWeekday("Sundays"), 0);

    EXPECT_EQ(CmDate(29, "February", 2000).julianDay(), 2451604u);
    EXPECT_FALSE(CmDate(1, "Febr", 2000).isValid());

    EXPECT_STREQ(CmDate::monthName(1), "January");
    EXPECT_STREQ(CmDate::monthName(12), "December");
    EXPECT_EQ(CmDate::monthName(0), nullptr);
    EXPECT_EQ(CmDate::monthName(13), nullptr);
    EXPECT_STREQ(CmDate::weekdayName(7), "Sunday");
    EXPECT_EQ(CmDate::weekdayName(8), nullptr);
    EXPECT_STREQ(CmDate(1, 1, 2000).weekdayName(), "Saturday");
    EXPECT_STREQ(CmDate(1, 1, 2000).monthName(), "January");
}

TEST(CmDate, CountsDaysFromTheReferenceOrFromTheStartOfAYear)
{
    // Year 0 switches the count to the reference day, January 1, 1901, with day 0 being that day
    // itself. So 36159 gives 2415386 + 36159 = 2451545, which is January 1, 2000.
    EXPECT_EQ(CmDate(0, 0).julianDay(), CmDate::kReferenceDay);
    EXPECT_EQ(CmDate::reference().julianDay(), CmDate::kReferenceDay);
    EXPECT_EQ(CmDate(36159, 0).julianDay(), 2451545u);
    // Year 100 is a year of its own, not 2000.
    EXPECT_EQ(CmDate(1, 100).year(), 100);
}

TEST(CmDate, FindsMonthStartsAndLeapYears)
{
    const CmDate leap(15, 6, 2000);
    const CmDate common(15, 6, 1999);
    // The answer is a day of the year, not a weekday: March starts on 31 + 29 + 1 = 61 in 2000 and
    // on 60 in 1999. Months outside 1 to 12 give 0.
    EXPECT_EQ(leap.firstDayOfMonth(1), 1);
    EXPECT_EQ(leap.firstDayOfMonth(2), 32);
    EXPECT_EQ(leap.firstDayOfMonth(3), 61);
    EXPECT_EQ(leap.firstDayOfMonth(12), 336);
    EXPECT_EQ(common.firstDayOfMonth(3), 60);
    EXPECT_EQ(common.firstDayOfMonth(12), 335);
    EXPECT_EQ(common.firstDayOfMonth(0), 0);
    EXPECT_EQ(common.firstDayOfMonth(13), 0);
    EXPECT_TRUE(leap.isLeapYear());
    EXPECT_FALSE(common.isLeapYear());
    EXPECT_FALSE(CmDate::isLeapYear(1900));
    EXPECT_TRUE(CmDate::isLeapYear(2004));
    EXPECT_FALSE(CmDate::isLeapYear(2100));
    EXPECT_TRUE(CmDate::isLeapYear(2400));
}

TEST(CmDate, StepsBackToThePreviousWeekday)
{
    const CmDate sunday(2, 1, 2000);
    const CmDate monday(3, 1, 2000);
    // The step goes back at least one day: from Sunday, January 2 to the Sunday a week earlier,
    // December 26, while Monday, January 3 needs a single day.
    EXPECT_EQ(sunday.previous(7).julianDay(), CmDate(26, 12, 1999).julianDay());
    EXPECT_EQ(monday.previous(7).julianDay(), sunday.julianDay());
    EXPECT_EQ(monday.previous("saturday").julianDay(), CmDate(1, 1, 2000).julianDay());
    EXPECT_EQ(monday.previous(1).julianDay(), CmDate(27, 12, 1999).julianDay());
    // An unknown weekday gives today.
    const CmDate today;
    EXPECT_EQ(monday.previous(8).julianDay(), today.julianDay());
    EXPECT_EQ(monday.previous("Funday").julianDay(), today.julianDay());
}

TEST(CmDate, AddsAndSubtractsDaysAcrossMonthEnds)
{
    const CmDate end(28, 2, 2000);
    EXPECT_EQ(end.plusDays(1).julianDay(), CmDate(29, 2, 2000).julianDay());
    EXPECT_EQ(end.plusDays(2).julianDay(), CmDate(1, 3, 2000).julianDay());
    EXPECT_EQ(CmDate(1, 3, 2001).plusDays(-1).julianDay(), CmDate(28, 2, 2001).julianDay());
    EXPECT_EQ(CmDate(31, 12, 1999).plusDays(1).julianDay(), CmDate(1, 1, 2000).julianDay());
    // The difference comes back as a CmDate whose Julian number is the count of days. February 29,
    // 2000 lies before the earlier date, so the span is 365 and not 366.
    EXPECT_EQ(CmDate(1, 3, 2001).daysSince(CmDate(1, 3, 2000)).julianDay(), 365u);
    EXPECT_EQ(CmDate(1, 3, 2000).daysSince(CmDate(29, 2, 2000)).julianDay(), 1u);
}

TEST(CmDate, ComparesAndHashesByDay)
{
    const CmDate early(1, 1, 2000);
    const CmDate late(2, 1, 2000);
    const CmDate same(1, 1, 2000);
    EXPECT_TRUE(early.isEqual(&same));
    EXPECT_FALSE(early.isEqual(&late));
    EXPECT_EQ(early.compare(&same), 0);
    EXPECT_EQ(late.compare(&early), 1);
    EXPECT_EQ(early.compare(&late), -1);
    // The hash is the Julian number modulo the table size, here 2451545 % 7 = 5. A size of zero or
    // less gives 0, so the modulo never divides by zero.
    EXPECT_EQ(early.hash(7), int32_t(2451545u % 7));
    EXPECT_EQ(early.hash(0), 0);
    EXPECT_EQ(early.hash(-3), 0);

    // A time with the same number is another kind of object: identity rules.
    const CmTime time(2451545u);
    EXPECT_FALSE(early.isEqual(&time));
    EXPECT_NE(early.compare(&time), 0);
    EXPECT_FALSE(early.isEqual(nullptr));
}

TEST(CmDate, PrintsTextualOrNumeric)
{
    const CmDate date(29, 2, 2000);
    EXPECT_EQ(printed(date), "February 29, 2000");
    EXPECT_EQ(printed(CmDate(5, 11, 1998)), "November 5, 1998");
    std::ostringstream out;
    // The setting stays on the stream for later dates until textual changes it back. The numeric
    // form prints month, day and the year modulo 100 without padding, so 2000 appears as 0.
    out << CmDate::numeric;
    date.printOn(out);
    out << ' ';
    CmDate(5, 11, 1998).printOn(out);
    out << CmDate::textual << ' ';
    date.printOn(out);
    EXPECT_EQ(out.str(), "2/29/0 11/5/98 February 29, 2000");
}

TEST(CmDate, FormatsInTheLocaleFormats)
{
    const CmDate date(29, 2, 2000);
    CmString text("old");
    date.formatLocal(text, 0);
    EXPECT_STREQ(text.getText(), "2/29/2000");
    date.formatLocal(text, 1);
    EXPECT_STREQ(text.getText(), "2/29/2000");
    date.formatLocal(text, 2);
    EXPECT_STREQ(text.getText(), "Tuesday, February 29, 2000");
    CmDate(0u).formatLocal(text, 2);
    EXPECT_STREQ(text.getText(), "");
}

TEST(CmDate, StoresItsDayNumberOnAStream)
{
    FMemoryStream stream;
    ASSERT_TRUE(CmDate(1, 1, 2000).writeTo(stream));
    ASSERT_EQ(stream.size(), 4);
    const unsigned char expected[4] = {0x59, 0x68, 0x25, 0x00};  // 2451545 little-endian
    EXPECT_EQ(0, std::memcmp(stream.data(), expected, 4));

    stream.rewind();
    // Starts from another number, so that the first read must really replace it; the failed read
    // below must then leave the new value.
    CmDate read(7u);
    ASSERT_TRUE(read.readFrom(stream));
    EXPECT_EQ(read.julianDay(), 2451545u);
    // Past the end: a failure, and the date stays as it was.
    EXPECT_FALSE(read.readFrom(stream));
    EXPECT_EQ(read.julianDay(), 2451545u);
}

TEST(CmDate, IsRegisteredByName)
{
    ASSERT_NE(gClassRegistry, nullptr);
    FClass* record = gClassRegistry->find("CmDate");
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->baseName(), "CmObject");
    EXPECT_EQ(record->version(), 0);

    std::unique_ptr<CmObject> made(gClassRegistry->newInstance("CmDate"));
    ASSERT_NE(made, nullptr);
    const CmDate today;
    EXPECT_TRUE(made->isEqual(&today));

    const CmDate date(29, 2, 2000);
    // isA asks for the exact class name, while isKindOf also accepts a base class.
    EXPECT_TRUE(date.isA("CmDate"));
    EXPECT_FALSE(date.isA("CmTime"));
    EXPECT_FALSE(date.isA("CmObject")) << "only its own name";
    EXPECT_STREQ(date.className(), "CmDate");
    EXPECT_TRUE(date.isKindOf("CmObject"));
    std::unique_ptr<CmObject> copy(date.clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy.get(), &date);
    EXPECT_TRUE(copy->isEqual(&date));
}

}  // namespace
