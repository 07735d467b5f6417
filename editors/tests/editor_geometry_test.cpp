// Part editor geometry: the areas a window size gives, ticks and pixels, the grid snapping in
// 4/4 and 3/4, the snap index variants, and horizontal scrolling by beats, bars and amounts.

#include <gtest/gtest.h>

#include "editors/parteditor/editor_geometry.h"
#include "editors/parteditor/editor_panes.h"
#include "editors/parteditor/editor_tables.h"
#include "editors/parteditor/editor_neighbours.h"
#include "editors/tests/arrangement_fixture.h"
#include "shell/windows/child_windows.h"
#include "song/files/arrangement_section.h"
#include "song/time/tempo_map.h"

namespace {

using namespace arrtest;

// 4/4 from 0, 3/4 from bar 3 (4608).
TempoMapRecord mixed_map[] = {
    {0, {0x20, 0xD4, 0x01}, kMapTempo},
    {0, {4, 4, 0}, kMapSignature},
    {4608, {4, 3, 0}, kMapSignature},
    {kMapEndPosition, {0, 0, 0}, 0},
};

// Checks the geometry functions on a PartEditor filled in by hand over a ChildWindow that is never
// opened. SetUp puts mixed_map in place of arrangement 0's tempo map, so signatures change at
// 4608, and then lays the editor out and starts both meters at 0. Size, kind and operations have
// to be set before the layout, and the map before the meters. The tests then move the view with
// view_at or change single fields, and compare the results with numbers worked out from 4 ticks
// per pixel.
class EditorGeometryTest : public ArrangementWindowTest {
protected:
    void SetUp() override
    {
        ArrangementWindowTest::SetUp();
        ASSERT_EQ(init_part_editors(), 1);
        ASSERT_EQ(new_arrangement(0), 1);
        // Kept so that TearDown can put it back: mixed_map is a static array and must not stay in
        // the table when the arrangement is taken down.
        kept_map = arrangement_table.tempo_maps[0];
        arrangement_table.tempo_maps[0] = reinterpret_cast<uint8_t*>(mixed_map);
        window.width = 800;
        window.height = 500;
        editor.window = &window;
        // At 4 ticks per pixel a beat of 384 ticks is 96 pixels wide and a 4/4 bar of 1536 ticks
        // 384 pixels.
        editor.ticksPerPixel = 4;
        editor.rowHeight = 5;
        editor.timeSplit = 0;
        editor.laneSplit = 800;
        editor.toolbar.kind = kKeyKind;
        editor.ops = kind_operations(kKeyKind);
        editor.firstPosition = 0;
        // Twenty 4/4 bars, 30720 ticks, so the farthest scroll result below, 5760, lies well
        // inside the range.
        editor.lastPosition = 1536 * 20;
        layout_part_editor_sizes(&editor);
        editor_meter_start(&editor.firstMeter, 0, 0);
        editor_meter_start(&editor.displayMeter, 0, 0);
    }
    void TearDown() override
    {
        arrangement_table.tempo_maps[0] = kept_map;
        done_part_editors();
        ArrangementWindowTest::TearDown();
    }
    // Moves the meter and displayStart together. They have to name the same position, since the
    // scroll test compares the meter's bar start with displayStart.
    void view_at(int32_t position)
    {
        editor_meter_start(&editor.displayMeter, position, 0);
        editor.displayStart = position;
    }

