/*
 * Computes what the pool window shows and what a click in it means: column starts, pane
 * rectangles, row counts, selection, click codes and range marks. Rows are found by walking the
 * pool's own lists afresh, so no row index has to be kept in step with edits. Selection and
 * expansion live as flag bits in the entries themselves, while scroll position, row height and
 * time format live in the window record. The pane rectangles must be set before the column table
 * or the row counts are built, as both read the list's rectangle.
 */
#include "audio/windows/pool_window_model.h"

#include <algorithm>
#include <cstring>

#include "audio/pool/audio_pool.h"
#include "shell/devices/device_registry.h"

namespace {

// Column positions and row counts both pass through this clamp, so a stored height of 0 cannot
// become a zero divisor in pool_recount_rows.
int16_t clamp_row_height(int16_t h) { return std::clamp(h, kPoolMinRowHeight, kPoolMaxRowHeight); }

// The step is spread over the 11 heights above the minimum and the division drops the fraction:
// base 124 with step 76 gives 124 at height 14, 158 at 19 and 200 at 25.
int16_t scaled(int base, int step, int d) { return static_cast<int16_t>(base + step * d / 11); }

bool is_segment(const void* entry) { return is_audio_segment(entry) != 0; }

AudioFileRecord* file_of(void* entry)
{
    // Entries travel as untyped pointers, so the entry's kind decides which cast is valid. The
    // answer is null for a segment without a file.
    return is_segment(entry) ? static_cast<AudioSegment*>(entry)->file : static_cast<AudioFileRecord*>(entry);
}

AudioFileRecord* next_file(AudioFileRecord* f) { return static_cast<AudioFileRecord*>(next_visible_entry(f)); }
AudioSegment* next_segment(AudioSegment* s) { return static_cast<AudioSegment*>(next_visible_entry(s)); }

uint8_t& flags_of(void* entry) { return pool_entry(entry)->flags; }

template <typename F>
void for_each_row(const PoolWindowRecord* window, F&& visit)
{
    // The successor is read after the visit, so a visitor must leave the entry linked. A visitor
    // that answers false ends the whole walk, not just the current file's segments.
    for (AudioFileRecord* f = first_visible_file(pool_device_key(window)); f != nullptr; f = next_file(f)) {
        if (!visit(static_cast<void*>(f))) return;
        if ((f->flags & kFileListed) == 0) continue;
        for (AudioSegment* s = first_visible_segment(f); s != nullptr; s = next_segment(s))
            if (!visit(static_cast<void*>(s))) return;
    }
}

// Every visible file and visible segment, expanded or not.
template <typename F>
void for_each_entry(const PoolWindowRecord* window, F&& visit)
{
    for (AudioFileRecord* f = first_visible_file(pool_device_key(window)); f != nullptr; f = next_file(f)) {
        visit(static_cast<void*>(f));
        for (AudioSegment* s = first_visible_segment(f); s != nullptr; s = next_segment(s)) visit(static_cast<void*>(s));
    }
}

} // namespace

PoolColumnPositions pool_column_positions(int16_t row_height, bool japanese)
{
    const int d = clamp_row_height(row_height) - kPoolMinRowHeight;
    PoolColumnPositions p{};
    p.file[0] = 16;
    p.file[1] = scaled(124, 76, d);
    p.file[2] = scaled(184, 80, d);
    p.file[3] = scaled(228, 72, d);
    p.file[4] = scaled(314, 90, d);
    p.file[5] = scaled(350, 102, d);
    p.file[6] = scaled(440, 140, d);
    p.file[7] = scaled(540, 180, d);
    p.segment[0] = 2;
    p.segment[1] = 26;
    p.segment[2] = 36;
    // Segment columns 3 and 4 start at the same x, so column 3 has no width and a click there
    // resolves to column 4.
    p.segment[3] = p.segment[4] = scaled(100, 110, d);
    p.segment[5] = scaled(japanese ? 200 : 170, 170, d);
    p.segment[6] = scaled(japanese ? 300 : 240, 230, d);
    p.segment[7] = scaled(japanese ? 400 : 310, 290, d);
    p.segment[8] = scaled(japanese ? 440 : 350, 330, d);
    return p;
}

