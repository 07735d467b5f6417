#include "sequencer/part_edits.h"
#include <algorithm>
#include "sequencer/locate_cycle.h"
#include "sequencer/part_placing.h"
#include "sequencer/transport.h"
#include "song/model/arrangement_link.h"
#include "song/model/arrangements.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/model/edit_slots.h"
#include "song/model/parts.h"
#include "song/time/time_lock.h"

PartEditUndo part_edit_undo;
PartEditLinks part_edit_links;

void reset_part_edit_links()
{
    part_edit_links.begin_undo = [](const char*) {};
    part_edit_links.decide = [](const char*, const char*, const char*) -> int16_t { return 0; };
    part_edit_links.owns_track = [](const TrackRecord*) { return true; };
    part_edit_links.cut_part_audio_events = [](PackedEvent*, PackedEvent* write, TrackRecord*, int32_t, int32_t) {
        return write;
    };
    part_edit_links.split_part_audio_events = [](TrackRecord*, TrackRecord*, int32_t) {};
    part_edit_links.set_audio_length = [](TrackRecord*, int32_t) {};
}

void reset_part_edit_undo()
{
    part_edit_undo.keep_copy = [](TrackRecord*) -> int16_t { return 1; };
    part_edit_undo.mark_added = [](TrackRecord*) -> int16_t { return 1; };
    part_edit_undo.remove = [](TrackRecord* part) -> int16_t { return delete_part(part, part->arrangement); };
}

int16_t remove_part(TrackRecord* record)
{
    if (record == nullptr) return 0;
    if (is_part_record(record)) return part_edit_undo.remove(record) != 0 ? 1 : 0;
    int16_t removed = 0;
    for (TrackRecord* p = record->part_next; p != nullptr;) {
        TrackRecord* next = p->part_next;
        if (part_edit_undo.remove(p) != 0) removed = 1;
        p = next;
    }
    return removed;
}

namespace {

const bool undo_ready = (reset_part_edit_undo(), reset_part_edit_links(), true);

int32_t part_end(const TrackRecord* p) { return p->start + p->length; }

void free_stream(PackedEvent* data)
{
    if (data != nullptr)
        free_packed_data(block_of_payload(data));
}

// The events of [from, to) of a part's data (part positions), moved by shift, in a stream
// of their own with its end record; null when a block was refused.
PackedEvent* copy_range(PackedEvent* data, int32_t from, int32_t to, int32_t shift)
{
    PackedEvent* stream = new_packed_stream(kPurposePartData);
    if (stream == nullptr)
        return nullptr;
    PackedEvent* begin = data;
    while (begin != nullptr && !is_end_record(*begin) &&
           (is_continuation(*begin) || packed_position(*begin) < from))
        begin = packed_next(begin);
    PackedEvent* at = stream;
    if (begin != nullptr && !is_end_record(*begin))
        at = copy_shifted_until(begin, stream, to, shift);
    PackedEvent end{};
    set_end_record(end);
    if (at == nullptr || put_packed(at, end) == nullptr || out_of_memory != 0) {
        free_stream(stream);
        return nullptr;
    }
    return stream;
}

// The events of [from, to) moved by shift, written at `at`; the write position after them,
// null when a block was refused.
PackedEvent* append_range(PackedEvent* data, PackedEvent* at, int32_t from, int32_t to, int32_t shift)
{
    PackedEvent* begin = data;
    while (begin != nullptr && !is_end_record(*begin) &&
           (is_continuation(*begin) || packed_position(*begin) < from))
        begin = packed_next(begin);
    if (begin == nullptr || is_end_record(*begin))
        return at;
    return copy_shifted_until(begin, at, to, shift);
}

// The part takes the new data; its old data goes unless an association still holds it.
void take_data(TrackRecord* part, PackedEvent* data)
{
    PackedEvent* old = part->data;
    replace_part_data(part, data);
    part->flags &= uint8_t(~kRecordSharesData);
    if (old != nullptr && old != data && count_part_copies(part->arrangement, old) == 0 &&
        !arrangement_link.association_holds_data(old))
        free_stream(old);
    scan_part_end(part, false);
}

void retime(TrackRecord* part, int16_t mode)
{
    if (is_time_locked(part))
        arrangement_link.retime_locked_part(part, mode);
}

TrackRecord* next_visible_on_track(TrackRecord* part)
{
    TrackRecord* n = part->part_next;
    while (n != nullptr && is_hidden_record(n))
        n = n->part_next;
    return n;
}

bool group_or_unknown(const TrackRecord* p) { return is_group_record(p) || p->track_class == kTrackClassGroup; }

}  // namespace

