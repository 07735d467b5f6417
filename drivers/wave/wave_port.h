#pragma once
// One wave device of one direction as the MME engine drives it: the port opens the device with
// its format, owns its wave buffers (a WaveBufferList with items and data block) and one
// header per buffer, keeps the buffers queued at the device, takes each returned buffer in the
// device's callback and answers the device position.
//
// Every operation answers 0 or a WaveError: 0xFE (0xFF when a device call failed and its code
// was kept in lastSystemError), the operation byte (0x7x inputs, 0x8x outputs; 0x81, 0x89 and
// 0x8C for both) and the reason.
//
// Threads: bufferDone runs on the device's service thread (through the callback); queueNext
// on the core's buffer-switch thread; everything else on the driver object's thread while
// the buffer-switch thread leaves the port alone. The outstanding count is the one counter
// both threads write; it and every other field the callback writes are atomics.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>

#include "drivers/common/wave_engine.h"
#include "platform/media/wave/wave.h"

// Port state flags.
inline constexpr uint32_t kWpInitialised = 0x1;
inline constexpr uint32_t kWpBuffers = 0x2;
inline constexpr uint32_t kWpDeviceOpen = 0x4;
inline constexpr uint32_t kWpPrepared = 0x8;
inline constexpr uint32_t kWpRunning = 0x10;
inline constexpr uint32_t kWpStarted = 0x80;
inline constexpr uint32_t kWpMeasureMode = 0x1000;
inline constexpr uint32_t kWpLoopMode = 0x2000;

inline constexpr uint32_t kPortKindInput = 1;
inline constexpr uint32_t kPortKindOutput = 2;

// Reasons of the ports (the engine interface has the shared ones).
inline constexpr uint32_t kWpAlreadyInitialised = 0x03, kWpNotInitialised = 0x04, kWpNoBuffers = 0x06,
                          kWpNoDevice = 0x08, kWpRunningNow = 0x09, kWpNotRunning = 0x0A,
                          kWpNotPrepared = 0x0B, kWpOpenRefused = 0x0C, kWpStartRefused = 0x0D,
                          kWpPauseRefused = 0x0E, kWpFormatRefused = 0x0F, kWpBadChannels = 0x10,
                          kWpBadRate = 0x11, kWpBadWidth = 0x12, kWpMeasureTimeout = 0x16,
                          kWpNoHandle = 0x20, kWpAllQueued = 0x21, kWpNoneOutstanding = 0x22,
                          kWpItemNotReady = 0x23, kWpQueueEmpty = 0x24, kWpHeaderRefused = 0x25,
                          kWpWriteRefused = 0x26, kWpAddRefused = 0x27;

inline constexpr uint32_t kMeasureMark = 0x80000000u;   // a measured header came back
inline constexpr uint32_t kDrainLimitMs = 2000;

class WavePort {
public:
    WavePort(const WavePort&) = delete;
    WavePort& operator=(const WavePort&) = delete;

    virtual int32_t initialise(uint16_t index, int32_t rate);
    virtual int32_t uninitialise();
    virtual int32_t openDevice();
    virtual int32_t closeDevice();
    virtual int32_t checkReady();
    virtual int32_t prepare(uint32_t pause);
    virtual int32_t start(uint32_t restart);
    virtual int32_t stop();
    virtual int32_t allocateBuffers(uint16_t reserved, uint32_t framesPerBuffer, uint16_t count);
    virtual int32_t releaseBuffers();
    // Mode 1: would the device open with it; mode 2: adopt it.
    virtual int32_t format(int32_t mode, const WaveFormat* format);
    // data: [0] the measure length in bytes; [1..4] the answers.
    virtual int32_t measure(int32_t reserved, int32_t* data);
    virtual int32_t queueNext(int32_t arg);
    virtual int32_t bufferDone(uint32_t time, plat::wave::Header* header);
    // -1 when the device query itself fails.
    virtual int32_t getPosition(int32_t* frames, int32_t* time);
    virtual int32_t reserved();

    bool isInput() const { return kind_ == kPortKindInput; }
    uint32_t state() const { return state_.load(std::memory_order_acquire); }
    bool running() const { return (state() & kWpRunning) != 0; }
    bool deviceOpen() const { return (state() & kWpDeviceOpen) != 0; }
    bool hasBuffers() const { return (state() & kWpBuffers) != 0; }
    // Measure and loop mode last for the port's life.
    void setMode(uint32_t modeFlag) { state_.fetch_or(modeFlag & (kWpMeasureMode | kWpLoopMode)); }

