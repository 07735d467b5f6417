/*
 * Implements the common parts of streaming filters: reference counting with optional aggregation,
 * the filter's state changes, pin connection and the pin and media type enumerators. A connection
 * starts at the output pin's Connect, which settles a media type with the receiving pin and then
 * an allocator for the samples. Pause commits that allocator through the pins' active, samples
 * then go from deliver to the peer's Receive, and Stop decommits it. Filter and pins work under a
 * lock passed in by pointer, which must outlive them and must be re-entrant, since locked methods
 * call each other.
 */
#include "dxwrapper/dx_base.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/com/loader.h"
#include "platform/com/server_parts.h"

using namespace plat::com;

namespace {
std::atomic<int32_t> g_live{0};

void wide_name(char16_t* to, size_t room, const std::u16string& from) { pf::wide_copy(to, room, from.c_str()); }
}  // namespace

// The count of DxObject instances now alive, raised in the constructor and lowered in the
// destructor.
int32_t dx_live_objects() { return g_live.load(); }

// ---- DxObject

DxObject::DxObject(const char* name, IUnknown* outer) : name_(name), outer_(outer), inner_(this) { ++g_live; }
DxObject::~DxObject() { --g_live; }

// The reference is taken through unknown, which may be a different interface pointer from the one
// handed out in self. A freshly created object gets its first reference here.
HResult DxObject::give(void* self, IUnknown* unknown, void** out)
{
    unknown->AddRef();
    *out = self;
    return kOk;
}

// IUnknown is answered with the inner unknown, whose references count on this object itself. An
// outer object that aggregates this one needs exactly that pointer, because the other interfaces
// delegate to the outer.
HResult DxObject::nonDelegatingQueryInterface(const Guid& iid, void** out)
{
    if (out == nullptr) return kPointer;
    if (iid == kIidUnknown) return give(&inner_, &inner_, out);
    *out = nullptr;
    return kNoInterface;
}

uint32_t DxObject::nonDelegatingAddRef()
{
    const int32_t n = ++refs_;
    return uint32_t(std::max(n, 1));
}

// Zero is returned only when the object has really been deleted; the result is otherwise kept at 1
// or more.
uint32_t DxObject::nonDelegatingRelease()
{
    const int32_t n = --refs_;
    if (n == 0) {
        refs_ = 1;  // a QueryInterface during destruction must not delete again
        delete this;
        return 0;
    }
    return uint32_t(std::max(n, 1));
}

// These three send a call to the outer object when there is one, so that an aggregate shows one
// identity and one count, and otherwise to the object's own versions.
HResult DxObject::outerQueryInterface(const Guid& iid, void** out)
{
    return outer_ != nullptr ? outer_->QueryInterface(iid, out) : nonDelegatingQueryInterface(iid, out);
}
uint32_t DxObject::outerAddRef() { return outer_ != nullptr ? outer_->AddRef() : nonDelegatingAddRef(); }
uint32_t DxObject::outerRelease() { return outer_ != nullptr ? outer_->Release() : nonDelegatingRelease(); }

// ---- DxBaseFilter

DxBaseFilter::DxBaseFilter(const char* name, IUnknown* outer, plat::CriticalSection* lock, const Guid& clsid)
    : DxObject(name, outer), lock_(lock), clsid_(clsid)
{
}

// Only the clock is released, because the graph and the event sink are held without a reference.
DxBaseFilter::~DxBaseFilter()
{
    if (clock_ != nullptr) clock_->Release();
}

HResult DxBaseFilter::nonDelegatingQueryInterface(const Guid& iid, void** out)
{
    if (out == nullptr) return kPointer;
    if (iid == pf::kIidBaseFilter) return give(static_cast<pf::IBaseFilter*>(this), this, out);
    if (iid == pf::kIidMediaFilter) return give(static_cast<pf::IMediaFilter*>(this), this, out);
    if (iid == pf::kIidPersist) return give(static_cast<pf::IPersist*>(this), this, out);
    return DxObject::nonDelegatingQueryInterface(iid, out);
}

HResult DxBaseFilter::GetClassID(Guid* id)
{
    if (id == nullptr) return kPointer;
    *id = clsid_;
    return kOk;
}

// Each connected pin is told to stop even when an earlier one failed. The state becomes Stopped in
// any case, and the first failure is what the caller gets.
HResult DxBaseFilter::Stop()
{
    plat::CriticalSection::Guard g(*lock_);
    HResult first = kOk;
    if (state_ != pf::FilterState::Stopped) {
        for (int i = 0; i < pinCount(); ++i) {
            DxBasePin* p = pinAt(i);
            if (p == nullptr || !p->isConnected()) continue;
            const HResult r = p->inactive();
            if (failed(r) && succeeded(first)) first = r;
        }
    }
    state_ = pf::FilterState::Stopped;
    return first;
}

// Pins are activated only when coming from Stopped; from Running just the state changes. If a pin
// fails, the state stays Stopped and the error is returned.
HResult DxBaseFilter::Pause()
{
    plat::CriticalSection::Guard g(*lock_);
    if (state_ == pf::FilterState::Stopped) {
        for (int i = 0; i < pinCount(); ++i) {
            DxBasePin* p = pinAt(i);
            if (p == nullptr || !p->isConnected()) continue;
            const HResult r = p->active();
            if (failed(r)) return r;
        }
    }
    state_ = pf::FilterState::Paused;
    return kOk;
}

