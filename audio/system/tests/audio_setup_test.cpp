/*
 * Checks how audio settings are kept: as registry records, as collected flags, and as the setup
 * block that carries a mixer's state. A global fake mixer stands behind two tables of functions,
 * which MixerScope installs for the length of a test. The block tests fill a block from that
 * mixer, wipe or alter the state, apply the block and compare. Expected bytes are addressed by
 * offset, so a moved field fails here even if reading and writing still agree with each other.
 */
#include "audio/tests/audio_system_fixture.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "audio/system/audio_setup.h"
#include "audio/pool/setup_block.h"
#include "shell/start/settings_store.h"

namespace {

using AudioSetupTest = AudioSystemTest;

// A mixer of 8 channels whose parameters hold integer steps 0..32767, as the mixer's own do.
struct FakeMixer {
    // Keyed by parameter id, channel and sub-index; channel -1 marks parameters that belong to no
    // single channel. Lookups use operator[], so reading a missing parameter gives 0 and also adds
    // it to the map.
    std::map<std::tuple<uint32_t, int32_t, int32_t>, int32_t> values;
    std::map<int32_t, std::string> names;
    bool mutes[8] = {}, solos[8] = {};
    int16_t pairs[8][3] = {};
    bool master = false, switch4107 = false;
    // Each place is left, top, width and height, while the block stores edges, so filling and
    // applying have to convert between the two.
    int16_t windows[3][4] = {};
    int32_t sets[2] = {};
};
FakeMixer mixer;

// The functions are captureless and all work on the global `mixer`, which is why only one fake can
// be in use at a time. The setter truncates: 0.5 becomes 16383.5 and is kept as 16383. A value
// that returns from the block slightly too low therefore loses a whole step, which the exact
// comparison further down would notice.
constexpr SetupMixer kFakeMixer{
    [] { return int32_t{8}; },
    [](uint32_t id, int32_t c, int32_t sub, double* v) {
        *v = mixer.values[{id, c, sub}] / 32767.0;
        return true;
    },
    [](uint32_t id, int32_t c, int32_t sub, double v) { mixer.values[{id, c, sub}] = static_cast<int32_t>(v * 32767.0); },
    [](int32_t c, char* name, int32_t room) { std::snprintf(name, static_cast<size_t>(room), "%s", mixer.names[c].c_str()); },
    [](int32_t c, const char* name) { mixer.names[c] = name; },
    [](int32_t c) { return mixer.mutes[c]; },
    [](int32_t c, bool on) { mixer.mutes[c] = on; },
    [](int32_t c) { return mixer.solos[c]; },
    [](int32_t c, bool on) { mixer.solos[c] = on; },
    [](int32_t c, int16_t* a, int16_t* b, int32_t* mode) {
        *a = mixer.pairs[c][0];
        *b = mixer.pairs[c][1];
        *mode = mixer.pairs[c][2];
    },
    [](int32_t c, int16_t a, int16_t b, int32_t mode) {
        mixer.pairs[c][0] = a;
        mixer.pairs[c][1] = b;
        mixer.pairs[c][2] = static_cast<int16_t>(mode);
    },
    [] { return mixer.master; },
    [](bool on) { mixer.master = on; },
    [] { return mixer.switch4107; },
    [](bool on) { mixer.switch4107 = on; },
    [](int32_t w, int16_t place[4]) { std::copy(mixer.windows[w], mixer.windows[w] + 4, place); },
    [](int32_t w, const int16_t place[4]) { std::copy(place, place + 4, mixer.windows[w]); },
};

// The window unit's entries: window 0 of the fake is the channel mixer.
constexpr SetupMixerWindows kFakeWindows{
    [](int16_t place[4]) { std::copy(mixer.windows[0], mixer.windows[0] + 4, place); },
    [](const int16_t place[4]) { std::copy(place, place + 4, mixer.windows[0]); },
    [](int32_t variant) { return mixer.sets[variant]; },
    [](int32_t variant, int32_t set) { mixer.sets[variant] = set; },
};

// Starts each test from an empty mixer and takes both tables away at the end of the test body.
// That is before the fixture's TearDown, so the audio system closes without a mixer.
struct MixerScope {
    MixerScope()
    {
        mixer = FakeMixer{};
        setup_mixer = &kFakeMixer;
        setup_mixer_windows = &kFakeWindows;
    }
    ~MixerScope()
    {
        setup_mixer = nullptr;
        setup_mixer_windows = nullptr;
    }
};

// Packs four letters with the first in the top byte: "FXG0" becomes 0x46584730. Adding a small
// number changes the last digit, so id4("FXG0") + 2 is the id "FXG2". The array size of 5 counts
// the terminator and lets only four-letter literals compile.
constexpr uint32_t id4(const char (&s)[5])
{
    return static_cast<uint32_t>(s[0]) << 24 | static_cast<uint32_t>(s[1]) << 16 | static_cast<uint32_t>(s[2]) << 8 |
           static_cast<uint32_t>(s[3]);
}

// An empty vector means the value could not be read, so check the size before indexing. Bytes that
// the read does not fill stay 0xEE and do not pass for stored zeros.
std::vector<uint8_t> stored(const char* value, size_t size)
{
    std::vector<uint8_t> b(size, 0xEE);
    if (registry_read(kSettingsKey, value, b.data(), static_cast<uint32_t>(size)) == 0) b.clear();
    return b;
}

// Writes in the machine's byte order, and through memcpy since offsets such as 14 are not aligned
// for their type. The width comes from T, which callers spell out because a plain literal would be
// written as four bytes. The caller must keep `at` plus that width inside the vector.
template <typename T>
void put(std::vector<uint8_t>& b, size_t at, T v)
{
    std::memcpy(b.data() + at, &v, sizeof v);
}
// Reads the setup block's big-endian fields with their sign: the bytes FF D8 give -40.
int16_t be16(const std::vector<uint8_t>& b, size_t at) { return static_cast<int16_t>(b[at] << 8 | b[at + 1]); }

// Lays the record out by hand and not through the program's own writer, so the reader is tested
// against fixed offsets. The field at 4 is the version; the arguments are not checked, which lets
// callers build records that must be refused.
std::vector<uint8_t> channel_setup(int16_t channels, int16_t buffers, int32_t bytes)
{
    std::vector<uint8_t> b(kChannelSetupBytes, 0);
    put<uint32_t>(b, 0, kChannelSetupKind);
    put<int32_t>(b, 4, 1);
    put<int16_t>(b, 8, channels);
    put<int16_t>(b, 12, buffers);
    put<int32_t>(b, 14, bytes);
    put<int32_t>(b, 72, -300);   // latency offset
    put<int16_t>(b, 78, 1);      // multiprocessing
    return b;
}

TEST_F(AudioSetupTest, PreferenceRecordsRoundTripThroughTheRegistry)
{
    openAudio();
    AAudioSetup& s = *audio_setup;
    s.clockSource = 2;
    // 9 is above the highest priority and is stored as 4, as the byte at offset 80 shows.
    s.setAudioPriority(9);   // clamped
    s.setFileCacheMode(1);
    s.setLatencyCompensation(true);
    audio_latency_offset = 480;
    audio_open_record.channels = 12;
    audio_open_record.fileBuffers = 96;
    audio_open_record.bufferBytes = 0x10000;
    write_channel_setup();
    write_driver_preference();

    const std::vector<uint8_t> setup = stored(kChannelSetupValue, kChannelSetupBytes);
    ASSERT_EQ(setup.size(), size_t{kChannelSetupBytes});
    EXPECT_EQ(setup[80], 4) << "priority";
    EXPECT_EQ(setup[82], 1) << "cache mode";
    EXPECT_EQ(setup[92], 1) << "latency compensation";
    const std::vector<uint8_t> driver = stored(kDriverPreferenceValue, kDriverPreferenceBytes);
    EXPECT_STREQ(reinterpret_cast<const char*>(driver.data() + 280), "Wave Driver");

    // Wiped so that the 480 checked below has to come out of the stored record.
    audio_latency_offset = 0;
    SmOpenRecord r{};
    // The window belongs to the running program. A value set before the read shows that the record
    // fills in the other fields around it.
    r.window = 77;
    ASSERT_EQ(read_channel_setup(&r), 1);
    EXPECT_EQ(r.channels, 12);
    EXPECT_EQ(r.fileBuffers, 96);
    EXPECT_EQ(int32_t{r.bufferBytes}, 0x10000);
    EXPECT_EQ(int32_t{r.window}, 77) << "the window handle stays the program's";
    EXPECT_EQ(audio_latency_offset, 480);

    fake.setupCalls.clear();
    // The engine is moved away from the stored rate first; otherwise the 44100 afterwards would
    // prove nothing.
    fake.rate = 48000;
    ASSERT_EQ(read_driver_preference(), 1);
    EXPECT_EQ(fake.count("setDriver"), 1);
    // Stops the test before back() is called on an empty list.
    ASSERT_FALSE(fake.setupCalls.empty());
    EXPECT_EQ(fake.setupCalls.back(), "clock 2");
    EXPECT_EQ(fake.rate, 44100u) << "the stored rate is set again";
}

TEST_F(AudioSetupTest, ADamagedChannelSetupOpensTheDefaultsAndIsNotRewritten)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> record;
    };
    // Valid in everything but its kind, which is that of the other preference record. The version
    // case is built in the same way, so each refusal rests on a single field.
    std::vector<uint8_t> wrongKind = channel_setup(8, 64, 0x8000);
    put<uint32_t>(wrongKind, 0, kDriverPreferenceKind);
    std::vector<uint8_t> version2 = channel_setup(8, 64, 0x8000);
    put<int32_t>(version2, 4, 2);
    const std::vector<uint8_t> full = channel_setup(8, 64, 0x8000);
    // The numbers lie just past what is accepted, at 2049 buffers or 0x40001 bytes, or at zero.
    // The short record ends after 12 bytes, just where the buffer count would begin.
    const Case cases[] = {
        {"300 channels", channel_setup(300, 64, 0x8000)},
        {"no file buffers", channel_setup(8, 0, 0x8000)},
        {"2049 file buffers", channel_setup(8, 2049, 0x8000)},
        {"disk bytes past 0x40000", channel_setup(8, 64, 0x40001)},
        {"another kind", wrongKind},
        {"version 2", version2},
        {"a short record", std::vector<uint8_t>(full.begin(), full.begin() + 12)},
    };
    for (const Case& c : cases) {
        registry_write_binary(kSettingsKey, kChannelSetupValue, c.record.data(), static_cast<uint32_t>(c.record.size()));
        SmOpenRecord r{};
        // A marker: a refused record must leave the caller's values alone, so that defaults set
        // beforehand survive and no half-read mixture is opened.
        r.channels = 5;
        EXPECT_EQ(read_channel_setup(&r), 0) << c.what;
        EXPECT_EQ(r.channels, 5) << c.what;
    }
    // Opened over the record of 300 channels: the defaults, and the record left as it was.
    const std::vector<uint8_t> bad = channel_setup(300, 64, 0x8000);
    registry_write_binary(kSettingsKey, kChannelSetupValue, bad.data(), kChannelSetupBytes);
    openAudio();
    EXPECT_EQ(fake.lastOpen.channels, 16);
    EXPECT_EQ(fake.lastOpen.fileBuffers, 48);
    // Compares the whole record, so opening with defaults may not quietly replace what the user
    // had stored.
    EXPECT_EQ(stored(kChannelSetupValue, kChannelSetupBytes), bad);

    std::vector<uint8_t> driver(kDriverPreferenceBytes, 0);
    // The right size and version but the channel setup's kind. It has to be refused before any
    // driver is chosen, hence the count of setDriver calls below.
    put<uint32_t>(driver, 0, kChannelSetupKind);
    put<int32_t>(driver, 4, 1);
    registry_write_binary(kSettingsKey, kDriverPreferenceValue, driver.data(), kDriverPreferenceBytes);
    fake.calls.clear();
    EXPECT_EQ(read_driver_preference(), 0);
    EXPECT_EQ(fake.count("setDriver"), 0);
}

