// The allocator, the memory allocator, media samples and the fixed memory stream.

#include <algorithm>
#include <cstring>
#include <new>

#include "dxwrapper/dx_base.h"
#include "platform/base/clock.h"

using namespace plat::com;

// ---- DxMediaSample

DxMediaSample::DxMediaSample(const char* name, DxAllocator* allocator, HResult*, uint8_t* buffer, int32_t length)
    : DxObject(name), buffer_(buffer), size_(length), allocator_(allocator)
{
}

// The sample owns only its media type. The bytes at buffer_ belong to whoever supplied them, here
// the allocator's block.
DxMediaSample::~DxMediaSample() { pf::media_type_delete(type_); }

// IUnknown is answered here and not by the base, so callers reach this class's AddRef and Release,
// which recycle the sample instead of deleting it.
HResult DxMediaSample::nonDelegatingQueryInterface(const Guid& iid, void** out)
{
    if (out == nullptr) return kPointer;
    if (iid == pf::kIidMediaSample || iid == pf::kIidMediaSample2 || iid == kIidUnknown)
        return give(static_cast<pf::IMediaSample2*>(this), this, out);
    *out = nullptr;
    return kNoInterface;
}

uint32_t DxMediaSample::AddRef() { return uint32_t(++refs_); }

// At zero the sample is not deleted: its type, flags, lengths and stream id are reset for the next
// user and it goes back to its allocator. The times keep their old values, but the cleared flags
// hide them from GetTime and GetMediaTime.
uint32_t DxMediaSample::Release()
{
    int32_t n;
    if (refs_.load() == 1) {
        refs_.store(0);
        n = 0;
    } else {
        n = --refs_;
    }
    if (n == 0) {
        if (type_ != nullptr) {
            pf::media_type_delete(type_);
            type_ = nullptr;
        }
        flags_ = 0;
        typeSpecific_ = 0;
        actual_ = 0;
        streamId_ = 0;
        // This has to stay the last use of the object. If a decommit is pending and this was the
        // last sample out, ReleaseBuffer deletes the sample, so only the local n may be read
        // afterwards.
        if (allocator_ != nullptr) allocator_->ReleaseBuffer(this);
    }
    return uint32_t(std::max(n, 0));
}

HResult DxMediaSample::GetPointer(uint8_t** buffer)
{
    if (buffer == nullptr) return kPointer;
    *buffer = buffer_;
    return kOk;
}

// With only a start time set, the stop is made up as one unit later and kEstimated says so: a
// start of 1000 gives 1000 to 1001.
HResult DxMediaSample::GetTime(pf::RefTime* start, pf::RefTime* stop)
{
    if (start == nullptr || stop == nullptr) return kPointer;
    if ((flags_ & pf::kSampleStopValid) != 0) {
        *start = start_;
        *stop = stop_;
        return kOk;
    }
    if ((flags_ & pf::kSampleTimeValid) != 0) {
        *start = start_;
        *stop = start_ + 1;
        return pf::kEstimated;
    }
    return pf::kSampleTimeNotSet;
}

// A null start clears both times. A start without a stop also clears the stop flag, so a stop left
// from an earlier call cannot be paired with the new start.
HResult DxMediaSample::SetTime(const pf::RefTime* start, const pf::RefTime* stop)
{
    if (start == nullptr) {
        flags_ &= ~(pf::kSampleTimeValid | pf::kSampleStopValid);
        return kOk;
    }
    start_ = *start;
    flags_ |= pf::kSampleTimeValid;
    if (stop != nullptr) {
        stop_ = *stop;
        flags_ |= pf::kSampleStopValid;
    } else {
        flags_ &= ~pf::kSampleStopValid;
    }
    return kOk;
}

HResult DxMediaSample::setFlag(uint32_t f, int32_t on)
{
    flags_ = on ? (flags_ | f) : (flags_ & ~f);
    return kOk;
}

HResult DxMediaSample::SetActualDataLength(int32_t length)
{
    if (length < 0 || length > size_) return pf::kBufferOverflow;
    actual_ = length;
    return kOk;
}

