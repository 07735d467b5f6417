#pragma once
// The engine calls of the mixer that the audio system's call table does not hold, one entry per
// SM_* function; tests put their own in place. Every other engine call of the mixer goes
// through the audio system's table (audio/system/audio_engine_calls.h), so one seam sees them all.

#include <cstdint>

class PController;
class PEventQueue;
class PParamEvent;

struct MixerEngineCalls {
    int32_t (*SM_lockAutomation)(int16_t kind, int32_t on, int32_t target, int32_t sub);
    int32_t (*SM_GetActivity)(float* audioLoad, float* diskLoad);
    int32_t (*SM_SetTimetest)(int32_t on);
};
extern MixerEngineCalls mixer_engine;
void reset_mixer_engine_calls();

// Where the idle pass reads the meters: the meter history's levels and peaks (a peak read
// resets it), channels 0..55 and outputs 0..127. Tests and benchmarks put their own in place.
struct MixerMeterSource {
    int32_t (*channelMeter)(int32_t channel);
    int32_t (*channelPeak)(int32_t channel);
    int32_t (*outputMeter)(int32_t output);
    int32_t (*outputPeak)(int32_t output);
};
extern MixerMeterSource mixer_meters;
void reset_mixer_meters();

// A channel parameter to the engine: audio channels below `audioChannels` through SM_setParam,
// channels from 32 on through SM_setSubmixerParam (channel - 32); nothing for the unused audio
// channels between.
void send_mixer_param(int32_t audioChannels, int32_t channel, int16_t kind, int32_t value, int32_t value2, int32_t sub);

// An automation event for a mixer channel or the mixer device: its value goes to the engine at
// the event's time through the controller's applyParameterValue. True when the event is to
// wait in the queue for its time; one without a time (negative) sets the controller's
// parameter at once instead (a locked value keeps its own).
bool send_event_value(PController& controller, PParamEvent& event);
// Takes the events due before `time` out of the queue, sets the controller's parameter of each
// (a locked value keeps its own) and gives each back.
void play_due_events(PController& controller, PEventQueue& queue, double time);
