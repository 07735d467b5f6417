/*
 * Keeps the channel records in one singly linked list that it allocates and frees itself; records
 * are only freed all together, so the number of records before a new one serves as its unique
 * slot.
 */
#include "audio/channel_records.h"

#include "services/memory.h"
#include "song/model/records.h"

namespace {
AudioChannelRecord* first_channel = nullptr;
}

AudioChannelRecord* first_audio_channel() { return first_channel; }

AudioChannelRecord* add_audio_channel(int16_t key, int16_t number)
{
    int16_t slots = 0;
    AudioChannelRecord** link = &first_channel;
    // Stops at the null link itself, so an empty list needs no special case; after three records
    // the new one gets slot 3.
    for (; *link != nullptr; link = &(*link)->next) ++slots;
    if (slots >= kChannelSlots) return nullptr;
    auto* c = static_cast<AudioChannelRecord*>(Malloc(sizeof(AudioChannelRecord)));
    if (c == nullptr) {
        out_of_memory = 1;
        return nullptr;
    }
    *c = AudioChannelRecord{nullptr, key, number, slots, 0, -2, -1, nullptr, nullptr};
    *link = c;
    return c;
}

void free_audio_channels()
{
    while (first_channel != nullptr) {
        AudioChannelRecord* next = first_channel->next;
        Mfree(first_channel);
        first_channel = next;
    }
}
