#pragma once
// For tests: an engine that takes every route it is given, answering 1 to each: the port list,
// the busses of the channels and the sub-mixer channels, the effect busses, the channel inputs,
// the sub-mixer channels and their stereo, and the input meters. A test puts its own calls in
// place after it for what it notes or refuses.

#include "audio/system/audio_engine_calls.h"

inline void take_every_route(AudioEngineCalls& e)
{
    e.SM_setPorts = [](const int16_t*, int32_t, int32_t) -> int32_t { return 1; };
    e.SM_setChannelBus = [](int32_t, int32_t) -> int32_t { return 1; };
    e.SM_setSubmixerChannelBus = [](int32_t, int32_t) -> int32_t { return 1; };
    e.SM_setChannelFxBus = [](int32_t, int32_t, int32_t) -> int32_t { return 1; };
    e.SM_setSubmixerChannelFxBus = [](int32_t, int32_t, int32_t) -> int32_t { return 1; };
    e.SM_setFxBus = [](int32_t, int32_t) -> int32_t { return 1; };
    e.SM_setChannelInput = [](int32_t, int32_t) -> int32_t { return 1; };
    e.SM_addSubmixerChannel = [](int32_t) -> int32_t { return 1; };
    e.SM_removeSubmixerChannel = [](int32_t) -> int32_t { return 1; };
    e.SM_setSubMixerStereo = [](int16_t, int16_t) -> int32_t { return 1; };
    e.SM_enableInputVu = [](int32_t, int16_t) -> int32_t { return 1; };
}
