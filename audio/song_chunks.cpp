/*
 * Saves and restores the bus set as a song chunk, turning its record between host and file byte
 * order in place. The song-file code reaches it through the handler's three callbacks: one reports
 * the size, one lets the host busses write their record and then turns it for the file, one turns
 * a tagged block back and hands it over. The counts in the head say how many records follow, so
 * they must be read while they are in host order.
 */
#include "audio/song_chunks.h"

#include <bit>
#include <cstring>

#include "audio/byte_fields.h"
#include "audio/host_busses.h"

namespace {

namespace R = BusSetupRecord;

// Reverses the bytes of one field: a 32-bit 11 22 33 44 becomes 44 33 22 11. Working byte by byte,
// it needs no alignment of the offset.
template <typename T>
void swap_at(uint8_t* bytes, int32_t at)
{
    uint8_t* p = bytes + at;
    for (size_t i = 0; i < sizeof(T) / 2; ++i) {
        const uint8_t t = p[i];
        p[i] = p[sizeof(T) - 1 - i];
        p[sizeof(T) - 1 - i] = t;
    }
}
// Fields stored big-endian and little-endian, turned where the machine differs.
template <typename T>
void big(uint8_t* bytes, int32_t at)
{
    if constexpr (std::endian::native == std::endian::little) swap_at<T>(bytes, at);
}
template <typename T>
void little(uint8_t* bytes, int32_t at)
{
    if constexpr (std::endian::native == std::endian::big) swap_at<T>(bytes, at);
}

// The count at an offset as the record holds it now (host order); negative counts are none.
int32_t count_at(const uint8_t* record, int32_t at)
{
    const int32_t n = get_field<int32_t>(record, at);
    return n > 0 ? n : 0;
}

struct Counts {
    int32_t inputs, outputs, channels, groups;
};

Counts counts_of(const uint8_t* record)
{
    return {count_at(record, R::kInputs), count_at(record, R::kOutputs), count_at(record, R::kChannels),
            count_at(record, R::kSubMixers)};
}

void turn_head(uint8_t* record)
{
    for (int32_t at = 0; at <= R::kSendEffects; at += 4) big<int32_t>(record, at);
    for (int32_t i = 0; i < 16; ++i) big<int16_t>(record, R::kSendEffectBusses + 2 * i);
    little<int32_t>(record, R::kSubMixers);
}

// Turns the records after the head, stopping at the first one that does not fit.
void turn_records(uint8_t* record, int32_t size, const Counts& n)
{
    // Kept in 64 bits so that offset plus record length cannot wrap before it is compared with the
    // size.
    int64_t at = R::kHeadBytes;
    auto fits = [&](int32_t bytes) { return at + bytes <= size; };
    for (int32_t p = 0; p < n.inputs + n.outputs; ++p, at += R::kPortBytes) {
        if (!fits(R::kPortBytes)) return;
        for (int32_t f = 0; f < 4; ++f) big<int16_t>(record, static_cast<int32_t>(at) + 2 * f);
    }
    for (int32_t c = 0; c < n.channels; ++c, at += R::kRouteBytes) {
        if (!fits(R::kRouteBytes)) return;
        for (int32_t f = 0; f < 8; ++f) big<int16_t>(record, static_cast<int32_t>(at) + 2 * f);
    }
    for (int32_t g = 0; g < n.groups; ++g, at += R::kRouteBytes) {
        if (!fits(R::kRouteBytes)) return;
        for (int32_t f = 0; f < 8; ++f) little<int16_t>(record, static_cast<int32_t>(at) + 2 * f);
    }
}

} // namespace

void bus_setup_to_file(uint8_t* record, int32_t size)
{
    if (record == nullptr || size < R::kHeadBytes) return;
    // Taken before turn_head puts the counts in file order, where on a little-endian machine 2
    // inputs would read as 0x02000000.
    const Counts n = counts_of(record);
    turn_records(record, size, n);
    turn_head(record);
}

void bus_setup_to_host(uint8_t* record, int32_t size)
{
    if (record == nullptr || size < R::kHeadBytes) return;
    turn_head(record);
    turn_records(record, size, counts_of(record));
}

int bus_chunk_size(int16_t* mode, int16_t* count, int32_t* size)
{
    *mode = 1;
    *count = 1;
    *size = host_busses != nullptr ? host_busses->busSetupSize() : 0;
    return 0;
}

int bus_chunk_write(int16_t index, uint8_t* block, int32_t size)
{
    if (index != 0 || host_busses == nullptr || block == nullptr) return 0;
    const int32_t need = host_busses->busSetupSize();
    // Too small a block stays untouched, and the result is 0 here as on success.
    if (size < need) return 0;
    host_busses->writeBusSetup(block);
    bus_setup_to_file(block, need);
    return 0;
}

int bus_chunk_read(int16_t version, int16_t index, uint8_t* block, int32_t size)
{
    if (version <= 0 || index != 0 || size <= 215 || block == nullptr || host_busses == nullptr) return 0;
    // The tag is compared before the turn, since turn_head starts at offset 0 and reverses these
    // four bytes on a little-endian machine.
    if (std::memcmp(block, "vBus", 4) == 0) bus_setup_to_host(block, size);
    host_busses->restoreBusSetup(block, size);
    return 0;
}

ChunkHandler bus_chunk_handler{chunk_tag("Buss"), 512, bus_chunk_size, bus_chunk_write, bus_chunk_read};

void register_bus_chunk() { register_chunk_handler(&bus_chunk_handler); }
