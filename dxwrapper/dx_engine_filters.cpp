/*
 * Implements the two filters that carry audio between a filter graph and a plugin's engine. Each
 * filter owns one pin, which joins a base pin class with a shared mixin holding the wanted format,
 * the current media type and the engine binding. A call to bind hands the plugin and its sample
 * rate to the pin, and format negotiation then runs through the mixin. On the input side samples
 * are passed on to the binding, on the output side the binding determines the buffer size, and
 * both fail without one.
 */
#include "dxwrapper/dx_engine_filters.h"

#include <cstring>
#include <new>

#include "dxwrapper/dx_com_server.h"

using namespace plat::com;

// Format tag and bit depth are tested as a pair: 32-bit PCM is refused although 32 bits are fine
// for float.
bool dx_acceptable_format(const pf::MediaType& type)
{
    const pf::WaveFormatEx* w = pf::media_type_wave(type);
    if (w == nullptr) return false;
    const bool pcm16 = w->formatTag == pf::kWaveFormatPcm && w->bitsPerSample == 16;
    const bool float32 = w->formatTag == pf::kWaveFormatFloat && w->bitsPerSample == 32;
    return (pcm16 || float32) && (w->channels == 1 || w->channels == 2) &&
           (w->samplesPerSec == 44100 || w->samplesPerSec == 48000);
}

// ---- filter

DxEngineFilter::DxEngineFilter(const char* name, const Guid& clsid, const Guid& privateIid, HResult*)
    : DxBaseFilter(name, nullptr, &filterLock_, clsid), privateIid_(privateIid)
{
}

DxEngineFilter::~DxEngineFilter() { delete pin_; }

HResult DxEngineFilter::nonDelegatingQueryInterface(const Guid& iid, void** out)
{
    if (out == nullptr) return kPointer;
    // The private id yields the DxEngineFilter pointer itself, so the caller must cast the result
    // back to exactly that type. The added reference is the caller's to release.
    if (iid == privateIid_) {
        AddRef();
        *out = this;
        return kOk;
    }
    return DxBaseFilter::nonDelegatingQueryInterface(iid, out);
}

void DxEngineFilter::bind(DxEngineBinding* plugin)
{
    plugin_ = plugin;
    // Without a pin only plugin_ is remembered. createPin does not pass it on, so bind has to run
    // after createPin for the pin to get its binding.
    if (pin_ == nullptr) return;
    // The mixin is a second base of the concrete pin classes, so it is reached from pin_ by a
    // dynamic_cast.
    auto* mixin = dynamic_cast<DxEnginePinMixin*>(pin_);
    if (mixin != nullptr) {
        // The binding goes in before the rate, so that a rebuild caused by a new rate already
        // takes its sample size from the plugin's block size.
        mixin->bindPlugin(plugin);
        if (plugin != nullptr) mixin->setSampleRate(uint32_t(plugin->engineSampleRate()));
    }
}

DxEngineOutputFilter::DxEngineOutputFilter(HResult* result)
    : DxEngineFilter("ORBEngineOutput", kClsidEngineOutput, kIidEngineOutputPrivate, result)
{
}

HResult DxEngineOutputFilter::createPin()
{
    if (pin_ != nullptr) return kOk;
    HResult r = kOk;
    pin_ = new (std::nothrow) DxEngineOutputPin(this, &filterLock_, &r, channels_);
    pinResult_ = pin_ == nullptr ? kOutOfMemory : r;
    return pinResult_;
}

DxEngineInputFilter::DxEngineInputFilter(HResult* result)
    : DxEngineFilter("ORBEngineInput", kClsidEngineInput, kIidEngineInputPrivate, result)
{
}

HResult DxEngineInputFilter::createPin()
{
    if (pin_ != nullptr) return kOk;
    HResult r = kOk;
    pin_ = new (std::nothrow) DxEngineInputPin(this, &filterLock_, &r, channels_);
    pinResult_ = pin_ == nullptr ? kOutOfMemory : r;
    return pinResult_;
}

DxObject* dx_create_engine_output(IUnknown*, HResult* result)
{
    *result = kOk;
    return new (std::nothrow) DxEngineOutputFilter(result);
}

DxObject* dx_create_engine_input(IUnknown*, HResult* result)
{
    *result = kOk;
    return new (std::nothrow) DxEngineInputFilter(result);
}

// ---- pin mixin

DxEnginePinMixin::DxEnginePinMixin(uint16_t channels)
{
    wanted_.channels = channels;
    rebuild();
}

DxEnginePinMixin::~DxEnginePinMixin() { pf::media_type_free(&current_); }

void DxEnginePinMixin::bindPlugin(DxEngineBinding* plugin) { binding_ = plugin; }

