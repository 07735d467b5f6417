/*
 * Keeps an editable list of tempo, signature and marker events, built from the current
 * arrangement's tempo map and the tempo track, and writes it back to them. The walkers step over
 * hidden old copies and continuation nodes; the cached find and the index cursor resume from the
 * last hit, so code that frees or swaps nodes has to clear them. An edit needs this order: begin
 * the step, save or hide the events it touches, note the changed range, then refresh, which
 * installs the map, recomputes times and runs the callback. Undo swaps the marks on old and new
 * nodes and so holds one step. Closing drops the old copies before the list goes back.
 */
#include "editors/tempo/mastertrack_state.h"

#include <algorithm>
#include <cstring>
#include "shell/start/texts.h"
#include "shell/windows/child_windows.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/master_track.h"
#include "song/model/part_packing.h"
#include "song/model/record_pool.h"
#include "song/time/bar_position.h"
#include "song/time/tempo_map.h"
#include "song/time/tempo_map_building.h"
#include "shell/commands/main_menu.h"
#include "shell/windows/message_boxes.h"

MastertrackState mastertrack_state;

namespace {

void broadcast_to_windows(int32_t mask, int16_t command, int16_t argument)
{
    int16_t args[16] = {command, argument};
    broadcast_command(mask, -1, nullptr, args);
}

void undo_text_to_menu(const char* text, int16_t state) { set_undo_menu_text(text, state); }

// Depth counts nested locks, so the hooks run at the outer edge: two locks and two unlocks give
// one enter and one leave. The counter has eight bits, which limits nesting to 255.
struct LockState {
    uint8_t depth = 0;
    void (*enter)(void*) = nullptr;
    void (*leave)(void*) = nullptr;
    void* user = nullptr;
};
LockState lock_state;

int16_t kept_map_slot = -1;  // the map as it was at opening, for a discard

// Type 0 matches any type; the walkers below that take a type pass it through here.
bool type_matches(const EventNode* n, uint8_t type) { return type == 0 || n->status == type; }

void free_slot(int16_t slot)
{
    // The guard lets callers pass -1 or a slot that was already given back.
    if (slot < 0 || slot >= kEditSlots || edit_slot_table.in_use[slot] == 0) return;
    free_slot_long_data(slot);
    free_edit_slot(slot);
}

// Events that share position and type with the node and carry an undo mark (the node too).
bool step_marked(const EventNode* node)
{
    // Works outwards from the node both ways and stops at the first other position, so it relies
    // on the list being in position order. This first loop starts at the node itself and covers
    // its own marks.
    for (const EventNode* n = node; !mt_is_head(n) && n->position == node->position; n = n->prev)
        if (n->status == node->status && !is_continuation_node(n) && (n->flags & kMtUndoMarks) != 0) return true;
    for (const EventNode* n = node->next; !mt_is_tail(n) && n->position == node->position; n = n->next)
        if (n->status == node->status && !is_continuation_node(n) && (n->flags & kMtUndoMarks) != 0) return true;
    return false;
}

void set_event_flags(EventNode* node, uint16_t set, uint16_t clear)
{
    // The end of the chain is found before any flag changes, so altering bits cannot alter how far
    // the loop runs. A bit named in both set and clear ends up set.
    EventNode* last = mt_last_of(node);
    for (EventNode* n = node;; n = n->next) {
        n->flags = uint16_t((n->flags & ~clear) | set);
        if (n == last) break;
    }
}

// Old copies take a type that no map record has while the map is built from the list.
void disguise_old_copies(EventNode* list)
{
    // Adding 128 twice in eight bits gives the first value back, so the same function hides and
    // restores: 20 becomes 148, and 148 + 128 = 276 wraps to 20.
    for (EventNode* n = list->next; !mt_is_tail(n); n = n->next)
        if ((n->flags & kMtOld) != 0) n->status = uint8_t(n->status + 128);
}

void broadcast_map_change(MastertrackState* state)
{
    // While broadcasts are suspended or step entry runs, the change is just remembered; however
    // many changes come in, one pending flag stands for them.
    if (state->broadcast_suspended != 0 || state->step_entry_running != 0) {
        state->broadcast_pending = 1;
        return;
    }
    mastertrack_link.broadcast(0xFFFF, kCommandTempoMapChanged, 0);
}

void install_working_map(MastertrackState* state)
{
    MastertrackWorkingCopy& c = state->copy;
    if (c.list == nullptr) return;
    disguise_old_copies(c.list);
    install_tempo_map(c.slot, c.arrangement);
    // This second call restores the types. Without it the old copies would keep their shifted type
    // and undo would bring back events that no typed walker finds.
    disguise_old_copies(c.list);
}

// Markers travel as their own events in the marker records, a name as a text event right
// behind its marker; in the list the name is the marker's continuation.
void join_names(EventNode* list)
{
    // The loop needs a node and a successor, hence both tail tests. Comparing the part as well as
    // the position keeps a name from being tied to a marker of another part at the same place.
    for (EventNode* n = list->next; !mt_is_tail(n) && !mt_is_tail(n->next); n = n->next) {
        EventNode* name = n->next;
        if (mt_is_marker(n->status) && name->status == kMtName && name->position == n->position && name->part == n->part)
            n->flags |= kMtContinues;
    }
}

void split_names(EventNode* list)
{
    for (EventNode* n = list->next; !mt_is_tail(n); n = n->next)
        if (mt_is_marker(n->status)) n->flags &= uint16_t(~kMtContinues);
}

// Moves the marker list's events (with their continuations) behind the last event at or
// before their position.
void merge_markers(EventNode* list, EventNode* markers)
{
    for (EventNode* m = markers->next; !mt_is_tail(m);) {
        // The whole chain from marker to name is cut out and relinked in one piece, and its
        // successor is remembered first because the chain's last next pointer is overwritten
        // below.
        EventNode* last = mt_last_of(m);
        EventNode* after = last->next;
        m->prev->next = after;
        after->prev = m->prev;
        // The search starts again from the front for each marker and passes equal positions, so a
        // marker lands behind events at its own position and markers sharing a position keep their
        // order.
        EventNode* before = list->next;
        while (!mt_is_tail(before) && before->position <= m->position) before = before->next;
        m->prev = before->prev;
        last->next = before;
        before->prev->next = m;
        before->prev = last;
        m = after;
    }
}

EventNode* previous_visible(EventNode* node)
{
    for (EventNode* n = node->prev; n != nullptr && !mt_is_head(n); n = n->prev)
        if (mt_visible(n)) return n;
    return nullptr;
}

// The cached find: the cache is the hint unless it is of another type or lies at or after
// the position (or time).
EventNode* cached_find(MastertrackState* state, int32_t value, uint8_t type, bool by_time)
{
    MastertrackWorkingCopy& c = state->copy;
    if (c.list == nullptr) return nullptr;
    EventNode* hint = c.found;
    // The two finds accept different hints: by time an event exactly at the value will do, by
    // position it must lie strictly before. Each test matches what the find it feeds accepts as a
    // starting point.
    if (hint != nullptr && (!mt_visible(hint) || hint->status != type || (by_time ? mt_time(hint) > value : hint->position >= value)))
        hint = nullptr;
    c.found = by_time ? mastertrack_last_at_time(c.list, hint, value, type) : mastertrack_last_at(c.list, hint, value, type);
    return c.found;
}

// Moves a time marker (with its name) so that the list stays ordered by time.
void resort_by_time(EventNode* marker)
{
    const int32_t t = mt_time(marker);
    EventNode* target = nullptr;  // the marker goes before it
    // Walks back over the events that are later than the marker and keeps the earliest of them.
    // With 300, 600 and 700 in front of a marker at 500, the target becomes the one at 600. Equal
    // times do not move it.
    for (EventNode* p = previous_visible(marker); p != nullptr && mt_time(p) > t; p = previous_visible(p)) target = p;
    if (target == nullptr) {
        EventNode* after = nullptr;
        // Nothing before is later, so the marker may have to go forward: past the run of events
        // that are earlier than it. If there is none, it already stands right.
        for (EventNode* n = mastertrack_next(marker, 0); n != nullptr && mt_time(n) < t; n = mastertrack_next(n, 0))
            after = n;
        if (after == nullptr) return;
        // Going past the chain's last node keeps the marker from landing between an event and its
        // continuation.
        target = mt_last_of(after)->next;
    }
    EventNode* last = mt_last_of(marker);
    marker->prev->next = last->next;
    last->next->prev = marker->prev;
    marker->prev = target->prev;
    last->next = target;
    target->prev->next = marker;
    target->prev = last;
}

}  // namespace

