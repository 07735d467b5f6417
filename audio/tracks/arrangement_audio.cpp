/*
 * Turns pool segments into audio parts on tracks, and plays, rechannels and deletes the events of
 * such parts. A drop finds or makes a track, checks its class, channel and device, puts nodes
 * marked as new into the audio event list, and has build_audio_part gather the marked run into a
 * packed stream. Deleting takes the nodes out of the list again and flags their files, and
 * purge_deleted_audio_files later settles which of these go. The paths share the audio event list,
 * audio_list_changed and the hooks in arrangement_audio_links.
 */
#include "audio/tracks/arrangement_audio.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "audio/audio_data_layer.h"
#include "audio/tracks/audio_events.h"
#include "audio/pool/audio_file_messages.h"
#include "audio/audio_links.h"
#include "audio/pool/audio_messages.h"
#include "audio/pool/audio_pool.h"
#include "audio/pool/audio_records.h"
#include "audio/tracks/channel_usage.h"
#include "audio/tracks/play_lists.h"
#include "audio/system/tick_conversion.h"
#include "audio/system/time_converter.h"
#include "audio/windows/waveform_drawing.h"
#include "shell/devices/device_registry.h"
#include "shell/drawing/drawing_context.h"
#include "song/model/arrangement_link.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slots.h"
#include "song/model/event_block.h"
#include "song/model/event_list.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"
#include "song/model/records.h"
#include "song/model/rt_lock.h"
#include "song/time/bar_position.h"
#include "song/time/time_lock.h"

ArrangementAudioLinks arrangement_audio_links;

void reset_arrangement_audio_links() { arrangement_audio_links = ArrangementAudioLinks{}; }

