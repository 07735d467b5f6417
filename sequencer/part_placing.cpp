/*
 * Puts a stretch of new events on a track, either as a part of its own or worked into the parts
 * already there. place_part_data steers this: it finds or makes the track, looks for a part the
 * events meet, may lengthen that part to the front, and then calls place_as_part_of_its_own or
 * walks the overlapped parts with place_into_part. Stretches no part covers come back to it
 * through place_piece. Records hold song positions while events count from their part's start, so
 * the steps keep converting between the two. kRecordWorkMark tells which parts already have the
 * new events.
 */
#include "sequencer/part_placing.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include "sequencer/part_edits.h"
#include "song/model/arrangement_link.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slots.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"
#include "song/time/time_lock.h"

namespace {

// Summed in 64 bits because start plus length may exceed int32_t.
int64_t placing_end_of(const TrackRecord* p) { return int64_t{p->start} + p->length; }
bool placing_skipped(const TrackRecord* p) { return is_hidden_record(p); }
// Group parts neither give events to a merge nor take new ones; data that meets one becomes a
// separate part.
bool never_merged(const TrackRecord* p)
{
    return p->track_class == kTrackClassGroup || (p->flags & kRecordGroupPart) != 0;
}
void free_placing_data(PackedEvent* data)
{
    if (data != nullptr) free_packed_data(block_of_payload(data));
}
TrackRecord* next_shown_part(TrackRecord* p)
{
    for (TrackRecord* q = p->part_next; q != nullptr; q = q->part_next)
        if (!placing_skipped(q)) return q;
    return nullptr;
}

// New data with the events of data at [from, to), moved to start at 0; null when out of
// memory. *any tells whether an event was copied.
PackedEvent* copy_event_range(PackedEvent* data, int32_t from, int32_t to, bool* any)
{
    // With events at 10, 50 and 90, the range 40 to 80 copies just the one at 50, which lands at
    // 10. An event exactly at to is left out, and an empty range still yields a stream with an end
    // record.
    PackedEvent* first = find_packed_event(data, from);
    *any = first != nullptr && !is_end_record(*first) && packed_position(*first) < to;
    PackedEvent* target = new_packed_stream(kPurposePartData);
    if (target == nullptr) return nullptr;
    PackedEvent* at = copy_shifted_until(first, target, to, -from);
    PackedEvent end{};
    set_end_record(end);
    if (at == nullptr || put_packed(at, end) == nullptr || out_of_memory != 0) {
        free_placing_data(target);
        return nullptr;
    }
    return target;
}

// Step 6: the data as a new part of track n at start.
int16_t place_as_part_of_its_own(int32_t start, int32_t length, int32_t lead, TrackRecord* given, int16_t track,
                                 int16_t arrangement, PackedEvent* data, int32_t pre)
{
    TrackRecord* t = get_track(track, arrangement);
    TrackRecord* r = given;
    // Without a given record the part starts as a copy of its track's record, so it takes over the
    // track's settings; what belongs to the track alone is cleared.
    if (r == nullptr) {
        if (t == nullptr || (r = alloc_track()) == nullptr) {
            free_placing_data(data);
            return 0;
        }
        *r = *t;
        r->extensions = nullptr;
        r->state = 0;
        r->edit_slot = kNoEditSlot;
    }
    r->next = r->prev = r->part_back = r->part_next = nullptr;
    r->data = data;
    r->length = length;
    r->start = start;
    r->track_number = track;
    // A pre of 0 to 767 is kept and anything else is stored as 0. For an audio record the next
    // line replaces it with the lead, clamped so that it fits the 16-bit field.
    r->lead_offset = static_cast<int16_t>(pre >= 0 && pre < kLongestStoredOffset ? pre : 0);
    if (is_audio_record(r)) r->lead_offset = static_cast<int16_t>(length == 68 ? 68 : std::clamp(lead, 0, 0x7FFF));
    r->flags &= static_cast<uint8_t>(~(kRecordSharesData | kRecordInEditSlot | kRecordGroupPart));
    r->flags |= kRecordWorkMark | kRecordSelected;
    if (is_time_locked(r)) update_part_time_span(r);
    r->undo_flags = kUndoAdded; // new for undo
    if (!set_part_track(r, arrangement, track, start)) {
        // The data is detached first so that it is freed once. A given record still belongs to the
        // caller and is not freed here.
        r->data = nullptr;
        if (given == nullptr) free_track_record(r);
        free_placing_data(data);
        return 0;
    }
    scan_part_end(r, false);
    renumber_tracks(arrangement);
    part_edit_undo.mark_added(r);
    restart_part_playback(r);
    return 1;
}

// Mixes or replaces the new events that fall on s into s; false when out of memory (s keeps
// its data).
bool place_into_part(TrackRecord* s, int32_t a, int32_t g, PackedEvent* data, uint16_t mode, int16_t arrangement,
                     bool front_extended, int32_t lead, int32_t pre)
{
    // Playback of s stops before its stream is exchanged; each way out below starts it again.
    stop_part_playback(s);
    const int64_t s_end = placing_end_of(s);
    // u is how far the new range reaches, counted from the start of s. With a = 100, g = 500 and s
    // at 300 with length 400, u is 200, and incoming is looked up at 200 in the new data.
    int32_t u = static_cast<int32_t>(std::min<int64_t>(int64_t{g} - s->start, s->length));
    // With the join bit, a range that goes on behind s is not cut at the end of s.
    if ((mode & kPlaceKindJoin) != 0 && s_end < g) u = static_cast<int32_t>(int64_t{g} - s->start);
    PackedEvent* incoming = find_packed_event(data, static_cast<int32_t>(int64_t{s->start} - a));
    PackedEvent* block = new_packed_stream(kPurposePartData);
    if (block == nullptr) {
        restart_part_playback(s);
        return false;
    }
    // Has to happen before s->data changes, so that undo gets the former events.
    arrangement_link.keep_undo_copy(s);
    // Added to a new event's position to give its position in s. In the example above it is -200,
    // so an event at 250 in the new data goes to 50 in s, song position 350 either way.
    const int32_t shift = static_cast<int32_t>(int64_t{a} - s->start);
    PackedEvent* done = nullptr;
    if ((mode & kPlaceReplaceEvents) != 0) {
        // s's events before the new range, the new ones (as far as s reaches, u - shift in the
        // new data's positions), s's from the range's end on.
        const int32_t from = std::max(shift, 0);
        const int32_t to = static_cast<int32_t>(int64_t{g} - s->start);
        done = replace_event_range(block, s->data, incoming, from, to, u - shift - to + from, shift);
    } else {
        // The limit is raised to the length of s, 400 in the example, because its own events
        // behind the new range must stay.
        u = std::max(u, s->length);
        done = merge_event_streams(s->data, incoming, block, u, shift);
    }
    if (done == nullptr || out_of_memory != 0) {
        free_placing_data(block);
        restart_part_playback(s);
        return false;
    }
    PackedEvent* old = s->data;
    s->data = block;
    // s already points at the new block here, so a hit means that another holder still needs the
    // old data.
    if (old != nullptr && !part_shares_events(arrangement, old)) free_placing_data(old);
    s->flags &= static_cast<uint8_t>(~kRecordSharesData);
    scan_part_end(s, false);
    // The lead is remembered only for a part that was lengthened to the front; otherwise an
    // earlier value no longer applies and is reset.
    s->lead_offset = static_cast<int16_t>(front_extended && pre < kLongestStoredOffset ? lead + pre : 0);
    s->flags |= kRecordWorkMark;
    restart_part_playback(s);
    return true;
}

// Places the events of data at [from, to) (relative to a) recursively as their own data.
int16_t place_piece(PackedEvent* data, int32_t a, int32_t from, int32_t to, int16_t track, int16_t arrangement,
                    uint16_t mode, int32_t pre)
{
    // An empty or reversed stretch counts as placed, so callers need not test for gaps of no
    // length.
    if (to <= from) return 1;
    bool any = false;
    // from and to are song positions, while data counts from a.
    PackedEvent* piece =
        copy_event_range(data, static_cast<int32_t>(int64_t{from} - a), static_cast<int32_t>(int64_t{to} - a), &any);
    if (piece == nullptr) return 0;
    // A stretch without events makes no part, so gaps are not filled with empty ones.
    if (!any) {
        free_placing_data(piece);
        return 1;
    }
    return place_part_data(from, to - from, 0, nullptr, track, arrangement, piece, mode, pre);
}

// The take finisher's entry (start, length, track, arrangement, data, kind, lead).
int16_t place_take_data(int32_t start, int32_t length, int16_t track, int16_t arrangement, PackedEvent* data,
                        int16_t kind, int16_t lead)
{
    return place_part_data(start, length, lead, nullptr, track, arrangement, data, static_cast<uint16_t>(kind), 0);
}

}  // namespace

