/*
 * Checks how a folder of LADSPA libraries is turned into filter entries in the registry, and how
 * those entries are kept up to date. A test fills a temporary folder with copies of fake
 * libraries, or uses the installed plug-ins, runs sync_registry() and reads the keys back through
 * small helpers. The fixture gives each test an in-memory store and a new folder; tests about
 * writing and crashing switch to a store file inside that folder. The crash tests rest on a mark
 * that the sync leaves in the store while a library is probed: if it is still there at the next
 * sync, that library is skipped until its file changes.
 */
#include "platform/media/filters/ladspa_bridge.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/registry/registry.h"

namespace {

namespace reg = plat::reg;
namespace fsys = std::filesystem;
using plat::Error;
using plat::filters::class_id_for;
using plat::filters::sync_registry;

bool ok(Error e) { return e == Error::Success; }

// A key that cannot be opened for reading counts as missing, whatever the error was.
bool key_exists(reg::KeyRef root, const std::string& path)
{
    reg::KeyRef k;
    if (!ok(reg::open(root, path, reg::Access::Read, &k))) return false;
    reg::close(k);
    return true;
}

// A missing key and a missing value give different marker texts, so a failed comparison tells
// which of the two it was.
std::string default_text(const std::string& path)
{
    reg::KeyRef k;
    if (!ok(reg::open(reg::classes_root, path, reg::Access::Read, &k))) return "<no key>";
    char text[300] = {};
    // One byte less than the zeroed buffer, so the text is terminated even if the query fills all
    // the space it was offered.
    uint32_t size = sizeof text - 1;
    const Error e = reg::query(k, "", nullptr, text, &size);
    reg::close(k);
    return ok(e) ? std::string(text) : "<no value>";
}

// Pin name -> direction of a filter's pins that carry the audio type.
std::map<std::string, uint32_t> audio_pins(const std::string& id)
{
    std::map<std::string, uint32_t> out;
    reg::KeyRef pins;
    if (!ok(reg::open(reg::classes_root, "CLSID\\" + id + "\\Pins", reg::Access::Read, &pins))) return out;
    std::string name;
    // Goes through the subkeys by index until the call fails, which marks the end.
    for (uint32_t i = 0; ok(reg::enum_subkey(pins, i, &name)); ++i) {
        reg::KeyRef k;
        if (!ok(reg::open(pins, name, reg::Access::Read, &k))) continue;
        // 99 is neither direction, so a pin without a stored direction cannot pass for an input,
        // which is 0.
        uint32_t direction = 99, size = 4;
        reg::query(k, "Direction", nullptr, &direction, &size);
        reg::close(k);
        // A pin counts only if it has a key for the audio type below its types; others are left
        // out of the map.
        if (key_exists(pins, name + "\\Types\\" + plat::filters::kAudioMajorType)) out[name] = direction;
    }
    reg::close(pins);
    return out;
}

class LadspaBridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(reg::use_memory_store());
        // mkdtemp() replaces the X characters in place, so this has to be a writable array, and
        // the folder's name is taken from it after the call.
        char pattern[] = "/tmp/ladspa_bridge_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { fsys::remove_all(folder); }
    // Puts a library into the test's folder under the given name, replacing one that is there, and
    // returns the full path.
    std::string copy(const char* library, const char* as)
    {
        const std::string to = folder + "/" + as;
        fsys::copy_file(library, to, fsys::copy_options::overwrite_existing);
        return to;
    }
    std::string folder;
};

