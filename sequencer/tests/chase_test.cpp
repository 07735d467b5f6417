// Chase at locate, initial track settings and controller resets: what a locate and a stop send,
// as it arrives at KELDM32's in-process device, on the virtual clock.

#include <algorithm>

#include "sequencer/chase.h"
#include "sequencer/midi_output.h"
#include "sequencer/player_kinds.h"
#include "sequencer/playback.h"
#include "sequencer/port_services.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/tests/sequencer_fixture.h"
#include "sequencer/transport.h"
#include "shell/start/shell_state.h"
#include "song/model/event_list.h"
#include "song/model/records.h"

namespace {

using namespace seq_test;
using Bytes = std::vector<uint8_t>;

class ChaseTest : public StartedTest {
protected:
    void SetUp() override
    {
        StartedTest::SetUp();
        open_devices(1);
        port_ = port_of_device(0);
        play_options = kDefaultPlayOptions;
        glbtm->prerollMs = 0;
        chase_on_locate = 1;
        tracks_.reserve(8);   // the records stay where the arrangement links them
        parts_.reserve(8);
    }
    void TearDown() override
    {
        TM(1);
        run_ms(5);
        current_arrangement = -1;
        arrangement_table.heads[0] = nullptr;
        play_options = kDefaultPlayOptions;
        chase_on_locate = 1;
        StartedTest::TearDown();
    }
    // Tracks with one part each (the part of track i gets parts_[i]); records the test keeps.
    TrackRecord& track(int16_t number, int8_t channel)
    {
        tracks_.push_back(make_track(number));
        tracks_.back().channel = channel;
        tracks_.back().port = port_;
        return tracks_.back();
    }
    TrackRecord& part(TrackRecord& t, int32_t start, int32_t length, const std::vector<Ev>& events)
    {
        parts_.push_back(make_part(t, start, length, pack(events)));
        parts_.back().channel = t.channel;
        parts_.back().port = port_;
        return parts_.back();
    }
    TrackRecord& make_mixer_track()
    {
        tracks_.push_back(make_track(static_cast<int16_t>(tracks_.size()), kTrackClassDeviceMixer));
        tracks_.back().port = port_;
        return tracks_.back();
    }
    void link()
    {
        std::vector<TrackRecord*> chain;
        for (TrackRecord& t : tracks_) chain.push_back(&t);
        for (TrackRecord& p : parts_) chain.push_back(&p);
        arrangement_.link(chain);
        arrangement_table.heads[0] = &arrangement_.head;
        current_arrangement = 0;
    }
    // Locates with the clock stopped and answers what arrived meanwhile.
    std::vector<Bytes> locate(int32_t position)
    {
        plat::midi::test::clear_captured(0);
        TM(3, position);
        run_ms(5);
        return sent();
    }
    static std::vector<Bytes> sent()
    {
        std::vector<Bytes> out;
        for (const auto& s : plat::midi::test::captured(0)) out.push_back(s.bytes);
        return out;
    }
    Arrangement arrangement_;
    std::vector<TrackRecord> tracks_, parts_;
    uint8_t port_ = 0;
};

std::vector<Ev> held_state_song()
{
    return {
        {0, 0x90, 60, 100, 1536, 33},   // still sounding at 200
        {0, 0xB0, 7, 100},
        {50, 0xC0, 5, 0},
        {60, 0xB0, 10, 30},
        {100, 0x90, 62, 90, 100},       // ends exactly at 200
        {100, 0xB0, 7, 80},
        {120, 0xE0, 0, 70},
        {130, 0xD0, 40, 0},
        {150, 0xB0, 64, 127},           // the pedal is down
        {400, 0x90, 64, 80, 48},
    };
}

TEST_F(ChaseTest, ALocateSendsTheSettingsAndWhatIsInForceAndTheStopResetsIt)
{
    TrackRecord& t = track(0, 2);
    TrackRecord& p = part(t, 0, 3072, held_state_song());
    p.bank_lsb = 1;
    p.bank_msb = 2;
    p.program = 3;
    p.volume = 90;
    link();
    // Stopped: the initial settings, then the chased state, at once (controllers ascending).
    EXPECT_EQ(locate(200), (std::vector<Bytes>{{0xB2, 32, 1}, {0xB2, 0, 2}, {0xC2, 3}, {0xB2, 7, 90},
                                                {0xB2, 7, 80}, {0xB2, 10, 30}, {0xD2, 40}, {0xC2, 5}, {0xE2, 0, 70}}));

    // Playing: the pedal and the held note go at the start, the note that ended at 200 does not.
    plat::midi::test::clear_captured(0);
    const uint32_t start = plat::clock_ms();
    TM(2);
    run_ms(100);
    const auto played = arrived(0, start);
    ASSERT_GE(played.size(), 2u);
    EXPECT_EQ(played[0].bytes, (Bytes{0x92, 60, 100}));
    EXPECT_EQ(played[1].bytes, (Bytes{0xB2, 64, 127}));
    EXPECT_LE(played[1].ms, 4.0);
    EXPECT_EQ(played.size(), 2u);

    // The stop sends the note-off early and resets the pedal, pressure and bend of the track.
    plat::midi::test::clear_captured(0);
    TM(1);
    run_ms(5);
    const auto stopped = sent();
    ASSERT_GE(stopped.size(), 4u);
    EXPECT_EQ(std::vector<Bytes>(stopped.begin(), stopped.begin() + 4),
              (std::vector<Bytes>{{0x82, 60, 33}, {0xB2, 64, 0}, {0xD2, 0}, {0xE2, 0, 64}}));
    for (const Bytes& b : stopped) EXPECT_NE(b, (Bytes{0xB2, 7, 100}));   // the passed value never
}

TEST_F(ChaseTest, TheChaseFilterAndTheSwitchDecideWhatIsSent)
{
    struct Case {
        const char* name;
        uint16_t flags;   // play option flags
        int16_t chase;
        std::vector<Bytes> want;
    };
    const uint16_t all = kDefaultPlayOptions.flags;
    const Case cases[] = {
        {"controllers off", uint16_t(all & ~0x0800), 1, {{0xC2, 3}, {0xD2, 40}, {0xC2, 5}, {0xE2, 0, 70}}},
        {"programs off", uint16_t(all & ~0x1000), 1, {{0xB2, 32, 1}, {0xB2, 0, 2}, {0xB2, 7, 90}, {0xB2, 7, 80}, {0xB2, 10, 30},
                                                     {0xD2, 40}, {0xE2, 0, 70}}},
        {"chase off", all, 0, {}},   // not at the part's start: not even its settings
    };
    TrackRecord& t = track(0, 2);
    TrackRecord& p = part(t, 0, 3072, held_state_song());
    p.bank_lsb = 1;
    p.bank_msb = 2;
    p.program = 3;
    p.volume = 90;
    link();
    // The locate first resets what the previous case's chase left active.
    auto without_resets = [](std::vector<Bytes> got) {
        const std::vector<Bytes> resets{{0xB2, 64, 0}, {0xD2, 0}, {0xE2, 0, 64}};
        while (!got.empty() && std::find(resets.begin(), resets.end(), got.front()) != resets.end()) got.erase(got.begin());
        return got;
    };
    for (const Case& c : cases) {
        play_options.flags = c.flags;
        chase_on_locate = c.chase;
        EXPECT_EQ(without_resets(locate(200)), c.want) << c.name;
    }
    // With chase off a locate at the part's start still gives its settings.
    EXPECT_EQ(without_resets(locate(0)), (std::vector<Bytes>{{0xB2, 32, 1}, {0xB2, 0, 2}, {0xC2, 3}, {0xB2, 7, 90}}));
}

TEST_F(ChaseTest, PartsThatEndedLeaveTheirLastProgramAndVolumeAndTracksWithoutPartsTheirSettings)
{
    TrackRecord& a = track(0, 1);
    TrackRecord& b = track(1, 4);
    b.program = 12;
    b.volume = 50;
    b.pan = 20;
    TrackRecord& all = track(2, -1);   // every channel: no channel for settings
    all.program = 1;
    TrackRecord& early = part(a, 0, 384, {{0, 0xC1, 9, 0}, {100, 0x91, 60, 100, 48}});
    early.end_program = 7;
    early.end_volume = 60;
    early.program = 9;
    TrackRecord& later = part(a, 2000, 384, {{0, 0x91, 62, 100, 48}});
    later.program = 11;
    link();
    // The ended part's end state (while the root walks its parts), then the track without
    // parts: pan and program but no volume; the later part's settings wait for its start.
    EXPECT_EQ(locate(1000), (std::vector<Bytes>{{0xC1, 7}, {0xB1, 7, 60}, {0xB4, 10, 20}, {0xC4, 12}}));
}

TEST_F(ChaseTest, DataEntryIsSentAgainAfterItsParameterNumber)
{
    play_options.flags |= 0x0008;
    TrackRecord& t = track(0, 5);
    part(t, 0, 3072,
         {{0, 0xB5, 99, 1}, {0, 0xB5, 98, 8}, {10, 0xB5, 6, 64}, {20, 0xB5, 101, 0}, {20, 0xB5, 100, 0},
          {30, 0xB5, 6, 2}, {30, 0xB5, 38, 50}, {40, 0xB5, 99, 1}, {40, 0xB5, 98, 8}, {50, 0xB5, 6, 70},
          {500, 0xB5, 6, 10}});
    link();
    const auto got = locate(200);
    // The NRPN entry, reused by its second selection, and the RPN entry with both data bytes;
    // the controllers themselves come with the chase before them.
    ASSERT_GE(got.size(), 7u);
    EXPECT_EQ(std::vector<Bytes>(got.end() - 7, got.end()),
              (std::vector<Bytes>{{0xB5, 98, 8}, {0xB5, 99, 1}, {0xB5, 6, 70}, {0xB5, 100, 0}, {0xB5, 101, 0},
                                  {0xB5, 6, 2}, {0xB5, 38, 50}}));
    for (const Bytes& b : got) EXPECT_NE(b, (Bytes{0xB5, 6, 10}));   // after the locate
}

TEST_F(ChaseTest, ALocateWhilePlayingReleasesTheHeldNotesAtOnce)
{
    TrackRecord& t = track(0, 0);
    part(t, 0, 30000, {{0, 0x90, 60, 100, 3000, 5}, {0, 0xB0, 1, 90}, {4000, 0x90, 70, 100, 48}});
    link();
    locate(0);
    TM(2);
    run_ms(200);
    plat::midi::test::clear_captured(0);
    const uint32_t at = plat::clock_ms();
    TM(3, 2000);   // stops the clock and locates
    run_ms(5);
    const auto got = arrived(0, at);
    // The note-off and the modulation reset leave at the locate, not at the note's end.
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0].bytes, (Bytes{0x80, 60, 5}));
    EXPECT_LE(got[0].ms, 3.0);
    EXPECT_EQ(got[1].bytes, (Bytes{0xB0, 1, 0}));
    EXPECT_EQ(got.back().bytes, (Bytes{0xB0, 1, 90}));   // chased again at 2000
    // Played on, the note sounds again with what is left of it.
    plat::midi::test::clear_captured(0);
    const uint32_t again = plat::clock_ms();
    TM(2);
    run_ms(20);
    const auto played = arrived(0, again);
    ASSERT_FALSE(played.empty());
    EXPECT_EQ(played[0].bytes, (Bytes{0x90, 60, 100}));
    EXPECT_LE(played[0].ms, 4.0);
}

