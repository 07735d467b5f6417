// Part editor drawing on the headless frame: grid lines closer than 4 pixels are left out
// while beats and bars stay, the note walk reaches 65535 ticks back and no further, the
// position cursor drawn twice leaves no trace, paints, zooms, scrolls and clicks leave it shown,
// a paint of part of the editor leaves the rest as it was, and Follow Song turns the view to
// the cursor.

#include <gtest/gtest.h>

#include <set>
#include <vector>
#include "editors/functions/edit_slot_lists.h"
#include "editors/functions/event_columns.h"
#include "editors/parteditor/editor_drawing.h"
#include "editors/parteditor/editor_geometry.h"
#include "editors/parteditor/editor_panes.h"
#include "editors/parteditor/editor_selection.h"
#include "editors/tests/part_editor_fixture.h"
#include "shell/start/system_services.h"
#include "song/model/event_list.h"

namespace {

using namespace arrtest;

class EditorDrawingTest : public PartEditorTest {
protected:
    void SetUp() override
    {
        PartEditorTest::SetUp();
        add_track(0, "Keys");
        part = part_with_notes(0, 0, 1536 * 64, "Long", {{0, 60}, {384, 62}});
        slot = load_part_for_edit(part);
        window = open_on({slot}, kKeyEditorWindow);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(pw::pump_until_idle());
        e = editor_of(window);
        e->ops.drawRows = [](PartEditor*, const ClassicRect*, int16_t) {};   // the rows stay the window's colour
    }
    void TearDown() override
    {
        follow_song_switch = 0;
        close_document_window(window, kCloseDrop);
        PartEditorTest::TearDown();
    }
    void view_at(int32_t start, int16_t ticks_per_pixel)
    {
        e->ticksPerPixel = ticks_per_pixel;
        e->visibleLength = int32_t(e->eventRect.right - e->eventRect.left) * ticks_per_pixel;
        e->displayStart = start;
        editor_meter_start(&e->displayMeter, start, 0);
        refresh_shown_ranges(e);
    }
    // The positions (ticks from the display start) of the drawn columns along a row.
    std::set<int32_t> drawn_columns(int16_t y)
    {
        std::set<int32_t> at;
        const uint32_t white = pixel(window, e->eventRect.left + 1, e->eventRect.bottom);
        for (int16_t x = e->eventRect.left; x <= e->eventRect.right; ++x)
            if (pixel(window, x, y) != white)
                at.insert(editor_x_to_tick(e, x) - e->displayStart);
        return at;
    }

