// A song in memory plays on the virtual clock: what the send primitive passed to the ports,
// with the clock's position and time at each send, against the song's events converted
// through the tempo.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "sequencer/chase.h"
#include "sequencer/locate_cycle.h"
#include "sequencer/midi_output.h"
#include "sequencer/player_kinds.h"
#include "sequencer/playback.h"
#include "sequencer/port_services.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/tests/sequencer_fixture.h"
#include "sequencer/transport.h"
#include "shell/start/shell_state.h"
#include "song/model/records.h"
#include "song/model/sequencer_link.h"
#include "song/time/tempo_map.h"

namespace {

using namespace seq_test;

struct Sent {
    uint8_t status, data1, data2, port;
    int32_t position;   // the clock's song position at the send
    uint32_t ms;        // the virtual clock
};
std::vector<Sent>& sent_words()
{
    static std::vector<Sent> list;
    return list;
}
intptr_t capture_send(uint32_t w, int16_t)
{
    sent_words().push_back({uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24), glbtm->position, plat::clock_ms()});
    return 0;
}

// One track of a song: its number, channel, port and events; parts made of all its events.
struct TrackSpec {
    int16_t number;
    int8_t channel;
    std::vector<Ev> events;
    int32_t partStart = 0;
    int32_t partLength = 100000;
    bool muted = false;        // the track's mute (the part's flag 0x10)
    bool partMuted = false;    // the part's own mute
};

class PlaybackTest : public StartedTest {
protected:
    void SetUp() override
    {
        StartedTest::SetUp();
        sent_words().clear();
        midi_send_function.store(capture_send);
        play_options = kDefaultPlayOptions;
        glbtm->prerollMs = 0;   // the meter lights at once; no MIDI delay unless a test sets one
    }
    void TearDown() override
    {
        TM(1);
        run_ms(5);
        current_arrangement = -1;
        arrangement_table.heads[0] = nullptr;
        TM(7, 0);
        live_transport_block().modeFlags = 0;
        play_options = kDefaultPlayOptions;   // the tests after it send note-offs as such again
        StartedTest::TearDown();
    }
    // Builds the arrangement from the specs (records kept by the test).
    void build(const std::vector<TrackSpec>& specs)
    {
        // A song built before goes first: a locate with no arrangement lets its players go
        // while their records are still there.
        if (!tracks_.empty()) {
            current_arrangement = -1;
            TM(3, 0);
            run_ms(2);
        }
        tracks_.clear();
        parts_.clear();
        tracks_.reserve(specs.size());
        parts_.reserve(specs.size());
        std::vector<TrackRecord*> chain;
        for (const TrackSpec& s : specs) {
            tracks_.push_back(make_track(s.number));
            tracks_.back().channel = s.channel;
            tracks_.back().port = port_;
        }
        for (size_t i = 0; i < specs.size(); ++i) chain.push_back(&tracks_[i]);
        for (size_t i = 0; i < specs.size(); ++i) {
            parts_.push_back(make_part(tracks_[i], specs[i].partStart, specs[i].partLength, pack(specs[i].events)));
            TrackRecord& p = parts_.back();
            p.channel = specs[i].channel;
            p.port = port_;
            if (specs[i].muted) p.flags |= kRecordTrackMuted;
            if (specs[i].partMuted) p.flags |= kRecordMuted;
            chain.push_back(&p);
        }
        arrangement_.link(chain);
        arrangement_table.heads[0] = &arrangement_.head;
        current_arrangement = 0;
    }
    void play_from(int32_t position, uint32_t ms)
    {
        TM(3, position);
        run_ms(2);
        sent_words().clear();
        start_ms_ = plat::clock_ms();
        TM(2);
        run_ms(ms);
        TM(1);
    }
    // The note-ons and note-offs that were sent, in order.
    static std::vector<Sent> notes()
    {
        std::vector<Sent> out;
        for (const Sent& s : sent_words())
            if (s.status >= 0x80 && s.status <= 0x9F) out.push_back(s);
        return out;
    }
    Arrangement arrangement_;
    std::vector<TrackRecord> tracks_, parts_;
    uint8_t port_ = 0x01;
    uint32_t start_ms_ = 0;
};

// ms after the start of the ticks from `from` to `to` at 120 bpm (768 ticks a second) and at
// a second tempo from `change` on.
double ms_between(int32_t from, int32_t to, int32_t change = 1 << 30, int32_t tempo2 = 120000)
{
    auto span = [](int32_t a, int32_t b, int32_t tempo) { return double(b - a) * 60000.0 / (384.0 * tempo / 1000.0); };
    if (to <= change) return span(from, to, 120000);
    return span(from, std::max(from, change), 120000) + span(std::max(from, change), to, tempo2);
}

struct Expected {
    uint8_t status, data1, data2;
    int32_t position;
};

