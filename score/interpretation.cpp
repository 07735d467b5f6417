/*
 * Turns the stored events of a part into the symbols of its staves for a range of ticks. The first
 * staff of a part makes the symbols of all the part's staves; then each staff is finished on its
 * own: notes are taken out of its list, quantised, cut into tied pieces where they overlap, linked
 * back and gathered into chord columns. The first staff must therefore be interpreted before the
 * others, which is the order rebuild_all_staves keeps. The steps share currentScoreWindow,
 * currentStaff and pass. Event changes made during a full rebuild are logged, so that a failure
 * can give them back.
 */
#include "score/interpretation.h"

#include <algorithm>
#include <vector>
#include "score/bar_list.h"
#include "score/beat_groups.h"
#include "score/display_values.h"
#include "score/layout_edits.h"
#include "score/note_attributes.h"
#include "score/score_least.h"
#include "score/score_prefs.h"
#include "score/score_window.h"
#include "score/staff_chain.h"
#include "score/staff_lists.h"
#include "score/staff_record.h"
#include "score/staff_presets.h"
#include "score/staff_utilities.h"
#include "score/score_texts.h"
#include "score/symbol_placement.h"
#include "score/tablature.h"
#include "score/time_signatures.h"
#include "score/pitch_spelling.h"
#include "shell/dialogs/snap_grid.h"
#include "shell/start/system_services.h"
#include "shell/windows/pointer.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/rt_lock.h"

namespace {

// Ticks of a whole note; a quarter is 384, and the shortest value counted by value_index is 48, a
// thirty-second.
constexpr int32_t kWholeNote = 1536;
constexpr uint16_t kEndMarkKey = kSymEndMark;
constexpr uint8_t kSymEventSymbol = 17;
constexpr uint8_t kSymLyrics = 53;
constexpr uint8_t kSymChordNameEvent = 55;
constexpr uint8_t kSymLeftOfChord = 41;

// False for triplet values: 64 and 256 are multiples of 16 but not of 3. 96 and 384 are plain, and
// so is 0, which shuffle_display relies on for a chord at the bar's start.
bool is_plain(int32_t value) { return value % 16 != 0 || value % 3 == 0; }
bool is_note_event(const EventNode* e) { return (e->status & 0xF0) == 0x90; }
bool is_grace_note(const ScoreSymbol* s) { return symbol_type(s) == kSymNote && (s->key & kKey4000) == 0; }
bool is_normal_note(const ScoreSymbol* s) { return symbol_type(s) == kSymNote && (s->key & kKey4000) != 0; }
bool in_page_mode() { return currentScoreWindow != nullptr && (currentScoreWindow->flags & kScorePageMode) != 0; }
// A hidden event is masked in both views; a note's "not shown" mark counts only in page mode.
bool masked(const EventNode* e)
{
    return (e->flags & kNodeHidden) != 0 || (in_page_mode() && is_note_event(e) && (e->note_attribute & kDisplayNotShown) != 0);
}
int32_t event_end(const EventNode* e) { return e->position + int32_t(e->length); }

// ---- the rebuild's event changes, given back when it fails

struct EventChange {
    // The node itself stays in the event list; the fields below are its values before the change.
    EventNode* event;
    uint16_t flags;
    uint8_t data1, data2;
    uint16_t attribute;           // note-ons only
};
// Filled only while rebuild_all_staves runs. The inserted nodes are linked into event lists and
// are freed from here only when the rebuild fails.
struct ChangeLog {
    bool active = false;
    std::vector<EventChange> changes;
    std::vector<EventNode*> inserted;
};
ChangeLog changeLog;

// Must be called before the event is altered, since it stores the current values. An event may be
// logged more than once. Outside a full rebuild nothing is logged and the change stands.
void note_event_change(EventNode* e)
{
    if (!changeLog.active)
        return;
    changeLog.changes.push_back(EventChange{e, e->flags, e->data1, e->data2, is_note_event(e) ? e->note_attribute : uint16_t(0)});
}

void give_back_event_changes()
{
    const int16_t entered = enter_rt_lock();
    // Newest first: an event logged with flags A and later with flags B gets B back, then A, and
    // so ends with its first state.
    for (auto it = changeLog.changes.rbegin(); it != changeLog.changes.rend(); ++it) {
        it->event->flags = it->flags;
        it->event->data1 = it->data1;
        it->event->data2 = it->data2;
        if (is_note_event(it->event))
            it->event->note_attribute = it->attribute;
    }
    // Freed only after the values are written back, so no logged change can write into a freed
    // node.
    for (EventNode* e : changeLog.inserted) {
        unlink_node(e);
        free_event_node(e);
    }
    leave_rt_lock(entered);
    changeLog.changes.clear();
    changeLog.inserted.clear();
}

}  // namespace

// ---- staves of a part

StaffRecord* first_staff_of_part(StaffRecord* staff)
{
    // Walks back until a staff is marked as the first of its track or the one before belongs to
    // another track. A null staff gives null.
    StaffRecord* first = staff;
    for (StaffRecord* s = staff; s != nullptr && (s->flags & kStaffFirstOfTrack) == 0;) {
        StaffRecord* p = previous_staff(s);
        if (p == nullptr || p->track != staff->track)
            break;
        first = s = p;
    }
    return first;
}

// Collects the part's staves within one system, in chain order; the position in the array is the
// staff index that staff_of_event answers. The array needs room for kPartStaves entries. A null
// first gives 0.
int16_t gather_part_staves(StaffRecord* first, StaffRecord** out)
{
    int16_t n = 0;
    for (StaffRecord* s = first; s != nullptr && n < kPartStaves; s = s->nextStaff) {
        if (s != first && ((s->flags & kStaffFirstOfTrack) != 0 || s->track != first->track))
            break;
        out[n++] = s;
        // The system ends here; going on could take in staves of the next system.
        if (s == first->systemLast)
            break;
    }
    return n;
}

namespace {

uint8_t staff_kind(const StaffRecord* s) { return uint8_t(s->lineIndex & 7); }
// Kinds 4 to 7 are tablature, as is a staff with the flag set whatever its kind.
bool tablature_kind(const StaffRecord* s) { return staff_kind(s) >= 4 || (s->flags & kStaffTablature) != 0; }

const TrackRecord* track_of_staff(const StaffRecord* staff) { return slot_track(staff->track); }

// ---- the grids

int32_t note_grid_of(const StaffRecord* staff) { return std::max<int32_t>(1, get_snap_ticks(staff->quantise[0])); }
// Both grids are at least 1, so callers can divide by them.
int32_t end_grid_of(const StaffRecord* staff) { return std::max<int32_t>(1, get_snap_ticks(staff->quantise[1])); }

// The display-quantise symbols of a staff's line in order.
std::vector<QuantiseSymbol*> quantise_symbols(StaffRecord* staff)
{
    // Collected anew by each step, because automatic_triplets inserts symbols and alters existing
    // ones. The pointers stay owned by the staff's list.
    std::vector<QuantiseSymbol*> out;
    for (ScoreSymbol* s = staff->next; s != nullptr && (s->flags & kSymbolBoundary) == 0; s = s->next)
        if (symbol_type(s) == kSymQuantise)
            out.push_back(static_cast<QuantiseSymbol*>(s));
    return out;
}

// The symbol in force at the position: the last one at or before it (else the first).
const QuantiseSymbol* quantise_at(const std::vector<QuantiseSymbol*>& list, int32_t position)
{
    const QuantiseSymbol* in = list.empty() ? nullptr : list.front();
    // Relies on the list being in position order. Null comes back only for an empty list; callers
    // then use the staff's own grid.
    for (const QuantiseSymbol* q : list) {
        if (q->position > position)
            break;
        in = q;
    }
    return in;
}

int32_t bar_start_at(int32_t position)
{
    BarInfo bar{};
    bar_of(position, &bar);
    // Where no bar is known the position counts as its own bar start, and round_in_bar then leaves
    // it unmoved.
    return bar.length > 0 ? bar.start : position;
}

int32_t round_in_bar(int32_t position, int32_t grid)
{
    if (grid <= 0)
        return position;
    const int32_t b = bar_start_at(position);
    // Nearest grid point counted from the bar's start, halves up. With the bar at 1536 and grid
    // 96, 1583 goes to 1536 and 1584 to 1632.
    return grid * ((position + grid / 2 - b) / grid) + b;
}

// ---- the interpretation's note list: the notes of a staff's range in list order

struct RangeNotes {
    std::vector<NoteSymbol*> notes;     // normal and grace notes, sorted by position
};

// Order by position, then by the order field, then from low to high pitch. The cutting steps stop
// at the first note past a limit, so they need this order.
bool note_before(const NoteSymbol* a, const NoteSymbol* b)
{
    if (a->position != b->position)
        return a->position < b->position;
    if (a->order != b->order)
        return a->order < b->order;
    return a->pitch < b->pitch;
}

// Whether a symbol lies before the range's end: no note is made at the end, and the symbols
// there are the next range's (a partial rebuild leaves them in place).
bool in_range_end(const ScoreSymbol* s, const ScoreRange* range) { return s->position < range->endTick; }

// Takes the notes of the range out of the staff's list.
std::vector<NoteSymbol*> take_range_notes(StaffRecord* staff, const ScoreRange* range)
{
    // The notes returned are in no list: each must be linked back by link_range_notes or released
    // by drop_note, or it is lost.
    std::vector<NoteSymbol*> notes;
    ScoreSymbol* from = range->start != nullptr ? range->start : staff;
    for (ScoreSymbol* s = from->next; s != nullptr && (s->flags & kSymbolBoundary) == 0 && in_range_end(s, range);) {
        // Read before unlinking, which may change the symbol's links.
        ScoreSymbol* next = s->next;
        if (symbol_type(s) == kSymNote && s->position >= range->startTick) {
            unlink_symbol(s);
            notes.push_back(static_cast<NoteSymbol*>(s));
        }
        s = next;
    }
    return notes;
}

// Links the notes back in order.
void link_range_notes(StaffRecord* staff, const ScoreRange* range, std::vector<NoteSymbol*>& notes)
{
    std::stable_sort(notes.begin(), notes.end(), note_before);
    ScoreSymbol* hint = range->start != nullptr ? range->start : staff;
    for (NoteSymbol* n : notes) {
        // Each search begins at the note just linked, which the sort makes right: no later note
        // belongs before it.
        link_symbol_sorted(n, hint, n->position);
        hint = n;
    }
}

// Puts the note behind those at the same position, searching from the index given. The callers
// pass an index past the one they are working on, so their loop positions stay valid.
void insert_sorted(std::vector<NoteSymbol*>& notes, size_t from, NoteSymbol* note)
{
    size_t at = from;
    while (at < notes.size() && notes[at]->position <= note->position)
        ++at;
    notes.insert(notes.begin() + std::ptrdiff_t(at), note);
}

// For notes that take_range_notes has already unlinked; it only gives the record back.
void drop_note(NoteSymbol* note) { release_symbol_record(note); }

// ---- the range being interpreted

struct Pass {
    ScoreRange* range = nullptr;
    StaffRecord* staff = nullptr;
    // Count and pitch sum are filled by split_overlaps and read by automatic_clef for the average
    // pitch.
    int32_t noteCount = 0;
    int32_t pitchSum = 0;
};
Pass pass;

}  // namespace

