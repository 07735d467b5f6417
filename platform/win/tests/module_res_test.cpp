/*
 * Builds small resource containers in memory, registers them as virtual modules and checks what
 * the resource loaders make of them. The helpers encode images whose pixels are known, the fixture
 * packs them into one module under fixed ids, and the tests load them back and compare bytes,
 * pixels, hot spots and handles. Failures are checked as well, by an empty result and mostly by
 * the last error, which is reset first so that an old value cannot pass for a new one. A module
 * has to be registered before it is loaded, and is freed before its name is unregistered.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/module.h"
#include "platform/gfx/gfx.h"
#include "platform/res/dib.h"
#include "platform/res/icon_cursor.h"
#include "platform/win/host/headless.h"
#include "platform/win/resources/module_res.h"

namespace {

namespace gfx = plat::gfx;
namespace res = plat::res;

// A 2 x 2 24-bit DIB: red, green on top; blue, white below.
std::vector<uint8_t> small_dib() {
    std::vector<uint8_t> dib;
    // The size of 16 is two rows of 8 bytes: 2 pixels of 3 bytes make 6, padded to a multiple of
    // 4. The two zeros that end each row below are that padding.
    res::write_dib_header(dib, 2, 2, 24, 0, 16);
    const uint8_t rows[] = {255, 0, 0, 255, 255, 255, 0, 0,   // bottom: blue, white (B, G, R)
                            0, 0, 255, 0, 255, 0, 0, 0};      // top: red, green
    dib.insert(dib.end(), std::begin(rows), std::end(rows));
    return dib;
}

// A 32 x 32 cursor with an opaque red square 8..15 and its hot spot at 9, 10.
std::vector<uint8_t> cursor_image() {
    std::vector<uint8_t> dib;
    res::write_dib_header(dib, 32, 32, 32, 0, 32 * 32 * 4);
    // Rows are stored bottom first, so y runs down from 31 and still means the distance from the
    // top, as the hot spot does.
    for (int y = 31; y >= 0; --y)
        for (int x = 0; x < 32; ++x) {
            const bool inside = x >= 8 && x < 16 && y >= 8 && y < 16;
            // The bytes are blue, green, red and alpha: an opaque red pixel inside the square, a
            // fully transparent one outside it.
            dib.insert(dib.end(), {0, 0, uint8_t(inside ? 255 : 0), uint8_t(inside ? 255 : 0)});
        }
    return *res::encode_icon_image(dib, true, 9, 10);
}

class ModuleResources : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(plat::win::start_headless());
        res::Builder b;
        ASSERT_TRUE(b.add(res::ResType::Bitmap, uint16_t{7}, 0, small_dib()));
        ASSERT_TRUE(b.add(res::ResType::Bitmap, uint16_t{8}, 0, {1, 2, 3}));  // damaged
        // Encoded ahead of the group, because the group's entry records the image's size in bytes.
        const std::vector<uint8_t> image = cursor_image();
        ASSERT_TRUE(b.add(res::ResType::Cursor, uint16_t{1}, 0, image));
        ASSERT_TRUE(b.add(res::ResType::GroupCursor, uint16_t{1005}, 0,
                          res::encode_group(true, {{32, 32, 32, 1, uint32_t(image.size())}})));
        ASSERT_TRUE(b.add(res::ResType::RawData, "NOTES", 0, {9, 8, 7}));
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(b.build(&bytes));
        plat::test::VirtualModule vm;
        vm.name = "modres.dll";
        ASSERT_EQ(res::Container::from_bytes(bytes, &vm.resources), res::Status::Ok);
        ASSERT_TRUE(plat::test::register_virtual_module(std::move(vm)));
        module_ = plat::load_module("modres.dll");
        ASSERT_TRUE(module_);
    }
    void TearDown() override {
        plat::free_module(module_);
        plat::test::unregister_virtual_module("modres.dll");
    }

    plat::ModuleRef module_;
};

TEST_F(ModuleResources, FindsResourceBytesByNameAndType) {
    // Stored as "NOTES" and asked for as "notes": the lookup of names ignores case.
    const std::span<const uint8_t> notes = plat::win::find_resource(module_, "notes", res::ResType::RawData);
    EXPECT_EQ(std::vector<uint8_t>(notes.begin(), notes.end()), (std::vector<uint8_t>{9, 8, 7}));
    plat::set_last_error(plat::Error::Success);
    // Id 7 exists, but as a bitmap; the type is part of the key, so the same number under another
    // type is not found.
    EXPECT_TRUE(plat::win::find_resource(module_, uint16_t{7}, res::ResType::RawData).empty());
    EXPECT_EQ(plat::last_error(), plat::Error::ResourceDataNotFound);
}

TEST_F(ModuleResources, BitmapsComeInTheScreensFormat) {
    const gfx::GdiId bmp = plat::win::load_bitmap(module_, uint16_t{7});
    ASSERT_TRUE(bmp);
    gfx::BitmapInfo info;
    ASSERT_TRUE(gfx::bitmap_info(bmp, &info));
    EXPECT_EQ(info.width, 2);
    EXPECT_EQ(info.height, 2);
    // The source has 24 bits per pixel, so 32 here shows that loading converted it.
    EXPECT_EQ(info.bpp, 32);
    EXPECT_FALSE(info.dib_section);
    const gfx::DcId dc = gfx::dc_memory();
    gfx::select(dc, bmp);
    EXPECT_EQ(gfx::get_pixel(dc, {0, 0}), gfx::rgb(255, 0, 0));
    EXPECT_EQ(gfx::get_pixel(dc, {1, 0}), gfx::rgb(0, 255, 0));
    EXPECT_EQ(gfx::get_pixel(dc, {0, 1}), gfx::rgb(0, 0, 255));
    EXPECT_EQ(gfx::get_pixel(dc, {1, 1}), gfx::rgb(255, 255, 255));
    // The bitmap is still selected into this context, so the context goes first.
    gfx::dc_delete(dc);
    gfx::object_delete(bmp);

    plat::set_last_error(plat::Error::Success);
    EXPECT_FALSE(plat::win::load_bitmap(module_, uint16_t{9}));
    EXPECT_EQ(plat::last_error(), plat::Error::ResourceDataNotFound);
    // Resource 8 does exist, but its three bytes cannot hold a DIB header, so this failure comes
    // from reading the image and not from the lookup.
    EXPECT_FALSE(plat::win::load_bitmap(module_, uint16_t{8}));
}

TEST_F(ModuleResources, CursorsKeepTheirHotSpotAndMaskAndAreShared) {
    const gfx::IconId cursor = plat::win::load_cursor_resource(module_, uint16_t{1005});
    ASSERT_TRUE(cursor);
    // The same handle twice: the second load returns the shared cursor instead of making another.
    EXPECT_EQ(plat::win::load_cursor_resource(module_, uint16_t{1005}), cursor);
    gfx::IconInfo info;
    ASSERT_TRUE(gfx::icon_info(cursor, &info));
    EXPECT_FALSE(info.icon);
    EXPECT_EQ(info.hotspot, (gfx::Point{9, 10}));
    // icon_info hands out bitmaps that belong to the caller, so both are deleted here while the
    // cursor itself stays usable for the drawing below.
    gfx::object_delete(info.mask);
    gfx::object_delete(info.color);

    // Drawn on grey: red inside the square, the grey left alone outside it.
    const gfx::DcId screen = gfx::dc_display();
    const gfx::DcId dc = gfx::dc_memory(screen);
    // Made compatible with the screen and not with `dc`: a fresh memory context holds a monochrome
    // bitmap, and a canvas like that could not show red on grey.
    const gfx::GdiId canvas = gfx::bitmap_compatible(screen, 32, 32);
    gfx::dc_delete(screen);
    gfx::select(dc, canvas);
    const gfx::GdiId grey = gfx::brush_solid(gfx::rgb(128, 128, 128));
    gfx::fill_rect(dc, {0, 0, 32, 32}, grey);
    gfx::object_delete(grey);
    ASSERT_TRUE(gfx::icon_draw(dc, 0, 0, cursor, 0, 0, gfx::di::Normal));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const bool inside = x >= 8 && x < 16 && y >= 8 && y < 16;
            // An assertion, so the first wrong pixel ends the test instead of reporting up to 1024
            // of them.
            ASSERT_EQ(gfx::get_pixel(dc, {x, y}), inside ? gfx::rgb(255, 0, 0) : gfx::rgb(128, 128, 128))
                << x << "," << y;
        }
    gfx::dc_delete(dc);
    gfx::object_delete(canvas);

    plat::set_last_error(plat::Error::Success);
    EXPECT_FALSE(plat::win::load_cursor_resource(module_, uint16_t{1006}));
    EXPECT_EQ(plat::last_error(), plat::Error::ResourceDataNotFound);
}

// A language module of 168 bytes whose icon "APP" is a 1-bit 32 x 1 image: the colour rows
// hold 4 bytes, not the 128 a 32-bit row would.
std::vector<uint8_t> one_bit_icon_module() {
    const char* hex =
        "4c52455301002000a800000002000000200000005000000005000000000000000300000001000000000000005800"
        "000038000000000000000e000000000000800000000090000000120000000000000003004150500000002800000020"
        "000000020000000100010000000000000000000000000000000000000000000000000000000000ffffff0055555555"
        "00000000000001000100200001000100010000000000000000000000";
    std::vector<uint8_t> bytes;
    // Turns each pair of hex digits into one byte, so "ff" becomes 255, and stops at the end of
    // the string.
    for (const char* p = hex; p[0] && p[1]; p += 2) bytes.push_back(uint8_t(std::stoi(std::string(p, 2), nullptr, 16)));
    return bytes;
}

TEST(ModuleIcons, AnIconOfAnotherDepthIsRefusedNotReadPastItsBytes) {
    ASSERT_TRUE(plat::win::start_headless());
    plat::test::VirtualModule vm;
    vm.name = "onebit.dll";
    ASSERT_EQ(res::Container::from_bytes(one_bit_icon_module(), &vm.resources), res::Status::Ok);
    ASSERT_TRUE(plat::test::register_virtual_module(std::move(vm)));
    const plat::ModuleRef module = plat::load_module("onebit.dll", plat::LoadAs::Data);
    ASSERT_TRUE(module);
    plat::set_last_error(plat::Error::Success);
    EXPECT_FALSE(plat::win::load_icon_resource(module, "APP"));
    // The icon is present under this name, yet the refusal reports the same error as a missing
    // resource.
    EXPECT_EQ(plat::last_error(), plat::Error::ResourceDataNotFound);
    plat::free_module(module);
    plat::test::unregister_virtual_module("onebit.dll");
}

}  // namespace
