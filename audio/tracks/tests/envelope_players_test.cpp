// Envelope curves of the audio channels built from their play lists, the players that play
// them from a position into the channels' pan, the track activity and the audio chase.

#include "audio/tests/audio_fixture.h"

#include <time.h>

#include <cstdio>
#include <vector>

#include "audio/audio_links.h"
#include "audio/tracks/audio_players.h"
#include "audio/pool/audio_pool.h"
#include "audio/system/channel_levels.h"
#include "audio/tracks/channel_records.h"
#include "audio/tracks/envelope_players.h"
#include "audio/tracks/play_lists.h"
#include "audio/pool/segment_ids.h"
#include "audio/system/tick_conversion.h"
#include "audio/audio_system_links.h"
#include "sequencer/engine_steps.h"
#include "sequencer/sequencer_link.h"
#include "sequencer/playback.h"
#include "sequencer/players.h"
#include "sequencer/sequencer_state.h"
#include "shell/devices/device_registry.h"
#include "song/model/arrangement_link.h"
#include "song/model/edit_slots.h"

namespace {

// Test input for a segment's attached points, placed in samples, whereas the built curves are
// placed in ticks.
struct Point {
    int32_t position;   // samples of the file
    int8_t kind;
    uint8_t value;      // 0..127
};

// The part of a play record the tests compare. A jump means the value is taken at once instead of
// being ramped to from the record before.
struct Rec {
    int32_t position;
    int value;
    bool jump;
    bool operator==(const Rec&) const = default;
};
// Lets gtest print readable records when two curves differ.
std::ostream& operator<<(std::ostream& os, const Rec& r)
{
    return os << "{" << r.position << " v" << r.value << (r.jump ? " jump" : "") << "}";
}

class EnvelopePlayers : public AudioTest {
protected:
    // Static so that the capturing hook, a lambda without captures, can reach it.
    static inline std::vector<std::pair<int16_t, int32_t>> pans;   // (channel + 1, value)

