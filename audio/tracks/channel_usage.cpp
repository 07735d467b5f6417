/*
 * Works out from the audio tracks and audio events which channels are mono, which form stereo
 * pairs and which carry events, and keeps the tracks in line with the answer. A refresh rebuilds
 * the usage bytes from nothing: tracks make their claims first, events overwrite them, and the
 * result is then pushed back into the tracks' stereo flags and channels, the engine's pairs and
 * the device records. Calls that change a track write the bytes directly and go through the same
 * push back to the tracks. The queries just read the bytes, so they are as current as the last
 * refresh or change.
 */
#include "audio/tracks/channel_usage.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/tracks/audio_events.h"
#include "audio/audio_links.h"
#include "audio/pool/audio_pool.h"
#include "audio/tracks/channel_records.h"
#include "services/memory.h"
#include "shell/commands/menus.h"
#include "shell/start/texts.h"
#include "song/model/arrangements.h"
#include "song/model/event_block.h"
#include "song/model/records.h"

AudioChannelUsage* current_channel_usage = nullptr;

namespace {

constexpr int32_t kTextNoChannel = 39;
// Leaves 0 to 63, more than the usage table has channels, so users of the result must still check
// it against kUsageChannels.
constexpr uint8_t kEventChannelBits = 0x3F;

bool usage_pair_changing = false;

// Index 32 is let through so that callers can ask for c + 1 at channel 31. Anything further out
// reads as 0, which tests as no bit set.
uint8_t usage_entry(const AudioChannelUsage* u, int c) { return c >= 0 && c <= kUsageChannels ? u->entries[c] : 0; }
bool usage_has(const AudioChannelUsage* u, int c, uint8_t bits) { return (usage_entry(u, c) & bits) != 0; }
// "reads 0x04 without 0x10"
bool usage_free_mono(const AudioChannelUsage* u, int c) { return usage_has(u, c, kUsageMono) && !usage_has(u, c, kUsageEvents); }

bool track_is_stereo(const TrackRecord* t) { return (t->flags75 & kTrackStereo) != 0; }
bool track_has_channel(const TrackRecord* t) { return t->channel != kNoChannel; }

// The next pointer is read after f returns, so f may change a track but must not take it out of
// the list.
template <class F>
void for_each_usage_track(int16_t arrangement, F f)
{
    TrackRecord* head = head_of_arrangement(arrangement);
    for (TrackRecord* t = head != nullptr ? head->next : nullptr; t != nullptr && is_track_record(t); t = t->next)
        if (t->track_class == kTrackClassAudio) f(t);
}

// The stereo flag and channel of the track copied to all its parts.
void copy_channel_to_parts(TrackRecord* t)
{
    for (TrackRecord* p = t->part_next; p != nullptr && is_part_record(p); p = p->part_next) {
        p->channel = t->channel;
        // Replaces the stereo bit alone, as the part's event marks live in the same byte.
        p->flags75 = uint8_t((p->flags75 & ~kTrackStereo) | (t->flags75 & kTrackStereo));
    }
}

void set_track_stereo_flag(TrackRecord* t, bool stereo)
{
    t->flags75 = uint8_t(stereo ? t->flags75 | kTrackStereo : t->flags75 & ~kTrackStereo);
    copy_channel_to_parts(t);
}

// An audio event node's channel: its part's, or its own when the part has none.
int usage_node_channel(const EventNode* n)
{
    if (n->part != nullptr && n->part->channel != kNoChannel) return n->part->channel;
    return n->data1 & kEventChannelBits;
}
bool usage_node_stereo(const EventNode* n) { return (n->value & 1) != 0; }

// The event marks (mono, stereo) of the unmasked audio event nodes, by track number and by part,
// taken in one pass over the list.
struct EventMarks {
    std::unordered_map<int16_t, uint8_t> tracks;
    // Kept beside the track marks because a part without a channel is marked from its own events,
    // not from those of the whole track.
    std::unordered_map<const TrackRecord*, uint8_t> parts;
};
EventMarks usage_event_marks()
{
    EventMarks marks;
    for (EventNode* n = first_audio_event(); n != nullptr; n = next_audio_event(n)) {
        if (n->part == nullptr) continue;
        const uint8_t m = usage_node_stereo(n) ? kTrackStereoEvents : kTrackMonoEvents;
        // A new map entry starts at 0, and the bits add up: a track with both mono and stereo
        // events ends with 0x0C.
        marks.tracks[n->part->track_number] |= m;
        marks.parts[n->part] |= m;
    }
    return marks;
}
uint8_t marks_of(const auto& map, const auto& key)
{
    const auto it = map.find(key);
    return it != map.end() ? it->second : 0;
}

void send_usage_pairs(const AudioChannelUsage* u)
{
    for (int c = 0; c < kUsageChannels; c += 2) audio_links.set_channel_stereo(c, usage_has(u, c, kUsagePairFirst));
}

// Applies the usage to the tracks: the stereo flags and channels follow the pairs; true when
// the mixer must be brought in line.
bool apply_usage_to_tracks(AudioChannelUsage* u)
{
    bool changed = false;
    const EventMarks marks = usage_event_marks();
    for_each_usage_track(u->arrangement, [&](TrackRecord* t) {
        const int c = t->channel;
        if (track_has_channel(t)) {
            // A stereo flag holds only on the even first channel of a pair in use; elsewhere the
            // track falls back to mono and the pair's pan is taken back.
            if (track_is_stereo(t) && (!usage_has(u, c, kUsagePairFirst) || (c & 1) != 0)) {
                set_track_stereo_flag(t, false);
                audio_links.set_stereo_pair_pan(c, 0);
                changed = true;
            } else if (!track_is_stereo(t) && usage_has(u, c, kUsagePairFirst)) {
                set_track_stereo_flag(t, true);
                audio_links.set_stereo_pair_pan(c, 1);
                changed = true;
            } else if (!track_is_stereo(t) && usage_has(u, c, kUsagePairSecond)) {
                // A mono track cannot sit on the second half of a pair: with a pair on 2 and 3, a
                // mono track on 3 loses its channel. The record input is switched off while the
                // track still holds the old number.
                if (u->arrangement == current_arrangement) audio_links.switch_off_record_input(t);
                audio_links.set_stereo_pair_pan(c, 0);
                t->channel = kNoChannel;
                copy_channel_to_parts(t);
                changed = true;
            }
        } else if (track_is_stereo(t)) {
            set_track_stereo_flag(t, false);
            changed = true;
        }
        t->flags75 &= uint8_t(~(kTrackMonoEvents | kTrackStereoEvents));
        t->flags75 |= marks_of(marks.tracks, t->track_number);
        // Starts as the track's marks and is carried along the parts; a part without a channel
        // replaces it with the marks of its own events.
        uint8_t last = t->flags75 & (kTrackMonoEvents | kTrackStereoEvents);
        for (TrackRecord* p = t->part_next; p != nullptr && is_part_record(p); p = p->part_next) {
            if (p->channel == kNoChannel) last = marks_of(marks.parts, p);
            p->flags75 |= last;
        }
    });
    // The engine gets the pairs on each call, whether or not a track changed; the return value
    // concerns the mixer alone.
    send_usage_pairs(u);
    return changed;
}

void set_record_pair_mark(int16_t key, int16_t channel, bool stereo)
{
    for (AudioChannelRecord* r = first_audio_channel(); r != nullptr; r = r->next) {
        if (r->key != key || r->number != channel) continue;
        r->flags = uint16_t(stereo ? r->flags | kChannelStereoStart : r->flags & ~kChannelStereoStart);
    }
}

// The usage table has an entry for each of the 32 channels, device or not, so searches and counts
// use this to pass over channels without a record.
bool usage_has_record(int c) { return find_device_channel(-1, int16_t(c)) != nullptr; }

// An entry of 0 means a table not yet filled or a channel outside it, and is not held against the
// channel.
bool usage_mono_list(const AudioChannelUsage* u, int c) { return usage_has(u, c, kUsageMono) || usage_entry(u, c) == 0; }
// Either a pair that exists already, or an even channel that could start one because both halves
// are mono and free of events. With entries 0x04 and 0x04 on 4 and 5, channel 4 qualifies; with
// 0x14 on 5 it does not.
bool usage_stereo_list(const AudioChannelUsage* u, int c)
{
    return usage_has(u, c, kUsagePairFirst) || ((c & 1) == 0 && usage_free_mono(u, c) && usage_free_mono(u, c + 1));
}
bool usage_open_list(const AudioChannelUsage* u, const TrackRecord* t, int c)
{
    if (track_is_stereo(t) && track_has_channel(t)) {
        // Mono events on either half would be disturbed by turning the two channels into a pair,
        // so such a half rules the pair out.
        const auto busy = [&](int k) { return usage_has(u, k, kUsageMono) && usage_has(u, k, kUsageEvents); };
        return (c & 1) == 0 && !usage_has(u, c, kUsagePairSecond) && !busy(c) && !busy(c + 1);
    }
    return !usage_has(u, c, kUsagePairSecond);
}

}  // namespace