namespace {

// Answer of get_event_file for an event without a file. It is recognised by its address, so a copy
// of it no longer counts as empty.
AudioFileRecord empty_file_record{};
constexpr int32_t kTicksPerFourQuarters = 1536;
constexpr int32_t kShortestAudioPart = 384;
// Set in flags2 as a wish only: purge_deleted_audio_files takes it off again when the file still
// has uses.
constexpr uint8_t kDeleteWithPart = kFileDeleteOnLeave;
// A record with this bit is passed over by delete_audio_part, which then answers 0.
constexpr uint8_t kNotDeleted = 0x80;               // TrackRecord::flags

// Hooks that are compared with null before use have a fallback here. The others, such as
// part_lock_test, is_track_owner and take_stereo_partner, are called directly and must be set
// before these paths run.
ArrangementAudioLinks& drop_links() { return arrangement_audio_links; }

EventNode* audio_list_head() { return get_edit_list(AudioEventList); }
EventNode* audio_list_tail() { return get_list_tail(AudioEventList); }

// Reads the next node before calling f, so f may drop the node it is given, but not the one after
// it.
template <class F>
void for_each_audio_node(F f)
{
    EventNode* tail = audio_list_tail();
    for (EventNode* n = audio_list_head()->next; n != nullptr && n != tail;) {
        EventNode* next = n->next;
        f(n);
        n = next;
    }
}

// Climbs back over the parts that precede this one until a record that is not a part, the track.
// Null when the chain ends first.
TrackRecord* owning_track(TrackRecord* part)
{
    TrackRecord* t = part->part_back;
    while (t != nullptr && is_part_record(t)) t = t->part_back;
    return t;
}

bool is_stereo_file(const AudioFileRecord* file) { return file != nullptr && (file->flags2 & kFileStereo) != 0; }

void warn_drop(int16_t text) { arrangement_link.show_warning(audio_links.audio_text(text)); }

TrackRecord* drop_target_track(int16_t row, int16_t slot)
{
    // The hook, when set, decides alone. Without it a negative row gives null, which makes
    // drop_segment_at create a track.
    if (drop_links().get_visible_track != nullptr) return drop_links().get_visible_track(row, slot);
    return row >= 0 ? get_track(row, slot) : nullptr;
}

// Clears the node but carries its two links over the reset, so a list it already hangs in stays
// whole.
void init_audio_event_node(EventNode* node)
{
    EventNode* next = node->next;
    EventNode* prev = node->prev;
    *node = EventNode{};
    node->next = next;
    node->prev = prev;
    node->flags = kNodeHasLength;
    node->status = kAudioStatus;
}

// A new node marked new, placed at the position on the channel (the channel word's stereo
// bit kept), in the list before the first node after the position.
EventNode* place_new_audio_node(int32_t position, int16_t channel, int16_t id)
{
    EventNode* n = new_audio_list_node();
    if (n == nullptr) return nullptr;
    init_audio_event_node(n);
    n->flags |= kNodeNewAudioEvent;
    n->position = position;
    n->data1 = static_cast<uint8_t>(channel & 0x3F);
    // The channel sits one bit up, leaving bit 0 for stereo: channel 5 gives data1 5 and value 10,
    // or 11 with the stereo bit. set_event_segment below sets that bit from the file.
    n->value = static_cast<int16_t>(((channel * 2) & 0x3F) | (n->value & 1));
    insert_audio_list_node(n);
    set_event_segment(n, id);
    return n;
}


void purge_when_flagged(int16_t flagged)
{
    if (flagged > 0) purge_deleted_audio_files();
}

// Answers 1 even for a file already flagged, so the totals built from it count events, not files.
int16_t flag_file_for_deletion(AudioFileRecord* file)
{
    if (file == nullptr) return 0;
    file->flags2 |= kDeleteWithPart;
    return 1;
}

// Deletes a part and adds to flagged for each event whose file was flagged. Answers 0 when
// deleted; a locked part is left untouched and gives -1 or 1 by the sign of the lock. The list
// nodes must go before delete_part, since they point to the part.
int16_t delete_one_audio_part(TrackRecord* part, int16_t* flagged)
{
    const int16_t lock = drop_links().part_lock_test(part);
    if (lock != 0) return lock < 0 ? -1 : 1;
    for_each_audio_node([&](EventNode* n) {
        if (n->part != part) return;
        *flagged = static_cast<int16_t>(*flagged + flag_file_for_deletion(get_event_segment(n)->file));
        drop_audio_list_node(n);
        audio_list_changed = 1;
    });
    // Such a part has events that the list does not hold, so its packed records are read as well.
    // This has to happen while the part's data still exists.
    if ((part->flags & kPartEventsOutsideList) != 0)
        for (PackedEvent* r = next_audio_event_record(nullptr, part); r != nullptr; r = next_audio_event_record(r, part)) {
            AudioSegment* s = find_event_segment(r, part);
            if (s != nullptr) *flagged = static_cast<int16_t>(*flagged + flag_file_for_deletion(s->file));
        }
    delete_part(part, part->arrangement);
    return 0;
}

// The engine channel an event plays on, through the device's channel map.
int16_t engine_channel_of(const EventNode* node, const DeviceRecord* device)
{
    if (device == nullptr) return 0;
    const int8_t part_channel = node->part != nullptr ? node->part->channel : kNoChannel;
    // A channel set on the part overrides the one stored in the event.
    const int index = part_channel != kNoChannel ? part_channel : (node->data1 & 0x3F);
    return device->mapB[index & 0x7F];
}

} // namespace

// Length of the bar at a position, in ticks: 4/4 gives 1536, while 3/4 and 6/8 both give 1152. A
// numerator or denominator of 0 or less counts as 4, and the numerator is handed out only when
// asked for.
int32_t bar_ticks_at(int16_t arrangement, int32_t position, int16_t* numerator)
{
    int16_t n = 4, d = 4, bar = 0;
    position_to_bar(arrangement, position, &n, &d, &bar);
    if (n <= 0) n = 4;
    if (d <= 0) d = 4;
    if (numerator != nullptr) *numerator = n;
    return n * kTicksPerFourQuarters / d;
}

