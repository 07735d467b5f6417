#pragma once
// The MIDI thru rules over the shared thru block, written once for both users: KELDM32 runs
// them for its own context (0) on every message of an ordinary input port, the sequencer for
// its context (1). The block is 3852 bytes; its layout is fixed and shared with KELDM32.
//
// NOT YET WRITTEN: the rules themselves (transformer rows, remote keys, swallowed keys and
// controllers, record-track port and channel, drum map, never-echoed channel) arrive with the
// sequencer's thru work. Until then run_thru_rules passes nothing: it answers 0 messages for
// every input, so hardware thru stays silent.

#include <cstddef>
#include <cstdint>

namespace thru {

inline constexpr size_t kThruBlockSize = 3852;
inline constexpr size_t kInputStateOffset = 1660;   // the input state record
inline constexpr size_t kContextOffset[2] = {3604, 3724};   // context 0 (library), 1 (program)
inline constexpr size_t kContextSize = 120;
inline constexpr uint16_t kInputSettingsVersion = 265;     // at input state + 48

// One message that thru sends: to the output port `port` ((driver slot << 4) | port index).
struct ThruSend {
    uint8_t port;
    uint32_t message;   // status | data 1 << 8 | data 2 << 16
};

// Runs the rules of `context` over one short message that arrived on `in_port` and writes the
// messages to send into `out` (room for `max_out`); answers how many. Real-time safe: no
// allocation, no lock. Passes nothing until the rules are written.
size_t run_thru_rules(uint8_t* block, int context, uint32_t message, uint8_t in_port,
                      ThruSend* out, size_t max_out) noexcept;

}  // namespace thru
