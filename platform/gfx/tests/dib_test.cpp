// Device-independent bitmaps in every supported depth and row order, DIB sections, and PNG
// files.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "platform/base/error.h"
#include "platform/gfx/tests/canvas.h"

using namespace plat::gfx;
using namespace gfx_test;

namespace {

// The 16 colours of a 4-bit table, so that every depth down to 4 bits keeps them exactly.
constexpr ColorRef kVga[] = {rgb(0, 0, 0),     rgb(128, 0, 0),   rgb(0, 128, 0),   rgb(128, 128, 0),
                             rgb(0, 0, 128),   rgb(128, 0, 128), rgb(0, 128, 128), rgb(192, 192, 192),
                             rgb(128, 128, 128), rgb(255, 0, 0), rgb(0, 255, 0),   rgb(255, 255, 0),
                             rgb(0, 0, 255),   rgb(255, 0, 255), rgb(0, 255, 255), rgb(255, 255, 255)};

std::vector<uint8_t> bytes(std::initializer_list<int> v) {
    std::vector<uint8_t> out;
    for (int b : v) out.push_back(uint8_t(b));
    return out;
}

// Copies the four bytes in host order, which matches the little-endian fields of a DIB on a
// little-endian machine. Going through memcpy allows an offset that is not a multiple of 4; the
// caller keeps at + 4 within v.
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) { std::memcpy(v.data() + at, &x, 4); }

// A packed 8-bit DIB of 2 x 2 pixels: colours red, green, blue, white; rows in memory
// "red green" then "blue white".
std::vector<uint8_t> tiny_dib(int height) {
    // A 40-byte header, four 4-byte colour entries and two rows of two pixels, each row padded to
    // 4 bytes: 64 bytes in all, with the pixels at 56.
    std::vector<uint8_t> v(40 + 4 * 4 + 2 * 4, 0);
    put32(v, 0, 40);
    put32(v, 4, 2);
    // The cast keeps the sign bits: -2 is stored as 0xFFFFFFFE and reads back as a negative
    // height, which marks top-down rows.
    put32(v, 8, uint32_t(height));
    v[12] = 1;  // planes
    v[14] = 8;  // bits per pixel
    put32(v, 32, 4); // colours used
    const uint8_t table[] = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0}; // B G R 0
    std::memcpy(v.data() + 40, table, sizeof table);
    const uint8_t rows[] = {0, 1, 0, 0, 2, 3, 0, 0};
    std::memcpy(v.data() + 56, rows, sizeof rows);
    return v;
}

// Creates a directory on construction and removes it with its contents on destruction, so the
// files a test puts there last as long as the object. The process id keeps parallel test runs
// apart, and the shared counter keeps objects within one process apart.
class TempDir {
public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset; otherwise the path would become relative to the working
        // directory.
        path_ = std::filesystem::path(base && *base ? base : "/tmp") /
                ("gfx-test-" + std::to_string(getpid()) + "-" + std::to_string(counter_++));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string file(const char* name) const { return (path_ / name).string(); }

private:
    static inline int counter_ = 0;
    std::filesystem::path path_;
};

} // namespace

TEST(Dib, PackedBitmapsRoundTripInEveryDepth) {
    Canvas c(13, 5); // an odd width exercises row padding
    // Stepping by 3 through 16 colours gives the 13 pixels of a row different colours, and each
    // row starts 5 further on, so a shifted pixel or a swapped row shows up as a mismatch.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 13; ++x) set_pixel(c.dc(), {x, y}, kVga[(x * 3 + y * 5) % 16]);
    for (int bpp : {4, 8, 24, 32}) {
        const std::vector<uint8_t> packed = packed_dib_of(c.bitmap(), bpp);
        ASSERT_FALSE(packed.empty()) << bpp;
        const GdiId back = bitmap_from_packed_dib({}, packed);
        ASSERT_TRUE(back) << bpp;
        const Surface* s = bitmap_surface(back);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 13; ++x)
                ASSERT_EQ(color_of_pixel(s->rgb(x, y)), c.at(x, y)) << bpp << " " << x << "," << y;
        object_delete(back);
    }
    // one bit keeps black and white
    Canvas m(9, 3);
    // Nine pixels need a second byte at one bit each, and the black pixel at x = 8 lands there.
    for (int x = 0; x < 9; x += 2) set_pixel(m.dc(), {x, 1}, kBlack);
    const GdiId back = bitmap_from_packed_dib({}, packed_dib_of(m.bitmap(), 1));
    for (int x = 0; x < 9; ++x) EXPECT_EQ(color_of_pixel(bitmap_surface(back)->rgb(x, 1)), m.at(x, 1));
    object_delete(back);
}

