#pragma once
// Tablature: a staff whose track's settings node has the tablature flag shows each note as
// the fret number of a string, drawn on the staff line of that string. The strings' open
// pitches come from the node (from the highest string); string and fret of a pitch are the
// first string whose open pitch the pitch reaches, after the strings a hint skips (the
// note-on's MIDI channel with string-by-channel). User-interface thread only.

#include <cstdint>

struct StaffRecord;
struct NoteSymbol;

constexpr int kMaxStrings = 6;
constexpr int16_t kMaxFret = 27;
constexpr uint8_t kTabHeadBase = 100;         // a tablature note's head: 100 + fret
constexpr uint8_t kDefaultBlackHead = 2;
// The display pitches of the lines strings are drawn on: the treble staff's five lines from
// the top (F5 D5 B4 G4 E4) and the first ledger line below (C4).
inline constexpr int16_t kTabLinePitches[kMaxStrings] = {77, 74, 71, 67, 64, 60};

// The staff's strings (its node's count, at most 6) and the open pitch of string n (0 the
// highest; past the sixth the sixth's).
int16_t tab_string_count(const StaffRecord* staff);
int16_t tab_string_pitch(const StaffRecord* staff, int16_t string);
// The line pitch string n is drawn on: entry n of the line table, n + 1 on a staff of fewer
// than 5 strings.
int16_t tab_line_pitch(const StaffRecord* staff, int16_t string);
bool string_by_channel(const StaffRecord* staff);
// The string (from 0, the highest) and fret of a pitch without a hint: -1 when none fits.
int16_t tab_string_of(const StaffRecord* staff, int16_t pitch, uint8_t* fret);

// Gives the note its string and fret for the pitch (the first hint strings skipped): its
// display pitch the string's line and its head 100 + fret, without accidental; above fret 27
// or with no string that fits, a normal note of the pitch with the black head.
void assign_string(StaffRecord* staff, NoteSymbol* note, int16_t pitch, int16_t hint);
// The same with the note-on's MIDI channel as hint on a string-by-channel staff.
void assign_string_by_channel(StaffRecord* staff, NoteSymbol* note, int16_t pitch);
// The string a pitch takes without a hint (0 when none fits), with string-by-channel at
// least the note-on's channel.
int16_t natural_string(const StaffRecord* staff, const NoteSymbol* note, int16_t pitch);