// Note-ons at their position and the note-off 2 ticks short (the default note shortening),
// with the release velocity.
std::vector<Expected> expected_notes(const std::vector<TrackSpec>& specs, int32_t from, int32_t until)
{
    std::vector<Expected> out;
    for (const TrackSpec& s : specs) {
        if (s.muted || s.partMuted) continue;
        for (const Ev& e : s.events) {
            int32_t p = e.position + s.partStart;
            const uint8_t ch = uint8_t(s.channel & 0x0F);
            if (p < from && from < p + e.length) {   // the chase restarts a held note at the locate
                const int32_t rest = std::max(p + e.length - 2 - from, 2);
                out.push_back({uint8_t(0x90 | ch), e.data1, e.data2, from});
                if (from + rest < until) out.push_back({uint8_t(0x80 | ch), e.data1, e.release, from + rest});
                continue;
            }
            if (p < from || p >= until) continue;
            out.push_back({uint8_t(0x90 | ch), e.data1, e.data2, p});
            if (p + e.length - 2 < until) out.push_back({uint8_t(0x80 | ch), e.data1, e.release, p + e.length - 2});
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const Expected& a, const Expected& b) { return a.position < b.position; });
    return out;
}

// Every expected message left once, at its position within a tick step, in time order.
void expect_played(const std::vector<Sent>& got, const std::vector<Expected>& want, const char* name)
{
    ASSERT_EQ(got.size(), want.size()) << name;
    std::multimap<int32_t, Expected> byPosition;
    for (const Expected& e : want) byPosition.emplace(e.position, e);
    std::vector<bool> used(want.size(), false);
    for (size_t i = 0; i < got.size(); ++i) {
        const Sent& s = got[i];
        bool found = false;
        for (size_t j = 0; j < want.size() && !found; ++j) {
            const Expected& e = want[j];
            if (used[j] || e.status != s.status || e.data1 != s.data1 || e.data2 != s.data2) continue;
            if (std::abs(s.position - e.position) > 3) continue;
            used[j] = found = true;
        }
        EXPECT_TRUE(found) << name << ": unexpected " << std::hex << int(s.status) << " " << std::dec << int(s.data1)
                           << " at " << s.position;
        if (i > 0) {
            EXPECT_LE(got[i - 1].position, s.position) << name;
        }
    }
}

TEST_F(PlaybackTest, SongsLeaveThePortsAtTheirPositions)
{
    std::vector<Ev> melody;
    for (int i = 0; i < 24; ++i) melody.push_back({i * 96, 0x90, uint8_t(60 + i % 12), uint8_t(64 + i), 96, 40});
    std::vector<TrackSpec> sixteen;
    for (int16_t t = 0; t < 16; ++t) {
        std::vector<Ev> ev;
        for (int i = 0; i < 8; ++i) ev.push_back({i * 192 + t * 4, 0x90, uint8_t(36 + t), uint8_t(100), 48, 0});
        sixteen.push_back({t, int8_t(t), ev});
    }
    struct Case {
        const char* name;
        std::vector<TrackSpec> song;
        int32_t from;
    };
    const Case cases[] = {
        {"one track", {{0, 3, melody}}, 0},
        {"sixteen tracks on sixteen channels", sixteen, 0},
        {"a part that starts later", {{0, 0, melody, 500}}, 0},
        {"muted track and muted part", {{0, 0, melody}, {1, 1, melody, 0, 100000, true}, {2, 2, melody, 0, 100000, false, true}}, 0},
        {"from the middle", {{0, 3, melody}}, 1000},
    };
    for (const Case& c : cases) {
        build(c.song);
        play_from(c.from, 2000);
        // Compared up to a little before where the clock stopped.
        const int32_t until = glbtm->position - 8;
        std::vector<Sent> got;
        for (const Sent& s : notes())
            if (s.position < until - 3) got.push_back(s);
        const auto want = expected_notes(c.song, c.from, until);
        std::vector<Expected> early;
        for (const Expected& e : want)
            if (e.position < until - 3) early.push_back(e);
        expect_played(got, early, c.name);
        // Times follow the tempo: every send within a few ms of its position's time.
        for (const Sent& s : notes())
            EXPECT_NEAR(double(s.ms - start_ms_), ms_between(c.from, s.position), 6.0) << c.name;
        TM(1);
        run_ms(5);
    }
}

TEST_F(PlaybackTest, ANoteAndItsRepeatTurnAroundInOrder)
{
    // Same pitch exactly 96 ticks later: the first note-off goes out before the second note-on.
    build({{0, 0, {{0, 0x90, 60, 100, 96, 10}, {96, 0x90, 60, 90, 96, 20}}}});
    play_from(0, 600);
    const auto n = notes();
    ASSERT_EQ(n.size(), 4u);
    EXPECT_EQ(n[0].status, 0x90);
    EXPECT_EQ(n[1].status, 0x80);
    EXPECT_EQ(n[1].data2, 10);
    EXPECT_EQ(n[2].status, 0x90);
    EXPECT_EQ(n[3].status, 0x80);
    EXPECT_LE(n[1].position, n[2].position);
}

