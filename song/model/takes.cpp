/*
 * Turns the events of an edit slot into packed part data of the song. finish_recording closes the
 * record list and runs take_to_part for each record slot, which settles the take's range, moves
 * its tempo changes to the map, packs the list and hands the block to place_take. store_edit_slot
 * sends a waiting take down the same path, or else repacks the slot into the parts already opened
 * from it. The functions share slot_record_state, recorder_state and the slot lists, and a packed
 * block changes owner when it is placed or assigned to a part.
 */
#include "song/model/takes.h"

#include <algorithm>
#include "song/model/arrangement_link.h"
#include "song/model/arrangements.h"
#include "song/time/bar_position.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"
#include "song/time/tempo_map.h"
#include "song/time/tempo_map_building.h"

RecorderState recorder_state{};
TakeLink take_link{};

namespace {

SlotRecordState& take_state() { return slot_record_state; }
bool take_recording() { return (take_state().record_state & kRecordStateRecording) != 0; }
bool take_slot_in_use(int16_t slot) { return slot >= 0 && slot < kEditSlots && edit_slot_table.in_use[slot] != 0; }

int16_t record_index_of_slot(int16_t slot)
{
    for (int16_t i = 0; i < kRecordSlots; ++i)
        if (take_state().record_slots[i] == slot) return i;
    return -1;
}

bool take_list_empty(int16_t slot)
{
    EventNode* head = get_edit_list(slot);
    return head->next == nullptr || head->next == get_list_tail(slot);
}

void clear_take_marks(int16_t arrangement)
{
    TrackRecord* head = head_of_arrangement(arrangement);
    // Skips the head and stops at the record without a successor, so both end records keep their
    // marks.
    for (TrackRecord* r = head != nullptr ? head->next : nullptr; r != nullptr && r->next != nullptr; r = r->next)
        r->flags &= static_cast<uint8_t>(~kRecordWorkMark);
}

// The slot's list becomes the saved run of a cycle recording.
void take_saved_run(int16_t slot, EventNode* run)
{
    EventNode* head = get_edit_list(slot);
    EventNode* tail = get_list_tail(slot);
    // The slot's old nodes are freed first; the run's nodes are then linked in themselves, not
    // copied, so the list owns them afterwards.
    free_event_list_nodes(head);
    for (EventNode* n = run; n != nullptr;) {
        // Fetched before the insertion, which relinks n.
        EventNode* next = n->next;
        insert_node_before(tail, n);
        n = next;
    }
}

// Places the take's data; the data is the placer's (or freed here) whatever the answer.
int16_t place_take(int32_t start, int32_t length, TrackRecord* target, PackedEvent* data, int16_t kind, int16_t lead)
{
    const int16_t arrangement = target->arrangement;
    if (arrangement_link.place_part_data != nullptr)
        return arrangement_link.place_part_data(start, length, target->track_number, arrangement, data, kind, lead);
    // Without a registered placer the new part is modelled on a copy, so the target record keeps
    // its own length, flags and state.
    TrackRecord source = *target;
    source.length = length;
    source.lead_offset = lead;
    source.undo_flags = kUndoAdded; // the recorder's mark of the part it made
    source.state = 0;
    source.edit_slot = kNoEditSlot;
    const int16_t placed = place_as_new_part(&source, start, target->track_number, arrangement, data);
    if (placed == 0) free_packed_data(block_of_payload(data));
    return placed;
}

}  // namespace

void reset_take_link() { take_link = TakeLink{}; }

