/*
 * Exercises wave output and input against in-process virtual devices, timed by a virtual clock
 * instead of real sound hardware. A typical test sets up the device list, opens a device by index,
 * prepares and submits the headers of a Buffers, moves the clock, and then reads what the callback
 * stored in the shared Recorder. The order matters: a header must be prepared before it is
 * submitted, and an input must also be started. Expected times and positions follow from 176400
 * bytes a second, the rate of 44.1 kHz 16-bit stereo.
 */
#include "platform/media/wave/wave.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/media/wave/backend.h"
#include "platform/media/tests/wave_test_names.h"

namespace wave_test {

// One callback as it arrived. The time and flags are copied at that moment, because the header
// itself can change as soon as it is queued again.
struct Seen {
    Msg msg;
    Header* header;
    uint32_t time_ms;
    uint32_t flags;
};

// Collects callbacks for the tests. The mutex guards `seen`, which the callback appends to and
// `of` reads.
struct Recorder {
    std::mutex mutex;
    std::vector<Seen> seen;
    Device* requeue_on = nullptr;   // queue each returned buffer again

    // `instance` must be the Recorder handed to Device::open. Messages without a header are stored
    // with flags 0.
    static void callback(Device* device, Msg msg, void* instance, Header* header) {
        auto& self = *static_cast<Recorder*>(instance);
        {
            // The inner scope drops the lock before submit below. The mutex is not recursive, so a
            // callback arriving on the same thread from within submit would otherwise deadlock.
            std::lock_guard lock(self.mutex);
            self.seen.push_back({msg, header, plat::clock_ms(), header ? header_flags(*header) : 0});
        }
        // With `requeue_on` left null nothing is queued again, so a test has to opt in by naming
        // its device.
        if (header && self.requeue_on == device) device->submit(*header);
    }
    // Returns a copy in arrival order, so a test can go on using it while later callbacks extend
    // `seen`.
    std::vector<Seen> of(Msg msg) {
        std::lock_guard lock(mutex);
        std::vector<Seen> out;
        for (const auto& s : seen)
            if (s.msg == msg) out.push_back(s);
        return out;
    }
};

// 44.1 kHz 16-bit stereo: 4 bytes a frame, 441 frames (1764 bytes) are 10 ms.
constexpr uint32_t kTenMs = 1764;

// Sample memory together with the headers that point into it. Copying one would leave the new
// headers pointing at the old object's bytes.
struct Buffers {
    std::vector<std::vector<uint8_t>> data;
    std::vector<Header> headers;
    // Both vectors get their final size before any address is taken. Resizing an element of `data`
    // later could leave its header pointing at freed memory.
    Buffers(size_t count, uint32_t bytes) : data(count, std::vector<uint8_t>(bytes)), headers(count) {
        for (size_t i = 0; i < count; ++i) {
            headers[i].data = data[i].data();
            headers[i].length = bytes;
            headers[i].user = i;
        }
    }
};

// Describes a virtual device without registering it; the caller adjusts the fields and passes it
// to set_devices. The capability bits name only the 44.1 kHz 16-bit formats.
test::VirtualDevice device(const char* name, uint16_t mid = 1, uint16_t pid = 2) {
    test::VirtualDevice d;
    d.caps.name = name;
    d.caps.mid = mid;
    d.caps.pid = pid;
    d.caps.formats = Fmt::k4S16 | Fmt::k4M16;
    return d;
}

// Gives each test a fresh clock, Recorder and device list. Reading the clock moves it by 1 us,
// which is why several expectations allow a small tolerance.
class InProcessWave : public ::testing::Test {
protected:
    plat::VirtualClockScope clock{5000, 1000};   // 1 us per query
    Recorder rec;
    const Format cd = pcm_format(2, 44100, 16);

