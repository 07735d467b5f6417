#pragma once
// The DRAV low-latency driver model: the interface a driver object serves, the records that
// cross it, its result codes, and the callbacks the driver makes on its own buffer-switch
// thread.
//
// A host creates the object in-process by the driver's class id, asking at once for the
// interface with that same id (no other id names DravDriver), calls initialise, queries
// channels, sizes, rates and latencies, hands over DravBufferInfo entries and a DravCallbacks
// record in allocateBuffers, and starts streaming. The driver then calls bufferHalfReady with
// half 0, 1, 0, 1 ... once per buffer half on its buffer-switch thread. stopStreaming and
// releaseBuffers wait for that thread, so a host never calls them from inside a callback.
//
// Records without pointers keep their exact byte layout; DravBufferInfo holds two pointers of
// the natural width. Operations never throw.

#include <cstddef>
#include <cstdint>

#include "platform/com/unknown.h"

using DravResult = int32_t;

inline constexpr DravResult DRAV_OK = 0;
inline constexpr DravResult DRAV_NOT_OPEN = -1000;          // not open, or no driver loaded
inline constexpr DravResult DRAV_INVALID_PARAMETER = -998;  // bad channel, unknown clock source
inline constexpr DravResult DRAV_NOT_POSSIBLE = -997;       // not possible in the present state
inline constexpr DravResult DRAV_RATE_REFUSED = -995;
inline constexpr DravResult DRAV_NO_MEMORY = -994;
inline constexpr int32_t DRAV_EXTENDED_SUCCESS = 0x3F4847A0;  // only extendedCall answers it

// Sample codes that hosts accept; all others make the channel unused.
enum DravSampleType : int32_t {
    DravInt16MSB = 0,
    DravInt24MSB = 1,
    DravInt32MSB = 2,
    DravInt32MSB16 = 8,
    DravInt32MSB18 = 9,
    DravInt32MSB20 = 10,
    DravInt32MSB24 = 11,
    DravInt16LSB = 16,
    DravInt24LSB = 17,
    DravInt32LSB = 18,
    DravFloat32LSB = 19,
    DravInt32LSB16 = 24,
    DravInt32LSB18 = 25,
    DravInt32LSB20 = 26,
    DravInt32LSB24 = 27,
};

// Selectors of DravCallbacks::driverMessage.
enum DravMessageSelector : int32_t {
    DRAV_MSG_SUPPORTED = 1,       // is the selector in value supported?
    DRAV_MSG_HOST_VERSION = 2,
    DRAV_MSG_RESET_REQUEST = 3,   // the setup changed: close and reopen the driver
    DRAV_MSG_RESYNC = 5,          // the driver restarted its devices
    DRAV_MSG_LATENCIES_CHANGED = 6,
    DRAV_MSG_SUPPORTS_TIMED = 7,  // does the host take bufferHalfReadyTimed?
    DRAV_MSG_SUPPORTS_TIME_CODE = 8,
};
// Private selectors sent only to the driver's own self-test host.
inline constexpr int32_t DRAV_MSG_TEST_TIME_OVER = int32_t(0x80010812);
inline constexpr int32_t DRAV_MSG_DEVICE_LOST = int32_t(0x80010813);  // value: dir bit 16/17 + port

// Selectors of extendedCall.
enum DravExtendedSelector : int32_t {
    DRAV_EXT_TIME_CODE_START = 1,
    DRAV_EXT_TIME_CODE_STOP = 2,
    DRAV_EXT_INPUT_MONITOR = 3,  // argument: DravInputMonitor*
};

struct DravBufferInfo {
    int32_t isInput;   // 1 input channel, 0 output (host)
    int32_t channel;   // within its direction, from 0 (host)
    void* halves[2];   // start of half 0 and half 1 (driver)
};

struct DravChannelInfo {
    int32_t channel;   // in; negative is refused
    int32_t isInput;   // in
    int32_t isActive;  // out
    int32_t group;     // out
    int32_t type;      // out: DravSampleType
    char name[32];     // out
};
static_assert(sizeof(DravChannelInfo) == 52);

struct DravClockSource {
    int32_t index;
    int32_t reserved[2];  // read by nobody; written 0
    int32_t isCurrent;
    char name[32];
};
static_assert(sizeof(DravClockSource) == 48);

struct DravTimeCode {
    uint8_t unread[8];
    uint32_t positionHigh;  // time-code position in samples
    uint32_t positionLow;
    uint32_t flags;         // 0x1 valid, 0x2 new position, 0x10 counts toward loss detection
    uint8_t reserved[44];
};

struct DravTimeInfo {
    uint8_t unread1[24];
    uint32_t timeStampHigh;  // ns
    uint32_t timeStampLow;
    uint32_t positionHigh;   // frames
    uint32_t positionLow;
    uint8_t unread2[24];
    DravTimeCode timeCode;
};
static_assert(offsetof(DravTimeInfo, timeStampHigh) == 24 && offsetof(DravTimeInfo, timeCode) == 64);

struct DravInputMonitor {
    int32_t input;
    int32_t output;
    int32_t gain;
    int32_t on;
    int32_t pan;
};
static_assert(sizeof(DravInputMonitor) == 20);

struct DravCallbacks {
    void (*bufferHalfReady)(int32_t half, int32_t direct);
    void (*rateChanged)(double rate);
    int32_t (*driverMessage)(int32_t selector, int32_t value, void* message, double* option);
    DravTimeInfo* (*bufferHalfReadyTimed)(DravTimeInfo* time, int32_t half, int32_t direct);
};

// The interface; its table holds IUnknown's three operations, then these 21 in this order.
struct DravDriver : plat::com::IUnknown {
    virtual int32_t initialise(uint32_t window) = 0;            // nonzero: open and usable
    virtual void readDriverName(char* name) = 0;                // 32 bytes
    virtual int32_t driverVersion() = 0;
    virtual void readErrorText(char* text) = 0;                 // 124 bytes
    virtual DravResult startStreaming() = 0;
    virtual DravResult stopStreaming() = 0;
    virtual DravResult countChannels(int32_t* inputs, int32_t* outputs) = 0;
    virtual DravResult readLatencies(int32_t* input, int32_t* output) = 0;
    virtual DravResult readBufferSizes(int32_t* minimum, int32_t* maximum, int32_t* preferred,
                                       int32_t* granularity) = 0;
    virtual DravResult supportsSampleRate(double rate) = 0;
    virtual DravResult readSampleRate(double* rate) = 0;
    virtual DravResult changeSampleRate(double rate) = 0;
    virtual DravResult listClockSources(DravClockSource* list, int32_t* count) = 0;
    virtual DravResult selectClockSource(int32_t index) = 0;
    virtual DravResult readSamplePosition(int32_t position[2], int32_t timeStamp[2]) = 0;
    virtual DravResult describeChannel(DravChannelInfo* info) = 0;
    virtual DravResult allocateBuffers(DravBufferInfo* infos, int32_t count, int32_t frames,
                                       DravCallbacks* callbacks) = 0;
    virtual DravResult releaseBuffers() = 0;
    virtual DravResult openSetupPanel() = 0;
    virtual int32_t extendedCall(int32_t selector, void* argument) = 0;
    virtual DravResult signalOutputReady() = 0;

protected:
    ~DravDriver() = default;
};

// Bytes that a driver name and an error text may take, terminator included.
inline constexpr int kDravNameBytes = 32;
inline constexpr int kDravErrorTextBytes = 124;