// On kOk the caller owns the returned copy and must delete it. kFalse with a null type means that
// the sample carries no type change.
HResult DxMediaSample::GetMediaType(pf::MediaType** type)
{
    if (type == nullptr) return kPointer;
    if ((flags_ & pf::kSampleTypeChanged) == 0 || type_ == nullptr) {
        *type = nullptr;
        return kFalse;
    }
    *type = pf::media_type_new(*type_);
    return *type == nullptr ? kOutOfMemory : kOk;
}

HResult DxMediaSample::SetMediaType(const pf::MediaType* type)
{
    pf::media_type_delete(type_);
    type_ = nullptr;
    if (type == nullptr) {
        flags_ &= ~pf::kSampleTypeChanged;
        return kOk;
    }
    // The old type is already gone here, so a failed copy leaves the sample with no type and the
    // flag cleared, never with a flag that has nothing behind it.
    type_ = pf::media_type_new(*type);
    if (type_ == nullptr) {
        flags_ &= ~pf::kSampleTypeChanged;
        return kOutOfMemory;
    }
    flags_ |= pf::kSampleTypeChanged;
    return kOk;
}

HResult DxMediaSample::GetMediaTime(int64_t* start, int64_t* end)
{
    if (start == nullptr || end == nullptr) return kPointer;
    if ((flags_ & pf::kSampleMediaTimeValid) == 0) return pf::kMediaTimeNotSet;
    *start = mediaStart_;
    *end = mediaEnd_;
    return kOk;
}

HResult DxMediaSample::SetMediaTime(const int64_t* start, const int64_t* end)
{
    if (start == nullptr) {
        flags_ &= ~pf::kSampleMediaTimeValid;
        return kOk;
    }
    if (end == nullptr) return kPointer;
    mediaStart_ = *start;
    mediaEnd_ = *end;
    flags_ |= pf::kSampleMediaTimeValid;
    return kOk;
}

// Fills a whole local record and copies out only as many bytes as the caller's size allows, so a
// caller with a shorter record gets the leading fields. A media type that is handed out is a copy
// for the caller to delete.
HResult DxMediaSample::GetProperties(uint32_t size, uint8_t* record)
{
    if (record == nullptr) return kPointer;
    pf::SampleProperties p{};
    p.size = sizeof p;
    p.typeSpecificFlags = typeSpecific_;
    p.sampleFlags = flags_;
    p.actualLength = actual_;
    p.start = start_;
    p.stop = stop_;
    p.streamId = streamId_;
    p.mediaType = (flags_ & pf::kSampleTypeChanged) && type_ != nullptr ? pf::media_type_new(*type_) : nullptr;
    p.buffer = buffer_;
    p.bufferSize = size_;
    const uint32_t n = std::min<uint32_t>(size, pf::kSamplePropsSize);
    // The copy of the type goes only to a caller whose record reaches that far.
    if (n < offsetof(pf::SampleProperties, mediaType) + sizeof(void*) && p.mediaType != nullptr) {
        pf::media_type_delete(p.mediaType);
        p.mediaType = nullptr;
    }
    std::memcpy(record, &p, n);
    return kOk;
}

