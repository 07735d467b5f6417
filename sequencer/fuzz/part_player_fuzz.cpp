// Feeds packed part data as a song file brings it to a part player: the first byte sets the
// part (time-locked, class, start), the second the locate position, the rest fills blocks with
// 6-byte records, the stream ending where the bytes end (an end record only when the bytes hold
// one). The player is made at the locate and reads and advances through the whole source; the
// long data of every system-exclusive event is sent through the block supplier, and the
// parameter-message encoder runs over the first 16 bytes as a template. Every walk must stay
// inside the data and end.

#include <cstdint>
#include <cstring>

#include "platform/base/fuzz/host_memory_figures.h"
#include "sequencer/engine_startup.h"
#include "sequencer/midi_output.h"
#include "sequencer/player_kinds.h"
#include "sequencer/players.h"
#include "song/model/event_block.h"
#include "song/model/part_packing.h"
#include "song/model/record_pool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 6 * 32 * 64) return 0;
    out_of_memory = 0;
    if (init_song_engine_memory() != 1) return 0;
    reset_player_lists();

    TrackRecord track{};
    TrackRecord part{};
    track.part_next = &part;
    part.part_back = &track;
    part.start = (data[0] & 0x0F) * 100;
    part.length = 0x10000;
    part.edit_slot = kNoEditSlot;
    if (data[0] & 0x80) part.flags88 |= kRecordTimeLocked;
    const uint8_t kinds[4] = {kKindMidiPart, kKindMixerPart, kKindDrumPart, kKindGroupMember};
    const uint8_t kind = kinds[(data[0] >> 4) & 3];

    PackedEvent* first = new_packed_stream(kPurposePartData);
    PackedEvent* at = first;
    for (size_t i = 2; i + 6 <= size && at != nullptr; i += 6) {
        PackedEvent e;
        std::memcpy(&e, data + i, 6);
        // Link marks are the block's own; a reader of stored data never lets them in.
        if (e.data1 >= kBackLinkMark) e.data1 = kSafeContinuation;
        at = put_packed(at, e);
    }
    part.data = first;

    TrackPlayer parent{};
    parent.listHead = current_main_head();
    parent.endPos = 0x7FFFFFFF;
    PlayEvent spawn{};
    spawn.kind = kind;
    spawn.object = &part;
    spawn.position = part.start;
    spawn.length = part.length;
    spawn.end = part.start + part.length;
    spawn.refPos = part.start + data[1] * 97;
    if (TrackPlayer* p = create_player(&parent, &spawn)) {
        void* r = p->dataStart;
        for (int steps = 0; r != nullptr && steps < 0x10000; ++steps) {
            PlayEvent ev{};
            if (read_packed_event(p, r, &ev) == nullptr) break;
            if (ev.status == 0xF0 && ev.object != nullptr) {
                SendNode node{};
                node.data = static_cast<const uint8_t*>(ev.object);
                node.count = kBlockByteLimit;
                for (int n = 0; n < 0x10000 && next_linked_sysex_byte(&node) >= 0; ++n) {
                }
            }
            void* next = p->ops->advance(r);
            if (next == r) break;
            r = next;
        }
    }

    uint8_t message[kTemplateBytes];
    std::memset(message, 0xFF, sizeof message);
    std::memcpy(message, data, size < sizeof message ? size : sizeof message);
    MixerColumn column{};
    column.encoding = data[0];
    fix_sysex_checksum(column, message, static_cast<int16_t>(data[1] & 0x1F), data[size - 1]);

    free_song_engine_memory();
    return 0;
}
