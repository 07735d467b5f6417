/*
 * Draws the pool window and turns its events into command codes. pool_window_handler receives each
 * event; a click goes through the panes, whose handlers answer with a code, and run_command passes
 * that code to the record's command function. The state sits in a PoolWindowRecord hung on the
 * window's user pointer from the open event to the close event. layout fills its pane rectangles
 * and column table, which both drawing and hit testing read, so they have to be current before
 * either runs. Changes to the pool can be marked with a flag that the next tick turns into a
 * recount and redraw. The device record keeps the window's place, scroll row and row height from
 * one opening to the next.
 */
#include "audio/windows/pool_window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/tracks/arrangement_audio.h"
#include "audio/audio_data_layer.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/audio_links.h"
#include "audio/pool/audio_pool.h"
#include "audio/windows/audio_window_routines.h"
#include "audio/windows/pane_kit.h"
#include "audio/windows/pool_commands.h"
#include "audio/system/tick_conversion.h"
#include "audio/windows/waveform_drawing.h"
#include "services/memory.h"
#include "shell/commands/clipboards.h"
#include "shell/devices/device_registry.h"
#include "shell/dialogs/number_text.h"
#include "shell/dialogs/scrollers.h"
#include "shell/drawing/bitmaps.h"
#include "shell/drawing/control_frames.h"
#include "shell/drawing/drawing_context.h"
#include "shell/drawing/fonts.h"
#include "shell/windows/child_windows.h"
#include "shell/windows/keys.h"
#include "shell/windows/pointer.h"
#include "shell/windows/window_procs.h"
#include "song/model/arrangement_link.h"
#include "song/model/records.h"

PoolWindowLinks pool_window_links;
void reset_pool_window_links() { pool_window_links = PoolWindowLinks{}; }

