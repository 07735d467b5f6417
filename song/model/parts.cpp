/*
 * Places, moves, copies, deletes and replaces parts, the records that sit both in an arrangement's
 * time-ordered chain (next, prev) and in their track's chain (part_next, part_back). A move
 * unlinks the record, changes its start and links it again through set_part_track and link_part,
 * so both chains stay sorted; chain links change under the real-time lock because the players read
 * them. Parts may share one packed data stream: kRecordSharesData marks those that do not own it,
 * and count_part_copies settles the owner anew. The playback functions stop, detach or restart
 * players around such changes and act for the current arrangement, while arrangement_link reaches
 * the sequencer, audio and user interface. The last functions keep edit slots and their recorded
 * events tied to the right parts.
 */
#include "song/model/parts.h"

#include <algorithm>
#include <vector>
#include "song/model/arrangement_link.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "song/model/event_block.h"
#include "song/model/event_list.h"
#include "song/model/group_parts.h"
#include "song/model/part_packing.h"
#include "song/model/record_pool.h"
#include "song/model/rt_lock.h"

namespace {

constexpr uint8_t kTrackFlags94 = 0x23; // bits 0, 1 and 5: the style player's, taken from the track

// The end is exclusive and is computed in 64 bits, because a start near the upper limit plus a
// length can pass the 32-bit range.
int64_t part_end_of(const TrackRecord* p) { return int64_t{p->start} + p->length; }

bool in_current_arrangement(const TrackRecord* p) { return p->arrangement == current_arrangement; }

// Strictly between a start and its end less the margin, where a chase may begin.
bool inside_for_chase(int64_t start, int64_t end, int32_t position)
{
    return position > start && position < end - kPlayMargin;
}

// Clears the given bits in one byte field of the records between the two sentinels, tracks and
// parts alike. The head is skipped by starting at its next, the tail is recognised by its null
// next.
void for_each_record(int16_t arrangement, uint8_t TrackRecord::*field, uint8_t clear)
{
    TrackRecord* head = head_of_arrangement(arrangement);
    for (TrackRecord* r = head != nullptr ? head->next : nullptr; r != nullptr && r->next != nullptr; r = r->next)
        r->*field &= static_cast<uint8_t>(~clear);
}

// The next part after `part` for the arrangement player (null past the last part).
TrackRecord* successor_for_player(TrackRecord* part)
{
    TrackRecord* n = part->next;
    return n != nullptr && n->next != nullptr ? n : nullptr;
}

// Takes a linked record out of both chains; the caller holds the real-time lock. A part
// keeps its part_back, so that it still reads as a part (and a second unlink does nothing).
void take_out_of_chains(TrackRecord* part)
{
    if (part->part_back != nullptr) part->part_back->part_next = part->part_next;
    if (part->part_next != nullptr) part->part_next->part_back = part->part_back;
    if (part->prev != nullptr) part->prev->next = part->next;
    if (part->next != nullptr) part->next->prev = part->prev;
    part->next = part->prev = part->part_next = nullptr;
}

// Moves the arrangement player on when it would play `part` next; under the lock.
void move_player_past(TrackRecord* part)
{
    // Must run before take_out_of_chains, because the successor is read from the part's next link,
    // which that function sets to null.
    if (arrangement_link.arrangement_next_part() == part)
        arrangement_link.set_arrangement_next_part(successor_for_player(part));
}

// A copy of a part's packed data in a new stream; null (nothing left) when blocks ran out.
PackedEvent* copy_data(const TrackRecord* part)
{
    PackedEvent* target = new_packed_stream(kPurposePartData);
    if (target == nullptr) return nullptr;
    // Both the result and out_of_memory are tested, so a copy that stopped at a refused block is
    // freed here and callers get a whole stream or null.
    if (copy_packed_stream(part->data, target) == nullptr || out_of_memory != 0) {
        free_packed_data(block_of_payload(target));
        return nullptr;
    }
    return target;
}

// Asks before a part lands on itself; true when the user cancels.
bool cancelled_onto_itself(TrackRecord* part, int16_t track, int16_t arrangement, int32_t position)
{
    // The question comes up only when the target position lies inside the part on its own track.
    // The end is exclusive, so a copy placed exactly behind the part is made without asking.
    if (part->track_number != track || part->arrangement != arrangement || !part_covers(part, position)) return false;
    if (arrangement_link.no_questions()) return false;
    return arrangement_link.ask(get_message_text(kTextCopyOntoItself), get_message_text(kTextCopyAnswerGo),
                                get_message_text(kTextCopyAnswerCancel)) == 1;
}

// Frees the stream without looking at kRecordSharesData, so the caller must already know that no
// other part uses it. last_block is cleared too, so that it does not outlive the chain.
void free_data_of(TrackRecord* part)
{
    if (part->data != nullptr) free_packed_data(block_of_payload(part->data));
    part->data = nullptr;
    part->last_block = nullptr;
}

void clear_record_slot_of(const TrackRecord* track, int16_t arrangement)
{
    if (arrangement > kGrooveArrangement || (track->undo_flags & (kUndoRemoved | kUndoCopy)) != 0) return;
    const int16_t i = record_track_index(track->track_number);
    if (i >= 0) slot_record_state.record_slots[i] = -1;
}

// The record slot is cleared first, while the track's number is still valid for the lookup.
// Renumbering comes last, when the track has left the chain and its number has become a gap.
void free_empty_track(TrackRecord* track, int16_t arrangement)
{
    clear_record_slot_of(track, arrangement);
    const int16_t entered = enter_rt_lock();
    take_out_of_chains(track);
    leave_rt_lock(entered);
    free_track_record(track);
    renumber_tracks(arrangement);
}

// Steps 1 to 3 of a deletion, shared by parts and tracks.
bool prepare_deletion(TrackRecord* record)
{
    // A record open in an edit slot is refused before anything has been changed.
    if ((record->flags & kRecordInEditSlot) != 0) return false;
    // Deleting an undo copy also clears the undo state of the record it is paired with, which
    // would otherwise still refer to the copy.
    if ((record->undo_flags & kUndoCopy) != 0 && record->undo_link.undo_record != nullptr)
        record->undo_link.undo_record->undo_flags = 0;
    if (is_part_record(record)) {
        if (is_group_record(record))
            detach_part_player(record, nullptr);
        else
            stop_part_playback(record);
    }
    return true;
}

int16_t delete_one_part(TrackRecord* part, int16_t arrangement)
{
    {
        // The lock covers just the change of the links. Freeing and redrawing follow after it, so
        // the real-time side is not held up by them.
        const int16_t entered = enter_rt_lock();
        move_player_past(part);
        take_out_of_chains(part);
        leave_rt_lock(entered);
    }
    free_track_record(part);
    sync_part_player(part);
    if (!is_group_record(part) && part->data != nullptr) {
        // The part is already out of the chain, so only the remaining users are counted, and the
        // count also settles who owns the data now. With parts A (owner), B and C on one stream,
        // deleting A gives 2, makes B the owner and leaves C sharing; the stream is freed only at
        // 0.
        const int16_t users = count_part_copies(arrangement, part->data);
        if (users == 0) {
            drop_group_member_refs(part, arrangement, 0);
            free_data_of(part);
        } else {
            arrangement_link.redraw(arrangement, kRedrawTrack, get_track(part->track_number, arrangement));
            drop_group_member_refs(part, arrangement, users);
        }
    } else if (!is_group_record(part)) {
        drop_group_member_refs(part, arrangement, 0);
    }
    part->flags |= kRecordTrackMuted;
    return 1;
}

// The owner of data among the arrangement's linked parts, or null when none uses it.
TrackRecord* owner_in_chain(int16_t arrangement, const PackedEvent* data)
{
    // The first part without kRecordSharesData wins. If each user is marked as sharing, the last
    // one met stands in, so a stream in use still gets an answer.
    TrackRecord* last = nullptr;
    TrackRecord* owner = nullptr;
    for_each_arrangement_part(arrangement, [&](TrackRecord* p) {
        if (owner != nullptr || p->data != data || is_group_record(p)) return;
        if ((p->flags & kRecordSharesData) == 0)
            owner = p;
        else
            last = p;
    });
    return owner != nullptr ? owner : last;
}

} // namespace