// The plug-ins of the LADSPA SDK: every one is registered with its audio ports as pins.
TEST_F(LadspaBridge, RegistersTheSdkPluginsWithTheirAudioPorts)
{
    const auto r = sync_registry("/usr/lib/ladspa");
    // A lower bound, as the machine may have more plug-ins installed than the four looked up
    // below.
    EXPECT_GE(r.plugins, 4);
    struct Case {
        unsigned long id;
        const char* label;
        const char* name;
        // Direction 0 is an input and 1 an output. The maps are compared whole, so an additional
        // pin would fail as well.
        std::map<std::string, uint32_t> pins;
    };
    const Case cases[] = {
        {1048, "amp_mono", "Mono Amplifier", {{"Input", 0}, {"Output", 1}}},
        {1049, "amp_stereo", "Stereo Amplifier", {{"Input (Left)", 0}, {"Input (Right)", 0}, {"Output (Left)", 1}, {"Output (Right)", 1}}},
        {1043, "delay_5s", "Simple Delay Line", {{"Input", 0}, {"Output", 1}}},
        {1050, "noise_white", "White Noise Source", {{"Output", 1}}},
    };
    for (const Case& c : cases) {
        const std::string id = class_id_for(c.id, c.label);
        SCOPED_TRACE(c.label);
        EXPECT_TRUE(key_exists(reg::classes_root, "Filter\\" + id));
        EXPECT_EQ(default_text("CLSID\\" + id), c.name);
        EXPECT_EQ(audio_pins(id), c.pins);
    }
    const auto again = sync_registry("/usr/lib/ladspa");
    EXPECT_EQ(again.plugins, r.plugins);
    // Nothing changed in between, so no entry may be taken for a stale one.
    EXPECT_EQ(again.removed, 0) << "a second sync keeps every entry";
}

TEST(LadspaClassId, IsStableAndTellsPluginsApart)
{
    const std::string a = class_id_for(1048, "amp_mono");
    EXPECT_EQ(a, class_id_for(1048, "amp_mono"));
    // One letter less in the label, then one more in the number: either is enough for another id.
    EXPECT_NE(a, class_id_for(1048, "amp_mon"));
    EXPECT_NE(a, class_id_for(1049, "amp_mono"));
    // 36 characters of the usual text form plus two braces.
    ASSERT_EQ(a.size(), 38u);
    EXPECT_EQ(a[0], '{');
    // After the brace come 8 digits, a dash, 4 digits and a dash, which puts the version digit at
    // index 15. The variant digit follows at index 20 and can only be 8, 9, A or B.
    EXPECT_EQ(a[15], '5') << "name-based form";
    EXPECT_TRUE(a[20] == '8' || a[20] == '9' || a[20] == 'A' || a[20] == 'B');
}

// Odd descriptors: bad ones are left out, names are cut, ended and cleaned.
TEST_F(LadspaBridge, ChecksDescriptorsAndCleansNames)
{
    copy(FAKE_LADSPA_ODD, "odd.so");
    copy(FAKE_LADSPA_NO_ENTRY, "noentry.so");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // sync reads the folder.
    std::ofstream(folder + "/junk.so") << "not a library";
    const auto r = sync_registry(folder);
    EXPECT_EQ(r.libraries, 1);
    EXPECT_EQ(r.skipped, 2) << "the library without the entry and the junk file";
    // The good plug-in and the one without ports, both from the same library; the rejected
    // descriptors do not count.
    EXPECT_EQ(r.plugins, 2);

    const std::string good = class_id_for(9001, "odd_good");
    EXPECT_EQ(default_text("CLSID\\" + good), std::string(plat::filters::kMaxName, 'L'));
    // Two pins share the name "In/Left". The number added to the second keeps them as separate
    // keys; otherwise one would overwrite the other.
    const std::map<std::string, uint32_t> pins = {{"In/Left", 0}, {"In/Left (2)", 0}, {"Out", 1}, {"Port 5", 1}};
    EXPECT_EQ(audio_pins(good), pins);
    EXPECT_EQ(default_text("CLSID\\" + class_id_for(9007, "no_ports")), "no_ports");
    // None of these may leave an entry, including the one whose label is only blanks.
    for (auto [id, label] : {std::pair{9003ul, "both_ways"}, {9004ul, "no_kind"}, {9005ul, "no_tables"}, {9006ul, "  "}})
        EXPECT_FALSE(key_exists(reg::classes_root, "Filter\\" + class_id_for(id, label))) << label;
}

