/*
 * Checks a registry-backed settings store against an in-memory registry that is loaded from text
 * before each fixture test. The store keeps a cursor, its path and last component, which
 * openDriverKey, setPath, createKey, enter and deleteCurrentKey move; the key argument of its
 * other calls names a subkey below that cursor, and null means the cursor's own key. The tests go
 * from finding the driver's key through its option values to the per-port keys, where loadPortList
 * gives a record its keyName before readPortValues and writePortValues can use it. Results are
 * often checked twice, through the store and by reading the key directly.
 */
#include "drivers/wave/settings_store.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/registry/registry.h"

namespace settings_store_test {

namespace reg = plat::reg;

// The binary form of the CLSID text registered for "DRAV Multimedia" below. The two must stay
// equal, because open() finds the driver's key by comparing them.
constexpr plat::com::Guid kDriverId{0xE3186861, 0x3A74, 0x11D1, {0xAE, 0xF8, 0x00, 0x80, 0xAD, 0x15, 0x3F, 0x0C}};

// The driver as registration leaves it (names in another case than the store reads them).
constexpr const char* kRegistered = R"(lumisel-registry 1
[LocalMachine\SOFTWARE\DRAV\Other Driver]
"CLSID" text "{00000000-1111-2222-3333-444444444444}"
[LocalMachine\SOFTWARE\DRAV\Broken]
"CLSID" dword 5
[LocalMachine\SOFTWARE\DRAV\DRAV Multimedia]
"CLSID" text "{E3186861-3A74-11D1-AEF8-0080AD153F0C}"
"Description" text "DRAV Multimedia Driver"
[LocalMachine\Software\Classes\CLSID\{E3186861-3A74-11D1-AEF8-0080AD153F0C}\InprocServer32]
"" text "c:\\lumisel\\dravmme.dll"
end
)";

// Fixture whose registry is replaced before each test, so values written by one test do not reach
// the next. The helpers read values past the store, which keeps an error shared by its reader and
// writer from cancelling itself out.
class DriverSettings : public ::testing::Test {
protected:
    // Its cursor is kept as text, so it still names the driver's key after load() has replaced the
    // registry under it.
    WaveSettingsStore store;
    void SetUp() override { load(kRegistered); }
    // Swaps in a whole new registry. A failed ASSERT here returns from load() alone; gtest skips
    // the test body after such a failure in SetUp, but a test that calls load() itself runs on.
    void load(const std::string& text) {
        std::string problem;
        ASSERT_TRUE(reg::use_memory_store(text, &problem)) << problem;
    }
    void open() { ASSERT_EQ(store.openDriverKey({}, kDriverId), 0); }

    // A value of the driver's key as stored: type and bytes.
    std::string raw(const std::string& key, const char* name, reg::Type* type = nullptr) {
        // The key argument is glued to the driver's path, so it is either empty or begins with a
        // backslash, as in "\\Outputs\\MME_0000". A key or value that cannot be read comes back as
        // a marker text, which lets a test expect absence with a plain comparison.
        reg::KeyRef k;
        if (reg::open(reg::local_machine, "software\\drav\\drav multimedia" + key, reg::Access::Read, &k) !=
            plat::Error::Success)
            return "<no key>";
        char data[256];
        // Capacity on the way in, stored length on the way out; the result is built from that
        // length, so binary data with zero bytes survives whole.
        uint32_t size = sizeof data;
        reg::Type t;
        const bool ok = reg::query(k, name, &t, data, &size) == plat::Error::Success;
        // Closed before the result is looked at, so the failure path does not leave the key open.
        reg::close(k);
        if (!ok) return "<missing>";
        if (type) *type = t;
        return std::string(data, size);
    }
    // Insists on a one-byte binary value. A missing one fails both checks, since the type stays
    // None and "<missing>" is nine characters long; 0xEE stands in for a value of no length.
    uint8_t byteValue(const char* name, const std::string& key = "") {
        reg::Type type = reg::Type::None;
        const std::string v = raw(key, name, &type);
        EXPECT_EQ(type, reg::Type::Binary) << name;
        EXPECT_EQ(v.size(), 1u) << name;
        return v.empty() ? 0xEE : static_cast<uint8_t>(v[0]);
    }
    // Copies the bytes only when there are exactly four. The marker texts are eight and nine
    // characters long, so they cannot pass for a number and leave 0xEEEEEEEE as the answer.
    uint32_t dwordValue(const char* name, const std::string& key = "") {
        reg::Type type = reg::Type::None;
        const std::string v = raw(key, name, &type);
        EXPECT_EQ(type, reg::Type::Dword) << name;
        uint32_t d = 0xEEEEEEEE;
        if (v.size() == 4) std::memcpy(&d, v.data(), 4);
        return d;
    }
};

