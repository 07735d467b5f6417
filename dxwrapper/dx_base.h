/*
 * Gives filters, pins, allocators and samples a shared base that counts references and can be
 * aggregated, so a concrete engine filter only supplies its pins, its media types and its buffer
 * sizes. An output pin connects to an input pin, agrees on a media type and an allocator, then
 * takes samples from that allocator and delivers them downstream. The allocator keeps its samples
 * on a free list and makes callers wait when the list is empty. Enumerators walk a filter's pins
 * or a pin's types and compare version numbers to notice changes. A fixed-size memory stream
 * stands apart from this path.
 */
#pragma once
// The wrapper's own filter, pin, allocator and media-sample classes over the filter
// interfaces of platform/media/filters: the engine filters and the plug-in's transport are
// made from them.
//
// Every object counts in the library's live-object count (dx_live_objects), which
// DllCanUnloadNow reads. Pins share their filter's reference count and lock.

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/base/sync.h"
#include "platform/media/filters/filter_interfaces.h"

namespace pf = plat::filters;
using plat::com::Guid;
using plat::com::HResult;
using plat::com::IUnknown;

// The system's allocation granularity, which an allocator's alignment must divide.
inline constexpr int32_t kDxAllocationGranularity = 65536;
// File not found, which the mapper answers for a filter it never had.
inline constexpr HResult kDxFileNotFound = plat::com::hresult(0x80070002);

// One object that is never released keeps this above zero, and with it the library loaded.
int32_t dx_live_objects();

// ---- base object

class DxObject {
public:
    // `outer` is the controlling object when aggregated, else null (the object is its own).
    explicit DxObject(const char* name, IUnknown* outer = nullptr);
    // Virtual so that deleting through a DxObject pointer runs the destructors of the derived
    // filter, allocator or enumerator.
    virtual ~DxObject();
    // A copy would carry an Inner whose owner still points at the first object, so its references
    // would be counted on the wrong one.
    DxObject(const DxObject&) = delete;
    DxObject& operator=(const DxObject&) = delete;

    // Virtual, unlike the two counting functions beside it: each class answers for its own
    // interfaces, while the count is kept in one place. Inner also calls it, so an override
    // reaches both plain and aggregating callers.
    virtual HResult nonDelegatingQueryInterface(const Guid& iid, void** out);
    uint32_t nonDelegatingAddRef();
    uint32_t nonDelegatingRelease();
    // The IUnknown that an outer object holds of an aggregated one.
    IUnknown* innerUnknown() { return &inner_; }
    const char* objectName() const { return name_; }
    // A snapshot: another thread may change the count before the caller looks at it, so it can't
    // decide whether the object may be destroyed.
    int32_t refCount() const { return refs_.load(); }

protected:
    // These three are the delegating side, which DX_DECLARE_UNKNOWN puts behind a class's public
    // IUnknown methods. When the object is aggregated, identity and lifetime belong to the outer
    // object, so interface calls must go this way and not straight to the nonDelegating functions.
    HResult outerQueryInterface(const Guid& iid, void** out);
    uint32_t outerAddRef();
    uint32_t outerRelease();
    // Answers `self` for the asked interface with a reference added.
    static HResult give(void* self, IUnknown* unknown, void** out);

private:
    // A second IUnknown that goes straight to the nonDelegating functions. An outer object needs
    // it to count and query the inner one: through the ordinary interfaces its calls would be sent
    // back to itself.
    struct Inner final : IUnknown {
        // Not counted. Inner is a member of its owner, so the two live and die together.
        DxObject* owner;
        explicit Inner(DxObject* o) : owner(o) {}
        HResult QueryInterface(const Guid& iid, void** out) override { return owner->nonDelegatingQueryInterface(iid, out); }
        uint32_t AddRef() override { return owner->nonDelegatingAddRef(); }
        uint32_t Release() override { return owner->nonDelegatingRelease(); }
    };
    const char* name_;
    IUnknown* outer_;
    Inner inner_;
    // Starts at zero, not one: this initial value gives the creator no reference of its own.
    std::atomic<int32_t> refs_{0};
};

