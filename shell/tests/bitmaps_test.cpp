/*
 * Draws small bitmaps, cursors, icons and labels on the test screen and reads single pixels back;
 * several tests also compare an area with a stored image. row_bitmap supplies sources whose
 * colours are known column by column, and rows_of turns a cursor's bitmaps back into pixels to
 * hold against the generator's art. The Offscreen fixture makes a buffer around its tests, and its
 * callback records which device was current when it ran. Scale, label colours, the suspended mark
 * and the buffer switch are globals, so a test that changes one sets it back before it ends.
 */
#include "shell/tests/picture_fixture.h"

#include "platform/res/dib.h"
#include "platform/win/tests/fixture.h"
#include "shell/drawing/scaling.h"
#include "tools/artgen/cursor_art.h"

namespace picturetest {
namespace {

using gfx::GdiId;

// Colours are 0x00BBGGRR, as GDI has them, so red sits in the low byte and blue in the high one.
constexpr uint32_t kGrey = 0xC0C0C0, kRed = 0x0000FF, kBlue = 0xFF0000, kWhite = 0xFFFFFF;

// A bitmap in the screen's format with the given colours in a row.
GdiId row_bitmap(const std::vector<uint32_t>& colours, int height = 1)
{
    const gfx::DcId screen = gfx::dc_display();
    const GdiId bitmap = gfx::bitmap_compatible(screen, int(colours.size()), height);
    const gfx::DcId memory = gfx::dc_memory(screen);
    const GdiId old = gfx::select(memory, bitmap);
    for (int y = 0; y < height; ++y)
        for (size_t x = 0; x < colours.size(); ++x) gfx::set_pixel(memory, gfx::Point{int(x), y}, colours[x]);
    // The bitmap must leave the memory device before that device goes, because the caller will
    // select it elsewhere and delete it.
    gfx::select(memory, old);
    gfx::dc_delete(memory);
    gfx::dc_delete(screen);
    return bitmap;
}

// The mask drops the top byte that ~ sets, since pixel colours have it zero: inverse(0xFF0000) is
// 0x00FFFF.
uint32_t inverse(uint32_t c) { return ~c & 0xFFFFFF; }

// Light grey, red, black and white drawn over blue under each line raster operation.
TEST_F(PictureTest, BitmapsFollowTheDrawModesLineOperation)
{
    const std::vector<uint32_t> source{kGrey, kRed, 0x000000, kWhite};
    const GdiId bitmap = row_bitmap(source);
    struct Case {
        gfx::Rop2 mode;
        std::vector<uint32_t> want;
    };
    // The Not case ANDs the inverted source with this system colour, so it is read rather than
    // assumed. With white highlight text red would give 0xFFFF00 and black 0xFFFFFF.
    const uint32_t tint = gfx::sys_color(int(gfx::SysColor::HighlightText));
    // The wanted values are the formulas worked over blue. NotXorPen on red: 0x0000FF ^ 0xFF0000
    // is 0xFF00FF, inverted 0x00FF00. MergeNotPen on grey: 0x3F3F3F | 0xFF0000 is 0xFF3F3F.
    // MaskPen and Not leave the ground where the source is light grey.
    const std::vector<Case> cases = {
        {gfx::Rop2::CopyPen, source},
        {gfx::Rop2::MaskPen, {kBlue, kRed, 0x000000, kWhite}},  // grey shows the ground
        {gfx::Rop2::Not, {kBlue, inverse(kRed) & tint, kWhite & tint, 0x000000}},
        {gfx::Rop2::NotXorPen, {inverse(kGrey ^ kBlue), inverse(kRed ^ kBlue), inverse(kBlue), kBlue}},
        {gfx::Rop2::MergeNotPen, {inverse(kGrey) | kBlue, inverse(kRed) | kBlue, kWhite, kBlue}},
        {gfx::Rop2::XorPen, source},  // any other operation copies
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        // Several modes mix the source with what is already there, so the ground is laid anew for
        // each case.
        fill(gfx::Rect{0, 0, 20, 4}, kBlue);
        gfx::set_rop2(screen_, c.mode);
        draw_bitmap(bitmap, 2, 1);
        for (size_t x = 0; x < c.want.size(); ++x) EXPECT_EQ(pixel(2 + int(x), 1), c.want[x]) << x;
        EXPECT_EQ(pixel(1, 1), kBlue) << "nothing beside the bitmap";
    }
    delete_gdi_object(bitmap);
}

// The program's marker and checkerboard and a bitmap of light grey, red, black and white,
// each drawn in the draw modes 0 to 4 (one row each) over a ground half blue, half yellow;
// a last row draws them masked, inverted and stretched.
TEST_F(PictureTest, BitmapsInTheDrawModes)
{
    const GdiId marker = load_bitmap(1071);
    const GdiId checker = load_bitmap(1084);
    ASSERT_TRUE(marker);
    ASSERT_TRUE(checker);
    std::vector<uint32_t> colours;
    // Three columns of each colour make bars 12 wide; drawn at x 26 they put grey at 26 to 28, red
    // at 29 to 31, black at 32 to 34 and white at 35 to 37.
    for (uint32_t c : {kGrey, kRed, 0x000000u, kWhite}) colours.insert(colours.end(), 3, c);
    const GdiId bars = row_bitmap(colours, 8);
    constexpr int kRow = 14;
    fill(gfx::Rect{0, 0, 24, 6 * kRow}, kBlue);
    fill(gfx::Rect{24, 0, 48, 6 * kRow}, 0x00FFFF);
    for (int16_t mode = 0; mode <= 4; ++mode) {
        set_draw_mode(mode);
        const int16_t y = int16_t(2 + mode * kRow);
        draw_bitmap(marker, 2, y);
        draw_bitmap(checker, 14, y);
        draw_bitmap(bars, 26, y);
    }
    // The loop ends in mode 4, so mode 0 is set again before the last row is drawn.
    set_draw_mode(0);
    const int16_t y = int16_t(2 + 5 * kRow);
    draw_bitmap_masked(marker, 2, y, 0, 0, true);
    // Stretched from 12 by 8 to 32 by 10 the bars cover x 14 to 45, so they cross from the blue
    // ground to the yellow at 24.
    draw_bitmap_masked(bars, 14, y, 32, 10, false);
    wintest::expect_golden(pw::Rect{0, 0, 48, 6 * kRow}, "bitmaps_in_draw_modes.png");
    // Spot checks of what the image holds: mode 1 shows the ground under light grey; mode 3
    // draws not (source XOR ground), so white over yellow gives yellow.
    EXPECT_EQ(pixel(26, 2 + kRow), 0x00FFFFu);
    // The last grey column of the bars in the mode 0 row, where light grey is copied and not left
    // out.
    EXPECT_EQ(pixel(28, 2), kGrey);
    EXPECT_EQ(pixel(35, 2 + 3 * kRow), 0x00FFFFu);
    for (GdiId b : {marker, checker, bars}) delete_gdi_object(b);
}

TEST_F(PictureTest, MaskedBitmapsStretchAndPositionsAreScaled)
{
    const GdiId bitmap = row_bitmap({kGrey, kRed}, 2);
    fill(gfx::Rect{0, 0, 40, 40}, kBlue);
    // Two by two pixels stretched to 8 by 4 give each source pixel four columns and two rows: grey
    // at 0 to 3, red at 4 to 7. The masked draw leaves the ground under grey, so (3, 3) stays
    // blue; (8, 0) and (0, 4) lie just outside.
    draw_bitmap_masked(bitmap, 0, 0, 8, 4, false);
    EXPECT_EQ(pixel(3, 3), kBlue);
    EXPECT_EQ(pixel(4, 0), kRed);
    EXPECT_EQ(pixel(7, 3), kRed);
    EXPECT_EQ(pixel(8, 0), kBlue);
    EXPECT_EQ(pixel(0, 4), kBlue);

    set_scale(ScaleRatio{2, 1, 3, 1});
    draw_bitmap(bitmap, 5, 5);  // lands at 10, 15, at its own size
    // The stretched draw below expects its position unscaled, so the ratio has to go first.
    reset_scaling();
    EXPECT_EQ(pixel(10, 15), kGrey);
    EXPECT_EQ(pixel(11, 16), kRed);
    EXPECT_EQ(pixel(12, 15), kBlue);
    // Only the width grows here, from 2 to 4: grey at 20 and 21, red at 22 and 23. Unlike the
    // masked draw, this one paints the grey.
    draw_bitmap_stretched(bitmap, 20, 20, 4, 2);
    EXPECT_EQ(pixel(21, 21), kGrey);
    EXPECT_EQ(pixel(23, 20), kRed);
    delete_gdi_object(bitmap);
}

TEST_F(PictureTest, CenteredBitmapsTruncateTowardZero)
{
    const GdiId bitmap = row_bitmap(std::vector<uint32_t>(16, kRed), 16);
    fill(gfx::Rect{0, 0, 100, 50}, kWhite);
    // The free space is right minus left minus the width, with no one added for an inclusive edge:
    // (99 - 16) / 2 is 41 and (49 - 16) / 2 is 16, both halves dropped. The bitmap so covers 41 to
    // 56 across and 16 to 31 down; counting 100 by 50 would give 42 and 17.
    draw_bitmap_centered(ClassicRect{0, 0, 99, 49}, bitmap, 0, 0);
    EXPECT_EQ(pixel(41, 16), kRed);
    EXPECT_EQ(pixel(56, 31), kRed);
    EXPECT_EQ(pixel(40, 16), kWhite);
    EXPECT_EQ(pixel(41, 15), kWhite);
    EXPECT_EQ(pixel(57, 32), kWhite);
    int16_t size[2] = {-1, -1};
    bitmap_size(bitmap, size);
    EXPECT_EQ(size[0], 16);
    EXPECT_EQ(size[1], 16);
    // An empty handle must write zeros over the 16s of the call before, not leave the array as it
    // was.
    bitmap_size({}, size);
    EXPECT_EQ(size[0], 0);
    EXPECT_EQ(size[1], 0);
    delete_gdi_object(bitmap);
}

TEST_F(PictureTest, ResourcesByNumberAndName)
{
    const GdiId marker = load_bitmap(1071);
    ASSERT_TRUE(marker);
    EXPECT_EQ(gfx::bitmap_size(marker).cx, 9);
    delete_gdi_object(marker);
    // A name of the form #number stands for the resource with that number, as in Windows; the bare
    // digits further down are looked up as a name and find nothing.
    const GdiId named = load_bitmap_by_name("#1084");
    ASSERT_TRUE(named);
    EXPECT_EQ(gfx::bitmap_size(named).cx, 8);
    delete_gdi_object(named);
    EXPECT_FALSE(load_bitmap_by_name(nullptr));
    EXPECT_FALSE(load_bitmap_by_name("32754"));
    EXPECT_FALSE(load_bitmap(4321));
    EXPECT_FALSE(load_language_bitmap(1)) << "no language module";
}

TEST_F(PictureTest, CursorsFallBackToTheArrowAndWaitWhileInteractionIsSuspended)
{
    const gfx::IconId arrow = pw::load_cursor({}, pw::Idc::Arrow);
    EXPECT_EQ(load_cursor(32512), arrow);
    EXPECT_EQ(load_cursor(4444), arrow) << "a cursor the program does not have";
    EXPECT_EQ(load_cursor(32514), pw::load_cursor({}, pw::Idc::Wait));
    const gfx::IconId hand = load_cursor(1005);
    ASSERT_TRUE(hand);
    EXPECT_NE(hand, arrow);
    set_cursor(arrow);
    // While this is non-zero set_cursor leaves the current cursor alone, so the hand does not
    // replace the arrow. The same call takes effect once the mark is back at zero.
    interaction_suspended = 1;
    set_cursor(hand);
    EXPECT_EQ(pw::get_cursor(), arrow);
    interaction_suspended = 0;
    set_cursor(hand);
    EXPECT_EQ(pw::get_cursor(), hand);
}

// Rows from the top of a bitmap as 0x00RRGGBB pixels.
std::vector<uint32_t> rows_of(GdiId bitmap)
{
    const std::vector<uint8_t> packed = gfx::packed_dib_of(bitmap, 32);
    const std::optional<plat::res::DibView> dib = plat::res::parse_dib(packed);
    std::vector<uint32_t> out;
    // An empty result is caught by the caller, which compares the sizes before it indexes.
    if (!dib)
        return out;
    for (int32_t y = 0; y < dib->rows(); ++y) {
        // A negative height means the rows are stored from the top; otherwise the last stored row
        // is the top one. With 32 rows stored bottom up, y 0 reads stored row 31.
        const uint8_t* p = dib->pixels.data() + size_t(dib->height < 0 ? y : dib->rows() - 1 - y) * dib->stride;
        // Blue comes first in memory and so lands in the low byte. The fourth byte is dropped,
        // which lets white compare equal to 0xFFFFFF.
        for (int32_t x = 0; x < dib->width; ++x, p += 4)
            out.push_back(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16);
    }
    return out;
}

// The program's own cursors come from its resources as the generator drew them, hot spot
// included; the move cursor is what a dialog drag shows.
TEST_F(PictureTest, TheProgramsCursorsAreTheGeneratedOnes)
{
    for (const artgen::CursorArt& art : artgen::program_cursors()) {
        SCOPED_TRACE(art.name);
        const gfx::IconId cursor = load_cursor(art.resource);
        ASSERT_TRUE(cursor);
        EXPECT_NE(cursor, pw::load_cursor({}, pw::Idc::Arrow)) << "not the fallback";
        gfx::IconInfo info;
        ASSERT_TRUE(gfx::icon_info(cursor, &info));
        EXPECT_FALSE(info.icon);
        EXPECT_EQ(info.hotspot, (gfx::Point{art.hot_x, art.hot_y}));
        const std::vector<uint32_t> mask = rows_of(info.mask);
        const std::vector<uint32_t> colour = rows_of(info.color);
        // The icon query hands out bitmaps that belong to the caller, so both are deleted here,
        // before an assertion can leave the test.
        gfx::object_delete(info.mask);
        gfx::object_delete(info.color);
        ASSERT_EQ(mask.size(), art.pixels.size());
        ASSERT_EQ(colour.size(), art.pixels.size());
        int wrong = 0;
        for (size_t i = 0; i < art.pixels.size(); ++i) {
            // Where the mask is white the screen shows through: a black colour pixel leaves it
            // clear, and any other counts as white. Where the mask is black the colour bitmap
            // decides, and a colour that is neither black nor white becomes 99, apart from the
            // three inks named here.
            const artgen::Ink shown = mask[i] == kWhite ? (colour[i] == 0 ? artgen::Ink::Clear : artgen::Ink::White)
                                      : colour[i] == kWhite ? artgen::Ink::White
                                      : colour[i] == 0      ? artgen::Ink::Black
                                                            : artgen::Ink(99);
            wrong += shown != art.pixels[i];
        }
        EXPECT_EQ(wrong, 0);
    }
}

// The move cursor and the toolkit's cursors side by side over the button face.
TEST_F(PictureTest, CursorsOverTheButtonFace)
{
    fill(gfx::Rect{0, 0, 152, 40}, kBlue);
    // Steps of 36 put the cursors at 4, 40, 76 and 112, which leaves four blue columns between
    // neighbours 32 wide.
    int x = 4;
    for (int32_t number : {114, 1005, 1008, 1009}) {
        draw_icon(load_cursor(number), int16_t(x), 4, false);
        x += 36;
    }
    wintest::expect_golden(pw::Rect{0, 0, 152, 40}, "cursors_move_hand_and_splits.png");
}

TEST_F(PictureTest, IconsAreDrawnOverTheButtonFaceOrTheChecker)
{
    const gfx::IconId hand = load_cursor(1005);
    fill(gfx::Rect{0, 0, 100, 40}, kBlue);
    draw_icon(hand, 4, 4, false);
    draw_icon(hand, 50, 4, true);
    const uint32_t face = gfx::sys_color(int(gfx::SysColor::BtnFace));
    const uint32_t highlight = gfx::sys_color(int(gfx::SysColor::BtnHighlight));
    EXPECT_EQ(pixel(4, 4), face) << "a clear corner shows the ground";
    EXPECT_EQ(pixel(35, 35), face);
    EXPECT_EQ(pixel(36, 36), kBlue) << "the default size is 32";
    // Either colour may come first in the checker, so the second pixel is expected to be the other
    // one of the pair.
    EXPECT_EQ(pixel(50, 4) == face ? highlight : face, pixel(51, 4)) << "the checker alternates";
    EXPECT_NE(pixel(50, 4), pixel(51, 4));
    wintest::expect_golden(pw::Rect{0, 0, 100, 40}, "icons_over_face_and_checker.png");
}

TEST_F(PictureTest, LabelAndMarkerTakeTheLabelColours)
{
    label_colors[0] = kRed;
    label_colors[1] = 0x00FF00;
    const GdiId marker = make_marker_bitmap();
    ASSERT_TRUE(marker);
    EXPECT_EQ(gfx::bitmap_size(marker).cx, 9);
    // Where the resource is black: not (fill) XOR text; white stays white.
    fill(gfx::Rect{0, 0, 40, 12}, 0x808080);
    draw_bitmap(marker, 1, 1);
    // Not red is 0xFFFF00, and XOR with the green text colour 0x00FF00 gives 0xFF0000.
    EXPECT_EQ(pixel(1, 1), inverse(kRed) ^ 0x00FF00u);
    EXPECT_EQ(pixel(1, 9), kWhite);
    // With a black fill and white text the ground works out as white XOR white, which is black, so
    // white pixels in the label can be counted as text.
    label_colors[0] = 0x000000;
    label_colors[1] = kWhite;
    const GdiId label = make_label_bitmap("4");
    ASSERT_TRUE(label);
    EXPECT_EQ(gfx::bitmap_size(label).cx, 9);
    EXPECT_EQ(gfx::bitmap_size(label).cy, 7);
    draw_bitmap(label, 20, 1);
    // Making the label draws into a bitmap, and the current device must be the screen again
    // afterwards.
    EXPECT_EQ(current_draw_dc, screen_.v) << "the device is back";
    EXPECT_EQ(pixel(20, 1), 0x000000u) << "the ground: not fill XOR text";
    int white = 0;
    for (int y = 1; y < 8; ++y)
        for (int x = 20; x < 29; ++x) white += pixel(x, y) == kWhite ? 1 : 0;
    EXPECT_GT(white, 0) << "the text shows white";
    wintest::expect_golden(pw::Rect{0, 0, 40, 12}, "marker_and_label.png");
    delete_gdi_object(marker);
    delete_gdi_object(label);
    label_colors[0] = 0x000000;
    label_colors[1] = kWhite;
}

TEST_F(PictureTest, BitmapDrawingNestsAndPutsTheDeviceBack)
{
    // The size is the plain difference of the edges, 6 by 4 here, not the inclusive count that
    // buffered drawing uses. The flag on the second bitmap asks for one bit per pixel.
    const GdiId outer = create_bitmap_for_rect(ClassicRect{0, 0, 6, 4}, false);
    const GdiId inner = create_bitmap_for_rect(ClassicRect{2, 2, 5, 5}, true);
    EXPECT_EQ(gfx::bitmap_size(outer).cx, 6);
    EXPECT_EQ(gfx::bitmap_size(outer).cy, 4);
    gfx::BitmapInfo info;
    ASSERT_TRUE(gfx::bitmap_info(inner, &info));
    EXPECT_EQ(info.bpp, 1);
    const gfx::DcId first = begin_bitmap_drawing(outer);
    EXPECT_EQ(draw_device(), first);
    const gfx::DcId second = begin_bitmap_drawing(inner);
    EXPECT_EQ(draw_device(), second);
    // Ends match begins in reverse order: the first returns to the outer bitmap's device, the
    // second to the screen. The bitmaps are deleted after both.
    end_bitmap_drawing();
    EXPECT_EQ(draw_device(), first);
    end_bitmap_drawing();
    EXPECT_EQ(draw_device(), screen_);
    delete_gdi_object(outer);
    delete_gdi_object(inner);
}

// Off-screen jobs over the screen device with the buffer made.
class Offscreen : public PictureTest {
protected:
    void SetUp() override
    {
        PictureTest::SetUp();
        offscreen_enabled = 1;
        create_offscreen_buffer();
        ASSERT_TRUE(offscreen_buffer());
        // The list is a static and outlives a test, so entries of an earlier one have to go.
        seen().clear();
    }
    void TearDown() override
    {
        delete_offscreen_buffer();
        offscreen_enabled = 1;
        PictureTest::TearDown();
    }

