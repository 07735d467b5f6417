/*
 * Keeps event edits reversible by writing a copy of each touched node to a record set before or
 * while the live list changes, and uses a second record set as an event clipboard. An edit starts
 * with a fresh set, then the delete, insert and change primitives add tagged records and mark the
 * live nodes, so a node already recorded is not backed up twice. Undo walks the records in order
 * and turns each one into its own opposite, which makes the next undo a redo. A snapshot set works
 * differently: it copies the whole list into a spare slot and undo swaps the two. If memory runs
 * out, the undo set is dropped and edits go on without it.
 */
#include "editors/functions/event_edits.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <vector>
#include "editors/editor_links.h"
#include "editors/functions/edit_slot_lists.h"
#include "editors/functions/event_columns.h"
#include "sequencer/live_edits.h"
#include "shell/commands/clipboards.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"
#include "song/model/record_pool.h"

// The default members do nothing and find no twin, so the calls below work even when nothing has
// been installed here.
AudioRecordListLink audio_record_list_link;

namespace {

constexpr uint16_t kNoSlot = 0xFF;
constexpr int32_t kPositionMax = 2147483647;
constexpr uint32_t kAllKinds = 0xFFFF;

// Slots whose events carry kNodeBackedUp in the current set. Every slot is kept, not only
// the player slots, so that no mark outlives its set.
std::bitset<kEditSlots> backed_up_slots;
// A lowest position above the highest one stands for an empty range; grow_range pulls the two
// towards each other.
int32_t undo_lowest = kPositionMax;
int32_t undo_highest = 0;
uint32_t undo_kinds = 0;

// Set on a node when the following node belongs to the same event, so an event is a run of nodes
// that ends at the first one without the flag.
bool chain_continues(const EventNode* n) { return (n->flags & kNodeContinues) != 0; }
// Meant for nodes linked into a slot's list, where only the end sentinel lacks a next. In a
// detached chain the last real node would pass as well.
bool is_tail(const EventNode* n) { return n->next == nullptr; }
bool is_head(const EventNode* n) { return n->prev == nullptr; }

int16_t slot_of(const EventNode* event)
{
    return event->part != nullptr ? static_cast<int16_t>(event->part->edit_slot) : static_cast<int16_t>(kNoSlot);
}
bool valid_slot(int16_t slot) { return slot >= 0 && slot < kEditSlots; }
bool audio_part(const TrackRecord* part) { return part != nullptr && part->track_class == kTrackClassAudio; }
// Decides between the played and the plain list functions: events of audio parts take the plain
// ones even in a player slot.
bool player_slot(const EventNode* event) { return slot_of(event) < kPlayerSlots && !audio_part(event->part); }

EventNode* event_head(EventNode* node)
{
    while (is_continuation_node(node)) node = node->prev;
    return node;
}

// Copies every field of from except the links (and the tag, when into is a record).
void copy_contents(EventNode* into, const EventNode* from, bool keep_tag)
{
    // The memcpy below overwrites the whole node, so the links and the tag are saved first and put
    // back afterwards.
    EventNode* next = into->next;
    EventNode* prev = into->prev;
    const int16_t tag = into->work;
    std::memcpy(static_cast<void*>(into), from, sizeof(EventNode));
    into->next = next;
    into->prev = prev;
    if (keep_tag) into->work = tag;
}

// Both sides keep their links and their work field; all else is exchanged. The record then holds
// the state that was just undone, ready for a redo. The flags are exchanged too, so callers must
// set kNodeBackedUp on the live node again.
void swap_contents(EventNode* live, EventNode* record)
{
    EventNode saved;
    std::memcpy(static_cast<void*>(&saved), live, sizeof saved);
    copy_contents(live, record, false);
    live->work = saved.work;
    copy_contents(record, &saved, true);
}

void grow_range(const EventNode* n)
{
    undo_lowest = std::min(undo_lowest, n->position);
    // An event at 960 with length 240 raises the highest position to 1200. Long data kinds count
    // with their start position only.
    const int32_t end = (n->flags & kNodeHasLength) != 0 && !is_long_data_kind(n->status) ? n->position + n->length
                                                                                          : n->position;
    undo_highest = std::max(undo_highest, end);
    // Status 0x90 sets bit 9.
    undo_kinds |= 1u << (n->status >> 4);
}

// Gives a copied node its own copy of its SysEx or text data in the slot's long data.
bool duplicate_long_data(EventNode* copy, int16_t slot)
{
    if (!is_long_data_kind(copy->status) || copy->long_data == nullptr) return true;
    PackedEvent* own = copy_long_data_to_slot(reinterpret_cast<PackedEvent*>(copy->long_data), slot);
    // After a failed copy the pointer becomes null, so the node no longer refers to the source's
    // data.
    copy->long_data = reinterpret_cast<uint8_t*>(own);
    return own != nullptr;
}

void release_chain(EventNode* chain)
{
    while (chain != nullptr) {
        // The next link must be read before the node is released.
        EventNode* next = chain->next;
        release_event_node(chain);
        chain = next;
    }
}

// Both record sets: the records in data (first) .. size (last), chained by next.
int16_t append_record(void* source, intptr_t* data, intptr_t* size)
{
    // The size value serves as a pointer to the last record, so appending needs no walk through
    // the chain.
    auto* record = static_cast<EventNode*>(source);
    record->next = nullptr;
    if (*data == 0)
        *data = reinterpret_cast<intptr_t>(record);
    else
        reinterpret_cast<EventNode*>(*size)->next = record;
    *size = reinterpret_cast<intptr_t>(record);
    return 1;
}

intptr_t iterate_records(int16_t argument, intptr_t data, intptr_t, intptr_t* extra)
{
    // The extra value is the cursor. It becomes 0 after the last record, so one more call starts
    // again at the first.
    if (argument == 0 || *extra == 0)
        *extra = data;
    else
        *extra = reinterpret_cast<intptr_t>(reinterpret_cast<EventNode*>(*extra)->next);
    return *extra;
}

void free_undo_set(intptr_t, intptr_t) { commit_event_undo(); }

void free_snapshot_set(intptr_t data, intptr_t)
{
    // The snapshot's slot number is stored in the record itself, so it has to be read before
    // commit_event_undo empties the pool that holds the record.
    const auto snapshot = static_cast<int16_t>(reinterpret_cast<EventNode*>(data)->value);
    EventNode* head = get_edit_list(snapshot);
    // Frees only the nodes between the sentinels; an empty list has none to free.
    if (head->next != nullptr && !is_tail(head->next)) free_nodes_between(head->next, get_list_tail(snapshot)->prev);
    commit_event_undo();
    free_edit_slot(snapshot);
}

void free_clip_set(intptr_t, intptr_t)
{
    // The clipboard's SysEx and text copies are kept in the scratch list's long data, so they go
    // together with the records that point to them.
    free_slot_long_data(kScratchList);
    clear_record_pool(editor_pool_a);
}

// The registered free function tells the set types apart. While a snapshot is the current set this
// is false, so single edits add no records of their own.
bool undo_set_open() { return clip_kind(0) == kEventClipKind && internal_clipboard(0).free == free_undo_set; }
bool any_undo_set()
{
    const ClipFree f = internal_clipboard(0).free;
    return clip_kind(0) == kEventClipKind && (f == free_undo_set || f == free_snapshot_set);
}
bool clip_set_open() { return clip_kind(1) == kEventClipKind && internal_clipboard(1).free == free_clip_set; }

EventNode* first_clip_record(int16_t selector) { return reinterpret_cast<EventNode*>(internal_clipboard(selector).data); }

// A record of the pool, or null after an allocation failure.
EventNode* new_record(RecordPool& pool)
{
    // The flag is tested before the allocation as well as after it: once memory has run out,
    // requests keep failing until a handler resets it.
    if (out_of_memory != 0) return nullptr;
    auto* r = static_cast<EventNode*>(pool_alloc(pool));
    if (out_of_memory != 0 || is_dummy(r)) return nullptr;
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    return r;
}

// Appends a copy of live with the tag: false when memory ran out (the set is then dropped).
bool add_undo_record(EventNode* live, int16_t tag, EventNode* link)
{
    EventNode* r = new_record(editor_pool_b);
    if (r == nullptr) {
        handle_out_of_memory();
        return false;
    }
    // Callers mark the live node only after this copy, so a first record holds the flags without
    // kNodeBackedUp. The link and the tag are set after the copy, which would otherwise overwrite
    // the tag.
    copy_contents(r, live, false);
    r->prev = link;
    r->work = tag;
    clip_copy(0, r);
    return true;
}

void mark_backed_up(EventNode* node)
{
    node->flags |= kNodeBackedUp;
    // Remembers the slot so that commit_event_undo knows which lists to clear of marks.
    if (valid_slot(slot_of(node))) backed_up_slots.set(static_cast<size_t>(slot_of(node)));
}

// Re-tags the records of a deleted node that was backed up already: an insertion leaves
// nothing to undo; a change keeps the state before it, which an undo brings back.
void retag_deleted(const EventNode* node)
{
    EventNode* before = nullptr;
    for (EventNode* r = first_clip_record(0); r != nullptr; before = r, r = r->next) {
        if (r->prev != node || r->work == kUndoDeleted) continue;
        if (r->work == kUndoChanged) {
            r->work = kUndoDeleted;
            r->prev = nullptr;
            continue;
        }
        // Keeps the record runs well formed: if inserted records A and B form one event and only
        // B's node is deleted, A must stop announcing a continuation, because B's record no longer
        // counts.
        if (r->work == kUndoInserted && before != nullptr && chain_continues(before) && !chain_continues(r))
            before->flags &= static_cast<uint16_t>(~kNodeContinues);
        r->work = kUndoNothing;
    }
}

// Walks from the given node to the end of its event and must run while the nodes are still linked.
void record_deletion(EventNode* event)
{
    for (EventNode* n = event;; n = n->next) {
        if ((n->flags & kNodeBackedUp) != 0) {
            retag_deleted(n);
        } else {
            // Clears the flag before the copy is taken, so an event hidden by split_event comes
            // back visible on undo.
            n->flags &= static_cast<uint16_t>(~kNodeHidden);
            // When the deletion starts inside an event, the node before it is recorded as changed,
            // so its state from before the deletion is kept too.
            if (is_continuation_node(n)) backup_event(n->prev);
            if (!undo_set_open() || !add_undo_record(n, kUndoDeleted, nullptr)) return;
            mark_backed_up(n);
        }
        if (!chain_continues(n) || is_tail(n->next)) return;
    }
}

void mute(int16_t slot)
{
    if (slot < kPlayerSlots) mute_slot_player(slot);
}

void link_chain_before(EventNode* before, EventNode* chain, int16_t slot, bool played)
{
    if (played)
        insert_played_event(before, chain, slot);
    else
        insert_event_before(before, chain);
}

// Makes the selection match the undo: marked nodes become selected and all others in the slot lose
// their selection.
void select_backed_up(int16_t slot)
{
    EventNode* head = get_edit_list(slot);
    for (EventNode* n = head->next; n != nullptr && !is_tail(n); n = n->next) {
        if ((n->flags & kNodeBackedUp) != 0)
            n->flags |= kNodeSelected;
        else
            n->flags &= static_cast<uint16_t>(~kNodeSelected);
    }
}

// Records r and the following records of the same event with the same tag.
EventNode* last_record_of_event(EventNode* r)
{
    while (chain_continues(r) && r->next != nullptr && r->next->work == r->work) r = r->next;
    return r;
}

// Tag 100: the deleted event comes back; its records become insertions of the new nodes.
bool undo_deletion(EventNode* first, EventNode* last)
{
    // Builds the event as a detached chain first, so a failed allocation leaves the list
    // untouched.
    EventNode* chain = nullptr;
    EventNode* tail = nullptr;
    for (EventNode* r = first;; r = r->next) {
        EventNode* n = new_cleared_node();
        if (n == nullptr) {
            release_chain(chain);
            return false;
        }
        copy_contents(n, r, false);
        n->work = 0;
        // The node has a record in the set from here on, so it carries the mark; select_backed_up
        // also relies on it.
        n->flags |= kNodeBackedUp;
        n->prev = tail;
        n->next = nullptr;
        if (tail != nullptr) tail->next = n;
        else chain = n;
        tail = n;
        // The record now describes an insertion of the new node, so the next undo removes the
        // event again.
        r->work = kUndoInserted;
        r->prev = n;
        grow_range(n);
        if (r == last) break;
    }
    // The last record may still carry the flag when only part of an event's records share the tag;
    // without clearing it, the event would run on into whatever follows in the list.
    tail->flags &= static_cast<uint16_t>(~kNodeContinues);
    const int16_t slot = slot_of(chain);
    link_chain_before(find_event_at(get_edit_list(slot), chain->position), chain, slot, player_slot(chain));
    if (audio_part(chain->part)) audio_record_list_link.copy_to_record_list(chain);
    return true;
}

// Tag 101: the inserted event goes; its records keep its state as deletions.
void undo_insertion(EventNode* first, EventNode* last)
{
    EventNode* live = first->prev;
    for (EventNode* r = first;; r = r->next) {
        // Takes the live node's present state, not the one recorded at insertion, so a redo also
        // restores changes made later in the set.
        copy_contents(r, r->prev, true);
        grow_range(r);
        r->work = kUndoDeleted;
        r->prev = nullptr;
        if (r == last) break;
    }
    // The twin is looked up through the live node, so this has to come before the node is deleted.
    if (audio_part(live->part))
        if (EventNode* twin = audio_record_list_link.find_record_twin(live))
            audio_record_list_link.drop_from_record_list(twin);
    const int16_t slot = slot_of(live);
    if (player_slot(live))
        delete_played_event(live, slot);
    else
        delete_event_node(live);
}

// Tag 102: the live node and its record exchange their states. Answers the last record used.
EventNode* undo_change(EventNode* r)
{
    EventNode* live = r->prev;
    // With an unchanged position the node stays where it is in the list, and exchanging the
    // contents is enough.
    if (live->position == r->position) {
        swap_contents(live, r);
        live->flags |= kNodeBackedUp;
        return r;
    }
    const int16_t slot = slot_of(live);
    // Moves the node to its old place before the contents change. If an event went from 240 to
    // 480, the record says 240: the node is moved there, the swap gives it 240, and the record
    // keeps 480 for the redo.
    move_event_in_slot(live, find_event_at(get_edit_list(slot), r->position), slot);
    EventNode* used = r;
    EventNode* n = live;
    for (EventNode* rec = r;;) {
        grow_range(n);
        swap_contents(n, rec);
        n->flags |= kNodeBackedUp;
        grow_range(n);
        used = rec;
        // Goes on only while the next record is a change of exactly the next node of this event.
        if (!chain_continues(n) || rec->next == nullptr || rec->next->work != kUndoChanged || rec->next->prev != n->next)
            break;
        n = n->next;
        rec = rec->next;
    }
    if (audio_part(live->part))
        if (EventNode* twin = audio_record_list_link.find_record_twin(live))
            audio_record_list_link.move_event_to_position(twin, live->position);
    // Passing the event as its own target relinks nothing and only aligns the positions within the
    // event.
    move_event_in_slot(live, live, slot);
    return used;
}

// Tag 103: the edited list and its snapshot exchange their events.
void undo_snapshot(const EventNode* r)
{
    // The record's length holds the edited slot and its value the snapshot slot. Only links are
    // exchanged, so no memory is needed and a second call swaps the lists back.
    EventNode* a = get_edit_list(static_cast<int16_t>(r->length));
    EventNode* b = get_edit_list(static_cast<int16_t>(r->value));
    EventNode* a_tail = get_list_tail(static_cast<int16_t>(r->length));
    EventNode* b_tail = get_list_tail(static_cast<int16_t>(r->value));
    EventNode* a_first = a->next;
    EventNode* a_last = a_tail->prev;
    EventNode* b_first = b->next;
    EventNode* b_last = b_tail->prev;
    const bool a_empty = a_first == a_tail;
    const bool b_empty = b_first == b_tail;
    auto fill = [](EventNode* head, EventNode* tail, EventNode* first, EventNode* last, bool empty) {
        // For an empty list, first and last are that list's own sentinels, which must never be
        // linked into the other list.
        if (empty) {
            head->next = tail;
            tail->prev = head;
            return;
        }
        head->next = first;
        first->prev = head;
        last->next = tail;
        tail->prev = last;
    };
    fill(a, a_tail, b_first, b_last, b_empty);
    fill(b, b_tail, a_first, a_last, a_empty);
    // Single nodes are not compared, so the whole song range and all kinds are reported as
    // changed.
    undo_lowest = 0;
    undo_highest = kPositionMax;
    undo_kinds = kAllKinds;
}

} // namespace