// ---- note-value arithmetic

int32_t base_value(int32_t d)
{
    // Finds the undotted plain value behind a length: 576 (dotted) and 672 (double dotted) give
    // 384, and so does the triplet 256. The dotted tests come first because 576 is also a multiple
    // of 16 and 3 and would otherwise come back unchanged. Zero counts as 48.
    if (d == 0)
        return 48;
    if (d % 72 == 0)
        return d * 2 / 3;
    if (d % 168 == 0)
        return d * 4 / 7;
    if (d % 16 != 0)
        return d;
    if (d % 3 != 0)
        return d + d / 2;
    return d;
}

int16_t value_index(int32_t d)
{
    // Longer than a whole note shares index 0 with the whole note.
    if (d > kWholeNote)
        return 0;
    // The value itself and its halvings that stay at 48 or more.
    int16_t steps = 0;
    // 384 halves through 384, 192, 96 and 48, which is 4 steps and index 2. 1536 gives 0, 48 gives
    // 5, and anything with a base below 48 gives 6.
    for (int32_t b = base_value(d); b >= 48 && steps < 6; b /= 2)
        ++steps;
    return int16_t(6 - steps);
}

int32_t value_fraction(int32_t d)
{
    // 384 gives 4, and so does the dotted 576, since the base value counts. A length of 0 gives
    // 32.
    const int32_t b = base_value(d);
    return b > 0 ? kWholeNote / b : 0;
}

// Three eighths are 1536 / 8 * 3 = 576 ticks. A denominator of 0 or less gives 0.
int32_t fraction_ticks(int32_t n, int32_t d) { return d > 0 ? kWholeNote / d * n : 0; }

bool is_offbeat(int32_t position, int32_t value)
{
    if (value <= 0)
        return false;
    // A plain value is off the beat on every second place: for 192, position 192 is and 384 is
    // not.
    if (is_plain(value))
        return position % (2 * value) == value;
    // For triplet values the second and third of three count: with 128, positions 128 and 256 do
    // and 384 does not.
    return (position + 3 * value) % (3 * value) > 0;
}

bool ends_group(int32_t p, int32_t v, int32_t g, bool strict)
{
    if (v <= 0 || g <= 0)
        return false;
    // The note ends exactly on a group boundary; this holds even for a value that does not divide
    // the group.
    if ((p + v) % g == 0)
        return true;
    if (g % v != 0)
        return false;
    // Values of 96 or more end a pair, shorter ones a set of four: 96 at position 96 does, 48 only
    // at 144 within each 192.
    if (strict)
        return v >= 96 ? p % (2 * v) == v : p % (4 * v) == 3 * v;
    // A triplet value ends a set of three: 64 at position 128.
    if (!is_plain(v))
        return p % (3 * v) == 2 * v;
    // A dotted group (6/8): its sub-groups end at remainder 2v of 3v, as triplet values do.
    if (g % 72 == 0)
        return p % (3 * v) == 2 * v;
    // Otherwise four equal values make a sub-group: 96 at position 288 ends one of 384 ticks.
    return p % (4 * v) == 3 * v;
}

// ---- which staff shows an event

int16_t staff_of_event(const StaffRecord* staff, const EventNode* event)
{
    // Answers an index into the part's staves, which may lie outside the staves present, so
    // callers check it. -1 means that no entry names the event's channel.
    const TrackSettings* settings = staff->settings != nullptr ? staff->settings : &defaultTrackSettings;
    if (settings->polyphonyMode == 0) {
        // With a split point, lower pitches go to the second staff; the split pitch itself stays
        // on the first.
        if (staff->splitPoint > 0)
            return event->data1 < staff->splitPoint ? 1 : 0;
        return 0;
    }
    int16_t channel = int16_t(event->status & 0x0F);
    // On a drum staff the event's own channel is replaced by the channel of the voice its pitch
    // belongs to.
    if ((staff->extra & kStaffDrumMap) != 0) {
        const int16_t voice = drum_voice_of_pitch(event->data1, track_of_staff(staff));
        const int8_t named = voice >= 0 && voice < 8 ? settings->voices[voice][0] : int8_t(-1);
        // An entry not in use names no channel: the note shows on the part's first staff.
        if (named < 0)
            return 0;
        channel = named;
    }
    // Unused entries do not count: with the entries 0, -1 and 2, channel 2 is staff index 1.
    int16_t used = 0;
    for (const auto& entry : settings->voices) {
        if (entry[0] == channel)
            return used;
        if (entry[0] != -1)
            ++used;
    }
    return -1;
}

StaffRecord* staff_list_of_event(const EventNode* event)
{
    const ScoreWindow* w = currentScoreWindow;
    if (w == nullptr || event == nullptr || event->part == nullptr)
        return nullptr;
    const int16_t slot = event->part->edit_slot;
    for (StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff) {
        if (s->track != slot || (s->flags & kStaffFirstOfTrack) == 0)
            continue;
        // A part has one first staff in each system; this passes over those that end at or before
        // the event. The last staff in the chain is taken in any case.
        if (s->nextStaff != nullptr && !staff_line_covers(s, event->position) && s->endPosition <= event->position)
            continue;
        const int16_t index = staff_of_event(s, event);
        if (index < 0)
            return nullptr;
        StaffRecord* staves[kPartStaves];
        const int16_t n = gather_part_staves(s, staves);
        return index < n ? staves[index] : nullptr;
    }
    return nullptr;
}

void set_display_pitch(StaffRecord* staff, NoteSymbol* note, const EventNode* event)
{
    const int16_t pitch = event->data1;
    if ((staff->extra & kStaffDrumMap) != 0) {
        // The display pitch starts as the event's own, so it stands if drum_notation_of_pitch
        // leaves it alone.
        int16_t display = pitch, voice = 0, head = 0;
        drum_notation_of_pitch(pitch, track_of_staff(staff), &display, &voice, &head);
        note->pitch = uint8_t(std::clamp<int16_t>(display, 0, 127));
        return;
    }
    // Transposition can leave the range of pitches: 120 raised by 12 is shown as 127.
    const int16_t shown = int16_t(std::clamp(pitch + staff->transposition, 0, 127));
    // On tablature the pitch is handed to the string assignment instead of being stored here.
    if ((staff->flags & kStaffTablature) != 0) {
        if (string_by_channel(staff))
            assign_string_by_channel(staff, note, shown);
        else
            assign_string(staff, note, shown, 0);
        return;
    }
    note->pitch = uint8_t(shown);
}

// ---- symbols

