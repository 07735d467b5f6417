// Handles, selection, stock objects, deletion rules, saved DC states, area DCs on the
// screen, 3-D edges and icons.

#include <gtest/gtest.h>

#include "platform/base/error.h"
#include "platform/gfx/tests/canvas.h"

using namespace plat::gfx;
using namespace gfx_test;

// Deletion is tried on each stock object and the kind is asked again afterwards: object_delete
// must report success and yet leave the object usable.
TEST(Objects, StockObjectsKeepTheirNumbersAndSurviveDeletion) {
    const std::pair<Stock, ObjKind> table[] = {
        {Stock::WhiteBrush, ObjKind::Brush},    {Stock::NullBrush, ObjKind::Brush},
        {Stock::BlackPen, ObjKind::Pen},        {Stock::NullPen, ObjKind::Pen},
        {Stock::OemFixedFont, ObjKind::Font},   {Stock::SystemFont, ObjKind::Font},
        {Stock::DefaultGuiFont, ObjKind::Font}, {Stock::DefaultPalette, ObjKind::Palette},
    };
    for (auto [s, kind] : table) {
        EXPECT_EQ(object_kind(stock(s)), kind) << int(s);
        EXPECT_TRUE(object_delete(stock(s)));
        EXPECT_EQ(object_kind(stock(s)), kind);
    }
    // The cast forces a number that names no stock object, and the answer must be a null handle.
    EXPECT_FALSE(stock(Stock(9)));
    LogBrush b;
    ASSERT_TRUE(brush_info(stock(Stock::LtGrayBrush), &b));
    EXPECT_EQ(b.color, rgb(192, 192, 192));
    ASSERT_TRUE(brush_info(stock(Stock::DkGrayBrush), &b));
    EXPECT_EQ(b.color, rgb(64, 64, 64));
}

TEST(Objects, SelectionAnswersThePreviousObjectAndGuardsAgainstDeletion) {
    const DcId dc = dc_memory();
    const GdiId pen = pen_create(PenStyle::Dash, 1, kRed);
    // A new memory DC already holds the stock black pen. select hands back what it displaced, and
    // that return value is what a caller selects again later.
    EXPECT_EQ(select(dc, pen), stock(Stock::BlackPen));
    EXPECT_FALSE(object_delete(pen)) << "a selected pen stays";
    EXPECT_EQ(object_kind(pen), ObjKind::Pen);
    // Putting a stock pen in displaces ours, which is what lets the deletion below succeed.
    EXPECT_EQ(select(dc, stock(Stock::WhitePen)), pen);
    EXPECT_TRUE(object_delete(pen));
    EXPECT_EQ(object_kind(pen), ObjKind::None);
    EXPECT_FALSE(select(dc, pen)) << "a stale handle fails";
    // Read straight after the failing select, so that the error belongs to that call.
    EXPECT_EQ(plat::last_error(), plat::Error::InvalidHandle);
    // Created right after the deletion, when reuse would be most likely. An equal handle would
    // make the stale one valid again, now for a different pen.
    const GdiId next = pen_create(PenStyle::Solid, 1, kRed);
    EXPECT_NE(next, pen) << "handles are not reused at once";

    // a bitmap goes into one memory DC at a time, never into a screen DC
    const GdiId bmp = bitmap_create(4, 4, 32);
    const DcId other = dc_memory();
    // first is the bitmap the memory DC held from the start. Selecting it again is what releases
    // bmp for the other DC.
    const GdiId first = select(dc, bmp);
    EXPECT_TRUE(first);
    EXPECT_FALSE(select(other, bmp));
    const DcId screen = dc_display();
    EXPECT_FALSE(select(screen, bmp));
    select(dc, first);
    EXPECT_TRUE(select(other, bmp));
    // bmp is still selected here, so the deletion that follows succeeds only if dc_delete releases
    // the objects its DC holds.
    dc_delete(other);
    EXPECT_TRUE(object_delete(bmp)) << "deleting the DC let the bitmap go";
    object_delete(next);
    dc_delete(screen);
    dc_delete(dc);
}

TEST(Objects, CompatibleBitmapsTakeTheFormatOfTheDcsSurface) {
    const DcId mem = dc_memory();
    const DcId screen = dc_display();
    // A new memory DC has a one-bit surface, so this bitmap is monochrome. Its 8 pixels would fit
    // in one byte, but width_bytes is 2 because rows are padded to 16 bits.
    const GdiId mono = bitmap_compatible(mem, 8, 8);
    const GdiId colour = bitmap_compatible(screen, 8, 8);
    BitmapInfo info;
    ASSERT_TRUE(bitmap_info(mono, &info));
    EXPECT_EQ(info.bpp, 1);
    EXPECT_EQ(info.width_bytes, 2);
    ASSERT_TRUE(bitmap_info(colour, &info));
    EXPECT_EQ(info.bpp, 32);
    // This changes the surface of mem to 32 bits, so the same bitmap_compatible call now gives
    // another format.
    select(mem, colour);
    const GdiId again = bitmap_compatible(mem, 3, 3);
    ASSERT_TRUE(bitmap_info(again, &info));
    EXPECT_EQ(info.bpp, 32);
    select(mem, stock(Stock::WhiteBrush));
    for (GdiId g : {mono, again}) object_delete(g);
    dc_delete(mem);
    // Selecting a brush did not displace this bitmap from mem, so it is deleted only once mem is
    // gone.
    object_delete(colour);
    dc_delete(screen);
}

