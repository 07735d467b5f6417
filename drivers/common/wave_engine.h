#pragma once
// The wave engine interface: nine flat entries through which the driver core reaches the wave
// devices, the records it shares with the engine, the engine's result codes, and the core's
// record of one port (WavePortDescriptor) with the copy between a wave buffer and the
// channel buffers of one half.
//
// The core holds the entries as a WaveEngine table, so the wave driver's own engine, the
// forwarding engine of the older build and a test engine are interchangeable.
//
// Threads: WE_queueBuffers and the copy run on the core's buffer-switch thread; the devices'
// completion handlers write item states, completion times and the underrun flag; every other
// entry is called from the thread that owns the driver object.

#include <atomic>
#include <cstdint>

#include "drivers/common/port_settings.h"

using WaveError = uint32_t;  // 0 success; 0xFE (0xFF: system error kept) | operation | reason

// WE_command codes.
inline constexpr int32_t WE_OPEN = 256;
inline constexpr int32_t WE_CLOSE = 257;
inline constexpr int32_t WE_SET_RATE = 258;
inline constexpr int32_t WE_SYNC_START = 259;
inline constexpr int32_t WE_SYNC_POSITION = 260;
inline constexpr int32_t WE_SYNC_STOP = 261;
inline constexpr int32_t WE_SYNC_RETURNED = 262;
inline constexpr int32_t WE_VERSION = 1024;
// WE_query codes.
inline constexpr int32_t WE_POSITION_RECORD = 512;
inline constexpr int32_t WE_BUFFER_LIST = 513;
inline constexpr int32_t WE_BUFFER_ITEMS = 514;
inline constexpr int32_t WE_BUFFER_DATA = 515;
inline constexpr int32_t WE_ERROR_TABLE = 516;
inline constexpr int32_t WE_ALLOCATE = 518;
inline constexpr int32_t WE_UNDERRUN_FLAG = 519;
inline constexpr int32_t WE_PORT_HEALTH = 520;

inline constexpr int32_t kWaveEngineVersion = 0x01120112;
inline constexpr int32_t kSyncPortIndex = -1;
inline constexpr int32_t kSyncLoopMode = 0x2000;
inline constexpr int32_t kSyncMeasureMode = 0x1000;

// Option flags of WE_start (bits of the driver's option word).
inline constexpr int32_t kOptOutputsFirst = 0x4;
inline constexpr int32_t kOptFullDuplex = 0x8;
inline constexpr int32_t kOptDevicePositions = 0x10;
inline constexpr int32_t kOptInputsReference = 0x20;
inline constexpr int32_t kOptOpenDevicesFirst = 0x40;
inline constexpr int32_t kOptInstalled = 0x80;
inline constexpr int32_t kOptMaxSampleWidth = 0x200;
inline constexpr int32_t kOptRealtimeAlerts = 0x400;
inline constexpr int32_t kOptStartDelayOff = 0x8000;

// WaveError operation bytes and reasons.
inline constexpr WaveError waveError(uint32_t operation, uint32_t reason, bool systemError = false) {
    return (systemError ? 0xFF000000u : 0xFE000000u) | (operation << 16) | reason;
}
inline constexpr uint32_t kOpEngineOpen = 0x22, kOpOpenPort = 0x23, kOpStartOpen = 0x24,
                          kOpStartPrepare = 0x25, kOpStartStart = 0x26, kOpAllocate = 0x27;
inline constexpr uint32_t kReasonNoMemory = 0x01, kReasonBadArgument = 0x02,
                          kReasonPortRefusedBuffers = 0x20A, kReasonNoPort = 0x20B,
                          kReasonQueueEmpty = 0x24;

struct WavePortParams {
    uint32_t reserved0;
    uint16_t waveDeviceId;
    uint16_t directionFlags;   // bit 0 input
    uint16_t deviceChannels;
    uint16_t active;
    uint16_t syncReference;
    uint16_t reserved14;
    uint32_t sampleRate;
    uint16_t bitsPerSample;
    uint16_t formatChannels;
    uint32_t latencyOffset;    // frames
    uint32_t framesPerBuffer;  // for the settings' rate
    uint32_t bufferCount;
};
static_assert(sizeof(WavePortParams) == 36);

struct WaveBufferItem {
    std::atomic<uint32_t> state;  // input: 1 recorded; output: 1 filled (may play), 0 free
    uint16_t itemIndex;
    uint16_t portIndex;
    uint16_t direction;           // 1 input, 2 output
    uint16_t bitsPerSample;
    uint16_t channels;
    uint16_t reserved14;
    uint32_t reserved16;
    uint32_t bytesPerFrame;
    uint32_t bufferBytes;
    uint32_t frames;
    std::atomic<uint32_t> completionTime;  // ms clock when the device returned it
    uint8_t reserved36[20];
    void* engineData;
    void* hostData;
};

struct WaveBufferList {
    uint16_t direction;        // 1 input, 2 output
    uint16_t portIndex;
    uint16_t channels;
    uint16_t bitsPerSample;
    uint32_t reserved8;
    uint32_t bytesPerFrame;
    uint32_t framesPerBuffer;
    uint32_t bufferCount;
    uint16_t inputCursor;
    uint16_t outputCursor;
    void* engineData;
    void* hostData;
    WaveBufferItem* engineItems;
    WaveBufferItem* hostItems;
};

// One stage block of a direction's error table.
struct WaveStageErrors {
    uint32_t failedMask;       // bit n = port n
    uint32_t errorCode[32];
    uint32_t systemError[32];
};
static_assert(sizeof(WaveStageErrors) == 260);

