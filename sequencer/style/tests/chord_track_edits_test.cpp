// The chord track's analysis into scale events and the fitting of notes to a chord list.

#include <gtest/gtest.h>

#include <vector>

#include "framework/core/locks.h"
#include "sequencer/style/chord_track_edits.h"
#include "sequencer/style/harmony.h"
#include "sequencer/style/style_state.h"
#include "song/model/edit_slots.h"
#include "song/model/event_block.h"
#include "song/model/event_list.h"
#include "song/model/record_pool.h"

namespace chord_track_edits_test {

// Builds small event lists by hand and checks two operations on them: the analysis that writes
// scale events into a list, and the fitting of selected notes to the chords and scale of a second
// list. Each test fills slot_, and where needed chords_, through add and add_chord, runs one
// operation, then reads the changed nodes back. The style record, the chord track links, the
// question handler and the song memory are global, so SetUp and TearDown both reset state around
// each test.
class ChordTrackEdits : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_style_state();
        chord_track_links = ChordTrackLinks{};
        out_of_memory = 0;
        init_block_manager();
        slot_ = new_slot();
        chords_ = new_slot();
    }
    void TearDown() override
    {
        set_question_handler(nullptr);
        chord_track_links = ChordTrackLinks{};
        free_song_memory();
        out_of_memory = 0;
        reset_style_state();
    }
    static int16_t new_slot()
    {
        int16_t slot = 32;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_NE(alloc_edit_slot(&slot), nullptr);
        return slot;
    }
    // The node goes in just before the tail and nothing is sorted, so list order is call order,
    // whatever the positions say. The returned pointer lets a test select the note and read its
    // key after the edit.
    EventNode* add(int16_t slot, int32_t position, uint8_t status, uint8_t data1, uint8_t data2, uint16_t length = 0)
    {
        EventNode* n = new_event_node();
        *n = EventNode{};
        n->position = position;
        n->status = status;
        n->data1 = data1;
        n->data2 = data2;
        if (length != 0) {
            n->flags = kNodeHasLength;
            n->length = length;
        }
        insert_node_before(get_list_tail(slot), n);
        return n;
    }
    // A chord entry as the chord track keeps it: 0x80 with the mask in the next node's length.
    void add_chord(int16_t slot, int32_t position, uint8_t root, int32_t mask)
    {
        EventNode* e = add(slot, position, 0x80, root, 0);
        e->flags |= kNodeContinues;
        EventNode* c = add(slot, position, 0, 0, 0);
        // Bit 0 is cleared and the rest moves up three places, so mask 0x7 is stored as 6 << 3 =
        // 48. The highest pitch class, bit 11, lands on bit 14 and still fits the 16-bit length.
        c->length = static_cast<uint16_t>((mask & ~1) << 3);
    }
    std::vector<const EventNode*> scale_events(int16_t slot) const
    {
        std::vector<const EventNode*> out;
        // Starts behind the head and stops at the tail, the node without a successor, so neither
        // is collected and an empty list gives an empty vector.
        for (EventNode* n = get_edit_list(slot)->next; n->next != nullptr; n = n->next)
            if (n->status == kScaleEvent || n->status == kMaskedStatus) out.push_back(n);
        return out;
    }
    int16_t slot_ = -1, chords_ = -1;
};

TEST_F(ChordTrackEdits, AnalysisOpensScaleEventsWhereTheHarmonyChanges)
{
    style_state.detectedScale = 9;
    add(slot_, 0, kScaleEvent, 3, 3);   // an old analysis goes
    add(slot_, 0, 0x90, 60, 100, 400);
    add(slot_, 0, 0x90, 64, 100, 400);
    add(slot_, 10, 0x90, 61, 100, 10);   // too short to count
    add(slot_, 400, 0x90, 67, 20, 400);  // too soft to count
    add(slot_, 768, 0x90, 71, 100, 400);
    // C#, F and G# all lie in G# major, hence root 8 below. The B at 768 still fits C major and
    // therefore opens no event of its own.
    add_chord(slot_, 1536, 1, kChordMajor);   // C# major: no C major any more
    ASSERT_EQ(analyse_chord_track(slot_), 1);
    const auto events = scale_events(slot_);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]->position, 0);
    EXPECT_EQ(events[0]->data1, 0);
    EXPECT_EQ(events[0]->data2, 12) << "C major";
    EXPECT_EQ(events[1]->position, 1536);
    EXPECT_EQ(events[1]->status, kScaleEvent);
    EXPECT_EQ(events[1]->data1, 0);
    EXPECT_EQ(events[1]->data2, 8) << "a new scale for the C# major chord: G# comes first";
    EXPECT_EQ(style_state.detectedScale, 9) << "slot 32 and up leave the detected scale";
}

