// Player kinds: a player made for each kind from a spawn record reads, seeks and advances its
// source.

#include <algorithm>
#include <array>
#include "sequencer/engine_steps.h"
#include "sequencer/midi_input.h"
#include "sequencer/sequencer_link.h"
#include "sequencer/transport.h"
#include "song/model/edit_slot_loading.h"
#include "sequencer/player_kinds.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/tests/sequencer_fixture.h"
#include "song/model/group_parts.h"
#include "song/model/records.h"
#include "song/time/tempo_map.h"

namespace {

using namespace seq_test;

// Shared set-up for the tests here: a parent player that was never put in a list itself, a walk
// over a player list, and a builder for part spawn records. Tests that need a real parent pass
// current_main_head() or a slot parent of their own instead.
class PlayerKindsTest : public SongMemoryTest {
protected:
    void SetUp() override
    {
        SongMemoryTest::SetUp();
        root_ = TrackPlayer{};
        root_.listHead = current_main_head();
        root_.flags = kPlayerListPlaying;
        // The parent's end must lie out of reach, since a parent that ends earlier can shorten its
        // child: in the group test below a member that runs past its group gets the group's end as
        // endPos.
        root_.endPos = kNever;
    }
    // Relies on a sentinel at both ends. The walk starts after the head and stops at the node
    // whose next is null, which is the tail and is not collected. An empty list has the tail right
    // after the head and gives an empty vector.
    std::vector<TrackPlayer*> players(TrackPlayer* head) const
    {
        std::vector<TrackPlayer*> list;
        for (TrackPlayer* p = head->next; p->next != nullptr; p = p->next) list.push_back(p);
        return list;
    }
    // Fills in what a parent would know about the part: its song position, its length and its end
    // as start plus length. refPos is the locate in song time, not an offset into the part. The
    // record keeps a pointer to the part, so the part has to outlive it.
    PlayEvent part_spawn(TrackRecord& part, int32_t refPos, uint8_t kind = kKindMidiPart) const
    {
        PlayEvent s{};
        s.kind = kind;
        s.object = &part;
        s.position = part.start;
        s.length = part.length;
        s.end = part.start + part.length;
        s.refPos = refPos;
        return s;
    }
    TrackPlayer root_{};   // stands in for the arrangement root as the parent
};

// The locate is 200 ticks into the part, so the events at 0 and 96 are passed and the one at 384
// is next. In song time, with the delay added, that is 1536 + 384 + 5 = 1925.
TEST_F(PlayerKindsTest, APartPlayerStartsAtTheFirstEventAtOrAfterTheLocate)
{
    TrackRecord track = make_track(3);
    TrackRecord part = make_part(track, 1536, 1536,
                                 pack({{0, 0x90, 60, 100, 96, 64}, {96, 0xB0, 7, 90}, {384, 0x91, 62, 80, 48, 10}}));
    part.delay = 5;
    PlayEvent spawn = part_spawn(part, 1536 + 200);
    TrackPlayer* p = create_player(&root_, &spawn);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(players(current_main_head()), (std::vector<TrackPlayer*>{p}));
    EXPECT_EQ(p->kind, kKindMidiPart);
    EXPECT_EQ(p->ops, &part_ops);
    // The order follows the track number: 100 plus 3 here, and likewise 107 for track 7 and 109
    // for track 9 in later tests.
    EXPECT_EQ(p->order, 103);
    EXPECT_EQ(p->base, 1536);
    EXPECT_EQ(p->endPos, 3072);
    EXPECT_EQ(p->delay, 5);
    EXPECT_EQ(p->flags & kPlayerPart, kPlayerPart);
    EXPECT_EQ(p->flags & kPlayerListPlaying, 0);   // not inherited from the root
    EXPECT_EQ(p->nextDue, kNever);
    EXPECT_EQ(p->bankCopy, -1);
    EXPECT_EQ(p->nextEventPos, 1536 + 384 + 5);

    PlayEvent ev{};
    // Reading an event gives positions relative to the part, without base or delay: 384 here,
    // while nextEventPos above is in song time. The end is 384 + 48 = 432.
    ASSERT_NE(read_packed_event(p, p->readPos, &ev), nullptr);
    EXPECT_EQ(ev.position, 384);
    EXPECT_EQ(ev.status, 0x91);
    EXPECT_EQ(ev.data1, 62);
    EXPECT_EQ(ev.data2, 80);
    EXPECT_EQ(ev.length, 48);
    EXPECT_EQ(ev.end, 432);
    EXPECT_EQ(ev.aux, 10);
    EXPECT_EQ(ev.kind, kKindPlainEvent);
    EXPECT_EQ(ev.eventFlags & kEventHasLength, kEventHasLength);
    // Advancing from the last event does not give null. It gives the end record, and only reading
    // that one returns null, so a loop has to test the read and not the pointer.
    void* next = p->ops->advance(p->readPos);
    EXPECT_EQ(read_packed_event(p, next, &ev), nullptr);   // the end record

    // Read from the start: the controller between the notes has no length.
    ASSERT_NE(read_packed_event(p, p->ops->advance(p->dataStart), &ev), nullptr);
    EXPECT_EQ(ev.status, 0xB0);
    EXPECT_EQ(ev.eventFlags & kEventHasLength, 0);
}

// The only note is at 0 and the locate at 1000. A player is still made, but it is flagged as
// having nothing left and its next event is never due.
TEST_F(PlayerKindsTest, SeekingPastTheLastEventLeavesThePlayerExhausted)
{
    TrackRecord track = make_track(0);
    TrackRecord part = make_part(track, 0, 1536, pack({{0, 0x90, 60, 100, 96}}));
    PlayEvent spawn = part_spawn(part, 1000);
    TrackPlayer* p = create_player(&root_, &spawn);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->flags & (kPlayerExhausted | kPlayerIdle), kPlayerExhausted | kPlayerIdle);
    EXPECT_EQ(p->nextEventPos, kNever);
}

