// The library entry of KB-3.dll.

#include "platform/base/export.h"
#include "plugins/instruments/kb3/bass_synth.h"

LUMISEL_PLUGIN_ENTRY(OrbPluginRecord*, kb3_main, (OrbHostCallback host)) { return orb_plugin_main<BassSynth>(host); }
