// The filter runtime: the graph manager and the LADSPA filter (cmt's and ladspa-sdk's).

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/media/filters/filter_graph.h"
#include "platform/media/filters/ladspa_bridge.h"
#include "platform/media/filters/ladspa_filter.h"
#include "platform/registry/registry.h"

using namespace plat::filters;
using namespace plat::com;

namespace {

// A stream over a vector, for Save and Load.
class VectorStream final : public IStream {
public:
    std::vector<uint8_t> bytes;
    // Read position only. Writing appends and leaves it alone, so a stream that was just saved to
    // can be loaded from its start without a seek.
    size_t at = 0;
    // Hands out itself for any interface and counts no references: the tests keep these streams on
    // the stack, so their lifetime is the enclosing scope.
    HResult QueryInterface(const Guid&, void** out) override
    {
        *out = this;
        return kOk;
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HResult Read(void* d, uint32_t n, uint32_t* done) override
    {
        // A short stream gives what it has and kFalse: asked for 12 bytes with 10 left, it copies
        // 10 and reports 10.
        const uint32_t k = uint32_t(std::min<size_t>(n, bytes.size() - at));
        std::memcpy(d, bytes.data() + at, k);
        at += k;
        if (done) *done = k;
        return k == n ? kOk : kFalse;
    }
    HResult Write(const void* d, uint32_t n, uint32_t* done) override
    {
        bytes.insert(bytes.end(), static_cast<const uint8_t*>(d), static_cast<const uint8_t*>(d) + n);
        if (done) *done = n;
        return kOk;
    }
    HResult Seek(int64_t, int32_t, uint64_t*) override
    {
        // Ignores the offset and origin; every seek is a rewind.
        at = 0;
        return kOk;
    }
    HResult SetSize(uint64_t) override { return kNotImpl; }
    HResult Commit(uint32_t) override { return kNotImpl; }
    HResult Revert() override { return kNotImpl; }
    HResult Clone(IStream**) override { return kNotImpl; }
};

class FilterRuntime : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Keeps the registry in memory, so the sync that follows does not write to a stored one.
        // The sync has to come first, as make() asks for filters by the class id of a plug-in in
        // that folder.
        ASSERT_TRUE(plat::reg::use_memory_store());
        sync_registry("/usr/lib/ladspa");
    }
    // Creates the filter for a plug-in number and label and returns the requested interface with a
    // reference the caller must release. T has to be the type that iid names, because the pointer
    // passes through void* unchecked. On failure the expectation is recorded and the test goes on,
    // so callers check for null before using the result.
    template <class T>
    T* make(unsigned long id, const char* label, const Guid& iid)
    {
        void* out = nullptr;
        EXPECT_EQ(create_ladspa_filter(*parse_guid(class_id_for(id, label)), iid, &out), kOk) << label;
        return static_cast<T*>(out);
    }
};

}  // namespace

