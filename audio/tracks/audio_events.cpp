/*
 * Reads, writes and cuts the audio events packed in a part's record stream, and keeps the flat
 * audio event list in step with them. An event is a main record, a time record if the part is
 * locked, and a continuation record, with its segment id split between the first and the last.
 * read_part_events turns such records into list nodes at song positions, and the pack functions
 * turn nodes back into records. Cuts leave the segment they are given unchanged: they make a
 * private copy, write its id into the event, and then the part's nodes are removed and added
 * again. Removing and adding set audio_list_changed, and apply_audio_event_changes later does the
 * recount of segment and file uses.
 */
#include "audio/tracks/audio_events.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/audio_links.h"
#include "audio/tracks/channel_usage.h"
#include "audio/pool/audio_pool.h"
#include "audio/pool/audio_records.h"
#include "audio/tracks/play_lists.h"
#include "audio/pool/segment_ids.h"
#include "audio/system/tick_conversion.h"
#include "shell/windows/child_windows.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slots.h"
#include "song/model/event_block.h"
#include "song/model/event_list.h"
#include "song/model/group_parts.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"
#include "song/model/record_pool.h"
#include "song/model/rt_lock.h"
#include "song/time/time_lock.h"
#include "song/model/arrangement_link.h"

static_assert(AudioEventList == kRecordList, "the audio events share the record slots' edit list -2");

// Set to 1 by remove_part_audio_events and add_part_audio_events, and cleared by
// apply_audio_event_changes, so a run of edits costs one recount.
int16_t audio_list_changed = 0;

namespace {

// Shared answer of get_event_segment for an id without a segment. It is blanked on each such
// answer, so nothing written to it lasts, and it is recognised by its address alone.
AudioSegment empty_segment{};

constexpr uint8_t kUndoCopyFlags = kUndoRemoved | kUndoCopy;
constexpr uint8_t kPartOwnEdit = kRecordInEditSlot;      // byte 53 0x04
constexpr uint8_t kPartNotInList = kRecordMuted;         // byte 53 0x20
constexpr uint8_t kPartKeptInList = 0x40;                // flags94 0x40 with 0x04
// Marks the nodes quantize_audio_events has dealt with; a node moved further down the list would
// otherwise be met and moved again.
constexpr uint16_t kMarkDone = 0x80;

bool locked(const TrackRecord* part) { return (part->flags88 & kRecordTimeLocked) != 0; }
bool undo_copy(const TrackRecord* part) { return (part->undo_flags & kUndoCopyFlags) != 0; }
// Both bits are needed. remove_part_audio_events and add_part_audio_events both return early for
// such a part, so a remove and add pair neither loses nor doubles its nodes.
bool kept_in_list(const TrackRecord* part)
{
    return (part->flags & kPartOwnEdit) != 0 && (part->flags94 & kPartKeptInList) != 0;
}

} // namespace

// A null main starts at the part's first record; otherwise the search goes on from the record
// after main. A part without data gives null.
PackedEvent* next_audio_event_record(PackedEvent* main, const TrackRecord* part)
{
    PackedEvent* from = main == nullptr ? part->data : packed_next(main);
    return from != nullptr ? find_packed_event_by_status(from, kAudioStatus) : nullptr;
}