// The shell calls this code makes go through these three replaceable pointers; the reset puts the
// same three functions back.
MastertrackLink mastertrack_link{broadcast_to_windows, undo_text_to_menu, show_warning};
void reset_mastertrack_link() { mastertrack_link = MastertrackLink{broadcast_to_windows, undo_text_to_menu, show_warning}; }

int32_t mt_time(const EventNode* node) { return int32_t(node->long_value); }
void set_mt_time(EventNode* node, int32_t time) { node->long_value = uint32_t(time); }
uint32_t mt_remainder(const EventNode* node)
{
    // The 32 bits are spread over three fields: 0x12345678 is kept as work 0x5678, data1 0x34 and
    // data2 0x12. The link id uses data1 and data2 too, so one node cannot hold both.
    return uint32_t(uint16_t(node->work)) | uint32_t(node->data1) << 16 | uint32_t(node->data2) << 24;
}
void set_mt_remainder(EventNode* node, uint32_t remainder)
{
    node->work = int16_t(uint16_t(remainder));
    node->data1 = uint8_t(remainder >> 16);
    node->data2 = uint8_t(remainder >> 24);
}
// Two groups of seven bits, so ids from 0 to 16383 survive the round trip: 300 is stored as data1
// = 2 and data2 = 44, and 2 × 128 + 44 = 300.
int16_t mt_link_id(const EventNode* node) { return int16_t((node->data1 & 0x7F) << 7 | (node->data2 & 0x7F)); }
void set_mt_link_id(EventNode* node, int16_t id)
{
    node->data1 = uint8_t((id >> 7) & 0x7F);
    node->data2 = uint8_t(id & 0x7F);
}
bool mt_is_marker(uint8_t type) { return type == kMtPositionMarker || type == kMtTimeMarker; }

