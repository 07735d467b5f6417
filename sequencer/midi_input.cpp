/*
 * Takes each incoming MIDI message from the driver callback to the record FIFO, or, for system
 * exclusive, into event blocks with one FIFO entry that points at the data. The callback admits
 * one message at a time and hands it to the short or the sysex path; both choose a slot and track
 * in program_context before they queue anything. input_state and program_context carry the data
 * between the steps, so these functions rely on the callback's serialisation and are not
 * reentrant. setup_input_state must have run before the first message arrives.
 */
#include "sequencer/midi_input.h"

#include <cstddef>
#include <cstring>

#include "sequencer/midi_output.h"
#include "sequencer/sequencer_state.h"
#include "sequencer/transport.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/event_block.h"

InputState input_state{};
ThruContext program_context{};
uint8_t* input_key_table = nullptr;

namespace {

// Fallback key table, used until a context binds its own through input_key_table.
uint8_t g_own_key_table[128];
// Guards the busy flag and the pending stack for a few instructions at a time.
std::atomic_flag g_stack_guard = ATOMIC_FLAG_INIT;
void guard_stack()
{
    while (g_stack_guard.test_and_set(std::memory_order_acquire)) {
    }
}
void release_stack() { g_stack_guard.clear(std::memory_order_release); }
constexpr uint8_t kRemoteKeyFirstNote = 96;   // the remote keys: notes 96, 95, ... 81

void input_callback_entry(int32_t message, int32_t stamp, IomPort*)
{
    midi_input_callback(static_cast<uint32_t>(message), static_cast<uint32_t>(stamp));
}

IomClient g_input_client{kInputReceiveMask, input_callback_entry, 0, 0, 0};

// Binds the fallback on first use, so callers may index the result with 0 to 127 without a null
// test.
uint8_t* keys()
{
    if (input_key_table == nullptr) input_key_table = g_own_key_table;
    return input_key_table;
}

uint8_t byte_of(uint32_t message, int n) { return static_cast<uint8_t>(message >> (8 * n)); }
// Byte 0 is the lowest byte: with_byte(0x00403C95, 0, 0x90) gives 0x00403C90, the same note-on
// without its channel. The value is widened before the shift so that a byte of 0x80 or more fits
// in place 3.
uint32_t with_byte(uint32_t message, int n, uint8_t value)
{
    return (message & ~(0xFFu << (8 * n))) | static_cast<uint32_t>(value) << (8 * n);
}

// A note-on with velocity 0 counts as a release, as MIDI defines it.
bool is_note_off(uint8_t status, uint8_t velocity)
{
    return (status & 0xF0) == 0x80 || ((status & 0xF0) == 0x90 && velocity == 0);
}

uint8_t remote_key() { return input_state.remoteKeys[0][1]; }
bool remote_on() { return input_state.remoteEnabled != 0; }

// The processing of one short message for the current record slot.
void route_once()
{
    filter_and_transform();
    thru_output();
    enqueue_record_input();
}

// The 6-byte records of a capture: at the end of a block's payload the data continues in the
// next block (taken when there is none yet). False when no block could be had.
bool follow_block_link()
{
    InputState& s = input_state;
    EventBlock* block = s.sysexBlock;
    if (block == nullptr) return false;
    // The test is for equality, so the write pointer has to land exactly on the payload's end. It
    // is therefore made only between whole 6-byte records, and the payload must hold a whole
    // number of them.
    if (s.sysexWrite != block->payload + kPayloadBytes) return true;
    EventBlock* next = block->forward;
    if (next == nullptr || next == &dummy_block) next = next_event_block(block);
    if (next == nullptr || next == &dummy_block) return false;
    s.sysexBlock = next;
    s.sysexWrite = next->payload;
    return true;
}

// No room for the rest of a sysex: the capture ends and its first record is cleared, which
// tells its readers that the data is gone.
void abandon_capture()
{
    InputState& s = input_state;
    if (s.sysexStart != nullptr) *s.sysexStart = 0;
    s.sysexPort = -1;
    s.sysexFill = 0;
    out_of_memory = 1;
    post_transport_request(kRequestMemoryFull);
}

// Every record starts with its own 0xF0, so eight data bytes become F0 and five bytes, then F0 and
// three bytes with sysexFill at 3. Room is checked only when a record begins, since a record does
// not cross a block.
void write_sysex_byte(uint8_t b)
{
    InputState& s = input_state;
    if (s.sysexFill == 0) {
        if (!follow_block_link()) return abandon_capture();
        *s.sysexWrite++ = 0xF0;
    }
    *s.sysexWrite++ = b;
    if (++s.sysexFill == kSysexRecordBytes - 1) s.sysexFill = 0;
}

void end_capture()
{
    InputState& s = input_state;
    s.sysexPort = -1;
    // With sysexFill at 3 two zero bytes complete the record; at 0 the last record is already full
    // and needs no padding.
    if (s.sysexFill != 0) {
        // The rest of the last record is zero: readers stop at its 0xF7.
        std::memset(s.sysexWrite, 0, static_cast<size_t>(kSysexRecordBytes - 1 - s.sysexFill));
        s.sysexWrite += kSysexRecordBytes - 1 - s.sysexFill;
        s.sysexFill = 0;
    }
    // A record of six zeros closes the sysex. The link is followed before it to find room, and
    // again after it so that the write pointer is ready for the next capture.
    if (!follow_block_link()) return abandon_capture();
    std::memset(s.sysexWrite, 0, kSysexRecordBytes);
    s.sysexWrite += kSysexRecordBytes;
    if (!follow_block_link()) abandon_capture();
}

}  // namespace

