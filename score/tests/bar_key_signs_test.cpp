// Bar lines, staff names, brackets, bar numbers, chord labels, key signatures and clefs
// through their descriptors: where each stands, what it draws (against approved pictures at
// 100 and 200 %), what it answers, and setting a staff's clef and key. LUMISEL_WRITE_GOLDEN=1
// writes the pictures anew.

#include <cstring>
#include <functional>
#include <string>
#include "editors/tests/part_editor_fixture.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/font.h"
#include "platform/gfx/surface.h"
#include "platform/win/tests/fixture.h"
#include "platform/win/win.h"
#include "score/bar_symbols.h"
#include "score/beat_groups.h"
#include "score/clef_key_symbols.h"
#include "score/glyph_table.h"
#include "score/interpretation.h"
#include "score/layout_edits.h"
#include "score/line_breaking.h"
#include "score/note_symbols.h"
#include "score/score_handler.h"
#include "score/score_least.h"
#include "score/score_prefs.h"
#include "score/score_window.h"
#include "score/staff_chain.h"
#include "score/staff_metrics.h"
#include "score/staff_record.h"
#include "score/stems_beams.h"
#include "score/symbol_operations.h"
#include "score/symbol_placement.h"
#include "sequencer/port_services.h"
#include "sequencer/style/harmony.h"
#include "shell/commands/file_menu.h"
#include "shell/dialogs/number_text.h"
#include "shell/drawing/bitmaps.h"
#include "shell/drawing/drawing_context.h"
#include "shell/windows/child_windows.h"
#include "song/model/sequencer_link.h"
#include "song/time/tempo_map.h"

namespace arrtest {
namespace {

namespace pg = plat::gfx;

constexpr int16_t kStaffTopPx = 40;

class BarKeySigns : public PartEditorTest {
protected:
    void SetUp() override
    {
        PartEditorTest::SetUp();
        init_symbol_pools();
        ASSERT_TRUE(pg::font_add_file(LUMISEL_BIN_DIR "/Lumora.otf"));
        ASSERT_EQ(load_score_glyphs(), 1);
        normalise_glyph_table();
        keptPrefs_ = scorePrefs;
        keptConstants_ = scoreConstants;
        keptMetrics_ = defaultStaffMetrics;
        ASSERT_EQ(create_symbol_pools(), 1);
        window_ = ScoreWindow{};
        window_.leftTick = window_.startTick = 0;
        window_.rightTick = window_.endTick = 1536 * 8;
        window_.zoomPercent = 100;
        window_.scaleX[0] = window_.scaleX[1] = window_.scaleY[0] = window_.scaleY[1] = ScaleFactor{1, 16};
        currentScoreWindow = &window_;
        forget_chord_label_template();
        // the chord names are the language module's song texts
        installedTexts_ = song_link.load_text_block == nullptr;
        if (installedTexts_)
            install_song_file_shell(true);
        load_scale_names();
    }
    void TearDown() override
    {
        free_staff_chain();
        free_metrics_copies(&window_);
        free_symbol_pools();
        currentScoreWindow = nullptr;
        currentStaff = nullptr;
        select_staff_metrics(nullptr);
        set_drag_feedback_mode(false);
        free_glyph_table();
        scorePrefs = keptPrefs_;
        scoreConstants = keptConstants_;
        defaultStaffMetrics = keptMetrics_;
        forget_chord_label_template();
        if (installedTexts_)
            install_song_file_shell(false);
        load_scale_names();
        PartEditorTest::TearDown();
    }

    // A staff of the window at a pixel height; staves made one after another form one system.
    StaffRecord* staff(int16_t topPx = kStaffTopPx, int16_t step = 48, StaffMetrics* metrics = &defaultStaffMetrics)
    {
        StaffRecord* last = window_.firstStaff;
        while (last != nullptr && last->nextStaff != nullptr)
            last = last->nextStaff;
        StaffRecord* s = new_staff(last);
        EXPECT_NE(s, nullptr);
        s->position = 0;
        s->endPosition = 1536 * 8;
        s->settings = &settings_;
        s->lineSpacing = step;
        s->yOrigin = topPx;
        s->width = 8000;
        s->metrics = metrics;
        int16_t index = 1;
        for (StaffRecord* t = window_.firstStaff; t != nullptr; t = t->nextStaff)
            t->index = index++;
        for (StaffRecord* t = window_.firstStaff; t != nullptr; t = t->nextStaff) {
            t->systemFirst = window_.firstStaff;
            t->systemLast = s;
        }
        window_.staffCount = int16_t(index - 1);
        return s;
    }
    static ScoreSymbol* add(StaffRecord* s, uint16_t key, int32_t at)
    {
        ScoreSymbol* sym = insert_new_symbol(key, at, s, true);
        EXPECT_NE(sym, nullptr);
        return sym;
    }
    static BarLineSymbol* bar(StaffRecord* s, int32_t at, int16_t x, uint8_t style)
    {
        auto* b = static_cast<BarLineSymbol*>(add(s, kSymBarLine | kKeyLineStart, at));
        b->x = x;
        b->style = style;
        return b;
    }
    static ChordSymbol* column(StaffRecord* s, int32_t at, int16_t x, std::initializer_list<int16_t> steps, bool up,
                               int32_t length = 128)
    {
        auto* c = static_cast<ChordSymbol*>(add(s, kClosingChordKey, at));
        c->length = length;
        c->staff = s;
        c->x = x;
        c->chordFlags = uint16_t((steps.size() != 0 ? kChordNotes : 0) | (up ? kChordStemsUp : 0));
        ScoreSymbol* lastNote = c;
        for (int16_t step : steps) {
            auto* n = static_cast<NoteSymbol*>(new_symbol(kNoteKey));
            n->position = at;
            n->step = step;
            n->head = 2;
            n->length = length;
            insert_symbol_after(lastNote, n);
            lastNote = n;
        }
        c->groupEnd = lastNote;
        if (steps.size() != 0) {
            c->chordFlags |= kChordLaidOut;
            c->stemEndY = int16_t(up ? note_y(s, *steps.begin()) - 7 * s->lineSpacing
                                     : note_y(s, *steps.begin()) + 7 * s->lineSpacing);
        }
        return c;
    }
    static KeySymbol* key(StaffRecord* s, int8_t previous, int8_t signs, uint8_t clef, int16_t x)
    {
        auto* k = static_cast<KeySymbol*>(add(s, kSymKey | kKeyLineStart, 0));
        k->previousKey = previous;
        k->key = signs;
        k->clef = clef;
        k->x = x;
        return k;
    }
    static ClefSymbol* clef(StaffRecord* s, uint8_t kind, int16_t x, uint16_t key = kSymClef | kKeyLineStart)
    {
        auto* c = static_cast<ClefSymbol*>(add(s, key, 0));
        c->clef = kind;
        c->x = x;
        return c;
    }
    static ClassicRect box_of(ScoreSymbol* s, int16_t mode = kBoxPlaced)
    {
        ClassicRect r{}, drawn{};
        symbol_boxes(&r, &drawn, s, mode);
        return mode == kBoxPlaced ? drawn : r;
    }
    static ClassicRect glyph(int16_t g)
    {
        ClassicRect r{};
        get_glyph_box(g, &r);
        return r;
    }

