// Fonts, metrics, text output and formatted text.

#include <gtest/gtest.h>

#include "platform/gfx/tests/canvas.h"

using namespace plat::gfx;
using namespace gfx_test;

namespace {

// Runs each test on a 160 by 60 canvas with Liberation Sans at height -12 selected. The tests
// change alignment, background mode, colours and character extra without putting them back, which
// works because gtest builds a new fixture for each test.
class Text : public ::testing::Test {
protected:
    Text() : c(160, 60) { use("Liberation Sans", -12); }
    ~Text() override {
        // The stock font goes in first, so the test's own font is no longer selected when it is
        // deleted.
        select(c.dc(), stock(Stock::SystemFont));
        object_delete(font);
    }
    // Makes a font and puts it in the place of the current one, so a test can switch faces or
    // heights as often as it likes and leave the clean-up to the destructor.
    void use(const char* face, int height, int weight = 400) {
        const GdiId f = font_create(font_desc(face, height, weight));
        // The new font is selected before the old one is deleted, so the font being deleted is not
        // the one in use.
        select(c.dc(), f);
        if (font) object_delete(font);
        font = f;
    }
    // Reads the metrics of whichever font is selected now, so values taken before a call of use()
    // describe the earlier font. A failed call is reported but does not stop the test.
    TextMetrics metrics() {
        TextMetrics tm;
        EXPECT_TRUE(text_metrics(c.dc(), &tm));
        return tm;
    }
    Size extent(std::string_view s) {
        Size sz;
        EXPECT_TRUE(text_extent(c.dc(), s, &sz));
        return sz;
    }

    Canvas c;
    GdiId font;
};

} // namespace

TEST_F(Text, MetricsOfACharacterHeightAddUp) {
    const TextMetrics tm = metrics();
    EXPECT_EQ(tm.ascent + tm.descent, tm.height);
    // A negative height asks for 12 pixels of character height, without the internal leading. What
    // the cell has beyond 12 is therefore exactly that leading.
    EXPECT_EQ(tm.internal_leading, tm.height - 12);
    EXPECT_GE(tm.height, 13);
    EXPECT_LE(tm.height, 16);
    EXPECT_GT(tm.ave_char_width, 3);
    EXPECT_GE(tm.max_char_width, tm.ave_char_width);
    EXPECT_EQ(tm.weight, 400);
    EXPECT_EQ(tm.pitch_and_family & (kTmTrueType | kTmVariablePitch), kTmTrueType | kTmVariablePitch);
    // The family sits in the high four bits, beside the pitch flags, so the mask drops the flags
    // before the comparison.
    EXPECT_EQ(tm.pitch_and_family & 0xF0, ff::Swiss);

    use("Liberation Sans", 20); // a positive height is the cell height
    EXPECT_EQ(metrics().height, 20);
    use("Liberation Sans", -12, 700);
    EXPECT_EQ(metrics().weight, 700);
    EXPECT_GT(extent("Bold text").cx, 0);
    use("Liberation Mono", -12);
    EXPECT_EQ(metrics().pitch_and_family & kTmVariablePitch, 0);
}

TEST_F(Text, ExtentsGrowWithTheTextAndKeepTheHeight) {
    const int h = metrics().height;
    EXPECT_EQ(extent("").cx, 0);
    const Size one = extent("W"), two = extent("WW"), three = extent("WWW");
    EXPECT_GT(one.cx, 0);
    // Widths are plain sums of whole-pixel advances, with no kerning or rounding between
    // characters, so n equal letters measure exactly n times one.
    EXPECT_EQ(two.cx, 2 * one.cx);
    EXPECT_EQ(three.cx, 3 * one.cx);
    EXPECT_LT(extent("iii").cx, three.cx);
    EXPECT_EQ(three.cy, h);
    int widths[2];
    // The range includes both ends, so 'W' to 'X' needs two entries.
    ASSERT_TRUE(char_widths(c.dc(), 'W', 'X', widths));
    EXPECT_EQ(widths[0], one.cx);
    int fit = 0;
    int partial[3];
    // The limit is exactly two letters wide and a character ending on the limit still fits, hence
    // a fit of 2. The partial widths go on past the limit, so the third entry holds the full
    // width.
    text_extent_ex(c.dc(), "WWW", 2 * one.cx, &fit, partial, nullptr);
    EXPECT_EQ(fit, 2);
    EXPECT_EQ(partial[2], three.cx);
    set_text_char_extra(c.dc(), 2);
    // The extra is added after every character, the last one too: two characters at 2 pixels make
    // 4.
    EXPECT_EQ(extent("WW").cx, two.cx + 4);
}

