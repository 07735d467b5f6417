#include "realtime/keldm32/keldm32.h"

#include <atomic>
#include <cstring>
#include <cstdlib>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/base/thread.h"
#include "platform/media/midi/midi.h"
#include "realtime/keldm32/formats.h"
#include "realtime/thru/thru_rules.h"

// The replaced operator new and delete below pair malloc and free; GCC cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Allocation counting per thread: the service thread reports its own count after every pass.
namespace {
thread_local uint64_t t_allocations = 0;
std::atomic<uint64_t> g_service_allocations{0};
std::atomic<uint64_t> g_service_passes{0};
void count_pass() {
    g_service_allocations.store(t_allocations);
    g_service_passes.fetch_add(1);
}
}  // namespace

void* operator new(std::size_t n) {
    ++t_allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace keldm;
namespace mt = plat::midi::test;

struct InRecord {
    uint32_t time;
    uint32_t message;
    std::vector<uint8_t> bytes;
};

// Takes every record of an input ring, as the extension's poll does.
std::vector<InRecord> drain_input(RingHeader* ring) {
    std::vector<InRecord> records;
    RingReader r(ring);
    while (uint32_t length = in_record_length(r)) {
        InRecord rec{r.peek_u32(0), r.peek_u32(4), {}};
        for (uint32_t i = 8; i < length; ++i) rec.bytes.push_back(r.peek(i));
        r.skip(length);
        records.push_back(std::move(rec));
    }
    r.commit(ring);
    return records;
}

plat::midi::OutCaps out_caps(const char* name) {
    plat::midi::OutCaps caps;
    caps.name = name;
    return caps;
}
plat::midi::InCaps in_caps(const char* name) {
    plat::midi::InCaps caps;
    caps.name = name;
    return caps;
}

// The service passes run just after each millisecond begins: a test that stands in the middle
// of a millisecond sees, after advancing n ms, every pass up to its own millisecond.
void to_mid_millisecond(plat::VirtualClock& clock) {
    const uint64_t quantum = clock.quantum_ns();
    clock.set_quantum_ns(500'000);
    plat::clock_ms();   // one query: half a millisecond on
    clock.set_quantum_ns(quantum);
}

class Keldm : public ::testing::Test {
protected:
    static constexpr uint32_t kStart = 1000;
    plat::VirtualClockScope clock{kStart, 1000};   // 1 us per clock query

    // The tests write the rings as the extension does while its timer runs: the clock held.
    void SetUp() override {
        to_mid_millisecond(clock.clock());
        mt::set_devices({out_caps("Synth"), out_caps("Second")}, {in_caps("Keys")});
        mt::loopback(0, 0);
        keep_clock(true);
    }
    void TearDown() override {
        keep_clock(false);
        for (uint32_t d = 0; d < 2; ++d) CloseOut16(d);
        CloseIn16(0);
        shutdown();
    }
    void advance(uint32_t ms) {
        clock->advance(ms);
        clock->settle();
    }
    uint32_t now() { return clock->now_ms(); }

    // The extension's side of the hand-shake: feeds `bytes` in 64-byte chunks whenever the
    // library is ready, one chunk per millisecond, until all are through.
    void feed_long(OutStruct* os, const std::vector<uint8_t>& bytes, uint32_t max_ms = 100) {
        size_t at = 0;
        for (uint32_t ms = 0; ms < max_ms && at < bytes.size(); ++ms) {
            const uint32_t status = load(os->status);
            if (!(load(os->flags) & kOutSending) && (status & kReady) && !(status & kNotReady)) {
                const size_t n = std::min<size_t>(64, bytes.size() - at);
                std::copy(bytes.begin() + at, bytes.begin() + at + n, os->data);
                at += n;
                store(os->count, static_cast<uint32_t>(n));
                store(os->flags, kOutSending);
                store(os->status, at == bytes.size() ? kLastChunk : kChunk);
            }
            advance(1);
        }
        ASSERT_EQ(at, bytes.size());
    }
};

TEST_F(Keldm, OutOfRangeDevicesAnswerNull) {
    EXPECT_EQ(OpenOut16(kMaxDevices, 0, 0), nullptr);
    EXPECT_EQ(OpenIn16(kMaxDevices, 0, 0, 0), nullptr);
    EXPECT_EQ(GetOutStruct16(kMaxDevices), nullptr);
    EXPECT_EQ(GetPriorityBuffer16(0), nullptr);   // not open
    EXPECT_EQ(OpenOut16(7, 0, 0), nullptr);        // no such device: the open fails
}

// The passes serve the open devices only: ones at the far end of the device numbers, beside
// the first, are served while open and no longer once closed.
TEST_F(Keldm, DevicesOfEveryNumberAreServedWhileOpenAndNotOnceClosed) {
    CloseOut16(0);
    CloseIn16(0);
    std::vector<plat::midi::OutCaps> outs;
    std::vector<plat::midi::InCaps> ins;
    for (uint32_t d = 0; d < kMaxDevices; ++d) {
        outs.push_back(out_caps("Out"));
        ins.push_back(in_caps("In"));
    }
    mt::set_devices(outs, ins);
    constexpr uint32_t kFar = kMaxDevices - 1, kSecondWord = 64;
    mt::loopback(kFar, static_cast<int>(kSecondWord));
    auto* first = static_cast<RingHeader*>(OpenOut16(0, 0x80, 0));
    auto* far = static_cast<RingHeader*>(OpenOut16(kFar, 0x81, 0));
    auto* input = static_cast<RingHeader*>(OpenIn16(kSecondWord, 0x90, 0, 1));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(far, nullptr);
    ASSERT_NE(input, nullptr);
    const uint32_t t = now();
    ASSERT_TRUE(write_out_message(first, t + 1, 0x7F3C90));
    ASSERT_TRUE(write_out_message(far, t + 2, 0x7F3D90));
    advance(4);
    ASSERT_EQ(mt::captured(0).size(), 1u);
    ASSERT_EQ(mt::captured(kFar).size(), 1u);
    EXPECT_EQ(mt::captured(kFar)[0].time_ms, t + 2);
    const auto in = drain_input(input);
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0].message, 0x7F3D90u);

    CloseOut16(kFar);
    ASSERT_TRUE(write_out_message(far, now(), 0x7F3E90));   // the ring stays, nobody reads it
    ASSERT_TRUE(write_out_message(first, now(), 0x7F3F90));
    advance(3);
    EXPECT_EQ(mt::captured(kFar).size(), 1u);
    EXPECT_EQ(mt::captured(0).size(), 2u);
    CloseIn16(kSecondWord);
    CloseOut16(0);
}