// Links a copy of source's record that plays the given stream. On success the new part owns data;
// on 0 the stream is untouched and still the caller's to free.
int16_t place_as_new_part(TrackRecord* source, int32_t start, int16_t track, int16_t arrangement, PackedEvent* data)
{
    TrackRecord* r = alloc_track();
    if (r == nullptr) return 0;
    *r = *source;
    // The structure copy brought along the source's links and extensions. They must go before
    // linking, or the new record would point into the source's places in the chains.
    r->next = r->prev = r->part_back = r->part_next = nullptr;
    r->extensions = nullptr;
    r->start = start;
    r->data = data;
    r->flags &= static_cast<uint8_t>(~(kRecordSharesData | kRecordInEditSlot | kRecordWorkMark));
    if (!set_part_track(r, arrangement, track, start)) {
        free_track_record(r);
        return 0;
    }
    scan_part_end(r, false);
    renumber_tracks(arrangement);
    restart_part_playback(r);
    return 1;
}


bool part_covers(const TrackRecord* part, int32_t position)
{
    // The start is included and the end is not: a part at 100 with length 50 covers 100 to 149,
    // and a part of length 0 covers nothing.
    return position >= part->start && int64_t{position} < part_end_of(part);
}

// Keeps a position strictly between the sentinels' starts, so a shifted part sorts after the head
// and before the tail. The sum arrives in 64 bits so that it cannot wrap before it is limited.
int32_t clamp_position(int64_t ticks)
{
    return static_cast<int32_t>(std::clamp<int64_t>(ticks, int64_t{kHeadSentinelStart} + 1, kTailSentinelStart - 1));
}

