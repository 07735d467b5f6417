// A loop-track file, damaged: it is read and, when that succeeds, rendered with its samples
// stretched and resampled. A rendered image is a WAV image of its stated size; every sample
// kept lies within what the file held.

#include <cstdlib>
#include <cstring>

#include "audio/fuzz/fuzz_file.h"
#include "audio/files/loop_tracks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path = fuzz_file(data, size, ".trk");
    LoopTrack track;
    const int16_t code = read_loop_track(path.c_str(), track);
    if (code != 0) {
        if (code < -5 || code > -2) std::abort();
        free_loop_track(track);
        return 0;
    }
    if (track.sample_count > kLoopTrackMaxSamples) std::abort();
    for (int i = 0; i < track.sample_count; ++i)
        if (track.sample_sizes[i] < 0 || static_cast<size_t>(track.sample_sizes[i]) > size) std::abort();
    // The dialog's usual settings: a new tempo, the stretch with switch A, one beat count.
    const float tempo = track.tempo * 1.25f;
    const int16_t rendered = render_loop_track(track, tempo, 1, 0, 0, 1.25f, track.beats <= 16 ? track.beats : 0);
    if (rendered == 0) {
        if (track.output == nullptr || track.output_size < 44 || std::memcmp(track.output, "RIFF", 4) != 0) std::abort();
        volatile uint8_t last = track.output[track.output_size - 1];
        (void)last;
    } else if (rendered != kLoopTrackNoMemory && rendered != kLoopTrackNoSample) {
        std::abort();
    }
    free_loop_track(track);
    return 0;
}
