/*
 * Checks the setup panel's logic through its methods and fields, without opening a window: option
 * bits, field ranges, text fitting, port lists and presets. A fixture gives the tests virtual wave
 * cards and a registry held in memory, loads the port lists from them and opens the panel on those
 * lists. The panel works on the fixture's own lists, so a test calls a panel method and then reads
 * the records, the stored preset name or the shared dialog word. Cards have to be set before the
 * panel is opened, because loading the configuration is what builds the lists.
 */
#include "drivers/wave/setup_panel.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/wave/dravmme_driver.h"
#include "drivers/wave/port_configuration.h"
#include "drivers/wave/settings_store.h"
#include "drivers/wave/wave_devices.h"
#include "platform/media/wave/wave.h"
#include "platform/registry/registry.h"

namespace setup_panel_test {

namespace reg = plat::reg;
namespace wave = plat::wave;

// The raw string leaves backslashes alone, so the key paths carry single ones and the module path
// in the value reaches the registry reader with its backslashes doubled.
constexpr const char* kRegistered = R"(lumisel-registry 1
[LocalMachine\SOFTWARE\DRAV\DRAV Multimedia]
"CLSID" text "{E3186861-3A74-11D1-AEF8-0080AD153287}"
[LocalMachine\Software\Classes\CLSID\{E3186861-3A74-11D1-AEF8-0080AD153287}\InprocServer32]
"" text "c:\\lumisel\\dravmme.dll"
end
)";

// Builds one stereo device per name and product id pair, in the order given. They share one
// manufacturer id and one format, so the cards differ just in name and product id.
std::vector<wave::test::VirtualDevice> cards(std::initializer_list<std::pair<const char*, uint16_t>> list) {
    std::vector<wave::test::VirtualDevice> v;
    for (auto& [name, pid] : list) {
        wave::test::VirtualDevice d;
        d.caps.name = name;
        d.caps.pid = pid;
        d.caps.mid = 1;
        d.caps.formats = wave::Fmt::k4S16;
        d.caps.channels = 2;
        v.push_back(d);
    }
    return v;
}

// Answers the preset questions as set, and counts what was asked.
struct Answers final : SetupQuestions {
    std::string name;
    // By default the name is given and a deletion is agreed to, while replacing a preset and using
    // an unmatched one are refused; a test flips what it needs.
    bool nameGiven = true, replace = false, useUnmatched = false, remove = true;
    // Holds the questions in the order they came, with the preset name appended where one was
    // passed, as in "replace Custom 1".
    std::vector<std::string> asked;
    bool askPresetName(std::string* n) override {
        asked.push_back("name");
        *n = name;
        return nameGiven;
    }
    bool askReplace(const std::string& n) override {
        asked.push_back("replace " + n);
        return replace;
    }
    void tellFactoryName(const std::string& n) override { asked.push_back("factory " + n); }
    bool askUseUnmatched() override {
        asked.push_back("unmatched");
        return useUnmatched;
    }
    bool askDelete() override {
        asked.push_back("delete");
        return remove;
    }
};

// Each test gets a fresh registry, two inputs and three outputs. openPanel is left to the test, so
// that it can change the cards or pick the options first.
class SetupPanelTest : public ::testing::Test {
protected:
    WaveSettingsStore store;
    DravMmeConfiguration config;
    // Index 0 holds the outputs and index 1 the inputs. The zeroed start matters because openPanel
    // frees the lists before it loads them for the first time.
    PortList lists[kPortListCount] = {};
    SetupPanel panel;
    // The panel keeps its simulation marks here through the pointer given to open, so tests can
    // both preset and read them.
    int32_t word = 0;