TEST_F(AudioSetupTest, APluginLogLeftLoadingNamesThePluginOnceAndIsCleared)
{
    // The third value is the mark that a plug-in was still loading. It lands at offset 8 and is
    // what makes the check show its text.
    write_plugin_log("Zeph", 5, 1, 9);
    check_plugin_log();
    EXPECT_EQ(texts, (std::vector<int32_t>{24675}));
    const std::vector<uint8_t> log = stored(kPluginLogValue, kPluginLogBytes);
    EXPECT_EQ(log[4], 5);
    // The check clears this mark and the field after it but keeps the name and the number at
    // offset 4. With the mark gone, the second check stays silent.
    EXPECT_EQ(log[8], 0);
    EXPECT_EQ(log[12], 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(log.data() + 16), "Zeph");
    check_plugin_log();
    EXPECT_EQ(texts.size(), 1u);

    // Here the name runs to the record's last byte with no terminator. The check must limit its
    // own reading, and it still shows its text.
    std::vector<uint8_t> unterminated(kPluginLogBytes, 'x');   // a name that never ends
    put<uint32_t>(unterminated, 0, kPluginLogKind);
    put<int32_t>(unterminated, 8, 1);
    registry_write_binary(kSettingsKey, kPluginLogValue, unterminated.data(), kPluginLogBytes);
    check_plugin_log();
    EXPECT_EQ(texts.size(), 2u);
}

