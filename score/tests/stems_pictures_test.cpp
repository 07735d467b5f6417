// Stems, flags and beams drawn with the music font at 100 and 200 %, against their approved
// pictures: rising and falling beams, sixteenths with partial beams, a flat beam over a
// rest, single stems with flags and a slashed grace note. Heads and staff lines are drawn
// here with the glyphs so that the pictures read as music. LUMISEL_WRITE_GOLDEN=1 writes
// the pictures anew.

#include <string>
#include "platform/gfx/bitmap.h"
#include "platform/gfx/font.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/surface.h"
#include "platform/win/tests/fixture.h"
#include "platform/win/win.h"
#include "score/accidental_columns.h"
#include "score/glyph_table.h"
#include "score/score_prefs.h"
#include "score/staff_record.h"
#include "score/stems_beams.h"
#include "score/tests/meter_fixture.h"
#include "shell/drawing/bitmaps.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/scaling.h"
#include "shell/windows/child_windows.h"

namespace scoretest {
namespace {

namespace pg = plat::gfx;
namespace pw = plat::win;

// Builds staves of chords by hand, lays out their stems and draws them into an off-screen bitmap,
// which is then compared with a stored picture or probed pixel by pixel. column makes a chord with
// its notes, chain links chords into one beam, and layout_stems must run on the first chord of
// each group before anything is drawn. Coordinates are staff units, sixteen to a pixel, multiplied
// by the zoom before they reach a symbol. The headless desktop, font, glyph table and beam record
// are set up for each test and released after it, and the global score preferences are put back.
class StemPictures : public MeterTest {
protected:
    void SetUp() override
    {
        MeterTest::SetUp();
        // A failed assertion here ends SetUp and the test body is not run, so the tests can rely
        // on the desktop, the font and the glyph table being there.
        ASSERT_TRUE(pw::start_headless(pw::HeadlessConfig{1024, 768, 32}));
        ASSERT_TRUE(pg::font_add_file(LUMISEL_BIN_DIR "/Lumora.otf"));
        ASSERT_EQ(load_score_glyphs(), 1);
        normalise_glyph_table();
        signature(0x0404);
        ASSERT_EQ(create_beam_record(), 1);
        keptPrefs_ = scorePrefs;
    }
    void TearDown() override
    {
        scorePrefs = keptPrefs_;
        free_beam_record();
        free_glyph_table();
        select_staff_metrics(nullptr);
        release_drawing_objects();
        current_draw_dc = 0;
        pw::reset_desktop();
        MeterTest::TearDown();
    }

    struct Note {
        int16_t step;
    };
    // A column of notes (lowest first) at x (100 % units) for the length.
    ChordSymbol* column(StaffRecord* staff, int32_t at, int16_t x, std::initializer_list<int16_t> steps, bool up,
                        int32_t length, uint8_t type = kSymChord)
    {
        auto* chord = static_cast<ChordSymbol*>(add(staff, type == kSymChord ? 0xC003 : 0xC026, at));
        chord->staff = staff;
        chord->length = length;
        // The product is computed as int and narrowed only after the division, so x 5100 at 200 %
        // passes through 1020000 and is stored as 10200, which fits 16 bits.
        chord->x = int16_t(x * zoom_ / 100);
        chord->chordFlags = uint16_t(kChordNotes | (up ? kChordStemsUp : 0));
        ScoreSymbol* last = chord;
        for (int16_t step : steps) {
            auto* note = static_cast<NoteSymbol*>(new_symbol(type == kSymChord ? 0xC901 : 0x8901));
            // Steps count downwards: a lower note has the larger step, so {3, 2} is lowest first
            // and 6 followed by 4 is a rising pair.
            note->step = step;
            note->length = length;
            note->head = type == kSymChord ? 2 : 21;
            insert_symbol_after(last, note);
            last = note;
        }
        // With no steps the chord is its own groupEnd.
        chord->groupEnd = last;
        set_head_sides(chord);
        return chord;
    }
    static void chain(std::initializer_list<ChordSymbol*> cs)
    {
        ChordSymbol* before = nullptr;
        for (ChordSymbol* c : cs) {
            // Only links between neighbours are written; the last chord's beamNext is left as it
            // was made, and a list of one chord changes nothing.
            if (before != nullptr)
                before->beamNext = c;
            before = c;
        }
    }
    void heads(const StaffRecord* staff, ChordSymbol* c)
    {
        // The walk starts after the chord, so the group must hold at least one note. A chord that
        // is its own groupEnd would never meet the stop below, and the notes of later chords would
        // be drawn too.
        for (ScoreSymbol* s = c->next; s != nullptr; s = s->next) {
            if (symbol_type(s) == kSymNote) {
                auto* n = static_cast<NoteSymbol*>(s);
                const int16_t glyph = symbol_type(c) == kSymGraceChord ? kGlyphSmallBlackHead : kGlyphBlackHead;
                draw_glyph(glyph, int16_t(c->x + n->xOffset), note_y(staff, n->step));
            }
            // Tested after drawing, because groupEnd is itself the last note of the group.
            if (s == c->groupEnd)
                break;
        }
    }