namespace {

constexpr int16_t kPoolStyle = 0xAF;
constexpr int16_t kArrowCursorId = 32512;   // the default cursor's id
constexpr int16_t kKeyReturn = 13;
constexpr int16_t kKeyEscape = 9101;
constexpr int16_t kKeyBack = 9102;
constexpr int16_t kKeyDownArrow = 9105;
constexpr int16_t kKeyLeftArrow = 9107;
constexpr int16_t kKeyRightArrow = 9109;
constexpr int16_t kKeyUpArrow = 9111;
constexpr int16_t kCellAlignment = 8;   // left, vertically centred

// The key handed from open_pool_window to the open event.
int16_t opening_key = 0;
// Where the list click being decoded started (x high, y low), for its drag test.
int32_t click_start = 0;

// Null when the pane's window is not a pool window or has no record, so the pane functions test
// the result before use.
PoolWindowRecord* record_of(Pane* pane) { return pool_record(pane->window); }

// Where the button went down: a busy program may handle the press after the mouse has moved on,
// and the row, the column and the drag's start are those under the press.
ClassicPoint press_point() { return ClassicPoint{click_x, click_y}; }

// Chooses both the list font and the column positions. The column table and the header have to be
// built with the same answer, or captions and cells would drift apart.
bool japanese() { return pool_window_links.japanese(); }

bool is_listed_segment(const void* entry) { return is_audio_segment(entry) != 0; }

// Answers for the pane as a whole, element -1, and refuses other elements. The rectangle comes
// from pane_rects, so that array must be filled before a pane asks; a rectangle without height
// counts as absent and gives 0.
int16_t pane_rect_of(Pane* pane, int16_t element, ClassicRect* rect)
{
    PoolWindowRecord* w = record_of(pane);
    if (w == nullptr || element != -1) return 0;
    *rect = w->pane_rects[pane->index];
    return rect->bottom > rect->top ? 1 : 0;
}

// ---- Scroll bar and zoom

Scroller* list_scroller(const PoolWindowRecord* w)
{
    // Pane 3 is the one whose handler is scroll_pane_handler. Its data may still be missing, so a
    // null result is normal and the callers test for it.
    Pane* bar = find_pane(w->panes, 3);
    auto* s = bar != nullptr ? static_cast<PaneScroller*>(bar->data) : nullptr;
    return s != nullptr ? s->scroller : nullptr;
}

PoolWindowRecord* owner_record(Scroller* scroller) { return pool_record(scroller->owner); }

// Copies the list state into the scroller, one unit per row. It has to follow a change of the row
// count, first row, visible rows or row height, otherwise the bar works with old limits.
void set_scroll_range(PoolWindowRecord* w)
{
    Scroller* s = list_scroller(w);
    if (s == nullptr) return;
    const int16_t v = w->visible_rows;
    s->minimum = 0;
    // The last row is the limit, so it can be scrolled up to the top of the list. An empty list
    // gives 0, not -1.
    s->maximum = std::max(0, w->row_count - 1);
    s->line_step = 1;
    // A page is three quarters of the visible rows, so some rows stay in view for orientation: 10
    // visible rows give 10 - 2 = 8. The lower limit of 1 keeps paging alive when no row fits.
    s->page_step = std::max(1, v - v / 4);
    s->position = w->first_row;
    s->zoom = w->row_height;
    set_scroller_proportion(s, v);
}

// Called by the scroller after its position changed. It moves first_row there and returns how many
// pixels the content moved, 0 when the row stayed the same.
int32_t list_scrolled(Scroller* scroller)
{
    PoolWindowRecord* w = owner_record(scroller);
    if (w == nullptr) return 0;
    const int16_t old_row = w->first_row;
    const auto new_row = static_cast<int16_t>(std::clamp<int32_t>(scroller->position, 0, std::max(0, w->row_count - 1)));
    if (new_row == old_row) return 0;
    w->first_row = new_row;
    // Writes the clamped row back as the scroller's position, so the bar and the list agree even
    // if the position was out of range.
    set_scroll_range(w);
    // Positive when the content moves down. Going from row 4 to row 6 with a row height of 16
    // gives (4 - 6) * 16 = -32, a move upwards.
    const int32_t pixels = (old_row - new_row) * w->row_height;
    ChildWindow* window = scroller->owner;
    if (window != nullptr && window->window) {
        scroll_window_area(window->window, w->pane_rects[1], 0, static_cast<int16_t>(pixels));
        draw_pool_list(w);
    }
    return pixels;
}

// Adds the change to the row height within the zoom limits. At a limit the height stays equal and
// nothing is rebuilt or redrawn.
void zoom_changed(void* user, int32_t change)
{
    auto* w = static_cast<PoolWindowRecord*>(user);
    const auto height = static_cast<int16_t>(std::clamp<int32_t>(w->row_height + change, kPoolMinRowHeight, kPoolMaxRowHeight));
    if (height == w->row_height) return;
    w->row_height = height;
    // The column table is built from the row height, and the scroll range uses the recounted rows,
    // so these steps follow the new height in this order and the drawing comes last.
    build_pool_column_table(w, japanese());
    pool_recount_rows(w);
    set_scroll_range(w);
    draw_pool_list(w);
}

// Needs the scroller to exist, which is why opening calls it after create_panes. The scroller
// keeps a bare pointer to the record for zooming, so the panes must be destroyed before the record
// is freed, as close_event does.
void configure_scroller(PoolWindowRecord* w)
{
    Scroller* s = list_scroller(w);
    if (s == nullptr) return;
    s->flags = static_cast<int16_t>(s->flags | kScrollerZoom);
    s->scrolled = list_scrolled;
    s->zoom_user_data = w;
    s->zoom_minimum = kPoolMinRowHeight;
    s->zoom_maximum = kPoolMaxRowHeight;
    s->zoom_callback = zoom_changed;
    set_scroll_range(w);
}

// ---- Layout

void layout(ChildWindow* window, PoolWindowRecord* w)
{
    // Segment column 8 holds the range bar in the detailed view. The redraw area starts 8 pixels
    // left of it, or near the right edge when the window is narrower: with the column at 500, a
    // width of 800 gives 492 and a width of 400 gives 400 - 18 - 8 = 374.
    const int16_t s8 = pool_column_positions(w->row_height, japanese()).segment[8];
    const int16_t width = window->width;
    const int16_t height = window->height;
    // The range bars are repainted when the width changes.
    window->widthRedrawArea[0] = static_cast<int16_t>((width < s8 ? width - 18 : s8) - 8);
    window->widthRedrawArea[1] = 18;
    window->widthRedrawArea[2] = static_cast<int16_t>(width + 2);
    window->widthRedrawArea[3] = static_cast<int16_t>(height + 2);
    const ClassicRect client{0, 0, width, height};
    // The rectangles come first because pane_rect_of answers from them when the panes are told to
    // lay themselves out. The scroll range comes last, after the rows have been counted.
    pool_pane_rects(client, (w->flags & kPoolHeader) != 0, w->pane_rects);
    build_pool_column_table(w, japanese());
    pool_recount_rows(w);
    send_pane_code(w->panes, kPaneLayout);
    set_scroll_range(w);
}

// ---- Drawing

void select_list_font(const PoolWindowRecord* w)
{
    // The font takes the row height as its size, so zooming scales the text with the rows. The
    // drawing functions that call this select the default font again when they finish.
    FontRecord font{japanese() ? kFontDialog : kFontArial, w->row_height, 0};
    set_font_style(0);
    select_font(&font);
}

void draw_control_bitmap(int16_t code, int16_t x, int16_t y)
{
    // An id of 0 means there is no bitmap for the code, and the cell stays empty.
    const plat::gfx::GdiId bitmap = audio_links.audio_control_bitmap(code);
    if (bitmap.v != 0) draw_bitmap(bitmap, x, y);
}

void cell_text(const ClassicRect& cell, const char* text) { draw_text_aligned(cell, text, kCellAlignment); }

// Column starts are relative to the list's left edge. The right edge is the next column's start,
// so the table needs one entry more than it has columns. If the next start is smaller, the cell
// gets zero width and not a negative one: starts of 200 and 0 give a cell from 200 to 200.
ClassicRect cell_rect(const PoolWindowRecord* w, const ClassicRect& row, const int16_t* starts, int column)
{
    const int16_t left = w->pane_rects[1].left;
    return ClassicRect{static_cast<int16_t>(left + starts[column]), row.top,
                       static_cast<int16_t>(left + std::max(starts[column], starts[column + 1])), row.bottom};
}

// The device's format record of a file open in the engine.
bool file_format(AudioFileRecord* f, AudioFileFormat* format)
{
    // A file that is not open, or whose device is not found, yields no format; draw_file_cells
    // then estimates the size from the pool record and leaves the bit depth blank.
    if ((f->flags & kFileOpen) == 0) return false;
    DeviceRecord* device = find_device(file_device_key(f));
    if (device == nullptr) return false;
    char path[261] = {};
    get_audio_file_path(f, path);
    DevicePath at{device, path};
    *format = AudioFileFormat{};
    return read_audio_file_format(&at, format) != 0;
}

void draw_file_cells(const PoolWindowRecord* w, AudioFileRecord* f, const ClassicRect& row)
{
    AudioFileFormat format{};
    // The format is read just for the detailed view, because columns 5 and 8 alone use it. That
    // spares the compact view a read for each file row it draws.
    const bool has_format = (w->flags & kPoolDetailed) != 0 && file_format(f, &format);
    const int16_t* starts = w->columns;
    const int16_t right = w->pane_rects[1].right;
    const int columns = (w->flags & kPoolDetailed) != 0 ? kPoolColumnCount : 5;
    for (int c = 0; c < columns; ++c) {
        const ClassicRect cell = cell_rect(w, row, starts, c);
        // A cell that starts at or beyond the right edge of the list is skipped, which also saves
        // fetching its text.
        if (cell.left >= right) continue;
        char text[260] = {};
        switch (c) {
        case 0: draw_control_bitmap((f->flags & kFileListed) != 0 ? 1 : 0, cell.left, cell.top); break;
        case 1: {
            char name[kFileNameChars + 8];
            get_audio_file_name(f, name);
            pool_display_name(name, text);
            cell_text(cell, text);
            break;
        }
        case 2: {
            char format[256] = {};
            if ((f->flags & kFileOpen) != 0 && pool_window_links.file_format_text(f, format) != 0)
                pool_format_text(format, text);
            else
                std::snprintf(text, sizeof text, "%s", get_audio_text(kTextNoFormat));
            cell_text(cell, text);
            break;
        }
        case 3: draw_control_bitmap((f->flags2 & kFileStereo) != 0 ? 13 : 2, cell.left, cell.top); break;
        case 4: {
            // The stale flag counts only when an overview exists: no overview gives 12, a stale
            // one 11, a current one 10.
            const int16_t code = (f->flags & kFileOverview) == 0 ? 12 : (f->flags2 & kFileOverviewStale) != 0 ? 11 : 10;
            draw_control_bitmap(code, cell.left, cell.top);
            break;
        }
        case 5: {
            // With a format the size is the sample data plus its offset in the file: 44100 frames,
            // 2 channels, 3 bytes and an offset of 44 give 264644. Without one it is estimated at
            // 2 bytes per sample and no offset, so the same stereo length gives 176400.
            const int32_t bytes = has_format ? format.length * format.channels * format.bytes_per_sample + format.data_offset
                                             : f->length * ((f->flags2 & kFileStereo) != 0 ? 4 : 2);
            kilobytes_text(bytes, text);
            cell_text(cell, text);
            break;
        }
        case 6:
            pool_window_links.file_date_text(f->modified, text);
            cell_text(cell, text);
            break;
        case 7:
            pool_window_links.file_time_text(f->modified, text);
            cell_text(cell, text);
            break;
        case 8:
            // Sizes outside 1 to 3 bytes leave the cell blank; 3 bytes are shown as 24 followed by
            // the unit text.
            if (has_format && format.bytes_per_sample >= 1 && format.bytes_per_sample <= 3) {
                std::snprintf(text, sizeof text, "%d %s", 8 * format.bytes_per_sample, get_audio_text(kTextBitDepth));
                cell_text(cell, text);
            }
            break;
        default: break;
        }
    }
}

// Paints in layers: waveform and outline first, then the fills over the parts outside the segment,
// then the start and end lines, so that neither fill covers a line. Nothing is drawn when the
// segment has no file or pool_range_marks gives 0.
void draw_range_bar(const PoolWindowRecord* w, AudioSegment* s, const ClassicRect& cell)
{
    const AudioFileRecord* f = s->file;
    PoolRangeMarks m{};
    if (f == nullptr || pool_range_marks(cell, w->pane_rects[1].right, f->length, s->start, s->end, &m) == 0) return;
    const bool selected = (s->flags & kEntrySelected) != 0;
    if ((w->flags & kPoolWaveformFrames) != 0) {
        const int16_t pen = selected ? int16_t{19} : kPenBlack;
        select_pen(pen);
        // The waveform needs both an existing overview and an open file; otherwise the outline
        // stands alone.
        if ((f->flags & kFileOverview) != 0 && (f->flags & kFileOpen) != 0) draw_entry_overview(s->file, m.bar, pen);
        draw_rect_outline(m.bar);
    }
    select_pen(16);
    select_brush(258);
    // The fills are skipped where the segment reaches the bar's edge, so a segment covering the
    // whole file has none.
    if (m.start_x > m.bar.left)
        fill_rect(ClassicRect{m.bar.left, m.bar.top, m.start_x, m.bar.bottom});
    if (m.end_x < m.bar.right)
        fill_rect(ClassicRect{m.end_x, m.bar.top, m.bar.right, m.bar.bottom});
    select_pen(kPenBlack);
    draw_vline(m.start_x, static_cast<int16_t>(m.bar.top + 1), static_cast<int16_t>(m.bar.bottom - 1));
    draw_vline(m.end_x, static_cast<int16_t>(m.bar.top + 1), static_cast<int16_t>(m.bar.bottom - 1));
}

void draw_segment_cells(const PoolWindowRecord* w, AudioSegment* s, const ClassicRect& row)
{
    // The table holds the file columns first, with their closing entry, and the segment columns
    // behind them. This offset has to match the way build_pool_column_table lays them out.
    const int16_t* starts = w->columns + kPoolColumnCount + 1;
    const int16_t right = w->pane_rects[1].right;
    const bool detailed = (w->flags & kPoolDetailed) != 0;
    // -1 marks the compact view, where column 4 carries the range bar and no times are shown.
    // Otherwise 2 shows bar positions, 1 times by the sample rate, and other values plain frame
    // numbers.
    const int16_t k = detailed ? pool_time_format(w) : int16_t{-1};
    const int columns = detailed ? kPoolColumnCount : 5;
    // A missing rate is taken as 44100, so the time conversion does not get a zero rate. Column 7
    // shows the same substitute.
    const int32_t rate = s->rate != 0 ? s->rate : 44100;
    for (int c = 0; c < columns; ++c) {
        ClassicRect cell = cell_rect(w, row, starts, c);
        if (cell.left >= right) continue;
        char text[64] = {};
        switch (c) {
        case 0:
            draw_control_bitmap(7, cell.left, cell.top);
            // The count is drawn 15 pixels in, to the right of the bitmap; an unused segment shows
            // the bitmap without a number.
            if (s->use_count != 0) {
                std::snprintf(text, sizeof text, "%d", s->use_count);
                cell_text(ClassicRect{static_cast<int16_t>(cell.left + 15), cell.top, right, cell.bottom}, text);
            }
            break;
        case 2:
            std::snprintf(text, sizeof text, "%.*s", kSegmentNameChars, s->name);
            // When the following column does not start further right, the name has no width of its
            // own and may run to the edge of the list.
            cell_text(ClassicRect{cell.left, cell.top, starts[c + 1] > starts[c] ? cell.right : right, cell.bottom}, text);
            break;
        case 4:
        case 5:
        case 6: {
            if (k == -1) {
                if (c == 4) draw_range_bar(w, s, ClassicRect{cell.left, cell.top, right, cell.bottom});
                break;
            }
            // The end is exclusive: a segment from 1000 to 5000 has a length of 4000.
            const int32_t value = c == 4 ? s->start : c == 5 ? s->end : s->end - s->start;
            if (k == 2) {
                // In bar format the columns show the place in the arrangement, not the range in
                // the file. A segment in use takes its first event: position 7680 and length 1920
                // give 7680, 9600 and 1920. An unused one is measured as if placed at 0.
                EventNode* first = s->use_count != 0 ? first_event_of_segment(s) : nullptr;
                const int32_t length = first != nullptr ? audio_event_length(first) : segment_length_at(s, 0);
                const int32_t at = first != nullptr ? first->position : 0;
                format_bar_position(c == 4 ? at : c == 5 ? at + length : length, text);
                // The length was formatted like a position, so its text is converted to length
                // form in place.
                if (c == 6) bar_text_to_length_text(text);
                cell_text(cell, text);
            } else if (k == 1) {
                format_sample_length(value, text, rate);
                cell_text(cell, text);
            } else {
                std::snprintf(text, sizeof text, "%d", value);
                cell_text(ClassicRect{cell.left, cell.top, static_cast<int16_t>(cell.left + 66), cell.bottom}, text);
            }
            break;
        }
        case 7:
            std::snprintf(text, sizeof text, "%d", rate);
            cell_text(cell, text);
            break;
        // Reached in the detailed view alone, since the compact view stops after column 4 and has
        // drawn its bar there.
        case 8: draw_range_bar(w, s, ClassicRect{cell.left, cell.top, right, cell.bottom}); break;
        default: break;
        }
    }
}

// An entry is either a segment or a file. The selection flag is read through their common part,
// and the type is tested before casting. The background goes first because the cells are drawn on
// top of it.
void draw_row(const PoolWindowRecord* w, void* entry, const ClassicRect& row)
{
    const bool selected = (pool_entry(entry)->flags & kEntrySelected) != 0;
    fill_rect_selectable(row, selected);
    set_list_text_colors(selected);
    if (is_listed_segment(entry))
        draw_segment_cells(w, static_cast<AudioSegment*>(entry), row);
    else
        draw_file_cells(w, static_cast<AudioFileRecord*>(entry), row);
}

// Draws the rows in view, or just one entry when it is given. The walk starts at the pool's first
// entry even then, because a row's place on screen follows from its number in the list.
void draw_rows(PoolWindowRecord* w, const void* only)
{
    const ClassicRect& list = w->pane_rects[1];
    select_list_font(w);
    int16_t row = 0;
    // Two rows beyond the visible count cover rows that are partly in view: first row 5 with 10
    // visible draws rows 5 to 16. They can reach below the list, which is why draw_pool_list sets
    // a clip.
    const int16_t last = static_cast<int16_t>(w->first_row + w->visible_rows + 2);
    for (void* e = pool_first_entry(w); e != nullptr && row < last; e = pool_next_entry(w, e), ++row) {
        if (row < w->first_row) continue;
        if (only != nullptr && e != only) continue;
        const int16_t top = static_cast<int16_t>(list.top + (row - w->first_row) * w->row_height);
        // Rows start 3 pixels in, which leaves the two vertical lines drawn by
        // draw_list_background uncovered.
        draw_row(w, e, ClassicRect{static_cast<int16_t>(list.left + 3), top, list.right,
                                   static_cast<int16_t>(top + w->row_height)});
    }
    select_default_font();
}

// The element numbers are those of pool_toolbar_rect, so each button is painted where
// pool_toolbar_code looks for the click. The two toggles take their pressed look from the window's
// flags.
void draw_toolbar(PoolWindowRecord* w)
{
    const ClassicRect& r = w->pane_rects[0];
    fill_rect_face_plain(r);
    select_pen(kPenBlack);
    if ((w->flags & kPoolHeader) == 0) {
        draw_hline(r.left, static_cast<int16_t>(r.bottom - 1), r.right);
        draw_hline(r.left, r.bottom, r.right);
    }
    const struct {
        int16_t element;
        int16_t text;
    } strips[] = {{1, 20618}, {4, 20719}, {5, 20627}};
    for (const auto& strip : strips)
        draw_control_frame(pool_toolbar_rect(w, strip.element), get_audio_text(strip.text), 1, 0);
    const struct {
        int16_t element;
        int16_t control;
        uint16_t flag;
    } toggles[] = {{3, 5, kPoolDetailed}, {6, 10, kPoolWaveformFrames}};
    for (const auto& t : toggles)
        audio_links.draw_editor_bitmap_button(audio_links.audio_control_bitmap(t.control), pool_toolbar_rect(w, t.element),
                                              (w->flags & t.flag) != 0);
}

// Two lines of captions, files above the middle and segments below. They use the same column
// positions as the list, plus small offsets, so they follow the zoom. File columns that the
// compact view leaves out get no caption there.
void draw_header(PoolWindowRecord* w)
{
    if ((w->flags & kPoolHeader) == 0) return;
    const ClassicRect& r = w->pane_rects[4];
    fill_rect_face_plain(r);
    select_pen(kPenBlack);
    draw_hline(r.left, static_cast<int16_t>(r.bottom - 1), r.right);
    draw_hline(r.left, r.bottom, r.right);
    const int16_t middle = static_cast<int16_t>((r.top + r.bottom) / 2);
    draw_etched_frame(ClassicRect{r.left, r.top, r.right, static_cast<int16_t>(r.top + 1)});
    draw_etched_frame(ClassicRect{static_cast<int16_t>(r.left + 8), middle, static_cast<int16_t>(r.right - 8),
                                  static_cast<int16_t>(middle + 1)});
    select_list_font(w);
    set_button_text_colors(true);
    const PoolColumnPositions p = pool_column_positions(w->row_height, japanese());
    auto caption = [&](int16_t text, int16_t x, int16_t y) {
        draw_string(get_audio_text(text), static_cast<int16_t>(r.left + x), y);
    };
    const int16_t first = static_cast<int16_t>(middle - 4);
    const int16_t second = static_cast<int16_t>(r.bottom - 4);
    caption(20557, p.file[0], first);
    caption(20560, p.file[1], first);
    caption(20558, static_cast<int16_t>(p.file[2] - 2), first);
    caption(20559, p.file[4], first);
    if ((w->flags & kPoolDetailed) != 0) {
        caption(20561, p.file[5], first);
        caption(20562, p.file[6], first);
        caption(20563, p.file[7], first);
        caption(21045, p.file[3], first);
    }
    caption(20565, p.segment[0], second);
    caption(20566, p.segment[2], second);
    caption(20567, static_cast<int16_t>(p.segment[4] + 30), second);
    caption(20568, static_cast<int16_t>(p.segment[5] + 42), second);
    caption(20561, static_cast<int16_t>(p.segment[6] + 24), second);
    caption(20569, p.segment[7], second);
    caption(20570, static_cast<int16_t>(p.segment[8] + 40), second);
    select_default_font();
}

void draw_list_background(PoolWindowRecord* w)
{
    const ClassicRect& list = w->pane_rects[1];
    fill_rect_window(list);
    select_pen(kPenBlack);
    draw_vline(static_cast<int16_t>(list.left + 1), list.top, list.bottom);
    draw_vline(static_cast<int16_t>(list.left + 2), list.top, list.bottom);
}

// ---- Panes

int16_t toolbar_pane(Pane* pane, int16_t code)
{
    // The result has two meanings: for a click it is the command code to run, 0 beside the
    // buttons; for other pane codes it is a plain 1.
    PoolWindowRecord* w = record_of(pane);
    if (w == nullptr || code != kPaneClick) return 1;
    return pool_toolbar_code(w, press_point());
}

// The entry of the row under a list y, or null.
void* entry_at(PoolWindowRecord* w, int16_t y)
{
    // Starts above the list by the rows scrolled off, then adds one row per entry. With the list
    // top at 40, height 16 and first row 2, the bottoms are 24, 40 and 56, so y 45 finds the third
    // entry. A y equal to a bottom belongs to the next row.
    int16_t bottom = static_cast<int16_t>(w->pane_rects[1].top - w->row_height * w->first_row);
    for (void* e = pool_first_entry(w); e != nullptr; e = pool_next_entry(w, e)) {
        bottom = static_cast<int16_t>(bottom + w->row_height);
        if (y < bottom) return e;
    }
    return nullptr;
}

int16_t list_pane(Pane* pane, int16_t code)
{
    PoolWindowRecord* w = record_of(pane);
    if (w == nullptr || code != kPaneClick) return 1;
    const int16_t x = press_point().x;
    const int16_t y = press_point().y;
    void* entry = entry_at(w, y);
    // A click below the last row has a command code of its own and leaves current_entry as it was.
    if (entry == nullptr) return 2059;
    // Stored before the code is returned, so the command run for this click finds its row in the
    // record.
    w->current_entry = entry;
    const int16_t mods = poll_modifier_keys();
    // The casts through uint16_t keep a negative y from spreading its sign bits into x. x 3 and y
    // 5 give 0x00030005.
    click_start = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(x)) << 16 | static_cast<uint16_t>(y));
    const bool ctrl_or_right = (mods & kModCtrl) != 0 || (read_buttons(0) & 2) != 0;
    // The tests are passed as functions, so pool_click_code decides which of them run. They
    // capture nothing, which is why the drag test reads its start from click_start.
    PoolClickProbe probe{ctrl_or_right, [] { return check_double_click() == 2; },
                         [] { return drag_started(click_start) != 0; }, [] { return poll_step(0) != 0; }};
    return pool_click_code(w, entry, static_cast<int16_t>(x - w->pane_rects[1].left), probe);
}