// Any part that holds the data counts, the caller's own included, so a caller must give its part
// the new data before asking.
bool part_shares_events(int16_t arrangement, const PackedEvent* data)
{
    return count_part_copies(arrangement, data) > 0 || arrangement_link.association_holds_data(data);
}

// The bounds may coincide: a part from 100 to 200 covers the range 100 to 200. Group parts can be
// returned too.
TrackRecord* find_part_covering(int16_t arrangement, int16_t track, int32_t from, int32_t to)
{
    TrackRecord* t = get_track(track, arrangement);
    for (TrackRecord* p = t != nullptr ? t->part_next : nullptr; p != nullptr; p = p->part_next)
        if (!placing_skipped(p) && p->start <= from && to <= placing_end_of(p)) return p;
    return nullptr;
}

// A part that holds the whole range wins over an earlier one that merely overlaps it. For 100 to
// 200 with parts at 0 to 150 and 90 to 300, the second is returned. Group parts count in the first
// search but not in the second, and a part that ends exactly at position does not overlap.
TrackRecord* find_part_for_range(TrackRecord* track, int32_t position, int32_t length)
{
    if (track == nullptr) return nullptr;
    const int64_t end = int64_t{position} + length;
    for (TrackRecord* p = track->part_next; p != nullptr; p = p->part_next)
        if (!placing_skipped(p) && p->start <= position && end <= placing_end_of(p)) return p;
    for (TrackRecord* p = track->part_next; p != nullptr; p = p->part_next) {
        if (placing_skipped(p) || never_merged(p)) continue;
        const bool starts_inside = p->start >= position && p->start < end;
        const bool reaches_in = p->start < position && placing_end_of(p) > position;
        if (starts_inside || reaches_in) return p;
    }
    return nullptr;
}

