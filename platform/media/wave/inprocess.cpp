// The in-process wave devices: buffers complete when their duration has passed on the
// platform clock, so a run under the virtual clock is exactly repeatable.
//
// Stream model. A device that flows (an output not paused, an input started; neither
// stalled) and holds a buffer runs a stream: it began at S, its first byte goes through at
// S + extra latency, and from then on bytes go through at the format's byte rate, across the
// queued buffers one after the other. A buffer comes back once its last byte is through; with
// a card block B, at the next multiple of B bytes of the stream. When a device stops flowing,
// the stream ends where it stands (the head buffer keeps how much of it went through); when
// the last buffer came back, it ends too and the next buffer starts a new stream.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/base/clock.h"
#include "platform/base/sync.h"
#include "platform/base/thread.h"
#include "platform/media/wave/backend.h"

namespace plat::wave::detail {

namespace {

class InProcDevice;

constexpr size_t kLoopRingBytes = 1 << 21;   // 2 MiB: seconds of audio at any test format

struct LoopRing {
    std::vector<uint8_t> bytes;
    size_t read = 0;
    size_t fill = 0;

    void push(const uint8_t* data, size_t n) {
        if (bytes.empty()) return;
        for (size_t i = 0; i < n; ++i) {
            if (fill == bytes.size()) {   // full: the oldest byte goes
                read = (read + 1) % bytes.size();
                --fill;
            }
            bytes[(read + fill) % bytes.size()] = data[i];
            ++fill;
        }
    }
    // Copies what is there into `out`, silence (zero) after it.
    void take(uint8_t* out, size_t n) {
        size_t i = 0;
        for (; i < n && fill > 0; ++i, --fill) {
            out[i] = bytes[read];
            read = (read + 1) % bytes.size();
        }
        std::memset(out + i, 0, n - i);
    }
};

struct Slot {
    test::VirtualDevice config;
    bool stalled = false;
    InProcDevice* open = nullptr;
    LoopRing loop;   // inputs: what a loopback output played, not yet recorded
};

struct Devices {
    std::mutex mutex;
    std::vector<Slot> ins;
    std::vector<Slot> outs;
    std::vector<Slot>& of(Dir dir) { return dir == Dir::In ? ins : outs; }
};

Devices& devices() {
    static Devices d;
    return d;
}

// The WAV file a sink writes: the header is written at open with zero sizes and completed
// at close.
class WavSink {
public:
    bool open(const std::string& path, const Format& f) {
        file_ = std::fopen(path.c_str(), "wb");
        if (!file_) return false;
        uint8_t header[44] = {};
        fill_header(header, f, 0);
        std::fwrite(header, 1, sizeof header, file_);
        format_ = f;
        return true;
    }
    void write(const void* data, uint32_t n) {
        if (!file_) return;
        std::fwrite(data, 1, n, file_);
        std::fflush(file_);   // a reader may follow the file while the device plays
        bytes_ += n;
    }
    void close() {
        if (!file_) return;
        uint8_t header[44] = {};
        fill_header(header, format_, bytes_);
        std::fseek(file_, 0, SEEK_SET);
        std::fwrite(header, 1, sizeof header, file_);
        std::fclose(file_);
        file_ = nullptr;
    }

private:
    static void put32(uint8_t* p, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
    static void put16(uint8_t* p, uint16_t v) {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
    }
    static void fill_header(uint8_t* h, const Format& f, uint32_t data_bytes) {
        std::memcpy(h, "RIFF", 4);
        put32(h + 4, 36 + data_bytes);
        std::memcpy(h + 8, "WAVEfmt ", 8);
        put32(h + 16, 16);
        put16(h + 20, kFormatPcm);
        put16(h + 22, f.channels);
        put32(h + 24, f.rate);
        put32(h + 28, f.bytes_per_second);
        put16(h + 32, f.block_align);
        put16(h + 34, f.bits);
        std::memcpy(h + 36, "data", 4);
        put32(h + 40, data_bytes);
    }

    std::FILE* file_ = nullptr;
    Format format_;
    uint32_t bytes_ = 0;
};

// The WAV file a source plays into an input: 16-bit PCM of one or two channels, read whole at
// open. Each buffer gets the file's frames from where the last one stopped, in the input's
// format (a mono input takes the left channel, a stereo one takes a mono file on both), and
// silence after the file's end. The frames go in at the input's rate, whatever the file's.
class WavSource {
public:
    bool open(const std::string& path) {
        frames_.clear();
        channels_ = 0;
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (!file) return false;
        std::vector<uint8_t> bytes;
        uint8_t chunk[65536];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(file);
        if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
            return false;
        uint16_t channels = 0;
        for (size_t at = 12; at + 8 <= bytes.size();) {
            const uint32_t size = get32(&bytes[at + 4]);
            const size_t body = at + 8;
            const size_t end = body + std::min<size_t>(size, bytes.size() - body);
            if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && end - body >= 16) {
                const uint16_t tag = get16(&bytes[body]), bits = get16(&bytes[body + 14]);
                channels = get16(&bytes[body + 2]);
                if (tag != kFormatPcm || bits != 16 || (channels != 1 && channels != 2)) return false;
            } else if (std::memcmp(&bytes[at], "data", 4) == 0 && channels != 0) {
                for (size_t i = body; i + 2 <= end; i += 2) frames_.push_back(static_cast<int16_t>(get16(&bytes[i])));
                frames_.resize(frames_.size() / channels * channels);
                channels_ = channels;
                return true;
            }
            at = body + size + (size & 1);
        }
        return false;
    }
    bool is_open() const { return channels_ != 0; }
    // Fills `bytes` of the input's format; `offset` counts the bytes recorded before them.
    void fill(uint8_t* out, uint32_t bytes, uint64_t offset, const Format& f) const {
        const uint32_t width = f.bits / 8;
        if (f.channels == 0 || width == 0) return;
        const uint64_t first = offset / (uint64_t{width} * f.channels);
        const uint32_t count = bytes / (width * f.channels);
        const uint64_t file_frames = frames_.size() / channels_;
        std::memset(out, f.bits == 8 ? 0x80 : 0, bytes);
        for (uint32_t i = 0; i < count && first + i < file_frames; ++i) {
            const int16_t* frame = &frames_[(first + i) * channels_];
            for (uint16_t c = 0; c < f.channels; ++c) {
                const int32_t v = frame[std::min<uint16_t>(c, channels_ - 1)];
                uint8_t* at = out + (uint64_t{i} * f.channels + c) * width;
                switch (f.bits) {
                case 8: at[0] = static_cast<uint8_t>((v >> 8) + 128); break;
                case 16: put(at, static_cast<uint32_t>(v), 2); break;
                case 24: put(at, static_cast<uint32_t>(v) << 8, 3); break;
                default: put(at, static_cast<uint32_t>(v) << 16, width); break;
                }
            }
        }
    }

private:
    static uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
    static uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
    static void put(uint8_t* p, uint32_t v, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    }

