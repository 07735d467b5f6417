/*
 * Turns the players' events into records stamped with a sample time and hands them to the audio
 * thread in time order. An event passes the port, mute and cycle tests in queue_synth_event, takes
 * records from a fixed pool, and is linked by insert_synth_record between two sentinels whose
 * extreme times bound the list. Reading is done either with the open, read and next calls, which
 * share the queue's current pointer, or with take_due_synth_records, which does the same work
 * under one hold of the guard. Both paths return consumed records to the pool. A raised busy count
 * or a stopped clock makes the queue read as ended without unlinking anything.
 */
#include "sequencer/instrument_queue.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/base/clock.h"
#include "sequencer/engine_steps.h"
#include "sequencer/player_kinds.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/transport.h"
#include "shell/devices/device_registry.h"
#include "song/model/part_packing.h"

InstrumentEventQueue instrument_queue{};
InstrumentQueueLinks instrument_queue_links{};

namespace {

// Guards the links of the queue and the record pool; held for a few pointer writes.
SynthQueueLock queue_guard;

// Holds the guard for a scope. It cannot be copied, since a second destructor would release a lock
// that another thread may hold by then.
class QueueGuard {
public:
    QueueGuard() { queue_guard.lock(); }
    ~QueueGuard() { queue_guard.unlock(); }
    QueueGuard(const QueueGuard&) = delete;
    QueueGuard& operator=(const QueueGuard&) = delete;
};

SynthQueueRecord pool[kSynthQueueRecords];
SynthQueueRecord* free_records = nullptr;
bool pool_chained = false;

// Threads every record onto the free list, last index first, so pool[0] is handed out first. It
// ignores who holds a record, so the queue must be emptied along with it, as reset_synth_queue
// does.
void chain_pool()
{
    free_records = nullptr;
    for (int32_t i = kSynthQueueRecords - 1; i >= 0; --i) {
        pool[i].next = free_records;
        free_records = &pool[i];
    }
    pool_chained = true;
}

// The caller holds the guard. The pool is chained on first use, and null means all records are
// taken.
SynthQueueRecord* take_record()
{
    if (!pool_chained) chain_pool();
    SynthQueueRecord* r = free_records;
    if (r != nullptr) free_records = r->next;
    return r;
}

void give_record(SynthQueueRecord* r)
{
    r->next = free_records;
    r->prev = nullptr;
    free_records = r;
}

// Empties the queue by joining the sentinels. Records that were linked are not given back here;
// reset_synth_queue recovers them by chaining the pool anew.
void link_sentinels(InstrumentEventQueue* q)
{
    q->head = SynthQueueRecord{};
    q->tail = SynthQueueRecord{};
    q->head.position = q->head.sampleTime = kSynthHeadTime;
    q->tail.position = q->tail.sampleTime = kSynthTailTime;
    q->head.tag = q->tail.tag = -1;
    q->head.next = &q->tail;
    q->tail.prev = &q->head;
    q->current = &q->head;
}

// The queue starts zeroed, with no sentinel links, so each entry point that walks or changes the
// links calls this first, with the guard held.
void ensure_linked(InstrumentEventQueue* q)
{
    if (q->head.next == nullptr) link_sentinels(q);
}

// Must be tested before sample_of or length_in_samples, which call through these pointers
// unchecked.
bool has_conversions()
{
    return instrument_queue_links.ticks_to_samples != nullptr && instrument_queue_links.tick_length_in_samples != nullptr;
}

int32_t sample_of(int32_t ticks, int32_t rate)
{
    return instrument_queue_links.ticks_to_samples(ticks, rate) + instrument_queue.sampleOffset.load(std::memory_order_relaxed);
}

int32_t length_in_samples(int32_t start, int32_t count, int32_t rate)
{
    return instrument_queue_links.tick_length_in_samples(start, count, rate);
}

bool is_note_on(uint8_t s) { return s >= 0x90 && s <= 0x9F; }

}  // namespace

void SynthQueueLock::lock()
{
    // A few tries for a holder on another processor; then the processor goes to the holder.
    for (int spins = 0; !try_lock(); ++spins)
        if (spins >= 64) plat::sleep_ms(0);
}

SynthQueueLock& synth_queue_lock() { return queue_guard; }

