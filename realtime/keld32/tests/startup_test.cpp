/*
 * Checks what a shut-down and start-up of the extension keeps, resets and reads back from the
 * settings store. The fixture registers a single client, so unregistering it stops the timer and
 * registering it again is a full start-up. Settings come from whichever registry store is selected
 * at that moment, so a test picks its store and writes its values before it restarts. One test
 * switches to a file in a temporary directory to follow a setting through detach, disk and
 * restart.
 */
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/base/module.h"
#include "platform/registry/registry.h"
#include "realtime/keld32/devices.h"
#include "realtime/keld32/settings.h"
#include "realtime/keld32/tests/keld_fixture.h"

extern "C" int lumisel_module_entry(void* module, int reason);

namespace {

using keld_test::KeldTest;

class StartupTest : public KeldTest {
protected:
    void SetUp() override
    {
        // The store must be chosen first, because the base set-up registers the client and that
        // start-up already reads the settings.
        plat::reg::use_memory_store();
        KeldTest::SetUp();
    }
    void TearDown() override
    {
        KeldTest::TearDown();
        // Comes after the client has left, and also puts the file store away when a failed
        // assertion ends a test early.
        plat::reg::use_memory_store();
    }
    // The last client leaves and comes back: a shut-down and a start-up.
    void restart()
    {
        ASSERT_EQ(MEM(1, static_cast<int>(key_)), 0);
        EXPECT_FALSE(keld::timer_running());
        // The new key replaces the old one so that TearDown unregisters the client that is really
        // registered.
        key_ = static_cast<int16_t>(MEM(0, &client_));
        ASSERT_GT(key_, 0);
        EXPECT_TRUE(keld::timer_running());
    }
};

TEST_F(StartupTest, TheStoredPrerollIsReadAtStartUpWithinItsLimits)
{
    struct Case {
        const char* stored;   // null: absent
        int32_t expected;
    };
    // Both limits are inclusive: 50 and 2000 are kept. A value outside them is not clamped but
    // replaced by the default, so 30 and 2500 both give 500, as does text that does not begin with
    // a number.
    for (const Case c : {Case{"30", 500}, Case{"2500", 500}, Case{"1500", 1500}, Case{"50", 50}, Case{"2000", 2000},
                         Case{"x12", 500}, Case{nullptr, 500}}) {
        plat::reg::use_memory_store();
        if (c.stored != nullptr) keld::write_setting_text("KELD", "Preroll", c.stored);
        restart();
        EXPECT_EQ(rec().prerollMs, c.expected) << (c.stored ? c.stored : "absent");
    }
}

TEST_F(StartupTest, SettingReadsCutTextsAndParseNumbers)
{
    keld::write_setting_text("Output Names", "Long", "abcdefghij");
    keld::write_setting_text("Output Order", "Total", "12abc");
    keld::write_setting_text("Output Order", "Bad", "abc");
    // Room for four characters and the terminator: "abcd" just fits. A stored text that is too
    // long is dropped whole for the default, while a default that is too long is cut, "fallback"
    // to "fall".
    char text[5];
    keld::read_setting_text("Output Names", "Long", "-", text, sizeof text);
    EXPECT_STREQ(text, "-");   // does not fit: the default
    keld::write_setting_text("Output Names", "Short", "abcd");
    keld::read_setting_text("Output Names", "Short", "-", text, sizeof text);
    EXPECT_STREQ(text, "abcd");
    keld::read_setting_text("Output Names", "None", "fallback", text, sizeof text);
    EXPECT_STREQ(text, "fall");
    keld::read_setting_text("No Such Key", "None", "-", text, sizeof text);
    EXPECT_STREQ(text, "-");
    // Leading digits count and the rest is ignored. A value without any reads as 0, and the
    // default is only for a missing one.
    EXPECT_EQ(keld::read_setting_number("Output Order", "Total", -1), 12);
    EXPECT_EQ(keld::read_setting_number("Output Order", "Bad", -1), 0);
    EXPECT_EQ(keld::read_setting_number("Output Order", "None", -1), -1);
}

TEST_F(StartupTest, ThePrerollSurvivesTheLibrarysDetachAndARestartInTheFileStore)
{
    // The process id keeps test processes running at the same time out of each other's directory.
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("keld-home-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    const char* saved = std::getenv("LUMISEL_HOME");
    // Copied at once, since setenv may invalidate the pointer that getenv returned.
    const std::string savedHome = saved != nullptr ? saved : "";
    ::setenv("LUMISEL_HOME", home.c_str(), 1);
    plat::reg::use_file_store(plat::reg::default_store_path());
    rec().prerollMs = 700;
    EXPECT_EQ(lumisel_module_entry(nullptr, 2), 0);             // thread attach: refused, nothing done
    // The program already holds one attachment, so this makes two; the first detach leaves one and
    // writes nothing, the second leaves none and writes the file.
    EXPECT_EQ(lumisel_module_entry(nullptr, plat::kModuleAttach), 1);
    EXPECT_EQ(lumisel_module_entry(nullptr, plat::kModuleDetach), 1);   // another holder remains
    {
        plat::reg::Registry disk(plat::reg::default_store_path());
        plat::reg::KeyRef key{};
        EXPECT_NE(disk.open(plat::reg::local_machine, "Software\\Korvanell\\KELD\\KELD", plat::reg::Access::Read, &key),
                  plat::Error::Success);
    }
    EXPECT_EQ(lumisel_module_entry(nullptr, plat::kModuleDetach), 1);   // the last: written
    EXPECT_EQ(lumisel_module_entry(nullptr, plat::kModuleAttach), 1);   // the program's own again
    {
        plat::reg::Registry disk(plat::reg::default_store_path());
        plat::reg::KeyRef key{};
        ASSERT_EQ(disk.open(plat::reg::local_machine, "software\\korvanell\\keld\\keld", plat::reg::Access::Read, &key),
                  plat::Error::Success);
        char text[8]{};
        // Passes the buffer's capacity in and brings the value's length back, here 3.
        uint32_t size = sizeof text;
        plat::reg::Type type{};
        ASSERT_EQ(disk.query(key, "Preroll", &type, text, &size), plat::Error::Success);
        EXPECT_EQ(type, plat::reg::Type::Text);
        EXPECT_EQ(std::string(text, size), "700");   // stored without its terminator
    }
    restart();
    // A start-up resets the record, where an absent setting would give 500, so 700 can only have
    // come from the store.
    EXPECT_EQ(rec().prerollMs, 700);
    // Lets go of the file before its directory is removed.
    plat::reg::use_memory_store();
    if (savedHome.empty())
        ::unsetenv("LUMISEL_HOME");
    else
        ::setenv("LUMISEL_HOME", savedHome.c_str(), 1);
    std::filesystem::remove_all(home);
}

TEST_F(StartupTest, RegisteringAgainOpensTheDriversAgainAndStartsFromTheInitialRecord)
{
    const auto* table = reinterpret_cast<IomTable*>(IOM(26));
    const IomDriver* mmc = reinterpret_cast<IomDriver*>(IOM(23, -1, "MMC"));
    // -2 is the lookup's error result, not a driver, so it is ruled out before the pointer is
    // used.
    ASSERT_NE(reinterpret_cast<intptr_t>(mmc), -2);
    EXPECT_GE(mmc->slot, 8);   // appended after the fixed slots
    EXPECT_EQ(mmc->timecodeSource, 1);
    EXPECT_EQ(mmc->open.load(), 1);
    EXPECT_EQ(table->drivers[3]->open.load(), 1);
    TM(27, 0);   // the fixed tempo, which the built-in map's tempo record would otherwise replace
    TM(26, 90000);
    // The clock is left running so that the client leaves in mid-play, and the zero time and
    // stopped state below are the work of the start-up.
    TM(0);
    run_ms(100);
    ASSERT_EQ(MEM(1, static_cast<int>(key_)), 0);
    EXPECT_EQ(mmc->open.load(), 0);
    EXPECT_FALSE(keld::timer_running());
    EXPECT_EQ(rec().tempo, 90000);   // the records keep their contents while stopped
    key_ = static_cast<int16_t>(MEM(0, &client_));
    ASSERT_GT(key_, 0);
    EXPECT_EQ(mmc->open.load(), 1);
    EXPECT_TRUE(keld::timer_running());
    EXPECT_EQ(rec().tempo, 120000);
    EXPECT_EQ(rec().tempoMapActive, 1);
    EXPECT_EQ(rec().running, 0);
    EXPECT_EQ(rec().time, 0);
    EXPECT_EQ(rec().frameType, 1);
    EXPECT_EQ(rec().framesPerSecond, 25);
    int free = 0;
    // Counts the whole free list: a send node lost during the restart would leave it short.
    for (SendNode* n = table->freeNodes; n != nullptr; n = n->next) ++free;
    EXPECT_EQ(free, kSendNodes);
}

}  // namespace
