/*
 * Hands out numbered edit slots, each holding a doubly linked event list between two sentinel
 * nodes inside its own record, and keeps the slots' players in step when a list changes. Slots
 * below kPlayerSlots also own a player whose read pointers rest directly on list nodes. Changes
 * made during playback therefore take the real-time lock and correct those pointers before
 * releasing it. alloc_edit_slot has to succeed before a slot's list can be used, and
 * free_edit_slot gives back the nodes, the player and the record. Two lists with reserved numbers
 * live outside the table, and a separate cache serves the song message texts.
 */
#include "song/model/edit_slots.h"

#include <cstring>
#include <utility>
#include <string>
#include <vector>
#include "song/model/event_list.h"
#include "song/model/record_pool.h"
#include "song/model/rt_lock.h"
#include "song/model/sequencer_link.h"

namespace {

// A null head.next marks a pair that has not been built yet; get_edit_list and get_list_tail test
// for it and build the pair on first use.
struct SentinelPair {
    EventNode head;
    EventNode tail;
};
SentinelPair scratch_list;
SentinelPair record_list;

// Rewrites the two sentinels only. Events still linked between them are dropped from the list
// without going back to the node pool, so a caller that has events must free them first.
void make_empty(EventNode& head, EventNode& tail)
{
    head.next = &tail;
    head.prev = nullptr;
    head.position = kHeadSentinelStart;
    head.flags = kNodeHasLength;
    head.aux = head.work = 0;
    tail.next = nullptr;
    tail.prev = &head;
    tail.position = kTailSentinelStart;
    tail.flags = kNodeHasLength;
    tail.aux = tail.work = 0;
    tail.long_data = nullptr;
    tail.part = nullptr;
}

bool valid_slot(int16_t slot) { return slot >= 0 && slot < kEditSlots; }

// A number out of range or without a record yields slot 0's record, and null only when slot 0 has
// none either. Code that must touch one particular slot has to check the number itself, as
// free_edit_slot and exchange_slot_lists do.
EditSlotRecord* slot_record(int16_t slot)
{
    if (valid_slot(slot) && edit_slot_table.slots[slot] != nullptr) return edit_slot_table.slots[slot];
    return edit_slot_table.slots[0];
}

SentinelPair* special_list(int16_t slot)
{
    if (slot == kScratchList) return &scratch_list;
    if (slot == kRecordList) return &record_list;
    return nullptr;
}

// Moves the player's pointers that rest on an event past it before the event leaves.
void step_player_past(EventNode* node, int16_t slot)
{
    if (!valid_slot(slot) || slot >= kPlayerSlots) return;
    EditSlotRecord* record = edit_slot_table.slots[slot];
    if (record == nullptr || record->player == nullptr) return;
    SlotPlayer* player = record->player;
    // An event may span several nodes, so the step goes beyond its last one. The node must still
    // be linked here, which is why callers run this before deleting or moving it.
    EventNode* after = last_node_of_event(node)->next;
    if (player->readPos == node) player->readPos = after;
    if (player->cycleReadPos == node) player->cycleReadPos = after;
}

SlotPlayer* player_of(int16_t slot)
{
    if (!valid_slot(slot) || slot >= kPlayerSlots || edit_slot_table.slots[slot] == nullptr) return nullptr;
    return edit_slot_table.slots[slot]->player;
}

// Played lists are walked by the timer thread while the clock runs.
int16_t lock_if_running() { return song_link.is_running() ? enter_rt_lock() : 0; }

// The first event of the list from head at or after position, or its tail.
EventNode* event_at_or_after(EventNode* head, int32_t position)
{
    // Continuation nodes are passed over whatever their position, so the result is the start of an
    // event or the tail. With events at 0, 480 and 960, position 481 gives the one at 960 and 961
    // gives the tail.
    EventNode* n = head->next;
    while (n->next != nullptr && (is_continuation_node(n) || n->position < position)) n = n->next;
    return n;
}

int32_t position_of(const void* node, int32_t otherwise)
{
    return node != nullptr ? static_cast<const EventNode*>(node)->position : otherwise;
}

// Relinks the events between one pair of sentinels between the other.
void take_chain(EventNode& head, EventNode& tail, EventNode* first, EventNode* last, const EventNode* from_tail)
{
    // An empty source list has its own tail as first node. Linking that in would tie the two
    // lists' sentinels together, so the target is closed on itself instead.
    if (first == from_tail) {
        head.next = &tail;
        tail.prev = &head;
        return;
    }
    head.next = first;
    first->prev = &head;
    last->next = &tail;
    tail.prev = last;
}

struct MessageTexts {
    bool loaded = false;
    std::vector<std::string> texts;
} message_texts;

} // namespace

