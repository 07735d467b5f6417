// The page header symbol through its descriptor: its box in the three modes and the box it
// keeps, the lines it lays out (texts 1 to 3 centred, 4 to 6 flush right, the name alone
// without a block), its outline, its answers, the settings dialog it opens, and its drawing
// against approved pictures at 100 and 200 %. LUMISEL_WRITE_GOLDEN=1 writes the pictures anew.

#include <cstdlib>
#include <cstring>
#include <tuple>
#include <string>
#include "editors/arrangement_window.h"
#include "editors/tests/part_editor_fixture.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/surface.h"
#include "platform/win/tests/fixture.h"
#include "platform/win/win.h"
#include "score/page_header.h"
#include "score/score_settings.h"
#include "score/score_window.h"
#include "score/staff_chain.h"
#include "score/staff_lists.h"
#include "score/staff_metrics.h"
#include "score/staff_record.h"
#include "score/symbol_operations.h"
#include "score/tests/scripted_dialogs.h"
#include "shell/drawing/bitmaps.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/fonts.h"
#include "song/model/arrangements.h"
#include "song/model/event_block.h"

namespace arrtest {
namespace {

namespace pg = plat::gfx;

using scoredialogs::middle;
using scoredialogs::Script;

constexpr int16_t kPageWidthPx = 360;
constexpr int16_t kHeaderStaffTopPx = 40;

class PageHeader : public PartEditorTest {
protected:
    void SetUp() override
    {
        PartEditorTest::SetUp();
        // a table of the first four fonts of its own, as the score's start-up makes it: a
        // table an earlier test left may hold other faces under the same numbers
        keptFontTable_ = font_table;
        font_table = FontTable{};
        init_font_table(4);
        keptMetrics_ = defaultStaffMetrics;
        init_symbol_pools();
        ASSERT_EQ(create_symbol_pools(), 1);
        window_ = ScoreWindow{};
        window_.zoomPercent = 100;
        window_.scaleX[0] = window_.scaleX[1] = window_.scaleY[0] = window_.scaleY[1] = ScaleFactor{1, 16};
        set_page(100);
        currentScoreWindow = &window_;
        staff_ = new_staff(nullptr);
        ASSERT_NE(staff_, nullptr);
        window_.firstStaff = staff_;
        staff_->position = 0;
        staff_->endPosition = 1536 * 4;
        staff_->lineSpacing = 48;
        staff_->xOrigin = 8;
        staff_->yOrigin = kHeaderStaffTopPx;
        staff_->width = 16 * 300;
        staff_->settings = &settings_;
        staff_->metrics = &defaultStaffMetrics;
        currentStaff = staff_;
        header_ = static_cast<PageHeaderSymbol*>(insert_new_symbol(kSymPageHeader | kKeyAutomatic, 0, staff_, true));
        ASSERT_NE(header_, nullptr);
        std::strcpy(arrangement_file_name(0), "Nocturne");
        // texts are measured in the staff's units on a device: a small bitmap
        device_ = create_bitmap_for_rect(ClassicRect{0, 0, 16, 16}, false);
        begin_bitmap_drawing(device_);
        select_staff_context(staff_);
        scoredialogs::install();
    }
    void TearDown() override
    {
        scoredialogs::remove();
        release_staff_context();
        end_bitmap_drawing();
        delete_gdi_object(device_);
        free_staff_chain();
        free_metrics_copies(&window_);
        free_symbol_pools();
        currentScoreWindow = nullptr;
        currentStaff = nullptr;
        select_staff_metrics(nullptr);
        defaultStaffMetrics = keptMetrics_;
        free_font_table();
        font_table = keptFontTable_;
        PartEditorTest::TearDown();
    }