    uint16_t portIndex() const { return portIndex_; }
    uint16_t syncReference() const { return syncReference_; }
    uint16_t active() const { return active_; }
    uint32_t lastSystemError() const { return lastSystemError_; }
    // What the device met since the port opened it; the device's callback thread keeps it.
    WePortHealth* health() { return &health_; }
    const WaveFormat& portFormat() const { return format_; }
    uint32_t bytesPerFrame() const { return bytesPerFrame_; }
    double bufferDurationMs() const { return bufferMs_; }
    uint32_t completedFrames() const { return completedFrames_.load(std::memory_order_acquire); }
    uint32_t lastReturnTime() const { return lastReturn_.load(std::memory_order_acquire); }
    uint16_t returnedWord() const { return returned_.load(std::memory_order_acquire); }
    uint16_t outstanding() const { return outstanding_.load(std::memory_order_acquire); }
    WaveBufferList* bufferList() const { return list_; }
    plat::wave::Header* headers() const { return headers_.get(); }
    uint16_t headerCount() const { return headerCount_; }
    RateWidths* formatTable() { return formatTable_; }

    // The device's callback (the same for both kinds: the message tells which).
    static void deviceCallback(plat::wave::Device* device, plat::wave::Msg msg, void* instance,
                               plat::wave::Header* header);

protected:
    WavePort(uint32_t kind, const WavePortParams& params);
    ~WavePort() = default;

    // The WaveError of this port's direction: inOp for inputs, outOp for outputs.
    int32_t fail(uint32_t inOp, uint32_t outOp, uint32_t reason, bool systemError = false) const;
    int32_t keepSystemError(plat::wave::Mm result);
    // One buffer to the device: 0 or a WaveError under the queueing operation.
    int32_t queueOne();
    void resetList();
    void drain();
    void freeBuffers();
    void closeHandle();

    uint16_t portIndex_ = 0;
    uint16_t syncReference_ = 0;
    uint16_t active_ = 0;
    std::atomic<uint32_t> state_{0};
    uint32_t kind_ = 0;
    uint32_t lastSystemError_ = 0;
    WePortHealth health_;
    uint32_t errorBase_ = 0;
    uint32_t prepareDeadline_ = 0;
    std::atomic<uint16_t> returned_{0};
    WavePortParams params_{};
    uint16_t deviceId_ = 0;
    uint16_t maxChannels_ = 0;
    WaveFormat format_{};
    uint32_t bytesPerFrame_ = 0;
    double bufferMs_ = 0;
    double msPerFrame_ = 0;
    std::atomic<uint32_t> completedFrames_{0};
    std::atomic<uint32_t> lastReturn_{0};
    uint16_t bufferCount_ = 0;
    uint32_t framesPerBuffer_ = 0;
    uint32_t measureLength_ = 0;
    WaveBufferList* list_ = nullptr;
    std::unique_ptr<uint8_t[]> data_;
    std::unique_ptr<WaveBufferItem[]> items_;
    std::unique_ptr<WaveBufferList> listStore_;
    uint16_t headerCount_ = 0;
    uint16_t nextToQueue_ = 0;
    uint16_t nextBack_ = 0;                 // written by the callback only
    std::atomic<uint16_t> outstanding_{0};
    std::unique_ptr<plat::wave::Header[]> headers_;
    RateWidths formatTable_[kRateCount + 1] = {};
    std::unique_ptr<plat::wave::Device> device_;
    uint32_t inputPrepareTime_ = 0;
};

class WaveInPort final : public WavePort {
public:
    explicit WaveInPort(const WavePortParams& params) : WavePort(kPortKindInput, params) {}
    ~WaveInPort() { WavePort::uninitialise(); }
};

class WaveOutPort final : public WavePort {
public:
    explicit WaveOutPort(const WavePortParams& params) : WavePort(kPortKindOutput, params) {}
    ~WaveOutPort() { WavePort::uninitialise(); }
};

// Frees a port through its own class (the base has no virtual destructor); the destructor
// uninitialises a port that is still set up, so no device calls back into freed memory.
inline void destroyPort(WavePort* port) {
    if (!port) return;
    if (port->isInput()) delete static_cast<WaveInPort*>(port);
    else delete static_cast<WaveOutPort*>(port);
}

// What a port tells its engine from the callback thread: its last outstanding buffer came
// back, and a buffer came back (so the buffer-switch thread may wake at once).
void mmeNoteUnderrun();
void mmeNoteBufferReturned();