int16_t slots_in_use()
{
    int16_t count = 0;
    for (uint8_t used : edit_slot_table.in_use)
        if (used != 0) ++count;
    return count;
}

EventNode* get_edit_list(int16_t slot)
{
    if (SentinelPair* special = special_list(slot)) {
        if (special->head.next == nullptr) make_empty(special->head, special->tail);
        return &special->head;
    }
    EditSlotRecord* record = slot_record(slot);
    // Without slot 0 there is no list to read; the scratch list stands in, empty as a rule.
    return record != nullptr ? &record->head : get_edit_list(kScratchList);
}

EventNode* get_list_tail(int16_t slot)
{
    if (SentinelPair* special = special_list(slot)) {
        if (special->head.next == nullptr) make_empty(special->head, special->tail);
        return &special->tail;
    }
    EditSlotRecord* record = slot_record(slot);
    return record != nullptr ? &record->tail : get_list_tail(kScratchList);
}

int16_t init_slot_list(int16_t slot)
{
    if (SentinelPair* special = special_list(slot)) {
        make_empty(special->head, special->tail);
        return 1;
    }
    EditSlotRecord* record = slot_record(slot);
    if (record == nullptr) return 0;
    make_empty(record->head, record->tail);
    return 1;
}

EventNode* alloc_edit_slot(int16_t* slot_io)
{
    // The incoming value chooses the range: 0 asks for a slot with a player, anything else for one
    // from kPlayerSlots upwards. It is overwritten with -1 at once, so each failing return leaves
    // -1 behind.
    const bool with_player = *slot_io == 0;
    *slot_io = -1;
    // The node pool is set up with the first slot taken, as free_edit_slot may have released it
    // with the last one.
    if (slots_in_use() == 0 && !init_node_pool()) return nullptr;
    const int16_t from = with_player ? 0 : kPlayerSlots;
    const int16_t to = with_player ? kPlayerSlots : kEditSlots;
    int16_t slot = -1;
    for (int16_t s = from; s < to; ++s) {
        if (edit_slot_table.in_use[s] == 0) {
            slot = s;
            break;
        }
    }
    if (slot < 0) return nullptr;
    void* memory = pool_alloc(edit_slot_pool);
    if (is_dummy(memory)) {
        edit_slot_table.slots[slot] = nullptr;
        return nullptr;
    }
    auto* record = static_cast<EditSlotRecord*>(memory);
    // Must come before init_slot_list, which leaves several fields alone, among them the head's
    // part, the tail's long_first_block and the player pointer.
    std::memset(record, 0, sizeof *record);
    edit_slot_table.slots[slot] = record;
    init_slot_list(slot);
    if (slot < kPlayerSlots) {
        SlotPlayer* player = song_link.create_player(slot);
        if (player == nullptr) {
            // Undoes the table entry and returns the record. The slot was not yet marked in use,
            // so it can be handed out again.
            push_free_record(edit_slot_pool, record);
            edit_slot_table.slots[slot] = nullptr;
            return nullptr;
        }
        record->player = player;
        record->head.part = &track_template; // a player slot starts filled from the template
        song_link.unmute_player(player);
        // One bit for each slot with a player: slot 3 sets 0x8. free_edit_slot clears the same
        // bit.
        slot_player_mask |= 1u << slot;
    }
    // Marked last, so that no failure above leaves a slot counted by slots_in_use.
    edit_slot_table.in_use[slot] = kSlotInUse;
    *slot_io = slot;
    return &record->head;
}

