#pragma once
// The record of a loop-track file: its tempo, note list and samples as read, the rendered WAV
// image, and the import dialog's settings that pick how the track is rendered.

#include <cstdint>

constexpr int kLoopTrackMaxSamples = 128;
constexpr int kLoopTrackPathSize = 256;
constexpr int32_t kLoopTrackTicksPerBeat = 480;

struct LoopTrack {
    char path[kLoopTrackPathSize] = {};
    float tempo = 0;            // beats per minute; rendering replaces it with the target tempo
    int32_t sample_rate = 0;    // of all samples
    int16_t sample_count = 0;
    uint8_t low_notes[kLoopTrackMaxSamples] = {};
    uint8_t high_notes[kLoopTrackMaxSamples] = {};
    int32_t last_time = 0;      // ticks of the note list's last event
    int32_t beats = 0;          // pattern length
    int32_t note_list_size = 0; // bytes
    uint8_t* note_list = nullptr;
    int32_t sample_sizes[kLoopTrackMaxSamples] = {}; // bytes
    uint8_t* samples[kLoopTrackMaxSamples] = {};      // mono 16-bit signed, little-endian
    uint8_t* output = nullptr;  // the rendered WAV image
    int32_t output_size = 0;
    int16_t kept_values[2] = {};

    // The import dialog's settings; reading leaves them alone.
    float target_tempo = 0;     // beats per minute x 1000
    int16_t switch_a = 0;
    float transposition = 0;    // semitones
    int16_t switch_b = 0;
    float stretch_factor = 0;
    int32_t beat_count = 0;
};