EventNode* new_cleared_node()
{
    if (out_of_memory != 0) return nullptr;
    EventNode* n = new_event_node();
    // The dummy node counts as a failure too, so callers need to test only for null.
    if (out_of_memory != 0 || n == dummy_node()) return nullptr;
    std::memset(static_cast<void*>(n), 0, sizeof *n);
    return n;
}

EventNode* copy_event_chain(EventNode* event)
{
    EventNode* chain = nullptr;
    EventNode* tail = nullptr;
    for (EventNode* n = event;; n = n->next) {
        EventNode* c = new_cleared_node();
        if (c == nullptr) {
            release_chain(chain);
            return nullptr;
        }
        // Only the long data pointer is copied, so the copy refers to the same data block as the
        // original.
        copy_contents(c, n, false);
        c->prev = tail;
        c->next = nullptr;
        if (tail != nullptr) tail->next = c;
        else chain = c;
        tail = c;
        if (!chain_continues(n) || is_tail(n->next)) break;
    }
    // The copy must end here even if its source went on, for example when the list's end stopped
    // the loop.
    tail->flags &= static_cast<uint16_t>(~kNodeContinues);
    return chain;
}

EventNode* split_event(EventNode* event, int32_t position, bool keep_tail)
{
    // The copy is made before the original gets kNodeHidden, so it does not inherit that flag from
    // this split. For an event at 960 with length 480 split at 1200, the tail copy starts at 1200
    // with length 240 and the head copy at 960 with length 240.
    EventNode* copy = copy_event_chain(event);
    if (copy == nullptr) return nullptr;
    const int32_t end = event->position + event->length;
    // Length is a 16-bit field, so the result is kept between 1 and 65535.
    const auto clamp_length = [](int32_t l) { return static_cast<uint16_t>(std::clamp(l, 1, 65535)); };
    EventNode* before = event;
    if (keep_tail) {
        // Continuation nodes carry the position of their head, so all of them move with it.
        for (EventNode* c = copy; c != nullptr; c = c->next) c->position = position;
        copy->length = clamp_length(end - position);
        before = find_event_at(event, position);
    } else {
        copy->length = clamp_length(position - event->position);
    }
    copy->flags |= kNodeSplit;
    for (EventNode* n = event;; n = n->next) {
        n->flags |= kNodeHidden | kNodeSplit;
        if (!chain_continues(n) || is_tail(n->next)) break;
    }
    insert_events_undoable(before, copy);
    return copy;
}