// ---- Event accessors

int16_t event_node_segment_id(const EventNode* node) { return static_cast<int16_t>(node->data2 * 256 + node->data3); }

// Does not answer null: an event without a usable file gets the shared empty record, cleared anew
// each time. Test the answer with is_empty_file, and keep nothing in that record.
AudioFileRecord* get_event_file(const EventNode* node)
{
    AudioSegment* s = get_event_segment(node);
    if (!is_empty_segment(s) && s->file != nullptr) return s->file;
    empty_file_record = AudioFileRecord{};
    return &empty_file_record;
}

bool is_empty_file(const AudioFileRecord* file) { return file == &empty_file_record; }

// Splits the id into seven high and eight low bits: 300 is stored as 1 and 44, which
// event_node_segment_id joins again as 1 x 256 + 44. Bit 0 of value follows the file's stereo flag
// and is cleared for an unknown id; the other bits stay.
EventNode* set_event_segment(EventNode* node, int16_t id)
{
    node->data2 = static_cast<uint8_t>((id >> 8) & 0x7F);
    node->data3 = static_cast<uint8_t>(id);
    const AudioSegment* s = find_audio_segment(id);
    const bool stereo = s != nullptr && is_stereo_file(s->file);
    node->value = static_cast<int16_t>((node->value & ~1) | (stereo ? 1 : 0));
    return node;
}

int32_t event_segment_start(const EventNode* node) { return get_event_segment(node)->start; }

int32_t event_segment_frames(const EventNode* node)
{
    const AudioSegment* s = get_event_segment(node);
    return s->end - s->start;
}

// Moves the value held in the node's length to the segment as its time offset. The length is 0
// afterwards even when the segment is empty and nothing was stored.
AudioSegment* store_event_offset(EventNode* node)
{
    AudioSegment* s = get_event_segment(node);
    if (!is_empty_segment(s)) s->time_offset = node->length;
    node->length = 0;
    return s;
}

// Gives a segment without an offset one that falls on a grid line inside the event, trying the bar
// line before finer ones. Answers 1 when it set one, and 0 for an empty segment or one that
// already has an offset.
int16_t snap_event_offset(EventNode* node)
{
    AudioSegment* s = get_event_segment(node);
    if (s->time_offset != 0 || is_empty_segment(s)) return 0;
    const int32_t position = node->position;
    int16_t n = 4;
    const int32_t bar = bar_ticks_at(node->part != nullptr ? node->part->arrangement : current_arrangement, position, &n);
    const int64_t end = int64_t{position} + audio_event_length(node);
    int32_t g = bar;
    int32_t found = -1;
    while (g != 0) {
        // Ticks to the next grid line; the double remainder keeps it right for negative positions.
        // In 4/4, an event at 100 lasting 384 ends at 484: the bar line is 1436 away and too far,
        // the beat is 284 away and fits. A position already on a line gives a full g, not 0.
        const int32_t distance = g - ((position % g) + g) % g;
        if (position + int64_t{distance} < end) {
            found = distance;
            break;
        }
        g = g == bar ? g / std::max<int16_t>(n, 1) : g / 2;
    }
    if (found < 0) return 0;
    set_audio_event_offset(node, found);
    return 1;
}

EventNode* first_event_of_segment(const AudioSegment* segment)
{
    // The use count saves the walk, so it has to be current: a stale 0 hides events that are in
    // the list.
    if (segment == nullptr || segment->use_count == 0) return nullptr;
    EventNode* tail = audio_list_tail();
    for (EventNode* n = audio_list_head()->next; n != nullptr && n != tail; n = n->next)
        if (event_node_segment_id(n) == segment->id) return n;
    return nullptr;
}

