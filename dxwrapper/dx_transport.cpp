// The plug-in's transport: the graph objects, connecting and starting them, and every host
// block as media samples through the wrapped filter and back.

#include <cmath>
#include <cstring>
#include <new>

#include "dxwrapper/dx_com_server.h"
#include "dxwrapper/dx_errors.h"
#include "dxwrapper/dx_plugin.h"
#include "platform/com/loader.h"

using namespace plat::com;

namespace {

// Bits of running_, one per started filter: 1 + 2 + 4 = 7 means the whole chain runs, and the
// process calls do nothing below that. inGraph_ uses the same values for the same three filters.
constexpr int kEngineOutputBit = 1, kFilterBit = 2, kEngineInputBit = 4, kAllRunning = 7;
// Bits of marks_, one per pin end. The first connection sets 1 + 2 = 3 and the second 4 + 8 = 12,
// so 15 means both are made.
constexpr int kMarkEngineOut = 1, kMarkFilterIn = 2, kMarkFilterOut = 4, kMarkEngineIn = 8, kAllMarks = 15;

// Reads a reference count without changing it, since Release answers the count that remains.
// buildGraphObjects stores the result as a baseline and teardownGraph compares against it.
uint32_t measure(IUnknown* u)
{
    u->AddRef();
    return u->Release();
}

// The first pin of a direction among at most `limit`, with a reference; null when none.
pf::IPin* first_pin(pf::IBaseFilter* f, pf::PinDirection dir, int limit, bool* enumerated)
{
    pf::IEnumPins* e = nullptr;
    *enumerated = succeeded(f->EnumPins(&e)) && e != nullptr;
    // Lets the caller tell a filter without a pin enumerator from one that merely has no pin in
    // this direction; the second case gives null with *enumerated true.
    if (!*enumerated) return nullptr;
    pf::IPin* found = nullptr;
    // The limit counts the pins looked at in both directions, not the matches.
    for (int i = 0; i < limit && found == nullptr; ++i) {
        pf::IPin* p = nullptr;
        uint32_t got = 0;
        if (e->Next(1, &p, &got) != kOk || got != 1) break;
        pf::PinInfo info{};
        // The pin info carries a reference to the owning filter. Keeping it would raise the count
        // that measure reads later.
        if (succeeded(p->QueryPinInfo(&info)) && info.filter != nullptr) info.filter->Release();
        // A match keeps the reference that Next handed out, and teardownGraph gives it back; the
        // other pins are released at once.
        if (info.dir == dir)
            found = p;
        else
            p->Release();
    }
    e->Release();
    return found;
}

// Turns a float sample into 16 bits by way of a 32-bit scale. With kTwo31, 0.5 becomes 1073741824
// and, shifted by 16, 16384; 1.0 gives 32768 and is clamped to 32767. The shift rounds downward,
// so a tiny negative value such as -0.000001 (scaled about -2147) gives -1, not 0.
int16_t pcm_from(float v, float scale)
{
    // Single precision multiply, rounded, then the upper 16 bits (arithmetic shift).
    const long long scaled = std::llrint(double(v * scale));
    long long s = scaled >> 16;
    if (s > 32767) s = 32767;
    if (s < -32768) s = -32768;
    return int16_t(s);
}

constexpr float kTwo30 = 1073741824.0f;
constexpr float kTwo31 = 2147483648.0f;
// Maps 32767 to 1.0 on the way back, so -32768 comes out slightly below -1.0.
constexpr float kFromPcm = 1.0f / 32767.0f;

}  // namespace

