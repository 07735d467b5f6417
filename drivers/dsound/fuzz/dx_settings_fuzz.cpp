// Reads the DirectSound driver's settings from arbitrary stored values: the bytes are cut
// into records of (value number, type byte, length byte, that many bytes), each set under the
// driver's key, its "Outputs" key or a port subkey; then the version check, the driver values,
// the port settings and the stored order are read as the driver reads them. Whatever was
// stored, every answer must lie in its range; anything else aborts.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drivers/dsound/port_lists.h"
#include "drivers/dsound/fuzz/settings_key_writer.h"
#include "platform/registry/registry.h"

namespace {

constexpr const char* kPortKeys[] = {"Outputs\\DS_0000", "Outputs\\DS_0001", "Outputs\\DS_0063", "Outputs\\MME_0000"};

void check(bool ok) {
    if (!ok) std::abort();
}

dravdx::DravPortRecord device(const char* name, int index) {
    dravdx::DravPortRecord r{};
    std::strcpy(r.deviceName, name);
    r.deviceId.data1 = static_cast<uint32_t>(index + 1);
    r.deviceIndex = static_cast<int16_t>(index);
    r.deviceFlags = 6;
    r.kind = dravdx::kKindDsOutput;
    r.maxChannels = 2;
    r.bufferFrames = dravdx::kDefaultBufferFrames;
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!dravdx::fuzzing::useRegisteredStore()) std::abort();
    dravdx::DxSettingsStore store;
    check(store.open() == 0);
    dravdx::fuzzing::writeSettingsValues(store.path, kPortKeys, data, size);

    dravdx::DxPortLists lists(store);
    const int again = lists.checkSettingsVersion("1.2");
    check(again == 0 || again == 1);
    uint32_t rate = 0;
    const uint32_t bits = store.readDriverSettings("1.2", rate);
    check((bits & ~3u) == 0 && static_cast<int32_t>(rate) > 0);

    dravdx::PortList list;
    list.kind = dravdx::kKindDsOutput;
    list.records = new dravdx::DravPortRecord[3]{device("Alpha", 0), device("Beta", 1), device("Gamma", 2)};
    list.count = 3;
    store.readPortSettings(list.kind, list);
    for (uint16_t i = 0; i < list.count; ++i) {
        const dravdx::DravPortRecord& r = list.records[i];
        check(r.channelsInUse >= 2 && r.channelsInUse <= r.maxChannels);
        check(r.bufferFrames >= dravdx::kMinBufferFrames && r.bufferFrames <= dravdx::kMaxBufferFrames);
        check(r.bufferCount == 2);
        check(r.latencyOffset >= -int64_t(r.bufferFrames) * 2 && r.latencyOffset <= int64_t(r.bufferFrames) * 2);
        check(strnlen(r.aliasName, sizeof r.aliasName) < sizeof r.aliasName);
    }
    const int32_t ordered = lists.applyStoredOrder(&list);
    check(ordered == 0);
    // Every record is still there once, in some order.
    int seen[3] = {};
    for (uint16_t i = 0; i < list.count; ++i) ++seen[list.records[i].deviceId.data1 - 1];
    check(seen[0] == 1 && seen[1] == 1 && seen[2] == 1);
    check(lists.storePortOrder(&list, true) == 0);
    check(lists.ensureActivePort(&list, false) >= 1);
    return 0;
}