// Puts added before node. The lock covers just the relinking, and its answer goes back to
// leave_rt_lock.
void insert_audio_event_node(EventNode* node, EventNode* added)
{
    const int16_t lock = enter_rt_lock();
    insert_node_before(node, added);
    leave_rt_lock(lock);
}

// ---- Dropping pool entries

TrackRecord* new_drop_audio_track(int16_t arrangement, AudioSegment* segment, int16_t row, int16_t key)
{
    // A row past the end is brought back to one after the last track, and a negative one becomes 0
    // below.
    row = std::min<int16_t>(row, static_cast<int16_t>(count_tracks(arrangement) + 1));
    TrackRecord* source = &track_template;
    // The shared template is changed only for the call to new_track. Both fields are put back
    // before the null test, so a failure does not leave the template set to audio.
    const uint8_t old_class = source->track_class;
    const int16_t old_device = source->device;
    source->track_class = kTrackClassAudio;
    source->device = key;
    TrackRecord* track = new_track(source, arrangement, std::max<int16_t>(row, 0));
    source->track_class = old_class;
    source->device = old_device;
    if (track == nullptr) return nullptr;
    const bool stereo = segment != nullptr && is_stereo_file(segment->file);
    track->flags75 = static_cast<uint8_t>((track->flags75 & ~kTrackStereo) | (stereo ? kTrackStereo : 0));
    if (current_channel_usage != nullptr) assign_free_channel(current_channel_usage, track, stereo);
    refresh_audio_channel_usage();
    return track;
}

// Length of the segment's offset in ticks, going from subframes to samples to ticks. The position
// matters because the tempo there decides the last step: at 25 frames per second and 120 bpm, 2000
// subframes are one second, or 768 ticks.
int32_t drop_offset_ticks(const AudioSegment* segment, int32_t position)
{
    if (segment == nullptr || segment->time_offset == 0) return 0;
    const int32_t rate = segment_sample_rate(segment);
    return sample_length_in_ticks(position, subframes_to_samples(segment->time_offset, rate), rate);
}