    uint8_t* kept_map = nullptr;
    ChildWindow window;
    PartEditor editor{};
};

TEST_F(EditorGeometryTest, TheAreasFollowTheWindowAndTheKind)
{
    // Expected edges for one layout. With the key list 17 wide the ruler starts at 18 and the
    // events at 19; with the list kind's 16 they start at 17 and 18. The bar height of 36 puts the
    // ruler's top at 37.
    struct Case {
        uint8_t kind;
        int16_t width, flags;
        ClassicRect ruler, events, list, values;
        int16_t timeRight;
    };
    // 800 x 500; list width 17 (key) or 16 (list), bar height 36.
    const Case cases[] = {
        {kKeyKind, 800, 0, {18, 37, 782, 57}, {19, 58, 781, 481}, {0, 58, 17, 481}, {}, 782},
        {kListKind, 800, 0, {17, 37, 748, 57}, {18, 58, 747, 481}, {0, 58, 14, 481}, {752, 58, 781, 481}, 749},
        {kKeyKind, 20, 0, {4, 37, 2, 57}, {}, {}, {}, 2},   // narrower than the list: left = right
    };
    // The layout reads the width, kind and flags from the editor and its window, so they are set
    // before each call and the areas are read back afterwards.
    for (const Case& c : cases) {
        window.width = c.width;
        editor.toolbar.kind = c.kind;
        editor.flags = c.flags;
        layout_part_editor_sizes(&editor);
        const ClassicRect& r = editor.rulerRect;
        // At 20 pixels nothing is left for the time axis. The test asks just for an empty ruler,
        // left equal to right, and skips the other areas.
        if (c.width < 100) {
            EXPECT_EQ(r.left, r.right);
            continue;
        }
        const auto same = [](const ClassicRect& a, const ClassicRect& b) {
            return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
        };
        EXPECT_TRUE(same(r, c.ruler)) << int(c.kind) << ": " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
        const ClassicRect& e = editor.eventRect;
        EXPECT_TRUE(same(e, c.events)) << int(c.kind) << ": " << e.left << "," << e.top << "," << e.right << "," << e.bottom;
        const ClassicRect& l = editor.columnRect;
        EXPECT_TRUE(same(l, c.list)) << int(c.kind) << ": " << l.left << "," << l.top << "," << l.right << "," << l.bottom;
        // The key row leaves its values area empty in the table, so the area is compared for the
        // list kind alone.
        if (c.kind == kListKind) {
            EXPECT_TRUE(same(editor.valueRect, c.values)) << editor.valueRect.left << "," << editor.valueRect.right;
        }
        // rect[2] is the right edge. The values area from 752 on makes the list kind's scroller
        // end at 749 instead of 782.
        EXPECT_EQ(editor.timeScroller.rect[2], c.timeRight) << int(c.kind);
        EXPECT_EQ(editor.positionField.rect.right, editor.positionField.rect.left) << "no step input: no position box";
    }
}

TEST_F(EditorGeometryTest, TicksAndPixelsConvertBothWaysAndEventsHaveTheirWidths)
{
    // Puts tick 1536 at the left edge of the event area, so pixel offsets below are (tick - 1536)
    // / 4.
    view_at(1536);
    const int16_t left = editor.eventRect.left;
    EXPECT_EQ(editor_tick_to_x(&editor, 1536), left);
    EXPECT_EQ(editor_tick_to_x(&editor, 1536 + 400), left + 100);
    // -6 / 4 is -1.5, which truncates to -1; rounding down would give -2.
    EXPECT_EQ(editor_tick_to_x(&editor, 1536 - 6), left - 1) << "truncated toward zero";
    EXPECT_EQ(editor_x_to_tick(&editor, int16_t(left + 100)), 1936);
    // Nodes on the stack, linked by hand between a head and a tail, so the extent functions get a
    // whole list and nothing has to be freed.
    EventNode head{}, note{}, short_note{}, controller{}, tail{};
    head.next = &note, note.prev = &head, note.next = &short_note, short_note.prev = &note;
    short_note.next = &controller, controller.prev = &short_note, controller.next = &tail, tail.prev = &controller;
    note.position = 1536, note.length = 384, note.flags = kNodeHasLength;
    // 4 ticks would be a single pixel, yet both extents answer 5: short notes have a least width.
    short_note.position = 1536, short_note.length = 4, short_note.flags = kNodeHasLength;
    // Without kNodeHasLength the width is a fixed 3. Position 1000 is 134 pixels left of the view,
    // so none of it is visible.
    controller.position = 1000;
    // Event, its width, and its visible width.
    const struct { EventNode* event; int16_t width, visible; } cases[] = {
        {&note, 96, 96}, {&short_note, 5, 5}, {&controller, 3, 0}};
    for (const auto& c : cases) {
        // No expected value is -1, so an extent function that fails to write its result is
        // noticed.
        int16_t width = -1, visible = -1;
        event_x_extent(&editor, c.event, &width);
        event_x_extent_visible(&editor, c.event, &visible);
        EXPECT_EQ(width, c.width) << c.event->position;
        EXPECT_EQ(visible, c.visible) << c.event->position;
    }
}

TEST_F(EditorGeometryTest, TheGridSnapsInsideTheBeatOrFromTheBarStartByTheSignature)
{
    // Position, grid, and the snapped position; bars 0..2 are 4/4, from 4608 3/4 (1152 a bar).
    const struct { int32_t position, grid, snapped; } cases[] = {
        {71, 96, 0},       {72, 96, 96},       {455, 96, 384},      {456, 96, 480},
        {1000, 1536, 0},   {1200, 1536, 1536}, // a whole bar is more than 1536 / 4
        {4608 + 300, 384, 4608 + 384},         // 3/4: 384 is more than 1152 / 4, from the bar start
        {4608 + 384 + 150, 192, 4608 + 384 + 192},   // 192 is not: inside the beat
        {4608 + 384 + 40, 192, 4608 + 384},
    };
    // A position moves up only in the last quarter of a grid step. With grid 96 the limit is 72,
    // so 71 goes to 0 and 72 to 96. With grid 384 it is 288, so 4608 + 300 goes up. With grid 192
    // it is 144, so 150 past the beat goes up and 40 goes down.
    for (const auto& c : cases)
        EXPECT_EQ(editor_snap_to_grid(&editor.displayMeter, c.position, c.grid), c.snapped) << c.position << " " << c.grid;
}

TEST_F(EditorGeometryTest, EachSnapIndexHasItsTripletStraightAndDottedVariants)
{
    for (int16_t index = 0; index < 24; ++index) {
        // Indexes come in threes: triplet, straight, dotted. Index 5 is group 1, variant 2, and
        // its straight form is 4.
        const int16_t group = int16_t(index / 3), variant = int16_t(index % 3);
        const int16_t straight = int16_t(group * 3 + 1);
        // -1 switches the triplet: a triplet becomes straight, and the other two become the
        // triplet. For index 5 that is 3.
        EXPECT_EQ(snap_variant(index, -1), variant == 0 ? straight : straight - 1) << index;
        // -2 does the same for the dotted form: 5 goes back to 4, while 3 and 4 go to 5.
        EXPECT_EQ(snap_variant(index, -2), variant == 2 ? straight : straight + 1) << index;
        // A plain index picks a new group and keeps the old variant: 10 is straight, so a triplet
        // gives 9 and a dotted value 11.
        EXPECT_EQ(snap_variant(index, 10), std::min(23, 10 + variant - 1)) << index;
        EXPECT_EQ(snap_variant(index, -3), straight) << index;
    }
    // 23 is dotted, so keeping the variant would give 23 + 2 - 1 = 24, one past the last index.
    EXPECT_EQ(snap_variant(23, 23), 23) << "never past the table";
}

TEST_F(EditorGeometryTest, ScrollingMovesByBeatsBarsAndAmountsAndNeverBeforeTheFirstBar)
{
    // View start, amount, direction, and the view start after.
    const struct { int32_t view, amount; int16_t direction; int32_t after; } cases[] = {
        {0, 1, kScrollBack, 0},                  // from the first beat of the first bar: nothing
        {0, 1536, kScrollBack, 0},
        {768, 1, kScrollBack, 384},
        {768, 1536, kScrollBack, 0},             // a page back: the bar start before
        {768, 1, kScrollForward, 1152},
        {768, 1536, kScrollForward, 3072},       // a page on: the end of the bar holding view + page - 1
        {1536, 1000, kScrollForward, 2304},      // the beat at or before view + amount - 1
        {1536, 1000, kScrollBack, 384},
        {4608, 1, kScrollForward, 4992},         // 3/4 beats are 384 too
        {4608, 1152, kScrollForward, 5760},      // its page is its own bar
    };
    for (const auto& c : cases) {
        view_at(c.view);
        // The shift is in pixels and positive when the view moves back: 768 to 384 gives 96, 768
        // to 1152 gives -96.
        const int32_t shift = scroll_horizontally(&editor, c.amount, c.direction);
        EXPECT_EQ(editor.displayStart, c.after) << c.view << " " << c.amount << " " << c.direction;
        EXPECT_EQ(shift, (c.view - c.after) / editor.ticksPerPixel) << c.view << " " << c.amount;
        // The view may stop inside a bar, as at 2304 in the bar from 1536, but the meter's bar
        // must not start after it.
        EXPECT_EQ(editor.displayMeter.at.bar_start <= editor.displayStart, true);
    }
}

TEST_F(EditorGeometryTest, AnAreaUnionCoversTheChosenAreasOnly)
{
    ClassicRect r;
    editor_area_union(&editor, &r, 0);
    EXPECT_TRUE(r.left == 0 && r.right == 0 && r.top == 0 && r.bottom == 0);
    // r still holds zeros from the call before. Expecting the ruler's left edge, 18, shows that
    // the union starts afresh instead of growing the old rectangle.
    editor_area_union(&editor, &r, kAreaEvents | kAreaRuler);
    EXPECT_EQ(r.top, editor.rulerRect.top);
    EXPECT_EQ(r.bottom, editor.eventRect.bottom);
    EXPECT_EQ(r.left, editor.rulerRect.left);
    // The result is one bounding rectangle, so it also spans the event area between these two,
    // though that was not asked for.
    editor_area_union(&editor, &r, kAreaList | kAreaRowScroller);
    EXPECT_EQ(r.left, editor.columnRect.left);
    EXPECT_EQ(r.right, editor.rowScroller.rect[2]);
}

}  // namespace