// The search has to pass over "Other Driver", whose class id differs, and "Broken", whose CLSID is
// a dword and not a text. The path comes out in lower case while lastComponent keeps the
// registered spelling.
TEST_F(DriverSettings, FindsTheDriversKeyByItsClassIdAndItsModuleByTheClassesRoot) {
    open();
    EXPECT_EQ(store.path, "software\\drav\\drav multimedia");
    EXPECT_EQ(store.lastComponent, "DRAV Multimedia");
    EXPECT_EQ(store.classIdText, "{e3186861-3a74-11d1-aef8-0080ad153f0c}");
    // The registry text doubles its backslashes inside a raw string; loading turns each pair into
    // one, hence the single separators expected here.
    EXPECT_EQ(store.modulePath, "c:\\lumisel\\dravmme.dll");
    EXPECT_EQ(store.root, reg::local_machine);

    WaveSettingsStore other;
    const plat::com::Guid unknown{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    // Three failures have three codes: no key with this class id, no key to start the search from,
    // and a driver key whose class has no module registered. The results are signed, so they are
    // cast before being compared with codes that have the top bit set.
    EXPECT_EQ(static_cast<uint32_t>(other.openDriverKey({}, unknown)), 0xFE310301u);
    EXPECT_EQ(static_cast<uint32_t>(other.openDriverKey({}, kDriverId, "software\\nothing")), 0xFE310300u);
    // The class id of "Other Driver". Its key is found, but there is no InprocServer32 entry for
    // it, so the search gets one step further than with the unknown id.
    const plat::com::Guid unserved{0x00000000, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44}};
    EXPECT_EQ(static_cast<uint32_t>(other.openDriverKey({}, unserved)), 0xFE310302u);
}

TEST_F(DriverSettings, PathOperationsMoveTheCursorAndDeleteWholeTrees) {
    // The joined path is lowered, but lastComponent keeps the case it was given. With a null
    // second argument it is taken from the end of the path, "X" in the next call.
    store.setPath("Software\\DRAV", "DRAV Multimedia");
    EXPECT_EQ(store.path, "software\\drav\\drav multimedia");
    EXPECT_EQ(store.lastComponent, "DRAV Multimedia");
    store.setPath("Software\\DRAV\\X", nullptr);
    EXPECT_EQ(store.lastComponent, "X");
    store.setPath("software\\drav", "drav multimedia");

    EXPECT_EQ(store.keyExists("Presets"), 0);
    // createKey moves the cursor into the new key, so these calls build Presets, then Live inside
    // it, then Inputs inside that. The value Deep lands in the innermost key.
    ASSERT_EQ(store.createKey("Presets"), 0);
    EXPECT_EQ(store.path, "software\\drav\\drav multimedia\\Presets");
    ASSERT_EQ(store.createKey("Live"), 0);
    ASSERT_EQ(store.createKey("Inputs"), 0);
    ASSERT_EQ(store.writeDword(nullptr, "Deep", 1), 0);
    // A null name steps up to the parent: from Inputs to Live, then to Presets. Deleting there
    // must take the two nested keys and the value along, and leaves the cursor on the parent of
    // what was deleted.
    EXPECT_EQ(store.enter(nullptr), 0);
    EXPECT_EQ(store.enter(nullptr), 0);
    EXPECT_EQ(store.lastComponent, "Presets");
    EXPECT_EQ(store.keyExists("live\\inputs"), 1);
    ASSERT_EQ(store.deleteCurrentKey(), 0);
    EXPECT_EQ(store.path, "software\\drav\\drav multimedia");
    EXPECT_EQ(store.keyExists("Presets"), 0);

    // With a single component there is no parent to step to, so both calls refuse with the same
    // code, and a top-level key cannot be deleted this way.
    store.setPath("software", nullptr);
    EXPECT_EQ(static_cast<uint32_t>(store.enter(nullptr)), 0xFE330303u);
    EXPECT_EQ(static_cast<uint32_t>(store.deleteCurrentKey()), 0xFE330303u);
}