    // Tests address devices by position: output 0 is the ordinary one, output 1 refuses the 44.1
    // kHz format in `cd`, output 2 is a second ordinary one, and input 0 is the only input.
    void SetUp() override {
        auto only_22k = device("Only 22k");
        only_22k.rates = {22050};
        test::set_devices(Dir::Out, {device("Speakers"), only_22k, device("Line Out")});
        test::set_devices(Dir::In, {device("Line In")});
    }
    // Tests read the Recorder right after this call, so they depend on settle as well as on the
    // time step: callbacks that fell due must have arrived by then.
    void advance(uint32_t ms) {
        clock->advance(ms);
        clock->settle();
    }
    // Uses EXPECT because gtest's ASSERT macros need a function returning void. After a failed
    // open the test therefore carries on with whatever `d` holds.
    std::unique_ptr<Device> open(Dir dir, uint32_t dev) {
        std::unique_ptr<Device> d;
        EXPECT_EQ(Device::open(dir, dev, cd, &Recorder::callback, &rec, d), Mm::Ok);
        return d;
    }
    // A failing ASSERT leaves only this helper, not the test that called it.
    static void prepare_all(Device& d, Buffers& b) {
        for (auto& h : b.headers) ASSERT_EQ(d.prepare(h), Mm::Ok);
    }
    static void submit_all(Device& d, Buffers& b) {
        for (auto& h : b.headers) ASSERT_EQ(d.submit(h), Mm::Ok);
    }
};

// Derived fields must agree with the basic ones, and a format outside the capability table yields
// 0 instead of an error.
TEST(WaveFormats, ChecksThePcmRecordAndNamesTheCapabilityBits) {
    EXPECT_EQ(check_format(pcm_format(2, 44100, 16)), Mm::Ok);
    EXPECT_EQ(check_format(pcm_format(4, 96000, 24)), Mm::Ok);
    Format bad_align = pcm_format(2, 44100, 16);
    // Two channels of 16 bits make 4 bytes a frame, so 2 contradicts the other fields.
    bad_align.block_align = 2;
    Format bad_rate = pcm_format(2, 44100, 16);
    // The consistent value would be 44100 * 4 = 176400.
    bad_rate.bytes_per_second = 1;
    Format not_pcm = pcm_format(2, 44100, 16);
    not_pcm.tag = 3;
    for (const Format& f : {bad_align, bad_rate, not_pcm, pcm_format(2, 44100, 12), pcm_format(0, 44100, 16)})
        EXPECT_EQ(check_format(f), Mm::BadFormat);
    EXPECT_EQ(format_bit(44100, 2, 16), Fmt::k4S16);
    EXPECT_EQ(format_bit(44100, 1, 16), Fmt::k4M16);
    EXPECT_EQ(format_bit(11025, 1, 8), Fmt::k1M08);
    EXPECT_EQ(format_bit(96000, 2, 16), Fmt::k96S16);
    // Neither a 32 kHz rate nor a 24-bit sample has a bit, although the 24-bit format passed
    // check_format above at another rate.
    EXPECT_EQ(format_bit(32000, 2, 16), 0u);
    EXPECT_EQ(format_bit(44100, 2, 24), 0u);
}

TEST_F(InProcessWave, ListsCapabilitiesAndAnswersFormatQueriesWithoutOpening) {
    ASSERT_EQ(count(Dir::Out), 3u);
    ASSERT_EQ(count(Dir::In), 1u);
    Caps caps;
    ASSERT_EQ(plat::wave::caps(Dir::Out, 2, caps), Mm::Ok);
    EXPECT_EQ(caps.name, "Line Out");
    EXPECT_EQ(plat::wave::caps(Dir::Out, 3, caps), Mm::BadDeviceId);
    EXPECT_EQ(current_backend(), Backend::InProcess);

    EXPECT_EQ(Device::query(Dir::Out, 0, cd), Mm::Ok);
    // Output 1 lists 22050 as its only rate, so the same device refuses `cd` and accepts the 22050
    // Hz format on the next line.
    EXPECT_EQ(Device::query(Dir::Out, 1, cd), Mm::BadFormat);
    EXPECT_EQ(Device::query(Dir::Out, 1, pcm_format(2, 22050, 16)), Mm::Ok);
    EXPECT_EQ(Device::query(Dir::Out, 0, pcm_format(4, 44100, 16)), Mm::BadFormat);   // 2 channels
    EXPECT_EQ(Device::query(Dir::Out, 9, cd), Mm::BadDeviceId);
    // A query opens nothing: the device still opens after it, and a second open is refused.
    auto d = open(Dir::Out, 0);
    // The query still answers Ok while `d` holds the device; only a real open meets Allocated.
    EXPECT_EQ(Device::query(Dir::Out, 0, cd), Mm::Ok);
    std::unique_ptr<Device> again;
    EXPECT_EQ(Device::open(Dir::Out, 0, cd, nullptr, nullptr, again), Mm::Allocated);
}

TEST_F(InProcessWave, OpenAnswersTheClassicRefusals) {
    // Makes output 2 refuse opens although nobody holds it, which gives the same answer as a
    // device already in use.
    test::refuse_open(Dir::Out, 2, true);
    std::unique_ptr<Device> d;
    EXPECT_EQ(Device::open(Dir::Out, 2, cd, nullptr, nullptr, d), Mm::Allocated);
    EXPECT_EQ(Device::query(Dir::Out, 2, cd), Mm::Ok);   // a refusing device still answers queries
    EXPECT_EQ(Device::open(Dir::Out, 7, cd, nullptr, nullptr, d), Mm::BadDeviceId);
    EXPECT_EQ(Device::open(Dir::Out, 1, cd, nullptr, nullptr, d), Mm::BadFormat);
    Format broken = cd;
    // Output 0 supports `cd`, so the refusal can only come from the inconsistent record: 3 bytes a
    // frame instead of 4.
    broken.block_align = 3;
    EXPECT_EQ(Device::open(Dir::Out, 0, broken, nullptr, nullptr, d), Mm::BadFormat);
    // None of the refused opens may leave a device behind in the out parameter.
    EXPECT_FALSE(d);
}

TEST_F(InProcessWave, PausedOutputPlaysItsBuffersInOrderOneDurationApartAfterRestart) {
    auto out = open(Dir::Out, 0);
    Buffers b(3, kTenMs);
    prepare_all(*out, b);
    // Pausing before the submits keeps the whole queue waiting, so playing time counts from
    // restart and not from the first submit.
    ASSERT_EQ(out->pause(), Mm::Ok);
    submit_all(*out, b);
    for (auto& h : b.headers) EXPECT_EQ(header_flags(h), kPrepared | kInQueue);
    advance(50);
    EXPECT_TRUE(rec.of(Msg::OutDone).empty()) << "a paused device plays nothing";
    const uint32_t restarted = plat::clock_ms();
    ASSERT_EQ(out->restart(), Mm::Ok);
    advance(40);
    const auto done = rec.of(Msg::OutDone);
    ASSERT_EQ(done.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(done[i].header, &b.headers[i]);
        EXPECT_EQ(done[i].flags, kPrepared | kDone) << "flags are set before the callback";
        // Buffer i is due 10 * (i + 1) ms after restart, so the third must land at 30 or 31 ms.
        // The spare millisecond absorbs the clock's movement on each query.
        const uint32_t after = done[i].time_ms - restarted;
        EXPECT_GE(after, 10 * (i + 1));
        EXPECT_LE(after, 10 * (i + 1) + 1);
    }
    EXPECT_EQ(rec.of(Msg::OutOpen).size(), 1u);
    EXPECT_EQ(out->close(), Mm::Ok);
    EXPECT_EQ(rec.of(Msg::OutClose).size(), 1u);
    // The object outlives its close: later calls on it answer InvalidHandle, even a submit with a
    // header that is still prepared.
    EXPECT_EQ(out->close(), Mm::InvalidHandle);
    EXPECT_EQ(out->submit(b.headers[0]), Mm::InvalidHandle);
}

TEST_F(InProcessWave, APauseInMidBufferHoldsThePositionAndPlaysTheRestAfterRestart) {
    auto out = open(Dir::Out, 0);
    Buffers b(2, kTenMs);
    prepare_all(*out, b);
    submit_all(*out, b);
    // 15 ms is one whole buffer and half of the second, so the pause falls inside a buffer and not
    // on a boundary.
    advance(15);
    ASSERT_EQ(out->pause(), Mm::Ok);
    Time held;
    ASSERT_EQ(out->position(held), Mm::Ok);
    // 1764 * 3 / 2 = 2646 bytes. The tolerance of 8 bytes is two frames, about 45 us of sound.
    EXPECT_NEAR(held.value, kTenMs * 3 / 2, 8);
    advance(100);
    Time still;
    ASSERT_EQ(out->position(still), Mm::Ok);
    EXPECT_EQ(still.value, held.value);
    ASSERT_EQ(rec.of(Msg::OutDone).size(), 1u);
    const uint32_t restarted = plat::clock_ms();
    ASSERT_EQ(out->restart(), Mm::Ok);
    advance(20);
    const auto done = rec.of(Msg::OutDone);
    ASSERT_EQ(done.size(), 2u);
    // Only 5 ms of the second buffer were left at the pause. Replaying it from its beginning would
    // take 10 ms and fail here.
    EXPECT_NEAR(static_cast<double>(done[1].time_ms - restarted), 5.0, 1.0) << "the half left of it";
    Time end;
    ASSERT_EQ(out->position(end), Mm::Ok);
    EXPECT_EQ(end.value, 2 * kTenMs);
}

TEST_F(InProcessWave, HeadersMustBePreparedAndStayTheDevicesWhileQueued) {
    auto out = open(Dir::Out, 0);
    Buffers b(2, kTenMs);
    EXPECT_EQ(out->submit(b.headers[0]), Mm::Unprepared);
    // A default header has no sample memory attached, and prepare turns it down before it can
    // reach the queue.
    Header empty;
    EXPECT_EQ(out->prepare(empty), Mm::InvalidParam);
    prepare_all(*out, b);
    // Held by the pause, the buffers cannot finish between the submits and the refusals tested
    // next.
    ASSERT_EQ(out->pause(), Mm::Ok);
    submit_all(*out, b);
    EXPECT_EQ(out->submit(b.headers[0]), Mm::StillPlaying);
    EXPECT_EQ(out->unprepare(b.headers[0]), Mm::StillPlaying);
    EXPECT_EQ(out->close(), Mm::StillPlaying);
    // start belongs to inputs, just as pause is refused by an input in the loopback test.
    EXPECT_EQ(out->start(), Mm::NotSupported);
    ASSERT_EQ(out->reset(), Mm::Ok);
    EXPECT_EQ(out->unprepare(b.headers[0]), Mm::Ok);
    // unprepare clears kPrepared but leaves kDone standing from the reset.
    EXPECT_EQ(header_flags(b.headers[0]), kDone);
    EXPECT_EQ(out->close(), Mm::Ok);
}

TEST_F(InProcessWave, ResetReturnsEveryQueuedBufferAndZeroesThePosition) {
    auto out = open(Dir::Out, 0);
    Buffers b(4, kTenMs);
    prepare_all(*out, b);
    submit_all(*out, b);
    advance(15);   // one played, the second half through
    Time t;
    ASSERT_EQ(out->position(t), Mm::Ok);
    EXPECT_EQ(t.type, TimeType::Bytes);
    EXPECT_NEAR(t.value, kTenMs * 3 / 2, 8);
    // The caller picks the unit through `type` before the call; position answers in that unit and
    // leaves the type as asked.
    t.type = TimeType::Samples;
    ASSERT_EQ(out->position(t), Mm::Ok);
    EXPECT_EQ(t.type, TimeType::Samples);
    // 441 * 3 / 2 is 661 in integer arithmetic. Two frames of tolerance match the 8 bytes allowed
    // above.
    EXPECT_NEAR(t.value, 441 * 3 / 2, 2);
    ASSERT_EQ(rec.of(Msg::OutDone).size(), 1u);
    ASSERT_EQ(out->reset(), Mm::Ok);
    // Every Done came back before reset returned, in queue order.
    const auto done = rec.of(Msg::OutDone);
    ASSERT_EQ(done.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(done[i].header, &b.headers[i]);
        // The mask leaves kPrepared out: a reset buffer is done and no longer queued, but it has
        // not been unprepared.
        EXPECT_EQ(header_flags(b.headers[i]) & (kInQueue | kDone), kDone);
    }
    t.type = TimeType::Bytes;
    ASSERT_EQ(out->position(t), Mm::Ok);
    EXPECT_EQ(t.value, 0u);
    // Time for all four buffers passes again, to show that those returned by reset do not come
    // back a second time.
    advance(100);
    EXPECT_EQ(rec.of(Msg::OutDone).size(), 4u);
}

TEST_F(InProcessWave, ACallbackMayQueueItsBufferAgainAndTheStreamKeepsItsPace) {
    auto out = open(Dir::Out, 0);
    // Set before the first submit, so that even the earliest return goes straight back into the
    // queue.
    rec.requeue_on = out.get();
    Buffers b(2, kTenMs);
    prepare_all(*out, b);
    const uint32_t began = plat::clock_ms();
    submit_all(*out, b);
    advance(1000);
    const auto done = rec.of(Msg::OutDone);
    // 1000 ms hold 100 returns of 10 ms; the last may fall just past the end of the window,
    // leaving 99.
    ASSERT_GE(done.size(), 99u);
    ASSERT_LE(done.size(), 100u);
    // The n-th return is due at 10 * n ms, so what remains is the accumulated lateness. The
    // arithmetic is unsigned: a return that came early would wrap to a huge number and fail too.
    EXPECT_LE(done.back().time_ms - began - 10 * done.size(), 1u) << "no drift over a second";
    // Cleared before reset, since the callback would otherwise queue the very buffers that reset
    // is handing back.
    rec.requeue_on = nullptr;
    ASSERT_EQ(out->reset(), Mm::Ok);
}

TEST_F(InProcessWave, AStreamThatRanDryStartsAgainWithTheNextBuffer) {
    auto dev = device("Card");
    dev.extra_latency_ms = 5;
    test::set_devices(Dir::Out, {dev});
    auto out = open(Dir::Out, 0);
    Buffers b(2, kTenMs);
    prepare_all(*out, b);
    const uint32_t first = plat::clock_ms();
    ASSERT_EQ(out->submit(b.headers[0]), Mm::Ok);
    // The only buffer is back after 15 ms, so the stream stays empty for the remaining 25 ms.
    advance(40);
    Time t;
    ASSERT_EQ(out->position(t), Mm::Ok);
    EXPECT_EQ(t.value, kTenMs) << "the position stands while nothing is queued";
    const uint32_t second = plat::clock_ms();
    ASSERT_EQ(out->submit(b.headers[1]), Mm::Ok);
    advance(40);
    const auto done = rec.of(Msg::OutDone);
    ASSERT_EQ(done.size(), 2u);
    // 10 ms of sound plus 5 ms of extra latency.
    EXPECT_EQ(done[0].time_ms - first, 15u);
    EXPECT_EQ(done[1].time_ms - second, 15u) << "a new stream waits out the latency again";
    ASSERT_EQ(out->position(t), Mm::Ok);
    // The position counts on across the gap: 1764 + 1764 = 3528 bytes, without the idle time.
    EXPECT_EQ(t.value, 2 * kTenMs);
}

TEST_F(InProcessWave, AStalledDeviceReturnsNothingUntilReleased) {
    auto out = open(Dir::Out, 0);
    Buffers b(3, kTenMs);
    prepare_all(*out, b);
    submit_all(*out, b);
    // At 12 ms the first buffer is back and the second is 2 ms in, so the stall catches a buffer
    // partly played.
    advance(12);
    ASSERT_EQ(rec.of(Msg::OutDone).size(), 1u);
    test::stall(Dir::Out, 0, true);
    Time before;
    ASSERT_EQ(out->position(before), Mm::Ok);
    advance(5000);
    EXPECT_EQ(rec.of(Msg::OutDone).size(), 1u);
    Time after;
    ASSERT_EQ(out->position(after), Mm::Ok);
    EXPECT_EQ(after.value, before.value);
    test::stall(Dir::Out, 0, false);
    // At most 8 ms of the second buffer and 10 ms of the third are left, well inside 30 ms.
    advance(30);
    EXPECT_EQ(rec.of(Msg::OutDone).size(), 3u);
}

TEST_F(InProcessWave, TheCardsBlockAndExtraLatencyShowInTheReturnTimes) {
    // With a block size set, the data is rounded up to whole blocks: 1024 bytes take as long as
    // 4096, and 5000 take two blocks. Fractions then round up to the next millisecond, so 23.2 +
    // 20 = 43.2 gives 44. A block of 0 means no rounding.
    struct Case {
        uint32_t block, extra_ms, bytes;
        uint32_t expect_ms;   // from the write to the first return
    };
    // 176400 bytes a second: 4096 bytes take 23.2 ms, 8192 bytes 46.4 ms.
    const Case cases[] = {
        {0, 0, 1764, 10}, {4096, 0, 1024, 24}, {4096, 0, 4096, 24},
        {4096, 0, 5000, 47}, {0, 30, 1764, 40}, {4096, 20, 1024, 44},
    };
    for (const Case& c : cases) {
        auto dev = device("Card");
        dev.block_bytes = c.block;
        dev.extra_latency_ms = c.extra_ms;
        test::set_devices(Dir::Out, {dev});
        // Drops the previous case's callbacks, or the count of one return below would fail from
        // the second case on.
        rec.seen.clear();
        auto out = open(Dir::Out, 0);
        Buffers b(1, c.bytes);
        prepare_all(*out, b);
        const uint32_t wrote = plat::clock_ms();
        ASSERT_EQ(out->submit(b.headers[0]), Mm::Ok);
        advance(100);
        const auto done = rec.of(Msg::OutDone);
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].time_ms - wrote, c.expect_ms)
            << "block " << c.block << " extra " << c.extra_ms << " bytes " << c.bytes;
        EXPECT_EQ(out->close(), Mm::Ok);
    }
}