// Creates the objects in order of dependence: allocator, sample, wrapped filter, engine filters,
// then graph membership. An error returns at once and leaves the members made so far in place;
// teardownGraph skips the filters that are still null.
uint32_t DxFilterPlugin::buildGraphObjects()
{
    graph_ = dx_graph_host() != nullptr ? dx_graph_host()->graph : nullptr;
    HResult r = kOk;
    allocatorObject_ = new (std::nothrow) DxMemAllocator("ORBMemoryAllocator", nullptr, &r);
    if (allocatorObject_ == nullptr) return kDxErrFilterMemory;
    allocatorObject_->AddRef();
    allocator_ = allocatorObject_;
    // Needs allocator_, which it configures. There is no engine pin yet, so a frame counts as 4
    // bytes and this reserves 8192 * 4 = 32768 bytes; later blocks that fit within both figures
    // need no new buffers.
    setBlockSize(8192);
    sampleObject_ = new (std::nothrow) DxMediaSample("ORBMediaSample", allocatorObject_, &r, nullptr, 0);
    if (sampleObject_ == nullptr) return kDxErrFilterMemory;
    sampleObject_->AddRef();

    void* f = nullptr;
    if (failed(create_instance(clsid_, nullptr, pf::kIidBaseFilter, &f)) || f == nullptr) return kDxErrFilterMissing;
    filter_ = static_cast<pf::IBaseFilter*>(f);
    bool enumerated = false;
    filterIn_ = first_pin(filter_, pf::PinDirection::Input, 8, &enumerated);
    if (!enumerated) return kDxErrNoPins;
    filterOut_ = first_pin(filter_, pf::PinDirection::Output, 8, &enumerated);
    void* m = nullptr;
    if (filterIn_ == nullptr || failed(filterIn_->QueryInterface(pf::kIidMemInputPin, &m))) return kDxErrNoInputInterface;
    filterInput_ = static_cast<pf::IMemInputPin*>(m);
    // Taken while both pins and the input interface are held, so the comparison in teardownGraph
    // has to come before those are released.
    filterRefs_ = measure(filter_);

    // Sets up one engine filter and keeps two references to it, one through the base interface and
    // one through the private interface. The channel count is set before the pin is created, and
    // the pin is created before first_pin looks for it.
    const auto engine = [&](const Guid& cls, const Guid& priv, uint16_t channels, pf::PinDirection dir, int limit,
                            pf::IBaseFilter** base, DxEngineFilter** object, pf::IPin** pin, uint32_t* refs) -> uint32_t {
        void* b = nullptr;
        if (failed(create_instance(cls, nullptr, pf::kIidBaseFilter, &b)) || b == nullptr) return kDxErrEngineFilter;
        *base = static_cast<pf::IBaseFilter*>(b);
        void* o = nullptr;
        if (failed((*base)->QueryInterface(priv, &o)) || o == nullptr) return kDxErrEngineFilter;
        *object = static_cast<DxEngineFilter*>(o);
        (*object)->setChannelCount(channels);
        (*object)->createPin();
        (*object)->bind(this);
        bool listed = false;
        *pin = first_pin(*base, dir, limit, &listed);
        // Tests only that the pins could be enumerated. A missing pin leaves *pin null, which
        // connect refuses later.
        if (!listed) return kDxErrNoPins;
        *refs = measure(*base);
        return 0;
    };
    DxEngineFilter* o = nullptr;
    uint32_t status = engine(kClsidEngineOutput, kIidEngineOutputPrivate, outChannels_, pf::PinDirection::Output, 8,
                             &outBase_, &o, &outPin_, &outRefs_);
    // Stored before the status test, so that a failure after the private interface was obtained
    // still leaves teardownGraph a pointer to unbind and release.
    outFilter_ = static_cast<DxEngineOutputFilter*>(o);
    if (status != 0) return status;
    o = nullptr;
    status = engine(kClsidEngineInput, kIidEngineInputPrivate, inChannels_, pf::PinDirection::Input, 2, &inBase_, &o,
                    &inPin_, &inRefs_);
    inFilter_ = static_cast<DxEngineInputFilter*>(o);
    if (status != 0) return status;
    // Buffers follow the engine output pin's block align from now on.
    blockSized_ = false;
    // The frame count is unchanged, so clearing blockSized_ is what guarantees the pass through
    // setBlockSize. New buffers come only if the pin's frame is larger than 4 bytes: at 8 bytes,
    // 8192 frames need 65536 instead of 32768.
    setBlockSize(blockSize);

    if (graph_ != nullptr) {
        // Each bit records a filter that really entered the graph, so teardownGraph removes just
        // those. Without a graph the build still answers 0, and connect fails instead.
        if (succeeded(graph_->AddFilter(filter_, name_.c_str()))) inGraph_ |= 2;
        if (succeeded(graph_->AddFilter(outBase_, nullptr))) inGraph_ |= 1;
        if (succeeded(graph_->AddFilter(inBase_, nullptr))) inGraph_ |= 4;
    }
    return 0;
}

