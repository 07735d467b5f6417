// Feeds outside MIDI input to the sequencer's input callback while a take records: the first
// byte sets the input state (record type mask with or without system exclusive, record slot
// mode, multi-record, cycle record mode), then records of nine bytes follow: an operation byte
// (bits 0-1: 0 and 3 a callback, 1 a drain of the record FIFO, 2 a cycle lap) and the
// callback's message and time words as they come from the parser (a message whose low byte is
// below 0x80 is a system-exclusive chunk). At the end the held notes are closed. The record
// list must stay linked both ways and sorted, and every capture must stay inside its blocks.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/base/fuzz/host_memory_figures.h"
#include "sequencer/engine_startup.h"
#include "sequencer/midi_input.h"
#include "sequencer/players.h"
#include "sequencer/record_lists.h"
#include "sequencer/transport.h"
#include "song/model/edit_slot_loading.h"
#include "song/model/edit_slots.h"
#include "song/model/record_pool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 9 * 4096) return 0;
    out_of_memory = 0;
    if (init_song_engine_memory() != 1) return 0;
    reset_player_lists();
    thru_input_client();
    clear_held_record_notes();

    const uint8_t setup = data[0];
    input_state.recordTypeMask = (setup & 0x01) != 0 ? 0xFF : 0x7F;
    input_state.recordSlotMode = static_cast<int16_t>((setup >> 1) & 3);
    input_state.multiRecord = (setup >> 3) & 1;
    cycle_record_modes[0] = (setup >> 4) % 5;
    TransportBlock& b = live_transport_block();
    b.recordFlags = kRecordingNow;
    b.modeFlags = (setup & 0x80) != 0 ? kModeCycle : 0;
    b.left = 0;
    b.right = 1536;

    int16_t slot = 0;
    if (alloc_edit_slot(&slot) != nullptr) {
        slot_record_state.record_slots[0] = slot;
        slot_record_state.record_slots[1] = slot;
        slot_record_extras[slot].flags = 0;
        start_slot_player(slot);
        for (size_t at = 1; at + 9 <= size; at += 9) {
            uint32_t message, time;
            std::memcpy(&message, data + at + 1, 4);
            std::memcpy(&time, data + at + 5, 4);
            switch (data[at] & 3) {
            case 1: drain_record_fifo(); break;
            case 2: on_cycle_lap(0); break;
            default: midi_input_callback(message, time % 0x100000); break;
            }
        }
        drain_record_fifo();
        close_held_record_notes(0x100000);
        const EventNode* head = get_edit_list(slot);
        int count = 0;
        for (const EventNode* n = head; n->next != nullptr; n = n->next) {
            if (n->next->prev != n || ++count > 0x100000) std::abort();
            if (n != head && n->next->next != nullptr && n->position > n->next->position) std::abort();
        }
        slot_record_state.record_slots[0] = slot_record_state.record_slots[1] = -1;
        free_edit_slot(slot);
    }
    b.recordFlags = 0;
    b.modeFlags = 0;
    clear_held_record_notes();
    free_song_engine_memory();
    return 0;
}
