#pragma once
// Old pool data in a song file ("A100" chunks of versions 0 and 1): 16-byte little-endian
// headers ('ASET' settings records, per file a 'NOIS' entry with its outer and inner records
// and an 'AREC' record block, 'AEND' at the end) passed over without keeping any of it, so
// that the song's other chunks can still be read.

#include <cstdint>

struct SongChunkHeader;

// Reads past the old pool data at the song file stream's position, at most `limit` bytes
// (the chunk's body); the bytes passed over. A short read ends quietly.
int32_t skip_old_pool_chunk(int32_t limit);
// The song reader's owner of old pool chunks: the data passed over, then whatever the chunk's
// body holds beyond them, so that the stream stands at the next chunk. Always true.
bool read_old_pool_chunk(const SongChunkHeader& header, int16_t version);
