/*
 * Cuts the current score window's ticks into lines, each holding a chain of bars and a chain of
 * rows, and places the staff records over the lines that are shown. A build frees the old table,
 * makes the anchor records and fills lines from the start tick to the end tick, from a stored
 * layout while it yields lines and from defaults after that. Later changes go through a re-flow,
 * which takes the bars off the lines into one chain and deals them out again. Bar numbers, page
 * starts and staff positions are derived from the finished table, so they are taken again after it
 * changes. Most functions find the table through the global current window, which must be set
 * first.
 */
#include "score/line_table.h"

#include <algorithm>
#include "editors/parteditor/editor_neighbours.h"
#include "score/bar_list.h"
#include "score/layout_edits.h"
#include "score/line_spacing.h"
#include "score/score_least.h"
#include "score/score_window.h"
#include "score/staff_chain.h"
#include "score/staff_metrics.h"
#include "score/staff_record.h"
#include "score/staff_utilities.h"
#include "song/model/arrangements.h"
#include "song/time/tempo_map.h"

// Tested against 0, 1 and 2: any value but 0 re-flows from the window's start tick instead of the
// tick asked for, 1 lets reflow_from work in page mode too, and 2 pages by the longest line and by
// a single staff's height.
int16_t autoLayoutMode = 0;

