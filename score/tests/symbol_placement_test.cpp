// Symbol placement and staff stacking: the offset attributes' codes and their read-back, the
// attribute a nudge stores (once), the mapping between positions and x over a line's columns,
// the placement of texts, marks, chord names, bar numbers and grace chords, the staff bounds
// and extents, and the stacking of a system's staves around tall symbols.
#include <gtest/gtest.h>
#include <vector>
#include "score/layout_edits.h"
#include "score/symbol_operations.h"
#include "score/symbol_editing.h"
#include "score/symbol_placement.h"
#include "score/tests/symbol_fixture.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/record_pool.h"

namespace {

using scoretest::SymbolTest;

// A stand-in measure for the placed types: a box of 100 x 100 at the symbol's x and y; mode
// 2 answers 2, with a placed box 10 units larger on every side.
int16_t measure_placed(ClassicRect* box, ScoreSymbol* symbol, int16_t mode)
{
    if (symbol == nullptr)
        return 0;
    const auto* p = static_cast<const PlacedEventSymbol*>(symbol);
    const int16_t grow = mode == kBoxPlaced ? 10 : 0;
    *box = ClassicRect{int16_t(p->x - grow), int16_t(p->y - 50 - grow), int16_t(p->x + 100 + grow), int16_t(p->y + 50 + grow)};
    return mode == 2 ? 2 : 1;
}
// A line-start symbol of 80 units after its x (a key's box).
int16_t measure_key(ClassicRect* box, ScoreSymbol* symbol, int16_t)
{
    if (symbol == nullptr)
        return 0;
    const auto* k = static_cast<const KeySymbol*>(symbol);
    *box = ClassicRect{k->x, -64, int16_t(k->x + 80), 64};
    return 1;
}
const SymbolDescriptor placedDescriptor{0x80A, measure_placed, nullptr, nullptr, nullptr, nullptr};
const SymbolDescriptor keyStandIn{0x1024, measure_key, nullptr, nullptr, nullptr, nullptr};

class SymbolPlacement : public SymbolTest {
protected:
    void SetUp() override
    {
        SymbolTest::SetUp();
        for (uint8_t type : {uint8_t(kSymText), kSymEventMark, kSymChordName, uint8_t(kSymKey)})
            kept_.push_back({type, SymbolTypeTable[type].descriptor});
        SymbolTypeTable[kSymText].descriptor = &placedDescriptor;
        SymbolTypeTable[kSymEventMark].descriptor = &placedDescriptor;
        SymbolTypeTable[kSymChordName].descriptor = &placedDescriptor;
        SymbolTypeTable[kSymKey].descriptor = &keyStandIn;
        keptMetrics_ = current_staff_metrics();
        keptDistance_ = zoomedDistances[kZoomedMinStaffDistance];
        select_staff_metrics(&defaultStaffMetrics);
        zoomedDistances[kZoomedMinStaffDistance] = 640;   // the default, at 100 %
        EXPECT_NE(alloc_edit_slot(&slot_), nullptr);
        part_.edit_slot = uint8_t(slot_);
        get_edit_list(slot_)->part = &part_;
    }
    void TearDown() override
    {
        for (const auto& [type, descriptor] : kept_)
            SymbolTypeTable[type].descriptor = descriptor;
        select_staff_metrics(keptMetrics_);
        zoomedDistances[kZoomedMinStaffDistance] = keptDistance_;
        free_edit_slot(slot_);
        free_song_memory();
        SymbolTest::TearDown();
    }
    EventNode* event(int32_t at, uint8_t status, uint8_t d1 = 0, uint8_t d2 = 0, uint8_t d3 = 0, uint16_t flags = 0)
    {
        EventNode* e = new_event_node();
        *e = EventNode{};
        e->position = at;
        e->status = status;
        e->data1 = d1;
        e->data2 = d2;
        e->data3 = d3;
        e->flags = flags;
        e->part = &part_;
        insert_node_before(get_list_tail(slot_), e);
        return e;
    }
    std::vector<uint8_t> statuses() const
    {
        std::vector<uint8_t> out;
        for (EventNode* n = get_edit_list(slot_)->next; n->next != nullptr; n = n->next) {
            EXPECT_EQ(n->next->prev, n);
            out.push_back(n->status);
        }
        return out;
    }
    static ChordSymbol* chord(StaffRecord* staff, int32_t at, int16_t x)
    {
        auto* c = static_cast<ChordSymbol*>(add(staff, kClosingChordKey, at));
        c->x = x;
        c->staff = staff;
        return c;
    }
    static BarLineSymbol* bar(StaffRecord* staff, int32_t at, int16_t x)
    {
        auto* b = static_cast<BarLineSymbol*>(add(staff, uint16_t(kKeyLineStart | kSymBarLine), at));
        b->x = x;
        return b;
    }
    static PlacedEventSymbol* linked(StaffRecord* staff, uint16_t key, EventNode* e, int32_t at)
    {
        auto* s = static_cast<PlacedEventSymbol*>(add(staff, key, at));
        s->event = e;
        return s;
    }
    static ChordSymbol* closing(StaffRecord* staff) { return static_cast<ChordSymbol*>(staff->endBoundary->prev); }