bool recording_takes_input()
{
    return (live_transport_block().recordFlags & (kRecordingNow | kRecordPrePunch | kRecordEarlyTake)) != 0;
}

bool editor_recording() { return input_state.editorRecordTrack != nullptr; }

void setup_input_state()
{
    InputState& s = input_state;
    s.sysexWrite = s.sysexStart = nullptr;
    s.sysexBlock = s.sysexFirstBlock = nullptr;
    s.sysexFill = 0;
    s.sysexPort = -1;
    s.sysexBlockAllocated = 0;
    for (uint8_t*& p : s.sysexStarts) p = nullptr;
    s.sysexCounter = 0;
    s.remoteLatched = 0;
    s.remoteEnabled = 0;
    s.remoteKeyHeld = 0;
    std::memset(s.remoteMap, 0, sizeof s.remoteMap);
    for (int i = 0; i < 16; ++i) {
        s.remoteKeys[i][0] = 0x90;
        s.remoteKeys[i][1] = static_cast<uint8_t>(kRemoteKeyFirstNote - i);
        s.remoteKeys[i][2] = 0;
        s.remoteKeys[i][3] = 0;
    }
    std::memset(s.remoteMessage, 0, sizeof s.remoteMessage);
    // Bits 0 to 6 cover the classes 0x80 to 0xE0. Bit 7, system exclusive, is off, so
    // handle_sysex_input captures nothing until recordTypeMask gains it.
    s.thruTypeMask = s.recordTypeMask = 0x7F;
    s.channelMask = 0xFFFF;
    s.thruOn = 1;
    s.neverEchoedChannel = -1;
    s.recordSlotMode = 0;
    // Channels are spread over the four slots in turn: channel index 5 goes to slot 1.
    for (int n = 0; n < 16; ++n) s.channelToSlot[n] = static_cast<uint8_t>(n & 3);
    s.typeBit = 0;
    s.currentRecordSlot = 0;
    s.multiRecord = 0;
    s.editorRecordTrack = nullptr;
    s.recordPosition = 0;
    s.markerSlot = 0;
    s.chordEntryLength = 0;
    s.monitorPort = 0;
    s.monitorMatch = 0;
    s.monitorHook = nullptr;
    s.reentry = 0;
    s.busy = 0;
    s.pendingCount = 0;
    s.pendingDropped = 0;
    s.currentInputTime = 0;
    program_context = ThruContext{};
    program_context.recordTrack = &track_template;
    program_context.index = 1;
    clear_input_keys();
    reset_record_fifo(current_record_fifo());
    // The request word stays the one already bound; the remote message cell now points at the copy
    // that remote_check fills.
    bind_request_cells(input_state_cells.requestWord, s.remoteMessage);
    g_input_client.portMask = kInputReceiveMask;
}

