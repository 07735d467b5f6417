/*
 * Runs numbered edit functions on one slot's event list, or on the selected parts of the current
 * arrangement. apply_function_to_selection picks the targets: the record slots while recording,
 * otherwise the selected parts, edited in their open slot or unpacked to a temporary list and
 * packed back. Each target goes through apply_midi_function, which stores the parameter record in
 * current_function_params before it dispatches, because helpers such as backup_bit read it from
 * there. Many calls to editors, players and devices go through edit_function_links, so a link has
 * to be filled before a function that uses it runs.
 */
#include "editors/functions/edit_functions.h"
#include "editors/arrangement/arrangement_edits.h"
#include "editors/arrangement/shared_associations.h"
#include "editors/arrangement/shared_sync.h"
#include "editors/arrangement/selection_commands.h"

#include <algorithm>
#include "editors/arrangement/arrangement_undo.h"
#include "editors/arrangement_commands.h"
#include "editors/editor_links.h"
#include "editors/functions/grooves.h"
#include "editors/functions/record_slots.h"
#include "song/files/song_chunks.h"
#include "song/files/song_file.h"
#include "editors/functions/analytic_quantize.h"
#include "editors/functions/edit_slot_lists.h"
#include "editors/functions/event_edits.h"
#include "editors/functions/quantize.h"
#include "sequencer/live_edits.h"
#include "sequencer/midi_input.h"
#include "sequencer/style/chord_track_edits.h"
#include "sequencer/style/style_capture.h"
#include "sequencer/transport.h"
#include "song/model/arrangement_link.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "song/model/event_list.h"
#include "song/model/group_parts.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"
#include "shell/windows/message_boxes.h"

EditFunctionLinks edit_function_links;
// Window and strength are copied over the caller's values in the parameter record each time code 2
// runs.
uint8_t iterative_quantize_window = 0;
int8_t iterative_quantize_strength = 100;
// Code 11 adds groove velocities after its quantise only when this is on and groove_mode_word is
// not -1.
bool groove_velocity_switch = false;

void reset_edit_function_links() { edit_function_links = EditFunctionLinks{}; }

void show_message_warning(int32_t text) { show_warning(get_message_text(text)); }