    // A line over two bars: chords at 0, 384 and 1920, a bar line and a chord sharing 1536,
    // the closing chord at the staff's right end.
    StaffRecord* columns_line()
    {
        StaffRecord* s = add_staff(0, 0, 3072);
        s->width = 2000;
        chord(s, 0, 200);
        chord(s, 384, 400);
        bar(s, 1536, 1000);
        chord(s, 1536, 1100);
        chord(s, 1920, 1300);
        closing(s)->x = 1900;
        return s;
    }

    std::vector<std::pair<uint8_t, const SymbolDescriptor*>> kept_;
    StaffMetrics* keptMetrics_ = nullptr;
    int16_t keptDistance_ = 0;
    int16_t slot_ = 0;
    TrackRecord part_{};
};

TEST_F(SymbolPlacement, OffsetCodesStoreAndReadBackAsTheirTableSays)
{
    const int16_t u = defaultStaffMetrics.unit;   // 16 at the default size
    struct Case {
        uint8_t status;
        int32_t x, y;
        uint8_t d1, d2;
        int32_t readX, readY;
    };
    for (const Case c : {
             Case{kOffsetXY, 0, 0, 64, 64, 0, 0},                        // both 64: no offset
             Case{kOffsetXY, 320, -96, 74, 61, 320, -96},
             Case{kOffsetXY, -47, 31, 63, 64, -32, 0},                   // truncated toward zero
             Case{kOffsetXY, 100000, -100000, 126, 0, 62 * 32, -64 * 2 * u},  // clamped to 0..126
             Case{kOffsetXYAfter, 640, 64, 84, 66, 640, 64},
             Case{kOffsetY, 0, -200 * u, 125, 0x40 | 63, 0, -188 * u},   // magnitude 188
             Case{kOffsetY, 0, 100 * u, 100, 0, 0, 100 * u},
             Case{kOffsetY, 0, 130 * u, 125, 5, 0, 130 * u},
             Case{kOffsetX, -160, 0, 10, 0x40, -160, 0},
             Case{kOffsetX, 130 * 16, 999, 125, 5, 130 * 16, 0},
             Case{kOffsetX, 5000 * 16, 0, 125, 63, 188 * 16, 0},
         }) {
        SCOPED_TRACE(testing::Message() << int(c.status) << " " << c.x << " " << c.y);
        EventNode a{};
        a.status = c.status;
        store_offset_attribute(&a, c.x, c.y, u);
        EXPECT_EQ(a.data1, c.d1);
        EXPECT_EQ(a.data2, c.d2);
        const SymbolOffset back = read_offset_attribute(&a, u);
        EXPECT_EQ(back.x, c.readX);
        EXPECT_EQ(back.y, c.readY);
    }
    // The two small codes of event bytes and their inverses.
    for (int32_t v : {-128, -64, -2, 0, 2, 124}) {
        EXPECT_EQ(signed_code_value(signed_code(v)), v);
    }
    EXPECT_EQ(signed_code(1000), 126);
    EXPECT_EQ(signed_code(-1000), 0);
    for (int32_t v : {-63, -1, 0, 1, 63})
        EXPECT_EQ(sign_magnitude_value(sign_magnitude_code(v)), v);
    EXPECT_EQ(sign_magnitude_code(-5), 0x45);
}

TEST_F(SymbolPlacement, AttributesAreFoundOnlyWhereTheyStand)
{
    EventNode* x = event(384, kOffsetX, 10, 0, 0, kNodeContinues);
    EventNode* key = event(384, 0x45);
    EventNode* after = event(384, kOffsetXYAfter, 70, 64);
    EXPECT_EQ(offset_attribute_before(key), x);
    EXPECT_EQ(offset_attribute_after(key), after);
    // Not continuing into the event, or at another position: not its attribute.
    x->flags = 0;
    EXPECT_EQ(offset_attribute_before(key), nullptr);
    x->flags = kNodeContinues;
    x->position = 0;
    EXPECT_EQ(offset_attribute_before(key), nullptr);
    after->position = 0;
    EXPECT_EQ(offset_attribute_after(key), nullptr);
    // A node that continues another event is data, whatever its status byte.
    EventNode* head = event(768, 0x7E, 0, 0, 0, kNodeContinues);
    EventNode* data = event(768, kOffsetXY, 0, 0, 0, kNodeContinues);
    EventNode* text = event(768, 1);
    EXPECT_EQ(offset_attribute_before(text), nullptr);
    (void)head;
    (void)data;
}

TEST_F(SymbolPlacement, NudgeStoresOneAttributeAndThenMovesIt)
{
    EventNode* clef = event(384, 0x46, 3);
    EventNode* next = event(768, 0x90, 60, 100);
    ASSERT_EQ(nudge_symbol(clef, 160), 1);
    EXPECT_EQ(statuses(), (std::vector<uint8_t>{kOffsetX, 0x46, 0x90}));
    EventNode* a = offset_attribute_before(clef);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->position, 384);
    EXPECT_EQ(a->part, &part_);
    EXPECT_NE(a->flags & kNodeContinues, 0);
    EXPECT_EQ(read_offset_attribute(a, 16).x, 160);
    // A second nudge moves the stored x: no second record.
    ASSERT_EQ(nudge_symbol(clef, -320), 1);
    EXPECT_EQ(statuses(), (std::vector<uint8_t>{kOffsetX, 0x46, 0x90}));
    EXPECT_EQ(read_offset_attribute(a, 16).x, -160);
    EXPECT_EQ(clef->next, next);

