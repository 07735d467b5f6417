// Filters, pins, allocators and media samples of the wrapper's base classes.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "dxwrapper/dx_base.h"
#include "dxwrapper/tests/dx_fixture.h"

using namespace plat::com;

namespace {

// A filter with one output pin offering the types it is given, or one input pin accepting
// only the types it is given.
class TestFilter final : public DxBaseFilter {
public:
    // Takes over the format blocks inside the given types; the destructor frees them, so callers
    // must not.
    explicit TestFilter(pf::PinDirection dir, std::vector<pf::MediaType> types);
    ~TestFilter() override;
    int pinCount() override { return 1; }
    DxBasePin* pinAt(int i) override { return i == 0 ? pin : nullptr; }
    // Enumerators compare this number with the one they saw; a test raises it to make them stale.
    int pinVersion() override { return version; }
    // Shared by the filter and its pin, which both receive its address.
    plat::CriticalSection lockObject;
    // Owned by the filter: made in the constructor and deleted in the destructor.
    DxBasePin* pin = nullptr;
    std::vector<pf::MediaType> types;
    int version = 1;
};

bool same_type(const pf::MediaType& a, const pf::MediaType* b) { return pf::media_type_equal(a, *b); }

// The sending end for connection tests. It reads its types from the owning filter, so one class
// serves any list a test needs.
class TestOutputPin final : public DxOutputPin {
public:
    TestOutputPin(TestFilter* f) : DxOutputPin("out", f, &f->lockObject, nullptr, u"Out"), owner(f) {}
    HResult checkMediaType(const pf::MediaType* t) override
    {
        for (const auto& m : owner->types)
            if (same_type(m, t)) return kOk;
        // A refusal is kFalse, a success code in COM terms, so a caller has to compare with kOk
        // rather than test for failure.
        return kFalse;
    }
    HResult getMediaType(int i, pf::MediaType* t) override
    {
        // Running off the end is how a caller learns the list is finished; with two types, index 2
        // gives kNoMoreItems. A negative index is answered the same way.
        if (i < 0 || size_t(i) >= owner->types.size()) return pf::kNoMoreItems;
        return pf::media_type_copy(t, owner->types[size_t(i)]) ? kOk : kOutOfMemory;
    }
    // Ignores what the receiver asked for and requests two buffers of 512 bytes, unaligned and
    // without a prefix.
    HResult decideBufferSize(pf::IMemAllocator* a, pf::AllocatorProperties*) override
    {
        pf::AllocatorProperties want{2, 512, 1, 0}, got{};
        return a->SetProperties(&want, &got);
    }
    // A plain back pointer with no reference taken; it stays valid because the filter deletes the
    // pin before its own members go.
    TestFilter* owner;
};

// The receiving end. It lists its types as well as checking them, so a connection can be agreed
// from either side's list.
class TestInputPin final : public DxInputPin {
public:
    TestInputPin(TestFilter* f) : DxInputPin("in", f, &f->lockObject, nullptr, u"In"), owner(f) {}
    HResult checkMediaType(const pf::MediaType* t) override
    {
        for (const auto& m : owner->types)
            if (same_type(m, t)) return kOk;
        return kFalse;
    }
    HResult getMediaType(int i, pf::MediaType* t) override
    {
        if (i < 0 || size_t(i) >= owner->types.size()) return pf::kNoMoreItems;
        return pf::media_type_copy(t, owner->types[size_t(i)]) ? kOk : kOutOfMemory;
    }
    TestFilter* owner;
};

// The pin is made in the body, after the members, because it is handed the lock and later reads
// the type list.
TestFilter::TestFilter(pf::PinDirection dir, std::vector<pf::MediaType> t)
    : DxBaseFilter("test", nullptr, &lockObject, kNullGuid), types(std::move(t))
{
    if (dir == pf::PinDirection::Output)
        pin = new TestOutputPin(this);
    else
        pin = new TestInputPin(this);
}
// The pin goes first since it reads the type list through its owner; then the format block inside
// each type is released, which the vector would not do.
TestFilter::~TestFilter()
{
    delete pin;
    for (auto& t : types) pf::media_type_free(&t);
}

// Builds a 44100 Hz type with an allocated format block. Whoever receives it must free it, either
// by giving it to a TestFilter or with media_type_free.
pf::MediaType audio(uint16_t tag, uint16_t channels, uint16_t bits)
{
    pf::MediaType t{};
    pf::media_type_audio(&t, tag, channels, 44100, bits, 4096);
    return t;
}

// The graph's event sink.
class EventSink final : public pf::IFilterGraph, public pf::IMediaEventSink {
public:
    // Answers for the event sink alone, which is enough for a filter that looks for somewhere to
    // send its events. No reference is counted, in line with AddRef and Release below.
    HResult QueryInterface(const Guid& iid, void** out) override
    {
        if (iid == pf::kIidMediaEventSink) {
            *out = static_cast<pf::IMediaEventSink*>(this);
            return kOk;
        }
        *out = nullptr;
        return kNoInterface;
    }
    // The counts are constant because the sink lives on a test's stack and must not delete itself.
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    // Keeps the code and first parameter for the test to inspect and drops the second parameter.
    HResult Notify(int32_t code, intptr_t p1, intptr_t) override
    {
        events.push_back({code, p1});
        return kOk;
    }
    HResult AddFilter(pf::IBaseFilter*, const char16_t*) override { return kNotImpl; }
    HResult RemoveFilter(pf::IBaseFilter*) override { return kNotImpl; }
    HResult EnumFilters(pf::IEnumFilters**) override { return kNotImpl; }
    HResult FindFilterByName(const char16_t*, pf::IBaseFilter**) override { return kNotImpl; }
    HResult ConnectDirect(pf::IPin*, pf::IPin*, const pf::MediaType*) override { return kNotImpl; }
    HResult Reconnect(pf::IPin*) override { return kNotImpl; }
    HResult Disconnect(pf::IPin*) override { return kNotImpl; }
    HResult SetDefaultSyncSource() override { return kNotImpl; }
    std::vector<std::pair<int32_t, intptr_t>> events;
};

class BaseClassesTest : public DxTest {
protected:
    // The object count is checked after the fixture's own teardown, so a single missing Release in
    // a test body fails that test here.
    void TearDown() override
    {
        DxTest::TearDown();
        EXPECT_EQ(dx_live_objects(), 0);
    }
};

// Returns an allocator holding one reference, which the caller gives back with Release after
// Decommit. Buffers are 100 bytes with alignment 1, so no rounding changes the size; the sample
// test relies on that figure.
DxMemAllocator* committed_allocator(int buffers)
{
    auto* a = new DxMemAllocator("a", nullptr, nullptr);
    a->AddRef();
    pf::AllocatorProperties want{buffers, 100, 1, 0}, got{};
    EXPECT_EQ(a->SetProperties(&want, &got), kOk);
    EXPECT_EQ(a->Commit(), kOk);
    return a;
}

}  // namespace

