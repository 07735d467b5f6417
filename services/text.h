#pragma once
// Small text and number helpers of the procedural code: bounded copies and fills, a
// case-blind search, the program's own small formatter, rounding, and the conversion of
// full-width characters typed with the Japanese language fonts.

#include <cstdint>

int16_t min16(int16_t a, int16_t b);
int16_t max16(int16_t a, int16_t b);
int32_t min32(int32_t a, int32_t b);
int32_t max32(int32_t a, int32_t b);
void swap_ints(int32_t* a, int32_t* b);
// 1 when the flag was 0, else 0.
void toggle_flag(int16_t* flag);

// Fills from the first zero up to position n - 1 with spaces and puts the zero at n.
void pad_with_spaces(char* buffer, int n);
// Copies at most n characters and always puts a zero at position n; answers n.
int copy_text_n(char* destination, const char* source, int n);
// n copies of the character and a zero.
void fill_text(char* buffer, char character, int n);
// 1 when `part` occurs in `text` regardless of letter case; texts longer than 260
// characters answer 0.
int contains_text(const char* text, const char* part);
// Whether two texts are equal regardless of letter case.
bool equal_no_case(const char* a, const char* b);

// The small formatter: "%%" a '%', "%c" a character, "%d" a 16-bit number, "%l" a 32-bit
// number (pass int32_t), "%s" a text; a '%' before any other character is dropped and the
// character kept. Writes at most size - 1 characters and a zero; answers output.
char* format_text(char* output, int size, const char* format, ...);
// step x ((value + step / 2) / step), integer division; value itself for a step of 0.
int32_t round_to_multiple(int32_t value, int32_t step);
// The product of two values of the run-time library's random generator.
int32_t random_product();
// Replaces every '|' by a line feed; answers the end of the text.
char* bars_to_newlines(char* text);

// Set while the program runs with the Japanese language fonts.
extern int16_t japanese_fonts;
// With the Japanese fonts converts full-width characters to ASCII (at most n characters);
// otherwise copies the text and its zero, at most n bytes.
void copy_typed_text(const char* source, char* destination, int n);
