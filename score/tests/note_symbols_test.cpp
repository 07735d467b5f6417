// Note, chord and rest symbols: placed head boxes, dots, ties, ledger lines and rests seen in
// the pixels they draw on a staff of a score window record of our own; chord boxes, commands
// and queries; the rest commands' shifts of a part; multi-bar rest rows; the spacing of a
// line; and pictures of a score window at two zooms.
// LUMISEL_WRITE_GOLDEN=1 writes the pictures anew.

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <map>
#include <vector>
#include "editors/tests/part_editor_fixture.h"
#include "platform/gfx/font.h"
#include "platform/gfx/surface.h"
#include "platform/win/tests/fixture.h"
#include "score/beat_grid.h"
#include "score/glyph_table.h"
#include "score/layout_part.h"
#include "score/line_table.h"
#include "score/note_symbols.h"
#include "score/rest_symbols.h"
#include "score/score_handler.h"
#include "score/score_least.h"
#include "score/score_prefs.h"
#include "score/score_window.h"
#include "score/staff_chain.h"
#include "score/staff_lists.h"
#include "score/staff_metrics.h"
#include "score/staff_record.h"
#include "score/symbol_operations.h"
#include "score/symbol_placement.h"
#include "shell/drawing/bitmaps.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/scaling.h"
#include "song/model/edit_slots.h"

namespace arrtest {
namespace {

namespace pg = plat::gfx;

constexpr int16_t kStep = 48;          // the staff's step height, as the glyphs are drawn
constexpr int16_t kUnit = 16;
constexpr int16_t kHeadWidth = 112;
constexpr int16_t kStaffTopPx = 40;    // the staff's top line in the bitmap
constexpr uint8_t kBlackHead = 2;
constexpr uint8_t kWholeHead = 0;

// The bounds of the ink a drawing left in a bitmap, in pixels.
struct Ink {
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
    bool any() const { return right >= 0; }
};

class NoteSymbolsTest : public PartEditorTest {
protected:
    void SetUp() override
    {
        PartEditorTest::SetUp();
        init_symbol_pools();
        ASSERT_TRUE(pg::font_add_file(LUMISEL_BIN_DIR "/Lumora.otf"));
        ASSERT_EQ(load_score_glyphs(), 1);
        normalise_glyph_table();
        keptConstants_ = scoreConstants;
        keptMetrics_ = defaultStaffMetrics;
        keptPrefs_ = scorePrefs;
        multiRestSymbols = false;
        multiRestNumbersAbove = true;
        reachToNextChord = false;
    }
    void TearDown() override
    {
        while (document_windows != nullptr)
            if (close_document_window(document_windows, kScoreCloseDrop) == 0)
                break;
        if (ownWindow_) {
            free_staff_chain();
            free_metrics_copies(&window_);
            free_symbol_pools();
        }
        currentScoreWindow = nullptr;
        currentStaff = nullptr;
        select_staff_metrics(nullptr);
        free_glyph_table();
        scoreConstants = keptConstants_;
        defaultStaffMetrics = keptMetrics_;   // the staff contexts wrote their step into it
        scorePrefs = keptPrefs_;
        multiRestSymbols = false;
        multiRestNumbersAbove = true;
        reachToNextChord = false;
        PartEditorTest::TearDown();
    }

    // A window record of our own with one five-line staff at the bitmap's top: one pixel is 16
    // units, the staff's top line at kStaffTopPx.
    StaffRecord* own_staff()
    {
        ASSERT_OWN();
        ownWindow_ = true;
        window_ = ScoreWindow{};
        window_.leftTick = window_.startTick = 0;
        window_.rightTick = window_.endTick = 1536 * 8;
        window_.staffCount = 1;
        window_.zoomPercent = 100;
        window_.scaleX[0] = window_.scaleX[1] = window_.scaleY[0] = window_.scaleY[1] = ScaleFactor{1, 16};
        currentScoreWindow = &window_;
        StaffRecord* s = new_staff(nullptr);
        s->position = 0;
        s->endPosition = 1536 * 8;
        s->settings = &settings_;
        s->lineSpacing = kStep;
        s->yOrigin = kStaffTopPx;
        s->width = 8000;
        s->metrics = &defaultStaffMetrics;
        s->systemFirst = s->systemLast = s;
        s->index = 1;
        staff_ = s;
        return s;
    }
    void ASSERT_OWN() { ASSERT_EQ(create_symbol_pools(), 1); }

    ChordSymbol* chord(int32_t position, int32_t length, std::initializer_list<int16_t> steps, int16_t x,
                       uint16_t flags = kChordNotes, uint8_t head = kBlackHead, StaffRecord* staff = nullptr)
    {
        staff = staff != nullptr ? staff : staff_;
        auto* c = static_cast<ChordSymbol*>(insert_new_symbol(kClosingChordKey, position, staff, true));
        EXPECT_NE(c, nullptr);
        c->length = length;
        c->chordFlags = steps.size() != 0 ? uint16_t(flags | kChordNotes) : uint16_t(flags & ~kChordNotes);
        c->staff = staff;
        c->x = x;
        for (int16_t step : steps) {
            auto* n = static_cast<NoteSymbol*>(insert_new_symbol(kNoteKey, position, staff, true));
            EXPECT_NE(n, nullptr);
            n->step = step;
            n->head = head;
            n->length = length;
        }
        return c;
    }
    static NoteSymbol* note(ChordSymbol* c, int index)
    {
        ScoreSymbol* s = c->next;
        for (int i = 0; i < index; ++i)
            s = s->next;
        return static_cast<NoteSymbol*>(s);
    }
    RestSymbol* rest(int32_t position, int32_t length, int16_t x, int16_t staffStep = 4)
    {
        chord(position, length, {}, x, 0);
        auto* r = static_cast<RestSymbol*>(insert_new_symbol(kRestKey, position, staff_, true));
        EXPECT_NE(r, nullptr);
        r->staffStep = staffStep;
        return r;
    }