    // An xy offset keeps its stored y.
    EventNode* xy = event(1536, kOffsetXY, 64, 70, 0, kNodeContinues);
    EventNode* key = event(1536, 0x45);
    ASSERT_EQ(nudge_symbol(key, 64), 1);
    EXPECT_EQ(xy->data1, 66);
    EXPECT_EQ(xy->data2, 70);
    // A y offset in front: the x offset goes between, and the chain runs through both.
    EventNode* y = event(3072, kOffsetY, 12, 0, 0, kNodeContinues);
    EventNode* other = event(3072, 0x45);
    ASSERT_EQ(nudge_symbol(other, 48), 1);
    EventNode* added = other->prev;
    EXPECT_EQ(added->status, kOffsetX);
    EXPECT_EQ(y->next, added);
    EXPECT_NE(y->flags & kNodeContinues, 0);
    EXPECT_NE(added->flags & kNodeContinues, 0);
    EXPECT_EQ(read_offset_attribute(y, 16).y, 12 * 16);
    EXPECT_EQ(read_offset_attribute(added, 16).x, 48);
    statuses();   // still linked both ways
}

TEST_F(SymbolPlacement, NewAttributeAndChainAppending)
{
    EventNode* text = event(384, 1, 2, 12, 0, kNodeSelected);
    EventNode* a = new_offset_attribute(text, kOffsetXY, 320, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->next, text);
    EXPECT_EQ(a->flags, kNodeSelected | kNodeContinues);
    EXPECT_EQ(a->data1, 74);
    EXPECT_EQ(a->data2, 64);
    EXPECT_EQ(text->prev, get_edit_list(slot_));   // the part is the caller's to change
    free_event_node(a);

    // The chain of other follows a copy of the chain that holds the event, and the list stays
    // whole.
    EventNode* first = event(768, 0x7E, 0, 0, 0, kNodeContinues);
    EventNode* second = event(768, 0x7F);
    EventNode* tail = second->next;
    EventNode* extra = new_event_node();
    *extra = EventNode{};
    extra->position = 768;
    extra->status = kOffsetXYAfter;
    EventNode* before = first->prev;
    EXPECT_EQ(append_to_chain(first, extra), extra);
    // The chain is replaced by its copy, which continues into the appended node.
    EventNode* copy = before->next;
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->status, 0x7E);
    ASSERT_NE(copy->next, nullptr);
    EXPECT_EQ(copy->next->status, 0x7F);
    EXPECT_NE(copy->next->flags & kNodeContinues, 0);
    EXPECT_EQ(copy->next->next, extra);
    EXPECT_EQ(extra->next, tail);
    EXPECT_EQ(tail->prev, extra);
    EXPECT_EQ(last_node_of_event(copy), extra);
    EXPECT_EQ(offset_attribute_after(copy), nullptr);   // inside the chain, not after it
}