// The first shown part that ends after from supplies the starting stream, and later parts are
// merged in one at a time. Each merge writes a new block and frees the former one, so a single
// stream is held between rounds.
PackedEvent* merge_range_of_parts(int16_t arrangement, int16_t track, int32_t from, int32_t to)
{
    TrackRecord* t = get_track(track, arrangement);
    TrackRecord* first = t != nullptr ? t->part_next : nullptr;
    while (first != nullptr && (placing_skipped(first) || placing_end_of(first) <= from)) first = first->part_next;
    if (first == nullptr || never_merged(first)) return nullptr;
    const int32_t span = static_cast<int32_t>(int64_t{to} - from);
    bool any = false;
    PackedEvent* merged = copy_event_range(first->data, static_cast<int32_t>(int64_t{from} - first->start),
                                           static_cast<int32_t>(int64_t{to} - first->start), &any);
    if (merged == nullptr) return nullptr;
    for (TrackRecord* p = first->part_next; p != nullptr && p->start < to; p = p->part_next) {
        if (placing_skipped(p) || never_merged(p) || placing_end_of(p) < from) continue;
        PackedEvent* block = new_packed_stream(kPurposePartData);
        if (block == nullptr) {
            free_placing_data(merged);
            return nullptr;
        }
        // The shift turns positions in p into positions from from: with from 1000 and p at 1200,
        // an event at 30 goes to 230.
        const PackedEvent* done =
            merge_event_streams(merged, p->data, block, span, static_cast<int32_t>(int64_t{p->start} - from));
        free_placing_data(merged);
        merged = block;
        if (done == nullptr || out_of_memory != 0) {
            free_placing_data(merged);
            return nullptr;
        }
    }
    return merged;
}