TEST_F(PlayerKindsTest, SeekingStepsOverWholeBlocks)
{
    // 100 notes of two records each fill seven event blocks.
    std::vector<Ev> events;
    for (int i = 0; i < 100; ++i) events.push_back({i * 48, 0x90, static_cast<uint8_t>(i % 128), 100, 24});
    TrackRecord track = make_track(1);
    TrackRecord part = make_part(track, 0, 100 * 48, pack(events));
    // A bare player is enough for seek_packed, so no list and no spawn record are involved. Its
    // base is 0, which makes positions in the part and in the song the same.
    TrackPlayer p{};
    p.part = &part;
    for (int32_t target : {0, 47, 48, 1500, 4751, 4752}) {
        PlayEvent ev{};
        ev.position = target;
        // One player serves all targets, so flags set by an earlier seek must not carry over into
        // the next check.
        p.flags = 0;
        seek_packed(&p, part.data, &ev);
        // Notes stand every 48 ticks, so the first one at or after the target is the target
        // rounded up to a multiple of 48: 47 gives 48, 48 stays 48, 1500 gives 1536 and 4751 gives
        // 4752, the last note.
        const int32_t expected = (target + 47) / 48 * 48;
        if (expected < 4800) {
            EXPECT_EQ(p.nextEventPos, expected) << target;
            EXPECT_EQ(packed_position(*static_cast<PackedEvent*>(p.readPos)), expected) << target;
        } else {
            EXPECT_EQ(p.flags & kPlayerExhausted, kPlayerExhausted) << target;
        }
    }
}

