// Part data operations: the gap split, removing events by status, doubling the resolution,
// the track numbers of track-mute events after a track move, and the style voices' mutes.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>
#include "../../song/tests/time_lock_fixture.h"
#include "editors/arrangement/arrangement_undo.h"
#include "sequencer/part_data_ops.h"
#include "song/files/arrangement_section.h"
#include "shell/commands/clipboards.h"
#include "sequencer/part_edits.h"
#include "song/model/arrangement_link.h"
#include "song/model/arrangements.h"
#include "song/model/event_block.h"
#include "song/model/group_parts.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"

namespace {

constexpr int32_t kBar = 1536;

class PartDataOpsTest : public TimeLockTest {
protected:
    void SetUp() override
    {
        TimeLockTest::SetUp();
        reset_part_edit_undo();
        track = get_track(0, 0);
    }
    void TearDown() override
    {
        clip_register(0, 0, nullptr, nullptr, nullptr);   // the arrangement undo's step ends here
        arrangement_section_link.double_part_resolution = nullptr;   // installed with the links
        arrangement_section_link.double_arrangement_resolution = nullptr;
        TimeLockTest::TearDown();
    }
    // Packed data of notes (position, length) with their continuation records and other
    // events (position, status, data1) between them in position order.
    struct Note {
        int32_t position;
        int32_t length;
        uint8_t status = 0x90;
        uint8_t data1 = 60;
    };
    // Each note takes two records, the event and a continuation record with its length; other
    // events take one and ignore the length given. Records are put down in list order, so the list
    // has to be sorted by position already.
    static PackedEvent* notes_data(const std::vector<Note>& notes)
    {
        PackedEvent* first = new_packed_stream(kPurposePartData);
        PackedEvent* at = first;
        for (const Note& n : notes) {
            PackedEvent e{};
            e.data1 = n.data1;
            set_packed_position(e, n.position);
            e.status = n.status;
            e.data2 = 100;
            at = put_packed(at, e);
            if ((n.status & 0xF0) != 0x90) continue;
            PackedEvent c{};
            c.data1 = kContinuationMark;
            // The length is stored low byte first: 384 is 0x180, so 0x80 and 0x01. 65535 is the
            // most that fits.
            c.position[1] = static_cast<uint8_t>(n.length);
            c.position[2] = static_cast<uint8_t>(n.length >> 8);
            at = put_packed(at, c);
        }
        PackedEvent end{};
        set_end_record(end);
        put_packed(at, end);
        return first;
    }
    // The part is created without events, so its own stream is freed before the prepared one takes
    // its place, and scan_part_end runs after the exchange to work from the new data.
    TrackRecord* part_with(int32_t start, int32_t length, const std::vector<Note>& notes)
    {
        TrackRecord* p = add_part(0, 0, start, length, {});
        free_packed_data(block_of_payload(p->data));
        p->data = notes_data(notes);
        scan_part_end(p, false);
        return p;
    }
    struct Shape {
        int32_t start, length;
        std::vector<int32_t> notes;   // song positions
        bool operator==(const Shape&) const = default;
    };
    std::vector<Shape> shape() const
    {
        std::vector<Shape> out;
        for (TrackRecord* p : track_parts(track)) {
            Shape s{p->start, p->length, {}};
            // Event positions count from the part's start. Adding it makes events comparable
            // across a split, which moves them into parts with other starts. Controllers are
            // listed here too, despite the field's name.
            for (const TestEvent& e : events_of(p->data)) s.notes.push_back(p->start + e.position);
            out.push_back(s);
        }
        return out;
    }
    TrackRecord* track = nullptr;
};

TEST_F(PartDataOpsTest, GapSplitCutsAtTheSoundingEndOrTheBarAfterAndDropsEmptyBars)
{
    struct Case {
        const char* what;
        int32_t length;
        std::vector<Note> notes;
        std::vector<Shape> want;
    };
    const std::vector<Case> cases{
        {"exactly four empty bars: at the note's end", 5 * kBar,
         {{0, 384}, {384 + 4 * kBar, 100}},
         {{0, 384, {0}}, {4 * kBar, kBar, {384 + 4 * kBar}}}},
        {"two empty bars: at the bar line a bar after the end; the empty tail goes", 5 * kBar,
         {{0, 384}, {384 + 2 * kBar, 100}},
         {{0, kBar, {0}}, {2 * kBar, kBar, {384 + 2 * kBar}}}},
        {"two empty leading bars go", 3 * kBar, {{2 * kBar + 10, 100}}, {{2 * kBar, kBar, {2 * kBar + 10}}}},
        {"a long note bridges the bars", 3 * kBar, {{0, 2 * kBar}, {2 * kBar + 100, 100}},
         {{0, 3 * kBar, {0, 2 * kBar + 100}}}},
        {"a controller ends where it lies", 2 * kBar, {{0, 0, 0xB0, 7}, {kBar + 10, 100}},
         {{0, kBar, {0}}, {kBar, kBar, {kBar + 10}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrackRecord* p = part_with(0, c.length, c.notes);
        EXPECT_EQ(split_part_at_gaps(p), 1);
        EXPECT_EQ(shape(), c.want);
        for (TrackRecord* q : track_parts(track)) {
            EXPECT_NE(q->flags69 & kRecordShiftDone, 0) << "every piece is marked";
            EXPECT_EQ(q->flags & kRecordWorkMark, 0);
        }
        for (TrackRecord* q : track_parts(track)) delete_part(q, 0);
    }
}

TEST_F(PartDataOpsTest, GapSplitOfAnEmptyPartDeletesIt)
{
    // Null and an empty part both answer 0, but the empty part is taken off the track, so a caller
    // must not take 0 to mean that nothing changed.
    EXPECT_EQ(split_part_at_gaps(nullptr), 0);
    TrackRecord* p = part_with(0, kBar, {});
    current_arrangement = -1;
    EXPECT_EQ(split_part_at_gaps(p), 0);
    EXPECT_TRUE(track_parts(track).empty());
    EXPECT_EQ(current_arrangement, 0) << "without a current arrangement the first one becomes it";
}

TEST_F(PartDataOpsTest, DeletingEventsKeepsTheRestAndFreesTheBlocksBehind)
{
    std::vector<Note> notes;
    // Each turn makes three records, a note, its continuation and a controller: 120 in all, 121
    // with the end record, over four blocks of 32.
    for (int i = 0; i < 40; ++i) {
        notes.push_back({i * 10, 5});
        notes.push_back({i * 10 + 5, 0, 0xB0, 7});
    }
    TrackRecord* p = part_with(0, 4 * kBar, notes);
    auto records = [](PackedEvent* data) {
        std::vector<std::vector<uint8_t>> out;
        for (PackedEvent* r = data; r != nullptr; r = packed_next(r)) {
            const auto* b = reinterpret_cast<const uint8_t*>(r);
            out.emplace_back(b, b + 6);
            // The continuation check comes first, because the bytes of such a record are plain
            // data and could look like an end record.
            if (!is_continuation(*r) && is_end_record(*r)) break;
        }
        return out;
    };
    const auto before = records(p->data);
    // The function names what stays: true keeps an event, false removes it.
    EXPECT_EQ(delete_part_events_if(p, [](uint8_t) { return true; }), 1);
    EXPECT_EQ(records(p->data), before) << "keeping everything changes nothing";

    EXPECT_EQ(delete_part_events_if(p, [](uint8_t status) { return (status & 0xF0) != 0x90; }), 1);
    const std::vector<TestEvent> left = events_of(p->data);
    ASSERT_EQ(left.size(), 40u);
    for (size_t i = 0; i < left.size(); ++i) EXPECT_EQ(left[i], (TestEvent{int32_t(i) * 10 + 5, 0xB0, 7, 100}));
    EXPECT_EQ(records(p->data).size(), 41u) << "no continuation record stays behind";
    EventBlock* b = block_of_payload(p->data);
    int blocks = 1;
    // The chain ends in null or in dummy_block, and neither counts as a block.
    while (b->forward != nullptr && b->forward != &dummy_block) {
        b = b->forward;
        ++blocks;
    }
    EXPECT_EQ(blocks, 2) << "41 records need two blocks of 32";
    // The part's last_block has to move back to the second block, since those behind it are freed.
    EXPECT_EQ(b, p->last_block);
}

TEST_F(PartDataOpsTest, DoublingScalesPositionsLengthsAndTheNoteField)
{
    TrackRecord* p = part_with(100, 1000, {{10, 300}, {20, 0, 0xB0, 7}, {30, 0x7FFF}});
    p->delay = 5;
    PackedEvent* cont = packed_next(p->data);
    // The field has 11 bits, the low three of status above the eight of data2. 0x123 doubles to
    // 0x246, so status becomes 0xFA and data2 0x46.
    cont->status = 0xF9;   // field 0x123, the upper bits 0xF8 stay
    cont->data2 = 0x23;
    // Three records on from the first continuation: the controller, the second note, its
    // continuation. Its length 0x7FFF becomes 0xFFFE, which still fits 16 bits, while its field
    // 0x7FF becomes 0xFFE and is cut to 0x7FE.
    PackedEvent* last = packed_next(packed_next(packed_next(cont)));
    last->status = 0x07;   // field 0x7FF loses its top bit
    last->data2 = 0xFF;
    double_part_resolution(p);
    EXPECT_EQ(p->start, 200);
    EXPECT_EQ(p->length, 2000);
    EXPECT_EQ(p->delay, 10);
    EXPECT_EQ(events_of(p->data), (std::vector<TestEvent>{{20, 0x90, 60, 100}, {40, 0xB0, 7, 100}, {60, 0x90, 60, 100}}));
    EXPECT_EQ(cont->position[1] | cont->position[2] << 8, 600);
    EXPECT_EQ(cont->status, 0xFA);
    EXPECT_EQ(cont->data2, 0x46);
    EXPECT_EQ(last->position[1] | last->position[2] << 8, 0xFFFE);
    EXPECT_EQ(last->status, 0x07);
    EXPECT_EQ(last->data2, 0xFE);

    // A part sharing another's data keeps the events as they are.
    TrackRecord* ghost = copy_part(p, 1);
    ASSERT_NE(ghost, nullptr);
    // With this flag start and length still double, from 200 and 2000, but the events are skipped;
    // otherwise data reached through two parts would be doubled twice.
    ghost->flags |= kRecordSharesData;
    double_part_resolution(ghost);
    EXPECT_EQ(ghost->start, 400);
    EXPECT_EQ(ghost->length, 4000);
    EXPECT_EQ(events_of(p->data)[0].position, 20);
    free_track_record(ghost);
}

TEST_F(PartDataOpsTest, DoublingTheArrangementDoublesItsStoredLocatorsAndItsGroupsLaterMembers)
{
    uint8_t* companion = arrangement_table.companions[0];
    ASSERT_NE(companion, nullptr);
    for (int i = 0; i < 20; ++i) {
        const int32_t v = 100 + i;
        std::memcpy(companion + 80 + 4 * i, &v, 4);
    }
    TrackRecord* p = part_with(0, kBar, {{0, 10}});
    // One group belongs to arrangement 0 and one to arrangement 1, with the same member offsets,
    // so the comparison shows that doubling arrangement 0 leaves the other's group alone. The
    // first member's offset 50 stays; 100 and 200 become 200 and 400.
    const int16_t mine = alloc_group(0);
    const int16_t theirs = alloc_group(1);
    ASSERT_GE(mine, 0);
    ASSERT_GE(theirs, 0);
    for (int32_t offset : {50, 100, 200}) {
        ASSERT_NE(append_group_member(mine, p, offset), nullptr);
        ASSERT_NE(append_group_member(theirs, p, offset), nullptr);
    }
    double_arrangement_resolution(0);
    for (int i = 0; i < 20; ++i) {
        int32_t v = 0;
        std::memcpy(&v, companion + 80 + 4 * i, 4);
        EXPECT_EQ(v, 2 * (100 + i)) << i;
    }
    auto offsets = [](int16_t g) {
        std::vector<int32_t> out;
        for (GroupNode* n = group_heads[g].next; n != &group_tails[g]; n = n->next) out.push_back(n->offset);
        return out;
    };
    EXPECT_EQ(offsets(mine), (std::vector<int32_t>{50, 200, 400}));
    EXPECT_EQ(offsets(theirs), (std::vector<int32_t>{50, 100, 200}));
    free_group(mine);
    free_group(theirs);
}

TEST_F(PartDataOpsTest, TrackMuteEventsFollowAMovedOrDeletedTrack)
{
    add_track(0, kTrackClassDrum, "D");
    std::vector<Note> mutes;
    for (uint8_t t = 1; t <= 8; ++t) mutes.push_back({t * 10, 0, kTrackMuteEvent, t});
    TrackRecord* midi = part_with(0, kBar, mutes);
    TrackRecord* drum = add_part(0, 2, 0, kBar, {{0, kTrackMuteEvent, 3, 1}});
    struct Case {
        int16_t from, to;
        std::vector<uint8_t> tracks;   // data1 of the events for tracks 1..8
        uint8_t status_of_3;
    };
    // From 3 to 7, tracks 4 to 7 each move down one, so their events now say 3 to 6 and the event
    // for 3 says 7; from 7 to 3 the shift goes the other way. A target of -1 stands for deletion:
    // the event for track 3 changes its status, and the numbers stay as they are.
    for (const Case& c : {Case{3, 7, {1, 2, 7, 3, 4, 5, 6, 8}, kTrackMuteEvent},
                          Case{7, 3, {1, 2, 4, 5, 6, 7, 3, 8}, kTrackMuteEvent},
                          Case{3, -1, {1, 2, 3, 4, 5, 6, 7, 8}, kDeadTrackMuteEvent}}) {
        SCOPED_TRACE(c.from * 100 + c.to);
        // Renumbering writes into the records themselves, so each row starts with fresh data.
        free_packed_data(block_of_payload(midi->data));
        midi->data = notes_data(mutes);
        EXPECT_EQ(renumber_in_parts(0, c.from, c.to), 1);
        std::vector<uint8_t> got;
        for (const TestEvent& e : events_of(midi->data)) got.push_back(e.data1);
        EXPECT_EQ(got, c.tracks);
        EXPECT_EQ(events_of(midi->data)[2].status, c.status_of_3);
        EXPECT_EQ(events_of(drum->data)[0].data1, 3) << "only MIDI parts";
    }
}

TEST_F(PartDataOpsTest, MovingATrackRenumbersTheMuteEventsAndUndoingTheMoveRestoresThem)
{
    install_part_data_ops();
    while (count_tracks(0) < 9) add_track(0, kTrackClassMidi, "T");
    std::vector<Note> mutes;
    for (uint8_t t = 1; t <= 9; ++t) mutes.push_back({t * 10, 0, kTrackMuteEvent, t});
    TrackRecord* midi = part_with(0, kBar, mutes);
    auto named = [&] {
        std::vector<uint8_t> got;
        for (const TestEvent& e : events_of(midi->data)) got.push_back(e.data1);
        return got;
    };
    const std::vector<uint8_t> before = named();
    struct Case {
        int16_t track, row, lands_at;
        std::vector<uint8_t> moved;   // data1 of the events for tracks 1..9
    };
    // A row names the track the moved one goes in front of.
    for (const Case& c : {Case{3, 8, 7, {1, 2, 7, 3, 4, 5, 6, 8, 9}}, Case{7, 3, 3, {1, 2, 4, 5, 6, 7, 3, 8, 9}}}) {
        SCOPED_TRACE(c.track * 100 + c.row);
        ASSERT_EQ(start_arrangement_undo_step(), 1);
        // Row 8 is counted with the track still in its old place: once 3 is taken out, the place
        // in front of 8 is number 7. Moving from 7 to 3, the row is also the final number.
        TrackRecord* moving = get_track(c.track, 0);
        // The position has to be remembered inside the undo step and before the move, as it is
        // what the first toggle goes back to.
        remember_position_for_undo(moving);
        ASSERT_EQ(move_track(moving, c.row), 1);
        EXPECT_EQ(moving->track_number, c.lands_at);
        EXPECT_EQ(named(), c.moved);
        toggle_arrangement_undo();
        EXPECT_EQ(moving->track_number, c.track);
        EXPECT_EQ(named(), before) << "undo puts every event back";
        toggle_arrangement_undo();
        EXPECT_EQ(named(), c.moved) << "and redo moves them again";
        // The third toggle undoes again, so the next row starts from the unmoved order.
        toggle_arrangement_undo();
    }
}

TEST_F(PartDataOpsTest, EventWalksVisitTheChosenArrangementsAndEvents)
{
    part_with(0, kBar, {{0, 10}, {5, 0, 0xB0, 7}, {10, 10}});
    ASSERT_EQ(create_arrangement(1), 1);
    add_track(1, kTrackClassMidi, "A1");
    add_part(1, 0, 0, kBar, {{0, 0x90, 60, 100}});
    static int seen;
    seen = 0;
    auto notes = [](const PackedEvent* e) { return (e->status & 0xF0) == 0x90; };
    auto count = [](PackedEvent* e, TrackRecord*, int32_t add, int32_t) {
        seen += add;
        e->data2 = 1;
    };
    // The mask has one bit per arrangement: 0x0001 is arrangement 0, 0x0003 is 0 and 1. The second
    // argument reaches the callback as add: two notes add 1 each, and the controller is filtered
    // out. In the second walk the part filter leaves the one note of arrangement 1, so 2 + 10 =
    // 12.
    EXPECT_EQ(for_each_part_event(0x0001, 1, 0, nullptr, count, notes), 1);
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(for_each_part_event(0x0003, 10, 0, [](const TrackRecord* p) { return p->arrangement == 1; }, count,
                                  notes),
              1);
    EXPECT_EQ(seen, 12);
    // The match lies two records on, behind the first note and its continuation.
    EXPECT_EQ(find_event_if(track_parts(track)[0]->data, [](const PackedEvent* e) { return e->status == 0xB0; }),
              packed_next(packed_next(track_parts(track)[0]->data)));
    EXPECT_EQ(find_event_if(track_parts(track)[0]->data, [](const PackedEvent* e) { return e->status == 0xE0; }),
              nullptr);
}

TEST_F(PartDataOpsTest, AStyleTracksMuteReachesItsVoices)
{
    install_part_data_ops();
    TrackRecord* style = add_track(0, kTrackClassStylePlayer, "S");
    TrackExtension* a = add_track_extension(style);
    TrackExtension* b = add_track_extension(style);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // This voice already has another bit set, which shows that muting adds 0x10 and unmuting
    // removes just that bit: 0x02, 0x12, 0x02.
    a->body[53 - 8] = 0x02;
    set_part_mute(style, true);
    EXPECT_EQ(a->body[53 - 8], 0x12);
    EXPECT_EQ(b->body[53 - 8], 0x10);
    set_part_mute(style, false);
    EXPECT_EQ(a->body[53 - 8], 0x02);
    EXPECT_EQ(b->body[53 - 8], 0x00);
}

}  // namespace
