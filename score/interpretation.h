#pragma once
// Interpretation of MIDI parts as notation: the events of a shown part, over a range of
// ticks, become the symbols of the part's staves: a display-quantise symbol at the start,
// clef and key symbols, one note symbol per shown note-on, chords over the notes that start
// together, tied pieces where notes overlap or cross bar lines, and symbols for the score
// events kept in the part. Also the note-value arithmetic and the beat tests that the display
// values, the beaming and the drawing use.
//
// The score keeps no notes of its own: what it writes back into the part is only its rebuild
// marks (bits 0x2000, 0x4000 and 0x8000 of a note-on's score display word, which a rebuild
// clears), the offset record a text event gets in front of it, and the masked flag of a key or
// clef event that no staff shows. A rebuild that fails gives every such change back.
// User-interface thread only.

#include <cstdint>
#include "score/score_symbols.h"
#include "score/staff_lists.h"

struct ChordSymbol;
struct EventNode;
struct NoteSymbol;
struct ScoreWindow;
struct StaffRecord;

// A display-quantise symbol (type 8): its grids; the display bits are in its state flags.
struct QuantiseSymbol : ScoreSymbol {
    int32_t noteGrid;             // ticks
    int32_t endGrid;              // ticks
};
SCORE_SYMBOL_FITS(QuantiseSymbol, 26);
constexpr uint8_t kSymQuantise = 8;
constexpr uint16_t kQuantiseRestsAtBeats = 0x1000;   // split rests at every beat and after a note
constexpr uint16_t kQuantiseStrictGroups = 0x2000;   // mark every column for strict beam grouping
constexpr uint16_t kQuantiseNoSyncopation = 0x4000;  // no splits for syncopation or at group ends
constexpr uint16_t kQuantiseShortenOverlaps = 0x8000; // overlapping notes are shortened, never split

// A staff name (type 11) at a line start: the staff settings whose name it shows.
struct TrackSettings;
struct StaffNameSymbol : ScoreSymbol {
    const TrackSettings* settings;
    int16_t x, y;                 // score units in the staff
};
SCORE_SYMBOL_FITS(StaffNameSymbol, 26);
constexpr uint16_t kStaffNameKey = 11;

// A rest (type 2), after the chord column that gives its x and duration.
struct RestSymbol : ScoreSymbol {
    int16_t staffStep;
    int16_t offset;               // units added to its y
    int16_t barCount;             // 0 an ordinary rest, else the bars of a multi-bar rest
    int16_t alignOffset;          // steps: moved clear of the other voice on its staff (the spacing)
    int16_t columnShift;          // units: a whole-bar rest's column-offset symbol's second value
};
SCORE_SYMBOL_FITS(RestSymbol, 24);
constexpr uint16_t kRestKey = 0xC102;
constexpr uint16_t kRestWholeBar = 0x8000;           // state flag: the rest fills its bar

// A range of one staff to interpret.
struct ScoreRange {
    uint16_t flags;               // kRange...
    ScoreSymbol* start;           // the symbol the range's symbols follow
    QuantiseSymbol* quantise;     // the display-quantise symbol in force at the start, or none
    int32_t startTick;
    int32_t endTick;
};
constexpr uint16_t kRangeEverything = 0x02;   // take events that only start before the range
constexpr uint16_t kRangeLineStart = 0x04;    // clef, key and bar line at the range start
constexpr uint16_t kRangeScanBefore = 0x08;   // the events before the range give its start state
constexpr uint16_t kRangeTakeEnd = 0x20;      // events exactly at the end are taken too

// The state at the start of a range, one per interpretation.
constexpr int kStartStateSlots = 140;
constexpr int kStartQuantiseSlot = 128;       // + the staff's kind byte
constexpr int kStartKeySlot = 136;            // + 1 for the tablature staves
constexpr int kStartClefSlot = 138;           // + 1 for the tablature staves
constexpr int kPartStaves = 8;
struct StartState {
    EventNode* slots[kStartStateSlots];       // 0..127: note-ons still sounding at the start
    uint16_t flags;                           // kStart...
    EventNode* first;                         // the first event at or after the range start
    StaffRecord* staff;
    ScoreSymbol* insertion[kPartStaves];      // per staff of the part: where the last symbol went
    StaffRecord* staves[kPartStaves];
    int16_t staffCount;
};
constexpr uint16_t kStartSounding = 0x8000;   // some note sounds into the range
constexpr uint16_t kStartGrace = 0x4000;      // a grace note was met

// Keys the interpretation makes.
constexpr uint16_t kGraceChordKey = 0x8026;

// The score display word of a note-on (EventNode::note_attribute).
constexpr uint16_t kDisplayNotShown = 0x0008;      // page mode: the note is not shown
constexpr uint16_t kDisplayAccidental = 0x0040;    // its accidental is always shown
constexpr uint16_t kDisplayCautionary = 0x0080;
constexpr uint16_t kDisplayTieOut = 0x2000;        // rebuild marks from here on
constexpr uint16_t kDisplayTieIn = 0x4000;
constexpr uint16_t kDisplayMark8000 = 0x8000;
constexpr uint16_t kDisplayRebuildMarks = 0xE000;

