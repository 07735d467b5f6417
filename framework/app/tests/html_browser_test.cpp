/*
 * Checks how a browser command is chosen and how an address reaches it, without starting a
 * browser. The fixture swaps the spawner for one that records argument lists in gStarted, turns to
 * a memory registry and points PATH at a temporary folder. A test first prepares that folder or
 * the registered command, then opens addresses and compares the recorded words. The last test
 * leaves the fixture out and calls the real spawn and PATH search.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "framework/app/html_browser.h"
#include "platform/base/paths.h"
#include "platform/base/process.h"
#include "platform/registry/registry.h"

namespace {

using Words = std::vector<std::string>;

std::vector<Words> gStarted;

// Returns 0, which the real spawn also gives on success, so open() takes the recorded call for a
// started program.
int fakeSpawn(const Words& argv)
{
    gStarted.push_back(argv);
    return 0;
}

// An address full of shell metacharacters: it must reach the browser as one word, unchanged.
const char* const kHostileAddress = "https://x.example/a b?q=1&r=2;rm -rf ~ $(id) `id` | cat > /tmp/x \"'\\";

class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(plat::reg::use_memory_store());
        gStarted.clear();
        GHTMLBrowser::setSpawner(fakeSpawn);
        const char* path = std::getenv("PATH");
        // The text is copied because a later setenv may invalidate the pointer that getenv
        // returned.
        savedPath_ = path != nullptr ? path : "";
        // The process id keeps parallel runs apart. Tests within one process share the name, so
        // TearDown has to remove the folder.
        bin_ = std::filesystem::temp_directory_path() / ("browser_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(bin_);
    }
    void TearDown() override
    {
        GHTMLBrowser::setSpawner(nullptr);
        ::setenv("PATH", savedPath_.c_str(), 1);
        std::filesystem::remove_all(bin_);
    }
    // PATH holds only the test's folder, with a desktop opener in it when asked.
    void desktopWithOpener(bool opener)
    {
        if (opener) {
            const auto file = bin_ / GHTMLBrowser::kDesktopOpener;
            std::ofstream(file) << "#!/bin/sh\n";
            std::filesystem::permissions(file, std::filesystem::perms::owner_all);
        }
        ::setenv("PATH", bin_.c_str(), 1);
    }
    void registerCommand(const char* command)
    {
        plat::reg::KeyRef key;
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(plat::reg::create(plat::reg::local_machine, GHTMLBrowser::kRegisteredCommandKey,
                                    plat::reg::Access::ReadWrite, &key),
                  plat::Error::Success);
        // The length counts the closing zero: "%1" is stored as 3 bytes.
        plat::reg::set(key, "", plat::reg::Type::Text, command, uint32_t(std::strlen(command) + 1));
        plat::reg::close(key);
    }

    std::string savedPath_;
    std::filesystem::path bin_;
};

TEST_F(BrowserTest, TheDesktopOpenerGetsTheAddressAsOneUnchangedArgument)
{
    desktopWithOpener(true);
    GHTMLBrowser browser(1);
    const std::string opener = (bin_ / GHTMLBrowser::kDesktopOpener).string();
    EXPECT_STREQ(browser.getCommand().getText(), opener.c_str());
    EXPECT_TRUE(browser.open(kHostileAddress));
    ASSERT_EQ(gStarted.size(), 1u);
    // Comparing the whole list proves there are exactly two words, so the spaces and quotes in the
    // address split nothing.
    EXPECT_EQ(gStarted[0], (Words{opener, kHostileAddress}));
    // A copy starts the same program.
    GHTMLBrowser copy(browser);
    EXPECT_TRUE(copy.open("https://lumisel.example/"));
    EXPECT_EQ(gStarted[1], (Words{opener, "https://lumisel.example/"}));
    // A text the opener would read as an option is refused.
    EXPECT_FALSE(browser.open("--help"));
    // The count staying at 2 shows that the refusal comes before the spawner is called.
    EXPECT_EQ(gStarted.size(), 2u);
}

TEST_F(BrowserTest, WithoutABrowserNothingStarts)
{
    desktopWithOpener(false);
    for (int method : {1, 2, 3}) {
        GHTMLBrowser browser(method);
        EXPECT_EQ(browser.getCommand().length(), 0) << method;
        EXPECT_FALSE(browser.open("https://x.example/")) << method;
    }
    GHTMLBrowser factory;
    EXPECT_EQ(factory.getMethod(), 2);
    EXPECT_FALSE(factory.open("https://x.example/"));
    // No registered command either.
    GHTMLBrowser registered(0);
    EXPECT_FALSE(registered.open("https://x.example/"));
    EXPECT_TRUE(gStarted.empty());
}

TEST_F(BrowserTest, TheRegisteredCommandLosesItsPlaceholderAndStartsByItsHostPath)
{
    registerCommand("\"C:\\Programs\\Web\\browse.exe\" %1");
    GHTMLBrowser browser(0);
    // The command text keeps its quotes; they go only when the program is started, where the path
    // is also turned into a host path.
    EXPECT_STREQ(browser.getCommand().getText(), "\"C:\\Programs\\Web\\browse.exe\"");
    EXPECT_TRUE(browser.open(kHostileAddress));
    ASSERT_EQ(gStarted.size(), 1u);
    EXPECT_EQ(gStarted[0], (Words{*plat::fs::host_path("C:\\Programs\\Web\\browse.exe"), kHostileAddress}));
    // A value too short to hold a program leaves no command.
    registerCommand("%1");
    EXPECT_EQ(GHTMLBrowser(7).getCommand().length(), 0);
}

TEST_F(BrowserTest, OpeningAWebPageUsesTheDesktopOpenerAndSkipsEmptyAddresses)
{
    desktopWithOpener(true);
    open_web_page(nullptr);
    open_web_page("");
    EXPECT_TRUE(gStarted.empty());
    open_web_page("https://lumisel.example/help");
    ASSERT_EQ(gStarted.size(), 1u);
    // Word 0 is the opener's path, so the address is word 1.
    EXPECT_EQ(gStarted[0][1], "https://lumisel.example/help");
}

// A plain TEST, since the fixture's PATH would hide "true" and "sh".
TEST(PlatformSpawn, StartsProgramsWithoutAShellAndReportsMissingOnes)
{
    EXPECT_EQ(plat::sys::spawn({"/bin/true"}), 0);
    EXPECT_EQ(plat::sys::spawn({"true"}, "/"), 0);
    EXPECT_EQ(plat::sys::spawn({"no-such-program-lumisel"}), ENOENT);
    EXPECT_EQ(plat::sys::spawn({}), EINVAL);
    EXPECT_EQ(plat::sys::find_on_path("sh").empty(), false);
    EXPECT_TRUE(plat::sys::find_on_path("no-such-program-lumisel").empty());
    // Only bare names are searched for; a name with a slash gives an empty result.
    EXPECT_TRUE(plat::sys::find_on_path("/bin/sh").empty());
}

}  // namespace
