/*
 * Runs the effect host over real plug-in libraries put into the fixture's folder, from the scan
 * through probing and caching to loading and refusal. A test installs its files first and then
 * calls start(), which builds the list. A further start() in the same test plays the next run of
 * the program and finds the cache the earlier one left. Scanned entries and loaded ones share one
 * list and one run of keys, so tests look a library up by name where its key depends on what else
 * is installed. The last test checks the cache record's byte format without a host.
 */
#include <sys/wait.h>
#include <unistd.h>

#include "mixer/tests/host_fixture.h"

namespace {

class PluginListTest : public HostTest {};

// Leaves out the entries that loading adds and joins name and key, as in "A 0", so that one
// comparison checks the names, their order and their keys.
std::vector<std::string> scanned_names(const ANEffectHost& host)
{
    std::vector<std::string> names;
    for (const PluginListEntry* e = host.pluginList(); e != nullptr; e = e->next)
        if (e->scanned) names.push_back(std::string(e->name) + " " + std::to_string(e->key));
    return names;
}

TEST_F(PluginListTest, ListsLibrariesByNameAndSkipsTheWrapperAndOtherFiles)
{
    install("Mono12", "b");
    install("Mono12", "A");
    install("Stereo22", "c");
    // The same working library as the others, so only its file name can keep it off the list. The
    // text file below holds the same bytes too, and there the extension decides.
    install("Mono12", "Filterhost");
    std::filesystem::copy_file(module("Mono12"), folder / "OrbPlugIns" / "notes.txt");
    start();
    EXPECT_EQ(scanned_names(*host), (std::vector<std::string>{"A 0", "b 1", "c 2"}));
    EXPECT_EQ(host->scannedPluginCount(), 3);
    EXPECT_EQ(host->pluginKind(1), kOrbPluginLibrary);
    // The three scanned entries have keys 0 to 2; a key without an entry has kind 0.
    EXPECT_EQ(host->pluginKind(3), 0);
}

TEST_F(PluginListTest, ASubfolderLibraryLoadsFromRootSubfolderAndFileName)
{
    install("Mono12", "Reverb", "Extra");
    start();
    // Asked for in lower case although the file is installed as "Reverb", so the lookup must
    // ignore case.
    const PluginListEntry* e = host->entry(key("reverb"), true);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "Reverb");
    EXPECT_STREQ(e->subfolder, "Extra");
    char path[600];
    plugin_library_path(*e, path, sizeof path);
    EXPECT_EQ(std::string(path), windows(folder / "OrbPlugIns") + "\\Extra\\Reverb.dll");
    EXPECT_GE(host->loadPlugin(e->key), 0);
}

TEST_F(PluginListTest, TheProgramFolderWinsOverTheSharedFolderOfTheSameName)
{
    const auto shared = folder / "shared";
    std::filesystem::create_directories(shared);
    // The shared folder gets Stereo22 and the program folder Mono12 under the same name, so the
    // input count shows later which of the two files was listed.
    std::filesystem::copy_file(module("Stereo22"), shared / "Same.dll");
    std::filesystem::copy_file(module("Stereo22"), shared / "Other.dll");
    install("Mono12", "Same");
    plat::reg::KeyRef k;
    ASSERT_EQ(plat::reg::create(plat::reg::local_machine, "Software\\ORB", plat::reg::Access::ReadWrite, &k),
              plat::Error::Success);
    const std::string value = windows(shared);   // no backslash at the end
    // The length is that of the text without its terminating zero.
    plat::reg::set(k, "ORBPluginsPath", plat::reg::Type::Text, value.c_str(), uint32_t(value.size()));
    plat::reg::close(k);
    start();
    EXPECT_EQ(scanned_names(*host), (std::vector<std::string>{"Other 0", "Same 1"}));
    EXPECT_EQ(std::string(host->entry(1, true)->folder), windows(folder / "OrbPlugIns") + "\\");
    char name[32];
    EXPECT_EQ(host->pluginInfo(1, name), 2);   // one input: Mono12's
}

TEST_F(PluginListTest, ALongNameIsCutInTheListYetTheLibraryLoads)
{
    const std::string forty(40, 'x');
    install("Mono12", forty);
    start();
    const PluginListEntry* e = host->entry(0, true);
    ASSERT_NE(e, nullptr);
    // The list keeps 31 characters and a terminating zero. No file has the shortened name, so
    // loading cannot go by the name in the list.
    EXPECT_EQ(std::string(e->name), std::string(31, 'x'));
    EXPECT_GE(host->loadPlugin(0), 0);
}

