/*
 * Moves incoming messages from the record FIFO into the sorted event list of an edit slot, and
 * gives held notes their length when they end. drain_record_fifo works out a position, leaves it
 * in input_state.recordPosition and calls add_record_event, which reads it from there, so the
 * position must be set before each call. Code that links or unlinks nodes also has to keep the
 * read node and cycle anchor of the slot's player on live nodes. on_cycle_lap marks each new lap
 * and, in modes 3 and 4, sets the recorded chain aside until the next filled lap takes its place.
 */
#include "sequencer/record_lists.h"

#include <cstring>

#include "sequencer/engine_steps.h"
#include "sequencer/locate_cycle.h"
#include "sequencer/midi_input.h"
#include "sequencer/midi_output.h"
#include "sequencer/playback.h"
#include "sequencer/punch.h"
#include "sequencer/player_kinds.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/transport.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/midi_input_queue.h"
#include "song/model/record_pool.h"
#include "song/model/rt_lock.h"

// Indexed by edit slot, unlike the three arrays that follow, which are indexed by record slot;
// edit_slot_of translates from one to the other.
SlotRecordExtra slot_record_extras[kPlayerSlots]{};
int32_t cycle_record_modes[4]{};
int32_t lap_pending[4]{};
uint8_t slot_auto_flags[4]{};
std::atomic<uint32_t> recorded_slot_mask{0};

namespace {

constexpr int32_t kStopMovedNoteLength = 4;   // a note moved to the left locator, closed at stop


// Returns a chain cut out of its list (first..last, linked) to the node pool.
void free_chain(EventNode* first, EventNode* last)
{
    // Nothing has been set aside yet when the first lap ends, so both pointers can be null.
    if (first == nullptr || last == nullptr) return;
    // Held notes are forgotten first, or a later note-off would write its length into a freed
    // node. The chain has lost its list ends, so two temporary sentinels on the stack give
    // free_nodes_between something to work between.
    forget_held_notes_between(first, last);
    EventNode before{}, after{};
    before.next = first;
    first->prev = &before;
    last->next = &after;
    after.prev = last;
    free_nodes_between(&before, &after);
}

bool in_play_range(int16_t edit)
{
    // The range test comes before the shift because edit_slot_of can answer -1.
    return edit >= 0 && edit < kPlayerSlots && (slot_play_range_mask.load() & (1u << edit)) != 0;
}

int16_t edit_slot_of(int16_t recordSlot)
{
    if (recordSlot < 0 || recordSlot >= kRecordSlots) return -1;
    return slot_record_state.record_slots[recordSlot];
}

// Keeps a length within 1 to 0xFFFE: 0 or a negative value becomes 1, and 70000 becomes 65534.
// 0xFFFF stays reserved for a note that is still open.
uint16_t clamp_length(int32_t length)
{
    if (length < 1) return 1;
    return length > kLongestLength ? kLongestLength : static_cast<uint16_t>(length);
}

// The length of an open note closed at `position` (ticks), which lies before the note when
// the cycle wrapped meanwhile.
uint16_t closing_length(const EventNode* note, int32_t position, int16_t edit)
{
    const TransportBlock& b = live_transport_block();
    // The note stands at the left locator but was struck less than 68 ticks before the right one,
    // so 68 ticks stand for the part before the wrap. With the left locator at 0, a release at 100
    // gives 100 + 68 - 0 = 168; a release in the last ticks of the old lap gives 68.
    if ((note->flags & kRecordedMovedToLeft) != 0)
        return clamp_length(position > b.right - kNextLapTicks ? kNextLapTicks : position + kNextLapTicks - note->position);
    if (note->position <= position) return clamp_length(position - note->position);
    // In a slot with its own play range the note is cut at the end of that range; the time after
    // the wrap is not added.
    if (in_play_range(edit)) return clamp_length(slot_play_ranges[edit].end - note->position);
    // Only a cycle brings the position back before the note; without one it is a note closed
    // at once (the latency put the stop before it).
    if ((b.modeFlags & kModeCycle) == 0) return 1;
    // The rest of the old lap plus the start of the new one. With locators at 384 and 1152, a note
    // at 1000 released at 400 gets 152 + 16 = 168 ticks.
    return clamp_length(b.right - note->position + position - b.left);
}

void close_note(EventNode* note, uint16_t length)
{
    // The length has to be worked out before this call, since closing_length looks at the moved
    // flag that is cleared here.
    note->length = length;
    note->flags = static_cast<uint16_t>(note->flags & ~(kRecordedLengthOpen | kRecordedMovedToLeft));
}

bool is_channel_message(uint8_t status) { return status >= 0x80 && status < 0xF0; }

// Searches from the anchor, first back and then forward, so a well-chosen anchor keeps the walk
// short. An event goes behind those already at its position: 150 put into 100, 150, 200 lands just
// before 200.
void insert_sorted(EventNode* node, EventNode* anchor, TrackPlayer* player)
{
    const int32_t p = node->position;
    EventNode* at = anchor;
    while (at->prev != nullptr && p < at->position) at = at->prev;
    while (at->next != nullptr && at->position <= p) at = at->next;
    insert_node_before(at, node);
    // A node linked directly before the cycle anchor becomes the anchor itself, so the anchor does
    // not end up behind it.
    if (at == player->cycleReadPos) player->cycleReadPos = node;
    if (node->prev == player->readPos) player->readPos = node->next;
}

// Mode 2: the first event of a lap removes what the previous lap recorded from the play
// position on.
void replace_previous_lap(int16_t recordSlot, EditSlotRecord* list, TrackPlayer* player)
{
    // A note-off can use up the flag too, because add_record_event calls this before it tells the
    // kinds of message apart.
    if (lap_pending[recordSlot] == 0) return;
    lap_pending[recordSlot] = 0;
    auto* read = static_cast<EventNode*>(player->readPos);
    EventNode* tail = &list->tail;
    if (read == nullptr || read->prev == nullptr || tail->prev == &list->head || read == tail) return;
    EventNode* before = read->prev;
    // Held notes and the cycle anchor may point into the stretch about to be freed, so both are
    // dealt with while its nodes are still linked.
    forget_held_notes_between(read, tail->prev);
    if (player->cycleReadPos != nullptr) {
        for (EventNode* n = read; n != tail; n = n->next)
            if (n == player->cycleReadPos) {
                player->cycleReadPos = tail;
                break;
            }
    }
    free_nodes_between(before, tail);
    player->readPos = tail;
}

EventNode* take_node()
{
    const int16_t lock = enter_rt_lock();
    EventNode* node = take_event_node();
    leave_rt_lock(lock);
    // An exhausted pool answers with the shared dummy node, not with null. That node must not be
    // linked into a list, so callers get null and drop the event.
    if (node == dummy_node()) {
        post_transport_request(kRequestMemoryFull);
        return nullptr;
    }
    return node;
}

}  // namespace

