#pragma once
// The arrangement window's drop of a pool entry and its deletion of selected audio parts.
// A drop turns the mouse into a song position on the window's grid and a track row, snaps the
// segment's event so that its sound (not its offset) lands on the grid, and hands the audio
// data the placing (audio/tracks/arrangement_audio.h); the window then selects the new part
// alone, redraws its row and comes to the front. Main thread only.

#include <cstdint>

struct ArrangementView;
struct AudioSegment;

// A drop at the window's pixel (x, y); 1 when an event was placed.
int16_t drop_pool_entry_at(ArrangementView* view, AudioSegment* segment, int16_t y, int16_t x, int16_t key);
// A drop at a song position and track row of the window's slot (of the current arrangement,
// on no grid, without a window); 1 when an event was placed.
int16_t drop_pool_entry(ArrangementView* view, AudioSegment* segment, int32_t position, int16_t row, int16_t key);

// The window's selected audio parts deleted, their files that nothing else uses flagged and
// removed; 1.
int16_t delete_selected_audio_parts(ArrangementView* view);
