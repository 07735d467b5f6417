/*
 * Checks that a command line splits into words by the classic quoting rules, and that win_exec
 * answers above 31 when a program starts and 2 when it is not found or the line is empty.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "platform/base/process.h"

namespace {

TEST(CommandLines, SplitAsTheClassicRunTimeSplitsThem)
{
    struct Case {
        const char* line;
        std::vector<std::string> words;
    };
    // Blanks only part words, so a line of two spaces gives no word at all, while a pair of quotes
    // gives an empty one.
    const Case cases[] = {
        {"prog a  b", {"prog", "a", "b"}},
        {"\"C:\\Program Files\\x.exe\" \"two words\"", {"C:\\Program Files\\x.exe", "two words"}},
        {"a\\\\b c\\d", {"a\\\\b", "c\\d"}},         // backslashes before no quote stay
        {"\"a\\\"b\" c", {"a\"b", "c"}},            // an escaped quote
        {"\"a\\\\\" b", {"a\\", "b"}},              // 2n backslashes and a quote: n and the group ends
        {"  ", {}},
        {"x \"\"", {"x", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(plat::sys::split_command_line(c.line), c.words) << c.line;
}

TEST(CommandLines, StartTheProgramOrSayWhyNot)
{
    EXPECT_GT(plat::sys::win_exec("/bin/true one \"two words\"", 1), 31u);
    EXPECT_GT(plat::sys::win_exec("true", 1), 31u) << "a bare name is looked up on the PATH";
    EXPECT_EQ(plat::sys::win_exec("C:\\no\\such\\program.exe", 1), 2u);
    EXPECT_EQ(plat::sys::win_exec("no-such-program-anywhere", 1), 2u);
    EXPECT_EQ(plat::sys::win_exec("", 1), 2u);
}

} // namespace