TEST_F(DriverSettings, ReadValueChecksPresenceSizeAndTypeInThatOrder) {
    open();
    ASSERT_EQ(store.writeDword(nullptr, "Four", 7), 0);
    ASSERT_EQ(store.writeText(nullptr, "Name", "abc"), 0);
    uint32_t d = 0;
    uint8_t b = 0;
    // "Four" holds four bytes of type dword. Asking for one binary byte is wrong in size and in
    // type and reports the size; asking for four binary bytes leaves the type as the one mismatch.
    EXPECT_EQ(static_cast<uint32_t>(store.readValue(nullptr, "None", reg::Type::Dword, &d, 4)), 0xFE330308u);
    EXPECT_EQ(static_cast<uint32_t>(store.readValue(nullptr, "Four", reg::Type::Binary, &b, 1)), 0xFE330307u);
    EXPECT_EQ(static_cast<uint32_t>(store.readValue(nullptr, "Four", reg::Type::Binary, &d, 4)), 0xFE330306u);
    EXPECT_EQ(store.readValue(nullptr, "Four", reg::Type::Dword, &d, 4), 0);
    EXPECT_EQ(d, 7u);
    EXPECT_EQ(store.valueSize(nullptr, "Name"), 3) << "texts are written without the terminator";
    // A missing subkey has its own code, distinct from a missing value, and writing does not
    // create the key on the way.
    EXPECT_EQ(static_cast<uint32_t>(store.readValue("Missing", "Four", reg::Type::Dword, &d, 4)), 0xFE330304u);
    EXPECT_EQ(static_cast<uint32_t>(store.writeByte("Missing", "X", 1)), 0xFE330304u);
    EXPECT_EQ(store.deleteValue(nullptr, "Four"), 0);
    EXPECT_EQ(static_cast<uint32_t>(store.deleteValue(nullptr, "Four")), 0xFE330308u);
    EXPECT_EQ(static_cast<uint32_t>(store.createKey("")), 0xFE320305u);
}

TEST_F(DriverSettings, FirstStartAnswersTheDefaultsAndWritesTheAlwaysWrittenOnes) {
    open();
    uint32_t rate = 0, capture = 0, delay = 0;
    // The last argument asks for the remaining defaults to be written too. With false, the values
    // checked first below are written and the ones in the loop stay absent.
    const uint32_t options = store.readOptions("1.2.0.7", rate, capture, delay, false);
    // Installed is reported as it was before the call. The read itself then stores 1, so the
    // second readOptions sees the bit set.
    EXPECT_EQ(options & kOptInstalled, 0u);
    EXPECT_EQ(options, kOptFullDuplex | kOptOutputsFirst | kOptDevicePositions | kOptOpenDevicesFirst |
                           kOptRealtimeAlerts | kOptSyncTest);
    EXPECT_EQ(rate, 44100u);
    EXPECT_EQ(capture, 3000u);
    EXPECT_EQ(delay, 15u);
    EXPECT_EQ(byteValue("Installed"), 1);
    EXPECT_EQ(byteValue("Full Duplex"), 1);
    EXPECT_EQ(byteValue("Init Order"), 0);
    EXPECT_EQ(byteValue("Sync Method"), 1);
    EXPECT_EQ(byteValue("OpenDevsFirst"), 1);
    EXPECT_EQ(dwordValue("Alert"), 0u);
    EXPECT_EQ(raw("", "Version"), "1.2.0.7");
    for (const char* unwritten : {"SampleRate", "Start Delay", "Sync Capture", "MaxSampleWidth",
                                  "RT_Alerts", "Sync Test", "Start Delay Off"})
        EXPECT_EQ(raw("", unwritten), "<missing>") << unwritten;
    // Reading the options also made the two direction keys. Finding them by bare name shows that
    // the cursor is back on the driver's key.
    EXPECT_EQ(store.keyExists("Inputs"), 1);
    EXPECT_EQ(store.keyExists("Outputs"), 1);

    // Same key, now with defaults wanted: the version text is replaced and the values missing
    // before appear. Start Delay Off is the exception and stays absent even now.
    EXPECT_EQ(store.readOptions("1.2.0.8", rate, capture, delay, true) & kOptInstalled, kOptInstalled);
    EXPECT_EQ(raw("", "Version"), "1.2.0.8");
    EXPECT_EQ(dwordValue("SampleRate"), 44100u);
    EXPECT_EQ(dwordValue("Start Delay"), 15u);
    EXPECT_EQ(byteValue("RT_Alerts"), 1);
    EXPECT_EQ(byteValue("Sync Test"), 1);
    EXPECT_EQ(raw("", "Start Delay Off"), "<missing>");
}