EventNode* find_flagged_node(EventNode* start, bool forward, uint16_t want, uint16_t ignore, int16_t slot)
{
    // The start node itself is not tested, which lets a caller pass the last hit to go on. With
    // want 1 and ignore 2, flags 5 match because the masked value is 1, while flags 3 do not.
    EventNode* n = start;
    if (n == nullptr)
        n = forward ? get_edit_list(slot) : get_list_tail(slot);
    for (n = forward ? n->next : n->prev; n != nullptr && !is_head(n) && !is_tail(n); n = forward ? n->next : n->prev)
        if ((n->flags & (want | ignore)) == want) return n;
    return nullptr;
}

int16_t move_event_in_slot(EventNode* event, EventNode* before, int16_t slot)
{
    // The score's attribute records after the event go with it; in front of one of them or
    // of what follows them the event stays where it is.
    std::vector<EventNode*> attributes;
    if (!is_continuation_node(event))
        for (EventNode* a = last_node_of_event(event)->next; a != nullptr && a->next != nullptr && is_score_attribute_record(a);
             a = last_node_of_event(a)->next) {
            if (a == before)
                before = event;
            attributes.push_back(a);
        }
    if (!attributes.empty() && before == last_node_of_event(attributes.back())->next)
        before = event;
    const auto mover = [&](EventNode* node, EventNode* in_front_of) {
        if (slot < kPlayerSlots && !audio_part(node->part))
            move_played_event(node, in_front_of, slot);
        else
            move_event_before(node, in_front_of);
    };
    // The event already stands in front of the target, so nothing is relinked: a continuation
    // takes its predecessor's position, and a head aligns its event.
    if (before == event || before == last_node_of_event(event)->next) {
        if (is_continuation_node(event))
            event->position = event->prev->position;
        else
            sync_event_position(event);
        return 0;
    }
    // The event moves first, then each attribute record goes behind the previous one, which keeps
    // their order, and takes the event's new position.
    mover(event, before);
    EventNode* after = last_node_of_event(event);
    for (EventNode* a : attributes) {
        mover(a, after->next);
        a->position = event->position;
        after = last_node_of_event(a);
    }
    return 1;
}

