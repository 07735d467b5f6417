// The engine filters and pins, bound to a stand-in plug-in.

#include <gtest/gtest.h>

#include "dxwrapper/dx_com_server.h"
#include "dxwrapper/dx_engine_filters.h"
#include "dxwrapper/tests/dx_fixture.h"

using namespace plat::com;

namespace {

// Answers the filters' questions from public fields that a test sets, and counts the calls that
// would change the plug-in's block or deliver a sample.
class FakeBinding final : public DxEngineBinding {
public:
    int32_t engineBlockSize() override { return 512; }
    float engineSampleRate() override { return rate; }
    bool engineAnyRunning() override { return running; }
    void engineResizeBlock() override { ++resizes; }
    int32_t engineAllocatorFrames() override { return 512; }
    // Lends the pointer without adding a reference, so the test must keep the allocator alive.
    // While it is null, the input pin's GetAllocator fails.
    pf::IMemAllocator* engineAllocator() override { return allocator; }
    bool engineGateOpen() override { return gateOpen; }
    // Counts the sample without looking at it, which lets a test pass null samples.
    HResult engineReceive(DxEngineInputPin*, pf::IMediaSample*) override
    {
        ++received;
        return kOk;
    }
    float rate = 44100.0f;
    bool running = false;
    bool gateOpen = false;
    int resizes = 0;
    int received = 0;
    pf::IMemAllocator* allocator = nullptr;
};

// Builds a type with its own format block; the caller must release it with media_type_free.
pf::MediaType audio(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits)
{
    pf::MediaType t{};
    pf::media_type_audio(&t, tag, channels, rate, bits, 4096);
    return t;
}

// Sets up one output filter with two channels and one input filter with one, both bound to the
// same FakeBinding.
class EngineFiltersTest : public DxTest {
protected:
    void SetUp() override
    {
        DxTest::SetUp();
        HResult r = kOk;
        out = new DxEngineOutputFilter(&r);
        in = new DxEngineInputFilter(&r);
        // The test takes its own reference to each filter and gives it back in TearDown.
        out->AddRef();
        in->AddRef();
        out->setChannelCount(2);
        in->setChannelCount(1);
        ASSERT_EQ(out->createPin(), kOk);
        ASSERT_EQ(in->createPin(), kOk);
        out->bind(&binding);
        in->bind(&binding);
    }
    void TearDown() override
    {
        out->Release();
        in->Release();
        DxTest::TearDown();
        // Checked last: a pin, filter or allocator that a test failed to release would keep the
        // count above 0.
        EXPECT_EQ(dx_live_objects(), 0);
    }
    FakeBinding binding;
    DxEngineOutputFilter* out = nullptr;
    DxEngineInputFilter* in = nullptr;
};

}  // namespace

// Tries each format on both pins, first stopped and then running. Stopped, 16-bit PCM and 32-bit
// float pass with one or two channels at 44100 or 48000; running, even those fail unless they are
// the pin's current type.
TEST_F(EngineFiltersTest, PinsTakeOnlyTheirFormatsAndOnlyTheCurrentOneWhileRunning)
{
    struct Case {
        uint16_t tag, channels;
        uint32_t rate;
        uint16_t bits;
        HResult stopped;
    };
    const Case cases[] = {
        {pf::kWaveFormatPcm, 2, 44100, 16, kOk},        {pf::kWaveFormatFloat, 1, 48000, 32, kOk},
        {pf::kWaveFormatPcm, 2, 44100, 24, kInvalidArg}, {pf::kWaveFormatPcm, 2, 44100, 8, kInvalidArg},
        {pf::kWaveFormatPcm, 2, 22050, 16, kInvalidArg}, {pf::kWaveFormatPcm, 3, 44100, 16, kInvalidArg},
        {pf::kWaveFormatFloat, 2, 44100, 16, kInvalidArg},
    };
    // Both pins get the same list, although one filter has two channels and the other one, so the
    // channel count set on a filter does not limit what its pin accepts.
    for (DxBasePin* pin : {out->pinObject(), in->pinObject()}) {
        for (const Case& c : cases) {
            pf::MediaType t = audio(c.tag, c.channels, c.rate, c.bits);
            binding.running = false;
            EXPECT_EQ(pin->checkMediaType(&t), c.stopped) << c.channels << " " << c.rate << " " << c.bits;
            binding.running = true;
            EXPECT_EQ(pin->checkMediaType(&t), kFail);
            pf::media_type_free(&t);
        }
        auto* mixin = dynamic_cast<DxEnginePinMixin*>(pin);
        binding.running = true;
        EXPECT_EQ(pin->checkMediaType(mixin->currentType()), kOk);
        binding.running = false;
        pf::MediaType shortFormat = audio(pf::kWaveFormatPcm, 2, 44100, 16);
        // A wave format structure takes 18 bytes, so 16 is too short to hold one. The size is put
        // back before the type is freed, so that it matches the block again.
        shortFormat.formatSize = 16;
        EXPECT_EQ(pin->checkMediaType(&shortFormat), kInvalidArg);
        shortFormat.formatSize = 18;
        pf::media_type_free(&shortFormat);
    }
}