// Learns the channel count by asking the wrapped filter's input pin about eight formats without
// connecting it. bank_ has to be set before this call, because chunk support is decided from it at
// the end.
uint32_t DxFilterPlugin::probeFormats()
{
    static constexpr struct { uint16_t channels; uint32_t rate; uint16_t tag, bits; } kProbe[8] = {
        {2, 44100, pf::kWaveFormatPcm, 16},   {1, 44100, pf::kWaveFormatPcm, 16},   {2, 48000, pf::kWaveFormatPcm, 16},
        {1, 48000, pf::kWaveFormatPcm, 16},   {2, 44100, pf::kWaveFormatFloat, 32}, {1, 44100, pf::kWaveFormatFloat, 32},
        {2, 48000, pf::kWaveFormatFloat, 32}, {1, 48000, pf::kWaveFormatFloat, 32}};
    int smallest = 0, largest = 0;
    HResult lastOther = kOk;
    for (const auto& p : kProbe) {
        pf::MediaType t{};
        if (!pf::media_type_audio(&t, p.tag, p.channels, p.rate, p.bits, 16384)) return kDxErrFilterMemory;
        t.temporalCompression = 0;
        const HResult r = filterIn_->QueryAccept(&t);
        pf::media_type_free(&t);
        if (r == kOk) {
            smallest = smallest == 0 ? p.channels : std::min<int>(smallest, p.channels);
            largest = std::max<int>(largest, p.channels);
        } else {
            lastOther = r;
        }
    }
    // At least one format must be accepted. Of the other answers only the last one is kept: a
    // failure code there ends the probe with an error, while a success code other than kOk is just
    // a refusal of that format.
    if (largest == 0 || failed(lastOther)) return kDxErrConnect;
    setMonoFeed(true);
    // The inputs follow the widest accepted format, 1 or 2 channels; the outputs are 2 in either
    // case, and engineReceive spreads mono over them.
    setInputCount(largest);
    setOutputCount(2);
    setSpareFlag2(false);
    setSpareFlag1(false);
    setCanReplace(true);
    setChunks(bank_ != nullptr && bank_->stateSize() > 0);
    return 0;
}

void DxFilterPlugin::teardownGraph()
{
    // The graph's hold on the filters has to go first, otherwise its references would show up as
    // leaks in the checks below.
    if (graph_ != nullptr && inGraph_ != 0) {
        disconnect();
        if (inGraph_ & 4) graph_->RemoveFilter(inBase_);
        if (inGraph_ & 1) graph_->RemoveFilter(outBase_);
        if (inGraph_ & 2) graph_->RemoveFilter(filter_);
        inGraph_ = 0;
    }
    // Compares the count now with the one measured at build time. A higher count means someone
    // still holds the filter, a lower one that it was released too often; either only shows a box,
    // and the teardown goes on.
    const auto check = [](pf::IBaseFilter* f, uint32_t created, uint32_t higher, uint32_t lower, const char* first) {
        if (f == nullptr) return;
        const uint32_t now = measure(f);
        if (now > created) dx_show_error(higher, first);
        if (now < created) dx_show_error(lower, first);
    };
    if (inBase_ != nullptr) {
        check(inBase_, inRefs_, kDxErrInputLeak, kDxErrInputOverRelease, nullptr);
        if (inPin_ != nullptr) inPin_->Release();
        if (inFilter_ != nullptr) {
            // Cuts the filter's way back to this plug-in before the references are dropped, in
            // case another holder keeps the filter alive.
            inFilter_->bind(nullptr);
            inFilter_->Release();
        }
        inBase_->Release();
    }
    if (outBase_ != nullptr) {
        check(outBase_, outRefs_, kDxErrOutputLeak, kDxErrOutputOverRelease, nullptr);
        if (outPin_ != nullptr) outPin_->Release();
        if (outFilter_ != nullptr) {
            outFilter_->bind(nullptr);
            outFilter_->Release();
        }
        outBase_->Release();
    }
    if (filter_ != nullptr) {
        // The box's first line: the filter's name, with ":" when it has 1 to 61 characters.
        char first[66] = {};
        // At most 64 characters go into 66 zeroed bytes, so the text stays terminated and there is
        // room for the colon.
        std::strncpy(first, ansiName_.c_str(), 64);
        const size_t n = std::strlen(first);
        if (n >= 1 && n <= 61) std::strcat(first, ":");
        check(filter_, filterRefs_, kDxErrFilterLeak, kDxErrFilterOverRelease, first);
        if (filterOut_ != nullptr) filterOut_->Release();
        if (filterInput_ != nullptr) filterInput_->Release();
        if (filterIn_ != nullptr) filterIn_->Release();
        filter_->Release();
    }
    // With these null and inGraph_ at 0, a second call finds nothing to do.
    inBase_ = outBase_ = filter_ = nullptr;
    inPin_ = outPin_ = filterIn_ = filterOut_ = nullptr;
    inFilter_ = nullptr;
    outFilter_ = nullptr;
    filterInput_ = nullptr;
}

