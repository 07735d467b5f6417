// Played-back automation events from outside bytes: every group of 16 bytes is one event (code,
// value, channel, sub-index) queued as the lane player queues it and applied on the next pass,
// over a mixer device whose values must stay within their ranges.
#include <cstdlib>
#include <cstring>
#include "audio/host_busses.h"
#include "framework/ui/values/value.h"
#include "mixer/fuzz/fuzz_support.h"
#include "mixer/mix_automation.h"
#include "mixer/mixer_channel.h"
#include "mixer/mixer_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const bool ready = install_silent_engine();
    (void)ready;
    make_host_busses();
    auto* device = new ORBMixerDevice(ORBMixerDevice::kAudioChannels);
    auto* automation = new ORBLumAutomation(device);
    device->setAutomation(automation);
    for (std::size_t at = 0; at + 16 <= size; at += 16) {
        int32_t e[4];
        std::memcpy(e, data + at, sizeof e);
        automation->applyEvent(e[0], e[1], e[2], e[3]);
        if ((at / 16) % 7 == 6) automation->applyPendingEvents();
    }
    automation->applyPendingEvents();
    for (int32_t c = 0; c < device->getChannelCount(); ++c) {
        UValue* v = device->channel(c)->getParameter(kVolumeId);
        if (v != nullptr && (v->getValue() < v->getMin() || v->getValue() > v->getMax())) std::abort();
    }
    automation->release();
    device->release();
    free_host_busses();
    return 0;
}
