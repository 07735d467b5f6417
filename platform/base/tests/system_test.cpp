/*
 * Pins the system layer's answers to exact values: OS version, locale, date and time text, file
 * times, command line and program paths. The OS kind, the locale override and the TZ variable are
 * process-wide and outlive a test, so the tests that change them put them back. Conversions are
 * mostly checked in both directions, and refused input is checked together with the last error it
 * leaves.
 */
#include "platform/base/system.h"

#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/base/error.h"
#include "platform/base/paths.h"

namespace {

namespace sys = plat::sys;
using plat::Error;

// Its address lies in the test executable itself, which lets the module lookup below tell the
// program from the shared library.
int function_in_the_test_program() { return 1; }

// Runs the host time zone as a test sets it and gives the old one back.
class TimeZoneScope {
public:
    // The old value is copied before setenv(), because the pointer getenv() gives may not survive
    // a change of the variable. An unset TZ stays nullopt, so the destructor can tell it from one
    // that was set but empty.
    explicit TimeZoneScope(const char* tz) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        setenv("TZ", tz, 1);
        // The C library re-reads TZ here; without the call a conversion could go on using the
        // former zone.
        tzset();
    }
    ~TimeZoneScope() {
        if (saved_) setenv("TZ", saved_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> saved_;
};

TEST(OsProfile, IsNt51UnlessThe9xKindIsChosen) {
    const sys::OsInfo nt = sys::os_info();
    EXPECT_EQ(nt.kind, sys::OsKind::Nt);
    EXPECT_EQ(nt.platform_id, 2u);
    EXPECT_EQ(nt.major, 5u);
    EXPECT_EQ(nt.minor, 1u);
    EXPECT_EQ(nt.build, 2600u);
    EXPECT_TRUE(nt.service_pack.empty());
    // The build is the high word (2600 is 0x0A28), the minor version the second byte and the major
    // version the lowest: 0x0A28, 01, 05.
    EXPECT_EQ(sys::version(), 0x0A280105u);

    sys::set_os_kind(sys::OsKind::Win9x);
    const sys::OsInfo old = sys::os_info();
    // The kind goes back before the checks, which work on the copy in `old`.
    sys::set_os_kind(sys::OsKind::Nt);
    EXPECT_EQ(old.platform_id, 1u);
    EXPECT_EQ(old.major, 4u);
    EXPECT_EQ(old.minor, 10u);
    EXPECT_EQ(old.build & 0xFFFF, 1998u);
    // On this kind the build field also carries the version in its high word: 0x04 for major 4 and
    // 0x0A for minor 10.
    EXPECT_EQ(old.build >> 16, 0x040Au);
}

TEST(OsProfile, VersionWordOfThe9xKindHasTheHighBit) {
    sys::set_os_kind(sys::OsKind::Win9x);
    const uint32_t v = sys::version();
    sys::set_os_kind(sys::OsKind::Nt);
    // The low bytes are again major 4 and minor 10 (0x0A), but the build is left out and bit 31 is
    // set.
    EXPECT_EQ(v, 0x80000A04u);
}

TEST(Locale, IsEnUsWithATestOverride) {
    EXPECT_EQ(sys::user_locale(), 0x0409u);
    EXPECT_EQ(sys::thread_locale(), 0x0409u);
    sys::set_locale_override(0x0407);
    EXPECT_EQ(sys::user_locale(), 0x0407u);
    EXPECT_EQ(sys::thread_locale(), 0x0407u);
    // nullopt removes the override, so both locale calls fall back to 0x0409.
    sys::set_locale_override(std::nullopt);
    EXPECT_EQ(sys::thread_locale(), 0x0409u);
    const sys::LocaleFormats& f = sys::locale_formats();
    EXPECT_EQ(f.decimal, ".");
    EXPECT_EQ(f.thousands, ",");
    EXPECT_EQ(f.grouping, 3u);
    EXPECT_EQ(f.negative_sign, "-");
}

TEST(Formats, DatesAndTimesInTheLocaleFormatsAndInPictures) {
    // The third field is the weekday. It says 0, yet 16 December 2026 must come out as Wednesday,
    // so the formatter has to work the day out from the date.
    const sys::SystemTime t{2026, 12, 0, 16, 15, 25, 6, 0};  // weekday left wrong on purpose
    const sys::SystemTime midnight{2009, 1, 0, 5, 0, 7, 0, 0};
    struct Case {
        std::string text;
        const char* expected;
    };
    // Hour 0 reads as 12 on the 12-hour clock and 00 with HH. In pictures, quoted text is copied
    // as it is, a doubled quote inside it gives one quote, and a single t gives only the first
    // letter of the marker. Dropping the marker from "tt hh:mm" also drops the space after it.
    const Case cases[] = {
        {sys::format_date(t), "12/16/2026"},
        {sys::format_date(t, sys::DateStyle::Long), "Wednesday, December 16, 2026"},
        {sys::format_time(t), "3:25:06 PM"},
        {sys::format_time(t, sys::TimeNoSeconds), "3:25 PM"},
        {sys::format_time(t, sys::TimeNoMinutesOrSeconds), "3 PM"},
        {sys::format_time(t, sys::TimeNoMarker), "3:25:06"},
        {sys::format_time(t, sys::TimeForce24Hour | sys::TimeNoMarker), "15:25:06"},
        {sys::format_time(midnight), "12:07:00 AM"},
        {sys::format_time(midnight, "tt hh:mm", sys::TimeNoMarker), "12:07"},
        {sys::format_time(midnight, "HH'h'mm t"), "00h07 A"},
        {sys::format_date(midnight, "ddd',' MMM dd yy"), "Mon, Jan 05 09"},
        {sys::format_date(midnight, "d/M/y gg"), "5/1/9 A.D."},
        {sys::format_date(midnight, "'it''s' dddd"), "it's Monday"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);

    // 2026 is not a leap year, so 29 February gives an empty string and sets the error; the same
    // day in 2024 below is accepted.
    EXPECT_EQ(sys::format_date({2026, 2, 0, 29, 0, 0, 0, 0}), "");
    EXPECT_EQ(plat::last_error(), Error::InvalidParameter);
    EXPECT_EQ(sys::format_time({2026, 1, 0, 1, 24, 0, 0, 0}), "");
    EXPECT_EQ(sys::format_date({2024, 2, 0, 29, 0, 0, 0, 0}), "2/29/2024");
}

TEST(FileTimes, ConvertToBrokenDownTimesAndBack) {
    struct Case {
        uint64_t file_time;
        sys::SystemTime time;
    };
    const Case cases[] = {
        {0, {1601, 1, 1, 1, 0, 0, 0, 0}},                                   // a Monday
        {sys::kUnixEpochFileTime, {1970, 1, 4, 1, 0, 0, 0, 0}},             // a Thursday
        {125'963'424'967'890'000, {2000, 3, 3, 1, 0, 1, 36, 789}},          // after a leap day
        {(uint64_t{1} << 63) - 1, {30828, 9, 4, 14, 2, 48, 5, 477}},        // the last one
    };
    for (const Case& c : cases) {
        const auto st = sys::file_time_to_system_time(c.file_time);
        ASSERT_TRUE(st) << c.file_time;
        EXPECT_EQ(*st, c.time) << c.file_time;
        // The last row falls in year 30828 and is checked in one direction only.
        if (c.time.year <= 30827) {
            // A file time counts 100 ns units and SystemTime stops at milliseconds, so the way
            // back can only give multiples of 10,000 units.
            EXPECT_EQ(sys::system_time_to_file_time(c.time), c.file_time / 10'000 * 10'000);
        }
    }
    // One unit past the last row of the table, which marks the exact upper limit.
    EXPECT_FALSE(sys::file_time_to_system_time(uint64_t{1} << 63));
    EXPECT_EQ(plat::last_error(), Error::InvalidParameter);
    EXPECT_FALSE(sys::system_time_to_file_time({2026, 13, 0, 1, 0, 0, 0, 0}));
    EXPECT_FALSE(sys::system_time_to_file_time({1600, 12, 0, 31, 0, 0, 0, 0}));
    EXPECT_FALSE(sys::system_time_to_file_time({2025, 2, 0, 29, 0, 0, 0, 0}));
}

TEST(FileTimes, LocalTimesFollowTheRuleOfTheirOwnDate) {
    // Five hours behind UTC, with daylight time from the second Sunday of March to the first
    // Sunday of November. July is therefore 4 hours behind and January 5, whatever the date on
    // which the test runs.
    TimeZoneScope zone("EST5EDT,M3.2.0,M11.1.0");
    const uint64_t summer = *sys::system_time_to_file_time({2026, 7, 0, 1, 12, 0, 0, 0});
    const uint64_t winter = *sys::system_time_to_file_time({2026, 1, 0, 15, 12, 0, 0, 0});
    const uint64_t hour = 3600 * sys::kFileTimeUnitsPerSecond;
    EXPECT_EQ(sys::file_time_to_local(summer), summer - 4 * hour);
    EXPECT_EQ(sys::file_time_to_local(winter), winter - 5 * hour);
    EXPECT_EQ(sys::local_to_file_time(summer - 4 * hour), summer);
    EXPECT_EQ(sys::local_to_file_time(winter - 5 * hour), winter);
    const sys::TimeZone z = sys::time_zone();
    // The bias is in minutes and is added to local time to get UTC: 300 in winter, 300 - 60 = 240
    // in summer.
    EXPECT_EQ(z.bias, 300);
    EXPECT_EQ(z.daylight_bias, -60);
    EXPECT_TRUE(z.has_daylight);
    EXPECT_EQ(z.standard_name, "EST");
    EXPECT_EQ(z.daylight_name, "EDT");
}

TEST(FileTimes, LocalTimeIsUtcUnderUtc) {
    TimeZoneScope zone("UTC");
    const sys::TimeZone z = sys::time_zone();
    EXPECT_EQ(z.current_bias(), 0);
    EXPECT_FALSE(z.has_daylight);
    const uint64_t before = sys::file_time_now();
    const auto local = sys::system_time_to_file_time(sys::local_time());
    const uint64_t after = sys::file_time_now();
    ASSERT_TRUE(local);
    // local_time() drops what is below a millisecond, up to 9,999 units, so it may lie slightly
    // before `before`.
    EXPECT_GE(*local + 10'000, before);
    EXPECT_LE(*local, after);
}

TEST(CommandLine, KeepsTheLineWholeWithQuotes) {
    const char* argv[] = {"lumisel", "a", "two words", "", "say \"hi\"", "C:\\dir\\", "C:\\with space\\", "caf\xC3\xA9"};
    sys::set_command_line(8, argv);
    const std::string tail = R"(a "two words" "" "say \"hi\"" C:\dir\ "C:\with space\\" caf)" "\xE9";
    EXPECT_EQ(sys::command_line_tail(), tail);
    const std::string program = sys::module_file_name();
    // The program's path depends on where the test was built, so the expected quoting is worked
    // out at run time.
    const bool spaces = program.find(' ') != std::string::npos;
    EXPECT_EQ(sys::command_line(), (spaces ? "\"" + program + "\"" : program) + " " + tail);
    const auto args = sys::command_line_args();
    ASSERT_EQ(args.size(), 8u);
    EXPECT_EQ(args[0], program);
    EXPECT_EQ(args[4], "say \"hi\"");
    EXPECT_EQ(args[7], "caf\xE9");

    // With the program name alone there is no tail, and no trailing space after the program
    // either.
    sys::set_command_line(1, argv);
    EXPECT_EQ(sys::command_line_tail(), "");
    EXPECT_EQ(sys::command_line(), spaces ? "\"" + program + "\"" : program);
}

TEST(ProgramFiles, AreWindowsPathsThatMapBackToTheHost) {
    const std::string exe = std::filesystem::canonical("/proc/self/exe").string();
    const std::string file = sys::module_file_name();
    ASSERT_GE(file.size(), 3u);
    EXPECT_EQ(file.substr(1, 2), ":\\");
    EXPECT_EQ(plat::fs::host_path(file), exe);
    const std::string folder = sys::program_folder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '\\');
    EXPECT_EQ(plat::fs::host_path(folder), std::filesystem::path(exe).parent_path().string());

    EXPECT_EQ(sys::module_file_name_of(reinterpret_cast<const void*>(&function_in_the_test_program)), file);
    // This address belongs to the platform library, so the check holds only while that is linked
    // as a shared object.
    const auto library = sys::module_file_name_of(reinterpret_cast<const void*>(&sys::os_info));
    ASSERT_TRUE(library);
    EXPECT_EQ(library->substr(library->rfind('\\') + 1), "libplatform.so");
    int on_the_stack = 0;
    // A stack address belongs to no loaded module.
    EXPECT_FALSE(sys::module_file_name_of(&on_the_stack));
    EXPECT_EQ(plat::last_error(), Error::InvalidParameter);
}

}  // namespace
