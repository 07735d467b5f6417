#pragma once
// Freezing play parameters: the transpose, velocity, length, delay, channel, program,
// volume, pan and bank settings that players apply to a part on the fly are written into
// the part's packed events and then reset, so that the part sounds the same without them.
#include <cstdint>
#include "song/model/records.h"

// Song message texts of the freeze command.
constexpr int32_t kTextFreezeShared = 15464;
constexpr int32_t kTextFreezeCancel = 15465;
constexpr int32_t kTextFreezeGo = 15466;
constexpr int32_t kTextFreezeUndo = 15467;

int16_t freeze_play_parameters();
int16_t freeze_part_play_parameters(TrackRecord* part);
int16_t unshare_part_data(TrackRecord* part);