namespace {

constexpr int16_t kAltHeld = 2;
constexpr int16_t kShiftHeld = 4;
constexpr int32_t kRepeatSearch = 1536;  // ticks within which delete_repeated_values looks

bool recording() { return is_recording() != 0; }
bool backup_bit() { return (current_function_params->conditions & kFilterBackup) != 0; }
bool sustain_pedal(const EventNode* e) { return (e->status & 0xF0) == 0xB0 && e->data1 == 64; }

// Notes pass the record's status condition (code 1 picks its quantise by that).
bool notes_pass(EditFunctionParams* p)
{
    EventNode probe{};
    probe.status = 0x90;
    // The conditions are narrowed to the status test for this one probe, since the probe has no
    // meaningful position, pitch or velocity to compare. They must be put back before returning,
    // because the quantise that follows uses the same record.
    const int16_t kept = p->conditions;
    p->conditions = kFilterStatus;
    const bool pass = event_passes_filter(&probe) != 0;
    p->conditions = kept;
    return pass;
}

int16_t highest_work(EventNode* head, bool notes_only)
{
    // INT16_MIN is what comes back when nothing was counted, such as a list without notes when
    // notes_only is set.
    int16_t top = INT16_MIN;
    for (EventNode* e = head->next; !event_is_tail(e); e = next_event(e))
        if (!notes_only || event_is_note(e))
            top = std::max(top, e->aux);
    return top;
}

bool kept_by_kind4(const EventNode* e)
{
    // Notes, program changes, system messages and the sustain pedal stay, as do non-MIDI events
    // outside the 0x20 and 0x60 classes. Controller 7 (0xB0, data1 7) therefore goes, while
    // controller 64 stays.
    const uint8_t c = e->status & 0xF0;
    if (c == 0x90 || c == 0xC0 || c == 0xF0 || sustain_pedal(e))
        return true;
    const bool midi = (e->status & 0x80) != 0;
    const bool internal = (e->status & 0x70) == 0x20 || (e->status & 0x70) == 0x60;
    return !midi && !internal;
}

bool same_mixer_parameter(const EventNode* a, const EventNode* b)
{
    // Both events have to resolve to a parameter; if either lookup fails they count as different,
    // so the zero defaults are never compared as a match.
    int32_t ia = 0, xa = 0, ib = 0, xb = 0;
    return edit_function_links.mixer_parameter(a, &ia, &xa) && edit_function_links.mixer_parameter(b, &ib, &xb) &&
           ia == ib && xa == xb;
}

// Kind 5: every later event at the same position with the same status and data1 goes.
void delete_doubles(int16_t slot)
{
    EventNode* head = get_edit_list(slot);
    for (EventNode* e = head->next; !event_is_tail(e); e = next_event(e)) {
        // The inner loop stops at the first event with another position, which finds all doubles
        // only because the list is sorted by position. The successor is fetched before a delete,
        // as the node may be gone afterwards.
        for (EventNode* d = next_event(e); !event_is_tail(d) && d->position == e->position;) {
            EventNode* next = next_event(d);
            // Events of the 0x60 class can address the same mixer parameter with different data1
            // bytes, so they are also compared by what they resolve to.
            const bool mixer = (e->status & 0xF0) == 0x60 && d->status == e->status && same_mixer_parameter(e, d);
            if ((d->status == e->status && d->data1 == e->data1) || mixer)
                delete_event_in_slot(d, slot, backup_bit());
            d = next;
        }
    }
}

int16_t cell_of(uint8_t status, uint8_t data1)
{
    // The result is the cell width in ticks within which events are merged, and 0 means the event
    // is left alone. Controllers from 64 up give 0, which keeps switches such as the sustain pedal
    // out of the thinning. Pitch bend gets the narrowest cell, 14 ticks.
    switch (status & 0xF0) {
    case 0xA0:
    case 0xD0: return 22;
    case 0xB0: return data1 < 64 ? 18 : 0;
    case 0xE0: return 14;
    default: break;
    }
    if ((status & 0x80) == 0 && (status & 0x70) == 0x20)
        return 42;
    if ((status & 0x80) == 0 && (status & 0x70) == 0x60)
        return 42;
    return 0;
}

// Merges d into the kept event k by the class's rule: true when d is to go.
bool merge_into(EventNode* k, const EventNode* d)
{
    // Only k's class is tested, so the caller must have checked that both status bytes are equal.
    // On a merge k keeps its position and takes d's value, so a cell ends up with its latest value
    // at its earliest place.
    const uint8_t c = k->status & 0xF0;
    if ((k->status & 0x80) == 0 && (k->status & 0x70) == 0x60) {
        if (d->data1 != k->data1 || d->data2 != k->data2 || k->long_value == 0)
            return false;
        k->long_value = d->long_value;
        return true;
    }
    if (c == 0xA0 || c == 0xD0 || c == 0xE0) {
        if (c == 0xE0 && d->data1 == 0 && d->data2 == 64)
            return false;  // a centred bend is never merged away
        k->data1 = d->data1;
        k->data2 = d->data2;
        return true;
    }
    // A kept value of 0 takes in nothing more. With values 10, 0, 5 of one controller in a cell, k
    // goes from 10 to 0, and the 5 then stays as an event of its own.
    if (d->data1 != k->data1 || k->data2 == 0)
        return false;
    k->data2 = d->data2;
    return true;
}

// The temporary list of one part: the function applied, the result packed back into fresh
// blocks and installed as the part's data. 0 when the part could not be opened or packed.
int16_t apply_to_part(int16_t code, EditFunctionParams* params, TrackRecord* part)
{
    int16_t slot = 1;
    // A failed unpack returns -1 before the part's playback or data has been touched, which
    // callers tell apart from the 0 of a failed pack.
    if (unpack_parts_to_slot(part, part->start, part->start + part->length, part->start, &slot, false) != 1)
        return -1;
    EventNode* head = get_edit_list(slot);
    apply_midi_function(code, params, slot);
    // Playback of the part stops before its data is exchanged, and both ways out below start it
    // again.
    stop_part_playback(part);
    PackedEvent* data = pack_part_list(head, part);
    free_slot_long_data(slot);
    free_event_list_nodes(head);
    free_edit_slot(slot);
    // The temporary list is already released here, so a failed pack loses the edit but leaves the
    // part with its old data.
    if (data == nullptr) {
        restart_part_playback(part);
        return 0;
    }
    PackedEvent* old = part->data;
    replace_part_data(part, data);
    // The old blocks are freed only after the new data is installed and only when no other copy in
    // the arrangement still uses them; freeing them earlier would leave such a copy pointing at
    // released memory.
    if (old != nullptr && count_part_copies(part->arrangement, old) == 0)
        free_packed_data(block_of_payload(old));
    scan_part_end(part, false);
    part->flags &= uint8_t(~(kRecordInEditSlot | kRecordStopped));
    restart_part_playback(part);
    return 1;
}

bool hidden_by_undo(const TrackRecord* p) { return (p->undo_flags & (kUndoRemoved | kUndoCopy)) != 0; }

bool qualifies(const TrackRecord* p)
{
    // Parts already held by an edit slot are refused, because their live events are in that slot's
    // list and a repack from the stored data would bypass it.
    return (p->flags & kRecordSelected) != 0 && p->part_back != nullptr && (p->flags & kRecordInEditSlot) == 0 &&
           !hidden_by_undo(p) && slot_loading_link.user_owns_track(p);
}

bool group_part(const TrackRecord* p) { return p->track_class == kTrackClassGroup || is_group_record(p); }

// One walk over the selected parts: the count of parts the function ran on, or -1.
int16_t run_on_selection(int16_t code, EditFunctionParams* params, int16_t arrangement, bool* opened)
{
    int16_t count = 0;
    // The record whose next is null ends the list and is not itself processed.
    for (TrackRecord* p = first_part(arrangement); p != nullptr && p->next != nullptr; p = p->next) {
        // A part open in a valid slot is edited in place, without unpacking. Its slot is marked
        // changed and the editors redraw at once.
        if ((p->flags & kRecordSelected) != 0 && (p->flags & kRecordInEditSlot) != 0 && !hidden_by_undo(p) &&
            p->edit_slot < kEditSlots && edit_slot_table.in_use[p->edit_slot] != 0) {
            apply_midi_function(code, params, p->edit_slot);
            slot_record_state.slot_changed_mask.set(p->edit_slot);
            edit_function_links.redraw_editors(kEditorsRedrawFunctions);
            ++count;
            continue;
        }
        if (!qualifies(p))
            continue;
        if (group_part(p)) {
            // each member that no editor holds goes through its own temporary list
            if (p->group < 0 || p->group >= kGroupTableEntries)
                continue;
            // A group counts once in the result, however many members were edited. Members that an
            // editor holds or that the user does not own are passed over.
            for (GroupNode* m = group_heads[p->group].next; m != nullptr && m->next != nullptr; m = m->next) {
                TrackRecord* member = m->part;
                if (member == nullptr || (member->flags & kRecordInEditSlot) != 0 ||
                    !slot_loading_link.user_owns_track(member))
                    continue;
                if (apply_to_part(code, params, member) < 0)
                    return 0;
            }
            ++count;
            continue;
        }
        if (edit_function_links.undo_recording()) {
            // The flag belongs to the caller, so a second walk over the selection adds to the same
            // undo step instead of opening another.
            if (!*opened) {
                begin_arrangement_undo(get_message_text(kTextFunctionUndo));
                *opened = true;
            }
            // Without an undo copy the part is skipped, so it is not changed in a way that could
            // not be taken back.
            if (copy_for_undo_following(p) == 0)
                continue;
        }
        const int16_t result = apply_to_part(code, params, p);
        if (result < 0)
            return -1;
        // A part whose pack failed is still counted before the walk stops. The count is then not
        // 0, which keeps the caller from starting its second walk over the track's parts.
        ++count;
        if (result == 0)
            break;
    }
    return count;
}

}  // namespace

