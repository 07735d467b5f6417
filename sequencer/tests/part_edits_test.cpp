// Part edits of the arrangement: split at a position and into pieces, cut a range with the
// later events closing the gap, glue refused for group parts, and an empty part between the
// locators.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>
#include "../../song/tests/time_lock_fixture.h"
#include "sequencer/part_edits.h"
#include "sequencer/transport.h"
#include "song/model/edit_slots.h"

namespace {

// Fixture for edits on the first track. Tests build parts with three_notes, run one edit and
// compare the whole track through shape, so a stray or missing part shows up as well. The edit
// hooks are reset on both sides, because a hook set by one test would otherwise still be called in
// the next.
class PartEditsTest : public TimeLockTest {
protected:
    void SetUp() override
    {
        TimeLockTest::SetUp();
        track = get_track(0, 0);
        saved_left_ = live_transport_block().left;
        saved_right_ = live_transport_block().right;
        reset_part_edit_links();
    }
    void TearDown() override
    {
        live_transport_block().left = saved_left_;
        live_transport_block().right = saved_right_;
        reset_part_edit_links();
        TimeLockTest::TearDown();
    }
    // Notes at 0, 1000 and 2000 of a part from 1536, 3072 long.
    TrackRecord* three_notes()
    {
        // In song positions the notes lie at 1536, 2536 and 3536, the numbers used in the expected
        // shapes below.
        return add_part(0, 0, kStart, 3072, {{0, 0x90, 60, 100}, {1000, 0x90, 61, 100}, {2000, 0x90, 62, 100}});
    }
    // Start, length and the notes' song positions of every part of the track.
    struct Shape {
        int32_t start, length;
        std::vector<int32_t> notes;
        bool operator==(const Shape&) const = default;
    };
    // Notes are given as song positions, so an edit that moves an event to another part without
    // shifting it leaves the number unchanged: 1000 in a part from 1536 and 0 in a part from 2536
    // both read 2536.
    std::vector<Shape> shape() const
    {
        std::vector<Shape> out;
        for (TrackRecord* p : track_parts(track)) {
            Shape s{p->start, p->length, {}};
            for (const TestEvent& e : events_of(p->data)) s.notes.push_back(p->start + e.position);
            out.push_back(s);
        }
        return out;
    }
    static constexpr int32_t kStart = 1536;
    static constexpr int32_t kEnd = kStart + 3072;
    TrackRecord* track = nullptr;
    int32_t saved_left_ = 0, saved_right_ = 0;
};

TEST_F(PartEditsTest, SplitKeepsTwelveTicksFromEitherEndAndTheEventsWhereTheyWere)
{
    struct Case {
        int32_t at;
        int16_t split;
    };
    // The two ends differ by one tick. The left piece may be 12 ticks long, but the right one
    // needs 13: a split 12 before the end is refused, one 13 before it is made.
    for (const Case c : {Case{kStart + 11, 0}, Case{kStart + 12, 1}, Case{kEnd - 12, 0}, Case{kEnd - 13, 1},
                         Case{kStart + 1000, 1}}) {
        TrackRecord* p = three_notes();
        EXPECT_EQ(split_part(p, c.at), c.split) << c.at;
        const std::vector<Shape> got = shape();
        if (c.split == 0) {
            EXPECT_EQ(got, (std::vector<Shape>{{kStart, 3072, {1536, 2536, 3536}}})) << c.at;
        } else {
            ASSERT_EQ(got.size(), 2u) << c.at;
            EXPECT_EQ(got[0].start, kStart);
            EXPECT_EQ(got[0].length, c.at - kStart);
            EXPECT_EQ(got[1].start, c.at);
            EXPECT_EQ(got[1].start + got[1].length, kEnd);
            // Joined in order, the two note lists must equal the original one, which shows that no
            // note was lost, doubled or moved.
            std::vector<int32_t> all = got[0].notes;
            all.insert(all.end(), got[1].notes.begin(), got[1].notes.end());
            EXPECT_EQ(all, (std::vector<int32_t>{1536, 2536, 3536})) << c.at;
            for (int32_t n : got[1].notes) EXPECT_GE(n, c.at);
        }
        // Empties the track for the next round, whose shape would otherwise include these pieces.
        for (TrackRecord* q : track_parts(track)) delete_part(q, 0);
    }
}

TEST_F(PartEditsTest, SplitIntoPiecesCutsEqualPiecesAndRefusesTwelveTicks)
{
    TrackRecord* p = three_notes();
    // The second argument is the song position where the first piece ends, so its distance from
    // the part's start is the piece size. Twelve ticks are refused here, although split_part
    // accepts a left piece of that length.
    EXPECT_EQ(split_into_pieces(p, kStart + 12), 0);
    EXPECT_EQ(track_parts(track).size(), 1u);
    EXPECT_EQ(split_into_pieces(p, kStart + 768), 1);
    const std::vector<Shape> got = shape();
    // 3072 divided by 768 gives four pieces. The note at 2536 falls in the second, from 2304 to
    // 3072, and the one at 3536 in the third, from 3072 to 3840.
    ASSERT_EQ(got.size(), 4u);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].start, kStart + 768 * int32_t(i));
        EXPECT_EQ(got[i].length, 768);
    }
    EXPECT_EQ(got[1].notes, (std::vector<int32_t>{2536}));
    EXPECT_EQ(got[2].notes, (std::vector<int32_t>{3536}));
    for (TrackRecord* q : track_parts(track)) EXPECT_EQ(q->flags & kRecordWorkMark, 0) << "marks cleared";
}

