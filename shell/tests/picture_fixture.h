#pragma once
// The palette and bitmap tests: a headless desktop (32 bits, or 8 bits with a system palette),
// the whole screen as the drawing device, a folder for bitmap files, and message boxes
// answered at once and logged.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>
#include "platform/base/paths.h"
#include "platform/gfx/gfx.h"
#include "platform/win/dialogs/dialog.h"
#include "platform/win/dialogs/message_box.h"
#include "platform/win/input/cursors.h"
#include "platform/win/win.h"
#include "shell/drawing/bitmaps.h"
#include "shell/windows/child_windows.h"
#include "shell/drawing/palettes.h"
#include "shell/drawing/drawing_context.h"
#include "shell/start/shell_state.h"

namespace picturetest {

namespace fs = std::filesystem;
namespace gfx = plat::gfx;
namespace pw = plat::win;

class PictureTest : public ::testing::Test {
protected:
    void SetUp() override { start(32); }

    void TearDown() override
    {
        stop();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // A fresh desktop at a depth, with the screen as the drawing device.
    void start(int bpp)
    {
        ASSERT_TRUE(pw::start_headless(pw::HeadlessConfig{1024, 768, bpp}));
        boxes_.clear();
        pw::set_message_box_responder([this](const pw::MessageBoxRequest& request) {
            boxes_.push_back(request.text);
            return pw::Id::Ok;
        });
        screen_ = pw::get_dc({});
        current_draw_dc = screen_.v;
        current_draw_window = {};
        if (folder_.empty()) {
            folder_ = fs::temp_directory_path() / ("picture-test-" + std::to_string(getpid()));
            fs::create_directories(folder_);
        }
    }

    void stop()
    {
        release_drawing_objects();
        if (screen_)
            pw::release_dc({}, screen_);
        screen_ = {};
        current_draw_dc = 0;
        pw::set_message_box_responder({});
        pw::reset_desktop();
    }

    // Writes a file into the folder and answers its Windows path.
    std::string file(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const fs::path host = folder_ / name;
        FILE* f = std::fopen(host.c_str(), "wb");
        if (f != nullptr) {
            if (!bytes.empty())  // an empty file: no data pointer to hand over
                std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return *plat::fs::host_to_windows(host.string());
    }

    void fill(gfx::Rect r, uint32_t colour)
    {
        const gfx::GdiId brush = gfx::brush_solid(colour);
        gfx::fill_rect(screen_, r, brush);
        gfx::object_delete(brush);
    }

    // From the screen itself, whatever clip the device was left with.
    uint32_t pixel(int x, int y) const { return gfx::color_of_pixel(gfx::screen_surface().rgb(x, y)); }

    gfx::DcId screen_;
    fs::path folder_;
    std::vector<std::string> boxes_;
};

inline void put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

inline void put32(std::vector<uint8_t>& out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// A BMP file: the 14-byte file header, a 40-byte information header with the given fields,
// the colour table (0x00RRGGBB words) and the pixel bytes as given. Pixel offset 0: behind
// the table.
struct BmpSpec {
    int32_t width = 2, height = 2;
    uint16_t bits = 8;
    uint32_t compression = 0;
    uint32_t image_size = 0;
    uint32_t colours_used = 0;
    std::vector<uint32_t> table;
    std::vector<uint8_t> pixels;
    uint32_t header_size = 40;
    uint32_t pixel_offset = 0;
};

inline std::vector<uint8_t> bmp_file(const BmpSpec& s)
{
    std::vector<uint8_t> out{'B', 'M'};
    const uint32_t offset = s.pixel_offset != 0 ? s.pixel_offset : uint32_t(14 + 40 + 4 * s.table.size());
    put32(out, offset + uint32_t(s.pixels.size()));
    put32(out, 0);
    put32(out, offset);
    put32(out, s.header_size);
    put32(out, uint32_t(s.width));
    put32(out, uint32_t(s.height));
    put16(out, 1);
    put16(out, s.bits);
    put32(out, s.compression);
    put32(out, s.image_size);
    put32(out, 2835);
    put32(out, 2835);
    put32(out, s.colours_used);
    put32(out, 0);
    for (uint32_t c : s.table) put32(out, c);
    out.insert(out.end(), s.pixels.begin(), s.pixels.end());
    return out;
}

// An 8-bit 2 x 2 image with a full table of 256 greys except entries 1..3, rows bottom up:
// bottom row colours 1, 2; top row 3, 0.
inline BmpSpec eight_bit_image()
{
    BmpSpec s;
    for (uint32_t i = 0; i < 256; ++i) s.table.push_back(i * 0x010101u);
    s.table[1] = 0xFF0000;  // red
    s.table[2] = 0x00FF00;  // green
    s.table[3] = 0x0000FF;  // blue
    s.pixels = {1, 2, 0, 0, 3, 0, 0, 0};
    return s;
}

}  // namespace picturetest
