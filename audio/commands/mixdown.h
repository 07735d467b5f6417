#pragma once
// Mixdown of the arrangement's audio: the range between two song positions rendered offline
// through the engine's mix (every channel with its strip, inserts, sends and the master) into
// a new WAV file beside the track's recordings, which becomes a file of the pool with one
// segment over it; and the audio event records of a new audio part that plays a segment.
// Main thread only.

#include <cstdint>

struct AudioSegment;
struct TrackRecord;

// Renders [from, to) for `track`: a stereo file for a stereo track, the two sides summed for
// a mono one, 16-bit at the engine's rate. 1 with the new segment in *made; 0 when nothing was
// made (no open engine, an empty range, the folder dialog cancelled, the file not written or
// the engine's run failed: no file stays behind and the pool is as it was).
int16_t mixdown_audio_range(int32_t from, int32_t to, const TrackRecord* track, AudioSegment** made);

// Writes one audio event of the segment at the part's start, on the part's channel (0 for any
// channel), into the part's data, which holds only its end record; 1, or 0 when a block was
// refused (the data is left ending where it did).
int16_t make_part_audio_events(TrackRecord* part, const AudioSegment* segment);
