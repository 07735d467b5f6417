// The in-process MIDI devices: set up by tests, with loopback from an output to an input,
// input injected at given times, capture of what was sent and when, and devices that refuse
// to open or stop answering.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/base/clock.h"
#include "platform/base/sync.h"
#include "platform/base/thread.h"
#include "platform/media/midi/backend.h"

namespace plat::midi::detail {

namespace {

// Simulates MIDI devices inside the process around one table of outputs and inputs, which open
// devices refer to by index. A send is logged with its output and, with loopback set, handed to
// the open input on the sender's thread. Injected input waits in its device's pending list until
// it is due, when that input's worker thread delivers it. The test functions change the same table
// under the same mutex; where an input's call mutex is needed too, it is taken second. Input
// callbacks run with both held, so they must not call back into these devices.
class InProcIn;

// Places a message by offset and not by pointer, because the byte vector moves as it grows. Sends
// of 3 and then 5 bytes give offset 0 with length 3, and offset 3 with length 5.
struct CaptureEntry {
    uint32_t time_ms;
    uint64_t time_ns;
    size_t offset;     // into OutDev::bytes
    size_t length;
};

// refuse only affects opening, while stopped makes sends fail on outputs already open. A negative
// loop_to means no loopback.
struct OutDev {
    OutCaps caps;
    bool refuse = false;
    bool stopped = false;
    int loop_to = -1;
    std::vector<CaptureEntry> log;
    std::vector<uint8_t> bytes;
    std::FILE* lines = nullptr;   // the capture output's messages as text lines, when asked for
};

struct Pending {
    uint32_t time_ms;
    std::vector<uint8_t> bytes;
};

// open is borrowed: open_in sets it and the input's destructor clears it, both with the device
// mutex held.
struct InDev {
    InCaps caps;
    bool refuse = false;
    bool stopped = false;
    std::vector<Pending> pending;   // in injection order
    InProcIn* open = nullptr;
};

struct Devices {
    std::mutex mutex;
    std::vector<OutDev> outs;
    std::vector<InDev> ins;
};

Devices& devices() {
    static Devices d;
    return d;
}

class InProcIn final : public In {
public:
    InProcIn(uint32_t dev, InCallback callback, void* context)
        : dev_(dev), callback_(callback), context_(context), wake_(false, false, "midi input") {}

    ~InProcIn() override {
        // Comes before the lock: the worker takes the device mutex, so joining it with that mutex
        // held could wait forever.
        stop();
        std::lock_guard lock(devices().mutex);
        // The table may have been replaced since this input opened, so the index can be out of
        // range or belong to another input; only its own entry is cleared.
        if (dev_ < devices().ins.size() && devices().ins[dev_].open == this)
            devices().ins[dev_].open = nullptr;
    }

    // The thread that hands injected input over starts with the first injection: most opened
    // inputs never get one, and a thread per open costs a start and a join.
    void start() override {
        std::lock_guard devices_lock(devices().mutex);
        std::lock_guard lock(call_mutex_);
        if (started_) return;
        started_ = true;
        quit_ = false;
        // Input injected before the start is already waiting, and no later injection may come to
        // start the thread for it.
        if (dev_ < devices().ins.size() && !devices().ins[dev_].pending.empty()) start_thread();
    }

    void stop() override {
        {
            std::lock_guard lock(call_mutex_);
            if (!started_) return;
            // Cleared under the call mutex, so once this block ends no callback runs any more,
            // whether from the worker or from loopback.
            started_ = false;
        }
        // Set before the wake, so the worker finds it when it comes out of its wait. The join is
        // done with no lock held, as the worker may still need both.
        quit_ = true;
        wake_.set();
        if (thread_) thread_->join();
        thread_.reset();
    }

    // Called with the device list locked.
    void deliver(const InEvent& event) {
        std::lock_guard lock(call_mutex_);
        if (started_) callback_(context_, event);
    }

    // Called with the device list locked.
    void poke() {
        {
            std::lock_guard lock(call_mutex_);
            // A thread already running may be asleep until a time worked out earlier. The wake
            // below makes it look again, so an injection with a nearer time is not late.
            if (started_ && !thread_) start_thread();
        }
        wake_.set();
    }

private:
    // With call_mutex_ held (and the device list locked, which the thread waits for).
    void start_thread() { thread_ = Thread::create("midi input", [this] { return run(); }); }