TEST_F(Keldm, TheClockWordFollowsThePlatformClock) {
    auto* word = static_cast<uint32_t*>(GetTime16());
    ASSERT_NE(word, nullptr);
    advance(25);
    const uint32_t first = load(*word);
    EXPECT_LE(now() - first, 1u);   // moved on just after each millisecond begins
    advance(10);
    EXPECT_EQ(load(*word) - first, 10u);
}

TEST_F(Keldm, LoopbackCarriesNotesControllersAndSysexWithTheirTimes) {
    auto* normal = static_cast<RingHeader*>(OpenOut16(0, 0x80, 0));
    auto* input = static_cast<RingHeader*>(OpenIn16(0, 0x90, 0, 1));
    ASSERT_NE(normal, nullptr);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(normal->size, kOutRingBytes);
    const uint32_t t = now();
    const std::vector<uint8_t> sysex10 = {0xF0, 0x43, 1, 2, 3, 4, 5, 6, 7, 0xF7};
    ASSERT_TRUE(write_out_message(normal, t + 5, 0x7F3C90));         // note on 60, velocity 127
    ASSERT_TRUE(write_out_message(normal, t + 7, 0x4007B1));         // controller 7 = 64, ch 2
    ASSERT_TRUE(write_out_sysex(normal, t + 9, sysex10.data(), 10));
    ASSERT_TRUE(write_out_message(normal, t + 9, 0x003C80));         // same due: after the sysex
    advance(12);

    const auto sent = mt::captured(0);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].bytes, (std::vector<uint8_t>{0x90, 0x3C, 0x7F}));
    EXPECT_EQ(sent[0].time_ms, t + 5);
    EXPECT_EQ(sent[1].bytes, (std::vector<uint8_t>{0xB1, 0x07, 0x40}));
    EXPECT_EQ(sent[1].time_ms, t + 7);
    EXPECT_EQ(sent[2].bytes, sysex10);
    EXPECT_EQ(sent[2].time_ms, t + 9);
    EXPECT_EQ(sent[3].time_ms, t + 9);

    const auto in = drain_input(input);
    ASSERT_EQ(in.size(), 4u);
    EXPECT_EQ(in[0].time, t + 5);
    EXPECT_EQ(in[0].message, 0x7F3C90u);
    EXPECT_EQ(in[1].time, t + 7);
    EXPECT_EQ(in[1].message, 0x4007B1u);
    EXPECT_EQ(in[2].time, t + 9);
    EXPECT_EQ(in[2].message, 0xF0u | (10u << 16));
    EXPECT_EQ(in[2].bytes, sysex10);
    EXPECT_EQ(in[3].message, 0x003C80u);
}