int32_t synth_device_sample_rate()
{
    const DeviceRecord* device = find_device(-1);
    return device != nullptr ? device->sampleRate : 0;
}

int16_t queue_synth_event(TrackPlayer* player, PlayEvent* ev, int16_t absolute)
{
    const uint8_t s = ev->status;
    // The port's high four bits choose the device: with a base of 0x20, ports 0x20 to 0x2F are
    // taken here. Everything else returns 0 and stays with the caller.
    if (s < 0x80 || (player->flags & kPlayerAbsolute) != 0 || synthPortBase == kNoSynthPort ||
        (ev->port & 0xF0) != (synthPortBase & 0xF0) || absolute != 0)
        return 0;
    const int32_t rate = synth_device_sample_rate();
    if (rate <= 0 || !has_conversions()) return 0;

    if (player->part != nullptr && (player->part->flags & kRecordTrackMuted) != 0) return 1;
    const TransportBlock& b = live_transport_block();
    const bool cycle = (b.modeFlags & kModeCycle) != 0;
    const int32_t h = fill_horizon();
    const int32_t right = b.right;
    // Once the fill has itself reached the right locator, events beyond it are let through again.
    if (cycle && ev->position >= right && h < right) return 1;

    const bool note = ev->end != 0 && is_note_on(s);
    SynthQueueRecord* on = nullptr;
    SynthQueueRecord* off = nullptr;
    {
        // The scope ends before the inserts below, because insert_synth_record takes the same lock
        // and the flag is not recursive: nesting them would wait forever.
        QueueGuard guard;
        on = take_record();
        off = note && on != nullptr ? take_record() : nullptr;
        if (on == nullptr || (note && off == nullptr)) {
            // Without room for its note-off a note is not sent at all.
            if (on != nullptr) give_record(on);
            return 1;
        }
    }
    player->flags = static_cast<int16_t>(player->flags & ~kPlayerIdle);
    *on = SynthQueueRecord{};
    on->status = s;
    on->data1 = ev->data1;
    on->data2 = ev->data2;
    on->port = ev->port;
    on->sysex = s >= 0xF0 ? ev->object : nullptr;
    on->tag = -1;
    if (ev->end != 0 && s >= 0x80 && s <= 0x9F) {
        on->release = ev->aux;
        on->length = ev->length;
        if ((ev->eventFlags & kEventHasLength) != 0) {
            // A group member's note is credited to the track of the group part, not to the
            // member's own.
            const TrackRecord* owner =
                player->kind == kKindGroupMember && player->parent != nullptr ? player->parent->part : player->part;
            const int16_t track = owner != nullptr ? owner->track_number : 0;
            // The top bit marks a metered note and the low 15 bits carry the track: track 5 gives
            // 0x8005, a negative number in this field.
            on->tag = static_cast<int16_t>(0x8000 | (track & 0x7FFF));
            PlayEvent meter{};
            meter.status = kStatusCallback;
            meter.data1 = static_cast<uint8_t>(track & 0xFF);
            meter.data2 = static_cast<uint8_t>((track >> 8) & 0xFF);
            meter.port = ev->data2;
            meter.callback = reinterpret_cast<void*>(&meter_callback);
            // Converts from song position to the running counter by the distance to the fill
            // horizon: counter 10000, horizon 4000, event at 4050 and latency 20 give 10070.
            meter.position = running_tick_counter.load() + (ev->position - h) + latency_ticks_now();
            queue_absolute_event(&audition_player, &meter);
        }
    }
    // One tick later puts such an event behind the note-ons of its own tick, as the list is sorted
    // by time.
    const int32_t late = (play_options.flags2 & kPlayLateNonNotes) != 0 && !is_note_on(s) ? 1 : 0;
    on->position = ev->position + late;
    on->sampleTime = sample_of(on->position, rate);

    if (off != nullptr) {
        *off = *on;
        // The channel is kept: a note-on 0x93 gets the note-off 0x83.
        off->status = static_cast<uint8_t>(0x80 | (s & 0x0F));
        off->data2 = on->release;
        off->tag = -1;
        off->position = on->position + on->length;
        // With the cycle on, the note-off is timed from the note-on plus a duration. A note that
        // crosses the right locator is cut one tick before it: right 6144, start 6000 and length
        // 500 leave 143 ticks. Only the sample time is cut; the record's position stays at 6500.
        if (!cycle) {
            off->sampleTime = sample_of(off->position, rate);
        } else if (off->position < right || h >= right) {
            off->sampleTime = on->sampleTime + length_in_samples(on->position, on->length, rate);
        } else {
            off->sampleTime = on->sampleTime + length_in_samples(on->position, right - 1 - on->position, rate);
        }
    }
    // The note-on goes in first, so that a note-off with the same sample time lands behind it.
    insert_synth_record(&instrument_queue, on);
    if (off != nullptr) insert_synth_record(&instrument_queue, off);
    return 1;
}

