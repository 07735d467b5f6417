#pragma once
// Staff sizes and the window's zoom: every staff draws with a StaffMetrics record scaled to
// its size percentage times the window's zoom. The default record (100 %) is global; the
// window keeps one scaled copy per other percentage in use, as pool records of symbol type
// 67 listed from sizeRecords. Also the conversions between window pixels and score units
// through the window's scale pairs. User-interface thread only.

#include <cstdint>
#include "score/score_symbols.h"
#include "score/staff_record.h"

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

// a x b / c in 16 bits; 0 for a 0 divisor.
int16_t mul_div16(int16_t a, int16_t b, int16_t c);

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
// Sets the window's zoom: the copies are dropped and the 100 % copy made current.
void set_window_zoom(int16_t percent);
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