// The IUnknown of a class that is a DxObject and implements interfaces.
#define DX_DECLARE_UNKNOWN                                                                               \
    HResult QueryInterface(const Guid& iid, void** out) override { return outerQueryInterface(iid, out); } \
    uint32_t AddRef() override { return outerAddRef(); }                                                 \
    uint32_t Release() override { return outerRelease(); }

// Declared ahead because filter and pin refer to each other: pinAt() returns a pin, and each pin
// holds its filter.
class DxBasePin;

// ---- filter

class DxBaseFilter : public DxObject, public pf::IBaseFilter {
public:
    // The lock is handed in by pointer so that the filter and its pins can use the same one. It
    // has to outlive them all.
    DxBaseFilter(const char* name, IUnknown* outer, plat::CriticalSection* lock, const Guid& clsid);
    ~DxBaseFilter() override;
    DX_DECLARE_UNKNOWN
    HResult nonDelegatingQueryInterface(const Guid& iid, void** out) override;

    // What a derived filter supplies.
    virtual int pinCount() = 0;
    // Pure, like pinCount(), so neither may be called from the constructor or destructor of
    // DxBaseFilter, when the derived part doesn't exist.
    virtual DxBasePin* pinAt(int index) = 0;
    // The constant suits a filter whose pins never change. One that adds or removes pins must
    // override this and return a new number after each change, or a DxEnumPins already in use
    // can't tell that its stored count is stale.
    virtual int pinVersion() { return 1; }

    // IPersist, IMediaFilter
    HResult GetClassID(Guid* id) override;
    HResult Stop() override;
    HResult Pause() override;
    HResult Run(pf::RefTime start) override;
    HResult GetState(uint32_t timeoutMs, pf::FilterState* state) override;
    HResult SetSyncSource(pf::IReferenceClock* clock) override;
    HResult GetSyncSource(pf::IReferenceClock** clock) override;
    // IBaseFilter
    HResult EnumPins(pf::IEnumPins** out) override;
    HResult FindPin(const char16_t* id, pf::IPin** out) override;
    HResult QueryFilterInfo(pf::FilterInfo* info) override;
    HResult JoinFilterGraph(pf::IFilterGraph* graph, const char16_t* name) override;
    HResult QueryVendorInfo(char16_t** info) override;

    // Clock time minus start time; kNoClock without a clock.
    HResult streamTime(pf::RefTime* time);
    // Forwards to the graph's event sink; kNotImpl without one.
    HResult notifyEvent(int32_t code, intptr_t p1, intptr_t p2);
    // Writes or removes the filter's setup data through the system's mapper.
    struct PinSetup {
        // The struct holds pointers only, so the texts and the Guid array must stay valid until
        // registerSetup returns.
        const char16_t* name;
        int32_t rendered, output, zero, many;
        const Guid* types;  // majortype, subtype pairs
        int typeCount;
    };
    // With `add` false the mapper can answer kDxFileNotFound, which means that there was nothing
    // to remove.
    HResult registerSetup(bool add, const char16_t* name, uint32_t merit, const PinSetup* pins, int count);

    // Read without the lock, so the state may change right after. Code that needs it to stay put
    // must hold lock() across the check and the work that depends on it.
    pf::FilterState state() const { return state_.load(); }
    plat::CriticalSection* lock() { return lock_; }
    pf::IFilterGraph* graph() { return graph_; }
    // Refers to the live string, so a caller that wants to keep the name must copy it.
    const std::u16string& name() const { return name_; }

protected:
    plat::CriticalSection* lock_;
    Guid clsid_;
    // Atomic because pins ask for it through isStopped() without taking the lock.
    std::atomic<pf::FilterState> state_{pf::FilterState::Stopped};
    // What streamTime subtracts from the clock: with a start of 30,000,000 and a clock reading of
    // 50,000,000 the stream time is 20,000,000.
    pf::RefTime start_ = 0;
    pf::IReferenceClock* clock_ = nullptr;
    pf::IFilterGraph* graph_ = nullptr;
    // Null until a sink is known, and in that state notifyEvent answers kNotImpl.
    pf::IMediaEventSink* sink_ = nullptr;
    std::u16string name_;
};

// ---- pins

