#pragma once
// The audio options song chunk "A300" (version 1): one 48-byte record of eight items, each a
// big-endian 16-bit id and 32-bit value, ids 0 to 7 in order; registered while the audio
// system is open. Beside it a few small utilities of the audio data: a scaled product with a
// cached reciprocal, a pool of the numbers 1 to 2048 and the range the audio players play.
// Main thread only.

#include <cstdint>
#include <vector>

#include "platform/gfx/types.h"

struct ChunkHandler;
struct ClassicRect;
struct PackedEvent;
struct TrackRecord;

constexpr int32_t kAudioOptionsChunkBytes = 48;
constexpr int32_t kAudioOptionItemBytes = 6;
constexpr int16_t kAudioOptionItems = 8;

// The options this chunk keeps beside the data layer's two switches.
struct AudioOptions {
    int16_t option2 = 0;             // kept only for the chunk
    int16_t preview_mode = 0;        // 0 half a second, 1 one, 2 one and a half, 3 a bar, 4 custom
    int32_t custom_preview = 0;      // sample frames
};
extern AudioOptions audio_options;

int audio_options_chunk_size(int16_t* flags, int16_t* count, int32_t* size);
int write_audio_options_chunk(int16_t flag, uint8_t* buffer, int32_t size);
// Applies each whole item of the record (size / 6 of them) by its id; 0.
int read_audio_options_chunk(int16_t flag, int16_t flag2, uint8_t* buffer, int32_t size);
extern ChunkHandler audio_options_chunk;
void register_audio_options_chunk();
void unregister_audio_options_chunk();

// a x b / c as a x b x (1 / c), the reciprocal kept until c changes.
double scaled_product(double a, double b, double c);

// The lowest free number of 1 to 2048, now taken; 0 when all are taken.
int16_t take_free_number();
void reset_free_numbers();

// The audio bitmaps, the program's bitmaps 5000 to 5028, loaded and deleted together.
constexpr int16_t kAudioBitmaps = 29;
constexpr int16_t kFirstAudioBitmap = 5000;
void load_audio_bitmap_table();
void free_audio_bitmap_table();
// The handle of bitmap 0..28; null outside or before loading.
plat::gfx::GdiId audio_bitmap(int16_t index);

// Draws one audio control of a classic dialog or toolbar by its id (other ids draw nothing),
// and the bitmap button some of them are: the face, the bitmap centred (one pixel right and
// down when pressed) and the 3-D edge.
void draw_audio_control(const ClassicRect& rect, int16_t id, bool pressed);
void draw_audio_bitmap_button(plat::gfx::GdiId bitmap, const ClassicRect& rect, bool pressed);

// Gives new audio events of an audio track with a channel the lowest playback channel its
// other events do not use (one more on a stereo track), in bits 1-5 of each one's
// continuation byte. 1, or 0 for other tracks.
int16_t assign_free_audio_channel(TrackRecord* track, TrackRecord* part, const std::vector<PackedEvent*>& new_events);

// The range an audio device's players play, in samples.
struct AudioPlayRange {
    int32_t start;
    int32_t length;
};
// The loop-recording range when the device's bit is set in the loop-recording mask; else the
// cycle's while the cycle is on; else null.
const AudioPlayRange* get_play_range(int16_t key);
// The loop-recording range in samples at the first registered device's rate.
void update_play_range();