// The locate is 100. The MIDI part from 0 to 1536 and the drum part from 96 to 864 cover it and
// get players. The part marked as removed and the audio part cover it too but get none, and the
// last part starts only at 3072.
TEST_F(PlayerKindsTest, TheRootMakesPlayersForThePartsThatSoundAtTheLocate)
{
    Arrangement a;
    TrackRecord midi = make_track(0), audio = make_track(1, kTrackClassAudio), drums = make_track(2, kTrackClassDrum);
    PackedEvent* data = pack({{0, 0x90, 60, 100, 96}, {200, 0x90, 62, 100, 96}});
    TrackRecord sounding = make_part(midi, 0, 1536, data);
    TrackRecord hidden = make_part(midi, 0, 1536, data);
    hidden.undo_flags = kUndoRemoved;
    TrackRecord wave = make_part(audio, 0, 1536, data);
    TrackRecord later = make_part(drums, 3072, 1536, data);
    TrackRecord drum = make_part(drums, 96, 768, data);
    // The parts are linked by ascending start, so the drum part at 96 comes before the one at 3072
    // although it was made after it.
    a.link({&midi, &audio, &drums, &sounding, &hidden, &wave, &drum, &later});

    PlayEvent spawn{};
    spawn.kind = kKindRoot;
    spawn.object = &a.head;
    spawn.refPos = 100;
    TrackPlayer* root = create_player(current_main_head(), &spawn);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->order, kRootOrder);
    EXPECT_EQ(root->ops, &root_ops);
    EXPECT_EQ(root->flags, kPlayerListPlaying);
    const auto list = players(current_main_head());
    ASSERT_EQ(list.size(), 3u);
    // The players stand in ascending order value, with the root first, then 100 and 102 for tracks
    // 0 and 2.
    EXPECT_EQ(list[0], root);
    EXPECT_EQ(list[1]->part, &sounding);
    EXPECT_EQ(list[1]->order, 100);
    EXPECT_EQ(list[1]->nextEventPos, 200);
    EXPECT_EQ(list[2]->part, &drum);
    // The spawn record only asked for a root. The kind of each child comes from the record the
    // root found, here a part on a drum track.
    EXPECT_EQ(list[2]->kind, kKindDrumPart);
    EXPECT_EQ(list[2]->order, 102);
    // The root waits at the first part that starts after the locate.
    EXPECT_EQ(root->readPos, &later);
    EXPECT_EQ(root->nextEventPos, 3072);
}

TEST_F(PlayerKindsTest, ALoopingPartLocatedInItsThirdRepetitionStartsThere)
{
    Arrangement a;
    TrackRecord track = make_track(4);
    // The part is 384 long and starts at 1536, so its repetitions begin at 1536, 1920, 2304 and so
    // on, each with notes at 0 and 200.
    TrackRecord loop = make_part(track, 1536, 384, pack({{0, 0x90, 60, 100, 96}, {200, 0x90, 64, 100, 96}}));
    loop.flags69 = 0x20;
    a.link({&track, &loop});
    // at is the locate, base the start of the repetition it falls in, and next the song position
    // of the first note from there on.
    struct Case {
        int32_t at;
        int32_t base;
        int32_t next;
    };
    // Worked out: 2314 lies 10 ticks into the repetition at 2304, so the note at 200 is next, at
    // 2504. 1920 is the very start of a repetition, whose first note still counts. 6060 lies 300
    // ticks into the twelfth repetition, past both notes, so there is a player but no next event.
    const Case cases[] = {
        {1536 + 2 * 384 + 10, 1536 + 2 * 384, 1536 + 2 * 384 + 200},
        {1536 + 384, 1536 + 384, 1536 + 384},   // exactly at a repetition's start
        {1536 + 11 * 384 + 300, 1536 + 11 * 384, kNever},
    };
    for (const Case& c : cases) {
        // Without this the players of the previous case would still be in the list and the count
        // of two below would fail.
        reset_player_lists();
        PlayEvent spawn{};
        spawn.kind = kKindRoot;
        spawn.object = &a.head;
        spawn.refPos = c.at;
        ASSERT_NE(create_player(current_main_head(), &spawn), nullptr);
        const auto list = players(current_main_head());
        ASSERT_EQ(list.size(), 2u) << c.at;
        TrackPlayer* p = list[1];
        EXPECT_EQ(p->base, c.base) << c.at;
        // The end belongs to the single repetition, not to the whole run of them.
        EXPECT_EQ(p->endPos, c.base + 384) << c.at;
        EXPECT_EQ(p->flags & kPlayerLoops, kPlayerLoops);
        EXPECT_EQ(p->nextEventPos, c.next) << c.at;
    }
    // At most twelve repetitions are planned by a locate.
    reset_player_lists();
    PlayEvent spawn{};
    spawn.kind = kKindRoot;
    spawn.object = &a.head;
    // This is 10 ticks into the thirteenth repetition, one beyond the last case above, so only the
    // root is left in the list.
    spawn.refPos = 1536 + 12 * 384 + 10;
    create_player(current_main_head(), &spawn);
    EXPECT_EQ(players(current_main_head()).size(), 1u);
}

