/*
 * Binds tracks to the edit slots that recording writes into and keeps the slot table, the masks
 * and the audio flag in step. create_editor_list fills an entry, either with a slot it allocates
 * or with one an editor lends, and marks the allocated ones in editor_list_slot_mask. Release and
 * reopen both go through free_record_slot, which reads that mask to decide whether the slot may
 * really be freed. rebind_record_slots leaves the slots alone and only changes which part they
 * point to. Other modules get here through the function links that install_record_slot_links fills
 * in.
 */
#include "editors/functions/record_slots.h"

#include "editors/editor_links.h"
#include "editors/functions/edit_slot_lists.h"
#include "sequencer/editor_playback.h"
#include "sequencer/engine_steps.h"
#include "sequencer/live_edits.h"
#include "sequencer/midi_input.h"
#include "sequencer/punch.h"
#include "sequencer/record_control.h"
#include "sequencer/sequencer_link.h"
#include "sequencer/thru_block.h"
#include "sequencer/thru_output.h"
#include "sequencer/transport.h"
#include "song/model/arrangement_link.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "song/model/parts.h"
#include "song/model/rt_lock.h"

uint32_t record_setup_mask = 0;
uint32_t editor_list_slot_mask = 0;
int16_t audio_record_slot_open = 0;

namespace {

constexpr int kEntries = 4;
constexpr uint8_t kAudioArmed = 0x80;       // TrackRecord::flags75 of an audio track
constexpr uint8_t kAudioRecordMark = 0x80;  // TrackRecord::flags94: the audio side's record mark
constexpr int16_t kLastSongArrangement = 16;

SlotRecordState& table() { return slot_record_state; }
bool multi_record_on() { return input_state.multiRecord != 0; }
// An out-of-range slot gives 0, so tests against a mask fail and setting or clearing changes
// nothing: slot 5 gives 0x20, slot -1 gives 0.
uint32_t bit_of(int16_t slot) { return slot >= 0 && slot < kPlayerSlots ? 1u << slot : 0; }
bool audio_like(const TrackRecord* t) { return t->track_class == kTrackClassAudio || t->track_class == kTrackClassUnplayed; }

// Null for a slot out of range or not in use, so callers can pass a free entry's -1 and just skip
// the result.
EditSlotRecord* slot_record(int16_t slot)
{
    if (slot < 0 || slot >= kEditSlots || edit_slot_table.in_use[slot] == 0)
        return nullptr;
    return edit_slot_table.slots[slot];
}

// The track or one of its parts is held by an edit slot (open in an editor).
bool held_by_editor(const TrackRecord* track)
{
    if ((track->flags & kRecordInEditSlot) != 0)
        return true;
    for (const TrackRecord* p = track->part_next; p != nullptr; p = p->part_next)
        if ((p->flags & kRecordInEditSlot) != 0)
            return true;
    return false;
}

// An editor has lent its own slot as the first record slot.
bool editor_records_own_slot() { return saved_record_slot != kNothingSaved; }

// The sign is tested before the cast because -1 as size_t would be a huge bit index.
bool slot_protected(int16_t slot)
{
    return is_recording_slot(slot) != 0 || (slot >= 0 && table().slot_take_mask.test(size_t(slot)));
}

// Frees a record slot that was allocated here; a lent editor slot stays its editor's.
void free_record_slot(int16_t slot)
{
    // The setup bit goes for lent slots too, since they stop serving as record slots; only slots
    // marked in editor_list_slot_mask go on to be freed.
    record_setup_mask &= ~bit_of(slot);
    if ((editor_list_slot_mask & bit_of(slot)) == 0)
        return;
    editor_list_slot_mask &= ~bit_of(slot);
    // The part's class has to be read before free_edit_slot gives the slot up.
    if (EditSlotRecord* r = slot_record(slot); r != nullptr && r->head.part != nullptr &&
                                               r->head.part->track_class == kTrackClassAudio)
        audio_record_slot_open = 0;
    free_edit_slot(slot);
}

// The lowest-numbered audio track with the record mark wins. The loop includes the number
// count_tracks returns, and numbers without a track are skipped.
TrackRecord* armed_audio_track(int16_t arrangement)
{
    for (int16_t n = 0; n <= count_tracks(arrangement); ++n) {
        TrackRecord* t = get_track(n, arrangement);
        if (t != nullptr && t->track_class == kTrackClassAudio && (t->flags94 & kAudioRecordMark) != 0)
            return t;
    }
    return nullptr;
}

}  // namespace