// Places a segment as an event at q in a new part starting at start; negative values of either
// become 0. A zeroed SegmentDrop means refused. The checks on owner, class, stereo, channel and
// device all come before the first event node is made, so none of them has a node to take back.
SegmentDrop drop_segment_at(int16_t slot, AudioSegment* segment, int32_t q, int32_t start, int16_t row, int16_t key)
{
    SegmentDrop refused{};
    AudioFileRecord* file = segment != nullptr ? segment->file : nullptr;
    if (file == nullptr || find_device(key) == nullptr) return refused;
    const bool stereo = is_stereo_file(file);
    q = std::max(0, q);
    start = std::max(0, start);

    TrackRecord* track = drop_target_track(row, slot);
    if (track == nullptr) {
        track = new_drop_audio_track(slot, segment, row, key);
        if (track == nullptr) {
            warn_drop(kTextDropNoTrack);
            return refused;
        }
        if (!drop_links().is_track_owner(track)) return refused;
        if (find_channel_for(current_channel_usage, track, stereo) == -1) return refused;
        track->track_class = kTrackClassAudio;
        track->device = key;
        // Clearing first and copying one byte less than the field keeps the name terminated and
        // leaves no old bytes behind it.
        std::memset(track->name, 0, sizeof track->name);
        std::strncpy(track->name, segment->name, sizeof track->name - 1);
    } else {
        if (!drop_links().is_track_owner(track)) return refused;
        if (track->track_class != kTrackClassAudio) {
            // A track without a class becomes an audio track of this device; one of another class
            // is refused with a warning.
            if (track->track_class != kTrackClassNone) {
                warn_drop(kTextDropNotAudioTrack);
                return refused;
            }
            track->track_class = kTrackClassAudio;
            track->device = key;
        }
    }
    int16_t matched = 1;
    if (drop_links().match_track_stereo != nullptr) {
        matched = drop_links().match_track_stereo(track, stereo ? 1 : 0);
    } else if (track->channel != kNoChannel) {
        // A stereo file needs an even channel to start its pair: channel 2 is accepted, channel 3
        // is refused. Otherwise the track's stereo flag is made to follow the file.
        if (stereo && (track->channel & 1) != 0) matched = 0;
        else track->flags75 = static_cast<uint8_t>((track->flags75 & ~kTrackStereo) | (stereo ? kTrackStereo : 0));
    }
    if (matched == 0) {
        warn_drop(kTextDropChannelCount);
        return refused;
    }
    // Asks first without a track and then for this track; -1 from either refuses the drop.
    int16_t channel = find_channel_for(current_channel_usage, nullptr, stereo);
    if (channel != -1) channel = find_channel_for(current_channel_usage, track, stereo);
    if (channel == -1) return refused;
    // Tracks made or claimed above already carry this key, so only an existing audio track of
    // another device fails here.
    if (key != track->device) {
        char text[512];
        const DeviceRecord* device = find_device(key);
        insert_name_in_text(text, audio_links.audio_text(kTextDropWrongDevice), device != nullptr ? device->name : "");
        arrangement_link.show_warning(text);
        return refused;
    }
    if (drop_links().is_slice_segment(segment)) {
        drop_links().import_segment_slices(segment, track, q);
    } else {
        EventNode* first = place_new_audio_node(q, channel, segment->id);
        if (first == nullptr) return refused;
        // A file with a stereo partner gets a second event at the same position, directly behind
        // the first. build_audio_part needs the marked nodes side by side, and gives the second
        // the next channel.
        AudioFileRecord* partner = drop_links().take_stereo_partner(file);
        AudioSegment* partner_segment = partner != nullptr ? first_visible_segment(partner) : nullptr;
        if (partner_segment != nullptr) {
            EventNode* second = new_audio_list_node();
            if (second != nullptr) {
                init_audio_event_node(second);
                second->flags |= kNodeNewAudioEvent;
                second->position = q;
                insert_audio_event_node(first->next, second);
                set_event_segment(second, partner_segment->id);
            }
        }
        // Has to be set before build_audio_part, which copies the track record into the new part.
        track->channel = static_cast<int8_t>(channel);
        TrackRecord* part = build_audio_part(track, first, start);
        if (part == nullptr) return refused;
        notify_devices_song_changed();
        // The pair is panned only when the new part is the track's sole part, so a later drop
        // leaves the pan of a track in use alone.
        if (track->channel != kNoChannel && track->part_next == part && part->part_next == nullptr && stereo)
            audio_links.set_stereo_pair_pan(track->channel, 1);
        audio_links.sync_mixer_stereo_channels();
        return SegmentDrop{1, track, part};
    }
    notify_devices_song_changed();
    audio_links.sync_mixer_stereo_channels();
    // After a slice import the drop succeeded but the part is null, so callers must test the two
    // separately.
    return SegmentDrop{1, track, nullptr};
}