int16_t header_pane(Pane*, int16_t) { return 1; }

} // namespace

// Paints to the current drawing target, so the caller has to select the window first, as the paint
// event does.
void paint_pool_window(PoolWindowRecord* w)
{
    draw_toolbar(w);
    draw_list_background(w);
    draw_rows(w, nullptr);
    draw_header(w);
    if (Pane* bar = find_pane(w->panes, 3); bar != nullptr) draw_pane_elements(bar);
}

namespace {

// ---- Opening and closing

} // namespace

// Builds the record for a new window from what the device saved at the last close. It returns 0
// when the device is unknown, memory runs out or the panes cannot be created, and frees what it
// had allocated by then.
int16_t open_pool_window_record(ChildWindow* window, int16_t key)
{
    DeviceRecord* device = find_device(key);
    if (device == nullptr) return 0;
    auto* w = static_cast<PoolWindowRecord*>(Malloc(sizeof(PoolWindowRecord)));
    if (w == nullptr) return 0;
    std::memset(static_cast<void*>(w), 0, sizeof *w);
    w->panes = make_pane_list(kPoolPaneCount);
    if (w->panes == nullptr) {
        Mfree(w);
        return 0;
    }
    w->device = device;
    // Clamped because the device may hold a value outside the zoom range; 0, for instance, becomes
    // the minimum height.
    w->row_height = std::clamp(device->deviceData3, kPoolMinRowHeight, kPoolMaxRowHeight);
    w->command = pool_window_links.pool_command;
    // The position in this array is the pane index, the same one used for pane_rects; pane 2 has
    // no handler.
    const PaneHandler handlers[kPoolPaneCount] = {toolbar_pane, list_pane, nullptr, scroll_pane_handler, header_pane};
    for (Pane* p = w->panes; p != nullptr; p = p->next) {
        p->window = window;
        p->handler = handlers[p->index];
        p->rect_getter = pane_rect_of;
    }
    w->flags = static_cast<uint16_t>(device->windowFlags);
    w->first_row = device->windowValue;
    const int16_t* r = device->windowRect;
    window->x = r[0];
    window->y = r[1];
    window->width = static_cast<int16_t>(r[2] - r[0]);
    window->height = static_cast<int16_t>(r[3] - r[1]);
    if ((w->flags & kPoolMaximised) != 0) window->state |= ChildWindow::kMaximised;
    // Set before create_panes, because the pane functions reach the record through the window's
    // user pointer. The rectangles and the column table are prepared here for the same reason.
    window->user = w;
    pool_pane_rects(ClassicRect{0, 0, window->width, window->height}, (w->flags & kPoolHeader) != 0, w->pane_rects);
    build_pool_column_table(w, japanese());
    if (create_panes(w->panes) == 0) {
        // The panes are told to release what they hold before their list is freed. The user
        // pointer is cleared so that pool_record does not hand out the freed record.
        send_pane_code(w->panes, kPaneDestroy);
        free_pane_list(w->panes);
        Mfree(w);
        window->user = nullptr;
        return 0;
    }
    configure_scroller(w);
    std::snprintf(window->title, sizeof window->title, "%s%s", device->name, get_audio_text(kTextPoolTitle));
    layout(window, w);
    commit_pool_edits();
    return 1;
}