int32_t mt_bar_length(int32_t signature)
{
    // The numerator is in the high byte and the denominator in the low one: 0x0304 is 3/4 and
    // gives three quarters of kTicksPerWhole. A zero in either counts as one whole note, which
    // also avoids dividing by zero, and the result is at least 1.
    const int32_t numerator = (signature >> 8) & 0xFF;
    const int32_t denominator = signature & 0xFF;
    if (numerator == 0 || denominator == 0) return kTicksPerWhole;
    return std::max(1, numerator * kTicksPerWhole / denominator);
}

bool mt_visible(const EventNode* node)
{
    // The test behind the walkers: an event counts once, by its first node, and old copies kept
    // for undo do not count.
    return !mt_is_tail(node) && !mt_is_head(node) && (node->flags & kMtOld) == 0 && !is_continuation_node(node);
}

EventNode* mt_last_of(EventNode* node)
{
    while ((node->flags & kMtContinues) != 0 && !mt_is_tail(node->next)) node = node->next;
    return node;
}

// ---- Walkers

EventNode* mastertrack_next(EventNode* node, uint8_t type)
{
    // The search begins behind the node's own continuations. The node itself may be hidden, or of
    // another type than the one looked for.
    for (EventNode* n = mt_last_of(node)->next; !mt_is_tail(n); n = n->next)
        if (mt_visible(n) && type_matches(n, type)) return n;
    return nullptr;
}

EventNode* mastertrack_previous(EventNode* node, uint8_t type)
{
    for (EventNode* n = previous_visible(node); n != nullptr; n = previous_visible(n))
        if (type_matches(n, type)) return n;
    return nullptr;
}

EventNode* mastertrack_first(EventNode* list, uint8_t type)
{
    if (list == nullptr) return nullptr;
    EventNode* n = list->next;
    if (mt_is_tail(n)) return nullptr;
    return mt_visible(n) && type_matches(n, type) ? n : mastertrack_next(n, type);
}

EventNode* mastertrack_last(EventNode* list, uint8_t type)
{
    if (list == nullptr) return nullptr;
    EventNode* tail = list;
    while (!mt_is_tail(tail)) tail = tail->next;
    // There is no direct way to the end here, so finding the last event costs a walk over the
    // whole list.
    return mastertrack_previous(tail, type);
}

EventNode* mastertrack_first_from(EventNode* list, int32_t position, uint8_t type)
{
    EventNode* n = mastertrack_first(list, type);
    while (n != nullptr && n->position < position) n = mastertrack_next(n, type);
    return n;
}

EventNode* mastertrack_last_at(EventNode* list, EventNode* hint, int32_t position, uint8_t type)
{
    // Without a usable hint the walk starts at the first event of the type, even if that lies
    // after the position. The result can therefore be later than asked for, and callers that care
    // must compare positions.
    EventNode* n = hint != nullptr && hint->position < position ? hint : mastertrack_first(list, type);
    if (n == nullptr) return nullptr;
    for (EventNode* next = mastertrack_next(n, type); next != nullptr && next->position <= position;
         next = mastertrack_next(n, type))
        n = next;
    // Of several events of the type at one position the first is returned: with events at 0, 480
    // and 480, a search for 500 gives the first one at 480.
    for (EventNode* p = mastertrack_previous(n, type); p != nullptr && p->position == n->position;
         p = mastertrack_previous(n, type))
        n = p;
    return n;
}

EventNode* mastertrack_last_at_time(EventNode* list, EventNode* hint, int32_t time, uint8_t type)
{
    // The same two walks as in mastertrack_last_at, over times. They stop at the first later time,
    // so the events of the type must be in time order.
    EventNode* n = hint != nullptr && mt_time(hint) <= time ? hint : mastertrack_first(list, type);
    if (n == nullptr) return nullptr;
    for (EventNode* next = mastertrack_next(n, type); next != nullptr && mt_time(next) <= time;
         next = mastertrack_next(n, type))
        n = next;
    for (EventNode* p = mastertrack_previous(n, type); p != nullptr && mt_time(p) == mt_time(n);
         p = mastertrack_previous(n, type))
        n = p;
    return n;
}

EventNode* mastertrack_next_selected(EventNode* node, uint8_t type)
{
    for (EventNode* n = mastertrack_next(node, type); n != nullptr; n = mastertrack_next(n, type))
        if ((n->flags & kMtSelected) != 0) return n;
    return nullptr;
}

EventNode* mastertrack_previous_selected(EventNode* node, uint8_t type)
{
    for (EventNode* n = previous_visible(node); n != nullptr; n = previous_visible(n)) {
        if (type == 0 && (n->flags & kMtSelected) != 0) return n;
        if (type != 0 && n->status == type) return n;
    }
    return nullptr;
}

EventNode* mastertrack_first_selected(EventNode* list, uint8_t type)
{
    EventNode* n = mastertrack_first(list, type);
    return n == nullptr || (n->flags & kMtSelected) != 0 ? n : mastertrack_next_selected(n, type);
}

