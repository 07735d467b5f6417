/*
 * Draws through PlugOffscreen, PlugDrawContext and PlugBitmap and reads the resulting pixels,
 * device objects and retain counts back through the gfx layer. Most drawing tests follow one path:
 * build a small surface of a known colour, set colours or a font, draw, then compare single pixels
 * or the columns that hold ink. Rectangles for text and bitmaps are half open, so right and bottom
 * lie one past the last pixel. A bitmap made with new starts with one reference, which the test
 * gives back with release, while gfx objects made directly are deleted by hand.
 */
#include <vector>

#include <gtest/gtest.h>

#include "plugins/kit/tests/editor/test_art.h"
#include "plugins/kit/tests/toolkit_fixture.h"
#include "plugins/kit/toolkit/plug_bitmap.h"
#include "plugins/kit/toolkit/plug_draw_context.h"

namespace gfx = plat::gfx;
namespace win = plat::win;
using kittest::ToolkitTest;

namespace {

class PlugDraw : public ToolkitTest {};

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlack = 0x000000, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

// The two calls divide the rectangle between them. For {10, 10, 20, 20} fillRect colours only 11
// to 19 on both axes, and drawRect colours the border on 10 and 20, including the far edges.
// Filling first and outlining second therefore leaves the red inside untouched, and 9 and 21 stay
// black.
TEST_F(PlugDraw, FillsInsideTheOutlineAndOutlinesEdgesIncluded) {
    PlugOffscreen surface(nullptr, 32, 32, kPlugBlack);
    surface.setFillColor(kPlugRed);
    surface.fillRect({10, 10, 20, 20});
    const gfx::GdiId bits = surface.surfaceBitmap();
    const struct {
        int x, y;
        uint32_t want;
    } filled[] = {{11, 11, kRed}, {19, 19, kRed}, {15, 11, kRed}, {10, 10, kBlack}, {10, 15, kBlack},
                  {20, 15, kBlack}, {15, 20, kBlack}, {20, 20, kBlack}};
    for (const auto& c : filled) EXPECT_EQ(surfacePixel(bits, c.x, c.y), c.want) << "fill at " << c.x << "," << c.y;

    surface.setFrameColor(kPlugGreen);
    surface.drawRect({10, 10, 20, 20});
    const struct {
        int x, y;
        uint32_t want;
    } outlined[] = {{10, 10, kGreen}, {20, 10, kGreen}, {20, 20, kGreen}, {10, 20, kGreen}, {15, 20, kGreen},
                    {11, 11, kRed},   {19, 19, kRed},   {21, 21, kBlack}, {9, 9, kBlack}};
    for (const auto& c : outlined) EXPECT_EQ(surfacePixel(bits, c.x, c.y), c.want) << "outline at " << c.x << "," << c.y;
}

// The leftmost and rightmost columns with ink of the colour.
std::pair<int, int> inkColumns(gfx::GdiId bitmap, uint32_t ink) {
    // Without any ink of the colour the result is {width, -1}, so first is greater than last.
    // Callers have to rule that case out before they trust the columns.
    const gfx::Surface& s = *gfx::bitmap_surface(bitmap);
    int first = s.width(), last = -1;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            if (s.rgb(x, y) == ink) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    return {first, last};
}

// Alignment 0 is left, 1 is centred and 2 is right. The ink columns are measured rather than fixed
// in advance, so the test does not depend on the exact glyph shapes of the font.
TEST_F(PlugDraw, AlignsStringsLeftOnePixelInCentredAndRight) {
    const PlugRect box{10, 0, 90, 20};
    auto draw = [&](int alignment, PlugRect rect) {
        auto surface = std::make_unique<PlugOffscreen>(nullptr, 100, 20, kPlugBlack);
        surface->setFont(3);
        surface->setFontColor(kPlugWhite);
        surface->drawString("Hello", rect, false, alignment);
        return surface;
    };
    const auto left = draw(0, box);
    const auto leftOneOut = draw(0, {9, 0, 89, 20});
    const auto centre = draw(1, box);
    const auto right = draw(2, box);
    const auto [leftFirst, leftLast] = inkColumns(left->surfaceBitmap(), kWhite);
    // A surface without white ink reports first as 100, its width. This stops the test before the
    // comparisons below run on meaningless columns.
    ASSERT_LT(leftFirst, 100) << "no text drawn";
    // Moving the box from 10 to 9 has to move the ink by exactly one column, so the inset is
    // relative to the box.
    EXPECT_EQ(inkColumns(leftOneOut->surfaceBitmap(), kWhite).first, leftFirst - 1);
    // The text's own left bearing is what lies between the box and the ink.
    gfx::Rect platformLeft{11, 0, 91, 20};
    auto reference = std::make_unique<PlugOffscreen>(nullptr, 100, 20, kPlugBlack);
    reference->setFont(3);
    reference->setFontColor(kPlugWhite);
    // The reference bypasses drawString and gives the platform a box that starts at 11 instead of
    // 10. Equal first ink columns show that left alignment insets the text by one pixel.
    gfx::draw_text(reference->device(), "Hello", &platformLeft, gfx::dt::SingleLine | gfx::dt::VCenter);
    EXPECT_EQ(inkColumns(reference->surfaceBitmap(), kWhite).first, leftFirst);
    const auto [centreFirst, centreLast] = inkColumns(centre->surfaceBitmap(), kWhite);
    // The left gap is centreFirst - 10 and the right gap is 89 - centreLast, since column 89 is
    // the last one in the box. They may differ by 2, which leaves room for rounding and for the
    // bearings of the glyphs.
    EXPECT_LE(std::abs((centreFirst - box.left) - (box.right - 1 - centreLast)), 2);
    const auto [rightFirst, rightLast] = inkColumns(right->surfaceBitmap(), kWhite);
    EXPECT_GE(rightLast, box.right - 3);
    EXPECT_LT(rightLast, box.right);
    // The same ink width as the left-aligned text shows that the right-aligned string was not cut
    // off at either side.
    EXPECT_EQ(rightLast - rightFirst, leftLast - leftFirst);
}

TEST_F(PlugDraw, StringsStayTransparentUnlessOpaqueAsked) {
    PlugOffscreen surface(nullptr, 60, 20, kPlugBlack);
    surface.setFillColor(kPlugBlue);
    surface.setFontColor(kPlugWhite);
    surface.setFont(3);
    surface.drawString("x", {0, 0, 30, 20}, false, 0);
    // Column 28 lies in the first box but near its right end, away from the left-aligned letter.
    // Black here means that the blue fill colour was not painted behind the text.
    EXPECT_EQ(surfacePixel(surface.surfaceBitmap(), 28, 10), kBlack);
    surface.drawString("x", {30, 0, 60, 20}, true, 0);
    // The opaque draw may switch the background mode only for its own duration. If the mode stayed
    // opaque, later transparent strings on this device would get a filled cell.
    EXPECT_EQ(gfx::bk_mode(surface.device()), gfx::BkMode::Transparent);
    // The opaque cell of the text is filled with the background (fill) colour.
    const auto [blueFirst, blueLast] = inkColumns(surface.surfaceBitmap(), kBlue);
    EXPECT_GE(blueFirst, 30);
    EXPECT_LT(blueLast, 60);
    // With no blue at all inkColumns gives {60, -1}, which passes both checks above. Only this
    // comparison proves that the opaque cell was painted.
    EXPECT_LE(blueFirst, blueLast);
}

// The probe image is drawn at its full 4 x 4 size with its corner at (5, 5), so surface pixel (x,
// y) shows image pixel (x - 5, y - 5). Surface (5, 5) and (8, 8) fall on the white image pixels
// (0, 0) and (3, 3), and (6, 5) and (7, 7) fall on the blue ones (1, 0) and (2, 2). The second
// pass repeats the draw over the first result and must change nothing.
TEST_F(PlugDraw, TransparentBitmapShowsTheBackgroundWhereWhiteAndDrawsTwiceAlike) {
    PlugBitmap* probe = new PlugBitmap(kit_test_art::kProbe);
    ASSERT_EQ(probe->width(), 4);
    PlugOffscreen surface(nullptr, 16, 16, kPlugGreen);
    for (int pass = 0; pass < 2; ++pass) {
        probe->drawTransparent(&surface, {5, 5, 9, 9});
        const gfx::GdiId bits = surface.surfaceBitmap();
        EXPECT_EQ(surfacePixel(bits, 5, 5), kGreen) << "pass " << pass;
        EXPECT_EQ(surfacePixel(bits, 8, 8), kGreen) << "pass " << pass;
        EXPECT_EQ(surfacePixel(bits, 6, 5), kBlue) << "pass " << pass;
        EXPECT_EQ(surfacePixel(bits, 7, 7), kBlue) << "pass " << pass;
        EXPECT_EQ(surfacePixel(bits, 4, 4), kGreen) << "pass " << pass;
    }
    // The image itself is unchanged: its white pixels are still white.
    EXPECT_EQ(surfacePixel(probe->handle(), 0, 0), kWhite);
    EXPECT_EQ(surfacePixel(probe->handle(), 1, 0), kBlue);
    // With a source offset the mask moves with the image.
    probe->drawTransparent(&surface, {0, 0, 3, 3}, {1, 1});
    EXPECT_EQ(surfacePixel(surface.surfaceBitmap(), 2, 2), kGreen);  // image pixel (3, 3) is white
    EXPECT_EQ(surfacePixel(surface.surfaceBitmap(), 0, 0), kBlue);
    probe->release();
}

// Pixel for pixel what the mask method gives: over a background of distinct pixels, through a
// clip with a hole and with a source offset whose rectangle runs past the image's edge, each
// pixel keeps the background outside the clip, past the image and where the image is white, and
// takes the image's pixel elsewhere; the device's text and background colours stay as they were.
TEST_F(PlugDraw, TransparentDrawMatchesTheMaskMethodPixelForPixel) {
    // The expected picture is computed pixel by pixel from the image and a copy of the background,
    // independently of the drawing code.
    PlugBitmap* sprite = new PlugBitmap(kit_test_art::kSprite);
    ASSERT_EQ(sprite->width(), 36);
    constexpr int kSize = 64;
    PlugOffscreen surface(nullptr, kSize, kSize, kPlugGreen);
    const gfx::GdiId target = surface.surfaceBitmap();
    std::vector<uint32_t> background(size_t(kSize * kSize));
    // Multiplying by an odd number modulo 2^24 is one-to-one, so the 4096 background pixels all
    // differ and a pixel taken from the wrong place shows up. The mask clears the top byte because
    // rgb() results are compared as 24-bit colours.
    for (int i = 0; i < kSize * kSize; ++i) background[size_t(i)] = uint32_t(i * 2654435761u) & 0xFFFFFFu;
    ASSERT_GT(gfx::bitmap_set_bits(target, {reinterpret_cast<const uint8_t*>(background.data()), background.size() * 4}), 0u);
    const gfx::DcId dc = surface.device();
    // These two colours are unusual on purpose, so that a draw which changes the device's colours
    // and fails to restore them is caught after the loop.
    gfx::set_text_color(dc, gfx::rgb(1, 2, 3));
    gfx::set_bk_color(dc, gfx::rgb(4, 5, 6));
    const gfx::Rect hole{20, 20, 26, 30};
    // The clip stays in force for both passes. The hole lies wholly inside the destination
    // rectangle, so the background has to survive there although the image covers it.
    gfx::exclude_clip_rect(dc, hole);
    const PlugRect rect{10, 12, 50, 52};   // 40 x 40 from (3, 2): 7 columns and 6 rows past the image
    const PlugPoint offset{3, 2};
    for (int pass = 0; pass < 2; ++pass) {
        sprite->drawTransparent(&surface, rect, offset);
        const gfx::Surface& out = *gfx::bitmap_surface(target);
        const gfx::Surface& image = *gfx::bitmap_surface(sprite->handle());
        int shown = 0, kept = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                // Maps a surface pixel back to the image. Surface (10, 12) is image pixel (3, 2),
                // and x = 42 reaches the last image column, 35, so columns from 43 on lie past the
                // image.
                const int ix = x - rect.left + offset.x, iy = y - rect.top + offset.y;
                // This must be decided before the image is read. The short circuit in the next
                // statement calls image.rgb only for coordinates within 36 x 36.
                const bool inside = x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom &&
                                    ix < 36 && iy < 36 &&
                                    !(x >= hole.left && x < hole.right && y >= hole.top && y < hole.bottom);
                const uint32_t wanted = inside && image.rgb(ix, iy) != kWhite ? image.rgb(ix, iy)
                                                                              : background[size_t(y * kSize + x)];
                // Counts how many pixels the image changes and how many keep the background. The
                // two limits after the loops make sure that the comparison covered a fair number
                // of both kinds and did not pass on an empty picture.
                if (wanted != background[size_t(y * kSize + x)]) ++shown; else ++kept;
                ASSERT_EQ(out.rgb(x, y), wanted) << "pass " << pass << " at " << x << "," << y;
            }
        EXPECT_GT(shown, 100);
        EXPECT_GT(kept, 100);
    }
    // Checked after both passes, so neither the first draw nor the repeated one may leave its own
    // colours on the device.
    EXPECT_EQ(gfx::text_color(dc), gfx::rgb(1, 2, 3));
    EXPECT_EQ(gfx::bk_color(dc), gfx::rgb(4, 5, 6));
    EXPECT_EQ(gfx::bitmap_surface(sprite->handle())->rgb(0, 0), kWhite);   // the image is not written
    sprite->release();
}