// With multi-record on, audio-like tracks share one slot: the first entry whose slot already
// records such a track supplies it. Returns -1 when the track needs a slot of its own.
int16_t find_shared_record_slot(const TrackRecord* track)
{
    if (!audio_like(track) || !multi_record_on())
        return -1;
    for (int16_t slot : table().record_slots) {
        EditSlotRecord* r = slot_record(slot);
        if (r != nullptr && slot_record_track(*r) != nullptr && audio_like(slot_record_track(*r)))
            return slot;
    }
    return -1;
}

int16_t create_editor_list(int32_t position, int16_t track, int16_t arrangement, int16_t index)
{
    // Has to come before the bit test: -1 has bit 15 set and would otherwise be taken for a lent
    // slot 127 (-1 & 0x7F).
    if (track == -1)
        return 0;
    int16_t slot = -1;
    const bool fresh = (track & int16_t(kEditorSlotBit)) == 0;
    if (!fresh) {
        slot = int16_t(track & 0x7F);
        EditSlotRecord* r = slot_record(slot);
        // A slot without a part, or with a part from an arrangement above 16, cannot be lent for
        // recording.
        if (r == nullptr || r->head.part == nullptr || r->head.part->arrangement > kLastSongArrangement)
            return -1;
        track = r->head.part->track_number;
        arrangement = r->head.part->arrangement;
        if ((slot_play_range_mask.load() & bit_of(slot)) != 0)
            position = slot_play_ranges[slot].start;
        index = 0;
    } else {
        if (index < 0 || index >= kEntries)
            return -1;
        TrackRecord* t = get_track(track, arrangement);
        if (t == nullptr)
            return -1;
        // Sharing is tried before the editor check and before any allocation. The table entry at
        // index is not written in this case.
        if (const int16_t shared = find_shared_record_slot(t); shared >= 0) {
            set_slot_class_flags(t, slot_record(shared));
            return shared;
        }
        if (held_by_editor(t))
            return -1;
        slot = 0;
        if (alloc_edit_slot(&slot) == nullptr || slot < 0)
            return -1;
        // Marked at once, so that the failure path below can hand the slot to free_record_slot and
        // have it freed.
        editor_list_slot_mask |= bit_of(slot);
    }
    unmute_slot_player(slot);
    table().record_slots[index] = slot;
    TrackRecord* t = get_track(track, arrangement);
    if (t == nullptr) {
        if (fresh)
            free_record_slot(slot);
        table().record_slots[index] = table().record_tracks[index] = -1;
        return -1;
    }
    EditSlotRecord* r = slot_record(slot);
    // An unarmed audio track gives way to the marked audio track of the current arrangement, if
    // there is one. From here on t may differ from the track asked for, and its number is the one
    // stored in record_tracks.
    if (fresh && multi_record_on() && t->track_class == kTrackClassAudio && (t->flags75 & kAudioArmed) == 0)
        if (TrackRecord* armed = armed_audio_track(current_arrangement))
            t = armed;
    slot_record_track(*r) = t;
    if (fresh && t->track_class == kTrackClassAudio)
        audio_record_slot_open = 1;
    set_slot_class_flags(t, r);
    if (fresh) {
        TrackRecord* part = find_part_at(position, t->track_number, arrangement);
        if (part == nullptr)
            part = t;
        slot_record_part(*r) = part;
        r->head.part = part;
        // A part that already sits in an edit slot keeps the slot number it has.
        if ((part->flags & kRecordInEditSlot) == 0)
            part->edit_slot = uint8_t(slot);
    } else {
        slot_record_part(*r) = r->head.part;
    }
    record_setup_mask |= bit_of(slot);
    table().record_tracks[index] = t->track_number;
    publish_record_tracks();
    if (fresh && r->player != nullptr) {
        // The player still holds read positions from before the part was bound. All three fields
        // are reset under one lock so that the real-time side cannot see a half-changed set.
        const int16_t lock = enter_rt_lock();
        r->player->readPos = r->head.next;
        r->player->cycleReadPos = r->head.next;
        r->player->nextEventPos = 0;
        leave_rt_lock(lock);
    }
    if (fresh && record_tracks_have_marked_part() != 0)
        return -1;
    return slot;
}