// The group runs for 1536 ticks and is located 1200 ticks in. The first member, 0 to 1000, is
// already over, the second, 1000 to 2000, sounds, and the third starts at 1600, after the group's
// end.
TEST_F(PlayerKindsTest, AGroupMemberThatReachesBeyondTheGroupIsCutAtItsEnd)
{
    const int16_t g = alloc_group(0);
    ASSERT_GE(g, 0);
    TrackRecord memberTrack = make_track(7);
    PackedEvent* data = pack({{0, 0x90, 60, 100, 96}, {700, 0x90, 62, 100, 96}});
    TrackRecord first = make_part(memberTrack, 0, 1000, data);
    TrackRecord second = make_part(memberTrack, 0, 1000, data);
    TrackRecord outside = make_part(memberTrack, 0, 1000, data);
    ASSERT_NE(append_group_member(g, &first, 0), nullptr);
    ASSERT_NE(append_group_member(g, &second, 1000), nullptr);
    ASSERT_NE(append_group_member(g, &outside, 1600), nullptr);
    TrackRecord groupTrack = make_track(2);
    // The group part has no event data of its own. Its content is reached through the group index
    // set below.
    TrackRecord groupPart = make_part(groupTrack, 3072, 1536, nullptr);
    groupPart.flags = kRecordGroupPart;
    groupPart.group = g;

    PlayEvent spawn = part_spawn(groupPart, 3072 + 1200, kKindGroup);
    TrackPlayer* group = create_player(&root_, &spawn);
    ASSERT_NE(group, nullptr);
    // Group players get a much lower order than part players, 32 against 107 for the member, so
    // the group stands before its member in the list.
    EXPECT_EQ(group->order, 32);
    EXPECT_EQ(group->ops, &group_ops);
    EXPECT_EQ(group->base, 3072);
    EXPECT_EQ(group->endPos, 3072 + 1536);
    // The member still to come would start past the group's end, so the group has nothing more to
    // start.
    EXPECT_EQ(group->flags & kPlayerIdle, kPlayerIdle);
    const auto list = players(current_main_head());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], group);
    TrackPlayer* member = list[1];
    EXPECT_EQ(member->kind, kKindGroupMember);
    EXPECT_EQ(member->part, &second);
    EXPECT_EQ(member->base, 3072 + 1000);
    // Uncut, the member would end at 3072 + 2000 = 5072. The group's end at 4608 comes first.
    EXPECT_EQ(member->endPos, 3072 + 1536);
    // The order comes from the member's own track 7, not from track 2 that holds the group.
    EXPECT_EQ(member->order, 107);
    // The locate is 200 ticks into the member, so its note at 700 is next, at 4772. That is past
    // the cut end of 4608: seeking looks only at the event data, and endPos is a separate limit.
    EXPECT_EQ(member->nextEventPos, 3072 + 1000 + 700);
    free_group(g);
}

// A null player is the normal answer for a record that must not sound, so callers have to expect
// it.
TEST_F(PlayerKindsTest, MutedAndHiddenRecordsGetNoPlayer)
{
    TrackRecord track = make_track(0);
    PackedEvent* data = pack({{0, 0x90, 60, 100, 96}});
    struct Case {
        uint8_t kind;
        uint8_t flags;
        uint8_t undo;
        bool player;
    };
    // The stopped flag silences an ordinary part but not a group member, while muting silences
    // both. An audio part gets no player even without flags, and neither does a kind that is not
    // known, such as 50.
    const Case cases[] = {
        {kKindMidiPart, 0, 0, true},           {kKindMidiPart, kRecordMuted, 0, false},
        {kKindMidiPart, kRecordStopped, 0, false}, {kKindMidiPart, 0, kUndoCopy, false},
        {kKindMixerPart, 0, 0, true},          {kKindAudioPart, 0, 0, false},
        {kKindGroupMember, kRecordStopped, 0, true}, {kKindGroupMember, kRecordMuted, 0, false},
        {kKindStylePart, 0, kUndoRemoved, false}, {50, 0, 0, false},
    };
    for (const Case& c : cases) {
        reset_player_lists();
        TrackRecord part = make_part(track, 0, 1536, data);
        part.flags = c.flags;
        part.undo_flags = c.undo;
        PlayEvent spawn = part_spawn(part, 0, c.kind);
        // The casts make the failure message show numbers, as a uint8_t would be printed as a
        // character.
        EXPECT_EQ(create_player(&root_, &spawn) != nullptr, c.player) << int(c.kind) << " " << int(c.flags);
    }
}