TEST_F(DriverSettings, StoredOptionsMapToTheOptionWordAndBadValuesToTheirDefaults) {
    open();
    struct Case {
        const char* name;
        // Selects the registry type the value is written with, which lets the last case store a
        // dword where a byte is read.
        bool dword;
        uint32_t value;
        uint32_t expectSet, expectClear;   // option bits
        uint32_t rate, delay;
    };
    // Each row stores one value and leaves the others to their defaults. Start Delay is held to
    // 0..50 as a signed number, so 200 gives 50 and -3 gives 0, while a rate of 0 falls back to
    // 44100. Init Order works in reverse: 1 clears the outputs-first bit.
    const Case cases[] = {
        {"Start Delay", true, 200, 0, 0, 44100, 50},
        {"Start Delay", true, uint32_t(-3), 0, 0, 44100, 0},
        {"SampleRate", true, 96000, 0, 0, 96000, 15},
        {"SampleRate", true, 0, 0, 0, 44100, 15},
        {"Init Order", false, 1, 0, kOptOutputsFirst, 44100, 15},
        {"Sync Method", false, 2, kOptInputsReference, kOptDevicePositions, 44100, 15},
        {"Full Duplex", false, 0, 0, kOptFullDuplex, 44100, 15},
        {"OpenDevsFirst", false, 0, 0, kOptOpenDevicesFirst, 44100, 15},
        {"Start Delay Off", false, 1, kOptStartDelayOff, 0, 44100, 15},
        {"MaxSampleWidth", false, 1, kOptMaxSampleWidth, 0, 44100, 15},
        {"RT_Alerts", false, 0, 0, kOptRealtimeAlerts, 44100, 15},
        {"Sync Test", false, 3, 0, kOptSyncTest, 44100, 15},
        {"Installed", true, 1, 0, kOptInstalled, 44100, 15},   // a dword where a byte belongs
    };
    for (const Case& c : cases) {
        // Without a fresh registry the rows would affect one another: the -3 stored as Start Delay
        // would still give 0 in the SampleRate rows, which expect 15.
        load(kRegistered);
        if (c.dword) ASSERT_EQ(store.writeDword(nullptr, c.name, c.value), 0);
        else ASSERT_EQ(store.writeByte(nullptr, c.name, static_cast<uint8_t>(c.value)), 0);
        uint32_t rate = 0, capture = 0, delay = 0;
        const uint32_t options = store.readOptions("v", rate, capture, delay, false);
        // Just the bits named by the row are judged. Rows with both masks zero pass these two
        // checks whatever the word is and test the rate and delay instead.
        EXPECT_EQ(options & c.expectSet, c.expectSet) << c.name << " " << c.value;
        EXPECT_EQ(options & c.expectClear, 0u) << c.name << " " << c.value;
        EXPECT_EQ(rate, c.rate) << c.name;
        EXPECT_EQ(delay, c.delay) << c.name;
    }
}

