// Transport of the clock: go, stop, locate, locators, cycle, tempo and tempo map, markers and
// count-in, with the notifications clients see and the MIDI clock and time-code bytes that go
// with them.

#include <cstring>

#include "platform/base/clock.h"
#include "platform/base/thread.h"
#include "realtime/keld32/internal.h"
#include "realtime/keld32/timing.h"

namespace keld {
namespace {

// Slots 0 and 1 mirror the locators, 2 to 7 are stored by clients and 8 holds the time of the last
// stop. A value with bit 31 set is a time; otherwise it is a tick position, and locate() tells
// them apart by the sign.
int32_t g_markers[9]{};
// A beat that falls on a start or jump position is held here until the next song tick reports it.
bool g_beat_pending = false;
bool g_bar_pending = false;
int16_t g_table50[24]{};
const int16_t* g_kept_table = g_table50;
// This pointer lies outside the 64 header bytes, so the snapshot must carry it separately.
const TempoMapRecord* g_snapshot_next = nullptr;   // the snapshot's next tempo-map record

TmTimeRecord& rec() { return time_record(); }

// song_started() comes after the store, so it already finds the clock running; storing 0 calls
// nothing.
void set_running(int16_t value)
{
    std::atomic_ref<int16_t>(rec().running).store(value, std::memory_order_seq_cst);
    if (value != 0) song_started();
}
bool running() { return std::atomic_ref<int16_t>(rec().running).load(std::memory_order_acquire) != 0; }

// Without a hook everything is allowed; with one, an answer of 0 refuses the action.
bool hook_allows(int32_t code, int32_t value)
{
    TransportHookFn hook = load_cell(transport_hook_cell);
    return hook == nullptr || hook(code, value) != 0;
}

// Transport services that change a running clock first wait (polling every millisecond, at
// most 2001 times) until theirs is the only hold. Called from inside a tick (a task function)
// there is nothing to wait for: while a tick runs nobody else holds the lock, and a thread that
// raised the counter meanwhile is still entering, waiting for this very tick to end.
void wait_for_other_holders()
{
    TmTimeRecord& r = rec();
    if (std::atomic_ref<uint64_t>(r.tickThread).load() == plat::Thread::current_id()) return;
    std::atomic_ref<int32_t> counter(r.lockCounter);
    for (int i = 0; i < 2001 && counter.load() > 1; ++i) plat::sleep_ms(1);
}

// Beat and bar counters of the live header at a position.
void musical_counters_at(int32_t position) { next_map_record_cell() = musical_fields(position, true); }

// The beat counters are already full on a beat position, so the countdown would not report that
// beat itself. With 384 ticks a beat in 4/4, position 1920 raises a beat but no bar, since 1920 %
// 1536 is 384; position 3072 raises both.
void raise_beat_if_on_beat()
{
    TmTimeRecord& r = rec();
    const int32_t perBeat = r.ticksPerBeat > 0 ? r.ticksPerBeat : 384;
    if (r.position % perBeat != 0) return;
    g_beat_pending = true;
    g_bar_pending = r.position % (perBeat * r.numerator) == 0;
}

// Prepares the header a cycle jump will copy in, so that the jump needs no conversions. The live
// header serves as a workspace: it is saved, moved to the left locator, copied out and put back.
// The callers hold the lock, because a tick in between would see the wrong position.
void build_cycle_snapshot()
{
    TmTimeRecord& r = rec();
    uint8_t header[64];
    std::memcpy(header, &r, 64);
    const TempoMapRecord* next = next_map_record_cell();
    const int32_t leftTime = ticks_to_time(r.leftLocator);
    // Read straight after ticks_to_time(), because convTempo belongs to the latest conversion.
    const int32_t tempo = r.convTempo;
    r.position = r.targetPosition = r.leftLocator;
    r.time = r.targetTime = leftTime;
    r.tempo = tempo;
    musical_counters_at(r.leftLocator);
    r.nextTempoPosition = next_map_record_cell() != nullptr ? next_map_record_cell()->position : 0x7FFFFFFF;
    g_snapshot_next = next_map_record_cell();
    set_header_smpte(leftTime + r.displayOffset);
    std::memcpy(r.cycleSnapshot, &r, 64);
    std::memcpy(&r, header, 64);
    // musical_counters_at() has overwritten the next-record pointer, which the header copy does
    // not bring back.
    next_map_record_cell() = next;
    r.leftLocatorTime = leftTime;
    r.locatorsChanged = 0;
    call_locator_functions(r.leftLocator, r.rightLocator);
}

}  // namespace

// Bit 31 marks the value as a time: 1000 becomes 0x800003E8, and locate() strips the bit again
// before converting.
void keep_stop_time() { g_markers[8] = static_cast<int32_t>(static_cast<uint32_t>(rec().time) | 0x80000000u); }

void reset_markers()
{
    std::memset(g_markers, 0, sizeof g_markers);
    g_beat_pending = g_bar_pending = false;
}

// Counts one song tick. The beat and bar countdowns are updated first and tempo-map records
// follow, so a beat is announced before a map change at the same position takes effect.
void song_tick_bookkeeping()
{
    TmTimeRecord& r = rec();
    if (g_beat_pending) {
        g_beat_pending = false;
        beat_notification(g_bar_pending);
    }
    if (--r.beatTicksLeft > 0) {
        if (r.tempoMapActive != 0 && r.position >= r.nextTempoPosition) apply_map_records(r.position);
        return;
    }
    r.beatTicksLeft = r.ticksPerBeat;
    bool bar = false;
    if (--r.barBeatsLeft <= 0) {
        r.barBeatsLeft = r.numerator;
        ++r.barIndex;
        bar = true;
    }
    // At the right locator of an active cycle the beat is left out; perform_cycle_jump() raises
    // the one at the left locator instead.
    if (!(r.cycleOn != 0 && r.position == r.rightLocator)) beat_notification(bar);
    if (r.tempoMapActive != 0 && r.position >= r.nextTempoPosition) apply_map_records(r.position);
}

// Arms a count-in on a stopped clock; count_in_step() then does the counting and starts the clock.
// A tempo of 0 takes the current tempo and a signature of 0 the song's own.
intptr_t tm_count_in(int32_t tempo, int16_t bars, int16_t signature)
{
    TmTimeRecord& r = rec();
    if (running()) return -1;
    lock_enter();
    r.workingTempo = tempo == 0 ? r.tempo : tempo;
    r.idleAccumulator = 0;
    // The extra bar is used up by the first step, as the beat and tick countdowns start at 1. With
    // bars = 2 that step lowers 3 to 2 and sounds a bar beat at once, and the clock starts two
    // full bars later; with bars = 0 it starts on the first step.
    r.countInBarsLeft = static_cast<int16_t>(bars + 1);
    int16_t numerator = r.numerator, denominator = r.denominator;
    if (signature != 0) {
        // The high byte is the numerator and the low five bits the denominator: 0x0608 gives 6/8,
        // and so 1536 / 8 = 192 ticks a beat.
        numerator = static_cast<int16_t>(static_cast<int8_t>(signature >> 8));
        denominator = static_cast<int16_t>(signature & 0x1F);
    }
    if (numerator <= 0) numerator = 4;      // a signature that counts nothing counts 4/4
    if (denominator <= 0) denominator = 4;
    r.countInNumerator = numerator;
    r.countInDenominator = denominator;
    r.countInBeatsLeft = 1;
    r.countInTicksPerBeat = static_cast<int16_t>(1536 / denominator);
    r.countInTicksLeft = 1;
    r.countInBudget = r.numerator * r.denominator * r.ticksPerBeat * r.countInBarsLeft -
                      (r.barBeatsLeft - 1) * (r.ticksPerBeat - 1);
    std::atomic_ref<int16_t>(r.missedTicks).store(0);
    // Set once all the countdowns are in place, still under the lock.
    r.countInActive = 1;
    lock_leave();
    wake_timer();
    // The signature and bar count share one value: two bars of 4/4 are sent as 0x04040002.
    broadcast(8, r.workingTempo,
              static_cast<int32_t>(static_cast<uint32_t>(numerator) << 24 | static_cast<uint32_t>(denominator) << 16 |
                                   static_cast<uint16_t>(bars)));
    return 0;
}

// Advances the count-in by one tick through nested countdowns of ticks, beats and bars, and
// answers true on the tick that starts the clock. The last bar countdown sounds no beat here,
// since go() raises the song's own.
bool count_in_step()
{
    TmTimeRecord& r = rec();
    bool finished = false;
    if (--r.countInTicksLeft <= 0) {
        r.countInTicksLeft = r.countInTicksPerBeat;
        if (--r.countInBeatsLeft <= 0) {
            r.countInBeatsLeft = r.countInNumerator;
            if (--r.countInBarsLeft <= 0)
                finished = true;
            else
                beat_notification(true);
        } else {
            beat_notification(false);
        }
    }
    // The budget is a second limit: whichever runs out first, bars or budget, ends the count-in.
    if (!finished && --r.countInBudget <= 0) finished = true;
    if (!finished) return false;
    // Runs inside the tick, which holds the lock.
    r.countInActive = 0;
    start_notification();
    go();
    return true;
}

// Also works on a clock that is not running, where it cancels a count-in and clears the
// synchronisation state. Stop functions and clients are called with the running flag already 0.
void stop_clock()
{
    TmTimeRecord& r = rec();
    send_clock_byte(0xFC);
    // The idle position is taken over only from a running clock, so a repeated stop leaves it
    // alone.
    if (running()) {
        r.idleTime = r.time;
        r.idleTicks = r.position;
        realign_lists(r.position, r.time);
    }
    set_running(0);
    r.lockedToTimecode = 0;
    r.followingClock = 0;
    r.clockStartReceived = 0;
    r.timecodeRateCount = 0;
    r.timecodeWatchdog = 0;
    r.timecodeSubframes = 0;
    r.countInActive = 0;
    r.realtimeClockPhase = 0;
    r.idleAccumulator = 0;
    r.timecodeStillCount = 15;
    r.workingTempo = r.tempo;
    r.musicalRunningPriority = r.realtimeRunningPriority = kNoRunningPriority;
    call_stop_functions();
    broadcast(1, r.time, r.position);
    // Cleared after the client calls, so anything counted while they ran is dropped as well.
    std::atomic_ref<int16_t>(r.missedTicks).store(0);
}

// Sends no start message; the callers here do that first. The running flag is raised last, when
// the counters and the watchdog are ready.
void go()
{
    TmTimeRecord& r = rec();
    raise_beat_if_on_beat();
    r.cycleSyncTime = 0;
    std::atomic_ref<int16_t>(r.missedTicks).store(0);
    r.musicalRunningPriority = r.realtimeRunningPriority = kNoRunningPriority;
    r.timecodeWatchdog = r.dropOutLimit;
    set_running(1);
}

void start_notification()
{
    TmTimeRecord& r = rec();
    // MIDI Start means from the beginning, so any other position has to send Continue.
    send_clock_byte(r.position == 0 ? 0xFA : 0xFB);
    broadcast(2, r.time, r.position);
    call_start_functions();
}

// Moves the stopped clock to a position and derives every dependent field from it. A negative
// argument is a time with bit 31 as its mark. The callers here hold the lock.
void locate(int32_t position)
{
    TmTimeRecord& r = rec();
    if (running()) stop_clock();
    if (position < 0) position = time_to_ticks(position & 0x7FFFFFFF);
    // The pointer carries 96-tick steps, so with clock output on a locate to 100 lands on 96.
    // Everything below must use the rounded value to agree with the receiver.
    position = send_song_position(position);
    r.position = r.idleTicks = r.targetPosition = position;
    const int32_t time = ticks_to_time(position);
    r.tempo = r.convTempo;
    // The conversion's next record is kept across musical_counters_at(), which replaces it, and is
    // put back while a map is active.
    const TempoMapRecord* next = next_map_record_cell();
    musical_counters_at(position);
    if (r.tempoMapActive != 0) next_map_record_cell() = next;
    r.nextTempoPosition = next_map_record_cell() != nullptr ? next_map_record_cell()->position : 0x7FFFFFFF;
    r.time = r.idleTime = r.targetTime = r.chaseLocateTime = time;
    // Carries the conversion's remainder over into the tempo accumulator instead of losing it.
    r.tempoAccumulator = -r.conversionRemainder;
    set_header_smpte(time + r.displayOffset);
    broadcast(3, time, position);
    // The distance to the next multiple of 5, from 1 to 5: time 12 gives 3, time 10 gives 5.
    r.realtimePhase = static_cast<int16_t>(5 - time % 5);
    realign_lists(position, time);
    r.songMs = subframes_to_ms(time);
    r.msAccumulator = 0;
    call_locate_functions(position, time);
    send_full_timecode();
}

// Returns to the left locator by copying in the prepared header. If the hook refuses the jump, the
// clock stops instead.
void perform_cycle_jump()
{
    TmTimeRecord& r = rec();
    if (!hook_allows(3, r.leftLocator)) {
        stop_clock();
        return;
    }
    // Adds up the length of the passes since go() cleared it: with the left locator at 1000 and
    // the right reached at 5000, each jump adds 4000.
    r.cycleSyncTime += r.rightReachedTime - r.leftLocatorTime;
    const int32_t tempo = r.tempo, targetTime = r.targetTime, time = r.time, targetPosition = r.targetPosition,
                  position = r.position;
    std::memcpy(&r, r.cycleSnapshot, 64);
    // tm_tempo() does not update the tempo inside the snapshot, so with the fixed tempo the live
    // one is kept. With a map, the snapshot's tempo is right and the matching next record goes
    // with it.
    if (r.tempoMapActive == 0) r.tempo = tempo;
    else next_map_record_cell() = g_snapshot_next;
    // Keeps the target as far ahead as it was: time 5000 with target 5003 becomes 1000 with target
    // 1003.
    r.targetTime += targetTime - time;
    r.targetPosition += targetPosition - position;
    call_cycle_jump_functions();
    // Task counters follow the jump in their own time base, and a countdown of 1 makes each task
    // due at its next count.
    for (int i = 0; i < r.taskCount; ++i) {
        TmTask* task = task_array()[i];
        task->tickCounter = task->timeBase == 0 ? r.position : r.time;
        task->tickCountdown = 1;
    }
    raise_beat_if_on_beat();
}

intptr_t tm_play_from_start()
{
    if (running()) return -1;
    if (!hook_allows(0, 0)) return 0;
    lock_enter();
    locate(0);
    send_clock_byte(0xFA);
    broadcast(2, rec().time, rec().position);
    call_start_functions();
    go();
    lock_leave();
    return 0;
}

// A refusal by the hook answers 0, just as a completed stop does.
intptr_t tm_stop()
{
    if (!hook_allows(1, 0)) return 0;
    lock_enter();
    if (running()) wait_for_other_holders();
    stop_clock();
    // stop_clock() leaves the time standing, so marker 8 gets the exact stop time.
    keep_stop_time();
    lock_leave();
    return 0;
}

intptr_t tm_continue()
{
    TmTimeRecord& r = rec();
    if (running()) return -1;
    if (!hook_allows(2, 0)) return 0;
    lock_enter();
    start_notification();
    // A start on the right locator steps one tick past it, and the beat and bar counters are
    // worked out again to match.
    if (r.cycleOn != 0 && r.position == r.rightLocator) {
        ++r.position;
        musical_counters_at(r.position);
    }
    // Drops any distance left between the target and the actual position.
    r.targetPosition = r.position;
    r.targetTime = r.time;
    go();
    lock_leave();
    return 0;
}

intptr_t tm_locate(int32_t position)
{
    lock_enter();
    if (running()) wait_for_other_holders();
    locate(position);
    lock_leave();
    return 0;
}

intptr_t tm_set_locators(int32_t left, int32_t right)
{
    TmTimeRecord& r = rec();
    g_markers[0] = left;
    g_markers[1] = right;
    lock_enter();
    // Only the left locator matters to the snapshot, so moving the right one needs no rebuild.
    // While the cycle is off, the flag waits for tm_cycle() to build it.
    if (left != r.leftLocator) r.locatorsChanged = 1;
    r.leftLocator = left;
    r.rightLocator = right;
    if (r.cycleOn != 0 && r.locatorsChanged != 0) build_cycle_snapshot();
    lock_leave();
    broadcast(5, left, right);
    return 0;
}

intptr_t tm_cycle(int16_t on)
{
    TmTimeRecord& r = rec();
    lock_enter();
    if (on != 0 && r.locatorsChanged != 0) build_cycle_snapshot();
    r.cycleOn = on;
    lock_leave();
    broadcast(7, on, 0);
    return 0;
}

namespace {
// Moves by ticks, or by time when bit 31 of the count is set; 0 means 384 ticks. Going back past
// the start ends at 0: from time 60, a count of 0x80000064 gives -40, which becomes time 0.
intptr_t wind(int32_t count, int direction)
{
    TmTimeRecord& r = rec();
    if (count == 0) count = 384;
    int32_t target;
    if (count < 0) {
        const int32_t time = r.time + direction * (count & 0x7FFFFFFF);
        target = static_cast<int32_t>(static_cast<uint32_t>(time < 0 ? 0 : time) | 0x80000000u);
    } else {
        target = r.position + direction * count;
        if (target < 0) target = 0;
    }
    lock_enter();
    locate(target);
    lock_leave();
    return 0;
}
}  // namespace

intptr_t tm_forward(int32_t count) { return wind(count, 1); }
intptr_t tm_back(int32_t count) { return wind(count, -1); }

intptr_t tm_tempo(int32_t tempo)
{
    TmTimeRecord& r = rec();
    if (tempo < 1 || tempo > 1000000) return -1;
    lock_enter();
    r.workingTempo = r.tempo = tempo;
    // With the fixed tempo the left locator's time depends on the tempo, so the snapshot's time
    // fields are patched in place; its musical fields stay valid.
    if (r.cycleOn != 0 && r.tempoMapActive == 0) {
        const int32_t leftTime = ticks_to_time(r.leftLocator);
        std::memcpy(r.cycleSnapshot, &leftTime, 4);
        std::memcpy(r.cycleSnapshot + offsetof(TmTimeRecord, targetTime), &leftTime, 4);
        r.leftLocatorTime = leftTime;
        uint8_t header[64];
        // set_header_smpte() writes to the live header, which is therefore saved and restored
        // around it.
        std::memcpy(header, &r, 64);
        set_header_smpte(leftTime + r.timecodeOffset);
        std::memcpy(r.cycleSnapshot + offsetof(TmTimeRecord, smpteFrames), &r.smpteFrames, 4);
        std::memcpy(&r, header, 64);
        if (r.lockedToTimecode == 0) r.time = r.targetTime = ticks_to_time(r.position);
    }
    lock_leave();
    broadcast(26, tempo, r.position);
    return 0;
}

// 0 selects the fixed tempo, -2 the built-in map and a positive value the address of a map; other
// negative values switch the map already in force back on.
intptr_t tm_tempo_map(intptr_t map)
{
    TmTimeRecord& r = rec();
    empty_conversion_cache();
    lock_enter();
    // The left locator's time depends on the map, so the snapshot must be rebuilt even though the
    // locator has not moved.
    r.locatorsChanged = 1;
    if (map == 0) {
        r.tempoMapActive = 0;
        tm_set_locators(r.leftLocator, r.rightLocator);
        broadcast(27, 0, 0);
    } else {
        if (map == -2)
            use_tempo_map(built_in_map());
        else if (map > 0)
            use_tempo_map(reinterpret_cast<const TempoMapRecord*>(map));
        const bool wasRunning = running();
        if (wasRunning) stop_clock();
        r.tempoMapActive = 1;
        tm_set_locators(r.leftLocator, r.rightLocator);
        // Keeps the tick position and works out its time again under the new map.
        locate(r.position);
        if (wasRunning) {
            lock_leave();
            // This asks the transport hook again; if it refuses, the clock stays stopped.
            tm_continue();
            lock_enter();
        }
        broadcast(27, static_cast<int32_t>(map), 0);
    }
    lock_leave();
    return 0;
}

intptr_t tm_store_marker(int16_t marker, int32_t value)
{
    if (marker < 2 || marker > 7) return -1;
    // -1 stands for the current time, stored with the time mark.
    g_markers[marker] =
        value == -1 ? static_cast<int32_t>(static_cast<uint32_t>(rec().time) | 0x80000000u) : value;
    return 0;
}

// With get nonzero the stored value is returned as it is, so a time marker comes back with bit 31
// set.
intptr_t tm_marker(int16_t marker, int16_t get)
{
    if (marker < 0 || marker > 8) return -1;
    if (get != 0) return g_markers[marker];
    lock_enter();
    const bool wasRunning = running();
    locate(g_markers[marker]);
    if (wasRunning) start_notification();
    lock_leave();
    return 0;
}

intptr_t tm_timecode_offset(int32_t offset)
{
    rec().timecodeOffset = offset & 0x7FFFFFFF;
    broadcast(28, offset, 0);
    return 0;
}

// Only the pointer is kept, so the table must stay valid while in use and have at least 24
// entries. A refused table leaves the previous one in place.
intptr_t tm_keep_table(const int16_t* table)
{
    if (table == nullptr) return -1;
    const int16_t last = table[23];
    if (last != 0 && last != 4 && last != 8 && last != 12 && last != 16) return -1;
    g_kept_table = table;
    return 0;
}

void init_time_record()
{
    TmTimeRecord& r = rec();
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    r.tempo = r.workingTempo = 120000;
    r.numerator = r.denominator = 4;
    r.tempoMapActive = 1;
    r.timeSeparator = ':';
    r.barSeparator = '.';
    r.clickBeatNote = 0x82;
    r.clickBarNote = 0x41;
    r.midiClickBeat = r.midiClickBar = kDefaultMidiClick;
    r.countInNumerator = 4;
    r.countInDenominator = 4;
    r.countInBarsLeft = 1;
    r.countInTicksPerBeat = 384;
    r.countInTicksLeft = 1;
    r.chaseLead = 20;
    r.dropOutLimit = 1000;
    r.tickNesting = -1;
    r.chaseLocateTime = 0x7FFFFFFF;
    r.musicalRunningPriority = r.realtimeRunningPriority = kNoRunningPriority;
    r.cachePosition = 0x7FFFFFFF;
    r.nextTempoPosition = 0x7FFFFFFF;
    r.prerollMs = 500;
    // Set by hand, because tm_set_locators(0, 6144) below finds the left locator already 0 and
    // would not raise it. The first tm_cycle() therefore builds a real snapshot.
    r.locatorsChanged = 1;
    reset_deferred_commands();
    reset_markers();
    reset_hook_cells(false);
    // The constants of frame type 1 (25 fps); the type itself stays unset until the start-up
    // sets it through TM 24, which starts the thread.
    use_tempo_map(built_in_map());
    // The map must be in use before the counters at position 0 are worked out.
    set_frame_constants(1);
    musical_counters_at(0);
    tm_set_locators(0, 6144);
    // The cycle is still off, so no snapshot has been built; a copy of the header at position 0
    // fills it for now.
    std::memcpy(r.cycleSnapshot, &r, 64);
    init_sync();
    r.frameType = -1;
}

}  // namespace keld