// Each split of an audio part hands the audio side the part and the new piece after it.
TEST_F(PartEditsTest, AudioPiecesTellTheAudioSideOfEachSplit)
{
    // Static because the hook is a plain function pointer and its lambda cannot capture. It is
    // cleared first, since a static keeps its content when the test is repeated in one process.
    static std::vector<std::tuple<int32_t, int32_t, int32_t>> splits;   // part start, piece start, position
    splits.clear();
    part_edit_links.split_part_audio_events = [](TrackRecord* part, TrackRecord* piece, int32_t position) {
        // A missing piece is recorded as -1, so it would fail the comparison instead of crashing
        // the hook.
        splits.emplace_back(part->start, piece != nullptr ? piece->start : -1, position);
    };
    const uint8_t kept_class = track->track_class;
    track->track_class = kTrackClassAudio;
    TrackRecord* p = three_notes();
    EXPECT_EQ(split_into_pieces(p, kStart + 1024), 1);
    track->track_class = kept_class;
    using Split = std::tuple<int32_t, int32_t, int32_t>;
    // Pieces of 1024 need two splits for 3072 ticks. The second one works on the piece the first
    // one made: part 1536 gives off 2560, then part 2560 gives off 3584.
    EXPECT_EQ(splits, (std::vector<Split>{{kStart, kStart + 1024, kStart + 1024}, {kStart + 1024, kStart + 2048, kStart + 2048}}));
    EXPECT_NE(p->undo_flags & kUndoSplitAudio, 0);
}

// The result is 1 while something of the part is left and 0 when the cut took all of it. In the
// second case the part is off the track, so the checks go through the track and not through the
// pointer.
TEST_F(PartEditsTest, CutClosesTheGapAndAWholeCutRemovesThePart)
{
    struct Case {
        int32_t from, to;
        int16_t result;
        std::vector<Shape> want;
    };
    // Only the overlap with the part counts. Cutting from 100 before the start to 500 after it
    // removes 500 ticks: the length drops to 2572, the first note goes, and the others move from
    // 1000 and 2000 to 500 and 1500, which is 2036 and 3036 in the song. The start stays put.
    const std::vector<Case> cases{
        {kStart + 500, kStart + 1500, 1, {{kStart, 2072, {1536, 2536}}}},          // 1000 goes, 2000 to 1000
        {kStart - 100, kStart + 500, 1, {{kStart, 2572, {2036, 3036}}}},           // from before the start
        {kStart + 2500, kEnd + 100, 1, {{kStart, 2500, {1536, 2536, 3536}}}},      // the tail
        {kStart, kEnd, 0, {}},                                                      // the whole part
        {kStart - 10, kEnd + 10, 0, {}},
    };
    for (const Case& c : cases) {
        TrackRecord* p = three_notes();
        EXPECT_EQ(cut_part_range(p, c.from, c.to), c.result) << c.from << ".." << c.to;
        EXPECT_EQ(shape(), c.want) << c.from << ".." << c.to;
        for (TrackRecord* q : track_parts(track)) delete_part(q, 0);
    }
}