class DxBasePin : public DxObject, public pf::IPin, public pf::IQualityControl {
public:
    // A constructor can't return a failure, so it comes back through `result`, which the creator
    // has to check before using the pin.
    DxBasePin(const char* objectName, DxBaseFilter* filter, plat::CriticalSection* lock, HResult* result,
              const char16_t* name, pf::PinDirection dir);
    ~DxBasePin() override;
    // A pin's references are its filter's.
    HResult QueryInterface(const Guid& iid, void** out) override { return nonDelegatingQueryInterface(iid, out); }
    // Holding a pin therefore keeps the whole filter alive, and the pin's own refCount() says
    // nothing about who holds it. The pin must never be deleted on a count of its own; its
    // lifetime is the filter's business.
    uint32_t AddRef() override { return filter_->AddRef(); }
    uint32_t Release() override { return filter_->Release(); }
    HResult nonDelegatingQueryInterface(const Guid& iid, void** out) override;

    // What a derived pin supplies or overrides.
    virtual HResult checkMediaType(const pf::MediaType* type) = 0;
    virtual HResult setMediaType(const pf::MediaType* type);
    // Media types are asked for by position, which is how a DxEnumMediaTypes, holding just the pin
    // and a position, can walk them without a list of its own.
    virtual HResult getMediaType(int position, pf::MediaType* type);
    virtual HResult checkConnect(pf::IPin* pin);
    virtual HResult completeConnect(pf::IPin* receiver);
    // Undoes what checkConnect and completeConnect set up. A class derived from DxOutputPin or
    // DxInputPin that overrides one of these steps should also call the version it replaces, or
    // the state kept at that level is skipped.
    virtual HResult breakConnect();
    virtual HResult active();
    virtual HResult inactive();
    virtual HResult run(pf::RefTime start);

    // IPin
    HResult Connect(pf::IPin* receiver, const pf::MediaType* type) override;
    HResult ReceiveConnection(pf::IPin* connector, const pf::MediaType* type) override;
    HResult Disconnect() override;
    HResult ConnectedTo(pf::IPin** out) override;
    HResult ConnectionMediaType(pf::MediaType* out) override;
    HResult QueryPinInfo(pf::PinInfo* info) override;
    HResult QueryDirection(pf::PinDirection* dir) override;
    HResult QueryId(char16_t** id) override;
    HResult QueryAccept(const pf::MediaType* type) override;
    HResult EnumMediaTypes(pf::IEnumMediaTypes** out) override;
    HResult QueryInternalConnections(pf::IPin** pins, uint32_t* count) override;
    HResult NewSegment(pf::RefTime start, pf::RefTime stop, double rate) override;
    // IQualityControl
    HResult Notify(pf::IBaseFilter* self, pf::Quality q) override;
    HResult SetSink(pf::IQualityControl* sink) override;

    bool isConnected() const { return connected_ != nullptr; }
    // Adds no reference, unlike ConnectedTo, so the pointer is good only as long as the connection
    // is known to last.
    pf::IPin* connected() const { return connected_; }
    // Describes a connection only while isConnected() is true, and refers to the live record,
    // which a later type change overwrites.
    const pf::MediaType& connectionType() const { return mt_; }
    pf::PinDirection direction() const { return dir_; }
    DxBaseFilter* filter() const { return filter_; }
    const std::u16string& pinName() const { return name_; }
    // Plays the part for DxEnumMediaTypes that pinVersion() plays for DxEnumPins.
    int typeVersion() const { return typeVersion_; }
    void setReconnectWhenActive(bool on) { canReconnectWhenActive_ = on; }
    // The pin keeps no state of its own and asks the filter. A paused filter counts as not
    // stopped.
    bool isStopped() const { return filter_->state() == pf::FilterState::Stopped; }

protected:
    // Disconnect without the state check (the pin lock held).
    HResult disconnectInternal();
    // Attempts one given type, while tryTypes draws its candidates from an enumerator, with
    // `partial` as the caller's restriction on them.
    HResult tryType(pf::IPin* receiver, const pf::MediaType* type);
    HResult tryTypes(pf::IPin* receiver, const pf::MediaType* partial, pf::IEnumMediaTypes* types);

