// Feeds bytes as a tempo map (8-byte records: position, signature or tempo value, kind) and
// a list of seek positions through the bar and beat cursor. Signatures of any numerator and
// denominator, unsorted positions and seeks before the bar start are fine; a division by
// zero, a read past the map or a bar, beat or tick outside its bounds are not.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "shell/drawing/bar_beat_cursor.h"
#include "song/time/tempo_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const size_t records = std::min<size_t>(data[0] % 24, (size - 1) / 8);
    std::vector<TempoMapRecord> map(records + 1);
    for (size_t i = 0; i < records; ++i) {
        std::memcpy(&map[i], data + 1 + i * 8, 8);
        // below the end position and not a link or end record
        map[i].position = int32_t(uint32_t(map[i].position) & 0x7FFF0000u) | (i & 0x7FFF);
    }
    map[records] = {kMapEndPosition, {0, 0, 0}, 0};
    const uint8_t* seeks = data + 1 + records * 8;
    size_t left = size - 1 - records * 8;
    BarBeatCursor c;
    int32_t first = 0;
    if (left >= 4) {
        std::memcpy(&first, seeks, 4);
        first &= 0x7FFFFFFE;
        seeks += 4;
        left -= 4;
    }
    meter_start(&c, first, map.data());
    while (left >= 4) {
        int32_t tick;
        std::memcpy(&tick, seeks, 4);
        tick &= 0x7FFFFFFE;
        seeks += 4;
        left -= 4;
        meter_seek(&c, tick);
        if (c.ticks_per_bar <= 0 || c.numerator <= 0 || c.beat < 0 || c.tick < 0) std::abort();
        if (tick >= c.bar_start && (tick - c.bar_start >= c.ticks_per_bar || c.tick >= c.ticks_per_bar / c.numerator)) std::abort();
    }
    return 0;
}