// Onto a device of 256 colours the whole mask method runs; the image of many colours comes out
// of it as it went in, and the device shows it where it is not white.
TEST_F(PlugDraw, TransparentDrawOntoAPaletteDeviceLeavesTheImageAsItWas) {
    constexpr int kSide = 32;
    std::vector<uint32_t> pixels(size_t(kSide * kSide));
    // Every fifth pixel is white, starting with pixel 0, and the rest run through many colours.
    // The product outgrows 24 bits for larger i, and the mask wraps it back into range.
    for (int i = 0; i < kSide * kSide; ++i) pixels[size_t(i)] = i % 5 == 0 ? kWhite : (uint32_t(i) * 0x010307u) & 0xFFFFFFu;
    // The formula would give 0x010307 here, which is almost black. Red makes sure that pixel (1,
    // 0) can be told from the black of the device after it is matched to the palette.
    pixels[1] = kRed;
    const gfx::GdiId image = gfx::bitmap_create(kSide, kSide, 32);
    ASSERT_GT(gfx::bitmap_set_bits(image, {reinterpret_cast<const uint8_t*>(pixels.data()), pixels.size() * 4}), 0u);
    // The target has 8 bits per pixel while the image has 32, so the draw has to cross between
    // colour depths.
    const gfx::GdiId target = gfx::bitmap_create(kSide, kSide, 8);
    const gfx::DcId dc = gfx::dc_memory();
    const gfx::GdiId old = gfx::select(dc, target);
    PlugMaskCache cache;
    plug_blit_transparent(dc, image, &cache, kSide, kSide, {0, 0, kSide, kSide}, {});
    const gfx::Surface& after = *gfx::bitmap_surface(image);
    // Compares the whole image and not just a sample, because a mask method that writes to its
    // source could lose colours anywhere in it.
    for (int i = 0; i < kSide * kSide; ++i) ASSERT_EQ(after.rgb(i % kSide, i / kSide), pixels[size_t(i)]) << i;
    EXPECT_EQ(gfx::bitmap_surface(target)->rgb(0, 0), 0u);          // white: the device's own black stays
    EXPECT_NE(gfx::bitmap_surface(target)->rgb(1, 0), 0u);          // the image's colour, in the palette
    // The previous bitmap is selected again before the context is deleted, so the target is no
    // longer in use when it is deleted below. The cache was handed in by the test, so the test
    // also clears it.
    gfx::select(dc, old);
    gfx::dc_delete(dc);
    cache.clear();
    gfx::object_delete(target);
    gfx::object_delete(image);
}