// The locate at 1768 is 1000 ticks into the part and past both notes, so an ordinary child would
// be exhausted. Under a filling parent the locate is ignored and the note at 0 is next, at 768.
TEST_F(PlayerKindsTest, AChildOfAPlayerBeingFilledStartsAtItsOwnStart)
{
    TrackRecord track = make_track(1);
    TrackRecord part = make_part(track, 768, 1536, pack({{0, 0x90, 60, 100, 96}, {500, 0x90, 62, 100, 96}}));
    root_.flags = kPlayerListPlaying | kPlayerFilling | kPlayerNoSettings;
    PlayEvent spawn = part_spawn(part, 768 + 1000);
    TrackPlayer* p = create_player(&root_, &spawn);
    ASSERT_NE(p, nullptr);
    // The filling and no-settings flags pass from parent to child, the list-playing flag does not.
    EXPECT_EQ(p->flags & (kPlayerFilling | kPlayerNoSettings | kPlayerListPlaying), kPlayerFilling | kPlayerNoSettings);
    EXPECT_EQ(p->nextEventPos, 768);   // from the base, not from the locate

    // An explicit start position replaces the part's start as the base.
    root_.flags = kPlayerListPlaying;
    PlayEvent placed = part_spawn(part, 2000);
    placed.eventFlags = kEventExplicitStart;
    // The locate at 2000 is 100 ticks after this base, so the note at 500 is next, at 2400.
    // Measured from the part's start at 768 it would lie 1232 ticks in, past both notes.
    placed.position = 1900;
    TrackPlayer* q = create_player(&root_, &placed);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->base, 1900);
    EXPECT_EQ(q->nextEventPos, 1900 + 500);
}

// The part is muted because its edit slot plays it. Creating a player for it returns null but has
// a side effect: the player of that slot is pointed at the part.
TEST_F(PlayerKindsTest, APartPlayedThroughItsEditSlotLendsItselfToTheSlotPlayer)
{
    TrackRecord track = make_track(2);
    TrackRecord part = make_part(track, 0, 1536, pack({{0, 0x90, 60, 100, 96}}));
    part.flags = kRecordMuted | kRecordInEditSlot;
    part.edit_slot = 6;
    TrackPlayer* slotPlayer = alloc_player();
    ASSERT_NE(slotPlayer, nullptr);
    slotPlayer->kind = kKindEditSlot;
    slotPlayer->slot = 6;
    // insert_player takes no list argument, so the list has to be set first. Being in the slot
    // list also keeps this player out of the main list counted below.
    slotPlayer->listHead = &slot_list.head;
    insert_player(slotPlayer);
    PlayEvent spawn = part_spawn(part, 0);
    EXPECT_EQ(create_player(&root_, &spawn), nullptr);
    EXPECT_EQ(slotPlayer->part, &part);
    EXPECT_EQ(players(current_main_head()).size(), 0u);
    // Not for the players of the automation renderer.
    TrackRecord other = part;
    root_.flags |= kPlayerAbsolute;
    PlayEvent again = part_spawn(other, 0);
    EXPECT_EQ(create_player(&root_, &again), nullptr);
    EXPECT_EQ(slotPlayer->part, &part);
}

// Builds an unlinked node that points to its owner part. The fixed data3 of 7 is what comes back
// as aux when the node is read.
EventNode node_at(int32_t position, uint8_t status, uint8_t data1, uint16_t length, TrackRecord* part)
{
    EventNode n{};
    n.position = position;
    n.status = status;
    n.data1 = data1;
    n.data2 = 90;
    n.data3 = 7;
    n.length = length;
    n.flags = kNodeHasLength;
    n.part = part;
    return n;
}

