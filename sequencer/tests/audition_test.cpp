// The audition player at the in-process device, edit list -2, the held recorded notes and the
// edit slots' play ranges.

#include <vector>

#include "sequencer/audition.h"
#include "sequencer/engine_steps.h"
#include "sequencer/midi_output.h"
#include "sequencer/player_kinds.h"
#include "sequencer/playback.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/tests/sequencer_fixture.h"
#include "shell/start/shell_state.h"
#include "song/model/event_list.h"
#include "song/model/record_pool.h"

namespace audition_test {

using namespace seq_test;

// At the fixture's tempo 768 ticks pass per second, so 96 ticks last 125 ms.
double ms_of(int32_t ticks) { return ticks * 1000.0 / 768.0; }

// Plays through a captured device and compares what arrives with the time since start_ms_. The
// track uses channel 2, so a note-on arrives as 0x92 and its note-off as 0x82.
class AuditionTest : public StartedTest {
protected:
    void SetUp() override
    {
        StartedTest::SetUp();
        midi_send_function.store(reinterpret_cast<SendPackedFn>(reinterpret_cast<void (**)()>(IOM(25))[0]));
        open_devices(2);
        play_options = kDefaultPlayOptions;
        glbtm->prerollMs = 0;
        TM(26, 120000);
        track_ = make_track(0);
        track_.channel = 2;
        track_.port = port_of_device(1);
        run_ms(2);
        // Whatever the start-up sent is dropped before the clock is read, so the arrivals hold
        // only the audition's own messages, timed from this point.
        plat::midi::test::clear_captured(1);
        start_ms_ = plat::clock_ms();
    }
    void TearDown() override
    {
        // The audition may still refer to track_, so it is stopped before the devices and the
        // fixture go.
        stop_audition();
        StartedTest::TearDown();
    }
    static EventNode note_node(TrackRecord* part, uint8_t key, uint16_t length)
    {
        EventNode n{};
        n.status = 0x90;
        n.data1 = key;
        n.data2 = 100;
        // data3 carries the release velocity, which comes back as the last byte of the note-off.
        n.data3 = 30;
        n.length = length;
        n.flags = kNodeHasLength;
        n.part = part;
        return n;
    }
    TrackRecord track_{};
    uint32_t start_ms_ = 0;
};

TEST_F(AuditionTest, AClickedNoteSoundsAtOnceAndEndsAfterItsLength)
{
    EventNode node = note_node(&track_, 60, 96);
    ASSERT_EQ(play_single_event(&node), 1);
    EXPECT_EQ(node.next, &node) << "a node in no list links to itself";
    EXPECT_EQ(node.prev, &node);
    run_ms(400);
    // The note shortening takes 2 ticks of the length; the release velocity ends it. (The
    // timer thread may start a few ms late on a loaded machine; it catches the ticks up.)
    const auto got = arrived(1, start_ms_);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].bytes, (std::vector<uint8_t>{0x92, 60, 100}));
    EXPECT_LE(got[0].ms, 20);
    EXPECT_EQ(got[1].bytes, (std::vector<uint8_t>{0x82, 60, 30}));
    // 96 - 2 = 94 ticks, about 122.4 ms, after a start expected at 1 ms.
    EXPECT_NEAR(got[1].ms, 1 + ms_of(94), 8);
    EXPECT_EQ(audition_player.nextDue, kNever);
}

TEST_F(AuditionTest, AnEventTheTransformSkipsIsNotAuditionedButAPackedOneIsQueuedAnyway)
{
    EventNode node = note_node(&track_, 60, 96);
    node.status = 0x30;   // automation without its hanger
    EXPECT_EQ(play_single_event(&node), 0);
    EXPECT_EQ(audition_player.pending, nullptr);
    // A muted part's packed note is skipped by the transform (it gets no port of the part)
    // and still queued, its note-off with it.
    track_.flags |= kRecordMuted;
    PackedEvent* data = pack({{0, 0x90, 60, 90, 48, 10}});
    play_single_packed_event(data, &track_);
    int queued = 0;
    for (OutputNode* n = audition_player.pending; n != nullptr; n = n->next) ++queued;
    // One node is the note-on, the other its note-off. Both leave the queue when due, yet nothing
    // reaches the device below.
    EXPECT_EQ(queued, 2);
    run_ms(300);
    EXPECT_TRUE(arrived(1, start_ms_).empty());
    EXPECT_EQ(audition_player.pending, nullptr);
}

