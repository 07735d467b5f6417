/*
 * Turns what a note shows into an attribute record and stores a changed record back beside its
 * note-on. A command starts with start_command, which opens the undo step and empties
 * attributeRefresh, and then visits the selected notes. For each of them read_note_attributes
 * fills a record, the command changes it, and apply_note_attributes writes, adds or deletes the
 * event and updates the note-on's display word. Applying also widens attributeRefresh and sets
 * staff bits in a mask; end_command refreshes and notifies the editors just when that mask is not
 * 0.
 */
#include "score/note_attributes.h"

#include <algorithm>
#include <cstring>
#include "score/score_prefs.h"
#include "score/score_window.h"
#include "score/staff_chain.h"
#include "score/staff_lists.h"
#include "score/tablature.h"
#include "song/model/event_list.h"
#include "song/model/part_packing.h"
#include "song/model/rt_lock.h"
#include "song/model/sequencer_link.h"

// Starts inverted, with the start at kScoreEnd and the end at -1, so the first note's min and max
// take its own range: a note at 960 of length 480 gives 960 to 1440.
RefreshRange attributeRefresh{0, kScoreEnd, -1};
int16_t stringMoveAmount = 0;

namespace {

constexpr int kStoredAttributeBytes = kNoteAttributeBytes + 1;   // with the end byte
constexpr int kCrossStaffByte = 8;
constexpr int16_t kNoticeNotes = 1;

// The bytes of the record as stored. The cross-staff offset is kept in the byte's low four
// bits: -1 as a whole byte would be the end byte and cut the record short. A stored byte of
// 0xF8..0xFF reads as the same offset.
void to_bytes(const NoteAttributes& r, uint8_t* out)
{
    // The struct is copied as raw bytes, so its field order is the stored format. The caller's
    // buffer needs 17 bytes. No other byte may be 0xFF, because reading stops at the first one.
    std::memcpy(out, &r, kNoteAttributeBytes);
    out[kCrossStaffByte] = uint8_t(r.crossStaffOffset & 0x0F);
    out[kNoteAttributeBytes] = kLongDataEnd;
}

// Sign-extends the low four bits: 0x0F gives 7 - 8 = -1, 0x08 gives 0 - 8 = -8, and 0x07 gives 15
// - 8 = 7.
int8_t cross_staff_of(uint8_t b) { return int8_t(((b & 0x0F) ^ 0x08) - 0x08); }

bool is_attribute_record(const EventNode* e, int32_t position)
{
    return e->status == kAttributeStatus && (e->flags & kNodeScoreAttribute) != 0 && e->position == position;
}

bool is_tail(const EventNode* e) { return e == nullptr || e->next == nullptr; }

// The head a note shows without one of its own (a tablature note: the one it has).
uint8_t default_head(const StaffRecord* staff, const NoteSymbol* note)
{
    if (staff == nullptr || (staff->flags & kStaffTablature) != 0)
        return note->head;
    // A copy with head 0 is asked, so the answer does not depend on the head the note shows now,
    // and the note itself stays unchanged.
    NoteSymbol plain = *note;
    plain.head = 0;
    return note_head_index(staff, &plain, note->pitch);
}

const StaffRecord* staff_of_chord(const ChordSymbol* chord, const NoteSymbol* note)
{
    if (chord != nullptr && chord->staff != nullptr && (chord->flags & kSymbol8000) == 0)
        return chord->staff;
    return staff_of_symbol(note);
}

bool says_nothing(const StaffRecord* staff, const NoteSymbol* note, const NoteAttributes& r)
{
    // The colour and the grace value are the defaults when they stand at 0 and at the
    // preferences' grace value: a colour set earlier is kept even when the other bytes go
    // back to their defaults, and a note that is not a grace note has no grace value.
    const bool head = r.head == kAttributeDefaultHead || r.head == default_head(staff, note);
    // A distance equal to the automatic one holds no choice of the user: an automatic 12 and a
    // recorded 12 count as nothing to store.
    const bool distance = r.accidentalDistance == 0 || r.accidentalDistance == note->autoAccidentalDistance;
    const bool grace = r.graceValue == scorePrefs.noteAttribute || (r.grace == 0 && r.graceValue == 0);
    // The stem direction is not tested here. It lives in the note-on's display word, which
    // apply_note_attributes sets whether or not an event is kept.
    return head && distance && grace && r.tieDirection == 0 && r.flags == 0 && r.size == 0 && r.crossStaffOffset == 0 &&
           r.tabString == 0 && r.colour == 0;
}

void widen_around(RefreshRange* range, const NoteSymbol* note, const StaffRecord* staff)
{
    const EventNode* e = note->event;
    const int32_t from = e != nullptr ? e->position : note->position;
    const int32_t length = e != nullptr && (e->flags & kNodeHasLength) != 0 ? e->length : 0;
    range->from = std::min(range->from, from);
    range->to = std::max(range->to, from + length);
    // The mask has 32 bits, and shifting by a negative count or by 32 and more is undefined, so
    // staves outside that range set no bit.
    if (staff != nullptr && staff->track >= 0 && staff->track < 32)
        range->staffMask |= 1u << staff->track;
}

void link_after(EventNode* noteOn, EventNode* node)
{
    const bool lock = song_link.is_running != nullptr && song_link.is_running();
    const int16_t entered = lock ? enter_rt_lock() : 0;
    // The new node goes behind the last node of the note-on, so the note-on's continuation nodes
    // stay together and find_attribute_event meets the record first.
    insert_event_before(last_node_of_event(noteOn)->next, node);
    leave_rt_lock(entered);
}

// The selected notes of every primary chord with notes on the shown staves.
template <typename F>
void for_each_selected_note(F&& f)
{
    struct Walk {
        F* f;
    } walk{&f};
    for_each_symbol(
        [](ScoreSymbol* s, void* data) -> int16_t {
            const uint8_t type = symbol_type(s);
            if ((type != kSymChord && type != kSymGraceChord) || (s->flags & kSymbol8000) != 0)
                return 1;
            auto* chord = static_cast<ChordSymbol*>(s);
            if (chord->groupEnd == nullptr)
                return 1;
            StaffRecord* staff = chord->staff != nullptr ? chord->staff : staff_of_symbol(chord);
            // The end test comes after the call, so the last note of the group is visited too. The
            // next pointer is read after f returns, so f may change a note but must not unlink it.
            for (ScoreSymbol* n = chord->next; n != nullptr; n = n->next) {
                if (symbol_type(n) == kSymNote && (n->flags & kSymbolSelected) != 0)
                    (*static_cast<Walk*>(data)->f)(staff, chord, static_cast<NoteSymbol*>(n));
                if (n == chord->groupEnd)
                    break;
            }
            return 1;
        },
        &walk);
}

void start_command()
{
    begin_score_undo();
    attributeRefresh = RefreshRange{0, kScoreEnd, -1};
}

void end_command(uint32_t mask)
{
    // The mask stays 0 when no note was applied on a staff with a track from 0 to 31; then there
    // is nothing to refresh or announce.
    if (mask == 0)
        return;
    refresh_changed(&attributeRefresh);
    notify_editors(mask, kNoticeNotes);
}

// Serves both string commands: moving counts from the string the note is on by stringMoveAmount,
// otherwise the given string is taken, limited to 0 to kMaxStrings - 1.
void change_strings(bool moving, int16_t string)
{
    start_command();
    uint32_t mask = 0;
    for_each_selected_note([&](StaffRecord* staff, ChordSymbol* chord, NoteSymbol* note) {
        NoteAttributes r{};
        read_note_attributes(&r, chord, note);
        const bool tab = staff != nullptr && (staff->flags & kStaffTablature) != 0;
        // On a tablature staff the sounding pitch is taken from the note-on and the staff's
        // transposition instead of the symbol's pitch field.
        const int16_t pitch = tab && note->event != nullptr ? int16_t(note->event->data1 + staff->transposition)
                                                            : int16_t(note->pitch);
        if (moving) {
            const int16_t n = natural_string(staff, note, pitch);
            int16_t h = std::max<int16_t>(r.tabString, n);
            // With natural string 1, no chosen string and an amount of 2, h becomes 3 and is
            // stored. With an amount of -1 it becomes 0, which is not beyond the natural string,
            // so 0 (automatic) is stored. On six strings h stops at 5.
            h = std::clamp<int16_t>(int16_t(h + stringMoveAmount), 0, int16_t(tab_string_count(staff) - 1));
            r.tabString = n >= h ? uint8_t(0) : uint8_t(h);
        } else {
            r.tabString = uint8_t(std::clamp<int16_t>(string, 0, kMaxStrings - 1));
        }
        const uint8_t shown = note->pitch;
        assign_string(staff, note, pitch, r.tabString);
        note->tabString = r.tabString;
        if (note->pitch != shown) {
            r.head = kAttributeDefaultHead;
            apply_note_attributes(staff, note, &r, &mask);
        }
    });
    end_command(mask);
}

}  // namespace

