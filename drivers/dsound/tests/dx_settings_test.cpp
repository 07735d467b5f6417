/*
 * Exercises the stored settings and the registration of the driver against an in-memory registry.
 * Settings tests write raw values past the store, let the store read them, and compare both the
 * result and what was written back. A port's settings live in a numbered subkey found by device
 * identity; reading the driver settings makes the parent keys, and a port's first read makes its
 * subkey. Registration tests work from virtual modules, since the stored server path is that of
 * the loaded module.
 */
#include "drivers/dsound/dx_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drivers/dsound/ds_library.h"
#include "platform/base/module.h"
#include "platform/com/guid.h"
#include "platform/registry/registry.h"
#include "platform/win/dialogs/message_box.h"

namespace dravdx::testing {
namespace {

namespace reg = plat::reg;

constexpr const char* kSettingsRegistry = R"(lumisel-registry 1
[LocalMachine\SOFTWARE\DRAV\DRAV DirectX]
"CLSID" text "{6C3A1D52-8E47-4B19-9A2E-5D710BC438F6}"
"Description" text "DRAV DirectX Driver"
[LocalMachine\Software\Classes\CLSID\{6C3A1D52-8E47-4B19-9A2E-5D710BC438F6}\InprocServer32]
"" text "c:\\lumisel\\dravdx.dll"
end
)";

constexpr const char* kSettingsKey = "software\\drav\\drav directx";

class DxSettingsTest : public ::testing::Test {
protected:
    DxSettingsStore store;
    void SetUp() override {
        std::string problem;
        ASSERT_TRUE(reg::use_memory_store(kSettingsRegistry, &problem)) << problem;
        ASSERT_EQ(store.open(), 0);
        // The switch is process-wide and outlives the store, so it is cleared before and after
        // each test.
        setDirectSoundDisabled(false);
    }
    void TearDown() override { setDirectSoundDisabled(false); }
    // The key is a suffix: empty for the driver key, or a path with a leading backslash. The bytes
    // come back as stored, so a number is a string of four characters; the two markers tell a
    // missing key from a missing value.
    std::string raw(const std::string& key, const char* name) {
        reg::KeyRef k;
        if (reg::open(reg::local_machine, std::string(kSettingsKey) + key, reg::Access::Read, &k) != plat::Error::Success)
            return "<no key>";
        char data[256];
        uint32_t size = sizeof data;
        reg::Type t;
        const bool ok = reg::query(k, name, &t, data, &size) == plat::Error::Success;
        reg::close(k);
        return ok ? std::string(data, size) : "<missing>";
    }
    void setRaw(const std::string& key, const char* name, reg::Type type, const void* data, uint32_t size) {
        reg::KeyRef k;
        ASSERT_EQ(reg::create(reg::local_machine, std::string(kSettingsKey) + key, reg::Access::ReadWrite, &k),
                  plat::Error::Success);
        reg::set(k, name, type, data, size);
        reg::close(k);
    }
    uint32_t dword(const std::string& key, const char* name) {
        const std::string v = raw(key, name);
        // Neither marker is four characters long, so a missing value keeps this pattern instead of
        // passing for a number.
        uint32_t x = 0xEEEEEEEE;
        if (v.size() == 4) std::memcpy(&x, v.data(), 4);
        return x;
    }
    static DravPortRecord device(const char* name) {
        DravPortRecord r{};
        std::strcpy(r.deviceName, name);
        // The identity is built from the length of the name, so devices meant to differ need names
        // of different lengths, as A, Bb and Ccc have.
        r.deviceId = plat::com::Guid{static_cast<uint32_t>(std::strlen(name)), 1, 2, {3}};
        r.deviceFlags = 6;
        r.kind = kKindDsOutput;
        r.maxChannels = 2;
        r.bufferFrames = kDefaultBufferFrames;
        return r;
    }
};

TEST_F(DxSettingsTest, DriverValuesAndTheirDefaults) {
    uint32_t rate = 0;
    // Nothing is stored yet, so each value takes its default and is written out, which the raw
    // reads then confirm.
    EXPECT_EQ(store.readDriverSettings("1.2", rate), kDsOutputsOn | kDsHardwareOnly);
    EXPECT_EQ(rate, 44100u);
    EXPECT_EQ(raw("", "Direct Sound"), std::string(1, '\x03'));
    EXPECT_EQ(raw("", "Version"), "1.2");
    EXPECT_EQ(dword("", "SampleRate"), 44100u);
    EXPECT_EQ(dword("", "Alert"), 0u);
    EXPECT_EQ(store.keyExists("Inputs"), 1);
    EXPECT_EQ(store.keyExists("Outputs"), 1);

    struct Case {
        uint8_t value;
        uint32_t bits;
        bool disabled;
    };
    // A high digit F switches DirectSound off whatever the low digit says. The 7 in 0x71 has no
    // effect: its low digit 1 gives both bits, while 0x02 gives only the hardware bit.
    for (const Case c : {Case{0xF3, 0, true}, Case{0xF0, 0, true}, Case{0x02, kDsHardwareOnly, false},
                         Case{0x71, kDsHardwareOnly | kDsOutputsOn, false}}) {
        setRaw("", "Direct Sound", reg::Type::Binary, &c.value, 1);
        EXPECT_EQ(store.readDriverSettings("1.2", rate), c.bits) << int(c.value);
        EXPECT_EQ(directSoundDisabled(), c.disabled) << int(c.value);
    }
    void* a = nullptr;
    void* b = nullptr;
    const uint8_t off = 0xF3;
    setRaw("", "Direct Sound", reg::Type::Binary, &off, 1);
    store.readDriverSettings("1.2", rate);
    // Reading the settings also sets the process-wide switch, and the loader obeys it.
    EXPECT_EQ(loadDirectSound(&a, &b, kPairPlayback), kLoadNotAvailable);

    const uint32_t zero = 0;
    setRaw("", "SampleRate", reg::Type::Dword, &zero, 4);
    // The "Direct Sound" byte is still 0xF3, hence no bits. The stored version 1.2 differs from
    // the given one and is replaced.
    EXPECT_EQ(store.readDriverSettings("1.3", rate), 0u);
    EXPECT_EQ(rate, 44100u);
    EXPECT_EQ(dword("", "SampleRate"), 0u) << "a stored value below 1 is read as 44100, not rewritten";
    EXPECT_EQ(raw("", "Version"), "1.3");
    EXPECT_EQ(store.writeSampleRate(48000), 0);
    EXPECT_EQ(store.readDriverSettings("1.3", rate), 0u);
    EXPECT_EQ(rate, 48000u);
}

TEST_F(DxSettingsTest, PortValuesAreCheckedAndWrittenBack) {
    uint32_t rate = 0;
    store.readDriverSettings("1.2", rate);
    struct Case {
        uint32_t stored;
        uint32_t read;
    };
    // Both limits are allowed, and a value beyond them becomes the default 3000, not the nearest
    // limit.
    for (const Case c : {Case{511, 3000}, Case{16385, 3000}, Case{512, 512}, Case{16384, 16384}}) {
        PortList list;
        list.records = new DravPortRecord[1]{device("Card")};
        list.count = 1;
        list.kind = kKindDsOutput;
        // The same device finds this subkey again on later passes.
        store.readPortSettings(kKindDsOutput, list);   // makes DS_0000 with its identity
        ASSERT_STREQ(list.records[0].subkeyName, "DS_0000");
        setRaw("\\Outputs\\DS_0000", "Buffersize [Sample]", reg::Type::Dword, &c.stored, 4);
        // A buffer count of 3 is corrected to 2, in the record and in the registry.
        const uint8_t three = 3;
        setRaw("\\Outputs\\DS_0000", "Audio Buffer", reg::Type::Binary, &three, 1);
        store.readPortSettings(kKindDsOutput, list);
        EXPECT_EQ(list.records[0].bufferFrames, c.read) << c.stored;
        EXPECT_EQ(dword("\\Outputs\\DS_0000", "Buffersize [Sample]"), c.read) << c.stored;
        EXPECT_EQ(list.records[0].bufferCount, 2);
        EXPECT_EQ(raw("\\Outputs\\DS_0000", "Audio Buffer"), std::string(1, '\x02'));
    }
    // Latency: outputs take -(frames x count)..(frames x count).
    PortList list;
    list.records = new DravPortRecord[1]{device("Card")};
    list.count = 1;
    // With 512 frames and the count of 2 the limit is 1024. -1024 is kept, while -1025 becomes 0
    // and is stored as 0, not cut to the limit.
    for (const auto& [stored, read] : {std::pair{-1024, -1024}, std::pair{-1025, 0}, std::pair{1024, 1024}, std::pair{1025, 0}}) {
        const uint32_t frames = 512;
        setRaw("\\Outputs\\DS_0000", "Buffersize [Sample]", reg::Type::Dword, &frames, 4);
        setRaw("\\Outputs\\DS_0000", "Latency", reg::Type::Dword, &stored, 4);
        store.readPortSettings(kKindDsOutput, list);
        EXPECT_EQ(list.records[0].latencyOffset, read) << stored;
        EXPECT_EQ(static_cast<int32_t>(dword("\\Outputs\\DS_0000", "Latency")), read) << stored;
    }
    EXPECT_STREQ(list.records[0].aliasName, "Card");
    // The device name stands in for an alias without being stored.
    EXPECT_EQ(raw("\\Outputs\\DS_0000", "Alias Name"), "<missing>");
}

TEST_F(DxSettingsTest, DevicesKeepTheirSubkeysAndNewOnesTakeTheFirstFree) {
    uint32_t rate = 0;
    store.readDriverSettings("1.2", rate);
    PortList list;
    list.records = new DravPortRecord[3]{device("A"), device("Bb"), device("Ccc")};
    list.count = 3;
    store.readPortSettings(kKindDsOutput, list);
    EXPECT_STREQ(list.records[0].subkeyName, "DS_0000");
    EXPECT_STREQ(list.records[1].subkeyName, "DS_0001");
    EXPECT_STREQ(list.records[2].subkeyName, "DS_0002");
    EXPECT_EQ(list.records[2].channelsInUse, 2);
    // B is gone: A and C keep their subkeys; a new device D gets the first number without a
    // subkey (DS_0001 still holds B's identity).
    PortList again;
    // The order differs from the first list, so a subkey chosen by position instead of identity
    // would show.
    again.records = new DravPortRecord[3]{device("Ccc"), device("A"), device("Dddd")};
    again.count = 3;
    store.readPortSettings(kKindDsOutput, again);
    EXPECT_STREQ(again.records[0].subkeyName, "DS_0002");
    EXPECT_STREQ(again.records[1].subkeyName, "DS_0000");
    EXPECT_STREQ(again.records[2].subkeyName, "DS_0003");
    DravPortRecord read;
    EXPECT_EQ(store.readPortIdentity(kKindDsOutput, read, "DS_0003"), 1);
    EXPECT_EQ(compareRecords(read, device("Dddd")), 0);
    // A missing subkey gives -1 and marks the record as having no device.
    EXPECT_EQ(store.readPortIdentity(kKindDsOutput, read, "DS_0009"), -1);
    EXPECT_EQ(read.deviceIndex, -1);
    uint16_t number = 0;
    EXPECT_FALSE(store.findPortSubkey(kKindDsOutput, device("Eeeee"), number));
    // Even when nothing matches, the number is set: DS_0000 to DS_0003 are taken, so the next is
    // 4.
    EXPECT_EQ(number, 4);
}

TEST_F(DxSettingsTest, PortSettingsRoundTrip) {
    uint32_t rate = 0;
    store.readDriverSettings("1.2", rate);
    PortList list;
    list.records = new DravPortRecord[1]{device("Card")};
    list.count = 1;
    store.readPortSettings(kKindDsOutput, list);
    DravPortRecord& r = list.records[0];
    r.active = 1;
    r.channelsInUse = 2;
    r.bufferFrames = 4096;
    r.latencyOffset = -300;
    std::strcpy(r.aliasName, "Front speakers");
    ASSERT_EQ(store.writePortSettings(kKindDsOutput, r), 0);
    PortList back;
    // The same identity with none of the changes, so the values checked below can come only from
    // the registry.
    back.records = new DravPortRecord[1]{device("Card")};
    back.count = 1;
    store.readPortSettings(kKindDsOutput, back);
    const DravPortRecord& b = back.records[0];
    EXPECT_EQ(b.active, 1);
    EXPECT_EQ(b.channelsInUse, 2);
    EXPECT_EQ(b.bufferFrames, 4096u);
    EXPECT_EQ(b.bufferCount, 2);
    EXPECT_EQ(b.latencyOffset, -300);
    EXPECT_STREQ(b.aliasName, "Front speakers");
    DravPortRecord unusable = r;
    // A record without a device is accepted but not written, so the earlier 4096 stays and 999 is
    // dropped.
    unusable.deviceIndex = -1;
    unusable.bufferFrames = 999;
    EXPECT_EQ(store.writePortSettings(kKindDsOutput, unusable), 0);
    EXPECT_EQ(dword("\\Outputs\\DS_0000", "Buffersize [Sample]"), 4096u);
}

class DxRegistrationTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(reg::use_memory_store("lumisel-registry 1\nend\n")); }
    // A virtual module lets the loader find a path without a real file behind it; registration
    // takes the server path from the module loaded here.
    plat::ModuleRef loadAt(const std::string& path) {
        plat::test::VirtualModule m;
        m.name = path;
        EXPECT_TRUE(plat::test::register_virtual_module(m));
        return plat::load_module(path);
    }
    static std::string text(reg::KeyRef root, const std::string& key, const char* name) {
        reg::KeyRef k;
        if (reg::open(root, key, reg::Access::Read, &k) != plat::Error::Success) return "<no key>";
        char data[600];
        uint32_t size = sizeof data;
        reg::Type t;
        const bool ok = reg::query(k, name, &t, data, &size) == plat::Error::Success;
        reg::close(k);
        // Cut at the terminator if one is stored, since the size alone would include it.
        return ok ? std::string(data, strnlen(data, size)) : "<missing>";
    }
};