namespace {

// The next event is looked up from r after f returns, so f may change r's id or clear its status,
// but r must stay linked in its block.
template <class F>
void for_each_audio_event(const TrackRecord* part, F f)
{
    for (PackedEvent* r = next_audio_event_record(nullptr, part); r != nullptr; r = next_audio_event_record(r, part))
        f(r);
}

// Where a record written at `at` lands: `at`, or the first record of the next block when `at`
// is a link slot (a block is taken when none follows); null when refused.
PackedEvent* landing(PackedEvent* at, const PackedEvent& record)
{
    // put_packed answers the place after the record it wrote, so one back is the record itself, in
    // whichever block it landed.
    PackedEvent* after = put_packed(at, record);
    return after != nullptr ? after - 1 : nullptr;
}

PackedEvent end_record()
{
    PackedEvent e{};
    set_end_record(e);
    return e;
}

// The upper bound wins when lo is greater than hi; segment_ending_at relies on this to stay inside
// the file.
int32_t clamp32(int32_t v, int32_t lo, int32_t hi) { return std::min(std::max(v, lo), hi); }

// The channel word of a continuation record: bits 0-5 from byte 0, bits 6-9 from byte 4.
uint16_t channel_word(const PackedEvent& c) { return static_cast<uint16_t>((c.data1 & 0x3F) | (c.status >> 4) << 6); }
// Low byte first: position[1] 0x34 and position[2] 0x12 give 0x1234. position[0] is not part of
// it, as it holds the low byte of the segment id.
uint16_t length_field(const PackedEvent& c) { return static_cast<uint16_t>(c.position[1] | c.position[2] << 8); }
// Twelve bits, the upper four in the low nibble of status: status 0xA3 with data2 0x10 gives
// 0x310. The high nibble 0xA belongs to the channel word.
uint16_t time_offset_field(const PackedEvent& c) { return static_cast<uint16_t>((c.status & 0x0F) << 8 | c.data2); }

// Follows part_back past the preceding parts to the first record that is not a part; null when the
// chain ends before one.
TrackRecord* track_of(TrackRecord* part)
{
    TrackRecord* t = part->part_back;
    while (t != nullptr && is_part_record(t)) t = t->part_back;
    return t;
}

// A copy of a segment for an event that must not share it: same file, fields and flags, one use.
AudioSegment* private_copy(AudioSegment* segment)
{
    if (segment->file == nullptr) return nullptr;
    AudioSegment* copy = add_audio_segment(segment->file);
    if (copy == nullptr) return nullptr;
    copy_audio_segment(segment, copy);
    copy->flags = segment->flags;
    copy->use_count = 1;
    // The flags were copied whole, so the attached bit has to go again when the copy ended up
    // without a list of its own.
    if (attached_list(copy) == nullptr) copy->flags = static_cast<uint8_t>(copy->flags & ~kSegmentAttached);
    return copy;
}

// Appends a new audio event at w: a main record at `relative` with the old event's status and
// channel byte, a time record on a locked part, a continuation record with the old event's
// byte 0, length field and byte-4 high nibble and time offset 0, then an end record. The
// place of that end record, or null when a block was refused.
PackedEvent* append_event(PackedEvent* w, const TrackRecord* part, const PackedEvent& old_main,
                          const PackedEvent& old_cont, int32_t relative, int16_t id)
{
    PackedEvent main{};
    main.data1 = static_cast<uint8_t>(old_main.data1 & 0x7F);
    set_packed_position(main, relative);
    main.status = old_main.status;
    main.data2 = static_cast<uint8_t>((id >> 8) & 0x7F);
    w = put_packed(w, main);
    // audio_continuation steps over one extra record on a locked part, so leaving out the time
    // record here would make it miss the continuation.
    if (w != nullptr && locked(part)) {
        PackedEvent t{};
        set_time_record(&t, part->start);
        w = put_packed(w, t);
    }
    if (w == nullptr) return nullptr;
    PackedEvent cont{};
    cont.data1 = old_cont.data1;
    cont.position[0] = static_cast<uint8_t>(id);
    cont.position[1] = old_cont.position[1];
    cont.position[2] = old_cont.position[2];
    cont.status = static_cast<uint8_t>(old_cont.status & 0xF0);
    w = put_packed(w, cont);
    // The answer is the place of the end record itself, so the next append_event overwrites it and
    // the stream keeps a single end.
    return w != nullptr ? landing(w, end_record()) : nullptr;
}

void mark_windows(const AudioSegment* segment) { audio_links.mark_pool_windows_changed(segment->key); }

// Moves the records from `at` to the end record `k` places further on, taking blocks as
// needed, and answers `at` (now free for k records), or null when a block was refused.
PackedEvent* open_records(PackedEvent* at, int k)
{
    // The rest is copied out first, because the writes below run over the very records that have
    // to move.
    std::vector<PackedEvent> rest;
    for (PackedEvent* r = at; r != nullptr; r = packed_next(r)) {
        rest.push_back(*r);
        if (!is_continuation(*r) && is_end_record(*r)) break;
    }
    // A stream that stops without an end record gets one here, so the moved records are always
    // terminated.
    if (rest.empty() || !is_end_record(rest.back())) rest.push_back(end_record());
    PackedEvent* w = at;
    const PackedEvent blank = end_record();
    // put_packed carries w over block boundaries, so the gap may span two blocks and has to be
    // filled with packed_next rather than by adding to the pointer.
    for (int i = 0; i < k && w != nullptr; ++i) w = put_packed(w, blank);
    for (const PackedEvent& r : rest)
        if (w != nullptr) w = put_packed(w, r);
    return w != nullptr ? at : nullptr;
}

// Reads the part's audio events into the list with the base position added.
void read_part_events(TrackRecord* part, int32_t base)
{
    // Events without a continuation or without a segment in the pool get no node. When no node can
    // be had the walk stops, and the part's later events stay out of the list.
    for (PackedEvent* r = next_audio_event_record(nullptr, part); r != nullptr; r = next_audio_event_record(r, part)) {
        PackedEvent* c = audio_continuation(r, part);
        if (c == nullptr) continue;
        const int16_t id = get_event_segment_id(r, part);
        if (!is_valid_segment_id(id) || find_audio_segment(id) == nullptr) continue;
        EventNode* n = new_audio_list_node();
        if (n == nullptr) return;
        n->position = base + packed_position(*r);
        n->status = r->status;
        n->data1 = static_cast<uint8_t>(r->data1 & 0x7F);
        n->data2 = static_cast<uint8_t>(r->data2 & 0x7F);
        n->data3 = c->position[0];
        // Channel bits 6-9 come from the high nibble of the continuation's status: a nibble of 4
        // gives 4 << 6 = 0x100, which is bit 8 and so also sets kNodeAudioChannelBit8 below.
        n->value = static_cast<int16_t>(channel_word(*c));
        n->length = length_field(*c);
        n->work = static_cast<int16_t>(time_offset_field(*c));
        n->aux = id;
        n->flags = static_cast<uint16_t>(kNodeHasLength | ((n->value & 0x100) != 0 ? kNodeAudioChannelBit8 : 0));
        // remove_part_audio_events finds the nodes to drop by this pointer, also for parts listed
        // through a group.
        n->part = part;
        insert_audio_list_node(n);
    }
}

template <class F>
void for_each_audio_part(int16_t arrangement, F f)
{
    if (head_of_arrangement(arrangement) == nullptr) return;
    for_each_arrangement_part(arrangement, [&](TrackRecord* p) {
        if (p->track_class == kTrackClassAudio) f(p);
    });
}

} // namespace