// The size is rounded so that prefix plus data is a multiple of the alignment. With alignment 3,
// 100 becomes 102; with alignment 16 and a prefix of 4, 104 rounds up to 112, which leaves 108 for
// data.
TEST_F(BaseClassesTest, AllocatorAlignmentAndRounding)
{
    struct Case {
        int32_t align, size, prefix;
        HResult result;
        int32_t rounded;
    };
    const Case cases[] = {{0, 100, 0, pf::kBadAlign, 0}, {65537, 100, 0, pf::kBadAlign, 0},
                          {3, 100, 0, kOk, 102},          {16, 100, 4, kOk, 108},
                          {1, 100, 0, kOk, 100}};
    auto* a = new DxMemAllocator("a", nullptr, nullptr);
    a->AddRef();
    for (const Case& c : cases) {
        pf::AllocatorProperties want{1, c.size, c.align, c.prefix}, got{};
        EXPECT_EQ(a->SetProperties(&want, &got), c.result) << c.align;
        if (c.result == kOk) {
            EXPECT_EQ(got.bufferSize, c.rounded) << c.align;
        }
    }
    EXPECT_EQ(a->SetProperties(nullptr, nullptr), kPointer);
    // The last table row was accepted, so there are valid properties to commit. From here until
    // Decommit the properties are frozen, even for a smaller request.
    a->Commit();
    pf::AllocatorProperties want{1, 10, 1, 0}, got{};
    EXPECT_EQ(a->SetProperties(&want, &got), pf::kAlreadyCommitted);
    a->Decommit();
    a->Release();
}

