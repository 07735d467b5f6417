#pragma once
// The line and bar table of the score layout: which bars form each line (system), how wide
// each bar is, how many staff rows a line has and how far apart they are, and where pages
// break. Built from the window's tick range and the bar lengths of the signature list, with
// the stored values of the layout part where it holds them; re-flowed when bars change width;
// walked to find pages. Symbols inside the bars are laid out elsewhere (spacing, placement).
//
// Widths are score units; a freshly filled line shares the layout width W (32767, or 1024 for
// a stored layout of format 4371 or older) and is then scaled to the window's layout width.
// Heights and spacings are units too, summed in sixteenths. Everything works on the current
// score window. User-interface thread only.

#include <cstdint>
#include "score/layout_part.h"

struct ScoreWindow;
struct StaffRecord;
struct TrackRecord;

// Program-wide auto-layout mode: 0 off, 1 format pages, 2 format pages compactly.
extern int16_t autoLayoutMode;

constexpr int kMaxStavesPerPage = 82;
// The layout settings symbol's state flags.
constexpr uint16_t kSettingsKeepWidths = 0x400;     // re-flow keeps the stored widths
constexpr uint16_t kSettingsNoStoredLayout = 0x2000 | 0x4000;

// The layout anchors the table needs: with a fresh list the layout symbol head (type 26, key
// 0x201A, position -2147483647), the layout settings symbol (type 32, key 0x2020, zoom 100)
// and the end bar, each made when missing. 0 when one cannot be made.
int16_t make_layout_anchors(ScoreWindow* w, int16_t freshList = 1);

// The shown staves of one system (a part's staves, two with voices of both groups or a split),
// stored as the window's staff count.
int16_t count_score_staves(ScoreWindow* w);
// The format of the stored layout the last build read, 0 when none was read.
int16_t stored_layout_format();
// Frees the lines with their bars and rows, the spare bars and the end bar.
void free_line_table(ScoreWindow* w);

// Makes the anchors (the symbol head too with newList), reads the stored layout (the given
// layout track, else the window's own; none with fresh) and fills the table from startTick to
// endTick, then sets page breaks. Without a stored layout the settings get flags 0x2000 and
// 0x4000 and zoom 100. 0 when a node cannot be had (the table stays as far as it got).
int16_t build_lines(TrackRecord* stored, int16_t newList, int16_t fresh);
// Appends lines after the last one from a tick to the window's end tick; 0 when a node cannot
// be had.
int16_t fill_lines(int32_t from);
// Frees lines, bars and rows, the end bar, the layout settings and the spare bars; a mode other
// than 0 also the layout symbols (mode 1 first takes the anchored ones out).
void free_lines(int16_t mode);
// Frees the table, builds it anew and scales every line from W to the width.
int16_t rebuild_lines(int16_t width);
// A line's bar widths (and with indent its indent) scaled from width a to width b.
void scale_line(LayoutLine* line, int16_t a, int16_t b, bool indent);
// The staves' lines fitted to a new layout width of the window (the table keeps its widths).
void scale_lines(ScoreWindow* w, int16_t oldWidth, int16_t newWidth);

// A re-flow: mode 0..5, the bar count of modes 0 to 2, the tick from which bars are flowed,
// the first line, the bars taken (filled in), the width available.
struct ReflowRecord {
    int16_t mode;
    int16_t barCount;
    int32_t startTick;
    LayoutLine* firstLine;
    LayoutBar* chain;
    int16_t width;
};
int16_t reflow_lines(ReflowRecord* record);
int16_t reflow_from(int32_t tick);
// Measures the not yet measured bars from leftTick (startTick in auto layout) to rightTick
// through the staff and re-flows with mode 3 (compact) or 5.
int16_t reflow_measured(StaffRecord* staff, int16_t compact);
// startTick and endTick recomputed from the shown parts as whole bars, the table fitted to the
// bars (lines added or removed), re-flowed from the bar at the tick, bars renumbered, the
// anchored layout symbols placed again and leftTick set to that bar.
int16_t update_range(int32_t tick);
// Every line (or the one given) gets one row per shown staff: extra rows freed, new rows at the
// default spacing; then page breaks. 0 when a row cannot be had.
int16_t match_rows(LayoutLine* line);
void set_page_breaks(int16_t reset);

// Queries.
LayoutLine* first_layout_line();
LayoutLine* last_layout_line();
LayoutLine* line_of_tick(int32_t tick);
// The first bar at or after the tick, else the end bar.
LayoutBar* first_bar_from(int32_t tick);
// The bar that holds the tick, none outside the table.
LayoutBar* bar_holding(int32_t tick);
int16_t total_bars();
void bar_tick_range(const LayoutBar* bar, int32_t* from, int32_t* to);
int32_t line_bar_widths(const LayoutLine* line);
// The left margin plus, in page mode, the line's indent.
int16_t line_staff_x(const LayoutLine* line);
// The tick range of page n (or of the last page); answers the pages passed. askAuto counts
// pages as scroll mode does in auto-layout mode.
int16_t page_range(int16_t n, int32_t range[2], int16_t askAuto);
// The tick of the marker symbol (type 50) with the number: from the staves, else from the
// layout symbols; 2147483647 when none.
int32_t marker_tick(int16_t number);
// The lines of c bars a page holds in scroll mode (and in auto layout when asked): the layout
// height over a line's height and the minimum staff distance, at most 82 staves, at least 1.
int16_t lines_per_screen();
// A line's height in sixteenths: the staff height and the spacings of its visible rows after
// its first visible one.
int32_t line_height(const LayoutLine* line);

// Editing.
void justify_line(StaffRecord* staff, int16_t replace, int16_t refresh);
void paginate(int16_t pageMode);
// The staff records placed on the lines from the one holding leftTick; a system of records
// is added for each further line before rightTick (0 when a record cannot be had).
int16_t place_staves();