// ---- Walking and reading

PackedEvent* find_packed_event_by_status(PackedEvent* record, uint8_t status)
{
    // The given record is tested too, so a caller that wants the following event passes the record
    // after the current one.
    for (PackedEvent* r = record; r != nullptr; r = packed_next(r)) {
        // A continuation's status carries channel and offset bits that could look like an event
        // status, so these records are passed over before the status test.
        if ((r->data1 & 0x80) != 0) continue;
        if (packed_position(*r) == kEndOfPart) return nullptr;
        if ((r->status & 0xF0) == status) return r;
    }
    return nullptr;
}

// The continuation follows the main record directly, or after one time record on a locked part.
// Null means that the stream is cut or that another kind of record stands there.
PackedEvent* audio_continuation(PackedEvent* main, const TrackRecord* part)
{
    PackedEvent* c = packed_next(main);
    if (c != nullptr && locked(part)) c = packed_next(c);
    return c != nullptr && is_continuation(*c) ? c : nullptr;
}

int16_t get_event_segment_id(PackedEvent* main, const TrackRecord* part)
{
    PackedEvent* c = audio_continuation(main, part);
    if (c == nullptr) return -1;   // a cut stream: the event names no segment
    // Id 300 is 0x12C: main->data2 holds 1 and position[0] holds 0x2C, so 1 << 8 | 44 gives 300
    // again.
    return static_cast<int16_t>((main->data2 & 0x7F) << 8 | c->position[0]);
}

// Rewrites only the two places get_event_segment_id reads; position, channel and length stay. An
// event without a continuation is left unchanged.
void set_event_segment_id(PackedEvent* main, int16_t id, const TrackRecord* part)
{
    PackedEvent* c = audio_continuation(main, part);
    if (c == nullptr) return;
    main->data2 = static_cast<uint8_t>((id >> 8) & 0x7F);
    c->position[0] = static_cast<uint8_t>(id);
}

// Also turns away the -1 that get_event_segment_id gives for a cut stream, so no pool lookup is
// made with it.
int16_t is_valid_segment_id(int16_t id) { return id >= 0 && id <= kHighestSegmentId ? 1 : 0; }

AudioSegment* find_event_segment(PackedEvent* main, const TrackRecord* part)
{
    const int16_t id = get_event_segment_id(main, part);
    return is_valid_segment_id(id) ? find_audio_segment(id) : nullptr;
}

// Fills only the position, as a song position, and the two id bytes; the other node fields keep
// what they held. The -1 of a cut stream is stored as 0x7F and 0xFF, which node_segment_id reads
// back as 0x7FFF.
void unpack_audio_event(EventNode* node, PackedEvent* main, const TrackRecord* part)
{
    node->position = part->start + packed_position(*main);
    const int16_t id = get_event_segment_id(main, part);
    node->data2 = static_cast<uint8_t>((id >> 8) & 0x7F);
    node->data3 = static_cast<uint8_t>(id);
}

// The end is relative to the part's start, while the conversion is given the event's song
// position. The part's length stands in when there is no segment, the segment is too long to
// measure, or the end falls outside 0 to kLatestAudioEventEnd.
int32_t audio_event_end(const TrackRecord* part, const PackedEvent* main)
{
    auto* record = const_cast<PackedEvent*>(main);
    const AudioSegment* s = find_event_segment(record, part);
    if (s == nullptr || s->length_ticks >= kLongestMeasuredSegment) return part->length;
    const int32_t relative = packed_position(*main);
    const int32_t end = relative + sample_length_in_ticks(part->start + relative, s->end - s->start, segment_sample_rate(s));
    return end >= 0 && end <= kLatestAudioEventEnd ? end : part->length;
}

int16_t node_segment_id(const EventNode* node) { return static_cast<int16_t>((node->data2 & 0x7F) << 8 | node->data3); }

// Does not answer null; a caller that must tell a missing segment apart asks is_empty_segment. The
// next failed lookup blanks the same record again.
AudioSegment* get_event_segment(const EventNode* node)
{
    AudioSegment* s = find_audio_segment(node_segment_id(node));
    if (s != nullptr) return s;
    empty_segment = AudioSegment{};
    return &empty_segment;
}

bool is_empty_segment(const AudioSegment* segment) { return segment == &empty_segment; }

// ---- Use counts and the list

