#pragma once
// The instrument event queue: the events the players emit for the plug-in instruments' ports,
// kept in one program-wide list sorted by the sample time at which the instrument must get
// them. The fill and the players started at a locate insert (timer and user-interface
// threads); the instruments' MIDI device reads it block by block on the audio thread.
//
// Sample times grow through a cycle: every fill wrap adds the cycle's length in samples to the
// offset that every computed time gets, so the times keep rising while the song position jumps
// back. A locate holds the queue (it then reads as empty), empties it and releases it.
//
// Threads: every link change (insert, the unlink of a consumed record, a reset) and the pool
// of records are guarded by the queue's own short lock (synth_queue_lock), which the timer
// and user-interface threads take for a few pointer writes or an insert's walk; the audio
// thread's block reader only tries it, so it never waits for a thread that holds it (a
// user-interface thread may be put aside by the host while it does): finding it taken, the
// block reads nothing, and the records wait for the next block, whose start delivers what
// fell before it, as it does for a late record. Nothing allocates after start-up. The busy count and the offset are
// atomics. A note-on is only queued together with its note-off: a lost note-off would leave
// the note hanging.

#include <atomic>
#include <cstdint>

#include "sequencer/playback.h"
#include "sequencer/players.h"

// The queue's guard. lock() waits, yielding the processor while another thread holds it;
// try_lock() never waits.
class SynthQueueLock {
public:
    void lock();
    bool try_lock() { return !flag_.test_and_set(std::memory_order_acquire); }
    void unlock() { flag_.clear(std::memory_order_release); }

private:
    std::atomic_flag flag_ = ATOMIC_FLAG_INIT;
};
SynthQueueLock& synth_queue_lock();

struct SynthQueueRecord {
    SynthQueueRecord* next;
    SynthQueueRecord* prev;
    int32_t position;         // ticks (+1 for an event sent late)
    uint8_t status, data1, data2, port;
    int32_t length;           // note length, ticks
    const void* sysex;        // statuses 0xF0 and above
    int32_t sampleTime;
    int16_t tag;              // 0x8000 + track number of a note that lights the meter, else -1
    uint8_t release;          // release velocity of a note
};

struct InstrumentEventQueue {
    void* stream;             // an event stream reader's fields: always null here
    void* streamPos;
    std::atomic<int32_t> sampleOffset;
    std::atomic<int16_t> busy;
    SynthQueueRecord* current;
    SynthQueueRecord head;
    SynthQueueRecord tail;
};

constexpr int32_t kSynthHeadTime = static_cast<int32_t>(0x80000001);
constexpr int32_t kSynthTailTime = 0x7FFFFFFF;
constexpr int32_t kSynthQueueRecords = 16384;

// What the queue needs of the audio side: conversions by the tempo map at a rate. Filled by
// the instruments' device at start-up; while null there is no conversion and no event is
// taken (as without an audio device).
struct InstrumentQueueLinks {
    int32_t (*ticks_to_samples)(int32_t ticks, int32_t rate);
    int32_t (*samples_to_ticks)(int32_t samples, int32_t rate);
    // Samples that `count` ticks last from `start`.
    int32_t (*tick_length_in_samples)(int32_t start, int32_t count, int32_t rate);
    // The audio system's sample rate (0: none).
    int32_t (*audio_system_rate)();
};
extern InstrumentQueueLinks instrument_queue_links;

// The device's sample rate by the device registry (0: no audio device).
int32_t synth_device_sample_rate();

// 1 taken (queued, or dropped as muted or past the cycle end), 0 for the output queue.
int16_t queue_synth_event(TrackPlayer* player, PlayEvent* ev, int16_t absolute);
void insert_synth_record(InstrumentEventQueue* queue, SynthQueueRecord* record);
// The queue positioned at the block's first record; null when nothing falls in the block.
InstrumentEventQueue* open_synth_queue_block(int32_t sampleStart, int32_t sampleCount, int32_t unused);
int16_t synth_queue_at_end(InstrumentEventQueue* queue);
// Copies the current record into buffer (status, data 1, data 2, port; system exclusive:
// 0xF0 and its data bytes, up to maxCount); the port byte sign-extended, -1 while busy.
int32_t read_synth_queue_event(InstrumentEventQueue* queue, uint8_t* buffer, int32_t maxCount);
int32_t synth_queue_event_time(InstrumentEventQueue* queue);
void synth_queue_next(InstrumentEventQueue* queue);

// One record as the block reader takes it: its bytes as read_synth_queue_event gives them,
// the port byte sign-extended and the sample time.
struct SynthQueueItem {
    uint8_t bytes[16];
    int32_t port;
    int32_t time;
};
// The block reader's step (the audio thread), under one hold of the guard: takes out, oldest
// first, up to `max` records due before `end` (nothing when the oldest is not), as the open,
// read, next loop would. *finished becomes true when the block has nothing more (past its end,
// held, stopped, empty, the guard taken by another thread, or after a record of port 0xFF,
// which ends the block); false only when `max` was reached. The count taken.
int32_t take_due_synth_records(int32_t end, SynthQueueItem* out, int32_t max, bool* finished);
InstrumentEventQueue* seek_synth_queue(InstrumentEventQueue* queue, int32_t sampleTime);
InstrumentEventQueue* reset_synth_queue();
void hold_synth_queue();
void release_synth_queue();
void reset_synth_offset();
void add_cycle_to_synth_offset();
int32_t samples_to_song_ticks(int32_t samplePosition);
// Records waiting in the queue (between the sentinels).
int32_t synth_queue_length();

extern InstrumentEventQueue instrument_queue;
