/*
 * Runs the driver's port configuration against an in-memory registry and in-process wave devices,
 * checking which port lists, flags and presets result. A test changes devices, records or raw
 * registry values, then calls load(), which acts like a new driver start: the lists and the
 * configuration are rebuilt, so that what survives has come through the registry. Preset tests
 * work at two levels, on the preset functions directly and through load(), which also applies the
 * current preset. SetUp has to install the registry before anything is loaded, and the lists must
 * be freed before they are filled again.
 */
#include "drivers/wave/port_configuration.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/wave/dravmme_driver.h"
#include "drivers/wave/wave_devices.h"
#include "platform/media/wave/wave.h"
#include "platform/registry/registry.h"

namespace port_configuration_test {

namespace reg = plat::reg;
namespace wave = plat::wave;

// Being a raw string, this reaches the store exactly as written: key names have single
// backslashes, while the quoted value has doubled ones. It holds no Version, port or preset
// entries, so the first load() finds a driver that is registered but has never run.
constexpr const char* kRegistered = R"(lumisel-registry 1
[LocalMachine\SOFTWARE\DRAV\DRAV Multimedia]
"CLSID" text "{E3186861-3A74-11D1-AEF8-0080AD153287}"
"Description" text "DRAV Multimedia Driver"
[LocalMachine\Software\Classes\CLSID\{E3186861-3A74-11D1-AEF8-0080AD153287}\InprocServer32]
"" text "c:\\lumisel\\dravmme.dll"
end
)";

// Manufacturer, format and channels are the same for every card, so two cards differ only in name
// and product id.
wave::test::VirtualDevice card(const char* name, uint16_t pid) {
    wave::test::VirtualDevice d;
    d.caps.name = name;
    d.caps.pid = pid;
    d.caps.mid = 1;
    d.caps.formats = wave::Fmt::k4S16;
    d.caps.channels = 2;
    return d;
}

// The order of the list is kept, and it becomes the system's device order that the tests compare
// with the stored one.
std::vector<wave::test::VirtualDevice> cards(std::initializer_list<std::pair<const char*, uint16_t>> list) {
    std::vector<wave::test::VirtualDevice> v;
    for (auto& [name, pid] : list) v.push_back(card(name, pid));
    return v;
}

// Fixture that keeps one settings store and one pair of port lists across the simulated starts of
// a test.
class PortConfiguration : public ::testing::Test {
protected:
    WaveSettingsStore store;
    DravMmeConfiguration config;
    // Zeroed because the first load() frees the lists before anything has filled them. Index 0
    // holds the outputs and index 1 the inputs, as loadConfiguration fills them.
    PortList lists[kPortListCount] = {};

