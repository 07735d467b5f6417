// The audio engine's mixer automation: the Audio Mix parts rendered per audio block into
// sample-stamped records (across block borders and cycle wraps), the stream's record forms,
// the cycle sample tracker, and the parameter sink's table.

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "audio/audio_system_links.h"
#include "sequencer/engine_automation.h"
#include "sequencer/hangers.h"
#include "sequencer/instrument_queue.h"
#include "sequencer/playback.h"
#include "sequencer/sequencer_link.h"
#include "sequencer/players.h"
#include "sequencer/tests/hanger_fixture.h"
#include "sequencer/tests/sequencer_fixture.h"
#include "sequencer/transport.h"
#include "shell/start/shell_state.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slots.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"
#include "song/model/records.h"

namespace engine_automation_test {

using namespace seq_test;
using namespace hanger_test;

// A round factor keeps the expected times readable: tick 384 lies at sample 38400, and at the
// faked rate of 48000 a second has 480 ticks.
constexpr int32_t kSamplesPerTick = 100;

// One rendered record cut down to what the tests compare. The defaulted equality lets whole
// vectors be checked at once, including their order and length.
struct Got {
    int32_t time, parameter, value;
    bool operator==(const Got&) const = default;
};
// Lets a failed comparison print readable triples. It has to stay in the namespace of Got, where
// argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& os, const Got& g)
{
    return os << "{" << g.time << ", " << g.parameter << ", " << g.value << "}";
}

// Sets up arrangement 0 with a hanger and a fixed tempo for the renderer. The link table, play
// options, locators and cycle tracker are all global, so each is saved or reset around every test.
class EngineAutomationTest : public StartedTest {
protected:
    void SetUp() override
    {
        StartedTest::SetUp();
        saved_links_ = instrument_queue_links;
        saved_options_ = play_options;
        play_options = kDefaultPlayOptions;
        play_options.flags2 = static_cast<uint16_t>(play_options.flags2 & ~kPlayLateNonNotes);
        // A steady tempo: 100 samples a tick at 48 kHz.
        instrument_queue_links.ticks_to_samples = [](int32_t t, int32_t) { return t * kSamplesPerTick; };
        // Integer division rounds down, so a block border inside a tick falls back to that tick:
        // sample 512 gives tick 5.
        instrument_queue_links.samples_to_ticks = [](int32_t s, int32_t) { return s / kSamplesPerTick; };
        // The first argument is ignored, because with a steady tempo a length is the same at every
        // position.
        instrument_queue_links.tick_length_in_samples = [](int32_t, int32_t n, int32_t) { return n * kSamplesPerTick; };
        instrument_queue_links.audio_system_rate = [] { return int32_t{48000}; };
        saved_mode_ = live_transport_block().modeFlags;
        saved_left_ = live_transport_block().left;
        saved_right_ = live_transport_block().right;
        // The tracker keeps its offset between blocks. A wrap left over from another test would
        // shift every time rendered here.
        tracker_reset(cycle_sample_tracker);
        ASSERT_EQ(create_arrangement(0), 1);
        current_arrangement = 0;
        install_test_links();
        mix_ = createAudioMixHanger(map_.columns.data(), kAudioMixHangerId, 4);
        ASSERT_NE(mix_, nullptr);
    }
    void TearDown() override
    {
        live_transport_block().modeFlags = saved_mode_;
        live_transport_block().left = saved_left_;
        live_transport_block().right = saved_right_;
        tracker_reset(cycle_sample_tracker);
        instrument_queue_links = saved_links_;
        play_options = saved_options_;
        delete_arrangement(0);
        current_arrangement = -1;
        StartedTest::TearDown();
        reset_hanger_links();
    }
    // Works on a copy, so track_template stays as it is. For mixer tracks the pan value tells the
    // hangers apart: make_song gives 8 to the Audio Mix part and 2 to the one that must stay out.
    TrackRecord* add_track(uint8_t cls, int8_t pan)
    {
        TrackRecord source = track_template;
        source.track_class = cls;
        source.channel = 0;
        clear_settings(source);
        // Set after clear_settings, so that the clearing cannot undo it.
        source.pan = pan;
        // The track count plus one puts the new track behind the existing ones.
        return new_track(&source, 0, static_cast<int16_t>(count_tracks(0) + 1));
    }
    TrackRecord* add_part(TrackRecord* t, int32_t length, PackedEvent* data)
    {
        TrackRecord* p = alloc_track();
        *p = *t;
        // The record was copied whole from the track, so its list links and its extensions still
        // point at the track's neighbours and data. They must be cleared before the part is linked
        // in.
        p->next = p->prev = p->part_back = p->part_next = nullptr;
        p->extensions = nullptr;
        p->start = 0;
        p->length = length;
        p->data = data;
        // Takes the block of the first record as the last one, which holds only for data that fits
        // in a single block, as the short streams here do.
        p->last_block = block_of_payload(p->data);
        EXPECT_EQ(set_part_track(p, 0, t->track_number, 0), 1);
        renumber_tracks(0);
        return p;
    }
    // Audio Mix values at 384, 768 and 1152; a MIDI hanger's and a note that stay out.
    void make_song()
    {
        add_part(add_track(kTrackClassMidi, -1), 3072, pack({{768, 0x90, 60, 100, 96}}));
        // Kept in a member because tests later mute this part or open an edit slot on it.
        audio_mix_part_ = add_part(add_track(kTrackClassDeviceMixer, 8), 3072,
                                   pack_automation({{384, 0, 100}, {768, 0, 200}, {1152, 1, 300}}));
        // Shares tick 768 with an Audio Mix value. If the renderer mixed up the hangers, a
        // parameter 5 would turn up at sample 76800.
        add_part(add_track(kTrackClassDeviceMixer, 2), 3072, pack_automation({{768, 5, 100}}));
    }
    // Renders the samples from from up to, but not including, to, and checks the header of each
    // message before reducing it to a Got. Pass continues as true only when the block follows the
    // one rendered before.
    std::vector<Got> block(int32_t from, int32_t to, bool continues)
    {
        // Sixteen is the most one call can return, well above the three values of the test song.
        AutomationEvent out[16];
        const int32_t n = engine_automation_events(from, to, continues, out, 16);
        std::vector<Got> got;
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_EQ(out[i].status, kDecodedMessage);
            EXPECT_EQ(out[i].message[0], 0xF0);
            EXPECT_EQ(out[i].message[1], kHangerMessageId);
            EXPECT_EQ(out[i].message[2], kAudioMixHangerId);
            got.push_back({out[i].time, out[i].message[4], message_value(out[i].message)});
        }
        return got;
    }
    TestMap map_{4};
    Hanger* mix_ = nullptr;
    TrackRecord* audio_mix_part_ = nullptr;
    InstrumentQueueLinks saved_links_{};
    MidiPlayOptions saved_options_{};
    int16_t saved_mode_ = 0;
    int32_t saved_left_ = 0, saved_right_ = 0;
};