// Returns 1 when an entry was cleared, and 0 when no entry has the track or its slot is protected;
// in that case nothing changes.
int16_t release_record_track(int16_t track)
{
    int i = 0;
    while (i < kEntries && table().record_tracks[i] != track)
        ++i;
    if (i == kEntries)
        return 0;
    const int16_t slot = table().record_slots[i];
    if (slot >= 0) {
        if (slot_protected(slot))
            return 0;
        free_record_slot(slot);
    }
    table().record_slots[i] = table().record_tracks[i] = -1;
    // If the active entry was released, the lowest entry that still has a track becomes active.
    // With tracks 3, -1, 7, -1 and entry 2 active, releasing track 7 makes entry 0 active. With no
    // track left the index stays as it is.
    if (input_state.currentRecordSlot == i)
        for (int16_t other = 0; other < kEntries; ++other)
            if (table().record_tracks[other] >= 0) {
                input_state.currentRecordSlot = other;
                break;
            }
    publish_record_tracks();
    return 1;
}

void release_all_record_tracks()
{
    // Entries with a protected slot survive, because release_record_track refuses them.
    for (int i = 0; i < kEntries; ++i)
        if (table().record_slots[i] >= 0)
            release_record_track(table().record_tracks[i]);
}

int16_t reopen_record_tracks()
{
    if (editor_records_own_slot())
        return 0;
    record_setup_mask = 0;
    for (int16_t slot : table().record_slots)
        if (slot >= 0 && slot_protected(slot))
            return 1;
    // All slots are freed before the first is opened again. In a single loop,
    // find_shared_record_slot could return a later entry's old slot, which that entry would then
    // free. The track numbers stay in the table and drive the second loop.
    bool had_slot[kEntries] = {};
    for (int i = 0; i < kEntries; ++i) {
        if (table().record_slots[i] < 0)
            continue;
        had_slot[i] = true;
        free_record_slot(table().record_slots[i]);
        table().record_slots[i] = -1;
    }
    for (int16_t i = 0; i < kEntries; ++i) {
        if (!had_slot[i])
            continue;
        const TrackRecord* t = get_track(table().record_tracks[i], current_arrangement);
        if (t == nullptr || held_by_editor(t))
            continue;
        // Parts are looked up at the left locator here, whereas the sequencer's link rebinds at
        // the song position.
        create_editor_list(live_transport_block().left, table().record_tracks[i], current_arrangement, i);
    }
    return 1;
}

int16_t rebind_record_slots(int32_t position)
{
    if (editor_records_own_slot())
        return 0;
    for (int i = 0; i < kEntries; ++i) {
        EditSlotRecord* r = slot_record(table().record_slots[i]);
        if (r == nullptr)
            continue;
        TrackRecord* part = find_part_at(position, table().record_tracks[i], current_arrangement);
        // Where no part covers the position, the slot keeps its previous binding.
        if (part == nullptr || part == slot_record_part(*r))
            continue;
        // Notes are ended on the old part while the slot still refers to it; after the switch that
        // part can no longer be reached from here.
        if (slot_record_part(*r) != nullptr)
            track_notes_off(slot_record_part(*r));
        slot_record_part(*r) = part;
        r->head.part = part;
    }
    return 1;
}

void install_record_slot_links()
{
    editor_links.create_editor_list = create_editor_list;
    editor_links.release_record_slots = release_all_record_tracks;
    // The result is dropped, so a caller on this link does not learn that a protected slot was
    // refused.
    editor_links.release_record_slot = [](int16_t track) { release_record_track(track); };
    editor_links.multi_record_mode = [] { return multi_record_on(); };
    editor_links.record_slot_track = [](int16_t entry) -> int16_t {
        return entry >= 0 && entry < kEntries ? table().record_tracks[entry] : int16_t(-1);
    };
    // Shares the live variable itself, so a change of active entry shows on both sides without a
    // call.
    editor_links.current_record_slot = &input_state.currentRecordSlot;
    editor_playback_link.create_editor_list = create_editor_list;
    record_link.create_editor_list = [](int16_t position, int16_t track, int16_t arrangement, int16_t index) {
        return create_editor_list(position, track, arrangement, index);
    };
    record_link.any_audio_record_slot = [] { return audio_record_slot_open; };
    sequencer_link.attach_record_slot_parts = [] { rebind_record_slots(live_transport_block().songPosition); };
    arrangement_link.make_record_slot = [](int16_t track) {
        create_editor_list(live_transport_block().left, track, current_arrangement, input_state.currentRecordSlot);
    };
    arrangement_link.refresh_record_slots = [] { reopen_record_tracks(); };
}
