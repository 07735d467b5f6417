/*
 * Routes MIDI calls to one chosen backend and puts the running SoundFont synthesizer behind the
 * backend's outputs as one more. The choice is made on first need, from the environment unless
 * use_backend() came earlier, and is shared through an atomic. Listing the outputs stores the
 * backend's count; later caps and open calls compare device numbers with that stored count. Short
 * messages travel packed in one integer and are unpacked to bytes before they are posted to the
 * synthesizer.
 */
#include "platform/media/midi/midi.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/media/midi/backend.h"
#include "platform/media/soundfont/synth.h"

namespace plat::midi {

namespace {

constexpr int kUnchosen = -1;
std::atomic<int> g_backend{kUnchosen};

detail::DeviceBackend& backend() {
    int chosen = g_backend.load(std::memory_order_acquire);
    if (chosen == kUnchosen) {
        const char* env = std::getenv("LUMISEL_MIDI");
        const bool capture = env && std::strcmp(env, "capture") == 0;
        if (capture) detail::add_capture_output();
        const int wanted = static_cast<int>(capture || (env && std::strcmp(env, "inprocess") == 0)
                                                ? Backend::InProcess : Backend::Alsa);
        // Stores only over kUnchosen, so a choice another thread made meanwhile stands; the reload
        // then picks up whichever value won.
        g_backend.compare_exchange_strong(chosen, wanted, std::memory_order_acq_rel);
        chosen = g_backend.load(std::memory_order_acquire);
    }
    return chosen == static_cast<int>(Backend::InProcess) ? detail::inprocess_backend()
                                                          : detail::alsa_backend();
}

// The SoundFont synthesizer, while it runs, is the output after the backend's last one.
constexpr int64_t kNotListed = -1;
std::atomic<int64_t> g_backend_outs{kNotListed};

uint32_t list_backend_outs() {
    const uint32_t n = backend().out_count();
    g_backend_outs.store(n, std::memory_order_release);
    return n;
}

// With two backend outputs listed, device 2 is the synthesizer. It keeps that number when a port
// appears later, until the next listing; if nothing was listed yet, the listing is made here.
bool is_synth(uint32_t dev) {
    if (!sf::running()) return false;
    const int64_t listed = g_backend_outs.load(std::memory_order_acquire);
    return dev == (listed == kNotListed ? list_backend_outs() : static_cast<uint32_t>(listed));
}

// Opening and closing are reported in pairs, because the synthesizer counts open MIDI outputs: it
// starts a wave output of its own only while that count is not zero.
class SynthOut final : public Out {
public:
    SynthOut() { sf::midi_output_opened(); }
    ~SynthOut() override { sf::midi_output_closed(); }

    Error send_short(uint32_t packed) override {
        uint8_t bytes[3];
        const size_t n = detail::unpack_short(packed, bytes);
        if (n == 0) return Error::InvalidParameter;
        return sf::post({bytes, n}) ? Error::Success : Error::NotReady;
    }
    // The bytes are copied at once, so they are through with when this returns.
    Error send_long(std::span<const uint8_t> bytes, LongDone done, void* context) override {
        if (bytes.empty()) return Error::InvalidParameter;
        if (!sf::post(bytes)) return Error::NotReady;
        // Runs on the calling thread before send_long returns, so the caller must not hold a lock
        // that its callback takes.
        if (done) done(context, Error::Success);
        return Error::Success;
    }
};

}  // namespace

void use_backend(Backend which) { g_backend.store(static_cast<int>(which), std::memory_order_release); }

Backend current_backend() {
    // Forces the choice, so the value cast below is a real backend and not kUnchosen.
    backend();
    return static_cast<Backend>(g_backend.load(std::memory_order_acquire));
}

uint32_t out_count() { return list_backend_outs() + (sf::running() ? 1 : 0); }

bool out_caps(uint32_t dev, OutCaps& caps) {
    if (!is_synth(dev)) return backend().out_caps(dev, caps);
    caps = OutCaps{};
    caps.name = sf::kSynthName;
    caps.technology = kTechSoftwareSynth;
    caps.support = kSupportVolume | kSupportLrVolume;
    caps.voices = 256;
    caps.notes = 256;
    return true;
}
uint32_t in_count() { return backend().in_count(); }
bool in_caps(uint32_t dev, InCaps& caps) { return backend().in_caps(dev, caps); }

int short_data_bytes(uint8_t status) {
    if (status < 0x80) return -1;
    if (status < 0xC0) return 2;            // note off and on, poly pressure, controller
    if (status < 0xE0) return 1;            // program change, channel pressure
    if (status < 0xF0) return 2;            // pitch bend
    switch (status) {
    case 0xF1: case 0xF3: return 1;         // time code quarter frame, song select
    case 0xF2: return 2;                    // song position
    case 0xF6: case 0xF8: case 0xF9: case 0xFA: case 0xFB: case 0xFC: case 0xFE: case 0xFF:
        return 0;
    default: return -1;                     // F0, F7 and the undefined F4, F5, FD
    }
}

Error Out::open(uint32_t dev, std::unique_ptr<Out>& out) {
    // Closes a device the caller still holds before another is opened.
    out.reset();
    if (is_synth(dev)) {
        out = std::make_unique<SynthOut>();
        return Error::Success;
    }
    return backend().open_out(dev, out);
}

void Out::reset() {
    for (uint32_t channel = 0; channel < 16; ++channel) {
        // For channel 2 this is 0x7BB2, sent as B2 7B 00. Results are ignored, so a refused
        // message does not keep the remaining channels from getting theirs.
        send_short(0xB0 | channel | (123u << 8));   // all notes off
        send_short(0xB0 | channel | (64u << 8));    // sustain off
    }
}

Error In::open(uint32_t dev, InCallback callback, void* context, std::unique_ptr<In>& in) {
    in.reset();
    if (!callback) return Error::InvalidParameter;
    return backend().open_in(dev, callback, context, in);
}

namespace detail {

// Lowest byte first: 0x643C90 gives 90 3C 64 and returns 3, 0x05C1 gives C1 05 and returns 2. A
// status without a short form returns 0 and leaves the bytes untouched.
size_t unpack_short(uint32_t packed, uint8_t (&bytes)[3]) {
    const int data = short_data_bytes(static_cast<uint8_t>(packed));
    if (data < 0) return 0;
    for (int i = 0; i <= data; ++i) bytes[i] = static_cast<uint8_t>(packed >> (8 * i));
    return static_cast<size_t>(data) + 1;
}

}  // namespace detail

}  // namespace plat::midi
