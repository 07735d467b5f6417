/*
 * Looks after the master records of the song arrangements, one time-locked and one not, and the
 * session that edits both in a single edit slot. Opening unpacks the pair into the slot; the
 * session ends either by packing the slot back into both records or by discarding it and putting a
 * pending tempo map into use. The session's slot number, the pending map and the spare entry of
 * the tempo map table are shared by these paths and have to be reset together. A chunk handler
 * also carries the click messages and the editor's state block in the song.
 */
#include "song/model/master_track.h"

#include <algorithm>
#include <cstring>
#include "song/model/arrangement_link.h"
#include "song/model/arrangements.h"
#include "song/time/bar_position.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/files/song_file.h"
#include "song/model/parts.h"
#include "song/time/time_lock.h"

TempoTrackEdit* tempo_track_edit = nullptr;
uint8_t* tempo_edit_pending_map = nullptr;
TempoTrackLink tempo_track_link{};

namespace {

constexpr uint16_t kArrangementChanged = 0x1;

TempoTrackEdit the_edit{kNoTempoSlot, kTempoEditIdle};
ClickMessage click_messages[2] = {{0x99, 46, 127, 0}, {0x99, 45, 127, 0}};
uint8_t own_state_block[kTempoEditorStateBytes] = {};

// Chunk writing and reading both get the block here, so they agree on the linked block or, without
// one, the local fallback.
uint8_t* tempo_state_block() { return tempo_track_link.state_block != nullptr ? tempo_track_link.state_block : own_state_block; }

bool is_song_arrangement(int16_t arrangement) { return arrangement >= 0 && arrangement < kSongArrangements; }

bool tempo_edit_recording() { return (slot_record_state.record_state & kRecordStateRecording) != 0; }

bool is_master_record(const TrackRecord* r) { return r->track_class == kTrackClassMaster; }

// The two master records differ only by the time-locked bit, so a search has to name the value it
// wants. The first match in the list wins.
TrackRecord* find_master_in(int16_t arrangement, bool locked)
{
    for (TrackRecord* r = arrangement_table.extra_records[arrangement]; r != nullptr; r = r->next)
        if (is_master_record(r) && ((r->flags88 & kRecordTimeLocked) != 0) == locked) return r;
    return nullptr;
}

// In a master record the extensions field holds the event block of a saved copy, hence the cast
// and the release as packed data.
void free_saved_copy(TrackRecord* r)
{
    if (r->extensions == nullptr) return;
    free_packed_data(reinterpret_cast<EventBlock*>(r->extensions));
    r->extensions = nullptr;
}

// The spare map goes; a pending map that is neither the spare nor a map in use goes too.
void drop_editor_maps()
{
    // A reference, so that clearing it below empties the table entry itself.
    uint8_t*& spare = arrangement_table.tempo_maps[kSpareTempoMap];
    if (tempo_edit_pending_map != nullptr && tempo_edit_pending_map != spare) {
        // An arrangement may already have taken over the pending map; freeing it then would leave
        // that table entry pointing at released blocks.
        bool in_use = false;
        for (int a = 0; a < kArrangements; ++a)
            if (a != kSpareTempoMap && arrangement_table.tempo_maps[a] == tempo_edit_pending_map) in_use = true;
        if (!in_use) free_block_chain(block_of_payload(tempo_edit_pending_map));
    }
    if (spare != nullptr) {
        free_tempo_map(kSpareTempoMap);
        spare = nullptr;
    }
    tempo_edit_pending_map = nullptr;
}

void reset_edit_object()
{
    if (tempo_track_edit == nullptr) return;
    tempo_track_edit->slot = kNoTempoSlot;
    tempo_track_edit->state = kTempoEditIdle;
}

// The slot's events of the record packed into a new stream; the old data goes only when the
// new stream could be made, so running out of blocks keeps what the record had.
void store_master_record(TrackRecord* r, EventNode* head)
{
    PackedEvent* data = new_packed_stream(kPurposePartData);
    if (data != nullptr) {
        pack_event_list(head, data, r, -r->start, r->length);
        if (out_of_memory != 0) {
            free_packed_data(block_of_payload(data));
            data = nullptr;
        }
    }
    // Cleared even if packing failed, since the caller frees the slot in either case.
    r->flags &= static_cast<uint8_t>(~kRecordInEditSlot);
    if (data == nullptr) return;
    if (r->data != nullptr) free_packed_data(block_of_payload(r->data));
    r->data = data;
    scan_part_end(r, false);
}

// Ignores numbers outside the table and slots not in use, so callers may pass -1. The long data
// goes first, while the slot still leads to it.
void free_tempo_slot(int16_t slot)
{
    if (slot < 0 || slot >= kEditSlots || edit_slot_table.in_use[slot] == 0) return;
    free_slot_long_data(slot);
    free_edit_slot(slot);
}

}  // namespace

