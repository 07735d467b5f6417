// The time ruler and the position cursor: the grid level and labels each ruler chooses (read
// through a tick drawer, which sees the pass's context), the label texts of every format,
// ticks and labels drawn by pixels at several zoom steps, the cursor's not-XOR line, its
// visibility count and follow answers, a segment cache installed into the mapping, and a
// cursor in a ruler view of a document window under scripted mouse drags and while the song
// plays on the virtual clock.

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>
#include "platform/win/tests/fixture.h"
#include "shell/drawing/bitmaps.h"
#include "shell/windows/drag_tracking.h"
#include "shell/windows/pointer.h"
#include "shell/dialogs/scrollers.h"
#include "shell/dialogs/snap_grid.h"
#include "shell/start/startup.h"
#include "shell/start/system_services.h"
#include "shell/tests/drawing_fixture.h"
#include "shell/dialogs/time_ruler.h"
#include "song/time/bar_position.h"
#include "song/model/event_block.h"
#include "song/model/record_pool.h"
#include "song/model/records.h"

namespace rulertest {

using drawtest::DrawingTest;
namespace pg = plat::gfx;
namespace pw = plat::win;

struct MapEntry {
    int32_t position;  // ticks
    uint8_t kind;      // kMapTempo or kMapSignature
    int32_t value;     // bpm x 1000, or numerator x 256 + denominator
};

// Arrangement 0 current with a map of the entries; the time record at its defaults (24
// frames per second, 120 bpm: a tick lasts 2.5 time units, a second is 1920 units).
void build_map(std::initializer_list<MapEntry> entries)
{
    reset_song_time();
    master_track_switch = 1;
    current_arrangement = 0;
    // Fresh blocks; the chunks an earlier test of the program left go back first.
    free_block_manager();
    init_block_manager();
    ASSERT_EQ(create_tempo_map(0), 1);
    auto* place = reinterpret_cast<TempoMapRecord*>(arrangement_table.tempo_maps[0]);
    for (const MapEntry& e : entries) {
        EventNode node{};
        node.next = &node;  // any node but the tail sentinel
        node.position = e.position;
        node.status = e.kind;
        if (e.kind == kMapTempo)
            set_node_tempo(node, e.value);
        else
            node.value = int16_t(e.value);
        place = node_to_map_record(&node, place);
    }
    EventNode tail{};
    node_to_map_record(&tail, place);
}

void drop_map()
{
    arrangement_table.tempo_maps[0] = nullptr;
    current_arrangement = -1;
    free_song_memory();
    reset_song_time();
}

// A time text with zero-filled fields, as the real-time extension writes it.
int32_t padded_time_text(int32_t value, char* text)
{
    const int32_t time = value & 0x7FFFFFFF;
    const int32_t fps = song_time.frames_per_second;
    const int32_t frames = time / kSubframesPerFrame;
    const int32_t seconds = frames / fps;
    song_time.last_converted_time = time;
    song_time.frames = int16_t(frames % fps);
    song_time.subframes = int16_t(time % kSubframesPerFrame);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d:%02d", seconds / 3600 % 100, seconds / 60 % 60,
                  seconds % 60, int(song_time.frames));
    std::memcpy(text, buffer, 12);  // "hh:mm:ss:ff" and its terminator
    return time;
}

struct Tick {
    int16_t x;
    int16_t level;
    friend bool operator==(const Tick&, const Tick&) = default;
};
std::vector<Tick> g_ticks;
RulerContext g_seen;
void capture_tick(const RulerDescription*, RulerContext* context, int16_t x, int16_t level)
{
    g_ticks.push_back({x, level});
    g_seen = *context;
}

std::vector<int32_t> label_positions(const RulerContext& c)
{
    std::vector<int32_t> v;
    for (int i = 0; i < c.label_count; ++i)
        v.push_back(c.labels[i].position);
    return v;
}

std::string label_text(int16_t format, int32_t position, int16_t level, bool whole)
{
    char text[32];
    ruler_label_text(format, position, level, whole, text);
    return text;
}

class RulerTest : public DrawingTest {
protected:
    void SetUp() override
    {
        DrawingTest::SetUp();
        build_map({{0, kMapTempo, 120000}, {0, kMapSignature, 0x0404}, {3072, kMapSignature, 0x0304}});
        g_ticks.clear();
        g_seen = RulerContext{};
    }
    void TearDown() override
    {
        drop_map();
        DrawingTest::TearDown();
    }

