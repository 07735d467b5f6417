// The library entry of ROOMSHINE3.dll.

#include "platform/base/export.h"
#include "plugins/effects/roomshine/reverb_effect.h"

LUMISEL_PLUGIN_ENTRY(OrbPluginRecord*, roomshine_main, (OrbHostCallback host)) {
    return orb_plugin_main<ReverbEffect>(host);
}
