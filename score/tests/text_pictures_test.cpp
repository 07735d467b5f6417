// Text symbols as they are drawn, against approved pictures at 100 and 200 %: a plain text,
// bold italic, underlined and struck out, a framed and a boxed text, and a lyric whose hyphen
// stands between it and the next syllable. LUMISEL_WRITE_GOLDEN=1 writes the pictures anew.

#include <string>
#include <vector>
#include "editors/tests/part_editor_fixture.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/font.h"
#include "platform/gfx/surface.h"
#include "platform/win/tests/fixture.h"
#include "score/glyph_table.h"
#include "score/score_prefs.h"
#include "score/score_texts.h"
#include "score/score_window.h"
#include "score/staff_chain.h"
#include "score/staff_lists.h"
#include "score/staff_metrics.h"
#include "score/staff_record.h"
#include "score/symbol_operations.h"
#include "score/symbol_placement.h"
#include "score/text_symbols.h"
#include "shell/drawing/bitmaps.h"
#include "shell/drawing/drawing_context.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"

namespace arrtest {
namespace {

namespace pg = plat::gfx;

// Draws text symbols on a hand-built staff into a bitmap and compares the result with a stored
// picture. SetUp prepares what drawing needs: a font, the glyph table, the symbol pools, a score
// window and one loaded part. The test then calls staff(), which hangs a staff in window_, and
// text(), which puts an event into the part and a symbol linked to it on that staff. picture()
// comes last, as it draws whatever window_.firstStaff holds by then. The window, the part's slot
// and the current staff metrics are shared by these steps, so each zoom pass has to clear them for
// the next.
class TextPictures : public PartEditorTest {
protected:
    void SetUp() override
    {
        PartEditorTest::SetUp();
        init_symbol_pools();
        ASSERT_TRUE(pg::font_add_file(LUMISEL_BIN_DIR "/Lumora.otf"));
        ASSERT_EQ(load_score_glyphs(), 1);
        normalise_glyph_table();
        // Both are globals that outlive this fixture, so TearDown puts these copies back.
        keptPrefs_ = scorePrefs;
        keptMetrics_ = defaultStaffMetrics;
        ASSERT_EQ(create_symbol_pools(), 1);
        window_ = ScoreWindow{};
        window_.leftTick = window_.startTick = 0;
        // The window, the part and the staff all span 3072 ticks, so the last text, at 1536, lies
        // inside them.
        window_.rightTick = window_.endTick = 1536 * 2;
        window_.zoomPercent = 100;
        // At 1 to 16, the 6400 unit wide staff comes to 400 pixels, against a picture width of
        // 420.
        window_.scaleX[0] = window_.scaleX[1] = window_.scaleY[0] = window_.scaleY[1] = ScaleFactor{1, 16};
        currentScoreWindow = &window_;
        add_track(0, "Voice");
        slot_ = load_part_for_edit(part_with_notes(0, 0, 1536 * 2, "Song", {}));
        ASSERT_GE(slot_, 0);
    }
    void TearDown() override
    {
        // Matters when the test stops at a failed ASSERT before its own clean-up; the staff goes
        // while the symbol pools still exist.
        free_staff_chain();
        free_metrics_copies(&window_);
        free_symbol_pools();
        currentScoreWindow = nullptr;
        currentStaff = nullptr;
        select_staff_metrics(nullptr);
        free_glyph_table();
        scorePrefs = keptPrefs_;
        defaultStaffMetrics = keptMetrics_;
        PartEditorTest::TearDown();
    }
    StaffRecord* staff(int16_t topPx, int16_t step, StaffMetrics* metrics, int16_t width)
    {
        StaffRecord* s = new_staff(nullptr);
        EXPECT_NE(s, nullptr);
        s->position = 0;
        s->endPosition = 1536 * 2;
        s->settings = &settings_;
        s->lineSpacing = step;
        s->yOrigin = topPx;
        s->width = width;
        // Only the pointer is kept, so the metrics must outlive the staff.
        s->metrics = metrics;
        s->track = slot_;
        s->index = 1;
        // A lone staff is both the first and the last of its system.
        s->systemFirst = s->systemLast = s;
        window_.firstStaff = s;
        window_.staffCount = 1;
        return s;
    }
    // A text of the slot's part at the position, its symbol at x and y (units).
    PlacedEventSymbol* text(StaffRecord* s, int32_t position, const TextStyle& style, const char* characters, int16_t x,
                            int16_t y, bool lyric = false)
    {
        EventNode* e = new_event_node();
        *e = EventNode{};
        e->position = position;
        e->status = kTextEventStatus;
        e->part = get_edit_list(slot_)->part;
        EXPECT_EQ(store_text_style(e, style, characters), 1);
        // Looking from position + 1 puts the event behind those already at its position: at 0,
        // "Glo -" follows "dolce".
        insert_event_before(find_event_at(get_edit_list(slot_), position + 1), e);
        auto* t = static_cast<PlacedEventSymbol*>(new_linked_symbol(uint16_t(kSymText | kKeyLinked), lyric, e, s, s));
        EXPECT_NE(t, nullptr);
        // The place is set by hand, so the picture does not depend on an offset attribute or on
        // layout.
        t->x = x;
        t->y = y;
        return t;
    }
    // The caller owns the returned bitmap and must delete it.
    pg::GdiId picture(int16_t width, int16_t height)
    {
        const pg::GdiId bitmap = create_bitmap_for_rect(ClassicRect{0, 0, width, height}, false);
        EXPECT_TRUE(bitmap);
        begin_bitmap_drawing(bitmap);
        select_brush(kBrushWhite);
        fill_rect(ClassicRect{0, 0, width, height});
        release_brush();
        set_textcolor(0x000000, 0xFFFFFF);
        StaffRecord* s = window_.firstStaff;
        select_staff_context(s);
        select_pen(kPenBlack);
        draw_staff_lines(s);
        release_pen();
        // Transparent, so that the staff lines stay visible between the strokes of the letters.
        const pg::BkMode mode = pg::set_bk_mode(draw_device(), pg::BkMode::Transparent);
        // A symbol flagged as boundary ends this staff's part of the chain.
        for (ScoreSymbol* sym = s->next; sym != nullptr && (sym->flags & kSymbolBoundary) == 0; sym = sym->next) {
            ClassicRect r{};
            if (symbol_type(sym) == kSymText && symbol_draw_box(&r, sym) != 0)
                draw_symbol(&r, sym);
        }
        pg::set_bk_mode(draw_device(), mode);
        release_staff_context();
        end_bitmap_drawing();
        return bitmap;
    }