// Answers non-zero when a part was made, and 1 at once for an audio target, for which nothing is
// packed here. A bad index, unused slot, missing target, empty take or lack of memory gives 0.
int16_t take_to_part(int16_t index)
{
    if (index < 0 || index >= kRecordSlots) return 0;
    const int16_t slot = take_state().record_slots[index];
    TrackRecord* target = recorder_state.record_target[index];
    if (!take_slot_in_use(slot) || target == nullptr) return 0;
    if (target->track_class == kTrackClassAudio) return 1;
    const RecorderState& rec = recorder_state;
    const int32_t left = arrangement_link.left_locator();
    const int32_t right = arrangement_link.right_locator();
    int32_t end = rec.record_stop;
    // A cycle recording fills the part up to the right locator: with locators 0 and 15360 and a
    // stop at 9000, the end is 15360. Locators in reverse order leave the stop position standing.
    if ((rec.transport_flags & kTransportCycle) != 0 && left < right) end = right;

    // Above two passes the saved run replaces what the slot holds. The pointer is cleared because
    // the slot's list now owns those nodes, and a second call must not link them again.
    if (rec.cycle_passes[index] > 2 && rec.saved_run[index] != nullptr) {
        take_saved_run(slot, rec.saved_run[index]);
        recorder_state.saved_run[index] = nullptr;
    }
    if (rec.input_processing[index] || target->track_class == kTrackClassChord) {
        // The player is muted while the edit functions work on its list and positioned again
        // afterwards. Slots from kPlayerSlots up skip both calls.
        if (slot < kPlayerSlots) arrangement_link.mute_slot_player(slot);
        take_link.run_record_edit_functions(slot, take_link.styles_loaded() > 1 &&
                                                      target->track_class == kTrackClassChord);
        if (slot < kPlayerSlots) arrangement_link.position_slot_player(slot);
    }
    int16_t made = 0;
    // A style record track gets its part even from an empty list.
    if (!take_list_empty(slot) || target->track_class == kTrackClassStyleRecord) {
        if (slot < kPlayerSlots) arrangement_link.mute_slot_player(slot);
        PackedEvent* data = new_packed_stream(kPurposePartData);
        if (data != nullptr) {
            EventNode* head = get_edit_list(slot);
            EventNode* tail = get_list_tail(slot);
            const bool cycle_or_punch = (rec.transport_flags & kTransportCycleOrPunch) != 0;
            // With cycle or punch on, a recording begun at most kPunchInMargin before the left
            // locator counts as starting on it; otherwise the slot's range start is used.
            int32_t start = cycle_or_punch && rec.record_start >= left - kPunchInMargin && rec.record_start <= left
                                ? left
                                : slot_range_start(*head);
            EventNode* first = head->next != tail ? head->next : nullptr;
            // The lead is the distance by which the first event precedes the start, 0 when it does
            // not.
            int64_t lead = first != nullptr ? std::max<int64_t>(0, int64_t{start} - first->position) : 0;
            // A lead that is too short, or that reaches before position 0, is not kept. Events
            // ahead of the start are pulled onto it, except those at -kPunchInMargin or earlier.
            // The loop stops at the first event not before the start, so it relies on the list
            // being in position order.
            if (first != nullptr && (lead < kShortestLead || first->position < 0)) {
                for (EventNode* n = first; n != nullptr && n != tail && n->position < start; n = n->next)
                    if (n->position > -kPunchInMargin) n->position = start;
                lead = 0;
            }
            // Looked up at the position of the first event when a lead was kept, so the part can
            // open at the bar holding that event.
            const int32_t bar = locate_bar(first_signature_of(target->arrangement),
                                           clamp_position(int64_t{start} - lead), nullptr, nullptr);
            if (lead > 0) {
                // Start plus lead still gives the old start. For a start of 7680 and a kept lead
                // of 500, a bar at 3840 makes the start 3840 and the lead 3840. The lead must be
                // computed before start is overwritten.
                lead = std::max<int64_t>(0, int64_t{start} - bar);
                start = bar;
            }
            start = std::max(start, 0);
            if (lead == 0 && start != bar && start != left && cycle_or_punch) start = std::max(bar, 0);
            // A start beyond the end falls back to the end, and the empty range that results is
            // widened to kTicksPerWhole, so the length passed on is not zero.
            if (end < start) start = end;
            if (end == start) end = start + kTicksPerWhole;
            // The take's tempo changes go into the map rather than into the part.
            merge_part_tempo_events(head, start, end);
            pack_event_list(head, data, target, -start, end);
            // Packing is judged by this global, and a block packed without enough memory is
            // dropped instead of placed.
            if (out_of_memory != 0) {
                free_packed_data(block_of_payload(data));
            } else {
                // The kind is a sum of two choices: whether store_edit_slot marked the head as a
                // merged take, and whether the transport merges or replaces.
                const int16_t kind = static_cast<int16_t>((head->aux == kSlotTakeMerged ? kPlaceMergedTake : kPlaceTake) +
                                                          ((rec.transport_flags & kTransportMergeRecording) != 0
                                                               ? kPlaceMerging
                                                               : kPlaceReplacing));
                clear_take_marks(target->arrangement);
                // The lead travels as 16 bits, so a longer one is capped at 32767.
                made = place_take(start, end - start, target, data, kind,
                                  static_cast<int16_t>(std::min<int64_t>(lead, 0x7FFF)));
                // The placer owns the data whether or not it placed it.
                if (made != 0) {
                    arrangement_link.mark_arrangement_changed(target->arrangement, kTakeChangeFlags);
                    slot_loading_link.rebuild_players();
                }
            }
        }
    }
    // Reached whether or not a part was made, so a failed or empty take also leaves the track
    // unmuted.
    set_track_mute(false, target->arrangement, target->track_number);
    return made;
}