// The absorbed parts are collected first and removed only after the merge has succeeded, so
// running out of memory leaves the track as it was.
PackedEvent* join_parts_through(int16_t arrangement, int16_t track, TrackRecord* part, int32_t end)
{
    int64_t e = placing_end_of(part);
    std::vector<TrackRecord*> joined;
    for (TrackRecord* p = part->part_next; p != nullptr && p->start < end; p = p->part_next) {
        if (placing_skipped(p) || never_merged(p)) continue;
        joined.push_back(p);
        // The furthest end counts, since an earlier part may reach beyond a later one.
        e = std::max(e, placing_end_of(p));
    }
    stop_part_playback(part);
    PackedEvent* merged = merge_range_of_parts(arrangement, track, part->start, static_cast<int32_t>(e));
    if (merged == nullptr) {
        restart_part_playback(part);
        return nullptr;
    }
    PackedEvent* old = part->data;
    part->data = merged;
    part->length = static_cast<int32_t>(e - part->start);
    part->flags &= static_cast<uint8_t>(~kRecordSharesData);
    scan_part_end(part, false);
    if (old != nullptr && !part_shares_events(arrangement, old)) free_placing_data(old);
    for (TrackRecord* p : joined) remove_part(p);
    // This may already be freed; place_part_data only compares it with null to see whether the
    // join worked.
    return old;
}

