#pragma once
// Conversions between song positions in ticks (384 per quarter) and sample frames at a rate,
// through one shared converter that follows the tempo map (audio/system/time_converter.h). Every
// conversion first sets the converter's rate; results are truncated toward zero and negative
// positions convert to 0. The length of a sample count depends on the tempo where it starts.
// Main thread only: the shared converter has a cache and no lock.

#include <cstdint>

class ATimeConverter;
struct TempoMapRecord;

// The shared converter, made at 44100 Hz on first use and destroyed at exit.
ATimeConverter& shared_time_converter();

int32_t ticks_to_samples(int32_t ticks, int32_t rate);
int32_t samples_to_ticks(int32_t samples, int32_t rate);
// Samples that `count` ticks last from `start` (a start of 0 or less measures from 0).
int32_t ticks_to_sample_count(int32_t start, int32_t count, int32_t rate);
// Ticks that `count` samples last from `start`.
int32_t sample_length_in_ticks(int32_t start, int32_t count, int32_t rate);
// The tempo-map record after `record`, following a block link; the end record stays.
const TempoMapRecord* next_tempo_record(const TempoMapRecord* record);
// SMPTE subframes of a sample count; `text` receives the time as "mm:ss:ff" (9 bytes).
int32_t format_sample_length(int32_t count, char* text, int32_t rate);
// Refreshes the time offsets of the audio event list's nodes after a tempo change; the
// number of nodes. With at least one node every channel's play list is rebuilt next time.
int32_t refresh_audio_event_offsets();