    std::vector<int16_t> frames_;
    uint16_t channels_ = 0;
};

class InProcDevice final : public Device {
public:
    InProcDevice(Dir dir, uint32_t dev, const Format& format, Callback callback, void* instance,
                 const test::VirtualDevice& config, bool stalled)
        : Device(dir, format, callback, instance), dev_(dev), block_bytes_(config.block_bytes),
          extra_ns_(uint64_t{config.extra_latency_ms} * 1'000'000), loopback_to_(config.loopback_to),
          source_(config.source), stalled_(stalled), wake_(false, false, "wave device"),
          idle_(true, true, "wave device idle") {
        if (dir == Dir::Out && !config.sink_path.empty()) sink_.open(config.sink_path, format);
        if (dir == Dir::In && !config.source_path.empty()) file_source_.open(config.source_path);
    }

    bool start_thread() {
        thread_ = Thread::create("wave device", [this] { return run(); });
        return thread_ != nullptr;
    }

    ~InProcDevice() override {
        close_at_destruction();
        std::lock_guard lock(devices().mutex);
        auto& slots = devices().of(dir());
        if (dev_ < slots.size() && slots[dev_].open == this) slots[dev_].open = nullptr;
    }

    Mm submit(Header& h) override {
        std::lock_guard lock(m_);
        const Mm checked = accept(h);
        if (checked != Mm::Ok) return checked;
        queue_.push(&h);
        ++queued_;
        if (flowing() && !streaming_) begin_stream();
        wake_.set();
        return Mm::Ok;
    }

    Mm pause() override {
        if (closed()) return Mm::InvalidHandle;
        if (dir() == Dir::In) return Mm::NotSupported;
        std::lock_guard lock(m_);
        change_flow([this] { paused_ = true; });
        return Mm::Ok;
    }

    Mm restart() override {
        if (closed()) return Mm::InvalidHandle;
        if (dir() == Dir::In) return Mm::NotSupported;
        std::lock_guard lock(m_);
        change_flow([this] { paused_ = false; });
        return Mm::Ok;
    }

