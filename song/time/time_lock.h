#pragma once
// Time-locked parts: parts whose events keep their place in real time, not in bars, when the
// tempo map changes. A locked part carries a time record behind every event record (byte 0
// 0x80, bytes 1..2 a note's time length, bytes 3..5 the event's time, 24 bits) and keeps its
// start time in `state` and its time length / 32 in `time_span`. After every tempo change and
// every move of a locked part the tick positions are worked out again from those times.
//
// Also here: the sequencer's timer resolution, the step by which its two timer tasks advance.
#include <cstdint>
#include "song/model/event_block.h"
#include "song/model/records.h"

constexpr uint16_t kTimeSpanSaturated = 0xFFFF;
constexpr int32_t kTimeSpanLimit = 2080032;      // time units from which the span saturates
constexpr int32_t kTimeSpanUnit = 32;            // time units per time_span step
constexpr int32_t kLargestRecordTime = 0xFFFFF0; // a time above it reads as 0
constexpr int16_t kLockPart = 1;
constexpr int16_t kUnlockPart = 2;
constexpr int16_t kRetimeAfterMove = 5;          // what moves and copies ask for
constexpr uint16_t kRetimeForce = 0x8000;        // re-time even with mode 0 or 1

// The 24-bit time and the 16-bit time length kept in a time record.
int32_t time_record_time(const PackedEvent& record);
uint16_t time_record_span(const PackedEvent& record);

void set_time_record(PackedEvent* record, int32_t ticks);
void set_time_span_record(PackedEvent* record, int32_t ticks, int32_t length);
// The same, written at a write position of a stream; the place of the next record (a new
// block is chained at a link slot), or null when the block was refused.
PackedEvent* write_time_record(PackedEvent* record, int32_t ticks);
PackedEvent* write_time_span_record(PackedEvent* record, int32_t ticks, int32_t length);
int32_t time_record_ticks(const PackedEvent* record);
int32_t time_record_note(const PackedEvent* record, int32_t* length);

void update_part_time_span(TrackRecord* part);
int16_t lock_part_time(TrackRecord* part, int16_t mode);
int16_t unlock_track_parts(int16_t arrangement, int16_t track);
void retime_locked_parts(int16_t arrangement);
int16_t retime_locked_part(TrackRecord* part, int16_t mode);
int16_t update_locked_positions(TrackRecord* part);
void slots_to_time();
void slots_from_time();

// Timer resolution: stored 0, 1, 2 or 4, read back 0..3.
void set_timer_resolution(uint16_t value);
int16_t get_timer_resolution();
// A locator rounded down to the timer step (setting 2: even ticks, 3: multiples of 4).
int32_t round_to_timer_step(int32_t ticks);