TEST_F(SymbolPlacement, XAtPositionAndBack)
{
    StaffRecord* s = columns_line();
    struct Case {
        int32_t position;
        int16_t x;
    };
    for (const Case c : {
             Case{0, 200},       // at the first column
             Case{192, 300},     // between the first two
             Case{384, 400},
             Case{1536, 1000},   // two columns share it: the first, the bar line
             Case{1728, 1150},   // from the bar line on
             Case{1920, 1300},
             Case{2496, 1600},   // after the last column: towards the closing chord at the end
             Case{3072, 1900},
         }) {
        SCOPED_TRACE(c.position);
        int16_t x = -1;
        EXPECT_EQ(x_at_position(c.position, &x, s), 1);
        EXPECT_EQ(x, c.x);
    }
    EXPECT_EQ(x_at_position(0, nullptr, s), 0);

    for (const Case c : {Case{0, 200}, Case{384, 400}, Case{1536, 1000}, Case{1920, 1300}, Case{1728, 1150}}) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(position_at_x(c.x, s), c.position);
    }
    EXPECT_EQ(position_at_x(-50, s), 0);               // left of the staff: its start
    EXPECT_EQ(position_at_x(1900, s), 3071);           // the line's end: its last tick
    EXPECT_EQ(position_at_x(32000, s), 3071);
    EXPECT_EQ(position_at_x(400, s, true), kScoreEnd);   // a lyric: no position
    // Round trips over the line, to its last tick.
    for (int32_t p = 0; p < 3072; p += 97) {
        int16_t x = 0;
        x_at_position(p, &x, s);
        const int32_t back = position_at_x(x, s);
        EXPECT_LE(std::abs(back - p), 2) << p;
    }
    int16_t endX = 0;
    x_at_position(3071, &endX, s);
    EXPECT_EQ(endX, 1899);
    EXPECT_EQ(position_at_x(endX, s), 3070);   // less than a unit per tick: within a tick
    EXPECT_EQ(position_at_x(int16_t(endX + 1), s), 3071);
}

TEST_F(SymbolPlacement, MappingOfDegenerateLines)
{
    // A line whose end lies before its last column, and one with no column: no division by
    // zero, the answer is the start.
    StaffRecord* s = add_staff(0, 0, 1536);
    s->width = 1000;
    chord(s, 2000, 700);
    closing(s)->x = 900;
    int16_t x = -1;
    x_at_position(2500, &x, s);
    EXPECT_EQ(x, 700);
    EXPECT_EQ(position_at_x(950, s), 1535);
    StaffRecord* empty = add_staff(1, 3072, 3072);
    empty->width = 500;
    x_at_position(3072, &x, empty);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(position_at_x(250, empty), 3072);
    EXPECT_EQ(position_at_x(250, nullptr), 0);
}