void reset_tempo_track_link() { tempo_track_link = TempoTrackLink{}; }

int16_t make_master_record(int16_t arrangement, uint8_t track_class, bool locked)
{
    if (!is_song_arrangement(arrangement)) return 0;
    TrackRecord* r = alloc_track();
    if (r == nullptr) return 0;
    r->next = r->prev = r->part_back = r->part_next = nullptr;
    r->extensions = nullptr;
    r->track_class = track_class;
    r->start = 0;
    r->length = kMasterRecordLength;
    r->arrangement = static_cast<uint8_t>(arrangement);
    r->state = 0;
    r->time_span = 0;
    r->flags88 = locked ? kRecordTimeLocked : 0;
    // The data is made before the record is linked, so a failure only has to free a record that no
    // list knows.
    if (new_part_data(*r) == 0) {
        free_track_record(r);
        return 0;
    }
    TrackRecord*& first = arrangement_table.extra_records[arrangement];
    // New records go to the front of the list, where find_master_in meets them before older ones.
    r->next = first;
    if (first != nullptr) first->prev = r;
    first = r;
    return 1;
}

// Kind 0 asks for the unlocked record and any other value for the time-locked one, in the current
// arrangement. It may create records as a side effect, and returns null outside the song
// arrangements or when the record could not be made.
TrackRecord* find_master_record(int16_t kind)
{
    const int16_t arrangement = current_arrangement;
    if (!is_song_arrangement(arrangement)) return nullptr;
    const bool locked = kind != 0;
    if (TrackRecord* r = find_master_in(arrangement, locked)) return r;
    // Only the missing ones are made, so that a new empty record cannot hide one with data.
    if (find_master_in(arrangement, false) == nullptr) make_master_record(arrangement, kTrackClassMaster, false);
    if (find_master_in(arrangement, true) == nullptr) make_master_record(arrangement, kTrackClassMaster, true);
    return find_master_in(arrangement, locked);
}

void free_extra_records(int16_t arrangement)
{
    if (!is_song_arrangement(arrangement)) return;
    for (TrackRecord* r = arrangement_table.extra_records[arrangement]; r != nullptr;) {
        // Read before the record is freed, as its link cannot be relied on afterwards.
        TrackRecord* next = r->next;
        if (r->data != nullptr) free_packed_data(block_of_payload(r->data));
        r->data = nullptr;
        free_track_record(r);
        r = next;
    }
    arrangement_table.extra_records[arrangement] = nullptr;
}

void free_master_saved_data(int16_t arrangement)
{
    if (!is_song_arrangement(arrangement)) return;
    for (TrackRecord* r = arrangement_table.extra_records[arrangement]; r != nullptr; r = r->next)
        if (is_master_record(r)) free_saved_copy(r);
}

void free_master_track_records(int16_t arrangement)
{
    // Saved copies go first, because they can be reached only through the records that the next
    // call frees.
    free_master_saved_data(arrangement);
    free_extra_records(arrangement);
}

// Exchanges each master record's data with its saved copy, so a second call swaps them back.
// Records without a saved copy are left alone.
int16_t swap_master_saved_data()
{
    if (!is_song_arrangement(current_arrangement)) return 1;
    for (TrackRecord* r = arrangement_table.extra_records[current_arrangement]; r != nullptr; r = r->next) {
        if (!is_master_record(r) || r->extensions == nullptr) continue;
        auto* saved = reinterpret_cast<EventBlock*>(r->extensions);
        // The two fields differ in form: extensions keeps the block, data points at the payload
        // inside it. With no data to save, extensions becomes null and a later swap skips the
        // record.
        r->extensions = r->data != nullptr ? reinterpret_cast<TrackExtension*>(block_of_payload(r->data)) : nullptr;
        r->data = reinterpret_cast<PackedEvent*>(saved->payload);
        scan_part_end(r, false);
    }
    return 1;
}