TEST_F(PlugDraw, PlainDrawCopiesFromTheOffsetAndAMissingBitmapDrawsNothing) {
    PlugBitmap* probe = new PlugBitmap(kit_test_art::kProbe);
    // No picture exists under this id. The object is still usable: it reports a size of 0 x 0,
    // both draw calls leave the surface red, and it is released like any other.
    PlugBitmap* missing = new PlugBitmap(9999);
    EXPECT_EQ(missing->width(), 0);
    EXPECT_EQ(missing->height(), 0);
    PlugOffscreen surface(nullptr, 8, 8, kPlugRed);
    missing->draw(&surface, {0, 0, 8, 8});
    missing->drawTransparent(&surface, {0, 0, 8, 8});
    EXPECT_EQ(surfacePixel(surface.surfaceBitmap(), 3, 3), kRed);
    // The destination is 2 x 2 and the source starts at (2, 2). Surface (0, 0) gets the blue image
    // pixel (2, 2), and surface (1, 1) gets the white pixel (3, 3), which a plain draw copies like
    // any other colour. Surface (2, 2) is outside the half-open rectangle and stays red.
    probe->draw(&surface, {0, 0, 2, 2}, {2, 2});
    EXPECT_EQ(surfacePixel(surface.surfaceBitmap(), 0, 0), kBlue);
    EXPECT_EQ(surfacePixel(surface.surfaceBitmap(), 1, 1), kWhite);
    EXPECT_EQ(surfacePixel(surface.surfaceBitmap(), 2, 2), kRed);
    probe->release();
    missing->release();
}