    std::u16string name_;
    // A plain pointer: a counted one would be a reference of the filter to itself, and the filter
    // could never reach zero.
    DxBaseFilter* filter_;
    plat::CriticalSection* lock_;
    pf::PinDirection dir_;
    pf::IPin* connected_ = nullptr;
    pf::MediaType mt_{};
    int typeVersion_ = 1;
    // This flag and flushing_ are atomic because a flush or an error can arrive on one thread
    // while another is receiving, and their readers take no lock.
    std::atomic<bool> runtimeError_{false};
    std::atomic<bool> flushing_{false};
    bool canReconnectWhenActive_ = false;
    pf::RefTime segStart_ = 0;
    // The default segment runs from 0 to the largest time at rate 1.0, so without a NewSegment
    // call the stream has no stop time.
    pf::RefTime segStop_ = INT64_MAX;
    double segRate_ = 1.0;
    pf::IQualityControl* qsink_ = nullptr;
};

// The sending half of a connection. Derived code calls getDeliveryBuffer, fills the sample and
// passes it to deliver; the other deliver functions send stream events the same way, to the
// connected input pin.
class DxOutputPin : public DxBasePin {
public:
    DxOutputPin(const char* objectName, DxBaseFilter* filter, plat::CriticalSection* lock, HResult* result,
                const char16_t* name);
    ~DxOutputPin() override;

    // Left to the derived pin, which alone knows how many bytes it writes per sample.
    virtual HResult decideBufferSize(pf::IMemAllocator* allocator, pf::AllocatorProperties* props) = 0;
    HResult checkConnect(pf::IPin* pin) override;
    HResult completeConnect(pf::IPin* receiver) override;
    HResult breakConnect() override;
    HResult active() override;
    HResult inactive() override;

    // The other side of this negotiation is what DxInputPin implements as GetAllocator,
    // GetAllocatorRequirements and NotifyAllocator.
    HResult decideAllocator(pf::IMemInputPin* pin, pf::IMemAllocator** out);
    // May wait until a sample is free. The caller owns the reference it gets and must release it
    // after deliver, or the sample never returns to the free list and later calls run out of
    // buffers.
    HResult getDeliveryBuffer(pf::IMediaSample** out, pf::RefTime* start, pf::RefTime* stop, uint32_t flags);
    HResult deliver(pf::IMediaSample* sample);
    HResult deliverEndOfStream();
    HResult deliverBeginFlush();
    HResult deliverEndFlush();
    HResult deliverNewSegment(pf::RefTime start, pf::RefTime stop, double rate);

    // End of stream and flushes travel downstream, into input pins. An output pin sends them
    // through its deliver functions, so receiving one is a caller's error.
    HResult EndOfStream() override { return plat::com::kUnexpected; }
    HResult BeginFlush() override { return plat::com::kUnexpected; }
    HResult EndFlush() override { return plat::com::kUnexpected; }

    // Neither this nor inputPin() adds a reference, and both members start out null, so check them
    // when the pin may be unconnected.
    pf::IMemAllocator* allocator() const { return allocator_; }
    pf::IMemInputPin* inputPin() const { return input_; }

protected:
    pf::IMemInputPin* input_ = nullptr;
    pf::IMemAllocator* allocator_ = nullptr;
};

class DxInputPin : public DxBasePin, public pf::IMemInputPin {
public:
    DxInputPin(const char* objectName, DxBaseFilter* filter, plat::CriticalSection* lock, HResult* result,
               const char16_t* name);
    ~DxInputPin() override;
    // Repeated although DxBasePin has the same three functions: IMemInputPin brings in an IUnknown
    // of its own, which the base's overrides don't cover. Without these the class would be
    // ambiguous or abstract.
    HResult QueryInterface(const Guid& iid, void** out) override { return nonDelegatingQueryInterface(iid, out); }
    uint32_t AddRef() override { return filter_->AddRef(); }
    uint32_t Release() override { return filter_->Release(); }
    HResult nonDelegatingQueryInterface(const Guid& iid, void** out) override;

