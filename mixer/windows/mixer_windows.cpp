/*
 * Fills the function links through which the mixer model, the audio menu and the song reach window
 * code. The lambdas capture nothing and read mixer_device at each call, so the links can be set
 * before a device exists. The constant at the end runs the installer during static initialisation;
 * a further call assigns the links again.
 */
#include "mixer/windows/mixer_windows.h"

#include <new>
#include "audio/audio_links.h"
#include "audio/audio_system_links.h"
#include "audio/pool/setup_block.h"
#include "mixer/mix_automation.h"
#include "mixer/mixer_device.h"
#include "mixer/mixer_window_links.h"
#include "mixer/windows/channel_mixer.h"
#include "mixer/windows/channel_settings.h"
#include "mixer/windows/channel_strip.h"
#include "mixer/windows/effect_rack.h"
#include "mixer/windows/effect_windows.h"
#include "mixer/windows/input_window.h"
#include "mixer/windows/performance_window.h"
#include "mixer/windows/plugin_editor.h"

void install_mixer_windows()
{
    mixer_window_links.open_window = [](int32_t windowId) -> CmObject* {
        if (mixer_device == nullptr) return nullptr;
        if (windowId == kChannelMixerWindow) return open_channel_mixer(mixer_device);
        if (windowId == kPerformanceWindow) return open_performance_window(mixer_device);
        if (windowId == kInputWindow) return open_inputs_window();
        // An id that is none of the three fixed windows is passed on as an effect window's.
        return open_effect_window(mixer_device, windowId);
    };
    mixer_window_links.channel_view = [](ORBChannel* channel) -> CmObject* {
        return channel != nullptr ? new (std::nothrow) ORBLumPChannelView(channel) : nullptr;
    };
    mixer_window_links.insert_window = [](ORBChannel* channel) -> CmObject* {
        return mixer_device != nullptr ? open_insert_window(mixer_device, channel) : nullptr;
    };
    mixer_window_links.plugin_editor = [](ANEffect* effect) -> CmObject* { return open_plugin_editor(effect); };
    mixer_window_links.close_plugin_editor = [](ANEffect* effect) { closePluginEditorWindow(effect); };
    mixer_window_links.settings_window = [](ORBChannel* channel, bool alt) { open_channel_settings(channel, alt); };
    mixer_window_links.rack_kind = [](CmObject* view) -> int32_t {
        // A null view, or one that is no rack, fails the cast and answers -1.
        auto* rack = dynamic_cast<ORBFXRack*>(view);
        return rack != nullptr ? rack->slotKind() : -1;
    };
    // The audio menu's mixer commands reach the mixer device's windows.
    audio_system_links.open_mixer_editor = [](int32_t windowId) {
        if (mixer_device != nullptr) mixer_device->openEditor(windowId);
    };
    // The song's audio settings keep the channel mixer's place and the shown sets.
    setup_mixer_windows = mixer_setup_entries();
    // A song that goes takes the mix automation's writing with it.
    audio_links.song_closing = [] {
        // Without a device there is nothing to stop; the cast likewise skips a device that has no
        // automation or one of another class.
        if (mixer_device == nullptr) return;
        if (auto* automation = dynamic_cast<ORBLumAutomation*>(mixer_device->getAutomation())) automation->stopWriting();
    };
}

namespace {

// The comma expression gives the void call a value, so that it can initialise a constant.
const bool gInstalled = (install_mixer_windows(), true);

}  // namespace
