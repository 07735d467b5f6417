// Time signatures: the setter that writes a signature into the tempo track and moves the
// later events by whole bars, the composite display list, the signature numbers' boxes and
// the symbol's queries.
#include <gtest/gtest.h>
#include <vector>
#include "score/bar_list.h"
#include "score/glyph_table.h"
#include "score/symbol_operations.h"
#include "score/tests/symbol_fixture.h"
#include "score/time_signatures.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/part_packing.h"
#include "song/model/record_pool.h"
#include "song/time/bar_position.h"
#include "song/time/tempo_map.h"

namespace {

using scoretest::SymbolTest;

// A flat copy of one tempo map record, so that a whole map can be compared as a vector. The value
// is the tempo for kMapTempo; for a signature it packs the numerator in the high byte and the
// denominator in the low one, so 0x0608 is 6/8.
struct Rec {
    int32_t position;
    uint8_t kind;
    int32_t value;
    bool operator==(const Rec&) const = default;
};

// Lets gtest print a record when a comparison fails; the kind is cast to int because a uint8_t
// would be streamed as a character.
std::ostream& operator<<(std::ostream& o, const Rec& r)
{
    return o << "{" << r.position << ", " << int(r.kind) << ", " << r.value << "}";
}

class TimeSignatures : public SymbolTest {
protected:
    void SetUp() override
    {
        SymbolTest::SetUp();
        // build fills map 0, so arrangement 0 must be the current one before a test reads or
        // changes the map.
        current_arrangement = 0;
    }
    void TearDown() override
    {
        free_composite_signatures();
        free_bar_list(&window_);
        // slot_ stays -1 in tests that take no edit slot, and then there is nothing to give back.
        if (slot_ >= 0)
            free_edit_slot(slot_);
        if (arrangement_table.tempo_maps[0] != nullptr)
            free_tempo_map(0);
        // The table outlives the fixture and build frees whatever pointer it finds here, so one
        // left over would be freed again by the next test.
        arrangement_table.tempo_maps[0] = nullptr;
        current_arrangement = -1;
        free_glyph_table();
        free_song_memory();   // the edit slots and nodes with the blocks
        SymbolTest::TearDown();
    }
    // Writes map 0 from scratch: each record becomes a temporary event node, and
    // node_to_map_record packs it and returns the place for the next one. A test may call this
    // twice, as the old map is freed first.
    void build(const std::vector<Rec>& records)
    {
        if (arrangement_table.tempo_maps[0] != nullptr)
            free_tempo_map(0);
        ASSERT_EQ(create_tempo_map(0), 1);
        auto* place = reinterpret_cast<TempoMapRecord*>(arrangement_table.tempo_maps[0]);
        for (const Rec& r : records) {
            EventNode node{};
            // A null next marks the end sentinel of an event list, so a real record's node points
            // at itself; the zeroed node after the loop keeps its null and closes the map.
            node.next = &node;
            node.position = r.position;
            node.status = r.kind;
            // A tempo such as 120000 would be cut by the 16-bit cast that a packed signature
            // survives, so it goes in through set_node_tempo.
            if (r.kind == kMapTempo)
                set_node_tempo(node, r.value);
            else
                node.value = int16_t(r.value);
            place = node_to_map_record(&node, place);
        }
        EventNode end{};
        node_to_map_record(&end, place);
    }
    // Reads the current map back up to its end record, in map order; without a map the vector is
    // empty.
    static std::vector<Rec> records()
    {
        std::vector<Rec> out;
        for (const TempoMapRecord* r = current_tempo_map(); r != nullptr && !is_end_record(r);
             r = next_map_record(r, kMapAnyKind)) {
            out.push_back({r->position, r->kind, r->kind == kMapTempo ? tempo_value(r) : int32_t(signature_value(r))});
        }
        return out;
    }
    int16_t slot_ = -1;
};

TEST_F(TimeSignatures, ChangingTheFirstSignatureMovesTheLaterOnesByWholeBars)
{
    // 6/8 at bar 9 and a tempo change inside bar 9; 3/4 at 0 puts bar 9 at 9216
    build({{0, kMapTempo, 120000}, {0, kMapSignature, 0x0404}, {12288, kMapSignature, 0x0608},
           {12288 + 100, kMapTempo, 90000}});
    // The 12288 ticks before the 6/8 are eight 4/4 bars of 1536, and eight 3/4 bars of 1152 make
    // 9216. The tempo 100 ticks after it moves by the same 3072 and keeps its distance.
    EXPECT_EQ(set_signature(0, 3, 4), 1);
    EXPECT_EQ(records(), (std::vector<Rec>{{0, kMapTempo, 120000},
                                           {0, kMapSignature, 0x0304},
                                           {9216, kMapSignature, 0x0608},
                                           {9216 + 100, kMapTempo, 90000}}));
    // the same signature again moves nothing
    EXPECT_EQ(set_signature(0, 3, 4), 1);
    EXPECT_EQ(records()[2], (Rec{9216, kMapSignature, 0x0608}));
}

TEST_F(TimeSignatures, ANewSignatureTakesTheOneBeforeItAsTheOldBarLength)
{
    build({{0, kMapTempo, 120000}, {0, kMapSignature, 0x0404}, {12288, kMapSignature, 0x0608}});
    // No signature stands at 3072 yet, so the old bar length comes from the 4/4 at 0: (12288 -
    // 3072) / 1536 is six bars. With 1152 ticks each they put the 6/8 at 9984.
    EXPECT_EQ(set_signature(3072, 3, 4), 1);
    // six 4/4 bars from 3072 to 12288 become six 3/4 bars
    EXPECT_EQ(records(), (std::vector<Rec>{{0, kMapTempo, 120000},
                                           {0, kMapSignature, 0x0404},
                                           {3072, kMapSignature, 0x0304},
                                           {3072 + 6 * 1152, kMapSignature, 0x0608}}));
    // a lengthening moves the later ones out; a tempo between them stays
    build({{0, kMapTempo, 120000}, {0, kMapSignature, 0x0304}, {2000, kMapTempo, 60000}, {2304, kMapSignature, 0x0404}});
    // 2304 is two bars of 1152, which become two of 1920 and put the 4/4 at 3840. The tempo at
    // 2000 lies before that signature, so it is not among the events that move.
    EXPECT_EQ(set_signature(0, 5, 4), 1);
    EXPECT_EQ(records(), (std::vector<Rec>{{0, kMapTempo, 120000},
                                           {0, kMapSignature, 0x0504},
                                           {2000, kMapTempo, 60000},
                                           {2 * 1920, kMapSignature, 0x0404}}));
}

TEST_F(TimeSignatures, RefusedValuesLeaveTheMapAlone)
{
    // The 3/8 one bar later is there to expose a refused call that still shifted the later events.
    build({{0, kMapTempo, 120000}, {0, kMapSignature, 0x0404}, {1536, kMapSignature, 0x0308}});
    const auto before = records();
    // A zero in either half, a numerator too large for its byte (256) and a denominator of 128
    // must each be turned down with 0.
    for (auto [n, d] : {std::pair{0, 4}, std::pair{3, 0}, std::pair{256, 4}, std::pair{3, 128}})
        EXPECT_EQ(set_signature(0, n, d), 0) << n << "/" << d;
    EXPECT_EQ(records(), before);
}

TEST_F(TimeSignatures, CompositeDisplaysStandOnBarStartsOnly)
{
    // A 7/4 bar is 7 * 384 = 2688 ticks, so bars start at multiples of 2688 and the window below
    // spans eight of them.
    build({{0, kMapTempo, 120000}, {0, kMapSignature, 0x0704}});
    window_.startTick = 0;
    window_.endTick = 8 * 2688;
    ASSERT_EQ(build_bar_list(&window_), 1);
    slot_ = 0;
    ASSERT_NE(alloc_edit_slot(&slot_), nullptr);
    window_.partMask = 1u << slot_;
    EventNode* tail = get_list_tail(slot_);
    // The numerators 3 + 2 + 2 come first, with a zero for the unused fourth, and then the
    // denominator 4; the checks below read them back from the symbol.
    const uint8_t composite[] = {3, 2, 2, 0, 4, 0, 0, 1, kLongDataEnd};
    std::vector<EventNode*> events;
    // The second event stands a quarter note into bar 2. The third repeats the first one's tick
    // but follows the later one in the list, so the duplicate is not its neighbour.
    for (int32_t at : {2688, 2688 + 384, 2688}) {
        EventNode* e = new_event_node();
        *e = EventNode{};
        e->position = at;
        e->status = kCompositeEventStatus;
        e->data1 = kCompositeEventKind;
        e->long_data = reinterpret_cast<uint8_t*>(store_sysex_data(composite, slot_, 0));
        insert_node_before(tail, e);
        events.push_back(e);
    }
    gather_composite_signatures();
    ASSERT_NE(window_.compositeSignatures, nullptr);
    EXPECT_EQ(window_.compositeSignatures->next, nullptr);  // one per bar start
    EXPECT_EQ(events[1]->flags & 0x40, 0x40);                // inside a bar: marked changed
    EXPECT_EQ(events[0]->flags & 0x40, 0);
    auto* s = static_cast<TimeSignatureSymbol*>(window_.compositeSignatures);
    EXPECT_EQ(s->key, kCompositeSignatureKey);
    // Of the two events at 2688, the first in the list gives the symbol.
    EXPECT_EQ(s->link, events[0]);
    EXPECT_EQ(s->composite[0], 3);
    EXPECT_EQ(s->composite[2], 2);
    EXPECT_EQ(s->compositeDenominator, 4);
    EXPECT_EQ(s->flags & (kTimeCommon | kTimeCut | kTimeComposite | kTimeFromEvent), kTimeComposite | kTimeFromEvent);
    // A tick inside a bar finds the signature at the bar's start: 3188 lies between 2688 and 5376,
    // while tick 100 belongs to bar 1, which has no composite.
    EXPECT_EQ(composite_signature_at(2688 + 500), s);
    EXPECT_EQ(composite_signature_at(100), nullptr);
    // Both halves must agree: 3 + 2 + 2 gives 7 over 4, so 7/8 and 6/4 fail.
    EXPECT_TRUE(composite_matches(s, 7, 4));
    EXPECT_FALSE(composite_matches(s, 7, 8));
    EXPECT_FALSE(composite_matches(s, 6, 4));
}

// The high byte goes first; the cast to uint16_t before the shift keeps a negative value's bit
// pattern, so -32 (0xFFE0) becomes FF E0.
void put_big_endian(std::vector<uint8_t>& bytes, int16_t v)
{
    bytes.push_back(uint8_t(uint16_t(v) >> 8));
    bytes.push_back(uint8_t(v & 0xFF));
}

TEST_F(TimeSignatures, NumbersAreMeasuredFromTheDigitGlyphs)
{
    // digits 64 units wide, the plus sign 48, the common-time sign 160
    std::vector<uint8_t> bytes;
    for (int16_t g = 0; g < kGlyphCount; ++g) {
        int16_t right = 0;
        if (g >= kGlyphFirstDigit && g < kGlyphFirstDigit + 10)
            right = 64;
        else if (g == kGlyphPlus)
            right = 48;
        else if (g == kGlyphCommonTime)
            right = 160;
        // Five words make one glyph's entry, the last four its box as left, top, right and bottom.
        // Glyphs given no width above stay at 0, so a wrong glyph in a number would show in the
        // measured width.
        for (int16_t v : {int16_t(g + 33), int16_t(0), int16_t(-32), right, int16_t(32)})
            put_big_endian(bytes, v);
    }
    ASSERT_EQ(load_glyph_table_from(bytes.data(), bytes.size()), 1);
    StaffRecord* staff = add_staff();
    currentStaff = staff;
    const int16_t h = staff->lineSpacing;

    int16_t glyphs[10] = {};
    ClassicRect box{};
    // The result is the count of digits, and the glyphs come in reading order; two digits of 64
    // give the width of 128.
    EXPECT_EQ(measure_number(&box, 12, glyphs), 2);
    EXPECT_EQ(glyphs[0], kGlyphFirstDigit + 1);
    EXPECT_EQ(glyphs[1], kGlyphFirstDigit + 2);
    EXPECT_EQ(box, (ClassicRect{0, 0, 128, int16_t(4 * h)}));
    const uint8_t sum[4] = {3, 2, 12, 0};
    // The zero byte adds no term. Three numbers and two plus signs take 352 units, more than the
    // single 8 below them, so the upper row sets the width.
    measure_numbers(&box, sum, 8);
    EXPECT_EQ(box, (ClassicRect{0, 0, int16_t(64 + 48 + 64 + 48 + 128), int16_t(8 * h)}));

    // a plain symbol measures its simple numbers and keeps the box
    auto* plain = static_cast<TimeSignatureSymbol*>(new_symbol(kSymTimeSignature));
    plain->numerator = 12;
    plain->denominator = 8;
    plain->x = 16;
    ClassicRect r{};
    ASSERT_EQ(symbol_descriptor(plain)->measure(&r, plain, 0), 1);
    EXPECT_EQ(r, (ClassicRect{0, 0, 128, int16_t(8 * h)}));
    EXPECT_NE(plain->flags & kTimeBoxKept, 0);
    plain->numerator = 3;   // the kept box holds until the symbol is measured anew
    // Mode 1 gives the box in place, so its left edge is x = 16. Measured anew, 3 over 8 would be
    // 64 wide; the right edge at 16 + 128 shows that the kept box was used.
    ASSERT_EQ(symbol_descriptor(plain)->measure(&r, plain, 1), 1);
    EXPECT_EQ(r.left, 16);
    EXPECT_EQ(r.right, 16 + 128);
    // a linked common-time symbol measures its sign over the staff's height
    auto* common = static_cast<TimeSignatureSymbol*>(new_symbol(kCompositeSignatureKey));
    common->flags |= kTimeCommon;
    ASSERT_EQ(symbol_descriptor(common)->measure(&r, common, 0), 1);
    EXPECT_EQ(r, (ClassicRect{0, 0, 160, int16_t(8 * h)}));
    // the palette preview shows 3 over 4
    ASSERT_EQ(symbol_descriptor(plain)->measure(&r, nullptr, 0), 1);
    EXPECT_EQ(r.right, 64);
    free_symbol(plain);
    free_symbol(common);
}

TEST_F(TimeSignatures, TheSymbolRefusesCommandsAndAnswersItsQueries)
{
    auto* s = new_symbol(kSymTimeSignature);
    EXPECT_EQ(symbol_command(1, s, nullptr), nullptr);
    // Pairs of query code and expected answer; the code is printed on a mismatch because the whole
    // loop shares one check.
    for (auto [code, answer] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{2, 1}, std::pair{3, 1}, std::pair{4, 0},
                                std::pair{5, 1}, std::pair{6, 0}})
        EXPECT_EQ(symbol_query(int16_t(code), s), answer) << code;
    free_symbol(s);
}

}  // namespace