AudioChannelUsage* new_channel_usage(int16_t arrangement)
{
    free_channel_usage();
    auto* u = static_cast<AudioChannelUsage*>(Malloc(sizeof(AudioChannelUsage)));
    // The old object is gone by now, so after a failed allocation current_channel_usage is null
    // and the queries answer as without usage.
    if (u == nullptr) return nullptr;
    std::memset(u, 0, sizeof *u);
    u->arrangement = arrangement;
    current_channel_usage = u;
    usage_pair_changing = true;
    refresh_channel_usage(u);
    // The refresh leaves early when the arrangement has no head, and syncs the mixer only when a
    // track changed. These calls cover both cases; in the first, the zeroed table reports no pairs
    // at all.
    send_usage_pairs(u);
    audio_links.sync_mixer_stereo_channels();
    usage_pair_changing = false;
    return u;
}

void free_channel_usage()
{
    if (current_channel_usage != nullptr) Mfree(current_channel_usage);
    current_channel_usage = nullptr;
}

int16_t refresh_audio_channel_usage()
{
    if (current_arrangement < 0) return 0;
    if (current_channel_usage == nullptr || current_channel_usage->arrangement != current_arrangement) {
        new_channel_usage(current_arrangement);
        return 1;
    }
    refresh_channel_usage(current_channel_usage);
    return 1;
}

