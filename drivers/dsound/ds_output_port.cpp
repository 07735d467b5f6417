#include "drivers/dsound/ds_output_port.h"

#include <new>

#include "drivers/dsound/ds_library.h"
#include "platform/base/clock.h"
#include "platform/base/sync.h"

namespace dravdx {

namespace ds = plat::dsound;

namespace {

enum : uint8_t {
    kOpOpen = 0xA1, kOpAllocate = 0xA2, kOpRelease = 0xA3, kOpResetBlocks = 0xA4, kOpPrepare = 0xA5,
    kOpUnprepare = 0xA6, kOpArm = 0xA7, kOpStart = 0xA8, kOpStop = 0xA9, kOpFormat = 0xAA,
    kOpPosition = 0xAB, kOpDetect = 0xAC, kOpOther = 0xAE,
};

constexpr uint32_t kOpenGroup = 0xFEA10000;
constexpr uint32_t kAllocateGroup = 0xFEA20000;
constexpr uint32_t kSecondaryFlags = ds::kBufGetCurrentPosition2 | ds::kBufGlobalFocus | ds::kBufCtrlPositionNotify |
                                     ds::kBufCtrlVolume | ds::kBufCtrlPan | ds::kBufCtrlFrequency;
static_assert(kSecondaryFlags == 0x181E0);

template <class T>
void releaseRef(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

}  // namespace

DsOutputPort::DsOutputPort(const DravPortRecord* r) : DravPort(r) {
    kind = kKindDsOutput;
    resultBase = 0xFEA00000;
}

DsOutputPort::~DsOutputPort() {
    if (has(kPortOpen)) close();
}

uint32_t DsOutputPort::fail(uint8_t operation, uint32_t reason, int32_t systemResult) {
    lastSystemError = static_cast<uint32_t>(systemResult);
    return result(operation, reason, true);
}

uint32_t DsOutputPort::open(uint16_t index, uintptr_t w, int32_t rate, uint16_t mode, plat::Event** event) {
    if (event) *event = nullptr;
    if (has(kPortOpen)) return result(kOpOpen, kRAlreadyOpen);
    if (!hasRecord) return result(kOpOpen, kRNoRecord);
    openCommon(index, w, rate, mode);
    lastSystemError = 0;
    latencyOffset = record.latencyOffset;

    event_.reset(new (std::nothrow) plat::Event(false, false));
    if (!event_) return result(kOpOpen, kRNoEvent);
    wakeUp = event_.get();
    if (event) *event = wakeUp;

    void* c = nullptr;
    void* e = nullptr;
    const uint32_t loaded = loadDirectSound(&c, &e, kPairPlayback);
    if (loaded != kLoadOk) {
        event_.reset();
        wakeUp = nullptr;
        if (event) *event = nullptr;
        return kOpenGroup | loaded;
    }
    libraryHeld_ = true;
    create = reinterpret_cast<ds::CreateEntry>(c);
    enumerate = reinterpret_cast<ds::EnumerateEntry>(e);

    auto undo = [&] {
        releaseRef(device);
        releaseDirectSound();
        libraryHeld_ = false;
        event_.reset();
        wakeUp = nullptr;
        if (event) *event = nullptr;
    };
    const ds::HResult made = create(&record.deviceId, &device, nullptr);
    if (made < 0 || !device) {
        undo();
        lastSystemError = static_cast<uint32_t>(made);
        return kOpenGroup | kSystemErrorFlag;
    }
    buildRateTable();
    const uint32_t detected = detectBufferSize(&portFormat, 0);
    if (detected == 0) {
        record.bufferFrames = frames;
    } else if ((detected & 0xFFFF) != kRNoDetection) {
        undo();
        freeRateTable();
        return kOpenGroup | ((detected & 0xFF000000u) == 0xFF000000u ? kSystemErrorFlag : 0) | (detected & 0xFFFF);
    }
    latencyFrames = static_cast<uint32_t>((record.bufferCount + 1) * record.bufferFrames + latencyOffset);
    set(kPortOpen);
    return 0;
}

uint32_t DsOutputPort::close() {
    if (!has(kPortOpen)) return result(kOpOther, kRNotOpen);
    if (has(kPortRunning)) stop();
    if (has(kPortPrepared)) unprepare();
    freeRateTable();
    if (has(kPortAllocated)) release();
    releaseRef(device);
    event_.reset();
    wakeUp = nullptr;
    if (libraryHeld_) {
        releaseDirectSound();
        libraryHeld_ = false;
    }
    clear(kPortOpen);
    return 0;
}

uint32_t DsOutputPort::prepare() {
    if (has(kPortRunning)) return result(kOpPrepare, kRRunning);
    if (!has(kPortAllocated)) return result(kOpPrepare, kRNotAllocated);
    if (has(kPortPrepared)) unprepare();
    set(kPortPrepared);
    return 0;
}

uint32_t DsOutputPort::unprepare() {
    if (!has(kPortPrepared)) return result(kOpUnprepare, kRNotPrepared);
    if (has(kPortRunning)) stop();
    clear(kPortPrepared);
    return 0;
}

uint32_t DsOutputPort::resetBlocks() {
    if (has(kPortRunning)) return result(kOpResetBlocks, kRRunning);
    if (!has(kPortAllocated)) return result(kOpResetBlocks, kRNotAllocated);
    if (blockManager) blockManager->resetPortBlocks(portIndex, kind, hostEntry);
    return 0;
}

uint32_t DsOutputPort::arm(int32_t) {
    if (has(kPortRunning)) return result(kOpArm, kRRunning);
    if (!has(kPortPrepared)) return result(kOpArm, kRNotPrepared);
    if (secondary) {
        void* asked = nullptr;
        if (secondary->QueryInterface(notifyId, &asked) >= 0 && asked) {
            releaseRef(notify);
            notify = static_cast<ds::Notify*>(asked);
            positions[0] = ds::PositionNotify{0, wakeUp};
            positions[1] = ds::PositionNotify{halfPoint, wakeUp};
            notify->SetNotificationPositions(2, positions);
            set(kPortArmed);
        }
    }
    return 0;
}

uint32_t DsOutputPort::start(int32_t) {
    if (has(kPortRunning)) return result(kOpStart, kRRunning);
    if (!has(kPortPrepared)) return result(kOpStart, kRNotPrepared);
    lastSystemError = 0;
    dataArrived.store(0);
    if (!ownBuffers() && secondary) secondary->SetFormat(&waveFormat);
    firstBuffer = 1;
    msPerSample = 1000.0 / portFormat.rate;
    halfFlag = 1;
    halfCounter = 0;
    if (!secondary) return result(kOpStart, kRCannotStart);
    secondary->SetFormat(&waveFormat);
    secondary->Restore();
    const uint32_t now = plat::clock_ms();
    publishPosition(0, now);
    startDeadline = now + 2000;
    const ds::HResult played = secondary->Play(0, 0, ds::kPlayLooping);
    if (played < 0) return fail(kOpStart, kRCannotStart, played);
    secondary->SetFormat(&waveFormat);
    set(kPortRunning | kPortStarted);
    return 0;
}

uint32_t DsOutputPort::stop() {
    if (!has(kPortRunning)) return result(kOpStop, kRNotRunning);
    clear(kPortRunning | kPortStarted | kPortArmed);
    if (secondary) secondary->Stop();
    releaseRef(notify);
    return 0;
}

void DsOutputPort::releaseBuffers() {
    releaseRef(notify);
    releaseRef(secondary);
    releaseRef(primary);
}

uint32_t DsOutputPort::allocate(uint16_t entry) {
    if (has(kPortRunning)) return result(kOpAllocate, kRRunning);
    if (!has(kPortOpen)) return result(kOpAllocate, kRNotOpen);
    if (has(kPortAllocated)) release();
    rawPosition = blocksCounted = bytesAccumulated = firstBuffer = sampleCounter = arrivalCount = 0;
    secondBoundary = lastArrival = 0;
    deviation = clockOrigin = 0;
    publishPosition(0, 0);
    hostEntry = entry;
    if (!blockManager) return result(kOpAllocate, kRNoMemory);

    AllocateRequest request;
    request.ownData = ownBuffers() ? 1 : 0;
    request.hostEntry = entry;
    request.portIndex = portIndex;
    request.kind = kKindDsOutput;
    request.channels = portFormat.channels;
    request.channelMask = channelMask;
    request.bits = portFormat.bits;
    request.blockCount = bufferCount;
    request.blockFrames = frames;
    if (blockManager->registerStream(&request) != 0) return result(kOpAllocate, kRNoMemory);
    bufferDurationMs = double(frames) / portFormat.rate * 1000.0;
    bufferDurationRounded = static_cast<uint32_t>(bufferDurationMs + 0.5);

    makeWaveFormat(waveFormat, portFormat);
    primaryDesc = ds::BufferDesc{20, ds::kBufPrimary, 0, 0, nullptr};
    secondaryDesc = ds::BufferDesc{20, kSecondaryFlags, frames * waveFormat.blockAlign * bufferCount, 0, &waveFormat};
    auto removeStream = [&] { blockManager->removeStream(portIndex, kind); };
    ds::HResult r = device ? device->SetCooperativeLevel(window, ds::kLevelPriority) : ds::kInvalidCall;
    if (r < 0) {
        removeStream();
        return fail(kOpAllocate, kRCooperative, r);
    }
    r = device->CreateSoundBuffer(&primaryDesc, &primary, nullptr);
    if (r < 0) {
        removeStream();
        return fail(kOpAllocate, kRBufferCreate, r);
    }
    primary->SetFormat(&waveFormat);
    r = device->CreateSoundBuffer(&secondaryDesc, &secondary, nullptr);
    if (r < 0) {
        releaseRef(primary);
        removeStream();
        return fail(kOpAllocate, kRBufferCreate, r);
    }
    headerRing = HeaderRing{};
    headerRing.count = bufferCount;
    headerRing.headers = static_cast<HeaderRing::Header*>(
        allocLocked(static_cast<uint32_t>(sizeof(HeaderRing::Header) * bufferCount), 1, 0));
    if (!headerRing.headers) {
        releaseBuffers();
        removeStream();
        return result(kOpAllocate, kRNoMemory);
    }
    stream = blockManager->outputStream(portIndex);
    const uint32_t bound = stream ? BlockManager::bindHeaders(headerRing, *stream, this) : kRBlockCount;
    if (bound != 0) {
        freeLocked(headerRing.headers);
        headerRing = HeaderRing{};
        releaseBuffers();
        removeStream();
        stream = nullptr;
        return kAllocateGroup | bound;
    }
    ringBytes = frames * bytesPerFrame * bufferCount;
    halfPoint = ringBytes / 2;
    set(kPortAllocated);
    return 0;
}

uint32_t DsOutputPort::release() {
    if (has(kPortRunning)) return result(kOpRelease, kRRunning);
    if (!has(kPortAllocated)) return result(kOpRelease, kRNotAllocated);
    releaseBuffers();
    freeLocked(headerRing.headers);
    headerRing = HeaderRing{};
    if (blockManager) blockManager->removeStream(portIndex, kind);
    stream = nullptr;
    clear(kPortAllocated);
    return 0;
}

int32_t DsOutputPort::lockBlock(LockRequest* request) {
    if (!secondary || !request) return -1;
    const ds::HResult r = secondary->Lock(request->offsetBase * request->blockNumber, request->length, &request->first,
                                          &request->firstLength, &request->second, &request->secondLength, 0);
    if (r < 0) {
        lastSystemError = static_cast<uint32_t>(r);
        return -1;
    }
    return 0;
}

int32_t DsOutputPort::unlockBlock(LockRequest* request) {
    if (!secondary || !request) return -1;
    secondary->Unlock(request->first, request->firstLength, request->second, request->secondLength);
    return 0;
}

uint32_t DsOutputPort::format(uint16_t selector, PortFormat* f) {
    if (has(kPortRunning)) return result(kOpFormat, kRRunning);
    if (!f) return result(kOpFormat, kRBadArgument);
    if (selector == 1) {
        if (!device) return result(kOpFormat, kRFormat);
        ds::WaveFormatEx wf{};
        makeWaveFormat(wf, *f);
        ds::BufferDesc desc{20, 0, 1024, 0, &wf};
        ds::Buffer* test = nullptr;
        const ds::HResult r = device->CreateSoundBuffer(&desc, &test, nullptr);
        releaseRef(test);
        return r >= 0 ? 0 : result(kOpFormat, kRFormat);
    }
    if (selector != 2) return result(kOpFormat, kRBadArgument);
    if (f->channels < 2 || f->channels > maxChannels) return result(kOpFormat, kRFormat);
    if (has(kPortAllocated) && device) {
        ds::WaveFormatEx wf{};
        makeWaveFormat(wf, *f);
        ds::BufferDesc desc = secondaryDesc;
        desc.format = &wf;
        ds::Buffer* fresh = nullptr;
        const ds::HResult r = device->CreateSoundBuffer(&desc, &fresh, nullptr);
        if (r < 0) return fail(kOpFormat, kRFormat, r);
        releaseRef(notify);
        releaseRef(secondary);
        secondary = fresh;
        waveFormat = wf;
        if (blockManager) blockManager->activate(portIndex, kind);
        if (primary) primary->SetFormat(&waveFormat);
    }
    portFormat = *f;
    return 0;
}

uint32_t DsOutputPort::detectBufferSize(void* argument, int32_t) {
    const auto* f = static_cast<const PortFormat*>(argument);
    if (has(kPortRunning)) return result(kOpDetect, kRRunning);
    if (bufferCount < 2) bufferCount = 2;
    if (ownBuffers()) return result(kOpDetect, kRNoDetection);
    if (!device || !f) return result(kOpDetect, kRNoDevice);
    frames = 0;
    ds::WaveFormatEx wf{};
    makeWaveFormat(wf, *f);
    ds::HResult r = device->SetCooperativeLevel(window, ds::kLevelExclusive);
    if (r < 0) return fail(kOpDetect, kRCooperative, r);
    device->Compact();
    ds::BufferDesc desc{20, ds::kBufPrimary, 0, 0, nullptr};
    ds::Buffer* probe = nullptr;
    r = device->CreateSoundBuffer(&desc, &probe, nullptr);
    if (r < 0) return fail(kOpDetect, kRBufferCreate, r);
    probe->SetFormat(&wf);
    ds::BufferCaps caps{};
    caps.size = 20;
    r = probe->GetCaps(&caps);
    releaseRef(probe);
    if (r < 0) return fail(kOpDetect, kRPrimaryCaps, r);
    if (caps.bufferBytes < 1) return result(kOpDetect, kRPrimaryEmpty);
    if (wf.blockAlign == 0 || caps.bufferBytes % wf.blockAlign) return result(kOpDetect, kRPrimaryNotFrames);
    const uint32_t total = caps.bufferBytes / wf.blockAlign;
    if (total == 0) return result(kOpDetect, kRPrimaryNoFrame);
    frames = total / bufferCount;
    return 0;
}

uint32_t DsOutputPort::setBufferFrames(int32_t, int32_t newFrames, uint16_t count) {
    if (has(kPortRunning)) return result(kOpOther, kRRunning);
    if (!ownBuffers()) return result(kOpOther, kRFramesFixed);
    requestedBufferFrames = frames = static_cast<uint32_t>(newFrames);
    bufferCount = count;
    latencyFrames = static_cast<uint32_t>((count + 1) * newFrames + latencyOffset);
    return 0;
}

uint32_t DsOutputPort::bufferReady(int32_t) {
    if (!has(kPortRunning) || !secondary) return 0;
    uint32_t play = 0;
    uint32_t write = 0;
    if (secondary->GetCurrentPosition(&play, &write) < 0) return 1;
    uint32_t now;
    uint32_t offset;
    if (halfFlag == 1 && play > halfPoint && play < ringBytes) {
        now = plat::clock_ms();
        halfFlag = 0;
        offset = play - halfPoint;
    } else if (halfFlag == 0 && play > 0 && play < halfPoint) {
        now = plat::clock_ms();
        halfFlag = 1;
        offset = play;
    } else {
        return 1;   // a late or repeated notification: the cursor is in the same half
    }
    ++halfCounter;
    const double late = static_cast<double>(static_cast<uint32_t>((offset / bytesPerFrame) * msPerSample));
    publishPosition(frames * halfCounter, now - late);
    if (stream && stream->blockCount) {
        BlockDescriptor& played = stream->blocks[stream->playIndex];
        played.filledBytes = 0;
        played.ready = 0;
        if (stream->pendingCount) --stream->pendingCount;
        stream->playIndex = static_cast<uint16_t>((stream->playIndex + 1) % stream->blockCount);
    }
    if (blockManager) blockManager->processBlock(portIndex, kind);
    return 1;
}

uint32_t DsOutputPort::readPosition(uint16_t, uint32_t* position, double* time) {
    if (!position || !time) return result(kOpPosition, kRBadArgument);
    *position = 0;
    *time = 0;
    if (!has(kPortRunning)) return result(kOpPosition, kRNotRunning);
    const PositionPair p = readPositionPair();
    *position = p.position;
    *time = p.time;
    return 0;
}

}  // namespace dravdx