void commit_event_undo()
{
    // A slot may have been released since its nodes were marked, so only lists still in use are
    // walked.
    for (int16_t s = 0; s < kEditSlots; ++s)
        if (backed_up_slots.test(static_cast<size_t>(s)) && edit_slot_table.in_use[s] != 0)
            clear_node_flags(get_edit_list(s)->next, kNodeBackedUp);
    backed_up_slots.reset();
    clear_record_pool(editor_pool_b);
}

void begin_event_undo()
{
    // The old marks must go before new records are made: a node still marked would be taken as
    // backed up and would get no record in the new set.
    commit_event_undo();
    clip_register(0, kEventClipKind, free_undo_set, append_record, iterate_records);
    clear_record_pool(editor_pool_b);
}

int16_t backup_event(EventNode* event)
{
    // Only this node is recorded, not its continuations. The answer is also 1 when no set is open,
    // so it does not prove that a record exists.
    if ((event->flags & kNodeBackedUp) != 0) return 0;
    if (undo_set_open() && add_undo_record(event, kUndoChanged, event)) mark_backed_up(event);
    return 1;
}

int16_t delete_event_undoable(EventNode* event)
{
    // The order matters: the records are copied and the twin is found while the event still
    // exists, and its slot is read before the node goes.
    if (undo_set_open()) record_deletion(event);
    if (audio_part(event->part))
        if (EventNode* twin = audio_record_list_link.find_record_twin(event))
            audio_record_list_link.drop_from_record_list(twin);
    const int16_t slot = slot_of(event);
    if (player_slot(event)) {
        delete_played_event(event, slot);
    } else {
        delete_event_node(event);
    }
    return 1;
}

