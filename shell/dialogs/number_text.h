#pragma once
// The routines through which the program turns numbers into the texts it shows and typed
// texts back into numbers: decimal numbers and fixed-width fields, MIDI channels, program
// numbers and note names, time signatures, song positions as bar, beat and tick, times as
// hours, minutes, seconds, frames and subframes, scale percentages, hexadecimal bytes, sizes
// in kilobytes, texts stored with the end byte 0xFF, and readers of several numbers in one
// text. Value fields and the value entry take them as their format and parse functions.
//
// Units: positions in ticks (384 per quarter, a beat of denominator d is 1536 / d ticks);
// times in subframes (80 per frame) at the song's frame rate; a time signature is
// numerator x 256 + denominator. Output buffers belong to the caller. Typed texts are outside
// input: every reader stops at the text's NUL and answers its documented value for text it
// cannot read, so that a caller keeps its old value.
//
// User-interface thread only: the digit-run reader keeps one saved position for the whole
// program, and the time texts go through the real-time extension's time record.

#include <cstdint>
#include "platform/base/export.h"

struct TempoMapRecord;

// Text numbers of the common texts read here.
constexpr int32_t kOffText = 17;          // the word for a value switched off
constexpr int32_t kAnyChannelText = 39;   // the word for channel -1
constexpr int32_t kNoteNameSets = 42;     // 42..47: note-name styles 0..5
constexpr int32_t kTypedNoteNames = 54;   // 54..65: note names matched when typed, C first
constexpr int16_t kScaleChoices = 8;

// ---- Writing numbers

// Decimal digits, '-' first when negative; answers the position of the NUL.
char* long_to_text(int32_t value, char* output);
char* int_to_text(int16_t value, char* output);
// Two characters (0..99, tens blank when 0) and three characters (0..999, hundreds blank
// when 0, tens blank when both are 0), then a NUL.
void format_2digits(int16_t value, char* output);
void format_3digits(int16_t value, char* output);
// The decimal text right-aligned in the first three (five) characters; the characters after
// them stay as they are, and a longer number is written in full.
char* field3_int8(int8_t value, char* output);
char* field3_uint8(uint8_t value, char* output);
char* field5_int16(int16_t value, char* output);
char* field5_uint16(uint16_t value, char* output);
// field3_int8 ended with a NUL after the third character (after the number when it is longer).
char* field3_int8_ended(int8_t value, char* output);
// 0 and above value + 1; -1 common text 39; other negative values leave the output alone.
void channel_text(int16_t value, char* output);
// 0 and above the value; -1 common text 17; other negative values leave the output alone.
void number_or_off_text(int16_t value, char* output);
void one_based_or_off_text(int16_t value, char* output);
// 0 and above the General MIDI program name (limited to 0..127); -1 common text 17.
void gm_program_text(int16_t value, char* output);
// Common text 17 when the two are equal, else nothing.
void off_text_if(int16_t value, int16_t off_value, char* output);
// Five characters without a NUL: the note name with its octave (note 60 is C3) right-aligned;
// 0 and an empty output for a note of 128 or more or a missing name set. Styles outside 0..5
// count as 0.
int16_t note_name_field(uint8_t note, char* output, int16_t style);
// Style 0, ended and without its leading blanks.
void note_name_text(uint8_t note, char* output);
// note_name_text without the octave.
void note_name_without_octave(uint8_t note, char* output);
// The name of a pitch class 0..11 without octave; answers the position of the NUL.
char* pitch_class_text(int16_t pitch_class, char* output);
// A popup of the twelve pitch-class names at (x, y) with the current class under the mouse:
// the chosen class, -2 when nothing was chosen, -1 when the popup could not be built.
int16_t choose_pitch_class(int16_t current, int16_t x, int16_t y);
// nn/dd, each part two digits with a leading zero.
void signature_text(int16_t signature, char* output);
// Thousandths as seconds "sss.ttt" ('-' first when negative).
void format_ms_seconds(int32_t value, char* output);
// Scale choice 0..7; other indexes leave the output alone.
void scale_text(int16_t index, char* output);
char* snap_name_copy(int16_t index, char* output);
// The MIDI part editors' name of an event type or controller number.
char* controller_number_text(int16_t number, char* output);
// The part editors' name of a lane code: -1, a controller 0..127 with a name, 128 bend, 129
// pressure, 130 polyphonic pressure, 131 program, 132 velocity; empty for others.
const char* lane_code_name(int16_t code);
// The name, or for a controller without one its number after the generic label; at most 31
// characters and the end.
char* lane_code_label(char* output, int16_t code);
// The bar text of a position (ticks, or a time in subframes with bit 31 set).
void format_bar_position(int32_t position, char* output);
// The time text of a song position in ticks.
void time_text(int32_t position, char* output);
// The time text of a time in subframes (with the song's SMPTE offset); exported to modules.
LUMISEL_EXPORT_C void ltosmp1(int32_t time, char* output);
// The time text with ':' and the subframes of that conversion: "hh:mm:ss:ff:ss".
char* subframe_time_text(int32_t value, char* output);
void position_subframe_text(int32_t position, char* output);
void real_time_subframe_text(int32_t time, char* output);
// subframe_time_text without the song's SMPTE offset.
void subframe_time_text_no_offset(int32_t value, char* output);
// "+ 1 : 50" for 150.
void hundredths_text(int32_t value, char* output);
// Whole kilobytes grouped by the locale's separator with 'K', or "<1K".
char* kilobytes_text(int32_t bytes, char* output);
// Two upper-case hexadecimal digits of the low 8 bits.
void byte_to_hex(int32_t value, char* output);