void count_part_segment_uses(TrackRecord* part, int16_t delta)
{
    // Undo copies and parts with their own edit do not count as users, whatever the sign of delta.
    if (undo_copy(part) || (part->flags & kPartOwnEdit) != 0) return;
    for_each_audio_event(part, [&](PackedEvent* r) {
        AudioSegment* s = find_event_segment(r, part);
        if (s == nullptr) return;
        s->use_count = static_cast<int16_t>(s->use_count + delta);
        // A file count of -1 is a marker and not a number of uses; recount_audio_uses leaves it
        // alone as well.
        if (s->file != nullptr && s->file->use_count != -1)
            s->file->use_count = static_cast<int16_t>(s->file->use_count + delta);
    });
}

// The counts must be zeroed before check_audio_parts(1) adds one for each event in the
// arrangements and on the clipboard; otherwise every recount would add to the last.
void recount_audio_uses()
{
    for (AudioFileRecord* f = get_audio_file_list(); f != nullptr; f = f->next) {
        if (f->use_count != -1) f->use_count = 0;
        for (AudioSegment* s = f->first_segment; s != nullptr; s = s->next) s->use_count = 0;
    }
    check_audio_parts(1);
    refresh_audio_channel_usage();
}

void apply_audio_event_changes()
{
    if (audio_list_changed == 0) return;
    notify_devices_song_changed();
    recount_audio_uses();
    audio_list_changed = 0;
}

// Relies on current use counts: a segment the part names is deleted when its count is 0. Answers 1
// and refreshes the pool windows only when a deletion left a key of 0 or more.
int16_t release_unused_part_segments(TrackRecord* part)
{
    if (part == nullptr || !is_part_record(part)) return 0;
    int16_t key = -1;
    for_each_audio_event(part, [&](PackedEvent* r) {
        AudioSegment* s = find_event_segment(r, part);
        if (s == nullptr || s->use_count != 0) return;
        // The key is read before the deletion, since the segment must not be used after it.
        key = s->file != nullptr ? file_device_key(s->file) : s->key;
        delete_audio_segment(s);
    });
    if (key < 0) return 0;
    audio_links.mark_pool_windows_changed(key);
    // The pool windows' refresh command: 10, 11237, -1 (32 bits), 1.
    int16_t args[16] = {10, 11237, -1, -1, 1};
    broadcast_command(kPoolWindowType, 0, nullptr, args);
    return 1;
}

// Mode 1 adds up uses, clipboard parts included. Any other mode drops events whose segment is
// gone, passing over parts flagged as sharing their data, and resets clipboards and players once
// at the end if anything was dropped.
void check_audio_parts(int16_t mode)
{
    bool changed = false;
    for (int16_t a = 0; a < kSongArrangements; ++a) {
        for_each_audio_part(a, [&](TrackRecord* p) {
            if (mode == 1)
                count_part_segment_uses(p, 1);
            else if ((p->flags & kRecordSharesData) == 0 && remove_orphan_audio_events(p) != 0)
                changed = true;
        });
    }
    if (mode == 1) {
        for (TrackRecord* p = audio_links.next_clipboard_part(nullptr); p != nullptr; p = audio_links.next_clipboard_part(p))
            if (p->track_class == kTrackClassAudio) count_part_segment_uses(p, 1);
    } else if (changed) {
        arrangement_link.empty_clipboards();
        audio_links.rebuild_players();
    }
}

// Searches backwards from the tail and stops behind the last node at the same or an earlier
// position, so the list stays sorted and events at equal positions keep their order of insertion.
// Only the linking itself needs the real-time lock.
void insert_audio_list_node(EventNode* node)
{
    EventNode* tail = get_list_tail(AudioEventList);
    EventNode* after = tail->prev;
    while (after->prev != nullptr && after->position > node->position) after = after->prev;
    const int16_t lock = enter_rt_lock();
    insert_node_before(after->next, node);
    leave_rt_lock(lock);
}

void remove_part_audio_events(TrackRecord* part)
{
    if (kept_in_list(part)) return;
    audio_list_changed = 1;
    EventNode* tail = get_list_tail(AudioEventList);
    for (EventNode* n = get_edit_list(AudioEventList)->next; n != nullptr && n != tail;) {
        // Taken before the drop, after which n can no longer be followed.
        EventNode* next = n->next;
        if (n->part == part) drop_audio_list_node(n);
        n = next;
    }
}

void add_part_audio_events(TrackRecord* part)
{
    // remove_part_audio_events does not test kPartNotInList, so removing and adding a part that
    // has just got this flag takes its events out of the list.
    if ((part->flags & kPartNotInList) != 0 || kept_in_list(part)) return;
    audio_list_changed = 1;
    read_part_events(part, part->start);
}

