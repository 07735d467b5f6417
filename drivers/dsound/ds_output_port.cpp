/*
 * Plays one looping DirectSound ring and turns its wake-ups into block switches. allocate makes
 * the buffers and fixes the middle of the ring, arm ties the event to two offsets, start sets the
 * ring looping, and bufferReady works out from the play cursor which half has begun. arm must come
 * after prepare and before start, since it refuses a running port. start resets halfFlag and
 * halfCounter, and bufferReady moves them on.
 */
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
// bufferReady reads the play cursor and arm sets notifications, so the buffer needs the position
// and notify flags; global focus keeps it audible when another window is in front.
constexpr uint32_t kSecondaryFlags = ds::kBufGetCurrentPosition2 | ds::kBufGlobalFocus | ds::kBufCtrlPositionNotify |
                                     ds::kBufCtrlVolume | ds::kBufCtrlPan | ds::kBufCtrlFrequency;
static_assert(kSecondaryFlags == 0x181E0);

constexpr DsOps kOutputOps{kOpOpen, kOpAllocate, kOpRelease, kOpResetBlocks, kOpPrepare, kOpUnprepare, kOpFormat,
                           kOpPosition, kOpOther};

}  // namespace

DsOutputPort::DsOutputPort(const DravPortRecord* r) : DsPort(r, kKindDsOutput, 0xFEA00000, kOutputOps) {}

DsOutputPort::~DsOutputPort() {
    // close calls virtual methods of this class, so it must run here: in the base destructor these
    // overrides are already gone.
    if (has(kPortOpen)) close();
}

uint32_t DsOutputPort::makeEvent(plat::Event** event) {
    event_.reset(new (std::nothrow) plat::Event(false, false));
    if (!event_) return result(kOpOpen, kRNoEvent);
    wakeUp = event_.get();
    if (event) *event = wakeUp;
    return 0;
}

void DsOutputPort::dropEvent() {
    event_.reset();
    wakeUp = nullptr;
}

uint32_t DsOutputPort::openLatency() const {
    // One block more than the ring holds: 2 blocks of 1024 frames give 3072, plus latencyOffset.
    return static_cast<uint32_t>((record.bufferCount + 1) * record.bufferFrames + latencyOffset);
}

uint32_t DsOutputPort::arm(int32_t) {
    if (has(kPortRunning)) return result(kOpArm, kRRunning);
    if (!has(kPortPrepared)) return result(kOpArm, kRNotPrepared);
    if (buffer) {
        void* asked = nullptr;
        if (buffer->QueryInterface(notifyId, &asked) >= 0 && asked) {
            releaseRef(notify);
            notify = static_cast<ds::Notify*>(asked);
            // Both offsets signal the same event, so bufferReady has to ask the cursor which one
            // was passed. DirectSound takes positions only while the buffer is stopped, which the
            // running check above sees to.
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
    if (!ownBuffers() && buffer) buffer->SetFormat(&waveFormat);
    firstBuffer = 1;
    msPerSample = 1000.0 / portFormat.rate;
    // 1 means the cursor is in the first half, so the first switch accepted is the one past the
    // middle, and it brings halfCounter to 1.
    halfFlag = 1;
    halfCounter = 0;
    if (!buffer) return result(kOpStart, kRCannotStart);
    buffer->SetFormat(&waveFormat);
    buffer->Restore();
    const uint32_t now = plat::clock_ms();
    publishPosition(0, now);
    startDeadline = now + 2000;
    const ds::HResult played = buffer->Play(0, 0, ds::kPlayLooping);
    if (played < 0) return fail(kOpStart, kRCannotStart, played);
    buffer->SetFormat(&waveFormat);
    set(kPortRunning | kPortStarted);
    return 0;
}

uint32_t DsOutputPort::stop() {
    if (!has(kPortRunning)) return result(kOpStop, kRNotRunning);
    // The flags drop before the device stops, so a late wake-up finds the port not running and
    // bufferReady returns 0. The armed flag goes too: arm must run again before the next start.
    clear(kPortRunning | kPortStarted | kPortArmed);
    if (buffer) buffer->Stop();
    releaseRef(notify);
    return 0;
}

void DsOutputPort::releaseBuffers() {
    releaseRef(notify);
    releaseRef(buffer);
    releaseRef(primary);
}

uint32_t DsOutputPort::allocate(uint16_t entry) {
    if (const uint32_t r = beginAllocate(entry, ownBuffers() ? 1 : 0); r != 0) return r;
    primaryDesc = ds::BufferDesc{20, ds::kBufPrimary, 0, 0, nullptr};
    secondaryDesc = ds::BufferDesc{20, kSecondaryFlags, frames * waveFormat.blockAlign * bufferCount, 0, &waveFormat};
    // beginAllocate has already registered the stream, so each failure below must take it out
    // again; finishAllocate does this itself.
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
    r = device->CreateSoundBuffer(&secondaryDesc, &buffer, nullptr);
    if (r < 0) {
        releaseRef(primary);
        removeStream();
        return fail(kOpAllocate, kRBufferCreate, r);
    }
    if (const uint32_t done = finishAllocate(); done != 0) return done;
    ringBytes = frames * bytesPerFrame * bufferCount;
    // 2 blocks of 1024 frames at 4 bytes make a ring of 8192 bytes with its middle at 4096, the
    // block boundary.
    halfPoint = ringBytes / 2;
    return 0;
}

ds::HResult DsOutputPort::remakeBuffer(const ds::WaveFormatEx& wf) {
    ds::BufferDesc desc = secondaryDesc;
    desc.format = &wf;
    ds::Buffer* fresh = nullptr;
    // The new buffer is made before the old one goes, so a refused format leaves the port as it
    // was.
    const ds::HResult r = device->CreateSoundBuffer(&desc, &fresh, nullptr);
    if (r < 0) return r;
    releaseRef(notify);
    releaseRef(buffer);
    buffer = fresh;
    waveFormat = wf;
    if (blockManager) blockManager->activate(portIndex, kind);
    if (primary) primary->SetFormat(&waveFormat);
    return r;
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
    // A primary buffer of 32768 bytes at 4 bytes a frame holds 8192 frames, so two blocks get 4096
    // each.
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
    if (!has(kPortRunning) || !buffer) return 0;
    uint32_t play = 0;
    uint32_t write = 0;
    if (buffer->GetCurrentPosition(&play, &write) < 0) return 1;
    uint32_t now;
    uint32_t offset;
    // A switch counts only when the cursor has entered the half that halfFlag was waiting for.
    // With a ring of 8192 bytes and halfFlag 1, a cursor at 6096 passes and gives offset 2000.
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
    // The time is moved back to the start of the half: offset 2000 at 4 bytes a frame is 500
    // frames, 10.4 ms at 48000 Hz, cut to 10.
    const double late = static_cast<double>(static_cast<uint32_t>((offset / bytesPerFrame) * msPerSample));
    publishPosition(frames * halfCounter, now - late);
    if (stream && stream->blockCount) {
        // The played block is freed before processBlock runs, and playIndex wraps at blockCount;
        // the pendingCount test keeps the count from dropping below zero.
        BlockDescriptor& played = stream->blocks[stream->playIndex];
        played.filledBytes = 0;
        played.ready = 0;
        if (stream->pendingCount) --stream->pendingCount;
        stream->playIndex = static_cast<uint16_t>((stream->playIndex + 1) % stream->blockCount);
    }
    if (blockManager) blockManager->processBlock(portIndex, kind);
    return 1;
}

}  // namespace dravdx
