/*
 * Converts between the stored universal seconds and local clock time, and compares, prints and
 * streams the stored value. Local input goes through localMoment, local output through
 * localSeconds; both read the host's zone afresh and ask inDaylight whether the extra hour
 * applies. Comparing, hashing and streaming use the raw seconds and need no zone. The two print
 * flags are shared by all streams.
 */
#include "framework/core/time.h"

#include <cstdio>
#include <ostream>
#include <string>
#include "framework/core/archive.h"
#include "framework/core/class_registry.h"
#include "framework/core/stream.h"
#include "framework/core/string.h"
#include "platform/base/system.h"

CM_DEFINE_CLASS(CmTime, 0);

namespace {

bool gPrintDate = false;
bool gHour24 = false;

constexpr int kSunday = 7;
constexpr uint32_t kSecondsPerHour = 3600;

// The zone as the conversions need it.
struct Zone {
    // East of Greenwich the offset is negative and wraps: a bias of -60 minutes becomes
    // 4294963696, and adding that modulo 2^32 takes 3600 off.
    uint32_t offset;  // seconds of standard time west of Greenwich (UTC = local + offset)
    bool daylight;    // the zone keeps daylight saving
};

Zone currentZone()
{
    const plat::sys::TimeZone z = plat::sys::time_zone();
    return {uint32_t(int64_t(z.bias) * 60), z.has_daylight};
}

// The universal moment of a local date and time read as standard time.
uint32_t standardSeconds(const CmDate& date, int hour, int minute, int second, const Zone& zone)
{
    // Fields are not range-checked: hour 24 counts as midnight of the next day. With an offset of
    // 3600, 2 January 1901 01:00 gives 86400 + 3600 + 3600 = 93600.
    return (date.julianDay() - CmDate::kReferenceDay) * CmTime::kSecondsPerDay +
           uint32_t(hour) * kSecondsPerHour + uint32_t(minute) * 60 + uint32_t(second) +
           zone.offset;
}

// Two-digit years belong to the 1900s: 74 becomes 1974, and 37 becomes 1937, not 2037.
int fullYearOf(int year)
{
    return year < 100 ? 1900 + year : year;
}

uint32_t beginSeconds(int year, const Zone& zone)
{
    // Must come before the comparisons, or 87 would count as a year up to 1986.
    year = fullYearOf(year);
    // From 1987 on, the Sunday before 31 March plus seven days gives the Sunday on or after it: in
    // 1987, 29 March becomes 5 April.
    const CmDate day = year == 1974   ? CmDate(6, 1, 1974)
                       : year == 1975 ? CmDate(23, 2, 1975)
                       : year <= 1986 ? CmDate(30, 4, year).previous(kSunday)
                                      : CmDate(31, 3, year).previous(kSunday).plusDays(7);
    return standardSeconds(day, 2, 0, 0, zone);
}

uint32_t endSeconds(int year, const Zone& zone)
{
    // 1:00 standard time is 2:00 on a clock still running on daylight time.
    return standardSeconds(CmDate(31, 10, fullYearOf(year)).previous(kSunday), 1, 0, 0, zone);
}

bool inDaylight(uint32_t seconds, const Zone& zone)
{
    if (!zone.daylight)
        return false;
    // Around New Year the universal and the local year can differ, but either one puts the moment
    // outside daylight saving.
    const int year = CmDate(seconds / CmTime::kSecondsPerDay + CmDate::kReferenceDay).year();
    return seconds >= beginSeconds(year, zone) && seconds < endSeconds(year, zone);
}

// Seconds of the local time, counted from 1 January 1901 00:00 local.
uint32_t localSeconds(uint32_t seconds)
{
    // Read once, so that offset and daylight rule come from the same zone.
    const Zone zone = currentZone();
    return seconds - zone.offset + (inDaylight(seconds, zone) ? kSecondsPerHour : 0);
}

uint32_t localMoment(const CmDate& date, int hour, int minute, int second)
{
    const Zone zone = currentZone();
    const uint32_t seconds = standardSeconds(date, hour, minute, second, zone);
    // At offset 18000, noon in July is first taken as 17:00 universal, then moved to 16:00, which
    // localSeconds turns back into 12:00. At the autumn change, local times from 1:00 up to 2:00
    // occur twice and are taken as standard time, the later pass.
    return inDaylight(seconds, zone) ? seconds - kSecondsPerHour : seconds;
}

}  // namespace

CmTime::CmTime()
    : seconds_(0)
{
    setToNow();
}

CmTime::CmTime(int hour, int minute, int second)
    : seconds_(localMoment(CmDate(), hour, minute, second))
{
}

CmTime::CmTime(const CmDate& date, int hour, int minute, int second)
    : seconds_(localMoment(date, hour, minute, second))
{
}

CmTime::CmTime(uint32_t seconds)
    : seconds_(seconds)
{
}

