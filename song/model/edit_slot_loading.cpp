/*
 * Moves the events of parts from their packed streams into the linked event list of an edit slot,
 * and later packs them back or drops them. The two load functions work out a range of parts and
 * hand it to unpack_parts_to_slot; commit_edit_slot writes a new stream for each held part, while
 * release_edit_slot gives the parts up without packing. A part carries kRecordInEditSlot while a
 * slot holds it, and the list head keeps the first part and the range, from which commit and
 * release find the parts again. Recording slots and takes live in slot_record_state, and calls to
 * players and windows go through slot_loading_link.
 */
#include "song/model/edit_slot_loading.h"

#include <algorithm>
#include <cassert>
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/part_packing.h"
#include "song/model/takes.h"

SlotRecordState slot_record_state;

namespace {

bool owns_all(const TrackRecord*) { return true; }
void slot_nothing(int16_t) {}
void part_nothing(const TrackRecord*) {}
void part_nothing_mutable(TrackRecord*) {}
void nothing() {}
void no_warning(const char*) {}
int16_t second_answer(const char*) { return 1; } // go on, lengthen, share
bool no() { return false; }
int16_t linked(TrackRecord*) { return 1; }
void no_track(TrackRecord*, int16_t) {}

// Defaults that let this code run with nothing attached: notifications do nothing, every track
// counts as owned, linking a part succeeds and questions are answered with 1. Only take merging
// has a real function here. The initialisers are positional, so their order must follow the
// members of SlotLoadingLink.
constexpr SlotLoadingLink kDefaultLink{
    owns_all, slot_nothing, slot_nothing, slot_nothing, part_nothing, part_nothing_mutable, nothing, slot_nothing,
    part_nothing_mutable, no_warning, second_answer, no, slot_nothing, nothing, nothing, merge_slot_take, linked,
    no_track, part_nothing_mutable, part_nothing_mutable, part_nothing_mutable,
};

SlotRecordState& rs() { return slot_record_state; }
bool recording() { return (rs().record_state & kRecordStateRecording) != 0; }
bool hidden_record(const TrackRecord* r) { return (r->undo_flags & (kUndoRemoved | kUndoCopy)) != 0; }
bool is_group(const TrackRecord* r) { return (r->flags & kRecordGroupPart) != 0 || r->track_class == kTrackClassGroup; }
bool is_style(const TrackRecord* r) { return r->track_class == kTrackClassStyle; }
bool is_audio(const TrackRecord* r) { return r->track_class == kTrackClassAudio; }
bool held(const TrackRecord* r) { return (r->flags & kRecordInEditSlot) != 0; }
// Style arrangements (slots 17..31) keep their tracks' key range in bytes 43 and 48, where
// other records keep their edit slot: their records never enter an edit slot.
bool in_style_arrangement(const TrackRecord* r) { return r->arrangement >= 17 && r->arrangement <= 31; }
int32_t part_end(const TrackRecord* p) { return p->start + p->length; }
bool is_record_slot(int16_t slot)
{
    for (int16_t s : rs().record_slots)
        if (s == slot) return true;
    return false;
}

// Null for an arrangement number at or above kArrangements; the walks below treat a null head as
// an empty chain.
TrackRecord* arrangement_head(const TrackRecord* part)
{
    return part->arrangement < kArrangements ? arrangement_table.heads[part->arrangement] : nullptr;
}

// The work mark is temporary: a load or commit clears it on the whole arrangement first, then sets
// it on the parts it has handled. Marks left by an earlier operation would otherwise be taken for
// its own.
void clear_work_marks(TrackRecord* head)
{
    for (TrackRecord* r = head; r != nullptr; r = r->next) r->flags &= static_cast<uint8_t>(~kRecordWorkMark);
}

// The part's end or its last event, whichever lies later.
int32_t loaded_end_of(const TrackRecord* p)
{
    int32_t last = 0;
    for (PackedEvent* r = p->data; r != nullptr; r = packed_next(r)) {
        // Continuation records belong to the event before them, so their position does not count.
        if (is_continuation(*r)) continue;
        if (is_end_record(*r)) break;
        last = std::max(last, packed_position(*r));
    }
    return std::max(part_end(p), p->start + last);
}

// Links the nodes first..last into the list: before the tail when they belong at its end,
// else behind the last node at or before their position.
void place_event(EventNode* tail, EventNode* first, EventNode* last, bool at_end)
{
    // before is the node the event will be put in front of. It starts at the tail and moves back
    // one whole event at a time, so a multi-node event is never split; a node whose prev is null
    // is the head, which ends the walk.
    EventNode* before = tail;
    while (!at_end && before->prev != nullptr && before->prev->prev != nullptr) {
        EventNode* event = before->prev; // the first node of the event before
        while (is_continuation_node(event) && event->prev->prev != nullptr) event = event->prev;
        // On equal positions the new event goes behind the existing one. With events at 0, 96 and
        // 192, a new one at 96 lands between the old 96 and 192.
        if (event->position <= first->position) break;
        before = event;
    }
    first->prev = before->prev;
    before->prev->next = first;
    last->next = before;
    before->prev = last;
}

// Clears the held mark from first up to and including upto, or to the end of the track's chain
// when upto is not met. With restart set, each of these parts also has its playback restarted.
void clear_held_from(TrackRecord* first, TrackRecord* upto, bool restart)
{
    for (TrackRecord* p = first; p != nullptr; p = p->part_next) {
        p->flags &= static_cast<uint8_t>(~kRecordInEditSlot);
        if (restart) slot_loading_link.restart_part_playback(p);
        if (p == upto) break;
    }
}

void pool_ran_out_warning()
{
    slot_loading_link.show_warning(get_message_text(kTextPoolExhausted));
    rs().song_status |= kSongStatusBlocksOut;
}

void free_slot_and_data(int16_t slot)
{
    free_slot_long_data(slot);
    free_event_list_nodes(get_edit_list(slot));
    free_edit_slot(slot);
}

// Sets new data on a part and on every part of its arrangement that shared the old data.
void set_part_data(TrackRecord* part, PackedEvent* old_data, PackedEvent* data, bool alone)
{
    EventBlock* last = block_of_record(data);
    if (!alone && old_data != nullptr) {
        // commit_edit_slot has already freed the old stream when it gets here, so old_data may
        // only be compared as an address, never read.
        for (TrackRecord* r = arrangement_head(part); r != nullptr; r = r->next)
            if (r != part && r->data == old_data) r->data = data, r->last_block = last;
    }
    part->data = data;
    part->last_block = last;
}

// Counts records with neither part_back nor data, leaving out both sentinels by their start
// values. Hidden undo records are counted too.
int16_t track_count(const TrackRecord* head)
{
    int16_t n = 0;
    for (const TrackRecord* r = head; r != nullptr; r = r->next)
        if (r->part_back == nullptr && r->data == nullptr && r->start != kHeadSentinelStart &&
            r->start != kTailSentinelStart)
            ++n;
    return n;
}

// The head's aux holds the widening of the range, unless it marks a merged take, which the
// packing must still see.
int32_t range_widening(const EventNode& head) { return head.aux == kSlotTakeMerged ? 0 : head.aux; }
void grow_range(EventNode& head, int32_t added)
{
    // The sum is kept within 0..0x7FFF because aux is 16 bits wide. A head marked kSlotTakeMerged
    // is left alone, since a number written there would erase the mark.
    if (head.aux != kSlotTakeMerged) head.aux = static_cast<int16_t>(std::clamp(head.aux + added, 0, 0x7FFF));
}

} // namespace