TEST_F(DriverSettings, TheSyncTestMarkSuppressesOneTestAndIsThenCleared) {
    open();
    // The stored byte is 3 for a test that is on and marked, and 1 for one that is on. Reading 3
    // answers 0; with defaults wanted it also writes 1 back, so the next read answers
    // kOptSyncTest.
    ASSERT_EQ(store.writeSyncTest(kOptSyncTest, true), 0);
    EXPECT_EQ(byteValue("Sync Test"), 3);
    EXPECT_EQ(store.readSyncTest(false), 0u);
    EXPECT_EQ(byteValue("Sync Test"), 3) << "nothing written without defaults";
    EXPECT_EQ(store.readSyncTest(true), 0u);
    EXPECT_EQ(byteValue("Sync Test"), 1);
    EXPECT_EQ(store.readSyncTest(true), kOptSyncTest);
    ASSERT_EQ(store.writeSyncTest(0, false), 0);
    EXPECT_EQ(store.readSyncTest(true), 0u);
}

TEST_F(DriverSettings, WrittenOptionsReadBackAsTheSameWord) {
    open();
    // The word has no outputs-first bit, so Init Order becomes 1, and its inputs-reference bit
    // gives Sync Method 2. The mask below leaves out Installed, the alerts and the sync test,
    // which this comparison does not cover.
    const uint32_t options = kOptFullDuplex | kOptInputsReference | kOptMaxSampleWidth | kOptStartDelayOff;
    ASSERT_EQ(store.writeOptions(options, 48000, true), 0);
    EXPECT_EQ(byteValue("Init Order"), 1);
    EXPECT_EQ(byteValue("Sync Method"), 2);
    uint32_t rate = 0, capture = 0, delay = 0;
    const uint32_t mask = kOptFullDuplex | kOptOutputsFirst | kOptDevicePositions | kOptInputsReference |
                          kOptOpenDevicesFirst | kOptMaxSampleWidth | kOptStartDelayOff;
    EXPECT_EQ(store.readOptions("v", rate, capture, delay, false) & mask, options);
    EXPECT_EQ(rate, 48000u);
    // This word lacks kOptStartDelayOff, yet the stored 1 remains, so a call with false leaves
    // that value alone as well as the rate.
    ASSERT_EQ(store.writeOptions(kOptOutputsFirst, 22050, false), 0);
    EXPECT_EQ(dwordValue("SampleRate"), 48000u) << "the rate only when asked";
    EXPECT_EQ(byteValue("Start Delay Off"), 1);

    ASSERT_EQ(store.writeAlert(kAlertNeverTested | kAlertInputsInactive), 0);
    EXPECT_EQ(store.readAlert(), kAlertNeverTested | kAlertInputsInactive);
}

// Builds an output record with matching channel counts and default buffer sizes. It sets no
// keyName; that comes from loadPortList or is filled in by the test.
WavePortSettings device(const char* name, uint16_t channels = 2, int16_t id = 0) {
    WavePortSettings r = emptyPortRecord();
    std::strcpy(r.deviceName, name);
    r.waveDeviceId = id;
    r.productId = 100;
    r.manufacturerId = 1;
    r.deviceChannels = r.channelsInUse = r.format.channels = channels;
    r.directionFlags = kDirOutput;
    defaultBufferSizes(r.bufferFrames, kRateEntries);
    return r;
}

TEST(PortKeys, NamesCarryThePrefixAndFourDigits) {
    // The low six bits are the number and 0x80 selects the DS_ family: 0x83 gives DS_0003, and 69,
    // which is 64 + 5, gives MME_0005. A prefix passed in replaces the chosen one.
    EXPECT_EQ(WaveSettingsStore::portKeyName(3), "MME_0003");
    EXPECT_EQ(WaveSettingsStore::portKeyName(0x83), "DS_0003");
    EXPECT_EQ(WaveSettingsStore::portKeyName(63), "MME_0063");
    EXPECT_EQ(WaveSettingsStore::portKeyName(64 + 5), "MME_0005");
    EXPECT_EQ(WaveSettingsStore::portKeyName(12, "XY_"), "XY_0012");
}

