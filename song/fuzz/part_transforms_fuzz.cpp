// Feeds packed part data as a song file brings it to the passes that rewrite a part's stream
// in place or into a new one: locking and unlocking to real time, re-timing after a move,
// the positions worked out from time records, and freezing the play parameters. The first
// eight bytes set the part (locked, start, parameters); the rest fills blocks with 6-byte
// records, the stream ending where the bytes end. The same bytes are also read as a record
// of the tempo-track chunk. Every walk must stay inside the data and end.

#include <cstdint>
#include <cstring>
#include <vector>
#include "platform/base/fuzz/host_memory_figures.h"
#include "song/model/arrangement_link.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/event_block.h"
#include "song/model/freeze.h"
#include "song/model/master_track.h"
#include "song/model/part_packing.h"
#include "song/model/parts.h"
#include "song/model/record_pool.h"
#include "song/time/tempo_map.h"
#include "song/time/time_lock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8 || size > 6 * 32 * 64) return 0;
    out_of_memory = 0;
    init_block_manager();
    init_record_pools();
    slot_record_state = SlotRecordState{};
    reset_song_time();
    current_arrangement = -1;
    if (create_arrangement(0) != 1 || select_arrangement(0) != 1) {
        free_song_memory();
        return 0;
    }
    TrackRecord source = track_template;
    source.track_class = (data[0] & 0x40) ? kTrackClassAudio : kTrackClassMidi;
    new_track(&source, 0, 1);
    TrackRecord* track = get_track(0, 0);
    TrackRecord* part = track != nullptr ? alloc_track() : nullptr;
    if (part != nullptr) {
        *part = *track;
        part->next = part->prev = part->part_back = part->part_next = nullptr;
        part->extensions = nullptr;
        part->start = (data[1] << 8 | data[2]) * 16;
        part->length = 1536;
        part->transpose = static_cast<int8_t>(data[3]);
        part->velocity_shift = static_cast<int8_t>(data[4]);
        part->velocity_comp = data[5] & 0x0F;
        part->length_comp = data[5] >> 4;
        part->delay = static_cast<int8_t>(data[6]);
        part->channel = static_cast<int8_t>((data[7] & 0x1F) - 1);
        part->program = part->volume = part->pan = part->bank_lsb = part->bank_msb = static_cast<int8_t>(data[7] >> 1);
        PackedEvent* first = new_packed_stream(kPurposePartData);
        PackedEvent* at = first;
        for (size_t i = 8; i + 6 <= size && at != nullptr; i += 6) {
            PackedEvent e;
            std::memcpy(&e, data + i, 6);
            if (e.data1 >= kBackLinkMark) e.data1 = kSafeContinuation; // link marks are the block's own
            at = put_packed(at, e);
        }
        part->data = first;
        part->last_block = block_of_payload(first);
        if (first != nullptr && set_part_track(part, 0, 0, part->start)) {
            if (data[0] & 0x80) part->flags88 |= kRecordTimeLocked;
            update_locked_positions(part);
            retime_locked_part(part, kRetimeAfterMove);
            lock_part_time(part, is_time_locked(part) ? kUnlockPart : kLockPart);
            retime_locked_parts(0);
            lock_part_time(part, kUnlockPart);
            out_of_memory = 0;
            freeze_part_play_parameters(part);
        }
    }
    std::vector<uint8_t> record(data, data + size);
    tempo_chunk_read(1, 0, record.data(), static_cast<int32_t>(record.size()));
    delete_arrangement(0);
    current_arrangement = -1;
    free_song_memory();
    return 0;
}