// Makes whichever of the two connections is missing, judged by the engine pin's mark. If the first
// succeeds and the second fails, the marks stay at 3 and the next call tries only the second.
uint32_t DxFilterPlugin::connect()
{
    if (graph_ == nullptr || outPin_ == nullptr || inPin_ == nullptr || filterIn_ == nullptr || filterOut_ == nullptr)
        return kDxErrConnect;
    if ((marks_ & kMarkEngineOut) == 0) {
        if (failed(graph_->Connect(outPin_, filterIn_))) return kDxErrConnect;
        marks_ |= kMarkEngineOut | kMarkFilterIn;
    }
    if ((marks_ & kMarkEngineIn) == 0) {
        if (failed(graph_->Connect(filterOut_, inPin_))) return kDxErrConnect;
        marks_ |= kMarkEngineIn | kMarkFilterOut;
    }
    return 0;
}

void DxFilterPlugin::disconnect()
{
    if (graph_ == nullptr) return;
    // Each connection is broken at both of its ends, starting at the downstream end of the chain.
    // A mark is cleared only when its call succeeds, so marks_ still shows an end that could not
    // be released.
    const struct { int mark; pf::IPin* pin; } order[] = {
        {kMarkEngineIn, inPin_}, {kMarkFilterOut, filterOut_}, {kMarkFilterIn, filterIn_}, {kMarkEngineOut, outPin_}};
    for (const auto& o : order)
        if ((marks_ & o.mark) && o.pin != nullptr && succeeded(graph_->Disconnect(o.pin))) marks_ &= ~o.mark;
}

// Renegotiates both connections through the engine's pins, one of which sits on each. The marks
// stay as they are, and a partly connected chain is left to connect.
void DxFilterPlugin::reconnectEnds()
{
    if (graph_ == nullptr || marks_ != kAllMarks) return;
    graph_->Reconnect(outPin_);
    graph_->Reconnect(inPin_);
}

