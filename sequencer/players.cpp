/*
 * Keeps the doubly linked lists of players, the pools that players and output nodes are carved
 * from, and the merged chain the output pass follows. A player is allocated blank, linked by
 * insert_player at the place its order gives, and at its end unlinked, flushed, drained and freed,
 * in that sequence. Linking and unlinking both rebuild the chain from the current main list and
 * the slot list. The lists must be emptied once before use, because the sentinels start out
 * unconnected and an insertion needs the tail's prev.
 */
#include "sequencer/players.h"

#include <memory>

#include "platform/base/sync.h"
#include "sequencer/engine_steps.h"
#include "sequencer/player_kinds.h"
#include "sequencer/sequencer_state.h"
#include "song/model/event_block.h"
#include "song/model/record_pool.h"
#include "song/model/rt_lock.h"

static_assert(sizeof(TrackPlayer) <= kPayloadBytes && sizeof(OutputNode) <= kPayloadBytes,
              "players and nodes are carved from event block payloads");

PlayerList main_lists[2]{};
PlayerList cycle_lists[2]{};
PlayerList slot_list{};
TrackPlayer audition_player{};
std::atomic<int16_t> current_main_list{0};
std::atomic<TrackPlayer*> output_chain{nullptr};
std::atomic<int32_t> earliest_due{0};

RecordPool player_pool{nullptr, nullptr, nullptr, nullptr, sizeof(TrackPlayer), kPurposeSequencerRecords};
RecordPool output_node_pool{nullptr, nullptr, nullptr, nullptr, sizeof(OutputNode), kPurposeSequencerRecords};

namespace {

const TrackPlayer kBlankTrackPlayer{};

// Holds the real-time lock for a scope.
class PlayerListLock {
public:
    PlayerListLock() : entered_(enter_rt_lock()) {}
    ~PlayerListLock() { leave_rt_lock(entered_); }
    PlayerListLock(const PlayerListLock&) = delete;
    PlayerListLock& operator=(const PlayerListLock&) = delete;

private:
    // What entering answered, handed back on leaving. Scopes nest: remove_finished_player holds
    // one while unlink_player reaches rebuild_output_chain, which opens another.
    int16_t entered_;
};

// Overwrites both sentinels, so players still linked are forgotten here, not freed. The head keeps
// a null prev and the tail a null next; walks stop on the latter, and unlink_player refuses a
// record with either.
void link_empty_list(PlayerList& list)
{
    list.head = kBlankTrackPlayer;
    list.tail = kBlankTrackPlayer;
    list.head.next = &list.tail;
    list.tail.prev = &list.head;
    list.head.order = kHeadOrder;
    list.tail.order = kTailOrder;
    list.head.listHead = list.tail.listHead = &list.head;
}

// An unlinked player also has a null next and so looks like a tail. A walk that removes players
// must therefore read next beforehand.
bool is_list_tail(const TrackPlayer* p) { return p == nullptr || p->next == nullptr; }

std::unique_ptr<plat::CriticalSection> g_output_section;

}  // namespace

TrackPlayer* current_main_head() { return &main_lists[current_main_list.load()].head; }

void empty_player_lists()
{
    for (PlayerList* list : {&main_lists[0], &main_lists[1], &cycle_lists[0], &cycle_lists[1], &slot_list})
        link_empty_list(*list);
    current_main_list = 0;
    // The blanked head has a null outputNext, so the chain is empty until the next rebuild.
    output_chain = &main_lists[0].head;
}

int16_t reset_player_lists()
{
    empty_player_lists();
    pool_new_block(player_pool);
    pool_new_block(output_node_pool);
    return 1;
}

// Answers null once memory has run out; the flag is tested again after the pool call, and a dummy
// record is refused because it must not be linked. Unlike alloc_output_node this takes no lock, so
// a caller off the timer thread has to hold it.
TrackPlayer* alloc_player()
{
    if (out_of_memory != 0) return nullptr;
    void* record = pool_alloc(player_pool);
    if (out_of_memory != 0 || is_dummy(record)) return nullptr;
    auto* player = static_cast<TrackPlayer*>(record);
    *player = kBlankTrackPlayer;
    return player;
}

namespace {

// The record of the edit slot whose list the player plays, or null.
EditSlotRecord* slot_record_of(const TrackPlayer* player)
{
    if (player->kind != kKindEditSlot || player->slot < 0 || player->slot >= kPlayerSlots) return nullptr;
    EditSlotRecord* record = edit_slot_table.slots[player->slot];
    // The slot number alone does not settle it: the record must also head the list the player
    // reads.
    return record != nullptr && player->dataStart == &record->head ? record : nullptr;
}

}  // namespace

void attach_slot_player(TrackPlayer* player)
{
    if (EditSlotRecord* record = slot_record_of(player)) {
        PlayerListLock lock;
        // Replaces any player named before; when that one is freed later, free_player sees another
        // name here and leaves it.
        record->player = player;
    }
}

// Does not unlink the player, so neither its list nor the output chain may be walked through it
// afterwards.
int16_t free_player(TrackPlayer* player)
{
    if (player == nullptr) return 0;
    {
        PlayerListLock lock;
        if (EditSlotRecord* record = slot_record_of(player); record != nullptr && record->player == player)
            record->player = nullptr;
        for (OutputNode* n = player->pending; n != nullptr;) {
            OutputNode* next = n->next;
            free_output_node(n);
            n = next;
        }
        player->pending = nullptr;
        player->insertAfter = nullptr;
    }
    PlayerListLock lock;
    push_free_record(player_pool, player);
    return 1;
}