// A stopped filter passes through Pause first, so its pins are active before they are told to run.
// Calling it while already running only moves the start time.
HResult DxBaseFilter::Run(pf::RefTime start)
{
    plat::CriticalSection::Guard g(*lock_);
    start_ = start;
    if (state_ == pf::FilterState::Stopped) {
        const HResult r = Pause();
        if (failed(r)) return r;
    }
    if (state_ != pf::FilterState::Running) {
        for (int i = 0; i < pinCount(); ++i) {
            DxBasePin* p = pinAt(i);
            if (p == nullptr || !p->isConnected()) continue;
            const HResult r = p->run(start);
            if (failed(r)) return r;
        }
    }
    state_ = pf::FilterState::Running;
    return kOk;
}

// State changes finish inside Stop, Pause and Run, so the timeout is not used and there is no
// wait.
HResult DxBaseFilter::GetState(uint32_t, pf::FilterState* state)
{
    if (state == nullptr) return kPointer;
    *state = state_;
    return kOk;
}

HResult DxBaseFilter::SetSyncSource(pf::IReferenceClock* clock)
{
    plat::CriticalSection::Guard g(*lock_);
    // The new clock is referenced before the old one is released, so setting the same clock again
    // cannot destroy it in between.
    if (clock != nullptr) clock->AddRef();
    if (clock_ != nullptr) clock_->Release();
    clock_ = clock;
    return kOk;
}

HResult DxBaseFilter::GetSyncSource(pf::IReferenceClock** clock)
{
    if (clock == nullptr) return kPointer;
    plat::CriticalSection::Guard g(*lock_);
    *clock = clock_;
    if (clock_ != nullptr) clock_->AddRef();
    return kOk;
}

// Stream time is the clock's time less the start given to Run: a start of 5000 and a clock at 7500
// give 2500. Without a clock the answer is kNoClock.
HResult DxBaseFilter::streamTime(pf::RefTime* time)
{
    plat::CriticalSection::Guard g(*lock_);
    if (clock_ == nullptr) return pf::kNoClock;
    pf::RefTime now = 0;
    const HResult r = clock_->GetTime(&now);
    if (failed(r)) return r;
    *time = now - start_;
    return kOk;
}

HResult DxBaseFilter::EnumPins(pf::IEnumPins** out)
{
    if (out == nullptr) return kPointer;
    auto* e = new (std::nothrow) DxEnumPins(this);
    if (e == nullptr) {
        *out = nullptr;
        return kOutOfMemory;
    }
    return give(static_cast<pf::IEnumPins*>(e), e, reinterpret_cast<void**>(out));
}

// A pin's id is its name, the same text that QueryId hands out, and it must match exactly. The
// caller owns a reference to the pin found.
HResult DxBaseFilter::FindPin(const char16_t* id, pf::IPin** out)
{
    if (out == nullptr || id == nullptr) return kPointer;
    plat::CriticalSection::Guard g(*lock_);
    for (int i = 0; i < pinCount(); ++i) {
        DxBasePin* p = pinAt(i);
        if (p != nullptr && p->pinName() == id) {
            p->AddRef();
            *out = p;
            return kOk;
        }
    }
    *out = nullptr;
    return pf::kNotFound;
}

HResult DxBaseFilter::QueryFilterInfo(pf::FilterInfo* info)
{
    if (info == nullptr) return kPointer;
    wide_name(info->name, 128, name_);
    info->graph = graph_;
    // The caller receives a reference to the graph and must release it.
    if (graph_ != nullptr) graph_->AddRef();
    return kOk;
}

// Called with a graph on joining and with null on leaving. Leaving clears the graph, the event
// sink and, unless one is passed, the name.
HResult DxBaseFilter::JoinFilterGraph(pf::IFilterGraph* graph, const char16_t* name)
{
    plat::CriticalSection::Guard g(*lock_);
    graph_ = graph;  // no reference: the graph holds the filter
    sink_ = nullptr;
    if (graph != nullptr) {
        void* s = nullptr;
        if (succeeded(graph->QueryInterface(pf::kIidMediaEventSink, &s))) {
            sink_ = static_cast<pf::IMediaEventSink*>(s);
            // Like the graph, the sink is kept without a reference, so filter and graph do not
            // hold each other alive. It is valid only until the graph goes, so the filter must be
            // detached before that.
            sink_->Release();
        }
    }
    name_ = name != nullptr ? std::u16string(name) : std::u16string();
    return kOk;
}

HResult DxBaseFilter::QueryVendorInfo(char16_t**) { return kNotImpl; }

// Without a graph that offers an event sink the event goes nowhere and the caller gets kNotImpl.
HResult DxBaseFilter::notifyEvent(int32_t code, intptr_t p1, intptr_t p2)
{
    if (sink_ == nullptr) return kNotImpl;
    return sink_->Notify(code, p1, p2);
}

