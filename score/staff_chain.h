#pragma once
// The staff chain of the current score window: one system of staffCount staves per line,
// system after system, each staff record heading its line's symbol list. Built and numbered
// from the shown slots and their staff settings; the passes prepare a range after a layout
// change (clef and key context, note heads, redundant clefs and keys, then the stems of beam
// groups); pitch_at turns a point on a staff into a pitch; the walks serve the other units.
// User-interface thread only.

#include <cstdint>
#include "score/staff_lists.h"
#include "score/staff_record.h"

struct TrackRecord;

// Clef (37, 51), key signature (36) and octave shift (19) records.
// A stored key or clef (class flag kKeyLinked) is a linked symbol: its event comes first.
struct ClefSymbol : ScoreSymbol {
    EventNode* stored;        // the clef event it shows, none for the staff's own clef
    uint8_t clef;
    int8_t smallX;            // sixteenths of a pixel added to x
    int16_t x;                // score units in the staff
    ClassicRect box;          // the measured box before placing, valid with kSymbol8000
};
SCORE_SYMBOL_FITS(ClefSymbol, 40);
struct KeySymbol : ScoreSymbol {
    EventNode* stored;        // the key event it shows, none for the staff's own key
    int8_t key;               // accidentals: sharps positive, flats negative
    int8_t previousKey;
    uint8_t clef;
    int16_t x;                // score units in the staff
    ClassicRect box;          // the measured box before placing, valid with kSymbol8000
};
SCORE_SYMBOL_FITS(KeySymbol, 36);
struct OctaveShiftSymbol : ScoreSymbol {
    uint8_t kind;             // 0 +12, 1 +24, 2 -12, 3 -24
    int32_t length;           // ticks
};
SCORE_SYMBOL_FITS(OctaveShiftSymbol, 36);

constexpr int8_t kNoKey = 16;             // the context before any key
constexpr uint8_t kNoClef = 15;
constexpr int16_t kTabReference = 45;
constexpr uint16_t kGraceNoteKey = 0x8901;

struct StaffState {
    int8_t key;
    uint8_t clef;
    const OctaveShiftSymbol* octaveShift;
};

// The score switches of a track record and of its staff settings node, each one display bit
// of its staves (the staff settings record writes them back the same way).
struct DisplaySwitch {
    uint8_t offset;           // byte of the track record
    uint8_t bit;
    uint16_t display;
};
inline constexpr DisplaySwitch kTrackDisplaySwitches[] = {
    {47, 0x40, 0x1000}, {47, 0x80, 0x800}, {48, 0x80, 0x200}, {69, 0x01, 0x100},
    {77, 0x01, 0x400},  {77, 0x02, 0x2000}, {77, 0x04, 0x40}, {77, 0x20, 0x80},
};
struct SettingsDisplaySwitch {
    uint16_t bit;             // of the settings node's flag word
    uint16_t display;
};
inline constexpr SettingsDisplaySwitch kSettingsDisplaySwitches[] = {
    {0x001, 0x8000}, {0x002, 0x4000}, {0x010, 0x20}, {0x020, 0x10},
    {0x040, 0x8},    {0x080, 0x2},    {0x100, 0x4},  {0x200, 0x1},
};

// Chain building.
int16_t rebuild_staff_chain();
void insert_staff(StaffRecord* after, StaffRecord* staff);
void remove_staff(StaffRecord* previous, StaffRecord* staff);
// A staff record with its closing chord and end mark, unchained; none when refused.
StaffRecord* new_track_staff();
StaffRecord* new_staff(StaffRecord* after);
StaffRecord* new_system(StaffRecord* after);
void clear_staff_symbols(StaffRecord* staff);
void clear_part_staves(StaffRecord* first);
// Frees every staff of the chain and its symbols.
void free_staff_chain();
// Staves a slot's part needs: in split mode two when its track splits, else one; in voice
// mode one per used voice (the staff utilities).
int16_t staves_of_slot(int16_t slot);
// The staff's settings from its slot's track; answers the transposition.
int8_t transfer_staff_settings(StaffRecord* staff, const TrackRecord* track);

// Navigation.
StaffRecord* previous_staff(const StaffRecord* staff);
StaffRecord* staff_like(const StaffRecord* staff);
StaffRecord* score_staff_at_tick(int32_t tick);
StaffRecord* first_staff_at_tick(int32_t tick);
int16_t staff_distance(const StaffRecord* a, const StaffRecord* b);
StaffRecord* staff_chain_step(StaffRecord* staff, int16_t n);
int16_t visible_staff_distance(const StaffRecord* a, const StaffRecord* b);
StaffRecord* visible_staff_step(StaffRecord* staff, int16_t n);
StaffRecord* corresponding_staff(StaffRecord* base, const StaffRecord* from, const StaffRecord* to);

// Passes.
StaffState staff_state_at(const StaffRecord* staff, int32_t tick);
void staff_pass(StaffRecord* start, int32_t from, int32_t to, uint32_t slotMask);
void stem_pass(ChordSymbol* chord);
uint8_t note_head_index(const StaffRecord* staff, const NoteSymbol* note, int16_t pitch);
int16_t chord_column_width(const ChordSymbol* chord);
// 1 ties above, 0 below, -1 automatic.
int16_t tie_rule_of(const ChordSymbol* chord);
// The staff pass over the window's left..right ticks for the slots, then relayout_staves.
// 0 when the layout failed.
int16_t relayout_range(uint32_t slotMask, int16_t flag);
// The measured bars of the shown range re-flowed (in page mode only with flag, the first
// layout stage) and the staves placed on the lines from leftTick; 0 when that failed.
int16_t relayout_staves(int16_t flag);

// Pitch.
int16_t pitch_at(int16_t y, int32_t tick, const StaffRecord* staff);
int16_t tab_pitch_at(int16_t y, const StaffRecord* staff);
int16_t apply_key(int16_t pitch, int16_t key);

// Walks: 0 when the routine stopped them, else 1 (the filtered ones: the first positive
// answer, else 0).
using SymbolRoutine = int16_t (*)(ScoreSymbol* symbol, void* data);
using StaffRoutine = int16_t (*)(StaffRecord* staff, void* data);
using EventRoutine = int16_t (*)(EventNode* event, void* data);
int16_t for_each_symbol(SymbolRoutine routine, void* data);
int16_t for_each_event(EventRoutine routine, void* data);
int16_t for_each_staff(StaffRoutine routine, void* data);
int16_t for_each_symbol_filtered(SymbolRoutine routine, StaffRoutine filter, StaffRoutine after, void* data);
int16_t for_each_symbol_then_staff(SymbolRoutine routine, StaffRoutine filter, void* data);
int16_t for_each_keyed_symbol(uint16_t key, SymbolRoutine routine, void* data);
