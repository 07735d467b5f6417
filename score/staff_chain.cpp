/*
 * Keeps the singly linked chain of staff records of the current score window and runs the layout
 * over it. Staves are first linked or removed; rebuild_staff_chain then derives systems, slots,
 * voices and sizes from their order, so it must run after the chain changes and before those
 * fields are read. staff_pass carries key, clef and octave shift along each staff to choose heads,
 * spelling and stems, and relayout_staves then re-flows and places the staves. Other routines turn
 * points into pitches and hand symbols, events or staves to callbacks. The window and current
 * staff are shared globals.
 */
#include "score/staff_chain.h"

#include <algorithm>
#include <vector>
#include "score/clef_key_symbols.h"
#include "score/interpretation.h"
#include "score/line_table.h"
#include "score/pitch_spelling.h"
#include "score/refresh.h"
#include "score/score_least.h"
#include "editors/parteditor/editor_tables.h"
#include "score/score_window.h"
#include "score/staff_metrics.h"
#include "score/staff_lists.h"
#include "score/staff_presets.h"
#include "score/staff_utilities.h"
#include "score/symbol_placement.h"
#include "score/tablature.h"
#include "shell/windows/keys.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "song/model/records.h"

namespace {

// Semitones of the seven unaltered scale steps within an octave; pitch_at adds 12 for each full
// group of seven steps, so step 9 is 12 + 4 = 16.
constexpr int16_t kScaleSteps[7] = {0, 2, 4, 5, 7, 9, 11};
constexpr int16_t kModifierCtrl = 1;
// A first chord of this length makes stem_pass take direction 0 for its group, whatever the manual
// and staff stem settings say.
constexpr int32_t kWholeBar = 1536;

// Reads the setting bytes by the offsets that kTrackDisplaySwitches names. An offset without a
// case reads as 0, so its switch stays off; a new table entry with a new offset needs a case here.
uint8_t track_byte(const TrackRecord* track, uint8_t offset)
{
    switch (offset) {
    case 47: return track->setting_47;
    case 48: return track->setting_48;
    case 69: return track->flags69;
    case 77: return track->setting_77;
    default: return 0;
    }
}

// The step of a staff's top line under a clef: tablature staves have their own.
int16_t clef_reference_of(const StaffRecord* staff, uint8_t clef)
{
    // A tablature staff ignores the clef altogether. On other staves kNoClef, the state staff_pass
    // starts with at the left edge, falls back to the staff's default clef.
    return (staff->flags & kStaffTablature) != 0 ? kTabReference : clef_reference(clef == kNoClef ? staff->defaultClef : clef);
}

// The spelling's key code of a key: 0..7 sharps, 9..15 one to seven flats.
int16_t spelling_key_code(int16_t key) { return key >= 0 ? key : int16_t(8 - key); }

// Tests the hidden flag alone, while visible below asks staff_is_shown. for_each_symbol uses this
// one; the staff searches and visible steps use the other.
bool shown_for_walk(const StaffRecord* s) { return (s->flags & kSymbolHidden) == 0; }
bool visible(const StaffRecord* s) { return staff_is_shown(s); }


// The notes of a chord's group, in list order.
std::vector<NoteSymbol*> notes_of(ChordSymbol* chord)
{
    std::vector<NoteSymbol*> notes;
    // Without a group end the loop below would run on through the list and collect the notes of
    // later chords.
    if (chord->groupEnd == nullptr)
        return notes;
    for (ScoreSymbol* s = chord->next; s != nullptr; s = s->next) {
        if (symbol_type(s) == kSymNote)
            notes.push_back(static_cast<NoteSymbol*>(s));
        // Tested after the symbol was taken, so a note that is itself the group end is included.
        if (s == chord->groupEnd)
            break;
    }
    return notes;
}

// Orders the group's notes by staff slot byte, then by displayed pitch; the group's other
// symbols keep their places.
void sort_chord_notes(ChordSymbol* chord)
{
    std::vector<NoteSymbol*> notes = notes_of(chord);
    if (notes.size() < 2)
        return;
    std::vector<ScoreSymbol*> group;
    for (ScoreSymbol* s = chord->next;; s = s->next) {
        group.push_back(s);
        if (s == chord->groupEnd)
            break;
    }
    // Taken before the relinking below, which overwrites the next pointer of the old group end.
    ScoreSymbol* after = chord->groupEnd->next;
    // Stable, so notes of equal slot and pitch keep their order from one pass to the next.
    std::stable_sort(notes.begin(), notes.end(), [](const NoteSymbol* a, const NoteSymbol* b) {
        return a->staffSlot != b->staffSlot ? a->staffSlot < b->staffSlot : a->pitch < b->pitch;
    });
    size_t n = 0;
    // Only the places that held notes are refilled: a group of note 64, another symbol, note 60
    // becomes note 60, the same symbol, note 64.
    for (ScoreSymbol*& s : group)
        if (symbol_type(s) == kSymNote)
            s = notes[n++];
    ScoreSymbol* prev = chord;
    for (ScoreSymbol* s : group) {
        prev->next = s;
        s->prev = prev;
        prev = s;
    }
    prev->next = after;
    if (after != nullptr)
        after->prev = prev;
    // The last place may now hold another note. notes_of stops at groupEnd, so a stale end would
    // cut the group short.
    chord->groupEnd = prev;
}

int16_t octave_shift_of(const OctaveShiftSymbol* shift)
{
    if (shift == nullptr)
        return 0;
    // Semitones by kind: 0 and 1 raise by one and two octaves, 2 and 3 lower by as much. Other
    // kinds shift nothing.
    static constexpr int16_t kShift[4] = {12, 24, -12, -24};
    return shift->kind < 4 ? kShift[shift->kind] : 0;
}

// The walk's symbols after a staff record: up to the boundary that ends its line.
template <typename F>
int16_t walk_line(StaffRecord* staff, F&& f)
{
    for (ScoreSymbol* s = staff->next; s != nullptr && (s->flags & kSymbolBoundary) == 0;) {
        // Taken before the call, so the callback may delete the symbol it is given, but not the
        // one after it. An answer of 1 goes on; any other ends the walk and becomes its result.
        ScoreSymbol* next = s->next;
        const int16_t r = f(s);
        if (r != 1)
            return r;
        s = next;
    }
    return 1;
}

}  // namespace