void mute_slot(int16_t slot)
{
    // Slots outside 0 to kPlayerSlots - 1 have no player to mute, so calling this for them does
    // nothing.
    if (slot >= 0 && slot < kPlayerSlots)
        arrangement_link.mute_slot_player(slot);
}

// The result can be null for a list without a part, so test it before reading the track class.
TrackRecord* slot_part(int16_t slot) { return get_edit_list(slot)->part; }

PackedEvent* pack_part_list(EventNode* head, TrackRecord* part)
{
    // out_of_memory is looked at before and after packing: a stream written while memory ran out
    // may be incomplete, so it is freed and null is returned. The caller owns a stream that is
    // returned.
    PackedEvent* data = out_of_memory == 0 ? new_packed_stream(kPurposePartData) : nullptr;
    if (data == nullptr)
        return nullptr;
    // The shift of -part->start cancels the +part->start used when apply_to_part unpacks: an event
    // at 4000 in a part starting at 3840 is stored as 160.
    pack_event_list(head, data, part, -part->start, part->start + part->length);
    if (out_of_memory == 0)
        return data;
    free_packed_data(block_of_payload(data));
    return nullptr;
}

int16_t delete_event_in_slot(EventNode* event, int16_t slot, bool backup)
{
    // While the slot records, the node is only flagged and stays linked, whatever backup says.
    // Code walking the list can therefore still meet it after this call.
    if (is_recording_slot(slot) != 0) {
        event->flags |= kNodeDeletedRecording | kNodeHidden;
        return 1;
    }
    if (backup)
        delete_event_undoable(event);
    else
        delete_played_event(event, slot);
    return 1;
}

