/*
 * Tests MIDI output and input on in-process devices driven by a virtual clock. The fixture sets up
 * two outputs and one input; tests then send messages, inject input at chosen times or make a
 * device refuse or fall silent. What an output was given is read back as a capture, and what an
 * input delivers is collected by a callback. Input arrives only while the port is started and once
 * the clock has reached its time, so the tests advance the clock before they look.
 */
#include "platform/media/midi/midi.h"

#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/clock.h"

namespace {

using namespace plat::midi;
using plat::Error;

// Collects what an input delivers, in order of arrival. The mutex guards the list between the
// callback and a test that reads it while the input is running.
struct Received {
    std::mutex mutex;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> events;   // time, bytes

    // Static, because the port takes a plain function and a context pointer, which here is the
    // object itself.
    static void callback(void* context, const InEvent& e) {
        auto& self = *static_cast<Received*>(context);
        std::vector<uint8_t> bytes(e.sysex.begin(), e.sysex.end());
        // A non-zero short message is unpacked from its low byte upwards: 0x7F3C91 becomes 91 3C
        // 7F. Zero means the event carries the long form copied above.
        if (e.short_msg) {
            uint8_t b[3];
            for (int i = 0; i < 3; ++i) b[i] = static_cast<uint8_t>(e.short_msg >> (8 * i));
            const int n = short_data_bytes(b[0]);
            // Keeps the status and as many data bytes as it calls for. The count is -1 for a
            // status without a fixed length, which is treated as 0 so that the range never ends
            // before it begins.
            bytes.assign(b, b + 1 + (n > 0 ? n : 0));
        }
        std::lock_guard lock(self.mutex);
        self.events.emplace_back(e.time_ms, std::move(bytes));
    }
};

class InProcessMidi : public ::testing::Test {
protected:
    plat::VirtualClockScope clock{5000, 1000};
    void SetUp() override {
        OutCaps synth;
        synth.name = "Synth";
        synth.mid = 21;
        synth.technology = kTechSoftwareSynth;
        synth.support = kSupportCache;
        OutCaps port;
        port.name = "Port";
        InCaps keys;
        keys.name = "Keys";
        keys.mid = 24;
        keys.pid = 39;
        // The order gives the numbers used below: output 0 is the synth, output 1 the port and
        // input 0 the keys.
        test::set_devices({synth, port}, {keys});
    }
    // Tests look at the received events right after this returns, so settling is part of the step:
    // moving the clock alone would leave the check racing the delivery.
    void advance(uint32_t ms) {
        clock->advance(ms);
        clock->settle();
    }
};

TEST(MidiMessages, DataBytesFollowTheStatus) {
    const std::pair<uint8_t, int> cases[] = {
        {0x00, -1}, {0x7F, -1}, {0x80, 2}, {0x9F, 2}, {0xA0, 2}, {0xB5, 2}, {0xC0, 1}, {0xDF, 1},
        {0xE0, 2}, {0xF0, -1}, {0xF1, 1}, {0xF2, 2}, {0xF3, 1}, {0xF4, -1}, {0xF5, -1},
        {0xF6, 0}, {0xF7, -1}, {0xF8, 0}, {0xFA, 0}, {0xFC, 0}, {0xFD, -1}, {0xFE, 0}, {0xFF, 0}};
    // The answer is -1 for data bytes, for system exclusive and for undefined statuses, while 0 is
    // a valid message that has no data. The cast makes a failure print the status as a number and
    // not as a character.
    for (auto [status, bytes] : cases) EXPECT_EQ(short_data_bytes(status), bytes) << int(status);
}

TEST_F(InProcessMidi, ListsTheDevicesATestSetUp) {
    ASSERT_EQ(out_count(), 2u);
    ASSERT_EQ(in_count(), 1u);
    OutCaps out;
    ASSERT_TRUE(out_caps(0, out));
    EXPECT_EQ(out.name, "Synth");
    EXPECT_EQ(out.support & kSupportCache, kSupportCache);
    // Two outputs have the numbers 0 and 1, so the count itself is the first invalid one.
    EXPECT_FALSE(out_caps(2, out));
    InCaps in;
    ASSERT_TRUE(in_caps(0, in));
    EXPECT_EQ(in.mid, 24);
    EXPECT_EQ(in.pid, 39);
    EXPECT_FALSE(in_caps(1, in));
    EXPECT_EQ(current_backend(), Backend::InProcess);
}

TEST_F(InProcessMidi, OpenFailsForMissingAndRefusingDevices) {
    std::unique_ptr<Out> out;
    EXPECT_EQ(Out::open(2, out), Error::InvalidParameter);
    test::refuse_open(true, 1, true);
    EXPECT_EQ(Out::open(1, out), Error::AccessDenied);
    // A refused open must leave the caller's pointer empty.
    EXPECT_EQ(out, nullptr);
    Received r;
    std::unique_ptr<In> in;
    // An input without a callback would have nowhere to deliver, so it is refused before the
    // device is taken; the open that follows succeeds.
    EXPECT_EQ(In::open(0, nullptr, &r, in), Error::InvalidParameter);
    ASSERT_EQ(In::open(0, Received::callback, &r, in), Error::Success);
    std::unique_ptr<In> second;
    EXPECT_EQ(In::open(0, Received::callback, &r, second), Error::AccessDenied);   // one opener
}

TEST_F(InProcessMidi, LoopbackAndCaptureCarryShortAndLongMessagesWithTheirTimes) {
    // Whatever goes to output 0 also arrives at input 0, so one send can be checked on both sides.
    test::loopback(0, 0);
    Received r;
    std::unique_ptr<Out> out;
    std::unique_ptr<In> in;
    ASSERT_EQ(Out::open(0, out), Error::Success);
    ASSERT_EQ(In::open(0, Received::callback, &r, in), Error::Success);
    EXPECT_EQ(out->send_short(0x90), Error::Success);   // before start: captured, not received
    in->start();
    advance(3);
    const uint32_t t = clock->now_ms();
    EXPECT_EQ(out->send_short(0x7F3C91), Error::Success);
    // Values below 0x80 are data bytes. The message is refused and does not appear in the capture,
    // which holds three entries and not four.
    EXPECT_EQ(out->send_short(0x12), Error::InvalidParameter);   // not a status
    const std::vector<uint8_t> sysex = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    bool done = false;
    EXPECT_EQ(out->send_long(sysex, [](void* c, Error e) { *static_cast<bool*>(c) = e == Error::Success; }, &done),
              Error::Success);
    // Set by the completion callback, which on this device has run by the time the clock has not
    // moved at all.
    EXPECT_TRUE(done);
    // Stopped before the events are read below without the lock.
    in->stop();
    const auto sent = test::captured(0);
    ASSERT_EQ(sent.size(), 3u);
    // A short message passes all its bytes even when the caller left them zero.
    EXPECT_EQ(sent[0].bytes, (std::vector<uint8_t>{0x90, 0x00, 0x00}));
    EXPECT_EQ(sent[1].bytes, (std::vector<uint8_t>{0x91, 0x3C, 0x7F}));
    EXPECT_EQ(sent[1].time_ms, t);
    EXPECT_EQ(sent[2].bytes, sysex);
    // One fewer than captured: the message sent before start() was not kept for later.
    ASSERT_EQ(r.events.size(), 2u);
    EXPECT_EQ(r.events[0].first, t);
    EXPECT_EQ(r.events[0].second, sent[1].bytes);
    EXPECT_EQ(r.events[1].second, sysex);
}

TEST_F(InProcessMidi, InjectedInputArrivesAtItsTimeInTimeOrder) {
    Received r;
    std::unique_ptr<In> in;
    ASSERT_EQ(In::open(0, Received::callback, &r, in), Error::Success);
    const uint32_t t = clock->now_ms();
    // Injected out of order on purpose: 30, 10, 20.
    test::inject(0, t + 30, {0xB0, 0x07, 0x64});
    test::inject(0, t + 10, {0x90, 0x40, 0x50});
    test::inject(0, t + 20, {0xF0, 0x01, 0x02, 0xF7});
    in->start();
    advance(15);
    {
        std::lock_guard lock(r.mutex);
        // At t + 15 only the message due at t + 10 may have come.
        ASSERT_EQ(r.events.size(), 1u);
        EXPECT_EQ(r.events[0].first, t + 10);
    }
    test::stop_answering(false, 0, true);
    advance(20);
    // By now, at t + 35, the other two are due as well.
    EXPECT_EQ(r.events.size(), 1u);   // a silent device delivers nothing
    test::stop_answering(false, 0, false);
    advance(1);
    in->stop();
    ASSERT_EQ(r.events.size(), 3u);
    EXPECT_EQ(r.events[1].second, (std::vector<uint8_t>{0xF0, 0x01, 0x02, 0xF7}));
    EXPECT_EQ(r.events[2].second, (std::vector<uint8_t>{0xB0, 0x07, 0x64}));
    // The time is that of the moment the device answered again, not the t + 30 it was injected
    // for. The order among the held messages is still kept.
    EXPECT_EQ(r.events[2].first, t + 35);   // held back until it answered again
}

TEST_F(InProcessMidi, InputInjectedIntoAStartedInputArrivesAndAStopEndsIt) {
    Received r;
    std::unique_ptr<In> in;
    ASSERT_EQ(In::open(0, Received::callback, &r, in), Error::Success);
    in->start();
    const uint32_t t = clock->now_ms();
    test::inject(0, t + 5, {0x90, 0x40, 0x50});
    advance(10);
    {
        std::lock_guard lock(r.mutex);
        ASSERT_EQ(r.events.size(), 1u);
        EXPECT_EQ(r.events[0].first, t + 5);
    }
    in->stop();
    // Its time passes while the input is stopped, so it waits and is not dropped.
    test::inject(0, t + 15, {0x80, 0x40, 0x00});
    advance(10);
    EXPECT_EQ(r.events.size(), 1u);   // stopped: nothing more
    in->start();
    advance(1);
    ASSERT_EQ(r.events.size(), 2u);   // started again: what waited arrives
    EXPECT_EQ(r.events[1].second, (std::vector<uint8_t>{0x80, 0x40, 0x00}));
    in->stop();
}

TEST_F(InProcessMidi, AnOutputThatStopsAnsweringTakesNothingAndResetSilencesEveryChannel) {
    std::unique_ptr<Out> out;
    ASSERT_EQ(Out::open(1, out), Error::Success);
    test::stop_answering(true, 1, true);
    EXPECT_EQ(out->send_short(0x7F4090), Error::NotReady);
    EXPECT_EQ(out->send_long(std::vector<uint8_t>{0xF0, 0xF7}, nullptr, nullptr), Error::NotReady);
    // Refused messages must not reach the capture either, or the count after the reset would be
    // off.
    EXPECT_TRUE(test::captured(1).empty());
    test::stop_answering(true, 1, false);
    out->reset();
    const auto sent = test::captured(1);
    ASSERT_EQ(sent.size(), 32u);
    // Two controller messages for each of the 16 channels: 123 ends all notes, and 64 with value 0
    // lifts the sustain pedal, which could otherwise keep them sounding. For channel 3 these are
    // entries 6 and 7, both with status 0xB3.
    for (uint32_t c = 0; c < 16; ++c) {
        EXPECT_EQ(sent[2 * c].bytes, (std::vector<uint8_t>{uint8_t(0xB0 | c), 123, 0}));
        EXPECT_EQ(sent[2 * c + 1].bytes, (std::vector<uint8_t>{uint8_t(0xB0 | c), 64, 0}));
    }
}

}  // namespace
