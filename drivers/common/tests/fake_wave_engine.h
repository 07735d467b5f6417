/*
 * The engine's state is an Engine found through current(), so a Scope must be alive before any
 * function in kEngine is called. A test opens the port tables with command, opens ports, allocates
 * their buffers and calls start, which rewinds the chosen ports and creates the thread that runs
 * deviceLoop. Buffers change hands through each item's state: 1 means filled, by the device for
 * input and by the driver for output, and 0 means free for the next fill. stop joins the thread
 * before it clears the running flags, and the ports keep their data afterwards for the test to
 * inspect.
 */
#pragma once
// A wave engine for the driver tests: ports behind the nine entries whose device thread
// completes one buffer of every running port per buffer duration on the platform clock (so
// the virtual clock drives it), keeps what the output ports played, fills input buffers with
// a counting pattern, and can refuse an open, stall a port or report an underrun.

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drivers/common/port_settings.h"
#include "drivers/common/wave_engine.h"
#include "platform/base/clock.h"
#include "platform/base/sync.h"
#include "platform/base/thread.h"

namespace fake {

// items and data own the memory, while list only points into it. After a release the list still
// holds its old pointers, so hasBuffers has to be checked before they are handed out or followed.
struct Port {
    bool input = false;
    WavePortParams params{};
    int32_t rate = 0;
    WaveBufferList list{};
    std::unique_ptr<WaveBufferItem[]> items;
    std::vector<uint8_t> data;
    bool hasBuffers = false;
    std::atomic<bool> running{false};
    // A stalled port is passed over with its cursor and item states untouched, so clearing the
    // flag lets it go on at the same buffer.
    std::atomic<bool> stall{false};
    WePortHealth health;
    // Index of the item the device handles next. It moves only when that buffer was really
    // completed.
    uint16_t cursor = 0;
    std::vector<uint8_t> played;   // output: every byte the device played, in order
    uint32_t recorded = 0;         // input: buffers filled
};

struct Engine {
    int32_t version = kWaveEngineVersion;
    bool tablesOpen = false;
    // Ports are held by pointer because their atomics make them impossible to move, which resizing
    // a vector of Port would need. A slot is null until openPort fills it.
    std::vector<std::unique_ptr<Port>> inputs, outputs;
    WavePortErrors errors[2]{};  // 0 input, 1 output
    WePositionRecord position{};
    // query hands out this field's address, and the device thread sets it through std::atomic_ref,
    // so it stays a plain integer.
    int32_t underrun = 0;
    uint32_t bufferMs = 100;     // duration of one buffer: the last allocation's
    int refuseOpenOutput = -1;   // port index whose open is refused
    // Compared for equality with played after its increment, so -1 never matches and a value of 3
    // raises the flag once, with the third buffer. The count runs over all output ports together.
    int underrunAfter = -1;      // output buffers played before one underrun is reported
    int played = 0;
    int queueCalls = 0, closeCalls = 0, openCalls = 0, startCalls = 0;
    int32_t startDelay = -1;   // of the last start record, ms
    std::atomic<void (*)(void*)> wake{nullptr};
    std::atomic<void*> wakeContext{nullptr};
    std::unique_ptr<plat::Event> stopEvent;
    std::unique_ptr<plat::Thread> device;
    std::atomic<bool> stopDevice{false};