namespace {

int16_t close_event(ChildWindow* window, PoolWindowRecord* w)
{
    // Open edits are finished first, while the record and its panes still exist.
    commit_pool_edits();
    send_pane_code(w->panes, kPaneDestroy);
    free_pane_list(w->panes);
    // The state is saved only if the device found under the key is still the one this window was
    // opened for; otherwise it is dropped.
    if (DeviceRecord* d = find_device(pool_device_key(w)); d != nullptr && d == w->device) {
        d->window = nullptr;
        // The maximised bit is taken from the window's state at closing, since the record's flag
        // dates from the opening.
        uint16_t flags = w->flags;
        if ((window->state & ChildWindow::kMaximised) != 0)
            flags |= kPoolMaximised;
        else
            flags = static_cast<uint16_t>(flags & ~kPoolMaximised);
        d->windowFlags = static_cast<int16_t>(flags);
        d->windowValue = w->first_row;
        d->deviceData3 = w->row_height;
        d->windowRect[0] = window->x;
        d->windowRect[1] = window->y;
        d->windowRect[2] = static_cast<int16_t>(window->x + window->width);
        d->windowRect[3] = static_cast<int16_t>(window->y + window->height);
    }
    window->user = nullptr;
    Mfree(w);
    return 1;
}

int16_t run_command(ChildWindow* window, PoolWindowRecord* w, int16_t code)
{
    // Code 0 means that nothing was hit or no key matched, so the command function is not called
    // and the result is 0.
    return code != 0 && w->command != nullptr ? w->command(window, code) : int16_t{0};
}

} // namespace

