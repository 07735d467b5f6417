/*
 * Divides the chords of each staff into beam groups, brackets runs of triplets and chains chords
 * for beaming and spacing. The beat-group pass walks a staff's symbol list once to set group
 * starts and triplet marks, using explicit group symbols first and the shared beat grid otherwise.
 * It then links beams from the chords it collected, and last sets the display flags of rests and
 * notes. The column pass is a separate merge of the first system's staves by tick, and reads only
 * the symbol lists, not the beam links.
 */
#include "score/beat_groups.h"

#include <algorithm>
#include <vector>
#include "score/beat_grid.h"
#include "score/score_window.h"
#include "score/staff_lists.h"
#include "score/staff_record.h"

namespace {

constexpr int32_t kNone = kNoTick;

// A chord that closes its group: a quarter or longer, or a quarter-note triplet.
bool stands_alone(const ChordSymbol* chord) { return chord->length >= 384 || chord->length == 256; }
bool skipped(const ScoreSymbol* s) { return (s->flags & kSymbol8000) != 0; }
bool beamable(const ChordSymbol* chord) { return (chord->chordFlags & kChordNotes) != 0; }

// The state of one staff's pass.
struct PassState {
    // The automatic mark whose length is still unknown; it is set when a later chord or the end of
    // the range closes it.
    TupletSymbol* openMark = nullptr;
    // The lowest 32-bit value, so that before a stored tuplet is met each tick counts as past its
    // end.
    int32_t explicitTupletEnd = -2147483647 - 1;
    int32_t groupStart = kNone;       // the active explicit group
    int32_t groupLength = 0;
    bool groupMet = false;            // an explicit group starts since the last chord
    bool onePerGroup = false;
};

void close_mark(PassState& state, int32_t at)
{
    if (state.openMark != nullptr) {
        state.openMark->length = at - state.openMark->position;
        state.openMark = nullptr;
    }
}

// The marks of an earlier pass over the range go: this pass makes them again.
void drop_automatic_marks(StaffRecord* staff, int32_t from, int32_t to)
{
    for (ScoreSymbol* s = staff->next; s != nullptr && (s->flags & kSymbolBoundary) == 0;) {
        // Read before the symbol may be freed, as its own link is gone afterwards.
        ScoreSymbol* next = s->next;
        if (symbol_type(s) == kSymTuplet && (s->key & kKeyAutomatic) != 0 && (s->key & kKeyLinked) == 0 &&
            s->position >= from && s->position < to)
            free_symbol(s);
        s = next;
    }
}

// Works on one staff record up to its boundary symbol. The group flags and beam links are made
// again for all its chords, while from..to limits only the triplet marks and the display options.
// Answers 0 when a mark cannot be allocated, which leaves the staff's beam links unmade.
int16_t group_staff(StaffRecord* staff, int32_t from, int32_t to)
{
    const ScoreWindow* w = currentScoreWindow;
    PassState state;
    state.onePerGroup = (staff->displayFlags & kStaffOneChordPerGroup) != 0;
    drop_automatic_marks(staff, from, to);

    std::vector<ChordSymbol*> chords;
    ChordSymbol* previous = nullptr;
    int32_t groupEnd = kNone;         // the end of the group being filled, kNone: none
    bool previousAlone = false;
    int16_t beamablesInGroup = 0;
    for (ScoreSymbol* s = staff->next; s != nullptr && (s->flags & kSymbolBoundary) == 0; s = s->next) {
        const uint8_t type = symbol_type(s);
        if (type == kSymGroup) {
            state.groupStart = s->position;
            // The group stays active for the chords that follow, until one at or past its end
            // starts a new group.
            state.groupLength = static_cast<GroupSymbol*>(s)->length;
            state.groupMet = true;
            continue;
        }
        if (type == kSymTuplet) {
            // Only stored tuplets hold back automatic marks; the marks made by this pass do not
            // count.
            if ((s->key & kKeyLinked) != 0)
                state.explicitTupletEnd = s->position + static_cast<TupletSymbol*>(s)->length;
            continue;
        }
        if ((type != kSymChord && type != kSymGraceChord) || skipped(s))
            continue;
        auto* chord = static_cast<ChordSymbol*>(s);
        // This chain joins normal and grace chords in list order, unlike beamNext, which keeps
        // them apart.
        if (previous != nullptr)
            previous->nextChord = chord;
        chord->nextChord = nullptr;
        previous = chord;
        chord->chordFlags = uint16_t(chord->chordFlags & ~kChordBeamStart);
        chords.push_back(chord);
        const int32_t tick = chord->position;

        // Automatic triplet marks.
        if (type == kSymChord && tick >= from && tick < to) {
            // A mark runs from one position off the triplet raster to the next. Chords of 128
            // ticks at 0, 128 and 256 open a mark at 0, since 0 divides by 3, and keep it through
            // 128 and 256; the chord at 384 closes it with length 384 and may open another.
            if (!is_triplet_ticks(tick)) {
                close_mark(state, tick);
                if (tick >= state.explicitTupletEnd && is_triplet_ticks(chord->length)) {
                    auto* mark = static_cast<TupletSymbol*>(new_symbol(kAutomaticTripletKey));
                    if (mark == nullptr)
                        return 0;
                    mark->number = 3;
                    link_symbol_sorted(mark, chord, tick);
                    state.openMark = mark;
                }
            }
        }

        // Beat groups.
        if (type == kSymGraceChord)
            continue;
        const bool explicitActive = state.groupStart != kNone;
        // Eighths at 0, 192, 384 and 576 in 4/4: the first sets the end to 384, 192 stays inside,
        // and 384 reaches the end and starts a second group. A chord that stands alone starts a
        // group, and so does the one after it.
        bool starts = groupEnd == kNone || tick >= groupEnd || previousAlone || stands_alone(chord);
        // A group symbol met since the last chord cuts the running group, but only if that group
        // already holds a chord with notes.
        if (!starts && state.groupMet && beamablesInGroup > 0)
            starts = true;
        // One chord per group holds only where no explicit group is active.
        if (!starts && state.onePerGroup && !explicitActive)
            starts = true;
        state.groupMet = false;
        if (starts) {
            chord->chordFlags |= kChordBeamStart;
            beamablesInGroup = 0;
            // An explicit group that has run out is dropped before the new end is chosen, so the
            // beat grid decides again from this chord on.
            if (explicitActive && tick >= state.groupStart + state.groupLength)
                state.groupStart = kNone;
            groupEnd = state.groupStart != kNone ? state.groupStart + state.groupLength : beat_end_at(tick, nullptr);
        }
        if (beamable(chord))
            ++beamablesInGroup;
        previousAlone = stands_alone(chord);
    }
    // A mark that no later chord closed ends at the end of the range.
    close_mark(state, to);

    // Beam links: normal chords among themselves, runs of grace chords among themselves.
    ChordSymbol* lastBeamable = nullptr;
    ChordSymbol* lastNormal = nullptr;
    ChordSymbol* lastGrace = nullptr;
    // Grace chords do not touch lastBeamable, so a beam of normal chords runs on across them,
    // while a normal chord ends a run of grace chords.
    for (ChordSymbol* chord : chords) {
        if (symbol_type(chord) == kSymGraceChord) {
            if (lastGrace != nullptr)
                lastGrace->beamNext = chord;
            chord->beamNext = nullptr;
            lastGrace = chord;
            continue;
        }
        lastGrace = nullptr;
        // A chord without notes breaks the beam, so the normal chord after it must start a group
        // even if its beat did not.
        if ((chord->chordFlags & kChordBeamStart) != 0 || (lastNormal != nullptr && !beamable(lastNormal))) {
            chord->chordFlags |= kChordBeamStart;
            if (lastBeamable != nullptr)
                lastBeamable->beamNext = nullptr;
        } else if (lastBeamable != nullptr && beamable(chord)) {
            lastBeamable->beamNext = chord;
        }
        // Cleared now and filled in when a later chord of the group follows; this also removes the
        // link of an earlier pass.
        chord->beamNext = nullptr;
        if (beamable(chord)) {
            lastBeamable = chord;
        } else {
            if (lastBeamable != nullptr)
                lastBeamable->beamNext = nullptr;
            lastBeamable = nullptr;
        }
        lastNormal = chord;
    }

    // The voice display options.
    const TrackSettings* settings = staff->settings;
    const bool windowVoices = (w->flags & kScoreVoiceDisplay) != 0;
    const bool settingsVoices = settings != nullptr && (settings->flags & kSettingsVoiceDisplay) != 0;
    // The options apply when the window or the staff settings ask for them, or for staves with a
    // polyphony mode or no lines. Without settings only the window flag counts.
    if (!(windowVoices || (settings != nullptr && (settings->polyphonyMode != 0 || settings->lineCount == 0)) ||
          settingsVoices))
        return 1;
    const uint8_t mode = staff->layoutFlags;
    for (ScoreSymbol* s = staff->next; s != nullptr && (s->flags & kSymbolBoundary) == 0; s = s->next) {
        if (s->position < from || s->position >= to)
            continue;
        // This loop only sets kSymbolHidden; it does not show a symbol again.
        if ((mode & 0x04) != 0 && (s->key & kKeyLineStart) != 0)
            s->flags |= kSymbolHidden;
        const uint8_t type = symbol_type(s);
        if (type == kSymRest) {
            // Mode 0x80 hides just the rests flagged kSymbol8000. Otherwise all rests in range go,
            // unless mode 0x01 is set and neither the window nor the settings flag asks for the
            // options.
            if ((mode & 0x80) != 0) {
                if ((s->flags & kSymbol8000) != 0)
                    s->flags |= kSymbolHidden;
            } else if (!((mode & 0x01) != 0 && !windowVoices && !settingsVoices)) {
                s->flags |= kSymbolHidden;
            }
        } else if (type == kSymNote && (mode & 0x20) == 0) {
            auto* note = static_cast<NoteSymbol*>(s);
            note->noteFlags = (mode & 0x10) != 0 ? uint16_t(note->noteFlags | kNoteVoiceDisplay)
                                                 : uint16_t(note->noteFlags & ~kNoteVoiceDisplay);
        }
    }
    return 1;
}

// The next primary chord at or after the symbol, on across the records of the staff's later
// lines (its list runs on through them), none at the closing chord. A column pass that
// stopped at its first line's end would leave the chords of the later lines unchained once
// the lines are cut, and a changed bar there unspaced.
ChordSymbol* primary_chord_from(ScoreSymbol* s)
{
    for (; s != nullptr && s->position != kScoreEnd && symbol_type(s) != kSymEndMark; s = s->next)
        if (symbol_type(s) == kSymChord && (s->flags & kSymbol8000) == 0)
            return static_cast<ChordSymbol*>(s);
    return nullptr;
}

}  // namespace