// The allocator has a single buffer, so holding one sample exhausts it.
TEST_F(BaseClassesTest, GetBufferWithoutWaitOnAnExhaustedAllocatorTimesOut)
{
    DxMemAllocator* a = committed_allocator(1);
    pf::IMediaSample* s = nullptr;
    ASSERT_EQ(a->GetBuffer(&s, nullptr, nullptr, 0), kOk);
    pf::IMediaSample* t = nullptr;
    EXPECT_EQ(a->GetBuffer(&t, nullptr, nullptr, pf::kGetBufferNoWait), pf::kTimeout);
    EXPECT_EQ(t, nullptr);
    // A waiting thread gets the sample another thread gives back.
    std::atomic<HResult> got{kFail};
    // Flags of 0 mean this call may block, unlike the no-wait call above.
    std::thread waiter([&] {
        pf::IMediaSample* w = nullptr;
        got = a->GetBuffer(&w, nullptr, nullptr, 0);
        if (w != nullptr) w->Release();
    });
    while (a->waitingCount() == 0) std::this_thread::yield();
    // Released only after the waiter is counted as waiting; any earlier and it could find a free
    // sample without ever blocking, and the wake-up would go untested.
    s->Release();
    waiter.join();
    EXPECT_EQ(got.load(), kOk);
    a->Decommit();
    a->Release();
}

// Decommit does not wait for samples that are out: it refuses new requests at once and leaves the
// freeing to the last Release.
TEST_F(BaseClassesTest, DecommitWithASampleOutFreesTheBuffersOnlyWhenItComesBack)
{
    DxMemAllocator* a = committed_allocator(2);
    pf::IMediaSample* s = nullptr;
    ASSERT_EQ(a->GetBuffer(&s, nullptr, nullptr, 0), kOk);
    EXPECT_EQ(a->Decommit(), kOk);
    EXPECT_TRUE(a->decommitPending());
    // Both buffers remain, including the one that was never handed out.
    EXPECT_EQ(a->madeCount(), 2);
    pf::IMediaSample* t = nullptr;
    // Even a call that is allowed to wait returns at once here, because no sample will be handed
    // out until the next Commit.
    EXPECT_EQ(a->GetBuffer(&t, nullptr, nullptr, 0), pf::kNotCommitted);
    s->Release();
    EXPECT_FALSE(a->decommitPending());
    EXPECT_EQ(a->madeCount(), 0);
    // Committing again makes new buffers; a commit during a pending decommit only cancels it.
    ASSERT_EQ(a->Commit(), kOk);
    ASSERT_EQ(a->GetBuffer(&s, nullptr, nullptr, 0), kOk);
    // One sample is out, so this decommit stays pending and the Commit after it finds the two
    // existing buffers to keep.
    a->Decommit();
    ASSERT_EQ(a->Commit(), kOk);
    EXPECT_FALSE(a->decommitPending());
    EXPECT_EQ(a->madeCount(), 2);
    s->Release();
    a->Decommit();
    a->Release();
}

