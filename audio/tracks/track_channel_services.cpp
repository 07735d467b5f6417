// The audio data side of the audio track class's channel work: record switches, the armed set,
// record folders, channel moves of audio events and input activity.

#include "audio/tracks/track_channel_services.h"

#include <cstdio>

#include "audio/tracks/audio_events.h"
#include "audio/audio_links.h"
#include "audio/pool/audio_messages.h"
#include "audio/pool/audio_pool.h"
#include "audio/recording/audio_recording.h"
#include "audio/system/audio_system.h"
#include "audio/tracks/channel_records.h"
#include "audio/tracks/channel_usage.h"
#include "audio/recording/record_paths.h"
#include "shell/devices/device_registry.h"
#include "shell/windows/child_windows.h"
#include "song/model/arrangements.h"
#include "song/model/classic_geometry.h"
#include "song/model/event_block.h"
#include "song/model/records.h"

// The default does nothing, so the reporter calls it without a null check; a replacement must
// therefore never be null.
void (*channel_input_active)(int16_t key, int16_t channel) = [](int16_t, int16_t) {};

namespace {

constexpr int32_t kNoChannelNameText = 20799;
constexpr uint8_t kChannelBits = 0x3F;
constexpr uint8_t kCarriedMark = 0x40;
constexpr uint8_t kStereoEvent = 0x01;   // continuation byte 0
constexpr int16_t kUpdateRequest = 1;    // channel handler: take the switches over
constexpr int16_t kPeakRequest = 0;      // channel handler: the meter's peak

// The position of a record in the whole channel list, from 1, as the channel query counts.
int16_t list_number(const AudioChannelRecord* channel)
{
    int16_t n = 1;
    for (const AudioChannelRecord* r = first_audio_channel(); r != nullptr; r = r->next, ++n)
        if (r == channel)
            return n;
    // 0 is no valid position, and notify_audio_channel ignores it.
    return 0;
}

bool switch_on(const AudioChannelRecord* r) { return (r->deviceFlags & kChannelMonitoring) != 0; }

// Climbs to the record without a part_back, the head from which part_next leads through the parts.
TrackRecord* owner_of(TrackRecord* r)
{
    while (r->part_back != nullptr)
        r = r->part_back;
    return r;
}

// An event without a continuation counts as mono.
bool stereo_event(PackedEvent* main, const TrackRecord* part)
{
    const PackedEvent* c = audio_continuation(main, part);
    return c != nullptr && (c->data1 & kStereoEvent) != 0;
}

// Moves one part's events; false when an event could not move (those after it stay).
bool move_part(TrackRecord* part, int16_t from, int16_t to, int16_t& moved)
{
    bool any = false, ok = true;
    for (PackedEvent* r = next_audio_event_record(nullptr, part); r != nullptr; r = next_audio_event_record(r, part)) {
        const int16_t c = int16_t(r->data1 & kChannelBits);
        // This filter comes before the validity check, so an event on another channel cannot fail
        // the move: with from 2 and to 3, a stereo event on 4 is simply skipped.
        if (from >= 0 && c != from)
            continue;
        // Checked before the record is written, so a refused event keeps its channel. A stereo
        // event needs an even channel: 6 passes, 5 does not.
        if (to < 0 || to >= kUsageChannels || (stereo_event(r, part) && (to & 1) != 0)) {
            ok = false;
            // Leaves the loop rather than the function, because events already moved still need
            // their list entries renewed below.
            break;
        }
        // Only the channel changes and the carried mark stays: 0x42 moved to channel 6 becomes
        // 0x46.
        r->data1 = uint8_t((to & kChannelBits) | (r->data1 & kCarriedMark));
        any = true;
        ++moved;
    }
    // The list covers the current arrangement, so parts of others change only in their records.
    // The old entries are removed before the part is added again, or it would be listed twice.
    if (any && part->arrangement == current_arrangement) {
        remove_part_audio_events(part);
        add_part_audio_events(part);
    }
    return ok;
}

// A channel set on the part overrides the one in the event's own byte.
int node_channel(const EventNode* n)
{
    if (n->part != nullptr && n->part->channel != kNoChannel)
        return n->part->channel;
    return n->data1 & kChannelBits;
}

}  // namespace

int16_t channel_record_switch(int16_t key, int16_t n)
{
    const AudioChannelRecord* r = find_device_channel(key, n);
    return r == nullptr ? int16_t(-1) : int16_t(switch_on(r) ? 1 : 0);
}

void flip_channel_record_switch(int16_t key, int16_t n, int16_t by_hand)
{
    AudioChannelRecord* r = find_device_channel(key, n);
    if (r == nullptr)
        return;
    // The switch changes before the channel is told, since its handler takes the new state over,
    // or clears it, during the update message.
    r->deviceFlags = int16_t(r->deviceFlags ^ kChannelMonitoring);
    notify_audio_channel(list_number(r), by_hand);
}