TEST_F(PlaybackTest, NoteOffsAreZeroVelocityNoteOnsWithoutTheReleaseOption)
{
    play_options.flags2 = uint16_t(play_options.flags2 & ~kPlayReleaseVelocity);
    build({{0, 0, {{0, 0x90, 60, 100, 96, 10}}}});
    play_from(0, 300);
    const auto n = notes();
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[1].status, 0x90);
    EXPECT_EQ(n[1].data2, 0);
}

TEST_F(PlaybackTest, ControllersOfANotesTickGoOutAfterItsNotes)
{
    build({{0, 0, {{192, 0xB0, 7, 100}, {192, 0x90, 60, 100, 48}}}});
    play_from(0, 600);
    ASSERT_GE(sent_words().size(), 2u);
    EXPECT_EQ(sent_words()[0].status, 0x90);
    EXPECT_EQ(sent_words()[1].status, 0xB0);
    // half a tick later: in the pass of the note or the next one
    EXPECT_LE(sent_words()[1].position - sent_words()[0].position, 2 * tick_step.load());
}

TEST_F(PlaybackTest, ALocateIntoAHeldNoteRestartsItWithChaseAndTheStopEndsIt)
{
    build({{0, 0, {{0, 0x90, 60, 100, 1536, 9}, {400, 0x90, 62, 100, 96}, {800, 0x90, 64, 100, 96}}}});
    for (const int16_t chase : {1, 0}) {
        chase_on_locate = chase;
        play_from(300, 1000);
        run_ms(5);
        auto n = notes();
        if (chase != 0) {
            // The held note sounds from the locate; the stop sends its note-off.
            ASSERT_EQ(n.size(), 6u);
            EXPECT_EQ(n[0].status, 0x90);
            EXPECT_EQ(n[0].data1, 60);
            EXPECT_NEAR(n[0].position, 300, 3);
            EXPECT_EQ(n[5].status, 0x80);
            EXPECT_EQ(n[5].data1, 60);
            EXPECT_EQ(n[5].data2, 9);
            n.erase(n.begin());
        } else {
            ASSERT_EQ(n.size(), 4u);
        }
        EXPECT_EQ(n[0].data1, 62) << chase;
        EXPECT_NEAR(n[0].position, 400, 3) << chase;
        EXPECT_EQ(n[2].data1, 64) << chase;
        EXPECT_NEAR(n[2].position, 800, 3) << chase;
    }
    chase_on_locate = 1;
}

TEST_F(PlaybackTest, ACyclePlaysItsNotesOnEveryPass)
{
    build({{0, 0, {{0, 0x90, 60, 100, 48}, {192, 0x90, 62, 100, 48}, {384, 0x90, 64, 100, 48}}}});
    live_transport_block().left = 0;
    live_transport_block().right = 768;
    TM(5, 0, 768);
    live_transport_block().modeFlags = kModeCycle;
    TM(7, 1);
    play_from(0, 3000);   // 3 s at 768 ticks a second: three passes
    const auto n = notes();
    int ons = 0;
    for (const Sent& s : n) ons += s.status == 0x90;
    EXPECT_GE(ons, 9);
    // Pitches keep their order on every pass, and each note-on has its note-off.
    for (size_t i = 0; i + 1 < n.size(); i += 2) {
        EXPECT_EQ(n[i].status, 0x90) << i;
        EXPECT_EQ(n[i + 1].status, 0x80) << i;
        EXPECT_EQ(n[i].data1, n[i + 1].data1) << i;
        EXPECT_EQ(n[i].data1, 60 + 2 * ((i / 2) % 3)) << i;
    }
}

TEST_F(PlaybackTest, ATempoChangeMidBarStretchesTheTimesAfterIt)
{
    std::vector<Ev> ev;
    for (int i = 0; i < 16; ++i) ev.push_back({i * 96, 0x90, uint8_t(60 + i), 100, 48});
    build({{0, 0, ev}});
    TempoChange tempo(960);
    play_from(0, 2500);
    const auto n = notes();
    ASSERT_GE(n.size(), 20u);
    for (const Sent& s : n) {
        if (s.status != 0x90) continue;
        const int32_t p = (s.data1 - 60) * 96;
        EXPECT_NEAR(s.position, p, 3) << p;
        EXPECT_NEAR(double(s.ms - start_ms_), ms_between(0, p, 960, 60000), 8.0) << p;
    }
}

TEST_F(PlaybackTest, ACycleAcrossATempoChangeKeepsBothTemposOnEveryPass)
{
    std::vector<Ev> ev;
    for (int i = 0; i < 8; ++i) ev.push_back({i * 192, 0x90, uint8_t(60 + i), 100, 48});
    build({{0, 0, ev}});
    TempoChange tempo(960);
    live_transport_block().left = 0;
    live_transport_block().right = 1536;
    TM(5, 0, 1536);
    live_transport_block().modeFlags = kModeCycle;
    TM(7, 1);
    play_from(0, 5000);   // one pass: 1.25 s at 120 bpm and 1.5 s at 60 bpm
    const double pass = ms_between(0, 1536, 960, 60000);
    int ons = 0;
    for (const Sent& s : notes()) {
        if (s.status != 0x90) continue;
        const int32_t p = (s.data1 - 60) * 192;
        EXPECT_NEAR(s.position, p, 3) << ons;
        const double inPass = std::fmod(double(s.ms - start_ms_), pass);
        const double want = ms_between(0, p, 960, 60000);
        EXPECT_LT(std::min(std::abs(inPass - want), pass - std::abs(inPass - want)), 10.0) << p << " pass " << ons / 8;
        ++ons;
    }
    EXPECT_GE(ons, 12);
}