    // Draws in the staff's context into a white bitmap and finds the ink within the band of
    // pixels [fromX, toX) x [fromY, toY) (the whole bitmap by default).
    static Ink ink_of(const std::function<void()>& draw, int fromX = 0, int toX = 500, int fromY = 0, int toY = 160,
                      std::vector<std::vector<bool>>* pixels = nullptr)
    {
        constexpr int16_t kWidth = 500, kHeight = 160;
        const pg::GdiId bitmap = create_bitmap_for_rect(ClassicRect{0, 0, kWidth, kHeight}, false);
        EXPECT_TRUE(bitmap);
        begin_bitmap_drawing(bitmap);
        select_brush(kBrushWhite);
        fill_rect(ClassicRect{0, 0, kWidth, kHeight});
        release_brush();
        set_textcolor(0x000000, 0xFFFFFF);
        select_staff_context(currentScoreWindow->firstStaff);
        draw();
        release_staff_context();
        end_bitmap_drawing();
        Ink ink;
        const pg::Surface& s = *pg::bitmap_surface(bitmap);
        if (pixels != nullptr)
            pixels->assign(kHeight, std::vector<bool>(kWidth, false));
        for (int y = std::max(0, fromY); y < std::min<int>(kHeight, toY); ++y)
            for (int x = std::max(0, fromX); x < std::min<int>(kWidth, toX); ++x)
                if (s.rgb(x, y) != 0xFFFFFF) {
                    ink.left = std::min(ink.left, x);
                    ink.right = std::max(ink.right, x);
                    ink.top = std::min(ink.top, y);
                    ink.bottom = std::max(ink.bottom, y);
                    if (pixels != nullptr)
                        (*pixels)[y][x] = true;
                }
        delete_gdi_object(bitmap);
        return ink;
    }
    static int px_y(int units) { return kStaffTopPx + units / 16; }

