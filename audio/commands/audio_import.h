#pragma once
// Importing into tracks: a loop file's slices, or an audio file, onto the selected audio
// track (or the track given, as from an arrangement position), at the left locator. The
// slice list is read here; the placing on the track is the audio data's. User-interface
// thread only.

#include <cstdint>

struct TrackRecord;

// Offsets of the slice list inside a loop file's slice block (big-endian fields).
inline constexpr int32_t kSliceCountAt = 10;
inline constexpr int32_t kFirstSliceAt = 1016;
inline constexpr int32_t kSliceEntryBytes = 12;   // start, length (frames), position (1/960 quarter)

// The slice block of the loop file at `path` (from Malloc, freed with Mfree) with its slice
// count in `count`; null when the file has no slice block, no slices, or a count that runs
// past the block.
uint8_t* readLoopSlices(const char* path, int32_t* count);
// The loop file the user chooses, added to the pool (or its pool file when it has one) and
// its slices placed on the track. A target that is not an audio track shows audio text
// 20897; a file without slices 24682, one that cannot be imported 20782. 1 when placed.
int16_t importLoopFile(TrackRecord* track);
// The same target, handed to the audio import; 1 when it placed a file.
int16_t importAudioFile(TrackRecord* track);