// Entries of ours whose plug-in went are removed; entries of others stay.
TEST_F(LadspaBridge, RemovesOnlyItsOwnStaleEntries)
{
    const std::string lib = copy(FAKE_LADSPA_ODD, "odd.so");
    ASSERT_EQ(sync_registry(folder).plugins, 2);
    reg::KeyRef k;
    // An entry laid out like a filter but not written by the bridge. It names no plug-in in the
    // folder, so a sync that judged by the missing plug-in alone would delete it.
    ASSERT_TRUE(ok(reg::create(reg::classes_root, "Filter\\{11111111-2222-3333-4444-555555555555}", reg::Access::ReadWrite, &k)));
    reg::close(k);
    ASSERT_TRUE(ok(reg::create(reg::classes_root, "CLSID\\{11111111-2222-3333-4444-555555555555}\\Pins\\In", reg::Access::ReadWrite, &k)));
    reg::close(k);

    fsys::remove(lib);
    const auto r = sync_registry(folder);
    // Both plug-ins came from the deleted library, so both of their entries go.
    EXPECT_EQ(r.removed, 2);
    const std::string good = class_id_for(9001, "odd_good");
    EXPECT_FALSE(key_exists(reg::classes_root, "Filter\\" + good));
    EXPECT_FALSE(key_exists(reg::classes_root, "CLSID\\" + good));
    EXPECT_TRUE(key_exists(reg::classes_root, "Filter\\{11111111-2222-3333-4444-555555555555}"));
    EXPECT_TRUE(key_exists(reg::classes_root, "CLSID\\{11111111-2222-3333-4444-555555555555}\\Pins\\In"));
}

// A probe that never finished (the process died in it) keeps that library out until its file
// changes.
TEST_F(LadspaBridge, SkipsALibraryWhoseProbeCrashedUntilItChanges)
{
    const std::string lib = copy(FAKE_LADSPA_ODD, "odd.so");
    struct stat st {};
    // Read after the copy is made, because the size and modification time are what the mark below
    // is built from.
    ASSERT_EQ(::stat(lib.c_str(), &st), 0);
    reg::KeyRef bridge;
    ASSERT_TRUE(ok(reg::create(reg::local_machine, plat::filters::kBridgeKey, reg::Access::ReadWrite, &bridge)));
    // The stamp as the bridge writes it, by a first sync that we interrupt by hand.
    ASSERT_EQ(sync_registry(folder).plugins, 2);
    // Taken out by hand so that its absence after the next syncs shows the library was not
    // registered again.
    plat::filters::remove_filter(class_id_for(9001, "odd_good"));
    char stamp[64];
    // Size, seconds and nanoseconds padded to nine digits: 16000 bytes changed at 1700000000 s and
    // 5000 ns give "16000:1700000000.000005000". The text has to match what the bridge computes
    // for the file, or the mark would look like one for an older version.
    std::snprintf(stamp, sizeof stamp, "%lld:%lld.%09ld", (long long)st.st_size, (long long)st.st_mtim.tv_sec,
                  (long)st.st_mtim.tv_nsec);
    const std::string probing = lib + "|" + stamp;
    // The size includes the terminating zero.
    ASSERT_TRUE(ok(reg::set(bridge, "Probing", reg::Type::Text, probing.c_str(), uint32_t(probing.size() + 1))));
    reg::close(bridge);

    // Two rounds, because the first sync must not use up the mark: the library has to stay out on
    // the second as well.
    for (int start = 0; start < 2; ++start) {
        const auto r = sync_registry(folder);
        EXPECT_EQ(r.skipped, 1) << "start " << start;
        EXPECT_EQ(r.plugins, 0);
        EXPECT_FALSE(key_exists(reg::classes_root, "Filter\\" + class_id_for(9001, "odd_good")));
    }
    // Only the modification time moves, by ten seconds; the content is the same. That alone makes
    // a different stamp and earns the library a new probe.
    struct timeval later[2] = {{st.st_atim.tv_sec, 0}, {st.st_mtim.tv_sec + 10, 0}};
    ASSERT_EQ(::utimes(lib.c_str(), later), 0);
    const auto r = sync_registry(folder);
    EXPECT_EQ(r.skipped, 0);
    EXPECT_EQ(r.plugins, 2);
}