TEST_F(Keldm, ALongSysexGoesThroughTheOutStructureAtItsDueTime) {
    auto* normal = static_cast<RingHeader*>(OpenOut16(0, 0x80, 0));
    auto* input = static_cast<RingHeader*>(OpenIn16(0, 0x90, 0, 1));
    auto* os = static_cast<OutStruct*>(GetOutStruct16(0));
    ASSERT_NE(os, nullptr);
    std::vector<uint8_t> sysex(100);
    for (size_t i = 0; i < sysex.size(); ++i) sysex[i] = static_cast<uint8_t>(i & 0x7F);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    const uint32_t t = now();
    ASSERT_TRUE(write_out_long(normal, t + 4));
    ASSERT_TRUE(write_out_message(normal, t + 4, 0x403090));   // waits for the sysex to end
    advance(2);
    EXPECT_EQ(load(os->status), kNotReady);   // not before the due time
    feed_long(os, sysex);
    advance(2);
    EXPECT_EQ(load(os->status), kNotReady);
    EXPECT_EQ(load(os->flags) & kOutSending, 0u);

    const auto sent = mt::captured(0);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].bytes, std::vector<uint8_t>(sysex.begin(), sysex.begin() + 64));
    EXPECT_EQ(sent[0].time_ms, t + 5);   // ready at t + 4, the chunk taken the next millisecond
    EXPECT_EQ(sent[1].bytes, std::vector<uint8_t>(sysex.begin() + 64, sysex.end()));
    EXPECT_EQ(sent[2].bytes, (std::vector<uint8_t>{0x90, 0x30, 0x40}));
    EXPECT_GE(sent[2].time_ms, sent[1].time_ms);
    const auto in = drain_input(input);
    ASSERT_EQ(in.size(), 3u);
    std::vector<uint8_t> joined = in[0].bytes;
    joined.insert(joined.end(), in[1].bytes.begin(), in[1].bytes.end());
    EXPECT_EQ(joined, sysex);
}