// Any old registration is removed first, so registering twice replaces the entry. When adding, the
// result of that removal is overwritten; pins and types follow until the first failure.
HResult DxBaseFilter::registerSetup(bool add, const char16_t* name, uint32_t merit, const PinSetup* pins, int count)
{
    void* m = nullptr;
    HResult r = create_instance(pf::kClsidFilterMapper, nullptr, pf::kIidFilterMapper, &m);
    if (failed(r)) return r;
    auto* mapper = static_cast<pf::IFilterMapper*>(m);
    r = mapper->UnregisterFilter(clsid_);
    if (add) {
        r = mapper->RegisterFilter(clsid_, name, merit);
        for (int i = 0; i < count && succeeded(r); ++i) {
            r = mapper->RegisterPin(clsid_, pins[i].name, pins[i].rendered, pins[i].output, pins[i].zero, pins[i].many,
                                    kNullGuid, nullptr);
            // The types are a flat array of major type and subtype pairs: two types use entries 0
            // to 3.
            for (int t = 0; t < pins[i].typeCount && succeeded(r); ++t)
                r = mapper->RegisterPinType(clsid_, pins[i].name, pins[i].types[2 * t], pins[i].types[2 * t + 1]);
        }
    }
    mapper->Release();
    // Removing a filter that was not registered counts as success.
    return r == kDxFileNotFound ? kOk : r;
}

// ---- DxBasePin

DxBasePin::DxBasePin(const char* objectName, DxBaseFilter* filter, plat::CriticalSection* lock, HResult*,
                     const char16_t* name, pf::PinDirection dir)
    : DxObject(objectName, nullptr), name_(name != nullptr ? name : u""), filter_(filter), lock_(lock), dir_(dir)
{
    mt_ = pf::MediaType{};
}

DxBasePin::~DxBasePin()
{
    if (connected_ != nullptr) connected_->Release();
    pf::media_type_free(&mt_);
}

// IUnknown is answered with the IPin pointer, so the pin has one identity whichever interface the
// caller starts from.
HResult DxBasePin::nonDelegatingQueryInterface(const Guid& iid, void** out)
{
    if (out == nullptr) return kPointer;
    if (iid == pf::kIidPin || iid == kIidUnknown) return give(static_cast<pf::IPin*>(this), static_cast<pf::IPin*>(this), out);
    if (iid == pf::kIidQualityControl) return give(static_cast<pf::IQualityControl*>(this), static_cast<pf::IPin*>(this), out);
    *out = nullptr;
    return kNoInterface;
}

// The old type is freed before the copy, so the argument must not be the pin's own mt_. On failure
// the old type is lost.
HResult DxBasePin::setMediaType(const pf::MediaType* type)
{
    pf::media_type_free(&mt_);
    if (!pf::media_type_copy(&mt_, *type)) return kOutOfMemory;
    return kOk;
}

// The base offers no types, so its enumerator is empty until a derived pin overrides this.
HResult DxBasePin::getMediaType(int, pf::MediaType*) { return pf::kNoMoreItems; }
// An output can join only an input: equal directions are refused.
HResult DxBasePin::checkConnect(pf::IPin* pin)
{
    pf::PinDirection d;
    pin->QueryDirection(&d);
    return d == dir_ ? pf::kInvalidDirection : kOk;
}
HResult DxBasePin::completeConnect(pf::IPin*) { return kOk; }
HResult DxBasePin::breakConnect() { return kOk; }
HResult DxBasePin::active() { return kOk; }
// Clearing the error lets a pin that refused a type in mid-stream receive again after a stop.
HResult DxBasePin::inactive()
{
    runtimeError_ = false;
    return kOk;
}
HResult DxBasePin::run(pf::RefTime) { return kOk; }

// Tries one type from start to finish: check the peer, check the type, record both here, ask the
// receiver, then complete. Any failure undoes what was done, so the next type can be tried on a
// clean pin.
HResult DxBasePin::tryType(pf::IPin* receiver, const pf::MediaType* type)
{
    HResult r = checkConnect(receiver);
    if (failed(r)) {
        // breakConnect is needed although nothing is connected yet, because checkConnect may
        // already have taken something: an output pin keeps the peer's IMemInputPin.
        breakConnect();
        return r;
    }
    r = checkMediaType(type);
    // Only kOk accepts a type. kFalse is a success code and yet means no, so it is turned into a
    // real error here.
    if (r != kOk) {
        breakConnect();
        return (r == kFalse || r == kFail || r == kInvalidArg) ? pf::kTypeNotAccepted : r;
    }
    // The peer and the type are stored before ReceiveConnection, so the receiver can ask this pin
    // about its connection during that call.
    connected_ = receiver;
    connected_->AddRef();
    r = setMediaType(type);
    if (succeeded(r)) {
        r = receiver->ReceiveConnection(this, type);
        if (succeeded(r)) {
            r = completeConnect(receiver);
            if (succeeded(r)) return kOk;
            // The receiver has already accepted and holds a reference to this pin, so it has to be
            // told to let go.
            receiver->Disconnect();
        }
    }
    breakConnect();
    connected_->Release();
    connected_ = nullptr;
    pf::media_type_free(&mt_);
    return r;
}

namespace {
// Every field the partial type sets must match.
bool matches_partial(const pf::MediaType& t, const pf::MediaType* partial)
{
    // A null GUID in the partial type is a wildcard. The format block is compared, byte by byte,
    // only when a format type is given.
    if (partial == nullptr) return true;
    if (partial->majortype != kNullGuid && partial->majortype != t.majortype) return false;
    if (partial->subtype != kNullGuid && partial->subtype != t.subtype) return false;
    if (partial->formattype != kNullGuid) {
        if (partial->formattype != t.formattype || partial->formatSize != t.formatSize) return false;
        if (partial->formatSize > 0 && std::memcmp(partial->format, t.format, partial->formatSize) != 0) return false;
    }
    return true;
}
// These results mean only that this type does not suit. Others, such as a lack of memory, are
// worth reporting to the caller.
bool is_soft_failure(HResult r) { return r == kFail || r == kInvalidArg || r == pf::kTypeNotAccepted; }
}  // namespace