namespace {

constexpr int16_t kLineTableZoom = 100;
// What marker_tick answers when no marker has the number; as the largest 32-bit value it compares
// later than any real tick.
constexpr int32_t kNoMarker = 2147483647;
// Cap for a staff's y origin: staves that would fall further down share this value, which keeps
// the 32-bit running height within 16 bits.
constexpr int16_t kMaxStaffY = 2000;
// This and the next constant are indexes into zoomedDistances, not distances; the values they
// select are multiplied by 16 before they meet layout heights.
constexpr int16_t kZoomedStaffHeight = 1;
constexpr int16_t kZoomedRowSpacing = 3;

// The format of the stored layout the last build read (0: none read).
int16_t storedFormat = 0;

ScoreWindow* win() { return currentScoreWindow; }
LayoutLine* line_after(const LayoutLine* l) { return static_cast<LayoutLine*>(l->next); }
LayoutBar* bar_after_in_line(const LayoutBar* b) { return static_cast<LayoutBar*>(b->next); }
LayoutRow* row_after(const LayoutRow* r) { return static_cast<LayoutRow*>(r->next); }
// The end bar hangs in the window's work slots and in no line, so walks over the lines do not meet
// it; it is null between free_line_table and make_layout_anchors.
LayoutBar* table_end_bar(const ScoreWindow* w) { return static_cast<LayoutBar*>(w->layoutWork[kLayoutWorkEndBar]); }
LayoutSettingsSymbol* table_settings(const ScoreWindow* w) { return static_cast<LayoutSettingsSymbol*>(w->layoutSettings); }
bool in_page_mode(const ScoreWindow* w) { return (w->flags & kScorePageMode) != 0; }

int16_t bars_per_line() { return int16_t(std::max<int>(1, scorePrefs.barsPerLine)); }
int16_t default_spacing() { return zoomedDistances[kZoomedRowSpacing]; }
int16_t staff_height() { return zoomedDistances[kZoomedStaffHeight]; }

int32_t length_at(const ScoreWindow* w, int32_t tick)
{
    int32_t length = kTicksPerWhole;
    if (w->barList != nullptr) {
        length = bar_length(tick);
    } else {
        EditorMeter c{};
        editor_meter_start(&c, tick, current_arrangement);
        length = c.at.ticks_per_bar;
    }
    // The floor of 1 keeps the fill and the re-flow moving: both add this length to their tick
    // until the end tick is reached, and a length of 0 would give them bars without end.
    return std::max<int32_t>(1, length);
}

int16_t number_at(const ScoreWindow* w, int32_t tick)
{
    return w->barList != nullptr ? bar_number(tick) : int16_t(tick / kTicksPerWhole);
}

// The shown staves: two for a part whose settings use voices of both groups (or that splits),
// else one.
int16_t shown_staves(const ScoreWindow* w)
{
    int16_t n = 0;
    // The mask has one bit per slot, but a slot can bring more than one staff, so the sum counts
    // staves and not parts.
    for (int16_t slot = 0; slot < 32; ++slot)
        if ((w->partMask >> slot & 1u) != 0)
            n = int16_t(n + staves_of_slot(slot));
    return n;
}

// A bar for the table: a spare one from the last re-flow, else a new record.
LayoutBar* take_bar(ScoreWindow* w)
{
    // A spare bar still holds the values of its former place; only its links are reset here, so
    // callers clear it before use. Null means that no new record could be had.
    auto* spare = static_cast<LayoutBar*>(w->layoutWork[kLayoutWorkSpareBars]);
    if (spare != nullptr) {
        w->layoutWork[kLayoutWorkSpareBars] = spare->next;
        spare->next = spare->prev = nullptr;
        return spare;
    }
    return static_cast<LayoutBar*>(new_symbol(kSymLayoutBar));
}

// Key and order identify the record itself and must outlive the reset; everything else returns to
// its default, the links and the measured flag included. Clear a bar before linking it, or its
// chain is lost.
void clear_bar(LayoutBar* b)
{
    const uint16_t key = b->key;
    const uint8_t order = b->order;
    *b = LayoutBar{};
    b->key = key;
    b->order = order;
}

void give_back_bars(ScoreWindow* w, LayoutBar* first)
{
    while (first != nullptr) {
        // The successor is read before next is overwritten with the spare chain's head. Bars are
        // pushed at the front, so they come out again in reverse order, which does no harm as
        // position and length are set anew.
        LayoutBar* after = bar_after_in_line(first);
        first->prev = nullptr;
        first->next = static_cast<ScoreSymbol*>(w->layoutWork[kLayoutWorkSpareBars]);
        w->layoutWork[kLayoutWorkSpareBars] = first;
        first = after;
    }
}

LayoutBar* last_bar_of(const LayoutLine* line)
{
    LayoutBar* b = line->bars;
    while (b != nullptr && b->next != nullptr)
        b = bar_after_in_line(b);
    return b;
}

// Links the record after the last of a chain, or makes it the chain's first when there is none.
template <typename First, typename Record>
void link_after(First& first, Record* last, Record* record)
{
    // The record's own links are both overwritten, but its old neighbours are not told; a record
    // that comes from another chain must be unhooked there first.
    record->prev = last;
    record->next = nullptr;
    if (last != nullptr)
        last->next = record;
    else
        first = record;
}

void append_bar(LayoutLine* line, LayoutBar* bar)
{
    link_after(line->bars, last_bar_of(line), bar);
}

void append_row(LayoutLine* line, LayoutRow* row)
{
    LayoutRow* last = line->rows;
    while (last != nullptr && last->next != nullptr)
        last = row_after(last);
    link_after(line->rows, last, row);
}

void append_line(ScoreWindow* w, LayoutLine* line)
{
    // The last line is looked up in the current window, so w has to be that window; otherwise the
    // line would be linked behind another window's table.
    link_after(w->lineTable, last_layout_line(), line);
}

int16_t count_rows(const LayoutLine* line)
{
    int16_t n = 0;
    for (const LayoutRow* r = line->rows; r != nullptr; r = row_after(r))
        ++n;
    return n;
}

void recompute_x(LayoutLine* line)
{
    int32_t x = 0;
    for (LayoutBar* b = line->bars; b != nullptr; b = bar_after_in_line(b)) {
        // Only the stored x is clamped; the sum goes on in 32 bits. Widths 300, 200 and 250 give x
        // 0, 300 and 500.
        b->x = int16_t(std::clamp<int32_t>(x, INT16_MIN, INT16_MAX));
        x += b->width;
    }
}

// Bars without a width get W / n; when any did, the remainder goes one unit a bar from the
// first bar on, to bars narrower than W.
void share_widths(LayoutLine* line, int32_t total)
{
    // With a total of 1000 and three bars without width each gets 333, the sum is 999 and the
    // first bar takes the missing unit: 334, 333, 333. A bar that came with a width keeps it, so
    // with 500, 0, 0 the sum is 1166, the remainder is negative and nothing is handed out.
    int16_t n = 0;
    for (LayoutBar* b = line->bars; b != nullptr; b = bar_after_in_line(b))
        ++n;
    if (n == 0)
        return;
    bool defaulted = false;
    int32_t sum = 0;
    for (LayoutBar* b = line->bars; b != nullptr; b = bar_after_in_line(b)) {
        if (b->width <= 0) {
            b->width = int16_t(total / n);
            defaulted = true;
        }
        sum += b->width;
    }
    int32_t remainder = total - sum;
    // The single pass gives a bar one unit at most. A line on which no bar lacked a width is left
    // as it is, even when its sum differs from the total.
    for (LayoutBar* b = line->bars; defaulted && b != nullptr && remainder > 0; b = bar_after_in_line(b))
        if (b->width < total) {
            ++b->width;
            --remainder;
        }
    recompute_x(line);
}

// Counts the staves of the first system, continuation staves left out, until the row's number is
// reached. A row without a staff counts as visible, so a table built before there are staves keeps
// its heights.
int16_t row_visible(const ScoreWindow* w, int16_t index)
{
    int16_t k = 0;
    for (const StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff) {
        if ((s->flags & kStaffContinuation) != 0)
            continue;
        if (k++ == index)
            return staff_is_shown(s) ? 1 : 0;
        if (s == s->systemLast)
            break;
    }
    return 1;
}

// Spacing of a line's first visible row, and the sum of the spacings of the visible rows after.
void visible_spacings(const ScoreWindow* w, const LayoutLine* line, int32_t* first, int32_t* rest)
{
    *first = 0;
    *rest = 0;
    // The first visible row is kept apart because its spacing is the gap above the line, which a
    // line at the top of a page replaces by its top space. The index also advances over hidden
    // rows, so that it stays in step with the staves.
    bool seen = false;
    int16_t index = 0;
    for (const LayoutRow* r = line->rows; r != nullptr; r = row_after(r), ++index) {
        if (row_visible(w, index) == 0)
            continue;
        if (!seen)
            *first = r->spacing;
        else
            *rest += r->spacing;
        seen = true;
    }
}

// The layout symbols the reading has reached (after the end bar, after a bar) into the list.
void read_stored_symbols(ScoreWindow* w)
{
    // The reading is sequential: this consumes layout symbols until the next record is of another
    // kind, and leaves that record for the caller.
    while (EventNode* r = record_is_layout_symbol(nullptr)) {
        ScoreSymbol* s = layout_kind_of_record(r);
        if (s == nullptr)
            return;
        // The call fills the new symbol from the stored record; when that fails nobody else holds
        // the symbol, so it is freed here.
        if (next_layout_record(s, nullptr, 3) == 0) {
            free_layout_symbol(s);
            return;
        }
        // Without a list the symbol has still been read, which moves the reading on; it is then
        // dropped.
        if (w->layoutSymbols != nullptr)
            insert_layout_symbol(s);
        else
            free_layout_symbol(s);
    }
}

// The rest of a stored layout beyond the table: its symbols kept, its lines, rows and bars
// passed over.
void drain_stored(ScoreWindow* w)
{
    // Each round must consume a line, row or bar, or the loop ends; the guard bounds it at 1048576
    // rounds should the reading never come to an end.
    for (int guard = 0; guard < 1 << 20; ++guard) {
        read_stored_symbols(w);
        bool moved = false;
        // Each kind is tried with a scratch record of its own key until one is accepted. The
        // scratch is released either way, as only the advance of the reading is wanted.
        for (uint16_t key : {uint16_t(kSymLayoutLine), uint16_t(kSymLayoutRow), uint16_t(kSymLayoutBar)}) {
            ScoreSymbol* scratch = new_symbol(key);
            if (scratch == nullptr)
                return;
            moved = next_layout_record(scratch, nullptr, 3) != 0;
            release_symbol_record(scratch);
            if (moved)
                break;
        }
        if (!moved)
            return;
    }
}

// Goes with one fill. Once reading turns false it stays so, and the remaining lines get defaults;
// total is the width shared among a line's bars, the old layout width when the stored layout has
// an older format.
struct FillState {
    bool reading = false;   // a stored layout is being read
    int32_t total = kLayoutDefaultWidth;
};

// Lines from the tick to endTick after the last line; stored values while reading.
int16_t fill_from(ScoreWindow* w, int32_t tick, FillState& fs)
{
    const int16_t rows = shown_staves(w);
    while (tick < w->endTick) {
        auto* line = static_cast<LayoutLine*>(new_symbol(kSymLayoutLine));
        if (line == nullptr)
            return 0;
        bool storedLine = false;
        if (fs.reading) {
            // The first line that cannot be read ends the stored part for this line and for those
            // after it.
            storedLine = next_layout_record(line, nullptr, 3) != 0;
            fs.reading = storedLine;
        }
        // The line joins the table before its rows and bars are made, so that a return of 0
        // further down leaves it owned by the table and freed with it.
        append_line(w, line);
        // A stored count of 0 or less falls back to the preferred bars per line. The saved count
        // keeps what was asked for while barCount counts what was placed: with 4 asked and 2 bars
        // left before the end tick, they end as 4 and 2.
        int16_t count = storedLine && line->savedBarCount > 0 ? line->savedBarCount : bars_per_line();
        line->barCount = 0;
        line->savedBarCount = count;
        if (storedLine) {
            // Rows have no count of their own, so they are read until one is refused. Stored rows
            // beyond the shown staves are kept here; match_rows is what removes them.
            for (;;) {
                auto* row = static_cast<LayoutRow*>(new_symbol(kSymLayoutRow));
                if (row == nullptr)
                    return 0;
                if (next_layout_record(row, nullptr, 3) == 0) {
                    release_symbol_record(row);
                    break;
                }
                append_row(line, row);
            }
        }
        // Tops the line up to one row per shown staff; for a line that was not read this makes all
        // of them.
        for (int16_t k = count_rows(line); k < rows; ++k) {
            auto* row = static_cast<LayoutRow*>(new_symbol(kSymLayoutRow));
            if (row == nullptr)
                return 0;
            row->spacing = default_spacing();
            append_row(line, row);
        }
        line->position = tick;
        line->length = 0;
        for (int16_t k = 0; k < count && tick < w->endTick; ++k) {
            LayoutBar* bar = take_bar(w);
            if (bar == nullptr)
                return 0;
            // The bar may be a spare one, so it is cleared before it is linked and before stored
            // values are read into it.
            clear_bar(bar);
            append_bar(line, bar);
            // Symbols that follow a bar must be read before the next bar, as the reading goes in
            // order. A bar that cannot be read gets width 0, which share_widths takes as a request
            // for a share.
            if (storedLine && next_layout_record(bar, nullptr, 3) != 0)
                read_stored_symbols(w);
            else
                bar->width = bar->savedWidth = 0;
            // Position and length come from the present bar list or meter and overwrite whatever
            // was read, so a stored layout fits itself to the song's bars as they are now.
            bar->position = tick;
            bar->length = length_at(w, tick);
            tick += bar->length;
            line->length += bar->length;
            ++line->barCount;
        }
        share_widths(line, fs.total);
        // Bars without a saved width take the shared one, so that the re-flow mode that restores
        // saved widths finds a value; a saved width that was read stays.
        for (LayoutBar* b = line->bars; b != nullptr; b = bar_after_in_line(b))
            if (b->savedWidth == 0)
                b->savedWidth = b->width;
    }
    return 1;
}

void renumber(ScoreWindow* w)
{
    for (LayoutLine* l = first_layout_line(); l != nullptr; l = line_after(l))
        for (LayoutBar* b = l->bars; b != nullptr; b = bar_after_in_line(b))
            b->number = number_at(w, b->position);
    // The end bar is in no line and needs its own step; it follows the end tick, which may have
    // moved since it was made.
    if (LayoutBar* end = table_end_bar(w)) {
        end->position = w->endTick;
        end->number = number_at(w, w->endTick);
    }
}

int16_t build(TrackRecord* stored, int16_t newList, int16_t fresh)
{
    ScoreWindow* w = win();
    if (w == nullptr)
        return 0;
    // Freeing comes first because it also releases the end bar, and make_layout_anchors makes one
    // only when it is missing; the new one then stands at the present end tick. Settings and
    // symbols survive the freeing.
    free_line_table(w);
    if (make_layout_anchors(w, newList) == 0)
        return 0;
    LayoutSettingsSymbol* settings = table_settings(w);
    FillState fs;
    storedFormat = 0;
    if (fresh == 0)
        fs.reading = next_layout_record(nullptr, stored, w->firstStaff != nullptr ? 1 : 0) != 0;
    if (fs.reading) {
        // A stored format below 1 is raised to 1, so that 0 keeps its meaning of no stored layout
        // read.
        storedFormat = std::max<int16_t>(1, layout_format());
        if (storedFormat <= kLayoutFormat - 1)
            fs.total = kLayoutOldWidth;
        read_stored_symbols(w);
    } else {
        settings->flags |= kSettingsNoStoredLayout;
        settings->zoom = kLineTableZoom;
    }
    // Noted before the fill, which turns fs.reading off when the stored lines run out before the
    // end tick; the steps below depend on whether a reading was begun at all.
    const bool wasReading = fs.reading;
    int16_t answer = fill_from(w, w->startTick, fs);
    if (wasReading) {
        // A stored layout can hold more lines than the song now needs. What is left is passed over
        // for the sake of its symbols, but not after a failed fill; the closing call to the
        // reading is made in both cases.
        if (answer != 0)
            drain_stored(w);
        next_layout_record(nullptr, nullptr, 2);
        // the symbols read stand at layout positions (types 27 and 61 at their bar's tick)
        w->snapshotValues.normalised = 1;
    }
    renumber(w);
    if (wasReading)
        layout_symbols_to_ticks();
    // After a stored layout the page starts keep the top spaces they were read with; for a new
    // table each page start gets the default spacing.
    if (answer != 0)
        set_page_breaks(wasReading ? 0 : 1);
    return answer;
}

}  // namespace