TEST_F(InProcessWave, InputRecordsWhatALoopbackOutputPlayed) {
    auto out_dev = device("Speakers");
    // The number is an index into the input list, here the "Line In" that SetUp registered.
    out_dev.loopback_to = 0;
    test::set_devices(Dir::Out, {out_dev});
    auto out = open(Dir::Out, 0);
    auto in = open(Dir::In, 0);
    Buffers played(2, kTenMs);
    for (size_t i = 0; i < 2; ++i)
        for (size_t j = 0; j < kTenMs; ++j) played.data[i][j] = static_cast<uint8_t>(i * 100 + j);
    Buffers recorded(2, kTenMs);
    prepare_all(*out, played);
    prepare_all(*in, recorded);
    submit_all(*in, recorded);
    advance(30);
    EXPECT_TRUE(rec.of(Msg::InData).empty()) << "an input not started records nothing";
    submit_all(*out, played);
    advance(25);
    ASSERT_EQ(rec.of(Msg::OutDone).size(), 2u);
    // The input starts only after both outputs buffers have come back, so the played bytes must
    // have been kept for it.
    ASSERT_EQ(in->start(), Mm::Ok);
    advance(25);
    const auto data = rec.of(Msg::InData);
    ASSERT_EQ(data.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(data[i].header, &recorded.headers[i]);
        EXPECT_EQ(recorded.headers[i].recorded, kTenMs);
        EXPECT_EQ(recorded.data[i], played.data[i]);
    }
    Time t;
    ASSERT_EQ(in->position(t), Mm::Ok);
    EXPECT_EQ(t.value, 2 * kTenMs);
    EXPECT_EQ(in->pause(), Mm::NotSupported);
}

