// Outside data through the thru rules: the stored input settings of a song (the first
// kInputSettingsBytes bytes; read, written and read again: the images must match), then a thru
// block image as KELDM32 shares it (3852 bytes, any content) over which context 0 runs, and
// messages of four bytes (status, data 1, data 2, in-port) that go through context 0 and the
// program's input callback with transformer rows taken from the block image.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/base/fuzz/host_memory_figures.h"
#include "sequencer/engine_startup.h"
#include "sequencer/midi_input.h"
#include "sequencer/players.h"
#include "sequencer/thru_block.h"
#include "sequencer/thru_output.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kInputSettingsBytes || size > kInputSettingsBytes + thru::kThruBlockSize + 4 * 4096) return 0;
    out_of_memory = 0;
    if (init_song_engine_memory() != 1) return 0;
    reset_player_lists();
    thru_input_client();
    init_block_input_state(thru_input_state());
    if (read_input_settings(data, kInputSettingsBytes)) {
        uint8_t once[kInputSettingsBytes], twice[kInputSettingsBytes];
        write_input_settings(once);
        if (!read_input_settings(once, sizeof once)) std::abort();
        write_input_settings(twice);
        if (std::memcmp(once, twice, sizeof once) != 0) std::abort();
    }
    data += kInputSettingsBytes;
    size -= kInputSettingsBytes;

    alignas(8) static uint8_t block[thru::kThruBlockSize];
    std::memset(block, 0, sizeof block);
    const size_t image = size < sizeof block ? size : sizeof block;
    std::memcpy(block, data, image);
    std::memcpy(transform_conditions, block + thru::kConditionRowsCopy, sizeof transform_conditions);
    std::memcpy(transform_operations, block + thru::kOperationRowsCopy, sizeof transform_operations);
    data += image;
    size -= image;
    for (; size >= 4; data += 4, size -= 4) {
        uint32_t m;
        std::memcpy(&m, data, 4);
        thru::ThruSend out[2];
        if (thru::run_thru_rules(block, 0, m, data[3], out, 2) > 1) std::abort();
        if ((m & 0x80) != 0) midi_input_callback(m, 100);
    }
    thru::default_transform_rows(transform_conditions, transform_operations);
    free_song_engine_memory();
    return 0;
}
