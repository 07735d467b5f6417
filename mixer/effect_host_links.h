#pragma once
// The plug-in host's entries in the audio system's links: the idle poll, suspending and
// resuming around a reconfiguration, dropped channels, stereo pair changes, sample-rate
// changes and the audio timer's automation events. Each does nothing while there is no host.
// The song chunks of the mixer and its plug-ins reach them through the same installation.

// Fills the plug-in entries of audio_system_links.
void install_effect_host_links();