TEST_F(EngineAutomationTest, TheAudioMixPartsValuesComeAtTheirSampleTimesBlockByBlock)
{
    make_song();
    const int16_t blocksBefore = out_of_memory.load();
    // Noted before rendering, so that a private player slipping into the shared list would show as
    // a new first entry.
    TrackPlayer* firstShared = slot_list.head.next;
    EXPECT_EQ(block(0, 200000, false), (std::vector<Got>{{38400, 0, 100}, {76800, 0, 200}, {115200, 1, 300}}));
    EXPECT_EQ(out_of_memory.load(), blocksBefore);
    EXPECT_EQ(slot_list.head.next, firstShared) << "the private players stay out of the shared lists";
    EXPECT_EQ(applied().size(), 0u) << "rendering applies nothing itself";

    // Consecutive blocks share the events out by their times; nothing twice, nothing lost.
    std::vector<Got> all;
    // A block of 512 samples is 5.12 ticks, so the borders mostly fall inside a tick. This is
    // where rounding could lose an event or give it twice.
    for (int32_t s = 0; s < 200000; s += 512) {
        const std::vector<Got> got = block(s, s + 512, s != 0);
        for (const Got& g : got) {
            EXPECT_GE(g.time, s);
            EXPECT_LT(g.time, s + 512);
        }
        all.insert(all.end(), got.begin(), got.end());
    }
    EXPECT_EQ(all, (std::vector<Got>{{38400, 0, 100}, {76800, 0, 200}, {115200, 1, 300}}));
}

