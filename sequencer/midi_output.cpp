#include "sequencer/midi_output.h"

#include <cstring>

#include "sequencer/sequencer_state.h"
#include "song/model/event_block.h"
#include "song/model/rt_lock.h"

namespace {

std::atomic<uint8_t> g_activity_cell{0};
uint8_t g_output_port_cell = 0;
uint16_t g_request_word_cell = 0;
uint8_t g_remote_message_cell[4] = {};
RecordFifo g_record_fifo{};
bool g_record_fifo_ready = false;
std::atomic_flag g_fifo_writer = ATOMIC_FLAG_INIT;
std::atomic<uint32_t> g_fifo_dropped{0};

// Constant bytes a supplier points at so that its next call ends.
const uint8_t kFlatSysexEnd = 0xFF;

alignas(8) uint8_t g_ring_a[kRingABytes];
alignas(8) uint8_t g_ring_b[kRingBBytes];
// Both threads build parameter messages: a slot is claimed by one atomic step, so that two
// builders never get the same copy.
std::atomic<int> g_ring_a_index{0};
std::atomic<int> g_ring_b_index{0};

// Set while nothing has taken it since the last message: a read-modify-write on every message
// of a dense song costs more than the rest of the send.
void mark_activity()
{
    std::atomic<uint8_t>& cell = *input_state_cells.activity;
    if ((cell.load(std::memory_order_relaxed) & kActivitySent) == 0) cell.fetch_or(kActivitySent, std::memory_order_relaxed);
}

int8_t send_midi_word(MidiOutWord word, int16_t mode)
{
    SendPackedFn send = midi_send_function.load();
    if (send == nullptr) return -2;   // not started: no port to reach
    intptr_t result;
    do {
        result = send(word, mode);
    } while (result == -1);
    return static_cast<int8_t>(result);
}


uint8_t seven_bit_checksum(const uint8_t* bytes, int count)
{
    int sum = 0;
    for (int i = 0; i < count; ++i) sum += bytes[i];
    return static_cast<uint8_t>((128 - sum % 128) & 0x7F);
}

// Sums from `start` up to two places before the first byte with bit 7 set and writes the
// checksum just before that byte; nothing when the message has no such byte.
void checksum_to_end(uint8_t* message, int start)
{
    int end = start;
    while (end < kTemplateBytes && (message[end] & 0x80) == 0) ++end;
    if (end >= kTemplateBytes || end - 1 < start) return;
    message[end - 1] = seven_bit_checksum(message + start, end - 1 - start);
}

void put_four_nibbles(uint8_t* at, uint16_t w)
{
    at[0] = static_cast<uint8_t>((w >> 12) & 0xF);
    at[1] = static_cast<uint8_t>((w >> 8) & 0xF);
    at[2] = static_cast<uint8_t>((w >> 4) & 0xF);
    at[3] = static_cast<uint8_t>(w & 0xF);
}

}  // namespace

uint8_t* next_message_copy_slot(bool absolute)
{
    if (absolute) {
        // Ring B: used at its index, which then advances and becomes 0 at the ring's end.
        int at = g_ring_b_index.load();
        int next;
        do {
            next = at + kTemplateBytes >= kRingBBytes ? 0 : at + kTemplateBytes;
        } while (!g_ring_b_index.compare_exchange_weak(at, next));
        return g_ring_b + at;
    }
    // Ring A: the index advances before use and wraps after the last slot.
    int at = g_ring_a_index.load();
    int next;
    do {
        next = at + kTemplateBytes > kRingABytes - kTemplateBytes ? 0 : at + kTemplateBytes;
    } while (!g_ring_a_index.compare_exchange_weak(at, next));
    return g_ring_a + next;
}

RecordFifo& current_record_fifo()
{
    if (input_state_cells.fifo == &g_record_fifo && !g_record_fifo_ready) {
        reset_record_fifo(g_record_fifo);
        g_record_fifo_ready = true;
    }
    return *input_state_cells.fifo;
}

InputStateCells input_state_cells{&g_activity_cell, &g_output_port_cell, &g_record_fifo, &g_request_word_cell, g_remote_message_cell};

void bind_request_cells(uint16_t* word, const uint8_t* remoteMessage)
{
    input_state_cells.requestWord = word != nullptr ? word : &g_request_word_cell;
    input_state_cells.remoteMessage = remoteMessage != nullptr ? remoteMessage : g_remote_message_cell;
}

void reset_record_fifo(RecordFifo& f)
{
    for (RecordFifoEntry& e : f.entries) e = RecordFifoEntry{0, {0, 0, 0, 0}};
    f.entries[kRecordFifoEntries].time = -1;
    f.write = f.entries;
    f.read = f.entries;
    g_fifo_dropped = 0;
}

