#pragma once
// The classic layer's two continuous controls: a vertical fader with a sliding thumb and a
// rotary knob drawn from an icon with a small pointer bitmap. Both can redraw only what a move
// changed: the caller passes the value it drew last as the previous value. They draw into the
// current drawing target (shell/drawing/drawing_context.h); rectangles are inclusive.
// User-interface thread only.

#include <cstdint>
#include "song/model/classic_geometry.h"

// Fader state bits.
inline constexpr int32_t kFaderPartial = 0x2;   // the thumb moved: repaint only its old band
inline constexpr int32_t kFaderOn = 0x4;        // the face pattern, a sunken thumb
inline constexpr int32_t kFaderFlat = 0x10000;  // the flat background of faders outside dialogs

// rect: left, top, right, bottom. direct: the value grows downwards.
void draw_fader(const int16_t rect[4], int16_t value, int16_t previous, int16_t maximum, int32_t state,
                int16_t thumb_height, int16_t direct);
void draw_fader_background(const ClassicRect& rect, bool on, bool flat);
// The thumb's offset from the top of the rectangle inset by one pixel.
int16_t fader_thumb_offset(const ClassicRect& inner, int16_t value, int16_t maximum, int16_t thumb_height,
                           bool direct);

// value and previous 0..127; full: the whole knob, else only the pointer moves.
void draw_knob(const int16_t rect[4], int16_t value, int16_t previous, int16_t full);

struct KnobSize {
    bool large;
    int16_t icon;          // the knob icon's resource number
    const char* pointer;   // the pointer bitmap's name
    int16_t icon_size;
    int16_t pointer_size;
    int16_t origin_offset;
    int16_t steps;         // the last table index
};
// Large when the rectangle is wider than 24 and taller than 25 pixels.
const KnobSize& knob_size_for(const ClassicRect& rect);
ClassicPoint knob_origin(const ClassicRect& rect, const KnobSize& size);
// The pointer bitmap's position relative to the knob's origin for a table index (clamped).
ClassicPoint knob_pointer_entry(const KnobSize& size, int index);
// The table index of a value 0..127.
int knob_index(const KnobSize& size, int16_t value);