SlotLoadingLink slot_loading_link = kDefaultLink;
void reset_slot_loading_link() { slot_loading_link = kDefaultLink; }

// Follows part_back, which leads over the earlier parts to the track; a track is returned as it
// is. The guard ends the walk after 1 << 20 steps if damaged links form a ring.
TrackRecord* track_of_part(TrackRecord* part)
{
    TrackRecord* r = part;
    for (int guard = 0; r->part_back != nullptr && guard < 1 << 20; ++guard) r = r->part_back;
    return r;
}

// Returns -1 unless recording is on and one of the four record entries pairs this track with an
// allocated slot. The load functions ask this first, so that a track being recorded is edited in
// its record slot.
int16_t record_slot_of_track(int16_t track_number)
{
    if (!recording()) return -1;
    for (int i = 0; i < 4; ++i)
        if (rs().record_tracks[i] == track_number && rs().record_slots[i] >= 0) return rs().record_slots[i];
    return -1;
}

// Frees the record slots that hold neither a waiting take nor changes, unless keep_record_slots is
// set. A freed entry becomes -1, so calling this again does no harm. Clear a slot's take bit
// before the call if the slot is meant to go.
void release_idle_record_slots()
{
    if (rs().keep_record_slots) return;
    for (int16_t& s : rs().record_slots) {
        if (s < 0 || rs().slot_take_mask.test(s) || rs().slot_changed_mask.test(s)) continue;
        free_slot_and_data(s);
        s = -1;
    }
}

