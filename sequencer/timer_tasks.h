#pragma once
// The callbacks of the song task and the output task. All run on the extension's timer thread
// (the locate task also from handle_real_time_message): they allocate nothing, never wait and
// never take the real-time lock; the extension does not call them while the lock is held.

#include <cstdint>

#include "realtime/keld32/records.h"

void output_task_tick(TmTask* task);
void song_position_tick(TmTask* task);
void clock_tick_task(TmTask* task);
void song_locate_task(int32_t position, int32_t time);
void song_stop_task();
void locators_changed_task(int32_t left, int32_t right);
void cycle_jump_task();
void empty_clock_task(TmTask* task);

// The record crossings tested before a position tick moves on (68 ticks: the audio side's
// early punch).
constexpr int32_t kEarlyPunchTicks = 68;

// The position a tick at song position p tests for record crossings: p less the MIDI delay,
// rounded down to a multiple of the tick step.
int32_t crossing_position(int32_t p, int32_t delay, int32_t step);
// Whether q lies on the punch-in point or a locator, or 68 ticks before the left locator.
bool is_record_crossing(int32_t q, int32_t punchIn, int32_t left, int32_t right);