// Walks one sample through its times, flags, type and property block, then returns it to the
// allocator to see what is wiped.
TEST_F(BaseClassesTest, MediaSampleTimesFlagsAndProperties)
{
    DxMemAllocator* a = committed_allocator(1);
    pf::IMediaSample* s = nullptr;
    ASSERT_EQ(a->GetBuffer(&s, nullptr, nullptr, 0), kOk);
    pf::RefTime start = 0, stop = 0;
    EXPECT_EQ(s->GetTime(&start, &stop), pf::kSampleTimeNotSet);
    const pf::RefTime t0 = 100, t1 = 200;
    s->SetTime(&t0, nullptr);
    // With a start but no stop, GetTime makes the stop one unit after the start, 100 giving 101,
    // and says so with kEstimated.
    EXPECT_EQ(s->GetTime(&start, &stop), pf::kEstimated);
    EXPECT_EQ(stop, 101);
    s->SetTime(&t0, &t1);
    EXPECT_EQ(s->GetTime(&start, &stop), kOk);
    EXPECT_EQ(stop, 200);
    s->SetTime(nullptr, nullptr);
    EXPECT_EQ(s->GetTime(&start, &stop), pf::kSampleTimeNotSet);
    int64_t ms = 0, me = 0;
    EXPECT_EQ(s->GetMediaTime(&ms, &me), pf::kMediaTimeNotSet);
    // One byte more than the 100-byte buffer holds.
    EXPECT_EQ(s->SetActualDataLength(101), pf::kBufferOverflow);
    EXPECT_EQ(s->IsSyncPoint(), kFalse);
    s->SetSyncPoint(1);
    EXPECT_EQ(s->IsSyncPoint(), kOk);
    pf::MediaType* got = nullptr;
    EXPECT_EQ(s->GetMediaType(&got), kFalse);
    pf::MediaType type = audio(pf::kWaveFormatPcm, 2, 16);
    s->SetMediaType(&type);
    ASSERT_EQ(s->GetMediaType(&got), kOk);
    EXPECT_TRUE(pf::media_type_equal(*got, type));
    EXPECT_NE(got->format, type.format);  // a deep copy
    // GetMediaType hands its caller a copy to delete; the sample's own copy and the local type are
    // freed separately.
    pf::media_type_delete(got);

    void* two = nullptr;
    ASSERT_EQ(s->QueryInterface(pf::kIidMediaSample2, &two), kOk);
    auto* s2 = static_cast<pf::IMediaSample2*>(two);
    pf::SampleProperties p{};
    ASSERT_EQ(s2->GetProperties(sizeof p, reinterpret_cast<uint8_t*>(&p)), kOk);
    EXPECT_EQ(p.bufferSize, 100);
    // The property block also carries a copy of the type, which belongs to the test and is deleted
    // before p is reused.
    pf::media_type_delete(p.mediaType);
    // The size says how many bytes of the structure count, so a case can cut it off after a chosen
    // field.
    struct Case {
        uint32_t size;
        uint32_t flags;
        bool wrongBuffer;
        HResult result;
    };
    // The order matters: the last case sets the discontinuity flag that is checked after the loop.
    const Case cases[] = {
        {3, 0xFFFF, false, kOk},                                              // too short to carry anything
        {pf::kSamplePropsSize + 1, 0, false, kInvalidArg},                    // too long
        {pf::kSamplePropsFlagsEnd, 0x200, false, kInvalidArg},                // an unknown flag
        {pf::kSamplePropsFlagsEnd, pf::kSampleStopValid, false, kInvalidArg},  // a stop without a start
        {pf::kSamplePropsStopEnd, pf::kSampleStopValid, false, kOk},
        {pf::kSamplePropsBufferEnd, 0, true, kInvalidArg},                    // another buffer
        {pf::kSamplePropsSize, pf::kSampleDiscontinuity, false, kOk},
    };
    for (const Case& c : cases) {
        pf::SampleProperties q = p;
        // The pointer copied from p was deleted above and must not reach SetProperties.
        q.mediaType = nullptr;
        q.sampleFlags = c.flags;
        // Moves the address by one, since a sample must refuse to have its buffer replaced.
        if (c.wrongBuffer) q.buffer += 1;
        EXPECT_EQ(s2->SetProperties(c.size, reinterpret_cast<const uint8_t*>(&q)), c.result) << c.size;
    }
    EXPECT_EQ(s->IsDiscontinuity(), kOk);
    s2->Release();
    // Back in the allocator the sample has lost its flags and type.
    s->Release();
    // With a single buffer in the allocator this is the same sample again, so stale flags or a
    // stale type would show.
    ASSERT_EQ(a->GetBuffer(&s, nullptr, nullptr, 0), kOk);
    EXPECT_EQ(s->IsDiscontinuity(), kFalse);
    EXPECT_EQ(s->GetMediaType(&got), kFalse);
    s->Release();
    pf::media_type_free(&type);
    a->Decommit();
    a->Release();
}