void DxEnginePinMixin::setChannelCount(uint16_t channels)
{
    // An unchanged value returns early, because a rebuild replaces the current media type and
    // makes a bound engine resize its block.
    if (channels == wanted_.channels) return;
    wanted_.channels = channels;
    rebuild();
}

void DxEnginePinMixin::setSampleRate(uint32_t rate)
{
    if (rate == wanted_.rate) return;
    wanted_.rate = rate;
    rebuild();
}

void DxEnginePinMixin::setFormat(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits)
{
    if (tag == wanted_.tag && channels == wanted_.channels && rate == wanted_.rate && bits == wanted_.bits) return;
    // The aggregate takes channels, rate, bits and tag in that order, which differs from the
    // parameter order.
    wanted_ = DxWantedFormat{channels, rate, bits, tag};
    rebuild();
}

HResult DxEnginePinMixin::rebuild()
{
    wave_ = pf::wave_format(wanted_.tag, wanted_.channels, wanted_.rate, wanted_.bits);
    // Keeps the division below from dividing by zero when the format yields no block alignment.
    const uint32_t align = wave_.blockAlign > 0 ? wave_.blockAlign : 1;
    // The size is in bytes and covers whole frames. Stereo 32-bit float has an alignment of 8, so
    // a bound engine with 512-frame blocks gives 4096; unbound, 65536 is rounded down to a
    // multiple of the alignment.
    const uint32_t sampleSize = binding_ != nullptr ? uint32_t(binding_->engineBlockSize()) * align : 65536 / align * align;
    pf::MediaType t{};
    // The old type is dropped before the new one is built, so after a failure there is no current
    // type and engineGetMediaType answers kFail.
    pf::media_type_free(&current_);
    hasCurrent_ = false;
    if (!pf::media_type_audio(&t, wanted_.tag, wanted_.channels, wanted_.rate, wanted_.bits, sampleSize)) {
        pf::media_type_free(&t);
        return kOutOfMemory;
    }
    if (binding_ != nullptr) binding_->engineResizeBlock();
    // The plain assignment hands the format block over to current_, which is why t is not freed on
    // this path.
    current_ = t;
    hasCurrent_ = true;
    return kOk;
}

HResult DxEnginePinMixin::engineGetMediaType(int position, pf::MediaType* type)
{
    if (type == nullptr) return kPointer;
    // Position 0 offers the current type and 1 to 4 the fixed alternatives.
    if (position < 0 || position > 4) return pf::kNoMoreItems;
    if (!hasCurrent_ || current_.formatSize < sizeof(pf::WaveFormatEx)) return kFail;
    if (!pf::media_type_copy(type, current_)) return kOutOfMemory;
    if (position == 0) return kOk;
    static constexpr struct { uint16_t channels, bits, tag; } kAlternatives[4] = {
        {2, 32, pf::kWaveFormatFloat}, {2, 16, pf::kWaveFormatPcm}, {1, 32, pf::kWaveFormatFloat}, {1, 16, pf::kWaveFormatPcm}};
    const auto& a = kAlternatives[position - 1];
    auto* w = reinterpret_cast<pf::WaveFormatEx*>(type->format);
    // The alternatives keep the current sample rate. At 48000 Hz position 2 becomes 16-bit stereo
    // PCM with a block alignment of 4 and 192000 bytes per second.
    const pf::WaveFormatEx changed = pf::wave_format(a.tag, a.channels, w->samplesPerSec, a.bits);
    w->channels = changed.channels;
    w->bitsPerSample = changed.bitsPerSample;
    w->formatTag = changed.formatTag;
    w->blockAlign = changed.blockAlign;
    w->avgBytesPerSec = changed.avgBytesPerSec;
    return kOk;
}

HResult DxEnginePinMixin::engineCheckMediaType(const pf::MediaType* type)
{
    if (type == nullptr) return kPointer;
    if (type->formatSize < sizeof(pf::WaveFormatEx) || type->format == nullptr) return kInvalidArg;
    // While the engine runs its format must not change, so only a type equal to the current one
    // passes; otherwise any acceptable format does.
    if (binding_ != nullptr && binding_->engineAnyRunning())
        return hasCurrent_ && pf::media_type_equal(*type, current_) ? kOk : kFail;
    return dx_acceptable_format(*type) ? kOk : kInvalidArg;
}