struct WavePortErrors {
    WaveStageErrors stage[8];  // 0 open port, 2 open device, 3 prepare, 4 start, 5 running
};
static_assert(sizeof(WavePortErrors) == 2080);

inline constexpr int kStageOpenPort = 0, kStageRunning = 5;

struct WePositionRecord {
    int16_t lock;       // taken with an atomic exchange with 1; a busy lock is skipped
    int16_t reserved;
    int32_t position;   // frames
    int32_t time;       // ms clock
};
static_assert(sizeof(WePositionRecord) == 12);

// What the device of a port met since it was opened (WE_PORT_HEALTH): written on the device's
// callback thread, read by the buffer-switch thread.
struct WePortHealth {
    std::atomic<uint32_t> underruns{0};    // the device ran dry (or overran)
    std::atomic<uint32_t> recoveries{0};   // it was made to run again after one or an error
    std::atomic<uint32_t> unpaced{0};      // 1: the device does not keep time
};

struct WeStartRecord {
    int32_t startDelay;     // ms, 0..50
    int32_t startedInputs;  // out
    int32_t startedOutputs; // out
    int32_t inputMask;      // ports to start
    int32_t outputMask;
};
static_assert(sizeof(WeStartRecord) == 20);

// The nine entries. signalCompletion is ours: an engine that has it calls the given function
// from its completion handler, so that the buffer-switch thread wakes at once instead of at
// its next 10 ms poll; a null entry leaves the poll alone.
struct WaveEngine {
    int32_t (*WE_command)(int32_t code, int32_t arg, void* data);
    int32_t (*WE_openPort)(int32_t index, WavePortParams* params, int32_t* systemError,
                           int16_t formatMasks[9], int32_t rate);
    int32_t (*WE_closePort)(int32_t index, int32_t direction);
    int32_t (*WE_allocateBuffers)(int32_t index, int32_t direction, int32_t framesPerBuffer, int32_t count);
    int32_t (*WE_releaseBuffers)(int32_t index, int32_t direction);
    int32_t (*WE_start)(int32_t optionFlags, WeStartRecord* record);
    int32_t (*WE_stop)();
    int32_t (*WE_queueBuffers)(int32_t arg);
    void* (*WE_query)(int32_t code, int32_t index, int32_t direction);
    void (*signalCompletion)(void (*wake)(void* context), void* context);
};

// Descriptor flag bits (the core's state of one port).
inline constexpr uint32_t kPortOpened = 0x1;
inline constexpr uint32_t kPortBuffers = 0x2;
inline constexpr uint32_t kPortAsked = 0x20;
inline constexpr uint32_t kPortTakesPart = 0x40;
inline constexpr uint32_t kPortRunning = 0x80;
inline constexpr uint32_t kPortLost = 0x100;
inline constexpr uint32_t kPortUnpacedShown = 0x200;   // the device's missing pacing was reported

inline constexpr uint32_t kInputErrorBase = 0xFE800000;
inline constexpr uint32_t kOutputErrorBase = 0xFE700000;

// One channel buffer of one half: where the channel's samples lie and how many frames.
struct ChannelEntry {
    uint32_t bytes;     // frames x bytes per sample
    uint32_t frames;
    uint8_t* address;
};

struct WavePortDescriptor {
    uint16_t syncReference;
    uint16_t active;
    std::atomic<uint32_t> flags;   // kPort* bits; read by the host's threads while streaming
    int32_t systemError;           // out-parameter of WE_openPort
    uint32_t errorBase;
    WavePortSettings settings;
    uint16_t portIndex;
    uint16_t directionFlags;       // bit 0 input
    uint16_t deviceChannels;
    WaveFormat format;
    uint32_t bytesPerFrame;
    uint32_t latencyFrames;
    uint32_t latencyOffset;
    uint32_t completionTime;       // of the last copied wave buffer
    uint16_t bufferCount;
    uint32_t framesPerBuffer;
    uint32_t channelMask;          // bit n = device channel n takes part
    uint16_t activeCount;
    int32_t firstChannel, lastChannel;  // the core's numbering within the direction
    RateWidths formatTable[kRateCount + 1];
    WaveBufferList* bufferList;
    std::atomic<int16_t> done;     // set by the switch pass, taken by the watchdog
    std::atomic<uint32_t> deadline;  // ms clock
    // The device's counts (WePortHealth), taken by the watchdog for the performance figures.
    std::atomic<uint32_t> deviceUnderruns;
    std::atomic<uint32_t> deviceRecoveries;
    ChannelEntry* halves[2];       // the core's tables of the port's active channels

    bool isInput() const { return (directionFlags & 1) != 0; }
    // Fills the fields from a port record; the rest is cleared.
    void create(uint16_t index, const WavePortSettings& record, int32_t rate);
    // Stores the layout and recomputes the latency in frames.
    void setBufferLayout(uint32_t frames, uint16_t count);
    void initFormatTable();
    // False unless opened; the width of the port's format tested in the table entry of `rate`.
    bool rateSupported(int32_t rate) const;
    // Each item's host data address: host data block + i x frames x bytes per frame.
    void relinkItems(WaveBufferList& list) const;
    // Moves one wave buffer and the channel buffers of `half`: inputs gather, outputs scatter.
    void copyHalf(uint32_t itemIndex, int half);
    // The params of WE_openPort from the settings.
    WavePortParams params() const;
};
