#pragma once
// The table of the audio file layer's open files: 20 slots, the first free one taken, the table
// made on first use and released when its last slot is freed. The slot's object area belongs
// to the audio file layer, which keeps its container's file record there.

#include <cstdint>

struct AudioFileSlot {
    int16_t type;      // 1 WAV, 2 AIFF
    int16_t in_use;
    alignas(8) unsigned char object[96];
};

constexpr int kAudioFileSlots = 20;

// Takes the first free slot, zeroed and marked in use: its number, or -1 when none is free.
int16_t alloc_audio_file_slot(AudioFileSlot** slot);
// 1 and the slot when the number names a slot in use, else 0.
int16_t get_audio_file_slot(int32_t number, AudioFileSlot** slot);
void free_audio_file_slot(int16_t number);
// The container a path names by the text after its last ".", without regard to case: "WAV" 1,
// "AIF" or "SLX" 2, anything else (or no ".") 0.
int16_t audio_file_type_of(const char* path);
// 1 when both paths name the same container by their extension.
int16_t same_audio_file_type(const char* path, const char* other);