    void SetUp() override {
        std::string problem;
        ASSERT_TRUE(reg::use_memory_store(kRegistered, &problem)) << problem;
        devices({{"In A", 1}, {"In B", 2}}, {{"Out A", 11}, {"Out B", 12}});
    }
    void TearDown() override {
        freeLists();
        // The in-process devices go with the test: a later one would find these ports.
        wave::test::set_devices(wave::Dir::In, {});
        wave::test::set_devices(wave::Dir::Out, {});
    }
    // Called before each load and again in TearDown, so it also meets lists that are still empty.
    void freeLists() {
        for (PortList& l : lists) freePortList(l);
    }
    // Replaces the devices of both directions at once. Lists already loaded keep their old records
    // until the next load().
    void devices(std::initializer_list<std::pair<const char*, uint16_t>> in,
                 std::initializer_list<std::pair<const char*, uint16_t>> out) {
        wave::test::set_devices(wave::Dir::In, cards(in));
        wave::test::set_devices(wave::Dir::Out, cards(out));
    }
    // The old records go first, since loading over them would lose them. Resetting config keeps
    // status flags of an earlier start from passing for new ones. The key check is an EXPECT
    // because an ASSERT can't be used in a function that returns a value. The result is 0 or the
    // error that refuses the open.
    uint32_t load() {
        freeLists();
        EXPECT_EQ(store.openDriverKey(reg::local_machine, kClsidDravMme), 0);
        config = DravMmeConfiguration{};
        return loadConfiguration(store, "1.1.2.0", config, lists);
    }
    PortList& outputs() { return lists[0]; }
    PortList& inputs() { return lists[1]; }
    static std::string names(const PortList& l) {
        std::string s;
        for (uint16_t i = 0; i < l.count; ++i) s += std::string(i ? "," : "") + l.records[i].deviceName;
        return s;
    }
    // One digit per port in list order: "10" means that the first of two ports is active and the
    // second is not.
    static std::string actives(const PortList& l) {
        std::string s;
        for (uint16_t i = 0; i < l.count; ++i) s += l.records[i].active ? '1' : '0';
        return s;
    }
    // Joins return code and name so that one comparison checks both: "0:Live" for a stored preset,
    // "1:Custom" when none is current. The buffer starts uninitialised, so the function under test
    // has to write a terminated name in both cases.
    std::string currentPreset() {
        char name[kPresetNameBytes];
        const int r = readCurrentPresetName(name, sizeof name);
        return std::to_string(r) + ":" + name;
    }
    // Writes around the settings store, with the type and byte count taken as given. Tests can
    // thus store a value of the wrong type or a text without its terminator. A failing ASSERT
    // leaves only this helper; the calling test goes on.
    void setRaw(const std::string& key, const char* name, reg::Type type, const void* data, uint32_t size) {
        reg::KeyRef k;
        ASSERT_EQ(reg::create(reg::local_machine, key, reg::Access::ReadWrite, &k), plat::Error::Success);
        reg::set(k, name, type, data, size);
        reg::close(k);
    }
    // Lower case on purpose or not, it names the same key as in kRegistered, as registry key names
    // ignore case.
    static const char* driverKey() { return "software\\drav\\drav multimedia"; }
};

// With nothing stored, the start is reported as new but not as changed. It also leaves enough in
// the registry for the second load() to report neither.
TEST_F(PortConfiguration, FirstStartListsThePortsInDeviceOrderWithTheFirstOfEachActive) {
    ASSERT_EQ(load(), 0u);
    EXPECT_EQ(names(inputs()), "In A,In B");
    EXPECT_EQ(names(outputs()), "Out A,Out B");
    EXPECT_EQ(actives(inputs()), "10");
    EXPECT_EQ(actives(outputs()), "10");
    EXPECT_EQ(config.setupStatus & (kSetupStatusNew | kSetupStatusChanged), kSetupStatusNew);
    EXPECT_EQ(currentPreset(), "1:Custom");
    EXPECT_EQ(outputs().records[0].syncReference, 1);
    EXPECT_EQ(outputs().records[1].listPosition, 1);
    EXPECT_EQ(outputs().records[1].format.bitsPerSample, 16);

    // The second start finds the driver installed, the same devices and their order.
    ASSERT_EQ(load(), 0u);
    EXPECT_EQ(config.setupStatus & (kSetupStatusNew | kSetupStatusChanged), 0);
    EXPECT_NE(config.options & kOptInstalled, 0);
}

// Inputs alone are not enough: the open fails although one input device is present.
TEST_F(PortConfiguration, NoOutputDeviceRefusesTheOpen) {
    devices({{"In A", 1}}, {});
    EXPECT_EQ(load(), kErrNoOutputDevice);
}

TEST_F(PortConfiguration, TheStoredOrderComesBackAndAnAddedDeviceIsAppended) {
    ASSERT_EQ(load(), 0u);
    // The user puts Out B first and makes both active.
    std::swap(outputs().records[0], outputs().records[1]);
    outputs().records[0].active = outputs().records[1].active = 1;
    outputs().records[0].bufferCount = 7;
    // The swap and the new values exist only in memory until this call. The next load() frees
    // these records, so the order and the count of 7 can only come back from the registry.
    ASSERT_EQ(saveListOrder(store, outputs(), true), 0);

    ASSERT_EQ(load(), 0u);
    EXPECT_EQ(names(outputs()), "Out B,Out A");
    EXPECT_EQ(actives(outputs()), "11");
    EXPECT_EQ(outputs().records[0].bufferCount, 7);
    EXPECT_EQ(config.setupStatus & kSetupStatusChanged, 0);

    // A new card shows up first in the system's order: it goes to the end of the list.
    devices({{"In A", 1}, {"In B", 2}}, {{"New", 0x2000}, {"Out A", 11}, {"Out B", 12}});
    ASSERT_EQ(load(), 0u);
    EXPECT_EQ(names(outputs()), "Out B,Out A,New");
    EXPECT_EQ(config.setupStatus & kSetupStatusChanged, kSetupStatusChanged);
    // An added device sets the changed status but raises neither of these alerts.
    EXPECT_EQ(config.alert & (kAlertConfigChanged | kAlertNeverTested), 0);

    // A device that went is skipped.
    devices({{"In A", 1}, {"In B", 2}}, {{"Out A", 11}, {"New", 0x2000}});
    ASSERT_EQ(load(), 0u);
    // The stored order had Out B first; with that device gone the others move up and keep their
    // relative order.
    EXPECT_EQ(names(outputs()), "Out A,New");
}