TEST_F(FilterRuntime, TheGraphNamesItsFiltersAndKeepsItsEvents)
{
    void* g = nullptr;
    ASSERT_EQ(create_filter_graph(kIidGraphBuilder, &g), kOk);
    auto* graph = static_cast<IGraphBuilder*>(g);
    auto* a = make<IBaseFilter>(1067, "amp_mono", kIidBaseFilter);
    auto* b = make<IBaseFilter>(1068, "amp_stereo", kIidBaseFilter);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Without a name the graph makes one up, "Filter 1", which the next call then collides with.
    EXPECT_EQ(graph->AddFilter(a, nullptr), kOk);
    EXPECT_EQ(graph->AddFilter(b, u"Filter 1"), hresult(0x0004022D));  // taken: renamed
    // A filter already in the graph is refused even under a free name.
    EXPECT_EQ(graph->AddFilter(a, u"again"), kInvalidArg);
    FilterInfo info{};
    b->QueryFilterInfo(&info);
    EXPECT_EQ(std::u16string(info.name), u"Filter 1 2");
    EXPECT_EQ(info.graph, static_cast<IFilterGraph*>(graph));
    // The graph pointer in the info carries a reference. Without this release the graph would
    // outlive the test and the live count at the end would not be zero.
    info.graph->Release();
    IBaseFilter* found = nullptr;
    EXPECT_EQ(graph->FindFilterByName(u"Filter 1", &found), kOk);
    EXPECT_EQ(found, a);
    // The lookup also returned a reference, on top of the one make() gave.
    found->Release();
    // Pins of two filters that do not agree on a format do not connect.
    IPin* aOut = nullptr;
    IPin* bIn = nullptr;
    IEnumPins* e = nullptr;
    a->EnumPins(&e);
    IPin* pins[2] = {};
    uint32_t n = 0;
    e->Next(2, pins, &n);
    e->Release();
    ASSERT_EQ(n, 2u);
    // The input pin is listed first and the output second. The output is kept for connecting,
    // while the input's reference goes back at once.
    aOut = pins[1];
    pins[0]->Release();
    b->EnumPins(&e);
    // Asking for a single pin allows a null count.
    e->Next(1, &bIn, nullptr);
    e->Release();
    EXPECT_EQ(graph->Connect(aOut, bIn), kNoAcceptableTypes);  // one channel against two
    // The same pins in the wrong order: the direction is reported, not the mismatch of formats.
    EXPECT_EQ(graph->Connect(bIn, aOut), kInvalidDirection);
    aOut->Release();
    bIn->Release();

    void* ev = nullptr;
    ASSERT_EQ(graph->QueryInterface(kIidMediaEventSink, &ev), kOk);
    // Two events with different codes and parameters, so that reading them back shows they are
    // kept in the order they were posted.
    static_cast<IMediaEventSink*>(ev)->Notify(kEventErrorAbort, 5, 6);
    static_cast<IMediaEventSink*>(ev)->Notify(kEventComplete, 0, 0);
    static_cast<IMediaEventSink*>(ev)->Release();
    void* me = nullptr;
    ASSERT_EQ(graph->QueryInterface(kIidMediaEvent, &me), kOk);
    auto* events = static_cast<IMediaEvent*>(me);
    int32_t code = 0;
    intptr_t p1 = 0, p2 = 0;
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), kOk);
    EXPECT_EQ(code, kEventErrorAbort);
    EXPECT_EQ(p1, 5);
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), kOk);
    EXPECT_EQ(code, kEventComplete);
    // The queue is empty by now, and a timeout of 0 gives up at once.
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), kTimeout);
    events->Release();

    EXPECT_EQ(graph->RemoveFilter(a), kOk);
    EXPECT_EQ(graph->RemoveFilter(a), kNotFound);
    a->QueryFilterInfo(&info);
    // A removed filter no longer names a graph, so this time there is no reference to give back.
    EXPECT_EQ(info.graph, nullptr);
    a->Release();
    b->Release();
    graph->Release();
    // Zero shows that the references taken above, including those hidden in infos, lookups and
    // enumerators, were returned.
    EXPECT_EQ(live_filter_graphs(), 0);
    EXPECT_EQ(live_ladspa_objects(), 0);
}

