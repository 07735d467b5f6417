#pragma once
// The wave devices as the driver's ports (records of port_settings.h): every device that can play (or record) 44.1 kHz
// 16-bit audio becomes one record of a port list, with its identity, its channels, its
// buffer sizes per sample rate and the sample widths it accepts at each rate. The settings
// store reads and writes the persistent fields of these records, the setup dialog edits
// them, and the core opens a port from each active one.
//
// Sample rates are indexed by their place in kRateTable; every per-rate array has one entry
// more than the table (the spare or terminator entry).

#include <cstdint>
#include <string>

#include "drivers/common/port_settings.h"
#include "drivers/common/wave_engine.h"
#include "platform/gfx/types.h"

inline constexpr int kRateEntries = kRateCount + 1;

inline constexpr int32_t kMinBufferFrames = 512;
inline constexpr int32_t kMaxBufferFrames = 16384;
inline constexpr int kMaxWaveDevices = 64;     // devices looked at per direction
inline constexpr int kMaxActivePorts = 32;     // the core's port masks are 32 bits

// Direction flags of records and lists.
inline constexpr uint16_t kDirInput = 1;
inline constexpr uint16_t kDirOutput = 2;

// Width mask bits of the capability and format tables.
inline constexpr uint16_t kWidth16 = 1;
inline constexpr uint16_t kWidth24 = 2;
inline constexpr uint16_t kWidth32 = 4;

inline constexpr int32_t kRateTerminator = -1;

// Failure codes of the enumeration: waveError of the engine interface, as an int.
inline constexpr uint32_t kOpEnumerateInputs = 0xB3;
inline constexpr uint32_t kOpEnumerateOutputs = 0xB4;
inline constexpr uint32_t kReasonNoDevice = 0x600;
constexpr int32_t enumerationError(uint32_t operation, uint32_t reason) {
    return static_cast<int32_t>(waveError(operation, reason));
}

// A record as a fresh one: every field zero, no device.
inline WavePortSettings emptyPortRecord() {
    WavePortSettings r{};
    r.waveDeviceId = -1;
    return r;
}
// Frees the list's records and empties it.
void freePortList(PortList& list);

// A port list that starts empty and frees its records when it goes.
struct OwnedPortList : PortList {
    OwnedPortList() : PortList{} {}
    ~OwnedPortList() { freePortList(*this); }
    OwnedPortList(const OwnedPortList&) = delete;
    OwnedPortList& operator=(const OwnedPortList&) = delete;
};

// Lists the input devices (direction bit 0 set) or the output devices into the list, which
// is emptied first. The number of records, or waveError(0xB3 / 0xB4, reason).
int enumerateWaveDevices(uint16_t direction, PortList& list);
// Every entry outside 512..16384 (of the first `count` rates) takes its rate's default.
int defaultBufferSizes(int32_t sizes[kRateEntries], int count);
// Every rate's entry (of the first `count`) from a size at 44100 Hz.
int scaleBufferSizes(int32_t sizes[kRateEntries], int count, int32_t frames44100);
// The rate's place in the rate table; 0 when it is not there.
uint16_t rateIndex(uint32_t rate);
// The default frames per buffer at a rate: 5512 frames at 44.1 kHz, scaled.
int32_t defaultBufferFrames(uint32_t rate);
// Fills the record's capability table by asking its device at each rate and width.
void probeCapabilities(WavePortSettings& record);
// Whether the device would open with the format: 0 accepted, -1 refused.
int queryWaveFormat(int deviceId, uint16_t direction, const WaveFormat* format);
// 1 ids differ, 2 device names differ, 3 channels in use differ, 0 the same port.
int comparePortIdentity(const WavePortSettings& stored, const WavePortSettings& record);
// With 32 active records, every record after the 32nd active one is made inactive: 1.
// Otherwise 0; -1 for no list, -2 for an empty one.
int limitActivePorts(PortList* list);
// The number of active ports; with `ensure`, a non-empty list without one gets its first port
// made active (answer 1).
int ensureActivePort(PortList& list, bool ensure);
// Marks the first active port of the reference direction (inputs with kOptInputsReference,
// else outputs) as the sync reference; without one every active output port. The option's
// reference bit follows the direction taken. Marks set earlier stay.
void chooseSyncReference(int32_t& options, PortList& inputs, PortList& outputs);
// "<alias> - <channel>" into text (size bytes with the terminator), the alias shortened with
// "..." when it does not fit; "Emulated Port - <channel>" without a port.
void portChannelName(const WavePortSettings* port, char* text, int channel, int size);
// The file's version: the fixed file version's high and low words and the "FileVersion" text
// of its first translation; empty and 0 when the file has no version record.
void moduleVersion(const std::string& file, std::string& text, uint32_t& high, uint32_t& low);
// Half the room above a text centred vertically in the rectangle (0 when it does not fit).
int textTopOffset(plat::gfx::DcId dc, const plat::gfx::Rect& rect, const char* text);
