// A WAV file, damaged (container_fuzz.h).
#include "audio/fuzz/container_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return check_container_file(data, size, ".wav");
}
