#include "realtime/keld32/lower_midi.h"

#include "realtime/keld32/internal.h"
#include "realtime/keldm32/keldm32.h"

namespace keld {
namespace {

// Bytes a status needs after it.
int data_bytes(uint8_t status)
{
    if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 1 : 2;
    switch (status) {
    case 0xF1: case 0xF3: return 1;
    case 0xF2: return 2;
    default: return 0;
    }
}

}  // namespace

bool use_lower_clock()
{
    const auto* word = static_cast<const uint32_t*>(GetTime16());
    set_clock_word(word);
    return word != nullptr;
}

int lower_transfer_output(IomPort* port, keldm::RingHeader* normal, keldm::RingHeader* priority, uint32_t due)
{
    if (port == nullptr) return 0;
    int written = 0;
    uint8_t status = 0, data[2] = {0, 0};
    int have = 0, need = 0;
    uint8_t sysex[keldm::kMaxShortSysex];
    int sysexCount = -1;   // -1: not inside system exclusive
    auto ring = [&]() { return port->priorityFlag != 0 ? priority : normal; };
    auto at = [&]() { return port->priorityFlag != 0 ? keldm::kAtOnce : due; };
    auto put = [&](uint8_t s, uint8_t d1, uint8_t d2) {
        const uint32_t word = s | uint32_t{d1} << 8 | uint32_t{d2} << 16;
        if (ring() != nullptr && keldm::write_out_message(ring(), at(), word)) ++written;
    };
    for (int32_t b; (b = next_output_byte(port)) >= 0;) {
        const auto byte = static_cast<uint8_t>(b);
        if (byte >= 0xF8) {   // real-time bytes go out alone, inside any message
            put(byte, 0, 0);
            continue;
        }
        if (sysexCount >= 0) {
            // Short system exclusive goes as one record; longer goes through the library's
            // out-structure hand-shake, which is the device driver's.
            if (byte == 0xF7 || sysexCount == static_cast<int>(sizeof sysex)) {
                if (byte == 0xF7 && sysexCount < static_cast<int>(sizeof sysex)) {
                    sysex[sysexCount++] = 0xF7;
                    if (ring() != nullptr && keldm::write_out_sysex(ring(), at(), sysex, static_cast<uint8_t>(sysexCount)))
                        ++written;
                }
                if (byte == 0xF7) sysexCount = -1;
                continue;
            }
            if (byte < 0x80) {
                sysex[sysexCount++] = byte;
                continue;
            }
            sysexCount = -1;   // another status ends it; taken below
        }
        if (byte == 0xF0) {
            sysex[0] = 0xF0;
            sysexCount = 1;
            status = 0;
            continue;
        }
        if (byte >= 0x80) {
            status = byte;
            need = data_bytes(byte);
            have = 0;
            if (need == 0) {
                put(byte, 0, 0);
                status = 0;
            }
            continue;
        }
        if (status == 0) continue;   // data without a status: nothing to send
        data[have++] = byte;
        if (have == need) {
            put(status, data[0], need == 2 ? data[1] : 0);
            have = 0;
            if (status >= 0xF0) status = 0;   // only channel messages run on
        }
    }
    return written;
}

int lower_poll_input(IomPort* port, keldm::RingHeader* in)
{
    if (port == nullptr || in == nullptr || keldm::load(in->busy) != 0) return 0;
    int taken = 0;
    keldm::RingReader reader(in);
    while (const uint32_t length = keldm::in_record_length(reader)) {
        const uint32_t ms = reader.peek_u32(0);
        const uint32_t message = reader.peek_u32(4);
        const HistoryPoint at = history_at(ms);
        port->positionStamp = at.position;
        port->timeStamp = at.time;
        if ((message & 0xFF) == 0xF0) {
            for (uint32_t i = 8; i < length; ++i) feed_input_byte(port, reader.peek(i));
        } else {
            const auto status = static_cast<uint8_t>(message);
            feed_input_byte(port, status);
            const int n = data_bytes(status);
            for (int i = 0; i < n; ++i) feed_input_byte(port, static_cast<uint8_t>(message >> (8 * (i + 1))));
        }
        reader.skip(length);
        ++taken;
    }
    reader.commit(in);
    return taken;
}

}  // namespace keld
