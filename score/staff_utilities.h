#pragma once
// Small operations on the current score window's parts and staves: the shown slots and
// their parts, the staves and rows a part needs, a staff's voice descriptor, staff
// navigation, the window's margins and range mode, and key codes: their menu order, their
// keys and their transposition; the older stored key event form. They keep no state.
// User-interface thread only.

#include <cstdint>

struct EventNode;
struct ScoreSymbol;
struct StaffRecord;
struct TrackRecord;
struct TrackSettings;

// The track record of the slot's part (its owner links followed to the top); none for a
// slot not in use.
TrackRecord* slot_track(int16_t slot);
// The lowest set bit's slot, cleared from the mask; -1 when none is left.
int16_t next_shown_slot(uint32_t* mask);
// Starts the mask from the window's shown slots and answers the first.
int16_t first_shown_slot(uint32_t* mask);
// The part of the next shown slot that has an edit list; none when no bit is left.
TrackRecord* next_shown_part(uint32_t* mask);
// The earliest start and latest end over the shown slots' edit lists (2147483647 and
// -2147483648 when no slot is shown).
void shown_range(int32_t* start, int32_t* end);

// Split mode: 2 with a split point, else 1; voice mode: 2 when voices of both groups
// (0-3 and 4-7) are used, else 1.
int16_t rows_of_settings(const TrackSettings* settings, uint8_t splitPoint);
// Sums over the shown slots of rows_of_settings and staves_of_slot.
int16_t count_rows();
int16_t count_staves();
// Whether more than one voice from..to (inclusive) is used; *first the first used, -1 none.
bool voices_in(const int8_t (*voices)[2], int16_t from, int16_t to, int16_t* first);
// A staff's voice descriptor: entry, index, staff position, mode bits (kVoice...).
void voice_descriptor(const StaffRecord* staff, int16_t n, uint8_t out[4]);
constexpr uint8_t kVoiceShowRests = 0x01;
constexpr uint8_t kVoiceMode02 = 0x02;
constexpr uint8_t kVoiceFurther = 0x04;     // a further voice of its group
constexpr uint8_t kVoiceFirst = 0x08;       // the first voice of a group of several
constexpr uint8_t kVoiceDisplaySet = 0x10;
constexpr uint8_t kVoiceDisplayFree = 0x20;
constexpr uint8_t kVoiceMode40 = 0x40;
constexpr uint8_t kVoiceAutoRestsHidden = 0x80;

// Navigation. A primary staff is one not glued to the staff before it; visible, one not
// hidden. The window's and a group's staves are those of the staff's system.
StaffRecord* first_visible_primary();
StaffRecord* last_visible_primary();
StaffRecord* group_first_visible_primary(const StaffRecord* staff);
StaffRecord* group_last_visible_primary(const StaffRecord* staff);
StaffRecord* next_visible_primary(const StaffRecord* staff);
StaffRecord* previous_visible_primary(const StaffRecord* staff);
// The primary staff a glued staff is drawn on (the staff itself when primary).
StaffRecord* primary_above(const StaffRecord* staff);
// The part's first staff of its second voice group (voice index above 3), none without.
StaffRecord* second_staff_of_part(const StaffRecord* staff);
StaffRecord* next_staff_of_part(const StaffRecord* staff);
StaffRecord* previous_staff_of_part(const StaffRecord* staff);
// The first staff of the edit slot that shows the symbol's event (or holds the symbol).
StaffRecord* staff_of_symbol_slot(const ScoreSymbol* symbol);
// The first staff whose line shows the tick (with range mode every first-line staff for a
// tick from the left to the right tick), of the slot when it is not -1.
StaffRecord* staff_showing_tick(int32_t tick, int16_t slot = -1);

// The window's range mode (flag 2): every staff covers the whole shown range.
void set_range_mode();
void clear_range_mode();
// The tick delta of the running drag.
int32_t drag_tick_delta();

// Key codes 0..15: 0 none, 1..7 sharps, 9..15 flats plus 8 (8 none too); keys -7..7.
int16_t key_menu_position(int16_t code);     // 15 when absent
int16_t key_at_menu_position(int16_t position);
int16_t key_index(int16_t code);             // the key plus 7
int16_t key_code_of_index(int16_t index);
// The key (a key code unless isKey) moved by the interval from..to; answered in its form.
int16_t transpose_key(int16_t key, int16_t to, int16_t from, bool isKey);
// Every stored key event (status 54) of the slot gets its key code transposed.
void transpose_stored_keys(int16_t slot, int16_t to, int16_t from);
// The older stored form of a key event: its data2 moves into the data1 of a new companion
// clef event (status 115) of its part in front of it. 0 when no node can be had.
int16_t convert_value_event(EventNode* event);
constexpr uint8_t kKeyEventStatus = 54;
constexpr uint8_t kClefEventStatus = 115;
