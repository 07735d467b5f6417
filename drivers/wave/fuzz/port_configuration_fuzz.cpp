// Reads a stored configuration and its presets from arbitrary values: the bytes are cut into
// records of (place, type byte, length byte, that many bytes), each set as an order value, a
// port value or a preset value, and then the port lists are loaded, a preset applied and the
// preset list read as the driver does. Whatever was stored, the lists must hold their own
// devices, each once, with values in range; anything else aborts.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drivers/wave/dravmme_driver.h"
#include "drivers/wave/port_configuration.h"
#include "drivers/wave/wave_devices.h"
#include "platform/media/wave/wave.h"
#include "platform/registry/registry.h"

namespace {

// Every input starts from this text, so the records only have to disturb a working configuration,
// not build one. Preset P lists Out B alone although two outputs exist, and the port key of preset
// G holds no values, so partial and empty entries are exercised even before a record is applied.
constexpr const char* kRegistered = R"(lumisel-registry 1
[LocalMachine\SOFTWARE\DRAV\DRAV Multimedia]
"CLSID" text "{E3186861-3A74-11D1-AEF8-0080AD153287}"
"Installed" binary 01
[LocalMachine\SOFTWARE\DRAV\DRAV Multimedia\Outputs\MME_0000]
"Product ID" dword 11
"Manufacture ID" dword 1
"Device Name" text "Out A"
"Audio Channel" binary 02
[LocalMachine\SOFTWARE\DRAV\DRAV Multimedia\Outputs\MME_0001]
"Product ID" dword 12
"Manufacture ID" dword 1
"Device Name" text "Out B"
"Audio Channel" binary 02
[LocalMachine\SOFTWARE\DRAV\Drav Multimedia Preferences]
"" text "P"
[LocalMachine\SOFTWARE\DRAV\Drav Multimedia Preferences\P\Outputs\MME_0000]
"Product ID" dword 12
"Manufacture ID" dword 1
"Device Name" text "Out B"
"Audio Channel" binary 02
[LocalMachine\SOFTWARE\DRAV\Drav Multimedia Preferences\G]
"Usage" binary 02
[LocalMachine\SOFTWARE\DRAV\Drav Multimedia Preferences\G\Outputs\MME_0000]
[LocalMachine\Software\Classes\CLSID\{E3186861-3A74-11D1-AEF8-0080AD153287}\InprocServer32]
"" text "c:\\dravmme.dll"
end
)";

struct Place {
    const char* key;
    const char* name;
};
// The first byte of a record picks an entry by its position, so inserting or reordering entries
// changes what every saved input means; new places belong at the end, and even those shift the
// modulo. Keys are relative to software\drav.
constexpr Place kPlaces[] = {
    {"DRAV Multimedia\\Outputs", "MME Ports"},
    {"DRAV Multimedia\\Inputs", "MME Ports"},
    {"DRAV Multimedia\\Outputs\\MME_0001", "Device Name"},
    {"DRAV Multimedia\\Outputs\\MME_0001", "Audio Buffer"},
    {"Drav Multimedia Preferences", ""},
    {"Drav Multimedia Preferences\\P", "Usage"},
    {"Drav Multimedia Preferences\\P\\Outputs", "MME Ports"},
    {"Drav Multimedia Preferences\\P\\Outputs\\MME_0000", "Status"},
    {"Drav Multimedia Preferences\\P\\Outputs\\MME_0000", "Buffersize [Sample]"},
    {"Drav Multimedia Preferences\\P\\Outputs\\MME_0000", "Latency"},
    {"Drav Multimedia Preferences\\P", "Sync Method"},
    {"Drav Multimedia Preferences\\G\\Outputs\\MME_0000", "Audio Buffer"},
    {"Drav Multimedia Preferences\\G\\Outputs\\MME_0000", "Buffersize [Sample]"},
    {"Drav Multimedia Preferences\\G\\Outputs\\MME_0000", "Latency"},
    {"Drav Multimedia Preferences\\G\\Outputs\\MME_0000", "Status"},
};
constexpr size_t kPlaceCount = sizeof kPlaces / sizeof kPlaces[0];

// Aborts directly instead of using assert, so the checks still work in a build that defines
// NDEBUG.
void check(bool ok) {
    if (!ok) std::abort();
}

// Name, product and manufacturer must equal a registered port's values, as "Out A" with 11 and 1
// does, for a stored entry to describe this device.
plat::wave::test::VirtualDevice card(const char* name, uint16_t pid) {
    plat::wave::test::VirtualDevice d;
    d.caps.name = name;
    d.caps.pid = pid;
    d.caps.mid = 1;
    d.caps.formats = plat::wave::Fmt::k4S16;
    d.caps.channels = 2;
    return d;
}

