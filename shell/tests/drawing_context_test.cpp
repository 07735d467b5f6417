// The classic drawing layer on a window of the headless desktop: pens and brushes by index,
// raster modes, the inclusive rectangles of every primitive, the clip and its stack, the
// transformation under scaling, and the value helpers.

#include <string>
#include <vector>
#include "shell/tests/drawing_fixture.h"

namespace drawtest {
namespace {

using DrawingContext = DrawingTest;

// Reads the pen back from the device rather than from draw_state(), so a test sees what is really
// selected. The query is checked with EXPECT_TRUE, which lets the calling test run on after a
// failure.
pg::LogPen selected_pen()
{
    pg::LogPen pen;
    EXPECT_TRUE(pg::pen_info(pg::current_object(draw_device(), pg::ObjKind::Pen), &pen));
    return pen;
}

// Counterpart of selected_pen() for brushes. It returns just the colour, since the brush tables
// compare nothing else.
uint32_t selected_brush_color()
{
    pg::LogBrush brush;
    EXPECT_TRUE(pg::brush_info(pg::current_object(draw_device(), pg::ObjKind::Brush), &brush));
    return brush.color;
}

// Takes expected colours from the running system palette, so the tables below do not depend on
// fixed RGB values for them.
uint32_t sysc(pg::SysColor c) { return pg::sys_color(int(c)); }

// Selects one index after another and compares the device's pen and the ownership flag with a
// table. Indexes 5, -1 and 21 check the fallback: an index with no pen of its own yields the stock
// black pen.
TEST_F(DrawingContext, PensByIndex)
{
    struct Case {
        int16_t index;
        pg::PenStyle style;
        uint32_t color;
        // True where the selection must yield a shared stock pen. Such a pen must not be marked as
        // owned, because owned pens are deleted on release.
        bool stock;
    };
    // Pen 18 draws in the current colour, so a value that no other row expects is set first.
    set_current_color(0x123456);
    const std::vector<Case> cases = {
        {0, pg::PenStyle::Solid, kWhite, true},
        {1, pg::PenStyle::Solid, sysc(pg::SysColor::DkShadow3D), false},
        {2, pg::PenStyle::Solid, sysc(pg::SysColor::BtnShadow), false},
        {13, pg::PenStyle::Solid, sysc(pg::SysColor::BtnShadow), false},
        {3, pg::PenStyle::Solid, sysc(pg::SysColor::BtnFace), false},
        {6, pg::PenStyle::Solid, sysc(pg::SysColor::BtnHighlight), false},
        {15, pg::PenStyle::Dot, 0, false},
        {16, pg::PenStyle::Dash, 0, false},
        {18, pg::PenStyle::Solid, 0x123456, false},
        {19, pg::PenStyle::Solid, sysc(pg::SysColor::Highlight), false},
        {20, pg::PenStyle::Solid, sysc(pg::SysColor::ActiveCaption), false},
        {5, pg::PenStyle::Solid, 0, true},
        {-1, pg::PenStyle::Solid, 0, true},
        {21, pg::PenStyle::Solid, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        select_pen(c.index);
        const pg::LogPen pen = selected_pen();
        EXPECT_EQ(pen.style, c.style);
        EXPECT_EQ(pen.color, c.color);
        // Width 0 and width 1 are both accepted as a thin pen.
        EXPECT_EQ(pen.width <= 1, true);
        EXPECT_EQ(draw_state().pen_owned, !c.stock);
        // Compares handles, not just attributes: a newly created black pen would look the same but
        // fail here. The stock rows are black or white only, so colour 0 is enough to choose
        // between the two.
        if (c.stock)
            EXPECT_EQ(pg::current_object(draw_device(), pg::ObjKind::Pen),
                      pg::stock(c.color == 0 ? pg::Stock::BlackPen : pg::Stock::WhitePen));
    }
}

// Selecting a brush may also change the current colour, so both results are checked for each
// index. Greys and system colours leave the current colour alone, while 256 and the fixed colours
// set it. Index 259 sets a value different from its brush: brush 0x404040, current colour
// 0x808080. The last three rows fall to black in both.
TEST_F(DrawingContext, BrushesByIndexAndTheCurrentColour)
{
    struct Case {
        int16_t index;
        uint32_t brush;
        uint32_t current_after;  // kColorInvalid: unchanged
    };
    // Marks a row whose current colour must stay put. Zero could not serve as the marker, because
    // 260, -3 and 279 really do expect the current colour to become 0.
    const uint32_t keep = pg::kColorInvalid;
    const std::vector<Case> cases = {
        {128, 0x808080, keep},     {0, 0, keep},
        {256, kWhite, 0xFFFFFF},   {257, 0xC0C0C0, 0xC0C0C0},
        {259, 0x404040, 0x808080}, {262, 0x0000FF, 0x0000FF},
        {263, 0x000080, 0x000080}, {264, 0x00FF00, 0x00FF00},
        {265, 0x008000, 0x008000}, {266, 0x00FFFF, 0x00FFFF},
        {267, 0x008080, 0x008080}, {268, 0x808000, 0x808000},
        {269, sysc(pg::SysColor::Window), keep},   {278, sysc(pg::SysColor::Window), keep},
        {270, sysc(pg::SysColor::BtnHighlight), keep}, {271, sysc(pg::SysColor::BtnFace), keep},
        {272, sysc(pg::SysColor::BtnShadow), keep}, {273, sysc(pg::SysColor::DkShadow3D), keep},
        {274, sysc(pg::SysColor::Highlight), keep}, {275, sysc(pg::SysColor::Menu), keep},
        {276, sysc(pg::SysColor::ScrollBar), keep},
        {260, 0, 0},               {-3, 0, 0},               {279, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // Set again for each row, so that a row marked keep is not judged by the colour an earlier
        // row left behind. No row expects 0x445566 as a result.
        set_current_color(0x445566);
        select_brush(c.index);
        EXPECT_EQ(selected_brush_color(), c.brush);
        EXPECT_EQ(draw_state().current_color, c.current_after == keep ? 0x445566u : c.current_after);
    }
    // 261 takes the colour that the grey brush left alone.
    set_current_color(0x0A0B0C);
    // Had brush 128 changed the current colour, 261 would give 0x808080 here instead of 0x0A0B0C.
    select_brush(128);
    select_brush(261);
    EXPECT_EQ(selected_brush_color(), 0x0A0B0Cu);
}

TEST_F(DrawingContext, ReleaseGivesTheDeviceItsOwnObjectsBackAndDeletesOwnedOnes)
{
    // Must be read before the first selection, as these are the objects the release has to put
    // back.
    const pg::GdiId own_pen = pg::current_object(draw_device(), pg::ObjKind::Pen);
    const pg::GdiId own_brush = pg::current_object(draw_device(), pg::ObjKind::Brush);
    select_pen(2);
    select_pen(3);  // the second selection keeps the device's pen as the one to put back
    // The handles are copied out before the release, so that they can still be asked about once
    // the drawing state has let go of them.
    const pg::GdiId pen = draw_state().pen;
    select_brush(262);
    const pg::GdiId brush = draw_state().brush;
    set_draw_mode(1);
    set_clip_rect(ClassicRect{0, 0, 9, 9});
    const pg::GdiId clip = draw_state().clip_region;

    release_drawing_objects();
    EXPECT_EQ(pg::current_object(draw_device(), pg::ObjKind::Pen), own_pen);
    EXPECT_EQ(pg::current_object(draw_device(), pg::ObjKind::Brush), own_brush);
    // A kind of None means that the handle no longer names a live object, so the created pen,
    // brush and region were deleted and not merely deselected.
    EXPECT_EQ(pg::object_kind(pen), pg::ObjKind::None);
    EXPECT_EQ(pg::object_kind(brush), pg::ObjKind::None);
    EXPECT_EQ(pg::object_kind(clip), pg::ObjKind::None);
    EXPECT_EQ(draw_state().draw_mode, -1);
    // The device keeps its clip until it is released.
    ClassicRect box;
    get_clip_rect(box);
    EXPECT_EQ(box, (ClassicRect{0, 0, 9, 9}));
}

TEST_F(DrawingContext, InclusiveRectanglesAndLines)
{
    select_pen(kPenBlack);
    select_brush(kBrushBlack);
    fill_rect(ClassicRect{0, 0, 9, 9});
    // row() takes y first and then the x range, column() takes x first and then the y range. Both
    // ranges include their last pixel, so 0 to 10 gives eleven characters and the final dot shows
    // that the fill stopped at 9.
    EXPECT_EQ(row(0, 0, 10), "##########.");
    EXPECT_EQ(column(0, 0, 10), "##########.");

    // The ends are given in reverse, 10 then 3, and both are drawn: eight pixels, 3 to 10.
    draw_hline(10, 15, 3);
    EXPECT_EQ(row(15, 0, 12), "...########..");
    // Unlike draw_hline(), draw_line() leaves out its end point: from 3 to 10 it paints 3 to 9,
    // seven pixels.
    draw_line(3, 18, 10, 18);
    EXPECT_EQ(row(18, 0, 12), "...#######...");
    draw_vline(20, 9, 4);
    EXPECT_EQ(column(20, 2, 11), "..######..");

    // The black brush is still selected, so the empty middle in row 2 shows that the outline does
    // not fill.
    draw_rect_outline(ClassicRect{30, 0, 35, 4});
    EXPECT_EQ(row(0, 29, 36), ".######.");
    EXPECT_EQ(row(2, 29, 36), ".#....#.");
    EXPECT_EQ(row(4, 29, 36), ".######.");

    // Only the four corner pixels differ from the plain outline: the top row runs from 41 to 44
    // instead of 40 to 45.
    draw_rounded_outline(ClassicRect{40, 0, 45, 4});
    EXPECT_EQ(row(0, 39, 46), "..####..");
    EXPECT_EQ(row(2, 39, 46), ".#....#.");
    EXPECT_EQ(row(4, 39, 46), "..####..");

    // draw_rectangle() paints its inside with the selected brush. White is needed here for the
    // inside to read as dots.
    select_brush(kBrushWhite);
    draw_rectangle(ClassicRect{50, 0, 55, 4});
    EXPECT_EQ(row(0, 49, 56), ".######.");
    EXPECT_EQ(row(2, 49, 56), ".#....#.");
    EXPECT_EQ(row(4, 49, 56), ".######.");

    select_brush(kBrushBlack);
    fill_hspan(60, 0, 64);
    // Starts at y 2 to leave y 1 blank, so that column 60 shows the two spans apart: y 0 from the
    // horizontal one, 2 to 4 from the vertical one.
    fill_vspan(60, 2, 4);
    EXPECT_EQ(row(0, 59, 65), ".#####.");
    EXPECT_EQ(column(60, 0, 5), "#.###.");
    // Leaves a one pixel border free: of 70 to 74 only 71 to 73 is painted, and row 0 stays empty.
    fill_rect_inset(ClassicRect{70, 0, 74, 4});
    EXPECT_EQ(row(0, 69, 75), ".......");
    EXPECT_EQ(row(2, 69, 75), "..###..");

    select_pen(kPenBlack);
    set_pixel(80, 1);
    EXPECT_EQ(row(1, 79, 81), ".#.");
    expect_client_golden("inclusive_rectangles.png");
}

// Draws many primitives side by side and compares the whole client area with one stored picture.
// Moving or adding a shape therefore calls for a new picture.
TEST_F(DrawingContext, PrimitivesPicture)
{
    select_pen(kPenBlack);
    select_brush(kBrushFace);
    draw_rectangle(ClassicRect{4, 4, 43, 23});
    draw_etched_frame(ClassicRect{50, 4, 89, 23});
    EXPECT_EQ(draw_state().pen_template.color, sysc(pg::SysColor::BtnShadow));
    // The etched frame leaves its shadow colour in the pen template, so black is chosen again for
    // the ellipse and the polygons.
    select_pen(kPenBlack);
    select_brush(264);
    draw_ellipse(ClassicPoint{20, 45}, 15, 10);
    // The first member is the number of points in use and must agree with the three entries filled
    // in below.
    ClassicPolygon triangle{3, {}, {}};
    triangle.points[0] = {60, 35};
    triangle.points[1] = {85, 55};
    triangle.points[2] = {50, 55};
    select_brush(262);
    draw_polygon(triangle);
    const ClassicPoint diamond[] = {{110, 30}, {125, 45}, {110, 60}, {95, 45}};
    select_brush(266);
    paint_polygon_region(diamond, 4);
    draw_focus_rect(ClassicRect{130, 30, 150, 60});
    select_brush(kBrushBlack);
    fill_rect(ClassicRect{4, 70, 43, 89});
    // Lies wholly within the black rectangle just drawn, so the inversion shows as a lighter block
    // with a black margin.
    invert_rect(ClassicRect{14, 75, 33, 84});
    fill_rect_selectable(ClassicRect{50, 70, 69, 89}, true);
    fill_rect_face(ClassicRect{74, 70, 93, 89}, false);
    fill_window_inset(ClassicRect{74, 70, 93, 89});
    // Pens 15 and 16 are the dotted and the dashed one, as the table in PensByIndex has them.
    select_pen(15);
    draw_hline(4, 100, 150);
    select_pen(16);
    draw_hline(4, 105, 150);
    expect_client_golden("classic_primitives.png");
}

TEST_F(DrawingContext, DrawModes)
{
    struct Case {
        int32_t mode;
        pg::BkMode background;
        pg::Rop2 line;
    };
    // Starts from a raster operation that no row expects, so mode 0 has to set CopyPen itself and
    // cannot pass by finding it there.
    pg::set_rop2(draw_device(), pg::Rop2::XorPen);
    // Modes 4 to 7 share one raster operation. Mode 4 differs from the other three in its opaque
    // background.
    for (const Case& c : std::vector<Case>{{0, pg::BkMode::Opaque, pg::Rop2::CopyPen},
                                           {1, pg::BkMode::Transparent, pg::Rop2::MaskPen},
                                           {2, pg::BkMode::Transparent, pg::Rop2::Not},
                                           {3, pg::BkMode::Opaque, pg::Rop2::NotXorPen},
                                           {4, pg::BkMode::Opaque, pg::Rop2::MergeNotPen},
                                           {5, pg::BkMode::Transparent, pg::Rop2::MergeNotPen},
                                           {6, pg::BkMode::Transparent, pg::Rop2::MergeNotPen},
                                           {7, pg::BkMode::Transparent, pg::Rop2::MergeNotPen}}) {
        SCOPED_TRACE(c.mode);
        set_draw_mode(c.mode);
        EXPECT_EQ(draw_state().draw_mode, c.mode);
        EXPECT_EQ(pg::bk_mode(draw_device()), c.background);
        EXPECT_EQ(pg::rop2(draw_device()), c.line);
    }

    // Not-XOR: the same line twice leaves the background as it was.
    select_brush(200);
    fill_rect(ClassicRect{0, 0, 30, 10});
    const std::string before = row(5, 0, 30);
    set_draw_mode(3);
    select_pen(19);
    draw_line(0, 5, 30, 5);
    // Proves that the first line changed the pixels. Without this check the loop below would also
    // pass if nothing had been drawn at all.
    EXPECT_NE(at(10, 5), 0xC8C8C8u);
    draw_line(0, 5, 30, 5);
    for (int x = 0; x <= 30; ++x)
        EXPECT_EQ(at(x, 5), 0xC8C8C8u) << x;
}

TEST_F(DrawingContext, ClipRectanglesAreInclusiveAndReadBack)
{
    set_clip_rect(ClassicRect{10, 10, 19, 14});
    ClassicRect box;
    get_clip_rect(box);
    EXPECT_EQ(box, (ClassicRect{10, 10, 19, 14}));
    select_brush(kBrushBlack);
    fill_rect(ClassicRect{0, 0, 50, 50});
    EXPECT_EQ(row(12, 8, 21), "..##########..");
    EXPECT_EQ(column(12, 8, 16), "..#####..");

    // A system clip of (0, 0, 10, 10) reads as (0, 0, 9, 9).
    const pg::GdiId system = pg::rgn_rect(pg::Rect{0, 0, 10, 10});
    // Selected straight into the device, past set_clip_rect(), to show that get_clip_rect() asks
    // the device and turns the exclusive right and bottom edges into inclusive ones.
    pg::select_clip_rgn(draw_device(), system);
    // The region can go at once: the read below still finds the clip, so the device does not
    // depend on this handle.
    pg::object_delete(system);
    get_clip_rect(box);
    EXPECT_EQ(box, (ClassicRect{0, 0, 9, 9}));

    ClassicRect part{5, 5, 30, 30};
    // Narrows its argument in place to what the clip lets through. With nothing visible it returns
    // false and leaves the rectangle as it was, as the second call shows.
    EXPECT_TRUE(clip_visible_part(part));
    EXPECT_EQ(part, (ClassicRect{5, 5, 9, 9}));
    ClassicRect outside{20, 20, 30, 30};
    EXPECT_FALSE(clip_visible_part(outside));
    EXPECT_EQ(outside, (ClassicRect{20, 20, 30, 30}));

    clear_clip();
    get_clip_rect(box);
    // With no clip the box is the whole surface, given inclusively and hence one less than the
    // width and height.
    EXPECT_EQ(box, (ClassicRect{0, 0, kWidth - 1, kHeight - 1}));
    EXPECT_EQ(draw_state().last_clip[2], 0);
}

TEST_F(DrawingContext, ElipticClipIntersectsTheCurrentOne)
{
    set_clip_rect(ClassicRect{0, 0, 19, 39});
    set_clip_ellipse(ClassicRect{0, 0, 40, 40});
    select_brush(kBrushBlack);
    fill_rect(ClassicRect{0, 0, 50, 50});
    // This point is the centre of the ellipse, so it would be black if the ellipse had replaced
    // the first clip instead of being intersected with it.
    EXPECT_EQ(at(20, 20), kWhite);   // right of the first clip
    EXPECT_EQ(at(15, 20), 0u);       // inside both
    EXPECT_EQ(at(1, 1), kWhite);     // outside the ellipse
}

TEST_F(DrawingContext, ClipStackRestoresTheClipOfThePush)
{
    set_clip_rect(ClassicRect{10, 10, 109, 89});
    push_clip();
    set_clip_rect(ClassicRect{30, 30, 49, 49});
    select_brush(kBrushBlack);
    // Covers the whole surface, yet only the inner clip, 30 to 49, may turn black.
    fill_rect(ClassicRect{0, 0, kWidth, kHeight});
    pop_clip();
    select_brush(262);
    // Reaches to x 140 on purpose: the restored clip has to cut it off at 109.
    fill_rect(ClassicRect{20, 60, 140, 70});
    ClassicRect box;
    get_clip_rect(box);
    EXPECT_EQ(box, (ClassicRect{10, 10, 109, 89}));
    // A top of -1 stands for an empty stack.
    EXPECT_EQ(draw_state().clip_top, -1);
    EXPECT_TRUE(shown_boxes().empty());
    expect_client_golden("clip_stack.png");
}

// Having no clip is a state that push_clip() must save too. The points checked at (10, 10) and
// (99, 99) lie outside the inner clip and would stay white if the pop left that one in force.
TEST_F(DrawingContext, ClipStackWithoutAClipBeforeThePushLeavesTheDeviceUnclipped)
{
    push_clip();
    set_clip_rect(ClassicRect{30, 30, 49, 49});
    pop_clip();
    EXPECT_FALSE(draw_state().clip_region);
    select_brush(kBrushBlack);
    fill_rect(ClassicRect{0, 0, 99, 99});
    EXPECT_EQ(at(10, 10), 0u) << "drawn outside the inner clip after the pop";
    EXPECT_EQ(at(40, 40), 0u);
    EXPECT_EQ(at(99, 99), 0u);
}

TEST_F(DrawingContext, ClipStackLimits)
{
    for (int i = 0; i < kClipStackEntries; ++i) {
        // The right edge shrinks by one with each push, so the entries can be told apart and the
        // box read after the last pop must be the first one pushed, with right edge 100.
        set_clip_rect(ClassicRect{0, 0, int16_t(100 - i), 50});
        push_clip();
    }
    EXPECT_TRUE(shown_boxes().empty());
    push_clip();
    // ASSERT rather than EXPECT, because the next line indexes the list and must not run when it
    // is empty.
    ASSERT_EQ(shown_boxes().size(), 1u);
    EXPECT_EQ(shown_boxes()[0].text, shell_text(10251));
    // The refused push left the stack alone, so exactly kClipStackEntries pops empty it again
    // without a message.
    EXPECT_EQ(draw_state().clip_top, kClipStackEntries - 1);
    for (int i = 0; i < kClipStackEntries; ++i)
        pop_clip();
    ClassicRect box;
    get_clip_rect(box);
    EXPECT_EQ(box, (ClassicRect{0, 0, 100, 50}));
    EXPECT_EQ(shown_boxes().size(), 1u);
    // One pop too many shows a second message and leaves the top at -1 instead of going below it.
    pop_clip();
    ASSERT_EQ(shown_boxes().size(), 2u);
    EXPECT_EQ(shown_boxes()[1].text, shell_text(10252));
    EXPECT_EQ(draw_state().clip_top, -1);
    // Guards the two text checks above: if both numbers gave the same string, a mix-up of the
    // messages would go unnoticed.
    EXPECT_STRNE(shell_text(10251), shell_text(10252));
}

// Ends drawing with a push still open. Two regions are alive then, the one saved on the stack and
// the one in use, and exit_drawing() has to delete both.
TEST_F(DrawingContext, ExitDeletesTheClipRegionsItStillHolds)
{
    set_clip_rect(ClassicRect{0, 0, 9, 9});
    const pg::GdiId saved = draw_state().clip_region;
    push_clip();
    set_clip_rect(ClassicRect{0, 0, 4, 4});
    const pg::GdiId current = draw_state().clip_region;
    exit_drawing();
    EXPECT_EQ(pg::object_kind(saved), pg::ObjKind::None);
    EXPECT_EQ(pg::object_kind(current), pg::ObjKind::None);
    EXPECT_EQ(draw_state().clip_top, -1);
    EXPECT_FALSE(draw_state().clip_region);
}

TEST_F(DrawingContext, ScalingTransformsAllButTheSpansAndPixels)
{
    // Two to one in x and y. Together with the offset, a logical x becomes 10 + 2x and a logical y
    // becomes 20 + 2y.
    set_scale(ScaleRatio{2, 1, 2, 1});
    scaling_state().offset = ClassicPoint{10, 20};
    scaling_state().scaling_active = 1;
    select_brush(kBrushBlack);
    fill_rect(ClassicRect{0, 0, 2, 0});  // device 10..14 and 20..20
    EXPECT_EQ(row(20, 8, 16), "..#####..");
    fill_hspan(0, 5, 2);  // not transformed
    EXPECT_EQ(row(5, 0, 3), "###.");

    set_clip_rect(ClassicRect{0, 0, 9, 9});  // device 10..28, 20..38
    ClassicRect box;
    get_clip_rect(box);
    EXPECT_EQ(box, (ClassicRect{0, 0, 9, 9}));
    // last_clip holds device coordinates with exclusive right and bottom edges: logical 9 becomes
    // 20 + 18 = 38, stored as 39. get_clip_rect() undoes both steps to return 9.
    EXPECT_EQ(draw_state().last_clip[0], 10);
    EXPECT_EQ(draw_state().last_clip[3], 39);
}

TEST_F(DrawingContext, ScrollingMovesThePixelsInsideTheRectangle)
{
    select_brush(kBrushBlack);
    fill_rect(ClassicRect{10, 10, 14, 14});
    // The block at 10 to 14 moves by 20 and stays inside the scrolled rectangle, so it reappears
    // whole at 30 to 34.
    scroll_dc_rect(ClassicRect{0, 0, 59, 59}, 20, 0);
    EXPECT_EQ(row(12, 28, 36), "..#####..");
    fill_rect(ClassicRect{50, 40, 54, 44});
    // The block at 50 to 54 would land on 60 to 64, beyond the area's right edge at 59. The row
    // below reads up to x 60 to show that nothing spilled over that edge.
    scroll_window_area(window_, ClassicRect{40, 30, 59, 59}, 10, 0);
    // Moved out of the area: gone; the uncovered strip painted again with the background.
    EXPECT_EQ(row(42, 40, 60), std::string(21, '.'));
}

TEST_F(DrawingContext, ScrollDistanceIsASizeAndTakesNoOriginOffset)
{
    scaling_state().offset = ClassicPoint{10, 0};
    scaling_state().scaling_active = 1;
    select_brush(kBrushBlack);
    fill_rect(ClassicRect{0, 0, 4, 4});  // device 10..14
    EXPECT_EQ(row(2, 8, 16), "..#####..");
    // Five pixels on from 10 to 14 is 15 to 19. Had the offset of 10 been added to the distance,
    // the block would sit at 25 to 29.
    scroll_dc_rect(ClassicRect{0, 0, 49, 9}, 5, 0);
    EXPECT_EQ(row(2, 15, 25), "#####......");  // moved by 5, not by 5 plus the offset

    // Lines and ellipses under a 2:1 scale: points with the offset, radii without.
    set_scale(ScaleRatio{2, 1, 2, 1});
    scaling_state().offset = ClassicPoint{0, 40};
    select_pen(kPenBlack);
    draw_hline(1, 0, 3);  // device 2..6 at y 40
    EXPECT_EQ(row(40, 0, 8), "..#####..");
    select_brush(kBrushBlack);
    // The centre becomes (2 * 20, 40 + 2 * 10) = (40, 60) and the radii 10 and 6. Adding the
    // offset to the radii would make the vertical one 46.
    draw_ellipse(ClassicPoint{20, 10}, 5, 3);  // device box 30..50, 54..66
    const pg::Rect box{30, 54, 50, 66};
    EXPECT_EQ(at(40, 60), 0u);
    EXPECT_EQ(row(60, box.left - 2, box.left - 1), "..");
    EXPECT_EQ(row(60, box.right, box.right + 1), "..");
    // Asks only that something is painted within the first three pixels, without fixing where the
    // curve begins.
    EXPECT_NE(row(60, box.left, box.left + 2), "...");
}

TEST_F(DrawingContext, InvalidationOfTheFrontAndTheCurrentWindow)
{
    // The front window is taken from this global list, so the first call below only tests the
    // empty case if nothing is in it.
    ASSERT_EQ(document_windows, nullptr);
    invalidate_front_rect(nullptr);  // no front window: nothing
    pg::Rect update;
    const ClassicRect part{2, 3, 11, 7};
    pw::invalidate_rect(window_, nullptr, false);
    validate_window_rect(&part);
    ASSERT_TRUE(pw::update_rect(window_, &update, false));
    // Validating a part in the middle does not shrink the box: update_rect() gives the bounds of
    // what is left, and the edges of the window are still invalid.
    EXPECT_EQ(update, (pg::Rect{0, 0, kWidth, kHeight}));
    validate_window_rect(nullptr);
    EXPECT_FALSE(pw::update_rect(window_, &update, false));

    ChildWindow front{};
    front.window = window_;
    // Points the global at a local object, which is why it is set back to null before the test
    // ends.
    document_windows = &front;
    invalidate_front_rect(&part);
    ASSERT_TRUE(pw::update_rect(window_, &update, false));
    // The inclusive 2 to 11 and 3 to 7 become exclusive edges 12 and 8.
    EXPECT_EQ(update, (pg::Rect{2, 3, 12, 8}));
    // An entry whose window is still this placeholder must be skipped. The window is validated
    // first, so any update found afterwards could only come from the invalidation under test.
    front.window = ChildWindow::kPendingWindow;
    validate_window_rect(nullptr);
    invalidate_front_rect(nullptr);
    document_windows = nullptr;
    EXPECT_FALSE(pw::update_rect(window_, &update, false));
}

TEST_F(DrawingContext, TextColoursAndTheirStack)
{
    // The first argument is the text colour and the second the background. The text colour also
    // becomes the current colour.
    set_textcolor(0x0000FF, 0x00FF00);
    EXPECT_EQ(pg::text_color(draw_device()), 0x0000FFu);
    EXPECT_EQ(pg::bk_color(draw_device()), 0x00FF00u);
    EXPECT_EQ(draw_state().current_color, 0x0000FFu);
    push_text_color();
    // The list, menu and button setters overwrite the colours without pushing, so the single pop
    // below goes straight back to the pair set at the start.
    set_list_text_colors(true);
    EXPECT_EQ(pg::text_color(draw_device()), sysc(pg::SysColor::HighlightText));
    EXPECT_EQ(pg::bk_color(draw_device()), sysc(pg::SysColor::Highlight));
    set_menu_text_colors(false);
    EXPECT_EQ(pg::text_color(draw_device()), sysc(pg::SysColor::MenuText));
    EXPECT_EQ(pg::bk_color(draw_device()), sysc(pg::SysColor::Menu));
    set_button_text_colors(true);
    EXPECT_EQ(pg::bk_mode(draw_device()), pg::BkMode::Transparent);
    EXPECT_EQ(pg::text_color(draw_device()), sysc(pg::SysColor::BtnText));
    pop_text_color();
    EXPECT_EQ(pg::text_color(draw_device()), 0x0000FFu);
    EXPECT_EQ(draw_state().text_color_top, -1);
    pop_text_color();  // nothing saved: nothing changes
    EXPECT_EQ(pg::text_color(draw_device()), 0x0000FFu);
}

// Pins a weighted sum of the channels. The low byte counts in full, the middle one gives 106 at
// 255, and the high one counts a quarter: 0x80 is 128 and gives 32. White is 255 + 106 + 64 = 425,
// more than a byte can hold.
TEST(ColourBrightness, OfTheCurrentColour)
{
    for (const auto& [colour, brightness] : std::vector<std::pair<uint32_t, int16_t>>{
             {0xFFFFFF, 425}, {0x0000FF, 255}, {0x800000, 32}, {0, 0}, {0x00FF00, 106}}) {
        set_current_color(colour);
        EXPECT_EQ(current_color_brightness(), brightness) << std::hex << colour;
    }
}

TEST(ClassicRectHelpers, Values)
{
    ClassicRect r{0, 0, 9, 9};
    // The result sits one pixel right of and below an even split. In the second case, 4 wide
    // within 10 leaves 3 on each side, which would give 13, and 14 is expected. The size is kept.
    center_rect_in(ClassicRect{0, 0, 9, 9}, r);
    EXPECT_EQ(r, (ClassicRect{1, 1, 10, 10}));
    r = {0, 0, 3, 1};
    center_rect_in(ClassicRect{10, 10, 19, 19}, r);
    EXPECT_EQ(r, (ClassicRect{14, 15, 17, 16}));

    r = {-5, 10, 20, 30};
    // Moves the rectangle without resizing it. Past the low edge it lands one pixel inside, so -5
    // moves to 1 and 20 to 26. Past the high edge, as in the next case, it lands on the border
    // itself: 110 moves to 100 and 90 to 80.
    keep_rect_inside(ClassicRect{0, 0, 100, 100}, r);
    EXPECT_EQ(r, (ClassicRect{1, 10, 26, 30}));
    r = {90, 95, 110, 120};
    keep_rect_inside(ClassicRect{0, 0, 100, 100}, r);
    EXPECT_EQ(r, (ClassicRect{80, 75, 100, 100}));

    ClassicRect b{5, 5, 20, 20};
    EXPECT_TRUE(intersect_rect(ClassicRect{0, 0, 9, 9}, b));
    EXPECT_EQ(b, (ClassicRect{5, 5, 9, 9}));
    b = {10, 0, 20, 5};
    EXPECT_FALSE(intersect_rect(ClassicRect{0, 0, 9, 9}, b));
    b = {9, 9, 20, 20};
    EXPECT_TRUE(intersect_rect(ClassicRect{0, 0, 9, 9}, b));  // one shared pixel
    b = {5, 5, 6, 6};
    union_rect(ClassicRect{-1, 2, 3, 10}, b);
    EXPECT_EQ(b, (ClassicRect{-1, 2, 6, 10}));

    r = {0, 0, 10, 10};
    inset_rect(r, 2);
    EXPECT_EQ(r, (ClassicRect{2, 2, 8, 8}));
    // A negative amount grows the rectangle: 2 to 8 becomes -1 to 11.
    inset_rect(r, -3);
    EXPECT_EQ(r, (ClassicRect{-1, -1, 11, 11}));
    shift_rect(r, 1, -1);
    EXPECT_EQ(r, (ClassicRect{0, -2, 12, 10}));

    EXPECT_TRUE(rect_contains(ClassicRect{0, 0, 9, 9}, ClassicRect{0, 0, 9, 9}));
    EXPECT_FALSE(rect_contains(ClassicRect{0, 0, 9, 9}, ClassicRect{0, 0, 10, 9}));
    // Equal left and right edges count as degenerate, even though an inclusive rectangle of that
    // kind still covers one column.
    EXPECT_TRUE(rect_is_degenerate(ClassicRect{3, 0, 3, 9}));
    EXPECT_FALSE(rect_is_degenerate(ClassicRect{3, 0, 4, 9}));
    EXPECT_TRUE(point_in_rect(9, 9, ClassicRect{0, 0, 9, 9}));
    EXPECT_FALSE(point_in_rect(10, 9, ClassicRect{0, 0, 9, 9}));
    EXPECT_TRUE(rect_equal(ClassicRect{1, 2, 3, 4}, ClassicRect{1, 2, 3, 4}));
    clear_rect(r);
    EXPECT_EQ(r, (ClassicRect{0, 0, 0, 0}));

    int16_t xywh[4];
    // Width and height count both edges: 11 - 2 + 1 = 10 and 7 - 3 + 1 = 5. xywh_to_rect() must
    // take the one off again for the round trip to match.
    rect_to_xywh(ClassicRect{2, 3, 11, 7}, xywh);
    EXPECT_EQ(std::vector<int16_t>(xywh, xywh + 4), (std::vector<int16_t>{2, 3, 10, 5}));
    xywh_to_rect(xywh, r);
    EXPECT_EQ(r, (ClassicRect{2, 3, 11, 7}));

    ClassicPoint radii, centre;
    // The radii are half the inclusive size, rounded down, and the centre is the top left corner
    // plus the radii: height 5 gives radius 2 and centre 20 + 2 = 22.
    ellipse_of_rect(ClassicRect{10, 20, 19, 24}, radii, centre);
    EXPECT_EQ(radii, (ClassicPoint{5, 2}));
    EXPECT_EQ(centre, (ClassicPoint{15, 22}));

    // Spans exclude their end, unlike the rectangles above: 0 to 10 meets a span starting at 9 but
    // not one starting at 10.
    EXPECT_TRUE(spans_overlap(0, 10, 9, 20));
    EXPECT_FALSE(spans_overlap(0, 10, 10, 20));
    EXPECT_TRUE(spans_overlap(5, 6, 0, 10));
}

}  // namespace
}  // namespace drawtest
