/*
 * Carries a DirectSound port through its life for both buffer types: open takes the library and
 * the device, beginAllocate and finishAllocate frame the derived class's buffer creation, prepare
 * sets a flag, and close undoes what is still standing. The kPort flags are the shared state that
 * decides which calls are accepted, and a refusal is reported under the port's own operation byte.
 * Derived classes supply the event, the buffers and the streaming through virtual methods, which
 * the shared steps call at fixed points.
 */
#include "drivers/dsound/ds_port_base.h"

namespace dravdx {

namespace ds = plat::dsound;

template <class B>
DsPort<B>::DsPort(const DravPortRecord* r, uint16_t k, uint32_t base, const DsOps& ops) : DravPort(r), ops_(ops) {
    kind = k;
    resultBase = base;
}

template <class B>
uint32_t DsPort<B>::fail(uint8_t operation, uint32_t reason, int32_t systemResult) {
    lastSystemError = static_cast<uint32_t>(systemResult);
    return result(operation, reason, true);
}

template <class B>
void DsPort<B>::dropDevice() {
    // The device must go first: giving back the last library reference frees the code its Release
    // runs in. libraryHeld_ keeps the count balanced when the load failed or dropDevice runs
    // twice.
    releaseRef(device);
    if (libraryHeld_) {
        releaseDirectSound();
        libraryHeld_ = false;
    }
}

template <class B>
uint32_t DsPort<B>::open(uint16_t index, uintptr_t w, int32_t rate, uint16_t mode, plat::Event** event) {
    if (event) *event = nullptr;
    if (has(kPortOpen)) return result(ops_.open, kRAlreadyOpen);
    if (!hasRecord) return result(ops_.open, kRNoRecord);
    openCommon(index, w, rate, mode);
    lastSystemError = 0;
    latencyOffset = record.latencyOffset;
    // An output port with base 0xFEA00000 and open byte 0xA1 gets group 0xFEA10000; a missing
    // system folder, 0x101, then reads 0xFEA10101.
    const uint32_t group = (resultBase & 0xFF000000u) | uint32_t{ops_.open} << 16;

    if (const uint32_t made = makeEvent(event); made != 0) return made;
    // Each failure from here on runs undo; the caller's event pointer is cleared because the event
    // behind it is gone.
    auto undo = [&] {
        dropDevice();
        dropEvent();
        if (event) *event = nullptr;
    };
    void* c = nullptr;
    void* e = nullptr;
    const uint32_t loaded = loadDirectSound(&c, &e, Api::kPair);
    if (loaded != kLoadOk) {
        undo();
        return group | loaded;
    }
    libraryHeld_ = true;
    create = reinterpret_cast<typename Api::Create>(c);
    enumerate = reinterpret_cast<ds::EnumerateEntry>(e);
    const ds::HResult made = create(&record.deviceId, &device, nullptr);
    if (made < 0 || !device) {
        undo();
        lastSystemError = static_cast<uint32_t>(made);
        return group | kSystemErrorFlag;
    }
    buildRateTable();
    // A device that cannot measure its buffers keeps the record's frames.
    const uint32_t detected = detectBufferSize(&portFormat, 0);
    if (detected == 0) {
        record.bufferFrames = frames;
    } else if ((detected & 0xFFFF) != kRNoDetection && (detected & 0xFFFF) != kRNotSupported) {
        undo();
        freeRateTable();
        // The reason moves into open's own group, and a top byte of 0xFF in the detection code
        // becomes kSystemErrorFlag.
        return group | ((detected & 0xFF000000u) == 0xFF000000u ? kSystemErrorFlag : 0) | (detected & 0xFFFF);
    }
    latencyFrames = openLatency();
    set(kPortOpen);
    return 0;
}

template <class B>
uint32_t DsPort<B>::close() {
    if (!has(kPortOpen)) return result(ops_.close, kRNotOpen);
    // Teardown runs against the order of building: buffers go while the device lives, the device
    // before the library, and the event after the notifications that signal it.
    if (has(kPortRunning)) stop();
    if (has(kPortPrepared)) unprepare();
    freeRateTable();
    if (has(kPortAllocated)) release();
    dropDevice();
    dropEvent();
    clear(kPortOpen);
    return 0;
}

template <class B>
uint32_t DsPort<B>::prepare() {
    if (has(kPortRunning)) return result(ops_.prepare, kRRunning);
    if (!has(kPortAllocated)) return result(ops_.prepare, kRNotAllocated);
    if (has(kPortPrepared)) unprepare();
    set(kPortPrepared);
    return 0;
}

template <class B>
uint32_t DsPort<B>::unprepare() {
    if (!has(kPortPrepared)) return result(ops_.unprepare, kRNotPrepared);
    if (has(kPortRunning)) stop();
    clear(kPortPrepared);
    return 0;
}

template <class B>
uint32_t DsPort<B>::resetBlocks() {
    if (has(kPortRunning)) return result(ops_.resetBlocks, kRRunning);
    if (!has(kPortAllocated)) return result(ops_.resetBlocks, kRNotAllocated);
    if (blockManager) blockManager->resetPortBlocks(portIndex, kind, hostEntry);
    return 0;
}

template <class B>
uint32_t DsPort<B>::beginAllocate(uint16_t entry, uint16_t ownData) {
    if (has(kPortRunning)) return result(ops_.allocate, kRRunning);
    if (!has(kPortOpen)) return result(ops_.allocate, kRNotOpen);
    if (has(kPortAllocated)) release();
    resetPositionClock();
    hostEntry = entry;
    if (!blockManager) return result(ops_.allocate, kRNoMemory);
    if (registerPortStream(entry, ownData) != 0) return result(ops_.allocate, kRNoMemory);
    // 1024 frames at 48000 Hz last 21.33 ms, rounded to 21; the cast makes the division a floating
    // one.
    bufferDurationMs = double(frames) / portFormat.rate * 1000.0;
    bufferDurationRounded = static_cast<uint32_t>(bufferDurationMs + 0.5);
    makeWaveFormat(waveFormat, portFormat);
    return 0;
}

template <class B>
uint32_t DsPort<B>::finishAllocate() {
    const uint32_t bound = allocateHeaderRing();
    if (bound != 0) {
        // kPortAllocated is not set yet, so release would refuse; the buffers and the stream are
        // given back by hand.
        releaseBuffers();
        blockManager->removeStream(portIndex, kind);
        return result(ops_.allocate, bound);
    }
    set(kPortAllocated);
    return 0;
}

template <class B>
uint32_t DsPort<B>::release() {
    if (has(kPortRunning)) return result(ops_.release, kRRunning);
    if (!has(kPortAllocated)) return result(ops_.release, kRNotAllocated);
    releaseBuffers();
    freeHeaderRing();
    if (blockManager) blockManager->removeStream(portIndex, kind);
    clear(kPortAllocated);
    return 0;
}

template <class B>
int32_t DsPort<B>::lockBlock(LockRequest* request) {
    if (!buffer || !request) return -1;
    // The offset is in bytes: block 1 with an offsetBase of 4096 starts at 4096. DirectSound
    // returns a second piece when the range wraps past the ring's end, and unlockBlock needs both
    // pieces back.
    const ds::HResult r = buffer->Lock(request->offsetBase * request->blockNumber, request->length, &request->first,
                                       &request->firstLength, &request->second, &request->secondLength, 0);
    if (r < 0) {
        lastSystemError = static_cast<uint32_t>(r);
        return -1;
    }
    return 0;
}

template <class B>
int32_t DsPort<B>::unlockBlock(LockRequest* request) {
    if (!buffer || !request) return -1;
    buffer->Unlock(request->first, request->firstLength, request->second, request->secondLength);
    return 0;
}

template <class B>
uint32_t DsPort<B>::format(uint16_t selector, PortFormat* f) {
    if (has(kPortRunning)) return result(ops_.format, kRRunning);
    if (!f) return result(ops_.format, kRBadArgument);
    if (selector == 1) {
        // The format is taken when the device makes a small buffer of it.
        if (!device) return result(ops_.format, kRFormat);
        ds::WaveFormatEx wf{};
        makeWaveFormat(wf, *f);
        const typename Api::Desc desc{20, 0, 1024, 0, &wf};
        B* test = nullptr;
        const ds::HResult r = Api::make(device, &desc, &test);
        releaseRef(test);
        return r >= 0 ? 0 : result(ops_.format, kRFormat);
    }
    if (selector != 2) return result(ops_.format, kRBadArgument);
    if (f->channels < 2 || f->channels > maxChannels) return result(ops_.format, kRFormat);
    if (has(kPortAllocated) && device) {
        ds::WaveFormatEx wf{};
        makeWaveFormat(wf, *f);
        // The device is tried first, and portFormat changes only if it accepts, so a refusal keeps
        // the old format. Without an allocation the format is just stored for the next allocate.
        const ds::HResult r = remakeBuffer(wf);
        if (r < 0) return fail(ops_.format, kRFormat, r);
    }
    portFormat = *f;
    return 0;
}

template <class B>
uint32_t DsPort<B>::readPosition(uint16_t, uint32_t* position, double* time) {
    if (!position || !time) return result(ops_.position, kRBadArgument);
    *position = 0;
    *time = 0;
    if (!has(kPortRunning)) return result(ops_.position, kRNotRunning);
    const PositionPair p = readPositionPair();
    *position = p.position;
    *time = p.time;
    return 0;
}

// The header declares these two instances extern, so their code must be made here; another buffer
// type needs a line in both places.
template class DsPort<ds::Buffer>;
template class DsPort<ds::CaptureBuffer>;

}  // namespace dravdx