// The source prefers stereo float but the sink takes just stereo PCM, so PCM is the one type both
// can agree on. The rest covers disconnecting and the ways a connection is refused.
TEST_F(BaseClassesTest, ConnectAgreesOnTheReceiversFirstTypeAndRefusesASecondConnection)
{
    auto* src = new TestFilter(pf::PinDirection::Output,
                               {audio(pf::kWaveFormatFloat, 2, 32), audio(pf::kWaveFormatPcm, 2, 16)});
    auto* sink = new TestFilter(pf::PinDirection::Input, {audio(pf::kWaveFormatPcm, 2, 16)});
    src->AddRef();
    sink->AddRef();
    ASSERT_EQ(src->pin->Connect(sink->pin, nullptr), kOk);
    const pf::WaveFormatEx* w = pf::media_type_wave(src->pin->connectionType());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->formatTag, pf::kWaveFormatPcm);
    EXPECT_EQ(src->pin->Connect(sink->pin, nullptr), pf::kAlreadyConnected);
    EXPECT_NE(static_cast<DxOutputPin*>(src->pin)->allocator(), nullptr);
    // Connecting settles on one allocator for both ends, so samples the source fills are the ones
    // the sink expects.
    EXPECT_EQ(static_cast<DxInputPin*>(sink->pin)->allocator(), static_cast<DxOutputPin*>(src->pin)->allocator());

    // Running: no disconnecting.
    EXPECT_EQ(src->Run(0), kOk);
    EXPECT_EQ(sink->Run(0), kOk);
    EXPECT_EQ(src->pin->Disconnect(), pf::kNotStopped);
    src->Stop();
    sink->Stop();
    // Each end is disconnected by its own call; repeating it on a free pin is harmless and gives
    // kFalse.
    EXPECT_EQ(src->pin->Disconnect(), kOk);
    EXPECT_EQ(sink->pin->Disconnect(), kOk);
    EXPECT_EQ(src->pin->Disconnect(), kFalse);
    pf::MediaType none{};
    // A marker value: its return to 0 proves that the failing call still clears the caller's
    // structure.
    none.fixedSizeSamples = 7;
    EXPECT_EQ(src->pin->ConnectionMediaType(&none), pf::kNotConnected);
    EXPECT_EQ(none.fixedSizeSamples, 0);

    // No common type, and a fully specified type the receiver refuses.
    auto* mono = new TestFilter(pf::PinDirection::Input, {audio(pf::kWaveFormatPcm, 1, 16)});
    mono->AddRef();
    EXPECT_EQ(src->pin->Connect(mono->pin, nullptr), pf::kNoAcceptableTypes);
    // The source offers this type and the mono sink does not, so the refusal comes from the
    // receiver.
    pf::MediaType full = audio(pf::kWaveFormatFloat, 2, 32);
    EXPECT_EQ(src->pin->Connect(mono->pin, &full), pf::kNoAcceptableTypes);
    // A failed attempt must leave neither end half connected, or the next Connect would be refused
    // as already connected.
    EXPECT_FALSE(src->pin->isConnected());
    EXPECT_FALSE(mono->pin->isConnected());
    // Pins of one direction.
    auto* src2 = new TestFilter(pf::PinDirection::Output, {audio(pf::kWaveFormatPcm, 1, 16)});
    src2->AddRef();
    EXPECT_EQ(src->pin->Connect(src2->pin, nullptr), pf::kInvalidDirection);
    pf::media_type_free(&full);
    src2->Release();
    mono->Release();
    src->Release();
    sink->Release();
}

