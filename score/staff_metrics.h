#pragma once
// Staff sizes and the window's zoom: every staff draws with a StaffMetrics record scaled to
// its size percentage times the window's zoom. The default record (100 %) is global; the
// window keeps one scaled copy per other percentage in use, as pool records of symbol type
// 67 listed from sizeRecords. Also the conversions between window pixels and score units
// through the window's scale pairs. User-interface thread only.

#include <cstdint>
#include "score/score_symbols.h"
#include "score/staff_record.h"
#include "shell/drawing/fonts.h"

struct ScoreWindow;
struct StaffRecord;

// A scaled copy in the window's list.
struct MetricsCopy : ScoreSymbol {
    StaffMetrics metrics;
    int16_t percent;
};
SCORE_SYMBOL_FITS(MetricsCopy, 66);

// The record drawing and measuring use now (the default one unless a staff chose its own).
extern StaffMetrics* currentMetrics;
void select_staff_metrics(StaffMetrics* metrics);
StaffMetrics* current_staff_metrics();

// The copy for percentage x zoom / 100 of the current window (made when missing), the
// default record at 100 % or when no copy can be had (warning 8356).
StaffMetrics* metrics_for_percentage(int16_t percent);
// The default record's values scaled to b % into the copy, with the default font and a unit
// of at least 1.
void fill_metrics_copy(StaffMetrics* copy, int16_t percent);
// Every copy of the window back to the pools (its staves and the current record fall back
// to the default one).
void free_metrics_copies(ScoreWindow* w);
// Frees the copies of a percentage that no staff of the chain from the given one uses.
void drop_unused_metrics(StaffRecord* from, int16_t percent);
// Staves and the current record that point at the copy take the default record.
void unbind_metrics(const StaffMetrics* copy);
// Sets the window's zoom: the zoomed layout distances are recomputed, the copies dropped and
// the 100 % copy made current.
void set_window_zoom(int16_t percent);

// The layout distances that follow the zoom (score units): 10, 25, the minimum staff
// distance of the score constants, 65 and 10, each times the zoom / 100.
constexpr int kZoomedDistances = 5;
extern int16_t zoomedDistances[kZoomedDistances];
constexpr int kZoomedMinStaffDistance = 2;
void compute_zoomed_distances(int16_t zoomPercent);
constexpr int32_t kTextMetricsRefused = 8356;

// Conversions of the current window (16-bit multiply-divide through its scale pairs; the
// page pair in page mode).
int16_t units_to_pixels_x(int16_t units);
int16_t units_to_pixels_y(int16_t units);
int16_t pixels_to_units_x(int16_t pixels);
int16_t pixels_to_units_y(int16_t pixels);
// A window point to staff units and back (the scroll position and the staff's offsets).
ClassicPoint window_to_staff(ClassicPoint point, const StaffRecord* staff);
ClassicPoint staff_to_window(ClassicPoint point, const StaffRecord* staff);
// A rectangle of absolute units to window pixels and back.
ClassicRect units_rect_to_window(const ClassicRect& units);
ClassicRect window_rect_to_units(const ClassicRect& window);

// The metrics of a staff made current with the staff's step (none: the default record with
// step value 48); save_metrics keeps the current record and its step once (nested saves do
// nothing) until restore_metrics.
void use_staff_metrics(StaffRecord* staff);
void save_metrics();
void restore_metrics();

// Drawing in a staff's units: the drawing scale of the window's pairs over the scroll
// position, the origin moved by the staff's offsets, the staff's metrics current. Not
// nestable: a second select does nothing until the release.
void select_staff_context(StaffRecord* staff);
void release_staff_context();
StaffRecord* staff_context();

// Rectangles of a symbol: its placed box in window pixels (texts and two other types 6
// pixels wider); in units moved by its staff's offsets and grown for redrawing; its outline
// in window pixels; the window rectangle grown by 4 pixels added to an accumulator whose
// left 0x7FFF means empty.
ClassicRect symbol_window_rect(ScoreSymbol* symbol);
ClassicRect symbol_units_rect(ScoreSymbol* symbol);
ClassicRect symbol_outline_window_rect(ScoreSymbol* symbol);
void add_symbol_rect(ScoreSymbol* symbol, ClassicRect* accumulator);
// Where a symbol stands in its staff's units: a note at its chord's x and its step's y, any
// other symbol at its box's top-left.
ClassicPoint symbol_anchor(ScoreSymbol* symbol);

// Lines in a staff's units (its drawing context is selected for the time of the line when it
// is not the current one): one pixel on the screen; while printing, filled rectangles as thick
// as the printer's resolution / 144 (a vertical one grows to the left when side is set, else
// to the right).
void draw_score_hline(const StaffRecord* staff, int16_t x1, int16_t y, int16_t x2);
void draw_score_vline(const StaffRecord* staff, int16_t x, int16_t y1, int16_t y2, int16_t side);
// Moves the drawing origin by units inside the selected staff context.
void move_score_origin(int16_t dx, int16_t dy);
// A box of score units at a staff (none: the absolute units of the window) in window pixels,
// and whether it meets the area being drawn (the score area when nothing is drawn).
ClassicRect score_box_to_window(const StaffRecord* staff, const ClassicRect& box);
bool score_box_visible(const StaffRecord* staff, const ClassicRect* box);
// The window rectangle drawing is limited to (set by the content drawing), none: scoreRect.
void set_score_draw_area(const ClassicRect* area);

// A text style: font number, point size, style bits (0x4000 boxed, 0x8000 framed, the rest
// the font's own) and flags.
struct TextStyle {
    int16_t font;
    int16_t size;
    uint16_t style;
    uint16_t flags;
};
constexpr uint16_t kTextNoDescent = 0x1;
constexpr uint16_t kTextAlwaysScaled = 0x2;
constexpr uint16_t kTextNeverScaled = 0x8;
constexpr uint16_t kTextZoomScaled = 0x20;
constexpr uint16_t kTextBoxed = 0x4000;
constexpr uint16_t kTextFramed = 0x8000;
constexpr uint16_t kTextFontStyleBits = 0x3FFF;
// Modes of text_font.
constexpr int16_t kTextScaleAuto = -1;
constexpr int16_t kTextScaleOff = 0;     // scaled unless never scaled, when the zoom is not 100 %
constexpr int16_t kTextScaleOn = 1;

// The font record of a style in score units (size x 16, scaled as the mode says and rounded
// to whole pixels); its font style bits are set for the next font selection.
void text_font(const TextStyle& style, FontRecord* out, int16_t mode);
bool select_text_font(const TextStyle& style);
void measure_styled_text(const TextStyle& style, const char* text, ClassicRect* out);
void draw_styled_text(const TextStyle& style, const char* text, const ClassicRect& rect);