TEST_F(PlaybackTest, ALocateAlignsToTheTickStepAndPreparesTheFirstWindow)
{
    build({{0, 0, {{0, 0x90, 60, 100, 48}}}});
    ASSERT_EQ(tick_step.load(), 2);
    TM(3, 1001);
    EXPECT_EQ(song_position.load(), 1000);
    EXPECT_EQ(fill_horizon(), 1161);   // a + 160 from the unrounded position
    EXPECT_EQ(horizon_clock.load(), 2 * 1001 + 146 + 176);
    EXPECT_EQ(players_rebuilt.load(), 1);

    // Cycle 0..1000 at 950: filled to the right locator, cut there, the copy filled 0..110.
    live_transport_block().left = 0;
    live_transport_block().right = 1000;
    live_transport_block().modeFlags = kModeCycle;
    TM(5, 0, 1000);
    const int16_t before = current_main_list.load();
    TM(3, 950);
    EXPECT_EQ(fill_horizon(), 110);
    EXPECT_EQ(wrap_time.load(), 2 * (1000 - 2));
    EXPECT_NE(current_main_list.load(), before);
    EXPECT_NE(current_main_head()->next, &main_lists[current_main_list.load()].tail);   // the copied root
}

// The score's note attribute records (kind 14, first byte 3, their 16 bytes and the end byte
// as continuations) right after each note are no MIDI: the part plays as without them.
TEST_F(PlaybackTest, NoteAttributeRecordsBesideTheNotesSendNothing)
{
    const std::vector<TrackSpec> specs{{0, 0, {{0, 0x90, 60, 100, 96, 10}, {192, 0x90, 64, 90, 96, 20}}}};
    build(specs);
    PackedEvent* first = new_packed_stream(kPurposePartData);
    PackedEvent* at = first;
    for (const Ev& e : specs[0].events) {
        PackedEvent r{};
        r.data1 = e.data1;
        set_packed_position(r, e.position);
        r.status = e.status;
        r.data2 = e.data2;
        PackedEvent c{};
        c.data1 = kContinuationMark;
        c.position[0] = e.release;
        c.position[1] = uint8_t(e.length);
        c.position[2] = uint8_t(e.length >> 8);
        at = put_packed(put_packed(at, r), c);
        PackedEvent a{};
        a.data1 = 3;
        set_packed_position(a, e.position);
        a.status = 14;
        at = put_packed(at, a);
        const uint8_t bytes[20] = {2, 0, 99, 0, 0, 0, 0, 0, 0x0F, 3, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
        for (int k = 0; k < 4; ++k) {
            PackedEvent d{};
            auto* b = reinterpret_cast<uint8_t*>(&d);
            b[0] = kContinuationMark;
            std::memcpy(b + 1, bytes + 5 * k, 5);
            at = put_packed(at, d);
        }
    }
    PackedEvent end{};
    set_end_record(end);
    put_packed(at, end);
    parts_[0].data = first;
    play_from(0, 600);
    expect_played(notes(), expected_notes(specs, 0, 100000), "with attribute records");
    for (const Sent& s : sent_words())
        EXPECT_GE(s.status, 0x80) << "only MIDI goes out";
}

TEST_F(PlaybackTest, AMutedPartSendsItsPendingNoteOffsButNothingNew)
{
    build({{0, 0, {{0, 0x90, 60, 100, 768}, {192, 0xB0, 7, 90}, {384, 0x90, 62, 100, 96}}}});
    TM(3, 0);
    run_ms(2);
    sent_words().clear();
    TM(2);
    run_ms(100);   // the first note sounds
    parts_[0].flags |= kRecordTrackMuted;
    run_ms(1200);
    TM(1);
    const auto n = notes();
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0].status, 0x90);
    EXPECT_EQ(n[0].data1, 60);
    EXPECT_EQ(n[1].status, 0x80);
    EXPECT_EQ(n[1].data1, 60);
    for (const Sent& w : sent_words()) EXPECT_NE(w.status, 0xB0) << int(w.data1) << " " << int(w.data2) << " at " << w.position;
}

TEST_F(PlaybackTest, AStopEventAsksTheTransportToStopAndLocate)
{
    uint16_t word = 0;
    bind_request_cells(&word, nullptr);
    build({{0, 0, {{0, 0x90, 60, 100, 48}, {300, kStatusStopRequest, 0, 0}}}});
    play_from(0, 800);
    EXPECT_NE(word & kRequestStopAndLocate, 0);
    EXPECT_GE(live_transport_block().locateAfterStop, 290);
    bind_request_cells(nullptr, nullptr);
}