int16_t free_edit_slot(int16_t slot)
{
    const bool editor_open = song_link.editor_window_open();
    if (!valid_slot(slot) || edit_slot_table.in_use[slot] == 0) return 0;
    // Counted before the mark is cleared, so this slot is included: 1 means it is the last one,
    // while 2 means another slot still has its nodes in the pool.
    const int16_t in_use = slots_in_use();
    edit_slot_table.in_use[slot] = 0;
    EditSlotRecord* record = edit_slot_table.slots[slot];
    if (slot < kPlayerSlots) {
        slot_player_mask &= ~(1u << slot);
        if (record != nullptr && record->player != nullptr) song_link.remove_player(record->player);
        song_link.clear_slot_masks(slot);
        if (!editor_open) song_link.end_editor_solo();
    }
    if (record != nullptr) {
        if (record->head.next != &record->tail && in_use > 1) free_nodes_between(&record->head, &record->tail);
        push_free_record(edit_slot_pool, record);
        edit_slot_table.slots[slot] = nullptr;
    }
    if (in_use == 1 && !editor_open) release_node_pool();
    return 1;
}

int16_t delete_played_event(EventNode* node, int16_t slot)
{
    // The lock covers both the pointer step and the unlinking, so the timer thread cannot come to
    // rest on the node in between.
    const int16_t lock = lock_if_running();
    node->flags |= kNodeDeletedPlaying | kNodeHidden;
    step_player_past(node, slot);
    delete_event_node(node);
    leave_rt_lock(lock);
    return 1;
}

void move_played_event(EventNode* node, EventNode* before, int16_t slot)
{
    const int16_t lock = lock_if_running();
    // Done while the node is still in its old place, because the way past it is read from its old
    // neighbours.
    step_player_past(node, slot);
    move_event_before(node, before);
    // If the cycle pointer rests on the node that now follows the moved event, it is set back to
    // the moved event, or the next cycle pass would miss it. This also covers a move that leaves
    // the order unchanged: the step above went to the successor, and this returns. Events before
    // the left locator lie outside the cycle and are left out.
    SlotPlayer* player = player_of(slot);
    if (player != nullptr && (song_link.cycle_on() || song_link.slot_own_loop(slot)) &&
        player->cycleReadPos == before && node->position >= song_link.left_locator())
        player->cycleReadPos = node;
    leave_rt_lock(lock);
}

void insert_played_event(EventNode* before, EventNode* node, int16_t slot)
{
    song_link.refresh_thru();
    const int16_t lock = lock_if_running();
    insert_event_before(before, node);
    if (SlotPlayer* player = player_of(slot)) {
        const bool own_loop = song_link.slot_own_loop(slot);
        if (player->cycleReadPos == before && (song_link.cycle_on() || own_loop)) {
            // A slot's own loop takes precedence over the song's cycle. With a loop start of 1920,
            // an event inserted at 1920 becomes the new cycle start, but one at 1900 does not.
            const int32_t loop_start = own_loop ? song_link.slot_loop_start(slot) : song_link.left_locator();
            if (node->position >= loop_start) player->cycleReadPos = node;
        }
        player->nextEventPos = 0;
        if (player->readPos == before) {
            const int32_t now = own_loop ? song_link.slot_position(slot) : song_link.play_position();
            // The event must lie more than 8 ahead to be read in this pass. At position 1000 an
            // event at 1009 is picked up, while one at 1008 stays behind the read pointer.
            if (node->position > now + 8) player->readPos = node;
        }
    }
    leave_rt_lock(lock);
}

// Compares numbers only, not which slots they are. With one record slot and three player slots in
// use, all three are freed, the recording one included, and the record slots are then rebuilt.
// With equal numbers the slots stay.
int16_t drop_idle_slots()
{
    if (song_link.editor_window_open() || current_arrangement < 0) return 0;
    song_link.clear_editor_playback();
    int16_t record_slots[4];
    song_link.record_slots(record_slots);
    int16_t recording = 0;
    for (int16_t s : record_slots)
        if (s != -1) ++recording;
    int16_t playing = 0;
    for (int s = 0; s < kPlayerSlots; ++s)
        if (edit_slot_table.in_use[s] != 0) ++playing;
    if (recording != playing) {
        song_link.release_idle_record_slots();
        for (int16_t s = 0; s < kPlayerSlots; ++s)
            if (edit_slot_table.in_use[s] != 0) free_edit_slot(s);
        song_link.rebuild_record_slots();
    }
    // Guards the index into the heads table; negative numbers have already returned at the top.
    if (current_arrangement < kArrangements) {
        for (TrackRecord* r = arrangement_table.heads[current_arrangement]; r != nullptr; r = r->next)
            r->flags &= static_cast<uint8_t>(~(kRecordInEditSlot | kRecordStopped));
    }
    return 1;
}

