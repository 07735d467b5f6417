/*
 * Moves MIDI between the ports' byte streams and the record rings shared with the lower library.
 * For output, bytes pulled from a port are gathered into whole messages; the partial state rests
 * in LowerOutput, so a message cut off at the end of one transfer is finished by the next. For
 * input, each record is taken apart into bytes again for the port's parser. Input stamps are
 * looked up by the record's millisecond, which is why the timer is put on the library's clock
 * word.
 */
#include "realtime/keld32/lower_midi.h"

#include "realtime/keld32/internal.h"
#include "realtime/keldm32/keldm32.h"

namespace keld {
namespace {

// Bytes a status needs after it.
int data_bytes(uint8_t status)
{
    // The mask joins 0xC0 and 0xD0, the channel messages with one data byte: 0xD5 gives 0xC0 and
    // needs one, 0x95 gives 0x80 and needs two.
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
    // Set even when there is no clock word, so arriving input wakes the timer on the platform
    // clock too.
    keldm::set_input_hook(wake_timer);
    return word != nullptr;
}

void output_written()
{
    keldm::wake();
    wake_timer();
}

int lower_transfer_output(IomPort* port, LowerOutput& out, uint32_t due)
{
    if (port == nullptr) return 0;
    int written = 0;
    // The priority flag is read again at each write, so records of one transfer can land in
    // different rings.
    auto ring = [&]() { return port->priorityFlag != 0 ? out.priority : out.normal; };
    auto at = [&]() { return port->priorityFlag != 0 ? keldm::kAtOnce : due; };
    auto put = [&](uint8_t s, uint8_t d1, uint8_t d2) {
        // The status takes the low byte, the data the next two: 0x90, 0x3C, 0x40 becomes
        // 0x00403C90.
        const uint32_t word = s | uint32_t{d1} << 8 | uint32_t{d2} << 16;
        if (ring() != nullptr && keldm::write_out_message(ring(), at(), word)) ++written;
    };
    constexpr int kSysexRoom = static_cast<int>(sizeof out.sysex);
    for (int32_t b; (b = next_output_byte(port)) >= 0;) {
        const auto byte = static_cast<uint8_t>(b);
        if (byte >= 0xF8) {   // real-time bytes go out alone, inside any message
            put(byte, 0, 0);
            continue;
        }
        if (out.sysexCount >= 0) {
            if (byte < 0x80) {
                if (out.sysexCount < kSysexRoom) out.sysex[out.sysexCount] = byte;
                // Counting goes on past the buffer without storing, so an overlong message fails
                // the room test at its 0xF7 and is dropped whole, not sent cut short.
                ++out.sysexCount;
                continue;
            }
            if (byte == 0xF7 && out.sysexCount < kSysexRoom) {
                out.sysex[out.sysexCount++] = 0xF7;
                if (ring() != nullptr &&
                    keldm::write_out_sysex(ring(), at(), out.sysex, static_cast<uint8_t>(out.sysexCount)))
                    ++written;
            }
            out.sysexCount = -1;
            if (byte == 0xF7) continue;   // any other status ends it and is taken below
        }
        if (byte == 0xF0) {
            out.sysex[0] = 0xF0;
            out.sysexCount = 1;
            // System exclusive cancels running status; data bytes after it are ignored until a new
            // status comes.
            out.status = 0;
            continue;
        }
        if (byte >= 0x80) {
            out.status = byte;
            out.need = static_cast<int8_t>(data_bytes(byte));
            out.have = 0;
            if (out.need == 0) {
                put(byte, 0, 0);
                out.status = 0;
            }
            continue;
        }
        if (out.status == 0) continue;   // data without a status: nothing to send
        out.data[out.have++] = byte;
        if (out.have == out.need) {
            put(out.status, out.data[0], out.need == 2 ? out.data[1] : 0);
            out.have = 0;
            if (out.status >= 0xF0) out.status = 0;   // only channel messages run on
        }
    }
    if (written > 0) output_written();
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
        // The stamps must be in place before the record's bytes are fed, or the parser would work
        // with those of the previous record.
        const HistoryPoint at = history_at(ms);
        port->positionStamp = at.position;
        port->timeStamp = at.time;
        time_record().inputStamp = static_cast<int32_t>(ms);
        if ((message & 0xFF) == 0xF0) {
            // Exclusive bytes start at offset 8, behind the millisecond and message words.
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