TEST_F(PlaybackTest, ARightLocatorSetWhileTheLeftMovedIsTakenAtTheNextLocate)
{
    build({{0, 0, {{0, 0x90, 60, 100, 48}}}});
    live_transport_block().left = 0;
    live_transport_block().right = 1536;
    live_transport_block().modeFlags = kModeCycle | kModeLeftMoved;
    transport_state.pendingRight = 3072;
    TM(3, 0);
    EXPECT_EQ(live_transport_block().right, 3072);
    EXPECT_EQ(live_transport_block().modeFlags & kModeLeftMoved, 0);
    reset_transport_state();
}

TEST_F(PlaybackTest, ShortCyclesAreSwitchedOffAndTheHeardPositionFollowsTheDelay)
{
    live_transport_block().modeFlags = kModeCycle;
    TM(7, 1);
    apply_locators(0, 200);   // shorter than a quarter
    EXPECT_EQ(live_transport_block().modeFlags & kModeCycle, 0);
    EXPECT_EQ(live_transport_block().right, 200);

    glbtm->prerollMs = 50;   // 38 ticks at 120 bpm
    EXPECT_EQ(heard_position(500, nullptr), 500);   // stopped: no delay
    build({{0, 0, {{0, 0x90, 60, 100, 48}}}});
    TM(2);
    run_ms(50);
    EXPECT_EQ(heard_position(500, nullptr), 462);
    const PlayRange range{400, 800, 100};
    EXPECT_EQ(heard_position(420, &range), 800 - (400 - 382));
    TM(1);
    glbtm->prerollMs = 0;
}

TEST_F(PlaybackTest, ADenseSongPlaysOnUnderTheDefaultPrerollAndItsMeterLightsLate)
{
    // 64 tracks of a note every 20 ms: under a 500 ms MIDI delay the meter lights of half a
    // second of notes wait at once, and the notes must still find their output nodes.
    std::vector<TrackSpec> specs;
    for (int t = 0; t < 64; ++t) {
        std::vector<Ev> events;
        for (int i = 0; i < 150; ++i)
            events.push_back({int32_t(i * 768 / 50), uint8_t(0x90 | (t & 15)), uint8_t(36 + (i + t) % 48), 100, 24});
        specs.push_back({int16_t(t), int8_t(t & 15), events});
    }
    build(specs);
    for (const int32_t preroll : {0, 500}) {
        glbtm->prerollMs = preroll;
        play_from(0, 2000);
        int noteOns = 0, noteOffs = 0;
        for (const Sent& s : notes())
            if (s.ms - start_ms_ < 1990) ++(s.data2 != 0 ? noteOns : noteOffs);
        EXPECT_EQ(noteOns, 64 * 100) << preroll;   // notes at 0, 20, .. 1980 ms
        EXPECT_GE(noteOffs, 64 * 98) << preroll;   // offs 31 ms later: the 99th falls at 1991 ms, on the cut
        EXPECT_EQ(out_of_memory.load(), 0) << preroll;
        run_ms(600);   // the last lights go on
    }

    // One note's light waits for the delay; a stop lights what still waits.
    build({{3, 0, {{0, 0x90, 60, 100, 48}}}});
    for (const bool stop : {false, true}) {
        activity_meter[3] = 0;
        TM(3, 0);
        run_ms(2);
        TM(2);
        run_ms(100);
        EXPECT_EQ(activity_meter[3].load(), 0) << stop;
        if (stop) TM(1);
        run_ms(stop ? 5 : 450);
        EXPECT_EQ(activity_meter[3].load(), (100 / 8) | 1) << stop;
        TM(1);
        run_ms(5);
    }
    glbtm->prerollMs = 0;
}

// The same songs through the real path: the output rings, KELDM32 and the in-process devices.
class DevicePlaybackTest : public PlaybackTest {
protected:
    void SetUp() override
    {
        PlaybackTest::SetUp();
        midi_send_function.store(reinterpret_cast<SendPackedFn>(reinterpret_cast<void (**)()>(IOM(25))[0]));
        open_devices(2);
        port_ = port_of_device(1);
    }
};