int16_t open_tempo_track_edit(TrackRecord** record0, TrackRecord** record1)
{
    // An earlier session is stored first, so its edits are in the records before they are unpacked
    // again.
    close_tempo_track_edit(tempo_track_edit);
    TrackRecord* r0 = find_master_record(0);
    TrackRecord* r1 = find_master_record(1);
    if (record0 != nullptr) *record0 = r0;
    if (record1 != nullptr) *record1 = r1;
    int16_t slot = -1;
    if (r0 != nullptr) slot = load_part_for_edit(r0);
    if (r1 != nullptr) {
        // The high bit accompanies a slot that already holds the first record, so slot 2 is passed
        // as 0x8002. Without such a slot 0 is passed, and the slot number is read back from the
        // same variable.
        int16_t into = slot >= 0 ? static_cast<int16_t>(slot | 0x8000) : int16_t{0};
        const int16_t result = unpack_parts_to_slot(r1, 0, r1->length, 0, &into, false);
        r1->flags88 |= kRecordTimeLocked;
        if (out_of_memory != 0) {
            arrangement_link.show_warning(get_message_text(kTextPoolExhausted));
            // Reset once reported. store_master_record tests this flag after packing, and a stale
            // value could make it throw away a good stream.
            out_of_memory = 0;
        }
        // Undoes the first record's load as well, so a failed open leaves neither its edit flag
        // nor its slot behind.
        if (result == 0) {
            if (slot >= 0) {
                if (r0 != nullptr) r0->flags &= static_cast<uint8_t>(~kRecordInEditSlot);
                free_tempo_slot(slot);
            }
            return -1;
        }
        slot = into;
        if (result == 1 && slot < kPlayerSlots) arrangement_link.position_slot_player(slot);
    }
    if (slot >= 0) tempo_track_link.keep_tempo_map_copy(slot);
    if (slot < 0) {
        // With neither record loaded, the editor still gets an empty slot; -1 is returned only if
        // that allocation fails too.
        slot = 1; // a slot without player
        if (alloc_edit_slot(&slot) == nullptr) slot = -1;
    }
    if (tempo_track_edit != nullptr) tempo_track_edit->slot = slot;
    return slot;
}

// Ends a session. A nonzero store packs the slot's events into both records; zero drops the edits
// and only clears the records' edit flags. A slot that is out of range or not in use gives no
// event list, so the records then keep their data.
int16_t store_tempo_track_edit(int16_t slot, int16_t store)
{
    tempo_track_link.tidy_slot(slot);
    if (store != 0) tempo_track_link.audio_slot_pass(slot);
    EventNode* head = slot >= 0 && slot < kEditSlots && edit_slot_table.in_use[slot] != 0 ? get_edit_list(slot) : nullptr;
    for (int16_t kind = 0; kind < 2; ++kind) {
        TrackRecord* r = find_master_record(kind);
        if (r == nullptr) continue;
        if (store != 0 && head != nullptr)
            store_master_record(r, head);
        else
            r->flags &= static_cast<uint8_t>(~kRecordInEditSlot);
    }
    // Only after both records are packed, because the event list lives in this slot.
    free_tempo_slot(slot);
    reset_edit_object();
    drop_editor_maps();
    if (store != 0) {
        if (!tempo_edit_recording()) tempo_track_link.rebuild_record_slots();
        arrangement_link.clear_arrangement_changed(current_arrangement, kArrangementChanged);
    }
    return 1;
}

// Ends a session without packing the slot: the records keep the data they have, and the pending
// tempo map, if there is one, becomes the arrangement's map.
int16_t apply_tempo_track_edit(int16_t slot)
{
    // A slot with a player is silenced and muted before its events are freed further down.
    if (slot >= 0 && slot < kPlayerSlots) {
        tempo_track_link.silence_current_track();
        release_idle_record_slots();
        arrangement_link.mute_slot_player(slot);
    }
    for (int16_t kind = 0; kind < 2; ++kind) {
        TrackRecord* r = find_master_record(kind);
        if (r == nullptr) continue;
        r->flags &= static_cast<uint8_t>(~kRecordInEditSlot);
        restart_part_playback(r);
    }
    if (tempo_edit_pending_map != nullptr && is_song_arrangement(current_arrangement)) {
        uint8_t* map = tempo_edit_pending_map;
        arrangement_link.set_tempo_mode(map, 0);
        uint8_t*& current = arrangement_table.tempo_maps[current_arrangement];
        // The old map is freed unless it is the pending one, which would otherwise be released
        // just before being installed.
        if (current != nullptr && current != map) free_tempo_map(current_arrangement);
        current = map;
        // The spare slot must not keep the map that is now in use.
        if (arrangement_table.tempo_maps[kSpareTempoMap] == map) arrangement_table.tempo_maps[kSpareTempoMap] = nullptr;
        tempo_edit_pending_map = nullptr;
        // Must follow the installation, so that the locked parts are retimed while the table holds
        // the new map.
        retime_locked_parts(current_arrangement);
    }
    free_tempo_slot(slot);
    reset_edit_object();
    if (!tempo_edit_recording()) tempo_track_link.rebuild_record_slots();
    arrangement_link.clear_arrangement_changed(current_arrangement, kArrangementChanged);
    tempo_track_link.send_window_command(kAllWindows, kWindowCommandRefresh, 0);
    return 1;
}

TempoTrackEdit* create_tempo_track_edit()
{
    the_edit = TempoTrackEdit{kNoTempoSlot, kTempoEditIdle};
    tempo_track_edit = &the_edit;
    register_chunk_handler(&tempo_track_chunk_handler);
    return tempo_track_edit;
}

