/*
 * Checks where the program's resources are loaded from and that the toolkit cursors among them
 * match their drawings. The default resource loader is shared state: constructing a UController
 * points it at the program, while the fixture points it at the container module and clears it
 * again afterwards. The cursor tests depend on that setting, since a UCursor is given only a
 * number. A loaded cursor is split into its mask and colour bitmaps, turned back into inks and
 * compared with the drawing pixel by pixel.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>
#include "framework/core/controller.h"
#include "framework/ui/drawing/cursor.h"
#include "framework/ui/drawing/resources.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/gfx/bitmap.h"
#include "platform/gfx/objects.h"
#include "platform/res/dib.h"
#include "platform/win/host/headless.h"
#include "tools/artgen/cursor_art.h"

namespace {

namespace gfx = plat::gfx;
using artgen::Ink;

TEST(ProgramResources, ANewControllerPointsTheDefaultLoaderAtTheProgram)
{
    const plat::ModuleRef program = plat::program_module();
    ASSERT_TRUE(program);
    // Starts once from an empty module and once from a wrong one, so the constructor has to
    // replace whatever is set and not merely fill a gap.
    for (plat::ModuleRef before : {plat::ModuleRef{}, plat::ModuleRef{0x7fffffu}}) {
        UResLoader::defaultLoader().setInstance(before);
        UController controller;
        EXPECT_EQ(UResLoader::defaultLoader().getInstance(), program);
    }
    // A copy of the controller leaves the loader alone.
    UController controller;
    // Cleared after the first controller is built, because building it has just set the program
    // module; a loader still empty after the copy then proves the point.
    UResLoader::defaultLoader().setInstance({});
    UController copy(controller);
    EXPECT_FALSE(UResLoader::defaultLoader().getInstance());
}

// The program's container, loaded as a data module and made the default loader's module.
class ProgramContainer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(plat::win::start_headless());
        const std::optional<std::string> path = plat::fs::host_to_windows(LUMISEL_PROGRAM_CONTAINER);
        ASSERT_TRUE(path);
        plat::ModuleStatus status;
        module_ = plat::load_module(*path, plat::LoadAs::Data, {}, &status);
        ASSERT_TRUE(module_) << plat::module_status_text(status);
        UResLoader::defaultLoader().setInstance(module_);
    }
    void TearDown() override
    {
        // The loader lets go of the module before it is freed. GoogleTest runs TearDown even when
        // SetUp failed, so module_ may be empty here.
        UResLoader::defaultLoader().setInstance({});
        if (module_)
            plat::free_module(module_);
    }

    plat::ModuleRef module_;
};

// Rows from the top of a bitmap as 32-bit pixels (blue, green, red, unused).
std::vector<uint32_t> bitmapPixels(gfx::GdiId bitmap)
{
    const std::vector<uint8_t> packed = gfx::packed_dib_of(bitmap, 32);
    const std::optional<plat::res::DibView> dib = plat::res::parse_dib(packed);
    std::vector<uint32_t> out;
    if (!dib)
        return out;
    for (int32_t y = 0; y < dib->rows(); ++y) {
        // A positive height means the rows are stored bottom up: with 32 rows, y = 0 reads stored
        // row 31. A negative height is stored top down and read in order.
        const int32_t row = dib->height < 0 ? y : dib->rows() - 1 - y;
        const uint8_t* p = dib->pixels.data() + size_t(row) * dib->stride;
        for (int32_t x = 0; x < dib->width; ++x, p += 4)
            out.push_back(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16);
    }
    return out;
}

TEST_F(ProgramContainer, ToolkitCursorsAreTheGeneratedOnes)
{
    constexpr uint32_t white = 0xFFFFFF;
    for (const artgen::CursorArt& art : artgen::toolkit_cursors()) {
        SCOPED_TRACE(art.name);
        UCursor* cursor = new UCursor(art.number);
        EXPECT_EQ(cursor->getResource().getId(), art.number + 1000);
        ASSERT_TRUE(cursor->getHandle());
        EXPECT_EQ(gfx::icon_size(cursor->getHandle()), (gfx::Size{artgen::kCursorSize, artgen::kCursorSize}));
        gfx::IconInfo info;
        ASSERT_TRUE(gfx::icon_info(cursor->getHandle(), &info));
        EXPECT_FALSE(info.icon);
        EXPECT_EQ(info.hotspot, (gfx::Point{art.hot_x, art.hot_y}));
        const std::vector<uint32_t> mask = bitmapPixels(info.mask);
        const std::vector<uint32_t> colour = bitmapPixels(info.color);
        // Deleted as soon as the pixels are copied, before the size assertions can leave the test.
        gfx::object_delete(info.mask);
        gfx::object_delete(info.color);
        ASSERT_EQ(mask.size(), art.pixels.size());
        ASSERT_EQ(colour.size(), art.pixels.size());
        // A clear mask with a colour other than black or white becomes Ink(99), which counts as a
        // mismatch.
        int wrong = 0;
        for (size_t i = 0; i < art.pixels.size(); ++i) {
            // Mask set: the screen shows through; otherwise the colour is drawn.
            const Ink shown = mask[i] == white ? (colour[i] == 0 ? Ink::Clear : Ink::White)
                                               : (colour[i] == white ? Ink::White : colour[i] == 0 ? Ink::Black : Ink(99));
            wrong += shown != art.pixels[i];
        }
        EXPECT_EQ(wrong, 0) << "pixels that differ from the drawing";
        cursor->release();
    }
}

TEST_F(ProgramContainer, NumbersWithoutACursorGiveNoHandle)
{
    for (int number : {1, 6, 7, 10}) {
        UCursor cursor(number);
        EXPECT_FALSE(cursor.getHandle()) << number;
        EXPECT_EQ(cursor.getResource().getId(), number + 1000);
    }
}

}  // namespace