void free_line_table(ScoreWindow* w)
{
    free_line_list(static_cast<ScoreSymbol*>(w->lineTable));
    w->lineTable = nullptr;
    // The spare bars and the end bar belong to the table and go with it, while the settings and
    // the symbol list stay with the window for the next build.
    for (int k : {kLayoutWorkSpareBars, kLayoutWorkEndBar}) {
        release_symbol_chain(static_cast<ScoreSymbol*>(w->layoutWork[k]));
        w->layoutWork[k] = nullptr;
    }
}

int16_t count_score_staves(ScoreWindow* w)
{
    // The count is also kept in the window, where make_line_systems uses it to turn systems into
    // staves; take it again after the part mask changes.
    w->staffCount = shown_staves(w);
    return w->staffCount;
}

int16_t stored_layout_format() { return storedFormat; }

// Each anchor is made only when it is missing, so a repeated call changes nothing. The symbol
// list's head is made only when asked for, and without it the build drops the stored symbols it
// reads.
int16_t make_layout_anchors(ScoreWindow* w, int16_t freshList)
{
    if (w == nullptr)
        return 0;
    if (freshList != 0 && w->layoutSymbols == nullptr) {
        ScoreSymbol* head = new_symbol(layout_key(kSymLayoutHead));
        if (head == nullptr)
            return 0;
        // The head sits one above the smallest 32-bit value, before any real position, so that it
        // stays first in the list; walks over the symbols begin at its successor.
        head->position = -2147483647;
        w->layoutSymbols = head;
    }
    if (w->layoutSettings == nullptr) {
        auto* settings = static_cast<LayoutSettingsSymbol*>(new_symbol(layout_key(kSymLayoutListHead)));
        if (settings == nullptr)
            return 0;
        settings->zoom = kLineTableZoom;
        w->layoutSettings = settings;
    }
    if (w->layoutWork[kLayoutWorkEndBar] == nullptr) {
        auto* end = static_cast<LayoutBar*>(new_symbol(kSymLayoutBar));
        if (end == nullptr)
            return 0;
        end->position = w->endTick;
        w->layoutWork[kLayoutWorkEndBar] = end;
    }
    return 1;
}

int16_t build_lines(TrackRecord* stored, int16_t newList, int16_t fresh) { return build(stored, newList, fresh); }

// Appends lines with default widths behind the last one, so from has to be the tick at which the
// table ends. It neither makes the anchors nor sets page breaks.
int16_t fill_lines(int32_t from)
{
    ScoreWindow* w = win();
    if (w == nullptr)
        return 0;
    FillState fs;
    const int16_t answer = fill_from(w, from, fs);
    renumber(w);
    return answer;
}

// Mode 0 keeps the symbol list; any other mode frees it with the table. The settings record goes
// in every mode, so make_layout_anchors has to run before settings are needed again.
void free_lines(int16_t mode)
{
    ScoreWindow* w = win();
    if (w == nullptr)
        return;
    free_line_table(w);
    if (w->layoutSettings != nullptr) {
        release_symbol_record(w->layoutSettings);
        w->layoutSettings = nullptr;
    }
    if (mode != 0 && w->layoutSymbols != nullptr) {
        if (mode == 1) {
            // the symbols anchored to bar numbers go first
            for (ScoreSymbol* s = w->layoutSymbols->next; s != nullptr;) {
                // The successor is read before the symbol can be freed, and the symbol is unhooked
                // on both sides so that freeing the rest of the chain below does not meet it
                // again.
                ScoreSymbol* after = s->next;
                if (symbol_type(s) == kSymBarStyle || symbol_type(s) == kSymBarValue) {
                    if (s->prev != nullptr)
                        s->prev->next = after;
                    if (after != nullptr)
                        after->prev = s->prev;
                    free_layout_symbol(s);
                }
                s = after;
            }
        }
        free_layout_symbol_chain(w->layoutSymbols);
        w->layoutSymbols = nullptr;
    }
}