TEST_F(ChordTrackEdits, AnUnfittingChordBecomesAMaskedEvent)
{
    add(slot_, 0, 0x90, 60, 100, 400);
    // The masked event covers just this chord: the E at 1536 fits a scale again and has to open a
    // fresh scale event.
    add_chord(slot_, 768, 0, 0x7);   // C C# D fits no scale of list 0
    add(slot_, 1536, 0x90, 64, 100, 400);
    ASSERT_EQ(analyse_chord_track(slot_), 1);
    const auto events = scale_events(slot_);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0]->status, kScaleEvent);
    EXPECT_EQ(events[0]->data2, 12) << "the first keeps what it found";
    EXPECT_EQ(events[1]->status, kMaskedStatus);
    EXPECT_EQ(events[1]->position, 768);
    EXPECT_NE(events[1]->flags & kNodeHidden, 0);
    EXPECT_EQ(events[2]->status, kScaleEvent);
    EXPECT_EQ(events[2]->position, 1536);
    EXPECT_EQ(events[2]->data1, 0);
}

TEST_F(ChordTrackEdits, NotesFollowTheChordListAndItsScale)
{
    set_slot_range_start(*get_edit_list(chords_), 0);
    set_slot_range_end(*get_edit_list(chords_), 3072);
    set_slot_range_start(*get_edit_list(slot_), 0);
    add(chords_, 0, kScaleEvent, 0, 5);   // F major
    add_chord(chords_, 0, 65, kChordMajor);
    add_chord(chords_, 1536, 67, kChordMinor);   // G minor
    EventNode* c = add(slot_, 100, 0x90, 60, 100, 100);
    EventNode* e = add(slot_, 1600, 0x90, 64, 100, 100);
    // Lies one chord list length (3072) past position 100, so it meets F major again: G is 7 above
    // C, and 65 + 7 = 72. The E at 1600 meets G minor, where step 4 becomes the minor third: 67 +
    // 3 = 70.
    EventNode* wrapped = add(slot_, 3072 + 100, 0x90, 67, 100, 100);
    EventNode* clash = add(slot_, 200, 0x90, 61, 100, 100);
    EventNode* unselected = add(slot_, 300, 0x90, 60, 100, 100);
    for (EventNode* n : {c, e, wrapped, clash}) n->flags |= kNodeSelected;
    set_question_handler([](const char*, const char*, const char*, const char*) { return int32_t{kFollowChordsAnswer}; });
    int16_t deleted_in = -1;
    // A lambda that converts to a plain function pointer cannot capture the local, so it reaches
    // deleted_in through this static pointer.
    static int16_t* seen;
    seen = &deleted_in;
    chord_track_links.delete_masked = [](int16_t s) { *seen = s; };
    ASSERT_EQ(harmonize_to_chord_track(slot_, 120, chords_), 1);
    EXPECT_EQ(c->data1, 65) << "C becomes F";
    EXPECT_EQ(e->data1, 70) << "E becomes B flat over G minor";
    EXPECT_EQ(wrapped->data1, 72) << "the chord list repeats";
    EXPECT_NE(clash->flags & kNodeHidden, 0) << "no chord tone for C#: masked";
    EXPECT_EQ(unselected->data1, 60);
    EXPECT_EQ(deleted_in, chords_);
}

TEST_F(ChordTrackEdits, WithoutFollowingChordsNotesOnlySnapToTheScale)
{
    set_slot_range_start(*get_edit_list(chords_), 0);
    set_slot_range_end(*get_edit_list(chords_), 1536);
    set_slot_range_start(*get_edit_list(slot_), 0);
    add(chords_, 0, kScaleEvent, 4, 12);   // C pentatonic
    add_chord(chords_, 0, 67, kChordMajor);
    EventNode* b = add(slot_, 100, 0x90, 71, 100, 100);
    b->flags |= kNodeSelected;
    // Answer 1 is the first button. The G major chord is then ignored and B drops to A, the
    // nearest step the snap tries first in C pentatonic.
    set_question_handler([](const char*, const char*, const char*, const char*) { return int32_t{1}; });   // "No"
    harmonize_to_chord_track(slot_, 0, chords_);
    EXPECT_EQ(b->data1, 69);
}

}  // namespace chord_track_edits_test