void make_quantise_symbol(QuantiseSymbol* q, int32_t noteGrid, const StaffRecord* staff)
{
    q->noteGrid = std::max<int32_t>(1, noteGrid);
    // The four bits are set or cleared from the track's settings, so a symbol made a second time,
    // as automatic_triplets does, takes up the present settings.
    const uint16_t word = staff->settings != nullptr ? staff->settings->flags : 0;
    static constexpr uint16_t kCopied[4][2] = {{0x1000, 0x8000}, {0x800, 0x4000}, {0x8000, 0x2000}, {0x4000, 0x1000}};
    for (const auto& bit : kCopied)
        q->flags = (word & bit[0]) != 0 ? uint16_t(q->flags | bit[1]) : uint16_t(q->flags & ~bit[1]);
    int32_t r = end_grid_of(staff);
    BarInfo bar{};
    // A symbol at kScoreEnd has no bar of its own to ask for, so the first bar's signature is
    // used.
    bar_of(q->position == kScoreEnd ? 0 : q->position, &bar);
    if (bar.denominator == 8)
        r = std::min<int32_t>(r, 192);
    else if (bar.denominator == 16)
        r = std::min<int32_t>(r, 96);
    // Fits the end grid to a triplet note grid: with note grid 128 and end grid 192, the ends get
    // 128. An end grid of three note grids or more stays plain, as 192 does with note grid 64.
    const int32_t g = q->noteGrid;
    if (!is_plain(g) && is_plain(r) && r < 3 * g)
        q->endGrid = r * 2 / 3;
    else if (is_plain(r) || is_plain(g))
        q->endGrid = r;
    else
        q->endGrid = r * 3 / 2;
    q->endGrid = std::max<int32_t>(1, q->endGrid);
}

// Answers null for an index outside the part and when there is no record. The callers test the
// index first, so null means to them that memory ran out.
NoteSymbol* make_note_symbol(StartState* state, int16_t index, EventNode* event, int32_t position)
{
    const ScoreWindow* w = currentScoreWindow;
    if (index < 0 || index >= state->staffCount)
        return nullptr;
    StaffRecord* staff = state->staves[index];
    const bool grace = (event->note_attribute & kDisplayGrace) != 0;
    auto* note = static_cast<NoteSymbol*>(new_symbol(grace ? kGraceNoteKey : kNoteKey));
    if (note == nullptr)
        return nullptr;
    note->head = kHeadUnchosen;
    note->position = position;
    note->event = event;
    // An event without length still has to fill some ticks, or the later steps would have nothing
    // to round or cut.
    note->length = event->length == 0 ? 16 : int32_t(event->length);
    // A note-on held from before the range shows what is left of it.
    if (position > event->position)
        note->length = std::max<int32_t>(1, event_end(event) - position);
    // The 96 ticks are leeway: with the right edge at 6144, an end at 6240 gets no tie and one at
    // 6241 does.
    if (w != nullptr && event_end(event) > w->rightTick + 96)
        note->noteFlags |= kNoteTiedOn;
    note->staff = staff;
    set_display_pitch(staff, note, event);
    // The display bits are copied into the symbol; the event itself is not changed here.
    const uint16_t display = event->note_attribute;
    if ((display & kDisplayAccidental) != 0)
        note->flags |= kNoteAccidentalShown;
    if ((display & kDisplayCautionary) != 0)
        note->flags |= kNoteParenthesised;
    if ((display & kDisplayTieOut) != 0)
        note->noteFlags |= kNoteTiedOn;
    if ((event->flags & kNodeSelected) != 0)
        note->flags |= kSymbolSelected;
    // What the note's attribute record says of its look.
    if (EventNode* attribute = find_attribute_event(event)) {
        NoteAttributes r{};
        if (read_attribute_record(attribute, &r) != 0) {
            note->tieOverride = r.tieDirection;
            note->accidentalDistance = r.accidentalDistance;
            note->crossStaffOffset = r.crossStaffOffset;
            note->colour = r.colour;
            // On tablature the string was chosen in set_display_pitch, and the stored one must not
            // replace it.
            if ((staff->flags & kStaffTablature) == 0)
                note->tabString = r.tabString;
            if ((r.size & kAttributeSmall) != 0)
                note->flags |= kNoteCue;
            if ((r.flags & kAttributeShortTieAbove) != 0)
                note->noteFlags |= kNoteShortTieAbove;
            if ((r.flags & kAttributeShortTieBelow) != 0)
                note->noteFlags |= kNoteShortTieBelow;
        }
    }
    // Events arrive in position order, so the search starts at the last symbol linked on this
    // staff, or at the staff itself when there is none.
    ScoreSymbol* hint = state->insertion[index] != nullptr ? state->insertion[index] : staff;
    link_symbol_sorted(note, hint, position);
    state->insertion[index] = note;
    return note;
}

// Answers 0 only when a record cannot be had. An index outside the part, or an event that has no
// symbol, is no failure and answers 1.
int16_t attach_event_symbol(StartState* state, int16_t index, EventNode* event)
{
    if (index < 0 || index >= state->staffCount)
        return 1;
    StaffRecord* staff = state->staves[index];
    ScoreSymbol* hint = state->insertion[index] != nullptr ? state->insertion[index] : staff;
    uint8_t type = 0;
    switch (event->status) {
    case kTextEventStatus: {
        // A text keeps its offset record in front of it; a text without one takes the
        // default font and size.
        if (event->prev == nullptr || event->prev->status != kOffsetEventStatus) {
            // The node is filled completely before it is linked, so the list never holds a
            // half-made event.
            EventNode* offset = new_event_node();
            if (offset == nullptr)
                return 0;
            *offset = EventNode{};
            offset->position = event->position;
            offset->status = kOffsetEventStatus;
            offset->part = event->part;
            // No offset yet; it continues into the text, as a typed text's does.
            offset->data1 = offset->data2 = kOffsetZeroCode;
            offset->flags = kNodeContinues;
            const int16_t entered = enter_rt_lock();
            // Logged before data1 and data2 are overwritten; a failed rebuild then returns the old
            // bytes and removes the offset node.
            note_event_change(event);
            insert_node_before(event, offset);
            event->data1 = 4;
            event->data2 = 10;
            leave_rt_lock(entered);
            if (changeLog.active)
                changeLog.inserted.push_back(offset);
        }
        type = kSymText;
        break;
    }
    case kLyricsEventStatus: type = kSymLyrics; break;
    case kChordNameEventStatus: type = kSymChordNameEvent; break;
    default:
        // Other events become symbols only when they continue into a following event.
        if (event->status >= 0x80 && (event->flags & kNodeContinues) != 0)
            type = kSymEventSymbol;
        break;
    }
    if (type == 0)
        return 1;
    ScoreSymbol* s = new_linked_symbol(type, false, event, hint, staff);
    if (s == nullptr)
        return 0;
    // A hidden symbol is not marked selected even if its event is.
    if ((event->flags & kNodeSelected) != 0 && (s->flags & kSymbolHidden) == 0)
        s->flags |= kSymbolSelected;
    state->insertion[index] = s;
    return 1;
}

// Decides by three tests in turn: tablature events go only to tablature staves and others only to
// the rest; events that name a staff kind go to that kind; the remainder goes to the first staff
// of each group, except keys and clefs, which go to all of the group.
bool staff_accepts_event(const StaffRecord* staff, const EventNode* event)
{
    if (event->status == kScoreAttributeKind && event->data1 == 9)
        return true;
    bool tablatureEvent = (event->flags & kNodeData2High) != 0;
    // For these statuses the tablature mark is bit 5 of the following event's length, which
    // replaces the event's own flag.
    if (event->status >= 0x80 && event->status <= 0x8F && (event->flags & kNodeContinues) != 0 && event->next != nullptr)
        tablatureEvent = (uint32_t(event->next->length) >> 5 & 1u) != 0;
    if (tablatureEvent != tablature_kind(staff))
        return false;
    const TrackSettings* settings = staff->settings != nullptr ? staff->settings : &defaultTrackSettings;
    const bool named = event->status == 112 || event->status == kQuantiseEventStatus ||
                       (event->status == kScoreAttributeKind && (event->data1 == 6 || event->data1 == 7));
    if (settings->polyphonyMode != 0 && named) {
        // Bits 5 and 6 of data2 give kind 0 to 3, and tablature adds 4: data2 of 0x40 names kind
        // 2, or 6 on tablature.
        const int kind = (event->data2 >> 5 & 3) + (tablatureEvent ? 4 : 0);
        return staff_kind(staff) == kind;
    }
    if (event->status == kKeyEventStatus || event->status == kClefEventStatus ||
        (event->status == kScoreAttributeKind && event->data1 == 2))
        return true;
    // interpret_staff sets this flag on every staff but the first of its group, so an event naming
    // no staff appears once per group.
    return (staff->extra & kStaffNamedOnly) == 0;
}