int16_t rebuild_lines(int16_t width)
{
    ScoreWindow* w = win();
    if (w == nullptr || width <= 0)
        return 0;
    const int16_t answer = build(nullptr, 0, 0);
    // The build shares widths in the old layout width for an older stored format and in the
    // default width otherwise; scaling has to start from the same one, or the lines would miss the
    // requested width.
    const int16_t from = storedFormat != 0 && storedFormat < kLayoutFormat ? kLayoutOldWidth : kLayoutDefaultWidth;
    for (LayoutLine* l = first_layout_line(); l != nullptr; l = line_after(l))
        scale_line(l, from, width, false);
    return answer;
}

// Changes widths given for a line of width a into widths for a line of width b. Each division
// drops its fraction, so the sum can fall a little short: 334, 333, 333 taken from 1000 to 500
// become 167, 166, 166, together 499. An a of 0 or less is turned away before it can divide. Saved
// widths are not touched.
void scale_line(LayoutLine* line, int16_t a, int16_t b, bool indent)
{
    if (line == nullptr || a == b || a <= 0)
        return;
    for (LayoutBar* bar = line->bars; bar != nullptr; bar = bar_after_in_line(bar))
        bar->width = int16_t(std::clamp<int32_t>(int32_t(bar->width) * b / a, 0, INT16_MAX));
    if (indent)
        line->indent = int16_t(std::clamp<int32_t>(int32_t(line->indent) * b / a, INT16_MIN, INT16_MAX));
    recompute_x(line);
}

// The table keeps its widths in the layout width it was built at (so that a stored layout
// reads back as it was written); every staff's line runs from its x origin to the layout's
// right margin.
void scale_lines(ScoreWindow* w, int16_t, int16_t newWidth)
{
    // score_margins takes no window and so depends on the current one; w is made current for the
    // loop and the former window is put back at the end.
    ScoreWindow* kept = currentScoreWindow;
    currentScoreWindow = w;
    int16_t mx = 0, my = 0;
    score_margins(&mx, &my);
    for (StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff) {
        // The x origin counts in steps of 16 width units. With a margin of 160, a new width of
        // 8000 and an origin of 20 the staff gets 160 + 8000 - 320 = 7840; an origin beyond the
        // right margin gives 0 instead of a negative width.
        s->width = int16_t(std::max(0, mx + newWidth - 16 * s->xOrigin));
        int16_t bottom = 0;
        const int16_t top = line_range(s, &bottom);
        // The bounds are left, top, right and bottom, relative to the staff's own origin; top and
        // bottom come from line_range.
        s->bounds[0] = 0;
        s->bounds[1] = top;
        s->bounds[2] = s->width;
        s->bounds[3] = bottom;
    }
    currentScoreWindow = kept;
}