// Makes a part from the run of marked nodes beginning at first and links it into the track. The
// length starts as that of the first event, but at least 384 ticks. Answers null when there is no
// input or an allocation fails.
TrackRecord* build_audio_part(TrackRecord* track, EventNode* first, int32_t start)
{
    if (track == nullptr || first == nullptr) return nullptr;
    const int32_t length = std::max(kShortestAudioPart, audio_event_length(first));
    TrackRecord* part = alloc_track();
    if (part == nullptr) return nullptr;
    // The part inherits the track's settings by copying the whole record. saved_track belongs to
    // the record itself and is put back, while the links and extensions are the track's own and
    // must not be shared.
    const uint16_t saved = part->saved_track;
    *part = *track;
    part->saved_track = saved;
    part->part_back = part->part_next = nullptr;
    part->extensions = nullptr;
    PackedEvent* data = new_packed_stream(kPurposePartData);
    if (data == nullptr) {
        free_track_record(part);
        return nullptr;
    }
    // When no channel is found, the track's own is taken, or 0 if it has none.
    int16_t channel = find_channel_for(current_channel_usage, track, (track->flags75 & kTrackStereo) != 0);
    if (channel < 0) channel = track->channel >= 0 ? track->channel : 0;
    part->flags = static_cast<uint8_t>(part->flags | kRecordSelected);
    part->start = start;
    part->length = length;
    part->lead_offset = 0;
    std::memset(part->name, 0, sizeof part->name);
    std::strncpy(part->name, get_event_segment(first)->name, kTrackNameBytes);
    part->name[kTrackNameBytes - 1] = 0;
    const bool locked = (track->flags88 & kRecordTimeLocked) != 0;
    PackedEvent* w = data;
    int16_t running = channel;
    EventNode* tail = audio_list_tail();
    // Ends at the first node without the mark. Each node loses its mark as it is taken, so a later
    // drop does not gather it again.
    for (EventNode* n = first; n != nullptr && n != tail && n->next != nullptr && (n->flags & kNodeNewAudioEvent) != 0;
         n = n->next) {
        n->part = part;
        n->flags = static_cast<uint16_t>(n->flags & ~kNodeNewAudioEvent);
        n->data1 = static_cast<uint8_t>(running & 0x3F);
        const int16_t id = event_node_segment_id(n);
        // An event takes two records, with a time record between them on a time-locked track. The
        // position is relative to the part's start, and the id is split between the two: for 300
        // the high part 1 goes into data2 here and the low part 44 into position[0] of the second.
        PackedEvent main{};
        main.data1 = static_cast<uint8_t>(running & 0x7F);
        set_packed_position(main, n->position - start);
        main.status = n->status;
        main.data2 = static_cast<uint8_t>((id >> 8) & 0x7F);
        w = put_packed(w, main);
        if (w != nullptr && locked) {
            PackedEvent t{};
            set_time_record(&t, start);
            w = put_packed(w, t);
        }
        if (w == nullptr) break;
        PackedEvent cont{};
        // The low six bits of value go here under bit 7, and the next four into the upper half of
        // status: 0x45 gives 0x85 and 0x10.
        cont.data1 = static_cast<uint8_t>((n->value & 0x3F) | 0x80);
        cont.position[0] = static_cast<uint8_t>(id);
        cont.status = static_cast<uint8_t>(((n->value >> 6) & 0x0F) << 4);
        w = put_packed(w, cont);
        if (w == nullptr) break;
        // The next event gets the following channel, so a stereo pair on channel 4 takes 4 and 5.
        ++running;
    }
    PackedEvent end{};
    set_end_record(end);
    // A failed write in the loop also ends here, with w null. The nodes bound to this part must
    // leave the list before the record they point to is freed.
    if (w == nullptr || put_packed(w, end) == nullptr) {
        for_each_audio_node([&](EventNode* n) {
            if (n->part == part) drop_audio_list_node(n);
        });
        free_packed_data(block_of_payload(data));
        free_track_record(part);
        return nullptr;
    }
    part->data = data;
    part->last_block = block_of_payload(data);
    scan_part_end(part, true);
    // The part joins the track only now, so the failure path above can free it without unlinking
    // anything.
    set_part_track(part, track->arrangement, track->track_number, start);
    renumber_tracks(track->arrangement);
    audio_list_changed = 1;
    return part;
}

// ---- Audition