void refresh_channel_usage(AudioChannelUsage* u)
{
    if (u == nullptr || head_of_arrangement(u->arrangement) == nullptr) return;
    // Drops the event bits of the last refresh too, so a channel whose events were deleted becomes
    // free again.
    for (int c = 0; c < kUsageChannels; ++c) u->entries[c] = kUsageMono;
    for_each_usage_track(u->arrangement, [&](TrackRecord* t) {
        const int c = t->channel;
        if (!track_has_channel(t) || c < 0 || c >= kUsageChannels) return;
        if (track_is_stereo(t)) {
            // A stereo track on channel 2 gives 0x01 on 2 and 0x02 on 3.
            u->entries[c] = uint8_t((u->entries[c] & ~kUsageMono) | kUsagePairFirst);
            if (c + 1 < kUsageChannels) u->entries[c + 1] = uint8_t((u->entries[c + 1] & ~kUsageMono) | kUsagePairSecond);
        } else {
            u->entries[c] |= kUsageMono;
        }
    });
    // Events come after the tracks and assign the entry whole instead of adding bits, so they
    // overrule a track's claim, and the last event on a channel decides between pair and mono.
    for (EventNode* n = first_audio_event(); n != nullptr; n = next_audio_event(n)) {
        const int c = usage_node_channel(n);
        if (c < 0 || c >= kUsageChannels) continue;
        if (usage_node_stereo(n)) {
            u->entries[c] = kUsageEvents | kUsagePairFirst;
            if (c + 1 < kUsageChannels) u->entries[c + 1] = uint8_t((u->entries[c + 1] & ~kUsageMono) | kUsagePairSecond);
        } else {
            u->entries[c] = kUsageEvents | kUsageMono;
        }
    }
    // Has to follow the event pass, because the tracks are fitted to the final entries.
    if (apply_usage_to_tracks(u)) audio_links.sync_mixer_stereo_channels();
    for (int c = 0; c < kUsageChannels; ++c) {
        AudioChannelRecord* r = find_device_channel(-1, int16_t(c));
        if (r == nullptr) continue;
        r->flags = uint16_t(usage_has(u, c, kUsagePairFirst) ? r->flags | kChannelStereoStart : r->flags & ~kChannelStereoStart);
    }
}

