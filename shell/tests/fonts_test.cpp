// Fonts and text output of the classic layer: the font table and the built-in fonts, the
// style of the next selection, the base-line and alignment rules of the text calls (by pixels,
// with the Liberation faces drawn without smoothing), measuring, and the installed faces.

#include <cmath>
#include <cstring>
#include <string>
#include <vector>
#include "platform/base/system.h"
#include "shell/start/shell_state.h"
#include "shell/tests/drawing_fixture.h"

namespace drawtest {
namespace {

// Gives each test a fresh font table and puts the global font state back afterwards. Tests select
// a font through the classic layer, then ask the device what it really holds, or look at the
// pixels drawn.
class Fonts : public DrawingTest {
protected:
    void SetUp() override
    {
        DrawingTest::SetUp();
        // The records are copied by value, because setting up a language's fonts changes them in
        // place.
        for (int i = 0; i < 5; ++i)
            saved_[i] = *standard_fonts[i];
        init_font_table(4);
        ASSERT_NE(font_table.entries, nullptr);
    }
    void TearDown() override
    {
        // A test may have freed this list already or never built it, so the call has to cope with
        // both.
        free_installed_font_list();
        free_font_table();
        for (int i = 0; i < 5; ++i)
            *standard_fonts[i] = saved_[i];
        // These are globals that tests change, and they would alter the faces and heights of the
        // tests that follow.
        language_variant = 0;
        printing = 0;
        DrawingTest::TearDown();
    }

    static pg::FontDesc selected()
    {
        pg::FontDesc desc;
        // Reads the description from the device's current font object, so it shows the real
        // selection and not just the record passed in.
        EXPECT_TRUE(pg::font_info(pg::current_object(draw_device(), pg::ObjKind::Font), &desc));
        return desc;
    }

    // Bounds of the pixels that are not white inside an area of the client.
    static pg::Rect ink(int left, int top, int right, int bottom)
    {
        // Starts inside out, so the first inked pixel sets all four sides. An area without ink
        // comes back with left above right.
        pg::Rect r{right, bottom, left, top};
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                if (at(x, y) != kWhite) {
                    r.left = std::min(r.left, x);
                    r.top = std::min(r.top, y);
                    // Right and bottom are exclusive: a single pixel at (3, 5) gives {3, 5, 4, 6}.
                    r.right = std::max(r.right, x + 1);
                    r.bottom = std::max(r.bottom, y + 1);
                }
        return r;
    }