// Staff display flags the interpretation reads (StaffRecord::displayFlags).
constexpr uint16_t kStaffAutoTriplets = 0x0008;
constexpr uint16_t kStaffShuffle = 0x0010;
constexpr uint16_t kStaffNoName = 0x0040;
constexpr uint16_t kStaffAutoClef = 0x0200;
constexpr uint16_t kStaffUnquantised = 0x0400;
// Working bits of the staff's extra byte: a stored display-quantise event set its grid; the
// staff takes only the events that name it or go to every staff.
constexpr uint8_t kStaffStoredGrid = 0x02;
constexpr uint8_t kStaffNamedOnly = 0x04;
// Staff settings flag word: the automatic triplets' loose and sticky tolerances.
constexpr uint16_t kSettingsTripletsSticky = 0x02;
constexpr uint16_t kSettingsTripletsLoose = 0x04;

// Part events the interpretation reads.
constexpr uint8_t kOffsetEventStatus = 51;
constexpr uint8_t kQuantiseEventStatus = 113;
constexpr uint8_t kLyricsEventStatus = 22;
constexpr uint8_t kChordNameEventStatus = 116;

// Note-value arithmetic (384 ticks a quarter, 1536 a whole note).
int32_t base_value(int32_t duration);
// 0 whole note and longer, 1 half, 2 quarter, ... 6 the 64th.
int16_t value_index(int32_t duration);
// 1536 / base value: 1 whole, 2 half, 4 quarter, ...
int32_t value_fraction(int32_t duration);
// n d-ths of a whole note in ticks.
int32_t fraction_ticks(int32_t n, int32_t d);
// Whether the position is the second half of a span of twice the value (a plain value), or
// off the triplet grid (a triplet value).
bool is_offbeat(int32_t position, int32_t value);
// Whether a value at the position ends a beam sub-group of a group length.
bool ends_group(int32_t position, int32_t value, int32_t groupLength, bool strict);

// Rebuilds the window's staff records (the first becomes the current staff) and, when asked,
// interprets every staff over the window's left..right ticks: 1, or 0 when a record or a
// symbol could not be had (every staff's symbols are then cleared and every event change of
// the rebuild given back).
int16_t rebuild_all_staves(ScoreWindow* w, bool interpret);
// Interprets one staff over the range: 1, or 0 (its symbols cleared).
int16_t interpret_staff(StaffRecord* staff, ScoreRange* range);
// The note symbol of a note-on at the position on the part's staff of the index (inserted
// into that staff's list); none when no record can be had.
NoteSymbol* make_note_symbol(StartState* state, int16_t index, EventNode* event, int32_t position);
// Fills a display-quantise symbol for the staff with the note grid.
void make_quantise_symbol(QuantiseSymbol* symbol, int32_t noteGrid, const StaffRecord* staff);
// The post-processing of a staff's range: quantising, automatic triplets, splitting, chords,
// the automatic clef, display values, shuffle display. 1, or 0.
int16_t finish_staff(StaffRecord* staff, ScoreRange* range);
// Makes a chord over every run of notes of one kind that start together in the range.
int16_t build_chords(StaffRecord* staff, const ScoreRange* range);
// The symbol of a stored score event on the staff, if the event has one: 1, or 0 when no
// record could be had.
int16_t attach_event_symbol(StartState* state, int16_t index, EventNode* event);
// Gives a score event to every staff of the part that accepts it: 1, or 0.
int16_t offer_event_to_staves(StartState* state, EventNode* event);
bool staff_accepts_event(const StaffRecord* staff, const EventNode* event);

// The first staff of the part the staff shows, and the part's staves from it (at most 8).
StaffRecord* first_staff_of_part(StaffRecord* staff);
int16_t gather_part_staves(StaffRecord* first, StaffRecord** out);
// The index (from 0) of the part's staff that shows the event, -1 when none shows it.
int16_t staff_of_event(const StaffRecord* staff, const EventNode* event);
// The staff list that shows the event in the current window, or none.
StaffRecord* staff_list_of_event(const EventNode* event);
void set_display_pitch(StaffRecord* staff, NoteSymbol* note, const EventNode* event);

// A chord column (key C003) of the length at the position, sorted into the list from the
// symbol; none when no record can be had.
ChordSymbol* make_chord_column(ScoreSymbol* from, int32_t position, int32_t length);
// Cuts the note at the tick: the note ends there, tied on to a copy that holds the rest of
// its length (a tied continuation), linked after the symbol (none: left unlinked). None when
// no record can be had.
NoteSymbol* split_note(NoteSymbol* note, int32_t at, ScoreSymbol* after);