// After the swap Out B is first with 7 buffers and Out A second with 9, both different from the
// default of 5, so each value below shows where it came from.
TEST_F(PortConfiguration, ADamagedStoredValueGivesItsDefaultAndLeavesTheRest) {
    ASSERT_EQ(load(), 0u);
    std::swap(outputs().records[0], outputs().records[1]);
    outputs().records[0].bufferCount = 7;
    outputs().records[1].bufferCount = 9;
    ASSERT_EQ(saveListOrder(store, outputs(), true), 0);
    const std::string outKey = std::string(driverKey()) + "\\Outputs";

    // The order value as a number: no stored order, which counts as a changed setup.
    const uint32_t number = 1;
    setRaw(outKey, "MME Ports", reg::Type::Dword, &number, 4);
    // And one port's buffer count as a text.
    setRaw(outKey + "\\" + outputs().records[1].keyName, "Audio Buffer", reg::Type::Text, "9", 1);
    ASSERT_EQ(load(), 0u);
    EXPECT_EQ(names(outputs()), "Out A,Out B");
    // Out A is first again because the order was unreadable. Its count is the default 5 rather
    // than the 9 in the text, as a value of the wrong type is not converted. Out B keeps its
    // stored 7.
    EXPECT_EQ(outputs().records[0].bufferCount, 5);
    EXPECT_EQ(outputs().records[1].bufferCount, 7);
    EXPECT_EQ(names(inputs()), "In A,In B");
}

TEST_F(PortConfiguration, PresetListStartsWithCustomAndFindsNamesWithoutCase) {
    // The presets are created out of order, so the sorted result can't come from the order of
    // creation. Usage is a single byte, 1 for the factory preset here and 0 for the others.
    setRaw(std::string(kPreferencesPath) + "\\b", "Usage", reg::Type::Binary, "\0", 1);
    setRaw(std::string(kPreferencesPath) + "\\A", "Usage", reg::Type::Binary, "\1", 1);
    setRaw(kPreferencesPath, "", reg::Type::Text, "A", 1);
    // Overwrites the name stored just before. The sizes leave out the terminator, so a reader has
    // to end the text itself, and "Av" must not be taken for its prefix "A".
    setRaw(kPreferencesPath, "", reg::Type::Text, "Av", 2);
    setRaw(std::string(kPreferencesPath) + "\\Av", "Usage", reg::Type::Binary, "\0", 1);

    PresetList list{};
    ASSERT_EQ(loadPresetList(&list), 0);
    ASSERT_EQ(list.count, 4);
    std::string order;
    for (int i = 0; i < list.count; ++i)
        order += std::string(i ? "," : "") + list.entries[i].name + "/" + std::to_string(list.entries[i].usage);
    EXPECT_EQ(order, "Custom/0,A/1,Av/0,b/0");
    EXPECT_EQ(list.last, 3);
    EXPECT_EQ(list.separatorAfter, 0);
    // Index 2 is Av in "Custom,A,Av,b"; Custom takes index 0 although it has no key of its own.
    EXPECT_EQ(list.current, 2);

    // No lookup yields -7, so the checks below prove that findPreset wrote the index. Its result
    // is 2 for a factory preset, 1 for another preset and 0 when the name is not found.
    int32_t index = -7;
    EXPECT_EQ(findPreset(&list, &index, "a"), 2) << "a factory preset";
    EXPECT_EQ(index, 1);
    EXPECT_EQ(findPreset(&list, &index, "B"), 1);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(findPreset(&list, &index, "nothing"), 0);
    freePresetList(&list);
    EXPECT_EQ(list.entries, nullptr);
    EXPECT_EQ(freePresetList(nullptr), -1);
}