    // Each pass hands over at most one event and sleeps only when none is due. With events at 100,
    // 105 and 130 and the clock at 110, it delivers 100, then 105, then waits for the 20 ms left.
    int run() {
        std::vector<uint8_t> bytes;
        while (!quit_.load()) {
            uint32_t wait = kInfinite;
            bool got = false;
            {
                std::lock_guard lock(devices().mutex);
                if (dev_ >= devices().ins.size()) break;
                InDev& dev = devices().ins[dev_];
                const uint32_t now = clock_ms();
                auto due = dev.pending.end();
                for (auto it = dev.pending.begin(); it != dev.pending.end(); ++it) {
                    // The signed difference holds across the wrap of the 32-bit clock: at
                    // 0xFFFFFFF0, an event for 0x00000010 is 32 ms ahead, not long past. Times
                    // must lie less than 2^31 ms apart.
                    const int32_t left = static_cast<int32_t>(it->time_ms - now);
                    if (left <= 0) {
                        // The strict comparison keeps the first of several events with equal
                        // times, so they go out in injection order.
                        if (due == dev.pending.end() ||
                            static_cast<int32_t>(it->time_ms - due->time_ms) < 0)
                            due = it;
                    } else {
                        wait = std::min(wait, static_cast<uint32_t>(left));
                    }
                }
                // A stopped device keeps its due events in the list and sleeps without limit,
                // until stop_answering or stop() wakes the thread.
                if (dev.stopped) {
                    wait = kInfinite;
                } else if (due != dev.pending.end()) {
                    // Taken out while the lock is held, because an injection can move the list's
                    // elements once it is released.
                    bytes = std::move(due->bytes);
                    dev.pending.erase(due);
                    got = true;
                }
            }
            if (!got) {
                wake_.wait(wait);
                continue;
            }
            if (bytes.empty()) continue;
            // The stamp is the time of delivery, not the one asked for: an event injected for 100
            // and handed over at 103 says 103.
            InEvent event{clock_ms(), 0, {}};
            // A leading data byte counts as the continuation of a system exclusive block. Anything
            // else is packed lowest byte first, with bytes past the third left out: 90 40 7F
            // becomes 0x007F4090.
            if (bytes[0] == 0xF0 || bytes[0] < 0x80) {
                event.sysex = bytes;
            } else {
                for (size_t i = 0; i < bytes.size() && i < 3; ++i)
                    event.short_msg |= static_cast<uint32_t>(bytes[i]) << (8 * i);
            }
            // The lock was free in between, so the input may have been stopped meanwhile;
            // deliver() tests for that.
            std::lock_guard lock(devices().mutex);
            deliver(event);
        }
        return 0;
    }

    const uint32_t dev_;
    const InCallback callback_;
    void* const context_;
    std::mutex call_mutex_;   // callbacks of one device never overlap
    bool started_ = false;
    std::atomic<bool> quit_{false};
    Event wake_;
    std::unique_ptr<Thread> thread_;
};

// Holds just the index, so several outputs can be open on one device and share its log, whereas an
// input has a single opener.
class InProcOut final : public Out {
public:
    explicit InProcOut(uint32_t dev) : dev_(dev) {}

    Error send_short(uint32_t packed) override {
        uint8_t bytes[3];
        const size_t n = unpack_short(packed, bytes);
        if (n == 0) return Error::InvalidParameter;
        return send(std::span<const uint8_t>(bytes, n), packed);
    }