// On the store file a library's filters are written in one go, not once a change: a start
// with the SDK's few dozen plug-ins wrote the whole store a thousand times over.
TEST_F(LadspaBridge, WritesTheStoreFileTwiceALibrary)
{
    const std::string store = folder + "/registry.txt";
    // Replaces the fixture's memory store, since only a store with a file has writes to count.
    reg::use_file_store(store);
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        // The count runs on over the process, so each round measures the difference.
        const uint64_t before = reg::process_registry()->file_writes();
        const auto r = sync_registry("/usr/lib/ladspa");
        EXPECT_GE(r.plugins, 4);
        // The probe's mark, then the library's filters with the mark's removal (and the
        // bridge's own key at the first start).
        EXPECT_LE(reg::process_registry()->file_writes() - before, uint64_t(2 * (r.libraries + r.skipped) + 1));
        // A second registry object reads the file from scratch. Equal texts show that no change is
        // still waiting in memory, which a low number of writes alone would not prove.
        EXPECT_EQ(reg::Registry(store).text(), reg::process_registry()->text()) << "all of it is in the file";
    }
    EXPECT_TRUE(key_exists(reg::classes_root, "Filter\\" + class_id_for(1048, "amp_mono")));
}

// A process that dies while a library is probed leaves the probe's mark in the store and none
// of that library's filters half-written; the next start skips the library.
TEST_F(LadspaBridge, AProbeThatDiesLeavesItsMarkInTheStoreAndNoHalfWrittenFilter)
{
    copy(FAKE_LADSPA_ODD, "odd.so");
    const std::string store = folder + "/registry.txt";
    // The probe really ends its process, so it has to run in a child for the test to survive it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        reg::use_file_store(store);
        ::setenv("FAKE_LADSPA_DIE", "1", 1);
        sync_registry(folder);
        // Reached only if the probe did not die; status 1 then fails the check for 9 below.
        // _exit() also keeps the child from running the rest of the test program or the fixture's
        // cleanup.
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "the probe did not die half-way";
    // Opened only after the child has ended, so the parent sees exactly what was left in the file.
    reg::use_file_store(store);
    reg::KeyRef bridge;
    ASSERT_TRUE(ok(reg::open(reg::local_machine, plat::filters::kBridgeKey, reg::Access::Read, &bridge)));
    char probing[512] = {};
    uint32_t size = sizeof probing - 1;
    EXPECT_TRUE(ok(reg::query(bridge, "Probing", nullptr, probing, &size)));
    reg::close(bridge);
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix: the library's path and the separator, with the stamp after it.
    EXPECT_EQ(std::string(probing).rfind(folder + "/odd.so|", 0), 0u) << probing;
    const std::string good = class_id_for(9001, "odd_good");
    EXPECT_FALSE(key_exists(reg::classes_root, "Filter\\" + good));
    EXPECT_FALSE(key_exists(reg::classes_root, "CLSID\\" + good));

    // The variable that makes the library die was set in the child only. The skip here is
    // therefore due to the mark and not to a second crash.
    const auto r = sync_registry(folder);
    EXPECT_EQ(r.skipped, 1);
    EXPECT_EQ(r.plugins, 0);
}

// Loading the filter runtime syncs the registry with $LADSPA_PATH.
TEST_F(LadspaBridge, LoadingTheRuntimeSyncsTheRegistry)
{
    copy(FAKE_LADSPA_ODD, "odd.so");
    ::setenv("LADSPA_PATH", folder.c_str(), 1);
    // The module table takes a Windows path, so the host path of the built library is converted
    // first. LADSPA_PATH is already set at this point because the sync happens during the load.
    ASSERT_TRUE(plat::register_system_module("quartz.dll", plat::fs::host_to_windows(QUARTZ_LIBRARY).value_or("")));
    const plat::ModuleRef runtime = plat::load_module("quartz.dll");
    EXPECT_TRUE(runtime);
    plat::free_module(runtime);
    // The module name and the environment variable belong to the whole process, so both are undone
    // for the tests that follow.
    plat::register_system_module("quartz.dll", "");
    ::unsetenv("LADSPA_PATH");
    EXPECT_TRUE(key_exists(reg::classes_root, "Filter\\" + class_id_for(9001, "odd_good")));
}

}  // namespace