int16_t insert_events_undoable(EventNode* before, EventNode* chain)
{
    // Each node gets a record of its own that points to it. The set is tested on every turn
    // because a failed record drops it; the insertion itself still takes place. The chain's nodes
    // must already have their part, since the slot comes from it.
    for (EventNode* n = chain; n != nullptr && undo_set_open(); n = n->next)
        if (add_undo_record(n, kUndoInserted, n)) mark_backed_up(n);
    const int16_t slot = slot_of(chain);
    if (audio_part(chain->part)) {
        insert_event_before(before, chain);
        audio_record_list_link.copy_to_record_list(chain);
    } else {
        link_chain_before(before, chain, slot, slot < kPlayerSlots);
    }
    return 1;
}

int16_t delete_flagged_events(int16_t slot, uint16_t want, uint16_t ignore)
{
    mute(slot);
    int16_t any = 0;
    EventNode* from = nullptr;
    while (EventNode* found = find_flagged_node(from, true, want, ignore, slot)) {
        any = 1;
        EventNode* head = event_head(found);
        if (head != found) {
            // The nodes before the match stay as an event of their own.
            EventNode* saved = found->prev;
            const uint16_t flags = saved->flags;
            // The flag is cleared only for the copy, so that it stops before the match, and is
            // then restored so that the deletion covers the whole event. With nodes A, B, C and a
            // match on B, A survives as a new event and all three originals go.
            saved->flags &= static_cast<uint16_t>(~kNodeContinues);
            EventNode* front = copy_event_chain(head);
            saved->flags = flags;
            if (front != nullptr) insert_events_undoable(head, front);
        }
        // This node stays in the list when the event is deleted, so the search can go on from it.
        // After a front part was inserted it is that part's last node, which is therefore not
        // searched again.
        from = head->prev;
        delete_event_undoable(head);
    }
    finish_slot_edit(slot);
    return any;
}