// Offers the enumerated types one by one until one connects. Types that merely do not fit are
// passed over; the first serious error is kept and returned if none connects.
HResult DxBasePin::tryTypes(pf::IPin* receiver, const pf::MediaType* partial, pf::IEnumMediaTypes* types)
{
    HResult kept = kOk;
    types->Reset();
    for (;;) {
        pf::MediaType* t = nullptr;
        uint32_t got = 0;
        if (types->Next(1, &t, &got) != kOk || got != 1) break;
        HResult r;
        if (!matches_partial(*t, partial))
            r = pf::kNoAcceptableTypes;
        else
            r = tryType(receiver, t);
        pf::media_type_delete(t);
        if (r == kOk) return kOk;
        if (succeeded(kept) && !is_soft_failure(r) && r != pf::kNoAcceptableTypes) kept = r;
    }
    return failed(kept) ? kept : pf::kNoAcceptableTypes;
}

// A type with both major type and format type set is tried alone. Otherwise it serves as a filter,
// or as no filter when null, over the receiver's types and then this pin's own.
HResult DxBasePin::Connect(pf::IPin* receiver, const pf::MediaType* type)
{
    if (receiver == nullptr) return kPointer;
    plat::CriticalSection::Guard g(*lock_);
    if (connected_ != nullptr) return pf::kAlreadyConnected;
    if (!isStopped() && !canReconnectWhenActive_) return pf::kNotStopped;
    HResult r;
    if (type != nullptr && type->majortype != kNullGuid && type->formattype != kNullGuid) {
        r = tryType(receiver, type);
        if (failed(r) && is_soft_failure(r)) r = pf::kNoAcceptableTypes;
    } else {
        HResult kept = kOk;
        r = pf::kNoAcceptableTypes;
        for (int pass = 0; pass < 2 && r != kOk; ++pass) {
            pf::IEnumMediaTypes* e = nullptr;
            // The first pass takes the receiver's preferences, the second this pin's. A side that
            // cannot enumerate is skipped.
            const HResult er = pass == 0 ? receiver->EnumMediaTypes(&e) : EnumMediaTypes(&e);
            if (failed(er) || e == nullptr) continue;
            r = tryTypes(receiver, type, e);
            e->Release();
            if (r != kOk && r != pf::kNoAcceptableTypes && succeeded(kept)) kept = r;
        }
        if (r != kOk && failed(kept)) r = kept;
    }
    // tryType may have called breakConnect already, so an override must bear repeated calls, as
    // the output pin's does by nulling its pointers.
    if (failed(r)) breakConnect();
    return r;
}

// The receiving half of tryType, with the same checks and the same mapping of kFalse to an error.
// It stores the peer before completeConnect and drops it again on failure, so the connector sees
// either a full connection or none.
HResult DxBasePin::ReceiveConnection(pf::IPin* connector, const pf::MediaType* type)
{
    if (connector == nullptr || type == nullptr) return kPointer;
    plat::CriticalSection::Guard g(*lock_);
    if (connected_ != nullptr) return pf::kAlreadyConnected;
    if (!isStopped() && !canReconnectWhenActive_) return pf::kNotStopped;
    HResult r = checkConnect(connector);
    if (failed(r)) {
        breakConnect();
        return r;
    }
    r = checkMediaType(type);
    if (r != kOk) {
        breakConnect();
        return (r == kFalse || r == kFail || r == kInvalidArg) ? pf::kTypeNotAccepted : r;
    }
    connected_ = connector;
    connected_->AddRef();
    r = setMediaType(type);
    if (succeeded(r)) r = completeConnect(connector);
    if (failed(r)) {
        connected_->Release();
        connected_ = nullptr;
        breakConnect();
    }
    return r;
}

// The caller must hold the lock. kFalse means there was nothing to disconnect; if breakConnect
// fails, the connection stays as it was.
HResult DxBasePin::disconnectInternal()
{
    if (connected_ == nullptr) return kFalse;
    const HResult r = breakConnect();
    if (failed(r)) return r;
    connected_->Release();
    connected_ = nullptr;
    return kOk;
}

HResult DxBasePin::Disconnect()
{
    plat::CriticalSection::Guard g(*lock_);
    if (!isStopped()) return pf::kNotStopped;
    return disconnectInternal();
}

// The peer comes with a reference for the caller to release; when unconnected, the output is null.
HResult DxBasePin::ConnectedTo(pf::IPin** out)
{
    if (out == nullptr) return kPointer;
    *out = connected_;
    if (connected_ == nullptr) return pf::kNotConnected;
    connected_->AddRef();
    return kOk;
}

HResult DxBasePin::ConnectionMediaType(pf::MediaType* out)
{
    if (out == nullptr) return kPointer;
    plat::CriticalSection::Guard g(*lock_);
    if (connected_ == nullptr) {
        // An unconnected pin returns a zeroed type, so a caller that frees it regardless finds no
        // stray format pointer.
        std::memset(static_cast<void*>(out), 0, sizeof *out);
        return pf::kNotConnected;
    }
    return pf::media_type_copy(out, mt_) ? kOk : kOutOfMemory;
}

HResult DxBasePin::QueryPinInfo(pf::PinInfo* info)
{
    if (info == nullptr) return kPointer;
    info->filter = filter_;
    // The filter comes with a reference that the caller must release.
    filter_->AddRef();
    wide_name(info->name, 128, name_);
    info->dir = dir_;
    return kOk;
}

