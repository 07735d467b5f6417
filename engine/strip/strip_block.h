#pragma once
// The per-block work of a strip: walking the channel's chain of cache nodes across the block
// (disk data in its sample formats, silence nodes, data not read in time), decoding samples
// into the float work buffers or feeding 16-bit little-endian data straight to the 16-bit
// kernel, the paths with and without inserts, the even strip of a stereo pair producing both
// halves, and the skipping and delaying of all channels that the master asks for.
//
// Runs on the thread that mixes the block. A node's state is set by the disk queue when its
// read completes; the walk reads it once per slice and never waits: data that is not ready is
// skipped in step with the timeline, plays as silence and sets the read-ahead-late mark.

#include <cstdint>

#include "engine/strip/channel_strip.h"
#include "engine/strip/strip_inserts.h"

struct SmCacheNode;
struct SmTrack;

void processBlock(SmChannelStrip& strip, int32_t frames) noexcept;
void processBlockWithInserts(SmChannelStrip& strip, int32_t frames) noexcept;
void playSlice16(SmChannelStrip& strip, SmCacheNode& node, int32_t offset, int32_t n) noexcept;
void decodeSlice(SmChannelStrip& strip, SmCacheNode& node, float* outLeft, float* outRight, int32_t n) noexcept;

// Decodes n frames of 1- to 4-byte samples into left (and right for two channels) by the
// engine's table; false (nothing written) for a width outside 1..4.
bool decodeFrames(const uint8_t* data, int32_t bytesPerSample, int32_t channels, bool bigEndian, int32_t n,
                  float* left, float* right) noexcept;

// The send cursors of the strip's active sends at `offset` frames into their buffers.
void resetSendCursors(SmChannelStrip& strip, int32_t offset) noexcept;

// What the master asks of all channels when it ends a block early or must delay playback.
void skipChannels(int32_t frames, int32_t first) noexcept;
void advanceSegment(SmTrack& track, int32_t frames) noexcept;
void delayChannels(int32_t frames) noexcept;
