#pragma once
// The real-time heart of a wave-device driver: port descriptors built from the port lists,
// opening, starting and stopping the ports through the wave engine, the buffer-switch thread
// that moves each buffer half between the wave buffers and the host's double buffers and
// calls the host once per half, the watchdog that marks silent ports lost, the restart after
// an underrun, the smoothing filter of the host's position queries, and the message thread
// that reports port failures found on the real-time side.
//
// Threads: the host's threads call the operations; the buffer-switch thread runs the switch
// pass and the watchdog; the message thread pops the failure ring; the engine's completion
// handlers write item states and the underrun flag. Nothing takes a lock. What more than one
// thread reads or writes (the state word, the counted position and reference time, the ring
// indexes, descriptor flags, done flags and deadlines, the stop flags) is atomic. Stopping
// the buffer-switch thread waits for it, so stop, release and close never run on it.
//
// The message thread is asked to end (stop flag, event, join); it is never killed.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "drivers/common/drav_driver.h"
#include "drivers/common/wave_engine.h"
#include "platform/base/sync.h"
#include "platform/base/thread.h"

// State word bits.
inline constexpr uint32_t kStateSettings = 0x1;
inline constexpr uint32_t kStateInputsOpened = 0x2;
inline constexpr uint32_t kStateOutputsOpened = 0x4;
inline constexpr uint32_t kStateBuffers = 0x8;
inline constexpr uint32_t kStateOpen = 0x100;
inline constexpr uint32_t kStateSwitchThread = 0x8000;
inline constexpr uint32_t kStateStreaming = 0x10000;
inline constexpr uint32_t kStateMeasurePending = 0x1000000;
inline constexpr uint32_t kStateMeasuring = 0x2000000;
inline constexpr uint32_t kStateSelfTest = 0x4000000;

// Setup status bits.
inline constexpr int32_t kSetupUntested = 0x800;
inline constexpr int32_t kSetupNew = 0x1000;
inline constexpr int32_t kSetupChanged = 0x2000;

// Core error codes.
inline constexpr uint32_t kErrNoErrorTables = 0xFE230001;
inline constexpr uint32_t kErrMessageEvent = 0xFE230207;
inline constexpr uint32_t kErrMessageThread = 0xFE230208;
inline constexpr uint32_t kErrSwitchThread = 0xFE230209;
inline constexpr uint32_t kErrNoPortOpened = 0xFE23020B;
inline constexpr uint32_t kErrPortBuffers = 0xFE27020A;
inline constexpr uint32_t kErrNoActivePort = 0xFE220600;
inline constexpr uint32_t kErrNoInputPort = 0xFE220603;
inline constexpr uint32_t kErrNoOutputPort = 0xFE220604;
inline constexpr uint32_t kLostReason = 0xD0013;     // or-ed onto a port's error base
inline constexpr uint32_t kUnpacedReason = 0xD0014;  // the port's device does not keep time

inline constexpr int kRingSize = 64;
// The failure ring's entry that is no port's ((direction << 16) + port): real time refused.
inline constexpr int32_t kRealtimeRefusedEntry = 0x7FFF0000;
inline constexpr int kMaxPortsPerDirection = 32;
inline constexpr int kChannelsPerDirection = 512;

// What the core shows to a person: the driver object decides how (message dialogs on its own
// thread; tests record them). Called on the thread that found the failure or, for failures
// of the running ports, on the message thread.
class CoreNotices {
public:
    // A port's recorded failure: direction 1 input, 2 output; stage of the error table.
    virtual void showPortError(int direction, int portIndex, int stage, uint32_t code, uint32_t systemError) = 0;
    // Warning that a direction has no port (code kErrNoInputPort or kErrNoOutputPort);
    // answers true when the person chose not to be warned again.
    virtual bool warnMissingDirection(uint32_t code) = 0;
    // Once a run: the buffer-switch thread got no real-time scheduling from the host.
    virtual void warnNoRealtime() = 0;

protected:
    ~CoreNotices() = default;
};

