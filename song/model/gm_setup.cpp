#include "song/model/gm_setup.h"

GMSetupRecord initial_gm_setup()
{
    GMSetupRecord record{};
    for (int i = 0; i < kGMChannels; ++i)
        record.channels[i] = GMChannelSetup{uint8_t(i == 9 ? 1 : 0), 100, 64, 40, 0, 0};
    record.port = 0;
    record.reverbType = 4;
    record.chorusType = 2;
    record.reverbTime = 64;
    record.mode = 0;
    return record;
}

GMSetupRecord gm_setup_record = initial_gm_setup();