TEST_F(PluginListTest, ProbesOnlyStaleLibrariesAndWritesTheirCache)
{
    install("Mono12", "Echo");
    install("Stereo22", "Wide");
    start();
    EXPECT_EQ(host->probedCount(), 2);
    const int32_t size = host->entry(key("Echo"), true)->fileSize;
    // The cached PID number is the file's size, which a later start compares with the file to see
    // whether the cache is current.
    EXPECT_EQ(readPluginCacheNumber("PID", "Echo", -1), size);
    EXPECT_EQ(readPluginCacheNumber("PMS", "Echo", -1), 1);
    EXPECT_EQ(readPluginCacheNumber("PMS", "Wide", -1), 2);
    uint8_t bytes[48];
    // The size is part of the configuration's name, so a library of another size looks under
    // another name and never picks up the old record.
    const std::string config = "Echo " + std::to_string(size);
    ASSERT_EQ(cache_read_binary(config.c_str(), "Config", bytes, sizeof bytes), 48);
    const auto record = decode_cache_record(bytes, 48);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->inputs, 1);
    EXPECT_EQ(record->outputs, 2);
    EXPECT_EQ(record->programs, 2);
    EXPECT_EQ(record->parameters, 3);
    EXPECT_EQ(record->uniqueId, 0x48745073);
    EXPECT_EQ(record->plugKind, 1);
    // Either half may be zero on its own; only both together would mean that no time was stored.
    EXPECT_NE(record->fileTimeLow | record->fileTimeHigh, 0u);
    EXPECT_EQ(host->loadedPluginCount(), 0);

    // A start with a current cache loads no library.
    start();
    EXPECT_EQ(host->probedCount(), 0);
    char name[32];
    // The answer is one more than the input count, which leaves 0 for no such plug-in: one input
    // gives 2 here, and Wide's 2 gives 3 below.
    EXPECT_EQ(host->pluginInfo(key("Echo"), name), 2);
    EXPECT_STREQ(name, "Echo");
    EXPECT_EQ(host->pluginInfo(key("Wide"), name), 3);

    // A library that changed in size is probed once again.
    installFile(SWAYER_MODULE, "Echo");
    start();
    const int32_t newSize = host->entry(key("Echo"), true)->fileSize;
    // The rest of the test needs the two modules to differ in size; with equal sizes the change
    // would not show.
    ASSERT_NE(newSize, size);
    // Only Echo is probed, as the cache of Wide still fits its file.
    EXPECT_EQ(host->probedCount(), 1);
    EXPECT_EQ(readPluginCacheNumber("PID", "Echo", -1), newSize);
    EXPECT_TRUE(cache_has_config(("Echo " + std::to_string(newSize)).c_str()));
}

TEST_F(PluginListTest, LoadedEntriesTakeNewKeysAndShareTheLibrary)
{
    install("Mono12");
    start();
    // The scanned entry has key 0 and its probe used up key 1, so the two loads get 2 and 3. After
    // entry 2 is unloaded the next load gets 4, not the freed key.
    const int32_t a = host->loadPlugin(0);
    const int32_t b = host->loadPlugin(0);
    EXPECT_EQ(a, 2);   // after the scanned entry and the probe's
    EXPECT_EQ(b, 3);
    EXPECT_EQ(host->loadedPluginCount(), 2);
    EXPECT_EQ(host->pluginKind(a), kOrbPluginLibrary);
    EXPECT_EQ(host->unloadPlugin(a), 0);
    EXPECT_EQ(host->loadedPluginCount(), 1);
    ASSERT_NE(logOf("Mono12"), nullptr);   // still loaded for the other entry
    EXPECT_EQ(host->entry(a, false), nullptr);
    EXPECT_EQ(host->loadPlugin(0), 4);     // keys are not used again
    EXPECT_EQ(host->loadPlugin(7), -1);
}

