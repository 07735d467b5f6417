// Composite signature display events with any data bytes at any positions: the window's
// list holds one symbol per bar start in position order, each linked to an event on that
// start, and measuring them stays inside the numbers they hold.

#include <cstdint>
#include <cstdlib>
#include "platform/base/fuzz/host_memory_figures.h"
#include "score/bar_list.h"
#include "score/score_symbols.h"
#include "score/score_window.h"
#include "score/staff_lists.h"
#include "score/symbol_operations.h"
#include "score/time_signatures.h"
#include "song/model/arrangements.h"
#include "song/model/edit_slots.h"
#include "song/model/event_block.h"
#include "song/model/event_list.h"
#include "song/model/part_packing.h"
#include "song/model/record_pool.h"
#include "song/time/bar_position.h"

// Turns each eleven input bytes into one event of an edit slot, gathers the slot's signature
// symbols and aborts when the resulting list breaks its rules. The memory, the pools, the current
// window and its bar list are set up first, and the events go in sorted by position before the
// gathering. Everything is released again at the end, so each input starts afresh.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    init_block_manager();
    init_symbol_pools();
    if (create_symbol_pools() != 1)
        return 0;
    current_arrangement = 0;
    ScoreWindow window{};
    window.startTick = 0;
    window.endTick = 64 * 1536;
    currentScoreWindow = &window;
    build_bar_list(&window);
    int16_t slot = 0;
    if (alloc_edit_slot(&slot) != nullptr) {
        window.partMask = 1u << slot;
        EventNode* tail = get_list_tail(slot);
        while (size >= 11) {
            EventNode* e = new_event_node();
            if (e == nullptr || is_dummy(e))
                break;
            *e = EventNode{};
            // Low byte first in steps of 48: bytes 32 and 0 give 1536. The largest value, 65535 *
            // 48, lies far past the window's end at 98304, so events outside the window occur too.
            e->position = int32_t(data[0] | data[1] << 8) * 48;
            e->status = kCompositeEventStatus;
            e->data1 = kCompositeEventKind;
            uint8_t bytes[10];
            for (int i = 0; i < 9; ++i)
                bytes[i] = data[2 + i];
            // The store call gets no length, so this tenth byte has to end the data.
            bytes[9] = kLongDataEnd;
            e->long_data = reinterpret_cast<uint8_t*>(store_sysex_data(bytes, slot, 0));
            EventNode* before = tail;
            // Walks back from the tail past later events and stops at the head, whose prev is
            // null; events at equal positions keep their input order.
            while (before->prev->prev != nullptr && before->prev->position > e->position)
                before = before->prev;
            insert_node_before(before, e);
            data += 11;
            size -= 11;
        }
        gather_composite_signatures();
        // Below zero, so that a first symbol at position 0 passes the strictly rising test, which
        // also rejects duplicates.
        int32_t last = -1;
        for (ScoreSymbol* s = window.compositeSignatures; s != nullptr; s = s->next) {
            auto* t = static_cast<TimeSignatureSymbol*>(s);
            if (s->position <= last || t->link == nullptr || t->link->position != s->position ||
                bar_start(s->position, nullptr) != s->position)
                std::abort();
            last = s->position;
            ClassicRect box{};
            symbol_descriptor(s)->measure(&box, s, 1);
            composite_matches(t, t->composite[0], t->compositeDenominator);
            if (composite_signature_at(s->position) == nullptr && next_signature_change(s->position - 1) >= s->position)
                std::abort();
        }
        free_composite_signatures();
    }
    free_bar_list(&window);
    // The window is a local, so the global pointer must not outlive this call.
    currentScoreWindow = nullptr;
    free_symbol_pools();
    free_song_memory();
    return 0;
}