int16_t insert_events_in_slot(EventNode* before, EventNode* events, int16_t slot, bool backup)
{
    if (backup)
        return insert_events_undoable(before, events);
    // Each node goes in front of the same before node, so the chain keeps its order. Its next
    // pointer has to be read first, since linking the node overwrites it. The chain must end in
    // null.
    for (EventNode* n = events; n != nullptr;) {
        EventNode* next = n->next;
        if (slot >= 0 && slot < kPlayerSlots)
            insert_played_event(before, n, slot);
        else
            insert_node_before(before, n);
        n = next;
    }
    return 1;
}

// Kind 1 empties the list between head and tail, 2 takes notes whose aux equals the highest found,
// 3 notes on held keys, 4 what kept_by_kind4 refuses, 5 doubles and 6 what passes the filter. An
// unlisted kind deletes nothing.
int16_t apply_delete_function(int16_t slot, int16_t kind)
{
    mute_slot(slot);
    EventNode* head = get_edit_list(slot);
    const bool backup = backup_bit();
    if (kind == 1) {
        free_nodes_between(head, get_list_tail(slot));
    } else if (kind == 5) {
        delete_doubles(slot);
    } else {
        const int16_t top = kind == 2 ? highest_work(head, false) : 0;
        const uint8_t* held = kind == 3 ? edit_function_links.held_keys() : nullptr;
        // Held keys delete only during cycle recording. The early way out still calls
        // finish_slot_edit, because mute_slot has already run.
        if (kind == 3 && (!recording() || !arrangement_link.cycle_on() || held == nullptr)) {
            finish_slot_edit(slot);
            return 1;
        }
        for (EventNode* e = head->next; !event_is_tail(e);) {
            EventNode* next = next_event(e);
            bool go = false;
            switch (kind) {
            case 2: go = event_is_note(e) && e->aux == top; break;
            case 3: go = event_is_note(e) && held[e->data1 & 0x7F] != 0; break;
            case 4: go = !kept_by_kind4(e); break;
            case 6: go = event_passes_filter(e) != 0; break;
            default: break;
            }
            if (go)
                delete_event_in_slot(e, slot, backup);
            e = next;
        }
    }
    finish_slot_edit(slot);
    return 1;
}