TEST_F(SymbolPlacement, TextsMarksAndChordNamesTakeTheirStoredOffsets)
{
    StaffRecord* s = columns_line();
    const int16_t u = defaultStaffMetrics.unit;
    // A text with an xy attribute, one whose attribute says nothing, one with a y offset.
    event(384, kOffsetXY, 74, 61, 0, kNodeContinues);
    PlacedEventSymbol* moved = linked(s, 0x80A, event(384, 1), 384);
    event(1920, kOffsetXY, 64, 64, 0, kNodeContinues);
    PlacedEventSymbol* still = linked(s, 0x80A, event(1920, 1), 1920);
    event(1536, kOffsetY, 125, 0x40 | 63, 0, kNodeContinues);
    PlacedEventSymbol* lifted = linked(s, 0x80A, event(1536, 1), 1536);
    // A mark placed from its event's data2 (signed code), a chord name from its third byte.
    PlacedEventSymbol* mark = linked(s, 0x823, event(192, 0x70, 0, 60), 192);
    PlacedEventSymbol* name = linked(s, 0x811, event(1920, 22, 0, 0, 0x45), 1920);
    // A lyric takes its note's x, the chord at its own position.
    PlacedEventSymbol* lyric = linked(s, 0x8C0A, event(0, 1), 1536);
    for (ScoreSymbol* p : {static_cast<ScoreSymbol*>(moved), static_cast<ScoreSymbol*>(still), static_cast<ScoreSymbol*>(lifted),
                           static_cast<ScoreSymbol*>(mark), static_cast<ScoreSymbol*>(name), static_cast<ScoreSymbol*>(lyric)})
        p->flags |= kSymbolPlacePending;
    place_all_symbols(s, 0, 3072);
    EXPECT_EQ(moved->x, 400 + 320);
    EXPECT_EQ(moved->y, -3 * 2 * u);
    EXPECT_EQ(still->x, 1300);
    EXPECT_EQ(still->y, 0);
    EXPECT_EQ(lifted->x, 1000);
    EXPECT_EQ(lifted->y, -188 * u);
    EXPECT_EQ(mark->x, 300);
    EXPECT_EQ(mark->y, (60 * 2 - 128) * u);
    EXPECT_EQ(name->x, 1300);
    EXPECT_EQ(name->y, -5 * 2 * u);
    EXPECT_EQ(lyric->x, 1100);
    for (ScoreSymbol* p : {static_cast<ScoreSymbol*>(moved), static_cast<ScoreSymbol*>(mark), static_cast<ScoreSymbol*>(lyric)})
        EXPECT_EQ(p->flags & kSymbolPlacePending, 0);
    // Bounds: from 0 to the width and the lines, grown by every outer box and 64 (the bar
    // lines' boxes reach the bottom line); extents by the inner boxes.
    EXPECT_EQ(s->bounds[0], 0);
    EXPECT_EQ(s->bounds[2], 2000);
    EXPECT_EQ(s->bounds[1], -188 * u - 60 - 64);
    EXPECT_EQ(s->bounds[3], 512 + 64);
    EXPECT_EQ(s->extentTop, -188 * u - 50);
    EXPECT_EQ(s->extentBottom, 512);
}

TEST_F(SymbolPlacement, PlacementStopsBeforeBoundariesAndPlacesBarNumbers)
{
    StaffRecord* s = add_staff(0, 0, 1536);
    s->width = 1200;
    bar(s, 0, 0);
    auto* key = static_cast<KeySymbol*>(add(s, uint16_t(kKeyLineStart | kSymKey), 0));
    key->x = 48;
    auto* startNumber = static_cast<BarNumberSymbol*>(add(s, 0x234, 0));
    chord(s, 0, 300);
    bar(s, 768, 600);
    auto* number = static_cast<BarNumberSymbol*>(add(s, 0x234, 768));
    number->flags |= kSymbol8000;
    chord(s, 768, 700);
    PlacedEventSymbol* text = linked(s, 0x80A, event(1000, 1), 1000);
    PlacedEventSymbol* last = linked(s, 0x80A, event(1200, 1), 1200);
    // A next line's record after the last text.
    auto* line2 = static_cast<StaffRecord*>(new_symbol(kSymStaff));
    ASSERT_NE(line2, nullptr);
    line2->flags = kSymbolBoundary;
    line2->position = 1536;
    insert_symbol_before(closing(s), line2);
    closing(s)->flags |= kSymbolPlacePending;
    text->flags |= kSymbolPlacePending;
    last->flags |= kSymbolPlacePending;

    place_all_symbols(s, 0, 1535);
    EXPECT_NE(startNumber->flags & kSymbol8000, 0);
    EXPECT_EQ(startNumber->x, 128);   // after the key's box
    EXPECT_EQ(number->flags & kSymbol8000, 0);
    EXPECT_EQ(number->x, 600);
    EXPECT_EQ(text->flags & kSymbolPlacePending, 0);
    EXPECT_NE(last->flags & kSymbolPlacePending, 0);
    EXPECT_NE(closing(s)->flags & kSymbolPlacePending, 0);
    unlink_symbol(line2);
    release_symbol_record(line2);

    // A line that does not cover the range keeps its bounds.
    s->bounds[3] = 9999;
    place_all_symbols(s, 1536, 3072);
    EXPECT_EQ(s->bounds[3], 9999);
}