// before is the record that will follow the part in the arrangement chain, after the one it will
// follow on the track, which is the track record itself for a first part. The caller must pick
// both so that the chains stay sorted, and before must have a predecessor.
int16_t link_part(TrackRecord* before, TrackRecord* after, TrackRecord* part)
{
    const int16_t entered = enter_rt_lock();
    part->next = before;
    part->prev = before->prev;
    // The old predecessor is reached through before->prev, so this has to happen before the next
    // line overwrites that link.
    before->prev->next = part;
    before->prev = part;
    part->part_back = after;
    part->part_next = after->part_next;
    if (part->part_next != nullptr) part->part_next->part_back = part;
    after->part_next = part;
    TrackRecord* next = arrangement_link.arrangement_next_part();
    const bool before_is_tail = before->next == nullptr;
    // The part becomes the player's next one if it lands directly in front of the present next and
    // its start is still ahead. With the player at 500 and the next part at 2000, a part linked at
    // 1000 is taken, one linked at 400 is not. When the player has no next part, standing before
    // the tail counts the same way.
    if ((before == next || (before_is_tail && next == nullptr)) && arrangement_link.play_position() < part->start)
        arrangement_link.set_arrangement_next_part(part);
    leave_rt_lock(entered);
    return 1;
}

// A null prev means the record is not linked, so a second call does nothing. Players are detached
// while the part is still in place, and the record keeps its fields, which sync_part_player reads
// afterwards.
void unlink_part(TrackRecord* part)
{
    if (part == nullptr || part->prev == nullptr) return;
    detach_part_player(part, nullptr);
    const int16_t entered = enter_rt_lock();
    move_player_past(part);
    retarget_slot_parts(part);
    take_out_of_chains(part);
    leave_rt_lock(entered);
    sync_part_player(part);
}

// Finds or creates the track, matches output settings between part and track, then links the part
// at position. The part must not be linked yet and its start should already equal position, since
// link_part and later walks go by start. Returns 0, with the part unlinked, when no track can be
// had.
int16_t set_part_track(TrackRecord* part, int16_t arrangement, int16_t track, int32_t position)
{
    if (head_of_arrangement(arrangement) == nullptr) return 0;
    track = std::clamp<int16_t>(track, 0, kMaxTracks - 1);
    int16_t chosen = track;
    TrackRecord* t = get_track(track, arrangement);
    if (t == nullptr) {
        t = new_track(part, arrangement, track);
    } else {
        // An existing track need not be the final one: choose_part_track may name another for this
        // part, and that one is created if it does not exist.
        chosen = choose_part_track(part, arrangement, track);
        chosen = std::clamp<int16_t>(chosen, 0, kMaxTracks - 1);
        t = get_track(chosen, arrangement);
        if (t == nullptr) t = new_track(part, arrangement, chosen);
    }
    // If no track could be created, the track found under the arrangement's track count serves as
    // a fallback.
    if (t == nullptr) t = get_track(count_tracks(arrangement), arrangement);
    if (t == nullptr) return 0;
    chosen = t->track_number;
    // When the part gets the track it asked for, its old track_number is left alone, so the
    // comparison below can still see that it came from another track.
    if (chosen != track) part->track_number = chosen;

    if (part->track_number != t->track_number || t->track_class == kTrackClassNone ||
        part->arrangement != t->arrangement) {
        // A track that has a class hands its output to the part, whose own program, volume and
        // bank values are dropped to -1. A track without a class takes its output from the part
        // instead.
        if (t->track_class != kTrackClassNone) {
            // Called before the part's channel is overwritten, so the audio side still sees the
            // old one.
            if (is_audio_record(t)) arrangement_link.audio_adapt_channel(part, t);
            part->channel = t->channel;
            part->port = t->port;
            part->track_class = t->track_class;
            part->device = t->device;
            part->program = part->volume = part->end_program = part->end_volume = -1;
            part->bank_lsb = part->bank_msb = -1;
        } else {
            t->channel = part->channel;
            t->port = part->port;
            t->track_class = part->track_class;
            t->device = part->device;
        }
    }

    const bool audio = is_audio_record(part);
    TrackRecord* after = t;
    // Parts with equal starts are ordered by kind. On a track with starts 0, 480, 480 and 960, a
    // new part at 480 goes behind both equal ones, but an audio part goes in front of them,
    // directly after the part at 0.
    while (after->part_next != nullptr &&
           (audio ? after->part_next->start < position : after->part_next->start <= position))
        after = after->part_next;
    // In the arrangement chain the new part goes in front of the first record that starts at or
    // after position. The tail, with its null next, stops the walk at the latest.
    TrackRecord* before = first_part(arrangement);
    while (before->next != nullptr && before->start < position) before = before->next;
    link_part(before, after, part);

    // The mute bit is copied in both directions, so a part that comes from a muted track to an
    // audible one loses it. The style and stereo bits below are replaced in the same way.
    if ((t->state & kTrackStateMuted) != 0)
        part->flags |= kRecordTrackMuted;
    else
        part->flags &= static_cast<uint8_t>(~kRecordTrackMuted);
    part->flags94 = static_cast<uint8_t>((part->flags94 & ~kTrackFlags94) | (t->flags94 & kTrackFlags94));
    if (audio)
        part->flags75 = static_cast<uint8_t>((part->flags75 & ~kRecordStereo) | (t->flags75 & kRecordStereo));
    return 1;
}