// Takes a record of any length up to the full one and applies only the fields that it holds whole.
// Fewer than four bytes change nothing and still succeed.
HResult DxMediaSample::SetProperties(uint32_t size, const uint8_t* record)
{
    if (size <= 3) return kOk;
    if (record == nullptr) return kPointer;
    if (size > pf::kSamplePropsSize) return kInvalidArg;
    pf::SampleProperties p{};
    std::memcpy(&p, record, size);
    if (size >= pf::kSamplePropsFlagsEnd) {
        if ((p.sampleFlags & ~pf::kSampleKnownFlags) != 0) return kInvalidArg;
        if ((p.sampleFlags & pf::kSampleStopValid) && !(p.sampleFlags & pf::kSampleTimeValid) &&
            size < pf::kSamplePropsStopEnd)
            return kInvalidArg;
    }
    // The buffer address and size can be repeated but not changed through a record; setPointer is
    // the way to change them.
    if (size >= pf::kSamplePropsBufferEnd && p.buffer != buffer_) return kInvalidArg;
    if (size >= pf::kSamplePropsSize && p.bufferSize != size_) return kInvalidArg;
    if (size >= pf::kSamplePropsFlagsEnd && (p.sampleFlags & pf::kSampleTypeChanged)) {
        if (size < offsetof(pf::SampleProperties, mediaType) + sizeof(void*) || p.mediaType == nullptr) return kPointer;
        // Copying before deleting keeps the present type when memory runs out.
        pf::MediaType* copy = pf::media_type_new(*p.mediaType);
        if (copy == nullptr) return kOutOfMemory;
        pf::media_type_delete(type_);
        type_ = copy;
    }
    // In these tests the offset of the next field, or an end constant, marks where a field is
    // complete. A record that stops inside a field leaves that field alone.
    if (size >= offsetof(pf::SampleProperties, sampleFlags)) typeSpecific_ = p.typeSpecificFlags;
    if (size >= pf::kSamplePropsFlagsEnd) flags_ = p.sampleFlags;
    if (size >= offsetof(pf::SampleProperties, start)) {
        if (p.actualLength < 0 || p.actualLength > size_) return pf::kBufferOverflow;
        actual_ = p.actualLength;
    }
    if (size >= offsetof(pf::SampleProperties, stop)) start_ = p.start;
    if (size >= pf::kSamplePropsStopEnd) stop_ = p.stop;
    if (size >= offsetof(pf::SampleProperties, streamId) + sizeof(uint32_t)) streamId_ = p.streamId;
    return kOk;
}

// The old buffer is not freed, and the new one counts as completely filled because the actual
// length becomes its size.
HResult DxMediaSample::setPointer(uint8_t* buffer, int32_t length)
{
    if (length < 0) return kInvalidArg;
    buffer_ = buffer;
    size_ = length;
    actual_ = length;
    return kOk;
}

// ---- DxAllocator

DxAllocator::DxAllocator(const char* name, IUnknown* outer, HResult*) : DxObject(name, outer) {}

DxAllocator::~DxAllocator() = default;

HResult DxAllocator::nonDelegatingQueryInterface(const Guid& iid, void** out)
{
    if (out == nullptr) return kPointer;
    if (iid == pf::kIidMemAllocator) return give(static_cast<pf::IMemAllocator*>(this), this, out);
    return DxObject::nonDelegatingQueryInterface(iid, out);
}

// Only records the request; the memory is made by the next Commit, which sees changed_. It is
// refused while committed, and also after a Decommit for as long as samples are still out.
HResult DxAllocator::SetProperties(const pf::AllocatorProperties* wanted, pf::AllocatorProperties* actual)
{
    if (actual == nullptr || wanted == nullptr) return kPointer;
    plat::CriticalSection::Guard g(lock_);
    if (wanted->align <= 0 || ((wanted->align - 1) & kDxAllocationGranularity) != 0) return pf::kBadAlign;
    if (committed_) return pf::kAlreadyCommitted;
    if (freeCount_ < made_) return pf::kBuffersOutstanding;
    pf::AllocatorProperties p = *wanted;
    if (p.buffers < 0 || p.bufferSize < 0 || p.prefix < 0) return kInvalidArg;
    // Size and prefix together are rounded up to the alignment, then the prefix is taken off
    // again. Size 100, prefix 4 and align 16 give 104, rounded to 112, so the size becomes 108.
    // The sums are 64-bit so that large requests cannot wrap before the range test.
    const int64_t whole = int64_t(p.bufferSize) + p.prefix;
    const int64_t rounded = (whole + p.align - 1) / p.align * p.align;
    if (rounded - p.prefix > INT32_MAX) return kOutOfMemory;
    p.bufferSize = int32_t(rounded - p.prefix);
    props_ = p;
    *actual = p;
    changed_ = true;
    return kOk;
}

HResult DxAllocator::GetProperties(pf::AllocatorProperties* props)
{
    if (props == nullptr) return kPointer;
    plat::CriticalSection::Guard g(lock_);
    *props = props_;
    return kOk;
}

