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

constexpr uint32_t kCapOpenGroup = 0xFE910000;
constexpr uint32_t kCapAllocateGroup = 0xFE920000;

template <class T>
void dropCaptureRef(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

}  // namespace

DsCapturePort::DsCapturePort(const DravPortRecord* r) : DravPort(r) {
    kind = kKindDsCapture;
    resultBase = 0xFE900000;
}

DsCapturePort::~DsCapturePort() {
    if (has(kPortOpen)) close();
}

uint32_t DsCapturePort::fail(uint8_t operation, uint32_t reason, int32_t systemResult) {
    lastSystemError = static_cast<uint32_t>(systemResult);
    return result(operation, reason, true);
}

uint32_t DsCapturePort::open(uint16_t index, uintptr_t w, int32_t rate, uint16_t mode, plat::Event** event) {
    if (event) *event = nullptr;
    if (has(kPortOpen)) return result(kCapOpen, kRAlreadyOpen);
    if (!hasRecord) return result(kCapOpen, kRNoRecord);
    openCommon(index, w, rate, mode);
    lastSystemError = 0;
    latencyOffset = record.latencyOffset;

    void* c = nullptr;
    void* e = nullptr;
    const uint32_t loaded = loadDirectSound(&c, &e, kPairCapture);
    if (loaded != kLoadOk) return kCapOpenGroup | loaded;
    libraryHeld_ = true;
    create = reinterpret_cast<ds::CaptureCreateEntry>(c);
    enumerate = reinterpret_cast<ds::EnumerateEntry>(e);
    auto undo = [&] {
        dropCaptureRef(device);
        releaseDirectSound();
        libraryHeld_ = false;
    };
    const ds::HResult made = create(&record.deviceId, &device, nullptr);
    if (made < 0 || !device) {
        undo();
        lastSystemError = static_cast<uint32_t>(made);
        return kCapOpenGroup | kSystemErrorFlag;
    }
    buildRateTable();
    // Capture devices cannot measure their buffers: the port keeps the record's frames.
    const uint32_t detected = detectBufferSize(&portFormat, 0);
    if (detected == 0) {
        record.bufferFrames = frames;
    } else if ((detected & 0xFFFF) != kRNoDetection && (detected & 0xFFFF) != kRNotSupported) {
        undo();
        freeRateTable();
        return kCapOpenGroup | (detected & 0xFFFF);
    }
    latencyFrames = static_cast<uint32_t>(record.bufferCount * record.bufferFrames);
    set(kPortOpen);
    return 0;
}

uint32_t DsCapturePort::close() {
    if (!has(kPortOpen)) return result(kCapOther, kRNotOpen);
    if (has(kPortRunning)) stop();
    if (has(kPortPrepared)) unprepare();
    freeRateTable();
    if (has(kPortAllocated)) release();
    dropCaptureRef(device);
    if (libraryHeld_) {
        releaseDirectSound();
        libraryHeld_ = false;
    }
    clear(kPortOpen);
    return 0;
}

uint32_t DsCapturePort::prepare() {
    if (has(kPortRunning)) return result(kCapPrepare, kRRunning);
    if (!has(kPortAllocated)) return result(kCapPrepare, kRNotAllocated);
    if (has(kPortPrepared)) unprepare();
    set(kPortPrepared);
    return 0;
}

uint32_t DsCapturePort::unprepare() {
    if (!has(kPortPrepared)) return result(kCapUnprepare, kRNotPrepared);
    if (has(kPortRunning)) stop();
    clear(kPortPrepared);
    return 0;
}

uint32_t DsCapturePort::resetBlocks() {
    if (has(kPortRunning)) return result(kCapResetBlocks, kRRunning);
    if (!has(kPortAllocated)) return result(kCapResetBlocks, kRNotAllocated);
    if (blockManager) blockManager->resetPortBlocks(portIndex, kind, hostEntry);
    return 0;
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
    clear(kPortRunning);
    if (buffer) buffer->Stop();
    return 0;
}