// Every call resets the whole input state, including the FIFO, the pending stack and the held
// keys, so it belongs before input starts and not in the middle of a take.
IomClient* thru_input_client()
{
    setup_input_state();
    return &g_input_client;
}

int16_t midi_input_callback(uint32_t message, uint32_t time)
{
    InputState& s = input_state;
    ++in_task_counter;
    s.reentry.fetch_add(1);
    input_state_cells.activity->fetch_or(kActivityArrived, std::memory_order_relaxed);
    // The busy test and the stack share one guard, so that a message stacked while the running
    // callback finishes is never left behind. (The real-time lock would keep only the timer's
    // tick away, not a second feeding thread.)
    guard_stack();
    if (s.busy != 0) {
        if (s.pendingCount < kPendingInputs) {
            s.pending[s.pendingCount][0] = message;
            s.pending[s.pendingCount][1] = time;
            ++s.pendingCount;
        } else {
            ++s.pendingDropped;
        }
        release_stack();
        --in_task_counter;
        // The value returned is the number of other callbacks still in progress, since fetch_sub
        // yields the count before the subtraction.
        return static_cast<int16_t>(s.reentry.fetch_sub(1) - 1);
    }
    s.busy = 1;
    // The guard is dropped before the message is processed; busy alone keeps other callbacks out,
    // and they can stack their messages meanwhile.
    release_stack();
    for (;;) {
        s.currentInputTime = static_cast<int32_t>(time);
        // The low byte of a short message is its status, with bit 7 set. In a sysex chunk that
        // byte is the port, so a clear bit 7 marks a chunk whose other seven bytes fill the rest
        // of both words.
        if ((message & 0x80) != 0) {
            handle_short_input(byte_of(message, 3), message, static_cast<int32_t>(time));
        } else {
            uint8_t chunk[8];
            // The copy relies on little-endian order: chunk[0] must be the low byte that was just
            // tested.
            std::memcpy(chunk, &message, 4);
            std::memcpy(chunk + 4, &time, 4);
            handle_sysex_input(chunk[0], chunk, time_record_now().position);
        }
        guard_stack();
        if (s.pendingCount == 0) {
            s.busy = 0;
            release_stack();
            break;
        }
        --s.pendingCount;
        message = s.pending[s.pendingCount][0];
        time = s.pending[s.pendingCount][1];
        release_stack();
    }
    --in_task_counter;
    return static_cast<int16_t>(s.reentry.fetch_sub(1) - 1);
}

int16_t handle_short_input(uint8_t port, uint32_t message, int32_t time)
{
    (void)port;
    InputState& s = input_state;
    ThruContext& c = program_context;
    s.currentInputTime = time;
    const uint8_t status = byte_of(message, 0);
    // Of the system messages only 0xF0 and 0xF7 go on; clock, start, stop and the like are left
    // out before the context is touched.
    if (status >= 0xF1 && status != 0xF7) return 0;
    const uint32_t type = with_byte(message, 0, static_cast<uint8_t>(status & 0xF0));
    c.finalMessage = c.workingMessage = message;
    c.typeMessage = type;
    select_record_target();
    c.result = 0;
    if ((s.channelMask & (1u << (status & 15))) == 0) return 0;
    if (s.recordSlotMode == 3) {
        // select_record_target reads currentRecordSlot, so the loop borrows it for each slot in
        // use and puts the user's choice back afterwards.
        const int16_t saved = s.currentRecordSlot;
        for (int16_t slot = 0; slot < kRecordSlots; ++slot) {
            if (slot_record_state.record_slots[slot] < 0) continue;
            s.currentRecordSlot = slot;
            // Every slot starts from the message as received.
            c.finalMessage = c.workingMessage = message;
            c.typeMessage = type;
            c.result = 0;
            select_record_target();
            route_once();
        }
        s.currentRecordSlot = saved;
    } else {
        route_once();
    }
    return 1;
}