void track_channel_text(const AudioChannelUsage* u, const TrackRecord* t, char* text, bool short_form)
{
    // Set first so that a null usage object yields an empty text. The caller's buffer needs room
    // for 32 characters, the limit given to snprintf.
    text[0] = 0;
    if (u == nullptr) return;
    if (!track_has_channel(t)) {
        std::snprintf(text, 32, "%s", common_text(kTextNoChannel));
        return;
    }
    const int n = t->channel + 1;
    if (!track_is_stereo(t)) std::snprintf(text, 32, "%d", n);
    else if (short_form) std::snprintf(text, 32, "%d*", n);
    else std::snprintf(text, 32, "%d+%d", n, n + 1);
}

bool channel_offered(const AudioChannelUsage* u, const TrackRecord* t, int16_t c)
{
    const uint8_t marks = t->flags75 & (kTrackMonoEvents | kTrackStereoEvents);
    if (!track_has_channel(t)) {
        // Mono and stereo events together fit no single channel, so such a track is left with the
        // no-channel line of the popup.
        if (marks == (kTrackMonoEvents | kTrackStereoEvents)) return false;
        if (marks == kTrackMonoEvents) return usage_mono_list(u, c);
        if (marks == kTrackStereoEvents) return usage_stereo_list(u, c);
        return usage_open_list(u, t, c);
    }
    // Without events the track may still change between mono and stereo; with events it stays with
    // its present mode.
    if (marks == 0) return usage_open_list(u, t, c);
    return track_is_stereo(t) ? usage_stereo_list(u, c) : usage_mono_list(u, c);
}

void choose_track_channel(AudioChannelUsage* u, TrackRecord* t, int16_t x, int16_t y)
{
    if (u == nullptr) return;
    std::vector<std::string> texts{common_text(kTextNoChannel)};
    // Runs parallel to texts: the same index gives a menu line and its channel, with no channel at
    // index 0.
    std::vector<int16_t> channels{kNoChannel};
    const int16_t count = count_device_channels(t->device);
    for (int16_t n = 1; n <= count && n <= kUsageChannels; ++n) {
        const int16_t c = int16_t(n - 1);
        if (!channel_offered(u, t, c)) continue;
        std::string item = std::to_string(n);
        // Shown as "3+4" when the pair exists, or when a stereo track would form it from two
        // channels that are plain mono without events.
        if (usage_has(u, c, kUsagePairFirst) || (track_is_stereo(t) && track_has_channel(t) && usage_entry(u, c) == kUsageMono && usage_entry(u, c + 1) == kUsageMono))
            item += "+" + std::to_string(n + 1);
        texts.push_back(item);
        channels.push_back(c);
    }
    // The pointers are taken once texts is complete, since a later push_back could move the
    // strings and leave them dangling.
    std::vector<const char*> entries;
    for (const std::string& s : texts) entries.push_back(s.c_str());
    const int16_t chosen = popup_menu(entries.data(), int16_t(entries.size()), x, y);
    // The menu counts from 1: a choice of 1 is channels[0], no channel, and 0 or less leaves the
    // track as it was.
    if (chosen <= 0 || chosen > int16_t(channels.size())) return;
    const int16_t c = channels[size_t(chosen - 1)];
    t->channel = int8_t(c);
    copy_channel_to_parts(t);
    bool stereo_set = false;
    if (c != kNoChannel) {
        // The entries still describe the state before the choice. A stereo track moving to a mono
        // channel stays stereo only if the next channel is usable as mono as well.
        if (usage_has(u, c, kUsageMono) && track_is_stereo(t)) {
            set_track_stereo(u, t, c, usage_has(u, c + 1, kUsageMono));
            stereo_set = true;
        } else if (usage_has(u, c, kUsagePairFirst) && !track_is_stereo(t)) {
            set_track_stereo(u, t, c, true);
            stereo_set = true;
        }
        // The pan is left alone when another track shares the channel or its entry shows events.
        if (channel_is_unshared(u->arrangement, c, t) != 0 && !usage_has(u, c, kUsageEvents))
            audio_links.set_stereo_pair_pan(c, track_is_stereo(t) ? 1 : 0);
    }
    refresh_channel_usage(u);
    if (stereo_set) audio_links.sync_mixer_stereo_channels();
}