TEST_F(AudioSetupTest, FlagsAreCollectedFromTheStateAndAppliedBack)
{
    MixerScope scope;
    AAudioSystem& a = openAudio();
    AAudioSetup& s = *audio_setup;
    // Two of the flags are inverted: they are set when monitoring is off. With both kinds of
    // monitoring on and the second processor off, none of the three bits may appear.
    a.device->flags |= kDeviceInputMonitoring;
    program_input_monitoring = true;
    s.secondProcessorOption = false;
    EXPECT_EQ(s.collectFlags() & (kSetupNoDeviceMonitoring | kSetupNoInputMonitoring | kSetupSecondProcessor), 0);

    fake.setupCalls.clear();
    // Assigned straight to the field, so no engine call is logged for it. The 12 turns up when
    // applyFlags switches time code reading on and sends the offset along.
    s.timeCodeOffset = 12;
    // Neither of the inverted monitoring bits is given, which by itself would mean monitoring on,
    // yet both kinds end up off. That is why the flags collected afterwards hold two bits more
    // than were applied.
    s.applyFlags(kSetupDirectMonitoring | kSetupLatencyCompensation | kSetupTimeCodeRead | kSetupMixerSwitch | kSetupPanLaw2 |
                 kSetupSecondProcessor);
    EXPECT_EQ(a.device->flags & kDeviceInputMonitoring, 0) << "monitoring always comes back off";
    EXPECT_FALSE(program_input_monitoring);
    EXPECT_EQ(fake.setupCalls, (std::vector<std::string>{"monitor 1", "latency 1", "timecode 12 1"}));
    EXPECT_EQ(s.panLaw, 2);
    EXPECT_TRUE(mixer.switch4107);
    EXPECT_EQ(s.collectFlags(), kSetupNoDeviceMonitoring | kSetupNoInputMonitoring | kSetupSecondProcessor |
                                    kSetupDirectMonitoring | kSetupLatencyCompensation | kSetupTimeCodeRead |
                                    kSetupMixerSwitch | kSetupPanLaw2);

    // The engine's refusal has to reach the state, or the next collected flags would claim direct
    // monitoring that is not running. The same call shows that pan law 1 replaces law 2 and does
    // not join it.
    fake.monitorAnswer = 0;   // the driver refuses direct monitoring: its mark is cleared
    s.applyFlags(kSetupDirectMonitoring | kSetupPanLaw1);
    EXPECT_FALSE(s.directMonitoring);
    EXPECT_EQ(s.collectFlags() & (kSetupDirectMonitoring | kSetupPanLaw1 | kSetupPanLaw2), kSetupPanLaw1);
}