int16_t reflow_lines(ReflowRecord* r)
{
    ScoreWindow* w = win();
    if (w == nullptr || r == nullptr)
        return 0;
    // A given first line wins over the start tick; a tick outside the table falls back to the
    // first line. An empty table answers 1, as there is nothing to deal out.
    LayoutLine* line = r->firstLine != nullptr ? r->firstLine : line_of_tick(r->startTick);
    if (line == nullptr)
        line = first_layout_line();
    if (line == nullptr)
        return 1;
    // every bar from the line on, chained; the lines keep none
    LayoutBar* chain = nullptr;
    LayoutBar* chainLast = nullptr;
    // The re-flow starts at the line's position and not at the start tick, which is why
    // update_range can move the whole table by setting the first line's position beforehand.
    int32_t tick = line->position;
    LayoutLine* previous = line->prev != nullptr ? static_cast<LayoutLine*>(line->prev) : nullptr;
    if (r->firstLine == nullptr && r->startTick > line->position && r->startTick < line->position + line->length) {
        // A tick inside the line: its bars before the tick stay as a line of their own, so
        // that a line starts at the tick.
        LayoutBar* kept = nullptr;
        int32_t length = 0;
        int16_t count = 0;
        LayoutBar* b = line->bars;
        // A bar stays when it ends at or before the tick. With bars of 1000 ticks from 0 and a
        // start tick of 2500 the bars at 0 and 1000 stay, and the chain begins at 2000, with the
        // bar that holds the tick. If the tick lies in the line's first bar none stays and the
        // whole line is dealt out again.
        for (; b != nullptr && b->position + b->length <= r->startTick; b = bar_after_in_line(b)) {
            kept = b;
            length += b->length;
            ++count;
        }
        if (kept != nullptr && b != nullptr) {
            kept->next = nullptr;
            b->prev = nullptr;
            line->length = length;
            line->barCount = count;
            for (; b != nullptr; b = bar_after_in_line(b)) {
                if (chainLast != nullptr)
                    chainLast->next = b;
                else
                    chain = b;
                b->prev = chainLast;
                chainLast = b;
            }
            chainLast->next = nullptr;
            // The shortened line counts as finished: setting it as previous keeps it in the table
            // at the final cut, and dealing goes on with the line after it, or with a new one if
            // there is none.
            previous = line;
            tick = chain->position;
            line = line_after(line);
        }
    }
    for (LayoutLine* l = line; l != nullptr; l = line_after(l)) {
        for (LayoutBar* b = l->bars; b != nullptr;) {
            LayoutBar* after = bar_after_in_line(b);
            b->prev = chainLast;
            b->next = nullptr;
            if (chainLast != nullptr)
                chainLast->next = b;
            else
                chain = b;
            chainLast = b;
            b = after;
        }
        // The bars now belong to the chain. Emptying the line lets append_bar start afresh and
        // keeps the freeing of left-over lines from taking these bars along.
        l->bars = nullptr;
    }
    r->chain = chain;
    const int16_t avail = r->width > 0 ? r->width : w->layoutWidth;
    const bool keepWidths = table_settings(w) != nullptr && (table_settings(w)->flags & kSettingsKeepWidths) != 0;
    bool firstOfRecord = true;
    // Hands out the chain's next bar, or a cleared spare or new one when the chain is used up,
    // unlinked and set to the given tick. Bars are reused in order, so they carry their saved
    // width and flags to whatever place they get.
    auto take = [&](int32_t at) -> LayoutBar* {
        LayoutBar* b = chain;
        if (b != nullptr) {
            chain = bar_after_in_line(b);
            if (chain != nullptr)
                chain->prev = nullptr;
            b->next = b->prev = nullptr;
        } else {
            b = take_bar(w);
            if (b == nullptr)
                return nullptr;
            clear_bar(b);
        }
        // A measured natural width holds only for the span it was measured on. The comparison must
        // come before the two assignments below, and dropping the flag makes reflow_measured
        // measure the bar again.
        if (b->position != at || b->length != length_at(w, at))
            b->barFlags = uint16_t(b->barFlags & ~kBarNaturalMeasured);
        b->position = at;
        b->length = length_at(w, at);
        return b;
    };
    // A bar not measured yet needs nothing: its line takes the bars per line until it is shown
    // and measured (its given width would be the share of a line it had before, often the
    // whole width, and keep it alone on its line).
    auto natural = [](const LayoutBar* b) { return int32_t((b->barFlags & kBarNaturalMeasured) != 0 ? b->naturalWidth : 0); };
    while (tick < w->endTick) {
        if (line == nullptr) {
            line = static_cast<LayoutLine*>(new_symbol(kSymLayoutLine));
            if (line == nullptr)
                return 0;
            line->barCount = line->savedBarCount = bars_per_line();
            append_line(w, line);
            // A new line copies the rows of the line before it, so the staves keep their spacings
            // on the lines that are added.
            const LayoutLine* model = static_cast<LayoutLine*>(line->prev);
            for (const LayoutRow* m = model != nullptr ? model->rows : nullptr; m != nullptr; m = row_after(m)) {
                auto* row = static_cast<LayoutRow*>(new_symbol(kSymLayoutRow));
                if (row == nullptr)
                    return 0;
                row->values[0] = m->values[0];
                row->values[1] = m->values[1];
                row->spacing = m->spacing;
                append_row(line, row);
            }
        }
        // The line's former count, read before barCount is replaced further down; modes 1, 3 and 5
        // use it.
        const int16_t own = line->barCount > 0 ? line->barCount : bars_per_line();
        line->position = tick;
        line->length = 0;
        int16_t taken = 0;
        auto add = [&](LayoutBar* b) {
            append_bar(line, b);
            tick += b->length;
            line->length += b->length;
            ++taken;
        };
        // Up to n bars from the tick on, each of no width or of its stored one; false when a
        // bar cannot be had.
        auto add_bars = [&](int16_t n, bool storedWidths) {
            // The end tick can cut the line short, and taken then tells the real count. A saved
            // width of 0 is passed on as it is and gets a share later.
            for (int16_t k = 0; k < n && tick < w->endTick; ++k) {
                LayoutBar* b = take(tick);
                if (b == nullptr)
                    return false;
                b->width = storedWidths ? b->savedWidth : 0;
                add(b);
            }
            return true;
        };
        switch (r->mode) {
        case 0:
        case 1:
        case 2: {
            // Modes 0 and 2 give each line the record's count. Mode 1 gives it to the first line
            // only and lets the following lines keep their own.
            int16_t n = r->mode == 1 && !firstOfRecord ? own : r->barCount;
            n = std::max<int16_t>(1, n);
            if (!add_bars(n, false))
                return 0;
            // Bars in these modes come with width 0, so they are shared out evenly in the default
            // layout width and then scaled to the width available.
            share_widths(line, kLayoutDefaultWidth);
            scale_line(line, kLayoutDefaultWidth, avail, false);
            break;
        }
        case 3:
        case 5: {
            int16_t n = bars_per_line();
            // Mode 5 lets a line lose bars but not gain any beyond its former count; mode 3 fills
            // up to the preferred count again.
            if (r->mode == 5)
                n = std::min(n, own);
            // In an automatic layout the lines before the left tick keep their counts even when
            // their bars are too wide, so that the cut of the lines ahead of the shown part stays
            // put.
            const bool keepCount = autoLayoutMode != 0 && line->position < w->leftTick;
            if (keepCount)
                n = own;
            int32_t sum = 0;
            while (taken < n && tick < w->endTick) {
                LayoutBar* b = take(tick);
                if (b == nullptr)
                    return 0;
                // Takes bars while their natural widths fit. With 1000 available and bars of 400,
                // 350 and 300 the first two make 750, the third would make 1050 and goes back. The
                // first bar of a line is accepted whatever its width, since a line without bars
                // would not move the tick and the loop would not end.
                if (taken > 0 && !keepCount && sum + natural(b) > avail) {
                    // back to the chain's head for the next line
                    b->next = chain;
                    if (chain != nullptr)
                        chain->prev = b;
                    chain = b;
                    break;
                }
                sum += natural(b);
                add(b);
            }
            // What is left is split evenly: 1000 - 750 over two bars adds 125 each, giving 525 and
            // 475. The share is negative when the bars are too wide, so a lone bar of 1200 comes
            // down to 1000; the clamp stops at 0.
            const int32_t share = taken > 0 ? (avail - sum) / taken : 0;
            for (LayoutBar* b = line->bars; b != nullptr; b = bar_after_in_line(b))
                b->width = int16_t(std::clamp<int32_t>(natural(b) + share, 0, INT16_MAX));
            recompute_x(line);
            break;
        }
        case 4:
        default: {
            // Mode 4 goes back to the saved cut: the saved number of bars, each with its saved
            // width, and only bars without one are given a share. A line that has no saved count
            // is cut and shared like a new one.
            if (line->savedBarCount <= 0) {
                if (!add_bars(bars_per_line(), false))
                    return 0;
                share_widths(line, kLayoutDefaultWidth);
                if (!keepWidths)
                    scale_line(line, kLayoutDefaultWidth, avail, false);
            } else {
                if (!add_bars(line->savedBarCount, true))
                    return 0;
                share_widths(line, avail);
            }
            break;
        }
        }
        // Only barCount follows the re-flow; for a line that was there before, savedBarCount
        // stays, so mode 4 can return to it later.
        line->barCount = taken;
        firstOfRecord = false;
        previous = line;
        line = line_after(line);
    }
    // lines left without bars go, the bars left over become spare
    LayoutLine* rest = previous != nullptr ? line_after(previous) : first_layout_line();
    // The table is cut behind the last line that got bars before the remaining lines are freed, so
    // that no link to a freed line is left.
    if (previous != nullptr)
        previous->next = nullptr;
    else
        w->lineTable = nullptr;
    free_line_list(rest);
    // Bars stay over when the score has become shorter; they are kept as spares, which take_bar
    // hands out before it makes new records.
    give_back_bars(w, chain);
    r->chain = nullptr;
    renumber(w);
    return 1;
}

int16_t reflow_from(int32_t tick)
{
    ScoreWindow* w = win();
    if (w == nullptr)
        return 0;
    // In page mode the cut of the lines is left alone unless the automatic mode is 1; answering 1
    // tells the caller that this is no failure.
    if (in_page_mode(w) && autoLayoutMode != 1)
        return 1;
    ReflowRecord r{};
    r.mode = autoLayoutMode == 1 ? 5 : 3;
    r.barCount = bars_per_line();
    r.startTick = autoLayoutMode != 0 ? w->startTick : tick;
    r.width = w->layoutWidth;
    return reflow_lines(&r);
}