int16_t split_part(TrackRecord* part, int32_t position)
{
    if (group_or_unknown(part) || position - part->start < kMinSplitDistance ||
        part_end(part) - position <= kMinSplitDistance)
        return 0;
    const int32_t offset = position - part->start;
    PackedEvent* first = copy_range(part->data, 0, offset, 0);
    PackedEvent* second = first != nullptr ? copy_range(part->data, offset, kEndOfPart, -offset) : nullptr;
    TrackRecord* rest = second != nullptr ? copy_part(part, 1) : nullptr;
    if (rest == nullptr || out_of_memory != 0) {
        free_stream(first);
        free_stream(second);
        if (rest != nullptr)
            free_track_record(rest);
        return 0;
    }
    stop_part_playback(part);
    if ((part->flags & kRecordWorkMark) == 0)
        part_edit_undo.keep_copy(part);
    rest->data = second;
    rest->flags &= uint8_t(~(kRecordSharesData | kRecordSelected));
    rest->start = position;
    rest->length = part_end(part) - position;
    rest->lead_offset = 0;
    arrangement_link.clear_undo_state(rest);
    take_data(part, first);
    part->length = offset;
    if (!set_part_track(rest, part->arrangement, part->track_number, position)) {
        free_part(rest);
        restart_part_playback(part);
        return 0;
    }
    part_edit_undo.mark_added(rest);
    scan_part_end(rest, false);
    retime(rest, 1);
    if (is_audio_record(part)) {
        part_edit_links.set_audio_length(part, part->length);
        part_edit_links.set_audio_length(rest, rest->length);
    }
    renumber_tracks(part->arrangement);
    restart_part_playback(part);
    restart_part_playback(rest);
    return 1;
}

int16_t split_into_pieces(TrackRecord* part, int32_t position)
{
    const int32_t step = position - part->start;
    if (step <= kMinSplitDistance)
        return 0;
    if (group_or_unknown(part))
        return 1;
    clear_track_flags(part->arrangement, kRecordWorkMark);
    int32_t e = position;
    const int32_t end = part_end(part);
    for (TrackRecord* p = part; p != nullptr && e < end && out_of_memory == 0;) {
        TrackRecord* next = next_visible_on_track(p);
        if (!group_or_unknown(p) && (p->undo_flags & kUndoCopy) == 0 && p->start < e && e < part_end(p)) {
            if ((p->flags & kRecordWorkMark) == 0)
                part_edit_undo.keep_copy(p);
            p->flags |= kRecordWorkMark;
            const bool audio = is_audio_record(p);
            if (split_part(p, e) == 1) {
                next = next_visible_on_track(p);   // the new piece from e
                if (audio) {
                    p->undo_flags |= kUndoSplitAudio;
                    part_edit_links.split_part_audio_events(p, next, e);
                }
            }
            e += step;
            p = next;
            continue;
        }
        if (p->start >= e)
            e += step;
        else
            p = next;
    }
    clear_track_flags(part->arrangement, kRecordWorkMark);
    return 1;
}

int16_t range_covers_part(const TrackRecord* part, int32_t from, int32_t to)
{
    return from <= part->start && to >= part_end(part) ? 1 : 0;
}

