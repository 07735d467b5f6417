#pragma once
// Analytic quantise (function code 15): a grid chosen per passage instead of a fixed one. On
// a scratch copy of the notes, with chords merged to single onsets, the analysis decides bar
// by bar and beat by beat whether a passage is played in straight or triplet subdivisions
// and how fine, and marks its decisions with marker nodes. The decisions are carried into
// the edited list, each note is moved to the nearest point of the grid decided for it, and
// notes near eighth points are pulled onto them.
//
// In the scratch list the displacement word (EventNode::value) of a node holds a grid index
// 0..14 of kAnalyticGrids, not a move; in the edited list it is the quantise displacement.

#include <cstdint>
#include "song/model/records.h"

constexpr int kAnalyticGridCount = 15;
// Ticks of each grid index: odd indices straight, even ones from 2 triplet.
constexpr int16_t kAnalyticGrids[kAnalyticGridCount] = {6, 12, 16, 24, 32, 48, 64, 96, 128, 192, 256, 384, 512, 768, 1024};

// Marker kinds of the scratch list (status byte).
constexpr uint8_t kMarkerDecided = 18;
constexpr uint8_t kMarkerBar = 21;
constexpr uint8_t kMarkerHalfBar = 22;
constexpr uint8_t kMarkerGridPoint = 23;
// Node flags of the analysis.
constexpr uint16_t kAnalysisHint = 0x0002;
constexpr uint16_t kAnalysisChordHead = 0x0008;
constexpr uint16_t kAnalysisChordMember = 0x0010;
constexpr uint16_t kAnalysisDecided = 0x0020;
constexpr uint16_t kAnalysisFixed = 0x0040;

// The run's state, from the requested grid.
struct AnalyticRun {
    int16_t base;       // the smallest grid index the run may decide
    bool straight;      // the base index is odd
    int16_t tolerance;  // ticks: grid(base) / 2 - 1
    int16_t slack;      // tolerance - 2
    int16_t proximity;  // ticks within which a marker reuses a node
};
AnalyticRun analytic_run_for(int32_t requested_grid);

int16_t analytic_quantize(int16_t slot, int16_t marking);
int32_t grid_distance(int32_t position, int32_t grid);
int16_t straight_index_for(const AnalyticRun& run, const EventNode* node, int32_t interval);
int16_t grid_index_for(const AnalyticRun& run, const EventNode* node, int32_t interval);