    // IMemInputPin
    HResult GetAllocator(pf::IMemAllocator** out) override;
    // When `readOnly` is set, the pin must not write into the samples it receives; a filter that
    // works in place has to check readOnly() first.
    HResult NotifyAllocator(pf::IMemAllocator* allocator, int32_t readOnly) override;
    HResult GetAllocatorRequirements(pf::AllocatorProperties* props) override;
    HResult Receive(pf::IMediaSample* sample) override;
    HResult ReceiveMultiple(pf::IMediaSample** samples, int32_t count, int32_t* processed) override;
    HResult ReceiveCanBlock() override;
    // IPin
    HResult Disconnect() override;
    HResult EndOfStream() override;
    HResult BeginFlush() override;
    HResult EndFlush() override;

    // Does not call DxBasePin::active(), so work added there won't run for input pins.
    HResult active() override { return plat::com::kOk; }
    HResult inactive() override;

    // The checks every Receive runs first: streaming state, then a new media type.
    HResult receiveChecks(pf::IMediaSample* sample);
    pf::IMemAllocator* allocator() const { return allocator_; }
    bool readOnly() const { return readOnly_; }
    bool flushing() const { return flushing_.load(); }
    bool runtimeError() const { return runtimeError_.load(); }

protected:
    pf::IMemAllocator* allocator_ = nullptr;
    bool readOnly_ = false;
    // One record for the whole pin, so it describes one sample at a time and the next may
    // overwrite it.
    pf::SampleProperties props_{};
};

// ---- enumerators

class DxEnumPins final : public DxObject, public pf::IEnumPins {
public:
    // `from` lets a clone take over another enumerator's progress; with null the walk starts at
    // the first pin.
    explicit DxEnumPins(DxBaseFilter* filter, const DxEnumPins* from = nullptr);
    ~DxEnumPins() override;
    DX_DECLARE_UNKNOWN
    HResult nonDelegatingQueryInterface(const Guid& iid, void** out) override;
    HResult Next(uint32_t count, pf::IPin** pins, uint32_t* fetched) override;
    HResult Skip(uint32_t count) override;
    HResult Reset() override;
    HResult Clone(pf::IEnumPins** out) override;

private:
    // Tells whether a pin was already handed out, by comparing pointers. After the pin set
    // changes, positions no longer match, and this list is what keeps a restarted walk from giving
    // the same pin twice.
    bool seen(pf::IPin* pin) const;
    DxBaseFilter* filter_;
    int position_ = 0;
    int pinCount_ = 0;
    // The filter's pin version that pinCount_ and position_ belong to.
    int version_ = 0;
    static constexpr int kMaxSeen = 64;
    pf::IPin* handed_[kMaxSeen] = {};
    int handedCount_ = 0;
};

class DxEnumMediaTypes final : public DxObject, public pf::IEnumMediaTypes {
public:
    explicit DxEnumMediaTypes(DxBasePin* pin, const DxEnumMediaTypes* from = nullptr);
    ~DxEnumMediaTypes() override;
    DX_DECLARE_UNKNOWN
    HResult nonDelegatingQueryInterface(const Guid& iid, void** out) override;
    HResult Next(uint32_t count, pf::MediaType** types, uint32_t* fetched) override;
    HResult Skip(uint32_t count) override;
    HResult Reset() override;
    HResult Clone(pf::IEnumMediaTypes** out) override;

private:
    DxBasePin* pin_;
    int position_ = 0;
    // The type version that position_ belongs to. Unlike DxEnumPins there is no list of items
    // already handed out.
    int version_ = 0;
};

// ---- allocator and media sample

class DxAllocator;

class DxMediaSample : public DxObject, public pf::IMediaSample2 {
public:
    // The buffer is the allocator's memory; the sample only points into it.
    DxMediaSample(const char* name, DxAllocator* allocator, HResult* result, uint8_t* buffer, int32_t length);
    ~DxMediaSample() override;
    HResult QueryInterface(const Guid& iid, void** out) override { return nonDelegatingQueryInterface(iid, out); }
    uint32_t AddRef() override;
    // Not the DX_DECLARE_UNKNOWN version: samples are counted in this class's own refs_, and one
    // that is no longer used goes back to its allocator for reuse instead of being destroyed.
    uint32_t Release() override;
    HResult nonDelegatingQueryInterface(const Guid& iid, void** out) override;