// An offset of 0 means the part's own start; any other value is the song position to list its
// events from. For a group the offset is ignored and each audio member goes to the group's start
// plus its own: a group at 3840 with a member at 960 lists that member from 4800.
int16_t add_part_to_audio_event_list(TrackRecord* part, int32_t offset)
{
    if (undo_copy(part) || (part->flags & kPartNotInList) != 0) return 0;
    if (part->track_class == kTrackClassGroup || (part->flags & kRecordGroupPart) != 0) {
        if (part->group < 0 || part->group >= kGroupTableEntries) return 1;
        // The node without a successor closes the member list and holds no member, hence the test
        // of m->next.
        for (GroupNode* m = group_heads[part->group].next; m != nullptr && m->next != nullptr; m = m->next)
            if (m->part != nullptr && m->part->track_class == kTrackClassAudio)
                add_part_to_audio_event_list(m->part, part->start + m->offset);
        return 1;
    }
    // A part with its own edit is left out when listed for itself, but is still read as a group
    // member at a non-zero position.
    if ((part->flags & kPartOwnEdit) != 0 && offset == 0) return 0;
    read_part_events(part, offset != 0 ? offset : part->start);
    return 1;
}

// Empties the list and fills it from the parts on audio tracks. A negative arrangement leaves the
// list as it is. Devices are notified directly, since this path does not set audio_list_changed.
int16_t rebuild_audio_event_list(int16_t arrangement)
{
    if (arrangement < 0) return 1;
    flush_audio_list_nodes();
    TrackRecord* head = head_of_arrangement(arrangement);
    for (TrackRecord* t = head != nullptr ? head->next : nullptr; t != nullptr && is_track_record(t); t = t->next) {
        if (t->track_class != kTrackClassAudio) continue;
        for (TrackRecord* p = t->part_next; p != nullptr && is_part_record(p); p = p->part_next)
            add_part_to_audio_event_list(p, 0);
    }
    notify_devices_song_changed();
    return 1;
}

// ---- Edits

int16_t set_part_event_channels(TrackRecord* part, const TrackRecord* track)
{
    if (part->channel == -1 || track == nullptr) return 0;
    // The track's channel goes first; the part's own is used only when the track has none (-1).
    const auto channel = static_cast<uint8_t>(track->channel != -1 ? track->channel : part->channel);
    for_each_audio_event(part, [&](PackedEvent* r) {
        // Replaces bits 0-5, keeps bit 6 and clears bit 7, which would mark a continuation: 0x45
        // with channel 3 becomes 0x43.
        r->data1 = static_cast<uint8_t>((channel & 0x3F) | (r->data1 & 0x40));
    });
    return 1;
}

int16_t mark_stereo_audio_events(int16_t arrangement)
{
    for_each_audio_part(arrangement, [](TrackRecord* p) {
        for_each_audio_event(p, [&](PackedEvent* r) {
            // The segment id can only be read through the continuation, so when a segment is found
            // the continuation used below exists.
            AudioSegment* s = find_event_segment(r, p);
            if (s != nullptr && s->file != nullptr && (s->file->flags2 & kFileStereo) != 0)
                audio_continuation(r, p)->data1 |= 0x01;
        });
    });
    return 1;
}

// Works in two passes: orphans first get status 0, then the stream is closed up over every main
// record with a zero status nibble and its continuations. A part without orphans is not touched
// and its playback is not interrupted.
int16_t remove_orphan_audio_events(TrackRecord* part)
{
    if (part->data == nullptr) return 0;
    bool any = false;
    for_each_audio_event(part, [&](PackedEvent* r) {
        if (find_event_segment(r, part) != nullptr) return;
        r->status = 0;
        any = true;
    });
    if (!any) return 0;
    // Playback has to let go of the stream before its records move, and is restarted only once the
    // end has been scanned again.
    stop_part_playback(part);
    arrangement_link.stop_part_player(part);
    // Compact in place: the write cursor never passes the read cursor.
    PackedEvent* w = part->data;
    PackedEvent* r = part->data;
    while (r != nullptr) {
        if (!is_continuation(*r) && is_end_record(*r)) break;
        if (!is_continuation(*r) && (r->status & 0xF0) == 0) {
            r = packed_next(r);
            while (r != nullptr && is_continuation(*r)) r = packed_next(r);
            continue;
        }
        *w = *r;
        w = packed_next(w);
        r = packed_next(r);
    }
    // At least one record was dropped, so the write cursor is a record behind the stream's end
    // even when the stream had no end record.
    set_end_record(*w);
    EventBlock* end_block = block_of_record(w);
    EventBlock* rest = end_block->forward;
    if (rest != nullptr && rest != &dummy_block) {
        // The spare blocks are unlinked under the real-time lock before they are freed, so the
        // stream no longer leads to them. The shared dummy_block is not freed.
        const int16_t lock = enter_rt_lock();
        end_block->forward = nullptr;
        leave_rt_lock(lock);
        free_packed_data(rest);
    }
    scan_part_end(part, false);
    restart_part_playback(part);
    return 1;
}