TEST_F(FilterRuntime, TheControlsAreTheFiltersPersistedState)
{
    auto* persist = make<IPersistStream>(1067, "amp_mono", kIidPersistStream);
    ASSERT_NE(persist, nullptr);
    void* c = nullptr;
    // A second interface of the same filter: what is set through the controls is what the stream
    // interface saves.
    ASSERT_EQ(persist->QueryInterface(kIidLadspaControls, &c), kOk);
    auto* controls = static_cast<ILadspaControls*>(c);
    ASSERT_EQ(controls->controlCount(), 1);
    ControlInfo info;
    ASSERT_TRUE(controls->controlInfo(0, &info));
    EXPECT_EQ(info.name, "Gain");
    uint64_t size = 0;
    persist->GetSizeMax(&size);
    // Four bytes of tag, a four-byte word and one four-byte float for the single control.
    EXPECT_EQ(size, 12u);
    controls->setControlValue(0, 0.25f);
    EXPECT_EQ(persist->IsDirty(), kOk);
    VectorStream s;
    ASSERT_EQ(persist->Save(&s, 1), kOk);
    // Saving with the second argument set also clears the dirty mark, as the check after the tag
    // shows.
    ASSERT_EQ(s.bytes.size(), 12u);
    EXPECT_EQ(std::memcmp(s.bytes.data(), "LDF1", 4), 0);
    EXPECT_EQ(persist->IsDirty(), kFalse);
    // Moves the control away from the saved value, so that getting 0.25 back can only come from
    // the load. 0.25 is exact in binary, so it can be compared without a tolerance.
    controls->setControlValue(0, 0.75f);
    ASSERT_EQ(persist->Load(&s), kOk);
    EXPECT_EQ(controls->controlValue(0), 0.25f);
    // Damaged states change nothing.
    struct Bad {
        size_t at;
        std::vector<uint8_t> bytes;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    uint8_t nanBytes[4];
    std::memcpy(nanBytes, &nan, 4);
    // Each entry overwrites one part of a good state: the first letter of the tag, the word at
    // offset 4, or the float at offset 8 with a NaN.
    const Bad bad[] = {{0, {'X'}}, {4, {2, 0, 0, 0}}, {8, {nanBytes[0], nanBytes[1], nanBytes[2], nanBytes[3]}}};
    for (const Bad& b : bad) {
        // A fresh stream for each case, since its read position has to start at 0.
        VectorStream d;
        d.bytes = s.bytes;
        std::copy(b.bytes.begin(), b.bytes.end(), d.bytes.begin() + long(b.at));
        EXPECT_EQ(persist->Load(&d), kFail) << b.at;
        EXPECT_EQ(controls->controlValue(0), 0.25f);
    }
    VectorStream shortStream;
    // Ten bytes end in the middle of the float that occupies bytes 8 to 11.
    shortStream.bytes.assign(s.bytes.begin(), s.bytes.begin() + 10);
    EXPECT_EQ(persist->Load(&shortStream), kFail);
    // Values are kept in range and finite.
    EXPECT_TRUE(controls->setControlValue(0, 50.0f));
    // A value above the range is accepted but stored as the maximum.
    EXPECT_EQ(controls->controlValue(0), info.max);
    // A NaN has no nearest value in the range, so it is refused and not clamped.
    EXPECT_FALSE(controls->setControlValue(0, nan));
    controls->Release();
    persist->Release();

    // A plug-in without control inputs has neither a state nor a page.
    auto* sine = make<IBaseFilter>(1044, "sine_faaa", kIidBaseFilter);
    ASSERT_NE(sine, nullptr);
    void* none = nullptr;
    EXPECT_EQ(sine->QueryInterface(kIidPersistStream, &none), kNoInterface);
    EXPECT_EQ(sine->QueryInterface(kIidSpecifyPropertyPages, &none), kNoInterface);
    sine->Release();
    EXPECT_EQ(live_ladspa_objects(), 0);
}

TEST_F(FilterRuntime, TrackbarPositionsMapOntoTheControlRange)
{
    ControlInfo lin;
    lin.min = 0.0f;
    lin.max = 5.0f;
    ControlInfo log = lin;
    log.min = 20.0f;
    log.max = 20000.0f;
    log.logarithmic = true;
    ControlInfo toggle;
    toggle.toggled = true;
    struct Case {
        const ControlInfo* c;
        float value;
        int track;
    };
    // Positions run from 0 to 1000. Linear: 2.5 of 5 is 500, and 9 is clamped to 1000.
    // Logarithmic: the middle is the geometric mean, sqrt(20 * 20000) = 632.455, not the
    // arithmetic one.
    const Case cases[] = {{&lin, 0.0f, 0}, {&lin, 2.5f, 500}, {&lin, 5.0f, 1000}, {&lin, 9.0f, 1000},
                          {&log, 20.0f, 0}, {&log, 632.455f, 500}, {&log, 20000.0f, 1000}, {&toggle, 1.0f, 1000}};
    for (const Case& c : cases) EXPECT_EQ(control_to_track(*c.c, c.value), c.track) << c.value;
    // The way back: 20 * 1000^0.5, with a tolerance because of the float arithmetic.
    EXPECT_NEAR(track_to_control(log, 500), 632.455f, 0.01f);
    // A toggle has only two values, and 400 lies in the lower half of the track.
    EXPECT_EQ(track_to_control(toggle, 400), 0.0f);
    EXPECT_EQ(control_text(toggle, 1.0f), "On");
    EXPECT_EQ(control_text(lin, 2.5f), "2.5");
}

namespace {

// Walks an enumerator of `size` items: Next, Skip past the end, Reset, and a Clone that keeps
// its own cursor and references after the original is gone. `key` tells the items apart and
// releases each.
template <class Enum, class Item, class Key>
void walk(Enum* e, size_t size, Key key)
{
    // Keys, not items, are stored, because key() gives up each item as it is read.
    std::vector<uintptr_t> all;
    Item item{};
    while (e->Next(1, &item, nullptr) == kOk) all.push_back(key(item));
    ASSERT_EQ(all.size(), size);
    EXPECT_EQ(e->Next(1, &item, nullptr), kFalse);
    EXPECT_EQ(e->Next(2, &item, nullptr), kInvalidArg);   // no count for more than one
    EXPECT_EQ(e->Reset(), kOk);
    // Skipping exactly to the end still succeeds; one step beyond it is what returns kFalse.
    EXPECT_EQ(e->Skip(uint32_t(size)), kOk);
    EXPECT_EQ(e->Skip(1), kFalse);
    e->Reset();
    ASSERT_EQ(e->Skip(1), kOk);
    Enum* copy = nullptr;
    ASSERT_EQ(e->Clone(&copy), kOk);
    // The count must reach 0, so the original is really gone before the clone is used. The
    // caller's pointer is used up by this and must not be touched after walk().
    EXPECT_EQ(e->Release(), 0u);
    std::vector<Item> rest(size + 1);
    uint32_t fetched = 0;
    // Asks for more than is left: with 2 items and the cursor at 1, it requests 3 and gets 1. The
    // result is kFalse, yet the fetched item is valid and has to be released through key().
    EXPECT_EQ(copy->Next(uint32_t(size + 1), rest.data(), &fetched), kFalse);
    ASSERT_EQ(fetched, size - 1);
    for (uint32_t i = 0; i < fetched; ++i) EXPECT_EQ(key(rest[i]), all[i + 1]);
    EXPECT_EQ(copy->Clone(nullptr), kPointer);
    void* unknown = nullptr;
    EXPECT_EQ(copy->QueryInterface(kIidUnknown, &unknown), kOk);
    // The base interface is the same address as the enumerator. The query added a reference, which
    // the next line returns.
    EXPECT_EQ(unknown, static_cast<void*>(copy));
    copy->Release();
    EXPECT_EQ(copy->QueryInterface(kIidBaseFilter, &unknown), kNoInterface);
    // The variable still held the clone's address, so a failed query has to set it to null itself.
    EXPECT_EQ(unknown, nullptr);
    EXPECT_EQ(copy->Release(), 0u);
}

}  // namespace

TEST_F(FilterRuntime, EnumeratorsWalkSkipResetAndCloneWithTheirOwnReferences)
{
    void* g = nullptr;
    ASSERT_EQ(create_filter_graph(kIidGraphBuilder, &g), kOk);
    auto* graph = static_cast<IGraphBuilder*>(g);
    auto* a = make<IBaseFilter>(1067, "amp_mono", kIidBaseFilter);
    auto* b = make<IBaseFilter>(1068, "amp_stereo", kIidBaseFilter);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(graph->AddFilter(a, u"a"), kOk);
    ASSERT_EQ(graph->AddFilter(b, u"b"), kOk);
    // The address serves only as a number for comparing two passes over the same objects; it is
    // not followed after the release.
    const auto released = [](auto* p) {
        p->Release();
        return reinterpret_cast<uintptr_t>(p);
    };
    IEnumFilters* filters = nullptr;
    ASSERT_EQ(graph->EnumFilters(&filters), kOk);
    walk<IEnumFilters, IBaseFilter*>(filters, 2, released);
    IEnumPins* pins = nullptr;
    ASSERT_EQ(b->EnumPins(&pins), kOk);
    walk<IEnumPins, IPin*>(pins, 2, released);
    IPin* in = nullptr;
    // The variable can be used again because walk() released the enumerator it held.
    ASSERT_EQ(b->EnumPins(&pins), kOk);
    ASSERT_EQ(pins->Next(1, &in, nullptr), kOk);   // the input pin comes first
    pins->Release();
    IEnumMediaTypes* types = nullptr;
    ASSERT_EQ(in->EnumMediaTypes(&types), kOk);
    // The pin's reference goes back before the walk, so the type enumerator is used without the
    // caller holding the pin.
    in->Release();
    // A type by its format tag and rate.
    walk<IEnumMediaTypes, MediaType*>(types, 4, [](MediaType* t) {
        const WaveFormatEx* w = media_type_wave(*t);
        // The tag goes into the upper 32 bits and the rate into the lower: tag 1 at 44100 gives
        // 4295011396. This needs a 64-bit uintptr_t, and it has to be computed before the type is
        // freed.
        const uintptr_t k = w == nullptr ? 0 : uintptr_t(w->formatTag) << 32 | w->samplesPerSec;
        // Frees what the type owns; the structure itself is a separate allocation and is deleted
        // after it.
        media_type_free(t);
        delete t;
        return k;
    });
    graph->Release();
    a->Release();
    b->Release();
    EXPECT_EQ(live_filter_graphs(), 0);
    EXPECT_EQ(live_ladspa_objects(), 0);
}
