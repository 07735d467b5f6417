/*
 * Plays and records PCM through ring buffers shared between the caller and a backend stream.
 * create() and capture_create() pick an entry from the backend's device list and wrap a copy of
 * it; the device object then makes buffers that carry their own copy. While a buffer runs, its
 * stream takes bytes through read() or delivers them through write(), and the progress of the
 * stream gives the cursors. A playing buffer also runs a thread that services the stream and sets
 * the caller's position events. Stream calls are made under the buffer's stream lock, so read()
 * and write() must not take that lock.
 */
#include "platform/media/dsound/dsound.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/base/clock.h"
#include "platform/base/sync.h"
#include "platform/base/thread.h"
#include "platform/media/dsound/backend.h"

namespace plat::dsound {

namespace {

using detail::DeviceEntry;

// Guards the g_backend pointer only; calls into the backend run without it.
std::mutex g_backendMutex;
std::unique_ptr<detail::Backend> g_backend;
std::atomic<int> g_liveDevices{0};

// Accepts plain PCM of 8 or 16 bits whose frame size agrees with its channels: 2 channels of 16
// bits need a blockAlign of 2 * 16 / 8 = 4. A null format is refused, so callers may read the
// format once this has answered true.
bool validPcm(const WaveFormatEx* f, uint32_t maxChannels) {
    if (!f || f->formatTag != 1) return false;
    if (f->channels < 1 || f->channels > maxChannels) return false;
    if (f->bitsPerSample != 8 && f->bitsPerSample != 16) return false;
    if (f->blockAlign != f->channels * f->bitsPerSample / 8) return false;
    return f->samplesPerSec >= 100 && f->samplesPerSec <= 200000;
}

// A device that reports mono and no stereo is held to one channel. With a stereo flag, or with
// neither kind of flag, up to 8 channels pass.
uint32_t maxChannelsOf(const DeviceEntry& d) {
    if (d.caps.flags & (kCapsPrimaryStereo | kCapsSecondaryStereo)) return 8;
    if (d.caps.flags & (kCapsPrimaryMono | kCapsSecondaryMono)) return 1;
    return 8;
}

// The rate range of the caps counts only when the device claims a continuous rate; otherwise the
// limits in validPcm are the only ones.
bool rateAllowed(const DeviceEntry& d, uint32_t rate) {
    if (!(d.caps.flags & kCapsContinuousRate)) return true;
    return rate >= d.caps.minSecondaryRate && rate <= d.caps.maxSecondaryRate;
}

// Shared lifetime of the objects here. The count starts at 1, so whoever creates an object owns
// that reference without calling AddRef, and the protected virtual destructor leaves Release as
// the way to end it.
template <class Interface>
class RefCounted : public Interface {
public:
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        const uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual ~RefCounted() = default;
    HResult queryUnknown(const Guid& iid, void** out) {
        if (!out) return com::kPointer;
        *out = nullptr;
        if (iid == com::kIidUnknown) {
            *out = static_cast<com::IUnknown*>(this);
            AddRef();
            return kOk;
        }
        return com::kNoInterface;
    }

private:
    std::atomic<uint32_t> refs_{1};
};

class SecondaryBuffer;

class BufferNotify final : public RefCounted<Notify> {
public:
    explicit BufferNotify(SecondaryBuffer* owner);
    HResult QueryInterface(const Guid& iid, void** out) override;
    HResult SetNotificationPositions(uint32_t count, const PositionNotify* positions) override;

private:
    ~BufferNotify() override;
    SecondaryBuffer* owner_;
};

// Serves as the primary buffer as it stands and as the base of SecondaryBuffer. A primary buffer
// has no ring: Play and Stop succeed without doing anything, its position stays 0 and Lock is
// refused.
class SoundBuffer : public RefCounted<Buffer> {
public:
    SoundBuffer(DeviceEntry device, const BufferDesc& desc, bool primary)
        : device_(std::move(device)), primary_(primary), flags_(desc.flags) {
        if (desc.format) format_ = *desc.format;
        // The primary's size comes from the device entry and only a secondary buffer gets memory.
        // ring_ is never resized afterwards, so pointers handed out by Lock stay valid for the
        // life of the buffer.
        bytes_ = primary ? device_.primaryBytes : desc.bufferBytes;
        if (!primary) ring_.assign(bytes_, 0);
    }
    HResult QueryInterface(const Guid& iid, void** out) override { return queryUnknown(iid, out); }
    HResult GetCaps(BufferCaps* caps) override {
        if (!caps || caps->size < sizeof(BufferCaps)) return kInvalidParam;
        if (primary_ && device_.fails(test::Call::PrimaryCaps)) return kGeneric;
        caps->flags = flags_;
        caps->bufferBytes = bytes_;
        caps->unlockTransferRate = 0;
        caps->playCpuOverhead = 0;
        return kOk;
    }
    // The size is reported even when no format is copied, so a caller can pass null first to learn
    // how much room is needed.
    HResult GetFormat(WaveFormatEx* format, uint32_t bytes, uint32_t* written) override {
        if (format && bytes >= sizeof(WaveFormatEx)) *format = format_;
        if (written) *written = sizeof(WaveFormatEx);
        return kOk;
    }
    HResult SetFormat(const WaveFormatEx* format) override {
        if (!validPcm(format, maxChannelsOf(device_))) return kBadFormat;
        // A secondary buffer may change its rate but not its frame size: 16-bit stereo can go from
        // 44100 to 22050, while a switch to 8-bit stereo (4 to 2 bytes a frame) is refused.
        if (!primary_ && (format->blockAlign != format_.blockAlign)) return kInvalidCall;
        format_ = *format;
        return kOk;
    }
    HResult GetStatus(uint32_t* status) override {
        if (!status) return kInvalidParam;
        *status = 0;
        return kOk;
    }
    HResult GetCurrentPosition(uint32_t* play, uint32_t* write) override {
        if (play) *play = 0;
        if (write) *write = 0;
        return primary_ ? kOk : kInvalidCall;
    }
    HResult Lock(uint32_t, uint32_t, void**, uint32_t*, void**, uint32_t*, uint32_t) override { return kInvalidCall; }
    HResult Unlock(void*, uint32_t, void*, uint32_t) override { return kInvalidCall; }
    HResult Play(uint32_t, uint32_t, uint32_t) override { return kOk; }
    HResult SetCurrentPosition(uint32_t) override { return kInvalidCall; }
    HResult Stop() override { return kOk; }
    HResult Restore() override { return kOk; }

protected:
    DeviceEntry device_;
    bool primary_;
    uint32_t flags_;
    WaveFormatEx format_{};
    uint32_t bytes_ = 0;
    std::vector<uint8_t> ring_;
};

// A looping playback ring. mutex_ guards the stream and the positions, notifyMutex_ the list of
// events; the notifier takes them one after the other, never both at once.
class SecondaryBuffer final : public SoundBuffer, public detail::RingReader {
public:
    SecondaryBuffer(DeviceEntry device, const BufferDesc& desc) : SoundBuffer(std::move(device), desc, false) {}

