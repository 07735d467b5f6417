#pragma once
// The engine's units that the open and close sequences and the driver exports call.

#include <cstdint>

#include "engine/api/engine_state.h"

// Recorder (built: engine/disk/recorder.h).
#include "engine/disk/recorder.h"

// Scrub player (built: engine/disk/scrub_player.h).
#include "engine/disk/scrub_player.h"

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