bool write_record_fifo(int32_t time, const uint8_t message[4]) noexcept
{
    RecordFifo& f = current_record_fifo();
    while (g_fifo_writer.test_and_set(std::memory_order_acquire)) {
    }
    RecordFifoEntry* at = f.write.load(std::memory_order_relaxed);
    RecordFifoEntry* next = at + 1;
    if (next->time == -1) next = f.entries;
    // One entry stays free: a full FIFO must not read as an empty one.
    const bool fits = next != f.read.load(std::memory_order_acquire);
    if (fits) {
        at->time = time;
        std::memcpy(at->message, message, 4);
        f.write.store(next, std::memory_order_release);
    } else {
        g_fifo_dropped.fetch_add(1, std::memory_order_relaxed);
    }
    g_fifo_writer.clear(std::memory_order_release);
    return fits;
}

uint32_t record_fifo_dropped() { return g_fifo_dropped.load(std::memory_order_relaxed); }

bool record_fifo_empty()
{
    RecordFifo& f = current_record_fifo();
    return f.write.load() == f.read.load();
}

int8_t midi_out(MidiOutWord word)
{
    mark_activity();
    if ((word >> 24) == kNoPort) return 0;
    return send_midi_word(word, 0);
}

int8_t midi_out_now(MidiOutWord word)
{
    mark_activity();
    return send_midi_word(word, 1);
}

int16_t push_record_fifo(uint32_t message, uint8_t slot, int32_t time)
{
    uint8_t bytes[4] = {static_cast<uint8_t>(message), static_cast<uint8_t>(message >> 8),
                        static_cast<uint8_t>(message >> 16), static_cast<uint8_t>(message >> 24)};
    const bool tempo = bytes[0] == kTempoRecordStatus;
    (void)slot;
    // A tempo keeps all 24 bits; other events carry the input's output port.
    if (!tempo) bytes[3] = *input_state_cells.outputPort;
    const int16_t entered = enter_rt_lock();
    const bool written = write_record_fifo(time, bytes);
    leave_rt_lock(entered);
    return written ? 1 : 0;
}

int16_t next_sysex_byte(SendNode* record)
{
    mark_activity();
    const uint8_t b = *record->data;
    if (b == 0xFF) return -1;
    ++record->data;
    // A system exclusive message ends the block unless another one follows at once.
    if (b == 0xF7 && *record->data != 0xF0) record->data = &kFlatSysexEnd;
    return b;
}

// The data is a chain of continuation records of the song's long data, five bytes each
// (bytes 1-5; byte 0 is the record's mark), without the leading 0xF0, ended by 0xF7 or 0xFF.
// The first call of a send (the whole byte limit left) sends the 0xF0 and watches the first
// record's mark: when the record is cleared (the data was freed) the transfer is cancelled.
int16_t next_linked_sysex_byte(SendNode* record)
{
    mark_activity();
    if (record->count <= 0) return -1;
    auto* r = reinterpret_cast<const PackedEvent*>(record->data);
    if (record->count == kBlockByteLimit) {
        --record->count;
        record->recordByte = 1;
        record->sysexStart = record->data;
        if (r == nullptr || !is_continuation(*r)) {
            record->count = 0;
            return -1;
        }
        return 0xF0;
    }
    if (record->sysexStart != nullptr && *record->sysexStart == 0) {
        record->state = 3;
        record->sysexStart = nullptr;
    }
    if (r == nullptr || !is_continuation(*r) || record->recordByte < 1 || record->recordByte > 5) {
        record->count = 0;
        return -1;
    }
    const uint8_t b = reinterpret_cast<const uint8_t*>(r)[record->recordByte];
    --record->count;
    if (b == 0xFF) {
        record->count = 0;
        return -1;
    }
    if (b == 0xF7) {
        record->count = 0;   // the next call ends
        return b;
    }
    if (++record->recordByte > 5) {
        PackedEvent* next = packed_next(const_cast<PackedEvent*>(r));
        record->data = reinterpret_cast<const uint8_t*>(next);
        record->recordByte = 1;
    }
    return b;
}

MixerMap mixer_maps[kMixerDevices]{};

