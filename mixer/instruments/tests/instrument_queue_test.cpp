// The sequencer's instrument queue: which events it takes, their sample times (note-offs,
// cycle cuts, wraps), what the reader sees while stopped or held, and its resets.

#include "platform/base/clock.h"
#include "platform/base/sync.h"
#include "platform/base/thread.h"
#include "sequencer/engine_steps.h"
#include "mixer/instruments/tests/instrument_fixture.h"
#include "sequencer/transport.h"

namespace {

using synth_test::InstrumentTest;

class InstrumentQueueTest : public InstrumentTest {
protected:
    void SetUp() override
    {
        InstrumentTest::SetUp();
        synthPortBase = 0x30;
        part.flags = 0;
        part.track_number = 4;
        player.part = &part;
        player.flags = 0;
    }
    PlayEvent note(int32_t position, int32_t length, uint8_t port = 0x31)
    {
        PlayEvent ev{};
        ev.position = position;
        ev.length = length;
        ev.end = position + length;
        ev.status = 0x92;
        ev.data1 = 60;
        ev.data2 = 100;
        ev.aux = 40;
        ev.port = port;
        return ev;
    }
    struct Seen {
        int32_t time;
        uint8_t status, data2;
    };
    std::vector<Seen> queued()
    {
        std::vector<Seen> out;
        for (const SynthQueueRecord* r = instrument_queue.head.next; r != &instrument_queue.tail; r = r->next)
            out.push_back({r->sampleTime, r->status, r->data2});
        return out;
    }
    void cycle(int32_t left, int32_t right, int32_t horizon)
    {
        live_transport_block().left = left;
        live_transport_block().right = right;
        live_transport_block().modeFlags |= kModeCycle;
        set_fill_horizon(horizon);
    }
    TrackRecord part{};
    TrackPlayer player{};
};

TEST_F(InstrumentQueueTest, ANoteAndItsNoteOffGetTheSampleTimesOfTheirTicks)
{
    struct Case {
        const char* what;
        int32_t position, length, left, right, horizon;
        bool cycleOn;
        int32_t on, off;
    };
    const Case cases[] = {
        {"no cycle", 384, 96, 0, 0, 0, false, 22050, 27563},
        {"cycle: ends before the right locator", 384, 96, 0, 1536, 400, true, 22050, 22050 + 5513},
        {"cycle: cut at the last tick of the pass", 1500, 96, 0, 1536, 1400, true, 86133, 86133 + 2010},
        {"cycle: the horizon passed the right locator", 1500, 96, 0, 1536, 1540, true, 86133, 86133 + 5513},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_synth_queue();
        live_transport_block().modeFlags = 0;
        if (c.cycleOn) cycle(c.left, c.right, c.horizon);
        PlayEvent ev = note(c.position, c.length);
        ASSERT_EQ(queue_synth_event(&player, &ev, 0), 1);
        const auto q = queued();
        ASSERT_EQ(q.size(), 2u);
        EXPECT_EQ(q[0].time, c.on);
        EXPECT_EQ(q[0].status, 0x92);
        EXPECT_EQ(q[1].time, c.off);
        EXPECT_EQ(q[1].status, 0x82);   // the note-off on the note's channel with the release velocity
        EXPECT_EQ(q[1].data2, 40);
    }
}

TEST_F(InstrumentQueueTest, EventsThatAreNotTheQueuesGoToTheOutputQueue)
{
    struct Case {
        const char* what;
        uint8_t status, port, base;
        int16_t absolute, playerFlags;
        int16_t taken;
    };
    const Case cases[] = {
        {"an instrument port", 0xB0, 0x35, 0x30, 0, 0, 1},
        {"another driver's port", 0xB0, 0x25, 0x30, 0, 0, 0},
        {"no instrument port open", 0xB0, 0xF5, kNoSynthPort, 0, 0, 0},
        {"an internal event", 0x10, 0x35, 0x30, 0, 0, 0},
        {"queued as absolute", 0xB0, 0x35, 0x30, 1, 0, 0},
        {"the automation renderer", 0xB0, 0x35, 0x30, 0, kPlayerAbsolute, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_synth_queue();
        synthPortBase = c.base;
        player.flags = c.playerFlags;
        PlayEvent ev{};
        ev.position = 10;
        ev.status = c.status;
        ev.data1 = 7;
        ev.data2 = 90;
        ev.port = c.port;
        EXPECT_EQ(queue_synth_event(&player, &ev, c.absolute), c.taken);
        EXPECT_EQ(synth_queue_length(), c.taken);
    }
}

TEST_F(InstrumentQueueTest, MutedPartsAndEventsPastTheCycleAreTakenButNotQueued)
{
    part.flags = kRecordTrackMuted;
    PlayEvent ev = note(100, 10);
    EXPECT_EQ(queue_synth_event(&player, &ev, 0), 1);
    EXPECT_EQ(synth_queue_length(), 0);

    part.flags = 0;
    cycle(0, 1536, 1500);
    ev = note(1536, 10);
    EXPECT_EQ(queue_synth_event(&player, &ev, 0), 1);
    EXPECT_EQ(synth_queue_length(), 0);
    set_fill_horizon(1536);   // the fill wrapped: the next pass's events are due
    EXPECT_EQ(queue_synth_event(&player, &ev, 0), 1);
    EXPECT_EQ(synth_queue_length(), 2);
}

TEST_F(InstrumentQueueTest, EqualTimesKeepTheirOrderAndTheReaderFreesWhatItPasses)
{
    for (uint8_t d : {1, 2, 3}) {
        PlayEvent ev{};
        ev.position = 384;
        ev.status = 0xB0;
        ev.data1 = d;
        ev.port = 0x31;
        queue_synth_event(&player, &ev, 0);
    }
    PlayEvent early{};
    early.position = 0;
    early.status = 0xC0;
    early.port = 0x31;
    queue_synth_event(&player, &early, 0);

    EXPECT_EQ(open_synth_queue_block(0, 256, 0) != nullptr, true);
    std::vector<int32_t> seen;
    uint8_t bytes[16];
    InstrumentEventQueue* q = open_synth_queue_block(22050, 256, 0);
    ASSERT_NE(q, nullptr);
    while (synth_queue_at_end(q) == 0 && synth_queue_event_time(q) < 22050 + 256) {
        EXPECT_EQ(read_synth_queue_event(q, bytes, 16), 0x31);
        seen.push_back(bytes[0] == 0xC0 ? 0 : bytes[1]);
        synth_queue_next(q);
    }
    // The program change before the block was missed by its own block: it comes first.
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(synth_queue_length(), 0);
    EXPECT_EQ(open_synth_queue_block(0, 256, 0) != nullptr, true);   // nothing left: the reader is at its end
    EXPECT_EQ(synth_queue_at_end(&instrument_queue), 1);
}

TEST_F(InstrumentQueueTest, NothingIsReadWhileStoppedOrHeldAndABlockAheadOfTheEventsIsEmpty)
{
    PlayEvent ev = note(384, 96);
    queue_synth_event(&player, &ev, 0);
    EXPECT_EQ(open_synth_queue_block(0, 256, 0), nullptr);   // the first event lies after this block

    setRunning(false);
    InstrumentEventQueue* q = open_synth_queue_block(22050, 256, 0);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(synth_queue_at_end(q), 1);
    synth_queue_next(q);
    EXPECT_EQ(synth_queue_length(), 2);

    setRunning(true);
    hold_synth_queue();
    EXPECT_EQ(synth_queue_at_end(q), 1);
    uint8_t bytes[16];
    EXPECT_EQ(read_synth_queue_event(q, bytes, 16), -1);
    synth_queue_next(q);
    EXPECT_EQ(synth_queue_length(), 2);
    release_synth_queue();
    EXPECT_EQ(synth_queue_at_end(q), 0);
}

// The user-interface side holds the queue's guard (an insert's walk, or a thread put aside
// while it holds it): the audio thread's block reader does not wait for it. Its block takes
// nothing at once, with no time passing on its thread and the records left in place; the next
// block after the guard is given back takes them, the one due before it first.
TEST_F(InstrumentQueueTest, TheAudioThreadsReaderNeverWaitsForTheGuard)
{
    PlayEvent ev = note(384, 96);   // samples 22050 and 27563
    ASSERT_EQ(queue_synth_event(&player, &ev, 0), 1);
    constexpr int32_t kBlockEnd = 22050 + 256;
    int32_t taken = -1;
    bool finished = false;
    uint64_t before = 0, after = 1;
    plat::Event done(false, false, "block read");
    synth_queue_lock().lock();
    auto audio = plat::Thread::create("audio", [&] {
        SynthQueueItem items[8];
        before = plat::clock_peek_ns();
        taken = take_due_synth_records(kBlockEnd, items, 8, &finished);
        after = plat::clock_peek_ns();
        done.set();
        return 0;
    });
    ASSERT_NE(audio, nullptr);
    // A reader that waited for the guard would still wait when this times out (its yields
    // move the virtual clock on); the guard goes back before the join, so that one ends too.
    EXPECT_EQ(done.wait(50), plat::Wait::Signalled);
    synth_queue_lock().unlock();
    ASSERT_TRUE(audio->join());
    EXPECT_EQ(taken, 0);
    EXPECT_TRUE(finished);
    EXPECT_EQ(after, before);
    EXPECT_EQ(synth_queue_length(), 2);

    SynthQueueItem items[8];
    EXPECT_EQ(take_due_synth_records(kBlockEnd + 256, items, 8, &finished), 1);
    EXPECT_EQ(items[0].time, 22050);
    EXPECT_EQ(items[0].bytes[0], 0x92);
    EXPECT_EQ(take_due_synth_records(27563 + 256, items, 8, &finished), 1);
    EXPECT_EQ(items[0].bytes[0], 0x82);
    EXPECT_EQ(synth_queue_length(), 0);
}

TEST_F(InstrumentQueueTest, AWrapAddsTheCycleLengthAndAResetTakesItAway)
{
    cycle(0, 1536, 1540);
    PlayEvent ev = note(384, 96);
    queue_synth_event(&player, &ev, 0);
    add_cycle_to_synth_offset();
    EXPECT_EQ(instrument_queue.sampleOffset.load(), 88200);
    queue_synth_event(&player, &ev, 0);
    auto q = queued();
    ASSERT_EQ(q.size(), 4u);
    EXPECT_EQ(q[2].time - q[0].time, 88200);
    EXPECT_EQ(q[3].time - q[1].time, 88200);

    reset_synth_queue();
    EXPECT_EQ(instrument_queue.sampleOffset.load(), 0);
    EXPECT_EQ(synth_queue_length(), 0);
    add_cycle_to_synth_offset();
    reset_output_queue();   // the locators changed
    EXPECT_EQ(instrument_queue.sampleOffset.load(), 0);
}

TEST_F(InstrumentQueueTest, ANoteIsQueuedOnlyWithItsNoteOff)
{
    PlayEvent cc{};
    cc.status = 0xB0;
    cc.port = 0x31;
    for (int32_t i = 0; i < kSynthQueueRecords - 1; ++i) {
        cc.position = i;
        queue_synth_event(&player, &cc, 0);
    }
    PlayEvent ev = note(384, 96);
    EXPECT_EQ(queue_synth_event(&player, &ev, 0), 1);
    EXPECT_EQ(synth_queue_length(), kSynthQueueRecords - 1);   // one record left: the note is not sent
}

TEST_F(InstrumentQueueTest, SampleTimesOfInstrumentMidiBecomeSongTicks)
{
    EXPECT_EQ(samples_to_song_ticks(22050), 384);
    instrument_queue.sampleOffset = 88200;
    EXPECT_EQ(samples_to_song_ticks(88200 + 22050), 384);
}

}  // namespace
