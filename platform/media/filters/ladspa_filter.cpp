/*
 * Runs a LADSPA plug-in as an audio filter with one input and one output pin. create_ladspa_filter
 * reads the library path and label from the registry, then load opens the library, picks the
 * descriptor and builds the controls and pins. Pins connect only while the filter is stopped;
 * Pause then instantiates the plug-in at the input's rate, sizes the work buffers and commits the
 * output allocator. After that a sample goes from InputPin::Receive to process, which runs the
 * plug-in and pushes the result downstream within the same call. Control values are atomics,
 * copied by process once per input sample.
 */
#include "platform/media/filters/ladspa_filter.h"

#include <dlfcn.h>
#include <ladspa.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/base/paths.h"
#include "platform/com/server_parts.h"
#include "platform/media/filters/ladspa_bridge.h"
#include "platform/registry/registry.h"

namespace plat::filters {

using namespace com;

namespace {

// Number of live Counted objects: filters and the sources inside enumerators. Pins are not counted
// on their own, since they live and die with their filter. live_ladspa_objects reports it.
std::atomic<int> g_live{0};

// Counts by construction and destruction, so a holder needs no code of its own. The copy
// constructor must count too, because the copy's destructor will count down; assignment creates no
// object and leaves the number alone.
struct Counted {
    Counted() { ++g_live; }
    Counted(const Counted&) { ++g_live; }
    Counted& operator=(const Counted&) = default;
    ~Counted() { --g_live; }
};

// Reads a text value, or gives an empty string when the query fails or the value has another type.
// create_ladspa_filter treats empty as not registered, so the cases need no telling apart.
std::string read_text(reg::KeyRef key, const char* name)
{
    char data[1024] = {};
    // One byte is held back so that the terminator written below fits even when the value fills
    // the buffer.
    uint32_t size = sizeof data - 1;
    reg::Type type{};
    if (reg::query(key, name, &type, data, &size) != Error::Success || type != reg::Type::Text) return {};
    data[std::min<uint32_t>(size, sizeof data - 1)] = 0;
    return data;
}

// Media types of one direction: float before PCM 16, 44100 before 48000.
bool make_type(MediaType* t, int index, uint16_t channels)
{
    static constexpr struct { uint16_t tag, bits; uint32_t rate; } kTypes[] = {
        {kWaveFormatFloat, 32, 44100}, {kWaveFormatPcm, 16, 44100}, {kWaveFormatFloat, 32, 48000}, {kWaveFormatPcm, 16, 48000}};
    // The range test is what ends an enumeration: index 4 has no row, and TypeSource::size gives
    // the same 4. Both must change with the table.
    if (index < 0 || index >= 4) return false;
    const auto& k = kTypes[index];
    const WaveFormatEx w = wave_format(k.tag, channels, k.rate, k.bits);
    // The sample size is 4096 frames, so it depends on the format: 16-bit stereo has 4 bytes a
    // frame and gives 16384 bytes, float stereo has 8 and gives 32768.
    return media_type_audio(t, k.tag, channels, k.rate, k.bits, 4096u * w.blockAlign);
}

// The one test both pins use for a media type. A rate of 0 means either supported rate will do. A
// channel count of 0 refuses everything, which is how load marks a side whose port count a pin
// cannot carry.
bool format_ok(const MediaType* t, uint16_t channels, uint32_t rate)
{
    if (t == nullptr || t->majortype != kMediaTypeAudio) return false;
    const WaveFormatEx* w = media_type_wave(*t);
    if (w == nullptr || w->channels != channels || channels == 0) return false;
    if (rate != 0 && w->samplesPerSec != rate) return false;
    if (w->samplesPerSec != 44100 && w->samplesPerSec != 48000) return false;
    // process finds channel ch of a frame at ch * 4 or ch * 2 bytes, which holds only for tightly
    // packed frames. 16-bit stereo must therefore say 4 here, and a padded layout is refused.
    if (w->blockAlign != channels * wave_bytes_per_sample(w->bitsPerSample)) return false;
    return (w->formatTag == kWaveFormatFloat && w->bitsPerSample == 32) ||
           (w->formatTag == kWaveFormatPcm && w->bitsPerSample == 16);
}

// The media types a pin offers, in the order above.
struct TypeSource {
    using Item = MediaType*;
    Counted counted;
    uint16_t channels;
    size_t size() const { return 4; }
    // Hands out a heap copy that takes over the format block of the local type, so the local one
    // is freed only when the allocation failed. The receiver of the item frees it, as
    // OutputPin::Connect does with media_type_delete.
    bool take(size_t at, MediaType*& out) const
    {
        MediaType t{};
        if (!make_type(&t, int(at), channels)) return false;
        out = new (std::nothrow) MediaType(t);
        if (out == nullptr) media_type_free(&t);
        return out != nullptr;
    }
};
using TypeEnum = CursorEnumerator<IEnumMediaTypes, kIidEnumMediaTypes, TypeSource>;

class LadspaFilter;

// The filter's two pins, input first; the source holds a reference on the filter.
struct PinSource {
    using Item = IPin*;
    explicit PinSource(LadspaFilter* f);
    // A copy takes its own reference on the filter, to match the Release in the destructor.
    // Assignment is deleted because it would swap the pointer without moving those references.
    PinSource(const PinSource& other);
    PinSource& operator=(const PinSource&) = delete;
    ~PinSource();
    size_t size() const { return 2; }
    bool take(size_t at, IPin*& out) const;
    Counted counted;
    LadspaFilter* filter;
};
using PinEnum = CursorEnumerator<IEnumPins, kIidEnumPins, PinSource>;

// One pin of the filter; its references are the filter's.
class Pin : public IPin {
public:
    Pin(LadspaFilter* f, PinDirection dir, std::u16string name) : filter_(f), dir_(dir), name_(std::move(name)) {}
    // Gives back the reference on the peer and the format block of the connection if the pin goes
    // away while connected. Disconnect clears both, so nothing is released twice.
    virtual ~Pin()
    {
        if (peer_ != nullptr) peer_->Release();
        media_type_free(&mt_);
    }
    HResult QueryInterface(const Guid& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    // The output is written before the connection test, so a caller that gets kNotConnected also
    // has a null pointer. On kOk the caller owns a reference; the flush and end-of-stream calls of
    // the input pin rely on it to keep the peer alive while they use it.
    HResult ConnectedTo(IPin** out) override
    {
        if (out == nullptr) return kPointer;
        *out = peer_;
        if (peer_ == nullptr) return kNotConnected;
        peer_->AddRef();
        return kOk;
    }
    // The caller gets a deep copy to free. When unconnected the output is zeroed, so it holds no
    // stray pointers.
    HResult ConnectionMediaType(MediaType* out) override
    {
        if (out == nullptr) return kPointer;
        if (peer_ == nullptr) {
            std::memset(static_cast<void*>(out), 0, sizeof *out);
            return kNotConnected;
        }
        return media_type_copy(out, mt_) ? kOk : kOutOfMemory;
    }
    HResult QueryPinInfo(PinInfo* info) override;
    HResult QueryDirection(PinDirection* dir) override
    {
        if (dir == nullptr) return kPointer;
        *dir = dir_;
        return kOk;
    }
    // The pin's name is also its id: FindPin compares against the same string. The caller owns the
    // returned array.
    HResult QueryId(char16_t** id) override
    {
        if (id == nullptr) return kPointer;
        *id = new (std::nothrow) char16_t[name_.size() + 1];
        if (*id == nullptr) return kOutOfMemory;
        wide_copy(*id, name_.size() + 1, name_.c_str());
        return kOk;
    }
    HResult QueryAccept(const MediaType* type) override { return accepts(type) ? kOk : kFalse; }
    HResult EnumMediaTypes(IEnumMediaTypes** out) override
    {
        if (out == nullptr) return kPointer;
        *out = new (std::nothrow) TypeEnum(TypeSource{{}, channels()}, 0);
        if (*out == nullptr) return kOutOfMemory;
        (*out)->AddRef();
        return kOk;
    }
    HResult QueryInternalConnections(IPin**, uint32_t*) override { return kNotImpl; }
    HResult NewSegment(RefTime, RefTime, double) override { return kOk; }

    // The two answers that differ between the pins. The rest of Pin, such as the type enumerator,
    // is built on them.
    virtual uint16_t channels() const = 0;
    virtual bool accepts(const MediaType* type) const = 0;
    bool connected() const { return peer_ != nullptr; }
    const MediaType& type() const { return mt_; }
    const std::u16string& name() const { return name_; }

protected:
    bool stopped() const;
    LadspaFilter* filter_;
    PinDirection dir_;
    std::u16string name_;
    IPin* peer_ = nullptr;
    // Type of the current connection; zeroed while there is none. Its format block is owned by the
    // pin.
    MediaType mt_{};
};

// The receiving side. It inherits IPin and IMemInputPin, both with their own reference methods, so
// AddRef and Release are overridden here to send both bases to the one count kept by the filter.
class InputPin final : public Pin, public IMemInputPin {
public:
    InputPin(LadspaFilter* f, std::u16string name) : Pin(f, PinDirection::Input, std::move(name)) {}
    ~InputPin() override
    {
        if (allocator_ != nullptr) allocator_->Release();
    }
    HResult QueryInterface(const Guid& iid, void** out) override;
    uint32_t AddRef() override { return Pin::AddRef(); }
    uint32_t Release() override { return Pin::Release(); }