TEST_F(PartEditsTest, AnAudioCutHandsTheAudioSideTheNewDataBetweenItsTwoHalves)
{
    static std::vector<TestEvent> before_range;
    before_range.clear();
    // The hook runs in the middle of the cut, when the events before the range are already in the
    // new data and the later ones are not. It gets the first record and the write position.
    part_edit_links.cut_part_audio_events = [](PackedEvent* first, PackedEvent* write, TrackRecord*, int32_t from,
                                          int32_t to) -> PackedEvent* {
        for (PackedEvent* r = first; r != write; r = packed_next(r))
            if (!is_continuation(*r)) before_range.push_back({packed_position(*r), r->status, r->data1, r->data2});
        // The piece of an event reaching over the range, behind what came before.
        PackedEvent tail{};
        tail.data1 = 7;
        // Positions in the data count from the part's start, so the song position is converted:
        // the piece lands at 500. Its data2 holds the cut length in hundreds, 10 here, which shows
        // that both limits arrived.
        set_packed_position(tail, from - kStart);
        tail.status = 0x90;
        tail.data2 = static_cast<uint8_t>((to - from) / 100);
        // The returned write position is where the cut goes on with the later events, so it must
        // lie behind the added record.
        return put_packed(write, tail);
    };
    TrackRecord* p = three_notes();
    p->track_class = kTrackClassAudio;
    ASSERT_EQ(cut_part_range(p, kStart + 500, kStart + 1500), 1);
    EXPECT_EQ(before_range, (std::vector<TestEvent>{{0, 0x90, 60, 100}}));
    // The last note moved from 2000 to 1000, closing the gap of 1000 ticks behind the added
    // record.
    EXPECT_EQ(events_of(p->data), (std::vector<TestEvent>{{0, 0x90, 60, 100}, {500, 0x90, 7, 10}, {1000, 0x90, 62, 100}}));
}

TEST_F(PartEditsTest, AMovedStartKeepsTheEventsWhereTheyWereInTheSong)
{
    struct Case {
        int32_t start;
        int16_t result;
        std::vector<Shape> want;
    };
    // The end stays at 4608 while the start moves, so the length takes up the difference: 536
    // ticks earlier makes 3608, 500 later makes 2572. A start on the end would leave no length and
    // is refused.
    const std::vector<Case> cases{
        {kStart - 536, 1, {{1000, 3608, {1536, 2536, 3536}}}},   // an empty lead-in
        {kStart + 500, 1, {{kStart + 500, 2572, {2536, 3536}}}}, // the first note goes
        {kEnd, 0, {{kStart, 3072, {1536, 2536, 3536}}}},
    };
    for (const Case& c : cases) {
        TrackRecord* p = three_notes();
        EXPECT_EQ(set_part_start(p, c.start), c.result) << c.start;
        EXPECT_EQ(shape(), c.want) << c.start;
        for (TrackRecord* q : track_parts(track)) delete_part(q, 0);
    }
}

TEST_F(PartEditsTest, OutOfMemoryLeavesThePartWithItsData)
{
    TrackRecord* p = three_notes();
    PackedEvent* kept = p->data;
    FailingAllocator::budget = 0;
    // With the allocator's budget at zero no new memory comes in, and this loop uses up the blocks
    // still free, until the dummy block signals that none is left. The part has to exist before
    // this.
    while (alloc_event_blocks(kPurposeFixed) != &dummy_block) {
    }
    // Draining the pool and each failed edit may set the flag, so it is cleared before every call
    // to keep one failure from affecting the next.
    out_of_memory = 0;
    EXPECT_EQ(cut_part_range(p, kStart + 500, kStart + 1500), -1);
    out_of_memory = 0;
    EXPECT_EQ(split_part(p, kStart + 1000), 0);
    out_of_memory = 0;
    // The same pointer as before: a failed cut or split must not swap or free the part's data.
    EXPECT_EQ(p->data, kept);
    EXPECT_EQ(shape(), (std::vector<Shape>{{kStart, 3072, {1536, 2536, 3536}}}));
}