// Offsets are counted from the left of the toolbar pane. From left to right the elements are 5, 1,
// 4, 2, 3, 6, and element 2 has no width. An unknown number gives an empty rectangle.
ClassicRect pool_toolbar_rect(const PoolWindowRecord* w, int16_t element)
{
    const ClassicRect& r = w->pane_rects[0];
    const auto top = r.top;
    const auto bottom = r.bottom;
    auto at = [&](int16_t from, int16_t to, int16_t t, int16_t b) {
        return ClassicRect{static_cast<int16_t>(r.left + from), t, static_cast<int16_t>(r.left + to), b};
    };
    switch (element) {
    case 0: return r;
    case 1: return at(68, 132, top, bottom);
    case 2: return at(200, 200, top, bottom);
    case 3: return at(202, 220, static_cast<int16_t>(top - 2), static_cast<int16_t>(bottom - 1));
    case 4: return at(134, 198, top, bottom);
    case 5: return at(2, 66, top, bottom);
    case 6: return at(222, 240, static_cast<int16_t>(top - 2), static_cast<int16_t>(bottom - 1));
    default: return ClassicRect{};
    }
}

int16_t pool_toolbar_code(const PoolWindowRecord* w, ClassicPoint point)
{
    // Indexed by element number, with entry 0 unused. Both edges of a rectangle count as inside: x
    // 100 from the left falls in element 1 and gives 31450, while x 133 lies between two buttons
    // and gives 0.
    static constexpr int16_t kCodes[7] = {0, 31450, 31448, 2050, 31449, 31451, 2052};
    int16_t code = 0;
    for (int16_t e = 1; e <= 6; ++e) {
        const ClassicRect r = pool_toolbar_rect(w, e);
        if (point.x >= r.left && point.x <= r.right && point.y >= r.top && point.y <= r.bottom) code = kCodes[e];
    }
    return code;
}