    // A connection is started from the output side, whose Connect calls ReceiveConnection on the
    // input. That is why each pin refuses the call meant for the other direction.
    HResult Connect(IPin*, const MediaType*) override { return kUnexpected; }
    HResult ReceiveConnection(IPin* connector, const MediaType* type) override;
    HResult Disconnect() override;
    HResult EndOfStream() override;
    HResult BeginFlush() override;
    HResult EndFlush() override;

    HResult GetAllocator(IMemAllocator** out) override
    {
        if (out != nullptr) *out = nullptr;
        return kNoAllocator;  // the upstream pin brings one
    }
    HResult NotifyAllocator(IMemAllocator* allocator, int32_t) override
    {
        // The new allocator is referenced before the old one is released. If the same allocator is
        // announced twice, the other order could drop its last reference in between.
        if (allocator != nullptr) allocator->AddRef();
        if (allocator_ != nullptr) allocator_->Release();
        allocator_ = allocator;
        return kOk;
    }
    HResult GetAllocatorRequirements(AllocatorProperties*) override { return kNotImpl; }
    HResult Receive(IMediaSample* sample) override;
    HResult ReceiveMultiple(IMediaSample** samples, int32_t count, int32_t* processed) override
    {
        if (samples == nullptr || processed == nullptr) return kPointer;
        *processed = 0;
        HResult r = kOk;
        while (*processed < count && (r = Receive(samples[*processed])) == kOk) ++*processed;
        return r;
    }
    HResult ReceiveCanBlock() override { return kFalse; }

    uint16_t channels() const override;
    bool accepts(const MediaType* type) const override;
    // Set between BeginFlush and EndFlush. It is atomic because Receive tests it without taking
    // the filter's lock.
    std::atomic<bool> flushing{false};

private:
    IMemAllocator* allocator_ = nullptr;
};

class OutputPin final : public Pin {
public:
    OutputPin(LadspaFilter* f, std::u16string name) : Pin(f, PinDirection::Output, std::move(name)) {}
    ~OutputPin() override { dropDownstream(); }
    HResult Connect(IPin* receiver, const MediaType* type) override;
    HResult ReceiveConnection(IPin*, const MediaType*) override { return kUnexpected; }
    HResult Disconnect() override;
    HResult EndOfStream() override { return kUnexpected; }
    HResult BeginFlush() override { return kUnexpected; }
    HResult EndFlush() override { return kUnexpected; }
    uint16_t channels() const override;
    bool accepts(const MediaType* type) const override;

