// Lists DirectSound devices whose descriptions, capabilities and failing calls come from the
// input: each device takes a flag word, two rates, a failure byte, a channel byte and a
// description of a length byte. Whatever the devices say, the list holds only usable records
// with names cut at 63 characters and at their first '[', channels, bits and rates set.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "drivers/dsound/ds_library.h"
#include "platform/base/clock.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/media/dsound/dsound.h"

namespace ds = plat::dsound;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

uint32_t word(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        const std::string folder = std::filesystem::path(DSOUND_MODULE).parent_path().string();
        plat::set_system_folder(*plat::fs::host_to_windows(folder) + "\\");
        return true;
    }();
    // Each enumeration loads the sound library and frees it with its last user; held here, a
    // load only counts a user instead of mapping the library again.
    static const plat::ModuleRef held = plat::load_module(plat::system_folder() + "dsound.dll");
    check(static_cast<bool>(held));
    (void)ready;
    plat::VirtualClockScope clock;
    std::vector<ds::test::VirtualDevice> outputs, captures;
    for (size_t i = 0; i + 15 <= size && outputs.size() + captures.size() < 40;) {
        ds::test::VirtualDevice d;
        d.caps.flags = word(data + i);
        d.caps.minSecondaryRate = word(data + i + 4);
        d.caps.maxSecondaryRate = word(data + i + 8);
        const uint8_t failures = data[i + 12];
        if (failures & 1) d.failing.push_back(ds::test::Call::Create);
        if (failures & 2) d.failing.push_back(ds::test::Call::GetCaps);
        if (failures & 4) d.failing.push_back(ds::test::Call::CaptureCreate);
        if (failures & 8) d.failing.push_back(ds::test::Call::CaptureCaps);
        d.captureCaps.channels = data[i + 13];
        const size_t length = std::min<size_t>(data[i + 14], size - i - 15);
        d.description.assign(reinterpret_cast<const char*>(data + i + 15), length);
        (failures & 0x80 ? captures : outputs).push_back(std::move(d));
        i += 15 + length;
    }
    ds::test::set_devices(outputs, captures);
    for (const uint16_t kind : {dravdx::kKindDsOutput, dravdx::kKindDsCapture}) {
        for (const bool hardware : {false, true}) {
            dravdx::PortList list;
            const int32_t n = dravdx::DsEnumerator{}.enumeratePorts(kind, list, hardware);
            check(dravdx::directSoundUsers() == 0 && ds::test::live_devices() == 0);
            if (n < 0) {
                check(list.count == 0);
                const uint32_t reason = static_cast<uint32_t>(n) & 0xFFFF;
                check(reason == dravdx::kReasonNoDevice || reason == dravdx::kReasonNoMemory);
                continue;
            }
            check(n == list.count && n >= 1 && list.kind == kind);
            for (uint16_t i = 0; i < list.count; ++i) {
                const dravdx::DravPortRecord& r = list.records[i];
                check(r.deviceIndex >= 0);
                const size_t nameLength = strnlen(r.deviceName, sizeof r.deviceName);
                check(nameLength <= 63 && !std::memchr(r.deviceName, '[', nameLength));
                check(r.maxChannels >= 1 && r.format.channels == r.maxChannels && r.format.bits == 16);
                check(r.minRate != 0 && r.maxRate != 0 && r.format.rate == r.maxRate);
                check(r.bufferFrames == dravdx::kDefaultBufferFrames && r.kind == kind);
                if (hardware && kind == dravdx::kKindDsOutput) check(r.deviceFlags & dravdx::kDeviceHardware);
            }
        }
    }
    return 0;
}
