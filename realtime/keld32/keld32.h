#pragma once
// KELD32, the MIDI real-time extension: MIDI ports and their drivers, notification clients
// and the shared service table, and the timer with song time, position and tempo. Clients
// reach everything through three entries that take a 16-bit service code and the code's
// arguments (shorts, ints and pointers, each its own argument) and answer one value:
// status results 0 success, -1 not possible now or not assigned, -2 no such driver, port or
// object, -3 port reserved. Pointers come back whole, which is why the result is pointer
// sized. Codes and arguments: codes.h. A client registers with MEM 0 before anything else.

#include <cstdint>

#include "platform/base/export.h"

LUMISEL_EXPORT_C intptr_t IOM(int32_t code, ...);
LUMISEL_EXPORT_C intptr_t MEM(int32_t code, ...);
LUMISEL_EXPORT_C intptr_t TM(int32_t code, ...);

namespace keld {
// True once the timer thread started and found that the host refused it real-time scheduling
// (the user's RLIMIT_RTPRIO allows none); false while it has it and before it first started.
// Right after a start it waits until the thread has looked. Not under the real-time lock.
bool timer_without_realtime();
}  // namespace keld
