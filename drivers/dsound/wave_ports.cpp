/*
 * Moves blocks of audio between a block stream and a wave device through a ring of headers, for
 * input and output alike. A port goes through open, allocate, prepare, arm and start, and each
 * step refuses with a result code if the state flags do not allow it. queueNext hands the next
 * block to the device; when the device gives a header back, deviceCallback leads through arrived
 * to completeBlock, and the port is then pushed into the block manager's queue. transferLock_
 * guards the ring in arm and transfer, and positionLock_ the position clock. Input and output
 * differ mainly in which ready state lets a block be queued.
 */
#include "drivers/dsound/wave_ports.h"

#include <atomic>

#include "drivers/dsound/ds_library.h"
#include "platform/base/clock.h"

namespace dravdx {

namespace wave = plat::wave;

namespace {

// Marks a header's user word as holding a measured time in the timing test; the 31 bits below it
// carry the milliseconds.
constexpr uintptr_t kArrivedBit = 0x80000000u;

// The user word is written by the device's thread in buffer-timing mode and polled here.
uintptr_t userWord(const wave::Header& h) { return std::atomic_ref<const uintptr_t>(h.user).load(); }
void setUserWord(wave::Header& h, uintptr_t v) { std::atomic_ref<uintptr_t>(h.user).store(v); }

// Holds a semaphore for the length of a scope, so that each early return gives it back. The wait
// has no time limit, so a scope must not take a semaphore that it already holds.
class Held {
public:
    explicit Held(plat::Semaphore& s) : s_(s) { s_.acquire(plat::kInfinite); }
    ~Held() { s_.release(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    plat::Semaphore& s_;
};

}  // namespace

// Operation bytes of each direction.
struct WavePort::Ops {
    // These bytes go into the result codes to tell which call refused. Some are the same in both
    // directions (open 0x81, stop 0x89, detect 0x8C), so the byte alone does not always tell input
    // from output.
    uint8_t open, close, prepare, unprepare, resetBlocks, arm, start, stop, allocate, release, format, position,
        detect, other;
};

namespace {
constexpr WavePort::Ops kInOps_{0x81, 0x7E, 0x75, 0x76, 0x74, 0x77, 0x78, 0x89, 0x72, 0x73, 0x7A, 0x7B, 0x8C, 0x7E};
constexpr WavePort::Ops kOutOps_{0x81, 0x8E, 0x85, 0x86, 0x84, 0x87, 0x88, 0x89, 0x82, 0x83, 0x8A, 0x8B, 0x8C, 0x8E};
}  // namespace

// Each lock is released once here so that the first Held can take it.
WavePort::WavePort(const DravPortRecord* r, uint16_t k, uint32_t base) : DravPort(r) {
    kind = k;
    resultBase = base;
    positionLock_.release();
    transferLock_.release();
}

// The device holds a pointer to this port for its callbacks, so it must be closed before the port
// is gone. After close() the second call finds no device and does nothing.
WavePort::~WavePort() {
    if (has(kPortOpen)) close();
    closeDevice();
}

WaveInPort::WaveInPort(const DravPortRecord* r) : WavePort(r, kKindWaveInput, 0xFE700000) {}
WaveOutPort::WaveOutPort(const DravPortRecord* r) : WavePort(r, kKindWaveOutput, 0xFE800000) {}

const WavePort::Ops& WavePort::ops() const { return isInput() ? kInOps_ : kOutOps_; }

// Keeps the wave system's own code in lastSystemError, since the returned result carries only the
// operation and the port's reason.
uint32_t WavePort::systemFailure(uint8_t operation, uint32_t reason, wave::Mm r) {
    lastSystemError = static_cast<uint32_t>(r);
    return result(operation, reason, true);
}

// An input is late by one buffer, an output by its whole ring and one more: 4 buffers of 441
// frames give 5 * 441 = 2205, plus the offset from the record.
void WavePort::setLatency(uint16_t count, uint32_t bufferFramesNow) {
    const int64_t buffers = isInput() ? 1 : int64_t{count} + 1;
    latencyFrames = static_cast<uint32_t>(buffers * bufferFramesNow + latencyOffset);
}

// No device is opened here; that waits until prepare, when the format is settled. The rate table
// built here is what format() relies on later, so it needs an open port.
uint32_t WavePort::open(uint16_t index, uintptr_t w, int32_t rate, uint16_t mode, plat::Event** event) {
    if (event) *event = nullptr;
    if (has(kPortOpen)) return result(ops().open, kRAlreadyOpen);
    if (!hasRecord) return result(ops().open, kRNoRecord);
    openCommon(index, w, rate, mode);
    lastSystemError = 0;
    latencyOffset = record.latencyOffset;
    setLatency(bufferCount, frames);
    buildRateTable();
    set(kPortOpen);
    return 0;
}

// Undoes the states from the last to the first: release refuses a running port, and the device
// must have given its headers back before the ring is freed.
uint32_t WavePort::close() {
    if (!has(kPortOpen)) return result(ops().close, kRNotOpen);
    if (has(kPortRunning)) stop();
    if (has(kPortPrepared)) unprepare();
    freeRateTable();
    if (has(kPortAllocated)) release();
    clear(kPortOpen);
    return 0;
}

// Opens the device in the port's present format. A port that is already prepared is closed first,
// so a format set since then takes effect.
uint32_t WavePort::prepare() {
    if (has(kPortRunning)) return result(ops().prepare, kRRunning);
    if (!has(kPortAllocated)) return result(ops().prepare, kRNotAllocated);
    if (has(kPortPrepared)) unprepare();
    lastSystemError = 0;
    const wave::Format f = wave::pcm_format(portFormat.channels, portFormat.rate, portFormat.bits);
    const wave::Dir dir = isInput() ? wave::Dir::In : wave::Dir::Out;
    const wave::Mm r = wave::Device::open(dir, static_cast<uint16_t>(deviceIndex), f, &WavePort::deviceCallback, this,
                                          device_, wave::Buffering{frames});
    if (r != wave::Mm::Ok) {
        device_.reset();
        return systemFailure(ops().prepare, kRCannotOpen, r);
    }
    set(kPortPrepared);
    return 0;
}

// Leaves the state flags alone. After a failed arm on an input, the port can be prepared and have
// no device, which is why other methods check device_ as well.
void WavePort::closeDevice() {
    if (!device_) return;
    // Buffers still queued (an armed port that never started) come back before the close.
    device_->reset();
    unprepareAll();
    device_->close();
    device_.reset();
}

uint32_t WavePort::unprepare() {
    if (!has(kPortPrepared)) return result(ops().unprepare, kRNotPrepared);
    if (has(kPortRunning)) stop();
    closeDevice();
    clear(kPortPrepared);
    return 0;
}

// Takes the headers back from the device and empties the ring. Without a device or a ring only the
// counters are cleared. The stream's own fill and play indices are not touched.
void WavePort::unprepareAll() {
    if (!device_ || !headerRing.headers) {
        headerRing.queueIndex = headerRing.completeIndex = headerRing.pending = 0;
        return;
    }
    const uint32_t begin = plat::clock_ms();
    for (;;) {
        bool all = true;
        for (uint16_t i = 0; i < headerRing.count; ++i) {
            wave::Header& h = headerRing.headers[i];
            const uint32_t flags = wave::header_flags(h);
            if (!(flags & wave::kPrepared)) continue;
            // A header still queued at the device cannot be unprepared yet, so it is tried again
            // after 1 ms, for up to 2000 ms.
            if (flags & wave::kInQueue || device_->unprepare(h) != wave::Mm::Ok) all = false;
        }
        if (all || plat::clock_ms() - begin >= 2000) break;
        plat::sleep_ms(1);
    }
    // A last try for what the time limit left over, whatever its queue flag says; the result no
    // longer matters.
    for (uint16_t i = 0; i < headerRing.count; ++i)
        if (wave::header_flags(headerRing.headers[i]) & wave::kPrepared) device_->unprepare(headerRing.headers[i]);
    headerRing.queueIndex = headerRing.completeIndex = headerRing.pending = 0;
}

uint32_t WavePort::resetBlocks() {
    if (has(kPortRunning)) return result(ops().resetBlocks, kRRunning);
    if (!has(kPortAllocated)) return result(ops().resetBlocks, kRNotAllocated);
    if (blockManager) blockManager->resetPortBlocks(portIndex, kind, hostEntry);
    return 0;
}

// Hands the device as many blocks as there are headers, before it is started. The port counts as
// armed if the first block was queued, even if later ones were not ready.
uint32_t WavePort::arm(int32_t flag) {
    if (has(kPortRunning)) return result(ops().arm, kRRunning);
    if (!has(kPortPrepared)) return result(ops().arm, kRNotPrepared);
    lastSystemError = 0;
    dataArrived.store(0);
    firstBuffer = 1;
    msPerSample = 1000.0 / portFormat.rate;
    const uint32_t now = plat::clock_ms();
    // Keeps the last position but gives it a new time: the present time in mode 1, otherwise 0.
    publishPosition(readPositionPair().position, syncMode == 1 ? now : 0);
    startDeadline = now + 2000;
    starved.store(0);
    if (isInput()) armTime = now;
    // A paused output holds the queued buffers until start(). With flag 0 it is not paused and can
    // play as soon as the first buffer is submitted.
    if (!isInput() && flag != 0 && device_) {
        const wave::Mm r = device_->pause();
        if (r != wave::Mm::Ok) return systemFailure(ops().arm, kRCannotPause, r);
    }
    for (uint16_t attempt = 0; attempt < headerRing.count; ++attempt) {
        uint32_t reason;
        {
            Held held(transferLock_);
            reason = queueNext();
        }
        if (reason == 0) continue;
        // No free header or a block that is not ready: fatal on the first attempt, when nothing
        // has been queued, and passed over on later ones.
        if (reason == 0x21 || reason == 0x23) {
            if (attempt > 0) continue;
            if (isInput()) closeDevice();
            return result(ops().arm, reason);
        }
        // The device refused to prepare or take a buffer. What was queued before comes back, so
        // that the ring is empty for another try.
        if (reason == 0x25 || reason == 0x26 || reason == 0x27) {
            if (device_) {
                device_->reset();
                unprepareAll();
            }
            if (isInput()) closeDevice();
            clear(kPortRunning | kPortStarted | kPortArmed);
            return result(ops().arm, reason, true);
        }
        return result(ops().arm, reason);
    }
    set(kPortArmed);
    return 0;
}

// The flag must match the one given to arm: an output paused there runs only if the flag here is
// not 0 either.
uint32_t WavePort::start(int32_t flag) {
    if (has(kPortRunning)) return result(ops().start, kRRunning);
    if (!has(kPortArmed)) return result(ops().start, kRNotArmed);
    if (!device_) return result(ops().start, 0x20);
    if (isInput()) {
        const wave::Mm r = device_->start();
        if (r != wave::Mm::Ok) return systemFailure(ops().start, kRCannotStart, r);
    } else if (flag != 0) {
        const wave::Mm r = device_->restart();
        if (r != wave::Mm::Ok) return systemFailure(ops().start, kRCannotStart, r);
    }
    set(kPortRunning | kPortStarted);
    return 0;
}

uint32_t WavePort::stop() {
    if (!has(kPortRunning)) return result(ops().stop, kRNotRunning);
    // The flags go first, so bufferReady refuses new blocks while the device is being emptied. The
    // armed flag goes too: a new start needs a new arm.
    clear(kPortRunning | kPortStarted | kPortArmed);
    if (!device_) return 0;
    if (isInput()) {
        // An input keeps its headers and its device here; unprepare takes them back. An output
        // gives its headers back at once below.
        device_->stop();
    } else {
        device_->reset();
        unprepareAll();
    }
    return 0;
}

uint32_t WavePort::allocate(uint16_t entry) {
    if (has(kPortRunning)) return result(ops().allocate, kRRunning);
    if (!has(kPortOpen)) return result(ops().allocate, kRNotOpen);
    if (has(kPortAllocated)) release();
    resetPositionClock();
    hostEntry = entry;
    if (!blockManager) return result(ops().allocate, kRNoMemory);
    if (registerPortStream(entry, 1) != 0) return result(ops().allocate, kRNoMemory);
    // For example 441 frames at 44100 are 10 ms; the rounded value is the limit for a slow
    // position query.
    bufferDurationMs = double(frames) / portFormat.rate * 1000.0;
    bufferDurationRounded = static_cast<uint32_t>(bufferDurationMs + 0.5);
    // If the ring cannot be made, the stream registered just above is removed again, so a failed
    // allocate leaves no stream behind.
    const uint32_t bound = allocateHeaderRing();
    if (bound == kRNoMemory) {
        blockManager->removeStream(portIndex, kind);
        return result(ops().allocate, kRNoMemory);
    }
    if (bound != 0) {
        blockManager->removeStream(portIndex, kind);
        return result(ops().allocate, bound);
    }
    set(kPortAllocated);
    return 0;
}

uint32_t WavePort::release() {
    if (has(kPortRunning)) return result(ops().release, kRRunning);
    if (!has(kPortAllocated)) return result(ops().release, kRNotAllocated);
    // The device may still hold headers of an armed port: they come back before they are freed.
    if (has(kPortPrepared)) unprepare();
    if (blockManager) blockManager->removeStream(portIndex, kind);
    freeHeaderRing();
    clear(kPortAllocated);
    return 0;
}

// Selector 1 only asks the device whether it takes the format; selector 2 checks it against the
// port's limits and adopts it. An open device is not changed: the new format counts from the next
// prepare.
uint32_t WavePort::format(uint16_t selector, PortFormat* f) {
    if (has(kPortRunning)) return result(ops().format, kRRunning);
    if (!f) return result(ops().format, kRBadArgument);
    if (selector == 1) {
        const wave::Dir dir = isInput() ? wave::Dir::In : wave::Dir::Out;
        const wave::Mm r =
            wave::Device::query(dir, static_cast<uint16_t>(deviceIndex), wave::pcm_format(f->channels, f->rate, f->bits));
        return r == wave::Mm::Ok ? 0 : result(ops().format, kRFormat);
    }
    if (selector != 2) return result(ops().format, kRBadArgument);
    if (f->channels < 2 || f->channels > maxChannels) return result(ops().format, kRChannels);
    if (!has(kPortOpen) || !rateSupported(f->rate)) return result(ops().format, kRRate);
    if (f->bits < 8) return result(ops().format, kRBits);
    portFormat = *f;
    bytesPerFrame = uint32_t{f->channels} * (f->bits / 8) + (f->bits % 8 ? 1 : 0);
    return 0;
}

// Answers with the port's own frame count and ignores the format passed in, but also refreshes the
// rounded buffer duration from the present rate.
uint32_t WavePort::bufferFrames(const PortFormat*) {
    if (portFormat.rate) bufferDurationRounded = static_cast<uint32_t>((1000.0 / portFormat.rate) * frames + 0.5);
    return frames;
}

// Changes the numbers and the latency only; blocks and headers that already exist stay as they
// are.
uint32_t WavePort::setBufferFrames(int32_t, int32_t newFrames, uint16_t count) {
    if (has(kPortRunning)) return result(ops().other, kRRunning);
    requestedBufferFrames = frames = static_cast<uint32_t>(newFrames);
    bufferCount = count;
    setLatency(count, frames);
    return 0;
}

// Returns 0 for a running port even if no block could be queued, because transfer drops the
// reason.
uint32_t WavePort::bufferReady(int32_t) {
    if (!has(kPortRunning)) return result(ops().other, kRNotRunning);
    transfer(1, nullptr);
    return 0;
}

// Queues one block and returns a bare reason, 0 for success. It takes no lock itself: arm and
// transfer hold transferLock_ around it.
uint32_t WavePort::queueNext() {
    if (!device_) return 0x20;
    if (!stream || !headerRing.headers || headerRing.pending >= headerRing.count) return 0x21;
    uint16_t& index = isInput() ? stream->fillIndex : stream->playIndex;
    const uint16_t number = index;
    BlockDescriptor& block = stream->blocks[number];
    // An input needs an emptied block to record into, an output a filled one to play.
    if (isInput() ? block.ready != 0 : block.ready == 0) return 0x23;
    wave::Header& h = headerRing.headers[headerRing.queueIndex];
    if (has(kPortTimingTest)) {
        // The test bytes, within the block the header points into.
        h.length = testParameter < block.length ? testParameter : block.length;
        // The user word holds the time of the arm, which arrived() turns into the time passed. For
        // an output it is recovered from startDeadline, set to that time plus 2000.
        setUserWord(h, isInput() ? armTime : startDeadline - 2000);
    } else {
        // In the looping test no host fills or empties blocks, so the ready flag is turned here
        // and turned back by completeBlock, which lets the same data go round.
        if (has(kPortLoopingTest)) {
            if (isInput()) {
                block.ready = 1;
                block.filledBytes = block.length;
            } else {
                block.ready = 0;
            }
        }
        h.length = isInput() ? block.length : block.filledBytes;
        // Tells completeBlock which block this header carried.
        setUserWord(h, number);
    }
    // A header keeps its prepared state from its last round and has to be unprepared before it is
    // prepared with a new length.
    if (wave::header_flags(h) & wave::kPrepared) device_->unprepare(h);
    wave::Mm r = device_->prepare(h);
    if (r != wave::Mm::Ok) {
        lastSystemError = static_cast<uint32_t>(r);
        return 0x25;
    }
    // The ring and the block index move on before the submit, and the old values are kept to undo
    // it. Both wrap: with 4 headers, index 3 is followed by 0.
    const uint16_t queueIndex = headerRing.queueIndex;
    ++headerRing.pending;
    headerRing.queueIndex = static_cast<uint16_t>((queueIndex + 1) % headerRing.count);
    index = static_cast<uint16_t>((number + 1) % stream->blockCount);
    r = device_->submit(h);
    if (r != wave::Mm::Ok) {
        // Nothing went to the device: the ring stands where it stood.
        block.filledBytes = 0;
        block.ready = 0;
        device_->unprepare(h);
        --headerRing.pending;
        headerRing.queueIndex = queueIndex;
        index = number;
        lastSystemError = static_cast<uint32_t>(r);
        return isInput() ? 0x27 : 0x26;
    }
    return 0;
}

// Takes the oldest pending header off the ring and turns its block over to the host. Reason 0x22
// means that nothing was pending; 0x24 means that the block was completed but was the last one, so
// the device has run dry.
uint32_t WavePort::completeBlock(wave::Header* header) {
    if (!stream || !headerRing.headers || headerRing.pending == 0) return 0x22;
    if (!header) header = &headerRing.headers[headerRing.completeIndex];
    uintptr_t number = userWord(*header);
    // A user word that is no block number is replaced by one derived from the header's place in
    // the ring.
    if (number >= stream->blockCount) number = headerRing.completeIndex % stream->blockCount;
    BlockDescriptor& block = stream->blocks[number];
    const bool looping = has(kPortLoopingTest);
    if (isInput()) {
        block.filledBytes = looping ? 0 : header->recorded;
        block.ready = looping ? 0 : 1;
    } else if (looping) {
        block.ready = 1;
        header->length = block.filledBytes;
        setUserWord(*header, number);
    } else {
        block.filledBytes = 0;
        block.ready = 0;
    }
    --headerRing.pending;
    headerRing.completeIndex = static_cast<uint16_t>((headerRing.completeIndex + 1) % headerRing.count);
    if (headerRing.pending == 0) {
        if (blockManager) blockManager->starved.store(1);
        starved.store(1);
        return 0x24;
    }
    return 0;
}

// Completes a block like the device callback does, but passes the reason on, so 0x24 reaches the
// caller although the block is done.
uint32_t WavePort::blockDone(DravPort*, HeaderRing::Header* header) {
    const uint32_t reason = completeBlock(header);
    return reason ? result(ops().other, reason) : 0;
}

// Operation 1 queues a block, any other value completes one. The reason is dropped, so the result
// is 0 in each case.
uint32_t WavePort::transfer(uint16_t op, HeaderRing::Header* header) {
    Held held(transferLock_);
    if (op == 1)
        queueNext();
    else
        completeBlock(header);
    return 0;
}

void WavePort::deviceCallback(wave::Device*, wave::Msg msg, void* instance, wave::Header* header) {
    auto* port = static_cast<WavePort*>(instance);
    if (!port || !header) return;
    // The device also sends other messages to this callback; just the one for a finished buffer of
    // the port's direction counts.
    if (msg != (port->isInput() ? wave::Msg::InData : wave::Msg::OutDone)) return;
    port->arrived(header);
}

void WavePort::arrived(wave::Header* header) {
    // Set before the done flag is looked at, so it also records a header that is then ignored.
    dataArrived.store(1);
    if (!isInput() && !(wave::header_flags(*header) & wave::kDone)) return;
    const uint32_t now = plat::clock_ms();
    if (has(kPortTimingTest)) {
        // Replaces the start time by the time passed and marks it: queued at 5000 and back at 5010
        // gives 0x8000000A. The block is not completed, so each header is measured once.
        setUserWord(*header, ((now - static_cast<uint32_t>(userWord(*header))) & 0x7FFFFFFFu) | kArrivedBit);
        return;
    }
    if (has(kPortLoopingTest)) {
        transfer(0, header);
        return;
    }
    // In mode 2 the position is counted from the buffers that came back; in mode 1 readPosition
    // asks the device instead.
    if (syncMode == 2) {
        Held held(positionLock_);
        feedPositionClock(now, header->length);
    } else {
        firstBuffer = 0;
    }
    // The block is completed before the port is queued, so whoever pops the entry finds the ready
    // flag already turned.
    transfer(0, header);
    if (blockManager) {
        uint16_t entry = portIndex;
        blockManager->queue(&entry, kind, kQueuePush);
    }
}

uint32_t WavePort::readPosition(uint16_t selector, uint32_t* position, double* time) {
    if (!position || !time) return result(ops().position, kRBadArgument);
    *position = 0;
    *time = 0;
    if (!has(kPortRunning)) return result(ops().position, kRNotRunning);
    if (selector & 0x1) {
        const uint32_t before = plat::clock_ms();
        wave::Time t{wave::TimeType::Bytes, 0};
        const wave::Mm r = device_ ? device_->position(t) : wave::Mm::InvalidHandle;
        const uint32_t after = plat::clock_ms();
        if (r != wave::Mm::Ok) return systemFailure(ops().position, kRPosition, r);
        // A query that took longer than a whole buffer gives an unreliable time, which is reported
        // through the shared flag; the position is still used.
        if (after - before > bufferDurationRounded && slowPosition) slowPosition->store(1);
        uint32_t at = bytesPerFrame ? t.value / bytesPerFrame : 0;
        double stamp = after;
        // Cuts the position to whole buffers and moves the time back to match: 1102 frames with
        // buffers of 441 leave 220 over, so the position becomes 882 and the time about 5 ms
        // earlier.
        if (at != 0 && frames != 0) {
            const uint32_t remainder = at % frames;
            at -= remainder;
            stamp -= remainder * msPerSample;
        }
        // Publishing only a changed position lets the time stamp stay fixed while the device is
        // within one buffer.
        if (at != readPositionPair().position) publishPosition(at, stamp);
    } else if (!(selector & 0x2)) {
        return result(ops().position, kRSelector);
    }
    Held held(positionLock_);
    const PositionPair p = readPositionPair();
    *position = p.position;
    *time = p.time;
    return 0;
}

// Makes the blocks fit for a first arm: input blocks empty, output blocks marked full at their
// whole length, whatever bytes they hold.
uint32_t WavePort::resetState() {
    if (has(kPortRunning)) return result(ops().other, kRRunning);
    if (!has(kPortAllocated)) return result(ops().other, kRNotAllocated);
    if (!stream) return 0;
    for (uint16_t i = 0; i < stream->blockCount; ++i) {
        BlockDescriptor& b = stream->blocks[i];
        b.filledBytes = isInput() ? 0 : b.length;
        b.ready = isInput() ? 0 : 1;
    }
    return 0;
}

// Measures how long the device takes for its first buffers. The caller must have set
// kPortTimingTest, because the times come from the user words that queueNext and arrived() write
// in that mode.
uint32_t WavePort::detectBufferSize(void* argument, int32_t) {
    if (has(kPortRunning)) return result(ops().detect, kRRunning);
    if (!has(kPortAllocated)) return result(ops().detect, kRNotAllocated);
    auto* record = static_cast<DetectionRecord*>(argument);
    if (!record) return result(ops().detect, kRBadArgument);
    testParameter = static_cast<uint32_t>(record->testBytes);
    uint32_t r = prepare();
    if (r != 0) return r;
    resetState();
    // Flag 0 in both calls leaves an output unpaused, so the time runs from the arm.
    r = arm(0);
    if (r == 0) r = start(0);
    if (r != 0) {
        if (has(kPortPrepared)) unprepare();
        return r;
    }
    const uint32_t begin = plat::clock_ms();
    // An index past the end of a short ring counts as not arrived.
    auto arrivedAt = [&](uint16_t i) { return i < headerRing.count && (userWord(headerRing.headers[i]) & kArrivedBit); };
    bool both = false;
    while (!(both = arrivedAt(0) && arrivedAt(1)) && plat::clock_ms() - begin < 2000) plat::sleep_ms(1);
    stop();
    unprepare();
    // The first two buffers are required; without both within 2000 ms there is no result. The
    // headers can still be read after unprepare, since release is what frees the ring.
    if (!both) return result(ops().detect, 0x16);
    for (uint16_t i = 0; i < 4; ++i) {
        if (!arrivedAt(i)) {
            record->results[i] = -1;
            continue;
        }
        const auto value = static_cast<int32_t>(userWord(headerRing.headers[i]) & ~kArrivedBit);
        record->results[i] = i == 0 ? value : value - record->results[i - 1];
    }
    return 0;
}

}  // namespace dravdx
