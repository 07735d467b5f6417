/*
 * Finds, activates and closes mixer windows by class name through the desktop, and holds the table
 * of links through which the model reaches the window library. Without a desktop, lookups find
 * nothing and closing does nothing.
 */
#include "mixer/mixer_window_links.h"

#include <new>
#include "framework/ui/windows/desktop.h"
#include "framework/ui/windows/window.h"
#include "mixer/mixer_device.h"

// Every link starts with a do-nothing default, so callers need no null test before calling one.
MixerWindowLinks mixer_window_links;

CmObject* find_mixer_window(const char* className)
{
    return gDesktop != nullptr ? gDesktop->findWindowOfClass(className) : nullptr;
}

bool activate_mixer_window(const char* className)
{
    UWindow* window = gDesktop != nullptr ? gDesktop->findWindowOfClass(className) : nullptr;
    if (window == nullptr) return false;
    window->activate();
    return true;
}

void close_mixer_windows_of_class(const char* className)
{
    // Each close takes the window off the desktop; a window that stays is not asked again.
    for (int32_t guard = 0; guard < 64; ++guard) {
        UWindow* window = gDesktop != nullptr ? gDesktop->findWindowOfClass(className) : nullptr;
        if (window == nullptr) return;
        window->close();
        // The closed window is only compared by address, not used, since it may be gone. If it is
        // still found, the loop would ask it again up to 64 times.
        if (gDesktop != nullptr && gDesktop->findWindowOfClass(className) == window) return;
    }
}

void close_mixer_window(CmObject* window)
{
    if (auto* w = dynamic_cast<UWindow*>(window)) w->close();
}

ORBLumAutomation* make_mixer_automation(PController* device)
{
    // Any other kind of controller casts to null, and the automation is then made without a
    // device.
    return new (std::nothrow) ORBLumAutomation(dynamic_cast<ORBMixerDevice*>(device));
}

int32_t mixer_rack_kind(CmObject* owner) { return owner != nullptr ? mixer_window_links.rack_kind(owner) : -1; }