// Names sort by byte value, so capitals come before small letters: B is 0x42, Z 0x5A, a 0x61 and z
// 0x7A. Lookups ignore case, but sorting does not.
TEST_F(PortConfiguration, EqualByteOrderKeepsEnumerationOrderAndCaseMatters) {
    for (const char* k : {"zeta", "Zeta2", "alpha", "Beta"})
        setRaw(std::string(kPreferencesPath) + "\\" + k, "Usage", reg::Type::Binary, "\0", 1);
    PresetList list{};
    ASSERT_EQ(loadPresetList(&list), 0);
    std::string order;
    // Starts at 1 to pass over Custom, which stays in front and is not sorted in: by bytes, Beta
    // would come before it.
    for (int i = 1; i < list.count; ++i) order += std::string(i > 1 ? "," : "") + list.entries[i].name;
    EXPECT_EQ(order, "Beta,Zeta2,alpha,zeta");
    EXPECT_EQ(list.current, 0) << "no preset current: Custom";
    freePresetList(&list);
}

// Follows the current preset through storing, deleting and reloading. The name written is that of
// the entry at list.current, so the tests set this index by hand before each call.
TEST_F(PortConfiguration, StoringIndexZeroMakesCustomCurrent) {
    setRaw(std::string(kPreferencesPath) + "\\Live", "Usage", reg::Type::Binary, "\0", 1);
    setRaw(kPreferencesPath, "", reg::Type::Text, "Live", 4);
    EXPECT_EQ(currentPreset(), "0:Live");
    PresetList list{};
    ASSERT_EQ(loadPresetList(&list), 0);
    EXPECT_EQ(list.current, 1);
    list.current = 0;
    EXPECT_EQ(storeCurrentPresetName(&list), 0);
    EXPECT_EQ(currentPreset(), "1:Custom");
    list.current = 1;
    EXPECT_EQ(storeCurrentPresetName(&list), 0);
    EXPECT_EQ(currentPreset(), "0:Live");
    EXPECT_EQ(storeCurrentPresetName(nullptr), -1);

    // Index 1 is Live, so its deletion also takes away the current preset and Custom takes over.
    EXPECT_EQ(deleteCurrentPreset(&list), 0);
    EXPECT_EQ(currentPreset(), "1:Custom");
    int32_t index = 0;
    EXPECT_EQ(findPreset(nullptr, &index, "Live"), 0);
    list.current = 0;
    EXPECT_EQ(deleteCurrentPreset(&list), -1) << "Custom is no preset";
    freePresetList(&list);

    // A one-byte value counts as none; a one-letter preset is stored with its terminator.
    setRaw(kPreferencesPath, "", reg::Type::Text, "x", 1);
    EXPECT_EQ(currentPreset(), "1:Custom");
    setRaw(std::string(kPreferencesPath) + "\\x", "Usage", reg::Type::Binary, "\0", 1);
    ASSERT_EQ(loadPresetList(&list), 0);
    // Set by hand, because the one-byte value still in the registry does not select x.
    list.current = 1;
    EXPECT_STREQ(list.entries[1].name, "x");
    EXPECT_EQ(storeCurrentPresetName(&list), 0);
    EXPECT_EQ(currentPreset(), "0:x");
    freePresetList(&list);
}

