// The arrangement ruler with its lines and drags, the track list's columns, rows and clicks,
// the activity meters and the info line, drawn into a plain window of the headless desktop.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "editors/arrangement_layout.h"
#include "editors/arrangement_ruler.h"
#include "editors/arrangement_selection.h"
#include "editors/arrangement_tools.h"
#include "editors/arrangement_view.h"
#include "editors/editor_links.h"
#include "editors/part_drawing.h"
#include "editors/track_list.h"
#include "platform/win/tests/fixture.h"
#include "realtime/keld32/keld32.h"
#include "realtime/keld32/records.h"
#include "sequencer/transport.h"
#include "shell/commands/clipboards.h"
#include "shell/windows/child_windows.h"
#include "shell/drawing/drawing_context.h"
#include "shell/windows/pointer.h"
#include "shell/start/system_services.h"
#include "shell/tests/shell_fixture.h"
#include "song/model/arrangements.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/model/record_pool.h"
#include "song/model/records.h"
#include "song/time/tempo_map.h"

namespace {

namespace pg = plat::gfx;
namespace pw = plat::win;

constexpr const char* kTargetClass = "ArrangementTarget";
constexpr int kWidth = 760, kHeight = 260;

// 4/4 from 0, 3/4 from bar 5 (6144).
TempoMapRecord signature_map[] = {
    {0, {0x20, 0xD4, 0x01}, kMapTempo},        // 120 bpm
    {0, {4, 4, 0}, kMapSignature},
    {6144, {4, 3, 0}, kMapSignature},
    {kMapEndPosition, {0, 0, 0}, 0},
};

class ArrangementPieces : public shellstart::ProgramFolder {
protected:
    void SetUp() override
    {
        ProgramFolder::SetUp();
        ASSERT_EQ(load_language_module(), 1);
        // A client starts the real-time extension, which sets up the time record for bar texts.
        std::strcpy(client_.name, "ARRT");
        client_key_ = int16_t(MEM(0, &client_));
        ASSERT_GT(client_key_, 0);
        pw::ClassInfo c;
        c.name = kTargetClass;
        c.proc = pw::default_window_proc;
        c.background = pg::GdiId{uint32_t(pg::SysColor::Window) + 1};
        ASSERT_NE(pw::register_class(c), 0);
        pw::CreateInfo info;
        info.class_name = kTargetClass;
        info.style = pw::Style::Popup | pw::Style::Visible;
        info.width = kWidth;
        info.height = kHeight;
        handle_ = pw::create_window(info);
        ASSERT_TRUE(handle_);
        ASSERT_TRUE(pw::pump_until_idle());
        window_.window = handle_;
        window_.width = kWidth;
        window_.height = kHeight;
        current_event_window = handle_;
        set_draw_target(handle_);
        pg::fill_rect(draw_device(), pg::Rect{0, 0, kWidth, kHeight}, pg::stock(pg::Stock::WhiteBrush));

        init_block_manager();
        ASSERT_EQ(create_arrangement(0), 1);
        arrangement_table.tempo_maps[0] = reinterpret_cast<uint8_t*>(signature_map);
        current_arrangement = 0;
        set_ruler_colours();

        view_.window = &window_;
        view_.slot = 0;
        view_.infoRect = {-1, -1, int16_t(kWidth + 1), 16};
        view_.listRect = {0, 18, 299, int16_t(kHeight - 16)};
        view_.rulerRect = {301, 18, 740, 39};
        view_.partRect = {301, 39, 740, int16_t(kHeight - 18)};
        view_.inspectorRect = {0, 18, 0, int16_t(kHeight - 16)};
        view_.clientRight = kWidth;
        view_.rowHeight = 17;
        view_.listWidth = 300;
        view_.snapMode = 0;
        view_.quantiseIndex = 10;
        set_zoom(96);
        view_.shownPosition = view_.shownLeftLocator = view_.shownRightLocator = -100000;  // not shown
        // The solo field is drawn from the transport state, which an arrangement opened
        // before (its stored view) may have left in solo.
        transport_state = TransportState{};
        kept_transport_ = live_transport_block();
        live_transport_block().left = 0;
        live_transport_block().right = 6144;
        set_activity_idle();
    }