int16_t offer_event_to_staves(StartState* state, EventNode* event)
{
    const ScoreWindow* w = currentScoreWindow;
    const uint8_t status = event->status;
    const bool keyOrClef = status == kKeyEventStatus || status == kClefEventStatus;
    // Such events before the left edge are already part of the start state that scan_start_state
    // gathered; offering them would show them a second time.
    if ((keyOrClef || status == kQuantiseEventStatus) && w != nullptr && event->position < w->leftTick)
        return 1;
    bool taken = false;
    for (int16_t i = 0; i < state->staffCount; ++i) {
        StaffRecord* s = state->staves[i];
        if (!staff_accepts_event(s, event))
            continue;
        taken = true;
        if (status == kQuantiseEventStatus)
            s->extra |= kStaffStoredGrid;
        if (attach_event_symbol(state, i, event) == 0)
            return 0;
    }
    if (taken)
        return 1;
    // No staff can show this key or clef, so the event is hidden rather than put on an unsuited
    // staff. The change is logged first.
    if (keyOrClef) {
        note_event_change(event);
        event->flags |= kNodeHidden;
        return 1;
    }
    // An event of another kind that no staff took falls to the part's first staff.
    return attach_event_symbol(state, 0, event);
}

ChordSymbol* make_chord_column(ScoreSymbol* from, int32_t position, int32_t length)
{
    auto* chord = static_cast<ChordSymbol*>(insert_new_symbol(kClosingChordKey, position, from, true));
    if (chord == nullptr)
        return nullptr;
    chord->length = length;
    // Takes the global currentStaff, so the caller must have set it to the staff being worked on.
    chord->staff = currentStaff;
    return chord;
}

// Cuts a note in two tied pieces: 0 to 576 cut at 384 leaves 384 ticks and a copy at 384 with 192.
// The cut must lie strictly inside the note. With a null "after" the copy is in no list and the
// caller has to place it. Both pieces refer to the same event.
NoteSymbol* split_note(NoteSymbol* note, int32_t at, ScoreSymbol* after)
{
    auto* copy = static_cast<NoteSymbol*>(new_symbol(note->key));
    // Nothing has been altered yet, so the note stays whole when memory runs out.
    if (copy == nullptr)
        return nullptr;
    const int32_t end = note->position + note->length;
    *copy = *note;
    // The assignment copied the links too; left in place they would point into the first piece's
    // surroundings.
    copy->next = copy->prev = nullptr;
    copy->flags = uint16_t(copy->flags & ~kSymbolSelected);
    copy->position = at;
    copy->length = end - at;
    // The copy was taken before the first piece gets kNoteTiedOn below, so it keeps that mark only
    // if the whole note was already tied on.
    copy->noteFlags = uint16_t((copy->noteFlags & ~kNoteTiedFrom) | kNoteTieContinuation);
    note->length = at - note->position;
    note->noteFlags |= kNoteTiedOn;
    if (after != nullptr)
        insert_symbol_after(after, copy);
    return copy;
}

