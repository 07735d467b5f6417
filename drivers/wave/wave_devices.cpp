/*
 * Turns the system's wave devices into lists of port records and works on those records and their
 * display texts. enumerateWaveDevices empties the list, gathers the usable devices and hands the
 * list an array of records that it owns until freePortList. Capabilities are not part of that
 * walk: probeCapabilities asks the device of one record later, through queryWaveFormat.
 * chooseSyncReference goes by the active flags, so changes by ensureActivePort and
 * limitActivePorts have to come before it. The functions take no lock on the lists they change.
 */
#include "drivers/wave/wave_devices.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/base/module.h"
#include "platform/gfx/text.h"
#include "platform/media/wave/wave.h"
#include "platform/win/dialogs/message_box.h"

namespace {

namespace wave = plat::wave;

constexpr int32_t kDefaultFrames44100 = 5512;   // 125 ms at 44.1 kHz

// trunc(frames x rate / 44100), rounded up to the next even number.
int32_t scaledEven(int32_t frames, uint32_t rate) {
    // The product is formed in 64 bits because 16384 frames x 192000 already passes the signed
    // 32-bit range. 5512 frames at 48000 Hz truncate to 5999 and become 6000; at 22050 Hz they
    // give 2756, which is even already.
    int64_t v = static_cast<int64_t>(frames) * rate / 44100;
    if (v & 1) ++v;
    return static_cast<int32_t>(v);
}

// Names longer than 63 bytes are cut. The terminator is written in every case, and the strstr in
// needsFourChannelQuirk depends on it.
void copyName(char (&to)[64], const std::string& from) {
    const size_t n = std::min(from.size(), sizeof to - 1);
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

// Four-channel mode of the one card that needs its maker's library for it.
bool needsFourChannelQuirk(const WavePortSettings& r) {
    return r.manufacturerId == 24 && r.productId == 54 && std::strstr(r.deviceName, "VSC") != nullptr;
}

// A library that cannot be loaded is reported to the user, while one without the entry is passed
// over silently. Nothing goes back to the caller, which sets four channels either way.
void setFourChannelMode() {
    const std::string folder = plat::system_folder();
    plat::ModuleRef lib;
    if (!folder.empty()) lib = plat::load_module(folder + "vscapi.dll");
    if (!lib) {
        plat::win::message_box(plat::win::WinId{}, "Set4chMode failed!", "DRAV MME", plat::win::Mb::Ok);
        return;
    }
    if (auto* set = reinterpret_cast<int (*)()>(plat::module_symbol(lib, "Set4chMode"))) set();
    plat::free_module(lib);
}

}  // namespace

int32_t defaultBufferFrames(uint32_t rate) { return scaledEven(kDefaultFrames44100, rate); }

// Zero lies below the minimum, so a cleared table gets a default at every rate. The count is
// capped at kRateCount: a caller may pass kRateEntries and the spare entry stays untouched.
int defaultBufferSizes(int32_t sizes[kRateEntries], int count) {
    for (int i = 0; i < std::min(count, kRateCount); ++i)
        if (sizes[i] < kMinBufferFrames || sizes[i] > kMaxBufferFrames)
            sizes[i] = defaultBufferFrames(kRateTable[i]);
    return 0;
}

// The results are not held to 512..16384 here; defaultBufferSizes is what replaces sizes outside
// that range.
int scaleBufferSizes(int32_t sizes[kRateEntries], int count, int32_t frames44100) {
    for (int i = 0; i < std::min(count, kRateCount); ++i) sizes[i] = scaledEven(frames44100, kRateTable[i]);
    return 0;
}

// An unknown rate answers the same 0 as the first rate of the table.
uint16_t rateIndex(uint32_t rate) {
    const int slot = rateSlot(static_cast<int32_t>(rate));
    return slot < 0 ? 0 : static_cast<uint16_t>(slot);
}

// Pointer and count are cleared together, so a second call finds nothing to delete.
void freePortList(PortList& list) {
    delete[] list.records;
    list = PortList{};
}

int queryWaveFormat(int deviceId, uint16_t direction, const WaveFormat* format) {
    // Id -1, a record without a device, is refused before the cast below would make it a huge
    // unsigned number.
    if (!format || deviceId < 0) return -1;
    wave::Dir dir;
    if (direction & kDirInput) dir = wave::Dir::In;
    else if (direction & kDirOutput) dir = wave::Dir::Out;
    else return -1;
    const wave::Format f = wave::pcm_format(format->channels, format->sampleRate, format->bitsPerSample);
    return wave::Device::query(dir, static_cast<uint32_t>(deviceId), f) == wave::Mm::Ok ? 0 : -1;
}

void probeCapabilities(WavePortSettings& record) {
    // Works on a copy: the record keeps its own rate and width, and its channel count applies to
    // every question. A device that takes 16 and 24 but not 32 bits at a rate ends with mask 1 | 2
    // = 3 there.
    WaveFormat f = record.format;
    for (int i = 0; i < kRateCount; ++i) {
        RateWidths& entry = record.capabilities[i];
        entry.widthMask = 0;
        entry.rate = kRateTable[i];
        f.sampleRate = kRateTable[i];
        const std::pair<uint16_t, uint16_t> widths[] = {{16, kWidth16}, {24, kWidth24}, {32, kWidth32}};
        for (auto [bits, bit] : widths) {
            f.bitsPerSample = bits;
            if (queryWaveFormat(record.waveDeviceId, record.directionFlags, &f) == 0) entry.widthMask |= bit;
            else entry.widthMask &= static_cast<uint16_t>(~bit);
        }
    }
    // Rate -1 closes the table; a walk like the one in WavePort::format stops there.
    record.capabilities[kRateCount] = RateWidths{0, kRateTerminator};
}

int enumerateWaveDevices(uint16_t direction, PortList& list) {
    const bool input = (direction & kDirInput) != 0;
    const wave::Dir dir = input ? wave::Dir::In : wave::Dir::Out;
    const uint32_t op = input ? kOpEnumerateInputs : kOpEnumerateOutputs;
    // Emptied before anything can fail, so an error answer leaves an empty list and not the old
    // one.
    freePortList(list);
    const uint32_t reported = wave::count(dir);
    if (reported == 0) return enumerationError(op, kReasonNoDevice);
    const int looked = static_cast<int>(std::min<uint32_t>(reported, kMaxWaveDevices));

    // How many devices qualify is known after the walk, so records are built in a temporary array
    // and copied later into one of the exact size.
    std::unique_ptr<WavePortSettings[]> found(new (std::nothrow) WavePortSettings[looked]());
    if (!found) return enumerationError(op, kReasonNoMemory);
    int qualifying = 0;
    for (int i = 0; i < looked; ++i) {
        WavePortSettings& r = found[i];
        r = emptyPortRecord();
        wave::Caps caps;
        if (wave::caps(dir, static_cast<uint32_t>(i), caps) != wave::Mm::Ok ||
            !(caps.formats & (wave::Fmt::k4S16 | wave::Fmt::k4M16)))
            continue;   // keeps device id -1
        const uint16_t channels = caps.channels == wave::kChannelsUnknown ? 2 : caps.channels;
        r.driverVersion = caps.driver_version;
        r.format.sampleRate = 44100;
        r.format.bitsPerSample = 16;
        r.deviceChannels = r.format.channels = r.channelsInUse = channels;
        r.directionFlags = input ? kDirInput : kDirOutput;
        // The id is the system's device number, not the place in the list. If device 1 of three
        // does not qualify, the list holds two records with ids 0 and 2.
        r.waveDeviceId = static_cast<int16_t>(i);
        copyName(r.deviceName, caps.name);
        r.productId = caps.pid;
        r.manufacturerId = caps.mid;
        r.portKind = 0;
        std::fill(std::begin(r.bufferFrames), std::end(r.bufferFrames), 0);
        defaultBufferSizes(r.bufferFrames, kRateEntries);
        if (!input && needsFourChannelQuirk(r)) {
            setFourChannelMode();
            r.deviceChannels = r.format.channels = r.channelsInUse = 4;
        }
        ++qualifying;
    }
    if (qualifying == 0) return enumerationError(op, kReasonNoDevice);

    auto* records = new (std::nothrow) WavePortSettings[qualifying]();
    if (!records) return enumerationError(op, kReasonNoMemory);
    int n = 0;
    for (int i = 0; i < looked; ++i)
        if (found[i].waveDeviceId >= 0) records[n++] = found[i];
    list.records = records;
    list.modified = 0;
    list.reserved = 0;
    list.direction = input ? kDirInput : kDirOutput;
    list.count = static_cast<uint16_t>(n);
    // Keeps the system's own count: with 70 devices this is 70 although 64 were looked at. Counts
    // above 65535 stop there instead of wrapping.
    list.devicesReported = static_cast<uint16_t>(std::min<uint32_t>(reported, 0xFFFF));
    return n;
}

// The first difference decides, so answer 3 also tells that ids and name agree. The bounded
// compare copes with a name that fills its field without a terminator.
int comparePortIdentity(const WavePortSettings& stored, const WavePortSettings& record) {
    if (stored.productId != record.productId || stored.manufacturerId != record.manufacturerId) return 1;
    if (std::strncmp(stored.deviceName, record.deviceName, sizeof stored.deviceName) != 0) return 2;
    if (stored.channelsInUse != record.channelsInUse) return 3;
    return 0;
}

int ensureActivePort(PortList& list, bool ensure) {
    int active = 0;
    for (uint16_t i = 0; list.records && i < list.count; ++i) active += list.records[i].active ? 1 : 0;
    if (active == 0 && ensure && list.records && list.count > 0) {
        list.records[0].active = 1;
        return 1;
    }
    return active;
}

void chooseSyncReference(int32_t& options, PortList& inputs, PortList& outputs) {
    PortList& chosen = (options & kOptInputsReference) ? inputs : outputs;
    uint16_t direction = 0;
    for (uint16_t i = 0; chosen.records && i < chosen.count; ++i) {
        if (!chosen.records[i].active) continue;
        chosen.records[i].syncReference = 1;
        direction = chosen.direction;
        break;
    }
    // Direction is still 0 when the reference list had no active port. The outputs take over then,
    // even if inputs were asked for, and the option bit below follows.
    if (!direction) {
        for (uint16_t i = 0; outputs.records && i < outputs.count; ++i)
            if (outputs.records[i].active) outputs.records[i].syncReference = 1;
        direction = kDirOutput;
    }
    if (direction & kDirInput) options |= kOptInputsReference;
    else options &= ~kOptInputsReference;
}

int limitActivePorts(PortList* list) {
    if (!list || !list->records) return -1;
    if (list->count == 0) return -2;
    int active = 0;
    for (int i = 0; i < list->count; ++i) {
        if (!list->records[i].active) continue;
        // Exactly 32 active ports also answer 1, although nothing had to be switched off.
        if (++active == kMaxActivePorts) {
            for (int j = i + 1; j < list->count; ++j) list->records[j].active = 0;
            return 1;
        }
    }
    return 0;
}

void portChannelName(const WavePortSettings* port, char* text, int channel, int size) {
    if (!text || size <= 0) return;
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, " - %d", channel);
    const int suffixLength = static_cast<int>(std::strlen(suffix));
    std::string name;
    if (!port) {
        name = std::string("Emulated Port") + suffix;
    } else {
        std::string alias(port->aliasName, strnlen(port->aliasName, sizeof port->aliasName));
        if (static_cast<int>(alias.size()) + suffixLength > size - 1) {
            // The 4 covers the three dots and the terminator. With size 16 and channel 1 the
            // suffix takes 4 characters, so 8 of "Studio Monitors" stay and "Studio M... - 1"
            // fills the 15 usable bytes.
            const int keep = std::max(0, size - 4 - suffixLength);
            alias = alias.substr(0, static_cast<size_t>(keep)) + "...";
        }
        name = alias + suffix;
    }
    // The buffer bounds the text whatever the size: a very small one gets what fits.
    const size_t n = std::min(name.size(), static_cast<size_t>(size - 1));
    std::memcpy(text, name.data(), n);
    text[n] = '\0';
}

