#pragma once
// The mixer windows' entry: fills the mixer model's window links, so that the mixer device
// opens its windows and its channels answer their strip views, and the audio menu's link to
// the mixer device's windows. Done when the library loads;
// the program calls it too, so that the library is linked in.

void install_mixer_windows();