int16_t cut_part_range(TrackRecord* part, int32_t a, int32_t b)
{
    const bool frozen = group_or_unknown(part);
    stop_part_playback(part);
    if (range_covers_part(part, a, b) != 0) {
        remove_part(part);
        return 0;
    }
    const int32_t d = b - a;
    const int32_t relA = a - part->start;
    const int32_t relB = b - part->start;
    const int32_t newLength = std::max(0, relA) + std::max(0, part_end(part) - b);
    if (!frozen) {
        PackedEvent* data = new_packed_stream(kPurposePartData);
        PackedEvent* at = data;
        if (at != nullptr && relA > 0)
            at = append_range(part->data, at, 0, relA, 0);
        if (at != nullptr && is_audio_record(part))
            at = part_edit_links.cut_part_audio_events(data, at, part, a, b);
        if (at != nullptr)
            at = append_range(part->data, at, std::max(0, relB), kEndOfPart, relA > 0 ? -d : -relB);
        PackedEvent end{};
        set_end_record(end);
        if (at == nullptr || put_packed(at, end) == nullptr || out_of_memory != 0) {
            free_stream(data);
            restart_part_playback(part);
            return -1;
        }
        part_edit_undo.keep_copy(part);
        part->flags69 |= kRecordShiftDone;
        take_data(part, data);
    } else {
        part_edit_undo.keep_copy(part);
        part->flags69 |= kRecordShiftDone;
    }
    part->length = newLength;
    const uint8_t saved = part->flags69;
    part->flags69 &= uint8_t(~kRecordShiftDone);
    if (is_time_locked(part))
        arrangement_link.retime_locked_part(part, 3);
    restart_part_playback(part);
    part->flags69 = saved;
    return 1;
}

int16_t locators_in_order()
{
    const TransportBlock& b = live_transport_block();
    return b.left < b.right ? 1 : 0;
}

int16_t rebuild_cycle_if_on(int32_t)
{
    if ((live_transport_block().modeFlags & kModeCycle) != 0)
        rebuild_cycle();
    return 1;
}

int16_t new_part_between_locators(TrackRecord* track)
{
    if (track == nullptr || track->track_class == kTrackClassStylePlayer || !part_edit_links.owns_track(track))
        return 0;
    const TransportBlock& b = live_transport_block();
    if (track_part_at(track, b.left, 1) != nullptr &&
        part_edit_links.decide(get_message_text(kTextPartAtLeftLocator), get_message_text(kTextCreateAnyway),
                               get_message_text(kTextDontCreate)) != 0)
        return 0;
    if (locators_in_order() == 0)
        return 0;
    part_edit_links.begin_undo(get_message_text(kTextNewPart));
    TrackRecord* part = alloc_track();
    if (part == nullptr || out_of_memory != 0)
        return 0;
    *part = *track;
    part->next = part->prev = part->part_back = part->part_next = nullptr;
    part->extensions = nullptr;
    arrangement_link.clear_undo_state(part);
    part_edit_undo.mark_added(part);
    PackedEvent* data = new_packed_stream(kPurposePartData);
    if (data == nullptr) {
        free_track_record(part);
        return 0;
    }
    part->data = data;
    part->last_block = block_of_payload(data);
    part->flags = uint8_t((part->flags & ~(kRecordInEditSlot | kRecordSharesData)) | kRecordSelected);
    part->start = b.left;
    part->length = b.right - b.left;
    part->lead_offset = 0;
    if (is_time_locked(part))
        update_part_time_span(part);
    if (!set_part_track(part, track->arrangement, track->track_number, part->start)) {
        free_part(part);
        return 0;
    }
    renumber_tracks(track->arrangement);
    restart_part_playback(part);
    return 1;
}

int16_t split_all_parts_at(TrackRecord* part, int32_t position)
{
    int16_t split = 0;
    for_each_arrangement_part(part->arrangement, [&](TrackRecord* p) {
        if (out_of_memory == 0 && !is_hidden_record(p) && !part_open_in_editor(p) && part_covers(p, position))
            split = int16_t(split | split_part_at(p, position));
    });
    return split;
}

int16_t glue_with_next(TrackRecord* part)
{
    TrackRecord* next = next_visible_on_track(part);
    if (next == nullptr || group_or_unknown(part) || group_or_unknown(next))
        return 0;
    const int32_t length = std::max(part->length, part_end(next) - part->start);
    PackedEvent* merged = new_packed_stream(kPurposePartData);
    if (merged == nullptr ||
        merge_event_streams(part->data, next->data, merged, length, next->start - part->start) == nullptr ||
        out_of_memory != 0) {
        free_stream(merged);
        return 0;
    }
    stop_part_playback(part);
    part_edit_undo.keep_copy(part);
    take_data(part, merged);
    remove_part(next);
    part->length = length;
    retime(part, 0);
    restart_part_playback(part);
    return 1;
}