int16_t cycle_record_mode(uint8_t slot) { return slot < kRecordSlots ? static_cast<int16_t>(cycle_record_modes[slot]) : 0; }

// ---- Held recorded notes (sequencer/audition.*): the length a held note gets when closed

uint16_t held_note_closing_length(const EventNode* note, int32_t position, uint8_t heldId)
{
    if ((note->flags & kRecordedMovedToLeft) != 0) return kStopMovedNoteLength;
    // The upper four bits of the id are the record slot: 0x23 belongs to slot 2.
    return closing_length(note, position, edit_slot_of(static_cast<int16_t>(heldId >> 4)));
}

// ---- The record lists

EditSlotRecord* alloc_slot_list()
{
    void* memory = pool_alloc(edit_slot_pool);
    if (is_dummy(memory)) return nullptr;
    auto* list = static_cast<EditSlotRecord*>(memory);
    // Zeroing also leaves the head's prev and the tail's next null, which is where the walks in
    // insert_sorted stop.
    std::memset(list, 0, sizeof *list);
    list->head.next = &list->tail;
    list->head.position = kHeadSentinelStart;
    list->head.flags = kNodeHasLength;
    list->tail.prev = &list->head;
    list->tail.position = kTailSentinelStart;
    list->tail.flags = kNodeHasLength;
    return list;
}

void free_slot_list(int16_t slot)
{
    if (slot < 0 || slot >= kEditSlots || edit_slot_table.slots[slot] == nullptr) return;
    // The extras exist only for the first kPlayerSlots slots. They are reset so that no lap
    // pointer carries over to the next list of this slot.
    if (slot < kPlayerSlots) slot_record_extras[slot] = SlotRecordExtra{};
    if (edit_slot_table.in_use[slot] != 0) {
        free_edit_slot(slot);
        return;
    }
    push_free_record(edit_slot_pool, edit_slot_table.slots[slot]);
    edit_slot_table.slots[slot] = nullptr;
}

EditSlotRecord* get_slot_list(int16_t slot)
{
    if (slot < 0 || slot >= kEditSlots || edit_slot_table.in_use[slot] == 0) return nullptr;
    return edit_slot_table.slots[slot];
}

