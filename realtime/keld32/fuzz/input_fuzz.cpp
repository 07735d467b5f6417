// Feeds arbitrary bytes to KELD32's MIDI input readers: the first byte picks the way in, the
// rest is what arrives. Way 0: bytes into the parser of an input port (as a driver feeds
// them), with an input client and a small ring that fills up. Way 1: an image of the lower
// library's input ring (busy count, read and write indices, then the data), taken by the
// input poll. The parser must keep to its ring and chunk whatever the bytes say.

#include <cstdint>
#include <cstring>
#include <vector>

#include "realtime/keld32/internal.h"
#include "realtime/keld32/lower_midi.h"

namespace {

uint64_t g_sum = 0;
void count_delivery(int32_t message, int32_t stamp, IomPort*) { g_sum += static_cast<uint32_t>(message) + stamp; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    static IomClient client{};
    static bool added = false;
    if (!added) {
        client.portMask = 0x1;
        client.callback = count_delivery;
        keld::iom_add_client(&client, 0);
        added = true;
    }
    uint8_t ring[32];
    IomPort port{};
    port.inStart = ring;
    port.inEnd = ring + sizeof ring;
    port.inWrite.store(ring);
    port.inRead.store(ring);
    port.inputBit = 0x1;
    port.assembled = 0x90;
    port.dataNeeded = 2;
    if (data[0] % 2 == 0) {
        for (size_t i = 1; i < size; ++i) keld::feed_input_byte(&port, data[i]);
    } else {
        if (size < 14) return 0;
        std::vector<uint8_t> image(sizeof(keldm::RingHeader) + size - 13);
        auto* in = reinterpret_cast<keldm::RingHeader*>(image.data());
        std::memcpy(&in->busy, data + 1, 4);
        in->size = static_cast<uint32_t>(size - 13);
        std::memcpy(&in->read, data + 5, 4);
        std::memcpy(&in->write, data + 9, 4);
        std::memcpy(keldm::ring_data(in), data + 13, size - 13);
        keld::lower_poll_input(&port, in);
    }
    return g_sum == 0xFFFFFFFFFFFFFFFF;
}
