// Exports whose work belongs to engine units not built yet: the offline mixdown and the
// scrub player. Each answers what the export answers while the engine is closed, which is all
// the engine can be until the driver host opens a driver: SM_open fails with 0x4300 before
// anything here could act. A unit replaces its entries here with its own when it is built.

#include <cstring>

#include "engine/api/engine_state.h"

// Offline mixdown.
int32_t SM_processOffline(SmOfflineRecord*) {
    return 0;
}

// Scrub player.
int32_t SM_scrubFeedStart(int32_t, int32_t, SmSampleFeeder) {
    return 0;
}

int32_t SM_scrubFeedSetTime(int32_t) {
    return 0;
}

int32_t SM_scrubFeedEnd() {
    return 0;
}