// Copies the display settings of a track into a staff. It reads staff->settings, lineIndex and
// track, so rebuild_staff_chain must have set them. The slot's transposition is only returned, not
// stored in the staff; it is 0 without a track or without staff settings.
int8_t transfer_staff_settings(StaffRecord* staff, const TrackRecord* track)
{
    staff->displayFlags = 0;
    if (track == nullptr)
        return 0;
    staff->defaultKey = stored_staff_key(track, 0);
    // Staves with a line index of 4 or more keep the default clef they already have.
    if (staff->lineIndex < 4)
        staff->defaultClef = stored_staff_clef(track, 0);
    staff->splitPoint = uint8_t(track->setting_48 & 0x7F);
    const uint8_t quantise = track->setting_46;
    // The high half of the byte is for notes, the low half for rests, each stored one less than
    // its value. Values that leave 2 when divided by 3, and the lowest ones, become 10: byte 0x35
    // gives 4 and 6, byte 0x12 gives 10 and 3.
    int note = (quantise >> 4) + 1;
    int rest = (quantise & 0x0F) + 1;
    if (note % 3 == 2 || quantise < 32)
        note = 10;
    if (rest % 3 == 2 || (quantise & 0x0F) < 2)
        rest = 10;
    staff->quantise[0] = uint8_t(note);
    staff->quantise[1] = uint8_t(rest);
    // Both switch tables only add bits to the flags cleared at the top, so a display bit is on
    // when either the track or the staff settings ask for it.
    for (const DisplaySwitch& d : kTrackDisplaySwitches)
        if ((track_byte(track, d.offset) & d.bit) != 0)
            staff->displayFlags |= d.display;
    if (staff->settings != nullptr)
        for (const SettingsDisplaySwitch& d : kSettingsDisplaySwitches)
            if ((staff->settings->flags & d.bit) != 0)
                staff->displayFlags |= d.display;
    // The flag is also taken away, so a staff that was tablature before returns to normal
    // notation; the drum map flag below works the same way.
    if (staff->settings != nullptr && (staff->settings->tablature & kTablatureStaff) != 0)
        staff->flags |= kStaffTablature;
    else
        staff->flags = uint16_t(staff->flags & ~kStaffTablature);
    // Drum tracks show their notes through the drum map.
    if (track->track_class == kTrackClassDrum)
        staff->extra |= kStaffDrumMap;
    else
        staff->extra = uint8_t(staff->extra & ~kStaffDrumMap);
    return staff->settings != nullptr ? int8_t(slot_transposition(staff->track)) : 0;
}

// Derives the fields that depend on a staff's place in the chain, in three walks: systems, then
// slots and voices, then sizes and shown numbers. The later walks use the system pointers of the
// first. staffCount must equal the sum of staves_of_slot over the slots in partMask; surplus
// staves would keep their old slot and settings. Returns 0 without a window or staves.
int16_t rebuild_staff_chain()
{
    ScoreWindow* w = currentScoreWindow;
    if (w == nullptr || w->staffCount <= 0)
        return 0;
    // Systems: groups of staffCount.
    int16_t i = 0;
    StaffRecord* head = nullptr;
    bool firstSystem = true;
    for (StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff) {
        if (i == 0)
            head = s;
        // Steps staffCount - 1 links from the head, or fewer where the chain ends: with staffCount
        // 3 and five staves, the second system runs from the fourth staff to the fifth.
        StaffRecord* last = head;
        for (int16_t k = 0; k + 1 < w->staffCount && last->nextStaff != nullptr; ++k)
            last = last->nextStaff;
        s->systemFirst = head;
        s->systemLast = last;
        s->index = int16_t(i + 1);
        s->flags = firstSystem ? uint16_t(s->flags & ~kStaffContinuation) : uint16_t(s->flags | kStaffContinuation);
        if (++i == w->staffCount) {
            i = 0;
            firstSystem = false;
        }
    }
    // Parts: the shown slots in order, restarting with each system.
    for (StaffRecord* sys = w->firstStaff; sys != nullptr; sys = sys->systemLast->nextStaff) {
        StaffRecord* s = sys;
        // Slots take their staves in rising order: with mask 0x5, two staves in slot 0 and one in
        // slot 2, the system's staves get tracks 0, 0 and 2.
        for (int16_t slot = 0; slot < 32 && s != nullptr; ++slot) {
            if ((w->partMask >> slot & 1u) == 0)
                continue;
            const int16_t n = staves_of_slot(slot);
            for (int16_t k = 0; k < n && s != nullptr; ++k) {
                s->flags = k == 0 ? uint16_t(s->flags | kStaffFirstOfTrack) : uint16_t(s->flags & ~kStaffFirstOfTrack);
                s->track = slot;
                s->lineIndex = uint8_t(k);
                s->settings = slot_staff_settings(slot);
                if (k > 0)
                    s->displayFlags = uint16_t(s->displayFlags & ~0x2);
                // The staff's voice: its entry, index and mode bits, which also carry its
                // stem direction and tie side.
                uint8_t voice[4];
                voice_descriptor(s, k, voice);
                s->voiceEntry = int8_t(voice[0]);
                s->voiceIndex = voice[1];
                s->layoutFlags = voice[3];
                s->stemFlags = voice[3];
                // Stopping at systemLast keeps a slot's staves from spilling into the next system.
                s = s == sys->systemLast ? nullptr : s->nextStaff;
            }
        }
    }
    // Sizes and shown numbers.
    int16_t shown = 0;
    for (StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff) {
        if (s == s->systemFirst)
            shown = 0;
        const TrackSettings* node = s->settings;
        if (node != nullptr && node->visibility < 0)
            s->partFlags |= kStaffPartHidden;
        else
            s->partFlags = uint8_t(s->partFlags & ~kStaffPartHidden);
        // The part's own size counts in page mode only; otherwise staves are laid out at 100
        // percent.
        const int16_t percent = (w->flags & kScorePageMode) != 0 && node != nullptr ? node->sizePercent : 100;
        s->metrics = metrics_for_percentage(percent);
        // Scaled by the percentage of the metrics record actually found, not the one asked for.
        // lineSpacing is half the line distance, that is one scale step: distance 8 at 75 percent
        // gives 128, then 96, then a spacing of 48.
        int32_t step = (node != nullptr ? node->lineDistance : 8) * 16;
        if (s->metrics != nullptr && s->metrics->percent != 0)
            step = step * s->metrics->percent / 100;
        s->lineSpacing = int16_t(step / 2);
        place_staff_vertically(s);
        // Shown numbers count from 1 in each system and pass over hidden parts: three staves with
        // the second hidden get 1, 0 and 2.
        if ((s->partFlags & kStaffPartHidden) == 0)
            s->shownIndex = ++shown;
        else
            s->shownIndex = 0;
    }
    return 1;
}