TEST_F(AudioSetupTest, SetterValuesReachTheEngine)
{
    openAudio();
    AAudioSetup& s = *audio_setup;
    int32_t click = -1;
    // The replacement function cannot capture `click`, so it reaches it through this static
    // pointer, which is pointed at the local afresh in each run.
    static int32_t* clickSeen = nullptr;
    clickSeen = &click;
    audio_engine.SM_setClickVolume = [](int32_t v) -> int32_t {
        *clickSeen = v;
        return 1;
    };
    // Bit 7 is dropped, so 0x85 becomes 5, where a clamp would have given 127. The engine receives
    // the volume shifted up by 8 bits, here 1280.
    s.setClickVolume(0x85);
    EXPECT_EQ(s.clickVolume, 5);
    EXPECT_EQ(click, 5 << 8);
    fake.setupCalls.clear();
    s.setFileCacheOption(1);
    s.setTimeCodeRead(true);
    s.setTimeCodeOffset(-40);
    // Both time code setters send the offset and the switch together. Turning reading on therefore
    // repeats offset 0, and changing the offset repeats the 1.
    EXPECT_EQ(fake.setupCalls, (std::vector<std::string>{"cache -1 1", "timecode 0 1", "timecode -40 1"}));
    fake.currentClock = 1;
    EXPECT_EQ(s.currentClockSource(), 1);
    // -1 stands for no marked clock. The last known source is kept, so a passing gap in the
    // driver's answer does not change the setting.
    fake.currentClock = -1;
    EXPECT_EQ(s.currentClockSource(), 1) << "kept when none is marked";
    // Such a rate must not replace the 44100 in use; it only raises the mark, which is cleared
    // first so that the check is seen to set it.
    fake.rate = 150000;   // outside 5001..99999: only marked
    s.rateInvalid = false;
    s.checkSampleRate();
    EXPECT_TRUE(s.rateInvalid);
    EXPECT_EQ(s.sampleRate, 44100);
}

