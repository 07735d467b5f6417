// The tempo-track chunk of a song as the song reader hands it over: whatever a record holds,
// the block written from it must read back to the same block.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include "editors/tempo/mastertrack_files.h"
#include "song/model/master_track.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    install_mastertrack_block();
    mastertrack_settings = mastertrack_default_settings();
    uint8_t record[256];
    const size_t n = size < sizeof record ? size : sizeof record;
    std::memcpy(record, data, n);
    if (tempo_chunk_read(1, 0, record, int32_t(n)) == 0)
        return 0;
    MastertrackSettings first;
    std::memcpy(&first, &mastertrack_settings, sizeof first);
    if (first.run_word != 0 || first.audio_event != 0)
        std::abort();
    uint8_t written[kTempoChunkRecordBytes];
    if (tempo_chunk_write(0, written, sizeof written) != 1 || tempo_chunk_read(1, 0, written, sizeof written) != 1)
        std::abort();
    if (std::memcmp(&first, &mastertrack_settings, sizeof first) != 0 || std::memcmp(written, record, n < 8 ? n : 8) != 0)
        std::abort();
    return 0;
}