// Saves a preset that differs from the defaults in order, active ports, buffer count, latency and
// switches, then applies it to fresh lists and checks each of them.
TEST_F(PortConfiguration, SavedPresetBringsBackOrderValuesAndSwitches) {
    ASSERT_EQ(load(), 0u);
    std::swap(outputs().records[0], outputs().records[1]);
    outputs().records[0].active = outputs().records[1].active = 1;
    outputs().records[1].bufferCount = 11;
    outputs().records[1].latencyOffset = 300;
    inputs().records[1].active = 1;
    const int32_t switches = kOptFullDuplex | kOptInputsReference | kOptMaxSampleWidth;
    ASSERT_EQ(savePreset(inputs(), outputs(), switches, "Live"), 0);
    EXPECT_EQ(currentPreset(), "0:Live");
    // A backslash separates registry keys, so a name that contains one is refused.
    EXPECT_EQ(savePreset(inputs(), outputs(), 0, "a\\b"), -2);

    // The driver's own lists are back in device order with their first ports.
    ASSERT_EQ(load(), 0u);
    // Refers to the list itself and not to its records, so it stays valid when the list is freed
    // and filled again.
    PortList& out = outputs();
    int32_t options = 0;
    // Loading applied the current preset already; do it again on fresh lists to see it alone.
    freeLists();
    // Rebuilds the lists without loadConfiguration: device order first, then each port's own
    // stored values. What differs afterwards is the work of applyPreset.
    lists[0].direction = kDirOutput;
    lists[1].direction = kDirInput;
    ASSERT_GT(enumerateWaveDevices(kDirOutput, lists[0]), 0);
    ASSERT_GT(enumerateWaveDevices(kDirInput, lists[1]), 0);
    store.loadPortList(kDirOutput, lists[0]);
    store.loadPortList(kDirInput, lists[1]);
    // The preset was saved as "Live"; its name is found without regard to case.
    EXPECT_EQ(applyPreset(inputs(), out, &options, "live"), 2);
    EXPECT_EQ(names(out), "Out B,Out A");
    EXPECT_EQ(actives(out), "11");
    // Record 1 is Out A, which was second when the preset was saved, so values follow the port and
    // not its place in device order.
    EXPECT_EQ(out.records[1].bufferCount, 11);
    EXPECT_EQ(out.records[1].latencyOffset, 300);
    EXPECT_EQ(actives(inputs()), "11");
    EXPECT_EQ(options, switches);
    // Three outcomes: 1 when the ports fit the preset, -2 when there is no such preset and -1 for
    // an empty list.
    EXPECT_EQ(presetMatches(&out, "Live"), 1);
    EXPECT_EQ(presetMatches(&out, "Gone"), -2);
    PortList empty{};
    EXPECT_EQ(presetMatches(&empty, "Live"), -1);
}

TEST_F(PortConfiguration, ALostPresetGivesWayToTheFirstOneThatFitsInNameOrder) {
    // "Zed" for the second pair of cards, then "Studio" for the first, which is current.
    devices({{"In C", 3}}, {{"Out C", 13}});
    ASSERT_EQ(load(), 0u);
    outputs().records[0].bufferCount = 9;
    ASSERT_EQ(savePreset(inputs(), outputs(), kOptFullDuplex, "Zed"), 0);
    // Gives the port a stored count of its own that differs from the 9 in Zed. The later check for
    // 9 thus proves that the preset was applied and not just the port's settings read.
    outputs().records[0].bufferCount = 4;
    ASSERT_EQ(saveListOrder(store, outputs(), true), 0);
    devices({{"In A", 1}}, {{"Out A", 11}});
    ASSERT_EQ(load(), 0u);
    ASSERT_EQ(savePreset(inputs(), outputs(), kOptFullDuplex, "Studio"), 0);
    ASSERT_EQ(currentPreset(), "0:Studio");

    devices({{"In C", 3}}, {{"Out C", 13}});
    ASSERT_EQ(load(), 0u);
    // Studio was current, but its cards are gone. Zed fits the cards now present, becomes current
    // and brings its buffer count.
    EXPECT_EQ(currentPreset(), "0:Zed");
    EXPECT_EQ(outputs().records[0].bufferCount, 9);

    // No preset fits: Custom.
    devices({{"In E", 5}}, {{"Out E", 15}});
    ASSERT_EQ(load(), 0u);
    EXPECT_EQ(currentPreset(), "1:Custom");
}