TEST_F(Keldm, HandShakeEndsWithFinishedAbortAndTimeOut) {
    const uint32_t timeouts = counters(true, 0).long_timeouts;   // the device's count since the library loaded
    auto* normal = static_cast<RingHeader*>(OpenOut16(0, 0x80, 0));
    auto* os = static_cast<OutStruct*>(GetOutStruct16(0));
    // Finished with no data.
    ASSERT_TRUE(write_out_long(normal, now() + 1));
    advance(2);
    ASSERT_EQ(load(os->status), kReady);
    store(os->status, kFinished);
    advance(1);
    EXPECT_EQ(load(os->status), kNotReady);
    EXPECT_TRUE(mt::captured(0).empty());

    // Aborted after one chunk: the cut message is ended with F7 and the next long record,
    // already handed over, is cancelled.
    ASSERT_TRUE(write_out_long(normal, now() + 1));
    ASSERT_TRUE(write_out_long(normal, now() + 2));
    advance(2);
    std::copy_n(std::vector<uint8_t>(64, 0x11).begin(), 64, os->data);
    os->data[0] = 0xF0;
    store(os->count, 64);
    store(os->flags, kOutSending);
    store(os->status, kChunk);
    advance(1);
    ASSERT_EQ(load(os->status), kReady);
    store(os->status, kAborted);
    advance(3);
    EXPECT_EQ(load(os->status), kNotReady);
    auto sent = mt::captured(0);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].bytes, std::vector<uint8_t>{0xF7});

    // Nothing comes: the hand-shake is given up and later records flow again.
    mt::clear_captured(0);
    ASSERT_TRUE(write_out_long(normal, now() + 1));
    ASSERT_TRUE(write_out_message(normal, now() + 1, 0x7F4090));
    advance(kLongTimeoutMs + 5);
    EXPECT_EQ(counters(true, 0).long_timeouts - timeouts, 1u);
    sent = mt::captured(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes[0], 0x90);
}

TEST_F(Keldm, PriorityRecordsGoAtOnceAndDueTimesOrderTheNormalRing) {
    auto* normal = static_cast<RingHeader*>(OpenOut16(0, 0x80, 0));
    auto* priority = static_cast<RingHeader*>(GetPriorityBuffer16(0));
    ASSERT_NE(priority, nullptr);
    const uint32_t t = now();
    ASSERT_TRUE(write_out_message(normal, t + 20, 0x000190));   // written first, due last
    ASSERT_TRUE(write_out_message(normal, t + 10, 0x000290));
    ASSERT_TRUE(write_out_message(normal, t + 10, 0x000390));   // tie: ring order
    ASSERT_TRUE(write_out_message(priority, kAtOnce, 0x0000F8));
    advance(1);
    auto sent = mt::captured(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes, std::vector<uint8_t>{0xF8});
    advance(20);
    sent = mt::captured(0);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[1].bytes[1], 2);
    EXPECT_EQ(sent[2].bytes[1], 3);
    EXPECT_EQ(sent[3].bytes[1], 1);
    EXPECT_EQ(sent[1].time_ms, t + 10);
    EXPECT_EQ(sent[3].time_ms, t + 20);
}

TEST_F(Keldm, ABusyRingIsLeftAloneAndTakenTheNextMillisecond) {
    auto* normal = static_cast<RingHeader*>(OpenOut16(0, 0x80, 0));
    ASSERT_TRUE(write_out_message(normal, now(), 0x7F4090));
    store(normal->busy, 1);   // a writer at work
    advance(5);
    EXPECT_TRUE(mt::captured(0).empty());
    EXPECT_EQ(load(normal->read), 0u);
    store(normal->busy, 0);
    advance(1);
    EXPECT_EQ(mt::captured(0).size(), 1u);
}

TEST_F(Keldm, FullRingsDropTheNewRecordAndCountIt) {
    auto* input = static_cast<RingHeader*>(OpenIn16(0, 0x90, 0, 1));
    // 8-byte records: the input ring holds (size - 1) / 8 of them.
    const uint32_t fits = (kInRingBytes - 1) / 8;
    clock->set_quantum_ns(1);   // 3000 deliveries must not move time on by themselves
    const uint32_t t = now() + 1;
    for (uint32_t ms = 0; ms < 3; ++ms)
        for (uint32_t i = 0; i < 1000; ++i)
            mt::inject(0, t + ms, {0x90, static_cast<uint8_t>(i & 0x7F), static_cast<uint8_t>(ms + 1)});
    advance(5);
    EXPECT_EQ(counters(false, 0).input_dropped, 3000 - fits);
    const auto in = drain_input(input);
    ASSERT_EQ(in.size(), fits);
    EXPECT_EQ(in.front().message, 0x010090u);   // the oldest survive
    EXPECT_EQ(in.back().time, t + 2);

    auto* normal = static_cast<RingHeader*>(OpenOut16(1, 0x81, 0));
    store(normal->busy, 1);   // keep the library away while it fills
    uint32_t written = 0;
    while (write_out_message(normal, now() + 1000, 0x90)) ++written;
    EXPECT_EQ(written, (kOutRingBytes - 1) / 8);
    EXPECT_EQ(ring_block(normal)->dropped, 1u);
    store(normal->busy, 0);
}