TrackRecord* find_part_at(int32_t position, int16_t track, int16_t arrangement)
{
    TrackRecord* t = get_track(track, arrangement);
    if (t == nullptr) return nullptr;
    // Where parts overlap, the first visible one in track order is returned; hidden parts are
    // passed over.
    for (TrackRecord* p = t->part_next; p != nullptr; p = p->part_next)
        if (!is_hidden_record(p) && part_covers(p, position)) return p;
    return nullptr;
}

// The part is unlinked before its start changes, because a linked record with a new start would
// break the order that the chain walks rely on.
int16_t move_part(TrackRecord* part, int16_t track, int16_t arrangement, int32_t position)
{
    unlink_part(part);
    part->start = position;
    if (!set_part_track(part, arrangement, track, position)) return 0;
    part->track_number = track;
    // Groups and audio parts are always restarted, as their members or audio events have to be set
    // up again. Another part is restarted only if no player has it at the moment.
    if (is_group_record(part) || arrangement_link.part_not_playing(part, nullptr) || is_audio_record(part))
        restart_part_playback(part);
    arrangement_link.notify_association(kAssociationPart, kAssociationMoved, part);
    sync_part_player(part);
    renumber_tracks(arrangement);
    return 1;
}

// Returns an unlinked record that belongs to the caller. With shared 0 it gets a stream of its
// own, otherwise it points to the source's data and is marked as sharing. A group part is copied
// as a record only, so its copy refers to the same group.
TrackRecord* copy_part(TrackRecord* part, int16_t shared)
{
    TrackRecord* r = alloc_track();
    if (r == nullptr) return nullptr;
    *r = *part;
    r->extensions = nullptr;
    r->next = r->prev = r->part_back = r->part_next = nullptr;
    if (is_group_record(part)) return r;
    if (shared == 0) {
        PackedEvent* data = copy_data(part);
        if (data == nullptr) {
            free_track_record(r);
            return nullptr;
        }
        r->data = data;
        r->flags &= static_cast<uint8_t>(~kRecordSharesData);
        scan_part_end(r, false);
        if (part->prev != nullptr && part->part_back != nullptr) { // linked: its track is alive
            const TrackRecord* track = track_of_part(part);
            // The copy has no track to ask, so the stereo bit is taken from the source's track
            // while that can still be reached.
            if (track->channel != -1 && (track->flags75 & kRecordStereo) != 0) r->flags75 |= kRecordStereo;
        }
    } else {
        r->flags |= kRecordSharesData;
    }
    return r;
}

// Mode 0 gives the copy its own data, mode 1 shares the source's. The record is linked first and
// points to the source's stream until the copy of the data succeeds.
TrackRecord* copy_part_to(TrackRecord* part, int16_t track, int16_t arrangement, int32_t position, int16_t mode)
{
    if (part == nullptr) return nullptr;
    if (!is_part_record(part)) {
        renumber_tracks(arrangement);
        return nullptr;
    }
    if (cancelled_onto_itself(part, track, arrangement, position)) return nullptr;
    // A time-locked part may not share its data.
    if (mode == 1 && is_time_locked(part)) return nullptr;
    TrackRecord* r = alloc_track();
    if (r == nullptr) return nullptr;
    *r = *part;
    r->start = position;
    r->extensions = nullptr;
    r->next = r->prev = r->part_back = r->part_next = nullptr;
    if (!set_part_track(r, arrangement, track, position)) {
        free_track_record(r);
        return nullptr;
    }
    r->track_number = track;
    if (mode == 0 && !is_group_record(part)) {
        PackedEvent* data = copy_data(part);
        if (data != nullptr) arrangement_link.register_undo_data(r, data);
        if (data == nullptr || out_of_memory != 0) {
            // the linked copy stays a harmless shared copy of the source's data
            r->flags |= kRecordSharesData;
            if (data != nullptr) free_packed_data(block_of_payload(data));
            // A null answer does not mean that nothing was linked: in the current arrangement the
            // shared copy stays in the chains, in another one it is taken out and freed.
            if (arrangement != current_arrangement) {
                unlink_part(r);
                free_track_record(r);
            }
            return nullptr;
        }
        r->data = data;
        r->flags &= static_cast<uint8_t>(~kRecordSharesData);
        scan_part_end(r, false);
    } else if (mode == 1 && !is_group_record(part)) {
        r->data = part->data;
        r->flags |= kRecordSharesData;
    }
    if (mode == 0 && is_audio_record(r)) {
        arrangement_link.audio_add_events(r, nullptr);
        arrangement_link.audio_refresh_events(r);
    }
    renumber_tracks(arrangement);
    if (arrangement == part->arrangement && is_time_locked(r)) arrangement_link.retime_locked_part(r, 5);
    restart_part_playback(r);
    arrangement_link.set_last_copied_part(r);
    return r;
}