int16_t delete_flagged_in_slots(uint32_t slot_mask, uint16_t want, uint16_t ignore)
{
    // All slots share one set, so a single undo brings back the events of every slot.
    begin_event_undo();
    int16_t any = 0;
    for (int16_t s = 0; s < kPlayerSlots; ++s)
        if ((slot_mask & (1u << s)) != 0 && delete_flagged_events(s, want, ignore) != 0) any = 1;
    return any;
}

void snapshot_slot_for_undo(int16_t slot)
{
    int16_t snapshot = 1;
    // The spare slot is allocated before anything is registered, so a failure here leaves the
    // previous undo set as it was.
    if (alloc_edit_slot(&snapshot) == nullptr || snapshot < 0) {
        if (out_of_memory != 0) {
            editor_links.show_warning(2120);
            out_of_memory = 0;
        }
        return;
    }
    clip_register(0, kEventClipKind, free_snapshot_set, append_record, iterate_records);
    commit_event_undo();
    EventNode* r = new_record(editor_pool_b);
    if (r == nullptr) {
        handle_out_of_memory();
        free_edit_slot(snapshot);
        return;
    }
    r->work = kUndoSnapshot;
    // The record's fields carry the two slot numbers that undo_snapshot and free_snapshot_set read
    // back.
    r->length = static_cast<uint16_t>(slot);
    r->value = snapshot;
    r->part = get_edit_list(slot)->part;
    clip_copy(0, r);
    EventNode* tail = get_list_tail(snapshot);
    for (EventNode* n = get_edit_list(slot)->next; n != nullptr && !is_tail(n); n = n->next) {
        EventNode* c = new_cleared_node();
        if (c == nullptr) {
            handle_out_of_memory();
            return;
        }
        copy_contents(c, n, false);
        // Inserting in front of the end sentinel keeps the events in their original order.
        insert_node_before(tail, c);
    }
}

