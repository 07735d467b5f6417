/*
 * Runs a group of wave input and output ports as one engine, reached through a table of functions
 * and kept in a single global state. WE_initialise allocates the error blocks, WE_OPEN sizes the
 * port tables, openPort fills the slots and allocateBuffers gives them memory; start then brings
 * up the chosen ports, queueBuffers keeps them supplied and stop shuts their devices. A separate
 * sync port, index 0xFFFF, has its own commands. The devices' threads reach in through the
 * underrun flag and the completion callback, which are therefore accessed atomically.
 */
#include "drivers/wave/mme_engine.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "drivers/wave/wave_port.h"
#include "platform/base/clock.h"

namespace {

constexpr int kInputSide = 0, kOutputSide = 1;
// Positions in the stage array of an error block, one for each step of bringing a port up.
constexpr int kStageOpenDevice = 2, kStagePrepare = 3, kStageStart = 4;

// Owns the tables, the ports in them, the sync port and both error blocks. The fields that are not
// accessed atomically have no protection, so the calls that change them must not overlap.
struct MmeEngine {
    WavePort** inputs = nullptr;
    // A 16-bit count puts the highest possible index at 0xFFFE, so no table entry can collide with
    // 0xFFFF, the sync port.
    uint16_t inputCount = 0;
    WavePort** outputs = nullptr;
    uint16_t outputCount = 0;
    WavePort* sync = nullptr;
    WavePortErrors* errors[2] = {nullptr, nullptr};   // input, output
    // query hands out the address of this record, so its lock field guards it against readers
    // outside.
    WePositionRecord position{};
    int32_t underrun = 0;            // written by the devices' threads through atomic_ref
    int32_t options = 0;
    int32_t syncFlags = 0;
    // Set by a failing start and cleared by WE_initialise; a later successful start leaves it as
    // it was.
    int32_t lastStartError = 0;
    uint32_t state = 0;
    std::atomic<void (*)(void*)> wake{nullptr};
    std::atomic<void*> wakeContext{nullptr};
};

MmeEngine g_mme;

WavePort** table(int side) { return side == kInputSide ? g_mme.inputs : g_mme.outputs; }
uint16_t tableCount(int side) { return side == kInputSide ? g_mme.inputCount : g_mme.outputCount; }

// Index 0xFFFF names the sync port; bit 0 of the direction the input table, bit 1 the output one.
WavePort* select(int32_t index, int32_t direction) {
    // Only the low 16 bits count, so -1 also names the sync port.
    const uint32_t i = static_cast<uint32_t>(index) & 0xFFFF;
    if (i == 0xFFFF) return g_mme.sync;
    // With both direction bits set the input table is tried first: index 3 with 2 inputs and 5
    // outputs falls through to the fourth output. An empty input slot within range gives null and
    // does not fall through.
    if ((direction & 1) && g_mme.inputs && i < g_mme.inputCount) return g_mme.inputs[i];
    if ((direction & 2) && g_mme.outputs && i < g_mme.outputCount) return g_mme.outputs[i];
    return nullptr;
}

// Visits the filled slots in index order and passes the slot number, which is also the port's bit
// in masks and error blocks. The table pointer is read once, so f may close or destroy a port but
// must not replace the table.
template <typename F>
void eachPort(int side, F&& f) {
    WavePort** t = table(side);
    for (uint16_t i = 0; t && i < tableCount(side); ++i)
        if (t[i]) f(*t[i], i);
}

// Clears the stage for both directions, so that afterwards it describes the latest attempt only.
void clearStage(int stage) {
    for (WavePortErrors* e : g_mme.errors)
        if (e) e->stage[stage] = WaveStageErrors{};
}

void recordFailure(int side, int stage, uint16_t index, int32_t error, uint32_t systemError) {
    WavePortErrors* e = g_mme.errors[side];
    // The masks have 32 bits, so a failure of port 32 or above is not recorded; the caller still
    // treats the port as failed.
    if (!e || index >= 32) return;
    WaveStageErrors& block = e->stage[stage];
    block.failedMask |= 1u << index;
    block.errorCode[index] = static_cast<uint32_t>(error);
    block.systemError[index] = systemError;
}

// Position and time change together under the lock, so a reader that takes it never sees a new
// position with an old time. Skipping an update costs little, as queueBuffers publishes again on
// its next call.
void writePosition(int32_t position, int32_t time) {
    std::atomic_ref<int16_t> lock(g_mme.position.lock);
    if (lock.exchange(1, std::memory_order_acquire) != 0) return;   // busy: skip this update
    g_mme.position.position = position;
    g_mme.position.time = time;
    lock.store(0, std::memory_order_release);
}

// Takes the position from the first port that can give one: a sync reference in the reference
// direction, then a running output, then a running input. If none answers, the record keeps its
// last values.
void publishPosition() {
    if (!(g_mme.options & kOptDevicePositions)) return;
    int32_t frames = 0, time = 0;
    auto tryPort = [&](WavePort& p) { return p.getPosition(&frames, &time) == 0; };
    const int reference = (g_mme.options & kOptInputsReference) ? kInputSide : kOutputSide;
    bool found = false;
    auto search = [&](int side, bool syncOnly) {
        WavePort** t = table(side);
        // Once found is set the later searches end at once, so the order of the three calls below
        // is the order of preference.
        for (uint16_t i = 0; !found && t && i < tableCount(side); ++i) {
            WavePort* p = t[i];
            if (!p || (syncOnly ? !p->syncReference() : !p->running())) continue;
            found = tryPort(*p);
        }
    };
    search(reference, true);
    search(kOutputSide, false);
    search(kInputSide, false);
    if (found) writePosition(frames, time);
}

// Closes every open device in both tables, so it serves a failed start as well as stop. It leaves
// the running bits alone, since stop needs them to decide which direction to halt.
void closeDevicesOpenedAhead() {
    for (int side : {kOutputSide, kInputSide})
        eachPort(side, [](WavePort& p, uint16_t) {
            if (p.deviceOpen()) p.closeDevice();
        });
    g_mme.state &= ~(kMmeOpenedAhead | kMmePreparedAhead | kMmeOutputDevicesOpen | kMmeInputDevicesOpen |
                     kMmeOutputsPrepared | kMmeInputsPrepared);
}

int32_t maskOf(const WeStartRecord& r, int side) { return side == kInputSide ? r.inputMask : r.outputMask; }
// The mask is read as unsigned because port 31 uses the sign bit. Ports from 32 on are never in a
// mask and so cannot be started.
bool inMask(int32_t mask, uint16_t index) { return index < 32 && (static_cast<uint32_t>(mask) & (1u << index)); }

int32_t failStart(int32_t error) {
    g_mme.lastStartError = error;
    return error;
}

int32_t command(int32_t code, int32_t arg, void* data);
int32_t openPort(int32_t index, WavePortParams* params, int32_t* systemError, int16_t formatMasks[9], int32_t rate);
int32_t closePort(int32_t index, int32_t direction);
int32_t allocateBuffers(int32_t index, int32_t direction, int32_t frames, int32_t count);
int32_t releaseBuffers(int32_t index, int32_t direction);
int32_t start(int32_t options, WeStartRecord* record);
int32_t stop();
int32_t queueBuffers(int32_t arg);
void* query(int32_t code, int32_t index, int32_t direction);
void signalCompletion(void (*wake)(void*), void* context);

// The entries are matched by position alone, and closePort and releaseBuffers share a signature,
// so exchanging those two would still compile.
const WaveEngine kMmeEngine{command, openPort, closePort, allocateBuffers, releaseBuffers,
                            start,   stop,     queueBuffers, query,        signalCompletion};

// Leaves the sync port alone, so it survives WE_OPEN and WE_CLOSE and goes with closePort or
// WE_shutdown. With the counts back at zero, calling this again does nothing.
void freeTables() {
    for (int side : {kInputSide, kOutputSide}) {
        // A port still open is shut before its memory goes, so no device calls back into it.
        eachPort(side, [](WavePort& p, uint16_t) { destroyPort(&p); });
    }
    delete[] g_mme.inputs;
    delete[] g_mme.outputs;
    g_mme.inputs = g_mme.outputs = nullptr;
    g_mme.inputCount = g_mme.outputCount = 0;
}

// Bit 0 of the direction makes an input, anything else an output. Returns null when memory runs
// out.
WavePort* createPort(const WavePortParams& params) {
    if (params.directionFlags & 1) return new (std::nothrow) WaveInPort(params);
    return new (std::nothrow) WaveOutPort(params);
}

// Changes the rate of all active ports or of none. If two ports accept 48000 and the third
// refuses, the first two get their old formats back and the result is -1. Inactive ports are
// passed over and keep their rate.
int32_t setRate(int32_t rate) {
    struct Changed {
        WavePort* port;
        WaveFormat format;
    };
    std::vector<Changed> changed;
    // Room for every port is reserved up front, so noting an accepted change never has to allocate
    // while ports are half switched.
    changed.reserve(size_t(g_mme.inputCount) + g_mme.outputCount);
    bool refused = false;
    for (int side : {kInputSide, kOutputSide}) {
        WavePort** t = table(side);
        for (uint16_t i = 0; !refused && t && i < tableCount(side); ++i) {
            WavePort* p = t[i];
            if (!p || !p->active()) continue;
            // Copied before the call, because this is what a refusal further on puts back.
            const WaveFormat old = p->portFormat();
            WaveFormat f = old;
            f.sampleRate = static_cast<uint32_t>(rate);
            if (p->format(2, &f) != 0) refused = true;
            else changed.push_back({p, old});
        }
        if (refused) break;
    }
    if (!refused) return 0;
    for (auto& c : changed) c.port->format(2, &c.format);
    return -1;
}

// Start returns 0 or an error, while position and stop return -1 on every path once a port exists,
// so their -1 says nothing about failure.
int32_t syncCommand(int32_t code, int32_t arg, void* data) {
    WavePort* port = g_mme.sync;
    if (!port) return kSyncNoPort;
    switch (code) {
    case WE_SYNC_START:
        // Tested first, so loop mode wins when both mode bits are set. The flags are kept because
        // the position command consults them later.
        if (arg & kSyncLoopMode) {
            g_mme.syncFlags = arg;
            port->setMode(kWpLoopMode);
            if (const int32_t e = port->openDevice(); e != 0) return e;
            int32_t e = port->prepare(0);
            if (e == 0) e = port->start(0);
            // A device that opened but could not be prepared or started is closed again, so a
            // failed start leaves nothing open.
            if (e != 0) port->closeDevice();
            return e;
        }
        if (arg & kSyncMeasureMode) {
            g_mme.syncFlags = arg;
            port->setMode(kWpMeasureMode);
            return port->measure(0, static_cast<int32_t*>(data));
        }
        return kSyncBadMode;
    case WE_SYNC_POSITION: {
        port->queueNext(0);
        // Bit 0x10 of the start argument chooses the source: the device's own position, or the
        // frames completed and the time of the last return. A device that gives no position is
        // published as zeros.
        if (g_mme.syncFlags & 0x10) {
            int32_t frames = 0, time = 0;
            if (port->getPosition(&frames, &time) != 0) frames = time = 0;
            writePosition(frames, time);
        } else {
            writePosition(static_cast<int32_t>(port->completedFrames()), static_cast<int32_t>(port->lastReturnTime()));
        }
        return -1;
    }
    case WE_SYNC_STOP:
        // The caller must pass the loop bit again; the flags saved at start are not consulted, and
        // without the bit nothing is stopped.
        if (arg & kSyncLoopMode) {
            port->stop();
            if (port->deviceOpen()) port->closeDevice();
        }
        return -1;
    case WE_SYNC_RETURNED: return port->returnedWord();
    default: return 0;
    }
}

int32_t command(int32_t code, int32_t arg, void* data) {
    switch (code) {
    case WE_OPEN: {
        // Opening again discards the previous tables and all their ports, so pointers obtained
        // earlier become invalid.
        freeTables();
        // The upper half counts inputs and the lower half outputs: 0x00020003 asks for 2 inputs
        // and 3 outputs.
        const auto inputs = static_cast<uint16_t>(static_cast<uint32_t>(arg) >> 16);
        const auto outputs = static_cast<uint16_t>(static_cast<uint32_t>(arg) & 0xFFFF);
        // The trailing parentheses clear every slot; eachPort and select depend on null meaning
        // that no port was opened there.
        if (inputs) g_mme.inputs = new (std::nothrow) WavePort*[inputs]();
        if (outputs) g_mme.outputs = new (std::nothrow) WavePort*[outputs]();
        if ((inputs && !g_mme.inputs) || (outputs && !g_mme.outputs)) {
            freeTables();
            return static_cast<int32_t>(waveError(kOpEngineOpen, kReasonNoMemory));
        }
        // Set only once both tables exist. Until then the counts are zero, so the clean-up above
        // walks no slots and just frees the arrays.
        g_mme.inputCount = inputs;
        g_mme.outputCount = outputs;
        return 0;
    }
    case WE_CLOSE: freeTables(); return 0;
    case WE_SET_RATE: return setRate(arg);
    case WE_SYNC_START:
    case WE_SYNC_POSITION:
    case WE_SYNC_STOP:
    case WE_SYNC_RETURNED: return syncCommand(code, arg, data);
    case WE_VERSION: return kWaveEngineVersion;
    default: return 0;
    }
}

// Puts a new port in a table slot or the sync slot and initialises it. The table slot must exist
// already, so WE_OPEN has to come first; otherwise the answer is -1.
int32_t openPort(int32_t index, WavePortParams* params, int32_t* systemError, int16_t formatMasks[9], int32_t rate) {
    if (!params) return static_cast<int32_t>(waveError(kOpOpenPort, kReasonBadArgument));
    const uint32_t i = static_cast<uint32_t>(index) & 0xFFFF;
    WavePort** slot = nullptr;
    if (i == 0xFFFF) {
        slot = &g_mme.sync;
    } else {
        const int side = (params->directionFlags & 1) ? kInputSide : kOutputSide;
        WavePort** t = table(side);
        if (!t || i >= tableCount(side)) return -1;
        // Only the first 32 ports have an entry in the error blocks.
        if (WavePortErrors* e = g_mme.errors[side]; e && i < 32) {
            WaveStageErrors& running = e->stage[kStageRunning];
            running.failedMask &= ~(1u << i);
            running.errorCode[i] = running.systemError[i] = 0;
        }
        slot = &t[i];
    }
    // A port left in the slot is shut and freed first rather than lost with its device.
    destroyPort(*slot);
    *slot = nullptr;
    // The slot is already null here, so running out of memory leaves it empty instead of pointing
    // at the freed port.
    WavePort* port = createPort(*params);
    if (!port) return static_cast<int32_t>(waveError(kOpOpenPort, kReasonNoMemory));
    *slot = port;
    RateWidths* ft = port->formatTable();
    // Pairs each rate with its mask of widths; without formatMasks every rate gets an empty mask.
    for (int r = 0; r < kRateCount; ++r) ft[r] = {static_cast<uint16_t>(formatMasks ? formatMasks[r] : 0), kRateTable[r]};
    // The entry after the last rate ends the table with a rate of -1, so the table needs room for
    // kRateCount + 1 entries.
    ft[kRateCount] = {0, -1};
    // A port that fails here stays in its slot, and a later openPort, freeTables or, for the sync
    // port, closePort or WE_shutdown frees it. The sync port is given the index 0xFFFF.
    const int32_t e = port->initialise(static_cast<uint16_t>(i), rate);
    if (e != 0 && systemError) *systemError = static_cast<int32_t>(port->lastSystemError());
    return e;
}

// The sync port is destroyed at once, while a port in a table is only uninitialised and keeps its
// slot and memory until it is replaced or the tables go.
int32_t closePort(int32_t index, int32_t direction) {
    if ((static_cast<uint32_t>(index) & 0xFFFF) == 0xFFFF) {
        if (g_mme.sync) {
            g_mme.sync->uninitialise();
            destroyPort(g_mme.sync);
            g_mme.sync = nullptr;
        }
        return 0;
    }
    // Reduces the direction to one table, so 3 means inputs only and 0 means outputs, where select
    // would find nothing for 0.
    if (WavePort* p = select(index, (direction & 1) ? 1 : 2)) p->uninitialise();
    return 0;
}

int32_t allocateBuffers(int32_t index, int32_t direction, int32_t frames, int32_t count) {
    WavePort* p = select(index, direction);
    if (!p) return -1;
    // Zero and negative sizes are refused before the cast, which would turn -1 into 4294967295
    // frames.
    if (frames <= 0 || p->allocateBuffers(0, static_cast<uint32_t>(frames), static_cast<uint16_t>(count)) != 0)
        return static_cast<int32_t>(waveError(kOpAllocate, kReasonPortRefusedBuffers));
    return 0;
}

// The port itself stays, but start passes over it until it has buffers again.
int32_t releaseBuffers(int32_t index, int32_t direction) {
    WavePort* p = select(index, direction);
    if (!p) return -1;
    p->releaseBuffers();
    return 0;
}

// Opens, prepares and starts one port of the mode without opening ahead; true when it runs.
bool startWhole(int side, WavePort& p, uint16_t i) {
    int32_t e = p.openDevice();
    if (e != 0) return recordFailure(side, kStageOpenDevice, i, e, p.lastSystemError()), false;
    e = p.prepare(0);
    // The system error is read before the device is closed, so closing cannot overwrite the reason
    // being recorded.
    if (e != 0) return recordFailure(side, kStagePrepare, i, e, p.lastSystemError()), p.closeDevice(), false;
    e = p.start(0);
    if (e != 0) return recordFailure(side, kStageStart, i, e, p.lastSystemError()), p.closeDevice(), false;
    return true;
}

// Succeeds when at least one port runs; the started masks in the record tell which ones, and the
// error blocks why others did not. With kOptOpenDevicesFirst each stage finishes for all ports
// before the next begins, which keeps slow opening out of the time between starts; otherwise each
// port goes through all three steps in turn.
int32_t start(int32_t options, WeStartRecord* record) {
    if (!record) return failStart(static_cast<int32_t>(waveError(kOpStartStart, kReasonNoMemory)));
    // The reference has to be a direction that was asked for: with an empty input mask it moves to
    // the outputs, and with an empty output mask to the inputs.
    if (options & kOptInputsReference) {
        if (record->inputMask == 0) options &= ~kOptInputsReference;
    } else if (record->outputMask == 0) {
        options |= kOptInputsReference;
    }
    g_mme.options = options;
    // Cleared before any device starts, so an underrun during the start itself is kept.
    std::atomic_ref<int32_t>(g_mme.underrun).store(0);
    const bool ahead = (options & kOptOpenDevicesFirst) != 0;
    const int order[2] = {(options & kOptOutputsFirst) ? kOutputSide : kInputSide,
                          (options & kOptOutputsFirst) ? kInputSide : kOutputSide};
    auto openBit = [](int side) { return side == kInputSide ? kMmeInputDevicesOpen : kMmeOutputDevicesOpen; };

    // Skipped when the devices are already open ahead; stop or a failed start clears the bit so
    // that they are opened afresh.
    if (ahead && !(g_mme.state & kMmeOpenedAhead)) {
        clearStage(kStageOpenDevice);
        uint32_t opened = 0;
        for (int side : order)
            eachPort(side, [&](WavePort& p, uint16_t i) {
                // A chosen port without buffers is passed over and not recorded as a failure.
                if (!inMask(maskOf(*record, side), i) || !p.hasBuffers()) return;
                if (const int32_t e = p.openDevice(); e != 0) recordFailure(side, kStageOpenDevice, i, e, p.lastSystemError());
                else opened |= openBit(side);
            });
        // Nothing was opened, so there is nothing to close before returning.
        if (!opened) return failStart(static_cast<int32_t>(waveError(kOpStartOpen, kReasonNoPort)));
        g_mme.state |= kMmeOpenedAhead | opened;
    }
    if (ahead && !(g_mme.state & kMmePreparedAhead)) {
        clearStage(kStagePrepare);
        uint32_t prepared = 0;
        for (int side : order)
            eachPort(side, [&](WavePort& p, uint16_t i) {
                // The mask was applied when opening, so an open device is the only test needed
                // from here on.
                if (!p.deviceOpen()) return;
                if (const int32_t e = p.prepare(1); e != 0) {
                    recordFailure(side, kStagePrepare, i, e, p.lastSystemError());
                    // Closing the port takes it out of the start stage, which accepts open devices
                    // only.
                    p.closeDevice();
                } else {
                    prepared |= side == kInputSide ? kMmeInputsPrepared : kMmeOutputsPrepared;
                }
            });
        if (!prepared) {
            closeDevicesOpenedAhead();
            return failStart(static_cast<int32_t>(waveError(kOpStartPrepare, kReasonNoPort)));
        }
        g_mme.state |= kMmePreparedAhead | prepared;
    }

    record->startedInputs = record->startedOutputs = 0;
    clearStage(kStageStart);
    // Bounds the busy wait below, which holds this thread; a negative delay counts as 0.
    const int32_t delay = std::clamp(record->startDelay, 0, kMaxStartDelayMs);
    for (int n = 0; n < 2; ++n) {
        const int side = order[n];
        int32_t& started = side == kInputSide ? record->startedInputs : record->startedOutputs;
        eachPort(side, [&](WavePort& p, uint16_t i) {
            bool runs = false;
            if (ahead) {
                // Opened and prepared ahead: every port whose device is open takes part.
                if (!(p.state() & kWpPrepared) || !p.deviceOpen()) return;
                if (const int32_t e = p.start(1); e != 0) {
                    recordFailure(side, kStageStart, i, e, p.lastSystemError());
                    p.closeDevice();
                } else {
                    runs = true;
                }
            } else if (inMask(maskOf(*record, side), i) && p.hasBuffers()) {
                // A port that fails here has already recorded the failure and closed its device,
                // so a false result needs no further work.
                runs = startWhole(side, p, i);
            }
            // Ports get this far by passing inMask, so the index fits the 32-bit mask: ports 0 and
            // 2 give 5.
            if (runs) started |= int32_t(1u << i);
        });
        // A direction counts as running once one of its ports does. When ports were not opened
        // ahead, this is also where its devices are marked open.
        if (started) {
            g_mme.state |= side == kInputSide ? kMmeInputsRunning : kMmeOutputsRunning;
            if (!ahead) g_mme.state |= openBit(side);
        }
        // The second direction starts `delay` ms after the first: a busy wait on the clock.
        if (n == 0) plat::busy_wait_ms(static_cast<uint32_t>(delay));
    }
    if (!(g_mme.state & (kMmeInputsRunning | kMmeOutputsRunning))) {
        closeDevicesOpenedAhead();
        return failStart(static_cast<int32_t>(waveError(kOpStartStart, kReasonNoPort)));
    }
    // Gives readers a first position before the first queueBuffers call, if positions are switched
    // on.
    publishPosition();
    g_mme.state |= kMmeStarted;
    return 0;
}

// Stops outputs before inputs and returns 0 even when nothing was running, since each step depends
// on a state bit that is then clear.
int32_t stop() {
    g_mme.state &= ~kMmeStarted;
    auto stopSide = [](int side) {
        eachPort(side, [](WavePort& p, uint16_t) {
            if (p.running()) p.stop();
            // Tested apart from running, so a port that has already halted still has its device
            // closed.
            if (p.deviceOpen()) p.closeDevice();
        });
    };
    if (g_mme.state & kMmeOutputsRunning) {
        g_mme.state &= ~kMmeOutputsRunning;
        stopSide(kOutputSide);
    }
    if (g_mme.state & kMmeInputsRunning) {
        g_mme.state &= ~kMmeInputsRunning;
        stopSide(kInputSide);
    }
    // Closes what was opened ahead in a direction that never ran, and clears the bit that would
    // make the next start skip opening.
    if (g_mme.state & kMmeOpenedAhead) closeDevicesOpenedAhead();
    g_mme.state &= ~(kMmeOutputDevicesOpen | kMmeInputDevicesOpen | kMmePreparedAhead | kMmeOutputsPrepared |
                     kMmeInputsPrepared);
    return 0;
}

// Called repeatedly while the engine runs. The position is published first, so it describes the
// moment before new buffers are queued.
int32_t queueBuffers(int32_t arg) {
    publishPosition();
    for (int side : {kOutputSide, kInputSide}) eachPort(side, [arg](WavePort& p, uint16_t) { p.queueNext(arg); });
    return 0;
}

void* query(int32_t code, int32_t index, int32_t direction) {
    switch (code) {
    // Asking for the record also resets it: the lock is released and fixed values stand in until
    // the next update. Fetch the pointer once before starting and keep it, since asking again
    // overwrites a live position.
    case WE_POSITION_RECORD: {
        std::atomic_ref<int16_t>(g_mme.position.lock).store(0);
        g_mme.position.reserved = 2;
        g_mme.position.position = 3;
        g_mme.position.time = 4;
        return &g_mme.position;
    }
    case WE_BUFFER_LIST:
    case WE_BUFFER_ITEMS:
    case WE_BUFFER_DATA: {
        WavePort* p = select(index, direction);
        // A port without buffers answers null, just like a port that does not exist.
        WaveBufferList* list = p && p->hasBuffers() ? p->bufferList() : nullptr;
        if (!list) return nullptr;
        if (code == WE_BUFFER_LIST) return list;
        return code == WE_BUFFER_ITEMS ? static_cast<void*>(list->engineItems) : list->engineData;
    }
    // The block is valid from WE_initialise to WE_shutdown; outside that span the answer is null.
    case WE_ERROR_TABLE: return g_mme.errors[(direction & 1) ? kInputSide : kOutputSide];
    // Here index is a size in bytes. The memory is zeroed and no pointer to it is kept, so it
    // belongs to the caller.
    case WE_ALLOCATE: return index > 0 ? std::calloc(static_cast<size_t>(index), 1) : nullptr;
    // The devices' threads may write this at any moment, so it should be read atomically.
    case WE_UNDERRUN_FLAG: return &g_mme.underrun;
    case WE_PORT_HEALTH: {
        WavePort* p = select(index, direction);
        return p ? p->health() : nullptr;
    }
    default: return nullptr;
    }
}

// Passing a null wake turns notification off.
void signalCompletion(void (*wake)(void*), void* context) {
    g_mme.wake.store(nullptr, std::memory_order_release);
    g_mme.wakeContext.store(context, std::memory_order_release);
    g_mme.wake.store(wake, std::memory_order_release);
}

}  // namespace