// The order of the tests matters: audio tracks never reach the merging code, and a missing track
// is created before parts are searched. After that the kind in mode decides between inserting the
// given record, joining, and working the events into existing parts.
int16_t place_part_data(int32_t a, int32_t len, int32_t lead, TrackRecord* part, int16_t n, int16_t arr,
                        PackedEvent* data, uint16_t mode, int32_t pre)
{
    if (data == nullptr) return 0;
    if (len < 0 || head_of_arrangement(arr) == nullptr) {
        free_placing_data(data);
        return 0;
    }
    const int32_t g = clamp_position(int64_t{a} + len);
    TrackRecord* t = get_track(n, arr);
    if (t != nullptr && is_audio_record(t)) return place_as_part_of_its_own(a, len, lead, part, n, arr, data, pre);
    if (t == nullptr) {
        if (const char* name = get_message_text(kTextNewTrackName)) {
            std::memset(track_template.name, 0, kTrackNameBytes);
            std::strncpy(track_template.name, name, kTrackNameBytes - 1);
        }
        track_template.flags = 0;
        track_template.flags69 = 0;
        track_template.flags94 = 0;
        t = new_track(&track_template, arr, n);
        if (t == nullptr) {
            free_placing_data(data);
            return 0;
        }
        // From here on the number of the track really made is used, not the one asked for.
        n = t->track_number;
    }
    const uint16_t kind = mode & kPlaceKindMask;
    // The search starts behind the lead and pre, so a part that begins where these end can be
    // found and lengthened to the front.
    const int32_t inner = clamp_position(int64_t{a} + pre + lead);
    TrackRecord* r = find_part_for_range(t, inner, static_cast<int32_t>(int64_t{g} - inner));
    bool front_extended = false;
    if (r != nullptr && r->start == inner && placing_end_of(r) >= g && !never_merged(r)) {
        // With a = 0, lead 96 and pre 0, a part at 96 with length 400 becomes one at 0 with length
        // 496. Its events move up by 96, so one at 10 goes to 106 and keeps its song position of
        // 106.
        const int32_t ahead = lead + pre;
        // The events are shifted in place: a part whose data other parts share (ghost copies,
        // a drag) takes a copy of its own first, so theirs stay where they are.
        if (ahead != 0 && r->data != nullptr &&
            (count_part_copies(arr, r->data) > 1 || arrangement_link.association_holds_data(r->data))) {
            PackedEvent* own = new_packed_stream(kPurposePartData);
            if (own == nullptr || copy_packed_stream(r->data, own) == nullptr) {
                free_placing_data(own);
                free_placing_data(data);
                return 0;
            }
            // The old stream is not freed, as its other holders still use it.
            r->data = own;
        }
        r->start -= ahead;
        r->length += ahead;
        if (is_audio_record(r) && r->lead_offset == 0) r->lead_offset = static_cast<int16_t>(lead);
        if (ahead != 0) {
            move_part(r, n, arr, r->start);
            shift_event_positions(r->data, kEndOfPart, ahead);
            arrangement_link.retime_locked_part(r, 5);
        }
        front_extended = true;
    }
    if (r == nullptr || (kind == kPlaceKindRecord && part == nullptr) || never_merged(r))
        return place_as_part_of_its_own(a, len, lead, part, n, arr, data, pre);
    // The search above began at inner; a part that holds the whole range from a to g is the better
    // target, and the walk below then ends with it.
    if (TrackRecord* covering = find_part_covering(arr, n, a, g)) r = covering;

    // The given record is inserted over the part that was found, and no events are merged.
    if (kind == kPlaceKindRecord) {
        // On failure the record goes back to the caller without data, because the data is freed
        // here.
        part->data = data;
        if (!set_part_track(part, arr, n, a)) {
            part->data = nullptr;
            free_placing_data(data);
            return 0;
        }
        scan_part_end(part, false);
        restart_part_playback(part);
        return 1;
    }
    if (kind == kPlaceKindJoin && join_parts_through(arr, n, r, g) == nullptr) {
        free_placing_data(data);
        return 0;
    }
    std::vector<TrackRecord*> done;
    for (TrackRecord* s = r; s != nullptr && s->start < g;) {
        if (!never_merged(s)) {
            // A part that already carries the work mark is not given the events twice, but it
            // still counts as covered when the gaps are worked out.
            if ((s->flags & kRecordWorkMark) == 0 &&
                !place_into_part(s, a, g, data, mode, arr, front_extended, lead, pre)) {
                free_placing_data(data);
                return 0;
            }
            done.push_back(s);
            if (s->start <= a && g <= placing_end_of(s)) break;
        }
        s = next_shown_part(s);
    }
    // Without the mix bit, events outside the existing parts are dropped.
    if ((kind & kPlaceKindMix) == 0) {
        free_placing_data(data);
        return 1;
    }
    mode |= kPlaceRecursive;
    int16_t placed = 1;
    // For a range of 0 to 1000 and parts at 200 to 400 and 600 to 900, this places 0 to 200, and
    // the loop below places 400 to 600 and 900 to 1000.
    if (!done.empty() && a < done.front()->start && place_piece(data, a, a, done.front()->start, n, arr, mode, pre) == 0)
        placed = 0;
    clear_track_flags(arr, kRecordWorkMark);
    for (size_t i = 0; i < done.size(); ++i) {
        const int32_t from = static_cast<int32_t>(std::max<int64_t>(placing_end_of(done[i]), a));
        const int32_t to = i + 1 < done.size() ? done[i + 1]->start : g;
        // One failed stretch makes the result 0, but the others are still tried and what was
        // placed stays.
        if (from < to && place_piece(data, a, from, std::min(to, g), n, arr, mode, 0) == 0) placed = 0;
    }
    // The pieces were copies, so the incoming stream itself is no longer needed.
    free_placing_data(data);
    return placed;
}

// Until this has run, the song model's take finisher does not reach place_part_data through this
// link.
void install_part_placing() { arrangement_link.place_part_data = place_take_data; }