HResult DxBasePin::QueryDirection(pf::PinDirection* dir)
{
    if (dir == nullptr) return kPointer;
    *dir = dir_;
    return kOk;
}

HResult DxBasePin::QueryId(char16_t** id)
{
    if (id == nullptr) return kPointer;
    *id = new (std::nothrow) char16_t[name_.size() + 1];
    if (*id == nullptr) return kOutOfMemory;
    pf::wide_copy(*id, name_.size() + 1, name_.c_str());
    return kOk;
}

HResult DxBasePin::QueryAccept(const pf::MediaType* type)
{
    if (type == nullptr) return kPointer;
    const HResult r = checkMediaType(type);
    // The question is yes or no, so a failure of the check becomes kFalse.
    return failed(r) ? kFalse : r;
}

HResult DxBasePin::EnumMediaTypes(pf::IEnumMediaTypes** out)
{
    if (out == nullptr) return kPointer;
    auto* e = new (std::nothrow) DxEnumMediaTypes(this);
    if (e == nullptr) {
        *out = nullptr;
        return kOutOfMemory;
    }
    return give(static_cast<pf::IEnumMediaTypes*>(e), e, reinterpret_cast<void**>(out));
}

HResult DxBasePin::QueryInternalConnections(pf::IPin**, uint32_t*) { return kNotImpl; }

// Only records the segment; passing it downstream is left to deliverNewSegment on an output pin.
HResult DxBasePin::NewSegment(pf::RefTime start, pf::RefTime stop, double rate)
{
    segStart_ = start;
    segStop_ = stop;
    segRate_ = rate;
    return kOk;
}

HResult DxBasePin::Notify(pf::IBaseFilter*, pf::Quality) { return kNotImpl; }
HResult DxBasePin::SetSink(pf::IQualityControl* sink)
{
    // No reference is taken, so the sink must outlive its use here or be replaced.
    qsink_ = sink;
    return kOk;
}

// ---- DxOutputPin

DxOutputPin::DxOutputPin(const char* objectName, DxBaseFilter* filter, plat::CriticalSection* lock, HResult* result,
                         const char16_t* name)
    : DxBasePin(objectName, filter, lock, result, name, pf::PinDirection::Output)
{
}

DxOutputPin::~DxOutputPin()
{
    if (allocator_ != nullptr) allocator_->Release();
    if (input_ != nullptr) input_->Release();
}

// Beyond the direction, the peer must take samples through IMemInputPin. That interface is kept
// for deliver until breakConnect; one left from an earlier attempt is released first.
HResult DxOutputPin::checkConnect(pf::IPin* pin)
{
    pf::PinDirection d;
    pin->QueryDirection(&d);
    if (d == dir_) return pf::kInvalidDirection;
    void* m = nullptr;
    const HResult r = pin->QueryInterface(pf::kIidMemInputPin, &m);
    if (failed(r)) return r;
    if (input_ != nullptr) input_->Release();
    input_ = static_cast<pf::IMemInputPin*>(m);
    return kOk;
}

// The allocator is chosen last, once both sides hold the agreed type.
HResult DxOutputPin::completeConnect(pf::IPin*) { return decideAllocator(input_, &allocator_); }

// Decommit comes before Release so that a thread waiting in GetBuffer wakes with an error even if
// others still hold the allocator. Both pointers become null, which makes a second call harmless.
HResult DxOutputPin::breakConnect()
{
    if (allocator_ != nullptr) {
        allocator_->Decommit();
        allocator_->Release();
        allocator_ = nullptr;
    }
    if (input_ != nullptr) {
        input_->Release();
        input_ = nullptr;
    }
    return kOk;
}

// Commits the buffers as the filter leaves Stopped; without an allocator Pause fails with
// kNoAllocator.
HResult DxOutputPin::active() { return allocator_ == nullptr ? pf::kNoAllocator : allocator_->Commit(); }
HResult DxOutputPin::inactive()
{
    runtimeError_ = false;
    return allocator_ == nullptr ? pf::kNoAllocator : allocator_->Decommit();
}

// Offers the receiver's own allocator first, then the system's, then DxMemAllocator. A choice
// holds once decideBufferSize has set it up and the receiver has accepted it; on success the
// caller owns one reference.
HResult DxOutputPin::decideAllocator(pf::IMemInputPin* pin, pf::IMemAllocator** out)
{
    if (pin == nullptr || out == nullptr) return kPointer;
    *out = nullptr;
    pf::AllocatorProperties props{};
    // The result is ignored: a pin without wishes leaves the zeroed record, and the alignment is
    // then raised to 1, since the allocator refuses 0.
    pin->GetAllocatorRequirements(&props);
    if (props.align == 0) props.align = 1;
    HResult r = pin->GetAllocator(out);
    if (succeeded(r)) {
        r = decideBufferSize(*out, &props);
        if (succeeded(r)) {
            r = pin->NotifyAllocator(*out, 0);
            if (succeeded(r)) return kOk;
        }
    }
    // The receiver's allocator did not work out, so its reference goes before another is tried.
    if (*out != nullptr) {
        (*out)->Release();
        *out = nullptr;
    }
    void* a = nullptr;
    r = create_instance(pf::kClsidMemoryAllocator, nullptr, pf::kIidMemAllocator, &a);
    if (failed(r)) {
        // The runtime without its allocator class: ours serves.
        auto* mine = new (std::nothrow) DxMemAllocator("ORBMemoryAllocator", nullptr, &r);
        if (mine == nullptr) return kOutOfMemory;
        a = static_cast<pf::IMemAllocator*>(mine);
        mine->AddRef();
        r = kOk;
    }
    *out = static_cast<pf::IMemAllocator*>(a);
    r = decideBufferSize(*out, &props);
    if (succeeded(r)) r = pin->NotifyAllocator(*out, 0);
    if (succeeded(r)) return kOk;
    (*out)->Release();
    *out = nullptr;
    return r;
}

