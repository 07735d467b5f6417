// The mixer's 32 sets read from outside bytes, then written and read back.
#include "mixer/fuzz/fuzz_support.h"
#include "mixer/mixer_sets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    check_round_trip<OrbMixerSets>(data, size, [] { return new OrbMixerSets(); });
    return 0;
}
