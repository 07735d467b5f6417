// Song edits while the song plays, heard at the in-process device: parts muted, unmuted,
// moved and deleted and tracks muted take effect at once, and every note that sounded ends.

#include <map>
#include <utility>

#include "sequencer/chase.h"
#include "sequencer/engine_steps.h"
#include "sequencer/live_edits.h"
#include "sequencer/locate_cycle.h"
#include "sequencer/midi_output.h"
#include "sequencer/player_kinds.h"
#include "sequencer/playback.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/tests/sequencer_fixture.h"
#include "sequencer/transport.h"
#include "shell/start/shell_state.h"
#include "song/model/event_block.h"
#include "song/model/arrangement_link.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/group_parts.h"
#include "song/model/parts.h"
#include "song/model/records.h"

namespace live_edits_test {

using namespace seq_test;

// ms at 120 bpm (768 ticks a second) of a tick distance.
double ms_of(int32_t ticks) { return ticks * 1000.0 / 768.0; }

// Plays real song data through the sequencer and judges it by what device 1 captured. A test
// builds tracks and parts in arrangement 0, starts the song with start_at, edits while it plays
// and then reads heard(), whose times count from the start. The settings changed here are global,
// so TearDown must put back what the next test relies on.
class LiveEditTest : public StartedTest {
protected:
    void SetUp() override
    {
        StartedTest::SetUp();
        // The result of IOM(25) is read as the address of a table of function pointers, and its
        // first entry becomes the send function.
        midi_send_function.store(reinterpret_cast<SendPackedFn>(reinterpret_cast<void (**)()>(IOM(25))[0]));
        open_devices(2);
        // Looked up after the devices are open. The tracks must send to this port, because heard()
        // reads device 1 and nothing else.
        port_ = port_of_device(1);
        play_options = kDefaultPlayOptions;
        // With no preroll, song tick 0 falls at start_ms_, so ms_of of a tick can be compared
        // directly with a heard time.
        glbtm->prerollMs = 0;
        TM(26, 120000);
        chase_on_locate = 1;
        ASSERT_EQ(create_arrangement(0), 1);
        current_arrangement = 0;
    }
    void TearDown() override
    {
        // The song stops and gets 5 ms to finish before the arrangement goes, so that no player is
        // still reading its records.
        TM(1);
        run_ms(5);
        // The slot tests switch cycle mode on in this shared block; left on, it would carry over
        // into the next test.
        live_transport_block().modeFlags = 0;
        delete_arrangement(0);
        current_arrangement = -1;
        StartedTest::TearDown();
    }
    // Builds the track from a copy of track_template, so the template itself stays unchanged.
    // Tests name tracks by index from 0, so the first track added is track 0 for add_part.
    TrackRecord* add_track(int8_t channel)
    {
        TrackRecord source = track_template;
        source.track_class = kTrackClassMidi;
        source.channel = channel;
        source.port = port_;
        clear_settings(source);
        return new_track(&source, 0, static_cast<int16_t>(count_tracks(0) + 1));
    }
    // Makes a part by copying its track's whole record, which carries the channel, port and class
    // over, and then replaces what belongs to the part alone. The track must exist already,
    // because the record is copied without a null check.
    TrackRecord* add_part(int16_t track, int32_t start, int32_t length, const std::vector<Ev>& events)
    {
        TrackRecord* t = get_track(track, 0);
        TrackRecord* p = alloc_track();
        *p = *t;
        // The copied pointers still name the track's neighbours and extensions. They are cleared
        // before linking, or the part would share them with the track.
        p->next = p->prev = p->part_back = p->part_next = nullptr;
        p->extensions = nullptr;
        p->start = start;
        p->length = length;
        p->data = pack(events);
        p->last_block = block_of_payload(p->data);
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // be used in a function that returns a pointer.
        EXPECT_EQ(set_part_track(p, 0, track, start), 1);
        renumber_tracks(0);
        return p;
    }
    // Starts the song at `from` and plays for ms.
    void start_at(int32_t from, uint32_t ms)
    {
        // The order matters: the locate may send messages of its own, so the capture is emptied
        // after it, and the start time is read just before the song starts.
        TM(3, from);
        run_ms(2);
        plat::midi::test::clear_captured(1);
        start_ms_ = plat::clock_ms();
        TM(2);
        run_ms(ms);
    }
    std::vector<HeardMessage> heard() const { return arrived(1, start_ms_); }
    uint8_t port_ = 0;
    uint32_t start_ms_ = 0;
};

// In MIDI a note-on with velocity 0 is a note-off, so 93 3C 00 counts for is_off and not here. The
// size is tested before the third byte is read.
bool is_on(const HeardMessage& m) { return (m.bytes[0] & 0xF0) == 0x90 && m.bytes.size() > 2 && m.bytes[2] != 0; }
bool is_off(const HeardMessage& m)
{
    return (m.bytes[0] & 0xF0) == 0x80 || ((m.bytes[0] & 0xF0) == 0x90 && m.bytes.size() > 2 && m.bytes[2] == 0);
}

// Every note-on is ended by a later note-off of its channel and key.
void expect_no_hung_note(const std::vector<HeardMessage>& got, const char* name)
{
    // Counts instead of a flag, so two overlapping notes of one key need two note-offs. A note-off
    // that comes first takes the count to -1, which the last loop reports as well.
    std::map<std::pair<int, int>, int> sounding;
    for (const HeardMessage& m : got) {
        const std::pair<int, int> key{m.bytes[0] & 0x0F, m.bytes[1]};
        if (is_on(m)) ++sounding[key];
        if (is_off(m)) {
            EXPECT_GT(sounding[key], 0) << name << ": a note-off without its note at " << m.ms;
            --sounding[key];
        }
    }
    for (const auto& [key, count] : sounding) EXPECT_EQ(count, 0) << name << ": key " << key.second << " hangs";
}

std::vector<double> note_on_times(const std::vector<HeardMessage>& got, uint8_t key)
{
    std::vector<double> out;
    for (const HeardMessage& m : got)
        if (is_on(m) && m.bytes[1] == key) out.push_back(m.ms);
    return out;
}
// Gives the first note-off of the key, or -1 if there is none. The -1 fails the tests that also
// check a lower bound, such as the moment of the mute.
double note_off_time(const std::vector<HeardMessage>& got, uint8_t key)
{
    for (const HeardMessage& m : got)
        if (is_off(m) && m.bytes[1] == key) return m.ms;
    return -1;
}

// A long note (key 40, ticks 0-1534) and short notes (key 60) every 192 ticks.
constexpr int32_t kLongNote = 1534;
std::vector<Ev> long_and_short()
{
    // Both kinds start at tick 0, and the stable sort keeps the long note ahead of the short one
    // there. The last short note starts at 15 * 192 = 2880 and ends at 2976, inside the 3072 ticks
    // the tests give the part.
    std::vector<Ev> ev{{0, 0x90, 40, 100, kLongNote}};
    for (int i = 0; i < 16; ++i) ev.push_back({i * 192, 0x90, 60, 90, 96});
    std::stable_sort(ev.begin(), ev.end(), [](const Ev& a, const Ev& b) { return a.position < b.position; });
    return ev;
}

TEST_F(LiveEditTest, AMutedPartFallsSilentAtOnceAndItsSoundingNoteEnds)
{
    add_track(3);
    TrackRecord* part = add_part(0, 0, 3072, long_and_short());
    // 500 ms is tick 384, so the long note is sounding when the mute comes.
    start_at(0, 500);
    part->flags |= kRecordMuted;
    stop_part_playback(part);
    const double muteMs = plat::clock_ms() - start_ms_;
    // Runs on to 2500 ms, past the long note's own end at about 1995 ms, so a note-off that was
    // merely left in the queue is still captured.
    run_ms(2000);
    const auto got = heard();
    expect_no_hung_note(got, "muted part");
    // What was prepared before the mute may still start; nothing after the next fill step.
    for (double t : note_on_times(got, 60)) EXPECT_LT(t, muteMs + ms_of(2 * kWindowTicks) + 10) << "a note after the mute";
    // The short notes at ticks 0, 192 and 384 fall at 0, 250 and 500 ms, so three were due by the
    // time of the mute.
    EXPECT_GE(note_on_times(got, 60).size(), 3u);
    // The note-off already queued goes out: brought forward when the player is taken out, at
    // the latest at its time.
    const double longOff = note_off_time(got, 40);
    EXPECT_GT(longOff, muteMs - 1);
    // The long note is expected to end at tick 1532, two ticks short of its length: 1532 * 1000 /
    // 768 is about 1995 ms, with 6 ms of tolerance.
    EXPECT_LT(longOff, ms_of(kLongNote - 2) + 6);
    EXPECT_EQ(part_has_player(part), 0);
    EXPECT_EQ(find_part_player(current_main_head()->next, part), nullptr);
}

TEST_F(LiveEditTest, AnUnmutedPartChasesIntoItsHeldNoteAndPlaysOn)
{
    add_track(3);
    TrackRecord* part = add_part(0, 0, 3072, long_and_short());
    part->flags |= kRecordMuted;
    start_at(0, 500);
    // The part was muted before the start, so not even a note-off may have reached the device.
    EXPECT_TRUE(heard().empty());
    part->flags = static_cast<uint8_t>(part->flags & ~kRecordMuted);
    restart_part_playback(part);
    const double unmuteMs = plat::clock_ms() - start_ms_;
    EXPECT_EQ(part_has_player(part), 1);
    // This reaches 2200 ms, past the held note's end at about 1995 ms, so both its restart and its
    // regular note-off are heard before the stop.
    run_ms(1700);
    // The part is still playing here. The song is stopped before the messages are read, or a note
    // caught halfway would count as hanging.
    TM(1);
    run_ms(5);
    const auto got = heard();
    expect_no_hung_note(got, "unmuted part");
    const auto held = note_on_times(got, 40);
    // The new player chases to the fill horizon: the held note restarts there.
    ASSERT_EQ(held.size(), 1u) << "the held note restarts with what is left of it";
    EXPECT_GE(held[0], unmuteMs - 1);
    EXPECT_LE(held[0], unmuteMs + ms_of(kPrepareWindow) + 6);
    EXPECT_NEAR(note_off_time(got, 40), ms_of(kLongNote - 2), 6);
    // The short notes from the next one after the fill horizon on, at their times.
    const auto shorts = note_on_times(got, 60);
    ASSERT_GE(shorts.size(), 3u);
    for (double t : shorts) {
        EXPECT_GT(t, unmuteMs - 1);
        // Rounds to the nearest multiple of 192 ticks, which is 250 ms. A note at 752 ms gives 3 *
        // 250 = 750 and is 2 ms off, within the tolerance.
        const double onGrid = std::round(t / ms_of(192)) * ms_of(192);
        EXPECT_NEAR(t, onGrid, 6) << "a short note off its time";
    }
}

TEST_F(LiveEditTest, APartMovedWhilePlayingIsHeardAtItsNewPlaceOnly)
{
    add_track(3);
    std::vector<Ev> ev;
    // Every note has its own key, 500 ms after the one before, so a heard key tells which event of
    // the part was played.
    for (int i = 0; i < 8; ++i) ev.push_back({i * 384, 0x90, uint8_t(60 + i), 90, 96});
    TrackRecord* part = add_part(0, 0, 3072, ev);
    start_at(0, 300);   // the first note has sounded
    ASSERT_EQ(move_part(part, 0, 0, 1536), 1);
    const double moveMs = plat::clock_ms() - start_ms_;
    // This reaches 3800 ms, about tick 2918. The moved part's first notes, at ticks 1536, 1920,
    // 2304 and 2688, fall at 2000, 2500, 3000 and 3500 ms.
    run_ms(3500);
    TM(1);
    run_ms(5);
    const auto got = heard();
    expect_no_hung_note(got, "moved part");
    std::vector<std::pair<uint8_t, double>> ons;
    for (const HeardMessage& m : got)
        if (is_on(m)) ons.push_back({m.bytes[1], m.ms});
    // One note from before the move and at least three from the new place.
    ASSERT_GE(ons.size(), 1u + 3u);
    EXPECT_EQ(ons[0].first, 60);
    EXPECT_NEAR(ons[0].second, 0, 6);
    // After the move: from 1536 on, the part's notes from its start again.
    size_t i = 1;
    while (i < ons.size() && ons[i].second < moveMs + ms_of(2 * kWindowTicks)) ++i;   // already prepared
    ASSERT_LT(i, ons.size());
    // Key and time must both fit: k = 1 is key 61 at tick 1920, or 2500 ms. A note still played
    // from the old place would break the sequence.
    for (uint8_t k = 0; i < ons.size(); ++i, ++k) {
        EXPECT_EQ(ons[i].first, 60 + k);
        EXPECT_NEAR(ons[i].second, ms_of(1536 + k * 384), 6);
    }
}

TEST_F(LiveEditTest, ADeletedPartStopsWithoutAHungNote)
{
    add_track(3);
    TrackRecord* part = add_part(0, 0, 3072, long_and_short());
    start_at(0, 600);
    // The record may be gone after this call, so the checks that follow use only what the device
    // heard and do not touch the part.
    ASSERT_EQ(delete_part(part, 0), 1);
    const double deleteMs = plat::clock_ms() - start_ms_;
    run_ms(1500);
    const auto got = heard();
    expect_no_hung_note(got, "deleted part");
    // Stricter than for a muted part, whose queued note-off may wait for its own time. Here an end
    // at the note's regular 1995 ms would fail, and the song runs to 2100 ms so that it would be
    // seen.
    EXPECT_LT(note_off_time(got, 40), deleteMs + ms_of(2 * kWindowTicks) + 10);
    for (double t : note_on_times(got, 60)) EXPECT_LT(t, deleteMs + ms_of(2 * kWindowTicks) + 10);
}

TEST_F(LiveEditTest, ATrackMuteSilencesNewNotesAtOnceAndLetsTheSoundingNoteEnd)
{
    add_track(3);
    add_part(0, 0, 3072, long_and_short());
    start_at(0, 500);
    set_track_mute(true, 0, 0);
    const double muteMs = plat::clock_ms() - start_ms_;
    run_ms(1000);
    set_track_mute(false, 0, 0);
    const double unmuteMs = plat::clock_ms() - start_ms_;
    run_ms(1000);
    TM(1);
    run_ms(5);
    const auto got = heard();
    expect_no_hung_note(got, "track mute");
    // The note began before the track mute at 500 ms and must keep its full length; a mute that
    // cut it would end it near 500 ms.
    EXPECT_NEAR(note_off_time(got, 40), ms_of(kLongNote - 2), 6) << "the sounding note ends at its time";
    int after = 0;
    for (double t : note_on_times(got, 60)) {
        // Unlike the part mute there is no allowance for notes already prepared: they must be
        // silent too. The 3 ms of margin cover the short note due at 500 ms, the very moment of
        // the mute.
        EXPECT_FALSE(t > muteMs + 3 && t < unmuteMs) << "a note while muted at " << t;
        if (t >= unmuteMs) ++after;
    }
    // The song plays from 1500 to 2500 ms after the unmute, with a short note due every 250 ms.
    EXPECT_GE(after, 3);
}

// With the clock stopped the players are made and filled at once, and removed at once.
TEST_F(LiveEditTest, PlayersAreMadeWhereTheHorizonLiesInsideAPart)
{
    add_track(3);
    TrackRecord* part = add_part(0, 0, 1000, {{0, 0x90, 60, 90, 96}, {990, 0x90, 62, 90, 8}});
    struct Case {
        int32_t position;   // the fill horizon lies a prepared window further
        bool made, pending;
    };
    // 834 and 836 sit on either side of the part's end at 1000. The first puts the horizon past
    // the note at 990 but still inside the part, the second no longer inside. At 340 the horizon
    // is well short of 990, so nothing is pending. These positions depend on kPrepareWindow and
    // must move with it.
    for (const Case c : {Case{340, true, false}, Case{834, true, true}, Case{836, false, false}, Case{1040, false, false}}) {
        TM(3, c.position);
        run_ms(2);
        // Clears whatever the locate has already made, so that a player found later comes from
        // rebuild_players.
        remove_players_of_part(part);
        ASSERT_EQ(find_part_player(current_main_head()->next, part), nullptr) << "stopped: unlinked at once";
        const int32_t h = fill_horizon();
        ASSERT_EQ(h, c.position + kPrepareWindow);
        // Returns 1 even in the cases where no player is made, so the result does not tell whether
        // one exists.
        EXPECT_EQ(rebuild_players(), 1);
        EXPECT_EQ(part_has_player(part), c.made ? 1 : 0) << h;
        if (c.made) {
            TrackPlayer* p = find_part_player(current_main_head()->next, part);
            ASSERT_NE(p, nullptr);
            // Filled up to the horizon at once: the note at 990 is queued when it lies before it.
            ASSERT_EQ(p->pending != nullptr, c.pending) << h;
            // The key number is the second byte of the packed word, bits 8 to 15.
            if (c.pending) { EXPECT_EQ(uint8_t(p->pending->word >> 8), 62); }
        }
    }
}

TEST_F(LiveEditTest, AnAuditionedPartStartsAtTheNextBarLine)
{
    add_track(3);
    TrackRecord* part = add_part(0, 0, 768, {{0, 0x90, 60, 90, 96}});
    TM(3, 0);
    run_ms(2);
    remove_players_of_part(part);
    set_fill_horizon(900);   // H + 100 = 1000, in bar 0 of 4/4
    audition_part_ahead(part);
    TrackPlayer* p = find_part_player(current_main_head()->next, part);
    ASSERT_NE(p, nullptr);
    // A 4/4 bar is 4 * 384 = 1536 ticks, so the first bar line after tick 1000 is 1536. The
    // player's base is that line and not the part's own start at 0.
    EXPECT_EQ(p->base, 1536);
    EXPECT_EQ(part->flags69 & 0x02, 0);
}

// A group part whose one member sits in it twice (at 0 and at 768).
TEST_F(LiveEditTest, RemovingAMemberThatItsGroupPlayerReadsNextMakesItSkipThatEntry)
{
    add_track(3);
    add_track(4);
    // The member's own place at 4000 is far beyond the position used here, so what plays it at
    // tick 100 is its entry in the group.
    TrackRecord* member = add_part(0, 4000, 600, {{0, 0x90, 60, 90, 96}, {300, 0x90, 62, 90, 96}});
    const int16_t g = alloc_group(0);
    ASSERT_GE(g, 0);
    GroupNode* first = append_group_member(g, member, 0);
    GroupNode* second = append_group_member(g, member, 768);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(create_group_part(0, g, 0, 1, false), 1);
    TrackRecord* group = nullptr;
    // create_group_part returns a result code and not the record, so the new part is found by its
    // group number.
    for_each_arrangement_part(0, [&](TrackRecord* p) {
        if (is_group_record(p) && p->group == g) group = p;
    });
    ASSERT_NE(group, nullptr);
    TM(3, 100);
    run_ms(2);
    TrackPlayer* groupPlayer = find_part_player(current_main_head()->next, group);
    ASSERT_NE(groupPlayer, nullptr);
    // At tick 100 the horizon is past the entry at 0 but short of the one at 768.
    ASSERT_EQ(groupPlayer->readPos, second) << "the member's second entry is read next";
    EXPECT_EQ(has_no_live_player(member, group), 0);
    ASSERT_EQ(remove_players_of_part(member), 1);
    // The skipped entry was the last of the group, so the read position lands on the list's tail
    // node and not on null.
    EXPECT_EQ(groupPlayer->readPos, &group_tails[g]);
    EXPECT_EQ(has_no_live_player(member, group), 1);
    // A member entry that leaves its group moves the group player's positions on.
    groupPlayer->readPos = groupPlayer->dataStart = first;
    EXPECT_EQ(unlink_group_entry(first), 1);
    EXPECT_EQ(groupPlayer->readPos, second);
    EXPECT_EQ(groupPlayer->dataStart, second);
    // The group player goes with its members.
    EXPECT_EQ(part_has_player(group), 1);
    // Removing the member's players above left the group's own player in place, so it is taken out
    // with a call of its own.
    ASSERT_EQ(remove_group_player(group), 1);
    EXPECT_EQ(part_has_player(group), 0);
    EXPECT_EQ(find_part_player(current_main_head()->next, group), nullptr);
}

// Adds an edit slot that holds a whole track with five notes, 200 ticks apart and 50 long. The key
// follows from the position as 60 + position / 200, so the note at 600 is key 63.
class SlotPlayerTest : public LiveEditTest {
protected:
    void SetUp() override
    {
        LiveEditTest::SetUp();
        int16_t slot = 0;
        ASSERT_NE(alloc_edit_slot(&slot), nullptr);
        slot_ = slot;
        get_edit_list(slot_)->part = add_track(5);   // the slot holds a whole track
        EventNode* tail = get_list_tail(slot_);
        for (int32_t p : {0, 200, 400, 600, 800}) {
            EventNode* n = new_event_node();
            *n = EventNode{};
            n->position = p;
            n->status = 0x90;
            n->data1 = static_cast<uint8_t>(60 + p / 200);
            n->data2 = 90;
            n->length = 50;
            n->flags = kNodeHasLength;
            n->part = get_edit_list(slot_)->part;
            // Inserting in rising order before the tail keeps the list sorted by position.
            insert_node_before(tail, n);
        }
    }
    void TearDown() override
    {
        TM(1);
        run_ms(5);
        slot_play_range_mask = 0;
        // Freed after the stop and before the base class deletes the arrangement, because the slot
        // still points at a track in it.
        free_edit_slot(slot_);
        LiveEditTest::TearDown();
    }
    EventNode* node_at(int32_t position)
    {
        // The tail is the node without a successor; the loop stops on it, so it is never returned
        // as a match. A position without an event gives null.
        for (EventNode* n = get_edit_list(slot_)->next; n->next != nullptr; n = n->next)
            if (n->position == position) return n;
        return nullptr;
    }
    int16_t slot_ = -1;
};

TEST_F(SlotPlayerTest, AnEventDeletedUnderTheSlotPlayerMovesItsReadPositionAndLeavesItsLinks)
{
    TM(3, 300);
    run_ms(2);
    TrackPlayer* p = slot_track_player(slot_);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(edit_slot_table.slots[slot_]->player, p);
    // From 300 the prepared window reaches past the note at 400 but not to 600, so 600 is the next
    // to be read.
    EXPECT_EQ(p->readPos, node_at(600)) << "filled up to the prepared window";
    TrackPlayer* next = p->next;
    TrackPlayer* prev = p->prev;
    delete_played_event(node_at(600), slot_);
    // A read position left on 600 would point at a deleted node. The player's own list links are
    // compared as well, since an event and a player both have next and prev.
    EXPECT_EQ(p->readPos, node_at(800));
    EXPECT_EQ(p->next, next);
    EXPECT_EQ(p->prev, prev);
}

TEST_F(SlotPlayerTest, SlotPlayersAreMutedRestartedAndReseeked)
{
    TM(3, 300);
    run_ms(2);
    TrackPlayer* p = slot_track_player(slot_);
    ASSERT_NE(p, nullptr);
    mute_slot_player(slot_);
    EXPECT_NE(p->flags & kPlayerMuted, 0);
    unmute_slot_player(slot_);
    EXPECT_EQ(p->flags & kPlayerMuted, 0);

    // A slot not in use: nothing changes, the chase switch included.
    const int16_t unused = static_cast<int16_t>(slot_ + 1);
    mute_slot_player(unused);
    // Set to a known value first, so that a restart which changes the switch and returns early
    // would be noticed.
    chase_on_locate = 1;
    restart_slot_player(unused);
    EXPECT_EQ(chase_on_locate.load(), 1);

    // Restarted with the clock stopped: from the song position, unmuted, filled to the horizon.
    mute_slot_player(slot_);
    // Null marks the position as stale; finding the node at 600 afterwards proves that the restart
    // looked it up again.
    p->readPos = nullptr;
    restart_slot_player(slot_);
    EXPECT_EQ(p->flags & (kPlayerMuted | kPlayerFilling), 0);
    EXPECT_EQ(p->readPos, node_at(600));
    EXPECT_EQ(chase_on_locate.load(), 1);

    // The loop start: the play range's start, or the left locator's with cycle on; else kept.
    p->cycleReadPos = nullptr;
    // With neither cycle mode nor a play range the given 350 is ignored, and the null put in above
    // stays.
    reseek_slot_cycle_start(slot_, 350);
    EXPECT_EQ(p->cycleReadPos, nullptr);
    live_transport_block().modeFlags = kModeCycle;
    reseek_slot_cycle_start(slot_, 350);
    // There is no note at 350, so the first one at or after it is taken, the one at 400.
    EXPECT_EQ(p->cycleReadPos, node_at(400));
    slot_play_ranges[slot_] = {200, 600, 200};
    slot_play_range_mask = 1u << slot_;
    reseek_slot_cycle_start(slot_, 350);
    // Cycle mode is still on with 350, yet the slot's own range wins. A note exactly at the range
    // start of 200 counts.
    EXPECT_EQ(p->cycleReadPos, node_at(200));
}

TEST_F(SlotPlayerTest, ReleasedSlotNotesEndAtOnceAndTheSlotPlaysOn)
{
    // Left alone the note would end near 911 ms. The release comes at 200 ms, so an early end is
    // easy to tell from the regular one.
    node_at(0)->length = 700;   // key 60 sounds across the release
    start_at(0, 200);
    const double releaseMs = plat::clock_ms() - start_ms_;
    release_slot_notes(slot_);
    release_slot_notes(-1);                          // no slot: nothing
    release_slot_notes(static_cast<int16_t>(slot_ + 1));   // not in use: nothing
    run_ms(1400);
    TM(1);
    run_ms(5);
    const auto got = heard();
    expect_no_hung_note(got, "released slot");
    const double off = note_off_time(got, 60);
    EXPECT_GT(off, releaseMs - 1);
    EXPECT_LT(off, releaseMs + ms_of(kWindowTicks) + 10) << "ended at its own end, not at the release";
    EXPECT_LT(off, ms_of(700) - 20);
    // Key 64 starts at tick 800, about 1042 ms, long after the release and before the stop at 1600
    // ms.
    EXPECT_EQ(note_on_times(got, 64).size(), 1u) << "the slot's later notes still play";
}

TEST_F(SlotPlayerTest, ARestartedSlotPlayerSoundsFromTheHorizonWhilePlaying)
{
    start_at(0, 300);
    mute_slot_player(slot_);
    arrangement_link.position_slot_player(slot_);
    run_ms(900);
    TM(1);
    run_ms(5);
    const auto got = heard();
    expect_no_hung_note(got, "restarted slot");
    std::vector<uint8_t> keys;
    for (const HeardMessage& m : got)
        if (is_on(m)) keys.push_back(m.bytes[1]);
    // Keys 60 and 61 started before the restart at 300 ms, about tick 230; the other three come
    // from the restarted player. The exact list shows that none is lost and none is played twice.
    EXPECT_EQ(keys, (std::vector<uint8_t>{60, 61, 62, 63, 64}));
}

}  // namespace live_edits_test