TEST_F(EngineAutomationTest, MutedPartsAndAHeldOutputLockGiveNothing)
{
    make_song();
    // With the lock held the renderer answers null at once. It must be released again before the
    // next block() call can give any values.
    enter_output_lock();
    EXPECT_EQ(render_engine_automation(0, 200000, 1), nullptr) << "a locate holds the lock";
    leave_output_lock();
    audio_mix_part_->flags |= kRecordMuted;
    EXPECT_TRUE(block(0, 200000, false).empty());
    audio_mix_part_->flags = static_cast<uint8_t>(audio_mix_part_->flags & ~kRecordMuted);
    // All three values return once the mute is gone, which shows that the empty result above came
    // from the mute and not from the lock.
    EXPECT_EQ(block(0, 200000, false).size(), 3u);
    current_arrangement = -1;
    EXPECT_EQ(render_engine_automation(0, 200000, 1), nullptr);
    current_arrangement = 0;
}

TEST_F(EngineAutomationTest, AnEditSlotOnTheAudioMixPartKeepsItsSharedPlayer)
{
    make_song();
    int16_t slot = 0;
    ASSERT_NE(alloc_edit_slot(&slot), nullptr);
    get_edit_list(slot)->part = audio_mix_part_;
    TM(3, 0);
    run_ms(2);
    SlotPlayer* shared = edit_slot_table.slots[slot]->player;
    ASSERT_NE(shared, nullptr);
    // Still three values: an open edit slot neither hides its part from the renderer nor makes it
    // play twice.
    EXPECT_EQ(block(0, 200000, false).size(), 3u);
    EXPECT_EQ(edit_slot_table.slots[slot]->player, shared) << "the private slot player took over the slot";
    // Freed by hand, since this fixture does not keep a list of its slots.
    free_edit_slot(slot);
}

// While the engine plays, the Audio Mix values reach the mixer once, through the engine's
// stream; stopped, the timer thread's players bring them. Either way each value once.
TEST_F(EngineAutomationTest, EachAudioMixValueReachesTheMixerOnceWhetherOrNotTheEnginePlays)
{
    make_song();
    const auto saved = sequencer_link.audio_engine_plays;
    glbtm->prerollMs = 0;
    TM(26, 120000);
    for (const bool engine : {true, false}) {
        sequencer_link.audio_engine_plays = engine ? [] { return int16_t{1}; } : [] { return int16_t{0}; };
        TM(3, 0);
        run_ms(2);
        // Cleared after the start, so values applied while getting into position are not counted
        // with those of the run.
        applied().clear();
        TM(2);
        run_ms(2200);   // past 1152 at 768 ticks a second
        TM(1);
        run_ms(5);
        // Times are stored as 0, because arrival on the timer thread has no fixed sample time.
        // Only the order and number of the values count.
        std::vector<Got> reached;
        for (const Applied& a : applied())
            if (!a.chase) reached.push_back({0, a.parameter, a.value});
        if (engine) {
            // The engine's feeder over the same span, block by block, applied like the timer's.
            for (int32_t s = 0; s < 200000; s += 4096)
                for (const Got& g : block(s, s + 4096, s != 0)) reached.push_back({0, g.parameter, g.value});
        }
        // With the engine on, the three values come from the block loop; with it off, from the
        // timer run. If both ways delivered in the same round there would be six.
        EXPECT_EQ(reached, (std::vector<Got>{{0, 0, 100}, {0, 0, 200}, {0, 1, 300}})) << "engine " << engine;
    }
    sequencer_link.audio_engine_plays = saved;
}