// One port entry under Global serves every output, which is why the checks look at the second
// port. Values outside the allowed range fall back or are limited instead of being taken over.
TEST_F(PortConfiguration, FactoryGlobalPresetGivesEveryPortItsValues) {
    struct Case {
        uint8_t buffers;
        uint8_t status;
        int32_t latency;
        uint16_t wantBuffers;
        std::string wantActive;
        int32_t wantLatency;
    };
    // A buffer count of 0 gives the default 5, 20 is cut to 16 and 2 is raised to 3. Status 2
    // makes both ports active, while 0 leaves just the first. A latency of 1 << 30 is out of range
    // and becomes 0, whereas 100 and -512 are kept.
    const Case cases[] = {
        {0, 0, 100, 5, "10", 100},
        {20, 2, -512, 16, "11", -512},
        {2, 0, 1 << 30, 3, "10", 0},
    };
    const std::string port = std::string(kPreferencesPath) + "\\Global\\Outputs\\MME_0000";
    setRaw(std::string(kPreferencesPath) + "\\Global", "Usage", reg::Type::Binary, "\2", 1);
    for (const Case& c : cases) {
        // The cast makes the trace print a number; a uint8_t would be written as a character.
        SCOPED_TRACE(int(c.buffers));
        setRaw(port, "Audio Buffer", reg::Type::Binary, &c.buffers, 1);
        setRaw(port, "Status", reg::Type::Binary, &c.status, 1);
        setRaw(port, "Latency", reg::Type::Dword, &c.latency, 4);
        // One size per sample rate: the first entry belongs to 11025 Hz and the one at index 7 to
        // 96000 Hz. Just those two lie outside the limits, so they get defaults while the 2048
        // beside them is kept.
        int32_t sizes[kRateEntries] = {100, 2048, 2048, 2048, 2048, 2048, 2048, 20000, 0};
        setRaw(port, "Buffersize [Sample]", reg::Type::Binary, sizes, sizeof sizes);
        OwnedPortList out;
        ASSERT_EQ(enumerateWaveDevices(kDirOutput, out), 2);
        // Left without ports: Global applies to the outputs even when there are no inputs.
        OwnedPortList in;
        in.direction = kDirInput;
        int32_t options = 0;
        EXPECT_EQ(applyPreset(in, out, &options, "Global"), 1);
        EXPECT_EQ(out.records[1].bufferCount, c.wantBuffers);
        EXPECT_EQ(actives(out), c.wantActive);
        EXPECT_EQ(out.records[1].latencyOffset, c.wantLatency);
        EXPECT_EQ(out.records[1].bufferFrames[1], 2048);
        EXPECT_EQ(out.records[1].bufferFrames[0], defaultBufferFrames(11025)) << "100 is too small";
        EXPECT_EQ(out.records[1].bufferFrames[7], defaultBufferFrames(96000)) << "20000 is too large";
    }
    // A factory preset stays current unchanged when the driver opens.
    setRaw(kPreferencesPath, "", reg::Type::Text, "global", 6);
    ASSERT_EQ(load(), 0u);
    // The name comes back as it was stored, in small letters, and not as the key is spelled.
    EXPECT_EQ(currentPreset(), "0:global");
}

// Starts from an empty registry, runs the bootstrap twice and checks that the second run leaves
// alone what a version entry marks as set up.
TEST_F(PortConfiguration, BootstrapWritesTheDriversKeyOnlyWithoutAVersion) {
    std::string problem;
    ASSERT_TRUE(reg::use_memory_store("lumisel-registry 1\nend\n", &problem)) << problem;
    registryBootstrap("{E3186861-3A74-11D1-AEF8-0080AD153287}");
    // The low 16 bits hold the code. The class has no server entry here, yet the driver's key is
    // open, as the calls below use it.
    ASSERT_EQ(store.openDriverKey(reg::local_machine, kClsidDravMme) & 0xFFFF, uint32_t(kStoreNoServer));
    EXPECT_EQ(store.keyExists("Inputs"), 1);
    EXPECT_EQ(store.keyExists("Outputs"), 1);
    // Once a version is there, the next bootstrap must not touch the key, so the changed
    // description has to survive it.
    ASSERT_EQ(store.writeText(nullptr, "Version", "1.0"), 0);
    ASSERT_EQ(store.writeText(nullptr, "Description", "kept"), 0);
    registryBootstrap("{00000000-0000-0000-0000-000000000000}");
    // Zeroed and read with one byte less than its size, so the text is terminated whatever the
    // stored length.
    char text[32] = {};
    ASSERT_EQ(store.readValue(nullptr, "Description", reg::Type::Text, text, sizeof text - 1), 0);
    EXPECT_STREQ(text, "kept");
}

}  // namespace port_configuration_test
