// Editor playback, editor solo and step input (see editor_playback.h).

#include "sequencer/editor_playback.h"

#include <cstring>

#include "sequencer/audition.h"
#include "sequencer/live_edits.h"
#include "sequencer/locate_cycle.h"
#include "sequencer/midi_input.h"
#include "sequencer/playback.h"
#include "sequencer/record_control.h"
#include "sequencer/record_lists.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/thru_block.h"
#include "sequencer/transport.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "song/model/event_block.h"
#include "song/model/event_list.h"
#include "song/model/midi_input_queue.h"
#include "song/model/part_packing.h"
#include "song/files/song_chunks.h"

// Doubles as the session flag: any value other than kNothingSaved means the first record slot is
// borrowed and must be given back by end_editor_playback.
int16_t saved_record_slot = kNothingSaved;
int16_t saved_record_track = -1;

// The shell's snap table (declared here alone: its header's time converters share names with
// file-local ones of the engine).
int16_t get_snap_ticks(int16_t index);

namespace {

// Without an undo list the events move and link in all the same.
void shift_without_undo(EventNode* first, int32_t ticks)
{
    // The loop stops at the node whose next is null, so the last node of the list keeps its
    // position.
    for (EventNode* n = first; n != nullptr && n->next != nullptr; n = n->next) n->position += ticks;
}

const DrumMapEntry* song_drum_map_entry(int16_t instrument)
{
    // A null result covers both a song without a drum map and an instrument outside the table;
    // step_input then falls back to channel 0 and the step length.
    if (song_chunk_owners.drum_map == nullptr || instrument < 0 || instrument >= kDrumEntries) return nullptr;
    return reinterpret_cast<const DrumMapEntry*>(song_chunk_owners.drum_map) + instrument;
}

bool ep_recording() { return (live_transport_block().recordFlags & kRecordingNow) != 0; }
bool multi_record_on() { return input_state.multiRecord != 0; }

// The drum instrument a key of the input plays on a drum track.
uint8_t drum_instrument(uint8_t key, int16_t override_instrument)
{
    // An override of -1 means none; any other value wins and the key is ignored. Without a table
    // the key itself serves as the instrument number.
    if (override_instrument != -1) return static_cast<uint8_t>(override_instrument);
    return noteToDrum != nullptr ? noteToDrum[key & 0x7F] : static_cast<uint8_t>(key & 0x7F);
}

void load_message(uint8_t* message, uint32_t word)
{
    // Low byte first: the word 0x00643C90 unpacks to 0x90, 0x3C, 0x64, 0, a note-on for key 60
    // with velocity 100.
    for (int i = 0; i < 4; ++i) message[i] = static_cast<uint8_t>(word >> (8 * i));
}

}  // namespace

EditorPlaybackLink default_editor_playback_link()
{
    EditorPlaybackLink l{};
    // The negative result sends begin_editor_playback down its failure path, so with the default
    // link no slot is ever borrowed.
    l.create_editor_list = [](int32_t, int16_t, int16_t, int16_t) -> int16_t { return -1; };
    l.multi_record_slots = []() -> uint32_t { return 0; };
    l.begin_edit_undo = [](int32_t) {};
    l.shift_events = shift_without_undo;
    l.insert_event_undoable = [](EventNode* before, EventNode* node) -> int16_t {
        insert_event_before(before, node);
        return 1;
    };
    l.solo_audio_edit_slots = [](uint32_t) -> int16_t { return 0; };
    l.end_audio_edit_solo = [] {};
    l.restart_players_at_position = [](int32_t) {};
    l.drum_map_entry = song_drum_map_entry;
    return l;
}

EditorPlaybackLink editor_playback_link = default_editor_playback_link();
void reset_editor_playback_link() { editor_playback_link = default_editor_playback_link(); }

void begin_editor_playback(int32_t position, int16_t slot)
{
    // A second begin before the matching end stops here; otherwise it would save the borrowed slot
    // over the real one.
    if (ep_recording() || saved_record_slot != kNothingSaved) return;
    if (multi_record_on() && (editor_playback_link.multi_record_slots() != 0 || editor_recorded_mask.load() != 0))
        return;
    // Both values are taken before the list is created, and slot_record_state is changed only once
    // creation has succeeded.
    saved_record_track = slot_record_state.record_tracks[0];
    saved_record_slot = slot_record_state.record_slots[0];
    input_state.currentRecordSlot = 0;
    const int16_t made = editor_playback_link.create_editor_list(position, int16_t(slot | kEditorSlotBit),
                                                                 current_arrangement, 0);
    if (made < 0) {
        // Nothing was built: the first record slot stays as it was and nothing is saved.
        saved_record_slot = kNothingSaved;
        return;
    }
    slot_record_state.record_slots[0] = made;
}

// Each early return keeps the saved pair, so a later call can still restore it.
void end_editor_playback()
{
    if (ep_recording()) return;
    if (multi_record_on() && editor_playback_link.multi_record_slots() != 0) return;
    if (editor_recorded_mask.load() != 0) return;
    if (saved_record_slot == kNothingSaved) return;
    const int16_t current = slot_record_state.record_slots[0];
    // The borrowed slot is disarmed before its number is overwritten. The range test keeps the
    // shift within 32 bits.
    if (current >= 0 && current < 32) armed_slot_mask.fetch_and(~(1u << current));
    slot_record_state.record_slots[0] = saved_record_slot;
    slot_record_state.record_tracks[0] = saved_record_track;
    saved_record_slot = kNothingSaved;
}

// While recording, end_editor_playback restores nothing and the result is that of record_control;
// otherwise the result is the record flags with kRecordIntoEditor cleared.
int16_t stop_editor_playback()
{
    cancel_count_in();
    end_editor_playback();
    if (ep_recording()) return record_control(kControlRecord);
    TransportBlock& b = live_transport_block();
    b.recordFlags = int16_t(b.recordFlags & ~kRecordIntoEditor);
    return b.recordFlags;
}

