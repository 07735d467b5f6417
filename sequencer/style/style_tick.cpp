/*
 * Advances the style player by one tick: it finds the held chord, applies or queues it, fits a
 * scale to it, moves sounding notes, and handles the style controls and automatic pattern choice.
 * A countdown in the chord state spaces out the chord analysis, and a new note forces one at once.
 * A chord bound to a grid is queued as a play event, and recognition then pauses while
 * chordEventPending is set. The controls are compared with copies kept in the chord state, so that
 * a held control acts once.
 */
#include "sequencer/style/style_tick.h"

#include <cstring>

#include "sequencer/engine_startup.h"
#include "sequencer/engine_steps.h"
#include "sequencer/locate_cycle.h"
#include "sequencer/midi_input.h"
#include "sequencer/midi_output.h"
#include "sequencer/playback.h"
#include "sequencer/players.h"
#include "sequencer/record_lists.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/style/chord_names.h"
#include "sequencer/style/harmony.h"
#include "sequencer/style/style_capture.h"
#include "sequencer/style/style_parts.h"
#include "sequencer/style/style_player.h"
#include "sequencer/style/style_state.h"
#include "sequencer/thru_block.h"
#include "sequencer/transport.h"
#include "song/model/arrangements.h"
#include "song/model/rt_lock.h"
#include "song/time/bar_position.h"

namespace {

constexpr uint8_t kStatusChordEvent = 24;
constexpr int kEndCopy = 0, kPatternCopies = 1, kMuteCopies = 9, kStyleCopies = 17, kStyleControls = 15;

uint8_t* input_record() { return thru_input_state(); }

int16_t get16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }

bool tick_recording() { return (live_transport_block().recordFlags & kRecordingNow) != 0; }

// Looks for a scale that covers the harmony so far. If none of the attempts fits, the detected
// scale and root stay as they were and scaleSet restarts from the new chord.
void detect_scale(int32_t old_set, int32_t new_set)
{
    StyleState& s = style_state;
    ChordState& c = chord_state;
    ScaleFit fit;
    // The first attempt adds the new chord to all that was collected since the last misfit. The
    // set grows only when a scale still fits it.
    if (find_scale(fit, c.scaleSet | new_set, kNoPreferredRoot) != 0) {
        s.detectedScale = fit.scale;
        s.detectedRoot = fit.root;
        c.scaleSet |= new_set;
        return;
    }
    // Next come the old and new chord together, which must have more than three bits, then the new
    // chord alone with more than two. A lone major triad, 145 at root 0, has three bits, so it is
    // tried in the second round only.
    c.scaleSet = new_set | old_set;
    int need = 3;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (count_bits(c.scaleSet) > need && find_scale(fit, c.scaleSet, c.detectedRootPc) != 0) {
            s.detectedScale = fit.scale;
            s.detectedRoot = fit.root;
            return;
        }
        need = 2;
        c.scaleSet = new_set;
    }
}

void record_applied_chord()
{
    ChordState& c = chord_state;
    const int16_t slot = find_chord_record_slot(kTrackClassChord);
    if (!tick_recording() || slot < 0) return;
    // The root's bit 0 is dropped and the rest shifted by 3: major, 145, becomes 144 * 8 = 1152. A
    // mask within bits 0..11 gives at most 32752, so it fits the 16-bit entry length.
    c.recordedChordLength = (c.appliedMask & ~1) << 3;
    input_state.chordEntryLength = static_cast<int16_t>(c.recordedChordLength);
    input_state.recordPosition = time_record_now().position;
    const uint8_t ev[4] = {kStatusChordEvent, static_cast<uint8_t>((c.detectedRootPc + c.octaveOffset + 60) & 0x7F),
                           c.lowestKey, static_cast<uint8_t>(slot)};
    add_record_event(ev);
}

