// The pool window's model: column positions and hits, the rows in display order with their
// selection, time formats, shortened texts, pane rectangles and range-bar marks.

#include "audio/tests/audio_fixture.h"

#include <string>
#include <vector>

#include "audio/pool/audio_pool.h"
#include "audio/windows/pool_window_model.h"
#include "shell/devices/device_registry.h"

namespace {

// Checks the arithmetic behind the pool window, from column positions and click codes to row
// order, scrolling and range marks, by calling the model functions directly on a record filled in
// by hand. The fixture sets the row height and flags before it builds the column table, because
// the column positions depend on the height. Tests that need entries add files to the shared test
// pool and walk it through the record; the text, pane and range-bar tests need no record at all.
// Drawing and mouse state come in only as callbacks, so no real window is opened.
class PoolWindowModel : public AudioTest {
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        window.device = device;
        window.row_height = 14;
        window.flags = kPoolDefaultFlags;
        pool_pane_rects(ClassicRect{0, 0, 640, 340}, true, window.pane_rects);
        build_pool_column_table(&window, false);
    }
    PoolWindowRecord window{};
};

TEST(PoolColumns, PositionsGrowWithTheRowHeight)
{
    struct Case {
        int16_t height;
        bool japanese;
        int16_t f1, f7, s3, s5, s8;
    };
    // Positions grow in a straight line between the heights 14 and 25. For height 20 the first
    // file column is 124 + 76 * 6 / 11 = 124 + 41 = 165, with the fraction dropped.
    const Case cases[] = {
        {14, false, 124, 540, 100, 170, 350},
        {25, false, 200, 720, 210, 340, 680},
        {25, true, 200, 720, 210, 370, 770},
        {20, false, 165, 638, 160, 262, 530},   // d = 6: the quotients are truncated
        {9, false, 124, 540, 100, 170, 350},    // clamped to 14
        {30, true, 200, 720, 210, 370, 770},    // clamped to 25
    };
    for (const Case& c : cases) {
        const PoolColumnPositions p = pool_column_positions(c.height, c.japanese);
        SCOPED_TRACE(testing::Message() << "height " << c.height << (c.japanese ? " japanese" : ""));
        EXPECT_EQ(p.file[1], c.f1);
        EXPECT_EQ(p.file[7], c.f7);
        EXPECT_EQ(p.segment[3], c.s3);
        // Segment columns 3 and 4 share one position, so column 3 has no width.
        EXPECT_EQ(p.segment[4], c.s3);
        EXPECT_EQ(p.segment[5], c.s5);
        EXPECT_EQ(p.segment[8], c.s8);
    }
}

TEST_F(PoolWindowModel, ColumnTableKeepsTheBitDepthColumnBetweenChannelsAndOverview)
{
    const std::vector<int16_t> files(window.columns, window.columns + 10);
    // The starts lie 2 pixels right of the computed positions, as 124 becomes 126. The ninth
    // value, 230, belongs between 186 and 316 on screen, so the array is not in ascending order
    // and a hit test cannot just take the last start below x.
    EXPECT_EQ(files, (std::vector<int16_t>{2, 18, 126, 186, 316, 352, 442, 542, 230, 623}));
    const std::vector<int16_t> segments(window.columns + 10, window.columns + 20);
    EXPECT_EQ(segments, (std::vector<int16_t>{4, 28, 38, 102, 102, 172, 242, 312, 352, 623}));
}

// Plain functions, because the probe takes its mouse questions as calls to make when needed and
// not as values.
bool yes() { return true; }
bool no() { return false; }