// The messages a song's events become at the device, from `from` on, at their ms through the
// tempo (one change at `change`); with a cycle [left, right) the passes repeat from left.
struct SongTiming {
    int32_t from = 0;
    int32_t change = 1 << 30;
    int32_t tempo2 = 120000;
    int32_t left = 0, right = 0;   // no cycle when equal
    int passes = 1;
};
std::vector<HeardMessage> expected_arrivals(const std::vector<Ev>& events, const SongTiming& t, double untilMs)
{
    std::vector<HeardMessage> out;
    const bool cycle = t.right > t.left;
    const double pass = cycle ? ms_between(t.left, t.right, t.change, t.tempo2) : 0;
    auto at = [&](int k, int32_t p) {
        return k == 0 ? ms_between(t.from, p, t.change, t.tempo2)
                      : ms_between(t.from, t.right, t.change, t.tempo2) + (k - 1) * pass + ms_between(t.left, p, t.change, t.tempo2);
    };
    for (int k = 0; k < (cycle ? t.passes : 1); ++k) {
        for (const Ev& e : events) {
            auto add = [&](std::vector<uint8_t> bytes, int32_t p) {
                const double ms = at(k, p);
                if (ms < untilMs) out.push_back({std::move(bytes), ms});
            };
            const bool note = e.status >= 0x90 && e.status <= 0x9F;
            if (k == 0 && note && e.position < t.from && t.from < e.position + e.length) {
                // held at the locate: the chase restarts it with what is left of it
                add({e.status, e.data1, e.data2}, t.from);
                add({uint8_t(0x80 | (e.status & 0x0F)), e.data1, e.release},
                    t.from + std::max(e.position + e.length - 2 - t.from, 2));
                continue;
            }
            if (e.position < (k == 0 ? t.from : t.left) || (cycle && e.position >= t.right)) continue;
            if (e.status >= 0x90 && e.status <= 0x9F) {
                add({e.status, e.data1, e.data2}, e.position);
                add({uint8_t(0x80 | (e.status & 0x0F)), e.data1, e.release}, e.position + e.length - 2);
            } else if (e.status >= 0xC0 && e.status <= 0xDF) {
                add({e.status, e.data1}, e.position);
            } else {
                add({e.status, e.data1, e.data2}, e.position);
            }
        }
    }
    return out;
}

TEST_F(DevicePlaybackTest, SongsArriveAtTheDeviceAtTheirTimesThroughTheTempoMap)
{
    std::vector<Ev> melody, channels;
    for (int i = 0; i < 16; ++i) melody.push_back({i * 96, 0x93, uint8_t(60 + i), uint8_t(70 + i), 80, uint8_t(i)});
    for (int i = 0; i < 12; ++i) channels.push_back({i * 128, uint8_t(0x90 | (i % 3 == 2 ? 9 : i % 3)), uint8_t(40 + i), 100, 60, 0});
    channels.push_back({200, 0xB2, 7, 90});
    channels.push_back({200, 0xC2, 5, 0});
    channels.push_back({640, 0xE1, 0, 80});
    std::stable_sort(channels.begin(), channels.end(), [](const Ev& a, const Ev& b) { return a.position < b.position; });
    std::vector<Ev> loop{{0, 0x90, 60, 100, 48}, {192, 0x91, 62, 90, 48}, {384, 0xB0, 10, 30}, {576, 0x92, 64, 80, 48}};
    struct Case {
        const char* name;
        int8_t channel;   // the track's; -1 each event's own
        std::vector<Ev> events;
        SongTiming timing;
        uint32_t playMs, compareMs;
    };
    const Case cases[] = {
        {"one track", 3, melody, {}, 2400, 2300},
        {"several channels on one track", -1, channels, {}, 2400, 2300},
        {"a tempo change mid-bar", 3, melody, {0, 960, 60000}, 2800, 2700},
        {"from the middle, across the change", 3, melody, {500, 960, 60000}, 2300, 2200},
        {"a cycle", -1, loop, {0, 1 << 30, 120000, 0, 768, 4}, 3300, 3200},
    };
    for (const Case& c : cases) {
        build({{0, c.channel, c.events}});
        if (c.timing.right > c.timing.left) {
            live_transport_block().left = c.timing.left;
            live_transport_block().right = c.timing.right;
            TM(5, c.timing.left, c.timing.right);
            live_transport_block().modeFlags = kModeCycle;
            TM(7, 1);
        }
        TempoChange tempo(c.timing.change < (1 << 30) ? c.timing.change : 0x7FFFFF00);
        if (c.timing.change >= (1 << 30)) TM(26, 120000);
        plat::midi::test::clear_captured(0);
        plat::midi::test::clear_captured(1);
        play_from(c.timing.from, c.playMs);
        EXPECT_EQ(plat::midi::test::captured_count(0), 0u) << c.name;   // nothing on the other device
        expect_arrivals(arrived(1, start_ms_, start_ms_ + c.compareMs),
                        expected_arrivals(c.events, c.timing, c.compareMs), 6.0, c.name);
        TM(7, 0);
        live_transport_block().modeFlags = 0;
        run_ms(5);
    }
}

class FillTest : public SongMemoryTest {};

TEST_F(FillTest, ALoopingPartWithTwoLoopsPlaysTwiceAndIsThenExhausted)
{
    TrackRecord track = make_track(0);
    TrackRecord part = make_part(track, 0, 384, pack({{0, 0x90, 60, 100, 48}, {192, 0x90, 62, 100, 48}}));
    PlayEvent spawn{};
    spawn.kind = kKindMidiPart;
    spawn.object = &part;
    spawn.position = 0;
    spawn.end = 384;
    spawn.eventFlags = kEventLoops;
    spawn.spare = 2;
    TrackPlayer* p = create_player(current_main_head(), &spawn);
    ASSERT_NE(p, nullptr);
    p->flags |= kPlayerFilling;
    fill_player(p, 5000);
    int ons = 0;
    for (OutputNode* n = p->pending; n != nullptr; n = n->next) ons += (n->word & 0xF0) == 0x90;
    EXPECT_EQ(ons, 4);
    EXPECT_NE(p->flags & kPlayerExhausted, 0);
    // An exhausted player with nothing pending is taken out at the next fill.
    p->pending = nullptr;
    p->flags |= kPlayerIdle;
    EXPECT_EQ(fill_player(p, 5000), 0);
}