TEST_F(EngineAutomationTest, ACycleWrapInsideABlockKeepsTheTimesGoingUp)
{
    make_song();
    TransportBlock& b = live_transport_block();
    // The lap from 256 to 1024 is 768 ticks or 76800 samples long, which is the amount each wrap
    // adds to the offset.
    b.left = 256;
    b.right = 1024;
    b.modeFlags = kModeCycle;
    // Ticks 0..1500: 384 and 768, the wrap at 1024 (768 ticks, 76800 samples), then 384 again.
    EXPECT_EQ(block(0, 150000, false), (std::vector<Got>{{38400, 0, 100}, {76800, 0, 200}, {115200, 0, 100}}));
    // The offset is what keeps the times rising: tick 384 of the second lap is reported at 38400 +
    // 76800 = 115200.
    EXPECT_EQ(cycle_sample_tracker.offset, 76800);
    EXPECT_EQ(cycle_sample_tracker.renderWraps, 1);
    // The next block goes on from tick 732 of the second lap and wraps again at 1024.
    EXPECT_EQ(block(150000, 200000, true), (std::vector<Got>{{153600, 0, 200}, {192000, 0, 100}}));
    // The second wrap falls at sample 179200, tick 1024 plus one lap. Tick 384 of the third lap
    // therefore comes at 38400 + 153600 = 192000.
    EXPECT_EQ(cycle_sample_tracker.offset, 2 * 76800);
    // A block that does not follow starts again without offset.
    EXPECT_EQ(block(38400, 38500, false), (std::vector<Got>{{38400, 0, 100}}));
    // With the old offset still in force, the value would have been reported at 192000 and not at
    // 38400.
    EXPECT_EQ(cycle_sample_tracker.offset, 0);
}

// Takes records through the whole path: written in ticks, converted to samples, shifted by an
// offset, then read back and decoded one at a time.
TEST_F(EngineAutomationTest, VolumeAndPanRecordsDecodeWithTheirChannelAndValue)
{
    struct Case {
        uint8_t status, value, port, kind, channel;
    };
    // The port carries the channel. kInternalVolumeNext means one channel higher, so port 3
    // decodes to 4, and the top bit of the port is dropped, so 0x85 decodes to 5.
    const Case cases[] = {
        {kInternalVolume, 100, 3, kDecodedVolume, 3},
        {kInternalVolumeNext, 7, 3, kDecodedVolume, 4},
        {kInternalPan, 64, 0x85, kDecodedPan, 5},
    };
    PackedEvent* first = new_packed_stream(kPurposeFixed);
    ASSERT_NE(first, nullptr);
    PackedEvent* w = first;
    int32_t tick = 10;
    for (const Case& c : cases) {
        OutputNode node{};
        node.word = midi_word(c.status, c.value, 0, c.port);
        // The answer is the place for the next record, so w has to be carried from one call to the
        // next.
        w = output_node_to_stream(&node, w, tick);
        ASSERT_NE(w, nullptr);
        tick += 10;
    }
    uint8_t message[16] = {0xF0, 0x6E, 0x08, 0, 5, 0, 0, 0, 0x2C, 1, 0, 0, 0x11, 0x22, 0x33, 0xF7};
    OutputNode sysex{};
    sysex.word = midi_word(kHangerMessageStatus, 0, 0, 0);
    sysex.data = message;
    w = output_node_to_stream(&sysex, w, tick);
    ASSERT_NE(w, nullptr);
    PackedEvent end{};
    write_be32(&end, kStreamEnd);
    // put_packed answers the place after the record it wrote. One step back is the end record
    // itself, the limit for the two conversions below.
    PackedEvent* stop = put_packed(w, end) - 1;
    stream_ticks_to_samples(first, stop, 48000);
    stream_add_offset(first, stop, -1500);   // the first record's time falls below 0

    AutomationStream s{block_of_record(first), nullptr};
    EXPECT_EQ(stream_at_end(&s), 1) << "not rewound";
    stream_rewind(&s);
    uint8_t got[16];
    // Ticks 10, 20 and 30 become 1000, 2000 and 3000 samples. Less 1500 that is -500, 500 and
    // 1500, and the negative time is held at 0.
    const int32_t times[] = {0, 500, 1500};
    for (size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_EQ(stream_at_end(&s), 0) << i;
        EXPECT_EQ(stream_record_time(&s), times[i]) << i;
        decode_stream_record(&s, got);
        EXPECT_EQ(got[0], cases[i].kind) << i;
        EXPECT_EQ(got[1], 0x3E) << i;
        EXPECT_EQ(got[3], cases[i].channel) << i;
        EXPECT_EQ(got[4], cases[i].value) << i;
        stream_next(&s);
    }
    ASSERT_EQ(stream_at_end(&s), 0);
    EXPECT_EQ(stream_record_time(&s), 2500);
    decode_stream_record(&s, got);
    EXPECT_EQ(got[0], kDecodedMessage);
    // Only the first byte is replaced by the record kind; the other fifteen must arrive as
    // written.
    EXPECT_EQ(0, std::memcmp(got + 1, message + 1, 15));
    stream_next(&s);
    EXPECT_EQ(stream_at_end(&s), 1);
    stream_next(&s);
    EXPECT_EQ(stream_at_end(&s), 1) << "the end marker stays";
    free_block_chain(s.first);
}