TEST_F(PoolWindowModel, ClickCodesByRowColumnAndMouse)
{
    AudioSegment* s = file_with_segment(1000);
    AudioFileRecord* f = s->file;
    enum Mouse { Plain, Ctrl, Drag, Double, Held };
    struct Case {
        bool segment;
        int16_t x;
        Mouse mouse;
        int16_t detailed_code;
        int16_t plain_code;   // detailed columns off
    };
    // The x values are read against the column table. For a segment, 150 falls between 102 and 172
    // and 200 between 172 and 242. With details off the range bar covers everything from 102 on,
    // so all five positions from 150 to 400 give the same code.
    const Case cases[] = {
        {false, 10, Plain, 31457, 31457},
        {false, 50, Plain, 2057, 2057},
        {false, 50, Ctrl, 31452, 31452},
        {false, 50, Drag, 2068, 2068},
        {false, 50, Double, 31453, 31453},
        {false, 150, Plain, 31456, 31456},
        {false, 250, Drag, 2057, 2057},      // channels column, between F2 and F4
        {false, 320, Plain, 31487, 31487},
        {false, 400, Drag, 2068, 2057},      // size: a column of the detailed set only
        {false, 400, Plain, 2057, 2057},
        {false, 600, Drag, 2057, 2057},      // right of F7: the bit-depth column's span
        {false, 316, Plain, 2057, 2057},     // on a column start: no column
        {true, 10, Plain, 2126, 2126},
        {true, 30, Drag, 2057, 2057},
        {true, 50, Drag, 2068, 2068},
        {true, 50, Double, 31458, 31458},
        {true, 50, Held, 2068, 2068},
        {true, 50, Plain, 2057, 2057},
        {true, 150, Plain, 31455, 31481},
        {true, 200, Plain, 31454, 31481},
        {true, 280, Plain, 2057, 31481},
        {true, 330, Plain, 2057, 31481},
        {true, 400, Plain, 31481, 31481},
    };
    for (const Case& c : cases) {
        PoolClickProbe probe{c.mouse == Ctrl, c.mouse == Double ? yes : no, c.mouse == Drag ? yes : no, c.mouse == Held ? yes : no};
        const void* entry = c.segment ? static_cast<void*>(s) : static_cast<void*>(f);
        SCOPED_TRACE(testing::Message() << (c.segment ? "segment" : "file") << " x " << c.x << " mouse " << c.mouse);
        // The flag is set and then cleared outright, so each case tests both layouts whatever the
        // previous one left behind.
        window.flags |= kPoolDetailed;
        EXPECT_EQ(pool_click_code(&window, entry, c.x, probe), c.detailed_code);
        window.flags &= static_cast<uint16_t>(~kPoolDetailed);
        EXPECT_EQ(pool_click_code(&window, entry, c.x, probe), c.plain_code);
    }
    EXPECT_EQ(pool_click_code(&window, nullptr, 50, PoolClickProbe{}), 2059) << "no entry under the mouse";
}

TEST_F(PoolWindowModel, TheMouseIsAskedOnlyAsFarAsTheCodeNeeds)
{
    static std::string asked;
    asked.clear();
    AudioSegment* s = file_with_segment(1000);
    // Each lambda notes its name and then, through the comma operator, returns its answer, so the
    // string shows which questions were asked and in what order.
    const PoolClickProbe probe{false, [] { return asked += "double ", false; }, [] { return asked += "drag ", false; },
                               [] { return asked += "held ", true; }};
    EXPECT_EQ(pool_click_code(&window, s, 50, probe), 2068);
    EXPECT_EQ(asked, "drag double held ");
    asked.clear();
    // The held question is a null pointer here, so asking it would crash instead of passing
    // unnoticed.
    EXPECT_EQ(pool_click_code(&window, s->file, 50, PoolClickProbe{true, probe.double_click, probe.drag_started, nullptr}), 31452);
    EXPECT_EQ(asked, "") << "Ctrl decides before any drag test";
    // This column has one code for every kind of click, so there is nothing to ask the mouse.
    EXPECT_EQ(pool_click_code(&window, s->file, 10, probe), 31457);
    EXPECT_EQ(asked, "");
}