TEST_F(ChaseTest, AFlushNeutralisesWhatMustNotSoundAndKeepsWhatEndsANote)
{
    TrackRecord t = make_track(0);
    TrackRecord p = make_part(t, 0, 1536, nullptr);
    p.channel = 3;
    p.port = port_;
    TrackPlayer player{};
    player.part = &p;
    player.kind = kKindMidiPart;
    player.nextDue = kNever;
    player.ctlState = kCtlModulation | kCtlSustain;
    struct Node {
        int32_t time;
        uint32_t word;
        int16_t tag;
        bool kept;
    };
    const Node nodes[] = {
        {100, 0x007F3C93, int16_t(0x8000), false},   // a note-on still to sound
        {110, 0x00003C93, 0, true},                  // a note-off as a note-on without velocity
        {120, 0x00213C83, 0, true},                  // a note-off
        {130, 0x000007B3, 0, true},                  // controller to 0
        {140, 0x005007B3, 0, false},
        {150, 0x000005C3, 0, false},                 // program
        {160, 0x000000D3, 0, true},
        {170, 0x004000E3, 0, false},                 // bend with a first byte of 0
        {180, 0x000000F0, 0, false},
        {190, 0x00000006, 0, false},                 // internal
        {900, 0x00003C93, 0, true},                  // beyond the flush time: pulled to it
    };
    for (const Node& n : nodes) {
        OutputNode* o = alloc_output_node();
        ASSERT_NE(o, nullptr);
        o->time = n.time;
        o->word = n.word | uint32_t{port_} << 24;
        o->tag = n.tag;
        o->next = nullptr;
        if (player.pending == nullptr)
            player.pending = o;
        else
            player.pendingTail->next = o;
        player.pendingTail = o;
    }
    player.nextDue = 100;
    EXPECT_EQ(flush_player(&player, 500), 1);
    EXPECT_EQ(player.ctlState, 0u);
    EXPECT_EQ(player.flags & kPlayerHeld, 0);
    std::vector<std::pair<int32_t, uint32_t>> left;
    for (OutputNode* n = player.pending; n != nullptr; n = n->next) left.push_back({n->time, n->word & 0xFFFFFF});
    std::vector<std::pair<int32_t, uint32_t>> want;
    for (const Node& n : nodes) want.push_back({std::min(n.time, 500), n.kept ? n.word : 0u});
    want.push_back({500, 0x0001B3});   // modulation reset
    want.push_back({500, 0x0040B3});   // sustain reset
    EXPECT_EQ(left, want);

    // Cut at a cycle wrap: what comes before the wrap is left to sound, the rest comes to it.
    player.flags = kPlayerCycleCut;
    player.pending->word = 0x007F3C93 | uint32_t{port_} << 24;
    player.pending->tag = int16_t(0x8000);
    flush_player(&player, 300);
    EXPECT_EQ(player.pending->word & 0xFFFFFF, 0x7F3C93u);
    EXPECT_EQ(player.pending->time, 100);
    EXPECT_EQ(player.pendingTail->time, 300);
    for (OutputNode* n = player.pending; n != nullptr;) {
        OutputNode* next = n->next;
        free_output_node(n);
        n = next;
    }
}

