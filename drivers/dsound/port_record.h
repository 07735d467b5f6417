#pragma once
// The DirectSound driver's description of one device in one direction, the list of one
// kind's records, and the port format record.

#include <cstdint>

#include "platform/com/guid.h"

namespace dravdx {

// Port kind word.
inline constexpr uint16_t kKindInput = 0x1;
inline constexpr uint16_t kKindOutput = 0x2;
inline constexpr uint16_t kKindDirectSound = 0x8000;
inline constexpr uint16_t kKindDsCapture = 0x8001;
inline constexpr uint16_t kKindDsOutput = 0x8002;
inline constexpr uint16_t kKindWaveInput = 0x1;
inline constexpr uint16_t kKindWaveOutput = 0x2;

// Device flags.
inline constexpr uint16_t kDeviceEmulated = 0x1;
inline constexpr uint16_t kDeviceHardware = 0x2;
inline constexpr uint16_t kDeviceOwnBuffers = 0x4;   // a real driver: buffer frames from the settings

inline constexpr uint32_t kDefaultBufferFrames = 3000;
inline constexpr uint32_t kMinBufferFrames = 512;
inline constexpr uint32_t kMaxBufferFrames = 16384;
inline constexpr int kMaxListRecords = 32;

struct PortFormat {
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t bits = 0;
    friend bool operator==(const PortFormat&, const PortFormat&) = default;
};

struct DravPortRecord {
    uint16_t usedMark;
    char subkeyName[16];       // "DS_0000" / "MME_0000"
    uint16_t testFlag;
    int16_t deviceIndex;       // -1: not usable
    uint32_t driverVersion;
    uint16_t productId;
    uint16_t manufacturerId;
    plat::com::Guid deviceId;
    char aliasName[64];
    char deviceName[64];
    uint16_t syncReference;
    uint16_t kind;
    uint16_t deviceFlags;
    uint16_t maxChannels;
    uint16_t channelsInUse;
    uint32_t maxRate;
    uint32_t minRate;
    uint16_t active;
    PortFormat format;
    uint16_t bufferCount;
    uint32_t bufferFrames;
    int32_t latencyOffset;
};

struct PortList {
    uint16_t inUse = 0;
    uint16_t kind = 0;
    uint16_t count = 0;
    DravPortRecord* records = nullptr;   // owned by the list (new[])

    PortList() = default;
    PortList(const PortList&) = delete;
    PortList& operator=(const PortList&) = delete;
    ~PortList() { clear(); }
    void clear() {
        delete[] records;
        records = nullptr;
        count = 0;
    }
};

}  // namespace dravdx
