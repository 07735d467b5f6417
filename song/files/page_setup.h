#pragma once
// The page setup that songs store ("P200"): paper size and margins, in tenths of a
// millimetre (units 1) or hundredths of an inch (units 0). The printing service owns the one
// instance; the song files read and write it through the chunk owners.

#include <cstdint>

#pragma pack(push, 2)
struct PageSetup {
    int16_t paper_width;
    int16_t paper_height;
    int16_t margin_left;
    int16_t margin_right;
    int16_t margin_top;
    int16_t margin_bottom;
    int32_t units;     // 1: tenths of a millimetre; 0: hundredths of an inch
    int16_t reserved;  // kept as read
};
#pragma pack(pop)
static_assert(sizeof(PageSetup) == 18);