TEST_F(Text, FaceNamesFindTheirStandIns) {
    const TextMetrics liberation = metrics();
    const Size sample = extent("Hamburgefonstiv");
    use("Arial", -12);
    // Equal extents and heights show that the name leads to the same font as Liberation Sans,
    // while text_face still answers with the name that was asked for.
    EXPECT_EQ(extent("Hamburgefonstiv"), sample);
    EXPECT_EQ(metrics().height, liberation.height);
    EXPECT_EQ(text_face(c.dc()), "Arial");
    use("Courier New", -12);
    EXPECT_EQ(extent("i").cx, extent("W").cx) << "a fixed-pitch face";
    use("No Such Face", -12);
    const Size unknown = extent("Hamburgefonstiv");
    use("DejaVu Sans", -12);
    // An unknown name and DejaVu Sans measure alike, which pins down the default face.
    EXPECT_EQ(extent("Hamburgefonstiv"), unknown);
    bool listed = false, real = false;
    // The flags gather over all the calls of the callback: one looks for a substitute's name in
    // the list, the other for an installed face reported as TrueType.
    font_enum([&](const FontDesc& d, uint32_t type) {
        listed = listed || std::string(d.face) == "Times New Roman";
        real = real || (std::string(d.face) == "Liberation Serif" && (type & fonttype::TrueType));
        return true;
    });
    EXPECT_TRUE(listed);
    EXPECT_TRUE(real);
}

TEST_F(Text, AFaceRegisteredLaterIsChosenByFontsMadeAfterIt) {
    // The same logical font made again is resolved once; a substitute registered meanwhile
    // must still reach the fonts made after it.
    use("Later Stand In", -12);
    EXPECT_NE(extent("i").cx, extent("W").cx) << "the default face before the substitute";
    // Made a second time on purpose, so that a remembered answer for this name exists before the
    // substitute is registered.
    use("Later Stand In", -12);
    EXPECT_NE(extent("i").cx, extent("W").cx);
    ASSERT_TRUE(font_add_substitute("Later Stand In", "Liberation Mono"));
    use("Later Stand In", -12);
    EXPECT_EQ(extent("i").cx, extent("W").cx) << "the fixed-pitch face it stands for now";
    EXPECT_EQ(metrics().pitch_and_family & kTmVariablePitch, 0);
}