// Puts an end record at the write position of the recording list's long data before letting go of
// it, so that the stream is terminated. Does nothing when no long data was started.
void close_record_long_data()
{
    EventNode* tail = get_list_tail(kRecordList);
    if (tail->long_first_block == nullptr || tail->long_data == nullptr) return;
    PackedEvent end;
    set_end_record(end);
    put_packed(reinterpret_cast<PackedEvent*>(tail->long_data), end);
    free_slot_long_data(kRecordList);
}

// Returns 0 on failure, 1 when loaded, and 2 when a part is already held, with *slot changed to
// the slot that holds it. A negative *slot means adding to a slot in use, named by its low seven
// bits: -125 gives slot 3. With several false, only the first part that is neither hidden nor a
// group is loaded.
int16_t unpack_parts_to_slot(TrackRecord* first, int32_t from, int32_t to, int32_t base, int16_t* slot, bool several)
{
    (void)base; // each part's data is searched relative to its own start
    assert(first == nullptr || !in_style_arrangement(first));
    bool fresh = true;
    if (*slot < 0) {
        *slot = static_cast<int16_t>(*slot & 0x7F);
        fresh = false;
        if (edit_slot_table.in_use[*slot] == 0) return 0;
    } else if (alloc_edit_slot(slot) == nullptr) {
        return 0;
    }
    // Read only now, because both branches above may have changed *slot.
    const int16_t s = *slot;
    EventNode* head = get_edit_list(s);
    EventNode* tail = get_list_tail(s);
    set_slot_range_start(*head, from);
    set_slot_range_end(*head, to);
    head->part = first;
    clear_work_marks(arrangement_head(first));
    if (fresh) tail->long_first_block = nullptr, tail->long_data = nullptr;
    if (s < kPlayerSlots) slot_loading_link.mute_slot_player(s);

    int32_t loaded_end = INT32_MIN;
    bool loaded = false;
    for (TrackRecord* p = first; p != nullptr && (p->start & 0xFFFFFF) < (to & 0xFFFFFF); p = p->part_next) {
        if (hidden_record(p) || is_group(p)) continue;
        // The held mark still means held by an earlier load here, because parts of this load carry
        // only the work mark until the loop is done. A part must not sit in two slots, so the new
        // slot is given back and the caller gets the existing one.
        if (held(p)) {
            if (several) clear_held_from(first, p->part_back, false);
            const int16_t holder = p->edit_slot;
            if (fresh) free_slot_and_data(s);
            *slot = holder;
            return 2;
        }
        if (s < kPlayerSlots) p->edit_slot = static_cast<uint8_t>(s);
        p->flags |= kRecordWorkMark;
        if (!start_slot_long_data(s)) {
            clear_held_from(first, p, true);
            free_slot_and_data(s);
            release_idle_record_slots();
            return 0;
        }
        PackedEvent *record, *last_record;
        // Packed positions count from the part's start, so the range is shifted for each part. For
        // from 960 and to 3840, a part at 1920 is read from 0 (the -960 is raised to 0) up to
        // 1920; a part at 0 is read from 960 up to 3840.
        find_packed_range(p->data, std::max(0, from - p->start), to - p->start, &record, &last_record);
        EventNode* previous = nullptr;
        const int32_t stop = to - p->start;
        // The end of the range is exclusive: an event exactly at stop is not loaded. Continuations
        // pass without a position test so that an event that was begun is loaded whole.
        while (record != nullptr && !is_end_record(*record) &&
               (is_continuation(*record) || packed_position(*record) < stop)) {
            const bool continuation = is_continuation(*record);
            EventNode* last = nullptr;
            // unpack_event has to move record forward itself, even when it returns no node; the
            // loop has no other step.
            EventNode* node = unpack_event(&record, p, previous, s, &last);
            // Running out of memory halfway gives up the whole load. The packed streams are
            // untouched at this point, so dropping the slot loses nothing of the parts.
            if (out_of_memory != 0) {
                clear_held_from(first, p, true);
                free_slot_and_data(s);
                release_idle_record_slots();
                return 0;
            }
            if (node == nullptr) continue;
            // A continuation is hooked directly behind the previous node instead of being sorted
            // in by position, which could separate it from its event.
            if (continuation && previous != nullptr) {
                node->prev = previous;
                last->next = previous->next;
                previous->next->prev = last;
                previous->next = node;
            } else {
                // The search is skipped when the event cannot come before anything in the list:
                // the slot was empty at the start and the event lies at or past the end of all
                // earlier parts. If the first part ends at 1920 but has an event at 2000, a second
                // part's event at 1920 is searched for its place and one at 2000 is appended.
                place_event(tail, node, last, fresh && node->position >= loaded_end);
            }
            previous = last;
        }
        loaded = true;
        if (!several) {
            if (s < kPlayerSlots) {
                p->flags |= kRecordInEditSlot;
                if (!is_audio(p)) slot_loading_link.mark_for_redraw(p);
            }
            return 1;
        }
        loaded_end = std::max(loaded_end, loaded_end_of(p));
    }
    // Only now that every part is loaded do the work marks become held marks, so a load that fails
    // earlier leaves no part claimed by a slot that was freed.
    for (TrackRecord* r = arrangement_head(first); r != nullptr; r = r->next) {
        if ((r->flags & kRecordWorkMark) == 0 || hidden_record(r)) continue;
        r->flags |= kRecordInEditSlot;
        slot_loading_link.mark_for_redraw(r);
    }
    // Nothing was loaded when the range held only hidden or group parts; an empty slot is not
    // kept.
    if (!loaded) {
        free_slot_and_data(s);
        return 0;
    }
    return 1;
}