// ---- Reading numbers

// Skips blanks, takes one sign, then decimal digits; 0 when there are none.
int32_t text_to_int(const char* text);
// The next run of decimal digits, ended with NUL in place; null continues at the saved
// position. Null when no run is left. Changes the text.
char* next_digit_run(char* text);
// A decimal number with a fraction after any one separator, times the factor.
int32_t text_to_scaled(const char* text, int16_t factor);
int32_t text_to_thousandths(const char* text);
int32_t text_to_hundredths(const char* text);
// b, optionally a separator and t: b x 1536 + t.
int32_t text_to_beats_ticks(const char* text);
// A note name with octave (c3 is 60), or a plain number.
int16_t text_to_note(const char* text);
// n/d with n limited to 1..16 and d one of 2, 4, 8, 16; 0 for anything else.
int16_t text_to_signature(const char* text);
// -1 when the text starts with the first letter of the "off" word; else the number (minus 1).
int32_t text_to_number_or_off(const char* text);
int32_t text_to_index16_or_off(const char* text);
int32_t text_to_index_or_off(const char* text);
// A position from bar, beat and tick: mode 1 add, 2 subtract (a leading '+' or '-'), 3
// absolute; -1 for an empty text or one without digits (the position is not written then).
int16_t text_to_bar_position(const char* text, int32_t* position);
// A time in subframes from hours, minutes, seconds, frames (and subframes): the mode as above;
// -1 for an empty text, 0 for one without digits (the time is not written then).
int16_t text_to_time(const char* text, int32_t* time, bool with_subframes);
// The scale choice a text names; 0 for anything else.
int16_t text_to_percent_choice(const char* text);
// Two numbers as whole part and hundredths: -1:5 gives -105.
int32_t text_to_whole_and_hundredths(const char* text);
int32_t hex_to_int(const char* text);

// ---- Helpers

// The value limited to the maximum and then raised to the minimum.
int8_t clamp8(int8_t value, int8_t minimum, int8_t maximum);
int16_t clamp16(int16_t value, int16_t minimum, int16_t maximum);
int32_t clamp32(int32_t value, int32_t minimum, int32_t maximum);
// Places a shorter text so that its last character stands at position last, blanks before;
// the character after last is not written. A text that fills the field stays.
void right_align(char* text, int16_t last);
// Copies the leading letters lower-cased, then the rest unchanged (no NUL); answers the
// number of leading letters.
int16_t lower_letters_prefix(char* output, const char* text);
// Inserts the separator before every third character from the end (1234567: 1.234.567);
// the text needs room for the separators.
char* group_digits(char* text, char separator);
char* group_digits_locale(char* text);
// A '.' or ',' between two digits becomes the locale's decimal separator.
char* localize_decimal_point(char* text);
// The first 0xFF becomes NUL; the ending NUL becomes 0xFF (the form stored records keep).
char* ff_to_c_string(char* text);
char* c_to_ff_string(char* text);
// A bar text of a length becomes bars and beats counted from 0.
char* bar_text_to_length_text(char* text);
// Two pseudo-random numbers in decimal; the text made unique within its capacity with them.
void random_digits_text(char* output);
char* append_random_digits(char* text, int16_t capacity);
// The start of a bar counted from 1 through the map's signatures (4/4 without a map).
int32_t bar_start(int16_t bar, const TempoMapRecord* map);
