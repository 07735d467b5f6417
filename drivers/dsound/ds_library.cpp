/*
 * Finds sound devices and turns them into port lists, and holds the helpers for block memory, wave
 * formats and device names. DirectSound enumeration borrows the library through a use count,
 * counts the devices, collects them, probes their capabilities and marks rejects with deviceIndex
 * -1; wave enumeration queries the wave devices without that library. Both hand their temporary
 * array to keep, which packs the survivors into the caller's list. A successful loadDirectSound
 * must be matched by one releaseDirectSound, and the entry pointers it gives out hold only while
 * the library stays loaded.
 */
#include "drivers/dsound/ds_library.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "drivers/dsound/drav_port.h"
#include "platform/base/clock.h"
#include "platform/base/memory.h"
#include "platform/base/module.h"
#include "platform/media/mmio.h"
#include "platform/media/wave/wave.h"

namespace dravdx {

namespace ds = plat::dsound;

namespace {

// Process-wide loader state; the driver loads and enumerates on the thread that calls it.
struct Loader {
    plat::ModuleRef module;
    int16_t users = 0;
    // Entry points of the pair resolved last; both return to null when the last user leaves.
    void* creation = nullptr;
    void* enumeration = nullptr;
    bool disabled = false;
};
Loader g_loader;

// Looks up both names before storing either, so a failure leaves the loader's and the caller's
// pointers untouched. Either out-pointer may be null.
bool resolvePair(uint16_t kind, void** creation, void** enumeration) {
    const bool playback = kind & kPairPlayback;
    void* c = plat::module_symbol(g_loader.module, playback ? "DirectSoundCreate" : "DirectSoundCaptureCreate");
    void* e = plat::module_symbol(g_loader.module,
                                  playback ? "DirectSoundEnumerateA" : "DirectSoundCaptureEnumerateA");
    if (!c || !e) return false;
    g_loader.creation = c;
    g_loader.enumeration = e;
    if (creation) *creation = c;
    if (enumeration) *enumeration = e;
    return true;
}

void copyName(char* out, const char* description) {
    std::snprintf(out, 64, "%s", description ? description : "");
    cutDeviceName(out);
}

// Travels through the enumeration as its context pointer; count is both the next free slot and the
// number of records filled.
struct Collect {
    DravPortRecord* records;
    int capacity;
    int count;
};

int countDevices(const ds::Guid* id, const char*, const char*, void* context) {
    // DirectSound reports the primary device with a null id besides listing the real device, so
    // counting it would give one device twice. This test must match the one in collectDevices, or
    // the array size would be off.
    if (id) ++*static_cast<int*>(context);
    return 1;
}

int collectDevices(const ds::Guid* id, const char* description, const char*, void* context) {
    auto* c = static_cast<Collect*>(context);
    // Devices that appear after the counting pass are skipped, as temp has room only for the
    // number counted then. Returning 1 keeps the enumeration going.
    if (!id || c->count >= c->capacity) return 1;
    DravPortRecord& r = c->records[c->count++];
    r = DravPortRecord{};
    r.deviceId = *id;
    copyName(r.deviceName, description);
    return 1;
}

// Kept records into the list; the result or the out-of-memory code.
int32_t keep(PortList& list, uint16_t kind, DravPortRecord* temp, int total, uint32_t group) {
    // temp is owned from here on and deleted on each path. Of five records with two marked -1,
    // three are copied in their old order, so a record's place in the list need not equal its
    // deviceIndex.
    int kept = 0;
    for (int i = 0; i < total; ++i)
        if (temp[i].deviceIndex != -1) ++kept;
    if (kept == 0) {
        delete[] temp;
        return static_cast<int32_t>(group | kReasonNoDevice);
    }
    auto* records = new (std::nothrow) DravPortRecord[kept];
    if (!records) {
        delete[] temp;
        list.count = 0;
        return static_cast<int32_t>(group | kReasonNoMemory);
    }
    int k = 0;
    for (int i = 0; i < total; ++i)
        if (temp[i].deviceIndex != -1) records[k++] = temp[i];
    delete[] temp;
    // The old contents are dropped only now that the new array is filled.
    list.clear();
    list.kind = kind;
    list.count = static_cast<uint16_t>(kept);
    list.records = records;
    return kept;
}

}  // namespace

void setDirectSoundDisabled(bool disabled) { g_loader.disabled = disabled; }
bool directSoundDisabled() { return g_loader.disabled; }
int directSoundUsers() { return g_loader.users; }
bool directSoundLoaded() { return static_cast<bool>(g_loader.module); }

uint32_t loadDirectSound(void** creation, void** enumeration, uint16_t kind) {
    // Checked first, so the switch refuses new users even while the library is loaded for others.
    // A caller that gets anything but kLoadOk owes no release.
    if (g_loader.disabled) return kLoadNotAvailable;
    if (g_loader.module) {
        ++g_loader.users;
        // The other pair of a loaded library is always there: its load resolved both names of
        // one pair, and a library without the other pair fails here like a fresh load would.
        if (!resolvePair(kind, creation, enumeration)) {
            releaseDirectSound();
            return kLoadNoEntry;
        }
        return kLoadOk;
    }
    g_loader.creation = g_loader.enumeration = nullptr;
    // Loading by full path keeps the module loader from searching other folders for a library of
    // the same name.
    std::string path = plat::system_folder();
    if (path.empty() || path.size() > 512) return kLoadNoSystemFolder;
    if (path.back() != '\\') path += '\\';
    path += "dsound.dll";
    if (!plat::mmio::open_exists(path)) return kLoadNotAvailable;
    g_loader.module = plat::load_module(path);
    if (!g_loader.module) return kLoadFailed;
    ++g_loader.users;
    if (!resolvePair(kind, creation, enumeration)) {
        // This caller was the first user, so the release also unloads the library and clears the
        // handle.
        releaseDirectSound();
        return kLoadNoEntry;
    }
    return kLoadOk;
}

uint32_t releaseDirectSound() {
    // An extra call finds the count at zero and leaves it there. The last release also clears the
    // entry pointers, which would otherwise point into unloaded code.
    if (g_loader.users > 0) --g_loader.users;
    if (g_loader.users == 0) {
        if (g_loader.module) plat::free_module(g_loader.module);
        g_loader.module = {};
        g_loader.creation = g_loader.enumeration = nullptr;
    }
    return 0;
}

int32_t DsEnumerator::enumeratePorts(uint16_t kind, PortList& list, bool onlyHardware) {
    const bool input = kind & kKindInput;
    const bool directSound = kind & kKindDirectSound;
    // The hardware filter applies to DirectSound playback only: capture gets false here, and wave
    // enumeration does not take the argument.
    if (directSound) return enumerateDirectSound(input, list, input ? false : onlyHardware);
    return enumerateWave(input, list);
}

int32_t DsEnumerator::enumerateDirectSound(bool capture, PortList& list, bool onlyHardware) {
    const uint32_t group = capture ? kEnumDsCapture : kEnumDsPlayback;
    void* creation = nullptr;
    void* enumeration = nullptr;
    const uint32_t loaded = loadDirectSound(&creation, &enumeration, capture ? kPairCapture : kPairPlayback);
    if (loaded != kLoadOk) return static_cast<int32_t>(group | loaded);
    auto enumerate = reinterpret_cast<ds::EnumerateEntry>(enumeration);

    int total = 0;
    enumerate(&countDevices, &total);
    if (!capture) plat::sleep_ms(100);
    if (total == 0) {
        releaseDirectSound();
        return static_cast<int32_t>(group | kReasonNoDevice);
    }
    auto* temp = new (std::nothrow) DravPortRecord[total];
    if (!temp) {
        releaseDirectSound();
        return static_cast<int32_t>(group | kReasonNoMemory);
    }
    Collect collect{temp, total, 0};
    enumerate(&collectDevices, &collect);
    if (!capture) plat::sleep_ms(100);
    for (int i = collect.count; i < total; ++i) temp[i].deviceIndex = -1;   // the device list shrank

    for (int i = 0; i < collect.count; ++i) {
        DravPortRecord& r = temp[i];
        r.deviceIndex = static_cast<int16_t>(i);
        if (capture) {
            ds::CaptureDevice* device = nullptr;
            // Creating the device is part of the probe: one that cannot be created or queried is
            // marked -1 and left out by keep, without failing the whole enumeration.
            if (reinterpret_cast<ds::CaptureCreateEntry>(creation)(&r.deviceId, &device, nullptr) < 0 || !device) {
                r.deviceIndex = -1;
                continue;
            }
            ds::CaptureCaps caps{};
            caps.size = sizeof caps;
            if (device->GetCaps(&caps) < 0) {
                r.deviceIndex = -1;
                // The continue skips the release further down, so the device has to be let go
                // here.
                device->Release();
                continue;
            }
            r.deviceFlags = 5;
            r.maxChannels = static_cast<uint16_t>(caps.channels);
            r.format.bits = 16;
            device->Release();
        } else {
            ds::Device* device = nullptr;
            if (reinterpret_cast<ds::CreateEntry>(creation)(&r.deviceId, &device, nullptr) < 0 || !device) {
                r.deviceIndex = -1;
                continue;
            }
            ds::Caps caps{};
            caps.size = sizeof caps;
            if (device->GetCaps(&caps) < 0) {
                r.deviceIndex = -1;
                device->Release();
                continue;
            }
            r.deviceFlags = (caps.flags & ds::kCapsEmulDriver) ? 1 : 6;
            // Mono is tested before stereo so that a device reporting both ends up with 2
            // channels.
            if (caps.flags & (ds::kCapsPrimaryMono | ds::kCapsSecondaryMono)) r.maxChannels = 1;
            if (caps.flags & (ds::kCapsPrimaryStereo | ds::kCapsSecondaryStereo)) r.maxChannels = 2;
            if (caps.flags & (ds::kCapsPrimary16Bit | ds::kCapsSecondary16Bit)) r.format.bits = 16;
            if (caps.flags & ds::kCapsContinuousRate) {
                r.maxRate = caps.maxSecondaryRate;
                r.minRate = caps.minSecondaryRate;
            }
            device->Release();
        }
        // Zero means the probe gave no value. A capture device, whose rates are not read above,
        // gets 11025 to 44100 and a default format rate of 44100.
        if (r.maxChannels == 0) r.maxChannels = 2;
        if (r.minRate == 0) r.minRate = 11025;
        if (r.maxRate == 0) r.maxRate = 44100;
        r.format.channels = r.maxChannels;
        r.format.rate = r.maxRate;
        if (r.format.bits == 0) r.format.bits = 16;
        r.bufferFrames = kDefaultBufferFrames;
        r.kind = capture ? kKindDsCapture : kKindDsOutput;
        if (onlyHardware && !(r.deviceFlags & kDeviceHardware)) r.deviceIndex = -1;
    }
    // Released only after the last create call, since creation points into the library. The full
    // total goes to keep, because the unfilled tail is already marked -1.
    releaseDirectSound();
    return keep(list, capture ? kKindDsCapture : kKindDsOutput, temp, total, group);
}

int32_t DsEnumerator::enumerateWave(bool input, PortList& list) {
    namespace wave = plat::wave;
    const uint32_t group = input ? kEnumWaveInput : kEnumWaveOutput;
    const wave::Dir dir = input ? wave::Dir::In : wave::Dir::Out;
    const uint32_t devices = wave::count(dir);
    if (devices == 0) return static_cast<int32_t>(group | kReasonNoDevice);
    auto* temp = new (std::nothrow) DravPortRecord[devices];
    if (!temp) return static_cast<int32_t>(group | kReasonNoMemory);
    for (uint32_t i = 0; i < devices; ++i) {
        DravPortRecord& r = temp[i];
        r = DravPortRecord{};
        // Counts as rejected until the checks below pass, so either continue leaves a record that
        // keep drops.
        r.deviceIndex = -1;
        wave::Caps caps;
        if (wave::caps(dir, i, caps) != wave::Mm::Ok) continue;
        r.driverVersion = caps.driver_version;
        // The device must offer 44.1 kHz at 16 bits in stereo or mono, as the record's format is
        // fixed to that rate and depth below.
        if (!(caps.formats & (wave::Fmt::k4S16 | wave::Fmt::k4M16))) continue;
        const uint16_t channels = caps.channels == wave::kChannelsUnknown ? 2 : caps.channels;
        r.format.rate = 44100;
        r.format.bits = 16;
        r.maxChannels = r.format.channels = channels;
        r.kind = input ? kKindWaveInput : kKindWaveOutput;
        r.deviceIndex = static_cast<int16_t>(i);
        copyName(r.deviceName, caps.name.c_str());
        r.productId = caps.pid;
        r.manufacturerId = caps.mid;
        r.deviceFlags = 0;
        r.bufferFrames = kDefaultBufferFrames;
    }
    return keep(list, input ? kKindWaveInput : kKindWaveOutput, temp, static_cast<int>(devices), group);
}

// A global block: header of lock flag, memory handle, total bytes and tag 0, then the memory.
// A tagged block: the heap, with the tag in the word just before the memory (the block starts
// 16 bytes before it, so the memory keeps the heap's alignment).
void* allocLocked(uint32_t bytes, int lock, uint32_t tag) {
    // The tag picks the allocator, and freeLocked later tells the two apart by that word alone, so
    // zero is reserved for global blocks. The memory starts zeroed either way; lock has no effect
    // on a tagged block.
    if (tag != 0) {
        auto* block = static_cast<uint8_t*>(std::calloc(1, std::size_t(bytes) + 16));
        if (!block) return nullptr;
        std::memcpy(block + 12, &tag, 4);
        return block + 16;
    }
    const std::size_t total = std::size_t(bytes) + 16;
    const plat::mem::MemRef handle = plat::mem::alloc(plat::mem::Movable | plat::mem::ZeroInit | plat::mem::Shared, total);
    if (!handle) return nullptr;
    auto* block = static_cast<uint32_t*>(plat::mem::lock(handle));
    if (!block) {
        plat::mem::free(handle);
        return nullptr;
    }
    // A refused page lock still leaves a usable block; the flag says whether to undo it.
    const bool pinned = lock != 0 && plat::mem::lock_pages(block, total);
    block[0] = pinned ? 1 : 0;
    block[1] = handle.v;
    // The size includes the header, because unlock_pages must be given the same range that
    // lock_pages got.
    block[2] = static_cast<uint32_t>(total);
    block[3] = 0;
    return block + 4;
}

// Takes only pointers returned by allocLocked, since the words before the memory decide how it is
// freed; null is ignored.
void freeLocked(void* memory) {
    if (!memory) return;
    auto* words = static_cast<uint32_t*>(memory);
    if (words[-1] == 0) {
        uint32_t* block = words - 4;
        // The handle is copied out of the header first, because the block must not be read once it
        // is unlocked.
        const plat::mem::MemRef handle{block[1]};
        if (block[0]) plat::mem::unlock_pages(block, block[2]);
        while (plat::mem::unlock(handle)) {
        }
        plat::mem::free(handle);
        return;
    }
    std::free(static_cast<uint8_t*>(memory) - 16);
}

// Tag 1 is plain PCM, which needs no extra bytes. For 16-bit stereo at 44100, blockAlign is 16 / 8
// * 2 = 4 and avgBytesPerSec is 176400.
void makeWaveFormat(ds::WaveFormatEx& out, const PortFormat& format) {
    out.formatTag = 1;
    out.channels = format.channels;
    out.samplesPerSec = format.rate;
    out.bitsPerSample = format.bits;
    out.blockAlign = static_cast<uint16_t>(format.bits / 8 * format.channels);
    out.avgBytesPerSec = format.rate * out.blockAlign;
    out.extraSize = 0;
}

// Returns 0 for a match, otherwise the number of the first check that failed. DirectSound records
// built above keep default product and manufacturer ids, so among themselves the device id and
// name decide; wave records keep the default device id and rest on the other checks.
int compareRecords(const DravPortRecord& a, const DravPortRecord& b) {
    if (a.productId != b.productId || a.manufacturerId != b.manufacturerId) return 1;
    if (!(a.deviceId == b.deviceId)) return 2;
    if (std::strncmp(a.deviceName, b.deviceName, sizeof a.deviceName) != 0) return 3;
    return 0;
}

void cutDeviceName(char* name) {
    // Cuts in place at the first bracket and keeps a space before it: "Line In [2]" becomes "Line
    // In ".
    if (char* bracket = std::strchr(name, '[')) *bracket = '\0';
}

void channelNameText(const DravPort* port, char* text, int n, int capacity) {
    if (!text || capacity <= 0) return;
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, " - %d", n);
    const int suffixLength = static_cast<int>(std::strlen(suffix));
    std::string name;
    if (!port) {
        name = "Emulated Port";
    } else {
        const char* alias = port->aliasName;
        // The bounded length copes with an alias that fills its array without a terminator.
        const int aliasLength = static_cast<int>(strnlen(alias, sizeof port->aliasName));
        if (aliasLength + suffixLength > capacity - 1) {
            // The alias is shortened so that the number survives. With capacity 32 and " - 1", 24
            // characters stay, and the dots and suffix bring the text to 31, leaving one for the
            // terminator.
            const int keep = capacity - 4 - suffixLength;
            name.assign(alias, keep > 0 ? keep : 0);
            name += "...";
        } else {
            name.assign(alias, aliasLength);
        }
    }
    name += suffix;
    std::snprintf(text, capacity, "%s", name.c_str());
}

}  // namespace dravdx