    HResult QueryInterface(const Guid& iid, void** out) override {
        // Each query makes a new BufferNotify, which starts with the one reference the caller
        // receives, so no AddRef is needed here. The buffer must have been created with the
        // position-notify flag.
        if (out && iid == kIidNotify) {
            if (!(flags_ & kBufCtrlPositionNotify) || device_.fails(test::Call::QueryNotify)) {
                *out = nullptr;
                return com::kNoInterface;
            }
            *out = static_cast<Notify*>(new (std::nothrow) BufferNotify(this));
            return *out ? kOk : kOutOfMemory;
        }
        return queryUnknown(iid, out);
    }
    HResult GetStatus(uint32_t* status) override {
        if (!status) return kInvalidParam;
        *status = stream_ ? (kStatusPlaying | kStatusLooping) : 0;
        return kOk;
    }
    HResult GetCurrentPosition(uint32_t* play, uint32_t* write) override {
        if (device_.fails(test::Call::GetPosition)) return kGeneric;
        std::lock_guard<std::mutex> lock(mutex_);
        const uint64_t at = position();
        const uint32_t playCursor = static_cast<uint32_t>(at % bytes_);
        // The write cursor leads by about 10 ms: the bytes already handed on.
        const uint64_t lead = stream_ ? uint64_t(format_.avgBytesPerSec / 100) / format_.blockAlign * format_.blockAlign : 0;
        if (play) *play = playCursor;
        // The lead is cut to whole frames: at 88200 bytes a second and 4 bytes a frame, 882
        // becomes 880. It can carry the write cursor past the end, hence the second wrap. When
        // stopped the lead is 0 and both cursors agree.
        if (write) *write = static_cast<uint32_t>((at + lead) % bytes_);
        return kOk;
    }
    HResult Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
                 uint32_t* secondBytes, uint32_t) override {
        if (!first || !firstBytes) return kInvalidParam;
        if (device_.fails(test::Call::Lock)) return kGeneric;
        if (offset >= bytes_ || bytes == 0 || bytes > bytes_) return kInvalidParam;
        // A range that crosses the end is split in two. With a ring of 1000 bytes, offset 900 and
        // 300 bytes, the first part is 100 bytes at 900 and the second 200 bytes at the start;
        // without a crossing the second part is null and 0.
        const uint32_t one = std::min(bytes, bytes_ - offset);
        *first = ring_.data() + offset;
        *firstBytes = one;
        if (second) *second = one < bytes ? ring_.data() : nullptr;
        if (secondBytes) *secondBytes = bytes - one;
        return kOk;
    }
    HResult Unlock(void* first, uint32_t firstBytes, void* second, uint32_t secondBytes) override {
        // The pointers from Lock lead straight into the ring, so there is nothing to copy back and
        // only their range is checked. A null part passes with a count of 0, as Lock reports an
        // unused second part.
        auto inside = [&](void* p, uint32_t n) {
            if (!p) return n == 0;
            auto* b = static_cast<uint8_t*>(p);
            return b >= ring_.data() && b + n <= ring_.data() + ring_.size();
        };
        return inside(first, firstBytes) && inside(second, secondBytes) ? kOk : kInvalidParam;
    }
    HResult Play(uint32_t, uint32_t, uint32_t flags) override {
        if (device_.fails(test::Call::Play)) return kGeneric;
        if (!(flags & kPlayLooping)) return kInvalidParam;   // only looping rings are served
        std::lock_guard<std::mutex> lock(mutex_);
        if (stream_) return kOk;
        // Must be set before the stream is made, because read() adds it to each position and the
        // backend may ask for bytes from inside play(). If play() fails, position() still goes by
        // start_, so the old position is kept.
        origin_ = start_ % bytes_;
        auto stream = detail::backend().play(device_, format_, bytes_, this);
        if (!stream) return kGeneric;
        stream_ = std::move(stream);
        startNotifier();
        return kOk;
    }
    HResult Stop() override {
        // Has to come before mutex_ is taken: this waits for the notifier thread, which itself
        // needs mutex_ in each round, so joining it under the lock would deadlock.
        stopNotifier();
        std::lock_guard<std::mutex> lock(mutex_);
        if (stream_) {
            // Taken while the stream still exists, as position() needs its played count. The value
            // may be several laps along; Play and GetCurrentPosition reduce it to a ring offset,
            // so playback resumes where it stopped.
            start_ = position();
            stream_.reset();
        }
        return kOk;
    }
    HResult SetCurrentPosition(uint32_t position) override {
        if (position >= bytes_) return kInvalidParam;
        std::lock_guard<std::mutex> lock(mutex_);
        if (stream_) return kInvalidCall;
        // Rounded down to a frame start, so that channels and sample bytes stay in step: with
        // 4-byte frames, 1003 becomes 1000.
        start_ = position - position % std::max<uint32_t>(1, format_.blockAlign);
        return kOk;
    }

