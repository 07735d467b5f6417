/*
 * Checks the driver list against a registry filled with announced drivers, and the drav calls that
 * go to whichever driver is current. A test announces its drivers first and then builds an
 * SmDriverList, whose indices follow the usable entries. Loading by name makes one entry current,
 * and the free drav functions then act on that driver without being handed it. The fakes share one
 * global record of live objects, log and per-name behaviour, so it is reset around each test. The
 * last test swaps the fakes for the real wave module.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <string>

#include "engine/driver/driver_list.h"
#include "engine/tests/fake_drav_driver.h"
#include "platform/base/paths.h"
#include "platform/com/loader.h"
#include "platform/com/registration.h"
#include "platform/registry/registry.h"

namespace {

using engine_test::fakeDrivers;

class DriverList : public ::testing::Test {
protected:
    void SetUp() override { engine_test::resetFakeDrivers(); }
    // A test's list is a local of its body, so it is already destroyed when this runs; the reset
    // then clears the shared record for the next test.
    void TearDown() override {
        dravRelease(nullptr);
        engine_test::resetFakeDrivers();
    }

    static std::string listed(const SmDriverList& list, int32_t index) {
        // Zeroed so that the result is a terminated string even if the call writes nothing; its
        // return code is dropped here.
        char name[kSmListNameBytes] = {};
        list.copyDriverName(index, name, sizeof name);
        return name;
    }
};

// Five subkeys are announced and two are listed. The skipped ones leave no hole: Gamma is
// announced third but gets index 1.
TEST_F(DriverList, OnlySubkeysWithAClassAndAnExistingServerTakeAnIndex) {
    engine_test::announceFakeDrivers({"Alpha"});
    engine_test::announceRawDriver("Beta", "", "no class id");
    engine_test::announceFakeDrivers({"Gamma"});
    // A class whose server file is gone, and one the classes root does not know.
    engine_test::announceRawDriver("Delta", "{11111111-2222-3333-4444-555555555555}", "unknown class");
    plat::reg::KeyRef key;
    plat::reg::create(plat::reg::classes_root, "CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32",
                      plat::reg::Access::ReadWrite, &key);
    // The size counts the terminator: 13 characters of path and one zero byte make 14.
    plat::reg::set(key, "", plat::reg::Type::Text, "c:\\gone\\x.dll", 14);
    plat::reg::close(key);
    // This class id gets no key under classes_root, so the entry fails at the class lookup,
    // whereas Delta fails at the server file.
    engine_test::announceRawDriver("Epsilon", "{99999999-2222-3333-4444-555555555555}", "");

    SmDriverList list;
    ASSERT_EQ(list.entryCount(), 2);
    EXPECT_EQ(listed(list, 0), "Alpha");
    EXPECT_EQ(listed(list, 1), "Gamma");
    EXPECT_EQ(list.currentIndex(), -1);
    char buffer[kSmListNameBytes];
    // Two entries make 0 and 1 the valid indices, so 2 is the first one past the end.
    EXPECT_EQ(list.copyDriverName(2, buffer, sizeof buffer), kSmListNoSuchIndex);
    EXPECT_EQ(list.copyDriverName(0, nullptr, 32), kSmListMissingArgument);
}

TEST_F(DriverList, TheSubkeyNamesADriverWithoutDescriptionAndLongNamesAreCut) {
    engine_test::announceFakeDrivers({"Alpha"});
    // All three subkeys share this class id, hence one existing server; only their names and
    // descriptions differ.
    const std::string text = plat::com::format_guid(engine_test::fakeClassId(0));
    engine_test::announceRawDriver("Plain Subkey", text, "");
    const std::string forty = "A Driver With A Description Of 40 Chars.";
    ASSERT_EQ(forty.size(), 40u);
    engine_test::announceRawDriver("Zed", text, forty);

    SmDriverList list;
    ASSERT_EQ(list.entryCount(), 3);
    EXPECT_EQ(listed(list, 1), "Plain Subkey");
    // 28 characters, three dots and the terminator fill 32 bytes.
    EXPECT_EQ(listed(list, 2), forty.substr(0, 28) + "...");
    char small[8];
    ASSERT_EQ(list.copyDriverName(2, small, sizeof small), 0);
    EXPECT_STREQ(small, "A Dr...");   // size - 4 characters, then "..."
    // The listed form is the name it loads by.
    EXPECT_EQ(list.loadByName(forty.c_str()), 0);
    EXPECT_EQ(list.loadByName((forty.substr(0, 28) + "...").c_str()), 1);
    EXPECT_EQ(list.currentIndex(), 2);
    char names[2][kSmListNameBytes];
    char* buffers[] = {names[0], names[1]};
    // Room for two of the three entries: the result is the number of names written, not the number
    // listed.
    EXPECT_EQ(list.driverNames(buffers, 2), 2);
    EXPECT_STREQ(names[1], "Plain Subkey");
    char current[kSmListNameBytes];
    EXPECT_EQ(list.currentDriverName(current), 1);
    EXPECT_EQ(current, forty.substr(0, 28) + "...");
}

TEST_F(DriverList, LoadingKeepsTheCurrentDriverUnlessTheNewOneIsMade) {
    engine_test::announceFakeDrivers({"Alpha", "Beta"});
    SmDriverList list;
    ASSERT_EQ(list.loadByName("Alpha"), 1);
    ASSERT_NE(currentDravDriver(), nullptr);
    EXPECT_EQ(fakeDrivers.liveObjects, 1);

    // Drops the entries from loading Alpha, so that an empty log below proves that an unknown name
    // touches no driver.
    fakeDrivers.log.clear();
    EXPECT_EQ(list.loadByName("alpha"), 0);   // names compare exactly
    EXPECT_EQ(list.loadByName("Missing"), 0);
    EXPECT_TRUE(fakeDrivers.log.empty());
    EXPECT_EQ(list.currentIndex(), 0);

    fakeDrivers.specs["Beta"].creatable = false;
    EXPECT_EQ(list.loadByName("Beta"), 0);
    // The current driver is released before the new one is tried, so a refused load ends with
    // Alpha created afresh. A pointer to the driver taken before the load must not be used after
    // it.
    EXPECT_EQ(fakeDrivers.log, (std::vector<std::string>{"release Alpha", "create Beta", "create Alpha"}));
    EXPECT_EQ(list.currentIndex(), 0);
    EXPECT_NE(currentDravDriver(), nullptr);

    DravDriver* out = nullptr;
    // Entry 0 already holds the object that loading made, and an entry holds at most one.
    EXPECT_EQ(list.createDriverObject(0, &out), kSmListObjectExists);
    EXPECT_EQ(list.createDriverObject(5, &out), kSmListNoSuchIndex);
    EXPECT_EQ(list.createDriverObject(1, nullptr), kSmListMissingArgument);
    EXPECT_NE(list.createDriverObject(1, &out), 0);   // the server's refusal
    EXPECT_EQ(out, nullptr);
}

TEST_F(DriverList, TearDownReleasesEveryObject) {
    engine_test::announceFakeDrivers({"Alpha", "Beta"});
    {
        // The inner scope ends the list's life before the last two checks. The test never releases
        // a or b: the list owns the objects it creates, and its destruction also shuts COM down.
        SmDriverList list;
        DravDriver* a = nullptr;
        DravDriver* b = nullptr;
        ASSERT_EQ(list.createDriverObject(0, &a), 0);
        ASSERT_EQ(list.createDriverObject(1, &b), 0);
        EXPECT_EQ(fakeDrivers.liveObjects, 2);
        EXPECT_TRUE(plat::com::initialized());
    }
    EXPECT_EQ(fakeDrivers.liveObjects, 0);
    EXPECT_FALSE(plat::com::initialized());
}

TEST_F(DriverList, InitialiseReportsTheDriversNameOrItsErrorText) {
    engine_test::announceFakeDrivers({"Alpha", "Beta"});
    fakeDrivers.specs["Beta"].initialises = false;
    fakeDrivers.specs["Beta"].errorText = "device busy";
    SmDriverList list;
    DravDriverInfo info;
    ASSERT_EQ(list.loadByName("Alpha"), 1);
    EXPECT_EQ(dravInitialise(&list, &info), 0);
    // This name comes from the driver itself; the list knows the same entry as "Alpha".
    EXPECT_STREQ(info.name, "fake Alpha");
    EXPECT_EQ(info.driverVersion, 7);
    EXPECT_STREQ(info.errorText, "No DRAV Driver Error");

    ASSERT_EQ(list.loadByName("Beta"), 1);
    // A failed initialise resets name and version to the no-driver values but keeps the driver's
    // own error text.
    EXPECT_EQ(dravInitialise(&list, &info), -1000);
    EXPECT_STREQ(info.name, "No DRAV Driver");
    EXPECT_EQ(info.driverVersion, 0);
    EXPECT_STREQ(info.errorText, "device busy");
    EXPECT_EQ(currentDravDriver(), nullptr);   // forgotten, still held by its entry
    // The one object is Beta's, since loading it released Alpha.
    EXPECT_EQ(fakeDrivers.liveObjects, 1);
    EXPECT_EQ(dravStartStreaming(), -1000);
}

TEST_F(DriverList, WithoutADriverEveryCallAnswersMinus1000) {
    ASSERT_EQ(currentDravDriver(), nullptr);
    DravDriverInfo info;
    EXPECT_EQ(dravInitialise(nullptr, &info), -1000);
    EXPECT_STREQ(info.name, "No DRAV Driver");
    EXPECT_EQ(dravRelease(nullptr), 0);
    // Preset to 9 so that the zeros checked below must have been written by the calls.
    int32_t a = 9, b = 9, c = 9, d = 9;
    EXPECT_EQ(dravCountChannels(&a, &b), -1000);
    EXPECT_EQ(a + b, 0);
    a = b = 9;
    EXPECT_EQ(dravReadLatencies(&a, &b), -1000);
    EXPECT_EQ(a + b, 0);
    a = b = 9;
    EXPECT_EQ(dravReadBufferSizes(&a, &b, &c, &d), -1000);
    EXPECT_EQ(a + b + c + d, 0);
    DravClockSource sources[2];
    // The count goes in as the room in the array and comes back as the number of sources.
    a = 2;
    EXPECT_EQ(dravListClockSources(sources, &a), -1000);
    EXPECT_EQ(a, 0);
    DravChannelInfo channel{};
    channel.type = 19;
    EXPECT_EQ(dravDescribeChannel(&channel), -1000);
    EXPECT_EQ(channel.group, -1);
    EXPECT_EQ(channel.type, 0);
    EXPECT_STREQ(channel.name, "None");
    int dummy;
    DravBufferInfo buffers[2] = {{1, 0, {&dummy, &dummy}}, {0, 0, {&dummy, &dummy}}};
    DravCallbacks callbacks{};
    EXPECT_EQ(dravAllocateBuffers(buffers, 2, 64, &callbacks), -1000);
    for (const DravBufferInfo& e : buffers) EXPECT_TRUE(e.halves[0] == nullptr && e.halves[1] == nullptr);
    double rate = 1.0;
    int32_t position[2], stamp[2];
    // The braced list makes all eleven calls, in order, before the first answer is checked.
    for (const int32_t answer : {dravStartStreaming(), dravStopStreaming(), dravSupportsSampleRate(44100.0),
                                 dravReadSampleRate(&rate), dravChangeSampleRate(48000.0), dravSelectClockSource(0),
                                 dravReadSamplePosition(position, stamp), dravReleaseBuffers(), dravOpenSetupPanel(),
                                 dravExtendedCall(1, nullptr), dravSignalOutputReady()})
        EXPECT_EQ(answer, -1000);
}

// The real wave driver module, registered as a set-up would, is listed and made by class id.
TEST_F(DriverList, TheWaveDriverModuleIsFoundAndCreatedThroughTheRegistry) {
    // The module holds a single-instance mutex in the runtime folder: one of our own, so that
    // another process with the module loaded does not refuse it.
    const auto runtime = std::filesystem::temp_directory_path() / ("engine-drav-run-" + std::to_string(getpid()));
    std::filesystem::create_directories(runtime);
    // Must come before the module is registered, because its mutex goes into the folder this
    // variable names.
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const std::string module = plat::fs::host_to_windows(DRAVMME_MODULE).value_or("");
    ASSERT_EQ(plat::com::register_server(module), plat::com::kOk);
    {
        SmDriverList list;
        ASSERT_EQ(list.entryCount(), 1);
        EXPECT_EQ(listed(list, 0), "DRAV Multimedia Driver");
        ASSERT_EQ(list.loadByName("DRAV Multimedia Driver"), 1);
        EXPECT_NE(currentDravDriver(), nullptr);
        list.releaseCurrentDriver();
        EXPECT_EQ(currentDravDriver(), nullptr);
    }
    // The list's destruction has shut COM down, so it is started again just to unload the module.
    plat::com::initialize();
    plat::com::free_unused_libraries();
    plat::com::uninitialize();
    // Comes last, after the unused module has been let go, as its mutex lives in this folder.
    std::filesystem::remove_all(runtime);
}

}  // namespace