// Checks the list of types the output pin offers at a new rate, and that a change of channel count
// makes the plug-in resize its block.
TEST_F(EngineFiltersTest, MediaTypesFollowTheSampleRateAndTheChannelCount)
{
    binding.rate = 48000.0f;
    // Binds again so that the filter takes up the new rate; the resize count is read afterwards,
    // so this call does not disturb the comparison.
    out->bind(&binding);
    const int before = binding.resizes;
    out->enginePin()->setSampleRate(48000);  // the same rate: nothing rebuilt
    EXPECT_EQ(binding.resizes, before);
    struct Want {
        uint16_t channels, bits, tag, align;
    };
    // Tag 3 is float and 1 is PCM. The alignment is channels times bytes per sample: 2 x 4 = 8 for
    // stereo float, 1 x 2 = 2 for mono 16-bit. Stereo float is expected at both index 0 and index
    // 1.
    const Want wants[] = {{2, 32, 3, 8}, {2, 32, 3, 8}, {2, 16, 1, 4}, {1, 32, 3, 4}, {1, 16, 1, 2}};
    for (int i = 0; i < 5; ++i) {
        pf::MediaType t{};
        ASSERT_EQ(out->pinObject()->getMediaType(i, &t), kOk);
        const pf::WaveFormatEx* w = pf::media_type_wave(t);
        EXPECT_EQ(w->samplesPerSec, 48000u) << i;
        EXPECT_EQ(w->channels, wants[i].channels) << i;
        EXPECT_EQ(w->bitsPerSample, wants[i].bits) << i;
        EXPECT_EQ(w->formatTag, wants[i].tag) << i;
        EXPECT_EQ(w->blockAlign, wants[i].align) << i;
        EXPECT_EQ(w->avgBytesPerSec, 48000u * wants[i].align) << i;
        EXPECT_EQ(t.subtype, pf::kSubtypePcm);
        // The sample size stays at 512 frames of 8 bytes, 4096, for the narrower formats too, so
        // it fits the widest one.
        EXPECT_EQ(t.sampleSize, 512u * 8u);
        pf::media_type_free(&t);
    }
    pf::MediaType none{};
    EXPECT_EQ(out->pinObject()->getMediaType(5, &none), pf::kNoMoreItems);
    in->enginePin()->setChannelCount(2);
    EXPECT_EQ(in->enginePin()->wave().channels, 2);
    EXPECT_GT(binding.resizes, before);
}

// Walks the input pin through no allocator, a closed gate and an open gate, then lets the output
// pin size the same allocator.
TEST_F(EngineFiltersTest, TheInputPinServesThePluginsAllocatorAndItsReceiveGate)
{
    auto* pin = in->enginePin();
    pf::IMemAllocator* a = nullptr;
    EXPECT_EQ(pin->GetAllocator(&a), kFail);
    auto* mine = new DxMemAllocator("ORBMemoryAllocator", nullptr, nullptr);
    // The test's own reference, needed because the binding only lends the pointer; the last
    // Release balances it.
    mine->AddRef();
    binding.allocator = mine;
    ASSERT_EQ(pin->GetAllocator(&a), kOk);
    EXPECT_EQ(a, static_cast<pf::IMemAllocator*>(mine));
    // GetAllocator hands out a reference of its own, which the caller gives back.
    a->Release();
    pf::IMediaSample* samples[2] = {nullptr, nullptr};
    // Starts at -1 so that the 0 expected after the refusal proves the pin wrote it.
    int32_t processed = -1;
    EXPECT_EQ(pin->ReceiveMultiple(samples, 2, &processed), kFail);  // gate closed
    EXPECT_EQ(processed, 0);
    binding.gateOpen = true;
    EXPECT_EQ(pin->ReceiveMultiple(samples, 2, &processed), kOk);
    EXPECT_EQ(processed, 2);
    // A null array is refused even though the gate is open.
    EXPECT_EQ(pin->ReceiveMultiple(nullptr, 2, &processed), kPointer);
    // The output pin sizes an allocator for the plug-in's frames.
    pf::AllocatorProperties props{};
    // Starts from zeroed requirements, so the one buffer of 512 x 8 = 4096 bytes is the pin's own
    // choice.
    EXPECT_EQ(out->enginePin()->decideBufferSize(mine, &props), kOk);
    mine->GetProperties(&props);
    EXPECT_EQ(props.buffers, 1);
    EXPECT_EQ(props.bufferSize, 512 * 8);
    mine->Release();
}

TEST_F(EngineFiltersTest, ThePrivateInterfaceAnswersTheFilterAndTheOtherOneIsRefused)
{
    void* p = nullptr;
    ASSERT_EQ(out->QueryInterface(kIidEngineOutputPrivate, &p), kOk);
    EXPECT_EQ(p, static_cast<void*>(out));
    // Gives back the reference that the successful query added; the refused queries below need no
    // release.
    out->Release();
    EXPECT_EQ(out->QueryInterface(kIidEngineInputPrivate, &p), kNoInterface);
    EXPECT_EQ(out->QueryInterface(pf::kIidPersistStream, &p), kNoInterface);
    Guid id{};
    out->GetClassID(&id);
    EXPECT_EQ(id, kClsidEngineOutput);
    EXPECT_EQ(out->pinCount(), 1);
    pf::PinInfo info{};
    ASSERT_EQ(in->pinInterface()->QueryPinInfo(&info), kOk);
    EXPECT_EQ(std::u16string(info.name), u"ORBEngineInputPin");
    EXPECT_EQ(info.dir, pf::PinDirection::Input);
    // The pin information carries a counted reference to the filter, which the caller must
    // release.
    info.filter->Release();
    // A pin of its own direction is refused.
    EXPECT_EQ(in->enginePin()->checkConnect(in->pinInterface()), pf::kInvalidDirection);
}
