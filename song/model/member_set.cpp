/*
 * Maps a set of 128 bits onto record fields that do not lie together. The getter and the setter
 * are the only code here that knows which field holds which byte, and the membership test and the
 * 16-byte transfers go through them, so both switches must change together.
 */
#include "song/model/member_set.h"

uint32_t member_set_word(const TrackRecord* r, int word)
{
    switch (word) {
    case 0: return uint32_t(r->undo_link.undo_start);
    case 1:
        return uint32_t(r->setting_46) | uint32_t(r->setting_47) << 8 | uint32_t(r->setting_48) << 16 |
               uint32_t(uint8_t(r->channel)) << 24;
    case 2: return uint32_t(r->state);
    case 3:
        // Without the uint8_t step a negative velocity_shift would sign-extend into bits 8 to 31
        // and make tracks 104 to 127 members as well.
        return uint32_t(uint8_t(r->velocity_shift)) | uint32_t(r->velocity_comp) << 8 | uint32_t(r->port) << 16 |
               uint32_t(uint8_t(r->transpose)) << 24;
    default: return 0;
    }
}

void set_member_set_word(TrackRecord* r, int word, uint32_t v)
{
    switch (word) {
    case 0: r->undo_link.undo_start = int32_t(v); break;
    case 1:
        r->setting_46 = uint8_t(v);
        r->setting_47 = uint8_t(v >> 8);
        r->setting_48 = uint8_t(v >> 16);
        r->channel = int8_t(uint8_t(v >> 24));
        break;
    case 2: r->state = int32_t(v); break;
    case 3:
        r->velocity_shift = int8_t(uint8_t(v));
        r->velocity_comp = uint8_t(v >> 8);
        r->port = uint8_t(v >> 16);
        r->transpose = int8_t(uint8_t(v >> 24));
        break;
    default: break;
    }
}

bool member_set_holds(const TrackRecord* r, int16_t track_number)
{
    // This test comes first because a negative number would give a negative shift count below.
    // Track 37 is bit 5 of word 1, which setting_46 holds.
    if (track_number < 0 || track_number >= kMemberSetTracks)
        return false;
    return (member_set_word(r, track_number / 32) >> (track_number % 32) & 1u) != 0;
}

void read_member_set(const TrackRecord* r, uint8_t mask[kMemberSetBytes])
{
    for (int w = 0; w < kMemberSetWords; ++w) {
        const uint32_t v = member_set_word(r, w);
        for (int b = 0; b < 4; ++b)
            mask[4 * w + b] = uint8_t(v >> (8 * b));
    }
}

void write_member_set(TrackRecord* r, const uint8_t mask[kMemberSetBytes])
{
    for (int w = 0; w < kMemberSetWords; ++w) {
        uint32_t v = 0;
        for (int b = 0; b < 4; ++b)
            v |= uint32_t(mask[4 * w + b]) << (8 * b);
        set_member_set_word(r, w, v);
    }
}