// Relinks the chains without copying events. Records, sentinels, the heads' part and the players
// stay with their slots, so a head pointer obtained earlier stays valid but now leads to the other
// list.
int16_t exchange_slot_lists(int16_t a, int16_t b)
{
    if (!valid_slot(a) || !valid_slot(b) || edit_slot_table.in_use[a] == 0 || edit_slot_table.in_use[b] == 0 ||
        edit_slot_table.slots[a] == nullptr || edit_slot_table.slots[b] == nullptr)
        return 0;
    if (a == b) return 1;
    EditSlotRecord* ra = edit_slot_table.slots[a];
    EditSlotRecord* rb = edit_slot_table.slots[b];
    const int16_t lock = lock_if_running();
    // Positions are noted before the relinking, since afterwards the players' pointers would rest
    // on nodes belonging to the other slot's list.
    int32_t read_at[2] = {}, cycle_at[2] = {};
    SlotPlayer* players[2] = {player_of(a), player_of(b)};
    for (int i = 0; i < 2; ++i)
        if (players[i] != nullptr) {
            read_at[i] = position_of(players[i]->readPos, kTailSentinelStart);
            cycle_at[i] = position_of(players[i]->cycleReadPos, kTailSentinelStart);
        }
    // All four ends are read first, because the first take_chain overwrites the sentinel links
    // that the second one needs.
    EventNode* first_a = ra->head.next;
    EventNode* last_a = ra->tail.prev;
    EventNode* first_b = rb->head.next;
    EventNode* last_b = rb->tail.prev;
    take_chain(ra->head, ra->tail, first_b, last_b, &rb->tail);
    take_chain(rb->head, rb->tail, first_a, last_a, &ra->tail);
    // These two fields belong to the list but are stored in its tail sentinel, so relinking the
    // nodes does not carry them over.
    std::swap(ra->tail.long_first_block, rb->tail.long_first_block);
    std::swap(ra->tail.long_data, rb->tail.long_data);
    EditSlotRecord* records[2] = {ra, rb};
    for (int i = 0; i < 2; ++i)
        if (SlotPlayer* player = players[i]) {
            // Playback goes on at the same time in the new list: a pointer that was at 960 lands
            // on an event at 1000 if nothing lies between, or on the tail if nothing follows. Null
            // pointers stay null.
            if (player->readPos != nullptr) player->readPos = event_at_or_after(&records[i]->head, read_at[i]);
            if (player->cycleReadPos != nullptr)
                player->cycleReadPos = event_at_or_after(&records[i]->head, cycle_at[i]);
            player->nextEventPos = 0;
        }
    leave_rt_lock(lock);
    return 1;
}

// The returned pointer belongs to the cache and must not be kept beyond free_message_texts.
const char* get_message_text(int32_t number)
{
    static const char kEmpty[] = "";
    static const char kMissing[] = "*.*.*.*.*.*.*.*";
    if (!message_texts.loaded) {
        message_texts.texts.clear();
        // No texts until the shell installs its loader (it installs over a null entry only).
        message_texts.loaded = song_link.load_text_block != nullptr &&
                               song_link.load_text_block(kSongMessageBlock, message_texts.texts);
        if (!message_texts.loaded) return kEmpty; // tried again at the next call
    }
    if (number < kSongMessageBlock) return kEmpty;
    // Texts are numbered from kSongMessageBlock. With three texts loaded, kSongMessageBlock + 2
    // gives the last one and + 3 gives kMissing.
    const std::size_t index = static_cast<std::size_t>(number - kSongMessageBlock);
    return index < message_texts.texts.size() ? message_texts.texts[index].c_str() : kMissing;
}

void free_message_texts()
{
    message_texts.texts.clear();
    // Makes the next get_message_text load the block again.
    message_texts.loaded = false;
}