// Returns the slot that holds the part, or -1. The visible selected parts that follow directly on
// the same track are loaded along with it: a part over 0..1920 with a selected neighbour over
// 1920..3840 gives one list for 0..3840. A part already held returns its present slot, except
// audio parts, which give -1.
int16_t load_part_for_edit(TrackRecord* part)
{
    if (recording() && !is_style(part)) {
        const int16_t record_slot = record_slot_of_track(part->track_number);
        if (record_slot >= 0) return record_slot;
    }
    if (is_group(part)) return -1;
    if (held(part)) {
        if (is_audio(part)) return -1;
        return part->edit_slot < kEditSlots && edit_slot_table.in_use[part->edit_slot] != 0 ? part->edit_slot : -1;
    }
    int32_t end = part_end(part);
    bool several = false;
    for (TrackRecord* p = part->part_next; p != nullptr; p = p->part_next) {
        if (hidden_record(p)) continue;
        if ((p->flags & kRecordSelected) == 0) break;
        end = std::max(end, part_end(p));
        several = true;
    }
    int16_t slot = is_style(part) ? 1 : 0;
    const int16_t result = unpack_parts_to_slot(part, part->start, end, part->start, &slot, several);
    if (out_of_memory != 0) pool_ran_out_warning();
    if (result == 0) return -1;
    // Result 2 names a slot that was opened earlier, so its playback is not opened again.
    if (result == 1) {
        if (is_style(part)) get_edit_list(slot)->work = current_arrangement;
        else slot_loading_link.open_slot_playback(slot);
    }
    return slot;
}

