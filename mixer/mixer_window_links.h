#pragma once
// What the mixer model asks of the mixer windows: the open window of a class and its closing,
// over the desktop; the windows and strip views the window library makes, reached through
// links it fills when it is loaded (until then none opens); and the automation object.

#include <cstdint>
#include "mixer/mix_automation.h"

class ANEffect;
class CmObject;
class ORBChannel;
class PController;


struct MixerWindowLinks {
    // A new window for a window id of the mixer device, or none.
    CmObject* (*open_window)(int32_t windowId) = [](int32_t) -> CmObject* { return nullptr; };
    // A new strip view of a channel (one reference for the caller), or none.
    CmObject* (*channel_view)(ORBChannel* channel) = [](ORBChannel*) -> CmObject* { return nullptr; };
    // The channel's insert window, opened or brought to the front; none while there are none.
    CmObject* (*insert_window)(ORBChannel* channel) = [](ORBChannel*) -> CmObject* { return nullptr; };
    // A press on the channel's EQ indicator: its settings window (with Alt an open one
    // switched over to it), opened or brought to the front.
    void (*settings_window)(ORBChannel* channel, bool alt) = [](ORBChannel*, bool) {};
    // A plug-in's editor window, opened or brought to the front; none while there are none.
    CmObject* (*plugin_editor)(ANEffect* effect) = [](ANEffect*) -> CmObject* { return nullptr; };
    // The plug-in's editor window lets go of it and closes.
    void (*close_plugin_editor)(ANEffect* effect) = [](ANEffect*) {};
    // The slot kind of an effect row, -1 for anything else.
    int32_t (*rack_kind)(CmObject* view) = [](CmObject*) -> int32_t { return -1; };
};
extern MixerWindowLinks mixer_window_links;

// The open window of exactly that class on the desktop, or none.
CmObject* find_mixer_window(const char* className);
// Brings the open window of the class to the front: false when there is none.
bool activate_mixer_window(const char* className);
// Closes every open window of the class.
void close_mixer_windows_of_class(const char* className);
// Closes one window the model holds.
void close_mixer_window(CmObject* window);
// The automation object of the mixer device (one reference for the caller).
ORBLumAutomation* make_mixer_automation(PController* device);
// The rack kind a value's owner reports (4 the plug-in instrument rack); -1 for an owner
// that is no rack.
int32_t mixer_rack_kind(CmObject* owner);