TEST_F(PoolWindowModel, RowsListTheSegmentsOfExpandedFilesOnly)
{
    AudioSegment* a1 = file_with_segment(1000, "A");
    AudioSegment* a2 = add_audio_segment(a1->file);
    AudioSegment* b1 = file_with_segment(1000, "B");
    AudioSegment* c1 = file_with_segment(1000, "C");
    AudioFileRecord* a = a1->file;
    AudioFileRecord* b = b1->file;
    AudioFileRecord* c = c1->file;
    a->flags |= kFileListed;
    // Only A is expanded, so its two segments get rows while B and C show the file alone. B is
    // therefore row 3, counted from 0.
    const std::vector<void*> rows = {a, a1, a2, b, c};
    std::vector<void*> walked;
    for (void* e = pool_first_entry(&window); e != nullptr; e = pool_next_entry(&window, e)) walked.push_back(e);
    EXPECT_EQ(walked, rows);
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(pool_previous_entry(&window, rows[i]), rows[i - 1]);
    EXPECT_EQ(pool_previous_entry(&window, a), nullptr);
    EXPECT_EQ(pool_entry_row(&window, b), 3);
    EXPECT_EQ(pool_entry_row(&window, b1), -1) << "a collapsed file's segment has no row";

    // A removed segment leaves the rows.
    mark_entry_removed(a2);
    EXPECT_EQ(pool_next_entry(&window, a1), b);
    pool_recount_rows(&window);
    EXPECT_EQ(window.row_count, 4);

    // Selection: a collapsed file's segment counts, but is never first or last in the list.
    b1->flags |= kEntrySelected;
    a1->flags |= kEntrySelected;
    c->flags |= kEntrySelected;
    // b1 was selected too but has no row, so the search in display order does not meet it.
    EXPECT_EQ(pool_first_selected(&window), a1);
    EXPECT_EQ(pool_last_selected(&window), c);
    // The second argument picks what is counted: 0 takes all three, 1 only the file c, 2 only the
    // segments a1 and b1.
    EXPECT_EQ(pool_count_selected(&window, 0), 3);
    EXPECT_EQ(pool_count_selected(&window, 1), 1);
    EXPECT_EQ(pool_count_selected(&window, 2), 2);

    EXPECT_EQ(pool_select_all(&window), 6) << "three files and their three visible segments";
    static std::vector<void*> redrawn;
    redrawn.clear();
    // The callback runs for all six entries, including segments without a row, while the return
    // value is 3. The result is therefore not the number of entries deselected.
    EXPECT_EQ(pool_deselect_all(&window, [](PoolWindowRecord*, void* e) { redrawn.push_back(e); }), 3);
    EXPECT_EQ(redrawn.size(), 6u);
    EXPECT_EQ(pool_count_selected(&window, 0), 0);
    EXPECT_EQ(pool_first_selected(&window), nullptr);
}

TEST_F(PoolWindowModel, ExpandingOneFileOrAll)
{
    AudioFileRecord* a = file_with_segment(1000, "A")->file;
    AudioFileRecord* b = file_with_segment(1000, "B")->file;
    pool_expand_file(&window, a, false);
    EXPECT_NE(a->flags & kFileListed, 0);
    EXPECT_EQ(b->flags & kFileListed, 0);
    pool_expand_file(&window, a, true);
    EXPECT_EQ((a->flags | b->flags) & kFileListed, 0) << "an expanded file collapses all";
    // A segment passed in stands for its file. The last argument makes the call act on all files,
    // and the state of the given one decides the direction.
    pool_expand_file(&window, a->first_segment, true);
    EXPECT_NE(a->flags & b->flags & kFileListed, 0) << "a collapsed one expands all";
}

TEST_F(PoolWindowModel, ScrollingToAnEntryOutsideTheView)
{
    // The files stay collapsed, so each takes one row and the rows run from 0 to 29.
    for (int i = 0; i < 30; ++i) file_with_segment(1000, ("F" + std::to_string(i)).c_str());
    window.pane_rects[1] = ClassicRect{0, 48, 600, 188};   // ten rows of 14
    window.first_row = 40;
    pool_recount_rows(&window);
    EXPECT_EQ(window.visible_rows, 10);
    EXPECT_EQ(window.first_row, 29) << "clamped to the last row";
    window.first_row = 10;
    std::vector<void*> rows;
    for (void* e = pool_first_entry(&window); e != nullptr; e = pool_next_entry(&window, e)) rows.push_back(e);
    EXPECT_EQ(pool_row_to_show(&window, rows[12]), -1) << "already shown";
    // Rows 10 to 19 are in view. Row 25 gets first row 25 - 10 + 2 = 17, which shows rows 17 to 26
    // and leaves one row below it.
    EXPECT_EQ(pool_row_to_show(&window, rows[25]), 17) << "below: shown near the bottom";
    EXPECT_EQ(pool_row_to_show(&window, rows[3]), 3) << "above: shown at the top";
    EXPECT_EQ(pool_row_to_show(&window, rows[0]), 0);
}

