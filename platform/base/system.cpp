/*
 * Answers questions about the emulated system and the running program: version words, locale ids,
 * calendar and file-time conversion, date and time text, and the command line. Times pass through
 * day counts: a file time is split into days and seconds, and the civil-date helpers turn days
 * into dates and back, while local times add the offset the host's C library gives for that
 * moment. Text comes from a picture that is cut into tokens, thinned by the flags, then rendered.
 * The OS kind and locale override are process-wide atomics. The argument list is cached under a
 * mutex, filled by set_command_line or, failing that, by the first reader.
 */
#include "platform/base/system.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include "platform/base/error.h"
#include "platform/base/paths.h"

namespace plat::sys {

namespace {

std::atomic<OsKind> g_os_kind{OsKind::Nt};
// Held wider than a locale id so that -1 cannot collide with one; 0 and 0xFFFFFFFF both remain
// usable overrides.
std::atomic<int64_t> g_locale_override{-1};  // -1: none

constexpr int64_t kDaysFrom1601To1970 = 134774;
constexpr int64_t kSecondsPerDay = 86400;
constexpr uint64_t kUnitsPerMillisecond = 10'000;

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so a leap day is the last day of its year and needs no special
    // case; January and February belong to the year before.
    y -= m <= 2;
    // An era is 400 years, or 146097 days. The subtraction of 399 makes the division round down
    // for negative years, which keeps yoe within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year. (153 * months + 2) / 5 gives the days before a month in the 31,
    // 30, 31, 30, 31 pattern: April (1) gives 31, May (2) gives 61, January (10) gives 306.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 1970-01-01 the year is 1969,
    // era 4, yoe 369, doy 306 and doe 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct Civil {
    int64_t year;
    unsigned month, day;
};

// The exact inverse of days_from_civil, using the same March-based years and 400-year eras.
Civil civil_from_days(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days passed so far so that a plain division by 365 gives the year. The
    // last term matters on the final day of an era (doe 146096), which would otherwise come out as
    // year 400 instead of 399. Day 0 has doe 135080: (135080 - 92 + 3 - 0) / 365 = 369.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    // Month numbers 0 to 9 are March to December, 10 and 11 are January and February; those two
    // get the year added back in the return below.
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

// 0 Sunday to 6 Saturday; 1970-01-01 was a Thursday.
unsigned weekday_of(int64_t days_since_1970) { return static_cast<unsigned>(((days_since_1970 % 7) + 11) % 7); }

bool leap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool valid_date(const SystemTime& t) {
    static constexpr std::array<unsigned, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be checked before it indexes the table below. The weekday is not looked at.
    if (t.year < 1601 || t.year > 30827 || t.month < 1 || t.month > 12 || t.day < 1) return false;
    return t.day <= kDays[t.month - 1] + (t.month == 2 && leap(t.year) ? 1 : 0);
}

bool valid_time(const SystemTime& t) { return t.hour < 24 && t.minute < 60 && t.second < 60 && t.millisecond < 1000; }

// Seconds east of UTC of the host's local time at a moment.
int64_t utc_offset_at(int64_t unix_seconds) {
    // localtime_r need not read the TZ setting itself, so it is loaded here first. A moment the
    // library cannot convert counts as UTC.
    tzset();
    const auto t = static_cast<time_t>(unix_seconds);
    struct tm tm {};
    if (localtime_r(&t, &tm) == nullptr) return 0;
    return tm.tm_gmtoff;
}

int64_t unix_seconds_of(uint64_t file_time) {
    // The division comes before the epoch is subtracted, so moments before 1970 also round down to
    // the whole second.
    return static_cast<int64_t>(file_time / kFileTimeUnitsPerSecond) - kDaysFrom1601To1970 * kSecondsPerDay;
}

// Moves a file time by a signed number of seconds, or refuses with InvalidParameter when a shift
// back would pass below 0 or a shift forward would reach 2^63. A shift of zero returns the input
// as it is.
std::optional<uint64_t> shifted(uint64_t file_time, int64_t seconds) {
    const int64_t units = seconds * static_cast<int64_t>(kFileTimeUnitsPerSecond);
    if ((units < 0 && file_time < static_cast<uint64_t>(-units)) ||
        (units > 0 && file_time >= (uint64_t{1} << 63) - static_cast<uint64_t>(units))) {
        set_last_error(Error::InvalidParameter);
        return std::nullopt;
    }
    // A negative shift converted to unsigned wraps modulo 2^64, so this addition subtracts.
    return file_time + static_cast<uint64_t>(units);
}

// ---- pictures ----

struct Token {
    char field = 0;  // 0 for literal text
    std::size_t count = 0;
    std::string text;
};

// Cuts a picture into runs of one field letter and stretches of literal text. Letters not in
// `fields` are text, so a date letter in a time picture prints as itself. "h:mm tt" gives h(1),
// ":", m(2), " ", t(2).
std::vector<Token> tokenize(std::string_view picture, std::string_view fields) {
    std::vector<Token> out;
    // Extends the last literal or starts a new one, so two literals never stand side by side;
    // drop_fields relies on that to remove a whole separator with one token. The reference is
    // valid until the next push_back.
    auto literal = [&out]() -> std::string& {
        if (out.empty() || out.back().field != 0) out.push_back({});
        return out.back().text;
    };
    for (std::size_t i = 0; i < picture.size();) {
        const char c = picture[i];
        if (c == '\'') {
            std::string& text = literal();
            // Inside quotes, two quotes in a row stand for one; a single one ends the text. With
            // no closing quote, the text runs to the end of the picture.
            for (++i; i < picture.size(); ++i) {
                if (picture[i] != '\'') {
                    text += picture[i];
                } else if (i + 1 < picture.size() && picture[i + 1] == '\'') {
                    text += '\'';
                    ++i;
                } else {
                    ++i;
                    break;
                }
            }
        } else if (fields.find(c) != std::string_view::npos) {
            std::size_t n = 1;
            while (i + n < picture.size() && picture[i + n] == c) ++n;
            out.push_back({c, n, {}});
            i += n;
        } else {
            literal() += c;
            ++i;
        }
    }
    return out;
}

// Drops every field token of a kind together with the literal before it (after it, when
// the field comes first).
void drop_fields(std::vector<Token>& tokens, char field) {
    for (std::size_t k = 0; k < tokens.size();) {
        if (tokens[k].field != field) {
            ++k;
            continue;
        }
        if (k > 0 && tokens[k - 1].field == 0) {
            tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(k - 1), tokens.begin() + static_cast<std::ptrdiff_t>(k + 1));
            // Two tokens went, one of them before k, so the next unseen token is now at k - 1.
            --k;
        } else if (k + 1 < tokens.size() && tokens[k + 1].field == 0) {
            tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(k), tokens.begin() + static_cast<std::ptrdiff_t>(k + 2));
        } else {
            tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(k));
        }
    }
}

