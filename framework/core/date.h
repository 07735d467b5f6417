#pragma once
// CmDate, a calendar day held as its Julian day number (2415386 is 1 January 1901), with the
// conversions between day numbers and day, month and year of the Gregorian calendar, month
// and weekday names, and the date's text in the program's own form and in the locale's.
//
// Invariant: julianDay 0 marks an invalid date; every constructor that is given a day that
// does not exist answers 0. Day arithmetic is unsigned 32-bit and wraps.
//
// The class macros give CmDate::isA (exactly "CmDate"), CmDate::className, CmDate::isKindOf
// (and what CmObject answers) and CmDate::clone (a copy, null when memory is short).
//
// Printing follows one program-wide option, numeric or textual (the default), set by the
// stream manipulators numeric and textual.

#include <cstdint>
#include <iosfwd>
#include "framework/core/object.h"

class CmString;
class FStream;

class CmDate : public CmObject {
    CM_DECLARE_CLASS(CmDate, CmObject)
public:
    static constexpr uint32_t kReferenceDay = 2415386;  // Julian day of 1 January 1901

    // Today, from the local time of the current time.
    CmDate();
    // The date of day, month (1 to 12) and year; a year below 100 means 1900 + year. 0 when
    // the date does not exist.
    CmDate(int day, int month, int year);
    // The same with the month given by name (see parseMonth).
    CmDate(int day, const char* monthName, int year);
    // Year 0: n days after 1 January 1901. Otherwise day n of that year (day 1 is 1 January).
    CmDate(int n, int year);
    // A raw Julian day number.
    explicit CmDate(uint32_t julianDay);
    CmDate(const CmDate& other);
    CmDate& operator=(const CmDate& other) = default;
    ~CmDate() override;

    // 1 January 1901, the origin of the time and day counts.
    static const CmDate& reference();

    uint32_t julianDay() const { return julianDay_; }
    bool isValid() const { return julianDay_ != 0; }

    // Of a valid date: 1 to 31, 1 to 12, the full year, 1 to 366; 0 for an invalid date.
    int day() const;
    int month() const;
    int year() const;
    int dayOfYear() const;
    // 1 Monday to 7 Sunday.
    int weekday() const;

    // The printing names of this date's month and weekday (null for an invalid date), and
    // the same by number: null outside 1 to 12 (1 to 7).
    const char* monthName() const;
    const char* weekdayName() const;
    static const char* monthName(int month);
    static const char* weekdayName(int weekday);
    // A name upper-cased and compared whole with "JANUARY" to "DECEMBER" ("MONDAY" to
    // "SUNDAY"): 1 to 12 (1 to 7), or 0 when nothing matches or the name is null.
    static int parseMonth(const char* name);
    static int parseWeekday(const char* name);

    // Day of the year on which month starts in this date's year; 0 outside 1 to 12.
    int firstDayOfMonth(int month) const;
    bool isLeapYear() const;
    static bool isLeapYear(int year);

    // The latest date strictly before this one on that weekday (7 days back when this date
    // falls on it); today for a weekday outside 1 to 7 or a name that does not parse.
    CmDate previous(int weekday) const;
    CmDate previous(const char* weekdayName) const;
    CmDate plusDays(int32_t n) const;
    // A date whose day number is the difference of the two day numbers: a day count.
    CmDate daysSince(const CmDate& other) const;
    void setToToday();

    // The date in the user locale's format: style 2 the long date, any other the short date.
    // An invalid date gives an empty string.
    void formatLocal(CmString& string, int style) const;

    // With another date: by day number. With other objects: the root's identity rules.
    bool isEqual(const CmObject* other) const override;
    // 0 equal, 1 when the other is earlier, -1 otherwise.
    int32_t compare(const CmObject* other) const override;
    // The day number remainder modulus; 0 for a modulus of 0 or less.
    int32_t hash(int32_t modulus) const override;
    // Numeric: month/day/year remainder 100 ("2/29/0"); textual: "February 29, 2000".
    std::ostream& printOn(std::ostream& stream) const override;

    // The day number as one unsigned 32-bit value; true when the stream took (gave) it all.
    // A failed read leaves the date as it was.
    bool writeTo(FStream& stream) const;
    bool readFrom(FStream& stream);
    // writeTo and readFrom on the archive's stream.
    bool write(FArchive& archive) override;
    bool read(FArchive& archive) override;

    // Stream manipulators of the program-wide print option.
    static std::ostream& numeric(std::ostream& stream);
    static std::ostream& textual(std::ostream& stream);

private:
    // Month, day and full year of this date's day number; false for an invalid date.
    bool split(int& month, int& day, int& year) const;

    uint32_t julianDay_;  // Julian day number; 0 invalid
};