TEST_F(DriverSettings, DevicesKeepTheKeyOfTheirIdentityAndNewOnesTakeTheFirstFreeNumber) {
    open();
    uint32_t rate, capture, delay;
    store.readOptions("v", rate, capture, delay, false);
    OwnedPortList list;
    list.count = 3;
    list.records = new WavePortSettings[3]();
    // Records 0 and 1 differ in waveDeviceId alone, which is not part of the identity, so they
    // share MME_0000. Record 2 has four channels and so needs a key of its own, the first free
    // one.
    list.records[0] = device("Card", 2, 0);
    list.records[1] = device("Card", 2, 1);   // a second card of the same kind
    list.records[2] = device("Card", 4, 2);   // the same card with other channels in use
    list.records[2].deviceChannels = 4;
    ASSERT_EQ(store.loadPortList(kDirOutput, list), 0);
    EXPECT_STREQ(list.records[0].keyName, "MME_0000");
    EXPECT_STREQ(list.records[1].keyName, "MME_0000");
    EXPECT_STREQ(list.records[2].keyName, "MME_0001");
    EXPECT_EQ(list.records[2].keyNumber, 1);
    EXPECT_EQ(raw("\\Outputs\\MME_0001", "Device Name"), "Card");
    EXPECT_EQ(dwordValue("Product ID", "\\Outputs\\MME_0001"), 100u);
    EXPECT_EQ(dwordValue("Manufacture ID", "\\Outputs\\MME_0001"), 1u);
    EXPECT_EQ(byteValue("Audio Channel", "\\Outputs\\MME_0001"), 4);
    EXPECT_EQ(raw("\\Outputs\\MME_0002", "Device Name"), "<no key>");
    EXPECT_EQ(raw("\\Inputs\\MME_0000", "Device Name"), "<no key>") << "each direction has its own keys";

    // A DirectSound port keeps its own family of keys.
    WavePortSettings ds = device("Card", 2, 3);
    // Name, product and channels equal those behind MME_0000, but the port kind moves the search
    // to the DS_ keys. The false result does not mean that no name was given: keyName is filled in
    // all the same.
    ds.portKind = 1;
    EXPECT_FALSE(store.portKeyFor(kDirOutput, ds));
    EXPECT_STREQ(ds.keyName, "DS_0000");
}

