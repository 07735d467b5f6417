#pragma once
// The value popups of the arrangement's info line and, later, of the part editors' bars: the
// quantise popup over the 24 entries of the snap table, in three columns.

#include <cstdint>

// The quantise popup at a point of the current window: the snap index chosen (the first and
// second entries both give 1, every further entry its index), or -1 when nothing was chosen.
int16_t quantise_popup(int16_t x, int16_t y);