TEST(Objects, SavedStatesComeBackWithTheirObjectsColoursAndClip) {
    Canvas c(8, 8);
    const GdiId pen = pen_create(PenStyle::Solid, 1, kRed);
    set_text_color(c.dc(), kBlue);
    // Level 1 keeps blue text, the black pen, the full clip and the copy mode. Everything changed
    // from here on must be undone by restoring it.
    const int level = save_dc(c.dc());
    EXPECT_EQ(level, 1);
    select(c.dc(), pen);
    set_text_color(c.dc(), kGreen);
    intersect_clip_rect(c.dc(), {0, 0, 2, 2});
    set_rop2(c.dc(), Rop2::Not);
    EXPECT_EQ(save_dc(c.dc()), 2);
    // The pen is no longer current in the DC. Only the state saved as level 2 still refers to it,
    // and that alone must block the deletion.
    select(c.dc(), stock(Stock::WhitePen));
    EXPECT_FALSE(object_delete(pen)) << "a saved state holds the pen";
    // A negative number counts back from the newest state, so -1 means level 2, where the red pen
    // was selected.
    ASSERT_TRUE(restore_dc(c.dc(), -1));
    EXPECT_EQ(current_object(c.dc(), ObjKind::Pen), pen);
    // A positive number names the level itself. The checks below cover each kind of state changed
    // since: pen, text colour, drawing mode and clip.
    ASSERT_TRUE(restore_dc(c.dc(), level));
    EXPECT_EQ(current_object(c.dc(), ObjKind::Pen), stock(Stock::BlackPen));
    EXPECT_EQ(text_color(c.dc()), kBlue);
    EXPECT_EQ(rop2(c.dc()), Rop2::CopyPen);
    Rect box;
    clip_box(c.dc(), &box);
    EXPECT_EQ(box, (Rect{0, 0, 8, 8}));
    // Restoring a level also removes it, so the same number cannot be used twice.
    EXPECT_FALSE(restore_dc(c.dc(), 1)) << "that level is gone";
    EXPECT_TRUE(object_delete(pen));
}

TEST(Objects, AreaDcsDrawOnTheScreenInsideTheirVisibleRegion) {
    const GdiId vis = rgn_rect({100, 100, 150, 130});
    // The DC's origin is the area's top-left corner, screen (100, 100). The area is 100 by 50
    // pixels, but the visible region covers only its first 50 by 30.
    const DcId dc = dc_for_area({100, 100, 200, 150}, vis);
    const GdiId red = brush_solid(kRed);
    fill_rect(dc, {0, 0, 100, 50}, red);
    const Surface& s = screen_surface();
    EXPECT_EQ(color_of_pixel(s.rgb(100, 100)), kRed);
    EXPECT_EQ(color_of_pixel(s.rgb(149, 129)), kRed);
    // Right edges are exclusive: 149 is the last column painted and 150 the first one left alone.
    EXPECT_NE(color_of_pixel(s.rgb(150, 100)), kRed);
    EXPECT_NE(color_of_pixel(s.rgb(99, 100)), kRed);
    EXPECT_EQ(get_pixel(dc, {0, 0}), kRed);
    // This is screen (160, 100), inside the area but outside the visible region, so there is no
    // colour to read.
    EXPECT_EQ(get_pixel(dc, {60, 0}), kColorInvalid);
    Rect box;
    clip_box(dc, &box);
    // The clip box is in the DC's own coordinates: 150 - 100 = 50 wide and 130 - 100 = 30 high.
    EXPECT_EQ(box, (Rect{0, 0, 50, 30}));
    // With no region given, the whole new area is visible. It is 10 by 10, so the same oversized
    // fill now ends at screen pixel (309, 309).
    ASSERT_TRUE(dc_set_area(dc, {300, 300, 310, 310}));
    fill_rect(dc, {0, 0, 100, 50}, red);
    EXPECT_EQ(color_of_pixel(s.rgb(309, 309)), kRed);
    EXPECT_NE(color_of_pixel(s.rgb(310, 309)), kRed);
    dc_delete(dc);
    object_delete(red);
    object_delete(vis);
}