// Links the staff behind the given one, or at the front of the chain for null. Only the links
// change; index, system and slot fields are not valid until rebuild_staff_chain has run.
void insert_staff(StaffRecord* after, StaffRecord* staff)
{
    ScoreWindow* w = currentScoreWindow;
    if (after == nullptr) {
        staff->nextStaff = w != nullptr ? w->firstStaff : nullptr;
        if (w != nullptr)
            w->firstStaff = staff;
        return;
    }
    staff->nextStaff = after->nextStaff;
    after->nextStaff = staff;
}

// The chain is not searched, so previous must be the direct predecessor, and null is for the first
// staff. The system pointers of remaining staves may still name the removed record until
// rebuild_staff_chain runs.
void remove_staff(StaffRecord* previous, StaffRecord* staff)
{
    ScoreWindow* w = currentScoreWindow;
    if (previous != nullptr)
        previous->nextStaff = staff->nextStaff;
    else if (w != nullptr && w->firstStaff == staff)
        w->firstStaff = staff->nextStaff;
    // Done after unlinking, so firstStaff is already the successor when the first staff goes. Both
    // current pointers must leave the record before it is released.
    if (w != nullptr && w->currentStaff == staff)
        w->currentStaff = w->firstStaff;
    if (currentStaff == staff)
        currentStaff = w != nullptr ? w->firstStaff : nullptr;
    clear_staff_symbols(staff);
    // The closing chord and the end mark go with the record.
    ScoreSymbol* s = staff->next;
    staff->next = nullptr;
    while (s != nullptr) {
        ScoreSymbol* next = s->next;
        s->next = s->prev = nullptr;
        release_symbol_record(s);
        s = next;
    }
    release_symbol_record(staff);
}

// Builds an empty staff: the record, a closing chord and an end mark, linked in that order but not
// yet in the chain. Either all three exist or null is returned and nothing is kept.
StaffRecord* new_track_staff()
{
    auto* staff = static_cast<StaffRecord*>(new_symbol(kSymStaff));
    if (staff == nullptr)
        return nullptr;
    ScoreSymbol* chord = new_symbol(kClosingChordKey);
    // The end mark is requested only if the chord was made, so the one test below covers both
    // failures.
    ScoreSymbol* end = chord != nullptr ? new_symbol(kSymEndMark) : nullptr;
    if (end == nullptr) {
        if (chord != nullptr)
            release_symbol_record(chord);
        release_symbol_record(staff);
        return nullptr;
    }
    staff->flags = kSymbolBoundary;
    staff->prev = nullptr;
    staff->next = chord;
    chord->prev = staff;
    chord->next = end;
    end->prev = chord;
    end->next = nullptr;
    // Both sit at the largest tick, which is how clear_staff_symbols knows to leave them standing.
    chord->position = end->position = kScoreEnd;
    // staff_pass does not spell chords that carry this flag.
    chord->flags = kSymbol8000;
    // The boundary flag on the end mark is what stops walk_line and staff_state_at.
    end->flags = kSymbolBoundary;
    staff->endBoundary = end;
    staff->endPosition = kScoreEnd;
    staff->metrics = &defaultStaffMetrics;
    return staff;
}

StaffRecord* new_staff(StaffRecord* after)
{
    StaffRecord* staff = new_track_staff();
    if (staff != nullptr)
        insert_staff(after, staff);
    return staff;
}

// Adds one full system behind the given staff. That staff should be the last of its system, or
// null for the front: rebuild_staff_chain groups purely by count, so staves put in the middle
// would shift the later rows.
StaffRecord* new_system(StaffRecord* after)
{
    ScoreWindow* w = currentScoreWindow;
    if (w == nullptr)
        return nullptr;
    StaffRecord* first = nullptr;
    for (int16_t i = 0; i < w->staffCount; ++i) {
        StaffRecord* s = new_staff(after);
        if (s == nullptr)
            return nullptr;
        if (first == nullptr)
            first = s;
        after = s;
    }
    rebuild_staff_chain();
    return first;
}

void clear_staff_symbols(StaffRecord* staff)
{
    // Everything before the symbols at the largest tick (the closing chord and the end mark).
    ScoreSymbol* s = staff->next;
    // The staff type test ends the loop if the list runs into another staff record. staff->next is
    // not repaired here; remove_staff reads it straight afterwards and relies on free_symbol
    // having unlinked each symbol.
    while (s != nullptr && s->position != kScoreEnd && symbol_type(s) != kSymStaff) {
        ScoreSymbol* next = s->next;
        free_symbol(s);
        s = next;
    }
}

// Clears one slot's staves within one system. The next staff marked first of a track ends the
// walk, and each system marks its slots afresh: with tracks 0, 0, 2, starting at the first staff
// clears two staves.
void clear_part_staves(StaffRecord* first)
{
    for (StaffRecord* s = first; s != nullptr; s = s->nextStaff) {
        if (s != first && (s->flags & kStaffFirstOfTrack) != 0)
            break;
        if (s->track == first->track)
            clear_staff_symbols(s);
    }
}