EventNode* mastertrack_last_selected(EventNode* list, uint8_t type)
{
    for (EventNode* n = mastertrack_last(list, type); n != nullptr; n = mastertrack_previous(n, type))
        if ((n->flags & kMtSelected) != 0) return n;
    return nullptr;
}

// ---- Indexed access

namespace {
// The type is a bit number in a 32-bit mask, so larger types are turned away before the shift,
// which would be undefined for them.
bool in_mask(const EventNode* n, uint32_t mask) { return n->status < 32 && (mask & (1u << n->status)) != 0; }
EventNode* next_in_mask(EventNode* n, uint32_t mask)
{
    do n = mastertrack_next(n, 0);
    while (n != nullptr && !in_mask(n, mask));
    return n;
}
EventNode* first_in_mask(EventNode* list, uint32_t mask)
{
    EventNode* n = mastertrack_first(list, 0);
    return n == nullptr || in_mask(n, mask) ? n : next_in_mask(n, mask);
}
}  // namespace

EventNode* mastertrack_nth_event(MastertrackState* state, int32_t index, uint32_t type_mask)
{
    if (index < 0) return nullptr;
    int32_t i = 0;
    EventNode* n = nullptr;
    // The cursor helps when it counts under the same mask and does not lie beyond the index, as
    // the walk goes forward. With the cursor at 40, index 42 takes two steps, while index 39
    // counts from the start.
    if (state->cursor_node != nullptr && state->cursor_mask == type_mask && state->cursor_index <= index) {
        i = state->cursor_index;
        n = state->cursor_node;
    } else {
        n = first_in_mask(state->copy.list, type_mask);
    }
    for (; n != nullptr && i < index; ++i) n = next_in_mask(n, type_mask);
    // An index past the end returns null and leaves the cursor where it was, so the next call can
    // still use it.
    if (n != nullptr) {
        state->cursor_index = i;
        state->cursor_node = n;
        state->cursor_mask = type_mask;
    }
    return n;
}

int32_t mastertrack_index_of(MastertrackState* state, const EventNode* node, uint32_t type_mask)
{
    // From the cached pair when the node may lie after it; events at the cached position may
    // also lie before it, so a miss counts again from the first.
    const bool from_cursor = state->cursor_node != nullptr && state->cursor_mask == type_mask &&
                             state->cursor_node->position <= node->position;
    for (int pass = from_cursor ? 0 : 1; pass < 2; ++pass) {
        int32_t i = pass == 0 ? state->cursor_index : 0;
        for (EventNode* n = pass == 0 ? state->cursor_node : first_in_mask(state->copy.list, type_mask); n != nullptr;
             ++i, n = next_in_mask(n, type_mask))
            if (n == node) {
                state->cursor_index = i;
                state->cursor_node = n;
                state->cursor_mask = type_mask;
                return i;
            }
    }
    return -1;
}

int32_t mastertrack_count_of(MastertrackState* state, uint32_t type_mask)
{
    int32_t count = 0;
    for (EventNode* n = first_in_mask(state->copy.list, type_mask); n != nullptr; n = next_in_mask(n, type_mask)) ++count;
    return count;
}

int32_t mastertrack_count_selected(MastertrackState* state, uint8_t type)
{
    int32_t count = 0;
    for (EventNode* n = mastertrack_first_selected(state->copy.list, type); n != nullptr; n = mastertrack_next_selected(n, type))
        ++count;
    return count;
}

// ---- Selection

bool mastertrack_select(MastertrackState* state, EventNode* node)
{
    // Reports whether the flag really changed and leaves the callback to the caller, so that
    // selecting many events can end in a single call.
    if (node == nullptr || (node->flags & kMtSelected) != 0) return false;
    node->flags |= kMtSelected;
    mastertrack_note_change(state, node);
    return true;
}

bool mastertrack_deselect(MastertrackState* state, EventNode* node)
{
    if (node == nullptr || (node->flags & kMtSelected) == 0) return false;
    node->flags &= uint16_t(~kMtSelected);
    mastertrack_note_change(state, node);
    return true;
}

namespace {
void run_change_callback(MastertrackState* state, bool changed)
{
    if (changed && state->change_callback != nullptr) state->change_callback(state->change_user);
}
bool deselect_all_of(MastertrackState* state, uint8_t type, const EventNode* except)
{
    bool changed = false;
    for (EventNode* n = mastertrack_first(state->copy.list, type); n != nullptr; n = mastertrack_next(n, type))
        if (n != except) changed |= mastertrack_deselect(state, n);
    return changed;
}
}  // namespace

void mastertrack_select_only(MastertrackState* state, EventNode* node)
{
    // The node is left out of the deselecting so that one already selected is not noted as
    // changed; if it was the sole selection, the callback does not run.
    bool changed = deselect_all_of(state, 0, node);
    changed |= mastertrack_select(state, node);
    run_change_callback(state, changed);
}

void mastertrack_toggle_range(MastertrackState* state, EventNode* from, uint8_t type, int32_t to)
{
    bool changed = false;
    for (EventNode* n = from; n != nullptr && n->position <= to; n = mastertrack_next(n, type)) {
        // The starting event may be of another type than asked for; it is passed over, though the
        // walk still goes on from it.
        if (!type_matches(n, type)) continue;
        n->flags ^= kMtSelected;
        mastertrack_note_change(state, n);
        changed = true;
    }
    run_change_callback(state, changed);
}