TEST_F(PluginListTest, RefusedLibrariesLeaveNoLoadedEntryAndNameTheirFault)
{
    struct Case {
        const char* library;
        const char* reason;
    };
    const Case cases[] = {
        {"NoMagic", "the record does not begin with 'OrbP'"},
        {"NoId", "the record's unique id is 0"},
        {"BadIdent", "the plug-in does not identify itself with 'NvEf'"},
        {"NoRecord", "the entry answered no record"},
        {"Negative", "the record gives a negative program, parameter, input or output count"},
        {"Huge", "the record's bank would not fit the file format's 32-bit sizes"},
    };
    for (const Case& c : cases) install(c.library);
    install("UpperMain");
    start();
    EXPECT_EQ(host->loadedPluginCount(), 0);
    // All seven libraries were probed, but the six in the table were refused and do not count.
    EXPECT_EQ(host->acceptedCount(), 1);      // UpperMain's probe, through MAIN
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        EXPECT_EQ(host->loadPlugin(key(c.library)), -1);
        ASSERT_NE(host->lastRefusal(), nullptr);
        EXPECT_STREQ(host->lastRefusal(), c.reason);
        // A refused library leaves no configuration in the cache that a later start could take for
        // a good one.
        EXPECT_FALSE(cache_has_config((std::string(c.library) + " " +
                                       std::to_string(host->entry(key(c.library), true)->fileSize)).c_str()));
    }
    EXPECT_GE(host->loadPlugin(key("UpperMain")), 0);
}

TEST_F(PluginListTest, TheRecordTestsCallTheDispatcherOnlyWhereItIsSafe)
{
    // Fresh records from the entry of a library the host keeps loaded, spoilt one way each.
    install("Mono12");
    start();
    ASSERT_GE(host->loadPlugin(0), 0);
    HostTestLog* log = logOf("Mono12");
    ASSERT_NE(log, nullptr);
    using Entry = OrbPluginRecord* (*)(OrbHostCallback);
    // Takes the entry point from the module the host has already loaded. Each call makes a fresh
    // record, so spoiling one does not touch the host's own plug-in.
    const auto entry = reinterpret_cast<Entry>(plat::module_symbol(plat::find_loaded_module("Mono12.dll"), "main"));
    ASSERT_NE(entry, nullptr);
    struct Case {
        const char* spoilt;
        void (*spoil)(OrbPluginRecord&);
        int closes, identifies;
    };
    // A dispatcher that answers identify wrongly and passes every other opcode on.
    static OrbDispatchFunction library = nullptr;
    library = host->effectList()->record->dispatch;
    // The lambdas capture nothing, as they must to become plain function pointers; library is
    // static so that this one can still reach it.
    static const OrbDispatchFunction wrongIdentify = [](OrbPluginRecord* r, int32_t op, int32_t i, int32_t v, void* p,
                                                       float o) -> intptr_t {
        // Identify is answered here and does not reach the library, so its log counts none for
        // this case. Close is passed on and is counted.
        return op == plugOpIdentify ? 0x4E764567 : library(r, op, i, v, p, o);
    };
    // The two numbers are the close and identify calls the library must see during the check. With
    // a unique id of 0 the host must not call the dispatcher at all; the other refused records are
    // closed once.
    const Case cases[] = {
        {"identify", [](OrbPluginRecord& r) { r.dispatch = wrongIdentify; }, 1, 0},
        {"unique id 0", [](OrbPluginRecord& r) { r.uniqueId = 0; }, 0, 0},
        {"magic", [](OrbPluginRecord& r) { r.magic = 0; }, 1, 0},
        {"negative count", [](OrbPluginRecord& r) { r.inputCount = -2; }, 1, 0},
        {"nothing", [](OrbPluginRecord&) {}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spoilt);
        OrbPluginRecord* r = entry(orb_host_callback);
        c.spoil(*r);
        // The library's counters run on across all cases and also count the host's own plug-in, so
        // only the differences are compared.
        const int closes = log->calls[plugOpClose], identifies = log->calls[plugOpIdentify];
        auto* effect = new ANEffect;
        const bool accepted = host->checkPlugin(effect, r, "x", 99);
        EXPECT_EQ(accepted, c.closes == 0 && c.identifies == 1);
        EXPECT_EQ(log->calls[plugOpClose] - closes, c.closes);
        EXPECT_EQ(log->calls[plugOpIdentify] - identifies, c.identifies);
        if (accepted) {
            host->closeEffect(effect);   // stays on the effect list, closed
        } else {
            // A record the host refused without closing is closed here. One it has closed already
            // must not be touched again.
            if (c.closes == 0) r->dispatch(r, plugOpClose, 0, 0, nullptr, 0.0f);
            effect->release();
        }
    }
}

TEST_F(PluginListTest, WithNoFilterListedNoDirectXEntryIsOfferedOrLoaded)
{
    start();
    EXPECT_EQ(host->loadPlugin(0), -1);
    // The name, key and subfolder pointers may be null when only the answer matters.
    EXPECT_EQ(host->pluginListEntry(0, nullptr, kDirectXPlugin, nullptr, nullptr), 0);
}