HResult DxAllocator::Commit()
{
    plat::CriticalSection::Guard g(lock_);
    if (committed_) return kOk;
    committed_ = true;
    // Samples were still out when Decommit ran, so the buffers still exist and the reference taken
    // by the earlier Commit is still held. Cancelling the pending decommit is enough; another
    // AddRef here would never be matched.
    if (decommitPending_) {
        decommitPending_ = false;
        return kOk;
    }
    const HResult r = allocate();
    if (failed(r)) {
        committed_ = false;
        return r;
    }
    // The allocator holds a reference on itself while its buffers exist. Decommit, or the last
    // ReleaseBuffer after it, gives that reference back.
    AddRef();
    return kOk;
}

// With all samples home the buffers go at once. Otherwise the decommit stays pending and
// ReleaseBuffer finishes it when the last sample returns.
HResult DxAllocator::Decommit()
{
    bool drop = false;
    {
        plat::CriticalSection::Guard g(lock_);
        if (!committed_ && !decommitPending_) return kOk;
        const bool wasCommitted = committed_;
        committed_ = false;
        if (wasCommitted) {
            if (freeCount_ == made_) {
                freeBuffers();
                drop = true;
            } else {
                decommitPending_ = true;
            }
        }
        // Threads blocked in GetBuffer are woken even though no sample came free: they loop, find
        // the allocator not committed and return kNotCommitted.
        if (waiting_ > 0) {
            semaphore_.release(waiting_);
            waiting_ = 0;
        }
    }
    // This may destroy the allocator and its lock, so it runs after the guard has ended.
    if (drop) Release();
    return kOk;
}

// Takes the head of the free list, or waits and tries again. A wake-up promises nothing: one
// returned sample wakes all waiters, one of them gets it and the others queue again.
HResult DxAllocator::GetBuffer(pf::IMediaSample** out, pf::RefTime*, pf::RefTime*, uint32_t flags)
{
    if (out == nullptr) return kPointer;
    *out = nullptr;
    for (;;) {
        {
            plat::CriticalSection::Guard g(lock_);
            if (!committed_) return pf::kNotCommitted;
            if (free_ != nullptr) {
                DxMediaSample* s = free_;
                free_ = s->nextFree;
                s->nextFree = nullptr;
                --freeCount_;
                s->AddRef();
                *out = s;
                return kOk;
            }
            ++waiting_;
        }
        // Takes back the count added above, unless a release has already reset it. A semaphore
        // count left over by that only makes a later wait end early, and the loop then tests
        // again.
        if ((flags & pf::kGetBufferNoWait) != 0) {
            plat::CriticalSection::Guard g(lock_);
            if (waiting_ > 0) --waiting_;
            return pf::kTimeout;
        }
        semaphore_.acquire(plat::kInfinite);
    }
}

// The caller must hold lock_. The list is linked through the samples themselves, last in, first
// out.
void DxAllocator::pushFree(DxMediaSample* s)
{
    s->nextFree = free_;
    free_ = s;
    ++freeCount_;
}

HResult DxAllocator::ReleaseBuffer(pf::IMediaSample* sample)
{
    if (sample == nullptr) return kPointer;
    bool drop = false;
    {
        plat::CriticalSection::Guard g(lock_);
        // The cast is unchecked, so the sample must be a DxMediaSample made by this allocator; any
        // other would also upset the count against made_.
        pushFree(static_cast<DxMediaSample*>(static_cast<pf::IMediaSample2*>(sample)));
        if (waiting_ > 0) {
            semaphore_.release(waiting_);
            waiting_ = 0;
        }
        if (decommitPending_ && freeCount_ == made_) {
            freeBuffers();
            decommitPending_ = false;
            drop = true;
        }
    }
    if (drop) Release();
    return kOk;
}

// ---- DxMemAllocator

DxMemAllocator::DxMemAllocator(const char* name, IUnknown* outer, HResult* result) : DxAllocator(name, outer, result) {}