void mastertrack_select_all(MastertrackState* state, uint8_t type)
{
    bool changed = false;
    for (EventNode* n = mastertrack_first(state->copy.list, type); n != nullptr; n = mastertrack_next(n, type))
        changed |= mastertrack_select(state, n);
    run_change_callback(state, changed);
}

void mastertrack_deselect_all(MastertrackState* state, uint8_t type) { run_change_callback(state, deselect_all_of(state, type, nullptr)); }

// ---- One-step undo

void mastertrack_free_event(EventNode* node)
{
    // The end and each next pointer are read before the node is released, since neither may be
    // read afterwards. The cached find and the cursor are cleared when they point at a released
    // node.
    EventNode* last = mt_last_of(node);
    for (EventNode* n = node;;) {
        EventNode* next = n->next;
        const bool end = n == last;
        if (mastertrack_state.copy.found == n) mastertrack_state.copy.found = nullptr;
        if (mastertrack_state.cursor_node == n) mastertrack_state.cursor_node = nullptr;
        unlink_node(n);
        release_event_node(n);
        if (end) break;
        n = next;
    }
}

void mastertrack_insert_new(EventNode* before, EventNode* node)
{
    // The new event comes as a loose chain of a node and its continuations, with the inside
    // already linked. It goes in front of the given node, so the list's tail serves for appending.
    EventNode* last = node;
    while ((last->flags & kMtContinues) != 0 && last->next != nullptr) last = last->next;
    node->prev = before->prev;
    last->next = before;
    before->prev->next = node;
    before->prev = last;
    for (EventNode* n = node;; n = n->next) {
        n->flags |= kMtNew;
        if (n == last) break;
    }
}

void mastertrack_begin_step(MastertrackState* state)
{
    EventNode* list = state->copy.list;
    if (list == nullptr) return;
    // Makes the previous step final: old copies are freed with their continuations and the
    // remaining marks are cleared. After this, undo has nothing to go back to until the next edit.
    for (EventNode* n = list->next; !mt_is_tail(n);) {
        if ((n->flags & kMtOld) != 0 && !is_continuation_node(n)) {
            EventNode* after = mt_last_of(n)->next;
            mastertrack_free_event(n);
            n = after;
            continue;
        }
        n->flags &= uint16_t(~kMtUndoMarks);
        n = n->next;
    }
    state->copy.found = nullptr;
    state->cursor_node = nullptr;
}

void mastertrack_save_old(MastertrackState*, EventNode* node)
{
    // The first save in a step wins. If an event is dragged through several values, later calls
    // find the mark and return, so undo goes back to the value before the step and not to one in
    // between.
    if (step_marked(node)) return;
    EventNode* last = mt_last_of(node);
    EventNode* before = last->next;
    EventNode* first_copy = nullptr;
    EventNode* previous = nullptr;
    for (EventNode* n = node;; n = n->next) {
        EventNode* c = new_event_node();
        if (c == nullptr || is_dummy(c)) return;
        *c = *n;
        // The copy is hidden by its old mark and must not count as selected or new, whatever the
        // original was.
        c->flags = uint16_t((c->flags | kMtOld) & ~(kMtSelected | kMtNew));
        c->prev = previous;
        if (previous != nullptr) previous->next = c;
        if (first_copy == nullptr) first_copy = c;
        previous = c;
        if (n == last) break;
    }
    previous->next = nullptr;
    // The copy is linked in once its whole chain exists, right behind the original and its
    // continuations, so it shares their place in the order. The original then becomes the new side
    // of the step.
    first_copy->prev = before->prev;
    previous->next = before;
    before->prev->next = first_copy;
    before->prev = previous;
    set_event_flags(node, kMtNew, 0);
}

void mastertrack_hide(MastertrackState*, EventNode* node)
{
    // A mark here means the step already has what undo needs: an old copy was saved, or the event
    // was made in this step and undo should not bring it back. The node can then go; otherwise it
    // becomes the old copy itself.
    if (step_marked(node)) {
        mastertrack_free_event(node);
        return;
    }
    set_event_flags(node, kMtOld, kMtSelected);
}

void mastertrack_undo(MastertrackState* state)
{
    EventNode* list = state->copy.list;
    if (list == nullptr) return;
    for (EventNode* n = list->next; !mt_is_tail(n); n = n->next) {
        n->flags &= uint16_t(~kMtSelected);
        if ((n->flags & kMtUndoMarks) == 0) continue;
        // Flipping both marks swaps the sides: old copies become visible and new events hidden. No
        // node is freed, so a second call brings the edit back.
        n->flags ^= kMtUndoMarks;
        // The events that have just come back are selected, one flag per event and not on its
        // continuations. The earlier selection was dropped above.
        if ((n->flags & kMtNew) != 0 && !is_continuation_node(n)) n->flags |= kMtSelected;
    }
    state->copy.found = nullptr;
    state->cursor_node = nullptr;
}

