#pragma once
// Staff symbol lists: the symbols of one track staff form one chain, line after line: the
// line's staff record (a boundary), its symbols sorted by position and order byte, the next
// line's staff record, ..., then the closing chord and the end mark at kScoreEnd. Equal
// position and order keep their insertion order. Searches stop at boundaries and never
// answer the staff record or the end mark; an ordered insertion steps over staff records,
// so that a symbol lands in the line whose range holds its position.
//
// The plain variants serve lists without boundaries (the bar list, spacing groups, layout
// lists), ended by a null link and by a last symbol at or after every position used.
// Every walk runs on the current score window. User-interface thread only.

#include <cstdint>
#include "score/score_symbols.h"

struct StaffRecord;

// A chord (type 3): the column of notes and rests at one position of one staff, and the
// symbols of its group after it up to groupEnd.
struct ChordSymbol : ScoreSymbol {
    ScoreSymbol* groupEnd;        // last symbol of the group (none: the chord itself)
    StaffRecord* staff;           // of a primary chord (kSymbol8000 clear)
    ChordSymbol* nextInTime;      // the first chord of the next column (the system's column chain)
    ChordSymbol* nextStaffColumn; // the chord of the same column in a later staff
    ChordSymbol* beamNext;        // the next chord of its beam group
    int32_t length;               // ticks
    uint16_t chordFlags;          // kChord...
    int16_t columnWidth;          // pixels
    int16_t reference;
    uint8_t voiceCount;
    ChordSymbol* nextChord;       // the next chord of the same staff list
    // Placement, heads and stems.
    int16_t x;                    // score units: the main note head column, set by the spacing
    // Units: a chord column's own shift (key C003: a second voice beside the first, added to x
    // by the spacing, read by the accidental columns); a grace chord's distance left of its
    // main chord.
    int16_t offset;
    int16_t stemSide;             // stem x = x + stemSide * 16
    int16_t stemX;                // units: the stem (set by the stem layout)
    int16_t stemEndY;             // units from the top line: the stem's free end
    uint16_t chordFlags2;         // kChord2...
    int16_t leftExtents[2];       // units left of x: [0] the accidental width, [1] the left need (the spacing)
    int16_t rightExtent;          // units right of x taken by the notes (dots, displaced heads)
    // The spacing's placement within a group: how far the column was pushed (-1 held back
    // before the next group), and the room it could give up.
    int16_t forcedShift;
    int16_t slack;
};
SCORE_SYMBOL_FITS(ChordSymbol, 64);
constexpr uint16_t kChordNotes = 0x1;       // has notes (a rest column lacks it): can be beamed
constexpr uint16_t kChordStemsUp = 0x2;
constexpr uint16_t kChordNoAccidentals = 0x8;      // no note of the column shows an accidental
constexpr uint16_t kChordDisplacedHeads = 0x10;    // a head sits on the other side of the stem
constexpr uint16_t kChordNoStem = 0x20;
constexpr uint16_t kChordNoLedgers = 0x40;
constexpr uint16_t kChordSlashed = 0x100;
constexpr uint16_t kChordBeamStart = 0x80;
constexpr uint16_t kChordChanged = 0x200;
constexpr uint16_t kChordStrictGrouping = 0x800;   // beams group strictly by the beats
constexpr uint16_t kChordCrossHeads = 0x1000;      // in the state flags word (flags): chord flag 0x1000 is small
constexpr uint16_t kChordSmall = 0x1000;           // grace chords and chords whose first note is small
constexpr uint16_t kChordTieOut = 0x2000;          // its notes are tied to the next column
constexpr uint16_t kChordGraceSize = 0x200;        // a grace column drawn at grace size (type 38)
constexpr uint16_t kChordStemTurned = 0x4000;      // the stem layout reversed the stem
constexpr uint16_t kChordLaidOut = 0x8000;         // the stem layout set its stem end
// ChordSymbol::chordFlags2
constexpr uint16_t kChord2Spanning = 0x1;          // its beam group has notes on two staves
constexpr uint16_t kChord2NoBeatBreaks = 0x800;    // secondary beams do not break at beats
constexpr uint16_t kChord2SecondHalf = 0x1000;     // partial beams always point left

