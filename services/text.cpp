/*
 * Provides small helpers for text and numbers: minimum and maximum, bounded copies and fills,
 * search without regard to case, a formatter with its own codes, and the conversion of typed
 * double-byte text to ASCII. They write into buffers the caller supplies and allocate nothing. The
 * meaning of a length differs between them: the pad, copy and fill helpers write their zero at
 * index n and need n + 1 bytes, while format_text counts the zero in its size. copy_typed_text
 * chooses its way by the global japanese_fonts on each call.
 */
#include "services/text.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include "platform/base/paths.h"

int16_t japanese_fonts = 0;

int16_t min16(int16_t a, int16_t b) { return a < b ? a : b; }
int16_t max16(int16_t a, int16_t b) { return a > b ? a : b; }
int32_t min32(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t max32(int32_t a, int32_t b) { return a > b ? a : b; }

void swap_ints(int32_t* a, int32_t* b)
{
    const int32_t t = *a;
    *a = *b;
    *b = t;
}

void toggle_flag(int16_t* flag) { *flag = *flag == 0 ? 1 : 0; }

// A text longer than n is cut there, since the zero is written at n in either case.
void pad_with_spaces(char* buffer, int n)
{
    int k = 0;
    while (k < n && buffer[k] != 0) ++k;
    for (; k < n; ++k) buffer[k] = ' ';
    buffer[n] = 0;
}

// Answers n, not the number of characters copied: "ab" with n = 5 answers 5.
int copy_text_n(char* destination, const char* source, int n)
{
    int k = 0;
    for (; k < n && source[k] != 0; ++k) destination[k] = source[k];
    // What follows the copied text up to n is cleared, so the zero at n is never the only one.
    for (int rest = k; rest < n; ++rest) destination[rest] = 0;
    destination[n] = 0;
    return n;
}

void fill_text(char* buffer, char character, int n)
{
    for (int k = 0; k < n; ++k) buffer[k] = character;
    buffer[n] = 0;
}

namespace {

constexpr std::size_t kLongestSearchedText = 260; // characters

// Folds through the platform's ANSI upper-casing, so that accented letters match as well as a to
// z.
char fold(char c) { return plat::fs::ansi_upper(c); }

} // namespace

// An empty part is found at once, even in an empty text. The test start + wanted <= length avoids
// a subtraction, which would wrap around in unsigned arithmetic for a part longer than the text.
int contains_text(const char* text, const char* part)
{
    const std::size_t length = std::strlen(text);
    const std::size_t wanted = std::strlen(part);
    if (length > kLongestSearchedText || wanted > kLongestSearchedText) return 0;
    // Every start is tried, so a part whose beginning also occurs just before it is found.
    for (std::size_t start = 0; start + wanted <= length; ++start) {
        std::size_t k = 0;
        while (k < wanted && fold(text[start + k]) == fold(part[k])) ++k;
        if (k == wanted) return 1;
    }
    return 0;
}

bool equal_no_case(const char* a, const char* b) { return plat::fs::equal_no_case(a, b); }

char* format_text(char* output, int size, const char* format, ...)
{
    // Without at least one byte there is no room even for the zero.
    if (output == nullptr || size <= 0) return output;
    int at = 0;
    auto put = [&](char c) {
        // Characters that do not fit are dropped while the format is still read to its end, so at
        // never passes size - 1, where the zero goes.
        if (at < size - 1) output[at++] = c;
    };
    auto put_number = [&](int32_t v) {
        // Ten digits are enough for 32 bits. They are produced lowest first and printed backwards.
        char digits[12];
        int n = 0;
        // Negated as unsigned, because the lowest value, -2147483648, has no positive counterpart
        // in 32 signed bits.
        uint32_t magnitude = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
        do {
            digits[n++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (v < 0) put('-');
        while (n > 0) put(digits[--n]);
    };
    va_list args;
    va_start(args, format);
    for (const char* f = format; *f != 0; ++f) {
        if (*f != '%') {
            put(*f);
            continue;
        }
        const char c = *++f;
        // Leaves before the loop's own increment would step over the end of the format.
        if (c == 0) break;
        switch (c) {
        case '%': put('%'); break;
        case 'c': put(static_cast<char>(va_arg(args, int))); break;
        case 'd': put_number(static_cast<int16_t>(va_arg(args, int))); break;
        case 'l': put_number(static_cast<int32_t>(va_arg(args, int))); break;
        case 's':
            for (const char* s = va_arg(args, const char*); s != nullptr && *s != 0; ++s) put(*s);
            break;
        // An unknown code prints its own letter and takes no argument.
        default: put(c); break;
        }
    }
    va_end(args);
    output[at] = 0;
    return output;
}

// For values from 0 up, half a step rounds up. The half is a whole number: with step 25 it is 12,
// so 12 answers 0 and 13 answers 25.
int32_t round_to_multiple(int32_t value, int32_t step)
{
    if (step == 0) return value;
    return step * ((value + step / 2) / step);
}

// The generator's values are taken in the classic range of 15 bits, so that the product
// fits (the host's generator gives 31 bits).
int32_t random_product() { return (std::rand() & 0x7FFF) * (std::rand() & 0x7FFF); }

// Changes the text in place and answers the address of its ending zero.
char* bars_to_newlines(char* text)
{
    char* p = text;
    for (; *p != 0; ++p)
        if (*p == '|') *p = '\n';
    return p;
}

namespace {

// Lead byte, then pairs of trail byte and ASCII character, ended by a zero; then the next.
const unsigned char kFullWidth[] = {
    0x81, 0x42, '.', 0x44, '.', 0x46, ':', 0x47, ';', 0x5B, '-', 0x5E, '/', 0x69, '(', 0x70, ')',
    0x7B, '+', 0x81, '=', 0x93, '%', 0x94, '#', 0x96, '*', 0,
    0x82, 0x4F, '0', 0x50, '1', 0x51, '2', 0x52, '3', 0x53, '4', 0x54, '5', 0x55, '6', 0x56, '7',
    0x57, '8', 0x58, '9', 0,
    0,
};

// The lead bytes of the Japanese double-byte code page.
bool is_lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Walks the table group by group: the inner loop passes the pairs up to the group's zero, and a
// second zero ends the table. For 0x82 0x50 it goes through the 0x81 group without a match, then
// finds '1'. The answer is 0 for a pair not listed.
char full_width_to_ascii(unsigned char lead, unsigned char trail)
{
    for (const unsigned char* p = kFullWidth; *p != 0;) {
        const unsigned char table_lead = *p++;
        for (; *p != 0; p += 2)
            if (table_lead == lead && p[0] == trail) return static_cast<char>(p[1]);
        ++p;
    }
    return 0;
}

} // namespace

// n has two meanings. With the fonts off it includes the zero, so "abcdef" with n = 4 gives "abc";
// with them on it counts characters and the zero comes on top, so "123456" with n = 3 gives "123"
// in four bytes.
void copy_typed_text(const char* source, char* destination, int n)
{
    if (japanese_fonts == 0) {
        int k = 0;
        for (; k < n - 1 && source[k] != 0; ++k) destination[k] = source[k];
        if (n > 0) destination[k] = 0;
        return;
    }
    int out = 0;
    for (int k = 0; source[k] != 0 && out < n; ++k) {
        const auto c = static_cast<unsigned char>(source[k]);
        char ascii;
        if (is_lead_byte(c)) {
            const auto trail = static_cast<unsigned char>(source[k + 1]);
            ascii = trail == 0 ? 0 : full_width_to_ascii(c, trail);
            // The trail byte is skipped only if there is one, so a lead byte at the end of the
            // text does not carry k past the zero.
            if (trail != 0) ++k;
        } else {
            ascii = c == 0xA1 ? '.' : static_cast<char>(c);
        }
        destination[out] = ascii;
        // The zero just stored already ends the output.
        if (ascii == 0) return; // a character not in the table ends the text
        ++out;
    }
    destination[out] = 0;
}
