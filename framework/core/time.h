#pragma once
// CmTime, a moment with a resolution of one second: unsigned 32-bit seconds since 1 January
// 1901 00:00:00 universal time, so the last moment it can hold is 6 February 2037 06:28:15.
// Arithmetic beyond that range wraps.
//
// Local time is universal time minus the zone's standard offset (seconds, positive west of
// Greenwich), plus one hour while daylight saving is in force. Whether the zone keeps
// daylight saving at all comes from the host; when it is kept is this class's own rule,
// the same in every zone and every year (see beginDST and endDST), not the host's. The
// zone is read at each conversion, so a change of TZ takes effect at once.
//
// Printing follows two program-wide options, set by the stream manipulators printDate and
// noDate (the date first, off by default) and hour24 and hour12 (12-hour time by default).

#include <cstdint>
#include <iosfwd>
#include "framework/core/date.h"
#include "framework/core/object.h"

class CmString;
class FStream;

class CmTime : public CmObject {
    CM_DECLARE_CLASS(CmTime, CmObject)
public:
    static constexpr uint32_t kSecondsPerDay = 86400;

    // Now, from the local date and time of the current time.
    CmTime();
    // Today at that local time.
    CmTime(int hour, int minute, int second);
    // That local date and time: taken as standard time first, then one hour earlier when
    // the result lies in daylight saving time.
    CmTime(const CmDate& date, int hour, int minute, int second);
    // Raw seconds since 1 January 1901 universal time.
    explicit CmTime(uint32_t seconds);
    CmTime(const CmTime& other);
    CmTime& operator=(const CmTime& other) = default;
    ~CmTime() override;

    uint32_t seconds() const { return seconds_; }

    // False when the zone keeps no daylight saving; otherwise whether this moment lies from
    // beginDST up to (not including) endDST of its year (the year of the universal date).
    bool isDST() const;
    // Of the local time.
    int hour() const;
    int minute() const;
    int second() const;
    CmDate date() const;
    void setToNow();

    // The local time in the user locale's time format, without seconds when withSeconds is
    // false.
    void formatLocal(CmString& string, bool withSeconds) const;

    // The moments, in this zone's standard time, at which daylight saving begins and ends:
    // 2:00 on the Sunday from 31 March to 6 April (up to 1986: the last Sunday before 30
    // April; 1974: 6 January; 1975: 23 February), and 1:00 on the last Sunday before
    // 31 October.
    static CmTime beginDST(int year);
    static CmTime endDST(int year);

    // With another time: by seconds. With other objects: the root's identity rules.
    bool isEqual(const CmObject* other) const override;
    // 0 equal, 1 when the other is earlier, -1 otherwise.
    int32_t compare(const CmObject* other) const override;
    // The seconds remainder modulus; 0 for a modulus of 0 or less.
    int32_t hash(int32_t modulus) const override;
    // Optionally the local date and a blank, then "h:mm:ss " with "am" or "pm" after it in
    // 12-hour time (hours 13 to 23 print as 1 to 11, midnight as 0).
    std::ostream& printOn(std::ostream& stream) const override;

    // The seconds as one unsigned 32-bit value; true when the stream took (gave) it all. A
    // failed read leaves the time as it was.
    bool writeTo(FStream& stream) const;
    bool readFrom(FStream& stream);
    // writeTo and readFrom on the archive's stream.
    bool write(FArchive& archive) override;
    bool read(FArchive& archive) override;

    bool operator<(const CmTime& other) const { return seconds_ < other.seconds_; }
    bool operator>=(const CmTime& other) const { return seconds_ >= other.seconds_; }

    // Stream manipulators of the program-wide print options.
    static std::ostream& printDate(std::ostream& stream);
    static std::ostream& noDate(std::ostream& stream);
    static std::ostream& hour24(std::ostream& stream);
    static std::ostream& hour12(std::ostream& stream);

private:
    uint32_t seconds_;  // seconds since 1 January 1901 00:00:00 universal time
};