    // A mapping over the area's columns through the song's own converters.
    void map_area(ScaleMapping& m, const ClassicRect& area, uint8_t mode, int16_t zoom, int32_t origin)
    {
        scale_mapping_init(&m, 0, &area, &area.right, mode, zoom);
        scale_mapping_set_converters(&m, default_ticks_to_time, default_time_to_ticks, &m.converters);
        scale_mapping_set_origin(&m, origin);
    }

    // The ticks of one pass, read through the capturing tick drawer.
    std::vector<Tick> pass(int16_t format, int16_t zoom, int32_t origin, ClassicRect area = {0, 0, 159, 23},
                           const ClassicRect* redraw = nullptr)
    {
        ScaleMapping m{};
        area_ = area;
        map_area(m, area_, format == 0 ? kLinearInTicks : kLinearInOffset, zoom, origin);
        RulerDescription d{format, &m, area_, capture_tick, 16, 0};
        g_ticks.clear();
        TempoWalker walker{};
        draw_time_ruler(&d, redraw, &walker);
        return g_ticks;
    }

    ClassicRect area_{};
};

TEST_F(RulerTest, ABarRulerAtOnePixelPerTickChoosesTheSixteenthOfABeatAndLabelsEachField)
{
    // 1488..1647 at a tick a pixel: the grid of 24 ticks, each line at its coarsest level.
    const std::vector<Tick> ticks = pass(0, 8, 1488);
    EXPECT_EQ(g_seen.level, 5);
    EXPECT_EQ(g_seen.levels[5].spacing, 24);
    EXPECT_EQ(g_seen.top_level, 0) << "the bar line at 1536 is in view";
    ASSERT_EQ(ticks.size(), 7u);
    const std::vector<Tick> want = {{0, 4}, {24, 5}, {48, 0}, {72, 5}, {96, 4}, {120, 5}, {144, 3}};
    EXPECT_EQ(ticks, want);
    // Labels at least 36 pixels apart; the bar is the first on the top level.
    EXPECT_EQ(label_positions(g_seen), (std::vector<int32_t>{1488, 1536, 1584, 1632}));
    EXPECT_EQ(g_seen.first_top_label, 1);
    EXPECT_EQ(label_text(0, 1488, 4, false), "336");
    EXPECT_EQ(label_text(0, 1536, 0, false), "2");
    EXPECT_EQ(label_text(0, 1920, 1, false), "2");
    EXPECT_EQ(label_text(0, 1632, 3, false), "96");
    EXPECT_EQ(label_text(0, 1632, 3, true), "2.1.96");
}

TEST_F(RulerTest, CrowdedBarLabelsPreferOddBarsButNotOverTheFirstBar)
{
    drop_map();
    build_map({{0, kMapTempo, 120000}, {0, kMapSignature, 0x0404}});
    // A pixel per bar from bar 2 on.
    pass(0, 23, 1536);
    EXPECT_EQ(g_seen.level, 0);
    ASSERT_GE(g_seen.label_count, 2);
    EXPECT_EQ(g_seen.labels[0].position, 2 * 1536) << "bar 3 replaces bar 2; bars 4 and 5 keep bar 3";
    EXPECT_EQ(g_seen.labels[0].replaced, 1);
    // Bar 40 is the first farther than 36 pixels from bar 3; odd bar 41 takes its place.
    EXPECT_EQ(g_seen.labels[1].position, 40 * 1536);

    pass(0, 23, 0);
    EXPECT_EQ(g_seen.labels[0].position, 0) << "bars 2 and 3 do not replace bar 1";
    EXPECT_EQ(g_seen.labels[0].replaced, 0);
    EXPECT_EQ(g_seen.labels[1].position, 38 * 1536);
}

TEST_F(RulerTest, TheBarGridRestartsAtEachSignature)
{
    // 2688..4596 at 12 ticks a pixel: 4/4 up to 3072, then 3/4; the grid of 192 ticks.
    const std::vector<Tick> ticks = pass(0, 13, 2688);
    EXPECT_EQ(g_seen.level, 2);
    std::vector<int16_t> bars;
    for (const Tick& t : ticks)
        if (t.level == 0)
            bars.push_back(t.x);
    // Bar 3 at 3072 and bar 4 a 3/4 bar later, at 4224 (not where a 4/4 bar would start).
    EXPECT_EQ(bars, (std::vector<int16_t>{32, 128}));
    EXPECT_EQ(g_seen.levels[0].spacing, 1152);
}

