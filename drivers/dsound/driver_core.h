#pragma once
// The DirectSound driver's core: the port tables built from the port lists, their open,
// prepare, arm and start in a fixed order and the undoing of it at stop, the buffer-switch
// thread that serves a port whenever its wake-up event fires, the driver's questions about
// position, buffer size, latency and channels answered from the ports, the host's channels
// mapped onto ports, and every port failure recorded for the error texts.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "drivers/common/drav_driver.h"
#include "drivers/dsound/block_manager.h"
#include "drivers/dsound/drav_port.h"
#include "drivers/dsound/dx_errors.h"
#include "drivers/dsound/port_lists.h"
#include "drivers/dsound/port_record.h"
#include "platform/base/sync.h"

namespace plat {
class Thread;
}

namespace dravdx {

// State word.
inline constexpr uint32_t kCoreConstructed = 0x1;
inline constexpr uint32_t kCoreInputsOpen = 0x2;
inline constexpr uint32_t kCoreOutputsOpen = 0x4;
inline constexpr uint32_t kCoreBuffers = 0x8;
inline constexpr uint32_t kCoreInputsStarted = 0x10;
inline constexpr uint32_t kCoreOutputsStarted = 0x20;
inline constexpr uint32_t kCoreInitialised = 0x100;
inline constexpr uint32_t kCoreOutputsPrepared = 0x200;
inline constexpr uint32_t kCoreInputsPrepared = 0x400;
inline constexpr uint32_t kCorePreparedBeforeStart = 0x800;
inline constexpr uint32_t kCoreOutputsArmed = 0x1000;
inline constexpr uint32_t kCoreInputsArmed = 0x2000;
inline constexpr uint32_t kCoreArmedBeforeStart = 0x4000;
inline constexpr uint32_t kCoreRunning = 0x10000;

// Options word bits the core reads, beside those of the port lists: bit 0x4 (which some cards'
// rules set) makes outputs go first when ports are opened, prepared, armed and started.
inline constexpr uint32_t kOptOutputsFirst = kOptCardBuffers;
inline constexpr uint32_t kOptSyncMode1 = 0x10;
inline constexpr uint32_t kOptOpenAllBeforeStart = 0x40;

// Direction arguments: odd for inputs, even for outputs.
inline constexpr int kSideInputs = 1;
inline constexpr int kSideOutputs = 0;

inline constexpr int kMaxTablePorts = 32;
inline constexpr int kMaxWaitEntries = 64;

class DriverCore {
public:
    // Makes the port of a record by its kind; null when none can be made.
    using PortMaker = std::function<DravPort*(const DravPortRecord* record)>;

    DriverCore();
    ~DriverCore();
    DriverCore(const DriverCore&) = delete;
    DriverCore& operator=(const DriverCore&) = delete;

    uint32_t createPorts();
    uint32_t openPorts(uintptr_t window, int32_t rate);
    uint32_t startCore(bool withThread);
    uint32_t stopCore(bool withThread);
    // Closes every opened port, destroys the ports and empties the tables and the wait table.
    void closePorts();

    int32_t readCorePosition(uint32_t* position, double* milliseconds);
    int32_t preferredFrames();
    int32_t portLatency(int direction);
    uint16_t countCoreChannels(int direction);
    int32_t channelName(int direction, char name[32], int32_t channel);
    int32_t attachChannels(int direction, uint16_t count, uint16_t firstStream, uint8_t streamChannels[],
                           const uint16_t channels[]);
    int32_t detachPorts(int direction);
    void* makeBuffers(int32_t frames, uint16_t inputStreams, uint16_t outputStreams, const uint8_t streamChannels[],
                      const DravCallbacks* callbacks);
    int32_t freeBuffers();
    int32_t applySampleRate(int32_t rate);

    uint32_t startBufferThread();
    void endBufferThread();

    bool has(uint32_t bit) const { return (state.load() & bit) != 0; }
    void set(uint32_t bit) { state.fetch_or(bit); }
    void clear(uint32_t bit) { state.fetch_and(~bit); }

    DriverTexts* texts = nullptr;
    PortList* inputList = nullptr;
    PortList* outputList = nullptr;
    BlockManager* blockManager = nullptr;
    std::atomic<int32_t> lastError{0};
    int16_t streamCapacity = 32;
    std::atomic<uint32_t> state{kCoreConstructed};
    uint32_t options = 0;
    uint32_t lastPosition = 0;
    double lastPositionMs = 0;
    // Raised by a port whose device position query took longer than a buffer.
    std::atomic<uint16_t> slowPosition{0};
    uint32_t startTime = 0;
    uint32_t counters[4] = {};
    int32_t framesPerHalf = 0;
    double halfMs = 0;
    double secondsPerFrame = 0;
    uint16_t syncMode = 2;
    DravPort** inputPorts = nullptr;
    DravPort** outputPorts = nullptr;
    uint16_t inputChannels = 0;
    uint16_t outputChannels = 0;
    uint16_t inputCount = 0;
    uint16_t outputCount = 0;
    PortErrors errors;
    // The wait set: the ports' events and, after them, the stop event.
    plat::Event* waitEvents[kMaxWaitEntries + 1] = {};
    uint32_t waitEntries[kMaxWaitEntries] = {};
    int32_t waitCount = 0;
    plat::Event stopEvent{false, false, "buffer switch stop"};
    std::unique_ptr<plat::Thread> thread;
    // The kinds the driver makes ports of (the DirectSound output port by default).
    PortMaker makePort;

private:
    DravPort** table(int direction) { return direction & 1 ? inputPorts : outputPorts; }
    uint16_t& count(int direction) { return direction & 1 ? inputCount : outputCount; }
    uint16_t& total(int direction) { return direction & 1 ? inputChannels : outputChannels; }
    // The order of the tables for open, prepare, arm and start: inputs first unless 0x4.
    int firstDirection() const { return options & kOptOutputsFirst ? 0 : 1; }

    DravPort** buildTable(PortList* list, uint16_t& n);
    void freeTable(DravPort**& ports, uint16_t& n);
    int openTable(int direction, uintptr_t window, int32_t rate);
    bool prepareTable(int direction);
    bool armTable(int direction);
    bool startTable(int direction);
    void unprepareAll();
    void fail(int direction, uint16_t index, uint32_t code, uint16_t stage);
    int bufferSwitchThread();
};

}  // namespace dravdx