TEST_F(PartEditsTest, GlueWithAFollowingGroupPartDoesNothing)
{
    TrackRecord* p = three_notes();
    TrackRecord* group = add_part(0, 0, kEnd, 768, {{0, 0x90, 64, 100}});
    group->flags |= kRecordGroupPart;
    EXPECT_EQ(glue_with_next(p), 0);
    EXPECT_EQ(shape().size(), 2u);
    group->flags = uint8_t(group->flags & ~kRecordGroupPart);
    EXPECT_EQ(glue_with_next(p), 1);
    // The second part's note was at 0 and is now 3072 into the joined part, so its song position
    // stays 4608.
    EXPECT_EQ(shape(), (std::vector<Shape>{{kStart, 3072 + 768, {1536, 2536, 3536, kEnd}}}));
}

TEST_F(PartEditsTest, AChainGluesIntoOnePartUnlessOneIsInAnEditor)
{
    three_notes();
    add_part(0, 0, kEnd + 100, 768, {{10, 0x90, 64, 100}});
    TrackRecord* last = add_part(0, 0, kEnd + 400, 1000, {{0, 0x90, 65, 100}});
    last->flags |= kRecordInEditSlot;
    // One part open in an editor blocks the whole chain; the first two are not glued on their own.
    EXPECT_EQ(glue_part_chain(track->part_next), 0);
    EXPECT_EQ(shape().size(), 3u);
    last->flags = uint8_t(last->flags & ~kRecordInEditSlot);
    EXPECT_EQ(glue_part_chain(track->part_next), 1);
    // The joined part reaches from the first start to the last end, 4472 ticks, taking in the gap
    // of 100 after the first part and the overlap of the other two.
    EXPECT_EQ(shape(), (std::vector<Shape>{{kStart, kEnd + 1400 - kStart, {1536, 2536, 3536, kEnd + 110, kEnd + 400}}}));
}

TEST_F(PartEditsTest, RemovingFromAPartLeavesThePartsOpenInAnEditor)
{
    TrackRecord* first = three_notes();
    TrackRecord* open = add_part(0, 0, kEnd + 100, 768, {{10, 0x90, 64, 100}});
    add_part(0, 0, kEnd + 1000, 768, {{0, 0x90, 65, 100}});
    open->flags |= kRecordInEditSlot;
    // Removal does not stop at the open part: the one behind it goes too.
    EXPECT_EQ(remove_unprotected_parts(first), 1);
    EXPECT_EQ(shape(), (std::vector<Shape>{{kEnd + 100, 768, {kEnd + 110}}}));
    EXPECT_EQ(remove_unprotected_parts(open), 0) << "the one left is open in an editor";
    EXPECT_EQ(shape().size(), 1u);
    open->flags = uint8_t(open->flags & ~kRecordInEditSlot);
}

TEST_F(PartEditsTest, ANewPartBetweenTheLocatorsIsEmptyAndAsksOverAPart)
{
    static std::vector<std::string> asked;
    static int16_t answer = 0;
    asked.clear();
    // Records the question and gives the answer the test has set: 0 goes ahead, 1 leaves things as
    // they are.
    part_edit_links.decide = [](const char* text, const char*, const char*) -> int16_t {
        asked.push_back(text);
        return answer;
    };
    TransportBlock& b = live_transport_block();
    b.left = 2304;
    b.right = 768;
    EXPECT_EQ(new_part_between_locators(track), 0) << "locators out of order";
    b.left = 768;
    b.right = 2304;
    ASSERT_EQ(new_part_between_locators(track), 1);
    ASSERT_EQ(shape(), (std::vector<Shape>{{768, 1536, {}}}));
    EXPECT_TRUE(asked.empty()) << "no part at the left locator yet";
    EXPECT_EQ(events_of(track->part_next->data).size(), 0u);

    answer = 1;   // the second button: leave it
    EXPECT_EQ(new_part_between_locators(track), 0);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], get_message_text(kTextPartAtLeftLocator));
    answer = 0;
    // Going ahead adds a second part at the same place and does not replace the first.
    EXPECT_EQ(new_part_between_locators(track), 1);
    EXPECT_EQ(shape().size(), 2u);
}

}  // namespace
