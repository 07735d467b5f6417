#pragma once
// Packed device-independent bitmaps built by hand for the bitmap and colour space tests.

#include <cstdint>
#include <vector>
#include "platform/res/dib.h"

namespace dibtest {

// A packed DIB of 4, 8 or 24 bits, rows given top first and stored bottom-up, each padded
// with zero bytes to 4. colors holds the table as 0x00RRGGBB words; a row holds colour
// indices, or 0x00RRGGBB values at 24 bits. withImageSize false leaves the header's image
// size 0, as plain bitmaps may.
inline std::vector<uint8_t> packedDib(int bits, const std::vector<uint32_t>& colors,
                                      const std::vector<std::vector<uint32_t>>& rows, bool withImageSize = true)
{
    const int32_t width = int32_t(rows.front().size());
    const size_t stride = (size_t(width) * size_t(bits) + 31) / 32 * 4;
    std::vector<uint8_t> out;
    plat::res::write_dib_header(out, width, int32_t(rows.size()), uint16_t(bits), uint32_t(colors.size()),
                                withImageSize ? uint32_t(stride * rows.size()) : 0);
    for (uint32_t c : colors)
        out.insert(out.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0});
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        std::vector<uint8_t> row(stride, 0);
        for (size_t x = 0; x < it->size(); ++x) {
            const uint32_t v = (*it)[x];
            if (bits == 24) {
                row[3 * x] = uint8_t(v);
                row[3 * x + 1] = uint8_t(v >> 8);
                row[3 * x + 2] = uint8_t(v >> 16);
            } else if (bits == 8) {
                row[x] = uint8_t(v);
            } else {
                row[x / 2] |= uint8_t(x % 2 == 0 ? v << 4 : v);
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

} // namespace dibtest