OutputNode* alloc_output_node()
{
    PlayerListLock lock;
    if (out_of_memory != 0) return nullptr;
    void* record = pool_alloc(output_node_pool);
    if (out_of_memory != 0 || is_dummy(record)) return nullptr;
    auto* node = static_cast<OutputNode*>(record);
    *node = OutputNode{};
    return node;
}

// Takes no lock, since free_player already holds it around the loop. The node must be off its
// pending list, or its next read beforehand.
OutputNode* free_output_node(OutputNode* node)
{
    push_free_record(output_node_pool, node);
    return node;
}

// Answers 0 for a sentinel or a player on no list. Both links are nulled afterwards, so a second
// call also answers 0.
int16_t unlink_player(TrackPlayer* player)
{
    if (player == nullptr || player->prev == nullptr || player->next == nullptr) return 0;
    player->prev->next = player->next;
    player->next->prev = player->prev;
    player->next = player->prev = nullptr;
    rebuild_output_chain();
    return 1;
}

// Needs listHead and order set first. The player goes behind those of equal order: a new 30 among
// 1, 30, 60 lands between 30 and 60.
void insert_player(TrackPlayer* player)
{
    {
        PlayerListLock lock;
        TrackPlayer* at = player->listHead->next;
        while (!is_list_tail(at) && at->order <= player->order) at = at->next;
        player->next = at;
        player->prev = at->prev;
        at->prev->next = player;
        at->prev = player;
        // The new player may have something due before the time already worked out.
        earliest_due = 0;
    }
    rebuild_output_chain();
}

// Merges two sorted lists into one: main orders 1, 30, 100 and slot orders 60, 100 give 1, 30, 60,
// 100 (main), 100 (slot). The chain starts at the main head sentinel. Players of the other main
// list and of the cycle lists are left out.
void rebuild_output_chain()
{
    PlayerListLock lock;
    TrackPlayer* head = current_main_head();
    TrackPlayer* a = head->next;
    TrackPlayer* b = slot_list.head.next;
    TrackPlayer* last = head;
    while (!is_list_tail(a) || !is_list_tail(b)) {
        TrackPlayer* take;
        if (is_list_tail(a))
            take = b;
        else if (is_list_tail(b))
            take = a;
        else
            take = b->order < a->order ? b : a;   // ties: the main list's player first
        last->outputNext = take;
        last = take;
        if (take == a)
            a = a->next;
        else
            b = b->next;
    }
    last->outputNext = nullptr;
    output_chain = head;
}

// Frees up to the tail without unlinking, so the sentinels still point at freed records and the
// list must be relinked before its next walk.
int16_t free_player_list(TrackPlayer* first)
{
    for (TrackPlayer* p = first; !is_list_tail(p);) {
        TrackPlayer* next = p->next;
        free_player(p);
        p = next;
    }
    return 1;
}

// Needed when players come under another head, because insert_player finds the list through
// listHead.
int16_t set_list_head(TrackPlayer* head)
{
    for (TrackPlayer* p = head->next; !is_list_tail(p); p = p->next) p->listHead = head;
    return 1;
}

// Answers the node that was last before, or null when the list was empty. Time order is not
// checked and pendingTail is not touched, so both are the caller's business.
OutputNode* append_node(OutputNode* node, OutputNode** head)
{
    node->next = nullptr;
    if (*head == nullptr) {
        *head = node;
        return nullptr;
    }
    OutputNode* last = *head;
    while (last->next != nullptr) last = last->next;
    last->next = node;
    return last;
}

TrackPlayer* find_part_player(TrackPlayer* first, const TrackRecord* part)
{
    // Kind 32 is an edit-slot player, passed over even when its part matches.
    for (TrackPlayer* p = first; !is_list_tail(p); p = p->next)
        if (p->part == part && p->kind != 32) return p;
    return nullptr;
}

int16_t player_index(TrackPlayer* first, const TrackPlayer* player)
{
    int16_t index = 0;
    for (TrackPlayer* p = first; !is_list_tail(p); p = p->next, ++index)
        if (p == player) return index;
    return -1;   // absent: no index another player could be mistaken for
}

void flush_and_drain(TrackPlayer* player)
{
    flush_player(player, 0x3F000000);
    output_absolute_events(player, 0x3F000004);
}

// Unlinking comes before the flush so that the output chain no longer leads here, and freeing
// comes last because flushing and draining still use the record.
void remove_finished_player(TrackPlayer* player)
{
    player->flags |= kPlayerRemoved;
    {
        PlayerListLock lock;
        unlink_player(player);
    }
    flush_and_drain(player);
    free_player(player);
}

void remove_slot_player(SlotPlayer* player)
{
    // Only pointers are compared until a match is found, so a player no longer on the slot list is
    // ignored without being read.
    for (TrackPlayer* p = slot_list.head.next; p != nullptr && p->next != nullptr; p = p->next)
        if (p == player) {
            remove_finished_player(p);
            return;
        }
}

void init_output_lock()
{
    if (!g_output_section) g_output_section = std::make_unique<plat::CriticalSection>("sequencer output");
}
// Must not run between an enter and its leave; without a section both do nothing and the depth
// reads 0.
void delete_output_lock() { g_output_section.reset(); }
void enter_output_lock()
{
    if (g_output_section) g_output_section->enter();
}
void leave_output_lock()
{
    if (g_output_section) g_output_section->leave();
}
int16_t output_lock_depth() { return g_output_section ? static_cast<int16_t>(g_output_section->depth()) : 0; }