    void set_page(int zoom)
    {
        const int16_t w = int16_t(16 * kPageWidthPx * zoom / 100);
        window_.pageRect = ClassicRect{int16_t(16 * 10), int16_t(16 * 6), int16_t(16 * 10 + w), int16_t(16 * 900)};
        window_.zoomPercent = int16_t(zoom);
    }
    // The arrangement's block, the texts given (empty ones stay empty).
    static ScoreSettingsBlock* give_block(std::initializer_list<const char*> texts)
    {
        EventBlock* b = alloc_event_blocks(kPurposeScoreSettings);
        EXPECT_NE(b, &dummy_block);
        auto* block = score_settings_of(b->payload);
        score_settings_defaults(block);
        char* fields[] = {block->text1, block->text2, block->text3, block->text4, block->text5, block->text6};
        const size_t sizes[] = {31, 31, 31, 31, 31, 25};
        int i = 0;
        for (const char* t : texts) {
            std::strncpy(fields[i], t, sizes[i] - 1);
            ++i;
        }
        set_score_block(0, b->payload);
        return block;
    }
    ClassicRect measure(int16_t mode)
    {
        ClassicRect r{};
        EXPECT_EQ(pageHeaderDescriptor.measure(&r, header_, mode), 2);
        return r;
    }
    // A command as the mouse tools give it: the test's measuring device goes while it runs
    // (a dialog takes the drawing target), and comes back afterwards.
    ScoreSymbol* command(int16_t code)
    {
        release_staff_context();
        end_bitmap_drawing();
        ScoreSymbol* answer = pageHeaderDescriptor.command(code, header_, nullptr);
        begin_bitmap_drawing(device_);
        select_staff_context(staff_);
        return answer;
    }
    static ClassicRect text_box(const TextStyle& style, const char* text)
    {
        ClassicRect m{};
        measure_styled_text(style, text, &m);
        return m;
    }
    // The header drawn at its place into a white bitmap, in the staff's context.
    pg::GdiId picture(int16_t width, int16_t height)
    {
        const pg::GdiId bitmap = create_bitmap_for_rect(ClassicRect{0, 0, width, height}, false);
        EXPECT_TRUE(bitmap);
        release_staff_context();
        begin_bitmap_drawing(bitmap);
        select_brush(kBrushWhite);
        fill_rect(ClassicRect{0, 0, width, height});
        release_brush();
        set_textcolor(0x000000, 0xFFFFFF);
        select_staff_context(staff_);
        const pg::BkMode mode = pg::set_bk_mode(draw_device(), pg::BkMode::Transparent);
        ClassicRect r{};
        if (symbol_draw_box(&r, header_) != 0)
            draw_symbol(&r, header_);
        pg::set_bk_mode(draw_device(), mode);
        release_staff_context();
        end_bitmap_drawing();
        select_staff_context(staff_);
        return bitmap;
    }
    // The columns of the bitmap with ink in a band of rows: first and last, -1 for none.
    static std::pair<int, int> ink_columns(pg::GdiId bitmap, int top, int bottom)
    {
        const pg::Surface& s = *pg::bitmap_surface(bitmap);
        int first = -1, last = -1;
        for (int y = std::max(0, top); y < std::min<int>(s.height(), bottom); ++y)
            for (int x = 0; x < s.width(); ++x)
                if (s.rgb(x, y) != 0xFFFFFF) {
                    first = first < 0 ? x : std::min(first, x);
                    last = std::max(last, x);
                }
        return {first, last};
    }