int16_t glue_following_parts(TrackRecord* part)
{
    for (TrackRecord* p = part; p != nullptr; p = next_visible_on_track(p))
        if (part_open_in_editor(p))
            return 0;
    int16_t glued = 0;
    while (next_visible_on_track(part) != nullptr && glue_with_next(part) == 1)
        glued = 1;
    return glued;
}

int16_t glue_part_chain(TrackRecord* part)
{
    if (group_or_unknown(part))
        return 0;
    int32_t end = part_end(part);
    for (TrackRecord* p = part; p != nullptr; p = next_visible_on_track(p)) {
        if (part_open_in_editor(p))
            return 0;
        end = std::max(end, part_end(p));
    }
    PackedEvent* data = merge_range_of_parts(part->arrangement, part->track_number, part->start, end);
    TrackRecord* glued = data != nullptr ? copy_part(part, 1) : nullptr;
    if (glued == nullptr || out_of_memory != 0) {
        free_stream(data);
        if (glued != nullptr)
            free_track_record(glued);
        return 0;
    }
    arrangement_link.clear_undo_state(glued);
    glued->data = data;
    glued->flags &= uint8_t(~(kRecordSharesData | kRecordInEditSlot));
    glued->length = end - part->start;
    glued->lead_offset = 0;
    const int16_t arrangement = part->arrangement;
    const int16_t track = part->track_number;
    const int32_t start = part->start;
    for (TrackRecord* p = part; p != nullptr;) {
        TrackRecord* next = next_visible_on_track(p);
        stop_part_playback(p);
        remove_part(p);
        p = next;
    }
    if (!set_part_track(glued, arrangement, track, start)) {
        free_part(glued);
        return 0;
    }
    part_edit_undo.mark_added(glued);
    renumber_tracks(arrangement);
    restart_part_playback(glued);
    scan_part_end(glued, false);
    return 1;
}

int16_t set_part_start(TrackRecord* part, int32_t position)
{
    position = std::max(0, position);
    if (group_or_unknown(part) || position >= part_end(part))
        return 0;
    if (position == part->start)
        return 1;
    // Earlier: every event moves later by the lead-in; later: those before the new start go.
    const int32_t lead = part->start - position;
    PackedEvent* data = copy_range(part->data, lead < 0 ? -lead : 0, kEndOfPart, lead);
    if (data == nullptr)
        return 0;
    stop_part_playback(part);
    part->length += lead;
    take_data(part, data);
    part->lead_offset = 0;
    move_part(part, part->track_number, part->arrangement, position);
    if (!is_audio_record(part))
        restart_part_playback(part);
    retime(part, 5);
    return 1;
}

int16_t extend_part_start(TrackRecord* part, int32_t position)
{
    if (position >= part->start)
        return 0;
    return set_part_start(part, position);
}

int16_t set_part_length(TrackRecord* part, int32_t length)
{
    if (length >= part->length || group_or_unknown(part)) {
        part_edit_undo.keep_copy(part);
        part->length = length;
        return 1;
    }
    const int16_t cut = cut_part_range(part, part->start + length, part_end(part));
    if (cut != 1)
        return 0;
    if (is_audio_record(part))
        part_edit_links.set_audio_length(part, length);
    return 1;
}

int16_t remove_unprotected_parts(TrackRecord* part)
{
    int16_t removed = 0;
    for (TrackRecord* p = part; p != nullptr;) {
        TrackRecord* next = next_visible_on_track(p);
        if (!is_hidden_record(p) && !part_open_in_editor(p) && remove_part(p) != 0)
            removed = 1;
        p = next;
    }
    return removed;
}

TrackRecord* track_part_at(TrackRecord* track, int32_t position, int32_t length)
{
    TrackRecord* overlapping = nullptr;
    for (TrackRecord* p = track->part_next; p != nullptr; p = p->part_next) {
        if (is_hidden_record(p) || group_or_unknown(p))
            continue;
        if (p->start <= position && position < part_end(p))
            return p;
        if (overlapping == nullptr && p->start < position + length && part_end(p) > position)
            overlapping = p;
    }
    return overlapping;
}
