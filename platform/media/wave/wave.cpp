/*
 * Backend-neutral part of the wave devices: it picks the backend, checks formats and keeps the
 * header flags and the device life cycle. An open passes from the format check through the mix
 * source hooks to the chosen backend; then the device joins a list under a mutex and its callback
 * is told. Buffers go through prepare and accept, which move bits in the caller's header, and
 * mark_done gives them back. A close takes the device off the list, shuts it, then tells the mix
 * source and the callback.
 */
#include "platform/media/wave/wave.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/media/wave/backend.h"

namespace plat::wave {

namespace {

constexpr int kUnchosen = -1;
std::atomic<int> g_backend{kUnchosen};

// Settles the choice on first use. After that the environment is not read again, unless kUnchosen
// were stored anew.
detail::DeviceBackend& backend() {
    int chosen = g_backend.load(std::memory_order_acquire);
    if (chosen == kUnchosen) {
        const char* env = std::getenv("LUMISEL_WAVE");
        const bool capture = env && std::strcmp(env, "capture") == 0;
        if (capture) detail::add_capture_devices();
        // An unset variable, or a value that is neither of the two names, selects ALSA.
        const int wanted = static_cast<int>(capture || (env && std::strcmp(env, "inprocess") == 0)
                                                ? Backend::InProcess : Backend::Alsa);
        // The exchange succeeds only while nothing is chosen, so a use_backend call or another
        // thread that got in first wins; the load that follows picks up whichever value stands.
        g_backend.compare_exchange_strong(chosen, wanted, std::memory_order_acq_rel);
        chosen = g_backend.load(std::memory_order_acquire);
    }
    return chosen == static_cast<int>(Backend::InProcess) ? detail::inprocess_backend()
                                                          : detail::alsa_backend();
}

std::atomic_ref<uint32_t> flags_of(const Header& h) {
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(h.flags));
}

}  // namespace

void use_backend(Backend which) { g_backend.store(static_cast<int>(which), std::memory_order_release); }

Backend current_backend() {
    // Called for its side effect: it forces the choice, so kUnchosen is never cast to a Backend.
    backend();
    return static_cast<Backend>(g_backend.load(std::memory_order_acquire));
}

uint32_t format_bit(uint32_t rate, uint16_t channels, uint16_t bits) {
    uint32_t base;
    switch (rate) {
    case 11025: base = Fmt::k1M08; break;
    case 22050: base = Fmt::k2M08; break;
    case 44100: base = Fmt::k4M08; break;
    case 48000: base = Fmt::k48M08; break;
    case 96000: base = Fmt::k96M08; break;
    default: return 0;
    }
    if (channels != 1 && channels != 2) return 0;
    if (bits != 8 && bits != 16) return 0;
    // Within a rate the bits run mono 8, stereo 8, mono 16, stereo 16, so stereo adds one shift
    // and 16 bits add two: 44100 Hz stereo 16-bit is 0x100 << 3 = 0x800, which is k4S16.
    return base << ((channels == 2 ? 1 : 0) + (bits == 16 ? 2 : 0));
}

Format pcm_format(uint16_t channels, uint32_t rate, uint16_t bits) {
    Format f;
    f.tag = kFormatPcm;
    f.channels = channels;
    f.rate = rate;
    f.bits = bits;
    f.block_align = static_cast<uint16_t>(bits / 8 * channels);
    f.bytes_per_second = f.block_align * rate;
    f.extra = 0;
    return f;
}

Mm check_format(const Format& f) {
    if (f.tag != kFormatPcm) return Mm::BadFormat;
    if (f.bits != 8 && f.bits != 16 && f.bits != 24 && f.bits != 32) return Mm::BadFormat;
    if (f.channels < 1 || f.channels > 64) return Mm::BadFormat;
    if (f.rate < 1000 || f.rate > 384000) return Mm::BadFormat;
    if (f.block_align != f.bits / 8 * f.channels) return Mm::BadFormat;
    // The limits above keep this product within 32 bits: at most 4 * 64 = 256 bytes per frame
    // times 384000 frames is 98304000.
    if (f.bytes_per_second != f.block_align * f.rate) return Mm::BadFormat;
    return Mm::Ok;
}