// The edit object is static and is not freed. An open slot is not stored here, so
// close_tempo_track_edit has to run earlier if its edits are to be kept.
void destroy_tempo_track_edit()
{
    unregister_chunk_handler(&tempo_track_chunk_handler);
    tempo_track_edit = nullptr;
}

void close_tempo_track_edit(TempoTrackEdit* edit)
{
    // Storing resets the shared edit object to no slot, so closing it a second time does nothing.
    if (edit == nullptr || edit->slot == kNoTempoSlot) return;
    store_tempo_track_edit(edit->slot, 1);
}

void reset_tempo_track_edit(TempoTrackEdit* edit, int16_t state)
{
    if (edit == nullptr) return;
    // Passing 0 discards the edits of the open slot.
    if (edit->slot != kNoTempoSlot) store_tempo_track_edit(edit->slot, 0);
    // Set again because the store resets only the shared object, which need not be the one passed
    // in. The state comes last, as the store may just have made it idle.
    edit->slot = kNoTempoSlot;
    edit->state = state;
}

void refresh_tempo_track_windows(int16_t mode)
{
    if (mode == 2) {
        tempo_track_link.send_window_command(kTempoTrackWindowMask, kWindowCommandTempoChanged, 0);
        return;
    }
    const int32_t front = tempo_track_link.front_window_type();
    // The refresh is skipped when the front window is itself one of the tempo track windows, or
    // when the front type is -1.
    if (front != -1 && (front & kTempoTrackWindowMask) == 0)
        tempo_track_link.send_window_command(kTempoTrackWindowMask, kWindowCommandRefresh, kRefreshArgument);
}

int16_t read_tempo_track_file() { return tempo_track_link.settings_file(0, kTempoTrackFileKind, 0); }

int16_t write_tempo_track_file()
{
    // Counts the blocks of the current map's chain, which ends at null or the dummy block. Three
    // blocks announce three times kTempoFileBytesPerBlock, and no map announces 0.
    int32_t blocks = 0;
    if (is_song_arrangement(current_arrangement) && arrangement_table.tempo_maps[current_arrangement] != nullptr)
        for (EventBlock* b = block_of_payload(arrangement_table.tempo_maps[current_arrangement]);
             b != nullptr && b != &dummy_block; b = b->forward)
            ++blocks;
    return tempo_track_link.settings_file(1, kTempoTrackFileKind, blocks * kTempoFileBytesPerBlock);
}

int tempo_chunk_size(int16_t* mode, int16_t* count, int32_t* size)
{
    *mode = 1;
    *count = 1;
    *size = kTempoChunkRecordBytes;
    return 1;
}

int tempo_chunk_write(int16_t, uint8_t* buffer, int32_t size)
{
    if (size < kTempoChunkRecordBytes) return 0;
    std::memcpy(buffer, click_messages, sizeof click_messages);
    std::memcpy(buffer + sizeof click_messages, tempo_state_block(), kTempoEditorStateBytes);
    // Conversion works on the copy in the buffer, so the live state block keeps its own form.
    tempo_track_link.convert_state(buffer + sizeof click_messages, kTempoEditorStateBytes, true);
    return 1;
}

int tempo_chunk_read(int16_t, int16_t, uint8_t* buffer, int32_t size)
{
    // A short or long record (a damaged or newer file) gives what it has and no more.
    if (size < static_cast<int32_t>(sizeof click_messages)) return 0;
    std::memcpy(click_messages, buffer, sizeof click_messages);
    // Capped at the block's size, so extra bytes in a longer record are ignored.
    const int32_t rest = std::min<int32_t>(size - static_cast<int32_t>(sizeof click_messages), kTempoEditorStateBytes);
    uint8_t block[kTempoEditorStateBytes];
    // Starting from the live state lets the bytes a short record lacks keep their present values.
    std::memcpy(block, tempo_state_block(), sizeof block);
    std::memcpy(block, buffer + sizeof click_messages, rest);
    // Only the bytes from the file are converted; those kept from the live block are already in
    // the program's form.
    tempo_track_link.convert_state(block, rest, false);
    // These bytes are not taken over from the file and start at zero after each load.
    std::memset(block + kTempoStateClearedWord, 0, kTempoStateClearedBytes);
    std::memcpy(tempo_state_block(), block, sizeof block);
    return 1;
}

ChunkHandler tempo_track_chunk_handler{chunk_tag("X100"), 1, tempo_chunk_size, tempo_chunk_write, tempo_chunk_read};

// Any nonzero value selects the second message, so the index cannot leave the table.
ClickMessage* click_message(int16_t which) { return &click_messages[which == 0 ? 0 : 1]; }