TEST_F(DxRegistrationTest, RegisterKeepsAnEqualClassEntryAndRewritesTheDriverKey) {
    EXPECT_EQ(registerDravDx(), -101);   // the module is not loaded
    const plat::ModuleRef first = loadAt("C:\\Drivers\\One\\dravdx.dll");
    ASSERT_TRUE(first);
    ASSERT_EQ(registerDravDx(), 0);
    const std::string classKey = "CLSID\\{6C3A1D52-8E47-4B19-9A2E-5D710BC438F6}";
    EXPECT_EQ(text(reg::classes_root, classKey, ""), "DRAV DirectX Driver");
    // The path is stored in lower case, whatever the case of the loaded one.
    EXPECT_EQ(text(reg::classes_root, classKey + "\\InprocServer32", ""), "c:\\drivers\\one\\dravdx.dll");
    EXPECT_EQ(text(reg::classes_root, classKey + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(text(reg::local_machine, "SOFTWARE\\DRAV\\DRAV DirectX", "CLSID"), "{6C3A1D52-8E47-4B19-9A2E-5D710BC438F6}");
    EXPECT_EQ(text(reg::local_machine, "SOFTWARE\\DRAV\\DRAV DirectX", "Description"), "DRAV DirectX Driver");

    // Marks in both entries: the class entry keeps its mark, the driver key is written anew.
    auto mark = [](reg::KeyRef root, const std::string& key) {
        reg::KeyRef k;
        ASSERT_EQ(reg::open(root, key, reg::Access::ReadWrite, &k), plat::Error::Success);
        reg::set(k, "Mark", reg::Type::Text, "x", 1);
        reg::close(k);
    };
    mark(reg::classes_root, classKey);
    mark(reg::local_machine, "SOFTWARE\\DRAV\\DRAV DirectX");
    ASSERT_EQ(registerDravDx(), 0);
    EXPECT_EQ(text(reg::classes_root, classKey, "Mark"), "x");
    EXPECT_EQ(text(reg::local_machine, "SOFTWARE\\DRAV\\DRAV DirectX", "Mark"), "<missing>");
    // Unloaded before the second copy comes in, so that registration can find only that one.
    plat::free_module(first);

    const plat::ModuleRef second = loadAt("C:\\Drivers\\Two\\dravdx.dll");
    ASSERT_EQ(registerDravDx(), 0);
    // The server path has changed, so the class entry no longer matches and is rewritten, which
    // drops the mark.
    EXPECT_EQ(text(reg::classes_root, classKey, "Mark"), "<missing>");
    EXPECT_EQ(text(reg::classes_root, classKey + "\\InprocServer32", ""), "c:\\drivers\\two\\dravdx.dll");

    // Unregistering needs the module loaded as well, so it comes before the free; with no module
    // the answer is -101.
    ASSERT_EQ(unregisterDravDx(), 0);
    EXPECT_EQ(text(reg::classes_root, classKey, ""), "<no key>");
    EXPECT_EQ(text(reg::local_machine, "SOFTWARE\\DRAV\\DRAV DirectX", "CLSID"), "<no key>");
    plat::free_module(second);
    plat::test::unregister_virtual_module("C:\\Drivers\\One\\dravdx.dll");
    plat::test::unregister_virtual_module("C:\\Drivers\\Two\\dravdx.dll");
}

TEST_F(DxRegistrationTest, AFailedRegistrationSaysSoInABox) {
    std::vector<plat::win::MessageBoxRequest> boxes;
    // Answers the box in place of a user and keeps its text. It must be cleared before the
    // captured vector goes out of scope.
    plat::win::set_message_box_responder([&](const plat::win::MessageBoxRequest& r) {
        boxes.push_back(r);
        return 1;
    });
    // No module is loaded, so registration fails with -101; the box shows that number while the
    // caller gets -1.
    EXPECT_EQ(dllRegisterServer(), -1);
    EXPECT_EQ(dllUnregisterServer(), -1);
    plat::win::set_message_box_responder({});
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Register Server failed ! (-101)");
    EXPECT_EQ(boxes[0].caption, "DRAV DirectX Driver");
    EXPECT_EQ(boxes[1].text, "Unregister Server failed ! (-101)");
}

}  // namespace
}  // namespace dravdx::testing