// Players marked as removed are passed over, so a slot can get a new player while its old one
// still waits in the list. The last element, whose next is null, is not tested.
TrackPlayer* find_slot_player(int16_t slot)
{
    for (TrackPlayer* p = slot_list.head.next; p != nullptr && p->next != nullptr; p = p->next)
        if (p->kind == kKindEditSlot && p->slot == slot && (p->flags & kPlayerRemoved) == 0) return p;
    return nullptr;
}

EventNode* get_slot_read_node(int16_t slot)
{
    TrackPlayer* p = find_slot_player(slot);
    return p != nullptr ? static_cast<EventNode*>(p->readPos) : nullptr;
}

// Hands out the table entry itself, whether or not the slot's bit in slot_play_range_mask says
// that the range is in force.
SlotPlayRange* get_slot_play_range(int16_t slot)
{
    return slot >= 0 && slot < kPlayerSlots ? &slot_play_ranges[slot] : nullptr;
}

void start_slot_player(int16_t slot)
{
    EditSlotRecord* list = get_slot_list(slot);
    if (list == nullptr || slot >= kPlayerSlots) return;
    // add_record_event copies this part into every node it records.
    list->head.part = &track_template;
    // A lap set aside earlier belongs to another take, whose nodes this list no longer owns.
    slot_record_extras[slot].lapFirst = slot_record_extras[slot].lapLast = nullptr;
    PlayEvent spawn{};
    spawn.kind = kKindEditSlot;
    spawn.data1 = static_cast<uint8_t>(slot);
    spawn.slot = slot;
    spawn.refPos = song_position.load();
    spawn.object = &list->head;
    const int16_t lock = enter_rt_lock();
    create_player(&slot_list.head, &spawn);
    leave_rt_lock(lock);
}

void resync_slot_player(int16_t slot)
{
    if (slot < 0 || slot >= kPlayerSlots || time_record_now().running != 0) return;
    TrackPlayer* p = find_slot_player(slot);
    if (p == nullptr) return;
    const int32_t at = output_clock.load() / 2;   // half-ticks
    const int16_t lock = enter_rt_lock();
    p->flags = static_cast<int16_t>(p->flags | kPlayerMuted);
    PlayEvent ev{};
    // seek gets a position counted from the player's base, whereas start below gets the output
    // clock's own count.
    ev.position = at - p->base;
    p->ops->seek(p, p->dataStart, &ev);
    PlayEvent spawn{};
    spawn.kind = kKindEditSlot;
    spawn.slot = slot;
    spawn.object = p->dataStart;
    spawn.refPos = at + 2;
    p->ops->start(p, &spawn, at + 2);
    p->flags = static_cast<int16_t>(p->flags & ~kPlayerMuted);
    leave_rt_lock(lock);
}

// Marks the player and leaves it linked; remove_finished_players unlinks and frees it once nothing
// is pending on it.
void finish_slot_player(TrackPlayer* player)
{
    if (player != nullptr) player->flags = static_cast<int16_t>(player->flags | kPlayerRemoved | kPlayerMuted);
}

void remove_finished_players()
{
    for (TrackPlayer* p = slot_list.head.next; p != nullptr && p->next != nullptr;) {
        // Read before the player is freed, as its next pointer is gone afterwards.
        TrackPlayer* next = p->next;
        if ((p->flags & kPlayerRemoved) != 0 && p->pending == nullptr) {
            const int16_t lock = enter_rt_lock();
            unlink_player(p);
            leave_rt_lock(lock);
            free_player(p);
        }
        p = next;
    }
}

void drain_record_fifo()
{
    RecordFifo& f = current_record_fifo();
    const TransportBlock& b = live_transport_block();
    InputState& s = input_state;
    for (;;) {
        RecordFifoEntry* at = f.read.load(std::memory_order_relaxed);
        if (at == f.write.load(std::memory_order_acquire)) break;
        // Copied before the read pointer moves on, since the release store below gives the entry's
        // place back to the writer.
        const RecordFifoEntry e = *at;
        int32_t position = e.time;
        if ((b.recordFlags & kRecordPrePunch) != 0) {
            position = e.time;
        } else if ((b.recordFlags & kRecordEarlyTake) != 0) {
            position = b.lastTickPosition - latency_ticks_at(b.lastTickPosition);
        } else if (e.time == b.left && time_record_now().running != 0) {
            // A time equal to the left locator may stand for an event heard slightly earlier. With
            // the locator at 768, a latency of 10 and the last tick at 770, p is 760; 768 - 760 =
            // 8 is less than 10, so 760 is used. With the last tick at 758, p is 748 and the event
            // stays at 768.
            const int32_t p = b.lastTickPosition - latency_ticks_at(b.lastTickPosition);
            if (b.left - p < latency_ticks_at(b.left)) position = p;
        }
        RecordFifoEntry* next = at + 1;
        // An entry with time -1 ends the ring, so reading goes on at the first entry.
        if (next->time == -1) next = f.entries;
        f.read.store(next, std::memory_order_release);

        uint32_t message;
        std::memcpy(&message, e.message, 4);
        const int32_t now = song_position.load();
        push_midi_input(message, now, now - latency_ticks_at(now));
        // Brought up to date before the remoteKeyHeld test below, so a message that changes the
        // state is already judged by the new one.
        update_remote_key_state(e.message);
        s.recordPosition = position;
        if (e.message[0] == kMarkerEntry) {
            add_record_event(e.message);
            continue;
        }
        const int16_t edit = edit_slot_of(e.message[3]);
        if (in_play_range(edit)) {
            const SlotPlayRange& r = slot_play_ranges[edit];
            const PlayRange range{r.start, r.end, r.current};
            s.recordPosition = heard_position(position, &range);
        }
        if (s.remoteKeyHeld != 0) continue;
        add_record_event(e.message);
    }
}