int16_t thin_controllers(int16_t slot, EditFunctionParams*)
{
    EventNode* head = get_edit_list(slot);
    for (EventNode* k = head->next; !event_is_tail(k); k = next_event(k)) {
        const int16_t e = cell_of(k->status, k->data1);
        if (e == 0)
            continue;
        // Cells lie on fixed multiples of the width, not relative to k. A controller at 100 with
        // width 18 gives 100 - 10 + 18 = 108, so events up to 107 can merge into it and one at 108
        // begins a new cell.
        const int32_t cell_end = k->position - k->position % e + e;
        for (EventNode* d = next_event(k); !event_is_tail(d) && d->position < cell_end;) {
            EventNode* next = next_event(d);
            if (d->status == k->status && merge_into(k, d))
                delete_event_in_slot(d, slot, backup_bit());
            d = next;
        }
    }
    return 1;
}

int16_t delete_repeated_values(int16_t slot)
{
    EventNode* head = get_edit_list(slot);
    for (EventNode* k = head->next; !event_is_tail(k); k = next_event(k)) {
        if (event_is_note(k))
            continue;
        // The distance is measured from the kept event, not from the last one deleted. Equal
        // program changes at 0, 1000 and 2000 lose the one at 1000, but the one at 2000 is out of
        // reach and stays.
        for (EventNode* d = next_event(k); !event_is_tail(d) && d->position - k->position < kRepeatSearch;) {
            EventNode* next = next_event(d);
            if (d->status == k->status) {
                const uint8_t c = k->status & 0xF0;
                // The first event of the same status with another value ends the search, so
                // programs 5, 7, 5 all stay: the second 5 is a real change. Events of another
                // status in between are stepped over.
                if ((c != 0xC0 && c != 0xD0) || d->data1 != k->data1)
                    break;
                delete_event_in_slot(d, slot, backup_bit());
            }
            d = next;
        }
    }
    return 1;
}

int16_t quantize_marked_top(int16_t slot, EditFunctionParams* params)
{
    // The caller's record is overwritten here and not restored. The top value is worked out anew
    // for each slot, so several parts can share one record and each still uses its own highest
    // notes.
    params->work = highest_work(get_edit_list(slot), true);
    params->conditions = kFilterWork;
    params->transforms = 0;
    params->work_operator = 3;
    return quantize_notes_grouped(slot, params);
}