class DriverCore {
public:
    DriverCore();
    ~DriverCore();
    DriverCore(const DriverCore&) = delete;
    DriverCore& operator=(const DriverCore&) = delete;

    // --- fields the driver object sets and reads ---
    const WaveEngine* engine = nullptr;
    CoreNotices* notices = nullptr;
    PortList* inputList = nullptr;
    PortList* outputList = nullptr;
    std::atomic<uint32_t> error{0};
    std::atomic<uint32_t> state{0};
    std::atomic<int32_t> options{0};
    int32_t captureWindow = 3000;   // ms
    int32_t startDelay = 0;         // ms, 0..50; the "Start Delay" setting gives it
    int32_t setupStatus = 0;
    int32_t dialogWord = 0;
    char errorText[kDravErrorTextBytes] = {};
    char lookupText[256] = {};    // the error text lookup's own buffer
    uint32_t selfTestEnd = 0;       // ms clock at which the self-test time is over
    std::atomic<DravCallbacks*> callbacks{nullptr};
    // One step of a port measurement, run by the buffer-switch thread while measuring.
    std::atomic<void (*)(DriverCore&)> measurementStep{nullptr};
    // Streaming runs a port test stopped (the host restarts them).
    uint32_t testInterruptions = 0;
    // Where a port measurement's end is posted (window, message).
    uint32_t notifyWindow = 0, notifyMessage = 0;

    std::vector<std::unique_ptr<WavePortDescriptor>> inputs, outputs;
    uint16_t inputChannels = 0, outputChannels = 0;   // 0 when below 2

    bool hasState(uint32_t bits) const { return (state.load() & bits) != 0; }
    void setState(uint32_t bits) { state.fetch_or(bits); }
    void clearState(uint32_t bits) { state.fetch_and(~bits); }
    uint32_t setError(uint32_t code) { error.store(code); return code; }

    // --- descriptors and ports ---
    // One descriptor per active record, outputs first; kErrNoActivePort when neither
    // direction has one. With full duplex and an alert word, a missing direction is warned
    // about unless its bit (0x1 input, 0x2 output) is set; "do not warn again" sets it.
    uint32_t createDescriptors(int32_t* alert, int32_t rate);
    void deleteDescriptors();
    uint32_t openPorts(int32_t rate);
    void closePorts();
    // 0 when every input and then every output descriptor accepts the rate, -1 at a refusal.
    int32_t rateAccepted(int32_t rate) const;
    // Frames and count from the sync reference (outputs, then inputs; else 5512 and 5) given
    // to every descriptor; answers the frames.
    int32_t bufferGeometry();
    // Frames, period, sample time and the filter windows of one buffer half at `rate`.
    void setTiming(int32_t frames, int32_t rate);
    int32_t referenceLatency(bool input) const;
    void sampleSizes(bool input, int16_t* table, int capacity) const;
    // Descriptors that carry `channels` get their wave buffers; answers how many were
    // prepared, or -1 with the error kErrPortBuffers when a port refused them.
    int32_t prepareDirection(bool input, const int32_t* channels, int count, uint32_t extraBit);
    void unprepareDirection(bool input);
    bool buildChannelTables(int32_t frames, DravCallbacks* hostCallbacks);
    void freeChannelTables();
    // The channel entries of one descriptor and half, in channel order.
    uint8_t* channelBlock() const { return block_.get(); }

    // --- streaming ---
    int32_t start(bool withThread);
    void stop(bool withThread);
    // The host's position (frames, ms clock); -1 without a position record when the devices
    // give the positions.
    int32_t position(int32_t* frames, uint32_t* timeMs);
    void filter(int32_t* frames, uint32_t* timeMs);
    int32_t frames() const { return frames_; }
    double period() const { return period_; }
    uint32_t switchCount() const { return switchCount_.load(); }
    // How often the buffer-switch thread has woken (signalled or at the end of its wait).
    uint32_t switchWakes() const { return switchWakes_.load(std::memory_order_relaxed); }
    uint32_t startCount() const { return startCount_; }