    Mm start() override {
        if (closed()) return Mm::InvalidHandle;
        if (dir() == Dir::Out) return Mm::NotSupported;
        std::lock_guard lock(m_);
        change_flow([this] { started_ = true; });
        return Mm::Ok;
    }

    Mm stop() override {
        if (closed()) return Mm::InvalidHandle;
        if (dir() == Dir::Out) return Mm::NotSupported;
        Header* partial = nullptr;
        {
            std::unique_lock lock(m_);
            change_flow([this] { started_ = false; });
            // The buffer being filled comes back with what it holds.
            if (queue_.head && head_done_ > 0) {
                partial = queue_.pop();
                --queued_;
                partial->recorded = static_cast<uint32_t>(head_done_);
                head_done_ = 0;
                begin_callback();
            }
        }
        if (partial) {
            fill_input(*partial, partial->recorded);
            finish(partial);
            end_callback();
        }
        return Mm::Ok;
    }

    Mm reset() override {
        if (closed()) return Mm::InvalidHandle;
        Header* returned = nullptr;
        {
            std::lock_guard lock(m_);
            end_stream();
            if (dir() == Dir::In) started_ = false;
            total_before_ = 0;
            const uint64_t partial = head_done_;
            head_done_ = 0;
            Header* h = queue_.head;
            queue_ = HeaderQueue{};
            queued_ = 0;
            returned = h;
            for (Header* p = h; p; p = p->next) p->recorded = 0;
            if (h && dir() == Dir::In) h->recorded = static_cast<uint32_t>(partial);
        }
        // Callbacks of buffers under way on the service thread finish first.
        if (Thread::current_id() != service_id_.load()) idle_.wait(kInfinite);
        for (Header* h = returned; h;) {
            Header* next = h->next;
            h->next = nullptr;
            if (dir() == Dir::In) fill_input(*h, h->recorded);
            finish(h);
            h = next;
        }
        return Mm::Ok;
    }

    Mm position(Time& time) override {
        if (closed()) return Mm::InvalidHandle;
        uint64_t bytes;
        {
            std::lock_guard lock(m_);
            bytes = total_before_ + (streaming_ ? consumed(clock_hires_ns()) : 0);
        }
        if (time.type == TimeType::Samples) {
            time.value = static_cast<uint32_t>(bytes / format().block_align);
        } else {
            time.type = TimeType::Bytes;
            time.value = static_cast<uint32_t>(bytes);
        }
        return Mm::Ok;
    }

    void set_stalled(bool stalled) {
        std::lock_guard lock(m_);
        change_flow([this, stalled] { stalled_ = stalled; });
    }

protected:
    void shut() override {
        quit_.store(true);
        wake_.set();
        if (thread_) thread_->join();
        thread_.reset();
        sink_.close();
    }

    bool has_queued() override {
        std::lock_guard lock(m_);
        return queued_ > 0;
    }

private:
    bool flowing() const {
        return !stalled_ && (dir() == Dir::Out ? !paused_ : started_);
    }

    uint64_t duration_ns(uint64_t bytes) const {
        // 128 bits: hours of a wide format overflow 64 bits here.
        return static_cast<uint64_t>(static_cast<unsigned __int128>(bytes) * 1'000'000'000u /
                                     format().bytes_per_second);
    }

