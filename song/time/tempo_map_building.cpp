/*
 * Converts tempo maps between their packed block form and an editable node list in an edit slot,
 * and puts a rebuilt map in force. An edit copies the map into a slot, changes the nodes there,
 * then has a new block chain built from them. The new chain either replaces the arrangement's
 * entry at once or waits in a single pending place until the install can be completed. Tempo
 * events found in a part can be merged into the map the same way, and signatures in a slot can be
 * pulled back onto bar lines.
 */
#include "song/time/tempo_map_building.h"

#include <cstring>
#include "song/time/bar_position.h"
#include "song/model/edit_slots.h"
#include "song/model/event_block.h"
#include "song/model/event_list.h"
#include "song/model/record_pool.h"
#include "song/model/rt_lock.h"
#include "song/model/sequencer_link.h"

// Hooks into the real-time extension. They start out null and are tested before use, so installing
// a map also works with nothing connected.
TempoInstallLink tempo_install_link{};
int16_t time_locked_follow_map = 0;
// A parked block chain, owned here until it is activated or superseded; null means nothing waits.
// It belongs with pending_tempo_arrangement, and the two are set and cleared together.
uint8_t* pending_tempo_map = nullptr;
int16_t pending_tempo_arrangement = -1;

void reset_tempo_install_link() { tempo_install_link = TempoInstallLink{}; }

namespace {

bool valid_map_slot(int16_t arrangement) { return arrangement >= 0 && arrangement < kArrangements; }

// A range test rather than a comparison with the block's address, because a write position may
// point anywhere inside the payload.
bool in_dummy_block(const void* place)
{
    const auto* p = static_cast<const uint8_t*>(place);
    const auto* base = reinterpret_cast<const uint8_t*>(&dummy_block);
    return p >= base && p < base + sizeof dummy_block;
}

EventBlock* map_block(uint8_t* map) { return block_of_payload(map); }

// A default map in a new block, without touching the arrangement's entry; null when no block.
uint8_t* new_default_map(int16_t arrangement)
{
    // create_tempo_map stores its result in the table. The old entry is put back so that the map
    // in force stays listed until activate_map frees it.
    uint8_t* kept = arrangement_table.tempo_maps[arrangement];
    uint8_t* made = create_tempo_map(arrangement) ? arrangement_table.tempo_maps[arrangement] : nullptr;
    arrangement_table.tempo_maps[arrangement] = kept;
    return made;
}

// Writes the slot's tempo and signature nodes and its end into a new map; null when the
// blocks ran out (everything taken is freed again).
uint8_t* build_map_from_slot(int16_t slot)
{
    EventBlock* first = alloc_event_blocks(kPurposeTempoMap);
    if (first == &dummy_block)
        return nullptr;
    clear_block_payload(first);
    auto* place = reinterpret_cast<TempoMapRecord*>(first->payload);
    const EventNode* head = get_edit_list(slot);
    for (const EventNode* node = head->next; node != nullptr; node = node->next) {
        // The tail is let through whatever its status, since converting it is what writes the end
        // record.
        const bool tail = node->next == nullptr;
        if (!tail && node->status != kMapTempo && node->status != kMapSignature)
            continue;
        // A refused follow-on block shows up as a write position inside the dummy block, so this
        // has to be tested before the next record is written.
        if (in_dummy_block(place)) {
            free_block_chain(first);
            return nullptr;
        }
        place = node_to_map_record(node, place);
    }
    // the end record may have asked for one more block, which was refused
    if (in_dummy_block(place)) {
        free_block_chain(first);
        return nullptr;
    }
    return first->payload;
}

// Makes the map the arrangement's map and hands it to the real-time extension.
void activate_map(int16_t arrangement, uint8_t* map)
{
    TempoInstallLink& link = tempo_install_link;
    if (link.prepare_time_base != nullptr)
        link.prepare_time_base();
    // The extension is given the new map before the old one is freed, so it is not left holding
    // released blocks.
    if (link.set_tempo_mode != nullptr)
        link.set_tempo_mode(1, reinterpret_cast<const TempoMapRecord*>(map));
    // free_tempo_map goes by arrangement number, so it must run while the entry still names the
    // old map; storing the new map first would free the wrong one.
    if (arrangement_table.tempo_maps[arrangement] != nullptr)
        free_tempo_map(arrangement);
    arrangement_table.tempo_maps[arrangement] = map;
    if (master_track_switch == 0 && link.set_tempo_mode != nullptr)
        link.set_tempo_mode(0, reinterpret_cast<const TempoMapRecord*>(map));
    if (time_locked_follow_map != 0) {
        // The four time values are zero while the time-locked material is converted and get their
        // former contents back afterwards.
        int32_t kept[4] = {};
        if (link.time_values != nullptr) {
            std::memcpy(kept, link.time_values, sizeof kept);
            std::memset(link.time_values, 0, sizeof kept);
        }
        if (link.convert_time_locked != nullptr)
            link.convert_time_locked(arrangement);
        if (link.time_values != nullptr)
            std::memcpy(link.time_values, kept, sizeof kept);
    }
}

// Installs now, or parks the map while the sequencer's task runs or the caller asks to defer.
void place_map(int16_t arrangement, uint8_t* map, bool defer)
{
    // Takes over ownership of the map. When it is parked, the table entry keeps the old map, which
    // stays in force until install_pending_tempo_map runs. The defer request counts only while the
    // master track is on.
    uint8_t* old = arrangement_table.tempo_maps[arrangement];
    if (tempo_install_link.report_block_change != nullptr)
        tempo_install_link.report_block_change(old != nullptr ? map_block(old) : nullptr, map_block(map));
    if (song_link.in_timer_task() || (defer && master_track_switch != 0)) {
        // a map parked earlier and never installed is superseded
        if (pending_tempo_map != nullptr)
            free_block_chain(map_block(pending_tempo_map));
        pending_tempo_map = map;
        pending_tempo_arrangement = arrangement;
        song_link.set_status_bits(kStatusTempoMapPending);
        return;
    }
    activate_map(arrangement, map);
}

int32_t part_event_tempo(const EventNode& node)
{
    // Low byte first: 0xC0, 0xD4, 0x01 gives 0x01D4C0, which is 120000, or 120 bpm.
    return int32_t(node.data1) | (int32_t(node.data2) << 8) | (int32_t(node.data3) << 16);
}

// The denominator is the low seven bits of a signature value; 0 when undefined.
int32_t signature_bar_length(const EventNode& node)
{
    // The numerator is the high byte: 0x0304 is 3/4 and gives 3 x 1536 / 4 = 1152 ticks. A zero
    // numerator also ends up as 0, unlike bar_length_ticks, which counts such a signature as 4/4.
    const int32_t numerator = (uint16_t(node.value) >> 8) & 0xFF;
    const int32_t denominator = uint16_t(node.value) & 0x7F;
    if (denominator == 0)
        return 0;
    return numerator * kTicksPerWhole / denominator;
}

}  // namespace