// Pads with zeros but never cuts: 5 with two digits is "05", 2024 with one digit is "2024".
std::string number(unsigned value, std::size_t digits) {
    std::string s = std::to_string(value);
    if (s.size() < digits) s.insert(0, digits - s.size(), '0');
    return s;
}

constexpr std::array<const char*, 12> kMonths = {"January", "February", "March",     "April",   "May",      "June",
                                                 "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<const char*, 7> kWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};

// Expects fields already validated by the caller, since month and weekday index the name tables.
// For days and months, one or two letters give a number, three the short name, more the full name.
std::string render(const std::vector<Token>& tokens, const SystemTime& t, unsigned weekday) {
    const LocaleFormats& f = locale_formats();
    std::string out;
    for (const Token& tk : tokens) {
        const std::size_t n = tk.count;
        switch (tk.field) {
        case 0: out += tk.text; break;
        case 'd':
            out += n <= 2 ? number(t.day, n) : n == 3 ? std::string(kWeekdays[weekday], 3) : kWeekdays[weekday];
            break;
        case 'M':
            out += n <= 2 ? number(t.month, n) : n == 3 ? std::string(kMonths[t.month - 1], 3) : kMonths[t.month - 1];
            break;
        // In 2005, "y" gives 5 and "yy" gives 05; three or more letters give the whole year.
        case 'y': out += n <= 2 ? number(t.year % 100, n) : number(t.year, 1); break;
        case 'g': out += "A.D."; break;
        // Hours 0 and 12 both show as 12, and 13 shows as 1. Runs longer than two letters print
        // like two.
        case 'h': out += number(t.hour % 12 == 0 ? 12 : t.hour % 12, std::min<std::size_t>(n, 2)); break;
        case 'H': out += number(t.hour, std::min<std::size_t>(n, 2)); break;
        case 'm': out += number(t.minute, std::min<std::size_t>(n, 2)); break;
        case 's': out += number(t.second, std::min<std::size_t>(n, 2)); break;
        case 't': {
            const std::string& marker = t.hour < 12 ? f.am : f.pm;
            out += n == 1 ? marker.substr(0, 1) : marker;
            break;
        }
        default: break;
        }
    }
    return out;
}

// ---- the command line ----

struct CommandLine {
    std::mutex lock;
    // Kept apart from args because an empty list is a valid, known command line.
    bool set = false;
    std::vector<std::string> args;  // CP1252, without the program
};

CommandLine& command_line_state() {
    static CommandLine c;
    return c;
}

// Returns a copy, so callers may keep or change it without the lock. The first call without
// set_command_line reads the host's record and caches the result, even if nothing could be read.
std::vector<std::string> arguments() {
    CommandLine& c = command_line_state();
    std::lock_guard g(c.lock);
    if (!c.set) {
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::vector<std::string> found;
        for (std::size_t start = 0; start < all.size();) {
            // Each argument ends in a zero byte, so an empty argument shows as two in a row and is
            // kept; the minimum covers a last argument without its terminator.
            const std::size_t end = std::min(all.find('\0', start), all.size());
            found.push_back(fs::utf8_to_ansi(std::string_view(all).substr(start, end - start)));
            start = end + 1;
        }
        if (!found.empty()) found.erase(found.begin());
        c.args = std::move(found);
        c.set = true;
    }
    return c.args;
}

// Quoted so that the classic argument rules read it back unchanged: backslashes are doubled
// only where a quote follows them.
std::string quoted(std::string_view arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string_view::npos) return std::string(arg);
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, the pending backslashes are doubled and one more escapes the quote
        // itself: a"b becomes "a\"b". Before any other character they are written as they were.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        out += c;
        backslashes = 0;
    }
    // The closing quote follows these, so they are doubled too; otherwise the last one would
    // escape it.
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