void audition_part_audio(TrackRecord* part, int32_t position)
{
    // Without the hook the song counts as stopped.
    const bool running = drop_links().is_running != nullptr ? drop_links().is_running() : false;
    if (running || part == nullptr) return;
    int32_t a = position;
    for (;;) {
        // Checked again on each pass, so the walk from event to event stops once it leaves the
        // part. The end itself still counts as inside.
        if (a < part->start || int64_t{a} > int64_t{part->start} + part->length) return;
        EventNode* event = nullptr;
        // Searching back from the tail finds the last event of the part that starts at or before
        // a.
        for (EventNode* n = audio_list_tail()->prev; n != nullptr && n != audio_list_head(); n = n->prev)
            if (n->part == part && n->position <= a) {
                event = n;
                break;
            }
        if (event == nullptr) return;
        // Larger than any position, so without a following event nothing is cut off and the loop
        // returns below.
        int64_t next = UINT32_MAX;
        EventNode* tail = audio_list_tail();
        for (EventNode* n = event->next; n != nullptr && n != tail; n = n->next)
            if (n->part == part) {
                next = n->position;
                break;
            }
        AudioSegment* s = get_event_segment(event);
        AudioFileRecord* file = s->file;
        if (file != nullptr && (file->flags & kFileOpen) != 0) {
            const int32_t rate = audio_event_sample_rate(event);
            int64_t remaining = audio_event_length(event);
            int32_t offset = 0;
            // Starting inside an event shortens what remains and skips the samples before a. An
            // event at 384 lasting 768, heard from 768, has 384 ticks left; at 120 bpm and 44100
            // Hz the offset is 44100 - 22050 = 22050 samples.
            if (event->position < a) {
                remaining += int64_t{event->position} - a;
                offset = ticks_to_samples(a, rate) - ticks_to_samples(event->position, rate);
            }
            // The next event of the part cuts this one short where they overlap.
            if (next > a && next < a + remaining) remaining = next - a;
            const int32_t from = event->position < a ? a : event->position;
            // Taken as the difference of two converted positions, so tempo changes within the span
            // are counted.
            const int32_t count = remaining > 0 ? ticks_to_samples(static_cast<int32_t>(std::min<int64_t>(from + remaining, INT32_MAX)), rate) -
                                                      ticks_to_samples(from, rate)
                                                : 0;
            if (count > 0) {
                AuditionRequest request{file, s->start + offset, count, 1, nullptr, 0, 0, 0};
                DeviceMessage m{};
                m.device = find_device(s->key);
                m.code = kMsgAuditionRegion;
                // The request is a local variable, so the pointer is good only until
                // send_device_message returns.
                put_arg_pointer(m, 0, &request);
                put_arg16(m, 8, engine_channel_of(event, m.device));
                if (m.device != nullptr) send_device_message(&m);
            }
        }
        if (next > INT32_MAX) return;
        a = static_cast<int32_t>(next);
        // Goes on to the next event only while the mouse is held; without the hook a single event
        // is tried.
        const bool held = drop_links().mouse_held != nullptr ? drop_links().mouse_held() : false;
        if (!held) return;
    }
}

// ---- Deleting

int16_t delete_selected_audio_parts_in(int16_t slot)
{
    // Deletes the selected audio parts of one arrangement. Each is deleted with refresh 0, so the
    // pool is purged once at the end instead of after every part. A lock answer of -1 is counted
    // as 0, and the result is 1 in all cases.
    drop_links().clear_undo_clipboard();
    int16_t flagged = 0;
    for_each_arrangement_part(slot, [&](TrackRecord* p) {
        if ((p->flags & kRecordSelected) != 0 && p->track_class == kTrackClassAudio)
            flagged = static_cast<int16_t>(flagged + std::max<int16_t>(0, delete_audio_part(p, 0)));
    });
    purge_when_flagged(flagged);
    return 1;
}

// Takes a part, or a track whose parts are then deleted in order until one is locked; the track
// itself stays. Answers the number of events whose files were flagged, the lock answer for a
// single locked part, or 0 for a record that does not qualify. With refresh 0 the caller has to
// purge.
int16_t delete_audio_part(TrackRecord* record, int16_t refresh)
{
    if (record == nullptr || record->track_class == kTrackClassGroup || (record->flags & kNotDeleted) != 0 ||
        record->track_class != kTrackClassAudio)
        return 0;
    int16_t flagged = 0;
    if (is_part_record(record)) {
        const int16_t answer = delete_one_audio_part(record, &flagged);
        if (answer != 0) return answer;
    } else {
        for (TrackRecord* p = record->part_next; p != nullptr && is_part_record(p);) {
            // Read before the deletion, which takes p out of the chain.
            TrackRecord* next = p->part_next;
            if (delete_one_audio_part(p, &flagged) != 0) break;
            p = next;
        }
    }
    if (refresh != 0) purge_when_flagged(flagged);
    return flagged;
}