uint32_t DsCapturePort::allocate(uint16_t entry) {
    if (has(kPortRunning)) return result(kCapAllocate, kRRunning);
    if (!has(kPortOpen)) return result(kCapAllocate, kRNotOpen);
    if (has(kPortAllocated)) release();
    rawPosition = blocksCounted = bytesAccumulated = firstBuffer = sampleCounter = arrivalCount = 0;
    secondBoundary = lastArrival = 0;
    deviation = clockOrigin = 0;
    publishPosition(0, 0);
    hostEntry = entry;
    if (!blockManager) return result(kCapAllocate, kRNoMemory);

    AllocateRequest request;
    request.ownData = record.deviceFlags == kDeviceHardware ? 0 : 1;
    request.hostEntry = entry;
    request.portIndex = portIndex;
    request.kind = kKindDsCapture;
    request.channels = portFormat.channels;
    request.channelMask = channelMask;
    request.bits = portFormat.bits;
    request.blockCount = bufferCount;
    request.blockFrames = frames;
    if (blockManager->registerStream(&request) != 0) return result(kCapAllocate, kRNoMemory);
    bufferDurationMs = double(frames) / portFormat.rate * 1000.0;
    bufferDurationRounded = static_cast<uint32_t>(bufferDurationMs + 0.5);

    makeWaveFormat(waveFormat, portFormat);
    captureDesc = ds::CaptureBufferDesc{20, 0, ringBytes(), 0, &waveFormat};
    auto removeStream = [&] { blockManager->removeStream(portIndex, kind); };
    const ds::HResult r = device ? device->CreateCaptureBuffer(&captureDesc, &buffer, nullptr) : ds::kInvalidCall;
    if (r < 0 || !buffer) {
        removeStream();
        return fail(kCapAllocate, kRBufferCreate, r);
    }
    headerRing = HeaderRing{};
    headerRing.count = bufferCount;
    headerRing.headers = static_cast<HeaderRing::Header*>(
        allocLocked(static_cast<uint32_t>(sizeof(HeaderRing::Header) * bufferCount), 1, 0));
    if (!headerRing.headers) {
        dropCaptureRef(buffer);
        removeStream();
        return result(kCapAllocate, kRNoMemory);
    }
    stream = blockManager->inputStream(portIndex);
    const uint32_t bound = stream ? BlockManager::bindHeaders(headerRing, *stream, this) : kRBlockCount;
    if (bound != 0) {
        freeLocked(headerRing.headers);
        headerRing = HeaderRing{};
        dropCaptureRef(buffer);
        removeStream();
        stream = nullptr;
        return kCapAllocateGroup | bound;
    }
    set(kPortAllocated);
    return 0;
}

uint32_t DsCapturePort::release() {
    if (has(kPortRunning)) return result(kCapRelease, kRRunning);
    if (!has(kPortAllocated)) return result(kCapRelease, kRNotAllocated);
    dropCaptureRef(buffer);
    freeLocked(headerRing.headers);
    headerRing = HeaderRing{};
    if (blockManager) blockManager->removeStream(portIndex, kind);
    stream = nullptr;
    clear(kPortAllocated);
    return 0;
}

int32_t DsCapturePort::lockBlock(LockRequest* request) {
    if (!buffer || !request) return -1;
    const ds::HResult r = buffer->Lock(request->offsetBase * request->blockNumber, request->length, &request->first,
                                       &request->firstLength, &request->second, &request->secondLength, 0);
    if (r < 0) {
        lastSystemError = static_cast<uint32_t>(r);
        return -1;
    }
    return 0;
}

int32_t DsCapturePort::unlockBlock(LockRequest* request) {
    if (!buffer || !request) return -1;
    buffer->Unlock(request->first, request->firstLength, request->second, request->secondLength);
    return 0;
}

uint32_t DsCapturePort::format(uint16_t selector, PortFormat* f) {
    if (has(kPortRunning)) return result(kCapFormat, kRRunning);
    if (!f) return result(kCapFormat, kRBadArgument);
    if (selector == 1) {
        if (!device) return result(kCapFormat, kRFormat);
        ds::WaveFormatEx wf{};
        makeWaveFormat(wf, *f);
        ds::CaptureBufferDesc desc{20, 0, 1024, 0, &wf};
        ds::CaptureBuffer* test = nullptr;
        const ds::HResult r = device->CreateCaptureBuffer(&desc, &test, nullptr);
        dropCaptureRef(test);
        return r >= 0 ? 0 : result(kCapFormat, kRFormat);
    }
    if (selector != 2) return result(kCapFormat, kRBadArgument);
    if (f->channels < 2 || f->channels > maxChannels) return result(kCapFormat, kRFormat);
    if (has(kPortAllocated) && buffer && device) {
        ds::WaveFormatEx wf{};
        makeWaveFormat(wf, *f);
        ds::CaptureBufferDesc desc{20, 0, frames * wf.blockAlign * bufferCount, 0, nullptr};
        ds::CaptureBuffer* fresh = nullptr;
        desc.format = &wf;
        const ds::HResult r = device->CreateCaptureBuffer(&desc, &fresh, nullptr);
        if (r < 0) return fail(kCapFormat, kRFormat, r);
        dropCaptureRef(buffer);
        buffer = fresh;
        waveFormat = wf;
        captureDesc = desc;
        captureDesc.format = &waveFormat;
    }
    portFormat = *f;
    return 0;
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
    int64_t delta = static_cast<int64_t>(capture) - static_cast<int64_t>(rawPosition);
    if (delta < 0) delta += static_cast<int64_t>(blockBytes) * bufferCount;   // the ring wrapped
    rawPosition = capture;
    bytesAccumulated += static_cast<uint32_t>(delta);
    uint32_t n = 0;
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

uint32_t DsCapturePort::readPosition(uint16_t, uint32_t* position, double* time) {
    if (!position || !time) return result(kCapPosition, kRBadArgument);
    *position = 0;
    *time = 0;
    if (!has(kPortRunning)) return result(kCapPosition, kRNotRunning);
    const PositionPair p = readPositionPair();
    *position = p.position;
    *time = p.time;
    return 0;
}

}  // namespace dravdx
