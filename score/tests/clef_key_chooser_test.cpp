// The clef and key signature classes (their boxes from the clef and accidental tables, the
// staff's clef in the window), the clef and key chooser (its scroll bars beside the item,
// the positions it stores, its preview) and the text drawing in a rectangle with a mode.

#include <cstring>
#include <vector>
#include "editors/tests/part_editor_fixture.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/constants.h"
#include "platform/gfx/draw.h"
#include "platform/gfx/font.h"
#include "platform/gfx/surface.h"
#include "platform/win/controls/scroll_bar.h"
#include "score/clef_key_chooser.h"
#include "score/clef_key_symbols.h"
#include "score/glyph_table.h"
#include "score/score_handler.h"
#include "score/score_least.h"
#include "score/score_prefs.h"
#include "score/score_window.h"
#include "score/staff_chain.h"
#include "score/staff_metrics.h"
#include "score/staff_presets.h"
#include "score/staff_record.h"
#include "score/symbol_operations.h"
#include "shell/drawing/bitmaps.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/fonts.h"
#include "shell/windows/child_windows.h"

namespace arrtest {
namespace {

namespace pg = plat::gfx;

// The tests build clef and key symbols by value, ask for their boxes and compare these with the
// glyph's own box moved by steps of 48 units, counted downwards from the top staff line. Others
// bind a chooser to a key and a clef variable of the test, move its bars and read the two
// variables back. The drawing tests count black pixels, in an open score window or in a bitmap, at
// 16 units to the pixel. SetUp has to load the font and the glyph table first, because expected
// and measured boxes both come from that table.
class ClefKeyTest : public PartEditorTest {
protected:
    // A fatal failure here makes gtest skip the test body but still run TearDown, so no box is
    // measured without the font and its glyphs.
    void SetUp() override
    {
        PartEditorTest::SetUp();
        init_symbol_pools();
        ASSERT_TRUE(pg::font_add_file(LUMISEL_BIN_DIR "/Lumora.otf"));
        ASSERT_EQ(load_score_glyphs(), 1);
        normalise_glyph_table();
        select_staff_metrics(nullptr);
    }
    void TearDown() override
    {
        // Closing takes the head window off the list, so the loop asks for the head again each
        // time. A close that returns 0 ends the loop, which would otherwise try the same window
        // for ever. The windows go before the glyph table and the base fixture they were opened
        // over.
        while (document_windows != nullptr)
            if (close_document_window(document_windows, kScoreCloseDrop) == 0)
                break;
        free_glyph_table();
        currentScoreWindow = nullptr;
        PartEditorTest::TearDown();
    }
    // Slot 2 gives args[0] = 2, -1 in args[1] to args[10], and the mask 1 << 2 = 4 in args[12];
    // the other entries stay 0.
    static ChildWindow* open_score(int16_t slot)
    {
        int16_t args[16] = {};
        args[0] = slot;
        for (int i = 1; i < 11; ++i)
            args[i] = -1;
        args[12] = int16_t(1u << slot);
        return create_child_window(score_window_handler, 0xAF, kScoreEditorKind, args, ChildWindow::kDocument);
    }
    // The check is an EXPECT because gtest's ASSERT macros need a function that returns void. A
    // glyph that can't be found therefore fails the test but still hands a box back to the caller.
    static ClassicRect glyph_box(int16_t glyph)
    {
        ClassicRect r{};
        EXPECT_EQ(get_glyph_box(glyph, &r), 1);
        return r;
    }
    static ClefSymbol clef_of(uint8_t kind, uint16_t type = kSymClef)
    {
        ClefSymbol c{};
        static_cast<ScoreSymbol&>(c).key = type;
        c.clef = kind;
        return c;
    }
    static KeySymbol key_of(int8_t signs, uint8_t clef, int16_t x = 0)
    {
        KeySymbol k{};
        // The cast reaches the base class's key, which takes the symbol type. The plain k.key
        // below is the signature itself, positive for sharps and negative for flats, so dropping
        // the cast would let the one overwrite the other.
        static_cast<ScoreSymbol&>(k).key = kSymKey;
        k.key = signs;
        k.clef = clef;
        k.previousKey = kNoKey;
        k.x = x;
        return k;
    }
};

// Each case names a kind, the glyph it should use and the step it should hang on. Kind 4 is glyph
// 20 at step 4, so its box is the glyph's box moved down 4 * 48 = 192 units; kind 5 uses the same
// glyph at step 2, only 96 units down. Kind 40 is in no list and must come out like kind 0.
TEST_F(ClefKeyTest, AClefSitsOnItsLineAndItsKindsShareTheRecords)
{
    struct Case {
        uint8_t kind;
        int16_t glyph;
        int16_t step;
    };
    // Treble (and its octave kinds), bass, the C clefs on three lines, an unlisted kind.
    for (const Case c : {Case{0, 18, 6}, Case{8, 18, 6}, Case{7, 18, 6}, Case{1, 19, 6}, Case{4, 20, 4}, Case{5, 20, 2},
                         Case{6, 20, 8}, Case{13, 20, 6}, Case{12, 19, 8}, Case{40, 18, 6}}) {
        ClefSymbol clef = clef_of(c.kind);
        clef.x = 100;
        ClassicRect own{}, placed{};
        ASSERT_EQ(symbol_box(&own, &clef), 1) << int(c.kind);
        const ClassicRect g = glyph_box(c.glyph);
        if (clef_record(c.kind).number == 0) {
            EXPECT_EQ(own.top, g.top + c.step * 48) << int(c.kind);
            EXPECT_EQ(own.bottom, g.bottom + c.step * 48) << int(c.kind);
        } else {
            // the octave number above the clef widens the box upwards
            EXPECT_LT(own.top, g.top + c.step * 48) << int(c.kind);
            EXPECT_EQ(own.bottom, g.bottom + c.step * 48) << int(c.kind);
        }
        EXPECT_EQ(own.left, 0);
        // symbol_box leaves x out and starts at 0, while symbol_draw_box adds the symbol's x, here
        // 100, to both sides.
        ASSERT_EQ(symbol_draw_box(&placed, &clef), 1);
        EXPECT_EQ(placed.left, 100) << "placed at its x";
        EXPECT_EQ(placed.right, own.right + 100);
    }
    // A clef change inside a line is small when the preferences say so.
    ClefSymbol change = clef_of(1, kSymClefVariant);
    ClassicRect box{};
    // The preferences are shared beyond this test, so the options are kept here and written back
    // once both sizes have been measured.
    const uint8_t options = scorePrefs.chordOptions;
    scorePrefs.chordOptions = uint8_t(options | 0x40);
    ASSERT_EQ(symbol_box(&box, &change), 1);
    EXPECT_EQ(box.right, glyph_box(116).right);
    scorePrefs.chordOptions = uint8_t(options & ~0x40);
    // Changing the option alone is not enough: the first call left its box with the symbol, and
    // without clearing the flag the second call would give the width of glyph 116 again.
    change.flags = uint16_t(change.flags & ~kSymbol8000);   // the staff pass drops the kept box
    ASSERT_EQ(symbol_box(&box, &change), 1);
    EXPECT_EQ(box.right, glyph_box(19).right);
    scorePrefs.chordOptions = options;
    // The tablature clef has no glyph.
    ClefSymbol tab = clef_of(kClefTablature);
    EXPECT_EQ(symbol_box(&box, &tab), 0);
    // The percussion clef is centred on the middle line where it is placed.
    ClefSymbol drums = clef_of(kClefPercussion);
    ASSERT_EQ(symbol_draw_box(&box, &drums), 1);
    // The middle line is step 4, 192 units below the top line. Halving the sum in integers can
    // move the centre by one unit, hence the tolerance.
    EXPECT_LE(std::abs((box.top + box.bottom) / 2 - 4 * 48), 1);
}

// key_accidental_point takes the signature, the clef and the index of the accidental. The y is a
// step times 48 and can be negative above the top line; the x is the index times one accidental's
// width plus the gap.
TEST_F(ClefKeyTest, KeyAccidentalsStandWhereTheClefPutsThem)
{
    const ClassicRect sharp = glyph_box(kGlyphSharp);
    const ClassicRect flat = glyph_box(kGlyphFlat);
    const int16_t gap = scoreConstants.words[kConstKeyAccidentalGap];
    // Treble sharps F C G: steps 0, 3, -1; the bass clef two steps lower.
    EXPECT_EQ(key_accidental_point(3, 0, 0).y, 0);
    EXPECT_EQ(key_accidental_point(3, 0, 1).y, 3 * 48);
    EXPECT_EQ(key_accidental_point(3, 0, 2).y, -48);
    EXPECT_EQ(key_accidental_point(3, 1, 0).y, 2 * 48);
    EXPECT_EQ(key_accidental_point(3, 1, 2).y, 48);
    EXPECT_EQ(key_accidental_point(3, 0, 2).x, 2 * (sharp.right - sharp.left + gap));
    // Flats B E A: 4, 1, 5; the alto clef's row 1 with an offset of one step is 3 + 1.
    EXPECT_EQ(key_accidental_point(-2, 0, 1).y, 48);
    EXPECT_EQ(key_accidental_point(-1, 14, 0).y, 4 * 48);
    KeySymbol seven = key_of(-7, 0, 320);
    ClassicRect box{};
    ASSERT_EQ(symbol_draw_box(&box, &seven), 1);
    EXPECT_EQ(box.left, 320);
    // Seven flats make six advances of width plus gap, and the last one adds only its right edge,
    // with no gap after it.
    EXPECT_EQ(box.right, 320 + 6 * (flat.right - flat.left + gap) + flat.right);
    EXPECT_EQ(box.top, 48 + flat.top);            // the highest flat, E, one step below the top line
    EXPECT_EQ(box.bottom, 7 * 48 + flat.bottom);  // F on the lowest step
    KeySymbol none = key_of(0, 0);
    EXPECT_EQ(symbol_box(&box, &none), 0) << "no accidentals, nothing to show";
}

TEST_F(ClefKeyTest, TheScoreWindowDrawsEachStaffsClef)
{
    add_track(0, "Keys");
    const int16_t slot = load_part_for_edit(part_with_notes(0, 0, 1536, "Riff", {{0, 60}}));
    ChildWindow* w = open_score(slot);
    ASSERT_NE(w, nullptr);
    // The window has to work through its waiting messages before its staff list is read and drawn.
    ASSERT_TRUE(plat::win::pump_until_idle());
    ScoreWindow* sw = static_cast<ScoreWindow*>(w->user);
    ASSERT_NE(sw->firstStaff, nullptr);
    currentScoreWindow = sw;
    push_and_draw_to(w);
    redraw_score(nullptr, 0);
    // The treble clef's ink lies on the staff, at its start.
    const StaffRecord* staff = sw->firstStaff;
    const int16_t top = line_offsets(staff, nullptr);
    // A box without width or height serves as a point here: the staff's start on the top line,
    // turned from score units into window pixels.
    const ClassicRect start = score_box_to_window(staff, ClassicRect{kClefStartX, top, kClefStartX, top});
    const ClassicRect g = glyph_box(18);
    int ink = 0;
    // The scan covers the glyph's box at step 6: 6 * 48 = 288 units, or 18 pixels below the top
    // line, plus the glyph's own top and bottom divided by 16. Only pure black counts as ink.
    for (int16_t y = int16_t(start.top + (g.top + 6 * 48) / 16); y <= start.top + (g.bottom + 6 * 48) / 16; ++y)
        for (int16_t x = int16_t(start.left + 2); x < start.left + g.right / 16 - 1; ++x)
            ink += pg::get_pixel(draw_device(), {x, y}) == 0x000000 ? 1 : 0;
    pop_draw_target();
    EXPECT_GT(ink, 40) << "a treble clef drawn at the staff's start";
}

// Mode -1 asks for both bars, 1 for the clef bar alone and 0 for the key bar alone. The bar
// rectangles are compared as left, top, right, bottom.
TEST_F(ClefKeyTest, TheChooserPutsItsBarsBesideTheItemAsTheModeSays)
{
    int8_t key = 2;
    uint8_t clef = 1;
    ClefKeyChooser both;
    both.rect = ClassicRect{100, 50, 300, 130};
    bind_chooser(&both, &key, &clef);
    set_chooser_mode(&both, -1);
    EXPECT_EQ(both.mode, -1);
    // The item ran from 100 to 300. The key bar takes the 17 pixels from 283 to the old right
    // edge, and the clef bar begins 15 pixels outside the old left edge, at 85. The item itself is
    // narrowed to 115 and 284.
    const int16_t clefBar[4] = {85, 50, 102, 127};
    const int16_t keyBar[4] = {283, 50, 300, 128};
    EXPECT_EQ(std::memcmp(both.clefBar.rect, clefBar, sizeof clefBar), 0);
    EXPECT_EQ(std::memcmp(both.keyBar.rect, keyBar, sizeof keyBar), 0);
    EXPECT_EQ(both.rect.left, 115);
    EXPECT_EQ(both.rect.right, 284);
    // The key bar counts from seven flats at 0 to seven sharps at 14, so key 2 stands at 2 + 7 =
    // 9.
    EXPECT_EQ(both.keyBar.position, 9);
    EXPECT_EQ(both.clefBar.position, 1);
    EXPECT_EQ(both.keyBar.maximum, 14);
    EXPECT_EQ(both.keyBar.page, 1000 / 14);
    EXPECT_EQ(both.keyBar.scrolled, chooser_key_scrolled);
    EXPECT_EQ(both.clefBar.scrolled, chooser_clef_scrolled);
    // A second set-up keeps the places.
    set_chooser_mode(&both, -1);
    // Narrowing the item again on every set-up would move its right edge from 284 to 268 and drag
    // the key bar along.
    EXPECT_EQ(std::memcmp(both.keyBar.rect, keyBar, sizeof keyBar), 0);
    EXPECT_EQ(both.rect.right, 284);

    ClefKeyChooser clefOnly;
    clefOnly.rect = ClassicRect{0, 0, 100, 60};
    bind_chooser(&clefOnly, &key, &clef);
    set_chooser_mode(&clefOnly, 1);
    // A bar that stands alone goes to the right-hand side whichever it is: 100 - 17 = 83, the same
    // place for the clef bar here and the key bar below.
    EXPECT_EQ(clefOnly.clefBar.rect[0], 83);
    EXPECT_EQ(clefOnly.keyBar.rect[2], 0) << "no key bar";
    ClefKeyChooser keyOnly;
    keyOnly.rect = ClassicRect{0, 0, 100, 60};
    bind_chooser(&keyOnly, &key, &clef);
    set_chooser_mode(&keyOnly, 0);
    EXPECT_EQ(keyOnly.keyBar.rect[0], 83);
    EXPECT_EQ(keyOnly.clefBar.rect[2], 0) << "no clef bar";
}

TEST_F(ClefKeyTest, TheBarsStoreTheKeyAndTheClefAndAClickStepsThem)
{
    add_track(0, "Keys");
    const int16_t slot = load_part_for_edit(part_with_notes(0, 0, 1536, "Riff", {{0, 60}}));
    ChildWindow* w = open_score(slot);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(plat::win::pump_until_idle());
    int8_t key = 0;
    uint8_t clef = 0;
    ClefKeyChooser item;
    // The bars are made as controls of this window, so the dialog must be set before
    // set_chooser_mode.
    item.dialog = w;
    item.rect = ClassicRect{20, 20, 220, 100};
    bind_chooser(&item, &key, &clef);
    set_chooser_mode(&item, -1);
    ASSERT_TRUE(item.keyBar.scroll_bar) << "the bars are controls of the dialog";
    // The stored key is the position less 7. The last pair puts the bar back at 7, key 0, which
    // the click further down starts from.
    for (const auto [position, want] : {std::pair{0, -7}, {14, 7}, {7, 0}}) {
        item.keyBar.position = position;
        chooser_key_scrolled(&item.keyBar);
        EXPECT_EQ(key, want) << position;
    }
    item.clefBar.position = 3;
    chooser_clef_scrolled(&item.clefBar);
    EXPECT_EQ(clef, kChooserClefCodes[3]);
    // A line step of the key bar from a click on it.
    ScrollState& state = scroll_state();
    // The scroll state is shared, so a copy is kept and put back after the clicks. Filling in
    // source and code by hand stands in for the scroll message a real click would bring.
    const ScrollState saved = state;
    state.source = 1;
    state.code = plat::win::Sb::LineDown;
    state.tracking = false;
    // The result tells which part was hit: -1 for the key bar, 1 for the clef bar, 0 for the item
    // between them. The line step moves the key bar from 7 to 8, so the key becomes 1, and the
    // clef bar from 3 to 4.
    EXPECT_EQ(chooser_click(int16_t(item.keyBar.rect[0] + 2), int16_t(item.keyBar.rect[1] + 30), &item), -1);
    EXPECT_EQ(key, 1);
    EXPECT_EQ(chooser_click(int16_t(item.clefBar.rect[0] + 2), int16_t(item.clefBar.rect[1] + 30), &item), 1);
    EXPECT_EQ(clef, kChooserClefCodes[4]);
    EXPECT_EQ(chooser_click(int16_t(item.rect.left + 40), int16_t(item.rect.top + 10), &item), 0);
    state = saved;
    for (Scroller* bar : {&item.clefBar, &item.keyBar})
        scroller_ctl(14, bar, 0);
}

TEST_F(ClefKeyTest, ThePreviewShowsTheStaffTheClefAndTheKey)
{
    const pg::GdiId bitmap = create_bitmap_for_rect(ClassicRect{0, 0, 220, 90}, false);
    ASSERT_TRUE(bitmap);
    int8_t key = 3;
    uint8_t clef = 0;
    ClefKeyChooser item;
    item.rect = ClassicRect{0, 0, 219, 89};
    bind_chooser(&item, &key, &clef);
    // The chooser holds the addresses of key and clef, so a test changes the variable and calls
    // draw again without binding anew.
    auto draw = [&] {
        begin_bitmap_drawing(bitmap);
        draw_chooser_preview(&item);
        end_bitmap_drawing();
        return pg::bitmap_surface(bitmap);
    };
    auto black_in = [](const pg::Surface* s, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += s->rgb(x, y) == 0x000000 ? 1 : 0;
        return n;
    };
    const pg::Surface* s = draw();
    // Five lines six pixels apart from the top line at 24, 10 pixels in.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(s->rgb(150, 24 + 6 * i), 0x000000u) << "line " << i;
    EXPECT_NE(s->rgb(150, 27), 0x000000u);
    // The lines start at pixel 10 and run 2400 / 16 = 150 pixels, to 160; 150 is still on them and
    // 165 is past their end.
    EXPECT_NE(s->rgb(165, 24), 0x000000u) << "the lines end at 2400 units";
    // The clef at the staff's start, three sharps from x 320 units (20 pixels) on.
    const int clefInk = black_in(s, 11, 0, 10 + 13, 89) - 13 * 5;
    EXPECT_GT(clefInk, 30);
    const ClassicRect sharp = glyph_box(kGlyphSharp);
    // The first sharp starts at 10 + 320 / 16 = 30. Two advances and the right edge of the third
    // sharp, turned into pixels, give the end of the group.
    const int sharpsEnd = 30 + (2 * (sharp.right + scoreConstants.words[kConstKeyAccidentalGap]) + sharp.right) / 16;
    const int withSharps = black_in(s, 30, 0, sharpsEnd + 1, 89);
    key = 0;
    s = draw();
    // With key 0 the same area shows the staff without accidentals, which is the base both other
    // counts are measured against.
    const int without = black_in(s, 30, 0, sharpsEnd + 1, 89);
    EXPECT_GT(withSharps, without + 30) << "the sharps are drawn, and go with the key";
    key = -2;
    s = draw();
    EXPECT_GT(black_in(s, 30, 0, sharpsEnd + 1, 89), without + 10) << "two flats";
    delete_gdi_object(bitmap);
}

TEST_F(ClefKeyTest, TextInARectangleTakesTheModeAndTheLength)
{
    const pg::GdiId bitmap = create_bitmap_for_rect(ClassicRect{0, 0, 200, 40}, false);
    ASSERT_TRUE(bitmap);
    auto ink_columns = [&](uint32_t mode, int16_t length) {
        begin_bitmap_drawing(bitmap);
        select_brush(kBrushWhite);
        // The bitmap is used for several runs, and without the white fill the ink of an earlier
        // one would be counted again.
        fill_rect(ClassicRect{0, 0, 200, 40});
        set_textcolor(0x000000, 0xFFFFFF);
        select_default_font();
        set_text_draw_mode(mode);
        EXPECT_GT(draw_text_in_rect_with_mode("Staff", ClassicRect{0, 0, 200, 40}, length), 0);
        end_bitmap_drawing();
        const pg::Surface* s = pg::bitmap_surface(bitmap);
        int first = -1, last = -1;
        for (int x = 0; x < 200; ++x)
            for (int y = 0; y < 40; ++y)
                if (s->rgb(x, y) == 0x000000) {
                    if (first < 0)
                        first = x;
                    last = x;
                    // One black pixel is enough for a column, so the search goes on with the next
                    // x. A bitmap without ink gives -1 for both ends.
                    break;
                }
        return std::pair{first, last};
    };
    // Length -1 draws the whole string, while 2 draws only "St", which must therefore end further
    // left.
    const auto left = ink_columns(pg::dt::Left | pg::dt::SingleLine, -1);
    const auto right = ink_columns(pg::dt::Right | pg::dt::SingleLine, -1);
    const auto part = ink_columns(pg::dt::Left | pg::dt::SingleLine, 2);
    EXPECT_LT(left.first, 5);
    EXPECT_GT(right.first, 150) << "right aligned";
    EXPECT_LT(part.second, left.second) << "two characters of five";
    // Drawing leaves the mode as it was set, so the mode of the last run is still in force; it is
    // put back to left and top below.
    EXPECT_EQ(text_draw_mode(), pg::dt::Left | pg::dt::SingleLine);
    EXPECT_EQ(draw_text_in_rect_with_mode(nullptr, ClassicRect{0, 0, 10, 10}, -1), 0);
    set_text_draw_mode(pg::dt::Left | pg::dt::Top);
    delete_gdi_object(bitmap);
}

}  // namespace
}  // namespace arrtest
