/*
 * Stores a date as a single Julian day number, with 0 for no date, and works out day, month and
 * year on demand. Constructors turn calendar dates into day numbers through julianOf, and split
 * goes the other way for the accessors and the output. Comparing, hashing, adding days and storing
 * therefore work on one integer. The choice between numeric and textual printing is one flag
 * shared by all dates and streams.
 */
#include "framework/core/date.h"

#include <ostream>
#include <string>
#include "framework/core/archive.h"
#include "framework/core/class_registry.h"
#include "framework/core/stream.h"
#include "framework/core/string.h"
#include "platform/base/system.h"

CM_DEFINE_CLASS(CmDate, 0);

namespace {

// Read by printOn and changed by numeric and textual; it holds for the whole program, not for one
// stream.
bool gNumericDate = false;

constexpr int kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Day of the year on which each month starts in a common year.
constexpr int kFirstDayOfMonth[12] = {1, 32, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};

constexpr const char* kMonthNames[12] = {"January", "February", "March",     "April",
                                         "May",     "June",     "July",      "August",
                                         "September", "October", "November", "December"};
constexpr const char* kWeekdayNames[7] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                          "Friday", "Saturday", "Sunday"};
// Upper case is required, because lookUp raises only the caller's letters. The order matters too:
// the position plus one is the month number.
constexpr const char* kMonthKeys[12] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",
                                        "MAY",     "JUNE",     "JULY",      "AUGUST",
                                        "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
constexpr const char* kWeekdayKeys[7] = {"MONDAY", "TUESDAY",  "WEDNESDAY", "THURSDAY",
                                         "FRIDAY", "SATURDAY", "SUNDAY"};

bool leapYear(int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Julian day of a Gregorian date, the year taken as it stands (no two-digit rule). 0 when
// the date does not exist or its day number lies outside 1 to 2^32 - 1.
uint32_t julianOf(int month, int day, int64_t year)
{
    if (month < 1 || month > 12 || day < 1)
        return 0;
    const int last = kDaysInMonth[month - 1] + (month == 2 && leapYear(year) ? 1 : 0);
    if (day > last)
        return 0;
    // January and February count as months 13 and 14 of the year before, which puts the leap day
    // at the end of the counted year. The 1836 below is 12 times 153 for the same reason.
    if (month < 3)
        --year;
    // Negative years would make the truncating divisions below run the wrong way.
    if (year < 0)
        return 0;
    // For 1 January 2000 the year is now 1999: 1532 / 5 = 306, plus day 1, plus 36159 for 99
    // years, plus 693960 for 19 centuries, plus 1721119 gives 2451545.
    const int64_t j = ((month < 3 ? 1836 : 0) + 153 * int64_t(month) - 457) / 5 + day +
                      ((year % 100) * 1461) / 4 + ((year / 100) * 146097) / 4 + 1721119;
    return j > 0 && j <= int64_t(UINT32_MAX) ? uint32_t(j) : 0;
}

// The two-digit rule of the constructors: a year below 100 means 1900 + year.
int64_t fullYear(int year)
{
    // 99 becomes 1999, while 100 stays the year 100.
    return year < 100 ? 1900 + int64_t(year) : int64_t(year);
}

// Upper-cases name (ASCII letters) and compares it whole with each key: 1-based index or 0.
int lookUp(const char* name, const char* const* keys, int count)
{
    if (name == nullptr)
        return 0;
    for (int k = 0; k < count; ++k) {
        const char* a = name;
        const char* b = keys[k];
        // The end of a shorter name differs from the key's next letter and stops the loop, so
        // "Mar" does not match "MARCH".
        while (*b != 0 && (*a >= 'a' && *a <= 'z' ? char(*a - 'a' + 'A') : *a) == *b) {
            ++a;
            ++b;
        }
        if (*a == 0 && *b == 0)
            return k + 1;
    }
    return 0;
}

}  // namespace

CmDate::CmDate()
    : julianDay_(0)
{
    setToToday();
}

CmDate::CmDate(int day, int month, int year)
    : julianDay_(julianOf(month, day, fullYear(year)))
{
}

// An unknown month name parses as 0, which julianOf rejects, so the result is the null date.
CmDate::CmDate(int day, const char* monthName, int year)
    : CmDate(day, parseMonth(monthName), year)
{
}