CmTime::CmTime(const CmTime& other)
    : CmObject(other), seconds_(other.seconds_)
{
}

CmTime::~CmTime() = default;

bool CmTime::isDST() const
{
    return inDaylight(seconds_, currentZone());
}

int CmTime::hour() const
{
    return int((localSeconds(seconds_) % kSecondsPerDay) / kSecondsPerHour);
}

int CmTime::minute() const
{
    return int((localSeconds(seconds_) % kSecondsPerHour) / 60);
}

int CmTime::second() const
{
    // Needs no zone: the offset is whole minutes and the daylight shift a whole hour.
    return int(seconds_ % 60);
}

CmDate CmTime::date() const
{
    return CmDate(localSeconds(seconds_) / kSecondsPerDay + CmDate::kReferenceDay);
}

void CmTime::setToNow()
{
    const plat::sys::SystemTime now = plat::sys::local_time();
    // The host supplies only the clock reading; whether it is daylight time is decided by
    // localMoment.
    seconds_ = localMoment(CmDate(now.day, now.month, now.year), now.hour, now.minute,
                           now.second);
}

void CmTime::formatLocal(CmString& string, bool withSeconds) const
{
    const uint32_t local = localSeconds(seconds_);
    plat::sys::SystemTime t;
    t.hour = uint16_t((local % kSecondsPerDay) / kSecondsPerHour);
    t.minute = uint16_t((local % kSecondsPerHour) / 60);
    t.second = uint16_t(seconds_ % 60);
    const std::string text =
        plat::sys::format_time(t, withSeconds ? 0u : uint32_t(plat::sys::TimeNoSeconds));
    string.assign(text.c_str());
}

CmTime CmTime::beginDST(int year)
{
    return CmTime(beginSeconds(year, currentZone()));
}

CmTime CmTime::endDST(int year)
{
    return CmTime(endSeconds(year, currentZone()));
}

bool CmTime::isEqual(const CmObject* other) const
{
    // The cast below is valid only after this check; null and other kinds go to the base class.
    if (other == nullptr || !other->isKindOf(cmClassName))
        return CmObject::isEqual(other);
    return static_cast<const CmTime*>(other)->seconds_ == seconds_;
}

int32_t CmTime::compare(const CmObject* other) const
{
    if (other == nullptr || !other->isKindOf(cmClassName))
        return CmObject::compare(other);
    const uint32_t that = static_cast<const CmTime*>(other)->seconds_;
    if (that == seconds_)
        return 0;
    // Compared, not subtracted: a difference above 2^31 - 1 would turn negative as int32_t and
    // reverse the order.
    return that < seconds_ ? 1 : -1;
}

int32_t CmTime::hash(int32_t modulus) const
{
    // The test comes first because a modulus of 0 cannot divide and a negative one would convert
    // to a huge unsigned value.
    return modulus <= 0 ? 0 : int32_t(seconds_ % uint32_t(modulus));
}

std::ostream& CmTime::printOn(std::ostream& stream) const
{
    const uint32_t local = localSeconds(seconds_);
    if (gPrintDate) {
        CmDate(local / kSecondsPerDay + CmDate::kReferenceDay).printOn(stream);
        stream << ' ';
    }
    const unsigned h = (local % kSecondsPerDay) / kSecondsPerHour;
    const unsigned m = (local % kSecondsPerHour) / 60;
    const unsigned s = seconds_ % 60;
    char text[32];
    // 13:05:09 prints as "1:05:09 pm", or as "13:05:09 " in 24-hour time, where the trailing blank
    // stays; noon keeps its 12.
    std::snprintf(text, sizeof text, "%u:%02u:%02u ", gHour24 || h <= 12 ? h : h - 12, m, s);
    stream << text;
    if (!gHour24)
        stream << (h > 11 ? "pm" : "am");
    return stream;
}

bool CmTime::writeTo(FStream& stream) const
{
    return stream.putULong(seconds_);
}

bool CmTime::readFrom(FStream& stream)
{
    return stream.getULong(seconds_);
}

std::ostream& CmTime::printDate(std::ostream& stream)
{
    // Stays in force for later times on other streams too, until noDate.
    gPrintDate = true;
    return stream;
}

std::ostream& CmTime::noDate(std::ostream& stream)
{
    gPrintDate = false;
    return stream;
}

std::ostream& CmTime::hour24(std::ostream& stream)
{
    gHour24 = true;
    return stream;
}

std::ostream& CmTime::hour12(std::ostream& stream)
{
    gHour24 = false;
    return stream;
}

bool CmTime::write(FArchive& archive)
{
    // The archive must have a stream, as the pointer is dereferenced unchecked; its error state is
    // asked only after the value was written.
    return writeTo(*archive.stream()) && archive.hasError() == 0;
}

bool CmTime::read(FArchive& archive)
{
    return readFrom(*archive.stream()) && archive.hasError() == 0;
}