TEST_F(Keldm, DevicesThatRefuseOrStopAnsweringNeverStallTheService) {
    const uint32_t failures = counters(true, 0).send_failures;   // the device's count since the library loaded
    mt::refuse_open(true, 1, true);
    EXPECT_EQ(OpenOut16(1, 0x81, 0), nullptr);
    mt::refuse_open(false, 0, true);
    EXPECT_EQ(OpenIn16(0, 0x90, 0, 1), nullptr);

    auto* normal = static_cast<RingHeader*>(OpenOut16(0, 0x80, 0));
    auto* os = static_cast<OutStruct*>(GetOutStruct16(0));
    mt::stop_answering(true, 0, true);
    ASSERT_TRUE(write_out_message(normal, now(), 0x7F4090));
    ASSERT_TRUE(write_out_long(normal, now()));
    advance(2);
    feed_long(os, std::vector<uint8_t>(70, 0x22));
    advance(1);
    EXPECT_EQ(load(os->status), kNotReady);   // the hand-shake went through all the same
    EXPECT_EQ(counters(true, 0).send_failures - failures, 3u);
    EXPECT_TRUE(mt::captured(0).empty());
    mt::stop_answering(true, 0, false);
    ASSERT_TRUE(write_out_message(normal, now(), 0x7F4190));
    advance(2);
    EXPECT_EQ(mt::captured(0).size(), 1u);
}

TEST_F(Keldm, TheServiceThreadAllocatesNothing) {
    auto* normal = static_cast<RingHeader*>(OpenOut16(0, 0x80, 0));
    auto* input = static_cast<RingHeader*>(OpenIn16(0, 0x90, 0, 1));
    auto* os = static_cast<OutStruct*>(GetOutStruct16(0));
    ConfigThru16();   // context-0 thru on the input path too
    set_pass_hook(count_pass);
    advance(2);
    const uint64_t before = g_service_allocations.load();
    const uint64_t passes = g_service_passes.load();
    for (uint32_t i = 0; i < 200; ++i) {
        write_out_message(normal, now() + (i % 7), 0x400090 | (i & 0x7F) << 8);
        if (i % 50 == 0) write_out_long(normal, now() + 1);
        if (i % 50 == 1) feed_long(os, std::vector<uint8_t>(80, 0x33));
        advance(1);
        drain_input(input);
    }
    set_pass_hook(nullptr);
    EXPECT_GT(g_service_passes.load(), passes + 200);
    EXPECT_GT(mt::captured(0).size(), 200u);
    EXPECT_EQ(g_service_allocations.load(), before);
}

std::atomic<uint32_t> g_input_calls{0};
void count_input() { g_input_calls.fetch_add(1); }

// Nobody holds the clock and nothing waits: the service sleeps, yet output written with a
// wake(), and arriving input, are served in their own millisecond.
TEST_F(Keldm, WithNothingToDoTheServiceSleepsAndAWakeOrInputServesAtOnce) {
    auto* normal = static_cast<RingHeader*>(OpenOut16(0, 0x80, 0));
    auto* input = static_cast<RingHeader*>(OpenIn16(0, 0x90, 0, 1));
    auto* word = static_cast<uint32_t*>(GetTime16());
    keep_clock(false);
    set_pass_hook(count_pass);
    set_input_hook(count_input);
    advance(30);
    const uint64_t passes = g_service_passes.load();
    advance(1000);
    EXPECT_LE(g_service_passes.load() - passes, 2 * (1000 / kIdleLookMs + 1));   // not 1000
    EXPECT_LE(now() - load(*word), kIdleLookMs + 1);                               // it still moves

    const uint32_t t = now();
    ASSERT_TRUE(write_out_message(normal, t + 5, 0x7F3C90));
    wake();
    ASSERT_TRUE(write_out_message(normal, t + 9, 0x003C80));
    advance(12);
    auto sent = mt::captured(0);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].time_ms, t + 5);   // each waiting record goes out in its millisecond
    EXPECT_EQ(sent[1].time_ms, t + 9);

    advance(200);
    EXPECT_EQ(drain_input(input).size(), 2u);   // the two notes looped back
    const uint32_t inputs = g_input_calls.load();
    const uint32_t at = now() + 50;
    mt::inject(0, at, {0x90, 0x40, 0x50});
    advance(51);
    set_pass_hook(nullptr);
    set_input_hook(nullptr);
    const auto in = drain_input(input);   // moved into the ring in its millisecond
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0].time, at);
    EXPECT_EQ(in[0].message, 0x504090u);
    EXPECT_EQ(g_input_calls.load(), inputs + 1);
    keep_clock(true);   // as TearDown expects
}

