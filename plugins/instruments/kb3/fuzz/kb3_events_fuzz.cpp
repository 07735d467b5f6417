// kb3_events_fuzz: event lists of any bytes between processing calls, through KB-3
// (plugins/kit/fuzz/instrument_events.h): keys, bends and parameter values that give
// string lengths and pickup positions at the delay lines' ends.

#include "plugins/instruments/kb3/bass_synth.h"
#include "plugins/kit/fuzz/instrument_events.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_instrument_events<BassSynth>(data, size);
    return 0;
}
