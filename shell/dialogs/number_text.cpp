/*
 * Turns numbers, notes, signatures, controller codes and times into display text, and typed text
 * back into such values. The writers fill buffers the caller supplies and take no buffer size, so
 * each buffer must hold the longest result; long_to_text is the common base and returns the end of
 * what it wrote, which others use for lengths and for appending. The readers rest on
 * leading_number and on DigitRuns, which cuts its text apart with NULs, so most of them work on a
 * private copy. Times and bar positions also go through the sequencer's shared time record and the
 * current arrangement. Names come from the language texts, and the note writers and is_off_text
 * allow for those not being loaded yet.
 */
#include "shell/dialogs/number_text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include "realtime/keld32/keld32.h"
#include "realtime/keld32/time_record.h"
#include "realtime/keld32/timing.h"
#include "shell/commands/menus.h"
#include "shell/start/pending_services.h"
#include "shell/start/shell_state.h"
#include "shell/dialogs/gm_mixer_lists.h"
#include "shell/dialogs/snap_grid.h"
#include "shell/start/texts.h"
#include "song/time/bar_position.h"
#include "song/model/records.h"
#include "song/time/tempo_map.h"

namespace {

// Scale choices 1..7; choice 0 is the "off" word of the language texts.
const char* const kScaleTexts[kScaleChoices] = {nullptr, "25%", "50%", "75%", "125%", "150%", "175%", "200%"};

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr int32_t kTicksPerWholeNote = 1536;
constexpr int kNoteSetLength = 36;   // twelve entries of three characters

// The index is not checked here: scale_text tests it first and text_to_percent_choice stays within
// the table. Entry 0 of the table is null and must not reach a string function, hence the separate
// case.
const char* scale_choice(int16_t index) { return index == 0 ? kept_common_text_17() : kScaleTexts[index]; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char to_upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
char to_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The time record the time texts go through: the program's exported one once the sequencer
// has published it, the extension's own before that.
TmTimeRecord& texts_time_record()
{
    // Looked up on each call and not kept, because the answer changes once glbtm is set.
    return glbtm != nullptr ? *glbtm : *reinterpret_cast<TmTimeRecord*>(TM(40));
}

// A reader of digit runs with a position of its own. next_digit_run keeps the program's one
// saved position in one of these; the readers here keep theirs on the stack, so that a copy
// of the caller's text that they read leaves no saved position behind.
struct DigitRuns {
    char* saved = nullptr;

    // Pass a text to start and null to go on after the last run. The character that ends a run is
    // overwritten with NUL so that the run stands as a string, so the text must be writable and
    // must outlive the calls. "12.3" gives "12", then "3", then null.
    char* next(char* text)
    {
        char* p = text != nullptr ? text : saved;
        if (p == nullptr)
            return nullptr;
        while (*p != '\0' && !is_digit(*p))
            ++p;
        if (*p == '\0')
            return nullptr;
        char* start = p;
        while (is_digit(*p))
            ++p;
        if (*p != '\0') {
            *p = '\0';
            saved = p + 1;
        } else {
            // The run reached the end of the text, so there is nothing to go on with and the next
            // call with null returns null.
            saved = nullptr;
        }
        return start;
    }
};

DigitRuns g_digit_runs;

// The digits at the start of the text as a number (wrapping like the 32-bit original).
int32_t leading_number(const char* text, const char** end)
{
    // Unsigned arithmetic makes too many digits wrap, where signed overflow would be undefined. No
    // digits give 0, with end left at the start of the text.
    uint32_t value = 0;
    while (is_digit(*text))
        value = value * 10u + uint32_t(*text++ - '0');
    if (end != nullptr)
        *end = text;
    return int32_t(value);
}

// The text of a signed number right-aligned in positions 0..last; the characters after the
// field stay (a number that fills it exactly writes no NUL after it either), and a longer
// number is written in full with its NUL.
char* aligned_field(int32_t value, char* output, int16_t last)
{
    char digits[12];
    // long_to_text returns the position of its NUL, so the difference is the length. -5 with last
    // 2 has length 2 in a width of 3 and becomes " -5"; -100 has length 4 and takes the longer
    // path.
    const size_t n = size_t(long_to_text(value, digits) - digits);
    const size_t width = size_t(last) + 1;
    if (n > width) {
        std::memcpy(output, digits, n + 1);
        return output;
    }
    std::memset(output, ' ', width - n);
    std::memcpy(output + width - n, digits, n);
    return output;
}

// Blanks at the positions given turned into '0'.
void zero_blanks(char* text, int first, int last)
{
    for (int i = first; i <= last; ++i)
        if (text[i] == ' ')
            text[i] = '0';
}

// Note and octave of a valid note byte written into five characters from the right.
void write_note_field(uint8_t note, const char* set, char* output)
{
    // Notes 0..127 give octaves -2..8, so one digit is enough. Note 60 is octave 3.
    const int octave = note / 12 - 2;
    const char* entry = set + 3 * (note % 12);
    // Filled from the right: octave digit, minus sign, then the entry's characters 0, 2 and 1, so
    // the text reads 1, 2, 0 from left to right. A blank character 0 or 2 takes no place. At most
    // three name characters, a sign and a digit fill the five positions exactly, and no NUL is
    // written.
    int pos = 4;
    output[pos--] = char('0' + std::abs(octave) % 10);
    if (octave < 0)
        output[pos--] = '-';
    if (entry[0] != ' ')
        output[pos--] = entry[0];
    if (entry[2] != ' ')
        output[pos--] = entry[2];
    output[pos--] = entry[1];
    while (pos >= 0)
        output[pos--] = ' ';
}

// The mode of a leading sign (1 add, 2 subtract, 3 absolute) and the text after it.
int16_t sign_mode(const char*& text)
{
    if (*text == '+') {
        ++text;
        return 1;
    }
    if (*text == '-') {
        ++text;
        return 2;
    }
    return 3;
}

// Whether a typed text starts with the first letter of the "off" word (upper-cased); an
// empty word, before the texts are loaded, matches nothing.
bool is_off_text(const char* text)
{
    const char off = scale_choice(0)[0];
    return off != '\0' && to_upper(text[0]) == off;
}

// The signature in force at a position of the current arrangement; 4/4 without one.
void signature_at_position(int32_t position, int16_t* numerator, int16_t* denominator)
{
    *numerator = 4;
    *denominator = 4;
    position_to_bar(current_arrangement, position, numerator, denominator, nullptr);
    // a damaged signature must not divide by 0 or make an empty beat range
    if (*denominator <= 0 || *denominator > kTicksPerWholeNote)
        *denominator = 4;
    if (*numerator <= 0)
        *numerator = 4;
}

}  // namespace

// ---- Writing numbers

char* long_to_text(int32_t value, char* output)
{
    char digits[12];
    int n = 0;
    // the magnitude in 64 bits, so that the most negative value has one
    int64_t magnitude = value < 0 ? -int64_t(value) : int64_t(value);
    // Digits come out lowest first and are copied back in reverse below. The test at the end lets
    // 0 still produce one digit.
    do {
        digits[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    char* p = output;
    if (value < 0)
        *p++ = '-';
    while (n > 0)
        *p++ = digits[--n];
    *p = '\0';
    // The end, not the start, is returned so that callers can measure or append. The longest
    // result, -2147483648, needs 12 bytes with its NUL.
    return p;
}

char* int_to_text(int16_t value, char* output) { return long_to_text(value, output); }

void format_2digits(int16_t value, char* output)
{
    // Clamping keeps the text at two characters: 120 gives "99", -3 gives " 0" and 7 gives " 7".
    value = clamp16(value, 0, 99);
    output[0] = value / 10 == 0 ? ' ' : char('0' + value / 10);
    output[1] = char('0' + value % 10);
    output[2] = '\0';
}

void format_3digits(int16_t value, char* output)
{
    value = clamp16(value, 0, 999);
    const int hundreds = value / 100, tens = value / 10 % 10;
    output[0] = hundreds == 0 ? ' ' : char('0' + hundreds);
    // A zero in the tens is blank only when the hundreds are blank too: 5 gives two blanks and
    // "5", but 105 keeps its middle zero.
    output[1] = hundreds == 0 && tens == 0 ? ' ' : char('0' + tens);
    output[2] = char('0' + value % 10);
    output[3] = '\0';
}

// The four field writers leave ending the text to the caller. Only the signed ones can outgrow
// their field: -128 takes five bytes with its NUL in field3_int8, and -32768 takes seven in
// field5_int16.
char* field3_int8(int8_t value, char* output) { return aligned_field(value, output, 2); }
char* field3_uint8(uint8_t value, char* output) { return aligned_field(value, output, 2); }
char* field5_int16(int16_t value, char* output) { return aligned_field(value, output, 4); }
char* field5_uint16(uint16_t value, char* output) { return aligned_field(value, output, 4); }

char* field3_int8_ended(int8_t value, char* output)
{
    field3_int8(value, output);
    // -100 and below fill four characters: the NUL goes after the whole number, not into it
    if (value > -100)
        output[3] = '\0';
    return output;
}

// Values from 0 are shown one higher, -1 has a word, and anything below -1 leaves the output as it
// was. The two number-or-off writers and gm_program_text below leave it untouched in the same
// case.
void channel_text(int16_t value, char* output)
{
    if (value >= 0)
        long_to_text(value + 1, output);
    else if (value == -1)
        std::strcpy(output, common_text(kAnyChannelText));
}

void number_or_off_text(int16_t value, char* output)
{
    if (value >= 0)
        long_to_text(value, output);
    else if (value == -1)
        std::strcpy(output, common_text(kOffText));
}

void one_based_or_off_text(int16_t value, char* output)
{
    if (value >= 0)
        long_to_text(value + 1, output);
    else if (value == -1)
        std::strcpy(output, common_text(kOffText));
}

void gm_program_text(int16_t value, char* output)
{
    if (value >= 0)
        std::strcpy(output, gm_program_name(clamp16(value, 0, 127)));
    else if (value == -1)
        std::strcpy(output, common_text(kOffText));
}

// Any other value leaves the output alone, so this can follow a number writer and replace its text
// for one particular value.
void off_text_if(int16_t value, int16_t off_value, char* output)
{
    if (value == off_value)
        std::strcpy(output, common_text(kOffText));
}

// Answers 1 with exactly five characters and no NUL, or 0 with an empty string when the note is
// above 127 or the name set is missing. A caller that wants a string has to end it at position 5,
// as note_name_text does. An unknown style falls back to 0.
int16_t note_name_field(uint8_t note, char* output, int16_t style)
{
    output[0] = '\0';
    if ((note & 0x80) != 0)
        return 0;
    if (style < 0 || style > 5)
        style = 0;
    const char* set = common_text(kNoteNameSets + style);
    // a missing set (the empty text or the marker of a number outside the block) is shorter
    if (std::strlen(set) < kNoteSetLength || std::strcmp(set, kMissingText) == 0)
        return 0;
    write_note_field(note, set, output);
    return 1;
}

void note_name_text(uint8_t note, char* output)
{
    char field[6] = {};
    if (note_name_field(note, field, 0) == 0) {
        output[0] = '\0';
        return;
    }
    field[5] = '\0';
    const char* p = field;
    while (*p == ' ')
        ++p;
    std::memmove(output, p, std::strlen(p) + 1);
}

void note_name_without_octave(uint8_t note, char* output)
{
    note_name_text(note, output);
    // Starts at 1 so that the first name character is always kept. A name has at most three
    // characters, so its octave or minus sign begins at position 3 at the latest.
    for (int i = 1; i <= 3 && output[i] != '\0'; ++i) {
        if (output[i] == '-' || is_digit(output[i])) {
            output[i] = '\0';
            return;
        }
    }
}

char* pitch_class_text(int16_t pitch_class, char* output)
{
    pitch_class = clamp16(pitch_class, 0, 11);
    char field[6] = {};
    // Adding 36 puts the note in octave 1, so no minus sign comes between the name and the octave
    // digit in position 4. The name characters are then taken from positions 2 and 3 without their
    // blanks.
    if (note_name_field(uint8_t(pitch_class + 36), field, 0) == 0) {
        output[0] = '\0';
        return output;
    }
    char* p = output;
    for (int i = 2; i <= 3; ++i)
        if (field[i] != ' ')
            *p++ = field[i];
    *p = '\0';
    return p;
}

int16_t choose_pitch_class(int16_t current, int16_t x, int16_t y)
{
    char names[12][8];
    const char* entries[12];
    for (int16_t i = 0; i < 12; ++i) {
        pitch_class_text(i, names[i]);
        entries[i] = names[i];
    }
    // The menu counts its entries from 1 and pitch classes count from 0, so one is added on the
    // way in and taken off the result; a menu result of 0 comes back as -1.
    popup_settings.current_entry = int16_t(current + 1);
    return int16_t(popup_menu(entries, 12, x, y) - 1);
}

// The numerator is in the high byte and the denominator in the low byte, as text_to_signature
// packs them: 0x0608 becomes "06/08". The slash replaces the NUL of the first number, so it has to
// be written after it.
void signature_text(int16_t signature, char* output)
{
    format_2digits(int16_t(signature >> 8), output);
    output[2] = '/';
    format_2digits(int16_t(signature & 0xFF), output + 3);
    zero_blanks(output, 0, 0);
    zero_blanks(output, 3, 3);
}

void format_ms_seconds(int32_t value, char* output)
{
    char* p = output;
    if (value < 0)
        *p++ = '-';
    const int64_t magnitude = value < 0 ? -int64_t(value) : int64_t(value);
    // The seconds are limited before the narrowing to 16 bits, which could otherwise wrap. The
    // milliseconds are not affected by the limit: 1000500 shows "999.500".
    format_3digits(int16_t(std::min<int64_t>(magnitude / 1000, 999)), p);
    p[3] = '.';
    format_3digits(int16_t(magnitude % 1000), p + 4);
    // Only the blanks after the point become zeros. 5 ms reads "  0.005", with the seconds still
    // padded by blanks.
    zero_blanks(p, 4, 5);
}

void scale_text(int16_t index, char* output)
{
    if (index >= 0 && index < kScaleChoices)
        std::strcpy(output, scale_choice(index));
}

char* snap_name_copy(int16_t index, char* output)
{
    std::strcpy(output, snap_name(index));
    return output;
}

namespace {

// The name index of each controller (-1 none): the named ones count up in controller order,
// but for 32, 71..74, 84 and 120, whose names come after.
constexpr std::array<int8_t, 128> controller_name_indices()
{
    std::array<int8_t, 128> t{};
    for (int8_t& v : t)
        v = -1;
    constexpr int kNamed[] = {0,  1,  2,  4,  5,  6,  7,  8,  10, 11, 16, 17, 18, 19, 33, 34, 36, 37, 38,
                              39, 40, 42, 43, 48, 49, 50, 51, 64, 65, 66, 67, 69, 80, 81, 82, 83};
    // The running index follows the order of the three groups: 36 listed controllers take 0..35,
    // 91..101 take 36..46 and 121..127 take 47..53. Adding or removing one shifts all later names,
    // which the static_assert below catches.
    int8_t next = 0;
    for (int c : kNamed)
        t[size_t(c)] = next++;
    for (int c = 91; c <= 101; ++c)
        t[size_t(c)] = next++;
    for (int c = 121; c <= 127; ++c)
        t[size_t(c)] = next++;
    t[32] = 54;
    for (int c = 71; c <= 74; ++c)
        t[size_t(c)] = int8_t(55 + c - 71);
    t[84] = 59;
    t[120] = 60;
    return t;
}
constexpr std::array<int8_t, 128> kControllerNames = controller_name_indices();
static_assert(kControllerNames[127] == 53, "54 names in controller order");

}  // namespace

const char* lane_code_name(int16_t code)
{
    // The codes handled here are not controller numbers and must be sorted out before the table
    // lookup, which holds only 0..127.
    switch (code) {
    case -1: return midi_editor_text(2049);
    case 128: return midi_editor_text(2128);
    case 129: return midi_editor_text(2127);
    case 130: return midi_editor_text(2124);
    case 131: return midi_editor_text(2126);
    case 132: return midi_editor_text(2131);
    default: break;
    }
    if (code < 0 || code > 127 || kControllerNames[size_t(code)] < 0)
        return "";
    const int n = kControllerNames[size_t(code)];
    // The names lie in two separate blocks of text numbers. Controller 7 has index 6 and text
    // 2198; controller 71 has index 55 and starts the second block at 2286.
    return midi_editor_text(n < 55 ? 2192 + n : 2286 + (n - 55));
}

char* lane_code_label(char* output, int16_t code)
{
    // A controller without a name gets a general text cut or padded to seven characters, followed
    // by its number, so the number always starts in the same column. The output must hold 32
    // bytes.
    if (code >= 0 && code <= 127 && kControllerNames[size_t(code)] < 0)
        std::snprintf(output, 32, "%-7.7s%d", midi_editor_text(2050), code);
    else
        std::snprintf(output, 32, "%s", lane_code_name(code));
    return output;
}

char* controller_number_text(int16_t number, char* output) { return lane_code_label(output, number); }

void format_bar_position(int32_t position, char* output) { TM(18, position, output); }

void time_text(int32_t position, char* output) { TM(16, position, output); }

// The same TM call as in time_text, but with the top bit of the value set, as
// real_time_subframe_text also does.
void ltosmp1(int32_t time, char* output) { TM(16, int32_t(uint32_t(time) | 0x80000000u), output); }

char* subframe_time_text(int32_t value, char* output)
{
    TM(16, value, output);
    output[11] = ':';
    // The subframes are read from the shared time record, so this has to come after the TM call
    // for the same value. The colon at 11 and the two digits after it make the output 15 bytes
    // with the NUL.
    format_2digits(texts_time_record().smpteSub, output + 12);
    zero_blanks(output, 12, 12);
    return output;
}

void position_subframe_text(int32_t position, char* output) { subframe_time_text(position, output); }

void real_time_subframe_text(int32_t time, char* output)
{
    subframe_time_text(int32_t(uint32_t(time) | 0x80000000u), output);
}

void subframe_time_text_no_offset(int32_t value, char* output)
{
    TmTimeRecord& record = texts_time_record();
    const int32_t offset = record.displayOffset;
    // The offset belongs to the shared record, so it is zero for everyone until it is put back
    // below. An early return between the two would leave it lost.
    record.displayOffset = 0;
    subframe_time_text(value, output);
    record.displayOffset = offset;
}

void hundredths_text(int32_t value, char* output)
{
    const int64_t magnitude = value < 0 ? -int64_t(value) : int64_t(value);
    // The sign is written on its own, so it also shows for values under one whole: -1234 gives "-
    // 12 : 34" and -5 gives "- 0 : 05". Zero counts as positive.
    std::sprintf(output, "%c %ld : %02ld", value < 0 ? '-' : '+', long(magnitude / 100), long(magnitude % 100));
}

char* kilobytes_text(int32_t bytes, char* output)
{
    // The division cuts off the remainder, so 2047 bytes show as "1K" and anything under 1024 as
    // "<1K".
    const int32_t kilobytes = bytes / 1024;
    if (kilobytes == 0) {
        std::strcpy(output, "<1K");
        return output;
    }
    long_to_text(kilobytes, output);
    // Grouping has to come before the K, since group_digits counts every character after the sign:
    // "1234K" would turn into "12.34K" with a point as the separator.
    group_digits_locale(output);
    std::strcat(output, "K");
    return output;
}

// Only the low eight bits are shown: 0x1AB gives "AB".
void byte_to_hex(int32_t value, char* output)
{
    output[0] = kHexDigits[(value >> 4) & 0xF];
    output[1] = kHexDigits[value & 0xF];
    output[2] = '\0';
}

// ---- Reading numbers

int32_t text_to_int(const char* text)
{
    // Blanks and then one sign are accepted, and reading stops at the first character that is not
    // a digit: " -12ab" gives -12. A text without digits gives 0, which callers can't tell from a
    // typed 0.
    while (*text == ' ')
        ++text;
    bool negative = false;
    if (*text == '-' || *text == '+')
        negative = *text++ == '-';
    const uint32_t value = uint32_t(leading_number(text, nullptr));
    return int32_t(negative ? 0u - value : value);
}

// All callers share one saved position, so starting a second text drops the place in the first.
// The text passed in is changed by the NULs written into it.
char* next_digit_run(char* text) { return g_digit_runs.next(text); }

int32_t text_to_scaled(const char* text, int16_t factor)
{
    const char* p = text;
    uint32_t value = uint32_t(leading_number(p, &p)) * uint32_t(int32_t(factor));
    if (*p != '\0') {
        // Each decimal is worth a tenth of the one before. "1.25" with factor 100 gives 100 + 2*10
        // + 5*1 = 125; once the step reaches 0 further decimals add nothing, so "1.259" is cut to
        // 125 and not rounded. Any one character serves as the separator.
        int32_t step = factor;
        for (++p; is_digit(*p); ++p) {
            step /= 10;
            value += uint32_t(step * (*p - '0'));
        }
    }
    return int32_t(value);
}

int32_t text_to_thousandths(const char* text) { return text_to_scaled(text, 1000); }
int32_t text_to_hundredths(const char* text) { return text_to_scaled(text, 100); }

int32_t text_to_beats_ticks(const char* text)
{
    const char* p = text;
    // The first number counts whole notes of 1536 ticks and the second adds single ticks: "2.100"
    // gives 3072 + 100 = 3172.
    uint32_t value = uint32_t(leading_number(p, &p)) * uint32_t(kTicksPerWholeNote);
    if (*p != '\0')
        value += uint32_t(leading_number(p + 1, nullptr));
    return int32_t(value);
}

int16_t text_to_note(const char* text)
{
    // One character longer than the text, because lower_letters_prefix writes no NUL; the zero
    // fill ends the string, and size() - 1 below is the text's length.
    std::string lowered(std::strlen(text) + 1, '\0');
    lower_letters_prefix(lowered.data(), text);
    // The first name that matches the start of the text wins, so a name that begins another one
    // must not stand before it in the texts.
    for (int16_t i = 0; i < 12; ++i) {
        const char* name = common_text(kTypedNoteNames + i);
        int16_t letters = 0;
        while (is_letter(name[letters]))
            ++letters;
        // a name without letters (texts not loaded) would match every text
        if (letters == 0 || lowered.size() - 1 < size_t(letters))
            continue;
        bool same = true;
        for (int16_t k = 0; k < letters && same; ++k)
            same = lowered[k] == to_lower(name[k]);
        if (!same)
            continue;
        const char* p = lowered.c_str() + letters;
        int sharp = 0;
        if (*p == '#') {
            sharp = 1;
            ++p;
        }
        int sign = 0;
        if (*p == '-') {
            sign = -1;
            ++p;
        } else if (*p != '\0') {
            sign = 1;
        }
        // One octave digit is read. For the name at index 0, a following 3 gives 3*12 + 24 = 60,
        // which write_note_field shows as octave 3 again; "-1" gives 12, a minus alone counts as
        // -1, and no octave at all gives 24. The result is not limited to 0..127.
        const int octave = is_digit(*p) ? sign * (*p - '0') : sign;
        return int16_t(octave * 12 + sharp + i + 24);
    }
    return int16_t(text_to_int(text));
}

int16_t text_to_signature(const char* text)
{
    std::string copy(text);
    DigitRuns runs;
    const char* n = runs.next(copy.data());
    const char* d = n != nullptr ? runs.next(nullptr) : nullptr;
    if (d == nullptr)
        return 0;
    // Only these four denominators are accepted; others give 0, which no valid signature packs to.
    // The numerator is clamped to 1..16 instead: "6/8" gives 6*256 + 8 = 1544.
    const int32_t denominator = text_to_int(d);
    if (denominator != 2 && denominator != 4 && denominator != 8 && denominator != 16)
        return 0;
    return int16_t(clamp32(text_to_int(n), 1, 16) * 256 + denominator);
}

int32_t text_to_number_or_off(const char* text) { return is_off_text(text) ? -1 : text_to_int(text); }

// The number is cut to 16 bits before 1 is taken off, so 65537 gives 0 here but 65536 in
// text_to_index_or_off. A typed 0 gives -1 in both, the same as the off word.
int32_t text_to_index16_or_off(const char* text)
{
    return is_off_text(text) ? -1 : int32_t(int16_t(text_to_int(text))) - 1;
}

// The number wraps as text_to_int does, also below its smallest value.
int32_t text_to_index_or_off(const char* text)
{
    return is_off_text(text) ? -1 : int32_t(uint32_t(text_to_int(text)) - 1u);
}

// Returns the sign mode, or -1 with the position untouched when the text is empty or has no
// digits. A signed text yields a distance, an unsigned one a place. Missing beats and ticks add
// nothing.
int16_t text_to_bar_position(const char* text, int32_t* position)
{
    if (text[0] == '\0')
        return -1;
    const char* rest = text;
    const int16_t mode = sign_mode(rest);
    std::string copy(rest);
    DigitRuns runs;
    const char* run = runs.next(copy.data());
    if (run == nullptr)
        return -1;
    int32_t bar = clamp32(text_to_int(run), 0, 9999) - texts_time_record().barOffset;
    // bar_start counts bars from 1, so a distance of 0 bars must ask for bar 1, whose start is the
    // zero point.
    if (mode != 3)
        ++bar;
    int32_t value = bar_start(int16_t(bar), current_tempo_map());
    if ((run = runs.next(nullptr)) != nullptr) {
        int16_t numerator = 4, denominator = 4;
        signature_at_position(value, &numerator, &denominator);
        const int32_t beat_ticks = kTicksPerWholeNote / denominator;
        int32_t beat = clamp32(text_to_int(run), 1, numerator);
        // Beats of a place count from 1, so beat 1 adds nothing. In 4/4 a beat has 1536 / 4 = 384
        // ticks, and "2.3.10" is the start of bar 2 plus 2*384 + 10 = 778.
        if (mode == 3)
            --beat;
        value += beat_ticks * beat;
        if ((run = runs.next(nullptr)) != nullptr)
            value += clamp32(text_to_int(run), 0, beat_ticks - 1);
    }
    *position = value;
    return mode;
}

// Returns the sign mode, -1 for an empty text, or 0 when it holds no digits; the time is written
// only with a sign mode.
int16_t text_to_time(const char* text, int32_t* time, bool with_subframes)
{
    if (text[0] == '\0')
        return -1;
    const char* rest = text;
    const int16_t mode = sign_mode(rest);
    std::string copy(rest);
    DigitRuns runs;
    const int wanted = with_subframes ? 5 : 4;
    int32_t numbers[5];
    int count = 0;
    for (char* run = runs.next(copy.data()); run != nullptr && count < wanted; run = runs.next(nullptr))
        numbers[count++] = text_to_int(run);
    if (count == 0)
        return 0;
    // The runs from the last backwards: subframes, frames, seconds, minutes, hours.
    const TmTimeRecord& record = texts_time_record();
    int32_t fields[5] = {};   // hours, minutes, seconds, frames, subframes
    const int32_t limits[5] = {23, 59, 59, record.framesPerSecond - 1, 79};
    // The last number typed belongs to the smallest unit and the ones before it to larger units.
    // Without subframes "1:30" means 1 second and 30 frames, before the frames are limited by the
    // frame rate; with subframes it means 1 frame and 30 subframes.
    int field = with_subframes ? 4 : 3;
    for (int i = count - 1; i >= 0; --i, --field)
        fields[field] = clamp32(numbers[i], 0, limits[field]);
    // the extension's own conversion, with its drop-frame correction of minutes and hours
    *time = keld::smpte_to_time(fields[0], fields[1], fields[2], fields[3], fields[4]);
    return mode;
}

int16_t text_to_percent_choice(const char* text)
{
    std::string choice(text);
    const int32_t number = leading_number(text, nullptr);
    if (choice.find('%') == std::string::npos)
        choice += '%';
    // A typed percentage is matched as text, and a small number is taken as the choice itself:
    // "75" and "3" both give choice 3. A text without leading digits has number 0 and so ends at
    // choice 0, as does an unlisted number such as 100.
    for (int16_t i = 0; i < kScaleChoices; ++i) {
        if (strcasecmp(choice.c_str(), scale_choice(i)) == 0)
            return i;
        if (i == number)
            return i;
    }
    return 0;
}

int32_t text_to_whole_and_hundredths(const char* text)
{
    // The copy takes at most 32 characters, and the zero fill keeps its last byte as the NUL that
    // strncpy may not write.
    char copy[33] = {};
    std::strncpy(copy, text, 32);
    bool negative = false;
    for (const char* p = copy; *p != '\0' && !is_digit(*p); ++p)
        negative = negative || *p == '-';
    DigitRuns runs;
    const char* whole = runs.next(copy);
    if (whole == nullptr)
        return 0;
    const char* hundredths = runs.next(nullptr);
    // The second number counts hundredths and is not a decimal fraction: "3.5" gives 305, where
    // text_to_hundredths gives 350. The minus may be apart from the digits, so what
    // hundredths_text writes reads back unchanged.
    const uint32_t value = uint32_t(text_to_int(whole)) * 100u + uint32_t(hundredths != nullptr ? text_to_int(hundredths) : 0);
    return int32_t(negative ? 0u - value : value);
}

int32_t hex_to_int(const char* text)
{
    uint32_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        const char c = to_upper(*p);
        if (c == ' ') {
            // A blank ends the number only once the value is above 0; until then blanks are
            // skipped. Characters that are no hex digits are passed over, so "0x1F" gives 31.
            if (value != 0)
                break;
            continue;
        }
        if (const char* digit = c != '\0' ? std::strchr(kHexDigits, c) : nullptr)
            value = value * 16u + uint32_t(digit - kHexDigits);
    }
    return int32_t(value);
}

// ---- Helpers

int8_t clamp8(int8_t value, int8_t minimum, int8_t maximum) { return int8_t(clamp32(value, minimum, maximum)); }
int16_t clamp16(int16_t value, int16_t minimum, int16_t maximum) { return int16_t(clamp32(value, minimum, maximum)); }
int32_t clamp32(int32_t value, int32_t minimum, int32_t maximum)
{
    if (value > maximum)
        value = maximum;
    // The minimum is tested last, so it wins if the maximum lies below it: clamp32(5, 0, -1) gives
    // 0.
    if (value < minimum)
        value = minimum;
    return value;
}

void right_align(char* text, int16_t last)
{
    const size_t n = std::strlen(text);
    if (last < 0 || n >= size_t(last) + 1)
        return;
    // The old NUL is overwritten and no new one written, so the text fills 0..last and the caller
    // must end it: "7" with last 2 becomes two blanks and "7".
    const size_t shift = size_t(last) + 1 - n;
    std::memmove(text + shift, text, n);
    std::memset(text, ' ', shift);
}

// Lowers only the first run of letters, copies the rest as it is and returns the run's length. No
// NUL is written to the output.
int16_t lower_letters_prefix(char* output, const char* text)
{
    int16_t count = 0;
    while (is_letter(text[count])) {
        output[count] = to_lower(text[count]);
        ++count;
    }
    for (size_t i = size_t(count); text[i] != '\0'; ++i)
        output[i] = text[i];
    return count;
}

char* group_digits(char* text, char separator)
{
    const size_t n = std::strlen(text);
    // a leading sign is not a digit to group: -123 stays, not -.123
    const size_t first = text[0] == '-' || text[0] == '+' ? 1 : 0;
    std::string grouped(text, first);
    for (size_t i = first; i < n; ++i) {
        // a separator in front of every character that has a multiple of three after it
        if (i != first && (n - i) % 3 == 0)
            grouped += separator;
        grouped += text[i];
    }
    // Written back in place, so the buffer needs room for one more character per full group:
    // "1234567" grows from 7 to 9.
    std::memcpy(text, grouped.c_str(), grouped.size() + 1);
    return text;
}

char* group_digits_locale(char* text) { return group_digits(text, decimal_separator()); }

char* localize_decimal_point(char* text)
{
    const char separator = decimal_separator();
    if (text[0] == '\0')
        return text;
    // Starts at 1 because each mark is checked against the character before it. Digits are
    // required on both sides, so a full stop at the end of a text stays.
    for (size_t i = 1; text[i] != '\0'; ++i)
        if ((text[i] == '.' || text[i] == ',') && text[i] != separator && is_digit(text[i - 1]) && is_digit(text[i + 1]))
            text[i] = separator;
    return text;
}

char* ff_to_c_string(char* text)
{
    // The cast matters where char is signed, as the byte would then compare as -1 and never equal
    // 0xFF.
    for (char* p = text; *p != '\0'; ++p)
        if (uint8_t(*p) == 0xFF) {
            *p = '\0';
            break;
        }
    return text;
}

char* c_to_ff_string(char* text)
{
    // The mark takes the place of the NUL, so no C string function may read the text until
    // ff_to_c_string has put the NUL back.
    text[std::strlen(text)] = char(0xFF);
    return text;
}

char* bar_text_to_length_text(char* text)
{
    char* field = text;
    // Every field that ends in a point is lowered by 1, turning counts from 1 into counts from 0;
    // the part after the last point stays. "  3. 2. 10" becomes "  2. 1. 10", each number
    // right-aligned in its old width so that the columns hold. A field that is already 0 is left
    // as it is.
    for (char* dot = std::strchr(field, '.'); dot != nullptr; field = dot + 1, dot = std::strchr(field, '.')) {
        const size_t width = size_t(dot - field);
        uint32_t number = 0;
        for (const char* p = field; p < dot; ++p)
            if (*p != ' ')
                number = number * 10u + uint32_t(is_digit(*p) ? *p - '0' : 0);
        if (number == 0 || width == 0)
            continue;
        char digits[12];
        const size_t length = size_t(long_to_text(int32_t(number - 1), digits) - digits);
        const size_t shown = std::min(length, width);
        std::memset(field, ' ', width - shown);
        std::memcpy(field + width - shown, digits + length - shown, shown);
    }
    return text;
}

void random_digits_text(char* output)
{
    // The returned end of the first number is where the second begins. Each has one to five
    // digits, so the output needs up to 11 bytes with the NUL.
    char* end = long_to_text(std::abs(std::rand() % 32768), output);
    long_to_text(std::abs(std::rand() % 32768), end);
}

char* append_random_digits(char* text, int16_t capacity)
{
    if (capacity < 1)
        return text;
    char random[24];
    random_digits_text(random);
    size_t n = std::strlen(text);
    // The capacity includes the NUL. A text longer than capacity - 7 is cut to that length and
    // gets at most five digits: with capacity 32, 30 characters are cut to 25 and end at 30 at
    // most. A shorter text keeps all its characters and may fill up to capacity - 1.
    const size_t room = capacity > 7 ? size_t(capacity - 7) : 0;
    size_t limit = size_t(capacity - 1);
    if (n > room) {
        n = room;
        // never past the capacity, also for a capacity below 7
        limit = std::min(room + 5, limit);
    }
    for (const char* r = random; *r != '\0' && n < limit; ++r)
        text[n++] = *r;
    text[n] = '\0';
    return text;
}

int32_t bar_start(int16_t bar, const TempoMapRecord* map)
{
    // Calls the global three-argument function, not itself. That one counts bars from 0, so bar 1
    // is passed as 0.
    return ::bar_start(first_signature_record(map), int32_t(bar) - 1, nullptr);
}