int16_t apply_midi_function(int16_t code, EditFunctionParams* p, int16_t slot)
{
    // This comes first because the filter and backup helpers take no record argument and depend on
    // the current one.
    current_function_params = p;
    // The record list and audio parts never reach the event functions below; only codes 1 and 11
    // do something for them, and the result is 0 either way.
    if (slot == kRecordList || (slot_part(slot) != nullptr && slot_part(slot)->track_class == kTrackClassAudio)) {
        if (code == 1 || code == 11)
            edit_function_links.audio_quantize(p, slot, code);
        return 0;
    }
    int16_t result = 1;
    // Wraps work that does not mute and finish the slot itself. Codes that go to
    // apply_delete_function are called without it, since that function already does both.
    const auto muted = [&](auto work) {
        mute_slot(slot);
        work();
        finish_slot_edit(slot);
    };
    switch (code) {
    case 1:
        muted([&] {
            if (notes_pass(p)) {
                undo_quantize(slot);
                result = quantize_notes_grouped(slot, p);
            } else {
                result = quantize_all_events(slot, p);
                sync_continuation_positions(get_edit_list(slot)->next);
            }
        });
        break;
    case 2:
        // Unlike codes 11, 12 and 15, this one does not call undo_quantize first, so repeated runs
        // build on the positions already reached. The global flag must be cleared again before any
        // other quantise runs.
        iterative_quantize = true;
        muted([&] {
            p->window = iterative_quantize_window;
            p->strength = iterative_quantize_strength;
            result = quantize_notes(slot, p);
        });
        iterative_quantize = false;
        break;
    case 3: result = quantize_lengths(slot); break;
    case 4: muted([&] { result = quantize_all_events(slot, p); }); break;
    case 6: result = fix_lengths(slot); break;
    case 9: muted([&] { result = fill_grid(slot, p); }); break;
    case 10: muted([&] { result = undo_quantize(slot); }); break;
    case 11:
        muted([&] {
            undo_quantize(slot);
            result = match_quantize(slot, p);
            if (groove_mode_word != -1 && groove_velocity_switch)
                result = groove_velocities(slot, p);
        });
        break;
    case 12:
        muted([&] {
            undo_quantize(slot);
            result = quantize_notes(slot, p);
        });
        break;
    case 13: result = freeze_quantize(slot); break;
    case 14: result = groove_velocities(slot, p); break;
    case 15:
        muted([&] {
            undo_quantize(slot);
            result = analytic_quantize(slot, 1);
        });
        break;
    case 16: muted([&] { result = reverse_events(slot, p); }); break;
    case 17:
        muted([&] {
            thin_controllers(slot, p);
            result = delete_repeated_values(slot);
        });
        break;
    case 18: muted([&] { result = quantize_marked_top(slot, p); }); break;
    case 19: result = clip_lengths_to_part(slot); break;
    case 20: result = select_by_filter(slot); break;
    case 21: result = repeat_range(slot, p); break;
    case 22: {
        // The modifier keys are read when the function runs: with Alt held overlaps are handled,
        // and Shift then passes 1 instead of 0; without Alt the record's length is used.
        const int16_t keys = edit_function_links.modifiers();
        result = (keys & kAltHeld) != 0 ? legato_overlaps(slot, (keys & kShiftHeld) != 0 ? 1 : 0) : legato(slot, p->length);
        break;
    }
    case 32: result = apply_delete_function(slot, 2); break;
    case 33: result = apply_delete_function(slot, 4); break;
    case 34: result = apply_delete_function(slot, 1); break;
    case 35: result = apply_delete_function(slot, 6); break;
    case 36: result = apply_delete_function(slot, 3); break;
    case 48: muted([&] { result = transform_events(slot, p, 1); }); break;
    case 49: muted([&] { result = transform_events(slot, p, 2); }); break;
    case 50:
    case 51: result = apply_delete_function(slot, 5); break;
    case 54: result = transform_events_scale(slot, p); break;
    case 55: result = extract_to_new_part(slot, true); break;
    case 56: result = extract_to_new_part(slot, false); break;
    case 57: muted([&] { result = delete_repeated_values(slot); }); break;
    case 58: edit_function_links.drum_note_conversion(slot); break;
    case 59: edit_function_links.drum_instrument_conversion(slot, p->conditions); break;
    case 60: result = compress_velocities(slot, p); break;
    case 61: {
        const TrackRecord* part = slot_part(slot);
        // Parts of other classes are left as they are, yet the result is still 1.
        if (part != nullptr && (part->track_class == kTrackClassChord || part->track_class == kTrackClassMidi))
            edit_function_links.chord_analysis(slot);
        break;
    }
    case 62: edit_function_links.reference_fit(slot, p); break;
    default: result = 0; break;
    }
    return result;
}