// Loads all visible parts of a track into one slot and marks it kSlotWholeTrack. Returns -1 for an
// unknown track, one without visible parts or a failed load. If one of the parts is already held,
// its slot is returned as it is, or -1 for audio.
int16_t load_track_for_edit(int16_t arrangement, int16_t track_number)
{
    const int16_t record_slot = record_slot_of_track(track_number);
    if (record_slot >= 0) return record_slot;
    if (arrangement < 0 || arrangement >= kArrangements) return -1;
    TrackRecord* track = nullptr;
    for (TrackRecord* r = arrangement_table.heads[arrangement]; r != nullptr; r = r->next)
        if (r->part_back == nullptr && r->track_number == track_number && r->data == nullptr &&
            r->start != kHeadSentinelStart) {
            track = r;
            break;
        }
    if (track == nullptr) return -1;
    TrackRecord* first = track->part_next;
    while (first != nullptr && hidden_record(first)) first = first->part_next;
    if (first == nullptr) return -1;
    int32_t end = part_end(first);
    for (TrackRecord* p = first; p != nullptr; p = p->part_next) {
        if (hidden_record(p)) continue;
        if (held(p)) return is_audio(p) ? -1 : p->edit_slot;
        // Parts are sorted by start, not by end, so the last one need not reach furthest: 0..3840
        // followed by 960..1920 still ends at 3840.
        end = std::max(end, part_end(p));
    }
    int16_t slot = 0;
    const int16_t result = unpack_parts_to_slot(first, first->start, end, first->start, &slot, true);
    if (out_of_memory != 0) {
        out_of_memory = 0;
        pool_ran_out_warning();
    }
    if (result == 0) return -1;
    if (result == 2) return slot;
    slot_loading_link.open_slot_playback(slot);
    edit_slot_table.in_use[slot] |= kSlotWholeTrack;
    return slot;
}

// Handles events that were moved or added at or past the end of their part. *answer is -1 until
// the first run, then 0 for refused or 1 for done; commit_edit_slot passes the same variable for
// each part, so the list is walked and the user asked only once per commit.
int16_t extend_parts_for_slot(int16_t slot, int16_t* answer)
{
    if (*answer != -1) return *answer == 0 ? 0 : 1;
    EventNode* head = get_edit_list(slot);
    TrackRecord* grown = nullptr;
    bool asked = false;
    for (EventNode* n = head->next; n != nullptr && n->next != nullptr; n = last_node_of_event(n)->next) {
        TrackRecord* p = n->part;
        if (p == nullptr || p->data == nullptr || n->position < part_end(p)) continue;
        if (!asked) {
            asked = true;
            // While batch_quiet is set, parts are lengthened without asking.
            if (rs().batch_quiet == 0 &&
                slot_loading_link.ask_setup_question(get_message_text(kTextLengthenParts)) == 0) {
                *answer = 0;
                return 0;
            }
        }
        // Before lengthening, look for another part of the track in the same slot that covers the
        // position; if there is one, the event changes owner, with all its continuation nodes, and
        // no length changes.
        TrackRecord* other = nullptr;
        for (TrackRecord* q = track_of_part(p)->part_next; q != nullptr; q = q->part_next)
            if (q != p && held(q) && q->edit_slot == p->edit_slot && q->start <= n->position && n->position < part_end(q))
                other = q;
        if (other != nullptr) {
            for (EventNode* c = n;; c = c->next) {
                c->part = other;
                if ((c->flags & kNodeContinues) == 0 || c->next == nullptr) break;
            }
            continue;
        }
        const int32_t added = n->position - part_end(p);
        p->length = n->position - p->start;
        grow_range(*head, added);
        grown = p;
    }
    if (grown != nullptr) {
        // Until here the part ends exactly at its last event, and the end is exclusive, so one
        // more tick takes the event in. A part at 0 of length 1920 with an event at 2000 grows by
        // 80 to 2000, then to 2001, and the range widening becomes 81.
        grown->length += 1;
        grow_range(*head, 1);
    }
    *answer = 1;
    return 1;
}

