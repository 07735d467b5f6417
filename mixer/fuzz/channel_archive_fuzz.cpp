// A mixer channel read from outside bytes, then written and read back.
#include "mixer/fuzz/fuzz_support.h"
#include "mixer/mixer_channel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const bool ready = install_silent_engine();
    (void)ready;
    check_round_trip<ORBChannel>(data, size, [] { return new ORBChannel(); });
    return 0;
}