    HResult GetPointer(uint8_t** buffer) override;
    int32_t GetSize() override { return size_; }
    HResult GetTime(pf::RefTime* start, pf::RefTime* stop) override;
    HResult SetTime(const pf::RefTime* start, const pf::RefTime* stop) override;
    HResult IsSyncPoint() override { return flag(pf::kSampleSyncPoint); }
    HResult SetSyncPoint(int32_t on) override { return setFlag(pf::kSampleSyncPoint, on); }
    HResult IsPreroll() override { return flag(pf::kSamplePreroll); }
    HResult SetPreroll(int32_t on) override { return setFlag(pf::kSamplePreroll, on); }
    int32_t GetActualDataLength() override { return actual_; }
    HResult SetActualDataLength(int32_t length) override;
    HResult GetMediaType(pf::MediaType** type) override;
    HResult SetMediaType(const pf::MediaType* type) override;
    HResult IsDiscontinuity() override { return flag(pf::kSampleDiscontinuity); }
    HResult SetDiscontinuity(int32_t on) override { return setFlag(pf::kSampleDiscontinuity, on); }
    HResult GetMediaTime(int64_t* start, int64_t* end) override;
    HResult SetMediaTime(const int64_t* start, const int64_t* end) override;
    // Taking a byte count and raw bytes lets a caller exchange only the leading part of the
    // properties record.
    HResult GetProperties(uint32_t size, uint8_t* record) override;
    HResult SetProperties(uint32_t size, const uint8_t* record) override;

    // Points the sample at an outside buffer; size and actual length both become `length`.
    HResult setPointer(uint8_t* buffer, int32_t length);
    uint32_t flags() const { return flags_; }
    // Reads this class's refs_. The inherited refCount() reads a different counter in DxObject, so
    // the two must not be mixed up.
    int32_t sampleRefs() const { return refs_.load(); }
    // Links the sample into its allocator's free list without extra memory. With one link a sample
    // can be on just one list, and only once.
    DxMediaSample* nextFree = nullptr;

private:
    // Both answers are success codes, so callers must compare with kOk and not merely test for
    // failure. With only kSamplePreroll set, asking for kSampleSyncPoint masks to zero and gives
    // kFalse.
    HResult flag(uint32_t f) const { return (flags_ & f) ? plat::com::kOk : plat::com::kFalse; }
    HResult setFlag(uint32_t f, int32_t on);
    uint8_t* buffer_;
    int32_t size_;
    // Bytes in use, where size_ is the room there is: a 4096-byte buffer holding 1000 bytes has
    // size_ 4096 and actual_ 1000.
    int32_t actual_ = 0;
    uint32_t flags_ = 0;
    uint32_t typeSpecific_ = 0;
    // Zero is a valid time, so it can't be read as "no time set".
    pf::RefTime start_ = 0, stop_ = 0;
    int64_t mediaStart_ = 0, mediaEnd_ = 0;
    // Null when the sample announces no new type.
    pf::MediaType* type_ = nullptr;
    uint32_t streamId_ = 0;
    DxAllocator* allocator_;
    std::atomic<int32_t> refs_{0};
};

// Keeps the commit state, the free list and the waiting; a derived class supplies just the memory,
// through allocate() and freeBuffers().
class DxAllocator : public DxObject, public pf::IMemAllocator {
public:
    DxAllocator(const char* name, IUnknown* outer, HResult* result);
    ~DxAllocator() override;
    DX_DECLARE_UNKNOWN
    HResult nonDelegatingQueryInterface(const Guid& iid, void** out) override;

    // The alignment must divide kDxAllocationGranularity: 16 does, but 48 does not, since 65536
    // leaves a remainder of 16.
    HResult SetProperties(const pf::AllocatorProperties* wanted, pf::AllocatorProperties* actual) override;
    HResult GetProperties(pf::AllocatorProperties* props) override;
    HResult Commit() override;
    // Memory can't go while samples are still out. With made_ at 4 and freeCount_ at 3, one sample
    // is in use, so the decommit stays pending until that one comes back through ReleaseBuffer.
    HResult Decommit() override;
    // A wait for a free sample must happen without lock_ held, since the thread returning a sample
    // needs the lock to reach the free list.
    HResult GetBuffer(pf::IMediaSample** out, pf::RefTime* start, pf::RefTime* stop, uint32_t flags) override;
    HResult ReleaseBuffer(pf::IMediaSample* sample) override;