void DxFilterPlugin::resume()
{
    // The host's connected inputs and outputs: 0, 1 or 2 each.
    uint16_t ins = 0, outs = 0;
    while (ins < 2 && callHost(hostOpPinConnected, ins, 0) == 0) ++ins;
    while (outs < 2 && callHost(hostOpPinConnected, outs, 1) == 0) ++outs;
    // The first call takes the counts in any case, later ones only when the host's wiring has
    // changed.
    if (!(countsTaken_ && ins == hostInputs_ && outs == hostOutputs_)) {
        hostInputs_ = ins;
        hostOutputs_ = outs;
        countsTaken_ = true;
        DxEngineOutputPin* op = outFilter_ != nullptr ? outFilter_->enginePin() : nullptr;
        DxEngineInputPin* ip = inFilter_ != nullptr ? inFilter_->enginePin() : nullptr;
        // A side with nothing connected leaves the pins' channel counts alone. With 1 input and 2
        // outputs on pins that both want 2, the output pin goes to 1, the input pin stays at 2,
        // and changePending_ forces the new connection below.
        if (op != nullptr && ip != nullptr && ins > 0 && outs > 0 &&
            (ins != op->wanted().channels || outs != ip->wanted().channels)) {
            op->setChannelCount(ins);
            ip->setChannelCount(outs);
            outChannels_ = ins;
            inChannels_ = outs;
            changePending_ = true;
        }
    }
    // A suspend that was put off during a block is carried out first, so the filters are stopped
    // before they are reconnected and started.
    if (suspendRequested_.load()) {
        suspendRequested_ = false;
        suspend();
    }
    // A pending format change needs both connections made afresh; otherwise only missing ones are
    // added. The result of connect is not used, as marks_ tells the outcome just below.
    if (changePending_.load()) {
        disconnect();
        connect();
    } else if (marks_ != kAllMarks) {
        connect();
    }
    if (marks_ != kAllMarks) {
        dx_show_error(kDxErrConnect);
        return;
    }
    // Filters that already run are skipped, so resume may be called repeatedly. The complete marks
    // tested above imply that all three pointers are set.
    const struct { pf::IBaseFilter* f; int bit; } chain[] = {
        {outBase_, kEngineOutputBit}, {filter_, kFilterBit}, {inBase_, kEngineInputBit}};
    for (const auto& c : chain) {
        if ((running_.load() & c.bit) != 0) continue;
        // Stops what was started upstream of the failure. The engine input is last in the chain,
        // so nothing started after it needs undoing.
        if (failed(c.f->Run(0))) {
            if (running_.load() & kFilterBit) filter_->Stop();
            if (running_.load() & kEngineOutputBit) outBase_->Stop();
            running_ = running_.load() & ~(kFilterBit | kEngineOutputBit);
            dx_show_error(kDxErrStart);
            return;
        }
        running_ = running_.load() | c.bit;
    }
    // The first sample after a start is flagged as a break in the stream; discontinuityPending_
    // makes processBlock clear the flag once that sample has been delivered.
    sampleObject_->SetDiscontinuity(1);
    // Opens engineReceive, which refuses samples for any value but 0; suspend sets it back to -1.
    gate_ = 0;
    discontinuityPending_ = true;
    sent_ = 0;
    received_ = 0;
    suspended_ = false;
    suspendRequested_ = false;
    changePending_ = false;
    inProcess_ = false;
}

void DxFilterPlugin::suspend()
{
    // Filters must not be stopped while a sample is travelling through them. The request is only
    // noted, and the process call carries it out after its block.
    if (inProcess_.load()) {
        suspendRequested_ = true;
        return;
    }
    suspended_ = true;
    suspendRequested_ = false;
    // Length of one block in milliseconds: 8192 frames at 44100 give 185, so GetState below may
    // wait up to 370.
    const uint32_t wait = uint32_t(float(blockSize) * 1000.0f / (sampleRate > 0 ? sampleRate : 44100.0f));
    if (running_.load() == 0) return;
    // Closed before anything is stopped, so audio the filter still pushes out at the end of the
    // stream is refused rather than written to host buffers.
    gate_ = -1;
    if (inPin_ != nullptr) inPin_->EndOfStream();
    if (running_.load() & kEngineOutputBit) {
        outBase_->Stop();
        running_ = running_.load() & ~kEngineOutputBit;
    }
    if (filter_ != nullptr) {
        // Starting from Running means that a GetState call which leaves s untouched still leads to
        // Stop.
        pf::FilterState s = pf::FilterState::Running;
        filter_->GetState(2 * wait, &s);
        if (s != pf::FilterState::Stopped) filter_->Stop();
        running_ = running_.load() & ~kFilterBit;
    }
    if (running_.load() & kEngineInputBit) {
        inBase_->Stop();
        running_ = running_.load() & ~kEngineInputBit;
    }
}

