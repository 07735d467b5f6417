// The sound server's devices through libpulse's asynchronous API on a threaded main loop: the
// sinks (the default first) are the outputs, the sources the capture devices; a playing ring
// is one playback stream that is handed the ring's bytes from the play position on, at most a
// quarter of the ring ahead, and whose played bytes come from the server's timing; a running
// capture ring is one record stream whose fragments are handed to the ring as they come.

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/dsound/backend.h"

namespace plat::dsound::detail {

namespace {

// Only reported in the device caps: neither open() tests a format against these bounds, that is
// left to pa_sample_spec_valid.
constexpr uint32_t kMinRate = 8000;
constexpr uint32_t kMaxRate = 96000;

// One connection: a main loop with its own thread, and a context on it. Callbacks run on that
// thread with the loop's lock held; other threads take the lock before they touch the context or a
// stream, and pa_threaded_mainloop_wait gives it up while it sleeps. Streams share ownership, so
// the loop outlives them.
class Server {
public:
    ~Server() {
        // Also cleans up after a connect that stopped halfway, when there may be a loop without a
        // context. Stopping joins the loop's thread, so it must be done without the lock; after
        // that nothing else uses the context, and the loop goes last because the context was built
        // on its API.
        if (loop_) {
            pa_threaded_mainloop_stop(loop_);
            if (context_) {
                pa_context_disconnect(context_);
                pa_context_unref(context_);
            }
            pa_threaded_mainloop_free(loop_);
        }
    }

    // Connects once; false when there is no server.
    bool connect() {
        // The outcome is kept either way: a Server tries once, and another attempt needs a new
        // object, which PulseBackend::server() makes.
        if (ready_) return true;
        if (failed_) return false;
        loop_ = pa_threaded_mainloop_new();
        if (!loop_) return fail();
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Lumisel");
        if (!context_) return fail();
        // Set before connecting so that no state change goes by without a signal.
        pa_context_set_state_callback(context_, &Server::stateChanged, this);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return fail();
        // Taken before the thread starts, so the state cannot change between the test below and
        // the wait, which would lose the wake-up.
        pa_threaded_mainloop_lock(loop_);
        if (pa_threaded_mainloop_start(loop_) < 0) {
            pa_threaded_mainloop_unlock(loop_);
            return fail();
        }
        // A signal says only that something changed, so the state is read again after each wake
        // until it is ready or has failed for good.
        for (;;) {
            const pa_context_state_t s = pa_context_get_state(context_);
            if (s == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(s)) {
                pa_threaded_mainloop_unlock(loop_);
                return fail();
            }
            pa_threaded_mainloop_wait(loop_);
        }
        pa_threaded_mainloop_unlock(loop_);
        ready_ = true;
        return true;
    }