TEST_F(PluginListTest, UsablePluginsEnumerateScannedEntriesOfAKind)
{
    install("Mono12", "One");
    install("Stereo22", "Two");
    start();
    char name[32], sub[260];
    int32_t k = -1;
    EXPECT_EQ(host->pluginListEntry(1, name, kOrbPluginLibrary, &k, sub), 3);
    EXPECT_STREQ(name, "Two");
    EXPECT_EQ(k, 1);
    // The index counts usable entries of this kind from 0, so with two libraries index 2 is past
    // the end and gives 0.
    EXPECT_EQ(host->pluginListEntry(2, name, kOrbPluginLibrary, &k, sub), 0);
    EXPECT_EQ(host->pluginInfo(5, name), 0);
    // An unknown key empties the name buffer instead of leaving the earlier "Two" in it.
    EXPECT_STREQ(name, "");
}

// A crash inside `main` takes a child process down; the next start names the plug-in
// once, refuses it without loading it, and takes it again once its file changed.
TEST_F(PluginListTest, ALibraryThatCrashedWhileLoadingIsRefusedUntilItsFileChanges)
{
    const std::string store = (folder / "registry.txt").string();
    // The child has its own copy of the memory after the fork, so what it records before it
    // crashes reaches this process only through a file.
    plat::reg::use_file_store(store);
    install("Crash");
    install("Mono12", "Fine");
    // Empties the output buffers before the fork, so that the child does not inherit unwritten
    // text and print it a second time.
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Building the host scans and probes at once. "Crash" sorts before "Fine", so the child
        // dies before it gets to Fine, which is why Fine still needs its probe in the next start.
        ANEffectHost crashing(&peers);
        // Skips the exit handlers of the test program the child was copied from. Its status 0 is
        // the one the parent rejects below.
        _exit(0);   // not reached: the probe crashes
    }
    // The child's own report of what it held when it crashed is no leak of this process.
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Killed by the signal, or ended by the address sanitizer's report of it.
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    start();
    EXPECT_EQ(host->probedCount(), 1);   // Fine only
    EXPECT_EQ(warnings(), (std::vector<std::string>{"Crash crashed while loading"}));
    const int32_t crash = key("Crash");
    EXPECT_TRUE(host->entry(crash, true)->refused);
    EXPECT_EQ(host->loadPlugin(crash), -1);
    // A refused library is passed over in the enumeration, so index 0 is Fine with its one input.
    EXPECT_EQ(host->pluginListEntry(0, nullptr, kOrbPluginLibrary, nullptr, nullptr), 2);   // Fine

    start();
    EXPECT_EQ(host->probedCount(), 0);
    // The list still holds the one warning from the start before; this start adds none.
    EXPECT_EQ(warnings().size(), 1u);
    EXPECT_TRUE(host->entry(key("Crash"), true)->refused);

    // Another module under the same name changes the file, which lifts the refusal and makes the
    // next start probe it again.
    install("Stereo22", "Crash");
    start();
    EXPECT_FALSE(host->entry(key("Crash"), true)->refused);
    EXPECT_EQ(host->probedCount(), 1);
    EXPECT_GE(host->loadPlugin(key("Crash")), 0);
    // The host goes before the store under it is exchanged; the tests that follow expect the
    // memory store.
    host.reset();
    ASSERT_TRUE(plat::reg::use_memory_store());
}

TEST(PluginCacheRecord, RoundTripsAndRefusesOtherSizes)
{
    PluginCacheRecord r;
    r.plugKind = 2;
    r.programs = 16;
    r.parameters = 7;
    r.inputs = 1;
    r.outputs = 2;
    r.flags = 0x108;
    r.uniqueId = 0x534D6F76;
    r.version = 4;
    r.fileTimeLow = 0xDEADBEEF;
    r.fileTimeHigh = 0x01D00000;
    uint8_t bytes[48];
    encode_cache_record(r, bytes);
    // The record begins with its own size.
    EXPECT_EQ(bytes[0], 48);
    EXPECT_EQ(bytes[32], 0x76);   // little-endian
    const auto back = decode_cache_record(bytes, 48);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->flags, 0x108);
    EXPECT_EQ(back->fileTimeLow, 0xDEADBEEF);
    EXPECT_FALSE(decode_cache_record(bytes, 44).has_value());
    // The program count fills bytes 12 to 15, low byte first. It was 16, so bytes 13 and 14 are 0
    // and the count becomes 0xFF0000FF, whose top bit makes it negative.
    bytes[12] = 0xFF;
    bytes[15] = 0xFF;   // negative program count
    EXPECT_FALSE(decode_cache_record(bytes, 48).has_value());
}

}  // namespace