    void TearDown() override
    {
        clip_clear(0);  // an undo step a test began holds records of this test's song memory
        editor_links = EditorLinks{};
        free_ruler_markers();
        arrangement_table.tempo_maps[0] = nullptr;
        delete_arrangement(0);
        current_arrangement = -1;
        transport_state = TransportState{};
        live_transport_block() = kept_transport_;
        current_event_window = {};
        while (draw_state().clip_top >= 0)
            pop_clip();
        release_draw_target(handle_);
        pw::destroy_window(handle_);
        pw::unregister_class(kTargetClass);
        free_song_memory();
        MEM(1, int(client_key_));
        ProgramFolder::TearDown();
    }

    void set_zoom(int16_t tpp, int32_t left = -1536)
    {
        view_.ticksPerPixel = tpp;
        view_.leftTick = left;
        view_.rightTick = left + tpp * (view_.partRect.right - view_.partRect.left);
    }

    TrackRecord* add_track(const char* name, int16_t row)
    {
        TrackRecord* t = new_track(&track_template, 0, row);
        std::memset(t->name, 0, sizeof t->name);
        std::memcpy(t->name, name, std::min(std::strlen(name), sizeof t->name - 1));
        t->flags &= uint8_t(~kRecordSelected);
        return t;
    }

    static uint32_t at(int x, int y) { return pg::color_of_pixel(pg::screen_surface().rgb(x, y)); }
    // '#' for pixels that differ from the colour, '.' for the rest.
    static std::string row_of(int y, int a, int b, uint32_t background)
    {
        std::string s;
        for (int x = a; x <= b; ++x)
            s += at(x, y) == background ? '.' : '#';
        return s;
    }
    static std::vector<uint32_t> snapshot(pg::Rect r)
    {
        std::vector<uint32_t> v;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                v.push_back(at(x, y));
        return v;
    }
    // Bars whose line is drawn over the rows from y to last (the full-height line of a numbered
    // bar from the ruler's top; the tick mark above its bottom), by bar number, from the x of
    // their starts. A whole column tells a line from the next bar's number beside it.
    std::string marks_at(const std::vector<std::pair<int, int32_t>>& bars, int y, int last = -1)
    {
        std::string s;
        for (const auto& [number, tick] : bars) {
            bool drawn = true;
            for (int row = y; row <= std::max(y, last); ++row)
                drawn = drawn && at(tick_to_x(&view_, tick), row) == ruler_colours.text;
            if (drawn)
                s += std::to_string(number) + " ";
        }
        return s;
    }
    plat::VirtualClockScope clock_;
    pw::WinId handle_;
    ChildWindow window_;
    ArrangementView view_{};
    TransportBlock kept_transport_{};
    MemClient client_{};
    int16_t client_key_ = 0;
};

// ---- Ruler

TEST_F(ArrangementPieces, RulerWithLocatorsAndPositionLine)
{
    live_transport_block().left = 1536;
    live_transport_block().right = 9216;
    view_.shownPosition = 4608;
    draw_ruler(&view_);
    update_left_locator_line(&view_);
    update_right_locator_line(&view_);
    draw_position_line(&view_);
    wintest::expect_golden({300, 0, 760, 80}, "arrangement_ruler.png");
}

TEST_F(ArrangementPieces, MarkersAtNumberedBarsLeaveTheirNumbersReadable)
{
    set_zoom(96);   // numbers on bars 1, 5, 9, ...
    live_transport_block().left = 0;
    live_transport_block().right = 4 * 1536;   // bar 5
    view_.shownPosition = 8 * 1536;            // bar 9
    draw_ruler(&view_);
    // The number pixels right of each bar's line, before the markers come.
    const auto number_pixels = [&](int32_t tick) {
        std::vector<std::pair<int, int>> out;
        const int x = tick_to_x(&view_, tick);
        for (int y = view_.rulerRect.top; y < view_.rulerRect.bottom; ++y)
            for (int dx = 2; dx < 16; ++dx)
                if (at(x + dx, y) == ruler_colours.text)
                    out.push_back({x + dx, y});
        return out;
    };
    const std::vector<int32_t> bars{0, 4 * 1536, 8 * 1536};
    std::vector<std::vector<std::pair<int, int>>> numbers;
    for (int32_t tick : bars) {
        numbers.push_back(number_pixels(tick));
        ASSERT_FALSE(numbers.back().empty()) << tick;
    }
    update_left_locator_line(&view_);
    update_right_locator_line(&view_);
    draw_position_line(&view_);
    for (size_t i = 0; i < bars.size(); ++i)
        for (const auto& [x, y] : numbers[i])
            EXPECT_EQ(at(x, y), ruler_colours.text) << "bar at " << bars[i] << ": (" << x << ", " << y << ")";
}

TEST_F(ArrangementPieces, PositionLineAtASongPositionAndErasedByDrawingTwice)
{
    set_zoom(48);
    draw_ruler(&view_);
    const pg::Rect area{300, 18, 741, kHeight - 18};
    const std::vector<uint32_t> before = snapshot(area);
    view_.shownPosition = 3 * 1536 + 384;  // bar 4, beat 2
    draw_position_line(&view_);
    wintest::expect_golden({300, 18, 741, kHeight - 18}, "arrangement_position_line.png");
    const int x = tick_to_x(&view_, view_.shownPosition);
    EXPECT_NE(at(x, view_.partRect.top + 20), 0xFFFFFFu);
    draw_position_line(&view_);
    EXPECT_EQ(snapshot(area), before);
    // Outside leftTick..rightTick neither line nor marker.
    view_.shownPosition = view_.shownRightLocator = view_.rightTick + 1;
    view_.shownLeftLocator = view_.leftTick - 1;
    draw_cursor_lines(&view_);
    EXPECT_EQ(snapshot(area), before);
}

TEST_F(ArrangementPieces, BarNumbersFollowTheZoomTheSignaturesAndTheDisplayOffset)
{
    // the numbered lines' rows above the tick marks, where the numbers stand
    const int top = view_.rulerRect.top + 4, numbers_last = view_.rulerRect.top + 9;
    const int tick_row = view_.rulerRect.bottom - 6;
    // 4/4 bars 1..5 from 0, then 3/4 bars of 1152 ticks.
    std::vector<std::pair<int, int32_t>> bars;
    for (int n = 1; n <= 5; ++n)
        bars.push_back({n, (n - 1) * 1536});
    for (int n = 6; n <= 20; ++n)
        bars.push_back({n, 6144 + (n - 5) * 1152});
    struct Case {
        int16_t tpp;
        const char* labelled;
        const char* ticked;
    };
    for (const Case& c : {Case{96, "1 5 9 13 17 ", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 "},
                          Case{288, "1 17 ", "1 3 5 7 9 11 13 15 17 19 "}}) {
        pg::fill_rect(draw_device(), pg::Rect{0, 0, kWidth, kHeight}, pg::stock(pg::Stock::WhiteBrush));
        set_zoom(c.tpp);
        draw_ruler(&view_);
        EXPECT_EQ(marks_at(bars, top, numbers_last), c.labelled) << c.tpp;
        EXPECT_EQ(marks_at(bars, tick_row), c.ticked) << c.tpp;
    }
    // Offset -1: bar 0 at tick 0 is not drawn, bar 1 is at 1536 and the bar at 7296 (the
    // second of 3/4) is bar 5.
    arrangement_table.companions[0][190] = 0xFF;
    arrangement_table.companions[0][191] = 0xFF;
    pg::fill_rect(draw_device(), pg::Rect{0, 0, kWidth, kHeight}, pg::stock(pg::Stock::WhiteBrush));
    set_zoom(96);
    draw_ruler(&view_);
    EXPECT_EQ(marks_at({{0, 0}, {1, 1536}, {5, 7296}}, top, numbers_last), "1 5 ");
    EXPECT_EQ(marks_at({{0, 0}}, tick_row), "");
}

TEST_F(ArrangementPieces, TheFollowHookMovesThePositionLineOnlyBeyondOnePixel)
{
    follow_song_switch = 0;
    draw_ruler(&view_);
    view_.shownPosition = 0;
    draw_position_line(&view_);
    arrangement_follow_position(view_.ticksPerPixel, &view_);  // within one pixel: stays
    EXPECT_EQ(view_.shownPosition, 0);
    arrangement_follow_position(3072, &view_);
    EXPECT_EQ(view_.shownPosition, 3072);
    const int x = tick_to_x(&view_, 3072);
    EXPECT_NE(at(x, view_.partRect.top + 30), 0xFFFFFFu);
    EXPECT_EQ(at(tick_to_x(&view_, 0), view_.partRect.top + 30), 0xFFFFFFu);  // the old line is gone
    follow_song_switch = 1;
}

// ---- Track list

TEST_F(ArrangementPieces, ColumnsTakeTheirWidthsInDisplayOrderAndHiddenOnesNone)
{
    EXPECT_EQ(visible_columns_width(), 17 + 15 + 15 + 90 + 35 + 114);
    TrackRef header{&view_, nullptr};
    ClassicRect r{};
    EXPECT_EQ(column_rect(&header, kColumnRecord, &r), nullptr);
    EXPECT_EQ(column_rect(&header, 3, &r), nullptr);
    EXPECT_EQ(column_rect(&header, 42, &r), nullptr);
    ASSERT_NE(column_rect(&header, kColumnName, &r), nullptr);
    EXPECT_EQ(r.left, 17 + 15 + 15);  // meter, mute, icon before it
    EXPECT_EQ(r.right, 17 + 15 + 15 + 90 - 3);
    struct Case {
        int16_t x;
        int key;
    };
    for (const Case& c : {Case{0, 0}, Case{16, 0}, Case{17, 2}, Case{32, 1}, Case{47, 5}, Case{137, 7},
                          Case{172, 8}, Case{285, 8}, Case{286, -1}})
        EXPECT_EQ(column_at(&view_, c.x) != nullptr ? int(column_at(&view_, c.x)->key) : -1, c.key) << c.x;
}

TEST_F(ArrangementPieces, RowsShowTheSelectionAndClipNamesToTheirCell)
{
    TrackRecord* bass = add_track("Bass synth", 0);
    TrackRecord* lead = add_track("Lead", 1);
    lead->flags |= kRecordSelected;
    view_.firstRow = 0;
    view_.lastRow = 10;
    draw_track_list(&view_, &view_.listRect);
    TrackRef selected{&view_, lead}, plain{&view_, bass};
    ClassicRect lead_row{}, bass_row{};
    row_rect(&selected, &lead_row);
    row_rect(&plain, &bass_row);
    // The plain row has the row brush, the selected one another fill.
    EXPECT_EQ(at(30, bass_row.top + 1), 0xC0C0C0u);
    EXPECT_NE(at(30, lead_row.top + 1), 0xC0C0C0u);
    // The name's pixels stay inside the name cell ("Bass synth" is wider than it).
    ClassicRect cell{};
    column_rect(&plain, kColumnName, &cell);
    bool inside = false;
    for (int y = bass_row.top; y <= bass_row.bottom; ++y) {
        for (int x = cell.left; x <= cell.right; ++x)
            inside |= at(x, y) == 0x000000u;
        EXPECT_EQ(at(cell.right + 1, y), 0xC0C0C0u) << y;
    }
    EXPECT_TRUE(inside);
}

// A paint of part of the part area, as after a window over it closed: the parts are drawn
// inside the paint's clip only, so the position line crossing them outside it stays, and the
// shadow the row above casts on the clip's first pixel row is drawn again.
TEST_F(ArrangementPieces, APartialPaintLeavesTheLinesOutsideItsClipAndTheShadowAboveIt)
{
    for (int16_t row = 0; row < 3; ++row)
        ASSERT_NE(new_part_at(add_track("Part", row), 0), nullptr);
    view_.firstRow = 0;
    view_.lastRow = 10;
    view_.shownPosition = 768;  // inside the parts, a bar long from 0
    push_clip();
    set_clip_rect(view_.partRect);
    draw_part_area(&view_, nullptr);
    draw_cursor_lines(&view_);
    pop_clip();
    const pg::Rect area{view_.partRect.left, view_.partRect.top, view_.partRect.right, view_.partRect.bottom};
    const std::vector<uint32_t> whole = snapshot(area);
    const int line = tick_to_x(&view_, view_.shownPosition);
    ASSERT_NE(at(line, view_.partRect.top + 2 * view_.rowHeight + 8), at(line - 2, view_.partRect.top + 2 * view_.rowHeight + 8));
    ClassicRect paint{view_.partRect.left, int16_t(view_.partRect.top + view_.rowHeight), int16_t(line - 4),
                      view_.partRect.bottom};
    push_clip();
    set_clip_rect(paint);
    draw_part_area(&view_, &paint);
    draw_cursor_lines(&view_);
    pop_clip();
    EXPECT_TRUE(snapshot(area) == whole);
}

// A MIDI part's events are drawn as lines in its box only while the parts' contents are
// shown; a muted part shows none, selected it is filled dark grey instead.
TEST_F(ArrangementPieces, AMidiPartShowsItsEventsOnlyWhileContentsAreShown)
{
    ASSERT_EQ(create_part_content_bitmap(kWidth), 1);
    TrackRecord* part = new_part_at(add_track("Keys", 0), 0);
    ASSERT_NE(part, nullptr);
    part->flags &= uint8_t(~kRecordSelected);
    std::memset(part->name, 0, sizeof part->name);
    PackedEvent* data = new_packed_stream(kPurposePartData);
    PackedEvent* at_event = data;
    for (int32_t tick : {0, 480, 960}) {
        PackedEvent e{};
        e.data1 = 60;
        set_packed_position(e, tick);
        e.status = 0x90;
        e.data2 = 100;
        at_event = put_packed(at_event, e);
    }
    PackedEvent end{};
    set_end_record(end);
    put_packed(at_event, end);
    part->data = data;
    part->last_block = block_of_payload(data);
    view_.firstRow = 0;
    view_.lastRow = 10;
    const int y = view_.partRect.top + view_.rowHeight / 2 + 2;
    const int left = tick_to_x(&view_, part->start), right = tick_to_x(&view_, part->start + part->length);
    const auto black_columns = [&] {
        set_clip_rect(view_.partRect);
        draw_part_area(&view_, nullptr);
        clear_clip();
        std::vector<int> xs;
        for (int x = left + 1; x < right - 1; ++x)
            if (at(x, y) == 0x000000)
                xs.push_back(x - left);
        return xs;
    };
    const int16_t display = partDisplayWord;
    partDisplayWord = kPartDisplayPlain;
    EXPECT_TRUE(black_columns().empty());
    partDisplayWord = kPartDisplayContents;
    // 96 ticks a pixel: the events at 0, 480 and 960 mark columns 0, 4 and 9 of the box inside
    // its frame and outline.
    EXPECT_EQ(black_columns(), (std::vector<int>{2, 6, 11}));
    part->flags |= kRecordMuted;
    EXPECT_TRUE(black_columns().empty());
    part->flags |= kRecordSelected;
    black_columns();
    // The dark grey brush, as a fill of the list area shows it.
    select_brush(259);
    fill_rect({2, 20, 4, 22});
    EXPECT_EQ(at(left + 8, y), at(3, 21));
    EXPECT_NE(at(3, 21), 0x000000u);
    partDisplayWord = display;
    free_part_content_bitmap();
}

TEST_F(ArrangementPieces, ADoubleClickedNameRenamesTheTrack)
{
    static TrackRecord* renamed;
    renamed = nullptr;
    const auto rename = editor_links.rename_record;
    TrackRecord* t = add_track("Drums", 0);
    view_.firstRow = 0;
    view_.lastRow = 10;
    editor_links.rename_record = [](TrackRef* ref, const ClassicRect*) { renamed = ref->track; };
    TrackRef ref{&view_, t};
    ClassicRect cell{};
    column_rect(&ref, kColumnName, &cell);
    const int x = cell.left + 10, y = cell.top + 4;
    window_.args[0] = int16_t(x);
    window_.args[1] = int16_t(y);
    double_click_state = 2;
    track_list_mouse_down(&view_);
    EXPECT_EQ(renamed, t);
    EXPECT_NE(arrangementRedrawFlags & kArrangeRedrawInspector, 0);
    editor_links.rename_record = rename;
    reset_track_list_links();
    arrangementRedrawFlags = 0;
}

// ---- Activity meters

TEST_F(ArrangementPieces, MetersDecayTheirBytesAndGoIdle)
{
    struct Case {
        uint8_t byte;
        int16_t answer, output, input;
        uint8_t after;
    };
    for (const Case& c : {Case{0x05, 1, 3, 0, 0x03}, Case{0x01, 1, 0, 0, 0x80}, Case{0x02, 1, 0, 0, 0x80},
                          Case{0x80, 0, 0, 0, 0x80}, Case{0xFF, 0, 0, 0, 0xFF}, Case{0x3F, 1, 13, 2, 0x2D},
                          Case{0x10, 1, 0, 0, 0x80}}) {
        trackActivityLevels[3] = c.byte;
        int16_t o = -1, i = -1;
        EXPECT_EQ(decay_activity(3, &o, &i), c.answer) << int(c.byte);
        if (c.answer == 1) {
            EXPECT_EQ(o, c.output) << int(c.byte);
            EXPECT_EQ(i, c.input) << int(c.byte);
        }
        EXPECT_EQ(trackActivityLevels[3].load(), c.after) << int(c.byte);
    }
}

TEST_F(ArrangementPieces, AMeterBarIsTheLevelInFifteenPixels)
{
    TrackRecord* t = add_track("Keys", 0);
    view_.firstRow = 0;
    view_.lastRow = 10;
    TrackRef ref{&view_, t};
    ClassicRect row{};
    row_rect(&ref, &row);
    const int y = row.top + 2;
    const int x = view_.listRect.left + 1;
    struct Case {
        uint8_t byte;
        const char* bar;
    };
    // 0x0F: 13 after decay, 104 of 127 = 12 pixels; 0x05: 3, 24 of 127 = 2 pixels; 0x03:
    // level 1 counts as 0.
    for (const Case& c : {Case{0x0F, "############..."}, Case{0x05, "##............."},
                          Case{0x03, "..............."}}) {
        trackActivityLevels[0] = c.byte;
        draw_activity_meter(&ref);
        std::string s;
        for (int k = 0; k < 15; ++k)
            s += at(x + k, y) == 0x000000u ? '#' : '.';
        EXPECT_EQ(s, c.bar) << int(c.byte);
        EXPECT_EQ(at(x + 14, y), 0xC0C0C0u) << int(c.byte);
    }
    // An idle byte draws nothing; another arrangement's window draws nothing.
    trackActivityLevels[0] = 0x0F;
    current_arrangement = 1;
    draw_activity_meter(&ref);
    EXPECT_EQ(trackActivityLevels[0].load(), 0x0F);
}

// The tick's meters drawn through one drawing target: the same bars as each through its own,
// a meter at rest drawing nothing between them, and the target as it was afterwards.
TEST_F(ArrangementPieces, MetersDrawnTogetherShowTheBarsEachDrawsAlone)
{
    TrackRecord* tracks[3] = {add_track("Keys", 0), add_track("Bass", 1), add_track("Drums", 2)};
    view_.firstRow = 0;
    view_.lastRow = 10;
    const int x = view_.listRect.left + 1;
    const auto bars = [&] {
        std::string s;
        for (TrackRecord* t : tracks) {
            TrackRef ref{&view_, t};
            ClassicRect row{};
            row_rect(&ref, &row);
            for (int k = 0; k < 15; ++k)
                s += at(x + k, row.top + 2) == 0x000000u ? '#' : '.';
            s += '|';
        }
        return s;
    };
    const uint8_t levels[3] = {0x0F, 0x80, 0x05};   // lit, at rest, lit
    for (int n = 0; n < 3; ++n)
        trackActivityLevels[tracks[n]->track_number] = levels[n];
    for (TrackRecord* t : tracks) {
        TrackRef ref{&view_, t};
        draw_activity_meter(&ref);
    }
    const std::string alone = bars();
    EXPECT_NE(alone.find('#'), std::string::npos);
    for (int n = 0; n < 3; ++n)
        trackActivityLevels[tracks[n]->track_number] = 0x0F;
    for (TrackRecord* t : tracks) {
        TrackRef ref{&view_, t};
        draw_activity_meter(&ref);   // full bars everywhere, for the batch to draw over
    }
    for (int n = 0; n < 3; ++n)
        trackActivityLevels[tracks[n]->track_number] = levels[n];
    const int depth = draw_target_depth();
    {
        const ActivityMeterBatch batch(&view_);
        for (TrackRecord* t : tracks) {
            TrackRef ref{&view_, t};
            draw_activity_meter(&ref);
        }
        EXPECT_EQ(draw_target_depth(), depth + 1);   // taken once for all of them
    }
    EXPECT_EQ(draw_target_depth(), depth);
    // The one at rest kept the full bar drawn before: the batch drew nothing for it either.
    std::string expected = alone;
    expected.replace(16, 15, std::string(12, '#') + "...");
    EXPECT_EQ(bars(), expected);
    // Nothing lit: the batch takes no target at all.
    for (TrackRecord* t : tracks)
        trackActivityLevels[t->track_number] = 0x80;
    {
        const ActivityMeterBatch batch(&view_);
        for (TrackRecord* t : tracks) {
            TrackRef ref{&view_, t};
            draw_activity_meter(&ref);
            EXPECT_EQ(draw_target_depth(), depth);
        }
    }
}

// ---- Info line

TEST_F(ArrangementPieces, InfoLineFieldsShowSoloSnapQuantiseAndTheMousePosition)
{
    view_.snapMode = 1;
    view_.quantiseIndex = 10;
    tick_mouse_y = int16_t(view_.partRect.top + 10);
    show_arrangement_mouse_position(&view_, tick_to_x(&view_, 3 * 1536));
    draw_info_line(&view_);
    wintest::expect_golden({0, 0, 760, 24}, "arrangement_info_line.png");
    // Leaving the part area blanks the position field once.
    tick_mouse_y = int16_t(kHeight - 2);
    show_arrangement_mouse_position(&view_, 5);
    EXPECT_EQ(row_of(10, view_.infoRect.left + 430, view_.infoRect.left + 500, at(700, 8)), std::string(71, '.'));
}

}  // namespace
