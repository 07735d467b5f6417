#pragma once
// What every mixer fuzz target shares: engine calls that go nowhere, and the check that a read
// object writes back what a second read of its own bytes writes.

#include <cstdint>
#include <cstdlib>
#include <vector>
#include "audio/system/audio_engine_calls.h"
#include "framework/core/tests/archive_bytes.h"
#include "mixer/mixer_engine.h"

inline bool install_silent_engine()
{
    AudioEngineCalls& e = audio_engine;
    e.SM_setParam = [](int32_t, int16_t, intptr_t, int32_t, int32_t) {};
    e.SM_setSubmixerParam = [](int32_t, int16_t, int32_t, int32_t, int32_t) {};
    e.SM_setTimeStamp = [](int32_t t) { return t; };
    e.SM_setStereo = [](int16_t, int16_t) -> int32_t { return 1; };
    e.SM_getNumChannels = []() -> int32_t { return 32; };
    mixer_engine.SM_lockAutomation = [](int16_t, int32_t, int32_t, int32_t) -> int32_t { return 1; };
    return true;
}

// Reads the input into a fresh object; when it reads, its bytes must read back into a second
// fresh object that writes the same bytes.
template <class T, class Make>
void check_round_trip(const uint8_t* data, std::size_t size, Make make)
{
    T* first = make();
    if (readFrom(*first, data, size)) {
        const std::vector<uint8_t> once = written(*first);
        T* second = make();
        if (once.empty() || !readFrom(*second, once.data(), once.size()) || written(*second) != once) std::abort();
        second->release();
    }
    first->release();
}
