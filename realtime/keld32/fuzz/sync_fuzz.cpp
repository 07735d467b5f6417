// Feeds arbitrary bytes to KELD32's time-code and MIDI clock readers, as the input parser
// hands them on: each pair of bytes is a kind (quarter frame, clock status, song position
// pointer, or a timer tick with the input stamp moved on) and a value. The timer ticks run
// on this thread, so deferred transport commands and the steering run too (the first byte
// is also how many ticks before its wrap the free-running counter starts); whatever the bytes
// say, nothing may read or write outside the time record or loop without end.

#include <climits>
#include <cstdint>
#include <cstring>

#include "realtime/keld32/internal.h"
#include "realtime/keld32/timing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TmTimeRecord& r = time_record();
    static bool ready = false;
    if (!ready) {
        keld::init_time_record();
        ready = true;
    }
    if (size < 1) return 0;
    // The incoming rate is not followed: a frame type switch would start the timer thread,
    // which would then tick beside this one.
    r.followTimecodeRate = 0;
    r.prerollMs = 50 + data[0] * 8;
    // The free-running counter a few ticks before it wraps, so that every input can cross it.
    r.freeRunning = INT32_MAX - 1 - 2 * data[0];
    uint8_t low = 0;
    for (size_t i = 1; i + 1 < size; i += 2) {
        const uint8_t kind = data[i] & 7, value = data[i + 1];
        switch (kind) {
        case 0:
        case 1:
        case 2: keld::quarter_frame_input(value); break;
        case 3: keld::clock_input(static_cast<uint8_t>(0xF8 + (value & 7))); break;
        case 4: low = value; break;
        case 5: keld::song_position_input(low, value); break;
        default:
            r.inputStamp = static_cast<int32_t>(static_cast<uint32_t>(r.inputStamp) + value);
            r.currentMs = r.inputStamp;
            for (int t = 0; t < (value & 15); ++t) keld::run_timer_tick();
            break;
        }
    }
    return 0;
}