TEST_F(SymbolPlacement, GraceChordsStandLeftOfTheirMainChord)
{
    window_.flags |= kScorePageMode;
    StaffRecord* s = add_staff(0, 0, 3072);
    s->width = 2000;
    auto* shift = static_cast<ColumnShiftSymbol*>(add(s, kSymColumnShift, 384));
    shift->namedType = kSymGraceChord;
    shift->distance = -40;
    auto* g1 = static_cast<ChordSymbol*>(add(s, 0x8026, 384));
    auto* g2 = static_cast<ChordSymbol*>(add(s, 0x8026, 384));
    // The grace chord's note follows it; the shift stands at the note event's position.
    auto* note = static_cast<NoteSymbol*>(new_symbol(kGraceNoteKey));
    ASSERT_NE(note, nullptr);
    note->position = 384;
    note->event = event(384, 0x90, 62, 90);
    insert_symbol_after(g1, note);
    g1->offset = 200;
    g2->offset = 100;
    ChordSymbol* main = chord(s, 384, 900);
    auto* g3 = static_cast<ChordSymbol*>(add(s, 0x8026, 1536));
    g3->offset = 150;
    chord(s, 1536, 1400);
    window_.graceShiftCount = 1;   // as the staff pass counted it
    place_all_symbols(s, 0, 3072);
    EXPECT_EQ(g1->x, 900 - 40 - 200);
    EXPECT_EQ(g2->x, 900 - 40 - 100);
    EXPECT_EQ(g3->x, 1400 - 150);   // no column shift at its note
    EXPECT_EQ(main->x, 900);
    // A shift no staff pass has counted moves nothing: with one counted, the first run of
    // grace chords takes it and a shift inserted at the later run since is left out.
    auto* stale = static_cast<ColumnShiftSymbol*>(add(s, kSymColumnShift, 1536));
    stale->namedType = kSymGraceChord;
    stale->distance = 30;
    place_all_symbols(s, 0, 3072);
    EXPECT_EQ(g1->x, 900 - 40 - 200);
    EXPECT_EQ(g3->x, 1400 - 150);
    window_.graceShiftCount = 2;
    place_all_symbols(s, 0, 3072);
    EXPECT_EQ(g3->x, 1400 + 30 - 150);
    window_.graceShiftCount = 0;
    place_all_symbols(s, 0, 3072);
    EXPECT_EQ(g1->x, 900 - 200);
    window_.graceShiftCount = 2;
    // Outside page mode no shift counts.
    window_.flags = uint16_t(window_.flags & ~kScorePageMode);
    place_all_symbols(s, 0, 3072);
    EXPECT_EQ(g1->x, 900 - 200);
}

TEST_F(SymbolPlacement, StavesStackApartAroundTallSymbols)
{
    window_.paperRect = ClassicRect{10, 10, 600, 800};
    window_.pageRect = ClassicRect{40, 40, 570, 770};
    StaffRecord* a = add_staff(0);
    StaffRecord* b = add_staff(1);
    StaffRecord* c = add_staff(2);
    one_system();
    for (StaffRecord* s : {a, b, c})
        s->width = 1000;
    // Something far below the first staff and far above the second.
    linked(a, 0x80A, event(0, 1), 0)->y = 1200;   // placed y comes from no attribute: 0
    place_all_symbols(a, 0, 1536);
    a->extentBottom = 1250;
    b->extentTop = -950;
    b->extentBottom = 512;
    c->extentTop = 0;
    c->extentBottom = 512;
    stack_staves();
    EXPECT_EQ(a->yOrigin, (30 - a->extentTop + 320) / 16);
    EXPECT_EQ(b->yOrigin, (a->yOrigin * 16 + 1250 + 950) / 16);
    EXPECT_GE(b->yOrigin * 16 + b->extentTop, a->yOrigin * 16 + a->extentBottom - 15);   // under a pixel
    EXPECT_EQ(c->yOrigin, b->yOrigin + (512 + 640) / 16);   // the minimum staff distance
    // The system's first staff's bounds reach over the whole system.
    EXPECT_EQ(a->bounds[3], c->yOrigin * 16 + 400 - a->yOrigin * 16);

    // A hidden staff does not become the reference: the next stacks below the one before it.
    b->flags |= kSymbolHidden;
    stack_staves();
    EXPECT_EQ(c->yOrigin, (a->yOrigin * 16 + 1250 - 0) / 16);
    b->flags = uint16_t(b->flags & ~kSymbolHidden);

    // A glued staff shares its reference's y origin; a higher top moves the reference down.
    c->layoutFlags |= kStaffLayoutGlued;
    c->extentTop = -320;
    b->extentTop = 0;
    stack_staves();
    const int16_t bStacked = int16_t(std::max((a->yOrigin * 16 + 1250 - 0) / 16, (a->yOrigin * 16 + 512 + 640) / 16));
    EXPECT_EQ(b->yOrigin, bStacked + 320 / 16);
    EXPECT_EQ(c->yOrigin, b->yOrigin);
    EXPECT_EQ(b->extentTop, -320);
    EXPECT_EQ(c->extentBottom, 512);
}

}  // namespace
