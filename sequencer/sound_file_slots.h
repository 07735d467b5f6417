#pragma once
// The table of the sound files the audio file layer has open for its current operations
// (reading and writing WAV, AIFF and sliced loop files): 20 slots, the first free one taken,
// the table made and zeroed on first use and released when its last slot is freed. The slot's
// object area belongs to the audio file layer, which keeps its container's file record there.

#include <cstdint>

struct SoundFileSlot {
    int16_t kind;      // 1 WAV, 2 AIFF or sliced loop file
    int16_t inUse;
    alignas(8) unsigned char object[96];
};

constexpr int kSoundFileSlots = 20;

// Takes the first free slot, zeroed and marked in use: its index, or -1 when all are in use
// or the table cannot be had.
int16_t alloc_sound_file_slot(SoundFileSlot** slot);
// 1 and the slot when the index names a slot in use, else 0.
int16_t get_sound_file_slot(int32_t index, SoundFileSlot** slot);
// Indexes outside 0..19 are ignored; the last slot freed takes the table with it.
void free_sound_file_slot(int16_t index);
// The kind a file name gives by the text after its last ".", without regard to case: "WAV" 1,
// "AIF", "AIFF", "AIFC" or "SLX" 2, anything else (or no ".") 0.
int16_t sound_file_kind(const char* name);
// 1 when both names give the same kind.
int16_t same_sound_file_kind(const char* name, const char* other);
// Whether the table exists (it does only while a slot is in use).
bool sound_file_table_exists();
