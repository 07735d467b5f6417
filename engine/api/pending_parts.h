#pragma once
// Steps of the engine's other units that the open and close sequences and the driver
// exports call. Until a unit is built its entries here answer as when it has nothing to do:
// the recorder does not record, nothing scrubs, there is no click and no time code; calls
// that need a missing unit answer their refusal.
// Each unit replaces its entries when it is built.

#include <cstdint>

#include "engine/api/engine_state.h"

// Recorder (built: engine/disk/recorder.h).
#include "engine/disk/recorder.h"

// What the tracks ask of the scrub player: whether it runs and takes appended segments.
bool scrubPlayerActive();
void scrubAppendSegment(const SmSegmentRecord& record);

// Master processor (built: engine/master/master_processor.h).
#include "engine/master/master_processor.h"

// Input meters (built: engine/strip/input_meters.h).
#include "engine/strip/input_meters.h"

// Parameter feeder (built: engine/api/param_feeder.h).
#include "engine/api/param_feeder.h"

// Track manager, transport and strips (built: engine/strip/track_manager.h, engine/master/transport.h).
#include "engine/master/transport.h"
#include "engine/strip/track_manager.h"

// Driver host controls (built: engine/driver/driver_controls.h).
#include "engine/driver/driver_controls.h"

// Click (built: engine/master/click.h).
#include "engine/master/click.h"

// Time-code reader (built: engine/driver/time_code.h).
#include "engine/driver/time_code.h"
