#pragma once
// The offline mixdown: renders a stretch of the song through the engine's mix faster than real
// time on the caller's thread and hands it to the caller block by block as file-ready bytes
// (the mixdown writer's packing). The master is inactive while it runs, so the driver's halves
// play silence or, when the job asks for monitoring, the block just rendered; the periodic
// thread is paused and the read-ahead runs on the caller's thread.

#include <cstdint>

#include "engine/api/orbdll.h"

class SmTrackManager;

// Results besides the frames written (after rate conversion).
inline constexpr int32_t kOfflineNoFrames = 0;       // the writer produced no frames for a block
inline constexpr int32_t kOfflineNoMemory = -1;      // no output block (nothing was set up)
inline constexpr int32_t kOfflineNoData = -2;        // no track delivers data beyond the position
inline constexpr int32_t kOfflineWriteRefused = -3;  // the write callback answered 0

int32_t processOffline(SmTrackManager& manager, const SmOfflineRecord& job);