// ---- the setup block

void fill_mixer()
{
    // Most values depend on the channel, so records stored in the wrong order show up. Several sit
    // at the top step 32767, where rounding down or overflowing by one would be visible.
    for (int32_t c = 0; c < 8; ++c) {
        mixer.names[c] = "Ch " + std::to_string(c);
        mixer.values[{1025, c, 0}] = 1000 * c + 7;
        mixer.values[{1026, c, 0}] = 0x4000 - c;
        mixer.values[{id4("FXG0") + 2, c, 0}] = 300 + c;
        mixer.values[{id4("FXO0") + 2, c, 0}] = 32767;
        mixer.values[{id4("EQG0") + 1, c, 0}] = 2000 + c;
        mixer.values[{id4("EQQ0") + 3, c, 0}] = 0x100;
        mixer.values[{id4("EQO0") + 2, c, 0}] = 32767;
        mixer.values[{4958, c, 0}] = 32767;
        mixer.pairs[c][0] = static_cast<int16_t>(c);
        mixer.pairs[c][1] = static_cast<int16_t>(c + 1);
        mixer.pairs[c][2] = 2;
    }
    mixer.mutes[1] = true;
    mixer.values[{id4("MVL0"), -1, 1}] = 0x7FFF;
    mixer.values[{id4("MFX0"), -1, 3}] = 99;
    mixer.master = true;
    mixer.windows[0][0] = 10;
    // Its two bytes differ, so a wrongly swapped field would read 0x0201 and be caught. A value
    // such as 0 would look the same in either order.
    mixer.windows[0][1] = 0x0102;
    mixer.windows[0][2] = 300;
    mixer.windows[0][3] = 200;
    mixer.windows[2][0] = 55;
    mixer.sets[1] = 3;
}

