#pragma once
// The sequencer's global state: the two timer task records it hands to the real-time
// extension, the client records and the numbers the extension gave back, the send functions
// taken from the extension's tables, and the counters by which code tells that it runs inside
// a timer callback.
//
// Threads: the task callbacks run on the extension's timer thread; start-up, shut-down and
// every list change run on the user-interface thread, which keeps the timer away with the
// real-time lock (song/model/rt_lock.h). The counters the callbacks keep are written only by the
// timer thread; the ones other threads read are atomics.

#include <atomic>
#include <cstdint>

#include "realtime/keld32/records.h"
#include "realtime/keld32/time_record.h"

constexpr int16_t kSongTaskPriority = 0x3FFF;
constexpr int16_t kOutputTaskPriority = 0x7FF0;   // runs before the song task of the same tick
constexpr int32_t kStartTickStep = 2;             // ticks per task call at start-up
constexpr int16_t kFourTickReload = 4;
constexpr int16_t kWindowTicks = 88;              // ticks of one preparation window
constexpr int32_t kNever = 0x7FFFFFFF;            // never, or an open end

// The two timer tasks (static for the program's lifetime: the extension keeps their address).
extern TmTask song_task;
extern TmTask output_task;
// The program's client record ("LUMORA") and the numbers the extension gave back.
extern MemClient sequencer_client;
extern int16_t client_key;              // from MEM 0; 0 while not registered
extern int16_t input_client_number;     // from IOM 16; kept for IOM 17
extern int16_t song_task_number;        // from TM 32; kept for TM 33
extern int16_t output_task_number;

// Song ticks per task call: 1, 2 or 4 (set_tick_step).
extern std::atomic<int32_t> tick_step;

// Raised at the entry and lowered at the exit of every task callback (and the MIDI input
// callback). It counts per thread, so that only code on the thread that runs a callback sees
// itself inside one.
extern thread_local int16_t in_task_counter;
inline bool in_timer_task() { return in_task_counter != 0; }

extern int16_t clock_tick_flag;                    // non-zero while clock_tick_task runs
extern std::atomic<int16_t> locating_counter;      // non-zero while a locate or stop task runs
extern std::atomic<int32_t> running_tick_counter;  // ticks; never jumps (audition, meters)
extern int16_t four_tick_countdown;                // reloaded to 4
extern int16_t window_counter;                     // ticks of the current 88-tick window

// The callback armed by arm_timed_callback: called once from the position tick when the song
// time reaches its time.
struct ArmedCallback {
    std::atomic<int16_t> armed;
    std::atomic<int32_t> time;     // subframes, as the time record's song time; < 0 at once
    std::atomic<void (*)()> function;
    std::atomic<int16_t> fired;    // set to 1 by the call; cleared by locate and stop
};
extern ArmedCallback armed_callback;

// The send functions of the extension: slot 0 of the fast send table (IOM 25), used by
// midi_out, and slot 18 of the IOM function table (IOM 24), the block send.
extern std::atomic<SendPackedFn> midi_send_function;
extern std::atomic<SendGeneratedFn> block_send_function;

// The time record readers see until TM 40 has answered: zero, a stopped clock at 0.
extern TmTimeRecord placeholder_time_record;
// The time record in force (glbtm's target).
TmTimeRecord& time_record_now();

// The song position (ticks): the transport block's songPosition, advanced by the position
// tick, set by locate and the cycle jump, read by the user-interface thread.
struct SongPositionCell {
    int32_t load() const;
    void store(int32_t value);
    SongPositionCell& operator=(int32_t value)
    {
        store(value);
        return *this;
    }
};
extern SongPositionCell song_position;