bool mastertrack_has_undo(MastertrackState* state)
{
    if (state->copy.list == nullptr) return false;
    // Either mark counts, since a step that just inserted events has no old copy and one that just
    // deleted has no new event.
    for (EventNode* n = state->copy.list->next; !mt_is_tail(n); n = n->next)
        if ((n->flags & kMtUndoMarks) != 0) return true;
    return false;
}

void mastertrack_set_undo_text(const char* text, int16_t state) { mastertrack_link.set_undo_text(text, state); }

// ---- Lock

void mastertrack_lock()
{
    if (lock_state.depth++ == 0 && lock_state.enter != nullptr) lock_state.enter(lock_state.user);
}

void mastertrack_unlock()
{
    // An unlock without a lock is ignored; counting down from 0 would wrap to 255 and keep the
    // hooks from running.
    if (lock_state.depth == 0) return;
    if (--lock_state.depth == 0 && lock_state.leave != nullptr) lock_state.leave(lock_state.user);
}

void mastertrack_set_lock_hooks(void (*enter)(void*), void (*leave)(void*), void* user)
{
    lock_state.enter = enter;
    lock_state.leave = leave;
    lock_state.user = user;
}

// ---- Values

int32_t mastertrack_event_value(const EventNode* node)
{
    switch (node->status) {
    case kMtTempo:
    case kMtTimeMarker: return node_tempo(*node);
    case kMtSignature: return node->value;
    default: return 0;
    }
}

void mastertrack_store_value(EventNode* node, int32_t value)
{
    switch (node->status) {
    // Tempo is limited here, so callers may pass a computed value as it is. A time marker's value
    // is stored unlimited, because opening gives it 0.
    case kMtTempo: set_node_tempo(*node, std::clamp(value, kMtMinTempo, kMtMaxTempo)); break;
    case kMtTimeMarker: set_node_tempo(*node, value); break;
    case kMtSignature: node->value = int16_t(value); break;
    default: break;
    }
}

bool mastertrack_can_delete(const EventNode* node)
{
    // The first tempo and signature must stay, as times and bars are counted from them; elsewhere
    // either may go.
    return !((node->status == kMtTempo || node->status == kMtSignature) && node->position == 0);
}

const char* mastertrack_text(int32_t number) { return tempo_track_text(number); }
void mastertrack_free_texts() { free_tempo_track_texts(); }

// ---- Change tracking

void mastertrack_note_change(MastertrackState* state, EventNode* node)
{
    ChangedRange& r = state->changed;
    // Grows the range to cover this event and its reach, which ends one tick before the next event
    // of its type. For a tempo at 480 followed by one at 1920 that is 480 to 1919; without a
    // follower it is open-ended.
    r.types.set(node->status & 0x7F);
    r.first = r.first < 0 ? node->position : std::min(r.first, node->position);
    EventNode* n = mastertrack_next(node, node->status);
    if (n == nullptr) {
        r.last = kMarkerEnd;
        r.last_time = kMarkerEnd;
    } else if (r.last < n->position) {
        r.last = n->position - 1;
        r.last_time = mt_time(n) - 1;
    }
}

void mastertrack_changed_range(MastertrackState* state, ChangedRange* range, bool* tempo_changed, bool* signature_changed)
{
    if (range != nullptr) *range = state->changed;
    // Selecting also notes a type in the range, so the type alone does not prove that the map
    // changed. The modified flag tells an edit from a mere selection.
    const bool modified = state->modified != 0;
    if (tempo_changed != nullptr) *tempo_changed = modified && state->changed.types.test(kMtTempo);
    if (signature_changed != nullptr) *signature_changed = modified && state->changed.types.test(kMtSignature);
}

void mastertrack_set_changed_range(MastertrackState* state, const ChangedRange& range) { state->changed = range; }

void mastertrack_mark_all_changed(MastertrackState* state)
{
    state->changed.first = 0;
    state->changed.last = kMarkerEnd;
    state->changed.last_time = kMarkerEnd;
    state->changed.types.set();
    state->modified = 1;
}

void mastertrack_post_changes(MastertrackState* state)
{
    // A first position of -1 means an empty range. The range is emptied after sending, so a second
    // call is silent.
    if (state->changed.first == -1) return;
    mastertrack_link.broadcast(kMastertrackKind, kCommandTempoMapChanged, 0);
    state->changed.first = state->changed.last = state->changed.last_time = -1;
}

void mastertrack_suspend_broadcast(MastertrackState* state) { ++state->broadcast_suspended; }

void mastertrack_resume_broadcast(MastertrackState* state)
{
    // Suspends nest: after two of them the first resume just counts down. The last one sends a
    // single message for the waiting changes, unless step entry is running, in which case they go
    // on waiting.
    if (state->broadcast_suspended == 0 || --state->broadcast_suspended != 0) return;
    if (state->broadcast_pending != 0 && state->step_entry_running == 0) {
        state->broadcast_pending = 0;
        mastertrack_link.broadcast(0xFFFF, kCommandTempoMapChanged, 0);
    }
}