// Waits until a sample is free unless the flags forbid it; a Decommit ends the wait with an error.
HResult DxOutputPin::getDeliveryBuffer(pf::IMediaSample** out, pf::RefTime* start, pf::RefTime* stop, uint32_t flags)
{
    if (allocator_ == nullptr) return kNoInterface;
    return allocator_->GetBuffer(out, start, stop, flags);
}

// Samples go through the peer's IMemInputPin, while end of stream, flushes and segments go through
// its IPin.
HResult DxOutputPin::deliver(pf::IMediaSample* sample)
{
    return input_ == nullptr ? pf::kNotConnected : input_->Receive(sample);
}
HResult DxOutputPin::deliverEndOfStream() { return connected_ == nullptr ? pf::kNotConnected : connected_->EndOfStream(); }
HResult DxOutputPin::deliverBeginFlush() { return connected_ == nullptr ? pf::kNotConnected : connected_->BeginFlush(); }
HResult DxOutputPin::deliverEndFlush() { return connected_ == nullptr ? pf::kNotConnected : connected_->EndFlush(); }
HResult DxOutputPin::deliverNewSegment(pf::RefTime start, pf::RefTime stop, double rate)
{
    return connected_ == nullptr ? pf::kNotConnected : connected_->NewSegment(start, stop, rate);
}

// ---- DxInputPin

DxInputPin::DxInputPin(const char* objectName, DxBaseFilter* filter, plat::CriticalSection* lock, HResult* result,
                       const char16_t* name)
    : DxBasePin(objectName, filter, lock, result, name, pf::PinDirection::Input)
{
}

DxInputPin::~DxInputPin()
{
    if (allocator_ != nullptr) allocator_->Release();
}

HResult DxInputPin::nonDelegatingQueryInterface(const Guid& iid, void** out)
{
    if (out == nullptr) return kPointer;
    if (iid == pf::kIidMemInputPin) return give(static_cast<pf::IMemInputPin*>(this), static_cast<pf::IPin*>(this), out);
    return DxBasePin::nonDelegatingQueryInterface(iid, out);
}

// The allocator is made on the first request and kept, so later calls return the same one. The pin
// holds one reference and each caller gets another.
HResult DxInputPin::GetAllocator(pf::IMemAllocator** out)
{
    if (out == nullptr) return kPointer;
    plat::CriticalSection::Guard g(*lock_);
    if (allocator_ == nullptr) {
        void* a = nullptr;
        HResult r = create_instance(pf::kClsidMemoryAllocator, nullptr, pf::kIidMemAllocator, &a);
        if (failed(r)) {
            auto* mine = new (std::nothrow) DxMemAllocator("ORBMemoryAllocator", nullptr, &r);
            if (mine == nullptr) return kOutOfMemory;
            mine->AddRef();
            a = static_cast<pf::IMemAllocator*>(mine);
        }
        allocator_ = static_cast<pf::IMemAllocator*>(a);
    }
    allocator_->AddRef();
    *out = allocator_;
    return kOk;
}

HResult DxInputPin::NotifyAllocator(pf::IMemAllocator* allocator, int32_t readOnly)
{
    plat::CriticalSection::Guard g(*lock_);
    // AddRef comes before Release because the new allocator is often the current one:
    // decideAllocator hands back just what GetAllocator gave it.
    if (allocator != nullptr) allocator->AddRef();
    if (allocator_ != nullptr) allocator_->Release();
    allocator_ = allocator;
    readOnly_ = readOnly != 0;
    return kOk;
}

HResult DxInputPin::GetAllocatorRequirements(pf::AllocatorProperties*) { return kNotImpl; }

