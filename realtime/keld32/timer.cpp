// The timer thread and the timer tasks.
//
// One time-critical thread drives the extension. It wakes, looks at the millisecond clock and
// processes every millisecond due since its last pass; each millisecond runs timer ticks at 40
// per SMPTE frame (an accumulator in 1/10000 ms per tick), and each tick polls the inputs,
// moves the clock (time by 2 subframes, position by the tempo) and steps the task lists.
// Between passes it sleeps until an absolute deadline just after the next millisecond of the
// platform clock begins (timer slack at its minimum, real-time scheduling where the user's
// limits allow), so every millisecond is processed as soon as it has passed and the waits add
// no drift; a late thread catches up in a burst, and a backlog beyond 5 s is dropped. A sleep
// time (TM 51) of 0 makes the thread poll instead. All arithmetic on clock values is 32-bit
// and wraps. While it wakes every millisecond it runs the lower library's pass of each
// millisecond itself, before its ticks, so one wake-up a millisecond serves both and the
// library's service thread sleeps.
//
// Millisecond wake-ups are kept for when they matter: while the song runs, a count-in or a
// time-code lock is on, commands or a cycle jump wait, and for 2 s after MIDI input arrived,
// output was written or a service woke the thread. Otherwise the thread is idle: it sleeps for
// the sleep time (or until woken by input, a start or a count-in), processes the milliseconds
// passed in one burst on the platform clock, and hands the lower library's passes back to its
// service, which may then sleep too. A song started while the thread was idle begins at
// the millisecond of the start: the stopped time not yet processed is not played.
//
// The real-time lock (song/model/rt_lock.h, cells in the time record) keeps other threads' list
// changes out of a running tick: a tick enters by compare-exchange and counts itself missed
// when that fails; while anybody holds the lock no millisecond is processed, and the drive
// hook makes up missed ticks afterwards. Nothing on the tick path allocates.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "platform/base/clock.h"
#include "platform/base/sync.h"
#include "platform/base/thread.h"
#include "realtime/keld32/internal.h"
#include "realtime/keld32/keld32.h"
#include "realtime/keld32/timing.h"
#include "realtime/keldm32/keldm32.h"

