#pragma once
// The MIDI input queue (step input): every message the sequencer takes from its record FIFO,
// with the song position at which it was taken, for the editors' step input and the dialogs
// that set a value from MIDI. 64 entries of 8 bytes; the read and write indices are byte
// offsets that wrap at 512.
//
// Threads: one writer (the sequencer's record-FIFO drain on the timer thread) and one reader
// (the user-interface thread). The writer moves only the write index and the reader only the
// read index, so neither waits for the other. A message that finds the queue full is
// dropped (the newest goes, what is queued stays intact) and counted.

#include <cstdint>

constexpr int kMidiInputEntries = 64;
constexpr int kMidiInputQueueBytes = kMidiInputEntries * 8;   // 512

// Writer: queues a message (status in the low byte, then data 1, data 2 and the port or
// slot byte) taken at `position` (ticks); `heard` is that position less the output latency.
// False when the queue was full.
bool push_midi_input(uint32_t message, int32_t position, int32_t heard) noexcept;

// Reader: the oldest message (status in the low byte, then data 1 and data 2), 0 when the
// queue is empty. The latency-corrected position of the message taken is kept as the time
// of the last step-input entry.
uint32_t pop_midi_input();
// Reader: empties the queue.
void flush_midi_input();
// Ticks: the latency-corrected position of the message pop_midi_input took last.
int32_t last_midi_input_time();
// Messages dropped because the queue was full, since the last reset.
uint32_t midi_input_dropped();
// Empties the queue and forgets the last time and the drop count (start-up, tests).
void reset_midi_input_queue();
