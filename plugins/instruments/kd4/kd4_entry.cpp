// The library entry of KD-4.dll: the drum machine with its editor.

#include "platform/base/export.h"
#include "plugins/instruments/kd4/drum_machine.h"
#include "plugins/instruments/kd4/drum_machine_editor.h"

namespace {

// The editor is made last and goes first, while the machine it reads is still whole.
class DrumMachineWithEditor : public DrumMachine {
public:
    explicit DrumMachineWithEditor(OrbHostCallback host) : DrumMachine(host) { new DrumMachineEditor(this); }
    ~DrumMachineWithEditor() override { setEditor(nullptr); }
};

}  // namespace

LUMISEL_PLUGIN_ENTRY(OrbPluginRecord*, kd4_main, (OrbHostCallback host)) {
    return orb_plugin_main<DrumMachineWithEditor>(host);
}
