// zeph_events_fuzz: event lists of any bytes between processing calls, through Zeph
// (plugins/kit/fuzz/instrument_events.h).

#include "plugins/instruments/zeph/poly_synth.h"
#include "plugins/kit/fuzz/instrument_events.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_instrument_events<PolySynth>(data, size);
    return 0;
}