TEST_F(DriverSettings, PortValuesAreCorrectedAndTheCorrectionsWrittenBack) {
    open();
    uint32_t rate, capture, delay;
    store.readOptions("v", rate, capture, delay, false);
    OwnedPortList list;
    list.count = 1;
    list.records = new WavePortSettings[1]();
    list.records[0] = device("Card", 2, 0);
    ASSERT_EQ(store.loadPortList(kDirOutput, list), 0);
    // Two spellings of one key: with a leading backslash for raw(), which appends it, and without
    // for the store, which resolves it below the cursor.
    const std::string key = "\\Outputs\\MME_0000";
    const char* k = "Outputs\\MME_0000";
    WavePortSettings& r = list.records[0];
    // What a first read wrote: the record's status, the sizes, the buffer count and latency.
    EXPECT_EQ(byteValue("Status", key), 0);
    EXPECT_EQ(byteValue("Audio Buffer", key), 5);
    EXPECT_EQ(dwordValue("Latency", key), 0u);
    EXPECT_STREQ(r.aliasName, "Card");
    EXPECT_EQ(r.bufferCount, 5);

    struct Case {
        uint8_t stored, expected;
    };
    // The count is kept within 3..16, but 0 counts as unset and gives the default 5. Each
    // corrected number must also be found in the registry afterwards.
    for (Case c : {Case{0, 5}, Case{1, 3}, Case{2, 3}, Case{3, 3}, Case{16, 16}, Case{40, 16}}) {
        ASSERT_EQ(store.writeByte(k, "Audio Buffer", c.stored), 0);
        ASSERT_EQ(store.readPortValues(kDirOutput, r), 1);
        EXPECT_EQ(r.bufferCount, c.expected) << int(c.stored);
        EXPECT_EQ(byteValue("Audio Buffer", key), c.expected) << int(c.stored);
    }

    // Entries outside their range are replaced one by one and not clamped: the 300 in the first
    // becomes 1378, the 20000 becomes 4000 and the second 300 becomes 6000. The others stay,
    // including the 0 at the end.
    int32_t sizes[kRateEntries] = {300, 2000, 20000, 8192, 300, 8000, 9000, 12000, 0};
    ASSERT_EQ(store.writeBinary(k, "Buffersize [Sample]", sizes, sizeof sizes), 0);
    ASSERT_EQ(store.writeByte(k, "Audio Buffer", 4), 0);
    // Latency: outputs allow -(4 x 12000)..(4 x 12000).
    for (auto [stored, expected] : {std::pair{-48000, -48000}, {48000, 48000}, {48001, 0}, {-48001, 0}}) {
        ASSERT_EQ(store.writeDword(k, "Latency", static_cast<uint32_t>(stored)), 0);
        ASSERT_EQ(store.readPortValues(kDirOutput, r), 1);
        EXPECT_EQ(r.latencyOffset, expected) << stored;
    }
    EXPECT_EQ(dwordValue("Latency", key), 0u) << "the bad one was written back as 0";
    const int32_t expected[kRateEntries] = {1378, 2000, 4000, 8192, 6000, 8000, 9000, 12000, 0};
    for (int i = 0; i < kRateEntries; ++i) EXPECT_EQ(r.bufferFrames[i], expected[i]) << i;
    EXPECT_EQ(raw(key, "Buffersize [Sample]"),
              std::string(reinterpret_cast<const char*>(expected), sizeof expected));

    // Inputs allow only one buffer early: -12000.
    ASSERT_EQ(store.createKey("Inputs\\MME_0000"), 0);
    // createKey left the cursor inside Inputs\MME_0000. It has to go back to the driver's key, or
    // the relative names below would be looked up beneath that port.
    store.setPath("software\\drav", "drav multimedia");
    WavePortSettings in = device("Mic", 2, 0);
    in.directionFlags = kDirInput;
    // loadPortList is not run for this record, so the key name that readPortValues needs is set by
    // hand.
    std::strcpy(in.keyName, "MME_0000");
    ASSERT_EQ(store.writeBinary("Inputs\\MME_0000", "Buffersize [Sample]", sizes, sizeof sizes), 0);
    ASSERT_EQ(store.writeByte("Inputs\\MME_0000", "Audio Buffer", 4), 0);
    ASSERT_EQ(store.writeDword("Inputs\\MME_0000", "Latency", static_cast<uint32_t>(-12001)), 0);
    ASSERT_EQ(store.readPortValues(kDirInput, in), 1);
    EXPECT_EQ(in.latencyOffset, 0);
    ASSERT_EQ(store.writeDword("Inputs\\MME_0000", "Latency", static_cast<uint32_t>(-12000)), 0);
    ASSERT_EQ(store.readPortValues(kDirInput, in), 1);
    EXPECT_EQ(in.latencyOffset, -12000);
}