TEST_F(PoolWindowModel, TimeFormatsSitInTheTopBits)
{
    window.flags = kPoolDefaultFlags | kPoolRebuild;
    EXPECT_EQ(pool_time_format(&window), 0);
    // Starts from format 0 and goes once round and one step further, so the wrap from 2 back to 0
    // is covered.
    const int16_t cycle[] = {1, 2, 0, 1};
    for (int16_t expected : cycle) {
        pool_cycle_time_format(&window);
        EXPECT_EQ(pool_time_format(&window), expected);
        EXPECT_EQ(window.flags & 0x3FFF, kPoolDefaultFlags | kPoolRebuild) << "other flags kept";
    }
    pool_set_time_format(&window, 2);
    EXPECT_EQ(window.flags & 0xC000, kPoolTimeBars);
    window.flags |= kPoolTimeSmpte;   // both bits: a negative word above -0x4000
    EXPECT_EQ(pool_time_format(&window), 0);
}

TEST(PoolTexts, LongNamesAndFormatsAreCut)
{
    struct Case {
        std::string text;
        std::string name;
        std::string format;
    };
    // A name may have 24 characters; a longer one keeps 18 and gets three dots. A format text may
    // have 8 and keeps 6, so nine characters are replaced by a text that is also nine long.
    const Case cases[] = {
        {"abcdefghijklmnopqrstuvwx", "abcdefghijklmnopqrstuvwx", "abcdef..."},
        {"abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqr...", "abcdef..."},
        {"PCM 16", "PCM 16", "PCM 16"},
        {"12345678", "12345678", "12345678"},
        {"123456789", "123456789", "123456..."},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        char out[40];
        pool_display_name(c.text.c_str(), out);
        EXPECT_EQ(out, c.name);
        pool_format_text(c.text.c_str(), out);
        EXPECT_EQ(out, c.format);
    }
}

TEST(PoolPanes, TheHeaderPushesListAndScrollBarDown)
{
    ClassicRect r[kPoolPaneCount];
    pool_pane_rects(ClassicRect{0, 0, 640, 340}, true, r);
    EXPECT_EQ(r[0], (ClassicRect{0, 0, 640, 17}));
    // The list reaches one pixel past the window on the left and at the bottom. Its top and the
    // scroll bar's top include the header's 28 pixels, so without a header 48 becomes 20 and 46
    // becomes 18.
    EXPECT_EQ(r[1], (ClassicRect{-1, 48, 622, 341}));
    EXPECT_EQ(r[2], r[1]);
    EXPECT_EQ(r[3], (ClassicRect{622, 46, 639, 324}));
    EXPECT_EQ(r[4], (ClassicRect{0, 18, 640, 46}));
    pool_pane_rects(ClassicRect{0, 0, 640, 340}, false, r);
    EXPECT_EQ(r[1].top, 20);
    EXPECT_EQ(r[3].top, 18);
    EXPECT_EQ(r[4].top, r[4].bottom) << "no header: an empty pane";
}

TEST(PoolRangeBar, MarksByPixelsPerFrameOrFramesPerPixel)
{
    const ClassicRect cell{100, 20, 400, 34};
    PoolRangeMarks m{};
    // Bar 100..192: 90 inner pixels. A file of 30 frames: 3 pixels a frame.
    ASSERT_EQ(pool_range_marks(cell, 200, 30, 10, 20, &m), 1);
    EXPECT_EQ(m.bar, (ClassicRect{100, 21, 192, 33}));
    EXPECT_EQ(m.start_x, 130);
    // The end mark is measured back from the bar's right edge: 30 - 20 = 10 frames at 3 pixels
    // each, giving 162.
    EXPECT_EQ(m.end_x, 192 - 30);
    // A file of 9000 frames: 100 frames a pixel.
    ASSERT_EQ(pool_range_marks(cell, 200, 9000, 450, 8999, &m), 1);
    // 450 frames at 100 a pixel are 4.5 pixels, cut to 4. The single frame left after 8999 is less
    // than a pixel, so the end mark sits on the right edge.
    EXPECT_EQ(m.start_x, 104);
    EXPECT_EQ(m.end_x, 192);
    // The bar stops 8 pixels before the given right limit, so a limit of 110 leaves only 100 to
    // 102.
    EXPECT_EQ(pool_range_marks(cell, 110, 9000, 0, 10, &m), 0) << "narrower than 3 pixels";
    EXPECT_EQ(pool_range_marks(cell, 200, 0, 0, 10, &m), 0) << "an empty file";
    EXPECT_EQ(pool_range_marks(cell, 200, 9000, 10, 10, &m), 0) << "an empty segment";
}

} // namespace