TEST_F(FillTest, AnAbsoluteNoteIsNotQueuedWithoutANodeForItsNoteOff)
{
    // Song memory does not grow inside a timer task: all output nodes are taken but one.
    const auto in_task = song_link.in_timer_task;
    song_link.in_timer_task = [] { return true; };
    std::vector<OutputNode*> taken;
    for (OutputNode* n; (n = alloc_output_node()) != nullptr;) taken.push_back(n);
    out_of_memory = 0;
    ASSERT_FALSE(taken.empty());
    free_output_node(taken.back());
    taken.pop_back();
    TrackPlayer player{};
    player.flags = kPlayerAbsolute;
    PlayEvent note{};
    note.status = 0x90;
    note.data1 = 60;
    note.data2 = 100;
    note.position = 10;
    note.length = 96;
    note.end = note.position + note.length;
    const int32_t spare = pool_spare_records(output_node_pool);
    EXPECT_EQ(queue_absolute_event(&player, &note), 0);
    EXPECT_EQ(player.pending, nullptr) << "no note-on without its note-off";
    EXPECT_EQ(pool_spare_records(output_node_pool), spare) << "the node the note took is free again";
    out_of_memory = 0;
    for (OutputNode* n : taken) free_output_node(n);
    song_link.in_timer_task = in_task;
}

TEST_F(FillTest, AbsoluteSystemExclusiveGoesOutInTheModeOfItsSendFlags)
{
    static PackedEvent chain[1]{};
    TrackPlayer player{};
    player.flags = kPlayerAbsolute;
    for (const bool atOnce : {true, false}) {
        PlayEvent ev{};
        ev.status = 0xF0;
        ev.port = 0x12;
        ev.position = atOnce ? 10 : 20;
        ev.object = chain;
        ev.eventFlags = atOnce ? kEventAbsolute : 0;
        ASSERT_EQ(queue_absolute_event(&player, &ev), 1);
    }
    const BlockCatcher blocks;
    output_absolute_events(&player, 20);
    ASSERT_EQ(caught_blocks().size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(caught_blocks()[i].port, 0x12) << i;
        EXPECT_EQ(caught_blocks()[i].generator, next_linked_sysex_byte) << i;
    }
    EXPECT_EQ(caught_blocks()[0].mode, kSysexAtOnce);
    EXPECT_EQ(caught_blocks()[1].mode, kSysexScheduled);
}

TEST_F(FillTest, LengthsAreCompressedOrShortened)
{
    TrackRecord track = make_track(0);
    TrackRecord part = make_part(track, 0, 1536, nullptr);
    TrackPlayer player{};
    player.part = &part;
    player.kind = kKindMidiPart;
    struct Case {
        uint8_t comp;
        int32_t in, out;
    };
    for (const Case c : {Case{1, 96, 25}, Case{0, 96, 94}, Case{0, 2, 2}, Case{7, 40000, 0xFFFF}}) {
        part.length_comp = c.comp;
        PlayEvent ev{};
        ev.status = 0x90;
        ev.data1 = 60;
        ev.data2 = 100;
        ev.length = c.in;
        ev.position = 10;
        EXPECT_EQ(transform_event(&ev, &player), 1);
        EXPECT_EQ(ev.length, c.out) << int(c.comp) << " " << c.in;
        EXPECT_EQ(ev.end, 10 + c.out);
    }
    // A muted part is not sounded; other statuses of the low range are dropped.
    part.flags = kRecordMuted;
    PlayEvent ev{};
    ev.status = 0x90;
    EXPECT_EQ(transform_event(&ev, &player), 0);
    part.flags = 0;
    ev.status = 0x05;
    EXPECT_EQ(transform_event(&ev, &player), 0);
}

// The one test on the real clock: two seconds through the extension's timer.
class RealClockSmoke : public SongMemoryTest {};