void free_staff_chain()
{
    ScoreWindow* w = currentScoreWindow;
    if (w == nullptr)
        return;
    // remove_staff moves firstStaff on to the next record, which is what ends this loop.
    while (w->firstStaff != nullptr)
        remove_staff(nullptr, w->firstStaff);
    // remove_staff changes the current pointers only when they name the staff being removed, so
    // they are cleared here for all other cases.
    w->currentStaff = nullptr;
    currentStaff = nullptr;
}

// Searches from the front, as the chain has no back links. The first staff and a staff outside the
// chain give null; a null argument gives the last staff.
StaffRecord* previous_staff(const StaffRecord* staff)
{
    const ScoreWindow* w = currentScoreWindow;
    if (w == nullptr)
        return nullptr;
    for (StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff)
        if (s->nextStaff == staff)
            return s;
    return nullptr;
}

// Finds the topmost shown staff in the same row of a system. The answer may lie in an earlier
// system than the staff given, or be that staff itself.
StaffRecord* staff_like(const StaffRecord* staff)
{
    const ScoreWindow* w = currentScoreWindow;
    for (StaffRecord* s = w != nullptr ? w->firstStaff : nullptr; s != nullptr; s = s->nextStaff)
        if (s->index == staff->index && visible(s))
            return s;
    return nullptr;
}

StaffRecord* first_staff_at_tick(int32_t tick)
{
    const ScoreWindow* w = currentScoreWindow;
    for (StaffRecord* s = w != nullptr ? w->firstStaff : nullptr; s != nullptr; s = s->nextStaff)
        if (visible(s) && staff_line_covers(s, tick))
            return s;
    return nullptr;
}

// Stays on the current staff while its line covers the tick. Otherwise it finds the line that does
// and keeps the row: from the second staff of system 1, a tick in system 3 gives the second staff
// of system 3. If no row matches, the first shown staff found is the answer.
StaffRecord* score_staff_at_tick(int32_t tick)
{
    if (currentStaff != nullptr && staff_line_covers(currentStaff, tick))
        return currentStaff;
    StaffRecord* found = first_staff_at_tick(tick);
    if (found == nullptr || currentStaff == nullptr)
        return found;
    for (StaffRecord* s = found->systemFirst; s != nullptr; s = s == s->systemLast ? nullptr : s->nextStaff)
        if (s->index == currentStaff->index)
            return s;
    return found;
}

// Counts links from a to b, negative when b comes first. The result 0 means the same staff, but
// also that neither can be reached from the other.
int16_t staff_distance(const StaffRecord* a, const StaffRecord* b)
{
    int16_t n = 0;
    for (const StaffRecord* s = a; s != nullptr; s = s->nextStaff, ++n)
        if (s == b)
            return n;
    n = 0;
    for (const StaffRecord* s = b; s != nullptr; s = s->nextStaff, ++n)
        if (s == a)
            return int16_t(-n);
    return 0;
}

StaffRecord* staff_chain_step(StaffRecord* staff, int16_t n)
{
    for (; staff != nullptr && n > 0; --n)
        staff = staff->nextStaff;
    // Each step back searches the chain from its start. Running off either end leaves null.
    for (; staff != nullptr && n < 0; ++n)
        staff = previous_staff(staff);
    return staff;
}

namespace {
// Looks forward only; null when no shown staff follows.
StaffRecord* to_visible(StaffRecord* s)
{
    while (s != nullptr && !visible(s))
        s = s->nextStaff;
    return s;
}
}  // namespace

// Like staff_distance, but counts shown staves only, and a hidden end stands for the next shown
// staff. With A shown, B hidden and C shown, A to C is 1, C to A is -1 and B to C is 0.
int16_t visible_staff_distance(const StaffRecord* a, const StaffRecord* b)
{
    const StaffRecord* va = to_visible(const_cast<StaffRecord*>(a));
    const StaffRecord* vb = to_visible(const_cast<StaffRecord*>(b));
    int16_t n = 0;
    for (const StaffRecord* s = va; s != nullptr; s = s->nextStaff) {
        if (s == vb)
            return n;
        if (visible(s))
            ++n;
    }
    n = 0;
    for (const StaffRecord* s = vb; s != nullptr; s = s->nextStaff) {
        if (s == va)
            return int16_t(-n);
        if (visible(s))
            ++n;
    }
    return 0;
}

// Moving from a hidden start to the next shown staff does not count as a step.
StaffRecord* visible_staff_step(StaffRecord* staff, int16_t n)
{
    staff = to_visible(staff);
    while (staff != nullptr && n > 0) {
        staff = to_visible(staff->nextStaff);
        --n;
    }
    while (staff != nullptr && n < 0) {
        do
            staff = previous_staff(staff);
        while (staff != nullptr && !visible(staff));
        ++n;
    }
    return staff;
}

// Applies the move between two staves to a third. With equal index the move is between systems,
// and raw links keep the row whatever is hidden: three staves to a system, second staff to fifth,
// takes base staff 1 to staff 4. Otherwise shown staves are counted.
StaffRecord* corresponding_staff(StaffRecord* base, const StaffRecord* from, const StaffRecord* to)
{
    if (from->index == to->index)
        return staff_chain_step(base, staff_distance(from, to));
    return visible_staff_step(base, visible_staff_distance(from, to));
}

// Key, clef and octave shift in force just before the tick, starting from the staff's defaults. A
// symbol exactly at the tick does not count yet.
StaffState staff_state_at(const StaffRecord* staff, int32_t tick)
{
    StaffState state{int8_t(staff->defaultKey), staff->defaultClef, nullptr};
    for (const ScoreSymbol* s = staff->next; s != nullptr && (s->flags & kSymbolBoundary) == 0 && s->position < tick;
         s = s->next)
        switch (symbol_type(s)) {
        case kSymClef:
        case kSymClefVariant: state.clef = static_cast<const ClefSymbol*>(s)->clef; break;
        case kSymKey: state.key = static_cast<const KeySymbol*>(s)->key; break;
        case kSymOctaveShift: state.octaveShift = static_cast<const OctaveShiftSymbol*>(s); break;
        default: break;
        }
    // A shift that ends exactly at the tick still holds: position 100 and length 50 reach tick
    // 150, but not 151.
    if (state.octaveShift != nullptr && state.octaveShift->position + state.octaveShift->length < tick)
        state.octaveShift = nullptr;
    return state;
}

