#pragma once
// The abstract port of the DirectSound driver: one device in one direction, driven by the
// driver through 22 operations in a fixed order, with the state, the position clock, the
// supported-rate table and the result codes all port classes share.
//
// A result is 0 or a code: byte 3 0xFE (0xFF when the last system error holds the device's
// own result), byte 2 the operation, the low 16 bits the reason.

#include <atomic>
#include <cstdint>

#include "drivers/dsound/block_manager.h"
#include "drivers/dsound/port_record.h"

namespace plat {
class Event;
}

namespace dravdx {

// State flags.
inline constexpr uint32_t kPortOpen = 0x1;
inline constexpr uint32_t kPortAllocated = 0x2;
inline constexpr uint32_t kPortPrepared = 0x4;
inline constexpr uint32_t kPortArmed = 0x8;
inline constexpr uint32_t kPortRunning = 0x10;
inline constexpr uint32_t kPortStarted = 0x20;
inline constexpr uint32_t kPortChannelsInUse = 0x40;
inline constexpr uint32_t kPortTimingTest = 0x1000;
inline constexpr uint32_t kPortLoopingTest = 0x2000;

inline constexpr uint32_t kSystemErrorFlag = 0x01000000;

// Reasons.
enum PortReason : uint32_t {
    kRNoMemory = 0x01, kRBadArgument = 0x02, kRAlreadyOpen = 0x03, kRNotOpen = 0x04,
    kRNotAllocated = 0x06, kRNotPrepared = 0x08, kRRunning = 0x09, kRNotRunning = 0x0A,
    kRNotArmed = 0x0B, kRCannotOpen = 0x0C, kRCannotStart = 0x0D, kRCannotPause = 0x0E,
    kRFormat = 0x0F, kRChannels = 0x10, kRRate = 0x11, kRBits = 0x12, kRNotSupported = 0x14,
    kRNoRecord = 0x29, kRPosition = 0x2A, kRSelector = 0x2B, kRBlockCount = 0x2C, kRNoEvent = 0x2F,
    kRFramesFixed = 0x41, kRNoDetection = 0x42, kRCooperative = 0x43, kRBufferCreate = 0x44,
    kRPrimaryCaps = 0x45, kRPrimaryEmpty = 0x46, kRPrimaryNotFrames = 0x47, kRPrimaryNoFrame = 0x48,
    kRSetFormat = 0x4B, kRNoDevice = 0x4C,
};

// The supported rates, in table order.
inline constexpr uint32_t kPortRates[8] = {11025, 22050, 32000, 44100, 48000, 64000, 88200, 96000};

struct RateEntry {
    uint16_t supported;
    uint32_t rate;   // 0xFFFFFFFF ends the table
};

// The position pair readers see: sample position and time stamp published together.
struct PositionPair {
    uint32_t position = 0;
    double time = 0;
};

struct DetectionRecord;

class DravPort {
public:
    explicit DravPort(const DravPortRecord* record);
    virtual ~DravPort() = default;
    DravPort(const DravPort&) = delete;
    DravPort& operator=(const DravPort&) = delete;

    virtual uint32_t open(uint16_t index, uintptr_t window, int32_t rate, uint16_t syncMode, plat::Event** event) = 0;
    virtual uint32_t close() = 0;
    virtual uint32_t prepare() = 0;
    virtual uint32_t unprepare() = 0;
    virtual uint32_t resetBlocks() = 0;
    virtual uint32_t arm(int32_t flag) = 0;
    virtual uint32_t start(int32_t flag) = 0;
    virtual uint32_t stop() = 0;
    virtual uint32_t allocate(uint16_t hostEntry) = 0;
    virtual uint32_t release() = 0;
    virtual int32_t lockBlock(LockRequest* request) = 0;
    virtual int32_t unlockBlock(LockRequest* request) = 0;
    virtual uint32_t format(uint16_t selector, PortFormat* format) = 0;
    // The argument is the port format (DirectSound output) or a detection record (wave ports).
    virtual uint32_t detectBufferSize(void* argument, int32_t) = 0;
    virtual uint32_t bufferFrames(const PortFormat* format) = 0;
    virtual uint32_t setBufferFrames(int32_t ignored, int32_t frames, uint16_t count) = 0;
    virtual uint32_t bufferReady(int32_t zero) = 0;
    virtual uint32_t blockDone(DravPort* self, HeaderRing::Header* header) = 0;
    virtual uint32_t readPosition(uint16_t selector, uint32_t* position, double* time) = 0;
    virtual uint32_t resetState() = 0;
    virtual uint32_t transfer(uint16_t op, HeaderRing::Header* header) = 0;
    virtual uint32_t idle() { return 0; }