void mastertrack_refresh(MastertrackState* state)
{
    MastertrackWorkingCopy& c = state->copy;
    // Edits may have inserted, hidden or moved events, so neither cached node can be relied on
    // here.
    c.found = nullptr;
    state->cursor_node = nullptr;
    bool tempo = false;
    bool signature = false;
    mastertrack_changed_range(state, nullptr, &tempo, &signature);
    if (c.list != nullptr) {
        if ((tempo || signature) && state->step_entry_running == 0) {
            install_working_map(state);
            broadcast_map_change(state);
            // The map change has gone out or is pending, so emptying the range stops the post
            // below from announcing it again. It also makes the search below, for -1, end at the
            // first event, and all times are recomputed.
            state->changed.first = state->changed.last = -1;
        }
        EventNode* at = mastertrack_find_at(state, state->changed.first, 0);
        // The recomputation starts one event early because it takes over the time of the tempo in
        // force at its start; an event just inserted at the changed position has no valid time
        // yet.
        EventNode* from = at != nullptr ? mastertrack_previous(at, 0) : nullptr;
        mastertrack_compute_times(c.list, from != nullptr ? from : at, false);
    }
    if (state->change_callback != nullptr) state->change_callback(state->change_user);
    if (state->open_windows < 2) mastertrack_post_changes(state);
    state->changed = ChangedRange{};
    state->modified = 0;
}

// ---- Times

void mastertrack_compute_times(EventNode* list, EventNode* start, bool all)
{
    if (list == nullptr) return;
    if (start == nullptr) start = mastertrack_first(list, 0);
    if (start == nullptr) return;
    refresh_song_time();
    const int32_t F = song_time.K;
    EventNode* T = mastertrack_last_at(list, nullptr, start->position, kMtTempo);
    // The find may answer with the first tempo although it lies later; that one is not yet in
    // force at the start, so it is dropped and picked up when the walk reaches it.
    if (T != nullptr && T->position > start->position) T = nullptr;
    for (EventNode* n = start; n != nullptr; n = mastertrack_next(n, 0)) {
        // A time marker is fixed in time and its position follows the tempo. Once it has a time it
        // keeps it, unless all times are to be made from positions.
        const bool keeps_time = n->status == kMtTimeMarker && mt_time(n) != kTimeUnset;
        if (!(keeps_time && !all) && n != T) {
            // Each tempo event stores the remainder of its own time, and the next calculation
            // starts with it. Without this carry the rounding of each stretch would add up along a
            // map with many tempo changes.
            int32_t carry = T != nullptr ? int32_t(mt_remainder(T)) : 0;
            const int32_t time = T != nullptr ? mt_time(T) + ticks_to_time_carry(n->position - T->position, node_tempo(*T), F, &carry) : 0;
            set_mt_time(n, time);
            if (n->status == kMtTempo) set_mt_remainder(n, uint32_t(carry));
        }
        if (n->status == kMtTempo) T = n;
    }
    if (all) return;
    // A changed tempo shifts the events around the time markers, so these may now stand at the
    // wrong place in the list. The next event is fetched first because the marker may move.
    for (EventNode* n = start; n != nullptr;) {
        EventNode* next = mastertrack_next(n, 0);
        if (n->status == kMtTimeMarker) resort_by_time(n);
        n = next;
    }
    // With the order by time restored, each time marker gets its position from the tempo in force:
    // the time since that tempo, times its value, divided by F and rounded. Sorting has to come
    // first, or a marker could be counted from the wrong tempo.
    T = mastertrack_last_at(list, nullptr, start->position, kMtTempo);
    if (T != nullptr && T->position > start->position) T = nullptr;
    for (EventNode* n = T != nullptr ? T : start; n != nullptr; n = mastertrack_next(n, 0)) {
        if (n->status == kMtTempo) T = n;
        if (n->status != kMtTimeMarker) continue;
        n->position = T != nullptr ? T->position + mul_div_nearest(mt_time(n) - mt_time(T), node_tempo(*T), F) : 0;
        // The name must follow to the same position, since it is by equal positions that names are
        // joined to their markers on opening.
        for (EventNode* name = n; (name->flags & kMtContinues) != 0 && !mt_is_tail(name->next); name = name->next)
            name->next->position = n->position;
    }
}

int32_t mastertrack_time_at(MastertrackState* state, int32_t position)
{
    EventNode* e = cached_find(state, position, kMtTempo, false);
    if (e == nullptr) return 0;
    // A position exactly on a tempo event needs no conversion and returns the stored time.
    if (e->position == position) return mt_time(e);
    refresh_song_time();
    return mt_time(e) + ticks_to_time_carry(position - e->position, node_tempo(*e), song_time.K, nullptr);
}

int32_t mastertrack_position_at(MastertrackState* state, int32_t time)
{
    EventNode* e = cached_find(state, time, kMtTempo, true);
    if (e == nullptr) return 0;
    if (mt_time(e) == time) return e->position;
    refresh_song_time();
    // The inverse of the conversion in mastertrack_time_at; the result is rounded to the nearest
    // tick, so going there and back need not give the very same time.
    return e->position + mul_div_nearest(time - mt_time(e), node_tempo(*e), song_time.K);
}

EventNode* mastertrack_find_at(MastertrackState* state, int32_t position, uint8_t type) { return cached_find(state, position, type, false); }
EventNode* mastertrack_find_at_time(MastertrackState* state, int32_t time, uint8_t type) { return cached_find(state, time, type, true); }

