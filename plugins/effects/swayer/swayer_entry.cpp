// The library entry of Swayer.dll.

#include "platform/base/export.h"
#include "plugins/effects/swayer/lfo_pan_effect.h"

LUMISEL_PLUGIN_ENTRY(OrbPluginRecord*, swayer_main, (OrbHostCallback host)) {
    return orb_plugin_main<LfoPanEffect>(host);
}