// Stops at the first staff that fails, so the staves after it keep their old groups. Without a
// window there is nothing to do, which counts as success.
int16_t beat_group_pass(int32_t from, int32_t to)
{
    const ScoreWindow* w = currentScoreWindow;
    if (w == nullptr)
        return 1;
    const bool whole = (w->flags & kScoreJoined) != 0;
    for (StaffRecord* staff = w->firstStaff; staff != nullptr; staff = staff->nextStaff) {
        if (!whole && !(staff->position < w->rightTick && staff->endPosition > w->leftTick))
            continue;
        // Each line takes only its own part: a range 0..6144 on a line from 3072 to 9216 becomes
        // 3072..6144.
        const int32_t start = whole ? from : std::max(from, staff->position);
        const int32_t end = whole ? to : std::min(to, staff->endPosition);
        if (!whole && start >= end)
            continue;
        if (group_staff(staff, start, end) == 0)
            return 0;
    }
    return 1;
}

// Merges the staves by tick. With chords at 0 and 384 in one staff and at 0, 192 and 384 in the
// next, the columns are 0 (both), 192 (second only) and 384 (both); the top chord of each column
// carries nextInTime to the next column's top chord.
void column_pass()
{
    ScoreWindow* w = currentScoreWindow;
    if (w == nullptr || w->firstStaff == nullptr)
        return;
    // One cursor for each staff, in staff order from the top; null once the staff has no more
    // chords.
    std::vector<ChordSymbol*> current;
    StaffRecord* first = w->firstStaff;
    const StaffRecord* last = first->systemLast != nullptr ? first->systemLast : first;
    for (StaffRecord* staff = first; staff != nullptr; staff = staff->nextStaff) {
        ChordSymbol* c = primary_chord_from(staff->next);
        while (c != nullptr && c->position < w->leftTick)
            c = primary_chord_from(c->next);
        current.push_back(c);
        if (staff == last)
            break;
    }
    ChordSymbol* previousFirst = nullptr;
    for (;;) {
        // The lowest position among the cursors is the next column; kScoreEnd remains when all of
        // them have run out.
        int32_t tick = kScoreEnd;
        for (const ChordSymbol* c : current)
            if (c != nullptr)
                tick = std::min(tick, c->position);
        if (tick >= w->rightTick || tick == kScoreEnd)
            break;
        ChordSymbol* columnFirst = nullptr;
        ChordSymbol* columnLast = nullptr;
        // Taken by reference, so that a chord put into the column moves its staff's cursor on. A
        // staff gives one chord to a column; a second chord at the same tick would form a column
        // of its own.
        for (ChordSymbol*& c : current) {
            if (c == nullptr || c->position != tick)
                continue;
            if (columnLast != nullptr)
                columnLast->nextStaffColumn = c;
            else
                columnFirst = c;
            columnLast = c;
            c->nextInTime = nullptr;
            c = primary_chord_from(c->next);
        }
        // There is a last chord here, since the tick came from one of the cursors.
        columnLast->nextStaffColumn = nullptr;
        if (previousFirst != nullptr)
            previousFirst->nextInTime = columnFirst;
        previousFirst = columnFirst;
    }
    if (previousFirst != nullptr)
        previousFirst->nextInTime = nullptr;
}
