#pragma once
// The stored form of the score's styled texts: a text event (status 1) of the part keeps the
// font in its first data byte and the size in its second, as far as they fit (0..125 and
// 0..126); the rest of the style travels as escapes (a backslash and a letter, some with
// value bytes) in front of the characters of its long data, which end with the byte 0xFF.
// User-interface thread only.

#include <cstddef>
#include <cstdint>
#include "score/staff_metrics.h"

struct EventNode;

constexpr uint8_t kTextEventStatus = 1;
constexpr int kStoredTextBytes = 255;       // read back from a text event at most
constexpr int kTextBufferBytes = kStoredTextBytes + 1;

// The style bits that have an escape letter; the others are dropped when written.
constexpr uint16_t kTextEscapeStyleBits = 0x1 | 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x4000 | 0x8000;

// Reads the escapes at the front of a NUL-ended text into the style (whose font and size
// are the data bytes' values); answers the first character after them. Never reads past the
// NUL, also inside an escape.
const char* parse_text_escapes(const char* text, TextStyle* style);
// The same over length bytes, where a value byte may be 0 (as in a written text).
const char* parse_text_escapes(const char* text, size_t length, TextStyle* style);
// The first character after the escapes, the escapes skipped unread.
const char* skip_text_escapes(const char* text);
// The escapes of the style, then the characters of text after its own escapes, into out
// (capacity bytes, NUL-ended; cut at the capacity). Answers the bytes written before the NUL:
// a value byte of an escape may itself be 0.
size_t write_text_escapes(const char* text, const TextStyle& style, char* out, size_t capacity);
// The text event's style and characters: up to 255 bytes of its long data copied into
// buffer (kTextBufferBytes), its 0xFF end made the NUL; answers the characters after the
// escapes (the empty text when the event has no long data).
const char* read_text_style(const EventNode* event, TextStyle* style, char* buffer);
// Stores the style and text in the event: the data bytes, and new long data in its part's
// edit slot with the escapes in front. 1 stored, 0 refused (no slot, or no memory).
int16_t store_text_style(EventNode* event, const TextStyle& style, const char* text);
