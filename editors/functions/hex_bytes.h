#pragma once
// System exclusive data as text: pairs of hex digits, optionally comma-separated, with one
// placeholder byte ("XX") where a list editor's value goes. Byte lists end with 0xFF, which
// MIDI data never holds. The texts come from outside (typed), so every reader stops at the
// NUL and at its capacity.

#include <cstdint>

constexpr uint8_t kHexEndMark = 0xFF;
// parse_hex_bytes flags
constexpr int16_t kHexQuiet = 0x1;    // no messages
constexpr int16_t kHexPlain = 0x2;    // plain data: no placeholder bytes
constexpr int16_t kHexCommas = 0x4;   // comma-separated

// Reads the text into out (capacity bytes, the end mark included, so at most capacity - 1
// bytes are read). Answers the placeholder's index, 0 with kHexPlain, or -1 on failure or
// when nothing was read; refusals show the editor text of their reason unless quiet.
int16_t parse_hex_bytes(uint8_t* out, const char* text, int16_t flags, int16_t capacity);
// Writes the bytes up to the end mark as upper-case pairs ("XX" at the placeholder index,
// -1 none), comma-separated with kHexCommas; each byte costs 2 of the budget (3 with
// commas), and writing stops when the budget is used up. out holds budget + 1 characters.
void format_hex_bytes(char* out, const uint8_t* bytes, int16_t placeholder, int16_t flags, int16_t budget);

// Where refusals go (default: the editor text as a warning box).
extern void (*hex_bytes_warning)(int32_t text);
