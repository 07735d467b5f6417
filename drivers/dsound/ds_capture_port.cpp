/*
 * Runs capture on top of the shared DirectSound port base. allocate makes the ring, start sets it
 * looping and publishes the first position, and bufferReady turns cursor movement into completed
 * blocks until stop. A port must be prepared before it starts, and the running flag gates start,
 * stop, bufferReady and setBufferFrames. The leftover bytes and the block count kept between polls
 * carry the position from one call to the next.
 */
#include "drivers/dsound/ds_capture_port.h"

#include "drivers/dsound/ds_library.h"
#include "platform/base/clock.h"

namespace dravdx {

namespace ds = plat::dsound;

namespace {

enum : uint8_t {
    kCapOpen = 0x91, kCapAllocate = 0x92, kCapRelease = 0x93, kCapResetBlocks = 0x94, kCapPrepare = 0x95,
    kCapUnprepare = 0x96, kCapStart = 0x98, kCapStop = 0x99, kCapFormat = 0x9A, kCapPosition = 0x9B,
    kCapDetect = 0x9C, kCapOther = 0x9E,
};

constexpr DsOps kCaptureOps{kCapOpen, kCapAllocate, kCapRelease, kCapResetBlocks, kCapPrepare, kCapUnprepare,
                            kCapFormat, kCapPosition, kCapOther};

}  // namespace

DsCapturePort::DsCapturePort(const DravPortRecord* r) : DsPort(r, kKindDsCapture, 0xFE900000, kCaptureOps) {}

// Closing here, not in the base destructor, keeps this class's overrides such as releaseBuffers
// within reach, since virtual calls made from a base destructor no longer get to them.
DsCapturePort::~DsCapturePort() {
    if (has(kPortOpen)) close();
}

uint32_t DsCapturePort::openLatency() const {
    return static_cast<uint32_t>(record.bufferCount * record.bufferFrames);
}

uint32_t DsCapturePort::start(int32_t) {
    if (has(kPortRunning)) return result(kCapStart, kRRunning);
    if (!has(kPortPrepared)) return result(kCapStart, kRNotPrepared);
    lastSystemError = 0;
    dataArrived.store(0);
    firstBuffer = 1;
    msPerSample = 1000.0 / portFormat.rate;
    const uint32_t now = plat::clock_ms();
    publishPosition(readPositionPair().position, syncMode == 1 ? now : 0);
    startDeadline = now + 2000;
    if (!buffer) return result(kCapStart, kRCannotStart);
    const ds::HResult r = buffer->Start(ds::kCaptureLooping);
    if (r < 0) return fail(kCapStart, kRCannotStart, r);
    set(kPortRunning);
    return 0;
}

uint32_t DsCapturePort::stop() {
    if (!has(kPortRunning)) return result(kCapStop, kRNotRunning);
    // The flag drops before the device stops, so a bufferReady call that begins after this returns
    // 0 without reading the cursor.
    clear(kPortRunning);
    if (buffer) buffer->Stop();
    return 0;
}

uint32_t DsCapturePort::allocate(uint16_t entry) {
    if (const uint32_t r = beginAllocate(entry, record.deviceFlags == kDeviceHardware ? 0 : 1); r != 0) return r;
    captureDesc = ds::CaptureBufferDesc{20, 0, ringBytes(), 0, &waveFormat};
    const ds::HResult r = device ? device->CreateCaptureBuffer(&captureDesc, &buffer, nullptr) : ds::kInvalidCall;
    if (r < 0 || !buffer) {
        blockManager->removeStream(portIndex, kind);
        return fail(kCapAllocate, kRBufferCreate, r);
    }
    return finishAllocate();
}

ds::HResult DsCapturePort::remakeBuffer(const ds::WaveFormatEx& wf) {
    ds::CaptureBufferDesc desc{20, 0, frames * wf.blockAlign * bufferCount, 0, &wf};
    ds::CaptureBuffer* fresh = nullptr;
    // The new buffer is made before the old one is released, so a refused format leaves the port
    // with its old buffer and format.
    const ds::HResult r = device->CreateCaptureBuffer(&desc, &fresh, nullptr);
    if (r < 0) return r;
    releaseRef(buffer);
    buffer = fresh;
    waveFormat = wf;
    captureDesc = desc;
    // The descriptor must point at the port's own copy, because wf belongs to the caller and may
    // not outlive this call.
    captureDesc.format = &waveFormat;
    return r;
}

uint32_t DsCapturePort::detectBufferSize(void*, int32_t) { return result(kCapDetect, kRNotSupported); }

uint32_t DsCapturePort::setBufferFrames(int32_t, int32_t newFrames, uint16_t count) {
    if (has(kPortRunning)) return result(kCapOther, kRRunning);
    requestedBufferFrames = frames = static_cast<uint32_t>(newFrames);
    bufferCount = count;
    return 0;
}

uint32_t DsCapturePort::bufferReady(int32_t) {
    if (!has(kPortRunning) || !buffer) return 0;
    uint32_t capture = 0, read = 0;
    if (buffer->GetCurrentPosition(&capture, &read) < 0) return 1;
    const uint32_t blockBytes = frames * bytesPerFrame;
    // With blocks of 1000 bytes in a ring of 4, a cursor going from 3500 to 600 gives -2900,
    // corrected below to 1100. A full lap between two polls leaves no trace in this difference, so
    // polls must come more often than the ring's length.
    int64_t delta = static_cast<int64_t>(capture) - static_cast<int64_t>(rawPosition);
    if (delta < 0) delta += static_cast<int64_t>(blockBytes) * bufferCount;   // the ring wrapped
    rawPosition = capture;
    bytesAccumulated += static_cast<uint32_t>(delta);
    uint32_t n = 0;
    // 1100 accumulated bytes yield one block and leave 100 for the next poll; exactly 1000 would
    // wait until more arrives.
    while (blockBytes && bytesAccumulated > blockBytes) {
        ++n;
        bytesAccumulated -= blockBytes;
    }
    if (n == 0) return 1;
    dataArrived.store(1);
    blocksCounted += n;
    uint32_t position = blocksCounted * frames;
    if (bytesAccumulated && bytesPerFrame) position += bytesAccumulated / bytesPerFrame;
    publishPosition(position, plat::clock_ms());
    for (uint32_t i = 0; i < n; ++i) {
        if (stream && stream->blockCount) {
            BlockDescriptor& done = stream->blocks[stream->playIndex];
            done.filledBytes = 0;
            done.ready = 0;
            if (stream->pendingCount) --stream->pendingCount;
            stream->playIndex = static_cast<uint16_t>((stream->playIndex + 1) % stream->blockCount);
        }
        if (blockManager) {
            uint16_t entry = portIndex;
            blockManager->queue(&entry, kind, kQueuePush);
        }
    }
    return 1;
}

}  // namespace dravdx
