// Feeds arbitrary bytes to KELDM32's ring readers as a ring image: the first 12 bytes are the
// busy count, read and write indices, the rest the ring's data. The readers must stay inside
// the data whatever the indices and records claim.

#include <cstdint>
#include <cstring>
#include <vector>

#include "realtime/keldm32/formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 13) return 0;
    std::vector<uint8_t> image(sizeof(keldm::RingHeader) + size - 12);
    auto* ring = reinterpret_cast<keldm::RingHeader*>(image.data());
    std::memcpy(&ring->busy, data, 4);
    ring->size = static_cast<uint32_t>(size - 12);
    std::memcpy(&ring->read, data + 4, 4);
    std::memcpy(&ring->write, data + 8, 4);
    std::memcpy(keldm::ring_data(ring), data + 12, size - 12);

    uint64_t sum = 0;
    keldm::RingReader out(ring);
    while (uint32_t length = keldm::out_record_length(out)) {
        const keldm::OutRecord rec = keldm::take_out_record(out, length);
        sum += rec.due + rec.message + rec.count;
        for (uint32_t i = 0; i < rec.count; ++i) sum += rec.bytes[i];
    }
    keldm::RingReader in(ring);
    while (uint32_t length = keldm::in_record_length(in)) {
        for (uint32_t i = 0; i < length; ++i) sum += in.peek(i);
        in.skip(length);
    }
    return sum == 0xFFFFFFFFFFFFFFFF;
}
