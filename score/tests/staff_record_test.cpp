/*
 * Checks the measurements taken from a staff record: where its lines lie, how far a bar line
 * reaches down through the staves of a system, and what box, outline and command answers the staff
 * gives. Each test sets a few fields of the record by hand and measures again, since the results
 * follow the record's current state. Heights are in units, with 16 units to a pixel of yOrigin,
 * and neighbouring staff lines are two lineSpacing apart.
 */
#include "score/score_least.h"
#include "score/symbol_operations.h"
#include "score/tests/symbol_fixture.h"

namespace scoretest {
namespace {

using StaffRecords = SymbolTest;

// Up to five lines are centred in the height of five, 8s: one line lies at 4s, three run from 2s
// to 6s. A sixth line extends downwards to 10s. For one and three lines the range adds a line
// distance on both sides, so 4s becomes 2s to 6s.
TEST_F(StaffRecords, LineOffsetsAndRangesByLineCount)
{
    StaffRecord* staff = add_staff();
    const int16_t s = staff->lineSpacing;
    struct Case {
        int16_t lines;
        int top, bottom, rangeTop, rangeBottom;   // in units of s
    };
    for (const Case c : {Case{1, 4, 4, 2, 6}, Case{3, 2, 6, 0, 8}, Case{5, 0, 8, 0, 8}, Case{6, 0, 10, 0, 10}}) {
        staff->settings->lineCount = c.lines;
        int16_t bottom = 0;
        EXPECT_EQ(line_offsets(staff, &bottom), c.top * s) << c.lines << " lines";
        EXPECT_EQ(bottom, c.bottom * s) << c.lines << " lines";
        EXPECT_EQ(line_range(staff, &bottom), c.rangeTop * s) << c.lines << " lines";
        EXPECT_EQ(bottom, c.rangeBottom * s) << c.lines << " lines";
    }
}

// An answer of 1 means this staff draws the bar line for its group, -1 that a staff above draws
// it, and 0 that there is no span. The reach counts from the staff's own origin.
TEST_F(StaffRecords, BarLineSpansOverTheSystemOrTheirBracketGroup)
{
    StaffRecord* a = add_staff();
    StaffRecord* b = add_staff();
    StaffRecord* c = add_staff();
    one_system();
    a->yOrigin = 40;
    b->yOrigin = 120;
    c->yOrigin = 200;
    c->settings->lineCount = 1;
    const int16_t s = a->lineSpacing;
    struct Case {
        StaffRecord* staff;
        int32_t position;           // 0: the line's first tick
        uint16_t staffFlags;
        int16_t answer, top, reach;
    };
    // From a: to c's single line (4s) grown by a line distance (2s).
    const int16_t toC = int16_t((200 - 40) * 16 + 6 * s);
    const Case cases[] = {
        {a, 0, 0, 1, 0, toC},
        {b, 0, 0, -1, 0, int16_t(8 * s)},                       // the first staff draws it through all
        {c, 0, 0, -1, 0, int16_t(8 * s)},
        {a, 768, 0, 1, 0, toC},                                 // no groups: the system
        {b, 768, 0, -1, 0, int16_t(8 * s)},
        {b, 768, kStaffBracketStart, 1, 0, int16_t((200 - 120) * 16 + 6 * s)},
    };
    for (const Case& k : cases) {
        // Only b's bracket bit varies; it is cleared again for the cases of the other staves.
        b->flags = uint16_t((b->flags & ~kStaffBracketStart) | (k.staff == b ? k.staffFlags : 0));
        ScoreSymbol* bar = add(k.staff, 5, k.position);
        // The -1 values would show up if the call left the span unwritten.
        int16_t span[2] = {-1, -1};
        EXPECT_EQ(bar_line_span(bar, span), k.answer) << "staff " << k.staff->index << " at " << k.position;
        EXPECT_EQ(span[0], k.top);
        EXPECT_EQ(span[1], k.reach) << "staff " << k.staff->index << " at " << k.position;
        free_symbol(bar);
    }
    // With a bracket group starting at b, a's group ends before it.
    b->flags |= kStaffBracketStart;
    ScoreSymbol* bar = add(a, 5, 768);
    int16_t span[2];
    EXPECT_EQ(bar_line_span(bar, span), 1);
    EXPECT_EQ(span[1], 8 * s);
    // Hidden and glued staves span nothing.
    a->flags |= kSymbolHidden;
    EXPECT_EQ(bar_line_span(bar, span), 0);
    // Hidden has to be cleared first, or it would hide whether gluing alone gives 0.
    a->flags = uint16_t(a->flags & ~kSymbolHidden);
    a->layoutFlags = kStaffLayoutGlued;
    EXPECT_EQ(bar_line_span(bar, span), 0);
}

TEST_F(StaffRecords, TheDescriptorMeasuresHitsOutlinesAndAnswers)
{
    StaffRecord* staff = add_staff();
    staff->bounds[0] = 0;
    staff->bounds[1] = -10;
    staff->bounds[2] = 4000;
    staff->bounds[3] = 600;
    staff->width = 4000;
    ClassicRect box{};
    EXPECT_EQ(symbol_draw_box(&box, staff), 1);
    EXPECT_EQ(box.left, -160);                    // the name area
    EXPECT_EQ(box.right, 4000);
    ClassicRect inName{-100, 10, -50, 20};
    ClassicRect onLines{100, 10, 200, 20};
    // A miss answers kCommandOutside, which differs from the null of a type that takes no
    // commands.
    EXPECT_EQ(symbol_command(kCommandHitTest, staff, &inName), staff);
    EXPECT_EQ(symbol_command(kCommandHitTest, staff, &onLines), kCommandOutside);
    ClassicRect out{};
    EXPECT_EQ(symbol_outline(&box, staff, &out), 1);
    EXPECT_EQ(out.left, 0);
    // The outline leaves out the name area and adds 16 units on the other three sides: 4000
    // becomes 4016. Its height comes from the staff lines, not from bounds.
    EXPECT_EQ(out.right, 4016);
    EXPECT_EQ(out.top, -16);
    EXPECT_EQ(out.bottom, 8 * staff->lineSpacing + 16);
    // Only the first pair names its type; the braced ones after it take the same.
    for (const auto [code, answer] : {std::pair{0, 1}, {3, 1}, {7, 1}, {10, 2}, {1, 0}, {6, 0}})
        EXPECT_EQ(symbol_query(int16_t(code), staff), answer) << code;
    // A type without a descriptor measures as nothing and refuses commands.
    ScoreSymbol* plain = add(staff, 9, 10);
    EXPECT_EQ(symbol_draw_box(&box, plain), 0);
    EXPECT_EQ(symbol_command(kCommandHitTest, plain, &inName), nullptr);
    EXPECT_EQ(symbol_query(0, plain), 0);
    // A hidden symbol measures empty.
    staff->flags |= kSymbolHidden;
    // The box starts with a real size, so equal edges prove that the call emptied it.
    box = ClassicRect{5, 6, 50, 60};
    EXPECT_EQ(symbol_draw_box(&box, staff), 0);
    EXPECT_EQ(box.left, box.right);
    EXPECT_EQ(box.top, box.bottom);
}

}  // namespace
}  // namespace scoretest