void build_pool_column_table(PoolWindowRecord* window, bool japanese)
{
    const PoolColumnPositions p = pool_column_positions(window->row_height, japanese);
    const ClassicRect& list = window->pane_rects[1];
    const int16_t right = static_cast<int16_t>(list.right - list.left);
    // The bit-depth column sits between the channels and the overview columns on screen.
    const int16_t file[kPoolColumnCount] = {0, p.file[0], p.file[1], p.file[2], p.file[4],
                                            p.file[5], p.file[6], p.file[7], p.file[3]};
    for (int i = 0; i < kPoolColumnCount; ++i) {
        // Slots 0 to 8 take the file starts and 10 to 18 the segment starts. Slots 9 and 19 hold
        // the right edge, so the lookup can read the slot after a kind's last start as its end.
        window->columns[i] = static_cast<int16_t>(kPoolListOffset + file[i]);
        window->columns[kPoolColumnCount + 1 + i] = static_cast<int16_t>(kPoolListOffset + p.segment[i]);
    }
    window->columns[kPoolColumnCount] = right;
    window->columns[2 * kPoolColumnCount + 1] = right;
}

int16_t pool_column_at(const PoolWindowRecord* window, bool segment, int16_t x)
{
    const int16_t* starts = window->columns + (segment ? kPoolColumnCount + 1 : 0);
    const int16_t right = starts[kPoolColumnCount];
    const bool detailed = (window->flags & kPoolDetailed) != 0;
    const int16_t count = detailed ? kPoolColumnCount : 5;
    for (int16_t i = 0; i < count; ++i) {
        int16_t next = starts[i + 1];
        // Without detailed columns a segment's start column reaches to the list's right edge.
        if (!detailed && segment && i == 4) next = right;
        // Both comparisons are strict. With file column 1 starting at 18, x 17 lies in column 0, x
        // 19 in column 1, and x 18 itself gives -1.
        if (starts[i] < x && x < next) return i;
    }
    return -1;
}

int16_t pool_time_format(const PoolWindowRecord* window)
{
    // Read as a signed number, the top two bits sort themselves: bit 14 alone gives 0x4000 or
    // more, bit 15 alone gives less than -0x4000, and neither or both fall through to 0.
    const auto f = static_cast<int16_t>(window->flags);
    if (f > 0x3FFF) return 1;
    if (f < -0x4000) return 2;
    return 0;
}

void pool_set_time_format(PoolWindowRecord* window, int16_t format)
{
    // Both bits are cleared first so that at most one is set afterwards; a format other than 1 or
    // 2 leaves samples.
    window->flags = static_cast<uint16_t>(window->flags & ~(kPoolTimeSmpte | kPoolTimeBars));
    if (format == 1) window->flags |= kPoolTimeSmpte;
    if (format == 2) window->flags |= kPoolTimeBars;
}

void pool_cycle_time_format(PoolWindowRecord* window)
{
    pool_set_time_format(window, static_cast<int16_t>((pool_time_format(window) + 1) % 3));
}

void pool_pane_rects(const ClassicRect& c, bool header, ClassicRect rects[kPoolPaneCount])
{
    const int16_t shift = header ? 28 : 0;
    rects[0] = ClassicRect{c.left, c.top, c.right, 17};
    // For a client of 0, 0, 400, 300 without a header the list is -1, 20, 382, 301 and the scroll
    // bar 382, 18, 399, 284, so the two meet at x 382. A header moves both tops down by 28 and
    // fills 18 to 46.
    rects[1] = ClassicRect{static_cast<int16_t>(c.left - 1), static_cast<int16_t>(20 + shift),
                           static_cast<int16_t>(c.right - 18), static_cast<int16_t>(c.bottom + 1)};
    rects[2] = rects[1];
    const int16_t bar_right = static_cast<int16_t>(c.right - 1);
    rects[3] = ClassicRect{static_cast<int16_t>(bar_right - 17), static_cast<int16_t>(18 + shift), bar_right,
                           static_cast<int16_t>(c.bottom - 16)};
    rects[4] = header ? ClassicRect{c.left, 18, c.right, 46} : ClassicRect{c.left, 18, c.right, 18};
}

void pool_recount_rows(PoolWindowRecord* window)
{
    const ClassicRect& list = window->pane_rects[1];
    const int16_t h = clamp_row_height(window->row_height);
    // Rounded up, so a partly shown last row counts: a list 281 pixels high with rows of 14 gives
    // 21.
    window->visible_rows = static_cast<int16_t>(std::max(0, (list.bottom - list.top + h - 1) / h));
    window->row_count = count_pool_rows(pool_device_key(window));
    // Needs the fresh row count from the line above. An empty pool brings the first row to 0
    // rather than -1.
    window->first_row = static_cast<int16_t>(std::clamp<int>(window->first_row, 0, std::max(0, window->row_count - 1)));
}