// The mask names the slots that stay audible: 0x5 leaves slots 0 and 2 alone and mutes the other
// thirty.
int16_t solo_edit_slots(uint32_t mask)
{
    editor_solo.store(1);
    for (int16_t slot = 0; slot < 32; ++slot)
        if ((mask & (1u << slot)) == 0) mute_slot_player(slot);
    if (time_record_now().running != 0)
        flush_all_players();
    else
        stop_all_players();
    return editor_playback_link.solo_audio_edit_slots(mask);
}

int16_t end_edit_solo()
{
    // Without a solo in force nothing is unmuted and 0 is returned, so a repeated call does no
    // harm.
    if (editor_solo.load() == 0) return 0;
    for (int16_t slot = 0; slot < 32; ++slot)
        if (edit_slot_table.in_use[slot] != 0) unmute_slot_player(slot);
    editor_playback_link.end_audio_edit_solo();
    editor_solo.store(0);
    if (ep_recording()) editor_playback_link.restart_players_at_position(song_position.load());
    return 1;
}

// A note-on with velocity 0 counts as a release: 0x93, 60, 0 gives 0 here and reaches the release
// branch of step_input.
int16_t is_step_note_on(const uint8_t* message, int16_t)
{
    return (message[0] & 0xF0) == 0x90 && message[2] != 0 ? 1 : 0;
}

// Handles the message already in the record, then pops further ones into the same bytes until the
// input rests. Notes from one call share stepPosition and so form a chord. Returns 1 if at least
// one was entered.
int16_t step_input(StepInputRecord* r)
{
    // Notes entered in this call and still waiting for their release, indexed by the stored note
    // number.
    EventNode* pending[128] = {};
    bool entered = false;
    bool first_note = true;
    const bool drums = r->part != nullptr && r->part->track_class == kTrackClassDrum;
    EditorPlaybackLink& l = editor_playback_link;
    for (int round = 0;; ++round) {
        // Bounds the wait: an input that stays active would otherwise keep the loop running for
        // good.
        if (round >= kStepInputRounds) {
            clear_input_keys();
            break;
        }
        uint8_t* m = r->message;
        // An empty message alone does not end the step, since a held key can still send its
        // release; the loop polls on until no input is active.
        if (m[0] == 0 && any_input_active() == 0) break;
        const uint8_t status = m[0];
        if (is_step_note_on(m, r->channel) != 0) {
            EventNode* list = get_edit_list(r->editSlot);
            // Undo and the shift happen once per call. Repeating the shift for the second note of
            // a chord would push the first one away from the step.
            if (first_note) {
                l.begin_edit_undo(-1);
                if (r->insertOn != 0 && r->insertLength != 0 && list != nullptr) {
                    EventNode* from = find_event_at(list, r->stepPosition);
                    if (from->next != nullptr) l.shift_events(from, r->insertLength);
                }
                first_note = false;
            }
            EventNode* node = list != nullptr ? new_event_node() : nullptr;
            if (node != nullptr) {
                node->status = status;
                node->data1 = m[1] & 0x7F;
                node->position = r->stepPosition;
                node->length = static_cast<uint16_t>(r->stepLength);
                node->data2 = m[2] & 0x7F;
                // A provisional value, replaced when the release arrives; it stays if the loop
                // ends first.
                node->data3 = kStepReleaseVelocity;
                node->flags = kStepNoteFlags;
                node->part = r->part;
                // On a drum track the map decides the channel, whatever channel the key came in
                // on: an entry with channel 9 gives status 0x99. Its length index also replaces
                // the step length.
                if (drums) {
                    const uint8_t instrument = drum_instrument(m[1], r->drumOverride);
                    node->data1 = instrument & 0x7F;
                    const DrumMapEntry* e = l.drum_map_entry(instrument);
                    const uint8_t channel = e != nullptr ? e->channel : 0;
                    node->status = static_cast<uint8_t>(0x90 | (channel & 0x0F));
                    if (e != nullptr) node->length = static_cast<uint16_t>(get_snap_ticks(e->lengthIndex));
                }
                l.insert_event_undoable(find_event_at(list, r->stepPosition), node);
                pending[node->data1 & 0x7F] = node;
                entered = true;
            }
        } else if ((status & 0xF0) == 0x80 || (status & 0xF0) == 0x90) {
            uint8_t key = m[1] & 0x7F;
            if (drums) key = drum_instrument(key, r->drumOverride) & 0x3F;
            // The note is already linked into the list, so its release velocity is written in
            // place. A release with no pending note is ignored.
            if (EventNode* note = pending[key]) {
                note->data3 = m[2] & 0x7F;
                pending[key] = nullptr;
            }
        }
        load_message(m, pop_midi_input());
    }
    if (entered && r->editSlot >= 0 && r->editSlot < 32) recorded_slot_mask.fetch_or(1u << r->editSlot);
    return entered ? 1 : 0;
}

// Plays the record, then returns the one to audition next. Direction 0 counts as forward; a null
// record or the end of the part plays nothing and returns null.
PackedEvent* audition_packed_step(PackedEvent* record, TrackRecord* track, int16_t direction)
{
    if (record == nullptr || packed_position(*record) == kEndOfPart) return nullptr;
    play_single_packed_event(record, track);
    if (direction >= 0) return next_packed_event(record);
    // Going back, continuation records are passed over so that the result is the start of an
    // event, or null when none precedes.
    PackedEvent* r = packed_prev(record);
    while (r != nullptr && is_continuation(*r)) r = packed_prev(r);
    return r;
}