// The right count, ids in range and no repeats together prove that the list is a permutation of
// the devices. The bits live in an int, so this works for fewer than 32 devices.
void checkList(const PortList& list, int devices) {
    check(list.count == devices);
    int seen = 0;
    for (uint16_t i = 0; i < list.count; ++i) {
        const WavePortSettings& r = list.records[i];
        check(r.waveDeviceId >= 0 && r.waveDeviceId < devices);
        // With two devices in the order 1, 0 the seen bits go from 0 to 2 to 3; an order of 1, 1
        // finds bit 1 already set and aborts.
        check(!(seen & (1 << r.waveDeviceId)));
        seen |= 1 << r.waveDeviceId;
        check(r.bufferCount >= 3 && r.bufferCount <= 16);
        for (int k = 0; k < kRateCount; ++k)
            check(r.bufferFrames[k] >= kMinBufferFrames && r.bufferFrames[k] <= kMaxBufferFrames);
        // The terminator must lie inside the array itself, because a stored name may fill every
        // byte.
        check(std::memchr(r.aliasName, 0, sizeof r.aliasName) != nullptr);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!plat::reg::use_memory_store(kRegistered)) std::abort();
    // The devices are the same for all inputs, so the static initialiser sets them on the first
    // call only.
    static const bool devicesSet = [] {
        plat::wave::test::set_devices(plat::wave::Dir::Out, {card("Out A", 11), card("Out B", 12)});
        plat::wave::test::set_devices(plat::wave::Dir::In, {card("In A", 1)});
        return true;
    }();
    (void)devicesSet;
    // A record needs its three header bytes; one or two bytes left at the end are ignored.
    for (size_t i = 0; i + 3 <= size;) {
        // There are 15 places, so byte 17 picks index 2, the device name of MME_0001.
        const Place& p = kPlaces[data[i] % kPlaceCount];
        const auto type = static_cast<plat::reg::Type>(data[i + 1] % 5);
        // The length is cut to what is left: in a 10-byte input starting with a length byte of
        // 200, 7 bytes are stored and the loop ends. The subtraction cannot wrap, since i + 3 is
        // at most size.
        const size_t length = std::min<size_t>(data[i + 2], size - i - 3);
        plat::reg::KeyRef k;
        // Creating rather than opening matters for places such as the Inputs key, which the
        // starting text lacks.
        if (plat::reg::create(plat::reg::local_machine, std::string("software\\drav\\") + p.key,
                              plat::reg::Access::ReadWrite, &k) == plat::Error::Success) {
            plat::reg::set(k, p.name, type, data + i + 3, static_cast<uint32_t>(length));
            plat::reg::close(k);
        }
        // Advances by at least 3 even for an empty value or a key that could not be created, so
        // the loop always ends.
        i += 3 + length;
    }

    WaveSettingsStore store;
    // No place in the table touches the CLSID values, so this has to succeed for every input.
    check(store.openDriverKey({}, kClsidDravMme) == 0);
    DravMmeConfiguration config;
    PortList lists[kPortListCount] = {};
    check(loadConfiguration(store, "1.0", config, lists) == 0);
    // The first list holds the two outputs and the second the single input; applyPreset takes them
    // the other way round, inputs first.
    checkList(lists[0], 2);
    checkList(lists[1], 1);
    int32_t options = 0;
    // G is applied to the lists and options that P left behind, so the second pass also tests a
    // preset on top of another.
    for (const char* preset : {"P", "G"}) {
        const int applied = applyPreset(lists[1], lists[0], &options, preset);
        check(applied >= 0 && applied <= 2);
        checkList(lists[0], 2);
        checkList(lists[1], 1);
        check((options & ~kPresetOptionMask) == 0);
    }
    PresetList presets{};
    check(loadPresetList(&presets) == 0);
    // At least three entries: Custom, checked next, then P and G, whose keys no record can remove.
    check(presets.count >= 3 && presets.current >= 0 && presets.current < presets.count);
    check(std::strcmp(presets.entries[0].name, "Custom") == 0);
    for (int i = 0; i < presets.count; ++i)
        check(std::memchr(presets.entries[i].name, 0, kPresetNameBytes) != nullptr);
    freePresetList(&presets);
    for (PortList& l : lists) freePortList(l);
    // This input's registry goes with it: what an input made it also frees, so the fuzzer's
    // leak check has no reason to run it a second time.
    check(plat::reg::use_memory_store());
    return 0;
}
