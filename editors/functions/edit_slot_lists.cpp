/*
 * Keeps the node lists of edit slots consistent for the edit functions and gives an edited slot
 * back to its player. When an edit has moved a head node, the sync routines carry its position
 * down the chain of continuation nodes. The flag walkers stop at the node whose next is null, so
 * the tail sentinel keeps its flags.
 */
#include "editors/functions/edit_slot_lists.h"

#include "sequencer/live_edits.h"
#include "sequencer/punch.h"
#include "sequencer/transport.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/event_list.h"

namespace {

constexpr uint8_t kTrackNotRecordable = 0x80; // TrackRecord::flags of a track

bool special_class(uint8_t c)
{
    return c == kTrackClassChord || c == kTrackClassAudio || c == kTrackClassDeviceMixer || c == kTrackClassUnplayed;
}

bool continued(const EventNode* node) { return (node->flags & kNodeContinues) != 0; }

}  // namespace

void set_slot_class_flags(const TrackRecord* track, EditSlotRecord* slot)
{
    // Both bits are cleared before they are worked out again, so nothing stays from an earlier
    // track; the other state bits survive.
    uint16_t flags = uint16_t(slot->state & ~(kSlotSpecialClass | kSlotNotRecordable));
    if (special_class(track->track_class))
        flags |= kSlotSpecialClass;
    if (track->track_class == kTrackClassStylePlayer || track->track_class == kTrackClassGroup ||
        (track->flags & kTrackNotRecordable) != 0 || record_link.is_track_owner(const_cast<TrackRecord*>(track)) == 0)
        flags |= kSlotNotRecordable;
    slot->state = flags;
}

int16_t is_recording_slot(int16_t slot)
{
    if (is_recording() == 0 || slot < 0)
        return 0;
    for (int16_t s : slot_record_state.record_slots)
        if (s == slot)
            return 1;
    return 0;
}

int16_t finish_slot_edit(int16_t slot)
{
    if (slot < 0 || slot >= kPlayerSlots)
        return slot;
    // Unmuting comes last, so the player sounds again only after it has been re-aimed and
    // restarted on the edited list.
    reseek_slot_cycle_start(slot, live_transport_block().left);
    restart_slot_player(slot);
    unmute_slot_player(slot);
    return slot;
}

void sync_continuation_positions(EventNode* node)
{
    // One forward pass is enough: a head at 480 gives 480 to its second node, which then hands it
    // to the third.
    for (EventNode* n = node; n != nullptr && n->next != nullptr; n = n->next)
        if (continued(n))
            n->next->position = n->position;
}

void sync_event_position(EventNode* node)
{
    EventNode* n = node;
    for (; continued(n) && n->next != nullptr; n = n->next)
        n->next->position = n->position;
    // The score's attribute records after the event stand at its position.
    for (EventNode* a = n->next; a != nullptr && a->next != nullptr && is_score_attribute_record(a);) {
        // An attribute record may be continued itself, so the inner loop takes its whole chain
        // along before the walk goes on.
        a->position = node->position;
        EventNode* last = a;
        for (; continued(last) && last->next != nullptr; last = last->next)
            last->next->position = node->position;
        a = last->next;
    }
}

void clear_event_flags(EventNode* first, uint16_t bits)
{
    for (EventNode* n = first; n != nullptr && n->next != nullptr; n = n->next)
        if (!is_continuation_node(n))
            n->flags &= uint16_t(~bits);
}

void clear_node_flags(EventNode* first, uint16_t bits)
{
    for (EventNode* n = first; n != nullptr && n->next != nullptr; n = n->next)
        n->flags &= uint16_t(~bits);
}

void move_event_to(EventNode* event, EventNode* target) { move_event_before(event, target); }

void init_temp_list(TempList* list)
{
    list->head = EventNode{};
    list->tail = EventNode{};
    list->head.position = kHeadSentinelStart;
    list->head.flags = kNodeHasLength;
    // The links point into the caller's own struct, so a copied TempList would still be tied to
    // the first one.
    list->head.next = &list->tail;
    list->tail.position = kTailSentinelStart;
    list->tail.flags = kNodeHasLength;
    list->tail.prev = &list->head;
}

EventNode* skip_to_position(EventNode* node, int32_t position)
{
    // Ends on the tail sentinel when no event is late enough; node must not be null.
    while (node->next != nullptr && node->position < position)
        node = node->next;
    return node;
}