    void SetUp() override
    {
        AudioTest::SetUp();
        // One constant tempo, at which a second, or 44100 samples, lasts 768 ticks; 22050 samples
        // are 384 ticks.
        use_tempo_map({{0, 120000}});
        reset_envelope_links();
        init_envelope_player_ops();
        envelope_player_use = 1;
        envelope_builds_running = 0;
        pans.clear();
        ASSERT_EQ(create_play_list_nodes(), 1);
        for (int16_t i = 0; i < 2; ++i) ASSERT_NE(add_audio_channel(kAudioDeviceKey, i), nullptr);
        // Comes after the channels are added, so that the heads cover them; a test that adds more
        // channels repeats this step and the next.
        rebuild_play_list_heads();
        // Without converters make_envelope_players refuses to run.
        ASSERT_EQ(alloc_channel_converters(2), 1);
    }
    void TearDown() override
    {
        clear_play_table();
        free_channel_converters();
        // Puts back the store operation that capture_pans may have replaced.
        init_envelope_player_ops();
        envelope_player_use = 0;
        reset_envelope_links();
        // The levels are global and outlive a test. 0x4000 is 64 * 256, the value some tests
        // expect before anything is delivered.
        for (int c = 0; c < 2; ++c) channel_levels.setPan(c, 0x4000, false);
        AudioTest::TearDown();
    }
    static void capture_pans()
    {
        // Replaces the operation that stores a played value, so the values of a run end up in the
        // list. The value from the player's locate still reaches the mixer.
        envelope_player_ops.store_pan = [](int16_t channel, int32_t value) -> int16_t {
            pans.emplace_back(channel, value);
            return 1;
        };
    }
    static AudioSegment* segment_with(int32_t length, const std::vector<Point>& points, int32_t level = kNoLevel)
    {
        // Without points the segment gets no attached list at all, so only its level shapes a
        // curve.
        AudioSegment* s = file_with_segment(length);
        s->level = level;
        if (points.empty()) return s;
        AttachedPoint* at = new_attached_list(s);
        for (const Point& p : points) {
            *at = AttachedPoint{p.position, 0, p.value, 0, p.kind};
            // Moves on to the next slot. After the loop that slot takes the end mark, which the
            // list needs because it carries no count.
            at = append_attached_point(at);
        }
        *at = AttachedPoint{kAttachedEnd, 0, 0, 0, 0};
        return s;
    }
    static void play_song()
    {
        // The event list has to be current before the devices are told of the change; the curves
        // are built only after both steps.
        rebuild_audio_event_list(0);
        notify_devices_song_changed();
    }
    // The records of a curve after its start record.
    static std::vector<Rec> curve(int16_t c, int16_t k)
    {
        std::vector<Rec> out;
        PlayRecord* r = play_table[c][k].first;
        // A curve that was never built counts as empty, just like one that holds no records.
        if (r == nullptr) return out;
        // The start record is stepped over first, and the walk stops at the end mark or at the end
        // of the chain.
        for (r = next_play_record(r); r != nullptr && !is_attached_end(*r); r = next_play_record(r))
            out.push_back({r->position, play_value(*r), (static_cast<uint8_t>(r->kind) & kRecordAfterBreak) != 0});
        return out;
    }
    static int32_t ticks(int32_t samples) { return sample_length_in_ticks(0, samples, 44100); }
};

TEST_F(EnvelopePlayers, CurvesFollowTheSegmentsLevelsAndPointsWithJumpsAfterBreaks)
{
    // Channel 0: a segment without points at full level, a gap, then a pan ramp over a
    // segment that the left locator splits into two nodes that continue each other.
    AudioSegment* flat = segment_with(22050, {});
    // The level is read as its top bits: 0x400000 >> 16 is 64, and full level 0x7FFFFF gives 127.
    AudioSegment* ramp = segment_with(44100, {{0, kPointPan, 0}, {44100, kPointPan, 100}}, 0x400000);
    // Static because the locator hooks cannot capture.
    static int32_t left = 0;
    left = 1536 + 384;   // half way through the ramp
    arrangement_link.left_locator = [] { return left; };
    arrangement_link.right_locator = [] { return left + 3072; };
    // The first event ends at tick 384 and the second starts at 1536, so the ramp is reached
    // across a gap. It lasts until 2304, and the left locator at 1920 halves it.
    audio_part(audio_track(0), 0, 6144, {{0, flat->id}, {1536, ramp->id}});
    play_song();
    ASSERT_EQ(build_channel_curves(0, 0), 1);

    // The flat event, then both halves of the ramp's segment at its level 0x400000 (64); a
    // flat level marks its end record so that the value is not ramped into.
    EXPECT_EQ(curve(0, 0), (std::vector<Rec>{{0, 127, true},
                                             {ticks(22050), 127, true},
                                             {1536, 64, true},
                                             {1920, 64, true},
                                             {1920, 64, false},
                                             {2304, 64, true}}))
        << "a flat level per event, at the segment's level (0x7FFFFF is 127)";
    // The segment without points adds nothing here, so the four records are the start and end of
    // the ramp's two halves.
    const std::vector<Rec> pan = curve(0, 1);
    ASSERT_EQ(pan.size(), 4u);
    EXPECT_TRUE(pan[0].jump) << "the ramp follows a gap";
    EXPECT_EQ(pan[0].value, 0);
    EXPECT_NEAR(pan[1].value, 50, 1) << "the split node ends half way";
    EXPECT_FALSE(pan[2].jump) << "the second half continues the first";
    EXPECT_NEAR(pan[2].value, 50, 1);
    EXPECT_EQ(pan[3].value, 100);
    EXPECT_EQ(play_table[0][1].flags & kCurveHasPoints, kCurveHasPoints);
    EXPECT_EQ(curve(1, 1), std::vector<Rec>{}) << "an empty channel";
    EXPECT_EQ(play_table[1][1].flags & kCurveHasPoints, 0);
}

TEST_F(EnvelopePlayers, BuildsAreRefusedWithoutTheirConditionsAndLeaveTheCurve)
{
    AudioSegment* s = segment_with(22050, {});
    audio_part(audio_track(0), 0, 1536, {{0, s->id}});
    play_song();
    ASSERT_EQ(build_channel_curve(0, 0, 0), 1);
    // Kept to see that a refused build leaves the same records in place: a freed or rebuilt curve
    // would show another first record.
    PlayRecord* built = play_table[0][0].first;
    struct Case {
        // Each case sets up its obstacle and takes it away again, so the next one meets only its
        // own. The last two need none: there are just curves 0 and 1, and channel 5 was never
        // added.
        const char* name;
        void (*arrange)();
        void (*undo)();
        int16_t channel, curve;
    };
    static int16_t kept_arrangement;
    const Case cases[] = {
        {"a build running", [] { envelope_builds_running = 1; }, [] { envelope_builds_running = 0; }, 0, 0},
        {"the arrangement changing", [] { envelope_links.arrangement_changing = [] { return int16_t{1}; }; },
         [] { reset_envelope_links(); }, 0, 0},
        {"no arrangement", [] { kept_arrangement = current_arrangement; current_arrangement = -1; },
         [] { current_arrangement = kept_arrangement; }, 0, 0},
        {"a third curve", [] {}, [] {}, 0, 2},
        {"no channel record", [] {}, [] {}, 5, 0},
    };
    for (const Case& c : cases) {
        c.arrange();
        EXPECT_EQ(build_channel_curve(c.channel, 0, c.curve), 0) << c.name;
        c.undo();
        EXPECT_EQ(play_table[0][0].first, built) << c.name;
    }
    // A refused build must not leave the count raised, since a running build makes the next one
    // fail.
    EXPECT_EQ(envelope_builds_running, 0);
}

TEST_F(EnvelopePlayers, ARampPlayedFromAPositionSendsAValueEveryTwoTicks)
{
    // Pan from 0 to 127 over 254 ticks: about one step a tick pair.
    const int32_t end = ticks_to_samples(254, 44100);
    AudioSegment* s = segment_with(end, {{0, kPointPan, 0}, {end, kPointPan, 127}});
    audio_part(audio_track(0), 0, 1536, {{0, s->id}});
    play_song();
    ASSERT_EQ(build_channel_curves(0, 0), 1);
    capture_pans();
    // The run covers 88 ticks, from 100 to 188. One value every two ticks makes about 44, which
    // the bounds on the count allow for.
    ASSERT_EQ(make_envelope_players(nullptr, 100), 1);
    ASSERT_GE(pans.size(), 40u);
    EXPECT_LE(pans.size(), 46u);
    for (size_t i = 1; i < pans.size(); ++i) {
        EXPECT_EQ(pans[i].first, 1) << "channel 0 + 1";
        EXPECT_GT(pans[i].second, pans[i - 1].second) << i;
    }
    // The ramp rises by half a step a tick, so at tick 188 it stands at 94. Pans are stored as the
    // value times 256.
    EXPECT_NEAR(pans.back().second / 256, 94, 2) << "the value at the end of the 88 ticks";

    // The player's locate itself delivered the value at the position into the mixer.
    EXPECT_NEAR(channel_levels.pan(0) / 256, 50, 1);

    // While cycling, a run that would cross the right locator is left out.
    pans.clear();
    // With the right locator at 150, the run from 100 to 188 would cross it. A run from 160 starts
    // behind it and is allowed.
    arrangement_link.cycle_on = [] { return true; };
    arrangement_link.right_locator = [] { return int32_t{150}; };
    ASSERT_EQ(make_envelope_players(nullptr, 100), 1);
    EXPECT_TRUE(pans.empty());
    EXPECT_EQ(make_envelope_players(nullptr, 160), 1);
    EXPECT_FALSE(pans.empty()) << "from the right locator on it runs";

    free_channel_converters();
    EXPECT_EQ(make_envelope_players(nullptr, 100), 0) << "refused without converters";
}

TEST_F(EnvelopePlayers, ACycleJumpPlaysTheCurveAgainFromTheLeftLocator)
{
    const int32_t end = ticks_to_samples(254, 44100);
    AudioSegment* s = segment_with(end, {{0, kPointPan, 0}, {end, kPointPan, 127}});
    arrangement_link.cycle_on = [] { return true; };
    arrangement_link.left_locator = [] { return int32_t{100}; };
    arrangement_link.right_locator = [] { return int32_t{200}; };
    audio_part(audio_track(0), 0, 1536, {{0, s->id}});
    play_song();
    ASSERT_EQ(build_channel_curves(0, 0), 1);
    // The node that starts at the left locator gives the curve a record to restart from, so a wrap
    // need not search from the beginning.
    const PlayRecord* start = play_table[0][1].cycle_start;
    ASSERT_NE(start, nullptr) << "the record at the left locator's node";
    EXPECT_NEAR(start->position, 100, 1);
    ASSERT_NE(play_table[0][1].cycle_end, nullptr);

    capture_pans();
    AudioChannelRecord* channel = find_device_channel(-1, 0);
    EnvelopePlayer player{kEnvelopePlayerKind, 0, 180, &envelope_player_ops, channel->head, kEnvelopeLocated};
    // Puts the player at 180, where the pan is about 90; the value of 50 checked below can then
    // only come from the jump back.
    locate_envelope_player(&player, nullptr, 180);
    pans.clear();
    relocate_to_cycle_start(&player);
    EXPECT_EQ(player.position, 100);
    EXPECT_EQ(player.flags, kEnvelopeLocated) << "its flags as they were";
    EXPECT_NEAR(channel_levels.pan(0) / 256, 50, 1) << "the value at the left locator";
    // The curve's own progress has to go back with the player's position.
    EXPECT_EQ(play_table[0][1].played_to, 100);
}

TEST_F(EnvelopePlayers, TheSequencerFillsTheOperationsAtItsStartAndRewindsItsPlayersAtACycleWrap)
{
    const int32_t end = ticks_to_samples(254, 44100);
    AudioSegment* s = segment_with(end, {{0, kPointPan, 0}, {end, kPointPan, 127}});
    arrangement_link.cycle_on = [] { return true; };
    arrangement_link.left_locator = [] { return int32_t{100}; };
    arrangement_link.right_locator = [] { return int32_t{200}; };
    audio_part(audio_track(0), 0, 1536, {{0, s->id}});
    play_song();
    ASSERT_EQ(build_channel_curves(0, 0), 1);

    // Installing the links leaves the operations to the sequencer's start-up step.
    const SequencerLink kept_link = sequencer_link;
    // Installing the links overwrites these globals, so copies are kept and put back at the end.
    const AudioSystemLinks kept_system = audio_system_links;
    // Emptied first, so that it shows which of the next two calls fills the table.
    envelope_player_ops = EnvelopePlayerOps{};
    install_envelope_links();
    EXPECT_EQ(envelope_player_ops.play, nullptr);
    init_audio_event_player_ops();
    EXPECT_EQ(envelope_player_ops.locate, &locate_envelope_player);
    EXPECT_EQ(envelope_player_ops.play, &play_envelope);
    EXPECT_EQ(envelope_player_ops.next, &next_play_record);

    // The sequencer's audio event player of channel 0, played up to 180, wraps to the left
    // locator (its own wrap distance, 100, differs from the song's locators on purpose).
    AudioChannelRecord* channel = find_device_channel(-1, 0);
    // The located player brings the pan to about 90, so that the rewind has something to change.
    EnvelopePlayer located{kEnvelopePlayerKind, 0, 180, &envelope_player_ops, channel->head, kEnvelopeLocated};
    locate_envelope_player(&located, nullptr, 180);
    EXPECT_NEAR(channel_levels.pan(0) / 256, 90, 1);
    TrackPlayer player{};
    player.kind = kEnvelopePlayerKind;
    player.audioIndex = 0;
    player.nextEventPos = 180;
    player.flags = static_cast<int16_t>(kPlayerFilling | kPlayerListPlaying);
    rewind_audio_event_player(&player, 100);
    // Taking the wrap distance off 180 would give 80. The position is 100 because it comes from
    // the left locator.
    EXPECT_EQ(player.nextEventPos, 100);
    EXPECT_EQ(player.flags, kPlayerFilling | kPlayerListPlaying) << "its flags as they were";
    EXPECT_EQ(play_table[0][1].played_to, 100);
    EXPECT_NEAR(channel_levels.pan(0) / 256, 50, 1) << "the value at the left locator";

    // A player of another kind is left alone.
    channel_levels.setPan(0, 0x2000, false);
    // The pan was set to 0x2000 beforehand, a value the curve does not have at either position, so
    // an unwanted rewind would show.
    player.kind = 30;
    player.nextEventPos = 180;
    rewind_audio_event_player(&player, 100);
    EXPECT_EQ(player.nextEventPos, 180);
    EXPECT_EQ(channel_levels.pan(0), 0x2000);

    sequencer_link = kept_link;
    audio_system_links = kept_system;
}

TEST_F(EnvelopePlayers, AnEventAfterABreakJumpsInsteadOfRamping)
{
    // A single point holds its value over the whole segment, so neither segment has a ramp of its
    // own.
    AudioSegment* low = segment_with(22050, {{0, kPointPan, 10}});
    AudioSegment* high = segment_with(22050, {{0, kPointPan, 120}});
    // The second event starts right after the first but in another segment.
    audio_part(audio_track(0), 0, 3072, {{0, low->id}, {ticks(22050), high->id}});
    play_song();
    ASSERT_EQ(build_channel_curves(0, 0), 1);
    capture_pans();
    // Starts at tick 344, 40 ticks before the second event, and the run of 88 ticks passes the
    // change. A ramp between the two would put values between 10 and 120 into the list.
    ASSERT_EQ(make_envelope_players(nullptr, ticks(22050) - 40), 1);
    std::vector<int32_t> values;
    for (const auto& [channel, value] : pans) values.push_back(value / 256);
    EXPECT_EQ(values, (std::vector<int32_t>{10, 120})) << "held, then the new event's value at once";
}

TEST_F(EnvelopePlayers, BeforeTheFirstEnvelopeTheChannelKeepsItsPan)
{
    AudioSegment* s = segment_with(22050, {{0, kPointPan, 100}});
    audio_part(audio_track(0), 1536, 1536, {{0, s->id}});
    play_song();
    ASSERT_EQ(build_channel_curves(0, 0), 1);
    capture_pans();
    // A pan set by hand, to show that a run over an empty stretch does not touch it.
    channel_levels.setPan(0, 0x2000, false);
    ASSERT_EQ(make_envelope_players(nullptr, 0), 1);
    EXPECT_TRUE(pans.empty());
    EXPECT_EQ(channel_levels.pan(0), 0x2000);
    // From 1516 the run reaches the event at 1536. Its value never changes, so it is sent once and
    // not every two ticks.
    ASSERT_EQ(make_envelope_players(nullptr, 1536 - 20), 1);
    ASSERT_EQ(pans.size(), 1u) << "the event's value when its start is reached";
    EXPECT_EQ(pans[0].second, 100 * 256);
}

TEST_F(EnvelopePlayers, DeliveredEventsReachThePanOfTheirChannel)
{
    struct Case {
        uint8_t status;
        uint8_t channel;
        uint8_t value;
        int32_t pan0, pan1;
    };
    // The order counts: pans carry over from case to case, so channel 1 keeps the 32 * 256 of the
    // first case throughout.
    const Case cases[] = {
        {0x22, 1, 32, 0x4000, 32 * 256},   // pan of channel 1
        {0x21, 0, 5, 0x4000, 32 * 256},    // level: not applied here
        {0x29, 0, 7, 0x4000, 32 * 256},    // the second level kind: not applied either
        {0x22, 0, 127, 127 * 256, 32 * 256},
    };
    for (const Case& c : cases) {
        EnvelopeEvent e{0, c.status, c.channel, c.value, deliver_envelope_event};
        // The event goes through its packed form, so this also covers the packing of status,
        // channel and value.
        deliver_envelope_event(pack_envelope_event(e));
        EXPECT_EQ(channel_levels.pan(0), c.pan0) << int(c.status);
        EXPECT_EQ(channel_levels.pan(1), c.pan1) << int(c.status);
    }
}

TEST_F(EnvelopePlayers, TrackActivityTakesTheMeterOfTheChannelPlayingAtTheHeardPosition)
{
    struct Case {
        uint8_t before, value, after;
    };
    // The low four bits stay as they were, and the upper four come from the new value with bits 4
    // and 5 set: 0x85 with 0xA0 gives 0xB5, and the 3 of 0xF3 is dropped.
    const Case cases[] = {{0x85, 0xA0, 0xB5}, {0x0F, 0x00, 0x3F}, {0x70, 0xF3, 0xF0}};
    for (const Case& c : cases) {
        activity_meter[3] = c.before;
        set_track_activity(3, c.value);
        EXPECT_EQ(activity_meter[3].load(), c.after) << int(c.before) << " " << int(c.value);
    }

    AudioSegment* s = segment_with(44100, {});
    TrackRecord* track = audio_track(0);
    // The event starts at 384 and lasts 768 ticks, so it sounds until 1152.
    audio_part(track, 384, 3072, {{0, s->id}});
    play_song();
    envelope_links.sequencer_running = [] { return int16_t{1}; };
    envelope_links.channel_meter = [](int16_t) { return int32_t{0x5000}; };   // meter 10
    static int32_t heard;
    envelope_links.heard_position = [] { return heard; };
    const int16_t row = track->track_number;
    struct Moment {
        int32_t heard;
        uint8_t before, after;
    };
    // Heard before the event, inside it and 10 ticks after its end. Only 600 changes the meter:
    // the low four bits become 10, bit 6 stays and bit 7 goes, so 0xC3 turns into 0x4A.
    const Moment moments[] = {{100, 0x80, 0x80}, {600, 0xC3, 0x4A}, {384 + 768 + 10, 0x80, 0x80}};
    for (const Moment& m : moments) {
        heard = m.heard;
        activity_meter[row] = m.before;
        update_track_activity();
        EXPECT_EQ(activity_meter[row].load(), m.after) << m.heard;
    }
    envelope_links.sequencer_running = [] { return int16_t{0}; };
    // Position 600 would change the meter again if the sequencer were running.
    activity_meter[row] = 0x80;
    heard = 600;
    update_track_activity();
    EXPECT_EQ(activity_meter[row].load(), 0x80) << "only while the sequencer runs";
    // The meters are global, so the rows used here are cleared for later tests.
    activity_meter[3] = activity_meter[row] = 0;
}

TEST_F(EnvelopePlayers, TheAudioChaseCallsBackOnceAndItsStopRestartsTheDevice)
{
    static std::vector<int32_t> called;
    static int starts;
    called.clear();
    starts = 0;
    // The fixture's devices are removed so that the one created here is the first and only one,
    // with a start hook that counts.
    free_devices();
    DeviceRecord d{};
    d.key = kAudioDeviceKey;
    d.handler = [](DeviceMessage*) -> int32_t { return 0; };
    device = create_device(d);
    device->startHook = []() -> int32_t { return ++starts; };

    start_audio_chase(777, [](int32_t p) { called.push_back(p); });
    EXPECT_EQ(audio_chase_state.restart_position, 777);
    EXPECT_EQ(audio_chase_running(), 1);
    ASSERT_EQ(armed_callback.armed.load(), 1);
    // Stands in for the timer task. The second call shows that the chase reports its position a
    // single time even if the task runs again before it is disarmed.
    armed_callback.function.load()();
    armed_callback.function.load()();
    // Disarmed by hand, so that the check at the end can tell whether a refused start armed it
    // again.
    armed_callback.armed = 0;
    EXPECT_EQ(called, std::vector<int32_t>{777}) << "once";

    stop_audio_chase();
    // The device had not been started before the stop, so this one start belongs to it.
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(audio_chase_state.restart_position, kNoChasePosition);
    EXPECT_EQ(audio_chase_stopped(), 1);

    envelope_links.devices_located_for_start = [] { return int16_t{1}; };
    start_audio_chase(900, nullptr);
    EXPECT_EQ(audio_chase_state.restart_position, kNoChasePosition) << "the sequencer located the devices itself";
    reset_envelope_links();
    current_arrangement = -1;
    // A leftover position, to show that the refused start clears it and does not merely leave it
    // unset.
    audio_chase_state.restart_position = 5;
    start_audio_chase(900, nullptr);
    EXPECT_EQ(audio_chase_state.restart_position, kNoChasePosition) << "no arrangement";
    EXPECT_EQ(armed_callback.armed.load(), 0);
    current_arrangement = 0;
}

// The chase the player layer starts (a locate at the position the device reported) ends in
// the first registered device's chase callback: the audio device's engine starts there.
TEST_F(EnvelopePlayers, TheLinkedChaseStartsTheFirstDevicesPlayer)
{
    static int starts;
    starts = 0;
    free_devices();
    DeviceRecord d{};
    d.key = kAudioDeviceKey;
    d.handler = [](DeviceMessage*) -> int32_t { return 0; };
    device = create_device(d);
    device->startHook = []() -> int32_t { return ++starts; };
    const SequencerLink kept_link = sequencer_link;
    // Kept because installing the links replaces the chase entry of audio_links that is called
    // below.
    const AudioLinks kept_audio = audio_links;
    const AudioSystemLinks kept_system = audio_system_links;
    install_envelope_links();
    reset_envelope_links();

    audio_links.start_audio_chase(640);
    EXPECT_EQ(starts, 0) << "not before the sequencer's timer task";
    ASSERT_EQ(armed_callback.armed.load(), 1);
    // Both calls play the timer task: the first starts the device and the second must not start it
    // again.
    armed_callback.function.load()();
    armed_callback.function.load()();
    armed_callback.armed = 0;
    EXPECT_EQ(starts, 1) << "once";
    // Only a stop clears the restart position, and none was made here.
    EXPECT_EQ(audio_chase_state.restart_position, 640);

    sequencer_link = kept_link;
    audio_links = kept_audio;
    audio_system_links = kept_system;
}

TEST_F(EnvelopePlayers, CurvesOfThirtyTwoChannelsOverFourThousandEventsBuildQuickly)
{
    // The set-up already added channels 0 and 1.
    for (int16_t i = 2; i < kEnvelopeChannels; ++i) ASSERT_NE(add_audio_channel(kAudioDeviceKey, i), nullptr);
    rebuild_play_list_heads();
    ASSERT_EQ(alloc_channel_converters(kEnvelopeChannels), 1);
    AudioSegment* s = segment_with(2205, {{0, kPointPan, 0}, {1000, kPointPan, 90}, {2205, kPointPan, 20}},
                                   0x300000);
    for (int8_t c = 0; c < kEnvelopeChannels; ++c) {
        std::vector<AudioRef> events;
        // An event lasts about 38 ticks and the next comes 96 ticks later, so there is a gap after
        // each. 125 events on 32 channels make 4000.
        for (int i = 0; i < 125; ++i) events.push_back({i * 96, s->id, static_cast<uint8_t>(c)});
        audio_part(audio_track(c), 0, 125 * 96, events);
    }
    play_song();
    // The processor time of this thread: the machine's other work does not count.
    const auto cpu_ms = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
    };
    const double from = cpu_ms();
    // Only the building is timed; the song and its play lists are ready by now.
    for (int16_t c = 0; c < kEnvelopeChannels; ++c) ASSERT_EQ(build_channel_curves(c, 0), 1);
    const double took = cpu_ms() - from;
    std::printf("32 channels' curves built in %.2f ms\n", took);
#if !defined(__SANITIZE_ADDRESS__)
    // Timings mean nothing under the sanitizers (as for the benchmarks); the plain tree checks it.
    EXPECT_LT(took, 5.0);
#endif
    // Checked on the last channel, so that a build that gave up early would not pass as a fast
    // one.
    EXPECT_EQ(curve(31, 0).size(), 250u) << "two level records an event";
    EXPECT_EQ(curve(31, 1).size(), 125u * 3) << "three pan records an event";
}

} // namespace