namespace keld {
namespace {

TmTimeRecord g_record{};
const RtLockCells g_lock_cells{&g_record.lockCounter, &g_record.tickNesting, &g_record.tickThread};

std::atomic<const uint32_t*> g_clock_word{nullptr};
std::atomic<void (*)()> g_input_poll{nullptr};

// The wake-up after each millisecond boundary, where the lower library's pass belongs: the
// thread runs that pass itself (it drives the passes while it wakes every millisecond), which
// sends what is due and stores the clock word, and then processes its ticks.
constexpr uint64_t kMsNs = 1'000'000;
constexpr uint64_t kWakePhaseNs = keldm::kPassPhaseNs;
constexpr int kWordRetries = 8;
constexpr uint64_t kWordRetryNs = 50'000;
constexpr int32_t kActiveHoldMs = 2000;
thread_local bool t_timer_thread = false;

// Rate table: 1/10000 ms per timer tick, by rate index.
constexpr int32_t kRates[4] = {10417, 10000, 8333, 8342};
constexpr int kMaxTasks = 16;

struct HistoryEntry {
    int32_t position;
    int32_t time;
};

struct TimerThread {
    std::unique_ptr<plat::Thread> thread;
    std::atomic<bool> started{false};
    std::atomic<bool> stopRequest{false};
    std::atomic<uint32_t> next{0};       // next millisecond to process
    std::atomic<int> rateIndex{1};
    int32_t accumulator = 0;             // timer thread only, once it runs
    // A restart asked while the thread runs (a new frame type): the millisecond to go on from,
    // for the thread to take over with the reset of its own counters; -1 none.
    std::atomic<int64_t> restartAt{-1};
    std::atomic<int32_t> sleepMs{19};
    // Set by the thread before its first pass: 1 real-time scheduling, 0 refused, -1 not yet.
    std::atomic<int> realtime{-1};
    HistoryEntry history[2048]{};
    HistoryEntry lastSeen{};   // position and time as the last tick left them (under the lock)
    std::atomic<uint32_t> lastActivity{0};   // clock ms of the last input or output
    std::atomic<bool> waiting{false};        // in its idle sleep: wake_timer() sets the event
    // Holding the lower library's clock (every-millisecond state): the clock word is current
    // only then, so an idle thread reads the platform clock, the word's own source.
    std::atomic<bool> clockHeld{false};
    // A song started while the thread was idle: the millisecond it goes on from (the ones it
    // had not processed before it were stopped time); -1 none.
    std::atomic<int64_t> idleStartAt{-1};
    // Set by each tick: a count-in or a time-code lock is on, or commands or a cycle jump wait.
    std::atomic<bool> clockBusy{false};
    plat::Event wake{false, false, "KELD timer wake"};
} g_timer;

// A timer still running when the library goes away (a client that never left) is asked to
// stop and joined, before the thread record goes.
struct StopAtUnload {
    ~StopAtUnload() { timer_stop(); }
} g_stop_at_unload;

// Task array and the lists built from it. The counts live in the time record.
struct TaskLists {
    TmTask* tasks[kMaxTasks]{};
    TmTask* musicalTicks[kMaxTasks]{};
    TmTask* realtimeTicks[kMaxTasks]{};
    TmTask* musicalClocks[kMaxTasks]{};
    TmTask* realtimeClocks[kMaxTasks]{};
    TmPlainFn starts[kMaxTasks]{};
    TmPlainFn stops[kMaxTasks]{};
    TmLocateFn locates[kMaxTasks]{};
    TmLocatorsFn locators[kMaxTasks]{};
    TmPlainFn cycleJumps[kMaxTasks]{};
} g_lists;

// Deferred command ring: 256 bytes of entries (a 16-bit code, a locate adds 32 bits).
constexpr uint32_t kDeferredBytes = 256;
uint8_t g_deferred[kDeferredBytes];

int32_t now_diff(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }

template <class T>
void insert_by_priority(T** list, int16_t& count, T* task)
{
    int at = 0;
    while (at < count && list[at]->priority >= task->priority) ++at;
    for (int i = count; i > at; --i) list[i] = list[i - 1];
    list[at] = task;
    ++count;
}

template <class T>
void remove_entry(T* list, int16_t& count, T entry)
{
    for (int i = 0; i < count; ++i) {
        if (list[i] != entry) continue;
        for (int j = i; j + 1 < count; ++j) list[j] = list[j + 1];
        list[--count] = T{};
        return;
    }
}

template <class T>
void append(T* list, int16_t& count, T entry)
{
    if (entry != nullptr && count < kMaxTasks) list[count++] = entry;
}

// Steps one tick or clock list up to `clock`. `own` is this list's running priority, `other`
// the other list's (a task of lower priority than the one running there waits).
void step_list(TmTask** list, int16_t count, int32_t clock, int32_t step, bool clocks, int16_t& own,
               const int16_t& other)
{
    for (int i = 0; i < count; ++i) {
        TmTask* task = list[i];
        if (task->busy.load(std::memory_order_relaxed) != 0 || task->priority < other) break;
        task->busy.store(0x80, std::memory_order_relaxed);
        own = task->priority;
        int32_t& counter = clocks ? task->clockCounter : task->tickCounter;
        int16_t& countdown = clocks ? task->clockCountdown : task->tickCountdown;
        TmTickFn fn = clocks ? task->clock : task->tick;
        while (now_diff(static_cast<uint32_t>(clock), static_cast<uint32_t>(counter)) > 0) {
            counter += step;
            if (--countdown <= 0) {
                countdown = task->divider > 0 ? task->divider : 1;
                if (fn != nullptr) fn(task);
            }
        }
        task->busy.store(0, std::memory_order_relaxed);
        own = kNoRunningPriority;
    }
}

void step_musical_ticks()
{
    TmTimeRecord& r = g_record;
    step_list(g_lists.musicalTicks, r.musicalTickCount, r.position, 1, false, r.musicalRunningPriority,
              r.realtimeRunningPriority);
}
void step_realtime_ticks()
{
    TmTimeRecord& r = g_record;
    step_list(g_lists.realtimeTicks, r.realtimeTickCount, r.time, 5, false, r.realtimeRunningPriority,
              r.musicalRunningPriority);
}
void step_musical_clocks()
{
    TmTimeRecord& r = g_record;
    step_list(g_lists.musicalClocks, r.musicalClockCount, r.idleTicks, 1, true, r.musicalRunningPriority,
              r.realtimeRunningPriority);
}
void step_realtime_clocks()
{
    TmTimeRecord& r = g_record;
    step_list(g_lists.realtimeClocks, r.realtimeClockCount, r.idleTime, 1, true, r.realtimeRunningPriority,
              r.musicalRunningPriority);
}

void advance_step()
{
    TmTimeRecord& r = g_record;
    r.time += 2;
    r.msAccumulator = static_cast<int16_t>(r.msAccumulator - 2000);
    while (r.msAccumulator < 0) {
        ++r.songMs;
        r.msAccumulator = static_cast<int16_t>(r.msAccumulator + r.subframesPerSecond);
    }
    r.tempoAccumulator -= r.tempo * 2;
    while (r.tempoAccumulator < 0) {
        // Following MIDI clock, the position never runs ahead of the clocks received.
        if (r.followingClock != 0) {
            if (r.clockTicksAllowed <= 0) {
                r.tempoAccumulator = 0;
                break;
            }
            --r.clockTicksAllowed;
        }
        ++r.targetPosition;
        r.tempoAccumulator += r.tempoDivisor;
    }
    if (r.followingClock != 0 && r.clockTicksAllowed > 15) {
        r.targetPosition += r.clockTicksAllowed - 16;
        r.clockTicksAllowed = 16;
    }
    while (r.position < r.targetPosition) {
        if (r.cycleOn != 0 && r.position == r.rightLocator) {
            if (r.cycleJumpPending == 0) {
                r.rightReachedTime = r.time;
                r.cycleJumpPending = 1;
                break;
            }
            return;
        }
        ++r.position;
        song_tick_bookkeeping();
        step_musical_ticks();
    }
    r.realtimePhase = static_cast<int16_t>(r.realtimePhase - 2);
    if (r.realtimePhase < 0) {
        step_realtime_ticks();
        r.realtimePhase = static_cast<int16_t>(r.realtimePhase + 5);
    }
}

void run_clock()
{
    TmTimeRecord& r = g_record;
    if (std::atomic_ref<int16_t>(r.running).load(std::memory_order_relaxed) == 0) {
        r.idleTime += 2;
        if (r.lockedToTimecode != 0) {
            if (chase_start_due(r.currentMs)) {
                go();
                return;
            }
            if (r.deferredCount == 0 && --r.timecodeWatchdog < 0) {
                lose_sync();
                return;
            }
        }
        r.idleAccumulator -= r.workingTempo * 2;
        while (r.idleAccumulator < 0) {
            if (r.countInActive != 0 && count_in_step()) return;
            ++r.idleTicks;
            step_musical_clocks();
            r.idleAccumulator += r.tempoDivisor;
        }
        r.realtimeClockPhase = static_cast<int16_t>(r.realtimeClockPhase - 2);
        while (r.realtimeClockPhase < 0) {
            step_realtime_clocks();
            r.realtimeClockPhase = static_cast<int16_t>(r.realtimeClockPhase + 5);
        }
        return;
    }
    if (DriveHookFn drive = load_cell(drive_hook_cell)) drive();
    if (--r.timecodeWatchdog < 0) {
        lose_sync();
        return;
    }
    while (r.time + 2 <= r.targetTime) advance_step();
}

// Deferred commands, oldest first.
bool take_deferred(int16_t& command, int32_t& position)
{
    TmTimeRecord& r = g_record;
    if (r.deferredCount == 0) return false;
    uint32_t at = r.deferredRead;
    std::memcpy(&command, g_deferred + at, 2);
    at += 2;
    if (command == 3) {
        std::memcpy(&position, g_deferred + at, 4);
        at += 4;
    }
    if (at + 6 > kDeferredBytes) at = 0;
    r.deferredRead = at;
    --r.deferredCount;
    return true;
}

void after_outermost_tick()
{
    TmTimeRecord& r = g_record;
    if (r.cycleJumpPending != 0) {
        if (!rt_lock_timer_try(g_lock_cells)) return;
        r.cycleJumpPending = 0;
        perform_cycle_jump();
        rt_lock_timer_leave_cells(g_lock_cells);
    }
    if (r.deferredCount == 0) return;
    if (!rt_lock_timer_try(g_lock_cells)) return;
    int16_t command = 0;
    int32_t position = 0;
    while (take_deferred(command, position)) {
        switch (command) {
        case 0: go(); break;
        case 1: stop_clock(); break;
        case 2: start_notification(); break;
        case 3: locate(position); break;
        default: break;
        }
    }
    rt_lock_timer_leave_cells(g_lock_cells);
}

// The free-running counter again, where other threads can read it atomically: its cell in the
// time record is not aligned for an atomic word.
std::atomic<int32_t> g_free_running{0};

void timer_tick()
{
    TmTimeRecord& r = g_record;
    // a counter that wraps: it runs past the largest number after some 12 days of ticks
    r.freeRunning = static_cast<int32_t>(static_cast<uint32_t>(r.freeRunning) + 2u);
    g_free_running.store(r.freeRunning, std::memory_order_release);
    if (!rt_lock_timer_try(g_lock_cells)) {
        std::atomic_ref<int16_t>(r.missedTicks).fetch_add(1, std::memory_order_relaxed);
        return;
    }
    run_clock();
    g_timer.lastSeen = {r.position, r.time};
    g_timer.clockBusy.store(r.countInActive != 0 || r.lockedToTimecode != 0 || r.deferredCount != 0 ||
                                r.cycleJumpPending != 0,
                            std::memory_order_release);
    rt_lock_timer_leave_cells(g_lock_cells);
    if (std::atomic_ref<int16_t>(r.tickNesting).load() < 0 && !rt_lock_cells_held(g_lock_cells))
        after_outermost_tick();
}

// Takes over a restart that timer_start asked for.
void take_restart()
{
    const int64_t at = g_timer.restartAt.exchange(-1, std::memory_order_acquire);
    if (at < 0) return;
    g_timer.next.store(static_cast<uint32_t>(at), std::memory_order_relaxed);
    g_timer.accumulator = 0;
    g_record.largestLateness = 0;
}

// Skips what an idle thread had not processed when a song started: stopped time, which
// must not play as the song's first milliseconds. Input of those milliseconds is stamped
// with the start.
void take_idle_start()
{
    const int64_t at = g_timer.idleStartAt.exchange(-1, std::memory_order_acquire);
    if (at < 0) return;
    uint32_t next = g_timer.next.load(std::memory_order_relaxed);
    const auto start = static_cast<uint32_t>(at);
    if (now_diff(start, next) <= 0 || now_diff(start, next) > 2048) return;
    for (; next != start; ++next) g_timer.history[next % 2048] = g_timer.lastSeen;
    g_timer.next.store(next, std::memory_order_relaxed);
}

void process_due()
{
    TmTimeRecord& r = g_record;
    take_restart();
    take_idle_start();
    const int32_t rate = kRates[g_timer.rateIndex.load(std::memory_order_relaxed)];
    const uint32_t now = clock_now();
    uint32_t next = g_timer.next.load(std::memory_order_relaxed);
    if (now_diff(now, next) > r.largestLateness) r.largestLateness = now_diff(now, next);   // packed fields: no references
    while (now_diff(now, next) > 0) {
        if (now_diff(now, next) > 5000) {
            next = now;
            break;
        }
        if (rt_lock_cells_held(g_lock_cells)) break;
        g_timer.accumulator -= 10000;
        r.currentMs = static_cast<int32_t>(next);
        while (g_timer.accumulator < 0) {
            g_timer.accumulator += rate;
            if (auto poll = g_input_poll.load(std::memory_order_acquire)) poll();
            timer_tick();
        }
        g_timer.history[next % 2048] = g_timer.lastSeen;
        ++next;
        // Sends of the next millisecond's ticks are due from it, also within a burst.
        g_timer.next.store(next, std::memory_order_relaxed);
    }
    g_timer.next.store(next, std::memory_order_relaxed);
}

// True while the thread should wake every millisecond (see the top of the file).
bool every_millisecond()
{
    const TmTimeRecord& r = g_record;
    if (std::atomic_ref<const int16_t>(r.running).load(std::memory_order_acquire) != 0) return true;
    if (g_timer.clockBusy.load(std::memory_order_acquire)) return true;
    const int32_t since = now_diff(clock_now(), g_timer.lastActivity.load(std::memory_order_acquire));
    return since >= 0 && since < kActiveHoldMs;
}

// Sleeps the sleep time unless woken. The waiting flag is set before the last look at the
// state and a waker looks at it after its change (both sequentially consistent), so no wake
// is lost to the fall asleep.
void idle_sleep()
{
    g_timer.waiting.store(true, std::memory_order_seq_cst);
    if (!every_millisecond() && !g_timer.stopRequest.load())
        g_timer.wake.wait(static_cast<uint32_t>(g_timer.sleepMs.load(std::memory_order_relaxed)));
    g_timer.waiting.store(false, std::memory_order_seq_cst);
}

// The thread's hold on the lower library: none (idle), its clock (polling: the service passes
// every millisecond), or its passes (millisecond wake-ups: this thread runs them).
enum class Hold { None, Clock, Drive };

void let_go(Hold hold)
{
    if (hold == Hold::Clock) keldm::keep_clock(false);
    if (hold == Hold::Drive) keldm::drive_passes(false);
}

int timer_body()
{
    t_timer_thread = true;
    plat::minimise_current_timer_slack();
    g_timer.realtime.store(plat::current_thread_runs_realtime() ? 1 : 0);
    uint64_t wake = 0;
    Hold holding = Hold::None;
    while (!plat::Thread::current_stop_requested() && !g_timer.stopRequest.load()) {
        const bool fast = every_millisecond();
        const bool polling = g_timer.sleepMs.load(std::memory_order_relaxed) <= 0;
        const Hold hold = !fast ? Hold::None : polling ? Hold::Clock : Hold::Drive;
        if (hold != holding) {
            let_go(holding);
            if (hold == Hold::Clock) keldm::keep_clock(true);
            if (hold == Hold::Drive) keldm::drive_passes(true);
            holding = hold;
            g_timer.clockHeld.store(fast, std::memory_order_seq_cst);
        }
        if (polling) {
            plat::sleep_ms(0);
        } else if (!fast) {
            idle_sleep();
        } else {
            // The next millisecond after the last wake-up and after now; the time is read
            // without a clock query, so that under the virtual clock only the waits move it.
            wake = (std::max(wake, plat::clock_peek_ns()) / kMsNs + 1) * kMsNs + kWakePhaseNs;
            plat::sleep_until_ns(wake);
            // The lower library's clock word moves at each pass. It lags the millisecond woken
            // in until this thread runs the pass; while a pass is under way on the service
            // thread (woken for input before the drive began) it looks again shortly, rather
            // than leave that millisecond to the next pass.
            const auto woken = static_cast<uint32_t>(wake / kMsNs);
            for (int i = 1; i <= kWordRetries && now_diff(woken, clock_now()) > 0; ++i)
                if (!keldm::pass_if_behind(woken))
                    plat::sleep_until_ns(wake + static_cast<uint64_t>(i) * kWordRetryNs);
        }
        if (g_timer.stopRequest.load()) break;
        process_due();
    }
    let_go(holding);
    g_timer.clockHeld.store(false);
    return 0;
}

int rate_index_of(int16_t frameType)
{
    switch (frameType) {
    case 0: return 0;
    case 1: return 1;
    case 2:
    case 3: return 2;
    default: return 3;
    }
}

}  // namespace
}  // namespace keld