int16_t pool_device_key(const PoolWindowRecord* window)
{
    return window->device != nullptr ? window->device->key : int16_t{0};
}

void* pool_first_entry(const PoolWindowRecord* window) { return first_visible_file(pool_device_key(window)); }

void* pool_next_entry(const PoolWindowRecord* window, void* entry)
{
    if (entry == nullptr) return nullptr;
    (void)window;
    if (!is_segment(entry)) {
        auto* f = static_cast<AudioFileRecord*>(entry);
        // An expanded file without visible segments falls through to the next file, as a collapsed
        // one does.
        if ((f->flags & kFileListed) != 0) {
            if (AudioSegment* s = first_visible_segment(f); s != nullptr) return s;
        }
        return next_file(f);
    }
    auto* s = static_cast<AudioSegment*>(entry);
    if (AudioSegment* n = next_segment(s); n != nullptr) return n;
    return s->file != nullptr ? next_file(s->file) : nullptr;
}

void* pool_previous_entry(const PoolWindowRecord* window, void* entry)
{
    // The walk restarts at the top and remembers the row before. The first row gives null, and so
    // does an entry that is not listed, instead of the last row passed.
    void* previous = nullptr;
    bool found = false;
    for_each_row(window, [&](void* e) {
        if (e == entry) {
            found = true;
            return false;
        }
        previous = e;
        return true;
    });
    return found ? previous : nullptr;
}

void* pool_first_selected(const PoolWindowRecord* window)
{
    void* first = nullptr;
    for_each_row(window, [&](void* e) {
        // Only listed rows are searched, so a selected segment beneath a collapsed file is not
        // found here although pool_count_selected counts it.
        if ((flags_of(e) & kEntrySelected) == 0) return true;
        first = e;
        return false;
    });
    return first;
}

void* pool_last_selected(const PoolWindowRecord* window)
{
    void* last = nullptr;
    for_each_row(window, [&](void* e) {
        if ((flags_of(e) & kEntrySelected) != 0) last = e;
        return true;
    });
    return last;
}

int16_t pool_count_selected(const PoolWindowRecord* window, int16_t which)
{
    int16_t count = 0;
    for_each_entry(window, [&](void* e) {
        if ((flags_of(e) & kEntrySelected) == 0) return;
        const bool segment = is_segment(e);
        if (which == 0 || (which == 1 && !segment) || (which == 2 && segment)) ++count;
    });
    return count;
}

int16_t pool_select_all(PoolWindowRecord* window)
{
    int16_t count = 0;
    for_each_entry(window, [&](void* e) {
        flags_of(e) |= kEntrySelected;
        // Entries that were already selected count too, as do segments of collapsed files.
        ++count;
    });
    return count;
}

int16_t pool_deselect_all(PoolWindowRecord* window, void (*changed)(PoolWindowRecord* window, void* entry))
{
    const int16_t key = pool_device_key(window);
    int16_t segments = 0;
    auto clear = [&](void* e) {
        if ((flags_of(e) & kEntrySelected) == 0) return false;
        flags_of(e) = static_cast<uint8_t>(flags_of(e) & ~kEntrySelected);
        // The flag is already cleared at this point, so a callback that redraws the row sees it
        // unselected.
        if (changed != nullptr) changed(window, e);
        return true;
    };
    // Hidden entries too: an undo may bring them back.
    for (AudioFileRecord* f = get_audio_file_list(); f != nullptr; f = f->next) {
        // This list is not limited to one device, so files of other devices are passed over and
        // keep their selection.
        if (file_device_key(f) != key) continue;
        clear(f);
        for (AudioSegment* s = f->first_segment; s != nullptr; s = s->next)
            if (clear(s)) ++segments;
    }
    return segments;
}

int16_t pool_entry_row(const PoolWindowRecord* window, const void* entry)
{
    int16_t row = 0;
    bool found = false;
    for_each_row(window, [&](void* e) {
        if (e == entry) {
            found = true;
            return false;
        }
        ++row;
        return true;
    });
    return found ? row : int16_t{-1};
}

int16_t pool_row_to_show(const PoolWindowRecord* window, const void* entry)
{
    const int16_t r = pool_entry_row(window, entry);
    if (r < 0) return -1;
    if (r >= window->first_row && r < window->first_row + window->visible_rows) return -1;
    // Below the window the entry lands one row above the last, which may be cut off: row 30 with
    // 21 visible rows gives first row 11, showing 11 to 31. Above the window the entry becomes the
    // top row.
    const int shown = r >= window->first_row ? r - window->visible_rows + 2 : r;
    return static_cast<int16_t>(std::clamp(shown, 0, std::max(0, window->row_count - 1)));
}

