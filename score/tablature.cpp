/*
 * Turns a pitch into a string and fret by one search over the track's tunings, which both the
 * assignment to a note and the plain queries use. The assignment writes the result into the note
 * itself: the string's line becomes its display pitch and the fret its head code. The sounding
 * pitch therefore has to be passed in and can't be read back from the note's pitch afterwards.
 */
#include "score/tablature.h"

#include <algorithm>
#include "score/score_least.h"
#include "score/staff_lists.h"
#include "score/staff_record.h"
#include "song/model/records.h"

namespace {

const TrackSettings& settings_of(const StaffRecord* staff)
{
    // A missing staff or settings node falls back to the defaults, so callers read the result
    // without a null check.
    return staff != nullptr && staff->settings != nullptr ? *staff->settings : defaultTrackSettings;
}

// The string of a pitch from the hint on: its index and fret, or -1 when none fits or the
// fret would be above the highest.
int16_t string_for(const StaffRecord* staff, int16_t pitch, int16_t hint, int16_t* fret)
{
    const TrackSettings& s = settings_of(staff);
    // A zero tuning ends the list before kMaxStrings.
    for (int16_t k = 0; k < kMaxStrings && s.tuning[k] != 0; ++k) {
        if (k < hint || s.tuning[k] > pitch)
            continue;
        const int16_t f = int16_t(pitch - s.tuning[k]);
        // Giving up here relies on tunings that descend: a later string is lower and would need a
        // still higher fret.
        if (f > kMaxFret)
            return -1;
        *fret = f;
        return k;
    }
    return -1;
}

int16_t channel_of(const NoteSymbol* note)
{
    return note != nullptr && note->event != nullptr ? int16_t(note->event->status & 0x0F) : int16_t(-1);
}

}  // namespace

int16_t tab_string_count(const StaffRecord* staff)
{
    return int16_t(std::clamp<int>(settings_of(staff).stringCount, 1, kMaxStrings));
}

int16_t tab_string_pitch(const StaffRecord* staff, int16_t string)
{
    return int16_t(settings_of(staff).tuning[std::clamp<int16_t>(string, 0, kMaxStrings - 1)]);
}

int16_t tab_line_pitch(const StaffRecord* staff, int16_t string)
{
    // With four strings, string 0 lands on 74 instead of 77, leaving the top line free.
    const int16_t n = int16_t(string + (tab_string_count(staff) < 5 ? 1 : 0));
    return kTabLinePitches[std::clamp<int16_t>(n, 0, kMaxStrings - 1)];
}

bool string_by_channel(const StaffRecord* staff) { return (settings_of(staff).tablature & kTablatureStringByChannel) != 0; }

void assign_string(StaffRecord* staff, NoteSymbol* note, int16_t pitch, int16_t hint)
{
    int16_t fret = 0;
    const int16_t string = string_for(staff, pitch, hint, &fret);
    if (string < 0) {
        note->pitch = uint8_t(std::clamp<int16_t>(pitch, 0, 127));
        note->head = kDefaultBlackHead;
        return;
    }
    note->pitch = uint8_t(tab_line_pitch(staff, string));
    // Pitch 67 on a string tuned to 64 is fret 3, so head 103.
    note->head = uint8_t(kTabHeadBase + fret);
    note->accidental = 0;
    note->autoAccidentalDistance = 0;
}

void assign_string_by_channel(StaffRecord* staff, NoteSymbol* note, int16_t pitch)
{
    int16_t hint = 0;
    const int16_t channel = channel_of(note);
    // The cap keeps the hint on an existing string: channel 9 with six strings gives 5.
    if (string_by_channel(staff) && channel >= 0)
        hint = std::min<int16_t>(int16_t(tab_string_count(staff) - 1), channel);
    assign_string(staff, note, pitch, hint);
}

int16_t natural_string(const StaffRecord* staff, const NoteSymbol* note, int16_t pitch)
{
    int16_t fret = 0;
    const int16_t string = std::max<int16_t>(0, string_for(staff, pitch, 0, &fret));
    const int16_t channel = channel_of(note);
    return string_by_channel(staff) && channel >= 0 ? std::max(string, channel) : string;
}

int16_t tab_string_of(const StaffRecord* staff, int16_t pitch, uint8_t* fret)
{
    int16_t f = 0;
    const int16_t string = string_for(staff, pitch, 0, &f);
    *fret = uint8_t(string >= 0 ? f : 0);
    return string;
}
