/*
 * Checks bitmaps, bitmap resources, bitmap collections, resource loaders and cursors by drawing
 * small pictures and reading the pixels back. Pictures are rows of letters: paint or the DIB
 * builders turn letters into colours, the code under test draws them on the fixture's canvas, and
 * readPixels turns the result into letters for comparison. Resource tests wrap their pictures in
 * an ArtModule, which must outlive the loaders' use of it. Tests that point the shared default
 * loader at such a module clear it again at their end.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>
#include "framework/core/class_registry.h"
#include "framework/ui/drawing/bitmap.h"
#include "framework/ui/drawing/color_space.h"
#include "framework/ui/drawing/cursor.h"
#include "framework/ui/drawing/palette.h"
#include "framework/ui/drawing/physical_draw_device.h"
#include "framework/ui/drawing/resources.h"
#include "framework/ui/tests/dib_test_support.h"
#include "platform/base/module.h"
#include "platform/gfx/gfx.h"
#include "platform/res/dib.h"
#include "platform/res/icon_cursor.h"
#include "platform/res/lres.h"
#include "platform/win/input/cursors.h"
#include "platform/win/host/headless.h"

namespace {

namespace gfx = plat::gfx;
namespace res = plat::res;

// Pixels are written as letters; '.' is the canvas background.
const std::map<char, gfx::ColorRef> kColors = {
    {'.', gfx::rgb(0, 0, 128)}, {'W', gfx::rgb(255, 255, 255)}, {'R', gfx::rgb(255, 0, 0)},
    {'G', gfx::rgb(0, 255, 0)}, {'K', gfx::rgb(0, 0, 0)},       {'Y', gfx::rgb(255, 255, 0)},
};

// Searches the colour table for an exact match. A colour outside the table becomes '?', so a
// blended or wrongly mapped pixel shows up as a mismatch in the compared rows and not as an error
// here.
char letterOf(gfx::ColorRef c)
{
    for (const auto& [letter, color] : kColors)
        if (color == c)
            return letter;
    return '?';
}

// Returns h strings of w letters, top row first, so the result can be compared directly with a
// picture written in the source.
std::vector<std::string> readPixels(gfx::DcId dc, int x0, int y0, int w, int h)
{
    std::vector<std::string> rows;
    for (int y = y0; y < y0 + h; ++y) {
        std::string row;
        for (int x = x0; x < x0 + w; ++x)
            row += letterOf(gfx::get_pixel(dc, {x, y}));
        rows.push_back(row);
    }
    return rows;
}

// The pixels of a bitmap's picture, read through a memory context.
std::vector<std::string> pictureOf(gfx::GdiId picture)
{
    const gfx::Size size = gfx::bitmap_size(picture);
    const gfx::DcId dc = gfx::dc_memory();
    gfx::select(dc, picture);
    std::vector<std::string> rows = readPixels(dc, 0, 0, size.cx, size.cy);
    // Deleting the context ends the selection; the picture itself stays with its owner.
    gfx::dc_delete(dc);
    return rows;
}

// Writes the letters pixel by pixel from the top left corner. The rows should fit the size the
// bitmap was made with, and a letter outside the colour table makes at() throw.
void paint(UBitmap& bitmap, const std::vector<std::string>& rows)
{
    const gfx::DcId dc = gfx::dc_memory();
    ASSERT_TRUE(gfx::select(dc, bitmap.getHandle()));
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            gfx::set_pixel(dc, {int(x), int(y)}, kColors.at(rows[y][x]));
    gfx::dc_delete(dc);
}

// Gives the colour as 0x00RRGGBB, the reverse byte order of a ColorRef: 'R' becomes 0xFF0000 and
// 'Y' becomes 0xFFFF00.
uint32_t wordOf(char letter)
{
    const gfx::ColorRef c = kColors.at(letter);
    return uint32_t(gfx::red_of(c)) << 16 | uint32_t(gfx::green_of(c)) << 8 | gfx::blue_of(c);
}

// A packed 24-bit DIB of the letters.
std::vector<uint8_t> dib24(const std::vector<std::string>& rows)
{
    std::vector<std::vector<uint32_t>> values;
    for (const std::string& row : rows) {
        values.emplace_back();
        for (char ch : row)
            values.back().push_back(wordOf(ch));
    }
    return dibtest::packedDib(24, {}, values);
}

// A packed DIB of 4 or 8 bits whose colour table is the letters of palette, in order.
std::vector<uint8_t> dibIndexed(int bits, const std::string& palette, const std::vector<std::string>& rows)
{
    std::vector<uint32_t> colors;
    for (char ch : palette)
        colors.push_back(wordOf(ch));
    std::vector<std::vector<uint32_t>> indices;
    for (const std::string& row : rows) {
        indices.emplace_back();
        // The index is the letter's place in palette: with "RGKWY" the row "KWWY" becomes 2, 3, 3,
        // 4. Every letter used in rows must occur in palette, since find gives npos for one that
        // does not.
        for (char ch : row)
            indices.back().push_back(uint32_t(palette.find(ch)));
    }
    return dibtest::packedDib(bits, colors, indices);
}

// A 32 x 32 cursor: an opaque black square 4..11 with its hot spot at 6, 7.
std::vector<uint8_t> cursorImage()
{
    std::vector<uint8_t> dib;
    res::write_dib_header(dib, 32, 32, 32, 0, 32 * 32 * 4);
    // DIB rows are stored bottom up, so the loop starts with y = 31.
    for (int y = 31; y >= 0; --y)
        for (int x = 0; x < 32; ++x) {
            const bool inside = x >= 4 && x < 12 && y >= 4 && y < 12;
            // Four bytes per pixel in the order blue, green, red, alpha. All pixels are black, and
            // the alpha alone separates the square from its transparent surroundings.
            dib.insert(dib.end(), {0, 0, 0, uint8_t(inside ? 255 : 0)});
        }
    return *res::encode_icon_image(dib, true, 6, 7);
}

// A module that exists only in the process, with the given bitmaps, cursors and dialogs.
class ArtModule {
public:
    // Builds the resources in memory, registers them under a module name and loads that name as
    // any module would be loaded. Failures are reported with EXPECT because the ASSERT macros
    // return from the function, which a constructor does not allow.
    ArtModule(const std::map<uint16_t, std::vector<uint8_t>>& bitmaps, const std::vector<uint16_t>& cursors = {},
              const std::map<uint16_t, std::vector<uint8_t>>& dialogs = {})
    {
        res::Builder b;
        for (const auto& [id, dib] : bitmaps)
            EXPECT_TRUE(b.add(res::ResType::Bitmap, id, 0, dib));
        // A cursor takes two resources: the image, numbered from 1 here, and a group under the
        // public id that names the image. Loading asks for the group id, so the image numbers need
        // only be distinct.
        uint16_t image = 1;
        for (uint16_t id : cursors) {
            const std::vector<uint8_t> data = cursorImage();
            EXPECT_TRUE(b.add(res::ResType::Cursor, image, 0, data));
            EXPECT_TRUE(b.add(res::ResType::GroupCursor, id, 0,
                              res::encode_group(true, {{32, 32, 32, image, uint32_t(data.size())}})));
            ++image;
        }
        for (const auto& [id, bytes] : dialogs)
            EXPECT_TRUE(b.add(res::ResType::Dialog, id, 0, bytes));
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(b.build(&bytes));
        plat::test::VirtualModule vm;
        vm.name = "artwork.dll";
        EXPECT_EQ(res::Container::from_bytes(bytes, &vm.resources), res::Status::Ok);
        EXPECT_TRUE(plat::test::register_virtual_module(std::move(vm)));
        module_ = plat::load_module("artwork.dll");
        EXPECT_TRUE(module_);
    }
    ~ArtModule()
    {
        // The reference is given up before the name is unregistered. The name is the same for
        // every ArtModule, so a test should hold one at a time.
        plat::free_module(module_);
        plat::test::unregister_virtual_module("artwork.dll");
    }
    plat::ModuleRef get() const { return module_; }

private:
    plat::ModuleRef module_;
};

// A device drawing into a 40 x 30 canvas of background colour.
class BitmapDrawing : public ::testing::Test {
protected:
    static constexpr int kWidth = 40;
    static constexpr int kHeight = 30;

    void SetUp() override { open(32); }
    void TearDown() override { close(); }

    // Starts a headless display of the given depth and prepares canvas and device. It is separate
    // from SetUp so that a test can close the 32-bit setup and open another depth.
    void open(int bpp)
    {
        plat::win::HeadlessConfig config;
        config.bpp = bpp;
        ASSERT_TRUE(plat::win::start_headless(config));
        const gfx::DcId screen = gfx::dc_display();
        dc_ = gfx::dc_memory(screen);
        // Made compatible with the screen, so that the canvas follows the depth asked for.
        canvas_ = gfx::bitmap_compatible(screen, kWidth, kHeight);
        gfx::dc_delete(screen);
        ASSERT_TRUE(gfx::select(dc_, canvas_));
        const gfx::GdiId brush = gfx::brush_solid(kColors.at('.'));
        gfx::fill_rect(dc_, {0, 0, kWidth, kHeight}, brush);
        gfx::object_delete(brush);
        device_ = new UPhysicalDrawDevice();
        device_->setHDC(dc_);
    }
    void close()
    {
        // device_ is still null when open stopped at a failed ASSERT, and null again after an
        // earlier close; both cases end here.
        if (device_ == nullptr)
            return;
        // The order matters: the device lets go of its objects while the context still exists, and
        // the context goes before the canvas that is selected into it.
        device_->releaseObjects();
        device_->release();
        device_ = nullptr;
        gfx::dc_delete(dc_);
        gfx::object_delete(canvas_);
    }

    std::vector<std::string> pixels(int x, int y, int w, int h) const { return readPixels(dc_, x, y, w, h); }

    UPhysicalDrawDevice* device_ = nullptr;
    gfx::DcId dc_;
    gfx::GdiId canvas_;
};

// Three by two pixels with no symmetry, so a flipped, shifted or swapped copy gives different
// rows. The two white pixels lie in different columns, which makes them useful for the transparent
// mode.
const std::vector<std::string> kPicture = {"RGW", "KWR"};

TEST_F(BitmapDrawing, OpaqueModeCopiesPixelForPixelOrStretches)
{
    UBitmap* bitmap = new UBitmap(UPoint(3, 2));
    paint(*bitmap, kPicture);
    EXPECT_EQ(bitmap->getWidth(), 3);
    EXPECT_EQ(bitmap->getHeight(), 2);

    EXPECT_TRUE(bitmap->draw(*device_, URect(0, 0, 3, 2), URect(1, 1, 4, 3), UBitmap::kModeOpaque));
    // The area read is one pixel larger on each side than the picture, so drawing outside the
    // destination would show.
    EXPECT_EQ(pixels(0, 0, 5, 4), (std::vector<std::string>{".....", ".RGW.", ".KWR.", "....."}));

    // Twice the size: every pixel becomes a 2 x 2 block.
    EXPECT_TRUE(bitmap->draw(*device_, URect(0, 0, 3, 2), URect(10, 10, 16, 14), UBitmap::kModeOpaque));
    EXPECT_EQ(pixels(9, 9, 8, 6), (std::vector<std::string>{"........", ".RRGGWW.", ".RRGGWW.", ".KKWWRR.",
                                                            ".KKWWRR.", "........"}));

    // A part of the picture.
    device_->drawBitmap(*bitmap, URect(1, 0, 3, 2), URect(20, 0, 22, 2), 0);
    // Source columns 1 and 2 give "GW" and "WR". The third column read lies past the destination
    // and must stay background.
    EXPECT_EQ(pixels(20, 0, 3, 2), (std::vector<std::string>{"GW.", "WR."}));
    bitmap->release();
}

TEST_F(BitmapDrawing, TransparentModeDrawsTheWholePictureAtTheCornerLeavingItsColourOut)
{
    UBitmap* bitmap = new UBitmap(UPoint(3, 2));
    paint(*bitmap, kPicture);

    // The source is not used and the destination's size does not matter.
    EXPECT_TRUE(bitmap->draw(*device_, URect(1, 1, 2, 2), URect(2, 2, 30, 20), UBitmap::kModeTransparent));
    // White is left out by default: "RGW" shows as "RG." and "KWR" as "K.R", starting at 2, 2.
    EXPECT_EQ(pixels(1, 1, 5, 4), (std::vector<std::string>{".....", ".RG..", ".K.R.", "....."}));
    EXPECT_TRUE(bitmap->draw(*device_, URect(0, 0, 0, 0), URect(10, 2, 11, 3), UBitmap::kModeTransparent));
    EXPECT_EQ(pixels(10, 2, 4, 3), (std::vector<std::string>{"RG..", "K.R.", "...."}));

    // The picture comes back unchanged; the mask has its size.
    EXPECT_EQ(pictureOf(bitmap->getHandle()), kPicture);
    // The earlier transparent draws have made the mask.
    ASSERT_TRUE(bitmap->getMask());
    EXPECT_EQ(gfx::bitmap_size(bitmap->getMask()), (gfx::Size{3, 2}));
    bitmap->release();
}

TEST_F(BitmapDrawing, TransparentColourOtherThanWhite)
{
    UBitmap* bitmap = new UBitmap(UPoint(3, 2));
    paint(*bitmap, kPicture);
    bitmap->setTransparentColor(UColor(11));  // red
    // A yellow background shows where the picture is red; its white is drawn white.
    const gfx::GdiId yellow = gfx::brush_solid(kColors.at('Y'));
    gfx::fill_rect(dc_, {0, 0, 5, 4}, yellow);
    gfx::object_delete(yellow);
    bitmap->draw(*device_, URect(), URect(1, 1, 4, 3), UBitmap::kModeTransparent);
    // The picture starts at 1, 1, so its first row "RGW" shows as "YGW" and its second row "KWR"
    // as "KWY".
    EXPECT_EQ(pixels(0, 0, 5, 4), (std::vector<std::string>{"YYYYY", "YYGWY", "YKWYY", "YYYYY"}));
    EXPECT_EQ(pictureOf(bitmap->getHandle()), kPicture);
    bitmap->release();
}

TEST_F(BitmapDrawing, ResizeStretchesThePictureAndRemakesTheMask)
{
    UBitmap* bitmap = new UBitmap(UPoint(2, 1));
    paint(*bitmap, {"RW"});
    // Drawn here for the sake of the mask, which the resize below has to discard.
    bitmap->draw(*device_, URect(), URect(0, 0, 2, 1), UBitmap::kModeTransparent);
    EXPECT_EQ(gfx::bitmap_size(bitmap->getMask()), (gfx::Size{2, 1}));

    EXPECT_TRUE(bitmap->resize(UPoint(20, 10)));
    EXPECT_EQ(bitmap->getWidth(), 20);
    EXPECT_EQ(bitmap->getHeight(), 10);
    // A mask of the old size would no longer fit the picture, so it is gone until the next
    // transparent draw.
    EXPECT_FALSE(bitmap->getMask());
    // Ten times as wide and high: the single red and the single white pixel each become a 10 x 10
    // block.
    const std::vector<std::string> stretched(10, std::string(10, 'R') + std::string(10, 'W'));
    EXPECT_EQ(pictureOf(bitmap->getHandle()), stretched);

    bitmap->draw(*device_, URect(), URect(5, 5, 6, 6), UBitmap::kModeTransparent);
    EXPECT_EQ(gfx::bitmap_size(bitmap->getMask()), (gfx::Size{20, 10}));
    // Of the 21 pixels read, 10 are red, the next 10 are white ones left out, and the last lies
    // beyond the picture, hence 11 dots.
    EXPECT_EQ(pixels(5, 5, 21, 1), (std::vector<std::string>{std::string(10, 'R') + std::string(11, '.')}));
    URect bounds;
    bitmap->getBounds(bounds);
    EXPECT_EQ(bounds, URect(0, 0, 20, 10));
    bitmap->release();
}

TEST_F(BitmapDrawing, CopiesBetweenBitmapsAndGrabsFromTheDevice)
{
    UBitmap* source = new UBitmap(UPoint(3, 2));
    paint(*source, kPicture);
    UBitmap* target = new UBitmap(UPoint(6, 4));
    paint(*target, {"KKKKKK", "KKKKKK", "KKKKKK", "KKKKKK"});
    // The source rectangle comes first, then the destination: columns 0 and 1 of the picture land
    // in columns 1 and 2 of the target.
    EXPECT_TRUE(target->copyFrom(*source, URect(0, 0, 2, 2), URect(1, 0, 3, 2)));
    EXPECT_TRUE(target->copyFrom(*source, URect(2, 0, 3, 1), URect(4, 2, 6, 4)));  // stretched
    EXPECT_EQ(pictureOf(target->getHandle()), (std::vector<std::string>{"KRGKKK", "KKWKKK", "KKKKWW", "KKKKWW"}));

    // A picture that was never made cannot be a source.
    UBitmap* empty = new UBitmap(UPoint(2, 2));
    // This bitmap has a size but has not been through paint, unlike source and target. It is
    // refused both as a source and as a target.
    EXPECT_FALSE(target->copyFrom(*empty, URect(0, 0, 1, 1), URect(0, 0, 1, 1)));
    EXPECT_FALSE(empty->copyFrom(*source, URect(0, 0, 1, 1), URect(0, 0, 1, 1)));

    // Grabbing copies what the device shows into the picture at the destination point.
    source->draw(*device_, URect(0, 0, 3, 2), URect(2, 2, 5, 4), UBitmap::kModeOpaque);
    // The device area 1, 1 to 5, 3 holds one background row and then ".RGW". Placed at 1, 1, these
    // replace the middle four pixels of rows 1 and 2; the last column of the target keeps its old
    // pixels.
    EXPECT_TRUE(target->grabFrom(*device_, URect(1, 1, 5, 3), UPoint(1, 1)));
    EXPECT_EQ(pictureOf(target->getHandle()), (std::vector<std::string>{"KRGKKK", "K....K", "K.RGWW", "KKKKWW"}));
    empty->release();
    target->release();
    source->release();
}

TEST_F(BitmapDrawing, CopyHasPicturesOfItsOwn)
{
    UBitmap* bitmap = new UBitmap(UPoint(3, 2));
    paint(*bitmap, kPicture);
    bitmap->setTransparentColor(UColor(14));
    UBitmap* copy = static_cast<UBitmap*>(bitmap->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->getHandle(), bitmap->getHandle());
    EXPECT_EQ(copy->getTransparentColor(), UColor(14));
    // The original goes first, so the checks below would fail if the copy merely shared its
    // picture.
    bitmap->release();
    EXPECT_EQ(pictureOf(copy->getHandle()), kPicture);
    EXPECT_EQ(copy->getWidth(), 3);
    copy->release();
}

TEST_F(BitmapDrawing, MissingBitmapResourceHasNoSizeAndDrawsABlackFrame)
{
    ArtModule module({{100, dib24(kPicture)}});
    UResLoader loader(module.get());
    UBitmapResource* missing = new UBitmapResource(101, &loader);
    EXPECT_EQ(missing->getWidth(), 0);
    EXPECT_EQ(missing->getHeight(), 0);
    // Starts with nonzero values to show that getBounds really writes the empty rectangle.
    URect bounds(1, 2, 3, 4);
    missing->getBounds(bounds);
    EXPECT_EQ(bounds, URect(0, 0, 0, 0));
    // The call succeeds although there is no picture: a one pixel frame marks the destination,
    // here 4 x 3 pixels, and leaves its inside untouched.
    EXPECT_TRUE(missing->draw(*device_, URect(0, 0, 3, 2), URect(1, 1, 5, 4), UBitmap::kModeOpaque));
    EXPECT_EQ(pixels(0, 0, 6, 5), (std::vector<std::string>{"......", ".KKKK.", ".K..K.", ".KKKK.", "......"}));
    missing->release();

    // Without module nothing is loaded either.
    UResLoader none;
    // Number 100 exists in the module above, so the missing handle is due to the loader having no
    // module.
    UBitmapResource* unloaded = new UBitmapResource(100, &none);
    EXPECT_FALSE(unloaded->getHandle());
    unloaded->release();
}

TEST_F(BitmapDrawing, BitmapResourcesLoadOnFirstUseAtTheirDepth)
{
    const std::vector<std::string> art = {"RRGG", "KWWY"};
    // The same art at 24, 8 and 4 bits, so one expected picture serves all three.
    ArtModule module({{17013, dib24(art)}, {17014, dibIndexed(8, "RGKWY", art)}, {17015, dibIndexed(4, "RGKWY", art)}});
    // A resource made with a null loader uses the shared default loader, which therefore needs the
    // module.
    UResLoader::defaultLoader().setInstance(module.get());
    for (int number : {17013, 17014, 17015}) {
        SCOPED_TRACE(number);
        UBitmapResource* bitmap = new UBitmapResource(number, nullptr);
        EXPECT_EQ(bitmap->getResource().getLoader(), &UResLoader::defaultLoader());
        // getSize reports what is known so far and does not load; the draw below does.
        EXPECT_EQ(bitmap->getSize(), UPoint(0, 0));  // nothing loaded yet
        EXPECT_TRUE(bitmap->draw(*device_, URect(0, 0, 4, 2), URect(1, 1, 5, 3), UBitmap::kModeOpaque));
        EXPECT_EQ(bitmap->getWidth(), 4);
        EXPECT_EQ(bitmap->getHeight(), 2);
        EXPECT_EQ(pixels(1, 1, 4, 2), art);
        const gfx::GdiId first = bitmap->getHandle();
        EXPECT_EQ(bitmap->getHandle(), first);  // loaded once
        bitmap->release();
    }
    // The default loader outlives this test and must not keep a module that is about to be
    // unloaded.
    UResLoader::defaultLoader().setInstance({});
}

TEST_F(BitmapDrawing, OnAPaletteDisplayEightBitResourcesGoThroughThePalette)
{
    // SetUp opened a 32-bit display; this replaces it with an 8-bit one, and TearDown closes
    // whichever is open.
    close();
    open(8);
    const std::vector<std::string> art = {"RRGG", "KWWY"};
    ArtModule module({{7, dibIndexed(8, "RGKWY", art)}, {8, dibIndexed(4, "RGKWY", art)}, {9, dib24(art)}});
    UResLoader loader(module.get());
    {
        UColorSpace space;
        UPalette& palette = *space.getPalette();
        // The count is compared rather than a fixed number, because a new colour space may already
        // have colours in use.
        const int32_t usedBefore = palette.getUsedCount();
        // 4- and 24-bit bitmaps are loaded by the system: the palette is not touched.
        for (int number : {8, 9}) {
            UBitmapResource* bitmap = new UBitmapResource(number, &loader);
            // Asking for the width is enough to load the resource, unlike getSize.
            EXPECT_EQ(bitmap->getWidth(), 4) << number;
            bitmap->release();
        }
        EXPECT_EQ(palette.getUsedCount(), usedBefore);

        UBitmapResource* mapped = new UBitmapResource(7, &loader);
        ASSERT_TRUE(mapped->getHandle());
        EXPECT_EQ(mapped->getWidth(), 4);
        gfx::BitmapInfo info;
        ASSERT_TRUE(gfx::bitmap_info(mapped->getHandle(), &info));
        // The 8-bit resource comes out as an 8-bit DIB section, whose pixels are palette indices.
        EXPECT_TRUE(info.dib_section);
        EXPECT_EQ(info.bpp, 8);
        // Red, green, black, white and yellow are static colours of the system palette,
        // found there and counted again.
        EXPECT_EQ(palette.getUsedCount(), usedBefore);
        EXPECT_GE(palette.useCount(0), 2);  // black
        // The picture shows the colours of the palette.
        mapped->draw(*device_, URect(0, 0, 4, 2), URect(0, 0, 4, 2), UBitmap::kModeOpaque);
        EXPECT_EQ(pixels(0, 0, 4, 2), art);
        // Transparent through the palette: the white pixels leave the background.
        mapped->draw(*device_, URect(), URect(0, 4, 9, 9), UBitmap::kModeTransparent);
        // "KWWY" shows as "K..Y". The destination is 9 x 5, yet the picture keeps its 4 x 2 size,
        // so the fifth column and third row stay background.
        EXPECT_EQ(pixels(0, 4, 5, 3), (std::vector<std::string>{"RRGG.", "K..Y.", "....."}));
        mapped->release();
    }
}

TEST_F(BitmapDrawing, CollectionDrawsItsSelectedMember)
{
    ArtModule module({{30, dib24({"RR"})}, {31, dib24({"GG"})}});
    UResLoader loader(module.get());
    // A first number and a count: the members are resources 30 and 31, and member 0 is selected at
    // the start.
    UBitmapCollection* collection = new UBitmapCollection(30, 2, &loader);
    EXPECT_EQ(collection->getCount(), 2);
    ASSERT_NE(collection->getSelected(), nullptr);
    EXPECT_TRUE(collection->getSelected()->isA("UBitmapResource"));
    EXPECT_TRUE(collection->draw(*device_, URect(0, 0, 2, 1), URect(0, 0, 2, 1), UBitmap::kModeOpaque));
    EXPECT_TRUE(collection->select(1));
    EXPECT_TRUE(collection->draw(*device_, URect(0, 0, 2, 1), URect(2, 0, 4, 1), UBitmap::kModeOpaque));
    EXPECT_EQ(pixels(0, 0, 5, 1), (std::vector<std::string>{"RRGG."}));
    // The collection has no picture of its own.
    EXPECT_FALSE(collection->getMask());
    EXPECT_EQ(collection->getSize(), UPoint(0, 0));

    UBitmapCollection* copy = static_cast<UBitmapCollection*>(collection->clone());
    // Copying a collection shares the members, while each collection keeps a selection of its own.
    EXPECT_EQ(copy->getSelected(), collection->getSelected());
    EXPECT_EQ(copy->getCount(), 2);
    // Index 2 is one past the last member. The call still succeeds but leaves nothing selected, so
    // the draw below fails and paints nothing.
    EXPECT_TRUE(collection->select(2));
    EXPECT_EQ(collection->getSelected(), nullptr);
    EXPECT_FALSE(collection->draw(*device_, URect(0, 0, 2, 1), URect(0, 2, 2, 3), UBitmap::kModeOpaque));
    EXPECT_EQ(pixels(0, 2, 2, 1), (std::vector<std::string>{".."}));
    collection->release();
    // The copy holds its own references to the members.
    EXPECT_TRUE(copy->draw(*device_, URect(0, 0, 2, 1), URect(0, 3, 2, 4), UBitmap::kModeOpaque));
    // The copy was made while member 1 was selected and still draws green, although the original's
    // selection changed afterwards.
    EXPECT_EQ(pixels(0, 3, 2, 1), (std::vector<std::string>{"GG"}));
    copy->release();

    UBitmap* single = new UBitmap(UPoint(1, 1));
    UBitmapCollection* holder = new UBitmapCollection(single);
    EXPECT_EQ(holder->getSelected(), single);
    // One reference is the test's own and one is the collection's; releasing the collection gives
    // back just its own.
    EXPECT_EQ(single->refCount(), 2);
    holder->release();
    EXPECT_EQ(single->refCount(), 1);
    single->release();
    UBitmapCollection empty;
    EXPECT_EQ(empty.getSelected(), nullptr);
    EXPECT_FALSE(empty.draw(*device_, URect(), URect(0, 0, 1, 1), 0));
}

TEST(Resources, LoaderLoadsByKindAndNumber)
{
    // Tests without the BitmapDrawing fixture start the display themselves.
    ASSERT_TRUE(plat::win::start_headless());
    // Bitmaps 20005 and 5 differ in width, so the size tells which of them a request for number 5
    // has found.
    ArtModule module({{20005, dib24({"RG"})}, {5, dib24({"K"})}}, {1005}, {{12, {1, 2, 3, 4}}});
    UResLoader loader(module.get());
    EXPECT_EQ(loader.getInstance(), module.get());

    // Bitmaps are numbered 20000 above the number asked for.
    const UResHandle bitmap = loader.load(UResLoader::kBitmap, 5);
    ASSERT_TRUE(bitmap.bitmap);
    // Two pixels wide, so this is "RG" from 20005 and not the one pixel "K" stored as 5.
    EXPECT_EQ(gfx::bitmap_size(bitmap.bitmap), (gfx::Size{2, 1}));
    // Cursor numbers are used as given, without an offset in the loader.
    EXPECT_TRUE(loader.load(UResLoader::kCursor, 1005).cursor);
    const UResHandle dialog = loader.load(UResLoader::kDialog, 12);
    EXPECT_EQ(std::vector<uint8_t>(dialog.dialog.begin(), dialog.dialog.end()), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_FALSE(loader.load(UResLoader::kDialog, 13));
    // Kinds the loader does not know, such as 4 and 0, give an empty handle.
    EXPECT_FALSE(loader.load(4, 5));
    EXPECT_FALSE(loader.load(0, 5));
    EXPECT_FALSE(UResLoader().load(UResLoader::kBitmap, 5));

    // A resource frees the bitmaps it loaded.
    UResource resource(UResLoader::kBitmap, 5, &loader);
    const UResHandle loaded = resource.load();
    ASSERT_TRUE(loaded.bitmap);
    resource.free(loaded);
    EXPECT_EQ(gfx::object_kind(loaded.bitmap), gfx::ObjKind::None);
    // This bitmap came straight from the loader, with no UResource to free it, so the test deletes
    // it.
    gfx::object_delete(bitmap.bitmap);

    UResource plain;
    EXPECT_EQ(plain.getLoader(), &UResLoader::defaultLoader());
    EXPECT_EQ(plain.getKind(), 0);
    EXPECT_EQ(plain.getId(), 0);
    plain.setLoader(&loader);
    plain.setId(9);
    UResource copy(plain);
    EXPECT_EQ(copy.getLoader(), &loader);
    EXPECT_EQ(copy.getId(), 9);
    // A null loader means the default loader, not the absence of one.
    copy.setLoader(nullptr);
    EXPECT_EQ(copy.getLoader(), &UResLoader::defaultLoader());
}

TEST(Cursor, ArrowAndToolkitCursorsFromTheDefaultLoader)
{
    ASSERT_TRUE(plat::win::start_headless());
    ArtModule module({}, {1005, 42});
    UResLoader::defaultLoader().setInstance(module.get());

    // Number 0 stands for the system's arrow, so it needs no resource and its id stays 0.
    UCursor* arrow = new UCursor(0);
    EXPECT_EQ(arrow->getHandle(), plat::win::load_cursor({}, plat::win::Cursor::Arrow));
    EXPECT_EQ(arrow->getResource().getId(), 0);
    // Kept beyond the release to show that the cursor object does not destroy the shared arrow.
    const gfx::IconId arrowHandle = arrow->getHandle();
    arrow->release();
    EXPECT_EQ(gfx::icon_size(arrowHandle), (gfx::Size{32, 32}));  // still there

    UCursor* five = new UCursor(5);
    ASSERT_TRUE(five->getHandle());
    // A number without a loader has 1000 added: 5 becomes resource 1005 of the default loader.
    EXPECT_EQ(five->getResource().getId(), 1005);
    EXPECT_EQ(five->getResource().getKind(), UResLoader::kCursor);
    gfx::IconInfo info;
    ASSERT_TRUE(gfx::icon_info(five->getHandle(), &info));
    EXPECT_FALSE(info.icon);
    // The hot spot that cursorImage wrote, which shows that the image was found through its group.
    EXPECT_EQ(info.hotspot, (gfx::Point{6, 7}));
    // The two bitmaps in the icon information belong to the caller.
    gfx::object_delete(info.mask);
    gfx::object_delete(info.color);
    // Cursors are shared: the same resource gives the same handle, which outlives its users.
    UCursor* again = new UCursor(5);
    EXPECT_EQ(again->getHandle(), five->getHandle());
    five->release();
    EXPECT_EQ(gfx::icon_size(again->getHandle()), (gfx::Size{32, 32}));
    again->release();

    UResLoader loader(module.get());
    // With a loader given, the number is the resource id itself: 42 stays 42.
    UCursor byId(42, &loader);
    EXPECT_TRUE(byId.getHandle());
    UCursor missing(8);
    EXPECT_FALSE(missing.getHandle());
    // The offset is applied even when nothing is found: 8 became 1008, which the module does not
    // have.
    EXPECT_EQ(missing.getResource().getId(), 1008);
    // A cursor made without a number has no handle, unlike number 0, which gives the arrow.
    EXPECT_FALSE(UCursor().getHandle());
    UResLoader::defaultLoader().setInstance({});
}

TEST(BitmapClasses, RecordsAndKinds)
{
    UCursor cursor;
    ASSERT_NE(cursor.classRecord(), nullptr);
    EXPECT_STREQ(cursor.classRecord()->baseName(), "UResource");
    EXPECT_TRUE(cursor.isKindOf("FShared"));
    // The recorded base name is UResource, yet isKindOf answers for FShared and not for UResource,
    // so one cannot stand in for the other.
    EXPECT_FALSE(cursor.isKindOf("UResource"));
    UBitmapResource resource;
    EXPECT_TRUE(resource.isKindOf("UBitmap"));
    EXPECT_STREQ(resource.classRecord()->baseName(), "UBitmap");
    UBitmapCollection collection;
    EXPECT_STREQ(collection.className(), "UBitmapCollection");
    EXPECT_TRUE(collection.isKindOf("FShared"));
    EXPECT_STREQ(UResLoader().className(), "UResLoader");
    EXPECT_STREQ(UResource().classRecord()->baseName(), "CmObject");
}

} // namespace