// Rendered wraps and clock jumps are matched in order by their length. The renderer may be ahead
// of the clock, so one jump after two wraps is still in step.
TEST(CycleSampleTracker, AClockJumpOfAnotherLengthThanTheRenderedWrapIsAMismatch)
{
    CycleSampleTracker t{};
    tracker_note_render_wrap(t, 768);
    tracker_note_render_wrap(t, 768);
    tracker_note_clock_jump(t, 768);
    EXPECT_EQ(tracker_in_step(t), 1);
    // The locators moved between the second rendered wrap and the clock's jump.
    tracker_note_clock_jump(t, 512);
    EXPECT_EQ(tracker_in_step(t), 0);
    // The jump's length less that of the wrap it is matched with: 512 - 768 = -256.
    EXPECT_EQ(t.correction, -256);
    // A clock jump the renderer has not wrapped over yet is no mismatch.
    CycleSampleTracker u{};
    tracker_note_clock_jump(u, 100);
    EXPECT_EQ(tracker_in_step(u), 1);
    // A reset also clears the mismatch, so the tracker can be used again afterwards.
    tracker_reset(t);
    EXPECT_EQ(t.renderWraps, 0);
    EXPECT_EQ(tracker_in_step(t), 1);
}

// One call into the engine. The letter in what tells which function was reached, and fields that
// function does not have stay 0.
struct SinkCall {
    char what;
    int32_t target, kind, value, value2, sub;
    bool operator==(const SinkCall&) const = default;
};
std::ostream& operator<<(std::ostream& os, const SinkCall& c)
{
    return os << c.what << "(" << c.target << "," << c.kind << "," << c.value << "," << c.value2 << "," << c.sub << ")";
}
// The fakes capture nothing, so they and the test share this one list. It must be cleared before
// each case.
std::vector<SinkCall>& sink_calls()
{
    static std::vector<SinkCall> calls;
    return calls;
}

