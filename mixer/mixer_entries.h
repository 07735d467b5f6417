#pragma once
// The mixer's C entries for the audio system control, the mixer windows' stored positions,
// and the hook-up of both into the audio system's links. Every entry does nothing (and answers
// 0) while there is no mixer device.

#include <cstdint>
#include <vector>

class UPoint;

void create_audio_mixer();
void forget_audio_mixer();
void reset_audio_mixer();
void open_channel_mixer(int32_t channels);
void open_send_effects_window();
void open_performance_window();
void open_input_window();
void open_mixer_window_1006();
// Channel i's insert window, or every channel's for i < 0.
void close_channel_insert_windows(int32_t channel);
void apply_mixer_busses();
// A channel's insert indicator and insert switch from the plug-in host.
void refresh_mixer_channel(int32_t channel);
void set_audio_channel_count_and_apply(int32_t channels);
void set_stereo_pair_pan(int32_t channel, int16_t stereo);
void reset_stereo_pair_engine(int32_t channel);
void refresh_stereo_pair(int32_t channel);
void sync_mixer_stereo_channels();
void set_bus_volume_value(int32_t bus, int32_t value);

// The mixer windows' positions (top-left corners): channel mixer, input window, performance
// window.
enum MixerWindowPosition : int32_t { kChannelMixerPosition, kInputPosition, kPerformancePosition, kWindowPositions };
UPoint& mixer_window_position(int32_t which);
// The stored value: an object archive of the three positions. Reading answers false, and
// changes nothing, for a value that is no such archive; a position off the usable screen
// becomes (100, 100).
bool read_window_positions(const uint8_t* bytes, int32_t size);
std::vector<uint8_t> write_window_positions();
// The start-up and shut-down hooks' work on the registry; true also when the key is absent.
bool load_mixer_window_positions();
bool save_mixer_window_positions();

// Puts the mixer's entries into the audio system's links.
void install_mixer_links();
