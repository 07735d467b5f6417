#pragma once
// The interfaces of this system's filter runtime: filters, pins, allocators, media samples,
// the filter graph, persistence streams and property pages. Filters are COM objects found by
// class id (platform/com/loader.h); every interface here is an abstract class in the manner of
// platform/com/unknown.h (no virtual destructor, operations in the listed order).
//
// Wide texts are 16-bit units (char16_t), zero-terminated. Times are 100-nanosecond units.
// Every interface id is ours; the class ids of the graph, the mapper, the memory allocator and
// the audio media-type ids keep their classic values.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "platform/com/guid.h"
#include "platform/com/result.h"
#include "platform/com/server_parts.h"
#include "platform/com/unknown.h"

namespace plat::filters {

using com::Guid;
using com::HResult;
using com::IUnknown;
using RefTime = int64_t;

// ---- ids

inline constexpr Guid kClsidFilterGraph{0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr Guid kClsidFilterMapper{0xE436EBB2, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr Guid kClsidMemoryAllocator{0x1E651CC0, 0xB199, 0x11D0, {0x82, 0x12, 0x00, 0xC0, 0x4F, 0xC3, 0x2C, 0x45}};
inline constexpr Guid kMediaTypeAudio{0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr Guid kSubtypePcm{0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr Guid kFormatWaveFormatEx{0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

// Our interface ids: {4C4D0000-xxxx-4655-8000-464C54524953} with the interface's number.
constexpr Guid filter_iid(uint16_t n) { return Guid{0x4C4D0000, n, 0x4655, {0x80, 0x00, 0x46, 0x4C, 0x54, 0x52, 0x49, 0x53}}; }
inline constexpr Guid kIidPersist = filter_iid(1);
inline constexpr Guid kIidMediaFilter = filter_iid(2);
inline constexpr Guid kIidBaseFilter = filter_iid(3);
inline constexpr Guid kIidPin = filter_iid(4);
inline constexpr Guid kIidMemInputPin = filter_iid(5);
inline constexpr Guid kIidEnumPins = filter_iid(6);
inline constexpr Guid kIidEnumMediaTypes = filter_iid(7);
inline constexpr Guid kIidMemAllocator = filter_iid(8);
inline constexpr Guid kIidMediaSample = filter_iid(9);
inline constexpr Guid kIidMediaSample2 = filter_iid(10);
inline constexpr Guid kIidQualityControl = filter_iid(11);
inline constexpr Guid kIidReferenceClock = filter_iid(12);
inline constexpr Guid kIidMediaEventSink = filter_iid(13);
inline constexpr Guid kIidFilterGraph = filter_iid(14);
inline constexpr Guid kIidGraphBuilder = filter_iid(15);
inline constexpr Guid kIidMediaEvent = filter_iid(16);
inline constexpr Guid kIidStream = filter_iid(17);
inline constexpr Guid kIidPersistStream = filter_iid(18);
inline constexpr Guid kIidSpecifyPropertyPages = filter_iid(19);
inline constexpr Guid kIidPropertyPage = filter_iid(20);
inline constexpr Guid kIidFilterMapper = filter_iid(21);
inline constexpr Guid kIidEnumFilters = filter_iid(22);

// ---- result codes of the runtime

inline constexpr HResult kInvalidMediaType = com::hresult(0x80040200);
inline constexpr HResult kEnumOutOfSync = com::hresult(0x80040203);
inline constexpr HResult kAlreadyConnected = com::hresult(0x80040204);
inline constexpr HResult kNoAcceptableTypes = com::hresult(0x80040207);
inline constexpr HResult kInvalidDirection = com::hresult(0x80040208);
inline constexpr HResult kNotConnected = com::hresult(0x80040209);
inline constexpr HResult kNoAllocator = com::hresult(0x8004020A);
inline constexpr HResult kRuntimeError = com::hresult(0x8004020B);
inline constexpr HResult kBufferOverflow = com::hresult(0x8004020D);
inline constexpr HResult kBadAlign = com::hresult(0x8004020E);
inline constexpr HResult kAlreadyCommitted = com::hresult(0x8004020F);
inline constexpr HResult kBuffersOutstanding = com::hresult(0x80040210);
inline constexpr HResult kNotCommitted = com::hresult(0x80040211);
inline constexpr HResult kSizeNotSet = com::hresult(0x80040212);
inline constexpr HResult kNoClock = com::hresult(0x80040213);
inline constexpr HResult kNotFound = com::hresult(0x80040216);
inline constexpr HResult kNotStopped = com::hresult(0x80040224);
inline constexpr HResult kWrongState = com::hresult(0x80040227);
inline constexpr HResult kTypeNotAccepted = com::hresult(0x8004022A);
inline constexpr HResult kTimeout = com::hresult(0x8004022E);
inline constexpr HResult kSampleTimeNotSet = com::hresult(0x80040249);
inline constexpr HResult kMediaTimeNotSet = com::hresult(0x80040251);
inline constexpr HResult kNoMoreItems = com::hresult(0x00040103);
inline constexpr HResult kEstimated = com::hresult(0x00040270);

// Event codes the graph receives.
inline constexpr int32_t kEventComplete = 1;
inline constexpr int32_t kEventErrorAbort = 3;

// ---- records

// A media type. A new record is all zero but fixedSizeSamples 1 and sampleSize 1; the format
// block is owned by the record (media_type_* below copy and free it).
struct MediaType {
    Guid majortype;
    Guid subtype;
    int32_t fixedSizeSamples = 1;
    int32_t temporalCompression = 0;
    uint32_t sampleSize = 1;
    Guid formattype;
    IUnknown* unk = nullptr;
    uint32_t formatSize = 0;
    uint8_t* format = nullptr;
};

#pragma pack(push, 2)
struct WaveFormatEx {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WaveFormatEx) == 18);
inline constexpr uint16_t kWaveFormatPcm = 1;
inline constexpr uint16_t kWaveFormatFloat = 3;

// Deep copy (format block and IUnknown reference duplicated); false when out of memory
// (`to` then zeroed).
bool media_type_copy(MediaType* to, const MediaType& from);
// Releases the format block and the IUnknown; the record keeps its other fields.
void media_type_free(MediaType* type);
// A record made with new (media_type_copy of `from`) and one freed with delete, for
// enumerators that hand out separately allocated records.
MediaType* media_type_new(const MediaType& from);
void media_type_delete(MediaType* type);
// Same majortype, subtype, format type and format bytes.
bool media_type_equal(const MediaType& a, const MediaType& b);
// The WAVEFORMATEX of a type whose format block is one, else null.
const WaveFormatEx* media_type_wave(const MediaType& type);
// An audio type around a WAVEFORMATEX (cbSize 0, 18 format bytes); sample size given.
bool media_type_audio(MediaType* out, uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t sampleSize);
// Bytes per sample of a bit count: 8 -> 1, 16 -> 2, 24 and 32 -> 4, anything else 2.
int wave_bytes_per_sample(int bits);
// Block align and average bytes from tag, channels, rate and bits.
WaveFormatEx wave_format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits);

enum class FilterState : int32_t { Stopped = 0, Paused = 1, Running = 2 };
enum class PinDirection : int32_t { Input = 0, Output = 1 };

struct IFilterGraph;
struct IBaseFilter;

struct FilterInfo {
    char16_t name[128];
    IFilterGraph* graph;  // with a reference, or null
};

struct PinInfo {
    IBaseFilter* filter;  // with a reference
    PinDirection dir;
    char16_t name[128];
};

struct AllocatorProperties {
    int32_t buffers = 0;
    int32_t bufferSize = 0;
    int32_t align = 0;
    int32_t prefix = 0;
};

// The property record of IMediaSample2 (48 bytes on the classic 32-bit layout; here with
// natural pointers, the sizes compared are ours: kSampleProps* below).
struct SampleProperties {
    uint32_t size;
    uint32_t typeSpecificFlags;
    uint32_t sampleFlags;
    int32_t actualLength;
    RefTime start;
    RefTime stop;
    uint32_t streamId;
    MediaType* mediaType;
    uint8_t* buffer;
    int32_t bufferSize;
};
inline constexpr uint32_t kSamplePropsFlagsEnd = offsetof(SampleProperties, actualLength);     // flags present
inline constexpr uint32_t kSamplePropsStopEnd = offsetof(SampleProperties, streamId);          // start and stop present
inline constexpr uint32_t kSamplePropsBufferEnd = offsetof(SampleProperties, buffer) + sizeof(uint8_t*);  // buffer pointer present
inline constexpr uint32_t kSamplePropsSize = offsetof(SampleProperties, bufferSize) + sizeof(int32_t);    // all present

// Sample flags.
inline constexpr uint32_t kSampleSyncPoint = 0x1;
inline constexpr uint32_t kSamplePreroll = 0x2;
inline constexpr uint32_t kSampleDiscontinuity = 0x4;
inline constexpr uint32_t kSampleTypeChanged = 0x8;
inline constexpr uint32_t kSampleTimeValid = 0x10;
inline constexpr uint32_t kSampleMediaTimeValid = 0x20;
inline constexpr uint32_t kSampleStopValid = 0x100;
inline constexpr uint32_t kSampleKnownFlags = 0x13F;
// GetBuffer flag: do not wait for a free sample.
inline constexpr uint32_t kGetBufferNoWait = 4;

struct Quality {
    int32_t type;
    int32_t proportion;
    RefTime late;
    RefTime timestamp;
};

struct PageInfo {
    uint32_t size;
    char16_t* title;   // allocated by the page (free with page_text_free)
    int32_t width, height;
    char16_t* docString;
    char16_t* helpFile;
    uint32_t helpContext;
};

struct GuidArray {
    uint32_t count;
    Guid* ids;  // allocated with guid_array_alloc, freed by the receiver with guid_array_free
};
Guid* guid_array_alloc(uint32_t count);
void guid_array_free(Guid* ids);
char16_t* page_text_alloc(const char* text);
void page_text_free(char16_t* text);

// ---- interfaces

struct IReferenceClock : IUnknown {
    virtual HResult GetTime(RefTime* time) = 0;
protected:
    ~IReferenceClock() = default;
};

struct IMediaEventSink : IUnknown {
    virtual HResult Notify(int32_t code, intptr_t param1, intptr_t param2) = 0;
protected:
    ~IMediaEventSink() = default;
};

struct IPersist : IUnknown {
    virtual HResult GetClassID(Guid* id) = 0;
protected:
    ~IPersist() = default;
};

struct IMediaFilter : IPersist {
    virtual HResult Stop() = 0;
    virtual HResult Pause() = 0;
    virtual HResult Run(RefTime start) = 0;
    virtual HResult GetState(uint32_t timeoutMs, FilterState* state) = 0;
    virtual HResult SetSyncSource(IReferenceClock* clock) = 0;
    virtual HResult GetSyncSource(IReferenceClock** clock) = 0;
protected:
    ~IMediaFilter() = default;
};

struct IPin;
struct IEnumPins;
struct IEnumMediaTypes;

struct IBaseFilter : IMediaFilter {
    virtual HResult EnumPins(IEnumPins** out) = 0;
    virtual HResult FindPin(const char16_t* id, IPin** out) = 0;
    virtual HResult QueryFilterInfo(FilterInfo* info) = 0;
    virtual HResult JoinFilterGraph(IFilterGraph* graph, const char16_t* name) = 0;
    virtual HResult QueryVendorInfo(char16_t** info) = 0;
protected:
    ~IBaseFilter() = default;
};

struct IPin : IUnknown {
    virtual HResult Connect(IPin* receiver, const MediaType* type) = 0;
    virtual HResult ReceiveConnection(IPin* connector, const MediaType* type) = 0;
    virtual HResult Disconnect() = 0;
    virtual HResult ConnectedTo(IPin** out) = 0;
    virtual HResult ConnectionMediaType(MediaType* out) = 0;
    virtual HResult QueryPinInfo(PinInfo* info) = 0;
    virtual HResult QueryDirection(PinDirection* dir) = 0;
    virtual HResult QueryId(char16_t** id) = 0;   // free with page_text_free
    virtual HResult QueryAccept(const MediaType* type) = 0;
    virtual HResult EnumMediaTypes(IEnumMediaTypes** out) = 0;
    virtual HResult QueryInternalConnections(IPin** pins, uint32_t* count) = 0;
    virtual HResult EndOfStream() = 0;
    virtual HResult BeginFlush() = 0;
    virtual HResult EndFlush() = 0;
    virtual HResult NewSegment(RefTime start, RefTime stop, double rate) = 0;
protected:
    ~IPin() = default;
};

struct IEnumPins : IUnknown {
    virtual HResult Next(uint32_t count, IPin** pins, uint32_t* fetched) = 0;
    virtual HResult Skip(uint32_t count) = 0;
    virtual HResult Reset() = 0;
    virtual HResult Clone(IEnumPins** out) = 0;
protected:
    ~IEnumPins() = default;
};

struct IEnumMediaTypes : IUnknown {
    // Each record handed out is separately allocated (media_type_delete frees it).
    virtual HResult Next(uint32_t count, MediaType** types, uint32_t* fetched) = 0;
    virtual HResult Skip(uint32_t count) = 0;
    virtual HResult Reset() = 0;
    virtual HResult Clone(IEnumMediaTypes** out) = 0;
protected:
    ~IEnumMediaTypes() = default;
};

struct IMediaSample : IUnknown {
    virtual HResult GetPointer(uint8_t** buffer) = 0;
    virtual int32_t GetSize() = 0;
    virtual HResult GetTime(RefTime* start, RefTime* stop) = 0;
    virtual HResult SetTime(const RefTime* start, const RefTime* stop) = 0;
    virtual HResult IsSyncPoint() = 0;
    virtual HResult SetSyncPoint(int32_t on) = 0;
    virtual HResult IsPreroll() = 0;
    virtual HResult SetPreroll(int32_t on) = 0;
    virtual int32_t GetActualDataLength() = 0;
    virtual HResult SetActualDataLength(int32_t length) = 0;
    virtual HResult GetMediaType(MediaType** type) = 0;   // media_type_delete frees it
    virtual HResult SetMediaType(const MediaType* type) = 0;
    virtual HResult IsDiscontinuity() = 0;
    virtual HResult SetDiscontinuity(int32_t on) = 0;
    virtual HResult GetMediaTime(int64_t* start, int64_t* end) = 0;
    virtual HResult SetMediaTime(const int64_t* start, const int64_t* end) = 0;
protected:
    ~IMediaSample() = default;
};

struct IMediaSample2 : IMediaSample {
    virtual HResult GetProperties(uint32_t size, uint8_t* record) = 0;
    virtual HResult SetProperties(uint32_t size, const uint8_t* record) = 0;
protected:
    ~IMediaSample2() = default;
};

struct IMemAllocator : IUnknown {
    virtual HResult SetProperties(const AllocatorProperties* wanted, AllocatorProperties* actual) = 0;
    virtual HResult GetProperties(AllocatorProperties* props) = 0;
    virtual HResult Commit() = 0;
    virtual HResult Decommit() = 0;
    virtual HResult GetBuffer(IMediaSample** out, RefTime* start, RefTime* stop, uint32_t flags) = 0;
    virtual HResult ReleaseBuffer(IMediaSample* sample) = 0;
protected:
    ~IMemAllocator() = default;
};

struct IMemInputPin : IUnknown {
    virtual HResult GetAllocator(IMemAllocator** out) = 0;
    virtual HResult NotifyAllocator(IMemAllocator* allocator, int32_t readOnly) = 0;
    virtual HResult GetAllocatorRequirements(AllocatorProperties* props) = 0;
    virtual HResult Receive(IMediaSample* sample) = 0;
    virtual HResult ReceiveMultiple(IMediaSample** samples, int32_t count, int32_t* processed) = 0;
    virtual HResult ReceiveCanBlock() = 0;
protected:
    ~IMemInputPin() = default;
};

struct IQualityControl : IUnknown {
    virtual HResult Notify(IBaseFilter* self, Quality q) = 0;
    virtual HResult SetSink(IQualityControl* sink) = 0;
protected:
    ~IQualityControl() = default;
};

struct IEnumFilters : IUnknown {
    virtual HResult Next(uint32_t count, IBaseFilter** filters, uint32_t* fetched) = 0;
    virtual HResult Skip(uint32_t count) = 0;
    virtual HResult Reset() = 0;
    virtual HResult Clone(IEnumFilters** out) = 0;
protected:
    ~IEnumFilters() = default;
};

struct IFilterGraph : IUnknown {
    // The graph keeps a reference; a null or taken name gets one of the graph's own.
    virtual HResult AddFilter(IBaseFilter* filter, const char16_t* name) = 0;
    virtual HResult RemoveFilter(IBaseFilter* filter) = 0;
    virtual HResult EnumFilters(IEnumFilters** out) = 0;
    virtual HResult FindFilterByName(const char16_t* name, IBaseFilter** out) = 0;
    virtual HResult ConnectDirect(IPin* out, IPin* in, const MediaType* type) = 0;
    // Disconnects the pin and its peer and connects them again (with no type given).
    virtual HResult Reconnect(IPin* pin) = 0;
    virtual HResult Disconnect(IPin* pin) = 0;
    virtual HResult SetDefaultSyncSource() = 0;
protected:
    ~IFilterGraph() = default;
};

struct IGraphBuilder : IFilterGraph {
    // Joins an output pin to an input pin by media-type agreement: no converting filter is
    // placed between them.
    virtual HResult Connect(IPin* out, IPin* in) = 0;
    // Builds the graph that plays a file: its first picture stream is decoded, its sound is
    // never rendered (a file without picture answers VFW_S_VIDEO_NOT_RENDERED, 0x00040257).
    virtual HResult RenderFile(const char16_t* file, const char16_t* playList) = 0;
protected:
    ~IGraphBuilder() = default;
};

struct IMediaEvent : IUnknown {
    // The oldest event not yet taken; kTimeout (code 0) when there is none.
    virtual HResult GetEvent(int32_t* code, intptr_t* param1, intptr_t* param2, int32_t timeoutMs) = 0;
protected:
    ~IMediaEvent() = default;
};

inline constexpr int32_t kStreamSeekSet = 0;
inline constexpr int32_t kStreamSeekCur = 1;
inline constexpr int32_t kStreamSeekEnd = 2;

struct IStream : IUnknown {
    virtual HResult Read(void* data, uint32_t size, uint32_t* done) = 0;
    virtual HResult Write(const void* data, uint32_t size, uint32_t* done) = 0;
    virtual HResult Seek(int64_t offset, int32_t origin, uint64_t* position) = 0;
    virtual HResult SetSize(uint64_t size) = 0;
    virtual HResult Commit(uint32_t flags) = 0;
    virtual HResult Revert() = 0;
    virtual HResult Clone(IStream** out) = 0;
protected:
    ~IStream() = default;
};

struct IPersistStream : IPersist {
    virtual HResult IsDirty() = 0;
    virtual HResult Load(IStream* stream) = 0;
    virtual HResult Save(IStream* stream, int32_t clearDirty) = 0;
    virtual HResult GetSizeMax(uint64_t* size) = 0;
protected:
    ~IPersistStream() = default;
};

struct ISpecifyPropertyPages : IUnknown {
    virtual HResult GetPages(GuidArray* pages) = 0;
protected:
    ~ISpecifyPropertyPages() = default;
};

struct PageRect {
    int32_t left, top, right, bottom;
};

// Show commands of a page.
inline constexpr int32_t kShowHide = 0;
inline constexpr int32_t kShowNormal = 1;

struct IPropertyPage : IUnknown {
    virtual HResult SetPageSite(IUnknown* site) = 0;
    // `parent` is a window id (plat::win::WinId's value).
    virtual HResult Activate(uint32_t parent, const PageRect* rect, int32_t modal) = 0;
    virtual HResult Deactivate() = 0;
    virtual HResult GetPageInfo(PageInfo* info) = 0;
    virtual HResult SetObjects(uint32_t count, IUnknown** objects) = 0;
    virtual HResult Show(int32_t command) = 0;
    virtual HResult Move(const PageRect* rect) = 0;
    virtual HResult IsPageDirty() = 0;
    virtual HResult Apply() = 0;
protected:
    ~IPropertyPage() = default;
};

// Pin registration record of the mapper.
struct IFilterMapper : IUnknown {
    virtual HResult RegisterFilter(const Guid& clsid, const char16_t* name, uint32_t merit) = 0;
    virtual HResult RegisterPin(const Guid& filter, const char16_t* name, int32_t rendered, int32_t output,
                                int32_t zero, int32_t many, const Guid& connectsToFilter, const char16_t* connectsToPin) = 0;
    virtual HResult RegisterPinType(const Guid& filter, const char16_t* pin, const Guid& major, const Guid& sub) = 0;
    virtual HResult UnregisterFilter(const Guid& filter) = 0;
protected:
    ~IFilterMapper() = default;
};

// ---- the parts of the runtime's objects

// A COM object of the runtime over its interfaces: the reference count (0 when made; the last
// Release deletes the object) and QueryInterface over the object's own answer for an id
// (interface_of: the interface pointer, or null when the object has none).
template <class... Interfaces>
class ComObject : public Interfaces... {
public:
    HResult QueryInterface(const Guid& iid, void** out) override
    {
        if (out == nullptr) return com::kPointer;
        *out = interface_of(iid);
        if (*out == nullptr) return com::kNoInterface;
        AddRef();
        return com::kOk;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override
    {
        const uint32_t n = --refs_;
        if (n == 0) delete this;
        return n;
    }

protected:
    ComObject() = default;
    virtual ~ComObject() = default;
    virtual void* interface_of(const Guid& iid) = 0;

private:
    std::atomic<uint32_t> refs_{0};
};

// An enumerator that walks a source with a cursor: Next takes the items from the cursor on,
// Skip moves it (S_FALSE once past the end), Reset puts it back to the start and Clone copies
// the source and the cursor. The source is copyable and answers its size() and take(place,
// item), which fills the item (with a reference for the caller) or answers false.
template <class Interface, const Guid& kIid, class Source>
class CursorEnumerator final : public ComObject<Interface> {
public:
    using Item = typename Source::Item;
    CursorEnumerator(Source source, size_t at) : source_(std::move(source)), at_(at) {}

    HResult Next(uint32_t count, Item* items, uint32_t* fetched) override
    {
        return com::enum_next(count, items, fetched, [this](Item& item) {
            if (at_ >= source_.size() || !source_.take(at_, item)) return false;
            ++at_;
            return true;
        });
    }
    HResult Skip(uint32_t count) override
    {
        at_ += count;
        return at_ <= source_.size() ? com::kOk : com::kFalse;
    }
    HResult Reset() override
    {
        at_ = 0;
        return com::kOk;
    }
    HResult Clone(Interface** out) override
    {
        if (out == nullptr) return com::kPointer;
        auto* copy = new (std::nothrow) CursorEnumerator(source_, at_);
        *out = copy;
        if (copy == nullptr) return com::kOutOfMemory;
        copy->AddRef();
        return com::kOk;
    }

private:
    void* interface_of(const Guid& iid) override
    {
        return iid == com::kIidUnknown || iid == kIid ? static_cast<Interface*>(this) : nullptr;
    }
    Source source_;
    size_t at_;
};

// ---- wide texts

size_t wide_length(const char16_t* text);
// Copies at most `room` - 1 units and a terminator.
void wide_copy(char16_t* to, size_t room, const char16_t* from);
// Latin-1 / ASCII bytes to units and back (units above 0xFF become '?').
void wide_from_ansi(char16_t* to, size_t room, const char* from);
void wide_to_ansi(char* to, size_t room, const char16_t* from);

}  // namespace plat::filters