    // RingReader: unwrapped positions count from the play start.
    void read(uint64_t at, uint8_t* out, uint32_t count) override {
        uint64_t p = (origin_ + at) % bytes_;
        // Copies in runs up to the end of the ring. With 1000 bytes, origin_ 900, at 50 and count
        // 200, it takes 50 bytes from 950 and then 150 from 0. No lock is taken, since Play and
        // the notifier already hold mutex_ while they call the backend.
        while (count) {
            const uint32_t n = std::min<uint64_t>(count, bytes_ - p);
            std::memcpy(out, ring_.data() + p, n);
            out += n;
            count -= n;
            p = 0;
        }
    }

    // Replaces the whole list, so an empty one turns notification off. A running notifier picks up
    // the new list on its next round, which is at most about 20 ms away.
    void setPositions(std::vector<PositionNotify> positions) {
        std::lock_guard<std::mutex> lock(notifyMutex_);
        positions_ = std::move(positions);
    }
    void notifyGone() {}

private:
    // Ends the notifier and the stream while the ring and the locks they use still exist.
    ~SecondaryBuffer() override { Stop(); }

    // Unwrapped position from the ring's start (under mutex_).
    uint64_t position() const { return stream_ ? origin_ + stream_->played() : start_; }

    // Called from Play under mutex_. The event is reset first, or a stop request left from an
    // earlier run would end the new thread at its first wait. lastSeen_ is written here before the
    // thread exists and afterwards by that thread alone.
    void startNotifier() {
        stopping_.reset();
        lastSeen_ = origin_;
        notifier_ = Thread::create("dsound notify", [this] { return notifyLoop(); });
    }
    void stopNotifier() {
        if (!notifier_) return;
        stopping_.set();
        notifier_.reset();   // joins
    }

