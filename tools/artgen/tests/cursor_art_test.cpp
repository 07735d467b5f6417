/*
 * Checks the drawn cursors as pictures and as output. The picture tests look at numbers, hot
 * spots, clear margins, symmetry and a few chosen pixels, mostly measured from the hot spot so
 * that a figure may move as a whole. The output tests read the PNGs back through the platform's
 * decoder, search the generated hot spot header and try the file writer in a temporary directory.
 * The score note cursors come from their own list and have their own test at the end.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/res/dib.h"
#include "platform/res/png_dib.h"
#include "tools/artgen/cursor_art.h"
#include "tools/artgen/png_image.h"

namespace {

using artgen::CursorArt;
using artgen::Ink;
using artgen::kCursorSize;

// Every cursor artgen draws: the toolkit's and the program's.
std::vector<CursorArt> every_cursor()
{
    // The 3 toolkit cursors come first, then the program's 14. The score note cursors are not
    // among them, so tests that loop over this list do not cover those.
    std::vector<CursorArt> all = artgen::toolkit_cursors();
    for (const CursorArt& art : artgen::program_cursors())
        all.push_back(art);
    return all;
}

TEST(CursorArt, TheCursorsByNumberWithTheirHotSpotOnThePicture)
{
    const std::vector<CursorArt> toolkit = artgen::toolkit_cursors();
    ASSERT_EQ(toolkit.size(), 3u);
    EXPECT_EQ(toolkit[0].number, 5);
    EXPECT_EQ(toolkit[1].number, 8);
    EXPECT_EQ(toolkit[2].number, 9);
    // A toolkit cursor's resource is its number plus 1000, so number 5 is resource 1005.
    for (const CursorArt& art : toolkit)
        EXPECT_EQ(art.resource, art.number + 1000) << art.name;
    const std::vector<CursorArt> program = artgen::program_cursors();
    ASSERT_EQ(program.size(), 14u);
    EXPECT_EQ(program[0].resource, 114) << "the move cursor";
    // The program's list has fixed places: the move cursor at 0, the eight tools at 1 to 8 and the
    // pool window's five at 9 to 13. The offsets in the two loops below rest on that.
    const int tools[8] = {107, 102, 106, 110, 111, 112, 113, 115};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(program[size_t(i) + 1].resource, tools[i]) << "the editors' tool cursors in slot order";
    const int pool[5] = {103, 109, 119, 123, 17004};
    for (int i = 0; i < 5; ++i) {
        const CursorArt& art = program[size_t(i) + 9];
        EXPECT_EQ(art.resource, pool[i]) << "then the pool window's";
        EXPECT_EQ(art.at(art.hot_x, art.hot_y), Ink::Black) << art.name << ": the point is on the figure";
    }
    const std::vector<CursorArt> cursors = every_cursor();
    std::set<std::string> files;
    std::set<int> resources;
    for (const CursorArt& art : cursors) {
        SCOPED_TRACE(art.name);
        files.insert(artgen::image_file_name(art));
        resources.insert(art.resource);
        ASSERT_GE(art.hot_x, 0);
        ASSERT_GE(art.hot_y, 0);
        ASSERT_LT(art.hot_x, kCursorSize);
        ASSERT_LT(art.hot_y, kCursorSize);
        // Only Clear is ruled out here, not White, because the hand and the split cursors have a
        // white pixel at their hot spot.
        EXPECT_NE(art.at(art.hot_x, art.hot_y), Ink::Clear) << "the hot spot is on the figure";
        // The outline is whole: nothing touches the picture's edge.
        for (int i = 0; i < kCursorSize; ++i) {
            // Each pass tests four pixels, one on each side of the square, so the loop covers the
            // whole border.
            for (int edge : {0, kCursorSize - 1}) {
                EXPECT_EQ(art.at(i, edge), Ink::Clear);
                EXPECT_EQ(art.at(edge, i), Ink::Clear);
            }
        }
    }
    EXPECT_EQ(files.size(), cursors.size()) << "every cursor has its own file";
    EXPECT_EQ(resources.size(), cursors.size()) << "and its own resource";
}

TEST(CursorArt, EachToolCursorIsItsOwnPictureWithItsPointInBlackAndTheNudgesMirrored)
{
    const std::vector<CursorArt> tools = artgen::editor_cursors();
    for (size_t i = 0; i < tools.size(); ++i) {
        SCOPED_TRACE(tools[i].name);
        EXPECT_EQ(tools[i].at(tools[i].hot_x, tools[i].hot_y), Ink::Black) << "the point is on the figure, not its rim";
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(tools[i].pixels, tools[j].pixels) << tools[j].name;
    }
    // Places 5 and 6 of the tool list hold the two nudge cursors; a reordered list would make the
    // mirror check compare the wrong pair.
    const CursorArt& left = tools[5];
    const CursorArt& right = tools[6];
    EXPECT_EQ(left.hot_y, right.hot_y);
    // Mirroring sends column x to kCursorSize - 1 - x, so the two hot columns must add up to that.
    // If only the pixels were mirrored, one of the cursors would act beside its point.
    EXPECT_EQ(left.hot_x + right.hot_x, kCursorSize - 1);
    for (int y = 0; y < kCursorSize; ++y)
        for (int x = 0; x < kCursorSize; ++x)
            ASSERT_EQ(left.at(x, y), right.at(kCursorSize - 1 - x, y)) << x << "," << y;
}

TEST(CursorArt, TheMoveCursorPointsFourWaysAlike)
{
    const CursorArt move = artgen::move_cursor();
    const int cx = move.hot_x, cy = move.hot_y;
    int differ = 0, black = 0;
    for (int y = 0; y < kCursorSize; ++y) {
        for (int x = 0; x < kCursorSize; ++x) {
            const Ink ink = move.at(x, y);
            black += ink == Ink::Black;
            // A quarter turn about the hot spot, and a mirror, give the same picture.
            const int tx = cx - (y - cy), ty = cy + (x - cx), mx = 2 * cx - x;
            // The turn takes an offset (dx, dy) from the hot spot to (-dy, dx), so a pixel 4 to
            // the right is compared with the one 4 below. The hot spot need not be the exact
            // centre of the square, so a counterpart can fall outside it; the bounds are tested
            // before at() is called, and an inked pixel without a counterpart counts as a
            // difference.
            const bool turned_inside = tx >= 0 && ty >= 0 && tx < kCursorSize && ty < kCursorSize;
            const bool mirror_inside = mx >= 0 && mx < kCursorSize;
            if (ink != Ink::Clear && (!turned_inside || move.at(tx, ty) != ink || !mirror_inside || move.at(mx, y) != ink))
                ++differ;
        }
    }
    EXPECT_EQ(differ, 0);
    // An empty picture is perfectly symmetric, so the amount of black is checked as well.
    EXPECT_GT(black, 40);
    EXPECT_EQ(move.at(cx, cy), Ink::Black);
    // The shaft is one pixel between white rims; the head widens to seven pixels, and its tip
    // lies eleven out.
    EXPECT_EQ(move.at(cx + 4, cy), Ink::Black);
    EXPECT_EQ(move.at(cx + 4, cy - 1), Ink::White);
    EXPECT_EQ(move.at(cx + 4, cy - 2), Ink::Clear);
    // Eight pixels out, the head reaches 3 rows to either side of the shaft's row, 3 + 1 + 3 = 7
    // in all, and the rim follows in the fourth. One probe on one arm is enough, as the symmetry
    // check above carries it to the other arms.
    EXPECT_EQ(move.at(cx + 8, cy - 3), Ink::Black);
    EXPECT_EQ(move.at(cx + 8, cy + 4), Ink::White);
    EXPECT_EQ(move.at(cx + 11, cy), Ink::Black);
    EXPECT_EQ(move.at(cx + 12, cy), Ink::White);
    EXPECT_EQ(move.at(cx + 13, cy), Ink::Clear);
    EXPECT_EQ(move.at(cx + 5, cy + 5), Ink::Clear) << "nothing between the arms";
}

TEST(CursorArt, SplitCursorsAreSymmetricAboutTheirHotSpotAndOneIsTheOtherTurned)
{
    const CursorArt across = artgen::split_we_cursor();
    const CursorArt upright = artgen::split_ns_cursor();
    // The upright cursor is the other one with x and y exchanged, so its hot spot must be
    // exchanged in the same way.
    EXPECT_EQ(upright.hot_x, across.hot_y);
    EXPECT_EQ(upright.hot_y, across.hot_x);
    int mirrored = 0, turned = 0, black = 0;
    for (int y = 0; y < kCursorSize; ++y) {
        for (int x = 0; x < kCursorSize; ++x) {
            // Reflects about the hot spot and not about the middle of the square: column hot_x - 3
            // is paired with hot_x + 3.
            const int mx = 2 * across.hot_x - x, my = 2 * across.hot_y - y;
            const bool inside = mx >= 0 && my >= 0 && mx < kCursorSize && my < kCursorSize;
            const Ink ink = across.at(x, y);
            if (ink != Ink::Clear && (!inside || across.at(mx, y) != ink || across.at(x, my) != ink))
                ++mirrored;
            // Clear pixels are compared too, so the upright cursor may not have any ink that the
            // other lacks.
            turned += upright.at(y, x) != ink;
            black += ink == Ink::Black;
        }
    }
    EXPECT_EQ(mirrored, 0);
    EXPECT_EQ(turned, 0);
    EXPECT_GT(black, 0);
    // The bar is split at the hot spot and the arrows run along the middle row.
    EXPECT_EQ(across.at(across.hot_x, across.hot_y), Ink::White);
    // Samples the left half only, one column beside the split for the bar and eight out for the
    // arrow; the mirror check above has already tied the right half to it.
    EXPECT_EQ(across.at(across.hot_x - 1, across.hot_y - 6), Ink::Black);
    EXPECT_EQ(across.at(across.hot_x - 8, across.hot_y), Ink::Black);
    EXPECT_EQ(across.at(across.hot_x, across.hot_y - 10), Ink::Clear) << "nothing points up";
}

TEST(CursorArt, TheHandIsWhiteInsideABlackOutlineWithFingersApart)
{
    const CursorArt hand = artgen::hand_cursor();
    EXPECT_EQ(hand.at(hand.hot_x, hand.hot_y), Ink::White);
    int white = 0;
    for (int y = 0; y < kCursorSize; ++y) {
        for (int x = 0; x < kCursorSize; ++x) {
            if (hand.at(x, y) != Ink::White)
                continue;
            ++white;
            // White never meets the clear ground: the outline is closed.
            for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                // Looks at the four direct neighbours only, so the outline may step diagonally.
                // White on the square's edge fails as well, because its neighbour lies outside.
                const int nx = x + dx, ny = y + dy;
                const bool inside = nx >= 0 && ny >= 0 && nx < kCursorSize && ny < kCursorSize;
                EXPECT_TRUE(inside && hand.at(nx, ny) != Ink::Clear) << x << "," << y;
            }
        }
    }
    EXPECT_GT(white, 150);
    // Across the fingers, some rows above the palm: white runs split by black seams.
    int runs = 0;
    // Counts the places where white begins in the row 11 above the hot spot. Starting at x = 1
    // keeps the x - 1 read inside the picture, and no run is lost by it, since white in column 0
    // would already have failed the outline check.
    for (int x = 1, y = hand.hot_y - 11; x < kCursorSize; ++x)
        runs += hand.at(x, y) == Ink::White && hand.at(x - 1, y) != Ink::White;
    EXPECT_EQ(runs, 4) << "four fingers";
}

TEST(CursorArt, PngsReadBackAsThePicture)
{
    for (const CursorArt& art : every_cursor()) {
        SCOPED_TRACE(art.name);
        std::string error;
        // The error text is filled for the failure message only; an empty result is what marks the
        // failure.
        const std::vector<uint8_t> png = artgen::png_of(art, &error);
        ASSERT_FALSE(png.empty()) << error;
        EXPECT_EQ(artgen::png_of(art, &error), png) << "the same picture gives the same bytes";
        std::vector<uint8_t> dib;
        ASSERT_TRUE(plat::res::png_to_dib(png, true, &dib, &error)) << error;
        // The decoder's output is parsed from its first byte, without skipping a file header.
        const std::optional<plat::res::DibView> view = plat::res::parse_dib(dib);
        ASSERT_TRUE(view);
        ASSERT_EQ(view->width, kCursorSize);
        ASSERT_EQ(view->rows(), kCursorSize);
        ASSERT_EQ(view->bit_count, 32);
        int wrong = 0;
        for (int y = 0; y < kCursorSize; ++y) {
            // Stored rows run from the bottom unless the height is negative, so the picture's row
            // y is looked up in either layout.
            const int row = view->height < 0 ? y : kCursorSize - 1 - y;
            for (int x = 0; x < kCursorSize; ++x) {
                const uint8_t* p = view->pixels.data() + size_t(row) * view->stride + size_t(x) * 4;
                // A pixel is four bytes, blue, green, red and alpha. Alpha below 128 reads as
                // Clear whatever its colour, and a colour that is neither pure white nor pure
                // black becomes Ink(99), which equals none of the drawn inks and so counts as
                // wrong.
                const Ink read = p[3] < 128 ? Ink::Clear : p[0] == 255 && p[1] == 255 && p[2] == 255 ? Ink::White
                                 : p[0] == 0 && p[1] == 0 && p[2] == 0                              ? Ink::Black
                                                                                                    : Ink(99);
                wrong += read != art.at(x, y);
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(CursorArt, HotSpotHeaderNamesEveryCursor)
{
    const std::string header = artgen::hot_spot_header(every_cursor());
    const CursorArt hand = artgen::hand_cursor();
    // The line break is part of the searched text, so a value such as 150 would not pass for 15.
    EXPECT_NE(header.find("#define CURSOR_MOVE_HOT_X 15\n"), std::string::npos);
    EXPECT_NE(header.find("#define CURSOR_HAND_HOT_X " + std::to_string(hand.hot_x) + "\n"), std::string::npos);
    EXPECT_NE(header.find("#define CURSOR_HAND_HOT_Y " + std::to_string(hand.hot_y) + "\n"), std::string::npos);
    EXPECT_NE(header.find("#define CURSOR_SPLIT_NS_HOT_Y "), std::string::npos);
}

TEST(CursorArt, WritingAFileIsAllOrNothing)
{
    // The process number in the name keeps test runs going on at the same time apart, and removing
    // the directory first clears what an earlier process of the same number may have left.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("artgen-test-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    std::string error;
    const std::string file = (dir / "a.png").string();
    ASSERT_TRUE(artgen::write_file(file, {1, 2, 3}, &error)) << error;
    EXPECT_EQ(std::filesystem::file_size(file), 3u);
    // The directory "none" is never created, so opening a file in it has to fail.
    const std::string missing = (dir / "none" / "b.png").string();
    EXPECT_FALSE(artgen::write_file(missing, {1}, &error));
    EXPECT_EQ(error, "cannot be written");
    // Only a.png may be there, which also rules out a temporary file left by either write.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "nothing else left behind";
    std::filesystem::remove_all(dir);
}

}  // namespace

TEST(CursorArt, TheScoreNoteInputCursorsOneForEachNoteValue)
{
    const std::vector<CursorArt> all = artgen::score_note_cursors();
    ASSERT_EQ(all.size(), 40u);
    std::vector<int> numbers;
    // Two groups of 20 numbers, 203 to 223 and 303 to 323, each without index 5. From index 6 on,
    // a cursor's place in its group is therefore its index less 4: 215 stands at 11, and 313 at 20
    // + 9 = 29.
    for (int base : {200, 300})
        for (int index = 3; index <= 23; ++index)
            if (index != 5) numbers.push_back(base + index);
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(all[i].name);
        EXPECT_EQ(all[i].number, numbers[i]);
        EXPECT_EQ(all[i].resource, numbers[i]);
        EXPECT_EQ(all[i].at(all[i].hot_x, all[i].hot_y), Ink::Black) << "the point is on the figure";
        for (size_t j = 0; j < i; ++j) EXPECT_NE(all[i].pixels, all[j].pixels) << all[j].name;
    }
    // A triplet and a dotted value draw more than the straight value: the 3 and the dot.
    const auto inked = [](const CursorArt& art) {
        int n = 0;
        for (Ink ink : art.pixels) n += ink == Ink::Black;
        return n;
    };
    const CursorArt& quarterTriplet = all[11];  // index 15: the quarter rest's triplet
    ASSERT_EQ(quarterTriplet.number, 215);
    // Compares three neighbours in the list: 215 the triplet, 216 the straight value and 217 the
    // dotted one. Only black pixels are counted, so the white rim has no part in it.
    EXPECT_GT(inked(quarterTriplet), inked(all[12]));
    EXPECT_GT(inked(all[13]), inked(all[12]));
    // The eighth note has a flag that the quarter note has not.
    ASSERT_EQ(all[20 + 9].number, 313);
    ASSERT_EQ(all[20 + 12].number, 316);
    EXPECT_GT(inked(all[20 + 9]), inked(all[20 + 12]));
}