TEST_F(ChaseTest, AnEditSlotsEventsAndTrackMutesAreChased)
{
    TrackRecord& t0 = track(0, 6);
    TrackRecord& t1 = track(1, 7);
    TrackRecord& owner = part(t0, 0, 3072, {{50, kStatusTrackMute, 1, 1}});
    TrackRecord& other = part(t1, 0, 3072, {});
    link();
    // The slot's list: its events on channel 1, the track plays them on its own channel.
    auto node = [&](int32_t position, uint8_t status, uint8_t d1, uint8_t d2, uint16_t length = 0) {
        EventNode n{};
        n.position = position;
        n.status = status;
        n.data1 = d1;
        n.data2 = d2;
        n.length = length;
        n.flags = length != 0 ? kNodeHasLength : 0;
        n.part = &owner;
        return n;
    };
    EventNode head{}, tail{};
    head.position = kHeadSentinelStart;
    tail.position = kTailSentinelStart;
    head.part = &owner;
    EventNode held = node(0, 0x90, 60, 100, 500), volume = node(10, 0xB0, 7, 70), hidden = node(20, 0xB0, 7, 20);
    hidden.flags |= kNodeHidden;
    EventNode later = node(300, 0xB0, 7, 10);
    EventNode* chain[] = {&head, &held, &volume, &hidden, &later, &tail};
    for (int i = 0; i < 5; ++i) {
        chain[i]->next = chain[i + 1];
        chain[i + 1]->prev = chain[i];
    }
    EXPECT_EQ(locate(200), (std::vector<Bytes>{}));   // the part itself chases nothing of a MIDI kind
    EXPECT_NE(other.flags & kRecordTrackMuted, 0);       // ...but its track mute of track 1

    plat::midi::test::clear_captured(0);
    TrackPlayer parent{};
    parent.listHead = &slot_list.head;
    PlayEvent spawn{};
    spawn.kind = kKindEditSlot;
    spawn.object = &head;
    spawn.slot = 3;
    spawn.refPos = 200;
    TrackPlayer* p = create_player(&parent, &spawn);
    ASSERT_NE(p, nullptr);
    run_ms(5);
    EXPECT_EQ(sent(), (std::vector<Bytes>{{0xB6, 7, 70}}));
    // The held note waits to restart at the locate, on the track's channel.
    ASSERT_NE(p->pending, nullptr);
    EXPECT_EQ(p->pending->word & 0xFFFF, 0x3C96u);
    EXPECT_EQ(p->readPos, &later);
}