    // Draws into a white bitmap of the pixel size: the staves' lines and every symbol of their
    // lists through the descriptors, each staff in its own context.
    pg::GdiId picture(int16_t width, int16_t height, const std::function<void()>& extra = {})
    {
        const pg::GdiId bitmap = create_bitmap_for_rect(ClassicRect{0, 0, width, height}, false);
        EXPECT_TRUE(bitmap);
        begin_bitmap_drawing(bitmap);
        select_brush(kBrushWhite);
        fill_rect(ClassicRect{0, 0, width, height});
        release_brush();
        set_textcolor(0x000000, 0xFFFFFF);
        for (StaffRecord* s = window_.firstStaff; s != nullptr; s = s->nextStaff) {
            select_staff_context(s);
            select_pen(kPenBlack);
            draw_staff_lines(s);
            release_pen();
            const pg::BkMode mode = pg::set_bk_mode(draw_device(), pg::BkMode::Transparent);
            for (ScoreSymbol* sym = s->next; sym != nullptr && (sym->flags & kSymbolBoundary) == 0; sym = sym->next) {
                if (sym->position == kScoreEnd || (sym->key & kKeyOwnerDrawn) != 0 || symbol_descriptor(sym) == nullptr)
                    continue;
                ClassicRect r{};
                if (symbol_draw_box(&r, sym) != 0)
                    draw_symbol(&r, sym);
                if (is_chord(sym))
                    for (ScoreSymbol* n = sym->next; n != nullptr && symbol_type(n) == kSymNote; n = n->next)
                        draw_glyph(kGlyphBlackHead, static_cast<ChordSymbol*>(sym)->x,
                                   note_y(s, static_cast<NoteSymbol*>(n)->step));
            }
            pg::set_bk_mode(draw_device(), mode);
            release_staff_context();
        }
        if (extra) {
            select_staff_context(window_.firstStaff);
            extra();
            release_staff_context();
        }
        end_bitmap_drawing();
        return bitmap;
    }
    // Texts are measured with a device to draw on: a small bitmap while it lives.
    struct Device {
        pg::GdiId bitmap;
        Device() : bitmap(create_bitmap_for_rect(ClassicRect{0, 0, 16, 16}, false)) { begin_bitmap_drawing(bitmap); }
        ~Device()
        {
            end_bitmap_drawing();
            delete_gdi_object(bitmap);
        }
    };
    // Whether the bitmap holds any ink in the pixel band.
    static bool ink(pg::GdiId bitmap, int left, int top, int right, int bottom)
    {
        const pg::Surface& s = *pg::bitmap_surface(bitmap);
        for (int y = std::max(0, top); y < std::min<int>(s.height(), bottom); ++y)
            for (int x = std::max(0, left); x < std::min<int>(s.width(), right); ++x)
                if (s.rgb(x, y) != 0xFFFFFF)
                    return true;
        return false;
    }
    void expect_picture(pg::GdiId bitmap, const std::string& name)
    {
        ASSERT_TRUE(bitmap);
        wintest::expect_golden_surface(*pg::bitmap_surface(bitmap), name);
        delete_gdi_object(bitmap);
    }
    void clear_staves()
    {
        free_staff_chain();
        window_.firstStaff = nullptr;
        currentStaff = nullptr;
    }