TEST_F(AuditionTest, PackedEventsPlayWithThePartsSettings)
{
    track_.transpose = 12;
    PackedEvent* data = pack({{0, 0x90, 60, 90, 48, 10}, {10, 0xB0, 7, 99}});
    play_single_packed_event(data, &track_);
    EXPECT_EQ(audition_player.kind, kKindMidiPart);
    // Packed events are walked with next_packed_event; each call to play_single_packed_event plays
    // just the event it is given.
    PackedEvent* controller = next_packed_event(data);
    ASSERT_EQ(controller->status, 0xB0);
    play_single_packed_event(controller, &track_);
    // The end marker plays nothing.
    play_single_packed_event(next_packed_event(controller), &track_);
    run_ms(300);
    // Key 60 is transposed to 72 and ends after 48 - 2 = 46 ticks, about 59.9 ms. The controller's
    // 10 in the pack does not delay it: it is expected at 1 ms like the note, and the transpose
    // leaves it alone.
    expect_arrivals(arrived(1, start_ms_),
                    {{{0x92, 72, 90}, 1}, {{0xB2, 7, 99}, 1}, {{0x82, 72, 10}, 1 + ms_of(46)}}, 16.0, "packed");
    // A copy with another track class is enough to switch the one shared audition player to
    // another kind.
    TrackRecord drums = track_;
    drums.track_class = kTrackClassDrum;
    play_single_packed_event(data, &drums);
    EXPECT_EQ(audition_player.kind, kKindDrumPart);
    drums.track_class = kTrackClassDeviceMixer;
    play_single_packed_event(data, &drums);
    EXPECT_EQ(audition_player.kind, kKindMixerPart);
}

TEST_F(AuditionTest, StoppingTheAuditionEndsItsNotesAtOnce)
{
    // 3000 ticks are about 3.9 seconds, far beyond this test, so a note-off that arrives can only
    // come from stop_audition.
    EventNode node = note_node(&track_, 64, 3000);
    play_single_event(&node);
    run_ms(50);
    stop_audition();
    const double stopMs = plat::clock_ms() - start_ms_;
    run_ms(20);
    const auto got = arrived(1, start_ms_);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].bytes, (std::vector<uint8_t>{0x82, 64, 30}));
    EXPECT_NEAR(got[1].ms, stopMs, 2);
    EXPECT_EQ(audition_player.pending, nullptr);
    EXPECT_EQ(audition_player.nextDue, kNever);
    // The player falls back to the template track, so it keeps no pointer to the track it last
    // played.
    EXPECT_EQ(audition_player.part, &track_template);
}

// Runs the record list on a real node pool. The pool is set up after the song memory and released
// before it, and the list is flushed first so that its nodes are back in the pool by then.
class EditListTest : public SongMemoryTest {
protected:
    void SetUp() override
    {
        SongMemoryTest::SetUp();
        ASSERT_EQ(init_node_pool(), 1);
        reset_record_lists();
    }
    void TearDown() override
    {
        flush_record_list();
        release_node_pool();
        clear_held_record_notes();
        SongMemoryTest::TearDown();
    }
    static std::vector<int32_t> positions()
    {
        std::vector<int32_t> out;
        // The undo list's head doubles as the tail of the record list, so the walk stops there and
        // not at null.
        for (EventNode* n = get_record_list()->next; n != get_record_undo_list(); n = n->next) out.push_back(n->position);
        return out;
    }
};

