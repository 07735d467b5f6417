/*
 * Runs the timer callbacks that carry playback, recording and the output clock forward, and those
 * for locate, stop and cycle jump. The position tick tests record crossings, then moves the song
 * position and runs the fifo, window and style work that has come due; the output tick makes a
 * full pass when an event is due within its horizon. Stop closes the recording and then locates.
 * locating_counter and clock_tick_flag keep a locate and a clock tick from working against each
 * other.
 */
#include "sequencer/timer_tasks.h"

#include "sequencer/engine_steps.h"
#include "sequencer/midi_output.h"
#include "sequencer/sequencer_link.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/transport.h"
#include "shell/start/shell_state.h"

namespace {

// Counts a callback on this thread for its whole run.
struct InTaskScope {
    InTaskScope() { ++in_task_counter; }
    ~InTaskScope() { --in_task_counter; }
    InTaskScope(const InTaskScope&) = delete;
    InTaskScope& operator=(const InTaskScope&) = delete;
};

void count_down_four_ticks(int32_t s)
{
    // A step past zero reloads the full count and drops the overshoot: 2 left and a step of 4 give
    // -2, then kFourTickReload.
    four_tick_countdown = static_cast<int16_t>(four_tick_countdown - s);
    if (four_tick_countdown <= 0) four_tick_countdown = kFourTickReload;
}

void fire_armed_callback()
{
    if (armed_callback.armed.load() == 0) return;
    const int32_t at = armed_callback.time.load();
    // A negative time fires at the next tick; otherwise the callback waits until the time record
    // has reached it.
    if (at >= 0 && at > time_record_now().time) return;
    // Disarmed before the call, so that a callback which arms itself again is not undone here.
    armed_callback.armed = 0;
    armed_callback.fired = 1;
    if (auto fn = armed_callback.function.load()) fn();
}

}  // namespace

int32_t crossing_position(int32_t p, int32_t delay, int32_t step)
{
    const int32_t value = p - delay;
    // C++ division truncates toward zero, so a negative remainder needs one more step to round
    // down: p 10, delay 25, step 4 give -15, remainder -3, result -16.
    const int32_t r = value % step;
    return r < 0 ? value - r - step : value - r;
}

bool is_record_crossing(int32_t q, int32_t punchIn, int32_t left, int32_t right)
{
    return q == punchIn || q == left || q == right || left == q + kEarlyPunchTicks;
}

void output_task_tick(TmTask*)
{
    InTaskScope counted;
    const int32_t t = output_clock.load() + 2 * tick_step.load();
    // Nothing falls due up to two steps ahead, so moving the clock and running the audition output
    // is enough.
    if (earliest_due.load() > t) {
        output_clock = t;
        run_audition_output();
    } else {
        output_pass();
    }
}

void song_position_tick(TmTask*)
{
    InTaskScope counted;
    const int32_t s = tick_step.load();
    running_tick_counter.fetch_add(s);
    if (slot_play_range_mask.load() != 0) advance_cycle_record_slots();
    sequencer_link.advance_audio_record_counter();
    fire_armed_callback();

    const TmTimeRecord& rec = time_record_now();
    const int32_t p = song_position.load();
    // Holds the position before this step; the crossing test below also works from p, not from the
    // advanced value.
    live_transport_block().lastTickPosition = p;
    const int32_t q = crossing_position(p, latency_ticks_now(), s);
    if (is_record_crossing(q, live_transport_block().punchInPosition, rec.leftLocator, rec.rightLocator))
        record_at_locator_crossing(q);
    const int32_t now = p + s;
    song_position = now;

    four_tick_countdown = static_cast<int16_t>(four_tick_countdown - s);
    if (four_tick_countdown <= 0) {
        four_tick_countdown = kFourTickReload;
        if (!record_fifo_empty()) drain_record_fifo();
    }
    window_counter = static_cast<int16_t>(window_counter + s);
    if (window_counter == kWindowTicks) advance_window();
    if (style_player_on() && now % 4 == 0) style_tick();
}

void clock_tick_task(TmTask*)
{
    InTaskScope counted;
    ++clock_tick_flag;
    const int32_t s = tick_step.load();
    running_tick_counter.fetch_add(s);
    drain_record_fifo();
    live_transport_block().lastTickPosition += s;
    if ((live_transport_block().modeFlags & kModeLocatorCheck) != 0) record_at_locator_crossing(live_transport_block().lastTickPosition);
    if (locating_counter.load() == 0) run_audition_output();
    count_down_four_ticks(s);
    if (style_player_on() && live_transport_block().lastTickPosition % 4 == 0) style_tick();
    --clock_tick_flag;
}

void song_locate_task(int32_t position, int32_t)
{
    // A locate that arrives while a clock tick runs is dropped.
    if (clock_tick_flag != 0) return;
    update_midi_thru(0);
    // While this is above zero clock_tick_task leaves the audition output alone. A stop has raised
    // it already, so it counts rather than being a flag.
    ++locating_counter;
    InTaskScope counted;
    song_position = position;
    live_transport_block().jumpPosition = position;
    stop_all_players();
    armed_callback.fired = 0;
    sequencer_link.attach_record_slot_parts();
    locate_players();
    sequencer_link.SM_locateParamFeeder(sequencer_link.position_to_engine_samples(position));
    four_tick_countdown = kFourTickReload;
    --locating_counter;
}

void song_stop_task()
{
    InTaskScope counted;
    ++locating_counter;
    finish_record_input();
    stop_audition();
    stop_all_players();
    sequencer_link.close_record_part();
    close_recorded_notes_at_stop();
    clear_held_record_notes();
    live_transport_block().lastTickPosition = song_position.load();
    armed_callback.fired = 0;
    reset_after_stop();
    // During shutdown the players stay stopped; otherwise the locate sets them up again at the
    // time record's position.
    if (shutting_down == 0) {
        const TmTimeRecord& rec = time_record_now();
        song_locate_task(rec.position, rec.time);
    }
    live_transport_block().recordFlags = static_cast<int16_t>(live_transport_block().recordFlags & ~kRecordingNow);
    --locating_counter;
}

void locators_changed_task(int32_t, int32_t)
{
    if (current_arrangement < 0) return;
    rebuild_cycle();
    reseek_cycle_starts();
}

void cycle_jump_task()
{
    InTaskScope counted;
    finish_cycle_jump();
    count_cycle_pass();
    const TmTimeRecord& rec = time_record_now();
    const int32_t left = rec.leftLocator, right = rec.rightLocator;
    song_position = left;
    const int32_t horizon = live_transport_block().jumpPosition;
    // A horizon outside the locators means that no copy was prepared for this cycle, so the
    // players are flushed and located anew below.
    if (horizon >= left && horizon <= right) return;   // the prepared cycle copy plays
    if (left < right) {
        flush_all_players();
        sequencer_link.remove_audio_event_players();
        locate_players();
    }
}

void empty_clock_task(TmTask*) {}
