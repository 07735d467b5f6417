#pragma once
// Snapping a tick to the window's snap grid, and the beat grid of the bar that holds a tick
// (its beats and beam groups, from the signature or a composite signature display). Both
// keep one cache, shared by the score windows; reset_grid_caches forgets them.
// User-interface thread only.

#include <cstdint>

struct StaffRecord;

constexpr int kGridEntries = 16;

struct BeatGrid {
    int32_t groupStart, groupEnd;     // the beam group of the tick last asked
    int32_t beatStart, beatLength, beatEnd, nextBeatLength;
    int32_t beatLengthCopy;
    int32_t barStart, barLength;
    int16_t numerator, denominator, barNumber;
    int32_t cachedTick;               // kNoTick: none
    int16_t builtNumerator, builtDenominator;   // 0: none
    int16_t groups[kGridEntries + 1]; // cumulative group ends from the bar start, ended by 0
    int16_t beats[kGridEntries + 1];  // cumulative beat ends from the bar start, ended by 0
    int16_t beatUnit;                 // 1536 / denominator
    int32_t reportedBeatLength;
    void (*hook)(BeatGrid* grid);
};

constexpr int32_t kNoTick = 0x7FFFFFFF;

int32_t snap_position(int32_t tick);
int32_t snap_point(StaffRecord* staff, int16_t x, int16_t y);
// kNoTick asks for the window's end tick.
BeatGrid* beat_grid_at(int32_t tick);
int32_t beat_end_at(int32_t tick, const BeatGrid* grid);
void reset_grid_caches();
void set_grid_hook(void (*hook)(BeatGrid* grid));
// Widens the range to whole bars within the window's left and right ticks.
void whole_bar_range(int32_t* from, int32_t* to);
// The default beam grouping of a numerator 1..16, in denominator units, ended by 0.
const uint8_t* default_grouping(int32_t numerator);
