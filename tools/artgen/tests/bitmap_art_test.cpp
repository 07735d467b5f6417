/*
 * Checks the drawn bitmaps at two levels. The file tests encode each picture as a BMP, parse it
 * again with the platform's DIB reader and compare every pixel with the art it came from, using
 * index_at for one-bit pictures and nibble_at for four-bit ones. The picture tests work on the art
 * itself and pin resource numbers, sizes, list order, distinct looks, mirror pairs and lamp
 * colours. Most colour tests share expect_four_bit_file, and a list's length is asserted before
 * its entries are matched by position.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <span>
#include <string>

#include "platform/res/dib.h"
#include "tools/artgen/bitmap_art.h"
#include "tools/artgen/editor_art.h"
#include "tools/artgen/mixer_art.h"
#include "tools/artgen/surround_art.h"
#include "tools/artgen/program_art.h"

namespace {

// Colour index of a pixel (x, y from the top left) of a 1-bit packed bitmap.
int index_at(const plat::res::DibView& v, int x, int y)
{
    // A DIB of positive height stores its bottom row first, so in a 16-row picture y = 0 is read
    // from stored row 15. With a negative height the rows already run from the top and y is used
    // as it is.
    const int stored = v.height > 0 ? v.rows() - 1 - y : y;
    // Eight pixels share a byte, the leftmost in the highest bit: x = 10 lies in byte 1 and is
    // shifted down by 7 - 2 = 5. Rows are stride bytes apart, which counts any padding at their
    // ends.
    return (v.pixels[size_t(stored) * v.stride + size_t(x / 8)] >> (7 - x % 8)) & 1;
}

// A round trip over every one-bit picture: encode, parse, compare. A set pixel of the art must
// come back as palette index 1 and a clear one as index 0.
TEST(BitmapArt, EveryBitmapIsAOneBitFileWhosePixelsAreThePicture)
{
    for (const artgen::MonoArt& art : artgen::classic_bitmaps()) {
        SCOPED_TRACE(art.name);
        const std::vector<uint8_t> file = artgen::mono_bmp(art);
        // Must stop the test when it fails, because taking a subspan from offset 14 of a shorter
        // buffer is undefined.
        ASSERT_GT(file.size(), 14u);
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        // The first 14 bytes are the BMP file header; the parser wants the data from the info
        // header on.
        const auto view = plat::res::parse_dib(std::span<const uint8_t>(file).subspan(14));
        ASSERT_TRUE(view);
        EXPECT_EQ(view->bit_count, 1);
        EXPECT_EQ(view->width, art.width);
        EXPECT_EQ(view->rows(), art.height);
        for (int y = 0; y < art.height; ++y)
            for (int x = 0; x < art.width; ++x)
                ASSERT_EQ(index_at(*view, x, y), art.at(x, y) ? 1 : 0) << x << "," << y;
    }
}

TEST(BitmapArt, CheckerboardAlternatesEveryPixelAndTheMarkerPointsDown)
{
    const artgen::MonoArt board = artgen::checkerboard_bitmap();
    EXPECT_EQ(board.number, 1084);
    for (int y = 0; y < board.height; ++y)
        for (int x = 0; x + 1 < board.width; ++x)
            EXPECT_NE(board.at(x, y), board.at(x + 1, y));
    const artgen::MonoArt marker = artgen::marker_bitmap();
    EXPECT_EQ(marker.number, 1071);
    // Ink is where at() is false, the opposite sense to the colour pictures, so the count adds one
    // for each false pixel of the row.
    auto inked = [&](int y) {
        int n = 0;
        for (int x = 0; x < marker.width; ++x) n += marker.at(x, y) ? 0 : 1;
        return n;
    };
    // The top row is inked from edge to edge and the last row in one pixel only; together with the
    // check that this pixel is in the middle column, that makes the marker point down.
    EXPECT_EQ(inked(0), marker.width);
    EXPECT_EQ(inked(marker.height - 1), 1) << "the point is one pixel";
    EXPECT_FALSE(marker.at(marker.width / 2, marker.height - 1));
}

}  // namespace

namespace {

// Palette index of a pixel (x, y from the top left) of a 4-bit packed bitmap.
int nibble_at(const plat::res::DibView& v, int x, int y)
{
    const int stored = v.height > 0 ? v.rows() - 1 - y : y;
    const uint8_t byte = v.pixels[size_t(stored) * v.stride + size_t(x / 2)];
    // Two pixels share a byte, the left one in the high half: x = 4 and x = 5 both read byte 2,
    // the first its upper four bits and the second its lower four.
    return x % 2 == 0 ? byte >> 4 : byte & 0x0F;
}

int count_of(const artgen::ColourArt& art, uint8_t index)
{
    return int(std::count(art.pixels.begin(), art.pixels.end(), index));
}

// The BMP file of the picture holds its pixels, over the palette whose index 7 is light grey,
// and something is drawn in black.
void expect_four_bit_file(const artgen::ColourArt& art)
{
        // The asserts in this helper leave only the helper, so the calling test goes on with its
        // next picture; callers set a SCOPED_TRACE to tell which one failed. The palette check
        // further down reads byte 14 + 40 + 28 = 82: the file header, the info header, then seven
        // entries of four bytes, which lands on the blue byte of entry 7.
        const std::vector<uint8_t> file = artgen::colour_bmp(art);
        const auto view = plat::res::parse_dib(std::span<const uint8_t>(file).subspan(14));
        ASSERT_TRUE(view);
        EXPECT_EQ(view->bit_count, 4);
        EXPECT_EQ(view->width, art.width);
        EXPECT_EQ(view->rows(), art.height);
        for (int y = 0; y < art.height; ++y)
            for (int x = 0; x < art.width; ++x)
                ASSERT_EQ(nibble_at(*view, x, y), art.at(x, y)) << x << "," << y;
        // Light grey, the transparent colour, stays index 7 of the palette.
        EXPECT_EQ(file[14 + 40 + 7 * 4], 0xC0);
        // A picture left as bare ground would pass the comparison above, since its file would
        // match it; this check is what rejects it.
        EXPECT_GT(count_of(art, artgen::kBlack), 0) << "something is drawn";
}

TEST(ProgramArt, EveryColourBitmapIsAFourBitFileWhosePixelsAreThePicture)
{
    // The order matters: entry i is compared with the i-th picture of program_bitmaps(), so a new
    // picture needs its number at the same place here.
    const std::vector<int> numbers = {1070,  1072,  1073,  1095,  1096,  4000,  18238, 18239, 18254, 18253, 17930,
                                      17931, 17932, 17933, 17934, 17935, 17936, 18006, 18007, 18030, 17901, 1000,
                                      1001,  1002,  1004,  1005,  1006,  1007,  1011,  1012,  1013,  4011,  4012,
                                      4014};
    const std::vector<artgen::ColourArt> all = artgen::program_bitmaps();
    ASSERT_EQ(all.size(), numbers.size());
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(all[i].name);
        EXPECT_EQ(all[i].number, numbers[i]);
        expect_four_bit_file(all[i]);
    }
}

TEST(ProgramArt, TheEditorsBitmapsHaveTheirOwnNamesAndFilesAndButtonsFitTheToolbar)
{
    // Sets drop duplicates, so sizes equal to the list's length prove below that no two pictures
    // share a resource name or would overwrite each other's file.
    std::set<std::string> names, files;
    const std::vector<artgen::NamedArt> all = artgen::editor_bitmaps();
    for (const artgen::NamedArt& named : all) {
        SCOPED_TRACE(named.resource);
        names.insert(named.resource);
        files.insert(artgen::bitmap_file_name(named.art));
        expect_four_bit_file(named.art);
        EXPECT_LE(named.art.width, 28);
        EXPECT_LE(named.art.height, 16) << "inside a toolbar button or the lane's label box";
    }
    EXPECT_EQ(all.size(), 31u);
    EXPECT_EQ(names.size(), all.size());
    EXPECT_EQ(files.size(), all.size());
    for (const char* name : {"FOOT", "LOOP", "MIDI_IN", "NFILTER", "GRIDPOS", "CCONTCTRL", "CFOOTSW", "BM5101", "BM5102", "BM5109", "MUTEMARK"})
        EXPECT_EQ(names.count(name), 1u) << name;
}

TEST(ProgramArt, TheAudioTrackPicturesFitTheirPlacesAndEachStateLooksDifferent)
{
    struct Case {
        int number, width, height;
    };
    // The sizes are those of the places the track list and the inspector draw them into.
    const Case cases[] = {{5106, 9, 8},   {18114, 9, 8},  {18115, 9, 8},  {17016, 33, 14}, {17017, 33, 14},
                          {17018, 15, 16}, {17019, 15, 16}, {17020, 16, 16}, {17021, 16, 16}, {1091, 30, 14},
                          {1092, 30, 14}, {1093, 30, 14}, {1094, 30, 14}, {5110, 16, 11}, {5111, 16, 11},
                          {5112, 16, 11}, {5118, 16, 11}, {5119, 16, 11}, {5120, 16, 11}, {5126, 16, 11},
                          {5127, 16, 11}};
    const std::vector<artgen::ColourArt> all = artgen::audio_track_bitmaps();
    // Guards the indexing of cases[i] below, as the two lists are matched by position.
    ASSERT_EQ(all.size(), std::size(cases));
    std::set<std::string> files;
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(all[i].name);
        EXPECT_EQ(all[i].number, cases[i].number);
        EXPECT_EQ(all[i].width, cases[i].width);
        EXPECT_EQ(all[i].height, cases[i].height);
        expect_four_bit_file(all[i]);
        files.insert(artgen::bitmap_file_name(all[i]));
        // Comparing with the earlier pictures only takes each pair once: 210 comparisons for the
        // 21 pictures.
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(all[i].pixels, all[j].pixels) << all[j].name;
    }
    EXPECT_EQ(files.size(), all.size());
    // The matrix cells carry the channel number in white: their middle must be dark.
    for (const artgen::ColourArt& cell : all)
        if (cell.width == 16 && cell.height == 11) {
            SCOPED_TRACE(cell.name);
            // The number's area is taken as columns 3 to 12 and rows 2 to 7 of the 16 x 11 cell.
            // The cells are picked by their size, so any other picture of 16 x 11 added to the
            // list falls under this rule too.
            for (int x = 3; x < 13; ++x)
                for (int y = 2; y < 8; ++y)
                    for (const uint8_t light : {artgen::kWhite, artgen::kGrey, artgen::kYellow, artgen::kGreen, artgen::kCyan})
                        ASSERT_NE(cell.at(x, y), light) << x << "," << y;
        }
}

TEST(ProgramArt, PressedAndReleasedDifferAndEveryToolHasItsIcon)
{
    const artgen::ColourArt up = artgen::solo_button_bitmap(false), down = artgen::solo_button_bitmap(true);
    EXPECT_EQ(count_of(up, artgen::kYellow), 0) << "the lamp is out";
    // An exact count, so changing the lamp's size or using yellow elsewhere on the button breaks
    // it.
    EXPECT_EQ(count_of(down, artgen::kYellow), 9) << "and lit while solo is on";
    EXPECT_NE(artgen::inspector_button_bitmap(true).pixels, artgen::inspector_button_bitmap(false).pixels);
    EXPECT_NE(artgen::visible_switch_bitmap(true).pixels, artgen::visible_switch_bitmap(false).pixels);
    EXPECT_EQ(count_of(artgen::active_switch_bitmap(false), artgen::kGreen), 0) << "the active lamp is out";
    EXPECT_GT(count_of(artgen::active_switch_bitmap(true), artgen::kGreen), 0) << "and lit while active";
    const artgen::ColourArt tools = artgen::tool_icons_bitmap();
    ASSERT_EQ(tools.width, 8 * 16);
    ASSERT_EQ(tools.height, 16);
    // The tools lie side by side in one strip, so cell 3 covers columns 48 to 63. Counting per
    // cell catches a single empty tool that a count over the whole strip would miss.
    for (int cell = 0; cell < 8; ++cell) {
        int inked = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                inked += tools.at(cell * 16 + x, y) != artgen::kGrey ? 1 : 0;
        EXPECT_GT(inked, 12) << "tool " << cell;
    }
}

TEST(ProgramArt, EveryToolPopupPictureIsDrawnAndTheFeetAreMirrored)
{
    const std::vector<artgen::ColourArt> all = artgen::tool_popup_bitmaps();
    ASSERT_EQ(all.size(), 13u);
    for (const artgen::ColourArt& art : all) {
        SCOPED_TRACE(art.name);
        ASSERT_EQ(art.width, 16);
        ASSERT_EQ(art.height, 16);
        EXPECT_GT(16 * 16 - count_of(art, artgen::kGrey), 12);
    }
    const artgen::ColourArt& left = all[5];
    const artgen::ColourArt& right = all[6];
    // The feet are taken by position, so their numbers are asserted first; a reordered list then
    // fails here and not with a puzzling pixel mismatch.
    ASSERT_EQ(left.number, 1006);
    ASSERT_EQ(right.number, 1007);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(left.at(x, y), right.at(15 - x, y)) << x << "," << y;
    // Needed beside the mirror check: one left-right symmetric picture used twice would pass that
    // check.
    EXPECT_NE(left.pixels, right.pixels);
}

TEST(ProgramArt, TheScoreWindowsCornerButtons)
{
    const std::vector<artgen::ColourArt> all = artgen::score_bitmaps();
    struct Case {
        int number, width, height;
    };
    const Case cases[] = {{4015, 16, 15}, {4016, 16, 15}};
    ASSERT_EQ(all.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(cases[i].number);
        EXPECT_EQ(all[i].number, cases[i].number);
        EXPECT_EQ(all[i].width, cases[i].width);
        EXPECT_EQ(all[i].height, cases[i].height);
        EXPECT_GT(all[i].width * all[i].height - count_of(all[i], artgen::kGrey), 20);
    }
    EXPECT_NE(all[0].pixels, all[1].pixels);
}

}  // namespace

TEST(SurroundArt, TheViewsPicturesHaveTheirSizesAndTransparentHandleCorners)
{
    struct Case {
        int number, width, height;
    };
    const Case cases[] = {{18200, 322, 282}, {18203, 12, 12}, {18204, 72, 64}, {18202, 6, 6}};
    const std::vector<artgen::ColourArt> all = artgen::surround_bitmaps();
    ASSERT_EQ(all.size(), std::size(cases));
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(all[i].name);
        EXPECT_EQ(all[i].number, cases[i].number);
        EXPECT_EQ(all[i].width, cases[i].width);
        EXPECT_EQ(all[i].height, cases[i].height);
        expect_four_bit_file(all[i]);
    }
    // Entries 1 and 3 are the 12 x 12 and 6 x 6 pictures, whose centres are tested at (6, 6) and
    // (3, 3). Grey in the corner and another colour in the centre shows that the ground is left
    // around the handle and not inside it.
    for (const artgen::ColourArt* handle : {&all[1], &all[3]}) {
        EXPECT_EQ(handle->at(0, 0), artgen::kGrey) << "the corner is the transparent key";
        EXPECT_NE(handle->at(handle->width / 2, handle->height / 2), artgen::kGrey);
    }
    EXPECT_EQ(all[0].at(160, 100), artgen::kTeal) << "the pad's centre lines";
    EXPECT_EQ(all[0].at(60, 60), artgen::kNavy);
}
