#include "realtime/keldm32/keldm32.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/sync.h"
#include "platform/base/thread.h"
#include "platform/media/midi/midi.h"
#include "realtime/keldm32/formats.h"
#include "realtime/thru/thru_rules.h"

namespace keldm {

namespace {

constexpr uint32_t kStagingBytes = 16384;
constexpr uint64_t kTickNs = 1'000'000;
constexpr uint64_t kPhaseNs = kPassPhaseNs;     // 20 us into each millisecond
constexpr size_t kMaxThruSends = 8;

RingHeader* make_ring(uint32_t size) {
    void* memory = ::operator new(sizeof(RingBlock) + size);
    auto* block = new (memory) RingBlock{};
    block->ring.size = size;
    std::memset(block->data(), 0, size);
    return &block->ring;
}

void clear_ring(RingHeader* ring) {
    store(ring->busy, 0);
    store(ring->read, 0);
    store(ring->write, 0);
    store(ring_block(ring)->dropped, 0);
}

// A record waiting in the schedule; Cancelled marks a long record whose message was aborted.
struct Entry {
    OutRecord record;
    uint32_t order;      // ring order, for equal due times
    bool cancelled;
};

bool before(const Entry& a, const Entry& b) {
    const int32_t d = static_cast<int32_t>(a.record.due - b.record.due);
    return d != 0 ? d < 0 : static_cast<int32_t>(a.order - b.order) < 0;
}

// A binary heap of records by due time, in storage made at the first open.
struct Schedule {
    Entry* entries = nullptr;
    uint32_t size = 0;
    uint32_t next_order = 0;

