/*
 * Forwards each audio file slot call to the sound file slot function that does the same job, so
 * both sets of names work on the same slots and no state is kept here.
 */
#pragma once
// The audio file layer's names for the sound file slots (sequencer/sound_file_slots.h).

#include "sequencer/sound_file_slots.h"

using AudioFileSlot = SoundFileSlot;
constexpr int kAudioFileSlots = kSoundFileSlots;

inline int16_t alloc_audio_file_slot(AudioFileSlot** slot) { return alloc_sound_file_slot(slot); }
inline int16_t get_audio_file_slot(int32_t number, AudioFileSlot** slot) { return get_sound_file_slot(number, slot); }
inline void free_audio_file_slot(int16_t number) { free_sound_file_slot(number); }
inline int16_t audio_file_type_of(const char* path) { return sound_file_kind(path); }
inline int16_t same_audio_file_type(const char* path, const char* other) { return same_sound_file_kind(path, other); }
