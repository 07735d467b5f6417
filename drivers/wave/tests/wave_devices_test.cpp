/*
 * Checks device enumeration, port records and the small helpers around them against simulated
 * hardware. Tests that need devices install a virtual list per direction, enumerate it into an
 * OwnedPortList and inspect the records; the others build records by hand. Device lists, the
 * message box responder and registered virtual modules are shared by the whole process, so a test
 * sets the directions it reads and takes back the responder and modules it installed.
 */
#include "drivers/wave/wave_devices.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/module.h"
#include "platform/gfx/dc.h"
#include "platform/gfx/text.h"
#include "platform/media/wave/wave.h"
#include "platform/res/lres.h"
#include "platform/res/version_info.h"
#include "platform/win/dialogs/message_box.h"

namespace wave_devices_test {

namespace wave = plat::wave;

// Builds a device whose reported capabilities and real opening limit can differ. A channel count
// of kChannelsUnknown is reported as it is, while the device itself opens with at most 2 channels.
wave::test::VirtualDevice card(const char* name, uint32_t formats = wave::Fmt::k4S16,
                               uint16_t channels = 2, uint16_t mid = 1, uint16_t pid = 7) {
    wave::test::VirtualDevice d;
    d.caps.name = name;
    d.caps.formats = formats;
    d.caps.channels = channels;
    d.caps.mid = mid;
    d.caps.pid = pid;
    d.caps.driver_version = 0x0502;
    d.max_channels = channels == wave::kChannelsUnknown ? 2 : channels;
    return d;
}

// Message boxes are answered without showing them, and counted.
struct Boxes {
    // The responder captures this object, so the destructor has to remove it before seen goes
    // away. There is one responder at a time: a second Boxes would replace the first, and the end
    // of either clears it.
    std::vector<plat::win::MessageBoxRequest> seen;
    Boxes() {
        plat::win::set_message_box_responder([this](const plat::win::MessageBoxRequest& r) {
            seen.push_back(r);
            return 1;
        });
    }
    ~Boxes() { plat::win::set_message_box_responder({}); }
};

TEST(WaveDevices, ListsTheDevicesThatPlayCdAudioInDeviceOrder) {
    // Three devices are reported and two listed: the 22.05 kHz card is left out, while Wide
    // qualifies with 44.1 kHz mono alone.
    wave::test::set_devices(wave::Dir::Out,
                            {card("Speakers"), card("Old card", wave::Fmt::k2S16),
                             card("Wide", wave::Fmt::k4M16, wave::kChannelsUnknown, 3, 9)});
    OwnedPortList list;
    ASSERT_EQ(enumerateWaveDevices(kDirOutput, list), 2);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.direction, kDirOutput);
    EXPECT_EQ(list.devicesReported, 3);
    EXPECT_EQ(list.modified, 0);
    const WavePortSettings& a = list.records[0];
    const WavePortSettings& b = list.records[1];
    EXPECT_EQ(a.waveDeviceId, 0);
    // The id is the place among all reported devices, not among the listed ones, so Wide is record
    // 1 but keeps device id 2.
    EXPECT_EQ(b.waveDeviceId, 2);
    EXPECT_STREQ(a.deviceName, "Speakers");
    EXPECT_EQ(a.driverVersion, 0x0502u);
    EXPECT_EQ(a.directionFlags, kDirOutput);
    EXPECT_EQ(a.format.sampleRate, 44100u);
    EXPECT_EQ(a.format.bitsPerSample, 16);
    EXPECT_EQ(a.portKind, 0);
    // A device that reports 0xFFFF channels is listed with 2.
    EXPECT_EQ(b.deviceChannels, 2);
    EXPECT_EQ(b.format.channels, 2);
    EXPECT_EQ(b.channelsInUse, 2);
    EXPECT_EQ(b.manufacturerId, 3);
    EXPECT_EQ(b.productId, 9);
    // Each default lasts about an eighth of a second at its rate: 5512 frames at 44100 Hz and
    // 11998 at 96000 Hz are both close to 125 ms. The ninth entry has no rate and stays 0.
    const int32_t defaults[kRateEntries] = {1378, 2756, 4000, 5512, 6000, 8000, 11024, 11998, 0};
    for (int i = 0; i < kRateEntries; ++i) EXPECT_EQ(a.bufferFrames[i], defaults[i]) << i;
}

