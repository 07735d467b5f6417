/*
 * Gathers helpers that turn file times into text, command ids into cursors, control codes into
 * bitmaps, and numbers into scaled values or peaks. The two time texts share one conversion to
 * local time, and set_pool_cursor loads a cursor on its first use and keeps it in a table for the
 * main thread. Control bitmaps are found through a code table that leads either to the audio
 * bitmaps or, by way of shared_bitmap, to the shell_bitmap hook.
 */
#include "audio/windows/audio_window_routines.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "audio/tracks/audio_options.h"
#include "platform/base/system.h"
#include "shell/drawing/bitmaps.h"
#include "shell/windows/pointer.h"

namespace {

constexpr int32_t kArrowCursor = 32512;
constexpr int16_t kSharedSlot = 1000;   // marks a shared-table entry in the code table

std::optional<plat::sys::SystemTime> local_file_time(uint32_t seconds)
{
    // The seconds are widened before the multiplication, since the product does not fit in 32
    // bits.
    const uint64_t utc = plat::sys::kUnixEpochFileTime + uint64_t{seconds} * plat::sys::kFileTimeUnitsPerSecond;
    const std::optional<uint64_t> local = plat::sys::file_time_to_local(utc);
    if (!local) return std::nullopt;
    return plat::sys::file_time_to_system_time(*local);
}

struct CursorSlot {
    int32_t number;
    plat::gfx::IconId cursor;
};
// The table must hold each number pool_cursor_number can return; set_pool_cursor leaves the cursor
// unchanged for a number it does not find.
CursorSlot cursors[12] = {{102, {}}, {103, {}}, {106, {}}, {109, {}}, {110, {}}, {112, {}},
                          {113, {}}, {114, {}}, {119, {}}, {123, {}}, {17004, {}}, {kArrowCursor, {}}};

// Audio control code -> audio bitmap index, or kSharedSlot + shared slot.
struct ControlBitmap {
    int16_t code;
    int16_t bitmap;
};
constexpr ControlBitmap kControlBitmaps[] = {
    {0, 10},  {1, 9},   {2, 12},  {3, 19},  {5, 28},  {6, 28},  {7, 11},  {8, 14},  {9, 15},  {10, 16},
    {11, 17}, {12, 18}, {13, 13}, {18, 3},  {19, 4},  {20, 5},  {21, 0},  {22, 1},  {23, 2},  {24, 6},
    {27, 7},  {28, 8},  {48, 25}, {50, 26}, {57, 23}, {59, 20}, {60, 21}, {61, 22}, {63, 24}, {64, 27},
    {30, kSharedSlot + 1}, {31, kSharedSlot + 1}, {32, kSharedSlot + 8}, {33, kSharedSlot + 8},
    {34, kSharedSlot + 3}, {35, kSharedSlot + 3}, {36, kSharedSlot + 7}, {37, kSharedSlot + 7},
    {62, kSharedSlot + 25},
};

}  // namespace

plat::gfx::GdiId (*shell_bitmap)(int16_t position) = [](int16_t) { return plat::gfx::GdiId{}; };

void file_time_text(uint32_t time, char* text)
{
    // The text stays empty when the time cannot be converted. The caller's buffer must hold 64
    // bytes.
    text[0] = 0;
    if (const std::optional<plat::sys::SystemTime> t = local_file_time(time))
        std::snprintf(text, 64, "%s", plat::sys::format_time(*t, plat::sys::TimeNoSeconds).c_str());
}

void file_date_text(uint32_t time, char* text)
{
    text[0] = 0;
    if (const std::optional<plat::sys::SystemTime> t = local_file_time(time))
        std::snprintf(text, 64, "%s", plat::sys::format_date(*t, plat::sys::DateStyle::Short).c_str());
}

int16_t track_mouse_step(int16_t point[2])
{
    // The point is left untouched once the button is up, so a drag loop keeps its last position.
    if (mouse_held() == 0) return 0;
    read_mouse_pos(point);
    return 1;
}

int32_t pool_cursor_number(int16_t id)
{
    switch (id) {
    case 102: case 103: case 109: case 110: case 112: case 113: case 114: case 119: case 123: case 17004: return id;
    case 106: case 18000: case 18001: return 106;
    default: return kArrowCursor;
    }
}

void set_pool_cursor(int16_t id)
{
    const int32_t number = pool_cursor_number(id);
    for (CursorSlot& slot : cursors) {
        if (slot.number != number) continue;
        if (!slot.cursor) slot.cursor = load_cursor(number);
        set_cursor(slot.cursor);
        return;
    }
}

plat::gfx::GdiId shared_bitmap(int16_t slot)
{
    // The first fourteen slots match their table positions; the few higher ones are redirected,
    // such as slot 25 to position 24.
    if (slot >= 0 && slot <= 13) return shell_bitmap(slot);
    switch (slot) {
    case 14: return shell_bitmap(1);
    case 21: return shell_bitmap(22);
    case 22: return shell_bitmap(10);
    case 25: return shell_bitmap(24);
    default: return plat::gfx::GdiId{};
    }
}

plat::gfx::GdiId audio_control_bitmap(int16_t code)
{
    for (const ControlBitmap& c : kControlBitmaps) {
        if (c.code != code) continue;
        // Code 62 holds 1025, which is shared slot 25; code 0 holds 10, which is an audio bitmap
        // index.
        return c.bitmap >= kSharedSlot ? shared_bitmap(int16_t(c.bitmap - kSharedSlot)) : audio_bitmap(c.bitmap);
    }
    return plat::gfx::GdiId{};
}

int32_t scale_by_ratio(int32_t a, int32_t b, int32_t c)
{
    if (c == 0) return 0;
    // Both divisions truncate: a = 3, b = 100, c = 10 gives 10 / 3 = 3 and then 100 / 3 = 33, not
    // 30. A zero a or a zero divisor yields 0.
    if (a < c) {
        const int32_t divisor = a != 0 ? c / a : 0;
        return divisor != 0 ? b / divisor : 0;
    }
    // The 64-bit products avoid overflow, and the ratio keeps three decimals: a = 7, b = 100, c =
    // 3 gives 2333 and then 233.
    return int32_t(int64_t{b} * (int64_t{a} * 1000 / c) / 1000);
}

uint8_t peak_byte(const uint8_t* block, size_t count)
{
    // An empty range has no largest element to dereference, so it must be answered before the
    // search.
    if (block == nullptr || count == 0) return 0;
    return *std::max_element(block, block + count);
}