// Decides whether a sample may be used and leaves its properties in props_. The order matters: a
// stopped filter, a flush and an earlier refusal are answered before the sample is touched. A type
// change is only checked here, not adopted with setMediaType.
HResult DxInputPin::receiveChecks(pf::IMediaSample* sample)
{
    if (sample == nullptr) return kPointer;
    if (isStopped()) return pf::kWrongState;
    if (flushing_) return kFalse;
    if (runtimeError_) return pf::kRuntimeError;
    void* s2 = nullptr;
    // Cleared for each sample so that flags of the one before cannot leak into this one.
    props_ = pf::SampleProperties{};
    if (succeeded(sample->QueryInterface(pf::kIidMediaSample2, &s2))) {
        auto* two = static_cast<pf::IMediaSample2*>(s2);
        const HResult r = two->GetProperties(sizeof props_, reinterpret_cast<uint8_t*>(&props_));
        two->Release();
        if (failed(r)) return r;
    } else {
        // A sample without the newer interface is asked field by field to build the same record.
        props_.size = sizeof props_;
        if (sample->IsDiscontinuity() == kOk) props_.sampleFlags |= pf::kSampleDiscontinuity;
        if (sample->IsSyncPoint() == kOk) props_.sampleFlags |= pf::kSampleSyncPoint;
        if (sample->IsPreroll() == kOk) props_.sampleFlags |= pf::kSamplePreroll;
        props_.actualLength = sample->GetActualDataLength();
        sample->GetPointer(&props_.buffer);
        props_.bufferSize = sample->GetSize();
        pf::MediaType* t = nullptr;
        if (sample->GetMediaType(&t) == kOk && t != nullptr) {
            props_.sampleFlags |= pf::kSampleTypeChanged;
            const HResult ok = checkMediaType(t);
            pf::media_type_delete(t);
            if (ok != kOk) goto refused;
        }
        return kOk;
    }
    if ((props_.sampleFlags & pf::kSampleTypeChanged) && props_.mediaType != nullptr &&
        checkMediaType(props_.mediaType) != kOk) {
        pf::media_type_delete(props_.mediaType);
        props_.mediaType = nullptr;
        goto refused;
    }
    // GetProperties of DxMediaSample hands out a copy of the type, so it is deleted here and
    // props_ keeps no pointer to it.
    if (props_.mediaType != nullptr) {
        pf::media_type_delete(props_.mediaType);
        props_.mediaType = nullptr;
    }
    return kOk;
refused:
    // A refused type ends the stream for good: later samples get kRuntimeError until inactive
    // clears the flag, and the graph is told to abort.
    runtimeError_ = true;
    EndOfStream();
    filter_->notifyEvent(pf::kEventErrorAbort, pf::kTypeNotAccepted, 0);
    return pf::kInvalidMediaType;
}

// The base only checks. A derived pin should go on to use the sample only when this returned kOk.
HResult DxInputPin::Receive(pf::IMediaSample* sample) { return receiveChecks(sample); }

// Stops at the first result that is not kOk, kFalse included. If the third of five samples meets a
// flush, processed is 2 and the result is kFalse.
HResult DxInputPin::ReceiveMultiple(pf::IMediaSample** samples, int32_t count, int32_t* processed)
{
    if (samples == nullptr || processed == nullptr) return kPointer;
    *processed = 0;
    HResult r = kOk;
    while (*processed < count) {
        r = Receive(samples[*processed]);
        if (r != kOk) break;
        ++*processed;
    }
    return r;
}

// Answers kFalse, meaning it will not block, only if each connected output leads to a pin that
// says the same. A peer that cannot be asked counts as one that may block; with no connected
// outputs the answer is kFalse.
HResult DxInputPin::ReceiveCanBlock()
{
    for (int i = 0; i < filter_->pinCount(); ++i) {
        DxBasePin* p = filter_->pinAt(i);
        if (p == nullptr || p->direction() != pf::PinDirection::Output || p->connected() == nullptr) continue;
        void* m = nullptr;
        if (failed(p->connected()->QueryInterface(pf::kIidMemInputPin, &m))) return kOk;
        auto* in = static_cast<pf::IMemInputPin*>(m);
        const HResult r = in->ReceiveCanBlock();
        in->Release();
        if (r != kFalse) return kOk;
    }
    return kFalse;
}

HResult DxInputPin::Disconnect()
{
    plat::CriticalSection::Guard g(*lock_);
    if (!isStopped()) return pf::kNotStopped;
    const HResult r = disconnectInternal();
    // The allocator belonged to the connection that just ended, so the next one negotiates afresh.
    if (r == kOk && allocator_ != nullptr) {
        allocator_->Release();
        allocator_ = nullptr;
    }
    return r;
}

HResult DxInputPin::EndOfStream() { return kOk; }

// Until EndFlush, receiveChecks turns samples away with kFalse.
HResult DxInputPin::BeginFlush()
{
    plat::CriticalSection::Guard g(*lock_);
    flushing_ = true;
    return kOk;
}

HResult DxInputPin::EndFlush()
{
    plat::CriticalSection::Guard g(*lock_);
    flushing_ = false;
    return kOk;
}

// Ends a flush or error left over from the run, then decommits so that an upstream thread waiting
// for a buffer is released.
HResult DxInputPin::inactive()
{
    runtimeError_ = false;
    flushing_ = false;
    if (allocator_ == nullptr) return pf::kNoAllocator;
    return allocator_->Decommit();
}

// ---- enumerators

DxEnumPins::DxEnumPins(DxBaseFilter* filter, const DxEnumPins* from) : DxObject("DxEnumPins"), filter_(filter)
{
    // The filter is kept alive for as long as the enumerator may ask it for pins. The handed_
    // entries are unreferenced and serve only for comparison.
    filter_->AddRef();
    if (from != nullptr) {
        position_ = from->position_;
        pinCount_ = from->pinCount_;
        version_ = from->version_;
        handedCount_ = from->handedCount_;
        std::copy(from->handed_, from->handed_ + handedCount_, handed_);
    } else {
        pinCount_ = filter_->pinCount();
        version_ = filter_->pinVersion();
    }
}

DxEnumPins::~DxEnumPins() { filter_->Release(); }

HResult DxEnumPins::nonDelegatingQueryInterface(const Guid& iid, void** out)
{
    if (out == nullptr) return kPointer;
    if (iid == pf::kIidEnumPins) return give(static_cast<pf::IEnumPins*>(this), this, out);
    return DxObject::nonDelegatingQueryInterface(iid, out);
}

bool DxEnumPins::seen(pf::IPin* pin) const { return std::find(handed_, handed_ + handedCount_, pin) != handed_ + handedCount_; }