void set_track_stereo(AudioChannelUsage* u, TrackRecord* t, int16_t c, bool stereo)
{
    if (u == nullptr || !track_has_channel(t) || c < 0 || c >= kUsageChannels) return;
    set_track_stereo_flag(t, stereo);
    // Written whole, so the events bit is gone from the entry until the next
    // refresh_channel_usage.
    u->entries[c] = stereo ? kUsagePairFirst : kUsageMono;
    if (stereo) u->entries[c + 1] = kUsagePairSecond;
    else if (usage_has(u, c + 1, kUsagePairSecond)) u->entries[c + 1] = kUsageMono;
    set_record_pair_mark(t->device, c, stereo);
    // Brings other tracks on these channels along: a mono track on the new pair's second half, for
    // one, loses its channel here.
    if (apply_usage_to_tracks(u)) audio_links.sync_mixer_stereo_channels();
}

int16_t can_use_stereo_pair(const AudioChannelUsage* u, const TrackRecord* t)
{
    if (u == nullptr || !track_has_channel(t)) return 0;
    const int c = t->channel;
    if ((c & 1) != 0 || usage_has(u, c, kUsageEvents)) return 0;
    // Events on the second half stop a mono track from becoming stereo, but not a track that is
    // stereo already.
    return track_is_stereo(t) || !usage_has(u, c + 1, kUsageEvents) ? 1 : 0;
}

int16_t can_take_channel(const AudioChannelUsage* u, const TrackRecord* t, int16_t c)
{
    if (u == nullptr || track_has_channel(t)) return 0;
    return (c & 1) != 0 && usage_has(u, c, kUsagePairSecond) ? 0 : 1;
}

int16_t channel_allows(const AudioChannelUsage* u, const TrackRecord* t, int16_t channel, bool stereo)
{
    if (u == nullptr) return 0;
    // The track's own channel takes precedence; the argument counts for a null track or one
    // without a channel.
    const int c = t != nullptr && track_has_channel(t) ? t->channel : channel;
    return usage_has(u, c, stereo ? kUsagePairFirst : kUsageMono) ? 1 : 0;
}

int16_t is_stereo_channel(const AudioChannelUsage* u, int16_t c)
{
    return u != nullptr && c != -1 && usage_has(u, c, kUsagePairFirst) ? 1 : 0;
}

int16_t find_channel_for(const AudioChannelUsage* u, const TrackRecord* t, bool stereo)
{
    if (u == nullptr) return -1;
    const uint8_t want = stereo ? kUsagePairFirst : kUsageMono;
    int16_t found = -1;
    for (int16_t c = 0; c < kUsageChannels; ++c) {
        if (!usage_has_record(c) || !usage_has(u, c, want)) continue;
        // The channel the track has now wins over a lower one: with 0, 2 and 5 fitting and the
        // track on 5, the answer is 5.
        if (t != nullptr && t->channel == c) {
            found = c;
            break;
        }
        if (found < 0) found = c;
    }
    return found;
}