std::string host_executable() {
    std::string buf(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    // readlink writes no terminator, so its result sets the length; a failure leaves an empty
    // string.
    buf.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return buf;
}

}  // namespace

OsInfo os_info() {
    if (g_os_kind.load() == OsKind::Win9x) return OsInfo{OsKind::Win9x, 1, 4, 10, (4u << 24) | (10u << 16) | 1998u, {}};
    return OsInfo{};
}

void set_os_kind(OsKind kind) { g_os_kind.store(kind); }

// Gives 0x0A280105 for the NT kind (build 2600, 5.1) and 0x80000A04 for the 9x kind (4.10).
// Masking the build to 15 bits keeps bit 31 clear on NT.
uint32_t version() {
    const OsInfo os = os_info();
    const uint32_t low = os.major | (os.minor << 8);
    if (os.kind == OsKind::Win9x) return 0x80000000u | low;
    return low | ((os.build & 0x7FFF) << 16);
}

uint32_t user_locale() {
    const int64_t v = g_locale_override.load();
    return v < 0 ? kLocaleEnUs : static_cast<uint32_t>(v);
}

uint32_t thread_locale() { return user_locale(); }

void set_locale_override(std::optional<uint32_t> locale_id) {
    g_locale_override.store(locale_id ? static_cast<int64_t>(*locale_id) : -1);
}

const LocaleFormats& locale_formats() {
    static const LocaleFormats f;
    return f;
}