    // --- threads and the failure ring ---
    uint32_t startMessageThread();
    void stopMessageThread();
    uint32_t startSwitchThread();
    void stopSwitchThread();
    // Single writer (the buffer-switch thread), single reader (the message thread). As
    // designed there is no fill test: 64 pushes not yet taken make the ring look empty.
    void ringPush(int32_t entry);
    int32_t ringPop();   // 0 when empty
    // Runs one switch pass (the buffer-switch thread's work; tests call it directly).
    void switchPass();
    // Wakes the buffer-switch thread before its next poll (the engine's completion signal).
    void wake();
    void watchdog(bool input, uint32_t now);

private:
    void messageLoop();
    void switchLoop();
    uint32_t openDirection(bool input, int32_t rate);
    void closeDirection(bool input);
    // A running port's failure into its direction's error table and the ring, for the message
    // thread to show.
    void reportRunningFailure(bool input, const WavePortDescriptor& d, uint32_t reason);
    // The device's counts into the descriptor; a device that does not keep time is reported once.
    void takeHealth(bool input, WavePortDescriptor& d);

    // timing and filter (the host's threads)
    int32_t frames_ = 0;
    double period_ = 0;        // ms of one buffer half
    double sampleTime_ = 0;    // s per sample
    int32_t lowerWindow_ = 0, upperWindow_ = 0;
    std::atomic<int16_t> filterRestart_{1};
    int32_t anchorPosition_ = 0;
    uint32_t anchorTime_ = 0;
    int32_t elapsed_ = 0;
    double frameOffset_ = 0, timeOffset_ = 0;
    std::atomic<int16_t> driftRestart_{1};
    int32_t driftPrevPosition_ = 0;
    uint32_t driftPrevTime_ = 0;
    int32_t driftSum_ = 0, driftCount_ = 0;
    const int32_t driftThreshold_ = 8;   // ms
    int32_t enginePosition_ = 0;
    uint32_t engineTime_ = 0;

    // streaming (the buffer-switch thread)
    std::atomic<int32_t> countedPosition_{0};
    std::atomic<uint32_t> referenceTime_{0};
    std::atomic<int32_t> restartPending_{0};
    int32_t* underrunFlag_ = nullptr;
    std::atomic<uint32_t> switchCount_{0};
    int16_t segments_ = 0, segment_ = 0, half_ = 0;
    uint32_t startCount_ = 0;
    WeStartRecord startRecord_{};
    WavePortErrors* inputErrors_ = nullptr;
    WavePortErrors* outputErrors_ = nullptr;
    WePositionRecord* positionRecord_ = nullptr;
    int tick_ = 0;
    const int watchdogTicks_ = 50;
    // With an engine that signals each returned buffer the thread sleeps between buffers, so
    // the watchdog keeps time by the clock instead of by counting passes.
    bool wakesOnCompletion_ = false;
    std::atomic<uint32_t> nextWatchdog_{0};   // ms clock of the next watchdog check
    std::atomic<uint32_t> switchWakes_{0};
    bool backlog_ = false;   // the next half was ready when the last one was switched
    uint32_t switchWaitMs() const;
    bool segmentReady(int16_t segment) const;

    // channel tables
    std::unique_ptr<ChannelEntry[]> table_;
    std::unique_ptr<uint8_t[]> block_;
    size_t blockSize_ = 0;

    // ring
    int32_t ring_[kRingSize] = {};
    std::atomic<uint16_t> ringWrite_{0}, ringRead_{0};

    // threads
    std::unique_ptr<plat::Event> messageEvent_;
    std::unique_ptr<plat::Thread> messageThread_;
    std::atomic<bool> messageStop_{false};
    std::unique_ptr<plat::Event> switchEvent_;
    std::unique_ptr<plat::Thread> switchThread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> realtimeTold_{false};   // warnNoRealtime asked for already
};
