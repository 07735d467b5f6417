/*
 * Hands out numbered slots from one table that is allocated on the first request and deleted when
 * the last used slot is freed, so a slot pointer must not outlive its slot. It also sorts paths
 * into types by the text after their last dot, whatever its case.
 */
#include "sequencer/audio_file_slots.h"

#include <new>
#include <strings.h>

namespace {

AudioFileSlot* table = nullptr;

} // namespace

int16_t alloc_audio_file_slot(AudioFileSlot** slot)
{
    if (table == nullptr) {
        table = new (std::nothrow) AudioFileSlot[kAudioFileSlots]{};
        if (table == nullptr) return -1;
    }
    for (int16_t i = 0; i < kAudioFileSlots; ++i) {
        if (table[i].in_use != 0) continue;
        table[i] = AudioFileSlot{};
        table[i].in_use = 1;
        *slot = &table[i];
        return i;
    }
    return -1;
}

int16_t get_audio_file_slot(int32_t number, AudioFileSlot** slot)
{
    // An unused slot answers 0 like a number out of range, and *slot is then left untouched.
    if (table == nullptr || number < 0 || number >= kAudioFileSlots || table[number].in_use == 0) return 0;
    *slot = &table[number];
    return 1;
}

void free_audio_file_slot(int16_t number)
{
    if (table == nullptr) return;
    if (number >= 0 && number < kAudioFileSlots) table[number].in_use = 0;
    for (int i = 0; i < kAudioFileSlots; ++i) {
        if (table[i].in_use != 0) return;
    }
    delete[] table;
    table = nullptr;
}

int16_t audio_file_type_of(const char* path)
{
    const char* dot = nullptr;
    for (const char* p = path; *p != 0; ++p) {
        if (*p == '.') dot = p;
    }
    if (dot == nullptr) return 0;
    if (strcasecmp(dot + 1, "WAV") == 0) return 1;
    if (strcasecmp(dot + 1, "AIF") == 0 || strcasecmp(dot + 1, "SLX") == 0) return 2;
    return 0;
}

int16_t same_audio_file_type(const char* path, const char* other)
{
    // Two paths of unknown type both yield 0 and so count as the same.
    return audio_file_type_of(path) == audio_file_type_of(other) ? 1 : 0;
}
