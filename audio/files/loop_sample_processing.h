#pragma once
// Resampling (a tape-speed change: f times as long, pitch lowered by f) and time stretching
// (f times as long at the same pitch) of loop samples, from one memory sound into another.
// The resampler is a bandlimited interpolation over a Kaiser-windowed sinc table in 16.16
// fixed point; the stretcher a synchronised overlap-add with 20 ms correlation windows.

#include <cstdint>

struct LoopTrack;
struct Sound;

constexpr int32_t kResampleNoOutput = 8;
constexpr int32_t kResampleClipped = 101; // some output was clipped: still a success
constexpr int32_t kStretchNoBuffer = 1;

// 0 (or 101 after clipping), 8 without an output, 4 when the modes do not fit.
int32_t resample_sound(Sound* input, Sound* output, double output_rate);
// 0 or an error code (1 when the buffer cannot be had). With search mode 1 the match search
// runs both ways when the sound gets longer and forwards when it gets shorter; with 0 always
// forwards.
int32_t stretch_sound(Sound* input, Sound* output, double factor, int32_t search_mode);

// Every sample of the track in place: 0, or -6 when one could not be prepared or processed
// (the samples before it stay processed).
int16_t resample_track_samples(LoopTrack& track, double factor);
int16_t stretch_track_samples(LoopTrack& track, double factor);
