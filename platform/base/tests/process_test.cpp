#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "platform/base/paths.h"
#include "platform/base/process.h"

namespace {

TEST(CommandLines, SplitAsTheClassicRunTimeSplitsThem)
{
    struct Case {
        const char* line;
        std::vector<std::string> words;
    };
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

TEST(CommandLines, StartTheProgramWithItsArgumentsAndNoShell)
{
    const auto folder = std::filesystem::temp_directory_path() / ("win_exec_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto out = folder / "out.txt";
    const std::string line = "/bin/sh -c \"echo started > '" + out.string() + "'\" ; rm -rf /nothing";
    EXPECT_GT(plat::sys::win_exec(line, 1), 31u);
    // The program runs on its own; its result appears within moments.
    for (int k = 0; k < 500 && !std::filesystem::exists(out); ++k) ::usleep(2000);
    std::ifstream in(out);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "started");
    EXPECT_EQ(plat::sys::win_exec("C:\\no\\such\\program.exe", 1), 2u);
    EXPECT_EQ(plat::sys::win_exec("no-such-program-anywhere", 1), 2u);
    EXPECT_EQ(plat::sys::win_exec("", 1), 2u);
    std::filesystem::remove_all(folder);
}

} // namespace
