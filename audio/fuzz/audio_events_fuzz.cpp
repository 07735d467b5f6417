// Feeds the audio events of an audio part as a song file brings them: the first byte sets the
// part (time-locked, start, split position), the rest fills blocks with 6-byte records, the
// stream ending where the bytes end (an end record only when the bytes hold one). Segments
// are registered under ids 0 to 3, so ids, continuations and lengths come out damaged in every
// way. The part's events go into the audio event list, are measured, the orphans are dropped
// and the part is split: every walk must stay inside the data and end, and the list must stay
// sorted and linked.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/base/fuzz/host_memory_figures.h"
#include "audio/tracks/audio_events.h"
#include "audio/pool/audio_pool.h"
#include "audio/pool/audio_records.h"
#include "audio/pool/segment_ids.h"
#include "song/model/edit_slots.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/model/record_pool.h"
#include "song/model/records.h"

namespace {

void check_list()
{
    EventNode* head = get_edit_list(kRecordList);
    EventNode* tail = get_list_tail(kRecordList);
    int32_t last = static_cast<int32_t>(0x80000000u);
    for (EventNode* n = head->next; n != tail; n = n->next) {
        if (n == nullptr || n->prev->next != n || n->position < last) std::abort();
        last = n->position;
    }
    if (tail->prev->next != tail) std::abort();
}

PackedEvent* stream_of(const uint8_t* data, size_t size)
{
    PackedEvent* first = new_packed_stream(kPurposePartData);
    PackedEvent* at = first;
    for (size_t i = 0; i + 6 <= size && at != nullptr; i += 6) {
        PackedEvent e;
        std::memcpy(&e, data + i, 6);
        // Link marks are the block's own; a reader of stored data never lets them in.
        if (e.data1 >= kBackLinkMark) e.data1 = kSafeContinuation;
        at = put_packed(at, e);
    }
    return first;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 6 * 32 * 64) return 0;
    out_of_memory = 0;
    init_block_manager();
    AudioSegment* s = create_audio_file_with_segment(6, 200000, nullptr, 0, data[0] & 1);
    for (int i = 0; i < 3 && s != nullptr; ++i) add_audio_segment(s->file);

    TrackRecord track{};
    TrackRecord left{};
    TrackRecord right{};
    track.part_next = &left;
    left.part_back = &track;
    left.part_next = &right;
    right.part_back = &left;
    left.track_class = right.track_class = kTrackClassAudio;
    left.start = (data[0] >> 4) * 100;
    left.length = 0x10000;
    left.edit_slot = right.edit_slot = kNoEditSlot;
    left.arrangement = right.arrangement = 0xFF;
    if (data[0] & 0x80) left.flags88 = right.flags88 = kRecordTimeLocked;
    left.data = stream_of(data + 1, size - 1);
    const int32_t split = left.start + ((data[0] >> 1) & 7) * 200 + 1;
    right.start = split;
    right.length = 1000;
    right.data = stream_of(data + 1, (size - 1) / 2);

    add_part_audio_events(&left);
    check_list();
    for (PackedEvent* r = find_packed_event_by_status(left.data, kAudioStatus); r != nullptr;
         r = find_packed_event_by_status(packed_next(r), kAudioStatus))
        if (audio_event_end(&left, r) < 0) std::abort();
    remove_orphan_audio_events(&left);
    left.undo_flags = kUndoLeftOfSplit;
    right.undo_flags = kUndoAdded;
    split_audio_part(&left, split);
    check_list();
    remove_part_audio_events(&left);
    remove_part_audio_events(&right);

    free_packed_data(block_of_payload(left.data));
    free_packed_data(block_of_payload(right.data));
    flush_audio_list_nodes();
    while (get_audio_file_list() != nullptr) delete_audio_file_and_segments(get_audio_file_list());
    reset_segment_ids();
    free_audio_record_stores();
    free_song_memory();
    return 0;
}