// Having no device at all and having only unsuitable ones are treated alike. Input and output
// differ in the code returned, and the list stays empty without records.
TEST(WaveDevices, NoQualifyingDeviceFailsWithTheDirectionsCode) {
    wave::test::set_devices(wave::Dir::In, {});
    wave::test::set_devices(wave::Dir::Out, {card("Phone", wave::Fmt::k1M08)});
    OwnedPortList list;
    EXPECT_EQ(static_cast<uint32_t>(enumerateWaveDevices(kDirInput, list)), 0xFEB30600u);
    EXPECT_EQ(static_cast<uint32_t>(enumerateWaveDevices(kDirOutput, list)), 0xFEB40600u);
    EXPECT_EQ(list.count, 0);
    EXPECT_FALSE(list.records);
}

TEST(WaveDevices, TheFourChannelCardIsSwitchedThroughItsMakersLibrary) {
    wave::test::set_devices(wave::Dir::Out, {card("VSC 4000", wave::Fmt::k4S16, 2, 24, 54)});
    wave::test::set_devices(wave::Dir::In, {card("VSC 4000", wave::Fmt::k4S16, 2, 24, 54)});
    {
        // This block ends before the second Boxes below is made; otherwise the two would compete
        // for the one responder. No library is registered yet, so the switch fails, and the record
        // still claims 4 channels.
        Boxes boxes;
        OwnedPortList list;
        ASSERT_EQ(enumerateWaveDevices(kDirOutput, list), 1);
        EXPECT_EQ(list.records[0].deviceChannels, 4);
        EXPECT_EQ(list.records[0].format.channels, 4);
        EXPECT_EQ(list.records[0].channelsInUse, 4);
        ASSERT_EQ(boxes.seen.size(), 1u) << "without the library the switch fails aloud";
        EXPECT_EQ(boxes.seen[0].text, "Set4chMode failed!");
        EXPECT_EQ(boxes.seen[0].caption, "DRAV MME");
        EXPECT_EQ(boxes.seen[0].flags, plat::win::Mb::Ok);
        ASSERT_EQ(enumerateWaveDevices(kDirInput, list), 1);
        EXPECT_EQ(list.records[0].deviceChannels, 2) << "inputs have no quirk";
    }
    // A lambda must capture nothing to become a plain function pointer, so the counter is static.
    // It is reset by hand because a static keeps its value if the test runs again in the same
    // process.
    static int calls = 0;
    calls = 0;
    // The module is registered under its full path in the system folder, which is where the
    // enumeration has to find it.
    const std::string path = plat::system_folder() + "vscapi.dll";
    plat::test::VirtualModule lib;
    lib.name = path;
    // Returns the new count, so the first call answers 1, and the enumeration then shows no
    // message box.
    lib.symbols["Set4chMode"] = reinterpret_cast<void*>(+[]() -> int { return ++calls; });
    ASSERT_TRUE(plat::test::register_virtual_module(lib));
    Boxes boxes;
    OwnedPortList list;
    ASSERT_EQ(enumerateWaveDevices(kDirOutput, list), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(boxes.seen.empty());
    EXPECT_EQ(list.records[0].channelsInUse, 4);
    EXPECT_FALSE(plat::find_loaded_module("vscapi.dll")) << "the library is freed again";
    plat::test::unregister_virtual_module(path);
}

TEST(WaveDevices, BufferSizesOutsideTheRangeTakeTheirRatesDefault) {
    // 511 is too small and 16385 too large, while 2000 and 16384 stand. Entry 0 holds 20000 and
    // becomes 1378, the default for 11025 Hz. The ninth entry belongs to no rate, so its 77 is
    // kept although it is below the range.
    int32_t sizes[kRateEntries] = {20000, 2000, 4000, 8192, 300, 511, 16385, 16384, 77};
    EXPECT_EQ(defaultBufferSizes(sizes, kRateEntries), 0);
    const int32_t expected[kRateEntries] = {1378, 2000, 4000, 8192, 6000, 8000, 11024, 16384, 77};
    for (int i = 0; i < kRateEntries; ++i) EXPECT_EQ(sizes[i], expected[i]) << i;

    int32_t few[kRateEntries] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    defaultBufferSizes(few, 2);
    EXPECT_EQ(few[1], 2756);
    EXPECT_EQ(few[2], 1) << "only the first count entries";

    // The 1024 frames are meant for 44100 Hz, and scaling keeps the duration equal across rates:
    // 1024 frames at 44100 Hz and 1486 at 64000 Hz both last about 23.2 ms.
    int32_t scaled[kRateEntries] = {};
    EXPECT_EQ(scaleBufferSizes(scaled, kRateEntries, 1024), 0);
    // trunc(1024 x rate / 44100), rounded up to even: 256, 512, 743 -> 744, 1024, 1114.5 -> 1114,
    // 1486.1 -> 1486, 2048, 2229.1 -> 2230.
    const int32_t expected_scaled[kRateEntries] = {256, 512, 744, 1024, 1114, 1486, 2048, 2230, 0};
    for (int i = 0; i < kRateEntries; ++i) EXPECT_EQ(scaled[i], expected_scaled[i]) << i;
}

TEST(WaveDevices, RateIndexIsThePlaceInTheRateTable) {
    EXPECT_EQ(rateIndex(11025), 0);
    EXPECT_EQ(rateIndex(44100), 3);
    EXPECT_EQ(rateIndex(96000), 7);
    // A rate outside the table also gives 0, so the result alone cannot tell an unknown rate from
    // 11025 Hz.
    EXPECT_EQ(rateIndex(8000), 0);
    EXPECT_EQ(rateIndex(0), 0);
}

// Wide opens only at 88200 Hz with 32 bits and is still enumerated, because listing goes by the
// reported format flags. Probing then finds what each device really opens.
TEST(WaveDevices, ProbingAsksEveryRateAtEveryWidth) {
    auto dev = card("Pro");
    dev.rates = {44100, 48000, 96000};
    dev.widths = {16, 24};
    auto wide = card("Wide");
    wide.widths = {32};
    wide.rates = {88200};
    wave::test::set_devices(wave::Dir::In, {dev, wide});
    OwnedPortList list;
    ASSERT_EQ(enumerateWaveDevices(kDirInput, list), 2);
    probeCapabilities(list.records[0]);
    probeCapabilities(list.records[1]);
    // Mask 3 combines the 16 and 24 bit flags. It stands at places 3, 4 and 7, which are 44100,
    // 48000 and 96000 Hz.
    const uint16_t expected[kRateCount] = {0, 0, 0, 3, 3, 0, 0, 3};
    for (int i = 0; i < kRateCount; ++i) {
        EXPECT_EQ(list.records[0].capabilities[i].rate, kRateTable[i]);
        EXPECT_EQ(list.records[0].capabilities[i].widthMask, expected[i]) << kRateTable[i];
        EXPECT_EQ(list.records[1].capabilities[i].widthMask, i == 6 ? kWidth32 : 0) << kRateTable[i];
    }
    // One entry follows the last rate, with an empty mask and kRateTerminator as its rate, so a
    // reader can stop without knowing the count.
    EXPECT_EQ(list.records[0].capabilities[kRateCount].widthMask, 0);
    EXPECT_EQ(list.records[0].capabilities[kRateCount].rate, kRateTerminator);
    EXPECT_EQ(list.records[0].format.sampleRate, 44100u) << "the record's own format stays";

    WaveFormat f{2, 0, 44100, 16, 0};
    // Device 0 accepts this format. The calls after it each spoil one thing: the device number,
    // the format pointer, the direction, and last the channel count, where 3 exceeds the 2 the
    // device opens with.
    EXPECT_EQ(queryWaveFormat(0, kDirInput, &f), 0);
    EXPECT_EQ(queryWaveFormat(-1, kDirInput, &f), -1);
    EXPECT_EQ(queryWaveFormat(0, kDirInput, nullptr), -1);
    EXPECT_EQ(queryWaveFormat(0, 0, &f), -1);
    f.channels = 3;
    EXPECT_EQ(queryWaveFormat(0, kDirInput, &f), -1);
}

// The result names the first difference found: 1 for the ids, 2 for the name, 3 for the channels
// in use, and 0 for the same port. When ids and name both differ the answer is 1. The active flag
// and the device id do not count, so a card that moved to another device number still matches its
// stored settings.
TEST(WaveDevices, PortIdentityComparesIdsThenNameThenChannels) {
    WavePortSettings stored = emptyPortRecord();
    std::strcpy(stored.deviceName, "Card");
    stored.productId = 1;
    stored.manufacturerId = 2;
    stored.channelsInUse = 2;
    struct Case {
        void (*change)(WavePortSettings&);
        int expected;
    };
    const Case cases[] = {
        {[](WavePortSettings&) {}, 0},
        {[](WavePortSettings& r) { r.productId = 5; }, 1},
        {[](WavePortSettings& r) { r.manufacturerId = 5; std::strcpy(r.deviceName, "Other"); }, 1},
        {[](WavePortSettings& r) { std::strcpy(r.deviceName, "Other"); r.channelsInUse = 4; }, 2},
        {[](WavePortSettings& r) { r.channelsInUse = 4; }, 3},
        {[](WavePortSettings& r) { r.active = 1; r.waveDeviceId = 9; }, 0},
    };
    for (const Case& c : cases) {
        // Every case starts from a new copy, so changes do not add up from one case to the next.
        WavePortSettings record = stored;
        c.change(record);
        EXPECT_EQ(comparePortIdentity(stored, record), c.expected);
    }
}

TEST(WaveDevices, AtMostThirtyTwoPortsStayActive) {
    EXPECT_EQ(limitActivePorts(nullptr), -1);
    OwnedPortList empty;
    // The list has a record but a count of 0, which shows that -2 comes from the count and not
    // from a missing array.
    empty.records = new WavePortSettings[1]();
    EXPECT_EQ(limitActivePorts(&empty), -2);

    OwnedPortList list;
    list.count = 40;
    list.records = new WavePortSettings[40]();
    for (int i = 0; i < 40; ++i) list.records[i].active = 1;
    // Returns 1 when ports had to be switched off. The first 32 active ones in list order stay on.
    EXPECT_EQ(limitActivePorts(&list), 1);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(list.records[i].active, i < 32 ? 1 : 0) << i;

    // Now 20 of the 40 ports are active. The limit counts active ports and not positions, so
    // record 39 stays on and the result is 0.
    for (int i = 0; i < 40; ++i) list.records[i].active = i % 2;
    EXPECT_EQ(limitActivePorts(&list), 0);
    EXPECT_EQ(list.records[39].active, 1);
}

TEST(WaveDevices, ChannelNamesCarryTheAliasAndShortenIt) {
    WavePortSettings port = emptyPortRecord();
    std::strcpy(port.aliasName, "Digital Out");
    char text[32];
    portChannelName(&port, text, 3, sizeof text);
    EXPECT_STREQ(text, "Digital Out - 3");
    // Without a port record the fixed name "Emulated Port" takes the alias's place.
    portChannelName(nullptr, text, 3, sizeof text);
    EXPECT_STREQ(text, "Emulated Port - 3");

    // The number must stay readable, so the alias gives way. Of the 32 bytes, 4 go to the three
    // dots and the closing zero and 5 to " - 12".
    std::strcpy(port.aliasName, "A very long alias name of the card");   // 34 characters
    portChannelName(&port, text, 12, sizeof text);
    // 32 - 4 - 5 = 23 characters of the alias, "...", " - 12": 31 characters.
    EXPECT_STREQ(text, "A very long alias name ... - 12");
    EXPECT_EQ(std::strlen(text), 31u);

    // Six bytes leave no room for any of the alias, as 6 - 4 - 5 is below zero. The text must
    // still end inside the buffer, which allows 5 characters and the zero.
    char tiny[6];
    portChannelName(&port, tiny, 12, sizeof tiny);
    EXPECT_EQ(std::strlen(tiny), 5u) << "the buffer bounds the text";
}

TEST(WaveDevices, ModuleVersionReadsTheFixedVersionAndTheFirstTranslationsText) {
    plat::res::VersionInfo info;
    info.file_ms = 0x00020003;
    info.file_ls = 0x00040005;
    // The translations and the tables are in opposite orders, so the expected text shows that the
    // first translation chooses the table, not the table's own place.
    info.translations = {0x040704E4, 0x040904E4};
    info.tables = {{0x040904E4, {{"FileVersion", "english"}}}, {0x040704E4, {{"FileVersion", "2.3.4.5"}}}};
    plat::res::Builder builder;
    ASSERT_TRUE(builder.add(plat::res::ResType::Version, plat::res::kVersionRecordName,
                            plat::res::kLanguageNeutral, *plat::res::encode_version(info)));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(builder.build(&bytes));
    plat::test::VirtualModule module;
    module.name = "versioned.dll";
    ASSERT_EQ(plat::res::Container::from_bytes(bytes, &module.resources), plat::res::Status::Ok);
    ASSERT_TRUE(plat::test::register_virtual_module(module));

    // Text and numbers start with wrong values, so a result that was never written would be
    // noticed.
    std::string text = "stale";
    uint32_t high = 9, low = 9;
    moduleVersion("versioned.dll", text, high, low);
    EXPECT_EQ(high, 0x00020003u);
    EXPECT_EQ(low, 0x00040005u);
    EXPECT_EQ(text, "2.3.4.5");
    // The variables still hold the previous module's version here; a module that cannot be found
    // must clear all three.
    moduleVersion("no such module.dll", text, high, low);
    EXPECT_EQ(text, "");
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(low, 0u);
    plat::test::unregister_virtual_module("versioned.dll");
}

TEST(WaveDevices, TextTopOffsetCentresATextLine) {
    const plat::gfx::DcId dc = plat::gfx::dc_memory();
    plat::gfx::Size extent;
    ASSERT_TRUE(plat::gfx::text_extent(dc, "Port", &extent));
    // Keeps the second rectangle below, which is 2 shorter than the text, at a positive height.
    ASSERT_GT(extent.cy, 4);
    // Nine spare rows halve to 4, rounded down. The rectangle starts at 10, so the result is an
    // offset from its top and not a position on the surface.
    EXPECT_EQ(textTopOffset(dc, plat::gfx::Rect{0, 10, 50, 10 + extent.cy + 9}, "Port"), 4);
    // Text taller than the rectangle gives 0 rather than a negative offset.
    EXPECT_EQ(textTopOffset(dc, plat::gfx::Rect{0, 0, 50, extent.cy - 2}, "Port"), 0);
    plat::gfx::dc_delete(dc);
}

TEST(WaveDevices, SyncReferenceGoesToTheFirstActivePortOfTheChosenDirection) {
    // The kOptInputsReference bit picks the direction, and normally just the first active port
    // there is marked. The fallback works one way only: with outputs chosen and none active,
    // nothing is marked, even though an input is active.
    struct Case {
        int32_t options;
        std::vector<uint16_t> inputsActive, outputsActive;
        std::vector<uint16_t> inputsMarked, outputsMarked;
        int32_t optionsAfter;
    } cases[] = {
        {0, {1, 1}, {0, 1, 1}, {0, 0}, {0, 1, 0}, 0},
        {kOptInputsReference, {0, 1}, {1}, {0, 1}, {0}, kOptInputsReference},
        // No active input: every active output, and the outputs become the reference.
        {kOptInputsReference, {0, 0}, {1, 0, 1}, {0, 0}, {1, 0, 1}, 0},
        {0, {1}, {0, 0}, {0}, {0, 0}, 0},
    };
    for (const Case& c : cases) {
        OwnedPortList inputs, outputs;
        auto fill = [](OwnedPortList& list, uint16_t direction, const std::vector<uint16_t>& active) {
            list.direction = direction;
            list.count = static_cast<uint16_t>(active.size());
            list.records = new WavePortSettings[active.size()]();
            for (size_t i = 0; i < active.size(); ++i) list.records[i].active = active[i];
        };
        fill(inputs, kDirInput, c.inputsActive);
        fill(outputs, kDirOutput, c.outputsActive);
        // The call may clear the bit in its argument, so it gets a copy and the case's own value
        // stays intact.
        int32_t options = c.options;
        chooseSyncReference(options, inputs, outputs);
        EXPECT_EQ(options, c.optionsAfter);
        for (size_t i = 0; i < c.inputsMarked.size(); ++i) EXPECT_EQ(inputs.records[i].syncReference, c.inputsMarked[i]) << i;
        for (size_t i = 0; i < c.outputsMarked.size(); ++i) EXPECT_EQ(outputs.records[i].syncReference, c.outputsMarked[i]) << i;
    }

    OwnedPortList list;
    EXPECT_EQ(ensureActivePort(list, true), 0);   // empty: nothing to make active
    list.count = 2;
    list.records = new WavePortSettings[2]();
    // With false the call only counts: no port is active, so it returns 0 and changes nothing.
    // With true it switches on the first port if none is active, and returns the number active
    // afterwards.
    EXPECT_EQ(ensureActivePort(list, false), 0);
    EXPECT_EQ(list.records[0].active, 0);
    EXPECT_EQ(ensureActivePort(list, true), 1);
    EXPECT_EQ(list.records[0].active, 1);
    list.records[1].active = 1;
    EXPECT_EQ(ensureActivePort(list, true), 2);
}

}  // namespace wave_devices_test
