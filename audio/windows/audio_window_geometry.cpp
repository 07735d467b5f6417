/*
 * Turns the tracks, channels and positions of an audio event window into pixel rectangles, and
 * gives access to the segment at the head of a window's user record. Row heights are counted in
 * channels: rows_of gives a track's share, track_row_offset adds up the shares before it, and
 * channel_row ranks a channel among those in use. event_rect joins the horizontal span from the
 * window's scale with the vertical span from event_vertical_range. Whether a channel is stereo is
 * looked up in the shared current_channel_usage, so the results change with it.
 */
#include "audio/windows/audio_window_geometry.h"

#include <algorithm>
#include <set>

#include "audio/pool/audio_pool.h"
#include "audio/tracks/channel_records.h"
#include "audio/tracks/channel_usage.h"
#include "audio/windows/waveform_drawing.h"
#include "shell/windows/child_windows.h"
#include "song/model/records.h"

void (*mark_audio_editor_slots)(int16_t key) = [](int16_t) {};

namespace {

bool channel_less(const TrackRecord* track) { return track->channel == kNoChannel; }

bool stereo_channel(int16_t channel)
{
    return current_channel_usage != nullptr && is_stereo_channel(current_channel_usage, channel) != 0;
}

// The channel rows a track takes: all of its device's for a track without channel, two for a
// stereo pair, else one.
int16_t rows_of(const TrackRecord* track)
{
    if (channel_less(track)) return count_device_channels(track->device);
    return stereo_channel(track->channel) ? 2 : 1;
}

int16_t event_channel(const EventNode* event) { return static_cast<int16_t>(event->data1 & 0x3F); }
// Bit 0 of the value is the stereo flag, so the channel sits in the five bits above it: a value of
// 7 means channel 3, stereo.
int16_t event_word_channel(const EventNode* event) { return static_cast<int16_t>((event->value & 0x3F) >> 1); }
bool stereo_event(const EventNode* event) { return (event->value & 1) != 0; }

} // namespace

void set_window_segment(ChildWindow* window, AudioSegment* segment)
{
    if (window != nullptr && window->user != nullptr) static_cast<AudioWindowHead*>(window->user)->segment = segment;
}

void clear_window_segment(ChildWindow* window) { set_window_segment(window, nullptr); }

AudioSegment* get_window_segment(ChildWindow* window)
{
    return window != nullptr && window->user != nullptr ? static_cast<AudioWindowHead*>(window->user)->segment : nullptr;
}

void mark_audio_windows_dirty(int16_t key)
{
    for (ChildWindow* w = document_windows; w != nullptr; w = w->next) {
        // The type is a bit mask, and a window whose user record is not set yet has no flag to
        // mark.
        if ((w->type & kAudioEventWindowType) == 0 || w->user == nullptr) continue;
        auto* record = static_cast<AudioEventWindowRecord*>(w->user);
        if (record->device_key == key) record->update = 1;
    }
    mark_audio_editor_slots(key);
}

int16_t track_row_offset(const AudioEventWindowRecord* window, const TrackRecord* track)
{
    int16_t rows = 0;
    // The sum stops in front of the track; for a track that is not in the window it covers all
    // rows.
    for (int16_t i = 0; i < window->track_count && window->tracks[i] != track; ++i)
        rows = static_cast<int16_t>(rows + rows_of(window->tracks[i]));
    return rows;
}

int16_t channel_row(const AudioEventWindowRecord* window, const TrackRecord* track)
{
    // With a channel-less first track the rows stand for the device's channels themselves, so the
    // channel number is already the row.
    if (window->track_count == 0 || channel_less(window->tracks[0])) return track->channel;
    // The set merges channels shared by several tracks and sorts them. With a stereo track on 2
    // and a mono track on 5 it holds 2, 3 and 5, so channel 5 lands in row 2.
    std::set<int16_t> channels;
    for (int16_t i = 0; i < window->track_count; ++i) {
        const TrackRecord* t = window->tracks[i];
        if (channel_less(t)) continue;
        channels.insert(t->channel);
        if (stereo_channel(t->channel)) channels.insert(static_cast<int16_t>(t->channel + 1));
    }
    return static_cast<int16_t>(std::count_if(channels.begin(), channels.end(), [&](int16_t c) { return c < track->channel; }));
}