// Writes the slot's events back into its parts and frees the slot. A slot whose track the user
// does not own is released instead, and one that is being recorded into is left alone with 0.
int16_t commit_edit_slot(int16_t slot)
{
    if (slot < 0 || slot >= kEditSlots) return 0;
    slot_loading_link.editors_open();
    EventNode* head = get_edit_list(slot);
    TrackRecord* part = head->part;
    if (part == nullptr || part == &track_template) return 0;
    if (!slot_loading_link.user_owns_track(part)) return release_edit_slot(slot);
    if (recording() && is_record_slot(slot)) return 0;
    if (slot < kPlayerSlots) slot_loading_link.track_notes_off(slot);
    rs().slot_changed_mask.reset(slot);
    clear_work_marks(arrangement_head(part));

    if (is_style(part)) {
        PackedEvent* data = new_packed_stream(kPurposePartData);
        if (data != nullptr) {
            // List positions count from the start of the song and packed ones from the start of
            // the part, hence the offset: an event at 4800 in a part starting at 3840 is stored at
            // 960.
            pack_event_list(head, data, part, -part->start, part_end(part));
            if (out_of_memory != 0) {
                free_packed_data(block_of_payload(data)); // the part keeps its old data
            } else {
                if (part->data != nullptr) free_packed_data(block_of_payload(part->data));
                part->data = data;
            }
        }
        part->flags &= static_cast<uint8_t>(~kRecordInEditSlot);
        scan_part_end(part, true);
        free_slot_and_data(slot);
        return 1;
    }
    const int32_t range_start = slot_range_start(*head);
    const int32_t range_end = slot_range_end(*head);
    // A part made in the slot is not yet in the arrangement: it takes its start and length from
    // the slot's range and is then linked. If linking is refused, the commit stops and the slot
    // stays loaded.
    if (rs().slot_new_part_mask.test(slot)) {
        part->length = range_end - range_start;
        part->start = range_start;
        if (!slot_loading_link.link_part(part)) return 0;
        if (slot >= kPlayerSlots) {
            // The part goes to the track after the last, at most number 64, or one lower when the
            // record before it in the chain is a selected part. With five tracks that is 6, or 5.
            int16_t number = std::min<int16_t>(static_cast<int16_t>(track_count(arrangement_head(part)) + 1), 64);
            if (part->prev != nullptr && (part->prev->flags & kRecordSelected) != 0 && part->prev->part_back != nullptr &&
                part->prev->data != nullptr)
                --number;
            slot_loading_link.set_part_track(part, number);
        }
    }
    if (edit_slot_table.in_use[slot] == 0) return 0;
    // A waiting take is merged into the slot first and the function returns 0 before packing
    // anything. The take bit has to be cleared before release_idle_record_slots, which passes over
    // slots that still have it.
    if (rs().slot_take_mask.test(slot)) {
        slot_loading_link.open_undo_edit();
        if (!is_audio(part)) slot_loading_link.merge_take(slot);
        rs().slot_take_mask.reset(slot);
        if (rs().slot_take_mask.none()) {
            close_record_long_data();
            release_idle_record_slots();
        }
        slot_loading_link.rebuild_players();
        rs().record_state &= static_cast<uint16_t>(~kRecordStateTakesWait);
        rs().sequencer_status &= static_cast<uint16_t>(~kSequencerPendingTake);
        return 0;
    }

    int16_t share_answer = -1;
    int16_t extend_answer = -1;
    // The limit is worked out again on each pass because extend_parts_for_slot may widen the range
    // meanwhile: a range ending at 1920 with a widening of 81 reaches parts that start before
    // 2001.
    for (TrackRecord* p = part; p != nullptr && p->start < range_end + range_widening(*head); p = p->part_next) {
        if (is_group(p) || hidden_record(p) || !held(p)) continue;
        if (slot < kPlayerSlots && p->edit_slot != slot) continue;
        PackedEvent* data = new_packed_stream(kPurposePartData);
        if (data == nullptr) {
            out_of_memory = 0;
            continue;
        }
        PackedEvent* at = data;
        // Events before the loaded range were never in the list, so they are copied from the old
        // stream or they would be lost. For a part at 0 and a range from 960, everything before
        // 960 is copied and packing goes on behind it.
        if (range_start > p->start) at = copy_packed_until(p->data, data, range_start - p->start);
        slot_loading_link.reposition_slot_player(slot);
        if ((p->flags & kRecordSharesData) != 0 && share_answer < 0)
            share_answer = slot_loading_link.ask_setup_question(get_message_text(kTextSharedData));
        // The question comes once per commit. Answer 1 gives this part its own stream and leaves
        // the old one to the others; any other answer changes the data for all parts that share
        // it.
        const bool alone = (p->flags & kRecordSharesData) != 0 && share_answer == 1;
        // Must come before packing, since the part's end is passed to pack_event_list and may have
        // just moved.
        if (p->track_class != kTrackClassDeviceMixer) extend_parts_for_slot(slot, &extend_answer);
        if (at != nullptr) pack_event_list(head, at, p, -p->start, part_end(p));
        if (at == nullptr || out_of_memory != 0) {
            free_packed_data(block_of_payload(data)); // the part keeps its old data
            out_of_memory = 0;
            continue;
        }
        PackedEvent* old_data = p->data;
        if (!alone) {
            // Players of this part are stopped before the stream they may be reading is freed.
            slot_loading_link.stop_part_players(p);
            if (old_data != nullptr) free_packed_data(block_of_payload(old_data));
        }
        set_part_data(p, old_data, data, alone);
        if (alone) {
            p->flags &= static_cast<uint8_t>(~kRecordSharesData);
            slot_loading_link.part_stops_sharing(p);
        }
        scan_part_end(p, true);
        p->flags &= static_cast<uint8_t>(~kRecordInEditSlot);
        p->undo_flags &= static_cast<uint8_t>(~kUndoAdded);
        if (!is_audio(p)) slot_loading_link.restart_part_playback(p);
        p->flags |= kRecordWorkMark;
        if ((p->flags69 & 0x40) != 0 && is_audio(p)) return 1; // an audio part being replaced
    }
    // The list can go only after the loop, because each part is packed from the same one.
    free_slot_and_data(slot);
    if (!recording()) slot_loading_link.tidy_record_slots();
    if (current_arrangement >= 0 && current_arrangement < kArrangements)
        clear_work_marks(arrangement_table.heads[current_arrangement]);
    slot_loading_link.rebuild_players();
    return 1;
}