uint32_t undo_event_edits()
{
    if (!any_undo_set()) return 0;
    undo_lowest = kPositionMax;
    undo_highest = 0;
    undo_kinds = 0;
    std::bitset<kEditSlots> touched;
    bool audio = false;
    for (EventNode* r = first_clip_record(0); r != nullptr; r = r->next) {
        const int16_t slot = r->work == kUndoSnapshot ? static_cast<int16_t>(r->length) : slot_of(r);
        if (!valid_slot(slot) || r->work == kUndoNothing) continue;
        // Each slot is muted once, before its first change; finishing waits until all records are
        // done.
        if (!touched.test(static_cast<size_t>(slot))) {
            touched.set(static_cast<size_t>(slot));
            mute(slot);
        }
        audio = audio || audio_part(r->part);
        switch (r->work) {
        case kUndoDeleted: {
            EventNode* last = last_record_of_event(r);
            if (!undo_deletion(r, last)) {
                handle_out_of_memory();
                return 0;
            }
            // Skips the records already used, so the loop goes on with the next event.
            r = last;
            break;
        }
        case kUndoInserted: {
            EventNode* last = last_record_of_event(r);
            undo_insertion(r, last);
            r = last;
            break;
        }
        case kUndoChanged:
            r = undo_change(r);
            break;
        case kUndoSnapshot:
            undo_snapshot(r);
            break;
        default:
            break;
        }
    }
    uint32_t mask = 0;
    for (int16_t s = 0; s < kEditSlots; ++s) {
        if (!touched.test(static_cast<size_t>(s))) continue;
        // Slots outside the player range are finished as well, but only player slots appear in the
        // returned mask.
        select_backed_up(s);
        finish_slot_edit(s);
        if (s < kPlayerSlots) mask |= 1u << s;
    }
    if (audio) editor_links.notify_devices_song_changed();
    return mask;
}

uint32_t get_undo_range(int32_t* lowest, int32_t* highest)
{
    *lowest = undo_lowest;
    *highest = undo_highest;
    // Right after a reset the lowest position is 2147483647 and the highest 0, so an undo that
    // widened nothing answers 0.
    return undo_lowest <= undo_highest ? undo_kinds : 0;
}

int16_t handle_out_of_memory()
{
    // Without a registered set there is nothing to drop, and out_of_memory stays set for the
    // caller to deal with.
    if (clip_kind(0) == 0) return 1;
    editor_links.show_warning(2119);
    clip_clear(0);
    out_of_memory = 0;
    return 0;
}

