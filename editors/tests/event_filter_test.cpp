// The event filter, the transform and the velocity functions: conditions in their order
// with their operators, cycle positions with offsets and a zero length, internal kinds
// under the status condition, transforms that read the bytes from before them, scale fits,
// copies and moves of transformed events, and velocity compression.

#include "editors/tests/function_fixture.h"

namespace {

class EventFilterTest : public FunctionTest {};

// The first argument is the bound, the second the tested value, the fourth the upper bound for
// operators 5 and 6. In these cases 1 asks for above, 2 below, 3 equal, 4 not equal, 5 inside with
// both ends included, 6 outside. Operator 0 accepts and the unknown 7 rejects.
TEST_F(EventFilterTest, CompareValueAppliesEachOperatorSigned)
{
    struct Case {
        int16_t a, v, op, b, expected;
    };
    const Case cases[] = {
        {5, 9, 0, 0, 1}, {5, 6, 1, 0, 1}, {5, 5, 1, 0, 0}, {5, 4, 2, 0, 1}, {5, 5, 3, 0, 1}, {5, 5, 4, 0, 0},
        {2, 2, 5, 4, 1}, {2, 4, 5, 4, 1}, {2, 5, 5, 4, 0}, {2, 1, 6, 4, 1}, {2, 3, 6, 4, 0}, {-3, -2, 1, 0, 1},
        {5, 5, 7, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compare_value(c.a, c.v, c.op, c.b), c.expected) << c.a << " " << c.v << " op " << c.op;
}

TEST_F(EventFilterTest, ConditionsSelectByPositionCycleStatusChannelAndFlags)
{
    // The common event is a note on channel nibble 3 with a null part and no flags. The cases
    // change a copy of it, so they don't affect one another.
    EventNode e{};
    e.position = 100;
    e.status = 0x93;
    e.data1 = 60;
    e.data2 = 90;
    struct Case {
        const char* what;
        // Receives zeroed parameters and the case's own copy of the event, so a case sets only the
        // fields its condition reads.
        void (*set)(EditFunctionParams&, EventNode&);
        int16_t expected;
    };
    const Case cases[] = {
        {"only the backup bit", [](EditFunctionParams& p, EventNode&) { p.conditions = kFilterBackup; }, 1},
        {"selected only, not selected", [](EditFunctionParams& p, EventNode&) { p.conditions = kFilterSelected; }, 0},
        {"selected only, selected",
         [](EditFunctionParams& p, EventNode& n) {
             p.conditions = kFilterSelected;
             n.flags = kNodeSelected;
         },
         1},
        {"inside the range",
         [](EditFunctionParams& p, EventNode&) {
             // The range includes its start and excludes its end: 100 passes [100, 101) but fails
             // [0, 100) in the next case.
             p.conditions = kFilterPosition;
             p.position_low = 100;
             p.position_high = 101;
         },
         1},
        {"at the range's end",
         [](EditFunctionParams& p, EventNode&) {
             p.conditions = kFilterPosition;
             p.position_low = 0;
             p.position_high = 100;
         },
         0},
        {"cycle of length 0",
         [](EditFunctionParams& p, EventNode&) {
             // Operator 0 would accept a value, so the rejection comes from the zero length, which
             // can't be divided by.
             p.conditions = kFilterCycle;
             p.cycle_operator = 0;
         },
         0},
        {"cycle inside [96, 192) of 384",
         [](EditFunctionParams& p, EventNode& n) {
             // 484 modulo 384 is 100, which lies between 96 and 192.
             p.conditions = kFilterCycle;
             p.cycle_length = 384;
             p.cycle_operator = 5;
             p.cycle_low = 96;
             p.cycle_high = 192;
             n.position = 384 + 100;
         },
         1},
        {"before the cycle offset the remainder is negative",
         [](EditFunctionParams& p, EventNode&) {
             // 100 - 200 is -100, and the remainder keeps its sign in C++, so the value falls
             // below the lower bound 0 instead of wrapping to 284.
             p.conditions = kFilterCycle;
             p.cycle_length = 384;
             p.cycle_operator = 5;
             p.cycle_low = 0;
             p.cycle_high = 384;
             p.transform_values[kCycleOffsetValue] = 200;
         },
         0},
        {"status condition sees a note",
         [](EditFunctionParams& p, EventNode&) {
             // 0x93 and 0x95 differ only in the channel nibble, which this condition leaves out.
             p.conditions = kFilterStatus;
             p.status = 0x95;
             p.status_operator = 3;
         },
         1},
        {"an internal kind 0x2B compares as 0x20",
         [](EditFunctionParams& p, EventNode& n) {
             p.conditions = kFilterStatus;
             p.status = 0x20;
             p.status_operator = 3;
             n.status = 0x2B;
         },
         1},
        {"kind 0x6F compares as 0x60, not 0xE0",
         [](EditFunctionParams& p, EventNode& n) {
             p.conditions = kFilterStatus;
             p.status = 0xE0;
             p.status_operator = 3;
             n.status = 0x6F;
         },
         0},
        {"channel 3 of 0..2",
         [](EditFunctionParams& p, EventNode&) {
             // The channel comes from the low nibble of 0x93, and 3 is just above the included
             // upper bound 2.
             p.conditions = kFilterChannel;
             p.channel = 0;
             p.channel_high = 2;
             p.channel_operator = 5;
         },
         0},
        {"data2 above 80 and the part",
         [](EditFunctionParams& p, EventNode&) {
             // Conditions combine, and each one set must hold: 90 is above 80, and the null part
             // equals the event's null part.
             p.conditions = kFilterData2 | kFilterPart;
             p.data2 = 80;
             p.data2_operator = 1;
             p.part = nullptr;
         },
         1},
        {"the other part",
         [](EditFunctionParams& p, EventNode&) {
             // The address serves only as a pointer that differs from the event's null part.
             p.conditions = kFilterPart;
             p.part = reinterpret_cast<TrackRecord*>(&p);
         },
         0},
        {"event flags",
         [](EditFunctionParams& p, EventNode& n) {
             // The mask and the event's flags have no bit in common.
             p.conditions = kFilterEventFlags;
             p.flag_mask = kNodeSplit;
             n.flags = kNodeBackedUp;
         },
         0},
    };
    for (const Case& c : cases) {
        EditFunctionParams p{};
        EventNode n = e;
        c.set(p, n);
        // The filter takes its parameters from this global pointer, so it must be set before each
        // call. TearDown points it away from the local block again.
        current_function_params = &p;
        EXPECT_EQ(event_passes_filter(&n), c.expected) << c.what;
    }
}

TEST_F(EventFilterTest, ValueTransformsReadTheBytesFromBeforeTheTransform)
{
    EventNode* n = note(0, 60, 100);
    params.transforms = kTransformData1 | kTransformData2;
    params.transform_operators[kTargetData1] = 1;  // +12
    params.transform_values[kTargetData1] = 1200;
    // This must see pitch 60, although data1 becomes 72 in the same call.
    params.transform_operators[kTargetData2] = 6;  // data2 = data1
    transform_event(n, &params);
    EXPECT_EQ(n->data1, 72);
    EXPECT_EQ(n->data2, 60);
}

TEST_F(EventFilterTest, TransformValueOperators)
{
    // The value is in hundredths while the second value is in whole units. For a scale fit the
    // value picks the scale and the second value is the root: 400 with 2 means scale 4 over D.
    struct Case {
        int16_t op;
        int32_t value;       // hundredths
        int16_t second;
        uint8_t data2;       // current value of the data2 target
        int32_t expected;
    };
    // Some cases by their numbers: 100 + 50 is held at 127; dividing 100 by 0.5 gives 200, also
    // held at 127. Mirroring 120 at 10 gives -100, and nine octaves up make it 8. In the scale 0 4
    // 6 7 11, 62 has no scale note directly below, so it rises to 64. The unknown operator 99
    // leaves 77 alone.
    const Case cases[] = {
        // +, - and the factor (in hundredths) keep to the range; a factor of 0 leaves the value
        {1, 5000, 0, 100, 127}, {2, 5000, 0, 30, 0},   {3, 50, 0, 100, 50},    {3, 0, 0, 100, 100},
        {4, 50, 0, 100, 127},   {5, 4200, 0, 1, 42},   {8, 0, 0, 1, 64},       {9, 0, 0, 100, 27},
        // scale fits: the note below first, else upward (major over C, pentatonic over D, 0 4 6 7 11)
        {10, 0, 0, 61, 60},     {10, 0, 0, 63, 62},    {10, 400, 2, 67, 66},   {10, 1400, 0, 62, 64},
        // mirror, brought back into 1..127 by octaves
        {11, 6000, 0, 70, 50},  {11, 1000, 0, 120, 8}, {99, 0, 0, 77, 77},
    };
    for (const Case& c : cases) {
        EventNode e{};
        e.data2 = c.data2;
        EditFunctionParams p{};
        p.transform_operators[kTargetData2] = c.op;
        p.transform_values[kTargetData2] = c.value;
        p.second_values[kTargetData2] = c.second;
        EXPECT_EQ(transform_value(&p, &e, kTargetData2, 0, 127), c.expected) << "op " << c.op << " on " << int(c.data2);
    }
}

// The ramp runs from 20 (2000 hundredths) at position 0 to the second value at 1000. Halfway it
// gives 20 + (120 - 20) / 2 = 70, and for the falling ramp to 0 it gives 10.
TEST_F(EventFilterTest, TheRampRunsAcrossThePositionRange)
{
    EventNode e{};
    EditFunctionParams p{};
    p.transform_operators[kTargetData2] = 12;
    p.transform_values[kTargetData2] = 2000;
    p.second_values[kTargetData2] = 120;
    p.position_low = 0;
    p.position_high = 1000;
    e.position = 500;
    EXPECT_EQ(transform_value(&p, &e, kTargetData2, 0, 127), 70);
    p.second_values[kTargetData2] = 0;
    EXPECT_EQ(transform_value(&p, &e, kTargetData2, 0, 127), 10);
}

TEST_F(EventFilterTest, ATransformedCopyStaysAndTheMovedEventsLandInOrder)
{
    note(0, 60);
    note(96, 62);
    add(200, 0xB0, 7, 50);
    params.conditions = kFilterStatus;
    params.status = 0x90;
    params.status_operator = 3;
    params.transforms = kTransformPosition | kTransformData1;
    params.transform_operators[kTargetPosition] = 1;
    // One bar quarter of 384 ticks, written in hundredths like the other transform values.
    params.transform_values[kTargetPosition] = 384 * 100;
    params.transform_operators[kTargetData1] = 1;
    params.transform_values[kTargetData1] = 100;
    // With 2 as the last argument the originals stay and transformed copies are added: 0 and 96
    // appear again at 384 and 480, one semitone up. The controller fails the status condition and
    // isn't copied.
    transform_events(slot, &params, 2);
    EXPECT_EQ(events(), (std::vector<ListEvent>{{0, 0x90, 60, 100},
                                         {96, 0x90, 62, 100},
                                         {200, 0xB0, 7, 50},
                                         {384, 0x90, 61, 100},
                                         {480, 0x90, 63, 100}}));
    // The touched flag is working state of the run and must not remain on the events.
    for (EventNode* n = head->next; n->next != nullptr; n = n->next) EXPECT_EQ(n->flags & kNodeTouched, 0);
    EXPECT_NE(part->flags94 & kPartTransformed, 0);
    // the mark keeps a second run over data the selection run already transformed away
    transform_events(slot, &params, 1);
    EXPECT_EQ(events().size(), 5u);
    EXPECT_EQ(events()[3], (ListEvent{384, 0x90, 61, 100}));
}

TEST_F(EventFilterTest, ScaleTransformFitsPitchesAndSortsChordsFromTheLowest)
{
    // All three share position 0 and are linked in the order they are added, so the list starts as
    // 64, 61, 66 and the sort has something to do.
    note(0, 64);
    note(0, 61);
    note(0, 66);
    params.options = kScaleOptionFit;
    params.scale_index = 0;  // major over C
    params.scale_root = 0;
    transform_events_scale(slot, &params);
    std::vector<int> pitches;
    for (EventNode* n = head->next; n->next != nullptr; n = n->next) pitches.push_back(n->data1);
    // sorted from the lowest; 61 is fitted down to 60, 64 stays, 66 goes down to 65
    EXPECT_EQ(pitches, (std::vector<int>{60, 64, 65}));
}

// The average of 40, 70 and 100 is 70. At 50 percent 40 moves half of its distance, to 55; at 200
// the outer notes end at 1 and 127, the limits of a sounding velocity. Both 0 and 100 put every
// note on the average.
TEST_F(EventFilterTest, CompressVelocitiesTowardTheAverage)
{
    struct Case {
        int16_t percent;
        std::vector<int32_t> expected;
    };
    const Case cases[] = {
        {100, {70, 70, 70}},
        {0, {70, 70, 70}},
        {99, {40, 70, 100}},
        {50, {55, 70, 85}},
        {200, {1, 70, 127}},
    };
    for (const Case& c : cases) {
        free_nodes_between(head, get_list_tail(slot));
        note(0, 60, 40);
        note(96, 60, 70);
        note(192, 60, 100);
        params.grid = 0;
        params.strength = -1;
        params.percent = c.percent;
        // The mark left by one case is removed so that it can't influence the next.
        part->flags94 &= uint8_t(~kPartTransformed);
        EXPECT_EQ(compress_velocities(slot, &params), 1);
        EXPECT_EQ(velocities(), c.expected) << "percent " << c.percent;
    }
    free_nodes_between(head, get_list_tail(slot));
    // An empty list has no average, and the function answers 0.
    EXPECT_EQ(compress_velocities(slot, &params), 0);
}

TEST_F(EventFilterTest, SelectByFilterMarksEveryPassingNodeAndClearsTheRest)
{
    EventNode* a = note(0);
    EventNode* b = add(10, 0xB0, 1, 2);
    // Selected beforehand, to show that the filter replaces the selection instead of adding to it.
    b->flags |= kNodeSelected;
    params.conditions = kFilterStatus;
    params.status = 0x90;
    params.status_operator = 3;
    // No parameters are passed: the filter reads the fixture's block through
    // current_function_params, set in SetUp.
    select_by_filter(slot);
    EXPECT_NE(a->flags & kNodeSelected, 0);
    EXPECT_EQ(b->flags & kNodeSelected, 0);
    // The tail sentinel isn't an event and must stay unmarked.
    EXPECT_EQ(get_list_tail(slot)->flags & kNodeSelected, 0);
}

}  // namespace