TEST_F(DriverSettings, ChannelsStatusAndAliasFollowTheirReadRules) {
    open();
    OwnedPortList list;
    list.count = 1;
    list.records = new WavePortSettings[1]();
    list.records[0] = device("Card", 4, 0);
    ASSERT_EQ(store.loadPortList(kDirOutput, list), 0);
    WavePortSettings& r = list.records[0];
    const char* k = "Outputs\\MME_0000";
    const std::string key = "\\Outputs\\MME_0000";

    // Of four device channels, 3 is accepted, while 6 is too many and 1 too few; both of these
    // become the full 4, and the result is stored.
    for (auto [stored, expected] : {std::pair{6, 4}, {1, 4}, {3, 3}}) {
        ASSERT_EQ(store.writeByte(k, "Audio Channel", static_cast<uint8_t>(stored)), 0);
        ASSERT_EQ(store.readPortValues(kDirOutput, r), 1);
        EXPECT_EQ(r.channelsInUse, expected) << stored;
        EXPECT_EQ(byteValue("Audio Channel", key), expected) << stored;
    }
    // With no channel count known for the device there is nothing to fall back on, so both fields
    // become 2.
    r.deviceChannels = 0;
    ASSERT_EQ(store.writeByte(k, "Audio Channel", 1), 0);
    ASSERT_EQ(store.readPortValues(kDirOutput, r), 1);
    EXPECT_EQ(r.channelsInUse, 2);
    EXPECT_EQ(r.deviceChannels, 2);

    r.active = 0;
    ASSERT_EQ(store.writeByte(k, "Status", 1), 0);
    ASSERT_EQ(store.readPortValues(kDirOutput, r), 1);
    EXPECT_EQ(r.active, 1);
    // The stored status can switch a port on but not off, so active keeps the 1 from the read
    // before.
    ASSERT_EQ(store.writeByte(k, "Status", 0), 0);
    ASSERT_EQ(store.readPortValues(kDirOutput, r), 1);
    EXPECT_EQ(r.active, 1) << "a stored 0 leaves the record's value";

    ASSERT_EQ(store.writeText(k, "Alias Name", "Front"), 0);
    ASSERT_EQ(store.readPortValues(kDirOutput, r), 1);
    EXPECT_STREQ(r.aliasName, "Front");
    ASSERT_EQ(store.writeText(k, "Alias Name", ""), 0);
    ASSERT_EQ(store.readPortValues(kDirOutput, r), 1);
    EXPECT_STREQ(r.aliasName, "Card");
    // A value of the wrong type is treated as no alias, so the device's name is shown again.
    ASSERT_EQ(store.writeDword(k, "Alias Name", 7), 0);   // damaged: another type
    ASSERT_EQ(store.readPortValues(kDirOutput, r), 1);
    EXPECT_STREQ(r.aliasName, "Card");

    std::strcpy(r.aliasName, "Rear");
    r.active = 1;
    r.bufferCount = 7;
    // Negative offsets are stored as the dword with the same bits, 0xFFFFFF9C for -100, and become
    // signed again on reading.
    r.latencyOffset = -100;
    ASSERT_EQ(store.writePortValues(kDirOutput, r), 0);
    EXPECT_EQ(raw(key, "Alias Name"), "Rear");
    EXPECT_EQ(byteValue("Status", key), 1);
    EXPECT_EQ(byteValue("Audio Buffer", key), 7);
    EXPECT_EQ(dwordValue("Latency", key), static_cast<uint32_t>(-100));
}

TEST_F(DriverSettings, RecordsWithoutDeviceOrKeyTakeTheirDefaults) {
    open();
    WavePortSettings r = device("Card", 2, -1);
    // Deliberately odd values, so that the defaults taken for a record without a device show up: 1
    // becomes the device's 2 channels, and 1 frame becomes 1378.
    r.channelsInUse = 1;
    r.bufferFrames[0] = 1;
    EXPECT_EQ(store.readPortValues(kDirOutput, r), 0);
    EXPECT_EQ(r.channelsInUse, 2);
    EXPECT_EQ(r.bufferFrames[0], 1378);
    // The results tell the cases apart: 0 for no device, -2 for a record without a key name, -1
    // for a name whose key does not exist, and 1, as in the tests above, for values read.
    r.waveDeviceId = 0;
    EXPECT_EQ(store.readPortValues(kDirOutput, r), -2);
    std::strcpy(r.keyName, "MME_0009");
    EXPECT_EQ(store.readPortValues(kDirOutput, r), -1);
    EXPECT_EQ(store.writePortValues(kDirOutput, r), 0);
    EXPECT_EQ(raw("\\Outputs\\MME_0009", "Status"), "<no key>") << "no key is made by writing values";
}

}  // namespace settings_store_test
