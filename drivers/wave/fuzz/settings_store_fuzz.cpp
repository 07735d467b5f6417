// Reads the driver's settings from arbitrary stored values: the bytes are cut into records
// of (value number, type byte, length byte, that many bytes), each set under the driver's key
// or a port key, and then the options and a port list are read as the driver object reads
// them. Whatever was stored, every answer must lie in its range; anything else aborts.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drivers/wave/settings_store.h"
#include "platform/registry/registry.h"

namespace {

// The order matters: entries from "Product ID" (index 14) on are written to the port key, those
// before it to the driver's own key. Keep kFirstPortValue in step when adding a name.
constexpr const char* kNames[] = {
    "Installed", "Full Duplex", "Init Order", "Sync Method", "OpenDevsFirst", "Version",
    "SampleRate", "Sync Capture", "Start Delay", "Start Delay Off", "MaxSampleWidth", "RT_Alerts",
    "Sync Test", "Alert", "Product ID", "Manufacture ID", "Device Name", "Audio Channel",
    "Status", "Buffersize [Sample]", "Audio Buffer", "Latency", "Alias Name"};
constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];
constexpr size_t kFirstPortValue = 14;

// One output port, with the same name, product, manufacturer and channel count as the record built
// by hand further down.
constexpr const char* kRegistered = R"(lumisel-registry 1
[LocalMachine\SOFTWARE\DRAV\DRAV Multimedia]
"CLSID" text "{E3186861-3A74-11D1-AEF8-0080AD153F0C}"
[LocalMachine\SOFTWARE\DRAV\DRAV Multimedia\Outputs\MME_0000]
"Product ID" dword 7
"Manufacture ID" dword 1
"Device Name" text "Card"
"Audio Channel" binary 02
[LocalMachine\Software\Classes\CLSID\{E3186861-3A74-11D1-AEF8-0080AD153F0C}\InprocServer32]
"" text "c:\\dravmme.dll"
end
)";

// The binary form of the CLSID in the text above; the two have to change together.
constexpr plat::com::Guid kDriverId{0xE3186861, 0x3A74, 0x11D1, {0xAE, 0xF8, 0x00, 0x80, 0xAD, 0x15, 0x3F, 0x0C}};

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!plat::reg::use_memory_store(kRegistered)) std::abort();
    WaveSettingsStore store;
    // Opened before the records are applied, because their key paths are built from store.path.
    check(store.openDriverKey({}, kDriverId) == 0);
    for (size_t i = 0; i + 3 <= size;) {
        // With 23 names, byte 40 picks index 17, "Audio Channel", which goes to the port key.
        const size_t which = data[i] % kNameCount;
        const auto type = static_cast<plat::reg::Type>(data[i + 1] % 5);
        // Limits the claimed length to the bytes left, so a record at the end may carry fewer than
        // it announces.
        const size_t length = std::min<size_t>(data[i + 2], size - i - 3);
        const char* key = which >= kFirstPortValue ? "Outputs\\MME_0000" : nullptr;
        plat::reg::KeyRef k;
        const std::string path = key ? store.path + "\\" + key : store.path;
        if (plat::reg::create(plat::reg::local_machine, path, plat::reg::Access::ReadWrite, &k) ==
            plat::Error::Success) {
            plat::reg::set(k, kNames[which], type, data + i + 3, static_cast<uint32_t>(length));
            plat::reg::close(k);
        }
        i += 3 + length;
    }

    uint32_t rate = 0, capture = 0, delay = 0;
    // The last argument follows the parity of the input size, so both of its values get tried
    // without spending an input byte on it.
    const uint32_t options = store.readOptions("1.0", rate, capture, delay, (size & 1) != 0);
    // The signed view catches huge values too: a stored rate of 0x80000000 turns negative and
    // aborts.
    check(static_cast<int32_t>(rate) > 0 && static_cast<int32_t>(capture) > 0 && delay <= 50);
    // No bit outside the mask may appear, whatever was stored; a result containing 0x100 would
    // abort.
    check((options & ~0x8EFCu) == 0);

    // Describes the device as found, zeroed apart from its identity, direction and channels,
    // before the stored values are read over it.
    OwnedPortList list;
    list.count = 1;
    list.records = new WavePortSettings[1]();
    WavePortSettings& r = list.records[0];
    std::strcpy(r.deviceName, "Card");
    r.waveDeviceId = 0;
    r.productId = 7;
    r.manufacturerId = 1;
    r.directionFlags = kDirOutput;
    r.deviceChannels = r.channelsInUse = r.format.channels = 2;
    store.loadPortList(kDirOutput, list);
    check(r.bufferCount >= 3 && r.bufferCount <= 16);
    for (int i = 0; i < kRateCount; ++i)
        check(r.bufferFrames[i] >= kMinBufferFrames && r.bufferFrames[i] <= kMaxBufferFrames);
    // The offset may not exceed all buffers together at the last rate: 3 buffers of 1024 frames
    // allow -3072 to 3072. The product is formed in 64 bits so that it cannot overflow.
    const int64_t span = int64_t{r.bufferCount} * r.bufferFrames[kRateCount - 1];
    check(r.latencyOffset >= -span && r.latencyOffset <= span);
    // With deviceChannels at 2, exactly 2 channels must be in use.
    check(r.channelsInUse >= 2 && r.channelsInUse <= r.deviceChannels);
    check(std::memchr(r.aliasName, 0, sizeof r.aliasName) && std::memchr(r.deviceName, 0, sizeof r.deviceName));
    return 0;
}
