#pragma once
// Bringing the audio engine up and down: the engine open record, the open with one fallback,
// the audio device and its channel records, the close, and the changes that need a quiet
// engine (driver, channel count and disk buffers, audio on and off, sample rate, stereo
// pairs). User-interface thread only; the MIDI transport is stopped and the audio system
// held around every change, so that the timer and engine threads see no half-made state.

#include <cstdint>

#include "engine/api/orbdll.h"

class AAudioSongChunk;

// The one engine open record: channels, file buffers, disk buffer bytes, the frame window.
extern SmOpenRecord audio_open_record;
// False when Shift was held at start: the engine is never opened and "AudioOn" is left alone.
extern bool audio_allowed;
// Set when the driver, clock source or rate changed through the setup; the setup reads it.
extern bool audio_driver_changed;

inline constexpr int32_t kMaxAudioChannels = 32;

// Starts the audio file layer and makes the audio system (which opens the engine): 1, or 0
// with audio text 24581 when the file layer cannot start.
int16_t create_audio_system();
// Closes and forgets the audio system (shut-down).
void destroy_audio_system();
// The program's audio start: audio is allowed unless Shift was held at start, then the audio
// system is made. Its answer.
int16_t start_audio_system();
bool audio_engine_is_open();
// The shell's background hooks: the driver is suspended and resumed while the engine is open.
void suspend_audio_system();
void resume_audio_system();
// The engine's audio channels while it is open; else the most a song may use, so that a song
// read with audio off keeps its channels.
int16_t audio_channel_count();
// The even channel count of at most 32 that a stored count opens, after the edition's rule.
int16_t settled_channel_count(int32_t stored);

// When the engine is open: the driver reloaded with the busses, the stereo pairs and the rate
// applied again.
void reset_audio_driver();
// Before and after a song is read: the song's rate kept, then brought in line with the engine.
void remember_song_sample_rate();
void sync_song_sample_rate();
extern double song_sample_rate;

// Stereo pairs of the audio channels (0..31) and of the group channels (32 and up).
int16_t set_channel_stereo(int32_t channel, bool on);
bool is_channel_stereo(int32_t channel);
void reapply_stereo_pairs();

// The audio device's song-chunk objects, at most 12 (codes id-high, id-low, 0, n).
void register_audio_chunk(AAudioSongChunk* object, int32_t n);
void unregister_audio_chunks();
int32_t audio_chunk_count();

bool edition_keep_bus_assignment();