// Passes run by threads other than the one that counts them (the test's own thread).
std::atomic<uint64_t> g_counting_thread{0};
std::atomic<uint64_t> g_other_passes{0};
void count_other_pass() {
    if (plat::Thread::current_id() != g_counting_thread.load()) g_other_passes.fetch_add(1);
}

// Records that wait for a later millisecond, with nothing else to do, let the service sleep
// until the first is due: a handful of passes for 40 ms, each record sent in its millisecond.
TEST_F(Keldm, WaitingRecordsLetTheServiceSleepUntilTheFirstIsDue) {
    auto* normal = static_cast<RingHeader*>(OpenOut16(0, 0x80, 0));
    keep_clock(false);
    advance(30);
    set_pass_hook(count_pass);
    const uint64_t passes = g_service_passes.load();
    const uint32_t t = now();
    ASSERT_TRUE(write_out_message(normal, t + 25, 0x7F3C90));
    ASSERT_TRUE(write_out_message(normal, t + 40, 0x003C80));
    wake();
    advance(45);
    set_pass_hook(nullptr);
    const auto sent = mt::captured(0);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].time_ms, t + 25);
    EXPECT_EQ(sent[1].time_ms, t + 40);
    EXPECT_LE(g_service_passes.load() - passes, 8u);   // not one a millisecond
    keep_clock(true);   // as TearDown expects
}

// While a driver runs the passes, the service thread runs none: a wake() and arrived input
// leave it asleep, and what they brought waits for the driver's pass, which sends what is due
// and moves the input and the clock word. Let go, the service serves on its own again.
TEST_F(Keldm, WhileADriverRunsThePassesTheServiceSleepsThrough) {
    auto* normal = static_cast<RingHeader*>(OpenOut16(0, 0x80, 0));
    auto* input = static_cast<RingHeader*>(OpenIn16(0, 0x90, 0, 1));
    auto* word = static_cast<uint32_t*>(GetTime16());
    mt::loopback(0, -1);
    keep_clock(false);
    drive_passes(true);
    advance(5);
    g_counting_thread.store(plat::Thread::current_id());
    g_other_passes.store(0);
    set_pass_hook(count_other_pass);
    const uint32_t t = now();
    ASSERT_TRUE(write_out_message(normal, t, 0x7F3C90));
    wake();
    mt::inject(0, t + 2, {0x90, 0x40, 0x50});
    advance(300);
    EXPECT_EQ(g_other_passes.load(), 0u);
    EXPECT_TRUE(mt::captured(0).empty());
    EXPECT_TRUE(drain_input(input).empty());
    EXPECT_LT(static_cast<int32_t>(load(*word) - t), 0);

    const uint32_t pass_at = now();
    EXPECT_TRUE(pass_if_behind(pass_at));
    EXPECT_EQ(load(*word), pass_at);
    auto sent = mt::captured(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].time_ms, pass_at);
    const auto in = drain_input(input);
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0].time, t + 2);

    drive_passes(false);
    const uint32_t u = now();
    ASSERT_TRUE(write_out_message(normal, u + 3, 0x003C80));
    wake();
    advance(6);
    set_pass_hook(nullptr);
    sent = mt::captured(0);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].time_ms, u + 3);
    EXPECT_GT(g_other_passes.load(), 0u);
    keep_clock(true);   // as TearDown expects
}