bool is_note_attribute_event(const EventNode* event)
{
    return event != nullptr && event->status == kAttributeStatus && event->data1 == kNoteAttributeKind &&
           (event->flags & kNodeScoreAttribute) != 0;
}

EventNode* find_attribute_event(EventNode* noteOn)
{
    if (noteOn == nullptr)
        return nullptr;
    // Steps from event to event, over continuation nodes, while attribute records of whatever kind
    // stand at the note-on's position. The first other event ends the search, so a record of the
    // next note at the same tick is not taken for this one's.
    for (EventNode* e = last_node_of_event(noteOn)->next; !is_tail(e) && is_attribute_record(e, noteOn->position);
         e = last_node_of_event(e)->next)
        if (is_note_attribute_event(e))
            return e;
    return nullptr;
}

int16_t read_attribute_record(const EventNode* attribute, NoteAttributes* out)
{
    *out = NoteAttributes{};
    if (!is_note_attribute_event(attribute) || attribute->long_data == nullptr)
        return 0;
    uint8_t bytes[kStoredAttributeBytes] = {};
    const int32_t n = get_sysex_data(reinterpret_cast<const PackedEvent*>(attribute->long_data), bytes, kStoredAttributeBytes);
    int32_t kept = 0;
    // Counts the bytes before the end byte. If it stops at index 8 although more data was read,
    // that byte was 0xFF, an offset of -1, and the step below counts it in.
    while (kept < n && kept < kNoteAttributeBytes && bytes[kept] != kLongDataEnd)
        ++kept;
    // An older record cut short by a cross-staff offset of -1 kept that byte.
    if (kept == kCrossStaffByte && n > kCrossStaffByte)
        kept = kCrossStaffByte + 1;
    std::memcpy(out, bytes, size_t(kept));
    // Replaces the raw byte copied above, which for an offset of -1 would read as 15.
    out->crossStaffOffset = kept > kCrossStaffByte ? cross_staff_of(bytes[kCrossStaffByte]) : int8_t(0);
    return 1;
}