    // Sets each event whose offset the play cursor has moved past since the last look, then
    // sleeps until the next offset is due.
    int notifyLoop() {
        // At least 1, because the wait below divides by it.
        const uint64_t bytesPerMs = std::max<uint64_t>(1, format_.avgBytesPerSec / 1000);
        for (;;) {
            uint64_t now;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!stream_) return 0;
                // The position first: the sink then has every byte before the offsets whose
                // events are set, so a block written after its event is not heard early.
                now = position();
                stream_->service();
            }
            uint64_t nextDue = UINT64_MAX;
            {
                std::lock_guard<std::mutex> lock(notifyMutex_);
                for (const PositionNotify& n : positions_) {
                    // Entries that cannot come due are passed over.
                    if (n.offset >= bytes_ || !n.event) continue;
                    // The first unwrapped position past the offset after lastSeen_.
                    const uint64_t base = lastSeen_ - lastSeen_ % bytes_;
                    uint64_t past = base + n.offset + 1;
                    if (past <= lastSeen_) past += bytes_;
                    if (past <= now) {
                        // Set once even if the cursor went round several times since the last
                        // look. Further laps are skipped so that nextDue lies ahead of now and the
                        // subtraction below cannot wrap.
                        n.event->set();
                        past += bytes_;
                        while (past <= now) past += bytes_;
                    }
                    nextDue = std::min(nextDue, past);
                }
            }
            lastSeen_ = now;
            uint32_t waitMs = 20;
            if (nextDue != UINT64_MAX) {
                const uint64_t ahead = nextDue - now;
                // Rounded up so that the thread does not wake just short of the offset: 980 bytes
                // at 176 a millisecond wait 6 ms. The limit of 20 ms keeps the stream serviced
                // even when no event is near.
                waitMs = static_cast<uint32_t>(std::clamp<uint64_t>((ahead + bytesPerMs - 1) / bytesPerMs, 1, 20));
            }
            if (stopping_.wait(waitMs) == Wait::Signalled) return 0;
        }
    }

    std::mutex mutex_;
    std::unique_ptr<detail::Stream> stream_;
    uint64_t start_ = 0;    // where the next Play starts (a ring offset)
    uint64_t origin_ = 0;   // ring offset at which the running stream began
    uint64_t lastSeen_ = 0;
    std::mutex notifyMutex_;
    std::vector<PositionNotify> positions_;
    Event stopping_{true, false, "dsound notify stop"};
    std::unique_ptr<Thread> notifier_;
    friend class BufferNotify;
};