// A pass asked for from inside a pass, as a second thread would ask while one runs.
std::atomic<int> g_nested_answer{-1};
void ask_for_a_pass() { g_nested_answer.store(pass_if_behind(load(*static_cast<uint32_t*>(GetTime16())) + 1)); }

// The service asleep (nothing to do, nobody holding the clock) stands for one held up: a
// thread that finds the clock word behind its millisecond runs the pass itself and sends what
// is due there and then; with the word current it does nothing, and while a pass runs another
// is refused, as is any once the service is stopped.
TEST_F(Keldm, AThreadThatFindsTheServiceLateRunsThePassInItsPlace) {
    auto* normal = static_cast<RingHeader*>(OpenOut16(0, 0x80, 0));
    auto* word = static_cast<uint32_t*>(GetTime16());
    keep_clock(false);
    advance(30);
    const uint32_t t = now();
    ASSERT_LT(static_cast<int32_t>(load(*word) - t), 0);
    ASSERT_TRUE(write_out_message(normal, t, 0x7F3C90));   // no wake(): the service sleeps on
    set_pass_hook(count_pass);
    const uint64_t passes = g_service_passes.load();
    EXPECT_TRUE(pass_if_behind(t));
    EXPECT_EQ(load(*word), t);
    const auto sent = mt::captured(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].time_ms, t);
    EXPECT_EQ(sent[0].bytes, (std::vector<uint8_t>{0x90, 0x3C, 0x7F}));
    EXPECT_EQ(g_service_passes.load(), passes + 1);

    EXPECT_TRUE(pass_if_behind(t));
    EXPECT_EQ(g_service_passes.load(), passes + 1);

    set_pass_hook(ask_for_a_pass);
    EXPECT_TRUE(pass_if_behind(t + 1));
    set_pass_hook(nullptr);
    EXPECT_EQ(g_nested_answer.load(), 0);

    shutdown();
    ASSERT_TRUE(write_out_message(normal, t + 1, 0x7F3D90));
    EXPECT_FALSE(pass_if_behind(t + 2));
    EXPECT_EQ(mt::captured(0).size(), 1u);
    keep_clock(true);   // as TearDown expects
}

TEST_F(Keldm, SchedulerSendsEveryRecordInItsMillisecond) {
    auto* normal = static_cast<RingHeader*>(OpenOut16(0, 0x80, 0));
    const uint32_t t = now() + 10;
    constexpr uint32_t kRecords = 3000;   // more than the schedule holds, so the ring refills it
    uint32_t written = 0;
    for (uint32_t ms = 0; written < kRecords; ++ms) {
        while (written < kRecords && write_out_message(normal, t + written, 0x400090 | (written & 0x7F) << 8))
            ++written;
        advance(1);
    }
    advance(kRecords + 20 - (now() - t + 10));
    const auto sent = mt::captured(0);
    ASSERT_EQ(sent.size(), kRecords);
    for (uint32_t i = 0; i < kRecords; ++i) {
        ASSERT_EQ(sent[i].time_ms, t + i) << i;
        ASSERT_EQ(sent[i].bytes[1], i & 0x7F) << i;
    }
}