    // Blocks until the server has answered both requests. The callbacks fill q and out on this
    // stack frame, which is sound because wait() does not return while an operation is still
    // running.
    std::vector<DeviceEntry> list(bool sinks) {
        std::vector<DeviceEntry> out;
        if (!connect()) return out;
        struct Query {
            Server* server;
            std::vector<DeviceEntry>* out;
            bool sinks;
            // Empty when the server names no default. The entry with this name is moved to the
            // front and the others keep their order: a, b, c with default b becomes b, a, c.
            std::string defaultName;
        } q{this, &out, sinks, {}};
        pa_threaded_mainloop_lock(loop_);
        // Called with the loop's lock held. A null operation means the request could not be made,
        // and is skipped so that the list just stays shorter.
        auto wait = [&](pa_operation* op) {
            if (!op) return;
            while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
            pa_operation_unref(op);
        };
        wait(pa_context_get_server_info(
            context_,
            [](pa_context*, const pa_server_info* info, void* p) {
                auto* q = static_cast<Query*>(p);
                // The info is null when the request failed; the signal below must be sent even
                // then, or the waiting thread would sleep on.
                const char* name = !info ? nullptr : q->sinks ? info->default_sink_name : info->default_source_name;
                if (name) q->defaultName = name;
                pa_threaded_mainloop_signal(q->server->loop_, 0);
            },
            &q));
        if (sinks) {
            wait(pa_context_get_sink_info_list(
                context_,
                [](pa_context*, const pa_sink_info* info, int eol, void* p) {
                    auto* q = static_cast<Query*>(p);
                    // The callback comes once for each device and then once more with eol set, at
                    // the end or on an error. Only this last call carries no device, and only it
                    // wakes the waiting thread.
                    if (eol || !info) {
                        pa_threaded_mainloop_signal(q->server->loop_, 0);
                        return;
                    }
                    // The strings belong to the library and last only for this call, so entry()
                    // copies them.
                    q->out->push_back(entry(info->name, info->description, info->sample_spec.channels));
                },
                &q));
        } else {
            // Taken as the server lists them, which includes the monitor sources of its sinks.
            wait(pa_context_get_source_info_list(
                context_,
                [](pa_context*, const pa_source_info* info, int eol, void* p) {
                    auto* q = static_cast<Query*>(p);
                    if (eol || !info) {
                        pa_threaded_mainloop_signal(q->server->loop_, 0);
                        return;
                    }
                    q->out->push_back(entry(info->name, info->description, info->sample_spec.channels));
                },
                &q));
        }
        pa_threaded_mainloop_unlock(loop_);
        // The default device first.
        std::stable_partition(out.begin(), out.end(), [&](const DeviceEntry& e) { return e.name == q.defaultName; });
        return out;
    }

    // Still connected (a server that went away leaves the context failed).
    bool alive() {
        // Tested first because a Server that never became ready may have no loop to lock.
        if (!ready_) return false;
        pa_threaded_mainloop_lock(loop_);
        const bool ok = pa_context_get_state(context_) == PA_CONTEXT_READY;
        pa_threaded_mainloop_unlock(loop_);
        return ok;
    }

    pa_threaded_mainloop* loop() { return loop_; }
    pa_context* context() { return context_; }

private:
    // Builds an entry from what sinks and sources have in common. The id is derived from the
    // server's name for the device, not from the description, which is for display and falls back
    // to the name when missing or empty.
    static DeviceEntry entry(const char* name, const char* description, uint8_t channels) {
        DeviceEntry e;
        e.name = name ? name : "";
        e.description = description && *description ? description : e.name;
        e.id = device_guid(e.name);
        e.caps.flags = kCapsPrimaryStereo | kCapsPrimary16Bit | kCapsSecondaryStereo | kCapsSecondary16Bit |
                       kCapsContinuousRate | kCapsCertified;
        e.caps.minSecondaryRate = kMinRate;
        e.caps.maxSecondaryRate = kMaxRate;
        e.caps.primaryBuffers = 1;
        e.primaryBytes = 4 * 4096;
        e.captureCaps.channels = std::max<uint32_t>(1, channels);
        e.captureCaps.formats = 0;
        return e;
    }
    // Wakes whoever waits in connect() or list(); the woken thread reads the state itself.
    static void stateChanged(pa_context*, void* p) {
        pa_threaded_mainloop_signal(static_cast<Server*>(p)->loop_, 0);
    }
    // Leaves the loop and context as they are; the destructor releases them.
    bool fail() {
        failed_ = true;
        return false;
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool ready_ = false;
    bool failed_ = false;
};

// A playing ring. feed() runs on the main loop's thread and played() on the caller's; the loop's
// lock guards the stream and fed_ between them. The reader is not owned and must stay valid until
// the destructor has run.
class PulseStream final : public Stream {
public:
    // The lead is a quarter of the ring cut down to whole frames, but at least one frame: a ring
    // of 10006 bytes with 4-byte frames gives 2501, then 625 frames, so 2500 bytes. blockAlign
    // must not be zero, since this divides by it before open() tests the format.
    PulseStream(std::shared_ptr<Server> server, const WaveFormatEx& format, uint32_t ringBytes, RingReader* reader)
        : server_(std::move(server)), reader_(reader), align_(format.blockAlign), rate_(format.samplesPerSec),
          ahead_(std::max<uint32_t>(format.blockAlign, ringBytes / 4 / format.blockAlign * format.blockAlign)) {}

