/*
 * Owns the global linked list of audio channel records and the slot table that mirrors it. Records
 * are appended at the end, and a renumbering pass then derives each slot and the table from list
 * order, so it has to follow a change to the list before slots are used again. Creating channels
 * for a device is all or nothing: a failure removes the ones already made by that call. Adding or
 * cutting channels of a running device also refreshes its maps and the play-list heads, which
 * depend on the slots.
 */
#include "audio/tracks/channel_records.h"

#include "audio/recording/record_paths.h"

#include <new>

#include "audio/pool/audio_file_messages.h"
#include "audio/system/audio_system.h"
#include "audio/tracks/play_lists.h"
#include "services/memory.h"
#include "shell/devices/device_registry.h"
#include "song/model/records.h"

namespace {

AudioChannelRecord* first_channel = nullptr;
AudioChannelRecord* channel_table[kChannelSlots] = {};

// Key -1 matches the records of all devices.
bool channel_of_device(const AudioChannelRecord* c, int16_t key) { return key == -1 || c->key == key; }

// Does not unlink the record, so the caller must take it off the list. The table entry is cleared
// only if it still points to this record, since a slot number can be out of date until the next
// renumbering.
void free_channel_record(AudioChannelRecord* c)
{
    if (c->folder != nullptr) close_device_path(c->folder);
    if (c->slot >= 0 && c->slot < kChannelSlots && channel_table[c->slot] == c) channel_table[c->slot] = nullptr;
    Mfree(c);
}

// Unlinks and frees every record of the device numbered `first` and above.
void drop_device_channels(int16_t key, int16_t first)
{
    // link is the address of the pointer that leads to the current record, so removing the head
    // needs no special case. After a removal it stays put, because it already leads to the next
    // record.
    for (AudioChannelRecord** link = &first_channel; *link != nullptr;) {
        AudioChannelRecord* c = *link;
        if (c->key == key && c->number >= first) {
            *link = c->next;
            free_channel_record(c);
        } else {
            link = &c->next;
        }
    }
}

// The record starts unlinked, without a folder and with slot -1, which free_channel_record leaves
// out of the table. Checksum -2 asks for a play list rebuild.
AudioChannelRecord* new_channel_record(int16_t key, int16_t number)
{
    auto* c = static_cast<AudioChannelRecord*>(Malloc(sizeof(AudioChannelRecord)));
    if (c == nullptr) {
        out_of_memory = 1;
        return nullptr;
    }
    new (c) AudioChannelRecord{};
    c->key = key;
    c->number = number;
    c->slot = -1;
    c->checksum = -2;
    c->device_checksum = -1;
    c->values[0] = c->values[1] = kChannelNoValue;
    return c;
}

int16_t listed_channel_count()
{
    int16_t n = 0;
    for (AudioChannelRecord* c = first_channel; c != nullptr; c = c->next) ++n;
    return n;
}

void append_channel_record(AudioChannelRecord* record)
{
    AudioChannelRecord** link = &first_channel;
    while (*link != nullptr) link = &(*link)->next;
    *link = record;
}

// Makes the device's channels numbered from..from+count-1 with their record folders; on a
// failure every channel from `from` on is removed again. The first one made, or null.
AudioChannelRecord* make_device_channels(int16_t key, int16_t from, int16_t count, ChannelInit init, void* user)
{
    for (int16_t i = 0; i < count; ++i) {
        // The limit counts the records of all devices together: with 30 listed, a request for 4
        // makes two, fails on the third and takes both back.
        AudioChannelRecord* c = listed_channel_count() < kChannelSlots ? new_channel_record(key, int16_t(from + i)) : nullptr;
        if (c == nullptr) {
            drop_device_channels(key, from);
            renumber_channels();
            return nullptr;
        }
        c->folder = open_device_path(key);
        if (c->folder == nullptr) {
            // This record is not in the list yet, so drop_device_channels would not find it and it
            // has to be freed here.
            Mfree(c);
            renumber_channels();
            drop_device_channels(key, from);
            renumber_channels();
            return nullptr;
        }
        // A new channel has no record path until a folder is chosen or a song names one.
        reset_record_path(c);
        append_channel_record(c);
        // Renumbering comes before init so that the callback sees a valid slot and channel_in_slot
        // finds the record. As the record is already listed, a refusal removes it along with the
        // earlier ones.
        renumber_channels();
        if (init != nullptr && init(c, user) == 0) {
            drop_device_channels(key, from);
            renumber_channels();
            return nullptr;
        }
    }
    renumber_channels();
    for (AudioChannelRecord* c = first_channel; c != nullptr; c = c->next)
        if (c->key == key && c->number == from) return c;
    return nullptr;
}

void refresh_channel_device(int16_t key)
{
    set_device_maps(find_device(key), nullptr, nullptr);
    rebuild_play_list_heads();
}

}  // namespace

