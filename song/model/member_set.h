#pragma once
// The member set of a class-7 track: 128 bits, one per track number 0..127. The style
// selection commands read it as a style track's member set, and the score editor's layout
// track keeps in it the tracks whose staves its layout belongs to (its staff mask). The
// record has no field of its own for it: the four 32-bit words lie in record fields that a
// class-7 record does not use otherwise, each word as the little-endian bytes of the fields
// it spans, as the song files keep them (word 0 @70, word 1 @46..49, word 2 @84, word 3 @44,
// @45, @50, @51).

#include <cstdint>
#include "song/model/records.h"

constexpr int kMemberSetWords = 4;
constexpr int kMemberSetBytes = 16;
constexpr int16_t kMemberSetTracks = 128;

uint32_t member_set_word(const TrackRecord* record, int word);
void set_member_set_word(TrackRecord* record, int word, uint32_t value);
// Track number k is a member when bit k mod 32 of word k / 32 is set; numbers outside
// 0..127 never are.
bool member_set_holds(const TrackRecord* record, int16_t track_number);
// The set as 16 bytes (bit k mod 8 of byte k / 8 for track k), and back.
void read_member_set(const TrackRecord* record, uint8_t mask[kMemberSetBytes]);
void write_member_set(TrackRecord* record, const uint8_t mask[kMemberSetBytes]);