// Sets the frames per piece and enlarges the buffers when needed; they do not shrink. Both limits
// count: after 8192 frames of 4 bytes, 4096 frames of 8 bytes still fit in 32768 bytes, but 8192
// frames of 8 bytes do not.
void DxFilterPlugin::setBlockSize(int32_t frames)
{
    if (frames <= 0) return;
    const DxEngineOutputPin* op = outFilter_ != nullptr ? outFilter_->enginePin() : nullptr;
    const int32_t bytes = frames * (op != nullptr ? int32_t(op->blockAlign()) : 4);
    if (blockSized_ && frames == blockSize && bytes == blockBytes_) return;
    // Stored before the reconnection below, so that a call coming back through engineResizeBlock
    // with the same sizes returns early instead of looping.
    blockSize = frames;
    blockBytes_ = bytes;
    blockSized_ = true;
    if (allocFrames_ >= frames && allocBytes_ >= bytes) return;
    const bool wasRunning = running_.load() != 0;
    if (wasRunning) suspend();
    pf::AllocatorProperties want{1, bytes, 1, 0}, got{};
    if (failed(allocator_->SetProperties(&want, &got))) {
        // Without a conversion buffer processBlock returns before sending anything, so no piece
        // goes out against buffers the allocator refused.
        delete[] convert_;
        convert_ = nullptr;
        convertSize_ = 0;
    } else {
        allocFrames_ = frames;
        allocBytes_ = bytes;
        delete[] convert_;
        convert_ = new (std::nothrow) uint8_t[size_t(bytes)]();
        convertSize_ = convert_ != nullptr ? bytes : 0;
        // The pins agreed on the old buffer size, so connected ones have to negotiate again.
        reconnectEnds();
    }
    if (wasRunning) resume();
}

void DxFilterPlugin::engineResizeBlock()
{
    // Passes the same frame count on purpose: what may have changed is the engine pin's bytes per
    // frame, and setBlockSize returns early if that is the same too.
    if (!destroying_) setBlockSize(blockSize);
}

void DxFilterPlugin::setSampleRate(float rate)
{
    if (rate == sampleRate) return;
    const bool wasRunning = running_.load() != 0;
    // The pins change their rate while the chain is stopped, and it is started again only if it
    // ran before. They take whole hertz, so a fraction is cut off.
    if (wasRunning) suspend();
    sampleRate = rate;
    if (outFilter_ != nullptr && outFilter_->enginePin() != nullptr) outFilter_->enginePin()->setSampleRate(uint32_t(rate));
    if (inFilter_ != nullptr && inFilter_->enginePin() != nullptr) inFilter_->enginePin()->setSampleRate(uint32_t(rate));
    if (wasRunning) resume();
}

void DxFilterPlugin::processAdd(float** inputs, float** outputs, int32_t frames) noexcept
{
    if (running_.load() != kAllRunning) return;
    // A format change is handled between blocks, at the cost of this one, whose outputs stay
    // untouched. The flag must still be set when resume runs, since that is what makes it connect
    // afresh; clearing it afterwards also covers a resume that returned early.
    if (changePending_.load()) {
        suspend();
        reconnectEnds();
        resume();
        changePending_ = false;
        return;
    }
    if (marks_ != kAllMarks || suspended_.load()) return;
    // From here to the end of the block suspend only leaves a request, which is honoured after the
    // flag is cleared.
    inProcess_ = true;
    replace_ = false;
    processBlock(inputs, outputs, frames);
    inProcess_ = false;
    if (suspendRequested_.load()) suspend();
}

void DxFilterPlugin::processReplace(float** inputs, float** outputs, int32_t frames) noexcept
{
    if (running_.load() != kAllRunning) return;
    if (changePending_.load()) {
        suspend();
        reconnectEnds();
        resume();
        changePending_ = false;
        return;
    }
    if (marks_ != kAllMarks) return;
    inProcess_ = true;
    // The one setting that makes engineReceive overwrite the host's buffers instead of adding to
    // them.
    replace_ = true;
    processBlock(inputs, outputs, frames);
    inProcess_ = false;
    if (suspendRequested_.load()) suspend();
}