void purge_deleted_audio_files()
{
    // The use counts must be fresh, as they decide below which flagged files are kept and which
    // are marked for removal.
    recount_audio_uses();
    for (AudioFileRecord* f = get_audio_file_list(); f != nullptr; f = f->next) {
        if ((f->flags2 & kDeleteWithPart) == 0) continue;
        if (f->use_count > 0) f->flags2 = static_cast<uint8_t>(f->flags2 & ~kDeleteWithPart);
        else f->flags |= kEntryPurge;
    }
    // The hook takes over the removal of files marked with kEntryPurge. Without it they are hidden
    // together with their segments, and commit_pool_edits finishes the work.
    if (drop_links().remove_flagged_files != nullptr) {
        drop_links().remove_flagged_files();
        return;
    }
    for (AudioFileRecord* f = get_audio_file_list(); f != nullptr; f = f->next) {
        if ((f->flags & kEntryPurge) == 0) continue;
        f->flags = static_cast<uint8_t>((f->flags & ~kEntryPurge) | kEntryHidden | kSegmentMarked);
        for (AudioSegment* s = f->first_segment; s != nullptr; s = s->next) s->flags |= kEntryHidden | kSegmentMarked;
    }
    commit_pool_edits();
}

// ---- Channels

int16_t set_track_audio_channel(TrackRecord* track, int16_t old_channel, int16_t new_channel)
{
    // Moves the track's events from old_channel, or from any channel when it is -1, to
    // new_channel. Answers how many were changed; when the device is missing or refuses, it stops
    // and answers that number negated, and the events already changed stay so.
    if (track == nullptr) return 0;
    int16_t count = 0;
    EventNode* tail = audio_list_tail();
    for (EventNode* n = audio_list_head()->next; n != nullptr && n != tail; n = n->next) {
        TrackRecord* part = n->part;
        if (part == nullptr || owning_track(part) != track) continue;
        const int16_t channel = part->channel != kNoChannel ? part->channel : n->data1;
        if (old_channel != -1 && channel != old_channel) continue;
        AudioSegment* s = get_event_segment(n);
        DeviceMessage m{};
        m.device = find_device(track->device);
        m.code = kMsgChangeEventChannel;
        put_arg_pointer(m, 0, s->file);
        // The old channel is in the upper half and the new one in the lower: 2 to 5 gives
        // 0x00020005. The casts to 16 bits keep a negative new channel from spilling into the
        // upper half.
        put_arg32(m, 8, static_cast<int32_t>((uint32_t(uint16_t(old_channel)) << 16) | uint16_t(new_channel)));
        // The device is asked before the node is changed, so a refused event keeps its channel.
        if (m.device == nullptr || send_device_message(&m) == 0) return static_cast<int16_t>(-count);
        n->data1 = static_cast<uint8_t>(new_channel & 0x3F);
        n->value = static_cast<int16_t>(((new_channel * 2) & 0x3F) | (n->value & 1));
        const int16_t id = event_node_segment_id(n);
        // The part's packed records are changed too, so that they agree with the list. This covers
        // each record of the part with the same segment id, not just the one behind this node.
        for (PackedEvent* r = next_audio_event_record(nullptr, part); r != nullptr; r = next_audio_event_record(r, part))
            if (get_event_segment_id(r, part) == id) r->data1 = static_cast<uint8_t>(new_channel & 0x7F);
        ++count;
    }
    return count;
}