// The buffers must go here, because freeBuffers of this class can no longer be reached once the
// base destructor runs.
DxMemAllocator::~DxMemAllocator()
{
    plat::CriticalSection::Guard g(lock_);
    freeBuffers();
}

// Runs under the lock taken by Commit. Without a positive count, size and alignment from
// SetProperties it answers kSizeNotSet.
HResult DxMemAllocator::allocate()
{
    if (props_.buffers <= 0 || props_.bufferSize <= 0 || props_.align <= 0) return pf::kSizeNotSet;
    if (!changed_ && block_ != nullptr) return kOk;
    if (freeCount_ < made_) return pf::kBuffersOutstanding;
    freeBuffers();
    // One block holds all buffers, each with its prefix in front. Three buffers of 108 with prefix
    // 4 are 112 apart, and their data starts at offsets 4, 116 and 228.
    const size_t stretch = size_t(props_.bufferSize) + size_t(props_.prefix);
    block_ = new (std::nothrow) uint8_t[stretch * size_t(props_.buffers)];
    if (block_ == nullptr) return kOutOfMemory;
    for (int32_t i = 0; i < props_.buffers; ++i) {
        HResult r = kOk;
        auto* s = new (std::nothrow) DxMediaSample("Default memory media sample", this, &r,
                                                   block_ + stretch * size_t(i) + size_t(props_.prefix), props_.bufferSize);
        if (s == nullptr) {
            freeBuffers();
            return kOutOfMemory;
        }
        pushFree(s);
        ++made_;
    }
    changed_ = false;
    return kOk;
}

// Deletes only what is on the free list, so Decommit, ReleaseBuffer and allocate first see that no
// sample is out. A sample still in use would be left pointing into the deleted block.
void DxMemAllocator::freeBuffers()
{
    while (free_ != nullptr) {
        DxMediaSample* s = free_;
        free_ = s->nextFree;
        delete s;
    }
    freeCount_ = 0;
    made_ = 0;
    delete[] block_;
    block_ = nullptr;
}

// ---- FixedMemoryStream

FixedMemoryStream::FixedMemoryStream(uint32_t capacity)
    : capacity_(capacity), start_(capacity > 0 ? new (std::nothrow) uint8_t[capacity]() : nullptr)
{
}

FixedMemoryStream::~FixedMemoryStream() { delete[] start_; }

HResult FixedMemoryStream::QueryInterface(const Guid& iid, void** out)
{
    if (out == nullptr) return kPointer;
    if (iid != pf::kIidStream) {
        *out = nullptr;
        return kFail;
    }
    *out = static_cast<pf::IStream*>(this);
    AddRef();
    return kOk;
}

// All or nothing: a request past the capacity reads no bytes, leaves the cursor and answers
// kFalse. The 64-bit sum keeps a huge size from wrapping past the test. The limit is the capacity,
// not the amount written, so unwritten bytes read as zero.
HResult FixedMemoryStream::Read(void* data, uint32_t size, uint32_t* done)
{
    if (done != nullptr) *done = 0;
    if (uint64_t(cursor_) + size > capacity_ || (size > 0 && data == nullptr)) return kFalse;
    if (size > 0) std::memcpy(data, start_ + cursor_, size);
    cursor_ += size;
    if (done != nullptr) *done = size;
    return kOk;
}

// Shares the cursor with Read, so data just written is read back only after a Seek to the start.
HResult FixedMemoryStream::Write(const void* data, uint32_t size, uint32_t* done)
{
    if (done != nullptr) *done = 0;
    if (uint64_t(cursor_) + size > capacity_ || (size > 0 && data == nullptr)) return kFalse;
    if (size > 0) std::memcpy(start_ + cursor_, data, size);
    cursor_ += size;
    if (done != nullptr) *done = size;
    return kOk;
}

// Rewinding to the start is the one move supported; anything else answers kFalse and leaves the
// cursor.
HResult FixedMemoryStream::Seek(int64_t offset, int32_t origin, uint64_t* position)
{
    if (offset != 0 || origin != pf::kStreamSeekSet) return kFalse;
    cursor_ = 0;
    if (position != nullptr) *position = 0;
    return kOk;
}