// Gives up a slot without writing its events back, so edits not committed are lost. slot_arg holds
// the slot in its low seven bits; with kKeepPlayers added, playback is not restarted and the
// players are not rebuilt.
int16_t release_edit_slot(int16_t slot_arg)
{
    const bool keep = (slot_arg & kKeepPlayers) != 0;
    const int16_t slot = static_cast<int16_t>(slot_arg & 0x7F);
    if (slot >= kEditSlots) return 0;
    if (recording() && is_record_slot(slot)) return 0;
    rs().slot_changed_mask.reset(slot);
    EventNode* head = get_edit_list(slot);
    TrackRecord* part = head->part;
    if (part != nullptr && part != &track_template && is_style(part)) {
        part->flags &= static_cast<uint8_t>(~kRecordInEditSlot);
        free_slot_and_data(slot);
        return 1;
    }
    slot_loading_link.detach_editor_slot(slot);
    if (slot < kPlayerSlots) slot_loading_link.track_notes_off(slot);
    release_idle_record_slots();
    if (rs().slot_take_mask.test(slot)) {
        rs().slot_take_mask.reset(slot);
        if (rs().slot_take_mask.none()) {
            rs().record_state &= static_cast<uint16_t>(~kRecordStateTakesWait);
            close_record_long_data();
        }
        rs().sequencer_status &= static_cast<uint16_t>(~kSequencerPendingTake);
    }
    if (part != nullptr && part != &track_template) {
        // A part made in the slot exists nowhere else and goes with it: in a player slot together
        // with its track, otherwise as a single record.
        if (rs().slot_new_part_mask.test(slot)) {
            rs().slot_new_part_mask.reset(slot);
            if (slot < kPlayerSlots) {
                TrackRecord* track = track_of_part(part);
                part->flags &= static_cast<uint8_t>(~kRecordInEditSlot);
                track->flags &= static_cast<uint8_t>(~kRecordInEditSlot);
                slot_loading_link.delete_track(track);
            } else {
                slot_loading_link.free_part_record(part);
            }
        } else {
            // Read before the slot is freed, because the range is stored in the list head. The
            // widening is included so that parts within a range grown by extend_parts_for_slot
            // lose their held mark too.
            const int32_t range_end = slot_range_end(*head) + range_widening(*head);
            for (TrackRecord* p = part; p != nullptr && p->start < range_end; p = p->part_next) {
                if (!held(p) || (slot < kPlayerSlots && p->edit_slot != slot)) continue;
                p->flags &= static_cast<uint8_t>(~kRecordInEditSlot);
                if (is_audio(p)) slot_loading_link.mark_for_redraw(p);
                if (!keep) slot_loading_link.restart_part_playback(p);
            }
        }
    }
    release_idle_record_slots();
    free_slot_long_data(slot);
    slot_loading_link.reposition_slot_player(slot);
    free_slot_and_data(slot);
    slot_loading_link.tidy_record_slots();
    if (!keep) slot_loading_link.rebuild_players();
    return 1;
}