    ScoreWindow window_{};
    TrackSettings settings_{};
    ScorePrefs keptPrefs_{};
    ScoreConstants keptConstants_{};
    StaffMetrics keptMetrics_{};
    std::vector<EventNode*> events_;
    bool installedTexts_ = false;
};

TEST_F(BarKeySigns, BarLineBoxesFollowTheirStylesAndPlaces)
{
    StaffRecord* top = staff();
    StaffRecord* lower = staff(kStaffTopPx + 60);
    currentStaff = top;
    const ClassicRect dots = glyph(kGlyphRepeatDots);
    // Style 5: dots, a normal and a thick segment; at the line start at its x, inside 16 further.
    BarLineSymbol* start = bar(top, 0, 400, 5);
    BarLineSymbol* inside = bar(top, 768, 400, 5);
    const ClassicRect own = box_of(start, kBoxOwn);
    EXPECT_EQ(own.left, dots.left);
    EXPECT_EQ(own.right, dots.right + 32 + 32 + 16 + 48);
    EXPECT_EQ(box_of(start).left, 400 + dots.left);
    EXPECT_EQ(box_of(inside).left, 400 + 16 + dots.left);
    // The segment widths, the normal one thin under the preference flag.
    struct Width {
        uint8_t style;
        int16_t right;
    };
    for (const Width w : {Width{0, 32}, Width{1, 48 + 16 + 32}, Width{3, 32 + 16 + 32}, Width{7, 32 + 16 + 48 + 16 + 32},
                          Width{10, 16}}) {
        BarLineSymbol* b = bar(top, 1536, 0, w.style);
        EXPECT_EQ(box_of(b, kBoxOwn).right, w.right) << int(w.style);
        delete_symbol(b);
    }
    scorePrefs.layoutOptions |= kPrefsThinBarLines;
    BarLineSymbol* thin = bar(top, 1536, 0, 3);
    EXPECT_EQ(box_of(thin, kBoxOwn).right, 16 + 16 + 16);
    // A bar line at the line start reaches over the system from the first staff; the second
    // staff's own one spans nothing itself and has no outline there.
    ClassicRect placed = box_of(start);
    EXPECT_EQ(placed.top, 0);
    EXPECT_EQ(placed.bottom, 60 * 16 + 8 * 48);
    BarLineSymbol* second = bar(lower, 0, 400, 5);
    ClassicRect out[kMaxOutlineRects]{};
    currentStaff = lower;
    placed = box_of(second);
    EXPECT_EQ(symbol_outline(&placed, second, out), 0);
    currentStaff = top;
    placed = box_of(start);
    ASSERT_EQ(symbol_outline(&placed, start, out), 1);
    EXPECT_EQ(out[0].left, placed.left - 16);
    EXPECT_EQ(out[0].right, placed.right + 32);
    // The layout boxes stand from the top line to the bottom line.
    const ClassicRect layout = box_of(start, 2);
    EXPECT_EQ(layout.top, 0);
    EXPECT_EQ(layout.bottom, 8 * 48);
    // Selected, moved and laid out, but not made with the mouse.
    for (const int16_t code : {0, 3, 5, 7, 10})
        EXPECT_EQ(symbol_query(code, start), 1) << code;
    for (const int16_t code : {1, 2, 4, 8})
        EXPECT_EQ(symbol_query(code, start), 0) << code;
}

TEST_F(BarKeySigns, ThePaletteShowsTheDefaultBarLinePicture)
{
    staff();
    ClassicRect box{};
    ASSERT_EQ(type_box(&box, kSymBarLine), 1);
    EXPECT_EQ(box.right - box.left, 256);
    EXPECT_EQ(box.bottom - box.top, 320);
    window_.firstStaff->yOrigin = 0;
    const pg::GdiId p = picture(40, 40, [&] { barLineDescriptor.draw(&box, nullptr); });
    ASSERT_TRUE(p);
    EXPECT_TRUE(ink(p, 7, 0, 9, 2)) << "the line down its middle, above where the staff's lines start";
    EXPECT_FALSE(ink(p, 0, 0, 7, 2));
    delete_gdi_object(p);
}

TEST_F(BarKeySigns, OnTheSecondStaffABarLineDrawsItsDotsButNoSegments)
{
    StaffRecord* top = staff();
    StaffRecord* lower = staff(kStaffTopPx + 60);
    bar(top, 0, 320, 6);
    bar(lower, 0, 320, 6);
    const pg::GdiId p = picture(120, 170);
    ASSERT_TRUE(p);
    // Segments run through both staves from the top one; the lower staff's bar line adds only
    // its dots, so between the staves, right of the segments, there is no ink.
    const ClassicRect dots = glyph(kGlyphRepeatDots);
    const int segmentsLeft = (320 + dots.right + 32) / 16;
    EXPECT_TRUE(ink(p, segmentsLeft, kStaffTopPx + 40, segmentsLeft + 6, kStaffTopPx + 50)) << "segments between staves";
    EXPECT_TRUE(ink(p, 320 / 16, kStaffTopPx + 60 + 8, 320 / 16 + 4, kStaffTopPx + 60 + 24)) << "dots on the lower staff";
    delete_gdi_object(p);
    clear_staves();
    // The lower staff alone with its bar line inside a line: dots and no segments.
    StaffRecord* first = staff();
    StaffRecord* other = staff(kStaffTopPx + 60);
    (void)first;
    bar(other, 768, 320, 5);
    const pg::GdiId q = picture(120, 170);
    ASSERT_TRUE(q);
    const int dotsLeft = (320 + 16 + dots.left) / 16;
    const int after = (320 + 16 + dots.right + 32) / 16;
    EXPECT_TRUE(ink(q, dotsLeft, kStaffTopPx + 60, after, kStaffTopPx + 60 + 32)) << "its dots";
    EXPECT_FALSE(ink(q, after, kStaffTopPx + 60 + 1, after + 6, kStaffTopPx + 60 + 6)) << "no segment between the lines";
    delete_gdi_object(q);
}

TEST_F(BarKeySigns, BarLinesOfAllStylesAreTheirPictures)
{
    for (const int zoom : {100, 200}) {
        SCOPED_TRACE(zoom);
        StaffMetrics scaled{};
        fill_metrics_copy(&scaled, int16_t(zoom));
        StaffMetrics* metrics = zoom == 100 ? &defaultStaffMetrics : &scaled;
        select_staff_metrics(metrics);
        const int16_t step = int16_t(48 * zoom / 100);
        StaffRecord* top = staff(int16_t(20 * zoom / 100), step, metrics);
        StaffRecord* lower = staff(int16_t(80 * zoom / 100), step, metrics);
        for (int style = 0; style < kBarStyles; ++style) {
            const int32_t at = style == 0 ? 0 : 384 * style;
            const int16_t x = int16_t((100 + style * 600) * zoom / 100);
            bar(top, at, x, uint8_t(style == 0 ? 5 : style));
            bar(lower, at, x, uint8_t(style == 0 ? 5 : style));
        }
        bar(top, 384 * 11, int16_t(6700 * zoom / 100), 0);
        bar(lower, 384 * 11, int16_t(6700 * zoom / 100), 0);
        top->width = lower->width = int16_t(6900 * zoom / 100);
        expect_picture(picture(int16_t(440 * zoom / 100), int16_t(140 * zoom / 100)),
                       "bar_lines_zoom_" + std::to_string(zoom) + ".png");
        clear_staves();
        select_staff_metrics(nullptr);
    }
}

TEST_F(BarKeySigns, ABracketGoesAboveOrBelowAndDrawsItsLinesAsAsked)
{
    StaffRecord* s = staff();
    currentStaff = s;
    measure_bracket_digit();
    EXPECT_LT(bracketDigitHalfHeight, 0);
    // Three eighths, stems up.
    auto* t = static_cast<TupletSymbol*>(add(s, kAutomaticTripletKey, 0));
    t->length = 384;
    t->number = 3;
    column(s, 0, 400, {5}, true);
    column(s, 128, 800, {4}, true);
    column(s, 256, 1200, {3}, true);
    ASSERT_EQ(layout_bracket(t), 1);
    EXPECT_EQ(t->bracketFlags & kBracketBelow, 0) << "above with the stems";
    EXPECT_EQ(t->bracketFlags & kBracketLines, 0) << "one beam group, notes at both ends";
    const int16_t u = defaultStaffMetrics.unit;
    EXPECT_EQ(t->ends[0], 400 + 2 * 48 - 2 * u);
    EXPECT_EQ(t->ends[2], 1200 + 2 * 48 + 2 * u);
    EXPECT_LT(t->ends[1], note_y(s, 5) - 7 * 48) << "beyond the stem ends";
    // Laid out once until it is changed.
    scorePrefs.layoutOptions |= kPrefsBracketsOtherSide;
    ASSERT_EQ(layout_bracket(t), 1);
    EXPECT_EQ(t->bracketFlags & kBracketBelow, 0);
    t->bracketFlags = 0;
    ASSERT_EQ(layout_bracket(t), 1);
    EXPECT_NE(t->bracketFlags & kBracketBelow, 0) << "the other side under preference flag 8";
    EXPECT_GT(t->ends[1], note_y(s, 3)) << "below the notes";
    // A staff that asks for brackets above keeps it above.
    s->layoutFlags |= kStaffLayoutGroupFirst;
    t->bracketFlags = 0;
    ASSERT_EQ(layout_bracket(t), 1);
    EXPECT_EQ(t->bracketFlags & kBracketBelow, 0);
    s->layoutFlags = 0;
    scorePrefs.layoutOptions = keptPrefs_.layoutOptions;
    // A rest at the end asks for lines; option 4 takes them away.
    auto* rest = static_cast<TupletSymbol*>(add(s, kAutomaticTripletKey, 768));
    rest->length = 384;
    rest->number = 3;
    column(s, 768, 2000, {5}, true);
    column(s, 896, 2400, {4}, true);
    column(s, 1024, 2800, {}, true);
    ASSERT_EQ(layout_bracket(rest), 1);
    EXPECT_NE(rest->bracketFlags & kBracketLines, 0);
    scorePrefs.chordOptions |= kPrefsNoBracketLines;
    rest->bracketFlags = 0;
    ASSERT_EQ(layout_bracket(rest), 1);
    EXPECT_EQ(rest->bracketFlags & kBracketLines, 0);
    // No column in its span: no bracket.
    auto* empty = static_cast<TupletSymbol*>(add(s, kAutomaticTripletKey, 3000));
    empty->length = 100;
    EXPECT_EQ(layout_bracket(empty), 0);
    ClassicRect r{};
    EXPECT_EQ(symbol_draw_box(&r, empty), 0);
    // A stored bracket can be edited, an automatic one selected; both moved and shown.
    EXPECT_EQ(symbol_query(0, t), 0);
    EXPECT_EQ(symbol_query(1, t), 1);
    t->key |= kKeyLinked;
    EXPECT_EQ(symbol_query(0, t), 1);
    EXPECT_EQ(symbol_query(1, t), 0);
    t->key = uint16_t(t->key & ~kKeyLinked);
}

TEST_F(BarKeySigns, ABracketDrawnTwiceInDragFeedbackIsGone)
{
    StaffRecord* s = staff();
    currentStaff = s;
    measure_bracket_digit();
    auto* t = static_cast<TupletSymbol*>(add(s, kAutomaticTripletKey, 0));
    t->length = 384;
    t->number = 3;
    column(s, 0, 400, {5}, true);
    column(s, 128, 800, {4}, true);
    column(s, 256, 1200, {}, true);
    ASSERT_EQ(layout_bracket(t), 1);
    ASSERT_NE(t->bracketFlags & kBracketLines, 0);
    ClassicRect r{};
    ASSERT_EQ(symbol_draw_box(&r, t), 1);
    // the text's inverting overlay goes through the shared off-screen buffer
    const bool ownBuffer = !offscreen_buffer();
    if (ownBuffer)
        create_offscreen_buffer();
    ASSERT_TRUE(offscreen_buffer());
    auto draw_bracket_only = [&](int times) {
        const pg::GdiId bitmap = create_bitmap_for_rect(ClassicRect{0, 0, 120, 80}, false);
        begin_bitmap_drawing(bitmap);
        select_brush(kBrushWhite);
        fill_rect(ClassicRect{0, 0, 120, 80});
        release_brush();
        set_textcolor(0x000000, 0xFFFFFF);
        select_staff_context(s);
        set_drag_feedback_mode(true);
        for (int i = 0; i < times; ++i)
            draw_symbol(&r, t);
        set_drag_feedback_mode(false);
        release_staff_context();
        end_bitmap_drawing();
        return bitmap;
    };
    const pg::GdiId one = draw_bracket_only(1);
    const pg::GdiId two = draw_bracket_only(2);
    EXPECT_TRUE(ink(one, 0, 0, 120, 80)) << "drawn once it shows";
    EXPECT_FALSE(ink(two, 0, 0, 120, 80)) << "drawn twice it is gone";
    if (ownBuffer) {
        delete_offscreen_buffer();
        offscreen_enabled = 1;   // as a fresh process has it: the delete, a shut-down's step, clears it
    }
    delete_gdi_object(one);
    delete_gdi_object(two);
}

TEST_F(BarKeySigns, KeyChangesCancelWhatTheNewKeyDrops)
{
    StaffRecord* s = staff();
    currentStaff = s;
    const ClassicRect sharp = glyph(kGlyphSharp);
    const ClassicRect flat = glyph(kGlyphFlat);
    const ClassicRect natural = glyph(kGlyphNatural);
    const int16_t gap = scoreConstants.words[kConstKeyAccidentalGap];
    const int16_t n = int16_t(natural.right - natural.left + gap);
    struct Case {
        int8_t previous, key;
        int naturals;
        int signs;
        ClassicRect sign;
    };
    // 3 to 1 sharp: two naturals (second and third sharp), the sharp; 1 to 3: none; 2 flats
    // to 2 sharps: two naturals at flat places, then two sharps; 3 flats to 1 flat: two; no
    // previous key: none.
    for (const Case c : {Case{3, 1, 2, 1, sharp}, Case{1, 3, 0, 3, sharp}, Case{-2, 2, 2, 2, sharp},
                         Case{-3, -1, 2, 1, flat}, Case{3, -1, 3, 1, flat}, Case{kNoKey, 2, 0, 2, sharp},
                         Case{2, 0, 2, 0, sharp}}) {
        SCOPED_TRACE(testing::Message() << int(c.previous) << " to " << int(c.key));
        KeySymbol* k = key(s, c.previous, c.key, 0, 0);
        const ClassicRect r = box_of(k, kBoxOwn);
        const int16_t advance = int16_t(c.sign.right - c.sign.left + gap);
        // each sign one advance after the one before; an extra gap after the naturals
        const int32_t right = c.signs > 0 ? c.naturals * n + (c.naturals > 0 ? gap : 0) + (c.signs - 1) * advance + c.sign.right
                                          : (c.naturals - 1) * n + natural.right;
        EXPECT_EQ(r.left, 0);
        EXPECT_EQ(r.right, right);
        delete_symbol(k);
    }
    // The naturals of 3 to 1 sharp stand at the second and third sharp: C (step 3) and G (-1).
    KeySymbol* k = key(s, 3, 1, 0, 0);
    EXPECT_EQ(box_of(k, kBoxOwn).top, -48 + natural.top);
    EXPECT_EQ(box_of(k, kBoxOwn).bottom, 3 * 48 + natural.bottom);
    // The bass clef puts the sharps two steps lower than the treble clef.
    KeySymbol* treble = key(s, kNoKey, 2, 0, 0);
    KeySymbol* bass = key(s, kNoKey, 2, 1, 0);
    EXPECT_EQ(box_of(bass, kBoxOwn).top, box_of(treble, kBoxOwn).top + 2 * 48);
    // The box is kept until the kept bit is cleared.
    bass->key = 5;
    EXPECT_EQ(box_of(bass, kBoxOwn).right, box_of(treble, kBoxOwn).right);
    bass->flags = uint16_t(bass->flags & ~kSymbol8000);
    EXPECT_GT(box_of(bass, kBoxOwn).right, box_of(treble, kBoxOwn).right);
}

TEST_F(BarKeySigns, KeysAndClefsAreTheirPictures)
{
    for (const int zoom : {100, 200}) {
        SCOPED_TRACE(zoom);
        StaffMetrics scaled{};
        fill_metrics_copy(&scaled, int16_t(zoom));
        StaffMetrics* metrics = zoom == 100 ? &defaultStaffMetrics : &scaled;
        select_staff_metrics(metrics);
        const int16_t step = int16_t(48 * zoom / 100);
        auto at = [&](int x) { return int16_t(x * zoom / 100); };
        StaffRecord* treble = staff(at(30), step, metrics);
        currentStaff = treble;
        clef(treble, 0, at(100));
        key(treble, 3, 1, 0, at(500));           // 3 to 1 sharp
        key(treble, -2, 2, 0, at(1300));         // 2 flats to 2 sharps
        clef(treble, 8, at(2300));               // treble with the 8 above
        clef(treble, 4, at(2700));               // a C clef
        clef(treble, 1, at(3100), kSymClefVariant);
        StaffRecord* bass = staff(at(100), step, metrics);
        clef(bass, 1, at(100));
        key(bass, kNoKey, 3, 1, at(500));        // three sharps, two steps lower
        key(bass, 3, -2, 1, at(1300));           // 3 sharps to 2 flats
        clef(bass, kClefPercussion, at(2300));
        StaffRecord* tab = staff(at(170), int16_t(64 * zoom / 100), metrics);
        TrackSettings six{};
        six.lineCount = 6;
        six.stringCount = 6;
        tab->settings = &six;
        clef(tab, kClefTablature, at(100));
        currentStaff = nullptr;
        expect_picture(picture(at(260), at(260)), "keys_clefs_zoom_" + std::to_string(zoom) + ".png");
        clear_staves();
        select_staff_metrics(nullptr);
    }
}

TEST_F(BarKeySigns, KeysAndClefsAnswerTheMouseToolsByWhatTheyStandFor)
{
    StaffRecord* s = staff();
    currentStaff = s;
    ClefSymbol* own = clef(s, 0, 0);
    ClefSymbol* stored = clef(s, 1, 900, kSymClefVariant | kKeyLinked | kKeyLineStart);
    stored->position = 768;
    resort_symbol(stored);
    KeySymbol* k = key(s, kNoKey, 2, 0, 300);
    ScoreHit hit{};
    // Never made or moved with the mouse; a press and an edit are taken without action.
    for (ScoreSymbol* sym : {static_cast<ScoreSymbol*>(own), static_cast<ScoreSymbol*>(stored), static_cast<ScoreSymbol*>(k)}) {
        EXPECT_EQ(symbol_command(1, sym, &hit), nullptr);
        EXPECT_EQ(symbol_command(11, sym, &hit), nullptr);
        EXPECT_EQ(symbol_command(3, sym, &hit), nullptr);
        EXPECT_EQ(symbol_command(9, sym, &hit), sym);
        EXPECT_EQ(symbol_command(14, sym, &hit), sym);
        EXPECT_EQ(symbol_query(0, sym), 1);
        EXPECT_EQ(symbol_query(5, sym), 1);
        EXPECT_EQ(symbol_query(1, sym), 0);
    }
    // A stored one is deleted (not at the left tick), not copied; the staff's own is copied
    // without a copy and never deleted.
    EXPECT_EQ(symbol_command(2, stored, &hit), stored);
    EXPECT_EQ(symbol_command(2, own, &hit), nullptr);
    EXPECT_EQ(symbol_command(4, stored, &hit), nullptr);
    EXPECT_EQ(symbol_command(4, own, &hit), own);
    window_.leftTick = 768;
    EXPECT_EQ(symbol_command(2, stored, &hit), nullptr) << "at the left tick";
    window_.leftTick = 0;
    // Codes 2 and 3: a stored one away from the start tick can be selected and moved.
    EXPECT_EQ(symbol_query(2, own), 1);
    EXPECT_EQ(symbol_query(3, stored), 0);
    window_.startTick = 768;
    EXPECT_EQ(symbol_query(3, stored), 1);
    window_.startTick = 0;
    // A stored clef change answers 2 to code 8 unless the layout arrow is the tool, which
    // alone lays clefs out (code 10).
    EXPECT_EQ(stored->key, 0x1833);
    EXPECT_EQ(symbol_query(8, stored), 2);
    EXPECT_EQ(symbol_query(10, stored), 0);
    window_.tool = kToolLayoutArrow;
    EXPECT_EQ(symbol_query(8, stored), 0);
    EXPECT_EQ(symbol_query(10, stored), 1);
    EXPECT_EQ(symbol_query(10, own), 1);
    EXPECT_EQ(symbol_query(10, k), 0) << "a key is not a clef";
    // A layout move of a symbol that stands for no event declines; a stored one nudges its
    // event by the hit's layout x: an x offset in front of the clef event.
    EXPECT_EQ(symbol_command(10, own, &hit), nullptr);
    add_track(0, "Keys");
    const int16_t slot = load_part_for_edit(part_with_notes(0, 0, 1536, "Riff", {{0, 60}}));
    ASSERT_GE(slot, 0);
    EventNode* list = get_edit_list(slot);
    EventNode* event = new_event_node();
    ASSERT_NE(event, nullptr);
    event->position = 768;
    event->status = 0x46;
    event->part = list->part;
    EventNode* before = list->next;
    while (before->next != nullptr && before->position <= 768)
        before = before->next;
    insert_event_before(before, event);
    stored->stored = event;
    EXPECT_EQ(static_cast<LinkedSymbol*>(static_cast<ScoreSymbol*>(stored))->event, event) << "a linked symbol's event";
    stored->flags |= kSymbol8000;
    hit.layoutX = 160;
    EXPECT_EQ(symbol_command(10, stored, &hit), stored);
    EventNode* offset = offset_attribute_before(event);
    ASSERT_NE(offset, nullptr);
    EXPECT_EQ(read_offset_attribute(offset, defaultStaffMetrics.unit).x, 160);
}

TEST_F(BarKeySigns, SettingAStaffsClefAndKeyKeepsThemInTheTrackRecord)
{
    add_track(0, "Keys");
    const int16_t slot = load_part_for_edit(part_with_notes(0, 0, 1536, "Riff", {{0, 60}}));
    ASSERT_GE(slot, 0);
    TrackRecord* track = const_cast<TrackRecord*>(track_of_slot(slot));
    ASSERT_NE(track, nullptr);
    track->setting_76 = 0xFF;   // the second staff's values unset
    const uint8_t firstKey = stored_staff_key(track, 0);
    const uint8_t firstClef = stored_staff_clef(track, 0);
    StaffRecord* upper = staff();
    StaffRecord* lower = staff(kStaffTopPx + 60);
    upper->track = lower->track = slot;
    lower->voiceIndex = 4;
    currentStaff = upper;
    ClefSymbol* upperClef = clef(upper, 0, 0);
    KeySymbol* upperKey = key(upper, kNoKey, 0, 0, 300);
    ClefSymbol* lowerClef = clef(lower, 1, 0);
    box_of(upperClef);
    box_of(upperKey);
    // The first staff's key 0 goes to the unset second staff before the first takes 3.
    set_staff_key(upper, 3);
    EXPECT_EQ(stored_staff_key(track, 0), 3);
    EXPECT_EQ(stored_staff_key(track, 1), firstKey);
    EXPECT_EQ(track->setting_47 & 0x0F, 3);
    EXPECT_EQ(upper->defaultKey, 3);
    EXPECT_EQ(upperKey->key, 3);
    EXPECT_EQ(upperKey->flags & kSymbol8000, 0) << "its kept box dropped";
    // The clef: bit 0 in byte 47's bit 4, bits 1 to 3 in byte 69's bits 2 to 4.
    set_staff_clef(upper, 13);
    EXPECT_EQ(track->setting_47 >> 4 & 1, 1);
    EXPECT_EQ(track->flags69 >> 2 & 7, 6);
    EXPECT_EQ(stored_staff_clef(track, 0), 13);
    EXPECT_EQ(stored_staff_clef(track, 1), firstClef) << "the second staff took the first's clef";
    EXPECT_EQ(upperClef->clef, 13);
    EXPECT_EQ(upperKey->clef, 13);
    EXPECT_EQ(lowerClef->clef, 1) << "the other staff keeps its own";
    // The second staff's own values go to byte 76.
    set_staff_clef(lower, 1);
    set_staff_key(lower, 10);
    EXPECT_EQ(track->setting_76, 0xA1);
    EXPECT_EQ(lower->defaultClef, 1);
    EXPECT_EQ(stored_staff_clef(track, 0), 13);
    EXPECT_EQ(stored_staff_key(track, 0), 3);
}

TEST_F(BarKeySigns, BarNumbersAndStaffNamesStandByTheScoreConstants)
{
    add_track(0, "Flute");
    const int16_t slot = load_part_for_edit(part_with_notes(0, 0, 1536, "Riff", {{0, 60}}));
    ASSERT_GE(slot, 0);
    StaffRecord* s = staff();
    s->track = slot;
    currentStaff = s;
    const Device device;
    const int16_t u = defaultStaffMetrics.unit;
    // The number with the bar display offset; none for an unset number.
    auto* number = static_cast<BarNumberSymbol*>(add(s, kSymBarNumber | kKeyAutomatic, 768));
    number->number = 3;
    number->x = 400;
    char text[16];
    const int16_t offset = song_time.bar_display_offset;
    song_time.bar_display_offset = 10;
    bar_number_text(number, text, sizeof text);
    EXPECT_STREQ(text, "13");
    song_time.bar_display_offset = offset;
    ClassicRect own{};
    measure_styled_text(bar_number_style(), "3", &own);
    ASSERT_GT(own.right - own.left, 0);
    // Above the staff: words 20 and 21; at a line start (state 0x8000) words 18 and 19; its own
    // offsets added.
    scoreConstants.words[kConstBarNumberOffsets + 0] = 5;
    scoreConstants.words[kConstBarNumberOffsets + 1] = 7;
    scoreConstants.words[kConstBarNumberOffsets + 2] = 11;
    scoreConstants.words[kConstBarNumberOffsets + 3] = 13;
    ClassicRect r = box_of(number);
    EXPECT_EQ(r.left - own.left, 400 + 32 + 11);
    EXPECT_EQ(r.top - own.top, 13 - 64);
    number->flags |= kSymbol8000;
    r = box_of(number);
    EXPECT_EQ(r.left - own.left, 400 + 32 + 5);
    EXPECT_EQ(r.top - own.top, 7 - 64);
    number->offsetX = 16;
    number->offsetY = -32;
    r = box_of(number);
    EXPECT_EQ(r.left - own.left, 400 + 32 + 5 + 16);
    EXPECT_EQ(r.top - own.top, 7 - 64 - 32);
    // Kept above the first chord's highest note when the preferences say so and it has no
    // offsets of its own.
    number->offsetX = number->offsetY = 0;
    column(s, 768, 500, {-6, 2}, true);
    scorePrefs.layoutOptions |= kPrefsBarNumbersAbove;
    r = box_of(number);
    EXPECT_EQ(r.top - own.top, note_y(s, -6) - (own.bottom - own.top) - 1);
    number->number = kScoreUnset;
    EXPECT_EQ(symbol_draw_box(&r, number), 0);
    EXPECT_EQ(symbol_query(3, number), 1);
    EXPECT_EQ(symbol_command(9, number, nullptr), nullptr);

    // The staff name: its track's name in the staff name style, moved by 2 and -22 units and
    // the constants' words 25 and 26.
    auto* name = static_cast<StaffNameSymbol*>(add(s, kStaffNameKey, 0));
    name->x = -100;
    name->y = 50;
    scoreConstants.words[kConstStaffNameOffsets] = 3;
    scoreConstants.words[kConstStaffNameOffsets + 1] = 4;
    ClassicRect flute{};
    measure_styled_text(staff_name_style(), "Flute", &flute);
    ASSERT_GT(flute.right - flute.left, 0);
    r = box_of(name);
    EXPECT_EQ(r.right - r.left, flute.right - flute.left);
    EXPECT_EQ(r.left - flute.left, -100 + 2 * u + 3);
    EXPECT_EQ(r.top - flute.top, 50 - 22 * u + 4);
    for (const int16_t code : {0, 3, 6, 7})
        EXPECT_EQ(symbol_query(code, name), 1) << code;
    EXPECT_EQ(symbol_query(1, name), 0);
    EXPECT_EQ(symbol_command(2, name, nullptr), nullptr);
}

TEST_F(BarKeySigns, ChordLabelsShowRootAndNameAndTakeTheirEdits)
{
    char text[64];
    char root[8];
    pitch_class_text(2, root);
    chord_label_text(2, 25, text, sizeof text);
    EXPECT_STREQ(text, root) << "an index beyond the names: the root alone";
    // Each of the 22 names is a text of its own in the language module.
    for (int16_t i = 0; i < 22; ++i) {
        ASSERT_NE(get_list_text_id(i), nullptr) << i;
        EXPECT_NE(get_list_text_id(i)[0], 0) << i;
        EXPECT_EQ(std::string(get_list_text_id(i)).find("(text"), std::string::npos) << i;
    }
    chord_label_text(14, 3, text, sizeof text);
    EXPECT_EQ(std::string(text), std::string(root) + " " + get_list_text_id(3)) << "only the pitch class counts";
    EXPECT_EQ(chord_label_name(22), nullptr);

    add_track(0, "Chords");
    const int16_t slot = load_part_for_edit(part_with_notes(0, 0, 1536, "Chords", {}));
    ASSERT_GE(slot, 0);
    StaffRecord* s = staff();
    s->track = slot;
    currentStaff = s;
    const Device device;
    column(s, 0, 0, {4}, true);
    column(s, 768, 2000, {4}, true);
    // Made by a click at the x of the second column: a chord event with index 0 and root 0.
    ScoreHit hit{};
    hit.code = 1;
    hit.staff = s;
    const ClassicPoint p = staff_to_window(ClassicPoint{2000, 0}, s);
    hit.x = p.x;
    hit.y = p.y;
    ScoreSymbol* label = symbol_command(1, nullptr, &hit);
    EXPECT_EQ(label, nullptr) << "no symbol, no descriptor";
    label = chordLabelDescriptor.command(1, nullptr, &hit);
    ASSERT_NE(label, nullptr);
    EventNode* e = static_cast<LinkedSymbol*>(label)->event;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->status, kChordEventStatus);
    EXPECT_EQ(e->position, 768);
    EXPECT_EQ(e->data1, 0);
    EXPECT_EQ(e->data2, 0);
    EXPECT_NE(window_.changedParts & (1u << slot), 0u);
    // Placed at its position's x, 560 down.
    const ClassicRect placed = box_of(label);
    const ClassicRect own = box_of(label, kBoxOwn);
    EXPECT_GT(own.right - own.left, 0);
    EXPECT_EQ(placed.left - own.left, 2000);
    EXPECT_EQ(placed.top - own.top, 560);
    EXPECT_EQ(symbol_query(0, label), 1);
    EXPECT_EQ(symbol_query(8, label), 0) << "not on a chord track";
    // A copy goes to the position under its box's left edge moved by the drag.
    hit.layoutX = 0;
    ASSERT_EQ(symbol_command(4, label, &hit), label);
    int copies = 0;
    for (EventNode* n = get_edit_list(slot)->next; n != nullptr && n->next != nullptr; n = n->next)
        if (n->status == kChordEventStatus)
            ++copies;
    EXPECT_EQ(copies, 2);
}

TEST_F(BarKeySigns, BracketsNumbersNamesAndLabelsAreTheirPictures)
{
    add_track(0, "Flute");
    const int16_t slot = load_part_for_edit(part_with_notes(0, 0, 1536, "Riff", {{0, 60}}));
    ASSERT_GE(slot, 0);
    for (const int zoom : {100, 200}) {
        SCOPED_TRACE(zoom);
        StaffMetrics scaled{};
        fill_metrics_copy(&scaled, int16_t(zoom));
        StaffMetrics* metrics = zoom == 100 ? &defaultStaffMetrics : &scaled;
        select_staff_metrics(metrics);
        window_.zoomPercent = int16_t(zoom);
        const int16_t step = int16_t(48 * zoom / 100);
        auto at = [&](int x) { return int16_t(x * zoom / 100); };
        StaffRecord* s = staff(at(50), step, metrics);
        s->track = slot;
        currentStaff = s;
        measure_bracket_digit();
        auto* name = static_cast<StaffNameSymbol*>(add(s, kStaffNameKey, 0));
        name->x = at(16);
        name->y = at(600);
        // Three eighths with stems up (above), three with stems down, a bracket with lines below.
        auto triplet = [&](int32_t from, int x, std::initializer_list<int16_t> steps, bool up, bool rest) {
            auto* t = static_cast<TupletSymbol*>(add(s, kAutomaticTripletKey, from));
            t->length = 384;
            t->number = 3;
            int i = 0;
            for (const int16_t step : steps) {
                if (rest && i == 2)
                    column(s, from + 128 * i, at(x + 400 * i), {}, up);
                else
                    column(s, from + 128 * i, at(x + 400 * i), {step}, up);
                ++i;
            }
            return t;
        };
        triplet(0, 1000, {6, 5, 4}, true, false);
        triplet(384, 2400, {2, 1, 0}, false, true);
        TupletSymbol* text = triplet(768, 3800, {5, 5, 5}, true, true);
        std::memcpy(text->text, "3:2", 3);
        auto* number = static_cast<BarNumberSymbol*>(add(s, kSymBarNumber | kKeyAutomatic, 1536));
        number->number = 5;
        number->x = at(5200);
        for (int16_t root : {0, 7}) {
            EventNode* e = new_event_node();
            ASSERT_NE(e, nullptr);
            e->status = kChordEventStatus;
            e->position = root == 0 ? 0 : 1152;
            e->data1 = uint8_t(root == 0 ? 3 : 25);
            e->data2 = uint8_t(48 + root);
            auto* label = static_cast<LinkedSymbol*>(add(s, uint16_t(kSymChordLabel | kKeyLinked), e->position));
            label->event = e;
            events_.push_back(e);
        }
        window_.rightTick = 1536;
        s->endPosition = 1536;
        s->width = at(6000);
        expect_picture(picture(at(400), at(140)), "brackets_labels_zoom_" + std::to_string(zoom) + ".png");
        clear_staves();
        for (EventNode* e : events_)
            free_event_node(e);
        events_.clear();
        select_staff_metrics(nullptr);
        window_.zoomPercent = 100;
    }
}

}  // namespace
}  // namespace arrtest