// Measures the bars that start between the starting tick and the right tick and lack a valid
// measurement, then re-flows. The order matters: modes 3 and 5 count a bar that is not measured as
// 0 wide. A compact re-flow may fill lines up to the preferred count, the other keeps each line
// within its present count.
int16_t reflow_measured(StaffRecord* staff, int16_t compact)
{
    ScoreWindow* w = win();
    if (w == nullptr)
        return 0;
    const int32_t from = autoLayoutMode != 0 ? w->startTick : w->leftTick;
    for (LayoutLine* l = first_layout_line(); l != nullptr; l = line_after(l))
        for (LayoutBar* b = l->bars; b != nullptr; b = bar_after_in_line(b)) {
            if (b->position < from || b->position >= w->rightTick || (b->barFlags & kBarNaturalMeasured) != 0)
                continue;
            b->naturalWidth = measure_bar_width(staff, b);
            b->barFlags |= kBarNaturalMeasured;
        }
    ReflowRecord r{};
    r.mode = compact != 0 ? 3 : 5;
    r.barCount = bars_per_line();
    r.startTick = from;
    r.width = w->layoutWidth;
    return reflow_lines(&r);
}

int16_t update_range(int32_t tick)
{
    ScoreWindow* w = win();
    if (w == nullptr)
        return 0;
    compute_score_range(w);
    EditorMeter c{};
    editor_meter_start(&c, w->startTick, current_arrangement);
    // The range is widened to whole bars: the start goes back to its bar's start, and an end
    // inside a bar goes on to that bar's end. With bars of 1000 ticks an end of 2500 becomes 3000,
    // while 3000 stays.
    w->startTick = c.at.bar_start;
    editor_meter_start(&c, w->endTick, current_arrangement);
    if (c.at.bar_start != w->endTick)
        w->endTick = c.at.bar_start + c.at.ticks_per_bar;
    if (first_layout_line() == nullptr) {
        if (fill_lines(w->startTick) == 0)
            return 0;
    } else {
        // bar starts taken again from the start with each line's own count; lines added or
        // removed as the bars ask
        ReflowRecord r{};
        r.mode = 1;
        r.barCount = first_layout_line()->barCount;
        r.firstLine = first_layout_line();
        // The first line is moved to the new start before the re-flow, which takes its tick from
        // there. Mode 1 with this line's own count leaves the counts as they were and only takes
        // positions and lengths anew.
        r.firstLine->position = w->startTick;
        r.width = w->layoutWidth;
        if (reflow_lines(&r) == 0)
            return 0;
    }
    if (in_page_mode(w))
        set_page_breaks(0);
    // The inner maximum keeps the upper bound from falling below the lower one when the range is
    // empty, which std::clamp requires.
    tick = std::clamp(tick, w->startTick, std::max(w->startTick, w->endTick - 1));
    if (reflow_from(tick) == 0)
        return 0;
    renumber(w);
    if (w->layoutSymbols != nullptr)
        for (ScoreSymbol* s = w->layoutSymbols->next; s != nullptr; s = s->next)
            if (symbol_type(s) == kSymBarStyle || symbol_type(s) == kSymBarValue)
                s->position = position_of_bar(static_cast<BarLayoutSymbol*>(s)->barNumber);
    // The shown part begins at a bar's start: the bar that holds the tick, or the start of the
    // score when there is none.
    const LayoutBar* bar = bar_holding(tick);
    w->leftTick = bar != nullptr ? bar->position : w->startTick;
    return 1;
}

int16_t match_rows(LayoutLine* only)
{
    ScoreWindow* w = win();
    if (w == nullptr)
        return 0;
    const int16_t rows = shown_staves(w);
    // With a line given the loop runs for that line alone; otherwise it visits the whole table.
    for (LayoutLine* l = only != nullptr ? only : first_layout_line(); l != nullptr; l = only != nullptr ? nullptr : line_after(l)) {
        int16_t n = 0;
        LayoutRow* last = nullptr;
        for (LayoutRow* r = l->rows; r != nullptr;) {
            LayoutRow* after = row_after(r);
            // Rows beyond the number of staves are taken off the end, so the first rows keep their
            // spacings. Since last stays at the last row kept, the chain is closed there before
            // the surplus row is released.
            if (n >= rows) {
                if (last != nullptr)
                    last->next = nullptr;
                else
                    l->rows = nullptr;
                release_symbol_record(r);
            } else {
                last = r;
            }
            ++n;
            r = after;
        }
        for (int16_t k = count_rows(l); k < rows; ++k) {
            auto* row = static_cast<LayoutRow*>(new_symbol(kSymLayoutRow));
            if (row == nullptr)
                return 0;
            row->spacing = default_spacing();
            append_row(l, row);
        }
    }
    // Adding or removing rows changes the line heights, and with them which lines fit on a page.
    set_page_breaks(0);
    return 1;
}

int32_t line_height(const LayoutLine* line)
{
    const ScoreWindow* w = win();
    int32_t first = 0, rest = 0;
    if (w != nullptr)
        visible_spacings(w, line, &first, &rest);
    // One staff height plus the spacings of the visible rows after the first. With a height of 40
    // and spacings 60, 70 and 80 this is 16 * (40 + 150) = 3040; the 60 is the gap above the line
    // and is added by set_page_breaks.
    return 16 * (int32_t(staff_height()) + rest);
}

void set_page_breaks(int16_t reset)
{
    ScoreWindow* w = win();
    LayoutLine* line = first_layout_line();
    if (w == nullptr || line == nullptr)
        return;
    for (LayoutLine* l = line; l != nullptr; l = line_after(l))
        l->flags = uint16_t(l->flags & ~kLinePageStart);
    const int32_t paper = int32_t(w->paperRect.bottom) - w->paperRect.top + 1;
    // Starts a page at the line. A top space that is already set is kept unless a reset is asked
    // for; 0 stands for not set and gets the default.
    auto open_page = [&](LayoutLine* l) {
        l->flags |= kLinePageStart;
        if (reset != 0 || l->topSpace == 0)
            l->topSpace = default_spacing();
    };
    open_page(line);
    // Running is the y of the last visible staff's top on the page, as spacings run from one staff
    // top to the next. With a staff height of 40, one row a line, and top space and spacing of
    // 100, the first line stands at 1600, running stays 1600 and the second line comes to 3200.
    int32_t running = 0;
    for (LayoutLine* l = line; l != nullptr; l = line_after(l)) {
        const int32_t h = line_height(l);
        int32_t first = 0, rest = 0;
        visible_spacings(w, l, &first, &rest);
        // The first pass tries the line below the one before it. If it does not fit it opens a
        // page, and the second pass then finds the page-start flag and accepts it at any height.
        for (int pass = 0; pass < 2; ++pass) {
            int32_t height = (l->flags & kLinePageStart) != 0 ? 16 * int32_t(l->topSpace) : running + 16 * first;
            if (height + h <= paper || (l->flags & kLinePageStart) != 0) {
                // a line too tall for a page of its own still stands alone on it
                running = height + h - 16 * int32_t(staff_height());
                break;
            }
            open_page(l);
        }
        // A line within a page gives up its top space, so that it gets the default again if it
        // later comes to start a page.
        if (reset == 0 && (l->flags & kLinePageStart) == 0)
            l->topSpace = 0;
    }
}

LayoutLine* first_layout_line()
{
    const ScoreWindow* w = win();
    return w != nullptr ? static_cast<LayoutLine*>(w->lineTable) : nullptr;
}