TEST_F(Keldm, ContextZeroEchoesHardwareInputWithTheThruRules) {
    auto* block = static_cast<uint8_t*>(ConfigThru16());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(ConfigThru16(), block);
    std::memset(block, 0, thru::kThruBlockSize);
    uint8_t* state = block + thru::kInputStateOffset;
    thru::init_input_state(state);
    thru::default_transform_rows(block + thru::kConditionRowsCopy, block + thru::kOperationRowsCopy);
    uint8_t* track = block + thru::kRecordTracksCopy;   // slot 0's record track: device 1, channel 4
    track[thru::track::port] = 0x81;
    track[thru::track::channel] = 4;
    track[thru::track::trackClass] = 1;
    state[thru::is::controllerRemap + 7] = 10;
    OpenOut16(1, 0x81, 0);
    OpenIn16(0, 0x90, 0, 1);
    mt::inject(0, now() + 1, {0x90, 0x40, 0x7F});
    mt::inject(0, now() + 2, {0xB2, 123, 0});   // all notes off: swallowed
    mt::inject(0, now() + 3, {0xB2, 7, 99});    // remapped to controller 10
    mt::inject(0, now() + 4, {0x80, 0x40, 0});
    advance(8);
    const auto sent = mt::captured(1);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].bytes, (std::vector<uint8_t>{0x94, 0x40, 0x7F}));
    EXPECT_EQ(sent[1].bytes, (std::vector<uint8_t>{0xB4, 10, 99}));
    EXPECT_EQ(sent[2].bytes, (std::vector<uint8_t>{0x84, 0x40, 0}));
    EXPECT_EQ(state[thru::is::keyTable + 0x40], 0);   // held, then released
    // Thru off: nothing more.
    thru::put16(state + thru::is::thruOn, 0);
    mt::inject(0, now() + 1, {0x90, 0x41, 0x7F});
    advance(4);
    EXPECT_EQ(mt::captured(1).size(), 3u);
}

TEST_F(Keldm, ReopenedDevicesKeepTheirRingAddressesAndStartEmpty) {
    void* first = OpenOut16(0, 0x80, 0);
    EXPECT_EQ(OpenOut16(0, 0x80, 0), first);   // open twice: the same ring
    write_out_message(static_cast<RingHeader*>(first), now() + 500, 0x90);
    CloseOut16(0);
    EXPECT_EQ(GetPriorityBuffer16(0), nullptr);
    void* again = OpenOut16(0, 0x80, 0);
    EXPECT_EQ(again, first);
    EXPECT_EQ(ring_used(static_cast<RingHeader*>(again)), 0u);
    advance(600);
    EXPECT_TRUE(mt::captured(0).empty());
}

}  // namespace

namespace {

TEST_F(Keldm, DamagedRecordsAndIndicesAreSkippedNotSent) {
    auto* normal = static_cast<RingHeader*>(OpenOut16(0, 0x80, 0));
    // A short sysex record claiming 40 bytes: skipped whole, the record after it still goes.
    ring_write(normal, 8 + 40, [&](RingWriter& w) {
        w.u32(now());
        w.byte(0xF0);
        w.byte(kSysexMark);
        w.byte(40);
        w.byte(0);
        for (int i = 0; i < 40; ++i) w.byte(0x55);
    });
    ASSERT_TRUE(write_out_message(normal, now(), 0x7F4090));
    advance(2);
    auto sent = mt::captured(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes[0], 0x90);
    // A write index outside the data: the ring reads as empty.
    store(normal->write, kOutRingBytes + 8);
    advance(2);
    EXPECT_EQ(mt::captured(0).size(), 1u);
    store(normal->write, load(normal->read));
}

}  // namespace

namespace {

TEST(KeldmClockWrap, DueTimesAcrossTheWrapKeepTheirOrderAndTime) {
    plat::VirtualClockScope clock(0xFFFFFFF0u, 1000);
    to_mid_millisecond(clock.clock());
    mt::set_devices({out_caps("Synth")}, {});
    auto* normal = static_cast<RingHeader*>(OpenOut16(0, 0x80, 0));
    ASSERT_NE(normal, nullptr);
    const uint32_t t = clock->now_ms() + 1;   // the pass of this millisecond may have run
    for (uint32_t i = 0; i < 32; i += 2) {   // written newest first: the order comes from due times
        ASSERT_TRUE(write_out_message(normal, t + 31 - i, 0x400090 | (31 - i) << 8));
        ASSERT_TRUE(write_out_message(normal, t + 30 - i, 0x400090 | (30 - i) << 8));
    }
    wake();   // as the extension's writer does: the service may have gone to sleep idle
    clock->advance(40);
    clock->settle();
    CloseOut16(0);
    shutdown();
    const auto sent = mt::captured(0);
    ASSERT_EQ(sent.size(), 32u);
    for (uint32_t i = 0; i < 32; ++i) {
        EXPECT_EQ(sent[i].time_ms, t + i);
        EXPECT_EQ(sent[i].bytes[1], i);
    }
}

}  // namespace