// Holds the buffer alive for as long as the notify object exists. The buffer keeps no reference
// back, so there is no cycle, and the positions stay with the buffer after the notify object is
// released.
BufferNotify::BufferNotify(SecondaryBuffer* owner) : owner_(owner) { owner_->AddRef(); }
BufferNotify::~BufferNotify() { owner_->Release(); }
HResult BufferNotify::QueryInterface(const Guid& iid, void** out) {
    if (out && iid == kIidNotify) {
        *out = static_cast<Notify*>(this);
        AddRef();
        return kOk;
    }
    return queryUnknown(iid, out);
}
HResult BufferNotify::SetNotificationPositions(uint32_t count, const PositionNotify* positions) {
    if (count && !positions) return kInvalidParam;
    std::vector<PositionNotify> list(positions, positions + count);
    // The whole list is checked before any of it is handed over, so one bad entry leaves the
    // earlier positions in force.
    for (const PositionNotify& p : list)
        if (p.offset >= owner_->bytes_ || !p.event) return kInvalidParam;
    owner_->setPositions(std::move(list));
    return kOk;
}

// Buffers copy the device entry and take no reference to this object, so they can outlive it.
class SoundDevice final : public RefCounted<Device> {
public:
    explicit SoundDevice(DeviceEntry entry) : entry_(std::move(entry)) { ++g_liveDevices; }
    HResult QueryInterface(const Guid& iid, void** out) override { return queryUnknown(iid, out); }
    HResult CreateSoundBuffer(const BufferDesc* desc, Buffer** out, com::IUnknown* outer) override {
        if (!out) return kInvalidParam;
        *out = nullptr;
        if (!desc || desc->size < 20 || outer) return kInvalidParam;
        if (desc->flags & kBufPrimary) {
            if (entry_.fails(test::Call::CreatePrimary)) return kGeneric;
            // The caller may not choose the size or format of a primary buffer here; it starts as
            // 16-bit stereo at 22050 Hz (22050 * 4 = 88200 bytes a second) and can be changed
            // through SetFormat.
            if (desc->bufferBytes != 0 || desc->format) return kInvalidParam;
            BufferDesc d = *desc;
            WaveFormatEx f{1, 2, 22050, 88200, 4, 16, 0};
            // Points at a local, which is enough because the SoundBuffer constructor copies the
            // format.
            d.format = &f;
            *out = new (std::nothrow) SoundBuffer(entry_, d, true);
        } else {
            if (entry_.fails(test::Call::CreateSecondary)) return kGeneric;
            // validPcm comes first because it rejects a null format, which rateAllowed's argument
            // would otherwise dereference.
            if (!validPcm(desc->format, maxChannelsOf(entry_)) || !rateAllowed(entry_, desc->format->samplesPerSec))
                return kBadFormat;
            // The lower bound keeps bytes_ from being 0, which the cursor arithmetic divides by;
            // the upper one keeps ring offsets well within 32 bits.
            if (desc->bufferBytes < 4 || desc->bufferBytes > 0x0FFFFFFF) return kInvalidParam;
            *out = new (std::nothrow) SecondaryBuffer(entry_, *desc);
        }
        return *out ? kOk : kOutOfMemory;
    }
    HResult GetCaps(Caps* caps) override {
        if (!caps || caps->size != sizeof(Caps)) return kInvalidParam;
        if (entry_.fails(test::Call::GetCaps)) return kGeneric;
        *caps = entry_.caps;
        caps->size = sizeof(Caps);
        return kOk;
    }
    HResult SetCooperativeLevel(uintptr_t, uint32_t level) override {
        if (level < kLevelNormal || level > 4) return kInvalidParam;
        return entry_.fails(test::Call::CooperativeLevel) ? kGeneric : kOk;
    }
    HResult Compact() override { return kOk; }

private:
    ~SoundDevice() override { --g_liveDevices; }
    DeviceEntry entry_;
};