TEST_F(PlugDraw, SharedBitmapGoesOnlyWithTheLastRelease) {
    PlugBitmap* shared = new PlugBitmap(kit_test_art::kProbe);
    // The handle is kept apart from the object because shared must not be touched after its last
    // release, while the handle can still be asked for its kind.
    const gfx::GdiId image = shared->handle();
    // The count goes from 1 to 3 and back to 1, so the image has to be alive at the check. The
    // third release takes it to 0 and deletes the gfx bitmap.
    shared->retain();
    shared->retain();
    shared->release();
    shared->release();
    EXPECT_EQ(gfx::object_kind(image), gfx::ObjKind::Bitmap);
    EXPECT_EQ(shared->retainCount(), 1);
    shared->release();
    EXPECT_EQ(gfx::object_kind(image), gfx::ObjKind::None);
}

// A size of 0 takes the font's own size, so font 1 becomes 18, while font 2 with size 20 keeps the
// 20. Ids 7 and -1 give the same size and weight as font 0.
TEST_F(PlugDraw, FontIdsAndSizesFollowTheTable) {
    const struct {
        int32_t id, size;
        int32_t wantSize, wantWeight;
    } cases[] = {{0, 0, 12, 700}, {1, 0, 18, 400}, {5, 0, 9, 400}, {2, 20, 20, 400}, {7, 0, 12, 700}, {-1, 0, 12, 700}};
    for (const auto& c : cases) {
        PlugOffscreen surface(nullptr, 4, 4, kPlugBlack);
        surface.setFont(c.id, c.size);
        EXPECT_EQ(surface.fontSize(), c.wantSize) << "font " << c.id;
        gfx::FontDesc desc;
        ASSERT_TRUE(gfx::font_info(gfx::current_object(surface.device(), gfx::ObjKind::Font), &desc));
        // The device font stores the size as a negative height, whereas fontSize() reports it as a
        // positive number.
        EXPECT_EQ(desc.height, -c.wantSize) << "font " << c.id;
        EXPECT_EQ(desc.weight, c.wantWeight) << "font " << c.id;
    }
    PlugOffscreen symbol(nullptr, 4, 4, kPlugBlack);
    symbol.setFont(6);
    gfx::FontDesc desc;
    ASSERT_TRUE(gfx::font_info(gfx::current_object(symbol.device(), gfx::ObjKind::Font), &desc));
    EXPECT_STREQ(desc.face, "Symbol");
    EXPECT_EQ(desc.pitch_and_family, 0x50);
}