CmDate::CmDate(int n, int year)
    : julianDay_(0)
{
    // Year 0 selects counting from the reference day, so the year 1900 has to be written in full
    // here. A negative n counts backwards through unsigned wrap-around.
    if (year == 0) {
        julianDay_ = kReferenceDay + uint32_t(n);
        return;
    }
    // Day 1 is 1 January, and day 60 of 2000 is 29 February. n is not checked against the year's
    // length: day 366 of a common year is the next 1 January.
    const uint32_t lastOfPrevious = julianOf(12, 31, fullYear(year) - 1);
    if (lastOfPrevious != 0)
        julianDay_ = lastOfPrevious + uint32_t(n);
}

CmDate::CmDate(uint32_t julianDay)
    : julianDay_(julianDay)
{
}

CmDate::CmDate(const CmDate& other)
    : CmObject(other), julianDay_(other.julianDay_)
{
}

CmDate::~CmDate() = default;

const CmDate& CmDate::reference()
{
    static const CmDate origin(kReferenceDay);
    return origin;
}

bool CmDate::split(int& month, int& day, int& year) const
{
    // The fields are set to zero as well, so the accessors can ignore the result.
    if (julianDay_ == 0) {
        month = day = year = 0;
        return false;
    }
    // The inverse conversion, in unsigned 32-bit arithmetic throughout.
    uint32_t a = 4 * julianDay_ - 6884477;
    // Day 2451545 gives a = 2921703 and century 19; then a = 145863, b = 1532, m = 10, d = 1 and y
    // = 1999. The step below turns that into 1 January 2000.
    const uint32_t century = a / 146097;
    a = 4 * ((a % 146097) / 4) + 3;
    const uint32_t b = 5 * (((a % 1461) + 4) / 4) - 3;
    uint32_t m = b / 153;
    const uint32_t d = ((b % 153) + 5) / 5;
    uint32_t y = a / 1461 + 100 * century;
    // Months are counted from March here, so 10 and above are January and February of the
    // following year.
    if (m > 9) {
        m -= 9;
        ++y;
    } else {
        m += 3;
    }
    month = int(m);
    day = int(d);
    year = int(y);
    return true;
}

int CmDate::day() const
{
    int m, d, y;
    split(m, d, y);
    return d;
}

int CmDate::month() const
{
    int m, d, y;
    split(m, d, y);
    return m;
}

int CmDate::year() const
{
    int m, d, y;
    split(m, d, y);
    return y;
}

int CmDate::dayOfYear() const
{
    if (julianDay_ == 0)
        return 0;
    return int(julianDay_ - julianOf(12, 31, int64_t(year()) - 1));
}

int CmDate::weekday() const
{
    // Day numbers divisible by 7 are Mondays, which gives 1 for Monday to 7 for Sunday. Day
    // 2451545 leaves 5, so it is 6, a Saturday.
    return julianDay_ == 0 ? 0 : int(julianDay_ % 7) + 1;
}

const char* CmDate::monthName() const
{
    return monthName(month());
}

const char* CmDate::weekdayName() const
{
    return weekdayName(weekday());
}

const char* CmDate::monthName(int month)
{
    return month >= 1 && month <= 12 ? kMonthNames[month - 1] : nullptr;
}

const char* CmDate::weekdayName(int weekday)
{
    return weekday >= 1 && weekday <= 7 ? kWeekdayNames[weekday - 1] : nullptr;
}

int CmDate::parseMonth(const char* name)
{
    return lookUp(name, kMonthKeys, 12);
}

int CmDate::parseWeekday(const char* name)
{
    return lookUp(name, kWeekdayKeys, 7);
}

int CmDate::firstDayOfMonth(int month) const
{
    if (month < 1 || month > 12)
        return 0;
    // The table is for common years; from March on a leap year adds one, so March starts on day
    // 61.
    return kFirstDayOfMonth[month - 1] + (month >= 3 && isLeapYear() ? 1 : 0);
}

bool CmDate::isLeapYear() const
{
    return julianDay_ != 0 && leapYear(year());
}

bool CmDate::isLeapYear(int year)
{
    return leapYear(year);
}

