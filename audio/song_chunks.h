#pragma once
// The audio side's chunks of the song file. The bus chunk ('Buss') carries the bus set as
// its stored record ('vBus') in file byte order: every 16- and 32-bit field big-endian except
// the sub-mixer count at offset 88 and the sub-mixer channel records, which are little-endian.
// Main thread.

#include <cstdint>

#include "song/files/song_chunks.h"

// The song-chunk handler of the bus set.
extern ChunkHandler bus_chunk_handler;
// Puts the bus chunk into the song-chunk table (once).
void register_bus_chunk();

int bus_chunk_size(int16_t* mode, int16_t* count, int32_t* size);
// Record 0 into a block of at least the bus set's record size; 0.
int bus_chunk_write(int16_t index, uint8_t* block, int32_t size);
// Restores the bus set from record 0 (version > 0, more than 215 bytes): a block without the
// tag makes the set fall back to its defaults. 0.
int bus_chunk_read(int16_t version, int16_t index, uint8_t* block, int32_t size);

// Turns a bus setup record of `size` bytes between host and file byte order in place. Only
// the records that lie wholly within the block are turned.
void bus_setup_to_file(uint8_t* record, int32_t size);
void bus_setup_to_host(uint8_t* record, int32_t size);