TEST_F(Text, OutputStaysInsideTheCellInTheTextColour) {
    set_text_color(c.dc(), kBlue);
    set_bk_mode(c.dc(), BkMode::Transparent);
    ASSERT_TRUE(text_out(c.dc(), 10, 5, "Hello, gj"));
    const Size sz = extent("Hello, gj");
    const PixelSet ink = c.not_pixels(kWhite);
    ASSERT_FALSE(ink.empty());
    EXPECT_EQ(ink, c.pixels(kBlue)) << "bilevel: no shades";
    const Rect box = bounds(ink);
    EXPECT_GE(box.left, 10);
    EXPECT_GE(box.top, 5);
    // One pixel of slack, since the ink of the last glyph may reach slightly past its advance.
    EXPECT_LE(box.right, 10 + sz.cx + 1);
    EXPECT_LE(box.bottom, 5 + sz.cy);

    // opaque: the whole cell takes the background colour first
    c.clear(kWhite);
    set_bk_mode(c.dc(), BkMode::Opaque);
    set_bk_color(c.dc(), kYellowish);
    text_out(c.dc(), 10, 5, "Hello, gj");
    EXPECT_EQ(bounds(c.not_pixels(kWhite)), (Rect{10, 5, 10 + sz.cx, 5 + sz.cy}));

    // base-line alignment puts the same image ascent pixels higher
    c.clear(kWhite);
    set_bk_mode(c.dc(), BkMode::Transparent);
    text_out(c.dc(), 10, 20, "Base");
    const PixelSet top_aligned = c.not_pixels(kWhite);
    c.clear(kWhite);
    set_text_align(c.dc(), ta::Baseline | ta::Right);
    // With right and base-line alignment the point names the right end of the base line. Adding
    // the text width to x and the ascent to y brings the cell back to (10, 20), so both images
    // must agree.
    text_out(c.dc(), 10 + extent("Base").cx, 20 + metrics().ascent, "Base");
    EXPECT_EQ(c.not_pixels(kWhite), top_aligned);

    // updating the current position moves it past the text
    set_text_align(c.dc(), ta::UpdateCp);
    move_to(c.dc(), {3, 3});
    // The coordinates passed here are ignored in favour of the current position. Only x moves,
    // from 3 to 3 plus the width; y stays 3.
    text_out(c.dc(), 0, 0, "Base");
    EXPECT_EQ(current_position(c.dc()), (Point{3 + extent("Base").cx, 3}));
}

// Bytes from 0x80 up must reach the font as 128 to 255 and not as negative characters.
TEST_F(Text, Cp1252BytesAboveTheAsciiRangeHaveTheirGlyphs) {
    set_bk_mode(c.dc(), BkMode::Transparent);
    text_out(c.dc(), 0, 0, "\x80"); // the euro sign
    const PixelSet euro = c.not_pixels(kWhite);
    c.clear(kWhite);
    text_out(c.dc(), 0, 0, "\x81"); // no character: the missing-glyph box
    EXPECT_FALSE(euro.empty());
    EXPECT_NE(c.not_pixels(kWhite), euro);
}

TEST_F(Text, ExtTextOutFillsItsRectangleAndClipsToIt) {
    set_bk_mode(c.dc(), BkMode::Transparent);
    set_bk_color(c.dc(), kYellowish);
    const Rect r{5, 5, 30, 25};
    // The text is wider than the 22 pixels left between x 8 and the right edge 30, so bounds equal
    // to r prove both the fill and the clipping.
    ASSERT_TRUE(ext_text_out(c.dc(), 8, 8, eto::Opaque | eto::Clipped, &r, "Clipped text"));
    EXPECT_EQ(bounds(c.not_pixels(kWhite)), r);
    EXPECT_FALSE(c.pixels(kBlack).empty());
    const int dx[] = {10, 10, 10};
    c.clear(kWhite);
    ASSERT_TRUE(ext_text_out(c.dc(), 0, 0, 0, nullptr, "iii", dx));
    const PixelSet spaced = c.not_pixels(kWhite);
    // The given distances replace the advances, so the origins are 0, 10 and 20. Ink of the third
    // letter at x 20 or beyond gives an exclusive right edge of at least 21.
    EXPECT_GE(bounds(spaced).right, 21);
}

