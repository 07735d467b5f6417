/*
 * Passes mixer parameters and automation events on to the engine and holds two replaceable call
 * tables. Each table starts as a copy of a constant, and its reset function copies that constant
 * back after a replacement. An event goes through send_event_value, which answers whether it
 * should wait in the queue, and play_due_events later takes the waiting ones out.
 */
#include "mixer/mixer_engine.h"

#include "audio/system/audio_engine_calls.h"
#include "audio/system/meters.h"
#include "devices/controller.h"
#include "devices/event.h"
#include "framework/ui/values/value.h"
#include "engine/api/orbdll.h"

namespace {

constexpr MixerEngineCalls kEngine = {&SM_lockAutomation, &SM_GetActivity, &SM_SetTimetest};
constexpr MixerMeterSource kMeters = {
    [](int32_t c) { return meter_history.channelMeter(c); },
    [](int32_t c) { return meter_history.channelPeak(c); },
    [](int32_t o) { return meter_history.outputMeter(o); },
    [](int32_t o) { return meter_history.outputPeak(o); },
};

}  // namespace

MixerEngineCalls mixer_engine = kEngine;

void reset_mixer_engine_calls() { mixer_engine = kEngine; }

MixerMeterSource mixer_meters = kMeters;

void reset_mixer_meters() { mixer_meters = kMeters; }

void send_mixer_param(int32_t audioChannels, int32_t channel, int16_t kind, int32_t value, int32_t value2, int32_t sub)
{
    constexpr int32_t kFirstSubMixer = 32;
    if (channel >= 0 && channel < audioChannels && channel < kFirstSubMixer)
        audio_engine.SM_setParam(channel, kind, value, value2, sub);
    else if (channel >= kFirstSubMixer)
        audio_engine.SM_setSubmixerParam(channel - kFirstSubMixer, kind, value, value2, sub);
}

namespace {

void set_unless_locked(UValue* value, float normalized)
{
    if (value != nullptr && !value->isLocked()) value->setNormalized(normalized);
}

}  // namespace

bool send_event_value(PController& controller, PParamEvent& event)
{
    const int32_t t = int32_t(event.getStart());
    // The time stamp is set before the value is applied, so that the engine has the event's time
    // first.
    audio_engine.SM_setTimeStamp(t);
    controller.applyParameterValue(t, event.getTag(), event.getStartValue());
    if (t >= 0) return true;
    set_unless_locked(controller.getParameter(event.getTag()), event.getStartValue());
    return false;
}

void play_due_events(PController& controller, PEventQueue& queue, double time)
{
    while (auto* first = static_cast<PParamEvent*>(queue.first())) {
        // Stops at the first event not yet due, which relies on a queue sorted by time. An event
        // exactly at `time` stays.
        if (!(first->getStart() < time)) break;
        queue.removeFirst();
        set_unless_locked(controller.getParameter(first->getTag()), first->getStartValue());
        // Released last, because tag and value are still read from it above.
        first->release();
    }
}