// Writes one piece of host input as interleaved samples in the format the engine output pin agreed
// on. Either host pointer may be null; silence is written where no source applies.
void DxFilterPlugin::convertIn(uint8_t* buffer, int32_t frames, uint16_t tag, uint16_t channels)
{
    const bool twoHost = hostIn_[0] != nullptr && hostIn_[1] != nullptr;
    const float* one = hostIn_[0] != nullptr ? hostIn_[0] : hostIn_[1];
    if (tag == pf::kWaveFormatPcm) {
        auto* out = reinterpret_cast<int16_t*>(buffer);
        if (channels == 1) {
            for (int32_t i = 0; i < frames; ++i) {
                int16_t v = 0;
                // Averages only if the host had both inputs connected at the last resume;
                // otherwise the first available channel is used alone.
                if (twoHost && hostInputs_ == 2)
                    v = pcm_from(hostIn_[0][i] + hostIn_[1][i], kTwo30);
                else if (one != nullptr)
                    v = pcm_from(one[i], kTwo31);
                std::memcpy(out + i, &v, 2);
            }
        } else {
            for (int32_t i = 0; i < frames; ++i) {
                const int16_t l = twoHost ? pcm_from(hostIn_[0][i], kTwo31) : 0;
                const int16_t r = twoHost ? pcm_from(hostIn_[1][i], kTwo31) : 0;
                std::memcpy(out + 2 * i, &l, 2);
                std::memcpy(out + 2 * i + 1, &r, 2);
            }
        }
        return;
    }
    auto* out = reinterpret_cast<float*>(buffer);
    if (channels == 1) {
        for (int32_t i = 0; i < frames; ++i) {
            float v = 0.0f;
            if (twoHost && hostInputs_ == 2)
                v = (hostIn_[0][i] + hostIn_[1][i]) / 2.0f;
            else if (one != nullptr)
                v = one[i];
            std::memcpy(out + i, &v, 4);
        }
    } else {
        for (int32_t i = 0; i < frames; ++i) {
            float l = 0.0f, r = 0.0f;
            // Two distinct buffers give true stereo; a single one, or the same buffer passed
            // twice, is copied to both sides.
            if (twoHost && hostIn_[0] != hostIn_[1]) {
                l = hostIn_[0][i];
                r = hostIn_[1][i];
            } else if (one != nullptr) {
                l = r = one[i];
            }
            std::memcpy(out + 2 * i, &l, 4);
            std::memcpy(out + 2 * i + 1, &r, 4);
        }
    }
}

void DxFilterPlugin::processBlock(float** inputs, float** outputs, int32_t frames)
{
    if (frames <= 0) return;
    // Larger host blocks are cut up: 1000 frames with a block size of 512 go out as 512 and 488.
    // blockSize is above zero here because setBlockSize ignores other values, so the loop
    // advances.
    const int32_t piece = std::min(blockSize, frames);
    // Only one block may use the conversion buffer and the host pointers at a time; a nested or
    // concurrent call is counted and dropped.
    if (inBlock_.exchange(true)) {
        ++reentries_;
        return;
    }
    uint8_t* buffer = convert_;
    DxEngineOutputPin* op = outFilter_->enginePin();
    if (buffer == nullptr || op == nullptr) {
        inBlock_ = false;
        return;
    }
    const uint16_t tag = op->wave().formatTag, align = op->blockAlign(), channels = op->wave().channels;
    const int hostIns = record.inputCount, hostOuts = record.outputCount;
    // Channels beyond the declared counts become null, which convertIn and engineReceive both test
    // for.
    hostIn_[0] = inputs != nullptr && hostIns > 0 ? inputs[0] : nullptr;
    hostIn_[1] = inputs != nullptr && hostIns > 1 ? inputs[1] : nullptr;
    hostOut_[0] = outputs != nullptr && hostOuts > 0 ? outputs[0] : nullptr;
    hostOut_[1] = outputs != nullptr && hostOuts > 1 ? outputs[1] : nullptr;
    const pf::MediaType* current = op->currentType();
    for (int32_t at = 0; at < frames;) {
        const int32_t n = std::min(piece, frames - at);
        // Computed in 64 bits so the product cannot overflow. A piece too big for the buffer ends
        // the block, and the rest of the output stays as it was.
        if (int64_t(n) * align > convertSize_) break;
        pieceFrames_ = n;
        // The number of frames engineReceive may still write for this piece. It has to be set
        // before Receive, because the filter can deliver its output from within that call.
        expected_ = n;
        convertIn(buffer, n, tag, channels);
        for (float*& p : hostIn_)
            if (p != nullptr) p += n;
        // The sample carries the conversion buffer itself, with the piece's length in bytes, so
        // the audio is not copied again.
        sampleObject_->setPointer(buffer, n * align);
        if (current == nullptr || failed(filterIn_->QueryAccept(current))) break;
        ++sent_;
        // The extra reference keeps the sample object alive through the call, however the filter
        // counts its own.
        sampleObject_->AddRef();
        filterInput_->Receive(sampleObject_);
        if (discontinuityPending_.exchange(false)) sampleObject_->SetDiscontinuity(0);
        sampleObject_->Release();
        at += n;
    }
    // The host's buffers are only valid during this call. At zero, a sample that arrives late is
    // refused instead of being written through old pointers.
    expected_ = 0;
    inBlock_ = false;
}