TEST_F(EditListTest, EmittedEventsAreKeptInOrderAndFlushedBackToThePool)
{
    EventNode* head = get_record_list();
    EventNode* tail = get_record_undo_list();
    EXPECT_EQ(head->position, kHeadSentinelStart);
    EXPECT_EQ(tail->position, kTailSentinelStart);
    EXPECT_EQ(head->part, &track_template);
    // The count before the first event; each emitted event must take one record and the flush must
    // return them all.
    const int32_t spare = pool_spare_records(node_pool);

    TrackRecord part = make_track(1);
    TrackPlayer r{};
    r.part = &part;
    struct In {
        int32_t position;
        int16_t extra;
        uint8_t key;
    };
    // The events come in out of order, with two at 200, so both the sorting and the order of equal
    // positions are tested.
    for (const In in : {In{300, 0, 1}, In{100, 0x100, 2}, In{200, 0, 3}, In{200, 0, 4}}) {
        PlayEvent ev{};
        ev.position = in.position;
        ev.length = 50;
        ev.status = 0x90;
        ev.data1 = in.key;
        ev.data2 = 80;
        ev.aux = 7;
        ev.extra = in.extra;
        ASSERT_EQ(record_list_emit(&r, &ev), 1);
    }
    EXPECT_EQ(positions(), (std::vector<int32_t>{100, 200, 200, 300}));
    EventNode* first = head->next;
    // The first node is the event at 100, whose extra value 0x100 appears in the flags as 0x1000.
    EXPECT_EQ(first->flags, kNodeHasLength | 0x1000);
    EXPECT_EQ(first->next->flags, kNodeHasLength);
    EXPECT_EQ(first->next->data1, 3) << "equal positions keep their order";
    EXPECT_EQ(first->data3, 7);
    EXPECT_EQ(first->length, 50);
    EXPECT_EQ(first->part, &part);
    EXPECT_EQ(pool_spare_records(node_pool), spare - 4);

    EXPECT_EQ(flush_record_list(), 1);
    EXPECT_TRUE(positions().empty());
    EXPECT_EQ(pool_spare_records(node_pool), spare);
    // An empty list is only reset.
    head->part = nullptr;
    EXPECT_EQ(flush_record_list(), 1);
    EXPECT_EQ(head->next, tail);
    EXPECT_EQ(tail->prev, head);
    EXPECT_EQ(head->part, &track_template);
    EXPECT_EQ(pool_spare_records(node_pool), spare);
}

TEST_F(EditListTest, TheFilterPassesNotesAndChordEventsOfSoundingParts)
{
    TrackRecord part = make_track(1), group = make_track(2);
    TrackPlayer groupPlayer{};
    groupPlayer.part = &group;
    struct Case {
        uint8_t status;
        int16_t kind;
        uint8_t partFlags, groupFlags;
        int16_t keep;
    };
    // For an edit slot the mute flags do not matter, only the type of event. A plain part is
    // dropped when stopped or in an edit slot. A group member ignores its own track mute but is
    // dropped by its own mute or by the group's track mute.
    const Case cases[] = {
        {0x90, kKindEditSlot, kRecordMuted | kRecordTrackMuted, 0, 1},
        {24, kKindEditSlot, 0, 0, 1},
        {0xB0, kKindEditSlot, 0, 0, 0},
        {0x80, kKindMidiPart, 0, 0, 0},
        {0x93, kKindMidiPart, 0, 0, 1},
        {0x93, kKindMidiPart, kRecordStopped, 0, 0},
        {0x93, kKindMidiPart, kRecordInEditSlot, 0, 0},
        {0x93, kKindGroupMember, kRecordTrackMuted, 0, 1},
        {0x93, kKindGroupMember, kRecordMuted, 0, 0},
        {0x93, kKindGroupMember, 0, kRecordTrackMuted, 0},
    };
    for (const Case& c : cases) {
        part.flags = c.partFlags;
        group.flags = c.groupFlags;
        TrackPlayer r{};
        r.part = &part;
        r.kind = c.kind;
        r.parent = &groupPlayer;
        PlayEvent ev{};
        ev.status = c.status;
        // The skip flag is set beforehand: the filter must clear it for an event it keeps and
        // leave it on one it drops.
        ev.eventFlags = kEventSkip;
        EXPECT_EQ(record_list_filter(&ev, &r), c.keep) << int(c.status) << " kind " << c.kind;
        EXPECT_EQ((ev.eventFlags & kEventSkip) == 0, c.keep == 1);
    }
}