void add_record_event(const uint8_t* message)
{
    const TransportBlock& b = live_transport_block();
    const bool marker = message[0] == kMarkerEntry;
    // A marker takes its record slot from the input state; other messages carry theirs in the
    // fourth byte.
    const int16_t recordSlot = marker ? input_state.markerSlot : message[3];
    const int16_t edit = edit_slot_of(recordSlot);
    if (edit < 0 || edit >= kPlayerSlots) return;
    if ((b.recordFlags & (kRecordingNow | kRecordPrePunch | kRecordEarlyTake)) == 0) return;
    const bool cycle = (b.modeFlags & kModeCycle) != 0;
    if (cycle && b.right < b.left) return;
    EditSlotRecord* list = get_slot_list(edit);
    if (list == nullptr) return;
    const SlotRecordExtra& extra = slot_record_extras[edit];
    if ((extra.flags & kSlotOnlyMarkers) != 0 && is_channel_message(message[0])) return;
    if ((extra.flags & kSlotRecordsNothing) != 0) return;
    TrackPlayer* player = find_slot_player(edit);
    if (player == nullptr) return;
    const int32_t position = input_state.recordPosition;

    if (cycle_record_modes[recordSlot] == 2 && !editor_recording()) replace_previous_lap(recordSlot, list, player);

    const uint8_t status = message[0];
    // A note-on with velocity 0 is a note-off in MIDI. Only a real note-off has a release velocity
    // to store below.
    const bool noteOff = (status & 0xF0) == 0x80 || ((status & 0xF0) == 0x90 && message[2] == 0);
    if (noteOff) {
        EventNode* note = find_pending_note(message);
        if (note == nullptr) return;
        close_note(note, closing_length(note, position, edit));
        if (status < 0x90) note->data3 = message[2];
        return;
    }
    const bool noteOn = (status & 0xF0) == 0x90;
    EventNode* node = nullptr;
    if (noteOn) {
        // The key's older open note ends where the new one begins: started at 480 and struck again
        // at 600, it gets 120 ticks. If the new position lies before the old one, the clamp makes
        // it 1.
        if (input_key_table != nullptr && input_key_table[message[1] & 0x7F] != 0) {
            if (EventNode* older = find_pending_note(message)) close_note(older, clamp_length(position - older->position));
        }
        // The node first: a held note never stands without its node.
        node = take_node();
        if (node == nullptr) return;
        HeldRecordNote* held = add_pending_note(message);
        // With no room among the held notes, no note-off could find this node again, so it is
        // given back and the note is not recorded.
        if (held == nullptr) {
            release_event_node(node);
            return;
        }
        held->node = node;
        node->flags = kRecordedEvent | kRecordedNoteOn | kRecordedLengthOpen;
    } else {
        node = take_node();
        if (node == nullptr) return;
        node->flags = kRecordedEvent;
    }
    node->position = position;
    uint8_t bytes[4];
    std::memcpy(bytes, message, 4);
    if (marker) {
        node->flags |= kRecordedMarker;
        node->value = 0;
        node->long_value = 0;
        node->length = kOpenLength;
    } else if (status == 0xF0) {
        // The second byte only serves to look up the data, so it is cleared before it would be
        // stored as data1.
        node->long_data = get_sysex_start(bytes[1]);
        bytes[1] = 0;
    } else {
        node->value = 0;
        node->long_value = 0;
        node->length = kOpenLength;
        if (status == kChordEntryKind) {
            // A chord entry brings its own length and gets no held note, so no note-off is awaited
            // for it.
            node->length = static_cast<uint16_t>(input_state.chordEntryLength);
            node->flags |= kRecordedNoteOn | kRecordedLengthOpen;
        }
    }
    node->status = bytes[0];
    node->data1 = bytes[1];
    node->data2 = bytes[2];
    node->data3 = bytes[3];
    node->part = list->head.part;
    node->aux = take_counter.load();
    node->work = 0;

    EventNode* anchor = static_cast<EventNode*>(player->readPos);
    // Fetched before cycleReadPos may be changed below, because the new node is not linked yet and
    // cannot serve as its own anchor.
    auto* preLeft = static_cast<EventNode*>(player->cycleReadPos);
    if (preLeft == nullptr) preLeft = &list->head;
    if ((b.recordFlags & kRecordEarlyTake) != 0 && node->position < b.left) {
        anchor = preLeft;
        if (node->position < b.left - kNextLapTicks) player->cycleReadPos = node;
    } else if (cycle && b.right - node->position < kNextLapTicks) {
        // So close before the right locator the event belongs to the next lap.
        node->position = b.left;
        // A chord entry moved here keeps its length; only a played note is marked, so that
        // closing_length adds the ticks before the wrap.
        if ((node->flags & kRecordedNoteOn) != 0 && noteOn) {
            node->flags |= kRecordedMovedToLeft;
            node->length = kOpenLength;
        }
        ++node->aux;
        anchor = preLeft;
    }
    if (anchor == nullptr) anchor = &list->tail;
    recorded_slot_mask.fetch_or(1u << edit);
    insert_sorted(node, anchor, player);
}