// A capture ring: while started, the backend's stream writes what the device records at the
// capture cursor, wrapping when looping, stopping at the end otherwise. Everything before the
// capture cursor is complete, so the read cursor stands on it.
class CaptureRing final : public RefCounted<CaptureBuffer>, public detail::RingWriter {
public:
    // ring_ is built from bytes_ and format_, so those members must stay declared before it. It
    // starts as silence, which is 0x80 for unsigned 8-bit samples and 0 for 16-bit ones.
    CaptureRing(DeviceEntry device, const CaptureBufferDesc& desc)
        : device_(std::move(device)), bytes_(desc.bufferBytes), format_(*desc.format),
          ring_(bytes_, format_.bitsPerSample == 8 ? 0x80 : 0) {}
    HResult QueryInterface(const Guid& iid, void** out) override { return queryUnknown(iid, out); }
    HResult GetCurrentPosition(uint32_t* capture, uint32_t* read) override {
        // Has to run before ringMutex_ is taken, because servicing the stream can end in write(),
        // which locks it.
        service();
        uint64_t at;
        {
            std::lock_guard<std::mutex> lock(ringMutex_);
            at = written_;
        }
        // A one-shot capture that has filled the ring reports 0. A looping one wraps: 2500 bytes
        // written to a ring of 1000 give 500.
        const uint32_t offset = !looping_ && at >= bytes_ ? 0 : static_cast<uint32_t>(at % bytes_);
        if (capture) *capture = offset;
        if (read) *read = offset;
        return kOk;
    }
    HResult Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
                 uint32_t* secondBytes, uint32_t) override {
        if (!first || !firstBytes || offset >= bytes_ || bytes == 0 || bytes > bytes_) return kInvalidParam;
        // Brings the ring up to date first, so the caller finds what has been recorded so far.
        service();
        const uint32_t one = std::min(bytes, bytes_ - offset);
        *first = ring_.data() + offset;
        *firstBytes = one;
        if (second) *second = one < bytes ? ring_.data() : nullptr;
        if (secondBytes) *secondBytes = bytes - one;
        return kOk;
    }
    HResult Unlock(void* first, uint32_t firstBytes, void* second, uint32_t secondBytes) override {
        auto inside = [&](void* p, uint32_t n) {
            if (!p) return n == 0;
            auto* b = static_cast<uint8_t*>(p);
            return b >= ring_.data() && b + n <= ring_.data() + ring_.size();
        };
        return inside(first, firstBytes) && inside(second, secondBytes) ? kOk : kInvalidParam;
    }
    HResult Start(uint32_t flags) override {
        std::lock_guard<std::mutex> lock(streamMutex_);
        // A one-shot capture that reached the end keeps its stream, so it still counts as started
        // until Stop is called.
        if (stream_) return kOk;
        {
            std::lock_guard<std::mutex> ring(ringMutex_);
            looping_ = (flags & kCaptureLooping) != 0;
            // A looping start goes on from the old cursor; a one-shot start always fills the ring
            // from its beginning.
            if (!looping_) written_ = 0;
            // Set before the stream is made, since write() drops data while this is false and the
            // first bytes may arrive during record(). ringMutex_ is released by then, so such a
            // write does not block.
            running_ = true;
        }
        stream_ = detail::backend().record(device_, format_, bytes_, this);
        if (stream_) return kOk;
        std::lock_guard<std::mutex> ring(ringMutex_);
        running_ = false;
        return kGeneric;
    }
    HResult Stop() override {
        std::lock_guard<std::mutex> lock(streamMutex_);
        // A last update while running_ is still true, so bytes captured up to now are kept.
        if (stream_) stream_->service();
        {
            std::lock_guard<std::mutex> ring(ringMutex_);
            running_ = false;
        }
        // Destroyed after ringMutex_ is released: a backend thread may be waiting in write() for
        // that lock, and it then finds running_ false and leaves.
        stream_.reset();
        return kOk;
    }

    // RingWriter, from the backend's thread (or from service()).
    void write(const uint8_t* data, uint32_t count) override {
        std::lock_guard<std::mutex> lock(ringMutex_);
        if (!running_) return;
        // A one-shot capture takes only what still fits: with 900 of 1000 bytes written, a block
        // of 300 is cut to 100 and later blocks to 0.
        if (!looping_) count = static_cast<uint32_t>(std::min<uint64_t>(count, bytes_ - std::min<uint64_t>(written_, bytes_)));
        while (count) {
            const uint32_t at = static_cast<uint32_t>(written_ % bytes_);
            const uint32_t n = std::min(count, bytes_ - at);
            std::memcpy(ring_.data() + at, data, n);
            data += n;
            count -= n;
            written_ += n;
        }
    }