uint8_t note_head_index(const StaffRecord* staff, const NoteSymbol* note, int16_t pitch)
{
    // A head of its own (a tablature fret, a manual head) stays; the new note's has none.
    if (note->head != kHeadUnchosen && (note->head >= 100 || (note->head != 0 && (staff->flags & kStaffTablature) != 0)))
        return note->head;
    if (note->key == kGraceNoteKey)
        return 21;
    // The value the note shows: a piece of a tied note has its own (the event's length only
    // for a note not cut into pieces yet).
    const int32_t length = note->length > 0 ? note->length
                           : note->event != nullptr && (note->event->flags & kNodeHasLength) != 0 ? note->event->length
                                                                                                  : 0;
    // The lowest two value indexes give head classes 0 and 1, all longer indexes class 2. A note
    // without a length is treated as class 2.
    const int16_t index = length > 0 ? value_index(length) : 2;
    const uint8_t valueClass = index <= 0 ? 0 : index == 1 ? 1 : 2;
    // A drum staff takes the head from the instrument's display byte: its high nibble is
    // the head group.
    int16_t display = -1;
    if ((staff->extra & kStaffDrumMap) != 0) {
        if (editor_tables != nullptr)
            display = editor_tables->drumMap[std::clamp<int16_t>(pitch, 0, kDrumInstruments - 1)].settings;
    } else {
        display = drum_display_byte(staff->track, int16_t(std::clamp<int16_t>(pitch, 0, 127)));
    }
    // The head group comes from the display byte: 0x35 is group 3, giving head 5, or an entry of
    // the group table when that option is set. A negative display value means there is none, and
    // the normal or cross head below is used.
    if (display >= 0) {
        const uint8_t group = uint8_t(display >> 4 & 0x0F);
        if ((scorePrefs.layoutOptions & kPrefsDrumHeadGroups) != 0)
            return head_group_byte(group, valueClass < 2 ? 0 : 2);
        return uint8_t(group + 2);
    }
    return (note->noteFlags & kNoteCrossHead) != 0 ? uint8_t(19 + valueClass) : valueClass;
}

// The width counts only for stems up; other chords answer 0, so kChordStemsUp must be settled
// first. Heads wider than head 2 do not widen the column.
int16_t chord_column_width(const ChordSymbol* chord)
{
    if ((chord->chordFlags & kChordStemsUp) == 0)
        return 0;
    const StaffRecord* staff = staff_of_symbol(chord);
    const int16_t black = note_head_width(staff, 2);
    if (chord->key == 0x8026)
        return note_head_width(staff, 0);
    int16_t widest = 0;
    for (NoteSymbol* n : notes_of(const_cast<ChordSymbol*>(chord)))
        widest = std::max(widest, note_head_width(staff, n->head));
    return std::min(widest, black);
}

// Answers 1 or 0 when the staff fixes the tie side, and -1 when stem_pass has to decide note by
// note. Rule B wins over rule A, and a staff whose stems follow the notes always gives -1.
int16_t tie_rule_of(const ChordSymbol* chord)
{
    const StaffRecord* staff = staff_of_symbol(chord);
    const uint8_t f = staff != nullptr ? staff->stemFlags : 0;
    if ((f & kStaffTieRuleB) != 0 && (f & kStaffStemsFollow) == 0)
        return 1;
    if ((f & kStaffTieRuleA) == 0 || (f & kStaffStemsFollow) != 0)
        return -1;
    return 0;
}

// Gives the chords of one beam group a common stem direction, then sets tie sides, chord flags and
// column widths. It should get the first chord of the group, since beamNext leads only forward and
// earlier chords would be left out.
void stem_pass(ChordSymbol* chord)
{
    if (chord == nullptr)
        return;
    std::vector<ChordSymbol*> group;
    // The size limit ends the loop even if the beam links formed a circle.
    for (ChordSymbol* c = chord; c != nullptr && group.size() < 1024; c = c->beamNext)
        group.push_back(c);
    int32_t sum = 0, count = 0;
    int16_t manual = -1;
    for (ChordSymbol* c : group) {
        // Sorted before anything is read, since the tie choice below depends on a note's place in
        // its chord.
        sort_chord_notes(c);
        for (NoteSymbol* n : notes_of(c)) {
            sum += n->step;
            ++count;
            // The first note that does not continue a tie decides the manual direction for the
            // whole group; with none, no manual direction applies.
            if (manual < 0 && n->tiedInto == 0)
                manual = n->event != nullptr ? int16_t(n->event->note_attribute & 0x30) : 0;
        }
    }
    if (count == 0)
        return;
    if (manual < 0)
        manual = 0;
    const StaffRecord* staff = staff_of_symbol(chord);
    const uint8_t f = staff != nullptr ? staff->stemFlags : 0;
    // Stems go up when the average step is above 4: steps 3 and 6 sum to 9, more than 8, and give
    // up; 2 and 6 sum to exactly 8 and give down.
    const int16_t computed = sum > 4 * count ? 1 : 0;
    int16_t direction = 0;
    int16_t tieRule = -1;
    if (chord->length == kWholeBar) {
        direction = 0;
    } else if ((manual & 0x10) != 0) {
        direction = 1;
        tieRule = (f & kStaffTieRuleB) != 0 ? 1 : 0;
    } else if ((manual & 0x20) != 0) {
        direction = 0;
        tieRule = (f & kStaffTieRuleA) == 0 ? 1 : 0;
    } else {
        // Without a manual direction the staff decides: fixed up first, then following the notes,
        // otherwise down.
        direction = (f & kStaffStemsUp) != 0 ? 1 : (f & kStaffStemsFollow) != 0 ? computed : 0;
    }
    const bool changed = direction != computed;
    if (tieRule < 0)
        tieRule = tie_rule_of(chord);
    for (ChordSymbol* c : group) {
        uint16_t collected = 0;
        std::vector<NoteSymbol*> notes = notes_of(c);
        for (size_t i = 0; i < notes.size(); ++i) {
            NoteSymbol* n = notes[i];
            bool tie;
            // The note's own tie byte comes first, then the tie rule, then the side opposite the
            // stem where voiceCount is 1. Otherwise the last note has the tie side, and so do
            // notes after the first with a step up to 4: steps 8, 5, 3 mark only the third.
            if (n->tieByte != 0)
                tie = n->tieByte == 1;
            else if (tieRule >= 0)
                tie = tieRule == 1;
            else if (c->voiceCount == 1)
                tie = direction == 0;
            else
                tie = i + 1 == notes.size() || (i > 0 && n->step <= 4);
            n->noteFlags = tie ? uint16_t(n->noteFlags | kNoteTieSide) : uint16_t(n->noteFlags & ~kNoteTieSide);
            collected |= n->noteFlags & (0x40 | 0x80 | 0x200);
        }
        // A fresh direction: a turn the stem layout made before no longer holds. On a grace
        // column the changed bit is its grace size and stays.
        const bool grace = symbol_type(c) == kSymGraceChord;
        uint16_t flags = uint16_t(c->chordFlags & ~(kChordStemsUp | 0x20 | 0x40 | 0x100 | kChordStemTurned |
                                                     (grace ? 0 : kChordChanged)));
        if (direction != 0)
            flags |= kChordStemsUp;
        // Shifted right by one, the note bits 0x40, 0x80 and 0x200 land on the chord bits 0x20,
        // 0x40 and 0x100 that were cleared above.
        flags |= uint16_t(collected >> 1);
        if (changed && !grace)
            flags |= kChordChanged;
        c->chordFlags = flags;
        // Comes last because the width is read from the stem direction just stored.
        c->columnWidth = chord_column_width(c);
    }
}

