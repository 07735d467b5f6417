#include "sequencer/sound_file_slots.h"

#include <new>
#include <initializer_list>
#include <strings.h>

namespace {

SoundFileSlot* table = nullptr;

}  // namespace

int16_t alloc_sound_file_slot(SoundFileSlot** slot)
{
    if (table == nullptr) {
        table = new (std::nothrow) SoundFileSlot[kSoundFileSlots]{};
        if (table == nullptr) return -1;
    }
    for (int16_t i = 0; i < kSoundFileSlots; ++i) {
        if (table[i].inUse != 0) continue;
        table[i] = SoundFileSlot{};
        table[i].inUse = 1;
        *slot = &table[i];
        return i;
    }
    return -1;
}

int16_t get_sound_file_slot(int32_t index, SoundFileSlot** slot)
{
    if (table == nullptr || index < 0 || index >= kSoundFileSlots || table[index].inUse == 0) return 0;
    *slot = &table[index];
    return 1;
}

void free_sound_file_slot(int16_t index)
{
    if (table == nullptr) return;
    if (index >= 0 && index < kSoundFileSlots) table[index].inUse = 0;
    for (int i = 0; i < kSoundFileSlots; ++i) {
        if (table[i].inUse != 0) return;
    }
    delete[] table;
    table = nullptr;
}

bool sound_file_table_exists() { return table != nullptr; }

int16_t sound_file_kind(const char* name)
{
    const char* dot = nullptr;
    for (const char* p = name; *p != 0; ++p) {
        if (*p == '.') dot = p;
    }
    if (dot == nullptr) return 0;
    if (strcasecmp(dot + 1, "WAV") == 0) return 1;
    // ".aiff" and ".aifc" are what other programs write; the file dialog offers them too.
    for (const char* aiff : {"AIF", "AIFF", "AIFC", "SLX"})
        if (strcasecmp(dot + 1, aiff) == 0) return 2;
    return 0;
}

int16_t same_sound_file_kind(const char* name, const char* other)
{
    return sound_file_kind(name) == sound_file_kind(other) ? 1 : 0;
}
