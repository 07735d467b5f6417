// Fuzz target of the ALSA MIDI read loop's conversion: the bytes are cut into sequencer
// events (a type byte, a form byte, then 12 bytes of fixed data, or a length byte and that many
// bytes for a variable-length event, as the sequencer hands those out), each converted with
// one decoder as the reading thread converts them. A message has at most 3 bytes and a
// system exclusive block is the event's own; anything else aborts, as do crashes, leaks and
// sanitizer reports.

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/media/midi/alsa_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    snd_midi_event_t* decoder = nullptr;
    if (snd_midi_event_new(256, &decoder) < 0) return 0;
    snd_midi_event_no_status(decoder, 1);
    for (size_t at = 0; at + 2 <= size;) {
        snd_seq_event_t ev;
        std::memset(&ev, 0, sizeof ev);
        ev.type = data[at];
        const bool variable = (data[at + 1] & 1) != 0 || ev.type == SND_SEQ_EVENT_SYSEX;
        at += 2;
        if (variable) {
            const size_t length = at < size ? std::min<size_t>(data[at], size - at - 1) : 0;
            ev.flags = SND_SEQ_EVENT_LENGTH_VARIABLE;
            ev.data.ext.len = static_cast<unsigned>(length);
            ev.data.ext.ptr = length != 0 ? const_cast<uint8_t*>(data + at + 1) : nullptr;
            at += at < size ? 1 + length : 0;
        } else {
            const size_t length = std::min(sizeof ev.data, size - at);
            std::memcpy(&ev.data, data + at, length);
            at += length;
        }
        plat::midi::InEvent event;
        if (!plat::midi::detail::alsa_input_event(decoder, ev, 7, event)) continue;
        if (event.time_ms != 7 || (event.short_msg >> 24) != 0) std::abort();
        if (ev.type == SND_SEQ_EVENT_SYSEX) {
            if (event.short_msg != 0 || event.sysex.size() != ev.data.ext.len) std::abort();
        } else if (!event.sysex.empty() || event.short_msg == 0) {
            std::abort();
        }
    }
    snd_midi_event_free(decoder);
    return 0;
}