int16_t first_track_rows(const AudioEventWindowRecord* window)
{
    if (window->track_count == 0) return 0;
    const TrackRecord* first = window->tracks[0];
    return static_cast<int16_t>(track_row_offset(window, first) + rows_of(first));
}

void event_list_rect(const AudioEventWindowRecord* window, const TrackRecord* track, ClassicRect* rect)
{
    *rect = window->list_rect;
    const bool mode = (window->flags & kEventWindowChannelMode) != 0;
    const int32_t h = window->row_height;
    // A negative count leaves the full list height; this also happens when first_row lies beyond
    // the last row.
    int32_t rows = -1;
    if (window->rows_per_track != 0) {
        rows = (mode ? window->row_count : first_track_rows(window)) - window->first_row;
    } else if (mode && track != nullptr) {
        rows = channel_less(track) ? count_device_channels(track->device) - window->first_row
                                   : (stereo_channel(track->channel) ? 2 : 1);
    }
    // The list can shrink but not grow: with top 40, row height 16 and 5 rows the bottom is at
    // most 120.
    if (rows >= 0) rect->bottom = static_cast<int16_t>(std::min<int32_t>(rect->bottom, rect->top + rows * h));
}

int16_t event_vertical_range(const AudioEventWindowRecord* window, const TrackRecord* track, EventNode* event,
                             ClassicRect* rect)
{
    const bool mode = (window->flags & kEventWindowChannelMode) != 0;
    const int32_t h = window->row_height;
    const int32_t r0 = window->first_row;
    int32_t offset = 0;
    if (window->rows_per_track != 0) {
        if (mode) {
            offset = ((channel_less(track) ? event_channel(event) : channel_row(window, track)) - r0) * h;
        } else {
            const int16_t track_rows = track_row_offset(window, track);
            // Returning here leaves the top and bottom of the rectangle as the caller passed them.
            if (track_rows > kTrackOffsetLimit) return 0;
            offset = (track_rows + (channel_less(track) ? event_channel(event) : 0) - r0) * h;
        }
    } else if (channel_less(track)) {
        offset = (event_channel(event) - r0) * h;
    } else if (!mode) {
        // In channel mode a track with a channel keeps offset 0, because the list then shows that
        // track's one or two rows alone.
        offset = (event_word_channel(event) - r0) * h;
    }
    // One pixel at the row's top stays free. With list top 40, offset 32 and height 16, a mono
    // event spans 73 to 88 and a stereo one 73 to 104.
    const int32_t top = window->list_rect.top + offset + 1;
    rect->top = static_cast<int16_t>(top);
    rect->bottom = static_cast<int16_t>(top + (stereo_event(event) ? 2 * h : h) - 1);
    return 1;
}

int16_t event_rect(const AudioEventWindowRecord* window, const TrackRecord* track, EventNode* event, ClassicRect* rect)
{
    rect->left = window_position_to_x(window, event->position);
    rect->right = window_position_to_x(window, event->position + audio_event_length(event));
    event_vertical_range(window, track, event, rect);
    return 1;
}

int32_t window_x_to_position(const AudioEventWindowRecord* window, int16_t x)
{
    return window->scale != nullptr ? window->scale->x_to_position(x) : 0;
}

int16_t window_position_to_x(const AudioEventWindowRecord* window, int32_t position)
{
    const int32_t x = window->scale != nullptr ? window->scale->position_to_x(position) : 0;
    // Clamping comes before the narrowing to 16 bits; a far position would otherwise wrap round to
    // the other side of the window.
    return static_cast<int16_t>(std::clamp(x, -32000, 32767));
}