    TrackRecord* part = nullptr;
    int16_t slot = -1;
    ChildWindow* window = nullptr;
    PartEditor* e = nullptr;
};

TEST_F(EditorDrawingTest, GridLinesCloserThanFourPixelsAreLeftOutButBeatsAndBarsStay)
{
    e->toolbar.lengthIndex = 10;   // 96 ticks
    e->firstRow = 20;              // no note in the rows
    const int16_t y = int16_t(e->eventRect.top + 30);
    // Ticks per pixel, and the spacing of the drawn columns.
    const struct { int16_t ticksPerPixel; int32_t spacing; } cases[] = {{32, 384}, {24, 96}, {16, 96}};
    for (const auto& c : cases) {
        view_at(1536, c.ticksPerPixel);
        redraw_editor_areas(e, kDrawEvents);
        std::set<int32_t> expected;
        for (int32_t t = 0; t <= e->visibleLength; t += c.spacing)
            if (editor_tick_to_x(e, e->displayStart + t) <= e->eventRect.right)
                expected.insert(editor_x_to_tick(e, editor_tick_to_x(e, e->displayStart + t)) - e->displayStart);
        EXPECT_EQ(drawn_columns(y), expected) << c.ticksPerPixel;
    }
}

TEST_F(EditorDrawingTest, TheNoteWalkReachesTheLongestNoteBackAndNoFurther)
{
    EventNode* first = get_edit_list(slot)->next;
    EventNode* second = first->next;
    while (is_continuation_node(second))
        second = second->next;
    constexpr uint16_t kFromRecording = 0x2000;
    const int32_t view = 66535;
    // a note from recording, not yet drawn, 65536 ticks back; the longest note 65535 back
    first->position = view - 65536, first->length = 65534, first->flags |= kFromRecording;
    second->position = view - 65535, second->length = 65535;
    sync_event_position(first);
    sync_event_position(second);
    view_at(view, 4);
    e->firstRow = 70;
    static std::vector<EventNode*> drawn;
    drawn.clear();
    e->ops.drawEvent = [](PartEditor*, EventNode* n) { drawn.push_back(n); };
    draw_editor_events(e, kDrawEvents, nullptr, false);
    EXPECT_EQ(drawn, std::vector<EventNode*>{second});
    EXPECT_NE(first->flags & kFromRecording, 0) << "one 65536 ticks back is not visited";
    view_at(view - 30000, 4);
    draw_editor_events(e, kDrawEvents, nullptr, false);
    EXPECT_EQ(first->flags & kFromRecording, 0) << "a visited note is drawn from now on";
}

TEST_F(EditorDrawingTest, TheCursorDrawnTwiceLeavesNoTrace)
{
    view_at(0, 4);
    redraw_editor_areas(e, kDrawWhole);
    const int16_t x = editor_tick_to_x(e, 800);
    const auto column = [&] {
        std::vector<uint32_t> c;
        for (int16_t y = e->rulerRect.top; y <= e->eventRect.bottom; ++y)
            c.push_back(pixel(window, x, y));
        return c;
    };
    const std::vector<uint32_t> before = column();
    draw_position_cursor(e, 800, 0);
    EXPECT_NE(column(), before);
    draw_position_cursor(e, 800, 0);
    EXPECT_EQ(column(), before);
}

TEST_F(EditorDrawingTest, FollowSongTurnsTheViewToTheCursor)
{
    follow_song_switch = 1;
    view_at(1536, 4);
    // Beyond the view: its beat at the left edge.
    const int32_t after = e->displayStart + e->visibleLength + 500;
    draw_position_cursor(e, after, 1);
    EXPECT_EQ(e->displayStart, after - after % 384);
    // Before it: about the middle.
    const int32_t before = e->displayStart - 3000;
    draw_position_cursor(e, before, 1);
    EXPECT_NEAR(e->displayStart + e->visibleLength / 2, before, 384);
    // Without follow the view stays.
    const int32_t kept = e->displayStart;
    draw_position_cursor(e, kept + e->visibleLength + 5000, 0);
    EXPECT_EQ(e->displayStart, kept);
}

TEST(EditorColumns, OffsetsCountWidthsPlusOneInEightPixelUnits)
{
    const uint8_t codes[] = {1, 5, 7, 0};
    const int16_t* w = kEventColumnWidths;
    EXPECT_EQ(column_offset(codes, w, 1), 0);
    EXPECT_EQ(column_offset(codes, w, 5), (w[1] + 1) * 8);
    EXPECT_EQ(column_offset(codes, w, 7), (w[1] + w[5] + 2) * 8);
    EXPECT_EQ(column_offset(codes, w, 9), -1);
    // x from the left edge 10, right edge 400, and the column there.
    const struct { int16_t x, code; } cases[] = {{9, -1}, {10, 1}, {int16_t(10 + (w[1] + 1) * 8 - 1), 1},
                                                 {int16_t(10 + (w[1] + 1) * 8), 5}, {399, -1}, {401, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(list_column_at(codes, w, 10, 400, c.x), c.code) << c.x;
}

}  // namespace

// A window laid over part of the editor and taken away again leaves the editor as it was:
// the paint of the uncovered part draws nothing beyond it.
TEST_F(EditorDrawingTest, APaintOfPartOfTheEditorLeavesTheRestAsItWas)
{
    const auto everything = [&] {
        std::vector<uint32_t> all;
        for (int16_t y = e->clientRect.top; y < e->clientRect.bottom; ++y)
            for (int16_t x = e->clientRect.left; x < e->clientRect.right; ++x)
                all.push_back(pixel(window, x, y));
        return all;
    };
    redraw_whole_editor(e);   // drawn once with the fixture's plain rows
    const std::vector<uint32_t> before = everything();
    for (const pw::Rect area : {pw::Rect{100, 100, 167, 145}, pw::Rect{0, 0, 40, 40}, pw::Rect{300, 200, 320, 260}}) {
        pw::invalidate_rect(window->window, &area, true);
        ASSERT_TRUE(pw::pump_until_idle());
        EXPECT_EQ(everything(), before) << area.left << "," << area.top;
    }
}

// Each step must leave the cursor (head and line) as a fresh whole redraw shows it.
TEST_F(EditorDrawingTest, PaintsZoomsScrollsAndClicksLeaveTheCursorShown)
{
    e->positionLine = 801;
    redraw_whole_editor(e);
    const auto column = [&] {
        const int16_t x = editor_tick_to_x(e, e->positionLine);
        std::vector<uint32_t> c;
        for (int16_t dx = -4; dx <= 4; ++dx)
            for (int16_t y = e->rulerRect.top; y <= e->eventRect.bottom; ++y)
                c.push_back(pixel(window, x + dx, y));
        return c;
    };
    const auto expect_shown = [&](const char* step) {
        const std::vector<uint32_t> now = column();
        EXPECT_NE(pixel(window, editor_tick_to_x(e, e->positionLine), e->eventRect.top + 30),
                  pixel(window, editor_tick_to_x(e, e->positionLine) + 2, e->eventRect.top + 30)) << step;
        redraw_whole_editor(e);
        EXPECT_EQ(now, column()) << step;
    };
    const struct {
        const char* step;
        void (*act)(PartEditor*);
    } steps[] = {
        {"paint", [](PartEditor* p) { pw::invalidate_rect(p->window->window, nullptr, true); pw::update_window(p->window->window); }},
        {"time zoom in", [](PartEditor* p) { set_time_zoom(p, 1); }},
        {"time zoom out", [](PartEditor* p) { set_time_zoom(p, -1); }},
        {"row zoom", [](PartEditor* p) { set_row_zoom(p, 1); }},
        {"scroll forward", [](PartEditor* p) { scroll_horizontally(p, 1, kScrollForward); }},
        {"scroll back", [](PartEditor* p) { scroll_horizontally(p, 1, kScrollBack); }},
        {"scroll rows", [](PartEditor* p) { scroll_vertically(p, 3, kScrollDown); }},
        {"click", [](PartEditor* p) { arrow_press(p, int16_t(p->eventRect.left + 200), int16_t(p->eventRect.top + 40), 0); }},
    };
    for (const auto& s : steps) {
        s.act(e);
        ASSERT_TRUE(pw::pump_until_idle());
        expect_shown(s.step);
    }
}