int16_t copy_flagged_to_clipboard(uint32_t slot_mask, uint16_t want, uint16_t ignore)
{
    int32_t earliest = kPositionMax;
    bool any = false;
    for (int16_t s = 0; s < kPlayerSlots; ++s)
        if ((slot_mask & (1u << s)) != 0)
            if (EventNode* n = find_flagged_node(nullptr, true, want, ignore, s)) {
                earliest = std::min(earliest, event_head(n)->position);
                any = true;
            }
    // Nothing matched, so the earlier clipboard contents are kept.
    if (!any) return 0;
    clip_register(1, kEventClipKind, free_clip_set, append_record, iterate_records);
    free_clip_set(0, 0);
    for (int16_t s = 0; s < kPlayerSlots; ++s) {
        if ((slot_mask & (1u << s)) == 0) continue;
        EventNode* copied = nullptr;
        for (EventNode* n = find_flagged_node(nullptr, true, want, ignore, s); n != nullptr;
             n = find_flagged_node(n, true, want, ignore, s)) {
            EventNode* head = event_head(n);
            // Several nodes of one event can match; the event is still copied whole and only once.
            if (head == copied) continue;
            copied = head;
            for (EventNode* e = head;; e = e->next) {
                EventNode* r = new_record(editor_pool_a);
                if (r != nullptr) {
                    copy_contents(r, e, false);
                    r->prev = nullptr;
                    // Events at 960 and 1440 are stored as 0 and 480; pasted at 3840 they land at
                    // 3840 and 4320.
                    r->position = e->position - earliest;
                    // The clipboard gets its own data blocks, so it does not depend on those of
                    // the source slot.
                    if (!duplicate_long_data(r, kScratchList)) r = nullptr;
                }
                if (r == nullptr || out_of_memory != 0) {
                    editor_links.show_warning(2121);
                    // A partial copy is not kept: one failure empties the whole clipboard.
                    clip_clear(1);
                    out_of_memory = 0;
                    return 0;
                }
                clip_copy(1, r);
                if (!chain_continues(e) || is_tail(e->next)) break;
            }
        }
    }
    return 1;
}

int16_t paste_clipboard(int16_t slot, int32_t position, TrackRecord* part)
{
    if (!clip_set_open() || first_clip_record(1) == nullptr) return 0;
    if (part == nullptr) {
        const TrackRecord* source = get_edit_list(slot)->part;
        // The part is looked up at the paste position on the slot's own track and arrangement.
        if (source != nullptr) part = find_part_at(position, source->track_number, source->arrangement);
        if (part == nullptr) {
            editor_links.show_warning(2122);
            return 0;
        }
    }
    const TrackRecord* track = track_of_part(part);
    // The class test needs a track record; the part itself stands in when it has no track.
    if (track == nullptr) track = part;
    begin_event_undo();
    for (EventNode* r = first_clip_record(1); r != nullptr; r = r->next) {
        EventNode* chain = nullptr;
        EventNode* tail = nullptr;
        bool cut = false;
        for (EventNode* e = r;; e = e->next) {
            const bool head = e == r;
            if (cut || (!head && chain == nullptr)) {
                // The rest of a refused or shortened event.
            } else if (kind_allowed_in_track(e->status, track) != 0) {
                EventNode* n = new_cleared_node();
                if (n == nullptr) {
                    release_chain(chain);
                    return 0;
                }
                copy_contents(n, e, false);
                n->work = 0;
                n->position = position + e->position;
                n->part = part;
                n->prev = tail;
                n->next = nullptr;
                if (tail != nullptr) tail->next = n;
                else chain = n;
                tail = n;
                if (!duplicate_long_data(n, slot)) {
                    release_chain(chain);
                    return 0;
                }
            } else if (!head) {
                // A refused continuation ends the event at its head.
                release_chain(chain->next);
                chain->next = nullptr;
                tail = chain;
                cut = true;
            }
            // Moves the outer loop along, so after the break it goes on behind this event's last
            // record, even when parts of it were refused.
            r = e;
            if (!chain_continues(e) || e->next == nullptr) break;
        }
        // The track takes no events of the head's kind, so the whole event is left out.
        if (chain == nullptr) continue;
        tail->flags &= static_cast<uint16_t>(~kNodeContinues);
        // The target is searched anew for each event, so the pasted events find their places among
        // those already in the list.
        insert_events_undoable(find_event_at(get_edit_list(slot), chain->position), chain);
        if (out_of_memory != 0) return 0;
    }
    return 1;
}