    // Blocks until the stream is ready or has failed. After a failure the object is only fit to be
    // destroyed.
    bool open(const std::string& device, const WaveFormatEx& format) {
        pa_sample_spec spec{};
        // Eight-bit samples are unsigned; any other depth is taken as 16-bit little-endian.
        spec.format = format.bitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
        spec.channels = static_cast<uint8_t>(format.channels);
        spec.rate = format.samplesPerSec;
        if (!pa_sample_spec_valid(&spec)) return false;
        pa_threaded_mainloop* loop = server_->loop();
        pa_threaded_mainloop_lock(loop);
        stream_ = pa_stream_new(server_->context(), "Lumisel output", &spec, nullptr);
        if (!stream_) {
            pa_threaded_mainloop_unlock(loop);
            return false;
        }
        pa_stream_set_state_callback(stream_, [](pa_stream*, void* p) {
            pa_threaded_mainloop_signal(static_cast<PulseStream*>(p)->server_->loop(), 0);
        }, this);
        // Set before connecting, because the server may ask for data as soon as the stream is up.
        // The wait below gives up the lock, so feed() can call the reader before open() returns.
        pa_stream_set_write_callback(stream_, [](pa_stream* s, size_t bytes, void* p) {
            static_cast<PulseStream*>(p)->feed(s, bytes);
        }, this);
        // A field of -1 leaves the choice to the server. Only the target length is set, to the
        // same lead that feed() keeps to, so the server does not aim for more than it will be
        // given.
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = ahead_;
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(-1);
        // The first two flags let pa_stream_get_time answer from a local estimate instead of a
        // round trip to the server. With NOT_MONOTONIC that time may step back, which played()
        // evens out.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                                          PA_STREAM_ADJUST_LATENCY | PA_STREAM_NOT_MONOTONIC);
        bool ok = pa_stream_connect_playback(stream_, device.c_str(), &attr, flags, nullptr, nullptr) >= 0;
        while (ok) {
            const pa_stream_state_t st = pa_stream_get_state(stream_);
            if (st == PA_STREAM_READY) break;
            if (!PA_STREAM_IS_GOOD(st)) ok = false;
            else pa_threaded_mainloop_wait(loop);
        }
        pa_threaded_mainloop_unlock(loop);
        return ok;
    }

    ~PulseStream() override {
        if (!stream_) return;
        pa_threaded_mainloop* loop = server_->loop();
        pa_threaded_mainloop_lock(loop);
        // Callbacks go first: disconnecting changes the stream's state, and no call may reach an
        // object that is being destroyed. Taking the lock has already waited for a running feed()
        // to end.
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        // Must be unlocked before server_ is released after this body: that may be the last
        // reference, and ~Server stops the loop, which must not be done under the lock.
        pa_threaded_mainloop_unlock(loop);
    }