// The handler is compared first because it proves what the user pointer points to; other kinds of
// window may keep something else there. The result is also null before the record is attached and
// after it is released.
PoolWindowRecord* pool_record(ChildWindow* window)
{
    return window != nullptr && window->handler == pool_window_handler ? static_cast<PoolWindowRecord*>(window->user)
                                                                       : nullptr;
}

ChildWindow* open_pool_window(int16_t key, int16_t)
{
    // A negative index means that no arrangement is current; the pool is then refused with a
    // warning and null is returned.
    if (current_arrangement < 0) {
        arrangement_link.show_warning(get_audio_text(kTextNoArrangement));
        return nullptr;
    }
    opening_key = key;
    return create_child_window(pool_window_handler, kPoolStyle, kPoolWindowType, nullptr, ChildWindow::kDocument);
}

// Pure mapping from key to command code, 0 for keys without one. Down and right share a code, as
// do up and left.
int16_t pool_key_code(int16_t key, bool shift, bool alt)
{
    if (alt) return 0;
    switch (key) {
    case kKeyBack: return shift ? 2074 : 2075;
    case kKeyDownArrow:
    case kKeyRightArrow: return 2084;
    case kKeyLeftArrow:
    case kKeyUpArrow: return 2085;
    default: return 0;
    }
}

