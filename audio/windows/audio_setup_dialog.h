#pragma once
// The audio setup dialog (template 1607 of the language module, audio menu command 8020):
// channel count, latency offset, driver and its control panel, sample rate, clock source and
// disk cache. Cancel puts back what the dialog changed in the engine; OK applies the buffer
// setting. Both store the channel setup and the driver preference for the next start.
// The external wave editor dialog (template 1604, command 8011): the editor program's path,
// chosen with the file selector and kept in the settings group "WaveEditor", and the switch
// of external editing. User-interface thread only.

#include <cstdint>

// The closing id: 1 applied, 2 reverted, -1 when the dialog could not be made.
int32_t run_audio_setup_dialog();
int32_t run_wave_editor_dialog();

// The switch of external wave editing the wave editor dialog shows.
extern bool external_wave_editing;
