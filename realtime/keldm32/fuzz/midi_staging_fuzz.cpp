// Fuzz target of KELDM32's input staging: the bytes are cut into host MIDI input (a delay
// byte, a two-byte length, that many bytes: one message or system exclusive of any length)
// delivered to an open input through the in-process MIDI devices, staged by the device's
// callback and moved into the input ring by the service passes of a virtual clock. Every
// record in the ring is a message or a system exclusive piece of at most kMaxInputPiece bytes,
// and the pieces hold no more bytes than were delivered; anything else aborts, as do
// crashes, leaks and sanitizer reports.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <sched.h>

#include "platform/base/clock.h"
#include "platform/media/midi/midi.h"
#include "realtime/keldm32/formats.h"
#include "realtime/keldm32/keldm32.h"

namespace {

namespace mt = plat::midi::test;
using namespace keldm;

plat::midi::InCaps keys() {
    plat::midi::InCaps caps;
    caps.name = "Keys";
    return caps;
}

// Each input goes back and forth between this thread, the service thread and the input's
// thread about seven times; on a loaded machine a thread woken on another processor waits for
// that processor's turn (a run spread over the processors made 330 inputs a second, one on a
// single processor 2,400). The threads all start from this one, so they keep to its processor.
bool keep_to_one_processor() {
    const int cpu = sched_getcpu();
    if (cpu < 0) return false;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return sched_setaffinity(0, sizeof one, &one) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool one_processor = keep_to_one_processor();
    (void)one_processor;
    static plat::VirtualClockScope clock{1000, 1000};
    // The service thread stays between inputs (the input is opened and closed each time, which
    // clears its rings) and stops before the clock goes at exit: a thread left waiting on a
    // clock that is gone would never end.
    static const bool stops_at_exit = std::atexit([] { shutdown(); }) == 0;
    (void)stops_at_exit;
    mt::set_devices({}, {keys()});
    auto* ring = static_cast<RingHeader*>(OpenIn16(0, 0x90, 0, 1));
    if (ring == nullptr) std::abort();
    size_t bytes_in = 0;
    for (size_t at = 0; at + 3 <= size;) {
        const uint32_t delay = data[at] % 3;
        const size_t length = std::min<size_t>(data[at + 1] | (data[at + 2] & 7) << 8, size - at - 3);
        at += 3;
        if (length == 0) continue;
        std::vector<uint8_t> bytes(data + at, data + at + length);
        at += length;
        bytes_in += bytes.size();
        mt::inject(0, clock->now_ms() + delay, std::move(bytes));
    }
    clock->advance(4);
    clock->settle();

    size_t sysex_out = 0;
    RingReader r(ring);
    while (uint32_t length = in_record_length(r)) {
        if (length < 8 || length > 8 + kMaxInputPiece) std::abort();
        const uint32_t message = r.peek_u32(4);
        if ((message & 0xFF) == 0xF0) {
            if ((message >> 16) != length - 8) std::abort();
            sysex_out += length - 8;
        } else if (length != 8) {
            std::abort();
        }
        r.skip(length);
    }
    r.commit(ring);
    if (sysex_out > bytes_in) std::abort();
    CloseIn16(0);
    return 0;
}