int16_t pool_window_handler(ChildWindow* window, int16_t event)
{
    // Handled ahead of the record lookup, because the record is only created here.
    if (event == kEventOpen) return open_pool_window_record(window, opening_key);
    PoolWindowRecord* w = pool_record(window);
    if (w == nullptr) return 1;
    switch (event) {
    case kEventClose: return close_event(window, w);
    case kEventActivate:
        send_pane_code(w->panes, kPaneActivate);
        clip_clear(0);
        w->undo_state = 0;
        commit_pool_edits();
        // Puts this window's own undo name back into the Edit menu, which may have served another
        // window in the meantime.
        pool_set_edit_menu(window, w->undo_name);
        return 1;
    case kEventResize:
    case kEventMoved: layout(window, w); return 1;
    case kEventPaint:
        draw_to_window(window);
        paint_pool_window(w);
        w->flags = static_cast<uint16_t>(w->flags & ~kPoolRebuild);
        return 1;
    case kEventMouseDown: run_command(window, w, click_panes(w->panes, press_point())); return 1;
    case kEventKey: {
        const int16_t mods = poll_modifier_keys();
        if ((mods & kModAlt) != 0) return 0;
        const int16_t key = window->args[0];
        if (key == kKeyReturn || key == kKeyEscape) {
            // Written before closing, because close_event frees the record; nothing after
            // close_wind may use it.
            w->close_word = 0;
            close_wind(window, kCloseClose);
            return 1;
        }
        const int16_t code = pool_key_code(key, (mods & kModShift) != 0, false);
        return code != 0 ? run_command(window, w, code) : int16_t{0};
    }
    case kEventTick:
        idle_panes(w->panes);
        // The flag gathers changes made since the last tick, so many of them cost a single recount
        // and redraw. The steps match recount_pool_panes.
        if ((w->flags & kPoolRebuild) != 0) {
            w->flags = static_cast<uint16_t>(w->flags & ~kPoolRebuild);
            pool_recount_rows(w);
            send_pane_code(w->panes, kPaneLayout);
            set_scroll_range(w);
            draw_pool_list(w);
        }
        if (window_at_cursor() == window) set_pool_cursor(kArrowCursorId);
        return 1;
    case kEventCommand: run_command(window, w, window->args[0]); return 1;
    case kEventDeactivate:
        commit_pool_edits();
        send_pane_code(w->panes, kPaneDeactivate);
        return 1;
    default: return 1;
    }
}