TEST_F(PlayerKindsTest, AnEditSlotPlayerReadsItsEventList)
{
    TrackRecord track = make_track(9);
    TrackRecord owner = make_part(track, 0, 1536, nullptr);
    owner.delay = -3;
    EventNode head{}, tail{};
    head.position = kHeadSentinelStart;
    tail.position = kTailSentinelStart;
    // The spawn record names only the list head. The owner part, whose delay and track class
    // matter below, is reached through the part pointers of the nodes.
    head.part = &owner;
    EventNode a = node_at(0, 0x90, 60, 96, &owner), b = node_at(300, 0x90, 62, 48, &owner);
    EventNode hiddenNode = node_at(400, 0x90, 64, 48, &owner);
    hiddenNode.flags |= kNodeHidden;
    EventNode* chain[] = {&head, &a, &b, &hiddenNode, &tail};
    // Five nodes need four links. The head's prev and the tail's next stay null.
    for (int i = 0; i < 4; ++i) {
        chain[i]->next = chain[i + 1];
        chain[i + 1]->prev = chain[i];
    }
    TrackPlayer slotParent{};
    slotParent.listHead = &slot_list.head;
    PlayEvent spawn{};
    spawn.kind = kKindEditSlot;
    spawn.object = &head;
    spawn.slot = 4;
    spawn.refPos = 100;
    TrackPlayer* p = create_player(&slotParent, &spawn);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(players(&slot_list.head), (std::vector<TrackPlayer*>{p}));
    EXPECT_EQ(p->order, 109);
    EXPECT_EQ(p->slot, 4);
    // The slot parent has no flags at all, so this one is set for the kind itself and not
    // inherited, unlike a part player, which lacks it.
    EXPECT_EQ(p->flags & kPlayerListPlaying, kPlayerListPlaying);
    EXPECT_EQ(p->readPos, &b);
    // A negative delay moves the event forward in time: the node at 300 is due at 297.
    EXPECT_EQ(p->nextEventPos, 300 - 3);

    PlayEvent ev{};
    ASSERT_NE(read_event_node(p, p->readPos, &ev), nullptr);
    EXPECT_EQ(ev.kind, kKindNodeEvent);
    EXPECT_EQ(ev.position, 300);
    EXPECT_EQ(ev.length, 48);
    EXPECT_EQ(ev.end, 348);
    EXPECT_EQ(ev.aux, 7);
    EXPECT_EQ(ev.object, &owner);
    void* next = next_event_node(p->readPos);
    // A hidden node is still returned, only marked to be skipped. Null is kept for the end of the
    // list, so reading can go on past hidden nodes.
    ASSERT_NE(read_event_node(p, next, &ev), nullptr);
    EXPECT_EQ(ev.eventFlags & kEventSkip, kEventSkip);   // hidden from playback
    EXPECT_EQ(read_event_node(p, next_event_node(next), &ev), nullptr);
    // The list head is stepped over.
    ASSERT_NE(read_event_node(p, &head, &ev), nullptr);
    EXPECT_EQ(ev.position, 0);

    // A slot whose owner is an audio part gets no player.
    owner.track_class = kTrackClassAudio;
    EXPECT_EQ(create_player(&slotParent, &spawn), nullptr);
}

// 4/4 for four bars, then 3/4: a range over bars 4..6 is three bars of 1152 ticks.
struct ThreeFourFromBarFour {
    TempoMapRecord map[4]{};
    ThreeFourFromBarFour()
    {
        // The tempo value is stored in three bytes, lowest first: 120000 becomes 192, 212 and 1.
        map[0] = {0, {uint8_t(120000 & 0xFF), uint8_t((120000 >> 8) & 0xFF), uint8_t(120000 >> 16)}, kMapTempo};
        map[1] = {0, {4, 4, 0}, kMapSignature};
        // Four 4/4 bars of 1536 ticks end at 6144. The note value comes first and the number of
        // beats second, so 4, 3 means 3/4 and a bar of 3 * 384 = 1152 ticks.
        map[2] = {6144, {4, 3, 0}, kMapSignature};
        map[3] = {kMapEndPosition, {0, 0, 0}, 0};
        // The table gets a bare pointer into this object, so the object has to stay alive while
        // the map is in use. The destructor takes the pointer out again and deselects the
        // arrangement.
        arrangement_table.tempo_maps[0] = reinterpret_cast<uint8_t*>(map);
        current_arrangement = 0;
    }
    ~ThreeFourFromBarFour()
    {
        arrangement_table.tempo_maps[0] = nullptr;
        current_arrangement = -1;
    }
};

