// What the instruments' device answers plug-ins: the time record, the tempo, the MIDI they
// send back, and their parameter changes as system exclusive, played back to the same value.

#include <climits>
#include <cmath>

#include "sequencer/engine_steps.h"
#include "mixer/instruments/tests/instrument_fixture.h"
#include "sequencer/midi_output.h"
#include "sequencer/transport.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/part_packing.h"

namespace {

using synth_test::InstrumentTest;
using synth_test::TestInstrument;

// Each test starts from the fixture's state: transport record running, 120 beats per minute at
// 44100 Hz, so a quarter of 384 ticks is 22050 samples, and no slot taken until take is called.
class HostServicesTest : public InstrumentTest {};

TEST_F(HostServicesTest, TheTimeRecordIsComputedOncePerBlockWhileInstrumentsPlay)
{
    // TestEngine does not override timeRecord, so what is written here reaches timeInfo through
    // the base class. The locators are in ticks: 768 / 384 and 1536 / 384 give the quarter
    // positions 2.0 and 4.0 expected below.
    TmTimeRecord& r = time_record_now();
    r.numerator = 3;
    r.denominator = 4;
    r.leftLocator = 768;
    r.rightLocator = 1536;
    r.cycleOn = 1;
    r.frameType = 2;
    engine.pos = 22050;
    engine.latency = 0;

    // Without an instrument every call computes.
    OrbTimeInfo* t = synthDevice->timeInfo(0);
    EXPECT_EQ(t, &synth_time_info);
    EXPECT_EQ(t->samplePos, 22050.0);
    EXPECT_EQ(t->quarterPos, 1.0);
    EXPECT_EQ(t->tempo, 120.0);
    EXPECT_EQ(t->sampleRate, 44100.0);
    EXPECT_EQ(t->cycleStartQuarterPos, 2.0);
    EXPECT_EQ(t->cycleEndQuarterPos, 4.0);
    EXPECT_EQ(t->timeSigNumerator, 3);
    EXPECT_EQ(t->smpteFrameRate, 2);
    EXPECT_EQ(t->flags, 0x4600 | 0x2 | 0x4 | 0x1);   // the first record reports a change
    engine.pos = 44100;
    EXPECT_EQ(synthDevice->timeInfo(0)->quarterPos, 2.0);
    EXPECT_EQ(synthDevice->timeInfo(0)->flags & 0x1, 0);   // same flags: no change

    // Once a slot is taken, timeInfo computes the record on the first call after processBlock and
    // then repeats it. The position is still 44100, so first is 2.0; moving to 66150 shows as 3.0
    // only after the next processBlock.
    TestInstrument a("Zeph");
    take(a);
    synthDevice->processBlock();
    const double first = synthDevice->timeInfo(0)->quarterPos;
    engine.pos = 66150;
    EXPECT_EQ(synthDevice->timeInfo(0)->quarterPos, first);   // the same block: the same record
    synthDevice->processBlock();
    EXPECT_EQ(synthDevice->timeInfo(0)->quarterPos, 3.0);
}

TEST_F(HostServicesTest, BarAndClockFieldsOnlyWhenAsked)
{
    // Undoes the fixture's setRunning(true), so that flag 0x2 has to be absent at the end.
    TmTimeRecord& r = time_record_now();
    r.running = 0;
    engine.pos = 22050 + 11025;   // one and a half quarters
    OrbTimeInfo* t = synthDevice->timeInfo(0x2000);
    EXPECT_EQ(t->flags & 0x2800, 0x2800);
    // At 1.5 quarters in a 4/4 bar the bar began at quarter 0.
    EXPECT_EQ(t->barQuarterPos, 0.0);
    EXPECT_EQ(t->timeSigNumerator, 4);
    // The pointer leads to the shared synth_time_info, so this negative value would survive a call
    // that leaves the field unfilled, and the range check below would catch it.
    t->framesToNextClock = -5;
    t = synthDevice->timeInfo(0x8000);
    EXPECT_EQ(t->flags & 0x8000, 0x8000);
    // The next clock, a 24th of a quarter after 1.5 quarters, is the same position.
    EXPECT_GE(t->framesToNextClock, 0);
    EXPECT_LE(t->framesToNextClock, 1);
    EXPECT_EQ(t->flags & 0x2, 0);
}

TEST_F(HostServicesTest, TheTempoAtASamplePosition)
{
    EXPECT_DOUBLE_EQ(synthDevice->tempoAt(44100), 120.0);
    // The tempo is held in thousandths of a beat per minute, so 90000 reads back as 90.0. The
    // converter keeps a cache from the call above, which has to be dropped for the new tempo to be
    // seen.
    song_time.song_tempo = 90000;
    synthDevice->converter().dropCache();
    EXPECT_DOUBLE_EQ(synthDevice->tempoAt(0), 90.0);
}

TEST_F(HostServicesTest, ParameterValuesEncodeInSevenBitGroupsAndDecodeBack)
{
    struct Case {
        float value;
        uint8_t bytes[5];
    };
    // The value travels as a 31-bit fraction, highest group first. 0.5 is 0x40000000, and shifting
    // that right by 28 leaves 0x04 for the first byte; 1.0 is 0x7FFFFFFF. Input outside 0 to 1 is
    // clamped, and NaN becomes 0.
    const Case cases[] = {
        {1.0f, {0x07, 0x7F, 0x7F, 0x7F, 0x7F}},
        {-0.5f, {0, 0, 0, 0, 0}},
        {0.5f, {0x04, 0, 0, 0, 0}},
        {2.0f, {0x07, 0x7F, 0x7F, 0x7F, 0x7F}},
        {NAN, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        uint8_t m[16];
        encode_parameter_sysex(300, c.value, m);
        EXPECT_EQ(m[0], 0xF0);
        EXPECT_EQ(m[1], 0x3E);
        EXPECT_EQ(m[2], 0x11);
        EXPECT_EQ(m[8], 0x02);   // 300 = 2 x 128 + 44
        EXPECT_EQ(m[9], 44);
        EXPECT_EQ(m[15], 0xF7);
        for (int k = 0; k < 5; ++k) EXPECT_EQ(m[10 + k], c.bytes[k]) << k;
        int32_t index = 0;
        float value = -1;
        ASSERT_TRUE(decode_parameter_sysex(m, 16, &index, &value));
        EXPECT_EQ(index, 300);
        const float expected = std::isnan(c.value) ? 0.0f : std::fmin(1.0f, std::fmax(0.0f, c.value));
        EXPECT_NEAR(value, expected, 1e-6);
    }
    uint8_t bad[16];
    encode_parameter_sysex(1, 0.25f, bad);
    // A wrong header byte is refused, and so is a data byte with its top bit set, since each group
    // holds only seven bits.
    bad[2] = 0x12;
    int32_t index = 0;
    float value = 0;
    EXPECT_FALSE(decode_parameter_sysex(bad, 16, &index, &value));
    bad[2] = 0x11;
    bad[7] = 0x80;
    EXPECT_FALSE(decode_parameter_sysex(bad, 16, &index, &value));
    EXPECT_FALSE(decode_parameter_sysex(bad, 14, &index, &value));
    bad[7] = 0;
    // Five groups can carry 35 bits. 0x7F in the first sets bits above the 31 in use, so the
    // decoder has to limit the result instead of returning more than 1.0.
    bad[10] = 0x7F;   // more than 31 bits of value: kept at 1.0
    ASSERT_TRUE(decode_parameter_sysex(bad, 16, &index, &value));
    EXPECT_LE(value, 1.0f);
    EXPECT_GT(value, 0.99f);
}

TEST_F(HostServicesTest, ParameterChangesBecomeMessagesOnlyWhilePlayingAndOncePerPosition)
{
    TestInstrument a("Zeph");
    take(a);
    SynthSlot& s = synthDevice->slot(0);
    engine.pos = 1000;
    synthDevice->sendParameterChange(a.effect, 3, 0.5f);   // the song does not play
    EXPECT_EQ(s.lastSysexPosition, -2);

    // The fixture's setRunning changes only the transport's time record. sendParameterChange goes
    // by the device's own state, which this notification switches to playing.
    synthDevice->transportNotify(0);
    synthDevice->sendParameterChange(a.effect, 3, 0.5f);
    EXPECT_EQ(s.lastSysexPosition, 1000);
    EXPECT_EQ(s.parameterSysex[9], 3);
    EXPECT_EQ(s.parameterSysex[10], 0x04);
    // A second change at position 1000 is dropped whole: the remembered value stays 0.5, so 0.75
    // still counts as new once the position has moved.
    synthDevice->sendParameterChange(a.effect, 3, 0.75f);   // the same engine position
    EXPECT_EQ(s.lastParameterValue, 0.5f);
    engine.pos = 2000;
    // The comparison is with the last value sent, whatever its index: 0.5 for index 4 is dropped
    // because index 3 sent 0.5 before.
    synthDevice->sendParameterChange(a.effect, 4, 0.5f);    // the same value
    EXPECT_EQ(s.lastSysexPosition, 1000);
    synthDevice->sendParameterChange(a.effect, 4, 0.75f);
    EXPECT_EQ(s.lastSysexPosition, 2000);

    TestInstrument stranger("Other");
    synthDevice->sendParameterChange(stranger.effect, 4, 0.1f);   // holds no slot: nothing
    synthDevice->processBlock();   // the transport change resets the slot
    // These are the values a slot is built with. As -1000 is no parameter value from 0 to 1, the
    // next change after the reset is not taken for a repeat.
    EXPECT_EQ(s.lastSysexPosition, -2);
    EXPECT_EQ(s.lastParameterValue, -1000.0f);
}

TEST_F(HostServicesTest, ARecordedParameterMessagePlayedBackSetsTheSameValue)
{
    TestInstrument a("Zeph");
    take(a);
    uint8_t m[17];
    encode_parameter_sysex(5, 0.3f, m);
    m[16] = 0xFF;   // the end of stored long data
    // The data is stored without its leading F0, which the event's status supplies on playback.
    PackedEvent* data = store_sysex_data(m + 1, 0, 0);
    ASSERT_NE(data, nullptr);

    // Zeroed flags mean a part that is not muted and a player that is not the automation renderer;
    // otherwise the instrument queue would not queue the event.
    TrackRecord part{};
    TrackPlayer player{};
    player.part = &part;
    PlayEvent ev{};
    ev.position = 384;
    ev.status = 0xF0;
    ev.port = static_cast<uint8_t>(synthPortBase | 0);
    ev.object = data;
    ASSERT_EQ(queue_synth_event(&player, &ev, 0), 1);
    engine.isPlaying = true;
    // Tick 384 is sample 22050, which lies 100 samples into this block of 256.
    block(22050 - 100);
    ASSERT_EQ(engine.parameters.size(), 1u);
    EXPECT_EQ(engine.parameters[0].effect, a.effect);
    EXPECT_EQ(engine.parameters[0].index, 5);
    EXPECT_NEAR(engine.parameters[0].value, 0.3f, 1e-6);
    EXPECT_TRUE(a.lists.empty());   // not played as a note
    // The event's object pointer leads to this data, so it is given back only after the block has
    // been played.
    free_slot_long_data(0);
}

TEST_F(HostServicesTest, MidiFromAPlugInEntersTheInputAtItsSampleTime)
{
    TestInstrument a("Zeph"), b("Second");
    take(a);
    take(b);
    live_transport_block().recordFlags = kRecordingNow;
    for (int16_t& s : slot_record_state.record_slots) s = -1;
    RecordFifo& f = current_record_fifo();
    // Moving the read position up to the write position empties the FIFO, so that the entry found
    // later is the one this test caused.
    f.read.store(f.write.load());

    engine.pos = 44100;
    engine.latency = 100;
    engine.block = 256;
    engine.isPlaying = true;
    // The present sample differs on purpose from the engine position, to show which base was used:
    // a delta of 10 gives 22060 from here but would give 44210 from position plus latency.
    engine.nowSample = 22050;
    struct Case {
        int32_t delta;
        int32_t ticks;   // of the chosen sample time
    };
    // Deltas from 0 up to the block size of 256 count from the present sample, others from
    // position plus latency: 300 gives 44500 and -50 gives 44150. The two extremes would overflow
    // 32 bits when added, so the sum is limited at both ends.
    const Case cases[] = {
        {10, samples_to_song_ticks(22050 + 10)},          // inside the block: from now
        {300, samples_to_song_ticks(44100 + 100 + 300)},  // beyond the block: from the block's base
        {-50, samples_to_song_ticks(44100 + 100 - 50)},
        {INT32_MAX, samples_to_song_ticks(INT32_MAX)},   // kept inside the sample range
        {INT32_MIN, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta);
        OrbMidiEvent e{1, 24, c.delta, {}, {0x90, 60, 100, 0}, 0};
        OrbMidiEvent other{2, 24, 0, {}, {0x80, 60, 0, 0}, 0};   // not MIDI: skipped
        struct {
            int32_t count, reserved;
            OrbMidiEvent* events[2];
        } two{2, 0, {&e, &other}};
        // The local struct repeats the layout of OrbEventList with room for two pointers. The
        // result counts only the events accepted, here one of two.
        EXPECT_EQ(synthDevice->receiveEvents(b.effect, reinterpret_cast<OrbEventList*>(&two)), 1);
        ASSERT_NE(f.read.load(), f.write.load());
        const RecordFifoEntry* at = f.read.load();
        EXPECT_EQ(at->time, c.ticks);
        EXPECT_EQ(at->message[0], 0x90);
        EXPECT_EQ(at->message[1], 60);
        f.read.store(f.write.load());
    }
    // The transport block outlives the test and the fixture's TearDown clears only modeFlags, so
    // recording is switched off here.
    live_transport_block().recordFlags = 0;
}

}  // namespace
