/*
 * Keeps one signed byte in a track's extension chain. The getter and the setter both go through
 * display_extension, which walks the chain and takes the first record whose body begins with the
 * mark, so a new record has to get the mark to be found again.
 */
#include "song/model/track_display.h"

#include <cstring>
#include "song/model/arrangements.h"
#include "song/model/records.h"

namespace {

constexpr int kTranspositionByte = 4;

bool marked(const TrackExtension* e) { return std::memcmp(e->body, kDisplayExtensionMark, sizeof kDisplayExtensionMark) == 0; }

}  // namespace

TrackExtension* display_extension(const TrackRecord* track)
{
    if (track == nullptr || track->track_class == kTrackClassStylePlayer)
        return nullptr;
    for (TrackExtension* e = track->extensions; e != nullptr; e = e->next)
        if (marked(e))
            return e;
    return nullptr;
}

int8_t track_display_transposition(const TrackRecord* track)
{
    const TrackExtension* e = display_extension(track);
    return e != nullptr ? int8_t(e->body[kTranspositionByte]) : int8_t(0);
}

int16_t set_track_display_transposition(TrackRecord* track, int8_t semitones)
{
    if (track == nullptr || !is_track_record(track) || track->track_class == kTrackClassStylePlayer)
        return 0;
    TrackExtension* e = display_extension(track);
    if (e == nullptr) {
        if (semitones == 0)
            return 1;
        e = add_track_extension(track);
        if (e == nullptr)
            return 0;
        std::memcpy(e->body, kDisplayExtensionMark, sizeof kDisplayExtensionMark);
    }
    // The byte is stored unsigned and cast back to int8_t on reading: -12 is kept as 244 and
    // returns as -12.
    e->body[kTranspositionByte] = uint8_t(semitones);
    return 1;
}