// ---- Opening and closing

bool mastertrack_open_working_copy(MastertrackState* state)
{
    MastertrackWorkingCopy& c = state->copy;
    state->changed = ChangedRange{};
    state->cursor_node = nullptr;
    c = MastertrackWorkingCopy{};
    c.arrangement = current_arrangement;
    c.slot = tempo_map_to_slot(c.arrangement);
    c.list = c.slot >= 0 ? get_edit_list(c.slot) : nullptr;
    if (c.list == nullptr) {
        c.slot = -1;
        return false;
    }
    // A second, separate copy of the map is taken before any edit; closing with mode 0 installs it
    // again.
    kept_map_slot = tempo_map_to_slot(c.arrangement);
    for (EventNode* n = c.list->next; !mt_is_tail(n); n = n->next) n->part = &c.pseudo;
    c.marker_slot = open_tempo_track_edit(&c.marker_a, &c.marker_b);
    c.marker_list = c.marker_slot >= 0 ? get_edit_list(c.marker_slot) : nullptr;
    for (EventNode* n = c.list->next; !mt_is_tail(n); n = n->next) set_mt_time(n, 0);
    // Markers need both marker parts and their list. Without them tempo and signature can still be
    // edited, but the result is false; a false result with slot -1 means that there is no list at
    // all.
    const bool markers = c.marker_a != nullptr && c.marker_b != nullptr && c.marker_list != nullptr;
    if (markers) {
        c.pseudo.edit_slot = uint8_t(c.slot);
        c.marker_a->edit_slot = c.marker_b->edit_slot = uint8_t(c.slot);
        join_names(c.marker_list);
        for (EventNode* n = c.marker_list->next; !mt_is_tail(n); n = n->next) {
            // Clears the other flags and keeps the link from marker to name that was just made,
            // which merging relies on to move both together.
            n->flags &= uint16_t(kMtContinues);
            if (n->status == kMtName) continue;  // its long_data shares the time's bytes
            set_mt_time(n, 0);
            if (n->status == kMtTimeMarker) set_node_tempo(*n, 0);
        }
        merge_markers(c.list, c.marker_list);
        // After the merge the nodes belong to the map's list, so their long data has to change
        // slots before the marker slot is freed. The tempo track's edit is then pointed at the
        // shared slot.
        move_slot_long_data(c.slot, c.marker_slot);
        if (c.marker_slot != c.slot) free_slot(c.marker_slot);
        if (tempo_track_edit != nullptr) tempo_track_edit->slot = c.slot;
    } else {
        c.marker_a = c.marker_b = nullptr;
        if (c.marker_slot >= 0) store_tempo_track_edit(c.marker_slot, 0);
    }
    c.marker_slot = -1;
    c.marker_list = nullptr;
    // At opening positions lead: even time markers get their time from where they stand. Later
    // refreshes go the other way for them.
    mastertrack_compute_times(c.list, nullptr, true);
    return markers;
}

void mastertrack_close_working_copy(MastertrackState* state, int16_t mode)
{
    MastertrackWorkingCopy& c = state->copy;
    // Has to come first: the map is installed below without disguising old copies, so any still in
    // the list would end up in it.
    mastertrack_begin_step(state);
    if (c.list != nullptr) {
        const bool markers = c.marker_a != nullptr;
        // Mode 1 installs the edited map and mode 0 the one kept at opening. Other values, such as
        // the 255 from reopening, install and send nothing here.
        if (mode == 1) {
            install_tempo_map(c.slot, c.arrangement);
            mastertrack_link.broadcast(0xFFFF, kCommandTempoMapChanged, 0);
            for (EventNode* n = c.list->next; !mt_is_tail(n); n = n->next)
                if (n->part == &c.pseudo) n->part = nullptr;
        } else if (mode == 0) {
            install_tempo_map(kept_map_slot, c.arrangement);
            mastertrack_link.broadcast(0xFFFF, kCommandTempoMapChanged, 0);
        }
        if (markers) {
            // Names become events of their own again before the slot is handed to the tempo track.
            // With markers the slot goes there and must not be freed here; without them this
            // function frees it.
            split_names(c.list);
            store_tempo_track_edit(c.slot, mode == 0 ? 0 : 1);
            c.marker_a->edit_slot = c.marker_b->edit_slot = 0xFF;
        } else {
            free_slot(c.slot);
        }
    }
    // The kept copy has served its purpose in each mode, so its slot is given back whether it was
    // installed or not.
    free_slot(kept_map_slot);
    kept_map_slot = -1;
    c = MastertrackWorkingCopy{};
    state->cursor_node = nullptr;
}

void mastertrack_reopen_working_copy(MastertrackState* state, bool commit)
{
    // Nodes from before this call are gone afterwards, so callers must not hold on to them.
    // Marking everything as changed makes the refresh install the reopened map and tell the other
    // windows.
    mastertrack_close_working_copy(state, commit ? 1 : 255);
    mastertrack_open_working_copy(state);
    mastertrack_mark_all_changed(state);
    mastertrack_refresh(state);
}
