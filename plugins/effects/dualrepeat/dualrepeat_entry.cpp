// The library entry of DualRepeat.dll.

#include "platform/base/export.h"
#include "plugins/effects/dualrepeat/echo_effect.h"

LUMISEL_PLUGIN_ENTRY(OrbPluginRecord*, dualrepeat_main, (OrbHostCallback host)) {
    return orb_plugin_main<EchoEffect>(host);
}
