#pragma once
// System information of the fixed classic profile: the OS version the program sees, the
// en-US locale with its number, date and time formats, times (file times, broken-down
// UTC and local times, the time zone), the program's own file names as Windows paths and
// the command line kept whole.
//
// File times count 100-nanosecond intervals since 1601-01-01 00:00 UTC. Local times come
// from the host's time zone, with the daylight-saving rule of the moment converted (not
// of the present moment). The wall clock is the host's; tick counts live elsewhere.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::sys {

// ---- OS version ----

enum class OsKind { Nt, Win9x };

struct OsInfo {
    OsKind kind = OsKind::Nt;
    uint32_t platform_id = 2;  // 1 for the 9x kind
    uint32_t major = 5;
    uint32_t minor = 1;
    uint32_t build = 2600;     // the 9x kind carries major and minor in the high word, as it did there
    std::string service_pack;  // empty
};

// NT 5.1 (build 2600) unless set_os_kind chose the 9x kind (4.10, build 1998).
OsInfo os_info();
void set_os_kind(OsKind kind);
// The packed version word: major in bits 0-7, minor in 8-15, then the build in 16-30 on
// NT; on the 9x kind bit 31 is set and the build is not given.
uint32_t version();

// ---- Locale: en-US ----

inline constexpr uint32_t kLocaleEnUs = 0x0409;

// The user's and the thread's locale id: 0x0409 unless a test chose another. Only the id
// changes; the formats below stay those of en-US.
uint32_t user_locale();
uint32_t thread_locale();
void set_locale_override(std::optional<uint32_t> locale_id);

struct LocaleFormats {
    std::string decimal = ".";
    std::string thousands = ",";
    uint32_t grouping = 3;  // digits per group
    std::string negative_sign = "-";
    std::string short_date = "M/d/yyyy";
    std::string long_date = "dddd, MMMM d, yyyy";
    std::string time = "h:mm:ss tt";
    std::string am = "AM";
    std::string pm = "PM";
};
const LocaleFormats& locale_formats();

// ---- Times ----

// A broken-down time, laid out as the classic 16-byte record.
struct SystemTime {
    uint16_t year = 1601;  // 1601 to 30827
    uint16_t month = 1;    // 1 to 12
    uint16_t weekday = 1;  // 0 Sunday to 6 Saturday; ignored where a time is read in
    uint16_t day = 1;      // 1 to 31
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t millisecond = 0;
    friend bool operator==(const SystemTime&, const SystemTime&) = default;
};
static_assert(sizeof(SystemTime) == 16);

inline constexpr uint64_t kFileTimeUnitsPerSecond = 10'000'000;
inline constexpr uint64_t kUnixEpochFileTime = 116'444'736'000'000'000;  // 1970-01-01 UTC

// InvalidParameter for file times of 2^63 and above.
std::optional<SystemTime> file_time_to_system_time(uint64_t file_time);
// InvalidParameter when a field is out of range; the weekday is not read.
std::optional<uint64_t> system_time_to_file_time(const SystemTime& time);
// UTC file time to local file time and back, through the host's time zone.
std::optional<uint64_t> file_time_to_local(uint64_t utc_file_time);
std::optional<uint64_t> local_to_file_time(uint64_t local_file_time);

uint64_t file_time_now();   // UTC
SystemTime system_time();   // now, UTC
SystemTime local_time();    // now, local

struct TimeZone {
    int32_t bias = 0;           // minutes; UTC = local standard time + bias (west positive)
    int32_t daylight_bias = 0;  // minutes added to bias during daylight saving, usually -60
    bool has_daylight = false;  // the zone has daylight saving this year
    bool in_daylight = false;   // daylight saving is in force now
    std::string standard_name;
    std::string daylight_name;
    int32_t current_bias() const { return bias + (in_daylight ? daylight_bias : 0); }
};
TimeZone time_zone();

// Date text in the locale's short or long format, or in a picture of d, dd, ddd, dddd,
// M, MM, MMM, MMMM, y, yy, yyyy, gg and 'quoted text'. The weekday is computed from the
// date. Empty with InvalidParameter for an invalid date.
enum class DateStyle { Short, Long };
std::string format_date(const SystemTime& time, DateStyle style = DateStyle::Short);
std::string format_date(const SystemTime& time, std::string_view picture);

// Time text in the locale's format or in a picture of h, hh, H, HH, m, mm, s, ss, t, tt and
// 'quoted text'. Flags leave out parts together with the separator before them.
enum : uint32_t {
    TimeNoMinutesOrSeconds = 0x1,
    TimeNoSeconds = 0x2,
    TimeNoMarker = 0x4,
    TimeForce24Hour = 0x8,
};
std::string format_time(const SystemTime& time, uint32_t flags = 0);
std::string format_time(const SystemTime& time, std::string_view picture, uint32_t flags = 0);

// ---- The program ----

// The program file as a Windows path ("C:\opt\lumisel\bin\lumisel").
std::string module_file_name();
// Its folder, with the trailing backslash.
std::string program_folder();
// The file of the executable or library that holds an address; InvalidParameter when none.
std::optional<std::string> module_file_name_of(const void* address);

// Keeps the command line; main calls it first. Arguments are converted from UTF-8 to CP1252.
// Until it is called, the line is read from the host's record of the process's arguments.
void set_command_line(int argc, const char* const* argv);
// The whole line: the program's Windows path first, then the arguments, each quoted when it
// is empty or holds a space, a tab or a quote (inner quotes escaped so the line reads back
// to the same arguments).
std::string command_line();
// The line after the program path and the blanks that follow it.
std::string command_line_tail();
// The program's Windows path and the arguments, unquoted.
std::vector<std::string> command_line_args();

}  // namespace plat::sys