int16_t write_attribute_record(EventNode* attribute, const NoteAttributes* record)
{
    const TrackRecord* part = attribute->part;
    if (part == nullptr || part->edit_slot == kNoEditSlot)
        return 0;
    uint8_t bytes[kStoredAttributeBytes];
    to_bytes(*record, bytes);
    PackedEvent* stored = store_sysex_data(bytes, part->edit_slot, 0);
    // On failure the event keeps the long data it had.
    if (stored == nullptr)
        return 0;
    attribute->long_data = reinterpret_cast<uint8_t*>(stored);
    return 1;
}

EventNode* add_attribute_event(EventNode* noteOn, const NoteAttributes* record)
{
    if (noteOn == nullptr)
        return nullptr;
    if (out_of_memory != 0)
        return nullptr;
    EventNode* node = new_event_node();
    if (node == nullptr || out_of_memory != 0)
        return nullptr;
    *node = EventNode{};
    node->position = noteOn->position;
    node->status = kAttributeStatus;
    node->data1 = kNoteAttributeKind;
    node->data2 = 0;
    node->flags = kNodeScoreAttribute;
    // Must be set before the record is written, because write_attribute_record finds the edit slot
    // through the part.
    node->part = noteOn->part;
    if (write_attribute_record(node, record) == 0) {
        // The node is not linked yet, so it can be freed directly; a node without its record does
        // not get into the chain.
        free_event_node(node);
        return nullptr;
    }
    link_after(noteOn, node);
    return node;
}

