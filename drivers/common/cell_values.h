#pragma once
// The buffer values a port's in-place editors accept, shared by the setup lists and the sync
// test dialog: a typed value outside the typing range is replaced at once, one outside the
// kept range when the field loses the focus; either goes to the nearer end of the kept range.

#include <cstdint>

// Buffer count: 0..16 while typed, 3..16 kept.
int32_t acceptedBufferCount(int64_t value, bool typing);
// Buffer size in frames: 0..16384 while typed, 512..16384 kept.
int32_t acceptedBufferSize(int64_t value, bool typing);
// A field's number: decimal from at most 15 characters after an optional sign, empty 0.
int64_t readFieldNumber(const char* text);