// Mode 1 maps the channel and mode 2 takes the low two bits of the port, so port 6 goes to slot 2.
// Both read finalMessage, which must be set before the call. While an editor records, the current
// slot stays and only the track changes.
void select_record_target()
{
    const InputState& s = input_state;
    ThruContext& c = program_context;
    int16_t slot = s.currentRecordSlot;
    if (s.multiRecord != 0 && s.recordSlotMode != 0 && !editor_recording()) {
        if (s.recordSlotMode == 1) slot = s.channelToSlot[byte_of(c.finalMessage, 0) & 15] & 3;
        else if (s.recordSlotMode == 2) slot = byte_of(c.finalMessage, 3) & 3;
    }
    if (slot < 0 || slot >= kRecordSlots) slot = 0;
    c.slotIndex = slot;
    if (editor_recording()) {
        c.recordTrack = s.editorRecordTrack;
        return;
    }
    // The template track stands in when the slot has no edit, the edit is not in use or it has no
    // part, so recordTrack is not left on the previous message's track.
    c.recordTrack = &track_template;
    const int16_t edit = slot_record_state.record_slots[slot];
    if (edit < 0 || edit >= kEditSlots || edit_slot_table.in_use[edit] == 0) return;
    const EditSlotRecord* list = edit_slot_table.slots[edit];
    if (list != nullptr && list->head.part != nullptr) c.recordTrack = list->head.part;
}

void enqueue_record_input()
{
    const ThruContext& c = program_context;
    if ((c.result & kResultNotRecorded) != 0) return;
    // The top byte held the port; from here on it holds the record slot.
    const uint32_t m = with_byte(c.thruMessage, 3, static_cast<uint8_t>(c.slotIndex));
    uint8_t bytes[4];
    std::memcpy(bytes, &m, 4);
    write_record_fifo(input_state.currentInputTime, bytes);
}

int16_t start_sysex_capture()
{
    InputState& s = input_state;
    s.sysexFill = 0;
    // Later captures of a take continue behind the previous one. Once recording start has cleared
    // the flag, a new block is taken and becomes the take's first.
    if (s.sysexBlockAllocated != 0 && s.sysexBlock != nullptr) {
        if (!follow_block_link()) return 0;
        s.sysexStart = s.sysexWrite;
        return 1;
    }
    EventBlock* block = alloc_event_blocks(kSysexBlockPurpose);
    if (block == nullptr || block == &dummy_block) return 0;
    s.sysexFirstBlock = s.sysexBlock = block;
    s.sysexWrite = s.sysexStart = block->payload;
    s.sysexBlockAllocated = 1;
    return 1;
}

