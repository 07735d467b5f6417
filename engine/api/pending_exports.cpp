// The offline mixdown's export, until the mixdown is built: it answers 0, as while the
// engine is closed.

#include "engine/api/engine_state.h"

// Offline mixdown.
int32_t SM_processOffline(SmOfflineRecord*) {
    return 0;
}