TEST_F(AudioSetupTest, AFilledBlockAppliedAgainRestoresTheMixerExactly)
{
    MixerScope scope;
    openAudio();
    // Written straight into the record, without changeBuffers, so the block describes 8 channels
    // and matches the fake mixer.
    audio_open_record.channels = 8;
    audio_setup->setClickVolume(90);
    audio_latency_offset = -250;
    fill_mixer();
    std::vector<uint8_t> block(kSetupBlockBytes);
    fill_setup_block(block.data());
    EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + 8),
              (std::vector<uint8_t>{'N', 'a', 't', 'v', 0, 1, 0, 1}));
    EXPECT_EQ(be16(block, 8), 8) << "channels, big-endian";
    // Top, right and bottom of the mixer window keep the machine's order; left does not.
    EXPECT_EQ(be16(block, 72 + 4616), 10);
    int16_t machine[3];
    std::memcpy(machine, block.data() + 72 + 4618, sizeof machine);
    EXPECT_EQ(machine[0], 0x0102);
    // The right edge is left plus width, 10 + 300. The bottom is formed the same way, 258 + 200 =
    // 458.
    EXPECT_EQ(machine[1], 310);
    EXPECT_EQ(machine[2], 0x0102 + 200);
    EXPECT_EQ(block[72 + 4657], 90);

    // Copied after the fill, whose reads have added every parameter they asked for to the map. The
    // comparison below therefore covers parameters that read as 0 as well as those set by
    // fill_mixer.
    const FakeMixer filled = mixer;
    mixer = FakeMixer{};
    audio_latency_offset = 0;
    fake.calls.clear();
    apply_setup_block(block.data());
    // The block holds the same channel and buffer figures as the record in force, so applying it
    // may not touch the engine's buffers: that would pause the audio for nothing.
    EXPECT_EQ(fake.count("setIoMemory 48 49152") + fake.count("addChannels 0"), 0) << "an unchanged record changes no buffers";
    EXPECT_EQ(audio_latency_offset, -250);
    for (const auto& [key, value] : filled.values) EXPECT_EQ(mixer.values[key], value) << std::get<0>(key) << " " << std::get<1>(key);
    EXPECT_EQ(mixer.names, filled.names);
    EXPECT_TRUE(mixer.mutes[1]);
    EXPECT_TRUE(mixer.master);
    EXPECT_EQ(mixer.windows[0][0], 10);
    EXPECT_EQ(mixer.windows[0][2], 300);
    EXPECT_EQ(mixer.windows[2][0], 55);
    EXPECT_EQ(mixer.sets[1], 3);
    EXPECT_EQ(mixer.pairs[5][1], 6);
    EXPECT_EQ(mixer.pairs[5][2], 2);
}

TEST_F(AudioSetupTest, TheChannelMixerPlaceAndShownSetsTravelWithoutAMixerDevice)
{
    MixerScope scope;
    // Takes away the device but leaves the window functions in place. The two tables are checked
    // separately, so the window's place and the shown sets still travel.
    setup_mixer = nullptr;
    openAudio();
    // A negative left edge, as on a screen to the left of the main one, checks that the sign
    // survives the big-endian field.
    mixer.windows[0][0] = -40;
    mixer.windows[0][1] = 36;
    mixer.windows[0][2] = 400;
    mixer.windows[0][3] = 348;
    mixer.sets[0] = 2;
    mixer.sets[1] = -1;
    std::vector<uint8_t> block(kSetupBlockBytes);
    fill_setup_block(block.data());
    EXPECT_EQ(static_cast<int16_t>(be16(block, 72 + 4616)), -40);
    int16_t machine[3];
    std::memcpy(machine, block.data() + 72 + 4618, sizeof machine);
    EXPECT_EQ(machine[0], 36);
    EXPECT_EQ(machine[1], 360) << "the right edge";
    EXPECT_EQ(machine[2], 36 + 348) << "the bottom edge";
    EXPECT_EQ(block[72 + 4666], 2);
    // A set of -1 is stored as one byte, 0xFF, and has to be read back as signed, or it would
    // return as 255.
    EXPECT_EQ(block[72 + 4667], 0xFF);
    EXPECT_EQ(be16(block, 72 + 6), 0) << "no channel records without the mixer";

    // Read back: right minus left is the width, the bottom edge is not taken, sets are signed.
    mixer = FakeMixer{};
    // A marker for the height: it comes back as 0, so the apply passes on a zero height and does
    // not leave the old one standing.
    mixer.windows[0][3] = 7;
    apply_setup_block(block.data());
    EXPECT_EQ(mixer.windows[0][0], -40);
    EXPECT_EQ(mixer.windows[0][1], 36);
    EXPECT_EQ(mixer.windows[0][2], 400);
    EXPECT_EQ(mixer.windows[0][3], 0);
    EXPECT_EQ(mixer.sets[0], 2);
    EXPECT_EQ(mixer.sets[1], -1);

    // Edges whose difference leaves 16 bits reach the window unit limited, for it to check.
    std::memcpy(block.data() + 72 + 4616, "\x80\x00", 2);   // left -32768, big-endian
    // The width would be 32767 + 32768 = 65535, which reads as -1 in 16 bits. It is limited to
    // 32767 instead of being allowed to wrap.
    const int16_t right = 32767;
    std::memcpy(block.data() + 72 + 4620, &right, sizeof right);
    apply_setup_block(block.data());
    EXPECT_EQ(mixer.windows[0][2], INT16_MAX);

    // Without the window unit's entries the fields stay zero and nothing is applied.
    setup_mixer_windows = nullptr;
    // The same block is filled again, so the zeros below also show that the fill overwrites the
    // values left from before.
    fill_setup_block(block.data());
    EXPECT_EQ(be16(block, 72 + 4616), 0);
    EXPECT_EQ(block[72 + 4666], 0);
}

