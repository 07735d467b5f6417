#pragma once
// Sends a dispatcher opcode through a record, as a host does.

#include "plugins/kit/orb_protocol.h"

inline intptr_t send(OrbPluginRecord* r, int32_t opcode, int32_t index = 0, int32_t value = 0, void* ptr = nullptr,
                     float opt = 0.0f) {
    return r->dispatch(r, opcode, index, value, ptr, opt);
}