int16_t send_mixer_map_parameter(PlayEvent* ev, TrackRecord*, int16_t column, int32_t value, bool ring_b)
{
    const int device = ev->aux;
    if (device < 0 || device >= kMixerDevices || mixer_maps[device].columns == nullptr || column < 0 ||
        column >= mixer_maps[device].count) {
        ev->eventFlags |= kEventSkip;
        return 0;
    }
    const MixerColumn& entry = mixer_maps[device].columns[column];
    ev->port = entry.port;
    ev->eventFlags &= static_cast<uint8_t>(~kEventSkip);
    ev->end = 0;
    ev->object = nullptr;
    const bool notMidi = (entry.flags & 0x10) != 0;
    if ((entry.flags & 0xE0) != 0 || entry.message == nullptr) {
        ev->eventFlags |= kEventSkip;
        return notMidi ? -1 : 0;
    }
    const uint8_t* t = entry.message;
    const uint8_t channel = entry.flags & 0x0F;
    const int offset = entry.valueOffset;
    const bool wide = device > 7;
    // The value must stay inside the 16 template bytes.
    if (offset + (wide ? 3 : 1) > kTemplateBytes) {
        ev->eventFlags |= kEventSkip;
        return 0;
    }
    // Bytes 2 and 3 both present (neither is the end byte): longer than a channel message.
    const bool longer = t[0] != 0xFF && t[1] != 0xFF && t[2] != 0xFF && t[3] != 0xFF;
    if (t[0] == 0xF0 || longer) {
        ev->status = 0xF2;
        uint8_t* copy = next_message_copy_slot(ring_b || (ev->eventFlags & kEventAbsolute) != 0);
        // A shorter template ends at its 0xFF: nothing behind it is read.
        int n = 0;
        while (n < kTemplateBytes && t[n] != 0xFF) {
            copy[n] = t[n];
            ++n;
        }
        if (n < kTemplateBytes) std::memset(copy + n, 0xFF, kTemplateBytes - n);
        ev->object = copy;
        if (wide) {
            copy[offset] = static_cast<uint8_t>(value & 0x7F);
            copy[offset + 1] = static_cast<uint8_t>((value >> 7) & 0x7F);
            copy[offset + 2] = static_cast<uint8_t>((value >> 14) & 0x7F);
        } else {
            copy[offset] = static_cast<uint8_t>(value);
        }
        if (copy[0] == 0xF0) {
            fix_sysex_checksum(entry, copy, static_cast<int16_t>(offset), value);
        } else {
            for (int i = 0; i < kTemplateBytes && copy[i] != 0xFF; ++i)
                if (copy[i] >= 0x80 && copy[i] < 0xF0) copy[i] = static_cast<uint8_t>((copy[i] & 0xF0) | channel);
        }
    } else {
        ev->status = static_cast<uint8_t>((t[0] & 0xF0) | channel);
        entry.message[offset] = static_cast<uint8_t>(value);
        ev->data1 = t[1];
        ev->data2 = t[2];
    }
    return notMidi ? -1 : 1;
}

void fix_sysex_checksum(const MixerColumn& entry, uint8_t* message, int16_t offset, int32_t value)
{
    const int t = entry.encoding & 0x0F;
    const int v = value;
    auto fits = [&](int bytes) { return offset >= 0 && offset + bytes <= kTemplateBytes; };
    switch (t) {
    case 0: {
        if (message[1] != 0x41) return;
        int count = 0;
        switch (message[3]) {
        case 0x14: case 0x16: case 0x24: case 0x2B: case 0x35: case 0x39: case 0x42: count = 4; break;
        case 0x1E: case 0x28: case 0x2A: count = 6; break;
        default: break;
        }
        if (count == 0) {
            checksum_to_end(message, 5);
        } else {
            message[5 + count] = seven_bit_checksum(message + 5, count);
        }
        return;
    }
    case 8: checksum_to_end(message, 5); return;
    case 2: if (fits(4)) put_four_nibbles(message + offset, static_cast<uint16_t>((v << 7) | 0x8000)); return;
    case 3: if (fits(4)) put_four_nibbles(message + offset, static_cast<uint16_t>((v << 8) + 0x4000)); return;
    case 4:
    case 5: {
        if (!fits(2)) return;
        const int x = t == 4 ? v : 2 * v;
        message[offset] = static_cast<uint8_t>((x >> 4) & 0xF);
        message[offset + 1] = static_cast<uint8_t>(x & 0xF);
        return;
    }
    case 6: {
        if (!fits(2)) return;
        const auto d = static_cast<uint16_t>((v - 64) * 2);
        message[offset] = static_cast<uint8_t>(d & 0x7F);
        message[offset + 1] = (d & 0x80) != 0 ? 0x7F : 0;
        return;
    }
    case 7: {
        if (!fits(2)) return;
        const int d = 2 * v;
        message[offset] = static_cast<uint8_t>((d >> 7) & 0x7F);
        message[offset + 1] = static_cast<uint8_t>(d & 0x7F);
        return;
    }
    default: return;
    }
}
