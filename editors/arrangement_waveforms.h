#pragma once
// The arrangement's picture of an audio part: the overview peaks of each of its audio events,
// one band per channel, on the part's colour (light grey for events outside the list, inverted
// when selected). Main thread only.

#include <cstdint>

#include "song/model/classic_geometry.h"

struct TrackRecord;

// The waveforms of a part's audio events into its rectangle, from tick `left` to `right`; 1.
int16_t draw_part_waveforms(const ClassicRect* rect, TrackRecord* part, int16_t ticks_per_pixel, int32_t left,
                            int32_t right);
// The peak table of one-byte overview entries for a height (rebuilt when the height changes).
const int16_t* peak_scale_table(int16_t height);