namespace {

// ---- making the symbols of a range

ScoreSymbol* put_at_start(StaffRecord* staff, uint16_t key, int32_t position)
{
    return insert_new_symbol(key, position, staff, true);
}

// Step 1 for one staff: its quantise symbol and, at a line start, key and clef.
int16_t make_staff_start(StartState* st, int16_t index, const ScoreRange* range)
{
    const ScoreWindow* w = currentScoreWindow;
    StaffRecord* staff = st->staves[index];
    StaffRecord* first = st->staves[0];
    const uint8_t kind = staff_kind(staff);
    // Key and clef slots come in pairs, one for ordinary staves and one for tablature; quantise
    // slots go by the staff's kind.
    const int group = tablature_kind(staff) ? 1 : 0;
    EventNode* keyEvent = st->slots[kStartKeySlot + group];
    EventNode* clefEvent = st->slots[kStartClefSlot + group];
    EventNode* quantiseEvent = st->slots[kStartQuantiseSlot + kind];

    // The key default is that of the part's first staff; a tablature staff uses its own only when
    // its track has the setting tested below.
    int16_t keyCode = first->defaultKey;
    uint8_t clef = staff->defaultClef;
    if (group == 1) {
        const TrackRecord* track = track_of_staff(staff);
        if (track == nullptr || track->setting_76 == 0xFF) {
            clef = 1;
        } else {
            clef = staff->defaultClef;
            keyCode = staff->defaultKey;
        }
    }
    // A stored event wins over the defaults.
    if (keyEvent != nullptr)
        keyCode = int16_t(keyEvent->data1 & 0x0F);
    if (clefEvent != nullptr)
        clef = clefEvent->data1;
    staff->clef = clef;
    staff->keySignature = uint8_t(keyCode);

    auto* q = static_cast<QuantiseSymbol*>(put_at_start(staff, kSymQuantise, range->startTick));
    if (q == nullptr)
        return 0;
    // The stored grid applies only to a range that begins at the window's left edge; other ranges
    // begin with the staff's own grid.
    if (quantiseEvent != nullptr && w != nullptr && range->startTick == w->leftTick) {
        make_quantise_symbol(q, get_snap_ticks(quantiseEvent->data1), staff);
        staff->extra |= kStaffStoredGrid;
    } else {
        make_quantise_symbol(q, note_grid_of(staff), staff);
    }
    // The later symbols search from here. Key and clef, inserted afterwards at a line start, do
    // not move this point.
    st->insertion[index] = q;
    if ((range->flags & kRangeLineStart) == 0)
        return 1;
    auto* key = static_cast<KeySymbol*>(put_at_start(staff, kSymKey | kKeyLineStart, range->startTick));
    if (key == nullptr)
        return 0;
    key->key = int8_t(key_from_code(keyCode));
    key->clef = clef;
    // Null when the key came from the defaults, so the symbol has no event behind it.
    key->stored = keyEvent;
    auto* clefSymbol = static_cast<ClefSymbol*>(put_at_start(staff, kSymClef | kKeyLineStart, range->startTick));
    if (clefSymbol == nullptr)
        return 0;
    clefSymbol->clef = clef;
    clefSymbol->stored = clefEvent;
    return 1;
}

// A range's note-ons held over from before it.
int16_t make_carried_notes(StartState* st, const ScoreRange* range)
{
    const ScoreWindow* w = currentScoreWindow;
    // Slots 0 to 127 hold one sounding note-on per pitch; the later one replaced an earlier one of
    // the same pitch.
    for (int pitch = 0; pitch < 128; ++pitch) {
        EventNode* e = st->slots[pitch];
        if (e == nullptr)
            continue;
        if ((e->flags & kNodeScoreAttribute) != 0 && e->length == 0xFFFF)
            continue;
        const int16_t index = staff_of_event(st->staves[0], e);
        if (index >= 0 && index < st->staffCount && event_end(e) > range->startTick) {
            NoteSymbol* note = make_note_symbol(st, index, e, range->startTick);
            if (note == nullptr)
                return 0;
            // A start that rounds to the range's start counts as beginning there: with the range
            // at 1536, an event at 1500 rounds to 1536 and gets no tie, while one at 1440 is shown
            // as continued.
            const int32_t rounded = (e->position + 48) / 96 * 96;
            if (rounded != range->startTick && w != nullptr && e->position >= w->startTick) {
                note->noteFlags |= kNoteTieContinuation;
                if ((range->flags & kRangeEverything) != 0 || (e->note_attribute & kDisplayTieIn) != 0)
                    note->noteFlags |= kNoteTiedFrom;
            }
        }
        // The marks are used up: make_carried_notes reads them just above and then clears them, so
        // the order of the two steps matters.
        if ((e->note_attribute & (kDisplayTieIn | kDisplayMark8000)) != 0) {
            note_event_change(e);
            e->note_attribute = uint16_t(e->note_attribute & ~(kDisplayTieIn | kDisplayMark8000));
        }
    }
    return 1;
}

// Makes the start symbols, then the carried notes, then walks the events of the range. Answers 0
// as soon as a record is missing; what was made until then is cleared by interpret_staff.
int16_t make_range_symbols(StartState* st, const ScoreRange* range, EventNode* head)
{
    const ScoreWindow* w = currentScoreWindow;
    for (int16_t i = 0; i < st->staffCount; ++i)
        if (make_staff_start(st, i, range) == 0)
            return 0;
    // In the voice display only the start symbols are wanted; finish_staff leaves out the note
    // steps in the same case.
    if (w != nullptr && (w->flags & kScoreVoiceDisplay) != 0)
        return 1;
    if (make_carried_notes(st, range) == 0)
        return 0;
    // Keys and clefs standing on the end tick are taken only for these ranges.
    const bool takeEnd = (range->flags & (kRangeLineStart | kRangeTakeEnd)) != 0;
    EventNode* lastNote = nullptr;
    EventNode* chainOwner = nullptr;
    // The last node of the list is not an event to show: the walk ends when a node has no
    // successor.
    for (EventNode* e = st->first != nullptr ? st->first : head->next; e != nullptr && e->next != nullptr; e = e->next) {
        // What follows a note-on through its chain of continued events belongs to it.
        if (is_continuation_node(e)) {
            // A text that its offset attribute continues is shown as any text is.
            if (chainOwner == nullptr && e->status == kTextEventStatus && e->prev->status == kOffsetEventStatus &&
                e->position >= range->startTick && e->position < range->endTick && !masked(e) &&
                (range->flags & kRangeEverything) != 0 && offer_event_to_staves(st, e) == 0)
                return 0;
            // Goes to the staff of the note that owns the chain, whatever the continued event
            // itself says.
            if (chainOwner != nullptr && !masked(chainOwner) && e->status != kScoreAttributeKind &&
                attach_event_symbol(st, staff_of_event(st->staves[0], chainOwner), e) == 0)
                return 0;
            // A node that does not continue is the chain's last.
            if ((e->flags & kNodeContinues) == 0)
                chainOwner = nullptr;
            continue;
        }
        chainOwner = nullptr;
        // The list is in position order, so nothing further can belong to the range.
        if (e->position > range->endTick)
            break;
        if (e->position < range->startTick)
            continue;
        if (e->position == range->endTick &&
            (!takeEnd || (e->status != kKeyEventStatus && e->status != kClefEventStatus)))
            continue;
        if (is_note_event(e)) {
            lastNote = e;
            if ((e->flags & kNodeContinues) != 0)
                chainOwner = e;
            if (masked(e) || ((e->flags & kNodeScoreAttribute) != 0 && e->length == 0xFFFF))
                continue;
            const int16_t index = staff_of_event(st->staves[0], e);
            // A note on the end tick belongs to the next range.
            if (index < 0 || index >= st->staffCount || e->position == range->endTick)
                continue;
            if (make_note_symbol(st, index, e, e->position) == nullptr)
                return 0;
            continue;
        }
        const bool attribute = e->status == kScoreAttributeKind && e->data1 == kScoreNoteAttributeData1;
        // True only for the event directly behind the last node of the note before it.
        const bool afterNote = lastNote != nullptr && last_node_of_event(lastNote)->next == e;
        if (!afterNote)
            lastNote = nullptr;
        // A note's attribute record gets no symbol; make_note_symbol has already read it into the
        // note.
        if ((attribute && afterNote) || masked(e))
            continue;
        if ((range->flags & kRangeEverything) != 0 && offer_event_to_staves(st, e) == 0)
            return 0;
    }
    return 1;
}

// Scans the part's events before the range for its start state.
void scan_start_state(StartState* st, const ScoreRange* range, EventNode* head, int32_t threshold)
{
    const ScoreWindow* w = currentScoreWindow;
    const int32_t leftTick = w != nullptr ? w->leftTick : range->startTick;
    const TrackSettings* settings = st->staves[0]->settings != nullptr ? st->staves[0]->settings : &defaultTrackSettings;
    // A later event replaces an earlier one, so each slot ends with the last one in force. Without
    // polyphony the staff kind in a grid event is ignored and only the tablature group counts.
    const auto update_slots = [&](EventNode* e) {
        const int group = (e->flags & kNodeData2High) != 0 ? 1 : 0;
        if (e->status == kKeyEventStatus) {
            st->slots[kStartKeySlot + group] = e;
        } else if (e->status == kClefEventStatus) {
            st->slots[kStartClefSlot + group] = e;
        } else if (e->status == kQuantiseEventStatus) {
            const int kind = (settings->polyphonyMode != 0 ? (e->data2 >> 5 & 3) : 0) + group * 4;
            st->slots[kStartQuantiseSlot + kind] = e;
        }
    };
    EventNode* e = head->next;
    for (; e != nullptr && e->next != nullptr && e->position < range->startTick; e = e->next) {
        if (is_continuation_node(e))
            continue;
        if (!is_note_event(e) || event_end(e) <= leftTick || masked(e)) {
            update_slots(e);
            continue;
        }
        st->flags |= kStartSounding;
        if ((e->note_attribute & kDisplayGrace) != 0) {
            st->flags |= kStartGrace;
            continue;
        }
        // Either of the two highest attribute bits: such a note is carried even if it ends at or
        // before the threshold.
        const bool marked = e->note_attribute > 0x3FFF;
        if ((event_end(e) > threshold || marked) &&
            ((range->flags & kRangeEverything) != 0 || marked || e->position < leftTick))
            st->slots[e->data1 & 0x7F] = e;
    }
    // The first event not before the range; make_range_symbols starts its walk here.
    st->first = e;
    // Keys, clefs and grids on the start tick itself belong to the start state too.
    for (; e != nullptr && e->next != nullptr && e->position == range->startTick; e = e->next)
        if (!is_continuation_node(e) && !is_note_event(e))
            update_slots(e);
}

// ---- post-processing

void automatic_triplets(StaffRecord* staff, const ScoreRange* range, std::vector<NoteSymbol*>& notes)
{
    std::vector<QuantiseSymbol*> list = quantise_symbols(staff);
    const QuantiseSymbol* in = quantise_at(list, range->startTick);
    if (in == nullptr)
        return;
    auto* rangeSymbol = const_cast<QuantiseSymbol*>(in);
    const int32_t g = in->noteGrid;
    const uint16_t word = staff->settings != nullptr ? staff->settings->flags : 0;
    int32_t a, cycle, margin, offsets[2];
    int count;
    // Sets up the opposite grid. For grid 96, triplets of 64 hit 64 and 128 in a cycle of 192; for
    // a triplet grid of 64, the plain 96 hits 96 in the same cycle. Both have a margin of 31.
    if (is_plain(g)) {
        a = 2 * g / 3;
        offsets[0] = a;
        offsets[1] = 2 * a;
        count = 2;
        cycle = 2 * g;
        margin = a / 2 - 1;
    } else {
        a = 3 * g / 2;
        offsets[0] = a;
        count = 1;
        cycle = 3 * g;
        margin = g / 2 - 1;
    }
    if (a <= 0 || cycle <= 0)
        return;
    // The comparison below is "less than", so 1 accepts exact hits only; loose recognition on grid
    // 96 accepts up to 11 ticks either way.
    const int32_t baseTolerance = (word & kSettingsTripletsLoose) != 0 ? std::max<int32_t>(1, g / 8) : 1;
    int32_t tolerance = baseTolerance;
    bool switched = false;
    int32_t lastSwitch = -1;
    for (NoteSymbol* n : notes) {
        if (!is_normal_note(n) || n->position >= range->endTick)
            continue;
        const int32_t bar = bar_start_at(n->position);
        const int32_t d = (n->position - bar) % cycle;
        // Near the start or end of a cycle both grids fit, so such a note says nothing about which
        // is meant.
        if (d <= margin || d >= cycle - margin)
            continue;
        const int32_t cycleStart = n->position - d;
        bool hits = false;
        for (int i = 0; i < count; ++i)
            hits = hits || std::abs(d - offsets[i]) < tolerance;
        // At most one switch per cycle. On grid 96, a note 64 ticks into a cycle switches that
        // cycle to 64; a note 96 ticks into a later cycle is 32 away from both triplet places and
        // switches back there.
        if (hits && !switched && cycleStart != lastSwitch) {
            // The symbol already standing at this tick is changed, since a second one there would
            // compete with it.
            if (cycleStart == rangeSymbol->position) {
                make_quantise_symbol(rangeSymbol, a, staff);
            } else if (cycleStart >= range->startTick && cycleStart < range->endTick) {
                auto* q = static_cast<QuantiseSymbol*>(insert_new_symbol(kSymQuantise, cycleStart, rangeSymbol, true));
                if (q != nullptr)
                    make_quantise_symbol(q, a, staff);
            }
            switched = true;
            lastSwitch = cycleStart;
            // Once in triplets, a wider tolerance keeps an inexact note from ending them.
            if ((word & kSettingsTripletsSticky) != 0)
                tolerance = std::max<int32_t>(1, g / 4);
        } else if (!hits && switched && cycleStart != lastSwitch) {
            tolerance = baseTolerance;
            if (cycleStart >= range->startTick && cycleStart < range->endTick) {
                auto* q = static_cast<QuantiseSymbol*>(insert_new_symbol(kSymQuantise, cycleStart, rangeSymbol, true));
                if (q != nullptr)
                    make_quantise_symbol(q, g, staff);
            }
            switched = false;
            lastSwitch = cycleStart;
        }
    }
}

// Step 2: starts to the note grid, ends to the end grid (legato kept).
void quantise_starts_and_ends(StaffRecord* staff, const ScoreRange* range, std::vector<NoteSymbol*>& notes)
{
    const std::vector<QuantiseSymbol*> list = quantise_symbols(staff);
    const int32_t end = range->endTick;
    struct Marked {
        NoteSymbol* note;
        int32_t marker;       // where the note's sound ends
    };
    std::vector<Marked> normals;
    std::vector<NoteSymbol*> kept;
    for (NoteSymbol* n : notes) {
        if (!is_normal_note(n)) {
            kept.push_back(n);
            continue;
        }
        const QuantiseSymbol* q = quantise_at(list, n->position);
        const int32_t g = q != nullptr ? q->noteGrid : note_grid_of(staff);
        // Taken before the start moves, so rounding the start does not shift the end.
        const int32_t originalEnd = n->position + n->length;
        n->position = round_in_bar(n->position, g);
        // Rounded onto the range's end, the note would belong to the next range.
        if (n->position == end) {
            drop_note(n);
            continue;
        }
        kept.push_back(n);
        // Held one tick inside the range, so that the bar and the grid looked up for the end are
        // still this range's.
        normals.push_back(Marked{n, std::min(originalEnd, end - 1)});
    }
    notes.swap(kept);
    std::stable_sort(notes.begin(), notes.end(), note_before);
    for (Marked& k : normals) {
        NoteSymbol* n = k.note;
        int32_t m = k.marker;
        const int32_t b = bar_start_at(m);
        const QuantiseSymbol* q = quantise_at(list, m);
        const int32_t e = std::max<int32_t>(1, q != nullptr ? q->endGrid : end_grid_of(staff));
        // The start of the end-grid cell that holds the end of the sound: with cells of 96, an end
        // at 180 lies in the cell at 96.
        const int32_t cell = b + ((m - b) / e) * e;
        // Legato: a next note that starts in the marker's cell takes the end.
        const NoteSymbol* legato = nullptr;
        // An end exactly on the grid needs no legato. Otherwise the earliest later start from 96
        // to 192 takes the end at 180; with none, it rounds to 192, and an end at 140 rounds to
        // 96.
        if (m != cell)
            for (const Marked& o : normals)
                if (o.note->position > n->position && o.note->position >= cell && o.note->position <= cell + e &&
                    (legato == nullptr || o.note->position < legato->position))
                    legato = o.note;
        if (legato != nullptr)
            m = legato->position;
        else
            m = b + ((m - b + e / 2) / e) * e;
        // An end that rounds back to the note's start moves on by one cell.
        if (m <= n->position)
            m += e;
        m = std::min(m, end);
        n->length = m - n->position;
    }
}

// The types that snap_to_grid moves; keys, clefs and quantise symbols keep their ticks.
bool note_layer_symbol(const ScoreSymbol* s)
{
    const uint8_t t = symbol_type(s);
    return t == kSymNote || t == kSymText || t == kSymEventSymbol || t == kSymLyrics || t == kSymChordNameEvent ||
           t == kSymLeftOfChord;
}

// Step 3: everything of the note layer on the grid in force, lengths too (the legato ends are
// on it already; a switch to triplets moves them to the triplet grid).
void snap_to_grid(StaffRecord* staff, const ScoreRange* range, std::vector<NoteSymbol*>& notes)
{
    const ScoreWindow* w = currentScoreWindow;
    const std::vector<QuantiseSymbol*> list = quantise_symbols(staff);
    // Such a staff keeps the played starts of normal notes; grace notes are rounded all the same.
    const bool startsKept = (staff->displayFlags & kStaffUnquantised) != 0;
    const int32_t end = range->endTick;
    // The other symbols of the note layer that stand in the list.
    ScoreSymbol* from = range->start != nullptr ? range->start : staff;
    // Notes are not met here, as finish_staff has taken them out. A symbol moved forward may be
    // met again, but it is on the grid by then and stays.
    for (ScoreSymbol* s = from->next; s != nullptr && (s->flags & kSymbolBoundary) == 0 && in_range_end(s, range);) {
        ScoreSymbol* next = s->next;
        if (note_layer_symbol(s) && symbol_type(s) != kSymNote && (s->key & kKeyLineStart) == 0) {
            const QuantiseSymbol* q = quantise_at(list, s->position);
            const int32_t at = round_in_bar(s->position, q != nullptr ? q->noteGrid : note_grid_of(staff));
            if (at >= end) {
                free_symbol(s);
            } else if (at != s->position) {
                unlink_symbol(s);
                link_symbol_sorted(s, from, at);
            }
        }
        s = next;
    }
    std::vector<NoteSymbol*> kept;
    for (NoteSymbol* n : notes) {
        const QuantiseSymbol* q = quantise_at(list, n->position);
        const int32_t g = q != nullptr ? q->noteGrid : note_grid_of(staff);
        // Computed before the start moves, so the end is rounded from where it was.
        const int32_t noteEnd = n->position + n->length;
        if (!startsKept || is_grace_note(n))
            n->position = round_in_bar(n->position, g);
        if (n->position >= end) {
            drop_note(n);
            continue;
        }
        if (is_normal_note(n)) {
            // The grid in force at the end decides, which may differ from the one at the start
            // after a switch to triplets.
            const QuantiseSymbol* qe = quantise_at(list, noteEnd);
            const int32_t e = std::max<int32_t>(1, qe != nullptr ? qe->noteGrid : note_grid_of(staff));
            int32_t length = round_in_bar(noteEnd, e) - n->position;
            // Start and end fell together. A note held over from before the window's left edge has
            // nothing left to show and goes; another gets one grid unit.
            if (length <= 0) {
                if (n->event != nullptr && w != nullptr && n->event->position < w->leftTick) {
                    drop_note(n);
                    continue;
                }
                length = e;
            }
            // A note must not reach past its range.
            if (n->position + length > end)
                length = end - n->position;
            if (length <= 0) {
                drop_note(n);
                continue;
            }
            n->length = length;
        }
        kept.push_back(n);
    }
    notes.swap(kept);
    std::stable_sort(notes.begin(), notes.end(), note_before);
    // Grace notes after the last normal note have nothing to lead to.
    int32_t lastNormal = -1;
    // Stays -1 when there is no normal note, and then all grace notes go. One at the same tick as
    // the last normal note is kept.
    for (const NoteSymbol* n : notes)
        if (is_normal_note(n))
            lastNormal = std::max(lastNormal, n->position);
    std::erase_if(notes, [lastNormal](NoteSymbol* n) {
        if (is_grace_note(n) && n->position > lastNormal) {
            drop_note(n);
            return true;
        }
        return false;
    });
}

// The grid symbol at the note's start decides for the whole note; without a symbol the note is cut
// and tied.
bool shorten_overlaps(const std::vector<QuantiseSymbol*>& list, int32_t position)
{
    const QuantiseSymbol* q = quantise_at(list, position);
    return q != nullptr && (q->flags & kQuantiseShortenOverlaps) != 0;
}

// Steps 4 and 5: overlapping notes cut into tied pieces (or shortened). 0 when no record.
int16_t split_overlaps(StaffRecord* staff, const ScoreRange* range, std::vector<NoteSymbol*>& notes)
{
    const std::vector<QuantiseSymbol*> list = quantise_symbols(staff);
    const int32_t end = range->endTick;
    // Reset for each staff. Grace notes count, and so does each piece cut off in the first loop,
    // because it is inserted ahead and met in its turn.
    pass.noteCount = 0;
    pass.pitchSum = 0;
    // A later note starting inside a note cuts it.
    for (size_t i = 0; i < notes.size(); ++i) {
        NoteSymbol* n = notes[i];
        if (n->position >= end)
            continue;
        ++pass.noteCount;
        pass.pitchSum += n->pitch;
        if (!is_normal_note(n))
            continue;
        const int32_t noteEnd = n->position + n->length;
        const NoteSymbol* cutter = nullptr;
        // The first normal note that starts later but before this one ends. Notes at the same
        // start do not cut each other here.
        for (size_t j = i + 1; j < notes.size() && notes[j]->position < noteEnd; ++j)
            if (is_normal_note(notes[j]) && notes[j]->position > n->position) {
                cutter = notes[j];
                break;
            }
        if (cutter == nullptr)
            continue;
        const int32_t cut = cutter->position;
        // The note is simply shortened when the grid asks for it or when 15 ticks or fewer would
        // be left over; otherwise the rest becomes a tied copy.
        if (shorten_overlaps(list, n->position) || noteEnd - cut <= 15 || cut == end) {
            n->length = cut - n->position;
            continue;
        }
        NoteSymbol* copy = split_note(n, cut, nullptr);
        if (copy == nullptr)
            return 0;
        // The copy is examined later in the same loop, so a long note is cut once for each later
        // start inside it.
        insert_sorted(notes, i + 1, copy);
    }
    // A note's end cuts the notes that sound over it.
    for (size_t i = 0; i < notes.size(); ++i) {
        NoteSymbol* n = notes[i];
        if (!is_normal_note(n) || n->position >= end)
            continue;
        // Notes that start together must also end together, since build_chords takes a column's
        // length from its first note. Lengths 384 and 768 at tick 0 leave two notes of 384 and a
        // tied copy at 384.
        const int32_t c = n->position + n->length;
        size_t from = 0;
        // Looks back for the nearest earlier note ending no later than this one and starts there,
        // so longer notes listed before this one are cut too.
        for (size_t j = i; j-- > 0;)
            if (is_normal_note(notes[j]) && notes[j]->position + notes[j]->length <= c) {
                from = j;
                break;
            }
        for (size_t j = from; j < notes.size() && notes[j]->position < c; ++j) {
            NoteSymbol* m = notes[j];
            if (!is_normal_note(m) || m->position + m->length <= c)
                continue;
            const int32_t before = c - m->position, after = m->position + m->length - c;
            // A piece under 16 ticks on either side is not worth a tie, so the longer note loses
            // its rest.
            if (before < 16 || after < 16 || c == end || shorten_overlaps(list, m->position)) {
                m->length = before;
                continue;
            }
            NoteSymbol* copy = split_note(m, c, nullptr);
            if (copy == nullptr)
                return 0;
            insert_sorted(notes, j + 1, copy);
        }
    }
    return 1;
}

ChordSymbol* closing_chord_of(StaffRecord* staff)
{
    ScoreSymbol* s = staff->endBoundary != nullptr ? staff->endBoundary->prev : nullptr;
    // Searched backwards because the closing chord stands at kScoreEnd; null when the staff has
    // none.
    for (; s != nullptr && s != staff; s = s->prev)
        if (symbol_type(s) == kSymChord && s->position == kScoreEnd)
            return static_cast<ChordSymbol*>(s);
    return nullptr;
}

// Step 7: treble or bass by the notes' average pitch.
void automatic_clef(StaffRecord* staff, const ScoreRange* range)
{
    StaffRecord* staves[kPartStaves];
    // Only for a part with a single staff; where there are several, the clefs stay as they are.
    if (gather_part_staves(first_staff_of_part(staff), staves) != 1)
        return;
    // Three notes summing to 174 average 58 and give clef 1. An average of 60 or more, or no
    // notes, gives 0.
    const uint8_t clef = pass.noteCount > 0 && pass.pitchSum / pass.noteCount < 60 ? 1 : 0;
    staff->clef = clef;
    // make_staff_start has already made the clef symbol, so it has to follow the staff's new
    // value.
    if (ScoreSymbol* s = find_symbol_at(kSymClef, staff, range->startTick))
        static_cast<ClefSymbol*>(s)->clef = clef;
}

// The members of a chord: its notes and what its group holds.
template <typename F>
void each_member(ChordSymbol* chord, F f)
{
    // A chord without a group has no members to visit.
    if (chord->groupEnd == nullptr || chord->groupEnd == chord)
        return;
    for (ScoreSymbol* s = chord->next; s != nullptr; s = s->next) {
        f(s);
        if (s == chord->groupEnd)
            break;
    }
}

// Step 9: a triplet value and its half after it shown as two equal values.
void shuffle_display(StaffRecord* staff, const ScoreRange* range)
{
    // Chords before this tick stand under a tuplet symbol and are left alone.
    int32_t tupletEnd = -1;
    ScoreSymbol* from = range->start != nullptr ? range->start : staff;
    for (ScoreSymbol* s = from->next; s != nullptr && (s->flags & kSymbolBoundary) == 0 && s->position < range->endTick;
         s = s->next) {
        if (symbol_type(s) == 20) {
            tupletEnd = std::max(tupletEnd, s->position + static_cast<TupletSymbol*>(s)->length);
            continue;
        }
        if (symbol_type(s) != kSymChord || (s->flags & kSymbol8000) != 0 || s->position < tupletEnd)
            continue;
        auto* c = static_cast<ChordSymbol*>(s);
        const int32_t d = c->length;
        const int32_t offset = c->position - bar_start_at(c->position);
        if (!is_plain(offset) || d <= 0 || is_plain(d))
            continue;
        ChordSymbol* f = next_chord(c, false);
        // The follower must start exactly where the chord ends and be half as long, as 128 after
        // 256.
        if (f == nullptr || f->position == kScoreEnd || (f->flags & kSymbol8000) != 0 || f->position != c->position + d || f->length != d / 2 ||
            f->position < tupletEnd)
            continue;
        // 256 and 128 become 192 each: 128 / 2 * 3. The sum of 384 is kept, so what follows does
        // not move.
        const int32_t value = (d / 2) / 2 * 3;
        c->length = value;
        f->length = value;
        const int32_t was = f->position;
        f->position = c->position + value;
        // What stands at the follower's tick in front of it goes with it.
        for (ScoreSymbol* t = f->prev; t != nullptr && t != c && t->position == was; t = t->prev)
            t->position = f->position;
        each_member(c, [value](ScoreSymbol* m) {
            if (symbol_type(m) == kSymNote)
                static_cast<NoteSymbol*>(m)->length = value;
        });
        const int32_t at = f->position;
        each_member(f, [value, at](ScoreSymbol* m) {
            m->position = at;
            if (symbol_type(m) == kSymNote)
                static_cast<NoteSymbol*>(m)->length = value;
        });
        // Goes on behind the follower, so it cannot serve as the first of another pair.
        s = f->groupEnd != nullptr ? f->groupEnd : f;
    }
}

}  // namespace

