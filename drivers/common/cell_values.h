#pragma once
// The values a port's in-place editors accept, shared by both drivers' setup lists and the
// sync test dialog, and the fitting of a cell's text. Buffer values: a typed value outside the
// typing range is replaced at once, one outside the kept range when the field loses the focus;
// either goes to the nearer end of the kept range.

#include <cstdint>
#include <functional>
#include <string>

// Buffer count: 0..16 while typed, 3..16 kept.
int32_t acceptedBufferCount(int64_t value, bool typing);
// Buffer size in frames: 0..16384 while typed, 512..16384 kept.
int32_t acceptedBufferSize(int64_t value, bool typing);
// A field's number: decimal from at most 15 characters after an optional sign, empty 0.
int64_t readFieldNumber(const char* text);
// The latency offset field: from the first digit or minus on; a minus alone is 0.
int64_t readOffsetField(const char* text);

// A list cell's text: shortened to its longest prefix plus "..." at most width - 5 wide when it
// is wider than `width` (at least its first character stays); `measure` gives a text's width.
std::string fitText(const std::string& text, int width, const std::function<int(const std::string&)>& measure);