    std::vector<std::unique_ptr<Port>>& table(bool input) { return input ? inputs : outputs; }
    Port* port(int32_t index, int32_t direction) {
        // Bit 0 alone selects the table: direction 1 is input, while 0 and 2 are both output.
        auto& t = table(direction & 1);
        return index >= 0 && size_t(index) < t.size() ? t[index].get() : nullptr;
    }
};

// The static inside an inline function is one object for the whole program, so every source file
// that includes this header sees the same engine.
inline Engine*& current() {
    static Engine* e = nullptr;
    return e;
}

inline void resetList(Port& p) {
    p.cursor = 0;
    // Input items start free and output items start as filled. With 0 for output, the first round
    // of the device would count as an underrun before the driver had its turn.
    for (uint32_t i = 0; i < p.list.bufferCount; ++i) p.items[i].state.store(p.input ? 0 : 1);
}

inline void deviceLoop(Engine& e) {
    while (!e.stopDevice.load()) {
        // The wait ends after one buffer duration or when stopDeviceThread sets the event. The
        // flag is read again right after it, so a stop does not complete one more round.
        e.stopEvent->wait(e.bufferMs);
        if (e.stopDevice.load()) return;
        const uint32_t now = plat::clock_ms();
        bool returned = false;   // as a real device, it wakes the driver for buffers it returned
        for (bool input : {false, true}) {
            for (auto& p : e.table(input)) {
                if (!p || !p->running.load() || p->stall.load() || !p->hasBuffers) continue;
                WaveBufferItem& item = p->items[p->cursor];
                const uint32_t bytes = item.bufferBytes;
                // Samples go through hostData, which allocateBuffers leaves unset. The driver has
                // to point it at memory before the port runs, as relinkItems does for the items of
                // its list.
                auto* at = static_cast<uint8_t*>(item.hostData);
                if (input) {
                    // The driver has not taken this buffer yet. The port waits at it, with no
                    // error flag and no advance of the cursor.
                    if (item.state.load() != 0) continue;
                    // Each buffer starts one higher than the one before, modulo 256: with recorded
                    // at 3 the bytes are 3, 4, 5 and so on, and byte 253 is 0 again. A test can
                    // thus tell a skipped or repeated buffer.
                    for (uint32_t b = 0; b < bytes; ++b) at[b] = uint8_t(p->recorded + b);
                    ++p->recorded;
                    item.completionTime.store(now);
                    // Stored last, so that whoever reads state 1 also finds the samples and the
                    // completion time in place.
                    item.state.store(1);
                } else {
                    // An output item that was not refilled in time is an underrun. The cursor
                    // stays, so the same item is tried in the next round, and the driver is still
                    // woken so that it can notice the flag.
                    if (item.state.load() != 1) {
                        std::atomic_ref<int32_t>(e.underrun).store(1);
                        returned = true;
                        continue;
                    }
                    p->played.insert(p->played.end(), at, at + bytes);
                    item.completionTime.store(now);
                    item.state.store(0);
                    if (++e.played == e.underrunAfter) std::atomic_ref<int32_t>(e.underrun).store(1);
                }
                p->cursor = uint16_t((p->cursor + 1) % p->list.bufferCount);
                returned = true;
            }
        }
        // One wake call serves all ports of a round, made after the last of them. A round in which
        // nothing was returned makes none.
        if (auto w = e.wake.load(); w && returned) w(e.wakeContext.load());
    }
}

inline void stopDeviceThread(Engine& e) {
    // Without a thread there is nothing to do, which lets both stop and the destructor of Scope
    // call this.
    if (!e.device) return;
    // The flag goes before the event: a thread woken while it was still false would run another
    // round and wait again, and on a virtual clock that nobody advances join would hang.
    e.stopDevice.store(true);
    e.stopEvent->set();
    e.device->join();
    e.device.reset();
}

inline int32_t command(int32_t code, int32_t arg, void*) {
    Engine& e = *current();
    switch (code) {
    case WE_VERSION: return e.version;
    case WE_OPEN:
        ++e.openCalls;
        // arg packs both counts, inputs in the upper 16 bits and outputs in the lower: 0x00020001
        // makes two input slots and one output slot.
        e.inputs.resize(uint32_t(arg) >> 16);
        e.outputs.resize(arg & 0xFFFF);
        e.tablesOpen = true;
        return 0;
    case WE_CLOSE:
        ++e.closeCalls;
        // Destroys the ports with their buffers, so pointers obtained from query end here.
        e.inputs.clear();
        e.outputs.clear();
        e.tablesOpen = false;
        return 0;
    default: return 0;
    }
}

inline int32_t openPort(int32_t index, WavePortParams* params, int32_t* systemError, int16_t*, int32_t rate) {
    Engine& e = *current();
    const bool input = params->directionFlags & 1;
    auto& t = e.table(input);
    if (index < 0 || size_t(index) >= t.size()) return -1;
    // Refused before a Port is made, so the slot keeps what it held.
    if (!input && index == e.refuseOpenOutput) {
        *systemError = 4;
        return int32_t(waveError(0x85, 0x0C, true));
    }
    auto p = std::make_unique<Port>();
    p->input = input;
    p->params = *params;
    p->rate = rate;
    // Reopening an index destroys the earlier port and its buffers. The new one has none until
    // allocateBuffers.
    t[index] = std::move(p);
    return 0;
}

inline int32_t closePort(int32_t index, int32_t direction) {
    // The Port object stays in its slot, so a test can still read what it played. An unknown index
    // is answered with 0 too.
    if (Port* p = current()->port(index, direction)) p->running.store(false);
    return 0;
}

inline int32_t allocateBuffers(int32_t index, int32_t direction, int32_t frames, int32_t count) {
    Port* p = current()->port(index, direction);
    if (!p) return -1;
    // 16-bit stereo gives 2 * 2 = 4 bytes per frame, so 5 buffers of 4410 frames take 5 * 17640 =
    // 88200 bytes.
    const uint32_t bytesPerFrame = (p->params.bitsPerSample / 8u) * p->params.deviceChannels;
    p->data.assign(size_t(frames) * bytesPerFrame * count, 0);
    p->items = std::make_unique<WaveBufferItem[]>(count);
    p->list = WaveBufferList{};
    p->list.direction = p->input ? 1 : 2;
    p->list.portIndex = uint16_t(index);
    p->list.channels = p->params.deviceChannels;
    p->list.bitsPerSample = p->params.bitsPerSample;
    p->list.bytesPerFrame = bytesPerFrame;
    p->list.framesPerBuffer = uint32_t(frames);
    p->list.bufferCount = uint32_t(count);
    // Taken only after data and items have their final size, since a later reallocation would
    // leave these pointers dangling.
    p->list.engineData = p->data.data();
    p->list.engineItems = p->items.get();
    for (int i = 0; i < count; ++i) {
        WaveBufferItem& it = p->items[i];
        it.itemIndex = uint16_t(i);
        it.portIndex = uint16_t(index);
        it.direction = p->list.direction;
        it.bitsPerSample = p->params.bitsPerSample;
        it.channels = p->params.deviceChannels;
        it.bytesPerFrame = bytesPerFrame;
        it.frames = uint32_t(frames);
        it.bufferBytes = uint32_t(frames) * bytesPerFrame;
        it.engineData = p->data.data() + size_t(i) * it.bufferBytes;
    }
    p->hasBuffers = true;
    // 4410 frames at 44100 Hz give 100 ms, and 2048 frames give 46 because the division drops the
    // fraction. A rate of 0 or less counts as 44100, which avoids a division by zero.
    current()->bufferMs = uint32_t(frames) * 1000u / uint32_t(p->rate > 0 ? p->rate : 44100);
    resetList(*p);
    return 0;
}

inline int32_t releaseBuffers(int32_t index, int32_t direction) {
    Port* p = current()->port(index, direction);
    if (!p) return -1;
    p->hasBuffers = false;
    p->items.reset();
    p->data.clear();
    return 0;
}

inline int32_t start(int32_t, WeStartRecord* record) {
    Engine& e = *current();
    ++e.startCalls;
    e.startDelay = record->startDelay;
    // The answer tells what really started: with inputMask 1 and outputMask 2, but buffers only on
    // output 1, startedInputs stays 0 and startedOutputs becomes 2.
    record->startedInputs = record->startedOutputs = 0;
    for (bool input : {true, false}) {
        const int32_t mask = input ? record->inputMask : record->outputMask;
        auto& t = e.table(input);
        for (size_t i = 0; i < t.size(); ++i) {
            if (!(mask & (1 << i)) || !t[i] || !t[i]->hasBuffers) continue;
            // A restart begins at buffer 0 again, whatever states the last run left behind.
            resetList(*t[i]);
            t[i]->running.store(true);
            (input ? record->startedInputs : record->startedOutputs) |= 1 << i;
        }
    }
    // Answered before the thread is created, so a failed start leaves no new thread to stop.
    if (!record->startedInputs && !record->startedOutputs) return int32_t(waveError(kOpStartStart, kReasonNoPort));
    // An earlier stop left this true, and the new thread would return at once. The event must also
    // exist before the thread that waits on it.
    e.stopDevice.store(false);
    e.stopEvent = std::make_unique<plat::Event>(false, false, "fake device stop");
    e.device = plat::Thread::create("fake device", [&e] {
        deviceLoop(e);
        return 0;
    });
    return 0;
}

inline int32_t stop() {
    Engine& e = *current();
    // Joined first, so no round of the device runs while the flags are being cleared.
    stopDeviceThread(e);
    for (bool input : {true, false})
        for (auto& p : e.table(input))
            if (p) p->running.store(false);
    return 0;
}

inline int32_t queueBuffers(int32_t) {
    // Counting is enough here, because deviceLoop recognises a refilled buffer by its state.
    ++current()->queueCalls;
    return 0;
}

inline void* query(int32_t code, int32_t index, int32_t direction) {
    Engine& e = *current();
    // May be null. The codes that concern the whole engine do not use it, and those that need a
    // port answer null without one.
    Port* p = e.port(index, direction);
    switch (code) {
    case WE_POSITION_RECORD: e.position = {0, 2, 3, 4}; return &e.position;
    case WE_BUFFER_LIST: return p && p->hasBuffers ? &p->list : nullptr;
    case WE_BUFFER_ITEMS: return p && p->hasBuffers ? p->list.engineItems : nullptr;
    case WE_BUFFER_DATA: return p && p->hasBuffers ? p->list.engineData : nullptr;
    case WE_ERROR_TABLE: return &e.errors[(direction & 1) ? 0 : 1];
    case WE_UNDERRUN_FLAG: return &e.underrun;
    case WE_PORT_HEALTH: return p ? &p->health : nullptr;
    default: return nullptr;
    }
}

inline void signalCompletion(void (*wake)(void*), void* context) {
    // The context is stored before the function, so a device thread that sees the new function
    // also sees its context.
    current()->wakeContext.store(context);
    current()->wake.store(wake);
}

inline const WaveEngine kEngine{command, openPort, closePort, allocateBuffers, releaseBuffers,
                                start,   stop,     queueBuffers, query,        signalCompletion};

// Installs a fresh engine for one test.
class Scope {
public:
    Scope() { current() = &engine; }
    ~Scope() {
        // The thread works on a reference to engine and its wake call may go through current(), so
        // it has to end before either goes away. The pointer becomes null rather than an earlier
        // Scope's engine, so Scopes must not be nested.
        stopDeviceThread(engine);
        current() = nullptr;
    }
    Engine engine;
};

// A port record: 16-bit stereo, `frames` per buffer at every rate, 5 buffers, 44100 and
// 48000 Hz accepted at 16 bits.
inline WavePortSettings portRecord(const char* name, bool input, uint16_t channels = 2, uint32_t frames = 4410,
                                   bool syncReference = false) {
    WavePortSettings s{};
    // One byte less than the array is copied, and the zeroed record supplies the terminator for a
    // name that is cut off.
    std::strncpy(s.deviceName, name, sizeof s.deviceName - 1);
    std::strncpy(s.aliasName, name, sizeof s.aliasName - 1);
    s.waveDeviceId = 0;
    s.directionFlags = input ? 1 : 2;
    s.deviceChannels = channels;
    s.channelsInUse = channels;
    s.active = 1;
    s.syncReference = syncReference ? 1 : 0;
    s.format = {channels, 0, 44100, 16, 0};
    s.bufferCount = 5;
    for (int32_t& f : s.bufferFrames) f = int32_t(frames);
    for (int i = 0; i < kRateCount; ++i) s.capabilities[i] = {uint16_t(kRateTable[i] == 44100 || kRateTable[i] == 48000 ? 1 : 0), kRateTable[i]};
    // A rate of -1 ends the list, so capabilities needs one entry more than kRateCount.
    s.capabilities[kRateCount] = {0, -1};
    return s;
}

}  // namespace fake