// A note (type 1), linked to its note event.
struct NoteSymbol : ScoreSymbol {
    EventNode* event;
    int16_t step;                 // staff steps below the origin (top) line
    uint8_t head;                 // note head index (kHeadUnchosen until the staff pass)
    uint8_t tieByte;              // 0 automatic, 1 tie above, other values below
    uint16_t noteFlags;           // kNote...
    uint8_t staffSlot;            // sorts a chord's notes
    uint8_t pitch;                // displayed pitch
    uint8_t tiedInto;
    int32_t length;               // ticks shown
    // What the note's attribute record keeps of it.
    uint8_t tieOverride;          // 0 automatic, 1 below, 2 above
    uint8_t accidental;           // the accidental shown: 0 none, else an accidental code 2..6
    uint8_t accidentalDistance;   // pixels from the head, set by the user; 0 automatic
    uint8_t autoAccidentalDistance;
    int8_t crossStaffOffset;      // -8..+7 staves
    uint8_t colour;               // 0 default, else palette index + 1
    uint8_t tabString;            // tablature string chosen by the user, 0 automatic
    StaffRecord* staff;           // the staff it is drawn on (none: its chord's, moved by crossStaffOffset)
    int16_t xOffset;              // units: a displaced head's offset from the column's x
    uint8_t staffIndex;           // 0, or 1 on the second staff of a column spanning two
};
SCORE_SYMBOL_FITS(NoteSymbol, 44);
constexpr uint8_t kHeadUnchosen = 255;          // a new note's head, chosen by the staff pass
constexpr uint16_t kNoteDisplacedHead = 0x2;    // a second: the head on the other side of the stem
constexpr uint16_t kNoteTiedOn = 0x4;           // tied to the next chord
constexpr uint16_t kNoteTiedFrom = 0x8;         // tied from the previous chord
constexpr uint16_t kNoteTieContinuation = 0x10; // continues a tied note (cannot be picked)
constexpr uint16_t kNoteTieSide = 0x20;
constexpr uint16_t kNoteSmall = 0x100;
constexpr uint16_t kNoteShortTieAbove = 0x400;
constexpr uint16_t kNoteShortTieBelow = 0x800;
constexpr uint16_t kNoteCrossHead = 0x8000;
constexpr uint16_t kNoteNoStaffLines = 0x80;    // its staff has no staff lines
// NoteSymbol state flags beside hidden and selected.
constexpr uint16_t kNoteParenthesised = 0x1000; // a cautionary accidental, in parentheses
constexpr uint16_t kNoteAccidentalShown = 0x2000;
constexpr uint16_t kNoteKeyFullSize = 0x4000;   // in the key: a note without it is small
constexpr uint16_t kNoteCue = 0x8000;           // a small (cue) note
// The key of a normal note; a grace note's (kGraceNoteKey) lacks kKey4000.
constexpr uint16_t kNoteKey = 0xC901;

// A column shift (type 16): names the column type (3 or 38) it moves.
struct ColumnShiftSymbol : ScoreSymbol {
    uint8_t namedType;
    int16_t distance;
};
SCORE_SYMBOL_FITS(ColumnShiftSymbol, 28);

constexpr uint16_t kClosingChordKey = 0xC003;

// A key selects symbols: a non-zero low byte exactly that type (class bits ignored), else
// any symbol with one of the key's class bits.
bool key_matches(uint16_t key, const ScoreSymbol* symbol);
bool is_chord(const ScoreSymbol* symbol);

ScoreSymbol* next_symbol_of(uint16_t key, const ScoreSymbol* from);
ScoreSymbol* prev_symbol_of(uint16_t key, const ScoreSymbol* from);
ChordSymbol* next_chord(const ScoreSymbol* from, bool passBoundaries);
ChordSymbol* prev_chord(const ScoreSymbol* from, bool passBoundaries);
// The last symbol before the position, or the staff record.
ScoreSymbol* seek_before(int32_t position, ScoreSymbol* from);
ScoreSymbol* find_symbol_at(uint16_t key, ScoreSymbol* from, int32_t position);
ScoreSymbol* find_symbol_at_of_types(uint8_t a, uint8_t b, StaffRecord* staff, int32_t position);
ScoreSymbol* find_symbol_at_naming(ScoreSymbol* from, uint16_t key, uint8_t namedType, int32_t position);
// The symbol in front of which a new one of its order goes.
ScoreSymbol* find_insert_point(const ScoreSymbol* symbol, ScoreSymbol* from, int32_t position);

ScoreSymbol* next_in_list(uint16_t key, const ScoreSymbol* from);
ScoreSymbol* prev_in_list(uint16_t key, const ScoreSymbol* from);
ScoreSymbol* seek_before_plain(int32_t position, ScoreSymbol* from);
ScoreSymbol* find_symbol_at_plain(uint16_t key, ScoreSymbol* from, int32_t position);
ScoreSymbol* find_insert_point_plain(const ScoreSymbol* symbol, ScoreSymbol* from, int32_t position);