// Walks the staves from start to the end of its system, for the slots in the mask. Symbols at the
// tick to are still visited, but chord references and stems stop before it.
void staff_pass(StaffRecord* start, int32_t from, int32_t to, uint32_t slotMask)
{
    ScoreWindow* w = currentScoreWindow;
    if (start == nullptr || w == nullptr)
        return;
    // A pass over the whole shown range of every part counts the column-offset symbols
    // afresh; a pass over a part of it adds those it meets to the counts.
    if (start == w->firstStaff && from == w->leftTick && (slotMask & w->partMask) == w->partMask) {
        w->chordShiftCount = 0;
        w->graceShiftCount = 0;
    }
    for (StaffRecord* staff = start; staff != nullptr; staff = staff == start->systemLast ? nullptr : staff->nextStaff) {
        // Checked before the shift, which is defined only for 0 to 31.
        if (staff->track < 0 || staff->track > 31 || (slotMask >> staff->track & 1u) == 0)
            continue;
        StaffState state{};
        if (from == w->leftTick) {
            // At the left edge nothing is in force yet. Starting from the staff's defaults instead
            // would make a first key equal to the default look like a repeat, and it would be
            // deleted below.
            state = StaffState{kNoKey, kNoClef, nullptr};
            if (ScoreSymbol* shift = find_symbol_at(kSymOctaveShift, staff, from))
                state.octaveShift = static_cast<OctaveShiftSymbol*>(shift);
        } else {
            state = staff_state_at(staff, from);
        }
        const bool crossHeads = slot_cross_heads(staff->track, staff->lineIndex);
        // The pass drives the pitch spelling: its state starts with the staff, takes each key
        // and octave shift met, and spells the chord columns in order.
        reset_spelling(staff);
        set_key(spelling_key_code(state.key == kNoKey ? 0 : state.key));
        set_octave_shift(state.octaveShift);
        // Gives the last symbol before the range, or the staff record itself when there is none;
        // the walk starts at the one after it.
        ScoreSymbol* s = seek_before(from, staff);
        s = s == staff ? staff->next : s->next;
        // The last chord of a list is its closing chord, which stands for no notes.
        auto closing = [](const ScoreSymbol* c) { return c->position == kScoreEnd; };
        while (s != nullptr && s->position <= to && symbol_type(s) != kSymEndMark) {
            // Taken first, because repeated keys and clefs are deleted during the walk.
            ScoreSymbol* next = s->next;
            switch (symbol_type(s)) {
            case kSymNote: {
                auto* note = static_cast<NoteSymbol*>(s);
                // Set before the head is chosen, since note_head_index reads this flag.
                if ((note->noteFlags & kNoteCrossHead) == 0 && crossHeads)
                    note->noteFlags |= kNoteCrossHead;
                uint8_t fret = 0;
                // The string's fret becomes head 100 + fret, so fret 3 is head 103. Heads from 100
                // up are kept by note_head_index, so a chosen fret stays. A pitch that no string
                // can play takes a normal head.
                if ((staff->flags & kStaffTablature) != 0 && (note->head < 100 || note->head == kHeadUnchosen) &&
                    tab_string_of(staff, note->pitch, &fret) >= 0) {
                    note->head = uint8_t(100 + fret);
                } else {
                    note->head = note_head_index(staff, note, note->pitch);
                }
                break;
            }
            case kSymChord:
            case kSymGraceChord: {
                auto* chord = static_cast<ChordSymbol*>(s);
                if (crossHeads && (chord->flags & kChordCrossHeads) == 0)
                    chord->flags |= kChordCrossHeads;
                if ((chord->flags & kSymbol8000) == 0 && !notes_of(chord).empty())
                    spell_chord(chord, clef_reference_of(staff, state.clef));
                if (!closing(s) && s->position < to && !notes_of(chord).empty())
                    chord->reference = clef_reference_of(staff, state.clef);
                break;
            }
            case kSymTimeSignature: s->flags = uint16_t(s->flags & ~0x1000); break;
            case kSymOctaveShift:
                state.octaveShift = static_cast<OctaveShiftSymbol*>(s);
                set_octave_shift(state.octaveShift);
                break;
            case kSymPageHeader: s->flags = uint16_t(s->flags & ~kSymbol8000); break;
            case kSymColumnShift: {
                const uint8_t named = static_cast<ColumnShiftSymbol*>(s)->namedType;
                int16_t* count = named == kSymChord ? &w->chordShiftCount : named == kSymGraceChord ? &w->graceShiftCount : nullptr;
                // The count stops at the largest value instead of wrapping to a negative one.
                if (count != nullptr && *count < INT16_MAX)
                    ++*count;
                break;
            }
            case kSymKey: {
                auto* key = static_cast<KeySymbol*>(s);
                s->flags = uint16_t(s->flags & ~kSymbol8000);
                // An automatic key takes over the running key and is kept even if nothing changes.
                // Any other key that repeats the running one is deleted, and the break then skips
                // the lines below that would touch the deleted symbol.
                if ((s->key & kKeyAutomatic) != 0) {
                    key->key = state.key;
                } else if (key->key == state.key) {
                    delete_symbol(s);
                    break;
                } else {
                    key->previousKey = state.key;
                    state.key = key->key;
                }
                key->clef = state.clef;
                set_key(spelling_key_code(state.key));
                break;
            }
            case kSymClef:
            case kSymClefVariant: {
                auto* clef = static_cast<ClefSymbol*>(s);
                s->flags = uint16_t(s->flags & ~kSymbol8000);
                // An automatic clef is kept and sets the state; any other clef stays only if it
                // changes the clef in force.
                if ((s->key & kKeyAutomatic) != 0 || clef->clef != state.clef)
                    state.clef = clef->clef;
                else {
                    delete_symbol(s);
                    break;
                }
                break;
            }
            default: break;
            }
            s = next;
        }
        // Stems of the beam groups that start in the range.
        for (ScoreSymbol* t = seek_before(from, staff); t != nullptr && t->position < to && symbol_type(t) != kSymEndMark;
             t = t->next)
            if (is_chord(t) && !closing(t) && (static_cast<ChordSymbol*>(t)->chordFlags & kChordBeamStart) != 0)
                stem_pass(static_cast<ChordSymbol*>(t));
    }
}