// Unlike the other calls here, a changed pin set does not fail. If A and B were handed out and D
// is then added to A, B and C, the search restarts and yields C and D.
HResult DxEnumPins::Next(uint32_t count, pf::IPin** pins, uint32_t* fetched)
{
    if (pins != nullptr && (fetched != nullptr || count == 1) && version_ != filter_->pinVersion()) {
        // The pins changed: start again, leaving out those handed out before.
        pinCount_ = filter_->pinCount();
        version_ = filter_->pinVersion();
        position_ = 0;
    }
    return plat::com::enum_next(count, pins, fetched, [this](pf::IPin*& out) {
        while (position_ < pinCount_) {
            DxBasePin* p = filter_->pinAt(position_++);
            if (p == nullptr || seen(p)) continue;
            // Only the first kMaxSeen pins are remembered; later ones are still handed out but not
            // recorded.
            if (handedCount_ < kMaxSeen) handed_[handedCount_++] = p;
            p->AddRef();
            out = p;
            return true;
        }
        return false;
    });
}

// Skips all or nothing: with two pins left, a count of 3 answers kFalse and does not move.
HResult DxEnumPins::Skip(uint32_t count)
{
    if (version_ != filter_->pinVersion()) return pf::kEnumOutOfSync;
    const int left = pinCount_ - position_;
    if (int64_t(count) > left) return kFalse;
    position_ += int(count);
    return kOk;
}

// Also forgets which pins were handed out, so the full set is given again.
HResult DxEnumPins::Reset()
{
    pinCount_ = filter_->pinCount();
    version_ = filter_->pinVersion();
    position_ = 0;
    handedCount_ = 0;
    return kOk;
}

// The clone continues from the same position with its own copy of the list of pins seen.
HResult DxEnumPins::Clone(pf::IEnumPins** out)
{
    if (out == nullptr) return kPointer;
    *out = nullptr;
    if (version_ != filter_->pinVersion()) return pf::kEnumOutOfSync;
    auto* e = new (std::nothrow) DxEnumPins(filter_, this);
    if (e == nullptr) return kOutOfMemory;
    return give(static_cast<pf::IEnumPins*>(e), e, reinterpret_cast<void**>(out));
}

// Holds the pin and notes the version of its type list. A clone takes over the version and
// position of its source.
DxEnumMediaTypes::DxEnumMediaTypes(DxBasePin* pin, const DxEnumMediaTypes* from)
    : DxObject("DxEnumMediaTypes"), pin_(pin)
{
    pin_->AddRef();
    position_ = from != nullptr ? from->position_ : 0;
    version_ = from != nullptr ? from->version_ : pin->typeVersion();
}

DxEnumMediaTypes::~DxEnumMediaTypes() { pin_->Release(); }

HResult DxEnumMediaTypes::nonDelegatingQueryInterface(const Guid& iid, void** out)
{
    if (out == nullptr) return kPointer;
    if (iid == pf::kIidEnumMediaTypes) return give(static_cast<pf::IEnumMediaTypes*>(this), this, out);
    return DxObject::nonDelegatingQueryInterface(iid, out);
}

HResult DxEnumMediaTypes::Next(uint32_t count, pf::MediaType** types, uint32_t* fetched)
{
    if (types == nullptr) return kPointer;
    // Without fetched the caller could not learn of a short result, so that is allowed only for a
    // single type.
    if (fetched == nullptr && count != 1) return kInvalidArg;
    // There is no restart as with pins: after a change the caller gets kEnumOutOfSync until Reset.
    if (version_ != pin_->typeVersion()) return pf::kEnumOutOfSync;
    return plat::com::enum_next(count, types, fetched, [this](pf::MediaType*& out) {
        pf::MediaType t{};
        if (pin_->getMediaType(position_, &t) != kOk) {
            pf::media_type_free(&t);
            return false;
        }
        ++position_;
        out = new (std::nothrow) pf::MediaType(t);  // takes the format block over
        // The block is freed only on this failure; after success it belongs to the new type, and
        // freeing it here would leave the caller a dangling pointer.
        if (out == nullptr) pf::media_type_free(&t);
        return out != nullptr;
    });
}

// The number of types is not known in advance, so each one is fetched and freed. Running out
// leaves the position at the end: with three types and position 1, a count of 5 stops at 3 and
// answers kFalse.
HResult DxEnumMediaTypes::Skip(uint32_t count)
{
    if (version_ != pin_->typeVersion()) return pf::kEnumOutOfSync;
    for (uint32_t i = 0; i < count; ++i) {
        pf::MediaType t{};
        const HResult r = pin_->getMediaType(position_, &t);
        pf::media_type_free(&t);
        if (r != kOk) return kFalse;
        ++position_;
    }
    return kOk;
}

HResult DxEnumMediaTypes::Reset()
{
    position_ = 0;
    version_ = pin_->typeVersion();
    return kOk;
}

HResult DxEnumMediaTypes::Clone(pf::IEnumMediaTypes** out)
{
    if (out == nullptr) return kPointer;
    *out = nullptr;
    if (version_ != pin_->typeVersion()) return pf::kEnumOutOfSync;
    auto* e = new (std::nothrow) DxEnumMediaTypes(pin_, this);
    if (e == nullptr) return kOutOfMemory;
    return give(static_cast<pf::IEnumMediaTypes*>(e), e, reinterpret_cast<void**>(out));
}