// Changes. The creating ones answer none when no record can be had.
ScoreSymbol* new_symbol_after(ScoreSymbol* after, uint16_t key);
void insert_symbol_after(ScoreSymbol* after, ScoreSymbol* symbol);
void insert_symbol_before(ScoreSymbol* before, ScoreSymbol* symbol);
ScoreSymbol* insert_new_symbol(uint16_t key, int32_t position, ScoreSymbol* from, bool ordered);
ScoreSymbol* link_symbol_sorted(ScoreSymbol* symbol, ScoreSymbol* from, int32_t position);
ScoreSymbol* link_symbol_to_staff(ScoreSymbol* symbol, ScoreSymbol* list, StaffRecord* staff, int32_t position);
ScoreSymbol* new_linked_symbol(uint16_t key, bool variant, EventNode* event, ScoreSymbol* list, StaffRecord* staff);
ScoreSymbol* unlink_symbol(ScoreSymbol* symbol);
void move_chain_after(ScoreSymbol* first, ScoreSymbol* last, ScoreSymbol* after);
// Detaches the run from first up to, not including, end (null: to the end of the list).
void cut_chain(ScoreSymbol* first, ScoreSymbol* end);
void delete_symbol(ScoreSymbol* symbol);
void free_symbol(ScoreSymbol* symbol);
void delete_symbols_from(ScoreSymbol* first);
void free_symbols_from(ScoreSymbol* first);
void resort_symbol(ScoreSymbol* symbol);

// Walk callbacks answer the symbol to go on from (its next is taken) or none to stop.
using SymbolVisitor = ScoreSymbol* (*)(ScoreSymbol* symbol, void* user);
using ColumnVisitor = int16_t (*)(ChordSymbol* chord, void* user);
using SymbolTest = bool (*)(const ScoreSymbol* symbol, void* user);

// Every symbol of the staff lines whose track is in the mask, from..to (inclusive), within
// the window's shown ticks; 0 when a callback stopped the walk. A line's last symbol before
// its boundary (the closing chord, a line's ending chord) is not visited. The callback may
// change the lists: the walk goes on from the next of the symbol it answers.
int16_t for_each_symbol_in_range(SymbolVisitor visit, int32_t from, int32_t to, uint32_t staffMask, void* user);
// The same walk with a callable the compiler can inline into the loop (a long score's walk
// over every symbol is otherwise mostly the indirect call a symbol).
template <class Visit>
int16_t for_each_symbol_in_range(Visit visit, int32_t from, int32_t to, uint32_t staffMask, void* user);

// The range walk's lines: begin_symbol_range_walk narrows the range to the shown ticks and
// answers false when no staff line covers its start; each next_symbol_range_line answers the
// first symbol of the next line in the mask that meets the range (from its part of the
// range), none after the last.
struct SymbolRangeWalk {
    StaffRecord* first;           // the window's first staff line
    StaffRecord* line;            // the line walked last (none before the first)
    int32_t from, to;
    uint32_t staffMask;
};
bool begin_symbol_range_walk(SymbolRangeWalk* walk, int32_t from, int32_t to, uint32_t staffMask);
ScoreSymbol* next_symbol_range_line(SymbolRangeWalk* walk);

template <class Visit>
int16_t for_each_symbol_in_range(Visit visit, int32_t from, int32_t to, uint32_t staffMask, void* user)
{
    SymbolRangeWalk walk;
    if (!begin_symbol_range_walk(&walk, from, to, staffMask))
        return 1;
    const int32_t last = walk.to;
    for (ScoreSymbol* s = next_symbol_range_line(&walk); s != nullptr; s = next_symbol_range_line(&walk)) {
        while ((s->flags & kSymbolBoundary) == 0 && s->position <= last) {
            const ScoreSymbol* next = s->next;
            if (next == nullptr || (next->flags & kSymbolBoundary) != 0)
                break;
            // Symbols made in order lie in address order in their pool: fetching the line some
            // hundred records ahead keeps a long list's walk from waiting on memory (a fetch
            // past the pool is harmless, it never faults).
            __builtin_prefetch(reinterpret_cast<const char*>(s) + 8192);
            ScoreSymbol* at = visit(s, user);
            if (at == nullptr)
                return 0;
            s = at->next;
            if (s == nullptr)
                break;
        }
    }
    return 1;
}
ChordSymbol* for_each_column(ColumnVisitor visit, ChordSymbol* chord, int32_t limit, void* user);
ScoreSymbol* search_across_staves(ScoreSymbol* symbol, bool backwards, SymbolTest test, void* user);
StaffRecord* staff_of_symbol(const ScoreSymbol* symbol);
ScoreSymbol* symbol_of_event(const EventNode* event);
