// The library entry of KD-4.dll: the drum machine with its editor.

#include "platform/base/export.h"
#include "plugins/instruments/kd4/drum_machine_editor.h"

LUMISEL_PLUGIN_ENTRY(OrbPluginRecord*, kd4_main, (OrbHostCallback host)) {
    return orb_plugin_main<DrumMachineWithEditor>(host);
}
