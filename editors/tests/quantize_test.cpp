// Quantise, length and timing functions: note quantise to the nearest grid point (halves
// forward) from the bar start, iterative quantise and its undo, grouped quantise of rolled
// chords, all-event quantise with its upper bound, reverse, lengths, legato and fill.

#include "editors/functions/quantize.h"
#include "editors/tests/function_fixture.h"

namespace {

// Runs numbered MIDI functions over a small event list in one edit slot and compares the
// positions, events or lengths left in it. A test puts its events in, sets the fields of params
// the function reads and calls apply_midi_function with a code. The list is edited in place, so a
// second call in the same test works on the result of the first and the order of calls matters.
// Values are in ticks, 1536 to a bar.
class QuantizeTest : public FunctionTest {
protected:
    void notes_at(std::initializer_list<int32_t> at)
    {
        for (int32_t p : at) note(p);
    }
    std::vector<int32_t> lengths() const
    {
        // The walk stops at the tail, the one node without a next, so neither end node is counted
        // and an empty list gives an empty vector.
        std::vector<int32_t> out;
        for (EventNode* n = head->next; n->next != nullptr; n = n->next) out.push_back(n->length);
        return out;
    }
};

TEST_F(QuantizeTest, NotesGoToTheNearestGridPointHalvesForward)
{
    struct Case {
        int16_t code;
        int16_t grid;
        std::vector<int32_t> before, after;
    };
    // Half of grid 96 is 48, so 48 goes forward to 96 and 47 back to 0. With grid 384, 1000 is 232
    // past 768, more than half, and lands on 1152.
    const Case cases[] = {
        {12, 96, {0, 50, 150}, {0, 96, 192}},
        {12, 96, {48, 47}, {0, 96}},
        {1, 96, {0, 50, 150}, {0, 96, 192}},
        {4, 96, {0, 50, 150}, {0, 96, 192}},
        {12, 384, {191, 192, 1000}, {0, 384, 1152}},
    };
    for (const Case& c : cases) {
        free_nodes_between(head, get_list_tail(slot));
        for (int32_t p : c.before) note(p);
        params.grid = c.grid;
        apply_midi_function(c.code, &params, slot);
        std::vector<int32_t> sorted = c.after;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(positions(), sorted) << "code " << c.code << " grid " << c.grid;
        expect_sorted();
    }
}

TEST_F(QuantizeTest, TheGridCountsFromTheBarThatHoldsTheListStart)
{
    set_slot_range_start(*head, 1600);  // in the second bar, which starts at 1536
    notes_at({1600, 1700});
    params.grid = 96;
    apply_midi_function(12, &params, slot);
    // 64 and 164 ticks into the bar round to 96 and 192; a grid counted from 1600 itself would
    // give 1600 and 1696.
    EXPECT_EQ(positions(), (std::vector<int32_t>{1632, 1728}));
}

TEST_F(QuantizeTest, UndoQuantizeRestoresThePositionsFromBeforeSeveralIterativeRuns)
{
    notes_at({8, 140, 300});
    iterative_quantize_window = 10;
    iterative_quantize_strength = 50;
    params.grid = 96;
    apply_midi_function(2, &params, slot);
    // 8 off stays; 44 off moves by 22 toward 96 (from 140); 12 off moves by 6
    EXPECT_EQ(positions(), (std::vector<int32_t>{8, 118, 294}));
    apply_midi_function(2, &params, slot);
    // 118 is still 22 off and moves by 11, while 294 is now 6 off, inside the window of 10, and
    // stays.
    EXPECT_EQ(positions(), (std::vector<int32_t>{8, 107, 294}));
    apply_midi_function(10, &params, slot);
    EXPECT_EQ(positions(), (std::vector<int32_t>{8, 140, 300}));
    iterative_quantize_window = 0;
    iterative_quantize_strength = 100;
}

TEST_F(QuantizeTest, GroupedQuantiseKeepsARolledChordTogetherAtItsFirstNotesPoint)
{
    notes_at({100, 110, 120, 400});
    params.grid = 192;  // cap 49 ticks between chord notes
    apply_midi_function(1, &params, slot);
    EXPECT_EQ(positions(), (std::vector<int32_t>{192, 192, 192, 384}));
    apply_midi_function(10, &params, slot);
    EXPECT_EQ(positions(), (std::vector<int32_t>{100, 110, 120, 400}));
}

TEST_F(QuantizeTest, AllEventQuantiseStopsAtThePositionHighAndThinsControllers)
{
    add(50, 0xB0, 7, 10);
    add(60, 0xB0, 7, 20);
    note(1000);
    params.grid = 96;
    params.position_high = 500;
    params.conditions = kFilterStatus;  // notes do not pass, so code 1 quantises every event
    params.status = 0xB0;
    params.status_operator = 3;
    apply_midi_function(1, &params, slot);
    // Both controllers land on 96 and the first, with value 10, is the one kept. The note at 1000
    // is above the bound of 500, or it would go to 960.
    EXPECT_EQ(events(), (std::vector<ListEvent>{{96, 0xB0, 7, 10}, {1000, 0x90, 60, 100}}));
}

TEST_F(QuantizeTest, ReverseMirrorsEventsInTheRange)
{
    note(0, 60, 100, 96);
    add(100, 0xB0, 1, 1);
    params.conditions = kFilterPosition;
    params.position_low = 0;
    params.position_high = 384;
    apply_midi_function(16, &params, slot);
    // A note is mirrored by its end, 384 - 0 - 96 = 288, and the controller, which has no length,
    // by its position, 384 - 100 = 284.
    EXPECT_EQ(events(), (std::vector<ListEvent>{{284, 0xB0, 1, 1}, {288, 0x90, 60, 100}}));
    params.position_high = 70000;
    EXPECT_EQ(reverse_events(slot, &params), 0);
    EXPECT_EQ(warnings, (std::vector<int32_t>{kTextReverseTooLong}));
}

TEST_F(QuantizeTest, LengthFunctions)
{
    note(0, 60, 100, 10);
    note(500, 60, 100, 150);
    note(3000, 60, 100, 200);  // reaches the part's end at 3072
    params.length = 96;
    apply_midi_function(3, &params, slot);
    // Lengths go to the nearest multiple of 96 but not to zero, so 10 becomes 96 and 200 falls to
    // 192.
    EXPECT_EQ(lengths(), (std::vector<int32_t>{96, 192, 192}));
    apply_midi_function(19, &params, slot);
    // 3000 + 192 would pass 3072, so the last note is cut to end at 3071.
    EXPECT_EQ(lengths(), (std::vector<int32_t>{96, 192, 71}));
    params.length = 30;
    apply_midi_function(6, &params, slot);
    EXPECT_EQ(lengths(), (std::vector<int32_t>{30, 30, 30}));
}

TEST_F(QuantizeTest, LegatoStretchesEachNoteToTheNextAndTheLastToItsBarEnd)
{
    note(0, 60, 100, 10);
    note(0, 64, 100, 10);
    note(200, 62, 100, 10);
    note(1000, 65, 100, 10);
    params.length = 0;
    apply_midi_function(22, &params, slot);
    // A note at the same position is not the next one, so both notes at 0 reach to 200; the last
    // gets 1536 - 1000 = 536.
    EXPECT_EQ(lengths(), (std::vector<int32_t>{200, 200, 800, 536}));
}

TEST_F(QuantizeTest, FillGridMakesEventsWhereTheFilterLetsAProbePass)
{
    params.status = 0x90;
    params.channel = 2;
    params.data1 = 36;
    params.data2 = 90;
    params.length = 20;
    params.grid = 768;
    apply_midi_function(9, &params, slot);
    EXPECT_EQ(events(), (std::vector<ListEvent>{{0, 0x92, 36, 90}, {768, 0x92, 36, 90}, {1536, 0x92, 36, 90},
                                         {2304, 0x92, 36, 90}}));
    EXPECT_EQ(lengths(), (std::vector<int32_t>{20, 20, 20, 20}));
}

TEST_F(QuantizeTest, FreezeMakesTheMovesFinal)
{
    notes_at({50});
    params.grid = 96;
    apply_midi_function(12, &params, slot);
    apply_midi_function(13, &params, slot);
    apply_midi_function(10, &params, slot);
    // Without the freeze, code 10 would bring the note back to 50.
    EXPECT_EQ(positions(), (std::vector<int32_t>{96}));
}

}  // namespace