void moduleVersion(const std::string& file, std::string& text, uint32_t& high, uint32_t& low) {
    // Cleared first, so a file without a version record leaves no old values behind. A record
    // without translations still delivers the two numbers.
    text.clear();
    high = low = 0;
    plat::VersionRecord record;
    if (plat::VersionRecord::read(file, &record) != plat::ModuleStatus::Ok) return;
    high = record.fixed().file_ms;
    low = record.fixed().file_ls;
    if (record.translations().empty()) return;
    const plat::Translation& t = record.translations().front();
    char key[64];
    // Both parts need their leading zeros: language 0x0409 with code page 0x04B0 gives the block
    // name 040904b0.
    std::snprintf(key, sizeof key, "\\StringFileInfo\\%04x%04x\\FileVersion", t.language, t.code_page);
    if (const std::string* version = record.text(key)) text = *version;
}

// Text that is null or cannot be measured counts as having no height. In a rectangle 20 high, text
// 13 high leaves 7 and starts at 3; unmeasured text starts at 10.
int textTopOffset(plat::gfx::DcId dc, const plat::gfx::Rect& rect, const char* text) {
    plat::gfx::Size extent;
    if (!text || !plat::gfx::text_extent(dc, text, &extent)) extent.cy = 0;
    const int room = rect.height() - extent.cy;
    return room > 0 ? room / 2 : 0;
}