private:
    ~CaptureRing() override { Stop(); }

    // Holds streamMutex_ so that Stop cannot destroy the stream during the call.
    void service() {
        std::lock_guard<std::mutex> lock(streamMutex_);
        if (stream_) stream_->service();
    }

    DeviceEntry device_;
    uint32_t bytes_;
    WaveFormatEx format_;
    std::vector<uint8_t> ring_;
    std::mutex streamMutex_;   // the stream's start and stop; taken before ringMutex_
    std::unique_ptr<detail::CaptureStream> stream_;
    std::mutex ringMutex_;
    bool running_ = false;
    bool looping_ = false;
    uint64_t written_ = 0;     // bytes captured since the ring was made (or a one-shot start)
};

class CaptureSoundDevice final : public RefCounted<CaptureDevice> {
public:
    explicit CaptureSoundDevice(DeviceEntry entry) : entry_(std::move(entry)) { ++g_liveDevices; }
    HResult QueryInterface(const Guid& iid, void** out) override { return queryUnknown(iid, out); }
    HResult CreateCaptureBuffer(const CaptureBufferDesc* desc, CaptureBuffer** out, com::IUnknown* outer) override {
        if (!out) return kInvalidParam;
        *out = nullptr;
        // A device that reports no channels still accepts mono. The check also guarantees a format
        // with a blockAlign above 0 for the remainder taken below.
        if (!desc || outer || !validPcm(desc->format, std::max<uint32_t>(1, entry_.captureCaps.channels)))
            return kInvalidParam;
        // The ring must hold whole frames, so that no frame is split at the wrap: with 4-byte
        // frames, 1000 bytes pass and 1002 do not.
        if (desc->bufferBytes < 4 || desc->bufferBytes > 0x0FFFFFFF || desc->bufferBytes % desc->format->blockAlign)
            return kInvalidParam;
        *out = new (std::nothrow) CaptureRing(entry_, *desc);
        return *out ? kOk : kOutOfMemory;
    }
    HResult GetCaps(CaptureCaps* caps) override {
        if (!caps || caps->size != sizeof(CaptureCaps)) return kInvalidParam;
        if (entry_.fails(test::Call::CaptureCaps)) return kGeneric;
        *caps = entry_.captureCaps;
        caps->size = sizeof(CaptureCaps);
        return kOk;
    }

private:
    ~CaptureSoundDevice() override { --g_liveDevices; }
    DeviceEntry entry_;
};

// A null or default Guid picks the first device. The answer points into the list, so the caller
// must keep the list until it has copied the entry.
const DeviceEntry* findDevice(const std::vector<DeviceEntry>& list, const Guid* id) {
    if (list.empty()) return nullptr;
    if (!id || *id == Guid{}) return &list.front();
    for (const DeviceEntry& d : list)
        if (d.id == *id) return &d;
    return nullptr;
}

// The default device is announced first, with a null id, and then every device under its own id,
// so the first device can appear twice. An empty list makes no callback; a callback that answers
// false ends the walk, still with kOk.
HResult enumerateList(const std::vector<DeviceEntry>& list, const char* defaultName, EnumCallback callback,
                      void* context) {
    if (!callback) return kInvalidParam;
    if (list.empty()) return kOk;
    if (!callback(nullptr, defaultName, "", context)) return kOk;
    for (const DeviceEntry& d : list)
        if (!callback(&d.id, d.description.c_str(), "", context)) break;
    return kOk;
}

}  // namespace

bool detail::DeviceEntry::fails(test::Call c) const {
    return std::find(failing.begin(), failing.end(), c) != failing.end();
}