// The context borrows a device that belongs to the window. It may change pen, brush, font and
// colours while it lives, but its destructor has to select the earlier objects again, since
// release_dc follows only afterwards.
TEST_F(PlugDraw, ContextPutsTheDevicesObjectsBack) {
    const gfx::DcId dc = win::get_dc(host);
    const gfx::GdiId pen = gfx::current_object(dc, gfx::ObjKind::Pen);
    const gfx::GdiId brush = gfx::current_object(dc, gfx::ObjKind::Brush);
    const gfx::GdiId font = gfx::current_object(dc, gfx::ObjKind::Font);
    // Declared outside the block so that the context's pen can still be looked up once the context
    // is gone.
    gfx::GdiId made;
    {
        PlugDrawContext context(nullptr, dc, host);
        EXPECT_EQ(gfx::bk_mode(dc), gfx::BkMode::Transparent);
        EXPECT_EQ(gfx::text_color(dc), gfx::rgb(255, 255, 255));
        EXPECT_EQ(gfx::bk_color(dc), gfx::rgb(0, 0, 0));
        context.setLineStyle(1);
        context.setLineWidth(2);
        context.setFont(2);
        made = gfx::current_object(dc, gfx::ObjKind::Pen);
        EXPECT_NE(made, pen);
    }
    EXPECT_EQ(gfx::current_object(dc, gfx::ObjKind::Pen), pen);
    EXPECT_EQ(gfx::current_object(dc, gfx::ObjKind::Brush), brush);
    EXPECT_EQ(gfx::current_object(dc, gfx::ObjKind::Font), font);
    // The pen made by the context is deleted with it and not merely deselected, otherwise each
    // context would leak one.
    EXPECT_EQ(gfx::object_kind(made), gfx::ObjKind::None);
    win::release_dc(host, dc);
}