std::optional<SystemTime> file_time_to_system_time(uint64_t file_time) {
    if (file_time >= (uint64_t{1} << 63)) {
        set_last_error(Error::InvalidParameter);
        return std::nullopt;
    }
    const auto seconds = static_cast<int64_t>(file_time / kFileTimeUnitsPerSecond);
    // The seconds are not negative here, so the division rounds down to the day; rebasing to 1970
    // afterwards suits civil_from_days.
    const int64_t days = seconds / kSecondsPerDay - kDaysFrom1601To1970;
    const int64_t in_day = seconds % kSecondsPerDay;
    const Civil c = civil_from_days(days);
    SystemTime t;
    t.year = static_cast<uint16_t>(c.year);
    t.month = static_cast<uint16_t>(c.month);
    t.day = static_cast<uint16_t>(c.day);
    t.weekday = static_cast<uint16_t>(weekday_of(days));
    t.hour = static_cast<uint16_t>(in_day / 3600);
    t.minute = static_cast<uint16_t>(in_day / 60 % 60);
    t.second = static_cast<uint16_t>(in_day % 60);
    // Anything finer than a millisecond is dropped, so a round trip through SystemTime can lose up
    // to 9999 units.
    t.millisecond = static_cast<uint16_t>(file_time % kFileTimeUnitsPerSecond / kUnitsPerMillisecond);
    return t;
}

std::optional<uint64_t> system_time_to_file_time(const SystemTime& t) {
    if (!valid_date(t) || !valid_time(t)) {
        set_last_error(Error::InvalidParameter);
        return std::nullopt;
    }
    const int64_t days = days_from_civil(t.year, t.month, t.day) + kDaysFrom1601To1970;
    const int64_t seconds = days * kSecondsPerDay + t.hour * 3600 + t.minute * 60 + t.second;
    return static_cast<uint64_t>(seconds) * kFileTimeUnitsPerSecond + uint64_t{t.millisecond} * kUnitsPerMillisecond;
}

std::optional<uint64_t> file_time_to_local(uint64_t utc_file_time) {
    return shifted(utc_file_time, utc_offset_at(unix_seconds_of(utc_file_time)));
}

std::optional<uint64_t> local_to_file_time(uint64_t local_file_time) {
    // The offset of the local moment read as UTC is a first guess; the offset at the guess
    // is the one in force there (they differ only near a daylight-saving change).
    const int64_t first = utc_offset_at(unix_seconds_of(local_file_time));
    const auto guess = shifted(local_file_time, -first);
    if (!guess) return std::nullopt;
    // Example with a change from UTC-5 to UTC-4 at 07:00 UTC: local 03:30 read as UTC has offset
    // -5, so the guess is 08:30 UTC. The offset there is -4, which gives the right answer, 07:30
    // UTC.
    return shifted(local_file_time, -utc_offset_at(unix_seconds_of(*guess)));
}

uint64_t file_time_now() {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return kUnixEpochFileTime + static_cast<uint64_t>(ts.tv_sec) * kFileTimeUnitsPerSecond +
           static_cast<uint64_t>(ts.tv_nsec) / 100;
}

SystemTime system_time() { return file_time_to_system_time(file_time_now()).value_or(SystemTime{}); }

SystemTime local_time() {
    const auto local = file_time_to_local(file_time_now());
    return local ? file_time_to_system_time(*local).value_or(SystemTime{}) : SystemTime{};
}

TimeZone time_zone() {
    tzset();
    const time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    // Samples the offset at the start and middle of the current local year, one in winter and one
    // in summer in either hemisphere.
    const int64_t year_start = days_from_civil(tm.tm_year + 1900, 1, 1) * kSecondsPerDay;
    const int64_t mid_year = days_from_civil(tm.tm_year + 1900, 7, 1) * kSecondsPerDay;
    const int64_t a = utc_offset_at(year_start);
    const int64_t b = utc_offset_at(mid_year);
    // Daylight saving always moves the clock forward, so the smaller offset is standard time.
    TimeZone z;
    // The sign flips because bias is positive to the west. Offsets of -18000 and -14400 seconds
    // give a bias of 300 and a daylight bias of -60.
    z.bias = static_cast<int32_t>(-std::min(a, b) / 60);
    z.daylight_bias = static_cast<int32_t>(-(std::max(a, b) - std::min(a, b)) / 60);
    z.has_daylight = a != b;
    z.in_daylight = z.has_daylight && tm.tm_isdst > 0;
    z.standard_name = tzname[0] ? tzname[0] : "";
    z.daylight_name = tzname[1] ? tzname[1] : "";
    return z;
}

