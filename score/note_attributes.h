#pragma once
// Note display attributes: what the user changes about how one note is shown (tie and stem
// direction, head, accidental distance, cross-staff placement, colour, tablature string,
// grace-note look, short ties), kept in the part as an attribute event right after the
// note-on: status 14, data1 3, data2 0, event flag 0x2000 (the edit functions read that flag
// as "deleted while recording" only together with the hidden flag), and as long data the 16
// bytes of the record with the end byte 0xFF. A note whose attributes all stand at their
// defaults has none. Also the selection commands that fix the tie directions and set or
// move the tablature strings. User-interface thread only.

#include <cstdint>
#include "score/score_least.h"
#include "song/model/event_list.h"

struct ChordSymbol;
struct EventNode;
struct NoteSymbol;
struct StaffRecord;

constexpr uint8_t kAttributeStatus = kScoreAttributeKind;
constexpr uint8_t kNoteAttributeKind = kScoreNoteAttributeData1;
constexpr int kNoteAttributeBytes = 16;
constexpr uint8_t kAttributeDefaultHead = 99;

struct NoteAttributes {
    uint8_t tieDirection;         // 0 automatic, 1 below, 2 above
    uint8_t stemDirection;        // bits 4-5 of the note-on's display word; 0 automatic
    uint8_t head;                 // kAttributeDefaultHead, else a head index
    uint8_t grace;                // 1 a grace note (bit 0x100 of the display word)
    uint8_t flags;                // kAttribute...
    uint8_t size;                 // kAttributeSmall
    uint8_t accidentalDistance;   // pixels, set by the user; 0 automatic
    uint8_t graceValue;           // a grace note's value index - 3: 0 eighth, 1 16th, ...
    int8_t crossStaffOffset;      // -8..+7
    uint8_t colour;               // 0 default, else palette index + 1
    uint8_t tabString;            // tablature string chosen by the user, 0 automatic
    uint8_t reserved[5];
};
static_assert(sizeof(NoteAttributes) == kNoteAttributeBytes);
// NoteAttributes::flags
constexpr uint8_t kAttributeShortTieBelow = 0x01;
constexpr uint8_t kAttributeShortTieAbove = 0x02;
constexpr uint8_t kAttributeSlashed = 0x10;
constexpr uint8_t kAttributeNoStem = 0x20;
constexpr uint8_t kAttributeNoLedgers = 0x40;
// NoteAttributes::size
constexpr uint8_t kAttributeSmall = 0x40;
// The note-on's score display word (EventNode::note_attribute).
constexpr uint16_t kDisplayStemBits = 0x30;
constexpr uint16_t kDisplayGrace = 0x100;

bool is_note_attribute_event(const EventNode* event);
// The note-on's attribute event: among the events right after it that are its continuations
// or attribute records; none when it has none.
EventNode* find_attribute_event(EventNode* noteOn);
// The record an attribute event holds (a short one read as far as it goes, the rest 0):
// 1, or 0 when the event holds none.
int16_t read_attribute_record(const EventNode* attribute, NoteAttributes* out);
// Stores the record as the event's long data in its part's edit slot: 1, 0 when refused.
int16_t write_attribute_record(EventNode* attribute, const NoteAttributes* record);
// A new attribute event with the record, linked right after the note-on; none when no
// event or long data could be had.
EventNode* add_attribute_event(EventNode* noteOn, const NoteAttributes* record);

// The record of a note as it is shown now.
void read_note_attributes(NoteAttributes* out, const ChordSymbol* chord, const NoteSymbol* note);
// Stores the record for the note (removes its event when the record says nothing), sets the
// note-on's display word, widens the pending refresh range around the note and sets the
// staff's slot bit in the mask: 1, or 0 when a new event could not be had (the note stays
// as it is shown).
int16_t apply_note_attributes(StaffRecord* staff, NoteSymbol* note, const NoteAttributes* record, uint32_t* staffMask);
// A note moved to another staff or pitch: the cross-staff offset, colour and tablature
// string of its record (when the note-on is of the slot) are cleared.
void reset_attribute_offsets(EventNode* noteOn, int16_t slot);

// The range the attribute edits of a command collect.
extern RefreshRange attributeRefresh;
// The string move amount of move_selection_strings while it runs (0 otherwise).
extern int16_t stringMoveAmount;
// Every selected note takes its shown tie direction as its own.
void fix_tie_directions();
// Every selected note on the string (0 the highest), or moved by amount strings (clamped to
// the staff's strings).
void set_string_of_selection(int16_t string);
void move_selection_strings(int16_t amount);