void close_recorded_notes_at_stop()
{
    // Held notes end at the position less the latency, the same correction the drain applies to
    // events placed by the last tick.
    const int32_t p = time_record_now().position;
    close_held_record_notes(p - latency_ticks_at(p));
}

void end_take_flags()
{
    TransportBlock& b = live_transport_block();
    b.recordFlags = static_cast<int16_t>(b.recordFlags & ~(kRecordingNow | kRecordTakeStarted));
    close_recorded_notes_at_stop();
}

// The caller frees the chain right after this call, so no pointer into it may be kept. Both
// arguments are null until a lap has been set aside.
void merge_style_lap(EventNode*, EventNode*) {}

void on_cycle_lap(MidiOutWord)
{
    TransportBlock& b = live_transport_block();
    if ((b.recordFlags & kRecordingNow) == 0) return;
    const int16_t current = input_state.currentRecordSlot;
    if (current >= 0 && current < kRecordSlots && slot_auto_flags[current] != 0) post_transport_request(kRequestCommand6);
    // Raised for every record slot whatever its mode; the first event in a mode 2 slot takes it
    // down again.
    for (int32_t& pending : lap_pending) pending = 1;
    if (editor_recording()) return;
    for (int16_t rs = 0; rs < kRecordSlots; ++rs) {
        const int32_t mode = cycle_record_modes[rs];
        if (mode != 3 && mode != 4) continue;
        const int16_t edit = edit_slot_of(rs);
        if (edit < 0 || edit >= kPlayerSlots) continue;
        EditSlotRecord* list = get_slot_list(edit);
        TrackPlayer* player = find_slot_player(edit);
        if (list == nullptr || player == nullptr) continue;
        EventNode* head = &list->head;
        EventNode* tail = &list->tail;
        // An empty lap leaves the chain set aside earlier in place.
        if (head->next == tail) {
            player->cycleReadPos = head;
            continue;
        }
        SlotRecordExtra& extra = slot_record_extras[edit];
        EventNode* oldFirst = extra.lapFirst;
        EventNode* oldLast = extra.lapLast;
        const int16_t lock = enter_rt_lock();
        // The nodes change hands without being copied. Notes still held stay known, so a note-off
        // in the new lap can still close a note in this chain; they are forgotten only when the
        // chain is freed.
        extra.lapFirst = head->next;
        extra.lapLast = tail->prev;
        extra.lapFirst->prev = nullptr;
        extra.lapLast->next = nullptr;
        head->next = tail;
        tail->prev = head;
        player->cycleReadPos = head;
        // The list is empty now: the player's read node cannot stay in the chain set aside.
        player->readPos = tail;
        leave_rt_lock(lock);
        if (mode == 4) {
            merge_style_lap(oldFirst, oldLast);
            free_chain(oldFirst, oldLast);
            // Mode 4 ends the pass, so record slots after this one are not treated at this lap.
            break;
        }
        free_chain(oldFirst, oldLast);
    }
}