    ScoreWindow window_{};
    TrackSettings settings_{};
    ScorePrefs keptPrefs_{};
    StaffMetrics keptMetrics_{};
    int16_t slot_ = -1;
};

TEST_F(TextPictures, StyledTextsAndALyricsHyphenAreTheirPictures)
{
    for (const int zoom : {100, 200}) {
        SCOPED_TRACE(zoom);
        StaffMetrics scaled{};
        fill_metrics_copy(&scaled, int16_t(zoom));
        // At 100 % the staff uses the default metrics themselves, not the copy.
        StaffMetrics* metrics = zoom == 100 ? &defaultStaffMetrics : &scaled;
        select_staff_metrics(metrics);
        window_.zoomPercent = int16_t(zoom);
        // Zoom is applied to the coordinates while the window's scale stays the same: at 200, -500
        // becomes -1000.
        auto at = [&](int v) { return int16_t(v * zoom / 100); };
        StaffRecord* s = staff(at(70), int16_t(48 * zoom / 100), metrics, at(6400));
        currentStaff = s;
        constexpr int16_t kFont = 4;
        text(s, 0, TextStyle{kFont, 12, 0, 0}, "dolce", at(100), at(-500));
        // 0x1 is bold and 0x4 italic; in the next text 0x8 and 0x40 give the underline and the
        // strike-out.
        text(s, 384, TextStyle{kFont, 12, 0x1 | 0x4, 0}, "cresc.", at(1400), at(-500));
        text(s, 768, TextStyle{kFont, 12, 0x8 | 0x40, 0}, "rit.", at(2800), at(-500));
        text(s, 1152, TextStyle{kFont, 12, kTextFramed, 0}, "A", at(4000), at(-500));
        text(s, 1344, TextStyle{kFont, 12, kTextBoxed, 0}, "B", at(4800), at(-500));
        // "Glo -" ends in a hyphen halfway to "ri" at a later position; "a-" has no text after it.
        text(s, 0, TextStyle{kFont, 12, 0, 0}, "Glo -", at(100), at(600), true);
        text(s, 768, TextStyle{kFont, 12, 0, 0}, "ri", at(2800), at(600), true);
        text(s, 1536, TextStyle{kFont, 12, 0, 0}, "a-", at(5600), at(600), true);
        const pg::GdiId bitmap = picture(at(420), at(160));
        ASSERT_TRUE(bitmap);
        wintest::expect_golden_surface(*pg::bitmap_surface(bitmap), "texts_zoom_" + std::to_string(zoom) + ".png");
        delete_gdi_object(bitmap);
        // The next pass builds its own staff, so this one's symbols must not remain.
        free_staff_chain();
        window_.firstStaff = nullptr;
        currentStaff = nullptr;
        // The selection may point to scaled, which ends with this pass.
        select_staff_metrics(nullptr);
        window_.zoomPercent = 100;
    }
}

}  // namespace
}  // namespace arrtest