    FontRecord saved_[5];
};

TEST_F(Fonts, TableHoldsTheFourFacesAndAnUnknownNumberFallsBackToTheDefault)
{
    EXPECT_EQ(font_table.count, 4);
    EXPECT_EQ(font_table.default_number, 2);
    EXPECT_STREQ(font_table.default_face, "Times New Roman");
    const char* faces[] = {"Helv", "Times New Roman", "Courier New", "Arial"};
    // The low bits give the pitch, 1 for fixed and 2 for variable; the high digit gives the
    // family, so only Courier New has a 1 at the end.
    const uint8_t pitches[] = {0x22, 0x12, 0x31, 0x22};
    for (int i = 0; i < 4; ++i) {
        // Font numbers start at 1, one above the index in the table.
        EXPECT_EQ(font_table.entries[i].number, i + 1);
        EXPECT_STREQ(font_table.entries[i].face, faces[i]);
        EXPECT_EQ(font_table.entries[i].pitch_family, pitches[i]);
    }
    // None of these has a table entry, and 152 lies among the built-in numbers without being one
    // of them.
    for (int16_t number : {int16_t(0), int16_t(152), int16_t(5), int16_t(-7)}) {
        SCOPED_TRACE(number);
        FontRecord record{number, 12, 7};
        ASSERT_TRUE(select_font(&record));
        // The record is corrected as well: the caller finds the default's number in it, and its
        // width of 7 is cleared.
        EXPECT_EQ(record.number, 2);
        EXPECT_EQ(record.width, 0);
        const pg::FontDesc desc = selected();
        EXPECT_STREQ(desc.face, "Times New Roman");
        // 12 * 96 / 72 = 16; the minus sign asks for the height of the characters without the
        // internal leading.
        EXPECT_EQ(desc.height, -16);  // 12 points at 96 dots per inch
        EXPECT_EQ(desc.pitch_and_family, 0x12);
    }
    EXPECT_FALSE(select_font(nullptr));
}

TEST_F(Fonts, SmallTablesAndDamagedFacesStayInsideTheirBytes)
{
    // A table asked for fewer than four entries still holds the four built-in ones.
    init_font_table(2);
    ASSERT_NE(font_table.entries, nullptr);
    // count is the limit that was asked for, not the number of entries held. Number 3 lies beyond
    // it and falls back to 2, although its entry exists.
    EXPECT_EQ(font_table.count, 2);
    FontRecord record{3, 10, 0};
    ASSERT_TRUE(select_font(&record));
    EXPECT_EQ(record.number, 2);
    // A face as a damaged song file may bring it: 32 bytes without an end.
    std::memset(font_table.entries[0].face, 'X', sizeof font_table.entries[0].face);
    record = FontRecord{1, 10, 0};
    ASSERT_TRUE(select_font(&record));
    // The face in the description has 32 bytes too, so 31 characters are kept and the last byte
    // ends the text.
    EXPECT_EQ(std::string(selected().face), std::string(31, 'X'));
}

TEST_F(Fonts, AStyleAppliesToTheNextSelectionOnly)
{
    FontRecord record{4, 10, 0};
    // The style waits in the layer until the next select_font, which uses it up.
    set_font_style(kStyleBold | kStyleItalic | kStyleUnderline);
    ASSERT_TRUE(select_font(&record));
    pg::FontDesc desc = selected();
    EXPECT_EQ(desc.weight, 700);
    EXPECT_EQ(desc.italic, 1);
    EXPECT_EQ(desc.underline, 1);
    EXPECT_EQ(desc.strike_out, 0);
    EXPECT_STREQ(desc.face, "Arial");
    // The same record without a new style comes out plain, so a caller sets the style before each
    // selection that needs it.
    ASSERT_TRUE(select_font(&record));
    desc = selected();
    EXPECT_EQ(desc.weight, 400);
    EXPECT_EQ(desc.italic, 0);
    EXPECT_EQ(desc.underline, 0);
}

TEST_F(Fonts, BuiltInFonts)
{
    struct Case {
        FontRecord record;
        const char* face;
        int32_t height, width, weight;
        uint8_t charset, pitch, out_precision;
    };
    // A positive height asks for the height of the whole cell, a negative one for that of the
    // characters. Only the two symbol fonts, 154 and 156, turn the record's height negative, and
    // they carry the symbol character set, 2.
    const std::vector<Case> cases = {
        {{150, 11, 4}, "Small Fonts", 11, 4, 400, 0, 0x22, 1},
        {{161, 9, 0}, "Small Fonts", 9, 0, 400, 0, 0x22, 1},
        {{151, 13, 5}, "Helv", 13, 5, 700, 0, 0x22, 1},
        {{153, 13, 5}, "Helv", 13, 5, 400, 0, 0x22, 1},
        {{162, 16, 0}, "Arial", 16, 0, 400, 0, 0x22, 1},
        {{163, 16, 0}, "Times New Roman", 16, 0, 400, 0, 0x12, 1},
        {{154, 20, 0}, "DAdivad", -20, 0, 1000, 2, 0x52, 3},
        {{156, 24, 0}, "Lumora", -24, 0, 400, 2, 0x52, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record.number);
        // Works on a copy, since select_font may write to the record it is given.
        FontRecord record = c.record;
        ASSERT_TRUE(select_font(&record));
        // A built-in number is left alone, unlike an unknown one, which is replaced by the
        // default's.
        EXPECT_EQ(record.number, c.record.number);
        const pg::FontDesc desc = selected();
        EXPECT_STREQ(desc.face, c.face);
        EXPECT_EQ(desc.height, c.height);
        EXPECT_EQ(desc.width, c.width);
        EXPECT_EQ(desc.weight, c.weight);
        EXPECT_EQ(desc.charset, c.charset);
        EXPECT_EQ(desc.pitch_and_family, c.pitch);
        EXPECT_EQ(desc.out_precision, c.out_precision);
    }
    // While printing the symbol fonts keep a cell height.
    printing = 1;
    FontRecord music{156, 24, 0};
    ASSERT_TRUE(select_font(&music));
    EXPECT_EQ(selected().height, 24);

    select_font_size(10);
    EXPECT_EQ(selected().height, 11);
    EXPECT_STREQ(selected().face, "Arial");
    // Weight 700 and height 13 are the values of number 151 in the table above.
    select_default_font();
    EXPECT_EQ(selected().weight, 700);
    EXPECT_EQ(selected().height, 13);
}

TEST_F(Fonts, SelectionRefreshesTheMetricsAndReleasePutsTheDevicesFontBack)
{
    // Taken before the first selection, so this is the font the device came with.
    const pg::GdiId own = pg::current_object(draw_device(), pg::ObjKind::Font);
    FontRecord record{162, 30, 0};
    ASSERT_TRUE(select_font(&record));
    pg::TextMetrics tm;
    ASSERT_TRUE(pg::text_metrics(draw_device(), &tm));
    // The layer keeps its own copy of the metrics, which the drawing code and these tests use for
    // placing text. It has to follow each selection, or text would be placed by the previous font.
    EXPECT_EQ(font_metrics.ascent, tm.ascent);
    EXPECT_EQ(font_metrics.descent, tm.descent);
    EXPECT_EQ(font_metrics.height, tm.height);
    EXPECT_GT(font_metrics.ascent, 15);
    const pg::GdiId made = pg::current_object(draw_device(), pg::ObjKind::Font);
    release_drawing_objects();
    EXPECT_EQ(pg::current_object(draw_device(), pg::ObjKind::Font), own);
    // The device's own font has to be selected again before the made one is deleted, because a
    // font still selected into a device must not be deleted.
    EXPECT_EQ(pg::object_kind(made), pg::ObjKind::None);
}

TEST_F(Fonts, DrawStringStandsOnTheBaseLine)
{
    FontRecord record{162, 20, 0};
    ASSERT_TRUE(select_font(&record));
    set_textcolor(0, kWhite);
    // Transparent, so that only the letters' own pixels count as ink.
    set_bk_mode(int32_t(pg::BkMode::Transparent));
    draw_string("HE", 10, 40);
    const pg::Rect r = ink(0, 0, kWidth, kHeight);
    EXPECT_EQ(r.bottom - 1, 40);  // capitals end on the base line row
    // The base line row is the lowest of the ascent's rows. With an ascent of 18, for example, the
    // top row would be 40 + 1 - 18 = 23.
    EXPECT_GE(r.top, 40 + 1 - font_metrics.ascent);
    EXPECT_GE(r.left, 10);
    // A descender goes below it.
    draw_string("p", 60, 40);
    // The search starts at column 55 to leave out the capitals drawn before.
    EXPECT_GT(ink(55, 0, kWidth, kHeight).bottom - 1, 40);
    // A null text has to be accepted without a crash; nothing more is checked.
    draw_string(nullptr, 0, 0);
}

TEST_F(Fonts, AlignedTextByItsCode)
{
    FontRecord record{162, 14, 0};
    ASSERT_TRUE(select_font(&record));
    // The second value is the background colour. It differs from white, so ink() finds the whole
    // cell and not just the letters.
    set_textcolor(0, 0x0000FF);
    set_bk_mode(int32_t(pg::BkMode::Opaque));  // the text cell shows in the background colour
    TextExtent size;
    text_extent("Mid", size);
    const ClassicRect area{10, 10, 109, 59};
    auto cell = [&](int16_t code) {
        // Wipes the cell of the previous code, which would otherwise widen the bounds.
        pg::fill_rect(draw_device(), pg::Rect{0, 0, kWidth, kHeight}, pg::stock(pg::Stock::WhiteBrush));
        EXPECT_TRUE(draw_text_aligned(area, "Mid", code));
        return ink(0, 0, kWidth, kHeight);
    };
    pg::Rect r = cell(0);
    EXPECT_EQ(r, (pg::Rect{10, 10, 10 + size.width, 10 + size.height}));
    r = cell(1);
    EXPECT_EQ(r.right, area.right);  // the cell ends where the rectangle's right edge is
    r = cell(10);
    // The area is 99 wide and 49 high, and code 10 centres in both directions. A text 20 wide
    // would start at 10 + 79 / 2 = 49, the half pixel being dropped.
    EXPECT_EQ(r.left, 10 + (99 - size.width) / 2);
    // Vertically the ascent is centred, not the whole cell. An ascent of 12 would give 10 + 24 - 6
    // - 1 = 27.
    EXPECT_EQ(r.top, 10 + 49 / 2 - font_metrics.ascent / 2 - 1);
    r = cell(4);
    // Only the ascent fits above the bottom edge. With an ascent of 12 its rows would be 47 to 58,
    // and the descent hangs below the area.
    EXPECT_EQ(r.top, 59 - font_metrics.ascent);
    EXPECT_FALSE(draw_text_aligned(area, nullptr, 0));
}

TEST_F(Fonts, TextPicture)
{
    FontRecord record{162, 16, 0};
    ASSERT_TRUE(select_font(&record));
    set_textcolor(0, kWhite);
    set_bk_mode(int32_t(pg::BkMode::Transparent));
    draw_string("Lumora gy", 4, 18);
    // A single ampersand underlines the letter after it, and a double one draws one ampersand.
    draw_text_mnemonic("&Open && Save", 4, 38);
    draw_char('Q', 120, 18);
    draw_text_centered(ClassicRect{90, 24, 159, 44}, "Mid");
    select_brush(kBrushFace);
    // The relief texts need a button-coloured ground, since their light and shadow edges are meant
    // to stand out against it.
    fill_rect(ClassicRect{0, 50, 159, 119});
    set_draw_mode(5);
    set_back_color(sys_color(int16_t(pg::SysColor::BtnFace)));
    text_out(ClassicPoint{4, 54}, "Engraved", false);
    set_draw_mode(6);
    text_out(ClassicPoint{84, 54}, "Embossed", false);
    // The embossed mode leaves the shadow colour set on the device, so a caller has to set its own
    // text colour before drawing on.
    EXPECT_EQ(pg::text_color(draw_device()), pg::sys_color(int(pg::SysColor::BtnShadow)));
    // Back to the plain mode, or the font sample would be drawn in relief too.
    set_draw_mode(0);
    InstalledFont face{"Liberation Serif", 0, 0x12};
    draw_font_sample(face, TextStyleRecord{12, kStyleEllipse | kStyleBold}, ClassicRect{4, 76, 155, 115});
    // One picture covers the calls above, so a change in any of their pixels shows up here.
    expect_client_golden("classic_text.png");
}

TEST_F(Fonts, Measuring)
{
    FontRecord record{162, 14, 0};
    ASSERT_TRUE(select_font(&record));
    TextExtent plain, mnemonic, trimmed;
    for (const auto& [with, without] : std::vector<std::pair<const char*, const char*>>{
             {"&Open", "Open"}, {"Save &As", "Save As"}, {"A&&B", "A&B"}, {"none", "none"}}) {
        // The marks take no room: each text must measure like its partner, in which a single
        // ampersand is gone and a double one has become one.
        text_extent_mnemonic(with, mnemonic);
        text_extent(without, plain);
        EXPECT_EQ(mnemonic.width, plain.width) << with;
        EXPECT_EQ(mnemonic.height, plain.height) << with;
    }
    const std::string long_text(400, 'i');
    text_extent_mnemonic(long_text.c_str(), mnemonic);
    // The mnemonic call measures at most 255 characters, so 400 letters come out as wide as the
    // first 255.
    text_extent(long_text.substr(0, 255).c_str(), plain);
    EXPECT_EQ(mnemonic.width, plain.width);

    text_extent("Tempo", plain);
    text_extent_trimmed("Tempo", trimmed);
    EXPECT_EQ(trimmed.width, plain.width);
    // Trimming takes 4 off the height and leaves the width alone.
    EXPECT_EQ(trimmed.height, plain.height - 4);
    text_extent_trimmed("", trimmed);
    EXPECT_EQ(trimmed.width, 0);
    // An empty text gives 0, not a height reduced below zero.
    EXPECT_EQ(trimmed.height, 0);

    ClassicRect bounds;
    text_bounds("Tempo", bounds);
    // The bounds are relative to a base line at 0, so the ascent lies above it as a negative top
    // and the descent below it.
    EXPECT_EQ(bounds, (ClassicRect{0, int16_t(-font_metrics.ascent), plain.width, int16_t(font_metrics.descent)}));
    set_scale(ScaleRatio{2, 1, 2, 1});
    // Setting the ratio is followed by switching scaling on through its own flag.
    scaling_state().scaling_active = 1;
    text_bounds("Tempo", bounds);
    // Device widths are turned back into unscaled units and rounded up, so that the text still
    // fits: 35 pixels at 2 to 1 give 18.
    EXPECT_EQ(bounds.right, (plain.width + 1) / 2);
    text_bounds("", bounds);
    // For an empty text even the ascent and descent are left out.
    EXPECT_EQ(bounds, (ClassicRect{0, 0, 0, 0}));
}

TEST_F(Fonts, InstalledFacesAndTheTableEntriesMadeForThem)
{
    const int16_t count = build_installed_font_list();
    ASSERT_GT(count, 3);
    EXPECT_EQ(installed_fonts.count, count);
    int mono = 0, arial = 0, times = 0;
    for (int i = 0; i < count; ++i) {
        const InstalledFont& f = installed_fonts.entries[i];
        const char* listed = installed_fonts.pointers[i];
        // A TrueType face has a mark byte before its name in the list. These comparisons are
        // between addresses, so name must point into the listed text itself, just past the mark if
        // there is one.
        if (uint8_t(listed[0]) == kTrueTypeMark)
            EXPECT_EQ(f.name, listed + 1);
        else
            EXPECT_EQ(f.name, listed);
        EXPECT_STRNE(f.name, "RIzezuz");
        EXPECT_STRNE(f.name, "Zidezu");
        // Positions count from 1, which leaves 0 to mean that the face was not found.
        if (std::strcmp(f.name, "Liberation Mono") == 0) mono = i + 1;
        if (std::strcmp(f.name, "Arial") == 0) arial = i + 1;
        if (std::strcmp(f.name, "Times New Roman") == 0) times = i + 1;
    }
    ASSERT_NE(mono, 0);
    ASSERT_NE(arial, 0);
    ASSERT_NE(times, 0);
    EXPECT_EQ(uint8_t(installed_fonts.pointers[mono - 1][0]), kTrueTypeMark);

    // Arial is already in the table, so its number comes back and no entry is added.
    EXPECT_EQ(font_number_for_installed(int16_t(arial)), 4);
    // A face new to the table is appended behind the four built-in ones and takes the next number.
    EXPECT_EQ(font_number_for_installed(int16_t(mono)), 5);
    EXPECT_EQ(font_table.count, 5);
    EXPECT_STREQ(font_table.entries[4].face, "Liberation Mono");
    EXPECT_EQ(font_table.entries[4].number, 5);
    EXPECT_EQ(font_table.entries[4].pitch_family, installed_fonts.entries[mono - 1].pitch_family);
    // Asking again finds the entry made before; otherwise the table would grow with each choice of
    // the same face.
    EXPECT_EQ(font_number_for_installed(int16_t(mono)), 5);
    EXPECT_EQ(font_table.count, 5);
    // Valid positions run from 1 to count, and -1 reports anything outside.
    EXPECT_EQ(font_number_for_installed(0), -1);
    EXPECT_EQ(font_number_for_installed(int16_t(count + 1)), -1);

    // The way back, from a table number to the position in the list.
    EXPECT_EQ(installed_index_for_font(5, count), mono);
    EXPECT_EQ(installed_index_for_font(4, count), arial);
    // A face that is not installed: the default face's position, and 1 when that is out of reach.
    std::strcpy(font_table.entries[0].face, "Nowhere Sans");
    EXPECT_EQ(installed_index_for_font(1, count), times);
    EXPECT_EQ(installed_index_for_font(99, count), times);
    if (times > 1)
        EXPECT_EQ(installed_index_for_font(1, int16_t(times - 1)), 1);

    // A selection of an installed face with its style.
    ASSERT_TRUE(select_installed_font(installed_fonts.entries[mono - 1], 12, kStyleBold | kStyleStrikeOut));
    const pg::FontDesc desc = selected();
    EXPECT_STREQ(desc.face, "Liberation Mono");
    EXPECT_EQ(desc.weight, 700);
    EXPECT_EQ(desc.strike_out, 1);
    EXPECT_EQ(desc.height, -16);

    // The count and the pointer are cleared together, so nothing can walk the freed entries.
    free_installed_font_list();
    EXPECT_EQ(installed_fonts.count, 0);
    EXPECT_EQ(installed_fonts.entries, nullptr);
}

TEST_F(Fonts, JapaneseVariantUsesItsLocalFace)
{
    // The order matters: drop the loaded texts, change the locale, load the module for it, and
    // only then set up the fonts that depend on the variant.
    release_language_texts();
    plat::sys::set_locale_override(0x0411);
    load_language_module();
    setup_language_fonts();
    EXPECT_EQ(language_variant, 1);
    EXPECT_EQ(standard_fonts[0]->height, 12);
    EXPECT_EQ(standard_fonts[0]->width, 0);
    EXPECT_EQ(standard_fonts[1]->width, 0);
    EXPECT_EQ(standard_fonts[3]->height, 13);
    // The table from SetUp was built before the language changed, so it has to be built again to
    // take the local face.
    init_font_table(4);
    const char gothic[] = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";
    EXPECT_STREQ(font_table.entries[0].face, gothic);
    EXPECT_EQ(font_table.entries[0].charset, 128);
    EXPECT_EQ(font_table.entries[0].pitch_family, 0x31);
    FontRecord bold{151, 13, 0};
    ASSERT_TRUE(select_font(&bold));
    // Number 151 has weight 700 in the default variant but 550 here.
    EXPECT_EQ(selected().weight, 550);
    EXPECT_STREQ(selected().face, gothic);
    EXPECT_EQ(selected().charset, 128);

    // 0x0409 comes last, so its 0 shows that setup also clears a variant left by the language
    // before.
    for (const auto& [language, variant] : std::vector<std::pair<uint32_t, int16_t>>{
             {0x0404, 2}, {0x0412, 3}, {0x0409, 0}}) {
        release_language_texts();
        plat::sys::set_locale_override(language);
        load_language_module();
        setup_language_fonts();
        EXPECT_EQ(language_variant, variant) << language;
    }
}

}  // namespace
}  // namespace drawtest