// A chord change: applied now, or queued for the next grid point (false: the tick goes on
// with the controls).
void change_chord()
{
    StyleState& s = style_state;
    ChordState& c = chord_state;
    if (s.patternSelect == 4) update_style_intensity();
    // A chord from a played event has bit 31 set and is negative here, so it passes the grid and
    // is applied at once. An empty mask is not queued either.
    if (s.chordGrid != 0 && c.detectedMask > 0) {
        // The analysis comes by here repeatedly while the same chord waits; comparing with the
        // queued chord keeps it from being queued again.
        if (c.detectedMask != c.queuedMask || c.detectedRootPc != c.queuedRootPc)
            queue_chord_event(c.detectedMask, c.detectedRootPc);
        c.queuedMask = c.detectedMask;
        c.queuedRootPc = c.detectedRootPc;
        return;
    }
    c.chordEventPending = 0;
    // Bit 31 must go before the mask is copied to appliedMask and compared in later ticks.
    c.detectedMask &= 0x7FFFFFFF;
    if (c.lastLowestKey != c.lowestKey) c.previousLowestKey = c.lastLowestKey;
    c.lastLowestKey = c.lowestKey;
    // Taken before the applied chord is overwritten, since the scale search needs the outgoing
    // chord's pitches.
    const int32_t old_set = c.appliedMask << c.appliedRootPc;
    c.appliedMask = c.detectedMask;
    c.queuedRootPc = c.appliedRootPc = c.detectedRootPc;
    record_applied_chord();
    const int32_t new_set = c.appliedMask << c.detectedRootPc;
    if (s.selectorSource == 0) classify_chord(c.appliedMask);
    detect_scale(old_set, new_set);
    // Comes last, so that the notes are moved with the new chord and scale already in place.
    revoice_held_notes();
}

// One control: its value against its copy. Keys act on a press; controllers on any change.
bool control_acts(uint8_t value, uint8_t& copy, bool keys, bool press_only)
{
    // The copy is updated even when nothing happens. A key going from 0 to 90 acts, its release to
    // 0 only updates the copy, and so the next press acts again.
    const bool acts = value != copy && (!keys || !press_only || value != 0);
    copy = value;
    return acts;
}

// Answers false when the tick ends with a pattern control while stopped.
bool read_controls(uint8_t* st)
{
    StyleState& s = style_state;
    ChordState& c = chord_state;
    if (s.selectorSource == 1) {
        s.selectorRange = 3;
        const uint8_t status = st[style_input::kLastStatus], d2 = st[style_input::kLastData2];
        // Velocities fall into four ranges of 32: 40 gives 1 and 100 gives 3. Note-offs, including
        // note-ons with velocity 0, are skipped so that a release does not change the selector.
        if (((status & 0xF0) == 0x90 && d2 != 0) || status >= 0xA0) s.selector = static_cast<int16_t>((d2 & 0x7F) / 32);
    }
    const bool keys = s.controlSource == kControlsAreKeys;
    const uint8_t* keys_from = input_key_table != nullptr ? input_key_table + s.firstControlKey : nullptr;
    const uint8_t* table = st + style_input::kControlTable;
    const uint8_t* source = keys ? keys_from : table;
    if (source == nullptr) return true;
    int at = 0;
    // Beyond the limit a control reads as 0 and the position stays, which keeps reads inside the
    // key table. With a first key of 120 the limit is 7, and controls after the seventh read 0.
    auto next = [&](int max) { return at < max ? source[at++] : uint8_t{0}; };
    const int limit = keys ? 127 - s.firstControlKey : 128;
    // A group that is switched off takes no positions, so the later ones move up. From key 36 with
    // all groups on, the end control is 36, patterns are 37..44 and mutes 45..52; without the end
    // control, patterns start at 36.
    if (s.endControls != 0 && control_acts(next(limit), c.controlCopies[kEndCopy], keys, true)) end_style_loops();
    if (s.patternControls != 0)
        for (int16_t i = 0; i < 8; ++i) {
            if (!control_acts(next(limit), c.controlCopies[kPatternCopies + i], keys, true)) continue;
            // While stopped there is no switch to time, so the pattern is set directly and the
            // players are located. The early exit leaves the note-on flag set, and the next tick
            // reads the remaining controls; this one's copy is already updated, so it does not act
            // twice.
            if (is_running() == 0) {
                s.currentPattern = i;
                locate_players();
                refresh_style_panel();
                return false;
            }
            switch_style_pattern(i, 0);
            refresh_style_panel();
        }
    if (s.muteControls != 0)
        for (int i = 0; i < 8; ++i) {
            if (!control_acts(next(limit), c.controlCopies[kMuteCopies + i], keys, true)) continue;
            TrackPlayer* p = style_players[i];
            if (p == nullptr || p->part == nullptr) continue;
            // The mute is flipped on the playing part and on its source track, so both change
            // together. The shared empty part is left out because it is no real track.
            p->part->flags ^= kRecordTrackMuted;
            TrackRecord* source_track = style_source_track(p->part);
            if (source_track != &s.emptyPart) source_track->flags ^= kRecordTrackMuted;
            refresh_style_panel();
        }
    // Style selection stays on the controller table even when the other controls are keys, and
    // then starts at entry 0. Otherwise it continues behind the groups read above.
    if (keys) {
        source = table;
        at = 0;
    }
    for (int i = 0; i < kStyleControls; ++i) {
        // Passing false for press_only lets any change of value act, a change to 0 included.
        if (!control_acts(next(keys ? 128 : limit), c.controlCopies[kStyleCopies + i], keys, false)) continue;
        const int16_t slot = static_cast<int16_t>(kFirstStyleSlot + i);
        if (arrangement_table.heads[slot] == nullptr) continue;
        if (s.notifyFn != nullptr) s.notifyFn(kNotifySelectStyle, slot, 0, 0);
        refresh_style_panel();
    }
    return true;
}