HResult DxEnginePinMixin::engineSetMediaType(const pf::MediaType* type)
{
    if (type == nullptr || !dx_acceptable_format(*type)) return kFail;
    pf::MediaType copy{};
    // Copying before freeing leaves the present type intact when memory runs out, and also allows
    // type to point at current_ itself.
    if (!pf::media_type_copy(&copy, *type)) return kOutOfMemory;
    pf::media_type_free(&current_);
    current_ = copy;
    hasCurrent_ = true;
    const pf::WaveFormatEx* w = pf::media_type_wave(current_);
    // Keeps wanted_ and wave_ in step with the negotiated type, so that later setters compare
    // against the format really in use.
    wanted_ = DxWantedFormat{w->channels, w->samplesPerSec, w->bitsPerSample, w->formatTag};
    wave_ = *w;
    return kOk;
}

// ---- output pin

DxEngineOutputPin::DxEngineOutputPin(DxEngineFilter* filter, plat::CriticalSection* lock, HResult* result, uint16_t channels)
    : DxOutputPin("ORBEngineOutputPin", filter, lock, result, u"ORBEngineOutputPin"), DxEnginePinMixin(channels)
{
}

HResult DxEngineOutputPin::setMediaType(const pf::MediaType* type)
{
    // The base pin decides first; if it refuses, the mixin's format stays as it was.
    const HResult r = DxOutputPin::setMediaType(type);
    if (failed(r)) return r;
    return engineSetMediaType(type);
}

HResult DxEngineOutputPin::decideBufferSize(pf::IMemAllocator* allocator, pf::AllocatorProperties*)
{
    if (binding_ == nullptr || allocator == nullptr) return kFail;
    pf::AllocatorProperties wanted{};
    wanted.buffers = 1;
    // Frames times bytes per frame: 1024 frames at an alignment of 8 ask for 8192 bytes.
    wanted.bufferSize = int32_t(blockAlign()) * binding_->engineAllocatorFrames();
    wanted.align = 1;
    pf::AllocatorProperties actual{};
    const HResult r = allocator->SetProperties(&wanted, &actual);
    if (failed(r)) return r;
    // An allocator may succeed yet grant less than requested, and a buffer that is too small
    // counts as failure.
    return actual.bufferSize < wanted.bufferSize ? kFail : r;
}

HResult DxEngineOutputPin::breakConnect()
{
    // Starting from Stopped means Stop is called only when GetState reports another state. The
    // filter is stopped before the base class drops the connection.
    pf::FilterState s = pf::FilterState::Stopped;
    filter_->GetState(10, &s);
    if (s != pf::FilterState::Stopped) filter_->Stop();
    return DxOutputPin::breakConnect();
}

// ---- input pin

DxEngineInputPin::DxEngineInputPin(DxEngineFilter* filter, plat::CriticalSection* lock, HResult* result, uint16_t channels)
    : DxInputPin("ORBEngineInputPin", filter, lock, result, u"ORBEngineInputPin"), DxEnginePinMixin(channels)
{
}

HResult DxEngineInputPin::setMediaType(const pf::MediaType* type)
{
    const HResult r = DxInputPin::setMediaType(type);
    if (failed(r)) return r;
    return engineSetMediaType(type);
}

HResult DxEngineInputPin::checkConnect(pf::IPin* pin)
{
    pf::PinDirection d;
    pin->QueryDirection(&d);
    // Two pins of the same direction cannot be joined, so the peer must report the opposite one.
    return d == dir_ ? pf::kInvalidDirection : kOk;
}

HResult DxEngineInputPin::breakConnect()
{
    filter_->Stop();
    return DxInputPin::breakConnect();
}

HResult DxEngineInputPin::GetAllocator(pf::IMemAllocator** out)
{
    if (out == nullptr) return kPointer;
    *out = nullptr;
    pf::IMemAllocator* a = binding_ != nullptr ? binding_->engineAllocator() : nullptr;
    if (a == nullptr) return kFail;
    // The engine keeps its own allocator; this extra reference is the caller's to release.
    a->AddRef();
    *out = a;
    return kOk;
}

HResult DxEngineInputPin::Receive(pf::IMediaSample* sample)
{
    // The gate is asked for every sample, so one arriving while it is closed never reaches the
    // engine.
    if (binding_ == nullptr || !binding_->engineGateOpen()) return kFail;
    return binding_->engineReceive(this, sample);
}

HResult DxEngineInputPin::ReceiveMultiple(pf::IMediaSample** samples, int32_t count, int32_t* processed)
{
    if (samples == nullptr) return kPointer;
    int32_t done = 0;
    HResult r = kOk;
    while (done < count) {
        r = Receive(samples[done]);
        // Any code other than kOk ends the batch, including success codes such as kFalse. If the
        // third of five samples is refused, processed becomes 2 and that sample's code is
        // returned; a count of zero gives kOk and 0.
        if (r != kOk) break;
        ++done;
    }
    if (processed != nullptr) *processed = done;
    return r;
}
