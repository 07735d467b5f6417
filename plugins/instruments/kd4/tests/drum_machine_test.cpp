/*
 * Checks the drum machine without an editor: how it describes itself, and when it reads the kit
 * file that a program's name points to. Changing the program, its name or the sample rate only
 * marks the kit as pending; resume reads it, or idle does so after a delay. Most tests work on
 * small kits in a temporary folder, where the zone count and the keys covered tell which kit is
 * loaded. The ShippedKits tests use the built library with its real kits and are skipped where
 * those are not installed.
 */
#include "plugins/instruments/kd4/drum_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "plugins/kit/tests/host/test_host.h"
#include "plugins/instruments/kd4/tests/fixtures.h"

namespace {

using namespace kd4test;

std::string programName(DrumMachine& m) {
    char text[DrumProgram::kNameSize];
    m.getProgramName(text);
    return text;
}

// A kit named after a program, with one zone on `root`.
void writeKit(const TempFolder& dir, const std::string& program, int root = 36) {
    // The other fields keep their defaults, so the zone plays s.wav from the samples folder, which
    // the fixture writes.
    Record r;
    r.root = std::to_string(root);
    dir.writeText(program + ".txt", kitText({r}));
}

// Gives each test a fresh folder with one kit for each of the machine's two starting programs.
// Their zones lie on different keys, 36 and 38, so a lookup by key shows which one was loaded.
struct DrumMachineTest : testing::Test {
    DrumMachineTest() {
        dir.write("samples/s.wav", wave({.data = ramp(1000)}));
        writeKit(dir, "Acoustic", 36);
        writeKit(dir, "Beat Box", 38);
    }
    // Outlives the Drums that a test creates in its body, so the files stay in place for as long
    // as the machine may read them.
    TempFolder dir;
};

TEST_F(DrumMachineTest, DescribesItselfAsTheDrumMachine) {
    Drums d(dir);
    DrumMachine& m = d.machine;
    OrbPluginRecord* r = m.getRecord();
    EXPECT_EQ(r->uniqueId, 0x654B6F54);
    EXPECT_EQ(r->inputCount, 0);
    EXPECT_EQ(r->outputCount, 2);
    EXPECT_EQ(r->programCount, 2);
    EXPECT_EQ(r->parameterCount, 19);
    // hasEditor is in the mask but not in the expected value, so the flag must be clear on a
    // machine built directly, while the editor tests find it set on the loaded library.
    EXPECT_EQ(r->flags & (canReplace | instrument | hasEditor), canReplace | instrument);
    // Before the first resume the kit is only scheduled: nothing is loaded and no kit name is
    // reported.
    EXPECT_TRUE(m.isSuspended());
    EXPECT_TRUE(m.isKitPending());
    EXPECT_STREQ(m.getKitName(), "");
    char text[64];
    // The entries cover the parameter layout at its edges: 0 is the velocity setting, 1 to 9 the
    // volumes and 10 to 18 the pans, 19 in all.
    struct Param {
        int32_t index;
        const char* name;
        const char* label;
        float value;
    } params[] = {{0, "Velocit", "wave", 0.5f}, {1, "  Vol1  ", "dB", 0.75f}, {9, "  Vol9  ", "dB", 0.75f},
                  {10, "  Pan1 ", "pos", 0.5f}, {18, "  Pan9 ", "pos", 0.5f}};
    for (const Param& p : params) {
        m.getParamName(p.index, text);
        EXPECT_STREQ(text, p.name);
        m.getParamLabel(p.index, text);
        EXPECT_STREQ(text, p.label);
        EXPECT_EQ(m.getParameter(p.index), p.value);
    }
    char shown[kOrbParamTextSize], expected[kOrbParamTextSize];
    m.getParamDisplay(3, shown);
    OrbPlugin::floatToText(0.75f, expected);
    EXPECT_STREQ(shown, expected);
    EXPECT_EQ(programName(m), "Acoustic");
    EXPECT_TRUE(m.getProgramNameAt(0, 1, text));
    EXPECT_STREQ(text, "Beat Box");
    EXPECT_FALSE(m.getProgramNameAt(0, 2, text));
    OrbPinInfo pin{};
    // Pins count from 0 but their labels from 1, so pin 1 reads "2" and pin 2 does not exist.
    EXPECT_TRUE(m.getOutputInfo(1, &pin));
    EXPECT_STREQ(pin.label, "KD-4. 2");
    EXPECT_EQ(pin.flags, 3);
    EXPECT_FALSE(m.getOutputInfo(2, &pin));
    EXPECT_FALSE(m.getInputInfo(0, &pin));
    for (auto [ask, answer] : {std::pair{"receiveOrbEvents", 1}, {"receiveOrbMidiEvent", 1}, {"sendOrbEvents", -1}})
        EXPECT_EQ(m.canDo(const_cast<char*>(ask)), answer) << ask;
    m.getEffectName(text);
    EXPECT_STREQ(text, "KD-4");
    m.getVendorText(text);
    EXPECT_STREQ(text, "Korvanell");
    m.getProductText(text);
    EXPECT_STREQ(text, "KD-4 Drums");
    EXPECT_EQ(m.getVendorVersion(), 1);
}

TEST_F(DrumMachineTest, ProgramsNameTheirKits) {
    Drums d(dir);
    DrumMachine& m = d.machine;
    m.resume();
    EXPECT_STREQ(m.getKitName(), "Acoustic.txt");
    EXPECT_EQ(m.getZoneCount(), 1);
    EXPECT_FALSE(m.isKitPending());
    EXPECT_FALSE(m.isSuspended());
    // The same name schedules nothing; "Init" is shown and loaded with its number.
    m.setProgramName(const_cast<char*>("Acoustic"));
    EXPECT_FALSE(m.isKitPending());
    m.setProgram(1);
    m.setProgramName(const_cast<char*>("Init"));
    EXPECT_TRUE(m.isKitPending());
    // The number is the program's index plus one: program 1 becomes "Init 2", and its kit file is
    // "Init 2.txt".
    EXPECT_EQ(programName(m), "Init 2");
    writeKit(dir, "Init 2", 40);
    m.resume();
    EXPECT_STREQ(m.getKitName(), "Init 2.txt");
    // The map holds 128 velocities for each key, so key 40 at velocity 1 is cell 40 * 128 + 1 =
    // 5121.
    EXPECT_NE(m.getZoneMap().cell(40 * 128 + 1), nullptr);
    // A longer name keeps 63 characters.
    const std::string longName(80, 'n');
    m.setProgramName(const_cast<char*>(longName.c_str()));
    EXPECT_EQ(programName(m), std::string(63, 'n'));
    // Copying the current program.
    m.setParameter(4, 0.25f);
    // The current program, 1, is copied over program 0, name and parameters alike. There is no
    // program 2, so that copy is refused.
    EXPECT_TRUE(m.copyProgram(0));
    EXPECT_FALSE(m.copyProgram(2));
    m.setProgram(0);
    EXPECT_EQ(m.getParameter(4), 0.25f);
    EXPECT_EQ(programName(m), std::string(63, 'n'));
}

TEST_F(DrumMachineTest, ResumeReadsAKitOnlyWhenItChanged) {
    Drums d(dir);
    DrumMachine& m = d.machine;
    // Set before the first resume so that the later step to 48000 is a real change of rate.
    m.setSampleRate(44100.0f);
    m.resume();
    ASSERT_EQ(m.getZoneCount(), 1);
    // With the kit file gone, a reload would leave no zones.
    std::filesystem::remove(dir.host("Acoustic.txt"));
    m.suspend();
    m.resume();
    EXPECT_EQ(m.getZoneCount(), 1);
    m.setSampleRate(48000.0f);
    // A new rate discards the loaded kit at once, but the file is read only at the next resume.
    EXPECT_STREQ(m.getKitName(), "");
    EXPECT_TRUE(m.isKitPending());
    m.resume();
    EXPECT_EQ(m.getZoneCount(), 0);
    // A kit that could not be read still leaves its name behind and counts as dealt with, which is
    // why the next resume does not try again.
    EXPECT_STREQ(m.getKitName(), "Acoustic.txt");
    // A missing kit is not read again: put it back, and resume still has no zones.
    writeKit(dir, "Acoustic");
    m.resume();
    EXPECT_EQ(m.getZoneCount(), 0);
    // NaN compares unequal to every number, so a plain test for a changed rate would accept it;
    // the machine must keep 48000.
    m.setSampleRate(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(m.getSampleRate(), 48000.0f);
}

TEST_F(DrumMachineTest, IdleLoadsTheLastProgramASecondAfterItsFirstIdle) {
    // Declared before the machine, so that all its clock readings come from the virtual clock.
    plat::VirtualClockScope clock;
    Drums d(dir);
    DrumMachine& m = d.machine;
    const uint32_t start = clock->now_ms();
    // Gains an entry only when the kit name differs from the last one seen; the first idle records
    // the empty name.
    std::vector<std::pair<std::string, uint32_t>> loads;  // kit and when it loaded
    for (uint32_t t = 0; t < 3000; t += 10) {
        if (t == 0) m.setProgram(0);  // two changes 300 ms apart, idle every 100 ms
        if (t == 300) m.setProgram(1);
        // Idles come at 50, 150, 250 and 350 ms and so on, never in the same step as a program
        // change.
        if (t % 100 == 50) {
            EXPECT_EQ(m.idle(), 1);
            if (loads.empty() || loads.back().first != m.getKitName())
                loads.emplace_back(m.getKitName(), clock->now_ms() - start);
        }
        clock->advance(10);
    }
    // Just the empty name and one kit: the second change replaced the first before its second had
    // passed, so Acoustic was never loaded.
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[0].first, "");
    EXPECT_EQ(loads[1].first, "Beat Box.txt");
    // The first idle after the second change came at 350 ms; the kit loads at the first
    // idle 1000 ms later (each clock reading also moves it by a millisecond).
    EXPECT_GE(loads[1].second, 1350u);
    // The upper bound leaves room for one more idle interval and for the milliseconds the clock
    // readings add.
    EXPECT_LT(loads[1].second, 1480u);
    EXPECT_NE(m.getZoneMap().cell(38 * 128 + 1), nullptr);
    // The reload went through resume, so MIDI is taken again.
    EXPECT_FALSE(m.isSuspended());
}

// The kits beside the built library: every record of each loads its sample.
TEST(ShippedKits, LoadEveryZoneTheyList) {
    if (!std::filesystem::exists(KD4_ROCK_KIT)) GTEST_SKIP() << "hydrogen-data is not installed";
    const std::filesystem::path module = KD4_MODULE;
    DrumMachine m(nullptr);
    // The machine looks for kits beside its library file and expects that path in Windows form.
    m.setLibraryFile(*plat::fs::host_to_windows(module.string()));
    for (int32_t program = 0; program < 2; ++program) {
        m.setProgram(program);
        const std::string kit = programName(m) + ".txt";
        std::ifstream text(module.parent_path() / kit);
        int32_t records = 0;
        // A zone record has 14 fields, each ended by a comma; the comparison adds 1 for such a
        // line and 0 for others, such as headers.
        for (std::string line; std::getline(text, line);)
            records += std::count(line.begin(), line.end(), ',') == 14;
        m.resume();
        // Guards the comparison below: if the text could not be opened, 0 records would match 0
        // loaded zones.
        EXPECT_GT(records, 15) << kit;
        EXPECT_EQ(m.getZoneCount(), records) << kit;
        for (int32_t slot = 0; slot < 9; ++slot) EXPECT_NE(m.zoneForSlot(slot), nullptr) << kit << slot;
    }
}

// Through the library as a host loads it: switched on, it plays a kick from its kit.
TEST(ShippedKits, PlayThroughTheLibrary) {
    if (!std::filesystem::exists(KD4_ROCK_KIT)) GTEST_SKIP() << "hydrogen-data is not installed";
    // Declared before the plug-in and so destroyed after it.
    TestHost host;
    std::string reason;
    LoadedPlugin plugin = load_plugin(KD4_MODULE, &reason);
    ASSERT_TRUE(plugin) << reason;
    // The rate comes before switching on, since a later change would discard the kit just loaded.
    plugin.dispatch(plugOpSetSampleRate, 0, 0, nullptr, 44100.0f);
    plugin.dispatch(plugOpSetActive, 0, 1);
    // A note-on on MIDI channel 10, the usual drum channel, with key 36 at velocity 100, at the
    // first frame of the block.
    OrbMidiEvent kick{1, 24, 0, {}, {0x99, 36, 100, 0}, 0};
    // The list ends in an array of event pointers, so it is built in raw bytes with room for the
    // one pointer used.
    std::vector<char> bytes(sizeof(OrbEventList) + sizeof(OrbMidiEvent*));
    auto* list = reinterpret_cast<OrbEventList*>(bytes.data());
    list->count = 1;
    list->events[0] = &kick;
    EXPECT_EQ(plugin.dispatch(plugOpProcessEvents, 0, 0, list), 1);
    std::vector<float> l(4096), r(4096);
    float* outputs[2] = {l.data(), r.data()};
    plugin.record()->processReplace(plugin.record(), nullptr, outputs, 4096);
    float peak = 0.0f;
    for (float s : l) peak = std::max(peak, std::fabs(s));
    // The threshold asks for a clearly audible hit, not just any non-zero sample.
    EXPECT_GT(peak, 0.05f);
    plugin.dispatch(plugOpSetActive, 0, 0);
}

TEST_F(DrumMachineTest, LibraryEntryNeedsAHostThatAnswersItsVersion) {
    EXPECT_EQ(orb_plugin_main<DrumMachine>(nullptr), nullptr);
    // This host answers only the version question, with 2, and returns 0 to all else; that is
    // enough to get a plug-in.
    OrbPluginRecord* r = orb_plugin_main<DrumMachine>(
        [](OrbPluginRecord*, int32_t op, int32_t, int32_t, void*, float) -> intptr_t { return op == hostOpVersion ? 2 : 0; });
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(check_plugin_record(r), nullptr);
    // The test created this instance itself, so it closes it through the record, which must not be
    // used afterwards.
    r->dispatch(r, plugOpClose, 0, 0, nullptr, 0.0f);
}

}  // namespace