TEST_F(EditListTest, HeldNotesAreFoundOldestFirstAndClosedAtAPosition)
{
    EventNode a{}, b{}, c{}, d{};
    a.position = 100;
    b.position = 200;
    c.position = 300;
    d.position = 400;
    // 0x0100 marks a note as still open; closing the held notes must clear it.
    for (EventNode* n : {&a, &b, &c, &d}) n->flags = 0x0100;
    const uint8_t key60slot1[4] = {0x93, 60, 100, 1};
    const uint8_t key60slot2[4] = {0x93, 60, 100, 2};
    const uint8_t key60channel4[4] = {0x94, 60, 100, 1};
    const uint8_t key62[4] = {0x93, 62, 100, 1};
    add_pending_note(key60slot1)->node = &a;
    add_pending_note(key60slot1)->node = &b;
    add_pending_note(key60slot2)->node = &c;
    add_pending_note(key62)->node = &d;
    // The id joins slot and channel: slot 1 and status 0x93 give 0x13. The same key on channel 4
    // or in slot 2 is therefore another note.
    EXPECT_EQ(first_held_record_note()->id, 0x13);
    EXPECT_EQ(find_pending_note(key60channel4), nullptr);
    // Each find also takes the entry out, so asking again returns the next older note and finally
    // null, although slot 2 still holds key 60.
    EXPECT_EQ(find_pending_note(key60slot1), &a);
    EXPECT_EQ(find_pending_note(key60slot1), &b);
    EXPECT_EQ(find_pending_note(key60slot1), nullptr);
    // The rest close at the stop; one that was moved to the left locator at a wrap gets 4.
    d.flags |= 0x20;
    close_held_record_notes(1000);
    EXPECT_EQ(first_held_record_note(), nullptr);
    // 1000 - 300 = 700. The node at 400 would get 600, but its 0x20 flag makes it 4.
    EXPECT_EQ(c.length, 700);
    EXPECT_EQ(d.length, 4);
    EXPECT_EQ(c.flags & 0x0100, 0);
    EXPECT_EQ(d.flags & 0x0100, 0);
    // An entry whose node is not stored yet is found and taken out all the same.
    ASSERT_NE(add_pending_note(key62), nullptr);
    // Null is returned both for an entry without a node and for no entry at all, so callers cannot
    // tell the two apart.
    EXPECT_EQ(find_pending_note(key62), nullptr);
    clear_held_record_notes();
    EXPECT_EQ(first_held_record_note(), nullptr);
}

TEST_F(EditListTest, TheSoundingNotesOfTheEditSlotsGiveTheirClassesAndTheLowestNote)
{
    // The lowest note is in bits 16 and up, the pitch classes in the low bits. With nothing
    // sounding that is 127 and no classes.
    EXPECT_EQ(held_note_classes(), 127 << 16);
    TrackPlayer* slotPlayer = alloc_player();
    ASSERT_NE(slotPlayer, nullptr);
    slotPlayer->kind = kKindEditSlot;
    slotPlayer->order = kPartOrderBase;
    slotPlayer->listHead = &slot_list.head;
    insert_player(slotPlayer);
    // Sent notes are their own note-offs (velocity 0 or 0x8n); a note-on not yet sent does not count.
    const MidiOutWord words[] = {midi_word(0x90, 64, 0, 1), midi_word(0x81, 48, 20, 1), midi_word(0x90, 36, 100, 1),
                                 midi_word(0xB0, 30, 0, 1)};
    OutputNode* last = nullptr;
    for (MidiOutWord w : words) {
        OutputNode* n = alloc_output_node();
        ASSERT_NE(n, nullptr);
        n->word = w;
        n->next = nullptr;
        (last != nullptr ? last->next : slotPlayer->pending) = n;
        last = n;
    }
    slotPlayer->pendingTail = last;
    // Keys 64 and 48 count, giving classes 4 and 0 and the lowest note 48. Key 36 still has its
    // note-on waiting, and the controller is not a note even though its value is 0.
    EXPECT_EQ(held_note_classes(), 48 << 16 | 1 << 0 | 1 << 4);
    slotPlayer->kind = kKindMidiPart;
    EXPECT_EQ(held_note_classes(), 127 << 16) << "only edit-slot players count";
}

TEST_F(EditListTest, PlayRangesAdvanceAndFoldIntoSongTime)
{
    slot_play_ranges[3] = {1000, 2000, 960};
    // The song position 960 lies before the range, so one length of 1000 is added: 1960.
    EXPECT_EQ(slot_play_position(3), 1960);
    slot_play_ranges[3].current = 1500;
    EXPECT_EQ(slot_play_position(3), 1500);
    tick_step = 4;
    slot_play_range_mask = 1u << 3;
    slot_play_ranges[4] = {0, 100, 50};
    slot_play_ranges[3].current = 1994;
    advance_cycle_record_slots();
    EXPECT_EQ(slot_play_ranges[3].current, 1998);
    // 1998 + 4 = 2002 passes the end at 2000, and the position goes to 1000 exactly; the 2 ticks
    // beyond the end are not carried over.
    advance_cycle_record_slots();
    EXPECT_EQ(slot_play_ranges[3].current, 1000) << "at the end the range starts again";
    EXPECT_EQ(slot_play_ranges[4].current, 50) << "a slot outside the mask stays";
    // The mask and tick step are global and are put back for the tests that follow.
    slot_play_range_mask = 0;
    tick_step = kStartTickStep;
}

}  // namespace audition_test