uint32_t header_flags(const Header& header) { return flags_of(header).load(std::memory_order_acquire); }
void set_header_flags(Header& header, uint32_t flags) {
    flags_of(header).store(flags, std::memory_order_release);
}

namespace {

struct DeviceRecords {
    std::mutex mutex;
    std::map<std::pair<Dir, uint32_t>, std::string> texts;
    std::vector<Device*> open;   // under the mutex: a device leaves before it shuts
};
DeviceRecords& device_records() {
    static DeviceRecords records;
    return records;
}

}  // namespace

namespace detail {

void mark_done(Header& h) {
    uint32_t f = flags_of(h).load(std::memory_order_relaxed);
    // One store swaps both bits, so no reader sees a header as done and still queued: 0x12
    // (prepared, queued) becomes 0x3 (prepared, done). The release order lets a thread that reads
    // the flags through header_flags also see what was written to the header and its data before.
    flags_of(h).store((f & ~kInQueue) | kDone, std::memory_order_release);
}

void set_device_error(Dir dir, uint32_t dev, std::string text) {
    std::lock_guard lock(device_records().mutex);
    device_records().texts[{dir, dev}] = std::move(text);
}

// Drops the texts only; open devices stay listed under the number they were opened with.
void clear_device_records() {
    std::lock_guard lock(device_records().mutex);
    device_records().texts.clear();
}

}  // namespace detail

void Device::enlist(uint32_t dev) {
    dev_ = dev;
    std::lock_guard lock(device_records().mutex);
    device_records().open.push_back(this);
}

void Device::unlist() {
    std::lock_guard lock(device_records().mutex);
    auto& open = device_records().open;
    open.erase(std::remove(open.begin(), open.end(), this), open.end());
}

Health device_health(Dir dir, uint32_t dev) {
    std::lock_guard lock(device_records().mutex);
    // The mutex is held across health(), and close unlists before it shuts, so a device found here
    // cannot be shut meanwhile. An override of health() must not call back into these records, as
    // the mutex is not recursive.
    for (const Device* d : device_records().open)
        if (d->dir_ == dir && d->dev_ == dev) return d->health();
    return {};
}

std::string device_error_text(Dir dir, uint32_t dev) {
    std::lock_guard lock(device_records().mutex);
    const auto found = device_records().texts.find({dir, dev});
    return found == device_records().texts.end() ? std::string() : found->second;
}

std::string listing_error_text(Dir dir) { return backend().listing_failure(dir); }

// A new listing may number the devices anew: the texts of the old numbers go.
uint32_t count(Dir dir) {
    detail::clear_device_records();
    return backend().count(dir);
}

Mm caps(Dir dir, uint32_t dev, Caps& out) { return backend().caps(dir, dev, out); }

// Device numbers refer to the last listing; the backends check them (without listing anew,
// which probes every device of the host).
Mm Device::query(Dir dir, uint32_t dev, const Format& format) {
    if (check_format(format) != Mm::Ok) return Mm::BadFormat;
    return backend().query(dir, dev, format);
}

namespace {

std::atomic<MixSource*> g_mix_source{nullptr};

Mm open_device(Dir dir, uint32_t dev, const Format& format, Callback callback, void* instance,
               std::unique_ptr<Device>& out, const Buffering& buffering, bool own) {
    // Whatever the caller's pointer still held is destroyed first, even when the format is then
    // refused.
    out.reset();
    if (check_format(format) != Mm::Ok) return Mm::BadFormat;
    // Loaded once, so the opening and opened hooks reach the same source even if set_mix_source
    // runs in between.
    MixSource* source = dir == Dir::Out ? g_mix_source.load(std::memory_order_acquire) : nullptr;
    if (source) source->output_opening(format, own, buffering.buffer_frames);
    const Mm result = detail::open_backend_device(dir, dev, format, callback, instance, out, buffering);
    if (source) source->output_opened(result == Mm::Ok ? out.get() : nullptr);
    return result;
}

}  // namespace