// The flag stays set until the next start or WE_initialise clears it.
void mmeNoteUnderrun() { std::atomic_ref<int32_t>(g_mme.underrun).store(1, std::memory_order_release); }

// The callback runs on the thread that reports the buffer, and nothing happens while none is set.
void mmeNoteBufferReturned() {
    void* context = g_mme.wakeContext.load(std::memory_order_acquire);
    if (auto* wake = g_mme.wake.load(std::memory_order_acquire)) wake(context);
}

// Shuts down first, so calling it twice leaks nothing. The completion callback is not reset and
// survives.
int WE_initialise() {
    WE_shutdown();
    g_mme.position = WePositionRecord{};
    g_mme.options = g_mme.syncFlags = g_mme.lastStartError = 0;
    g_mme.state = 0;
    std::atomic_ref<int32_t>(g_mme.underrun).store(0);
    // Zeroed memory means no failures recorded. No constructor runs, so WavePortErrors has to
    // remain plain data.
    g_mme.errors[kInputSide] = static_cast<WavePortErrors*>(std::calloc(1, sizeof(WavePortErrors)));
    if (!g_mme.errors[kInputSide]) return -1;
    g_mme.errors[kOutputSide] = static_cast<WavePortErrors*>(std::calloc(1, sizeof(WavePortErrors)));
    // Both blocks exist or neither does, so a failed call leaves no half-built engine behind.
    if (!g_mme.errors[kOutputSide]) {
        std::free(g_mme.errors[kInputSide]);
        g_mme.errors[kInputSide] = nullptr;
        return -1;
    }
    return 0;
}

// May be called at any time, even twice, because each pointer is cleared once freed. Ports go
// before the error blocks, and addresses of ports, buffers and error blocks obtained through query
// end here.
int WE_shutdown() {
    freeTables();
    destroyPort(g_mme.sync);
    g_mme.sync = nullptr;
    for (WavePortErrors*& e : g_mme.errors) {
        std::free(e);
        e = nullptr;
    }
    return 0;
}

const WaveEngine* mmeEngine() { return &kMmeEngine; }
uint32_t mmeEngineState() { return g_mme.state; }
int32_t mmeLastStartError() { return g_mme.lastStartError; }
// The port still belongs to the engine; reopening its slot, WE_OPEN, WE_CLOSE or WE_shutdown can
// free it.
WavePort* mmePort(int32_t index, int32_t direction) { return select(index, direction); }
