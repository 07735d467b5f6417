/*
 * Checks how DxPortLists builds the output ports from the devices and the stored settings. Each
 * test starts with an in-memory registry and two devices, Alpha and Beta, runs setUpPorts or one
 * of its helpers, and then reads both the lists and the raw registry values. What setUpPorts
 * stores is picked up by a later DxPortLists on the same store, so tests prepare a state by an
 * earlier run or by writing bytes directly.
 */
#include "drivers/dsound/port_lists.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "drivers/dsound/tests/dsound_fixture.h"
#include "platform/registry/registry.h"

namespace dravdx::testing {
namespace {

namespace reg = plat::reg;

constexpr const char* kListsRegistry = R"(lumisel-registry 1
[LocalMachine\SOFTWARE\DRAV\DRAV DirectX]
"CLSID" text "{6C3A1D52-8E47-4B19-9A2E-5D710BC438F6}"
[LocalMachine\Software\Classes\CLSID\{6C3A1D52-8E47-4B19-9A2E-5D710BC438F6}\InprocServer32]
"" text "c:\\lumisel\\dravdx.dll"
end
)";

class PortListsTest : public DsoundTest {
protected:
    DxSettingsStore store;
    // The registry must be replaced before the store is opened, or the store would open whatever
    // was there before.
    void SetUp() override {
        DsoundTest::SetUp();
        std::string problem;
        ASSERT_TRUE(reg::use_memory_store(kListsRegistry, &problem)) << problem;
        ASSERT_EQ(store.open(), 0);
        ds::test::set_devices({realDevice("Alpha"), realDevice("Beta")});
    }
    // Reads past the store, so a test sees the bytes as written. A missing key and a missing value
    // give different texts, neither of which is a value the tests store. Values must fit in 256
    // bytes.
    std::string raw(const std::string& key, const char* name) {
        reg::KeyRef k;
        if (reg::open(reg::local_machine, "software\\drav\\drav directx" + key, reg::Access::Read, &k) !=
            plat::Error::Success)
            return "<no key>";
        char data[256];
        uint32_t size = sizeof data;
        reg::Type t;
        const bool ok = reg::query(k, name, &t, data, &size) == plat::Error::Success;
        reg::close(k);
        return ok ? std::string(data, size) : "<missing>";
    }
    // Creates the key when it does not exist yet. Despite the name it writes as many bytes as the
    // string holds, zeros included, if the string was built with a length.
    void setByte(const std::string& key, const char* name, std::string bytes) {
        reg::KeyRef k;
        ASSERT_EQ(reg::create(reg::local_machine, "software\\drav\\drav directx" + key, reg::Access::ReadWrite, &k),
                  plat::Error::Success);
        reg::set(k, name, reg::Type::Binary, bytes.data(), static_cast<uint32_t>(bytes.size()));
        reg::close(k);
    }
    // Puts list order and active state into one text: "Alpha*;Beta;" means Alpha is first and on,
    // Beta second and off.
    static std::string names(const PortList& l) {
        std::string s;
        for (uint16_t i = 0; i < l.count; ++i) s += std::string(l.records[i].deviceName) + (l.records[i].active ? "*" : "") + ";";
        return s;
    }
};

TEST_F(PortListsTest, AFreshInstallationSwitchesTheFirstDeviceOnAndStoresTheOrder) {
    DxPortLists lists(store);
    ASSERT_EQ(lists.setUpPorts("1.2"), 0);
    ASSERT_EQ(lists.coreOutputs, &lists.lists[2]);
    EXPECT_EQ(lists.coreInputs, nullptr);
    EXPECT_EQ(names(*lists.coreOutputs), "Alpha*;Beta;");
    EXPECT_EQ(lists.coreOutputs->records[0].syncReference, 1);
    EXPECT_EQ(lists.coreOutputs->records[1].syncReference, 0);
    // The order is one byte per port, 0x80 plus the number of its subkey: DS_0000 is 80 and
    // DS_0001 is 81. The length is given because the result is compared as raw bytes.
    EXPECT_EQ(raw("\\Outputs", "DSOUND Ports"), std::string("\x80\x81", 2));
    EXPECT_EQ(raw("\\Outputs\\DS_0000", "Status"), std::string(1, '\x01'));
    EXPECT_EQ(raw("\\Outputs\\DS_0001", "Status"), std::string(1, '\x00'));
    EXPECT_EQ(raw("", "SampleRate").size(), 4u);
    EXPECT_EQ(lists.options & kOptInputsReference, 0u);
    EXPECT_EQ(lists.blockManager->outputCapacity, kStreamCapacity);
}

TEST_F(PortListsTest, TheStoredOrderComesFirstAndIsWrittenBack) {
    {
        // A first run creates the subkeys and their numbers; its lists are gone before the stored
        // order is changed.
        DxPortLists first(store);
        ASSERT_EQ(first.setUpPorts("1.2"), 0);   // Alpha DS_0000, Beta DS_0001
    }
    // Beta first; a byte for a subkey that no longer exists is dropped.
    setByte("\\Outputs", "DSOUND Ports", std::string("\x81\x85\x80", 3));
    // The active port changes as well, so the result shows that the status belongs to the subkey
    // and moves with the device, not with the row.
    setByte("\\Outputs\\DS_0001", "Status", std::string(1, '\x01'));
    setByte("\\Outputs\\DS_0000", "Status", std::string(1, '\x00'));
    DxPortLists lists(store);
    ASSERT_EQ(lists.setUpPorts("1.2"), 0);
    EXPECT_EQ(names(*lists.coreOutputs), "Beta*;Alpha;");
    // The byte 85 stood for DS_0005, which does not exist, so only 81 and 80 are written back.
    EXPECT_EQ(raw("\\Outputs", "DSOUND Ports"), std::string("\x81\x80", 2));
    EXPECT_EQ(lists.coreOutputs->records[0].syncReference, 1);
}

// No list gives -1 and a list without records -2, so callers can tell them apart. ensureActivePort
// takes a missing list as nothing to do and returns 0.
TEST_F(PortListsTest, OrderWithoutListOrRecordsAndDevicesThatComeBack) {
    DxPortLists lists(store);
    EXPECT_EQ(lists.applyStoredOrder(nullptr), -1);
    EXPECT_EQ(lists.storePortOrder(nullptr, true), -1);
    PortList empty;
    EXPECT_EQ(lists.applyStoredOrder(&empty), -2);
    EXPECT_EQ(lists.storePortOrder(&empty, true), -2);
    EXPECT_EQ(lists.ensureActivePort(nullptr, true), 0);
}

// The setting's bytes F3 and 02 and an empty device list all end in the same error code, so a
// caller cannot tell from it which one applied.
TEST_F(PortListsTest, DirectSoundSwitchedOffOrNoDeviceFails) {
    setByte("", "Direct Sound", std::string(1, '\xF3'));
    DxPortLists off(store);
    EXPECT_EQ(off.setUpPorts("1.2"), int32_t(0xFE1E0600));
    setByte("", "Direct Sound", std::string(1, '\x02'));
    DxPortLists outputsOff(store);
    EXPECT_EQ(outputsOff.setUpPorts("1.2"), int32_t(0xFE1E0600));
    setByte("", "Direct Sound", std::string(1, '\x03'));
    ds::test::set_devices({});
    DxPortLists none(store);
    EXPECT_EQ(none.setUpPorts("1.2"), int32_t(0xFE1E0600));
}

// A name that holds "dal" in either case gets 4096 frames in place of 3000. The option bits that
// ask for the rules are cleared once they have run, so they act a single time.
TEST_F(PortListsTest, CardRules) {
    ds::test::set_devices({realDevice("Creative SB16"), realDevice("Digital Audio Labs CardDeluxe"), realDevice("DAL V8"),
                           realDevice("dal"), realDevice("Other")});
    DxPortLists lists(store);
    lists.options = kOptCardBuffers | kOptCardSb;
    ASSERT_EQ(lists.setUpPorts("1.2"), 0);
    const PortList& l = *lists.coreOutputs;
    EXPECT_EQ(l.records[0].bufferFrames, 3000u);
    EXPECT_EQ(l.records[1].bufferFrames, 3000u) << "'Labs' does not hold dal";
    EXPECT_EQ(l.records[2].bufferFrames, 4096u);
    EXPECT_EQ(l.records[3].bufferFrames, 4096u);
    EXPECT_EQ(l.records[4].bufferFrames, 3000u);
    EXPECT_EQ(lists.options & (kOptCardBuffers | kOptCardSb), 0u);
    // The new size is stored too, as four bytes with the lowest first: 00 10 00 00 is 0x1000, or
    // 4096.
    EXPECT_EQ(raw("\\Outputs\\DS_0002", "Buffersize [Sample]"), std::string("\x00\x10\x00\x00", 4));

    DxPortLists noRules(store);
    noRules.options = kOptNoCardRules | kOptCardBuffers;
    ASSERT_EQ(noRules.setUpPorts("1.2"), 0);
    // With the rules switched off the request bit stays set, which shows that they were skipped
    // and not run without effect.
    EXPECT_EQ(noRules.options & kOptCardBuffers, kOptCardBuffers);
}

TEST_F(PortListsTest, SettingsVersionCheck) {
    DxPortLists lists(store);
    struct Case {
        const char* stored;
        int result;
        bool deletes;
    };
    // Of these versions only 1.1 loses its values; 0.09 and 0.10 are older and keep them, so the
    // rule is not simply "older than the current one". No stored version gives 1, the others 0.
    for (const Case c : {Case{"", 1, false}, Case{"0.09", 0, false}, Case{"0.10", 0, false}, Case{"1.1", 0, true},
                         Case{"1.2", 0, false}, Case{"1.3", 0, false}}) {
        SCOPED_TRACE(c.stored);
        store.writeText(nullptr, "Version", c.stored);
        // Written again for each case, because the case with 1.1 deletes them.
        for (const char* d : {"\\Inputs", "\\Outputs"}) {
            setByte(d, "Audio Buffer", std::string(1, '\x04'));
            setByte(d, "Last Port", std::string(1, '\x01'));
        }
        EXPECT_EQ(lists.checkSettingsVersion("1.2"), c.result);
        for (const char* d : {"\\Inputs", "\\Outputs"}) {
            EXPECT_EQ(raw(d, "Audio Buffer") == "<missing>", c.deletes) << d;
            EXPECT_EQ(raw(d, "Last Port") == "<missing>", c.deletes) << d;
        }
    }
}

TEST_F(PortListsTest, SyncReferenceFollowsTheOptions) {
    DxPortLists lists(store);
    PortList outputs;
    outputs.kind = kKindDsOutput;
    // The braces set the records to zero, so both outputs start inactive and without a reference
    // mark.
    outputs.records = new DravPortRecord[2]{};
    outputs.count = 2;
    PortList inputs;
    inputs.kind = kKindDsCapture;
    inputs.records = new DravPortRecord[1]{};
    inputs.count = 1;
    inputs.records[0].active = 1;
    // With this option and an active input, the input becomes the reference and the option stays.
    lists.options = kOptInputsReference;
    lists.markSyncReference(&inputs, &outputs);
    EXPECT_EQ(inputs.records[0].syncReference, 1);
    EXPECT_EQ(lists.options & kOptInputsReference, kOptInputsReference);
    // No active input: every active output becomes a reference, and the inputs' option goes.
    inputs.records[0] = DravPortRecord{};
    // Both outputs go on at once, so the sum of 2 below shows that marking does not stop at the
    // first active one.
    outputs.records[0].active = outputs.records[1].active = 1;
    lists.markSyncReference(&inputs, &outputs);
    EXPECT_EQ(outputs.records[0].syncReference + outputs.records[1].syncReference, 2);
    EXPECT_EQ(lists.options & kOptInputsReference, 0u);
}

}  // namespace
}  // namespace dravdx::testing