TEST_F(ChaseTest, SystemExclusiveMetInAChaseGoesOutAtOnce)
{
    TrackRecord& t = track(0, 2);
    TrackRecord& p = part(t, 0, 3072, {});
    link();
    play_options.flags |= 0x8000;   // the chase filter lets system exclusive through
    TrackPlayer player{};
    player.kind = kKindMidiPart;
    player.part = &p;
    init_chase_buffer(&player);
    static PackedEvent chain[1]{};
    PlayEvent ev{};
    ev.status = 0xF0;
    ev.position = 100;
    ev.object = chain;
    const BlockCatcher blocks;
    chase_event(&player, &ev, 200);
    ASSERT_EQ(caught_blocks().size(), 1u);
    EXPECT_EQ(caught_blocks()[0].port, port_);
    EXPECT_EQ(caught_blocks()[0].generator, next_linked_sysex_byte);
    EXPECT_EQ(caught_blocks()[0].data, chain);
    EXPECT_EQ(caught_blocks()[0].mode, kSysexAtOnce);
}

TEST_F(ChaseTest, TheCyclesPreparedPlayersStartWithoutChase)
{
    TrackRecord& t = track(0, 2);
    part(t, 0, 3072, {{0, 0xB0, 7, 100}, {100, 0xC0, 4, 0}});
    link();
    live_transport_block().left = 0;
    live_transport_block().right = 1536;
    TM(5, 0, 1536);
    live_transport_block().modeFlags = kModeCycle;
    TM(7, 1);
    EXPECT_EQ(locate(200), (std::vector<Bytes>{{0xB2, 7, 100}, {0xC2, 4}}));   // once, by the main players
    EXPECT_EQ(chase_on_locate.load(), 1);
    TM(7, 0);
    live_transport_block().modeFlags = 0;
}