// Chooses heads, spelling and stems before the lines are laid out. As the pass starts at the first
// staff and leftTick, a mask with all shown parts also restarts the column shift counts.
int16_t relayout_range(uint32_t slotMask, int16_t flag)
{
    ScoreWindow* w = currentScoreWindow;
    if (w == nullptr)
        return 0;
    poll_layout_cancel();
    staff_pass(w->firstStaff, w->leftTick, w->rightTick, slotMask);
    return relayout_staves(flag);
}

// At most this many re-flows in one layout: each brings the bars of one more screen edge.
constexpr int16_t kReflowPasses = 8;

int16_t relayout_staves(int16_t flag)
{
    ScoreWindow* w = currentScoreWindow;
    if (w == nullptr)
        return 0;
    // Page mode re-flows only in its first layout stage. The bars that the re-flow brings onto
    // the screen are interpreted then: measured, they may ask for other lines, so the re-flow
    // runs again until the screen gains no bar (each pass measures what the last one brought).
    if ((w->flags & kScorePageMode) == 0 || flag != 0)
        for (int16_t pass = 0; pass < kReflowPasses; ++pass) {
            // Compared after the re-flow: a right edge that has not moved further means no new
            // bars came in, so the passes end.
            const int32_t right = w->rightTick;
            // A 0 from either step ends the layout with 0, and the staves are not placed.
            if (reflow_measured(w->firstStaff, autoLayoutMode == 1 ? 0 : 1) == 0 || follow_reflowed_lines() == 0)
                return 0;
            if (w->rightTick <= right)
                break;
        }
    poll_layout_cancel();
    return place_staves();
}

// Walks the key's accidentals in their usual order, from F upwards in fifths for sharps and from B
// in fourths for flats. In key 2, pitch 60 matches the second sharp and becomes 61. Keys outside
// -7 to 7 leave the pitch alone.
int16_t apply_key(int16_t pitch, int16_t key)
{
    if (key == 0 || key < -7 || key > 7)
        return pitch;
    const int n = key > 0 ? key : -key;
    int cls = key > 0 ? 6 : 10;
    // Adding 12 before the second remainder keeps the class within 0 to 11 for negative pitches
    // too.
    const int p = ((pitch % 12) + 12) % 12;
    for (int i = 0; i < n; ++i) {
        if (key > 0 && p == (cls + 11) % 12)
            return int16_t(pitch + 1);
        if (key < 0 && p == (cls + 1) % 12)
            return int16_t(pitch - 1);
        cls = key > 0 ? (cls + 7) % 12 : (cls + 5) % 12;
    }
    return pitch;
}

int16_t tab_pitch_at(int16_t y, const StaffRecord* staff)
{
    const int16_t strings = std::max<int16_t>(1, staff_line_count(staff));
    // The lower limits here keep the divisions below from dividing by zero on a staff without
    // spacing.
    const int spacing = std::max(1, 2 * int(staff->lineSpacing));
    const int stepValue = std::max(1, int(staff->lineSpacing));
    const int16_t top = line_offsets(staff, nullptr);
    const int rel = y - top;
    int pitch;
    if (rel < 0) {
        // Beyond the outer strings the pitch changes by one semitone per half string gap, upwards
        // above the first string and downwards below the last.
        pitch = tab_string_pitch(staff, 0) + (-rel) / stepValue;
    } else if (rel >= (strings - 1) * spacing) {
        pitch = tab_string_pitch(staff, int16_t(strings - 1)) - (rel - (strings - 1) * spacing) / stepValue;
    } else {
        const int k = rel / spacing;
        const int a = tab_string_pitch(staff, int16_t(k));
        const int b = tab_string_pitch(staff, int16_t(std::min(k + 1, strings - 1)));
        // Between two strings the pitch is interpolated: strings at 64 and 59, a gap of 96 and a
        // point 48 below the upper one give 64 - 240 / 96, which is 62 in whole numbers.
        pitch = a + (b - a) * (rel - k * spacing) / spacing;
    }
    // Takes off the display transposition, as pitch_at does for other staves.
    return int16_t(pitch - staff->transposition);
}