    bool full() const { return size == kScheduleSize; }
    void push(Entry e) {
        e.order = next_order++;
        uint32_t i = size++;
        while (i > 0) {
            const uint32_t parent = (i - 1) / 2;
            if (!before(e, entries[parent])) break;
            entries[i] = entries[parent];
            i = parent;
        }
        entries[i] = e;
    }
    Entry pop() {
        const Entry top = entries[0];
        const Entry last = entries[--size];
        uint32_t i = 0;
        while (true) {
            uint32_t child = 2 * i + 1;
            if (child >= size) break;
            if (child + 1 < size && before(entries[child + 1], entries[child])) ++child;
            if (!before(entries[child], last)) break;
            entries[i] = entries[child];
            i = child;
        }
        if (size > 0) entries[i] = last;
        return top;
    }
};

enum class LongState { Idle, Open, Sending };

struct OutDevice {
    std::atomic<bool> active{false};
    std::unique_ptr<plat::midi::Out> out;
    uint32_t port_id = 0;
    RingHeader* normal = nullptr;      // kept once made: the extension may hold the address
    RingHeader* priority = nullptr;
    Schedule schedule;
    LongState long_state = LongState::Idle;
    uint32_t long_opened_ms = 0;
    bool long_sent_bytes = false;      // a chunk of the open message went out
    bool long_last = false;            // the chunk being sent ends the message
    std::atomic<bool> long_done{false};
    uint32_t skip_long_bytes = 0;      // long records in this many ring bytes were aborted
    uint8_t chunk[64];
    uint8_t scratch[kMaxShortSysex];
    std::atomic<uint32_t> send_failures{0};
    std::atomic<uint32_t> long_timeouts{0};
};

struct InDevice {
    std::atomic<bool> active{false};
    std::unique_ptr<plat::midi::In> in;
    uint32_t port_id = 0;
    uint32_t kind = 0;
    uint32_t port_bit = 0;
    RingHeader* ring = nullptr;
    RingHeader* staging = nullptr;     // written by the device's callback, read by the service
};

OutStruct g_out_structs[kMaxDevices];
OutDevice g_outs[kMaxDevices];
InDevice g_ins[kMaxDevices];

// The devices open now, a bit each, so that a pass (every millisecond while the timer drives
// them) looks at those alone rather than at all kMaxDevices slots of each kind. A bit is set
// after the device is made active and cleared before it is made inactive; the pass still asks
// the device's own flag, which the close waits on (wait_for_pass).
class OpenSet {
public:
    void add(uint32_t i) { word(i).fetch_or(bit(i), std::memory_order_seq_cst); }
    void remove(uint32_t i) { word(i).fetch_and(~bit(i), std::memory_order_seq_cst); }
    template <class F>
    void for_each(F&& f) const {
        for (uint32_t w = 0; w < kWords; ++w)
            for (uint64_t bits = words_[w].load(std::memory_order_acquire); bits != 0; bits &= bits - 1)
                f(w * 64 + static_cast<uint32_t>(std::countr_zero(bits)));
    }

private:
    static constexpr uint32_t kWords = (kMaxDevices + 63) / 64;
    std::atomic<uint64_t>& word(uint32_t i) { return words_[i / 64]; }
    static uint64_t bit(uint32_t i) { return uint64_t{1} << (i % 64); }
    std::atomic<uint64_t> words_[kWords]{};
};
OpenSet g_open_ins;
OpenSet g_open_outs;
alignas(64) uint32_t g_clock_word = 0;
alignas(64) uint8_t g_thru_block[thru::kThruBlockSize];
std::atomic<bool> g_thru_given{false};
std::atomic<void (*)()> g_pass_hook{nullptr};
std::atomic<void (*)()> g_input_hook{nullptr};

// Open, close, start and stop; never taken by the service thread. Defined before g_unload,
// so it outlives the shutdown at unload.
std::mutex g_control;
std::mutex& control() { return g_control; }

struct Service {
    std::unique_ptr<plat::Thread> thread;
    std::atomic<bool> quit{false};
    std::atomic<uint64_t> passes{0};
    std::atomic<int> clock_holds{0};    // keep_clock(true) calls not yet taken back
    std::atomic<bool> in_pass{false};   // a pass runs, on the service thread or a stand-in
    std::atomic<bool> running{false};   // the service thread runs: only then is it stood in for
    std::atomic<bool> waiting{false};   // in its idle wait: a wake() sets the event
    std::atomic<int> drivers{0};        // drive_passes(true) calls not yet taken back
    plat::Event wake{false, false, "KELDM32 wake"};
};
Service g_service;

// What the last pass left for a later one; written by the thread that runs the pass, read
// through try_pass.
struct NextPass {
    bool soon = false;        // a ring not emptied or a hand-shake open: look next millisecond
    bool due = false;         // records wait in a schedule for their due time
    uint32_t due_ms = 0;      // the earliest of them
};
NextPass g_next;

bool driven() { return g_service.drivers.load(std::memory_order_seq_cst) > 0; }

// Wakes a service thread that sleeps for want of work (see service_main). While a driver runs
// the passes the thread sleeps through: the driver's next pass takes what was written.
void wake_service() {
    if (g_service.waiting.load(std::memory_order_seq_cst) && !driven()) g_service.wake.set();
}

void out_structs_init() {
    static bool done = [] {
        for (OutStruct& os : g_out_structs) os.status = kNotReady;
        return true;
    }();
    (void)done;
}

// --- output -----------------------------------------------------------------------------------

void on_long_done(void* context, plat::Error) {
    static_cast<OutDevice*>(context)->long_done.store(true, std::memory_order_release);
}

void send_now(OutDevice& dev, const OutRecord& rec) {
    plat::Error result = plat::Error::Success;
    if (rec.kind == OutRecord::Kind::Message) {
        result = dev.out->send_short(rec.message);
    } else if (rec.kind == OutRecord::Kind::ShortSysex) {
        std::memcpy(dev.scratch, rec.bytes, rec.count);
        result = dev.out->send_long(std::span<const uint8_t>(dev.scratch, rec.count), nullptr, nullptr);
    }
    if (result != plat::Error::Success) dev.send_failures.fetch_add(1, std::memory_order_relaxed);
}

void open_long(OutDevice& dev, OutStruct& os, uint32_t now) {
    dev.long_state = LongState::Open;
    dev.long_opened_ms = now;
    dev.long_sent_bytes = false;
    store(os.status, kReady);
}

void close_long(OutDevice& dev, OutStruct& os) {
    dev.long_state = LongState::Idle;
    std::atomic_ref<uint32_t>(os.flags).fetch_and(~kOutSending, std::memory_order_acq_rel);
    store(os.status, kNotReady);
}

// An abort ends the open message and cancels every long record already handed over.
void abort_longs(OutDevice& dev, OutStruct& os) {
    if (dev.long_state != LongState::Idle && dev.long_sent_bytes) {
        static constexpr uint8_t kEnd[1] = {0xF7};   // ends the cut message on the wire
        if (dev.out->send_long(kEnd, nullptr, nullptr) != plat::Error::Success)
            dev.send_failures.fetch_add(1, std::memory_order_relaxed);
    }
    for (uint32_t i = 0; i < dev.schedule.size; ++i)
        if (dev.schedule.entries[i].record.kind == OutRecord::Kind::Long)
            dev.schedule.entries[i].cancelled = true;
    dev.skip_long_bytes = ring_used(dev.normal);
    close_long(dev, os);
}

void step_long(OutDevice& dev, OutStruct& os, uint32_t now) {
    const uint32_t status = load(os.status);
    if (status == kAborted) {
        abort_longs(dev, os);
        return;
    }
    if (dev.long_state == LongState::Sending) {
        if (!dev.long_done.load(std::memory_order_acquire)) return;
        if (dev.long_last) {
            close_long(dev, os);
        } else {
            std::atomic_ref<uint32_t>(os.flags).fetch_and(~kOutSending, std::memory_order_acq_rel);
            dev.long_state = LongState::Open;
            dev.long_opened_ms = now;
            store(os.status, kReady);
        }
        return;
    }
    if (dev.long_state != LongState::Open) return;
    const bool handed = (load(os.flags) & kOutSending) != 0;
    if (status == kFinished) {
        close_long(dev, os);
    } else if (handed && (status == kChunk || status == kLastChunk)) {
        const uint32_t count = load(os.count) > sizeof dev.chunk ? sizeof dev.chunk : load(os.count);
        std::memcpy(dev.chunk, os.data, count);
        store(os.status, kNotReady);
        dev.long_state = LongState::Sending;
        dev.long_last = status == kLastChunk;
        dev.long_done.store(count == 0, std::memory_order_release);
        if (count > 0) {
            dev.long_sent_bytes = true;
            if (dev.out->send_long(std::span<const uint8_t>(dev.chunk, count), on_long_done, &dev) !=
                plat::Error::Success) {
                dev.send_failures.fetch_add(1, std::memory_order_relaxed);
                dev.long_done.store(true, std::memory_order_release);
            }
        }
        step_long(dev, os, now);   // a device that finished at once frees the buffer now
    } else if (now - dev.long_opened_ms >= kLongTimeoutMs) {
        dev.long_timeouts.fetch_add(1, std::memory_order_relaxed);
        close_long(dev, os);
    }
}

// True when the device still has work: records waiting in its schedule or its rings, or an
// open hand-shake.
bool service_output(uint32_t index, uint32_t now) {
    OutDevice& dev = g_outs[index];
    OutStruct& os = g_out_structs[index];

    if (load(dev.priority->busy) == 0) {
        RingReader r(dev.priority);
        while (uint32_t length = out_record_length(r)) {
            if (dev.schedule.full()) break;
            const OutRecord rec = take_out_record(r, length);
            if (rec.kind == OutRecord::Kind::Long) {
                Entry e{rec, 0, false};
                e.record.due = now;   // opens the hand-shake in ring order with what is due
                dev.schedule.push(e);
            } else {
                send_now(dev, rec);
            }
            r.commit(dev.priority);
        }
    }

    step_long(dev, os, now);

    if (load(dev.normal->busy) == 0) {
        RingReader r(dev.normal);
        while (!dev.schedule.full()) {
            const uint32_t length = out_record_length(r);
            if (length == 0) break;
            Entry e{take_out_record(r, length), 0, false};
            if (dev.skip_long_bytes > 0) {
                dev.skip_long_bytes = length >= dev.skip_long_bytes ? 0 : dev.skip_long_bytes - length;
                e.cancelled = e.record.kind == OutRecord::Kind::Long;
            }
            dev.schedule.push(e);
            r.commit(dev.normal);
        }
    }

    while (dev.long_state == LongState::Idle && dev.schedule.size > 0 &&
           static_cast<int32_t>(now - dev.schedule.entries[0].record.due) >= 0) {
        const Entry e = dev.schedule.pop();
        if (e.cancelled) continue;
        if (e.record.kind == OutRecord::Kind::Long) {
            open_long(dev, os, now);   // later records wait until the message is through
        } else {
            send_now(dev, e.record);
        }
    }
    if (dev.long_state != LongState::Idle || ring_used(dev.priority) > 0 || ring_used(dev.normal) > 0) {
        g_next.soon = true;
    } else if (dev.schedule.size > 0) {
        const uint32_t due = dev.schedule.entries[0].record.due;
        if (!g_next.due || static_cast<int32_t>(due - g_next.due_ms) < 0) g_next.due_ms = due;
        g_next.due = true;
    }
    return dev.schedule.size > 0 || dev.long_state != LongState::Idle || ring_used(dev.priority) > 0 ||
           ring_used(dev.normal) > 0;
}

// --- input ------------------------------------------------------------------------------------

void stage(InDevice& dev, uint32_t time_ms, uint32_t message, const uint8_t* bytes, uint32_t count) {
    ring_write(dev.staging, 8 + count, [&](RingWriter& w) {
        w.u32(time_ms);
        w.u32(message);
        w.bytes(bytes, count);
    });
}

void on_input(void* context, const plat::midi::InEvent& event) {
    auto& dev = *static_cast<InDevice*>(context);
    if (event.short_msg != 0) {
        stage(dev, event.time_ms, event.short_msg & 0xFFFFFF, nullptr, 0);
        wake_service();
        return;
    }
    for (size_t at = 0; at < event.sysex.size(); at += kMaxInputPiece) {
        const uint32_t n = static_cast<uint32_t>(
            event.sysex.size() - at < kMaxInputPiece ? event.sysex.size() - at : kMaxInputPiece);
        stage(dev, event.time_ms, 0xF0 | (n << 16), event.sysex.data() + at, n);
    }
    wake_service();
}

void thru_context0(const InDevice& dev, uint32_t message) {
    if (!g_thru_given.load(std::memory_order_acquire)) return;
    thru::ThruSend sends[kMaxThruSends];
    const size_t n = thru::run_thru_rules(g_thru_block, 0, message, static_cast<uint8_t>(dev.port_id),
                                          sends, kMaxThruSends);
    for (size_t i = 0; i < n; ++i) {
        for (OutDevice& out : g_outs) {
            if (!out.active.load(std::memory_order_acquire) || out.port_id != sends[i].port) continue;
            if (out.out->send_short(sends[i].message) != plat::Error::Success)
                out.send_failures.fetch_add(1, std::memory_order_relaxed);
            break;
        }
    }
}

// True when it moved anything.
bool service_input(InDevice& dev) {
    RingReader r(dev.staging);
    bool moved = false;
    uint8_t record[8 + kMaxInputPiece];
    while (uint32_t length = in_record_length(r)) {
        if (length > sizeof record) break;   // never staged so: the staging ring is ours
        for (uint32_t i = 0; i < length; ++i) record[i] = r.peek(i);
        r.skip(length);
        r.commit(dev.staging);
        ring_write(dev.ring, length, [&](RingWriter& w) { w.bytes(record, length); });
        const uint32_t msg = static_cast<uint32_t>(record[4]) | record[5] << 8 | record[6] << 16;
        if (record[4] != 0xF0) thru_context0(dev, msg);
        moved = true;
    }
    return moved;
}

// --- the service thread -----------------------------------------------------------------------

// One pass over every open device; true when output work remains for a later pass.
bool pass() {
    const uint32_t now = plat::clock_ms();
    store(g_clock_word, now);
    bool input = false, pending = false;
    g_next = NextPass{};
    g_open_ins.for_each([&](uint32_t i) {
        if (g_ins[i].active.load(std::memory_order_acquire)) input |= service_input(g_ins[i]);
    });
    g_open_outs.for_each([&](uint32_t i) {
        if (g_outs[i].active.load(std::memory_order_acquire)) pending |= service_output(i, now);
    });
    if (input)
        if (auto hook = g_input_hook.load(std::memory_order_acquire)) hook();
    if (auto hook = g_pass_hook.load(std::memory_order_acquire)) hook();
    return pending;
}

// Runs a pass unless one runs on another thread (false then, and nothing done): passes never
// overlap, whichever thread runs them. A thread standing in for the service runs none once the
// service is stopped (false too).
bool try_pass(bool& pending, bool stand_in, NextPass* next = nullptr) {
    if (g_service.in_pass.exchange(true, std::memory_order_seq_cst)) return false;
    const bool run = !stand_in || g_service.running.load(std::memory_order_seq_cst);
    if (run) {
        pending = pass();
        if (next != nullptr) *next = g_next;
        g_service.passes.fetch_add(1, std::memory_order_acq_rel);
    }
    g_service.in_pass.store(false, std::memory_order_release);
    return run;
}

// The pass runs just after each millisecond of the clock begins, so a record is sent within
// the millisecond it is due in, as early in it as the host lets the thread run. One pass sends
// everything due, so a pass that ran late does not repeat the ticks it missed.
uint64_t tick_after(uint64_t ns) { return (ns / kTickNs + 1) * kTickNs + kPhaseNs; }

// Nobody holds the clock (keep_clock).
bool idle() { return g_service.clock_holds.load(std::memory_order_acquire) <= 0; }

// The clock time of the pass for millisecond `ms` of the 32-bit clock: kPhaseNs into it, or
// now when it has begun already.
uint64_t pass_time_of(uint32_t ms) {
    const uint64_t now = plat::clock_peek_ns();
    const int32_t ahead = static_cast<int32_t>(ms - static_cast<uint32_t>(now / kTickNs));
    return ahead <= 0 ? now : (now / kTickNs + static_cast<uint64_t>(ahead)) * kTickNs + kPhaseNs;
}

// Sleeps until a wake(), the first record's due time or the idle look. The waiting flag is set
// before the last look at the rings and a writer looks at it after its record is published
// (both sequentially consistent), so a record written during the fall asleep is never left for
// the time-out. Answers false when that last look found work for the next millisecond.
bool sleep_unless_woken() {
    g_service.waiting.store(true, std::memory_order_seq_cst);
    bool pending = true;
    NextPass next;
    const bool ran = try_pass(pending, false, &next);   // what was written before the flag showed
    bool slept = false;
    if (ran && idle() && !driven() && !g_service.quit.load(std::memory_order_acquire) && !next.soon) {
        if (!pending) {
            g_service.wake.wait(kIdleLookMs);
            slept = true;
        } else if (next.due) {
            const uint64_t at = pass_time_of(next.due_ms);
            if (at > plat::clock_peek_ns()) g_service.wake.wait_until_ns(at);
            slept = true;
        }
    }
    g_service.waiting.store(false, std::memory_order_seq_cst);
    return slept;
}

// The passes on their ticks while a hand-shake is open, a ring could not be emptied or
// somebody holds the clock. Records that wait in a schedule for a later millisecond let the
// thread sleep until the first is due; with nothing to do at all (no record waiting, no
// hand-shake open, nobody holding the clock) it sleeps until a wake() or kIdleLookMs, so an
// idle program costs no millisecond wake-ups. While a driver runs the passes itself on its
// own millisecond wake-ups (drive_passes), the thread sleeps through them.
int service_main() {
    plat::set_current_thread_priority(plat::Priority::TimeCritical);
    plat::minimise_current_timer_slack();
    uint64_t deadline = plat::clock_hires_ns();
    while (!g_service.quit.load(std::memory_order_acquire)) {
        if (driven()) {
            g_service.waiting.store(true, std::memory_order_seq_cst);
            if (driven() && !g_service.quit.load(std::memory_order_acquire)) g_service.wake.wait(kIdleLookMs);
            g_service.waiting.store(false, std::memory_order_seq_cst);
            deadline = plat::clock_hires_ns();   // a pass at once once the driver lets go
            continue;
        }
        bool pending = true;   // a pass on another thread: look again next millisecond
        NextPass next;
        const bool ran = try_pass(pending, false, &next);
        if (ran && idle() && !next.soon) {
            if (sleep_unless_woken()) {
                deadline = plat::clock_hires_ns();   // a woken pass runs at once
                continue;
            }
        }
        const uint64_t now = plat::clock_hires_ns();
        deadline = tick_after(now > deadline ? now : deadline);   // a late pass skips missed ticks
        plat::sleep_until_ns(deadline);
    }
    return 0;
}

// With control() held.
void ensure_service() {
    if (g_service.thread) return;
    g_service.quit.store(false);
    g_service.thread = plat::Thread::create("KELDM32", service_main);
    g_service.running.store(g_service.thread != nullptr, std::memory_order_seq_cst);
}

// With control() held: returns once no pass that may have seen what the caller just
// deactivated is under way, so nothing of it is still in use. It takes the passes' turn for a
// moment (passes never overlap): a pass under way ends first, and every later pass sees the
// change. Waiting for the service's own next passes instead cost two milliseconds a close.
void wait_for_pass() {
    while (g_service.in_pass.exchange(true, std::memory_order_seq_cst)) std::this_thread::yield();
    g_service.in_pass.store(false, std::memory_order_seq_cst);
}

}  // namespace

Counters counters(bool output, uint32_t device) {
    Counters c{};
    if (device >= kMaxDevices) return c;
    if (output) {
        c.send_failures = g_outs[device].send_failures.load();
        c.long_timeouts = g_outs[device].long_timeouts.load();
    } else {
        if (g_ins[device].ring) c.input_dropped = load(ring_block(g_ins[device].ring)->dropped);
        if (g_ins[device].staging) c.staging_dropped = load(ring_block(g_ins[device].staging)->dropped);
    }
    return c;
}

void shutdown() {
    std::lock_guard lock(control());
    if (!g_service.thread) return;
    // A stand-in's pass under way ends first; none begins after this.
    g_service.running.store(false, std::memory_order_seq_cst);
    while (g_service.in_pass.load(std::memory_order_seq_cst)) std::this_thread::yield();
    g_service.quit.store(true, std::memory_order_seq_cst);
    g_service.wake.set();   // also through a driver's hold
    g_service.thread->join();
    g_service.thread.reset();
}

void set_pass_hook(void (*hook)()) { g_pass_hook.store(hook, std::memory_order_release); }
void set_input_hook(void (*hook)()) { g_input_hook.store(hook, std::memory_order_release); }

void wake() { wake_service(); }

bool pass_if_behind(uint32_t ms) {
    if (static_cast<int32_t>(ms - load(g_clock_word)) <= 0) return true;
    bool pending = false;
    return try_pass(pending, true);
}

void keep_clock(bool on) {
    g_service.clock_holds.fetch_add(on ? 1 : -1, std::memory_order_acq_rel);
    if (on) wake_service();
}

void drive_passes(bool on) {
    g_service.drivers.fetch_add(on ? 1 : -1, std::memory_order_seq_cst);
    // Let go, the service takes over what the driver's passes left.
    if (!on && g_service.waiting.load(std::memory_order_seq_cst)) g_service.wake.set();
}

namespace {
// Stops the service thread when the library goes.
struct Unload {
    ~Unload() { shutdown(); }
} g_unload;
}  // namespace

}  // namespace keldm