// Accept and close load the pointer anew, so a source set while outputs are open can get mix and
// output_closed for devices whose opening it never saw.
void set_mix_source(MixSource* source) { g_mix_source.store(source, std::memory_order_release); }

Mm Device::open(Dir dir, uint32_t dev, const Format& format, Callback callback, void* instance,
                std::unique_ptr<Device>& out, const Buffering& buffering) {
    return open_device(dir, dev, format, callback, instance, out, buffering, false);
}

Mm open_for_mix_source(uint32_t dev, const Format& format, Callback callback, void* instance,
                       std::unique_ptr<Device>& out, const Buffering& buffering) {
    return open_device(Dir::Out, dev, format, callback, instance, out, buffering, true);
}

namespace detail {

Mm open_backend_device(Dir dir, uint32_t dev, const Format& format, Callback callback, void* instance,
                       std::unique_ptr<Device>& out, const Buffering& buffering) {
    const Mm result = backend().open(dir, dev, format, callback, instance, out, buffering);
    if (result != Mm::Ok) {
        out.reset();
        return result;
    }
    // Listed before the open message, so a callback that asks for device_health already finds the
    // device.
    out->enlist(dev);
    out->notify(dir == Dir::Out ? Msg::OutOpen : Msg::InOpen, nullptr);
    return Mm::Ok;
}

}  // namespace detail

Device::Device(Dir dir, const Format& format, Callback callback, void* instance)
    : dir_(dir), format_(format), callback_(callback), instance_(instance) {}

// Does not close: the derived part is gone by now and reset and shut are pure virtual here, so a
// backend's destructor has to call close_at_destruction itself.
Device::~Device() = default;

void Device::notify(Msg msg, Header* header) {
    if (callback_) callback_(this, msg, instance_, header);
}

Mm Device::prepare(Header& header) {
    if (closed_) return Mm::InvalidHandle;
    if (!header.data || header.length == 0) return Mm::InvalidParam;
    const uint32_t f = header_flags(header);
    if (f & kInQueue) return Mm::StillPlaying;
    set_header_flags(header, f | kPrepared);
    return Mm::Ok;
}

Mm Device::unprepare(Header& header) {
    if (closed_) return Mm::InvalidHandle;
    const uint32_t f = header_flags(header);
    if (f & kInQueue) return Mm::StillPlaying;
    // Only kPrepared goes; a finished header keeps kDone, so 0x3 becomes 0x1.
    set_header_flags(header, f & ~kPrepared);
    return Mm::Ok;
}

Mm Device::accept(Header& header) {
    if (closed_) return Mm::InvalidHandle;
    if (!header.data || header.length == 0) return Mm::InvalidParam;
    const uint32_t f = header_flags(header);
    if (!(f & kPrepared)) return Mm::Unprepared;
    if (f & kInQueue) return Mm::StillPlaying;
    header.recorded = 0;
    header.next = nullptr;
    // Mixing comes after the checks, so a refused header's data stays untouched, and before the
    // header is marked queued. It changes the caller's buffer in place.
    if (dir_ == Dir::Out)
        if (MixSource* source = g_mix_source.load(std::memory_order_acquire)) source->mix(this, header.data, header.length);
    set_header_flags(header, (f & ~kDone) | kInQueue);
    return Mm::Ok;
}

Mm Device::close() {
    if (closed_) return Mm::InvalidHandle;
    if (has_queued()) return Mm::StillPlaying;
    unlist();
    shut();
    finish_close();
    return Mm::Ok;
}

// Unlike close, queued buffers are no obstacle: reset returns them before shut, which expects an
// empty queue.
void Device::close_at_destruction() {
    if (closed_) return;
    unlist();
    reset();
    shut();
    finish_close();
}

void Device::finish_close() {
    // Set before the message goes out, so a callback that tries to prepare or queue a header on
    // this device gets InvalidHandle.
    closed_ = true;
    if (dir_ == Dir::Out)
        if (MixSource* source = g_mix_source.load(std::memory_order_acquire)) source->output_closed(this);
    notify(dir_ == Dir::Out ? Msg::OutClose : Msg::InClose, nullptr);
}

}  // namespace plat::wave