// Follows one sample through deliveries to a stopped, a running and a flushing sink, and then
// through a type change the sink refuses. Deliver leaves the test's reference alone, so the same
// sample serves until its single Release.
TEST_F(BaseClassesTest, ASampleWithARefusedNewTypeAbortsTheStream)
{
    auto* src = new TestFilter(pf::PinDirection::Output, {audio(pf::kWaveFormatPcm, 2, 16)});
    auto* sink = new TestFilter(pf::PinDirection::Input, {audio(pf::kWaveFormatPcm, 2, 16)});
    src->AddRef();
    sink->AddRef();
    EventSink graph;
    // The sink filter must join before the error happens, as its abort event goes to the graph it
    // belongs to.
    sink->JoinFilterGraph(&graph, u"sink");
    ASSERT_EQ(src->pin->Connect(sink->pin, nullptr), kOk);
    auto* out = static_cast<DxOutputPin*>(src->pin);
    auto* in = static_cast<DxInputPin*>(sink->pin);
    pf::IMediaSample* s = nullptr;
    // The connection has an allocator, but it is not committed until the source is paused below.
    EXPECT_EQ(out->getDeliveryBuffer(&s, nullptr, nullptr, 0), pf::kNotCommitted);
    EXPECT_EQ(in->Receive(nullptr), kPointer);
    ASSERT_EQ(src->Pause(), kOk);
    ASSERT_EQ(out->getDeliveryBuffer(&s, nullptr, nullptr, 0), kOk);
    EXPECT_EQ(out->deliver(s), pf::kWrongState);  // the sink is stopped
    sink->Pause();
    EXPECT_EQ(out->deliver(s), kOk);
    in->BeginFlush();
    // During a flush samples are turned away with kFalse rather than an error, and EndFlush lets
    // them through again.
    EXPECT_EQ(out->deliver(s), kFalse);
    in->EndFlush();
    pf::MediaType other = audio(pf::kWaveFormatFloat, 1, 32);
    s->SetMediaType(&other);
    EXPECT_EQ(out->deliver(s), pf::kInvalidMediaType);
    // Exactly one event is expected: the deliveries refused earlier for state or flushing must not
    // raise any. The event carries kTypeNotAccepted although deliver returned kInvalidMediaType.
    ASSERT_EQ(graph.events.size(), 1u);
    EXPECT_EQ(graph.events[0].first, pf::kEventErrorAbort);
    EXPECT_EQ(graph.events[0].second, pf::kTypeNotAccepted);
    s->SetMediaType(nullptr);
    // The error sticks: the sample no longer carries a new type, yet the pin keeps refusing.
    EXPECT_EQ(out->deliver(s), pf::kRuntimeError);
    s->Release();
    // Both filters stop before the pins part, since Disconnect refuses with kNotStopped on an
    // active filter.
    sink->Stop();
    src->Stop();
    sink->pin->Disconnect();
    src->pin->Disconnect();
    pf::media_type_free(&other);
    src->Release();
    sink->Release();
}

// A pin enumerator is made stale by raising the filter's version, then recovered by Reset. Type
// enumeration and lookup by name follow.
TEST_F(BaseClassesTest, EnumeratorsFollowTheirFiltersVersions)
{
    auto* f = new TestFilter(pf::PinDirection::Output,
                             {audio(pf::kWaveFormatFloat, 2, 32), audio(pf::kWaveFormatPcm, 2, 16)});
    f->AddRef();
    pf::IEnumPins* pins = nullptr;
    ASSERT_EQ(f->EnumPins(&pins), kOk);
    pf::IPin* p[2] = {};
    uint32_t n = 0;
    // The count may be left out only when one item is asked for, as a caller could not otherwise
    // tell how many arrived.
    EXPECT_EQ(pins->Next(2, p, nullptr), kInvalidArg);
    // Asking for two of one pin gives kFalse with a count of 1; the pin handed out carries a
    // reference that the test releases.
    EXPECT_EQ(pins->Next(2, p, &n), kFalse);
    EXPECT_EQ(n, 1u);
    p[0]->Release();
    f->version = 2;
    // Skip and Clone report the stale version, whereas Next below adapts to it.
    EXPECT_EQ(pins->Skip(1), pf::kEnumOutOfSync);
    pf::IEnumPins* clone = nullptr;
    EXPECT_EQ(pins->Clone(&clone), pf::kEnumOutOfSync);
    // Next starts again but never hands out a pin twice.
    EXPECT_EQ(pins->Next(1, p, &n), kFalse);
    EXPECT_EQ(n, 0u);
    // Reset takes up the new version and forgets which pins were handed out, so the same pin can
    // be fetched again.
    pins->Reset();
    EXPECT_EQ(pins->Next(1, p, nullptr), kOk);
    p[0]->Release();
    pins->Release();

    pf::IEnumMediaTypes* types = nullptr;
    ASSERT_EQ(f->pin->EnumMediaTypes(&types), kOk);
    pf::MediaType* t[3] = {};
    // Three are asked for and two exist, so the result is kFalse with both types delivered as
    // separate allocations for the test to delete.
    EXPECT_EQ(types->Next(3, t, &n), kFalse);
    ASSERT_EQ(n, 2u);
    EXPECT_NE(t[0], t[1]);
    pf::media_type_delete(t[0]);
    pf::media_type_delete(t[1]);
    pf::IPin* found = nullptr;
    EXPECT_EQ(f->FindPin(u"Out", &found), kOk);
    found->Release();
    EXPECT_EQ(f->FindPin(u"None", &found), pf::kNotFound);
    // A failed search clears the pointer left from the successful one, which has already been
    // released.
    EXPECT_EQ(found, nullptr);
    types->Release();
    f->Release();
}