std::string format_date(const SystemTime& time, DateStyle style) {
    const LocaleFormats& f = locale_formats();
    return format_date(time, style == DateStyle::Long ? f.long_date : f.short_date);
}

std::string format_date(const SystemTime& time, std::string_view picture) {
    if (!valid_date(time)) {
        set_last_error(Error::InvalidParameter);
        return {};
    }
    // The weekday is worked out from the date, so a wrong or unset weekday in the record does no
    // harm.
    return render(tokenize(picture, "dMyg"), time, weekday_of(days_from_civil(time.year, time.month, time.day)));
}

std::string format_time(const SystemTime& time, uint32_t flags) { return format_time(time, locale_formats().time, flags); }

std::string format_time(const SystemTime& time, std::string_view picture, uint32_t flags) {
    if (!valid_time(time)) {
        set_last_error(Error::InvalidParameter);
        return {};
    }
    auto tokens = tokenize(picture, "hHmst");
    // Changes only the hour field; the AM/PM marker stays unless TimeNoMarker is also given. At
    // 13:05:09 the default picture then gives "13:05:09 PM".
    if (flags & TimeForce24Hour)
        for (Token& tk : tokens)
            if (tk.field == 'h') tk.field = 'H';
    if (flags & TimeNoMinutesOrSeconds) drop_fields(tokens, 'm');
    if (flags & (TimeNoMinutesOrSeconds | TimeNoSeconds)) drop_fields(tokens, 's');
    if (flags & TimeNoMarker) drop_fields(tokens, 't');
    // The weekday passed is a dummy: 'd' is not a field of time pictures, so render never uses it.
    return render(tokens, time, 0);
}

std::string module_file_name() { return fs::host_to_windows(host_executable()).value_or(std::string()); }

std::string program_folder() {
    const std::string file = module_file_name();
    const std::size_t cut = file.rfind('\\');
    return cut == std::string::npos ? std::string() : file.substr(0, cut + 1);
}

std::optional<std::string> module_file_name_of(const void* address) {
    Dl_info info{};
    struct link_map* map = nullptr;
    if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || map == nullptr) {
        set_last_error(Error::InvalidParameter);
        return std::nullopt;
    }
    // The executable's own entry has an empty name.
    const std::string host = map->l_name && map->l_name[0] ? std::string(map->l_name) : host_executable();
    // Resolves links and relative names. realpath allocates its result, which is copied and then
    // freed; if it fails, the unresolved path is used.
    char* real = realpath(host.c_str(), nullptr);
    const std::string resolved = real ? real : host;
    std::free(real);
    return fs::host_to_windows(resolved);
}

// Conversion is done before the lock is taken. Replaces whatever list was cached earlier; the
// program name in argv[0] is skipped and a null entry becomes an empty argument.
void set_command_line(int argc, const char* const* argv) {
    std::vector<std::string> args;
    for (int k = 1; k < argc; ++k) args.push_back(fs::utf8_to_ansi(argv[k] ? argv[k] : ""));
    CommandLine& c = command_line_state();
    std::lock_guard g(c.lock);
    c.args = std::move(args);
    c.set = true;
}

std::string command_line_tail() {
    std::string out;
    for (const auto& a : arguments()) {
        // quoted() never returns an empty string, so `out` is empty only before the first
        // argument, even when that argument is itself empty.
        if (!out.empty()) out += ' ';
        out += quoted(a);
    }
    return out;
}

std::string command_line() {
    const std::string tail = command_line_tail();
    std::string out = quoted(module_file_name());
    if (!tail.empty()) out += ' ' + tail;
    return out;
}

std::vector<std::string> command_line_args() {
    std::vector<std::string> out{module_file_name()};
    // Moving is fine because arguments() handed over a copy; the cached list keeps its strings.
    for (auto& a : arguments()) out.push_back(std::move(a));
    return out;
}

}  // namespace plat::sys