TEST(Dib, RowOrderFollowsTheSignOfTheHeight) {
    const DcId dc = dc_display();
    const GdiId up = bitmap_from_packed_dib(dc, tiny_dib(2));
    const GdiId down = bitmap_from_packed_dib(dc, tiny_dib(-2));
    ASSERT_TRUE(up && down);
    EXPECT_EQ(color_of_pixel(bitmap_surface(up)->rgb(0, 0)), kBlue) << "bottom-up: the first row is the bottom";
    EXPECT_EQ(color_of_pixel(bitmap_surface(up)->rgb(1, 1)), kGreen);
    EXPECT_EQ(color_of_pixel(bitmap_surface(down)->rgb(0, 0)), kRed);
    EXPECT_EQ(color_of_pixel(bitmap_surface(down)->rgb(1, 1)), kWhite);

    // stretched onto a DC, source coordinates count from the first row in memory
    Canvas c(4, 4);
    DibInfo info;
    size_t at;
    const std::vector<uint8_t> packed = tiny_dib(2);
    ASSERT_TRUE(dib_parse(packed, &info, &at));
    EXPECT_EQ(at, 56u);
    // The span only points into packed, so packed has to outlive the calls below. It covers 8
    // bytes, exactly the two padded rows.
    const std::span<const uint8_t> bits(packed.data() + at, packed.size() - at);
    // Each source pixel covers a 2 x 2 block of the canvas, and the return value is the number of
    // rows read.
    EXPECT_EQ(stretch_dib_bits(c.dc(), 0, 0, 4, 4, 0, 0, 2, 2, bits, info, DibUsage::RgbColors, rop::SrcCopy), 2);
    EXPECT_EQ(c.at(0, 0), kBlue);
    EXPECT_EQ(c.at(3, 3), kGreen);
    c.clear(kWhite);
    stretch_dib_bits(c.dc(), 0, 0, 1, 1, 1, 0, 1, 1, bits, info, DibUsage::RgbColors, rop::SrcCopy);
    EXPECT_EQ(c.at(0, 0), kGreen) << "row 0 of a bottom-up DIB is its bottom row";
    // Four bytes hold one full row, which is all this call draws, but the check goes by the two
    // rows in the header.
    EXPECT_EQ(stretch_dib_bits(c.dc(), 0, 0, 1, 1, 0, 0, 1, 1, bits.first(4), info, DibUsage::RgbColors,
                               rop::SrcCopy),
              0)
        << "bits shorter than the header says are refused";
    object_delete(up);
    object_delete(down);
    dc_delete(dc);
}

TEST(Dib, HeadersAreCheckedBeforeUse) {
    DibInfo info;
    std::vector<uint8_t> packed = tiny_dib(2);
    EXPECT_FALSE(dib_parse(std::span<const uint8_t>(packed.data(), 30), &info, nullptr));
    put32(packed, 32, 300); // more colours than the block holds
    EXPECT_FALSE(dib_parse(packed, &info, nullptr));
    // Start again from a good block, so that the depth is the only thing wrong with it.
    packed = tiny_dib(2);
    packed[14] = 7; // no such depth
    EXPECT_FALSE(dib_parse(packed, &info, nullptr));
    EXPECT_FALSE(bitmap_from_packed_dib({}, bytes({1, 2, 3})));

    // a 16-bit bit-field DIB (5-6-5) decodes its channels
    std::vector<uint8_t> v(40 + 12 + 4, 0);
    put32(v, 0, 40);
    put32(v, 4, 1);
    put32(v, 8, 1);
    v[12] = 1;
    v[14] = 16;
    // Compression 3 means that channel masks follow the header; they are written below in the
    // order red, green, blue.
    put32(v, 16, 3);
    put32(v, 40, 0xF800);
    put32(v, 44, 0x07E0);
    put32(v, 48, 0x001F);
    v[52] = 0xE0; // green all on: 0x07E0
    v[53] = 0x07;
    const GdiId g = bitmap_from_packed_dib({}, v);
    ASSERT_TRUE(g);
    EXPECT_EQ(color_of_pixel(bitmap_surface(g)->rgb(0, 0)), kGreen);
    object_delete(g);
}