// Unlike copy_part_to, this hands a copy of the data to the placer, which may merge it into the
// target track or replace what is there. The source part stays linked where it is.
int16_t paste_part_data(TrackRecord* part, int16_t track, int16_t arrangement, int32_t position)
{
    if (part == nullptr || is_group_record(part) || head_of_arrangement(arrangement) == nullptr) return 0;
    if (cancelled_onto_itself(part, track, arrangement, position)) return 0;
    if (is_audio_record(part)) {
        if (TrackRecord* t = get_track(track, arrangement)) arrangement_link.audio_adapt_channel(part, t);
    }
    PackedEvent* data = copy_data(part);
    if (data == nullptr) return 0;
    // Work marks are cleared before placing, so that old ones cannot influence it, and again
    // afterwards, so that none are left behind.
    clear_track_flags(arrangement, kRecordWorkMark);
    // The target track has to exist before placing. No placer has seen the data yet, so a failure
    // here frees it directly.
    if (get_track(track, arrangement) == nullptr && new_track(part, arrangement, track) == nullptr) {
        free_packed_data(block_of_payload(data));
        return 0;
    }
    const int16_t kind = arrangement_link.merge_recording() ? kPlaceMerge : kPlaceReplace;
    // The sequencer's placer owns the data whatever it answers; the stand-in does not.
    const bool by_placer = arrangement_link.place_part_data != nullptr;
    const int16_t placed =
        by_placer ? arrangement_link.place_part_data(position, part->length, track, arrangement, data, kind, part->lead_offset)
                  : place_as_new_part(part, position, track, arrangement, data);
    clear_track_flags(arrangement, kRecordWorkMark);
    if (!placed) {
        if (!by_placer) free_packed_data(block_of_payload(data));
        return 0;
    }
    return 1;
}

// Deletes a single part, or a track together with its parts. Returns 0 when the record or one of
// the track's parts is open in an edit slot.
int16_t delete_part(TrackRecord* record, int16_t arrangement)
{
    if (record == nullptr || head_of_arrangement(arrangement) == nullptr) return 0;
    if (!prepare_deletion(record)) return 0;
    if (is_part_record(record)) return delete_one_part(record, arrangement);
    // The parts are checked before the first deletion, so a track with one part open in an edit
    // slot keeps all of them.
    for (TrackRecord* p = record->part_next; p != nullptr; p = p->part_next)
        if ((p->flags & kRecordInEditSlot) != 0) return 0;
    // Each deletion takes the first part out of the track's chain, so part_next is read afresh
    // every time until the track is empty.
    while (TrackRecord* p = record->part_next)
        if (!delete_part(p, arrangement)) return 0;
    free_empty_track(record, arrangement);
    return 1;
}

// For records outside the chains: no links are changed and no users are counted. An owner must not
// be passed while other parts still use its stream, because the stream is freed with it.
void free_part(TrackRecord* part)
{
    if (part == nullptr) return;
    if (!is_group_record(part) && (part->flags & kRecordSharesData) == 0) free_data_of(part);
    free_track_record(part);
}

// Counting also repairs the ownership marks: the first user in chain order becomes the owner and
// later ones are marked as sharing. Data held by an association adds one to the result, which
// keeps a caller from freeing it even when no part is left.
int16_t count_part_copies(int16_t arrangement, const PackedEvent* data)
{
    if (data == nullptr) return 0;
    int16_t count = 0;
    TrackRecord* first = nullptr;
    for_each_arrangement_part(arrangement, [&](TrackRecord* p) {
        if (p->data != data || is_group_record(p)) return;
        if (first == nullptr) {
            first = p;
            p->flags &= static_cast<uint8_t>(~kRecordSharesData);
        } else {
            p->flags |= kRecordSharesData;
        }
        ++count;
    });
    if (count > 1 && arrangement >= 0 && arrangement < kSongArrangements)
        arrangement_link.redraw(arrangement, kRedrawTrack, get_track(first->track_number, arrangement));
    if (arrangement_link.association_holds_data(data)) ++count;
    return count;
}