TmTimeRecord& time_record() { return keld::g_record; }
const RtLockCells& time_record_lock() { return keld::g_lock_cells; }

namespace keld {

int32_t free_running_count() { return g_free_running.load(std::memory_order_acquire); }

uint32_t clock_now()
{
    if (const uint32_t* word = g_clock_word.load(std::memory_order_acquire))
        if (g_timer.clockHeld.load(std::memory_order_acquire))
            return std::atomic_ref<const uint32_t>(*word).load(std::memory_order_acquire);
    return plat::clock_ms();
}

void set_clock_word(const uint32_t* word) { g_clock_word.store(word, std::memory_order_release); }
uint32_t next_ms_to_process() { return g_timer.next.load(std::memory_order_relaxed); }

void set_input_poll(void (*poll)()) { g_input_poll.store(poll, std::memory_order_release); }

void wake_timer()
{
    g_timer.lastActivity.store(clock_now(), std::memory_order_seq_cst);
    if (g_timer.waiting.load(std::memory_order_seq_cst)) g_timer.wake.set();
}

void song_started()
{
    // The millisecond that just ended is the song's first, as for a thread that wakes every
    // millisecond and had not processed it yet.
    if (!g_timer.clockHeld.load(std::memory_order_seq_cst) && !t_timer_thread)
        g_timer.idleStartAt.store(clock_now() - 1, std::memory_order_release);
    wake_timer();
}

void lock_enter() { rt_lock_enter(g_lock_cells); }
void lock_leave() { rt_lock_leave(g_lock_cells); }
bool lock_held() { return rt_lock_cells_held(g_lock_cells); }

TmTask** task_array() { return g_lists.tasks; }

void run_timer_tick() { timer_tick(); }

void timer_start(int16_t frameType)
{
    g_timer.rateIndex.store(rate_index_of(frameType));
    // A running thread resets its counters itself, before its next pass.
    if (g_timer.started.load()) {
        g_timer.restartAt.store(clock_now(), std::memory_order_release);
        return;
    }
    g_timer.restartAt.store(-1);
    g_timer.next.store(clock_now());
    g_timer.lastActivity.store(clock_now() - kActiveHoldMs);
    g_timer.accumulator = 0;
    g_record.largestLateness = 0;
    plat::set_process_priority_high(true);
    g_timer.stopRequest.store(false);
    g_timer.thread = plat::Thread::create("KELD timer", timer_body, true);
    if (!g_timer.thread) return;
    g_timer.thread->set_priority(plat::Priority::TimeCritical);
    g_timer.realtime.store(-1);
    g_timer.started.store(true);
    g_timer.thread->resume();
}

bool timer_without_realtime()
{
    // A thread just started tells first thing whether it got real-time scheduling.
    while (g_timer.started.load() && g_timer.realtime.load() < 0) plat::sleep_ms(1);
    return g_timer.realtime.load() == 0;
}

void timer_stop()
{
    if (!g_timer.started.load()) return;
    g_timer.stopRequest.store(true);
    g_timer.thread->request_stop();
    wake_timer();
    // A thread that does not end within a second is left running on its own, never killed.
    if (!g_timer.thread->join_for(1000)) g_timer.thread->detach();
    g_timer.thread.reset();
    g_timer.started.store(false);
    plat::set_process_priority_high(false);
    g_record.largestLateness = 0;
}

bool timer_running() { return g_timer.started.load(); }

intptr_t tm_sleep_time(int32_t ms)
{
    if (ms < kMinSleepMs || ms > kMaxSleepMs) return -1;
    g_timer.sleepMs.store(ms);
    return 0;
}

intptr_t tm_rt_lock(int32_t enter)
{
    if (enter == 1)
        lock_enter();
    else
        lock_leave();
    return 0;
}

void realign_lists(int32_t position, int32_t time)
{
    TmTimeRecord& r = g_record;
    auto align = [](TmTask* task, int32_t v) {
        task->tickCounter = v;
        task->clockCounter = v;
        const int16_t divider = task->divider > 0 ? task->divider : 1;
        const int16_t countdown = v == 0 ? 1 : static_cast<int16_t>(v % divider + 1);
        task->tickCountdown = countdown;
        task->clockCountdown = countdown;
    };
    for (int i = 0; i < r.taskCount; ++i) {
        TmTask* task = g_lists.tasks[i];
        align(task, task->timeBase == 0 ? position : time);
    }
    // The clock lists count idle ticks and idle time from here on.
    for (int i = 0; i < r.musicalClockCount; ++i) {
        g_lists.musicalClocks[i]->clockCounter = r.idleTicks;
    }
    for (int i = 0; i < r.realtimeClockCount; ++i) {
        g_lists.realtimeClocks[i]->clockCounter = r.idleTime;
    }
}

void call_start_functions()
{
    for (int i = 0; i < g_record.startCount; ++i) g_lists.starts[i]();
}
void call_stop_functions()
{
    for (int i = 0; i < g_record.stopCount; ++i) g_lists.stops[i]();
}
void call_locate_functions(int32_t position, int32_t time)
{
    for (int i = 0; i < g_record.locateCount; ++i) g_lists.locates[i](position, time);
}
void call_locator_functions(int32_t left, int32_t right)
{
    for (int i = 0; i < g_record.locatorCount; ++i) g_lists.locators[i](left, right);
}
void call_cycle_jump_functions()
{
    for (int i = 0; i < g_record.cycleJumpCount; ++i) g_lists.cycleJumps[i]();
}

void beat_notification(bool bar)
{
    TmTimeRecord& r = g_record;
    if (r.clickOn != 0)
        if (ClickHookFn click = load_cell(click_hook_cell)) click(bar ? r.clickBarNote : r.clickBeatNote);
    if (r.midiClickOn != 0) {
        const uint32_t message = bar ? r.midiClickBar : r.midiClickBeat;
        send_packed(message, 0);
        send_packed(message & 0xFF00FFFFu, 0);
    }
}

intptr_t tm_midi_click(uint32_t beat, uint32_t bar)
{
    TmTimeRecord& r = g_record;
    if (beat == 0) {
        r.midiClickOn = 0;
        return 0;
    }
    if (output_of_port_byte(static_cast<uint8_t>(beat >> 24)) == nullptr) return -2;
    r.midiClickBeat = beat;
    r.midiClickBar = bar;
    r.midiClickOn = 1;
    return 0;
}

intptr_t tm_add_task(TmTask* task, int16_t key)
{
    TmTimeRecord& r = g_record;
    if (task == nullptr || r.taskCount > 15) return -1;
    const bool wasRunning = r.running != 0;
    lock_enter();
    stop_clock();
    g_lists.tasks[r.taskCount++] = task;
    task->key = key;
    task->busy.store(0);
    if (task->tick != nullptr)
        insert_by_priority(task->timeBase == 0 ? g_lists.musicalTicks : g_lists.realtimeTicks,
                           task->timeBase == 0 ? r.musicalTickCount : r.realtimeTickCount, task);
    append(g_lists.starts, r.startCount, task->start);
    append(g_lists.stops, r.stopCount, task->stop);
    append(g_lists.locates, r.locateCount, task->locate);
    append(g_lists.locators, r.locatorCount, task->locators);
    append(g_lists.cycleJumps, r.cycleJumpCount, task->cycleJump);
    if (task->clock != nullptr) {
        insert_by_priority(task->timeBase == 0 ? g_lists.musicalClocks : g_lists.realtimeClocks,
                           task->timeBase == 0 ? r.musicalClockCount : r.realtimeClockCount, task);
        task->dividerCopy = task->divider;
        task->clockCountdown = 1;
    }
    ++r.lastTaskId;
    task->id = r.lastTaskId;
    locate(r.position);
    if (wasRunning) start_notification();
    lock_leave();
    return task->id;
}

intptr_t tm_remove_task(int16_t id)
{
    TmTimeRecord& r = g_record;
    if (TransportHookFn hook = load_cell(transport_hook_cell))
        if (hook(1, 0) == 0) return 0;
    lock_enter();
    stop_clock();
    keep_stop_time();
    int at = -1;
    for (int i = 0; i < r.taskCount; ++i)
        if (g_lists.tasks[i]->id == id) at = i;
    if (at < 0) {
        lock_leave();
        return -1;
    }
    TmTask* task = g_lists.tasks[at];
    remove_entry(g_lists.tasks, r.taskCount, task);
    if (task->start) remove_entry(g_lists.starts, r.startCount, task->start);
    if (task->stop) remove_entry(g_lists.stops, r.stopCount, task->stop);
    if (task->locate) remove_entry(g_lists.locates, r.locateCount, task->locate);
    if (task->locators) remove_entry(g_lists.locators, r.locatorCount, task->locators);
    if (task->cycleJump) remove_entry(g_lists.cycleJumps, r.cycleJumpCount, task->cycleJump);
    remove_entry(g_lists.musicalTicks, r.musicalTickCount, task);
    remove_entry(g_lists.realtimeTicks, r.realtimeTickCount, task);
    remove_entry(g_lists.musicalClocks, r.musicalClockCount, task);
    remove_entry(g_lists.realtimeClocks, r.realtimeClockCount, task);
    lock_leave();
    return 0;
}

intptr_t tm_step(int32_t count)
{
    TmTimeRecord& r = g_record;
    if (std::atomic_ref<int16_t>(r.running).load() != 0 || count == 0) return -1;
    lock_enter();
    if (count > 0) {
        broadcast(4, 0, count);
        for (int32_t i = 0; i < count; ++i) {
            const int32_t from = r.position;
            // A step moves time by 2 subframes; the position follows at the tempo.
            for (int guard = 0; guard < 1 << 20 && r.position == from; ++guard) {
                if (r.targetPosition < r.position) r.targetPosition = r.position;
                advance_step();
            }
        }
    } else {
        const int32_t steps = count & 0x7FFFFFFF;
        broadcast(4, 1, steps);
        for (int32_t i = 0; i < steps; ++i) advance_step();
    }
    std::atomic_ref<int16_t>(r.missedTicks).store(0);
    r.targetTime = r.time;
    r.targetPosition = r.position;
    lock_leave();
    return 0;
}

bool defer_command(int16_t command, int32_t position)
{
    TmTimeRecord& r = g_record;
    const uint32_t length = command == 3 ? 6 : 2;
    // Entries stay whole: one that would cross the end starts again at the ring's start.
    uint32_t at = r.deferredWrite;
    const uint32_t used = (at + kDeferredBytes - r.deferredRead) % kDeferredBytes;
    if (r.deferredCount > 0 && used + length + 6 >= kDeferredBytes) return false;
    std::memcpy(g_deferred + at, &command, 2);
    if (command == 3) std::memcpy(g_deferred + at + 2, &position, 4);
    at += length;
    if (at + 6 > kDeferredBytes) at = 0;
    r.deferredWrite = at;
    ++r.deferredCount;
    wake_timer();
    return true;
}

void reset_deferred_commands()
{
    TmTimeRecord& r = g_record;
    r.deferredRead = r.deferredWrite = 0;
    r.deferredRingEnd = kDeferredBytes;
    r.deferredCount = 0;
}

void clear_task_lists()
{
    g_lists = TaskLists{};
}

HistoryPoint history_at(uint32_t ms)
{
    const HistoryEntry& e = g_timer.history[ms % 2048];
    return {e.position, e.time};
}

}  // namespace keld