    ScoreWindow window_{};
    TrackSettings settings_{};
    StaffRecord* staff_ = nullptr;
    bool ownWindow_ = false;
    ScoreConstants keptConstants_{};
    StaffMetrics keptMetrics_{};
    ScorePrefs keptPrefs_{};
};

TEST_F(NoteSymbolsTest, AHeadIsPlacedAtItsStepAndAWideHeadOnAStemUpChordEndsAtTheStem)
{
    own_staff();
    ChordSymbol* up = chord(0, 1536, {4}, 1600, kChordStemsUp, kWholeHead);
    up->stemX = 1600 + kHeadWidth;                 // the stem where a black head ends
    ClassicRect head{}, glyph{};
    ASSERT_EQ(get_glyph_box(7, &glyph), 1);
    ASSERT_EQ(note_bounds(&head, note(up, 0), kBoxOwn), 1);
    EXPECT_EQ(head.right, (glyph.right + 8) / 16 * 16) << "the right edge at a whole pixel";
    ClassicRect placed{};
    ASSERT_EQ(note_bounds(&placed, note(up, 0), kBoxPlaced), 1);
    const int16_t shift = int16_t(headWidthDifference[kWholeHead] * kUnit);
    ASSERT_GT(shift, 0);
    EXPECT_EQ(placed.left, 1600 - shift);
    EXPECT_EQ(placed.top, head.top + 4 * kStep);
    // A grace chord's head, a head already at the stem and a displaced head stay where they are.
    struct Case {
        uint8_t type;
        int16_t stemX, xOffset, left;
    } cases[] = {{kSymGraceChord, int16_t(1600 + kHeadWidth), 0, 1600},
                 {kSymChord, int16_t(1600 + head.right), 0, 1600},
                 {kSymChord, int16_t(1600 + kHeadWidth), 112, int16_t(1712 - shift)}};
    for (const Case& c : cases) {
        up->key = uint16_t((up->key & 0xFF00) | c.type);
        up->stemX = c.stemX;
        note(up, 0)->xOffset = c.xOffset;
        ASSERT_EQ(note_bounds(&placed, note(up, 0), kBoxPlaced), 1);
        EXPECT_EQ(placed.left, c.left) << int(c.type) << " " << c.stemX;
    }
    EXPECT_EQ(note_bounds(&placed, note(up, 0), 2), 0);
}

TEST_F(NoteSymbolsTest, DotsStandBesideTheHeadAStepOffTheLineAndPastADisplacedHead)
{
    own_staff();
    const int headRight = (1600 + kHeadWidth) / 16;
    // The dots' ink right of the heads: its top and bottom rows and its columns.
    auto dots = [&](ChordSymbol* c, int index, std::vector<int>* columns = nullptr) {
        std::vector<std::vector<bool>> px;
        ClassicRect r{};
        EXPECT_EQ(note_bounds(&r, note(c, index), kBoxPlaced), 1);
        const Ink ink = ink_of([&] { draw_note(&r, note(c, index)); }, headRight + 1, 500, 0, 160, &px);
        if (columns != nullptr)
            for (int x = headRight + 1; x < 500; ++x)
                for (int y = 0; y < 160; ++y)
                    if (px[y][x]) {
                        columns->push_back(x);
                        break;
                    }
        return ink;
    };
    ChordSymbol* dotted = chord(0, 576, {4}, 1600, kChordStemsUp);
    dotted->stemX = 1600 + kHeadWidth;
    std::vector<int> columns;
    const Ink one = dots(dotted, 0, &columns);
    ASSERT_TRUE(one.any());
    EXPECT_EQ((one.top + one.bottom + 1) / 2, px_y(3 * kStep)) << "one step above the middle line";
    const int dotWidth = int(columns.size());
    dotted->length = 672;
    note(dotted, 0)->length = 672;
    columns.clear();
    dots(dotted, 0, &columns);
    // Two runs of columns: two dots.
    int runs = 0;
    for (size_t i = 0; i < columns.size(); ++i)
        if (i == 0 || columns[i] != columns[i - 1] + 1)
            ++runs;
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(int(columns.size()), 2 * dotWidth);
    // Below a displaced note the dot moves one head width right, and from a line a step down;
    // a note in a space keeps its y.
    ChordSymbol* second = chord(1536, 576, {5, 4}, 1600, kChordStemsUp);
    second->stemX = 1600 + kHeadWidth;
    note(second, 1)->noteFlags |= kNoteDisplacedHead;
    note(second, 1)->xOffset = kHeadWidth;
    const Ink space = dots(second, 0);
    EXPECT_EQ((space.top + space.bottom + 1) / 2, px_y(5 * kStep));
    EXPECT_EQ(space.left, one.left + kHeadWidth / 16);
    ChordSymbol* third = chord(3072, 576, {6, 5}, 1600, kChordStemsUp);
    third->stemX = 1600 + kHeadWidth;
    note(third, 1)->noteFlags |= kNoteDisplacedHead;
    const Ink moved = dots(third, 0);
    EXPECT_EQ((moved.top + moved.bottom + 1) / 2, px_y(7 * kStep)) << "a step down";
    EXPECT_EQ(moved.left, one.left + kHeadWidth / 16) << "past the displaced head";
}

TEST_F(NoteSymbolsTest, TiesStartAndEndAsTheirNeighboursAndStemSay)
{
    own_staff();
    // Stem down, the lowest note tied below: from x + 5 units to the next chord's x - 2 units.
    ChordSymbol* from = chord(0, 384, {6, 4}, 1600);
    chord(384, 384, {6, 4}, 3200);
    note(from, 0)->noteFlags |= kNoteTiedOn;
    const Ink below = ink_of([&] { draw_tie(note(from, 0), from, int16_t(6 * kStep), false); });
    ASSERT_TRUE(below.any());
    EXPECT_EQ(below.left, (1600 + 5 * kUnit) / 16);
    EXPECT_EQ(below.right, (3200 - 2 * kUnit) / 16);
    EXPECT_GT(below.top, px_y(6 * kStep)) << "below the note";
    // The upper note tied above (entry 1: +5, +2 units); with a neighbour below on a tie below
    // the tie starts 9 units in and ends before the next chord's accidentals.
    note(from, 1)->noteFlags |= kNoteTieSide;
    const Ink above = ink_of([&] { draw_tie(note(from, 1), from, int16_t(4 * kStep), false); });
    EXPECT_EQ(above.left, (1600 + 5 * kUnit) / 16);
    EXPECT_EQ(above.right, (3200 + 2 * kUnit) / 16);
    EXPECT_LT(above.bottom, px_y(4 * kStep));
    note(from, 1)->noteFlags = uint16_t(note(from, 1)->noteFlags & ~kNoteTieSide);
    ChordSymbol* next = next_chord(from, false);
    next->leftExtents[0] = 96;
    next->leftExtents[1] = 32;
    const Ink inner = ink_of([&] { draw_tie(note(from, 1), from, int16_t(4 * kStep), false); });
    EXPECT_EQ(inner.left, (1600 + 9 * kUnit) / 16);
    EXPECT_EQ(inner.right, (3200 - 2 * kUnit - 128) / 16);
    // The incoming tie at a line's start runs from 320 units left of its chord.
    const Ink incoming = ink_of([&] { draw_tie(note(from, 0), from, int16_t(6 * kStep), true); });
    EXPECT_EQ(incoming.left, (1600 - 320 + 5 * kUnit) / 16);
    EXPECT_EQ(incoming.right, (1600 - 2 * kUnit) / 16);
    // Drawn by the note: only at the start of its staff's line.
    note(from, 0)->noteFlags = kNoteTiedFrom;
    ClassicRect r{};
    ASSERT_EQ(note_bounds(&r, note(from, 0), kBoxPlaced), 1);
    const int headLeft = (1600 - 64) / 16;
    EXPECT_TRUE(ink_of([&] { draw_note(&r, note(from, 0)); }, 0, headLeft).any());
    from->position = note(from, 0)->position = 96;
    EXPECT_FALSE(ink_of([&] { draw_note(&r, note(from, 0)); }, 0, headLeft).any());
}

TEST_F(NoteSymbolsTest, TheTieThicknessConstantIsRaisedToSixteenAndShortSpansAreFlatter)
{
    own_staff();
    scoreConstants.words[kConstTieThickness] = 4;
    const Ink wide = ink_of([] { draw_tie_arc(int16_t(4 * kStep), 1600, 1600 + 60 * kUnit, 96, false); });
    EXPECT_EQ(scoreConstants.words[kConstTieThickness], 16);
    const Ink narrow = ink_of([] { draw_tie_arc(int16_t(4 * kStep), 1600, 1600 + 15 * kUnit, 96, false); });
    ASSERT_TRUE(wide.any() && narrow.any());
    EXPECT_EQ(wide.top, px_y(4 * kStep + 4 * kUnit)) << "4 units below the note";
    // Height 96 less three units: the apex 2 x 3 pixels nearer.
    EXPECT_EQ(wide.bottom - narrow.bottom, 6);
}

TEST_F(NoteSymbolsTest, LedgerLinesReachTheOuterNotesAndDisplacedHeadsLengthenThemOnTheStemSide)
{
    own_staff();
    // Above: notes at steps -5 and -4 (a second), the upper one displaced; below: step 10.
    ChordSymbol* c = chord(0, 384, {-4, -5}, 1600, kChordStemsUp);
    c->stemX = 1600 + kHeadWidth;
    note(c, 1)->noteFlags |= kNoteDisplacedHead;
    note(c, 1)->xOffset = kHeadWidth;
    std::vector<std::vector<bool>> px;
    ClassicRect box{};
    chord_bounds(&box, c, kBoxPlaced);
    ink_of([&] { draw_chord(&box, c); }, 0, 500, 0, 160, &px);
    // Rows of ledger lines: the ink run through the chord's left margin (2 units left of x).
    const int probe = (1600 - 2 * kUnit) / 16;
    std::vector<int> rows;
    for (int y = 0; y < 160; ++y)
        if (px[y][probe])
            rows.push_back(y);
    EXPECT_EQ(rows, (std::vector<int>{px_y(-4 * kStep), px_y(-2 * kStep)}));
    // The line at -2 steps lies below the highest displaced head: it reaches past the
    // displaced head on the stem side.
    const int beyond = (1600 + kHeadWidth + 1 + 16 + kUnit) / 16 + 3;
    EXPECT_TRUE(px[px_y(-2 * kStep)][beyond]);
    // Below the staff, a plain line of a head's width + 3 units; none with flag 0x40.
    ChordSymbol* low = chord(384, 384, {10}, 3200);
    ink_of([&] { chord_bounds(&box, low, kBoxPlaced); draw_chord(&box, low); }, 0, 500, 0, 160, &px);
    const int y = px_y(10 * kStep);
    EXPECT_TRUE(px[y][(3200 - 2 * kUnit) / 16]);
    EXPECT_FALSE(px[y][(3200 - 2 * kUnit) / 16 - 1]);
    EXPECT_FALSE(px[y][(3200 + kHeadWidth + 1 + 16 + kUnit) / 16 + 2]) << "not extended";
    // A damaged step far above: the lines stop within the coordinates, the near ones drawn.
    ChordSymbol* far = chord(768, 384, {int16_t(-30000)}, 4800);
    ink_of([&] { chord_bounds(&box, far, kBoxPlaced); draw_chord(&box, far); }, 0, 500, 0, 160, &px);
    EXPECT_TRUE(px[px_y(-2 * kStep)][(4800 - 2 * kUnit) / 16]);
    low->chordFlags |= kChordNoLedgers;
    ink_of([&] { draw_chord(&box, low); }, 0, 500, 0, 160, &px);
    EXPECT_FALSE(px[y][(3200 - 2 * kUnit) / 16]);
}

TEST_F(NoteSymbolsTest, AccidentalsStandTheirDistanceLeftOfTheHeadInParenthesesWhenCautionary)
{
    own_staff();
    ChordSymbol* c = chord(0, 384, {5}, 1600);
    NoteSymbol* n = note(c, 0);
    n->accidental = 4;
    n->autoAccidentalDistance = 9;
    ClassicRect r{};
    ASSERT_EQ(note_bounds(&r, n, kBoxPlaced), 1);
    const Ink plain = ink_of([&] { draw_note(&r, n); }, 0, 1600 / 16);
    ASSERT_TRUE(plain.any());
    EXPECT_EQ(plain.left, 100 - 9);
    n->accidentalDistance = 12;   // the user's distance wins
    EXPECT_EQ(ink_of([&] { draw_note(&r, n); }, 0, 1600 / 16).left, 100 - 12);
    n->flags |= kNoteParenthesised;
    const Ink bracketed = ink_of([&] { draw_note(&r, n); }, 0, 1600 / 16);
    EXPECT_EQ(bracketed.left, 100 - 12) << "the opening parenthesis where the accidental began";
    EXPECT_GT(bracketed.right, plain.right) << "the closing one nearer the head";
}

TEST_F(NoteSymbolsTest, ATablatureFretIsItsNumberCentredOnTheStringLine)
{
    own_staff();
    ChordSymbol* c = chord(0, 384, {2}, 1600, kChordNotes, 112);
    ClassicRect head{}, text{};
    const TextStyle style{scorePrefs.textStyles[6].font, scorePrefs.textStyles[6].size,
                          uint16_t(scorePrefs.textStyles[6].style | 0x13), scorePrefs.textStyles[6].kind};
    // Measured and drawn in the staff's units, as the staff draws its symbols.
    const Ink ink = ink_of([&] {
        ASSERT_EQ(note_head_box(&head, note(c, 0)), 1);
        measure_styled_text(style, "12", &text);
        ClassicRect r{};
        ASSERT_EQ(note_bounds(&r, note(c, 0), kBoxPlaced), 1);
        draw_note(&r, note(c, 0));
    });
    EXPECT_EQ(head.left, text.left);
    EXPECT_EQ(head.right, text.right);
    EXPECT_EQ(head.top, text.top + kStep);
    ASSERT_TRUE(ink.any());
    EXPECT_LE(ink.top, px_y(2 * kStep));
    EXPECT_GE(ink.bottom, px_y(2 * kStep)) << "across its line";
    EXPECT_GE(ink.right - ink.left + 1, 2 * (text.right - text.left) / 16 / 3) << "two digits";
}

TEST_F(NoteSymbolsTest, ACrossStaffNoteDrawsOnTheStaffAboveWithItsLedgerLinesThere)
{
    own_staff();
    StaffRecord* lower = new_staff(staff_);
    lower->position = 0;
    lower->endPosition = staff_->endPosition;
    lower->settings = &settings_;
    lower->lineSpacing = kStep;
    lower->yOrigin = kStaffTopPx + 60;
    lower->width = 8000;
    lower->metrics = &defaultStaffMetrics;
    staff_->systemFirst = lower->systemFirst = staff_;
    staff_->systemLast = lower->systemLast = lower;
    lower->index = 2;
    ChordSymbol* c = chord(0, 384, {4, -2}, 1600, kChordNotes, kBlackHead, lower);
    NoteSymbol* cross = note(c, 1);
    cross->crossStaffOffset = -1;
    ASSERT_EQ(note_staff(cross, c), staff_);
    ClassicRect r{};
    ASSERT_EQ(note_bounds(&r, cross, kBoxPlaced), 1);
    EXPECT_EQ(r.top + 48, -2 * kStep - 60 * 16) << "the staff above, 60 pixels higher";
    std::vector<std::vector<bool>> px;
    ClassicRect box{};
    chord_bounds(&box, c, kBoxPlaced);
    // Drawn in the lower staff's context.
    window_.firstStaff = lower;
    ink_of([&] { draw_chord(&box, c); }, 0, 500, 0, 160, &px);
    window_.firstStaff = staff_;
    const int probe = (1600 - 2 * kUnit) / 16;
    EXPECT_TRUE(px[kStaffTopPx - 2 * kStep / 16][probe]) << "a ledger line above the upper staff";
    EXPECT_TRUE(px[kStaffTopPx - 2 * kStep / 16][1600 / 16 + 3]) << "the head on the upper staff";
    EXPECT_TRUE(px[kStaffTopPx + 60 + 4 * kStep / 16][1600 / 16 + 3]) << "the other note on its own";
}

TEST_F(NoteSymbolsTest, AChordsBoxHoldsItsNotesStemAndMarksAndARestColumnAnswersWithItsRest)
{
    own_staff();
    ChordSymbol* c = chord(0, 384, {6, 2}, 1600, kChordStemsUp);
    c->leftExtents[0] = 80;
    c->leftExtents[1] = 16;
    c->rightExtent = 64;
    c->stemEndY = -200;
    ClassicRect box{};
    ASSERT_EQ(chord_bounds(&box, c, kBoxOwn), 2);
    EXPECT_EQ(box.left, 1600 - 96 - 32);
    EXPECT_EQ(box.right, 1600 + 64 + 32);
    EXPECT_EQ(box.top, -200) << "the stem's end";
    EXPECT_EQ(box.bottom, 6 * kStep + 2 * kStep);
    // A partner chord of a line break leaves its stem out unless asked for it.
    c->flags |= kSymbol4000;
    ASSERT_EQ(chord_bounds(&box, c, kBoxOwn), 2);
    EXPECT_EQ(box.top, 2 * kStep - 2 * kStep);
    ASSERT_EQ(chord_bounds(&box, c, kBoxPlaced), 2);
    EXPECT_EQ(box.top, -200);
    c->flags = uint16_t(c->flags & ~kSymbol4000);
    // A tie on the lowest note and an accidental on the highest add room.
    note(c, 0)->noteFlags |= kNoteShortTieBelow;
    note(c, 1)->accidental = 3;
    ASSERT_EQ(chord_bounds(&box, c, kBoxOwn), 2);
    EXPECT_EQ(box.bottom, 8 * kStep + 128);
    EXPECT_EQ(box.top, -200 - 128);
    // Reaching to the next chord.
    chord(384, 384, {4}, 3000);
    reachToNextChord = true;
    ASSERT_EQ(chord_bounds(&box, c, kBoxOwn), 2);
    EXPECT_EQ(box.right, 3000);
    reachToNextChord = false;
    // A beam group's first chord measures the group.
    ChordSymbol* last = next_chord(c, false);
    last->stemEndY = 900;
    c->chordFlags |= kChordBeamStart;
    c->beamNext = last;
    ASSERT_EQ(chord_bounds(&box, c, kBoxPlaced), 2);
    EXPECT_EQ(box.right, 3000 + 32);
    EXPECT_EQ(box.bottom, 900);
    // A rest column, a secondary chord.
    RestSymbol* r = rest(768, 768, 4000);
    ChordSymbol* column = chord_of_note(r);
    ASSERT_NE(column, nullptr);
    ClassicRect restBox{};
    ASSERT_EQ(rest_bounds(&restBox, r, kBoxPlaced), 1);
    ASSERT_EQ(chord_bounds(&box, column, kBoxPlaced), 2);
    EXPECT_EQ(box.left, restBox.left);
    EXPECT_EQ(box.top, restBox.top);
    column->flags |= kSymbol8000;
    EXPECT_EQ(chord_bounds(&box, column, kBoxPlaced), 0);
}

TEST_F(NoteSymbolsTest, ChordCommandsAndTheQueriesOfNotesChordsAndRests)
{
    own_staff();
    ChordSymbol* a = chord(0, 192, {4}, 1600, kChordBeamStart);
    ChordSymbol* b = chord(192, 192, {4}, 2000);
    ChordSymbol* c = chord(384, 192, {4}, 2400);
    a->beamNext = b;
    b->beamNext = c;
    c->stemX = 2400;
    c->stemEndY = 500;
    StemEndPoint point{};
    EXPECT_EQ(chord_command(kChordCommandStemPoint, c, &point), c);
    EXPECT_EQ(point.stemX, 2400);
    EXPECT_EQ(point.stemEndY, 500);
    // After a selection change the group's representative is selected: for its first chord the
    // last one with notes; for a later chord the nearest earlier chord with notes.
    chord_command(kCommandSelectionChanged, a, nullptr);
    EXPECT_NE(c->flags & kSymbolSelected, 0);
    EXPECT_EQ(b->flags & kSymbolSelected, 0);
    c->flags = uint16_t(c->flags & ~kSymbolSelected);
    chord_command(kCommandSelectionChanged, c, nullptr);
    EXPECT_NE(b->flags & kSymbolSelected, 0);
    EXPECT_EQ(staff_->selectedCount, 2);
    // A stemmed chord outside a beam group selects nothing.
    ChordSymbol* alone = chord(768, 384, {4}, 2800, kChordBeamStart);
    chord_command(kCommandSelectionChanged, alone, nullptr);
    EXPECT_EQ(staff_->selectedCount, 2);
    EXPECT_EQ(alone->flags & kSymbolSelected, 0);
    b->flags |= kSymbol8000;
    EXPECT_EQ(chord_command(kChordCommandStemPoint, b, &point), nullptr) << "a secondary chord refuses";

    // Query answers by code 0..10.
    window_.tool = 0;
    struct Row {
        int16_t note[11], chord[11], rest[11];
    } plain{{1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0}, {0, 1, 1, 1, 1, 0, 0, 1, 0, 0, 0}, {0, 1, 0, 1, 0, 0, 1, 0, 0, 0, 0}},
        arrow{{1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1}, {0, 1, 1, 1, 1, 0, 0, 1, 0, 0, 0}, {0, 1, 0, 1, 0, 0, 1, 0, 0, 0, 0}};
    RestSymbol* r = rest(768, 768, 4000);
    for (const int16_t tool : {int16_t(0), kToolLayoutArrow}) {
        window_.tool = tool;
        const Row& want = tool == 0 ? plain : arrow;
        for (int16_t code = 0; code <= 10; ++code) {
            EXPECT_EQ(note_query(code, note(a, 0)), want.note[code]) << "note " << code << " tool " << tool;
            EXPECT_EQ(chord_query(code, a), want.chord[code]) << "chord " << code;
            EXPECT_EQ(rest_query(code, r), want.rest[code]) << "rest " << code;
        }
    }
    window_.tool = 0;
    note(a, 0)->noteFlags |= kNoteTieContinuation;
    EXPECT_EQ(note_query(0, note(a, 0)), 0);
    note(a, 0)->key = kGraceNoteKey;
    EXPECT_EQ(note_query(8, note(a, 0)), 0);
    EXPECT_EQ(chord_query(1, b), 0);
    EXPECT_EQ(chord_query(2, b), 0);
    r->barCount = 3;
    EXPECT_EQ(rest_query(0, r), 1);
    // Through the type table.
    EXPECT_EQ(symbol_descriptor(a), &chordDescriptor);
    EXPECT_EQ(SymbolTypeTable[kSymGraceChord].descriptor, &chordDescriptor);
    EXPECT_EQ(symbol_descriptor(r), &restDescriptor);
    EXPECT_EQ(symbol_query(9, note(c, 0)), 1);
}

TEST_F(NoteSymbolsTest, TheStemEndOutlineStandsOnlyInPageModeAtALaidOutGroupEnd)
{
    own_staff();
    ChordSymbol* a = chord(0, 192, {4}, 1600, kChordBeamStart);
    ChordSymbol* b = chord(192, 192, {4}, 2000);
    a->beamNext = b;
    b->stemX = 2100;
    b->stemEndY = 300;
    b->chordFlags |= kChordLaidOut;
    ClassicRect box{}, out[2]{};
    EXPECT_EQ(chord_outline(&box, b, out), 0) << "not in page mode";
    window_.flags |= kScorePageMode;
    window_.scaleX[1] = window_.scaleY[1] = ScaleFactor{1, 16};
    ASSERT_EQ(chord_outline(&box, b, out), 1);
    const int16_t grow = pixels_to_units_x(3);
    EXPECT_EQ(out[0].left, 2100 - grow);
    EXPECT_EQ(out[0].bottom, 300 + grow);
    EXPECT_EQ(chord_outline(&box, a, out), 0) << "not laid out";
    a->chordFlags |= kChordLaidOut;
    EXPECT_EQ(chord_outline(&box, a, out), 1);
    b->flags |= kSymbol8000;
    EXPECT_EQ(chord_outline(&box, b, out), 0);
}

TEST_F(NoteSymbolsTest, RestGlyphsStepsAndDots)
{
    own_staff();
    struct Case {
        int32_t length;
        bool wholeBar;
        int16_t glyph;
        bool dotted;
        int16_t step;   // of the placed box's drawing point
    } cases[] = {{1536, false, 11, false, 2}, {1536, true, 11, false, 2}, {2304, true, 11, false, 2},
                 {768, false, 12, false, 4}, {576, false, 13, true, 3},   {384, false, 13, false, 3},
                 {192, false, 14, false, 3}, {96, false, 15, false, 3},   {24, false, 17, false, 3}};
    int32_t at = 0;
    for (const Case& c : cases) {
        RestSymbol* r = rest(at, c.length, 1600);
        at += 1536;
        if (c.wholeBar)
            r->flags |= kRestWholeBar;
        bool dotted = false;
        EXPECT_EQ(rest_glyph(r, &dotted), c.glyph) << c.length;
        EXPECT_EQ(dotted, c.dotted) << c.length;
        ClassicRect own{}, placed{}, glyph{};
        ASSERT_EQ(rest_bounds(&own, r, kBoxOwn), 1);
        ASSERT_EQ(rest_bounds(&placed, r, kBoxPlaced), 1);
        get_glyph_box(c.glyph, &glyph);
        EXPECT_EQ(placed.top - glyph.top, c.step * kStep) << c.length;
        EXPECT_EQ(placed.left, 1600);
        ClassicRect dot{};
        get_glyph_box(1, &dot);
        EXPECT_EQ(own.right, glyph.right + (c.dotted ? dot.right + 32 : 0)) << c.length;
    }
    // The second rest set in polyphony for a voice that asks for it, not for half rests.
    settings_.polyphonyMode = 1;
    settings_.voices[0][1] = 1;
    staff_->voiceIndex = 0;
    RestSymbol* quarter = rest(at, 384, 1600);
    RestSymbol* half = rest(at + 1536, 768, 1600);
    bool dotted = false;
    EXPECT_EQ(rest_glyph(quarter, &dotted), 13 + kSecondRestSet);
    EXPECT_EQ(rest_glyph(half, &dotted), 12);
    // No chord before it: no box.
    auto* stray = static_cast<RestSymbol*>(new_symbol(kRestKey));
    ClassicRect none{};
    EXPECT_EQ(rest_bounds(&none, stray, kBoxPlaced), 0);
    release_symbol_record(stray);
}

// The spacing's step of a rest: the middle line, a step lower on a staff of 1 to 4 lines but
// for the quarter rest, 4 steps up or down for the voices of a group unless the staff keeps its
// rests there; the alignment offset only without that.
TEST_F(NoteSymbolsTest, ARestStandsOnTheMiddleLineOrWhereItsVoiceAndAlignmentPutIt)
{
    own_staff();
    struct Case {
        int32_t length;
        uint8_t lines;
        uint8_t layout;
        int16_t alignment;
        int16_t step;
    } cases[] = {
        {1536, 5, 0, 0, 4},     {384, 5, 0, 0, 4},     {192, 5, 0, 0, 4},
        {1536, 1, 0, 0, 6},     {768, 4, 0, 0, 6},     {384, 4, 0, 0, 4},   {192, 0, 0, 0, 4},
        {192, 5, kStaffLayoutGroupFirst, 0, 0},        {192, 5, kStaffLayoutGlued, 0, 8},
        {192, 5, kStaffLayoutGroupFirst | kStaffLayoutKeepRests, 0, 4},
        {192, 5, kStaffLayoutGlued, -2, 6},            {192, 5, 0, 2, 6},
        {192, 5, kStaffLayoutKeepRests, 2, 4},
    };
    int32_t at = 0;
    for (const Case& c : cases) {
        settings_.lineCount = c.lines;
        staff_->layoutFlags = c.layout;
        RestSymbol* r = rest(at, c.length, 1600, -99);
        at += 1536;
        set_rest_staff_step(r, staff_, c.alignment);
        EXPECT_EQ(r->staffStep, c.step) << c.length << " on " << int(c.lines) << " lines, layout " << int(c.layout)
                                        << ", alignment " << c.alignment;
    }
    // On a five-line staff the whole rest's block starts at the fourth line, the half rest's
    // ends on the middle line.
    settings_.lineCount = 5;
    staff_->layoutFlags = 0;
    RestSymbol* whole = rest(at, 1536, 1600, -99);
    RestSymbol* half = rest(at + 1536, 768, 1600, -99);
    set_rest_staff_step(whole, staff_, 0);
    set_rest_staff_step(half, staff_, 0);
    ClassicRect box{};
    ASSERT_EQ(rest_bounds(&box, whole, kBoxPlaced), 1);
    EXPECT_EQ(box.top, 2 * kStep);
    ASSERT_EQ(rest_bounds(&box, half, kBoxPlaced), 1);
    EXPECT_EQ(box.bottom, 4 * kStep);
}

// A glyph drawn after a drawing that left the device opaque (a beam does) still leaves the
// staff lines under its cell: every line pixel stays inked.
TEST_F(NoteSymbolsTest, AGlyphLeavesTheStaffLinesUnderItsCell)
{
    own_staff();
    std::vector<std::vector<bool>> lines, both;
    ink_of([&] { draw_staff_lines(staff_); }, 0, 500, 0, 160, &lines);
    const Ink glyphs = ink_of(
        [&] {
            draw_staff_lines(staff_);
            set_draw_mode(0);
            draw_glyph(9, 1600, int16_t(4 * kStep));
            draw_glyph(kGlyphQuarterRest, 3200, int16_t(3 * kStep));
        },
        0, 500, 0, 160, &both);
    ASSERT_TRUE(glyphs.any());
    int kept = 0, lost = 0;
    for (size_t y = 0; y < lines.size(); ++y)
        for (size_t x = 0; x < lines[y].size(); ++x)
            if (lines[y][x])
                ++(both[y][x] ? kept : lost);
    EXPECT_GT(kept, 0);
    EXPECT_EQ(lost, 0) << "line pixels erased by a glyph's cell";
}

TEST_F(NoteSymbolsTest, AWholeRestHangsFromItsLineAndADottedQuarterHasItsDotAtTheDrawingPoint)
{
    own_staff();
    RestSymbol* whole = rest(0, 1536, 1600);
    ClassicRect box{};
    ASSERT_EQ(rest_bounds(&box, whole, kBoxPlaced), 1);
    std::vector<std::vector<bool>> px;
    const Ink block = ink_of([&] { draw_rest(&box, whole); }, 0, 500, 0, 160, &px);
    const int line = px_y(2 * kStep);
    EXPECT_EQ(block.top, line) << "from the second line down";
    EXPECT_EQ(block.bottom, px_y(3 * kStep)) << "to the third step, edges inclusive";
    EXPECT_EQ(block.left, 100 - 1) << "the line one unit beyond the block";
    EXPECT_TRUE(px[line + 1][101]) << "filled";
    EXPECT_FALSE(px[line + 1][100]) << "the block starts 16 units in";
    RestSymbol* quarter = rest(1536, 576, 3200);
    ASSERT_EQ(rest_bounds(&box, quarter, kBoxPlaced), 1);
    ClassicRect g{};
    get_glyph_box(13, &g);
    const int glyphRight = (3200 + g.right) / 16;
    const Ink dot = ink_of([&] { draw_rest(&box, quarter); }, glyphRight, 500);
    ASSERT_TRUE(dot.any());
    EXPECT_EQ((dot.top + dot.bottom + 1) / 2, px_y(box.top - g.top)) << "at the drawing point's height";
}

TEST_F(NoteSymbolsTest, MultiBarRestsShowTheirRowOfBlocksOrTheLongBarAndTheirCount)
{
    own_staff();
    struct Case {
        bool symbols;
        int16_t bars;
        std::vector<int16_t> elements;
        int16_t right;
    } cases[] = {{true, 2, {2}, -96 + 128 + 48},
                 {true, 7, {4, 2, 1}, -96 + 3 * 128 + 48 + 48 + 144},
                 {true, 9, {4, 4, 1}, -96 + 3 * 128 + 48 + 48 + 144},
                 {true, 12, {16}, -96 + 128 + 512},
                 {false, 3, {16}, -96 + 128 + 512}};
    RestSymbol* r = rest(0, 1536 * 7, 1600);
    for (const Case& c : cases) {
        multiRestSymbols = c.symbols;
        int16_t got[3] = {};
        const int16_t n = multi_rest_elements(c.bars, got);
        EXPECT_EQ(std::vector<int16_t>(got, got + n), c.elements) << c.bars;
        r->barCount = c.bars;
        ClassicRect box{};
        ASSERT_EQ(multi_rest_box(&box, r, kBoxOwn), 1);
        EXPECT_EQ(box.right, c.right) << c.bars;
        EXPECT_EQ(draw_multi_rest_row(&box, r, false), c.right) << c.bars;
        EXPECT_EQ(box.top, -4 * kStep);
        EXPECT_EQ(box.bottom, 6 * kStep);
    }
    multiRestNumbersAbove = false;
    ClassicRect box{};
    ASSERT_EQ(rest_bounds(&box, r, kBoxPlaced), 1);
    EXPECT_EQ(box.left, 1600);
    EXPECT_EQ(box.top, 2 * kStep);
    EXPECT_EQ(box.bottom, 12 * kStep);
    // Seven bars with the symbols: a four-bar, a two-bar and a one-bar block on the staff, the
    // number below the staff.
    multiRestSymbols = true;
    multiRestNumbersAbove = true;
    r->barCount = 7;
    ASSERT_EQ(rest_bounds(&box, r, kBoxPlaced), 1);
    std::vector<std::vector<bool>> px;
    ink_of([&] { draw_rest(&box, r); }, 0, 500, 0, 160, &px);
    const int middle = px_y(2 * kStep) + 1;
    std::vector<int> starts;
    for (int x = 1; x < 500; ++x)
        if (px[middle][x] && !px[middle][x - 1])
            starts.push_back(x);
    EXPECT_EQ(starts, (std::vector<int>{(1600 + 32) / 16, (1600 + 32 + 48 + 128) / 16, (1600 + 32 + 96 + 256) / 16}));
    EXPECT_TRUE(px[px_y(5 * kStep)][(1600 + 32) / 16 + 1]) << "the four-bar block reaches 6 steps";
    EXPECT_FALSE(px[px_y(5 * kStep)][(1600 + 32 + 48 + 128) / 16 + 1]) << "the two-bar block 4";
    bool numberAbove = false;
    for (int y = 0; y < kStaffTopPx; ++y)
        for (int x = 0; x < 500; ++x)
            numberAbove = numberAbove || px[y][x];
    EXPECT_TRUE(numberAbove);
}

TEST_F(NoteSymbolsTest, RemovingARestClosesItsGapAndInsertingOneOpensAGapInThePart)
{
    add_track(0, "Keys");
    TrackRecord* part = part_with_notes(0, 0, 6144, "Riff", {{0, 60}, {768, 62}, {1536, 64}, {3072, 65}});
    const int16_t slot = load_part_for_edit(part);
    own_staff();
    staff_->track = slot;
    auto positions = [&] {
        std::vector<int32_t> p;
        for (EventNode* e = get_edit_list(slot)->next; e != nullptr && e->next != nullptr; e = e->next)
            p.push_back(e->position);
        return p;
    };
    const std::vector<int32_t> before = positions();
    ASSERT_EQ(before, (std::vector<int32_t>{0, 768, 1536, 3072}));
    // A half rest at 768: everything from it on moves 768 earlier.
    RestSymbol* half = rest(768, 768, 1600);
    EXPECT_EQ(rest_command(2, half, nullptr), half);
    EXPECT_EQ(positions(), (std::vector<int32_t>{0, 0, 768, 2304}));
    // An insert at a press snapped to the grid opens a gap of the insert length.
    ScoreHit hit{};
    hit.tick = 770;
    hit.insertLength = 384;
    EXPECT_EQ(rest_command(1, half, &hit), half);
    const int32_t snapped = snap_position(770);
    std::vector<int32_t> want;
    for (int32_t p : std::vector<int32_t>{0, 0, 768, 2304})
        want.push_back(p >= snapped ? p + 384 : p);
    EXPECT_EQ(positions(), want);
    // A long rest clamps at 0 and keeps the list sorted.
    shift_part_events(slot, 0, 384);
    std::vector<int32_t> clamped;
    for (int32_t p : positions())
        clamped.push_back(p >= 1536 ? 0 : p);
    std::sort(clamped.begin(), clamped.end());
    RestSymbol* tail = rest(1536, 1536 * 4, 2000);
    EXPECT_EQ(rest_command(2, tail, nullptr), tail);
    EXPECT_EQ(positions(), clamped) << "what falls below 0 stands at 0, in front of the later events";
    EXPECT_EQ(rest_command(5, tail, nullptr), nullptr);
    release_edit_slot(slot);
}

TEST_F(NoteSymbolsTest, SpacingPutsColumnsAtTheirTicksInEqualBarsAndMakesRoomForAccidentalsAndDots)
{
    own_staff();
    staff_->width = 640 + 256 + 4 * 1536;   // 1536 units a bar
    LayoutLine line{};
    LayoutBar bars[4]{};
    line.position = 0;
    line.length = 4 * 1536;
    line.bars = &bars[0];
    for (int i = 0; i < 4; ++i) {
        bars[i].position = i * 1536;
        bars[i].length = 1536;
        bars[i].next = i < 3 ? &bars[i + 1] : nullptr;
    }
    ChordSymbol* a = chord(0, 384, {4}, 0);
    ChordSymbol* b = chord(384, 384, {4}, 0);
    ChordSymbol* c = chord(1536 + 768, 576, {4}, 0);
    ChordSymbol* d = chord(1536 + 768 + 96, 96, {4}, 0);
    RestSymbol* r = rest(3 * 1536, 1536, 0);
    r->flags |= kRestWholeBar;
    note(d, 0)->accidental = 3;
    note(d, 0)->autoAccidentalDistance = 30;
    ASSERT_EQ(space_systems(staff_, &line, 1, 1), 1);
    EXPECT_EQ(a->x, 640);
    EXPECT_EQ(b->x, 640 + 384);
    EXPECT_EQ(c->x, 640 + 1536 + 768);
    // d's tick would put it 96 units after c, inside c's head and dot and its own flat.
    EXPECT_GE(d->x, c->x + kHeadWidth + 32 + 30 * 16);
    ClassicRect restBox{};
    ASSERT_EQ(rest_bounds(&restBox, r, kBoxOwn), 1);
    EXPECT_EQ(chord_of_note(r)->x, 640 + 3 * 1536 + (1536 - (restBox.right - restBox.left)) / 2) << "in the middle";
}

// A score window on a part, its first staff filled by hand with what the interpretation makes:
// a second with accidentals, dots, ledger lines above and below, a tie over a bar line, a
// half rest, a whole-bar rest and a seven-bar rest.
class NotationPictures : public NoteSymbolsTest {
protected:
    ChordSymbol* put(StaffRecord* staff, int32_t position, int32_t length, std::initializer_list<int16_t> steps,
                     uint16_t flags = kChordBeamStart)
    {
        // The staff pass's direction: stems up when the notes lie below the middle line.
        int32_t sum = 0;
        for (const int16_t step : steps)
            sum += step;
        if (sum > 4 * int32_t(steps.size()))
            flags |= kChordStemsUp;
        ChordSymbol* c = chord(position, length, steps, 0, flags,
                               length >= 1536 ? kWholeHead : length >= 768 ? 1 : kBlackHead, staff);
        // The group ends at the last note, as the interpretation links it.
        for (ScoreSymbol* s = c->next; s != nullptr && symbol_type(s) == kSymNote; s = s->next)
            c->groupEnd = s;
        return c;
    }
    void fill(StaffRecord* staff)
    {
        staff_ = staff;
        ChordSymbol* second = put(staff, 0, 384, {10, 9});
        note(second, 0)->accidental = 4;
        accidentals_[note(second, 0)] = 9;
        note(second, 1)->noteFlags |= kNoteDisplacedHead;
        ChordSymbol* high = put(staff, 384, 576, {-1, -3});   // lowest first, as the list holds them
        note(high, 0)->accidental = 3;
        accidentals_[note(high, 0)] = 8;
        put(staff, 960, 192, {4});
        ChordSymbol* tied = put(staff, 1152, 384, {12});
        note(tied, 0)->noteFlags |= kNoteTiedOn;
        note(tied, 0)->accidental = 6;
        accidentals_[note(tied, 0)] = 8;
        ChordSymbol* on = put(staff, 1536, 672, {12});
        note(on, 0)->noteFlags |= kNoteTiedFrom | kNoteTieContinuation;
        chord(2304, 768, {}, 0, 0, kBlackHead, staff);
        static_cast<RestSymbol*>(insert_new_symbol(kRestKey, 2304, staff, true))->staffStep = 4;
        chord(3072, 1536, {}, 0, 0, kBlackHead, staff);
        auto* whole = static_cast<RestSymbol*>(insert_new_symbol(kRestKey, 3072, staff, true));
        whole->staffStep = 4;
        whole->flags |= kRestWholeBar;
        chord(4608, 1536 * 7, {}, 0, 0, kBlackHead, staff);
        auto* multi = static_cast<RestSymbol*>(insert_new_symbol(kRestKey, 4608, staff, true));
        multi->staffStep = 4;
        multi->barCount = 7;
    }
    std::map<const NoteSymbol*, int> accidentals_;   // pixels at 100 %
    // What the accidental columns give at the staff's size: the displaced heads' offsets and
    // the accidentals' distances.
    void lay_out(ScoreWindow* w, int16_t zoom)
    {
        StaffRecord* staff = w->firstStaff;
        for (ScoreSymbol* s = staff->next; s != nullptr && (s->flags & kSymbolBoundary) == 0; s = s->next) {
            if (symbol_type(s) != kSymNote)
                continue;
            auto* n = static_cast<NoteSymbol*>(s);
            if ((n->noteFlags & kNoteDisplacedHead) != 0)
                n->xOffset = staff->metrics->headWidth;
            if (n->accidental != 0)
                n->autoAccidentalDistance = uint8_t(accidentals_[n] * zoom / 100);
        }
        space_systems(w->firstStaff, static_cast<LayoutLine*>(w->lineTable), 1, 1);
        place_all_symbols(w->firstStaff, 0, kScoreEnd - 1);
    }
};

TEST_F(NotationPictures, NotesChordsTiesAndRestsAtTwoZooms)
{
    add_track(0, "Keys");
    TrackRecord* part = part_with_notes(0, 0, 6144, "Riff", {{0, 60}});
    const int16_t slot = load_part_for_edit(part);
    int16_t args[16] = {};
    args[0] = slot;
    for (int i = 1; i < 11; ++i)
        args[i] = -1;
    args[12] = int16_t(1u << slot);
    ChildWindow* window = create_child_window(score_window_handler, 0xAF, kScoreEditorKind, args, ChildWindow::kDocument);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(pw::pump_until_idle());
    auto* w = static_cast<ScoreWindow*>(window->user);
    currentScoreWindow = w;
    multiRestSymbols = true;
    for (StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff)
        clear_staff_symbols(s);   // the interpreted note gives way to the hand-made ones
    fill(w->firstStaff);
    for (const int16_t zoom : {int16_t(100), int16_t(200)}) {
        SCOPED_TRACE(zoom);
        currentScoreWindow = w;
        set_window_zoom(zoom);
        ASSERT_EQ(rebuild_staff_chain(), 1);
        scale_lines(w, w->layoutWidth, w->layoutWidth);
        lay_out(w, zoom);
        redraw_window(kRedrawScoreContent);
        plat::win::invalidate_rect(window->window, nullptr, true);
        ASSERT_TRUE(pw::pump_until_idle());
        const plat::win::Point origin = plat::win::client_to_screen(window->window, {0, 0});
        const ClassicRect& r = w->scoreRect;
        wintest::expect_golden({origin.x + r.left, origin.y + r.top, origin.x + r.right, origin.y + r.bottom},
                               "notation_zoom_" + std::to_string(zoom) + ".png");
    }
    currentScoreWindow = nullptr;
}

}  // namespace
}  // namespace arrtest