    ScoreWindow window_{};
    TrackSettings settings_{};
    StaffRecord* staff_ = nullptr;
    PageHeaderSymbol* header_ = nullptr;
    pg::GdiId device_{};
    StaffMetrics keptMetrics_{};
    FontTable keptFontTable_{};
};

TEST_F(PageHeader, TheBoxIsTheTextsHeightOverThePageWidthAndStandsBelowThePageTop)
{
    const TextStyle a = default_header_style();
    const ClassicRect name = text_box(a, "Nocturne");
    const int16_t pageWidth = int16_t(window_.pageRect.right - window_.pageRect.left);
    const ClassicRect own = measure(kBoxOwn);
    EXPECT_EQ(own, (ClassicRect{0, 0, pageWidth, int16_t(name.bottom - name.top)})) << "no block: the name";
    EXPECT_NE(header_->flags & kSymbol8000, 0);
    EXPECT_EQ(header_->box, own);
    const ClassicRect placed = measure(kBoxPlaced);
    const int16_t dx = int16_t(window_.pageRect.left - 16 * staff_->xOrigin);
    const int16_t dy = int16_t(window_.pageRect.top + kHeaderTopGap - 16 * staff_->yOrigin);
    EXPECT_EQ(placed, (ClassicRect{dx, dy, int16_t(dx + pageWidth), int16_t(dy + own.bottom)}));
    EXPECT_EQ(measure(2), (ClassicRect{})) << "the vertical layout: the header widens nothing";

    // The kept box stands until it is dropped.
    ScoreSettingsBlock* b = give_block({"Title", "Second", "", "Fourth"});
    EXPECT_EQ(measure(kBoxOwn), own);
    header_->flags = uint16_t(header_->flags & ~kSymbol8000);
    const int16_t lines = int16_t(text_box(header_style(*b, 0), "Title").bottom - text_box(header_style(*b, 0), "Title").top +
                                  text_box(header_style(*b, 1), "Second").bottom - text_box(header_style(*b, 1), "Second").top +
                                  text_box(header_style(*b, 2), "Fourth").bottom - text_box(header_style(*b, 2), "Fourth").top);
    EXPECT_EQ(measure(kBoxOwn).bottom, lines);

    // A block without texts: the least height.
    give_block({});
    header_->flags = uint16_t(header_->flags & ~kSymbol8000);
    EXPECT_EQ(measure(kBoxOwn), (ClassicRect{0, 0, pageWidth, kHeaderEmptyHeight}));
}

TEST_F(PageHeader, LinesAreCentredUnderTheTitleAndFlushRightBelow)
{
    const ClassicRect box{100, 50, 4100, 1000};
    HeaderLine lines[kHeaderTexts];
    ClassicRect at[kHeaderTexts];
    // Only text 5: one line, flush right.
    give_block({"", "", "", "", "Words: Anon."});
    ASSERT_EQ(current_header_lines(lines), 1);
    layout_header_lines(box, lines, 1, at);
    EXPECT_EQ(at[0].right, box.right);
    EXPECT_EQ(at[0].top, box.top);
    // No block: the name, centred.
    set_score_block(0, nullptr);
    ASSERT_EQ(current_header_lines(lines), 1);
    EXPECT_STREQ(lines[0].text, "Nocturne");
    layout_header_lines(box, lines, 1, at);
    EXPECT_LE(std::abs((at[0].left - box.left) - (box.right - at[0].right)), 1);
    // Six texts: three centred, three flush right, each line one unit below the last.
    const ScoreSettingsBlock* b = give_block({"Sonatina", "for Piano", "in G", "Op. 9", "Words: Anon.", "1999"});
    ASSERT_EQ(current_header_lines(lines), 6);
    layout_header_lines(box, lines, 6, at);
    int16_t y = box.top;
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const ClassicRect m = text_box(header_style(*b, header_style_of_text(i + 1)), lines[i].text);
        EXPECT_EQ(at[i].top, y);
        EXPECT_EQ(at[i].bottom - at[i].top, m.bottom - m.top);
        EXPECT_EQ(at[i].right - at[i].left, m.right - m.left);
        if (i < 3) {
            EXPECT_LE(std::abs((at[i].left - box.left) - (box.right - at[i].right)), 1);
        } else {
            EXPECT_EQ(at[i].right, box.right);
        }
        y = int16_t(at[i].bottom + 1);
    }
    // The outline is the lines; without texts, the kept box at its place.
    ClassicRect out[kMaxOutlineRects]{};
    EXPECT_EQ(pageHeaderDescriptor.outline(&box, header_, out), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out[i], at[i]) << i;
    give_block({});
    header_->flags = uint16_t(header_->flags & ~kSymbol8000);
    EXPECT_EQ(pageHeaderDescriptor.outline(&box, header_, out), 1);
    EXPECT_EQ(out[0], measure(kBoxPlaced));
    for (int16_t code = 0; code < 12; ++code)
        EXPECT_EQ(pageHeaderDescriptor.query(code, header_), code == 0 || code == 2 || code == 3 ? 1 : 0) << code;
}

TEST_F(PageHeader, EditingTheTitlesDropsTheKeptBox)
{
    ScoreSettingsBlock* b = give_block({"Sonatina"});
    const ClassicRect before = measure(kBoxOwn);
    EXPECT_EQ(command(8), nullptr) << "only the settings";
    // Cancel: the box stays kept, the command still answers the symbol.
    scoredialogs::when_up = [](ChildWindow* w) {
        Script s;
        s.click(middle(w, 110));
        s.text("for Piano");
        s.click(middle(w, 2));
    };
    EXPECT_EQ(command(kCommandOpenSettings), header_);
    EXPECT_NE(header_->flags & kSymbol8000, 0);
    EXPECT_STREQ(b->text2, "");
    // OK: the new text is measured at the next measure.
    scoredialogs::when_up = [](ChildWindow* w) {
        Script s;
        s.click(middle(w, 110));
        s.text("for Piano");
        s.click(middle(w, 1));
    };
    EXPECT_EQ(command(kCommandOpenSettings), header_);
    EXPECT_STREQ(b->text2, "for Piano");
    EXPECT_EQ(header_->flags & kSymbol8000, 0) << "the kept box is dropped";
    const ClassicRect m = text_box(header_style(*b, 1), "for Piano");
    EXPECT_EQ(measure(kBoxOwn).bottom, before.bottom + (m.bottom - m.top));
}

TEST_F(PageHeader, TheHeaderIsItsPicture)
{
    give_block({"Sonatina", "for Piano", "in G", "Op. 9", "Words: Anon.", "1999"});
    for (const int zoom : {100, 200}) {
        SCOPED_TRACE(zoom);
        // the zoom's staff size scales the texts (a copy made here: the shared default
        // metrics are what the tests before left them)
        StaffMetrics scaled{};
        fill_metrics_copy(&scaled, int16_t(zoom));
        release_staff_context();
        staff_->metrics = &scaled;
        select_staff_context(staff_);
        set_page(zoom);
        header_->flags = uint16_t(header_->flags & ~kSymbol8000);
        const int16_t w = int16_t((kPageWidthPx + 20) * zoom / 100), h = int16_t(140 * zoom / 100);
        const pg::GdiId bitmap = picture(w, h);
        ASSERT_TRUE(bitmap);
        wintest::expect_golden_surface(*pg::bitmap_surface(bitmap), "page_header_zoom_" + std::to_string(zoom) + ".png");
        delete_gdi_object(bitmap);
        release_staff_context();
        staff_->metrics = &defaultStaffMetrics;
        select_staff_context(staff_);
    }
}

TEST_F(PageHeader, OneRightTextAndTheNameAloneStandWhereTheySay)
{
    const int left = window_.pageRect.left / 16, right = window_.pageRect.right / 16;
    // No block: the name's ink is centred on the page.
    pg::GdiId bitmap = picture(int16_t(right + 20), 80);
    auto [first, last] = ink_columns(bitmap, 0, 80);
    delete_gdi_object(bitmap);
    ASSERT_GE(first, 0);
    EXPECT_LE(std::abs((first - left) - (right - last)), 3);
    // Only text 5: its ink ends at the page's right edge.
    give_block({"", "", "", "", "Words: Anon."});
    header_->flags = uint16_t(header_->flags & ~kSymbol8000);
    bitmap = picture(int16_t(right + 20), 80);
    std::tie(first, last) = ink_columns(bitmap, 0, 80);
    delete_gdi_object(bitmap);
    ASSERT_GE(first, 0);
    EXPECT_GT(first, (left + right) / 2);
    EXPECT_LE(right - last, 3);
    EXPECT_GE(right - last, 0);
}

}  // namespace
}  // namespace arrtest