// Switches the part and the others on its old stream to new data in two passes, so that no player
// restarts before each of them points to the new stream. The part itself is neither stopped nor
// restarted here, and the old stream is not freed; both are left to the caller.
int16_t replace_part_data(TrackRecord* part, PackedEvent* data)
{
    const int16_t arrangement = part->arrangement;
    PackedEvent* old = part->data;
    for_each_arrangement_part(arrangement, [&](TrackRecord* p) {
        p->flags69 &= static_cast<uint8_t>(~kRecordShiftDone);
        // A null old stream must not be matched, or unrelated parts without data would receive the
        // new one.
        if (p == part || old == nullptr || p->data != old || is_group_record(p)) return;
        stop_part_playback(p);
        p->data = data;
        p->flags69 |= kRecordShiftDone;
    });
    part->data = data;
    for_each_arrangement_part(arrangement, [&](TrackRecord* p) {
        if ((p->flags69 & kRecordShiftDone) == 0) return;
        p->flags69 &= static_cast<uint8_t>(~kRecordShiftDone);
        restart_part_playback(p);
        if (is_audio_record(p) && (p->flags & kRecordInEditSlot) != 0) {
            if ((part->flags94 & kFlags94Freeze) == 0) arrangement_link.audio_refresh_events(p);
            if ((part->flags69 & kFlags69HoldRelease) != 0) p->flags &= static_cast<uint8_t>(~kRecordInEditSlot);
        }
    });
    return 1;
}

// Each sharing part stores its own length, last block and end values, although they describe the
// common stream. After a change to one part's values they have to be copied to the rest. Null data
// is skipped, since it would match parts that share nothing.
int16_t copy_shared_fields(TrackRecord* part)
{
    if (part->data == nullptr) return 1;
    for_each_arrangement_part(part->arrangement, [&](TrackRecord* p) {
        if (p == part || p->data != part->data || is_group_record(p)) return;
        p->last_block = part->last_block;
        p->length = part->length;
        p->end_program = part->end_program;
        p->end_volume = part->end_volume;
    });
    return 1;
}

TrackRecord* shared_data_owner(TrackRecord* part)
{
    if (part->arrangement >= kGrooveArrangement) return part;
    TrackRecord* owner = owner_in_chain(part->arrangement, part->data);
    return owner != nullptr ? owner : part;
}

// Shifts the parts that start at or after from. Moving relinks a part, so the walk could meet it
// again further on, and kRecordShiftDone prevents a second shift: with from 480 and amount 960,
// the part at 480 goes to 1440, behind one at 960 that is still to come. The marks are cleared
// before and after.
int16_t insert_time(int32_t from, int32_t amount, int16_t arrangement)
{
    if (head_of_arrangement(arrangement) == nullptr) return 0;
    for_each_record(arrangement, &TrackRecord::flags69, kRecordShiftDone);
    for_each_arrangement_part(arrangement, [&](TrackRecord* p) {
        if (p->start < from || (p->flags69 & kRecordShiftDone) != 0) return;
        arrangement_link.mark_part_moved(p);
        move_part(p, p->track_number, arrangement, clamp_position(int64_t{p->start} + amount));
        if (is_time_locked(p)) arrangement_link.retime_locked_part(p, 5);
        p->flags69 |= kRecordShiftDone;
    });
    for_each_record(arrangement, &TrackRecord::flags69, kRecordShiftDone);
    return 1;
}

int16_t shift_track_parts(TrackRecord* first, int32_t amount)
{
    if (first == nullptr || !is_part_record(first)) return 0;
    // The parts are collected before the first move, because relinking changes the chain being
    // walked. Parts that already carry the work mark are left out and keep it; parts before first
    // on the track do not move.
    std::vector<TrackRecord*> parts;
    for (TrackRecord* p = first; p != nullptr; p = p->part_next)
        if ((p->flags & kRecordWorkMark) == 0) parts.push_back(p);
    for (TrackRecord* p : parts) {
        move_part(p, p->track_number, p->arrangement, clamp_position(int64_t{p->start} + amount));
        if (is_time_locked(p)) arrangement_link.retime_locked_part(p, 5);
        p->flags |= kRecordWorkMark;
    }
    for (TrackRecord* p : parts) p->flags &= static_cast<uint8_t>(~kRecordWorkMark);
    return 1;
}

