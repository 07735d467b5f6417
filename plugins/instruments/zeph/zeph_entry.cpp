// The library entry of Zeph.dll.

#include "platform/base/export.h"
#include "plugins/instruments/zeph/poly_synth.h"

LUMISEL_PLUGIN_ENTRY(OrbPluginRecord*, zeph_main, (OrbHostCallback host)) { return orb_plugin_main<PolySynth>(host); }