TEST_F(ChaseTest, AMixerPartSendsItsChasedParametersThroughItsMap)
{
    // Device 2's columns: 0 a channel-4 controller 7, 1 a column not sent as MIDI.
    uint8_t volume[kTemplateBytes] = {0xB0, 7, 0, 0xFF};
    uint8_t silent[kTemplateBytes] = {0xB0, 8, 0, 0xFF};
    MixerColumn columns[2] = {{port_, 0x04, volume, 2, 0}, {port_, 0x10, silent, 2, 0}};
    mixer_maps[2] = {columns, 2};
    TrackRecord& t = make_mixer_track();
    TrackRecord& p = part(t, 0, 3072, {{0, 0x20, 0, 10}, {50, 0x20, 0, 99}, {60, 0x20, 1, 5}, {400, 0x20, 0, 1}});
    p.pan = 2;   // the device
    link();
    EXPECT_EQ(locate(200), (std::vector<Bytes>{{0xB4, 7, 99}}));
    mixer_maps[2] = MixerMap{};
}

TEST_F(ChaseTest, APartReachedWhilePlayingGetsItsSettingsJustBeforeItsStart)
{
    TrackRecord& t = track(0, 3);
    TrackRecord& every = track(1, -1);   // every channel: its part's settings have no channel
    TrackRecord& p = part(t, 768, 768, {{0, 0x93, 60, 100, 48}});
    p.bank_lsb = 4;
    p.bank_msb = 0;
    p.program = 5;
    p.volume = 90;
    p.pan = 64;
    TrackRecord& q = part(every, 768, 768, {});
    q.program = 6;
    link();
    locate(0);
    plat::midi::test::clear_captured(0);
    const uint32_t start = plat::clock_ms();
    TM(2);
    run_ms(1200);
    const double lead = 10 * 1000.0 / 768.0;   // the settings lead, 10 ticks at 120 bpm
    expect_arrivals(arrived(0, start, start + 1100),
                    {{{0xB3, 32, 4}, 1000.0 - lead},
                     {{0xB3, 0, 0}, 1000.0 - lead},
                     {{0xB3, 10, 64}, 1000.0 - lead},
                     {{0xC3, 5}, 1000.0 - lead},
                     {{0xB3, 7, 90}, 1000.0},
                     {{0x93, 60, 100}, 1000.0},
                     {{0x83, 60, 0}, 1000.0 + 46 * 1000.0 / 768.0}},
                    4.0, "queued settings");
}