// kRecordStopped is set before the player is told to stop, and the restart functions clear it
// again. For a group each member is stopped in the group's context, then a call with a null member
// ends the group player itself.
void stop_part_playback(TrackRecord* part)
{
    if (!in_current_arrangement(part)) return;
    if (is_group_record(part)) {
        if (part->group < 0 || part->group >= kGroupTableEntries || group_heads[part->group].next == nullptr) return;
        for (GroupNode* n = group_heads[part->group].next; n != &group_tails[part->group]; n = n->next) {
            n->part->flags |= kRecordStopped;
            arrangement_link.stop_group_player(n->part, part);
        }
        arrangement_link.stop_group_player(nullptr, part);
        return;
    }
    part->flags |= kRecordStopped;
    arrangement_link.stop_part_player(part);
    arrangement_link.mark_cycle_players(part);
    if (is_audio_record(part)) arrangement_link.audio_remove_events(part);
}

// Members are detached with the group part as context, so players started through this group are
// the ones addressed. The test against the part itself prevents endless recursion.
void detach_part_player(TrackRecord* part, TrackRecord* group_part)
{
    if (!in_current_arrangement(part)) return;
    if (!is_group_record(part)) {
        arrangement_link.remove_part_players(part, group_part);
        if (is_audio_record(part)) arrangement_link.audio_remove_events(part);
        return;
    }
    if (part->group >= 0 && part->group < kGroupTableEntries && group_heads[part->group].next != nullptr)
        for (GroupNode* n = group_heads[part->group].next; n != &group_tails[part->group]; n = n->next)
            if (n->part != part) detach_part_player(n->part, part);
    arrangement_link.remove_group_players(part);
}

// The association is told even for hidden parts and other arrangements, which need no further
// work. A player is started only when the position lies strictly inside the part, less the margin;
// a part that starts exactly at the position is not started here.
void restart_part_playback(TrackRecord* part)
{
    arrangement_link.notify_association(kAssociationPart, kAssociationMoved, part);
    if (is_hidden_record(part) || !in_current_arrangement(part)) return;
    const int32_t position = arrangement_link.play_position();
    if (is_group_record(part)) {
        const int16_t g = part->group;
        if (g < 0 || g >= kGroupTableEntries || group_heads[g].next == nullptr) return;
        const bool start = inside_for_chase(part->start, part_end_of(part), position) &&
                           !arrangement_link.group_player_running(part);
        if (start) arrangement_link.start_group_player(part, position);
        for (GroupNode* n = group_heads[g].next; n != &group_tails[g]; n = n->next) {
            // Each member either goes through the full restart, which clears its stopped flag
            // itself, or only has the flag cleared, so that it can play when its time comes.
            if (start)
                restart_group_member(n->part, part, n);
            else
                n->part->flags &= static_cast<uint8_t>(~kRecordStopped);
        }
    } else {
        part->flags &= static_cast<uint8_t>(~kRecordStopped);
        if (is_audio_record(part)) arrangement_link.audio_add_events(part, nullptr);
        if (inside_for_chase(part->start, part_end_of(part), position) &&
            arrangement_link.part_not_playing(part, nullptr))
            arrangement_link.start_part_player(part, part->start, nullptr);
    }
    sync_part_player(part);
}

void restart_group_member(TrackRecord* member, TrackRecord* group_part, GroupNode* node)
{
    if (member == nullptr || is_hidden_record(member) || !in_current_arrangement(member)) return;
    member->flags &= static_cast<uint8_t>(~kRecordStopped);
    if (is_audio_record(member)) arrangement_link.audio_add_events(member, group_part);
    // A member sounds at the group's start plus its node offset, not at its own start: a group at
    // 1920 with an offset of 480 plays it from 2400. That place is also handed to the player
    // below.
    const int64_t place = int64_t{group_part->start} + node->offset;
    const int32_t position = arrangement_link.play_position();
    if (inside_for_chase(place, place + member->length, position) &&
        arrangement_link.part_not_playing(member, group_part))
        arrangement_link.start_part_player(member, clamp_position(place), group_part);
    sync_part_player(member);
}

// The cycle players are rebuilt only if the part can matter to the cycle. With locators at 1920
// and 3840, a part from 960 to 2000 counts because it covers the left locator and one starting at
// 3000 because it begins inside, but one starting at 3840 does not.
void sync_part_player(TrackRecord* part)
{
    refresh_thru_at_part(part);
    if (!arrangement_link.cycle_on() || !in_current_arrangement(part)) return;
    const int32_t left = arrangement_link.left_locator();
    const int32_t right = arrangement_link.right_locator();
    if (part == arrangement_link.arrangement_next_part() || part == arrangement_link.cycle_player_part() ||
        part_in_playing_group(part) || part_covers(part, left) || (part->start >= left && part->start < right))
        arrangement_link.rebuild_cycle_players();
}

// Does its work only while the clock stands and outside the timer task, when the part lies under
// the song position.
void refresh_thru_at_part(TrackRecord* part)
{
    if (arrangement_link.clock_running() || arrangement_link.in_timer_task() || !in_current_arrangement(part)) return;
    if (part_covers(part, arrangement_link.song_position())) arrangement_link.update_midi_thru();
}