int16_t handle_sysex_input(uint8_t port, const uint8_t* chunk, int32_t position)
{
    (void)port;
    InputState& s = input_state;
    ThruContext& c = program_context;
    // Thru and monitor come before the recording tests, so they see chunks that are not recorded
    // too.
    sysex_thru_chunk(chunk[0], chunk);
    if (s.monitorHook != nullptr) {
        // The match is decided only while no capture runs and is kept for the chunks of a capture.
        // Ports compare by their low two bits: 5 matches 1.
        if (s.sysexPort < 0) s.monitorMatch = (chunk[0] & 3) == (s.monitorPort & 3) ? 1 : 0;
        if (s.monitorMatch != 0) {
            uint32_t first, second;
            std::memcpy(&first, chunk, 4);
            std::memcpy(&second, chunk + 4, 4);
            s.monitorHook(first, second);
        }
    }
    if (s.sysexPort < 0) {
        if ((s.recordTypeMask & 0x80) == 0 || !recording_takes_input()) return 0;
        c.result = 0;
        s.sysexPort = chunk[0];
        if (start_sysex_capture() == 0) {
            abandon_capture();
            return 0;
        }
        // For a sysex the callback's time word held data bytes, so the song position must replace
        // it before enqueue_record_input uses it as the entry's time.
        s.currentInputTime = position;
        s.sysexStarts[s.sysexCounter] = s.sysexStart;
        // The FIFO entry: 0xF0, the index of its start, and the port (the slot replaces it).
        c.finalMessage = c.thruMessage =
            0xF0u | static_cast<uint32_t>(s.sysexCounter) << 8 | static_cast<uint32_t>(s.sysexPort & 0xFF) << 24;
        s.sysexCounter = static_cast<uint8_t>((s.sysexCounter + 1) % kSysexStarts);
        select_record_target();
        enqueue_record_input();
    }
    // While a sysex is being captured, chunks from another port are not mixed into it.
    if (!recording_takes_input() || chunk[0] != s.sysexPort) return 0;
    // The end of the capture sets sysexPort to -1, which stops the loop, so bytes behind the 0xF7
    // in the chunk are not written.
    for (int i = 1; i < 8 && s.sysexPort >= 0; ++i) {
        // Input chunks end their sysex with 0xF7; any other byte with bit 7 ends it as well.
        const uint8_t b = (chunk[i] & 0x80) != 0 ? 0xF7 : chunk[i];
        write_sysex_byte(b);
        // The port is tested again because write_sysex_byte may have abandoned the capture for
        // lack of a block.
        if (b == 0xF7 && s.sysexPort >= 0) end_capture();
    }
    return 1;
}

int16_t any_input_active()
{
    const uint8_t* k = keys();
    for (int n = 0; n < 128; ++n)
        if (k[n] != 0) return 1;
    return 0;
}

void clear_input_keys() { std::memset(keys(), 0, 128); }

// Clears the held keys but keeps the remote key's entry, so remote_key_entry still reports it as
// held. Returns that key's note, or 0 when remote keys are off.
int16_t finish_record_input()
{
    if (!remote_on()) {
        clear_input_keys();
        return 0;
    }
    const uint8_t key = remote_key() & 0x7F;
    const uint8_t kept = keys()[key];
    clear_input_keys();
    keys()[key] = kept;
    return key;
}

int16_t remote_check(const uint8_t* message)
{
    if (!remote_on()) return 0;
    // Bit n stands for status 0x80 + 16 n: a note-on, 0x90, gives bit 1, the value 2.
    const uint8_t bit = static_cast<uint8_t>(1u << ((message[0] & 0x7F) >> 4));
    if ((input_state.remoteMap[message[1] & 0x7F] & bit) == 0) return 0;
    // The message is stored before the request is posted, so whoever serves the request finds it
    // there.
    std::memcpy(input_state.remoteMessage, message, 4);
    post_transport_request(kRequestRemote);
    return 1;
}

int16_t update_remote_key_state(const uint8_t* message)
{
    InputState& s = input_state;
    if (!remote_on() || message[0] < 0x80 || message[0] >= 0xF0) return 0;
    if (s.remoteLatched != 0) {
        s.remoteKeyHeld = 0;
        return 0;
    }
    const uint32_t last = program_context.typeMessage;
    // When the message last received is the remote key's own release, remoteKeyHeld is left as it
    // was and only the return value is 0.
    if (is_note_off(byte_of(last, 0), byte_of(last, 2)) && byte_of(last, 1) == remote_key()) return 0;
    s.remoteKeyHeld = keys()[remote_key() & 0x7F];
    return s.remoteKeyHeld;
}

// The mask works because kSysexStarts is a power of two: index 9 reads entry 1. A start stays
// valid for eight captures, after which its entry is reused.
uint8_t* get_sysex_start(int16_t index) { return input_state.sysexStarts[index & (kSysexStarts - 1)]; }

int16_t remote_key_entry() { return keys()[remote_key() & 0x7F]; }