// Gives the part its own copies of the segments it uses. A borrowed edit slot maps old ids to new
// ones, so events that shared a segment still share one copy: ids 5, 5, 9 might become 20, 20, 21.
int16_t unshare_part_segments(TrackRecord* part)
{
    int16_t slot = 1;
    if (alloc_edit_slot(&slot) == nullptr || slot < 0) return 0;
    EventNode* map_head = get_edit_list(slot);
    EventNode* map_tail = get_list_tail(slot);
    const AudioSegment* first = nullptr;
    for_each_audio_event(part, [&](PackedEvent* r) {
        AudioSegment* s = find_event_segment(r, part);
        if (s == nullptr) return;
        if (first == nullptr) first = s;
        mark_windows(s);
        for (EventNode* m = map_head->next; m != map_tail; m = m->next) {
            if (m->value != s->id) continue;
            set_event_segment_id(r, m->aux, part);
            return;
        }
        AudioSegment* copy = private_copy(s);
        if (copy == nullptr) return;
        set_event_segment_id(r, copy->id, part);
        EventNode* m = new_event_node();
        // Without a map node the event keeps its new copy, but a later event with the same segment
        // gets another one.
        if (m == nullptr || m == dummy_node()) return;
        *m = EventNode{};
        m->value = s->id;
        m->aux = copy->id;
        insert_node_before(map_tail, m);
    });
    // The list nodes still carry the old ids, so they are dropped and read again from the records.
    remove_part_audio_events(part);
    add_part_audio_events(part);
    free_edit_slot(slot);
    if (first != nullptr) mark_windows(first);
    return 1;
}

// Answers a copy that ends `ticks` after the event's song position `start`; the given segment is
// unchanged and the caller must put the copy's id into the event.
AudioSegment* segment_ending_at(AudioSegment* segment, int32_t ticks, int32_t start)
{
    AudioSegment* copy = private_copy(segment);
    if (copy == nullptr) return nullptr;
    copy->length_ticks = ticks;
    const int32_t n = ticks_to_sample_count(start, ticks, segment_sample_rate(segment));
    // The cut is at least kShortestCutSegment long, but the file's length has the last word: start
    // 1000 with n 5000 ends at 6000, or at 5500 in a file of that length. n may also lie beyond
    // the old end, which lengthens the segment.
    copy->end = clamp32(copy->start + n, copy->start + kShortestCutSegment, copy->file->length);
    clip_attached_list(copy);
    mark_windows(segment);
    return copy;
}

// Answers a copy without the first `ticks` of the event at `start`. Both tick conversions use that
// old position, not the place where the rest will later stand.
AudioSegment* segment_starting_at(AudioSegment* segment, int32_t ticks, int32_t start)
{
    AudioSegment* copy = private_copy(segment);
    if (copy == nullptr) return nullptr;
    const int32_t rate = segment_sample_rate(segment);
    const int32_t n = ticks_to_sample_count(start, ticks, rate);
    copy->start = clamp32(copy->start + n, 0, copy->end - kShortestCutSegment);
    const int32_t samples = copy->end - copy->start;
    int32_t length = sample_length_in_ticks(start, samples, rate);
    // If 45 ticks convert back to 990 samples and the segment has 1000, the length becomes 46, so
    // the last samples are not lost to rounding.
    if (ticks > 0 && ticks_to_sample_count(start, length, rate) < samples) ++length;   // rounded up
    copy->length_ticks = length;
    copy->time_offset = 0;
    clip_attached_list(copy);
    mark_windows(segment);
    return copy;
}

// Makes the events sounding at a position end there, and also stretches the event at the part's
// last tick when the position lies beyond its end. Each gets its own segment copy, so other users
// of the segment keep their length.
int16_t cut_audio_events_at(TrackRecord* part, int32_t position, int32_t part_length)
{
    const int32_t last_tick = part->start + part_length - 1;
    for_each_audio_event(part, [&](PackedEvent* r) {
        AudioSegment* s = find_event_segment(r, part);
        if (s == nullptr) return;
        const int32_t start = part->start + packed_position(*r);
        const int32_t length = segment_length_at(s, start);
        // How far the event could sound if its segment ran on to the end of the file, which limits
        // the stretching below.
        const int32_t to_file_end =
            s->file != nullptr ? sample_length_in_ticks(start, s->file->length - s->start, segment_sample_rate(s)) : 0;
        const bool covers = start <= position && position <= start + length;
        const bool covers_last = start <= last_tick && last_tick <= start + length;
        // With an event from 0 to 1000 in a part of length 1000, position 1500 is not covered, but
        // tick 999 is; if the file reaches to 2000, the segment is lengthened to 1500.
        if (!covers && !(covers_last && start < position && position < start + to_file_end)) return;
        if (AudioSegment* cut = segment_ending_at(s, position - start, start)) set_event_segment_id(r, cut->id, part);
    });
    remove_part_audio_events(part);
    add_part_audio_events(part);
    return 1;
}