    Error send_long(std::span<const uint8_t> bytes, LongDone done, void* context) override {
        if (bytes.empty()) return Error::InvalidParameter;
        const Error result = send(bytes, 0);
        // send() has released the device mutex by now, so this callback, unlike the input
        // callbacks, may send again.
        if (result == Error::Success && done) done(context, Error::Success);
        return result;
    }

private:
    Error send(std::span<const uint8_t> bytes, uint32_t packed) {
        std::lock_guard lock(devices().mutex);
        if (dev_ >= devices().outs.size()) return Error::NotReady;
        OutDev& dev = devices().outs[dev_];
        if (dev.stopped) return Error::NotReady;
        const uint64_t ns = clock_hires_ns();
        // Both stamps come from one clock reading and so agree: 5,234,567,890 ns is logged with
        // 5234 ms.
        const uint32_t ms = static_cast<uint32_t>(ns / 1'000'000);
        // The offset is the size before the insert below, so the entry has to be written first.
        dev.log.push_back({ms, ns, dev.bytes.size(), bytes.size()});
        dev.bytes.insert(dev.bytes.end(), bytes.begin(), bytes.end());
        if (dev.lines != nullptr) {
            std::fprintf(dev.lines, "%llu", static_cast<unsigned long long>(ns / 1000));
            for (uint8_t b : bytes) std::fprintf(dev.lines, " %02x", b);
            std::fputc('\n', dev.lines);
            // Flushed for each message, so the file is current even if the process ends abruptly.
            std::fflush(dev.lines);
        }
        if (dev.loop_to >= 0 && static_cast<size_t>(dev.loop_to) < devices().ins.size()) {
            InDev& in = devices().ins[dev.loop_to];
            // With no open input, or a stopped one, the message is captured but not kept for
            // later. A packed value of 0 marks a long message, which a valid short one cannot be,
            // as its status byte is not zero.
            if (in.open && !in.stopped)
                in.open->deliver(InEvent{ms, packed, packed ? std::span<const uint8_t>() : bytes});
        }
        return Error::Success;
    }

    const uint32_t dev_;
};

// Has no state of its own: its methods read the shared table, so a change made by a test shows at
// the next call.
class InProcessBackend final : public DeviceBackend {
public:
    uint32_t out_count() override {
        std::lock_guard lock(devices().mutex);
        return static_cast<uint32_t>(devices().outs.size());
    }
    bool out_caps(uint32_t dev, OutCaps& caps) override {
        std::lock_guard lock(devices().mutex);
        if (dev >= devices().outs.size()) return false;
        caps = devices().outs[dev].caps;
        return true;
    }
    uint32_t in_count() override {
        std::lock_guard lock(devices().mutex);
        return static_cast<uint32_t>(devices().ins.size());
    }
    bool in_caps(uint32_t dev, InCaps& caps) override {
        std::lock_guard lock(devices().mutex);
        if (dev >= devices().ins.size()) return false;
        caps = devices().ins[dev].caps;
        return true;
    }
    Error open_out(uint32_t dev, std::unique_ptr<Out>& out) override {
        std::lock_guard lock(devices().mutex);
        if (dev >= devices().outs.size()) return Error::InvalidParameter;
        if (devices().outs[dev].refuse) return Error::AccessDenied;
        out = std::make_unique<InProcOut>(dev);
        return Error::Success;
    }
    Error open_in(uint32_t dev, InCallback callback, void* context,
                  std::unique_ptr<In>& in) override {
        std::lock_guard lock(devices().mutex);
        if (dev >= devices().ins.size()) return Error::InvalidParameter;
        InDev& d = devices().ins[dev];
        if (d.refuse) return Error::AccessDenied;
        if (d.open) return Error::AccessDenied;   // one opener at a time, as real inputs
        auto opened = std::make_unique<InProcIn>(dev, callback, context);
        d.open = opened.get();
        in = std::move(opened);
        return Error::Success;
    }
};

// Room that set_devices sets aside for each output; a longer capture still works and only costs a
// reallocation.
constexpr size_t kDefaultCaptureMessages = 4096;
constexpr size_t kDefaultCaptureBytes = 256 * 1024;

}  // namespace

DeviceBackend& inprocess_backend() {
    static InProcessBackend b;
    return b;
}

// Appends to the table, so the new device's number is the former output count. If the file cannot
// be opened, lines stays null and messages are still captured in memory.
void add_capture_output() {
    OutCaps caps;
    caps.name = "Capture";
    OutDev dev;
    dev.caps = std::move(caps);
    // LUMISEL_MIDI_CAPTURE names a file that gets a line per message sent: the time in
    // microseconds, then the bytes in hex (for scripted checks of what a run played).
    if (const char* path = std::getenv("LUMISEL_MIDI_CAPTURE"); path != nullptr && path[0] != 0)
        dev.lines = std::fopen(path, "w");
    std::lock_guard lock(devices().mutex);
    devices().outs.push_back(std::move(dev));
}

}  // namespace plat::midi::detail

