#pragma once
// The engine follows the song transport: the sequencer's requests to the audio device (start
// at a song time, stop, locate), the engine started timed to the real-time clock, the mixer
// automation fed ahead of playback, and the real-time clock kept in step with the driver's
// sample clock by the time-code hook.
//
// Threads: the requests run on the user-interface thread. The time-code hook runs on the
// real-time extension's timer thread on every tick; it allocates nothing, takes no lock and
// leaves the clock to the previous hook while the audio hold flag is set. A scheduled start
// is a song time the hook compares with the clock; the start it then makes is the engine's
// timed start (SM_startAt), which the engine takes from any thread. The parameter feeder runs
// on the engine's processing thread.

#include <atomic>
#include <cstdint>

struct TransportCommand;

// Set while audio is off or the audio system stops for a reconfiguration.
extern std::atomic<bool> audio_hold;
// Set when the engine started on request, cleared by stop.
extern std::atomic<bool> audio_device_started;

// The audio device's transport hook (the registry's TransportCommand: 0 start at, 1 stop,
// 2 locate; the position is song time in subframes). Ignored unless the engine is open,
// audio is on and the system is not suspended.
TransportCommand* transport_request(TransportCommand* command);
// The device's start hook: starts the engine when it is open.
int32_t start_request();
// The audio track scheduler: the start callback runs when the song clock reaches the time.
void schedule_audio_start(int32_t time);
bool audio_start_scheduled();
// User-interface thread, before the song clock starts: waits, at most 2 s, until the engine
// has the located tracks' first reads (SM_firstReadsReady). The start that the clock then
// makes on the timer thread is timed to the clock and cannot wait: a read not in by then is
// heard as silence in place of the located position's first samples. Nothing while the
// system takes no requests.
void await_first_reads();

void invalidate_channel(int32_t channel);
int32_t param_feeder(int32_t from, int32_t to);

// The tick hook of the real-time extension's service table (slot 9), installed in place of the
// previous one, which it calls when it does not act and which is put back on removal.
void timecode_hook();
void install_timecode_hook();
void remove_timecode_hook();
bool timecode_hook_installed();

// True once after a start: the pending audio event preview is for the user-interface side to
// start (the poll does).
bool take_preview_start();

// Song time in subframes to the engine's sample position at the device rate, and back.
int32_t song_time_to_samples(int32_t time);
