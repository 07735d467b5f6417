#pragma once
// The wave devices as the driver's ports: every device that can play (or record) 44.1 kHz
// 16-bit audio becomes one record of a port list, with its identity, its channels, its
// buffer sizes per sample rate and the sample widths it accepts at each rate. The settings
// store reads and writes the persistent fields of these records, the setup dialog edits
// them, and the core opens a port from each active one.
//
// Sample rates are indexed by their place in kRateTable; every per-rate array has one entry
// more than the table (the spare or terminator entry).

#include <cstdint>
#include <memory>
#include <string>

#include "platform/gfx/types.h"

inline constexpr int kRateCount = 8;
inline constexpr int kRateEntries = kRateCount + 1;
inline constexpr uint32_t kRateTable[kRateEntries] = {11025, 22050, 32000, 44100,
                                                      48000, 64000, 88200, 96000, 0};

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

// The format of one port, as the engine interface passes it (12 bytes).
struct WaveFormat {
    uint16_t channels = 0;
    uint16_t reserved0 = 0;
    uint32_t sampleRate = 0;      // Hz
    uint16_t bitsPerSample = 0;   // 16, 24 or 32
    uint16_t reserved1 = 0;
};
static_assert(sizeof(WaveFormat) == 12);

// One entry of a capability table: the widths a device accepted at one rate.
struct RateWidths {
    uint16_t widthMask = 0;   // kWidth16 | kWidth24 | kWidth32
    uint32_t rate = 0;        // Hz; 0xFFFFFFFF (-1) in the terminator entry
};

inline constexpr uint32_t kRateTerminator = 0xFFFFFFFF;

// One port: a wave device of one direction.
struct WavePortSettings {
    char deviceName[64] = {};        // the device's product name
    char aliasName[64] = {};         // "Alias Name"; the device name when none is stored
    int16_t waveDeviceId = -1;       // index among the host's devices; -1: no device present
    uint32_t driverVersion = 0;
    uint16_t productId = 0;
    uint16_t manufacturerId = 0;
    uint16_t direction = 0;          // kDirInput or kDirOutput
    uint16_t deviceChannels = 0;     // 2 when the device reports 0xFFFF
    uint16_t channelsInUse = 0;      // "Audio Channel": 2 up to the device channels
    uint16_t active = 0;             // "Status"
    uint16_t syncReference = 0;      // nonzero on the one port that gives the position
    uint16_t reserved = 0;
    WaveFormat format;
    uint16_t bufferCount = 0;                 // "Audio Buffer", 3..16
    int32_t framesPerBuffer[kRateEntries] = {};  // "Buffersize [Sample]", 512..16384 per rate
    int32_t latencyOffset = 0;                // "Latency", frames
    uint16_t matched = 0;                     // used while a preset is applied
    char keyName[16] = {};                    // "MME_0003"
    uint16_t keyNumber = 0;
    uint16_t portKind = 0;                    // 0 a wave device; nonzero: a DirectSound port
    uint16_t position = 0;                    // of the record in its list
    RateWidths capabilities[kRateEntries] = {};
};

// One direction's list of ports.
struct PortList {
    int16_t modified = 0;
    uint16_t direction = 0;          // kDirInput or kDirOutput
    uint16_t count = 0;              // records
    uint16_t reportedDevices = 0;    // devices the host reported
    uint32_t reserved = 0;
    std::unique_ptr<WavePortSettings[]> records;
};

// Failure codes of the driver's wave functions: 0xFE, the operation byte, the reason.
constexpr int32_t waveError(uint32_t operation, uint32_t reason) {
    return static_cast<int32_t>(0xFE000000u | (operation & 0xFF) << 16 | (reason & 0xFFFF));
}
inline constexpr uint32_t kOpEnumerateInputs = 0xB3;
inline constexpr uint32_t kOpEnumerateOutputs = 0xB4;
inline constexpr uint32_t kReasonNoMemory = 0x01;
inline constexpr uint32_t kReasonNoDevice = 0x600;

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
// "<alias> - <channel>" into text (size bytes with the terminator), the alias shortened with
// "..." when it does not fit; "Emulated Port - <channel>" without a port.
void portChannelName(const WavePortSettings* port, char* text, int channel, int size);
// The file's version: the fixed file version's high and low words and the "FileVersion" text
// of its first translation; empty and 0 when the file has no version record.
void moduleVersion(const std::string& file, std::string& text, uint32_t& high, uint32_t& low);
// Half the room above a text centred vertically in the rectangle (0 when it does not fit).
int textTopOffset(plat::gfx::DcId dc, const plat::gfx::Rect& rect, const char* text);