TEST_F(RulerTest, AFewSecondsOfSmpteShowSecondsWithLeadingZerosAndTheFirstTopLabelWhole)
{
    song_time.time_text = padded_time_text;
    // 48 pixels a second: the grid of whole seconds.
    pass(1, 14, 0);
    EXPECT_EQ(g_seen.level, 4);
    EXPECT_EQ(g_seen.top_level, 4);
    // 0 is the hour line; 1 s is the first on the top level, so the next is 72 pixels on.
    EXPECT_EQ(label_positions(g_seen), (std::vector<int32_t>{0, 1920, 5760}));
    EXPECT_EQ(g_seen.first_top_label, 1);
    EXPECT_EQ(label_text(1, 0, 0, false), "00h");
    EXPECT_EQ(label_text(1, 1920, 4, true), "00:00:01:00:0") << "the subframes' own blank goes too";
    EXPECT_EQ(label_text(1, 5760, 4, false), "03s");
    EXPECT_EQ(label_text(2, 5760, 4, false), "3s") << "other formats lose leading zeros";
}

TEST_F(RulerTest, EveryFormatLabelsItsFieldsWithTheirUnitLetters)
{
    struct Case {
        int16_t format;
        int32_t value;  // ticks for format 0, else time units
        int16_t level;
        const char* text;
    };
    const Case cases[] = {
        {1, 19200, 3, "10s"},      {1, 1960, 7, "40b"},      {2, 960, 5, "500ms"},    {2, 0, 0, "0h"},
        {3, 98720, 1, "1234f"},    {3, 98720, 5, ""},        {4, 10160, 4, "3'"},     {4, 10160, 5, "7f"},
        {4, 10160, 0, "3'"},       {5, 3000, 6, "2s"},       {5, 3000, 5, "5f"},      {5, 3000, 4, "2'"},
        {0, 4224, 0, "4"},         {0, 4608, 1, "2"},        {6, 0, 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(label_text(c.format, c.value, c.level, false), c.text) << c.format << " " << c.value;
}

TEST_F(RulerTest, TimeLevelTablesFollowTheFrameRateAndNoSpacingIsZero)
{
    RulerLevel levels[kRulerLevels];
    ASSERT_EQ(ruler_time_levels(1, 24, levels), 9);
    EXPECT_EQ(levels[0].spacing, 6912000);
    EXPECT_EQ(levels[5].spacing, 480);
    ASSERT_EQ(ruler_time_levels(1, 25, levels), 9);
    EXPECT_EQ(levels[5].spacing, 400);
    ASSERT_EQ(ruler_time_levels(2, 30, levels), 8);
    EXPECT_EQ(levels[5].spacing, 240);
    EXPECT_EQ(levels[7].spacing, 2);
    EXPECT_EQ(ruler_time_levels(3, 24, levels), 5);
    EXPECT_EQ(ruler_time_levels(4, 24, levels), 6);
    ASSERT_EQ(ruler_time_levels(5, 24, levels), 7);
    EXPECT_EQ(levels[6].spacing, 20);
    EXPECT_EQ(ruler_time_levels(0, 24, levels), 0);

    // 1/64: the finest bar levels would be 0 ticks; 99/1: a bar past 16 bits.
    TempoMapRecord signature{0, {64, 1, 0}, kMapSignature};
    ASSERT_EQ(ruler_bar_levels(&signature, levels), 7);
    EXPECT_EQ(levels[0].spacing, 24);
    EXPECT_EQ(levels[6].spacing, 1);
    signature.value[0] = 1;
    signature.value[1] = 99;
    ruler_bar_levels(&signature, levels);
    EXPECT_EQ(levels[0].spacing, 99 * 1536);
    EXPECT_EQ(ruler_bar_levels(nullptr, levels), 7);
    EXPECT_EQ(levels[0].spacing, 1536);
}

TEST_F(RulerTest, TheRedrawRectangleLimitsTheTicksButNotTheLabelsAndEmptyRulersDrawNothing)
{
    const ClassicRect redraw{40, 0, 100, 23};
    const std::vector<Tick> ticks = pass(0, 8, 1488, {0, 0, 159, 23}, &redraw);
    EXPECT_EQ(ticks, (std::vector<Tick>{{48, 0}, {72, 5}, {96, 4}}));
    EXPECT_EQ(g_seen.label_count, 4);

    EXPECT_TRUE(pass(0, 8, 0, {50, 0, 50, 23}).empty());
    EXPECT_TRUE(pass(6, 8, 0).empty());
    const ClassicRect outside{200, 0, 300, 23};
    EXPECT_TRUE(pass(0, 8, 0, {0, 0, 159, 23}, &outside).empty());

    // Labels stop at 50; every tick is still drawn.
    const std::vector<Tick> wide = pass(0, 20, 0, {0, 0, 3000, 23});
    EXPECT_EQ(g_seen.label_count, kRulerLabels);
    EXPECT_EQ(wide.size(), size_t(2 + (3000 * 384 - 3072) / 1152 + 1)) << "two 4/4 bars, then 3/4";
}

TEST_F(RulerTest, TicksRiseEightPixelsOrTheFullHeightAtATopLabelAndMayHang)
{
    ScaleMapping m{};
    const ClassicRect area{0, 0, 159, 23};
    map_area(m, area, kLinearInTicks, 20, 0);  // a quarter a pixel, a bar every 4
    select_pen(kPenBlack);
    RulerDescription d{0, &m, area, nullptr, 16, 0};
    draw_bar_ruler(&d, nullptr, nullptr);
    // Bar 5 (3/4 from bar 3) at x 14; bar 1 at 0.
    EXPECT_EQ(column(14, 0, 23), std::string(16, '.') + std::string(8, '#'));
    EXPECT_EQ(column(0, 0, 23), "." + std::string(23, '#')) << "bar 1: a label on the top level";
    EXPECT_NE(row(12, 2, 30).find('#'), std::string::npos) << "its text right of the line";

    pg::fill_rect(draw_device(), pg::Rect{0, 0, 160, 120}, pg::stock(pg::Stock::WhiteBrush));
    d.hanging = 1;
    draw_bar_ruler(&d, nullptr, nullptr);
    EXPECT_EQ(column(14, 0, 23), std::string(9, '#') + std::string(15, '.'));
}

TEST_F(RulerTest, RulersLookTheSameAtEveryZoomStep)
{
    select_pen(kPenBlack);
    struct Look {
        int16_t format;
        int16_t zoom;
        int32_t origin;
        uint8_t hanging;
    };
    // Bars at a tick, a 64th, a quarter and a bar a pixel, one hanging; then the five time
    // formats, each at a zoom that shows several of its labels.
    const Look bars[] = {{0, 8, 1488, 0}, {0, 14, 2304, 1}, {0, 20, 0, 0}, {0, 23, 1536, 0}};
    const Look times[] = {{1, 14, 0, 0}, {2, 11, 960, 0}, {3, 16, 0, 0}, {4, 19, 0, 0}, {5, 17, 0, 0}};
    const auto draw = [this](const Look* looks, int count, int16_t height) {
        pg::fill_rect(draw_device(), pg::Rect{0, 0, 160, 120}, pg::stock(pg::Stock::WhiteBrush));
        for (int i = 0; i < count; ++i) {
            const Look& l = looks[i];
            ClassicRect area{0, int16_t(i * height), 159, int16_t(i * height + height - 3)};
            ScaleMapping m{};
            map_area(m, area, l.format == 0 ? kLinearInTicks : kLinearInOffset, l.zoom, l.origin);
            RulerDescription d{l.format, &m, area, nullptr, 16, l.hanging};
            TempoWalker walker{};
            draw_time_ruler(&d, nullptr, &walker);
        }
    };
    draw(bars, 4, 30);
    expect_client_golden("bar_rulers.png");
    draw(times, 5, 24);
    expect_client_golden("time_rulers.png");
}

TEST_F(RulerTest, ASegmentCacheInstalledInTheMappingConvertsAlongTheMap)
{
    drop_map();
    build_map({{0, kMapTempo, 120000}, {0, kMapSignature, 0x0404}, {1536, kMapTempo, 60000}});
    ScaleMapping m{};
    const ClassicRect area{0, 0, 159, 23};
    scale_mapping_init(&m, 0, &area, &area.right, kLinearInOffset, 8);
    TempoSegmentCache cache;
    install_segment_cache(&cache, &m.converters, nullptr, 0, 0);
    EXPECT_EQ(m.converters.cache, &cache);
    // 2.5 units a tick up to 1536, then 5: one pixel per unit in mode 1.
    EXPECT_EQ(position_to_offset(&m, 1536), 3840);
    EXPECT_EQ(position_to_offset(&m, 1636), 4340);
    EXPECT_EQ(x_to_position(&m, 100), 40);
    EXPECT_EQ(offset_to_position(&m, 4340), 1636);
    // Released, the mapping converts through the real-time extension again (25 frames per
    // second), not through the song model's stand-ins (24).
    release_segment_cache(&cache);
    EXPECT_EQ(m.converters.cache, nullptr);
    EXPECT_EQ(position_to_offset(&m, 1536), ppq_to_smpte(1536));
    EXPECT_NE(ppq_to_smpte(1536), default_ticks_to_time(nullptr, 1536));
}

int g_converted = 0;
int32_t counted_ticks_to_time(void* context, int32_t ticks)
{
    ++g_converted;
    return default_ticks_to_time(context, ticks);
}
int32_t counted_time_to_ticks(void* context, int32_t time)
{
    ++g_converted;
    return default_time_to_ticks(context, time);
}

TEST_F(RulerTest, ATimeRulerPassConvertsThroughASegmentCacheOfItsOwn)
{
    ScaleMapping m{};
    area_ = {0, 0, 159, 23};
    map_area(m, area_, kLinearInOffset, 14, 0);
    scale_mapping_set_converters(&m, counted_ticks_to_time, counted_time_to_ticks, &m.converters);
    const RulerDescription d{1, &m, area_, capture_tick, 16, 0};
    g_converted = 0;
    g_ticks.clear();
    draw_time_ruler(&d, nullptr, nullptr);
    const std::vector<Tick> cached = g_ticks;
    EXPECT_FALSE(cached.empty());
    EXPECT_EQ(g_converted, 0) << "every conversion of the pass was the cache's";
    EXPECT_EQ(m.converters.position_to_offset, counted_ticks_to_time) << "the view's mapping is untouched";
    EXPECT_EQ(m.converters.cache, nullptr);
    // Without the tempo map the cache hands the conversions to the mapping's own converters,
    // which give the same grid over this map of one tempo.
    song_time.tempo_map_in_use = 0;
    g_ticks.clear();
    draw_time_ruler(&d, nullptr, nullptr);
    EXPECT_GT(g_converted, 0);
    EXPECT_EQ(g_ticks, cached);
}

// ---- Position cursor

class CursorTest : public DrawingTest {
protected:
    void SetUp() override
    {
        DrawingTest::SetUp();
        kept_follow_ = follow_song_switch;
        follow_song_switch = 1;
        cursor_visibility = 1;
        scale_mapping_init(&m_, 0, &frame_, &right_, kLinearInTicks, 8);
        cursor_ = PositionCursor{&m_, {20, 30, 139, 100}, uint8_t(kCursorVertical | kCursorFollowSong), kPenBlack, {},
                                 0, 0, nullptr};
    }
    void TearDown() override
    {
        follow_song_switch = kept_follow_;
        cursor_visibility = 1;
        DrawingTest::TearDown();
    }
    // The line's column from just above to just below the area.
    std::string line_at(int x) { return column(x, 29, 101); }
    static std::string drawn() { return ".." + std::string(69, '#') + ".."; }
    static std::string blank() { return std::string(73, '.'); }

    ClassicRect frame_{20, 30, 139, 100};
    int16_t right_ = 139;  // a span of 119 ticks at a tick a pixel
    ScaleMapping m_{};
    PositionCursor cursor_{};
    int16_t kept_follow_ = 0;
};

TEST_F(CursorTest, DrawingTwiceTakesTheLineOffAndMovingRedrawsItAtTheNewPosition)
{
    EXPECT_EQ(cursor_line_move(&cursor_, 50), -1);
    EXPECT_EQ(cursor_.offset, 50);
    EXPECT_EQ(line_at(70), drawn());
    EXPECT_EQ(cursor_line_move(&cursor_, 51), -1);
    EXPECT_EQ(line_at(70), blank());
    EXPECT_EQ(line_at(71), drawn());
    cursor_line_draw(&cursor_, nullptr);
    EXPECT_EQ(line_at(71), blank());
    cursor_line_draw(&cursor_, nullptr);

    // Within a clip only the clipped part of the line shows.
    cursor_line_draw(&cursor_, nullptr);
    const ClassicRect clip{0, 60, 159, 70};
    cursor_line_draw(&cursor_, &clip);
    EXPECT_EQ(column(71, 55, 75), std::string(5, '.') + std::string(11, '#') + std::string(5, '.'));
    cursor_line_draw(&cursor_, &clip);

    // At the area's left edge no line is drawn; beyond its right edge nothing at all.
    EXPECT_EQ(line_at(71), blank());
    cursor_line_draw(&cursor_, nullptr);
    EXPECT_EQ(cursor_line_move(&cursor_, 0), -1);
    EXPECT_EQ(line_at(20), blank());
    EXPECT_EQ(line_at(71), blank());
}

TEST_F(CursorTest, HidingTwiceAndShowingOnceLeavesCursorsInvisible)
{
    cursor_line_move(&cursor_, 40);
    cursor_line_hide(&cursor_);
    EXPECT_EQ(line_at(60), blank());
    cursor_line_hide(&cursor_);
    cursor_line_show(&cursor_);
    EXPECT_EQ(cursor_visibility, 0);
    EXPECT_EQ(line_at(60), blank());
    cursor_line_move(&cursor_, 45);  // moves while hidden draw nothing
    EXPECT_EQ(line_at(65), blank());
    cursor_line_show(&cursor_);
    EXPECT_EQ(line_at(65), drawn());
    // A count below 0 still hides: three hides need three shows.
    for (int i = 0; i < 3; ++i)
        cursor_line_hide(&cursor_);
    cursor_line_show(&cursor_);
    cursor_line_show(&cursor_);
    EXPECT_EQ(line_at(65), blank());
    cursor_line_show(&cursor_);
    EXPECT_EQ(line_at(65), drawn());
}

TEST_F(CursorTest, MarkersSitAtBothEndsOfAVerticalAndAHorizontalLine)
{
    const pg::GdiId marker = create_bitmap_for_rect({0, 0, 13, 7}, false);
    begin_bitmap_drawing(marker);
    fill_rect_black({0, 0, 12, 6});
    end_bitmap_drawing();
    cursor_.marker = marker;
    cursor_.flags = kCursorVertical | kCursorNearMarker | kCursorFarMarker;
    cursor_.area = {20, 40, 139, 90};
    cursor_.offset = 50;
    cursor_line_draw(&cursor_, nullptr);
    EXPECT_EQ(row(33, 60, 80), "....#############....") << "above the area: x - 6, top - 7";
    EXPECT_EQ(row(92, 60, 80), "....#############....") << "below it: x - 6, bottom";
    EXPECT_EQ(row(30, 60, 80), std::string(21, '.'));
    cursor_line_draw(&cursor_, nullptr);

    // Horizontal: the line across at top + offset, markers left and right of it.
    cursor_.flags = kCursorNearMarker | kCursorFarMarker;
    cursor_.offset = 20;
    cursor_line_draw(&cursor_, nullptr);
    EXPECT_EQ(row(60, 18, 140), std::string(2, '.') + std::string(121, '#')) << "the far marker from the right edge";
    EXPECT_EQ(row(52, 13, 26), std::string(13, '#') + ".") << "the near one at left - 7, y - 8";
    EXPECT_EQ(row(60, 139, 153), std::string(13, '#') + "..");
    delete_gdi_object(marker);
}

TEST_F(CursorTest, AFollowingCursorAsksForANewOriginWhenItLeavesTheVisibleRange)
{
    EXPECT_EQ(cursor_line_move(&cursor_, 100), -1);
    EXPECT_EQ(cursor_line_move(&cursor_, 130), 130) << "past the right edge: the line to the left edge";
    scale_mapping_set_origin(&m_, 130);
    EXPECT_EQ(cursor_line_move(&cursor_, 100), 0) << "before the origin by less than a span";
    scale_mapping_set_origin(&m_, 500);
    EXPECT_EQ(cursor_line_move(&cursor_, 600), -1);
    EXPECT_EQ(cursor_line_move(&cursor_, 300), 181) << "by more: the line lands at the right edge";
    // The same position after a scroll moves the line but asks for nothing.
    scale_mapping_set_origin(&m_, 200);
    EXPECT_EQ(cursor_line_move(&cursor_, 300), -1);
    EXPECT_EQ(cursor_.offset, 100);
    // Forward within the span, or backward to the origin: no change.
    EXPECT_EQ(cursor_line_move(&cursor_, 310), -1);
    EXPECT_EQ(cursor_line_move(&cursor_, 200), -1);

    // Without the flag, or with the follow switch off: never.
    cursor_.flags = kCursorVertical;
    EXPECT_EQ(cursor_line_move(&cursor_, 900), -1);
    cursor_.flags = kCursorVertical | kCursorFollowSong;
    follow_song_switch = 0;
    EXPECT_EQ(cursor_line_move(&cursor_, 1900), -1);
    follow_song_switch = 1;

    // The follow hook hands the new origin to the scroll request.
    static std::vector<int32_t> requests;
    requests.clear();
    cursor_.scroll_request = [](PositionCursor* c, int32_t origin) {
        requests.push_back(origin);
        scale_mapping_set_origin(c->mapping, origin);
    };
    scale_mapping_set_origin(&m_, 0);
    cursor_line_move(&cursor_, 10);
    EXPECT_EQ(cursor_line_follow(119, &cursor_), -1);
    EXPECT_EQ(cursor_line_follow(125, &cursor_), 125);
    EXPECT_EQ(cursor_line_follow(20, &cursor_), 0);
    EXPECT_EQ(requests, (std::vector<int32_t>{125, 0}));
}

// ---- A ruler view in a document window: scripted drags and the song playing

struct RulerView {
    ClassicRect ruler{0, 0, 198, 23};
    int16_t right = 198;
    ScaleMapping mapping{};
    PositionCursor cursor{};
    Scroller scroller{};
};
RulerView* g_view = nullptr;

// A view would do this in its mouse handler: the cursor to the mouse's position on the ruler.
void cursor_to_mouse(DragRecord* d)
{
    cursor_line_move(&g_view->cursor, x_to_position(&g_view->mapping, d->current[1]));
}

// A scroller step is a bar.
int32_t scroll_by_bars(Scroller* s)
{
    const int32_t before = scale_mapping_origin(&g_view->mapping);
    scale_mapping_set_origin(&g_view->mapping, s->position * 1536);
    return -(scale_mapping_origin(&g_view->mapping) - before) / 384;
}

void (*g_follow)(int32_t, void*) = nullptr;
void* g_follow_context = nullptr;
void keep_follow_hook(void (*hook)(int32_t, void*), void* context)
{
    g_follow = hook;
    g_follow_context = context;
}

class RulerViewTest : public shellstart::ProgramFolder {
protected:
    void SetUp() override
    {
        ProgramFolder::SetUp();
        ASSERT_EQ(load_language_module(), 1);
        ASSERT_TRUE(register_window_classes());
        update_screen_metrics(false);
        pw::CreateInfo info;
        info.class_name = kFrameClass;
        info.instance = program_instance;
        info.style = pw::Style::OverlappedWindow | pw::Style::Visible;
        ASSERT_TRUE(pw::create_window(info));
        window_ = create_child_window([](ChildWindow*, int16_t) -> int16_t { return 1; }, 0xAF, 1, nullptr,
                                      ChildWindow::kDocument);
        ASSERT_NE(window_, nullptr);
        pw::show_window(window_->window, pw::Show::ShowNormal);
        ASSERT_TRUE(pw::pump_until_idle());
        current_event_window = window_->window;
        set_draw_target(window_->window);
        cursor_visibility = 1;
        kept_follow_ = follow_song_switch;
        follow_song_switch = 1;

        g_view = &view_;
        scale_mapping_init(&view_.mapping, 0, &view_.ruler, &view_.right, kLinearInTicks, 20);  // a quarter a pixel
        view_.cursor = PositionCursor{&view_.mapping, {0, 0, 198, 99}, uint8_t(kCursorVertical | kCursorFollowSong),
                                      kPenBlack, {}, 0, 0, nullptr};
        Scroller& s = view_.scroller;
        s.rect[0] = 0;
        s.rect[1] = 100;
        s.rect[2] = 198;
        s.rect[3] = 116;
        s.flags = kScrollerHorizontal;
        s.maximum = 100;
        s.page = 1000;
        s.line_step = 1;
        s.page_step = 10;
        s.scrolled = scroll_by_bars;
        s.owner = window_;
        ASSERT_EQ(scroller_ctl(1, &s, 0), 1);
    }
    void TearDown() override
    {
        position_cursor_links = PositionCursorLinks{};
        g_follow = nullptr;
        g_view = nullptr;
        follow_song_switch = kept_follow_;
        current_event_window = {};
        pop_draw_target();
        unregister_window_classes();
        ProgramFolder::TearDown();
    }

    pg::Point on_screen(int x, int y) const { return pw::client_to_screen(window_->window, pg::Point{x, y}); }
    uint32_t client_pixel(int x, int y) const
    {
        const pg::Point p = on_screen(x, y);
        return pg::color_of_pixel(pg::screen_surface().rgb(p.x, p.y));
    }
    void press_at(int x, int y)
    {
        shared_mouse_x = int16_t(x);
        shared_mouse_y = int16_t(y);
        pw::set_cursor_pos(on_screen(x, y));
        pw::script_button(plat::clock_ms() + 1, 1, true);
        pw::pump_until_idle();
    }

    RulerView view_;
    ChildWindow* window_ = nullptr;
    int16_t kept_follow_ = 0;
    plat::VirtualClockScope clock_;
};

TEST_F(RulerViewTest, DraggingInTheRulerMovesTheCursorAndScrollsPastTheEdge)
{
    int16_t limit[4] = {0, 0, 198, 23};
    DragRecord d;
    clear_100_bytes(&d);
    d.limit = limit;
    d.horizontal = &view_.scroller;
    d.flags = drag_flags::kLockY | drag_flags::kScrollX | drag_flags::kKeepScrolled;
    d.draw = cursor_to_mouse;
    const uint32_t background = client_pixel(100, 50);
    press_at(40, 10);
    const uint32_t t = plat::clock_ms();
    // Along the ruler, then past its right edge by 5 (a bar a step), then the release there.
    pw::script_move(t + 100, on_screen(100, 30));
    pw::script_move(t + 300, on_screen(203, 12));
    pw::script_button(t + 600, 1, false);
    track_mouse_drag(&d);
    const int32_t bars = view_.scroller.position;
    EXPECT_GT(bars, 1);
    EXPECT_EQ(scale_mapping_origin(&view_.mapping), bars * 1536);
    // The cursor ended at the right edge of the scrolled ruler, and its line is there.
    EXPECT_EQ(view_.cursor.position, bars * 1536 + 198 * 384);
    EXPECT_EQ(view_.cursor.offset, 198);
    EXPECT_EQ(client_pixel(100, 50), background) << "the line left its earlier place";
    scroller_ctl(14, &view_.scroller, 0);
}

TEST_F(RulerViewTest, TheAttachedCursorFollowsTheSongAsItPlays)
{
    position_cursor_links.set_follow_hook = keep_follow_hook;
    static std::vector<int32_t> requests;
    requests.clear();
    view_.cursor.scroll_request = [](PositionCursor* c, int32_t origin) {
        requests.push_back(origin);
        scale_mapping_set_origin(c->mapping, origin);
    };
    cursor_line_attach_follow(&view_.cursor);
    ASSERT_NE(g_follow, nullptr);
    EXPECT_EQ(g_follow_context, &view_.cursor);

    // 120 bpm: 768 ticks a second. A display refresh every 40 ms for 20 s hands the hook the
    // song position; the view (198 pixels of 32 ticks, 8.25 s) scrolls twice.
    scale_mapping_set_zoom(&view_.mapping, 16);
    const uint32_t start = plat::clock_ms();
    int32_t position = 0;
    for (int frame = 0; frame < 500; ++frame) {
        clock_->advance(40);
        position = int32_t(int64_t(plat::clock_ms() - start) * 768 / 1000);
        g_follow(position, g_follow_context);
    }
    // Within a pixel the line stays where it is.
    EXPECT_EQ(position_to_x(&view_.mapping, view_.cursor.position), position_to_x(&view_.mapping, position));
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_GT(requests[0], 198 * 32);
    EXPECT_LE(requests[0], 198 * 32 + 31);
    EXPECT_GT(requests[1], requests[0] + 198 * 32);
    EXPECT_LE(requests[1], requests[0] + 198 * 32 + 31);
    const int16_t x = int16_t((position - requests[1]) / 32);
    EXPECT_EQ(view_.cursor.offset, x);
    // Not-XOR with the black pen: the line inverts the window's colour.
    EXPECT_EQ(client_pixel(x, 50), ~client_pixel(x + 1, 50) & 0xFFFFFFu) << "the line is where the song is";

    cursor_line_detach_follow();
    EXPECT_EQ(g_follow, nullptr);
}

}  // namespace rulertest