void choose_pattern_by_intensity(const uint8_t* st)
{
    StyleState& s = style_state;
    if (s.patternSelect == 0 || is_running() == 0) return;
    const int32_t now = output_clock.load();
    // Modes other than 1 wait at least 768 units of the output clock between switches; mode 1
    // follows the intensity without waiting.
    if (s.patternSelect != 1 && now - chord_state.lastSwitchTime < kChordGridTicks) return;
    const TrackRecord* first = s.styleSlot >= 0 && s.styleSlot < kArrangements ? get_track(0, s.styleSlot) : nullptr;
    if (first == nullptr || first->part_next == nullptr) return;
    int16_t i;
    // Scales a value of 0..127 to an index below patternCount: with 4 patterns, 100 gives 400 /
    // 128 = 3.
    if (s.patternSelect == 2 || s.patternSelect == 3) i = static_cast<int16_t>(style_random() * s.patternCount / 128);
    else i = static_cast<int16_t>(s.patternCount * get16(st + style_input::kIntensity) / 128);
    // Returns before the switch time is renewed, so a random draw that hits the current pattern is
    // repeated on the next tick.
    if (i == s.currentPattern) return;
    const TrackPlayer* p0 = style_players[0];
    const bool pending = p0 != nullptr && p0->follower != nullptr &&
                         (p0->follower->flags & (kFollowerFill | kFollowerIntro)) != 0;
    if (s.notifyChanges != 0 && !pending) refresh_style_panel();
    chord_state.lastSwitchTime = now;
    switch_style_pattern(i, 0);
}

}  // namespace

// The chord is settled before the controls are read, and captured data is flushed at the end. The
// note-on flag is cleared only after the controls have been read.
void style_tick()
{
    StyleState& s = style_state;
    ChordState& c = chord_state;
    if (s.on == 0) return;
    uint8_t* st = input_record();
    const bool note_on = st != nullptr && st[style_input::kNoteOnFlag] != 0;
    --c.analysisCountdown;
    if (c.analysisCountdown < 0 || note_on) {
        // A queued chord must stay the detected one until its event is due, so recognition rests
        // while it is pending.
        if (c.chordEventPending == 0) {
            if (s.chordMode == 2) recognize_chord();
            else if (s.chordMode >= 3 && s.chordMode <= 6) detect_chord();
        }
        // The spacing grows with the tempo: a workingTempo of 40960 gives 10 * 2 = 20, and the
        // next analysis without a new note comes on the 21st tick.
        c.analysisCountdown = static_cast<int16_t>((time_record_now().workingTempo >> 12) * 2);
        if (s.chordMode < 2 || (c.detectedMask == c.appliedMask && c.detectedRootPc == c.appliedRootPc))
            revoice_held_notes();
        else
            change_chord();
    }
    if (note_on && !read_controls(st)) return;
    if (st != nullptr) st[style_input::kNoteOnFlag] = 0;
    if (st != nullptr) choose_pattern_by_intensity(st);
    flush_style_capture();
}

