/*
 * Prints the parts of the current song as notation by opening them one after another in a score
 * window and reading the symbols the opening built. dump_score_staves walks tracks and parts, lets
 * apply_settings change the staves where settings were given, and hands the staves to dump_staff.
 * These steps meet in the global currentScoreWindow, which is read only after open_score_window
 * has answered 1. init_score_dump_memory has to succeed before a song is loaded and dumped.
 */
#include "tools/songdump/score_dump.h"

#include <cstdio>
#include <vector>
#include "score/interpretation.h"
#include "score/score_symbols.h"
#include "score/score_window.h"
#include "score/staff_chain.h"
#include "score/staff_lists.h"
#include "score/staff_settings.h"
#include "sequencer/engine_startup.h"
#include "sequencer/players.h"
#include "shell/dialogs/snap_grid.h"
#include "shell/windows/child_windows.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "song/model/records.h"

namespace {

// Text beyond 255 characters is cut, closing newline included, so a format used here has to stay
// short.
void line(std::string& out, const char* format, auto... values)
{
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    out += text;
}

void dump_staff(std::string& out, const StaffRecord* staff, const TrackRecord* part)
{
    line(out, "staff %d %d \"%s\" grids %d %d clef %d key %d flags %04x stems %02x\n", staff->track,
         staff->lineIndex, part->name, get_snap_ticks(staff->quantise[0]), get_snap_ticks(staff->quantise[1]),
         staff->clef, staff->keySignature, staff->displayFlags, staff->stemFlags);
    // The symbols hang on the staff record itself. The walk ends at a null link, at a symbol
    // flagged as boundary or at one placed at kScoreEnd, whichever comes first.
    for (const ScoreSymbol* s = staff->next; s != nullptr && (s->flags & kSymbolBoundary) == 0; s = s->next) {
        if (s->position == kScoreEnd)
            break;
        if (symbol_type(s) == kSymQuantise) {
            const auto* q = static_cast<const QuantiseSymbol*>(s);
            line(out, "quantise %d %d %d\n", q->position, q->noteGrid, q->endGrid);
            continue;
        }
        if (symbol_type(s) == kSymChord || symbol_type(s) == kSymGraceChord) {
            const auto* c = static_cast<const ChordSymbol*>(s);
            // A rest is kept as a chord symbol without kChordNotes, so this test has to come
            // before the chord line is written.
            if ((c->chordFlags & kChordNotes) == 0) {
                line(out, "rest %d %d\n", c->position, c->length);
                continue;
            }
            // Only the number of voices goes on this line; the notes are symbols of their own in
            // the chain and get their lines when the walk reaches them.
            line(out, "chord %d %d notes %d%s%s%s%s%s\n", c->position, c->length, c->voiceCount,
                 symbol_type(s) == kSymGraceChord ? " grace" : "", (c->chordFlags & kChordTieOut) != 0 ? " tie-out" : "",
                 (c->chordFlags & kChordBeamStart) != 0 ? " beam-start" : "",
                 (c->chordFlags & kChordStemsUp) != 0 ? " stem-up" : "",
                 (c->chordFlags & kChordStemTurned) != 0 ? " turned" : "");
        } else if (symbol_type(s) == kSymNote) {
            const auto* n = static_cast<const NoteSymbol*>(s);
            line(out, "note %d %d %d step %d accidental %d%s%s\n", n->position, n->length, n->pitch, n->step,
                 n->accidental, (n->noteFlags & kNoteTiedOn) != 0 ? " tied-on" : "",
                 (n->noteFlags & kNoteTieContinuation) != 0 ? " continued" : "");
        }
    }
}

// The window's part (its first staff) takes the settings as the staff settings dialog
// changes them, applied through it.
bool apply_settings(const std::vector<std::string>& settings, std::string& error)
{
    // Without settings the window is not touched, so a plain dump shows the staves just as the
    // opening left them.
    StaffRecord* staff = currentScoreWindow->firstStaff;
    if (settings.empty() || staff == nullptr)
        return true;
    OpenStaffSettings open{};
    // The record starts from the staff's present settings and the names only change some fields,
    // so what no setting mentions is applied again unchanged.
    fill_staff_settings(staff, &open, true);
    StaffSettings& r = open.record;
    for (const std::string& setting : settings) {
        if (setting == "triplets") {
            r.displayFlags |= kStaffAutoTriplets;
        } else if (setting == "shuffle") {
            r.displayFlags |= kStaffShuffle;
        } else if (setting == "voices") {
            // Voices by channel: the first voice on channel 1, the second on channel 2.
            r.polyphonyMode = 1;
            r.splitPoint = 0;
            // Channels count from 0 here: voice 0 gets 0, voice 1 gets 1, and voices 2 to 7 get
            // -1.
            for (int v = 0; v < 8; ++v)
                r.voices[v][0] = v < 2 ? int8_t(v) : int8_t(-1);
        } else {
            error = "unknown staff setting " + setting;
            // Nothing has been applied yet at this point, so one unknown name also discards the
            // valid names before it.
            return false;
        }
    }
    ScoreWindow* w = currentScoreWindow;
    if (apply_staff_settings(&open) != 1) {
        error = "the staff settings could not be applied";
        return false;
    }
    // What the refresh after the dialog does for changed settings: every staff interpreted
    // again, then the staff pass, as at the opening.
    if (rebuild_all_staves(w, true) <= 0) {
        error = "the staves could not be interpreted again";
        return false;
    }
    staff_pass(w->firstStaff, w->leftTick, w->rightTick, w->partMask);
    return true;
}

}  // namespace

int16_t init_score_dump_memory()
{
    // The player lists are reset only once the engine's memory is there; any answer but 1 from the
    // start-up becomes 0.
    if (init_song_engine_memory() != 1)
        return 0;
    reset_player_lists();
    return 1;
}

std::string dump_score_staves(const std::vector<std::string>& settings)
{
    std::string out;
    init_symbol_pools();
    // The parts are opened from the song's first arrangement, as from its window: its
    // signatures give the score's bars.
    current_arrangement = 0;
    // The walk ends at the first index for which get_track gives null.
    for (int16_t t = 0; TrackRecord* track = get_track(t, 0); ++t) {
        if (track->track_class != kTrackClassMidi && track->track_class != kTrackClassDrum)
            continue;
        for (TrackRecord* part = track->part_next; part != nullptr; part = part->part_next) {
            const int16_t slot = load_part_for_edit(part);
            if (slot < 0)
                continue;
            ChildWindow owner{};
            owner.args[0] = slot;
            owner.args[1] = -1;
            // The mask has the slot's own bit set: slot 3 gives 1 << 3 = 8.
            owner.args[12] = int16_t(1u << slot);
            if (open_score_window(&owner) != 1) {
                line(out, "part \"%s\" not opened\n", part->name);
                continue;
            }
            ScoreWindow* w = currentScoreWindow;
            std::string error;
            if (!apply_settings(settings, error)) {
                // A setting that fails becomes a line of the dump and the walk goes on with the
                // next part.
                line(out, "part \"%s\": %s\n", part->name, error.c_str());
                // commitMode is set before the close here as well as on the normal path; leaving
                // the loop body without this pair would keep the window open while the next part
                // is opened.
                w->commitMode = kCommitDrop;
                close_score_window(1);
                continue;
            }
            line(out, "window %d %d\n", w->leftTick, w->rightTick);
            for (const StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff)
                dump_staff(out, s, part);
            w->commitMode = kCommitDrop;
            close_score_window(1);
        }
    }
    return out;
}