TEST_F(ChaseTest, AStyleResetNeutralisesThePendingOutputAndSendsTheResetsNext)
{
    TrackRecord t = make_track(0);
    TrackRecord p = make_part(t, 0, 1536, nullptr);
    p.channel = 1;
    p.port = port_;
    TrackPlayer player{};
    player.part = &p;
    player.kind = kKindStylePart;
    player.nextDue = 40;
    player.ctlState = kCtlPitchBend;
    OutputNode* n = alloc_output_node();
    ASSERT_NE(n, nullptr);
    n->time = 40;
    n->word = 0x00643C91u | uint32_t{port_} << 24;
    n->tag = int16_t(0x8000);
    player.pending = player.pendingTail = n;
    EXPECT_EQ(reset_player_controllers(&player), 1);
    ASSERT_EQ(player.pending, n);
    EXPECT_EQ(n->word & 0xFF, 0u);   // the note that had not sounded
    ASSERT_NE(n->next, nullptr);
    EXPECT_EQ(n->next->word & 0xFFFFFF, 0x4000E1u);
    EXPECT_EQ(n->next->time, 40);
    EXPECT_EQ(player.ctlState, 0u);
    EXPECT_EQ(player.nextDue, 0);
    EXPECT_EQ(earliest_due.load(), 0);
    free_output_node(n->next);
    free_output_node(n);
    // A track on every channel has nothing to reset.
    p.channel = -1;
    player.pending = nullptr;
    player.ctlState = kCtlSustain;
    EXPECT_EQ(reset_player_controllers(&player), 0);
    EXPECT_EQ(player.ctlState, 0u);
    EXPECT_EQ(player.pending, nullptr);
}

}  // namespace
