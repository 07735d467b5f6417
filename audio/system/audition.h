#pragma once
// Playback modes that take the engine over for a moment: the audition of a file region (with a
// waiting loop that follows the mouse button, or started and stopped by the caller), and
// scrubbing a file or the arrangement with the mouse. Each leaves the engine stopped and asks
// for a relocate; while one runs the song's volume and pan automation is not applied to the
// audition channel. User-interface thread; the engine's sample feeder asks audition_feed from
// its own thread for the segment to play.

#include <cstdint>

#include "audio/pool/audio_messages.h"

struct AudioFileRecord;

// The segment the engine's sample feeder plays during an audition.
struct AuditionSegment {
    AudioFileRecord* file;
    int32_t channels;        // of the file
    int32_t start;           // samples
    int32_t length;          // samples
    int32_t loopLength;      // samples, 0 without loop
    bool aiff;
    // Filled for each request of the feeder.
    int32_t position;        // samples
    int32_t count;
    int32_t fileOffset;      // samples into the file
};

// Message 299: 1 when played, 0 when refused.
int32_t audition_play(const AuditionRequest* request);
// Plays length samples of the file from start as a preview on the audition channel; 0, and
// nothing plays, while the sequencer runs, for a length below 1 or a file that cannot play.
int16_t preview_file_record(AudioFileRecord* file, int32_t start, int32_t length);
// Stops the preview and the engine, restores the stereo pairing, resumes the audio player
// and suspends the driver when so configured.
void stop_file_preview();
// The segment for the range position..end (exclusive) of the audition channel, or null.
AuditionSegment* audition_feed(int32_t position, int32_t end, int32_t channel);
// Message 300.
int32_t scrub_file(const ScrubRequest& request);
int32_t scrub_arrangement(const ScrubRequest& request);
bool audition_channel_set();
int32_t audition_channel();