// Chosen on first use and kept until test::set_devices replaces it. The "inprocess" setting starts
// with no devices, so create() then answers kNoDriver.
detail::Backend& detail::backend() {
    std::lock_guard<std::mutex> lock(g_backendMutex);
    if (!g_backend) {
        const char* env = std::getenv("LUMISEL_DSOUND");
        if (env && std::strcmp(env, "inprocess") == 0) g_backend = make_inprocess_backend({}, {});
        else g_backend = make_pulse_backend();
    }
    return *g_backend;
}

// The same name gives the same id in every run, so an id stored by a caller finds its device
// again.
Guid device_guid(const std::string& name) {
    // Two FNV-1a passes with different offsets make the 128 bits.
    auto fnv = [&](uint64_t h) {
        for (unsigned char c : name) h = (h ^ c) * 0x100000001B3ull;
        return h;
    };
    const uint64_t a = fnv(0xCBF29CE484222325ull), b = fnv(0x84222325CBF29CE4ull);
    Guid g;
    g.data1 = static_cast<uint32_t>(a >> 32);
    g.data2 = static_cast<uint16_t>(a >> 16);
    // The fixed bits shape the value as a standard version 5 GUID: the top digit here becomes 5
    // and the top two bits of data4[0] become 10, so 0xFF there turns into 0xBF.
    g.data3 = static_cast<uint16_t>((a & 0x0FFF) | 0x5000);
    for (int i = 0; i < 8; ++i) g.data4[i] = static_cast<uint8_t>(b >> (56 - 8 * i));
    g.data4[0] = static_cast<uint8_t>((g.data4[0] & 0x3F) | 0x80);
    return g;
}

HResult create(const Guid* id, Device** out, com::IUnknown* outer) {
    if (!out) return kInvalidParam;
    *out = nullptr;
    if (outer) return com::kClassNoAggregation;
    const auto list = detail::backend().outputs();
    const DeviceEntry* d = findDevice(list, id);
    if (!d) return kNoDriver;
    if (d->fails(test::Call::Create)) return kGeneric;
    *out = new (std::nothrow) SoundDevice(*d);
    return *out ? kOk : kOutOfMemory;
}

HResult enumerate(EnumCallback callback, void* context) {
    return enumerateList(detail::backend().outputs(), "Primary Sound Driver", callback, context);
}

HResult capture_create(const Guid* id, CaptureDevice** out, com::IUnknown* outer) {
    if (!out) return kInvalidParam;
    *out = nullptr;
    if (outer) return com::kClassNoAggregation;
    const auto list = detail::backend().captures();
    const DeviceEntry* d = findDevice(list, id);
    if (!d) return kNoDriver;
    if (d->fails(test::Call::CaptureCreate)) return kGeneric;
    *out = new (std::nothrow) CaptureSoundDevice(*d);
    return *out ? kOk : kOutOfMemory;
}

HResult capture_enumerate(EnumCallback callback, void* context) {
    return enumerateList(detail::backend().captures(), "Primary Sound Capture Driver", callback, context);
}

// Replaces the backend and destroys the previous one, so no reference from backend() may still be
// in use. The new one is built before the lock is taken.
void test::set_devices(std::vector<VirtualDevice> outputs, std::vector<VirtualDevice> captures) {
    auto convert = [](std::vector<VirtualDevice>& list) {
        std::vector<DeviceEntry> out;
        for (VirtualDevice& v : list) {
            DeviceEntry e;
            e.name = v.description;
            e.description = v.description;
            // The id depends on the description alone, so devices with equal descriptions share an
            // id and a lookup finds the first.
            e.id = device_guid(v.description);
            e.caps = v.caps;
            if (v.primaryBytes) e.primaryBytes = v.primaryBytes;
            e.captureCaps = v.captureCaps;
            e.failing = std::move(v.failing);
            e.sink = std::move(v.sink);
            e.source = std::move(v.source);
            out.push_back(std::move(e));
        }
        return out;
    };
    auto b = detail::make_inprocess_backend(convert(outputs), convert(captures));
    std::lock_guard<std::mutex> lock(g_backendMutex);
    g_backend = std::move(b);
}

// Counts playback and capture devices together; buffers are not included.
int test::live_devices() { return g_liveDevices.load(); }

}  // namespace plat::dsound