    // Turns the stream's time into bytes by way of whole frames: 500000 microseconds at 44100 Hz
    // is 22050 frames, or 88200 bytes with 4-byte frames. The result never goes back.
    uint64_t played() override {
        pa_threaded_mainloop* loop = server_->loop();
        pa_threaded_mainloop_lock(loop);
        pa_usec_t usec = 0;
        const bool ok = pa_stream_get_time(stream_, &usec) >= 0;
        const uint64_t fed = fed_;
        pa_threaded_mainloop_unlock(loop);
        // There is no time yet until the first timing data has come, so the last answer stands.
        if (!ok) return last_;
        uint64_t bytes = usec * rate_ / 1000000ull * align_;
        // The estimated time can run past the data that was handed over; bytes that were never fed
        // cannot have been played.
        bytes = std::min(bytes, fed);
        last_ = std::max(last_, bytes);
        return last_;
    }

private:
    // On the main loop's thread: the server wants `bytes`; it gets the ring's bytes from where
    // it stopped, but never more than a quarter of the ring ahead of the play position.
    void feed(pa_stream* s, size_t bytes) {
        // With 10000 bytes played, a lead of 2500 and 11000 fed, the limit is 12500: a request for
        // 8000 bytes gets 1500.
        pa_usec_t usec = 0;
        uint64_t playedNow = last_;
        if (pa_stream_get_time(s, &usec) >= 0) playedNow = std::max<uint64_t>(playedNow, usec * rate_ / 1000000ull * align_);
        const uint64_t limit = playedNow + ahead_;
        uint64_t n = fed_ < limit ? std::min<uint64_t>(bytes, limit - fed_) : 0;
        n -= n % align_;
        if (n == 0) return;
        void* data = nullptr;
        // The library may offer a block of another size than was asked for, so the room is cut to
        // n and to whole frames again.
        size_t room = n;
        if (pa_stream_begin_write(s, &data, &room) < 0 || !data) return;
        room = std::min<size_t>(room, n);
        room -= room % align_;
        // fed_ is a running count since the stream began and is not wrapped to the ring's size
        // here; the reader gets it as it is.
        reader_->read(fed_, static_cast<uint8_t*>(data), static_cast<uint32_t>(room));
        // Counted only once the server has taken the bytes, so after a refused write the next call
        // offers the same ones again.
        if (pa_stream_write(s, data, room, nullptr, 0, PA_SEEK_RELATIVE) >= 0) fed_ += room;
    }

    std::shared_ptr<Server> server_;
    RingReader* reader_;
    uint64_t align_;
    uint64_t rate_;
    uint32_t ahead_;
    pa_stream* stream_ = nullptr;
    // Bytes handed to the server since the stream began, always whole frames; only feed() changes
    // it.
    uint64_t fed_ = 0;
    // The highest position played() has answered, which keeps its answers from going back.
    uint64_t last_ = 0;
};

// A running capture ring. open() blocks like the playback one, then take() passes the data on from
// the main loop's thread. The writer is not owned and must outlive this object.
class PulseCapture final : public CaptureStream {
public:
    // The byte that fills holes: unsigned 8-bit samples rest at 0x80, signed 16-bit ones at zero.
    PulseCapture(std::shared_ptr<Server> server, RingWriter* writer, const WaveFormatEx& format)
        : server_(std::move(server)), writer_(writer), quiet_(format.bitsPerSample == 8 ? 0x80 : 0) {}

    bool open(const std::string& device, const WaveFormatEx& format, uint32_t ringBytes) {
        pa_sample_spec spec{};
        spec.format = format.bitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
        spec.channels = static_cast<uint8_t>(format.channels);
        spec.rate = format.samplesPerSec;
        if (!pa_sample_spec_valid(&spec)) return false;
        pa_threaded_mainloop* loop = server_->loop();
        pa_threaded_mainloop_lock(loop);
        stream_ = pa_stream_new(server_->context(), "Lumisel input", &spec, nullptr);
        if (!stream_) {
            pa_threaded_mainloop_unlock(loop);
            return false;
        }
        pa_stream_set_state_callback(stream_, [](pa_stream*, void* p) {
            pa_threaded_mainloop_signal(static_cast<PulseCapture*>(p)->server_->loop(), 0);
        }, this);
        // As with playback, take() may already call the writer before open() returns.
        pa_stream_set_read_callback(stream_, [](pa_stream* s, size_t, void* p) {
            static_cast<PulseCapture*>(p)->take(s);
        }, this);
        // Fragments of about a tenth of the ring, so the capture cursor moves in small steps.
        const uint32_t align = format.blockAlign;
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(-1);
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(-1);
        // Whole frames and at least one: a ring of 10030 bytes with 4-byte frames gives 1003, then
        // 250 frames, so 1000 bytes.
        attr.fragsize = std::max<uint32_t>(align, ringBytes / 10 / align * align);
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
        // A null name asks the server for its default source.
        const char* name = device.empty() ? nullptr : device.c_str();
        bool ok = pa_stream_connect_record(stream_, name, &attr, flags) >= 0;
        while (ok) {
            const pa_stream_state_t st = pa_stream_get_state(stream_);
            if (st == PA_STREAM_READY) break;
            if (!PA_STREAM_IS_GOOD(st)) ok = false;
            else pa_threaded_mainloop_wait(loop);
        }
        pa_threaded_mainloop_unlock(loop);
        return ok;
    }