void read_note_attributes(NoteAttributes* out, const ChordSymbol* chord, const NoteSymbol* note)
{
    NoteAttributes r{};
    const StaffRecord* staff = staff_of_chord(chord, note);
    const uint16_t word = note->event != nullptr ? note->event->note_attribute : 0;
    r.tieDirection = note->tieOverride;
    // A display word of 0x120 gives stem direction 2 here and a grace note on the next line.
    r.stemDirection = uint8_t(word >> 4 & 3);
    r.grace = (word & kDisplayGrace) != 0 ? 1 : 0;
    r.crossStaffOffset = note->crossStaffOffset;
    r.colour = note->colour;
    r.tabString = note->tabString;
    if (r.grace != 0 && chord != nullptr) {
        // Value index 5 gives 2; indexes below 3 are held at 0.
        r.graceValue = uint8_t(std::max(0, value_index(chord->length) - 3));
        if ((chord->chordFlags & kChordSlashed) != 0)
            r.flags |= kAttributeSlashed;
    }
    // A head that matches the default is recorded as kAttributeDefaultHead, so that says_nothing
    // can recognise an unchanged note.
    if (staff != nullptr && (staff->flags & kStaffTablature) == 0)
        r.head = note->head == default_head(staff, note) ? kAttributeDefaultHead : note->head;
    else
        r.head = kAttributeDefaultHead;
    if (chord != nullptr) {
        if ((chord->chordFlags & kChordNoStem) != 0)
            r.flags |= kAttributeNoStem;
        if ((chord->chordFlags & kChordNoLedgers) != 0)
            r.flags |= kAttributeNoLedgers;
    }
    if ((note->noteFlags & kNoteShortTieAbove) != 0)
        r.flags |= kAttributeShortTieAbove;
    if ((note->noteFlags & kNoteShortTieBelow) != 0)
        r.flags |= kAttributeShortTieBelow;
    if ((note->noteFlags & kNoteSmall) != 0)
        r.size |= kAttributeSmall;
    r.accidentalDistance = note->accidentalDistance;
    *out = r;
}

int16_t apply_note_attributes(StaffRecord* staff, NoteSymbol* note, const NoteAttributes* record, uint32_t* staffMask)
{
    EventNode* noteOn = note->event;
    if (noteOn == nullptr)
        return 0;
    EventNode* attribute = find_attribute_event(noteOn);
    if (says_nothing(staff, note, *record)) {
        if (attribute != nullptr) {
            mark_event_changed(noteOn);
            delete_event_node(attribute);
        } else {
            mark_event_changed(noteOn);
        }
    } else if (attribute != nullptr) {
        // A failed store returns before the display word, the refresh range and the mask are
        // touched, here as in the branch that adds an event.
        if (write_attribute_record(attribute, record) == 0)
            return 0;
        mark_event_changed(attribute);
        mark_event_changed(noteOn);
    } else {
        EventNode* added = add_attribute_event(noteOn, record);
        if (added == nullptr)
            return 0;
        mark_event_changed(added);
    }
    // Replaces just the grace and stem bits and keeps the rest: 0x0110 with no grace and stem
    // direction 2 becomes 0x0020.
    noteOn->note_attribute = uint16_t((noteOn->note_attribute & ~(kDisplayGrace | kDisplayStemBits)) |
                                      (record->grace != 0 ? kDisplayGrace : 0) | (record->stemDirection & 3) << 4);
    widen_around(&attributeRefresh, note, staff);
    if (staffMask != nullptr && staff != nullptr && staff->track >= 0 && staff->track < 32)
        *staffMask |= 1u << staff->track;
    return 1;
}

// Does nothing when the note-on belongs to another edit slot or has no readable record. The other
// attributes, such as tie direction and head, are written back unchanged.
void reset_attribute_offsets(EventNode* noteOn, int16_t slot)
{
    if (noteOn == nullptr || noteOn->part == nullptr || noteOn->part->edit_slot != slot)
        return;
    EventNode* attribute = find_attribute_event(noteOn);
    NoteAttributes r{};
    if (attribute == nullptr || read_attribute_record(attribute, &r) == 0)
        return;
    r.crossStaffOffset = 0;
    r.colour = 0;
    r.tabString = 0;
    r.reserved[0] = 0;
    write_attribute_record(attribute, &r);
}

void fix_tie_directions()
{
    start_command();
    uint32_t mask = 0;
    for_each_selected_note([&](StaffRecord* staff, ChordSymbol* chord, NoteSymbol* note) {
        NoteAttributes r{};
        read_note_attributes(&r, chord, note);
        // Both values differ from 0 (automatic), so says_nothing is false and a record is kept
        // even where the automatic side is the same.
        r.tieDirection = (note->noteFlags & kNoteTieSide) != 0 ? 2 : 1;
        apply_note_attributes(staff, note, &r, &mask);
    });
    end_command(mask);
}

void set_string_of_selection(int16_t string) { change_strings(false, string); }

void move_selection_strings(int16_t amount)
{
    // change_strings reads the amount from this global, so it must be set before the call and goes
    // back to 0 afterwards.
    stringMoveAmount = amount;
    change_strings(true, 0);
    stringMoveAmount = 0;
}