void notify_audio_channel(int16_t number, int16_t by_hand)
{
    AudioChannelRecord* r = first_audio_channel();
    // Takes number - 1 steps, so a number past the end leaves r null. For 0 or less the loop does
    // not run and r is still the first channel, hence the separate test for number < 1.
    for (int16_t n = 1; r != nullptr && n < number; ++n)
        r = r->next;
    if (number < 1 || r == nullptr)
        return;
    // The channel's answer to its update message may take the switch back.
    query_channel(number);
    // Reads the switch again after the query, so a refused flip leaves no by-hand mark even when
    // by_hand is 1.
    r->recordByHand = switch_on(r) && by_hand == 1;
}

int16_t activate_audio_channel(int16_t index, TrackRecord* track) { return arm_channel(index, track); }

void choose_audio_channel(AudioChannelUsage* usage, TrackRecord* track, const ClassicRect& at)
{
    if (usage != nullptr && track != nullptr)
        choose_track_channel(usage, track, at.left, at.top);
}

int16_t channel_switched_by_hand(int16_t key, int16_t n)
{
    const AudioChannelRecord* r = find_device_channel(key, n);
    return r != nullptr && r->recordByHand ? 1 : 0;
}

void clear_channel_by_hand(int16_t key, int16_t n)
{
    if (AudioChannelRecord* r = find_device_channel(key, n))
        r->recordByHand = false;
}

void device_armed_set(int16_t key, uint32_t set[3])
{
    // Cleared first, so an unknown device gives an empty set instead of the caller's old contents.
    set[0] = set[1] = set[2] = 0;
    if (const DeviceRecord* d = find_device(key))
        read_record_mask(*d, false, set);
}

void audio_channel_name(const AudioChannelRecord* channel, char* text, size_t size)
{
    if (size == 0)
        return;
    const bool named = channel != nullptr && channel->name[0] != 0;
    const char* shown = named ? channel->name : audio_text(kNoChannelNameText);
    // The precision stops reading at the end of the name field, so a name that fills it without a
    // closing zero is not read past. snprintf cuts the result to size - 1 characters and ends it
    // with a zero.
    std::snprintf(text, size, "%.*s", named ? int(sizeof channel->name) : int(size), shown != nullptr ? shown : "");
}

int16_t choose_audio_channel_path(AudioChannelRecord* r)
{
    if (r == nullptr)
        return 0;
    // The folder goes to this channel alone, not to the others without a record file.
    static int16_t chosen_slot;
    // The captureless callback cannot hold the slot itself, so it reads it from this static, which
    // each call sets again before the dialog.
    chosen_slot = r->slot;
    return choose_record_folder(r, [](int16_t, int16_t slot) { return int16_t(slot == chosen_slot ? 1 : 0); });
}

int16_t audio_channel_events(const TrackRecord* track, int16_t channel)
{
    int16_t found = 0;
    for (EventNode* n = first_audio_event(); n != nullptr; n = next_audio_event(n)) {
        if (n->part == nullptr || node_channel(n) != channel)
            continue;
        // One of the track's own events settles the answer at once. Another track's only notes 2
        // and the walk goes on, since an own event may come later in the list.
        if (n->part->track_number == track->track_number && n->part->arrangement == track->arrangement)
            return 1;
        found = 2;
    }
    return found;
}

int16_t part_has_audio_events(const TrackRecord* part)
{
    // A part without data is answered before the record walk starts.
    return part->data != nullptr && next_audio_event_record(nullptr, part) != nullptr ? 1 : 0;
}

int16_t move_audio_channel_events(TrackRecord* record, int16_t from, int16_t to, bool* failed)
{
    int16_t moved = 0;
    bool ok = true;
    if (record->part_back != nullptr) {
        ok = move_part(record, from, to, moved);
    } else {
        // The count runs on across the parts. The first part that fails ends the walk, and moves
        // already made in it and in earlier parts are kept.
        for (TrackRecord* p = owner_of(record)->part_next; p != nullptr && ok; p = p->part_next)
            ok = move_part(p, from, to, moved);
    }
    // Runs once after all parts, and after a failure too, because some events may have moved by
    // then.
    apply_audio_event_changes();
    if (failed != nullptr)
        *failed = !ok;
    // A failure before the first move gives 0, the same as nothing to move; only the failed flag
    // tells the two apart.
    return ok ? moved : int16_t(-moved);
}

void send_pool_windows_command(int16_t command)
{
    // As the pool's refresh: kind 10, the command, no entry (-1 in 32 bits), 1.
    const int16_t args[16] = {10, command, -1, -1, 1};
    // The eleven words after the five given are zero.
    broadcast_command(kPoolWindowType, 0, nullptr, args);
}

void report_channel_input_activity()
{
    // The next pointer is read after the handler and the link have run, so neither may free the
    // record they are called for.
    for (AudioChannelRecord* r = first_audio_channel(); r != nullptr; r = r->next) {
        if (r->handler == nullptr || (!switch_on(r) && (r->flags & kChannelRecording) == 0))
            continue;
        // Only channels that monitor or record are asked for a peak, and a peak of 0 is not
        // reported.
        if (r->handler(r, kPeakRequest, nullptr) > 0)
            channel_input_active(r->key, r->number);
    }
}
