/*
 * Builds the default General MIDI mixer record and initialises the global copy from it, with
 * channel index 9 alone on program 1.
 */
#include "song/model/gm_setup.h"

GmMixerSettings initial_gm_setup()
{
    GmMixerSettings record{};
    for (int i = 0; i < kGMChannels; ++i)
        record.channels[i] = GMChannelSetup{uint8_t(i == 9 ? 1 : 0), 100, 64, 40, 0, 0};
    record.output = 0;
    record.reverb_type = 4;
    record.chorus_type = 2;
    record.reverb_time = 64;
    record.mode = 0;
    return record;
}

GmMixerSettings gm_setup_record = initial_gm_setup();
