// Feeds bytes as the block images of a tempo map (up to four blocks, as the song file hands
// them over), repairs the map as a reader must, and runs every conversion over it: walks,
// the segment cache both ways, bar counting and the position texts. Errors are fine; crashes
// and hangs are not.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include "platform/base/fuzz/host_memory_figures.h"
#include "song/time/bar_position.h"
#include "song/model/event_block.h"
#include "song/model/records.h"
#include "song/time/tempo_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    init_block_manager();
    reset_song_time();
    current_arrangement = 0;
    if (create_tempo_map(0) == 1) {
        EventBlock* block = block_of_payload(arrangement_table.tempo_maps[0]);
        for (size_t at = 0; at < size && block != &dummy_block; at += kPayloadBytes) {
            std::memcpy(block->payload, data + at, std::min<size_t>(kPayloadBytes, size - at));
            if (at + kPayloadBytes < size && at < 3 * kPayloadBytes)
                block = next_event_block(block);
            else
                break;
        }
        auto* map = reinterpret_cast<TempoMapRecord*>(arrangement_table.tempo_maps[0]);
        repair_tempo_map(map);
        TempoSegmentCache cache;
        ScaleConverters mapping{};
        install_segment_cache(&cache, &mapping, nullptr, size > 0 ? int16_t(data[0] % 3) : 0, 2);
        const TempoMapRecord* first = first_signature_record(map);
        char text[kPositionTextBytes];
        char brief[kShortTextBytes];
        for (size_t at = 0; at + 4 <= size && at < 64; at += 4) {
            int32_t value;
            std::memcpy(&value, data + at, sizeof value);
            cached_ticks_to_time(&mapping, value);
            cached_time_to_ticks(&mapping, value);
            bar_number_at(first, value);
            position_to_bar(0, value, nullptr, nullptr, nullptr);
            position_text(int16_t(at / 4 % kPositionFormats), value & 0x7FFFFFFF, text, brief, true);
            position_from_text(int16_t(at / 4 % kPositionFormats), text);
        }
        release_segment_cache(&cache);
        arrangement_table.tempo_maps[0] = nullptr;
    }
    current_arrangement = -1;
    free_block_manager();
    return 0;
}