LayoutLine* last_layout_line()
{
    LayoutLine* l = first_layout_line();
    while (l != nullptr && l->next != nullptr)
        l = line_after(l);
    return l;
}

// The end of a line belongs to the next one, so the score's end tick, like any tick before the
// table, is in no line and answers null; callers need a fallback.
LayoutLine* line_of_tick(int32_t tick)
{
    for (LayoutLine* l = first_layout_line(); l != nullptr; l = line_after(l))
        if (tick >= l->position && tick < l->position + l->length)
            return l;
    return nullptr;
}

// Past the last bar this answers the end bar, which stands at the end tick and belongs to no line;
// null is left for a missing window or end bar.
LayoutBar* first_bar_from(int32_t tick)
{
    for (LayoutLine* l = first_layout_line(); l != nullptr; l = line_after(l))
        for (LayoutBar* b = l->bars; b != nullptr; b = bar_after_in_line(b))
            if (b->position >= tick)
                return b;
    const ScoreWindow* w = win();
    return w != nullptr ? table_end_bar(w) : nullptr;
}

LayoutBar* bar_holding(int32_t tick)
{
    for (LayoutLine* l = first_layout_line(); l != nullptr; l = line_after(l))
        for (LayoutBar* b = l->bars; b != nullptr; b = bar_after_in_line(b))
            if (tick >= b->position && tick < b->position + b->length)
                return b;
    return nullptr;
}

int16_t total_bars()
{
    int32_t n = 0;
    for (LayoutLine* l = first_layout_line(); l != nullptr; l = line_after(l))
        for (LayoutBar* b = l->bars; b != nullptr; b = bar_after_in_line(b))
            ++n;
    return int16_t(std::min<int32_t>(n, INT16_MAX));
}

void bar_tick_range(const LayoutBar* bar, int32_t* from, int32_t* to)
{
    *from = bar != nullptr ? bar->position : 0;
    *to = bar != nullptr ? bar->position + bar->length : 0;
}

int32_t line_bar_widths(const LayoutLine* line)
{
    int32_t sum = 0;
    for (const LayoutBar* b = line != nullptr ? line->bars : nullptr; b != nullptr; b = bar_after_in_line(b))
        sum += b->width;
    return sum;
}

int16_t line_staff_x(const LayoutLine* line)
{
    int16_t mx = 0, my = 0;
    score_margins(&mx, &my);
    const ScoreWindow* w = win();
    // The indent counts in page mode only; elsewhere each line starts at the left margin.
    if (w != nullptr && line != nullptr && in_page_mode(w))
        return int16_t(mx + line->indent);
    return mx;
}

int16_t lines_per_screen()
{
    const ScoreWindow* w = win();
    if (w == nullptr || first_layout_line() == nullptr)
        return 1;
    const int32_t h = autoLayoutMode == 2 ? 16 * int32_t(staff_height()) : line_height(first_layout_line());
    const int32_t d = zoomedDistances[kZoomedMinStaffDistance];
    int32_t m = h + d > 0 ? w->layoutHeight / (h + d) : 1;
    const int32_t staves = std::max<int32_t>(1, shown_staves(w));
    // The count is held to the staff limit, so with 3 staves a line no more than a third of it
    // fits. It is at least 1, which page_range needs because it takes a remainder by a multiple of
    // this count.
    return int16_t(std::max<int32_t>(1, std::min<int32_t>(m, kMaxStavesPerPage / staves)));
}

// Gives the ticks of page n, counted from 0, and answers the index of the page reached. When n
// lies beyond the end, the range is that of the last page and the answer is smaller than n, which
// lets a caller correct its index.
int16_t page_range(int16_t n, int32_t range[2], int16_t askAuto)
{
    ScoreWindow* w = win();
    range[0] = range[1] = 0;
    if (w == nullptr || first_layout_line() == nullptr)
        return 0;
    range[0] = w->startTick;
    range[1] = w->endTick;
    int16_t passed = 0;
    if (!in_page_mode(w) || (askAuto != 0 && autoLayoutMode != 0)) {
        const bool compact = autoLayoutMode == 2;
        int32_t c = bars_per_line();
        if (compact)
            for (LayoutLine* l = first_layout_line(); l != nullptr; l = line_after(l))
                c = std::max<int32_t>(c, l->barCount);
        const int32_t perPage = lines_per_screen() * c;
        // bars in the order of the table, perPage to a page
        int32_t k = 0;
        int32_t start = w->startTick;
        for (LayoutLine* l = first_layout_line(); l != nullptr; l = line_after(l))
            for (LayoutBar* b = l->bars; b != nullptr; b = bar_after_in_line(b)) {
                // A page closes when the next one's first bar comes up. With 8 bars a page and 20
                // bars, page 1 runs from bar 8 to the start of bar 16, counted from 0; asking for
                // page 5 leaves the loop with bar 16 to the end tick and answers 2.
                if (k > 0 && k % perPage == 0) {
                    if (passed == n) {
                        range[0] = start;
                        range[1] = b->position;
                        return passed;
                    }
                    ++passed;
                    start = b->position;
                }
                ++k;
            }
        range[0] = start;
        range[1] = w->endTick;
        return passed;
    }
    LayoutLine* pageStart = first_layout_line();
    // The loop has no condition of its own: running out of lines counts as a page end and returns,
    // so pageStart is never set to null.
    for (LayoutLine* l = line_after(pageStart); ; l = line_after(l)) {
        if (l == nullptr || (l->flags & kLinePageStart) != 0) {
            range[0] = pageStart->position;
            range[1] = l != nullptr ? l->position : w->endTick;
            if (passed == n || l == nullptr)
                return passed;
            ++passed;
            pageStart = l;
        }
    }
}

int32_t marker_tick(int16_t number)
{
    ScoreWindow* w = win();
    if (w == nullptr)
        return kNoMarker;
    // Markers on the staves take precedence over those of the layout list; each staff is searched
    // up to its boundary symbol.
    for (StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff)
        for (ScoreSymbol* m = s->next; m != nullptr && (m->flags & kSymbolBoundary) == 0; m = m->next)
            if (symbol_type(m) == kSymLayoutMarker && static_cast<LayoutMarkerSymbol*>(m)->count == number)
                return m->position;
    for (ScoreSymbol* m = w->layoutSymbols != nullptr ? w->layoutSymbols->next : nullptr; m != nullptr; m = m->next)
        if (symbol_type(m) == kSymLayoutMarker && static_cast<LayoutMarkerSymbol*>(m)->count == number)
            return w->snapshotValues.normalised != 0 ? layout_to_tick(layout_bar_of_position(m->position), m->position) : m->position;
    return kNoMarker;
}

