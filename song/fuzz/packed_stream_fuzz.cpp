// Feeds packed part data as a song file brings it: the first byte sets the part (time-locked,
// audio, start), the rest fills blocks with 6-byte records, the stream ending where the bytes
// end (an end record only when the bytes hold one). The data is unpacked into an edit slot,
// packed again and scanned; every walk must stay inside the data and end.

#include <cstdint>
#include <cstring>
#include "platform/base/fuzz/host_memory_figures.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/model/record_pool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 6 * 32 * 64) return 0;
    out_of_memory = 0;
    init_block_manager();
    init_record_pools();
    slot_record_state = SlotRecordState{};

    TrackRecord track{};
    TrackRecord part{};
    track.part_next = &part;
    part.part_back = &track;
    part.start = (data[0] & 0x0F) * 100;
    part.length = 480;
    part.edit_slot = kNoEditSlot;
    if (data[0] & 0x80) part.flags88 |= kRecordTimeLocked;
    if (data[0] & 0x40) part.track_class = kTrackClassAudio;

    PackedEvent* first = new_packed_stream(kPurposePartData);
    PackedEvent* at = first;
    for (size_t i = 1; i + 6 <= size && at != nullptr; i += 6) {
        PackedEvent e;
        std::memcpy(&e, data + i, 6);
        // Link marks are the block's own; a reader of stored data never lets them in.
        if (e.data1 >= kBackLinkMark) e.data1 = kSafeContinuation;
        at = put_packed(at, e);
    }
    part.data = first;

    int16_t slot = 0;
    if (unpack_parts_to_slot(&part, part.start, part.start + 0xFF0000, part.start, &slot, false) == 1) {
        PackedEvent* packed = new_packed_stream(kPurposePartData);
        if (packed != nullptr) pack_event_list(get_edit_list(slot), packed, &part, -part.start, 0x7FFFFFF0);
        free_slot_long_data(slot);
        free_edit_slot(slot);
    }
    PackedEvent* copy = new_packed_stream(kPurposePartData);
    if (copy != nullptr) merge_event_streams(first, first, copy, 0xFFFFFF, 7);
    find_controller_event(first, 0xB0, 7, 0xFFFFFF);
    for (PackedEvent* r = first; r != nullptr; r = next_packed_event(r))
        if (is_long_data_kind(r->status)) sysex_length(packed_next(r));
    scan_part_end(&part, true);
    free_song_memory();
    return 0;
}