// Puts a chord record in front of each set of notes at one position and links the chords in order.
// The notes must be linked and already cut, so that those of a column share one length. Answers 0
// when a record cannot be had.
int16_t build_chords(StaffRecord* staff, const ScoreRange* range)
{
    const ScoreWindow* w = currentScoreWindow;
    ScoreSymbol* from = range->start != nullptr ? range->start : staff;
    const bool noLines = staff->settings != nullptr && staff->settings->lineCount == 0;
    ChordSymbol* previous = nullptr;
    bool previousTiedOut = false;
    ChordSymbol* closing = closing_chord_of(staff);
    for (ScoreSymbol* s = from->next; s != nullptr && (s->flags & kSymbolBoundary) == 0 && in_range_end(s, range);) {
        if (symbol_type(s) != kSymNote || s->position == kScoreEnd) {
            s = s->next;
            continue;
        }
        auto* first = static_cast<NoteSymbol*>(s);
        const bool grace = is_grace_note(first);
        // Grace notes rounded to the same tick form separate columns when their events differ:
        // events at 370 and 380, both shown at 384, give two.
        const int32_t eventPosition = first->event != nullptr ? first->event->position : first->position;
        // Ordinary columns have the same key as the closing chord; what tells that one apart is
        // its position at kScoreEnd.
        auto* chord = static_cast<ChordSymbol*>(new_symbol(grace ? kGraceChordKey : kClosingChordKey));
        if (chord == nullptr)
            return 0;
        chord->position = first->position;
        chord->length = first->length;
        insert_symbol_before(first, chord);
        chord->staff = previous != nullptr && previous->staff != nullptr ? previous->staff : staff;
        if (previous != nullptr)
            previous->nextChord = chord;
        const bool small = grace || (first->flags & kNoteCue) != 0;
        chord->chordFlags = small ? uint16_t(chord->chordFlags | kChordSmall) : uint16_t(chord->chordFlags & ~kChordSmall);
        // The mark is also set on the chord after one that is tied out, so both ends of the tie
        // carry it.
        if (previousTiedOut)
            chord->chordFlags |= kChordTieOut;
        bool tiedOut = false;
        uint8_t count = 0;
        ScoreSymbol* last = chord;
        ScoreSymbol* t = first;
        // Other symbols at the same tick join the group. It ends at a new tick, an existing chord,
        // or a note of the other sort.
        for (; t != nullptr && (t->flags & kSymbolBoundary) == 0 && t->position == chord->position; t = t->next) {
            if (symbol_type(t) == kSymNote) {
                auto* n = static_cast<NoteSymbol*>(t);
                const int32_t nEvent = n->event != nullptr ? n->event->position : n->position;
                if (is_grace_note(n) != grace || (grace && nEvent != eventPosition))
                    break;
                ++count;
                if (noLines)
                    n->noteFlags |= kNoteNoStaffLines;
                n->staff = chord->staff;
                if (n->crossStaffOffset != 0) {
                    StaffRecord* other = staff_chain_step(chord->staff, n->crossStaffOffset);
                    // The other staff must exist and begin no later than the note; failing that,
                    // the note stays home and its offset is cleared.
                    if (other != nullptr && other != chord->staff && other->position <= n->position)
                        n->staff = other;
                    else
                        n->crossStaffOffset = 0;
                }
                if ((n->noteFlags & kNoteTiedOn) != 0)
                    tiedOut = true;
                last = t;
            } else if (is_chord(t)) {
                break;
            } else {
                last = t;
            }
        }
        if (tiedOut)
            chord->chordFlags |= kChordTieOut;
        chord->chordFlags |= kChordNotes;
        chord->voiceCount = count;
        chord->groupEnd = last;
        previousTiedOut = tiedOut;
        previous = chord;
        // The first note always belongs to its own group, so the walk moves on at least one symbol
        // each time.
        s = last->next;
    }
    // The last column leads to the closing chord, or to null when there is none.
    if (previous != nullptr)
        previous->nextChord = closing;
    (void)w;
    return 1;
}