// Cuts the span from `from` to `to` out of the events and closes the gap: an event from 0 to 1000
// cut from 300 to 500 ends at 300, and its tail from 500 on is appended at 300. Answers the new
// end record's place, or null when a block was refused.
PackedEvent* cut_audio_event_range(PackedEvent* first, PackedEvent* write, TrackRecord* part, int32_t from, int32_t to)
{
    // This end record bounds the walk over the old events, and the first appended tail overwrites
    // it.
    PackedEvent* stop = landing(write, end_record());
    if (stop == nullptr) return nullptr;
    PackedEvent* w = stop;
    const int32_t part_end = part->start + part->length;
    struct Pending {
        PackedEvent main;
        PackedEvent cont;
        int32_t relative;
        int16_t id;
    };
    std::vector<Pending> appended;
    bool after_from = false;
    for (PackedEvent* r = find_packed_event_by_status(first, kAudioStatus); r != nullptr && r != stop;
         r = find_packed_event_by_status(packed_next(r), kAudioStatus)) {
        PackedEvent* c = audio_continuation(r, part);
        AudioSegment* s = find_event_segment(r, part);
        if (c == nullptr || s == nullptr) continue;
        const int32_t start = part->start + packed_position(*r);
        const int32_t length = segment_length_at(s, start);
        if (start >= from) {
            // An event that starts exactly at `to` needs no cutting, and the walk ends there.
            if (start == to) break;
            after_from = true;
        }
        if (!after_from && start < from && from < start + length) {
            if (AudioSegment* cut = segment_ending_at(s, from - start, start)) set_event_segment_id(r, cut->id, part);
            // A tail is made only when the event also sounds at `to` and `to` lies inside the
            // part.
            if (!(start <= to && to < start + length) || to >= part_end) continue;
            AudioSegment* tail = segment_starting_at(s, to - start, start);
            if (tail != nullptr) appended.push_back({*r, *c, from - part->start, tail->id});
        } else if (after_from && start <= to && to < start + length) {
            AudioSegment* tail = segment_starting_at(s, to - start, start);
            // The tail moves to `from`, but not before the part's start, as the position is
            // relative and must not be negative.
            if (tail != nullptr) appended.push_back({*r, *c, std::max(from, part->start) - part->start, tail->id});
        }
    }
    // Appended only after the walk, so that the walk never meets its own records.
    for (const Pending& p : appended) {
        w = append_event(w, part, p.main, p.cont, p.relative, p.id);
        if (w == nullptr) return nullptr;
    }
    return w;
}

// Runs after the part has been split and finds the two halves by their undo flags. An event
// sounding across the position is shortened in the left half, and its rest is inserted into the
// right one. Answers 0 when a half or its data is not found.
int16_t split_audio_part(TrackRecord* part, int32_t position)
{
    TrackRecord* left = nullptr;
    TrackRecord* right = nullptr;
    if ((part->undo_flags & kUndoLeftOfSplit) != 0) {
        // The mark is used up here, so a later call with this part takes the other way of finding
        // the halves.
        part->undo_flags = static_cast<uint8_t>(part->undo_flags & ~kUndoLeftOfSplit);
        left = part;
        for (TrackRecord* p = part->part_next; p != nullptr && is_part_record(p); p = p->part_next)
            if ((p->undo_flags & kUndoAdded) != 0 && p->start == position) {
                right = p;
                break;
            }
    } else {
        TrackRecord* track = is_part_record(part) ? track_of(part) : part;
        TrackRecord* copy = nullptr;
        for (TrackRecord* p = track != nullptr ? track->part_next : nullptr; p != nullptr && is_part_record(p);
             p = p->part_next)
            if ((p->undo_flags & kUndoCopy) != 0) {
                copy = p;
                break;
            }
        // The undo copy leads back to the record it was made from, which is the left half; the
        // next added part behind that is the right half.
        left = copy != nullptr ? copy->undo_link.undo_record : nullptr;
        for (TrackRecord* p = left != nullptr ? left->part_next : nullptr; p != nullptr && is_part_record(p);
             p = p->part_next)
            if ((p->undo_flags & kUndoAdded) != 0) {
                right = p;
                break;
            }
    }
    if (left == nullptr || right == nullptr || left->data == nullptr || right->data == nullptr) return 0;
    right->delay = 0;
    const int inserted = locked(left) ? 3 : 2;
    for_each_audio_event(left, [&](PackedEvent* r) {
        PackedEvent* c = audio_continuation(r, left);
        AudioSegment* s = find_event_segment(r, left);
        if (c == nullptr || s == nullptr) return;
        const int32_t start = left->start + packed_position(*r);
        // Both comparisons are strict: an event that starts or ends exactly at the position is not
        // divided.
        if (!(start < position && position < start + segment_length_at(s, start))) return;
        const PackedEvent main = *r;
        const PackedEvent cont = *c;
        if (AudioSegment* cut = segment_ending_at(s, position - start, start)) set_event_segment_id(r, cut->id, left);
        AudioSegment* tail = segment_starting_at(s, position - start, start);
        PackedEvent* at = find_packed_event(right->data, 1);
        if (tail == nullptr || at == nullptr || (at = open_records(at, inserted)) == nullptr) return;
        PackedEvent m{};
        m.data1 = static_cast<uint8_t>(main.data1 & 0x7F);
        m.status = main.status;
        m.data2 = static_cast<uint8_t>((tail->id >> 8) & 0x7F);
        *at = m;
        // The opened records may lie on both sides of a block boundary, so each place is reached
        // by packed_next.
        PackedEvent* q = packed_next(at);
        if (inserted == 3) {
            PackedEvent t{};
            set_time_record(&t, left->start);
            *q = t;
            q = packed_next(q);
        }
        PackedEvent k{};
        k.data1 = static_cast<uint8_t>(cont.data1 | 0x80);
        k.position[0] = static_cast<uint8_t>(tail->id);
        k.position[1] = cont.position[1];
        k.position[2] = cont.position[2];
        // Only the channel bits are kept; the low nibble and data2 stay 0, so the rest starts
        // without a time offset.
        k.status = static_cast<uint8_t>(cont.status & 0xF0);
        *q = k;
    });
    scan_part_end(right, false);
    remove_part_audio_events(left);
    add_part_audio_events(left);
    remove_part_audio_events(right);
    add_part_audio_events(right);
    return 1;
}