TEST_F(PlayerKindsTest, APositionOutsideAPlayRangeFallsOnTheSamePlaceOfTheMatchingBar)
{
    ThreeFourFromBarFour signatures;
    struct Case {
        int32_t position, start, end, folded;
    };
    // Bars are counted from 0 and shifted by whole multiples of the bars in the range. From 6144
    // on they start at 6144, 7296, 8448, 9600 and 10752, so 10852 is bar 8 + 100 and moves three
    // bars back to 7296 + 100. In the case of 9700, bar 7 + 100 becomes bar 4 + 100 = 6244, which
    // is before the range start, so the range length of 3072 is added to give 9316.
    const Case cases[] = {
        {1920, 6144, 9600, 6528},    // bar 1, beat 2 -> bar 4, beat 2 (by ticks it would be 8832)
        {10852, 6144, 9600, 7396},   // bar 8 + 100 -> bar 5 + 100
        {7000, 6144, 9600, 7000},    // inside: as is
        {9600, 6144, 9600, 6144},    // the end is outside
        {-1536, 0, 3072, 1536},      // before the song: the bars count back
        {9700, 6528, 9600, 9316},    // lands before a range that starts mid-bar: the rest by ticks
        {500, 700, 700, 500},        // an empty range
    };
    for (const Case& c : cases) EXPECT_EQ(fold_into_play_range(c.position, c.start, c.end), c.folded) << c.position;
    current_arrangement = -1;   // no arrangement: by ticks
    // Without a time signature map only the range length of 3456 is left to count with: 1920 + 2 *
    // 3456 = 8832.
    EXPECT_EQ(fold_into_play_range(1920, 6144, 9600), 8832);
}

// The locate at 1920 lies before the range and folds to 6528, as in the first case of the test
// above. The nodes are then read from there, while due times stay in song time.
TEST_F(PlayerKindsTest, AnEditSlotPlayingARangeStartsAtTheFoldedPosition)
{
    ThreeFourFromBarFour signatures;
    TrackRecord track = make_track(2);
    TrackRecord owner = make_part(track, 6144, 3456, nullptr);
    EventNode head{}, tail{};
    head.position = kHeadSentinelStart;
    tail.position = kTailSentinelStart;
    head.part = &owner;
    EventNode a = node_at(6200, 0x90, 60, 96, &owner), b = node_at(6600, 0x90, 62, 48, &owner);
    EventNode* chain[] = {&head, &a, &b, &tail};
    for (int i = 0; i < 3; ++i) {
        chain[i]->next = chain[i + 1];
        chain[i + 1]->prev = chain[i];
    }
    // Bit 5 stands for slot 5 and switches its range on. The slot number in the spawn record has
    // to match.
    slot_play_range_mask = 1u << 5;
    slot_play_ranges[5] = {6144, 9600, 12000};
    TrackPlayer slotParent{};
    slotParent.listHead = &slot_list.head;
    PlayEvent spawn{};
    spawn.kind = kKindEditSlot;
    spawn.object = &head;
    spawn.slot = 5;
    spawn.refPos = 1920;
    TrackPlayer* p = create_player(&slotParent, &spawn);
    // Cleared before the ASSERT, which leaves the test on failure and would otherwise let the bit
    // stay set for later tests.
    slot_play_range_mask = 0;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->readPos, &b);             // first node at or after 6528
    // A second read position is kept for the return to the range start: the first node from 6144
    // on, at 6200.
    EXPECT_EQ(p->cycleReadPos, &a);        // the range start
    // The base is the shift from node positions to song time and may be negative, here -4608. The
    // node at 6600 is thus due at 1992, 72 ticks after the locate, just as it lies 72 ticks after
    // the folded position.
    EXPECT_EQ(p->base, 1920 - 6528);       // song time keeps running from the locate
    EXPECT_EQ(p->nextEventPos, 6600 + 1920 - 6528);
    // The range's own current position is folded as well, from 12000, which is 11904 + 96, to
    // 8544.
    EXPECT_EQ(slot_play_ranges[5].current, 8448 + 96);   // bar 9 + 96 -> bar 6 + 96
    slot_play_ranges[5] = {};
}

}  // namespace