TEST_F(Text, DrawTextUnderlinesThePrefixedCharacter) {
    set_bk_mode(c.dc(), BkMode::Transparent);
    Rect r{0, 0, 160, 60};
    const uint32_t fmt = dt::Left | dt::Top | dt::SingleLine;
    // Drawn without prefix handling as the reference: whatever "&File" paints beyond it must be
    // the underline.
    draw_text(c.dc(), "File", &r, fmt | dt::NoPrefix);
    const PixelSet plain = c.not_pixels(kWhite);
    c.clear(kWhite);
    const int h = draw_text(c.dc(), "&File", &r, fmt);
    EXPECT_EQ(h, metrics().height);
    const PixelSet marked = c.not_pixels(kWhite);
    PixelSet extra;
    for (const auto& p : marked)
        if (!plain.count(p)) extra.insert(p);
    ASSERT_FALSE(extra.empty());
    const Rect ul = bounds(extra);
    EXPECT_EQ(ul.height(), 1);
    EXPECT_GE(ul.top, metrics().ascent);
    EXPECT_EQ(ul.left, 0);
    EXPECT_EQ(ul.right, extent("F").cx);
    for (const auto& p : plain) EXPECT_TRUE(marked.count(p));

    c.clear(kWhite);
    draw_text(c.dc(), "A&&B", &r, fmt);
    const PixelSet doubled = c.not_pixels(kWhite);
    c.clear(kWhite);
    draw_text(c.dc(), "A&B", &r, fmt | dt::NoPrefix);
    // A doubled "&" gives one plain "&" without an underline, the same image as a single one with
    // prefixes switched off.
    EXPECT_EQ(c.not_pixels(kWhite), doubled);
}

TEST_F(Text, DrawTextMeasuresWithoutDrawingAndLaysOutLines) {
    const int h = metrics().height;
    Rect r{10, 10, 10, 10};
    EXPECT_EQ(draw_text(c.dc(), "Measure me", &r, dt::CalcRect | dt::SingleLine), h);
    EXPECT_EQ(r, (Rect{10, 10, 10 + extent("Measure me").cx, 10 + h}));
    EXPECT_TRUE(c.not_pixels(kWhite).empty());
    r = {0, 0, 100, 0};
    // The "\r\n" pair ends one line, not two, so the text has three lines.
    EXPECT_EQ(draw_text(c.dc(), "one\ntwo\r\nthree", &r, dt::CalcRect), 3 * h);
    EXPECT_EQ(r.right, extent("three").cx);
    r = {0, 0, extent("word word").cx, 0};
    // The rectangle is exactly two words wide. A line as wide as the limit still fits, so four
    // words make two lines.
    EXPECT_EQ(draw_text(c.dc(), "word word word word", &r, dt::CalcRect | dt::WordBreak), 2 * h);
    r = {0, 0, 100, 0};
    EXPECT_EQ(draw_text(c.dc(), "&Prefix", &r, dt::CalcRect | dt::SingleLine), h);
    EXPECT_EQ(r.right, extent("Prefix").cx);

    // centred both ways in a single line
    set_bk_mode(c.dc(), BkMode::Opaque);
    set_bk_color(c.dc(), kYellowish);
    r = {20, 10, 140, 50};
    const int bottom = draw_text(c.dc(), "Mid", &r, dt::Center | dt::VCenter | dt::SingleLine);
    const Rect cell = bounds(c.pixels(kYellowish));
    // Halving an odd remainder leaves the two margins one pixel apart at most.
    EXPECT_LE(std::abs((cell.left - 20) - (140 - cell.right)), 1);
    EXPECT_LE(std::abs((cell.top - 10) - (50 - cell.bottom)), 1);
    // For a vertically centred line the answer is the distance from the rectangle's top to the
    // bottom of the text, not the bare line height.
    EXPECT_EQ(bottom, cell.bottom - 10);

    // an end ellipsis keeps the text inside the rectangle
    c.clear(kWhite);
    set_bk_mode(c.dc(), BkMode::Transparent);
    r = {0, 0, 40, 20};
    // Clipping is off, so only the shortening of the text itself can keep the ink left of 40.
    draw_text(c.dc(), "A rather long line of text", &r, dt::SingleLine | dt::EndEllipsis | dt::NoClip);
    EXPECT_LE(bounds(c.not_pixels(kWhite)).right, 40);
}
