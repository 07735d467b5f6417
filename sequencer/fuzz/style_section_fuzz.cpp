// Outside data through the song's style section reader: the bytes a song file brings after
// its arrangements, of any content, into empty song memory. A section that was read is
// written, read and written again: the two writes must match. A refused one leaves the
// style slots empty.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/base/fuzz/host_memory_figures.h"
#include "sequencer/style/style_song_section.h"
#include "sequencer/style/style_state.h"
#include "song/files/file_stream.h"
#include "song/model/arrangements.h"
#include "song/model/event_block.h"
#include "song/model/record_pool.h"

namespace {

void free_styles()
{
    for (int16_t slot = 17; slot <= 31; ++slot)
        if (arrangement_table.heads[slot] != nullptr) delete_arrangement(slot);
    std::memset(style_file_paths, 0, sizeof style_file_paths);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16) return 0;
    out_of_memory = 0;
    init_block_manager();
    reset_style_state();
    song_disk_free = 0x7FFFFFFF;   // the arrangement writer checks the space a file would need
    const std::vector<uint8_t> bytes(data, data + size);
    const int16_t read = read_song_style_section(bytes);
    if (read == 0)
        for (int16_t slot = 17; slot <= 31; ++slot)
            if (arrangement_table.heads[slot] != nullptr || style_file_paths[slot][0] != '\0') std::abort();
    if (read == 1 && out_of_memory == 0) {
        const std::vector<uint8_t> once = write_song_style_section();
        free_styles();
        reset_style_state();
        if (read_song_style_section(once) != 1) std::abort();
        if (write_song_style_section() != once) std::abort();
    }
    free_styles();
    free_song_memory();
    out_of_memory = 0;
    return 0;
}
