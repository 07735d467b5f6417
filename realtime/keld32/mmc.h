#pragma once
// The machine-control driver "MMC": a time-code sync source that runs an external tape machine
// or recorder with MIDI Machine Control while the clock chases the machine's time code. While
// it is the chosen time-code driver it owns the transport hook (play and continue start the
// machine, stop stops it, cycle jumps relocate it) and punches the machine in and out at the
// locators and arms its tracks as the program's recording state says (notification 124).

#include <cstdint>

#include "realtime/keld32/records.h"

namespace keld {

// Creates and registers the driver (first build).
void create_mmc_driver();
IomDriver* mmc_driver();

// What the driver keeps, for tests and the program's status display.
struct MmcState {
    bool enabled, active, recording, armed;
    bool punchInEnabled, punchOutEnabled, punchInPending;
    int32_t punchInTime, punchOutTime;       // subframes
    int32_t strobeLead, exitLead;            // subframes
    int32_t locateDistance;                  // subframes
    int16_t machineType;                     // 0 24, 1 25, 2 30 drop-frame, 3 30 frames
    uint8_t locateTarget[4];                 // hours, minutes, seconds, frames
};
MmcState mmc_state();

// Hours (within a day), minutes, seconds and frames of a time in subframes (80 a frame) at a
// frame type; drop-frame numbering when `drop` is set.
struct SmpteTime {
    int16_t hours, minutes, seconds, frames;
};
SmpteTime mmc_smpte_of(int32_t time, int16_t frameType, bool drop);

}  // namespace keld