using namespace keldm;

void* GetTime16() {
    std::lock_guard lock(control());
    store(g_clock_word, plat::clock_ms());
    ensure_service();
    return &g_clock_word;
}

void* GetOutStruct16(uint32_t device) {
    if (device >= kMaxDevices) return nullptr;
    out_structs_init();
    return &g_out_structs[device];
}

void* OpenIn16(uint32_t device, uint32_t port_id, uint32_t kind, uint32_t port_bit) {
    if (device >= kMaxDevices) return nullptr;
    std::lock_guard lock(control());
    InDevice& dev = g_ins[device];
    if (dev.active.load()) return dev.ring;
    if (!dev.ring) {
        dev.ring = make_ring(kInRingBytes);
        dev.staging = make_ring(kStagingBytes);
    }
    clear_ring(dev.ring);
    clear_ring(dev.staging);
    dev.port_id = port_id;
    dev.kind = kind;
    dev.port_bit = port_bit;
    if (plat::midi::In::open(device, on_input, &dev, dev.in) != plat::Error::Success) return nullptr;
    ensure_service();
    dev.active.store(true, std::memory_order_release);
    g_open_ins.add(device);
    dev.in->start();
    return dev.ring;
}

void* OpenOut16(uint32_t device, uint32_t port_id, uint32_t kind) {
    (void)kind;   // patch caching: nothing to do for it here
    if (device >= kMaxDevices) return nullptr;
    out_structs_init();
    std::lock_guard lock(control());
    OutDevice& dev = g_outs[device];
    if (dev.active.load()) return dev.normal;
    if (!dev.normal) {
        dev.normal = make_ring(kOutRingBytes);
        dev.priority = make_ring(kPriorityRingBytes);
        dev.schedule.entries = new Entry[kScheduleSize];
    }
    clear_ring(dev.normal);
    clear_ring(dev.priority);
    dev.schedule.size = 0;
    dev.long_state = LongState::Idle;
    dev.skip_long_bytes = 0;
    store(g_out_structs[device].flags, 0);
    store(g_out_structs[device].status, kNotReady);
    dev.port_id = port_id;
    if (plat::midi::Out::open(device, dev.out) != plat::Error::Success) return nullptr;
    ensure_service();
    dev.active.store(true, std::memory_order_release);
    g_open_outs.add(device);
    return dev.normal;
}

void* GetPriorityBuffer16(uint32_t device) {
    if (device >= kMaxDevices) return nullptr;
    std::lock_guard lock(control());
    return g_outs[device].active.load() ? g_outs[device].priority : nullptr;
}

uint32_t CloseIn16(uint32_t device) {
    if (device >= kMaxDevices) return 0;
    std::lock_guard lock(control());
    InDevice& dev = g_ins[device];
    if (!dev.active.load()) return 0;
    dev.in->stop();
    g_open_ins.remove(device);
    dev.active.store(false, std::memory_order_release);
    wait_for_pass();
    dev.in.reset();
    return 0;
}

uint32_t CloseOut16(uint32_t device) {
    if (device >= kMaxDevices) return 0;
    std::lock_guard lock(control());
    OutDevice& dev = g_outs[device];
    if (!dev.active.load()) return 0;
    g_open_outs.remove(device);
    dev.active.store(false, std::memory_order_release);
    wait_for_pass();
    if (dev.long_state != LongState::Idle) close_long(dev, g_out_structs[device]);
    dev.out.reset();
    return 0;
}

void* ConfigThru16() {
    g_thru_given.store(true, std::memory_order_release);
    return g_thru_block;
}