void finish_recording()
{
    slot_loading_link.editors_open();
    if ((take_state().record_state & (kRecordStateRecording | kRecordStateSomethingRecorded)) == 0 || take_state().keep_record_slots)
        return;
    // When recording has already ended, the stop position stored earlier stands.
    if (take_recording()) recorder_state.record_stop = arrangement_link.song_position();
    take_link.stop_midi_input();
    EventNode* record_tail = get_list_tail(kRecordList);
    if (record_tail->long_first_block != nullptr && record_tail->long_data != nullptr) {
        // Closes a system exclusive message cut off by the stop.
        auto* cursor = reinterpret_cast<PackedEvent*>(record_tail->long_data);
        // The event at the cursor is reused for the closing one, unless it is a forward link,
        // which is replaced by a blank event.
        PackedEvent closing = cursor->data1 == kForwardLinkMark ? PackedEvent{} : *cursor;
        closing.data1 = 0xF0;
        closing.position[0] = kSysexEnd;
        closing.position[1] = kSysexEnd;
        closing.position[2] = 0x00;
        PackedEvent* at = put_packed(cursor, closing);
        if (at != nullptr) at = put_packed(at, PackedEvent{});
        // Steps back onto the blank event just written, so that the cursor stands on the
        // terminator. A failed put leaves long_data as it was.
        if (at != nullptr) record_tail->long_data = reinterpret_cast<uint8_t*>(at - 1);
    }
    slot_loading_link.open_undo_edit();
    take_link.finish_style_recorder();
    bool any = false;
    // The call stands left of the ||, so the remaining slots are still processed after one has
    // made a part.
    for (int16_t i = 0; i < kRecordSlots; ++i) any = take_to_part(i) != 0 || any;
    close_record_long_data();
    if (any) {
        release_idle_record_slots();
        slot_loading_link.tidy_record_slots();
        // Punch is switched off only after a take was stored; a recording without a result leaves
        // it on.
        recorder_state.transport_flags &= static_cast<uint16_t>(~kTransportPunch);
        if (arrangement_link.clock_running()) arrangement_link.audio_song_changed();
    }
    take_link.clear_idle_record_flags();
    take_state().sequencer_status &= static_cast<uint16_t>(~kSequencerStatusRecorded);
    take_state().record_state &= static_cast<uint16_t>(~(kRecordStateRecording | kRecordStateSubStates));
}

void merge_slot_take(int16_t slot)
{
    const int16_t i = record_index_of_slot(slot);
    // A slot that is not among the record slots is left alone.
    if (i >= 0) take_to_part(i);
}