void insert_synth_record(InstrumentEventQueue* q, SynthQueueRecord* rec)
{
    QueueGuard guard;
    ensure_linked(q);
    // The walk runs back from the tail and passes only strictly later records, so equal times keep
    // their order of arrival.
    SynthQueueRecord* at = q->tail.prev;
    while (at != &q->head && rec->sampleTime < at->sampleTime) at = at->prev;
    rec->prev = at;
    rec->next = at->next;
    at->next->prev = rec;
    at->next = rec;
    // A record placed right before the current one becomes current, or the reader would step past
    // it. One placed further back is found at the next seek from the start.
    if (q->current == nullptr || rec->next == q->current) q->current = rec;
}

// Makes the first record at or after sampleTime current, or the tail sentinel when there is none.
InstrumentEventQueue* seek_synth_queue(InstrumentEventQueue* q, int32_t sampleTime)
{
    QueueGuard guard;
    ensure_linked(q);
    SynthQueueRecord* r = q->head.next;
    while (r != &q->tail && r->sampleTime < sampleTime) r = r->next;
    q->current = r;
    return q;
}

InstrumentEventQueue* open_synth_queue_block(int32_t sampleStart, int32_t sampleCount, int32_t)
{
    // From the oldest record still waiting: one that came in after its block had passed (a
    // late note-off above all) is delivered at the start of this block, not left behind.
    InstrumentEventQueue* q = seek_synth_queue(&instrument_queue, kSynthHeadTime + 1);
    // Null comes back only when the oldest record lies at or past the block's end: for start 1000
    // and count 512, that is 1512 or later. An empty, held or stopped queue is still returned, and
    // synth_queue_at_end tells the reader so.
    if (synth_queue_at_end(q) == 0 && q->current->sampleTime >= sampleStart + sampleCount) return nullptr;
    return q;
}

int16_t synth_queue_at_end(InstrumentEventQueue* q)
{
    if (q->busy.load() != 0 || time_record_now().running == 0) return 1;
    return q->current == nullptr || q->current == &q->tail ? 1 : 0;
}

int32_t read_synth_queue_event(InstrumentEventQueue* q, uint8_t* buffer, int32_t maxCount)
{
    // A short message writes four bytes, so a smaller buffer is refused. A record of port 0xFF
    // also yields -1, the same value as no record.
    if (q->busy.load() != 0 || maxCount < 4) return -1;
    const SynthQueueRecord* r = q->current;
    if (r == nullptr || r == &q->tail || r == &q->head) return -1;
    if (r->status == 0xF0 && r->sysex != nullptr) {
        buffer[0] = 0xF0;
        get_sysex_data(static_cast<const PackedEvent*>(r->sysex), buffer + 1, maxCount - 1);
    } else {
        buffer[0] = r->status;
        buffer[1] = r->data1;
        buffer[2] = r->data2;
        buffer[3] = r->port;
    }
    return static_cast<int8_t>(r->port);
}

int32_t synth_queue_event_time(InstrumentEventQueue* q)
{
    const SynthQueueRecord* r = q->current;
    return r != nullptr ? r->sampleTime : kSynthTailTime;
}

void synth_queue_next(InstrumentEventQueue* q)
{
    if (q->busy.load() != 0 || time_record_now().running == 0) return;
    QueueGuard guard;
    if (q->current == nullptr || q->current == &q->tail) return;
    // Steps on first and then frees the record behind. When the head was current, nothing was
    // consumed and nothing is freed.
    q->current = q->current->next;
    SynthQueueRecord* done = q->current != nullptr ? q->current->prev : nullptr;
    if (done == nullptr || done == &q->head) return;
    done->prev->next = done->next;
    done->next->prev = done->prev;
    give_record(done);
}

