#pragma once
// The transport: all audio channels move together between stopped, located and running, and
// the positions are published in samples. Its words live in the SmTrackManager; the master
// processor advances the current position each half and begins a timed start.
//
// Every operation changes the state word and the channel sets under the engine lock; the
// exports guard against re-entry with a plain counter (a host callback run during a transport
// export that calls another returns at once).

#include <cstdint>

#include "engine/api/index_set.h"

class SmTrackManager;

// Processing begins this far ahead of the located position: output latency + 2 blocks.
int32_t transportLeadIn();

// Whether every track of the mask prepared; position: in the located position, out where sound starts.
bool transportStart(SmTrackManager& manager, int32_t& position, const SmIndexSet& mask);
bool transportStartAt(SmTrackManager& manager, int32_t& position, const SmIndexSet& mask, double nanoseconds);
bool transportStop(SmTrackManager& manager, const SmIndexSet& mask, bool forced);
bool transportLocate(SmTrackManager& manager, int32_t position, const SmIndexSet& mask);
int32_t transportRestartInPlace(SmTrackManager& manager);
// The running position: current + block size x the block's index in the driver's half.
int32_t transportRunningPosition(const SmTrackManager& manager);

// Transport stop over all channels; what the close, channel changes and the driver host use.
void stopAll(SmTrackManager* manager, bool forced);
void transportHalt();                  // a forced stop
bool transportRunning();
double transportSongPosition();        // the located position, samples
