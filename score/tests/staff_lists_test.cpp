/*
 * Builds small staves symbol by symbol and checks how the linked list behind a staff record is
 * sorted, searched, changed and walked. The tests put symbols in through the fixture's add or the
 * linking calls, then compare neighbours, types or visited positions. Sorting goes by position
 * first and then by an order that depends on the type, while a boundary symbol ends a line for
 * searches and walks. Two tests join a second line by hand, which takes both the link behind the
 * bar line and the first line's endBoundary.
 */
#include "score/tests/symbol_fixture.h"

namespace scoretest {
namespace {

using StaffLists = SymbolTest;

// Even a staff without music holds two symbols, so the lists compared in later tests end in 47 and
// contain a 3 that no test added. types_of leaves out the record itself.
TEST_F(StaffLists, ANewStaffIsItsRecordTheClosingChordAndTheEndMark)
{
    StaffRecord* staff = add_staff();
    EXPECT_EQ(staff->prev, nullptr);
    EXPECT_EQ(types_of(staff), (std::vector<int>{3, 47}));
    ScoreSymbol* chord = staff->next;
    EXPECT_EQ(chord->key, kClosingChordKey);
    EXPECT_EQ(chord->position, kScoreEnd);
    EXPECT_NE(chord->flags & kSymbol8000, 0);
    // The line ends at the end mark, not at the closing chord, so the chord still belongs to the
    // line.
    EXPECT_EQ(staff->endBoundary, chord->next);
    EXPECT_NE(chord->next->flags & kSymbolBoundary, 0);
    EXPECT_EQ(chord->next->next, nullptr);
}

// The calls run in a different sequence from the expected list, so the result can only come from
// sorting. At 768 the orders 3, 4 and 13 give 5, 37, 1 although the note came first; at 384 both
// orders are 9 and age decides.
TEST_F(StaffLists, OrderedInsertionSortsByPositionThenOrderThenAge)
{
    StaffRecord* staff = add_staff();
    add(staff, 0xC001, 768);                      // note, order 13
    add(staff, 5, 768);                           // bar line, order 3
    add(staff, 37, 768);                          // clef, order 4: between them
    ScoreSymbol* first = add(staff, 10, 384);     // text, order 9
    ScoreSymbol* second = add(staff, 52, 384);    // bar number, order 9: after the older one
    EXPECT_EQ(types_of(staff), (std::vector<int>{10, 52, 5, 37, 1, 3, 47}));
    EXPECT_EQ(first->next, second);
}

// The closing chord itself stands at kScoreEnd, so positions tie and only the order decides.
TEST_F(StaffLists, AtTheEndPositionTheOrderPicksASideOfTheClosingChord)
{
    StaffRecord* staff = add_staff();
    add(staff, 5, kScoreEnd);     // order 3: in front of the closing chord
    add(staff, 0xC002, kScoreEnd); // rest, order 14: between the chord and the end mark
    EXPECT_EQ(types_of(staff), (std::vector<int>{5, 3, 2, 47}));
}

TEST_F(StaffLists, ASymbolAtALineEndLandsByOrderAroundTheNextLinesRecord)
{
    // Two lines of one track staff: the second line's record stands at 1536, behind the
    // bar line that ends the first line.
    StaffRecord* line1 = add_staff(0, 0, 1536);
    // The bar line has to be in the list first, because the second line's record is hung directly
    // behind it.
    ScoreSymbol* bar = add(line1, 0x1005, 1536);
    auto* line2 = static_cast<StaffRecord*>(new_symbol(kSymStaff));
    ASSERT_NE(line2, nullptr);
    line2->flags = kSymbolBoundary | kStaffContinuation;
    line2->position = 1536;
    insert_symbol_after(bar, line2);
    // Until this is set, line1 still names the end mark behind the closing chord as its end.
    line1->endBoundary = line2;
    ScoreSymbol* early = add(line1, 8, 1536);     // order 1: before the bar line
    ScoreSymbol* clef = add(line1, 37, 1536);     // order 4: behind the next line's record
    // Insertion is given line1 but runs on over the boundary to reach 2000, unlike the searches
    // below.
    ScoreSymbol* later = add(line1, 10, 2000);    // in the second line
    EXPECT_EQ(early->next, bar);
    EXPECT_EQ(clef->prev, line2);
    EXPECT_EQ(later->prev, clef);
    // Searches stop at the boundary.
    EXPECT_EQ(next_symbol_of(37, line1), nullptr);
    EXPECT_EQ(next_symbol_of(37, line2), clef);
    free_symbol(line2);
}

// The symbol passed in only names the list: the answer may lie before or behind it.
TEST_F(StaffLists, SeekAndFindFromAnySymbol)
{
    StaffRecord* staff = add_staff();
    ScoreSymbol* a = add(staff, 5, 384);
    ScoreSymbol* b = add(staff, 0xC001, 384);
    ScoreSymbol* c = add(staff, 10, 1536);
    EXPECT_EQ(seek_before(0, c), staff);          // before the first symbol: the staff record
    EXPECT_EQ(seek_before(384, c), staff);
    // 385 is just past both symbols at 384, so the later one, b, is the answer. With 384 both drop
    // out and only the record is left.
    EXPECT_EQ(seek_before(385, staff), b);
    EXPECT_EQ(seek_before(1536, a), b);
    EXPECT_EQ(find_symbol_at(1, c, 384), b);
    EXPECT_EQ(find_symbol_at(5, staff, 384), a);
    EXPECT_EQ(find_symbol_at(5, staff, 1536), nullptr);
    // Either type will do: at 384 the bar line is passed over for the note, at 1536 the text
    // matches.
    EXPECT_EQ(find_symbol_at_of_types(10, 1, staff, 384), b);
    EXPECT_EQ(find_symbol_at_of_types(10, 1, staff, 1536), c);
}

TEST_F(StaffLists, AKeyWithATypeIgnoresItsClassBits)
{
    StaffRecord* staff = add_staff();
    ScoreSymbol* plain = add(staff, 5, 100);       // a bar line outside the line-start group
    ScoreSymbol* grouped = add(staff, 0x1025, 200); // a clef in it
    EXPECT_EQ(next_symbol_of(0x1005, staff), plain);
    // 0x1000 has no type part, so the class bit alone decides: 0x1025 carries it, the plain 5 does
    // not.
    EXPECT_EQ(next_symbol_of(0x1000, staff), grouped);
    // Three steps from the record lead over plain and grouped to the closing chord, where the
    // backward search starts.
    EXPECT_EQ(prev_symbol_of(0x1000, staff->next->next->next), grouped);
    EXPECT_EQ(next_symbol_of(0x2000, staff), nullptr);
}

// In all three links the answer is the end of the group of the nearest chord at or before the
// position, or null without such a chord. Only a note at the chord's own position moves groupEnd.
TEST_F(StaffLists, ALinkedNoteJoinsTheGroupOfTheChordAtItsPosition)
{
    StaffRecord* staff = add_staff();
    auto* chord = static_cast<ChordSymbol*>(add(staff, 0xC003, 768));
    chord->staff = staff;
    ScoreSymbol* note = new_symbol(0xC001);
    EXPECT_EQ(link_symbol_sorted(note, staff, 768), note);
    EXPECT_EQ(chord->groupEnd, note);
    ScoreSymbol* other = new_symbol(0xC001);
    // At another position the group stays as it was.
    EXPECT_EQ(link_symbol_sorted(other, staff, 1000), note);
    EXPECT_EQ(chord->groupEnd, note);
    EXPECT_EQ(staff_of_symbol(other), staff);
    // Before every chord there is no group.
    EXPECT_EQ(link_symbol_sorted(new_symbol(10), staff, 0), nullptr);
}

TEST_F(StaffLists, AMovedSymbolIsSortedAgainButTheLineStartGroupStays)
{
    StaffRecord* staff = add_staff();
    ScoreSymbol* a = add(staff, 10, 100);
    ScoreSymbol* b = add(staff, 10, 200);
    ScoreSymbol* bar = add(staff, 0x1005, 300);
    // Writing the position does not move the symbol; the list is out of order until resort_symbol
    // runs. From 100 to 250, a passes b at 200 but stays in front of the bar line at 300.
    a->position = 250;
    resort_symbol(a);
    EXPECT_EQ(b->next, a);
    EXPECT_EQ(a->next, bar);
    // Position 50 would put the bar line first, but its key has the class bit 0x1000 and it keeps
    // its place. Such symbols can therefore stand out of position order.
    bar->position = 50;
    resort_symbol(bar);
    EXPECT_EQ(a->next, bar);
}

TEST_F(StaffLists, UnlinkAnswersThePreviousOrTheSymbolAtTheEnd)
{
    StaffRecord* staff = add_staff();
    ScoreSymbol* a = add(staff, 10, 100);
    ScoreSymbol* b = add(staff, 10, 200);
    EXPECT_EQ(unlink_symbol(b), a);
    EXPECT_EQ(b->next, nullptr);
    EXPECT_EQ(b->prev, nullptr);
    EXPECT_EQ(a->next->key, kClosingChordKey);
    ScoreSymbol* loose = new_symbol(10);
    insert_symbol_after(a, loose);
    // The second argument is the first symbol that stays: a->next is loose, so a->next->next is
    // the closing chord.
    cut_chain(loose, a->next->next);
    EXPECT_EQ(a->next->key, kClosingChordKey);
    // With no previous symbol left to answer, the call gives back the symbol itself.
    EXPECT_EQ(unlink_symbol(loose), loose);
    release_symbol_record(loose);
    release_symbol_record(b);
}

TEST_F(StaffLists, PlainListsRunToTheirEnd)
{
    ScoreSymbol* head = new_symbol(kSymBarRecord);
    ScoreSymbol* end = new_symbol(kSymBarRecord);
    end->position = kScoreEnd;
    insert_symbol_after(head, end);
    // The symbol passed in stands behind the wanted place, so insertion must also look backwards:
    // 1536 goes in front of end, then 768 in front of a.
    ScoreSymbol* a = insert_new_symbol(kSymBarRecord, 1536, end, false);
    ScoreSymbol* b = insert_new_symbol(kSymBarRecord, 768, a, false);
    EXPECT_EQ(head->next, b);
    EXPECT_EQ(b->next, a);
    EXPECT_EQ(seek_before_plain(1536, end), b);
    // Nothing lies before 0, yet the answer is the head and not null.
    EXPECT_EQ(seek_before_plain(0, end), head);
    EXPECT_EQ(find_symbol_at_plain(kSymBarRecord, end, 768), b);
    EXPECT_EQ(next_in_list(kSymBarRecord, a), end);
    EXPECT_EQ(prev_in_list(kSymBarRecord, b), head);
    EXPECT_EQ(symbols_in_use(), 4);
    free_symbols_from(head);
    EXPECT_EQ(symbols_in_use(), 0);
}

// Bit n of the mask picks track n, so 0x2 leaves only s1. The symbol at 3000 is inside 0 to 5000
// but past rightTick, and is not visited.
TEST_F(StaffLists, TheRangeWalkVisitsTheMaskedLinesInsideTheShownTicks)
{
    StaffRecord* s0 = add_staff(0);
    StaffRecord* s1 = add_staff(1);
    add(s0, 10, 100);
    add(s0, 10, 3000);
    add(s1, 10, 200);
    window_.leftTick = 50;
    window_.rightTick = 2000;
    std::vector<int32_t> seen;
    const auto visit = [](ScoreSymbol* s, void* user) -> ScoreSymbol* {
        static_cast<std::vector<int32_t>*>(user)->push_back(s->position);
        return s;
    };
    EXPECT_EQ(for_each_symbol_in_range(visit, 0, 5000, 0x3, &seen), 1);
    EXPECT_EQ(seen, (std::vector<int32_t>{100, 200}));
    seen.clear();
    EXPECT_EQ(for_each_symbol_in_range(visit, 0, 5000, 0x2, &seen), 1);
    EXPECT_EQ(seen, (std::vector<int32_t>{200}));
    const auto stop = [](ScoreSymbol*, void*) -> ScoreSymbol* { return nullptr; };
    EXPECT_EQ(for_each_symbol_in_range(stop, 0, 5000, 0x3, nullptr), 0);
    // No line covers a start past every line: nothing is walked.
    s0->endPosition = s1->endPosition = 40;
    // The stop callback would turn the answer into 0 if it were called even once, so 1 shows that
    // no symbol was visited.
    EXPECT_EQ(for_each_symbol_in_range(stop, 0, 5000, 0x3, nullptr), 1);
}

// What a walk's callback does to the list and answers; the inline walk and the walk through
// a function pointer must see the same.
struct WalkProbe {
    enum Act { kGoOn, kDeleteNext, kInsertAfter, kSkipNext, kStop } act;
    int32_t at;                   // the position where the callback acts
    std::vector<int32_t> seen;
};

// The position is recorded before acting, so the acting symbol is in seen even when it stops the
// walk.
ScoreSymbol* probe_visit(ScoreSymbol* s, void* user)
{
    auto* probe = static_cast<WalkProbe*>(user);
    probe->seen.push_back(s->position);
    if (s->position != probe->at)
        return s;
    switch (probe->act) {
    case WalkProbe::kGoOn: return s;
    // The walk must read s->next after the callback returns; a successor fetched earlier would be
    // the deleted one.
    case WalkProbe::kDeleteNext: delete_symbol(s->next); return s;
    case WalkProbe::kInsertAfter: insert_new_symbol(10, s->position + 20, s, true); return s;
    // The walk goes on behind the symbol answered: acting at 200 answers 300, so 400 comes next
    // and 300 is never seen.
    case WalkProbe::kSkipNext: return s->next;
    case WalkProbe::kStop: return nullptr;
    }
    return s;
}

TEST_F(StaffLists, BothFormsOfTheRangeWalkGoOnFromWhatTheCallbackAnswers)
{
    struct Case {
        WalkProbe::Act act;
        int32_t at;
        int16_t answer;
        std::vector<int32_t> seen;
    };
    // Track 0 comes before track 1, so 150 follows 400. The symbol at 500 is past the end of 450,
    // and a stop at 300 also keeps track 1 from being walked.
    const Case cases[] = {
        {WalkProbe::kGoOn, 0, 1, {100, 200, 300, 400, 150, 250}},
        {WalkProbe::kDeleteNext, 100, 1, {100, 300, 400, 150, 250}},
        {WalkProbe::kInsertAfter, 100, 1, {100, 120, 200, 300, 400, 150, 250}},
        {WalkProbe::kSkipNext, 200, 1, {100, 200, 400, 150, 250}},
        {WalkProbe::kStop, 300, 0, {100, 200, 300}},
    };
    for (const Case& c : cases) {
        for (const bool inlined : {true, false}) {
            SCOPED_TRACE(testing::Message() << "act " << c.act << (inlined ? " inlined" : " by pointer"));
            // Track 0 past the range's end, track 1, and a staff of no edit slot (track 40).
            StaffRecord* a = add_staff(0);
            for (int32_t p : {100, 200, 300, 400, 500})
                add(a, 10, p);
            StaffRecord* b = add_staff(1);
            add(b, 10, 150);
            add(b, 10, 250);
            // Its 120 must not show up even with every mask bit set; the 120 in the insertion case
            // comes from the callback.
            add(add_staff(40), 10, 120);
            WalkProbe probe{c.act, c.at, {}};
            // The named pointer type picks the walk through a pointer, while the lambda below is
            // passed as its own type.
            SymbolVisitor pointer = probe_visit;
            const int16_t answer =
                inlined ? for_each_symbol_in_range([](ScoreSymbol* s, void* user) { return probe_visit(s, user); }, 0,
                                                   450, 0xFFFFFFFFu, &probe)
                        : for_each_symbol_in_range(pointer, 0, 450, 0xFFFFFFFFu, &probe);
            EXPECT_EQ(answer, c.answer);
            EXPECT_EQ(probe.seen, c.seen);
            // Each round changes the lists, so the next one needs fresh staves.
            free_staff_chain();
        }
    }
}

// The bar line at 1536 is within the requested range but is the last symbol before the boundary,
// so only the text at 100 is seen.
TEST_F(StaffLists, TheRangeWalkLeavesTheLastSymbolBeforeALinesBoundary)
{
    StaffRecord* line1 = add_staff(0, 0, 1536);
    add(line1, 10, 100);
    ScoreSymbol* bar = add(line1, 0x1005, 1536);
    auto* line2 = static_cast<StaffRecord*>(new_symbol(kSymStaff));
    ASSERT_NE(line2, nullptr);
    line2->flags = kSymbolBoundary | kStaffContinuation;
    line2->position = 1536;
    insert_symbol_after(bar, line2);
    line1->endBoundary = line2;
    add(line1, 10, 2000);
    WalkProbe probe{WalkProbe::kGoOn, 0, {}};
    EXPECT_EQ(for_each_symbol_in_range([](ScoreSymbol* s, void* user) { return probe_visit(s, user); }, 0, 5000,
                                       0x1, &probe),
              1);
    EXPECT_EQ(probe.seen, (std::vector<int32_t>{100}));
}

TEST_F(StaffLists, ALinkedSymbolIsFoundByItsEvent)
{
    StaffRecord* staff = add_staff();
    EventNode event{};
    event.position = 900;
    event.status = 0x90;
    ScoreSymbol* s = new_linked_symbol(1, false, &event, staff, staff);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->key, 0x0801);
    EXPECT_EQ(s->position, 900);
    EXPECT_EQ(symbol_of_event(&event), s);
    EventNode late{};
    late.position = 1536 * 20;      // past the shown ticks: clamped to the last one
    ScoreSymbol* v = new_linked_symbol(10, true, &late, staff, staff);
    // Passing true adds 0x8400 to the key: 0x080A becomes 0x8C0A.
    EXPECT_EQ(v->key, 0x8C0A);
    // rightTick itself is already outside the shown ticks, hence the minus one.
    EXPECT_EQ(v->position, window_.rightTick - 1);
    EventNode other{};
    EXPECT_EQ(symbol_of_event(&other), nullptr);
}

}  // namespace
}  // namespace scoretest