// Takes the wrapped filter's output and writes it at hostOut_, which processBlock has set up. One
// piece may come back in several samples: 512 frames as 256 and 256 take expected_ from 512 to 256
// to 0.
HResult DxFilterPlugin::engineReceive(DxEngineInputPin* pin, pf::IMediaSample* sample)
{
    if (gate_.load() != 0) return kFail;
    const HResult checks = pin->receiveChecks(sample);
    if (checks != kOk) {
        // The next process call sees this flag and stops, reconnects and restarts the chain.
        changePending_ = true;
        return checks;
    }
    const uint16_t align = pin->blockAlign();
    const int32_t length = sample->GetActualDataLength();
    int32_t frames = align > 0 && length > 0 ? length / align : 0;
    // Surplus frames are dropped so the host's buffers cannot be overrun: 600 delivered with 512
    // expected writes 512.
    frames = std::min(frames, expected_.load());
    if (frames <= 0) {
        expected_ = 0;
        return kFail;
    }
    expected_ -= frames;
    ++received_;
    uint8_t* data = nullptr;
    sample->GetPointer(&data);
    if (data == nullptr) return kFail;
    const bool write = replace_.load();
    const auto put = [write](float* out, int32_t i, float v) {
        if (write)
            out[i] = v;
        else
            out[i] += v;
    };
    if (!suspendRequested_.load() && !suspended_.load()) {
        const pf::WaveFormatEx& w = pin->wave();
        float* l = hostOut_[0];
        float* r = hostOut_[1];
        // The same buffer passed for both channels counts as one, so mono audio in adding mode is
        // not added to it twice.
        const bool two = l != nullptr && r != nullptr && l != r;
        float* one = l != nullptr ? l : r;
        for (int32_t i = 0; i < frames; ++i) {
            if (w.formatTag == pf::kWaveFormatPcm) {
                int16_t a = 0, b = 0;
                std::memcpy(&a, data + size_t(i) * align, 2);
                if (w.channels == 1) {
                    const float v = float(a) * kFromPcm;
                    // Mono goes to both sides only if the host had two outputs connected at the
                    // last resume; otherwise just the first available buffer gets it.
                    if (two && hostOutputs_ == 2) {
                        put(l, i, v);
                        put(r, i, v);
                    } else if (one != nullptr) {
                        put(one, i, v);
                    }
                } else if (two) {
                    // The right sample follows the left by 2 bytes: with a 4-byte frame, frame 3
                    // has its left at byte 12 and its right at 14.
                    std::memcpy(&b, data + size_t(i) * align + 2, 2);
                    put(l, i, float(a) * kFromPcm);
                    put(r, i, float(b) * kFromPcm);
                }
            } else {
                float a = 0.0f, b = 0.0f;
                std::memcpy(&a, data + size_t(i) * align, 4);
                if (w.channels == 1) {
                    if (two && hostOutputs_ == 2) {
                        put(l, i, a);
                        put(r, i, a);
                    } else if (one != nullptr) {
                        put(one, i, a);
                    }
                } else {
                    // Float samples are 4 bytes apart, so in an 8-byte frame, frame 3 lies at
                    // bytes 24 and 28.
                    std::memcpy(&b, data + size_t(i) * align + 4, 4);
                    if (l != nullptr) put(l, i, a);
                    if (r != nullptr) put(r, i, b);
                }
            }
        }
    }
    // Moves on by the frames accepted, even when the audio was discarded for a suspend, so the
    // next sample continues where this one ended.
    for (float*& p : hostOut_)
        if (p != nullptr) p += frames;
    return kOk;
}