int16_t assign_free_channel(AudioChannelUsage* u, TrackRecord* t, bool stereo)
{
    if (u == nullptr) return -1;
    const uint8_t want = stereo ? kUsagePairFirst : kUsageMono;
    const auto give = [&](int16_t c) {
        t->channel = int8_t(c);
        copy_channel_to_parts(t);
        return c;
    };
    // Tries the mildest choice first: a fitting channel without events, then a fitting one that
    // has them, and last a conversion between pair and mono.
    for (int16_t c = 0; c < kUsageChannels; ++c)
        if (usage_has_record(c) && usage_has(u, c, want) && !usage_has(u, c, kUsageEvents)) return give(c);
    for (int16_t c = 0; c < kUsageChannels; ++c)
        if (usage_has_record(c) && usage_has(u, c, want)) return give(c);
    int16_t made = -1;
    if (stereo) {
        for (int16_t c = 0; c + 1 < kUsageChannels && made < 0; c += 2)
            if (usage_has_record(c) && usage_free_mono(u, c) && usage_free_mono(u, c + 1) && !usage_has(u, c, kUsagePairSecond)) made = c;
    } else {
        // Reached when no channel with a record is mono, so an event-free pair is broken up and
        // its first channel given away.
        for (int16_t c = 0; c < kUsageChannels && made < 0; ++c)
            if (usage_has_record(c) && usage_has(u, c, kUsagePairFirst) && !usage_has(u, c, kUsageEvents)) made = c;
    }
    if (made < 0) return -1;
    audio_links.set_channel_stereo(made & ~1, stereo);
    // Must come before set_track_stereo, which does nothing for a track without a channel.
    give(made);
    set_track_stereo(u, t, made, stereo);
    audio_links.set_stereo_pair_pan(made, stereo ? 1 : 0);
    audio_links.sync_mixer_stereo_channels();
    return made;
}

void count_free_channels(const AudioChannelUsage* u, int16_t* pairs, int16_t* mono)
{
    *pairs = *mono = 0;
    if (u == nullptr) return;
    for (int16_t c = 0; c < kUsageChannels; ++c) {
        if (!usage_has_record(c)) continue;
        if (usage_has(u, c, kUsagePairFirst)) {
            ++*pairs;
            // Steps over the second half, so that entries 0x01, 0x02, 0x04 count as one pair and
            // one mono channel.
            ++c;
        } else if (usage_has(u, c, kUsageMono)) {
            ++*mono;
        }
    }
}

int16_t check_track_channel(AudioChannelUsage* u, TrackRecord* part, int16_t arrangement, int16_t n)
{
    TrackRecord* track = get_track(n, arrangement);
    if (track != nullptr) {
        if (track->track_class != kTrackClassAudio) return 0;
        if (!track_has_channel(track)) return 1;
        return channel_allows(u, track, track->channel, track_is_stereo(part));
    }
    // This check has an effect: the part leaves with the channel it was given. A part without a
    // channel asks for mono, whatever its stereo flag.
    return assign_free_channel(u, part, track_has_channel(part) && track_is_stereo(part)) >= 0 ? 1 : 0;
}

int16_t check_part_channels(const AudioChannelUsage* u, const TrackRecord* part)
{
    if (track_has_channel(part)) return 1;
    bool used[128] = {};
    bool stereo[128] = {};
    for (PackedEvent* e = next_audio_event_record(nullptr, part); e != nullptr; e = next_audio_event_record(e, part)) {
        const int c = e->data1 & 0x7F;
        used[c] = true;
        const PackedEvent* cont = audio_continuation(e, part);
        if (cont != nullptr && (cont->data1 & 1) != 0) stereo[c] = true;
    }
    for (int16_t c = 0; c < 128; ++c)
        if (used[c] && channel_allows(u, nullptr, c, stereo[c]) == 0) return 0;
    return 1;
}

// Looks at track channels alone, not at events that carry their own. The given track does not
// count against itself; with null, each track on the channel does.
int16_t channel_is_unshared(int16_t arrangement, int16_t channel, const TrackRecord* track)
{
    bool shared = false;
    for_each_usage_track(arrangement, [&](TrackRecord* t) { shared = shared || (t != track && t->channel == channel); });
    return shared ? 0 : 1;
}