// Answers a new slot that the caller must free, or -1. The end record is not copied, because the
// slot's own tail stands for it; a missing map gives a slot without events.
int16_t tempo_map_to_slot(int16_t arrangement)
{
    if (!valid_map_slot(arrangement))
        return -1;
    int16_t slot = 1;  // a slot without player
    if (alloc_edit_slot(&slot) == nullptr || slot < 0)
        return -1;
    EventNode* tail = get_list_tail(slot);
    const auto* map = reinterpret_cast<const TempoMapRecord*>(arrangement_table.tempo_maps[arrangement]);
    for (const TempoMapRecord* r = map; r != nullptr && !is_end_record(r); r = next_record(r)) {
        EventNode* node = new_event_node();
        if (is_dummy(node)) {
            free_edit_slot(slot);
            return -1;
        }
        std::memset(static_cast<void*>(node), 0, sizeof *node);
        map_record_to_node(r, node);
        // Inserting before the tail keeps the records in map order.
        insert_node_before(tail, node);
    }
    return slot;
}

// Answers 1 when the slot's map was installed or parked. After 0 the arrangement may still have
// changed, since a default map can have taken its place. The slot itself is only read and stays
// with the caller.
int16_t install_tempo_map(int16_t slot, int16_t arrangement)
{
    // The flag travels in the arrangement number, so it is read before the mask strips the top
    // bit.
    const bool defer = (uint16_t(arrangement) & uint16_t(kDeferWhileMasterTrack)) != 0;
    arrangement = int16_t(arrangement & 0x7FFF);
    if (!valid_map_slot(arrangement))
        return 0;
    uint8_t* map = build_map_from_slot(slot);
    if (map == nullptr) {
        // the blocks ran out: the arrangement falls back to the default map, the flag stays set
        const int16_t flag = out_of_memory;
        uint8_t* fallback = new_default_map(arrangement);
        // An error value that was already set is kept, otherwise it becomes 1, whatever building
        // the default map did to it.
        out_of_memory = flag != 0 ? flag : int16_t(1);
        if (fallback != nullptr)
            place_map(arrangement, fallback, defer);
        return 0;
    }
    place_map(arrangement, map, defer);
    return 1;
}

int16_t install_pending_tempo_map()
{
    if (pending_tempo_map == nullptr)
        return 0;
    uint8_t* map = pending_tempo_map;
    const int16_t arrangement = pending_tempo_arrangement;
    // The pending place is emptied first, so the hooks called during activation find nothing
    // waiting.
    pending_tempo_map = nullptr;
    pending_tempo_arrangement = -1;
    if (!valid_map_slot(arrangement)) {
        free_block_chain(map_block(map));
        return 0;
    }
    activate_map(arrangement, map);
    return 1;
}