void pool_expand_file(PoolWindowRecord* window, void* entry, bool all)
{
    AudioFileRecord* file = entry != nullptr ? file_of(entry) : nullptr;
    if (file == nullptr) return;
    if (!all) {
        file->flags ^= kFileListed;
        return;
    }
    // Read before the loop, because the loop changes the clicked file's own flag as well.
    const bool collapse = (file->flags & kFileListed) != 0;
    for (AudioFileRecord* f = first_visible_file(pool_device_key(window)); f != nullptr; f = next_file(f))
        f->flags = static_cast<uint8_t>(collapse ? f->flags & ~kFileListed : f->flags | kFileListed);
}

int16_t pool_click_code(const PoolWindowRecord* window, const void* entry, int16_t x, const PoolClickProbe& probe)
{
    if (entry == nullptr) return 2059;
    const bool segment = is_segment(entry);
    const int16_t column = pool_column_at(window, segment, x);
    const bool detailed = (window->flags & kPoolDetailed) != 0;
    auto dragged = [&] { return probe.drag_started != nullptr && probe.drag_started(); };
    auto double_click = [&] { return probe.double_click != nullptr && probe.double_click(); };
    if (!segment) {
        switch (column) {
        case 0: return 31457;
        case 1:
            // The modifier wins over the mouse questions, and a drag is asked about before a
            // double click. Each question is put only on the branches that need its answer.
            if (probe.ctrl_or_right) return 31452;
            if (dragged()) return 2068;
            return double_click() ? 31453 : 2057;
        case 2: return 31456;
        case 4: return 31487;
        case 5:
        case 6:
        case 7: return dragged() ? 2068 : 2057;
        default: return 2057;
        }
    }
    switch (column) {
    case 0: return 2126;
    case 2:
        if (dragged()) return 2068;
        if (double_click()) return 31458;
        return probe.mouse_held != nullptr && probe.mouse_held() ? 2068 : 2057;
    case 3:
    case 4: return detailed ? 31455 : 31481;
    case 5: return detailed ? 31454 : 31481;
    case 6:
    case 7: return detailed ? 2057 : 31481;
    case 8: return 31481;
    default: return 2057;
    }
}

void pool_display_name(const char* name, char* out)
{
    // The length is in bytes. A name of 24 is kept whole, while one of 25 becomes 21 with the
    // dots; the copy of 18 adds no terminator, the dots bring it.
    if (std::strlen(name) > 24) {
        std::memcpy(out, name, 18);
        std::strcpy(out + 18, "...");
        return;
    }
    std::strcpy(out, name);
}

void pool_format_text(const char* text, char* out)
{
    if (std::strlen(text) > 8) {
        std::memcpy(out, text, 6);
        std::strcpy(out + 6, "...");
        return;
    }
    std::strcpy(out, text);
}

int16_t pool_range_marks(const ClassicRect& cell, int16_t list_right, int32_t file_length, int32_t start,
                         int32_t end, PoolRangeMarks* marks)
{
    const ClassicRect bar{cell.left, static_cast<int16_t>(cell.top + 1), static_cast<int16_t>(list_right - 8),
                          static_cast<int16_t>(cell.bottom - 1)};
    // Besides the empty cases this keeps both divisions below from a zero divisor: the inner width
    // is at least 1 and the file length positive. The marks stay untouched on 0.
    if (bar.right - bar.left < 3 || file_length <= 0 || start >= end) return 0;
    const int32_t inner = bar.right - bar.left - 2;
    auto pixels = [&](int32_t frames) -> int32_t {
        // A whole-number ratio avoids multiplying a long frame position by the width, which could
        // overflow 32 bits. With 200 inner pixels, a file of 50 frames takes 4 pixels a frame and
        // one of 100000 takes 500 frames a pixel.
        if (file_length < inner) return frames * (inner / file_length);
        return frames / (file_length / inner);
    };
    marks->bar = bar;
    marks->start_x = static_cast<int16_t>(bar.left + pixels(start));
    // Measured back from the right edge, so a segment ending at the file's end meets the edge
    // exactly despite the rounded ratio. In a bar from 300 to 502, frames 25000 to 75000 of 100000
    // give marks at 350 and 452.
    marks->end_x = static_cast<int16_t>(bar.right - pixels(file_length - end));
    return 1;
}