CmDate CmDate::previous(int weekday) const
{
    // An invalid number gives today's date, and so does an unknown name, which parses as 0.
    if (weekday < 1 || weekday > 7)
        return CmDate();
    if (julianDay_ == 0)
        return *this;
    // The result is strictly earlier: from a Saturday, Friday is 1 day back, Sunday 6 and Saturday
    // itself 7.
    const int back = (this->weekday() - weekday + 7) % 7;
    return CmDate(julianDay_ - uint32_t(back == 0 ? 7 : back));
}

CmDate CmDate::previous(const char* weekdayName) const
{
    return previous(parseWeekday(weekdayName));
}

CmDate CmDate::plusDays(int32_t n) const
{
    // A negative n wraps in unsigned arithmetic and so subtracts.
    return CmDate(julianDay_ + uint32_t(n));
}

CmDate CmDate::daysSince(const CmDate& other) const
{
    // The day number of the result is the count of days, not a calendar date. It wraps when the
    // other date is later.
    return CmDate(julianDay_ - other.julianDay_);
}

void CmDate::setToToday()
{
    const plat::sys::SystemTime now = plat::sys::local_time();
    // The clock gives a full year, so the two-digit rule is not applied.
    julianDay_ = julianOf(now.month, now.day, now.year);
}

void CmDate::formatLocal(CmString& string, int style) const
{
    plat::sys::SystemTime t;
    int m, d, y;
    std::string text;
    // The limits are the years a system time can hold, and they keep the 16-bit casts exact. Other
    // dates, the null date included, give an empty string.
    if (split(m, d, y) && y >= 1601 && y <= 30827) {
        t.year = uint16_t(y);
        t.month = uint16_t(m);
        t.day = uint16_t(d);
        text = plat::sys::format_date(t, style == 2 ? plat::sys::DateStyle::Long
                                                    : plat::sys::DateStyle::Short);
    }
    string.assign(text.c_str());
}

bool CmDate::isEqual(const CmObject* other) const
{
    if (other == nullptr || !other->isKindOf(cmClassName))
        return CmObject::isEqual(other);
    return static_cast<const CmDate*>(other)->julianDay_ == julianDay_;
}

int32_t CmDate::compare(const CmObject* other) const
{
    if (other == nullptr || !other->isKindOf(cmClassName))
        return CmObject::compare(other);
    // The values are compared, not subtracted, since an unsigned difference may not fit the signed
    // result.
    const uint32_t that = static_cast<const CmDate*>(other)->julianDay_;
    if (that == julianDay_)
        return 0;
    return that < julianDay_ ? 1 : -1;
}

int32_t CmDate::hash(int32_t modulus) const
{
    // Equal dates hash alike, and the result lies between 0 and modulus - 1.
    return modulus <= 0 ? 0 : int32_t(julianDay_ % uint32_t(modulus));
}

std::ostream& CmDate::printOn(std::ostream& stream) const
{
    int m, d, y;
    split(m, d, y);
    if (gNumericDate) {
        // Nothing is padded: 1 January 2000 prints as 1/1/0.
        stream << m << '/' << d << '/' << (y % 100);
    } else {
        // The null date has month 0 and therefore no name, which must not reach the stream as a
        // null pointer.
        const char* name = monthName(m);
        stream << (name != nullptr ? name : "") << ' ' << d << ", " << y;
    }
    return stream;
}

bool CmDate::writeTo(FStream& stream) const
{
    // Only the day number is stored, so the null date is kept as 0.
    return stream.putULong(julianDay_);
}

bool CmDate::readFrom(FStream& stream)
{
    return stream.getULong(julianDay_);
}

std::ostream& CmDate::numeric(std::ostream& stream)
{
    gNumericDate = true;
    return stream;
}

std::ostream& CmDate::textual(std::ostream& stream)
{
    gNumericDate = false;
    return stream;
}

bool CmDate::write(FArchive& archive)
{
    // The archive must have a stream. Its error state is checked after the transfer, so an error
    // there turns a successful write into false.
    return writeTo(*archive.stream()) && archive.hasError() == 0;
}

bool CmDate::read(FArchive& archive)
{
    return readFrom(*archive.stream()) && archive.hasError() == 0;
}