int16_t queue_chord_event(int32_t mask, int16_t root)
{
    const int32_t p = time_record_now().position;
    int32_t delay;
    if (style_state.chordGrid == 1) {
        // Position 1000 gives 768 - 1768 % 768 = 536, which leads to 1536. A position exactly on
        // the grid waits a full 768.
        delay = kChordGridTicks - (p + kChordGridTicks) % kChordGridTicks;
    } else {
        int16_t num = 4, den = 4;
        const int32_t bar = position_to_bar(current_arrangement, p, &num, &den, nullptr);
        const int32_t start = bar == kNoArrangementBar ? p : bar;
        // A bar is 1536 * num / den ticks, so 3/4 has 1152. With the bar starting at 3072 and the
        // position at 3500, the delay is 3072 + 1152 - 3500 = 724.
        delay = start + (den > 0 ? 1536 * num / den : 1536) - p;
    }
    PlayEvent ev{};
    ev.status = kStatusChordEvent;
    ev.data1 = static_cast<uint8_t>(root);
    // The object field carries the mask itself, not an address, and must not be followed. Going
    // through uint32_t keeps bit 31 from spreading into the upper half of a 64-bit pointer.
    ev.object = reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(mask)));
    ev.position = running_tick_counter.load() + delay - 20;
    queue_absolute_event(&audition_player, &ev);
    chord_state.chordEventPending = 1;
    return 1;
}

int16_t update_style_intensity()
{
    const uint8_t* keys = input_key_table;
    uint8_t* st = input_record();
    if (keys == nullptr || st == nullptr) return 1;
    int32_t sum = 0, count = 0;
    for (int k = style_state.chordZoneLow; k < style_state.chordZoneEnd && k < 128; ++k)
        if (keys[k] != 0) {
            sum += keys[k];
            ++count;
        }
    // With no key held in the zone the last intensity remains.
    if (count == 0) return 1;
    int32_t v = sum / count;
    // The average is lowered by 12, and by 12 again if still above 100: 110 becomes 98, while 120
    // becomes 108 and then 96.
    if (v > 12) v -= 12;
    if (v > 100) v -= 12;
    st[style_input::kIntensity] = static_cast<uint8_t>(v);
    st[style_input::kIntensity + 1] = static_cast<uint8_t>(v >> 8);
    return 1;
}

// Finds sounding notes through their pending note-offs, ends those that do not fit the harmony
// and, if bit 0 of revoice is set, starts them again at the fitting pitch.
int16_t revoice_held_notes()
{
    const StyleState& s = style_state;
    if (s.revoice == 0) return 1;
    const int32_t after = output_clock.load() + kRevoiceLead;
    for (TrackPlayer* p : style_players) {
        if (p == nullptr || p->part == nullptr || (p->part->flags94 & 0x02) == 0) continue;
        OutputNode* from = nullptr;
        {
            const int16_t entered = enter_rt_lock();
            for (OutputNode* n = p->pending; n != nullptr; n = n->next)
                if (n->time >= after) {
                    from = n;
                    break;
                }
            leave_rt_lock(entered);
        }
        for (OutputNode* n = from; n != nullptr; n = n->next) {
            const uint8_t status = n->word & 0xFF;
            const bool off = (status & 0xF0) == 0x80 || ((status & 0xF0) == 0x90 && ((n->word >> 16) & 0xFF) == 0);
            // Note-offs due up to the lead time are left alone, so notes about to end are not
            // moved.
            if (!off || n->time <= after) continue;
            const int16_t note = static_cast<int16_t>((n->word >> 8) & 0x7F);
            const int16_t moved = s.chordMode < 2 ? snap_style_note(note, s.trackScale, s.trackScaleRoot)
                                                  : snap_style_note(note, 0, 0);
            if (moved == note) continue;
            // The old pitch is ended now, while the word still holds it; below, the queued
            // note-off is changed. If 64 moves to 63, the off for 64 goes out, 63 starts, and the
            // queued off becomes one for 63 at the original time.
            midi_out(n->word);
            if ((s.revoice & 1) != 0) {
                const uint8_t velocity = static_cast<uint8_t>((n->word >> 16) & 0x7F);
                midi_out(midi_word(static_cast<uint8_t>(0x90 | (status & 0x0F)), static_cast<uint8_t>(moved & 0x7F),
                                   velocity != 0 ? velocity : 64, static_cast<uint8_t>(n->word >> 24)));
                n->word = (n->word & ~0xFF00u) | static_cast<uint32_t>(moved & 0x7F) << 8;
            } else {
                // Without a new note the queued off has nothing to end, so its status byte is
                // cleared.
                n->word &= ~0xFFu;
            }
        }
    }
    return 1;
}