    // Both are owned references, set by tryType and valid only while connected. process refuses to
    // work when either is missing.
    IMemInputPin* downstream = nullptr;
    IMemAllocator* allocator = nullptr;

private:
    HResult tryType(IPin* receiver, const MediaType* t);
    // Clears the pointers after releasing them, so it may run again on an unconnected pin, as the
    // destructor does after a Disconnect.
    void dropDownstream()
    {
        if (allocator != nullptr) allocator->Release();
        if (downstream != nullptr) downstream->Release();
        allocator = nullptr;
        downstream = nullptr;
    }
};

class LadspaFilter final : public ComObject<IBaseFilter, IPersistStream, ISpecifyPropertyPages, ILadspaControls>,
                           Counted {
public:
    LadspaFilter(const Guid& clsid) : clsid_(clsid) {}
    // Also cleans up after a load that stopped half way, hence the null tests. The order matters:
    // d_ and the functions it points to live in the library, so the instance is deactivated and
    // cleaned up before dlclose unmaps them.
    ~LadspaFilter()
    {
        delete input_;
        delete output_;
        if (instance_ != nullptr) {
            if (d_->deactivate != nullptr && active_) d_->deactivate(instance_);
            d_->cleanup(instance_);
        }
        if (library_ != nullptr) ::dlclose(library_);
    }

    HResult load(const std::string& path, const std::string& label);

    // Saving and property pages are offered only when the plug-in has input controls, so a host
    // shows no empty page. IUnknown and the filter interfaces share the IBaseFilter pointer, since
    // COM identity needs the same IUnknown address on each query.
    void* interface_of(const Guid& iid) override
    {
        if (iid == kIidUnknown || iid == kIidBaseFilter || iid == kIidMediaFilter || iid == kIidPersist)
            return static_cast<IBaseFilter*>(this);
        if (iid == kIidPersistStream && !controls_.empty()) return static_cast<IPersistStream*>(this);
        if (iid == kIidSpecifyPropertyPages && !controls_.empty()) return static_cast<ISpecifyPropertyPages*>(this);
        if (iid == kIidLadspaControls) return static_cast<ILadspaControls*>(this);
        return nullptr;
    }

    // IPersist, IMediaFilter
    HResult GetClassID(Guid* id) override
    {
        if (id == nullptr) return kPointer;
        *id = clsid_;
        return kOk;
    }
    HResult Stop() override
    {
        std::lock_guard<std::recursive_mutex> g(lock);
        // Under the DirectShow allocator contract, Decommit makes a GetBuffer that is waiting for
        // a free buffer return with an error, which lets a process call blocked there come back.
        // The plug-in stays active; the next Pause or the destructor deactivates it.
        if (output_->allocator != nullptr && state != FilterState::Stopped) output_->allocator->Decommit();
        state = FilterState::Stopped;
        return kOk;
    }
    HResult Pause() override;
    HResult Run(RefTime) override
    {
        std::lock_guard<std::recursive_mutex> g(lock);
        // Starting from stopped goes through Pause, which does all the preparation. If that fails,
        // the state stays Stopped and the error is passed on.
        if (state == FilterState::Stopped) {
            const HResult r = Pause();
            if (failed(r)) return r;
        }
        state = FilterState::Running;
        return kOk;
    }
    HResult GetState(uint32_t, FilterState* s) override
    {
        if (s == nullptr) return kPointer;
        *s = state.load();
        return kOk;
    }
    HResult SetSyncSource(IReferenceClock*) override { return kOk; }
    HResult GetSyncSource(IReferenceClock** clock) override
    {
        if (clock == nullptr) return kPointer;
        *clock = nullptr;
        return kOk;
    }
    // IBaseFilter
    HResult EnumPins(IEnumPins** out) override
    {
        if (out == nullptr) return kPointer;
        *out = new (std::nothrow) PinEnum(PinSource(this), 0);
        if (*out == nullptr) return kOutOfMemory;
        (*out)->AddRef();
        return kOk;
    }
    HResult FindPin(const char16_t* id, IPin** out) override
    {
        if (id == nullptr || out == nullptr) return kPointer;
        // Compares with the names QueryId hands out, input first. The reference added on the pin
        // is one on the filter.
        for (Pin* p : {static_cast<Pin*>(input_), static_cast<Pin*>(output_)}) {
            if (p->name() == id) {
                p->AddRef();
                *out = p;
                return kOk;
            }
        }
        *out = nullptr;
        return kNotFound;
    }
    HResult QueryFilterInfo(FilterInfo* info) override
    {
        if (info == nullptr) return kPointer;
        wide_copy(info->name, 128, graphName_.c_str());
        info->graph = graph_;
        // The filter holds no reference of its own on the graph, but the caller receives one in
        // the info and must release it.
        if (graph_ != nullptr) graph_->AddRef();
        return kOk;
    }
    HResult JoinFilterGraph(IFilterGraph* graph, const char16_t* name) override
    {
        std::lock_guard<std::recursive_mutex> g(lock);
        // Kept without a reference: the graph owns its filters, so a counted pointer back would
        // form a cycle that never frees either. The graph calls again with null when the filter
        // leaves, which clears both pointers.
        graph_ = graph;
        sink_ = nullptr;
        if (graph != nullptr) {
            void* s = nullptr;
            if (succeeded(graph->QueryInterface(kIidMediaEventSink, &s))) {
                sink_ = static_cast<IMediaEventSink*>(s);
                // The sink is released at once for the same reason as the graph. The pointer is
                // used only while the filter is in the graph.
                sink_->Release();
            }
        }
        graphName_ = name != nullptr ? name : u"";
        return kOk;
    }
    HResult QueryVendorInfo(char16_t**) override { return kNotImpl; }

    // IPersistStream
    HResult IsDirty() override { return dirty_ ? kOk : kFalse; }
    HResult Load(IStream* stream) override;
    HResult Save(IStream* stream, int32_t clearDirty) override;
    HResult GetSizeMax(uint64_t* size) override
    {
        if (size == nullptr) return kPointer;
        *size = 8 + 4 * uint64_t(controls_.size());
        return kOk;
    }

    // ISpecifyPropertyPages
    HResult GetPages(GuidArray* pages) override
    {
        if (pages == nullptr) return kPointer;
        pages->ids = guid_array_alloc(1);
        if (pages->ids == nullptr) {
            pages->count = 0;
            return kOutOfMemory;
        }
        pages->count = 1;
        pages->ids[0] = kClsidLadspaPage;
        return kOk;
    }

    // ILadspaControls
    int controlCount() override { return int(controls_.size()); }
    bool controlInfo(int i, ControlInfo* out) override
    {
        if (i < 0 || size_t(i) >= controls_.size() || out == nullptr) return false;
        *out = controls_[size_t(i)].info;
        return true;
    }
    float controlValue(int i) override
    {
        return i < 0 || size_t(i) >= controls_.size() ? 0.0f : controls_[size_t(i)].value.load(std::memory_order_relaxed);
    }
    // Clamps to the control's range and stores the value for the next sample; process picks it up,
    // so no lock is needed here. With a range of 0 to 1, a value of 3 is stored as 1. NaN and
    // infinities are refused, as is an index out of range.
    bool setControlValue(int i, float v) override
    {
        if (i < 0 || size_t(i) >= controls_.size() || !std::isfinite(v)) return false;
        const ControlInfo& c = controls_[size_t(i)].info;
        v = std::fmin(std::fmax(v, c.min), c.max);
        controls_[size_t(i)].value.store(v, std::memory_order_relaxed);
        dirty_ = true;
        return true;
    }

    HResult process(IMediaSample* sample);
    void notify(int32_t code, intptr_t p1)
    {
        if (sink_ != nullptr) sink_->Notify(code, p1, 0);
    }

    // Guards connection and state changes of the filter and both pins. It has to be recursive
    // because Run holds it while calling Pause, which takes it again. Receive does not take it.
    std::recursive_mutex lock;
    // Atomic because Receive and GetState read it without the lock.
    std::atomic<FilterState> state{FilterState::Stopped};
    InputPin* input_ = nullptr;
    OutputPin* output_ = nullptr;
    uint16_t inChannels = 0, outChannels = 0;

private:
    // One input control port. The plug-in keeps the address of connected, so a Control must not
    // move once Pause has connected it; value is what other threads may change at any time.
    struct Control {
        unsigned long port;
        ControlInfo info;
        std::atomic<float> value{0.0f};
        float connected = 0.0f;  // what the plug-in reads while it runs
    };
    Guid clsid_;
    IFilterGraph* graph_ = nullptr;
    IMediaEventSink* sink_ = nullptr;
    std::u16string graphName_;
    void* library_ = nullptr;
    const LADSPA_Descriptor* d_ = nullptr;
    LADSPA_Handle instance_ = nullptr;
    unsigned long instanceRate_ = 0;
    bool active_ = false;
    bool dirty_ = false;
    std::vector<unsigned long> audioIn_, audioOut_;
    // A fixed array and not a vector: Control holds an atomic and cannot be moved, and its address
    // must stay put. controls_ is only a view of it, with the real count.
    std::unique_ptr<Control[]> controlStore_;
    struct ControlList {
        Control* items = nullptr;
        size_t count = 0;
        bool empty() const { return count == 0; }
        size_t size() const { return count; }
        Control& operator[](size_t i) { return items[i]; }
        Control* begin() { return items; }
        Control* end() { return items + count; }
    } controls_;
    // One slot for each port of the plug-in, indexed by port number, though only output controls
    // use theirs. It is sized once in load, so the addresses given to the plug-in stay valid.
    std::vector<float> outputControls_;
    std::vector<float> work_;  // planar: inputs then outputs, workFrames_ each
    size_t workFrames_ = 0;
};

PinSource::PinSource(LadspaFilter* f) : filter(f) { filter->AddRef(); }
PinSource::PinSource(const PinSource& other) : counted(other.counted), filter(other.filter) { filter->AddRef(); }
PinSource::~PinSource() { filter->Release(); }

bool PinSource::take(size_t at, IPin*& out) const
{
    // Both pins exist in a filter that finished load, and create_ladspa_filter hands out no other.
    Pin* p = at == 0 ? static_cast<Pin*>(filter->input_) : static_cast<Pin*>(filter->output_);
    p->AddRef();
    out = p;
    return true;
}

HResult Pin::QueryInterface(const Guid& iid, void** out)
{
    if (out == nullptr) return kPointer;
    if (iid == kIidUnknown || iid == kIidPin) {
        *out = static_cast<IPin*>(this);
        AddRef();
        return kOk;
    }
    *out = nullptr;
    return kNoInterface;
}
uint32_t Pin::AddRef() { return filter_->AddRef(); }
uint32_t Pin::Release() { return filter_->Release(); }
bool Pin::stopped() const { return filter_->state == FilterState::Stopped; }

HResult Pin::QueryPinInfo(PinInfo* info)
{
    if (info == nullptr) return kPointer;
    info->filter = filter_;
    filter_->AddRef();
    info->dir = dir_;
    wide_copy(info->name, 128, name_.c_str());
    return kOk;
}

HResult InputPin::QueryInterface(const Guid& iid, void** out)
{
    if (out == nullptr) return kPointer;
    if (iid == kIidMemInputPin) {
        *out = static_cast<IMemInputPin*>(this);
        AddRef();
        return kOk;
    }
    // Everything other than IMemInputPin is answered by the base, including IUnknown, so the pin
    // keeps one identity whichever interface the question comes through.
    return Pin::QueryInterface(iid, out);
}

uint16_t InputPin::channels() const { return filter_->inChannels; }
bool InputPin::accepts(const MediaType* type) const { return format_ok(type, channels(), 0); }

// The input half of a connection, called by the upstream output pin. Nothing is changed until all
// tests have passed, and the type is copied before the peer is stored, so running out of memory
// leaves the pin unconnected.
HResult InputPin::ReceiveConnection(IPin* connector, const MediaType* type)
{
    if (connector == nullptr || type == nullptr) return kPointer;
    std::lock_guard<std::recursive_mutex> g(filter_->lock);
    if (peer_ != nullptr) return kAlreadyConnected;
    if (!stopped()) return kNotStopped;
    PinDirection d;
    connector->QueryDirection(&d);
    if (d != PinDirection::Output) return kInvalidDirection;
    if (!accepts(type)) return kTypeNotAccepted;
    // The output's rate follows the input's: a connected output of another rate is refused.
    const OutputPin* out = filter_->output_;
    // Only the rate has to agree between the sides. The encoding may differ, since process
    // converts through float planes. The wave format of the new type is known to exist because
    // accepts has checked it.
    if (out->connected()) {
        const WaveFormatEx* o = media_type_wave(out->type());
        if (o != nullptr && o->samplesPerSec != media_type_wave(*type)->samplesPerSec) return kTypeNotAccepted;
    }
    if (!media_type_copy(&mt_, *type)) return kOutOfMemory;
    peer_ = connector;
    peer_->AddRef();
    return kOk;
}

// Drops the peer, the type and the allocator together, so the pin is ready for a new connection.
// Returns kFalse when there was none.
HResult InputPin::Disconnect()
{
    std::lock_guard<std::recursive_mutex> g(filter_->lock);
    if (!stopped()) return kNotStopped;
    if (peer_ == nullptr) return kFalse;
    peer_->Release();
    peer_ = nullptr;
    media_type_free(&mt_);
    if (allocator_ != nullptr) allocator_->Release();
    allocator_ = nullptr;
    return kOk;
}

// Can be passed on at once: process sends all output of a sample before Receive returns, so
// nothing is waiting in the filter.
HResult InputPin::EndOfStream()
{
    const OutputPin* out = filter_->output_;
    IPin* peer = nullptr;
    if (out->connected() && const_cast<OutputPin*>(out)->ConnectedTo(&peer) == kOk) {
        peer->EndOfStream();
        peer->Release();
    }
    return kOk;
}

HResult InputPin::BeginFlush()
{
    // The flag goes up before the call travels on, so samples that arrive while downstream is
    // flushing are already turned away.
    flushing = true;
    IPin* peer = nullptr;
    if (filter_->output_->ConnectedTo(&peer) == kOk) {
        peer->BeginFlush();
        peer->Release();
    }
    return kOk;
}

HResult InputPin::EndFlush()
{
    flushing = false;
    IPin* peer = nullptr;
    if (filter_->output_->ConnectedTo(&peer) == kOk) {
        peer->EndFlush();
        peer->Release();
    }
    return kOk;
}

// Entry point of the stream. A stopped filter answers with an error, a flushing one with kFalse,
// which tells the upstream side to stop sending without reporting a failure.
HResult InputPin::Receive(IMediaSample* sample)
{
    if (sample == nullptr) return kPointer;
    if (stopped()) return kWrongState;
    if (flushing) return kFalse;
    return filter_->process(sample);
}

uint16_t OutputPin::channels() const { return filter_->outChannels; }

// With the input connected, only its rate is accepted, because the plug-in does not resample. An
// input at 44100 thus rules out the two 48000 types the pin lists. Without an input connection
// either rate passes, and InputPin::ReceiveConnection makes the check from its side.
bool OutputPin::accepts(const MediaType* type) const
{
    uint32_t rate = 0;
    if (filter_->input_->connected()) {
        const WaveFormatEx* w = media_type_wave(filter_->input_->type());
        if (w != nullptr) rate = w->samplesPerSec;
    }
    return format_ok(type, channels(), rate);
}

// Tries one type from start to end: the receiver must take it, offer IMemInputPin and supply an
// allocator. On any failure after the pin's own state was set, that state is undone, so Connect
// can go on to the next type with a clean pin.
HResult OutputPin::tryType(IPin* receiver, const MediaType* t)
{
    if (!accepts(t)) return kTypeNotAccepted;
    if (!media_type_copy(&mt_, *t)) return kOutOfMemory;
    // Peer and type are set before ReceiveConnection so that the receiver can ask this pin about
    // the connection during the call.
    peer_ = receiver;
    peer_->AddRef();
    HResult r = receiver->ReceiveConnection(this, t);
    if (succeeded(r)) {
        void* m = nullptr;
        r = receiver->QueryInterface(kIidMemInputPin, &m);
        if (succeeded(r)) {
            downstream = static_cast<IMemInputPin*>(m);
            // The downstream pin's allocator, grown to a whole input sample when smaller.
            r = downstream->GetAllocator(&allocator);
            if (succeeded(r)) {
                AllocatorProperties have{};
                allocator->GetProperties(&have);
                const WaveFormatEx* w = media_type_wave(mt_);
                AllocatorProperties want{std::max(have.buffers, 1), std::max(have.bufferSize, int32_t(4096 * w->blockAlign)),
                                         std::max(have.align, 1), have.prefix};
                AllocatorProperties got{};
                // New properties are requested only when the allocator has no buffers or cannot
                // hold a single frame. Float stereo then asks for 4096 * 8 = 32768 bytes. A
                // smaller but usable buffer is kept, since process splits its output to fit.
                if (have.buffers < 1 || have.bufferSize < w->blockAlign) r = allocator->SetProperties(&want, &got);
                if (succeeded(r)) r = downstream->NotifyAllocator(allocator, 0);
            }
        }
        if (succeeded(r)) return kOk;
        // The receiver had already accepted, so its half must be undone too before this pin lets
        // go of it.
        receiver->Disconnect();
    }
    dropDownstream();
    peer_->Release();
    peer_ = nullptr;
    media_type_free(&mt_);
    return r;
}

HResult OutputPin::Connect(IPin* receiver, const MediaType* type)
{
    if (receiver == nullptr) return kPointer;
    std::lock_guard<std::recursive_mutex> g(filter_->lock);
    if (peer_ != nullptr) return kAlreadyConnected;
    if (!stopped()) return kNotStopped;
    PinDirection d;
    receiver->QueryDirection(&d);
    if (d != PinDirection::Input) return kInvalidDirection;
    // A type with both major type and format given is complete: it is tried alone, with no
    // fallback to others. Anything less is only a filter on the types tried below.
    if (type != nullptr && type->majortype != Guid{} && type->formattype != Guid{}) {
        const HResult r = tryType(receiver, type);
        return r == kTypeNotAccepted ? kNoAcceptableTypes : r;
    }
    HResult kept = kOk;
    // The receiver's own types come first, then this pin's list, so the receiver's preference
    // wins. An enumerator that cannot be made just skips its pass.
    for (int pass = 0; pass < 2; ++pass) {
        IEnumMediaTypes* e = nullptr;
        if (pass == 0 ? failed(receiver->EnumMediaTypes(&e)) : failed(EnumMediaTypes(&e))) continue;
        MediaType* t = nullptr;
        uint32_t got = 0;
        while (e->Next(1, &t, &got) == kOk && got == 1) {
            const bool partialOk = type == nullptr || type->majortype == Guid{} || type->majortype == t->majortype;
            const HResult r = partialOk ? tryType(receiver, t) : kNoAcceptableTypes;
            media_type_delete(t);
            if (r == kOk) {
                e->Release();
                return kOk;
            }
            // Remembers the first failure that is not a plain mismatch, such as running out of
            // memory, and reports it if no type works. Mismatches alone end as kNoAcceptableTypes.
            if (succeeded(kept) && r != kTypeNotAccepted && r != kFail && r != kInvalidArg && r != kNoAcceptableTypes)
                kept = r;
        }
        e->Release();
    }
    return failed(kept) ? kept : kNoAcceptableTypes;
}

HResult OutputPin::Disconnect()
{
    std::lock_guard<std::recursive_mutex> g(filter_->lock);
    if (!stopped()) return kNotStopped;
    if (peer_ == nullptr) return kFalse;
    dropDownstream();
    peer_->Release();
    peer_ = nullptr;
    media_type_free(&mt_);
    return kOk;
}

// Opens the library and prepares everything that does not depend on a sample rate; the instance
// itself waits for Pause. An early return leaves things half built, and the destructor cleans them
// up.
HResult LadspaFilter::load(const std::string& path, const std::string& label)
{
    // RTLD_NOW makes a library with unresolved symbols fail here and not in the middle of a
    // stream. RTLD_LOCAL keeps its symbols from being used to resolve those of other plug-ins.
    library_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) return kModuleNotFound;
    auto entry = reinterpret_cast<LADSPA_Descriptor_Function>(::dlsym(library_, "ladspa_descriptor"));
    if (entry == nullptr) return kModuleNotFound;
    // Ends at the first match, at the null that closes the list, or at the limit if a library
    // never returns null. The label must match and describe_plugin must accept the descriptor,
    // because the code below reads its port tables.
    for (unsigned long i = 0; i < kMaxDescriptors && d_ == nullptr; ++i) {
        const LADSPA_Descriptor* d = entry(i);
        if (d == nullptr) break;
        if (d->Label != nullptr && label == d->Label && describe_plugin(d)) d_ = d;
    }
    if (d_ == nullptr || d_->instantiate == nullptr || d_->connect_port == nullptr || d_->run == nullptr ||
        d_->cleanup == nullptr)
        return kModuleNotFound;
    size_t controlCount = 0;
    // First pass over the ports: audio ports are listed in port order, which becomes the channel
    // order, and input controls are counted so their array can be made in one piece.
    for (unsigned long p = 0; p < d_->PortCount; ++p) {
        const LADSPA_PortDescriptor k = d_->PortDescriptors[p];
        if (LADSPA_IS_PORT_AUDIO(k))
            (LADSPA_IS_PORT_INPUT(k) ? audioIn_ : audioOut_).push_back(p);
        else if (LADSPA_IS_PORT_INPUT(k))
            ++controlCount;
    }
    controlStore_.reset(new (std::nothrow) Control[controlCount > 0 ? controlCount : 1]);
    if (controlStore_ == nullptr) return kOutOfMemory;
    controls_.items = controlStore_.get();
    controls_.count = controlCount;
    size_t c = 0;
    for (unsigned long p = 0; p < d_->PortCount; ++p) {
        const LADSPA_PortDescriptor k = d_->PortDescriptors[p];
        if (!LADSPA_IS_PORT_CONTROL(k) || !LADSPA_IS_PORT_INPUT(k)) continue;
        Control& ctl = controls_[c++];
        ctl.port = p;
        ctl.info.name = d_->PortNames[p] != nullptr ? std::string(d_->PortNames[p]).substr(0, 64) : "Control";
        const LADSPA_PortRangeHint h = d_->PortRangeHints != nullptr ? d_->PortRangeHints[p] : LADSPA_PortRangeHint{0, 0, 0};
        const auto hd = h.HintDescriptor;
        // A missing or non-finite bound gets a default: 0 below, and one more than the lower bound
        // above.
        float lo = LADSPA_IS_HINT_BOUNDED_BELOW(hd) && std::isfinite(h.LowerBound) ? h.LowerBound : 0.0f;
        float hi = LADSPA_IS_HINT_BOUNDED_ABOVE(hd) && std::isfinite(h.UpperBound) ? h.UpperBound : lo + 1.0f;
        // Such bounds are multiples of the sample rate. No connection exists yet, so 44100 is
        // used: an upper bound of 0.5 becomes 22050.
        if (LADSPA_IS_HINT_SAMPLE_RATE(hd)) {
            lo *= 44100.0f;
            hi *= 44100.0f;
        }
        // Written as a negation so that it also catches NaN. Bounds of 5 and 2 become 5 and 6,
        // which keeps the range usable as a divisor in control_to_track.
        if (!(hi > lo)) hi = lo + 1.0f;
        if (LADSPA_IS_HINT_TOGGLED(hd)) {
            lo = 0.0f;
            hi = 1.0f;
        }
        ctl.info.min = lo;
        ctl.info.max = hi;
        // A logarithm needs a positive lower bound, so a range starting at 0 is treated as linear
        // despite the hint. A toggle has just been set to start at 0 and is therefore linear too.
        ctl.info.logarithmic = LADSPA_IS_HINT_LOGARITHMIC(hd) && lo > 0.0f;
        ctl.info.integer = LADSPA_IS_HINT_INTEGER(hd);
        ctl.info.toggled = LADSPA_IS_HINT_TOGGLED(hd);
        // The point a fraction w of the way through the range. Halfway from 20 to 20000 is about
        // 632 on the logarithmic scale and 10010 on the linear one.
        const auto mix = [&](float w) {
            return ctl.info.logarithmic ? std::exp(std::log(lo) * (1 - w) + std::log(hi) * w) : lo * (1 - w) + hi * w;
        };
        float v = lo;
        switch (hd & LADSPA_HINT_DEFAULT_MASK) {
        case LADSPA_HINT_DEFAULT_MINIMUM: v = lo; break;
        case LADSPA_HINT_DEFAULT_LOW: v = mix(0.25f); break;
        case LADSPA_HINT_DEFAULT_MIDDLE: v = mix(0.5f); break;
        case LADSPA_HINT_DEFAULT_HIGH: v = mix(0.75f); break;
        case LADSPA_HINT_DEFAULT_MAXIMUM: v = hi; break;
        case LADSPA_HINT_DEFAULT_0: v = 0.0f; break;
        case LADSPA_HINT_DEFAULT_1: v = 1.0f; break;
        case LADSPA_HINT_DEFAULT_100: v = 100.0f; break;
        case LADSPA_HINT_DEFAULT_440: v = 440.0f; break;
        default: break;
        }
        // Rounding comes before the clamp, so the result cannot leave the range. An integer
        // control from 0 to 10 with the low default gets 2.5, rounded to 3; a default of 440 in a
        // range up to 100 ends at 100.
        if (ctl.info.integer) v = std::round(v);
        ctl.info.initial = std::fmin(std::fmax(v, lo), hi);
        ctl.value = ctl.info.initial;
    }
    outputControls_.assign(d_->PortCount, 0.0f);
    // A pin carries one or two channels, one for each audio port. Any other port count leaves 0,
    // which format_ok refuses, so the filter loads but that pin does not connect.
    inChannels = audioIn_.size() <= 2 ? uint16_t(audioIn_.size()) : 0;
    outChannels = audioOut_.size() <= 2 ? uint16_t(audioOut_.size()) : 0;
    // A pin stands for all audio ports of its direction and takes the name of the first. The
    // fallback is used when there is no such port or its name is missing or empty.
    const auto pin_name = [&](const std::vector<unsigned long>& ports, const char16_t* fallback) {
        std::u16string n;
        if (!ports.empty() && d_->PortNames[ports[0]] != nullptr) {
            char16_t w[kMaxPinName + 1];
            wide_from_ansi(w, sizeof w / sizeof w[0], d_->PortNames[ports[0]]);
            n = w;
        }
        return n.empty() ? std::u16string(fallback) : n;
    };
    input_ = new (std::nothrow) InputPin(this, pin_name(audioIn_, u"Input"));
    output_ = new (std::nothrow) OutputPin(this, pin_name(audioOut_, u"Output"));
    if (input_ == nullptr || output_ == nullptr) return kOutOfMemory;
    return kOk;
}

// Leaving Stopped is where the work is done; from Running only the state changes, and the instance
// and buffers stay as they are.
HResult LadspaFilter::Pause()
{
    std::lock_guard<std::recursive_mutex> g(lock);
    if (state == FilterState::Stopped) {
        // With a pin unconnected there is no stream to prepare for, so only the state moves on.
        if (!input_->connected() || !output_->connected()) {
            state = FilterState::Paused;
            return kOk;
        }
        const WaveFormatEx* in = media_type_wave(input_->type());
        const unsigned long rate = in != nullptr ? in->samplesPerSec : 44100;
        // LADSPA fixes the rate when the instance is made, so another rate needs a new instance.
        // At the same rate the old one is kept.
        if (instance_ == nullptr || instanceRate_ != rate) {
            if (instance_ != nullptr) {
                if (active_ && d_->deactivate != nullptr) d_->deactivate(instance_);
                d_->cleanup(instance_);
                // Cleared before instantiate so that, if that fails, neither the destructor nor a
                // later Pause deactivates an instance that is gone.
                active_ = false;
            }
            instance_ = d_->instantiate(d_, rate);
            if (instance_ == nullptr) return kOutOfMemory;
            instanceRate_ = rate;
        }
        // Work buffers for the largest sample the pins will see.
        AllocatorProperties props{};
        if (output_->allocator != nullptr) output_->allocator->GetProperties(&props);
        const size_t inAlign = in != nullptr && in->blockAlign > 0 ? in->blockAlign : 4;
        // Takes the largest of 4096 frames, the input sample size in frames and the output buffer
        // size in frames. The division by 2 assumes the smallest output frame, 16-bit mono, so it
        // never comes out too low: a 32768-byte buffer counts as 16384 frames.
        const size_t frames = std::max<size_t>({4096, input_->type().sampleSize / inAlign, size_t(std::max(props.bufferSize, 0)) / 2});
        if (frames != workFrames_) {
            // This may move the buffer. The plug-in holds no lasting pointers into it, because
            // process connects the audio ports again before each run.
            work_.assign(frames * (audioIn_.size() + audioOut_.size()), 0.0f);
            workFrames_ = frames;
        }
        // Every port must be connected before run is called. Controls are connected here, and
        // audio ports follow in process.
        for (Control& c : controls_) d_->connect_port(instance_, c.port, &c.connected);
        for (unsigned long p = 0; p < d_->PortCount; ++p) {
            const LADSPA_PortDescriptor k = d_->PortDescriptors[p];
            if (LADSPA_IS_PORT_CONTROL(k) && LADSPA_IS_PORT_OUTPUT(k)) d_->connect_port(instance_, p, &outputControls_[p]);
        }
        // A deactivate and activate pair resets the plug-in's inner state, so sound from before
        // the stop does not carry into the new stream. Both functions are optional in LADSPA,
        // hence the null tests.
        if (active_ && d_->deactivate != nullptr) d_->deactivate(instance_);
        if (d_->activate != nullptr) d_->activate(instance_);
        active_ = true;
        if (output_->allocator != nullptr) {
            // If the commit fails, the state is still Stopped and active_ is set, so another Pause
            // starts over properly.
            const HResult r = output_->allocator->Commit();
            if (failed(r)) return r;
        }
    }
    state = FilterState::Paused;
    return kOk;
}

// Converts one input sample to float planes, runs the plug-in and delivers the result, using as
// many output buffers as it takes. An input of 10000 frames with room for 4096 goes out as 4096,
// 4096 and 1808. An empty sample sends nothing and returns kOk.
HResult LadspaFilter::process(IMediaSample* sample)
{
    if (instance_ == nullptr || output_->allocator == nullptr || output_->downstream == nullptr) return kFail;
    const WaveFormatEx* in = media_type_wave(input_->type());
    const WaveFormatEx* out = media_type_wave(output_->type());
    if (in == nullptr || out == nullptr || in->blockAlign == 0 || out->blockAlign == 0) return kFail;
    uint8_t* src = nullptr;
    sample->GetPointer(&src);
    const int32_t length = sample->GetActualDataLength();
    if (src == nullptr || length < 0 || length > sample->GetSize()) return kFail;
    // Bytes beyond the last whole frame are dropped: 10 bytes of 16-bit stereo are 2 frames.
    size_t frames = size_t(length) / in->blockAlign;
    const size_t nin = audioIn_.size(), nout = audioOut_.size();
    // One snapshot for the whole input sample, so its pieces all run with the same settings and
    // the plug-in never sees a value change during run.
    for (Control& c : controls_) c.connected = c.value.load(std::memory_order_relaxed);
    const bool discontinuity = sample->IsDiscontinuity() == kOk;
    size_t at = 0;
    bool first = true;
    while (at < frames) {
        IMediaSample* o = nullptr;
        HResult r = output_->allocator->GetBuffer(&o, nullptr, nullptr, 0);
        if (failed(r)) return r;
        uint8_t* dst = nullptr;
        o->GetPointer(&dst);
        const size_t room = size_t(std::max(o->GetSize(), 0)) / out->blockAlign;
        const size_t piece = std::min({frames - at, room, workFrames_});
        // Without this a buffer too small for one frame would keep the loop going forever with no
        // progress.
        if (piece == 0 || dst == nullptr) {
            o->Release();
            return kFail;
        }
        float* ins = work_.data();
        // Output planes lie behind the input planes, workFrames_ apart whatever the piece length.
        // Input and output never share memory, which plug-ins that cannot work in place need.
        float* outs = work_.data() + nin * workFrames_;
        for (size_t ch = 0; ch < nin; ++ch) {
            float* plane = ins + ch * workFrames_;
            if (in->formatTag == kWaveFormatFloat) {
                for (size_t i = 0; i < piece; ++i)
                    std::memcpy(&plane[i], src + (at + i) * in->blockAlign + ch * 4, 4);
            } else {
                for (size_t i = 0; i < piece; ++i) {
                    int16_t v;
                    // Copied byte by byte, since the data pointer need not be aligned for the
                    // sample type. Dividing by 32768 maps -32768 to -1.0 and 16384 to 0.5.
                    std::memcpy(&v, src + (at + i) * in->blockAlign + ch * 2, 2);
                    plane[i] = float(v) / 32768.0f;
                }
            }
            d_->connect_port(instance_, audioIn_[ch], plane);
        }
        for (size_t ch = 0; ch < nout; ++ch) d_->connect_port(instance_, audioOut_[ch], outs + ch * workFrames_);
        d_->run(instance_, piece);
        for (size_t ch = 0; ch < nout; ++ch) {
            const float* plane = outs + ch * workFrames_;
            if (out->formatTag == kWaveFormatFloat) {
                for (size_t i = 0; i < piece; ++i) std::memcpy(dst + i * out->blockAlign + ch * 4, &plane[i], 4);
            } else {
                for (size_t i = 0; i < piece; ++i) {
                    // The conversion to int16_t needs a value in range, and plug-ins may overshoot
                    // or produce NaN. Non-finite values become silence, and 1.5 becomes 1.0,
                    // written as 32767. Scaling by 32767 keeps +1.0 from overflowing.
                    const float f = std::isfinite(plane[i]) ? std::fmin(std::fmax(plane[i], -1.0f), 1.0f) : 0.0f;
                    const int16_t v = int16_t(std::lrint(f * 32767.0f));
                    std::memcpy(dst + i * out->blockAlign + ch * 2, &v, 2);
                }
            }
        }
        o->SetActualDataLength(int32_t(piece * out->blockAlign));
        // Only the first piece follows the gap in the input; the later ones continue it directly.
        o->SetDiscontinuity(first && discontinuity ? 1 : 0);
        first = false;
        r = output_->downstream->Receive(o);
        o->Release();
        if (failed(r)) return r;
        at += piece;
    }
    return kOk;
}

// Restores the controls from what Save wrote, all or nothing: every value is read and checked
// before the first is set. Values outside the present range are clamped by setControlValue.
HResult LadspaFilter::Load(IStream* stream)
{
    if (stream == nullptr) return kPointer;
    char magic[4];
    uint32_t count = 0, done = 0;
    if (stream->Read(magic, 4, &done) != kOk || done != 4 || std::memcmp(magic, kLadspaPersistMagic, 4) != 0) return kFail;
    // The count must equal the plug-in's own, which rejects data of another layout and bounds the
    // allocation below.
    if (stream->Read(&count, 4, &done) != kOk || done != 4 || count != controls_.size()) return kFail;
    std::vector<float> values(count);
    if (count > 0 && (stream->Read(values.data(), 4 * count, &done) != kOk || done != 4 * count)) return kFail;
    for (float v : values)
        if (!std::isfinite(v)) return kFail;
    for (uint32_t i = 0; i < count; ++i) setControlValue(int(i), values[i]);
    // setControlValue has marked the filter dirty, but it now matches the stored data.
    dirty_ = false;
    return kOk;
}

HResult LadspaFilter::Save(IStream* stream, int32_t clearDirty)
{
    if (stream == nullptr) return kPointer;
    const uint32_t count = uint32_t(controls_.size());
    uint32_t done = 0;
    if (stream->Write(kLadspaPersistMagic, 4, &done) != kOk || stream->Write(&count, 4, &done) != kOk) return kFail;
    for (uint32_t i = 0; i < count; ++i) {
        const float v = controlValue(int(i));
        if (stream->Write(&v, 4, &done) != kOk) return kFail;
    }
    // The flag is cleared only after all writes went through, so a failed save still counts as
    // unsaved.
    if (clearDirty) dirty_ = false;
    return kOk;
}

}  // namespace

// Makes the filter for a registered class id. Since the library and label come from the class's
// own key, one function serves all plug-ins.
HResult create_ladspa_filter(const Guid& clsid, const Guid& iid, void** out)
{
    if (out == nullptr) return kPointer;
    *out = nullptr;
    reg::KeyRef key;
    if (reg::open(reg::classes_root, "CLSID\\" + format_guid(clsid), reg::Access::Read, &key) != Error::Success)
        return kClassNotRegistered;
    const std::string library = read_text(key, kLibraryValue);
    const std::string label = read_text(key, kLabelValue);
    reg::close(key);
    if (library.empty() || label.empty()) return kClassNotRegistered;
    auto* f = new (std::nothrow) LadspaFilter(clsid);
    if (f == nullptr) return kOutOfMemory;
    // This reference keeps the filter alive through load and QueryInterface. The Release below
    // leaves the caller's reference if one was handed out, and otherwise destroys the filter.
    f->AddRef();
    HResult r = f->load(library, label);
    if (succeeded(r)) r = f->QueryInterface(iid, out);
    f->Release();
    return r;
}

int live_ladspa_objects() { return g_live.load(); }

// Position of a value on a slider with kLadspaTrackSteps steps. For a logarithmic range of 20 to
// 20000, a value near 632 lands in the middle. An empty range or non-finite value gives 0, which
// also avoids dividing by zero.
int control_to_track(const ControlInfo& c, float value)
{
    if (!(c.max > c.min) || !std::isfinite(value)) return 0;
    // Raising the value to the minimum first keeps the logarithm defined for zero or negative
    // values.
    double w = c.logarithmic ? (std::log(double(std::fmax(value, c.min))) - std::log(double(c.min))) /
                                   (std::log(double(c.max)) - std::log(double(c.min)))
                             : (double(value) - c.min) / (double(c.max) - c.min);
    w = std::fmin(std::fmax(w, 0.0), 1.0);
    return int(std::lround(w * kLadspaTrackSteps));
}

// The inverse of control_to_track. Positions outside the track are held at its ends.
float track_to_control(const ControlInfo& c, int position)
{
    const double w = std::fmin(std::fmax(double(position) / kLadspaTrackSteps, 0.0), 1.0);
    double v = c.logarithmic ? std::exp(std::log(double(c.min)) * (1 - w) + std::log(double(c.max)) * w)
                             : c.min + (double(c.max) - c.min) * w;
    if (c.integer || c.toggled) v = std::round(v);
    // Clamped after rounding, since rounding can leave the range: with a minimum of 0.4 a rounded
    // 0 goes back to 0.4. The clamp also absorbs small errors from exp and log at the ends.
    return float(std::fmin(std::fmax(v, double(c.min)), double(c.max)));
}

// Toggles switch at 0.5 and integers show no decimals. Others get three significant digits, so
// 0.12345 reads 0.123 and 1234.5 reads 1.23e+03.
std::string control_text(const ControlInfo& c, float value)
{
    char text[32];
    if (c.toggled)
        std::snprintf(text, sizeof text, "%s", value >= 0.5f ? "On" : "Off");
    else if (c.integer)
        std::snprintf(text, sizeof text, "%.0f", double(value));
    else
        std::snprintf(text, sizeof text, "%.3g", double(value));
    return text;
}

}  // namespace plat::filters
