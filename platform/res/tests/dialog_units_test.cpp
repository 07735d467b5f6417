/*
 * Checks, from tables of worked examples, how a dialog's font gives its base units and how those
 * units turn dialog coordinates into pixels. A horizontal unit is a quarter of the base width and
 * a vertical one an eighth of the base height. The second test therefore runs on fixed base units
 * and needs no font lookup.
 */
#include <gtest/gtest.h>

#include "platform/res/dialog_template.h"

namespace res = plat::res;

TEST(DialogUnits, BaseUnitsComeFromTheFixedTable) {
    struct Case {
        const char* face;
        int points;
        res::BaseUnits units;
    };
    // Where no fixed entry applies, {6, 13} is scaled by points / 8: 6 points give 4.5 x 9.75, so
    // 5 x 10, and 1 point gives 0.75 x 1.625, so 1 x 2.
    const Case cases[] = {
        {"MS Sans Serif", 8, {6, 13}},
        {"ms sans serif", 8, {6, 13}},
        {"Helv", 8, {6, 13}},
        {"MS Shell Dlg", 8, {6, 13}},
        {"System", 8, {8, 16}},
        {"System", 12, {8, 16}},
        {"", 0, {8, 16}},         // no font of its own
        {"Helv", 0, {8, 16}},
        {"Helv", 10, {8, 16}},    // 7.5 x 16.25 rounded
        {"Arial", 8, {6, 13}},    // any other face scales the 8-point entry
        {"Small Fonts", 6, {5, 10}},
        {"Tiny", 1, {1, 2}},
    };
    for (const Case& k : cases)
        EXPECT_EQ(res::dialog_base_units(k.face, k.points), k.units) << k.face << " " << k.points;
}

TEST(DialogUnits, MapToPixelsRoundingHalvesAwayFromZero) {
    const res::BaseUnits helv{6, 13};
    struct Case {
        res::DialogRect units, pixels;
    };
    const Case cases[] = {
        {{0, 0, 4, 8}, {0, 0, 6, 13}},
        {{1, 1, 2, 3}, {2, 2, 3, 5}},          // 1.5 -> 2, 1.625 -> 2, 3, 4.875 -> 5
        {{3, 4, 5, 12}, {5, 7, 8, 20}},        // 4.5 -> 5, 6.5 -> 7, 7.5 -> 8, 19.5 -> 20
        {{-1, -1, -3, -4}, {-2, -2, -5, -7}},  // halves away from zero below 0 too
        {{220, 80, 300, 200}, {330, 130, 450, 325}},
    };
    for (const Case& k : cases) EXPECT_EQ(res::map_dialog_rect(k.units, helv), k.pixels);

    // Edges are mapped, not sizes: the height becomes 37 - 15 = 22, where 14 units mapped alone
    // would round from 22.75 to 23.
    res::DialogControl ctl;
    ctl.x = 7;
    ctl.y = 9;
    ctl.cx = 50;
    ctl.cy = 14;
    // left 10.5 -> 11, top 14.625 -> 15, right 57 * 1.5 = 85.5 -> 86, bottom 23 * 1.625 = 37.375 -> 37
    EXPECT_EQ(res::control_rect_pixels(ctl, helv), (res::DialogRect{11, 15, 86, 37}));
    EXPECT_EQ(res::dialog_x_to_pixels(10, {8, 16}), 20);
    EXPECT_EQ(res::dialog_y_to_pixels(10, {8, 16}), 20);
}