namespace {

using namespace seq_test;

// Multi-record marks the node the current record slot's player has passed as played, not
// beyond the right locator while punch-out is on.
TEST_F(PlayerKindsTest, MultiRecordMarksThePassedNodeOfTheCurrentRecordSlotOnly)
{
    TrackRecord track = make_track(9);
    TrackRecord owner = make_part(track, 0, 1536, nullptr);
    EventNode head{}, tail{};
    head.position = kHeadSentinelStart;
    tail.position = kTailSentinelStart;
    head.part = &owner;
    EventNode a = node_at(0, 0x90, 60, 96, &owner), b = node_at(300, 0x90, 62, 48, &owner);
    EventNode* chain[] = {&head, &a, &b, &tail};
    for (int i = 0; i < 3; ++i) {
        chain[i]->next = chain[i + 1];
        chain[i + 1]->prev = chain[i];
    }
    TrackPlayer slotParent{};
    slotParent.listHead = &slot_list.head;
    PlayEvent spawn{};
    spawn.kind = kKindEditSlot;
    spawn.object = &head;
    spawn.slot = 4;
    spawn.refPos = 100;
    TrackPlayer* p = create_player(&slotParent, &spawn);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->readPos, &b);

    // These globals are changed by every case below. They are saved after the last ASSERT, and the
    // loop uses only EXPECT, which carries on after a failure, so the restoring lines are reached.
    const int16_t kept_multi = input_state.multiRecord, kept_current = input_state.currentRecordSlot;
    const TransportBlock kept_block = live_transport_block();
    const auto kept_slots = std::to_array(slot_record_state.record_slots);
    struct Case {
        int16_t multi;
        bool recording;
        int16_t record_slot;   // the edit slot of the current record slot
        bool punch_out;
        int32_t right;
        bool marked;
    };
    const Case cases[] = {
        {1, true, 4, false, 200, true},     // multi-record: marked, the right locator does not matter
        {0, true, 4, false, 200, false},    // the setting is off
        {1, false, 4, false, 200, false},   // not recording
        {1, true, 5, false, 200, false},    // another slot records
        {1, true, 4, true, 200, false},     // punch-out: the node lies beyond the right locator
        {1, true, 4, true, 400, true},
    };
    for (const Case& c : cases) {
        // Removes the mark a previous case may have left, so that each case sees only its own
        // result. The slot mask is emptied for the same reason.
        b.flags = uint16_t(b.flags & ~0x2040);
        played_slots_mask.store(0);
        input_state.multiRecord = c.multi;
        input_state.currentRecordSlot = 2;
        // The current record slot is an index into this table, and the table entry names the edit
        // slot. It counts for the player only if that entry equals the player's slot, 4.
        slot_record_state.record_slots[2] = c.record_slot;
        live_transport_block().recordFlags = c.recording ? kRecordingNow : int16_t(0);
        live_transport_block().modeFlags = c.punch_out ? kModePunchOut : int16_t(0);
        time_record_now().rightLocator = c.right;
        // Position 350 is past the node at 300, so the node qualifies for marking. With punch-out
        // on, a right locator of 200 excludes it and one of 400 lets it through.
        slot_prepare(p, 350);
        EXPECT_EQ((b.flags & 0x2040) == 0x2040, c.marked) << c.multi << c.recording << c.record_slot << c.right;
        // The mask gets the bit of the edit slot, 4, not of the record slot index, 2, and stays 0
        // when nothing is marked.
        EXPECT_EQ(played_slots_mask.load() == (1u << 4), c.marked);
    }
    input_state.multiRecord = kept_multi;
    input_state.currentRecordSlot = kept_current;
    live_transport_block() = kept_block;
    std::copy(kept_slots.begin(), kept_slots.end(), slot_record_state.record_slots);
}

TEST_F(PlayerKindsTest, ThePanelPositionIsTheSongPositionUntilADeviceShowsItsOwn)
{
    const auto kept = sequencer_link.panel_position;
    time_record_now().position = 777;
    EXPECT_EQ(get_panel_position(), 777);
    // From here on the answer comes from this replaced function, although the time record still
    // holds 777. The link is global, so the former function has to be put back at the end.
    sequencer_link.panel_position = [] { return int32_t(5000); };   // winding ahead
    EXPECT_EQ(get_panel_position(), 5000);
    sequencer_link.panel_position = kept;
}

}  // namespace