    bool has(uint32_t flag) const { return (state.load() & flag) != 0; }
    void set(uint32_t flag) { state.fetch_or(flag); }
    void clear(uint32_t flag) { state.fetch_and(~flag); }

    // A result of this port: the result base with the operation byte and the reason; with
    // the system-error flag the top byte becomes 0xFF.
    uint32_t result(uint8_t operation, uint32_t reason, bool systemError = false) const;
    // Builds the supported-rate table with format test (selector 1) of each rate.
    void buildRateTable();
    void freeRateTable() { rateTableBuilt = false; }
    bool rateSupported(uint32_t rate) const;

    // The common steps of open (after the class's refusal checks).
    void openCommon(uint16_t index, uintptr_t window, int32_t rate, uint16_t syncMode);
    void publishPosition(uint32_t position, double time);
    // Allocate's first step: the position clock cleared and published as zero.
    void resetPositionClock();
    // Registers the port's stream (buffer count blocks of the buffer frames) with the block
    // manager; 0 on success.
    int32_t registerPortStream(uint16_t entry, uint16_t ownData);
    // The header ring (one header a block, in locked memory) bound to the port's stream of its
    // direction: 0, kRNoMemory, or the bind's reason (nothing kept on a failure).
    uint32_t allocateHeaderRing();
    void freeHeaderRing();
    PositionPair readPositionPair() const;
    // The position clock of sync mode 2: a device buffer of `bytes` came back at `nowMs`.
    // The first buffer after start sets the clock's origin and adds no frames.
    void feedPositionClock(uint32_t nowMs, uint32_t bytes);

    // Common state.
    uintptr_t window = 0;
    plat::Event* wakeUp = nullptr;
    uint16_t portIndex = 0;
    uint16_t hostEntry = 0;
    uint16_t syncReference = 0;
    uint16_t active = 0;
    std::atomic<uint32_t> state{0};
    uint16_t kind = 0;
    uint32_t lastSystemError = 0;
    uint32_t resultBase = 0;
    uint32_t startDeadline = 0;
    std::atomic<uint16_t> dataArrived{0};
    std::atomic<uint16_t> starved{0};
    uint16_t syncMode = 2;
    // Position clock.
    uint32_t clockPosition = 0;
    double clockTime = 0;
    uint32_t rawPosition = 0;
    uint32_t blocksCounted = 0;
    uint32_t bytesAccumulated = 0;
    uint32_t firstBuffer = 0;
    uint32_t sampleCounter = 0;
    uint32_t arrivalCount = 0;
    uint32_t secondBoundary = 0;
    uint32_t lastArrival = 0;
    double deviation = 0;
    double bufferDurationMs = 0;
    double clockOrigin = 0;
    double msPerSample = 0;

    DravPortRecord record{};
    bool hasRecord = false;
    int16_t deviceIndex = -1;
    char aliasName[64] = {};
    char deviceName[64] = {};
    uint16_t maxChannels = 0;
    uint16_t firstChannel = 0;
    uint16_t lastChannel = 0;
    uint32_t channelMask = 0;
    PortFormat portFormat;
    uint32_t bytesPerFrame = 0;
    uint32_t latencyFrames = 0;
    int32_t latencyOffset = 0;
    uint16_t bufferCount = 0;
    uint32_t requestedBufferFrames = 0;
    uint32_t frames = 0;
    uint32_t testParameter = 0;
    uint32_t bufferDurationRounded = 0;
    BlockManager* blockManager = nullptr;
    // The driver-wide slow-position flag, raised by a device position query that took longer
    // than a buffer (null: not kept).
    std::atomic<uint16_t>* slowPosition = nullptr;
    PortStream* stream = nullptr;
    HeaderRing headerRing;
    RateEntry rateTable[9] = {};
    bool rateTableBuilt = false;

private:
    // Decision 11: the position pair is written with a sequence count, so that a reader on
    // another thread never sees a position with another position's time.
    std::atomic<uint32_t> positionSequence_{0};
    std::atomic<uint32_t> position_{0};
    std::atomic<double> time_{0};
};

}  // namespace dravdx