int32_t take_due_synth_records(int32_t end, SynthQueueItem* out, int32_t max, bool* finished)
{
    InstrumentEventQueue* q = &instrument_queue;
    *finished = true;
    // Taken by another thread: nothing this block, the next one delivers what is due.
    if (!queue_guard.try_lock()) return 0;
    // Adopts the lock won just above, so that every return below releases it.
    const std::unique_lock<SynthQueueLock> held(queue_guard, std::adopt_lock);
    ensure_linked(q);
    SynthQueueRecord* r = q->head.next;
    if (r == &q->tail || r->sampleTime >= end) {
        q->current = r;
        return 0;
    }
    int32_t k = 0;
    while (r != &q->tail) {
        // Tested again for each record, so a hold that begins during the loop stops the delivery
        // there.
        if (q->busy.load() != 0 || time_record_now().running == 0) break;
        const int32_t port = static_cast<int8_t>(r->port);
        // A port 0xFF record is taken even when its time is past the end, provided the loop
        // reaches it.
        if (port != -1 && r->sampleTime >= end) break;
        // Comes after the due test, so a full output counts as unfinished only if another record
        // was ready to go.
        if (k == max) {
            *finished = false;
            break;
        }
        SynthQueueItem& item = out[k++];
        std::memset(item.bytes, 0, sizeof item.bytes);
        if (r->status == 0xF0 && r->sysex != nullptr) {
            item.bytes[0] = 0xF0;
            get_sysex_data(static_cast<const PackedEvent*>(r->sysex), item.bytes + 1, int32_t(sizeof item.bytes) - 1);
        } else {
            item.bytes[0] = r->status;
            item.bytes[1] = r->data1;
            item.bytes[2] = r->data2;
            item.bytes[3] = r->port;
        }
        item.port = port;
        item.time = r->sampleTime;
        SynthQueueRecord* next = r->next;
        // When next is the tail this address is null, which a prefetch tolerates.
        __builtin_prefetch(next->next);
        r->prev->next = next;
        next->prev = r->prev;
        give_record(r);
        r = next;
        if (port == -1) break;
    }
    q->current = r;
    return k;
}

// Drops all waiting records and puts the whole pool back on the free list. The busy count is left
// alone, so a hold outlasts the reset.
InstrumentEventQueue* reset_synth_queue()
{
    InstrumentEventQueue* q = &instrument_queue;
    QueueGuard guard;
    link_sentinels(q);
    chain_pool();
    q->stream = nullptr;
    q->streamPos = nullptr;
    q->sampleOffset = 0;
    return q;
}

// A count rather than a flag, so holds may overlap; each needs its own release.
void hold_synth_queue() { instrument_queue.busy.fetch_add(1); }
void release_synth_queue() { instrument_queue.busy.fetch_sub(1); }
void reset_synth_offset() { instrument_queue.sampleOffset = 0; }

void add_cycle_to_synth_offset()
{
    const int32_t rate = synth_device_sample_rate();
    if (rate <= 0 || !has_conversions()) return;
    const TransportBlock& b = live_transport_block();
    instrument_queue.sampleOffset.fetch_add(length_in_samples(b.left, b.right - b.left, rate));
}

// The reverse of sample_of: the offset comes off before the conversion. The rate is the audio
// system's, or 44100 when it reports none.
int32_t samples_to_song_ticks(int32_t samplePosition)
{
    if (instrument_queue_links.samples_to_ticks == nullptr) return 0;
    const int32_t rate = instrument_queue_links.audio_system_rate != nullptr ? instrument_queue_links.audio_system_rate() : 0;
    return instrument_queue_links.samples_to_ticks(samplePosition - instrument_queue.sampleOffset.load(), rate > 0 ? rate : 44100);
}

int32_t synth_queue_length()
{
    QueueGuard guard;
    ensure_linked(&instrument_queue);
    int32_t n = 0;
    for (const SynthQueueRecord* r = instrument_queue.head.next; r != &instrument_queue.tail; r = r->next) ++n;
    return n;
}
