/*
 * Passes MIDI messages from one writer thread to one reader thread through a ring without locks.
 * Each side stores only its own index, and the release store of an index pairs with the acquire
 * load on the other side to hand an entry over.
 */
#include "song/model/midi_input_queue.h"

#include <atomic>

namespace {

struct QueueEntry {
    uint32_t message;
    int32_t position;   // ticks
    int32_t heard;      // ticks, less the output latency
};

QueueEntry g_entries[kMidiInputEntries];
std::atomic<uint16_t> g_write{0};   // byte offsets, multiples of 8 below 512
std::atomic<uint16_t> g_read{0};
std::atomic<int32_t> g_last_time{0};
std::atomic<uint32_t> g_dropped{0};

// Offsets advance by 8 per entry whatever the size of QueueEntry, and 504 wraps to 0.
uint16_t next_index(uint16_t at) { return static_cast<uint16_t>((at + 8) % kMidiInputQueueBytes); }

}  // namespace

bool push_midi_input(uint32_t message, int32_t position, int32_t heard) noexcept
{
    const uint16_t at = g_write.load(std::memory_order_relaxed);
    const uint16_t next = next_index(at);
    // One entry stays free, so that a full queue never reads as an empty one.
    if (next == g_read.load(std::memory_order_acquire)) {
        g_dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    g_entries[at / 8] = QueueEntry{message, position, heard};
    g_write.store(next, std::memory_order_release);
    return true;
}

uint32_t pop_midi_input()
{
    const uint16_t at = g_read.load(std::memory_order_relaxed);
    if (at == g_write.load(std::memory_order_acquire)) return 0;
    // The entry is copied before g_read moves, since the writer may refill the place right after.
    const QueueEntry e = g_entries[at / 8];
    g_last_time.store(e.heard, std::memory_order_relaxed);
    g_read.store(next_index(at), std::memory_order_release);
    return e.message & 0x00FFFFFFu;
}

void flush_midi_input() { g_read.store(g_write.load(std::memory_order_acquire), std::memory_order_release); }

int32_t last_midi_input_time() { return g_last_time.load(std::memory_order_relaxed); }

uint32_t midi_input_dropped() { return g_dropped.load(std::memory_order_relaxed); }

// Both indices move here, so neither thread may be using the queue meanwhile.
void reset_midi_input_queue()
{
    g_read.store(0);
    g_write.store(0);
    g_last_time.store(0);
    g_dropped.store(0);
}