TEST(Dib, SectionsShareTheirBitsWithDrawing) {
    DibInfo info;
    info.header.width = 4;
    info.header.height = -3; // top-down
    info.header.bit_count = 32;
    void* bits = nullptr;
    const GdiId sec = dib_section({}, info, DibUsage::RgbColors, &bits);
    ASSERT_TRUE(sec && bits);
    auto* px = static_cast<uint32_t*>(bits);
    // With top-down rows, index y * 4 + x addresses a pixel directly. The value is written before
    // the section is selected into a DC, and get_pixel must still see it.
    px[1] = 0x00FF0000; // red at (1, 0)
    const DcId dc = dc_memory();
    const GdiId old = select(dc, sec);
    EXPECT_EQ(get_pixel(dc, {1, 0}), kRed);
    const GdiId blue = brush_solid(kBlue);
    // The right and bottom edges are excluded, so this fills just (0, 2), which is px[2 * 4 + 0].
    fill_rect(dc, {0, 2, 1, 3}, blue);
    EXPECT_EQ(px[8], 0x000000FFu);
    BitmapInfo bi;
    ASSERT_TRUE(bitmap_info(sec, &bi));
    EXPECT_TRUE(bi.dib_section);
    EXPECT_EQ(bi.bits, bits);
    // The section leaves the DC before the DC goes, and stays alive because dib_get_bits reads
    // from it below.
    select(dc, old);
    dc_delete(dc);

    // reading the bits back through a header
    DibInfo out;
    out.header.width = 4;
    out.header.height = 3;
    out.header.bit_count = 24;
    // Four 24-bit pixels take 12 bytes, already a multiple of 4, so the rows have no padding.
    std::vector<uint8_t> rows(3 * 12);
    EXPECT_EQ(dib_get_bits({}, sec, 0, 3, rows, &out, DibUsage::RgbColors), 3);
    EXPECT_EQ(rows[0], 0xFF) << "bottom-up: the first row is the bottom one, blue first";
    EXPECT_EQ(rows[2 * 12 + 1 * 3 + 2], 0xFF) << "red at (1, 0) in the last row";
    EXPECT_EQ(dib_get_bits({}, sec, 0, 3, std::span<uint8_t>(rows.data(), 10), &out, DibUsage::RgbColors), 0);

    // palette indices in a DIB's table resolve through the DC's palette
    const PalEntry entries[] = {{0, 0, 0, 0}, {10, 200, 30, 0}};
    const GdiId pal = palette_create(entries);
    Canvas c(2, 1);
    select_palette(c.dc(), pal, false);
    DibInfo pi;
    pi.header.width = 2;
    pi.header.height = 1;
    pi.header.bit_count = 8;
    pi.header.clr_used = 2;
    // The table is crossed on purpose: pixel value 0 goes through entry 0 to palette index 1, the
    // green shade, and value 1 goes to index 0, black. Using pixel values directly as palette
    // indices would swap the two colours.
    pi.set_pal_index(0, 1);
    pi.set_pal_index(1, 0);
    const uint8_t row[4] = {0, 1, 0, 0};
    EXPECT_EQ(dib_set_bits(c.dc(), c.bitmap(), 0, 1, row, pi, DibUsage::PalColors), 1);
    EXPECT_EQ(c.at(0, 0), rgb(10, 200, 30));
    EXPECT_EQ(c.at(1, 0), kBlack);
    DibInfo read;
    read.header.width = 2;
    read.header.height = 1;
    read.header.bit_count = 8;
    // Filled with 9s so that a call that leaves the buffer untouched cannot pass.
    uint8_t back[4] = {9, 9, 9, 9};
    EXPECT_EQ(dib_get_bits(c.dc(), c.bitmap(), 0, 1, back, &read, DibUsage::PalColors), 1);
    EXPECT_EQ(back[0], 1) << "read back as indices into the DC's palette";
    EXPECT_EQ(back[1], 0);
    EXPECT_EQ(read.pal_index(1), 1);
    // The DC gets the stock palette back so that pal is no longer selected when it is deleted.
    select_palette(c.dc(), stock(Stock::DefaultPalette), false);
    object_delete(pal);
    object_delete(blue);
    object_delete(sec);
}

TEST(Png, SavedSurfacesLoadBackPixelForPixel) {
    TempDir dir;
    Canvas c(17, 9);
    // Red grows with x up to 240 and green with y up to 224, so nothing wraps and no two pixels
    // share a colour.
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 17; ++x) set_pixel(c.dc(), {x, y}, rgb(uint8_t(x * 15), uint8_t(y * 28), uint8_t(x ^ y)));
    const std::string path = dir.file("shot.png");
    ASSERT_TRUE(png_save_bitmap(c.bitmap(), path));
    std::vector<uint8_t> alpha;
    const std::unique_ptr<Surface> back = png_load(path, &alpha);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->width(), 17);
    ASSERT_EQ(back->height(), 9);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 17; ++x) ASSERT_EQ(color_of_pixel(back->rgb(x, y)), c.at(x, y));
    // One alpha byte per pixel, and a bitmap saved from a canvas comes back opaque.
    EXPECT_EQ(alpha.size(), 17u * 9u);
    EXPECT_EQ(alpha[0], 255);
    const GdiId bmp = bitmap_from_png(path);
    EXPECT_EQ(bitmap_size(bmp), (Size{17, 9}));
    object_delete(bmp);

    EXPECT_FALSE(png_load(dir.file("missing.png")));
    EXPECT_EQ(plat::last_error(), plat::Error::FileNotFound);
    // The signature is a correct one, so the refusal has to come from what follows it. The
    // temporary stream closes at the end of this statement, which puts the bytes on disk before
    // the load.
    std::ofstream(dir.file("bad.png")) << "\x89PNG\r\n\x1a\n not really";
    EXPECT_FALSE(png_load(dir.file("bad.png")));
    EXPECT_FALSE(png_save(*bitmap_surface(c.bitmap()), dir.file("no/such/dir/x.png")));
}