// Sets a flag and draws nothing, so it can be called for each change in a series. The tick of
// every matching window does the work.
void mark_pool_windows_changed(int16_t key)
{
    for (ChildWindow* c = document_windows; c != nullptr; c = c->next) {
        if ((c->type & kPoolWindowType) == 0) continue;
        PoolWindowRecord* w = pool_record(c);
        if (w != nullptr && pool_device_key(w) == key) w->flags |= kPoolRebuild;
    }
}

// The clip keeps the extra rows of draw_rows inside the list. A window without a handle leaves the
// drawing target unchanged.
void draw_pool_list(PoolWindowRecord* w)
{
    ChildWindow* window = w->panes != nullptr ? w->panes->window : nullptr;
    if (window == nullptr) return;
    if (window->window.v != 0) draw_to_window(window);
    set_clip_rect(w->pane_rects[1]);
    draw_list_background(w);
    draw_rows(w, nullptr);
    clear_clip();
}

// An entry scrolled out of view is skipped by draw_rows, so this can be called without checking
// first.
void draw_pool_row(PoolWindowRecord* w, void* entry)
{
    ChildWindow* window = w->panes != nullptr ? w->panes->window : nullptr;
    if (window == nullptr) return;
    if (window->window.v != 0) draw_to_window(window);
    draw_rows(w, entry);
}

// Gives the whole list for a null entry. For a row it returns true if some part is in view, and
// the rectangle is not cut to the list: top 40, first row 2, height 16 and row 5 give 88 to 104.
// An entry not listed returns false with the list's rectangle.
bool pool_row_rect(const PoolWindowRecord* w, const void* entry, ClassicRect* rect)
{
    const ClassicRect& list = w->pane_rects[1];
    *rect = list;
    if (entry == nullptr) return true;
    const int16_t row = pool_entry_row(w, entry);
    if (row < 0) return false;
    rect->top = static_cast<int16_t>(list.top + (row - w->first_row) * w->row_height);
    rect->bottom = static_cast<int16_t>(rect->top + w->row_height);
    return rect->bottom > list.top && rect->top < list.bottom;
}

void recount_pool_panes(ChildWindow* window)
{
    PoolWindowRecord* w = pool_record(window);
    if (w == nullptr) return;
    pool_recount_rows(w);
    send_pane_code(w->panes, kPaneLayout);
    set_scroll_range(w);
    draw_pool_list(w);
}

void set_pool_undo_name(ChildWindow* window, int16_t index)
{
    if (PoolWindowRecord* w = pool_record(window); w != nullptr) w->undo_name = index;
}

int16_t run_pool_command(ChildWindow* window, int16_t code)
{
    PoolWindowRecord* w = pool_record(window);
    return w != nullptr ? run_command(window, w, code) : int16_t{0};
}

// Scrolls only if the entry's row calls for it: a negative row from pool_row_to_show leaves
// everything as it is and returns 0. The scroll bar is redrawn separately, since draw_pool_list
// covers just the list.
int16_t pool_ensure_visible(PoolWindowRecord* w, void* entry)
{
    const int16_t first = pool_row_to_show(w, entry);
    if (first < 0) return 0;
    w->first_row = first;
    set_scroll_range(w);
    draw_pool_list(w);
    if (Scroller* s = list_scroller(w); s != nullptr && s->owner != nullptr && s->owner->window)
        draw_pane_elements(find_pane(w->panes, 3));
    return 1;
}

void pool_notify_windows(ChildWindow* window, int16_t code, void* entry)
{
    int16_t args[16];
    clear_event_args(args);
    args[0] = 10;
    args[1] = code;
    // The pointer is copied as raw bytes across several 16-bit arguments, four of them with 64-bit
    // pointers. A receiver has to copy it back from args[2] in the same way.
    std::memcpy(&args[2], &entry, sizeof entry);
    broadcast_command(kPoolNotifiedMask, 0, window, args);
}