// Runs the note steps in a fixed order: triplets set the grid, starts and ends go to it, all is
// snapped, overlaps are cut, chords are built, and display values come last. Needs the symbols
// that the part's first staff has made. On 0 the staff may be half finished, and the caller must
// clear it.
int16_t finish_staff(StaffRecord* staff, ScoreRange* range)
{
    ScoreWindow* w = currentScoreWindow;
    pass.range = range;
    pass.staff = staff;
    // Read by make_chord_column, among others, so it must name this staff before any symbols are
    // made.
    currentStaff = staff;
    {
        const std::vector<QuantiseSymbol*> list = quantise_symbols(staff);
        range->quantise = const_cast<QuantiseSymbol*>(quantise_at(list, range->startTick));
    }
    if (w == nullptr || (w->flags & kScoreVoiceDisplay) == 0) {
        std::vector<NoteSymbol*> notes = take_range_notes(staff, range);
        std::stable_sort(notes.begin(), notes.end(), note_before);
        // A stored grid is taken as it is; recognition must not add grid symbols of its own to it.
        if ((staff->displayFlags & kStaffAutoTriplets) != 0 && (staff->extra & kStaffStoredGrid) == 0)
            automatic_triplets(staff, range, notes);
        if ((staff->displayFlags & kStaffUnquantised) == 0)
            quantise_starts_and_ends(staff, range, notes);
        if ((range->flags & kRangeLineStart) != 0)
            poll_layout_cancel();
        snap_to_grid(staff, range, notes);
        if ((range->flags & kRangeLineStart) != 0)
            poll_layout_cancel();
        const int16_t split = split_overlaps(staff, range, notes);
        // Done before the answer of split_overlaps is tested: the notes are only in the vector,
        // and returning first would lose their records.
        link_range_notes(staff, range, notes);
        if (split == 0)
            return 0;
        if (build_chords(staff, range) == 0)
            return 0;
        // Uses the counts that split_overlaps has just left in pass, and only where a line start
        // has a clef to change.
        if ((staff->displayFlags & kStaffAutoClef) != 0 && (range->flags & kRangeLineStart) != 0)
            automatic_clef(staff, range);
    }
    {
        // Looked up again, because triplet recognition may have changed the symbols in force.
        const std::vector<QuantiseSymbol*> list = quantise_symbols(staff);
        range->quantise = const_cast<QuantiseSymbol*>(quantise_at(list, range->startTick));
    }
    if (make_display_values(range, staff) == 0)
        return 0;
    // Comes after the display values, since it works on the lengths and ticks they leave.
    if ((staff->displayFlags & kStaffShuffle) != 0)
        shuffle_display(staff, range);
    return 1;
}