void justify_line(StaffRecord* staff, int16_t replace, int16_t refresh)
{
    ScoreWindow* w = win();
    if (w == nullptr || staff == nullptr)
        return;
    LayoutLine* line = line_of_tick(staff->position);
    if (line == nullptr || line->bars == nullptr)
        return;
    // Keeps the line's total width and gives each bar its natural width plus an even part of the
    // rest. A current total of 1000 and natural widths 200, 300 and 250 leave 250: 83 each and 1
    // over, so the bars become 284, 383 and 333. If the natural widths need more than the total,
    // the share is negative and the bars shrink.
    int32_t current = 0, natural = 0;
    int16_t n = 0;
    for (LayoutBar* b = line->bars; b != nullptr; b = bar_after_in_line(b)) {
        b->naturalWidth = measure_bar_width(staff, b);
        b->barFlags |= kBarNaturalMeasured;
        current += b->width;
        natural += b->naturalWidth;
        ++n;
    }
    const int32_t spare = current - natural;
    const int32_t share = spare / n;
    int32_t remainder = spare - share * n;
    for (LayoutBar* b = line->bars; b != nullptr; b = bar_after_in_line(b)) {
        int32_t width = b->naturalWidth + share;
        if (remainder > 0) {
            ++width;
            --remainder;
        }
        // The saved width is set as well, so that a mode 4 re-flow brings back the justified
        // widths.
        b->width = b->savedWidth = int16_t(std::clamp<int32_t>(width, 0, INT16_MAX));
    }
    recompute_x(line);
    // The staves are placed before the refresh, so that the line is redrawn at its new place.
    if (replace != 0)
        place_staves();
    if (refresh != 0) {
        RefreshRange range{0xFFFFFFFFu, line->position, line->position + line->length};
        refresh_changed(&range);
    }
}

namespace {

// A continuation line shows its track staff as the first line does.
void copy_line_settings(StaffRecord* to, const StaffRecord* from)
{
    to->displayFlags = from->displayFlags;
    to->splitPoint = from->splitPoint;
    to->quantise[0] = from->quantise[0];
    to->quantise[1] = from->quantise[1];
    to->voiceEntry = from->voiceEntry;
    to->voiceIndex = from->voiceIndex;
    to->staffPosition = from->staffPosition;
    to->layoutFlags = from->layoutFlags;
    to->stemFlags = from->stemFlags;
    to->partFlags = from->partFlags;
    to->transposition = from->transposition;
    to->defaultClef = from->defaultClef;
    to->defaultKey = from->defaultKey;
    to->settings = from->settings;
    to->metrics = from->metrics;
    to->lineSpacing = from->lineSpacing;
    to->layoutRecord = from->layoutRecord;
    constexpr uint16_t kCopiedFlags = kStaffTablature | kStaffBracketStart;
    // Only the tablature and bracket bits are taken from the model; the other bits, such as the
    // hidden one, describe the target staff itself and stay. The drum map bit in extra is treated
    // the same way.
    to->flags = uint16_t((to->flags & ~kCopiedFlags) | (from->flags & kCopiedFlags));
    to->extra = uint8_t((to->extra & ~kStaffDrumMap) | (from->extra & kStaffDrumMap));
}

// Enough systems for the lines from the one that holds leftTick that start before rightTick,
// within the staff limit.
int16_t make_line_systems(ScoreWindow* w, LayoutLine* line, int16_t limit)
{
    int16_t systems = 0;
    // Counts lines until the next one starts at or after the right tick or the staves reach the
    // limit. With 3 staves a system and a limit of 8 it stops at 3 systems, as 9 is the first
    // count not below 8.
    for (LayoutLine* l = line; l != nullptr; l = line_after(l)) {
        ++systems;
        const LayoutLine* next = line_after(l);
        if (next == nullptr || systems * w->staffCount >= limit || next->position >= w->rightTick)
            break;
    }
    int16_t have = 0;
    StaffRecord* last = nullptr;
    for (StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff) {
        // A staff that is its own system's last marks the end of a system. Systems are only added
        // here; surplus ones stay in the chain.
        if (s == s->systemLast)
            ++have;
        last = s;
    }
    for (; have < systems; ++have) {
        StaffRecord* first = new_system(last);
        if (first == nullptr)
            return 0;
        StaffRecord* model = w->firstStaff;
        // The new system is at the end of the chain, so this visits just its staves, while model
        // goes through the first system in step and gives each its counterpart's settings.
        for (StaffRecord* s = first; s != nullptr; s = s->nextStaff, model = model->nextStaff) {
            copy_line_settings(s, model);
            last = s;
        }
    }
    return 1;
}

}  // namespace

int16_t place_staves()
{
    ScoreWindow* w = win();
    if (w == nullptr || w->firstStaff == nullptr)
        return 1;
    LayoutLine* line = line_of_tick(w->leftTick);
    if (line == nullptr)
        line = first_layout_line();
    if (line == nullptr)
        return 1;
    const bool page = in_page_mode(w);
    // Running heights are in sixteenths of a staff origin unit and are divided by 16 when stored.
    // The distance between the two tops is used without its sign.
    int32_t running = 16 * int32_t(w->scoreRect.top - w->pageRect.top);
    if (running < 0)
        running = -running;
    if (page)
        running += 16 * int32_t(line->topSpace);
    int16_t placed = 0;
    const int16_t limit = w->pageStaffCount > 0 ? std::min<int16_t>(w->pageStaffCount, kMaxStavesPerPage) : int16_t(kMaxStavesPerPage);
    // The systems must exist before the walk below, which goes through the staff chain and the
    // lines side by side and makes no staves itself.
    if (make_line_systems(w, line, limit) == 0)
        return 0;
    int16_t mx = 0, my = 0;
    score_margins(&mx, &my);
    LayoutRow* row = line->rows;
    int16_t index = 0;
    bool firstVisible = true;
    for (StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff) {
        s->position = line->position;
        s->endPosition = line->position + line->length;
        s->xOrigin = int16_t(line_staff_x(line) / 16);
        s->width = int16_t(std::max(0, mx + w->layoutWidth - 16 * s->xOrigin));
        const bool hiddenRow = page && row_visible(w, index) == 0;
        if (hiddenRow)
            s->flags |= kSymbolHidden;
        // The first visible staff of a system takes no spacing, as running already holds its top.
        // Hidden staves add none either, so those below move up. Outside page mode the rows' own
        // spacings are ignored.
        if (!hiddenRow && !firstVisible)
            running += 16 * int32_t(page ? (row != nullptr ? row->spacing : default_spacing()) : default_spacing());
        s->yOrigin = int16_t(std::min<int32_t>(running / 16, kMaxStaffY));
        if (!hiddenRow)
            firstVisible = false;
        ++placed;
        ++index;
        if (row != nullptr)
            row = row_after(row);
        if (s == s->systemLast || s->nextStaff == nullptr) {
            LayoutLine* next = line_after(line);
            // Staves after this point keep their old ticks and places, as no shown line is left
            // for them.
            if (next == nullptr || placed >= limit || next->position >= w->rightTick)
                break;
            running += 16 * int32_t(staff_height());
            line = next;
            row = line->rows;
            index = 0;
            firstVisible = true;
        }
    }
    return 1;
}

void paginate(int16_t pageMode)
{
    ScoreWindow* w = win();
    if (w == nullptr || w->pageIndex < 0)
        return;
    int32_t range[2] = {};
    page_range(w->pageIndex, range, pageMode == 0 ? 1 : 0);
    // Nothing is placed again while the page covers the same ticks, so repeated calls cost little.
    // Page mode 0 asks page_range to honour the automatic layout; a negative page index leaves the
    // window as it is.
    if (range[0] != w->leftTick || range[1] != w->rightTick) {
        w->leftTick = range[0];
        w->rightTick = range[1];
        place_staves();
    }
}