int16_t apply_function_to_selection(int16_t code, EditFunctionParams* params)
{
    const int16_t arrangement = current_arrangement;
    if (head_of_arrangement(arrangement) == nullptr)
        return 0;
    // Marks left by an earlier run are cleared on all parts before the first function runs.
    for_each_arrangement_part(arrangement, [](TrackRecord* p) { p->flags94 &= uint8_t(~kPartTransformed); });
    if (recording()) {
        const bool multi = edit_function_links.multi_record();
        for (int16_t entry = 0; entry < 4; ++entry) {
            // In multi record mode only the entry of the current record slot is edited; otherwise
            // all four entries are tried, and unused ones are skipped.
            if (multi && entry != input_state.currentRecordSlot)
                continue;
            const int16_t slot = slot_record_state.record_slots[entry];
            if (slot < 0 || slot >= kEditSlots || edit_slot_table.in_use[slot] == 0)
                continue;
            mute_slot(slot);
            apply_midi_function(code, params, slot);
            // The function may have muted the slot's player, so it is positioned again after the
            // edit.
            arrangement_link.position_slot_player(slot);
            slot_record_state.slot_changed_mask.set(slot);
        }
        return 1;
    }
    bool opened = false;
    int16_t count = run_on_selection(code, params, arrangement, &opened);
    // When no selected part was edited, the parts of the selected track stand in for them. A
    // result of -1 does not lead here.
    if (count == 0) {
        TrackRecord* track = arrangement_link.first_selected_track != nullptr
                                 ? arrangement_link.first_selected_track(arrangement)
                                 : nullptr;
        if (track == nullptr)
            for (TrackRecord* r = head_of_arrangement(arrangement)->next; r != nullptr && is_track_record(r); r = r->next)
                if ((r->flags & kRecordSelected) != 0 && !is_hidden_record(r)) {
                    track = r;
                    break;
                }
        if (track != nullptr) {
            // Parts are selected only for the second walk, because run_on_selection goes by the
            // selection bit; the bit is cleared again afterwards.
            for (TrackRecord* p = track->part_next; p != nullptr; p = p->part_next)
                if (!hidden_by_undo(p) && (p->undo_flags & kUndoAdded) == 0 && slot_loading_link.user_owns_track(p))
                    p->flags |= kRecordSelected;
            count = run_on_selection(code, params, arrangement, &opened);
            for (TrackRecord* p = track->part_next; p != nullptr; p = p->part_next) p->flags &= uint8_t(~kRecordSelected);
        }
    }
    // With the clock stopped, locating to the current song position leaves the position where it
    // was.
    if (!arrangement_link.clock_running())
        arrangement_link.locate(arrangement_link.song_position());
    edit_function_links.rebuild_players();
    edit_function_links.devices_song_changed();
    if (!edit_function_links.editor_windows_open())
        edit_function_links.reopen_record_slots();
    // Finding nothing to edit still gives 1; only a part that could not be unpacked gives -1.
    return count < 0 ? -1 : 1;
}

void install_edit_function_links()
{
    install_arrangement_undo_links();
    install_selection_command_links();
    install_arrangement_edit_links();
    install_association_links();
    install_sharing_links();
    edit_function_links.modifiers = [] { return arrangement_command_links.modifiers(); };
    edit_function_links.rebuild_players = [] { rebuild_players(); };
    edit_function_links.devices_song_changed = [] { editor_links.notify_devices_song_changed(); };
    edit_function_links.editor_windows_open = [] { return arrangement_link.editor_window_open(); };
    edit_function_links.multi_record = [] { return editor_links.multi_record_mode(); };
    edit_function_links.reopen_record_slots = [] {
        release_idle_record_slots();
        reopen_record_tracks();
    };
    // The chord track functions of the style harmony (codes 61 and 62); the reference slot
    // of code 62 holds the chord list.
    chord_track_links.passes_filter = event_passes_filter;
    chord_track_links.begin_edit = mute_slot;
    chord_track_links.finish_edit = [](int16_t slot) { finish_slot_edit(slot); };
    // This runs the same doubles pass as codes 50 and 51, and its backup choice comes from the
    // parameter record made current last.
    chord_track_links.delete_masked = [](int16_t slot) { apply_delete_function(slot, 5); };
    edit_function_links.chord_analysis = [](int16_t slot) { analyse_chord_track(slot); };
    style_capture_links.register_part = [](TrackRecord* part) { mark_part_removed(part); };
    edit_function_links.reference_fit = [](int16_t slot, EditFunctionParams* p) {
        // Only the low 16 bits of delta are passed on: 0x00010005 arrives as 5.
        harmonize_to_chord_track(slot, p->grid, static_cast<int16_t>(p->delta & 0xFFFF));
    };
    song_file_link.make_groove_parts = [](const uint8_t* definitions) { load_groove_records(definitions); };
    song_chunk_owners.read_groove_parts = load_grooves_from_chunk;
    song_chunk_owners.write_groove_parts = groove_chunk_bytes;
}