// Moves the part's tempo events into the current arrangement's map, replacing the map's tempos
// from from up to but not including to. Signature events get past the early exit but are not
// merged themselves.
int16_t merge_part_tempo_events(EventNode* list, int32_t from, int32_t to)
{
    bool any = false;
    for (const EventNode* n = list->next; n != nullptr && n->next != nullptr && !any; n = n->next)
        any = n->status == kPartTempoEvent || n->status == kPartSignatureEvent;
    if (!any)
        return 0;
    const int16_t slot = tempo_map_to_slot(current_arrangement);
    if (slot < 0)
        return 0;
    if (tempo_install_link.run_edit_function != nullptr)
        tempo_install_link.run_edit_function(kDeleteEditFunction, slot, 0);
    EventNode* head = get_edit_list(slot);
    EventNode* tail = get_list_tail(slot);

    EventNode* first_tempo = nullptr;
    EventNode* node = head->next;
    // This steps over the first two nodes, and the deletion below carries on from there. The
    // opening tempo therefore survives even when from is 0, and first_tempo stays valid for the
    // merge.
    for (int i = 0; i < 2 && node != tail; ++i, node = node->next)
        if (first_tempo == nullptr && node->status == kMapTempo)
            first_tempo = node;
    while (node != tail) {
        EventNode* next = node->next;
        if (node->status == kMapTempo && node->position >= from && node->position < to)
            free_event_node(node);
        node = next;
    }

    for (EventNode* n = list->next; n != nullptr && n->next != nullptr && n->position <= to;) {
        // Taken before the node is deleted or moved to the other list, after which its own link no
        // longer leads through the part.
        EventNode* next = n->next;
        if (n->status == kPartTempoEvent && (n->flags & kMergedTempoFlag) == 0) {
            const int32_t tempo = part_event_tempo(*n);
            if (n->position == 0 && first_tempo != nullptr) {
                set_node_tempo(*first_tempo, tempo);
                delete_event_node(n);
            } else {
                // without a tempo to replace, a position-0 change becomes the map's first record
                const int16_t lock = song_link.is_running() ? enter_rt_lock() : 0;
                // The node itself changes lists instead of being copied. Only the unlinking is
                // done under the lock, because the part's list may be playing; the slot is a
                // working copy.
                unlink_node(n);
                leave_rt_lock(lock);
                n->next = n->prev = nullptr;
                n->status = kMapTempo;
                n->data1 = n->data2 = n->data3 = 0;
                n->flags = kMergedTempoFlag;
                set_node_tempo(*n, tempo);
                insert_node_before(find_event_at(tail, n->position), n);
            }
        }
        n = next;
    }
    install_tempo_map(slot, current_arrangement);
    // The installed map is a separate block chain, so the slot can go, along with the nodes moved
    // into it.
    free_edit_slot(slot);
    return 0;
}

// Answers 0 when the slot has no signature to start from, else 1, even if nothing had to move.
int16_t align_signatures_to_bars(int16_t slot)
{
    EventNode* head = get_edit_list(slot);
    EventNode* node = head->next;
    // the first signature whose bar length is defined starts the alignment
    while (node != nullptr && node->next != nullptr &&
           (node->status != kMapSignature || is_continuation_node(node)))
        node = node->next;
    if (node == nullptr || node->next == nullptr)
        return 0;
    int32_t previous_position = 0;
    int32_t bar_length = signature_bar_length(*node);
    for (node = node->next; node != nullptr && node->next != nullptr;) {
        EventNode* next = node->next;
        if (node->status == kMapSignature && !is_continuation_node(node)) {
            const int32_t length = signature_bar_length(*node);
            if (length == 0) {
                node = next;  // no bar length: left where it is
                continue;
            }
            if (bar_length > 0) {
                const int64_t distance = int64_t(node->position) - previous_position;
                // In 4/4 a bar is 1536 ticks, so a signature at 4000 leaves 928 and moves back to
                // 3072. The next one is measured from that new position.
                const int32_t remainder = distance > 0 ? int32_t(distance % bar_length) : 0;
                if (remainder != 0) {
                    node->position -= remainder;
                    EventNode* before = node;
                    // Looks for the first node that now lies later than the signature, stopping
                    // short of the list head. The comparison is strict, so events on the same tick
                    // stay ahead of it.
                    while (before->prev != nullptr && before->prev->prev != nullptr &&
                           before->prev->position > node->position)
                        before = before->prev;
                    if (before != node)
                        move_played_event(node, before, slot);
                }
            }
            previous_position = node->position;
            bar_length = length;
        }
        node = next;
    }
    return 1;
}
