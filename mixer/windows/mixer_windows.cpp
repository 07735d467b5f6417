#include "mixer/windows/mixer_windows.h"

#include <new>
#include "audio/audio_links.h"
#include "audio/audio_system_links.h"
#include "audio/setup_block.h"
#include "mixer/mix_automation.h"
#include "mixer/mixer_device.h"
#include "mixer/mixer_windows_least.h"
#include "mixer/windows/channel_mixer.h"
#include "mixer/windows/channel_strip.h"

void install_mixer_windows()
{
    mixer_window_links.open_window = [](int32_t windowId) -> CmObject* {
        if (windowId != kChannelMixerWindow || mixer_device == nullptr) return nullptr;
        return open_channel_mixer(mixer_device);
    };
    mixer_window_links.channel_view = [](ORBChannel* channel) -> CmObject* {
        return channel != nullptr ? new (std::nothrow) ORBLumPChannelView(channel) : nullptr;
    };
    // The audio menu's mixer commands reach the mixer device's windows.
    audio_system_links.open_mixer_editor = [](int32_t windowId) {
        if (mixer_device != nullptr) mixer_device->openEditor(windowId);
    };
    // The song's audio settings keep the channel mixer's place and the shown sets.
    setup_mixer_windows = mixer_setup_entries();
    // A song that goes takes the mix automation's writing with it.
    audio_links.song_closing = [] {
        if (mixer_device == nullptr) return;
        if (auto* automation = dynamic_cast<ORBLumAutomation*>(mixer_device->getAutomation())) automation->stopWriting();
    };
}

namespace {

const bool gInstalled = (install_mixer_windows(), true);

}  // namespace