namespace arrtest {
namespace {

// A score window that opens measures the bracket style's digit.
class BracketDigitOnOpen : public PartEditorTest {
protected:
    void SetUp() override
    {
        PartEditorTest::SetUp();
        init_symbol_pools();
        ASSERT_TRUE(pg::font_add_file(LUMISEL_BIN_DIR "/Lumora.otf"));
        ASSERT_EQ(load_score_glyphs(), 1);
        normalise_glyph_table();
    }
    void TearDown() override
    {
        while (document_windows != nullptr)
            if (close_document_window(document_windows, kScoreCloseDrop) == 0)
                break;
        free_glyph_table();
        currentScoreWindow = nullptr;
        PartEditorTest::TearDown();
    }
};

TEST_F(BracketDigitOnOpen, TheDigitIsMeasuredWhenAScoreWindowOpens)
{
    add_track(0, "Keys");
    const int16_t slot = load_part_for_edit(part_with_notes(0, 0, 1536, "Riff", {{0, 60}}));
    ASSERT_GE(slot, 0);
    bracketDigitHalfHeight = 0;
    int16_t args[16] = {};
    args[0] = slot;
    for (int i = 1; i < 11; ++i)
        args[i] = -1;
    args[12] = int16_t(1u << slot);
    ChildWindow* w = create_child_window(score_window_handler, 0xAF, kScoreEditorKind, args, ChildWindow::kDocument);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(plat::win::pump_until_idle());
    EXPECT_LT(bracketDigitHalfHeight, 0);
}

}  // namespace
}  // namespace arrtest
