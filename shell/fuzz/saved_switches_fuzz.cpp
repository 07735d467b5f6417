// Feeds bytes as the registry values that keep the system switches across a run that did
// not end cleanly ("NoSafeExit" and the four saved switches, of any type and size), then
// switches the animations off at start-up and back on at shut-down. Errors are fine;
// crashes, leaks and hangs are not.

#include <cstdint>
#include "platform/registry/registry.h"
#include "platform/win/windows/system_parameters.h"
#include "shell/start/system_services.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = plat::reg::use_memory_store();
    (void)ready;
    static const char* const names[] = {"NoSafeExit", "HotTrackingWasEnabled", "MenuAnimationWasEnabled",
                                        "ComboBoxAnimationWasEnabled", "ListBoxAnimationWasEnabled"};
    plat::reg::KeyRef key;
    plat::reg::delete_key(plat::reg::local_machine, kSettingsKey);
    if (plat::reg::create(plat::reg::local_machine, kSettingsKey, plat::reg::Access::ReadWrite, &key) != plat::Error::Success)
        return 0;
    // Each value: a type byte, a length byte, then that many bytes.
    std::size_t at = 0;
    for (const char* name : names) {
        if (at + 2 > size) break;
        const auto type = static_cast<plat::reg::Type>(data[at] % 5);
        std::size_t length = data[at + 1] % 9;
        at += 2;
        if (length > size - at) length = size - at;
        plat::reg::set(key, name, type, data + at, static_cast<uint32_t>(length));
        at += length;
    }
    plat::reg::close(key);
    SystemServicesLink link;
    link.keep_animations_off = [] { return true; };
    set_system_services_link(link);
    plat::win::reset_system_parameters();
    disable_ui_animations(true);
    restore_ui_animations(true);
    return 0;
}
