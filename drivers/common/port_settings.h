#pragma once
// The record of one wave port (one device of one direction) and the list of one direction's
// ports, as the settings store, the setup dialogs and the driver core share them. The
// operations on them (enumeration, probing, identity) live with the wave driver's devices.

#include <cstdint>

// Rates of the per-rate tables, in this order; per-rate arrays have one spare entry more.
inline constexpr int kRateCount = 8;
inline constexpr int32_t kRateTable[kRateCount + 1] = {11025, 22050, 32000, 44100, 48000,
                                                       64000, 88200, 96000, 0};

// Slot of `rate` in kRateTable, -1 when it is none of the eight.
inline int rateSlot(int32_t rate) {
    for (int i = 0; i < kRateCount; ++i)
        if (kRateTable[i] == rate) return i;
    return -1;
}

struct WaveFormat {
    uint16_t channels;
    uint16_t reserved1;
    uint32_t sampleRate;     // Hz
    uint16_t bitsPerSample;  // 16, 24 or 32
    uint16_t reserved2;
};
static_assert(sizeof(WaveFormat) == 12);

// One entry of a rate/width table: width bits 1 = 16, 2 = 24, 4 = 32 bits; rate -1 ends it.
struct RateWidths {
    uint16_t widthMask;
    int32_t rate;
};

struct WavePortSettings {
    char deviceName[64];
    char aliasName[64];           // "Alias Name"; the device name when none is stored
    int16_t waveDeviceId;         // index among the direction's devices, -1 when absent
    uint32_t driverVersion;
    uint16_t productId;
    uint16_t manufacturerId;
    uint16_t directionFlags;      // 1 input, 2 output
    uint16_t deviceChannels;
    uint16_t channelsInUse;       // "Audio Channel"
    uint16_t active;              // "Status"
    uint16_t syncReference;
    uint16_t reserved;
    WaveFormat format;
    uint16_t bufferCount;         // "Audio Buffer", 3..16
    int32_t bufferFrames[kRateCount + 1];  // "Buffersize [Sample]" per rate, 512..16384
    int32_t latencyOffset;        // "Latency", frames
    uint16_t matched;
    char keyName[16];             // "MME_0003"
    uint16_t keyNumber;
    uint16_t portKind;            // 0 wave device
    uint16_t listPosition;
    RateWidths capabilities[kRateCount + 1];
};

struct PortList {
    int16_t modified;
    uint16_t direction;           // 1 inputs, 2 outputs
    uint16_t count;               // records
    uint16_t devicesReported;
    uint32_t reserved;
    WavePortSettings* records;    // owned by the list
};