// The reverse of read_part_events for one node, without a time record. The channel of the node's
// part replaces the node's own unless it is -1. Null means that a block was refused, possibly
// after the main record was written.
PackedEvent* pack_audio_node(PackedEvent* write, const EventNode* n, int32_t position)
{
    PackedEvent main{};
    const int8_t part_channel = n->part != nullptr ? n->part->channel : -1;
    main.data1 = static_cast<uint8_t>((part_channel != -1 ? part_channel : n->data1) & 0x7F);
    set_packed_position(main, position);
    main.status = n->status;
    main.data2 = static_cast<uint8_t>(n->data2 & 0x7F);
    const auto word = static_cast<uint16_t>(n->value);
    const auto offset = static_cast<uint16_t>(n->work);
    PackedEvent cont{};
    // A word of 0x145 gives data1 0x85 here and a status high nibble of 5 below; channel_word puts
    // them together as 5 << 6 | 5 = 0x145.
    cont.data1 = static_cast<uint8_t>(0x80 | (word & 0x3F));
    cont.position[0] = n->data3;
    cont.position[1] = static_cast<uint8_t>(n->length);
    cont.position[2] = static_cast<uint8_t>(n->length >> 8);
    cont.status = static_cast<uint8_t>(((word >> 6) & 0x0F) << 4 | ((offset >> 8) & 0x0F));
    cont.data2 = static_cast<uint8_t>(offset);
    PackedEvent* w = put_packed(write, main);
    return w != nullptr ? put_packed(w, cont) : nullptr;
}

// Takes events from `from` up to but not including `to` and stores them relative to `from`, so one
// at `from` lands at 0. The end record is written even when no event lies in the range.
PackedEvent* pack_audio_event_range(PackedEvent* write, int32_t from, int32_t to)
{
    PackedEvent* w = write;
    EventNode* tail = get_list_tail(AudioEventList);
    for (EventNode* n = get_edit_list(AudioEventList)->next; n != nullptr && n != tail && w != nullptr; n = n->next) {
        if (n->position < from || n->position >= to) continue;
        w = pack_audio_node(w, n, n->position - from);
    }
    return w != nullptr ? landing(w, end_record()) : nullptr;
}

// Moves events so that position plus offset falls on the nearest grid line. With a mode other than
// 1 or a grid of 0 or less nothing is rounded, but the limits at 0 and at the part's start still
// apply.
int16_t quantize_audio_events(const QuantizeSettings* settings, int16_t slot, int16_t mode)
{
    EventNode* head = get_edit_list(slot);
    EventNode* tail = get_list_tail(slot);
    for (EventNode* n = head->next; n != tail; n = n->next)
        if (!is_continuation_node(n)) n->flags = static_cast<uint16_t>(n->flags & ~kMarkDone);
    const int32_t g = settings->grid;
    for (EventNode* n = head->next; n != tail;) {
        // Fetched before the event is moved, so the walk goes on from its old place.
        EventNode* next = last_node_of_event(n)->next;
        if ((n->flags & kMarkDone) != 0 || (n->status & 0xF0) != kAudioStatus || audio_links.edit_filter_passes(n) == 0) {
            n = next;
            continue;
        }
        n->flags |= kMarkDone;
        int32_t p = n->position;
        if (mode == 1 && g > 0) {
            const int32_t o = audio_event_offset(n);
            p = p + g / 2 - ((o + p + g / 2) % g + g) % g;
        }
        p = std::max(p, 0);
        if (n->part != nullptr) p = std::max(p, n->part->start);
        // Looked up while n still has its old position, so the list is in order during the search.
        // If n already stands in the right place it is not relinked.
        EventNode* before = find_event_at(head, p);
        n->position = p;
        if (before != n && before != n->next) move_event_before(n, before);
        n = next;
    }
    return 1;
}

// Clears the bits on events only; continuation nodes keep their flags.
void clear_audio_list_marks(uint16_t bits)
{
    EventNode* tail = get_list_tail(AudioEventList);
    for (EventNode* n = get_edit_list(AudioEventList)->next; n != nullptr && n != tail; n = n->next)
        if (!is_continuation_node(n)) n->flags = static_cast<uint16_t>(n->flags & ~bits);
}