    pg::GdiId draw(int zoom)
    {
        // Must be set before the first column call, which scales x by it.
        zoom_ = zoom;
        StaffMetrics scaled{};
        fill_metrics_copy(&scaled, int16_t(zoom));
        StaffMetrics* metrics = zoom == 100 ? &defaultStaffMetrics : &scaled;
        StaffRecord* staff = add_staff();
        staff->lineSpacing = int16_t(48 * zoom / 100);
        staff->width = int16_t(5600 * zoom / 100);
        staff->metrics = metrics;
        select_staff_metrics(metrics);

        // Two eighths rising, stems up; four sixteenths falling, stems down; a dotted eighth
        // and a sixteenth; eighth, rest, eighth under one beam; single stems with flags; a
        // slashed grace eighth.
        ChordSymbol* a0 = column(staff, 0, 300, {6}, true, 192);
        ChordSymbol* a1 = column(staff, 192, 600, {4}, true, 192);
        chain({a0, a1});
        ChordSymbol* b0 = column(staff, 384, 1000, {1}, false, 96);
        ChordSymbol* b1 = column(staff, 480, 1250, {2}, false, 96);
        ChordSymbol* b2 = column(staff, 576, 1500, {3, 2}, false, 96);
        ChordSymbol* b3 = column(staff, 672, 1750, {4}, false, 96);
        chain({b0, b1, b2, b3});
        ChordSymbol* c0 = column(staff, 768, 2150, {7}, true, 288);
        ChordSymbol* c1 = column(staff, 1056, 2500, {6}, true, 96);
        chain({c0, c1});
        ChordSymbol* d0 = column(staff, 1152, 2900, {5}, true, 192);
        ChordSymbol* d1 = column(staff, 1344, 3200, {}, true, 192);
        // Clears the note and stem flags that column has set, which leaves a rest in the middle of
        // the beam.
        d1->chordFlags = 0;
        ChordSymbol* d2 = column(staff, 1536, 3500, {5}, true, 192);
        chain({d0, d1, d2});
        ChordSymbol* e0 = column(staff, 1728, 3900, {7}, true, 192);
        ChordSymbol* e1 = column(staff, 1920, 4300, {1}, false, 96);
        ChordSymbol* e2 = column(staff, 2016, 4700, {-1}, false, 48);
        ChordSymbol* g = column(staff, 2112, 5100, {4}, true, 192, kSymGraceChord);
        g->chordFlags |= kChordSlashed;
        // Each beamed group is named once, by its first chord; a chord without a beam is a group
        // of its own.
        for (ChordSymbol* first : {a0, b0, c0, d0, e0, e1, e2, g})
            layout_stems(first);

        const int width = 360 * zoom / 100, height = 70 * zoom / 100;
        const pg::GdiId bitmap = create_bitmap_for_rect(ClassicRect{0, 0, int16_t(width), int16_t(height)}, false);
        if (!bitmap)
            return bitmap;
        begin_bitmap_drawing(bitmap);
        // The whole bitmap is painted white first, so the picture does not depend on what a new
        // bitmap holds.
        select_brush(kBrushWhite);
        fill_rect(ClassicRect{0, 0, int16_t(width), int16_t(height)});
        set_textcolor(0x000000, 0xFFFFFF);
        push_scale();
        push_origin();
        // At 1/16 the 5600 unit staff takes 350 of the 360 pixels at 100 %, and 700 of 720 at 200
        // %.
        set_scale(ScaleRatio{1, 16, 1, 16});
        set_origin(ClassicPoint{0, int16_t(320 * zoom / 100)});
        select_pen(kPenBlack);
        // lineSpacing is half the gap between two lines, hence the factor 2: 96 units, or 6
        // pixels, at 100 %.
        for (int line = 0; line < 5; ++line)
            draw_hline(0, int16_t(line * 2 * staff->lineSpacing), staff->width);
        // With an opaque background each glyph's text cell would wipe out the staff lines behind
        // it.
        const pg::BkMode mode = pg::set_bk_mode(draw_device(), pg::BkMode::Transparent);
        // d1 is left out, being the rest with no notes to draw.
        for (ChordSymbol* c : {a0, a1, b0, b1, b2, b3, c0, c1, d0, d2, e0, e1, e2, g})
            heads(staff, c);
        pg::set_bk_mode(draw_device(), mode);
        for (ChordSymbol* first : {a0, b0, c0, d0})
            draw_beam_group(first->staff, first);
        for (ChordSymbol* single : {e0, e1, e2, g})
            draw_single_stems(single);
        pop_origin();
        pop_scale();
        end_bitmap_drawing();
        return bitmap;
    }