int16_t part_in_playing_group(TrackRecord* part)
{
    const int32_t left = arrangement_link.left_locator();
    const int32_t right = arrangement_link.right_locator();
    TrackRecord* head = head_of_arrangement(part->arrangement);
    if (head == nullptr) return 0;
    for (TrackRecord* t = head->next; t != nullptr && is_track_record(t); t = t->next) {
        // The search relies on group tracks standing at the front of the chain: the first track
        // that is neither of the group class nor marked kRecordGroupPart ends it.
        if (t->track_class != kTrackClassGroup && (t->flags & kRecordGroupPart) == 0) break;
        for (TrackRecord* g = t->part_next; g != nullptr; g = g->part_next)
            if (is_group_record(g) && g->start < right && part_covers(g, left) && group_has_member(g->group, part))
                return 1;
    }
    return 0;
}

// The chain is sorted by start, so the first part that starts after the position is the player's
// next; one starting exactly there is passed over. Null means that nothing follows. Only the
// handover itself takes the lock.
void resync_arrangement_player(int16_t arrangement)
{
    const int32_t position =
        arrangement_link.clock_running() ? arrangement_link.play_position() : arrangement_link.song_position();
    TrackRecord* next = nullptr;
    for (TrackRecord* p = first_part(arrangement); p != nullptr && p->next != nullptr; p = p->next)
        if (p->start > position) {
            next = p;
            break;
        }
    const int16_t entered = enter_rt_lock();
    arrangement_link.set_arrangement_next_part(next);
    leave_rt_lock(entered);
}

// A slot that records into the part is pointed to the record before it on the track, which may be
// the track record itself. That record also receives the slot's number, which find_recording_part
// compares.
void retarget_slot_parts(TrackRecord* part)
{
    for (int16_t s = 0; s < kPlayerSlots; ++s) {
        EditSlotRecord* slot = edit_slot_table.slots[s];
        if (slot == nullptr || edit_slot_table.in_use[s] == 0 || slot->player == nullptr) continue;
        bool moved = false;
        for (TrackRecord*& r : slot->recording)
            if (r == part) {
                r = part->part_back;
                moved = true;
            }
        if (!moved) continue;
        if (slot->head.part == part) slot->head.part = part->part_back;
        if (part->part_back != nullptr) part->part_back->edit_slot = static_cast<uint8_t>(s);
    }
}

// Returns the slot's part that covers the position, else the next later one, else the last one.
// With parts at 0 to 480 and 960 to 1440, position 100 gives the first, while 600 and 2000 both
// give the second. The early return relies on the chain being sorted by start.
TrackRecord* find_recording_part(TrackRecord* first, int16_t slot, int32_t position)
{
    TrackRecord* last = nullptr;
    for (TrackRecord* p = first; p != nullptr && p->next != nullptr; p = p->next) {
        if (p->edit_slot != slot || (p->flags & kRecordInEditSlot) == 0) continue;
        if (part_covers(p, position) || p->start > position) return p;
        last = p;
    }
    return last;
}

// Merges the events of one slot's list into another's, shifted by amount. Both lists must be
// sorted by position. The target slot's player is muted for the duration and positioned anew at
// the end, because the list changes beneath it.
int16_t shift_slot_events(int16_t to_slot, int16_t from_slot, int32_t amount)
{
    arrangement_link.mute_slot_player(to_slot);
    EventNode* to_tail = get_list_tail(to_slot);
    EventNode* from_tail = get_list_tail(from_slot);
    EventNode* t = get_edit_list(to_slot)->next;
    EventNode* f = get_edit_list(from_slot)->next;
    TrackRecord* first = get_edit_list(to_slot)->part;
    TrackRecord* found = nullptr;
    while (f != nullptr && f != from_tail) {
        // An event can span several nodes, so the following event is looked up from its last node,
        // and before the move relinks them.
        EventNode* f_after = last_node_of_event(f)->next;
        const int32_t position = clamp_position(int64_t{f->position} + amount);
        if (t == to_tail || position < t->position) {
            TrackRecord* holder = first != nullptr ? find_recording_part(first, to_slot, position) : nullptr;
            // If no recording part is found for an event, it keeps the holder of the event before
            // it; until a first one is found, the nodes get a null part.
            if (holder != nullptr) found = holder;
            f->position = position;
            EventNode* last = last_node_of_event(f);
            move_event_before(f, t);
            for (EventNode* n = f;; n = n->next) {
                n->part = found;
                n->flags |= kNodeSelected;
                if (n == last) break;
            }
            f = f_after;
        } else {
            while (t != to_tail && t->position <= position) t = t->next;
        }
    }
    arrangement_link.position_slot_player(to_slot);
    return 1;
}
