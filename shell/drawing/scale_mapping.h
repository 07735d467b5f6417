#pragma once
// The horizontal axis of a song view: a view x coordinate against a song position (ticks) and
// a second unit, the offset (by default a time in subframes), and back. The mapping is linear
// in one unit and reaches the other through two converters: mode 0 spaces ticks evenly (bars
// and beats look regular), mode 1 spaces the offset evenly (real time looks regular). The
// scale comes from one of two zoom tables of 24 steps, or from a fixed pair that bypasses
// them; the origin is the position at the frame's left edge and scrolls with the view.
//
// The converters take a context: the mapping's converter record (song/time/tempo_map.h), which a
// TempoSegmentCache installs itself into. Values at or below 0 convert to 0 without a call.
// Main thread only.

#include <cstdint>
#include "song/model/classic_geometry.h"
#include "song/time/tempo_map.h"

constexpr int16_t kZoomSteps = 24;
constexpr uint8_t kLinearInTicks = 0;
constexpr uint8_t kLinearInOffset = 1;

// n pixels for every d ticks (mode 0) or d offset units (mode 1).
struct ScalePair {
    int32_t numerator;
    int32_t denominator;
};

// The tables copied into every mapping: index 8 of the tick table is a pixel per tick,
// index 20 a pixel per quarter, index 23 a pixel per 4/4 bar.
extern const ScalePair kTickZoomTable[kZoomSteps];
extern const ScalePair kOffsetZoomTable[kZoomSteps];

struct ScaleMapping {
    const ClassicRect* frame;     // the view's area; its left edge is the origin's x
    const int16_t* right_edge;    // the view's current right x, kept by the owner
    uint8_t mode;                 // kLinearInTicks or kLinearInOffset
    int32_t origin_position;      // ticks at the left edge, never negative
    int32_t origin_offset;        // the origin converted to the offset unit
    int32_t scale_numerator;      // pixels per denominator units
    int32_t scale_denominator;
    uint8_t fixed_scale_on;       // the zoom tables are bypassed
    int32_t fixed_numerator;
    int32_t fixed_denominator;
    uint8_t zoom;                 // 0..23
    ScalePair tick_zoom[kZoomSteps];
    ScalePair offset_zoom[kZoomSteps];
    ScaleConverters converters;   // context, both converters, the installed cache
};

void scale_mapping_init(ScaleMapping* mapping, int32_t origin, const ClassicRect* frame, const int16_t* right_edge,
                        uint8_t mode, int16_t zoom);
// ppq_to_smpte and smpte_to_ppq with the mapping's converter record as context (after a
// TempoSegmentCache is released).
void scale_mapping_default_converters(ScaleMapping* mapping);
void scale_mapping_set_converters(ScaleMapping* mapping, ScaleConverter position_to_offset,
                                  ScaleConverter offset_to_position, void* context);
// Negative origins become 0; false when the origin stays as it was.
bool scale_mapping_set_origin(ScaleMapping* mapping, int32_t position);
int32_t scale_mapping_origin(const ScaleMapping* mapping);
// Clamped to 0..23; false when the index is the current one and not 0 (index 0 is always
// applied again). While the fixed scale is on, the index is kept and the fixed pair stays.
bool scale_mapping_set_zoom(ScaleMapping* mapping, int16_t index);
int16_t scale_mapping_zoom(const ScaleMapping* mapping);
// Any mode other than 0 is mode 1. The scale is taken from the new mode's table at once.
void scale_mapping_set_mode(ScaleMapping* mapping, uint8_t mode);
uint8_t scale_mapping_mode(const ScaleMapping* mapping);
// Remembers the pair; while the fixed scale is on it is the scale at once.
void scale_mapping_set_fixed_scale(ScaleMapping* mapping, int32_t numerator, int32_t denominator);
// On: the remembered pair becomes the scale. Off: the zoom table's pair at the current index.
void scale_mapping_use_fixed_scale(ScaleMapping* mapping, bool on);
ScalePair scale_mapping_scale(const ScaleMapping* mapping);
void scale_mapping_set_edge(ScaleMapping* mapping, const int16_t* right_edge);

int32_t position_to_offset(const ScaleMapping* mapping, int32_t position);
int32_t offset_to_position(const ScaleMapping* mapping, int32_t offset);
// Products and quotients are exact and cut toward zero. An x beyond the 16-bit range is held
// at its limit rather than wrapped into view.
int32_t x_to_position(const ScaleMapping* mapping, int16_t x);
int32_t x_to_offset(const ScaleMapping* mapping, int16_t x);
int16_t position_to_x(const ScaleMapping* mapping, int32_t position);
int16_t offset_to_x(const ScaleMapping* mapping, int32_t offset);
// The position at the right edge, and the visible length in ticks.
int32_t scale_mapping_right_position(const ScaleMapping* mapping);
int32_t scale_mapping_span(const ScaleMapping* mapping);