// The result is a sum of bits: 1 for the first button, 8 for Shift and 32 for the Menu key, with
// 2, 4 and 16 joining in the last step. The first button stays down throughout, so Shift gives 1 +
// 8 = 9, and Menu after Shift is let go gives 1 + 32 = 33.
TEST_F(PlugDraw, MouseButtonsCombineButtonsAndModifiers) {
    PlugDrawContext context(nullptr, {}, host);
    // Scripted input arrives a little later, so this polls up to 50 times with a pause of 1 ms and
    // stops as soon as the state matches. It reads the state once more for its result, so a
    // failure reports the real buttons.
    auto settle = [&](int32_t want) {
        for (int i = 0; i < 50 && context.getMouseButtons() != want; ++i) plat::sleep_ms(1);
        return context.getMouseButtons();
    };
    win::script_move(soon(1), {kittest::kHostX + 7, kittest::kHostY + 9});
    win::script_button(soon(2), 1, true);
    EXPECT_EQ(settle(1), 1);
    PlugPoint where;
    // The pointer was moved in screen coordinates, but the answer is relative to the host window,
    // which leaves 7 and 9.
    context.getMouseLocation(where);
    EXPECT_EQ(where.x, 7);
    EXPECT_EQ(where.y, 9);
    win::script_key(soon(1), win::Vk::Shift, true);
    EXPECT_EQ(settle(9), 9);
    win::script_key(soon(1), win::Vk::Shift, false);
    win::script_key(soon(2), win::Vk::Menu, true);
    EXPECT_EQ(settle(33), 33);
    win::script_key(soon(1), win::Vk::Control, true);
    win::script_button(soon(2), 3, true);
    win::script_button(soon(3), 2, true);
    EXPECT_EQ(settle(1 | 2 | 4 | 16 | 32), 1 | 2 | 4 | 16 | 32);
}

TEST_F(PlugDraw, OffscreenFromABitmapCopiesItAndWithoutIsBlack) {
    PlugOffscreen screenContext(nullptr, 4, 4, kPlugRed);
    PlugBitmap* probe = new PlugBitmap(kit_test_art::kProbe);
    {
        // The offscreen keeps its own reference to the bitmap, so the count is 2 while it lives
        // and falls back to 1 at the end of the block.
        PlugOffscreen copy(&screenContext, probe);
        EXPECT_EQ(copy.width(), 4);
        EXPECT_EQ(surfacePixel(copy.surfaceBitmap(), 0, 0), kWhite);
        EXPECT_EQ(surfacePixel(copy.surfaceBitmap(), 1, 0), kBlue);
        EXPECT_EQ(probe->retainCount(), 2);
        // The last argument is the source offset, so the target's (0, 0) receives the copy's (1,
        // 0), which is blue.
        copy.copyTo(&screenContext, {0, 0, 2, 2}, {1, 0});
        EXPECT_EQ(surfacePixel(screenContext.surfaceBitmap(), 0, 0), kBlue);
    }
    EXPECT_EQ(probe->retainCount(), 1);
    // Without a bitmap to take the size from, the surface is 20 wide, and its pixel (19, 19) is
    // black.
    PlugOffscreen black(&screenContext, nullptr);
    EXPECT_EQ(black.width(), 20);
    EXPECT_EQ(surfacePixel(black.surfaceBitmap(), 19, 19), kBlack);
    probe->release();
}

}  // namespace