// The capture devices of a machine without sound: one output and one input of their own name,
// paced at the format's rate, the input recording silence.
TEST_F(InProcessWave, CaptureDevicesPlayAndRecordAtTheFormatsPace) {
    // Both lists are emptied first, so the capture devices end up at index 0 and are the only ones
    // counted.
    test::set_devices(Dir::Out, {});
    test::set_devices(Dir::In, {});
    plat::wave::detail::add_capture_devices();
    ASSERT_EQ(count(Dir::Out), 1u);
    ASSERT_EQ(count(Dir::In), 1u);
    for (Dir dir : {Dir::Out, Dir::In}) {
        Caps c;
        ASSERT_EQ(plat::wave::caps(dir, 0, c), Mm::Ok);
        EXPECT_EQ(c.name, "Capture");
        EXPECT_NE(c.formats & plat::wave::Fmt::k4S16, 0u);
        EXPECT_EQ(Device::query(dir, 0, pcm_format(2, 48000, 24)), Mm::Ok);
    }
    auto out = open(Dir::Out, 0);
    auto in = open(Dir::In, 0);
    Buffers played(3, kTenMs), recorded(2, kTenMs);
    // A non-zero fill proves that the device really writes silence: buffers left untouched would
    // still hold 0x5A.
    for (auto& d : recorded.data) std::fill(d.begin(), d.end(), uint8_t{0x5A});
    prepare_all(*out, played);
    prepare_all(*in, recorded);
    const uint32_t began = plat::clock_ms();
    submit_all(*out, played);
    submit_all(*in, recorded);
    ASSERT_EQ(in->start(), Mm::Ok);
    // Long enough for 30 ms of output and 20 ms of input.
    advance(50);
    const auto done = rec.of(Msg::OutDone);
    ASSERT_EQ(done.size(), 3u);
    for (size_t i = 0; i < done.size(); ++i) EXPECT_EQ(done[i].time_ms - began, 10 * (i + 1));
    ASSERT_EQ(rec.of(Msg::InData).size(), 2u);
    for (const auto& d : recorded.data) EXPECT_EQ(d, std::vector<uint8_t>(kTenMs, 0));
}

