/*
 * Gives tests a filter they steer from outside through one process-wide Script, which the pins
 * read at call time, so a test can change most settings after the filter is connected. A sample
 * enters at the input pin's Receive, which runs the hook, copies the scripted share of frames into
 * a buffer from the output pin and delivers it downstream. The output pin has no format of its own
 * and repeats the input's, so the input must be connected first. The class must be served before a
 * filter is requested; withdrawing it undoes the registration.
 */
#pragma once
// A filter for the transport's tests, built on the wrapper's base classes: it takes the
// formats it is given, in their order, and sends every sample on unchanged in the same
// format, as many frames as the script says. Served by this process under its own class id.

#include <cstring>
#include <functional>
#include <vector>

#include "dxwrapper/dx_base.h"
#include "platform/com/loader.h"
#include "platform/registry/registry.h"

namespace dxtest {

struct Script {
    struct Format {
        // The tag also settles the sample size: PCM means 16 bits, any other tag 32.
        uint16_t tag, channels;
    };
    std::vector<Format> formats;
    // Frames sent on of each sample: a share of what came (1 all, 0.5 half).
    double deliver = 1.0;
    // Whether the input pin lists its formats (else it only answers for them).
    bool enumerate = true;
    // Runs in Receive before the sample is sent on.
    std::function<void()> onReceive;
    // Keeps a reference to the downstream pin's filter until the end of the process.
    bool keepDownstream = false;
    // The property pages the filter names (none: it offers none).
    std::vector<Guid> pages;
};

inline Script& script()
{
    // A static inside an inline function is one object for the whole program, so the test and the
    // filter see the same settings.
    static Script s;
    return s;
}

inline constexpr Guid kClsidScripted{0x5C417F00, 0x0001, 0x4A3B, {0x90, 0x12, 0x53, 0x43, 0x52, 0x49, 0x50, 0x54}};

class ScriptedFilter;

inline bool scripted_accepts(const pf::MediaType* t)
{
    const pf::WaveFormatEx* w = t != nullptr ? pf::media_type_wave(*t) : nullptr;
    if (w == nullptr || t->majortype != pf::kMediaTypeAudio) return false;
    for (const auto& f : script().formats) {
        // The expected format is built at the offered sample rate, so the rate cannot cause a
        // mismatch here; it is limited separately to 44100 and 48000. Stereo with 32-bit samples,
        // for example, needs a blockAlign of 8.
        const pf::WaveFormatEx want = pf::wave_format(f.tag, f.channels, w->samplesPerSec, f.tag == pf::kWaveFormatPcm ? 16 : 32);
        if (w->formatTag == want.formatTag && w->channels == want.channels && w->bitsPerSample == want.bitsPerSample &&
            w->blockAlign == want.blockAlign && (w->samplesPerSec == 44100 || w->samplesPerSec == 48000))
            return true;
    }
    return false;
}

class ScriptedOut final : public DxOutputPin {
public:
    ScriptedOut(DxBaseFilter* f, plat::CriticalSection* l, DxInputPin* in) : DxOutputPin("out", f, l, nullptr, u"Out"), in_(in) {}
    HResult checkMediaType(const pf::MediaType* t) override
    {
        // Refuses everything until the input is joined, then takes only the very type agreed
        // there, since Receive copies bytes without converting them.
        return in_->isConnected() && pf::media_type_equal(*t, in_->connectionType()) ? plat::com::kOk : plat::com::kFalse;
    }
    HResult getMediaType(int i, pf::MediaType* t) override
    {
        if (i != 0 || !in_->isConnected()) return pf::kNoMoreItems;
        return pf::media_type_copy(t, in_->connectionType()) ? plat::com::kOk : plat::com::kOutOfMemory;
    }
    HResult decideBufferSize(pf::IMemAllocator* a, pf::AllocatorProperties*) override
    {
        pf::AllocatorProperties have{};
        a->GetProperties(&have);
        // An allocator that is already set up is left as it is. Otherwise one buffer of 65536
        // bytes is asked for, far more than the 512 bytes of a 64-frame stereo float block.
        if (have.buffers >= 1 && have.bufferSize > 0) return plat::com::kOk;
        pf::AllocatorProperties want{1, 65536, 1, 0}, got{};
        return a->SetProperties(&want, &got);
    }
    // Not owned; the filter deletes both pins.
    DxInputPin* in_;
};

class ScriptedIn final : public DxInputPin {
public:
    ScriptedIn(DxBaseFilter* f, plat::CriticalSection* l) : DxInputPin("in", f, l, nullptr, u"In") {}
    HResult checkMediaType(const pf::MediaType* t) override { return scripted_accepts(t) ? plat::com::kOk : plat::com::kFalse; }
    HResult getMediaType(int i, pf::MediaType* t) override
    {
        // The negative test comes before the cast, which would turn -1 into a huge index.
        if (!script().enumerate || i < 0 || size_t(i) >= script().formats.size()) return pf::kNoMoreItems;
        const auto& f = script().formats[size_t(i)];
        return pf::media_type_audio(t, f.tag, f.channels, 44100, f.tag == pf::kWaveFormatPcm ? 16 : 32, 4096)
                   ? plat::com::kOk
                   : plat::com::kOutOfMemory;
    }
    HResult Receive(pf::IMediaSample* s) override;
    // Set by the ScriptedFilter constructor once both pins exist; not owned.
    ScriptedOut* out = nullptr;
};

class ScriptedFilter final : public DxBaseFilter, public pf::ISpecifyPropertyPages {
public:
    // Both bases bring their own IUnknown methods. Sending them all to DxBaseFilter gives the
    // object one identity and one reference count, whichever interface a caller holds.
    HResult QueryInterface(const Guid& iid, void** out) override { return DxBaseFilter::QueryInterface(iid, out); }
    uint32_t AddRef() override { return DxBaseFilter::AddRef(); }
    uint32_t Release() override { return DxBaseFilter::Release(); }
    HResult nonDelegatingQueryInterface(const Guid& iid, void** out) override
    {
        // Without scripted pages the interface is denied, so the filter looks like one that has no
        // property pages at all.
        if (iid == pf::kIidSpecifyPropertyPages && out != nullptr && !script().pages.empty()) {
            *out = static_cast<pf::ISpecifyPropertyPages*>(this);
            AddRef();
            return plat::com::kOk;
        }
        return DxBaseFilter::nonDelegatingQueryInterface(iid, out);
    }
    HResult GetPages(pf::GuidArray* pages) override
    {
        pages->count = uint32_t(script().pages.size());
        // The array passes to the caller, who frees it, as is usual for GetPages.
        pages->ids = pf::guid_array_alloc(pages->count);
        for (uint32_t i = 0; i < pages->count; ++i) pages->ids[i] = script().pages[i];
        return plat::com::kOk;
    }
    // The base is constructed before lock_, so its constructor may keep the address but must not
    // enter the lock.
    ScriptedFilter() : DxBaseFilter("scripted", nullptr, &lock_, kClsidScripted)
    {
        // The input comes first because the output pin is built around it; the link back is set
        // last.
        in_ = new ScriptedIn(this, &lock_);
        out_ = new ScriptedOut(this, &lock_, in_);
        in_->out = out_;
    }
    ~ScriptedFilter() override
    {
        delete in_;
        delete out_;
    }
    int pinCount() override { return 2; }
    DxBasePin* pinAt(int i) override { return i == 0 ? static_cast<DxBasePin*>(in_) : i == 1 ? out_ : nullptr; }
    plat::CriticalSection lock_;
    ScriptedIn* in_;
    ScriptedOut* out_;
};

inline HResult ScriptedIn::Receive(pf::IMediaSample* s)
{
    const HResult r = receiveChecks(s);
    // Any result but kOk, a successful kFalse included, goes back to the sender and nothing is
    // sent on.
    if (r != plat::com::kOk) return r;
    // Runs before a delivery buffer is taken, so a test can act while the host's block is still
    // under way.
    if (script().onReceive) script().onReceive();
    if (script().keepDownstream && out->connected() != nullptr) {
        pf::PinInfo info{};
        out->connected()->QueryPinInfo(&info);  // the reference is kept
        // Cleared after the first time, so exactly one extra reference is taken however many
        // samples follow.
        script().keepDownstream = false;
    }
    const pf::WaveFormatEx* w = pf::media_type_wave(connectionType());
    uint8_t* src = nullptr;
    s->GetPointer(&src);
    // The product is cut to whole frames: 512 bytes at a blockAlign of 8 are 64 frames, and a
    // share of 0.5 sends 32. A share that leaves no frame counts as success with nothing
    // delivered.
    const int32_t frames = int32_t(double(s->GetActualDataLength() / w->blockAlign) * script().deliver);
    if (frames <= 0) return plat::com::kOk;
    pf::IMediaSample* o = nullptr;
    if (plat::com::failed(out->getDeliveryBuffer(&o, nullptr, nullptr, 0))) return plat::com::kFail;
    uint8_t* dst = nullptr;
    o->GetPointer(&dst);
    // Never more than the delivery buffer holds.
    const int32_t bytes = std::min(frames * w->blockAlign, o->GetSize());
    std::memcpy(dst, src, size_t(bytes));
    o->SetActualDataLength(bytes);
    const HResult d = out->deliver(o);
    o->Release();
    return d;
}

class ScriptedFactory final : public plat::com::IClassFactory {
public:
    HResult QueryInterface(const Guid& iid, void** out) override
    {
        *out = this;
        return iid == plat::com::kIidClassFactory || iid == plat::com::kIidUnknown ? plat::com::kOk : plat::com::kNoInterface;
    }
    // The factory is a static object that no reference count destroys, so the counts are
    // constants.
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HResult CreateInstance(IUnknown*, const Guid& iid, void** out) override
    {
        auto* f = new ScriptedFilter;
        // Held across QueryInterface: if that fails, the Release below destroys the filter; if it
        // succeeds, the caller's reference keeps it.
        f->AddRef();
        const HResult r = f->QueryInterface(iid, out);
        f->Release();
        return r;
    }
    HResult LockServer(int) override { return plat::com::kOk; }
};

// Serves the scripted filter and gives it a registry name.
inline void serve_scripted_filter()
{
    // Static, because the registration keeps being used after this function returns; repeated
    // calls serve the same factory.
    static ScriptedFactory factory;
    plat::com::register_class(kClsidScripted, &factory);
    plat::reg::KeyRef k;
    plat::reg::create(plat::reg::classes_root, "CLSID\\" + plat::com::format_guid(kClsidScripted), plat::reg::Access::ReadWrite, &k);
    // The length counts the terminator: 8 letters and 1.
    plat::reg::set(k, "", plat::reg::Type::Text, "Scripted", 9);
    plat::reg::close(k);
}

// Only the class registration is undone; the registry key stays.
inline void withdraw_scripted_filter() { plat::com::revoke_class(kClsidScripted); }

}  // namespace dxtest