    // Bytes of the stream through by `now`, at most the end of the queued buffers.
    uint64_t consumed(uint64_t now) const {
        const uint64_t first = stream_start_ + extra_ns_;
        if (now <= first) return returned_in_stream_;
        const auto through = static_cast<uint64_t>(static_cast<unsigned __int128>(now - first) *
                                                   format().bytes_per_second / 1'000'000'000u);
        uint64_t end = returned_in_stream_;
        bool head = true;
        for (Header* h = queue_.head; h; h = h->next) {
            end += h->length - (head ? head_done_ : 0);
            head = false;
        }
        // Never less than what came back: a return time in ns can be a byte short.
        return std::max(std::min(through, end), returned_in_stream_);
    }

    // When the head buffer comes back, on the stream's time.
    uint64_t head_due() const {
        uint64_t end = returned_in_stream_ + queue_.head->length - head_done_;
        if (block_bytes_ > 0) end = (end + block_bytes_ - 1) / block_bytes_ * block_bytes_;
        return stream_start_ + extra_ns_ + duration_ns(end);
    }

    void begin_stream() {
        streaming_ = true;
        stream_start_ = clock_hires_ns();
        returned_in_stream_ = 0;
    }

    // Ends the stream where it stands (keeping how much of the head went through).
    void end_stream() {
        if (!streaming_) return;
        // Never past the head: bytes of later buffers count when they are played.
        uint64_t c = consumed(clock_hires_ns());
        if (queue_.head) {
            c = std::min(c, returned_in_stream_ + queue_.head->length - head_done_);
            head_done_ += c - returned_in_stream_;
        }
        total_before_ += c;
        streaming_ = false;
    }

    template <typename Change>
    void change_flow(Change change) {
        const bool was = flowing();
        if (was) end_stream();
        change();
        if (flowing() && queue_.head) begin_stream();
        if (was != flowing()) wake_.set();
    }

    void begin_callback() {
        busy_ = true;
        idle_.reset();
    }

    void end_callback() {
        std::lock_guard lock(m_);
        busy_ = false;
        idle_.set();
    }

    void fill_input(Header& h, uint32_t bytes) {
        auto* data = static_cast<uint8_t*>(h.data);
        if (bytes == 0) return;
        const uint64_t offset = recorded_total_.fetch_add(bytes);
        if (source_) {
            source_(data, bytes, offset);
        } else if (file_source_.is_open()) {
            file_source_.fill(data, bytes, offset, format());
        } else {
            std::lock_guard lock(devices().mutex);
            auto& slots = devices().ins;
            if (dev_ < slots.size()) slots[dev_].loop.take(data, bytes);
            else std::memset(data, 0, bytes);
        }
    }

    void played(const Header& h) {
        sink_.write(h.data, h.length);
        if (loopback_to_ < 0) return;
        std::lock_guard lock(devices().mutex);
        auto& slots = devices().ins;
        if (static_cast<size_t>(loopback_to_) < slots.size())
            slots[static_cast<size_t>(loopback_to_)].loop.push(static_cast<const uint8_t*>(h.data), h.length);
    }

    void finish(Header* h) {
        mark_done(*h);
        notify(dir() == Dir::Out ? Msg::OutDone : Msg::InData, h);
    }

    int run() {
        service_id_.store(Thread::current_id());
        std::unique_lock lock(m_);
        while (!quit_.load()) {
            uint32_t wait = kInfinite;
            if (streaming_ && queue_.head) {
                const uint64_t due = head_due();
                const uint64_t now = clock_hires_ns();
                if (now >= due) {
                    Header* h = queue_.pop();
                    --queued_;
                    returned_in_stream_ += h->length - head_done_;
                    head_done_ = 0;
                    if (dir() == Dir::In) h->recorded = h->length;
                    if (!queue_.head) {
                        // The last buffer came back: the stream ends with it.
                        total_before_ += returned_in_stream_;
                        streaming_ = false;
                    }
                    begin_callback();
                    lock.unlock();
                    if (dir() == Dir::Out) played(*h);
                    else fill_input(*h, h->length);
                    finish(h);
                    end_callback();
                    lock.lock();
                    continue;
                }
                wait = static_cast<uint32_t>((due - now + 999'999) / 1'000'000);
            }
            lock.unlock();
            wake_.wait(wait);
            lock.lock();
        }
        return 0;
    }

    const uint32_t dev_;
    const uint32_t block_bytes_;
    const uint64_t extra_ns_;
    const int loopback_to_;
    const std::function<void(void*, uint32_t, uint64_t)> source_;

    std::mutex m_;   // everything below; never held while calling back
    HeaderQueue queue_;
    uint32_t queued_ = 0;
    bool paused_ = false;
    bool started_ = false;
    bool stalled_;
    bool streaming_ = false;
    uint64_t stream_start_ = 0;        // ns of the platform clock
    uint64_t returned_in_stream_ = 0;  // bytes of the buffers returned in this stream
    uint64_t head_done_ = 0;           // bytes of the head buffer through in earlier streams
    uint64_t total_before_ = 0;        // bytes through in earlier streams since open or reset
    bool busy_ = false;                // a popped buffer's callback is under way

    std::atomic<uint64_t> recorded_total_{0};   // bytes recorded since open
    WavSink sink_;
    WavSource file_source_;
    std::atomic<bool> quit_{false};
    std::atomic<uint64_t> service_id_{0};
    Event wake_;
    Event idle_;
    std::unique_ptr<Thread> thread_;
};

class InProcessBackend final : public DeviceBackend {
public:
    uint32_t count(Dir dir) override {
        std::lock_guard lock(devices().mutex);
        return static_cast<uint32_t>(devices().of(dir).size());
    }

    Mm caps(Dir dir, uint32_t dev, Caps& out) override {
        std::lock_guard lock(devices().mutex);
        auto& slots = devices().of(dir);
        if (dev >= slots.size()) return Mm::BadDeviceId;
        out = slots[dev].config.caps;
        if (out.name.size() > kMaxNameBytes) out.name.resize(kMaxNameBytes);
        return Mm::Ok;
    }

    Mm query(Dir dir, uint32_t dev, const Format& f) override {
        std::lock_guard lock(devices().mutex);
        auto& slots = devices().of(dir);
        if (dev >= slots.size()) return Mm::BadDeviceId;
        return accepts(slots[dev].config, f) ? Mm::Ok : Mm::BadFormat;
    }

    Mm open(Dir dir, uint32_t dev, const Format& f, Callback callback, void* instance,
            std::unique_ptr<Device>& out, const Buffering&) override {
        std::unique_ptr<InProcDevice> device;
        {
            std::lock_guard lock(devices().mutex);
            auto& slots = devices().of(dir);
            if (dev >= slots.size()) return Mm::BadDeviceId;
            Slot& slot = slots[dev];
            if (slot.config.refuse_open || slot.open) {
                set_device_error(dir, dev, "in-process device \"" + slot.config.caps.name + "\" " +
                                               (slot.open ? "is open already" : "refuses to open"));
                return Mm::Allocated;
            }
            if (!accepts(slot.config, f)) return Mm::BadFormat;
            device = std::make_unique<InProcDevice>(dir, dev, f, callback, instance, slot.config,
                                                    slot.stalled);
            slot.open = device.get();
        }
        if (!device->start_thread()) return Mm::NoMem;
        out = std::move(device);
        return Mm::Ok;
    }

private:
    static bool accepts(const test::VirtualDevice& c, const Format& f) {
        return f.channels >= 1 && f.channels <= c.max_channels &&
               std::find(c.rates.begin(), c.rates.end(), f.rate) != c.rates.end() &&
               std::find(c.widths.begin(), c.widths.end(), f.bits) != c.widths.end();
    }
};

}  // namespace

DeviceBackend& inprocess_backend() {
    static InProcessBackend b;
    return b;
}

namespace {

// Under the devices' mutex. Every input gets its loopback ring up front, so that playing
// allocates nothing.
void add_slot(Dir dir, test::VirtualDevice config) {
    Slot slot;
    slot.config = std::move(config);
    devices().of(dir).push_back(std::move(slot));
    for (auto& in : devices().ins)
        if (in.loop.bytes.empty()) in.loop.bytes.resize(kLoopRingBytes);
}

}  // namespace

void add_capture_devices() {
    test::VirtualDevice capture;
    capture.caps.name = "Capture";
    // What the program plays can be read back by a test of the whole program.
    if (const char* sink = std::getenv("LUMISEL_WAVE_SINK"); sink && *sink) capture.sink_path = sink;
    // And what it records can be a WAV file a test names.
    if (const char* source = std::getenv("LUMISEL_WAVE_SOURCE"); source && *source) capture.source_path = source;
    capture.caps.formats = Fmt::k1M16 | Fmt::k1S16 | Fmt::k2M16 | Fmt::k2S16 | Fmt::k4M16 | Fmt::k4S16 |
                           Fmt::k48M16 | Fmt::k48S16 | Fmt::k96M16 | Fmt::k96S16;
    std::lock_guard lock(devices().mutex);
    add_slot(Dir::Out, capture);
    add_slot(Dir::In, capture);
}

}  // namespace plat::wave::detail

namespace plat::wave::test {

using detail::devices;

void set_devices(Dir dir, std::vector<VirtualDevice> configs) {
    use_backend(Backend::InProcess);
    std::lock_guard lock(devices().mutex);
    devices().of(dir).clear();
    for (auto& config : configs) detail::add_slot(dir, std::move(config));
}

void stall(Dir dir, uint32_t dev, bool stalled) {
    std::lock_guard lock(devices().mutex);
    auto& slots = devices().of(dir);
    if (dev >= slots.size()) return;
    slots[dev].stalled = stalled;
    if (slots[dev].open) slots[dev].open->set_stalled(stalled);
}

void refuse_open(Dir dir, uint32_t dev, bool refuse) {
    std::lock_guard lock(devices().mutex);
    auto& slots = devices().of(dir);
    if (dev < slots.size()) slots[dev].config.refuse_open = refuse;
}

}  // namespace plat::wave::test