TEST_F(InProcessWave, InputStopReturnsThePartBufferAndKeepsTheRestQueued) {
    auto dev = device("Line In");
    // The byte at stream offset n is n modulo 256, so a buffer's contents reveal which part of the
    // stream it received.
    dev.source = [](void* data, uint32_t bytes, uint64_t offset) {
        auto* p = static_cast<uint8_t*>(data);
        for (uint32_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(offset + i);
    };
    test::set_devices(Dir::In, {dev});
    auto in = open(Dir::In, 0);
    Buffers b(3, kTenMs);
    prepare_all(*in, b);
    submit_all(*in, b);
    Time t;
    ASSERT_EQ(in->position(t), Mm::Ok);
    EXPECT_EQ(t.value, 0u) << "never started";
    ASSERT_EQ(in->start(), Mm::Ok);
    advance(15);
    ASSERT_EQ(in->stop(), Mm::Ok);
    auto data = rec.of(Msg::InData);
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(b.headers[0].recorded, kTenMs);
    // stop hands back the buffer being filled with only the bytes so far, about 882 of 1764.
    EXPECT_NEAR(b.headers[1].recorded, kTenMs / 2, 8);
    // 1764 modulo 256 is 228; a source restarted for each buffer would give 0.
    EXPECT_EQ(b.data[1][0], static_cast<uint8_t>(kTenMs)) << "the source continues where it was";
    EXPECT_EQ(header_flags(b.headers[2]) & kInQueue, kInQueue);
    advance(100);
    EXPECT_EQ(rec.of(Msg::InData).size(), 2u);
    // The third buffer is still queued after stop, which blocks close until reset has returned it,
    // empty.
    EXPECT_EQ(in->close(), Mm::StillPlaying);
    ASSERT_EQ(in->reset(), Mm::Ok);
    EXPECT_EQ(rec.of(Msg::InData).size(), 3u);
    EXPECT_EQ(b.headers[2].recorded, 0u);
    EXPECT_EQ(in->close(), Mm::Ok);
}

TEST_F(InProcessWave, ASinkWritesWhatWasPlayedAsAWavFile) {
    // The process id keeps test runs going on at the same time from sharing one file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("wave_sink_" + std::to_string(::getpid()) + ".wav");
    auto dev = device("Speakers");
    dev.sink_path = path.string();
    test::set_devices(Dir::Out, {dev});
    auto out = open(Dir::Out, 0);
    Buffers b(2, kTenMs);
    for (size_t i = 0; i < 2; ++i) std::memset(b.data[i].data(), 0x11 * (i + 1), kTenMs);
    prepare_all(*out, b);
    submit_all(*out, b);
    advance(25);
    // The file is read only after close, when its header sizes have to match the data.
    ASSERT_EQ(out->close(), Mm::Ok);

    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(f);
    // The 16 spare bytes let an overlong file show up in the size comparison instead of being cut
    // to the expected length.
    std::vector<uint8_t> file(44 + 2 * kTenMs + 16);
    file.resize(std::fread(file.data(), 1, file.size(), f));
    std::fclose(f);
    std::filesystem::remove(path);
    ASSERT_EQ(file.size(), 44 + 2 * kTenMs);
    // Reads little-endian whatever the host's order. The top byte is widened to unsigned before
    // the shift, so it cannot run into the sign bit of an int.
    auto u32 = [&](size_t at) { return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | uint32_t(file[at + 3]) << 24; };
    auto u16 = [&](size_t at) { return uint16_t(file[at] | file[at + 1] << 8); };
    EXPECT_EQ(std::memcmp(file.data(), "RIFF", 4), 0);
    // A RIFF size excludes the first 8 bytes: 44 - 8 = 36, plus the data.
    EXPECT_EQ(u32(4), 36 + 2 * kTenMs);
    EXPECT_EQ(std::memcmp(file.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(u32(16), 16u);
    EXPECT_EQ(u16(20), 1);        // PCM
    EXPECT_EQ(u16(22), 2);        // channels
    EXPECT_EQ(u32(24), 44100u);
    EXPECT_EQ(u32(28), 176400u);
    EXPECT_EQ(u16(32), 4);
    EXPECT_EQ(u16(34), 16);
    EXPECT_EQ(std::memcmp(file.data() + 36, "data", 4), 0);
    EXPECT_EQ(u32(40), 2 * kTenMs);
    EXPECT_EQ(file[44], 0x11);
    // The first byte of the second buffer, so the two follow each other without a gap.
    EXPECT_EQ(file[44 + kTenMs], 0x22);
    EXPECT_EQ(file.back(), 0x22);
}

}  // namespace wave_test

namespace wave_test {

// The input records a WAV file it is given, in the format it was opened with, from the file's
// start at every open and silence after its end.
TEST_F(InProcessWave, ASourceFileIsRecordedInTheInputsFormat) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("wave_source_" + std::to_string(::getpid()) + ".wav");
    // Shorter than one 441-frame stereo buffer, so the end of the file falls inside the first
    // buffer and silence must follow.
    constexpr int kFrames = 300;
    std::vector<uint8_t> file(44 + kFrames * 4);
    // Stores the low `n` bytes of `v`, least significant first, as WAV fields require.
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    std::memcpy(file.data(), "RIFF", 4);
    put(4, static_cast<uint32_t>(file.size() - 8), 4);
    std::memcpy(file.data() + 8, "WAVEfmt ", 8);
    put(16, 16, 4), put(20, 1, 2), put(22, 2, 2), put(24, 44100, 4), put(28, 176400, 4), put(32, 4, 2), put(34, 16, 2);
    std::memcpy(file.data() + 36, "data", 4);
    put(40, kFrames * 4, 4);
    // Left counts up from 100 and right down from -100, so a swapped channel or a shifted frame
    // changes the value: frame 299 holds 399 and -399.
    for (int i = 0; i < kFrames; ++i) put(44 + i * 4, uint16_t(100 + i), 2), put(46 + i * 4, uint16_t(-100 - i), 2);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    auto in_dev = device("Line In");
    in_dev.source_path = path.string();
    test::set_devices(Dir::In, {in_dev});

    // The second round opens the same device in mono, which covers both the channel conversion and
    // the return to the file's start.
    for (uint16_t channels : {2, 1}) {
        SCOPED_TRACE(channels);
        std::unique_ptr<Device> in;
        ASSERT_EQ(Device::open(Dir::In, 0, pcm_format(channels, 44100, 16), &Recorder::callback, &rec, in), Mm::Ok);
        Buffers b(2, kTenMs);
        prepare_all(*in, b);
        submit_all(*in, b);
        ASSERT_EQ(in->start(), Mm::Ok);
        // Stereo fills both buffers in 20 ms. In mono one buffer alone lasts 20 ms, so the second
        // is only partly recorded and its tail keeps the zeros it was created with.
        advance(25);
        // Returns what is still queued, as in the mono round, since close refuses while a buffer
        // is queued.
        ASSERT_EQ(in->reset(), Mm::Ok);
        ASSERT_EQ(in->close(), Mm::Ok);
        std::vector<int16_t> got;
        for (auto& d : b.data)
            for (size_t i = 0; i + 1 < d.size(); i += 2) got.push_back(static_cast<int16_t>(d[i] | d[i + 1] << 8));
        for (size_t frame = 0; frame < got.size() / channels; ++frame)
            for (uint16_t c = 0; c < channels; ++c) {
                // Mono expects the left channel alone. Averaging the two would give 0 for each
                // frame, because right is the negative of left.
                const int16_t want = frame >= kFrames ? 0 : c == 0 ? int16_t(100 + frame) : int16_t(-100 - int(frame));
                ASSERT_EQ(got[frame * channels + c], want) << "frame " << frame << " channel " << c;
            }
    }
    std::filesystem::remove(path);
}

}  // namespace wave_test