    struct Seen {
        gfx::DcId device;
        int16_t enabled;
    };
    // The drawing callback is a plain function with no access to the fixture object, so its notes
    // go to a static list.
    static std::vector<Seen>& seen()
    {
        static std::vector<Seen> s;
        return s;
    }

    // Notes the device and fills 10..19 red; with a non-zero a, first draws itself nested.
    static int16_t red_square(intptr_t a, intptr_t b)
    {
        // Noted before nesting, so entry 0 is the outer call and entry 1 the nested one. The
        // nested call passes a as 0, which ends the recursion.
        seen().push_back({draw_device(), offscreen_enabled});
        if (a != 0)
            draw_buffered(nullptr, {}, red_square, 0, 0);
        const GdiId brush = gfx::brush_solid(kRed);
        gfx::fill_rect(draw_device(), gfx::Rect{10, 10, 20, 20}, brush);
        gfx::object_delete(brush);
        return int16_t(b);
    }
};

TEST_F(Offscreen, BufferedDrawingCopiesTheAreaInOneBlock)
{
    fill(gfx::Rect{0, 0, 60, 60}, kBlue);
    // Both edges are inclusive, so the copied block covers 5 to 29 each way. The red square at 10
    // to 19 leaves a border showing the colour the buffer was filled with.
    const ClassicRect area{5, 5, 29, 29};
    EXPECT_EQ(draw_buffered(&area, {}, red_square, 1, 7), 7);
    ASSERT_EQ(seen().size(), 2u);
    EXPECT_NE(seen()[0].device, screen_) << "drawn into the buffer";
    // The switch is off while the callback runs, and it must be on again when draw_buffered
    // returns.
    EXPECT_EQ(seen()[0].enabled, 0);
    EXPECT_EQ(seen()[1].device, seen()[0].device) << "the nested call draws straight into the buffer";
    EXPECT_EQ(offscreen_enabled, 1);
    EXPECT_EQ(draw_device(), screen_);
    EXPECT_EQ(pixel(15, 15), kRed);
    EXPECT_EQ(pixel(5, 5), gfx::sys_color(int(gfx::SysColor::Window))) << "the buffer was filled";
    EXPECT_EQ(pixel(29, 29), gfx::sys_color(int(gfx::SysColor::Window))) << "right and bottom inclusive";
    EXPECT_EQ(pixel(30, 30), kBlue);
    EXPECT_EQ(pixel(4, 4), kBlue);
}

TEST_F(Offscreen, AreasBeyondTheScreenAndDisabledBuffersDrawDirectly)
{
    fill(gfx::Rect{0, 0, 60, 60}, kBlue);
    // With inclusive edges this reaches column 1024, one past the last of a screen 1024 wide.
    const ClassicRect beyond{0, 0, 1024, 10};
    EXPECT_EQ(draw_buffered(&beyond, {}, red_square, 0, 3), 3);
    offscreen_enabled = 0;
    const ClassicRect inside{0, 0, 30, 30};
    EXPECT_EQ(draw_buffered(&inside, {}, red_square, 0, 4), 4);
    ASSERT_EQ(seen().size(), 2u);
    EXPECT_EQ(seen()[0].device, screen_);
    EXPECT_EQ(seen()[1].device, screen_);
    EXPECT_EQ(pixel(5, 5), kBlue) << "no buffer fill";
    EXPECT_EQ(pixel(15, 15), kRed);
}

int16_t black_bar(intptr_t, intptr_t, const ClassicRect* area)
{
    // The result tells the test whether the callback was given the full 1024 by 768 area instead
    // of the clip.
    const bool whole = area->left == 0 && area->top == 0 && area->right == 1024 && area->bottom == 768;
    const GdiId brush = gfx::brush_solid(0);
    gfx::fill_rect(draw_device(), gfx::Rect{10, 0, 30, 10}, brush);
    gfx::object_delete(brush);
    return whole ? 1 : 0;
}

TEST_F(Offscreen, InvertingOverlayInvertsUnderBlackWithinItsClip)
{
    fill(gfx::Rect{0, 0, 60, 20}, kBlue);
    // The bar covers columns 10 to 29 and the clip ends at 19, so 19 is inverted and 20, though
    // black in the overlay, is not.
    const ClassicRect clip{0, 0, 19, 19};
    EXPECT_EQ(draw_inverting_overlay(black_bar, &clip, 256, 0, 0), 1) << "the callback gets the whole screen";
    EXPECT_EQ(pixel(12, 5), inverse(kBlue));
    EXPECT_EQ(pixel(19, 5), inverse(kBlue));
    EXPECT_EQ(pixel(20, 5), kBlue) << "outside the clip";
    EXPECT_EQ(pixel(5, 5), kBlue) << "white leaves the target";
    EXPECT_EQ(pixel(12, 12), kBlue);
}

}  // namespace
}  // namespace picturetest