    void SetUp() override {
        std::string problem;
        ASSERT_TRUE(reg::use_memory_store(kRegistered, &problem)) << problem;
        devices({{"In A", 1}, {"In B", 2}}, {{"Out A", 11}, {"Out B", 12}, {"Out C", 13}});
    }
    void TearDown() override {
        for (PortList& l : lists) freePortList(l);
    }
    // Replaces the cards of both directions; an empty list leaves that direction without any.
    // Lists already loaded stay as they are until openPanel runs again.
    void devices(std::initializer_list<std::pair<const char*, uint16_t>> in,
                 std::initializer_list<std::pair<const char*, uint16_t>> out) {
        wave::test::set_devices(wave::Dir::In, cards(in));
        wave::test::set_devices(wave::Dir::Out, cards(out));
    }
    // Can be called again within a test to reload on other cards, which is why the old lists are
    // freed first. The ASSERT macros return from this helper alone, so a failure here is recorded
    // but the calling test goes on.
    void openPanel(int32_t options = kOptFullDuplex | kOptDevicePositions, int32_t rate = 44100) {
        for (PortList& l : lists) freePortList(l);
        ASSERT_EQ(store.openDriverKey(reg::local_machine, kClsidDravMme), 0);
        config = DravMmeConfiguration{};
        ASSERT_EQ(loadConfiguration(store, "1.1.2.0", config, lists), 0u);
        panel.open(lists, options, rate, &word);
    }
    PortList& outputs() { return lists[0]; }
    PortList& inputs() { return lists[1]; }
    // Writes one digit per port in list order, so "100" means that the first of three ports has
    // the field set.
    static std::string flags(const PortList& l, uint16_t WavePortSettings::*field) {
        std::string s;
        for (uint16_t i = 0; i < l.count; ++i) s += (l.records[i].*field) ? '1' : '0';
        return s;
    }
    static std::string names(const PortList& l) {
        std::string s;
        for (uint16_t i = 0; i < l.count; ++i) s += std::string(i ? "," : "") + l.records[i].deviceName;
        return s;
    }
    // Reads the name as it is stored. A preset saved as "@Live" therefore comes back with its "@",
    // although the menu shows "Live".
    std::string currentPreset() {
        char name[kPresetNameBytes];
        readCurrentPresetName(name, sizeof name);
        return name;
    }
    // Writes a preset key directly, without savePreset. The one-byte Usage value of 1 is what this
    // helper adds to the key, and the panel is then expected to refuse storing over it or deleting
    // it.
    void factoryPreset(const char* name) {
        reg::KeyRef k;
        ASSERT_EQ(reg::create(reg::local_machine, std::string(kPreferencesPath) + "\\" + name, reg::Access::ReadWrite, &k),
                  plat::Error::Success);
        reg::set(k, "Usage", reg::Type::Binary, "\1", 1);
        reg::close(k);
    }
};

