/*
 * Takes the driver's ports, held in one table per direction, from their records through opening,
 * channel allocation, preparing, arming and starting, and back again. A port that fails to open or
 * start is recorded and left aside while the others carry on; attaching channels and changing the
 * rate stop at the first refusal. While streaming, a thread waits on the events the ports handed
 * over at open and calls the port whose event fired. It uses the tables and the wait list, so it
 * has to end before they are taken down.
 */
#include "drivers/dsound/driver_core.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>

#include "drivers/dsound/ds_capture_port.h"
#include "drivers/dsound/ds_library.h"
#include "drivers/dsound/ds_output_port.h"
#include "drivers/dsound/wave_ports.h"
#include "platform/base/clock.h"
#include "platform/base/thread.h"

namespace dravdx {

namespace {


// Format selector of a port's format operation: set.
constexpr uint16_t kFormatSet = 2;

// The kind must match exactly. An unknown kind and a failed allocation both give null, which
// buildTable skips, so neither stops the other ports from being made.
DravPort* makeDefaultPort(const DravPortRecord* record) {
    if (record->kind == kKindDsOutput) return new (std::nothrow) DsOutputPort(record);
    if (record->kind == kKindDsCapture) return new (std::nothrow) DsCapturePort(record);
    if (record->kind == kKindWaveInput) return new (std::nothrow) WaveInPort(record);
    if (record->kind == kKindWaveOutput) return new (std::nothrow) WaveOutPort(record);
    return nullptr;
}

}  // namespace

DriverCore::DriverCore() : makePort(&makeDefaultPort) {}

DriverCore::~DriverCore() {
    endBufferThread();
    closePorts();
}

// Inactive records and failed ports leave no gap: with records active, inactive, active, the third
// record becomes port 1, so a table index is not a record index. The caller owns the array and its
// ports and gives them back through freeTable.
DravPort** DriverCore::buildTable(PortList* list, uint16_t& n) {
    n = 0;
    if (!list || !list->records || list->count == 0) return nullptr;
    auto** ports = new (std::nothrow) DravPort*[kMaxTablePorts]();
    if (!ports) return nullptr;
    const int records = list->count < kMaxTablePorts ? list->count : kMaxTablePorts;
    for (int i = 0; i < records; ++i) {
        const DravPortRecord& r = list->records[i];
        if (!r.active) continue;
        DravPort* port = makePort ? makePort(&r) : nullptr;
        if (!port) continue;
        port->blockManager = blockManager;
        port->slowPosition = &slowPosition;
        ports[n++] = port;
    }
    if (n == 0) {
        delete[] ports;
        return nullptr;
    }
    return ports;
}

void DriverCore::freeTable(DravPort**& ports, uint16_t& n) {
    if (ports)
        for (uint16_t i = 0; i < n; ++i) delete ports[i];
    delete[] ports;
    ports = nullptr;
    n = 0;
}

uint32_t DriverCore::createPorts() {
    freeTable(inputPorts, inputCount);
    freeTable(outputPorts, outputCount);
    inputChannels = outputChannels = 0;
    // The driver leaves the input list empty, so its table stays empty too.
    inputPorts = buildTable(inputList, inputCount);
    outputPorts = buildTable(outputList, outputCount);
    if (!outputPorts) return kErrNoPortMade;
    countCoreChannels(kSideOutputs);
    if (inputPorts) countCoreChannels(kSideInputs);
    return 0;
}

void DriverCore::fail(int direction, uint16_t index, uint32_t code, uint16_t stage) {
    DravPort* port = table(direction)[index];
    errors.recordPortError(static_cast<uint16_t>(direction), index, static_cast<int32_t>(code),
                           static_cast<int32_t>(port->lastSystemError), stage);
    if (texts) showPortError(*texts, errors, static_cast<uint16_t>(direction), index, stage, port->deviceName);
}

int DriverCore::openTable(int direction, uintptr_t window, int32_t rate) {
    DravPort** ports = table(direction);
    int opened = 0;
    for (uint16_t i = 0; ports && i < count(direction); ++i) {
        plat::Event* event = nullptr;
        const uint32_t r = ports[i]->open(i, window, rate, syncMode, &event);
        if (r != 0) {
            fail(direction, i, r, kStageOpen);
            continue;
        }
        ++opened;
        // waitCount runs on over both directions, and each entry packs the index above the kind:
        // index 3 with kind 1 gives 0x00030001. A port past the limit stays open, but the buffer
        // thread does not wait for it.
        if (event && waitCount < kMaxWaitEntries) {
            waitEvents[waitCount] = event;
            waitEntries[waitCount] = static_cast<uint32_t>(i) << 16 | ports[i]->kind;
            ++waitCount;
        }
    }
    if (opened) set(direction & 1 ? kCoreInputsOpen : kCoreOutputsOpen);
    return opened;
}

uint32_t DriverCore::openPorts(uintptr_t window, int32_t rate) {
    errors.clearStage(0, kStageOpen);
    errors.clearStage(1, kStageOpen);
    const int first = firstDirection();
    openTable(first, window, rate);
    openTable(first ^ 1, window, rate);
    return has(kCoreInputsOpen) || has(kCoreOutputsOpen) ? 0 : kErrNoPortOpened;
}

bool DriverCore::prepareTable(int direction) {
    clear(direction & 1 ? kCoreInputsPrepared : kCoreOutputsPrepared);
    DravPort** ports = table(direction);
    bool any = false;
    for (uint16_t i = 0; ports && i < count(direction); ++i) {
        DravPort* p = ports[i];
        if (!p->has(kPortAllocated)) continue;
        const uint32_t r = p->prepare();
        if (r == 0) {
            any = true;
            continue;
        }
        // The block manager makes the host call once every active port is served, so a port that
        // will not run must not stay active.
        if (blockManager) blockManager->deactivate(p->portIndex, p->kind);
        fail(direction, i, r, kStagePrepare);
    }
    if (any) set(direction & 1 ? kCoreInputsPrepared : kCoreOutputsPrepared);
    return any;
}

// Takes only prepared ports, so prepareTable has to run first. A port that refuses to arm is
// unprepared again and taken out of the active ports.
bool DriverCore::armTable(int direction) {
    clear(direction & 1 ? kCoreInputsArmed : kCoreOutputsArmed);
    DravPort** ports = table(direction);
    bool any = false;
    for (uint16_t i = 0; ports && i < count(direction); ++i) {
        DravPort* p = ports[i];
        if (!p->has(kPortPrepared)) continue;
        const uint32_t r = p->arm(1);
        if (r == 0) {
            any = true;
            continue;
        }
        p->unprepare();
        if (blockManager) blockManager->deactivate(p->portIndex, p->kind);
        fail(direction, i, r, kStageArm);
    }
    if (any) set(direction & 1 ? kCoreInputsArmed : kCoreOutputsArmed);
    return any;
}

// With kOptOpenAllBeforeStart the ports were prepared and armed earlier, and only start is left.
// Otherwise each port goes through prepare, arm and start before the next one is touched. The
// result is true when at least one port started.
bool DriverCore::startTable(int direction) {
    DravPort** ports = table(direction);
    bool any = false;
    for (uint16_t i = 0; ports && i < count(direction); ++i) {
        DravPort* p = ports[i];
        auto deactivate = [&] {
            if (blockManager) blockManager->deactivate(p->portIndex, p->kind);
        };
        if (options & kOptOpenAllBeforeStart) {
            if (!p->has(kPortPrepared)) continue;
            // Activated before start, so the block manager already counts the port when its first
            // block completes.
            if (blockManager) blockManager->activate(p->portIndex, p->kind);
            const uint32_t r = p->start(1);
            if (r != 0) {
                // Recorded before unprepare, so the entry keeps the system error that start left
                // in the port.
                errors.recordPortError(static_cast<uint16_t>(direction), i, static_cast<int32_t>(r),
                                       static_cast<int32_t>(p->lastSystemError), kStageStart);
                p->unprepare();
                deactivate();
                if (texts) showPortError(*texts, errors, static_cast<uint16_t>(direction), i, kStageStart, p->deviceName);
                continue;
            }
            any = true;
            continue;
        }
        if (!p->has(kPortAllocated)) continue;
        uint32_t r = p->prepare();
        if (r != 0) {
            deactivate();
            fail(direction, i, r, kStagePrepare);
            continue;
        }
        if (blockManager) blockManager->activate(p->portIndex, p->kind);
        r = p->arm(0);
        if (r != 0) {
            deactivate();
            fail(direction, i, r, kStageArm);
            continue;
        }
        r = p->start(0);
        if (r != 0) {
            p->unprepare();
            deactivate();
            fail(direction, i, r, kStageStart);
            continue;
        }
        any = true;
    }
    if (any) {
        if (!(options & kOptOpenAllBeforeStart)) set(direction & 1 ? kCoreInputsPrepared : kCoreOutputsPrepared);
        set(direction & 1 ? kCoreInputsStarted : kCoreOutputsStarted);
    }
    return any;
}

// Undoes only what startCore prepared ahead for all ports; otherwise stopCore does the
// unpreparing. It covers the whole table, and stopCore may have just unprepared the same ports, so
// unprepare has to accept a port that is not prepared.
void DriverCore::unprepareAll() {
    if (!has(kCorePreparedBeforeStart)) return;
    for (int direction : {kSideOutputs, kSideInputs}) {
        DravPort** ports = table(direction);
        for (uint16_t i = 0; ports && i < count(direction); ++i) {
            if (blockManager) blockManager->deactivate(ports[i]->portIndex, ports[i]->kind);
            ports[i]->unprepare();
        }
        clear(direction & 1 ? kCoreInputsPrepared : kCoreOutputsPrepared);
    }
    clear(kCorePreparedBeforeStart | kCoreArmedBeforeStart);
}

// Resets, prepares and arms, then starts the thread and last the ports. The failure of a single
// port is no error here; only a missing thread or no started port at all is, and both undo the
// preparation and set lastError.
uint32_t DriverCore::startCore(bool withThread) {
    lastPosition = 0;
    lastPositionMs = 0;
    std::memset(counters, 0, sizeof counters);
    startTime = plat::clock_ms();
    const int first = firstDirection();
    if (!has(kCorePreparedBeforeStart)) {
        for (uint16_t d : {0, 1}) {
            errors.clearStage(d, kStagePrepare);
            errors.clearStage(d, 5);
        }
        if (blockManager) blockManager->resetHostBlocks();
        for (int direction : {kSideOutputs, kSideInputs}) {
            DravPort** ports = table(direction);
            for (uint16_t i = 0; ports && i < count(direction); ++i) {
                if (!ports[i]->has(kPortAllocated)) continue;
                ports[i]->resetBlocks();
                ports[i]->resetState();
            }
        }
        if (options & kOptOpenAllBeforeStart) {
            // The two calls stay apart because joining them with || would leave the second
            // direction unprepared whenever the first succeeded.
            const bool a = prepareTable(first);
            const bool b = prepareTable(first ^ 1);
            if (a || b) set(kCorePreparedBeforeStart);
        }
    }
    if (!has(kCoreArmedBeforeStart)) {
        errors.clearStage(0, kStageArm);
        errors.clearStage(1, kStageArm);
        if (options & kOptOpenAllBeforeStart) {
            const bool a = armTable(first);
            const bool b = armTable(first ^ 1);
            if (a || b) set(kCoreArmedBeforeStart);
        }
    }
    // The thread has to be there before a port starts, or the events of the first buffers would
    // have no one to answer them.
    if (withThread && startBufferThread() != 0) {
        unprepareAll();
        lastError = static_cast<int32_t>(kErrNoThread);
        return kErrNoThread;
    }
    errors.clearStage(0, kStageStart);
    errors.clearStage(1, kStageStart);
    startTable(first);
    startTable(first ^ 1);
    if (!has(kCoreInputsStarted) && !has(kCoreOutputsStarted)) {
        if (withThread) endBufferThread();
        unprepareAll();
        lastError = static_cast<int32_t>(kErrNoPortStarted);
        return kErrNoPortStarted;
    }
    if (blockManager) blockManager->running = 1;
    set(kCoreRunning);
    return 0;
}

// Each port is deactivated before it stops, so the host call no longer waits for it. The thread
// ends last, which means bufferReady can still reach a port that is already stopped and
// unprepared.
uint32_t DriverCore::stopCore(bool withThread) {
    clear(kCoreRunning);
    if (blockManager) blockManager->running = 0;
    // Outputs always stop before inputs.
    const uint32_t startedBits[2] = {kCoreOutputsStarted, kCoreInputsStarted};
    for (int direction : {kSideOutputs, kSideInputs}) {
        const uint32_t bit = startedBits[direction];
        if (!has(bit)) continue;
        clear(bit);
        DravPort** ports = table(direction);
        for (uint16_t i = 0; ports && i < count(direction); ++i) {
            if (blockManager) blockManager->deactivate(ports[i]->portIndex, ports[i]->kind);
            ports[i]->stop();
            ports[i]->unprepare();
        }
    }
    unprepareAll();
    if (withThread) endBufferThread();
    return 0;
}

// A direction counts as open when one port opened, so close also reaches ports whose own open
// failed. The buffer thread must have ended before this. Clearing waitCount drops the events of
// the deleted ports.
void DriverCore::closePorts() {
    if (has(kCoreOutputsOpen))
        for (uint16_t i = 0; outputPorts && i < outputCount; ++i) outputPorts[i]->close();
    if (has(kCoreInputsOpen))
        for (uint16_t i = 0; inputPorts && i < inputCount; ++i) inputPorts[i]->close();
    clear(kCoreOutputsOpen | kCoreInputsOpen);
    freeTable(outputPorts, outputCount);
    freeTable(inputPorts, inputCount);
    inputChannels = outputChannels = 0;
    waitCount = 0;
}

uint32_t DriverCore::startBufferThread() {
    if (thread) return 0;
    // The last endBufferThread may have left the event set, and the new thread would then return
    // from its first wait.
    stopEvent.reset();
    thread = plat::Thread::create("buffer switch", [this] { return bufferSwitchThread(); });
    if (!thread) return kErrNoThread;
    // Time-critical where the system lets us; the thread runs all the same otherwise.
    thread->set_priority(plat::Priority::TimeCritical);
    return 0;
}

// Must not be called on the buffer thread itself, for instance from within bufferReady, because it
// joins that thread.
void DriverCore::endBufferThread() {
    if (!thread) return;
    stopEvent.set();
    thread->join();
    thread.reset();
}

int DriverCore::bufferSwitchThread() {
    // Read once, so a port opened after the thread has started is not waited on.
    const int n = waitCount;
    // The stop event takes the slot after the ports: with 3 ports, results 0 to 2 are ports and 3
    // ends the thread. waitEvents therefore needs one slot more than kMaxWaitEntries.
    waitEvents[n] = &stopEvent;
    const std::span<plat::Event* const> events(waitEvents, static_cast<size_t>(n) + 1);
    for (;;) {
        const int which = plat::wait_any(events, plat::kInfinite);
        if (which == n) return 0;
        if (which < 0 || which > n) continue;
        const uint32_t entry = waitEntries[which];
        const uint16_t index = static_cast<uint16_t>(entry >> 16);
        // Undoes the packing of openTable: 0x00030001 is index 3 on the input side, as bit 0 of
        // the kind marks an input.
        const int direction = (entry & 1) ? kSideInputs : kSideOutputs;
        DravPort** ports = table(direction);
        if (ports && index < count(direction)) ports[index]->bufferReady(0);
    }
}

// Asks the sync reference ports of the chosen side first, running or not, then any running port,
// outputs before inputs. The first answer wins and is remembered. With none, the result is -1,
// both values read 0 and the remembered pair stays.
int32_t DriverCore::readCorePosition(uint32_t* position, double* milliseconds) {
    uint32_t p = 0;
    double ms = 0;
    if (position) *position = 0;
    if (milliseconds) *milliseconds = 0;
    auto answer = [&](DravPort* port) {
        if (port->readPosition(syncMode, &p, &ms) != 0) return false;
        if (position) *position = p;
        if (milliseconds) *milliseconds = ms;
        lastPosition = p;
        lastPositionMs = ms;
        return true;
    };
    const int syncDirection = options & kOptInputsReference ? kSideInputs : kSideOutputs;
    DravPort** ports = table(syncDirection);
    for (uint16_t i = 0; ports && i < count(syncDirection); ++i)
        if (ports[i]->syncReference && answer(ports[i])) return 0;
    for (int direction : {kSideOutputs, kSideInputs}) {
        ports = table(direction);
        for (uint16_t i = 0; ports && i < count(direction); ++i)
            if (ports[i]->has(kPortRunning) && answer(ports[i])) return 0;
    }
    return -1;
}

// The first sync reference port, with outputs searched first, decides frames and buffer count for
// the others. Without a reference, or with an answer below 1, kDefaultBufferFrames is used, and a
// count of 0 becomes 2. The reference itself is not set.
int32_t DriverCore::preferredFrames() {
    DravPort* reference = nullptr;
    for (int direction : {kSideOutputs, kSideInputs}) {
        DravPort** ports = table(direction);
        for (uint16_t i = 0; !reference && ports && i < count(direction); ++i)
            if (ports[i]->syncReference) reference = ports[i];
    }
    int32_t frames = 0;
    uint16_t n = 0;
    if (reference) {
        frames = static_cast<int32_t>(reference->bufferFrames(nullptr));
        n = reference->bufferCount;
    }
    if (frames < 1) frames = static_cast<int32_t>(kDefaultBufferFrames);
    if (n == 0) n = 2;
    for (int direction : {kSideOutputs, kSideInputs}) {
        DravPort** ports = table(direction);
        for (uint16_t i = 0; ports && i < count(direction); ++i)
            if (ports[i] != reference) ports[i]->setBufferFrames(0, frames, n);
    }
    return frames;
}

int32_t DriverCore::portLatency(int direction) {
    DravPort** ports = table(direction);
    for (uint16_t i = 0; ports && i < count(direction); ++i)
        if (ports[i]->syncReference) return static_cast<int32_t>(ports[i]->latencyFrames);
    for (uint16_t i = 0; ports && i < count(direction); ++i)
        if (ports[i]->active) return static_cast<int32_t>(ports[i]->latencyFrames);
    return 0;
}

// Adds up the records' channels, so the ports need not be open. A sum of 1 is stored as 0: a side
// with a single channel counts as having none, and channelName then refuses every index.
uint16_t DriverCore::countCoreChannels(int direction) {
    DravPort** ports = table(direction);
    uint32_t sum = 0;
    for (uint16_t i = 0; ports && i < count(direction); ++i) sum += ports[i]->record.channelsInUse;
    if (sum < 2) sum = 0;
    total(direction) = static_cast<uint16_t>(sum);
    return total(direction);
}

// Without a table, channel 3 is named "Channel - 4" and no range is checked. Otherwise the index
// runs over all ports of the side: with ports of 2 and 6 channels, index 3 passes the first port
// and becomes number 3 - 2 + 1 = 2 on the second.
int32_t DriverCore::channelName(int direction, char name[32], int32_t channel) {
    DravPort** ports = table(direction);
    if (!ports) {
        std::snprintf(name, 32, "Channel - %d", channel + 1);
        return 0;
    }
    if (channel < 0 || channel >= total(direction)) return -1;
    int32_t sum = 0;
    uint16_t i = 0;
    for (; i < count(direction); ++i) {
        const int32_t n = ports[i]->record.channelsInUse;
        if (sum + n > channel) break;
        sum += n;
    }
    if (i == count(direction)) i = static_cast<uint16_t>(count(direction) - 1);
    channelNameText(ports[i], name, channel - sum + 1, 32);
    return 0;
}

// Lays the ports' channels end to end, marks the chosen ones and allocates a stream for each port
// that has any. With ports of 2 and 4 channels the ranges are 0-1 and 2-5, so channels 1, 2 and 4
// give the masks 0b10 and 0b101. Returns the number of streams or, at the first refusal,
// kErrBuffersRefused; ports allocated until then stay so until detachPorts.
int32_t DriverCore::attachChannels(int direction, uint16_t n, uint16_t firstStream, uint8_t streamChannels[],
                                   const uint16_t channels[]) {
    DravPort** ports = table(direction);
    uint32_t sum = 0;
    for (uint16_t i = 0; ports && i < count(direction); ++i) {
        DravPort* p = ports[i];
        p->firstChannel = static_cast<uint16_t>(sum);
        sum += p->record.channelsInUse;
        p->lastChannel = static_cast<uint16_t>(sum - 1);
        p->channelMask = 0;
        p->clear(kPortChannelsInUse);
    }
    if (n == 0) return 0;
    if (!ports) {
        streamChannels[firstStream] = static_cast<uint8_t>(n);
        return 1;
    }
    for (uint16_t c = 0; c < n; ++c) {
        for (uint16_t i = 0; i < count(direction); ++i) {
            DravPort* p = ports[i];
            // A port without channels has lastChannel one below firstChannel, which wraps to 65535
            // when it comes first and would match any index.
            if (p->record.channelsInUse == 0 || channels[c] < p->firstChannel || channels[c] > p->lastChannel) continue;
            p->set(kPortChannelsInUse);
            p->channelMask |= 1u << (channels[c] - p->firstChannel);
        }
    }
    uint16_t stream = firstStream;
    for (uint16_t i = 0; i < count(direction); ++i) {
        DravPort* p = ports[i];
        if (!p->has(kPortChannelsInUse)) continue;
        if (p->allocate(stream) != 0) return static_cast<int32_t>(kErrBuffersRefused);
        if (blockManager) blockManager->activate(p->portIndex, p->kind);
        streamChannels[stream] = static_cast<uint8_t>(std::popcount(p->channelMask & 0xFu));
        ++stream;
    }
    return stream - firstStream;
}

// Goes over the whole table, so release also reaches ports that were not allocated. Each is
// deactivated first, before its stream can go away.
int32_t DriverCore::detachPorts(int direction) {
    DravPort** ports = table(direction);
    for (uint16_t i = 0; ports && i < count(direction); ++i) {
        if (blockManager) blockManager->deactivate(ports[i]->portIndex, ports[i]->kind);
        ports[i]->release();
    }
    return 0;
}

// streamChannels lists input streams first: one input stream of 2 and outputs of 2 and 4 give 8
// channels, 2 of them inputs. The returned memory belongs to the block manager. callbacks is kept
// as a pointer, so it must outlive the streaming.
void* DriverCore::makeBuffers(int32_t frames, uint16_t inputStreams, uint16_t outputStreams,
                              const uint8_t streamChannels[], const DravCallbacks* callbacks) {
    if (!blockManager || frames <= 0) return nullptr;
    uint32_t channels = 0, inputs = 0;
    for (uint16_t s = 0; s < inputStreams + outputStreams; ++s) {
        channels += streamChannels[s];
        if (s < inputStreams) inputs += streamChannels[s];
    }
    AllocateRequest request;
    request.channels = static_cast<uint16_t>(channels);
    request.bits = 16;
    request.blockCount = 2;
    request.blockFrames = static_cast<uint32_t>(frames);
    if (blockManager->createHostBlockSet(request, inputStreams, outputStreams, streamChannels) != 0) return nullptr;
    if (HostBlockSet* set = blockManager->hostSet()) set->inputChannels = static_cast<uint16_t>(inputs);
    blockManager->callbacks = callbacks;
    return blockManager->hostNode ? blockManager->hostNode->data : nullptr;
}

int32_t DriverCore::freeBuffers() {
    if (blockManager) blockManager->freeHostBlockSet();
    return 0;
}

// Each format is saved before the new rate is set, and at the first refusal the ports that had
// accepted are set back. If the second output refuses, the inputs and the first output get their
// old format again, and the result is -1.
int32_t DriverCore::applySampleRate(int32_t rate) {
    PortFormat kept[2][kMaxTablePorts];
    bool took[2][kMaxTablePorts] = {};
    bool failed = false;
    for (int direction : {kSideInputs, kSideOutputs}) {
        if (failed) break;
        DravPort** ports = table(direction);
        for (uint16_t i = 0; ports && i < count(direction); ++i) {
            DravPort* p = ports[i];
            if (!p->active) continue;
            kept[direction][i] = p->portFormat;
            PortFormat f = p->portFormat;
            f.rate = static_cast<uint32_t>(rate);
            if (p->format(kFormatSet, &f) != 0) {
                failed = true;
                break;
            }
            took[direction][i] = true;
        }
    }
    if (!failed) return 0;
    for (int direction : {kSideInputs, kSideOutputs}) {
        DravPort** ports = table(direction);
        for (uint16_t i = 0; ports && i < count(direction); ++i)
            if (took[direction][i]) ports[i]->format(kFormatSet, &kept[direction][i]);
    }
    return -1;
}

}  // namespace dravdx