    ~PulseCapture() override {
        if (!stream_) return;
        pa_threaded_mainloop* loop = server_->loop();
        pa_threaded_mainloop_lock(loop);
        // Same order as in ~PulseStream, and for the same reasons.
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        pa_threaded_mainloop_unlock(loop);
    }

private:
    // On the main loop's thread: every fragment the server has, a hole as silence.
    void take(pa_stream* s) {
        for (;;) {
            const void* data = nullptr;
            size_t bytes = 0;
            // Zero bytes means that the buffer is empty. Nothing was peeked then, so nothing may
            // be dropped.
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
            // A size without data is a hole in the recording. It is written as silence so that the
            // ring keeps step with the time that passed.
            if (data) {
                writer_->write(static_cast<const uint8_t*>(data), static_cast<uint32_t>(bytes));
            } else {
                silence_.assign(bytes, quiet_);
                writer_->write(silence_.data(), static_cast<uint32_t>(bytes));
            }
            // Moves on to the next fragment; without it the next peek would return the same one.
            pa_stream_drop(s);
        }
    }

    std::shared_ptr<Server> server_;
    RingWriter* writer_;
    uint8_t quiet_;
    pa_stream* stream_ = nullptr;
    // A member so that its memory is used again from one hole to the next.
    std::vector<uint8_t> silence_;
};

// Hands out devices and streams over one shared connection. Each call holds the mutex to its end,
// waits on the server included, so calls from several threads run one after another.
class PulseBackend final : public Backend {
public:
    std::vector<DeviceEntry> outputs() override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto s = server();
        return s ? s->list(true) : std::vector<DeviceEntry>{};
    }
    std::vector<DeviceEntry> captures() override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto s = server();
        return s ? s->list(false) : std::vector<DeviceEntry>{};
    }
    std::unique_ptr<Stream> play(const DeviceEntry& device, const WaveFormatEx& format, uint32_t ringBytes,
                                 RingReader* reader) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto s = server();
        if (!s) return nullptr;
        auto stream = std::make_unique<PulseStream>(std::move(s), format, ringBytes, reader);
        // A stream that fails to open is destroyed on return, and its destructor undoes whatever
        // part was set up.
        if (!stream->open(device.name, format)) return nullptr;
        return stream;
    }
    std::unique_ptr<CaptureStream> record(const DeviceEntry& device, const WaveFormatEx& format, uint32_t ringBytes,
                                          RingWriter* writer) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto s = server();
        if (!s) return nullptr;
        auto stream = std::make_unique<PulseCapture>(std::move(s), writer, format);
        if (!stream->open(device.name, format, ringBytes)) return nullptr;
        return stream;
    }

private:
    // The connection, made again when the server went away or was not there the last time;
    // streams keep the connection they were made on.
    std::shared_ptr<Server> server() {
        if (server_ && server_->alive()) return server_;
        auto fresh = std::make_shared<Server>();
        // A failed attempt leaves null here, so the next call starts over with a fresh Server. A
        // replaced Server lives on until the last stream made on it is gone.
        server_ = fresh->connect() ? fresh : nullptr;
        return server_;
    }

    std::mutex mutex_;
    std::shared_ptr<Server> server_;
};

}  // namespace

// Does not connect yet; the first call for devices or a stream does.
std::unique_ptr<Backend> make_pulse_backend() { return std::make_unique<PulseBackend>(); }

}  // namespace plat::dsound::detail