// Answers 1 once the repacking walk has run, even if memory ended it early. It answers 0 for a
// slot being recorded, one not in use or without a part, and also after handling a waiting take.
int16_t store_edit_slot(int16_t slot)
{
    const int16_t record_index = record_index_of_slot(slot);
    if (take_recording() && record_index >= 0) return 0;
    if (!take_slot_in_use(slot)) return 0;
    EventNode* head = get_edit_list(slot);
    EventNode* tail = get_list_tail(slot);
    const uint16_t saved_status = take_state().sequencer_status;
    if (take_state().slot_take_mask.test(slot)) {
        // take_to_part reads this mark to choose the placing kind, and packing then keeps the
        // nodes in the slot, where they are still needed below.
        head->aux = kSlotTakeMerged;
        TrackRecord* target = record_index >= 0 ? recorder_state.record_target[record_index] : nullptr;
        if (target != nullptr && target->track_class != kTrackClassAudio) take_to_part(record_index);
        TrackRecord* made = nullptr;
        // The new part is recognised by its kUndoAdded mark, searched along the target's parts;
        // the mark is removed once the part is found.
        if (target != nullptr)
            for (TrackRecord* p = target->part_next; p != nullptr && made == nullptr; p = p->part_next)
                if ((p->undo_flags & kUndoAdded) != 0) made = p;
        if (made != nullptr) {
            made->flags |= kRecordInEditSlot;
            made->edit_slot = static_cast<uint8_t>(slot);
            made->undo_flags &= static_cast<uint8_t>(~kUndoAdded);
            // Head and nodes now refer to the new part, so a later store takes the repacking path
            // below.
            head->part = made;
            for (EventNode* n = head->next; n != nullptr && n != tail; n = n->next) n->part = made;
        }
        head->aux = 0;
        take_state().slot_take_mask.reset(slot);
        take_state().slot_changed_mask.set(slot);
        take_state().record_state &= static_cast<uint16_t>(~kRecordStateTakesWait);
        take_state().sequencer_status &= static_cast<uint16_t>(~kSequencerPendingTake);
        return 0;
    }
    TrackRecord* part = head->part;
    if (part == nullptr || part == &track_template) return 0;
    if (is_track_record(part)) part = part->part_next; // a whole track: from its first part
    int32_t range_end = slot_range_end(*head);
    int16_t extend_answer = -1;
    const int8_t quiet = take_state().batch_quiet;
    // range_end can grow inside the loop: if a part at 0 is extended from 3840 to 7680, the part
    // starting at 3840 is visited as well.
    for (TrackRecord* p = part; p != nullptr && p->start < range_end; p = p->part_next) {
        if (is_group_record(p) || is_hidden_record(p) || (p->flags & kRecordInEditSlot) == 0) continue;
        // Higher slots skip this check and write to each part in range that is marked as open in a
        // slot.
        if (slot < kPlayerSlots && p->edit_slot != slot) continue;
        PackedEvent* data = new_packed_stream(kPurposePartData);
        if (data == nullptr) break;
        take_state().batch_quiet = 1;
        // Must precede the packing, which reads the part's length for its end. The quiet flag is
        // raised for this call alone and put back to the value found on entry.
        extend_parts_for_slot(slot, &extend_answer);
        take_state().batch_quiet = quiet;
        const int16_t aux = head->aux;
        head->aux = kSlotTakeMerged; // copy mode: the nodes stay in the slot
        // The end is summed in 64 bits and capped at kTailSentinelStart, so a very long part
        // cannot overflow it.
        pack_event_list(head, data, p, -p->start, static_cast<int32_t>(std::min<int64_t>(int64_t{p->start} + p->length, kTailSentinelStart)));
        head->aux = aux;
        if (out_of_memory != 0) { // the part keeps its old data
            free_packed_data(block_of_payload(data));
            break;
        }
        PackedEvent* old = p->data;
        p->data = data;
        p->flags &= static_cast<uint8_t>(~kRecordSharesData);
        // The part already points to its new block here, so the count covers other users of the
        // old one, which is freed when there are none.
        if (old != nullptr && count_part_copies(p->arrangement, old) == 0) free_packed_data(block_of_payload(old));
        scan_part_end(p, true);
        range_end = static_cast<int32_t>(std::max<int64_t>(range_end, int64_t{p->start} + p->length));
        if ((p->flags69 & kFlags69HoldRelease) != 0 && is_audio_record(p)) break; // an audio part being replaced
    }
    if (current_arrangement >= 0) clear_take_marks(current_arrangement);
    // Puts back the status word as it was on entry, whatever the calls above set in it.
    take_state().sequencer_status = saved_status;
    return 1;
}