    // This and the next three read without lock_, so they are exact only while no other thread is
    // using the allocator.
    bool committed() const { return committed_; }
    bool decommitPending() const { return decommitPending_; }
    int32_t freeCount() const { return freeCount_; }
    int32_t madeCount() const { return made_; }
    int32_t waitingCount()
    {
        // The value is copied before the guard lets go, but more threads may have started or
        // stopped waiting by the time the caller sees it.
        plat::CriticalSection::Guard g(lock_);
        return waiting_;
    }

protected:
    virtual HResult allocate() = 0;
    // By the time ~DxAllocator() runs, the derived override is gone, so each derived class must
    // free its buffers in its own destructor.
    virtual void freeBuffers() = 0;
    // Keeps freeCount_ in step with the length of the list that starts at free_.
    void pushFree(DxMediaSample* s);

    plat::CriticalSection lock_;
    pf::AllocatorProperties props_{};
    bool committed_ = false;
    bool decommitPending_ = false;
    bool changed_ = false;
    DxMediaSample* free_ = nullptr;
    int32_t freeCount_ = 0;
    int32_t made_ = 0;
    // Starts at 0, so a waiter blocks until a sample's return signals it. The limit is the largest
    // int32_t, which leaves signals room to add up.
    plat::Semaphore semaphore_{0, 2147483647};
    // Lets the returning side know whether anyone needs a signal.
    int32_t waiting_ = 0;
};

class DxMemAllocator final : public DxAllocator {
public:
    DxMemAllocator(const char* name, IUnknown* outer, HResult* result);
    // The last point at which freeBuffers() still resolves to this class.
    ~DxMemAllocator() override;

private:
    HResult allocate() override;
    void freeBuffers() override;
    // One block serves all the samples, so it must not be freed or replaced while any of them is
    // in use.
    uint8_t* block_ = nullptr;
};

// An IStream over one block of fixed capacity: reads and writes that would pass the capacity
// copy nothing and answer kFalse; Seek to offset 0 from the start is the one seek.
class FixedMemoryStream final : public pf::IStream {
public:
    explicit FixedMemoryStream(uint32_t capacity);
    ~FixedMemoryStream();
    // A null start_ means a failed allocation only when memory was asked for; a stream of capacity
    // 0 is valid without a block.
    bool ok() const { return start_ != nullptr || capacity_ == 0; }
    uint8_t* data() { return start_; }
    uint32_t capacity() const { return capacity_; }
    uint32_t cursor() const { return cursor_; }

    HResult QueryInterface(const Guid& iid, void** out) override;
    // A plain integer, so the stream must stay with one thread at a time.
    uint32_t AddRef() override { return ++refs_; }
    // Never deletes: the stream belongs to whoever made it and must outlive its users. A surplus
    // call answers 0 instead of wrapping round to 4294967295.
    uint32_t Release() override { return refs_ > 0 ? --refs_ : 0; }
    // With capacity 100 and the cursor at 90, asking for 10 bytes fits exactly, while asking for
    // 20 copies none, not the 10 that remain. As kFalse is a success code, callers must compare
    // with kOk.
    HResult Read(void* data, uint32_t size, uint32_t* done) override;
    HResult Write(const void* data, uint32_t size, uint32_t* done) override;
    HResult Seek(int64_t offset, int32_t origin, uint64_t* position) override;
    HResult SetSize(uint64_t) override { return plat::com::kFalse; }
    HResult Commit(uint32_t) override { return plat::com::kFalse; }
    HResult Revert() override { return plat::com::kFalse; }
    // Leaves the out pointer untouched while answering a success code, so a caller must not use
    // that pointer on the strength of the result.
    HResult Clone(pf::IStream**) override { return plat::com::kFalse; }

private:
    uint32_t capacity_;
    uint8_t* start_;
    uint32_t cursor_ = 0;
    uint32_t refs_ = 0;
};