AudioChannelRecord* first_audio_channel() { return first_channel; }

AudioChannelRecord* channel_in_slot(int16_t slot)
{
    return slot >= 0 && slot < kChannelSlots ? channel_table[slot] : nullptr;
}

AudioChannelRecord* add_audio_channel(int16_t key, int16_t number)
{
    if (listed_channel_count() >= kChannelSlots) return nullptr;
    AudioChannelRecord* c = new_channel_record(key, number);
    if (c == nullptr) return nullptr;
    append_channel_record(c);
    renumber_channels();
    return c;
}

void free_audio_channels()
{
    while (first_channel != nullptr) {
        // The next pointer has to be read before the record is freed.
        AudioChannelRecord* next = first_channel->next;
        free_channel_record(first_channel);
        first_channel = next;
    }
}

int16_t count_device_channels(int16_t key)
{
    int16_t n = 0;
    for (AudioChannelRecord* c = first_channel; c != nullptr; c = c->next)
        if (channel_of_device(c, key)) ++n;
    return n == 0 ? int16_t{2} : n;
}

AudioChannelRecord* find_device_channel(int16_t key, int16_t n)
{
    if (n < 0) return nullptr;
    // The key test comes first, so n counts down on matching records alone: with n 1, the first
    // match lowers it to 0 and the second is returned.
    for (AudioChannelRecord* c = first_channel; c != nullptr; c = c->next)
        if (channel_of_device(c, key) && n-- == 0) return c;
    return nullptr;
}

void renumber_channels()
{
    // The table is emptied first because the list may have shrunk. If slot 1 of 0..3 was removed,
    // the old 2 and 3 become 1 and 2, and entry 3 stays null.
    for (AudioChannelRecord*& slot : channel_table) slot = nullptr;
    int16_t i = 0;
    for (AudioChannelRecord* c = first_channel; c != nullptr; c = c->next, ++i) {
        c->slot = i;
        if (i < kChannelSlots) channel_table[i] = c;
    }
}

AudioChannelRecord* create_device_channels(int16_t key, int16_t count, ChannelInit init, void* user)
{
    AudioChannelRecord* first = make_device_channels(key, 0, count, init, user);
    // Channels made while the play-list nodes exist (the engine opened again) take their lists.
    if (first != nullptr) rebuild_play_list_heads();
    return first;
}

AudioChannelRecord* add_device_channels(int16_t key, int16_t count, ChannelInit init, void* user)
{
    // Taken before anything is made, as it is both the first new number and the limit for undoing.
    // A device with channels 0..3 gets 4 and 5 for a count of 2, and a failure drops numbers from
    // 4 up.
    const int16_t from = count_device_channels(key);
    AudioChannelRecord* first = make_device_channels(key, from, count, init, user);
    if (first == nullptr) return nullptr;
    refresh_channel_device(key);
    refresh_audio_players();
    return first;
}

// Unlike remove_device_channels_from, this leaves the device maps and play-list heads alone.
void remove_device_channels(int16_t key)
{
    drop_device_channels(key, 0);
    renumber_channels();
}

void remove_device_channels_from(int16_t key, int16_t first)
{
    drop_device_channels(key, first);
    renumber_channels();
    refresh_channel_device(key);
}

int16_t for_each_device_channel(int16_t key, int16_t (*function)(AudioChannelRecord* channel, void* user), void* user)
{
    int16_t answer = 0;
    for (AudioChannelRecord* c = first_channel; c != nullptr; c = c->next)
        if (channel_of_device(c, key)) answer = function(c, user);
    return answer;
}

int16_t query_channel(int16_t n)
{
    // n counts from 1 here, so 1 asks the first record of the whole list, and 0 finds none and
    // answers 0.
    AudioChannelRecord* c = find_device_channel(-1, int16_t(n - 1));
    if (c == nullptr) return 0;
    // The handler runs before deviceFlags is tested, so a change it makes there already counts for
    // the monitored flag.
    const auto answer = static_cast<int16_t>(c->handler != nullptr ? c->handler(c, 1, nullptr) : 0);
    const DeviceRecord* d = find_device(c->key);
    const bool switch_on = d != nullptr && (d->flags & kDeviceInputMonitoring) != 0;
    if ((c->deviceFlags & kChannelMonitoring) != 0 && switch_on) c->flags |= kChannelMonitored;
    else c->flags &= uint16_t(~kChannelMonitored);
    return answer;
}

void reset_channel_players(int16_t key)
{
    for (AudioChannelRecord* c = first_channel; c != nullptr; c = c->next)
        if (channel_of_device(c, key)) c->checksum = -2;
    force_play_list_refresh();
}

void refresh_audio_players()
{
    // The checksums are reset before the devices are notified and their outputs resumed, so the
    // lists are already marked for rebuilding by then.
    reset_channel_players(-1);
    notify_devices_song_changed();
    resume_device_outputs();
}