namespace plat::midi::test {

using detail::devices;

// Replaces the whole table: logs, pending input, loopback and refusal settings are gone, and new
// inputs start with no opener.
void set_devices(std::vector<OutCaps> outs, std::vector<InCaps> ins) {
    use_backend(Backend::InProcess);
    std::lock_guard lock(devices().mutex);
    devices().outs.clear();
    for (auto& caps : outs) {
        detail::OutDev dev;
        dev.caps = std::move(caps);
        dev.log.reserve(detail::kDefaultCaptureMessages);
        dev.bytes.reserve(detail::kDefaultCaptureBytes);
        devices().outs.push_back(std::move(dev));
    }
    devices().ins.clear();
    for (auto& caps : ins) {
        detail::InDev dev;
        dev.caps = std::move(caps);
        devices().ins.push_back(std::move(dev));
    }
}

// A negative in_dev turns loopback off. The input number is not checked here but at each send.
void loopback(uint32_t out_dev, int in_dev) {
    std::lock_guard lock(devices().mutex);
    if (out_dev < devices().outs.size()) devices().outs[out_dev].loop_to = in_dev;
}

// One call makes one event. A time already past is due at once, and input for a device that is not
// open waits in the list until an input on it is started.
void inject(uint32_t in_dev, uint32_t time_ms, std::vector<uint8_t> bytes) {
    std::lock_guard lock(devices().mutex);
    if (in_dev >= devices().ins.size()) return;
    detail::InDev& dev = devices().ins[in_dev];
    dev.pending.push_back({time_ms, std::move(bytes)});
    if (dev.open) dev.open->poke();
}

void refuse_open(bool output, uint32_t dev, bool refuse) {
    std::lock_guard lock(devices().mutex);
    if (output && dev < devices().outs.size()) devices().outs[dev].refuse = refuse;
    if (!output && dev < devices().ins.size()) devices().ins[dev].refuse = refuse;
}

// Input injected while stopped is held back, and the poke lets the worker resume with it. Loopback
// messages sent to a stopped input are not held.
void stop_answering(bool output, uint32_t dev, bool stopped) {
    std::lock_guard lock(devices().mutex);
    if (output && dev < devices().outs.size()) devices().outs[dev].stopped = stopped;
    if (!output && dev < devices().ins.size()) {
        devices().ins[dev].stopped = stopped;
        if (devices().ins[dev].open) devices().ins[dev].open->poke();
    }
}

// The messages are copied out, so the result stays valid when the log is cleared or grows.
std::vector<Sent> captured(uint32_t out_dev) {
    std::lock_guard lock(devices().mutex);
    std::vector<Sent> sent;
    if (out_dev >= devices().outs.size()) return sent;
    const detail::OutDev& dev = devices().outs[out_dev];
    for (const auto& e : dev.log)
        sent.push_back({e.time_ms, e.time_ns,
                        std::vector<uint8_t>(dev.bytes.begin() + e.offset,
                                             dev.bytes.begin() + e.offset + e.length)});
    return sent;
}

size_t captured_count(uint32_t out_dev) {
    std::lock_guard lock(devices().mutex);
    return out_dev < devices().outs.size() ? devices().outs[out_dev].log.size() : 0;
}

void clear_captured(uint32_t out_dev) {
    std::lock_guard lock(devices().mutex);
    if (out_dev >= devices().outs.size()) return;
    // Log and bytes are emptied together, because entries are offsets into the bytes. Clearing a
    // vector keeps its capacity, so room from reserve_capture remains.
    devices().outs[out_dev].log.clear();
    devices().outs[out_dev].bytes.clear();
}

void reserve_capture(uint32_t out_dev, size_t messages, size_t bytes) {
    std::lock_guard lock(devices().mutex);
    if (out_dev >= devices().outs.size()) return;
    devices().outs[out_dev].log.reserve(messages);
    devices().outs[out_dev].bytes.reserve(bytes);
}

}  // namespace plat::midi::test