TEST_F(RealClockSmoke, TwoSecondsArriveInOrderAndEvenlySpaced)
{
    play_options = kDefaultPlayOptions;
    ASSERT_EQ(start_sequencer(), 1);
    sent_words().clear();
    midi_send_function.store(capture_send);
    Arrangement a;
    TrackRecord track = make_track(0);
    std::vector<Ev> ev;
    for (int i = 0; i < 20; ++i) ev.push_back({i * 96, 0x90, uint8_t(40 + i), 100, 48});
    TrackRecord part = make_part(track, 0, 100000, pack(ev));
    a.link({&track, &part});
    arrangement_table.heads[0] = &a.head;
    current_arrangement = 0;
    TM(27, 0);
    TM(26, 120000);
    TM(3, 0);
    TM(2);
    plat::sleep_ms(2000);
    TM(1);
    plat::sleep_ms(20);
    current_arrangement = -1;
    arrangement_table.heads[0] = nullptr;
    stop_sequencer();
    keldm::shutdown();

    std::vector<Sent> ons;
    for (const Sent& s : sent_words())
        if (s.status == 0x90) ons.push_back(s);
    ASSERT_GE(ons.size(), 14u);   // 8 a second
    // A loaded machine may deliver some notes late, but the order holds and the tempo does
    // not drift: the least-squares slope of the times is the beat's 125 ms, and each note
    // stays near its place on that grid.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double n = double(ons.size());
    for (size_t i = 0; i < ons.size(); ++i) {
        const double x = double(i), y = double(ons[i].ms);
        sx += x, sy += y, sxx += x * x, sxy += x * y;
        if (i == 0) continue;
        EXPECT_EQ(ons[i].data1, ons[i - 1].data1 + 1) << i;
        EXPECT_GE(ons[i].ms, ons[i - 1].ms) << i;
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    EXPECT_NEAR(slope, 125.0, 8.0);
    std::vector<double> offset;
    for (size_t i = 0; i < ons.size(); ++i) offset.push_back(double(ons[i].ms) - 125.0 * double(i));
    const double earliest = *std::min_element(offset.begin(), offset.end());
    for (size_t i = 0; i < ons.size(); ++i) EXPECT_LE(offset[i] - earliest, 300.0) << i;
}

TEST(Transform, TrackSettingsShapeTheMessage)
{
    TrackRecord part{};
    struct Case {
        int8_t transpose, shift;
        uint8_t velocityComp;
        uint8_t in1, in2, out1, out2;
    };
    const Case cases[] = {
        {0, 0, 0, 60, 100, 60, 100},     {12, 0, 0, 60, 100, 72, 100},  {-61, 0, 0, 60, 100, 127, 100},
        {0, -10, 0, 60, 10, 60, 1},      {0, 40, 0, 60, 100, 60, 127},  {0, 0, 7, 60, 100, 60, 127},
        {0, 0, 1, 60, 100, 60, 26},      {0, 5, 2, 60, 0, 60, 0},
    };
    for (const Case& c : cases) {
        part.transpose = c.transpose;
        part.velocity_shift = c.shift;
        part.velocity_comp = c.velocityComp;
        uint8_t m[4] = {0x90, c.in1, c.in2, 0};
        apply_transpose_velocity(m, &part);
        EXPECT_EQ(m[1], c.out1) << int(c.transpose);
        EXPECT_EQ(m[2], c.out2) << int(c.shift) << " " << int(c.velocityComp);
    }
    EXPECT_EQ(compress_value(96, 1), 25);
    EXPECT_EQ(compress_value(96, 4), 109);
    EXPECT_EQ(compress_value(96, 0), 96);
}

TEST(Transform, TheDrumMapPicksNotePortAndChannel)
{
    // three tables of 128 entries (note, port, channel, unused); the part's map number 1
    static uint8_t table[3 * 512] = {};
    table[512 + 36 * 4 + 0] = 40;
    table[512 + 36 * 4 + 1] = 0x23;
    table[512 + 36 * 4 + 2] = 9;
    table[512 + 100 * 4 + 0] = 41;
    drum_map_table = table;
    TrackRecord part{};
    part.pan = 1;
    part.channel = -1;
    uint8_t m[4] = {0x90, 36, 100, 0x01};
    EXPECT_EQ(apply_drum_map(m, &part), 0);
    EXPECT_EQ(m[0], 0x99);
    EXPECT_EQ(m[1], 40);
    EXPECT_EQ(m[3], 0x23);
    part.channel = 2;
    m[0] = 0x90;
    m[1] = 36;
    apply_drum_map(m, &part);
    EXPECT_EQ(m[0], 0x92);
    m[1] = 100;
    apply_drum_map(m, &part);
    EXPECT_EQ(m[1], 41) << "a note above 63 has its own entry of the table";
    part.pan = 7;   // no such table: the message stays as it was
    m[1] = 36;
    apply_drum_map(m, &part);
    EXPECT_EQ(m[1], 36);
    drum_map_table = nullptr;
}

TEST(MidiDelay, TicksFollowThePrerollAndTheTempo)
{
    TmTimeRecord record{};
    TmTimeRecord* saved = glbtm;
    glbtm = &record;
    record.tempo = 120000;
    record.prerollMs = 50;
    EXPECT_EQ(latency_ticks_now(), 38);
    record.prerollMs = 0;
    EXPECT_EQ(latency_ticks_now(), 0);
    // No audio system: the preroll stays as it is.
    audio_timing = {0, 0};
    record.prerollMs = 77;
    EXPECT_EQ(update_midi_delay(), 0);
    EXPECT_EQ(record.prerollMs, 77);
    audio_timing = {44100, 441};   // 10 ms
    EXPECT_EQ(update_midi_delay(), 50);
    audio_timing = {44100, 4410};  // 100 ms
    EXPECT_EQ(update_midi_delay(), 140);
    EXPECT_EQ(record.prerollMs, 140);
    audio_timing = {0, 0};
    glbtm = saved;
}

}  // namespace
