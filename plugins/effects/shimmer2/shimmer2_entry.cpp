// The library entry of Shimmer2.dll.

#include "platform/base/export.h"
#include "plugins/effects/shimmer2/chorus_effect.h"

LUMISEL_PLUGIN_ENTRY(OrbPluginRecord*, shimmer2_main, (OrbHostCallback host)) {
    return orb_plugin_main<ChorusEffect>(host);
}
