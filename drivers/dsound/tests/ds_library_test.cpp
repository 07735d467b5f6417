/*
 * Checks how the DirectSound library is loaded, shared between users and given back, and how
 * enumeration turns its devices into port records. The load tests drive loadDirectSound and
 * releaseDirectSound directly, while the enumeration tests script virtual devices first and then
 * read the records. The DsRecords tests need no library and cover the helpers for records, names,
 * memory blocks and wave formats. The user count is shared by the whole process, so a successful
 * load must be paired with a release: the fixture's TearDown fails a test that leaves one open.
 */
#include "drivers/dsound/ds_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "drivers/dsound/ds_output_port.h"
#include "drivers/dsound/tests/dsound_fixture.h"
#include "platform/base/memory.h"

namespace dravdx::testing {
namespace {

class DsLibraryTest : public DsoundTest {};

TEST_F(DsLibraryTest, MissingOrDisabledLibraryIsNotAvailable) {
    const auto empty = std::filesystem::temp_directory_path() / ("dravdx_empty_" + std::to_string(::getpid()));
    std::filesystem::create_directories(empty);
    // The folder must end in a backslash, because a module's path is built by putting the file
    // name straight after it.
    plat::set_system_folder(*plat::fs::host_to_windows(empty.string()) + "\\");
    void* c = nullptr;
    void* e = nullptr;
    EXPECT_EQ(loadDirectSound(&c, &e, kPairPlayback), kLoadNotAvailable);
    EXPECT_FALSE(directSoundLoaded());
    EXPECT_EQ(c, nullptr);
    std::filesystem::remove_all(empty);

    // The fixture's working folder is put back, so that the disabled flag alone can be the reason
    // for the next refusal.
    plat::set_system_folder(windowsFolderOf(DSOUND_MODULE));
    setDirectSoundDisabled(true);
    EXPECT_EQ(loadDirectSound(&c, &e, kPairPlayback), kLoadNotAvailable);
    EXPECT_FALSE(directSoundLoaded());
    PortList list;
    // The failure comes back as a negative count, and its code ends in 100 for a library that is
    // not available, against 600 for one without a usable device.
    EXPECT_EQ(DsEnumerator{}.enumeratePorts(kKindDsOutput, list, false), int32_t(0xFEB20100));
    EXPECT_EQ(list.count, 0);
}

TEST_F(DsLibraryTest, UsersShareOneLoadAndTheLastReleaseFreesIt) {
    void* c1 = nullptr;
    void* e1 = nullptr;
    ASSERT_EQ(loadDirectSound(&c1, &e1, kPairPlayback), kLoadOk);
    void* c2 = nullptr;
    void* e2 = nullptr;
    ASSERT_EQ(loadDirectSound(&c2, &e2, kPairCapture), kLoadOk);
    EXPECT_EQ(directSoundUsers(), 2);
    // The capture pair of a library loaded for playback.
    EXPECT_NE(c1, c2);
    EXPECT_NE(e1, e2);
    // The second load finds its entries in the module that is already there, although the first
    // load asked for the playback pair.
    EXPECT_EQ(c2, plat::module_symbol(plat::find_loaded_module("dsound.dll"), "DirectSoundCaptureCreate"));
    releaseDirectSound();
    EXPECT_TRUE(directSoundLoaded());
    releaseDirectSound();
    EXPECT_FALSE(directSoundLoaded());
}

// A load that finds one entry of the pair but not the other must undo itself, leaving neither the
// module nor a user behind.
TEST_F(DsLibraryTest, LibraryWithoutAnEntryGives259AndIsFreed) {
    const auto folder = std::filesystem::temp_directory_path() / ("dravdx_noentry_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The one-byte file merely gives the path something on disk; the symbols come from the virtual
    // module registered under the same name.
    std::ofstream(folder / "dsound.dll") << "x";
    const std::string windowsFolder = *plat::fs::host_to_windows(folder.string()) + "\\";
    plat::set_system_folder(windowsFolder);
    int dummy = 0;
    plat::test::VirtualModule m;
    m.name = windowsFolder + "dsound.dll";
    m.symbols = {{"DirectSoundCreate", &dummy}};
    ASSERT_TRUE(plat::test::register_virtual_module(m));
    void* c = nullptr;
    void* e = nullptr;
    EXPECT_EQ(loadDirectSound(&c, &e, kPairPlayback), kLoadNoEntry);
    EXPECT_FALSE(directSoundLoaded());
    EXPECT_EQ(directSoundUsers(), 0);
    // The fixture does not undo this registration, so the test has to.
    plat::test::unregister_virtual_module(m.name);
    std::filesystem::remove_all(folder);
}

TEST_F(DsLibraryTest, PlaybackEnumerationKeepsUsableDevicesInOrder) {
    auto failing = realDevice("Broken");
    failing.failing = {ds::test::Call::GetCaps};
    auto refused = realDevice("Refused");
    refused.failing = {ds::test::Call::Create};
    auto mono = realDevice("Mono [WDM]");
    // The assignment replaces the whole flag set of realDevice, so the 48000 Hz maximum no longer
    // counts and the record below shows 44100.
    mono.caps.flags = ds::kCapsSecondaryMono;   // no continuous rate: defaults
    ds::test::set_devices({realDevice("Speakers [Intel HDA]"), failing, emulatedDevice("Emulated", 4096), refused, mono});
    PortList list;
    const int32_t n = DsEnumerator{}.enumeratePorts(kKindDsOutput, list, false);
    ASSERT_EQ(n, 3);   // the default device, announced without an identifier, is not counted
    EXPECT_EQ(list.kind, kKindDsOutput);
    const DravPortRecord& a = list.records[0];
    // The name is cut at the bracket and keeps its trailing blank, whereas the identifier checked
    // below belongs to the full description.
    EXPECT_STREQ(a.deviceName, "Speakers ");
    EXPECT_EQ(a.deviceIndex, 0);
    EXPECT_EQ(a.deviceFlags, 6);
    EXPECT_EQ(a.maxChannels, 2);
    EXPECT_EQ(a.maxRate, 48000u);
    EXPECT_EQ(a.minRate, 11025u);
    EXPECT_EQ(a.format, (PortFormat{2, 48000, 16}));
    EXPECT_EQ(a.bufferFrames, 3000u);
    EXPECT_EQ(a.kind, kKindDsOutput);
    EXPECT_EQ(a.deviceId, ds::device_guid("Speakers [Intel HDA]"));
    EXPECT_STREQ(list.records[1].deviceName, "Emulated");
    EXPECT_EQ(list.records[1].deviceFlags, 1);
    // The index is the device's place among those announced: Broken holds 1 and is dropped, yet
    // Emulated keeps 2.
    EXPECT_EQ(list.records[1].deviceIndex, 2);
    const DravPortRecord& m = list.records[2];
    EXPECT_STREQ(m.deviceName, "Mono ");
    EXPECT_EQ(m.maxChannels, 1);
    EXPECT_EQ(m.maxRate, 44100u);
    EXPECT_EQ(m.minRate, 11025u);
    EXPECT_EQ(m.format.bits, 16);
    // Enumeration takes its own reference to the library and gives it back before returning.
    EXPECT_FALSE(directSoundLoaded());

    // Only hardware devices: the emulated one goes.
    EXPECT_EQ(DsEnumerator{}.enumeratePorts(kKindDsOutput, list, true), 2);
}

// An empty system and one whose single device refuses creation end alike: same code, empty list,
// library released.
TEST_F(DsLibraryTest, EnumerationWithoutUsableDeviceGives600) {
    auto failing = realDevice("Broken");
    failing.failing = {ds::test::Call::Create};
    for (auto devices : {std::vector<ds::test::VirtualDevice>{}, std::vector<ds::test::VirtualDevice>{failing}}) {
        ds::test::set_devices(devices);
        PortList list;
        EXPECT_EQ(DsEnumerator{}.enumeratePorts(kKindDsOutput, list, false), int32_t(0xFEB20600));
        EXPECT_EQ(list.count, 0);
        EXPECT_FALSE(directSoundLoaded());
    }
}

// The channel count comes from the capture capabilities, here 1, and the hardware-only filter lets
// this device through.
TEST_F(DsLibraryTest, CaptureEnumerationTakesTheCaptureChannels) {
    ds::test::VirtualDevice mic;
    mic.description = "Microphone";
    mic.captureCaps.channels = 1;
    ds::test::set_devices({}, {mic});
    PortList list;
    ASSERT_EQ(DsEnumerator{}.enumeratePorts(kKindDsCapture, list, true), 1);
    EXPECT_EQ(list.kind, kKindDsCapture);
    EXPECT_EQ(list.records[0].deviceFlags, 5);
    EXPECT_EQ(list.records[0].maxChannels, 1);
    EXPECT_EQ(list.records[0].maxRate, 44100u);
}

// The result tells which field differs: 1 for the product, 2 for the identifier, 3 for the name,
// which is compared with regard to case. Resetting b from a keeps one difference at a time.
TEST(DsRecords, CompareAndCut) {
    DravPortRecord a{};
    std::strcpy(a.deviceName, "Card");
    DravPortRecord b = a;
    EXPECT_EQ(compareRecords(a, b), 0);
    b.productId = 1;
    EXPECT_EQ(compareRecords(a, b), 1);
    b = a;
    b.deviceId.data1 = 7;
    EXPECT_EQ(compareRecords(a, b), 2);
    b = a;
    std::strcpy(b.deviceName, "card");
    EXPECT_EQ(compareRecords(a, b), 3);
    char name[64] = "Line Out [Rear] x";
    cutDeviceName(name);
    EXPECT_STREQ(name, "Line Out ");
}

TEST(DsRecords, ChannelNameText) {
    DravPortRecord r{};
    r.kind = kKindDsOutput;
    DsOutputPort port(&r);
    char text[32];
    std::strcpy(port.aliasName, "0123456789");
    channelNameText(&port, text, 2, 32);
    EXPECT_STREQ(text, "0123456789 - 2");
    // The 32 bytes include the terminator: 24 characters of the name, 3 dots and the 4 of the
    // suffix make 31.
    std::strcpy(port.aliasName, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN");
    channelNameText(&port, text, 2, 32);
    EXPECT_STREQ(text, "abcdefghijklmnopqrstuvwx... - 2");
    EXPECT_EQ(std::strlen(text), 31u);
    channelNameText(nullptr, text, 11, 32);
    EXPECT_STREQ(text, "Emulated Port - 11");
}

TEST(DsRecords, LockedAndTaggedBlocks) {
    auto* locked = static_cast<uint8_t*>(allocLocked(1000, 1, 0));
    ASSERT_NE(locked, nullptr);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(locked[i], 0);
    uint32_t words[4];
    // A 16-byte header lies in front of the pointer: word 1 is the memory handle, word 2 the full
    // size, 1000 + 16 = 1016, and word 3 the tag. The handle is copied out now because the header
    // goes with the block.
    std::memcpy(words, locked - 16, 16);
    EXPECT_EQ(words[2], 1016u);
    EXPECT_EQ(words[3], 0u);
    const plat::mem::MemRef handle{words[1]};
    EXPECT_EQ(plat::mem::lock_count(handle), 1u);
    freeLocked(locked);
    EXPECT_EQ(plat::mem::size(handle), 0u);   // the global block is gone

    auto* tagged = static_cast<uint8_t*>(allocLocked(64, 0, 0x54414721));
    ASSERT_NE(tagged, nullptr);
    uint32_t tag = 0;
    // The tag sits right before the data, where word 3 was read above, and the header must not
    // spoil the alignment of what follows it.
    std::memcpy(&tag, tagged - 4, 4);
    EXPECT_EQ(tag, 0x54414721u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(tagged) % alignof(std::max_align_t), 0u);
    freeLocked(tagged);
    freeLocked(nullptr);
}

// Six channels of 2 bytes give a 12-byte frame, and 48000 of those a second give 576000 bytes.
TEST(DsRecords, WaveFormatOfAPortFormat) {
    ds::WaveFormatEx f{};
    makeWaveFormat(f, PortFormat{6, 48000, 16});
    EXPECT_EQ(f.formatTag, 1);
    EXPECT_EQ(f.channels, 6);
    EXPECT_EQ(f.blockAlign, 12);
    EXPECT_EQ(f.avgBytesPerSec, 576000u);
    EXPECT_EQ(f.extraSize, 0);
}

}  // namespace
}  // namespace dravdx::testing