    int zoom_ = 100;
    ScorePrefs keptPrefs_{};
};

TEST_F(StemPictures, StemsFlagsAndBeamsAtTwoZoomsAreTheirPictures)
{
    for (const int zoom : {100, 200}) {
        SCOPED_TRACE(zoom);
        const pg::GdiId picture = draw(zoom);
        ASSERT_TRUE(picture);
        EXPECT_EQ(layoutErrorCode, 0);
        wintest::expect_golden_surface(*pg::bitmap_surface(picture), "stems_beams_zoom_" + std::to_string(zoom) + ".png");
        delete_gdi_object(picture);
        // Each zoom builds its own staff, so the old chain is freed and the window's pointer to it
        // cleared before the next round.
        free_staff_chain();
        window_.firstStaff = nullptr;
    }
}

// Two eighths and a sixteenth on the beat: the sixteenth's partial beam points outwards, to
// the right of its stem, and the primary beam reaches out with it. Counted in one pixel
// column past the last stem (the primary and the partial beam) and one before it (the
// primary alone; the sixteenth's beam to the left is the primary).
TEST_F(StemPictures, APartialBeamPointingOutwardsTakesThePrimaryBeamWithIt)
{
    StaffRecord* staff = add_staff();
    staff->lineSpacing = 48;
    staff->width = 5600;
    staff->metrics = &defaultStaffMetrics;
    select_staff_metrics(&defaultStaffMetrics);
    ChordSymbol* a = column(staff, 0, 300, {6}, true, 192);
    ChordSymbol* b = column(staff, 192, 800, {6}, true, 192);
    ChordSymbol* c = column(staff, 384, 1300, {6}, true, 96);
    chain({a, b, c});
    layout_stems(a);

    const pg::GdiId bitmap = create_bitmap_for_rect(ClassicRect{0, 0, 200, 70}, false);
    ASSERT_TRUE(bitmap);
    begin_bitmap_drawing(bitmap);
    select_brush(kBrushWhite);
    fill_rect(ClassicRect{0, 0, 200, 70});
    push_scale();
    push_origin();
    set_scale(ScaleRatio{1, 16, 1, 16});
    set_origin(ClassicPoint{0, 320});
    // No staff lines or heads are drawn here, so black pixels can come only from stems and beams.
    draw_beam_group(staff, a);
    pop_origin();
    pop_scale();
    end_bitmap_drawing();
    ASSERT_EQ(beamRecord->count, 3);
    ASSERT_EQ(beamRecord->words[2] & kBeamStubLeft, 0u) << "on the beat the stub points right";

    const pg::Surface& surface = *pg::bitmap_surface(bitmap);
    // Counts the separate black stretches down one pixel column, whatever their thickness: white,
    // black, black, white, black gives 2. Only pure black counts, and beams that touch would count
    // as one.
    const auto runs = [&](int x) {
        int count = 0;
        bool inside = false;
        for (int y = 0; y < surface.height(); ++y) {
            const bool black = (surface.row32(y)[x] & 0xFFFFFF) == 0;
            count += black && !inside ? 1 : 0;
            inside = black;
        }
        return count;
    };
    // stemX is in staff units, so dividing by 16 gives the pixel column. The probes stand 3 pixels
    // off to miss the stem's own width.
    const int stem = c->stemX / 16;
    EXPECT_EQ(runs(stem + 3), 2) << "past the last stem: the primary beam and the partial beam";
    EXPECT_EQ(runs(stem - 3), 1) << "before it: the primary beam alone";
    // Together with the probe at 3 pixels this bounds the stub: it passes 3 pixels but ends before
    // 12, which is 192 units.
    EXPECT_EQ(runs(stem + 12), 0) << "nothing beyond the stub";
    delete_gdi_object(bitmap);
}

}  // namespace
}  // namespace scoretest
