/*
 * Implements the graph object behind create_filter_graph. It keeps a list of uniquely named
 * filters, connects their pins on request, and passes playback, position, sound and window calls
 * on to a single VideoRendering member. Events enter through Notify and leave through GetEvent,
 * first in, first out. The filter list and the event queue have a lock each, so posting an event
 * never waits for work on the list. Each listed filter is held by one reference, from AddFilter
 * until RemoveFilter or the graph's end.
 */
#include "platform/media/filters/filter_graph.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/com/server_parts.h"
#include "platform/media/video/video_graph.h"

namespace plat::filters {

using namespace com;

namespace {

// Raised and lowered by the graph's constructor and destructor, which may run on different
// threads.
std::atomic<int> g_graphs{0};

// The pointer stands for one counted reference held by the graph; the name is the one given to the
// filter when it joined, unique in the list.
struct Entry {
    IBaseFilter* filter;
    std::u16string name;
};

class FilterGraph;

// The graph's filters as they stood when asked for, each with a reference of its own.
struct FilterList {
    using Item = IBaseFilter*;
    // The pointers must still be alive here, so the caller holds the graph's lock while it builds
    // the list.
    explicit FilterList(std::vector<IBaseFilter*> list) : filters(std::move(list))
    {
        for (IBaseFilter* f : filters) f->AddRef();
    }
    // Goes through the other constructor so that the copy takes references of its own; a plain
    // copy of the pointers would release each filter twice.
    FilterList(const FilterList& other) : FilterList(other.filters) {}
    FilterList& operator=(const FilterList&) = delete;
    ~FilterList()
    {
        for (IBaseFilter* f : filters) f->Release();
    }
    size_t size() const { return filters.size(); }
    // The index must be below size(), as it is not tested. The caller receives a reference of its
    // own.
    bool take(size_t at, IBaseFilter*& out) const
    {
        out = filters[at];
        out->AddRef();
        return true;
    }
    std::vector<IBaseFilter*> filters;
};
using FilterEnum = CursorEnumerator<IEnumFilters, kIidEnumFilters, FilterList>;

namespace v = plat::video;

class FilterGraph final
    : public ComObject<IGraphBuilder, IMediaEventSink, v::IMediaEventEx, IMediaFilter, v::IMediaControl,
                       v::IMediaPosition, v::IBasicVideo, v::IBasicAudio, v::IVideoWindow> {
public:
    FilterGraph()
    {
        ++g_graphs;
        // Ties the two together: video_ gets this object as its events target, and Notify calls
        // video_ in turn.
        video_.events = this;
    }
    ~FilterGraph()
    {
        // Filters leave the graph with it.
        for (Entry& e : filters_) {
            // The filter is told while the graph's reference still keeps it alive. A filter must
            // not hold a counted reference to its graph, or the count would never reach zero and
            // this would never run.
            e.filter->JoinFilterGraph(nullptr, nullptr);
            e.filter->Release();
        }
        --g_graphs;
    }

    // Each cast picks the base whose function table the caller expects; the bare object address
    // would be wrong for most of them. IUnknown is always answered with the IGraphBuilder base,
    // since COM compares that pointer to tell objects apart.
    void* interface_of(const Guid& iid) override
    {
        if (iid == kIidUnknown || iid == kIidGraphBuilder || iid == kIidFilterGraph) return static_cast<IGraphBuilder*>(this);
        if (iid == kIidMediaEventSink) return static_cast<IMediaEventSink*>(this);
        if (iid == kIidMediaEvent || iid == v::kIidMediaEventEx) return static_cast<v::IMediaEventEx*>(this);
        if (iid == kIidMediaFilter || iid == kIidPersist) return static_cast<IMediaFilter*>(this);
        if (iid == v::kIidMediaControl) return static_cast<v::IMediaControl*>(this);
        if (iid == v::kIidMediaPosition) return static_cast<v::IMediaPosition*>(this);
        if (iid == v::kIidBasicVideo) return static_cast<v::IBasicVideo*>(this);
        if (iid == v::kIidBasicAudio) return static_cast<v::IBasicAudio*>(this);
        if (iid == v::kIidVideoWindow) return static_cast<v::IVideoWindow*>(this);
        return nullptr;
    }

    // Adds a filter once, under a name no other filter has. A taken name gets a number from 2 on:
    // a second "Decoder" becomes "Decoder 2", a third "Decoder 3". A null or empty name becomes
    // "Filter 1", "Filter 2" and so on.
    HResult AddFilter(IBaseFilter* filter, const char16_t* name) override
    {
        if (filter == nullptr) return kPointer;
        std::lock_guard<std::recursive_mutex> g(mutex_);
        for (const Entry& e : filters_)
            if (e.filter == filter) return kInvalidArg;
        std::u16string given = name != nullptr ? std::u16string(name) : std::u16string();
        HResult answer = kOk;
        if (given.empty() || find(given) != nullptr) {
            if (!given.empty()) answer = kDuplicateName;
            const std::u16string base = given.empty() ? std::u16string(u"Filter") : given;
            // Ends because the list is finite, so some number is still free.
            for (int n = given.empty() ? 1 : 2;; ++n) {
                std::u16string candidate = base;
                for (char c : " " + std::to_string(n)) candidate.push_back(char16_t(c));
                if (find(candidate) == nullptr) {
                    given = candidate;
                    break;
                }
            }
        }
        // The filter is asked before anything is stored, so a refusal leaves the graph as it was.
        // It is not in the list yet if it looks itself up during this call.
        const HResult r = filter->JoinFilterGraph(this, given.c_str());
        if (failed(r)) return r;
        filter->AddRef();
        filters_.push_back({filter, given});
        return answer;
    }

    HResult RemoveFilter(IBaseFilter* filter) override
    {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        for (size_t i = 0; i < filters_.size(); ++i) {
            if (filters_[i].filter != filter) continue;
            // Taken out of the list before it is told to leave, so a call back into the graph no
            // longer finds it. The graph's reference is dropped last, which keeps the pointer
            // valid until then.
            filters_.erase(filters_.begin() + long(i));
            filter->JoinFilterGraph(nullptr, nullptr);
            filter->Release();
            return kOk;
        }
        return kNotFound;
    }

    HResult EnumFilters(IEnumFilters** out) override
    {
        if (out == nullptr) return kPointer;
        // Held until the list has its own references, so no filter can be removed and freed in
        // between. Later changes to the graph do not show in the enumerator.
        std::lock_guard<std::recursive_mutex> g(mutex_);
        std::vector<IBaseFilter*> list;
        for (const Entry& e : filters_) list.push_back(e.filter);
        *out = new (std::nothrow) FilterEnum(FilterList(std::move(list)), 0);
        if (*out == nullptr) return kOutOfMemory;
        (*out)->AddRef();
        return kOk;
    }

    HResult FindFilterByName(const char16_t* name, IBaseFilter** out) override
    {
        if (out == nullptr || name == nullptr) return kPointer;
        std::lock_guard<std::recursive_mutex> g(mutex_);
        *out = find(name);
        // A miss leaves null in the caller's pointer. Names are compared exactly, including upper
        // and lower case.
        if (*out == nullptr) return kNotFound;
        (*out)->AddRef();
        return kOk;
    }

    HResult ConnectDirect(IPin* out, IPin* in, const MediaType* type) override
    {
        if (out == nullptr || in == nullptr) return kPointer;
        PinDirection d;
        out->QueryDirection(&d);
        if (d != PinDirection::Output) return kInvalidDirection;
        in->QueryDirection(&d);
        if (d != PinDirection::Input) return kInvalidDirection;
        // inGraph locks for itself and lets go again, so the graph's lock is not held while the
        // pins negotiate.
        if (!inGraph(out) || !inGraph(in)) return kNotFound;
        return out->Connect(in, type);
    }

    HResult Connect(IPin* out, IPin* in) override { return ConnectDirect(out, in, nullptr); }

    HResult Reconnect(IPin* pin) override
    {
        if (pin == nullptr) return kPointer;
        IPin* peer = nullptr;
        if (pin->ConnectedTo(&peer) != kOk || peer == nullptr) return kNotConnected;
        PinDirection d;
        pin->QueryDirection(&d);
        // The caller may pass either end; sorted here, because the connection is made from the
        // output pin.
        IPin* out = d == PinDirection::Output ? pin : peer;
        IPin* in = d == PinDirection::Output ? peer : pin;
        // Both ends must be let go before they can be joined anew, as each pin keeps its own side
        // of the connection. The first step that fails stops the rest.
        HResult r = in->Disconnect();
        if (succeeded(r)) r = out->Disconnect();
        if (succeeded(r)) r = out->Connect(in, nullptr);
        // ConnectedTo handed over a reference; it is returned only after the last use of the peer.
        peer->Release();
        // The old connection may be gone by now, so the failure is also put in the event queue.
        if (failed(r)) Notify(kEventErrorAbort, r, 0);
        return r;
    }

    HResult Disconnect(IPin* pin) override { return pin == nullptr ? kPointer : pin->Disconnect(); }
    // Accepted without picking a clock; the one in use stays.
    HResult SetDefaultSyncSource() override { return kOk; }

    HResult Notify(int32_t code, intptr_t p1, intptr_t p2) override
    {
        {
            std::lock_guard<std::mutex> g(events_mutex_);
            // When 256 events are waiting a new one is dropped and the older ones stay; the caller
            // gets kOk in either case.
            if (events_.size() < kMaxEvents) events_.push_back({code, p1, p2});
        }
        // Called after the block above has released the queue's lock. That lock is not recursive,
        // so code that reads events from within this call would otherwise deadlock.
        video_.notified();
        return kOk;
    }

    // ---- a video file

    HResult RenderFile(const char16_t* file, const char16_t*) override { return video_.renderFile(file); }
    HResult SetNotifyWindow(uint32_t window, uint32_t message, intptr_t instance) override
    {
        video_.setNotifyWindow(window, message, instance);
        return kOk;
    }
    HResult FreeEventParams(int32_t, intptr_t, intptr_t) override { return kOk; }   // events carry no memory

    HResult GetClassID(Guid* id) override
    {
        if (id == nullptr) return kPointer;
        *id = kClsidFilterGraph;
        return kOk;
    }
    HResult Run() override { return video_.run(); }
    // The start time is not used; both forms start at once.
    HResult Run(RefTime) override { return video_.run(); }
    HResult Pause() override { return video_.pause(); }
    HResult Stop() override { return video_.stop(); }
    HResult StopWhenReady() override
    {
        // The frame at the position is shown on the next paint: the pause is complete at once.
        const HResult r = video_.pause();
        return succeeded(r) ? video_.stop() : r;
    }
    // The timeout is not used: the present state is answered without waiting.
    HResult GetState(uint32_t, FilterState* state) override
    {
        if (state == nullptr) return kPointer;
        *state = video_.state();
        return kOk;
    }
    HResult SetSyncSource(IReferenceClock* clock) override { return video_.setClock(clock); }
    HResult GetSyncSource(IReferenceClock** clock) override
    {
        if (clock == nullptr) return kPointer;
        *clock = video_.clock();
        (*clock)->AddRef();
        return kOk;
    }

    HResult get_Duration(double* seconds) override
    {
        if (seconds == nullptr) return kPointer;
        if (!video_.rendered()) return v::kNoVideo;
        *seconds = double(video_.duration()) / double(v::VideoFile::kUnitsPerSecond);
        return kOk;
    }
    HResult put_CurrentPosition(double seconds) override
    {
        if (!video_.rendered()) return v::kNoVideo;
        // Tested before the clamp, which would let a NaN through to llround, where it has no
        // defined result.
        if (!std::isfinite(seconds)) return kInvalidArg;
        const double units = std::clamp(seconds, -1e6, 1e6) * double(v::VideoFile::kUnitsPerSecond);
        video_.setPosition(RefTime(std::llround(units)));
        return kOk;
    }
    HResult get_CurrentPosition(double* seconds) override
    {
        if (seconds == nullptr) return kPointer;
        if (!video_.rendered()) return v::kNoVideo;
        *seconds = double(video_.streamTime()) / double(v::VideoFile::kUnitsPerSecond);
        return kOk;
    }
    HResult GetVideoSize(int32_t* width, int32_t* height) override
    {
        if (width == nullptr || height == nullptr) return kPointer;
        // Must come before file(), whose result is used below without a null test.
        if (!video_.rendered()) return v::kNoVideo;
        *width = video_.file()->width();
        *height = video_.file()->height();
        return kOk;
    }
    HResult put_Volume(int32_t volume) override
    {
        // Both ends of the range are allowed; a value outside it leaves the kept volume unchanged.
        if (volume < -10000 || volume > 0) return kInvalidArg;
        video_.volume = volume;   // the sound is never rendered: only kept
        return kOk;
    }
    HResult get_Volume(int32_t* volume) override
    {
        if (volume == nullptr) return kPointer;
        *volume = video_.volume;
        return kOk;
    }
    HResult put_Owner(uint32_t owner) override { return video_.setOwner(owner); }
    HResult get_Owner(uint32_t* owner) override
    {
        if (owner == nullptr) return kPointer;
        *owner = video_.owner();
        return kOk;
    }
    HResult put_WindowStyle(uint32_t style) override { return video_.setStyle(style); }
    HResult put_MessageDrain(uint32_t drain) override
    {
        video_.setDrain(drain);
        return kOk;
    }
    HResult SetWindowPosition(int32_t left, int32_t top, int32_t width, int32_t height) override
    {
        return video_.setPosition(left, top, width, height);
    }
    HResult put_Visible(int32_t visible) override { return video_.setVisible(visible != 0); }
    // Answers -1 for true, as Automation does, while put_Visible takes any value but zero as true.
    HResult get_Visible(int32_t* visible) override
    {
        if (visible == nullptr) return kPointer;
        *visible = video_.visible() ? -1 : 0;
        return kOk;
    }

    // Never waits, whatever the timeout: an empty queue gives kTimeout at once, with all three
    // results set to zero.
    HResult GetEvent(int32_t* code, intptr_t* p1, intptr_t* p2, int32_t) override
    {
        if (code == nullptr || p1 == nullptr || p2 == nullptr) return kPointer;
        std::lock_guard<std::mutex> g(events_mutex_);
        if (events_.empty()) {
            *code = 0;
            *p1 = *p2 = 0;
            return kTimeout;
        }
        *code = events_.front().code;
        *p1 = events_.front().p1;
        *p2 = events_.front().p2;
        events_.pop_front();
        return kOk;
    }

private:
    // The top bit is clear, so this counts as a success: the filter was added, only under another
    // name.
    static constexpr HResult kDuplicateName = hresult(0x0004022D);
    static constexpr size_t kMaxEvents = 256;
    struct Event {
        int32_t code;
        intptr_t p1, p2;
    };
    // The caller holds mutex_. The pointer comes without a reference, so it is good only under
    // that lock unless the caller adds one.
    IBaseFilter* find(const std::u16string& name)
    {
        for (const Entry& e : filters_)
            if (e.name == name) return e.filter;
        return nullptr;
    }
    bool inGraph(IPin* pin)
    {
        PinInfo info{};
        // A successful query hands over a reference to the pin's filter, which is why it is
        // released below whether or not the filter was found.
        if (failed(pin->QueryPinInfo(&info)) || info.filter == nullptr) return false;
        std::lock_guard<std::recursive_mutex> g(mutex_);
        bool found = false;
        for (const Entry& e : filters_) found = found || e.filter == info.filter;
        info.filter->Release();
        return found;
    }
    // Recursive because filters are called while it is held, in JoinFilterGraph, and may call the
    // graph back on the same thread.
    std::recursive_mutex mutex_;
    std::vector<Entry> filters_;
    std::mutex events_mutex_;
    std::deque<Event> events_;
    v::VideoRendering video_;
};

}  // namespace

HResult create_filter_graph(const Guid& iid, void** out)
{
    if (out == nullptr) return kPointer;
    auto* g = new (std::nothrow) FilterGraph;
    if (g == nullptr) {
        *out = nullptr;
        return kOutOfMemory;
    }
    // A new object starts without references. This one keeps it alive during the query; the
    // Release after it leaves the caller's reference alone, or destroys the graph when the
    // interface is unknown.
    g->AddRef();
    const HResult r = g->QueryInterface(iid, out);
    g->Release();
    return r;
}

// True only for the moment it is read; another thread may create or release a graph right after.
int live_filter_graphs() { return g_graphs.load(); }

}  // namespace plat::filters