TEST(AudioMixParameterSink, EachParameterTypeReachesItsEngineCall)
{
    ParameterSinkCalls& c = parameter_sink_calls;
    // Eight channels make 0 to 7 valid, so channel 8 in the table must reach nothing. Channel 33
    // still gets through, because group channels are not held to this count.
    c.channel_count = [] { return int32_t{8}; };
    c.set_volume = [](int32_t ch, int32_t v) { sink_calls().push_back({'v', ch, 0, v, 0, 0}); };
    c.set_pan = [](int32_t ch, int32_t v) { sink_calls().push_back({'p', ch, 0, v, 0, 0}); };
    // Records the flag as 1 or 0, so a parameter value of 5 is expected back as 1.
    c.set_mute = [](int32_t ch, bool on) { sink_calls().push_back({'m', ch, 0, on ? 1 : 0, 0, 0}); };
    c.set_output_level = [](int32_t bus, int32_t v) { sink_calls().push_back({'o', bus, 0, v, 0, 0}); };
    c.set_param = [](int32_t t, int16_t k, int32_t v, int32_t v2, int32_t s) { sink_calls().push_back({'s', t, k, v, v2, s}); };
    c.set_submixer_param = [](int32_t t, int16_t k, int32_t v, int32_t v2, int32_t s) {
        sink_calls().push_back({'g', t, k, v, v2, s});
    };
    struct Case {
        int32_t type, value, channel, index;
        std::vector<SinkCall> want;
    };
    // An empty want means the value must reach no call at all. Types 14 and 15 share kind 8: each
    // fills one of the two values and passes -1 for the other. Channel -1 leaves only the types
    // that take their target from index, as 16 and 17 do. On channel 33, type 12 goes to the
    // submixer call with target 1.
    const std::vector<Case> cases = {
        {0, 25600, 3, 0, {{'v', 3, 0, 25600, 0, 0}}},
        {1, 10, 3, 0, {{'p', 3, 0, 10, 0, 0}}},
        {2, 5, 1, 0, {{'m', 1, 0, 1, 0, 0}}},
        {5, 9, 2, 1, {{'s', 2, 9, 9, 0, 1}}},
        {5, 9, 2, 2, {}},
        {6, 1, 2, 0, {{'s', 2, 10, 1, 0, 0}}},
        {8, 1, 2, 0, {{'s', 2, 11, 1, 0, 0}}},
        {9, 1, 2, 3, {{'s', 2, 3, 1, 0, 3}}},
        {11, 4, 2, 0, {{'s', 2, 5, 4, 0, 0}}},
        {12, 4, 2, 0, {{'s', 2, 6, 4, 0, 0}}},
        {13, 4, 2, 4, {}},
        {14, 40, 2, 1, {{'s', 2, 8, 40, -1, 1}}},
        {15, 90, 2, 1, {{'s', 2, 8, -1, 90, 1}}},
        {26, 2, 2, 0, {{'s', 2, 20, 2, 0, 0}}},
        {3, 2, 2, 0, {}},
        {16, 77, -1, 2, {{'o', 2, 0, 77, 0, 0}}},
        {17, 66, -1, 1, {{'s', 0, 14, 66, 0, 1}}},
        {0, 1, -1, 0, {}},
        {0, 1, 8, 0, {}},                              // past the engine's channels
        {0, 1, 33, 0, {{'v', 33, 0, 1, 0, 0}}},        // a group channel
        {12, 4, 33, 2, {{'g', 1, 6, 4, 0, 2}}},
        {0, 1, 56, 0, {}},
    };
    AudioMixParameterSink sink;
    // Called through the base class, so the test also proves that apply is overridden and not just
    // hidden.
    ParameterSink& base = sink;
    for (const Case& k : cases) {
        sink_calls().clear();
        base.apply(k.type, k.value, k.channel, k.index);
        EXPECT_EQ(sink_calls(), k.want) << "type " << k.type << " channel " << k.channel << " index " << k.index;
    }
    sink_calls().clear();
    // The base class on its own accepts a value and passes it nowhere.
    ParameterSink plain;
    plain.apply(0, 1, 3, 0);
    EXPECT_TRUE(sink_calls().empty());
    // The faked calls are global and would otherwise stay in place for the tests that follow.
    reset_parameter_sink_calls();
}

}  // namespace engine_automation_test