// Turns a height measured down from the top line into a pitch, under the clef, key and octave
// shift in force before the tick.
int16_t pitch_at(int16_t y, int32_t tick, const StaffRecord* staff)
{
    if ((staff->flags & kStaffTablature) != 0)
        return tab_pitch_at(y, staff);
    const StaffState state = staff_state_at(staff, tick);
    const int16_t shift = octave_shift_of(state.octaveShift);
    const int stepValue = std::max(1, int(staff->lineSpacing));
    // Scale steps count down from the top line: with a reference of 45, a point three steps below
    // gives 42, and the next lines make that 12 * 6 + 0 = 72.
    const int steps = clef_reference(state.clef) - y / stepValue;
    // Below the lowest scale step there is no table entry: such a point is the bottom.
    int pitch = steps < 0 ? -1 : 12 * (steps / 7) + kScaleSteps[steps % 7];
    if (pitch >= 0)
        pitch = apply_key(int16_t(pitch), state.key);
    // Drum map staves do not look at the modifier keys, so Ctrl has no effect there.
    const int16_t modifiers = (staff->extra & kStaffDrumMap) != 0 ? 0 : poll_modifier_keys();
    // Half a step or more past a scale step moves the pitch one semitone further the same way:
    // with a step of 48, y 174 leaves 30 and turns 72 into 71. Ctrl switches this off, so only
    // notes of the key are hit.
    const int remainder = y % stepValue;
    if ((modifiers & kModifierCtrl) == 0 && remainder != 0 && 2 * (remainder < 0 ? -remainder : remainder) >= stepValue)
        pitch += y < 0 ? 1 : -1;
    if (pitch < 0)
        return 0;
    if (pitch > 127)
        return 127;
    return int16_t(pitch - staff->transposition + shift);
}

// Calls the routine for the symbols of staves that are not flagged hidden. An answer of 0 stops
// everything and is returned; 1 means the walk was completed. The routine may delete the symbol it
// was given.
int16_t for_each_symbol(SymbolRoutine routine, void* data)
{
    const ScoreWindow* w = currentScoreWindow;
    for (StaffRecord* staff = w != nullptr ? w->firstStaff : nullptr; staff != nullptr; staff = staff->nextStaff) {
        if (!shown_for_walk(staff))
            continue;
        if (walk_line(staff, [&](ScoreSymbol* s) { return routine(s, data) == 0 ? int16_t(0) : int16_t(1); }) == 0)
            return 0;
    }
    return 1;
}

int16_t for_each_event(EventRoutine routine, void* data)
{
    const ScoreWindow* w = currentScoreWindow;
    if (w == nullptr)
        return 1;
    for (int16_t slot = 0; slot < 32; ++slot) {
        if ((w->partMask >> slot & 1u) == 0 || edit_slot_table.in_use[slot] == 0)
            continue;
        EventNode* head = get_edit_list(slot);
        // The list head and the last node, the one without a successor, are not handed out.
        for (EventNode* e = head->next; e != nullptr && e->next != nullptr;) {
            EventNode* next = e->next;
            if (routine(e, data) == 0)
                return 0;
            e = next;
        }
    }
    return 1;
}

// Hidden staves are included. The successor is read before the call, so the routine may remove its
// own staff.
int16_t for_each_staff(StaffRoutine routine, void* data)
{
    const ScoreWindow* w = currentScoreWindow;
    for (StaffRecord* s = w != nullptr ? w->firstStaff : nullptr; s != nullptr;) {
        StaffRecord* next = s->nextStaff;
        if (routine(s, data) == 0)
            return 0;
        s = next;
    }
    return 1;
}

namespace {
// The symbols of the staves the filter passes, each staff's followed by after(staff); the
// first positive answer ends the walk.
template <typename After>
int16_t filtered_walk(SymbolRoutine routine, StaffRoutine filter, After after, void* data)
{
    // The answers mean the reverse of those in for_each_symbol: a positive value ends the walk and
    // is returned, while 0 or less goes on.
    const ScoreWindow* w = currentScoreWindow;
    for (StaffRecord* staff = w != nullptr ? w->firstStaff : nullptr; staff != nullptr; staff = staff->nextStaff) {
        if (filter != nullptr && filter(staff, data) == 0)
            continue;
        int16_t found = 0;
        // Translates between the two conventions: the positive answer is kept in found, since
        // walk_line itself only learns to stop.
        walk_line(staff, [&](ScoreSymbol* s) {
            const int16_t r = routine(s, data);
            if (r > 0)
                found = r;
            return r > 0 ? int16_t(0) : int16_t(1);
        });
        if (found > 0)
            return found;
        if (const int16_t r = after(staff); r > 0)
            return r;
    }
    return 0;
}
}  // namespace

int16_t for_each_symbol_filtered(SymbolRoutine routine, StaffRoutine filter, StaffRoutine after, void* data)
{
    return filtered_walk(routine, filter,
                         [&](StaffRecord* staff) { return after != nullptr ? after(staff, data) : int16_t(0); }, data);
}

// The routine also gets the staff record itself after that staff's symbols, so it has to tell the
// two apart by type.
int16_t for_each_symbol_then_staff(SymbolRoutine routine, StaffRoutine filter, void* data)
{
    return filtered_walk(routine, filter, [&](StaffRecord* staff) { return routine(staff, data); }, data);
}

// Hidden staves are searched too. Symbols that do not match the key simply let the walk go on;
// only a matching one whose routine answers 0 ends it.
int16_t for_each_keyed_symbol(uint16_t key, SymbolRoutine routine, void* data)
{
    const ScoreWindow* w = currentScoreWindow;
    for (StaffRecord* staff = w != nullptr ? w->firstStaff : nullptr; staff != nullptr; staff = staff->nextStaff)
        if (walk_line(staff, [&](ScoreSymbol* s) {
                return key_matches(key, s) && routine(s, data) == 0 ? int16_t(0) : int16_t(1);
            }) == 0)
            return 0;
    return 1;
}
