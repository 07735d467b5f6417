#pragma once
// The transport functions the shell's start-up, shut-down and window layer reach through its
// sequencer entries (the shell declares shell-local functions of the same names, so code that
// sees the shell's services takes the addresses from here).

#include <cstdint>

struct TransportEntries {
    int16_t (*create)();
    int16_t (*destroy)();
    void (*stop)();
    int16_t (*any_arrangement_changed)();
    void (*clear_arrangement_changed)();
    uint32_t (*set_arrangement_changed)(int16_t slot);
};
TransportEntries transport_entries();
// Whether a MIDI take is being recorded (the transport block's recordFlags bit 15).
bool transport_recording_now();