int16_t interpret_staff(StaffRecord* staff, ScoreRange* range)
{
    const ScoreWindow* w = currentScoreWindow;
    if (staff == nullptr || range == nullptr || w == nullptr)
        return 0;
    if (event_memory_full())
        return 0;
    // At the window's left edge a held note must last at least one grid step into the range: with
    // the start at 1536 and grid 96 the threshold is 1631, so an end at 1631 is not carried and
    // one at 1632 is.
    const int32_t threshold = range->startTick == w->leftTick ? range->startTick + note_grid_of(staff) - 1 : range->startTick;
    StartState* st = new StartState{};
    st->staff = staff;
    // Only this staff reads the events, and it does so for the whole part; calls for the part's
    // other staves go straight on to finish_staff.
    const bool owner = (staff->flags & kStaffFirstOfTrack) != 0;
    st->staffCount = gather_part_staves(first_staff_of_part(staff), st->staves);
    int16_t answer = 1;
    if (owner) {
        for (int16_t i = 0; i < st->staffCount; ++i) {
            StaffRecord* s = st->staves[i];
            // Cleared before any events are offered, as offering sets kStaffStoredGrid and tests
            // kStaffNamedOnly.
            s->extra = uint8_t(s->extra & ~(kStaffStoredGrid | kStaffNamedOnly));
            const bool firstOfGroup = i == 0 || tablature_kind(s) != tablature_kind(st->staves[i - 1]);
            if (!firstOfGroup)
                s->extra |= kStaffNamedOnly;
        }
        // A slot that is not in use has no event list to ask for; its staves then get just their
        // start symbols.
        EventNode* head = staff->track >= 0 && staff->track < kEditSlots && edit_slot_table.in_use[staff->track] != 0
                              ? get_edit_list(staff->track)
                              : nullptr;
        if (head != nullptr) {
            // Without the scan the slots stay empty, so the defaults supply key and clef and no
            // notes are carried over.
            if ((range->flags & kRangeScanBefore) != 0) {
                scan_start_state(st, range, head, threshold);
            } else {
                EventNode* e = head->next;
                while (e != nullptr && e->next != nullptr && e->position < range->startTick)
                    e = e->next;
                st->first = e;
            }
            if (make_range_symbols(st, range, head) == 0)
                answer = 0;
        } else {
            for (int16_t i = 0; i < st->staffCount && answer == 1; ++i)
                if (make_staff_start(st, i, range) == 0)
                    answer = 0;
        }
        // Symbols may already be on several staves of the part, so all of them are emptied.
        if (answer == 0)
            for (int16_t i = 0; i < st->staffCount; ++i)
                clear_staff_symbols(st->staves[i]);
    }
    delete st;
    if (answer == 0)
        return 0;
    if (finish_staff(staff, range) == 0)
        return 0;
    if ((range->flags & kRangeLineStart) != 0) {
        auto* bar = static_cast<BarLineSymbol*>(insert_new_symbol(kSymBarLine | kKeyLineStart, range->startTick, staff, true));
        if (bar == nullptr)
            return 0;
        // A range that begins at the score's end tick opens with the closing bar line.
        bar->style = range->startTick == w->endTick ? kClosingBarLine : 0;
        if (owner && (staff->displayFlags & kStaffNoName) == 0) {
            auto* name = static_cast<StaffNameSymbol*>(insert_new_symbol(kStaffNameKey, range->startTick, staff, true));
            if (name == nullptr)
                return 0;
            name->settings = staff->settings;
        }
    }
    return 1;
}

// Rebuilds the staff records and, if asked, all the symbols of the window, as a whole or not at
// all: after a failure the staves are empty and the events are as before. Answers 1 on success.
// The window is made current for the duration, since the steps read it from the global.
int16_t rebuild_all_staves(ScoreWindow* w, bool interpret)
{
    ScoreWindow* kept = currentScoreWindow;
    currentScoreWindow = w;
    int16_t answer = rebuild_staff_records(w);
    if (answer == 1 && interpret) {
        free_composite_signatures();
        gather_composite_signatures();
        begin_wait();
        // A fresh log, switched on before the first event change below.
        changeLog = ChangeLog{};
        changeLog.active = true;
        for (StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff) {
            if ((s->flags & kStaffFirstOfTrack) == 0)
                continue;
            if (s->track >= 0 && s->track < kEditSlots && edit_slot_table.in_use[s->track] != 0) {
                EventNode* head = get_edit_list(s->track);
                for (EventNode* e = head->next; e != nullptr && e->next != nullptr; e = e->next)
                    if (is_note_event(e) && !is_continuation_node(e) && (e->note_attribute & kDisplayRebuildMarks) != 0) {
                        // Marks left by an earlier pass are removed before any staff is
                        // interpreted, and logged so that a failure restores them.
                        note_event_change(e);
                        e->note_attribute = uint16_t(e->note_attribute & ~kDisplayRebuildMarks);
                    }
            }
            clear_part_staves(s);
        }
        // A separate loop after the clearing: a part's first staff makes symbols on the staves
        // behind it, and clearing those later would remove them again.
        for (StaffRecord* s = w->firstStaff; s != nullptr && answer == 1; s = s->nextStaff) {
            ScoreRange range{kRangeEverything | kRangeLineStart | kRangeScanBefore, s, nullptr, w->leftTick, w->rightTick};
            answer = interpret_staff(s, &range);
        }
        // Runs once all staves have their chords, and its failure undoes the rebuild like any
        // other.
        if (answer == 1 && beat_group_pass(w->leftTick, w->rightTick) == 0)
            answer = 0;
        if (answer == 1) {
            update_selection_state();
        } else {
            // The symbols go first: they point at events, among them inserted ones that
            // give_back_event_changes frees.
            for (StaffRecord* s = w->firstStaff; s != nullptr; s = s->nextStaff)
                clear_staff_symbols(s);
            give_back_event_changes();
        }
        // Switches logging off, so later edits are not recorded; after a success the logged
        // changes simply stand.
        changeLog = ChangeLog{};
        end_wait();
    }
    w->currentStaff = w->firstStaff;
    w->currentStaffIndex = 0;
    currentStaff = w->firstStaff;
    // Restored on success and failure alike, as there is no return in between.
    currentScoreWindow = kept;
    return answer;
}
