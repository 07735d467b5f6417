#pragma once
// Loop-track files (*.trk): a tempo, a note list at 480 ticks per beat and up to 128 mono
// 16-bit samples, each answering a range of notes. Reading fills a LoopTrack; rendering
// plays every note's sample at its time into one mono 16-bit buffer, after resampling and
// stretching the samples for a new tempo or pitch, and leaves a complete WAV image.

#include <cstdint>

#include "audio/files/loop_track_record.h"

constexpr int16_t kLoopTrackCannotOpen = -2;
constexpr int16_t kLoopTrackNotATrack = -3;   // or a sample with a nonzero mode byte
constexpr int16_t kLoopTrackNoMemory = -4;
constexpr int16_t kLoopTrackReadFailed = -5;  // short file, or no sample objects
constexpr int16_t kLoopTrackNoSample = -6;    // a note without a sample, or a sample not processed

// Reads the file at the (Windows) path into the record, whose dialog settings stay. Buffers
// made before a failure stay in the record for free_loop_track.
int16_t read_loop_track(const char* path, LoopTrack& track);
// The same over the bytes of a file already in memory (the path only goes into the record).
int16_t read_loop_track_bytes(const uint8_t* data, int32_t size, const char* path, LoopTrack& track);
// Renders the track into its output. Target tempo in beats per minute (0 keeps the track's),
// pitch factor and stretch factor 0 for none, beat count 0 or less for the pattern length
// (16 beats at most). Changes the record's tempo and samples.
int16_t render_loop_track(LoopTrack& track, float target_tempo, int16_t switch_a, float pitch, int16_t switch_b,
                          float stretch, int32_t beat_count);
// Frees the note list, the samples and the output; 0.
int16_t free_loop_track(LoopTrack& track);

// The first sample, in file order, whose note range holds the note; -1 when none.
int loop_track_sample_for_note(const LoopTrack& track, int note);
