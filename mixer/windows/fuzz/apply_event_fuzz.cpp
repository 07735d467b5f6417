// Played-back automation events from outside bytes: every group of 16 bytes is one event (code,
// value, channel, sub-index) queued as the lane player queues it and applied on the next pass,
// over a mixer device whose values must stay within their ranges. The device is made once;
// before each input the channels the last one addressed (with their stereo partners) are reset
// as the reset button resets them, the whole device when it addressed the device's own values.
// At most 256 events are read.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "audio/system/host_busses.h"
#include "framework/core/dependencies.h"
#include "framework/ui/values/value.h"
#include "mixer/fuzz/fuzz_support.h"
#include "mixer/mix_automation.h"
#include "mixer/mixer_channel.h"
#include "mixer/mixer_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static ORBMixerDevice* device = nullptr;
    static ORBLumAutomation* automation = nullptr;
    if (device == nullptr) {
        install_silent_engine();
        make_host_busses();
        device = new ORBMixerDevice(ORBMixerDevice::kAudioChannels);
        automation = new ORBLumAutomation(device);
        device->setAutomation(automation);
        std::atexit([] {
            automation->release();
            device->release();
            free_host_busses();
        });
    }
    static std::vector<bool> touched(std::size_t(device->getChannelCount()), false);
    static bool elsewhere = true;
    if (elsewhere) {
        device->reset();
    } else {
        for (std::size_t c = 0; c < touched.size(); ++c)
            if (touched[c]) {
                device->channel(int32_t(c))->reset();
                if (gDependencies != nullptr) gDependencies->flushChanges();
            }
    }
    std::fill(touched.begin(), touched.end(), false);
    elsewhere = false;
    size = std::min<std::size_t>(size, 256 * 16);
    for (std::size_t at = 0; at + 16 <= size; at += 16) {
        int32_t e[4];
        std::memcpy(e, data + at, sizeof e);
        // Channel -1 is the device's own; a stereo channel's partner may follow it.
        if (e[2] == -1) elsewhere = true;
        for (int32_t c : {e[2], e[2] ^ 1})
            if (e[2] >= 0 && c >= 0 && std::size_t(c) < touched.size()) touched[std::size_t(c)] = true;
        automation->applyEvent(e[0], e[1], e[2], e[3]);
        if ((at / 16) % 7 == 6) automation->applyPendingEvents();
    }
    automation->applyPendingEvents();
    for (int32_t c = 0; c < device->getChannelCount(); ++c) {
        UValue* v = device->channel(c)->getParameter(kVolumeId);
        if (v != nullptr && (v->getValue() < v->getMin() || v->getValue() > v->getMax())) std::abort();
    }
    return 0;
}