TEST_F(AudioSetupTest, AppliedBlocksKeepTheirLimitsAndTheirSoloRule)
{
    MixerScope scope;
    openAudio();
    audio_open_record.channels = 8;
    std::vector<uint8_t> block(kSetupBlockBytes);
    fill_setup_block(block.data());
    // Edits the block in its stored, big-endian order, as apply_setup_block expects to find it.
    auto put_be32 = [&](size_t at, int32_t v) {
        for (int i = 0; i < 4; ++i) block[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    // The latency offset, twice what is accepted; it is applied as 10000.
    put_be32(72 + 4640, 20000);
    // Channel records are 72 bytes long and start 8 bytes into the mixer's part. Byte 5 holds the
    // state, 1 for mute and 2 for solo, so channel 3's lies at 72 + 8 + 216 + 5 = 301.
    for (int32_t c = 0; c < 8; ++c) block[72 + 8 + 72 * c + 5] = 1;   // every channel muted
    block[72 + 8 + 72 * 3 + 5] = 2;                                   // channel 3 soloed
    put_be32(72 + 8 + 8, -16777216);                                  // a damaged volume
    // Starting values that differ from the expected result: without the 500 and the three mutes,
    // an apply that skipped these channels would pass as well.
    mixer.values[{1025, 0, 0}] = 500;
    for (int32_t c = 0; c < 3; ++c) mixer.mutes[c] = true;
    apply_setup_block(block.data());
    EXPECT_EQ(audio_latency_offset, 10000);
    // The solo clears the mutes before it, and no mute is applied from it on.
    for (int32_t c = 0; c < 8; ++c) EXPECT_FALSE(mixer.mutes[c]) << "channel " << c;
    EXPECT_TRUE(mixer.solos[3]);
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ((mixer.values[{1025, 0, 0}]), 0) << "a value below 0 sets the low end";

    // A block of another kind changes nothing.
    block[0] = 'X';
    // A harmless, valid offset: if the altered kind were overlooked, the latency would become 77.
    put_be32(72 + 4640, 77);
    apply_setup_block(block.data());
    EXPECT_EQ(audio_latency_offset, 10000);

    // Without a mixer the snapshot is zero, and still a valid block.
    setup_mixer = nullptr;
    fill_setup_block(block.data());
    EXPECT_EQ(be16(block, 72 + 6), 0);
    std::vector<uint8_t> swapped = block;
    // Swapping twice must give back the same bytes, so one function can serve both directions. The
    // comparison covers the whole block, including fields that keep the machine's order.
    swap_setup_block(swapped.data());
    swap_setup_block(swapped.data());
    EXPECT_EQ(swapped, block);
}

} // namespace