TEST(SetupSwitchesTest, OptionWordAndSwitchesTranslateBothWays) {
    const PortList none[kPortListCount] = {};
    struct Case {
        int32_t options;
        int fullDuplex, inputFirst, openAll, use16, delayOff, choice;
    };
    // The sync choice comes from two bits: neither gives 1, device positions alone 0, both 2, and
    // the inputs reference alone 3. Two switches are the inverse of their bits, so options of 0
    // give 1 for starting inputs first and 1 for 16 bits only.
    const Case cases[] = {
        {0, 0, 1, 0, 1, 0, 1},
        {kOptDevicePositions, 0, 1, 0, 1, 0, 0},
        {kOptDevicePositions | kOptInputsReference, 0, 1, 0, 1, 0, 2},
        {kOptInputsReference, 0, 1, 0, 1, 0, 3},
        {kOptOutputsFirst | kOptFullDuplex | kOptOpenDevicesFirst | kOptMaxSampleWidth | kOptStartDelayOff, 1, 0, 1, 0,
         1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        // The second pair bit is added to each case although the lists are empty, to show that the
        // switch depends on the lists and not on the bit alone.
        const SetupSwitches s = switchesFromOptions(c.options | kOptSecondPair, none);
        EXPECT_EQ(s.secondPair, 0) << "no second pair of lists";
        EXPECT_EQ(s.fullDuplex, c.fullDuplex);
        EXPECT_EQ(s.startInputFirst, c.inputFirst);
        EXPECT_EQ(s.openAllFirst, c.openAll);
        EXPECT_EQ(s.use16BitOnly, c.use16);
        EXPECT_EQ(s.startDelayOff, c.delayOff);
        EXPECT_EQ(s.syncChoice, c.choice);
        // Other bits pass through; the second pair was not in use, so its bit is cleared.
        EXPECT_EQ(optionsFromSwitches(s, kOptInstalled | 0x400 | kOptSecondPair), c.options | kOptInstalled | 0x400);
        // A preset does not carry the start delay setting, not even in the last case, where the
        // switch is on.
        EXPECT_EQ(presetOptionsFromSwitches(s) & kOptStartDelayOff, 0);
    }
}

// The flag passed to the buffer functions is true while the user is typing. Then only the upper
// bound applies, since a low number may be the start of a longer one; with false the lower bounds
// of 512 frames and 3 buffers apply too.
TEST(SetupEditorsTest, FieldsKeepTheirRanges) {
    EXPECT_EQ(acceptedBufferSize(100, true), 100) << "taken while typing";
    EXPECT_EQ(acceptedBufferSize(100, false), 512);
    EXPECT_EQ(acceptedBufferSize(20000, true), 16384);
    EXPECT_EQ(acceptedBufferCount(0, true), 0);
    EXPECT_EQ(acceptedBufferCount(2, false), 3);
    EXPECT_EQ(acceptedBufferCount(17, true), 16);
    EXPECT_EQ(readFieldNumber(""), 0);
    EXPECT_EQ(readFieldNumber("2048x"), 2048);
    // Fifteen nines do not wrap: the size is replaced by its upper bound.
    EXPECT_EQ(acceptedBufferSize(readFieldNumber("999999999999999999"), true), 16384);
    // Leading letters are skipped, the minus sign counts, and reading stops at the first character
    // after the digits, so the final 3 is ignored.
    EXPECT_EQ(readOffsetField("ab-12x3"), -12);
    EXPECT_EQ(readOffsetField("-"), 0);
    EXPECT_EQ(readOffsetField("  77"), 77);

    WavePortSettings port{};
    port.bufferCount = 4;
    port.bufferFrames[3] = 1024;
    // The port holds 4 buffers of 1024 frames. An offset of -5000 comes back as -4096 for an
    // output, but as -1024 for an input.
    EXPECT_EQ(acceptedLatencyOffset(-5000, port, 3, false), -4096);
    EXPECT_EQ(acceptedLatencyOffset(-5000, port, 3, true), -1024) << "an input one buffer early at most";
    EXPECT_EQ(acceptedLatencyOffset(5000, port, 3, true), 4096);
    EXPECT_EQ(acceptedLatencyOffset(-300, port, 3, true), -300);
}

TEST(SetupTextsTest, LongTextsAreCutWithDots) {
    // Six pixels per character make the widths easy to check: "Speakers" takes 48 and fits 48
    // exactly, while "Speake..." takes 54 and one more character would make 60.
    const auto sixEach = [](const std::string& t) { return int(t.size()) * 6; };
    EXPECT_EQ(fitText("Speakers", 48, sixEach), "Speakers");
    EXPECT_EQ(fitText("Speakers Left", 60, sixEach), "Speake...") << "at most 55 pixels";
    EXPECT_EQ(fitText("Speakers", 5, sixEach), "S...") << "the first character stays";
    EXPECT_EQ(fitButtonText("Card Options", 73, sixEach), "Card Options");
    // A button text has to be narrower than the width given: 72 pixels fit into 73 but not into
    // 72. Unlike fitText, a button too narrow for a character shows the dots alone.
    EXPECT_EQ(fitButtonText("Card Options", 72, sixEach), "Card Opt...");
    EXPECT_EQ(fitButtonText("Card Options", 10, sixEach), "...");
}

TEST_F(SetupPanelTest, OpeningWithOutputsOnlyMakesThemCurrentWithTheFirstRowSelected) {
    devices({}, {{"Out A", 11}, {"Out B", 12}});
    // These options stand for sync choice 2, an input reference by sample position, which cannot
    // hold without inputs.
    openPanel(kOptDevicePositions | kOptInputsReference);
    EXPECT_FALSE(panel.hasPorts(SetupPanel::Inputs));
    EXPECT_EQ(panel.current, SetupPanel::Outputs);
    EXPECT_EQ(panel.selected[SetupPanel::Outputs], 0);
    // The input reference had to move to the outputs.
    EXPECT_EQ(panel.switches.syncChoice, 0);
    EXPECT_EQ(flags(outputs(), &WavePortSettings::syncReference), "10");
    EXPECT_EQ(panel.describeSelected(SetupPanel::Outputs, "(Sync Reference)"), "Out A (Sync Reference)");
}

TEST_F(SetupPanelTest, SwitchingPortsKeepsOneActiveAndAtMostThirtyTwo) {
    openPanel();
    // Loading with no stored settings leaves the first port active, and the steps below start from
    // that.
    ASSERT_EQ(flags(outputs(), &WavePortSettings::active), "100");
    EXPECT_FALSE(panel.togglePortActive(SetupPanel::Outputs, 0)) << "the only active port";
    EXPECT_TRUE(panel.togglePortActive(SetupPanel::Outputs, 2));
    EXPECT_TRUE(panel.togglePortActive(SetupPanel::Outputs, 0));
    EXPECT_EQ(flags(outputs(), &WavePortSettings::active), "001");
    EXPECT_EQ(flags(outputs(), &WavePortSettings::syncReference), "001") << "the reference follows";

    // These records belong to the vector, so the list made from them stays out of the fixture's
    // lists, which TearDown frees. The first 32 ports are active and the last is not.
    std::vector<WavePortSettings> many(33);
    for (int i = 0; i < 32; ++i) many[i].active = 1;
    PortList wide{};
    wide.direction = kDirOutput;
    wide.count = 33;
    wide.records = many.data();
    PortList panelLists[kPortListCount] = {wide, inputs()};
    SetupPanel big;
    big.open(panelLists, 0, 44100, &word);
    EXPECT_FALSE(big.togglePortActive(SetupPanel::Outputs, 32)) << "a 33rd active port";
    // Switching one off leaves 31 active, which makes room for the port refused above.
    EXPECT_TRUE(big.togglePortActive(SetupPanel::Outputs, 31));
    EXPECT_TRUE(big.togglePortActive(SetupPanel::Outputs, 32));
}

TEST_F(SetupPanelTest, ASyncChoiceWithoutActivePortsMovesToTheOtherDirection) {
    openPanel(kOptDevicePositions | kOptInputsReference);
    ASSERT_EQ(panel.switches.syncChoice, 2);
    EXPECT_EQ(flags(inputs(), &WavePortSettings::syncReference), "10");
    // Clearing the fields directly goes around togglePortActive, which would refuse to switch off
    // the last active port.
    for (uint16_t i = 0; i < outputs().count; ++i) outputs().records[i].active = 0;
    // The mark is set beforehand so that the check below can see chooseSync clear it.
    word = kDialogWordSimulationPassed;
    panel.chooseSync(0);
    EXPECT_EQ(panel.switches.syncChoice, 2) << "no active output: input, sample position";
    EXPECT_EQ(flags(inputs(), &WavePortSettings::syncReference), "10");
    EXPECT_EQ(flags(outputs(), &WavePortSettings::syncReference), "000");
    EXPECT_EQ(word & kDialogWordSimulationPassed, 0);

    panel.chooseSync(3);
    EXPECT_EQ(panel.switches.syncChoice, 3);
    EXPECT_EQ(panel.options(0) & (kOptDevicePositions | kOptInputsReference), kOptInputsReference);
}

TEST_F(SetupPanelTest, CellEditsKeepTheirRangesAndMarkCustom) {
    openPanel();
    // Saving also makes the preset current, so a later change back to "Custom" can be seen.
    ASSERT_EQ(savePreset(inputs(), outputs(), 0, "Studio"), 0);
    ASSERT_EQ(currentPreset(), "Studio");
    WavePortSettings& out = outputs().records[0];
    // Writing the record directly does not go through the panel, so "Studio" stays current until
    // the first cell edit that changes a value.
    out.bufferCount = 4;
    out.bufferFrames[3] = 1024;

    EXPECT_FALSE(panel.editPortCell(0, PortCell::BufferCount, "4")) << "unchanged";
    EXPECT_EQ(currentPreset(), "Studio");
    EXPECT_TRUE(panel.editPortCell(0, PortCell::LatencyOffset, "-5000"));
    EXPECT_EQ(out.latencyOffset, -4096);
    EXPECT_EQ(currentPreset(), "Custom");
    // A cell edit applies the final ranges, not those used while typing, so 100 becomes 512 at
    // once.
    EXPECT_TRUE(panel.editPortCell(0, PortCell::BufferSize, "100"));
    EXPECT_EQ(out.bufferFrames[3], 512);
    EXPECT_EQ(out.bufferFrames[4], outputs().records[1].bufferFrames[4]) << "only the current rate";
    EXPECT_TRUE(panel.editPortCell(0, PortCell::BufferSize, "20000"));
    EXPECT_EQ(out.bufferFrames[3], 16384);
    EXPECT_TRUE(panel.editPortCell(0, PortCell::BufferCount, "1"));
    EXPECT_EQ(out.bufferCount, 3);
    // The alias keeps 62 of the 70 characters, and the comparison also relies on the terminating
    // null after them.
    const std::string longName(70, 'x');
    EXPECT_TRUE(panel.editPortCell(0, PortCell::Alias, longName.c_str()));
    EXPECT_EQ(std::string(out.aliasName), std::string(62, 'x'));
}

TEST_F(SetupPanelTest, MovesSwapNeighboursAndStopAtTheEnds) {
    openPanel();
    panel.selectRow(SetupPanel::Outputs, 0);
    EXPECT_FALSE(panel.movePortUp());
    // The selection moves along with the port, so the next call moves "Out A" again without
    // selecting a row.
    EXPECT_TRUE(panel.movePortDown());
    EXPECT_EQ(names(outputs()), "Out B,Out A,Out C");
    EXPECT_EQ(panel.selected[SetupPanel::Outputs], 1);
    // The position stored in the record has to match its new place in the list.
    EXPECT_EQ(outputs().records[1].listPosition, 1);
    EXPECT_NE(outputs().modified, 0);
    EXPECT_TRUE(panel.movePortDown());
    EXPECT_FALSE(panel.movePortDown());
    EXPECT_EQ(names(outputs()), "Out B,Out C,Out A");
    EXPECT_EQ(names(inputs()), "In A,In B") << "the other list stays";
}

TEST_F(SetupPanelTest, StoringUnderCustomNumbersTheNameAndFactoryNamesAreRefused) {
    openPanel();
    // With numbers 1 and 2 taken, storing under "custom" must arrive at 3, and the spelling typed
    // is kept.
    ASSERT_EQ(savePreset(inputs(), outputs(), 0, "Custom 1"), 0);
    ASSERT_EQ(savePreset(inputs(), outputs(), 0, "Custom 2"), 0);
    factoryPreset("Factory");
    panel.markPresetCustom(0);

    Answers answers;
    answers.name = "custom";
    EXPECT_EQ(panel.storePreset(answers), 1);
    EXPECT_EQ(currentPreset(), "custom 3");
    // Both start at the opposite of what is expected, so presetButtons has to write both of them.
    bool store = true, remove = false;
    panel.presetButtons(&store, &remove);
    EXPECT_FALSE(store);
    EXPECT_TRUE(remove) << "a user preset is current";

    // The key is named "Factory", so the refusal also shows that case is ignored when names are
    // compared.
    answers.name = "factory";
    EXPECT_EQ(panel.storePreset(answers), 0);
    EXPECT_EQ(answers.asked.back(), "factory factory");
    EXPECT_EQ(currentPreset(), "custom 3");

    // A user preset of the name is replaced only when the user says so.
    answers.name = "Custom 1";
    EXPECT_EQ(panel.storePreset(answers), 0);
    EXPECT_EQ(answers.asked.back(), "replace Custom 1");
    answers.replace = true;
    panel.switches.fullDuplex = 0;
    EXPECT_EQ(panel.storePreset(answers), 1);
    EXPECT_EQ(currentPreset(), "Custom 1");

    answers.name.clear();
    EXPECT_EQ(panel.storePreset(answers), 0) << "an empty name";

    // A factory preset current: Delete stays off.
    reg::KeyRef k;
    ASSERT_EQ(reg::create(reg::local_machine, kPreferencesPath, reg::Access::ReadWrite, &k), plat::Error::Success);
    // The unnamed value of the preferences key names the current preset; the length of 7 leaves
    // out the terminating null.
    reg::set(k, "", reg::Type::Text, "Factory", 7);
    reg::close(k);
    panel.presetButtons(&store, &remove);
    EXPECT_FALSE(remove);
    // The answers would agree to a deletion, so the 0 comes from the preset being a factory one.
    EXPECT_EQ(panel.deletePreset(answers), 0);
    EXPECT_EQ(currentPreset(), "Factory");
}

TEST_F(SetupPanelTest, ChoosingAndDeletingPresets) {
    openPanel(kOptDevicePositions);
    panel.switches.fullDuplex = 1;
    // Stores full duplex on and, through the device positions bit, sync choice 0. Both differ from
    // the state the panel is reopened in below.
    ASSERT_EQ(savePreset(inputs(), outputs(), presetOptionsFromSwitches(panel.switches), "@Live"), 0);
    std::vector<std::string> shown;
    int at = -1, separator = -1;
    ASSERT_TRUE(panel.presetMenu(&shown, &at, &separator));
    ASSERT_EQ(shown, (std::vector<std::string>{"Custom", "Live"}));
    EXPECT_EQ(at, 1);

    // On other cards the preset matches no port: No leaves everything.
    devices({{"In X", 7}}, {{"Out X", 17}});
    openPanel(0);
    panel.markPresetCustom(0);
    Answers answers;
    // The number is a menu position: 0 is "Custom" and 1 is "Live".
    EXPECT_FALSE(panel.choosePreset(1, answers));
    EXPECT_EQ(answers.asked, std::vector<std::string>{"unmatched"});
    EXPECT_EQ(panel.switches.fullDuplex, 0);
    EXPECT_EQ(panel.switches.syncChoice, 1);
    EXPECT_EQ(currentPreset(), "Custom");
    // With a yes the preset's switches are taken over and it becomes current, although none of its
    // ports is present.
    answers.useUnmatched = true;
    EXPECT_TRUE(panel.choosePreset(1, answers));
    EXPECT_EQ(panel.switches.fullDuplex, 1);
    EXPECT_EQ(panel.switches.syncChoice, 0);
    EXPECT_EQ(currentPreset(), "@Live");

    answers.remove = false;
    EXPECT_EQ(panel.deletePreset(answers), 0);
    answers.remove = true;
    // Deleting the current preset falls back to "Custom", which stays in the menu although it is
    // not a stored preset.
    EXPECT_EQ(panel.deletePreset(answers), 1);
    EXPECT_EQ(currentPreset(), "Custom");
    ASSERT_TRUE(panel.presetMenu(&shown, &at, &separator));
    EXPECT_EQ(shown, std::vector<std::string>{"Custom"});
}

TEST_F(SetupPanelTest, CardOptionsAndTheSimulationMarks) {
    openPanel(kOptFullDuplex);
    ASSERT_TRUE(panel.cardOption(0));
    ASSERT_TRUE(panel.cardOption(3));
    // Besides returning the options merged with the bits passed in, this marks the word as having
    // run a simulation.
    const int32_t run = panel.simulationOptions(kOptInstalled);
    EXPECT_EQ(run, kOptInstalled | kOptFullDuplex);
    EXPECT_EQ(word, kDialogWordSimulationRun);
    panel.simulationPassed();
    EXPECT_EQ(word, kDialogWordSimulationRun | kDialogWordSimulationPassed);
    panel.flipCardOption(0);
    EXPECT_FALSE(panel.cardOption(0));
    EXPECT_EQ(word, kDialogWordSimulationRun) << "a change after the simulation";
    // Option 3 limits the samples to 16 bits. Switching it off sets the option bit and also widens
    // the format in the port records; flipping it back narrows them again.
    panel.flipCardOption(3);
    EXPECT_EQ(panel.options(0) & kOptMaxSampleWidth, kOptMaxSampleWidth);
    EXPECT_EQ(outputs().records[0].format.bitsPerSample, 32) << "the widest the probed card takes";
    panel.flipCardOption(3);
    EXPECT_EQ(outputs().records[0].format.bitsPerSample, 16);
    panel.chooseRate(48000);
    EXPECT_EQ(panel.rateIndex, 4);
    EXPECT_EQ(outputs().records[0].format.sampleRate, 48000u);
}

}  // namespace setup_panel_test
