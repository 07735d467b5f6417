#pragma once
// The extension's side of the lower MIDI library KELDM32 (realtime/keldm32): its clock word
// becomes the timer's millisecond clock, and the rings it shares carry whole messages between
// the devices and the ports. A writer raises a ring's busy count around each record; a
// reader leaves a ring alone while that count is raised. A null ring means the device did not
// open, and its transfers are skipped.

#include <cstdint>

#include "realtime/keld32/records.h"
#include "realtime/keldm32/formats.h"

namespace keld {

// Asks the library for its clock word and runs the timer on it (the platform clock when the
// library has none). True when the library's clock is in use.
bool use_lower_clock();

// Called after records were written into output rings: a sleeping service of the library
// looks at once, and the timer keeps its millisecond wake-ups for a while.
void output_written();

// One output's rings and the state of its byte stream between transfers.
struct LowerOutput {
    keldm::RingHeader* normal = nullptr;     // records sent at their due time
    keldm::RingHeader* priority = nullptr;   // records sent at once
    uint8_t status = 0;                      // status of the message being taken (running status)
    uint8_t data[2]{};
    int8_t have = 0;
    int8_t need = 0;
    int16_t sysexCount = -1;                 // -1: not inside system exclusive
    uint8_t sysex[keldm::kMaxShortSysex]{};
};

// Takes every byte a port has to send (next output byte) and writes it, as whole messages,
// into the output's rings: into the priority ring, at once, when the port's last send asked
// for it (priority flag 1), else into the normal ring with `due` as its due time (library
// clock). Running status in the port's byte stream is expanded again. Answers the records
// written; a record that finds its ring full is dropped (the ring counts it). Short system
// exclusive goes as one record; longer goes through the library's out-structure hand-shake,
// which is the device driver's, and is not written here.
int lower_transfer_output(IomPort* port, LowerOutput& out, uint32_t due);

// Feeds the records waiting in a device's input ring to the port's parser, each stamped with
// the clock's position and time at its millisecond (the timer's history). Answers the records
// taken; a ring whose busy count is raised is left for the next poll.
int lower_poll_input(IomPort* port, keldm::RingHeader* in);

}  // namespace keld