TEST(Objects, EdgesUseTheClassicThreeDColours) {
    Canvas c(10, 10);
    EXPECT_EQ(sys_color(int(SysColor::BtnFace)), rgb(192, 192, 192));
    EXPECT_EQ(sys_color(int(SysColor::Highlight)), rgb(0, 0, 128));
    EXPECT_EQ(sys_color(int(SysColor::InfoBk)), rgb(255, 255, 225));
    Rect r{0, 0, 10, 10};
    // The rectangle goes in and comes out: bf::Adjust shrinks it by the two edge pixels on each
    // side, from {0, 0, 10, 10} to {2, 2, 8, 8}.
    ASSERT_TRUE(draw_edge(c.dc(), &r, bdr::Raised, bf::Rect | bf::Middle | bf::Adjust));
    EXPECT_EQ(c.at(0, 0), rgb(192, 192, 192)); // outer top-left: 3-D light
    EXPECT_EQ(c.at(9, 0), kBlack);              // outer bottom-right: dark shadow
    EXPECT_EQ(c.at(0, 9), kBlack);
    EXPECT_EQ(c.at(1, 1), kWhite);              // inner top-left: highlight
    EXPECT_EQ(c.at(8, 8), rgb(128, 128, 128));  // inner bottom-right: shadow
    EXPECT_EQ(c.at(5, 5), rgb(192, 192, 192));  // middle: face
    EXPECT_EQ(r, (Rect{2, 2, 8, 8}));
    // The first call shrank r, so it must be set again for the second edge to land on the same
    // border pixels.
    r = {0, 0, 10, 10};
    draw_edge(c.dc(), &r, bdr::Sunken, bf::Rect);
    EXPECT_EQ(c.at(0, 0), rgb(128, 128, 128));
    EXPECT_EQ(c.at(9, 9), kWhite);
    EXPECT_EQ(c.at(1, 1), kBlack);
    EXPECT_EQ(c.at(8, 8), rgb(192, 192, 192));

    const int index[] = {int(SysColor::BtnFace)};
    const ColorRef colour[] = {kRed};
    // The arrays run in parallel: index[i] receives colour[i]. System colours are shared by the
    // whole program, so the classic grey has to be put back below, or later code would see red
    // button faces.
    ASSERT_TRUE(set_sys_colors(index, colour));
    // The brush is asked for after the change and must paint the new colour.
    fill_rect(c.dc(), {0, 0, 1, 1}, sys_color_brush(int(SysColor::BtnFace)));
    EXPECT_EQ(c.at(0, 0), kRed);
    const ColorRef classic[] = {rgb(192, 192, 192)};
    set_sys_colors(index, classic);
}

TEST(Objects, IconsAndThePartTheirMaskLeavesTransparent) {
    const GdiId mask = bitmap_create(2, 1, 1);
    const GdiId img = bitmap_create(2, 1, 32);
    // The leftmost pixel is the highest bit: 0x40 is 01000000, so pixel 0 has a clear bit and
    // pixel 1 a set one. The second byte only pads the row to 16 bits.
    const uint8_t mask_bits[2] = {0x40, 0}; // pixel 1 transparent
    bitmap_set_bits(mask, mask_bits);
    // Each pixel is four bytes in the order blue, green, red, unused, so 255 in the third byte is
    // red.
    const uint8_t img_bits[8] = {0, 0, 255, 0, 0, 0, 0, 0}; // pixel 0 red, pixel 1 black
    bitmap_set_bits(img, img_bits);
    const IconId icon = icon_create({true, {0, 0}, mask, img});
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon_size(icon), (Size{2, 1}));
    Canvas c(4, 2, 32, kGreen);
    set_text_color(c.dc(), kBlue); // the DC's colours play no part
    // A width and height of 0 mean the icon's own size, so its two pixels land on (1, 1) and (2,
    // 1). The set mask bit over a black image pixel keeps the green background.
    ASSERT_TRUE(icon_draw(c.dc(), 1, 1, icon, 0, 0, di::Normal));
    EXPECT_EQ(c.at(1, 1), kRed);
    EXPECT_EQ(c.at(2, 1), kGreen);
    // Stretched to 4 by 1, each icon pixel covers two columns: 0 and 1 turn red, 2 and 3 keep the
    // background.
    ASSERT_TRUE(icon_draw(c.dc(), 0, 0, icon, 4, 1, di::Normal));
    EXPECT_EQ(c.at(1, 0), kRed);
    EXPECT_EQ(c.at(2, 0), kGreen);
    IconInfo info;
    ASSERT_TRUE(icon_info(icon, &info));
    EXPECT_EQ(bitmap_size(info.color), (Size{2, 1}));
    // The bitmaps from icon_info belong to the caller and are deleted here beside the two the icon
    // was made from. The icon itself must still be there to delete afterwards.
    for (GdiId g : {mask, img, info.mask, info.color}) object_delete(g);
    EXPECT_TRUE(icon_delete(icon));
    EXPECT_FALSE(icon_delete(icon));
}
