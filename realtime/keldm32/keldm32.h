#pragma once
// KELDM32, the lower MIDI library: it drives the MIDI devices of plat::midi for the MIDI
// extension, keeps the millisecond clock the extension runs on, and moves messages between
// the devices and rings in shared memory (formats.h).
//
// One service thread, on absolute 1 ms deadlines, does all device work: each millisecond it
// sends every record of the priority rings at once, moves normal-ring records into a per-
// device schedule and sends those whose due time has come (equal due times in ring order),
// runs the long system-exclusive hand-shake of each out-structure, and copies arrived input
// into the input rings under their busy count, running context-0 thru on the way. It never
// waits for a ring whose busy count is raised (it looks again next millisecond), allocates
// nothing and takes no lock. Device callbacks only stage input in a per-device ring. A thread
// that finds the service late may run a pass in its place (pass_if_behind); passes never overlap.
// Records that wait in a schedule for a later millisecond let it sleep until the first is due
// (a wake() brings it back sooner). With nothing to do (no record in a ring or a schedule, no
// hand-shake open, no keep_clock hold) it sleeps until a wake() or arrived input, looking again
// every kIdleLookMs, so the clock word moves in such steps then (the extension's idle timer
// reads the platform clock). A thread that wakes every millisecond anyway may run the passes
// itself (drive_passes): the service thread then sleeps through, and one wake-up a millisecond
// serves both.
//
// The exported operations take and answer 32-bit values and addresses; device numbers of
// kMaxDevices or more are outside the tables and answer null.

#include <cstdint>

#include "platform/base/export.h"

LUMISEL_EXPORT_C void* GetTime16();
LUMISEL_EXPORT_C void* GetOutStruct16(uint32_t device);
LUMISEL_EXPORT_C void* OpenIn16(uint32_t device, uint32_t port_id, uint32_t kind, uint32_t port_bit);
LUMISEL_EXPORT_C void* OpenOut16(uint32_t device, uint32_t port_id, uint32_t kind);
LUMISEL_EXPORT_C void* GetPriorityBuffer16(uint32_t device);
LUMISEL_EXPORT_C uint32_t CloseIn16(uint32_t device);
LUMISEL_EXPORT_C uint32_t CloseOut16(uint32_t device);
LUMISEL_EXPORT_C void* ConfigThru16();

namespace keldm {

inline constexpr uint32_t kMaxDevices = 96;
inline constexpr uint32_t kInRingBytes = 16384;
inline constexpr uint32_t kOutRingBytes = 16384;
inline constexpr uint32_t kPriorityRingBytes = 4096;
inline constexpr uint32_t kScheduleSize = 2048;     // records waiting for their due time, per output
inline constexpr uint32_t kLongTimeoutMs = 2000;    // an opened hand-shake with no chunk is given up
inline constexpr uint32_t kMaxInputPiece = 256;     // longer system exclusive is staged in pieces
inline constexpr uint32_t kIdleLookMs = 100;        // the idle service's look without a wake

struct Counters {
    uint32_t input_dropped;     // input records that found the input ring full
    uint32_t staging_dropped;   // input that found the staging ring full
    uint32_t send_failures;     // sends the device did not take
    uint32_t long_timeouts;     // hand-shakes given up
};
Counters counters(bool output, uint32_t device);

// Stops the service thread (it starts again with the next open or GetTime16). Tests call it
// before they take the virtual clock away.
void shutdown();

// Called after every pass, on the thread that ran it (tests: allocation counting per thread).
void set_pass_hook(void (*hook)());
// Called after a pass that moved input into an input ring, on the thread that ran it.
void set_input_hook(void (*hook)());

// A writer of output records calls wake() after writing, so a sleeping service sends them in
// time. Cheap while the service is awake: one atomic load.
void wake();
// While a hold is on (the calls nest), the service passes every millisecond whatever it has to
// do, so the clock word moves on every millisecond (the timer thread's running state).
void keep_clock(bool on);
// While a drive is on (the calls nest), the caller promises a pass every millisecond, kPhaseNs
// into it, through pass_if_behind: the service thread sleeps through, wake() and arrived input
// leave it sleeping (the driver's next pass takes them), and the clock word moves with the
// driver's passes. Letting go wakes the service for what is left.
void drive_passes(bool on);
inline constexpr uint64_t kPassPhaseNs = 20'000;   // a pass's place in its millisecond

// For a thread that woke for millisecond `ms` and finds the clock word behind it: the service
// thread has not passed yet (the host may be holding its processor up), so the calling thread
// runs the pass in its place, sending what is due on time. Passes never overlap: false when
// one is under way on another thread or the service is stopped (nothing done); true when the
// word had reached `ms` or this call ran the pass.
bool pass_if_behind(uint32_t ms);

}  // namespace keldm
